/*
 * Checks the steps of an export one by one: base64 text is decoded strictly, the bytes are checked
 * for their signature, the name is filtered, and the file is written into an ORVEN folder under a
 * given base. The steps are separate functions, and write_export does not look at the content, so
 * its tests can write any text. The writing tests work in temporary folders and also list the
 * folder afterwards, which shows whether a failed or repeated save left a stray file.
 */
#include "lib/export.h"
#include "test_export_support.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cerrno>
#include <random>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Sorted because a directory is listed in no fixed order. Folders are listed like files, and a
// missing folder throws, which fails the test.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> out;
    for (auto const& entry : fs::directory_iterator(folder))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

}

TEST(Base64, decodes_the_standard_alphabet_with_padding)
{
    // "+/+/" uses the last two letters of the alphabet, 62 and 63, and gives fb ff bf. The zero
    // bytes are built by length, since a literal would end at the first of them.
    struct Case {
        char const* text;
        std::string bytes;
    } const cases[] = {
        { "", "" },
        { "Zg==", "f" },
        { "Zm8=", "fo" },
        { "Zm9v", "foo" },
        { "Zm9vYmFy", "foobar" },
        { "+/+/", "\xfb\xff\xbf" },
        { "AAAA", std::string(3, '\0') },
    };
    for (auto const& c : cases) {
        auto got = decode_base64_strict(c.text);
        ASSERT_TRUE(got) << c.text << ": " << got.error().text;
        EXPECT_EQ(*got, c.bytes) << c.text;
    }

    // The fixed seed gives the same bytes on every run. Sizes 1, 2 and 3 cover two, one and no
    // padding signs.
    std::mt19937 random(7);
    for (std::size_t size : { 1u, 2u, 3u, 1000u, 4099u }) {
        std::string blob(size, '\0');
        for (auto& b : blob)
            b = static_cast<char>(random());
        auto got = decode_base64_strict(encode_base64(blob));
        ASSERT_TRUE(got) << size;
        EXPECT_EQ(*got, blob) << size;
    }
}

// The symbol is the byte's value in decimal and offsets count from 0. A byte above 127 must be
// read as unsigned: c3 is 195, not -61.
TEST(Base64, refuses_every_other_form_with_the_decoder_texts)
{
    // The order of the checks shows in the mixed rows. In "QQ=!=" the stray sign at 3 is named,
    // but in "QQ=A!" a valid letter follows the padding first, so the padding at 2 is named. For a
    // lone last character the "length" is its offset, 4 in "Zm9vZ". In "Zh==" the h stands for 33,
    // binary 100001, and two characters make one byte only if the last four bits are zero, as in
    // "Zg==".
    struct Case {
        char const* name;
        std::string text;
        char const* error;
    } const cases[] = {
        { "blank", "Zm9v Zg==", "Invalid symbol 32, offset 4." },
        { "line break", "Zm9v\nZg==", "Invalid symbol 10, offset 4." },
        { "url-safe letter", "Zm-v", "Invalid symbol 45, offset 2." },
        { "non-ASCII byte", "Zm9v\xc3\xa9", "Invalid symbol 195, offset 4." },
        { "padding inside", "Zm=v", "Invalid symbol 61, offset 2." },
        { "data after padding", "Zg==Zg==", "Invalid symbol 61, offset 2." },
        { "padding after a whole group", "Zm9v=", "Invalid symbol 61, offset 4." },
        { "a third padding sign", "Zg===", "Invalid symbol 61, offset 4." },
        { "a second padding sign after three", "Zm8==", "Invalid symbol 61, offset 4." },
        { "line break after the padding", "QQ==\n", "Invalid symbol 10, offset 4." },
        { "stray sign after the padding", "QUI=!", "Invalid symbol 33, offset 4." },
        { "stray sign between padding signs", "QQ=!=", "Invalid symbol 33, offset 3." },
        { "data after padding, then a stray sign", "QQ=A!", "Invalid symbol 61, offset 2." },
        { "a third padding sign, then a line break", "QQ===\n", "Invalid symbol 61, offset 4." },
        { "padding after a whole group, then a line break", "Zm9v=\n", "Invalid symbol 61, offset 4." },
        { "one character", "Z", "Invalid input length: 0" },
        { "one character in the last group", "Zm9vZ", "Invalid input length: 4" },
        { "one character and padding", "Zm9vZ===", "Invalid input length: 4" },
        { "padding left out after two", "Zg", "Invalid padding" },
        { "padding short after two", "Zg=", "Invalid padding" },
        { "padding left out after three", "Zm8", "Invalid padding" },
        { "spare bits after two", "Zh==", "Invalid last symbol 104, offset 1." },
        { "spare bits after three", "Zm9=", "Invalid last symbol 57, offset 2." },
    };
    for (auto const& c : cases) {
        auto got = decode_base64_strict(c.text);
        ASSERT_FALSE(got) << c.name;
        EXPECT_EQ(got.error().text, c.error) << c.name;
    }
}

TEST(Export, content_checks_look_at_the_signature_only)
{
    // A png needs at least 8 bytes with PNG in the second to fourth; the first byte may be
    // anything, so "xPNG1234" passes and "xPNG123" does not. A pdf needs just its five leading
    // characters.
    struct Case {
        char const* name;
        ExportKind kind;
        std::string bytes;
        bool ok;
    } const cases[] = {
        { "png", ExportKind::png, PNG_BYTES, true },
        { "png with any first byte", ExportKind::png, "xPNG1234", true },
        { "png of 7 bytes", ExportKind::png, "xPNG123", false },
        { "png in lower case", ExportKind::png, "xpng1234", false },
        { "pdf in a png", ExportKind::png, "%PDF-1.7", false },
        { "empty png", ExportKind::png, "", false },
        { "pdf of exactly the signature", ExportKind::pdf, "%PDF-", true },
        { "pdf", ExportKind::pdf, "%PDF-1.4\n...", true },
        { "pdf without the hyphen", ExportKind::pdf, "%PDF1", false },
        { "pdf of 4 bytes", ExportKind::pdf, "%PDF", false },
        { "pdf in lower case", ExportKind::pdf, "%pdf-1.4", false },
    };
    for (auto const& c : cases) {
        auto got = check_content(c.kind, c.bytes);
        EXPECT_EQ(got.has_value(), c.ok) << c.name;
        if (!got) {
            EXPECT_EQ(got.error().text, c.kind == ExportKind::png ? "not a png" : "not a pdf") << c.name;
        }
    }
}

TEST(Export, file_names_keep_only_safe_ascii)
{
    // Characters that are not allowed are dropped without a substitute, so words run together, and
    // a name wholly in Thai becomes empty. Dots stay, but without slashes they cannot lead to
    // another folder.
    struct Case {
        char const* name;
        char const* filtered;
    } const cases[] = {
        { "orven-2025-03-07-focus.png", "orven-2025-03-07-focus.png" },
        { "../../etc/passwd", "....etcpasswd" },
        { "..\\..\\evil.png", "....evil.png" },
        { "a b:c*d?e|f<g>h\"i", "abcdefghi" },
        { "สรุปวัน ของฉัน", "" },
        { "Ünïcode_ok", "ncode_ok" },
        { "tab\tand\nline", "tabandline" },
    };
    for (auto const& c : cases)
        EXPECT_EQ(sanitize_file_name(c.name), c.filtered) << c.name;
}

TEST(Export, writes_into_the_orven_folder_with_the_suffix_ensured)
{
    // The suffix is compared with its case, so "card.PNG" gets a second one. A name that is
    // filtered down to nothing still gives a file, called just ".png".
    struct Case {
        ExportKind kind;
        char const* name;
        char const* file;
    } const cases[] = {
        { ExportKind::png, "orven-2025-03-07-focus", "orven-2025-03-07-focus.png" },
        { ExportKind::png, "card.png", "card.png" },
        { ExportKind::png, "card.PNG", "card.PNG.png" },
        { ExportKind::png, "สวัสดี ครับ", ".png" },
        { ExportKind::png, "../../outside", "....outside.png" },
        { ExportKind::pdf, "orven-receipt-w12", "orven-receipt-w12.pdf" },
        { ExportKind::pdf, "receipt.pdf", "receipt.pdf" },
        { ExportKind::pdf, "receipt.Pdf", "receipt.Pdf.pdf" },
    };
    for (auto const& c : cases) {
        // A new base for each row, so the listing below holds this row's file alone. The Pictures
        // folder does not exist yet and has to be made on the way.
        TempDir base;
        auto got = write_export(c.kind, base.path() / "Pictures", c.name, "bytes of " + std::string(c.name));
        ASSERT_TRUE(got) << c.name << ": " << got.error().text;
        EXPECT_EQ(*got, base.path() / "Pictures" / "ORVEN" / c.file) << c.name;
        EXPECT_EQ(read_file(*got), "bytes of " + std::string(c.name)) << c.name;
        EXPECT_EQ(names_in(base.path() / "Pictures" / "ORVEN"), std::vector<std::string> { c.file }) << c.name;
    }
}

TEST(Export, saving_again_replaces_the_file_and_leaves_nothing_else)
{
    TempDir base;
    auto first = write_export(ExportKind::png, base.path(), "card", "first, longer content");
    // Shorter than the first on purpose: writing over the old bytes without cutting the file would
    // leave the end of the longer text behind.
    auto second = write_export(ExportKind::png, base.path(), "card", "second");
    ASSERT_TRUE(first && second);
    EXPECT_EQ(*first, *second);
    EXPECT_EQ(read_file(*second), "second");
    EXPECT_EQ(names_in(base.path() / "ORVEN"), std::vector<std::string> { "card.png" });
}

TEST(Export, a_symlink_planted_at_the_target_is_replaced_not_followed)
{
    TempDir base;
    fs::create_directories(base.path() / "ORVEN");
    write_file(base / "precious.txt", "keep me");
    fs::create_symlink(base / "precious.txt", base.path() / "ORVEN" / "card.png");

    auto got = write_export(ExportKind::png, base.path(), "card", "picture");
    ASSERT_TRUE(got) << got.error().text;
    // Opening the target for writing would follow the link and overwrite this file.
    EXPECT_EQ(read_file(base / "precious.txt"), "keep me");
    EXPECT_FALSE(fs::is_symlink(*got));
    EXPECT_EQ(read_file(*got), "picture");
}

TEST(Export, a_write_that_fails_keeps_the_earlier_file)
{
    TempDir base;
    ASSERT_TRUE(write_export(ExportKind::png, base.path(), "card", "earlier export"));

    // The file-size limit makes the write itself fail part-way (EFBIG).
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit {};
    getrlimit(RLIMIT_FSIZE, &old_limit);
    // Only the soft limit is lowered. The hard one stays, so an ordinary process may raise the
    // soft limit again.
    rlimit small = old_limit;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // 10000 bytes against a limit of 4096, so the write cannot finish.
    auto got = write_export(ExportKind::png, base.path(), "card", std::string(10000, 'x'));
    // Put back before the checks, since a failed ASSERT leaves the test at once and the limit
    // would then hold for the whole process.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().text, os_error(EFBIG).text);
    // The earlier file must be whole, so the new bytes may not go into it directly; the listing
    // below shows that the unfinished ones are gone too.
    EXPECT_EQ(read_file(base.path() / "ORVEN" / "card.png"), "earlier export");
    EXPECT_EQ(names_in(base.path() / "ORVEN"), std::vector<std::string> { "card.png" });
}

TEST(Export, os_errors_are_answered_with_their_number)
{
    TempDir base;
    write_file(base / "not-a-folder", "file");
    // The base itself is a plain file, so the ORVEN folder cannot be made in it.
    auto no_folder = write_export(ExportKind::png, base / "not-a-folder", "card", "x");
    ASSERT_FALSE(no_folder);
    EXPECT_EQ(no_folder.error().text, "Not a directory (os error 20)");

    // Here the folders are fine and only the final name is taken, by a folder. The failure comes
    // late, yet the listing must show that folder and nothing else.
    fs::create_directories(base.path() / "ok" / "ORVEN" / "card.png");
    auto onto_folder = write_export(ExportKind::png, base / "ok", "card", "x");
    ASSERT_FALSE(onto_folder);
    EXPECT_EQ(onto_folder.error().text, "Is a directory (os error 21)");
    EXPECT_EQ(names_in(base.path() / "ok" / "ORVEN"), std::vector<std::string> { "card.png" });
}
