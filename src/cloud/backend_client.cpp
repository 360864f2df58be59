/*
 * Sends one JSON call to the backend over libcurl and returns either its JSON value or an
 * ApiError. backend_request checks the key and the URL, builds the headers once, then loops:
 * perform makes one transfer, a redirect changes the URL and perhaps the method, and any other
 * status ends the loop. One curl handle serves every hop, so perform resets it first. Failures
 * without a complete answer go through offline_error and carry status 0, while an answer of 400 or
 * above keeps its own status. backend_ready runs the same checks without sending anything.
 */
#include "cloud/backend_client.h"
#include "base/text.h"
#include "cloud/backend_answer.h"

#include <curl/curl.h>

#include <cstdlib>
#include <memory>
#include <mutex>

namespace {

// offline_error closes the bracket opened here.
constexpr std::string_view OFFLINE_PREFIX = "ออฟไลน์ / ต่อเน็ตไม่ได้ (";

struct CurlDeleter {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
    void operator()(CURLU* url) const { curl_url_cleanup(url); }
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlDeleter>;

void init_curl_once()
{
    // libcurl's global setup must come before its other calls, and threads may arrive here
    // together.
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string url_part(CURLU* url, CURLUPart part, unsigned flags = 0)
{
    // libcurl allocates the text, so it is copied and then freed with curl_free. A missing part
    // and a failed read both come back empty.
    char* text = nullptr;
    if (curl_url_get(url, part, &text, flags) != CURLUE_OK || !text)
        return {};
    std::string out(text);
    curl_free(text);
    return out;
}

struct Origin {
    std::string scheme;
    std::string host;
    std::string port;

    bool same_as(Origin const& other) const
    {
        return scheme == other.scheme && ascii_iequals(host, other.host) && port == other.port;
    }
};

Origin origin_of(CURLU* url)
{
    return Origin { url_part(url, CURLUPART_SCHEME), url_part(url, CURLUPART_HOST),
        url_part(url, CURLUPART_PORT, CURLU_DEFAULT_PORT) };
}

// https everywhere; plain http only to a backend on this machine.
bool allowed(Origin const& origin)
{
    if (ascii_iequals(origin.scheme, "https"))
        return true;
    // Only these two spellings pass; plain http to ::1 is refused.
    return ascii_iequals(origin.scheme, "http") && (origin.host == "127.0.0.1" || ascii_iequals(origin.host, "localhost"));
}

ApiResult<CurlUrl> parse_url(std::string const& text)
{
    CurlUrl url(curl_url());
    if (!url)
        return tl::unexpected(offline_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));
    if (auto rc = curl_url_set(url.get(), CURLUPART_URL, text.c_str(), 0); rc != CURLUE_OK)
        return tl::unexpected(offline_error(curl_url_strerror(rc)));
    if (!allowed(origin_of(url.get())))
        return tl::unexpected(offline_error(curl_easy_strerror(CURLE_UNSUPPORTED_PROTOCOL)));
    return url;
}

struct Answer {
    long status = 0;
    std::string body;
    // False when the body went past MAX_ANSWER_BYTES; the body is then left empty but the status
    // still counts.
    bool body_readable = true;
    std::string location; // the absolute target of a redirect, when the answer has one
};

struct BodySink {
    std::string bytes;
    bool overflow = false;
};

size_t write_body(char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<BodySink*>(user);
    auto const n = size * count;
    // Checked before appending, so the buffer never exceeds the limit. Returning 0 makes libcurl
    // stop with a write error, and the flag lets perform tell this stop from a real failure.
    if (sink.bytes.size() + n > MAX_ANSWER_BYTES) {
        sink.overflow = true;
        return 0;
    }
    sink.bytes.append(data, n);
    return n;
}

// Whether the latest head (an interim one or the final one) ended with its blank line:
// libcurl takes a close right after a whole header line as the end of the head.
struct HeadSink {
    bool ended = false;
};

size_t read_head_line(char* data, size_t size, size_t count, void* user)
{
    auto& sink = *static_cast<HeadSink*>(user);
    auto const n = size * count;
    std::string_view const line(data, n);
    // Each status line opens a new head: a 100 followed by a 200 sets the flag, clears it and sets
    // it again.
    if (ascii_iequals(line.substr(0, 5), "HTTP/"))
        sink.ended = false;
    else if (line == "\r\n" || line == "\n")
        sink.ended = true;
    return n;
}

// What one request sends; a redirect may replace it with a GET without a body.
struct Hop {
    std::string method;
    std::optional<std::string> body;
};

ApiResult<Answer> perform(CURL* curl, Backend const& backend, CURLU* url, Hop const& hop, curl_slist* headers,
    std::chrono::milliseconds remaining)
{
    // Clears the options of the hop before, including its pointers to that call's local sinks, but
    // keeps open connections for reuse.
    curl_easy_reset(curl);
    BodySink sink;
    HeadSink head;
    char error_buffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for timeouts, which would not suit a program with several
    // threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    // libcurl takes 0 as no timeout at all, hence the minimum of 1.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(1, remaining.count())));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, write_body);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, read_head_line);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &head);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error_buffer);
    if (backend.test_ca())
        curl_easy_setopt(curl, CURLOPT_CAINFO, backend.test_ca()->c_str());
    if (hop.method == "GET" && !hop.body) {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    } else {
        // Methods such as PATCH or DELETE only replace the name in the request line; a body, if
        // there is one, is still set up as for a POST.
        if (hop.method != "POST")
            curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, hop.method.c_str());
        if (hop.body || hop.method == "POST") {
            auto const& text = hop.body ? *hop.body : std::string();
            // The size must be set before the copy, as libcurl copies that many bytes at once and
            // would otherwise measure up to the first zero byte. A POST without a body sends
            // length 0.
            curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(text.size()));
            curl_easy_setopt(curl, CURLOPT_COPYPOSTFIELDS, text.c_str());
        }
    }

    auto const rc = curl_easy_perform(curl);
    // The handle outlives this function's buffer, so it must let go of it.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
    Answer answer;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &answer.status);
    // Only a whole final answer is one. An interim 1xx, a status line or headers cut short,
    // or a body shorter than announced says nothing of what the backend did with the call.
    // A body past our own limit is the one exception: the answer was whole until we stopped.
    bool const transferred = rc == CURLE_OK || (rc == CURLE_WRITE_ERROR && sink.overflow);
    if (!transferred || !head.ended || answer.status < 200) {
        // The transfer itself may succeed while the head is incomplete or only interim; it is then
        // reported as a partial one.
        auto const failure = transferred ? CURLE_PARTIAL_FILE : rc;
        std::string description = error_buffer[0] ? error_buffer : curl_easy_strerror(failure);
        return tl::unexpected(offline_error(description));
    }
    answer.body_readable = !sink.overflow;
    if (answer.body_readable)
        answer.body = std::move(sink.bytes);
    // This string belongs to the handle and must be copied before the handle is used again.
    char* location = nullptr;
    if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) == CURLE_OK && location)
        answer.location = location;
    return answer;
}

bool is_redirect(long status)
{
    // Other 3xx codes, such as 304, are not followed and are read like a success.
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string error_text_of(Answer const& answer)
{
    return answer_error_text(answer.status, answer.body_readable ? std::string_view(answer.body) : std::string_view());
}

}

ApiError offline_error(std::string_view description)
{
    std::string text(OFFLINE_PREFIX);
    text += sanitize_utf8(description);
    text += ")";
    return ApiError { 0, std::move(text) };
}

std::string backend_base_url(Backend const& backend)
{
    // The environment variable wins over the settings, and is read anew on each call.
    if (char const* value = std::getenv(BASE_URL_VARIABLE); value && is_valid_utf8(value))
        return value;
    return backend.settings().url;
}

ApiResult<void> backend_ready(Backend const& backend)
{
    if (backend.settings().anon_key.empty())
        return tl::unexpected(offline_error("backend not configured"));
    init_curl_once();
    auto url = parse_url(backend_base_url(backend) + "/");
    if (!url)
        return tl::unexpected(url.error());
    return {};
}

ApiResult<Json> backend_request(Backend const& backend, std::string_view method, std::string_view path,
    std::optional<Json> const& body, std::optional<std::string> const& bearer,
    std::optional<std::string> const& prefer)
{
    // Taken once, before the first hop, so the deadline covers the whole chain of redirects.
    auto const started = std::chrono::steady_clock::now();
    auto const& key = backend.settings().anon_key;
    if (key.empty())
        return tl::unexpected(offline_error("backend not configured"));
    init_curl_once();

    auto url = parse_url(backend_base_url(backend) + std::string(path));
    if (!url)
        return tl::unexpected(url.error());

    curl_slist* list = nullptr;
    auto add = [&](std::string const& line) { list = curl_slist_append(list, line.c_str()); };
    add("apikey: " + key);
    // Without a user's token the key itself serves as the bearer.
    add("Authorization: Bearer " + (bearer ? *bearer : key));
    add("Content-Type: application/json");
    if (prefer)
        add("Prefer: " + *prefer);
    // An empty value removes the Expect header that libcurl may add for larger bodies, and with it
    // the wait for an interim 100.
    add("Expect:");
    // libcurl keeps only a pointer to the list, so it must outlive every transfer below.
    CurlList headers(list);

    CurlHandle curl(curl_easy_init());
    if (!curl || !headers)
        return tl::unexpected(offline_error(curl_easy_strerror(CURLE_OUT_OF_MEMORY)));

    Hop hop { std::string(method), std::nullopt };
    // Invalid UTF-8 inside strings becomes U+FFFD; the default handler would throw.
    if (body)
        hop.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);

    // Every redirect is held against this first origin. Since parse_url has admitted it, a target
    // of the same origin needs no second check of its scheme.
    Origin const origin = origin_of(url->get());
    for (int redirects = 0;; ++redirects) {
        auto const elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
        if (elapsed >= backend.deadline())
            return tl::unexpected(offline_error(curl_easy_strerror(CURLE_OPERATION_TIMEDOUT)));
        auto answer = perform(curl.get(), backend, url->get(), hop, headers.get(), backend.deadline() - elapsed);
        if (!answer)
            return tl::unexpected(answer.error());

        if (is_redirect(answer->status)) {
            // Followed by hand, so that keys and tokens never leave the backend's origin.
            if (redirects == MAX_REDIRECTS)
                return tl::unexpected(offline_error(curl_easy_strerror(CURLE_TOO_MANY_REDIRECTS)));
            if (answer->location.empty())
                return tl::unexpected(offline_error("redirect without a target"));
            CurlUrl next(curl_url());
            if (!next || curl_url_set(next.get(), CURLUPART_URL, answer->location.c_str(), 0) != CURLUE_OK
                || !origin_of(next.get()).same_as(origin))
                return tl::unexpected(offline_error("redirect to another origin refused"));
            // Frees the old URL while the handle still refers to it; the reset at the start of
            // perform drops that pointer before the next transfer.
            url = std::move(next);
            // A 303 turns any method into GET, a 301 or 302 only POST. A PATCH answered with 302,
            // or anything answered with 307 or 308, is sent again with its method and body.
            bool const to_get = answer->status == 303 || ((answer->status == 301 || answer->status == 302) && hop.method == "POST");
            if (to_get)
                hop = Hop { "GET", std::nullopt };
            continue;
        }

        if (answer->status >= 400) {
            auto const status = static_cast<std::uint16_t>(std::min<long>(answer->status, 0xFFFF));
            return api_fail(status, error_text_of(*answer));
        }
        // A body that is too large or not readable as JSON still counts as a success. Callers get
        // null, the same as for a literal JSON null.
        if (!answer->body_readable)
            return Json(nullptr);
        auto value = read_answer_json(answer->body);
        return value ? std::move(*value) : Json(nullptr);
    }
}

std::string percent_encode(std::string_view value)
{
    static constexpr char HEX[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(value.size());
    // Works on bytes, unsigned so that the shift below stays within the table: "é" becomes %C3%A9.
    // A slash is encoded too, as %2F, so this suits single values and not whole paths.
    for (unsigned char c : value) {
        bool const unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-'
            || c == '_' || c == '.' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += HEX[c >> 4];
            out += HEX[c & 15];
        }
    }
    return out;
}
