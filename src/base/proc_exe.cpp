#include "base/proc_exe.h"

#include <cerrno>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace {

constexpr std::string_view UNLINKED_MARK = " (deleted)";

}

Result<ProgramFile> read_program_link(std::filesystem::path const& link)
{
    std::error_code ec;
    auto target = std::filesystem::read_symlink(link, ec);
    if (ec)
        return tl::unexpected(os_error(ec.value()));
    auto const& text = target.native();
    if (!text.ends_with(UNLINKED_MARK))
        return ProgramFile { std::move(target), false };
    // The link itself reaches the running file whatever its name: stat through it, and
    // hold the file that bears the marked name against it.
    struct stat running {};
    if (::stat(link.c_str(), &running) != 0)
        return tl::unexpected(os_error(errno));
    struct stat named {};
    if (::stat(text.c_str(), &named) == 0 && named.st_dev == running.st_dev && named.st_ino == running.st_ino)
        return ProgramFile { std::move(target), false };
    return ProgramFile { text.substr(0, text.size() - UNLINKED_MARK.size()), true };
}
