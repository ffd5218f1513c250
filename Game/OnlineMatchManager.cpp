#include "Game/OnlineMatchManager.h"

#include <string>

namespace Game
{
namespace
{
// The notice raised when the stake cannot be sent for want of an opponent.
constexpr char kNoOpponentKey[] = "online_no_opponent";

std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}
}

ProfileData* ProfileData::Instance()
{
    if (s_Instance == nullptr)
    {
        s_Instance = sr::New<ProfileData>();
        s_Instance->userName = sr::EmptyString();
    }
    return s_Instance;
}

void ProfileData::Reset()
{
    Instance();
    s_Instance->userName = sr::EmptyString();
    s_Instance->accountKind = 0;
}

StatsCounters* StatsCounters::Instance()
{
    if (s_Instance == nullptr)
    {
        s_Instance = sr::New<StatsCounters>();
    }
    return s_Instance;
}

void StatsCounters::Reset()
{
    StatsCounters* s = Instance();
    s->value = s->wins = s->losses = s->draws = 0;
}

void StatsCounters::AddResult(int32_t result)
{
    switch (result)
    {
        case 0:
            ++wins;
            break;
        case 1:
            ++losses;
            break;
        case 2:
            ++draws;
            break;
        default:
            LogError("statistics: result code " + std::to_string(result) + " is not a result; ignored");
    }
}

OnlineMatchManager* OnlineMatchManager::Instance()
{
    if (s_Instance == nullptr)
    {
        s_Instance = sr::New<OnlineMatchManager>();
        s_Instance->roomPlayers = sr::New<System::Collections::Generic::List<RoomPlayer*>>();
        s_Instance->sent = sr::New<System::Collections::Generic::List<OnlineEventRecord*>>();
        s_Instance->opponentName = sr::EmptyString();
        s_Instance->profile = ProfileData::Instance();
    }
    return s_Instance;
}

void OnlineMatchManager::Reset()
{
    OnlineMatchManager* m = Instance();
    m->ResetState();
    m->sent->Clear();
    m->roomToken = 0;
}

bool OnlineMatchManager::HasOpponent()
{
    return !Text(Instance()->opponentName).empty();
}

void OnlineMatchManager::ResetState()
{
    opponentName = sr::EmptyString();
    roomPlayers->Clear();
}

RoomPlayer* OnlineMatchManager::FindPlayer(System::String* name)
{
    const std::string wanted = Text(name);
    for (RoomPlayer* p : *roomPlayers)
        if (p != nullptr && Text(p->name) == wanted)
            return p;
    return nullptr;
}

void OnlineMatchManager::SendEvent(int32_t code, RoomPlayer* player, System::Object* content)
{
    auto* record = sr::New<OnlineEventRecord>();
    record->code = code;
    record->to = player != nullptr ? player->name : nullptr;
    record->content = content;
    sent->Add(record);
}

void OnlineMatchManager::SendStake()
{
    OnlineMatchManager* m = Instance();
    if (!HasOpponent())
    {
        TextRaised.Raise(sr::Str(kNoOpponentKey));
        return;
    }
    int32_t stake = kGuestStake;
    if (sr::Ref<ProfileData>(m->profile)->accountKind != kNoAccount)
    {
        stake = StatsCounters::Instance()->value;
        if (stake < 1)
        {
            LogInfo("online: no stake to send");
            return;
        }
    }
    m->SendEvent(kOnlineEventStake, m->FindPlayer(m->opponentName), sr::Box(stake));
}

void OnlineMatchManager::LeaveMatch()
{
    OnlineMatchManager* m = Instance();
    if (HasOpponent())
    {
        LogInfo("online: leaving the match with " + Text(m->opponentName));
        if (RoomPlayer* p = m->FindPlayer(m->opponentName))
            m->SendEvent(kOnlineEventLeave, p, nullptr);
        else
            m->ResetState();
    }
    else
    {
        LogInfo("online: leaving a match without an opponent");
        m->ResetState();
    }
    m->roomToken = 0;
    LogInfo("online: " + Text(sr::Ref<ProfileData>(m->profile)->userName) + " left the match");
}

void OnlineMatchManager::OnLeaveReceived()
{
    OpponentLeft.Raise();
    SendEvent(kOnlineEventLeaveAnswer, FindPlayer(opponentName), nullptr);
}

void RegisterOnline(sr::Image* image)
{
    sr::DefineClass<ProfileData, System::Object>(image, "Game", "ProfileData")
        .Field("userName", &ProfileData::userName)
        .Field("accountKind", &ProfileData::accountKind);
    sr::DefineClass<StatsCounters, System::Object>(image, "Game", "StatsCounters")
        .Field("value", &StatsCounters::value)
        .Field("wins", &StatsCounters::wins)
        .Field("losses", &StatsCounters::losses)
        .Field("draws", &StatsCounters::draws);
    sr::DefineClass<RoomPlayer, System::Object>(image, "Game", "RoomPlayer").Field("name", &RoomPlayer::name);
    sr::DefineClass<OnlineEventRecord, System::Object>(image, "Game", "OnlineEventRecord")
        .Field("code", &OnlineEventRecord::code)
        .Field("to", &OnlineEventRecord::to)
        .Field("content", &OnlineEventRecord::content);
    sr::DefineClass<OnlineMatchManager, System::Object>(image, "Game", "OnlineMatchManager")
        .Field("opponentName", &OnlineMatchManager::opponentName)
        .Field("profile", &OnlineMatchManager::profile)
        .Field("roomToken", &OnlineMatchManager::roomToken)
        .Field("roomPlayers", &OnlineMatchManager::roomPlayers)
        .Field("sent", &OnlineMatchManager::sent);
}
}
