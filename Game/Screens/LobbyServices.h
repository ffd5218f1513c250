#pragma once
// What the online screens use of the account service and the statistics,
// behind one small table of functions. The defaults sign in and out through
// the account service and count results in StatsCounters; tests replace them
// to watch.
#include "Game/GameCommon.h"
#include "Game/Screens/SceneLoads.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Screens
{
// One leaderboard entry: a name, its zero-based place and its statistic value.
struct LeaderboardEntry : System::Object
{
    System::String* name;
    int32_t position;
    int32_t value;
};
using LeaderboardList = System::Collections::Generic::List<LeaderboardEntry*>;

struct LobbyServices
{
    // Signs in with the stored account (or as a guest) and goes online; false
    // when there is nothing to sign in with.
    static inline bool (*login)() = nullptr;
    static inline void (*logout)() = nullptr;
    // A finished online match (0 won, 1 lost): the new rating, or -100 without rating data.
    static inline int32_t (*recordOnlineResult)(int32_t outcome) = nullptr;
    static inline void (*requestAroundPlayer)(int32_t mode) = nullptr;
    static inline void (*requestTopList)() = nullptr;

    // The statistics were updated; the two leaderboard answers.
    static inline Game::StaticEvent<System::Action<>> StatisticsUpdated;
    static inline Game::StaticEvent<System::Action<LeaderboardList*>> AroundResults;
    static inline Game::StaticEvent<System::Action<LeaderboardList*>> TopResults;

    static bool Login();
    static void Logout();
    static int32_t RecordOnlineResult(int32_t outcome);
    static void RequestAroundPlayer(int32_t mode);
    static void RequestTopList();
};

void RegisterLobbyServices(sr::Image* image);
}
