/*
 * Forks, runs the body in the child and carries its text back through a pipe, which the parent
 * empties before reaping the child.
 */
#include "support/in_child.h"

#include <exception>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

std::string in_child(std::function<std::string()> const& body)
{
    int report[2];
    if (::pipe(report) != 0)
        return "no pipe";
    pid_t const child = ::fork();
    if (child < 0)
        return "no child";
    if (child == 0) {
        ::close(report[0]);
        ::alarm(10);
        // An exception must not reach the test framework's handler, which would run the rest
        // of the test in this copy of the process.
        std::string text;
        try {
            text = body();
        } catch (std::exception const& e) {
            text = std::string("an exception left the child: ") + e.what();
        } catch (...) {
            text = "an exception left the child";
        }
        auto const written = ::write(report[1], text.data(), text.size());
        ::_exit(written == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    ::close(report[1]);
    std::string text;
    char buffer[512];
    // Reads until end of file, which can come only after the parent has closed its own write end.
    // Reaping first would leave a child with a report larger than the pipe's buffer stuck in its
    // write.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        text.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // On Linux, a body cut off by the alarm gives "killed by signal 14".
    if (WIFSIGNALED(status))
        return text + "killed by signal " + std::to_string(WTERMSIG(status));
    return text;
}
