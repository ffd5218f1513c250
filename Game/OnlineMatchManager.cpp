/*
 * Drives online play: it connects to the rooms layer, enters one shared room, pairs this player
 * with another and carries the match's events between them. The layer's callbacks step the
 * connection from server to lobby to room, while Update pumps the network each time it is called
 * and runs the return countdowns about once a second. Each player's state is published as a player
 * property that the others read, and challenges, moves, results and leaves travel as numbered
 * events through SendEvent and OnEvent. The manager's flags decide what a closed connection means:
 * a loss to recover from, a finished leave, or the end of online play. Listen has to run before a
 * connect, and the static room calls act on the session chosen last with UseSession.
 */
#include "Game/OnlineMatchManager.h"

#include <cstdlib>

#include <sstream>
#include <string>

#include "Backend/Client/BackendCatalogue.h"
#include "Game/GameMode.h"
#include "Game/OnlineMode.h"
#include "Game/Screens/MatchPanels.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Network/RoomLayer/Rooms.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Random.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Time.h"

namespace Game
{
namespace
{
using RoomLayer::RoomNetwork;
using Realtime::Value;

// Counted in HandleCallback: refusals one and two leave the session alive for another try, the
// third ends it. GoOnline and a server that becomes ready set the count back to 0.
constexpr int32_t kMaxRefusedSignIns = 3;

// A null text reads as empty, so names can be compared and logged without a null check first.
std::string Text(System::String* s)
{
    return s != nullptr ? sr::ToUtf8(s) : std::string();
}

// A text field "is set" unless it is none; GoOnline and ResetState make them none.
bool IsSet(System::String* s)
{
    return s != nullptr;
}

// Stricter than IsSet: the constructor starts the names as empty strings while GoOnline and
// ResetState make them null, and both have to count as "no name".
bool HasName(System::String* s)
{
    return s != nullptr && !Text(s).empty();
}

// Codes handled only when they come from the stored opponent.
bool NeedsOpponent(GameEventCode code)
{
    // Codes that fall to the default, such as Challenge and RandomMatch, may come from a player
    // who is not yet the opponent. OnEvent makes two exceptions to the listed ones: the answer to
    // our own leave, and a resume from the player whose absence decided the last match.
    switch (code)
    {
        case GameEventCode::ChallengeAccepted:
        case GameEventCode::ChallengeDeclined:
        case GameEventCode::LeaveAcknowledged:
        case GameEventCode::MatchResult:
        case GameEventCode::ResumeSync:
        case GameEventCode::MatchSetup:
        case GameEventCode::MovePlayed:
        case GameEventCode::ResendMoves:
        case GameEventCode::RatingExchange:
            return true;
        default:
            return false;
    }
}

std::string Code(int32_t code)
{
    return std::to_string(code);
}

int32_t Int(OnlineState state)
{
    return static_cast<int32_t>(state);
}

// The rooms layer's lines go to the engine log at their own level.
void RouteLayerLog()
{
    // Listen calls this whenever a session has no peer yet, which can happen more than once in a
    // process; the flag keeps it to one sink. The sink captures nothing, so it depends on no
    // manager staying alive.
    static bool routed = false;
    if (routed)
        return;
    routed = true;
    RoomLayer::SetLogSink([](RoomLayer::LogLevel level, const std::string& text) {
        const std::string line = "rooms: " + text;
        if (level == RoomLayer::LogLevel::Error)
            LogError(line);
        else if (level == RoomLayer::LogLevel::Warning)
            SedgeEngine::Debug::LogWarning(sr::Str(line.c_str()));
        else
            LogInfo(line);
    });
}

// A countdown template's text with its number.
System::String* CountdownText(System::String* template_, int32_t number)
{
    return System::String::Concat(template_, sr::Str(std::to_string(number).c_str()));
}

// The script side holds one byte per int. Only the low eight bits of each survive the cast, so 300
// would go out as 44; senders keep their values within 0 to 255. A null array gives no bytes.
std::vector<uint8_t> IntsToBytes(IntArray* ints)
{
    std::vector<uint8_t> bytes;
    if (ints == nullptr)
        return bytes;
    bytes.reserve(static_cast<size_t>(ints->get_Length()));
    for (int32_t v : *ints)
        bytes.push_back(static_cast<uint8_t>(v));
    return bytes;
}

// What an event carries on the wire: none, or a byte array.
Value WireContent(System::Object* content)
{
    // No content and an empty array stay different on the wire: null gives a value of no type, an
    // empty array gives a byte array of length 0.
    if (content == nullptr)
        return Value();
    if (IntArray* ints = sr::As<IntArray>(content))
        return Value(IntsToBytes(ints));
    LogError("online: an event content that is no byte array; sent without it");
    return Value();
}
}

// The way back from IntsToBytes: one int per byte, each 0 to 255 because the source is unsigned.
// An empty input gives an array of length 0, not null.
IntArray* BytesToInts(const std::vector<uint8_t>& bytes)
{
    auto* ints = IntArray::New(static_cast<intptr_t>(bytes.size()));
    for (size_t i = 0; i < bytes.size(); ++i)
        (*ints)[static_cast<int32_t>(i)] = bytes[i];
    return ints;
}

// A service named by SEDGE_REALTIME_SERVER ("HOST:PORT", as Tools/run.sh names
// the one it started) takes the place of the data's name server.
void UseNamedService(RoomLayer::ServerSettingsAsset& settings)
{
    const char* named = std::getenv("SEDGE_REALTIME_SERVER");
    if (named == nullptr || named[0] == '\0')
        return;
    const std::string text = named;
    // The last colon splits the text, so a host part that itself holds colons stays whole:
    // "a:b:5055" gives the host "a:b" and the port 5055.
    const size_t colon = text.rfind(':');
    char* end = nullptr;
    // Without a colon the port becomes -1 and end stays null. "host:" parses no digits and gives
    // 0, and "host:50x" leaves end on the "x"; the check that follows turns down all three.
    const long port = colon == std::string::npos ? -1 : std::strtol(text.c_str() + colon + 1, &end, 10);
    if (colon == 0 || port < 1 || port > 65535 || end == nullptr || *end != '\0')
    {
        LogError("online: SEDGE_REALTIME_SERVER is \"" + text + "\", not HOST:PORT; the data's service is used");
        return;
    }
    // The settings are written only after the whole text has passed, so a malformed variable
    // leaves the earlier host and port as they were.
    settings.NameServerHost = text.substr(0, colon);
    settings.NameServerPort = static_cast<int32_t>(port);
    LogInfo("online: the service at " + text);
}

// Builds the settings in layers, each over the one before: built-in defaults with this machine as
// the name server, then the text asset if the data has one, then the environment variable. The
// variable has to come last on both return paths to win over the data.
RoomLayer::ServerSettingsAsset LoadServerSettings()
{
    RoomLayer::ServerSettingsAsset settings;
    settings.UseHostedRegion(RoomLayer::ServerSettingsAsset::kDefaultApplicationName, RoomLayer::RegionCode::eu);
    // Assigned after UseHostedRegion, so this host stands whatever that call put there.
    settings.NameServerHost = "127.0.0.1";
    SedgeEngine::TextAsset* asset = nullptr;
    try
    {
        asset = SedgeEngine::Resources::Load<SedgeEngine::TextAsset>(sr::Str(kServerSettingsResource));
    }
    catch (const sr::ScriptException&)
    {
        // The game without the engine's resources (its own tests).
    }
    if (asset == nullptr)
    {
        LogInfo("online: no server settings in the data; the service on this machine");
        UseNamedService(settings);
        return settings;
    }
    std::string error;
    // Settings that can't be read are logged and not fatal: going online continues with what the
    // settings object then holds.
    if (!RoomLayer::ServerSettingsAsset::ReadText(Text(asset->get_text()), settings, &error))
        LogError("online: the server settings: " + error);
    UseNamedService(settings);
    return settings;
}

StatsCounters* StatsCounters::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = sr::New<StatsCounters>();
    return s_Instance;
}

// Clears the one instance in place instead of replacing it, so a pointer taken from Instance
// earlier still sees the live counters.
void StatsCounters::Reset()
{
    StatsCounters* s = Instance();
    s->pending = nullptr;
    s->rating = s->pollCount = 0;
    s->wins = s->losses = s->draws = 0;
    s->lastReport = ReportStanding::None;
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

// In these fields -1 means "none": no opponent actor, no countdown running, no leave waiting for
// an answer. The list in sent has to exist before the first SendEvent, which adds to it without a
// check.
OnlineMatchManager::OnlineMatchManager()
{
    refusedSignIns = 0;
    sent = sr::New<System::Collections::Generic::List<OnlineEventRecord*>>();
    profile = ProfileData::Instance();
    reconnectMode = 4;
    playerName = sr::EmptyString();
    onlineEnabled = true;
    opponentName = sr::EmptyString();
    opponentActor = -1;
    nextTickSecond = 1;
    waitOwnReturn = false;
    waitOpponentReturn = false;
    opponentLeftMatch = false;
    ownReturnCount = -1;
    opponentReturnCount = -1;
    keepSession = true;
    leaveTarget = -1;
    connectAfterLeave = false;
    connectAfterLeaveSince = 0.0f;
    matchOrigin = 2;
    paused = false;
    session = nullptr;
    listening = false;
}

OnlineMatchManager* OnlineMatchManager::Instance()
{
    if (s_Instance == nullptr)
        s_Instance = sr::New<OnlineMatchManager>();
    return s_Instance;
}

// Switches the manager and the rooms session together. Changing only one would let this manager's
// methods act on another manager's connection until their next UseSession. A null manager also
// deselects the session.
void OnlineMatchManager::SetInstance(OnlineMatchManager* manager)
{
    s_Instance = manager;
    RoomNetwork::UseSession(manager != nullptr ? manager->session : nullptr);
}

// Forgets the pairing and the event records only; the connection and the published player state
// stay as they are.
void OnlineMatchManager::Reset()
{
    OnlineMatchManager* m = Instance();
    m->ClearOpponent();
    m->sent->Clear();
}

// Judged by name and not by actor number, because a player who reconnects can come back under
// another number (see ResumeSync in OnEvent).
bool OnlineMatchManager::HasOpponent()
{
    return HasName(Instance()->opponentName);
}

// --- connecting

void OnlineMatchManager::GoOnline()
{
    OnlineMatchManager* m = Instance();
    ProfileData* p = sr::Ref<ProfileData>(m->profile);
    // Refuses only a profile that is an account, is not signed in and has no user name. A guest
    // (kNoAccount) goes on without a name, since ResolvePlayerName makes one in the room.
    if (!p->signedIn && !HasName(p->userName) && p->accountKind != kNoAccount)
    {
        LogError("online: no signed-in profile; not going online");
        return;
    }
    LogInfo("online: going online");
    m->reconnectMode = 4;
    // Cleared so that ResolvePlayerName settles the name anew in the next room; a reconnect, which
    // doesn't come through here, keeps the name it had.
    m->playerName = nullptr;
    m->onlineEnabled = true;
    m->opponentName = nullptr;
    m->opponentActor = -1;
    m->waitOwnReturn = m->waitOpponentReturn = m->opponentLeftMatch = m->resumeAnswerPending = false;
    m->ownReturnCount = m->opponentReturnCount = -1;
    m->keepSession = true;
    m->refusedSignIns = 0;
    // The last match's leave still waits for its answer on the old connection, which
    // refuses a new connect: that one starts once the answer has closed it.
    RoomNetwork::UseSession(m->session);
    if (m->leaveTarget >= 0 && RoomNetwork::Peer() != nullptr && RoomNetwork::Peer()->GetPeerState() != Realtime::PeerConnectionState::Offline)
    {
        LogInfo("online: connecting once the leave is answered");
        m->connectAfterLeave = true;
        m->connectAfterLeaveSince = -1.0f; // the first frame after sets it
        return;
    }
    // A leave whose connection is already gone gets no answer. Were its actor number kept, a
    // player in the new room with the same number could end the new connection through
    // OnOtherPlayerLeft.
    m->leaveTarget = -1;
    m->Connect();
}

namespace
{
// The player's quit: the layer refuses new connects, stops its acknowledgement tick
// (before the engine's statics go) and drops the connection.
void QuitRoomLayer()
{
    // Looks the manager up when the quit comes and captures none, so one registered handler serves
    // whichever manager is current by then.
    OnlineMatchManager* m = OnlineMatchManager::Instance();
    RoomNetwork::UseSession(m->session);
    if (RoomNetwork::Peer() == nullptr)
        return;
    LogInfo("online: the rooms layer stops with the player");
    RoomLayer::RoomNetworkService::OnApplicationQuit();
}
}

// Prepares the session for a connect and may be called repeatedly. Two separate guards apply: a
// missing peer means the layer has to be started for this session, and the listening flag means
// this manager's handlers are already in the layer's lists. Without the second, every reconnect
// through Connect would add the handlers again and each event would be handled several times.
void OnlineMatchManager::Listen()
{
    RoomNetwork::UseSession(session);
    if (RoomNetwork::Peer() == nullptr)
    {
        RouteLayerLog();
        // Several sessions may start in one process, but the quit handler is registered once.
        if (!GetGlobalCallbacks().playerQuit.IsRegistered(&QuitRoomLayer))
            GetGlobalCallbacks().playerQuit.Register(&QuitRoomLayer);
        RoomNetwork::StartUp(LoadServerSettings());
        // Every datagram checked: one a bad link damaged is dropped and resent, never read.
        RoomNetwork::SetDatagramChecksum(true);
        if (s_LayerStarted)
            s_LayerStarted();
    }
    if (listening)
        return;
    listening = true;
    OnlineMatchManager* self = this;
    // Both handlers hold a bare pointer to this manager, so it has to live as long as the layer's
    // lists keep them.
    RoomNetwork::Config().CallbackReceivers.push_back(
        [self](RoomLayer::NetworkCallback callback, const RoomLayer::CallbackArguments& arguments) { self->HandleCallback(callback, arguments); });
    // OnEvent only ever sees a byte array or null. A value of another type is logged and passed on
    // as null, and the length check there then drops the codes that can't do without content.
    RoomNetwork::Config().EventReceived.push_back([self](uint8_t code, const Value& content, int32_t sender) {
        System::Object* received = nullptr;
        if (const auto* bytes = content.TryGet<Value::Bytes>())
            received = BytesToInts(*bytes);
        else if (!content.IsNull())
            LogInfo("online: event " + Code(code) + " carries no byte array");
        self->OnEvent(code, received, sender);
    });
    // An online match can be created once a room connection exists.
    GameModeFactory::s_OnlineMode = System::Func<GameMode*>::FromLambda([]() -> GameMode* { return GameModeE::Create(); });
    // Reads matchOrigin from the current instance at the time of the call, so a later change of
    // the field or of the manager is seen.
    GameModeFactory::s_OnlineMatchOrigin = System::Func<int32_t>::FromLambda([] { return Instance()->matchOrigin; });
}

// Starts a fresh connect, by GoOnline, after a refused sign-in or once a leave is over. A plain
// loss goes through ConnectAgainToMaster instead.
void OnlineMatchManager::Connect()
{
    LogInfo("online: connecting");
    Listen();
    if (!Backend::Client::BackendPlayerApi::IsSignedIn())
    {
        ConnectWithTicket(nullptr);
        return;
    }
    // Signed in: the name server of a realtime service that keeps records with the
    // backend names the player by the backend's ticket, never by what the game states.
    OnlineMatchManager* self = this;
    // Whichever of the two callbacks runs starts the connect, so a backend error costs only the
    // ticket and not the online session.
    Backend::Client::BackendPlayerApi::GetRealtimeTicket(
        sr::New<Backend::Client::RealtimeTicketRequest>(),
        System::Action<Backend::Client::RealtimeTicketResult*>::FromLambda(
            [self](Backend::Client::RealtimeTicketResult* result) { self->ConnectWithTicket(sr::Ref<Backend::Client::RealtimeTicketResult>(result)->ticket); }),
        System::Action<Backend::Client::BackendError*>::FromLambda([self](Backend::Client::BackendError*) {
            LogInfo("online: the backend gave no ticket for the realtime service; connecting without one");
            self->ConnectWithTicket(nullptr);
        }),
        nullptr, nullptr);
}

void OnlineMatchManager::ConnectWithTicket(System::String* ticket)
{
    // Selects the session again because this can run from a backend callback, when another session
    // may have become the current one.
    RoomNetwork::UseSession(session);
    // A backend without records with the realtime service gives no ticket: none is needed.
    if (RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer(); peer != nullptr && ticket != nullptr && ticket->get_Length() > 0)
    {
        // The name as before, for a service that takes stated ids; the ticket travels encrypted.
        auto credentials = std::make_shared<RoomLayer::AuthenticationData>(peer->OwnName());
        credentials->AuthKind = kTicketAuthKind;
        credentials->SetAuthBody(sr::ToUtf8(ticket));
        RoomNetwork::SetAuthentication(credentials);
    }
    const bool started = RoomNetwork::ConnectFromSettings(GameVersionText);
    LogInfo(started ? "online: connecting started" : "online: connecting refused");
}

// Ends online play on this device. The flags are cleared before the connection is dropped: the
// drop can come back as OnConnectionClosed, and with onlineEnabled or keepSession still set that
// would start a reconnect. decidedOpponent is left alone, so a decided result can still be sent to
// a late opponent.
void OnlineMatchManager::ResetState()
{
    LogInfo("online: resetting the online state");
    reconnectMode = 4;
    playerName = nullptr;
    onlineEnabled = false;
    opponentName = nullptr;
    opponentActor = -1;
    waitOwnReturn = waitOpponentReturn = opponentLeftMatch = resumeAnswerPending = false;
    ownReturnCount = opponentReturnCount = -1;
    keepSession = false;
    leaveTarget = -1;
    connectAfterLeave = false;
    RoomNetwork::UseSession(session);
    // A connection the service already closed has nothing left to drop.
    if (RoomNetwork::Peer() != nullptr && (RoomNetwork::Offline() || RoomNetwork::GetLinkState() != RoomLayer::LinkState::Disconnected))
        RoomNetwork::DropConnection();
}

void OnlineMatchManager::HandleCallback(RoomLayer::NetworkCallback callback, const RoomLayer::CallbackArguments& arguments)
{
    using C = RoomLayer::NetworkCallback;
    // The cause is the callback's first argument when it holds an int32; with no argument or
    // another type it reads as 0.
    auto cause = [&]() -> int32_t {
        if (!arguments.empty())
            if (const auto* value = arguments[0].TryGet<int32_t>())
                return *value;
        return 0;
    };
    switch (callback)
    {
        case C::OnMasterServerReady:
            // Reaching the server proves the sign-in was accepted, so earlier refusals no longer
            // count toward the limit. It also makes OnConnectionClosed use the ordinary reconnect
            // again.
            refusedSignIns = 0;
            OnServerReady();
            break;
        case C::OnAuthRejected:
            // The layer drops a refused kept token, so the next connect signs in afresh;
            // a service that refuses that too is not asked for ever.
            if (++refusedSignIns >= kMaxRefusedSignIns)
            {
                LogInfo("online: the service refused the sign-in " + std::to_string(refusedSignIns) + " times; no more retries");
                // Clearing this makes ReconnectsAfterLoss false, so the next OnConnectionClosed
                // starts no new attempt.
                keepSession = false;
                OnlineMatchEvents::OnConnectionFailed.Raise(cause());
            }
            break;
        case C::OnLobbyEntered:
            OnLobbyReady();
            break;
        case C::OnRoomEntered:
            OnRoomEntered();
            break;
        case C::OnPlayerDeparted:
        {
            RoomLayer::PlayerRef player;
            if (!arguments.empty() && RoomLayer::AsPlayer(arguments[0], &player) && player)
                OnOtherPlayerLeft(RoomPlayer::Of(player));
            break;
        }
        case C::OnServiceDisconnected:
            OnConnectionClosed();
            break;
        // These two only tell the player. Whether to reconnect is decided in OnConnectionClosed,
        // which the disconnect callback calls.
        case C::OnConnectFailed:
        case C::OnConnectionLost:
            LogInfo("online: the connection failed with cause " + Code(cause()));
            OnlineMatchEvents::OnConnectionFailed.Raise(cause());
            break;
        case C::OnRoomCreateFailed:
        case C::OnRoomJoinFailed:
            LogInfo("online: the shared room could not be entered");
            Error(NoticeKind::RoomFailureB, "online_room_failed");
            break;
        case C::OnServiceRefused:
            Error(NoticeKind::RoomFailureA, "online_service_refused");
            break;
        default:
            break;
    }
}

void OnlineMatchManager::OnServerReady()
{
    LogInfo("online: the matchmaking server is ready");
    RoomNetwork::EnterLobby();
}

// All players enter the one room named GameRoomName, made by whoever comes first. Opponents are
// then picked inside it by their published state and not by separate rooms.
void OnlineMatchManager::OnLobbyReady()
{
    LogInfo("online: in the lobby");
    RoomLayer::RoomCreationOptions options;
    options.IsVisible = true;
    options.IsOpen = true;
    options.MaxPlayers = 0;
    options.Setting239 = true;
    RoomNetwork::EnterOrMakeRoom(GameRoomName, &options);
}

// Settles the name first, because pairing looks players up by nickname. Without a usable name it
// stops before any state is published and before OnRoomReady is raised.
void OnlineMatchManager::OnRoomEntered()
{
    LogInfo("online: in the shared room");
    System::String* name = ResolvePlayerName();
    if (name == nullptr)
    {
        Error(NoticeKind::NameInUse, "online_name_in_use");
        return;
    }
    RoomNetwork::SetLocalNickName(Text(name));
    // Mode 1 is set by OnConnectionClosed, so this entry is a return. With an opponent on record
    // the match is taken up again; otherwise the player starts as Idle.
    if (reconnectMode == 1 && HasName(opponentName))
        Resume();
    else
    {
        waitOwnReturn = false;
        SetLocalState(Int(OnlineState::Idle));
    }
    // Raised last, so its handlers find the nickname set and the state already chosen.
    OnlineMatchEvents::OnRoomReady.Raise(RoomPlayer::Of(RoomNetwork::OwnPlayer()));
}

// Runs on the device that was away. It tells the opponent how many moves are known here, and the
// opponent's OnEvent then sends the missing moves, asks for those it lacks itself, or sends the
// result if the match was decided meanwhile.
void OnlineMatchManager::Resume()
{
    // The next Tick sees this and ends the own countdown without a result.
    waitOwnReturn = false;
    RoomPlayer* opponent = FindPlayer(opponentName);
    LogInfo("online: back in the room; the opponent " + Text(opponentName) + (opponent != nullptr ? " is here" : " is gone"));
    GameModeE* mode = RunningOnlineMode();
    if (opponent == nullptr)
    {
        Error(NoticeKind::PlayerUnavailable, "online_opponent_missing");
        // The opponent left while this device was away: its return is waited for as if it
        // had left now, or nothing would ever decide its turn.
        if (mode != nullptr && !mode->decidedByReturn && !opponentLeftMatch)
        {
            LogInfo("online: waiting for " + Text(opponentName) + " to come back");
            waitOpponentReturn = true;
            StartOpponentReturnCountdown();
        }
        return;
    }
    SetLocalState(Int(OnlineState::InMatch));
    // Without a running match there are no moves to compare: the count goes as 0.
    const int32_t count = mode != nullptr ? mode->history->get_Count() : 0;
    // Lets OnEvent accept one MatchResult as the answer to this resume. Without a running match
    // there is nothing a result could decide, so the flag stays false.
    resumeAnswerPending = mode != nullptr;
    // The count travels as a single byte: 10 goes as 10, 260 goes as 4. The receiver therefore
    // compares only the low byte of its own count.
    SendEvent(static_cast<int32_t>(GameEventCode::ResumeSync), opponent, BytesToInts({static_cast<uint8_t>(count)}));
}

// What a departure means depends on this device's own state: in a match it starts the return
// countdown, with a challenge open it ends the pairing, and for anyone who is neither the opponent
// nor the target of a leave it means nothing.
void OnlineMatchManager::OnOtherPlayerLeft(RoomPlayer* player)
{
    LogInfo("online: " + Text(player->nickName) + " left the room");
    // Tested before the opponent check, because the pairing may already be forgotten while the
    // leave still waits for its answer.
    if (leaveTarget >= 0 && player->actorNumber == leaveTarget)
    {
        LogInfo("online: the player the leave went to is gone; no answer will come");
        FinishLeave();
        return;
    }
    if (player->actorNumber != opponentActor)
        return;
    const int32_t state = GetLocalState();
    if (state == Int(OnlineState::InMatch) && opponentLeftMatch)
        LogInfo("online: " + Text(opponentName) + " had left the match; no return to wait for");
    else if (state == Int(OnlineState::InMatch))
    {
        LogInfo("online: waiting for " + Text(opponentName) + " to come back");
        waitOpponentReturn = true;
        StartOpponentReturnCountdown();
    }
    else if (state == Int(OnlineState::Challenged))
    {
        // The pairing and the state are cleared before the event is raised, so a handler that
        // starts a random search at once finds Idle and is not refused.
        ClearOpponent();
        SetLocalState(Int(OnlineState::Idle));
        OnlineMatchEvents::OnChallengerLeft.Raise();
    }
    else if (state == Int(OnlineState::ChallengeSent))
    {
        // No answer can come any more: the challenge ends as unanswered, so the
        // challenger is free to search or challenge again.
        LogInfo("online: " + Text(opponentName) + " left before answering the challenge");
        ClearOpponent();
        SetLocalState(Int(OnlineState::Idle));
        OnlineMatchEvents::OnChallengeDeclined.Raise(player);
    }
}

// Tells an intended end from a loss. An intended one returns early through ReconnectsAfterLoss; a
// loss starts the own countdown and a new connect under the same name and opponent.
void OnlineMatchManager::OnConnectionClosed()
{
    LogInfo("online: the connection closed");
    // No answer to a leave can arrive over a closed connection.
    leaveTarget = -1;
    // The connection a leave kept open is over: the new one starts on the next frame.
    if (!ReconnectsAfterLoss())
        return;
    reconnectMode = 1;
    waitOwnReturn = true;
    // A match a return countdown already decided waits for nothing: the layer only
    // connects again, under the decided result.
    const GameModeE* running = RunningOnlineMode();
    // Starts the countdown only if none is running. Reconnects that fail close the connection
    // again, and restarting at each close would keep the limit from ever being reached.
    if (ownReturnCount == -1 && (running == nullptr || !running->decidedByReturn))
        StartOwnReturnCountdown();
    RoomNetwork::UseSession(session);
    // After a refused sign-in the connection starts as going online does, not as a return.
    if (refusedSignIns > 0)
    {
        Connect();
        return;
    }
    const bool started = RoomNetwork::ConnectAgainToMaster();
    LogInfo(started ? "online: reconnecting" : "online: reconnecting refused");
}

// Both devices compare the same two names from opposite sides, so with different names exactly one
// of them gets true. For "Anna" against "Ben", Anna's device has "Anna" < "Ben" and deals; Ben's
// has the reverse and waits. The comparison is by bytes, so case counts.
bool OnlineMatchManager::DealsCrossedRematch() const
{
    return Text(playerName) < Text(opponentName);
}

// Three flags have to agree. onlineEnabled falls in ResetState; keepSession falls there too, in
// QuitMatch and after too many refused sign-ins; connectAfterLeave means ConnectAfterLeave will
// start the next connection, and a second one from here would collide with it.
bool OnlineMatchManager::ReconnectsAfterLoss() const
{
    return onlineEnabled && keepSession && !connectAfterLeave;
}

// Only Idle and Away are exchanged. A player who is searching, challenged or in a match keeps that
// state through a pause, so the others don't take the match for ended, and resuming can't turn
// such a state into Idle.
void OnlineMatchManager::OnApplicationPause(bool pausedNow)
{
    LogInfo(std::string("online: application ") + (pausedNow ? "paused" : "resumed"));
    paused = pausedNow;
    RoomNetwork::UseSession(session);
    // The rooms layer's background timer: a long stay in the background drops the connection.
    RoomLayer::RoomNetworkService::OnApplicationPause(pausedNow);
    const int32_t state = GetLocalState();
    if (pausedNow && state == Int(OnlineState::Idle))
        SetLocalState(Int(OnlineState::Away));
    else if (!pausedNow && state == Int(OnlineState::Away))
        SetLocalState(Int(OnlineState::Idle));
}

// Has to be called regularly, since incoming events, the delayed connect and the countdowns all
// advance from here.
void OnlineMatchManager::Update()
{
    RoomNetwork::UseSession(session);
    if (RoomNetwork::Peer() != nullptr)
        RoomNetwork::Update();
    const float now = SedgeEngine::Time::get_time();
    ConnectAfterLeave(now);
    if (now >= static_cast<float>(nextTickSecond))
    {
        // The next tick falls on the next whole second: after one at 7.3 it is due at 8. If the
        // following frame comes only at 10.2, one tick runs and 11 is due next; missed seconds are
        // not made up, so a stall lengthens a countdown.
        nextTickSecond = static_cast<int32_t>(now) + 1;
        Tick();
    }
}

// Finishes what GoOnline put off while an old leave was unanswered. The old connection ends by the
// answer, by the other player's departure or by the time limit here, and only when the peer is
// offline does the new connect start.
void OnlineMatchManager::ConnectAfterLeave(float now)
{
    if (!connectAfterLeave)
        return;
    RoomNetwork::UseSession(session);
    // The negative mark from GoOnline means the wait has no start time yet, so the limit is
    // measured from the first update after it.
    if (connectAfterLeaveSince < 0.0f)
        connectAfterLeaveSince = now;
    if (leaveTarget >= 0 && now - connectAfterLeaveSince >= kLeaveAnswerLimit)
    {
        LogInfo("online: the leave was not answered in time");
        // FinishLeave also sets leaveTarget to -1, so this branch runs once even if the peer needs
        // more frames to go offline.
        FinishLeave();
    }
    // The layer connects again only once its transport is offline.
    if (RoomNetwork::Peer() == nullptr || RoomNetwork::Peer()->GetPeerState() == Realtime::PeerConnectionState::Offline)
    {
        // Cleared before Connect, so the next frame starts no second connection and a later loss
        // is recovered from in the ordinary way.
        connectAfterLeave = false;
        leaveTarget = -1;
        Connect();
    }
}

// --- countdowns

void OnlineMatchManager::StartOwnReturnCountdown()
{
    // A count of 1 marks the countdown as running and -1 as stopped; Tick does the counting. The
    // empty text goes out at once, before the first number.
    OnlineMatchEvents::OnCountdownText.Raise(sr::EmptyString(), true);
    ownReturnCount = 1;
}

void OnlineMatchManager::StartOpponentReturnCountdown()
{
    OnlineMatchEvents::OnCountdownText.Raise(sr::EmptyString(), true);
    opponentReturnCount = 1;
}

// Advances both countdowns by one step. They work the same way: while the wait flag holds, the
// remaining number is shown; when the flag falls, the countdown ends without a result; when the
// count runs out, the absent player loses.
void OnlineMatchManager::Tick()
{
    // player1 is the hand on this device and player2 the opponent's. The absent device declares
    // its own loss and the waiting one its own win, so the two can reach the same result without
    // exchanging a message.
    auto declare = [this](bool localWins) {
        GameModeE* mode = RunningOnlineMode();
        if (mode == nullptr)
        {
            LogInfo("online: the countdown ended with no match running");
            return;
        }
        const PlayerColour winner = sr::Ref<PlayerHand>(localWins ? mode->player1 : mode->player2)->colour;
        // Kept apart from opponentName, which ClearOpponent may empty while the result is still
        // owed. A late ResumeSync from this player is answered with decidedWinner until a new
        // match is set up.
        decidedOpponent = opponentName;
        decidedWinner = int32_t(winner);
        mode->DecideByReturn(winner);
    };
    if (ownReturnCount >= 1)
    {
        // From the start value 1, the first tick shows 59 and the 60th shows 0 and moves the count
        // to 61. The 61st tick then ends the countdown and declares the loss.
        if (waitOwnReturn)
        {
            // The expiring tick ends the countdown at the 0 already shown: no "-1".
            if (ownReturnCount < 61)
                OnlineMatchEvents::OnCountdownText.Raise(
                    CountdownText(LocalizationManager::Get(sr::Str("online_own_return")), 60 - ownReturnCount), false);
            if (ownReturnCount >= 61)
            {
                OnlineMatchEvents::OnCountdownEnded.Raise();
                ownReturnCount = -1;
                declare(false);
            }
            else
                ++ownReturnCount;
        }
        else
        {
            OnlineMatchEvents::OnCountdownEnded.Raise();
            LogInfo("online: back before the own countdown ended");
            ownReturnCount = -1;
        }
    }
    if (opponentReturnCount >= 1)
    {
        if (waitOpponentReturn)
        {
            // The count moves before the text is made, so the number shown comes from the old
            // value: the first tick has before = 1 and shows 58, the 59th shows 0, and the 60th
            // reaches 61 and declares the win.
            const int32_t before = opponentReturnCount++;
            if (opponentReturnCount < 61)
                OnlineMatchEvents::OnCountdownText.Raise(
                    CountdownText(LocalizationManager::Get(sr::Str("online_opponent_return")), 59 - before), false);
            if (opponentReturnCount >= 61)
            {
                OnlineMatchEvents::OnCountdownEnded.Raise();
                opponentReturnCount = -1;
                declare(true);
            }
        }
        else
        {
            OnlineMatchEvents::OnCountdownEnded.Raise();
            // Reached when the opponent resumed or left the match on purpose, both of which clear
            // waitOpponentReturn. The countdown stops with no winner declared.
            opponentReturnCount = -1;
        }
    }
}

// --- names

System::String* OnlineMatchManager::ResolvePlayerName()
{
    // A name already settled is kept through reconnects and not checked against the room again, so
    // the opponent can still recognise this player by it.
    if (IsSet(playerName) && HasName(playerName))
        return playerName;
    ProfileData* p = sr::Ref<ProfileData>(profile);
    if (p->accountKind == kNoAccount)
    {
        RoomLayer::PlayerRef own = RoomNetwork::OwnPlayer();
        std::string guest = GuestNamePrefix;
        // The layer's actor number tells guests in the room apart, so no name check follows: actor
        // 12 becomes the prefix with "12" after it. The name also goes into the profile as the
        // user name.
        guest += std::to_string(own ? own->ActorId() : 0);
        playerName = sr::Str(guest.c_str());
        p->userName = playerName;
        return playerName;
    }
    System::String* wanted = p->userName;
    // Null means that an account has no name or that someone in the room already uses it;
    // OnRoomEntered turns that into a notice and stops.
    if (!HasName(wanted) || !IsNameFree(wanted))
        return nullptr;
    playerName = wanted;
    return wanted;
}

// Looks at the other players only, so the own entry never counts as a clash. The match is exact,
// and names that differ in case count as different.
bool OnlineMatchManager::IsNameFree(System::String* name)
{
    const std::string wanted = Text(name);
    for (const RoomLayer::PlayerRef& p : RoomNetwork::RemotePlayers())
        if (p && p->NickName() == wanted)
            return false;
    return true;
}

System::String* OnlineMatchManager::RandomGuestName()
{
    const int32_t number = SedgeEngine::Random::Range(0, 1000);
    return sr::Str((std::string(GuestNamePrefix) + std::to_string(number)).c_str());
}

// --- players and states

PlayerList* OnlineMatchManager::GetPlayers()
{
    RoomNetwork::UseSession(Instance()->session);
    auto* players = sr::New<PlayerList>();
    for (const RoomLayer::PlayerRef& p : RoomNetwork::RemotePlayers())
        if (RoomPlayer* view = RoomPlayer::Of(p))
            players->Add(view);
    return players;
}

// Searches all players, the own one included, and returns the first with exactly this name. It
// gives null for a null name and for a player who is not in the room now, so callers have to check
// before using the result.
RoomPlayer* OnlineMatchManager::FindPlayer(System::String* name)
{
    if (name == nullptr)
        return nullptr;
    const std::string wanted = Text(name);
    for (const RoomLayer::PlayerRef& p : RoomNetwork::AllPlayers())
        if (p && p->NickName() == wanted)
            return RoomPlayer::Of(p);
    return nullptr;
}

// Publishes the state as a player property, which is how other devices learn whether this player
// can be challenged or paired. Before there is an own player, the call does nothing.
void OnlineMatchManager::SetLocalState(int32_t value)
{
    RoomLayer::PlayerRef own = RoomNetwork::OwnPlayer();
    if (!own)
        return;
    Realtime::KeyValueTable change;
    change.SetItem(Value(std::string(PlayerStateKey)), Value(value));
    // A room whose link is down (a reconnect under way) gets the state with the player's
    // properties when it is entered again; sending it now would only fail.
    const bool linkUp = RoomNetwork::Offline() || (RoomNetwork::Peer() != nullptr && RoomNetwork::Peer()->GetPeerState() == Realtime::PeerConnectionState::Open);
    if (RoomNetwork::ActiveRoom() != nullptr && linkUp)
        own->UpdateCustomProperties(&change, nullptr, false);
    else
        own->CacheProperties(&change);
}

// A null player gives PlayerGone and also raises a notice, so callers who want no message have to
// check for null first. A player with no state, or with one that is not a number, gives NoState
// without a notice.
int32_t OnlineMatchManager::GetState(RoomPlayer* player)
{
    RoomLayer::PlayerRef layer = player != nullptr ? player->Layer() : nullptr;
    if (player == nullptr)
    {
        Error(NoticeKind::PlayerUnavailable, "online_player_unavailable");
        return Int(OnlineState::PlayerGone);
    }
    if (!layer)
        return Int(OnlineState::NoState);
    const Value* value = layer->CustomProperties->Find(Value(std::string(PlayerStateKey)));
    if (value == nullptr)
        return Int(OnlineState::NoState);
    if (const auto* state = value->TryGet<int32_t>())
        return *state;
    LogInfo("online: the state of " + Text(player->nickName) + " is no number");
    return Int(OnlineState::NoState);
}

int32_t OnlineMatchManager::GetLocalState()
{
    return GetState(RoomPlayer::Of(RoomNetwork::OwnPlayer()));
}

int32_t OnlineMatchManager::GetStateOfName(System::String* name)
{
    return GetState(FindPlayer(name));
}

// Covers only the other players, so a search can't find the searcher. A player who has published
// nothing counts as NoState and is found when that value is asked for; one whose state is not a
// number is left out whatever the value.
PlayerList* OnlineMatchManager::PlayersInState(int32_t value)
{
    auto* found = sr::New<PlayerList>();
    for (const RoomLayer::PlayerRef& p : RoomNetwork::RemotePlayers())
    {
        if (!p)
            continue;
        const Value* state = p->CustomProperties->Find(Value(std::string(PlayerStateKey)));
        const auto* number = state != nullptr ? state->TryGet<int32_t>() : nullptr;
        if (state != nullptr && number == nullptr)
        {
            LogInfo("online: the state of " + p->NickName() + " can't be read; skipped");
            continue;
        }
        if ((number != nullptr ? *number : Int(OnlineState::NoState)) == value)
            found->Add(RoomPlayer::Of(p));
    }
    return found;
}

PlayerList* OnlineMatchManager::AvailablePlayers()
{
    return PlayersInState(Int(OnlineState::Idle));
}

// Name, actor number and the left flag change together. A flag left over from the last match would
// make OnOtherPlayerLeft start no return countdown for the new opponent.
void OnlineMatchManager::RecordOpponent(RoomPlayer* player)
{
    opponentName = player != nullptr ? player->nickName : nullptr;
    opponentActor = player != nullptr ? player->actorNumber : -1;
    opponentLeftMatch = false;
}

// Leaves decidedOpponent and decidedWinner in place, since the result may still have to be sent
// after the pairing is gone.
void OnlineMatchManager::ClearOpponent()
{
    opponentName = nullptr;
    opponentActor = -1;
    opponentLeftMatch = false;
}

// Only raises a notice for the player; it doesn't stop the caller, which has to return by itself.
void OnlineMatchManager::Error(NoticeKind kind, const char* key)
{
    OnlineMatchEvents::OnNotice.Raise(static_cast<int32_t>(kind), LocalizationManager::Get(sr::Str(key)));
}

// --- pairing

void OnlineMatchManager::ChallengePlayer(System::String* name)
{
    OnlineMatchManager* m = Instance();
    RoomPlayer* target = m->FindPlayer(name);
    if (target == nullptr)
    {
        m->Error(NoticeKind::PlayerUnavailable, "online_player_unavailable");
        return;
    }
    if (const int32_t state = m->GetState(target); state != Int(OnlineState::Idle))
    {
        // Away is a paused game, which comes back: not a player taken by a match.
        m->Error(NoticeKind::PlayerBusy, state == Int(OnlineState::Away) ? "online_player_away" : "online_player_busy");
        return;
    }
    // Recorded before the challenge goes out, because OnEvent accepts an answer only from the
    // stored opponent. The actor number lets OnOtherPlayerLeft notice if the player leaves without
    // answering.
    m->opponentName = name;
    m->opponentActor = target->actorNumber;
    m->opponentLeftMatch = false;
    m->SendEvent(static_cast<int32_t>(GameEventCode::Challenge), target, nullptr);
    m->SetLocalState(Int(OnlineState::ChallengeSent));
}

void OnlineMatchManager::WithdrawChallenge(System::String* name)
{
    OnlineMatchManager* m = Instance();
    LogInfo("online: withdrawing the challenge to " + Text(name) + " in state " + Code(m->GetLocalState()));
    RoomPlayer* target = m->FindPlayer(name);
    if (target == nullptr)
    {
        m->Error(NoticeKind::PlayerUnavailable, "online_player_unavailable");
        return;
    }
    // Both published states have to show the challenge as still open. If the target has already
    // accepted, it is InMatch and the player gets the notice instead of a withdrawal.
    if (m->GetState(target) == Int(OnlineState::Challenged) && m->GetLocalState() == Int(OnlineState::ChallengeSent))
    {
        LogInfo("online: the challenge is withdrawn");
        m->SendEvent(static_cast<int32_t>(GameEventCode::ChallengeWithdrawn), target, nullptr);
        m->SetLocalState(Int(OnlineState::Idle));
        return;
    }
    m->Error(NoticeKind::ChallengeNotPending, "online_withdraw_not_possible");
}

void OnlineMatchManager::AnswerChallenge(bool accept, RoomPlayer* challenger)
{
    OnlineMatchManager* m = Instance();
    if (m->GetLocalState() != Int(OnlineState::Challenged))
    {
        // The withdrawal has been shown; the answer to it is moot.
        if (challenger != nullptr && challenger->actorNumber == m->withdrawnChallenger)
        {
            LogInfo("online: the answer to the withdrawn challenge from " + Text(challenger->nickName) + "; dropped");
            return;
        }
        m->Error(NoticeKind::ChallengeNotPending, "online_answer_not_possible");
        return;
    }
    // There is nobody to send an answer to, but a decline still has to free this player from the
    // Challenged state.
    if (challenger == nullptr)
    {
        if (!accept)
        {
            m->ClearOpponent();
            m->SetLocalState(Int(OnlineState::Idle));
        }
        return;
    }
    // The answer is addressed by the challenger passed in and not by the stored opponent, which is
    // recorded only after accepting.
    m->SendEvent(static_cast<int32_t>(accept ? GameEventCode::ChallengeAccepted : GameEventCode::ChallengeDeclined), challenger, nullptr);
    if (accept)
    {
        m->RecordOpponent(challenger);
        m->SetLocalState(Int(OnlineState::InMatch));
    }
    else
    {
        m->ClearOpponent();
        m->SetLocalState(Int(OnlineState::Idle));
    }
}

// Uses the decline code to break up a pairing: the other device's OnEvent handles it as a declined
// challenge, goes back to Idle and forgets this player.
void OnlineMatchManager::ReleaseOpponent()
{
    OnlineMatchManager* m = Instance();
    RoomPlayer* opponent = m->FindPlayer(m->opponentName);
    if (opponent == nullptr)
    {
        LogInfo("online: no opponent to release");
        return;
    }
    LogInfo("online: releasing " + Text(m->opponentName));
    // Sent before ClearOpponent; the opponent was looked up by the name which that call removes.
    m->SendEvent(static_cast<int32_t>(GameEventCode::ChallengeDeclined), opponent, nullptr);
    m->ClearOpponent();
    m->SetLocalState(Int(OnlineState::Idle));
}

// Pairing needs no server logic. The first player to search finds nobody and publishes Searching;
// the second finds the first, records it and sends RandomMatch, and then both are InMatch. No
// answer to RandomMatch is awaited.
void OnlineMatchManager::FindRandomOpponent()
{
    OnlineMatchManager* m = Instance();
    if (m->GetLocalState() != Int(OnlineState::Idle))
    {
        m->Error(NoticeKind::SearchNotPossible, "online_search_not_possible");
        return;
    }
    PlayerList* waiting = m->PlayersInState(Int(OnlineState::Searching));
    if (waiting->get_Count() == 0)
    {
        LogInfo("online: waiting for an opponent");
        m->SetLocalState(Int(OnlineState::Searching));
        return;
    }
    RoomPlayer* first = (*waiting)[0];
    LogInfo("online: pairing with " + Text(first->nickName));
    m->RecordOpponent(first);
    m->SendEvent(static_cast<int32_t>(GameEventCode::RandomMatch), first, nullptr);
    m->SetLocalState(Int(OnlineState::InMatch));
}

void OnlineMatchManager::CancelRandomSearch()
{
    OnlineMatchManager* m = Instance();
    const int32_t state = m->GetLocalState();
    if (state == Int(OnlineState::Searching))
    {
        LogInfo("online: search cancelled");
        m->SetLocalState(Int(OnlineState::Idle));
        return;
    }
    LogInfo("online: no search to cancel in state " + Code(state));
    m->Error(NoticeKind::SearchNotPossible, "online_cancel_not_possible");
}

// --- match traffic

void OnlineMatchManager::SendToOpponent(GameEventCode code, IntArray* content)
{
    if (!HasName(opponentName))
    {
        Error(NoticeKind::PlayerUnavailable, "online_no_opponent");
        return;
    }
    // An opponent away from the room is found as null and SendEvent drops the event. Moves played
    // meanwhile are not lost, because the resume exchange sends them again from the history.
    SendEvent(static_cast<int32_t>(code), FindPlayer(opponentName), content);
}

void OnlineMatchManager::SendMatchSetup(IntArray* content)
{
    // A new match makes the old result void. If the name stayed, a resume during this match would
    // be answered with the last match's winner.
    Instance()->decidedOpponent = nullptr;
    Instance()->SendToOpponent(GameEventCode::MatchSetup, content);
}

void OnlineMatchManager::SendMove(IntArray* content)
{
    Instance()->SendToOpponent(GameEventCode::MovePlayed, content);
}

// Every outgoing event passes here, addressed to one player. A failure is only logged and nothing
// is returned, so a caller can't tell whether the event went out; lost moves are recovered by the
// resume exchange.
void OnlineMatchManager::SendEvent(int32_t code, RoomPlayer* player, System::Object* content)
{
    if (player == nullptr)
    {
        LogInfo("online: event " + Code(code) + " has nobody to go to");
        return;
    }
    // Recorded before the connection checks, so the list holds attempts, including events that
    // were then not sent.
    auto* record = sr::New<OnlineEventRecord>();
    record->code = code;
    record->to = player->nickName;
    record->content = content;
    sent->Add(record);
    RoomNetwork::UseSession(session);
    if (!RoomNetwork::IsRoomJoined())
    {
        LogInfo("online: event " + Code(code) + " not sent outside the room");
        return;
    }
    // A lost connection is reported before the layer leaves the room: its transport is down already.
    if (!RoomNetwork::Offline() && RoomNetwork::Peer()->GetPeerState() != Realtime::PeerConnectionState::Open)
    {
        LogInfo("online: event " + Code(code) + " not sent: the connection is lost");
        return;
    }
    RoomLayer::EventSendOptions options;
    // Names the one receiver; the room is shared by all players, and this keeps a match's events
    // from the others.
    options.TargetActorNumbers = std::vector<int32_t>{player->actorNumber};
    RoomNetwork::RaiseRoomEvent(static_cast<uint8_t>(code), WireContent(content), true, &options);
}

// Gives the opponent the number it needs to prepare its own rating change. A guest sends the fixed
// kGuestStake; an account with a rating below 1 sends nothing.
void OnlineMatchManager::SendRating()
{
    OnlineMatchManager* m = Instance();
    if (!HasOpponent())
    {
        m->Error(NoticeKind::PlayerUnavailable, "online_no_opponent");
        return;
    }
    int32_t rating = kGuestStake;
    if (sr::Ref<ProfileData>(m->profile)->accountKind != kNoAccount)
    {
        rating = StatsCounters::Instance()->Rating();
        if (rating < 1)
        {
            LogInfo("online: no rating to send");
            return;
        }
    }
    // Most significant byte first, whatever the host's order.
    const uint32_t bits = static_cast<uint32_t>(rating);
    // A rating of 1500 is 0x000005DC and goes out as the four bytes 0, 0, 5, 220. OnRatingReceived
    // puts them together in the same order.
    m->SendEvent(static_cast<int32_t>(GameEventCode::RatingExchange), m->FindPlayer(m->opponentName),
        BytesToInts({static_cast<uint8_t>(bits >> 24), static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 8),
            static_cast<uint8_t>(bits)}));
}

// Leaves in two steps when the opponent is in the room: LeaveMatch goes out and the connection
// stays open until FinishLeave. Dropping it at once could lose the message, and the opponent would
// then wait for a return. With no opponent to tell, ResetState ends the connection directly.
void OnlineMatchManager::QuitMatch()
{
    OnlineMatchManager* m = Instance();
    if (HasOpponent())
    {
        LogInfo("online: leaving the match with " + Text(m->opponentName));
        if (RoomPlayer* p = m->FindPlayer(m->opponentName))
        {
            m->SendEvent(static_cast<int32_t>(GameEventCode::LeaveMatch), p, nullptr);
            // From here the leave is pending. The answer, or this actor's departure from the room,
            // ends it, and GoOnline waits for it before connecting anew.
            m->leaveTarget = p->actorNumber;
        }
        else
            m->ResetState();
    }
    else
    {
        LogInfo("online: leaving without an opponent");
        m->ResetState();
    }
    // Marks the coming close as intended, so OnConnectionClosed doesn't reconnect.
    m->keepSession = false;
    LogInfo("online: " + Text(sr::Ref<ProfileData>(m->profile)->userName) + " left the match");
}

// Common end of a leave, whether it was answered, the other player has gone or the time limit
// passed. The close that follows starts no reconnect, since by then either keepSession is false or
// connectAfterLeave is set.
void OnlineMatchManager::FinishLeave()
{
    leaveTarget = -1;
    RoomNetwork::UseSession(session);
    if (RoomNetwork::Peer() != nullptr && RoomNetwork::HasConnection())
        RoomNetwork::DropConnection();
}

// Needs an array of at least four elements; OnEvent checks the length before calling and this
// method does not.
void OnlineMatchManager::OnRatingReceived(System::Object* content)
{
    IntArray* bytes = sr::As<IntArray>(content);
    uint32_t bits = 0;
    // Shifts the earlier bytes up as each new one arrives: 0, 0, 5, 220 gives 0, 0, 5 and then 5 *
    // 256 + 220 = 1500. The unsigned type keeps the shifts well defined for high first bytes.
    for (int32_t i = 0; i < 4; ++i)
        bits = (bits << 8) | static_cast<uint8_t>((*bytes)[i]);
    const int32_t opponentRating = static_cast<int32_t>(bits);
    if (sr::Ref<ProfileData>(profile)->accountKind == kNoAccount)
    {
        LogInfo("online: a guest rates nothing");
        return;
    }
    LogInfo("online: the opponent's rating is " + std::to_string(opponentRating));
    StatsCounters::Instance()->Prepare(StatsCounters::Instance()->Rating(), opponentRating);
}

// Sends the moves from index first to the end, one event each and in playing order. The caller has
// to make sure that a match is running; OnEvent does so before both calls.
void OnlineMatchManager::SendMovesFrom(int32_t first)
{
    GameModeE* mode = RunningOnlineMode();
    IntList* moves = mode->history->moves;
    for (int32_t i = first; i < moves->get_Count(); ++i)
        SendToOpponent(GameEventCode::MovePlayed, OneCode((*moves)[i]));
}

// Takes every event from the room through a row of gates before the switch: a known code, a sender
// entitled to it, and the content and match it needs. The cases below rely on these gates and
// index the content or use the running match without checking again, so a new code has to be added
// to the gates as well as to the switch.
void OnlineMatchManager::OnEvent(int32_t code, System::Object* content, int32_t senderActor)
{
    LogInfo("online: event " + Code(code) + " from actor " + Code(senderActor));
    RoomPlayer* sender = RoomPlayer::Find(senderActor);
    GameModeE* mode = RunningOnlineMode();
    if (code < 0 || code > 14 || code == 12 || code == 13)
        return;
    const auto event = static_cast<GameEventCode>(code);
    // Compares names because a returning opponent may have a new actor number, and the stored one
    // is corrected only when its ResumeSync is handled.
    const bool fromOpponent = sender != nullptr && HasName(opponentName) && Text(sender->nickName) == Text(opponentName);
    // The answer to our own leave, from the player it went to: the pairing may be
    // forgotten by now (a new lobby visit), the answer still ends that connection.
    const bool answersLeave = event == GameEventCode::LeaveAcknowledged && sender != nullptr && leaveTarget >= 0 && senderActor == leaveTarget;
    // The player whose absence decided the last match here is back, whether or not that
    // match is still on this screen.
    const bool lateResume = event == GameEventCode::ResumeSync && sender != nullptr && HasName(decidedOpponent) &&
                            Text(sender->nickName) == Text(decidedOpponent);
    // Handled ahead of the sender check because the leaver holds its connection open until it is
    // answered. Even a player who is no longer the opponent here gets the acknowledgement.
    if (event == GameEventCode::LeaveMatch)
    {
        if (fromOpponent)
        {
            // With this set, the opponent's departure from the room starts no return countdown,
            // and clearing the wait ends one already running at the next Tick.
            opponentLeftMatch = true;
            waitOpponentReturn = false;
            OnlineMatchEvents::OnOpponentLeftMatch.Raise();
        }
        SendEvent(static_cast<int32_t>(GameEventCode::LeaveAcknowledged), sender, nullptr);
        return;
    }
    if (sender == nullptr || (NeedsOpponent(event) && !fromOpponent && !answersLeave && !lateResume))
    {
        LogInfo("online: event " + Code(code) + " not from the opponent; dropped");
        return;
    }
    IntArray* bytes = sr::As<IntArray>(content);
    const int32_t length = bytes != nullptr ? bytes->get_Length() : 0;
    const bool needsByte = event == GameEventCode::ResumeSync || event == GameEventCode::MovePlayed || event == GameEventCode::ResendMoves ||
                           event == GameEventCode::MatchResult;
    // A late resume is let through without a running match, as it only needs the stored result. A
    // move without a match also passes and goes to the handlers.
    if ((needsByte && length < 1) || (event == GameEventCode::RatingExchange && length < 4) ||
        (((event == GameEventCode::ResumeSync && !lateResume) || event == GameEventCode::ResendMoves || event == GameEventCode::MatchResult) &&
         mode == nullptr))
    {
        LogInfo("online: event " + Code(code) + " without its content or its match; dropped");
        return;
    }
    // The opponent plays on (or starts anew): its answer to our resume was no result.
    const bool answerPending = resumeAnswerPending;
    // Any of these events uses up the one answer a resume may get, a result included. The copy
    // taken above still lets this event be judged, while a second MatchResult finds the flag false
    // and is dropped.
    if (event == GameEventCode::MovePlayed || event == GameEventCode::ResendMoves || event == GameEventCode::ResumeSync ||
        event == GameEventCode::MatchSetup || event == GameEventCode::MatchResult)
        resumeAnswerPending = false;
    switch (event)
    {
        case GameEventCode::Challenge:
            // Two players who challenged each other at once want the same match:
            // the earlier-joined player's challenge stands and the other accepts
            // it here, so neither waits for an answer with the other's hidden.
            if (fromOpponent && GetLocalState() == Int(OnlineState::ChallengeSent))
            {
                RoomPlayer* own = RoomPlayer::Of(RoomNetwork::OwnPlayer());
                // Both devices apply the same rule and so agree. If actors 3 and 5 challenge each
                // other, on 3's device 3 < 5 and its challenge stands; on 5's device 5 < 3 is
                // false, so it accepts.
                if (own == nullptr || own->actorNumber < senderActor)
                {
                    LogInfo("online: crossed challenges; ours to " + Text(opponentName) + " stands");
                    break;
                }
                LogInfo("online: crossed challenges; accepting the one from " + Text(opponentName));
                // AnswerChallenge refuses in any state but Challenged, so the state is moved there
                // before the challenge is accepted on the player's behalf.
                SetLocalState(Int(OnlineState::Challenged));
                AnswerChallenge(true, sender);
                break;
            }
            // Sent while this player was still free in the sender's view: a player
            // who has a challenge out, one to answer or a match turns it down at once,
            // so the sender is not left waiting for an answer that never comes.
            if (const int32_t own = GetLocalState();
                own == Int(OnlineState::ChallengeSent) || own == Int(OnlineState::Challenged) || own == Int(OnlineState::InMatch))
            {
                LogInfo("online: a challenge from " + Text(sender->nickName) + " while not free; declined");
                SendEvent(static_cast<int32_t>(GameEventCode::ChallengeDeclined), sender, nullptr);
                break;
            }
            SetLocalState(Int(OnlineState::Challenged));
            // Forgets an earlier withdrawal, which might have come from the same player; otherwise
            // AnswerChallenge could silently drop an answer meant for the new challenge.
            withdrawnChallenger = -1;
            OnlineMatchEvents::OnChallenge.Raise(sender);
            break;
        case GameEventCode::ChallengeAccepted:
            // The opponent needs no recording here: ChallengePlayer stored it, and the sender
            // check has just matched it.
            SetLocalState(Int(OnlineState::InMatch));
            OnlineMatchEvents::OnChallengeAccepted.Raise(sender);
            break;
        case GameEventCode::ChallengeDeclined:
            SetLocalState(Int(OnlineState::Idle));
            ClearOpponent();
            OnlineMatchEvents::OnChallengeDeclined.Raise(sender);
            break;
        case GameEventCode::ChallengeWithdrawn:
            SetLocalState(Int(OnlineState::Idle));
            // Remembered for an answer the player gives after the challenge has been taken back,
            // which AnswerChallenge then drops without a notice.
            withdrawnChallenger = senderActor;
            OnlineMatchEvents::OnChallengeWithdrawn.Raise(sender);
            break;
        case GameEventCode::LeaveAcknowledged:
            FinishLeave();
            break;
        case GameEventCode::ResumeSync:
        {
            if (fromOpponent)
            {
                // The number may have changed with the new connection; OnOtherPlayerLeft compares
                // it to notice if the opponent drops out again.
                opponentActor = senderActor;
                waitOpponentReturn = false;
            }
            if (lateResume)
            {
                // The match ended while the opponent was away: it ends there the same way,
                // instead of waiting for moves that will not come.
                LogInfo("online: " + Text(sender->nickName) + " is back after the match was decided; sending the result");
                SendEvent(static_cast<int32_t>(GameEventCode::MatchResult), sender, BytesToInts({static_cast<uint8_t>(decidedWinner)}));
                break;
            }
            const int32_t c = (*bytes)[0] & 0xFF;
            const int32_t n = mode->history->get_Count();
            // The side with more moves sends the rest. With 10 moves here and 8 there, moves 8 and
            // 9 go out; with 8 here and 10 there, ResendMoves carries 8 and the opponent sends
            // from there. Only low bytes are compared: 258 here counts as 2, so against 1 the
            // difference is 1 and sending starts at index 257.
            if ((n & 0xFF) < c)
                SendEvent(static_cast<int32_t>(GameEventCode::ResendMoves), sender, BytesToInts({static_cast<uint8_t>(n)}));
            else if ((n & 0xFF) > c)
                SendMovesFrom(n - ((n & 0xFF) - c));
            LogInfo("online: the opponent is back with " + Code(c) + " moves; " + Code(n) + " here");
            break;
        }
        case GameEventCode::MatchResult:
        {
            // Only as the answer to our resume: at any other time it would let the
            // opponent end a match in its own favour.
            const int32_t winner = (*bytes)[0];
            if (!answerPending || (winner != int32_t(PlayerColour::ColourA) && winner != int32_t(PlayerColour::ColourB)))
            {
                LogInfo("online: a result that answers no resume, or names no colour; dropped");
                break;
            }
            // The own countdown or the clock may have ended the match here first; the earlier
            // result stands and is not applied twice.
            if (mode->decidedByReturn || mode->timedOut)
            {
                LogInfo("online: the match already has its result here");
                break;
            }
            LogInfo("online: the match was decided while this device was away");
            mode->DecideByReturn(static_cast<PlayerColour>(winner));
            break;
        }
        case GameEventCode::MatchSetup:
            // The opponent has begun a new match, so the last decided result is no longer owed to
            // anyone.
            decidedOpponent = nullptr;
            OnlineMatchEvents::OnMatchSetup.Raise(sender, content);
            break;
        case GameEventCode::MovePlayed:
            OnlineMatchEvents::OnMove.Raise(sender, content);
            break;
        case GameEventCode::ResendMoves:
        {
            const int32_t k = (*bytes)[0] & 0xFF;
            const int32_t n = mode->history->get_Count();
            // The opponent has k moves and asks for the rest: with 10 here and k = 8, sending
            // starts at index 8. If it already has as many or more, nothing is sent.
            if (k < (n & 0xFF))
                SendMovesFrom(n - ((n & 0xFF) - k));
            break;
        }
        case GameEventCode::RandomMatch:
            SetLocalState(Int(OnlineState::InMatch));
            // The opponent is recorded before the event is raised, so a handler can send to it
            // straight away.
            if (OnlineMatchEvents::OnRandomOpponent.HasHandlers())
            {
                RecordOpponent(sender);
                OnlineMatchEvents::OnRandomOpponent.Raise(sender);
            }
            break;
        case GameEventCode::RatingExchange:
            OnRatingReceived(content);
            break;
        default:
            LogInfo("online: event " + Code(code) + " is not used");
            break;
    }
}

// Describes the online classes to the script runtime, with the room player and profile types
// registered ahead of the manager and the online mode last. The quoted field names are what the
// runtime sees; renaming a C++ member does not change them.
void RegisterOnline(sr::Image* image)
{
    Rooms::RegisterRoomPlayer(image);
    RegisterProfileData(image);
    sr::DefineClass<StatsCounters, System::Object>(image, "Game", "StatsCounters")
        .Field("rating", &StatsCounters::rating)
        .Field("wins", &StatsCounters::wins)
        .Field("losses", &StatsCounters::losses)
        .Field("draws", &StatsCounters::draws);
    sr::DefineClass<OnlineEventRecord, System::Object>(image, "Game", "OnlineEventRecord")
        .Field("code", &OnlineEventRecord::code)
        .Field("to", &OnlineEventRecord::to)
        .Field("content", &OnlineEventRecord::content);
    sr::DefineClass<OnlineMatchManager, System::Object>(image, "Game", "OnlineMatchManager")
        .Field("profile", &OnlineMatchManager::profile)
        .Field("reconnectMode", &OnlineMatchManager::reconnectMode)
        .Field("playerName", &OnlineMatchManager::playerName)
        .Field("onlineEnabled", &OnlineMatchManager::onlineEnabled)
        .Field("opponentName", &OnlineMatchManager::opponentName)
        .Field("opponentActor", &OnlineMatchManager::opponentActor)
        .Field("nextTickSecond", &OnlineMatchManager::nextTickSecond)
        .Field("waitOwnReturn", &OnlineMatchManager::waitOwnReturn)
        .Field("waitOpponentReturn", &OnlineMatchManager::waitOpponentReturn)
        .Field("opponentLeftMatch", &OnlineMatchManager::opponentLeftMatch)
        .Field("ownReturnCount", &OnlineMatchManager::ownReturnCount)
        .Field("opponentReturnCount", &OnlineMatchManager::opponentReturnCount)
        .Field("keepSession", &OnlineMatchManager::keepSession)
        .Field("leaveTarget", &OnlineMatchManager::leaveTarget)
        .Field("connectAfterLeave", &OnlineMatchManager::connectAfterLeave)
        .Field("matchOrigin", &OnlineMatchManager::matchOrigin)
        .Field("paused", &OnlineMatchManager::paused)
        .Field("sent", &OnlineMatchManager::sent);
    RegisterOnlineMode(image);
}
}
