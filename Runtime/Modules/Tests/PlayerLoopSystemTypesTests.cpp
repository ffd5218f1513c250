/*
 * Checks the player-loop table, which lists each phase as a run of consecutive systems, and the
 * step that fills a table of script types by name. The second test installs FakeLookup as the
 * class lookup, and Handle rebuilds the same fake pointers for comparison. The lookup is global
 * state, so it is reset before the test goes on.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// A set, so two systems sharing a full name would leave it one entry short.
std::set<std::string> g_Resolved;

// Stands in for the core script class table: a distinct fake handle per name,
// null for "EarlyUpdate/TangoUpdate" (a class the runtime could not resolve).
ScriptingClassPtr FakeLookup(const char* name)
{
    // Returns before the insert below, which is why the expected set size is one less than the
    // system count.
    if (std::strcmp(name, "EarlyUpdate/TangoUpdate") == 0)
        return nullptr;
    g_Resolved.insert(name);
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (std::strcmp(GetPlayerLoopSystemClassName(i), name) == 0)
            return reinterpret_cast<ScriptingClassPtr>(uintptr_t(0x1000 + 16 * i));
    return nullptr;
}

// Must use the same formula as FakeLookup: index 31 gives 0x1000 + 496 = 0x11F0 in both.
ScriptingClassPtr Handle(int index) { return reinterpret_cast<ScriptingClassPtr>(uintptr_t(0x1000 + 16 * index)); }

void ClearLinesUpdate() {}

TEST(PlayerLoopSystemTypes, PhasesCoverTheTableInOrder)
{
    const PlayerLoopPhase* phases = GetPlayerLoopPhases();
    const char* names[] = { "Initialization", "EarlyUpdate", "FixedUpdate", "PreUpdate", "Update", "PreLateUpdate", "PostLateUpdate" };
    const int firsts[] = { 0, 5, 36, 48, 57, 61, 70 };
    int next = 0;
    for (int p = 0; p < kPlayerLoopPhaseCount; ++p)
    {
        EXPECT_STREQ(phases[p].name, names[p]);
        EXPECT_EQ(phases[p].firstSystem, firsts[p]);
        EXPECT_EQ(phases[p].firstSystem, next);
        // Start plus count is the next expected start: EarlyUpdate begins at 5, so it must hold 31
        // systems for FixedUpdate to begin at 36.
        next += phases[p].systemCount;
        // Every system is nested in its own phase's class.
        for (int i = phases[p].firstSystem; i < next; ++i)
            EXPECT_EQ(std::string(GetPlayerLoopSystemClassName(i)).rfind(std::string(names[p]) + "/", 0), 0u) << i;
    }
    EXPECT_EQ(next, kPlayerLoopSystemCount);
    EXPECT_EQ(GetPlayerLoopSystemClassName(kPlayerLoopSystemCount), nullptr);
}

TEST(PlayerLoopSystemTypes, TypesAreCopiedByNameAndMissingOnesStayNull)
{
    PlayerLoopSystemTable table = {};
    SetPlayerLoopClassLookup(&FakeLookup);
    InitializePlayerLoopSystemTypes(table);
    SetPlayerLoopClassLookup(nullptr);

    EXPECT_STREQ(GetPlayerLoopSystemClassName(0), "Initialization/PlayerUpdateTime");
    EXPECT_STREQ(GetPlayerLoopSystemClassName(5), "EarlyUpdate/PollPlayerConnection");
    EXPECT_STREQ(GetPlayerLoopSystemClassName(57), "Update/ScriptRunBehaviourUpdate");
    EXPECT_STREQ(GetPlayerLoopSystemClassName(109), "PostLateUpdate/ProfilerEndFrame");
    EXPECT_EQ(table.systemTypes[0], Handle(0));
    EXPECT_EQ(table.systemTypes[109], Handle(109));
    EXPECT_EQ(table.systemTypes[30], nullptr); // "EarlyUpdate/TangoUpdate"
    // The entry after the unresolved one is still filled, so a miss neither stops nor shifts the
    // rest.
    EXPECT_EQ(table.systemTypes[31], Handle(31));
    EXPECT_EQ(g_Resolved.size(), size_t(kPlayerLoopSystemCount - 1)) << "names are unique per phase";

    // The two ClearLines systems are distinct: types and cells.
    EXPECT_STREQ(GetPlayerLoopSystemClassName(13), "EarlyUpdate/ClearLines");
    EXPECT_STREQ(GetPlayerLoopSystemClassName(36), "FixedUpdate/ClearLines");
    EXPECT_NE(table.systemTypes[13], table.systemTypes[36]);
    // Only cell 13 is written; cell 36 still holds the null from the table's initialisation.
    table.updateFunctions[13] = &ClearLinesUpdate;
    EXPECT_EQ(table.updateFunctions[36], nullptr);
    InitializePlayerLoopSystemTypes(table); // no lookup: types cleared, functions kept
    EXPECT_EQ(table.systemTypes[0], nullptr);
    EXPECT_EQ(table.updateFunctions[13], &ClearLinesUpdate);
}
}
