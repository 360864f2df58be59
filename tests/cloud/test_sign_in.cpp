// The browser sign-in end to end on the real port: the fake's authorize page, a test
// browser, the listener, the token exchange, the session, `auth` and the first full sync.
#include "cloud/pkce.h"
#include "cloud/sign_in.h"
#include "base/text.h"
#include "cloud/sync.h"
#include "cloud/query_param.h"
#include "cloud_fixture.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr std::int64_t NOW_SEC = 1'741'312'800;
FakeUser const ALICE { "aaaaaaaa-0000-4000-8000-00000000000a", "alice@example.com" };

// The search includes the line break before the name, so it cannot match inside another header's
// value. The name is compared case-sensitively, and a missing header gives an empty string.
std::string header_value(std::string const& answer, std::string const& name)
{
    auto const at = answer.find("\r\n" + name + ": ");
    if (at == std::string::npos)
        return {};
    // The 4 covers the line break and the ": " around the name: for "Location" the value starts 12
    // bytes after `at`.
    auto const start = at + name.size() + 4;
    return answer.substr(start, answer.find("\r\n", start) - start);
}

// Everything after the first blank line; an answer without one gives an empty body.
std::string body_of(std::string const& answer)
{
    auto const at = answer.find("\r\n\r\n");
    return at == std::string::npos ? std::string() : answer.substr(at + 4);
}

class SignIn : public ::testing::Test {
protected:
    SignIn()
    {
        rig.clock.set_unix_sec(NOW_SEC);
        // Takes the place of the real browser. It plays on its own thread, so the opener returns
        // at once and sign_in can go on while the page requests are made.
        rig.opener = [this](std::string const& url) -> Result<void> {
            opened.push_back(url);
            // Assigning to a thread that is still joinable ends the process, so a test that signs
            // in again must join the earlier browser first.
            browser = std::thread([this, url] { play_browser(url); });
            return {};
        };
    }

    ~SignIn() override
    {
        // A joinable thread must not be destroyed. Joining here, before any member goes, also
        // keeps the backend and the strings alive for as long as play_browser uses them.
        if (browser.joinable())
            browser.join();
    }

    // Visits the listener first with `before`, then goes to the authorize page and follows
    // its redirect, unless `callback` names the target to come back with instead.
    void play_browser(std::string const& url)
    {
        for (auto const& target : before)
            stray_answers.push_back(raw_exchange(CALLBACK_PORT, browser_request(target, CALLBACK_PORT)));
        std::string target = callback;
        if (target.empty()) {
            // raw_exchange gets the port separately, so the base URL is cut off and only path and
            // query go into the request line.
            auto const path = url.substr(fake.base_url().size());
            auto const redirect = raw_exchange(static_cast<std::uint16_t>(fake.port()),
                "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
            auto const location = header_value(redirect, "Location");
            // Drops scheme, host and port from the redirect, leaving a target such as
            // "/callback?code=...".
            target = location.substr(std::string("http://127.0.0.1:47321").size());
        }
        // Written on the browser thread, so a test may read `page` only after joining it.
        page = raw_exchange(CALLBACK_PORT, browser_request(target, CALLBACK_PORT));
    }

    // Success means only that the sign-in has started; how it ends arrives later as an `auth`
    // event.
    Result<void> start() { return sign_in(rig.cloud()); }

    // Fixes the local time zone, so day boundaries do not depend on the machine that runs the
    // tests.
    ScopedTimeZone zone { BANGKOK };
    ScopedEnv no_variable { BASE_URL_VARIABLE, std::nullopt };
    FakeBackend fake;
    CloudRig rig { fake };
    std::vector<std::string> opened;
    std::vector<std::string> before;
    std::string callback;
    std::vector<std::string> stray_answers;
    std::string page;
    std::thread browser;
};

}

TEST_F(SignIn, a_successful_sign_in_stores_the_session_and_runs_a_full_sync)
{
    // Neither target is the callback: the second merely begins like it and even carries a code.
    // Both must get "not found" without ending the wait.
    before = { "/favicon.ico", "/callbackx?code=q" };
    rig.data->lock()->days["2025-01-01"].apps["editor"] = 60; // only a full sync uploads it
    fake.set_user(ALICE);
    ASSERT_TRUE(start());
    auto const auth = rig.wait_events("auth");
    auto const synced = rig.wait_events("synced");
    // The events can arrive before the browser has read its answer, so the join comes before the
    // checks on `page` and `stray_answers`.
    browser.join();

    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(dumped(auth[0].payload), R"({"ok":true})");
    ASSERT_EQ(synced.size(), 1u);
    // One day is pushed, the old one seeded above; nothing is restored because the backend holds
    // no rows from another device.
    EXPECT_EQ(dumped(synced[0].payload), R"({"msg":"pushed 1 restored 0","ok":true})");
    EXPECT_FALSE(rig.full_sync_pending.load());

    for (auto const& stray : stray_answers)
        EXPECT_EQ(stray, NOT_FOUND_ANSWER);
    EXPECT_TRUE(page.starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(header_value(page, "Content-Length"), std::to_string(body_of(page).size()));
    EXPECT_EQ(body_of(page), success_page());

    ASSERT_EQ(opened.size(), 1u);
    auto const& url = opened[0];
    auto const query = url.substr(url.find('?') + 1);
    EXPECT_TRUE(url.starts_with(fake.base_url() + "/auth/v1/authorize?provider=google&redirect_to="
        "http%3A%2F%2F127.0.0.1%3A47321%2Fcallback&code_challenge="));
    EXPECT_TRUE(url.ends_with("&code_challenge_method=s256"));
    auto const challenge = query_param(query, "code_challenge");
    ASSERT_TRUE(challenge);
    // A SHA-256 hash has 32 bytes, or 256 bits; at 6 bits a character, base64url without padding
    // needs 43.
    EXPECT_EQ(challenge->size(), 43u);
    auto const exchange = fake.log_of(Route::token_pkce);
    ASSERT_EQ(exchange.size(), 1u);
    auto const body = Json::parse(exchange[0].body);
    EXPECT_EQ(body["code_verifier"].get<std::string>().size(), 43u);
    // Hashing the verifier from the exchange must give the challenge from the opened URL, which
    // ties both requests to the same sign-in.
    EXPECT_EQ(pkce_challenge(body["code_verifier"].get<std::string>()), *challenge);

    {
        auto data = rig.data->lock();
        ASSERT_TRUE(data->session);
        EXPECT_EQ(data->session->user, (User { ALICE.id, ALICE.email }));
        EXPECT_EQ(data->session->expires_at, NOW_SEC * 1000 + 3'600'000);
        // The rig's clock has not moved since the start, so the sync time is exactly the sign-in
        // time.
        EXPECT_EQ(data->synced_at, NOW_SEC * 1000);
    }
    EXPECT_EQ(rig.session_generation.load(), 1u);
    EXPECT_EQ(rig.saves(), 2); // after storing the session, and at the end of the sync
    EXPECT_EQ(rig.windows_shown(), 1);
    EXPECT_FALSE(rig.signing_in.load());
    // The port is free again for the next sign-in.
    EXPECT_TRUE(Listener::open(CALLBACK_PORT));
}

TEST_F(SignIn, a_full_sync_skipped_for_a_running_sync_stays_pending)
{
    rig.data->lock()->days["2025-01-01"].apps["editor"] = 60; // only a full sync uploads it
    fake.set_user(ALICE);
    // Set before the start, so the sync that follows the sign-in is sure to find the flag taken.
    rig.syncing = true; // another sync runs while the sign-in ends
    ASSERT_TRUE(start());
    EXPECT_EQ(dumped(rig.wait_events("auth").at(0).payload), R"({"ok":true})");
    browser.join();
    // `auth` is sent before the follow-up sync has been tried. Without this wait, the checks that
    // nothing more happened could pass too early.
    rig.wait_idle();

    ASSERT_EQ(rig.events().size(), 1u); // `auth` alone: the skipped sync sends nothing
    EXPECT_TRUE(fake.log_of(Route::select).empty());
    EXPECT_EQ(rig.saves(), 1); // the session only
    EXPECT_TRUE(rig.full_sync_pending.load());

    // The next sync, though a normal one, runs as the full sync the sign-in asked for.
    rig.syncing = false;
    sync_summaries(rig.cloud(), SyncKind::normal);
    auto const synced = rig.wait_events("synced");
    ASSERT_EQ(synced.size(), 1u);
    EXPECT_EQ(dumped(synced[0].payload), R"({"msg":"pushed 1 restored 0","ok":true})");
    EXPECT_FALSE(rig.full_sync_pending.load());
}

TEST_F(SignIn, every_failed_ending_reports_its_text_and_changes_nothing)
{
    // Each of these letters takes three bytes in UTF-8, 900 in all, so a careless cut could split
    // one and leave invalid text.
    std::string thai_300;
    for (int i = 0; i < 300; ++i)
        thai_300 += "ก";
    struct Case {
        char const* name;
        // The description wins over the bare error, and "+" in it is read as a space. With
        // neither, a missing code or one without "=" gives "no code"; an unknown code goes on to
        // the exchange, whose refusal text is reported.
        std::string callback; // empty: follow the authorize page
        // Given only in rows that follow the authorize page: their code is good, so the failure
        // comes from the exchange alone.
        std::optional<Canned> exchange;
        std::string error;
    } const cases[] = {
        { "cancelled", "/callback?error=access_denied&error_description=User+cancelled", std::nullopt, "User cancelled" },
        { "error only", "/callback?error=x", std::nullopt, "x" },
        { "no code", "/callback", std::nullopt, "no code" },
        { "code without value sign", "/callback?code", std::nullopt, "no code" },
        { "long text is cut", "/callback?error_description=" + percent_encode(thai_300), std::nullopt,
            std::string(utf8_prefix(thai_300, 200)) },
        { "unknown code", "/callback?code=bogus", std::nullopt, "invalid flow state" },
        { "token answer lacks the user", "", Canned(200, R"({"access_token":"x"})"), "bad session" },
        { "token exchange refused", "", Canned(400, R"({"error":"invalid_grant","error_description":"expired code"})"), "expired code" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        callback = c.callback;
        if (c.exchange)
            fake.queue(Route::token_pkce, *c.exchange);
        // One rig serves all rows and its events pile up, so each row waits for one more than it
        // found.
        auto const earlier = rig.events().size();
        ASSERT_TRUE(start());
        rig.wait_events("auth", earlier + 1);
        browser.join();
        auto const events = rig.events();
        ASSERT_EQ(events.size(), earlier + 1);
        EXPECT_EQ(events.back().event, "auth");
        EXPECT_EQ(dumped(events.back().payload), dumped(Json { { "error", c.error }, { "ok", false } }));
        EXPECT_EQ(body_of(page), failure_page());
        EXPECT_FALSE(rig.data->lock()->session);
        // The count also runs across rows, so 0 here means that no row so far has saved anything.
        EXPECT_EQ(rig.saves(), 0);
        EXPECT_FALSE(rig.signing_in.load());
    }
}

TEST_F(SignIn, the_wait_ends_after_its_time_with_the_time_out_text)
{
    // This opener starts no browser, so nothing but the clock can end the wait.
    rig.opener = [this](std::string const& url) -> Result<void> {
        opened.push_back(url);
        return {};
    };
    ASSERT_TRUE(start());
    // 300'000 ms is exactly the five minutes named in the text, so the limit counts as reached at
    // equality. Only the rig's clock moves; the test does not wait that long.
    rig.clock.advance_ms(300'000);
    auto const auth = rig.wait_events("auth");
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(dumped(auth[0].payload), R"({"error":"หมดเวลา (5 นาที) ลองกดเข้าสู่ระบบใหม่","ok":false})");
    EXPECT_FALSE(rig.signing_in.load());
    EXPECT_TRUE(Listener::open(CALLBACK_PORT));
}

TEST_F(SignIn, a_second_sign_in_while_one_waits_does_nothing)
{
    callback = "/callback?error=x";
    // Holds the browser back, so the first sign-in is certain to be waiting when the second is
    // tried.
    std::atomic<bool> go { false };
    rig.opener = [this, &go](std::string const& url) -> Result<void> {
        opened.push_back(url);
        browser = std::thread([this, &go, url] {
            go.wait(false);
            play_browser(url);
        });
        return {};
    };
    ASSERT_TRUE(start());
    EXPECT_TRUE(rig.signing_in.load());
    // The second call still reports success; that it did nothing shows in the single opened URL
    // and the single event.
    ASSERT_TRUE(start());
    EXPECT_EQ(opened.size(), 1u);
    // The value is set before the notification because wait() returns only once it sees a value
    // other than false. If `go` is already true when the thread gets there, it does not block at
    // all.
    go = true;
    go.notify_all();
    EXPECT_EQ(rig.wait_events("auth").size(), 1u);
    // The thread refers to the local `go`, so it must end before this test returns.
    browser.join();
    EXPECT_EQ(rig.events().size(), 1u);
}

TEST_F(SignIn, it_cannot_start_without_the_port_a_key_or_a_browser)
{
    auto taken = Listener::open(CALLBACK_PORT);
    ASSERT_TRUE(taken);
    auto refused = start();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, "พอร์ต 47321 ถูกใช้อยู่ ลองปิดแล้วเปิด ORVEN ใหม่");
    EXPECT_FALSE(rig.signing_in.load());
    EXPECT_TRUE(opened.empty());
    // Overwriting the result destroys the listener it holds, which frees the port for the attempts
    // below.
    taken = fail("closed");

    auto cloud = rig.cloud();
    // Only this copy gets the other backend; the rig keeps its own for the last attempt.
    cloud.backend = [this] { return Backend(BackendSettings { fake.base_url(), "" }); };
    auto keyless = sign_in(cloud);
    ASSERT_FALSE(keyless);
    EXPECT_TRUE(keyless.error().text.starts_with("ออฟไลน์ / ต่อเน็ตไม่ได้ ("));
    EXPECT_FALSE(rig.signing_in.load());
    // This refusal comes before the browser step, so no page is opened for a sign-in that cannot
    // finish.
    EXPECT_TRUE(opened.empty());

    rig.opener = [](std::string const&) -> Result<void> { return fail("no browser here"); };
    auto blind = start();
    ASSERT_FALSE(blind);
    EXPECT_EQ(blind.error().text, "no browser here");
    EXPECT_FALSE(rig.signing_in.load());
    // By the time the opener fails the port has been taken, so this ending has to give it back.
    EXPECT_TRUE(Listener::open(CALLBACK_PORT));
    // Failures to start are returned to the caller; none of them is also sent as an `auth` event.
    EXPECT_TRUE(rig.events().empty());
}
