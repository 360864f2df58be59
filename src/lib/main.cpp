// The program: the desktop shell, the system clock, the Secret Service's token protection
// and the X11 desktop queries, handed to `run`.
#include "base/clock.h"
#include "lib/app.h"
#include "lib/page_assets.h"
#include "lib/run.h"
#include "shell/shell_gtk.h"
#include "store/token_protection_libsecret.h"
#include "win/platform.h"

int main(int argc, char** argv)
{
    auto shell = shell::make_gtk_shell(argc, argv);
    auto protection = make_libsecret_protection();
    auto platform = make_platform();
    // Lives until the process ends: `run` never returns and threads hold the handle.
    Services services { shell.get(), &system_clock(), protection.get() };
    services.platform = platform.get();
    static App app(services);
    run(app, page_assets());
}
