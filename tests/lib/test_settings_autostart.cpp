#include "lib/autostart.h"
#include "support/running_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// How a desktop reads an Exec value back, written for the test alone: the string escapes
// first, then the double quotes with their four backslash escapes, then "%%".
std::vector<std::string> parse_exec(std::string_view value)
{
    std::string unescaped;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] == '\\' && i + 1 < value.size()) {
            char c = value[++i];
            unescaped += c == 'n' ? '\n' : c == 't' ? '\t' : c == 'r' ? '\r' : c == 's' ? ' ' : c;
        } else {
            unescaped += value[i];
        }
    }
    std::vector<std::string> args;
    std::string arg;
    bool in_arg = false, quoted = false;
    for (std::size_t i = 0; i < unescaped.size(); ++i) {
        char c = unescaped[i];
        if (quoted) {
            if (c == '\\' && i + 1 < unescaped.size() && std::string_view("\"`$\\").find(unescaped[i + 1]) != std::string_view::npos)
                arg += unescaped[++i];
            else if (c == '"')
                quoted = false;
            else if (c == '%' && i + 1 < unescaped.size() && unescaped[i + 1] == '%')
                arg += unescaped[++i];
            else
                arg += c;
        } else if (c == ' ') {
            if (in_arg)
                args.push_back(std::exchange(arg, {}));
            in_arg = false;
        } else if (c == '"') {
            quoted = in_arg = true;
        } else {
            arg += c;
            in_arg = true;
        }
    }
    if (in_arg)
        args.push_back(arg);
    return args;
}

// The read-back state, or nothing when the question failed.
std::optional<bool> state_of(Autostart const& autostart)
{
    auto on = autostart.is_enabled();
    return on ? std::optional<bool>(*on) : std::nullopt;
}

std::string exec_value(std::string const& entry)
{
    auto at = entry.find("\nExec=");
    if (at == std::string::npos)
        return {};
    auto start = at + 6;
    return entry.substr(start, entry.find('\n', start) - start);
}

}

TEST(Autostart, the_entry_starts_the_program_hidden)
{
    auto entry = autostart_entry("/opt/ORVEN/orven", { "--hidden" });
    ASSERT_TRUE(entry);
    EXPECT_EQ(*entry,
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=ORVEN\n"
        "Exec=\"/opt/ORVEN/orven\" --hidden\n");
}

TEST(Autostart, paths_with_reserved_characters_come_back_unchanged)
{
    struct Case {
        char const* name;
        std::string path;
        char const* exec;
    } const cases[] = {
        { "blank", "/opt/My Apps/orven", "\"/opt/My Apps/orven\" --hidden" },
        { "double quote", "/tmp/a\"b/orven", "\"/tmp/a\\\\\"b/orven\" --hidden" },
        { "grave accent", "/tmp/`id`/orven", "\"/tmp/\\\\`id\\\\`/orven\" --hidden" },
        { "dollar", "/tmp/$HOME/orven", "\"/tmp/\\\\$HOME/orven\" --hidden" },
        { "backslash", "/tmp/back\\slash/orven", "\"/tmp/back\\\\\\\\slash/orven\" --hidden" },
        { "percent", "/tmp/100%u/orven", "\"/tmp/100%%u/orven\" --hidden" },
        { "line break", "/tmp/two\nlines/orven", "\"/tmp/two\\nlines/orven\" --hidden" },
        { "tab and semicolon", "/tmp/a\tb;rm -rf ~/orven", "\"/tmp/a\\tb;rm -rf ~/orven\" --hidden" },
        { "Thai", "/home/สมชาย/orven", "\"/home/สมชาย/orven\" --hidden" },
    };
    for (auto const& c : cases) {
        auto entry = autostart_entry(c.path, { "--hidden" });
        ASSERT_TRUE(entry) << c.name;
        auto exec = exec_value(*entry);
        EXPECT_EQ(exec, c.exec) << c.name;
        EXPECT_EQ(parse_exec(exec), (std::vector<std::string> { c.path, "--hidden" })) << c.name;
    }
}

TEST(Autostart, a_path_that_is_not_utf8_is_refused)
{
    EXPECT_FALSE(autostart_entry("/tmp/\xff/orven", { "--hidden" }));
}

TEST(Autostart, desktop_switches_are_read)
{
    struct Case {
        char const* name;
        char const* text;
        bool on;
    } const cases[] = {
        { "plain", "[Desktop Entry]\nType=Application\nExec=x\n", true },
        { "hidden", "[Desktop Entry]\nExec=x\nHidden=true\n", false },
        { "hidden with blanks", "[Desktop Entry]\nHidden = true\r\n", false },
        { "not hidden", "[Desktop Entry]\nHidden=false\n", true },
        { "switched off by the desktop", "[Desktop Entry]\nX-GNOME-Autostart-enabled=false\n", false },
        { "switched on by the desktop", "[Desktop Entry]\nX-GNOME-Autostart-enabled=true\n", true },
        { "in another group", "[Desktop Entry]\nExec=x\n[Desktop Action quit]\nHidden=true\n", true },
        { "a comment", "[Desktop Entry]\n# Hidden=true\n", true },
        { "an empty file", "", true },
    };
    for (auto const& c : cases)
        EXPECT_EQ(entry_switched_on(c.text), c.on) << c.name;
}

TEST(Autostart, enable_disable_round_trip)
{
    TempDir config;
    Autostart autostart(config / "autostart", "/opt/ORVEN/orven", { "--hidden" });
    auto const file = config.path() / "autostart" / "ORVEN.desktop";

    EXPECT_EQ(state_of(autostart), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(read_file(file), *autostart_entry("/opt/ORVEN/orven", { "--hidden" }));
    EXPECT_EQ(state_of(autostart), true);

    // A desktop's own start-up settings switch an entry off in place; enabling writes it anew.
    write_file(file, read_file(file) + "Hidden=true\n");
    EXPECT_EQ(state_of(autostart), false);
    ASSERT_TRUE(autostart.enable());
    EXPECT_EQ(state_of(autostart), true);

    ASSERT_TRUE(autostart.disable());
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(state_of(autostart), false);
    EXPECT_TRUE(autostart.disable()) << "removing an absent entry is no error";
    EXPECT_EQ(std::distance(fs::directory_iterator(config / "autostart"), fs::directory_iterator()), 0);
}

TEST(Autostart, failures_carry_the_os_text)
{
    TempDir config;
    write_file(config / "autostart", "a file where the folder belongs");
    Autostart blocked(config / "autostart", "/opt/ORVEN/orven", { "--hidden" });
    auto enabled = blocked.enable();
    ASSERT_FALSE(enabled);
    EXPECT_EQ(enabled.error().text, os_error(ENOTDIR).text);

    TempDir other;
    fs::create_directories(other.path() / "autostart" / "ORVEN.desktop");
    Autostart odd(other / "autostart", "/opt/ORVEN/orven", { "--hidden" });
    auto read = odd.is_enabled();
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().text, os_error(EISDIR).text);
    auto removed = odd.disable();
    ASSERT_FALSE(removed);
    EXPECT_EQ(removed.error().text, os_error(EISDIR).text);
}

TEST(Autostart, this_program_is_registered_by_its_own_path)
{
    TempDir config;
    auto autostart = Autostart::for_this_program(config.path());
    ASSERT_TRUE(autostart);
    EXPECT_EQ(autostart->file(), config.path() / "autostart" / "ORVEN.desktop");
    ASSERT_TRUE(autostart->enable());
    auto exec = parse_exec(exec_value(read_file(autostart->file())));
    EXPECT_EQ(exec, (std::vector<std::string> { fs::read_symlink("/proc/self/exe").string(), "--hidden" }));
}

TEST(Autostart, a_program_replaced_while_it_runs_is_registered_by_its_path_on_disk)
{
    struct Case {
        char const* name;
        char const* file;
        std::function<void(fs::path const& file)> change; // done while it runs
        std::optional<char const*> registered;           // none: enabling fails
    } const cases[] = {
        { "untouched", "orven", [](auto const&) { }, "orven" },
        { "replaced by an upgrade",
            "orven",
            [](auto const& file) {
                fs::remove(file);
                put_program_at(file);
            },
            "orven" },
        { "really named with the mark", "kept (deleted)", [](auto const&) { }, "kept (deleted)" },
        { "removed", "orven", [](auto const& file) { fs::remove(file); }, std::nullopt },
        { "removed, a hard link kept elsewhere",
            "orven",
            [](auto const& file) { remove_keeping_a_hard_link(file, file.parent_path() / "store-copy"); },
            std::nullopt },
        { "removed, a hard link kept elsewhere, an upgrade in its place",
            "orven",
            [](auto const& file) {
                remove_keeping_a_hard_link(file, file.parent_path() / "store-copy");
                put_program_at(file);
            },
            "orven" },
        { "removed, a folder in its place",
            "orven",
            [](auto const& file) {
                fs::remove(file);
                fs::create_directory(file);
            },
            std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir, config;
        RunningCopy program(dir / c.file);
        c.change(program.file());
        auto autostart = Autostart::for_program(config.path(), program.exe_link());
        ASSERT_TRUE(autostart) << autostart.error().text;
        auto const enabled = autostart->enable();
        if (!c.registered) {
            ASSERT_FALSE(enabled);
            EXPECT_EQ(enabled.error().text, "the program's file was removed while it runs, so no autostart entry can name it");
            EXPECT_FALSE(fs::exists(autostart->file()));
            // An entry made earlier can still be read and removed.
            write_file(autostart->file(), *autostart_entry("/opt/ORVEN/orven", { "--hidden" }));
            EXPECT_EQ(state_of(*autostart), true);
            EXPECT_TRUE(autostart->disable());
            EXPECT_EQ(state_of(*autostart), false);
            continue;
        }
        ASSERT_TRUE(enabled) << enabled.error().text;
        auto const exec = parse_exec(exec_value(read_file(autostart->file())));
        EXPECT_EQ(exec, (std::vector<std::string> { (dir / *c.registered).string(), "--hidden" }));
    }
}
