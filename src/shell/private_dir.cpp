/*
 * Tests for, or creates and repairs, a folder owned by the calling user with mode 0700, and
 * reports what stood in the way.
 */
#include "shell/private_dir.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace shell {

bool is_private_dir(std::filesystem::path const& dir)
{
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0)
        return false;
    // Only the nine permission bits count, so 01700 passes and 0750 does not.
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 0777) == 0700;
}

Result<void> make_private_dir(std::filesystem::path const& dir)
{
    std::error_code ec;
    // An error here is dropped: a parent that is still missing makes the mkdir below fail.
    std::filesystem::create_directories(dir.parent_path(), ec);
    if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST)
        return tl::unexpected(os_error(errno));
    // Checked and tightened through one descriptor, so what is checked is what is changed.
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since later calls may change errno.
        int err = errno;
        if (err == ELOOP || err == ENOTDIR)
            return fail(dir.string() + " is not a folder");
        return tl::unexpected(os_error(err));
    }
    struct stat st {};
    Result<void> result;
    // Ownership is settled before the mode is touched; 0755 then becomes 0700.
    if (fstat(fd, &st) != 0)
        result = tl::unexpected(os_error(errno));
    else if (st.st_uid != getuid())
        result = fail(dir.string() + " belongs to another user");
    else if ((st.st_mode & 0777) != 0700 && fchmod(fd, 0700) != 0)
        result = tl::unexpected(os_error(errno));
    close(fd);
    return result;
}

}
