// The application handle: the services the program was started with and, once
// `setup_app` has registered it, the one `AppState`. Every handler, command and thread
// reaches the program through it.
#pragma once

#include "lib/app_state.h"

#include <memory>

class Clock;
class TokenProtection;
namespace shell {
class Shell;
}

class App {
public:
    App(shell::Shell& shell, Clock const& clock, TokenProtection& protection)
        : m_shell(shell)
        , m_clock(clock)
        , m_protection(protection)
    {
    }

    shell::Shell& shell() const { return m_shell; }
    Clock const& clock() const { return m_clock; }
    TokenProtection& protection() const { return m_protection; }

    // Registers the state once; a second registration is dropped and the first stays.
    void register_state(std::unique_ptr<AppState> state);
    bool has_state() const { return m_state != nullptr; }
    // The registered state; looking it up before registration ends the process.
    AppState& state() const;

private:
    shell::Shell& m_shell;
    Clock const& m_clock;
    TokenProtection& m_protection;
    std::unique_ptr<AppState> m_state;
};

// Locks `data`, saves the whole record to `store_path`, and drops any error (the next
// save writes the whole record again). The caller holds no lock of `AppState`.
void save_state(App& app);
