/*
 * Checks how an executable name is matched to a desktop entry's display name, and which folders
 * are searched for entries. The matching tests write entry files into a temporary folder and pass
 * the folders to search explicitly, so they do not depend on what the machine has installed. The
 * folder test instead sets the environment variables that the lookup follows, and puts them back
 * after each case.
 */
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "win/desktop_entries.h"

#include <gtest/gtest.h>


namespace {

std::string entry(std::string const& body)
{
    return "[Desktop Entry]\nType=Application\n" + body;
}

}

TEST(DesktopEntryName, finds_the_entry_that_launches_the_executable)
{
    struct Case {
        char const* name;
        std::string file;
        std::string exe;
        std::optional<std::string> found;
    };
    std::string const long_name(80, 'n');
    std::string thai_60; // U+0E01, three bytes each
    for (int i = 0; i < 60; ++i)
        thai_60 += "\xE0\xB8\x81";
    // This makes 240 bytes for 80 characters, and the 60 bytes appended end on a character
    // boundary. Counting bytes instead would keep 20 characters rather than the expected 60.
    std::string const thai_80 = thai_60 + thai_60.substr(0, 20 * 3);
    // In the escape case \s becomes a space before trimming, so it disappears, while the tab from
    // \t lies inside the name and stays. The env case must pass over an option and an assignment
    // to reach the program.
    Case const cases[] = {
        { "exec program", entry("Name=XTerm\nExec=xterm\n"), "xterm", "XTerm" },
        { "exec with a full path and arguments", entry("Name=Editor\nExec=/opt/ed/bin/ed-bin --new %F\n"), "ed-bin", "Editor" },
        { "quoted exec with a space", entry("Name=Spaced\nExec=\"/opt/my app/run\" %u\n"), "run", "Spaced" },
        { "env prefix", entry("Name=Wrapped\nExec=env -i GDK_SCALE=2 wrapped --flag\n"), "wrapped", "Wrapped" },
        { "try exec", entry("Name=Tried\nExec=launcher tried\nTryExec=/usr/bin/tried\n"), "tried", "Tried" },
        { "window class in another case", entry("Name=Classy\nExec=starter\nStartupWMClass=CLASSY\n"), "classy", "Classy" },
        { "an argument is not the program", entry("Name=Launcher\nExec=launcher tried\n"), "tried", std::nullopt },
        { "name is trimmed", entry("Name=  Spacious \t\nExec=spacious\n"), "spacious", "Spacious" },
        { "name escapes", entry("Name=\\sTab\\tbed\nExec=tab\n"), "tab", "Tab\tbed" },
        { "80 characters keep 60", entry("Name=" + long_name + "\nExec=long\n"), "long", std::string(60, 'n') },
        { "characters are counted, not bytes, after trimming", entry("Name=\xE3\x80\x80 " + thai_80 + "\nExec=thai\n"), "thai", thai_60 },
        { "localised names are not the name", entry("Name[th]=\xE0\xB8\x97\nName=Plain\nExec=plain\n"), "plain", "Plain" },
        { "invalid bytes are repaired", entry("Name=Caf\xE9\nExec=cafe\n"), "cafe", "Caf\xEF\xBF\xBD" },
        { "keys of other groups do not count", "[Desktop Action new]\nName=Action\nExec=act\n[Desktop Entry]\nName=Main\nExec=main\n", "act", std::nullopt },
        { "a hidden entry is deleted", entry("Name=Gone\nExec=gone\nHidden=true\n"), "gone", std::nullopt },
        { "an empty name is no name", entry("Name=  \nExec=blank\n"), "blank", std::nullopt },
        { "CRLF lines", "[Desktop Entry]\r\nName=Dos\r\nExec=dos\r\n", "dos", "Dos" },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so an entry from an earlier one cannot match.
        TempDir dir;
        write_file(dir / "applications/app.desktop", c.file);
        EXPECT_EQ(desktop_entry_name(c.exe, { dir / "applications" }), c.found);
    }
}

TEST(DesktopEntryName, an_earlier_folder_hides_an_entry_of_the_same_id)
{
    TempDir dir;
    write_file(dir / "user/tool.desktop", entry("Name=Mine\nExec=tool\n"));
    write_file(dir / "system/tool.desktop", entry("Name=System\nExec=tool\n"));
    write_file(dir / "user/other.desktop", entry("Name=Other\nExec=other-thing\n"));
    write_file(dir / "system/other.desktop", entry("Name=Hidden Other\nExec=other\n"));
    write_file(dir / "system/vendor/deep.desktop", entry("Name=Deep\nExec=deep\n"));
    // The order is the precedence: user before system. The last folder is never created and must
    // simply yield no entries.
    std::vector<std::filesystem::path> const dirs { dir / "user", dir / "system", dir / "missing" };
    EXPECT_EQ(desktop_entry_name("tool", dirs), "Mine");
    // other.desktop of the user launches something else and hides the system's entry.
    EXPECT_EQ(desktop_entry_name("other", dirs), std::nullopt);
    // The entry lies in a subfolder, so the search has to descend below the folders it is given.
    EXPECT_EQ(desktop_entry_name("deep", dirs), "Deep");
    EXPECT_EQ(desktop_entry_name("", dirs), std::nullopt);
}

TEST(XdgApplicationDirs, follows_the_data_dir_variables)
{
    struct Case {
        char const* name;
        char const* data_home;
        char const* data_dirs;
        std::vector<std::string> dirs;
    };
    // In the last case the list splits into x, /b and an empty piece, and only the absolute /b
    // counts; the relative data home gives way to the default under HOME.
    Case const cases[] = {
        { "defaults", nullptr, nullptr, { "/home/t/.local/share/applications", "/usr/local/share/applications", "/usr/share/applications" } },
        { "both set", "/d/home", "/a:/b", { "/d/home/applications", "/a/applications", "/b/applications" } },
        { "relative entries are skipped", "rel", "x:/b:", { "/home/t/.local/share/applications", "/b/applications" } },
    };
    for (auto const& c : cases) {
        SCOPED_TRACE(c.name);
        // HOME is fixed because the default data home is derived from it; a null value for either
        // of the other two unsets that variable.
        ScopedEnv home("HOME", "/home/t");
        ScopedEnv data_home("XDG_DATA_HOME", c.data_home);
        ScopedEnv data_dirs("XDG_DATA_DIRS", c.data_dirs);
        std::vector<std::string> got;
        for (auto const& d : xdg_application_dirs())
            got.push_back(d.string());
        EXPECT_EQ(got, c.dirs);
    }
}
