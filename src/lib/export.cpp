#include "lib/export.h"
#include "base/text.h"
#include "lib/app.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <unistd.h>

using shell::Json;

namespace {

constexpr unsigned char NOT_BASE64 = 0xFF;

constexpr std::array<unsigned char, 256> make_base64_table()
{
    std::array<unsigned char, 256> t {};
    for (auto& v : t)
        v = NOT_BASE64;
    constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<unsigned char>(i);
    return t;
}

constexpr auto BASE64 = make_base64_table();

tl::unexpected<Error> invalid_symbol(unsigned char byte, std::size_t offset)
{
    return fail("Invalid symbol " + std::to_string(byte) + ", offset " + std::to_string(offset) + ".");
}

std::string_view suffix_of(ExportKind kind)
{
    return kind == ExportKind::png ? ".png" : ".pdf";
}

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto n = write(fd, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return tl::unexpected(os_error(errno));
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<Json> save(App& app, ExportKind kind, std::string_view name, std::string_view b64)
{
    auto bytes = decode_base64_strict(b64);
    if (!bytes)
        return tl::unexpected(bytes.error());
    if (auto ok = check_content(kind, *bytes); !ok)
        return tl::unexpected(ok.error());
    auto base = kind == ExportKind::png ? app.shell().pictures_dir() : app.shell().documents_dir();
    if (!base)
        return tl::unexpected(base.error());
    auto path = write_export(kind, *base, name, *bytes);
    if (!path)
        return tl::unexpected(path.error());
    // The file is saved; not being able to show it changes nothing.
    (void)app.shell().reveal_file(*path);
    return Json(sanitize_utf8(path->native()));
}

}

Result<std::string> decode_base64_strict(std::string_view text)
{
    auto const n = text.size();
    auto const pad_at = std::min(text.find('='), n);
    for (std::size_t i = 0; i < pad_at; ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (BASE64[byte] == NOT_BASE64)
            return invalid_symbol(byte, i);
    }
    auto const data = pad_at;
    auto const pads = n - pad_at;
    auto const rest = data % 4;
    // A last group of two data characters ends in "==", one of three in "=".
    auto const wanted = rest == 0 ? 0 : 4 - rest;
    for (std::size_t i = pad_at; i < n; ++i) {
        auto const byte = static_cast<unsigned char>(text[i]);
        if (byte == '=')
            continue;
        // Padding only ends the text: a data character after it makes the first "=" misplaced.
        if (BASE64[byte] != NOT_BASE64)
            return invalid_symbol('=', pad_at);
        // A byte outside the alphabet is at fault itself, unless a "=" too many stands before it.
        if (rest != 1 && i > pad_at + wanted)
            return invalid_symbol('=', pad_at + wanted);
        return invalid_symbol(byte, i);
    }

    if (rest == 1)
        return fail("Invalid input length: " + std::to_string(data - 1));
    if (pads > wanted)
        return invalid_symbol('=', pad_at + wanted);
    if (pads < wanted)
        return fail("Invalid padding");
    if (rest != 0) {
        auto const last = static_cast<unsigned char>(text[data - 1]);
        unsigned const spare_mask = rest == 2 ? 0x0F : 0x03;
        if (BASE64[last] & spare_mask)
            return fail("Invalid last symbol " + std::to_string(last) + ", offset " + std::to_string(data - 1) + ".");
    }

    std::string out;
    out.reserve(data / 4 * 3 + 2);
    std::size_t i = 0;
    for (; i + 4 <= data; i += 4) {
        std::uint32_t v = (std::uint32_t(BASE64[static_cast<unsigned char>(text[i])]) << 18)
            | (std::uint32_t(BASE64[static_cast<unsigned char>(text[i + 1])]) << 12)
            | (std::uint32_t(BASE64[static_cast<unsigned char>(text[i + 2])]) << 6)
            | std::uint32_t(BASE64[static_cast<unsigned char>(text[i + 3])]);
        out += static_cast<char>(v >> 16);
        out += static_cast<char>(v >> 8);
        out += static_cast<char>(v);
    }
    if (auto rest = data - i; rest >= 2) {
        std::uint32_t v = (std::uint32_t(BASE64[static_cast<unsigned char>(text[i])]) << 18)
            | (std::uint32_t(BASE64[static_cast<unsigned char>(text[i + 1])]) << 12);
        if (rest == 3)
            v |= std::uint32_t(BASE64[static_cast<unsigned char>(text[i + 2])]) << 6;
        out += static_cast<char>(v >> 16);
        if (rest == 3)
            out += static_cast<char>(v >> 8);
    }
    return out;
}

std::string sanitize_file_name(std::string_view name)
{
    std::string out;
    for (char c : name) {
        bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_'
            || c == '.';
        if (keep)
            out += c;
    }
    return out;
}

Result<void> check_content(ExportKind kind, std::string_view bytes)
{
    if (kind == ExportKind::png) {
        // Byte 0 is not looked at.
        if (bytes.size() < 8 || bytes.substr(1, 3) != "PNG")
            return fail("not a png");
        return {};
    }
    if (bytes.size() < 5 || bytes.substr(0, 5) != "%PDF-")
        return fail("not a pdf");
    return {};
}

Result<std::filesystem::path> write_export(ExportKind kind, std::filesystem::path const& base, std::string_view name,
    std::string_view bytes)
{
    auto const folder = base / "ORVEN";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        return tl::unexpected(os_error(ec.value()));
    auto file_name = sanitize_file_name(name);
    if (!file_name.ends_with(suffix_of(kind)))
        file_name += suffix_of(kind);
    auto path = folder / file_name;
    if (auto ok = write_file_replacing(path, bytes); !ok)
        return tl::unexpected(ok.error());
    return path;
}

Result<void> write_file_replacing(std::filesystem::path const& file, std::string_view bytes)
{
    thread_local std::mt19937_64 random { std::random_device {}() };
    auto const folder = file.parent_path();
    std::filesystem::path temp;
    int fd = -1;
    for (int attempt = 0; fd < 0; ++attempt) {
        char name[40];
        std::snprintf(name, sizeof name, ".orven-%016llx.tmp", static_cast<unsigned long long>(random()));
        temp = folder / name;
        // O_EXCL: the temporary file is always new, never something already there.
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && (errno != EEXIST || attempt >= 16))
            return tl::unexpected(os_error(errno));
    }
    auto give_up = [&](int err) {
        close(fd);
        unlink(temp.c_str());
        return tl::unexpected(os_error(err));
    };
    if (auto ok = write_all(fd, bytes); !ok)
        return give_up(ok.error().errno_value);
    if (fsync(fd) != 0)
        return give_up(errno);
    if (close(fd) != 0) {
        auto err = errno;
        unlink(temp.c_str());
        return tl::unexpected(os_error(err));
    }
    if (std::rename(temp.c_str(), file.c_str()) != 0) {
        auto err = errno;
        unlink(temp.c_str());
        return tl::unexpected(os_error(err));
    }
    return {};
}

Result<Json> cmd_save_png(App& app, std::string_view name, std::string_view b64)
{
    return save(app, ExportKind::png, name, b64);
}

Result<Json> cmd_save_pdf(App& app, std::string_view name, std::string_view b64)
{
    return save(app, ExportKind::pdf, name, b64);
}
