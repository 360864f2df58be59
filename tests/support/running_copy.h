// A copy of a small system program, run from a file of the test's choosing, so that a test
// can unlink, replace or rename that file while it runs. The process ends with the object.
#pragma once

#include <filesystem>
#include <sys/types.h>

class RunningCopy {
public:
    // Copies a program that only waits to `file` and starts it; throws when it cannot.
    explicit RunningCopy(std::filesystem::path file);
    ~RunningCopy();
    RunningCopy(RunningCopy const&) = delete;
    RunningCopy& operator=(RunningCopy const&) = delete;

    std::filesystem::path const& file() const { return m_file; }
    // The running process's /proc/<pid>/exe.
    std::filesystem::path exe_link() const;

private:
    std::filesystem::path m_file;
    pid_t m_pid = -1;
};

// A new program file at `file`, as an upgrade would put it in place of a running one.
void put_program_at(std::filesystem::path const& file);

// Removes `file` while a hard link at `link` keeps it, as a store of hard links does when
// it updates a program.
void remove_keeping_a_hard_link(std::filesystem::path const& file, std::filesystem::path const& link);
