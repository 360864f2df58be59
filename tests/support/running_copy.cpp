/*
 * Copies the sleep program to a chosen path, spawns it there, and kills and reaps it in the
 * destructor; the free functions change the file under it.
 */
#include "running_copy.h"

#include <csignal>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>

extern char** environ;

namespace {

constexpr char const* WAITING_PROGRAM = "/bin/sleep";

}

void put_program_at(std::filesystem::path const& file)
{
    // Linux refuses to write to a file being executed, so a running copy must be removed or
    // renamed before a new one goes to its path.
    std::filesystem::copy_file(WAITING_PROGRAM, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(file, std::filesystem::perms(0755));
}

void remove_keeping_a_hard_link(std::filesystem::path const& file, std::filesystem::path const& link)
{
    // The link comes first, since removing the only name would leave nothing to link to.
    std::filesystem::create_hard_link(file, link);
    std::filesystem::remove(file);
}

RunningCopy::RunningCopy(std::filesystem::path file)
    : m_file(std::move(file))
{
    put_program_at(m_file);
    std::string program = m_file.string();
    std::string seconds = "600";
    char* argv[] = { program.data(), seconds.data(), nullptr };
    // glibc's posix_spawn returns once the child has run exec, so the link names the copy.
    if (::posix_spawn(&m_pid, program.c_str(), nullptr, nullptr, argv, environ) != 0)
        throw std::runtime_error("cannot start " + program);
}

RunningCopy::~RunningCopy()
{
    ::kill(m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

std::filesystem::path RunningCopy::exe_link() const
{
    return "/proc/" + std::to_string(m_pid) + "/exe";
}
