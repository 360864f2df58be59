// The end for failures treated as impossible: one line on stderr, then abort.
#pragma once

#include <string_view>

[[noreturn]] void fatal(std::string_view text);
