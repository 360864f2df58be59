#include "base/proc_exe.h"
#include "support/running_copy.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <functional>

namespace fs = std::filesystem;

TEST(ProgramLink, names_the_program_file_as_it_stands_on_disk)
{
    auto const keep_elsewhere = [](fs::path const& file) { remove_keeping_a_hard_link(file, file.parent_path() / "store-copy"); };
    struct Case {
        char const* name;
        char const* file;
        std::function<void(fs::path const& file)> change; // done while it runs
        char const* path;
        bool unlinked;
    } const cases[] = {
        { "untouched", "orven", [](auto const&) { }, "orven", false },
        { "replaced by an upgrade",
            "orven",
            [](auto const& file) {
                fs::remove(file);
                put_program_at(file);
            },
            "orven", true },
        { "removed", "orven", [](auto const& file) { fs::remove(file); }, "orven", true },
        { "renamed", "orven", [](auto const& file) { fs::rename(file, file.parent_path() / "moved"); }, "moved", false },
        { "really named with the mark", "kept (deleted)", [](auto const&) { }, "kept (deleted)", false },
        { "named with the mark and removed", "kept (deleted)", [](auto const& file) { fs::remove(file); }, "kept (deleted)", true },
        { "removed, a hard link kept elsewhere", "orven", keep_elsewhere, "orven", true },
        { "removed, a hard link kept under the marked name",
            "orven",
            [](auto const& file) { remove_keeping_a_hard_link(file, file.string() + " (deleted)"); },
            "orven (deleted)", false },
        { "named with the mark, removed, a hard link kept elsewhere", "kept (deleted)", keep_elsewhere, "kept (deleted)", true },
        { "removed beside a file named with the mark",
            "orven",
            [](auto const& file) {
                fs::remove(file);
                put_program_at(file.string() + " (deleted)");
            },
            "orven", true },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        RunningCopy program(dir / c.file);
        c.change(program.file());
        auto const read = read_program_link(program.exe_link());
        ASSERT_TRUE(read) << read.error().text;
        EXPECT_EQ(read->path, dir / c.path);
        EXPECT_EQ(read->unlinked, c.unlinked);
    }
}

TEST(ProgramLink, a_link_that_cannot_be_read_gives_the_os_error)
{
    TempDir dir;
    auto const read = read_program_link(dir / "no-such-link");
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().errno_value, ENOENT);
}
