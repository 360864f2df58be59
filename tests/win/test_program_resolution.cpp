#include "day/classifier.h"
#include "support/fake_platform.h"
#include "support/scoped_env.h"
#include "win/program_resolution.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <set>

namespace {

using Kind = ForegroundProgram::Kind;

struct Fixture {
    FakePlatform platform;
    Guarded<Data> data { LockRank::data };
    DisplayNameCache cache { LockRank::alone };

    Fixture() { GAMES.lock()->clear(); }
    ~Fixture() { GAMES.lock()->clear(); }

    ForegroundProgram resolve() { return foreground_program(platform, data, cache); }
    std::set<std::string> games() { return *GAMES.lock(); }
    std::set<std::string> stored_games() { return data.lock()->games; }
};

}

TEST(ForegroundProgram, names_filters_and_records_the_program_in_front)
{
    struct Case {
        char const* name;
        char const* system_root; // null: unset
        std::string path;
        char const* description; // null: none
        Kind kind;
        std::string key;
        std::string display_name;
        std::set<std::string> games;
    };
    Case const cases[] = {
        { "program with its description", "C:\\Windows", "C:\\Tools\\Tool.EXE", "Tool Suite", Kind::program, "Tool", "Tool Suite", {} },
        { "no description gives an empty name", "C:\\Windows", "C:\\Apps\\Foo.exe", nullptr, Kind::program, "Foo", "", {} },
        { "linux program", nullptr, "/usr/bin/xterm", "XTerm", Kind::program, "xterm", "XTerm", {} },
        { "empty key", "C:\\Windows", "C:\\Apps\\", nullptr, Kind::nothing, "", "", {} },
        { "chrome is the browser", "C:\\Windows", "C:\\Program Files\\Google\\Chrome\\Application\\chrome.exe", "Google Chrome", Kind::browser, "", "", {} },
        { "msedge in any case is the browser", "C:\\Windows", "C:\\Edge\\MSEDGE.EXE", nullptr, Kind::browser, "", "", {} },
        { "other browsers are programs", nullptr, "/usr/lib/firefox/firefox", "Firefox", Kind::program, "firefox", "Firefox", {} },
        { "own executable is ignored", nullptr, "/opt/orven/build/orven", nullptr, Kind::nothing, "", "", {} },
        { "own window's process is ignored", nullptr, "/opt/orven/build/page-host/orven", "ORVEN", Kind::nothing, "", "", {} },
        { "lock screen is ignored", "C:\\Windows", "D:\\x\\LockApp.exe", nullptr, Kind::nothing, "", "", {} },
        { "notepad in the system folder counts", "C:\\Windows", "C:\\Windows\\System32\\notepad.exe", "Notepad", Kind::program, "notepad", "Notepad", {} },
        { "system folder compared in any case", "C:\\Windows", "c:\\WINDOWS\\system32\\svchost.exe", nullptr, Kind::nothing, "", "", {} },
        { "system apps anywhere are ignored", "C:\\Windows", "D:\\Windows\\SystemApps\\Shell\\App.exe", nullptr, Kind::nothing, "", "", {} },
        { "a folder that only begins like the system folder counts", "C:\\Windows", "C:\\WindowsApps\\Game\\Game.exe", nullptr, Kind::program, "Game", "", {} },
        { "unset SystemRoot means C:\\Windows", nullptr, "C:\\Windows\\regsvr.exe", nullptr, Kind::nothing, "", "", {} },
        { "SystemRoot that is not UTF-8 means C:\\Windows", "D:\\W\xFFn", "C:\\Windows\\regsvr.exe", nullptr, Kind::nothing, "", "", {} },
        { "SystemRoot is read afresh", "D:\\Win", "D:\\Win\\helper.exe", nullptr, Kind::nothing, "", "", {} },
        { "the default folder is not system under another SystemRoot", "D:\\Win", "C:\\Windows\\helper.exe", nullptr, Kind::program, "helper", "", {} },
        { "a system tool in an ignored list stays ignored", "C:\\Windows", "C:\\Windows\\System32\\SnippingTool.exe", nullptr, Kind::nothing, "", "", {} },
        { "setup anywhere", nullptr, "/home/u/Downloads/GameSetup.exe", nullptr, Kind::nothing, "", "", {} },
        { "install in any case", nullptr, "/opt/InstallShield/ISInstall", nullptr, Kind::nothing, "", "", {} },
        { "updater", nullptr, "/opt/app/AppUpdater", nullptr, Kind::nothing, "", "", {} },
        { "uninstaller", "C:\\Windows", "C:\\Program Files\\App\\unins000.exe", nullptr, Kind::nothing, "", "", {} },
        { "msiexec, even in the system folder", "C:\\Windows", "C:\\Windows\\System32\\msiexec.exe", nullptr, Kind::nothing, "", "", {} },
        { "unins only at the start", nullptr, "/opt/app/xunins", nullptr, Kind::program, "xunins", "", {} },
        { "steam game on windows", "C:\\Windows", "D:\\SteamLibrary\\steamapps\\common\\Hades\\Hades.exe", "Hades", Kind::program, "Hades", "Hades", { "hades" } },
        { "steam game on linux", nullptr, "/home/u/.local/share/Steam/steamapps/common/Celeste/Celeste", nullptr, Kind::program, "Celeste", "", { "celeste" } },
        { "game folders in any case", "C:\\Windows", "C:\\Program Files\\Epic Games\\Fortnite\\FNGame.exe", nullptr, Kind::program, "FNGame", "", { "fngame" } },
        { "an installer in a game folder is a game and still ignored", "C:\\Windows", "D:\\steamapps\\common\\Foo\\Setup.exe", nullptr, Kind::nothing, "", "", { "setup" } },
        { "non-ASCII keys are lower-cased fully", nullptr, "/g/XboxGames/\xC3\x89LAN/\xC3\x89LAN.exe", nullptr, Kind::program, "\xC3\x89LAN", "", { "\xC3\xA9lan" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv root("SystemRoot", c.system_root);
        Fixture f;
        f.platform.show(c.path);
        if (c.description)
            f.platform.set_description(c.path, c.description);
        auto const got = f.resolve();
        EXPECT_EQ(got.kind, c.kind);
        EXPECT_EQ(got.key, c.key);
        EXPECT_EQ(got.name, c.display_name);
        EXPECT_EQ(f.games(), c.games);
        EXPECT_EQ(f.stored_games(), c.games);
    }
}

TEST(ForegroundProgram, gives_nothing_when_a_query_fails)
{
    Fixture f;
    f.platform.show_nothing();
    EXPECT_EQ(f.resolve().kind, Kind::nothing);

    f.platform.set_front(ForegroundProcess { 7, 0 });
    EXPECT_EQ(f.resolve().kind, Kind::nothing);

    // The window's process has already ended.
    f.platform.show("/usr/bin/xterm");
    f.platform.end_process(f.platform.pid_of("/usr/bin/xterm"));
    f.platform.set_front(ForegroundProcess { 7, 1000 });
    EXPECT_EQ(f.resolve().kind, Kind::nothing);
}

TEST(ForegroundProgram, follows_the_frame_host_to_the_child_process)
{
    std::string const host = "C:\\Windows\\System32\\ApplicationFrameHost.exe";
    std::string const app = "C:\\Program Files\\WindowsApps\\Calc\\CalculatorApp.exe";
    ScopedEnv root("SystemRoot", "C:\\Windows");

    Fixture f;
    f.platform.set_description(app, "Calculator");
    auto const app_pid = f.platform.pid_of(app);
    f.platform.show(host);
    f.platform.set_child(app_pid);
    EXPECT_EQ(f.resolve(), ForegroundProgram::program("CalculatorApp", "Calculator"));

    // Without a child of another process the host itself is left, and it is ignored.
    f.platform.set_child(std::nullopt);
    EXPECT_EQ(f.resolve().kind, Kind::nothing);

    // A child whose path cannot be read: nothing, not the host.
    f.platform.end_process(app_pid);
    f.platform.set_child(app_pid);
    EXPECT_EQ(f.resolve().kind, Kind::nothing);
}

TEST(ForegroundProgram, reads_each_description_once_per_path)
{
    Fixture f;
    std::string const tool = "/opt/tool/tool";
    std::string const bare = "/opt/bare/bare";
    f.platform.set_description(tool, "Tool One");
    for (int i = 0; i < 3; ++i) {
        f.platform.show(tool);
        EXPECT_EQ(f.resolve().name, "Tool One");
        f.platform.show(bare);
        EXPECT_EQ(f.resolve().name, "");
    }
    EXPECT_EQ(f.platform.description_reads(tool), 1);
    EXPECT_EQ(f.platform.description_reads(bare), 1);

    // A new version at the same path keeps the first name until the program restarts.
    f.platform.set_description(tool, "Tool Two");
    f.platform.show(tool);
    EXPECT_EQ(f.resolve().name, "Tool One");
    EXPECT_EQ(f.cache.lock()->at(bare), "");
}

TEST(ForegroundProgram, stores_a_game_in_data_only_when_it_is_new_to_games)
{
    Fixture f;
    // Known from the store at start-up: Data is not touched again.
    GAMES.lock()->insert("hades");
    f.platform.show("D:\\steamapps\\common\\Hades\\Hades.exe");
    EXPECT_EQ(f.resolve().key, "Hades");
    EXPECT_TRUE(f.stored_games().empty());

    f.platform.show("D:\\steamapps\\common\\Celeste\\Celeste.exe");
    f.resolve();
    EXPECT_EQ(f.stored_games(), (std::set<std::string> { "celeste" }));
    EXPECT_EQ(f.games(), (std::set<std::string> { "celeste", "hades" }));
    // Once detected, the game is play for the classifier.
    EXPECT_EQ(classify_app("Celeste", "", {}).cat, "play");
}

// A sampler keeps what the path in front led to; each answer is still the one a
// resolution anew gives, whatever changed between two ticks.
TEST(ForegroundProgram, an_answer_kept_for_the_path_in_front_is_the_one_a_new_resolution_gives)
{
    std::string const xterm = "/usr/bin/xterm";
    std::string const game = "/home/u/.local/share/Steam/steamapps/common/Celeste/Celeste";
    std::string const host = "C:\\Windows\\System32\\ApplicationFrameHost.exe";
    std::string const calc = "C:\\Program Files\\WindowsApps\\Calc\\CalculatorApp.exe";
    std::string const photos = "C:\\Program Files\\WindowsApps\\Photos\\Photos.exe";
    ScopedEnv root("SystemRoot", nullptr);
    Fixture f;
    f.platform.set_description(xterm, "XTerm");
    LastResolution last;
    struct Step {
        char const* name;
        std::function<void()> change;
        std::set<std::string> games; // after the step
    };
    std::optional<ScopedEnv> other_root; // SystemRoot, or another variable
    Step const steps[] = {
        { "a program", [&] { f.platform.show(xterm); }, {} },
        { "the same path again", [] { }, {} },
        { "the system folder becomes its folder", [&] { other_root.emplace("SystemRoot", "/usr"); }, {} },
        { "and is set back", [&] { other_root.reset(); }, {} },
        { "another variable changes", [&] { other_root.emplace("ORVEN_TEST_OTHER", "1"); }, {} },
        { "the system folder becomes its folder once more", [&] {
             other_root.reset();
             other_root.emplace("SystemRoot", "/usr");
         },
            {} },
        { "and goes", [&] { other_root.reset(); }, {} },
        { "its process ended", [&] { f.platform.end_process(f.platform.pid_of(xterm)); }, {} },
        { "a game", [&] { f.platform.show(game); }, { "celeste" } },
        { "the same game after the detected games were emptied", [] { GAMES.lock()->clear(); }, { "celeste" } },
        { "a frame host lending its window", [&] {
             f.platform.set_child(f.platform.pid_of(calc));
             f.platform.show(host);
         },
            { "celeste" } },
        { "to another app", [&] { f.platform.set_child(f.platform.pid_of(photos)); }, { "celeste" } },
        { "to none", [&] { f.platform.set_child(std::nullopt); }, { "celeste" } },
        { "nothing in front", [&] { f.platform.show_nothing(); }, { "celeste" } },
    };
    for (auto const& step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        auto const kept = foreground_program(f.platform, f.data, f.cache, last);
        EXPECT_EQ(f.games(), step.games);
        EXPECT_EQ(kept, f.resolve());
    }
}
