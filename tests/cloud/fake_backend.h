// An in-process stand-in for the hosted backend on 127.0.0.1 (tests only): the Auth paths
// with real PKCE S256, single-use codes and refresh-token rotation, the REST table
// `daily_summaries` with rows scoped to the bearer's user and upserts on
// (user_id, device_id, date), answers queued per route, and a log of every request.
// It checks `apikey`, `Authorization`, `Content-Type` and `Prefer` on each call.
#pragma once

#include <nlohmann/json.hpp>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace httplib {
class Server;
struct Request;
struct Response;
}

using Json = nlohmann::json;

inline constexpr char const* TEST_ANON_KEY = "test-anon.key-for-the-fake.backend";

enum class Route {
    authorize,
    token_pkce,
    token_refresh,
    logout,
    select,
    upsert,
    delete_rows,
    other,
};

struct FakeUser {
    std::string id;
    std::string email;
};

// An answer served instead of the route's own handling, once.
struct Canned {
    Canned(int status = 200, std::string body = {}, std::string content_type = "application/json",
        std::vector<std::pair<std::string, std::string>> headers = {}, bool hold = false)
        : status(status)
        , body(std::move(body))
        , content_type(std::move(content_type))
        , headers(std::move(headers))
        , hold(hold)
    {
    }
    // The route's own handling, after an optional hold: lets earlier calls through.
    static Canned served(bool hold = false)
    {
        Canned canned;
        canned.serve = true;
        canned.hold = hold;
        return canned;
    }

    int status = 200;
    std::string body;
    std::string content_type = "application/json";
    std::vector<std::pair<std::string, std::string>> headers;
    // The handler waits until `release_held` (or the server stops) before answering.
    bool hold = false;
    bool serve = false;
};

struct Logged {
    Route route;
    std::string method;
    std::string target; // path and query as sent
    std::string body;
    std::map<std::string, std::string> headers; // names in lower case
    bool has_header(std::string const& name) const { return headers.contains(name); }
    std::string header(std::string const& name) const
    {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

struct Tokens {
    std::string access_token;
    std::string refresh_token;
};

class FakeBackend {
public:
    explicit FakeBackend(std::string anon_key = TEST_ANON_KEY);
    ~FakeBackend();
    FakeBackend(FakeBackend const&) = delete;
    FakeBackend& operator=(FakeBackend const&) = delete;

    int port() const { return m_port; }
    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }

    // The account the authorize page signs in.
    void set_user(FakeUser user);
    // How token answers state the access token's lifetime.
    void set_token_answer(Json extra);
    // A session as a sign-in would have made it, without the browser.
    Tokens issue_tokens(FakeUser const& user);
    void expire_access_token(std::string const& token);

    void queue(Route route, Canned answer);
    void release_held();

    std::vector<Logged> log() const;
    // Called after each request has been answered, with its entry and the answer's status.
    void on_served(std::function<void(Logged const&, int status)> observer);
    std::vector<Logged> log_of(Route route) const;

    void put_row(Json row);
    std::vector<Json> rows() const;

private:
    struct Flow {
        std::string challenge;
        FakeUser user;
    };
    struct Grant {
        FakeUser user;
        std::string access_token;
    };

    void serve_request(Logged const& entry, httplib::Request const& req, httplib::Response& res);
    void handle_locked(Logged const& entry, httplib::Request const& req, httplib::Response& res);
    Tokens issue_locked(FakeUser const& user);
    void upsert_locked(Json row);
    Json token_answer(FakeUser const& user, Tokens const& tokens) const;
    std::optional<FakeUser> user_of_bearer(std::string const& authorization) const;

    std::string const m_anon_key;
    std::unique_ptr<httplib::Server> m_server;
    std::thread m_thread;
    int m_port = 0;

    mutable std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_release = false;
    FakeUser m_user { "11111111-2222-4333-8444-555555555555", "a@example.com" };
    Json m_token_extra = Json { { "expires_in", 3600 } };
    std::map<Route, std::deque<Canned>> m_queued;
    std::vector<Logged> m_log;
    std::function<void(Logged const&, int)> m_observer;
    std::map<std::string, Flow> m_codes;
    std::map<std::string, Grant> m_refresh_tokens;
    std::map<std::string, FakeUser> m_access_tokens;
    std::vector<Json> m_rows;
    std::uint64_t m_counter = 0;
};
