// The fake backend as a process of its own, for tests that drive the real program from
// outside. On 127.0.0.1 at a free port; it prints {"anon_key", "port", "user"} once it
// listens (the account its authorize page signs in), then one line per request answered:
// the route, method, target and status, and the rows the table holds afterwards (no
// headers: they carry the keys). It runs until SIGTERM or SIGINT.
#include "fake_backend.h"

#include <csignal>
#include <iostream>
#include <mutex>
#include <pthread.h>

namespace {

char const* route_name(Route route)
{
    switch (route) {
    case Route::authorize:
        return "authorize";
    case Route::token_pkce:
        return "token_pkce";
    case Route::token_refresh:
        return "token_refresh";
    case Route::logout:
        return "logout";
    case Route::select:
        return "select";
    case Route::upsert:
        return "upsert";
    case Route::delete_rows:
        return "delete_rows";
    case Route::other:
        break;
    }
    return "other";
}

void print(Json const& line)
{
    static std::mutex out;
    std::lock_guard lock(out);
    std::cout << line.dump(-1, ' ', false, Json::error_handler_t::replace) << std::endl;
}

}

int main()
{
    // Blocked before the server's threads start, so they inherit the mask and the signal
    // reaches the wait below.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTERM);
    sigaddset(&stop, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    FakeBackend backend;
    FakeUser const user { "7d0c5b1e-9a43-4c6e-8f21-3b5a9e6d4c10", "day@example.com" };
    backend.set_user(user);
    backend.on_served([&backend](Logged const& entry, int status) {
        print(Json {
            { "route", route_name(entry.route) },
            { "method", entry.method },
            { "target", entry.target },
            { "status", status },
            { "rows", backend.rows() },
        });
    });
    print(Json {
        { "anon_key", TEST_ANON_KEY },
        { "port", backend.port() },
        { "user", Json { { "id", user.id }, { "email", user.email } } },
    });

    int signal = 0;
    sigwait(&stop, &signal);
    return 0;
}
