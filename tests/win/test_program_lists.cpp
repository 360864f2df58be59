#include "win/program_lists.h"

#include <gtest/gtest.h>

#include <string>

TEST(ExeNameFromPath, forms_the_program_key)
{
    struct Case {
        char const* name;
        std::string path;
        std::string key;
    };
    std::string const seventy(70, 'a');
    std::string const thai_seventy = [] {
        std::string s;
        for (int i = 0; i < 70; ++i)
            s += "\xE0\xB8\x81"; // U+0E01, three bytes
        return s;
    }();
    Case const cases[] = {
        { "windows path, upper-case ending removed", "C:\\Tools\\Tool.EXE", "Tool" },
        { "mixed-case ending removed", "C:\\a\\Game.ExE", "Game" },
        { "linux path", "/usr/bin/xterm", "xterm" },
        { "mixed separators, the last one wins", "C:\\a/b\\c/prog.exe", "prog" },
        { "bare file name", "notepad.exe", "notepad" },
        { "a file called .exe keeps its name", "C:\\x\\.exe", ".exe" },
        { "five bytes lose the ending", "C:\\x\\a.exe", "a" },
        { "no ending keeps the whole name", "/opt/app/soffice.bin", "soffice.bin" },
        { "the ending only counts at the end", "/opt/x.exe.old", "x.exe.old" },
        { "a dot-exe folder is not the ending", "C:\\x.exe\\run", "run" },
        { "trailing separator gives an empty key", "C:\\Program Files\\", "" },
        { "empty path", "", "" },
        { "70 ASCII characters keep 60", "/bin/" + seventy, std::string(60, 'a') },
        { "characters are counted, not bytes", "/bin/" + thai_seventy + ".exe", thai_seventy.substr(0, 180) },
        { "case is kept", "/usr/bin/LibreOffice", "LibreOffice" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(exe_name_from_path(c.path), c.key);
    }
}

TEST(NameInList, compares_ignoring_ascii_case_only)
{
    struct Case {
        char const* name;
        ProgramList list;
        std::string key;
        bool found;
    };
    Case const cases[] = {
        { "own executable in any case", IGNORED_PROCESSES, "orven", true },
        { "entry with a space", IGNORED_PROCESSES, "nvidia overlay", true },
        { "frame host", IGNORED_PROCESSES, "APPLICATIONFRAMEHOST", true },
        { "a longer name is not an entry", IGNORED_PROCESSES, "ORVEN2", false },
        { "the ending is not stripped here", IGNORED_PROCESSES, "LockApp.exe", false },
        { "non-ASCII letters are not folded", IGNORED_PROCESSES, "\xC3\x96penWith", false },
        { "chrome is the browser", BROWSER_EXES, "Chrome", true },
        { "msedge is the browser", BROWSER_EXES, "MSEDGE", true },
        { "other browsers are programs", BROWSER_EXES, "firefox", false },
        { "chromium is not chrome", BROWSER_EXES, "chromium", false },
        { "system tool", WINDOWS_TOOLS, "NOTEPAD", true },
        { "tool with punctuation", WINDOWS_TOOLS, "Notepad++", true },
        { "not a tool", WINDOWS_TOOLS, "svchost", false },
        { "empty name", IGNORED_PROCESSES, "", false },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(name_in_list(c.list, c.key), c.found);
    }
}

TEST(ProgramLists, hold_their_entries_once_each)
{
    struct Case {
        char const* name;
        ProgramList list;
        std::size_t size;
    };
    Case const cases[] = {
        { "ignored", IGNORED_PROCESSES, 24 },
        { "browsers", BROWSER_EXES, 2 },
        { "tools", WINDOWS_TOOLS, 30 },
        { "game folders", GAME_FOLDERS, 9 },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.list.size(), c.size);
        for (std::size_t i = 0; i < c.list.size(); ++i)
            for (std::size_t j = i + 1; j < c.list.size(); ++j)
                EXPECT_FALSE(name_in_list(c.list.subspan(j, 1), c.list[i])) << c.list[i];
    }
    // Game folders are matched against lower-cased paths with "\" separators.
    for (auto fragment : GAME_FOLDERS) {
        EXPECT_TRUE(fragment.starts_with('\\') && fragment.ends_with('\\')) << fragment;
        for (char ch : fragment)
            EXPECT_FALSE(ch >= 'A' && ch <= 'Z') << fragment;
    }
}
