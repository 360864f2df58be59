// Start-up, the main window's life, second launches and run events, on the headless shell.
#include "day/classifier.h"
#include "lib/app_context.h"
#include "lib/device_id.h"
#include "lib/run.h"
#include "lib/setup_app.h"
#include "lib/tray.h"
#include "lib/window.h"
#include "shell/shell_gtk.h"
#include "store/store_file.h"
#include "support/child_process.h"
#include "support/headless_app.h"
#include "support/in_child.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

using nlohmann::json;

namespace {

bool is_device_id(std::string const& text)
{
    static std::regex const form("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    return std::regex_match(text, form);
}

json stored(HeadlessApp const& h)
{
    return json::parse(h.read_store());
}

}

TEST(DeviceId, is_a_lower_case_version_4_uuid_and_fresh_each_time)
{
    std::set<std::string> seen;
    for (int i = 0; i < 500; ++i) {
        auto id = new_device_id();
        ASSERT_TRUE(is_device_id(id)) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 500u);
}

TEST(HiddenArg, matches_only_the_exact_argument)
{
    struct Case {
        char const* name;
        std::vector<std::string> args;
        bool hidden;
    } const cases[] = {
        { "no arguments", { "orven" }, false },
        { "alone", { "orven", "--hidden" }, true },
        { "among others", { "orven", "x", "--hidden", "y" }, true },
        { "the program path itself", { "--hidden" }, true },
        { "other case", { "orven", "--Hidden" }, false },
        { "something appended", { "orven", "--hidden=1" }, false },
        { "single dash", { "orven", "-hidden" }, false },
        { "with a space", { "orven", "--hidden " }, false },
        { "not UTF-8", { "orven", "--hidden\xff" }, false },
        { "empty list", {}, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(has_hidden_arg(c.args), c.hidden);
    }
}

TEST(Startup, first_start_creates_the_store_with_a_device_id_and_opens_the_window)
{
    HeadlessApp h;
    ASSERT_FALSE(std::filesystem::exists(h.store_path().parent_path()));
    h.start();

    ASSERT_TRUE(std::filesystem::exists(h.store_path()));
    EXPECT_EQ(h.store_path(), h.config_home() / "app.orven.desktop" / "orven.json");
    auto file = stored(h);
    ASSERT_TRUE(file["device_id"].is_string());
    auto const id = file["device_id"].get<std::string>();
    EXPECT_TRUE(is_device_id(id)) << id;
    EXPECT_EQ(file["games"], json::array());

    ASSERT_TRUE(h.app.has_state());
    EXPECT_EQ(h.app.state().store_path, h.store_path());
    EXPECT_EQ(h.app.state().data->lock()->device_id, id);
    EXPECT_FALSE(h.app.state().syncing);
    EXPECT_FALSE(h.app.state().signing_in);

    EXPECT_TRUE(h.shell.has_tray("main"));
    EXPECT_EQ(h.shell.tray_tooltip("main"), "ORVEN");
    auto window = h.shell.window("main");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->visible) << "the page shows the window once it is ready";
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(window->config.title, "ORVEN");
    EXPECT_FALSE(window->config.decorations);
    EXPECT_EQ(window->config.width, 440);
    EXPECT_EQ(window->config.height, 820);
    EXPECT_EQ(window->config.min_width, 400);
    EXPECT_EQ(window->config.min_height, 640);
    EXPECT_FALSE(window->config.maximizable);
}

TEST(Startup, device_id_is_kept_across_starts_and_only_an_empty_one_is_replaced)
{
    std::string first_id;
    std::string first_store;
    {
        HeadlessApp h;
        h.start();
        first_store = h.read_store();
        first_id = json::parse(first_store)["device_id"].get<std::string>();
    }
    struct Case {
        char const* name;
        std::string stored_id; // "<first>" for the id of the first start
        bool replaced;
    } const cases[] = {
        { "the id of the first start", "<first>", false },
        { "an empty id", "", true },
        { "any other non-empty text", "not an id at all", false },
        { "upper case", "ABCDEF", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = json::parse(first_store);
        auto const want = c.stored_id == "<first>" ? first_id : c.stored_id;
        file["device_id"] = want;
        HeadlessApp h;
        h.write_store(file.dump());
        h.start();
        auto const now = stored(h)["device_id"].get<std::string>();
        if (c.replaced) {
            EXPECT_TRUE(is_device_id(now)) << now;
            EXPECT_NE(now, first_id);
            // and it stays from then on
            HeadlessApp again;
            again.write_store(h.read_store());
            again.start();
            EXPECT_EQ(stored(again)["device_id"], now);
        } else {
            EXPECT_EQ(now, want);
        }
    }
}

TEST(Startup, the_state_is_registered_once_and_never_replaced)
{
    HeadlessApp h;
    h.start();
    auto* const first = &h.app.state();
    auto const id = first->data->lock()->device_id;
    Data other;
    other.device_id = "another";
    h.app.register_state(std::make_unique<AppState>(h.store_path(), std::move(other)));
    EXPECT_EQ(&h.app.state(), first);
    EXPECT_EQ(h.app.state().data->lock()->device_id, id);
}

TEST(Startup, an_unusable_store_is_set_aside_and_the_program_starts_fresh)
{
    HeadlessApp h;
    h.write_store("{\"days\": {");
    h.start();
    auto file = stored(h);
    EXPECT_TRUE(is_device_id(file["device_id"].get<std::string>()));
    bool kept = false;
    for (auto const& entry : std::filesystem::directory_iterator(h.store_path().parent_path()))
        if (entry.path() != h.store_path() && read_file(entry.path()) == "{\"days\": {")
            kept = true;
    EXPECT_TRUE(kept) << "the unreadable file is kept beside the store";
}

TEST(Startup, under_a_file_size_limit_below_the_store_each_save_fails_and_the_program_lives_on)
{
    auto const report = in_child([]() -> std::string {
        HeadlessApp h;
        // Some 300 KB of display names, kept as they are: past the limit set below.
        json file = { { "names", json::object() } };
        for (int i = 0; i < 6000; ++i)
            file["names"]["program-" + std::to_string(i)] = "A program with a long display name";
        h.write_store(file.dump());
        auto const before = h.read_store();
        rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = 64 * 1024;
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
            return std::string("no file-size limit");

        h.start();
        save_state(h.app);
        std::string faults;
        // The start-up save would have added a device id.
        if (h.read_store() != before)
            faults += "a save changed the store; ";
        if (std::filesystem::exists(store_temp_path(h.store_path())))
            faults += "a partial temporary file stayed; ";
        if (h.app.state().data->lock()->names.size() != 6000)
            faults += "the record in memory is not the one read; ";

        // A process started from here is ended by the limit, as one started by anything else.
        Child writer({ "dd", "if=/dev/zero", "of=" + (h.home() / "big").string(), "bs=64k", "count=2", "status=none" });
        auto const status = writer.wait();
        if (!status || !WIFSIGNALED(*status) || WTERMSIG(*status) != SIGXFSZ)
            faults += "a process started from the program does not keep the default of the file-size signal; ";
        return faults;
    });
    EXPECT_EQ(report, "");
}

TEST(Startup, games_hold_exactly_the_stored_set)
{
    *GAMES.lock() = { "left_over.exe", "other" };
    HeadlessApp first;
    first.start();
    auto file = stored(first);
    file["games"] = json::array({ "alpha", "beta" });

    HeadlessApp h;
    h.write_store(file.dump());
    h.start();
    EXPECT_EQ(*GAMES.lock(), (std::set<std::string> { "alpha", "beta" }));
}

TEST(Startup, hidden_start_has_a_tray_and_no_window)
{
    struct Case {
        char const* name;
        std::vector<std::string> args;
        bool window;
    } const cases[] = {
        { "hidden", { "orven", "--hidden" }, false },
        { "hidden among others", { "orven", "--x", "--hidden" }, false },
        { "resembling it", { "orven", "--HIDDEN" }, true },
        { "with a value", { "orven", "--hidden=yes" }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp h(c.args);
        h.start();
        EXPECT_TRUE(h.shell.has_tray("main"));
        EXPECT_EQ(h.shell.has_window("main"), c.window);
        EXPECT_EQ(h.shell.windows_built(), c.window ? 1 : 0);
    }
}

TEST(Startup, without_a_roaming_folder_setup_fails)
{
    EXPECT_DEATH(
        {
            HeadlessApp h;
            unsetenv("XDG_CONFIG_HOME");
            unsetenv("HOME");
            h.start();
        },
        "Failed to setup app: ");
}

TEST(Startup, an_application_that_cannot_be_built_ends_with_error_while_running)
{
    // The desktop shell without any display; its own runtime folder, so no other instance
    // is found.
    TempDir runtime;
    auto start = [&] {
        setenv("XDG_RUNTIME_DIR", runtime.path().c_str(), 1);
        unsetenv("DISPLAY");
        unsetenv("WAYLAND_DISPLAY");
        char program[] = "orven";
        char* argv[] = { program, nullptr };
        auto shell = shell::make_gtk_shell(1, argv);
        FakeClock clock;
        TestTokenProtection protection;
        App app(Services { .shell = shell.get(), .clock = &clock, .protection = &protection });
        prepare_run(app, {});
    };
    EXPECT_DEATH(start(), "error while running ORVEN");
}

TEST(Startup, the_context_carries_identity_window_and_icon)
{
    auto context = app_context({});
    EXPECT_EQ(context.identifier, "app.orven.desktop");
    EXPECT_EQ(context.product_name, "ORVEN");
    EXPECT_EQ(context.version, "0.3.9");
    ASSERT_TRUE(context.default_icon);
    EXPECT_EQ(context.default_icon->width, 128);
    EXPECT_EQ(context.default_icon->rgba.size(), 128u * 128u * 4u);
    // The corner is transparent, the middle of the square is not.
    EXPECT_EQ(context.default_icon->rgba[3], 0);
    EXPECT_EQ(context.default_icon->rgba[(64 * 128 + 10) * 4 + 3], 255);
    EXPECT_NE(context.csp.find("connect-src 'none'"), std::string::npos);
    EXPECT_NE(context.csp.find("script-src 'self'"), std::string::npos);
    auto const* main = context.window("main");
    ASSERT_TRUE(main);
    EXPECT_EQ(main->page, "index.html");
    EXPECT_FALSE(main->visible);
    EXPECT_TRUE(main->dark_theme);
    EXPECT_EQ((std::array<int, 4> { main->background[0], main->background[1], main->background[2], main->background[3] }),
        (std::array<int, 4> { 0x0E, 0x10, 0x13, 0xFF }));
    EXPECT_FALSE(main->zoom_hotkeys);
    EXPECT_FALSE(main->devtools);
}

TEST(Window, closing_saves_and_keeps_the_program_in_the_tray)
{
    HeadlessApp h;
    h.start();
    ASSERT_TRUE(h.shell.page_window_action("main", "show"));
    h.app.state().data->lock()->onboarded = true;
    ASSERT_EQ(stored(h)["onboarded"], false);

    ASSERT_TRUE(h.shell.page_window_action("main", "close"));
    EXPECT_FALSE(h.shell.has_window("main"));
    EXPECT_EQ(stored(h)["onboarded"], true) << "the close request saves";
    EXPECT_FALSE(h.shell.exit_code()) << "the exit request without a code is refused";
    EXPECT_TRUE(h.shell.has_tray("main"));
}

TEST(Window, opening_again_restores_the_same_window_or_builds_a_new_one)
{
    HeadlessApp h;
    h.start();
    ASSERT_TRUE(h.shell.page_window_action("main", "show"));
    h.shell.minimize_window("main");

    h.shell.choose_menu_item("main", "open");
    auto window = h.shell.window("main");
    ASSERT_TRUE(window);
    EXPECT_FALSE(window->minimized);
    EXPECT_TRUE(window->visible);
    EXPECT_TRUE(window->focused);
    EXPECT_EQ(h.shell.windows_built(), 1) << "the same window came back";

    h.shell.close_window("main");
    h.shell.choose_menu_item("main", "open");
    EXPECT_EQ(h.shell.windows_built(), 2);
    EXPECT_FALSE(h.shell.window("main")->visible) << "a new window is built hidden";
}

TEST(Window, a_second_launch_shows_the_window_whatever_it_carries)
{
    HeadlessApp h({ "orven", "--hidden" });
    h.start();
    ASSERT_FALSE(h.shell.has_window("main"));
    auto const before = h.read_store();
    h.shell.second_launch({ "orven", "--hidden" }, "/somewhere");
    EXPECT_TRUE(h.shell.has_window("main"));
    h.shell.second_launch({ "orven" }, "/");
    EXPECT_EQ(h.shell.windows_built(), 1);
    EXPECT_EQ(h.read_store(), before) << "a second launch neither reads nor writes the store";
}

TEST(Window, a_failed_build_writes_one_line_and_the_next_request_tries_again)
{
    HeadlessApp h({ "orven", "--hidden" });
    h.start();
    h.shell.fail_next_window_build("no display");
    testing::internal::CaptureStderr();
    show_main_window(h.app);
    auto const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "[ORVEN] window: no display\n");
    EXPECT_FALSE(h.shell.has_window("main"));

    testing::internal::CaptureStderr();
    show_main_window(h.app);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(h.shell.has_window("main"));

    // A window whose process fails later reports the same way, and the program stays.
    testing::internal::CaptureStderr();
    h.shell.fail_window("main", "cannot open the display");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "[ORVEN] window: cannot open the display\n");
    EXPECT_FALSE(h.shell.has_window("main"));
    EXPECT_FALSE(h.shell.exit_code());
}

TEST(Window, show_from_another_thread_is_carried_to_the_loop)
{
    HeadlessApp h({ "orven", "--hidden" });
    h.start();
    std::thread sign_in([&] { show_main_window(h.app); });
    sign_in.join();
    EXPECT_FALSE(h.shell.has_window("main")) << "nothing is built off the loop";
    h.shell.run_pending();
    EXPECT_TRUE(h.shell.has_window("main"));
}

TEST(RunEvents, only_an_exit_with_a_code_ends_the_loop_and_the_final_exit_saves)
{
    struct Case {
        char const* name;
        shell::RunEventKind kind;
        std::optional<int> code;
        bool prevented;
        bool saves;
    } const cases[] = {
        { "exit request without a code", shell::RunEventKind::exit_requested, std::nullopt, true, false },
        { "exit request with code 0", shell::RunEventKind::exit_requested, 0, false, false },
        { "exit request with code 3", shell::RunEventKind::exit_requested, 3, false, false },
        { "final exit", shell::RunEventKind::exit, 0, false, true },
        { "ready", shell::RunEventKind::ready, std::nullopt, false, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessApp h({ "orven", "--hidden" });
        h.start();
        h.app.state().data->lock()->paused = true;
        shell::RunEvent event { c.kind, c.code };
        handle_run_event(h.app, event);
        EXPECT_EQ(event.prevent_exit, c.prevented);
        EXPECT_EQ(stored(h)["paused"], c.saves);
    }
}

TEST(Tray, quit_saves_and_exits_with_code_0)
{
    HeadlessApp h;
    h.start();
    h.app.state().data->lock()->paused = true;
    h.shell.choose_menu_item("main", "quit");
    EXPECT_EQ(h.shell.exit_code(), 0);
    EXPECT_EQ(stored(h)["paused"], true);
    auto const& kinds = h.shell.run_events();
    ASSERT_GE(kinds.size(), 2u);
    EXPECT_EQ(kinds[kinds.size() - 2], shell::RunEventKind::exit_requested);
    EXPECT_EQ(kinds.back(), shell::RunEventKind::exit);
}

TEST(Tray, quit_saves_before_it_asks_to_exit_and_the_final_exit_saves_again)
{
    HeadlessApp h;
    prepare_run(h.app, {});
    std::optional<json> stored_at_request;
    h.shell.start([&](shell::RunEvent& event) {
        if (event.kind == shell::RunEventKind::exit_requested)
            stored_at_request = stored(h);
        if (event.kind == shell::RunEventKind::exit)
            h.app.state().data->lock()->onboarded = true; // a change only the last save can keep
        handle_run_event(h.app, event);
    });
    h.app.state().data->lock()->paused = true;
    h.shell.choose_menu_item("main", "quit");
    ASSERT_TRUE(stored_at_request);
    EXPECT_EQ((*stored_at_request)["paused"], true) << "saved before the exit was asked for";
    EXPECT_EQ(stored(h)["onboarded"], true) << "and once more on the final exit";
    EXPECT_EQ(h.shell.exit_code(), 0);
}

TEST(Tray, menu_items_and_clicks)
{
    HeadlessApp h({ "orven", "--hidden" });
    h.start();
    auto const* tray = h.shell.tray("main");
    ASSERT_TRUE(tray);
    ASSERT_EQ(tray->menu.size(), 4u);
    EXPECT_EQ(tray->menu[0].id, "open");
    EXPECT_EQ(tray->menu[0].text, "เปิด ORVEN");
    EXPECT_EQ(tray->menu[1].id, "web");
    EXPECT_EQ(tray->menu[1].text, "แดชบอร์ดบนเว็บ");
    EXPECT_TRUE(tray->menu[2].separator);
    EXPECT_EQ(tray->menu[3].id, "quit");
    EXPECT_EQ(tray->menu[3].text, "ออกจาก ORVEN");
    EXPECT_FALSE(tray->menu_on_left_click);
    EXPECT_EQ(tray->icon.rgba, h.shell.context().default_icon->rgba);

    h.shell.choose_menu_item("main", "web");
    EXPECT_EQ(h.shell.opened_urls(), (std::vector<std::string> { dashboard_url() }));
    EXPECT_TRUE(dashboard_url().starts_with("https://"));
    EXPECT_TRUE(dashboard_url().ends_with("/app"));
    h.shell.fail_opener("no browser");
    h.shell.choose_menu_item("main", "web"); // the failure is dropped
    h.shell.choose_menu_item("main", "nothing");
    EXPECT_FALSE(h.shell.has_window("main"));
    EXPECT_FALSE(h.shell.exit_code());

    struct Case {
        char const* name;
        shell::TrayEvent event;
        bool opens;
    } const cases[] = {
        { "left press", { shell::TrayEventKind::click, shell::MouseButton::left, false }, false },
        { "right release", { shell::TrayEventKind::click, shell::MouseButton::right, true }, false },
        { "middle release", { shell::TrayEventKind::click, shell::MouseButton::middle, true }, false },
        { "double click", { shell::TrayEventKind::double_click, shell::MouseButton::left, true }, false },
        { "pointer enters", { shell::TrayEventKind::enter }, false },
        { "pointer moves", { shell::TrayEventKind::move }, false },
        { "left release", { shell::TrayEventKind::click, shell::MouseButton::left, true }, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        h.shell.tray_event("main", c.event);
        EXPECT_EQ(h.shell.has_window("main"), c.opens);
    }
}
