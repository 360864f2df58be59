// An X server of the test's own: Xvfb on a free display number, with nothing running on
// it, which the test may stop, pause or end as a crash would.
#pragma once

#include "support/child_process.h"

#include <csignal>
#include <optional>
#include <string>

class PrivateXServer {
public:
    // `screen` as Xvfb takes it ("640x480x24"); `end_signal` ends the server with the holder.
    explicit PrivateXServer(std::string const& screen, int end_signal = SIGTERM);

    // ":<number>", empty when the server did not start.
    std::string const& name() const { return m_name; }
    // Ends the server now, by its end signal.
    void stop();
    // Stops the server, so a client that opens the display waits for it; then lets it go on.
    void pause() const;
    void resume() const;

private:
    std::optional<Child> m_server;
    std::string m_name;
};
