/*
 * Keeps the callback in a pointer that is null once answered.
 */
#include "shell/reply.h"

namespace shell {

Reply::Reply(Deliver deliver)
    : m_deliver(std::make_unique<Deliver>(std::move(deliver)))
{
}

Reply::~Reply()
{
    // A moved-from reply holds null and stays silent.
    if (m_deliver)
        reject("command ended without an answer");
}

void Reply::resolve(nlohmann::json value)
{
    if (!m_deliver)
        return;
    // Emptied before the call, so answering again from within the callback does nothing.
    auto deliver = std::move(m_deliver);
    (*deliver)(true, value);
}

void Reply::reject(std::string text)
{
    if (!m_deliver)
        return;
    auto deliver = std::move(m_deliver);
    (*deliver)(false, nlohmann::json(std::move(text)));
}

}
