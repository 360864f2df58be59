// The browser sign-in: authorization code with a proof key and a loopback redirect.
#pragma once

#include "base/result.h"
#include "cloud/callback_listener.h"
#include "cloud/cloud.h"

#include <cstdint>
#include <string>

// Error texts are cut to this many code points before they reach the page.
inline constexpr std::size_t MAX_ERROR_CHARS = 200;

// "พอร์ต <port> ถูกใช้อยู่ ลองปิดแล้วเปิด ORVEN ใหม่".
std::string port_taken_text(std::uint16_t port);

// The authorize page's URL for a challenge, redirecting to http://127.0.0.1:<port>/callback.
std::string authorize_url(std::string const& base_url, std::string const& challenge, std::uint16_t port);

// The command, on the event-loop thread: claims `signing_in`, opens the listener, opens the
// authorize page in the browser and starts the callback thread. Success also when a sign-in
// already waits (nothing else happens then); the error text when it cannot start.
Result<void> sign_in(Cloud const& cloud, std::uint16_t port = CALLBACK_PORT);

// The callback thread's body: waits for the browser from `started_ms` (monotonic) on,
// exchanges the code, answers the browser, stores and saves the session, sends `auth`;
// after a success it brings the window forward and runs the first, full sync.
void sign_in_callback_server(Cloud cloud, Listener listener, std::string verifier, std::int64_t started_ms);
