#include "Game/Screens/LobbyServices.h"

#include <string>

#include "Game/OnlineMatchManager.h"
#include "Game/Screens/MatchPanels.h"
#include "Packages/Tween/LeanTween.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"

namespace Screens
{
bool LobbyServices::Login()
{
    if (login != nullptr)
        return login();
    Game::ProfileData* profile = Game::ProfileData::Instance();
    if (sr::ToUtf8(sr::Ref<System::String>(profile->userName)).empty() && profile->accountKind != Game::kNoAccount)
        return false;
    Game::OnlineMatchManager::StartOnline();
    return true;
}

void LobbyServices::Logout()
{
    if (logout != nullptr)
    {
        logout();
        return;
    }
    Game::OnlineMatchManager::Instance()->ResetState();
    Game::ProfileData::Reset();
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

void LobbyServices::LoadScene(int32_t index, bool async)
{
    System::String* name = SceneNames::Get(index);
    if (System::String::IsNullOrEmpty(name))
    {
        SedgeEngine::Debug::LogError(sr::Str(("No scene in the scene table at index " + std::to_string(index)).c_str()));
        return;
    }
    if (loadScene != nullptr)
        loadScene(name, async);
    else if (async)
        SedgeEngine::SceneManagement::SceneManager::LoadSceneAsync(name);
    else
        SedgeEngine::SceneManagement::SceneManager::LoadScene(name);
}

void RegisterLobbyServices(sr::Image* image)
{
    sr::DefineClass<LeaderboardEntry, System::Object>(image, "Screens", "LeaderboardEntry")
        .Field("name", &LeaderboardEntry::name)
        .Field("position", &LeaderboardEntry::position)
        .Field("value", &LeaderboardEntry::value);
}
}
