// The page's bridge object, injected at document start in the top frame.
#pragma once

#include <string_view>

namespace shell {

// The script-message handler the bridge posts to.
inline constexpr char const* BRIDGE_HANDLER = "orven";
// The DOM event on window through which the shell hands an event to the bridge.
inline constexpr char const* BRIDGE_EVENT = "__orven_event__";

extern std::string_view const BRIDGE_SCRIPT;

}
