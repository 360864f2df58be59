#include "store/store_file.h"
#include "store/durable_file.h"
#include "store/store_reader.h"
#include "store/store_writer.h"

#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::int64_t floor_div(std::int64_t a, std::int64_t b)
{
    auto q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0)))
        --q;
    return q;
}

enum class ReadOutcome {
    read,
    missing,
    unreadable,
};

// Opens the store without ever waiting on it: a FIFO or a device in its place, or at the
// end of a link, would hold start-up for ever. A link the user made on purpose is followed
// only when it leads to a regular file; a device behind one is never even opened.
int open_store_file(std::filesystem::path const& path)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 || errno != ELOOP)
        return fd;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    if (!S_ISREG(st.st_mode)) {
        errno = EINVAL;
        return -1;
    }
    return ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

ReadOutcome read_whole_file(std::filesystem::path const& path, std::string& out)
{
    int const fd = open_store_file(path);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
    struct stat st {};
    // A file past the bound is never read at all; one that grows past it while read is
    // refused as well.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || static_cast<std::uintmax_t>(st.st_size) > MAX_STORE_BYTES) {
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    auto outcome = ReadOutcome::read;
    try {
        out.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[1 << 16];
        while (true) {
            auto const n = ::read(fd, buffer, sizeof buffer);
            if (n == 0)
                break;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                outcome = ReadOutcome::unreadable;
                break;
            }
            if (out.size() + static_cast<std::size_t>(n) > MAX_STORE_BYTES) {
                outcome = ReadOutcome::unreadable;
                break;
            }
            out.append(buffer, static_cast<std::size_t>(n));
        }
    } catch (std::bad_alloc const&) {
        outcome = ReadOutcome::unreadable;
    }
    ::close(fd);
    return outcome;
}

// The strict reading, or nothing when the record does not fit in memory: a store that cannot
// be held is as unusable as a broken one.
std::optional<Data> parse_store(std::string_view bytes, TokenProtection& protection)
{
    try {
        if (auto data = read_store(bytes, protection))
            return std::move(*data);
    } catch (std::bad_alloc const&) {
    }
    return std::nullopt;
}

// Store paths whose unusable file could not be set aside when it was loaded. It stays in
// the store's place, so every save first tries again to move it aside and writes nothing
// while that fails.
class HeldStores {
public:
    void hold(std::filesystem::path const& path)
    {
        std::lock_guard lock(m_mutex);
        m_paths.insert(path);
    }

    Result<void> release(std::filesystem::path const& path, std::int64_t now_unix_ms)
    {
        std::lock_guard lock(m_mutex);
        if (!m_paths.contains(path))
            return {};
        auto const aside = set_file_aside(path, "broken-" + std::to_string(now_unix_ms));
        if (!aside && aside.error().errno_value != ENOENT)
            return tl::unexpected(aside.error());
        m_paths.erase(path);
        return {};
    }

private:
    std::mutex m_mutex;
    std::set<std::filesystem::path> m_paths;
};

HeldStores& held_stores()
{
    static HeldStores stores;
    return stores;
}

}

std::filesystem::path store_temp_path(std::filesystem::path const& store_path)
{
    auto temp = store_path;
    temp.replace_extension("json.tmp");
    return temp;
}

Result<void> save_data(Data& data, std::filesystem::path const& store_path, TokenProtection& protection,
    std::int64_t now_unix_ms)
{
    prune_days(data, floor_div(now_unix_ms, 1000));
    if (auto held = held_stores().release(store_path, now_unix_ms); !held)
        return held;
    if (auto folder = create_private_folders(store_path.parent_path()); !folder)
        return folder;
    auto const bytes = write_store(data, protection);
    return replace_file(store_path, store_temp_path(store_path), bytes);
}

Data load_data(std::filesystem::path const& store_path, TokenProtection& protection, std::int64_t now_unix_ms)
{
    std::string bytes;
    auto const outcome = read_whole_file(store_path, bytes);
    if (outcome == ReadOutcome::missing)
        return Data {};
    if (outcome == ReadOutcome::read) {
        if (auto data = parse_store(bytes, protection))
            return std::move(*data);
    }
    // Kept under a new name so that no later save writes over the user's history. Nothing
    // is reported; when no name can be had, the saves keep trying and write nothing until then.
    if (auto aside = set_file_aside(store_path, "broken-" + std::to_string(now_unix_ms)); !aside)
        held_stores().hold(store_path);
    return Data {};
}
