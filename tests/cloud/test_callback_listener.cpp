// The sign-in listener's byte-level behaviour, on a free port.
#include "cloud/callback_listener.h"
#include "cloud/pkce.h"
#include "cloud/query_param.h"
#include "cloud_fixture.h"

#include <gtest/gtest.h>

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

std::string head_for(std::string const& request_line, std::vector<std::string> const& headers)
{
    std::string head = request_line + "\r\n";
    for (auto const& h : headers)
        head += h + "\r\n";
    return head + "\r\n";
}

CloudTimings short_timings()
{
    CloudTimings timings;
    timings.sign_in_wait = std::chrono::seconds(5);
    timings.callback_read = std::chrono::milliseconds(150);
    timings.accept_poll = std::chrono::milliseconds(10);
    return timings;
}

}

TEST(Pkce, challenge_is_base64url_of_sha256)
{
    EXPECT_EQ(pkce_challenge("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"), "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    struct Case {
        std::vector<std::uint8_t> bytes;
        char const* text;
    } const cases[] = {
        { {}, "" }, { { 'f' }, "Zg" }, { { 'f', 'o' }, "Zm8" }, { { 'f', 'o', 'o' }, "Zm9v" },
        { { 'f', 'o', 'o', 'b' }, "Zm9vYg" }, { { 0xfb, 0xff }, "-_8" }, { { 0xff, 0xff, 0xbe }, "__--" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(base64url(c.bytes), c.text) << c.text;

    auto const a = make_pkce();
    auto const b = make_pkce();
    EXPECT_EQ(a.verifier.size(), 43u);
    EXPECT_EQ(a.challenge.size(), 43u);
    EXPECT_EQ(a.challenge, pkce_challenge(a.verifier));
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"), std::string::npos);
}

TEST(QueryParam, decodes_the_first_matching_piece)
{
    struct Case {
        char const* query;
        char const* name;
        std::optional<std::string> value;
    } const cases[] = {
        { "code=a%2Bb+c", "code", "a+b c" },
        { "code=", "code", "" },
        { "code", "code", std::nullopt },
        { "x=1&&code=2&code=3", "code", "2" },
        { "Code=1", "code", std::nullopt },
        { "code=a=b", "code", "a=b" },
        { "code=100%", "code", "100%" },
        { "code=%zz%4", "code", "%zz%4" },
        { "code=%e0%B8%81", "code", "ก" },
        { "code=%FF", "code", "\xEF\xBF\xBD" },
        { "", "code", std::nullopt },
        { "error=access_denied&error_description=User+cancelled", "error_description", "User cancelled" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(query_param(c.query, c.name), c.value) << c.query << " / " << c.name;
}

TEST(CallbackQuery, only_the_browsers_return_to_callback_counts)
{
    std::string const host = "Host: 127.0.0.1:47321";
    struct Case {
        char const* name;
        std::string head;
        std::optional<std::string> query;
    } const cases[] = {
        { "code", head_for("GET /callback?code=x HTTP/1.1", { host }), "code=x" },
        { "no query", head_for("GET /callback HTTP/1.1", { host }), "" },
        { "empty query", head_for("GET /callback? HTTP/1.1", { host }), "" },
        { "navigate", head_for("GET /callback?code=x HTTP/1.1", { host, "Sec-Fetch-Mode: navigate" }), "code=x" },
        { "header names in any case", head_for("GET /callback?a HTTP/1.1", { "host:127.0.0.1:47321 ", "sec-fetch-mode: Navigate" }), "a" },
        { "longer path", head_for("GET /callbackx?code=q HTTP/1.1", { host }), std::nullopt },
        { "sub path", head_for("GET /callback/x?code=q HTTP/1.1", { host }), std::nullopt },
        { "favicon", head_for("GET /favicon.ico HTTP/1.1", { host }), std::nullopt },
        { "post", head_for("POST /callback?code=x HTTP/1.1", { host }), std::nullopt },
        { "lower-case method", head_for("get /callback?code=x HTTP/1.1", { host }), std::nullopt },
        { "image of a web page", head_for("GET /callback?code=x HTTP/1.1", { host, "Sec-Fetch-Mode: no-cors" }), std::nullopt },
        { "script fetch", head_for("GET /callback?code=x HTTP/1.1", { host, "Sec-Fetch-Mode: cors" }), std::nullopt },
        { "the browser's return from another site",
            head_for("GET /callback?code=x HTTP/1.1", { host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: document" }),
            "code=x" },
        { "destination in any case", head_for("GET /callback?code=x HTTP/1.1", { host, "sec-fetch-dest: Document" }), "code=x" },
        { "a web page's frame",
            head_for("GET /callback?error=x HTTP/1.1", { host, "Sec-Fetch-Site: cross-site", "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: iframe" }),
            std::nullopt },
        { "a frame of a frameset", head_for("GET /callback?error=x HTTP/1.1", { host, "Sec-Fetch-Mode: navigate", "Sec-Fetch-Dest: frame" }), std::nullopt },
        { "an embedded object", head_for("GET /callback?error=x HTTP/1.1", { host, "Sec-Fetch-Dest: object" }), std::nullopt },
        { "other host", head_for("GET /callback?code=x HTTP/1.1", { "Host: localhost:47321" }), std::nullopt },
        { "other port", head_for("GET /callback?code=x HTTP/1.1", { "Host: 127.0.0.1:80" }), std::nullopt },
        { "no host", head_for("GET /callback?code=x HTTP/1.1", {}), std::nullopt },
        { "two hosts", head_for("GET /callback?code=x HTTP/1.1", { host, host }), std::nullopt },
        { "header without colon", head_for("GET /callback?code=x HTTP/1.1", { host, "junk" }), std::nullopt },
        { "no target", head_for("GET", { host }), std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(callback_query(c.head, 47321), c.query) << c.name;
}

TEST(ReadRequestHead, gathers_a_request_split_across_reads)
{
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Socket reader(pair[0]), writer(pair[1]);
    std::string const part1 = "GET /callback?code=x HTTP/1.1\r\nHo";
    std::string const part2 = "st: 127.0.0.1:47321\r\n\r\nleftover";
    ASSERT_EQ(::write(writer.fd(), part1.data(), part1.size()), static_cast<ssize_t>(part1.size()));
    std::optional<std::string> head;
    std::thread reading([&] { head = read_request_head(reader.fd(), std::chrono::seconds(5)); });
    // The second part goes out only once the first has been read on its own.
    int unread = 1;
    while (unread > 0 && ::ioctl(reader.fd(), FIONREAD, &unread) == 0)
        std::this_thread::yield();
    ASSERT_EQ(::write(writer.fd(), part2.data(), part2.size()), static_cast<ssize_t>(part2.size()));
    reading.join();
    EXPECT_EQ(head, "GET /callback?code=x HTTP/1.1\r\nHost: 127.0.0.1:47321\r\n\r\n");
}

TEST(ReadRequestHead, takes_a_head_as_long_as_the_limit_and_no_longer)
{
    auto const head_of_size = [](std::size_t size) {
        std::string const start = "GET /callback?code=x HTTP/1.1\r\nCookie: ";
        return start + std::string(size - start.size() - 4, 'c') + "\r\n\r\n";
    };
    struct Case {
        char const* name;
        std::size_t size;
        bool taken;
    } const cases[] = {
        { "a head of 40 KiB", 40 * 1024, true },
        { "a head of exactly the limit", MAX_REQUEST_HEAD, true },
        { "one byte more", MAX_REQUEST_HEAD + 1, false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Socket reader(pair[0]), writer(pair[1]);
        auto const bytes = head_of_size(c.size);
        std::thread writing([&] { send_all(writer.fd(), bytes); });
        auto const head = read_request_head(reader.fd(), std::chrono::seconds(5));
        reader.close();
        writing.join();
        EXPECT_EQ(head, c.taken ? std::optional(bytes) : std::nullopt);
    }
}

TEST(ReadRequestHead, gives_nothing_without_an_end_of_headers)
{
    struct Case {
        char const* name;
        std::string bytes;
        bool close_after;
    } const cases[] = {
        { "peer stops early", "GET /callback?code=x HTTP/1.1\r\n", true },
        { "time runs out", "GET /callback?code=x HTTP/1.1\r\n", false },
        { "buffer fills", "GET /" + std::string(MAX_REQUEST_HEAD, 'a') + "\r\n\r\n", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        int pair[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
        Socket reader(pair[0]), writer(pair[1]);
        std::thread writing([&] {
            std::string_view rest = c.bytes;
            while (!rest.empty()) {
                auto n = ::write(writer.fd(), rest.data(), rest.size());
                if (n <= 0)
                    break;
                rest.remove_prefix(static_cast<std::size_t>(n));
            }
            if (c.close_after)
                ::shutdown(writer.fd(), SHUT_WR);
        });
        EXPECT_EQ(read_request_head(reader.fd(), std::chrono::milliseconds(150)), std::nullopt);
        reader.close();
        writing.join();
    }
}

TEST(WaitForCallback, answers_404_to_everything_else_and_keeps_waiting)
{
    auto listener = Listener::open(0);
    ASSERT_TRUE(listener) << listener.error().text;
    auto const port = listener->port();
    Result<CallbackRequest> request = fail("not yet");
    std::thread waiting([&] { request = wait_for_callback(*listener, short_timings(), system_clock(), system_clock().monotonic_ms()); });

    std::string const not_found(NOT_FOUND_ANSWER);
    ASSERT_EQ(not_found.size(), 64u);
    EXPECT_EQ(raw_exchange(port, browser_request("/favicon.ico", port)), not_found);
    EXPECT_EQ(raw_exchange(port, browser_request("/callbackx?code=q", port)), not_found);
    EXPECT_EQ(raw_exchange(port, "GET /callback?code=q HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n"), not_found);
    EXPECT_EQ(raw_exchange(port, ""), not_found);
    EXPECT_EQ(raw_exchange(port, head_for("GET /callback?code=q HTTP/1.1", { "Host: evil.example" })), not_found);

    std::string answer;
    std::thread browser([&] { answer = raw_exchange(port, browser_request("/callback?code=abc&state=1", port)); });
    waiting.join();
    ASSERT_TRUE(request) << request.error().text;
    EXPECT_EQ(request->query, "code=abc&state=1");
    send_page(request->connection, success_page(), short_timings());
    request->connection.close();
    browser.join();

    auto const page = success_page();
    EXPECT_EQ(answer, "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " + std::to_string(page.size())
            + "\r\nConnection: close\r\n\r\n" + page);
    EXPECT_NE(page.find("เข้าสู่ระบบแล้ว"), std::string::npos);
    EXPECT_NE(page.find("<title>ORVEN</title>"), std::string::npos);
    EXPECT_NE(failure_page().find("เข้าสู่ระบบไม่สำเร็จ"), std::string::npos);
}

TEST(WaitForCallback, ends_with_the_time_out_text_once_300_seconds_have_passed)
{
    struct Case {
        std::int64_t elapsed_ms;
        bool timed_out;
    } const cases[] = { { 299'999, false }, { 300'000, true } };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.elapsed_ms);
        auto listener = Listener::open(0);
        ASSERT_TRUE(listener);
        auto const port = listener->port();
        FakeClock clock;
        auto timings = short_timings();
        timings.sign_in_wait = CloudTimings {}.sign_in_wait; // the program's own
        Result<CallbackRequest> request = fail("not yet");
        auto const started_ms = clock.monotonic_ms();
        std::thread waiting([&] { request = wait_for_callback(*listener, timings, clock, started_ms); });
        clock.advance_ms(c.elapsed_ms);
        std::thread browser;
        if (!c.timed_out) {
            // Still waiting: the browser's return is taken.
            browser = std::thread([port] { raw_exchange(port, browser_request("/callback?code=late", port)); });
        }
        waiting.join();
        if (c.timed_out) {
            ASSERT_FALSE(request);
            EXPECT_EQ(request.error().text, "หมดเวลา (5 นาที) ลองกดเข้าสู่ระบบใหม่");
        } else {
            ASSERT_TRUE(request) << request.error().text;
            EXPECT_EQ(request->query, "code=late");
            request->connection.close();
            browser.join();
        }
    }
}

namespace {

// The listener waiting on a thread, on a clock that moves only when the test moves it, so
// that no connection runs out of time unless the test says so.
class HeldWait {
public:
    HeldWait()
    {
        m_timings.callback_read = std::chrono::milliseconds(50);
        m_waiting = std::thread([this] {
            m_request = wait_for_callback(*m_listener, m_timings, m_clock, m_clock.monotonic_ms());
            m_ended = true;
        });
    }
    ~HeldWait()
    {
        if (m_waiting.joinable()) {
            m_clock.advance_ms(m_timings.sign_in_wait.count());
            m_waiting.join();
        }
    }

    std::uint16_t port() const { return m_listener->port(); }
    FakeClock& clock() { return m_clock; }
    CloudTimings const& timings() const { return m_timings; }

    // Sends the browser's return (with the given header lines besides its own) and answers
    // it once the wait has taken it. A return the wait does not take is answered at once
    // (the 404), and that answer is given while the wait goes on.
    std::string browser_returns(std::string const& target, std::string const& extra_headers = "")
    {
        auto request = browser_request(target, port());
        request.insert(request.size() - 2, extra_headers);
        auto browser = std::async(std::launch::async, [&] { return raw_exchange(port(), request); });
        while (!m_ended.load()) {
            if (browser.wait_for(std::chrono::milliseconds(10)) == std::future_status::ready)
                return browser.get();
        }
        m_waiting.join();
        EXPECT_TRUE(m_request) << m_request.error().text;
        if (m_request) {
            EXPECT_EQ(m_request->query, target.substr(target.find('?') + 1));
            send_page(m_request->connection, success_page(), m_timings);
            m_request->connection.close();
        }
        return browser.get();
    }

private:
    Result<Listener> m_listener = Listener::open(0);
    FakeClock m_clock;
    CloudTimings m_timings = short_timings();
    Result<CallbackRequest> m_request = fail("not yet");
    std::atomic<bool> m_ended { false };
    std::thread m_waiting;
};

}

TEST(WaitForCallback, idle_connections_do_not_keep_the_browsers_return_waiting)
{
    HeldWait wait;
    std::vector<Socket> idle;
    for (int i = 0; i < 100; ++i)
        idle.push_back(connect_loopback(wait.port()));

    EXPECT_TRUE(wait.browser_returns("/callback?code=abc").starts_with("HTTP/1.1 200 OK\r\n"));
    // Served side by side, none of them was answered ahead of the browser; they close with the wait.
    for (auto const& connection : idle)
        EXPECT_EQ(read_until_closed(connection), "");
}

TEST(WaitForCallback, each_held_connection_keeps_its_own_limits)
{
    HeldWait wait;
    std::string const not_found(NOT_FOUND_ANSWER);
    auto const early = connect_loopback(wait.port());
    auto const oversized = connect_loopback(wait.port());
    std::string const bytes = "GET /" + std::string(MAX_REQUEST_HEAD, 'a');
    ASSERT_EQ(::send(oversized.fd(), bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(read_until_closed(oversized), not_found);

    // Only the connection whose time ran out is answered; one made later is still held.
    wait.clock().advance_ms(wait.timings().callback_read.count() - 1);
    auto const later = connect_loopback(wait.port());
    wait.clock().advance_ms(1);
    EXPECT_EQ(read_until_closed(early), not_found);

    EXPECT_TRUE(wait.browser_returns("/callback?code=abc").starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(read_until_closed(later), "");
}

TEST(WaitForCallback, a_browser_return_with_many_cookies_ends_the_wait)
{
    // What a browser sends when local web apps have left their cookies for 127.0.0.1.
    std::string cookies = "Cookie: ";
    for (int i = 0; cookies.size() < 60 * 1024; ++i)
        cookies += "app" + std::to_string(i) + "_session=" + std::string(400, 'a' + i % 26) + "; ";
    cookies += "last=1\r\n";
    HeldWait wait;
    EXPECT_TRUE(wait.browser_returns("/callback?code=abc", cookies).starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST(WaitForCallback, the_oldest_held_connection_makes_room_at_the_cap)
{
    HeldWait wait;
    std::vector<Socket> idle;
    for (std::size_t i = 0; i < MAX_HELD_CONNECTIONS + 1; ++i)
        idle.push_back(connect_loopback(wait.port()));
    EXPECT_EQ(read_until_closed(idle.front()), std::string(NOT_FOUND_ANSWER));

    // The browser's connection takes the place of the next oldest.
    EXPECT_TRUE(wait.browser_returns("/callback?code=abc").starts_with("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(read_until_closed(idle[1]), std::string(NOT_FOUND_ANSWER));
    for (std::size_t i = 2; i < idle.size(); ++i)
        EXPECT_EQ(read_until_closed(idle[i]), "") << i;
}

TEST(Listener, a_second_live_listener_on_a_port_is_refused)
{
    auto first = Listener::open(0);
    ASSERT_TRUE(first);
    EXPECT_FALSE(Listener::open(first->port()));
}
