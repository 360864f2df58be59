// The page's bridge object, injected at document start in the top frame.
#pragma once

#include "shell/frame_channel.h"

#include <string>

namespace shell {

// The script-message handler the bridge posts to.
inline constexpr char const* BRIDGE_HANDLER = "orven";
// The DOM event on window through which the shell hands an event to the bridge.
inline constexpr char const* BRIDGE_EVENT = "__orven_event__";

// The deepest nesting of a call's arguments, their own object counted, that the bridge
// carries: the frame around them adds one level. A deeper call is refused with the text
// ARGS_TOO_DEEP, by the injected script and again by the host.
inline constexpr std::size_t MAX_ARGS_DEPTH = MAX_FRAME_DEPTH - 1;
inline constexpr char const* ARGS_TOO_DEEP = "the arguments are nested too deeply";

extern std::string const BRIDGE_SCRIPT;

}
