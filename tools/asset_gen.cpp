// Build step: compiles the page's files into the program. For each of the page's 30
// paths that exists under the root, the text files get LF line ends (share.js also gets
// the build's dashboard host), script modules get their SHA-256 hash for the policy, and
// every file is stored Brotli-compressed in a generated C++ table. The processed files
// and the full policy header (csp.txt) are also written to a folder for the page tests.
//
// usage: asset_gen <root> <out.cpp> <page folder> <dashboard host>

#include "lib/content_security_policy.h"
#include "shell/csp.h"

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr std::string_view PAGE_FILES[] = {
    "/index.html",
    "/app.css",
    "/app.js",
    "/shared/score.js",
    "/shared/fire.js",
    "/shared/history.js",
    "/shared/categories.js",
    "/shared/share.js",
    "/shared/story.js",
    "/shared/recap.js",
    "/shared/wrapped.js",
    "/shared/receipt.js",
    "/shared/brand.js",
    "/fonts/orven-sans/OrvenSansDisplay-Light.woff2",
    "/fonts/orven-sans/OrvenSansDisplay-Regular.woff2",
    "/fonts/orven-sans/OrvenSansDisplay-SemiBold.woff2",
    "/fonts/orven-sans/OrvenSansDisplay-Bold.woff2",
    "/fonts/orven-sans/OrvenSans-Light.woff2",
    "/fonts/orven-sans/OrvenSans-Regular.woff2",
    "/fonts/orven-sans/OrvenSans-Medium.woff2",
    "/fonts/orven-sans/OrvenSans-SemiBold.woff2",
    "/fonts/inter-latin-400-normal.woff2",
    "/fonts/inter-latin-500-normal.woff2",
    "/fonts/inter-latin-600-normal.woff2",
    "/fonts/figtree-latin-300-normal.woff2",
    "/fonts/figtree-latin-400-normal.woff2",
    "/fonts/figtree-latin-600-normal.woff2",
    "/fonts/anuphan-thai-300-normal.woff2",
    "/fonts/anuphan-thai-400-normal.woff2",
    "/fonts/anuphan-thai-600-normal.woff2",
};

constexpr std::string_view HOST_LINE = "export const DASHBOARD_HOST = 'orven.app';";

[[noreturn]] void die(std::string const& text)
{
    std::fprintf(stderr, "asset_gen: %s\n", text.c_str());
    std::exit(1);
}

std::string read_all(std::filesystem::path const& file)
{
    std::ifstream in(file, std::ios::binary);
    if (!in)
        die("cannot read " + file.string());
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void write_all(std::filesystem::path const& file, std::string_view bytes)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out)
        die("cannot write " + file.string());
}

std::string content_type(std::string_view path)
{
    if (path.ends_with(".html"))
        return "text/html; charset=utf-8";
    if (path.ends_with(".css"))
        return "text/css; charset=utf-8";
    if (path.ends_with(".js"))
        return "text/javascript; charset=utf-8";
    if (path.ends_with(".woff2"))
        return "font/woff2";
    die("no content type for " + std::string(path));
}

std::string to_lf(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        out += text[i];
    }
    return out;
}

std::string base64(unsigned char const* bytes, std::size_t size)
{
    static constexpr char TABLE[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < size; i += 3) {
        unsigned v = bytes[i] << 16;
        if (i + 1 < size)
            v |= bytes[i + 1] << 8;
        if (i + 2 < size)
            v |= bytes[i + 2];
        out += TABLE[(v >> 18) & 63];
        out += TABLE[(v >> 12) & 63];
        out += i + 1 < size ? TABLE[(v >> 6) & 63] : '=';
        out += i + 2 < size ? TABLE[v & 63] : '=';
    }
    return out;
}

std::string script_hash(std::string_view text)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!EVP_Digest(text.data(), text.size(), digest, &length, EVP_sha256(), nullptr))
        die("SHA-256 failed");
    return "'sha256-" + base64(digest, length) + "'";
}

std::string compress(std::string_view bytes, bool text)
{
    std::string out(BrotliEncoderMaxCompressedSize(bytes.size()) + 64, '\0');
    std::size_t size = out.size();
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW, text ? BROTLI_MODE_TEXT : BROTLI_MODE_FONT,
            bytes.size(), reinterpret_cast<std::uint8_t const*>(bytes.data()), &size,
            reinterpret_cast<std::uint8_t*>(out.data())))
        die("Brotli failed");
    out.resize(size);
    return out;
}

std::string c_string(std::string_view text)
{
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

}

int main(int argc, char** argv)
{
    if (argc != 5)
        die("usage: asset_gen <root> <out.cpp> <page folder> <dashboard host>");
    std::filesystem::path root = argv[1];
    std::filesystem::path out_cpp = argv[2];
    std::filesystem::path page_dir = argv[3];
    std::string host = argv[4];
    if (host.empty() || host.find_first_of("'\"\\\n\r/ ") != std::string::npos)
        die("the dashboard host must be a plain host name: " + host);

    struct Built {
        std::string path;
        std::string type;
        std::string brotli;
        std::string hash;
    };
    std::vector<Built> built;
    std::vector<std::string> hashes;
    std::filesystem::remove_all(page_dir);
    for (auto path : PAGE_FILES) {
        auto file = root / std::filesystem::path(path.substr(1));
        if (!std::filesystem::exists(file))
            continue;
        auto bytes = read_all(file);
        bool const text = !path.ends_with(".woff2");
        if (text)
            bytes = to_lf(bytes);
        if (path == "/shared/share.js") {
            auto at = bytes.find(HOST_LINE);
            if (at == std::string::npos)
                die("share.js lacks the line: " + std::string(HOST_LINE));
            auto quote = bytes.find("'orven.app'", at);
            bytes.replace(quote, 11, "'" + host + "'");
        }
        Built entry { std::string(path), content_type(path), compress(bytes, text), {} };
        if (path.ends_with(".js")) {
            entry.hash = script_hash(bytes);
            hashes.push_back(entry.hash);
        }
        write_all(page_dir / std::filesystem::path(path.substr(1)), bytes);
        built.push_back(std::move(entry));
    }
    std::vector<std::string_view> hash_views(hashes.begin(), hashes.end());
    write_all(page_dir / "csp.txt", shell::full_csp(CONTENT_SECURITY_POLICY, hash_views) + "\n");

    std::ostringstream cpp;
    cpp << "// Generated by asset_gen from " << root.string() << "; do not edit.\n"
        << "#include \"lib/page_assets.h\"\n\n#include <cstdint>\n\nnamespace {\n\n";
    for (std::size_t i = 0; i < built.size(); ++i) {
        cpp << "std::uint8_t const FILE_" << i << "[] = {";
        for (std::size_t j = 0; j < built[i].brotli.size(); ++j)
            cpp << (j % 24 == 0 ? "\n    " : "") << static_cast<unsigned>(static_cast<unsigned char>(built[i].brotli[j])) << ",";
        cpp << "\n};\n\n";
    }
    cpp << "shell::Asset const ASSETS[] = {\n";
    for (std::size_t i = 0; i < built.size(); ++i)
        cpp << "    { " << c_string(built[i].path) << ", " << c_string(built[i].type) << ", { FILE_" << i << ", sizeof FILE_" << i
            << " }, " << c_string(built[i].hash) << " },\n";
    if (built.empty())
        cpp << "    { \"\", \"\", {}, \"\" },\n";
    cpp << "};\n\n}\n\nstd::span<shell::Asset const> page_assets()\n{\n    return { ASSETS, " << built.size() << " };\n}\n";
    write_all(out_cpp, cpp.str());
    return 0;
}
