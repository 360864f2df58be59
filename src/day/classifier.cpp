// The category of a program: the user's override first, then the work lists, the play
// list, the detected games and the neutral list. The four built-in lists are prepared once
// into one table, so one pass over the key and the name answers for all of them; any other
// list is walked entry by entry under the same rule.
#include "day/classifier.h"
#include "base/text.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

Guarded<std::set<std::string>> GAMES(LockRank::games);

namespace {

// True when `lowered_name` is `lowered_entry`, one space, and more.
bool begins_with_entry_and_space(std::string_view lowered_name, std::string_view lowered_entry)
{
    return lowered_name.size() > lowered_entry.size() && lowered_name.starts_with(lowered_entry)
        && lowered_name[lowered_entry.size()] == ' ';
}

bool walk_list(AppList list, std::string_view program_key, std::string_view display_name)
{
    auto const trimmed = trim_unicode(display_name);
    auto const lowered_name = lower_unicode(trimmed);
    for (auto entry : list) {
        if (ascii_iequals(entry, program_key) || ascii_iequals(entry, trimmed))
            return true;
        if (begins_with_entry_and_space(lowered_name, lower_unicode(entry)))
            return true;
    }
    return false;
}

// One bit per built-in list.
enum ListBit : std::uint8_t {
    WORK_NAMES_BIT = 1,
    WORK_EXES_BIT = 2,
    PLAY_BIT = 4,
    NEUTRAL_BIT = 8,
};

struct BuiltInList {
    AppList list;
    ListBit bit;
};

std::array<BuiltInList, 4> built_in_lists()
{
    return { { { WORK_APP_NAMES, WORK_NAMES_BIT }, { WORK_APP_EXES, WORK_EXES_BIT }, { PLAY_APPS, PLAY_BIT },
        { NEUTRAL_APPS, NEUTRAL_BIT } } };
}

char fold_ascii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

constexpr std::uint64_t HASH_START = 14695981039346656037ULL;
constexpr std::uint64_t HASH_STEP = 1099511628211ULL;

// FNV-1a over the A-Z-folded bytes, so a text's hash can be carried along a pass and read
// at every space.
std::uint64_t hash_step(std::uint64_t hash, char c)
{
    return (hash ^ static_cast<unsigned char>(fold_ascii(c))) * HASH_STEP;
}

bool is_ascii(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Every text of the built-in lists in the two forms the rule compares: A-Z folded, for the
// two equality tests, and lower-cased in full Unicode, for the prefix test. Each text
// records which lists hold it in which form, so one probe answers for all four lists.
class ListTable {
public:
    struct Lists {
        std::uint8_t equal = 0;  // lists with an entry equal to the text ignoring ASCII case
        std::uint8_t prefix = 0; // lists with an entry whose lower-cased form is the text
    };

    ListTable()
    {
        auto const lists = built_in_lists();
        std::size_t count = 0;
        for (auto const& [list, bit] : lists)
            count += 2 * list.size();
        // Room for both forms of every entry, though most entries have one text for both: the
        // table stays about half empty, so a probe for a text no list holds mostly stops at
        // its first slot.
        std::size_t capacity = 16;
        while (capacity < count)
            capacity *= 2;
        m_slots.resize(capacity);
        m_texts.reserve(count);
        for (auto const& [list, bit] : lists) {
            for (auto entry : list) {
                auto folded = ascii_lower(entry);
                m_longest_equal = std::max(m_longest_equal, folded.size());
                add(std::move(folded)).equal |= bit;
                auto lowered = lower_unicode(entry);
                m_longest_prefix = std::max(m_longest_prefix, lowered.size());
                add(std::move(lowered)).prefix |= bit;
            }
        }
    }

    // The lists of the text whose folded bytes hash to `hash`, compared ignoring ASCII case.
    Lists find(std::uint64_t hash, std::string_view text) const
    {
        auto const check = check_of(hash);
        for (auto i = index_of(hash);; i = (i + 1) & (m_slots.size() - 1)) {
            auto const& slot = m_slots[i];
            if (slot.text == EMPTY)
                return {};
            if (slot.check == check && ascii_iequals(m_texts[slot.text], text))
                return slot.lists;
        }
    }

    std::size_t longest_equal() const { return m_longest_equal; }
    std::size_t longest_prefix() const { return m_longest_prefix; }

private:
    static constexpr std::uint16_t EMPTY = UINT16_MAX;

    // Eight bytes, so the whole table stays in the nearest cache.
    struct Slot {
        std::uint32_t check = 0; // the hash bits that the index does not use
        std::uint16_t text = EMPTY;
        Lists lists;
    };

    std::size_t index_of(std::uint64_t hash) const { return (hash ^ (hash >> 32)) & (m_slots.size() - 1); }
    static std::uint32_t check_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

    // The text's slot, made on first sight. Texts are stored folded, so equal ignoring
    // ASCII case is equal bytes here.
    Lists& add(std::string text)
    {
        std::uint64_t hash = HASH_START;
        for (char c : text)
            hash = hash_step(hash, c);
        auto const check = check_of(hash);
        for (auto i = index_of(hash);; i = (i + 1) & (m_slots.size() - 1)) {
            auto& slot = m_slots[i];
            if (slot.text == EMPTY) {
                slot.check = check;
                slot.text = static_cast<std::uint16_t>(m_texts.size());
                m_texts.push_back(std::move(text));
                return slot.lists;
            }
            if (slot.check == check && m_texts[slot.text] == text)
                return slot.lists;
        }
    }

    std::vector<Slot> m_slots;
    std::vector<std::string> m_texts;
    std::size_t m_longest_equal = 0;
    std::size_t m_longest_prefix = 0;
};

ListTable const& list_table()
{
    static ListTable const table;
    return table;
}

enum class Test {
    equal_only,
    prefix_only,
    both,
};

// One pass over `text`: the lists with an entry that begins it and is followed by a space,
// and the lists with an entry equal to the whole text. Prefixes are looked up in their
// lower-cased form; the caller passes text whose lower-cased form is its A-Z folding.
std::uint8_t scan(ListTable const& table, std::string_view text, Test test)
{
    std::uint8_t found = 0;
    bool const equal = test != Test::prefix_only && text.size() <= table.longest_equal();
    bool const prefix = test != Test::equal_only;
    // A prefix ends at a space no further in than the longest entry.
    std::size_t const end = equal ? text.size() : prefix ? std::min(text.size(), table.longest_prefix() + 1) : 0;
    std::uint64_t hash = HASH_START;
    for (std::size_t i = 0; i < end; ++i) {
        if (prefix && text[i] == ' ' && i <= table.longest_prefix())
            found |= table.find(hash, text.substr(0, i)).prefix;
        hash = hash_step(hash, text[i]);
    }
    if (equal)
        found |= table.find(hash, text).equal;
    return found;
}

// The built-in lists that the program key or the display name matches.
std::uint8_t built_in_lists_matching(std::string_view program_key, std::string_view display_name)
{
    auto const& table = list_table();
    std::uint8_t found = scan(table, program_key, Test::equal_only);
    auto const trimmed = trim_unicode(display_name);
    if (trimmed.empty())
        return found;
    if (is_ascii(trimmed))
        return found | scan(table, trimmed, Test::both);
    // Full Unicode lower-casing may change letters beyond A-Z and the text's length.
    found |= scan(table, trimmed, Test::equal_only);
    return found | scan(table, lower_unicode(trimmed), Test::prefix_only);
}

std::uint8_t bit_of(AppList list)
{
    for (auto const& [built_in, bit] : built_in_lists())
        if (list.data() == built_in.data() && list.size() == built_in.size())
            return bit;
    return 0;
}

}

bool matches_app_list(AppList list, std::string_view program_key, std::string_view display_name)
{
    if (auto const bit = bit_of(list))
        return built_in_lists_matching(program_key, display_name) & bit;
    return walk_list(list, program_key, display_name);
}

namespace {

template<typename IsGame>
Classification classify(std::string_view program_key, std::string_view display_name,
    std::map<std::string, std::string> const& overrides, IsGame is_game)
{
    // Lower-cased only when an override or the detected games are looked at.
    std::string lowered_key;
    if (!overrides.empty()) {
        lowered_key = lower_unicode(program_key);
        if (auto it = overrides.find(lowered_key); it != overrides.end()) {
            if (it->second == "work")
                return { "work", "user" };
            if (it->second == "play")
                return { "play", "user" };
            return { "neutral", "user" };
        }
    }

    auto const lists = built_in_lists_matching(program_key, display_name);
    if (lists & (WORK_NAMES_BIT | WORK_EXES_BIT))
        return { "work", "default" };
    if (lists & PLAY_BIT)
        return { "play", "default" };
    if (overrides.empty())
        lowered_key = lower_unicode(program_key);
    if (is_game(lowered_key))
        return { "play", "default" };
    if (lists & NEUTRAL_BIT)
        return { "neutral", "default" };
    return { "neutral", "unknown" };
}

}

Classification classify_app(std::string_view program_key, std::string_view display_name,
    std::map<std::string, std::string> const& overrides)
{
    return classify(program_key, display_name, overrides,
        [](std::string const& lowered_key) { return GAMES.lock()->contains(lowered_key); });
}

Classification classify_app(std::string_view program_key, std::string_view display_name,
    std::map<std::string, std::string> const& overrides, std::set<std::string> const& games)
{
    return classify(program_key, display_name, overrides,
        [&](std::string const& lowered_key) { return games.contains(lowered_key); });
}
