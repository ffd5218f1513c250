// The local social store's file.
#include <string>

#include "Platform/GameKit/SocialStore.h"
#include "Fuzz/FuzzTarget.h"

// Checks that store text which parses also survives a round trip: both collections are written out
// and parsed again, and a refused second parse or a changed number of records traps. Text refused
// by the first parse is an ordinary outcome.
SEDGE_FUZZ_TARGET(SocialStore)
{
    std::map<std::string, AchievementRecord> achievements;
    std::vector<ScoreRecord> scores;
    if (SocialStore::Parse(std::string(reinterpret_cast<const char*>(data), size), achievements, scores))
    {
        // What reads back must read back the same after writing.
        std::map<std::string, AchievementRecord> again;
        std::vector<ScoreRecord> againScores;
        if (!SocialStore::Parse(SocialStore::Serialize(achievements, scores), again, againScores) || again.size() != achievements.size() ||
            againScores.size() != scores.size())
            __builtin_trap();
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(SocialStore)
{
    // One line of each record kind, so both collections take part in the comparison.
    const char text[] = "achievement 12500 0 1700000000 first win\nscore -5 17 board one\n";
    write("store", reinterpret_cast<const uint8_t*>(text), sizeof(text) - 1);
}
