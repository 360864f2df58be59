/*
 * Plays an auth and table service over real HTTP on a loopback port, with its tokens, codes and
 * rows in memory. A request is logged with its route, then served from a queued canned answer or,
 * failing that, by checks against the stored state. One mutex guards the stores, the queues and
 * the log, and is given up during service only while a held answer waits. The observer hears of
 * the request afterwards. A code or refresh token buys a new token pair, and the access token then
 * decides whose rows a call reaches.
 */
#include "fake_backend.h"

#include <httplib.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <set>
#include <stdexcept>

namespace {

std::string lower(std::string s)
{
    // The unsigned char parameter matters: tolower is undefined for the negative values a plain
    // char may hold, EOF aside.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// base64url(SHA-256(verifier)) without padding, written apart from the program's own code.
std::string s256(std::string const& verifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<unsigned char const*>(verifier.data()), verifier.size(), digest);
    // The 32 digest bytes encode to 44 characters and a terminating NUL, which fit in 64.
    unsigned char out[64] = {};
    int n = EVP_EncodeBlock(out, digest, sizeof digest);
    std::string text(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    for (auto& c : text) {
        if (c == '+')
            c = '-';
        else if (c == '/')
            c = '_';
    }
    // 32 bytes leave a single '=' at the end, so 43 characters remain, the length the authorize
    // route asks of a challenge.
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

// Method and path must both match. A token call with some other grant type falls through to
// `other`, and so gets the 404.
Route route_of(httplib::Request const& req)
{
    if (req.method == "GET" && req.path == "/auth/v1/authorize")
        return Route::authorize;
    if (req.method == "POST" && req.path == "/auth/v1/token") {
        auto const grant = req.get_param_value("grant_type");
        if (grant == "pkce")
            return Route::token_pkce;
        if (grant == "refresh_token")
            return Route::token_refresh;
    }
    if (req.method == "POST" && req.path == "/auth/v1/logout")
        return Route::logout;
    if (req.path == "/rest/v1/daily_summaries") {
        if (req.method == "GET")
            return Route::select;
        if (req.method == "POST")
            return Route::upsert;
        if (req.method == "DELETE")
            return Route::delete_rows;
    }
    return Route::other;
}

Logged logged_of(httplib::Request const& req)
{
    Logged entry { route_of(req), req.method, req.target, req.body, {} };
    for (auto const& [name, value] : req.headers)
        entry.headers[lower(name)] = value;
    return entry;
}

void answer(httplib::Response& res, int status, Json const& body)
{
    res.status = status;
    res.set_content(body.dump(), "application/json");
}

std::vector<std::string> split(std::string const& text, char sep)
{
    std::vector<std::string> out;
    std::size_t start = 0;
    while (true) {
        auto const at = text.find(sep, start);
        // Without a further separator `at` is npos, and substr cuts the oversized length at the
        // end of the text. Empty pieces are kept: "a,,b" gives three, and an empty text gives one.
        out.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return out;
        start = at + 1;
    }
}

// "op.value" of a filter parameter, or nothing when the operator differs.
std::optional<std::string> filter(httplib::Request const& req, char const* name, std::string const& op)
{
    if (req.get_param_value_count(name) != 1)
        return std::nullopt;
    auto const value = req.get_param_value(name);
    // rfind from position 0 tests only the beginning. With op "gte", "gte.2025-03-09" gives
    // "2025-03-09"; the dot in the comparison keeps "gt" from matching it.
    if (value.rfind(op + ".", 0) != 0)
        return std::nullopt;
    return value.substr(op.size() + 1);
}

}

FakeBackend::FakeBackend(std::string anon_key)
    : m_anon_key(std::move(anon_key))
    , m_server(std::make_unique<httplib::Server>())
{
    auto handler = [this](httplib::Request const& req, httplib::Response& res) {
        auto const entry = logged_of(req);
        try {
            serve_request(entry, req, res);
        } catch (std::exception const& e) {
            // A throw, such as std::stoul's on a limit that is no number, becomes a 500 and is
            // still told to the observer.
            answer(res, 500, Json { { "message", std::string("fake backend: ") + e.what() } });
        }
        // Told outside the lock, so the observer may read the rows.
        std::function<void(Logged const&, int)> observer;
        {
            std::lock_guard lock(m_mutex);
            // A copy is called, so on_served() may replace the observer meanwhile.
            observer = m_observer;
        }
        if (observer)
            observer(entry, res.status);
    };
    // The pattern takes every path, so an unknown one is logged too and gets its 404 from
    // handle_locked().
    m_server->Get(".*", handler);
    m_server->Post(".*", handler);
    m_server->Delete(".*", handler);
    // Binding comes before the thread starts, so the port is known, and a failure thrown, in the
    // constructor itself.
    m_port = m_server->bind_to_any_port("127.0.0.1");
    if (m_port <= 0)
        throw std::runtime_error("fake backend cannot bind");
    m_thread = std::thread([this] { m_server->listen_after_bind(); });
    // A stop that came before the loop started would be lost; wait for the loop to run.
    while (!m_server->is_running())
        std::this_thread::yield();
}

FakeBackend::~FakeBackend()
{
    // Held requests are let go first: a handler still waiting would keep the server's loop from
    // finishing, and the join would hang.
    release_held();
    m_server->stop();
    m_thread.join();
}

void FakeBackend::set_user(FakeUser user)
{
    std::lock_guard lock(m_mutex);
    m_user = std::move(user);
}

void FakeBackend::set_token_answer(Json extra)
{
    std::lock_guard lock(m_mutex);
    m_token_extra = std::move(extra);
}

Tokens FakeBackend::issue_tokens(FakeUser const& user)
{
    std::lock_guard lock(m_mutex);
    return issue_locked(user);
}

Tokens FakeBackend::issue_locked(FakeUser const& user)
{
    // Tokens and sign-in codes draw on the same counter, so no number is given twice. If the first
    // draw is for tokens, they are "access-1-" plus the user's id, and "refresh-1".
    auto const n = std::to_string(++m_counter);
    Tokens tokens { "access-" + n + "-" + user.id, "refresh-" + n };
    m_access_tokens[tokens.access_token] = user;
    // The refresh token remembers the access token issued with it, so that a logout can find and
    // drop it.
    m_refresh_tokens[tokens.refresh_token] = Grant { user, tokens.access_token };
    return tokens;
}

void FakeBackend::expire_access_token(std::string const& token)
{
    std::lock_guard lock(m_mutex);
    // The refresh token issued with it stays good, so a client refused with 401 can still refresh.
    m_access_tokens.erase(token);
}

void FakeBackend::queue(Route route, Canned canned)
{
    std::lock_guard lock(m_mutex);
    // Canned answers of a route serve in the order queued, one per request; once they run out,
    // requests are handled normally again.
    m_queued[route].push_back(std::move(canned));
}

void FakeBackend::release_held()
{
    {
        std::lock_guard lock(m_mutex);
        // The flag is not cleared here, so a held answer that comes up later passes without
        // waiting.
        m_release = true;
    }
    m_released.notify_all();
}

void FakeBackend::on_served(std::function<void(Logged const&, int status)> observer)
{
    std::lock_guard lock(m_mutex);
    m_observer = std::move(observer);
}

std::vector<Logged> FakeBackend::log() const
{
    std::lock_guard lock(m_mutex);
    return m_log;
}

std::vector<Logged> FakeBackend::log_of(Route route) const
{
    std::lock_guard lock(m_mutex);
    std::vector<Logged> out;
    for (auto const& entry : m_log)
        if (entry.route == route)
            out.push_back(entry);
    return out;
}

void FakeBackend::put_row(Json row)
{
    std::lock_guard lock(m_mutex);
    upsert_locked(std::move(row));
}

std::vector<Json> FakeBackend::rows() const
{
    std::lock_guard lock(m_mutex);
    return m_rows;
}

void FakeBackend::upsert_locked(Json row)
{
    for (auto& stored : m_rows) {
        if (stored["user_id"] == row["user_id"] && stored["device_id"] == row["device_id"] && stored["date"] == row["date"]) {
            // User, device and date together are the key. The stored row is replaced whole, not
            // merged: a field the new row lacks is gone.
            stored = std::move(row);
            return;
        }
    }
    m_rows.push_back(std::move(row));
}

Json FakeBackend::token_answer(FakeUser const& user, Tokens const& tokens) const
{
    // The extra fields go in first, so the fixed ones below win where names coincide.
    Json body = m_token_extra;
    body["access_token"] = tokens.access_token;
    body["refresh_token"] = tokens.refresh_token;
    body["token_type"] = "bearer";
    body["user"] = Json { { "id", user.id }, { "email", user.email } };
    return body;
}

// The caller holds the mutex. The 7 below is the length of "Bearer ", and a token that has expired
// or was never issued gives nothing.
std::optional<FakeUser> FakeBackend::user_of_bearer(std::string const& authorization) const
{
    if (authorization.rfind("Bearer ", 0) != 0)
        return std::nullopt;
    auto it = m_access_tokens.find(authorization.substr(7));
    if (it == m_access_tokens.end())
        return std::nullopt;
    return it->second;
}

void FakeBackend::serve_request(Logged const& entry, httplib::Request const& req, httplib::Response& res)
{
    std::unique_lock lock(m_mutex);
    // Logged before any wait, so a test can see that a held request has arrived.
    m_log.push_back(entry);
    auto const route = entry.route;

    if (auto& queued = m_queued[route]; !queued.empty()) {
        // The answer is taken off the queue before the wait, which gives up the mutex: another
        // request on this route then gets the next answer, not this one again.
        auto canned = std::move(queued.front());
        queued.pop_front();
        // While this waits the mutex is free, so other requests are served and the test can read
        // the log or change the state.
        if (canned.hold)
            m_released.wait(lock, [this] { return m_release; });
        // Held and then served, a request is judged by the state at its release, not at its
        // arrival: a token expired meanwhile is refused.
        if (canned.serve)
            return handle_locked(entry, req, res);
        res.status = canned.status;
        for (auto const& [name, value] : canned.headers)
            res.set_header(name, value);
        if (!canned.body.empty() || !canned.content_type.empty())
            res.set_content(canned.body, canned.content_type);
        return;
    }
    handle_locked(entry, req, res);
}

// The mutex is held throughout, so the helpers called here must not lock it again. The order of
// the checks decides which error a request wrong in several ways gets.
void FakeBackend::handle_locked(Logged const& entry, httplib::Request const& req, httplib::Response& res)
{
    auto const route = entry.route;
    if (route == Route::other)
        return answer(res, 404, Json { { "message", "no such path" } });

    // This comes before the key check because a browser's visit carries no apikey header.
    if (route == Route::authorize) {
        // The browser's visit: the user signs in as the configured account.
        if (req.get_param_value("provider") != "google" || req.get_param_value("code_challenge_method") != "s256"
            || req.get_param_value("code_challenge").size() != 43 || !req.has_param("redirect_to"))
            return answer(res, 400, Json { { "error_description", "bad authorize request" } });
        auto const code = "code-" + std::to_string(++m_counter);
        // The code is tied to the account configured now; a later set_user() does not change who
        // it signs in.
        m_codes[code] = Flow { req.get_param_value("code_challenge"), m_user };
        res.status = 302;
        res.set_header("Location", req.get_param_value("redirect_to") + "?code=" + code);
        return;
    }

    if (entry.header("apikey") != m_anon_key)
        return answer(res, 401, Json { { "message", "Invalid API key" } });
    if (entry.header("content-type") != "application/json")
        return answer(res, 400, Json { { "message", "Content-Type must be application/json" } });

    std::string const expected_prefer = route == Route::upsert ? "resolution=merge-duplicates,return=minimal"
        : route == Route::delete_rows                           ? "return=minimal"
                                                                : "";
    // Where no Prefer is expected, the second test also refuses one that is present but empty.
    if (entry.header("prefer") != expected_prefer || (expected_prefer.empty() && entry.has_header("prefer")))
        return answer(res, 400, Json { { "message", "unexpected Prefer header" } });

    if (route == Route::token_pkce || route == Route::token_refresh) {
        if (entry.header("authorization") != "Bearer " + m_anon_key)
            return answer(res, 401, Json { { "message", "token calls carry the anonymous key" } });
        // With exceptions turned off, malformed text gives a discarded value, which is no object
        // and so gets the 400.
        auto const body = Json::parse(req.body, nullptr, false);
        if (!body.is_object())
            return answer(res, 400, Json { { "error", "invalid_request" }, { "error_description", "body is not an object" } });
        if (route == Route::token_pkce) {
            auto const code = body.value("auth_code", std::string());
            auto flow = m_codes.find(code);
            if (flow == m_codes.end())
                return answer(res, 404, Json { { "error", "flow_state_not_found" }, { "error_description", "invalid flow state" } });
            // Copied out, since the erase below invalidates the iterator.
            auto const found = flow->second;
            m_codes.erase(flow); // single use, whatever the outcome
            // The code is already spent here, so a wrong verifier cannot be followed by a second
            // try with the right one.
            if (s256(body.value("code_verifier", std::string())) != found.challenge)
                return answer(res, 400, Json { { "error", "invalid_grant" }, { "error_description", "code challenge does not match previously saved code verifier" } });
            return answer(res, 200, token_answer(found.user, issue_locked(found.user)));
        }
        auto grant = m_refresh_tokens.find(body.value("refresh_token", std::string()));
        if (grant == m_refresh_tokens.end())
            return answer(res, 400, Json { { "error", "invalid_grant" }, { "error_description", "Invalid Refresh Token: Refresh Token Not Found" } });
        // The user is copied before the grant goes. Only the refresh token is retired; the access
        // token issued with it stays valid until expired or logged out.
        auto const user = grant->second.user;
        m_refresh_tokens.erase(grant); // rotation: a refresh token serves once
        return answer(res, 200, token_answer(user, issue_locked(user)));
    }

    // From here on a user's access token is needed. The anonymous key, which the token calls
    // carry, is not among the issued tokens and gets the 401.
    auto const user = user_of_bearer(entry.header("authorization"));
    if (!user)
        return answer(res, 401, Json { { "code", "PGRST301" }, { "message", "JWT expired" } });

    if (route == Route::logout) {
        auto const token = entry.header("authorization").substr(7);
        m_access_tokens.erase(token);
        // Only the pair of this sign-in goes; other sign-ins of the same user keep theirs.
        std::erase_if(m_refresh_tokens, [&](auto const& kv) { return kv.second.access_token == token; });
        res.status = 204;
        return;
    }

    if (route == Route::select) {
        auto const from = filter(req, "date", "gte");
        auto const device = filter(req, "device_id", "neq");
        if (!from || !device || req.get_param_value("order") != "date.desc" || !req.has_param("limit") || !req.has_param("select"))
            return answer(res, 400, Json { { "message", "unsupported select" } });
        auto const columns = split(req.get_param_value("select"), ',');
        auto const limit = std::stoul(req.get_param_value("limit"));
        std::vector<Json> found;
        // Dates are compared as text, which follows the calendar as long as they are written like
        // 2025-03-09. The device filter leaves out the caller's own rows.
        for (auto const& row : m_rows)
            if (row.value("user_id", "") == user->id && row.value("date", "") >= *from && row.value("device_id", "") != *device)
                found.push_back(row);
        // Sorting comes before the limit, so the newest rows are kept: of three dates with a limit
        // of 2, the oldest is dropped. Rows of one date stay in stored order.
        std::stable_sort(found.begin(), found.end(), [](Json const& a, Json const& b) { return a.value("date", "") > b.value("date", ""); });
        Json out = Json::array();
        for (std::size_t i = 0; i < found.size() && i < limit; ++i) {
            Json projected = Json::object();
            // A column the row lacks is left out of the answer, not given as null.
            for (auto const& column : columns)
                if (found[i].contains(column))
                    projected[column] = found[i][column];
            out.push_back(std::move(projected));
        }
        return answer(res, 200, out);
    }

    if (route == Route::upsert) {
        if (req.get_param_value("on_conflict") != "user_id,device_id,date")
            return answer(res, 400, Json { { "message", "on_conflict must name user_id,device_id,date" } });
        auto const body = Json::parse(req.body, nullptr, false);
        if (!body.is_array())
            return answer(res, 400, Json { { "message", "body must be an array" } });
        // Every row is checked before the first is stored, so one foreign row refuses the whole
        // batch and leaves the table as it was.
        for (auto const& row : body)
            if (!row.is_object() || row.value("user_id", "") != user->id)
                return answer(res, 403, Json { { "message", "new row violates row-level security policy for table \"daily_summaries\"" } });
        for (auto const& row : body)
            upsert_locked(row);
        res.status = 201;
        return;
    }

    // delete_rows
    auto const target = filter(req, "user_id", "eq");
    if (!target)
        return answer(res, 400, Json { { "message", "delete needs a user_id filter" } });
    // Naming another user's id removes nothing and still gets the 204.
    std::erase_if(m_rows, [&](Json const& row) { return row.value("user_id", "") == *target && *target == user->id; });
    res.status = 204;
}
