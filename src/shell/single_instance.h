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

// $XDG_RUNTIME_DIR when it is ours and 0700; else /tmp/orven-<uid>, made 0700 and owned
// by us (a folder another user made there is refused).
Result<std::filesystem::path> runtime_dir();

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
    // Running instance: takes one waiting launch. Nothing when none waits, the peer is
    // another user, or its message is malformed.
    std::optional<LaunchMessage> accept_launch();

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
