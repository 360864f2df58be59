// Program keys, display names, overrides and detected games drawn at random around the
// built-in lists, and the classification rule written out plainly, one entry at a time,
// to hold the classifier's faster ways against.
#pragma once

#include "base/text.h"
#include "day/classifier.h"
#include "day/day_summary.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// The rule: an entry equal to the key or to the trimmed name ignoring ASCII case, or the
// trimmed name lower-cased beginning with the lower-cased entry and one space.
inline bool plain_matches(AppList list, std::string_view key, std::string_view name)
{
    auto const trimmed = trim_unicode(name);
    auto const lowered = lower_unicode(trimmed);
    for (auto entry : list) {
        if (ascii_iequals(entry, key) || ascii_iequals(entry, trimmed))
            return true;
        auto const lowered_entry = lower_unicode(entry);
        if (lowered.size() > lowered_entry.size() && lowered.starts_with(lowered_entry) && lowered[lowered_entry.size()] == ' ')
            return true;
    }
    return false;
}

inline Classification plain_classify(std::string_view key, std::string_view name,
    std::map<std::string, std::string> const& overrides, std::set<std::string> const& games)
{
    auto const lowered_key = lower_unicode(key);
    if (auto it = overrides.find(lowered_key); it != overrides.end())
        return { it->second == "work" ? "work" : it->second == "play" ? "play" : "neutral", "user" };
    if (plain_matches(WORK_APP_NAMES, key, name) || plain_matches(WORK_APP_EXES, key, name))
        return { "work", "default" };
    if (plain_matches(PLAY_APPS, key, name))
        return { "play", "default" };
    if (games.contains(lowered_key))
        return { "play", "default" };
    if (plain_matches(NEUTRAL_APPS, key, name))
        return { "neutral", "default" };
    return { "neutral", "unknown" };
}

inline bool operator==(Classification const& a, Classification const& b)
{
    return a.cat == b.cat && a.source == b.source;
}

inline std::ostream& operator<<(std::ostream& out, Classification const& c)
{
    return out << c.cat << "/" << c.source;
}

// The day's summary with each program classified on its own by the rule: the day's seconds
// are summed by category first, then scored as a day of three programs that overrides fix.
inline DaySummary plain_day_summary(Day const& day, std::map<std::string, std::string> const& names,
    std::map<std::string, std::string> const& overrides, std::set<std::string> const& games, IncludeRestored include)
{
    static std::map<std::string, std::string> const FIXED { { "\x01w", "work" }, { "\x01p", "play" }, { "\x01o", "neutral" } };
    Day summed = day;
    summed.apps.clear();
    for (auto const& [key, sec] : day.apps) {
        auto const found = names.find(key);
        auto const cat = plain_classify(key, found == names.end() ? std::string_view() : found->second, overrides, games).cat;
        auto& total = summed.apps[cat == "work" ? "\x01w" : cat == "play" ? "\x01p" : "\x01o"];
        total = total > UINT64_MAX - sec ? UINT64_MAX : total + sec;
    }
    return day_summary(summed, {}, FIXED, include);
}

// `GAMES` put back as it was when the scope ends.
class KeptGames {
public:
    KeptGames()
        : m_before(*GAMES.lock())
    {
    }
    ~KeptGames() { *GAMES.lock() = m_before; }
    KeptGames(KeptGames const&) = delete;
    KeptGames& operator=(KeptGames const&) = delete;

private:
    std::set<std::string> m_before;
};

// Texts near the lists' edges: entries in other letter cases, cut short, run on with or
// without a space, behind Unicode blanks, with letters that lower-case beyond A-Z (the
// Kelvin sign, a dotted capital I that grows when lower-cased), and words no list holds.
class ProgramCorpus {
public:
    explicit ProgramCorpus(unsigned seed)
        : m_random(seed)
    {
    }

    std::string key()
    {
        switch (below(4)) {
        case 0:
            return junk();
        case 1:
            return entry_variant(false);
        default:
            return entry_variant(below(3) == 0);
        }
    }

    // Empty about a third of the time, as for programs whose file has no description.
    std::string name()
    {
        switch (below(6)) {
        case 0:
        case 1:
            return {};
        case 2:
            return junk() + " " + junk() + " " + junk() + " " + junk() + " " + junk();
        default:
            return entry_variant(true);
        }
    }

    std::string override_value()
    {
        static constexpr std::array<char const*, 7> VALUES { "work", "play", "neutral", "Work", "banana", "", "auto" };
        return VALUES[below(VALUES.size())];
    }

    std::size_t below(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }
    std::mt19937& random() { return m_random; }

private:
    std::string_view any_entry()
    {
        AppList const lists[] = { WORK_APP_NAMES, WORK_APP_EXES, PLAY_APPS, NEUTRAL_APPS };
        auto const list = lists[below(4)];
        return list[below(list.size())];
    }

    std::string junk()
    {
        static constexpr std::array<char const*, 12> WORDS { "tool-7", "Desktop", "Vendor", "Suite", "Utility", "x",
            "Beta", "\xE0\xB8\x87\xE0\xB8\xB2\xE0\xB8\x99", "\xC3\x89" "diteur", "Insiders", "(TM)", "Code-OSS" };
        return WORDS[below(WORDS.size())];
    }

    std::string recased(std::string_view text)
    {
        std::string out(text);
        auto const how = below(4);
        for (auto& c : out) {
            bool const upper = how == 0 || (how == 2 && below(2) == 0);
            bool const lower = how == 1 || (how == 2 && !upper);
            if (upper && c >= 'a' && c <= 'z')
                c = static_cast<char>(c - 'a' + 'A');
            else if (lower && c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        }
        return out;
    }

    std::string entry_variant(bool may_add_words)
    {
        std::string text = recased(any_entry());
        switch (below(may_add_words ? 12 : 5)) {
        case 0:
        case 1:
            break;
        case 2:
            text.pop_back();
            break;
        case 3:
            text += junk();
            break;
        case 4:
            // A Kelvin sign for the first k, which only full lower-casing makes a k.
            if (auto at = text.find_first_of("kK"); at != std::string::npos)
                text.replace(at, 1, "\xE2\x84\xAA");
            break;
        case 5:
            text += " " + junk();
            break;
        case 6:
            text += "  " + junk() + " " + junk();
            break;
        case 7:
            text += below(2) ? "\t" + junk() : "\xC2\xA0" + junk();
            break;
        case 8:
            text = (below(2) ? "  " : "\xE3\x80\x80") + text + (below(2) ? " \t" : "\xC2\xA0");
            break;
        case 9:
            text += " ";
            break;
        case 10:
            // A dotted capital I lower-cases to two code points, moving every later space.
            text = "\xC4\xB0" + text + " " + junk();
            break;
        default:
            text += " " + std::string(any_entry());
            break;
        }
        return text;
    }

    std::mt19937 m_random;
};
