/*
 * Starts programs through posix_spawnp and holds on to their pids until they are reaped.
 * spawn_child puts together the environment, arguments and descriptor changes; Child calls it
 * once, in its constructor, and from then on signals and waits through m_pid. A positive m_pid
 * stands for a child not yet reaped, and -1 turns later calls into no-ops.
 */
#include "child_process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>

extern char** environ;

pid_t spawn_child(std::vector<std::string> argv_text, ChildSetup const& setup)
{
    std::vector<std::string> env_text;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        // For "HOME=/root" the name compared is "HOME"; inherited entries that setup.env replaces
        // are left out, so no name it sets appears twice.
        if (!setup.env.contains(entry.substr(0, entry.find('='))))
            env_text.push_back(entry);
    }
    for (auto const& [k, v] : setup.env)
        env_text.push_back(k + "=" + v);
    // The pointers are taken only once env_text is complete, since a later push_back could move
    // the strings.
    std::vector<char*> envp;
    for (auto& e : env_text)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv;
    for (auto& a : argv_text)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (setup.out_file)
        posix_spawn_file_actions_addopen(&actions, 1, setup.out_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    else if (setup.out_fd >= 0)
        posix_spawn_file_actions_adddup2(&actions, setup.out_fd, 1);
    if (setup.err_file)
        posix_spawn_file_actions_addopen(&actions, 2, setup.err_file->c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (setup.fd3 >= 0)
        posix_spawn_file_actions_adddup2(&actions, setup.fd3, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (setup.own_group) {
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        // Group 0 makes the child lead a group numbered by its own pid, which lets stop signal the
        // whole group as -m_pid.
        posix_spawnattr_setpgroup(&attributes, 0);
    }
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data()) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

Child::Child(std::vector<std::string> argv, ChildSetup const& setup, int end_signal)
    : m_pid(spawn_child(std::move(argv), setup))
    , m_end_signal(end_signal)
    , m_own_group(setup.own_group)
{
}

void Child::stop(int signal)
{
    if (m_pid <= 0)
        return;
    kill(m_own_group ? -m_pid : m_pid, signal);
    waitpid(m_pid, nullptr, 0);
    m_pid = -1;
}

void Child::send(int signal) const
{
    // kill(-1, ...) would reach every process the test may signal.
    if (m_pid > 0)
        kill(m_pid, signal);
}

std::optional<int> Child::wait()
{
    int status = 0;
    if (m_pid <= 0 || waitpid(m_pid, &status, 0) != m_pid)
        return std::nullopt;
    // Reaped: the pid may go to another process now.
    m_pid = -1;
    return status;
}

std::optional<int> Child::wait(std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    int status = 0;
    while (m_pid > 0) {
        auto const reaped = waitpid(m_pid, &status, WNOHANG);
        if (reaped == m_pid) {
            m_pid = -1;
            return status;
        }
        // The clock is checked after the poll, so even a zero limit looks once. On a timeout m_pid
        // stays set, and stop can still end the child.
        if (reaped < 0 || std::chrono::steady_clock::now() >= end)
            return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}
