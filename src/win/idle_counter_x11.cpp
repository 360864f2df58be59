// The SYNC extension's idle counter, its system-counter list walk and its alarms.
#include "win/idle_counter_x11.h"
#include "win/xcb_reply_x11.h"

#include <xcb/sync.h>
#include <xcb/xcb.h>

#include <time.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace {

// Whether an event was sent after the server handled the request of `sequence`: events
// carry the sequence of the last request handled before them.
bool sent_since(xcb_generic_event_t const& event, unsigned int sequence)
{
    return static_cast<std::int32_t>(event.full_sequence - sequence) >= 0;
}

// The id of a system counter by its name. XCB's own walk of the list takes each entry
// for 16 bytes where the wire has 14, so the list is walked here: the counter (4 bytes),
// its resolution (8), the name's length (2) and the name, padded to 4 bytes.
xcb_sync_counter_t system_counter(xcb_sync_list_system_counters_reply_t const& list, std::string_view wanted)
{
    auto const* at = reinterpret_cast<std::uint8_t const*>(&list + 1);
    auto const* const end = reinterpret_cast<std::uint8_t const*>(&list) + sizeof list + list.length * 4u;
    constexpr std::size_t fixed = 14;
    for (std::uint32_t i = 0; i < list.counters_len && end - at >= static_cast<std::ptrdiff_t>(fixed); ++i) {
        std::uint16_t length = 0;
        std::memcpy(&length, at + 12, sizeof length);
        if (end - at < static_cast<std::ptrdiff_t>(fixed + length))
            break;
        if (std::string_view(reinterpret_cast<char const*>(at + fixed), length) == wanted) {
            xcb_sync_counter_t counter = 0;
            std::memcpy(&counter, at, sizeof counter);
            return counter;
        }
        at += (fixed + length + 3) & ~std::size_t(3);
    }
    return 0;
}

// An alarm that stays armed: every such transition of the counter fires it.
xcb_sync_alarm_t create_alarm(xcb_connection_t* c, xcb_sync_counter_t counter, std::int64_t at_ms, xcb_sync_testtype_t test)
{
    xcb_sync_alarm_t const id = xcb_generate_id(c);
    xcb_sync_create_alarm_value_list_t values {};
    values.counter = counter;
    values.valueType = XCB_SYNC_VALUETYPE_ABSOLUTE;
    values.value = { 0, static_cast<std::uint32_t>(at_ms) };
    values.testType = test;
    values.delta = { 0, 0 };
    values.events = 1;
    xcb_sync_create_alarm_aux(c, id,
        XCB_SYNC_CA_COUNTER | XCB_SYNC_CA_VALUE_TYPE | XCB_SYNC_CA_VALUE | XCB_SYNC_CA_TEST_TYPE | XCB_SYNC_CA_DELTA | XCB_SYNC_CA_EVENTS,
        &values);
    return id;
}

}

std::int64_t monotonic_ms()
{
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000;
}

bool IdleCounter::start(xcb_connection_t* c)
{
    auto const* sync = xcb_get_extension_data(c, &xcb_sync_id);
    if (!sync || !sync->present)
        return false;
    m_alarm_event = sync->first_event + XCB_SYNC_ALARM_NOTIFY;
    if (!reply_of(c, xcb_sync_initialize(c, XCB_SYNC_MAJOR_VERSION, XCB_SYNC_MINOR_VERSION), xcb_sync_initialize_reply))
        return false;
    auto const counters = reply_of(c, xcb_sync_list_system_counters(c), xcb_sync_list_system_counters_reply);
    if (!counters)
        return false;
    m_counter = system_counter(*counters, "IDLETIME");
    if (!m_counter)
        return false;
    // The alarms come before the reading: what it misses, they report.
    m_quiet_second = create_alarm(c, m_counter, QUIET_MS, XCB_SYNC_TESTTYPE_POSITIVE_TRANSITION);
    // Input brings the counter to 0: a fall to 1 ms or less from above.
    m_input_back = create_alarm(c, m_counter, 1, XCB_SYNC_TESTTYPE_NEGATIVE_TRANSITION);
    return read(c);
}

void IdleCounter::report_input(xcb_connection_t* c, bool report)
{
    xcb_sync_change_alarm_value_list_t values {};
    values.events = report;
    xcb_sync_change_alarm_aux(c, m_input_back, XCB_SYNC_CA_EVENTS, &values);
    m_input_reported = report;
}

bool IdleCounter::read(xcb_connection_t* c)
{
    // Handled before the query, so that no input after it goes unreported. Setting the
    // quiet-second alarm again also keeps it in step with the value read, which some
    // servers let slip.
    if (!m_input_reported)
        report_input(c, true);
    xcb_sync_change_alarm(c, m_quiet_second, 0, nullptr);
    auto const before = monotonic_ms();
    auto const cookie = xcb_sync_query_counter(c, m_counter);
    auto const reply = reply_of(c, cookie, xcb_sync_query_counter_reply);
    if (!reply) {
        m_known = Known::to_read;
        return false;
    }
    m_read_at_ms = (before + monotonic_ms()) / 2;
    m_read_ms = static_cast<std::int64_t>((static_cast<std::uint64_t>(reply->counter_value.hi) << 32) | reply->counter_value.lo);
    m_read_sequence = cookie.sequence;
    m_known = m_read_ms < QUIET_MS ? Known::under_a_second : Known::since_reading;
    return true;
}

void IdleCounter::on_event(xcb_connection_t* c, void const* event)
{
    auto const& generic = *static_cast<xcb_generic_event_t const*>(event);
    // An alarm from before the reading is in the reading already.
    if (!m_counter || (generic.response_type & 0x7f) != m_alarm_event || !sent_since(generic, m_read_sequence))
        return;
    auto const& alarm = *static_cast<xcb_sync_alarm_notify_event_t const*>(event);
    if (alarm.alarm == m_quiet_second) {
        m_known = Known::to_read;
    } else if (alarm.alarm == m_input_back) {
        m_known = Known::under_a_second;
        // Until the next quiet second, more input changes nothing we know.
        if (m_input_reported) {
            report_input(c, false);
            xcb_flush(c);
        }
    }
}

std::optional<std::uint64_t> IdleCounter::idle_ms(xcb_connection_t* c)
{
    if (m_known == Known::to_read && !read(c))
        return std::nullopt;
    if (m_known == Known::under_a_second)
        return 0;
    auto const since = monotonic_ms() - m_read_at_ms;
    return static_cast<std::uint64_t>(m_read_ms + (since > 0 ? since : 0));
}
