// The category of a program: the user's override first, then the work lists, the play
// list, the detected games and the neutral list. The built-in lists are prepared once into
// hash sets; any other list is walked entry by entry under the same rule.
#include "day/classifier.h"
#include "base/text.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <unordered_set>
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

// A program key and display name made ready once for every list test of one classification.
struct Probe {
    std::string folded_key;   // ASCII letters folded
    std::string folded_name;  // trimmed, ASCII letters folded
    std::string lowered_name; // trimmed, full Unicode lower-case
};

Probe make_probe(std::string_view program_key, std::string_view display_name)
{
    auto const trimmed = trim_unicode(display_name);
    return Probe { ascii_lower(program_key), ascii_lower(trimmed), lower_unicode(trimmed) };
}

// Equal ignoring ASCII case is equal after folding A-Z, so both equality tests become
// one set lookup each. The prefix test looks up the name's text before each of its spaces.
class PreparedList {
public:
    explicit PreparedList(AppList list)
        : m_list(list)
    {
        m_texts.reserve(2 * list.size());
        for (auto entry : list) {
            m_texts.push_back(ascii_lower(entry));
            m_texts.push_back(lower_unicode(entry));
        }
        for (std::size_t i = 0; i < m_texts.size(); i += 2) {
            m_folded.insert(m_texts[i]);
            m_lowered.insert(m_texts[i + 1]);
            m_longest_lowered = std::max(m_longest_lowered, m_texts[i + 1].size());
        }
    }

    bool is(AppList list) const { return list.data() == m_list.data() && list.size() == m_list.size(); }

    bool matches(Probe const& probe) const
    {
        if (m_folded.contains(probe.folded_key) || m_folded.contains(probe.folded_name))
            return true;
        std::string_view const name = probe.lowered_name;
        auto const last = std::min(name.size(), m_longest_lowered + 1);
        for (std::size_t i = 0; i < last; ++i)
            if (name[i] == ' ' && m_lowered.contains(name.substr(0, i)))
                return true;
        return false;
    }

private:
    AppList m_list;
    std::vector<std::string> m_texts; // folded and lowered form of each entry, in turn
    std::unordered_set<std::string_view> m_folded;
    std::unordered_set<std::string_view> m_lowered;
    std::size_t m_longest_lowered = 0;
};

struct PreparedLists {
    PreparedList work_names { WORK_APP_NAMES };
    PreparedList work_exes { WORK_APP_EXES };
    PreparedList play { PLAY_APPS };
    PreparedList neutral { NEUTRAL_APPS };

    PreparedList const* find(AppList list) const
    {
        for (auto const* prepared : { &work_names, &work_exes, &play, &neutral })
            if (prepared->is(list))
                return prepared;
        return nullptr;
    }
};

PreparedLists const& prepared_lists()
{
    static PreparedLists const lists;
    return lists;
}

}

bool matches_app_list(AppList list, std::string_view program_key, std::string_view display_name)
{
    if (auto const* prepared = prepared_lists().find(list))
        return prepared->matches(make_probe(program_key, display_name));
    return walk_list(list, program_key, display_name);
}

Classification classify_app(std::string_view program_key, std::string_view display_name,
    std::map<std::string, std::string> const& overrides)
{
    auto const lowered_key = lower_unicode(program_key);
    if (auto it = overrides.find(lowered_key); it != overrides.end()) {
        if (it->second == "work")
            return { "work", "user" };
        if (it->second == "play")
            return { "play", "user" };
        return { "neutral", "user" };
    }

    auto const& lists = prepared_lists();
    auto const probe = make_probe(program_key, display_name);
    if (lists.work_names.matches(probe) || lists.work_exes.matches(probe))
        return { "work", "default" };
    if (lists.play.matches(probe))
        return { "play", "default" };
    if (GAMES.lock()->contains(lowered_key))
        return { "play", "default" };
    if (lists.neutral.matches(probe))
        return { "neutral", "default" };
    return { "neutral", "unknown" };
}
