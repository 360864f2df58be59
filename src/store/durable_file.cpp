#include "store/durable_file.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

class Descriptor {
public:
    explicit Descriptor(int fd)
        : m_fd(fd)
    {
    }
    Descriptor(Descriptor const&) = delete;
    Descriptor& operator=(Descriptor const&) = delete;
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }

    int get() const { return m_fd; }

    // Closes now, so that an error of the close itself is seen.
    int close()
    {
        int const rc = ::close(m_fd);
        m_fd = -1;
        return rc;
    }

private:
    int m_fd;
};

Result<void> write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        auto const n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(os_error(errno));
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
}

Result<void> flush_folder(std::filesystem::path const& folder)
{
    Descriptor dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        return tl::unexpected(os_error(errno));
    if (::fsync(dir.get()) != 0)
        return tl::unexpected(os_error(errno));
    return {};
}

std::filesystem::path folder_of(std::filesystem::path const& path)
{
    auto parent = path.parent_path();
    return parent.empty() ? std::filesystem::path(".") : parent;
}

// Renames without ever replacing an existing file.
int rename_no_replace(std::filesystem::path const& from, std::filesystem::path const& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return 0;
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
    // A file system without the flag: a hard link also refuses an existing name.
    if (::link(from.c_str(), to.c_str()) != 0)
        return errno;
    ::unlink(from.c_str());
    return 0;
}

// Whatever stands at the temporary path (a file left by a failed save, a planted link or
// FIFO, a folder) is taken away, never opened or followed: the file written is always a new
// one in this folder. An empty folder is removed; a folder with something in it is moved
// aside whole, since what it holds is not ours to delete.
Result<void> clear_temp_path(std::filesystem::path const& temp_path)
{
    if (::unlink(temp_path.c_str()) == 0 || errno == ENOENT)
        return {};
    if (errno != EISDIR)
        return tl::unexpected(os_error(errno));
    if (::rmdir(temp_path.c_str()) == 0 || errno == ENOENT)
        return {};
    if (errno != ENOTEMPTY && errno != EEXIST)
        return tl::unexpected(os_error(errno));
    if (auto aside = set_file_aside(temp_path, "aside"); !aside)
        return tl::unexpected(aside.error());
    return {};
}

}

Result<void> create_private_folders(std::filesystem::path const& folder)
{
    if (folder.empty())
        return {};
    // Walk down from the first missing folder, so only folders made here get 0700.
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        struct stat st {};
        if (::stat(at.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                return tl::unexpected(os_error(ENOTDIR));
            break;
        }
        if (errno != ENOENT)
            return tl::unexpected(os_error(errno));
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST)
            return tl::unexpected(os_error(errno));
    }
    return {};
}

Result<void> replace_file(std::filesystem::path const& path, std::filesystem::path const& temp_path,
    std::string_view bytes, Flush flush)
{
    if (auto cleared = clear_temp_path(temp_path); !cleared)
        return cleared;
    Descriptor file(::open(temp_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (file.get() < 0)
        return tl::unexpected(os_error(errno));
    auto const written = [&]() -> Result<void> {
        // The umask may have taken bits away; the store is the user's alone either way.
        if (::fchmod(file.get(), 0600) != 0)
            return tl::unexpected(os_error(errno));
        if (auto all = write_all(file.get(), bytes); !all)
            return all;
        // Without the flush a power cut after the rename can leave an empty store.
        if (flush == Flush::to_disk && ::fsync(file.get()) != 0)
            return tl::unexpected(os_error(errno));
        if (file.close() != 0)
            return tl::unexpected(os_error(errno));
        return {};
    }();
    if (!written) {
        // A part-written file is of no use, and on a full disk it keeps the disk full.
        ::unlink(temp_path.c_str());
        return written;
    }
    // A whole file that could not be renamed stays behind; the next save replaces it.
    if (::rename(temp_path.c_str(), path.c_str()) != 0)
        return tl::unexpected(os_error(errno));
    if (flush == Flush::to_disk)
        return flush_folder(folder_of(path));
    return {};
}

Result<std::filesystem::path> set_file_aside(std::filesystem::path const& path, std::string_view tag)
{
    auto const base = path.string() + "." + std::string(tag);
    int last_error = EEXIST;
    for (int attempt = 1; attempt <= 100; ++attempt) {
        std::filesystem::path aside = attempt == 1 ? base : base + "-" + std::to_string(attempt);
        int const rc = rename_no_replace(path, aside);
        if (rc == 0) {
            // The copy holds the user's history: keep it readable by the user alone.
            struct stat st {};
            if (::lstat(aside.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                ::chmod(aside.c_str(), 0600);
            (void)flush_folder(folder_of(path));
            return aside;
        }
        last_error = rc;
        if (rc != EEXIST)
            break;
    }
    return tl::unexpected(os_error(last_error));
}
