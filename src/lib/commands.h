// The page's commands: the name match and the reading of their named arguments.
#pragma once

#include "base/result.h"
#include "shell/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

class App;

// Matches the call's name by length, then byte for byte, and runs the command, which
// answers the call itself. Returns false, leaving the call unanswered, when no command
// has the name: the shell then answers "Command <name> not found".
bool dispatch_command(App& app, shell::Call& call);

// The argument reader. Each failure is the full text the page receives:
// "invalid args `<key>` for command `<command>`: <reason>". Keys a command does not read
// are ignored.
Result<std::string> text_arg(shell::Call const& call, std::string_view key);
Result<bool> bool_arg(shell::Call const& call, std::string_view key);
// An unsigned 32-bit integer that may be left out; null counts as left out.
Result<std::optional<std::uint32_t>> optional_u32_arg(shell::Call const& call, std::string_view key);

// Answers the call with the command's value, or with its error text.
void answer(shell::Call& call, Result<shell::Json> result);
