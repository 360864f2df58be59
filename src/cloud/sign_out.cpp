#include "cloud/sign_out.h"
#include "cloud/session.h"
#include "cloud/sync.h"

namespace {

constexpr char const* LOGOUT_PATH = "/auth/v1/logout";
constexpr char const* DELETE_PATH = "/rest/v1/daily_summaries?user_id=eq.";

// The sync flag, taken for the whole deletion; freed (waking waiting deleters) on scope end.
class SyncingHold {
public:
    explicit SyncingHold(std::atomic<bool>& syncing)
        : m_syncing(syncing)
    {
        while (true) {
            bool idle = false;
            if (m_syncing.compare_exchange_strong(idle, true))
                return;
            m_syncing.wait(true);
        }
    }
    ~SyncingHold()
    {
        m_syncing.store(false);
        m_syncing.notify_all();
    }
    SyncingHold(SyncingHold const&) = delete;
    SyncingHold& operator=(SyncingHold const&) = delete;

private:
    std::atomic<bool>& m_syncing;
};

Result<void> delete_rows(Cloud const& cloud)
{
    SyncingHold hold(*cloud.flags.syncing);
    auto const backend = cloud.backend();
    auto session = valid_session(cloud, backend);
    if (!session)
        return fail(session.error().error_text);
    if (!*session)
        return fail(SIGNED_OUT);
    auto deleted = backend_request(backend, "DELETE", DELETE_PATH + percent_encode((*session)->user.id), std::nullopt,
        (*session)->access_token, std::string("return=minimal"));
    if (!deleted)
        return fail(deleted.error().error_text);
    auto data = cloud.data->lock();
    for (auto& [key, day] : data->days)
        day.restored.reset();
    return {};
}

}

void sign_out_task(Cloud const& cloud)
{
    std::optional<Session> session;
    {
        auto data = cloud.data->lock();
        session = data->session;
        forget_account(*data, cloud.flags);
    }
    if (session) {
        // The outcome does not matter: the account is gone here either way.
        (void)backend_request(cloud.backend(), "POST", LOGOUT_PATH, std::nullopt, session->access_token, std::nullopt);
    }
    cloud.save();
}

Result<void> delete_cloud_task(Cloud const& cloud)
{
    auto outcome = delete_rows(cloud);
    cloud.save();
    return outcome;
}
