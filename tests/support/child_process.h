// Processes a test starts: found on PATH, given the test's environment with the changes
// it asks for, and ended by their pid, never by name.
#pragma once

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// What a child gets besides its arguments; by default the test's own environment and streams.
struct ChildSetup {
    // Set over the test's environment.
    std::map<std::string, std::string> env;
    // Its stdout: a file written afresh, or else a descriptor of the test's.
    std::optional<std::filesystem::path> out_file;
    int out_fd = -1;
    // Its stderr: a file written afresh.
    std::optional<std::filesystem::path> err_file;
    // A descriptor of the test's that becomes its descriptor 3.
    int fd3 = -1;
    // A process group of its own, so that ending it ends what it started too (a shell's tools).
    bool own_group = false;
};

// Starts `argv`; the pid, or -1 when it could not start.
pid_t spawn_child(std::vector<std::string> argv, ChildSetup const& setup = {});

// A child process, ended by `end_signal` and reaped when the holder goes.
class Child {
public:
    explicit Child(std::vector<std::string> argv, ChildSetup const& setup = {}, int end_signal = SIGTERM);
    ~Child() { stop(); }
    Child(Child const&) = delete;
    Child& operator=(Child const&) = delete;

    // -1 when it did not start or has been stopped.
    pid_t pid() const { return m_pid; }
    // Ends it now and reaps it.
    void stop() { stop(m_end_signal); }
    void stop(int signal);
    // Sends a signal and leaves it be (SIGSTOP, SIGCONT).
    void send(int signal) const;
    // Waits for it to end on its own; its wait status, none when it never started.
    std::optional<int> wait();
    // The same within a time limit; none when it still runs then.
    std::optional<int> wait(std::chrono::milliseconds limit);

private:
    pid_t m_pid = -1;
    int m_end_signal;
    bool m_own_group;
};
