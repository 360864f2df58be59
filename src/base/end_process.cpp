#include "base/end_process.h"

#include <cstdio>
#include <unistd.h>

// g++ names AddressSanitizer with a macro, clang with a feature test.
#if defined(__SANITIZE_ADDRESS__)
#define ORVEN_LEAK_CHECK 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEN_LEAK_CHECK 1
#endif
#endif

#if defined(ORVEN_LEAK_CHECK)
#include <sanitizer/lsan_interface.h>
#endif

void end_process(int code)
{
    std::fflush(nullptr);
#if defined(ORVEN_LEAK_CHECK)
    // A leak ends the process here, with the sanitizer's report and status.
    __lsan_do_leak_check();
#endif
    _exit(code);
}
