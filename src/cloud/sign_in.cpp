#include "cloud/sign_in.h"
#include "base/fatal.h"
#include "base/text.h"
#include "cloud/pkce.h"
#include "cloud/query_param.h"
#include "cloud/session.h"
#include "cloud/sync.h"

#include <system_error>
#include <thread>

namespace {

constexpr char const* TOKEN_BY_CODE_PATH = "/auth/v1/token?grant_type=pkce";

std::string cut(std::string text)
{
    return std::string(utf8_prefix(text, MAX_ERROR_CHARS));
}

// The session the browser's return leads to, or the failure text.
Result<Session> outcome_of(Cloud const& cloud, std::string const& query, std::string const& verifier)
{
    auto const code = query_param(query, "code");
    if (!code) {
        if (auto text = query_param(query, "error_description"))
            return fail(cut(std::move(*text)));
        if (auto text = query_param(query, "error"))
            return fail(cut(std::move(*text)));
        return fail("no code");
    }
    auto answer = backend_request(cloud.backend(), "POST", TOKEN_BY_CODE_PATH,
        Json { { "auth_code", *code }, { "code_verifier", verifier } }, std::nullopt, std::nullopt);
    if (!answer)
        return fail(answer.error().error_text);
    auto session = session_from_token_response(*answer, cloud.clock->now_unix_ms());
    if (!session)
        return fail(session.error().error_text);
    return std::move(*session);
}

}

std::string port_taken_text(std::uint16_t port)
{
    return "พอร์ต " + std::to_string(port) + " ถูกใช้อยู่ ลองปิดแล้วเปิด ORVEN ใหม่";
}

std::string authorize_url(std::string const& base_url, std::string const& challenge, std::uint16_t port)
{
    auto const redirect = "http://127.0.0.1:" + std::to_string(port) + "/callback";
    return base_url + "/auth/v1/authorize?provider=google&redirect_to=" + percent_encode(redirect)
        + "&code_challenge=" + challenge + "&code_challenge_method=s256";
}

Result<void> sign_in(Cloud const& cloud, std::uint16_t port)
{
    auto& signing_in = *cloud.flags.signing_in;
    if (signing_in.exchange(true))
        return {};
    auto const backend = cloud.backend();
    if (auto ready = backend_ready(backend); !ready) {
        signing_in.store(false);
        return fail(ready.error().error_text);
    }
    auto listener = Listener::open(port);
    if (!listener) {
        signing_in.store(false);
        return fail(port_taken_text(port));
    }
    auto pkce = make_pkce();
    if (auto opened = cloud.open_url(authorize_url(backend_base_url(backend), pkce.challenge, listener->port())); !opened) {
        signing_in.store(false);
        return fail(opened.error().text);
    }
    // The wait is timed from here, before the thread runs.
    auto const started_ms = cloud.clock->monotonic_ms();
    try {
        std::thread(sign_in_callback_server, cloud, std::move(*listener), std::move(pkce.verifier), started_ms).detach();
    } catch (std::system_error const&) {
        fatal("the sign-in callback thread cannot start");
    }
    return {};
}

void sign_in_callback_server(Cloud cloud, Listener listener, std::string verifier, std::int64_t started_ms)
{
    auto request = wait_for_callback(listener, cloud.timings, *cloud.clock, started_ms);
    Result<Session> outcome = tl::unexpected(Error {});
    if (request)
        outcome = outcome_of(cloud, request->query, verifier);
    else
        outcome = tl::unexpected(request.error());
    if (request)
        send_page(request->connection, outcome ? success_page() : failure_page(), cloud.timings);
    // The verifier is spent; the listener closes before the flag frees the port for a retry.
    verifier.clear();
    if (request)
        request->connection.close();
    listener.close();
    cloud.flags.signing_in->store(false);

    if (!outcome) {
        cloud.emit("auth", event_failure(outcome.error().text));
        return;
    }
    {
        auto data = cloud.data->lock();
        data->session = std::move(*outcome);
        cloud.flags.session_generation->fetch_add(1);
        cloud.flags.full_sync_pending->store(true);
    }
    cloud.save();
    cloud.emit("auth", event_success());
    cloud.show_main_window();
    sync_summaries(cloud, SyncKind::full);
}
