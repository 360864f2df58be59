#include "lib/run.h"
#include "base/end_process.h"
#include "base/fatal.h"
#include "lib/app.h"
#include "lib/app_context.h"
#include "lib/commands.h"
#include "lib/setup_app.h"
#include "lib/window.h"
#include "shell/shell.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <pthread.h>

namespace {

constexpr std::size_t CONTEXT_STACK_BYTES = 8 * 1024 * 1024;

struct ContextJob {
    std::span<shell::Asset const> assets;
    shell::AppContext context;
};

void* make_context(void* arg)
{
    auto* job = static_cast<ContextJob*>(arg);
    job->context = app_context(job->assets);
    return nullptr;
}

void ignore_file_size_signal(int) { }

// Past a file-size limit (a quota, `ulimit -f`) a write would end the program at its first
// save, at every start; with the signal caught the write fails with EFBIG and the save fails
// as any other does. A handler rather than SIG_IGN: the processes this one starts (the
// window's, the opener's) get the default again at exec, as when started by anything else.
void survive_the_file_size_limit()
{
    struct sigaction action {};
    action.sa_handler = ignore_file_size_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    if (sigaction(SIGXFSZ, &action, nullptr) != 0)
        fatal("the file-size signal cannot be caught: " + os_error(errno).text);
}

}

void register_handlers(App& app)
{
    auto& shell = app.shell();
    shell.set_second_instance_handler([&app](std::vector<std::string> const& args, std::string const& cwd) {
        on_second_instance(app, args, cwd);
    });
    shell.set_command_handler([&app](shell::Call& call) { return dispatch_command(app, call); });
    shell.set_setup([&app] { return setup_app(app); });
    shell.set_window_event_handler([&app](shell::WindowEvent const& event) { on_window_event(app, event); });
}

shell::AppContext build_context(std::span<shell::Asset const> assets)
{
    ContextJob job { assets, {} };
    pthread_attr_t attr;
    if (int rc = pthread_attr_init(&attr); rc != 0)
        fatal("the context thread cannot start: " + os_error(rc).text);
    if (int rc = pthread_attr_setstacksize(&attr, CONTEXT_STACK_BYTES); rc != 0)
        fatal("the context thread cannot start: " + os_error(rc).text);
    pthread_t thread;
    if (int rc = pthread_create(&thread, &attr, make_context, &job); rc != 0)
        fatal("the context thread cannot start: " + os_error(rc).text);
    pthread_attr_destroy(&attr);
    if (int rc = pthread_join(thread, nullptr); rc != 0)
        fatal("the context thread failed: " + os_error(rc).text);
    return std::move(job.context);
}

void prepare_run(App& app, std::span<shell::Asset const> assets)
{
    survive_the_file_size_limit();
    register_handlers(app);
    auto context = build_context(assets);
    if (auto built = app.shell().build(std::move(context)); !built)
        fatal("error while running ORVEN: " + built.error().text);
}

void run(App& app, std::span<shell::Asset const> assets)
{
    prepare_run(app, assets);
    run_until_exit(app);
}

void run_until_exit(App& app)
{
    int code = app.shell().run_loop([&app](shell::RunEvent& event) { handle_run_event(app, event); });
    // The program's threads are detached and may still hold the state: end at once,
    // without running destructors under them.
    end_process(code);
}
