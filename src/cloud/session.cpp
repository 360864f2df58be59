#include "cloud/session.h"

#include <limits>

namespace {

constexpr char const* REFRESH_PATH = "/auth/v1/token?grant_type=refresh_token";

// A JSON integer (no fraction, no exponent) that fits 64 signed bits.
std::optional<std::int64_t> integer_at(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end())
        return std::nullopt;
    if (it->is_number_integer() && !it->is_number_unsigned())
        return it->get<std::int64_t>();
    if (it->is_number_unsigned() && it->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max()))
        return static_cast<std::int64_t>(it->get<std::uint64_t>());
    return std::nullopt;
}

std::optional<std::string> string_at(Json const& object, char const* key)
{
    auto it = object.find(key);
    if (it == object.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

std::int64_t saturate(__int128 value)
{
    constexpr auto lo = std::numeric_limits<std::int64_t>::min();
    constexpr auto hi = std::numeric_limits<std::int64_t>::max();
    return static_cast<std::int64_t>(value < lo ? lo : value > hi ? hi : value);
}

bool is_refusal(std::uint16_t status)
{
    // A time-out or a rate limit is passing trouble, not a refusal of the refresh token.
    return status >= 400 && status <= 499 && status != 408 && status != 429;
}

}

ApiResult<Session> session_from_token_response(Json const& answer, std::int64_t now_unix_ms)
{
    if (!answer.is_object())
        return api_fail(0, BAD_SESSION);
    auto access_token = string_at(answer, "access_token");
    if (!access_token)
        return api_fail(0, BAD_SESSION);
    auto user = answer.find("user");
    std::optional<std::string> id;
    if (user != answer.end() && user->is_object())
        id = string_at(*user, "id");
    if (!id)
        return api_fail(0, BAD_SESSION);

    Session session;
    session.access_token = std::move(*access_token);
    session.refresh_token = string_at(answer, "refresh_token").value_or("");
    if (auto expires_at = integer_at(answer, "expires_at"))
        session.expires_at = saturate(__int128(*expires_at) * 1000);
    else
        session.expires_at = saturate(__int128(now_unix_ms) + __int128(integer_at(answer, "expires_in").value_or(3600)) * 1000);
    session.user.id = std::move(*id);
    session.user.email = string_at(*user, "email").value_or("");
    return session;
}

ApiResult<std::optional<Session>> valid_session(Cloud const& cloud, Backend const& backend)
{
    std::optional<Session> stored;
    std::uint64_t generation;
    {
        auto data = cloud.data->lock();
        stored = data->session;
        generation = cloud.flags.session_generation->load();
    }
    if (!stored)
        return std::optional<Session>();
    auto const now = cloud.clock->now_unix_ms();
    if (__int128(stored->expires_at) - now > REFRESH_MARGIN_MS)
        return stored;

    auto answer = backend_request(backend, "POST", REFRESH_PATH, Json { { "refresh_token", stored->refresh_token } },
        std::nullopt, std::nullopt);
    if (!answer) {
        if (!is_refusal(answer.error().status_code))
            return tl::unexpected(answer.error());
        auto data = cloud.data->lock();
        if (cloud.flags.session_generation->load() == generation)
            forget_account(*data, cloud.flags);
        return std::optional<Session>();
    }
    auto session = session_from_token_response(*answer, cloud.clock->now_unix_ms());
    if (!session)
        return tl::unexpected(session.error());
    auto data = cloud.data->lock();
    if (cloud.flags.session_generation->load() != generation)
        return std::optional<Session>();
    data->session = *session;
    return std::optional<Session>(std::move(*session));
}
