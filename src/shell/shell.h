// The desktop shell: one window with a web view, the page's bridge, a tray icon, the
// event loop and a few platform services. It knows windows, a tray, JSON and the page,
// and nothing of ORVEN's records. Backends: GTK 3 + WebKitGTK (shell_gtk.cpp) and a
// headless one for tests (shell_headless.cpp).
//
// Threads: everything here runs on the loop thread, except `dispatch`, `emit`,
// `set_tray_tooltip` and answering a `Reply`, which any thread may call.
#pragma once

#include "base/result.h"
#include "shell/app_context.h"
#include "shell/reply.h"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace shell {

using Json = nlohmann::json;

// One call of a command by the page.
struct Call {
    std::string command;
    Json args; // always an object
    Reply reply;
};

// Returns false when no command has the name: the shell then answers
// "Command <name> not found". When it returns true the handler owns the reply.
using CommandHandler = std::function<bool(Call&)>;

enum class WindowEventKind {
    close_requested,
    destroyed,
    focused,
    unfocused,
    // The window could not be built after build_window had returned (its process failed).
    failed,
};

struct WindowEvent {
    std::string label;
    WindowEventKind kind;
    std::string error; // for failed
};

enum class RunEventKind {
    ready,
    exit_requested,
    exit,
};

struct RunEvent {
    RunEventKind kind;
    // For exit_requested: the code the exit was asked with; none when the last window closed.
    std::optional<int> exit_code;
    // For exit_requested: set by the handler to keep the loop running.
    bool prevent_exit = false;
};

using RunEventHandler = std::function<void(RunEvent&)>;

enum class MouseButton {
    left,
    right,
    middle,
};

enum class TrayEventKind {
    click,
    double_click,
    enter,
    move,
    leave,
};

struct TrayEvent {
    TrayEventKind kind;
    MouseButton button = MouseButton::left;
    bool button_up = false; // for clicks: the event reports the button's release
};

struct MenuItem {
    std::string id;   // empty for a separator
    std::string text;
    bool separator = false;
};

struct TrayConfig {
    std::string id;
    Icon icon;
    std::string tooltip;
    std::vector<MenuItem> menu;
    bool menu_on_left_click = false;
    std::function<void(std::string const& item_id)> on_menu;
    std::function<void(TrayEvent const&)> on_event;
};

// An XDG base folder: the variable when it holds an absolute path, else HOME/<fallback>.
Result<std::filesystem::path> xdg_base_dir(char const* variable, char const* home_fallback);

// The five window actions the page is granted; every other one is refused.
bool is_granted_window_action(std::string_view action);

// Only http and https URLs may be opened; anything else is refused with a text.
Result<void> check_web_url(std::string_view url);

class Shell {
public:
    virtual ~Shell() = default;

    // Registration, before `build`.
    void set_second_instance_handler(std::function<void(std::vector<std::string> const& args, std::string const& cwd)> handler);
    void set_command_handler(CommandHandler handler);
    void set_setup(std::function<Result<void>()> setup);
    void set_window_event_handler(std::function<void(WindowEvent const&)> handler);

    // Takes the context and decides single instance: a second launch hands its cwd and
    // arguments to the running instance and ends the process with exit code 0 here.
    virtual Result<void> build(AppContext context) = 0;
    // Runs the loop: the setup step once it is ready (an error ends the process with
    // "Failed to setup app: " + text), then events until an exit with a code. Returns
    // that code after the exit event; the caller ends the process.
    virtual int run_loop(RunEventHandler on_run_event) = 0;

    // Whether the caller runs on the loop thread (false before the loop exists).
    bool on_loop_thread() const { return m_loop_thread == std::this_thread::get_id(); }

    // Loop thread only.
    std::vector<std::string> const& args() const { return m_args; }
    AppContext const& context() const { return m_context; }
    virtual Result<void> build_window(WindowConfig const& config) = 0;
    virtual bool has_window(std::string const& label) const = 0;
    // Each step of bringing a window forward; failures are the caller's to ignore.
    virtual Result<void> unminimize_window(std::string const& label) = 0;
    virtual Result<void> show_window(std::string const& label) = 0;
    virtual Result<void> focus_window(std::string const& label) = 0;
    virtual Result<void> create_tray(TrayConfig config) = 0;
    // Asks the loop to end with this exit code: exit_requested (with the code), then,
    // unless prevented, the exit event, and `run_loop` returns.
    virtual void exit(int code) = 0;

    // The roaming application-data folder ($XDG_CONFIG_HOME, else ~/.config).
    virtual Result<std::filesystem::path> roaming_dir() const;
    // The user's Pictures and Documents folders (XDG user dirs, else ~/Pictures, ~/Documents);
    // "unknown path" when the folder lies in a home that is not known.
    virtual Result<std::filesystem::path> pictures_dir() const;
    virtual Result<std::filesystem::path> documents_dir() const;
    // Opens an http or https URL in the default browser.
    virtual Result<void> open_url(std::string const& url) = 0;
    // Shows a file in the file manager.
    virtual Result<void> reveal_file(std::filesystem::path const& file) = 0;

    // Any thread.
    virtual void dispatch(std::function<void()> work) = 0;
    // Sends an event to every open page.
    virtual void emit(std::string const& event, Json const& payload) = 0;
    // Sets the tooltip of the tray icon with this id; ignored when there is none.
    virtual void set_tray_tooltip(std::string const& id, std::string const& text) = 0;

protected:
    // A page's call as the bridge received it; answers not-found itself.
    void deliver_call(Call call);
    // Runs the setup step; an error ends the process with "Failed to setup app: ".
    void run_setup();
    void window_event(std::string const& label, WindowEventKind kind, std::string error = {});
    void second_instance(std::vector<std::string> const& args, std::string const& cwd);

    std::vector<std::string> m_args;
    AppContext m_context;
    // Set by the backend when its loop starts.
    std::thread::id m_loop_thread;
    std::function<void(std::vector<std::string> const&, std::string const&)> m_on_second_instance;
    CommandHandler m_on_command;
    std::function<Result<void>()> m_setup;
    std::function<void(WindowEvent const&)> m_on_window_event;
};

}
