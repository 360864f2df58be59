// The program on a real X desktop (Xvfb, openbox, trayer, an SNI host on a private bus),
// each test with its own HOME and runtime folder. The page's own checks run on the build
// with the fixture page, which reports what it sees through `fixture_echo` on stdout; the
// checks of tray, window life and single instance run on it and on build/orven alike.
#include "desktop_process.h"
#include "shell/bridge_script.h"
#include "shell/frame_channel.h"
#include "shell/page_protocol.h"
#include "shell/single_instance.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

// The build with the fixture page. Tests that wait for reports need this one, since the reports
// come from that page.
std::string const PROGRAM = ORVEN_FIXTURE;

// Starts the program and waits until its page reported ready.
std::optional<json> start_ready(Program& program)
{
    return program.wait_report("ready", 30s);
}

// Waits for a mapped window without needing a report from the page, so it works on both builds.
// Each poll looks the window up again, and the lambda leaves its last find in `shown`.
std::optional<std::string> shown_window(Program& program)
{
    std::optional<std::string> shown;
    eventually([&] {
        shown = orven_window(program.pid());
        return shown && is_mapped(*shown);
    },
        30s);
    // When the time runs out, `shown` may still hold a window that exists but is not mapped, hence
    // the second check before it is handed out.
    return shown && is_mapped(*shown) ? shown : std::nullopt;
}

// The window once the page reported ready and it is mapped.
std::optional<std::string> ready_window(Program& program)
{
    // The ready report comes from the fixture page, so this helper is for PROGRAM. A test that
    // also runs the other build uses shown_window.
    if (!start_ready(program))
        return std::nullopt;
    // One lookup is enough here, as the window already exists when the page reports ready. Its
    // mapping may lag behind the report and is polled for.
    auto window = orven_window(program.pid());
    if (!window || !eventually([&] { return is_mapped(*window); }))
        return std::nullopt;
    return window;
}

// The user closes the window with the window manager's key; a window that had not taken
// the focus yet gets the key again. Whether it went.
bool close_by_user(Program& program, std::string const& window)
{
    // Each attempt waits up to four seconds, so a window that will not close costs about twelve
    // seconds before the answer is false.
    for (int attempt = 0; attempt < 3; ++attempt) {
        sh("xdotool windowactivate --sync " + window + " key --clearmodifiers alt+F4");
        // The window counts as closed when the process has none left to find. One that was merely
        // unmapped would not do.
        if (eventually([&] { return !orven_window(program.pid()); }, 4s))
            return true;
    }
    return false;
}

// The parameter is the path of the program to start. Tests of this suite must not wait for page
// reports, because they run on the build without the fixture page too.
class AnyBuild : public testing::TestWithParam<std::string> { };

}

// The names go by position: index 0 is the fixture build and the other one the program. If the two
// values change places, the names in the lambda must follow.
INSTANTIATE_TEST_SUITE_P(Desktop, AnyBuild, testing::Values(ORVEN_FIXTURE, ORVEN_PROGRAM),
    [](testing::TestParamInfo<std::string> const& info) { return info.index == 0 ? std::string("fixture") : std::string("program"); });

TEST(FixturePage, the_window_stays_unmapped_until_the_page_shows_it)
{
    TestUser user;
    // Taken before the program starts, so the recorded time covers the process start, the page
    // load and the mapping.
    auto const start = std::chrono::steady_clock::now();
    Program program(PROGRAM, {}, user.env());
    // The unmapped state can be seen only between the reports `loaded` and `ready`, so the window
    // is looked up after the first and before the second.
    ASSERT_TRUE(program.wait_report("loaded", 30s)) << "the page loaded";
    auto window = orven_window(program.pid());
    ASSERT_TRUE(window) << "the window is built while the page loads";
    EXPECT_FALSE(is_mapped(*window)) << "but not mapped before the page calls show";
    auto ready = start_ready(program);
    ASSERT_TRUE(ready);
    EXPECT_TRUE(eventually([&] { return is_mapped(*window); }, 5s));
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The time goes into the test report as a property. No limit is checked, so a slow machine
    // does not fail here.
    RecordProperty("start_to_mapped_ms", static_cast<int>(took.count()));
    auto geometry = sh("xwininfo -id " + *window);
    EXPECT_NE(geometry.find("Width: 440"), std::string::npos) << geometry;
    auto hints = sh("xprop -id " + *window + " WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 400 by 640"), std::string::npos) << hints;

    // 820 high unless the work area is lower, centred across the screen, without a frame,
    // and asking the window manager for every function but maximise.
    auto area = sh("xprop -root _NET_WORKAREA");
    int area_x = 0, area_y = 0, area_width = 0, area_height = 0;
    ASSERT_EQ(std::sscanf(area.c_str(), "_NET_WORKAREA(CARDINAL) = %d, %d, %d, %d", &area_x, &area_y, &area_width, &area_height), 4)
        << area;
    auto const root = sh("xwininfo -root");
    // Skips the six characters of "Width:"; stoi then passes over the blanks before the number.
    auto const screen_width = std::stoi(root.substr(root.find("Width:") + 6));
    // On a work area 1040 high the window is expected to be 820 high, on one 700 high it is
    // expected to be 700.
    EXPECT_NE(geometry.find("Height: " + std::to_string(std::min(820, area_height))), std::string::npos) << geometry << area;
    // On a screen 1280 wide the left edge belongs at (1280 - 440) / 2 = 420.
    EXPECT_EQ(window_position(*window).first, (screen_width - 440) / 2) << geometry;
    EXPECT_NE(sh("xprop -id " + *window + " _NET_FRAME_EXTENTS").find("= 0, 0, 0, 0"), std::string::npos);
    // Motif hints: flags, functions, decorations. With "all" (1) among the functions, the
    // other bits name those withheld; without it, those offered. Maximise is 0x10.
    auto motif = sh("xprop -id " + *window + " _MOTIF_WM_HINTS");
    unsigned flags = 0, functions = 0, decorations = 1;
    ASSERT_EQ(std::sscanf(motif.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %x, %x, %x", &flags, &functions, &decorations), 3)
        << motif;
    EXPECT_TRUE(flags & 1) << "functions are given: " << motif;
    // Both ways of saying it pass. With 0x11, "all" is set and maximise is named as withheld; with
    // 0x2e, neither bit is set, so maximise is not offered.
    EXPECT_EQ((functions & 1) != 0, (functions & 0x10) != 0) << "maximise is withheld: " << motif;
    // The mask 0x2e is resize 0x02, move 0x04, minimise 0x08 and close 0x20. With "all" set none
    // of them may appear, as they would then be withheld; without it all four must.
    EXPECT_EQ(functions & 0x2e, (functions & 1) ? 0u : 0x2eu) << "resize, move, minimise and close stay: " << motif;
    EXPECT_EQ(decorations, 0u) << motif;
}

TEST(FixturePage, local_storage_survives_the_window_and_the_program)
{
    TestUser user;
    {
        // The block ends the first program before `restarted` begins. Otherwise that launch would
        // hand over to the running instance and the third run would not be a new start.
        Program program(PROGRAM, {}, user.env());
        auto first = start_ready(program);
        ASSERT_TRUE(first);
        EXPECT_EQ((*first)["runs"], 1);
        auto window = shown_window(program);
        ASSERT_TRUE(window);
        ASSERT_TRUE(close_by_user(program, *window));
        // Waits until the old window's processes have gone, so that the second run can only get
        // its count from what was stored.
        ASSERT_TRUE(eventually([&] { return children_of(program.pid()).empty(); }, 15s));
        Program again(PROGRAM, {}, user.env());
        // The report is read from `program`, not from `again`: the second launch hands over, and
        // the new window belongs to the first process and writes to its stdout.
        auto second = start_ready(program);
        ASSERT_TRUE(second);
        EXPECT_EQ((*second)["runs"], 2) << "a new window reads what the last one stored";
        // The menu is reached through the tray item, so the item must be registered before an
        // entry can be chosen.
        ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
        // The label is Thai for leaving ORVEN and has to match the program's menu text exactly.
        ASSERT_TRUE(choose_menu_entry(program.pid(), "ออกจาก ORVEN"));
        ASSERT_EQ(program.wait_exit(10s), 0);
    }
    EXPECT_TRUE(std::filesystem::is_directory(user.home.path() / ".local/share/app.orven.desktop"));
    Program restarted(PROGRAM, {}, user.env());
    auto third = start_ready(restarted);
    ASSERT_TRUE(third);
    EXPECT_EQ((*third)["runs"], 3) << "and so does the next start of the program";
}

TEST(FixturePage, the_web_views_data_folder_is_the_users_alone_and_an_open_one_is_tightened)
{
    TestUser user;
    auto const data = user.home.path() / ".local/share/app.orven.desktop";
    // Reads the permission bits afresh at each call. A folder that does not exist gives 0, which
    // fails the comparison with 0700 just as wrong bits do.
    auto mode = [&] {
        struct stat st {};
        return stat(data.c_str(), &st) == 0 ? st.st_mode & 07777 : 0u;
    };
    {
        Program program(PROGRAM, {}, user.env());
        auto first = start_ready(program);
        ASSERT_TRUE(first);
        EXPECT_EQ(mode(), 0700u) << "made private on the first start";
    }
    // As an older run left it, with the page's storage inside.
    ASSERT_EQ(chmod(data.c_str(), 0755), 0);
    // This start finds the folder already there with mode 0755, so it takes the path that changes
    // an existing folder, not the one that makes a new one.
    Program again(PROGRAM, {}, user.env());
    auto second = start_ready(again);
    ASSERT_TRUE(second);
    EXPECT_EQ(mode(), 0700u) << "tightened";
    EXPECT_EQ((*second)["runs"], 2) << "and what the page stored is still there";
}

TEST(FixturePage, the_page_is_held_to_its_policy_and_the_bridge_answers)
{
    TestUser user;
    Program program(PROGRAM, {}, user.env());
    auto ready = start_ready(program);
    ASSERT_TRUE(ready);
    EXPECT_EQ((*ready)["inline"], false) << "the inline script is blocked by the policy";
    EXPECT_EQ((*ready)["echo"], 42) << "a command's answer came back";
    // Thai text shows that characters outside ASCII survive the way through the bridge.
    EXPECT_EQ((*ready)["text"], "ไทย");
    EXPECT_EQ((*ready)["refused"], "Command no_such_command not found") << "an error arrives as its text";
    EXPECT_NE((*ready)["denied"].get<std::string>().find("not allowed"), std::string::npos) << *ready;
    EXPECT_EQ((*ready)["net"], "blocked") << "the page may connect nowhere";
    EXPECT_EQ((*ready)["filters"], true) << "canvas filters are switched on for the story cards";
    EXPECT_EQ((*ready)["at"], "orven://localhost/index.html") << "links out of the page led nowhere";
    // The event has its own report, apart from `ready`, and so needs its own wait.
    auto event = program.wait_report("event", 10s);
    ASSERT_TRUE(event) << "an event of the program reached the open page";
    EXPECT_EQ((*event)["payload"], (json { { "ok", true }, { "msg", "ซิงก์แล้ว" } }));
    EXPECT_EQ((*event)["heardAuth"], 0) << "a listener taken back hears nothing";
}

TEST(FixturePage, the_window_offers_the_engine_features_the_page_uses_and_no_others)
{
    // The table lists the features that must be missing as well as those that must be there, so
    // switching one on by accident fails as surely as losing one.
    struct Case {
        char const* feature;
        bool offered;
    };
    Case const cases[] = {
        { "webgl", false },
        { "webAudio", false },
        { "mediaPlayback", false },
        { "mediaDevices", false },
        { "mediaCapabilities", false },
        { "clipboard", true },
        { "offscreenCanvas", true },
        { "imageBitmap", true },
    };
    TestUser user;
    Program program(PROGRAM, {}, user.env());
    auto ready = start_ready(program);
    ASSERT_TRUE(ready);
    auto const& features = (*ready)["features"];
    for (auto const& c : cases) {
        SCOPED_TRACE(c.feature);
        // The key is checked first because `features` is a const json, where operator[] on a
        // missing key is undefined behaviour.
        ASSERT_TRUE(features.contains(c.feature)) << features;
        EXPECT_EQ(features[c.feature], c.offered);
    }
}

TEST(SecondLaunch, ends_with_0_when_the_running_instance_does_not_answer)
{
    TestUser user;
    Program first(PROGRAM, { "--hidden" }, user.env());
    // The registered tray item is the sign that the first instance is up. Stopping it sooner could
    // leave the second launch with no instance to meet.
    ASSERT_TRUE(eventually([&] { return item_registered(first.pid()); }));
    // A stopped process keeps its listening socket, so the kernel can still take the connection
    // while no answer comes. That is the situation the second launch has to give up on.
    kill(first.pid(), SIGSTOP);
    auto const start = std::chrono::steady_clock::now();
    Program second(PROGRAM, {}, user.env());
    auto const status = second.wait_exit(5s);
    auto const took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    // The first instance is woken before the checks, so that a failed one does not leave it
    // stopped for the rest of the test.
    kill(first.pid(), SIGCONT);
    RecordProperty("unanswered_launch_ms", static_cast<int>(took.count()));
    EXPECT_EQ(status, 0) << "the launch gave up waiting and ended with 0";
    EXPECT_TRUE(first.running());
}

TEST(FixturePage, the_drag_region_moves_the_window_and_its_children_do_not)
{
    TestUser user;
    Program program(PROGRAM, {}, user.env());
    auto const ready = ready_window(program);
    ASSERT_TRUE(ready);
    auto const window = *ready;
    // Presses at a point given relative to the window, moves in two steps and lets go. The
    // position is read anew on each call, and the pauses give the page time to ask for the drag
    // while the button is still down.
    auto drag = [&](int x, int y) {
        auto [wx, wy] = window_position(window);
        sh("xdotool mousemove " + std::to_string(wx + x) + " " + std::to_string(wy + y) + " sleep 0.2 mousedown 1 sleep 0.2 "
            + "mousemove " + std::to_string(wx + x + 60) + " " + std::to_string(wy + y + 40) + " sleep 0.2 "
            + "mousemove " + std::to_string(wx + x + 100) + " " + std::to_string(wy + y + 70) + " sleep 0.3 mouseup 1 sleep 0.3");
    };
    auto before = window_position(window);
    drag(20, 20); // on the child element of the bar
    EXPECT_EQ(window_position(window), before) << "a press on a child does not drag";
    drag(300, 20); // on the bar itself
    auto after = window_position(window);
    // The last pointer step is 100 right and 70 down from the press, so a window at (420, 50) must
    // end at (520, 120).
    EXPECT_EQ(after.first - before.first, 100);
    EXPECT_EQ(after.second - before.second, 70);
}

TEST(FixturePage, a_quick_click_on_the_drag_region_leaves_the_window_where_it_is)
{
    TestUser user;
    Program program(PROGRAM, {}, user.env());
    auto const window = ready_window(program);
    ASSERT_TRUE(window);
    auto const before = window_position(*window);
    // The same spot on the bar that does drag in the test above, so a window that stays put here
    // does so because of the quick release and not because of the place.
    auto const [x, y] = std::pair { before.first + 300, before.second + 20 };
    // The button is up again before the page's request to drag reaches the window.
    sh("xdotool mousemove " + std::to_string(x) + " " + std::to_string(y) + " sleep 0.2 click 1 sleep 0.5 mousemove "
        + std::to_string(x + 60) + " " + std::to_string(y + 40) + " sleep 0.3 mousemove " + std::to_string(x + 100) + " "
        + std::to_string(y + 70) + " sleep 0.5");
    // Read before the second click, because that click would release a window that was following
    // the pointer and might hide what happened.
    auto const after = window_position(*window);
    // A window left stuck to the pointer lets go at the next click.
    sh("xdotool click 1 sleep 0.3");
    EXPECT_EQ(after, before) << "the window did not follow the pointer with no button held";
}

TEST_P(AnyBuild, the_tray_item_tooltip_reads_orven_and_quit_saves_and_exits_0)
{
    TestUser user;
    Program program(GetParam(), { "--hidden" }, user.env());
    ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); })) << "the SNI item registered";
    EXPECT_NE(tooltip(program.pid()).find("'ORVEN'"), std::string::npos) << tooltip(program.pid());
    EXPECT_FALSE(orven_window(program.pid())) << "a hidden start has no window";
    // The program writes its store soon after the start. Waiting for that file and then removing
    // it means that a file found after quitting was written later than this point.
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(user.store()); }));
    std::filesystem::remove(user.store());
    ASSERT_TRUE(choose_menu_entry(program.pid(), "ออกจาก ORVEN"));
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_TRUE(std::filesystem::exists(user.store())) << "quit saved the store";
}

TEST_P(AnyBuild, without_a_watcher_the_icon_docks_in_the_xembed_tray)
{
    // The width of trayer's panel in pixels, or -1 when xwininfo prints no width. The panel grows
    // with each docked icon, so its width stands in for counting icons.
    auto panel_width = [] {
        auto id = sh("xdotool search --name '^panel$' 2>/dev/null | head -1");
        auto text = sh("xwininfo -id " + id);
        auto at = text.find("Width:");
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + 6));
    };
    // Measured before the program starts. Taken later, it might already include the icon.
    int const empty = panel_width();
    TestUser user;
    auto env = user.env();
    // The address names a socket in the test's own home that nobody made, so no tray watcher can
    // be reached and the program has to fall back to the older tray protocol.
    env["DBUS_SESSION_BUS_ADDRESS"] = "unix:path=" + (user.home.path() / "no-bus").string();
    Program program(GetParam(), { "--hidden" }, env);
    EXPECT_TRUE(eventually([&] { return panel_width() > empty; }, 20s)) << "trayer grew by the docked icon";
    EXPECT_TRUE(program.running());
}

TEST_P(AnyBuild, closing_the_window_keeps_the_program_and_tray_and_writes_the_store)
{
    TestUser user;
    Program program(GetParam(), {}, user.env());
    auto shown = shown_window(program);
    ASSERT_TRUE(shown) << "the page showed its window";
    auto window = *shown;
    ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
    // With the store removed, the file that appears after the close shows that closing saved it.
    std::filesystem::remove(user.store());
    EXPECT_TRUE(close_by_user(program, window)) << "the window is gone";
    EXPECT_TRUE(eventually([&] { return std::filesystem::exists(user.store()); }, 5s)) << "the close request saved";
    EXPECT_TRUE(program.running());
    EXPECT_TRUE(item_registered(program.pid()));
    EXPECT_TRUE(eventually([&] { return children_of(program.pid()).empty(); }, 15s)) << "no web process outlives the window";

    // Even with --hidden, a second launch must bring the window of the running instance back; the
    // flag concerns a first start.
    Program second(GetParam(), { "--hidden" }, user.env());
    EXPECT_EQ(second.wait_exit(5s), 0) << "a second launch hands over and ends";
    EXPECT_TRUE(eventually([&] {
        auto again = orven_window(program.pid());
        return again && is_mapped(*again);
    },
        30s))
        << "and the running instance shows its window again";

    auto again = *orven_window(program.pid());
    auto shot = (user.home.path() / "window.png").string();
    sh("import -window " + again + " " + shot);
    // The %k format prints the number of different colours in the picture. One or two would be an
    // empty window, so the check asks for more than two.
    auto colours = sh("convert " + shot + " -format %k info:");
    // An empty output is read as 0, because stoi would throw on it and hide the failed check
    // behind an exception.
    EXPECT_GT(std::stoi(colours.empty() ? "0" : colours), 2) << "the screenshot is not blank";
}

TEST_P(AnyBuild, a_user_who_asks_the_toolkit_for_wayland_still_gets_x11_windows)
{
    // The sampler's X queries must see the program's own window, and there is no Wayland
    // display here: a start that honoured the request would not start at all.
    TestUser user;
    auto env = user.env();
    env["GDK_BACKEND"] = "wayland";
    Program program(GetParam(), {}, env);
    // The helpers look for windows on the X display, so a window found below is one that was
    // opened through X11 in spite of the variable.
    EXPECT_TRUE(eventually([&] { return item_registered(program.pid()); })) << "the tray is up";
    EXPECT_TRUE(shown_window(program)) << "the page showed its window";
}

TEST_P(AnyBuild, ten_simultaneous_launches_leave_one_instance)
{
    TestUser user;
    std::vector<std::unique_ptr<Program>> launches;
    // The launches are started in a row without waiting, so that they compete for the
    // single-instance socket. Pointers let the vector grow without moving a running Program.
    for (int i = 0; i < 10; ++i)
        launches.push_back(std::make_unique<Program>(GetParam(), std::vector<std::string> { "--hidden" }, user.env()));
    int handed_over = 0;
    // The launch that becomes the instance does not end, so its wait uses up the full five seconds
    // and gives no status. It is not counted.
    for (auto& launch : launches)
        if (auto status = launch->wait_exit(5s); status && *status == 0)
            ++handed_over;
    // Both counts are needed. If one launch crashed, one could still be running while only eight
    // had handed over, and this check would catch it.
    EXPECT_EQ(handed_over, 9);
    int running = 0;
    for (auto& launch : launches)
        running += launch->running() ? 1 : 0;
    EXPECT_EQ(running, 1);
}

namespace {

// The build with the real page. It sends no reports, so tests on it watch the tooltip, the windows
// and the store instead.
std::string const REAL_PROGRAM = ORVEN_PROGRAM;

// The sampler has credited today's time once the tooltip shows it (every fifth tick).
bool counting(Program& program)
{
    // The text looked for is Thai for "today". Until the tooltip shows it there may be no counted
    // time, and a test that checks what was saved would have nothing to find.
    return eventually([&] { return tooltip(program.pid()).find("วันนี้") != std::string::npos; }, 60s);
}

}

TEST(Ending, a_signal_that_ends_the_session_saves_the_counted_time_and_exits_0)
{
    struct Case {
        char const* name;
        std::vector<int> signals;
    } const cases[] = {
        { "session end", { SIGTERM } },
        { "hang-up", { SIGHUP } },
        { "Ctrl-C", { SIGINT } },
        { "hang-up and session end together", { SIGHUP, SIGTERM } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestUser user;
        // An xterm in front gives the sampler a window to credit. It is up before the program
        // starts, so its time is counted from the beginning.
        FrontProgram xterm;
        ASSERT_TRUE(xterm.in_front());
        Program program(REAL_PROGRAM, { "--hidden" }, user.env());
        ASSERT_TRUE(counting(program)) << tooltip(program.pid());
        // The signals follow one another without a pause, so in the last case SIGTERM can arrive
        // while SIGHUP is still being dealt with. The exit status must be 0 all the same.
        for (int signal : c.signals)
            kill(program.pid(), signal);
        EXPECT_EQ(program.wait_exit(10s), 0);
        EXPECT_GT(counted_seconds(user.store(), "xterm"), 0u) << read_file(user.store());
    }
}

TEST(Ending, a_signal_during_start_up_waits_for_the_set_up_and_then_saves_and_exits_0)
{
    // A display that does not answer holds the start-up before its loop, where it opens
    // the display; the signal comes then.
    PrivateDisplay display;
    ASSERT_FALSE(display.name().empty());
    TestUser user;
    auto env = user.env();
    env["DISPLAY"] = display.name();
    // The server is paused before the program starts, so that opening the display blocks and the
    // set-up cannot get past it.
    display.pause_server();
    Program program(REAL_PROGRAM, { "--hidden" }, env);
    // Before its handler is in place, SIGTERM would simply kill the process. The signal is
    // therefore sent only once the process is seen to catch it.
    ASSERT_TRUE(eventually([&] { return catches_signal(program.pid(), SIGTERM); }, 10s));
    kill(program.pid(), SIGTERM);
    EXPECT_FALSE(std::filesystem::exists(user.store())) << "the set-up has not run yet";
    display.resume_server();
    EXPECT_EQ(program.wait_exit(10s), 0);
    // With exceptions switched off, a broken or empty file parses to a discarded value, which is
    // not an object and fails the next line instead of throwing.
    auto const stored = json::parse(read_file(user.store()), nullptr, false);
    ASSERT_TRUE(stored.is_object()) << "the set-up ran and saved";
    // A UUID in its usual text form has 36 characters: 32 hex digits and 4 hyphens.
    EXPECT_EQ(stored["device_id"].get<std::string>().size(), 36u);
}

TEST(Ending, losing_the_display_saves_the_counted_time_and_ends_with_one_line_and_a_failure_status)
{
    struct Case {
        char const* name;
        std::vector<std::string> args;
    } const cases[] = {
        { "in the tray", { "--hidden" } },
        // Its window process goes with the display too, and is no failure of its own.
        { "with its window open", {} },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case has its own X server, since the test kills it. The shared display of the other
        // tests stays up.
        PrivateDisplay display;
        ASSERT_FALSE(display.name().empty());
        FrontProgram xterm(display.name());
        ASSERT_TRUE(xterm.in_front());
        TestUser user;
        auto env = user.env();
        env["DISPLAY"] = display.name();
        auto const errors = user.home.path() / "stderr.txt";
        Program program(REAL_PROGRAM, c.args, env, errors);
        // Empty arguments mark the case with a window. The program's window has to be up first,
        // and then xterm is put back in front, because the time checked at the end is xterm's.
        if (c.args.empty()) {
            ASSERT_TRUE(eventually([&] {
                auto window = orven_window(program.pid(), display.name());
                return window && is_mapped(*window, display.name());
            },
                30s));
            ASSERT_TRUE(xterm.bring_to_front());
        }
        ASSERT_TRUE(counting(program)) << tooltip(program.pid());
        display.kill_server();
        auto const status = program.wait_exit(10s);
        // No status means the program was still running after ten seconds. Checking that first
        // keeps a hang apart from an exit with the wrong code.
        ASSERT_TRUE(status);
        EXPECT_NE(*status, 0);
        EXPECT_GT(counted_seconds(user.store(), "xterm"), 0u) << read_file(user.store());
        auto const lines = lines_of(errors);
        // The whole error output is counted here, not just lines with the program's own prefix, so
        // a message from a library about the lost display would fail this too.
        ASSERT_EQ(lines.size(), 1u) << read_file(errors);
        EXPECT_NE(lines[0].find("display"), std::string::npos) << lines[0];
    }
}

namespace {

// The lines of the program's diagnostic in its standard error.
std::size_t window_lines(std::filesystem::path const& errors)
{
    auto const lines = lines_of(errors);
    // Only lines with this prefix count, so other output on stderr does not disturb the tests that
    // expect an exact number.
    return static_cast<std::size_t>(std::count_if(lines.begin(), lines.end(), [](auto const& line) { return line.starts_with("[ORVEN] window: "); }));
}

// Looks the window up again at each poll, so it also finds a new window that has taken the place
// of a closed one. It says only whether one is mapped, where shown_window also gives its id.
bool window_shows(Program& program)
{
    return eventually([&] {
        auto window = orven_window(program.pid());
        return window && is_mapped(*window);
    },
        30s);
}

}

TEST(Ending, ctrl_c_in_a_terminal_ends_the_program_with_its_window_open_and_no_window_line)
{
    // A terminal's Ctrl-C reaches its whole process group, the window process too. That one
    // ends with the program's socket, so the program's own way out is the only ending.
    TestUser user;
    auto const errors = user.home.path() / "stderr.txt";
    Program program(REAL_PROGRAM, {}, user.env(), errors);
    ASSERT_TRUE(window_shows(program));
    // Taken while the window is open, as the window process is then a direct child of the program.
    auto const hosts = children_of(program.pid());
    ASSERT_FALSE(hosts.empty());
    for (auto host : hosts)
        kill(host, SIGINT);
    // A window process the signal ended is gone in moments, and the program hears of it first.
    (void)eventually([&] { return children_of(program.pid()).empty(); }, 3s);
    kill(program.pid(), SIGINT);
    EXPECT_EQ(program.wait_exit(10s), 0);
    EXPECT_EQ(window_lines(errors), 0u) << read_file(errors);
}

TEST(WindowLife, a_request_to_show_while_the_closed_window_is_still_going_ends_with_a_window)
{
    struct Case {
        char const* name;
        // Gets the running program, the path it was started from and its environment. The second
        // launch needs the last two, so that it meets the same instance.
        std::function<void(Program&, std::string const&, std::map<std::string, std::string> const&)> ask;
    } const cases[] = {
        { "a second launch", [](Program&, std::string const& binary, auto const& env) {
             Program second(binary, { "--hidden" }, env);
             EXPECT_EQ(second.wait_exit(5s), 0);
         } },
        { "the tray's open", [](Program& program, std::string const&, auto const&) {
             EXPECT_TRUE(choose_menu_entry(program.pid(), "เปิด ORVEN"));
         } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestUser user;
        TempDir dir;
        // A window process that takes its time to go once its window is gone.
        auto const binary = program_with_host(dir.path(), PROGRAM, "\"$REAL_HOST\" \"$@\"\nsleep 3");
        Program program(binary, {}, user.env());
        auto window = shown_window(program);
        ASSERT_TRUE(window);
        ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
        // Returns as soon as the window is gone, which leaves the request below to arrive during
        // those three seconds.
        ASSERT_TRUE(close_by_user(program, *window));
        c.ask(program, binary, user.env());
        EXPECT_TRUE(window_shows(program)) << "the request was kept until the old window process had gone";
        EXPECT_TRUE(program.running());
    }
}

TEST(WindowLife, a_window_process_that_dies_gives_one_line_per_attempt_and_the_next_request_tries_again)
{
    struct Case {
        char const* name;
        char const* host;
        int signal; // sent to the real window process once its window shows; 0: none
        bool shows; // whether the window comes up before it fails
    } const cases[] = {
        { "killed", "exec \"$REAL_HOST\" \"$@\"", SIGKILL, true },
        { "crashed", "exec \"$REAL_HOST\" \"$@\"", SIGABRT, true },
        { "ended at once", "exit 3", 0, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestUser user;
        TempDir dir;
        // With exec the real window process takes the shell's place, so the signal sent to the
        // program's child hits it directly and not a shell around it.
        auto const binary = program_with_host(dir.path(), PROGRAM, c.host);
        auto const errors = user.home.path() / "stderr.txt";
        Program program(binary, {}, user.env(), errors);
        ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
        for (std::size_t attempt = 1; attempt <= 2; ++attempt) {
            SCOPED_TRACE(attempt);
            // The first window comes with the program's own start. The second attempt needs
            // someone to ask, and a launch that hands over does that.
            if (attempt > 1) {
                Program second(binary, {}, user.env());
                ASSERT_EQ(second.wait_exit(5s), 0);
            }
            if (c.shows) {
                ASSERT_TRUE(window_shows(program));
                for (auto host : children_of(program.pid()))
                    kill(host, c.signal);
            }
            // The count must equal the attempt: one line after the first failure, two after the
            // second. Two lines for one failure would pass the number by and fail here.
            EXPECT_TRUE(eventually([&] { return window_lines(errors) == attempt; }, 20s)) << read_file(errors);
            // All descendants have to go, the web processes included, before the next attempt
            // looks at the program's children.
            EXPECT_TRUE(eventually([&] { return descendants_of(program.pid()).empty(); }, 15s));
        }
        // Asked again after the last processes are gone, so that a line written late is still
        // noticed.
        EXPECT_EQ(window_lines(errors), 2u) << read_file(errors);
        EXPECT_TRUE(program.running());
    }
}

namespace {

// Frames that no side of ours writes, each of which once ended the side that read it.
struct MalformedFrame {
    char const* name;
    std::string bytes;
};

std::vector<MalformedFrame> malformed_frames()
{
    // Puts the body's length in front as four bytes, lowest first. A body of 200,001 bytes
    // (0x30d41) gets the prefix 41 0d 03 00. The prefix is right for each entry, so the reader
    // takes in the whole body and has to refuse its content.
    auto framed = [](std::string const& body) {
        std::string out(4, '\0');
        for (int i = 0; i < 4; ++i)
            out[static_cast<std::size_t>(i)] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
        return out + body;
    };
    // The literals are cut after the hex escapes because an escape takes in every hex digit that
    // follows: "\x61e" in one piece would be read as a single number. The lengths are given by
    // hand and must be kept in step with the bytes.
    return {
        { "an array of 2^63 elements", framed(std::string("\x9b\x7f\xff\xff\xff\xff\xff\xff\xff", 9)) },
        { "200,000 nested arrays", framed(std::string(200000, '\x81') + "\x80") },
        { "an array where an object belongs", framed(std::string("\x81\x01", 2)) },
        { "text that is not UTF-8", framed(std::string("\xa3\x62op\x64" "emit" "\x65" "event" "\x61" "e" "\x67" "payload" "\x62\xc3\x28", 28)) },
    };
}

}

TEST(Channel, the_program_refuses_a_malformed_frame_closes_that_window_and_opens_the_next)
{
    for (auto const& frame : malformed_frames()) {
        SCOPED_TRACE(frame.name);
        TestUser user;
        TempDir dir;
        write_file(dir / "frame", frame.bytes);
        // The first window process sends the frame and stays; the next ones are real.
        auto const binary = program_with_host(dir.path(), PROGRAM,
            "if [ ! -e '" + (dir / "sent").string() + "' ]; then\n: > '" + (dir / "sent").string() + "'\ncat '"
                + (dir / "frame").string() + "' >&3\nexec sleep 60\nfi\nexec \"$REAL_HOST\" \"$@\"");
        auto const errors = user.home.path() / "stderr.txt";
        Program program(binary, {}, user.env(), errors);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(dir / "sent"); }));
        EXPECT_TRUE(eventually([&] { return window_lines(errors) == 1; }, 20s)) << read_file(errors);
        // The script would sleep for 60 seconds by itself, so its end within 10 is the program's
        // doing.
        EXPECT_TRUE(eventually([&] { return descendants_of(program.pid()).empty(); }, 10s)) << "that window process was ended";
        ASSERT_TRUE(program.running());
        Program second(binary, {}, user.env());
        EXPECT_EQ(second.wait_exit(5s), 0);
        EXPECT_TRUE(window_shows(program)) << "the next window opens";
    }
}

TEST(Channel, the_window_process_refuses_a_malformed_frame_and_ends_with_its_window)
{
    for (auto const& frame : malformed_frames()) {
        SCOPED_TRACE(frame.name);
        TestUser user;
        // Here the test plays the program: it keeps pair[0] and gives pair[1] to the window
        // process, whose argument "3" names the descriptor to use.
        int pair[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
        Program host(ORVEN_PAGE_HOST, { "3" }, user.env(), {}, pair[1]);
        // The test drops its copy, so that the window process alone holds that end of the socket.
        close(pair[1]);
        shell::WindowConfig config;
        config.label = "main";
        config.title = "ORVEN";
        config.page = "index.html";
        config.width = 300;
        config.height = 200;
        shell::AppContext context;
        context.identifier = "app.orven.test";
        // The open message comes first and its window must show. The malformed frame then meets a
        // process in normal use and not one still waiting to be told what to open.
        ASSERT_TRUE(shell::send_frame(pair[0], shell::encode_open(config, context)));
        EXPECT_TRUE(window_shows(host));
        // MSG_NOSIGNAL turns a socket that is already closed into a failed send; without it,
        // SIGPIPE would end the whole test program.
        ASSERT_EQ(send(pair[0], frame.bytes.data(), frame.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(frame.bytes.size()));
        EXPECT_EQ(host.wait_exit(10s), 0) << "an ordinary end, not a crash";
        EXPECT_FALSE(orven_window(host.pid()));
        close(pair[0]);
    }
}

TEST(Bridge, every_call_is_answered_and_one_nested_past_the_bound_is_refused_with_a_text)
{
    // The probes are built from the constant itself, so the cases stay on both sides of the bound
    // when it changes.
    auto const bound = shell::MAX_ARGS_DEPTH;
    // The arguments {deep: n arrays} nest n + 1 deep.
    struct Case {
        std::string probe;
        bool resolves;
    } const cases[] = {
        { "deep_args:50000", false },
        { "deep_args:" + std::to_string(bound), false },
        { "deep_args:" + std::to_string(bound - 1), true },
        // Posted past the bridge's own check, straight to the message handler.
        { "deep_post:" + std::to_string(bound), false },
        { "deep_post:" + std::to_string(bound - 1), true },
    };
    // With a bound of B, n = B arrays nest B + 1 deep and are refused, while n = B - 1 nest
    // exactly B deep and pass. The deep_post cases check that the receiving side draws the line at
    // the same place.
    for (auto const& c : cases) {
        SCOPED_TRACE(c.probe);
        TestUser user;
        auto env = user.env();
        env["ORVEN_FIXTURE_PROBE"] = c.probe;
        Program program(PROGRAM, {}, env);
        auto report = program.wait_report("probe", 40s);
        // A refusal is an answer too. A missing report would mean that the page's call was left
        // hanging.
        ASSERT_TRUE(report) << "the call was answered";
        EXPECT_EQ((*report)["outcome"], c.resolves ? "resolved" : "rejected") << *report;
        if (!c.resolves) {
            EXPECT_EQ((*report)["error"], shell::ARGS_TOO_DEEP);
        }
        EXPECT_TRUE(orven_window(program.pid())) << "the window stays";
    }
}

TEST_P(AnyBuild, peers_that_connect_and_say_nothing_do_not_hold_up_a_launch)
{
    TestUser user;
    Program program(GetParam(), { "--hidden" }, user.env());
    ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
    auto const socket_path = user.home.path() / "run/app.orven.desktop.sock";
    std::vector<int> silent;
    for (int i = 0; i < 10; ++i) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
        silent.push_back(fd);
    }
    // Each silent peer once held the loop for half a second, one after the other.
    auto launch = shell::SingleInstance::claim(user.home.path() / "run", "app.orven.desktop");
    ASSERT_TRUE(launch && !(*launch)->is_primary());
    // Ten silent peers served one after the other at half a second each would take five seconds,
    // well past the two allowed here.
    auto const handed = (*launch)->hand_over({ "/", { "orven" } }, 2s);
    EXPECT_TRUE(handed) << handed.error().text;
    EXPECT_TRUE(window_shows(program));
    // And each silent one is let go once its time is up.
    for (int fd : silent) {
        // A closed connection makes poll report the descriptor as readable, and the read then
        // gives 0 bytes, the end of the stream. A byte received here would be an answer that a
        // silent peer should not get.
        pollfd p { fd, POLLIN, 0 };
        EXPECT_EQ(poll(&p, 1, 5000), 1);
        char byte = 0;
        EXPECT_EQ(read(fd, &byte, 1), 0) << "closed without an answer";
        close(fd);
    }
}

namespace {

// The fields of /proc/<pid>/stat after the command's name: state first; none once the
// process is gone.
std::vector<std::string> process_stat(pid_t pid)
{
    auto const stat = read_file("/proc/" + std::to_string(pid) + "/stat");
    // The command's name stands in parentheses and may contain spaces and parentheses itself, so
    // the search goes from the end. From "12 (a b) S 1" the fields become "S" and "1".
    auto const end = stat.rfind(')');
    std::vector<std::string> fields;
    if (end == std::string::npos)
        return fields;
    std::istringstream rest(stat.substr(end + 1));
    for (std::string field; rest >> field;)
        fields.push_back(field);
    return fields;
}

// The state letter ('R', 'S', 'T', 'Z', ...); 0 once the process is gone.
char process_state(pid_t pid)
{
    auto const fields = process_stat(pid);
    return fields.empty() ? 0 : fields[0][0];
}

// A zombie counts as ended: it no longer runs, but stays listed until its parent collects it. That
// matters when the parent is stopped and cannot.
bool ended(pid_t pid)
{
    auto const state = process_state(pid);
    return state == 0 || state == 'Z';
}

// Window processes a test leaves behind on purpose (stopped or asleep) end with it; each is
// known by its start time too, so a number used again by another process is left alone.
class EndAtExit {
public:
    explicit EndAtExit(std::vector<pid_t> const& pids = {}) { add(pids); }
    ~EndAtExit()
    {
        // SIGKILL also ends a stopped process, which would not act on SIGTERM until it was
        // continued.
        for (auto const& [pid, started] : m_started)
            if (start_time(pid) == started)
                kill(pid, SIGKILL);
    }
    void add(std::vector<pid_t> const& pids)
    {
        for (auto pid : pids)
            m_started.emplace_back(pid, start_time(pid));
    }

private:
    static std::string start_time(pid_t pid)
    {
        auto const fields = process_stat(pid);
        // The list begins with field 3 of the stat line, so index 19 is field 22, the start time.
        // A process that has gone gives an empty string.
        return fields.size() > 19 ? fields[19] : std::string();
    }

    std::vector<std::pair<pid_t, std::string>> m_started;
};

// `count` calls of a command with a name of `name_bytes` bytes, each answered with
// "Command <name> not found": an answer of about that size that any build gives.
std::string calls_with_long_names(int count, std::size_t name_bytes)
{
    std::string out;
    for (int id = 1; id <= count; ++id)
        out += shell::encode_frame({ { "op", "call" }, { "id", id }, { "command", std::string(name_bytes, 'x') }, { "args", json::object() } });
    return out;
}

}

TEST(Channel, a_window_process_that_stops_reading_never_holds_up_the_program)
{
    struct Case {
        char const* name;
        int answers; // of a megabyte each, past what the socket holds
        bool past_the_bound;
    } const cases[] = {
        { "behind by less than the bound", 24, false },
        { "behind by more than the bound", static_cast<int>(shell::MAX_QUEUED_BYTES >> 20) + 16, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TestUser user;
        TempDir dir;
        write_file(dir / "frames", calls_with_long_names(c.answers, 1 << 20));
        // The first window process sends its calls and then never reads; the next ones are real.
        auto const started = (dir / "started").string();
        auto const sent = (dir / "sent").string();
        // The two markers mean different things: `started` is there before the first byte is sent,
        // `sent` only after cat has written everything, which it can do only if the program keeps
        // reading.
        auto const binary = program_with_host(dir.path(), PROGRAM,
            "if [ ! -e '" + started + "' ]; then\n: > '" + started + "'\ncat '" + (dir / "frames").string() + "' >&3\n: > '"
                + sent + "'\nexec sleep 600\nfi\nexec \"$REAL_HOST\" \"$@\"");
        auto const errors = user.home.path() / "stderr.txt";
        Program program(binary, {}, user.env(), errors);
        ASSERT_TRUE(eventually([&] { return std::filesystem::exists(started); })) << "the window process started";
        // The sleeping script would live for ten minutes, so it is registered at once, before a
        // failed check can leave the test.
        EndAtExit stuck(children_of(program.pid()));
        ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
        if (c.past_the_bound) {
            EXPECT_TRUE(eventually([&] { return window_lines(errors) == 1; }, 20s)) << "the channel was given up: " << read_file(errors);
            EXPECT_TRUE(eventually([&] { return descendants_of(program.pid()).empty(); }, 10s)) << "that window process was ended";
            ASSERT_TRUE(program.running());
            Program second(binary, {}, user.env());
            EXPECT_EQ(second.wait_exit(5s), 0);
            EXPECT_TRUE(window_shows(program)) << "the next window opens";
            // The window that replaced the stuck one must not add a line of its own.
            EXPECT_EQ(window_lines(errors), 1u) << read_file(errors);
        } else {
            ASSERT_TRUE(eventually([&] { return std::filesystem::exists(sent); })) << "the program took every call";
            // The answers wait; the loop goes on with the tray and the signals.
            EXPECT_NE(tooltip(program.pid()).find("ORVEN"), std::string::npos) << "the tray answers: " << tooltip(program.pid());
            // Sent while the answers are still queued, so an exit within the limit shows that the
            // program does not wait for them to be taken.
            kill(program.pid(), SIGTERM);
            EXPECT_EQ(program.wait_exit(10s), 0) << "the session's end is taken";
            EXPECT_EQ(window_lines(errors), 0u) << read_file(errors);
        }
    }
}

TEST(Channel, a_window_process_whose_program_stops_reading_ends_with_its_window)
{
    TestUser user;
    auto env = user.env();
    // The page sends 80 MiB of calls once the mouse is pressed on it.
    env["ORVEN_FIXTURE_PROBE"] = "flood:" + std::to_string((shell::MAX_QUEUED_BYTES >> 20) + 16);
    auto const errors = user.home.path() / "stderr.txt";
    Program program(PROGRAM, {}, env, errors);
    ASSERT_TRUE(program.wait_report("armed", 40s)) << "the page is ready to send";
    auto const window = orven_window(program.pid());
    ASSERT_TRUE(window && is_mapped(*window));
    auto const hosts = children_of(program.pid());
    ASSERT_EQ(hosts.size(), 1u);
    EndAtExit left(hosts);
    // The stopped program keeps its end of the socket open without reading, so the window process
    // gets no end of stream and has to give up because of its own queue.
    kill(program.pid(), SIGSTOP);
    auto [x, y] = window_position(*window);
    // The click falls well inside the page, which is 440 wide and at least 640 high. The timeout
    // keeps xdotool from holding the test up.
    sh("timeout 10 xdotool mousemove " + std::to_string(x + 200) + " " + std::to_string(y + 400) + " click 1");
    // `ended` accepts a zombie, and it has to: the stopped parent cannot collect its child, so the
    // process stays listed until SIGCONT.
    auto const host_ended = eventually([&] { return ended(hosts[0]); }, 30s);
    // Sent before the result is checked, so that the program runs again even when the window
    // process did not end.
    kill(program.pid(), SIGCONT);
    EXPECT_TRUE(host_ended) << "the window process gave up on a program that does not read, in state " << process_state(hosts[0]);
    EXPECT_TRUE(eventually([&] { return window_lines(errors) == 1; }, 20s)) << read_file(errors);
    ASSERT_TRUE(program.running());
    Program second(PROGRAM, {}, user.env());
    EXPECT_EQ(second.wait_exit(5s), 0);
    EXPECT_TRUE(window_shows(program)) << "the next window opens";
}

namespace {

// Keeps `count` connections open on the single-instance socket that never say a word; each
// one the running instance lets go is made again.
class SilentPeers {
public:
    SilentPeers(std::filesystem::path const& socket_path, std::size_t count)
        : m_thread([this, socket_path, count] { run(socket_path, count); })
    {
    }
    ~SilentPeers()
    {
        m_stop = true;
        m_thread.join();
    }
    // Connections made in all, the first ones counted.
    std::size_t made() const { return m_made; }

private:
    void run(std::filesystem::path const& socket_path, std::size_t count)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socket_path.c_str());
        std::vector<int> open;
        while (!m_stop) {
            // Those the instance closed read as their end.
            for (auto it = open.begin(); it != open.end();) {
                pollfd p { *it, POLLIN, 0 };
                char byte = 0;
                // The zero timeout makes this a mere look, so one quiet connection does not delay
                // the others. A read of 0 or less means that the instance has let go.
                if (poll(&p, 1, 0) == 1 && read(*it, &byte, 1) <= 0) {
                    close(*it);
                    it = open.erase(it);
                } else {
                    ++it;
                }
            }
            while (open.size() < count) {
                // Non-blocking, so that connect fails at once when the backlog is full. A blocking
                // one could hang there, and the destructor's join with it.
                int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
                if (connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
                    // The backlog is full: again in a moment.
                    close(fd);
                    break;
                }
                open.push_back(fd);
                ++m_made;
            }
            // The pause keeps the loop from using up a processor. A connection that was let go is
            // replaced about ten milliseconds later.
            std::this_thread::sleep_for(10ms);
        }
        for (int fd : open)
            close(fd);
    }

    std::atomic<bool> m_stop { false };
    std::atomic<std::size_t> m_made { 0 };
    // Declared last because the thread starts in the constructor's initialiser list and uses the
    // two atomics at once. Members are initialised in the order of declaration, so both are ready
    // by then.
    std::thread m_thread;
};

}

TEST_P(AnyBuild, a_launch_behind_more_silent_peers_than_are_read_at_once_still_shows_the_window)
{
    TestUser user;
    Program program(GetParam(), { "--hidden" }, user.env());
    ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
    // More than the 32 the running instance reads at a time, kept so for the whole launch.
    SilentPeers silent(user.home.path() / "run/app.orven.desktop.sock", 40);
    ASSERT_TRUE(eventually([&] { return silent.made() >= 40; }, 10s)) << "the silent peers are connected";
    Program second(GetParam(), {}, user.env());
    EXPECT_EQ(second.wait_exit(5s), 0);
    EXPECT_TRUE(window_shows(program)) << "the launch was read once a silent peer's time was up";
}

TEST(WindowLife, a_closed_window_whose_process_never_ends_holds_up_the_next_one_only_a_few_seconds)
{
    TestUser user;
    TempDir dir;
    // The window process ends its window and then stops for good, its socket still open.
    auto const binary = program_with_host(dir.path(), PROGRAM, "\"$REAL_HOST\" \"$@\"\nkill -STOP $$");
    auto const errors = user.home.path() / "stderr.txt";
    Program program(binary, {}, user.env(), errors);
    auto const window = shown_window(program);
    ASSERT_TRUE(window);
    ASSERT_TRUE(eventually([&] { return item_registered(program.pid()); }));
    auto const hosts = children_of(program.pid());
    ASSERT_EQ(hosts.size(), 1u);
    EndAtExit left(hosts);
    ASSERT_TRUE(close_by_user(program, *window));
    // The state 'T' shows that the script has reached its kill line. Asking for a window sooner
    // would test a process that is merely slow to go.
    ASSERT_TRUE(eventually([&] { return process_state(hosts[0]) == 'T'; }, 10s)) << "the window process stopped after its window";
    // The next window process runs the same script and would stop itself in the same way, so it
    // needs SIGKILL too. It is filled in once that window shows.
    EndAtExit next;
    {
        Program second(binary, { "--hidden" }, user.env());
        EXPECT_EQ(second.wait_exit(5s), 0);
    }
    // Five seconds for the old one, then the new window as always.
    EXPECT_TRUE(window_shows(program)) << "a new window came after the old process was ended";
    next.add(descendants_of(program.pid()));
    EXPECT_TRUE(ended(hosts[0])) << "the stopped window process was ended";
    // Ending the stuck process is reported once, and the new window adds nothing.
    EXPECT_EQ(window_lines(errors), 1u) << read_file(errors);
    EXPECT_TRUE(program.running());
}
