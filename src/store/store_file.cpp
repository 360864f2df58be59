#include "store/store_file.h"
#include "store/durable_file.h"
#include "store/store_reader.h"
#include "store/store_writer.h"

#include <cerrno>
#include <fcntl.h>
#include <string>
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

ReadOutcome read_whole_file(std::filesystem::path const& path, std::string& out)
{
    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? ReadOutcome::missing : ReadOutcome::unreadable;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && st.st_size > 0)
        out.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[1 << 16];
    while (true) {
        auto const n = ::read(fd, buffer, sizeof buffer);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            ::close(fd);
            return ReadOutcome::unreadable;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ReadOutcome::read;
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
        if (auto data = read_store(bytes, protection))
            return std::move(*data);
    }
    // Kept under a new name so that no later save writes over the user's history. Nothing
    // is reported; should no name be had, the folder refuses renames and saves fail alike.
    (void)set_file_aside(store_path, "broken-" + std::to_string(now_unix_ms));
    return Data {};
}
