// The build step that compiles the page in: which files it takes, what it does to their
// text, and the policy it writes for the page tests.
#include "lib/content_security_policy.h"
#include "script_hash.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/wait.h>

namespace {

std::string const GENERATOR = ORVEN_ASSET_GEN;

int generate(TempDir const& dir, std::string const& host)
{
    auto command = "'" + GENERATOR + "' '" + (dir / "ui").string() + "' '" + (dir / "out.cpp").string() + "' '"
        + (dir / "page").string() + "' '" + host + "' 2>/dev/null";
    int status = std::system(command.c_str());
    // A generator killed by a signal has no exit code, so it comes back as -1. That differs from
    // 0, and the test that expects success fails on it as well.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void write_page(TempDir const& dir, std::string const& share)
{
    // The text files have CRLF line ends on purpose: the expected texts in the first test have
    // bare LF, so a generator that copied them unchanged would be noticed.
    write_file(dir / "ui/index.html", "<!doctype html>\r\n<script type=\"module\" src=\"app.js\"></script>\r\n");
    write_file(dir / "ui/app.js", "import { DASHBOARD_HOST } from './shared/share.js';\r\nconsole.log(DASHBOARD_HOST);\r\n");
    write_file(dir / "ui/shared/share.js", share);
    // The explicit length of 9 is needed because the bytes contain a NUL, where a plain literal
    // would end. The CR LF pair inside shows whether a font is wrongly treated as text.
    write_file(dir / "ui/fonts/inter-latin-400-normal.woff2", std::string("wOF2\r\n\0\x01\xff", 9));
    write_file(dir / "ui/extra.js", "not one of the page's files\n");
}

}

TEST(AssetGenerator, embeds_the_listed_files_with_lf_text_the_build_host_and_their_hashes)
{
    TempDir dir;
    // The host line stands between two others, so the comparison below also shows that its
    // neighbours stay as they were.
    write_page(dir, "// kit\r\nexport const DASHBOARD_HOST = 'orven.app';\r\nexport const x = 1;\r\n");
    ASSERT_EQ(generate(dir, "dash.example.test"), 0);

    auto const app = read_file(dir / "page/app.js");
    auto const share = read_file(dir / "page/shared/share.js");
    EXPECT_EQ(app, "import { DASHBOARD_HOST } from './shared/share.js';\nconsole.log(DASHBOARD_HOST);\n");
    EXPECT_EQ(share, "// kit\nexport const DASHBOARD_HOST = 'dash.example.test';\nexport const x = 1;\n");
    EXPECT_EQ(read_file(dir / "page/index.html"), "<!doctype html>\n<script type=\"module\" src=\"app.js\"></script>\n");
    EXPECT_EQ(read_file(dir / "page/fonts/inter-latin-400-normal.woff2"), std::string("wOF2\r\n\0\x01\xff", 9))
        << "fonts are bytes, not text";
    EXPECT_FALSE(std::filesystem::exists(dir / "page/extra.js")) << "only the page's own paths are taken";

    // Hashes in the order of the page's file list: app.js before shared/share.js.
    auto const policy = std::string(CONTENT_SECURITY_POLICY);
    // This is the offset just past the 17 characters of the directive, where the hashes go. The
    // expected policy then reads script-src 'self' 'sha256-A' 'sha256-B', followed by whatever
    // came next in the constant.
    auto const at = policy.find("script-src 'self'") + std::string("script-src 'self'").size();
    auto expected = policy.substr(0, at) + " " + script_hash_of(app) + " " + script_hash_of(share) + policy.substr(at) + "\n";
    EXPECT_EQ(read_file(dir / "page/csp.txt"), expected);

    auto const table = read_file(dir / "out.cpp");
    EXPECT_NE(table.find("\"/shared/share.js\""), std::string::npos);
    // The hash is taken over the text as written out, after the line ends were changed. A hash of
    // the source file would not match.
    EXPECT_NE(table.find(script_hash_of(app)), std::string::npos);
    EXPECT_EQ(table.find("extra.js"), std::string::npos);
}

TEST(AssetGenerator, refuses_a_page_without_the_host_line_and_a_host_that_is_not_plain)
{
    // An empty host still reaches the generator as an argument of its own, because the command
    // puts quotes round it.
    struct Case {
        char const* name;
        std::string share;
        std::string host;
    } const cases[] = {
        { "no host line", "export const HOST = 'orven.app';\n", "orven.app" },
        { "a quote in the host", "export const DASHBOARD_HOST = 'orven.app';\n", "x';alert(1);'" },
        { "a path in the host", "export const DASHBOARD_HOST = 'orven.app';\n", "orven.app/evil" },
        { "an empty host", "export const DASHBOARD_HOST = 'orven.app';\n", "" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        write_page(dir, c.share);
        EXPECT_NE(generate(dir, c.host), 0);
    }
}
