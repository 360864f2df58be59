// The whole program on the headless shell, for in-process tests: a temporary HOME with
// XDG_CONFIG_HOME and XDG_DATA_HOME inside it, a FakeClock, the test token protection,
// a FakePlatform desktop, a sampler that ticks only when the test says so, and the App
// that `run` would build. `start` runs what `run` runs before its loop
// (registrations, context, build) and then the loop's ready step, which calls `setup_app`.
#pragma once

#include "lib/app.h"
#include "shell/shell_headless.h"
#include "support/fake_clock.h"
#include "support/fake_platform.h"
#include "support/manual_pacer.h"
#include "support/scoped_env.h"
#include "support/temp_dir.h"
#include "support/test_token_protection.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class HeadlessApp {
public:
    // `args` are the process's arguments, the program path first.
    explicit HeadlessApp(std::vector<std::string> args = { "orven" });
    ~HeadlessApp();
    HeadlessApp(HeadlessApp const&) = delete;
    HeadlessApp& operator=(HeadlessApp const&) = delete;

    // Registrations, context (with an empty asset table), build, ready, setup_app.
    void start();

    std::filesystem::path const& home() const { return m_home.path(); }
    std::filesystem::path config_home() const { return m_home.path() / ".config"; }
    // Where setup_app keeps the store: <XDG_CONFIG_HOME>/app.orven.desktop/orven.json
    std::filesystem::path store_path() const;
    // Writes the store file before `start`.
    void write_store(std::string const& json) const;
    std::string read_store() const;

    // Runs `count` sampler ticks, each after `elapsed_ms` of both clocks.
    void tick(int count = 1, std::int64_t elapsed_ms = 1000);

    FakeClock clock;
    TestTokenProtection protection;
    FakePlatform platform;
    std::shared_ptr<ManualPacer> pacer = std::make_shared<ManualPacer>();
    shell::HeadlessShell shell;
    App app;

private:
    TempDir m_home;
    ScopedEnv m_home_env;
    ScopedEnv m_config_env;
    ScopedEnv m_data_env;
};
