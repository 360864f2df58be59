#include "shell/shell.h"

#include <cstdlib>

namespace shell {

void Shell::set_second_instance_handler(std::function<void(std::vector<std::string> const&, std::string const&)> handler)
{
    m_on_second_instance = std::move(handler);
}

void Shell::set_command_handler(CommandHandler handler)
{
    m_on_command = std::move(handler);
}

void Shell::set_setup(std::function<Result<void>()> setup)
{
    m_setup = std::move(setup);
}

void Shell::set_window_event_handler(std::function<void(WindowEvent const&)> handler)
{
    m_on_window_event = std::move(handler);
}

void Shell::run(AppContext context, std::function<void(RunEvent&)> on_run_event)
{
    m_context = std::move(context);
    run_impl(std::move(on_run_event));
    std::abort();
}

void Shell::deliver_call(Call call)
{
    if (m_on_command && m_on_command(call))
        return;
    call.reply.reject("Command " + call.command + " not found");
}

}
