#include "lib/cloud_commands.h"
#include "base/fatal.h"
#include "cloud/backend_settings.h"
#include "cloud/sign_in.h"
#include "cloud/sign_out.h"
#include "cloud/sync.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "lib/window.h"
#include "shell/shell.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace {

// The asynchronous runtime of the two long commands: a few detached workers over a queue.
// It lives until the process ends, like the rest of the program's threads.
class TaskPool {
public:
    explicit TaskPool(int workers)
    {
        for (int i = 0; i < workers; ++i)
            start_thread([this] { work(); });
    }

    void post(std::function<void()> task)
    {
        {
            std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
        }
        m_ready.notify_one();
    }

    template<typename F>
    static void start_thread(F&& body)
    {
        try {
            std::thread(std::forward<F>(body)).detach();
        } catch (std::system_error const&) {
            fatal("a thread cannot start");
        }
    }

private:
    [[noreturn]] void work()
    {
        while (true) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_ready.wait(lock, [this] { return !m_tasks.empty(); });
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::function<void()>> m_tasks;
};

// Two workers, so a deletion waiting for a running sync does not hold up a sign-out.
TaskPool& runtime()
{
    static auto* pool = new TaskPool(2);
    return *pool;
}

Backend backend_of(App& app)
{
    if (auto const* given = app.services().backend)
        return *given;
    return Backend(load_backend_settings(app.state().store_path.parent_path() / BACKEND_SETTINGS_FILE));
}

Result<shell::Json> answer_of(Result<void> const& outcome)
{
    if (!outcome)
        return tl::unexpected(outcome.error());
    return shell::Json(nullptr);
}

}

Cloud cloud_of(App& app)
{
    auto& state = app.state();
    Cloud cloud;
    cloud.backend = [&app] { return backend_of(app); };
    cloud.clock = &app.clock();
    cloud.data = state.data;
    cloud.flags = CloudFlags { &state.syncing, &state.signing_in, &state.session_generation, &state.full_sync_pending };
    cloud.timings = app.services().cloud_timings;
    cloud.save = [&app] { save_state(app); };
    cloud.emit = [&app](std::string const& event, Json const& payload) { app.shell().emit(event, payload); };
    cloud.show_main_window = [&app] { show_main_window(app); };
    cloud.open_url = [&app](std::string const& url) { return app.shell().open_url(url); };
    return cloud;
}

void run_sign_in(App& app, shell::Call& call)
{
    answer(call, answer_of(sign_in(cloud_of(app))));
}

void run_sync_now(App& app, shell::Call& call)
{
    TaskPool::start_thread([cloud = cloud_of(app)] { sync_summaries(cloud, SyncKind::normal); });
    answer(call, shell::Json(nullptr));
}

void run_sign_out(App& app, shell::Call& call)
{
    auto pending = std::make_shared<shell::Call>(std::move(call));
    runtime().post([cloud = cloud_of(app), pending] {
        sign_out_task(cloud);
        answer(*pending, shell::Json(nullptr));
    });
}

void run_delete_cloud(App& app, shell::Call& call)
{
    auto pending = std::make_shared<shell::Call>(std::move(call));
    runtime().post([cloud = cloud_of(app), pending] { answer(*pending, answer_of(delete_cloud_task(cloud))); });
}

void start_sync_loop(App& app)
{
    TaskPool::start_thread([cloud = cloud_of(app)] { sync_loop(cloud); });
}
