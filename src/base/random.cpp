/*
 * Fills a buffer from getrandom, asking again for the rest whenever a call gives fewer bytes or a
 * signal interrupts it.
 */
#include "base/random.h"
#include "base/fatal.h"
#include "base/result.h"

#include <cerrno>
#include <sys/random.h>

void random_bytes(std::span<std::uint8_t> out)
{
    std::size_t filled = 0;
    while (filled < out.size()) {
        auto got = getrandom(out.data() + filled, out.size() - filled, 0);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            fatal("the random source failed: " + os_error(errno).text);
        }
        filled += static_cast<std::size_t>(got);
    }
}
