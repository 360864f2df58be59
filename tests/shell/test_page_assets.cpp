// The page's files as the program carries them: the table built from ui/, each file
// decompressed and compared with its source, and the policy the page tests are served with.
#include "lib/content_security_policy.h"
#include "lib/page_assets.h"
#include "shell/brotli.h"
#include "shell/csp.h"
#include "script_hash.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {

// Both directories come from the build as macros. An asset's path starts with a slash, so
// directory and path join as they are.
std::string const UI_DIR = ORVEN_UI_DIR;
std::string const PAGE_DIR = ORVEN_PAGE_DIR;

// Drops a CR only when an LF follows it at once; a lone CR stays. "a\r\r\nb" therefore becomes
// "a\r\nb": the first CR is followed by another CR and is kept, the second is dropped.
std::string without_cr_before_lf(std::string text)
{
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n'))
            out += text[i];
    return out;
}

}

TEST(PageAssets, the_program_carries_the_thirty_files_of_the_page_with_their_types)
{
    auto const html = "text/html; charset=utf-8";
    auto const css = "text/css; charset=utf-8";
    auto const js = "text/javascript; charset=utf-8";
    auto const font = "font/woff2";
    std::map<std::string, std::string> const expected {
        { "/index.html", html },
        { "/app.css", css },
        { "/app.js", js },
        { "/shared/score.js", js },
        { "/shared/fire.js", js },
        { "/shared/history.js", js },
        { "/shared/categories.js", js },
        { "/shared/share.js", js },
        { "/shared/story.js", js },
        { "/shared/recap.js", js },
        { "/shared/wrapped.js", js },
        { "/shared/receipt.js", js },
        { "/shared/brand.js", js },
        { "/fonts/orven-sans/OrvenSansDisplay-Light.woff2", font },
        { "/fonts/orven-sans/OrvenSansDisplay-Regular.woff2", font },
        { "/fonts/orven-sans/OrvenSansDisplay-SemiBold.woff2", font },
        { "/fonts/orven-sans/OrvenSansDisplay-Bold.woff2", font },
        { "/fonts/orven-sans/OrvenSans-Light.woff2", font },
        { "/fonts/orven-sans/OrvenSans-Regular.woff2", font },
        { "/fonts/orven-sans/OrvenSans-Medium.woff2", font },
        { "/fonts/orven-sans/OrvenSans-SemiBold.woff2", font },
        { "/fonts/inter-latin-400-normal.woff2", font },
        { "/fonts/inter-latin-500-normal.woff2", font },
        { "/fonts/inter-latin-600-normal.woff2", font },
        { "/fonts/figtree-latin-300-normal.woff2", font },
        { "/fonts/figtree-latin-400-normal.woff2", font },
        { "/fonts/figtree-latin-600-normal.woff2", font },
        { "/fonts/anuphan-thai-300-normal.woff2", font },
        { "/fonts/anuphan-thai-400-normal.woff2", font },
        { "/fonts/anuphan-thai-600-normal.woff2", font },
    };
    // emplace keeps the first entry of a path and ignores a later one, so a duplicate would not
    // show in this map. The check of the table's own size, 30 rows for 30 expected paths, is what
    // rules duplicates out.
    std::map<std::string, std::string> carried;
    for (auto const& asset : page_assets())
        carried.emplace(asset.path, asset.content_type);
    EXPECT_EQ(page_assets().size(), 30u) << "each path once";
    EXPECT_EQ(carried, expected);
}

TEST(PageAssets, each_file_is_its_source_and_each_module_has_its_hash_in_the_policy)
{
    std::vector<std::string> hashes;
    for (auto const& asset : page_assets()) {
        std::string const path(asset.path);
        SCOPED_TRACE(path);
        auto body = shell::brotli_decompress(asset.brotli);
        // The checks below dereference body, so a failed decompression has to end the test here.
        ASSERT_TRUE(body) << "a whole Brotli stream";
        auto source = read_file(UI_DIR + path);
        // An empty source stops the test, or it would compare equal to an empty asset and prove
        // nothing.
        ASSERT_FALSE(source.empty());
        bool const font = path.ends_with(".woff2");
        if (font) {
            EXPECT_EQ(*body, source) << "fonts are carried byte for byte";
        } else if (path == "/shared/share.js") {
            // This module differs from its source, as the build puts the dashboard host into it.
            // The test looks for the finished line instead of comparing the whole text, and allows
            // no CR at all, not even a lone one.
            auto const line = std::string("export const DASHBOARD_HOST = '") + ORVEN_DASHBOARD_HOST + "';";
            EXPECT_NE(body->find(line), std::string::npos) << "the build's dashboard host";
            EXPECT_EQ(body->find('\r'), std::string::npos);
        } else {
            EXPECT_EQ(*body, without_cr_before_lf(source)) << "text with LF line ends";
        }
        if (path.ends_with(".js")) {
            // The hash is taken over the decompressed text, because a browser checks a script
            // against the policy in that form and not as Brotli bytes.
            EXPECT_EQ(asset.script_hash, script_hash_of(*body)) << "the hash of the text as served";
            hashes.push_back(std::string(asset.script_hash));
        } else {
            EXPECT_EQ(asset.script_hash, "");
        }
    }
    EXPECT_EQ(hashes.size(), 11u) << "app.js and the ten modules";

    // The views point into the strings of hashes, so they are made after the last push_back: a
    // vector that grows moves its strings and would leave earlier views dangling.
    std::vector<std::string_view> views(hashes.begin(), hashes.end());
    auto const policy = shell::full_csp(CONTENT_SECURITY_POLICY, views);
    EXPECT_EQ(read_file(PAGE_DIR + "/csp.txt"), policy + "\n") << "the page tests see the program's policy";
    for (auto const& hash : hashes)
        EXPECT_NE(policy.find(hash), std::string::npos);
    // Takes the policy from its last semicolon to its end, which pins connect-src as the closing
    // directive. A semicolon after it would fail the check as well.
    EXPECT_EQ(policy.substr(policy.rfind(';')), "; connect-src 'none'");
}
