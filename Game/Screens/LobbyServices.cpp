#include "Game/Screens/LobbyServices.h"

#include <string>

#include "Game/OnlineMatchManager.h"
#include "Game/Services/AccountService.h"
#include "Game/Screens/MatchPanels.h"
#include "Packages/Tween/LeanTween.h"

namespace Screens
{
bool LobbyServices::Login()
{
    if (login != nullptr)
        return login();
    Game::AccountService* service = Game::AccountService::GetInstance();
    // The sign-in needs the record of what to fetch with the account.
    if (service->infoRequest == nullptr)
        service->infoRequest = sr::New<Backend::CombinedInfoRequestParams>();
    return service->Login();
}

void LobbyServices::Logout()
{
    if (logout != nullptr)
    {
        logout();
        return;
    }
    Game::AccountService::GetInstance()->Logout();
}

int32_t LobbyServices::RecordOnlineResult(int32_t outcome)
{
    if (recordOnlineResult != nullptr)
        return recordOnlineResult(outcome);
    Game::StatsCounters* stats = Game::StatsCounters::Instance();
    stats->AddResult(outcome == 0 ? 0 : 1);
    if (stats->value < 1)
    {
        Game::LogInfo("statistics: no rating data; nothing submitted");
        return -100;
    }
    // The statistics answer a frame later, as a backend would.
    LeanTween::delayedCall(0.0f, System::Action<>::FromLambda([] { StatisticsUpdated.Raise(); }));
    return stats->value;
}

void LobbyServices::RequestAroundPlayer(int32_t mode)
{
    if (requestAroundPlayer != nullptr)
        requestAroundPlayer(mode);
    else
        Game::LogInfo("statistics: no leaderboard service");
}

void LobbyServices::RequestTopList()
{
    if (requestTopList != nullptr)
        requestTopList();
    else
        Game::LogInfo("statistics: no leaderboard service");
}

void RegisterLobbyServices(sr::Image* image)
{
    sr::DefineClass<LeaderboardEntry, System::Object>(image, "Screens", "LeaderboardEntry")
        .Field("name", &LeaderboardEntry::name)
        .Field("position", &LeaderboardEntry::position)
        .Field("value", &LeaderboardEntry::value);
}
}
