// One instance per user: the lock, the hand-over over the socket, and its checks.
#include "shell/single_instance.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

using namespace shell;
using namespace std::chrono_literals;

namespace {

// Exercises the claim, the hand-over and the choice of runtime folder with real sockets, threads
// and child processes. In the hand-over tests a first claim becomes primary and listens, and a
// second claim on the same folder and name sends its launch with hand_over. That call blocks until
// it is answered or its time is up, so accept_within, which plays the primary's loop, has to run
// at the same time in another thread or process. One deadline covers all its polls, and left_ms
// stops at 0 because a negative poll timeout would wait for ever. Forked children report through
// their exit codes.
int left_ms(std::chrono::steady_clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// What the running instance's loop does with one launch: wait for the peer, then read its
// message as the socket becomes readable.
std::optional<LaunchMessage> accept_within(SingleInstance& primary, std::chrono::milliseconds wait)
{
    // The deadline is fixed once, so a peer that sends byte by byte cannot stretch the wait: each
    // poll gets only what is left of it.
    auto const deadline = std::chrono::steady_clock::now() + wait;
    pollfd p { primary.listen_fd(), POLLIN, 0 };
    if (poll(&p, 1, left_ms(deadline)) <= 0)
        return std::nullopt;
    // A peer turned away here gives the same empty result as a timeout, so a caller learns only
    // that no launch came through.
    auto reader = primary.accept_peer();
    if (!reader)
        return std::nullopt;
    while (true) {
        switch (reader->read_available()) {
        case LaunchReader::Progress::done:
            return reader->message();
        case LaunchReader::Progress::refused:
            return std::nullopt;
        // This case has to stay last: it declares an initialised variable, and C++ does not let a
        // later label jump past that. After a successful poll control leaves the switch and the
        // loop reads again.
        case LaunchReader::Progress::more:
            pollfd r { reader->fd(), POLLIN, 0 };
            if (poll(&r, 1, left_ms(deadline)) <= 0)
                return std::nullopt;
        }
    }
}

// Whether the child ended within `wait`, its status then in `status`.
bool eventually_reaped(pid_t child, int& status, std::chrono::milliseconds wait)
{
    auto const deadline = std::chrono::steady_clock::now() + wait;
    // With WNOHANG, waitpid returns 0 while the child still runs. Once it returns the pid the
    // child is reaped, and the caller must not wait for it again.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The two ends of a connection, as a launch and the running instance see it.
struct Connection {
    // If socketpair fails, reader stays null, which is why the tests assert it before anything
    // else. The pair is made without SOCK_NONBLOCK, so not blocking on an empty socket is up to
    // the reader.
    Connection()
    {
        int pair[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) == 0) {
            peer = pair[0];
            reader = std::make_unique<LaunchReader>(pair[1], std::chrono::steady_clock::now() + 5s);
        }
    }
    // Closes the launch's end only, as pair[1] was handed to the reader. A test that closes peer
    // early sets it to -1, or this would close the same number twice.
    ~Connection()
    {
        if (peer >= 0)
            close(peer);
    }
    // A failed ASSERT here returns from this function only; the calling test records the failure
    // and carries on.
    void send_bytes(std::string_view bytes) const { ASSERT_EQ(write(peer, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }

    int peer = -1;
    std::unique_ptr<LaunchReader> reader;
};

}

TEST(LaunchReader, takes_a_launch_that_arrives_in_pieces_and_never_waits_for_the_next_one)
{
    Connection c;
    ASSERT_TRUE(c.reader);
    auto const bytes = encode_launch({ "/home/u", { "orven", "--hidden" } });
    EXPECT_EQ(c.reader->read_available(), LaunchReader::Progress::more) << "nothing has arrived";
    std::size_t sent = 0;
    // The cuts fall inside the four-byte length, right after it, inside the body and one byte
    // before the end. Each round sends only the new part, for example bytes 2 and 3 in the second,
    // and an incomplete message must give more, not refused.
    for (std::size_t cut : { std::size_t(2), std::size_t(4), std::size_t(9), bytes.size() - 1 }) {
        c.send_bytes(std::string_view(bytes).substr(sent, cut - sent));
        sent = cut;
        EXPECT_EQ(c.reader->read_available(), LaunchReader::Progress::more) << "after " << cut << " bytes";
    }
    c.send_bytes(std::string_view(bytes).substr(bytes.size() - 1));
    ASSERT_EQ(c.reader->read_available(), LaunchReader::Progress::done);
    EXPECT_EQ(c.reader->message(), (LaunchMessage { "/home/u", { "orven", "--hidden" } }));
    // The peer's end blocks, so this read waits until the answer byte is there.
    char ack = 0;
    EXPECT_EQ(read(c.peer, &ack, 1), 1);
    EXPECT_EQ(ack, 'k') << "the launch was answered";
}

TEST(LaunchReader, refuses_what_is_no_launch)
{
    auto const good = encode_launch({ "/", { "a" } });
    // Only the final NUL is replaced and the length still fits, so the refusal has to come from
    // the check of the last part's end.
    auto no_end = good;
    no_end.back() = 'x';
    struct Case {
        char const* name;
        std::string bytes;
        bool then_close;
    } const cases[] = {
        { "a length past the bound, before any body", std::string("\x01\x00\x10\x00", 4), false },
        { "an empty body", std::string("\x00\x00\x00\x00", 4), false },
        { "the last part without its NUL", no_end, false },
        { "a peer that goes away midway", good.substr(0, good.size() - 1), true },
        { "a peer that goes away at once", "", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        Connection connection;
        ASSERT_TRUE(connection.reader);
        if (!c.bytes.empty())
            connection.send_bytes(c.bytes);
        // Closing before the read makes the reader meet the end of the stream after whatever was
        // sent, which counts as refused, not as more to come.
        if (c.then_close) {
            close(connection.peer);
            connection.peer = -1;
        }
        EXPECT_EQ(connection.reader->read_available(), LaunchReader::Progress::refused);
    }
}

TEST(SingleInstance, a_silent_peer_does_not_hold_up_the_launch_behind_it)
{
    TempDir dir;
    auto first = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(first && (*first)->is_primary());
    // Connects and then says nothing.
    int silent = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "app.test.sock").c_str());
    // Connected before the second launch starts, so this peer is first in the queue: the
    // accept_peer below takes it, and accept_within gets the real launch.
    ASSERT_EQ(connect(silent, reinterpret_cast<sockaddr const*>(&address), sizeof address), 0);
    auto second = SingleInstance::claim(dir.path(), "app.test");
    // Starts as a failure, so success can only come from hand_over itself. It is written on the
    // launch thread and read after the join.
    Result<void> handed = fail("not yet");
    std::thread launch([&] { handed = (*second)->hand_over({ "/work", { "orven" } }, 5s); });

    auto quiet = (*first)->accept_peer();
    ASSERT_TRUE(quiet);
    EXPECT_EQ(quiet->read_available(), LaunchReader::Progress::more);
    auto const message = accept_within(**first, 5s);
    launch.join();
    ASSERT_TRUE(message);
    EXPECT_EQ(message->cwd, "/work");
    EXPECT_TRUE(handed) << "answered while the silent peer still waits";
    EXPECT_EQ(quiet->read_available(), LaunchReader::Progress::more);
    close(silent);
    // Closing the silent end turns the same reader from more to refused, as the stream ended
    // before a whole message came.
    EXPECT_EQ(quiet->read_available(), LaunchReader::Progress::refused);
}

// Every message must survive encoding and decoding unchanged, empty parts included: an empty
// argument has to come back as one argument, not as none.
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
    // Three bytes are too few even for the length field, so the decoder has to check the size
    // before it reads that field.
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

    // Finding the lock taken is not an error: the claim succeeds and its result says it is not
    // primary. Both claims come from one process, so the lock has to hold between two claims of
    // the same process too.
    auto second = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(second);
    ASSERT_FALSE((*second)->is_primary());

    std::optional<LaunchMessage> got;
    // The accepting side runs in its own thread because hand_over does not return until it is
    // answered or 2 seconds have passed. The join has to come before got is read.
    std::thread running([&] { got = accept_within(**first, 2s); });
    auto handed = (*second)->hand_over({ "/work", { "orven", "--hidden" } }, 2s);
    running.join();
    EXPECT_TRUE(handed) << handed.error().text;
    ASSERT_TRUE(got);
    EXPECT_EQ(got->cwd, "/work");
    EXPECT_EQ(got->args, (std::vector<std::string> { "orven", "--hidden" }));
}

// No one calls accept_peer here, yet the connection itself succeeds, because the kernel completes
// it into the listen backlog. The time limit therefore has to cover the wait for the answer as
// well.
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

TEST(SingleInstance, a_launch_that_finds_the_backlog_full_lets_go_in_time)
{
    TempDir dir;
    auto first = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(first && (*first)->is_primary());
    // Peers the running instance has not taken yet, until the socket takes no more.
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (dir / "app.test.sock").c_str());
    std::vector<int> waiting;
    // A non-blocking connect fails at once when the backlog is full, where a blocking one would
    // wait for room. The bound of 4096 ends the loop if the backlog never fills.
    while (waiting.size() < 4096) {
        int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (connect(fd, reinterpret_cast<sockaddr const*>(&address), sizeof address) != 0) {
            close(fd);
            break;
        }
        waiting.push_back(fd);
    }
    ASSERT_LT(waiting.size(), 4096u) << "the backlog filled";
    // In a child, so a launch that waited for ever would not hold up the tests.
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        auto second = SingleInstance::claim(dir.path(), "app.test");
        // Exits with 0 only if the claim worked, was not primary and the hand-over failed. _exit
        // skips destructors and exit handlers, so the child does not tear down the copy of the
        // first instance it got from the fork.
        _exit(second && !(*second)->is_primary() && !(*second)->hand_over({ "/", { "orven" } }, 300ms) ? 0 : 1);
    }
    int status = 0;
    bool const ended = eventually_reaped(child, status, 5s);
    // A child that is still stuck is killed and then reaped with a blocking wait. Its status then
    // shows a signal and no normal exit, so both expectations at the end fail.
    if (!ended) {
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
    }
    for (int fd : waiting)
        close(fd);
    EXPECT_TRUE(ended) << "the launch waited past its time for room in the backlog";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "and it reported that nobody answered";
}

TEST(SingleInstance, the_lock_is_freed_when_the_instance_ends_and_a_stale_socket_is_replaced)
{
    TempDir dir;
    {
        auto first = SingleInstance::claim(dir.path(), "app.test");
        ASSERT_TRUE(first && (*first)->is_primary());
    }
    // An ordinary file now sits at the socket's path. bind fails on a path that exists, so a claim
    // that holds the lock has to remove what is there first.
    write_file(dir / "app.test.sock", "left over");
    auto again = SingleInstance::claim(dir.path(), "app.test");
    ASSERT_TRUE(again) << again.error().text;
    EXPECT_TRUE((*again)->is_primary());
}

TEST(SingleInstance, a_killed_instance_frees_the_lock)
{
    TempDir dir;
    // The pipe orders the two processes: the parent's read returns only after the child has tried
    // its claim, so the parent cannot take the lock first.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    if (child == 0) {
        auto held = SingleInstance::claim(dir.path(), "app.test");
        char c = held && (*held)->is_primary() ? 'y' : 'n';
        (void)write(ready[1], &c, 1);
        // Keeps the child alive, and the lock with it, until the signal arrives.
        pause();
        _exit(0);
    }
    char c = 0;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    ASSERT_EQ(c, 'y');
    EXPECT_FALSE((*SingleInstance::claim(dir.path(), "app.test"))->is_primary());
    // SIGKILL lets no destructor run, so the lock can only be freed by the kernel as the process
    // ends. waitpid makes sure that has happened before the next claim.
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
    // Folder and socket are opened to everyone so that file permissions do not stop the child.
    // What must refuse it is the check of which user is connecting. The socket exists only after
    // the claim, so this has to follow it.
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
        // Gives 0 only when the launch was answered; 1 means that the hand-over failed.
        _exit((*other)->hand_over({ "/", { "orven" } }, 1s) ? 0 : 1);
    }
    auto got = accept_within(**first, 2s);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_FALSE(got);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_NE(WEXITSTATUS(status), 0) << "the other user's launch got no answer";
}

namespace {

// The tests build the expected fallback path with this name. The buffer is zeroed and its last
// byte is kept from gethostname, so the text ends in a NUL even if a long name is cut.
std::string host_name()
{
    char host[256] = {};
    gethostname(host, sizeof host - 1);
    return host;
}

}

TEST(RuntimeFolder, is_the_runtime_folder_only_when_it_is_private_and_else_one_in_the_users_cache)
{
    TempDir home;
    auto const fallback = home / ("cache/orven-runtime-" + host_name());
    ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").c_str());
    std::filesystem::create_directories(home / "open");
    // The modes are set with chmod because those of newly created folders depend on the umask.
    chmod((home / "open").c_str(), 0755);
    std::filesystem::create_directories(home / "private");
    chmod((home / "private").c_str(), 0700);
    // The target would pass by itself, so this row shows that the link is what gets refused.
    std::filesystem::create_directory_symlink(home / "private", home / "link");
    struct Case {
        char const* name;
        std::optional<std::string> runtime;
        std::filesystem::path expected;
    } const cases[] = {
        { "a private runtime folder", (home / "private").string(), home / "private" },
        { "one that others can read", (home / "open").string(), fallback },
        { "a link to a private folder", (home / "link").string(), fallback },
        { "a relative path", std::string("private"), fallback },
        { "none", std::nullopt, fallback },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
        auto dir = runtime_dir();
        ASSERT_TRUE(dir) << dir.error().text;
        EXPECT_EQ(*dir, c.expected);
        struct stat st {};
        // lstat looks at the entry itself, so a link returned by mistake would not pass with its
        // target's mode. The mask 07777 takes in the set-id and sticky bits, so the mode must be
        // exactly 0700.
        ASSERT_EQ(lstat(dir->c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0700u);
    }
}

TEST(RuntimeFolder, the_fallback_is_tightened_or_refused_when_it_is_not_ours_alone)
{
    TempDir home;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").c_str());
    auto const fallback = home / ("cache/orven-runtime-" + host_name());

    std::filesystem::create_directories(fallback);
    chmod(fallback.c_str(), 0755);
    auto loose = runtime_dir();
    ASSERT_TRUE(loose) << loose.error().text;
    struct stat st {};
    ASSERT_EQ(stat(fallback.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u) << "a folder an older run left open is tightened";

    // Each case needs the path free again. For the link below, remove deletes the link and not the
    // folder it points to.
    std::filesystem::remove(fallback);
    std::filesystem::create_directories(home / "elsewhere");
    std::filesystem::create_directory_symlink(home / "elsewhere", fallback);
    EXPECT_FALSE(runtime_dir()) << "a link is not followed";
    std::filesystem::remove(fallback);

    write_file(fallback, "not a folder");
    EXPECT_FALSE(runtime_dir());
    std::filesystem::remove(fallback);

    // Only root can give a folder away. The mode is already 0700 here, so the owner is the one
    // thing wrong with it, and unlike a loose mode that is refused, not repaired.
    if (getuid() == 0) {
        std::filesystem::create_directories(fallback);
        chmod(fallback.c_str(), 0700);
        ASSERT_EQ(chown(fallback.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(runtime_dir()) << "another user's folder is refused";
    }
}

TEST(RuntimeFolder, a_folder_another_user_made_in_tmp_does_not_stop_the_program)
{
    if (getuid() != 0)
        GTEST_SKIP() << "needs root for a private /tmp and another user's folder";
    // In a child with a /tmp of its own, so no other process sees the folder.
    pid_t child = fork();
    if (child == 0) {
        // The mounts are made private first, or the new tmpfs could spread to the parent's mount
        // namespace where / is shared. Both steps need root.
        if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0)
            _exit(3);
        auto const taken = "/tmp/orven-" + std::to_string(getuid());
        if (mkdir(taken.c_str(), 0700) != 0 || chown(taken.c_str(), 65534, 65534) != 0)
            _exit(4);
        // The plain calls change the child's environment only. The cache folder lies on the new
        // tmpfs too, so it goes away together with the child.
        unsetenv("XDG_RUNTIME_DIR");
        setenv("XDG_CACHE_HOME", "/tmp/home-cache", 1);
        auto dir = runtime_dir();
        if (!dir)
            _exit(1);
        auto instance = SingleInstance::claim(*dir, "app.test");
        _exit(instance && (*instance)->is_primary() ? 0 : 2);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: no runtime folder; 2: no claim; 3, 4: the set-up failed";
}

TEST(RuntimeFolder, two_launches_without_a_runtime_folder_find_each_other)
{
    TempDir home;
    ScopedEnv runtime("XDG_RUNTIME_DIR", nullptr);
    ScopedEnv cache("XDG_CACHE_HOME", (home / "cache").c_str());
    auto first_dir = runtime_dir();
    ASSERT_TRUE(first_dir);
    auto first = SingleInstance::claim(*first_dir, "app.test");
    ASSERT_TRUE(first && (*first)->is_primary());
    // The second call finds the folder the first one made and must accept it and give the same
    // path, since two launches meet only if they claim in the same folder.
    auto second_dir = runtime_dir();
    ASSERT_TRUE(second_dir);
    EXPECT_EQ(*second_dir, *first_dir);
    auto second = SingleInstance::claim(*second_dir, "app.test");
    ASSERT_TRUE(second);
    ASSERT_FALSE((*second)->is_primary());
    std::optional<LaunchMessage> got;
    std::thread running([&] { got = accept_within(**first, 2s); });
    EXPECT_TRUE((*second)->hand_over({ "/", { "orven" } }, 2s));
    running.join();
    EXPECT_TRUE(got);
}
