// The X11 backend's idle time, from the SYNC extension's counter and its alarms. No XCB
// header enters here: the connection is named by its declaration alone.
#pragma once

#include <cstdint>
#include <optional>

struct xcb_connection_t;

// The milliseconds since the last input, from the SYNC extension's IDLETIME counter.
// Read once, the counter is known from then on: one alarm fires when a second passes
// without input (the counter is read again, and then grows with the monotonic clock),
// another when input comes after that (from then on the idle time is under a second,
// until the first alarm fires again). The second alarm would fire on every input, so it
// reports only its first once the counter was read. While nothing changes nothing is
// asked, and the whole seconds given are those a query of the counter would give.
class IdleCounter {
public:
    // False where the server has no idle counter.
    bool start(xcb_connection_t* c);
    // One event the server sent, as XCB hands it out: an xcb_generic_event_t, which no
    // declaration can stand in for here.
    void on_event(xcb_connection_t* c, void const* event);
    // Fails only when the counter cannot be read.
    std::optional<std::uint64_t> idle_ms(xcb_connection_t* c);

private:
    enum class Known {
        to_read,        // a quiet second has passed since the last reading
        under_a_second, // input came after the last reading, and no quiet second since
        since_reading,  // no input since the reading
    };
    void report_input(xcb_connection_t* c, bool report);
    bool read(xcb_connection_t* c);

    static constexpr std::int64_t QUIET_MS = 1000;
    std::uint8_t m_alarm_event = 0;
    // The ids of the counter and its alarms, 32-bit in XCB.
    std::uint32_t m_counter = 0;
    std::uint32_t m_quiet_second = 0;
    std::uint32_t m_input_back = 0;
    bool m_input_reported = true;
    Known m_known = Known::to_read;
    std::int64_t m_read_ms = 0;    // the counter when read
    std::int64_t m_read_at_ms = 0; // the monotonic instant of the reading
    unsigned int m_read_sequence = 0;
};

// The monotonic clock the counter's readings are timed on; the backend's intake of events,
// which serves the idle query, is timed on it too.
std::int64_t monotonic_ms();
