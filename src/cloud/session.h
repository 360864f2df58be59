// The signed-in account: a session made from a token answer, and a session whose access
// token is good for more than another minute, refreshed first when it is not.
#pragma once

#include "cloud/backend_client.h"
#include "cloud/cloud.h"
#include "day/day.h"

#include <cstdint>
#include <optional>

inline constexpr std::int64_t REFRESH_MARGIN_MS = 60'000;

// The failure text of a token answer without `access_token` or `user`.`id`.
inline constexpr char const* BAD_SESSION = "bad session";

// Fills a session from the token endpoint's answer (null included); `now_unix_ms` serves
// only an answer that gives `expires_in` or no lifetime at all.
ApiResult<Session> session_from_token_response(Json const& answer, std::int64_t now_unix_ms);

// A copy of the stored session, refreshed first when 60 s or less are left; none when no
// session is stored or the backend refused the refresh (the account is then forgotten on
// this device). A refresh answered 408 or 429, or without a 4xx answer, keeps the session
// and gives the error. Nothing is written when the session changed meanwhile (a sign-out,
// a new sign-in): the answer is then none. Never saves; the caller does.
ApiResult<std::optional<Session>> valid_session(Cloud const& cloud, Backend const& backend);
