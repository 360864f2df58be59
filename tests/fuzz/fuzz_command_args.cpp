// The page's command arguments as they come: the text of the page's message, read by the
// page host, sent over the frame channel and read by the program, then asked for each key
// by the argument reader. Every answer must match what the argument holds, and every
// refusal must be text the page can be sent.
#include "base/text.h"
#include "lib/commands.h"
#include "shell/frame_channel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <set>
#include <string>
#include <string_view>
#include <vector>

using shell::Json;

namespace {

// Every key a command reads, and a few it does not.
char const* const KEYS[] = { "n", "from", "to", "key", "cat", "paused", "on", "name", "b64", "", "N" };

[[noreturn]] void fault(std::string const& what, shell::Call const& call, std::string_view key)
{
    std::fprintf(stderr, "%s (command `%s`, key `%.*s`, args %s)\n", what.c_str(), call.command.c_str(),
        static_cast<int>(key.size()), key.data(), call.args.dump(-1, ' ', true).c_str());
    std::abort();
}

void check_refusal(Error const& error, shell::Call const& call, std::string_view key)
{
    auto const prefix = "invalid args `" + std::string(key) + "` for command `" + call.command + "`: ";
    if (!error.text.starts_with(prefix))
        fault("a refusal without its key and command: " + error.text, call, key);
    if (!is_valid_utf8(error.text))
        fault("a refusal the page cannot be sent (not UTF-8)", call, key);
}

// A reader of one JSON kind: the value when the argument is of that kind, a refusal otherwise.
template<typename T>
void check_kind(Result<T> const& read, Json const* value, bool of_kind, char const* kind, shell::Call const& call,
    std::string_view key)
{
    if (of_kind) {
        if (!read || *read != value->get<T>())
            fault(std::string("an argument of the kind ") + kind + " not read as it is", call, key);
    } else if (read) {
        fault(std::string("a ") + kind + " read where none is", call, key);
    } else {
        check_refusal(read.error(), call, key);
    }
}

void check_key(shell::Call const& call, std::string_view key)
{
    auto const it = call.args.find(key);
    Json const* value = it == call.args.end() ? nullptr : &*it;

    check_kind(text_arg(call, key), value, value && value->is_string(), "string", call, key);
    check_kind(bool_arg(call, key), value, value && value->is_boolean(), "boolean", call, key);

    auto const count = optional_u32_arg(call, key);
    if (!value || value->is_null()) {
        if (!count || count->has_value())
            fault("a missing count not read as left out", call, key);
        return;
    }
    bool const fits = (value->is_number_unsigned() && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
        || (value->is_number_integer() && !value->is_number_unsigned() && value->get<std::int64_t>() >= 0
            && value->get<std::int64_t>() <= std::int64_t(std::numeric_limits<std::uint32_t>::max()));
    if (fits) {
        if (!count || !count->has_value() || **count != value->get<std::uint64_t>())
            fault("a count in range not read as that count", call, key);
    } else if (count) {
        fault("a count read from a value that is none", call, key);
    } else {
        check_refusal(count.error(), call, key);
    }
}

}

// The input is the command's name, a line feed, and the text of its arguments; they are
// put into the message the page's bridge posts.
extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
    std::string_view const input(reinterpret_cast<char const*>(data), size);
    auto const line_end = input.find('\n');
    if (line_end == std::string_view::npos)
        return 0;
    auto const name = input.substr(0, line_end);
    auto const args_text = input.substr(line_end + 1);

    // The page host: the message's text parsed, kind and command checked, args kept when an object.
    auto const message_text = R"({"kind":"invoke","command":)" + Json(std::string(name)).dump(-1, ' ', false,
        Json::error_handler_t::replace) + R"(,"args":)" + std::string(args_text) + "}";
    auto const message = Json::parse(message_text, nullptr, false);
    if (!message.is_object() || !message.contains("command") || !message["command"].is_string())
        return 0;
    auto const sent_args = message.contains("args") && message["args"].is_object() ? message["args"] : Json::object();

    // The program: the frame read, its args kept when an object.
    shell::FrameReader reader;
    std::vector<Json> frames;
    auto const sent = Json { { "op", "call" }, { "id", 1 }, { "command", message["command"] }, { "args", sent_args } };
    // A call nested past the channel's bound is the page host's to refuse before it sends;
    // what the channel itself refuses is the frame target's concern, so such a call ends here.
    if (!reader.feed(shell::encode_frame(sent), frames))
        return 0;
    if (frames.size() != 1) {
        std::fprintf(stderr, "a call did not pass the frame channel: %s\n", sent.dump().c_str());
        std::abort();
    }
    auto const& frame = frames[0];
    shell::Call call {
        frame["command"].get<std::string>(),
        frame.contains("args") && frame["args"].is_object() ? frame["args"] : Json::object(),
        shell::Reply([](bool, Json const&) { }),
    };

    std::set<std::string> keys(std::begin(KEYS), std::end(KEYS));
    for (auto const& item : call.args.items())
        keys.insert(item.key());
    for (auto const& key : keys)
        check_key(call, key);
    return 0;
}
