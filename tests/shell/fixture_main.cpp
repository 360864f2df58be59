// The program as the desktop tests run it: the same as build/orven but for its asset
// table (the fixture page of tests/fixtures/page) and three more commands: `fixture_echo`,
// which answers with its arguments and prints them as one line on stdout for the tests,
// `fixture_emit`, which sends the event {event, payload} to every open page, and
// `fixture_probe`, which names what the page tries once it is ready (ORVEN_FIXTURE_PROBE).
#include "base/clock.h"
#include "lib/app.h"
#include "lib/commands.h"
#include "lib/page_assets.h"
#include "lib/run.h"
#include "shell/shell.h"
#include "shell/shell_gtk.h"
#include "store/token_protection_libsecret.h"
#include "win/platform.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

int main(int argc, char** argv)
{
    auto shell = shell::make_gtk_shell(argc, argv);
    auto protection = make_libsecret_protection();
    auto platform = make_platform();
    Services services { shell.get(), &system_clock(), protection.get() };
    services.platform = platform.get();
    static App app(services);
    prepare_run(app, page_assets());
    app.shell().set_command_handler([](shell::Call& call) {
        if (call.command == "fixture_echo") {
            std::printf("%s\n", call.args.dump().c_str());
            std::fflush(stdout);
            // A page that says it has loaded waits a while before it may show itself,
            // so the tests can see the window built but not mapped.
            auto delay = std::chrono::milliseconds(call.args.value("hold_ms", 0));
            std::thread([reply = std::move(call.reply), args = call.args, delay]() mutable {
                std::this_thread::sleep_for(delay);
                reply.resolve(args);
            }).detach();
            return true;
        }
        if (call.command == "fixture_probe") {
            // What the test asks the page to try, from the environment it started the program with.
            auto const* probe = std::getenv("ORVEN_FIXTURE_PROBE");
            call.reply.resolve(probe ? shell::Json(probe) : shell::Json());
            return true;
        }
        if (call.command == "fixture_emit") {
            app.shell().emit(call.args.value("event", std::string()), call.args.value("payload", shell::Json()));
            call.reply.resolve(nullptr);
            return true;
        }
        return dispatch_command(app, call);
    });
    run_until_exit(app);
}
