/*
 * Checks how a token answer becomes a session, and when a stored session is used, refreshed or
 * given up. One table calls session_from_token_response directly; the later tests go through
 * valid_session, whose result has three outcomes: a session, an empty optional for "signed out",
 * or an ApiError that leaves the session in place. The fake backend records requests and gives out
 * queued answers, while the rig holds the clock, the locked data and the session generation that
 * these tests compare before and after. The tests release the data lock before they call
 * valid_session.
 */
#include "cloud/session.h"
#include "cloud_fixture.h"
#include "raw_answer_server.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr std::int64_t NOW_MS = 1'741'312'800'000;
FakeUser const ALICE { "aaaaaaaa-0000-4000-8000-00000000000a", "alice@example.com" };

// Starts from a complete answer without any expiry and lays `extra` over it. The merge is shallow:
// a given "user" replaces the whole object, so passing only an email there also removes the id.
Json answer_with(Json extra)
{
    Json body = { { "access_token", "at" }, { "refresh_token", "rt" }, { "user", { { "id", "u1" }, { "email", "e@x" } } } };
    for (auto const& [key, value] : extra.items())
        body[key] = value;
    return body;
}

class Refresh : public ::testing::Test {
protected:
    Refresh()
    {
        rig.clock.set_unix_ms(NOW_MS);
        auto data = rig.data->lock();
        // A nonzero sync time and a restored day give a sign-out something to wipe, so the tests
        // can tell a kept account from a forgotten one.
        data->synced_at = 5;
        data->days["2025-03-01"].restored = Restored { 1, 2, 3, 4, 5, 6, {} };
    }

    // Returns a copy: the lock is a temporary that lasts until the return value is built, so
    // callers can compare the session later without holding it.
    std::optional<Session> stored() { return rig.data->lock()->session; }

    // Members are built in this order, so the variable is overridden before the backend and the
    // rig exist; the rig takes the backend and must follow it.
    ScopedEnv no_variable { BASE_URL_VARIABLE, std::nullopt };
    FakeBackend fake;
    CloudRig rig { fake };
};

}

TEST(SessionFromTokenResponse, fills_the_session_or_refuses_it)
{
    // Expiry comes out in milliseconds: expires_at 1'700'000'000 is multiplied by 1000, expires_in
    // 600 gives NOW_MS + 600'000, and with neither the session lasts an hour. Only JSON integers
    // count, so 1.7e9 is passed over although it is whole, and the expires_in of 10 beside it
    // decides. A missing refresh token or email becomes an empty string; a missing access token or
    // user id refuses the answer.
    struct Case {
        char const* name;
        Json answer;
        std::optional<std::int64_t> expires_at; // none: refused as "bad session"
        std::string refresh_token = "rt";
        std::string email = "e@x";
    } const cases[] = {
        { "expires_at in seconds", answer_with({ { "expires_at", 1'700'000'000 } }), 1'700'000'000'000 },
        { "expires_at wins over expires_in", answer_with({ { "expires_at", 1'700'000'000 }, { "expires_in", 5 } }), 1'700'000'000'000 },
        { "expires_in", answer_with({ { "expires_in", 600 } }), NOW_MS + 600'000 },
        { "neither", answer_with({}), NOW_MS + 3'600'000 },
        { "fractional expires_in counts as missing", answer_with({ { "expires_in", 600.5 } }), NOW_MS + 3'600'000 },
        { "fractional expires_at counts as missing", answer_with({ { "expires_at", 1.7e9 }, { "expires_in", 10 } }), NOW_MS + 10'000 },
        { "negative expires_at", answer_with({ { "expires_at", -2 } }), -2000 },
        { "no refresh token", [] { auto a = answer_with({}); a.erase("refresh_token"); return a; }(), NOW_MS + 3'600'000, "" },
        { "no email", [] { auto a = answer_with({}); a["user"].erase("email"); return a; }(), NOW_MS + 3'600'000, "rt", "" },
        { "no access token", [] { auto a = answer_with({}); a.erase("access_token"); return a; }(), std::nullopt },
        { "access token not a string", answer_with({ { "access_token", 5 } }), std::nullopt },
        { "no user id", answer_with({ { "user", { { "email", "e@x" } } } }), std::nullopt },
        { "user not an object", answer_with({ { "user", "u1" } }), std::nullopt },
        { "null answer", nullptr, std::nullopt },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = session_from_token_response(c.answer, NOW_MS);
        if (!c.expires_at) {
            ASSERT_FALSE(session);
            // Status 0 marks an error that is not an HTTP status: the answer arrived but could not
            // be used.
            EXPECT_EQ(session.error(), (ApiError { 0, "bad session" }));
            continue;
        }
        ASSERT_TRUE(session);
        EXPECT_EQ(session->access_token, "at");
        EXPECT_EQ(session->refresh_token, c.refresh_token);
        EXPECT_EQ(session->expires_at, *c.expires_at);
        EXPECT_EQ(session->user.id, "u1");
        EXPECT_EQ(session->user.email, c.email);
    }
}

TEST_F(Refresh, a_session_is_used_as_stored_above_the_margin_and_refreshed_at_it)
{
    // The margin is 60'000 ms and belongs to the refresh side: with 60'001 ms left the session is
    // used as it is, with 60'000 it is refreshed.
    rig.sign_in_as(ALICE, NOW_MS + 60'001);
    auto const before = stored();
    auto kept = valid_session(rig.cloud(), rig.cloud().backend());
    // Two layers are checked: the call succeeded, and it holds a session. Without the second check
    // `**kept` could read an empty optional.
    ASSERT_TRUE(kept && *kept);
    EXPECT_EQ(**kept, *before);
    EXPECT_TRUE(fake.log().empty());

    // Only the expiry moves, so the refresh token in `before` is still the one the request must
    // carry.
    rig.data->lock()->session->expires_at = NOW_MS + 60'000;
    auto refreshed = valid_session(rig.cloud(), rig.cloud().backend());
    ASSERT_TRUE(refreshed && *refreshed);
    auto const log = fake.log_of(Route::token_refresh);
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].target, "/auth/v1/token?grant_type=refresh_token");
    EXPECT_EQ(log[0].body, Json({ { "refresh_token", before->refresh_token } }).dump());
    // The refresh is authorized with the anon key, not with the access token that is about to end.
    EXPECT_EQ(log[0].header("authorization"), std::string("Bearer ") + TEST_ANON_KEY);
    EXPECT_NE((*refreshed)->refresh_token, before->refresh_token);
    // The new session must be stored as well as returned, since the refresh token has changed with
    // it.
    EXPECT_EQ(stored(), **refreshed);
    EXPECT_EQ((*refreshed)->expires_at, NOW_MS + 3'600'000);
    // A refresh is no new sign-in: work under way may go on.
    EXPECT_EQ(rig.session_generation.load(), 0u);
}

TEST_F(Refresh, the_answer_decides_whether_the_session_stays)
{
    struct Case {
        char const* name;
        // A 4xx answer ends the session, except 408 and 429, which like 503 may pass. A 200
        // without a usable session also keeps the old one and is reported with status 0.
        Canned answer;
        bool signed_out;
        // Set exactly in the rows that keep the session, which is why it is dereferenced only in
        // that branch below.
        std::optional<ApiError> error;
    } const cases[] = {
        { "400 refuses", Canned(400, R"({"error_description":"Invalid Refresh Token"})"), true, std::nullopt },
        { "401 refuses", Canned(401, R"({"msg":"no"})"), true, std::nullopt },
        { "499 refuses", Canned(499, ""), true, std::nullopt },
        { "408 is passing trouble", Canned(408, R"({"message":"slow"})"), false, ApiError { 408, "slow" } },
        { "429 is passing trouble", Canned(429, R"({"message":"too many"})"), false, ApiError { 429, "too many" } },
        { "503 keeps the session", Canned(503, ""), false, ApiError { 503, "" } },
        { "503 with a message", Canned(503, R"({"message":"down"})"), false, ApiError { 503, "down" } },
        { "null answer is a bad session", Canned(200, ""), false, ApiError { 0, "bad session" } },
        { "no user id is a bad session", Canned(200, R"({"access_token":"x"})"), false, ApiError { 0, "bad session" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // An expiry already past forces the refresh. Signing in and seeding again for each row is
        // needed because a refused row wipes both.
        rig.sign_in_as(ALICE, NOW_MS - 1);
        {
            auto data = rig.data->lock();
            data->synced_at = 5;
            data->days["2025-03-01"].restored = Restored {};
        }
        auto const before = stored();
        // Taken per row, as each refusal raises the counter and one rig serves the whole table.
        auto const generation = rig.session_generation.load();
        fake.queue(Route::token_refresh, c.answer);
        auto result = valid_session(rig.cloud(), rig.cloud().backend());
        // This lock is held to the end of the row, so the checks read through `data`; stored()
        // would lock again.
        auto data = rig.data->lock();
        if (c.signed_out) {
            ASSERT_TRUE(result);
            EXPECT_FALSE(*result);
            EXPECT_FALSE(data->session);
            // Another account must never see this one's other-device data.
            EXPECT_FALSE(data->days["2025-03-01"].restored);
            EXPECT_EQ(data->synced_at, 0);
            EXPECT_EQ(rig.session_generation.load(), generation + 1);
        } else {
            ASSERT_FALSE(result);
            EXPECT_EQ(result.error(), *c.error);
            EXPECT_EQ(data->session, before);
            EXPECT_TRUE(data->days["2025-03-01"].restored);
            EXPECT_EQ(data->synced_at, 5);
            EXPECT_EQ(rig.session_generation.load(), generation);
        }
    }
}

TEST_F(Refresh, a_refresh_whose_answer_is_cut_keeps_the_session)
{
    for (auto const& broken : broken_answers()) {
        SCOPED_TRACE(broken.name);
        RawAnswerServer server(broken.bytes);
        // With 0 ms left the session is inside the margin, so a refresh is certain.
        rig.sign_in_as(ALICE, NOW_MS);
        auto const before = stored();
        auto const generation = rig.session_generation.load();
        // The backend is a separate argument: the request goes to the raw server, while data and
        // clock still come from the rig.
        auto result = valid_session(rig.cloud(), Backend(BackendSettings { server.base_url(), TEST_ANON_KEY }));
        ASSERT_FALSE(result);
        // A cut answer counts as being offline, not as a refusal, so it must not sign the user
        // out.
        EXPECT_EQ(result.error().status_code, 0);
        EXPECT_TRUE(is_offline_text(result.error().error_text)) << result.error().error_text;
        EXPECT_EQ(server.answered(), 1);
        EXPECT_EQ(stored(), before);
        EXPECT_EQ(rig.session_generation.load(), generation);
        EXPECT_TRUE(rig.data->lock()->days["2025-03-01"].restored);
    }
}

TEST_F(Refresh, an_answer_with_an_invalid_byte_is_read_as_text_and_kept)
{
    rig.sign_in_as(ALICE, NOW_MS);
    // The byte F6 cannot stand alone in UTF-8. It is expected back as U+FFFD, the bytes EF BF BD,
    // with the tokens around it intact.
    fake.queue(Route::token_refresh,
        Canned(200, "{\"access_token\":\"new\",\"refresh_token\":\"next\",\"user\":{\"id\":\"u1\",\"email\":\"j\xF6rg@example.com\"}}"));
    auto result = valid_session(rig.cloud(), rig.cloud().backend());
    ASSERT_TRUE(result) << result.error().error_text;
    ASSERT_TRUE(*result);
    EXPECT_EQ((*result)->access_token, "new");
    EXPECT_EQ((*result)->refresh_token, "next");
    EXPECT_EQ((*result)->user.email, "j\xEF\xBF\xBDrg@example.com");
    EXPECT_EQ(stored(), **result);
}

TEST_F(Refresh, without_a_session_nothing_is_asked)
{
    auto result = valid_session(rig.cloud(), rig.cloud().backend());
    ASSERT_TRUE(result);
    // Being signed out is a success with an empty optional, not an error.
    EXPECT_FALSE(*result);
    EXPECT_TRUE(fake.log().empty());
}

TEST_F(Refresh, an_empty_refresh_token_is_sent_and_its_refusal_signs_out)
{
    rig.sign_in_as(ALICE, NOW_MS);
    // The empty token is not caught locally: the request goes out, and the backend's refusal is
    // what ends the session.
    rig.data->lock()->session->refresh_token = "";
    auto result = valid_session(rig.cloud(), rig.cloud().backend());
    ASSERT_TRUE(result);
    EXPECT_FALSE(*result);
    EXPECT_EQ(fake.log_of(Route::token_refresh).at(0).body, R"({"refresh_token":""})");
    EXPECT_FALSE(stored());
}

TEST_F(Refresh, a_refresh_under_way_never_undoes_a_sign_out_or_a_new_sign_in)
{
    struct Case {
        char const* name;
        // The last argument, `true`, holds the answer back until release_held, which leaves time
        // to change the account in between.
        Canned answer;
        bool new_sign_in;
    } const cases[] = {
        { "refreshed after a sign-out", Canned(200, R"({"access_token":"late","user":{"id":"u"}})", "application/json", {}, true), false },
        { "refused after a new sign-in", Canned(400, R"({"error":"invalid_grant"})", "application/json", {}, true), true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend server;
        CloudRig local(server);
        local.clock.set_unix_ms(NOW_MS);
        local.sign_in_as(ALICE, NOW_MS);
        server.queue(Route::token_refresh, c.answer);
        ApiResult<std::optional<Session>> result = std::optional<Session>();
        std::thread refreshing([&] { result = valid_session(local.cloud(), local.cloud().backend()); });
        // Once the request is logged, valid_session has already picked up the old session, so the
        // change below falls in the middle of the refresh.
        while (server.log_of(Route::token_refresh).empty())
            std::this_thread::yield();

        std::optional<Session> expected;
        {
            auto data = local.data->lock();
            forget_account(*data, local.cloud().flags);
            if (c.new_sign_in) {
                expected = Session { "bob-token", "bob-refresh", NOW_MS + 3'600'000, User { "bob", "" } };
                data->session = expected;
                // Raised under the same lock as the new session, so nobody holding the lock sees
                // the new session with the old count.
                local.session_generation.fetch_add(1);
            }
        }
        // The answer must be released before the join, or the join would wait for a thread that is
        // itself waiting for the answer.
        server.release_held();
        refreshing.join();
        ASSERT_TRUE(result);
        // The late caller gets no session even after the new sign-in: a refresh begun for one
        // account does not hand out another's.
        EXPECT_FALSE(*result);
        EXPECT_EQ(local.data->lock()->session, expected);
    }
}
