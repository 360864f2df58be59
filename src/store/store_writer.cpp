#include "store/store_writer.h"
#include "store/token_protection.h"
#include "base/text.h"

#include <charconv>
#include <cstdint>
#include <cstring>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace {

// Whether texts are checked as UTF-8 one by one and repaired.
enum class Repair {
    none,
    texts,
};

class Writer {
public:
    Writer(std::string& out, Repair repair)
        : m_out(out)
        , m_repair(repair)
    {
    }

    void raw(std::string_view text) { m_out.append(text); }
    void raw(char c) { m_out.push_back(c); }

    template<typename Integer>
    void number(Integer value)
    {
        char buffer[24];
        auto const end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
        m_out.append(buffer, end);
    }

    void boolean(bool value) { raw(value ? "true" : "false"); }

    bool repairs() const { return m_repair == Repair::texts; }

    void string(std::string_view text)
    {
        if (m_repair == Repair::texts && !is_valid_utf8(text))
            valid_string(sanitize_utf8(text));
        else
            valid_string(text);
    }

    // Only the quotation mark, the backslash and the characters below 0x20 are escaped;
    // everything else, the slash and non-ASCII included, goes in as it is.
    void valid_string(std::string_view text)
    {
        m_out.push_back('"');
        std::size_t run = 0, i = 0;
        while (i < text.size()) {
            if (i + 8 <= text.size() && plain_word(text.data() + i)) {
                i += 8;
                continue;
            }
            auto const c = static_cast<unsigned char>(text[i]);
            if (c >= 0x20 && c != '"' && c != '\\') {
                ++i;
                continue;
            }
            m_out.append(text.substr(run, i - run));
            escape(c);
            run = ++i;
        }
        m_out.append(text.substr(run));
        m_out.push_back('"');
    }

    // `"key":` with a comma before it unless it opens its object.
    void key(std::string_view name, bool first = false)
    {
        if (!first)
            m_out.push_back(',');
        string(name);
        m_out.push_back(':');
    }

private:
    // Whether eight bytes need no escape: none below 0x20, no quotation mark, no backslash.
    static bool plain_word(char const* bytes)
    {
        constexpr std::uint64_t ones = 0x0101010101010101ULL, highs = 0x8080808080808080ULL;
        std::uint64_t word;
        std::memcpy(&word, bytes, 8);
        auto const has_zero_byte = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
        auto const below_space = (word - ones * 0x20) & ~word & highs;
        return !(below_space | has_zero_byte(word ^ (ones * '"')) | has_zero_byte(word ^ (ones * '\\')));
    }

    void escape(unsigned char c)
    {
        static constexpr char hex[] = "0123456789abcdef";
        m_out.push_back('\\');
        switch (c) {
        case '"': m_out.push_back('"'); break;
        case '\\': m_out.push_back('\\'); break;
        case '\b': m_out.push_back('b'); break;
        case '\t': m_out.push_back('t'); break;
        case '\n': m_out.push_back('n'); break;
        case '\f': m_out.push_back('f'); break;
        case '\r': m_out.push_back('r'); break;
        default:
            m_out.append("u00");
            m_out.push_back(hex[c >> 4]);
            m_out.push_back(hex[c & 0xF]);
        }
    }

    std::string& m_out;
    Repair m_repair;
};

// A map's entries as the file needs them once the keys are repaired: in byte order of the
// repaired text, one entry per text. When two keys repair to the same text, a key that was
// valid already keeps its value; of repaired ones the later wins, as the reader takes a repeat.
template<typename Value>
std::map<std::string, Value const*> repaired_entries(std::map<std::string, Value> const& map)
{
    std::map<std::string, Value const*> entries;
    for (auto const& [key, value] : map) {
        if (is_valid_utf8(key))
            entries.insert_or_assign(key, &value);
        else if (auto [it, inserted] = entries.try_emplace(sanitize_utf8(key), &value); !inserted && !map.contains(it->first))
            it->second = &value;
    }
    return entries;
}

// Calls `entry(key, value)` for each entry of a text-keyed map in the file's order.
template<typename Value, typename Entry>
void for_each_entry(Writer const& w, std::map<std::string, Value> const& map, Entry entry)
{
    if (!w.repairs()) {
        for (auto const& [key, value] : map)
            entry(key, value);
        return;
    }
    for (auto const& [key, value] : repaired_entries(map))
        entry(key, *value);
}

void write_bucket(Writer& w, Bucket const& bucket)
{
    w.raw("{\"work\":");
    w.number(bucket.work);
    w.raw(",\"play\":");
    w.number(bucket.play);
    w.raw(",\"other\":");
    w.number(bucket.other);
    w.raw('}');
}

// Hour keys in numeric order, written as decimal text without leading zeros.
void write_hours(Writer& w, Hours const& hours)
{
    w.raw('{');
    bool first = true;
    for (auto const& [hour, bucket] : hours) {
        if (!first)
            w.raw(',');
        first = false;
        w.raw('"');
        w.number(static_cast<unsigned>(hour));
        w.raw("\":");
        write_bucket(w, bucket);
    }
    w.raw('}');
}

void write_restored(Writer& w, Restored const& restored)
{
    w.raw("{\"work\":");
    w.number(restored.work);
    w.raw(",\"play\":");
    w.number(restored.play);
    w.raw(",\"other\":");
    w.number(restored.other);
    w.raw(",\"switches\":");
    w.number(restored.switches);
    w.raw(",\"breaks\":");
    w.number(restored.breaks);
    w.raw(",\"deepMax\":");
    w.number(restored.deepMax);
    w.raw(",\"hours\":");
    write_hours(w, restored.hours);
    w.raw('}');
}

void write_day(Writer& w, Day const& day)
{
    w.raw("{\"apps\":{");
    bool first = true;
    for_each_entry(w, day.apps, [&](std::string const& key, std::uint64_t seconds) {
        w.key(key, first);
        first = false;
        w.number(seconds);
    });
    w.raw("},\"hours\":");
    write_hours(w, day.hours);
    w.raw(",\"switches\":");
    w.number(day.switches);
    w.raw(",\"breaks\":");
    w.number(day.breaks);
    w.raw(",\"deepMax\":");
    w.number(day.deepMax);
    w.raw(",\"deepCur\":");
    w.number(day.deepCur);
    w.raw(",\"first\":");
    w.number(day.first);
    w.raw(",\"last\":");
    w.number(day.last);
    w.raw(",\"away\":");
    w.number(day.away);
    w.raw(",\"back\":");
    w.number(day.back);
    // Left out altogether when absent, never written as null.
    if (day.restored) {
        w.raw(",\"restored\":");
        write_restored(w, *day.restored);
    }
    w.raw('}');
}

void write_text_map(Writer& w, std::map<std::string, std::string> const& map)
{
    w.raw('{');
    bool first = true;
    for_each_entry(w, map, [&](std::string const& key, std::string const& value) {
        w.key(key, first);
        first = false;
        w.string(value);
    });
    w.raw('}');
}

void write_session(Writer& w, std::optional<Session> const& session, TokenProtection& protection)
{
    if (!session) {
        w.raw("null");
        return;
    }
    auto const access = protection.protect(session->access_token);
    auto const refresh = access ? protection.protect(session->refresh_token) : std::nullopt;
    if (!access || !refresh) {
        w.raw("null");
        return;
    }
    w.raw("{\"access_token\":");
    w.string(*access);
    w.raw(",\"refresh_token\":");
    w.string(*refresh);
    w.raw(",\"expires_at\":");
    w.number(session->expires_at);
    w.raw(",\"user\":{\"id\":");
    w.string(session->user.id);
    w.raw(",\"email\":");
    w.string(session->user.email);
    w.raw("}}");
}

// A rough size so that a large record is written without regrowing the buffer.
std::size_t size_hint(Data const& data)
{
    std::size_t size = 256;
    for (auto const& [key, day] : data.days)
        size += 200 + key.size() + day.apps.size() * 32 + day.hours.size() * 48;
    return size + data.names.size() * 64 + data.overrides.size() * 32 + data.games.size() * 24;
}

void write_record(Writer& w, Data const& data, TokenProtection& protection)
{
    w.raw("{\"days\":{");
    bool first = true;
    for_each_entry(w, data.days, [&](std::string const& key, Day const& day) {
        w.key(key, first);
        first = false;
        write_day(w, day);
    });
    w.raw("},\"names\":");
    write_text_map(w, data.names);
    w.raw(",\"overrides\":");
    write_text_map(w, data.overrides);
    w.raw(",\"device_id\":");
    w.string(data.device_id);
    w.raw(",\"session\":");
    write_session(w, data.session, protection);
    w.raw(",\"synced_at\":");
    w.number(data.synced_at);
    w.raw(",\"paused\":");
    w.boolean(data.paused);
    w.raw(",\"games\":[");
    first = true;
    auto write_games = [&](std::set<std::string> const& games) {
        for (auto const& game : games) {
            if (!first)
                w.raw(',');
            first = false;
            w.string(game);
        }
    };
    if (w.repairs()) {
        // Repaired names sort anew, and two of them may become one.
        std::set<std::string> repaired;
        for (auto const& game : data.games)
            repaired.insert(sanitize_utf8(game));
        write_games(repaired);
    } else {
        write_games(data.games);
    }
    w.raw("],\"onboarded\":");
    w.boolean(data.onboarded);
    w.raw('}');
}

}

std::string write_store(Data const& data, TokenProtection& protection)
{
    std::string out;
    out.reserve(size_hint(data));
    Writer writer(out, Repair::none);
    write_record(writer, data, protection);
    // Escapes add only ASCII, so the file is valid UTF-8 exactly when every text is.
    if (is_valid_utf8(out))
        return out;
    // Texts are made valid where they enter the program; this is the last guard, since a
    // single invalid byte would make the whole file unreadable at the next start.
    out.clear();
    Writer repairing(out, Repair::texts);
    write_record(repairing, data, protection);
    return out;
}
