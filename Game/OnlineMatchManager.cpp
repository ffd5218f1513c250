#include "Game/OnlineMatchManager.h"

#include <random>
#include <string>

#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Screens/MatchPanels.h"

namespace Game
{
namespace
{
constexpr char kGameVersionText[] = "sedge-1";
constexpr char kGameRoomName[] = "sedge-room";
constexpr char kGuestNamePrefix[] = "Guest";
constexpr char kPlayerStateKey[] = "state";
// The notice raised when the stake cannot be sent for want of an opponent.
constexpr char kNoOpponentKey[] = "online_no_opponent";

std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

bool IsSet(System::String* s)
{
    return !Text(s).empty();
}

// Codes handled only when they come from the recorded opponent.
bool NeedsOpponent(int32_t code)
{
    switch (code)
    {
        case kOnlineEventAccepted:
        case kOnlineEventDeclined:
        case kOnlineEventLeaveAnswer:
        case kOnlineEventResume:
        case kOnlineEventMatchSetup:
        case kOnlineEventMove:
        case kOnlineEventResend:
        case kOnlineEventStake:
            return true;
        default:
            return false;
    }
}

IntArray* AsInts(System::Object* content)
{
    return sr::As<IntArray>(content);
}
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
    s->pending = nullptr;
    s->pollCount = 0;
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

OnlineMatchManager::OnlineMatchManager()
{
    roomPlayers = sr::New<System::Collections::Generic::List<RoomPlayer*>>();
    sent = sr::New<System::Collections::Generic::List<OnlineEventRecord*>>();
    opponentName = sr::EmptyString();
    opponentActor = -1;
    playerName = sr::EmptyString();
    profile = ProfileData::Instance();
    onlineEnabled = true;
    keepSession = true;
    matchOrigin = 2;
}

OnlineMatchManager* OnlineMatchManager::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = sr::New<OnlineMatchManager>();
    return s_Instance;
}

void OnlineMatchManager::SetInstance(OnlineMatchManager* manager)
{
    s_Instance = manager;
}

void OnlineMatchManager::Reset()
{
    OnlineMatchManager* m = Instance();
    m->ClearOpponent();
    m->roomPlayers->Clear();
    m->sent->Clear();
    m->roomToken = 0;
    m->matchRunning = false;
}

bool OnlineMatchManager::HasOpponent()
{
    return IsSet(Instance()->opponentName);
}

// --- connecting

void OnlineMatchManager::StartOnline()
{
    OnlineMatchManager* m = Instance();
    ProfileData* p = sr::Ref<ProfileData>(m->profile);
    if (!IsSet(p->userName) && p->accountKind != kNoAccount)
    {
        LogError("online: no signed-in profile; not going online");
        return;
    }
    LogInfo("online: going online");
    m->playerName = nullptr;
    m->onlineEnabled = true;
    m->ClearOpponent();
    m->keepSession = true;
    m->Connect();
}

void OnlineMatchManager::Connect()
{
    if (network == nullptr)
        network = Rooms::RoomClient::Create(this, this);
    const bool started = network->ConnectWithSettings(sr::Str(kGameVersionText));
    LogInfo(started ? "online: connecting" : "online: connecting refused");
    // An online match can be created once a room connection exists.
    GameModeFactory::s_OnlineMode = System::Func<GameMode*>::FromLambda([]() -> GameMode* { return GameModeE::Create(); });
    GameModeFactory::s_OnlineMatchOrigin = System::Func<int32_t>::FromLambda([] { return Instance()->matchOrigin; });
}

void OnlineMatchManager::ResetState()
{
    LogInfo("online: resetting the online state");
    playerName = nullptr;
    onlineEnabled = false;
    ClearOpponent();
    keepSession = false;
    roomPlayers->Clear();
    if (network != nullptr)
        network->Disconnect();
}

void OnlineMatchManager::Service()
{
    if (network != nullptr)
        network->Service();
}

void OnlineMatchManager::OnServerReady()
{
    LogInfo("online: server ready");
    network->EnterLobby();
}

void OnlineMatchManager::OnLobbyReady()
{
    LogInfo("online: in the lobby");
    network->EnterOrCreateRoom(sr::Str(kGameRoomName));
}

void OnlineMatchManager::OnRoomEntered()
{
    LogInfo("online: in the room");
    System::String* name = ResolvePlayerName();
    if (name == nullptr)
    {
        Error(kErrorNoName, "online_name_in_use");
        return;
    }
    network->SetLocalPlayerName(name);
    SetLocalState(kStateIdle);
    Joined.Raise(network->LocalPlayer());
}

void OnlineMatchManager::OnOtherPlayerLeft(RoomPlayer* player)
{
    LogInfo("online: " + Text(player->nickName) + " left the room");
    if (player->actorNumber != opponentActor)
        return;
    if (GetLocalState() == kStateChallenged)
    {
        ClearOpponent();
        SetLocalState(kStateIdle);
        ChallengerLeft.Raise();
    }
}

void OnlineMatchManager::OnConnectionClosed()
{
    LogInfo("online: connection closed");
    if (onlineEnabled && keepSession && network != nullptr)
        network->Reconnect();
}

void OnlineMatchManager::OnConnectFailed(int32_t cause)
{
    ConnectionFailed.Raise(cause);
}

void OnlineMatchManager::OnConnectionFailed(int32_t cause)
{
    ConnectionFailed.Raise(cause);
}

System::String* OnlineMatchManager::ResolvePlayerName()
{
    if (IsSet(playerName))
        return playerName;
    ProfileData* p = sr::Ref<ProfileData>(profile);
    System::String* wanted = p->userName;
    if (p->accountKind == kNoAccount || !IsSet(wanted))
    {
        RoomPlayer* local = network != nullptr ? network->LocalPlayer() : nullptr;
        const int32_t number = local != nullptr ? local->actorNumber : static_cast<int32_t>(std::random_device{}() % 1000);
        std::string guest = kGuestNamePrefix;
        guest += std::to_string(number);
        wanted = sr::Str(guest.c_str());
        if (p->accountKind == kNoAccount)
            p->userName = wanted;
    }
    if (!IsNameFree(wanted))
        return nullptr;
    playerName = wanted;
    return wanted;
}

bool OnlineMatchManager::IsNameFree(System::String* name)
{
    if (network == nullptr)
        return true;
    const std::string wanted = Text(name);
    for (RoomPlayer* p : *network->OtherPlayers())
        if (Text(p->nickName) == wanted)
            return false;
    return true;
}

// --- players and states

System::Collections::Generic::List<RoomPlayer*>* OnlineMatchManager::GetPlayers()
{
    OnlineMatchManager* m = Instance();
    if (m->network != nullptr)
        return m->network->OtherPlayers();
    auto* copy = sr::New<System::Collections::Generic::List<RoomPlayer*>>();
    copy->AddRange(m->roomPlayers);
    return copy;
}

RoomPlayer* OnlineMatchManager::FindPlayer(System::String* name)
{
    const std::string wanted = Text(name);
    if (network != nullptr)
        for (RoomPlayer* p : *network->players)
            if (Text(p->nickName) == wanted)
                return p;
    for (RoomPlayer* p : *roomPlayers)
        if (p != nullptr && Text(p->nickName) == wanted)
            return p;
    return nullptr;
}

void OnlineMatchManager::SetLocalState(int32_t value)
{
    if (network != nullptr)
        network->SetCustomProperty(sr::Str(kPlayerStateKey), value);
}

int32_t OnlineMatchManager::GetState(RoomPlayer* player)
{
    if (player == nullptr)
    {
        Error(kErrorNoOpponent, "online_player_unavailable");
        return kStatePlayerGone;
    }
    int32_t value = 0;
    return player->customProperties->TryGet(sr::Str(kPlayerStateKey), &value) ? value : kStateNone;
}

int32_t OnlineMatchManager::GetLocalState()
{
    return GetState(network != nullptr ? network->LocalPlayer() : nullptr);
}

System::Collections::Generic::List<RoomPlayer*>* OnlineMatchManager::PlayersInState(int32_t value)
{
    auto* found = sr::New<System::Collections::Generic::List<RoomPlayer*>>();
    for (RoomPlayer* p : *GetPlayers())
        if (GetState(p) == value)
            found->Add(p);
    return found;
}

void OnlineMatchManager::RecordOpponent(RoomPlayer* player)
{
    opponentName = player != nullptr ? player->nickName : sr::EmptyString();
    opponentActor = player != nullptr ? player->actorNumber : -1;
}

void OnlineMatchManager::ClearOpponent()
{
    opponentName = sr::EmptyString();
    opponentActor = -1;
}

void OnlineMatchManager::Error(int32_t code, const char* key)
{
    ErrorReported.Raise(code, LocalizationManager::Get(sr::Str(key)));
}

// --- pairing

void OnlineMatchManager::Challenge(System::String* name)
{
    OnlineMatchManager* m = Instance();
    RoomPlayer* target = m->FindPlayer(name);
    if (target == nullptr)
    {
        m->Error(kErrorNoOpponent, "online_player_unavailable");
        return;
    }
    if (m->GetState(target) != kStateIdle)
    {
        m->Error(kErrorBusy, "online_player_busy");
        return;
    }
    m->RecordOpponent(target);
    m->SendEvent(kOnlineEventChallenge, target, nullptr);
    m->SetLocalState(kStateChallengeSent);
}

void OnlineMatchManager::WithdrawChallenge(System::String* name)
{
    OnlineMatchManager* m = Instance();
    RoomPlayer* target = m->FindPlayer(name);
    if (target == nullptr)
    {
        m->Error(kErrorNoOpponent, "online_player_unavailable");
        return;
    }
    if (m->GetLocalState() != kStateChallengeSent || m->GetState(target) != kStateChallenged)
    {
        m->Error(kErrorNotPending, "online_withdraw_not_possible");
        return;
    }
    m->SendEvent(kOnlineEventWithdrawn, target, nullptr);
    m->SetLocalState(kStateIdle);
}

void OnlineMatchManager::AnswerChallenge(bool accept, RoomPlayer* challenger)
{
    OnlineMatchManager* m = Instance();
    if (m->GetLocalState() != kStateChallenged)
    {
        m->Error(kErrorNotPending, "online_answer_not_possible");
        return;
    }
    if (challenger == nullptr)
    {
        if (!accept)
        {
            m->ClearOpponent();
            m->SetLocalState(kStateIdle);
        }
        return;
    }
    m->SendEvent(accept ? kOnlineEventAccepted : kOnlineEventDeclined, challenger, nullptr);
    if (accept)
    {
        m->RecordOpponent(challenger);
        m->SetLocalState(kStateInMatch);
    }
    else
    {
        m->ClearOpponent();
        m->SetLocalState(kStateIdle);
    }
}

void OnlineMatchManager::FindOpponent()
{
    OnlineMatchManager* m = Instance();
    if (m->GetLocalState() != kStateIdle)
    {
        m->Error(kErrorWrongState, "online_search_not_possible");
        return;
    }
    auto* waiting = m->PlayersInState(kStateSearching);
    if (waiting->get_Count() == 0)
    {
        LogInfo("online: waiting for an opponent");
        m->SetLocalState(kStateSearching);
        return;
    }
    RoomPlayer* first = (*waiting)[0];
    LogInfo("online: asking " + Text(first->nickName) + " for a match");
    m->RecordOpponent(first);
    m->SendEvent(kOnlineEventMatchRequest, first, nullptr);
    m->SetLocalState(kStateInMatch);
}

void OnlineMatchManager::CancelFind()
{
    OnlineMatchManager* m = Instance();
    if (m->GetLocalState() == kStateSearching)
    {
        LogInfo("online: search cancelled");
        m->SetLocalState(kStateIdle);
        return;
    }
    m->Error(kErrorWrongState, "online_cancel_not_possible");
}

// --- match traffic

void OnlineMatchManager::SendToOpponent(int32_t code, IntArray* content)
{
    if (!IsSet(opponentName))
    {
        Error(kErrorNoOpponent, "online_no_opponent");
        return;
    }
    SendEvent(code, FindPlayer(opponentName), content);
}

void OnlineMatchManager::SendMatchSetup(IntArray* content)
{
    Instance()->SendToOpponent(kOnlineEventMatchSetup, content);
}

void OnlineMatchManager::SendMove(IntArray* content)
{
    Instance()->SendToOpponent(kOnlineEventMove, content);
}

void OnlineMatchManager::SendEvent(int32_t code, RoomPlayer* player, System::Object* content)
{
    if (player == nullptr)
    {
        LogInfo("online: event " + std::to_string(code) + " has nobody to go to");
        return;
    }
    auto* record = sr::New<OnlineEventRecord>();
    record->code = code;
    record->to = player->nickName;
    record->content = content;
    sent->Add(record);
    if (network == nullptr || network->state != Rooms::RoomClient::kInRoom)
        return;
    auto* targets = sr::New<System::Collections::Generic::List<int32_t>>();
    targets->Add(player->actorNumber);
    network->RaiseEvent(code, content, true, targets);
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
    m->keepSession = false;
    m->matchRunning = false;
    m->roomToken = 0;
    LogInfo("online: " + Text(sr::Ref<ProfileData>(m->profile)->userName) + " left the match");
}

void OnlineMatchManager::OnLeaveReceived(RoomPlayer* sender, bool fromOpponent)
{
    if (fromOpponent)
        OpponentLeft.Raise();
    SendEvent(kOnlineEventLeaveAnswer, sender, nullptr);
}

void OnlineMatchManager::OnStakeReceived(System::Object* content)
{
    int32_t opponentRating = 0;
    try
    {
        opponentRating = sr::Unbox<int32_t>(content);
    }
    catch (const sr::ScriptException&)
    {
        LogInfo("online: a stake that is no number; dropped");
        return;
    }
    const int32_t own = StatsCounters::Instance()->value;
    if (sr::Ref<ProfileData>(Instance()->profile)->accountKind == kNoAccount || own < 1 || opponentRating < 1)
    {
        LogInfo("online: the stake " + std::to_string(opponentRating) + " rates nothing here");
        return;
    }
    LogInfo("online: the opponent's rating is " + std::to_string(opponentRating));
    StatsCounters::Instance()->Prepare(own, opponentRating);
}

void OnlineMatchManager::OnEvent(int32_t code, System::Object* content, int32_t senderActor)
{
    RoomPlayer* sender = network != nullptr ? network->Find(senderActor) : nullptr;
    LogInfo("online: event " + std::to_string(code) + " from actor " + std::to_string(senderActor));
    if (code < 0 || code > kOnlineEventStake || code == 6 || code == 12 || code == 13)
        return;
    // Only the recorded opponent may answer, send match data or moves.
    const bool fromOpponent = sender != nullptr && IsSet(opponentName) && Text(sender->nickName) == Text(opponentName);
    if (code == kOnlineEventLeave)
    {
        OnLeaveReceived(sender, fromOpponent);
        return;
    }
    if (sender == nullptr || (NeedsOpponent(code) && !fromOpponent))
    {
        LogInfo("online: event " + std::to_string(code) + " not from the opponent; dropped");
        return;
    }
    IntArray* ints = AsInts(content);
    if (code == kOnlineEventMove && (ints == nullptr || ints->get_Length() < 1))
    {
        LogInfo("online: a move without content; dropped");
        return;
    }
    switch (code)
    {
        case kOnlineEventChallenge:
            SetLocalState(kStateChallenged);
            ChallengeReceived.Raise(sender);
            break;
        case kOnlineEventAccepted:
            SetLocalState(kStateInMatch);
            ChallengeAccepted.Raise(sender);
            break;
        case kOnlineEventDeclined:
            SetLocalState(kStateIdle);
            ClearOpponent();
            ChallengeDeclined.Raise(sender);
            break;
        case kOnlineEventWithdrawn:
            SetLocalState(kStateIdle);
            ChallengeWithdrawn.Raise(sender);
            break;
        case kOnlineEventLeaveAnswer:
            network->Disconnect();
            break;
        case kOnlineEventMatchSetup:
            OpeningDataReceived.Raise(sender, content);
            break;
        case kOnlineEventMove:
            OnMove.Raise(sender, content);
            break;
        case kOnlineEventStake:
            OnStakeReceived(content);
            break;
        case kOnlineEventMatchRequest:
            SetLocalState(kStateInMatch);
            if (MatchRequested.HasHandlers())
            {
                RecordOpponent(sender);
                MatchRequested.Raise(sender);
            }
            break;
        default:
            // Resuming and the stake exchange come with the network's recovery work.
            LogInfo("online: event " + std::to_string(code) + " not handled here");
            break;
    }
}

void RegisterOnline(sr::Image* image)
{
    Rooms::RegisterRoomNetwork(image);
    RegisterProfileData(image);
    sr::DefineClass<StatsCounters, System::Object>(image, "Game", "StatsCounters")
        .Field("value", &StatsCounters::value)
        .Field("wins", &StatsCounters::wins)
        .Field("losses", &StatsCounters::losses)
        .Field("draws", &StatsCounters::draws);
    sr::DefineClass<OnlineEventRecord, System::Object>(image, "Game", "OnlineEventRecord")
        .Field("code", &OnlineEventRecord::code)
        .Field("to", &OnlineEventRecord::to)
        .Field("content", &OnlineEventRecord::content);
    sr::DefineClass<OnlineMatchManager, System::Object>(image, "Game", "OnlineMatchManager")
        .Field("opponentName", &OnlineMatchManager::opponentName)
        .Field("opponentActor", &OnlineMatchManager::opponentActor)
        .Field("profile", &OnlineMatchManager::profile)
        .Field("playerName", &OnlineMatchManager::playerName)
        .Field("onlineEnabled", &OnlineMatchManager::onlineEnabled)
        .Field("keepSession", &OnlineMatchManager::keepSession)
        .Field("matchOrigin", &OnlineMatchManager::matchOrigin)
        .Field("matchRunning", &OnlineMatchManager::matchRunning)
        .Field("roomToken", &OnlineMatchManager::roomToken)
        .Field("roomPlayers", &OnlineMatchManager::roomPlayers)
        .Field("sent", &OnlineMatchManager::sent)
        .Field("network", &OnlineMatchManager::network);
    RegisterOnlineMode(image);
}
}
