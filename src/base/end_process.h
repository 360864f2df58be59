// The program's one way out once it runs: at once, without destructors.
#pragma once

// Flushes the standard streams and ends the process with `code` through _exit, since
// detached threads may still hold the state that destructors would free. In a build with
// AddressSanitizer the leak check that a normal exit runs comes first, as _exit skips it.
[[noreturn]] void end_process(int code);
