// A piece of a test run in a forked child, for what would end or hang the test process
// (a signal, a wait for ever, a limit set on the whole process).
#pragma once

#include <functional>
#include <string>

// Runs `body` in a child process killed after ten seconds, so a call that would wait for
// ever fails the test instead of hanging it. The answer is the child's own report (empty
// when all went well), the exception that left `body`, or how the child died.
std::string in_child(std::function<std::string()> const& body);
