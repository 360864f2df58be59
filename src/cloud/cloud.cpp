/*
 * Clears an account's traces from the record and flags, and builds event outcomes as JSON.
 */
#include "cloud/cloud.h"

void forget_account(Data& data, CloudFlags const& flags)
{
    // Only the restored part of each day goes; the entries themselves stay.
    for (auto& [key, day] : data.days)
        day.restored.reset();
    data.synced_at = 0;
    data.session.reset();
    flags.session_generation->fetch_add(1);
    flags.full_sync_pending->store(false);
}

Json event_failure(std::string const& text)
{
    return Json { { "error", text }, { "ok", false } };
}

Json event_success()
{
    return Json { { "ok", true } };
}

Json event_success(std::string const& msg)
{
    return Json { { "msg", msg }, { "ok", true } };
}
