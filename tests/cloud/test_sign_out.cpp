/*
 * Checks the two ways to drop account data: sign_out_task, which clears the local account whatever
 * the backend answers, and delete_cloud_task, which removes the user's rows and drops the restored
 * data only after the backend has confirmed. Time measured on this device lives in the same day
 * entries and must survive a sign-out. The last two tests hold an answer back to overlap a
 * deletion with a sync: a sync gives way to a deletion, while a deletion waits for a running sync.
 */
#include "cloud/sign_out.h"
#include "cloud/sync.h"
#include "cloud_fixture.h"
#include "raw_answer_server.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

constexpr std::int64_t NOW_SEC = 1'741'312'800;
FakeUser const ALICE { "aaaaaaaa-0000-4000-8000-00000000000a", "alice@example.com" };
FakeUser const BOB { "bbbbbbbb-0000-4000-8000-00000000000b", "bob@example.com" };

Json row_of(FakeUser const& user, char const* date)
{
    return Json { { "user_id", user.id }, { "device_id", "x" }, { "date", date }, { "work_sec", 1 } };
}

class Account : public ::testing::Test {
protected:
    Account()
    {
        rig.clock.set_unix_sec(NOW_SEC);
        auto data = rig.data->lock();
        data->synced_at = 123;
        data->days["2024-01-01"].restored = Restored { 1, 0, 0, 0, 0, 0, {} }; // far outside any window
        data->days["2025-03-07"].apps["editor"] = 60;
        // This day holds both local time and restored data, so a test can see that just the
        // restored part goes.
        data->days["2025-03-07"].restored = Restored { 2, 0, 0, 0, 0, 0, {} };
    }

    // The default of one hour is far above the refresh margin, so a test that wants a refresh
    // first passes a shorter time.
    void signed_in(std::int64_t expires_in_ms = 3'600'000) { rig.sign_in_as(ALICE, NOW_SEC * 1000 + expires_in_ms); }
    // Locks the data itself, so the tests call it while they hold no lock of their own.
    bool any_restored()
    {
        auto data = rig.data->lock();
        for (auto const& [key, day] : data->days)
            if (day.restored)
                return true;
        return false;
    }

    ScopedTimeZone zone { BANGKOK };
    ScopedEnv no_variable { BASE_URL_VARIABLE, std::nullopt };
    FakeBackend fake;
    CloudRig rig { fake };
};

}

TEST_F(Account, sign_out_forgets_the_account_and_ends_the_session)
{
    signed_in();
    // Copied first, because the session that holds it is gone after the sign-out.
    auto const token = rig.data->lock()->session->access_token;
    // A full sync still pending belongs to the account that is leaving, so the sign-out must drop
    // it along with the session.
    rig.full_sync_pending = true;
    sign_out_task(rig.cloud());

    auto const logout = fake.log_of(Route::logout);
    ASSERT_EQ(logout.size(), 1u);
    EXPECT_EQ(logout[0].target, "/auth/v1/logout");
    EXPECT_EQ(logout[0].header("authorization"), "Bearer " + token);
    EXPECT_EQ(logout[0].body, "");
    {
        auto data = rig.data->lock();
        EXPECT_FALSE(data->session);
        EXPECT_EQ(data->synced_at, 0);
        EXPECT_EQ(data->days["2025-03-07"].apps.at("editor"), 60u);
    }
    EXPECT_FALSE(any_restored());
    EXPECT_EQ(rig.session_generation.load(), 1u);
    EXPECT_FALSE(rig.full_sync_pending.load());
    EXPECT_EQ(rig.saves(), 1);
}

TEST_F(Account, sign_out_goes_through_whatever_the_backend_says)
{
    struct Case {
        char const* name;
        bool expired;
        bool offline;
        bool session;
        // Counted at `server`. The offline row expects 0 because its requests are sent elsewhere,
        // not because none is tried.
        std::size_t requests;
    } const cases[] = {
        { "expired token sent as stored", true, false, true, 1 },
        { "offline", false, true, true, 0 },
        { "without a session no request", false, false, false, 0 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend server;
        CloudRig local(server);
        local.clock.set_unix_sec(NOW_SEC);
        local.data->lock()->days["2025-03-07"].restored = Restored {};
        if (c.session)
            local.sign_in_as(ALICE, NOW_SEC * 1000 - 3'600'000);
        auto const token = c.session ? local.data->lock()->session->access_token : std::string();
        if (c.expired)
            server.expire_access_token(token);
        auto cloud = local.cloud();
        // Replaces the backend in this copy with an address where no connection is expected to
        // succeed.
        if (c.offline)
            cloud.backend = [] { return Backend(BackendSettings { "http://127.0.0.1:1", TEST_ANON_KEY }); };
        sign_out_task(cloud);
        auto const logout = server.log_of(Route::logout);
        ASSERT_EQ(logout.size(), c.requests);
        if (c.requests) {
            EXPECT_EQ(logout[0].header("authorization"), "Bearer " + token);
        }
        EXPECT_TRUE(server.log_of(Route::token_refresh).empty());
        auto data = local.data->lock();
        EXPECT_FALSE(data->session);
        EXPECT_FALSE(data->days["2025-03-07"].restored);
        EXPECT_EQ(data->synced_at, 0);
        // The cleared data is saved once in every row, even where there was no session to end.
        EXPECT_EQ(local.saves(), 1);
    }
}

TEST_F(Account, delete_cloud_removes_the_users_rows_and_the_other_devices_data)
{
    signed_in();
    fake.put_row(row_of(ALICE, "2025-03-06"));
    fake.put_row(row_of(ALICE, "2025-03-07"));
    // A second user's row on the same date shows that the deletion filters by user, not by date.
    fake.put_row(row_of(BOB, "2025-03-07"));
    auto const before = rig.data->lock()->session;

    auto outcome = delete_cloud_task(rig.cloud());
    ASSERT_TRUE(outcome) << outcome.error().text;
    auto const deleted = fake.log_of(Route::delete_rows);
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].target, "/rest/v1/daily_summaries?user_id=eq." + ALICE.id);
    EXPECT_EQ(deleted[0].header("prefer"), "return=minimal");
    EXPECT_EQ(deleted[0].header("authorization"), "Bearer " + before->access_token);
    ASSERT_EQ(fake.rows().size(), 1u);
    EXPECT_EQ(fake.rows()[0]["user_id"], BOB.id);
    EXPECT_FALSE(any_restored());
    auto data = rig.data->lock();
    // Deleting the cloud data is not a sign-out: the session and the sync time stay as they were.
    EXPECT_EQ(data->session, before);
    EXPECT_EQ(data->synced_at, 123);
    EXPECT_EQ(rig.saves(), 1);
    EXPECT_FALSE(rig.syncing.load());
}

TEST_F(Account, delete_cloud_failures_keep_the_other_devices_data)
{
    struct Case {
        char const* name;
        bool signed_in;
        // 60'000 and 10 lie within the refresh margin, so those rows fail at the refresh;
        // 3'600'000 skips it and fails at the deletion itself.
        std::int64_t expires_in_ms;
        std::optional<Canned> refresh;
        // A 401 here keeps the session, unlike a 401 to a refresh: only a refused refresh signs
        // the user out.
        std::optional<Canned> deletion;
        char const* error;
        bool session_after;
        bool restored_after;
    } const cases[] = {
        { "signed out", false, 0, std::nullopt, std::nullopt, "signed-out", false, true },
        // A refused refresh signs out, which takes the other devices' data too.
        { "refresh refused", true, 60'000, Canned(400, R"({"error":"invalid_grant"})"), std::nullopt, "signed-out", false, false },
        { "refresh fails otherwise", true, 10, Canned(503, R"({"message":"maintenance"})"), std::nullopt, "maintenance", true, true },
        { "deletion refused", true, 3'600'000, std::nullopt, Canned(401, R"({"message":"JWT expired"})"), "JWT expired", true, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend server;
        CloudRig local(server);
        local.clock.set_unix_sec(NOW_SEC);
        local.data->lock()->days["2025-03-07"].restored = Restored {};
        if (c.signed_in)
            local.sign_in_as(ALICE, NOW_SEC * 1000 + c.expires_in_ms);
        if (c.refresh)
            server.queue(Route::token_refresh, *c.refresh);
        if (c.deletion)
            server.queue(Route::delete_rows, *c.deletion);
        auto outcome = delete_cloud_task(local.cloud());
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().text, c.error);
        auto data = local.data->lock();
        EXPECT_EQ(data->session.has_value(), c.session_after);
        EXPECT_EQ(data->days["2025-03-07"].restored.has_value(), c.restored_after);
        // A failed deletion saves once too, which matters for the refused refresh, where the
        // session has just been removed.
        EXPECT_EQ(local.saves(), 1);
        // The flag must be cleared on failure as well, or later syncs would find it taken and
        // skip.
        EXPECT_FALSE(local.syncing.load());
    }
}

TEST_F(Account, a_deletion_whose_answer_is_cut_keeps_the_other_devices_data)
{
    for (auto const& broken : broken_answers()) {
        SCOPED_TRACE(broken.name);
        RawAnswerServer server(broken.bytes);
        CloudRig local(fake);
        local.signed_in_at(ALICE, NOW_SEC);
        local.data->lock()->days["2025-03-07"].restored = Restored {};
        // The rig is built on the fixture's backend, but this cloud sends its requests to the raw
        // server.
        auto outcome = delete_cloud_task(local.cloud(server.base_url()));
        ASSERT_FALSE(outcome);
        // A cut answer does not tell whether the rows are gone, so it is reported as being offline
        // and the restored data stays.
        EXPECT_TRUE(is_offline_text(outcome.error().text)) << outcome.error().text;
        EXPECT_EQ(server.answered(), 1);
        auto data = local.data->lock();
        EXPECT_TRUE(data->session);
        EXPECT_TRUE(data->days["2025-03-07"].restored);
        EXPECT_EQ(local.saves(), 1);
    }
}

TEST_F(Account, delete_cloud_refreshes_a_token_near_its_end_first)
{
    // Exactly at the margin, so the token is refreshed before it is used.
    signed_in(60'000);
    fake.put_row(row_of(ALICE, "2025-03-07"));
    ASSERT_TRUE(delete_cloud_task(rig.cloud()));
    auto const log = fake.log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].route, Route::token_refresh);
    EXPECT_EQ(log[1].route, Route::delete_rows);
    // The stored token is by now the refreshed one, so this shows that the deletion did not go out
    // with the old one.
    EXPECT_EQ(log[1].header("authorization"), "Bearer " + rig.data->lock()->session->access_token);
    EXPECT_TRUE(fake.rows().empty());
}

TEST_F(Account, a_sync_that_starts_during_a_deletion_returns_at_once)
{
    signed_in();
    fake.put_row(row_of(ALICE, "2025-03-06"));
    // Holds the answer back but lets the fake really carry out the deletion, as the empty rows at
    // the end show.
    fake.queue(Route::delete_rows, Canned::served(true));
    // Starts as a failure, so the later check passes only if the task has stored a success.
    Result<void> outcome = fail("not yet");
    std::thread deleting([&] { outcome = delete_cloud_task(rig.cloud()); });
    // When the request is logged, the deletion is under way and waits for its answer, so the sync
    // below is sure to meet it.
    while (fake.log_of(Route::delete_rows).empty())
        std::this_thread::yield();

    // Runs on the thread that releases the answer further down, so a sync that waited for the
    // deletion here would hang the test.
    sync_summaries(rig.cloud(), SyncKind::normal);
    EXPECT_TRUE(fake.log_of(Route::select).empty());
    EXPECT_TRUE(fake.log_of(Route::upsert).empty());
    EXPECT_TRUE(rig.events().empty());

    fake.release_held();
    deleting.join();
    ASSERT_TRUE(outcome);
    EXPECT_TRUE(fake.rows().empty());
    EXPECT_EQ(rig.saves(), 1);
}

TEST_F(Account, a_deletion_waits_for_the_running_sync_so_no_row_comes_back)
{
    signed_in();
    // Stops the sync at its first read, before it has finished, so the deletion is asked for while
    // it runs.
    fake.queue(Route::select, Canned::served(true));
    std::thread syncing([&] { sync_summaries(rig.cloud(), SyncKind::normal); });
    while (fake.log_of(Route::select).empty())
        std::this_thread::yield();

    Result<void> outcome = fail("not yet");
    std::atomic<bool> started { false };
    std::thread deleting([&] {
        // Shows only that the thread runs, not that the deletion is waiting yet. The checks below
        // hold in either case, since the sync's answer is still held back.
        started = true;
        outcome = delete_cloud_task(rig.cloud());
    });
    while (!started)
        std::this_thread::yield();
    fake.release_held();
    syncing.join();
    deleting.join();

    ASSERT_TRUE(outcome);
    EXPECT_EQ(rig.wait_events("synced").at(0).payload["ok"], true);
    auto const log = fake.log();
    // The deletion must be the last request. An upload after it, such as the day with 60 seconds
    // seeded above, would bring a row back.
    ASSERT_EQ(log.back().route, Route::delete_rows);
    EXPECT_TRUE(fake.rows().empty());
    EXPECT_FALSE(any_restored());
}
