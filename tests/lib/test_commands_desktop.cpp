// The commands through the real web view on the headless desktop: the program with a page
// that calls each command over the bridge and reports what came back.
#include "base/local_time.h"
#include "desktop_process.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace std::chrono_literals;
using nlohmann::json;
namespace fs = std::filesystem;

// Checks only what comes back across the real bridge, mostly by shape, since this program runs on
// the real clock with whatever it counts meanwhile.
TEST(CommandsDesktop, every_command_answers_the_page_through_the_web_view)
{
    // Sets the zone for this process, whose day keys are compared below; the program gets the same
    // zone through its own environment.
    ScopedTimeZone zone(BANGKOK);
    TestUser user;
    auto env = user.env();
    env["TZ"] = BANGKOK;
    // Taken before the start and again after the report, so the test also holds when midnight
    // passes in between: the program's date must be one of the two.
    auto const day_before = day_key_at(std::time(nullptr));
    // Declared after the user, so it is destroyed before the temporary home it works in.
    Program program(ORVEN_UNDER_TEST, { "orven" }, env);
    auto report = program.wait_report("commands", 60s);
    ASSERT_TRUE(report) << "the page reported";
    auto const r = (*report)["commands"];
    // The look-ups below read a const value, and nlohmann leaves a missing key undefined there, so
    // a failed report stops the test here.
    ASSERT_FALSE(r.contains("failed")) << r.dump();
    auto const day_after = day_key_at(std::time(nullptr));

    auto const& today = r["today"]["value"];
    ASSERT_EQ(r["today"]["ok"], true) << r["today"].dump();
    EXPECT_TRUE(today["date"] == day_before || today["date"] == day_after) << today["date"];
    EXPECT_EQ(today["version"], "0.3.9");
    EXPECT_EQ(today["hours"].size(), 24u);
    EXPECT_EQ(today["paused"], false);
    EXPECT_TRUE(today["own"]["load"].is_number());

    EXPECT_EQ(r["week"]["value"]["days"].size(), 7u);
    EXPECT_EQ(r["history"]["value"]["days"].size(), 3u);
    EXPECT_EQ(r["badN"]["error"],
        "invalid args `n` for command `history`: invalid value: expected an unsigned 32-bit integer, found the integer -1");
    EXPECT_TRUE(r["range"]["value"].is_array());
    // The whole answer is compared, so a command without a result must still deliver an explicit
    // null.
    EXPECT_EQ(r["category"], (json { { "ok", true }, { "value", nullptr } }));
    EXPECT_EQ(r["missing"]["error"],
        "invalid args `cat` for command `set_category`: command set_category missing required key cat");
    EXPECT_EQ(r["paused"]["ok"], true);
    EXPECT_EQ(r["onboarded"]["ok"], true);
    EXPECT_EQ(r["autostartOn"]["value"], true);
    EXPECT_EQ(r["autostart"]["value"], true);
    EXPECT_EQ(r["autostartOff"]["value"], false);
    EXPECT_FALSE(fs::exists(user.home.path() / ".config/autostart/ORVEN.desktop"));

    auto const png = user.home.path() / "Pictures/ORVEN/card...png";
    EXPECT_EQ(r["png"]["value"], png.string());
    EXPECT_EQ(read_file(png), std::string("\x89PNG\r\n\x1a\n", 8));
    auto const pdf = user.home.path() / "Documents/ORVEN/receipt.pdf";
    EXPECT_EQ(r["pdf"]["value"], pdf.string());
    EXPECT_EQ(read_file(pdf), "%PDF-1.4");
    EXPECT_EQ(r["badB64"]["error"], "Invalid padding");
    EXPECT_EQ(r["unknown"]["error"], "Command Today not found");
    EXPECT_EQ(r["after"]["value"]["paused"], true);
    EXPECT_EQ(r["after"]["value"]["onboarded"], true);

    // The choices were saved at once.
    auto stored = json::parse(read_file(user.store()));
    // Read while the program object still exists, so the choices must be on disk before it is torn
    // down.
    EXPECT_EQ(stored["overrides"], (json { { "mytool", "work" } }));
    EXPECT_EQ(stored["paused"], true);
    EXPECT_EQ(stored["onboarded"], true);
}
