// The backend's answers as they arrive: any body read as JSON must read the same again from
// its own text, and the error text made of any body must be text the page can be sent.
#include "base/text.h"
#include "cloud/backend_answer.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void fault(char const* what, std::string_view body)
{
    std::fprintf(stderr, "%s: \"%.*s\"\n", what, static_cast<int>(body.size()), body.data());
    std::abort();
}

}

// Two bytes of status, then the body.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    if (size < 2)
        return 0;
    long const status = data[0] << 8 | data[1];
    std::string_view const body(reinterpret_cast<char const*>(data) + 2, size - 2);

    if (auto const value = read_answer_json(body)) {
        auto const again = read_answer_json(value->dump());
        if (!again || again->dump() != value->dump())
            fault("an answer read as JSON does not read back from its own text", body);
    }

    auto const text = answer_error_text(status, body);
    if (!is_valid_utf8(text))
        fault("an error text the page cannot be sent (not UTF-8)", body);
    return 0;
}
