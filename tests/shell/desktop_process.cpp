#include "desktop_process.h"
#include "support/holds_within.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

std::string sh(std::string const& command, std::chrono::milliseconds limit)
{
    auto const end = std::chrono::steady_clock::now() + limit;
    auto const gave_no_answer = [&] {
        return std::runtime_error("`" + command + "` gave no answer within " + std::to_string(limit.count()) + " ms");
    };
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    ChildSetup setup;
    setup.out_fd = out[1];
    setup.own_group = true;
    Child shell({ "/bin/sh", "-c", command }, setup, SIGKILL);
    close(out[1]);
    std::string text;
    for (;;) {
        auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        pollfd p { out[0], POLLIN, 0 };
        int const ready = left > 0 ? poll(&p, 1, static_cast<int>(left)) : 0;
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0) {
            close(out[0]);
            throw gave_no_answer();
        }
        std::array<char, 4096> buffer {};
        auto const n = read(out[0], buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text.append(buffer.data(), static_cast<std::size_t>(n));
    }
    close(out[0]);
    auto const left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
    if (!shell.wait(std::max(left, std::chrono::milliseconds(0))))
        throw gave_no_answer();
    return text;
}

bool eventually(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    return holds_within(done, timeout, std::chrono::milliseconds(50));
}

TestUser::TestUser()
{
    std::filesystem::create_directories(home.path() / "run");
    chmod((home.path() / "run").c_str(), 0700);
}

std::map<std::string, std::string> TestUser::env() const
{
    auto const& h = home.path();
    return {
        { "HOME", h.string() },
        { "XDG_CONFIG_HOME", (h / ".config").string() },
        { "XDG_DATA_HOME", (h / ".local/share").string() },
        { "XDG_CACHE_HOME", (h / ".cache").string() },
        { "XDG_RUNTIME_DIR", (h / "run").string() },
    };
}

namespace {

// Output no test reads: what the X server, window manager and xterm say.
ChildSetup quiet(std::map<std::string, std::string> env = {})
{
    ChildSetup setup;
    setup.env = std::move(env);
    setup.out_file = setup.err_file = "/dev/null";
    return setup;
}

}

Program::Program(std::string const& binary, std::vector<std::string> const& args, std::map<std::string, std::string> const& env,
    std::filesystem::path const& stderr_file, int fd3)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    std::vector<std::string> argv { binary };
    argv.insert(argv.end(), args.begin(), args.end());
    ChildSetup setup;
    setup.env = env;
    setup.out_fd = out[1];
    if (!stderr_file.empty())
        setup.err_file = stderr_file;
    setup.fd3 = fd3;
    m_pid = spawn_child(std::move(argv), setup);
    close(out[1]);
    m_out = out[0];
}

Program::~Program()
{
    if (running()) {
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
    if (m_out >= 0)
        close(m_out);
}

bool Program::running()
{
    if (m_pid <= 0 || m_status)
        return false;
    int status = 0;
    if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return false;
    }
    return true;
}

std::optional<int> Program::wait_exit(std::chrono::milliseconds timeout)
{
    eventually([&] { return !running(); }, timeout);
    return m_status;
}

std::optional<nlohmann::json> Program::wait_report(std::string const& key, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        for (auto end = m_buffer.find('\n'); end != std::string::npos; end = m_buffer.find('\n')) {
            auto line = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 1);
            auto report = nlohmann::json::parse(line, nullptr, false);
            if (report.is_object() && report.contains(key))
                return report;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return std::nullopt;
        pollfd p { m_out, POLLIN, 0 };
        if (poll(&p, 1, static_cast<int>(left)) <= 0)
            return std::nullopt;
        char buffer[4096];
        auto n = read(m_out, buffer, sizeof buffer);
        if (n <= 0)
            return std::nullopt;
        m_buffer.append(buffer, static_cast<std::size_t>(n));
    }
}

bool catches_signal(pid_t pid, int signal)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("SigCgt:"))
            return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1)) & 1;
    return false;
}

std::vector<std::string> lines_of(std::filesystem::path const& file)
{
    std::vector<std::string> lines;
    std::istringstream text(read_file(file));
    for (std::string line; std::getline(text, line);)
        lines.push_back(line);
    return lines;
}

std::uint64_t counted_seconds(std::filesystem::path const& store, std::string const& key)
{
    auto data = nlohmann::json::parse(read_file(store), nullptr, false);
    std::uint64_t seconds = 0;
    if (data.is_object() && data.contains("days") && data["days"].is_object())
        for (auto const& [date, day] : data["days"].items())
            if (day.contains("apps") && day["apps"].contains(key))
                seconds += day["apps"][key].get<std::uint64_t>();
    return seconds;
}

PrivateDisplay::PrivateDisplay()
    : m_server("1024x768x24", SIGKILL)
{
    if (m_server.name().empty())
        return;
    m_manager.emplace(std::vector<std::string> { "openbox" }, quiet({ { "DISPLAY", m_server.name() } }), SIGKILL);
    eventually([&] { return sh("DISPLAY=" + m_server.name() + " xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null").find("window id") != std::string::npos; },
        std::chrono::seconds(10));
}

void PrivateDisplay::kill_server()
{
    m_server.stop();
}

void PrivateDisplay::pause_server()
{
    m_server.pause();
}

void PrivateDisplay::resume_server()
{
    m_server.resume();
}

FrontProgram::FrontProgram(std::string const& display)
    : m_on(display.empty() ? std::string() : "DISPLAY=" + display + " ")
    , m_xterm({ "xterm" }, display.empty() ? quiet() : quiet({ { "DISPLAY", display } }), SIGKILL)
{
    eventually([&] {
        std::istringstream ids(sh(m_on + "xdotool search --all --pid " + std::to_string(m_xterm.pid()) + " --class xterm 2>/dev/null"));
        return static_cast<bool>(ids >> m_window);
    },
        std::chrono::seconds(10));
    m_in_front = !m_window.empty() && bring_to_front();
}

bool FrontProgram::bring_to_front()
{
    sh(m_on + "xdotool windowactivate --sync " + m_window + " 2>/dev/null");
    return eventually([&] { return sh(m_on + "xdotool getactivewindow 2>/dev/null").find(m_window) == 0; }, std::chrono::seconds(5));
}

std::optional<std::string> orven_window(pid_t pid, std::string const& display)
{
    auto const on = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    // The window belongs to the page host, a child of the program (or of a stand-in).
    auto owners = descendants_of(pid);
    owners.push_back(pid);
    for (auto owner : owners) {
        std::istringstream ids(sh(on + "xdotool search --all --pid " + std::to_string(owner) + " --name '^ORVEN$' 2>/dev/null"));
        std::string id;
        // xdotool matches names ignoring case; the toolkit's hidden leader window is "orven".
        while (ids >> id)
            if (sh(on + "xprop -id " + id + " _NET_WM_NAME 2>/dev/null").find("= \"ORVEN\"") != std::string::npos)
                return id;
    }
    return std::nullopt;
}

bool is_mapped(std::string const& window, std::string const& display)
{
    auto const on = display.empty() ? std::string() : "DISPLAY=" + display + " ";
    return sh(on + "xwininfo -id " + window + " 2>/dev/null").find("IsViewable") != std::string::npos;
}

std::pair<int, int> window_position(std::string const& window)
{
    auto text = sh("xwininfo -id " + window + " 2>/dev/null");
    auto read_after = [&](std::string const& label) {
        auto at = text.find(label);
        return at == std::string::npos ? -1 : std::stoi(text.substr(at + label.size()));
    };
    return { read_after("Absolute upper-left X:"), read_after("Absolute upper-left Y:") };
}

std::vector<pid_t> children_of(pid_t pid)
{
    std::vector<pid_t> out;
    std::istringstream ids(sh("pgrep -P " + std::to_string(pid)));
    pid_t child;
    while (ids >> child)
        out.push_back(child);
    return out;
}

std::vector<pid_t> descendants_of(pid_t pid)
{
    std::vector<pid_t> out = children_of(pid);
    for (std::size_t i = 0; i < out.size(); ++i)
        for (auto child : children_of(out[i]))
            out.push_back(child);
    return out;
}

std::string program_with_host(std::filesystem::path const& dir, std::string const& program, std::string const& host)
{
    // The program finds its window process beside its own file, so the copy must be a file
    // of its own there, not a symbolic link.
    auto const copy = dir / std::filesystem::path(program).filename();
    std::error_code linked;
    std::filesystem::create_hard_link(program, copy, linked);
    if (linked)
        std::filesystem::copy_file(program, copy);
    std::filesystem::create_directories(dir / "page-host");
    auto const script = dir / "page-host/orven";
    auto const real = std::filesystem::path(program).parent_path() / "page-host/orven";
    write_file(script, "#!/bin/sh\nREAL_HOST='" + real.string() + "'\n" + host + "\n");
    std::filesystem::permissions(script, std::filesystem::perms::owner_all);
    return copy.string();
}

std::string item_name(pid_t pid)
{
    return "org.kde.StatusNotifierItem-" + std::to_string(pid) + "-1";
}

bool item_registered(pid_t pid)
{
    return sh("gdbus call --session --dest org.kde.StatusNotifierWatcher --object-path /StatusNotifierWatcher "
              "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierWatcher RegisteredStatusNotifierItems 2>&1")
               .find(item_name(pid))
        != std::string::npos;
}

std::string tooltip(pid_t pid)
{
    return sh("gdbus call --session --dest " + item_name(pid) + " --object-path /StatusNotifierItem "
        + "--method org.freedesktop.DBus.Properties.Get org.kde.StatusNotifierItem ToolTip 2>&1");
}

bool choose_menu_entry(pid_t pid, std::string const& text)
{
    auto layout = sh("gdbus call --session --dest " + item_name(pid)
        + " --object-path /MenuBar --method com.canonical.dbusmenu.GetLayout 0 -- -1 '[]' 2>&1");
    std::smatch match;
    std::regex entry("\\((\\d+), \\{[^}]*'label': <'" + text + "'>");
    if (!std::regex_search(layout, match, entry))
        return false;
    sh("gdbus call --session --dest " + item_name(pid) + " --object-path /MenuBar --method com.canonical.dbusmenu.Event "
        + match[1].str() + " '\"clicked\"' '<0>' 0 >/dev/null 2>&1");
    return true;
}
