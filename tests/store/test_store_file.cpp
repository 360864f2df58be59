/*
 * Runs save_data and load_data against real files in a fresh temporary folder and checks what is
 * on disk afterwards. A save writes the record at store_temp_path and renames it over the store; a
 * load gives the record back, or moves an unusable store to a ".broken-" name carrying the
 * millisecond it was given and returns the default record. The clock is passed in, so a test picks
 * the aside name by choosing the millisecond, and loops over cases raise it or clear the folder to
 * keep cases apart. Work that limits the process, or could exhaust it, runs through in_child,
 * which hands back a text that is empty when everything held.
 */
#include "store/store_file.h"
#include "store/store_writer.h"
#include "support/in_child.h"
#include "support/temp_dir.h"
#include "support/test_token_protection.h"
#include "support/time_zone.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 2025-03-01 12:00 in Bangkok (UTC+7).
constexpr std::int64_t NOW_MS = 1'740'805'200'000;

// Follows links, so for a link this is the target's mode. The mask drops the file-type bits and
// keeps the permission, set-id and sticky bits, so a private file compares equal to 0600 exactly.
unsigned mode_of(fs::path const& path)
{
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

// The names of the direct entries only, dot files included. A missing folder throws, which fails
// the test.
std::vector<std::string> names_in(fs::path const& folder)
{
    std::vector<std::string> names;
    for (auto const& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified, so expected lists are compared in sorted order and must be
    // written that way: "orven.json" comes before "orven.json.tmp.aside".
    std::sort(names.begin(), names.end());
    return names;
}

// One value in each part the tests compare. Its single day is the local date of NOW_MS, so a save
// at that time prunes nothing and the record comes back equal. Both tokens share the prefix
// "secret-", which lets a test search the file for either of them at once.
Data some_record()
{
    Data data;
    data.days["2025-03-01"].apps["Code"] = 60;
    data.days["2025-03-01"].hours[9] = { 60, 0, 0 };
    data.names["Code"] = "Visual Studio Code";
    data.device_id = "0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b";
    data.session = Session { "secret-access-7f3a", "secret-refresh-91bc", 1, { "u", "a@b.th" } };
    return data;
}

// What a start does with an unusable store: the load gives the default record, and the next
// save writes a store in its place. Empty when both held, else what went wrong.
std::string starts_fresh(fs::path const& store, TestTokenProtection& protection, std::int64_t now_ms)
{
    // The result is a text and not an EXPECT because this runs in child processes, where a gtest
    // failure would not be recorded in the parent's result.
    if (load_data(store, protection, now_ms) != Data {})
        return "not the default record";
    // The save uses the same millisecond as the load, so it also shows that setting the store
    // aside left nothing that blocks the store path.
    auto data = some_record();
    auto saved = save_data(data, store, protection, now_ms);
    return saved ? std::string() : saved.error().text;
}

// What is wrong with a save that had to fail with `errno_value` and leave the store as
// `before`, with no temporary file beside it; empty when nothing is.
std::string faults_of_failed_save(Result<void> const& failed, int errno_value, fs::path const& store, std::string const& before)
{
    std::string faults;
    // A Result is true on success, so the error is looked at only when there is one. With EMFILE
    // expected, both a save that went through and one that failed with ENOSPC are reported here.
    if (failed || failed.error().errno_value != errno_value)
        faults += "the save did not fail with errno " + std::to_string(errno_value) + "; ";
    if (read_file(store) != before)
        faults += "the store changed; ";
    if (fs::exists(store_temp_path(store)))
        faults += "a partial temporary file stayed; ";
    return faults;
}

// Every name a store could be set aside under in this millisecond is taken.
void take_every_aside_name(fs::path const& store, std::int64_t now_ms)
{
    // The bare name and the suffixes -2 to -100 make 100 taken names. There is no "-1": the second
    // file set aside in one millisecond gets "-2". One millisecond later all the names are free
    // again.
    auto const aside = store.string() + ".broken-" + std::to_string(now_ms);
    write_file(aside, "taken");
    for (int n = 2; n <= 100; ++n)
        write_file(aside + "-" + std::to_string(n), "taken");
}

// The opens and reads of one file, as the kernel reports them: each is queued by the call
// itself, so what a finished call did is all there to be read.
class FileWatch {
public:
    // Create it after the file is in place and before the call under test. The watch needs an
    // existing file, and an open made while planting it would otherwise be counted.
    explicit FileWatch(fs::path const& file)
        : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
    {
        // The watch belongs to the file itself, not to its name: it goes on after the store is
        // renamed aside, and it sees what a child process does too. A link is followed, so give it
        // the path whose target matters. Adding a watch opens nothing, so it neither waits on a
        // FIFO nor shows up as IN_OPEN.
        EXPECT_GE(::inotify_add_watch(m_fd, file.c_str(), IN_OPEN | IN_ACCESS), 0) << file;
    }
    ~FileWatch() { ::close(m_fd); }
    // The destructor closes the descriptor, so a copy would close it a second time.
    FileWatch(FileWatch const&) = delete;
    FileWatch& operator=(FileWatch const&) = delete;

    // IN_OPEN and IN_ACCESS, for what was seen so far.
    std::uint32_t seen()
    {
        // The kernel writes inotify_event structures straight into this buffer, so it must be
        // aligned for them.
        alignas(inotify_event) char buffer[4096];
        // The descriptor is non-blocking: once the queue is empty, read gives -1 and the loop ends
        // instead of waiting for another event.
        for (ssize_t n; (n = ::read(m_fd, buffer, sizeof buffer)) > 0;) {
            for (char const* at = buffer; at < buffer + n;) {
                auto const* event = reinterpret_cast<inotify_event const*>(at);
                m_seen |= event->mask;
                // Events vary in length: a fixed header, then `len` bytes of name. Stepping by the
                // header alone would go wrong on any event that carries a name.
                at += sizeof(inotify_event) + event->len;
            }
        }
        return m_seen;
    }

private:
    int m_fd;
    // Reading takes events off the queue, so the masks are gathered here and a later call to
    // seen() still reports the earlier ones.
    std::uint32_t m_seen = 0;
};

// The file's size; none when there is no such file.
std::optional<std::uintmax_t> size_of(fs::path const& file)
{
    // The error_code overload keeps a missing file from throwing. An empty optional equals no
    // size, so a comparison with an expected size fails for a missing file as well.
    std::error_code ec;
    auto const size = fs::file_size(file, ec);
    return ec ? std::nullopt : std::optional(size);
}

// The address space this process has mapped, in bytes.
std::size_t mapped_bytes()
{
    std::ifstream status("/proc/self/status");
    // For a line such as "VmSize:   20000 kB", substr(7) drops the label, stoull skips the blanks
    // and stops before the unit, and the result is 20000 * 1024 = 20,480,000.
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmSize:"))
            return std::stoull(line.substr(7)) * 1024;
    // Zero means that no such line was found; a limit computed from it would be far too small for
    // the process.
    return 0;
}

// Uses lstat, so a link to a FIFO does not count as one. A missing path gives false.
bool is_fifo_at(fs::path const& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Uses lstat, so a link to a regular file gives false. The link tests rely on this to tell that a
// save put a real file in the link's place.
bool is_plain_file(fs::path const& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A record whose file takes about 300 KB.
Data large_record()
{
    auto data = some_record();
    // The fixed part of each name is 27 characters, so the names alone take more than 6000 * 27 =
    // 162,000 bytes. That is past both the 64 KB file-size limit and the 128 KB disk that the
    // failing saves are given.
    for (int i = 0; i < 6000; ++i)
        data.days["2025-03-01"].apps["a-program-with-a-long-name-" + std::to_string(i)] = 1;
    return data;
}

// Opens without O_CREAT, since the targets under /proc exist already, and passes the text in one
// write, because the kernel takes an id map in a single write only. A short write counts as
// failure.
bool write_text(char const* file, std::string const& text)
{
    int const fd = ::open(file, O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool const written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::close(fd);
    return written;
}

// In a child process only: a private mount of a small tmpfs at `folder`, as the same user.
std::string mount_small_tmpfs(fs::path const& folder, char const* size)
{
    // Read before unshare: inside the new user namespace the ids have no mapping yet, and getuid
    // would return the overflow id.
    auto const uid = ::getuid();
    auto const gid = ::getgid();
    // Both namespaces are made together: the new user namespace gives this process the right to
    // mount inside the new mount namespace. The change lasts as long as the process does, hence
    // the child.
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
        return "no private mount";
    // The order matters: without privileges the kernel refuses gid_map until setgroups is denied.
    // A map of "0 1000 1" makes user 1000 outside appear as user 0 inside, for a range of one id.
    if (!write_text("/proc/self/setgroups", "deny") || !write_text("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1")
        || !write_text("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
        return "no private mount";
    // Mount propagation is turned off for the whole tree first, so that the tmpfs does not show up
    // outside this namespace.
    if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || ::mount("tmpfs", folder.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) != 0)
        return "no private mount";
    // Empty means mounted. The failures above share one exact text, which the caller compares
    // against to skip the test; change it in both places.
    return {};
}

// f_bfree counts blocks of f_frsize bytes, so the product is in bytes. It is compared before and
// after a failed save, to show that no space stayed taken.
unsigned long long free_bytes(fs::path const& folder)
{
    struct statvfs st {};
    ::statvfs(folder.c_str(), &st);
    return static_cast<unsigned long long>(st.f_bfree) * st.f_frsize;
}

// gtest builds a new object for each test, so each one starts with an empty folder. The order of
// the fields matters: m_store is made from m_dir and must come after it. The folders above the
// store do not exist at first.
class StoreFile : public ::testing::Test {
protected:
    // Day keys are local dates, so the zone is fixed; otherwise the edge of pruning would depend
    // on the machine.
    ScopedTimeZone m_zone { BANGKOK };
    TempDir m_dir;
    fs::path m_store = m_dir / "config/app.orven.desktop/orven.json";
    TestTokenProtection m_protection;
};

}

TEST_F(StoreFile, first_save_creates_private_folders_and_a_private_file)
{
    Data data;
    data.device_id = "0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b";
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    // The whole text is compared, which fixes the order of the keys and the default of every
    // field.
    EXPECT_EQ(read_file(m_store),
        R"({"days":{},"names":{},"overrides":{},"device_id":"0f8e2c1a-5b3d-4e6f-8a9b-1c2d3e4f5a6b",)"
        R"("session":null,"synced_at":0,"paused":false,"games":[],"onboarded":false})");
    EXPECT_EQ(mode_of(m_dir / "config"), 0700u);
    EXPECT_EQ(mode_of(m_store.parent_path()), 0700u);
    EXPECT_EQ(mode_of(m_store), 0600u);
    // The store is the only name left, so the temporary file was renamed away and not copied.
    EXPECT_EQ(names_in(m_store.parent_path()), std::vector<std::string> { "orven.json" });
}

TEST_F(StoreFile, existing_folders_keep_their_mode)
{
    fs::create_directories(m_store.parent_path());
    // The mode is set explicitly because the one from create_directories depends on the umask.
    // 0755 differs from the 0700 that a save gives to folders it makes itself.
    fs::permissions(m_store.parent_path(), fs::perms(0755));
    Data data;
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    EXPECT_EQ(mode_of(m_store.parent_path()), 0755u);
}

TEST_F(StoreFile, save_and_load_give_back_the_record)
{
    auto data = some_record();
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), data);
}

TEST_F(StoreFile, save_prunes_the_record_in_memory_too)
{
    Data data;
    // The two days lie on either side of the pruning edge. From 2024-01-26 to 2025-03-01 is 366 +
    // 34 = 400 days, which is kept; 2024-01-25 is 401 days back and goes.
    data.days["2024-01-25"].switches = 1;
    data.days["2024-01-26"].switches = 2;
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    EXPECT_FALSE(data.days.contains("2024-01-25"));
    EXPECT_TRUE(data.days.contains("2024-01-26"));
    // The record in memory and the one on disk must agree after a save, so the pruned record is
    // compared with a fresh load.
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS).days, data.days);
}

TEST_F(StoreFile, no_token_reaches_the_file_in_plain_text)
{
    using Mode = TestTokenProtection::Mode;
    for (auto mode : { Mode::working, Mode::unavailable, Mode::failing }) {
        SCOPED_TRACE(static_cast<int>(mode));
        m_protection.set_mode(mode);
        // A new record for each mode, so that no pass depends on what the one before left in
        // memory.
        auto data = some_record();
        ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
        auto const bytes = read_file(m_store);
        EXPECT_EQ(bytes.find("secret-access-7f3a"), std::string::npos);
        EXPECT_EQ(bytes.find("secret-refresh-91bc"), std::string::npos);
        // Compares two truths: the session is null in the file exactly when protection is
        // unavailable. In failing mode the save still succeeds and the field is not null, yet
        // neither token can be found in it.
        EXPECT_EQ(bytes.find(R"("session":null)") != std::string::npos, mode == Mode::unavailable);
        // Leaving the session out of the file must not sign the user out of the running program.
        EXPECT_TRUE(data.session.has_value());
    }
}

TEST_F(StoreFile, plain_tokens_of_an_older_file_are_written_protected_at_the_next_save)
{
    write_file(m_store,
        R"({"session":{"access_token":"secret-access-7f3a","refresh_token":"secret-refresh-91bc","expires_at":1,)"
        R"("user":{"id":"u","email":"a@b.th"}}})");
    auto data = load_data(m_store, m_protection, NOW_MS);
    ASSERT_TRUE(data.session.has_value());
    // A load accepts tokens without protection and gives them back unchanged; it is the next save
    // that rewrites them.
    EXPECT_EQ(data.session->access_token, "secret-access-7f3a");
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    auto const bytes = read_file(m_store);
    // The shared prefix covers both tokens in one search.
    EXPECT_EQ(bytes.find("secret-"), std::string::npos);
    EXPECT_NE(bytes.find(TestTokenProtection::protected_form("secret-access-7f3a")), std::string::npos);
}

TEST_F(StoreFile, missing_file_gives_the_default_record_and_creates_nothing)
{
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), Data {});
    // Not even the parent folder may appear: folders are made by a save, never by a load.
    EXPECT_FALSE(fs::exists(m_store.parent_path()));
}

TEST_F(StoreFile, unusable_file_is_set_aside_and_never_written_over)
{
    // Well-formed JSON apart from the repeated "paused" key, which is enough to make the file
    // unusable. The switches in it stand for data that must not be lost.
    std::string const broken = R"({"paused":true,"paused":false,"days":{"2025-02-28":{"switches":40}}})";
    write_file(m_store, broken);
    // Starts readable by others, so the 0600 expected of the file set aside shows that its mode
    // was tightened.
    fs::permissions(m_store, fs::perms(0644));

    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), Data {});
    auto const aside = m_store.parent_path() / ("orven.json.broken-" + std::to_string(NOW_MS));
    EXPECT_EQ(names_in(m_store.parent_path()), std::vector<std::string> { aside.filename().string() });
    EXPECT_EQ(read_file(aside), broken);
    EXPECT_EQ(mode_of(aside), 0600u);

    // The program goes on with the default record and saves over the store path only.
    Data fresh;
    ASSERT_TRUE(save_data(fresh, m_store, m_protection, NOW_MS));
    EXPECT_EQ(read_file(aside), broken);

    // A second unusable file in the same millisecond takes a new name; the first stays.
    write_file(m_store, "{");
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), Data {});
    EXPECT_EQ(read_file(aside), broken);
    EXPECT_EQ(read_file(aside.string() + "-2"), "{");
    EXPECT_FALSE(fs::exists(m_store));
}

TEST_F(StoreFile, unusable_file_that_could_not_be_set_aside_is_never_written_over)
{
    // The fault here is a type: "paused" holds a number where a boolean belongs.
    std::string const broken = R"({"days":{"2025-02-28":{"switches":40}},"paused":1})";
    write_file(m_store, broken);
    take_every_aside_name(m_store, NOW_MS);

    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), Data {});
    // With no free name the load still returns the default record, but the file stays at the store
    // path with its bytes unchanged.
    EXPECT_EQ(read_file(m_store), broken);

    // While the file stays where it is, no save replaces it.
    auto data = some_record();
    auto const held = save_data(data, m_store, m_protection, NOW_MS);
    // The save has to report failure. Success here would mean that the user's only copy had been
    // replaced by the new record.
    EXPECT_FALSE(held);
    EXPECT_EQ(read_file(m_store), broken);

    // A later save sets it aside first, under a name that is free by then, and then writes.
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS + 1));
    EXPECT_EQ(read_file(m_store.string() + ".broken-" + std::to_string(NOW_MS + 1)), broken);
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS + 1), data);
}

TEST_F(StoreFile, unusable_file_removed_by_hand_lets_the_saves_go_on)
{
    write_file(m_store, "{");
    take_every_aside_name(m_store, NOW_MS);
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), Data {});

    fs::remove(m_store);
    auto data = some_record();
    // The same millisecond, with all aside names still taken: with nothing at the store path there
    // is nothing to set aside, so no name is needed. A failed attempt must not block saves for
    // good.
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), data);
}

TEST_F(StoreFile, unusable_files_of_every_kind_are_set_aside)
{
    struct Case {
        char const* name;
        std::string bytes;
    };
    // Each case fails at a different point: no text at all, bytes before an otherwise bare {}, a
    // lone continuation byte inside a string, and a session with a required field missing.
    Case const cases[] = {
        { "empty", "" },
        { "byte_order_mark", "\xEF\xBB\xBF{}" },
        { "invalid_utf8", "{\"device_id\":\"\x80\"}" },
        { "session_without_refresh_token", R"({"session":{"access_token":"a","expires_at":1,"user":{"id":"u","email":"e"}}})" },
    };
    std::int64_t now = NOW_MS;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(m_store, c.bytes);
        // The folder is not cleared between cases, so each one needs its own millisecond. With the
        // same one, the second file would land under the "-2" name and the check below would look
        // at the wrong file.
        EXPECT_EQ(load_data(m_store, m_protection, ++now), Data {});
        EXPECT_FALSE(fs::exists(m_store));
        EXPECT_EQ(read_file(m_store.string() + ".broken-" + std::to_string(now)), c.bytes);
    }
}

TEST_F(StoreFile, store_past_the_size_bound_is_set_aside_unread)
{
    // A whole store, padded with blanks after its value (which the reader allows).
    struct Case {
        char const* name;
        std::size_t size;
        // Whether the load is expected to read the file's contents at all, not just whether it
        // accepts them.
        bool read;
    } const cases[] = {
        { "at the bound", MAX_STORE_BYTES, true },
        { "one byte past it", MAX_STORE_BYTES + 1, false },
    };
    auto const data = some_record();
    auto const text = write_store(data, m_protection);
    std::int64_t now = NOW_MS;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The blanks bring the file to exactly c.size bytes, so both cases hold the same valid
        // record and only the length can decide between them.
        write_file(m_store, text + std::string(c.size - text.size(), ' '));
        FileWatch watch(m_store);
        auto const loaded = load_data(m_store, m_protection, ++now);
        // Must come before anything else reads the file, since any process's read sets IN_ACCESS.
        EXPECT_EQ((watch.seen() & IN_ACCESS) != 0, c.read);
        auto const aside = m_store.string() + ".broken-" + std::to_string(now);
        if (c.read) {
            EXPECT_EQ(loaded, data);
            EXPECT_FALSE(fs::exists(aside));
        } else {
            EXPECT_EQ(loaded, Data {});
            EXPECT_FALSE(fs::exists(m_store));
            // Only the size is compared, which shows that the file was kept whole without reading
            // it back.
            EXPECT_EQ(size_of(aside), c.size);
        }
        fs::remove_all(m_store.parent_path());
    }
}

TEST_F(StoreFile, store_larger_than_memory_is_set_aside_unread_and_the_saves_go_on)
{
    struct Case {
        char const* name;
        off_t size;
    } const cases[] = {
        { "1 GB", off_t(1) << 30 },
        { "64 GB", off_t(64) << 30 },
        { "1 TB", off_t(1) << 40 },
    };
    std::int64_t now = NOW_MS;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // Sparse: it takes no room on the disk.
        fs::create_directories(m_store.parent_path());
        // O_EXCL makes the open fail if an earlier case left a file here, instead of reusing it.
        int const fd = ::open(m_store.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        bool const sized = ::ftruncate(fd, c.size) == 0;
        ::close(fd);
        ASSERT_TRUE(sized) << "this file system holds no file of " << c.name;
        FileWatch watch(m_store);
        ++now;
        // Run in a child so that a load which did try to take in the whole file would exhaust that
        // process and not the test run. The watch lives in the parent and still sees the child's
        // reads.
        auto const report = in_child([&] { return starts_fresh(m_store, m_protection, now); });
        EXPECT_EQ(report, "");
        EXPECT_EQ(watch.seen() & IN_ACCESS, 0u) << "the load read the file";
        EXPECT_EQ(size_of(m_store.string() + ".broken-" + std::to_string(now)), std::uintmax_t(c.size));
        // Loaded in the parent, so the record can only have come from the disk. The watch does not
        // matter here: it follows the huge file, which now has the aside name.
        EXPECT_EQ(load_data(m_store, m_protection, now), some_record());
        fs::remove_all(m_store.parent_path());
    }
}

TEST_F(StoreFile, store_that_does_not_fit_in_memory_is_set_aside)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's own mappings do not bear an address-space limit";
#endif
    std::string many_days = R"({"days":{)";
    // Builds "1000000":{},"1000001":{} and so on, with a comma before each entry but the first. At
    // 13 bytes an entry, 600,000 of them make about 7.8 MB.
    for (int i = 0; i < 600'000; ++i)
        many_days += (i ? ",\"" : "\"") + std::to_string(1'000'000 + i) + R"(":{})";
    many_days += "}}";
    // The cases run out of memory at different stages. 48 MB of text is more than the 24 MB
    // allowed below, so reading it fails; the other text fits and fails only once it is turned
    // into records.
    struct Case {
        char const* name;
        std::string bytes;
    } const cases[] = {
        { "the text does not fit", "{}" + std::string(48 << 20, ' ') },
        // About 8 MB of text, but some 200 MB as records.
        { "the record does not fit", many_days },
    };
    std::int64_t now = NOW_MS;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        write_file(m_store, c.bytes);
        ++now;
        auto const report = in_child([&] {
            // 24 MB more than this process holds now: the text of the second case fits, its
            // record does not.
            rlimit limit {};
            // Measured inside the child, so the case texts it already holds are counted in the
            // base. Soft and hard limit are both lowered, and the save that follows the load runs
            // under the same limit, so the failed load has to give its memory back.
            limit.rlim_cur = limit.rlim_max = mapped_bytes() + (24 << 20);
            if (::setrlimit(RLIMIT_AS, &limit) != 0)
                return std::string("no address-space limit");
            return starts_fresh(m_store, m_protection, now);
        });
        EXPECT_EQ(report, "");
        EXPECT_EQ(size_of(m_store.string() + ".broken-" + std::to_string(now)), c.bytes.size());
        EXPECT_EQ(load_data(m_store, m_protection, now), some_record());
        fs::remove_all(m_store.parent_path());
    }
}

TEST_F(StoreFile, store_that_cannot_be_read_is_set_aside)
{
    // A folder in the store's place opens but cannot be read as a file.
    fs::create_directories(m_store / "inner");
    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), Data {});
    // The rename moves the folder with everything in it; nothing inside is deleted.
    EXPECT_TRUE(fs::is_directory(m_store.string() + ".broken-" + std::to_string(NOW_MS) + "/inner"));
}

TEST_F(StoreFile, undoable_session_keeps_the_rest_of_the_file)
{
    auto data = some_record();
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    // Switched after the save, so the tokens on disk are properly protected and only undoing the
    // protection fails.
    m_protection.set_mode(TestTokenProtection::Mode::failing);
    auto const read = load_data(m_store, m_protection, NOW_MS);
    EXPECT_FALSE(read.session.has_value());
    EXPECT_EQ(read.days, data.days);
    EXPECT_EQ(read.names, data.names);
    // Losing the session alone does not make the file unusable, so nothing is set aside.
    EXPECT_EQ(names_in(m_store.parent_path()), std::vector<std::string> { "orven.json" });
}

TEST_F(StoreFile, stale_temporary_file_is_overwritten_and_made_private)
{
    auto const temp = store_temp_path(m_store);
    EXPECT_EQ(temp.filename(), "orven.json.tmp");
    // If the old file were reused without cutting it short, a tail of x would follow a shorter
    // record and the byte comparison below would fail.
    write_file(temp, std::string(5000, 'x'));
    fs::permissions(temp, fs::perms(0666));
    auto data = some_record();
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    EXPECT_FALSE(fs::exists(temp));
    // This comparison needs protection that gives the same text for the same token each time, as
    // the test double does.
    EXPECT_EQ(read_file(m_store), write_store(data, m_protection));
    EXPECT_EQ(mode_of(m_store), 0600u);
}

TEST_F(StoreFile, failed_steps_leave_the_store_as_it_was)
{
    auto data = some_record();
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    auto const before = read_file(m_store);
    // Makes the record differ from the store, so that a save which wrongly went through would show
    // up in the bytes.
    data.paused = true;

    auto const report = in_child([&]() -> std::string {
        // The temporary file cannot be created: no descriptor is left for it.
        rlimit old_limit {};
        ::getrlimit(RLIMIT_NOFILE, &old_limit);
        // open returns the lowest free number. Suppose it is 5: a soft limit of 5 then allows only
        // 0 to 4, all in use, so the next open fails with EMFILE.
        int const lowest_free = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        ::close(lowest_free);
        rlimit none = old_limit;
        none.rlim_cur = static_cast<rlim_t>(lowest_free);
        ::setrlimit(RLIMIT_NOFILE, &none);
        auto const failed = save_data(data, m_store, m_protection, NOW_MS);
        ::setrlimit(RLIMIT_NOFILE, &old_limit);
        // Only after the limit is back, because reading the store for the comparison needs a
        // descriptor itself. Raising it again works since only the soft limit was lowered.
        auto faults = faults_of_failed_save(failed, EMFILE, m_store, before);
        // The next save tries again from the start.
        if (!save_data(data, m_store, m_protection, NOW_MS) || !load_data(m_store, m_protection, NOW_MS).paused)
            faults += "the next save did not write the record; ";
        return faults;
    });
    EXPECT_EQ(report, "");
}

TEST_F(StoreFile, failed_rename_keeps_the_temporary_file)
{
    // A non-empty folder in the store's place refuses the rename.
    fs::create_directories(m_store / "inner");
    Data data;
    // No load comes first here. A load would have moved the folder aside; the save alone leaves it
    // in place and fails at the rename.
    auto failed = save_data(data, m_store, m_protection, NOW_MS);
    ASSERT_FALSE(failed);
    EXPECT_NE(failed.error().text.find("(os error"), std::string::npos) << failed.error().text;
    // By this point the temporary file holds the complete new record, so it is kept. A write that
    // stops part-way is treated differently: its partial file is removed.
    EXPECT_EQ(read_file(store_temp_path(m_store)), write_store(data, m_protection));
    EXPECT_TRUE(fs::is_directory(m_store / "inner"));
}

TEST_F(StoreFile, folder_that_cannot_be_made_fails_the_save_before_writing)
{
    write_file(m_dir / "config", "a file where a folder should be");
    Data data;
    auto failed = save_data(data, m_store, m_protection, NOW_MS);
    ASSERT_FALSE(failed);
    // A file stands where the "config" folder should be, so making the path below it fails with
    // ENOTDIR.
    EXPECT_EQ(failed.error().errno_value, ENOTDIR);
    EXPECT_EQ(read_file(m_dir / "config"), "a file where a folder should be");
}

TEST_F(StoreFile, store_that_is_no_regular_file_is_set_aside_without_waiting_on_it)
{
    // What stands in the store's place may be opened, without waiting, but is never read; what
    // a link leads to is never even opened (an open lets a FIFO's writer through, or makes a
    // terminal of /dev/ptmx).
    struct Case {
        char const* name;
        // Plants the odd file; gives the file whose opens and reads are watched, or nothing
        // when the case cannot be planted on this machine.
        std::function<std::optional<fs::path>(fs::path const& store, fs::path const& elsewhere)> plant;
        // The events that must not occur on the watched file. It is IN_ACCESS alone when the odd
        // file is itself at the store path, and IN_OPEN as well when a link leads to it.
        std::uint32_t never;
    } const cases[] = {
        { "a FIFO",
            [](auto const& store, auto const&) -> std::optional<fs::path> {
                EXPECT_EQ(::mkfifo(store.c_str(), 0600), 0);
                return store;
            },
            IN_ACCESS },
        { "a link to a FIFO",
            [](auto const& store, auto const& elsewhere) -> std::optional<fs::path> {
                EXPECT_EQ(::mkfifo(elsewhere.c_str(), 0600), 0);
                fs::create_symlink(elsewhere, store);
                return elsewhere;
            },
            IN_OPEN | IN_ACCESS },
        // Reading /dev/zero never ends.
        { "a character device",
            [](auto const& store, auto const&) -> std::optional<fs::path> {
                if (::mknod(store.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0)
                    return std::nullopt;
                return store;
            },
            IN_ACCESS },
        { "a link to a character device",
            [](auto const& store, auto const& elsewhere) -> std::optional<fs::path> {
                if (::mknod(elsewhere.c_str(), S_IFCHR | 0600, ::makedev(1, 5)) != 0)
                    return std::nullopt;
                fs::create_symlink(elsewhere, store);
                return elsewhere;
            },
            IN_OPEN | IN_ACCESS },
        // A terminal's master side: opening it makes a terminal, reading it waits for ever.
        // Other programs open /dev/ptmx itself, so it is not watched.
        { "a link to a device",
            [](auto const& store, auto const&) -> std::optional<fs::path> {
                fs::create_symlink("/dev/ptmx", store);
                // An empty path means planted but not watched, unlike nullopt, which means that
                // the case could not be planted.
                return fs::path();
            },
            0 },
    };
    std::vector<std::string> not_planted;
    std::int64_t now = NOW_MS;
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        fs::create_directories(m_store.parent_path());
        // Planted before the watch is made, since a watch needs an existing file.
        auto const watched = c.plant(m_store, outside / "target");
        if (!watched) {
            not_planted.push_back(c.name);
            // The store folder was already created for this case and has to go before the next
            // one.
            fs::remove_all(m_store.parent_path());
            continue;
        }
        std::optional<FileWatch> watch;
        if (!watched->empty())
            watch.emplace(*watched);
        ++now;
        auto const report = in_child([&] { return starts_fresh(m_store, m_protection, now); });
        EXPECT_EQ(report, "");
        if (watch) {
            auto const seen = watch->seen();
            // The mask is applied first, so where an open is allowed this check is zero whatever
            // happened, and only the read check below can fail.
            EXPECT_EQ(seen & c.never & IN_OPEN, 0u) << "the load opened " << *watched;
            EXPECT_EQ(seen & c.never & IN_ACCESS, 0u) << "the load read " << *watched;
        }
        // The odd file is kept aside as it was, and the store is a plain file again.
        auto const aside = m_store.string() + ".broken-" + std::to_string(now);
        // The link test comes first and looks at the link itself; the moved entry must still be a
        // link and not a copy of its target.
        EXPECT_TRUE(fs::is_symlink(aside) || is_fifo_at(aside) || fs::is_character_file(aside)) << aside;
        EXPECT_TRUE(is_plain_file(m_store));
        fs::remove_all(m_store.parent_path());
    }
    // Skips only after the loop, so the cases that need no special rights have run and their
    // failures still count.
    if (!not_planted.empty())
        GTEST_SKIP() << "no device node can be made here (it needs CAP_MKNOD); not run: " << testing::PrintToString(not_planted);
}

TEST_F(StoreFile, store_linked_by_the_user_to_a_file_is_read_through_the_link)
{
    TempDir elsewhere;
    auto const target = elsewhere / "orven.json";
    auto data = some_record();
    ASSERT_TRUE(save_data(data, target, m_protection, NOW_MS));
    auto const bytes = read_file(target);
    fs::create_directories(m_store.parent_path());
    fs::create_symlink(target, m_store);

    EXPECT_EQ(load_data(m_store, m_protection, NOW_MS), data);
    // A link to a regular file is a usable store, unlike the links to devices and FIFOs: it is
    // loaded and not set aside.
    EXPECT_EQ(names_in(m_store.parent_path()), std::vector<std::string> { "orven.json" });
    // A save puts the store itself in the link's place, as it always has; the target stays.
    data.paused = true;
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    EXPECT_TRUE(is_plain_file(m_store));
    EXPECT_EQ(read_file(target), bytes);
    EXPECT_TRUE(load_data(m_store, m_protection, NOW_MS).paused);
}

TEST_F(StoreFile, whatever_stands_at_the_temporary_path_is_replaced_never_written_through)
{
    struct Case {
        char const* name;
        std::function<void(fs::path const& temp, fs::path const& victim)> plant;
    } const cases[] = {
        { "a link to a file elsewhere", [](auto const& temp, auto const& victim) { fs::create_symlink(victim, temp); } },
        { "a hard link to a file elsewhere", [](auto const& temp, auto const& victim) { fs::create_hard_link(victim, temp); } },
        { "a link to a name that does not exist yet",
            [](auto const& temp, auto const& victim) { fs::create_symlink(victim.string() + ".new", temp); } },
        { "a FIFO", [](auto const& temp, auto const&) { ASSERT_EQ(::mkfifo(temp.c_str(), 0600), 0); } },
    };
    auto const temp = store_temp_path(m_store);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // The victim lies beside the store folder, on the same file system.
        auto const victim = m_dir / "victim.txt";
        write_file(victim, "not the store's");
        fs::create_directories(m_store.parent_path());
        c.plant(temp, victim);
        auto data = some_record();
        auto const report = in_child([&] {
            auto saved = save_data(data, m_store, m_protection, NOW_MS);
            return saved ? std::string() : saved.error().text;
        });
        EXPECT_EQ(report, "");
        EXPECT_EQ(read_file(victim), "not the store's");
        // Opening a dangling link with O_CREAT would create the file it names, so this name
        // turning up would mean that the save wrote through the link.
        EXPECT_FALSE(fs::exists(victim.string() + ".new"));
        EXPECT_TRUE(is_plain_file(m_store));
        // The child saved its own copy, so any pruning there did not reach this `data`. The
        // comparison holds because its only day is the current one and nothing is pruned.
        EXPECT_EQ(read_file(m_store), write_store(data, m_protection));
        EXPECT_EQ(mode_of(m_store), 0600u);
        EXPECT_EQ(names_in(m_store.parent_path()), std::vector<std::string> { "orven.json" });
        fs::remove_all(m_store.parent_path());
        fs::remove(victim);
    }
}

TEST_F(StoreFile, a_folder_at_the_temporary_path_is_taken_away_and_the_save_goes_through)
{
    using Paths = std::function<void(fs::path const& temp, fs::path const& elsewhere)>;
    struct Case {
        char const* name;
        Paths plant;
        // What the store's folder holds after the save.
        std::vector<std::string> names;
        // Where the planted file "kept.txt" must be found afterwards, given the store's folder
        // and the place elsewhere; empty when none was planted.
        std::function<fs::path(fs::path const& folder, fs::path const& elsewhere)> kept;
    } const cases[] = {
        { "an empty folder", [](auto const& temp, auto const&) { fs::create_directory(temp); }, { "orven.json" }, {} },
        // What it holds is not the program's to delete: it is kept whole under a new name.
        { "a folder with a file in it",
            [](auto const& temp, auto const&) {
                fs::create_directory(temp);
                write_file(temp / "kept.txt", "kept");
            },
            { "orven.json", "orven.json.tmp.aside" },
            [](auto const& folder, auto const&) { return folder / "orven.json.tmp.aside/kept.txt"; } },
        { "a folder with a folder in it",
            [](auto const& temp, auto const&) {
                fs::create_directories(temp / "inner");
                write_file(temp / "inner/kept.txt", "kept");
            },
            { "orven.json", "orven.json.tmp.aside" },
            [](auto const& folder, auto const&) { return folder / "orven.json.tmp.aside/inner/kept.txt"; } },
        // The link goes; the folder it names and its file stay as they were.
        { "a link to a folder elsewhere",
            [](auto const& temp, auto const& elsewhere) {
                fs::create_directory(elsewhere);
                write_file(elsewhere / "kept.txt", "kept");
                fs::create_directory_symlink(elsewhere, temp);
            },
            { "orven.json" }, [](auto const&, auto const& elsewhere) { return elsewhere / "kept.txt"; } },
    };
    auto const temp = store_temp_path(m_store);
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir outside;
        // Only the path is formed here; the link case creates the folder, and the others leave it
        // missing.
        auto const elsewhere = outside / "folder";
        fs::create_directories(m_store.parent_path());
        c.plant(temp, elsewhere);
        auto data = some_record();
        auto const saved = save_data(data, m_store, m_protection, NOW_MS);
        ASSERT_TRUE(saved) << saved.error().text;
        EXPECT_EQ(read_file(m_store), write_store(data, m_protection));
        EXPECT_EQ(mode_of(m_store), 0600u);
        EXPECT_EQ(names_in(m_store.parent_path()), c.names);
        // An empty std::function tests false, which marks the case that planted no file to look
        // for.
        if (c.kept) {
            EXPECT_EQ(read_file(c.kept(m_store.parent_path(), elsewhere)), "kept");
        }
        fs::remove_all(m_store.parent_path());
    }
}

TEST_F(StoreFile, save_that_runs_out_of_room_removes_its_partial_temporary_file)
{
    auto data = some_record();
    ASSERT_TRUE(save_data(data, m_store, m_protection, NOW_MS));
    auto const before = read_file(m_store);

    // The file-size limit stops the write part-way (EFBIG), as a full disk would.
    auto const old_handler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    rlimit small = old_limit;
    small.rlim_cur = 64 * 1024;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    auto large = large_record();
    auto const failed = save_data(large, m_store, m_protection, NOW_MS);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    // The limit and the handler belong to the whole test process, so both are put back before the
    // checks and before any later test writes a file.
    std::signal(SIGXFSZ, old_handler);

    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().errno_value, EFBIG);
    EXPECT_EQ(read_file(m_store), before);
    EXPECT_EQ(names_in(m_store.parent_path()), std::vector<std::string> { "orven.json" });
}

TEST_F(StoreFile, save_on_a_full_disk_gives_the_room_back)
{
    // The mount point must exist before the child starts. The tmpfs covers it in the child's
    // namespace only, so the parent sees an empty folder throughout.
    fs::create_directories(m_store.parent_path());
    auto const folder = m_store.parent_path();
    auto const report = in_child([&]() -> std::string {
        if (auto mounted = mount_small_tmpfs(folder, "128k"); !mounted.empty())
            return mounted;
        auto data = some_record();
        if (!save_data(data, m_store, m_protection, NOW_MS))
            return "the small record did not fit";
        auto const before = read_file(m_store);
        // Measured after the small record is stored, so the failed save has to come back to
        // exactly this figure.
        auto const room = free_bytes(folder);
        auto large = large_record();
        auto const failed = save_data(large, m_store, m_protection, NOW_MS);
        auto faults = faults_of_failed_save(failed, ENOSPC, m_store, before);
        if (free_bytes(folder) != room)
            faults += "the disk stayed fuller than before; ";
        return faults;
    });
    // Only this text leads to a skip; every other non-empty report is a failure of the test.
    if (report == "no private mount")
        GTEST_SKIP() << "this machine allows no private tmpfs; the file-size case covers the mend";
    EXPECT_EQ(report, "");
}
