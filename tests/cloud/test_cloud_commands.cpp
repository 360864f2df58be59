// The four cloud commands and the periodic sync through the page's bridge, with the whole
// program on the headless shell and the installation's backend settings in its folder.
#include "cloud/callback_listener.h"
#include "cloud_fixture.h"
#include "support/headless_app.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

namespace {

constexpr std::int64_t NOW_SEC = 1'741'312'800;
FakeUser const ALICE { "aaaaaaaa-0000-4000-8000-00000000000a", "alice@example.com" };

std::string location_target(std::string const& answer)
{
    auto const at = answer.find("\r\nLocation: http://127.0.0.1:47321");
    if (at == std::string::npos)
        return {};
    auto const start = at + std::string("\r\nLocation: http://127.0.0.1:47321").size();
    return answer.substr(start, answer.find("\r\n", start) - start);
}

class CloudCommands : public ::testing::Test {
protected:
    CloudCommands()
    {
        h.clock.set_unix_sec(NOW_SEC);
        fake.set_user(ALICE);
    }

    void write_settings(std::string const& key = TEST_ANON_KEY)
    {
        write_file(h.config_home() / "app.orven.desktop" / "backend.json",
            Json { { "url", fake.base_url() }, { "anon_key", key } }.dump());
    }

    // The browser: the authorize page, then its redirect back to the listener.
    std::string browse(std::string const& url)
    {
        auto const redirect = raw_exchange(static_cast<std::uint16_t>(fake.port()),
            "GET " + url.substr(fake.base_url().size()) + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        return raw_exchange(CALLBACK_PORT, browser_request(location_target(redirect), CALLBACK_PORT));
    }

    std::string payload_of(std::string const& event)
    {
        auto found = h.shell.wait_for_event(event, 0, std::chrono::seconds(10));
        return found ? found->payload.dump() : "no " + event + " event";
    }

    ScopedTimeZone zone { BANGKOK };
    ScopedEnv no_variable { BASE_URL_VARIABLE, std::nullopt };
    FakeBackend fake;
    HeadlessApp h { { "orven", "--hidden" } };
};

}

TEST_F(CloudCommands, sign_in_through_the_bridge_with_the_installations_settings)
{
    h.start();
    write_settings();
    auto const answer = h.shell.call("sign_in");
    ASSERT_TRUE(answer.ok) << answer.value.dump();
    EXPECT_EQ(answer.value, nullptr);
    ASSERT_EQ(h.shell.opened_urls().size(), 1u);
    std::string page;
    std::thread browser([&, url = h.shell.opened_urls()[0]] { page = browse(url); });

    EXPECT_EQ(payload_of("auth"), R"({"ok":true})");
    EXPECT_EQ(payload_of("synced"), R"({"msg":"pushed 0 restored 0","ok":true})");
    browser.join();
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(h.shell.windows_built(), 1);

    auto const today = h.shell.call("today");
    ASSERT_TRUE(today.ok);
    EXPECT_EQ(today.value["account"], Json({ { "email", ALICE.email } }));
    EXPECT_EQ(today.value["signingIn"], false);
    EXPECT_EQ(today.value["syncedAt"], NOW_SEC * 1000);

    auto const stored = h.read_store();
    auto const session = Json::parse(stored)["session"];
    EXPECT_EQ(session["user"]["id"], ALICE.id);
    auto const access_token = fake.log_of(Route::select).at(0).header("authorization").substr(7);
    EXPECT_EQ(stored.find(access_token), std::string::npos); // the token stands only protected

    auto const sign_out = h.shell.call("sign_out");
    ASSERT_TRUE(sign_out.ok) << sign_out.value.dump();
    EXPECT_EQ(sign_out.value, nullptr);
    EXPECT_EQ(fake.log_of(Route::logout).size(), 1u);
    EXPECT_EQ(Json::parse(h.read_store())["session"], nullptr);
    auto const deleted = h.shell.call("delete_cloud");
    EXPECT_FALSE(deleted.ok);
    EXPECT_EQ(deleted.error(), "signed-out");
}

TEST_F(CloudCommands, sign_in_without_backend_settings_answers_the_offline_text)
{
    h.start();
    auto const answer = h.shell.call("sign_in");
    EXPECT_FALSE(answer.ok);
    EXPECT_TRUE(answer.error().starts_with("ออฟไลน์ / ต่อเน็ตไม่ได้ (")) << answer.error();
    EXPECT_TRUE(h.shell.opened_urls().empty());
    EXPECT_TRUE(Listener::open(CALLBACK_PORT));
    EXPECT_EQ(h.shell.call("today").value["signingIn"], false);
}

TEST_F(CloudCommands, sync_now_answers_at_once_and_reports_through_synced)
{
    h.start();
    write_settings();
    auto const answer = h.shell.call("sync_now");
    ASSERT_TRUE(answer.ok);
    EXPECT_EQ(answer.value, nullptr);
    EXPECT_EQ(payload_of("synced"), R"({"error":"signed-out","ok":false})");
    EXPECT_TRUE(fake.log().empty());
}

TEST_F(CloudCommands, the_periodic_sync_starts_with_the_program)
{
    using std::chrono::milliseconds;
    auto const synced_count = [&] {
        auto const events = h.shell.events();
        return std::count_if(events.begin(), events.end(), [](auto const& e) { return e.event == "synced"; });
    };
    auto pause = std::make_shared<ManualPause>();
    auto& timings = h.app.services().cloud_timings;
    timings.sync_first_delay = CloudTimings {}.sync_first_delay; // the program's own, not the harness's
    timings.pause = [pause](milliseconds length) { pause->pause(length); };
    h.start();

    // 20 s after start-up the first sync; then 300 s after the end of each.
    EXPECT_EQ(pause->wait_for_pauses(1), std::vector { milliseconds(20'000) });
    EXPECT_EQ(synced_count(), 0);
    pause->end_pause();
    EXPECT_EQ(pause->wait_for_pauses(2), (std::vector { milliseconds(20'000), milliseconds(300'000) }));
    EXPECT_EQ(synced_count(), 1);
    EXPECT_EQ(payload_of("synced"), R"({"error":"signed-out","ok":false})");
    // Every sync that ran is saved.
    EXPECT_FALSE(h.read_store().empty());
    pause->end_pause();
    EXPECT_EQ(pause->wait_for_pauses(3).size(), 3u);
    EXPECT_EQ(pause->wait_for_pauses(3).back(), milliseconds(300'000));
    EXPECT_EQ(synced_count(), 2);
    // From here the loop waits for good, so the program under test may go.
    pause->close();
}
