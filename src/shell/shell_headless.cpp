/*
 * Runs the desktop loop in memory, on whichever thread calls run_loop, run_pending or run_until.
 * Other threads hand work over through dispatch, and a command's answer takes the same way back
 * before its PendingCall is filled. The queue and the event list have a mutex each, while windows,
 * trays and run events have none and belong to the loop thread. start comes first, since it stores
 * the handler that later run events go to. Removing the last window or calling exit asks that
 * handler before the exit code is set.
 */
#include "shell/shell_headless.h"
#include "base/fatal.h"

#include <cstdio>

namespace shell {

bool PendingCall::answered() const
{
    std::lock_guard lock(m_mutex);
    return m_result.has_value();
}

// Hands out a copy made under the lock. Once answered() is true this stays filled, which is why
// `call` can dereference it unchecked.
std::optional<CallResult> PendingCall::result() const
{
    std::lock_guard lock(m_mutex);
    return m_result;
}

HeadlessShell::HeadlessShell(std::vector<std::string> args)
{
    m_args = std::move(args);
}

Result<void> HeadlessShell::build(AppContext context)
{
    m_context = std::move(context);
    return {};
}

void HeadlessShell::start(RunEventHandler on_run_event)
{
    // A second start would replace the handler and run the setup step again, so it ends the
    // program.
    if (m_started)
        fatal("headless shell started twice");
    m_started = true;
    // The thread and the handler are stored before the ready event, because that event already
    // runs the handler.
    m_loop_thread = std::this_thread::get_id();
    m_on_run_event = std::move(on_run_event);
    RunEvent ready { RunEventKind::ready, std::nullopt };
    run_event(ready);
    run_setup();
}

int HeadlessShell::run_loop(RunEventHandler on_run_event)
{
    start(std::move(on_run_event));
    // Tested before each wait, so an exit during `start` returns without waiting for work.
    while (!m_exit_code) {
        std::unique_lock lock(m_queue_mutex);
        m_queue_cv.wait(lock, [&] { return !m_queue.empty(); });
        // run_one takes this same mutex, which is not recursive, so it has to be free here.
        lock.unlock();
        // Empties the whole queue before the exit code is looked at again: work queued behind an
        // exit still runs.
        run_pending();
    }
    return *m_exit_code;
}

void HeadlessShell::run_event(RunEvent& event)
{
    // Recorded before the handler runs, so an exit request is listed even when the handler
    // prevents it. The event goes by reference because callers read `prevent_exit` afterwards.
    m_run_events.push_back(event.kind);
    if (m_on_run_event)
        m_on_run_event(event);
}

bool HeadlessShell::run_one()
{
    std::function<void()> work;
    {
        std::lock_guard lock(m_queue_mutex);
        if (m_queue.empty())
            return false;
        // The work is moved out and run with the lock released, since it may call dispatch, which
        // locks the same mutex.
        work = std::move(m_queue.front());
        m_queue.pop_front();
    }
    work();
    return true;
}

std::size_t HeadlessShell::run_pending()
{
    // Counts work added on the way too: one item that dispatches another gives 2.
    std::size_t count = 0;
    while (run_one())
        ++count;
    return count;
}

bool HeadlessShell::run_until(std::function<bool()> const& done, std::chrono::milliseconds timeout)
{
    auto const deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        // The queue is drained before the time is looked at, so even a timeout of zero runs what
        // is waiting and asks `done`.
        run_pending();
        if (done())
            return true;
        std::unique_lock lock(m_queue_mutex);
        // Wake up now and then: `done` may depend on something other than the queue.
        auto const wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        m_queue_cv.wait_until(lock, wake, [&] { return !m_queue.empty(); });
        // Work that arrived right at the deadline gets another round. Otherwise `done` is asked
        // one last time, without the lock, because it is free to use the queue itself.
        if (std::chrono::steady_clock::now() >= deadline && m_queue.empty()) {
            lock.unlock();
            return done();
        }
    }
}

void HeadlessShell::dispatch(std::function<void()> work)
{
    {
        // The inner block frees the lock before the notify, so a woken waiter can take it at once.
        std::lock_guard lock(m_queue_mutex);
        m_queue.push_back(std::move(work));
    }
    m_queue_cv.notify_all();
}

std::shared_ptr<PendingCall> HeadlessShell::start_call(std::string const& command, Json args)
{
    // Shared by the caller, the reply and the queued work, so a late answer still has a place to
    // go after the caller has let go.
    auto pending = std::make_shared<PendingCall>();
    // As on the real bridge, the answer travels back to the page through the loop.
    Reply reply([this, pending](bool ok, Json const& value) {
        // The value is copied into the work, as the reference may be gone by the time the loop
        // runs it.
        dispatch([pending, ok, value] {
            std::lock_guard lock(pending->m_mutex);
            pending->m_result = CallResult { ok, value };
        });
    });
    // Arguments that are not an object are replaced by an empty one: `[1]` arrives as `{}`.
    deliver_call(Call { command, args.is_object() ? std::move(args) : Json::object(), std::move(reply) });
    return pending;
}

CallResult HeadlessShell::call(std::string const& command, Json args, std::chrono::milliseconds timeout)
{
    auto pending = start_call(command, std::move(args));
    if (!run_until([&] { return pending->answered(); }, timeout))
        return CallResult { false, Json("no answer to " + command + " in time") };
    return *pending->result();
}

Result<void> HeadlessShell::page_window_action(std::string const& label, std::string const& action)
{
    // Checked before the window is looked up, so a forbidden action on an unknown window reports
    // the action.
    if (!is_granted_window_action(action))
        return fail("window." + action + " is not allowed");
    // Closing erases the record and sends events, so it can't go through change_window, which
    // holds a reference to that record.
    if (action == "close") {
        if (!m_windows.contains(label))
            return fail("window not found");
        close_window(label);
        return {};
    }
    return change_window(label, [&](HeadlessWindow& window) {
        if (action == "show")
            window.visible = true;
        else if (action == "hide")
            window.visible = false;
        else if (action == "minimize")
            window.minimized = true;
    });
}

void HeadlessShell::emit(std::string const& event, Json const& payload)
{
    std::lock_guard lock(m_events_mutex);
    // Reads the atomic count instead of the window map, which has no lock and belongs to the loop
    // thread.
    m_events.push_back(EmittedEvent { event, payload, m_open_windows.load() > 0 });
    m_queue_cv.notify_all();
}

std::vector<EmittedEvent> HeadlessShell::events() const
{
    std::lock_guard lock(m_events_mutex);
    return m_events;
}

std::optional<EmittedEvent> HeadlessShell::wait_for_event(std::string const& event, std::size_t skip, std::chrono::milliseconds timeout)
{
    std::optional<EmittedEvent> found;
    run_until([&] {
        std::lock_guard lock(m_events_mutex);
        // `skip` counts events of every name: after a, b, a, waiting for "a" with skip 1 finds the
        // third. Pass an earlier `events().size()` to see only newer ones.
        for (std::size_t i = skip; i < m_events.size(); ++i) {
            if (m_events[i].event == event) {
                found = m_events[i];
                return true;
            }
        }
        return false;
    },
        timeout);
    return found;
}

Result<void> HeadlessShell::build_window(WindowConfig const& config)
{
    if (m_window_failure) {
        auto text = std::move(*m_window_failure);
        // Moving the text out leaves the optional filled, so it is cleared here to fail one build
        // only.
        m_window_failure.reset();
        return fail(text);
    }
    if (m_windows.contains(config.label))
        return fail("a window with label `" + config.label + "` already exists");
    m_windows[config.label] = HeadlessWindow { config, config.visible, false, false };
    // Follows the size of m_windows for `emit`; destroy_window lowers it again, while
    // m_windows_built only grows.
    ++m_open_windows;
    ++m_windows_built;
    return {};
}

bool HeadlessShell::has_window(std::string const& label) const
{
    return m_windows.contains(label);
}

Result<void> HeadlessShell::change_window(std::string const& label, std::function<void(HeadlessWindow&)> const& change)
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return fail("window not found");
    // The reference is good only during this call; `change` must not keep it.
    change(it->second);
    return {};
}

Result<void> HeadlessShell::unminimize_window(std::string const& label)
{
    return change_window(label, [](HeadlessWindow& window) { window.minimized = false; });
}

Result<void> HeadlessShell::show_window(std::string const& label)
{
    return change_window(label, [](HeadlessWindow& window) { window.visible = true; });
}

Result<void> HeadlessShell::focus_window(std::string const& label)
{
    // An unknown label leaves the present focus alone; a known one takes it from the other
    // windows.
    if (!m_windows.contains(label))
        return fail("window not found");
    for (auto& [other_label, other] : m_windows)
        other.focused = other_label == label;
    return {};
}

void HeadlessShell::minimize_window(std::string const& label)
{
    if (auto it = m_windows.find(label); it != m_windows.end()) {
        it->second.minimized = true;
        it->second.focused = false;
    }
}

std::optional<HeadlessWindow> HeadlessShell::window(std::string const& label) const
{
    auto it = m_windows.find(label);
    if (it == m_windows.end())
        return std::nullopt;
    return it->second;
}

void HeadlessShell::fail_next_window_build(std::string text)
{
    m_window_failure = std::move(text);
}

void HeadlessShell::fail_window(std::string const& label, std::string text)
{
    if (!m_windows.contains(label))
        return;
    // Sent while the record still exists, so the handler can look the window up.
    window_event(label, WindowEventKind::failed, std::move(text));
    destroy_window(label);
}

void HeadlessShell::close_window(std::string const& label)
{
    if (!m_windows.contains(label))
        return;
    window_event(label, WindowEventKind::close_requested);
    destroy_window(label);
}

void HeadlessShell::destroy_window(std::string const& label)
{
    // The record and the count go first, so a `destroyed` handler finds the window gone.
    m_windows.erase(label);
    --m_open_windows;
    window_event(label, WindowEventKind::destroyed);
    // Looked at after the event: a handler that builds a new window there keeps the program
    // running.
    if (m_windows.empty()) {
        // No code here, unlike the request from `exit`, so the handler can tell a last closed
        // window from a call for exit.
        RunEvent request { RunEventKind::exit_requested, std::nullopt };
        run_event(request);
        if (!request.prevent_exit) {
            RunEvent exit_event { RunEventKind::exit, std::nullopt };
            run_event(exit_event);
            m_exit_code = 0;
        }
    }
}

void HeadlessShell::second_launch(std::vector<std::string> const& args, std::string const& cwd)
{
    second_instance(args, cwd);
}

Result<void> HeadlessShell::create_tray(TrayConfig config)
{
    if (config.id.empty())
        return fail("a tray icon needs an id");
    if (m_trays.contains(config.id))
        return fail("a tray icon with id `" + config.id + "` already exists");
    // Kept apart from the config, so `tray` goes on showing the tooltip the icon was created with.
    m_tooltips[config.id] = config.tooltip;
    // The key is a copy of its own, because the config is moved into the map in the same call.
    auto id = config.id;
    m_trays.emplace(std::move(id), std::move(config));
    return {};
}

bool HeadlessShell::has_tray(std::string const& id) const
{
    return m_trays.contains(id);
}

TrayConfig const* HeadlessShell::tray(std::string const& id) const
{
    auto it = m_trays.find(id);
    // Map entries don't move and no tray is removed here, so the pointer holds as long as the
    // shell does.
    return it == m_trays.end() ? nullptr : &it->second;
}

void HeadlessShell::set_tray_tooltip(std::string const& id, std::string const& text)
{
    // Like the real tray, the change is made on the loop thread.
    dispatch([this, id, text] {
        // Looked up when the work runs, so an icon created after the call but before its turn is
        // still found.
        if (m_trays.contains(id))
            m_tooltips[id] = text;
    });
}

std::optional<std::string> HeadlessShell::tray_tooltip(std::string const& id) const
{
    auto it = m_tooltips.find(id);
    if (it == m_tooltips.end())
        return std::nullopt;
    return it->second;
}

void HeadlessShell::choose_menu_item(std::string const& tray_id, std::string const& item_id)
{
    auto it = m_trays.find(tray_id);
    if (it != m_trays.end() && it->second.on_menu)
        it->second.on_menu(item_id);
}

void HeadlessShell::tray_event(std::string const& tray_id, TrayEvent event)
{
    auto it = m_trays.find(tray_id);
    if (it != m_trays.end() && it->second.on_event)
        it->second.on_event(event);
}

void HeadlessShell::exit(int code)
{
    RunEvent request { RunEventKind::exit_requested, code };
    run_event(request);
    // A prevented exit leaves the code unset, and the loop goes on.
    if (request.prevent_exit)
        return;
    RunEvent exit_event { RunEventKind::exit, code };
    run_event(exit_event);
    m_exit_code = code;
}

Result<void> HeadlessShell::open_url(std::string const& url)
{
    // Comes before the planned failure, so a refused address gives its own error even while the
    // opener is set to fail.
    if (auto checked = check_web_url(url); !checked)
        return checked;
    // Stays in force until fail_opener is called with no text, unlike the window failure, which is
    // used up.
    if (m_opener_failure)
        return fail(*m_opener_failure);
    m_opened_urls.push_back(url);
    return {};
}

Result<void> HeadlessShell::reveal_file(std::filesystem::path const& file)
{
    if (m_opener_failure)
        return fail(*m_opener_failure);
    m_revealed_files.push_back(file);
    return {};
}

}
