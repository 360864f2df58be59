// The one door to the hosted backend: `backend_request` joins the base URL and a path,
// adds the fixed headers, sends an optional JSON body and turns the outcome into a JSON
// value or an `ApiError` whose text can be shown to the user unchanged.
//
// Blocking, lock-free and stateless between calls: each call makes its own HTTP client.
#pragma once

#include "base/result.h"
#include "cloud/backend_settings.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

using Json = nlohmann::json;

// A failed backend call. `status_code` is the HTTP status, 0 when no answer came.
struct ApiError {
    std::uint16_t status_code = 0;
    std::string error_text;

    bool operator==(ApiError const&) const = default;
};

template<typename T>
using ApiResult = Result<T, ApiError>;

inline tl::unexpected<ApiError> api_fail(std::uint16_t status_code, std::string error_text)
{
    return tl::unexpected<ApiError>(ApiError { status_code, std::move(error_text) });
}

// "ออฟไลน์ / ต่อเน็ตไม่ได้ (" + description + ")", with status 0.
ApiError offline_error(std::string_view description);

// The environment variable that replaces the installation's base URL, read on every call.
inline constexpr char const* BASE_URL_VARIABLE = "ORVEN_SUPABASE_URL";

inline constexpr std::chrono::milliseconds REQUEST_DEADLINE { 20'000 };

class Backend {
public:
    // `test_ca` adds trust in one certificate file (tests only); verification stays on.
    explicit Backend(BackendSettings settings, std::optional<std::filesystem::path> test_ca = std::nullopt,
        std::chrono::milliseconds deadline = REQUEST_DEADLINE)
        : m_settings(std::move(settings))
        , m_test_ca(std::move(test_ca))
        , m_deadline(deadline)
    {
    }

    BackendSettings const& settings() const { return m_settings; }
    std::optional<std::filesystem::path> const& test_ca() const { return m_test_ca; }
    std::chrono::milliseconds deadline() const { return m_deadline; }

private:
    BackendSettings m_settings;
    std::optional<std::filesystem::path> m_test_ca;
    std::chrono::milliseconds m_deadline;
};

// The variable's value when it is set and valid UTF-8, used verbatim; else the settings' URL.
std::string backend_base_url(Backend const& backend);

// Success, or the offline error every call would give: no anonymous key, or a base URL that
// is neither https nor http on 127.0.0.1 / localhost.
ApiResult<void> backend_ready(Backend const& backend);

// `path` begins with "/" and holds the query, its values already percent-encoded. Without
// `bearer` the anonymous key is sent in its place. The result is null for an empty or
// unreadable success answer.
ApiResult<Json> backend_request(Backend const& backend, std::string_view method, std::string_view path,
    std::optional<Json> const& body, std::optional<std::string> const& bearer,
    std::optional<std::string> const& prefer);

// Every byte but the ASCII letters, digits and "-", "_", ".", "~" as "%XX" (upper case).
std::string percent_encode(std::string_view value);

// The answer size and JSON depth past which a body counts as unreadable.
inline constexpr std::size_t MAX_ANSWER_BYTES = 16 * 1024 * 1024;
inline constexpr std::size_t MAX_JSON_DEPTH = 128;
inline constexpr int MAX_REDIRECTS = 5;
