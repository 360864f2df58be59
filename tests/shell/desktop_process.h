// Helpers of the desktop tests: the program under test as a child process with its own
// HOME and runtime folder, its stdout read line by line, and the X and D-Bus tools.
#pragma once

#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Runs a shell command and gives its standard output.
std::string sh(std::string const& command);

// Polls `done` every 50 ms until it holds or the time is up.
bool eventually(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(20));

// A private user for one test: HOME, XDG folders and runtime folder in a temp folder.
struct TestUser {
    TestUser();
    std::map<std::string, std::string> env() const;
    std::filesystem::path store() const { return home.path() / ".config/app.orven.desktop/orven.json"; }
    TempDir home;
};

class Program {
public:
    Program(std::string const& binary, std::vector<std::string> const& args, std::map<std::string, std::string> const& env);
    ~Program();
    Program(Program const&) = delete;
    Program& operator=(Program const&) = delete;

    pid_t pid() const { return m_pid; }
    // The next stdout line that parses as a JSON object holding `key`.
    std::optional<nlohmann::json> wait_report(std::string const& key, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // The exit status once the process ended within the time; nothing otherwise.
    std::optional<int> wait_exit(std::chrono::milliseconds timeout = std::chrono::seconds(10));
    bool running();

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_buffer;
    std::optional<int> m_status;
};

// The top-level window titled "ORVEN" of the program or its page host, mapped or not.
std::optional<std::string> orven_window(pid_t pid);
bool is_mapped(std::string const& window);
// x, y of the window's top-left corner on the screen.
std::pair<int, int> window_position(std::string const& window);
// The PIDs of a process's children.
std::vector<pid_t> children_of(pid_t pid);

// The program's StatusNotifierItem on the session bus.
std::string item_name(pid_t pid);
bool item_registered(pid_t pid);
// The item's ToolTip property as gdbus prints it.
std::string tooltip(pid_t pid);
// Chooses a tray menu entry by its text, as the SNI host does when the user clicks it.
bool choose_menu_entry(pid_t pid, std::string const& text);
