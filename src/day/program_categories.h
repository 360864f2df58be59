// The category of each program for the reports, decided once and kept until what decides
// it changes: its display name, the overrides or the detected games.
#pragma once

#include "base/guarded.h"
#include "day/classifier.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>

// Programs classified by earlier reports, with what they were decided under.
struct DecidedPrograms {
    struct Program {
        std::string name; // the display name it was classified with
        Classification classification;
        std::uint64_t checked_in = 0; // the last report that compared `name` with `names`
    };

    std::unordered_map<std::string, Program> programs;
    std::map<std::string, std::string> overrides;
    std::set<std::string> games;
    std::uint64_t reports = 0;
};

// Taken after `GAMES` and held by one report at a time while it classifies.
extern Guarded<DecidedPrograms> DECIDED_PROGRAMS;

// One report's view of the decided programs. It holds their lock for as long as it
// lives, so make one at a time, under the data lock, and call nothing that classifies
// through `classify_app` or the four-argument `day_summary` meanwhile.
class ProgramCategories {
public:
    struct Program {
        std::string_view name; // what `names` holds for the key, or empty
        Classification classification;
    };

    // Both maps are borrowed from `Data` and must not change while this lives.
    ProgramCategories(std::map<std::string, std::string> const& names, std::map<std::string, std::string> const& overrides);

    // Borrowed, so never from a temporary.
    ProgramCategories(std::map<std::string, std::string>&&, std::map<std::string, std::string> const&) = delete;
    ProgramCategories(std::map<std::string, std::string> const&, std::map<std::string, std::string>&&) = delete;
    ProgramCategories(ProgramCategories const&) = delete;
    ProgramCategories& operator=(ProgramCategories const&) = delete;

    // What `classify_app` gives the key with its name, the overrides and the detected games.
    Program of(std::string const& program_key);

private:
    std::map<std::string, std::string> const& m_names;
    std::map<std::string, std::string> const& m_overrides;
    Guarded<DecidedPrograms>::Guard m_decided;
    std::uint64_t m_report;
};
