// One instance per user: the lock, the hand-over over the socket, and its checks.
#include "shell/single_instance.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace shell;
using namespace std::chrono_literals;

namespace {

std::optional<LaunchMessage> accept_within(SingleInstance& primary, std::chrono::milliseconds wait)
{
    pollfd p { primary.listen_fd(), POLLIN, 0 };
    if (poll(&p, 1, static_cast<int>(wait.count())) <= 0)
        return std::nullopt;
    return primary.accept_launch();
}

}

TEST(LaunchMessage, round_trips_and_refuses_malformed_bytes)
{
    struct Case {
        char const* name;
        LaunchMessage message;
    } const cases[] = {
        { "no arguments", { "/home/u", {} } },
        { "hidden among others", { "/", { "orven", "--hidden", "x y" } } },
        { "empty cwd and argument", { "", { "" } } },
        { "Thai text", { "/home/ผู้ใช้", { "เปิด" } } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decode_launch(encode_launch(c.message)), c.message);
    }
    auto good = encode_launch({ "/", { "a" } });
    EXPECT_FALSE(decode_launch(""));
    EXPECT_FALSE(decode_launch(good.substr(0, 3)));
    EXPECT_FALSE(decode_launch(good.substr(0, good.size() - 1))) << "length does not match";
    auto no_end = good;
    no_end.back() = 'x';
    EXPECT_FALSE(decode_launch(no_end)) << "the last part has no NUL";
}

TEST(SingleInstance, the_first_claim_listens_and_a_second_hands_over)
{
    TempDir dir;
    auto first = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(first) << first.error().text;
    ASSERT_TRUE((*first)->is_primary());
    struct stat st {};
    ASSERT_EQ(stat((dir / "app.test.sock").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0077, 0u) << "only the owner may connect";

    auto second = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(second);
    ASSERT_FALSE((*second)->is_primary());

    std::optional<LaunchMessage> got;
    std::thread running([&] { got = accept_within(**first, 2s); });
    auto handed = (*second)->hand_over({ "/work", { "orven", "--hidden" } }, 2s);
    running.join();
    EXPECT_TRUE(handed) << handed.error().text;
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cwd, "/work");
    EXPECT_EQ(got->args, (std::vector<std::string> { "orven", "--hidden" }));
}

TEST(SingleInstance, a_running_instance_that_does_not_answer_lets_the_launch_go_in_time)
{
    TempDir dir;
    auto first = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(first && (*first)->is_primary());
    auto second = SingleInstance::claim(dir.path(), "app.test");
    auto const start = std::chrono::steady_clock::now();
    auto handed = (*second)->hand_over({ "/", {} }, 300ms);
    auto const took = std::chrono::steady_clock::now() - start;
    EXPECT_FALSE(handed);
    EXPECT_LT(took, 2s);
}

TEST(SingleInstance, the_lock_is_freed_when_the_instance_ends_and_a_stale_socket_is_replaced)
{
    TempDir dir;
    {
        auto first = SingleInstance::claim(dir.path(), "app.test");
        ASSERT_TRUE(first && (*first)->is_primary());
    }
    write_file(dir / "app.test.sock", "left over");
    auto again = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_TRUE((*again)->is_primary());
}

TEST(SingleInstance, a_killed_instance_frees_the_lock)
{
    TempDir dir;
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        auto held = SingleInstance::claim(dir.path(), "app.test");
        char c = held && (*held)->is_primary() ? 'y' : 'n';
        (void)write(ready[1], &c, 1);
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE((*SingleInstance::claim(dir.path(), "app.test"))->is_primary());
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    EXPECT_TRUE((*SingleInstance::claim(dir.path(), "app.test"))->is_primary());
}

TEST(SingleInstance, a_peer_of_another_user_is_refused)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root to connect as another user";
    TempDir dir;
    auto first = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(first && (*first)->is_primary());
    chmod(dir.path().c_str(), 0777);
    chmod((dir / "app.test.sock").c_str(), 0777);
    pid_t child = fork();
    if (child == 0) {
        if (setuid(65534) != 0)
            _exit(3);
        auto other = SingleInstance::claim(dir.path(), "app.test");
        // The lock file is root's; the hand-over only needs the socket.
        if (!other)
            _exit(4);
        _exit((*other)->hand_over({ "/", { "orven" } }, 1s) ? 0 : 1);
    }
    auto got = accept_within(**first, 2s);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(got);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "the other user's launch got no answer";
}

TEST(SingleInstance, runtime_folder_must_be_private)
{
    TempDir dir;
    chmod(dir.path().c_str(), 0755);
    ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path().c_str());
    auto open_dir = runtime_dir();
    chmod(dir.path().c_str(), 0700);
    auto private_dir = runtime_dir();
    ASSERT_TRUE(open_dir);
    EXPECT_NE(*open_dir, dir.path()) << "a folder others can read is passed over";
    EXPECT_EQ(*open_dir, std::filesystem::path("/tmp/orven-" + std::to_string(getuid())));
    ASSERT_TRUE(private_dir);
    EXPECT_EQ(*private_dir, dir.path());
}
