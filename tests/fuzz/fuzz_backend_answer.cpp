// The backend's answers as they arrive: a body is read as its text (invalid UTF-8 as
// U+FFFD), so it reads exactly as that text does, and a short one whose text is JSON is never
// refused; any body read as JSON must read the same again from its own text, and the error
// text made of any body must be text the page can be sent.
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

    auto const text = sanitize_utf8(body);
    auto const value = read_answer_json(body);
    if (value != read_answer_json(text))
        fault("a body that reads otherwise than its own text", body);
    // Fewer bytes than the nesting limit cannot nest past it.
    if (!value && body.size() <= MAX_JSON_DEPTH && Json::accept(text))
        fault("a short body whose text is JSON refused", body);
    if (value) {
        auto const again = read_answer_json(value->dump());
        if (!again || again->dump() != value->dump())
            fault("an answer read as JSON does not read back from its own text", body);
    }

    auto const error_text = answer_error_text(status, body);
    if (!is_valid_utf8(error_text))
        fault("an error text the page cannot be sent (not UTF-8)", body);
    if (error_text != answer_error_text(status, text))
        fault("an error text that differs from the one of the body's own text", body);
    return 0;
}
