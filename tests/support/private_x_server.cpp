#include "private_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>
#include <vector>

PrivateXServer::PrivateXServer(std::string const& screen, int end_signal)
{
    int number[2];
    if (pipe2(number, O_CLOEXEC) != 0)
        return;
    // Xvfb picks the first free display and writes its number to descriptor 3. What it
    // says meanwhile is its probing of displays already taken.
    ChildSetup setup;
    setup.out_file = setup.err_file = "/dev/null";
    setup.fd3 = number[1];
    m_server.emplace(std::vector<std::string> { "Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp" }, setup, end_signal);
    close(number[1]);
    std::string text;
    char c = 0;
    pollfd p { number[0], POLLIN, 0 };
    while (poll(&p, 1, 15000) > 0 && read(number[0], &c, 1) == 1 && c != '\n')
        text += c;
    close(number[0]);
    if (!text.empty())
        m_name = ":" + text;
}

void PrivateXServer::stop()
{
    if (m_server)
        m_server->stop();
}

void PrivateXServer::pause() const
{
    if (m_server)
        m_server->send(SIGSTOP);
}

void PrivateXServer::resume() const
{
    if (m_server)
        m_server->send(SIGCONT);
}
