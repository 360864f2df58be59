// A shell without a display, for tests: the loop is a queue that the test runs, windows
// and the tray are plain records, and a small driving interface plays the user and the
// page (deliver a command, close the window, choose a menu item, read events).
#pragma once

#include "shell/shell.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace shell {

// What a page's call was answered with.
struct CallResult {
    bool ok = false;
    Json value; // the answer, or the error text as a JSON string

    std::string error() const { return !ok && value.is_string() ? value.get<std::string>() : std::string(); }
};

// A call whose answer may come later, from any thread.
class PendingCall {
public:
    bool answered() const;
    std::optional<CallResult> result() const;

private:
    friend class HeadlessShell;
    mutable std::mutex m_mutex;
    std::optional<CallResult> m_result;
};

struct EmittedEvent {
    std::string event;
    Json payload;
    bool reached_page = false; // a window was open when it was sent
};

struct HeadlessWindow {
    WindowConfig config;
    bool visible = false;
    bool minimized = false;
    bool focused = false;
};

class HeadlessShell final : public Shell {
public:
    explicit HeadlessShell(std::vector<std::string> args = { "orven" });

    virtual Result<void> build(AppContext context) override;
    // `start`, then runs the queue until an exit; returns its code.
    virtual int run_loop(RunEventHandler on_run_event) override;

    virtual Result<void> build_window(WindowConfig const& config) override;
    virtual bool has_window(std::string const& label) const override;
    virtual Result<void> unminimize_window(std::string const& label) override;
    virtual Result<void> show_window(std::string const& label) override;
    virtual Result<void> focus_window(std::string const& label) override;
    virtual Result<void> create_tray(TrayConfig config) override;
    virtual void exit(int code) override;

    virtual Result<void> open_url(std::string const& url) override;
    virtual Result<void> reveal_file(std::filesystem::path const& file) override;

    virtual void dispatch(std::function<void()> work) override;
    virtual void emit(std::string const& event, Json const& payload) override;
    virtual void set_tray_tooltip(std::string const& id, std::string const& text) override;

    // --- Driving interface; call from the test's thread, which plays the loop thread. ---

    // The loop becomes ready: the ready event, then the setup step. Returns at once.
    void start(RunEventHandler on_run_event);
    // Runs the queued work (and work queued meanwhile) until the queue is empty.
    std::size_t run_pending();
    // Runs the queue until `done` holds or the time is up; returns whether it held.
    bool run_until(std::function<bool()> const& done, std::chrono::milliseconds timeout = std::chrono::seconds(30));

    // The page calls a command; its answer comes back through the loop.
    std::shared_ptr<PendingCall> start_call(std::string const& command, Json args = Json::object());
    // start_call, then runs the queue until answered; an error result when the time is up.
    CallResult call(std::string const& command, Json args = Json::object(),
        std::chrono::milliseconds timeout = std::chrono::seconds(30));
    // The page asks its window for one of the window actions ("show", "minimize", ...).
    Result<void> page_window_action(std::string const& label, std::string const& action);

    // Every event sent so far, oldest first.
    std::vector<EmittedEvent> events() const;
    // Runs the queue until an event of this name has been sent after the first `skip` ones.
    std::optional<EmittedEvent> wait_for_event(std::string const& event, std::size_t skip = 0,
        std::chrono::milliseconds timeout = std::chrono::seconds(30));

    bool has_tray(std::string const& id) const;
    TrayConfig const* tray(std::string const& id) const;
    // The tooltip as last applied on the loop; none when there is no such icon.
    std::optional<std::string> tray_tooltip(std::string const& id) const;
    // The user chooses a menu item of the icon, or clicks it.
    void choose_menu_item(std::string const& tray_id, std::string const& item_id);
    void tray_event(std::string const& tray_id, TrayEvent event);

    // The user (or the page) closes the window: close request, destroy, and, when it was
    // the last window, the exit request without a code.
    void close_window(std::string const& label);
    // The user minimises the window.
    void minimize_window(std::string const& label);
    std::optional<HeadlessWindow> window(std::string const& label) const;
    int windows_built() const { return m_windows_built; }
    // The next build_window fails with this text.
    void fail_next_window_build(std::string text);
    // A built window's process fails: the failed event, then the window is gone without a
    // close request.
    void fail_window(std::string const& label, std::string text);

    // A second launch hands over its arguments and working directory.
    void second_launch(std::vector<std::string> const& args, std::string const& cwd);

    // The exit code once the loop has ended through `exit`.
    std::optional<int> exit_code() const { return m_exit_code; }
    std::vector<RunEventKind> const& run_events() const { return m_run_events; }

    std::vector<std::string> const& opened_urls() const { return m_opened_urls; }
    std::vector<std::filesystem::path> const& revealed_files() const { return m_revealed_files; }
    void fail_opener(std::optional<std::string> text) { m_opener_failure = std::move(text); }

private:
    void run_event(RunEvent& event);
    void destroy_window(std::string const& label);
    Result<void> change_window(std::string const& label, std::function<void(HeadlessWindow&)> const& change);
    bool run_one();

    RunEventHandler m_on_run_event;
    bool m_started = false;

    mutable std::mutex m_queue_mutex;
    std::condition_variable m_queue_cv;
    std::deque<std::function<void()>> m_queue;

    mutable std::mutex m_events_mutex;
    std::vector<EmittedEvent> m_events;

    std::map<std::string, HeadlessWindow> m_windows;
    std::atomic<int> m_open_windows { 0 };
    int m_windows_built = 0;
    std::optional<std::string> m_window_failure;
    std::map<std::string, TrayConfig> m_trays;
    std::map<std::string, std::string> m_tooltips;

    std::optional<int> m_exit_code;
    std::vector<RunEventKind> m_run_events;
    std::vector<std::string> m_opened_urls;
    std::vector<std::filesystem::path> m_revealed_files;
    std::optional<std::string> m_opener_failure;
};

}
