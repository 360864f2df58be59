#include "day/program_categories.h"

Guarded<DecidedPrograms> DECIDED_PROGRAMS(LockRank::decided_programs);

namespace {

// More programs than a store holds in years; past this the kept ones are dropped at the
// start of a report, never during one, so views handed out stay valid.
constexpr std::size_t MAX_DECIDED = 4096;

// The decided programs, locked, and emptied when the overrides or the detected games are
// not those they were decided under. `GAMES` is compared whole, so however it changed
// (grown by the sampler, set at start-up) nothing stale is kept.
Guarded<DecidedPrograms>::Guard decided_under(std::map<std::string, std::string> const& overrides)
{
    auto games = GAMES.lock();
    auto decided = DECIDED_PROGRAMS.lock();
    if (decided->games != *games) {
        decided->games = *games;
        decided->programs.clear();
    }
    games.unlock();
    if (decided->overrides != overrides) {
        decided->overrides = overrides;
        decided->programs.clear();
    }
    if (decided->programs.size() > MAX_DECIDED)
        decided->programs.clear();
    return decided;
}

}

ProgramCategories::ProgramCategories(std::map<std::string, std::string> const& names,
    std::map<std::string, std::string> const& overrides)
    : m_names(names)
    , m_overrides(overrides)
    , m_decided(decided_under(overrides))
    , m_report(++m_decided->reports)
{
}

ProgramCategories::Program ProgramCategories::of(std::string const& program_key)
{
    auto [it, added] = m_decided->programs.try_emplace(program_key);
    auto& program = it->second;
    // A key already compared in this report needs no second look at `names`.
    if (!added && program.checked_in == m_report)
        return { program.name, program.classification };

    auto const found = m_names.find(program_key);
    std::string_view const name = found == m_names.end() ? std::string_view() : std::string_view(found->second);
    if (added || program.name != name) {
        program.name = name;
        program.classification = classify_app(program_key, name, m_overrides, m_decided->games);
    }
    program.checked_in = m_report;
    return { program.name, program.classification };
}
