// What travels between the program and its page host: frames, the open request, and the
// page's files as the build compressed them.
#include "shell/brotli.h"
#include "shell/frame_channel.h"
#include "shell/page_protocol.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <cstdio>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using namespace shell;

namespace {

// Packs text into one whole Brotli stream. size goes in as the room in the buffer and comes back
// as the bytes written, so the buffer is cut to it afterwards; left at full length, it would carry
// stray bytes after the stream, which brotli_decompress refuses.
std::vector<std::uint8_t> compress(std::string const& text)
{
    std::vector<std::uint8_t> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
    std::size_t size = out.size();
    BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_TEXT, text.size(),
        reinterpret_cast<std::uint8_t const*>(text.data()), &size, out.data());
    out.resize(size);
    return out;
}

}

TEST(Frames, arrive_whole_however_the_bytes_are_cut)
{
    // The three frames cover different ways a cut can hurt: plain fields, Thai text whose
    // characters take three bytes each, and a binary value of 100,000 bytes that spans many
    // pieces.
    std::vector<json> sent = {
        { { "op", "call" }, { "id", 1 }, { "command", "today" }, { "args", json::object() } },
        { { "op", "emit" }, { "event", "synced" }, { "payload", { { "ok", true }, { "msg", "ซิงก์แล้ว" } } } },
        { { "op", "open" }, { "blob", json::binary(std::vector<std::uint8_t>(100000, 7)) } },
    };
    std::string stream;
    for (auto const& frame : sent)
        stream += encode_frame(frame);
    // Pieces of one byte cut the four-byte length prefix at each position, and pieces of three
    // never line up with it. 4096 splits the large frame, and the full stream hands over three
    // frames in a single feed.
    for (std::size_t piece : { std::size_t(1), std::size_t(3), std::size_t(4096), stream.size() }) {
        SCOPED_TRACE(piece);
        FrameReader reader;
        std::vector<json> got;
        // substr shortens the last piece to what is left. got is not cleared between calls: feed
        // adds finished frames to it, so it ends up holding the whole sequence in order.
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, piece), got));
        EXPECT_EQ(got, sent);
    }
}

TEST(Frames, refuse_an_oversized_length_and_bytes_that_are_not_cbor)
{
    FrameReader oversized;
    std::vector<json> got;
    // The prefix is little-endian, so these bytes announce 0x7fffffff, or 2,147,483,647 bytes. The
    // refusal has to come from the prefix alone, as no body follows.
    std::string huge = "\xff\xff\xff\x7f";
    EXPECT_FALSE(oversized.feed(huge, got));

    FrameReader garbage;
    // A correct prefix of 2 and then two bytes that do not start a CBOR item. The explicit size of
    // 6 is needed because the literal holds zero bytes, at which a plain C string would end.
    std::string bad("\x02\x00\x00\x00\xff\xff", 6);
    EXPECT_FALSE(garbage.feed(bad, got));
    EXPECT_TRUE(got.empty());
}

namespace {

// A frame around hand-made CBOR bytes.
std::string framed(std::string const& body)
{
    // The length goes in front with its lowest byte first. A body of 300 bytes, 0x012c, gets the
    // prefix 2c 01 00 00.
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((body.size() >> (8 * i)) & 0xff);
    return out + body;
}

// `depth` arrays, one inside the other, in an object {"a": ...}.
std::string nested_in_object(std::size_t depth)
{
    // a1 opens a map of one pair, 61 a one-letter key, 81 an array of one element and 80 an empty
    // array. Depth 3 gives 81 81 80, which is [[[]]]. The object adds a level of its own, and
    // depth must be at least 1, or depth - 1 wraps round. The literal is split before "a" because
    // that letter would otherwise count as another hex digit of \x61.
    return "\xa1\x61" "a" + std::string(depth - 1, '\x81') + "\x80";
}

}

TEST(Frames, a_malformed_frame_is_refused_without_ending_the_reader)
{
    // The bodies are given with explicit sizes, as many contain zero bytes. The upper three bits
    // of a CBOR head give the type, the lower five a small value or the size of the number that
    // follows. So 1b promises eight bytes and finds two, 1c uses a reserved size, and 62 c3 28 is
    // a text of two bytes in which c3 calls for a continuation byte that 28 is not.
    struct Case {
        char const* name;
        std::string body;
    } const cases[] = {
        { "an array declaring 2^63 elements", std::string("\x9b\x7f\xff\xff\xff\xff\xff\xff\xff", 9) },
        { "a map declaring 2^32 pairs", std::string("\xbb\x00\x00\x00\x01\x00\x00\x00\x00", 9) },
        { "200,000 nested arrays", std::string(200000, '\x81') + "\x80" },
        { "a byte string longer than the frame", std::string("\xa1\x61" "a" "\x5b\x00\x00\x01\x00\x00\x00\x00\x00", 12) },
        { "a text string longer than the frame", std::string("\xa1\x61" "a" "\x7a\x00\x10\x00\x00" "abc", 11) },
        // Were the length not held to the bytes left, the item after it would be read 2^40
        // bytes past the frame.
        { "a text declaring 2^40 bytes before another item",
            std::string("\xa1\x61" "a" "\x82\x7b\x00\x00\x01\x00\x00\x00\x00\x00" "abc" "\x00", 17) },
        { "a byte string declaring 2^40 bytes before another item",
            std::string("\xa1\x61" "a" "\x82\x5b\x00\x00\x01\x00\x00\x00\x00\x00" "abc" "\x00", 17) },
        { "text that is not UTF-8", std::string("\xa1\x61" "a" "\x62\xc3\x28", 6) },
        { "a key that is not UTF-8", std::string("\xa1\x61\xff\x01", 4) },
        { "a tag", std::string("\xa1\x61" "a" "\xc1\x1a\x00\x00\x00\x01", 9) },
        { "an indefinite array", std::string("\xa1\x61" "a" "\x9f\x01\xff", 6) },
        { "a reserved length", std::string("\xa1\x61" "a" "\x1c", 4) },
        { "a number cut short", std::string("\xa1\x61" "a" "\x1b\x00\x01", 6) },
        { "bytes after the item", std::string("\xa0\x00", 2) },
        { "a map key that is a number", std::string("\xa1\x01\x02", 3) },
        { "an array, not an object", std::string("\x81\x01", 2) },
        { "a text, not an object", std::string("\x61" "a", 2) },
        { "one level too deep", nested_in_object(MAX_FRAME_DEPTH) },
        // A megabyte that would take some 50 MB as values.
        { "a million empty arrays", std::string("\xa1\x61" "a" "\x9a\x00\x10\x00\x00", 8) + std::string(1 << 20, '\x80') },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A refusal lasts, so a reader shared between cases would let the first one decide the
        // rest.
        FrameReader reader;
        std::vector<json> got;
        EXPECT_FALSE(reader.feed(framed(c.body), got));
        EXPECT_TRUE(reader.refused());
        EXPECT_TRUE(got.empty());
        // A broken channel stays broken: a good frame after it is not taken.
        EXPECT_FALSE(reader.feed(encode_frame({ { "op", "show" } }), got));
        EXPECT_TRUE(got.empty());
    }
}

TEST(Frames, nesting_up_to_the_bound_passes_whole)
{
    FrameReader reader;
    std::vector<json> got;
    // MAX_FRAME_DEPTH - 1 arrays and the object around them make exactly MAX_FRAME_DEPTH levels,
    // the deepest frame that passes. One array more is the "one level too deep" case above.
    ASSERT_TRUE(reader.feed(framed(nested_in_object(MAX_FRAME_DEPTH - 1)), got));
    ASSERT_EQ(got.size(), 1u);
    json expected = json::array();
    // Starts from one empty array and wraps it MAX_FRAME_DEPTH - 2 times, which gives the
    // MAX_FRAME_DEPTH - 1 arrays sent. With a bound of 5, three wraps make four arrays.
    for (std::size_t i = 2; i < MAX_FRAME_DEPTH; ++i)
        expected = json::array({ expected });
    // The extra parentheses keep the commas within the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(got[0], (json { { "a", expected } }));
    EXPECT_FALSE(reader.refused());
}

namespace {

// A frame {"a": [0, 0, ...]} of exactly `items` items, its object, key and array counted.
std::string frame_of_items(std::size_t items)
{
    // Three items are spent on the object, its key and the array, so items must be at least 3.
    // Asking for 5 gives {"a": [0, 0]}.
    auto const zeros = items - 3;
    std::string body = "\xa1\x61" "a" "\x9a";
    // CBOR writes its counts highest byte first, the reverse of the frame's own prefix: 300 zeros
    // are announced as 00 00 01 2c. A zero byte is the integer 0 in CBOR, so each element takes
    // one byte.
    for (int shift = 24; shift >= 0; shift -= 8)
        body += static_cast<char>((zeros >> shift) & 0xff);
    return framed(body + std::string(zeros, '\0'));
}

}

TEST(Frames, items_up_to_the_bound_pass_whole_and_one_more_is_refused)
{
    FrameReader reader;
    std::vector<json> got;
    ASSERT_TRUE(reader.feed(frame_of_items(MAX_FRAME_ITEMS), got));
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0]["a"].size(), MAX_FRAME_ITEMS - 3);
    // The same reader takes the second frame, which shows that the first one left it usable. got
    // still holds that first frame afterwards, as a refused frame adds nothing.
    EXPECT_FALSE(reader.feed(frame_of_items(MAX_FRAME_ITEMS + 1), got)) << "a frame holds at most MAX_FRAME_ITEMS items";
    EXPECT_TRUE(reader.refused());
    EXPECT_EQ(got.size(), 1u);
}

TEST(Frames, the_biggest_answers_of_the_page_pass_well_within_the_bounds)
{
    // history over 400 days, richer than the program's (about 10,000 items): per day a
    // summary of 18 fields and five programs.
    json days = json::array();
    // A day comes to 86 items: the object with its 20 keys, the date, 18 numbers, the array and
    // five programs of nine items each.
    for (int d = 0; d < 400; ++d) {
        json top = json::array();
        for (int p = 0; p < 5; ++p)
            top.push_back({ { "key", "Program " + std::to_string(p) }, { "name", "Vendor Utility" }, { "sec", 3600 }, { "cat", "work" } });
        json day { { "date", "2025-03-07" }, { "top", top } };
        for (int f = 0; f < 18; ++f)
            day["field" + std::to_string(f)] = f;
        days.push_back(day);
    }
    // A story card as the page saves it: 1080 x 1920 pixels of RGBA that do not compress,
    // as base64 (the worst a photo could give).
    std::string const png_b64((1080 * 1920 * 4 + 2) / 3 * 4, 'A');
    // One frame is heavy in items, the other in bytes. The picture has 8,294,400 raw bytes, or
    // 2,764,800 groups of three, and base64 turns each group into four characters: 11,059,200 in
    // all.
    json const frames[] = {
        { { "op", "reply" }, { "id", 1 }, { "ok", true }, { "value", { { "days", days }, { "streak", 12 } } } },
        { { "op", "call" }, { "id", 2 }, { "command", "save_png" }, { "args", { { "name", "orven-2025-03-07-pulse.png" }, { "b64", png_b64 } } } },
    };
    for (auto const& frame : frames) {
        SCOPED_TRACE(frame["op"].get<std::string>());
        auto const bytes = encode_frame(frame);
        EXPECT_LT(bytes.size() * 4, MAX_FRAME_BYTES) << "a quarter of the bound at most";
        EXPECT_LT(bytes.size() * 4, MAX_QUEUED_BYTES);
        FrameReader reader;
        std::vector<json> got;
        ASSERT_TRUE(reader.feed(bytes, got));
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], frame);
    }
    // Counts items the way frame_of_items does, with a stack of pointers in place of recursion. An
    // object counts itself and its keys at once, and its values when they are popped: {"a": [0,
    // 0]} gives 2 + 1 + 2 = 5. The history frame comes to 34,413.
    std::size_t items = 0;
    std::vector<json const*> open { &frames[0] };
    while (!open.empty()) {
        auto const* at = open.back();
        open.pop_back();
        items += at->is_object() ? 1 + at->size() : 1;
        if (at->is_structured())
            for (auto const& item : *at)
                open.push_back(&item);
    }
    EXPECT_LT(items * 5, MAX_FRAME_ITEMS) << "a fifth of the bound at most: " << items;
}

TEST(Frames, a_frame_that_does_not_fit_in_memory_breaks_the_channel_not_the_process)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer takes its own address space and cannot run under a limit";
#else
    // {"a": <48 MiB of bytes>}, under an address-space limit that leaves room for less than
    // the frame, or for the frame's bytes but not their value.
    constexpr std::size_t payload = 48u << 20;
    struct Case {
        char const* name;
        std::size_t headroom;
    } const cases[] = {
        { "no room for its bytes", 16u << 20 },
        { "room for its bytes but not their value", payload + (16u << 20) },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // An address-space limit holds for a whole process, and a lowered hard limit cannot be
        // raised again without privilege. A child takes the limit, and the test process goes on
        // without it.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // 5a is a byte string with a four-byte length, highest byte first: 48 MiB is written
            // 03 00 00 00.
            std::string body = "\xa1\x61" "a" "\x5a";
            for (int shift = 24; shift >= 0; shift -= 8)
                body += static_cast<char>((payload >> shift) & 0xff);
            body.append(payload, 'x');
            auto const frame = framed(body);
            // The swap gives up the body's buffer, which clear() would keep. It comes before the
            // process is measured, so that this second copy does not count as memory in use.
            std::string().swap(body);
            long pages = 0;
            // The first number in statm is the size of the address space in pages, the quantity
            // RLIMIT_AS bounds. Resident memory would be too low a base for the limit.
            if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
                if (std::fscanf(statm, "%ld", &pages) != 1)
                    pages = 0;
                std::fclose(statm);
            }
            if (pages <= 0)
                _exit(3);
            rlimit limit {};
            // The limit is what the process has mapped already plus the headroom. 16 MiB cannot
            // take the frame's 48 MiB; 64 MiB can take them once, but not a second time for the
            // value.
            limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE)) + c.headroom;
            if (setrlimit(RLIMIT_AS, &limit) != 0)
                _exit(3);
            // Nothing may leave the child but its status, or it would run the other tests.
            try {
                FrameReader reader;
                std::vector<json> got;
                bool const taken = reader.feed(frame, got);
                // _exit skips the exit handlers and output buffers the child inherited from the
                // test process. Success needs three things together: feed returned false, the
                // reader counts as refused, and no frame came out.
                _exit(!taken && reader.refused() && got.empty() ? 0 : 1);
            } catch (...) {
                _exit(2);
            }
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // An exception that escaped a noexcept function, for one, would abort the child. That
        // shows as a signal and not as an exit status, so it is checked first.
        ASSERT_TRUE(WIFEXITED(status)) << "the reader ended the process with signal " << (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the frame was taken; 2: the failure left the reader; 3: no limit could be set";
    }
#endif
}

TEST(Frames, a_frame_cut_off_is_not_refused_but_waits_for_its_end)
{
    auto const whole = encode_frame({ { "op", "reply" }, { "id", 7 }, { "value", std::string(1000, 'x') } });
    FrameReader reader;
    std::vector<json> got;
    // One byte short, feed still returns true and got stays empty. That pair means "not finished",
    // and a caller must not take it for a failure; the last byte then completes the frame.
    EXPECT_TRUE(reader.feed(std::string_view(whole).substr(0, whole.size() - 1), got));
    EXPECT_TRUE(got.empty());
    EXPECT_FALSE(reader.refused());
    EXPECT_TRUE(reader.feed(std::string_view(whole).substr(whole.size() - 1), got));
    EXPECT_EQ(got.size(), 1u);
}

TEST(Frames, a_mistyped_field_reads_as_its_fallback)
{
    // The type of the fallback is the type asked for. The integer 1 does not pass as a bool, nor
    // does "seven" as a number, and a frame that is no object gives the fallback too.
    json const frame { { "op", 3 }, { "id", "seven" }, { "ok", 1 }, { "error", json::array() }, { "n", 12 } };
    EXPECT_EQ(frame_field(frame, "op", std::string("none")), "none");
    EXPECT_EQ(frame_field(frame, "id", std::int64_t(-1)), -1);
    EXPECT_EQ(frame_field(frame, "ok", false), false);
    EXPECT_EQ(frame_field(frame, "error", std::string("failed")), "failed");
    EXPECT_EQ(frame_field(frame, "missing", std::int64_t(5)), 5);
    EXPECT_EQ(frame_field(frame, "n", std::int64_t(0)), 12);
    EXPECT_EQ(frame_field(json::array({ 1 }), "op", std::string("none")), "none");
}

TEST(Frames, the_nesting_of_a_value_is_measured_without_recursion)
{
    // Builds the value from the inside out and moves the inner part at each step, so 200,000
    // levels cost no repeated copies. arrays(3) is [[[]]]; a depth of 0 still gives one empty
    // array.
    auto arrays = [](std::size_t depth) {
        json value = json::array();
        for (std::size_t i = 1; i < depth; ++i)
            value = json::array({ std::move(value) });
        return value;
    };
    // deeper is the expected answer to "more levels than limit", so a value exactly at its limit
    // is not deeper. A scalar has 0 levels and an empty container 1. In the branch case the outer
    // array adds one level to arrays(5), which makes 6 against a limit of 5. Width plays no part:
    // 100,000 numbers in one array are a single level.
    struct Case {
        char const* name;
        json value;
        std::size_t limit;
        bool deeper;
    } const cases[] = {
        { "a number has no depth", 5, 0, false },
        { "an empty object is one level", json::object(), 1, false },
        { "an empty object past a bound of none", json::object(), 0, true },
        { "three levels within three", { { "a", { { "b", json::array() } } } }, 3, false },
        { "three levels past two", { { "a", { { "b", json::array() } } } }, 2, true },
        { "a wide flat array", json(std::vector<int>(100000, 1)), 1, false },
        { "the deepest branch counts", json::array({ 1, arrays(5), json::object() }), 5, true },
        { "200,000 levels", arrays(200000), 128, true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(nests_deeper(c.value, c.limit), c.deeper);
    }
}

TEST(Frames, cross_a_socket_larger_than_its_buffer)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    json big { { "op", "reply" }, { "id", 9 }, { "ok", true }, { "value", std::string(3 << 20, 'x') } };
    // The frame is sent from a second thread because its 3 MiB do not fit the socket's buffer: the
    // sender needs someone reading meanwhile. Closing the end afterwards lets the loop below
    // finish even if no frame was decoded.
    std::thread writer([&] { EXPECT_TRUE(send_frame(pair[0], big)); close(pair[0]); });
    FrameReader reader;
    std::vector<json> got;
    while (reader.read_from(pair[1], got) && got.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The thread is joined before the next ASSERT. A failed ASSERT returns from the test, and
    // destroying a thread that is still joinable ends the process.
    writer.join();
    close(pair[1]);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], big);
}

TEST(Frames, a_socket_that_always_has_more_is_read_a_bounded_piece_at_a_time)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // The kernel may grant less than the 4 MiB asked for, so the result is not relied on: the
    // ASSERT_GT on written checks that enough was really queued.
    int const buffer = 4 << 20;
    setsockopt(pair[0], SOL_SOCKET, SO_SNDBUF, &buffer, sizeof buffer);
    // As many small frames as the socket holds, as a peer that never pauses keeps it.
    auto const one = encode_frame({ { "op", "focused" } });
    std::string batch;
    for (int i = 0; i < 1000; ++i)
        batch += one;
    std::size_t written = 0;
    // MSG_DONTWAIT makes send fail once the socket is full, and that ends the loop. The last send
    // may stop inside a frame; the divisions by one.size() below round down and leave such a tail
    // out of the count.
    for (ssize_t wrote; (wrote = send(pair[0], batch.data(), batch.size(), MSG_DONTWAIT | MSG_NOSIGNAL)) > 0;)
        written += static_cast<std::size_t>(wrote);
    // One call reads no more than the bound and one piece past it.
    std::size_t const most = MAX_READ_PER_CALL + 64 * 1024;
    ASSERT_GT(written, most) << "the socket holds more than one call may take";
    FrameReader reader;
    std::vector<json> got;
    EXPECT_TRUE(reader.read_from(pair[1], got));
    EXPECT_FALSE(got.empty());
    EXPECT_LE(got.size() * one.size(), most) << "one call took its share and left the rest";
    // Reads on until the whole frames have arrived. The count is tested first, so no further read
    // is tried on a socket that has nothing more to give.
    while (got.size() < written / one.size() && reader.read_from(pair[1], got)) { }
    EXPECT_EQ(got.size(), written / one.size()) << "the rest came at the next calls";
    close(pair[0]);
    close(pair[1]);
}

TEST(FrameWriter, keeps_what_the_socket_does_not_take_and_sends_it_in_order_once_the_peer_reads)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    // Far more than the socket holds, while the peer reads nothing.
    std::vector<json> sent;
    // Twelve values of 1 MiB, filled with the letters a to l. A lost, repeated or swapped frame,
    // or bytes of one mixed into another, would show in the final comparison.
    for (int id = 0; id < 12; ++id)
        sent.push_back({ { "op", "reply" }, { "id", id }, { "value", std::string(1 << 20, static_cast<char>('a' + id)) } });
    FrameWriter writer;
    // No one reads yet, so a writer that waited for the peer would hang here. What the socket does
    // not take has to stay in the writer.
    for (auto const& frame : sent)
        ASSERT_TRUE(writer.send(pair[0], frame)) << "the writer returned without waiting for the peer";
    EXPECT_TRUE(writer.waiting());

    std::vector<json> got;
    // Until the join, got belongs to this thread; the test looks at it only afterwards. A wait of
    // ten seconds without data makes the thread give up, so a lost frame fails the test instead of
    // hanging it.
    std::thread peer([&] {
        FrameReader reader;
        while (got.size() < sent.size()) {
            pollfd p { pair[1], POLLIN, 0 };
            if (poll(&p, 1, 10000) != 1 || !reader.read_from(pair[1], got))
                return;
        }
    });
    // Flushes when poll reports room in the socket, as an event loop would. If the peer stops
    // reading, the poll times out after ten seconds and the check on waiting() below reports it.
    while (writer.waiting()) {
        pollfd p { pair[0], POLLOUT, 0 };
        if (poll(&p, 1, 10000) != 1)
            break;
        writer.flush(pair[0]);
    }
    peer.join();
    close(pair[0]);
    close(pair[1]);
    EXPECT_FALSE(writer.waiting());
    EXPECT_EQ(got, sent);
}

TEST(FrameWriter, a_peer_that_leaves_more_than_the_bound_unread_breaks_the_channel_and_one_gone_breaks_nothing)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    json const frame { { "op", "emit" }, { "payload", std::string(100000, 'x') } };
    FrameWriter stuck(1 << 20);
    int taken = 0;
    // The cap of 1000 frames, about 100 MB, ends the loop even for a writer that never breaks. At
    // least ten must be taken: ten payloads are 1,000,000 bytes, under the bound of 1,048,576 even
    // if the socket took none.
    while (taken < 1000 && stuck.send(pair[0], frame))
        ++taken;
    EXPECT_LT(taken, 1000) << "the channel broke once the peer was past the bound";
    EXPECT_GE(taken, 10) << "a megabyte waits before it does";
    EXPECT_TRUE(stuck.broken());
    EXPECT_FALSE(stuck.waiting()) << "what waited is let go";
    EXPECT_FALSE(stuck.send(pair[0], { { "op", "show" } })) << "a broken channel stays broken";

    close(pair[1]);
    FrameWriter orphaned(1 << 20);
    // A hundred frames are some 10 MB, ten times the bound. Had the writer stored them for the
    // closed peer, it would have broken on the way; instead send keeps returning true and nothing
    // is left waiting.
    for (int i = 0; i < 100; ++i)
        EXPECT_TRUE(orphaned.send(pair[0], frame));
    EXPECT_FALSE(orphaned.waiting()) << "nothing is kept for a peer that is gone";
    EXPECT_FALSE(orphaned.broken()) << "its end is for the reader to see";
    close(pair[0]);
}

TEST(OpenRequest, carries_window_policy_icon_and_files)
{
    auto const index = compress("<!doctype html>");
    // Both entries carry the same compressed bytes, so path, type and hash are what tells them
    // apart after decoding.
    Asset const assets[] = {
        { "/index.html", "text/html; charset=utf-8", { index.data(), index.size() }, "" },
        { "/app.js", "text/javascript; charset=utf-8", { index.data(), index.size() }, "'sha256-AA='" },
    };
    AppContext context;
    context.identifier = "app.orven.desktop";
    context.csp = "default-src 'self'";
    context.assets = assets;
    context.default_icon = Icon { 2, 1, { 1, 2, 3, 4, 5, 6, 7, 8 } };
    WindowConfig config;
    config.label = "main";
    config.page = "index.html";
    config.title = "ORVEN";
    config.width = 440;
    config.min_height = 640;
    config.maximizable = false;
    config.visible = false;
    config.decorations = false;
    config.dark_theme = true;
    config.background[0] = 0x0E;

    // The request goes through real CBOR bytes and back, not straight from one function to the
    // other. A field that loses its type on the wire, such as the binary icon and files, would be
    // caught.
    auto decoded = decode_open(json::from_cbor(json::to_cbor(encode_open(config, context))));
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->config.title, "ORVEN");
    EXPECT_EQ(decoded->config.width, 440);
    EXPECT_EQ(decoded->config.min_height, 640);
    EXPECT_FALSE(decoded->config.maximizable);
    EXPECT_FALSE(decoded->config.visible);
    EXPECT_FALSE(decoded->config.decorations);
    EXPECT_TRUE(decoded->config.dark_theme);
    EXPECT_EQ(decoded->config.background[0], 0x0E);
    EXPECT_EQ(decoded->csp, "default-src 'self'");
    EXPECT_EQ(decoded->identifier, "app.orven.desktop");
    ASSERT_TRUE(decoded->icon);
    EXPECT_EQ(decoded->icon->rgba, (std::vector<std::uint8_t> { 1, 2, 3, 4, 5, 6, 7, 8 }));
    // The size is asserted before the files are indexed. Order counts as well: the hash has to
    // come back with the second file, and the first has to decompress to the page's text.
    ASSERT_EQ(decoded->files.size(), 2u);
    EXPECT_EQ(decoded->files[1].path, "/app.js");
    EXPECT_EQ(decoded->files[1].script_hash, "'sha256-AA='");
    EXPECT_EQ(brotli_decompress(decoded->files[0].brotli), "<!doctype html>");

    EXPECT_FALSE(decode_open(json { { "op", "open" } })) << "a request without its parts";
}

TEST(OpenRequest, the_window_background_is_a_style_rule_the_toolkit_reads_in_any_locale)
{
    WindowConfig config;
    config.background[0] = 0x0E;
    config.background[1] = 0x10;
    config.background[2] = 0x13;
    config.background[3] = 0xFF;
    // The colours are written as decimal bytes, 0x0E as 14, and alpha as a fraction with three
    // places: 0xFF is 255/255, or 1.000, and 0x80 further down is 128/255, or 0.502.
    std::string const opaque = "window { background-color: rgba(14,16,19,1.000); }";
    EXPECT_EQ(window_background_css(config), opaque);
    // The host's toolkit puts the user's locale in force; a decimal comma would leave the
    // rule unreadable (and a parse warning on stderr).
    ScopedCommaLocale locale;
    ASSERT_TRUE(locale.active()) << "localedef could not make de_DE.UTF-8";
    EXPECT_EQ(window_background_css(config), opaque);
    config.background[3] = 0x80;
    EXPECT_EQ(window_background_css(config), "window { background-color: rgba(14,16,19,0.502); }");
}

TEST(Brotli, decodes_whole_streams_only)
{
    // Every seventh character is replaced by a letter that depends on its position, so text[7] is
    // 'h'. The text still packs well, but a piece decoded to the wrong place would differ.
    std::string text(200000, 'a');
    for (std::size_t i = 0; i < text.size(); i += 7)
        text[i] = static_cast<char>('a' + i % 26);
    auto packed = compress(text);
    EXPECT_EQ(brotli_decompress(packed), text);
    auto cut = packed;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(brotli_decompress(cut)) << "a cut stream";
    auto extra = packed;
    // One zero byte after a complete stream is enough for a refusal: the decoder has to account
    // for the whole input, not just reach the stream's end.
    extra.push_back(0);
    EXPECT_FALSE(brotli_decompress(extra)) << "bytes after the stream";
    EXPECT_FALSE(brotli_decompress(std::vector<std::uint8_t> { 1, 2, 3 }));
}
