// What travels between the program and its page host: frames, the open request, and the
// page's files as the build compressed them.
#include "shell/brotli.h"
#include "shell/frame_channel.h"
#include "shell/page_protocol.h"
#include "support/comma_locale.h"

#include <gtest/gtest.h>

#include <brotli/encode.h>

#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using nlohmann::json;
using namespace shell;

namespace {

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
    std::vector<json> sent = {
        { { "op", "call" }, { "id", 1 }, { "command", "today" }, { "args", json::object() } },
        { { "op", "emit" }, { "event", "synced" }, { "payload", { { "ok", true }, { "msg", "ซิงก์แล้ว" } } } },
        { { "op", "open" }, { "blob", json::binary(std::vector<std::uint8_t>(100000, 7)) } },
    };
    std::string stream;
    for (auto const& frame : sent)
        stream += encode_frame(frame);
    for (std::size_t piece : { std::size_t(1), std::size_t(3), std::size_t(4096), stream.size() }) {
        SCOPED_TRACE(piece);
        FrameReader reader;
        std::vector<json> got;
        for (std::size_t at = 0; at < stream.size(); at += piece)
            ASSERT_TRUE(reader.feed(std::string_view(stream).substr(at, piece), got));
        EXPECT_EQ(got, sent);
    }
}

TEST(Frames, refuse_an_oversized_length_and_bytes_that_are_not_cbor)
{
    FrameReader oversized;
    std::vector<json> got;
    std::string huge = "\xff\xff\xff\x7f";
    EXPECT_FALSE(oversized.feed(huge, got));

    FrameReader garbage;
    std::string bad("\x02\x00\x00\x00\xff\xff", 6);
    EXPECT_FALSE(garbage.feed(bad, got));
    EXPECT_TRUE(got.empty());
}

TEST(Frames, cross_a_socket_larger_than_its_buffer)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    json big { { "op", "reply" }, { "id", 9 }, { "ok", true }, { "value", std::string(3 << 20, 'x') } };
    std::thread writer([&] { EXPECT_TRUE(send_frame(pair[0], big)); close(pair[0]); });
    FrameReader reader;
    std::vector<json> got;
    while (reader.read_from(pair[1], got) && got.empty())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    writer.join();
    close(pair[1]);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], big);
}

TEST(OpenRequest, carries_window_policy_icon_and_files)
{
    auto const index = compress("<!doctype html>");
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
    std::string text(200000, 'a');
    for (std::size_t i = 0; i < text.size(); i += 7)
        text[i] = static_cast<char>('a' + i % 26);
    auto packed = compress(text);
    EXPECT_EQ(brotli_decompress(packed), text);
    auto cut = packed;
    cut.resize(cut.size() / 2);
    EXPECT_FALSE(brotli_decompress(cut)) << "a cut stream";
    auto extra = packed;
    extra.push_back(0);
    EXPECT_FALSE(brotli_decompress(extra)) << "bytes after the stream";
    EXPECT_FALSE(brotli_decompress(std::vector<std::uint8_t> { 1, 2, 3 }));
}
