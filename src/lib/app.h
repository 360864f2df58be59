// The application handle: the services the program was started with and, once
// `setup_app` has registered it, the one `AppState`. Every handler, command and thread
// reaches the program through it.
#pragma once

#include "cloud/timings.h"
#include "lib/app_state.h"

#include <memory>

class Backend;
class Clock;
class Platform;
class TickPacer;
class TokenProtection;
namespace shell {
class Shell;
}

// What `main` (or a test) builds and hands to `run`; every pointer outlives the process's
// use of it. Subsystems add their service here.
struct Services {
    shell::Shell* shell = nullptr;
    Clock const* clock = nullptr;
    TokenProtection* protection = nullptr;
    // The backend to talk to; when none is given, each cloud operation reads the
    // installation's backend.json beside the store (tests hand in the fake's).
    Backend const* backend = nullptr;
    CloudTimings cloud_timings {};
    // The desktop queries of the sampler (make_platform() in the program).
    Platform* platform = nullptr;
    // Paces the sampler; none: one tick a second.
    std::shared_ptr<TickPacer> sampler_pacer {};
};

class App {
public:
    explicit App(Services services)
        : m_services(services)
    {
    }

    shell::Shell& shell() const { return *m_services.shell; }
    Clock const& clock() const { return *m_services.clock; }
    TokenProtection& protection() const { return *m_services.protection; }
    Platform& platform() const;
    Services const& services() const { return m_services; }
    // Tests adjust their services (backend, time limits) before the program starts.
    Services& services() { return m_services; }

    // Registers the state once; a second registration is dropped and the first stays.
    void register_state(std::unique_ptr<AppState> state);
    bool has_state() const { return m_state != nullptr; }
    // The registered state; looking it up before registration ends the process.
    AppState& state() const;

private:
    Services m_services;
    std::unique_ptr<AppState> m_state;
};

// Locks `data`, saves the whole record to `store_path`, and drops any error (the next
// save writes the whole record again). The caller holds no lock of `AppState`.
void save_state(App& app);
