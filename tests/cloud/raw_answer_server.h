// A server on 127.0.0.1 that answers every request with the same bytes, written as they are,
// and then closes: for answers no real HTTP server would send whole (an interim 1xx alone,
// a status line alone, headers or a body cut short).
#pragma once

#include "cloud/callback_listener.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

class RawAnswerServer {
public:
    explicit RawAnswerServer(std::string answer);
    ~RawAnswerServer();
    RawAnswerServer(RawAnswerServer const&) = delete;
    RawAnswerServer& operator=(RawAnswerServer const&) = delete;

    std::string base_url() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    // Requests read whole (head and announced body) and answered so far.
    int answered() const { return m_answered.load(); }

private:
    void serve();

    std::string const m_answer;
    Socket m_listener;
    std::uint16_t m_port = 0;
    std::atomic<int> m_answered { 0 };
    std::thread m_thread;
};

// Answers cut before the final answer was whole, each with the name of where it breaks.
struct BrokenAnswer {
    char const* name;
    std::string bytes;
};
std::vector<BrokenAnswer> const& broken_answers();

// The offline text of a call that got no answer, whatever the client's description.
bool is_offline_text(std::string_view text);
