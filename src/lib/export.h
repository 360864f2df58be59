// Saving the pictures and receipts the page draws: PNG into Pictures/ORVEN, PDF into
// Documents/ORVEN, decoded from strict standard base64.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <filesystem>
#include <string>
#include <string_view>

class App;

enum class ExportKind {
    png,
    pdf,
};

// Writes the file and shows it in the file manager; answers its full path.
Result<shell::Json> cmd_save_png(App& app, std::string_view name, std::string_view b64);
Result<shell::Json> cmd_save_pdf(App& app, std::string_view name, std::string_view b64);

// Standard base64 (RFC 4648, section 4) with "=" padding and nothing else: no blanks, no
// missing padding, zero spare bits in the last character.
Result<std::string> decode_base64_strict(std::string_view text);

// Only ASCII letters, digits, "-", "_" and "." are kept; everything else is dropped.
std::string sanitize_file_name(std::string_view name);

// "not a png" / "not a pdf" unless the bytes begin like a file of the kind.
Result<void> check_content(ExportKind kind, std::string_view bytes);

// Creates <base>/ORVEN when missing and writes the file, its suffix ensured; answers the path.
Result<std::filesystem::path> write_export(ExportKind kind, std::filesystem::path const& base,
    std::string_view name, std::string_view bytes);

// Writes a new file beside `file` and renames it over `file`: a failed write leaves the
// earlier file as it was, and a symlink planted at `file` is replaced, never followed.
Result<void> write_file_replacing(std::filesystem::path const& file, std::string_view bytes);
