/*
 * Lets one process own a name and passes later launches on to it. `claim` takes a file lock: the
 * winner listens on a Unix socket, and a loser gets an object without descriptors whose hand_over
 * sends its launch to that socket. On the owner's side accept_peer turns a connection into a
 * LaunchReader, whose read_available gathers the message piece by piece and answers with one byte.
 * Both sides share the format of encode_launch: a four-byte length, then texts that each end in a
 * zero byte.
 */
#include "shell/single_instance.h"
#include "shell/private_dir.h"
#include "shell/shell.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

namespace shell {

namespace {

// The largest body a reader takes, 1048576 bytes, not counting the four length bytes.
constexpr std::size_t MAX_MESSAGE_BYTES = 1 << 20;
constexpr char ACK = 'k';

// The body length that a launch message's first four bytes give, least significant first.
std::uint32_t announced_size(std::string_view bytes)
{
    // Needs at least four bytes, which callers check. Bytes 5, 1, 0, 0 give 5 + 256 = 261. The
    // cast to unsigned char keeps bytes from 128 up from turning negative.
    std::uint32_t size = 0;
    for (int i = 0; i < 4; ++i)
        size |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[static_cast<std::size_t>(i)])) << (8 * i);
    return size;
}

Result<sockaddr_un> socket_address(std::filesystem::path const& path)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    auto const& text = path.native();
    // The path must leave room for its closing zero, so one that just fills the array is refused
    // too.
    if (text.size() >= sizeof address.sun_path)
        return fail("the socket path is too long: " + text);
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

int remaining_ms(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    // Never negative, because poll would take that as waiting without end.
    return left > 0 ? static_cast<int>(left) : 0;
}

bool write_all(int fd, std::string_view bytes, std::chrono::steady_clock::time_point deadline)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that would end the
        // process.
        auto wrote = send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            pollfd p { fd, POLLOUT, 0 };
            if (poll(&p, 1, remaining_ms(deadline)) <= 0)
                return false;
            continue;
        }
        // send may take only part; the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(wrote));
    }
    return true;
}

bool read_exact(int fd, char* out, std::size_t size, std::chrono::steady_clock::time_point deadline)
{
    while (size > 0) {
        // The wait is done by poll because the socket blocks, and a bare recv could outlast the
        // deadline.
        pollfd p { fd, POLLIN, 0 };
        if (poll(&p, 1, remaining_ms(deadline)) <= 0)
            return false;
        auto got = recv(fd, out, size, 0);
        if (got < 0 && errno == EINTR)
            continue;
        // Zero means the peer closed before all `size` bytes came, which counts as failure.
        if (got <= 0)
            return false;
        out += got;
        size -= static_cast<std::size_t>(got);
    }
    return true;
}

}

Result<std::filesystem::path> runtime_dir()
{
    if (auto const* xdg = std::getenv("XDG_RUNTIME_DIR"); xdg && xdg[0] == '/' && is_private_dir(xdg))
        return std::filesystem::path(xdg);
    // A folder of the user's own, never a name in a shared folder such as /tmp, which
    // another user could take first and so keep the program from starting. Named after
    // the machine: two machines that share a home must not find each other's lock.
    auto cache = xdg_base_dir("XDG_CACHE_HOME", ".cache");
    if (!cache)
        return tl::unexpected(cache.error());
    char host[256] = {};
    // The last byte of the zeroed buffer is held back, so a cut-off name still ends properly.
    if (gethostname(host, sizeof host - 1) != 0 || !host[0])
        std::snprintf(host, sizeof host, "localhost");
    std::string name = "orven-runtime-";
    // Replacing other characters keeps the name a single path component: `a/b` becomes `a_b`.
    for (char const* c = host; *c; ++c)
        name += std::isalnum(static_cast<unsigned char>(*c)) || *c == '-' || *c == '.' ? *c : '_';
    auto dir = *cache / name;
    if (auto made = make_private_dir(dir); !made)
        return fail(dir.string() + ": " + made.error().text);
    return dir;
}

std::string encode_launch(LaunchMessage const& message)
{
    std::string body = message.cwd;
    // Every part gets its own end mark, so empty arguments survive. Directory `/h` with argument
    // `a` makes a body of 5 bytes, sent after 5, 0, 0, 0.
    body += '\0';
    for (auto const& arg : message.args) {
        body += arg;
        body += '\0';
    }
    std::string out(4, '\0');
    auto size = static_cast<std::uint32_t>(body.size());
    for (int i = 0; i < 4; ++i)
        out[static_cast<std::size_t>(i)] = static_cast<char>((size >> (8 * i)) & 0xff);
    return out + body;
}

std::optional<LaunchMessage> decode_launch(std::string_view bytes)
{
    if (bytes.size() < 4)
        return std::nullopt;
    auto body = bytes.substr(4);
    // The last byte must be zero, so each search below finds an end and `end + 1` never passes the
    // body.
    if (body.size() != announced_size(bytes) || body.empty() || body.back() != '\0')
        return std::nullopt;
    LaunchMessage message;
    bool first = true;
    while (!body.empty()) {
        auto end = body.find('\0');
        auto part = std::string(body.substr(0, end));
        // The first part is the directory. A body of one zero byte gives an empty directory and no
        // arguments.
        if (first)
            message.cwd = std::move(part);
        else
            message.args.push_back(std::move(part));
        first = false;
        body.remove_prefix(end + 1);
    }
    return message;
}

SingleInstance::SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path)
    : m_lock_fd(lock_fd)
    , m_listen_fd(listen_fd)
    , m_socket_path(std::move(socket_path))
{
}

SingleInstance::~SingleInstance()
{
    // Only the owner has a listening socket, so an instance that lost the claim leaves the owner's
    // socket file in place.
    if (m_listen_fd >= 0) {
        close(m_listen_fd);
        unlink(m_socket_path.c_str());
    }
    // Closing frees the lock, so it comes last: freed earlier, a new owner could bind its socket
    // and have it unlinked here. The lock file stays, as removing it could let two processes lock
    // different files of the same name.
    if (m_lock_fd >= 0)
        close(m_lock_fd);
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::claim(std::filesystem::path const& dir, std::string const& name)
{
    auto lock_path = dir / (name + ".lock");
    auto socket_path = dir / (name + ".sock");
    // The lock lasts while any copy of this descriptor is open; O_CLOEXEC keeps started programs
    // from inheriting one.
    int lock_fd = open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (lock_fd < 0)
        return tl::unexpected(os_error(errno));
    if (flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first, because close may change errno.
        int err = errno;
        close(lock_fd);
        if (err != EWOULDBLOCK)
            return tl::unexpected(os_error(err));
        // A lock held elsewhere is a normal outcome: the object has no descriptors and serves for
        // hand_over.
        return std::unique_ptr<SingleInstance>(new SingleInstance(-1, -1, socket_path));
    }

    // The lock is ours, so a socket file left there belongs to an instance that died.
    unlink(socket_path.c_str());
    auto address = socket_address(socket_path);
    if (!address) {
        close(lock_fd);
        return tl::unexpected(address.error());
    }
    // Non-blocking, so accept_peer can return when nobody is waiting.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        int err = errno;
        close(lock_fd);
        return tl::unexpected(os_error(err));
    }
    // bind creates the socket file under this mask, which leaves it to the user alone. The mask
    // applies to the whole process, so it is put back right after.
    auto old_mask = umask(0077);
    int bound = bind(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof *address);
    umask(old_mask);
    if (bound != 0 || listen(fd, 16) != 0) {
        int err = errno;
        close(fd);
        close(lock_fd);
        return tl::unexpected(os_error(err));
    }
    return std::unique_ptr<SingleInstance>(new SingleInstance(lock_fd, fd, socket_path));
}

Result<void> SingleInstance::hand_over(LaunchMessage const& message, std::chrono::milliseconds timeout)
{
    // One deadline covers the retries, the connection, the sending and the answer together.
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    auto address = socket_address(m_socket_path);
    if (!address)
        return tl::unexpected(address.error());
    auto const bytes = encode_launch(message);
    // The running instance may hold the lock a moment before it listens: try again.
    while (true) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (fd < 0)
            return tl::unexpected(os_error(errno));
        // Launches the running instance has not taken yet wait in its backlog; when that is
        // full, the connection waits for room no longer than this launch may wait in all.
        auto const left = remaining_ms(deadline);
        // 2500 ms left becomes 2 s and 500000 µs. A value of zero would mean no limit, so it is
        // raised to 1 ms.
        timeval wait { left / 1000, (left % 1000) * 1000 };
        if (left == 0)
            wait.tv_usec = 1000;
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &wait, sizeof wait);
        if (connect(fd, reinterpret_cast<sockaddr const*>(&*address), sizeof *address) == 0) {
            char ack = 0;
            // Once connected there is no second try: the running instance may have taken the
            // launch already, and sending again could deliver it twice.
            bool ok = write_all(fd, bytes, deadline) && read_exact(fd, &ack, 1, deadline) && ack == ACK;
            close(fd);
            if (ok)
                return {};
            return fail("the running instance did not answer");
        }
        int err = errno;
        close(fd);
        // No socket file yet, nobody listening on it, or a full backlog can all pass; other errors
        // end the attempt.
        if (err != ENOENT && err != ECONNREFUSED && err != EAGAIN)
            return tl::unexpected(os_error(err));
        // Tested after the attempt, so a timeout of zero still tries once.
        if (remaining_ms(deadline) == 0)
            return fail("the running instance did not answer");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

std::unique_ptr<LaunchReader> SingleInstance::accept_peer(std::chrono::milliseconds read_time)
{
    if (m_listen_fd < 0)
        return nullptr;
    while (true) {
        // The flags are given again because an accepted socket does not inherit them from the
        // listening one.
        int fd = accept4(m_listen_fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0)
            return nullptr;
        ucred peer {};
        socklen_t length = sizeof peer;
        // The kernel supplies the peer's user, so the peer can't claim another. A failed lookup
        // counts as a stranger.
        if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 && peer.uid == getuid())
            return std::make_unique<LaunchReader>(fd, std::chrono::steady_clock::now() + read_time);
        // Another user's peer is dropped unread; the next one in line may be ours.
        close(fd);
    }
}

// Takes over the descriptor, which the destructor closes.
LaunchReader::LaunchReader(int fd, std::chrono::steady_clock::time_point deadline)
    : m_fd(fd)
    , m_deadline(deadline)
{
}

LaunchReader::~LaunchReader()
{
    if (m_fd >= 0)
        close(m_fd);
}

// Never blocks. After `more`, call it again when the socket has data; m_bytes keeps what came so
// far. After `done`, the launch is in m_message.
LaunchReader::Progress LaunchReader::read_available()
{
    while (true) {
        // The length first, then exactly the body it announces; nothing past it is read.
        std::size_t want = 4;
        if (m_bytes.size() >= 4) {
            auto const size = announced_size(m_bytes);
            // A message holds at least the working directory's end.
            if (size == 0 || size > MAX_MESSAGE_BYTES)
                return Progress::refused;
            // A body of 5 bytes makes 9 in all. The size was checked above, so an oversized
            // message is refused before any of its body is stored.
            want = 4 + static_cast<std::size_t>(size);
        }
        // With the length in, `want` is at least 5, so four bytes alone never pass for a whole
        // message.
        if (m_bytes.size() == want && want > 4) {
            auto message = decode_launch(m_bytes);
            if (!message)
                return Progress::refused;
            // The answer goes out only after decoding has succeeded, so the sender's success means
            // a complete, well-formed launch.
            m_message = std::move(*message);
            // The peer waits for this byte, and its socket has room for it.
            (void)send(m_fd, &ACK, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            return Progress::done;
        }
        char buffer[4096];
        // Asks for no more than is missing; a body above 4096 bytes takes several rounds.
        auto got = recv(m_fd, buffer, std::min(sizeof buffer, want - m_bytes.size()), MSG_DONTWAIT);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return Progress::more;
        // The peer closed or failed before the message was whole, so the part received is given
        // up.
        if (got <= 0)
            return Progress::refused;
        m_bytes.append(buffer, static_cast<std::size_t>(got));
    }
}

}
