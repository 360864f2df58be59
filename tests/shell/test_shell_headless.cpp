// The shell's own rules (opener, window grant, policy, folders) and the headless
// backend's loop, bridge and tray, which the program's tests drive.
#include "shell/csp.h"
#include "shell/shell_headless.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

using shell::HeadlessShell;
using shell::Json;

// Runs table and scenario checks against a fresh HeadlessShell in each test, or each table row
// where rows would affect one another. The tests that use the loop call start first, which makes
// the calling thread the loop thread, or hand that thread to run_loop. Work from other threads is
// queued by dispatch, emit, a reply or a tooltip change and takes effect when the loop turns,
// through run_pending or a waiting call such as call or wait_for_event. Several tests therefore
// look at the state both before and after that turn.
TEST(Opener, only_http_and_https_addresses_pass)
{
    struct Case {
        char const* name;
        char const* url;
        bool ok;
    } const cases[] = {
        { "https", "https://orven.app/app", true },
        { "http", "http://127.0.0.1:47321/callback", true },
        { "scheme case is ignored", "HTTPS://orven.app/", true },
        { "file url", "file:///etc/passwd", false },
        { "javascript", "javascript:alert(1)", false },
        { "own scheme", "orven://localhost/index.html", false },
        { "no scheme", "orven.app/app", false },
        { "option-like text", "--help", false },
        { "scheme only", "https://", false },
        { "space inside", "https://orven.app/a b", false },
        { "new line inside", "https://orven.app/\nx", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(shell::check_web_url(c.url).has_value(), c.ok);
        HeadlessShell shell;
        EXPECT_EQ(shell.open_url(c.url).has_value(), c.ok);
        EXPECT_EQ(shell.opened_urls().size(), c.ok ? 1u : 0u);
    }
}

// A page's action passes by exact name: "Show" fails although "show" is granted, and the empty
// name is refused as well.
TEST(WindowGrant, exactly_five_actions_are_granted)
{
    struct Case {
        char const* action;
        bool granted;
    } const cases[] = {
        { "show", true }, { "hide", true }, { "minimize", true }, { "close", true }, { "startDragging", true },
        { "maximize", false }, { "setSize", false }, { "setPosition", false }, { "setTitle", false },
        { "setDecorations", false }, { "Show", false }, { "", false }, { "toggleMaximize", false },
    };
    HeadlessShell shell;
    shell::WindowConfig config;
    config.label = "main";
    config.visible = false;
    ASSERT_TRUE(shell.build_window(config));
    for (auto const& c : cases) {
        SCOPED_TRACE(c.action);
        EXPECT_EQ(shell::is_granted_window_action(c.action), c.granted);
        // The close row checks only the grant, so that the window "main" is still there for the
        // rows after it, startDragging being the next.
        if (std::string_view(c.action) != "close") {
            auto result = shell.page_window_action("main", c.action);
            EXPECT_EQ(result.has_value(), c.granted);
            if (!c.granted) {
                EXPECT_NE(result.error().text.find("not allowed"), std::string::npos);
            }
        }
    }
}

TEST(Policy, script_hashes_join_script_src_only)
{
    std::string const csp = "default-src 'self'; script-src 'self'; connect-src 'none'";
    EXPECT_EQ(shell::full_csp(csp, {}), csp);
    // The hashes go in before the semicolon that ends script-src, leaving default-src and
    // connect-src as they were.
    EXPECT_EQ(shell::full_csp(csp, { "'sha256-AA='", "'sha256-BB='" }),
        "default-src 'self'; script-src 'self' 'sha256-AA=' 'sha256-BB='; connect-src 'none'");
    // Here script-src is the last directive and has no semicolon after it, so the end of the text
    // has to count as its end.
    EXPECT_EQ(shell::full_csp("default-src 'self'; script-src 'self'", { "'sha256-AA='" }),
        "default-src 'self'; script-src 'self' 'sha256-AA='");
}

TEST(Folders, roaming_pictures_and_documents_follow_the_xdg_rules)
{
    TempDir home;
    ScopedEnv home_env("HOME", home.path().c_str());
    // One shell serves all the blocks below although the environment changes between them, so the
    // folders have to be worked out on each call and not kept from construction.
    HeadlessShell shell;
    {
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        EXPECT_EQ(*shell.roaming_dir(), home.path() / ".config");
        EXPECT_EQ(*shell.pictures_dir(), home.path() / "Pictures");
        EXPECT_EQ(*shell.documents_dir(), home.path() / "Documents");
    }
    {
        ScopedEnv config("XDG_CONFIG_HOME", (home.path() / "cfg").c_str());
        // The file is looked up in the roaming folder, which is cfg here. $HOME in a value is
        // replaced, giving home/Bilder, while an absolute value such as /srv/docs is taken as it
        // stands.
        write_file(home / "cfg/user-dirs.dirs",
            "# written by xdg-user-dirs-update\n"
            "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n"
            "XDG_DOCUMENTS_DIR=\"/srv/docs\"\n");
        EXPECT_EQ(*shell.roaming_dir(), home.path() / "cfg");
        EXPECT_EQ(*shell.pictures_dir(), home.path() / "Bilder");
        EXPECT_EQ(*shell.documents_dir(), std::filesystem::path("/srv/docs"));
    }
    {
        // A relative XDG_CONFIG_HOME is invalid and is passed over.
        ScopedEnv config("XDG_CONFIG_HOME", "relative/cfg");
        EXPECT_EQ(*shell.roaming_dir(), home.path() / ".config");
    }
    {
        // With neither variable set there is nothing to build a path from, and the result is an
        // error instead of a relative or empty path.
        ScopedEnv config("XDG_CONFIG_HOME", nullptr);
        ScopedEnv no_home("HOME", nullptr);
        EXPECT_FALSE(shell.roaming_dir().has_value());
        EXPECT_FALSE(shell.pictures_dir().has_value());
    }
}

TEST(Bridge, unknown_command_is_refused_with_its_name)
{
    HeadlessShell shell;
    shell.start([](shell::RunEvent&) { });
    auto result = shell.call("nope");
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.error(), "Command nope not found");
}

TEST(Bridge, answers_reach_the_page_through_the_loop_even_from_another_thread)
{
    HeadlessShell shell;
    // The thread lives outside the handler so that the test can join it. Destroying or reassigning
    // a std::thread that is still joinable ends the process, so "later" may be called only once
    // before the join.
    std::thread worker;
    shell.set_command_handler([&](shell::Call& call) {
        if (call.command == "now") {
            call.reply.resolve(Json { { "args", call.args } });
            return true;
        }
        if (call.command == "later") {
            // The reply is moved into the thread and so outlives the handler's return. The lambda
            // is mutable because a captured object is const otherwise, and reject changes the
            // reply.
            worker = std::thread([reply = std::move(call.reply)]() mutable { reply.reject("failed later"); });
            return true;
        }
        if (call.command == "dropped")
            return true; // the handler let go of the reply without answering
        return false;
    });
    shell.start([](shell::RunEvent&) { });

    auto pending = shell.start_call("now", Json { { "n", 1 } });
    EXPECT_FALSE(pending->answered()) << "an answer travels through the loop";
    shell.run_pending();
    ASSERT_TRUE(pending->answered());
    EXPECT_EQ(pending->result()->value, (Json { { "args", { { "n", 1 } } } }));

    // call turns the loop until the answer is there, so the rejection made on the worker thread
    // arrives without a run_pending here.
    auto later = shell.call("later");
    worker.join();
    EXPECT_FALSE(later.ok);
    EXPECT_EQ(later.error(), "failed later");

    auto dropped = shell.call("dropped");
    EXPECT_FALSE(dropped.ok);
    EXPECT_EQ(dropped.error(), "command ended without an answer");

    // Arguments that are not an object reach the handler as an empty object, so [1] comes back as
    // {"args": {}}. The extra parentheses keep the macro from splitting the braces at their
    // commas.
    auto not_object = shell.call("now", Json::array({ 1 }));
    EXPECT_EQ(not_object.value, (Json { { "args", Json::object() } }));
}

TEST(Bridge, a_reply_answers_once)
{
    // The count is read after the inner block, so it also covers the reply's destructor: an
    // answered reply must not then deliver the "ended without an answer" error. Of the three
    // answers only resolve(1) gets through.
    int delivered = 0;
    {
        shell::Reply reply([&](bool, Json const&) { ++delivered; });
        reply.resolve(1);
        reply.reject("again");
        reply.resolve(2);
        EXPECT_TRUE(reply.answered());
    }
    EXPECT_EQ(delivered, 1);
}

TEST(Loop, work_dispatched_from_other_threads_runs_on_the_loop_in_order)
{
    HeadlessShell shell;
    shell.start([](shell::RunEvent&) { });
    EXPECT_TRUE(shell.on_loop_thread());
    std::vector<int> order;
    bool off_loop_seen_as_off = false;
    // The thread only queues the pushes. The vector is touched on the loop thread alone and needs
    // no lock, and the join makes the flag readable here.
    std::thread other([&] {
        off_loop_seen_as_off = !shell.on_loop_thread();
        for (int i = 0; i < 100; ++i)
            shell.dispatch([&order, i] { order.push_back(i); });
    });
    other.join();
    EXPECT_TRUE(off_loop_seen_as_off);
    // Still empty although all 100 items are queued, since dispatch must not run work on the
    // caller's thread. run_pending then returns how many it ran.
    EXPECT_TRUE(order.empty());
    EXPECT_EQ(shell.run_pending(), 100u);
    ASSERT_EQ(order.size(), 100u);
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
}

// "synced" is emitted before a window exists and "auth" after one was built. Both are recorded,
// and they differ in reached_page.
TEST(Loop, events_record_whether_a_page_was_open)
{
    HeadlessShell shell;
    shell.start([](shell::RunEvent&) { });
    shell.emit("synced", Json { { "ok", true } });
    shell::WindowConfig config;
    config.label = "main";
    ASSERT_TRUE(shell.build_window(config));
    std::thread other([&] { shell.emit("auth", Json { { "ok", false }, { "error", "x" } }); });
    auto auth = shell.wait_for_event("auth");
    other.join();
    ASSERT_TRUE(auth);
    EXPECT_TRUE(auth->reached_page);
    auto events = shell.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].event, "synced");
    EXPECT_FALSE(events[0].reached_page);
    // The one "synced" already recorded does not satisfy this wait and no other follows, so it has
    // to give up after 20 ms.
    EXPECT_FALSE(shell.wait_for_event("synced", 1, std::chrono::milliseconds(20)));
}

TEST(Loop, closing_the_last_window_asks_to_exit_without_a_code)
{
    struct Case {
        char const* name;
        bool prevent;
        std::optional<int> exit_code;
    } const cases[] = {
        { "refused: the loop goes on", true, std::nullopt },
        { "allowed: the loop ends with 0", false, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        HeadlessShell shell;
        std::vector<std::string> seen;
        shell.set_window_event_handler([&](shell::WindowEvent const& event) {
            seen.push_back(event.label + (event.kind == shell::WindowEventKind::close_requested ? ":close" : ":destroyed"));
        });
        // Starts at 42 so that an empty value afterwards proves the handler ran and was given no
        // code.
        std::optional<int> requested_code = 42;
        shell.start([&](shell::RunEvent& event) {
            if (event.kind == shell::RunEventKind::exit_requested) {
                requested_code = event.exit_code;
                event.prevent_exit = c.prevent;
            }
        });
        shell::WindowConfig config;
        config.label = "main";
        ASSERT_TRUE(shell.build_window(config));
        // The close, the destroy and the exit request all happen inside this call, with no
        // run_pending needed. The window is gone even when the exit is prevented; only the loop's
        // end is held back.
        shell.close_window("main");
        EXPECT_EQ(seen, (std::vector<std::string> { "main:close", "main:destroyed" }));
        EXPECT_FALSE(shell.has_window("main"));
        EXPECT_EQ(requested_code, std::nullopt);
        EXPECT_EQ(shell.exit_code(), c.exit_code);
    }
}

TEST(Loop, run_loop_returns_the_exit_code_asked_from_another_thread)
{
    HeadlessShell shell;
    std::thread other;
    shell.set_setup([&]() -> Result<void> {
        // The thread may dispatch before the loop takes its first turn, so early work has to be
        // kept. Even then ready comes first and exit_requested after it.
        other = std::thread([&] { shell.dispatch([&] { shell.exit(7); }); });
        return {};
    });
    std::vector<shell::RunEventKind> kinds;
    int code = shell.run_loop([&](shell::RunEvent& event) { kinds.push_back(event.kind); });
    other.join();
    EXPECT_EQ(code, 7);
    EXPECT_EQ(kinds, (std::vector<shell::RunEventKind> { shell::RunEventKind::ready, shell::RunEventKind::exit_requested, shell::RunEventKind::exit }));
}

TEST(Loop, a_failing_setup_ends_the_process_with_its_text)
{
    // EXPECT_DEATH runs the block in a child process and matches the text against its stderr, so
    // the test program itself goes on.
    EXPECT_DEATH(
        {
            HeadlessShell shell;
            shell.set_setup([]() -> Result<void> { return fail("no roaming folder"); });
            shell.start([](shell::RunEvent&) { });
        },
        "Failed to setup app: no roaming folder");
}

TEST(Tray, tooltip_changes_are_made_on_the_loop)
{
    HeadlessShell shell;
    shell.start([](shell::RunEvent&) { });
    // A tooltip for an icon that does not exist yet is dropped, not remembered: once the loop has
    // run it, the icon created below shows its own "ORVEN".
    shell.set_tray_tooltip("main", "before the icon");
    shell.run_pending();
    EXPECT_FALSE(shell.tray_tooltip("main"));

    shell::TrayConfig config;
    config.id = "main";
    config.tooltip = "ORVEN";
    ASSERT_TRUE(shell.create_tray(config));
    EXPECT_FALSE(shell.create_tray(config)) << "one icon per id";
    std::thread other([&] { shell.set_tray_tooltip("main", "from the sampler"); });
    other.join();
    EXPECT_EQ(shell.tray_tooltip("main"), "ORVEN");
    shell.run_pending();
    EXPECT_EQ(shell.tray_tooltip("main"), "from the sampler");
}
