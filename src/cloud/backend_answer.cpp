#include "cloud/backend_answer.h"
#include "base/text.h"

#include <algorithm>

namespace {

// Deepest nesting of arrays and objects in a JSON text, strings skipped.
std::size_t json_depth(std::string_view text)
{
    std::size_t depth = 0, deepest = 0;
    bool in_string = false, escaped = false;
    for (char c : text) {
        if (in_string) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

std::optional<Json> parse_text(std::string_view text)
{
    if (json_depth(text) > MAX_JSON_DEPTH)
        return std::nullopt;
    auto value = Json::parse(text, nullptr, false);
    if (value.is_discarded())
        return std::nullopt;
    return value;
}

}

std::optional<Json> read_answer_json(std::string_view body)
{
    // The body is read as text first: a byte that is no UTF-8 becomes U+FFFD, and one such
    // byte in a name or a message does not make the whole answer unreadable.
    return parse_text(sanitize_utf8(body));
}

std::string answer_error_text(long status, std::string_view body)
{
    auto const text = sanitize_utf8(body);
    auto value = parse_text(text);
    if (!value) {
        // JSON past the nesting limit counts as unreadable; any other text (a stack trace, a
        // page full of brackets) is the backend's message, whole. `accept` builds no tree,
        // so the depth is no danger to it.
        bool const deep_json = Json::accept(text);
        value = Json { { "msg", deep_json ? std::string() : text } };
    }
    if (value->is_object()) {
        for (char const* key : { "error_description", "msg", "message", "error" }) {
            auto it = value->find(key);
            if (it != value->end() && it->is_string())
                return it->get<std::string>();
        }
    }
    return "HTTP " + std::to_string(status);
}
