// Helpers of the desktop tests: the program under test as a child process with its own
// HOME and runtime folder, its stdout read line by line, and the X and D-Bus tools.
#pragma once

#include "support/child_process.h"
#include "support/private_x_server.h"
#include "support/temp_dir.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

// Every tool a desktop test runs answers within this, or the test fails naming it: `import`
// on a window that went away, or a bus call to a stopped process, never returns otherwise.
constexpr std::chrono::seconds TOOL_LIMIT { 20 };

// Runs a shell command and gives its standard output. When it has not ended within the
// limit, its whole process group is killed and an error naming the command is thrown, so
// the test stops there and says what it was waiting for.
std::string sh(std::string const& command, std::chrono::milliseconds limit = TOOL_LIMIT);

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
    // `stderr_file`, when given, receives the process's standard error; `fd3`, when given,
    // becomes the process's descriptor 3.
    Program(std::string const& binary, std::vector<std::string> const& args, std::map<std::string, std::string> const& env,
        std::filesystem::path const& stderr_file = {}, int fd3 = -1);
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

// Whether the process has a handler of its own for the signal (SigCgt in /proc).
bool catches_signal(pid_t pid, int signal);

// The lines of a text file, without their ends.
std::vector<std::string> lines_of(std::filesystem::path const& file);

// The seconds that a store file holds for a program key, all days together.
std::uint64_t counted_seconds(std::filesystem::path const& store, std::string const& key);

// An X server of the test's own (Xvfb with openbox), which the test may take away.
class PrivateDisplay {
public:
    PrivateDisplay();
    PrivateDisplay(PrivateDisplay const&) = delete;
    PrivateDisplay& operator=(PrivateDisplay const&) = delete;

    // ":<number>", empty when the server did not start.
    std::string const& name() const { return m_server.name(); }
    // Ends the server as a crash or a log-out would.
    void kill_server();
    // Stops the server, so a client that opens the display waits for it; then lets it go on.
    void pause_server();
    void resume_server();

private:
    PrivateXServer m_server;
    // After the server, so that it ends first.
    std::optional<Child> m_manager;
};

// An xterm in front on `display` (the session's when empty), for the sampler to count.
class FrontProgram {
public:
    explicit FrontProgram(std::string const& display = {});
    FrontProgram(FrontProgram const&) = delete;
    FrontProgram& operator=(FrontProgram const&) = delete;

    // Whether its window came up and took the focus.
    bool in_front() const { return m_in_front; }
    // Gives it the focus again; whether it took it.
    bool bring_to_front();

private:
    std::string m_on;
    Child m_xterm;
    std::string m_window;
    bool m_in_front = false;
};

// The top-level window titled "ORVEN" of the program or its page host, mapped or not, on
// the session's display or the one named.
std::optional<std::string> orven_window(pid_t pid, std::string const& display = {});
bool is_mapped(std::string const& window, std::string const& display = {});
// x, y of the window's top-left corner on the screen.
std::pair<int, int> window_position(std::string const& window);
// The PIDs of a process's children, and of theirs.
std::vector<pid_t> children_of(pid_t pid);
std::vector<pid_t> descendants_of(pid_t pid);

// A copy of `program` in `dir` whose window process is the shell script `host` (run by
// /bin/sh with the real one's path in $REAL_HOST and its arguments), to stand in for a
// window process that misbehaves. Gives the copy's path.
std::string program_with_host(std::filesystem::path const& dir, std::string const& program, std::string const& host);

// The program's StatusNotifierItem on the session bus.
std::string item_name(pid_t pid);
bool item_registered(pid_t pid);
// The item's ToolTip property as gdbus prints it.
std::string tooltip(pid_t pid);
// Chooses a tray menu entry by its text, as the SNI host does when the user clicks it.
bool choose_menu_entry(pid_t pid, std::string const& text);
