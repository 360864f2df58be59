#include "base/end_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <dlfcn.h>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Whether this build checks for leaks: the leak checker's entry is linked in.
bool leaks_checked()
{
    return dlsym(RTLD_DEFAULT, "__lsan_do_leak_check") != nullptr;
}

// Several blocks, so that a stale register holding the last one still leaves others lost.
[[gnu::noinline]] void lose_blocks()
{
    for (int i = 0; i < 8; ++i)
        static_cast<void>(new std::string(64, 'x'));
}

struct Ending {
    std::string out;
    int status = -1; // the exit status; -1 when it did not exit
};

// A child runs `before`, with its stdout on a pipe, then ends through end_process(code).
Ending end_child(std::function<void()> const& before, int code)
{
    int out[2];
    if (pipe(out) != 0)
        return {};
    pid_t const pid = fork();
    if (pid == 0) {
        close(out[0]);
        dup2(out[1], STDOUT_FILENO);
        // The report of the lost blocks is expected; the status tells of it.
        if (int quiet = open("/dev/null", O_WRONLY); quiet >= 0)
            dup2(quiet, STDERR_FILENO);
        before();
        end_process(code);
    }
    close(out[1]);
    Ending ending;
    char buffer[256];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;)
        ending.out.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        ending.status = WEXITSTATUS(status);
    return ending;
}

}

TEST(EndProcess, ends_with_the_code_after_the_buffered_output_and_a_leak_checked_build_fails_on_a_leak)
{
    struct Case {
        char const* name;
        std::function<void()> before;
        int code;
        std::string out;
        bool fails; // ends with a status other than `code`
    } const cases[] = {
        { "output still in the buffer", [] { std::printf("the last report"); }, 3, "the last report", false },
        { "nothing lost", [] { }, 0, "", false },
        { "blocks lost", [] { lose_blocks(); }, 0, "", leaks_checked() },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        auto const ending = end_child(c.before, c.code);
        EXPECT_EQ(ending.out, c.out);
        ASSERT_NE(ending.status, -1) << "it exited";
        if (c.fails)
            EXPECT_NE(ending.status, c.code) << "the leak check ended it";
        else
            EXPECT_EQ(ending.status, c.code);
    }
}
