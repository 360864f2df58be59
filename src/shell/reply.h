// The answer slot of one page call: answered exactly once, from any thread.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <memory>
#include <string>

namespace shell {

class Reply {
public:
    // `deliver` gets the value, or the error text; it must be safe to call from any thread.
    using Deliver = std::function<void(bool ok, nlohmann::json const& value_or_error)>;

    explicit Reply(Deliver deliver);
    Reply(Reply&&) noexcept = default;
    Reply& operator=(Reply&&) noexcept = default;
    Reply(Reply const&) = delete;
    Reply& operator=(Reply const&) = delete;
    // An unanswered reply answers with an error, so the page's promise never hangs.
    ~Reply();

    void resolve(nlohmann::json value);
    void reject(std::string text);
    bool answered() const { return !m_deliver; }

private:
    std::unique_ptr<Deliver> m_deliver;
};

}
