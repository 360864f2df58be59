// One running instance per user: a lock file held with flock and a UNIX socket beside it
// in the user's runtime folder. The first launch holds the lock and listens; a later one
// hands its working directory and arguments over the socket and ends.
#pragma once

#include "base/result.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace shell {

struct LaunchMessage {
    std::string cwd;
    std::vector<std::string> args;

    bool operator==(LaunchMessage const&) const = default;
};

// $XDG_RUNTIME_DIR when it is ours and 0700; else <cache>/orven-runtime-<host name> in the
// user's own cache folder, made (or tightened to) 0700.
Result<std::filesystem::path> runtime_dir();

// One launch being read by the running instance, a piece at a time as its socket becomes
// readable, so a peer that is slow or silent never holds up the loop.
class LaunchReader {
public:
    enum class Progress {
        more,    // wait for the socket again (or for the deadline)
        done,    // `message` holds the launch, and the peer was answered
        refused, // malformed, too long, or the peer went away: drop it
    };

    LaunchReader(int fd, std::chrono::steady_clock::time_point deadline);
    ~LaunchReader();
    LaunchReader(LaunchReader const&) = delete;
    LaunchReader& operator=(LaunchReader const&) = delete;

    int fd() const { return m_fd; }
    // When the peer must have sent its whole message.
    std::chrono::steady_clock::time_point deadline() const { return m_deadline; }
    // Takes what has arrived, without waiting.
    Progress read_available();
    LaunchMessage const& message() const { return m_message; }

private:
    int m_fd = -1;
    std::chrono::steady_clock::time_point m_deadline;
    std::string m_bytes;
    LaunchMessage m_message;
};

class SingleInstance {
public:
    ~SingleInstance();
    SingleInstance(SingleInstance const&) = delete;
    SingleInstance& operator=(SingleInstance const&) = delete;

    // Takes the lock `<dir>/<name>.lock`. When it is free, this process is the running
    // instance and listens on `<dir>/<name>.sock`.
    static Result<std::unique_ptr<SingleInstance>> claim(std::filesystem::path const& dir, std::string const& name);

    bool is_primary() const { return m_listen_fd >= 0; }

    // Second launch: hands the message to the running instance, waiting for its answer up
    // to `timeout` in all. An error when nobody took it in time.
    Result<void> hand_over(LaunchMessage const& message, std::chrono::milliseconds timeout);

    // Running instance: the socket to watch for readability.
    int listen_fd() const { return m_listen_fd; }
    // Running instance: takes one waiting peer, its socket not blocking, with `read_time`
    // to send its message. Nothing when none waits or the peer is another user.
    std::unique_ptr<LaunchReader> accept_peer(std::chrono::milliseconds read_time = std::chrono::milliseconds(500));

private:
    SingleInstance(int lock_fd, int listen_fd, std::filesystem::path socket_path);

    int m_lock_fd = -1;
    int m_listen_fd = -1;
    std::filesystem::path m_socket_path;
};

// The bytes on the socket: a 4-byte little-endian length, then the cwd and each argument,
// each ended by a NUL byte.
std::string encode_launch(LaunchMessage const& message);
std::optional<LaunchMessage> decode_launch(std::string_view bytes);

}
