#include "support/headless_app.h"
#include "lib/run.h"
#include "lib/setup_app.h"
#include "lib/window.h"


HeadlessApp::HeadlessApp(std::vector<std::string> args)
    : shell(std::move(args))
    , app(Services { .shell = &shell, .clock = &clock, .protection = &protection, .platform = &platform, .sampler_pacer = pacer })
    , m_home_env("HOME", m_home.path().c_str())
    , m_config_env("XDG_CONFIG_HOME", (m_home.path() / ".config").c_str())
    , m_data_env("XDG_DATA_HOME", (m_home.path() / ".local/share").c_str())
{
    // The periodic sync stays out of in-process tests unless one asks for it.
    app.services().cloud_timings.sync_first_delay = std::chrono::hours(24);
}

HeadlessApp::~HeadlessApp()
{
    // The sampler thread outlives this harness; from here on it only waits.
    pacer->close();
}

void HeadlessApp::start()
{
    prepare_run(app, {});
    shell.start([this](shell::RunEvent& event) { handle_run_event(app, event); });
}

void HeadlessApp::tick(int count, std::int64_t elapsed_ms)
{
    for (int i = 0; i < count; ++i) {
        clock.advance_ms(elapsed_ms);
        pacer->advance();
    }
}

std::filesystem::path HeadlessApp::store_path() const
{
    return store_path_in(config_home());
}

void HeadlessApp::write_store(std::string const& json) const
{
    write_file(store_path(), json);
}

std::string HeadlessApp::read_store() const
{
    return read_file(store_path());
}
