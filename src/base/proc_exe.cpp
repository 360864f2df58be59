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
    // The link itself reaches the running file whatever its name: stat through it.
    struct stat st {};
    if (::stat(link.c_str(), &st) != 0)
        return tl::unexpected(os_error(errno));
    ProgramFile file { std::move(target), st.st_nlink == 0 };
    if (auto const& text = file.path.native(); file.unlinked && text.ends_with(UNLINKED_MARK))
        file.path = text.substr(0, text.size() - UNLINKED_MARK.size());
    return file;
}
