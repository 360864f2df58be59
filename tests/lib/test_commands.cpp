// Every command through the page's bridge, on the headless shell with the whole program
// set up on a temporary HOME.
#include "lib/tray.h"
#include "support/headless_app.h"
#include "support/scoped_env.h"
#include "support/time_zone.h"
#include "test_export_support.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cerrno>

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// 2025-03-07 09:00 in Bangkok.
constexpr std::int64_t NOW_SEC = 1741312800;

// GoogleTest builds a fresh fixture for each test, so a changed record, a written file or a
// failing opener does not reach the next test. Within one test the state carries over from call to
// call, and some of the tables below rely on that.
class Commands : public ::testing::Test {
protected:
    // Members are built in the order they are declared, so h exists before the zone is set. The
    // zone is in place by the time the body runs, and so before the program starts.
    Commands()
        : m_zone(BANGKOK)
    {
        // The clock is set before start(), so that a date read while starting is already
        // 2025-03-07. 1741312800 is 02:00 UTC, and Bangkok's seven hours make it 09:00 on the same
        // day.
        h.clock.set_unix_sec(NOW_SEC);
        h.start();
    }

    // Hands back the result whether it succeeded or not, for tests that look at an error. Without
    // arguments the command gets an empty object, not null.
    shell::CallResult call(std::string const& command, json args = json::object())
    {
        return h.shell.call(command, std::move(args));
    }

    // For calls that must succeed. A failure is recorded with the command and its answer, but the
    // test goes on with that answer: GoogleTest's ASSERT macros cannot be used in a function that
    // returns a value.
    json value_of(std::string const& command, json args = json::object())
    {
        auto result = call(command, std::move(args));
        EXPECT_TRUE(result.ok) << command << ": " << result.value.dump();
        return result.value;
    }

    // Reads the file anew on each call. Text that is not JSON makes parse throw, which fails the
    // test. The tests that first fill the file with the word "stale" count on this to prove that
    // the command wrote it.
    json stored() { return json::parse(h.read_store()); }

    // An empty optional is unequal to every text, so a missing tooltip fails a comparison without
    // a check of its own.
    std::optional<std::string> tooltip() { return h.shell.tray_tooltip(std::string(TRAY_ID)); }

    HeadlessApp h { { "orven", "--hidden" } };

private:
    ScopedTimeZone m_zone;
};

}

// Names are compared byte by byte: another case, a blank or line break at either end, or one
// changed letter makes a different name. The commands that are found really run here, with no
// arguments.
TEST_F(Commands, names_match_exactly)
{
    struct Case {
        char const* name;
        bool found;
    } const cases[] = {
        { "today", true }, { "week", true }, { "history", true }, { "apps_range", true }, { "set_category", true },
        { "set_paused", true }, { "finish_onboarding", true }, { "get_autostart", true }, { "open_web", true },
        { "Today", false }, { "TODAY", false }, { "today ", false }, { " today", false }, { "week\n", false },
        { "", false }, { "histories", false }, { "save_pnh", false }, { "apps-range", false }, { "finish_onboardinG", false },
        { "todax", false },
    };
    for (auto const& c : cases) {
        auto result = call(c.name);
        // The name goes into the message as it was given, so "week\n" keeps its line break and the
        // empty name leaves two blanks side by side.
        auto const not_found = std::string("Command ") + c.name + " not found";
        // A command found without its arguments answers with an argument error instead.
        if (c.found) {
            // Only the "not found" text is ruled out, because the found commands end differently:
            // today succeeds without arguments, while set_paused complains of its missing key.
            EXPECT_NE(result.error(), not_found) << c.name;
        } else {
            EXPECT_FALSE(result.ok) << c.name;
            EXPECT_EQ(result.error(), not_found);
        }
    }
}

// Pins the exact error texts. A missing key and a null are told apart, and nothing is converted:
// "true" is no boolean and "30" no number. Numbers that do not fit, such as -1, 1.5 and 4294967296
// (one above the largest 32-bit value), are an "invalid value", while other kinds are an "invalid
// type". With both arguments at fault, as in { "key", 1 } without cat, key is reported.
TEST_F(Commands, argument_errors_change_nothing)
{
    // Taken after the program has started, so what starting may write is not mistaken for a change
    // made by a command.
    auto const before = h.read_store();
    struct Case {
        char const* command;
        json args;
        char const* error;
    } const cases[] = {
        { "set_category", { { "key", "Code" } },
            "invalid args `cat` for command `set_category`: command set_category missing required key cat" },
        { "set_category", { { "cat", "work" } },
            "invalid args `key` for command `set_category`: command set_category missing required key key" },
        { "set_category", { { "key", 1 } },
            "invalid args `key` for command `set_category`: invalid type: expected a string, found the integer 1" },
        { "set_category", { { "key", nullptr }, { "cat", "work" } },
            "invalid args `key` for command `set_category`: invalid type: expected a string, found null" },
        { "set_category", { { "key", "Code" }, { "cat", json::array() } },
            "invalid args `cat` for command `set_category`: invalid type: expected a string, found an array" },
        { "set_paused", { { "paused", "true" } },
            "invalid args `paused` for command `set_paused`: invalid type: expected a boolean, found a string" },
        { "set_paused", json::object(),
            "invalid args `paused` for command `set_paused`: command set_paused missing required key paused" },
        { "set_paused", { { "paused", nullptr } },
            "invalid args `paused` for command `set_paused`: invalid type: expected a boolean, found null" },
        { "set_autostart", { { "on", 1 } },
            "invalid args `on` for command `set_autostart`: invalid type: expected a boolean, found the integer 1" },
        { "history", { { "n", -1 } },
            "invalid args `n` for command `history`: invalid value: expected an unsigned 32-bit integer, found the integer -1" },
        { "history", { { "n", 1.5 } },
            "invalid args `n` for command `history`: invalid value: expected an unsigned 32-bit integer, found the "
            "floating-point number 1.5" },
        { "history", { { "n", 4294967296 } },
            "invalid args `n` for command `history`: invalid value: expected an unsigned 32-bit integer, found the integer "
            "4294967296" },
        { "history", { { "n", "30" } },
            "invalid args `n` for command `history`: invalid type: expected an unsigned 32-bit integer, found a string" },
        { "history", { { "n", true } },
            "invalid args `n` for command `history`: invalid type: expected an unsigned 32-bit integer, found the boolean "
            "true" },
        { "apps_range", { { "to", "2025-03-07" } },
            "invalid args `from` for command `apps_range`: command apps_range missing required key from" },
        { "apps_range", { { "from", "2025-03-01" } },
            "invalid args `to` for command `apps_range`: command apps_range missing required key to" },
        { "save_png", { { "b64", "" } },
            "invalid args `name` for command `save_png`: command save_png missing required key name" },
        { "save_pdf", { { "name", "r" }, { "b64", json::object() } },
            "invalid args `b64` for command `save_pdf`: invalid type: expected a string, found an object" },
    };
    for (auto const& c : cases) {
        auto result = call(c.command, c.args);
        EXPECT_FALSE(result.ok) << c.command << " " << c.args.dump();
        EXPECT_EQ(result.error(), c.error) << c.command << " " << c.args.dump();
    }
    EXPECT_EQ(h.read_store(), before) << "nothing was saved";
    // The file alone would not show a change made in memory and left unsaved, so the live record
    // is checked too. The guard lasts to the end of the test, and no command is called after it is
    // taken.
    auto data = h.app.state().data->lock();
    EXPECT_TRUE(data->overrides.empty());
    EXPECT_FALSE(data->paused);
    // A refused save must not leave even its folder behind, and a refused set_autostart must not
    // create the autostart folder.
    EXPECT_FALSE(fs::exists(h.home() / "Pictures"));
    EXPECT_FALSE(fs::exists(h.home() / "Documents"));
    EXPECT_FALSE(fs::exists(h.config_home() / "autostart"));
}

TEST_F(Commands, today_round_trip)
{
    // The guard is a temporary that ends with this statement, so the record is free again when the
    // command runs.
    h.app.state().data->lock()->days["2025-03-07"].apps["WINWORD"] = 3600;
    auto today = value_of("today", { { "n", 5 } }); // keys a command does not read are ignored
    EXPECT_EQ(today["date"], "2025-03-07");
    // Comparing the dumped text also pins the order of the keys and shows that the seconds are an
    // integer, as 3600.0 would print differently.
    EXPECT_EQ(today["apps"].dump(), R"([{"cat":"work","key":"WINWORD","name":"","sec":3600,"source":"default"}])");
    // Compared as text as well: a double that is off in its last digits would not print as 1.6.
    EXPECT_EQ(today["own"]["load"].dump(), "1.6");
    EXPECT_EQ(today["version"], "0.3.9");
    // Twelve characters reach just into the first value. The json type keeps its keys sorted, so
    // account leads, and a value starting with n can only be null.
    EXPECT_EQ(today.dump().substr(0, 12), R"({"account":n)");
}

// An absent n and a null both mean 30 days, 0 gives an empty list, and larger numbers stop at 400.
// The largest accepted value, 4294967295, is cut to 400 too and is no error. The list is as long
// as was asked for even though the record holds no days.
TEST_F(Commands, history_round_trip)
{
    // The two rows with 7 differ inside the json value: the C++ literal is stored as a signed
    // integer, the parsed text as an unsigned one. "-0" parses to a signed zero and must not be
    // refused as negative.
    struct Case {
        json args;
        std::size_t days;
    } const cases[] = {
        { json::object(), 30 },
        { { { "n", nullptr } }, 30 },
        { { { "n", 0 } }, 0 },
        { { { "n", 7 } }, 7 },
        { json::parse(R"({"n":7})"), 7 },
        { json::parse(R"({"n":-0})"), 0 },
        { { { "n", 100000 } }, 400 },
        { { { "n", 4294967295u } }, 400 },
    };
    for (auto const& c : cases) {
        auto history = value_of("history", c.args);
        EXPECT_EQ(history["days"].size(), c.days) << c.args.dump();
        EXPECT_EQ(history["streak"], 0) << c.args.dump();
    }
}

TEST_F(Commands, week_and_apps_range_round_trip)
{
    {
        // The block ends the guard before the commands below are called.
        auto data = h.app.state().data->lock();
        data->days["2025-03-01"].apps["Figma"] = 100;
        data->days["2025-03-06"].apps["Figma"] = 50;
        // One day before the week that ends on 7 March. Its 1000 seconds are chosen so that they
        // would stand out in the week's total.
        data->days["2025-02-28"].apps["Figma"] = 1000;
    }
    auto week = value_of("week");
    // Seven days counting today, oldest first: 1 to 7 March. Figma's total is 100 + 50 = 150,
    // without the day in February.
    EXPECT_EQ(week["days"].size(), 7u);
    EXPECT_EQ(week["days"][0]["date"], "2025-03-01");
    EXPECT_EQ(week["apps"].dump(), R"([{"cat":"work","key":"Figma","name":"","sec":150}])");

    // The bounds behave as plain text, where a prefix sorts before any longer key. "2025-02" comes
    // before "2025-02-28", but "2025-03" comes before "2025-03-01", so the days of March fall
    // outside and only the 1000 seconds remain.
    auto range = value_of("apps_range", { { "from", "2025-02" }, { "to", "2025-03" } });
    EXPECT_EQ(range.dump(), R"([{"cat":"work","key":"Figma","name":"","sec":1000}])");
    // A range whose start lies after its end is empty, not an error.
    EXPECT_EQ(value_of("apps_range", { { "from", "2025-03-07" }, { "to", "2025-03-01" } }), json::array());
}

// The rows run in order on one record, and each expects the whole set of choices left after it:
// "replaced" needs the entry of the row before, and the next row removes it again. Moving a row
// changes what the later ones must expect.
TEST_F(Commands, set_category_lower_cases_the_key_and_saves)
{
    // The key is lower-cased beyond ASCII, and the last Σ of a word becomes ς, not σ. The category
    // is taken as it stands: "Work" and "work " are no known category and remove the entry, just
    // as "auto" does.
    struct Case {
        char const* name;
        json args;
        json overrides;
    } const cases[] = {
        { "mixed case key", { { "key", "MyTool" }, { "cat", "work" } }, { { "mytool", "work" } } },
        { "replaced", { { "key", "mytool" }, { "cat", "neutral" } }, { { "mytool", "neutral" } } },
        { "removed in another case", { { "key", "MYTOOL" }, { "cat", "auto" } }, json::object() },
        { "removing what is not there", { { "key", "none" }, { "cat", "auto" } }, json::object() },
        { "beyond ASCII", { { "key", "ÄRGER-ΣΟΦΟΣ" }, { "cat", "play" } }, { { "ärger-σοφος", "play" } } },
        { "capitalised category removes", { { "key", "Ärger-Σοφος" }, { "cat", "Work" } }, json::object() },
        { "category with a blank removes", { { "key", "x" }, { "cat", "work " } }, json::object() },
        { "the extra key is ignored", { { "key", "Code" }, { "cat", "play" }, { "n", 1 } }, { { "code", "play" } } },
    };
    for (auto const& c : cases) {
        // The file is spoiled before each call, so every row must write it anew, including the row
        // that removes a key that is not there.
        write_file(h.store_path(), "stale");
        auto result = call("set_category", c.args);
        ASSERT_TRUE(result.ok) << c.name;
        EXPECT_EQ(result.value, nullptr) << c.name;
        EXPECT_EQ(stored()["overrides"], c.overrides) << c.name << ": saved at once";
    }

    // The next report classifies by the new choice.
    h.app.state().data->lock()->days["2025-03-07"].apps["Code"] = 1000;
    // The choice left by the last row is stored under "code", while the app was counted as "Code".
    // The match ignores case, and the report still takes the user's choice as the source.
    auto today = value_of("today");
    EXPECT_EQ(today["apps"][0]["cat"], "play");
    EXPECT_EQ(today["apps"][0]["source"], "user");
    EXPECT_EQ(today["own"]["play"], 1000);
}

// Seconds are recorded per app without a category, and reports sort them when they are asked for.
// A new choice therefore moves the time of past days as well, with no change to the recorded days.
TEST_F(Commands, a_neutral_choice_counts_as_other_on_past_days_too)
{
    {
        auto data = h.app.state().data->lock();
        data->days["2025-03-05"].apps["WINWORD"] = 3600;
        data->days["2025-03-07"].apps["WINWORD"] = 600;
    }
    // history lists the newest day first, so with n = 3 index 2 is 5 March. This reading before
    // the choice shows that the hour counted as work until then.
    EXPECT_EQ(value_of("history", { { "n", 3 } })["days"][2]["s"]["work"], 3600);
    // Written in a third case, neither the recorded WINWORD nor the stored lower-case form.
    EXPECT_EQ(value_of("set_category", { { "key", "WinWord" }, { "cat", "neutral" } }), nullptr);

    auto history = value_of("history", { { "n", 3 } });
    EXPECT_EQ(history["days"][2]["s"]["work"], 0);
    EXPECT_EQ(history["days"][2]["s"]["other"], 3600);
    auto week = value_of("week");
    // week runs the other way, oldest first, so the same 5 March is at index 4 here.
    EXPECT_EQ(week["days"][4]["date"], "2025-03-05");
    EXPECT_EQ(week["days"][4]["s"]["other"], 3600);
    // 3600 + 600 = 4200 seconds. The app list keeps the name "neutral", while the sums count the
    // same time under "other".
    EXPECT_EQ(week["apps"].dump(), R"([{"cat":"neutral","key":"WINWORD","name":"","sec":4200}])");
    EXPECT_EQ(value_of("apps_range", { { "from", "2025-03-05" }, { "to", "2025-03-05" } })[0]["cat"], "neutral");
    auto today = value_of("today");
    EXPECT_EQ(today["own"]["other"], 600);
    EXPECT_EQ(today["all"]["other"], 600);
}

TEST_F(Commands, set_paused_saves_and_refreshes_the_tooltip)
{
    // With no time counted today, the tooltip is the bare name.
    EXPECT_EQ(tooltip(), "ORVEN");
    // The second round pauses a program that is already paused. It must still save, since the file
    // was spoiled again, and must leave the tooltip as it was.
    for (int i = 0; i < 2; ++i) {
        write_file(h.store_path(), "stale");
        EXPECT_EQ(value_of("set_paused", { { "paused", true } }), nullptr);
        EXPECT_EQ(stored()["paused"], true) << "saved on call " << i;
        // The Thai text says that counting is paused for now.
        EXPECT_EQ(tooltip(), "ORVEN — หยุดนับชั่วคราว");
    }
    // Written straight into the record, so it is the next command that has to bring the tooltip up
    // to date.
    h.app.state().data->lock()->days["2025-03-07"].apps["WINWORD"] = 90;
    EXPECT_EQ(value_of("set_paused", { { "paused", false } }), nullptr);
    EXPECT_EQ(stored()["paused"], false);
    // The Thai word means "today". 90 seconds are one and a half minutes and show as 0:02, so the
    // minutes are rounded and not cut off.
    EXPECT_EQ(tooltip(), "ORVEN — วันนี้ 0:02");
    EXPECT_EQ(value_of("today")["paused"], false);
}

TEST_F(Commands, finish_onboarding_stays_done)
{
    // Calling it again is no error and saves again; nothing switches the flag back.
    for (int i = 0; i < 2; ++i) {
        write_file(h.store_path(), "stale");
        EXPECT_EQ(value_of("finish_onboarding"), nullptr);
        EXPECT_EQ(stored()["onboarded"], true);
        EXPECT_EQ(value_of("today")["onboarded"], true);
    }
}

TEST_F(Commands, autostart_round_trip)
{
    auto const entry = h.config_home() / "autostart" / "ORVEN.desktop";
    EXPECT_EQ(value_of("get_autostart"), false);
    // The answer is the state after the change: true once the entry exists, false once it is gone.
    EXPECT_EQ(value_of("set_autostart", { { "on", true } }), true);
    ASSERT_TRUE(fs::exists(entry));
    // The entry must start the running executable, here the test program itself, which
    // /proc/self/exe names. The path stands in quotes, and --hidden follows outside them.
    EXPECT_NE(read_file(entry).find("Exec=\"" + fs::read_symlink("/proc/self/exe").string() + "\" --hidden\n"),
        std::string::npos);
    EXPECT_EQ(value_of("get_autostart"), true);
    EXPECT_EQ(value_of("set_autostart", { { "on", false } }), false);
    EXPECT_FALSE(fs::exists(entry));
    EXPECT_EQ(value_of("set_autostart", { { "on", false } }), false) << "nothing to remove is no failure";

    // A switched-off entry reads as off.
    write_file(entry, "[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n");
    // The file is there, so looking only for its existence would wrongly answer true.
    EXPECT_EQ(value_of("get_autostart"), false);
    // Switching on must replace the switched-off entry; leaving the existing file alone would
    // still read as off.
    EXPECT_EQ(value_of("set_autostart", { { "on", true } }), true);
    EXPECT_EQ(stored().contains("autostart"), false) << "the registration is never kept in the store";
}

// get_autostart turns a failure into false, while set_autostart passes the system's error on to
// the page. Both are tried with a folder in the entry's place and then with a file in the folder's
// place.
TEST_F(Commands, autostart_failures)
{
    auto const folder = h.config_home() / "autostart";
    // An entry that cannot be read: the question fails, so the answer is false.
    fs::create_directories(folder / "ORVEN.desktop");
    EXPECT_EQ(value_of("get_autostart"), false);
    // A folder cannot be removed as a file is, so switching off fails here, unlike the case where
    // no entry exists.
    auto removed = call("set_autostart", { { "on", false } });
    EXPECT_FALSE(removed.ok);
    EXPECT_EQ(removed.error(), os_error(EISDIR).text);
    auto read_back = call("set_autostart", { { "on", true } });
    EXPECT_FALSE(read_back.ok) << "the entry cannot replace a folder";
    EXPECT_EQ(read_back.error(), os_error(EISDIR).text);

    // The whole folder has to go before a plain file can take its name.
    fs::remove_all(folder);
    write_file(folder, "a file where the folder belongs");
    auto made = call("set_autostart", { { "on", true } });
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error(), os_error(ENOTDIR).text);
    EXPECT_EQ(value_of("get_autostart"), false);
}

TEST_F(Commands, open_web_opens_the_dashboard_and_ignores_failure)
{
    EXPECT_EQ(value_of("open_web"), nullptr);
    EXPECT_EQ(h.shell.opened_urls(), std::vector<std::string> { dashboard_url() });
    h.shell.fail_opener("no browser");
    EXPECT_EQ(value_of("open_web"), nullptr);
    // The count stays at one: the failed attempt is not listed, and the page still gets a plain
    // success.
    EXPECT_EQ(h.shell.opened_urls().size(), 1u);
}

TEST_F(Commands, save_png_and_pdf_write_into_the_user_folders)
{
    // The name comes without a suffix and gets .png; the receipt below brings its own .pdf, which
    // is not doubled.
    auto png = value_of("save_png", { { "name", "orven-2025-03-07-focus" }, { "b64", encode_base64(PNG_BYTES) } });
    auto const png_path = h.home() / "Pictures" / "ORVEN" / "orven-2025-03-07-focus.png";
    EXPECT_EQ(png, png_path.string());
    EXPECT_EQ(read_file(png_path), PNG_BYTES);
    // The saved file is also shown to the user, by the same full path that the page gets back.
    EXPECT_EQ(h.shell.revealed_files(), std::vector<fs::path> { png_path });

    auto pdf = value_of("save_pdf", { { "name", "orven-receipt-w10.pdf" }, { "b64", encode_base64("%PDF-1.4\n%%EOF\n") } });
    auto const pdf_path = h.home() / "Documents" / "ORVEN" / "orven-receipt-w10.pdf";
    EXPECT_EQ(pdf, pdf_path.string());
    EXPECT_EQ(read_file(pdf_path), "%PDF-1.4\n%%EOF\n");

    // The desktop's own folder names win; a failure to show the file is ignored.
    write_file(h.config_home() / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");
    h.shell.fail_opener("no file manager");
    // The slash is dropped and the dots stay, so "../card" becomes the plain file name "..card"
    // inside the ORVEN folder.
    auto again = value_of("save_png", { { "name", "../card" }, { "b64", encode_base64(PNG_BYTES) } });
    EXPECT_EQ(again, (h.home() / "Bilder" / "ORVEN" / "..card.png").string());
    EXPECT_TRUE(fs::exists(h.home() / "Bilder" / "ORVEN" / "..card.png"));
}

// Decoding comes first, then the look at the content, and both come before any folder is made.
// "JVBERi0" decodes to "%PDF-" and would pass as a pdf, but it lacks its one padding sign, so the
// padding is what gets reported. An empty text decodes to no bytes and fails only at the content.
TEST_F(Commands, save_errors_write_nothing)
{
    struct Case {
        char const* command;
        std::string b64;
        char const* error;
    } const cases[] = {
        { "save_png", encode_base64(PNG_BYTES + "x").substr(0, 22), "Invalid padding" },
        { "save_png", "iVBORw0K GgoA", "Invalid symbol 32, offset 8." },
        { "save_png", encode_base64("%PDF-1.4"), "not a png" },
        { "save_png", "", "not a png" },
        { "save_pdf", encode_base64(PNG_BYTES), "not a pdf" },
        { "save_pdf", "JVBERi0", "Invalid padding" },
    };
    for (auto const& c : cases) {
        auto result = call(c.command, { { "name", "x" }, { "b64", c.b64 } });
        EXPECT_FALSE(result.ok) << c.command << " " << c.b64;
        EXPECT_EQ(result.error(), c.error) << c.command << " " << c.b64;
    }
    EXPECT_FALSE(fs::exists(h.home() / "Pictures"));
    EXPECT_FALSE(fs::exists(h.home() / "Documents"));
    EXPECT_TRUE(h.shell.revealed_files().empty());
}

// The file is read by a shell's rules: the last assignment counts, comments and indentation are
// allowed, and backslashes escape. A word after the value makes the line a command with a passing
// variable, so it sets nothing. HOME is needed only when the folder that counts is built on it or
// when the default is used.
TEST_F(Commands, export_folders_follow_the_user_dirs_file_as_the_shell_reads_it)
{
    auto const shots = h.home() / "shots";
    auto const bilder = h.home() / "Bilder";
    struct Case {
        char const* name;
        std::string dirs; // user-dirs.dirs; empty: no file
        bool has_home;
        std::optional<fs::path> pictures; // none: "unknown path"
    } const cases[] = {
        { "no file", "", true, h.home() / "Pictures" },
        { "no file and no home", "", false, std::nullopt },
        { "the last assignment wins", "XDG_PICTURES_DIR=\"$HOME/Old\"\nXDG_PICTURES_DIR=\"$HOME/New\"\n", true,
            h.home() / "New" },
        { "an absolute folder needs no home", "XDG_PICTURES_DIR=\"" + shots.string() + "\"\n", false, shots },
        { "a folder in the home needs one", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n", false, std::nullopt },
        { "the home itself", "XDG_PICTURES_DIR=\"$HOME\"\n", true, h.home() },
        { "the home with a slash", "XDG_PICTURES_DIR=\"$HOME/\"\n", true, h.home() },
        // "$HOME//<home>/Bilder": a join that dropped the home would still write inside it.
        { "doubled slashes after the home join as in a shell", "XDG_PICTURES_DIR=\"$HOME/" + bilder.string() + "\"\n",
            true, h.home() / bilder.relative_path() },
        { "escaped characters", "XDG_PICTURES_DIR=\"$HOME/a\\$b \\\"c\\\"\"\n", true, h.home() / "a$b \"c\"" },
        { "comments and other folders are passed over",
            "# XDG_PICTURES_DIR=\"/nowhere\"\nXDG_DOCUMENTS_DIR=\"/nowhere\"\nXDG_PICTURES_DIR_X=\"/nowhere\"\n", true,
            h.home() / "Pictures" },
        { "blanks before the name", " \tXDG_PICTURES_DIR=\"$HOME/Bilder\"\n", true, h.home() / "Bilder" },
        { "blanks after the closing quote", "XDG_PICTURES_DIR=\"$HOME/Bilder\" \t\n", true, h.home() / "Bilder" },
        { "a comment after the value", "XDG_PICTURES_DIR=\"$HOME/Bilder\" # moved by hand\n", true, h.home() / "Bilder" },
        { "a comment after blanks", "  # XDG_PICTURES_DIR=\"/nowhere\"\n", true, h.home() / "Pictures" },
        { "the last assignment wins among indented ones",
            "XDG_PICTURES_DIR=\"$HOME/Old\"\n  XDG_PICTURES_DIR=\"$HOME/New\" # now\n", true, h.home() / "New" },
        { "a word after the value makes it a command, not an assignment",
            "XDG_PICTURES_DIR=\"/nowhere\" true\n", true, h.home() / "Pictures" },
    };
    auto const dirs_file = h.config_home() / "user-dirs.dirs";
    for (auto const& c : cases) {
        // Removed first, so the rows without a file do not read the one left by the row before.
        // Removing a file that is not there is no error.
        fs::remove(dirs_file);
        if (!c.dirs.empty())
            write_file(dirs_file, c.dirs);
        // Lives for one round only, so HOME is back for the next row, also when the round ends
        // early at the continue.
        std::optional<ScopedEnv> no_home;
        if (!c.has_home)
            no_home.emplace("HOME", nullptr);
        auto result = call("save_png", { { "name", "card" }, { "b64", encode_base64(PNG_BYTES) } });
        if (!c.pictures) {
            EXPECT_FALSE(result.ok) << c.name;
            EXPECT_EQ(result.error(), "unknown path") << c.name;
            continue;
        }
        ASSERT_TRUE(result.ok) << c.name << ": " << result.error();
        EXPECT_EQ(result.value, (*c.pictures / "ORVEN" / "card.png").string()) << c.name;
        EXPECT_EQ(read_file(*c.pictures / "ORVEN" / "card.png"), PNG_BYTES) << c.name;
    }

    // The receipt's folder is read the same way.
    auto const pdf = encode_base64("%PDF-1.7");
    write_file(dirs_file, "XDG_DOCUMENTS_DIR=\"$HOME/" + bilder.string() + "\"\n");
    // relative_path() drops the leading slash. Joining the absolute path as it is would replace
    // the home instead of adding to it.
    auto const docs = h.home() / bilder.relative_path() / "ORVEN" / "r.pdf";
    EXPECT_EQ(value_of("save_pdf", { { "name", "r" }, { "b64", pdf } }), docs.string());
    EXPECT_EQ(read_file(docs), "%PDF-1.7");
    fs::remove(dirs_file);
    ScopedEnv no_home("HOME", nullptr);
    auto lost = call("save_pdf", { { "name", "r" }, { "b64", pdf } });
    EXPECT_FALSE(lost.ok);
    EXPECT_EQ(lost.error(), "unknown path");
    write_file(dirs_file, "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\nXDG_DOCUMENTS_DIR=\"" + shots.string() + "\"\n");
    // HOME is still unset here. The first line of the file needs it, but the absolute folder in
    // the last line wins, so the save succeeds.
    EXPECT_EQ(value_of("save_pdf", { { "name", "r" }, { "b64", pdf } }), (shots / "ORVEN" / "r.pdf").string());
}
