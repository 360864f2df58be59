/*
 * Checks the backend client end to end over loopback, plus its JSON reader and percent encoding on
 * their own. Most tests queue answers on a FakeBackend, make the call through get() or
 * backend_request(), and then compare the result and the log of requests that arrived. Answers
 * that need exact bytes come from a RawAnswerServer instead. Failures fall into two kinds that the
 * tests keep apart: an HTTP status with the backend's text, and "offline", which has status 0 and
 * a fixed wording.
 */
#include "cloud/backend_answer.h"
#include "cloud/backend_client.h"
#include "cloud_fixture.h"
#include "fake_backend.h"
#include "raw_answer_server.h"

#include <gtest/gtest.h>

namespace {

constexpr char const* SELECT = "/rest/v1/daily_summaries";
// Written out here, while is_offline_text() takes the prefix from offline_error(), so a changed
// wording in the client fails these tests. It ends with the opening bracket of the description.
constexpr std::string_view OFFLINE = "ออฟไลน์ / ต่อเน็ตไม่ได้ (";

// Uses the client's usual deadline unless a test passes a shorter one to see it run out.
Backend backend_for(FakeBackend const& fake, std::chrono::milliseconds deadline = REQUEST_DEADLINE)
{
    return Backend(BackendSettings { fake.base_url(), TEST_ANON_KEY }, std::nullopt, deadline);
}

// The three nullopts are the body, the user's token and the Prefer value. Without a token the call
// carries the anon key as its bearer.
ApiResult<Json> get(Backend const& backend, std::string const& path = SELECT)
{
    return backend_request(backend, "GET", path, std::nullopt, std::nullopt, std::nullopt);
}

// Status 0 sets a call without a usable answer apart from an HTTP failure, whose error keeps the
// status the server sent.
bool is_offline(ApiResult<Json> const& result)
{
    return !result && result.error().status_code == 0 && result.error().error_text.starts_with(OFFLINE)
        && result.error().error_text.ends_with(")");
}

// Arrays inside each other and properly closed: nested(2) is "[[]]". The tests use 128 and 129 to
// stand on both sides of the nesting limit.
std::string nested(std::size_t depth)
{
    return std::string(depth, '[') + std::string(depth, ']');
}

// A port on which nothing listens: bound once, then closed.
int closed_port()
{
    FakeBackend gone;
    return gone.port();
}

// GoogleTest builds the fixture anew for each test, so the log and the queues start empty; within
// one test they carry over from case to case.
class BackendClient : public ::testing::Test {
protected:
    // Keeps a value set in the surrounding environment from replacing the base URLs the tests
    // choose.
    ScopedEnv no_variable { BASE_URL_VARIABLE, std::nullopt };
    FakeBackend fake;
};

}

TEST_F(BackendClient, failed_answers_give_the_backends_text_or_the_status)
{
    // The text is the first string found among the known keys: in {"msg":5,"message":"use this"}
    // the number is passed over, but an empty msg is a string and wins. JSON without such a string
    // gives "HTTP " and the status, and a body that is no JSON is given whole. The two 129-deep
    // bodies differ for that reason: closed brackets are JSON over the limit and give an empty
    // text, unclosed ones are plain text.
    struct Case {
        char const* name;
        int status;
        std::string body;
        char const* content_type;
        std::string text;
    } const cases[] = {
        { "string msg", 401, R"({"msg":"JWT is bad"})", "application/json", "JWT is bad" },
        { "error_description before error", 400, R"({"error":"invalid_grant","error_description":"Refresh expired"})", "application/json", "Refresh expired" },
        { "empty body is an empty msg", 500, "", "", "" },
        { "plain text body whole", 502, "<html><body>Bad gateway</body></html>\n", "text/html", "<html><body>Bad gateway</body></html>\n" },
        { "array gives the status text", 404, "[]", "application/json", "HTTP 404" },
        { "number msg passed over for message", 400, R"({"msg":5,"message":"use this"})", "application/json", "use this" },
        { "empty string still wins", 400, R"({"msg":"","message":"not this"})", "application/json", "" },
        { "no string key", 418, R"({"error":null,"code":7})", "application/json", "HTTP 418" },
        { "invalid UTF-8 repaired", 400, "bad \xFF byte", "text/plain", "bad \xEF\xBF\xBD byte" },
        { "JSON with an invalid byte read as its text", 401, "{\"msg\":\"JWT \xC3( bad\"}", "application/json",
            "JWT \xEF\xBF\xBD( bad" },
        { "128 levels still parse", 400, nested(128), "application/json", "HTTP 400" },
        { "129 levels count as unreadable", 400, nested(129), "application/json", "" },
        { "a stack trace full of brackets whole", 500, "Traceback " + std::string(200, '[') + " boom", "text/plain",
            "Traceback " + std::string(200, '[') + " boom" },
        { "a page whose script nests deep whole", 502, "<html><script>x=" + nested(300) + "</script></html>", "text/html",
            "<html><script>x=" + nested(300) + "</script></html>" },
        { "unclosed brackets are no JSON", 500, std::string(129, '{'), "application/json", std::string(129, '{') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A queued answer is served once, so each case queues its own just before the call that
        // uses it up.
        fake.queue(Route::select, Canned { c.status, c.body, c.content_type, {} });
        auto result = get(backend_for(fake));
        // Ends the test on an unexpected success, since there would be no error to read below.
        ASSERT_FALSE(result);
        EXPECT_EQ(result.error().status_code, c.status);
        EXPECT_EQ(result.error().error_text, c.text);
    }
}

TEST(BackendAnswer, reads_one_json_value_within_the_nesting_limit)
{
    // No value means the body is not exactly one JSON value within the limit. Invalid bytes become
    // U+FFFD before parsing matters: inside a string that leaves valid JSON, after "[1]" it leaves
    // a stray character and the parse fails. The cut sequence E0 B8 becomes one U+FFFD, not two.
    // The literals are split before "b" because a hex escape would otherwise take it as a further
    // digit.
    struct Case {
        char const* name;
        std::string body;
        std::optional<Json> value;
    } const cases[] = {
        { "object", R"( {"a":1} )", Json { { "a", 1 } } },
        { "128 levels", nested(128), Json::parse(nested(128)) },
        { "129 levels", nested(129), std::nullopt },
        { "empty", "", std::nullopt },
        { "two values", "1 2", std::nullopt },
        { "text with many brackets", "oops " + std::string(500, '['), std::nullopt },
        { "an invalid byte in a string", "{\"e\":\"a\xFF" "b\"}", Json { { "e", "a\xEF\xBF\xBD" "b" } } },
        { "a cut sequence and a lone continuation", "[\"\xE0\xB8\",\"\x80\"]", Json::array({ "\xEF\xBF\xBD", "\xEF\xBF\xBD" }) },
        { "an invalid byte outside any string", "[1]\xFF", std::nullopt },
    };
    for (auto const& c : cases)
        EXPECT_EQ(read_answer_json(c.body), c.value) << c.name;
}

TEST_F(BackendClient, successful_answers_give_json_or_null)
{
    // A success stays a success when its body can't be read; the value is then null, the same as
    // for no body at all. The last body is valid JSON, but its two quotes put it 2 bytes over
    // MAX_ANSWER_BYTES.
    struct Case {
        char const* name;
        int status;
        std::string body;
        Json expected;
    } const cases[] = {
        { "204 without body", 204, "", nullptr },
        { "only white space", 200, " \r\n\t ", nullptr },
        { "not JSON", 200, "hello", nullptr },
        { "an object", 200, R"({"b":[1,2],"a":"x"})", Json { { "a", "x" }, { "b", { 1, 2 } } } },
        { "an object with an invalid byte", 200, "{\"a\":\"x\xFF\"}", Json { { "a", "x\xEF\xBF\xBD" } } },
        { "128 levels", 200, nested(128), Json::parse(nested(128)) },
        { "129 levels unreadable", 200, nested(129), nullptr },
        { "over 16 MiB unreadable", 200, "\"" + std::string(MAX_ANSWER_BYTES, 'a') + "\"", nullptr },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        fake.queue(Route::select, Canned { c.status, c.body, "application/json", {} });
        auto result = get(backend_for(fake));
        ASSERT_TRUE(result) << result.error().error_text;
        EXPECT_EQ(*result, c.expected);
    }
}

TEST_F(BackendClient, every_call_carries_the_fixed_headers_and_a_compact_body)
{
    fake.queue(Route::select, Canned { 200, "[]" });
    ASSERT_TRUE(get(backend_for(fake)));
    fake.queue(Route::upsert, Canned { 201, "" });
    ASSERT_TRUE(backend_request(backend_for(fake), "POST", "/rest/v1/daily_summaries?on_conflict=x",
        Json { { "zeta", 1 }, { "alpha", "ก" } }, std::string("user-token"), std::string("return=minimal")));

    auto const log = fake.log();
    ASSERT_EQ(log.size(), 2u);
    auto const& plain = log[0];
    EXPECT_EQ(plain.method, "GET");
    EXPECT_EQ(plain.target, SELECT);
    // The log stores header names in lower case, so they are looked up that way whatever the
    // client sent.
    EXPECT_EQ(plain.header("apikey"), TEST_ANON_KEY);
    EXPECT_EQ(plain.header("authorization"), std::string("Bearer ") + TEST_ANON_KEY);
    EXPECT_EQ(plain.header("content-type"), "application/json");
    EXPECT_FALSE(plain.has_header("prefer"));
    // The client must add no headers of its own such as these two.
    EXPECT_FALSE(plain.has_header("user-agent"));
    EXPECT_FALSE(plain.has_header("expect"));
    EXPECT_EQ(plain.body, "");

    auto const& posted = log[1];
    EXPECT_EQ(posted.method, "POST");
    EXPECT_EQ(posted.target, "/rest/v1/daily_summaries?on_conflict=x");
    EXPECT_EQ(posted.header("apikey"), TEST_ANON_KEY);
    EXPECT_EQ(posted.header("authorization"), "Bearer user-token");
    EXPECT_EQ(posted.header("prefer"), "return=minimal");
    EXPECT_EQ(posted.body, "{\"alpha\":\"ก\",\"zeta\":1}");
}

TEST_F(BackendClient, the_variable_replaces_the_base_url_on_every_call)
{
    FakeBackend other;
    // Built before the variable is set and used throughout, which shows that the variable is read
    // at each call and not kept from construction.
    Backend const backend(BackendSettings { other.base_url(), TEST_ANON_KEY });
    // The two servers answer with different strings, so the result tells which one was reached.
    fake.queue(Route::select, Canned { 200, R"("from the variable")" });
    other.queue(Route::select, Canned { 200, R"("from the settings")" });
    {
        ScopedEnv variable(BASE_URL_VARIABLE, fake.base_url());
        EXPECT_EQ(backend_base_url(backend), fake.base_url());
        EXPECT_EQ(*get(backend), "from the variable");
    }
    EXPECT_EQ(backend_base_url(backend), other.base_url());
    EXPECT_EQ(*get(backend), "from the settings");
    {
        // A value that is not valid UTF-8 counts as not set, and the settings' URL applies.
        ScopedEnv invalid(BASE_URL_VARIABLE, std::string("\xC3("));
        EXPECT_EQ(backend_base_url(backend), other.base_url());
    }
    {
        // Empty: the URL is the path alone, which reaches nobody.
        ScopedEnv empty(BASE_URL_VARIABLE, std::string());
        EXPECT_EQ(backend_base_url(backend), "");
        EXPECT_TRUE(is_offline(get(backend)));
    }
    // One request each: the call with the empty variable reached neither server.
    EXPECT_EQ(fake.log().size(), 1u);
    EXPECT_EQ(other.log().size(), 1u);
}

TEST_F(BackendClient, without_a_key_every_call_is_offline_and_nothing_is_sent)
{
    Backend const keyless(BackendSettings { fake.base_url(), "" });
    EXPECT_TRUE(is_offline(get(keyless)));
    EXPECT_FALSE(backend_ready(keyless));
    // The variable replaces only the address, so it can't make a backend without a key usable.
    ScopedEnv variable(BASE_URL_VARIABLE, fake.base_url());
    EXPECT_TRUE(is_offline(get(keyless)));
    EXPECT_EQ(fake.log().size(), 0u);
    // The same address with a key is ready, so the missing key alone was the reason above.
    EXPECT_TRUE(backend_ready(backend_for(fake)));
}

TEST_F(BackendClient, only_https_or_http_on_this_machine_is_used)
{
    auto const port = std::to_string(fake.port());
    struct Case {
        std::string base;
        bool reaches_fake;
        bool usable_form;
    } const cases[] = {
        { "http://127.0.0.1:" + port, true, true },
        { "http://localhost:" + port, true, true },
        { "HTTP://LOCALHOST:" + port, true, true },
        { "http://127.0.0.2:" + port, false, false },
        { "http://127.0.0.1:" + port + "@example.invalid", false, false },
        { "ftp://127.0.0.1:" + port, false, false },
        { "file:///etc/passwd#", false, false },
        { "127.0.0.1:" + port, false, false },
        { "https://127.0.0.1:" + port, false, true }, // TLS against a plain server fails
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.base);
        // Refused cases leave their answer in the queue, which does no harm as all the answers are
        // alike.
        fake.queue(Route::select, Canned { 200, "[1]" });
        auto result = get(Backend(BackendSettings { c.base, TEST_ANON_KEY }));
        if (c.reaches_fake) {
            ASSERT_TRUE(result) << result.error().error_text;
            EXPECT_EQ(*result, Json::parse("[1]"));
        } else {
            EXPECT_TRUE(is_offline(result)) << (result ? result->dump() : result.error().error_text);
        }
        EXPECT_EQ(backend_ready(Backend(BackendSettings { c.base, TEST_ANON_KEY })).has_value(), c.usable_form);
    }
}

TEST_F(BackendClient, no_answer_is_offline_with_the_clients_description)
{
    auto result = get(Backend(BackendSettings { "http://127.0.0.1:" + std::to_string(closed_port()), TEST_ANON_KEY }));
    ASSERT_TRUE(is_offline(result));
    // The 1 stands for the closing bracket, so at least one byte of description must lie between
    // the brackets.
    EXPECT_GT(result.error().error_text.size(), OFFLINE.size() + 1);
}

TEST_F(BackendClient, the_deadline_ends_a_call_that_gets_no_answer)
{
    // The last argument holds the answer back. It would be a good 200, so an offline result can
    // only come from the 200 ms deadline.
    fake.queue(Route::select, Canned { 200, "[]", "application/json", {}, true });
    auto result = get(backend_for(fake, std::chrono::milliseconds(200)));
    // Released only after the call has returned, so the answer can't arrive in time.
    fake.release_held();
    EXPECT_TRUE(is_offline(result));
}

TEST_F(BackendClient, an_answer_cut_before_it_is_whole_is_offline)
{
    for (auto const& broken : broken_answers()) {
        SCOPED_TRACE(broken.name);
        RawAnswerServer server(broken.bytes);
        Backend const backend(BackendSettings { server.base_url(), TEST_ANON_KEY });
        auto const result = get(backend);
        EXPECT_TRUE(is_offline(result)) << (result ? result->dump() : std::to_string(result.error().status_code) + " " + result.error().error_text);
        // A POST with a body must fail in the same way as the GET, not only the call without one.
        auto const posted = backend_request(backend, "POST", "/rest/v1/daily_summaries", Json::array({ 1 }),
            std::string("t"), std::nullopt);
        EXPECT_TRUE(is_offline(posted)) << (posted ? posted->dump() : posted.error().error_text);
        // One GET and one POST. A call sent again after the cut answer, or a followed redirect,
        // would raise the count.
        EXPECT_EQ(server.answered(), 2);
    }
}

TEST_F(BackendClient, a_whole_final_answer_after_interim_ones_or_ended_by_the_close_counts)
{
    // Builds an answer whose length fits its body: "[1]" gets Content-Length: 3.
    auto const whole = [](std::string const& status_line, std::string const& body) {
        return status_line + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Interim 1xx answers are passed over until the final one, which may be a failure too. Without
    // a length the close of the connection ends the body, and a 204 has none. The chunked body is
    // whole because the 0 chunk follows, which the cut one in broken_answers() lacks.
    struct Case {
        char const* name;
        std::string bytes;
        ApiResult<Json> expected;
    } const cases[] = {
        { "100 Continue, then a 200", "HTTP/1.1 100 Continue\r\n\r\n" + whole("HTTP/1.1 200 OK", "[1]"), Json::parse("[1]") },
        { "two 103s, then a 401", "HTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\nHTTP/1.1 103 Early Hints\r\n\r\n"
                + whole("HTTP/1.1 401 Unauthorized", R"({"msg":"no"})"),
            api_fail(401, "no") },
        { "a body ended by the close", "HTTP/1.0 200 OK\r\n\r\n[2]", Json::parse("[2]") },
        { "a 204 without length", "HTTP/1.1 204 No Content\r\n\r\n", Json(nullptr) },
        { "a whole chunked body", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\n[3]\r\n0\r\n\r\n", Json::parse("[3]") },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        RawAnswerServer server(c.bytes);
        EXPECT_EQ(get(Backend(BackendSettings { server.base_url(), TEST_ANON_KEY })), c.expected);
    }
}

TEST_F(BackendClient, redirects_are_followed_within_the_origin)
{
    auto const here = fake.base_url();
    // First a relative Location, then an absolute one on the same origin; both must be followed.
    // The three answers are served in the order they were queued.
    fake.queue(Route::select, Canned { 302, "", "", { { "Location", "/rest/v1/daily_summaries?hop=1" } } });
    fake.queue(Route::select, Canned { 301, "", "", { { "Location", here + "/rest/v1/daily_summaries?hop=2" } } });
    fake.queue(Route::select, Canned { 200, R"({"done":true})" });
    auto result = get(backend_for(fake));
    ASSERT_TRUE(result) << result.error().error_text;
    EXPECT_EQ(*result, Json::parse(R"({"done":true})"));
    auto const log = fake.log();
    // The first request and two hops, so log[2] is the one that got the 200.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[2].target, "/rest/v1/daily_summaries?hop=2");
    // The keys go with every hop, since every hop is the backend itself.
    EXPECT_EQ(log[2].header("apikey"), TEST_ANON_KEY);
    EXPECT_EQ(log[2].header("authorization"), std::string("Bearer ") + TEST_ANON_KEY);
}

TEST_F(BackendClient, redirects_keep_or_drop_the_method_by_status)
{
    // The method and body expected on the second request: 307 and 308 repeat the POST with its
    // body, 303 and 302 turn it into a GET without one.
    struct Case {
        int status;
        char const* method;
        char const* body;
    } const cases[] = {
        { 307, "POST", "[1]" },
        { 308, "POST", "[1]" },
        { 303, "GET", "" },
        { 302, "GET", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.status);
        // A server for each case, so the log starts empty and an answer left unused doesn't reach
        // the next case.
        FakeBackend server;
        server.queue(Route::upsert, Canned { c.status, "", "", { { "Location", "/rest/v1/daily_summaries?again" } } });
        // The second request is a POST or a GET depending on the status, so both routes get a
        // final answer and one of them stays unused.
        server.queue(Route::upsert, Canned { 201, "" });
        server.queue(Route::select, Canned { 200, "" });
        auto result = backend_request(backend_for(server), "POST", "/rest/v1/daily_summaries", Json::array({ 1 }),
            std::string("t"), std::string("p"));
        ASSERT_TRUE(result) << result.error().error_text;
        auto const log = server.log();
        ASSERT_EQ(log.size(), 2u);
        EXPECT_EQ(log[1].method, c.method);
        EXPECT_EQ(log[1].body, c.body);
        EXPECT_EQ(log[1].header("authorization"), "Bearer t");
    }
}

TEST_F(BackendClient, a_refused_or_sixth_redirect_is_offline_never_success)
{
    // The target of the "another port" case; its log must still be empty at the end, which shows
    // that the redirect was refused before anything was sent.
    FakeBackend elsewhere;
    auto const hop = [](int n) { return "/rest/v1/daily_summaries?hop=" + std::to_string(n); };
    struct Case {
        char const* name;
        std::function<std::vector<std::string>(std::string const& port)> locations;
        bool ok;
        std::size_t requests;
    } const cases[] = {
        { "five hops", [&](auto const&) { return std::vector { hop(1), hop(2), hop(3), hop(4), hop(5) }; }, true, 6 },
        { "six hops", [&](auto const&) { return std::vector { hop(1), hop(2), hop(3), hop(4), hop(5), hop(6) }; }, false, 6 },
        { "another port", [&](auto const&) { return std::vector { elsewhere.base_url() + SELECT }; }, false, 1 },
        { "another host name", [](auto const& port) { return std::vector { "http://localhost:" + port + SELECT }; }, false, 1 },
        { "another scheme", [](auto const& port) { return std::vector { "https://127.0.0.1:" + port + SELECT }; }, false, 1 },
        { "no location", [](auto const&) { return std::vector<std::string> { "" }; }, false, 1 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        FakeBackend server;
        for (auto const& location : c.locations(std::to_string(server.port()))) {
            Canned redirect { 307, "", "", {} };
            // An empty string stands for a redirect that has no Location header at all.
            if (!location.empty())
                redirect.headers.push_back({ "Location", location });
            server.queue(Route::select, redirect);
        }
        // Queued behind the redirects, so it is served only if all of them were followed; in the
        // failing cases it stays in the queue.
        server.queue(Route::select, Canned { 200, R"("arrived")" });
        auto result = get(backend_for(server));
        EXPECT_EQ(server.log().size(), c.requests);
        if (c.ok) {
            ASSERT_TRUE(result) << result.error().error_text;
            EXPECT_EQ(*result, "arrived");
        } else {
            EXPECT_TRUE(is_offline(result));
        }
    }
    EXPECT_TRUE(elsewhere.log().empty());
}

TEST(PercentEncoding, keeps_unreserved_bytes_and_encodes_the_rest)
{
    // Encoding works byte by byte with upper-case hex digits, so the Thai letter's three UTF-8
    // bytes E0 B8 81 become %E0%B8%81. A space becomes %20, not "+".
    struct Case {
        std::string in;
        std::string out;
    } const cases[] = {
        { "2025-03-07", "2025-03-07" },
        { "d0d0d0d0-0000-4000-8000-000000000001", "d0d0d0d0-0000-4000-8000-000000000001" },
        { "A-Z_a.z~09", "A-Z_a.z~09" },
        { "http://127.0.0.1:47321/callback", "http%3A%2F%2F127.0.0.1%3A47321%2Fcallback" },
        { "a&b=c d", "a%26b%3Dc%20d" },
        { "ก", "%E0%B8%81" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(percent_encode(c.in), c.out) << c.in;
}
