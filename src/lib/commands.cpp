#include "lib/commands.h"
#include "lib/app.h"
#include "lib/cloud_commands.h"
#include "lib/export.h"
#include "lib/report_today.h"
#include "lib/reports.h"
#include "lib/settings.h"

#include <limits>

using shell::Call;
using shell::Json;

namespace {

std::string found_kind(Json const& value)
{
    switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return std::string("the boolean ") + (value.get<bool>() ? "true" : "false");
    case Json::value_t::string: return "a string";
    case Json::value_t::number_unsigned:
    case Json::value_t::number_integer: return "the integer " + value.dump();
    case Json::value_t::number_float: return "the floating-point number " + value.dump();
    case Json::value_t::array: return "an array";
    case Json::value_t::object: return "an object";
    default: return "an unreadable value";
    }
}

tl::unexpected<Error> arg_error(Call const& call, std::string_view key, std::string const& reason)
{
    return fail("invalid args `" + std::string(key) + "` for command `" + call.command + "`: " + reason);
}

tl::unexpected<Error> missing(Call const& call, std::string_view key)
{
    return arg_error(call, key, "command " + call.command + " missing required key " + std::string(key));
}

tl::unexpected<Error> mismatch(Call const& call, std::string_view key, Json const& found, std::string_view expected)
{
    return arg_error(call, key, "invalid type: expected " + std::string(expected) + ", found " + found_kind(found));
}

Json const* find_arg(Call const& call, std::string_view key)
{
    if (!call.args.is_object())
        return nullptr;
    auto it = call.args.find(key);
    return it == call.args.end() ? nullptr : &*it;
}

using Route = void (*)(App&, Call&);

void run_today(App& app, Call& call) { answer(call, cmd_today(app)); }
void run_week(App& app, Call& call) { answer(call, cmd_week(app)); }
void run_finish_onboarding(App& app, Call& call) { answer(call, cmd_finish_onboarding(app)); }
void run_get_autostart(App& app, Call& call) { answer(call, cmd_get_autostart(app)); }
void run_open_web(App& app, Call& call) { answer(call, cmd_open_web(app)); }

void run_history(App& app, Call& call)
{
    auto n = optional_u32_arg(call, "n");
    if (!n)
        return answer(call, tl::unexpected(n.error()));
    answer(call, cmd_history(app, *n));
}

// Commands of two text arguments, read in order.
template<typename Run>
void with_texts(Call& call, std::string_view first, std::string_view second, Run run)
{
    auto a = text_arg(call, first);
    if (!a)
        return answer(call, tl::unexpected(a.error()));
    auto b = text_arg(call, second);
    if (!b)
        return answer(call, tl::unexpected(b.error()));
    answer(call, run(*a, *b));
}

template<typename Run>
void with_bool(Call& call, std::string_view key, Run run)
{
    auto value = bool_arg(call, key);
    if (!value)
        return answer(call, tl::unexpected(value.error()));
    answer(call, run(*value));
}

void run_apps_range(App& app, Call& call)
{
    with_texts(call, "from", "to", [&](auto const& from, auto const& to) { return cmd_apps_range(app, from, to); });
}

void run_set_category(App& app, Call& call)
{
    with_texts(call, "key", "cat", [&](auto const& key, auto const& cat) { return cmd_set_category(app, key, cat); });
}

void run_set_paused(App& app, Call& call)
{
    with_bool(call, "paused", [&](bool paused) { return cmd_set_paused(app, paused); });
}

void run_set_autostart(App& app, Call& call)
{
    with_bool(call, "on", [&](bool on) { return cmd_set_autostart(app, on); });
}

template<Result<Json> (*Save)(App&, std::string_view, std::string_view)>
void run_save(App& app, Call& call)
{
    with_texts(call, "name", "b64", [&](auto const& name, auto const& b64) { return Save(app, name, b64); });
}

// By length first, so most names are refused or matched after one or two comparisons.
Route find_route(std::string_view name)
{
    switch (name.size()) {
    case 4:
        if (name == "week")
            return run_week;
        break;
    case 5:
        if (name == "today")
            return run_today;
        break;
    case 7:
        if (name == "history")
            return run_history;
        if (name == "sign_in")
            return run_sign_in;
        break;
    case 8:
        if (name == "save_pdf")
            return run_save<cmd_save_pdf>;
        if (name == "save_png")
            return run_save<cmd_save_png>;
        if (name == "open_web")
            return run_open_web;
        if (name == "sign_out")
            return run_sign_out;
        if (name == "sync_now")
            return run_sync_now;
        break;
    case 10:
        if (name == "apps_range")
            return run_apps_range;
        if (name == "set_paused")
            return run_set_paused;
        break;
    case 12:
        if (name == "set_category")
            return run_set_category;
        if (name == "delete_cloud")
            return run_delete_cloud;
        break;
    case 13:
        if (name == "get_autostart")
            return run_get_autostart;
        if (name == "set_autostart")
            return run_set_autostart;
        break;
    case 17:
        if (name == "finish_onboarding")
            return run_finish_onboarding;
        break;
    }
    return nullptr;
}

}

Result<std::string> text_arg(Call const& call, std::string_view key)
{
    auto const* value = find_arg(call, key);
    if (!value)
        return missing(call, key);
    if (!value->is_string())
        return mismatch(call, key, *value, "a string");
    return value->get<std::string>();
}

Result<bool> bool_arg(Call const& call, std::string_view key)
{
    auto const* value = find_arg(call, key);
    if (!value)
        return missing(call, key);
    if (!value->is_boolean())
        return mismatch(call, key, *value, "a boolean");
    return value->get<bool>();
}

Result<std::optional<std::uint32_t>> optional_u32_arg(Call const& call, std::string_view key)
{
    constexpr std::string_view expected = "an unsigned 32-bit integer";
    auto const* value = find_arg(call, key);
    if (!value || value->is_null())
        return std::optional<std::uint32_t>();
    // Integers keep their sign apart from their size: "-0" and 7 built in code are signed.
    if (value->is_number_integer()) {
        bool const negative = !value->is_number_unsigned() && value->get<std::int64_t>() < 0;
        if (!negative && value->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max())
            return std::optional<std::uint32_t>(static_cast<std::uint32_t>(value->get<std::uint64_t>()));
    }
    if (value->is_number())
        return arg_error(call, key, "invalid value: expected " + std::string(expected) + ", found " + found_kind(*value));
    return mismatch(call, key, *value, expected);
}

void answer(Call& call, Result<Json> result)
{
    if (result)
        call.reply.resolve(std::move(*result));
    else
        call.reply.reject(std::move(result.error().text));
}

bool dispatch_command(App& app, Call& call)
{
    auto route = find_route(call.command);
    if (!route)
        return false;
    route(app, call);
    return true;
}
