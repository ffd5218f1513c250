/*
 * Walks one client from the name server to the master server and on to a game server, and keeps
 * the players, room, room list and tallies that the servers' messages change. The transport's
 * reports arrive in StatusReported, OperationAnswered and EventArrived, which move the state and
 * tell game code through RaiseCallback. To change servers, SwitchServer sets a leaving state and
 * disconnects, the Disconnected status turns that state into a deferred connect, and
 * RunDeferredConnect opens it once the dispatch is over. A room request is sent twice: first on
 * the master server, which names the game server, then from pendingEntry on the game server
 * itself. Service has to be called regularly, since dispatching, deferred connects, region pings
 * and sending all happen there.
 */
#include "Network/RoomLayer/RoomNetworkPeer.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomValueHelpers.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <algorithm>
#include <limits>

namespace RoomLayer
{
using Realtime::ArrayValue;
using Realtime::EventRecord;
using Realtime::KeyValueTable;
using Realtime::OpResponse;
using Realtime::PeerDebugLevel;
using Realtime::TransportProtocol;
using Realtime::Value;
namespace PeerStatus = Realtime::PeerStatus;

namespace
{
// ApplicationVersionText appends this to the client version, and the result goes out with each
// authentication, so a new value here changes the version text the service sees from all clients.
constexpr const char* kLayerVersion = "1.0";

// The default name server port for each transport. NameServerEndpoint may replace it from the
// settings or the alternate port mode, and uses port 0 for a transport that is not listed here.
const std::map<TransportProtocol, int32_t>& NameServerPorts()
{
    static const std::map<TransportProtocol, int32_t> ports = {{TransportProtocol::ReliableUdp, 5058},
        {TransportProtocol::FramedTcp, 4533}, {TransportProtocol::PlainWebSocket, 9093}, {TransportProtocol::SecureWebSocket, 19093}};
    return ports;
}

// An absent value and one of another kind both give none, so a caller cannot tell them apart.
// RequireText is for the places where a wrong kind has to stop the handling.
std::optional<std::string> TextOrNone(const Value* value)
{
    if (!value)
        return std::nullopt;
    const auto* text = value->TryGet<std::string>();
    return text ? std::optional<std::string>(*text) : std::nullopt;
}

// A text that must be a text: a type error otherwise.
std::string RequireText(const Value* value, const char* what)
{
    // Absence is not an error here, only a wrong kind is. HandleMasterRoomRequest relies on it: a
    // create answer without a room name yields an empty text, and the requested name is kept.
    if (!value)
        return std::string();
    const auto* text = value->TryGet<std::string>();
    if (!text)
        throw PropertyTypeError(std::string(what) + " is a " + Realtime::ValueKindName(value->Kind()));
    return *text;
}

// The pointer shares the table with the value instead of copying it, so a change made through it
// would show in the answer or event the value came from.
std::shared_ptr<KeyValueTable> TableOrNone(const Value* value)
{
    if (!value)
        return nullptr;
    const auto* table = value->TryGet<std::shared_ptr<KeyValueTable>>();
    return table ? *table : nullptr;
}

std::shared_ptr<ArrayValue> ArrayOrNone(const Value* value)
{
    if (!value)
        return nullptr;
    const auto* array = value->TryGet<std::shared_ptr<ArrayValue>>();
    return array ? *array : nullptr;
}

// A record's full text for the log, without the secrets it may carry (the token,
// the authentication body, the encryption data).
template<class Record>
std::string LoggableText(const Record& record)
{
    // The texts are hidden in a copy because the caller still reads the real record. A key gets
    // the placeholder only when Remove reports that it was there, so the log still shows which of
    // the secrets the record carried.
    Record copy = record;
    for (uint8_t secret : {RoomParamKey::Token, RoomParamKey::AuthBody, RoomParamKey::EncryptionData})
        if (copy.Params.Remove(secret))
            copy.Params.Set(secret, Value("(hidden)"));
    return copy.ToTextFull();
}

// Items that are not 32-bit integers are skipped rather than refused: an array of 1, a text and 3
// gives 1 and 3. An absent value or one that is no array gives an empty list.
std::vector<int32_t> IntsOf(const Value* value)
{
    std::vector<int32_t> numbers;
    if (const auto array = ArrayOrNone(value))
        for (const Value& item : array->items)
            if (const auto* n = item.TryGet<int32_t>())
                numbers.push_back(*n);
    return numbers;
}
}

// The switch has no default, so a compiler can warn when a new state gets no name. A value outside
// the enumeration falls through to the text at the end.
const char* NetworkClientStateName(NetworkClientState state)
{
    switch (state)
    {
        case NetworkClientState::Idle: return "Idle";
        case NetworkClientState::MasterServerAuthenticated: return "MasterServerAuthenticated";
        case NetworkClientState::InLobby: return "InLobby";
        case NetworkClientState::MasterServerLeaving: return "MasterServerLeaving";
        case NetworkClientState::GameServerConnecting: return "GameServerConnecting";
        case NetworkClientState::GameServerConnected: return "GameServerConnected";
        case NetworkClientState::RoomEntering: return "RoomEntering";
        case NetworkClientState::InRoom: return "InRoom";
        case NetworkClientState::GameServerLeaving: return "GameServerLeaving";
        case NetworkClientState::MasterServerConnecting: return "MasterServerConnecting";
        case NetworkClientState::ClosingConnection: return "ClosingConnection";
        case NetworkClientState::NoPeer: return "NoPeer";
        case NetworkClientState::MasterServerReady: return "MasterServerReady";
        case NetworkClientState::NameServerConnecting: return "NameServerConnecting";
        case NetworkClientState::NameServerConnected: return "NameServerConnected";
        case NetworkClientState::NameServerLeaving: return "NameServerLeaving";
        case NetworkClientState::AuthenticationPending: return "AuthenticationPending";
    }
    return "Unknown";
}

RoomNetworkPeer::RoomNetworkPeer(RoomNetworkConfig& config, const std::string& playerName, TransportProtocol protocol)
    : RoomOperationsPeer(protocol), m_Config(config)
{
    Listener = this;
    UnreliableBacklogLimit = 40;
    Settings = &m_Config.Settings;
    lobby = LobbyRef::DefaultLobby;
    // At this point there is neither a player nor a room, so the call merely stores the name. With
    // an empty playerName nothing is stored and m_OwnName keeps its initial value.
    SetOwnName(playerName);
    // Actor number -1 stands for the local player outside a room. HandleRoomEntered replaces it
    // with the number from the server, and CleanUpAfterRoom brings it back.
    ownPlayer = std::make_shared<RoomPlayer>(true, -1, playerName);
    AddPlayer(-1, ownPlayer);
    // Maps each remote call name to its position in the settings' list. If a name is listed twice,
    // the later position wins.
    for (size_t i = 0; i < m_Config.Settings.RemoteCallNames.size(); ++i)
        RemoteCallIndex[m_Config.Settings.RemoteCallNames[i]] = static_cast<int32_t>(i);
    SetState(NetworkClientState::Idle);
    // The newest peer takes over as room host and player resolver. The resolver captures this
    // peer's address, which is why the destructor has to take it back.
    SetCurrentRoomHost(this);
    SetPlayerResolver([this](int32_t actor) { return PlayerById(actor); });
}

RoomNetworkPeer::~RoomNetworkPeer()
{
    // A later peer may have registered itself in the meantime. Clearing without this check would
    // take away the newer peer's host and resolver when the older one is destroyed.
    if (CurrentRoomHost() == this)
    {
        SetCurrentRoomHost(nullptr);
        SetPlayerResolver(nullptr);
    }
}

void RoomNetworkPeer::RunDeferredConnect()
{
    // A time-out or a failed send is reported from inside the transport's send pass, under
    // its lock: the disconnect that answers it runs here, outside, so the facade's lock is
    // never taken under the transport's (the connect takes them the other way round).
    if (m_DisconnectDeferred)
    {
        // The flag is cleared before the disconnect, so a request made while Disconnect runs stays
        // set for the next pass instead of being wiped afterwards.
        m_DisconnectDeferred = false;
        // A transport that already went offline with its failure has nothing left to close.
        if (GetPeerState() != Realtime::PeerConnectionState::Offline)
            Disconnect();
    }
    if (!m_DeferredConnect)
        return;
    // The role is taken out and the field emptied before connecting, so the same deferred connect
    // cannot run twice and one set during the call is kept. masterAddress comes from the name
    // server's authentication answer, gameAddress from the master server's room answer.
    const ServerRole role = *m_DeferredConnect;
    m_DeferredConnect.reset();
    if (role == ServerRole::Master)
    {
        SelectProtocolFor(ServerRole::Master);
        Connect(masterAddress, ServerRole::Master);
    }
    else
        Connect(gameAddress, ServerRole::Game);
}

// One pass of the service loop: region pings, then incoming messages, then sending. The limits of
// 256 messages and 64 sends keep a single call from running on without end under steady traffic;
// what is left waits for the next call.
void RoomNetworkPeer::Service()
{
    StepRegionPings();
    // The deferred work runs after each message, so a change of servers is carried out before the
    // next message is dispatched.
    for (int i = 0; i < 256 && DispatchIncoming(); ++i)
        RunDeferredConnect();
    // The loop body does not run when nothing was waiting. This call then picks up a disconnect
    // deferred by a failure that was reported during the previous send pass.
    RunDeferredConnect();
    for (int i = 0; i < 64 && SendOutgoing(); ++i)
    {
    }
}

// Refuses the transport's own form of connect. It carries no server role, and without the role and
// the matching state StatusReported could not tell which server a Connected status belongs to.
bool RoomNetworkPeer::Connect(const std::string&, const std::string&, const Value&)
{
    LogError("connect through the rooms layer's entry points, not the transport's");
    return false;
}

std::optional<std::string> RoomNetworkPeer::TokenForConnect() const
{
    // The init request travels before anything is encrypted: the token goes in the
    // encrypted authentication that follows the key exchange instead, on every server.
    return std::nullopt;
}

bool RoomNetworkPeer::Connect(const std::string& address, ServerRole role)
{
    if (m_Config.AppQuitting || RoomNetworkService::AppQuitting)
    {
        LogWarning("no connect while the application quits");
        return false;
    }
    if (state == NetworkClientState::ClosingConnection)
    {
        LogError(std::string("no connect while the connection closes (state ") + NetworkClientStateName(state) + ")");
        return false;
    }
    // Role, address and application are remembered before the attempt so that RepeatLastConnect
    // can make the same connect again. The application is emptied because only the name server
    // connects pass one.
    m_LastRole = role;
    m_LastAddress = address;
    m_LastApplication.clear();
    SelectProtocolFor(role);
    const auto token = TokenForConnect();
    if (!PeerFacade::Connect(address, std::string(), token ? Value(*token) : Value()))
        return false;
    // The state follows the role once the transport has accepted the connect. StatusReported later
    // reads it to set the server role, so a wrong state here would send the wrong authentication.
    SetState(role == ServerRole::Master ? NetworkClientState::MasterServerConnecting
        : role == ServerRole::Game     ? NetworkClientState::GameServerConnecting
                                       : NetworkClientState::NameServerConnecting);
    return true;
}

// Connects to the name server without a region, for a client that first needs the region list. If
// it is already there, the call succeeds at once and sends nothing.
bool RoomNetworkPeer::StartAtNameServer()
{
    if (m_Config.AppQuitting || RoomNetworkService::AppQuitting)
    {
        LogWarning("no connect while the application quits");
        return false;
    }
    viaNameServer = true;
    returnOnKeptToken = false;
    // With no region chosen, the EncryptionReady step asks for the region list and puts off the
    // authentication until StartForRegion sets one.
    region = RegionCode::none;
    if (state == NetworkClientState::NameServerConnected)
        return true;
    SelectProtocolFor(ServerRole::Name);
    m_LastRole = ServerRole::Name;
    m_LastAddress = NameServerEndpoint();
    m_LastApplication = kNameServerApplication;
    const auto token = TokenForConnect();
    if (!PeerFacade::Connect(m_LastAddress, m_LastApplication, token ? Value(*token) : Value()))
        return false;
    SetState(NetworkClientState::NameServerConnecting);
    return true;
}

// Signs in at the name server for one region. The region is stored before connecting because the
// authentication is sent later, from the EncryptionReady step. HandleRegionList and
// StepRegionPings call this while the name server connection is still open, and then the
// authentication goes out on it directly.
bool RoomNetworkPeer::StartForRegion(RegionCode chosen)
{
    if (m_Config.AppQuitting || RoomNetworkService::AppQuitting)
    {
        LogWarning("no connect while the application quits");
        return false;
    }
    viaNameServer = true;
    returnOnKeptToken = false;
    region = chosen;
    if (state == NetworkClientState::NameServerConnected)
        return Authenticate();
    // The transport has to be settled before NameServerEndpoint is asked, since both the port and
    // the address prefix depend on it.
    SelectProtocolFor(ServerRole::Name);
    m_LastRole = ServerRole::Name;
    m_LastAddress = NameServerEndpoint();
    m_LastApplication = kNameServerApplication;
    const auto token = TokenForConnect();
    if (!PeerFacade::Connect(m_LastAddress, m_LastApplication, token ? Value(*token) : Value()))
        return false;
    SetState(NetworkClientState::NameServerConnecting);
    return true;
}

bool RoomNetworkPeer::ReturnToMaster()
{
    if (!credentials)
    {
        LogWarning("returning to the master server without credentials");
        credentials = std::make_shared<AuthenticationData>();
    }
    // ClearToken empties the token in the credentials when a connection ends but leaves
    // cachedToken alone, so the kept one is put back here.
    credentials->AuthToken = cachedToken;
    // With this flag set, HandleAuthentication reads answer 32755 as an expired token and forgets
    // the kept one, rather than logging a refused sign-in as an error.
    returnOnKeptToken = cachedToken.has_value();
    return Connect(masterAddress, ServerRole::Master);
}

bool RoomNetworkPeer::ReconnectAndReturnToRoom()
{
    if (!credentials)
    {
        LogWarning("returning to the room without credentials");
        credentials = std::make_shared<AuthenticationData>();
    }
    credentials->AuthToken = cachedToken;
    returnOnKeptToken = cachedToken.has_value();
    // A return needs both the game server's address and the room request, which are left over from
    // an earlier entry through the master server. Without either of them nothing is sent.
    if (gameAddress.empty() || !pendingEntry)
        return false;
    // The room may have been created by this client or found by a random join. Setting the kind to
    // a plain join makes HandleAuthentication send a join on the game server, with the rejoin mark
    // from the kept entry.
    lastJoinKind = JoinKind::Join;
    pendingEntry->Rejoin = true;
    return Connect(gameAddress, ServerRole::Game);
}

bool RoomNetworkPeer::RepeatLastConnect()
{
    // While this is set, a Disconnected status neither goes to Idle nor raises a callback, and a
    // first connect's time-out stays silent too. EncryptionReady clears it.
    repeatingConnect = true;
    // SelectProtocolFor may have replaced the transport for an earlier server, so the choice
    // starts again from the settings before the role is applied to it.
    Transport = static_cast<TransportProtocol>(m_Config.Settings.Transport);
    SelectProtocolFor(m_LastRole);
    const auto token = TokenForConnect();
    if (!PeerFacade::Connect(m_LastAddress, m_LastApplication, token ? Value(*token) : Value()))
        return false;
    SetState(m_LastRole == ServerRole::Master ? NetworkClientState::MasterServerConnecting
        : m_LastRole == ServerRole::Game     ? NetworkClientState::GameServerConnecting
                                             : NetworkClientState::NameServerConnecting);
    return true;
}

void RoomNetworkPeer::Disconnect()
{
    if (GetPeerState() != Realtime::PeerConnectionState::Offline)
    {
        // The state is set before the transport closes. OperationAnswered then drops answers that
        // still arrive, and the Disconnected status finds no leaving state, so it ends in Idle
        // instead of connecting to a next server.
        SetState(NetworkClientState::ClosingConnection);
        PeerFacade::Disconnect();
        return;
    }
    if (!m_Config.AppQuitting && !RoomNetworkService::AppQuitting)
        LogWarning(std::string("disconnect without a connection (state ") + NetworkClientStateName(state) + ")");
}

// Leaves the present server for the next one. The leaving state chosen here decides the direction:
// from the name or game server the deferred connect goes to the master server, from the master
// server to the game server. The address of the target has to be stored before this is called. In
// any other role nothing happens.
void RoomNetworkPeer::SwitchServer()
{
    switch (server)
    {
        case ServerRole::Master: SetState(NetworkClientState::MasterServerLeaving); break;
        case ServerRole::Game: SetState(NetworkClientState::GameServerLeaving); break;
        case ServerRole::Name: SetState(NetworkClientState::NameServerLeaving); break;
        default: return;
    }
    PeerFacade::Disconnect();
}

bool RoomNetworkPeer::Authenticate()
{
    std::shared_ptr<AuthenticationData> used = credentials;
    // Without credentials a temporary set with the player's name is used for this one call. It is
    // not stored, so the credentials stay none until an answer brings a token or user id.
    if (!used)
        used = std::make_shared<AuthenticationData>(m_OwnName);
    const std::string regionName = CloudRegion::CodeName(region);
    if (authScheme == AuthenticationMode::EachServer)
        return SendAuthentication(appId, ApplicationVersionText(), used.get(), regionName, WantsLobbyStatistics());
    // When the client signs in just once, the cipher mode and the transport for the later servers
    // travel with the request. The lobby statistics wish has no place in it and follows in
    // SendServerSettings on the master server.
    return SendAuthenticationOnce(appId, ApplicationVersionText(), used.get(), regionName, static_cast<uint8_t>(cipherMode),
        m_Config.Settings.Transport);
}

bool RoomNetworkPeer::RequestRegionList()
{
    if (server != ServerRole::Name)
        return false;
    // The old list is dropped only after the request went out, so a failed send leaves the regions
    // known so far in place.
    const bool sent = SendRegionListRequest(appId);
    if (sent)
        regions.reset();
    return sent;
}

void RoomNetworkPeer::SelectProtocolFor(ServerRole role)
{
    // The transport changes only under OnceSecureSocket; with the other schemes the choice equals
    // the present value and nothing is replaced. Under that scheme the name server gets the secure
    // web socket, and the next connect to a master server goes back to the transport in the
    // settings.
    TransportProtocol chosen = Transport;
    if (authScheme == AuthenticationMode::OnceSecureSocket)
    {
        if (role == ServerRole::Name)
        {
            chosen = TransportProtocol::SecureWebSocket;
            LogWarning("the name server is reached over the secure web socket");
        }
        else
        {
            chosen = static_cast<TransportProtocol>(m_Config.Settings.Transport);
            LogWarning("the servers after the name server are reached over transport " + std::to_string(int(chosen)));
        }
    }
    if (chosen != Transport)
    {
        LogWarning("transport " + std::to_string(int(Transport)) + " is replaced by " + std::to_string(int(chosen)));
        Transport = chosen;
    }
}

std::string RoomNetworkPeer::NameServerEndpoint() const
{
    const auto& ports = NameServerPorts();
    auto found = ports.find(Transport);
    // Later rules override earlier ones: the transport's default, then 27000 for reliable UDP in
    // alternate port mode, then a positive port from the settings. Reliable UDP gives host:5058 by
    // default, host:27000 in alternate mode, and host:6000 in either mode when the settings say
    // 6000.
    int32_t port = found == ports.end() ? 0 : found->second;
    if (m_Config.AlternatePortMode && Transport == TransportProtocol::ReliableUdp)
        port = 27000;
    if (m_Config.Settings.NameServerPort > 0)
        port = m_Config.Settings.NameServerPort;
    const std::string prefix = Transport == TransportProtocol::SecureWebSocket ? "wss://"
        : Transport == TransportProtocol::PlainWebSocket                       ? "ws://"
                                                                               : "";
    const std::string host = m_Config.Settings.NameServerHost.empty() ? kDefaultNameServerHost : m_Config.Settings.NameServerHost;
    return prefix + host + ":" + std::to_string(port);
}

// Client version 2.1 with layer version 1.0 gives 2.1_1.0. Clients with different client versions
// therefore send different texts.
std::string RoomNetworkPeer::ApplicationVersionText() const
{
    return m_Config.ClientVersion + "_" + kLayerVersion;
}

bool RoomNetworkPeer::WantsLobbyStatistics() const
{
    return m_Config.RequestLobbyStatistics && server == ServerRole::Master;
}

// An empty token counts as none, so the sign-in with the token alone is not attempted with it.
bool RoomNetworkPeer::HasAuthToken() const
{
    return credentials && credentials->AuthToken && !credentials->AuthToken->empty();
}

// Empties only the token in the credentials. cachedToken survives on purpose for ReturnToMaster
// and ReconnectAndReturnToRoom.
void RoomNetworkPeer::ClearToken()
{
    if (credentials)
        credentials->AuthToken.reset();
}

void RoomNetworkPeer::SetOwnName(const std::optional<std::string>& name)
{
    // An absent, empty or unchanged name is ignored, so a name can be replaced but not removed.
    // The check against the old name also avoids sending the same name to the room again.
    if (!name || name->empty() || *name == m_OwnName)
        return;
    m_OwnName = *name;
    if (ownPlayer && ownPlayer->NickName() != m_OwnName)
        ownPlayer->SetNickName(m_OwnName);
    if (ActiveRoom())
        PublishOwnName();
}

void RoomNetworkPeer::PublishOwnName()
{
    // While the room is being entered the name is only marked as pending. HandleRoomEntered calls
    // this method again once the room is active and the actor number is known.
    if (state == NetworkClientState::RoomEntering)
    {
        sendNamePending = true;
        return;
    }
    if (!ownPlayer)
        return;
    if (ownPlayer->NickName() != m_OwnName)
        ownPlayer->SetNickName(m_OwnName);
    // A positive actor number exists only after a server has assigned one. Outside a room the
    // number is -1 and there is nobody to send the name to.
    if (ownPlayer->ActorId() > 0)
    {
        KeyValueTable name;
        name.SetItem(Value(PlayerKey::NickName), Value(m_OwnName));
        RoomOperationsPeer::SendPlayerProperties(ownPlayer->ActorId(), &name, nullptr, false);
    }
    sendNamePending = false;
}

// The room counts as active only while the local client is inside it, so this can be null although
// activeRoom is set. Callers that change room state use this check.
JoinedRoom* RoomNetworkPeer::ActiveRoom() const
{
    return activeRoom && activeRoom->IsLocalClientInside ? activeRoom.get() : nullptr;
}

void RoomNetworkPeer::SetApplication(const std::string& applicationId, const std::string& version)
{
    appId = Trimmed(applicationId);
    // An empty version leaves the present client version as it was, while the application id is
    // replaced in any case.
    if (!version.empty())
        m_Config.ClientVersion = Trimmed(version);
}

int32_t RoomNetworkPeer::FriendAnswerAgeMs() const
{
    // 0 means that no answer has come yet or that a query is under way. HandleFriends therefore
    // never stores 0 as the time of an answer.
    if (fetchingFriends || friendListTime == 0)
        return 0;
    return Realtime::TickCount() - friendListTime;
}

void RoomNetworkPeer::KeepPendingEntry(const RoomEntryRequest& request)
{
    // The request's options and lobby are the caller's; the copy carried to the game server owns them.
    pendingEntry = request;
    if (request.Options)
    {
        PendingOptions = *request.Options;
        pendingEntry->Options = &PendingOptions;
    }
    if (request.Lobby)
    {
        PendingLobby = *request.Lobby;
        pendingEntry->Lobby = &PendingLobby;
    }
    // The property pointer refers to a table that RequestCreate and RequestJoin hold only for the
    // length of their call. It is cleared here and set afresh when the request is repeated on the
    // game server.
    pendingEntry->PlayerProperties = nullptr;
}

// Runs once on the master server and again on the game server. The request is kept only the first
// time, since the second run is made from the kept copy and its pointers already lead to this
// peer's own options and lobby.
bool RoomNetworkPeer::RequestCreate(RoomEntryRequest request)
{
    request.OnGameServer = server == ServerRole::Game;
    const auto properties = LocalPlayerProperties();
    request.PlayerProperties = properties.get();
    if (server != ServerRole::Game)
        KeepPendingEntry(request);
    lastJoinKind = JoinKind::Create;
    return SendCreateRoom(request);
}

bool RoomNetworkPeer::RequestJoin(RoomEntryRequest request)
{
    request.OnGameServer = server == ServerRole::Game;
    const auto properties = LocalPlayerProperties();
    // The player's properties go along only on the game server, where the room is really entered.
    // The local variable keeps their table alive until SendJoinRoom returns.
    if (request.OnGameServer)
        request.PlayerProperties = properties.get();
    if (server != ServerRole::Game)
        KeepPendingEntry(request);
    lastJoinKind = request.CreateIfMissing ? JoinKind::JoinElseCreate : JoinKind::Join;
    return SendJoinRoom(request);
}

bool RoomNetworkPeer::RequestRandomJoin(const RandomJoinRequest& request)
{
    // The kept entry has no room name yet, because the service picks the room.
    // HandleMasterRoomRequest fills the name in from the answer before the game server is
    // contacted.
    RoomEntryRequest entry;
    entry.Lobby = request.Lobby;
    entry.ExpectedUsers = request.ExpectedUsers;
    KeepPendingEntry(entry);
    lastJoinKind = JoinKind::RandomJoin;
    return SendJoinRandomRoom(request);
}

bool RoomNetworkPeer::RequestFriends(const TextList& userIds)
{
    // One friend query at a time. The answer has no ids, only arrays in the order of the question,
    // so the queried ids are kept to match them up.
    if (fetchingFriends)
        return false;
    friendQuery = userIds;
    fetchingFriends = true;
    return SendFriendQuery(userIds);
}

// Offline there is no server to pass the event on, so false is returned and callers must treat the
// event as not sent.
bool RoomNetworkPeer::RequestRaiseEvent(uint8_t code, const Value& content, bool reliable, const EventSendOptions* options)
{
    if (m_Config.Offline)
        return false;
    return SendRoomEvent(code, content, reliable, options);
}

void RoomNetworkPeer::DebugOutput(PeerDebugLevel level, const std::string& text)
{
    switch (level)
    {
        case PeerDebugLevel::Errors: LogError(text); break;
        case PeerDebugLevel::Warnings: LogWarning(text); break;
        case PeerDebugLevel::Information:
            if (Detail(1))
                LogInfo(text);
            break;
        case PeerDebugLevel::Verbose:
            if (Detail(2))
                LogInfo(text);
            break;
        default: break;
    }
}

// Moves the connection on with each transport status. The usual path is Connected, then
// EncryptionReady, then the authentication, whose answer OperationAnswered handles. The same
// status means different things on different servers, so state and server are read to tell which
// step is due.
void RoomNetworkPeer::StatusReported(int32_t code)
{
    if (Detail(1))
        LogInfo("status " + std::to_string(code) + " in state " + NetworkClientStateName(state));
    switch (code)
    {
        case PeerStatus::SocketSecurityRefused:
        case PeerStatus::SocketConnectFailed:
            // Flag, state and token are settled before the callback, so a receiver that looks at
            // the state or connects again finds the peer idle.
            firstConnectPending = false;
            SetState(NetworkClientState::Idle);
            ClearToken();
            RaiseCallback(NetworkCallback::OnConnectFailed, {Value(code)});
            return;
        case PeerStatus::Connected:
        {
            if (state == NetworkClientState::NameServerConnecting)
            {
                server = ServerRole::Name;
                // Signing in at the name server starts afresh, so an older token is dropped first.
                // The answer to the sign-in brings the token used on the servers that follow.
                ClearToken();
            }
            else if (state == NetworkClientState::MasterServerConnecting)
            {
                server = ServerRole::Master;
                SetState(NetworkClientState::AuthenticationPending);
                if (firstConnectPending)
                {
                    // Reported once per first connect: the flag is cleared before the callback,
                    // and later arrivals at the master server, such as after leaving a room, do
                    // not raise it again.
                    firstConnectPending = false;
                    RaiseCallback(NetworkCallback::OnServiceReached, {});
                }
            }
            else if (state == NetworkClientState::GameServerConnecting)
            {
                server = ServerRole::Game;
                SetState(NetworkClientState::GameServerConnected);
            }
            if (Transport != TransportProtocol::SecureWebSocket)
            {
                // Every server: its answers carry tokens, which travel only encrypted.
                if (!m_Config.Offline)
                    StartEncryption();
                return;
            }
            // The secure web socket encrypts the channel itself, so there is no key exchange to
            // wait for and the next step is taken directly.
            StatusReported(PeerStatus::EncryptionReady);
            return;
        }
        case PeerStatus::Disconnected:
        {
            // These flags belong to the connection that just ended. If authSent stayed set,
            // EncryptionReady on the next server would skip the authentication.
            authSent = false;
            returnOnKeptToken = false;
            fetchingFriends = false;
            // The server role still names the server just left, because it changes only with the
            // next Connected status. It tells whether room or lobby state has to go.
            if (server == ServerRole::Game)
                CleanUpAfterRoom();
            else if (server == ServerRole::Master)
                CleanUpAfterLobby();
            // The next server is connected right after this dispatch pass: connecting
            // here would replace the transport that is reporting.
            if (state == NetworkClientState::NameServerLeaving || state == NetworkClientState::GameServerLeaving)
                m_DeferredConnect = ServerRole::Master;
            else if (state == NetworkClientState::MasterServerLeaving)
                m_DeferredConnect = ServerRole::Game;
            else if (!repeatingConnect)
            {
                // Reached when the disconnect is neither a step to another server nor part of a
                // repeated connect. The connection is then over and the receivers are told.
                ClearToken();
                firstConnectPending = false;
                SetState(NetworkClientState::Idle);
                RaiseCallback(NetworkCallback::OnServiceDisconnected, {});
            }
            return;
        }
        case PeerStatus::SendFailed:
            if (firstConnectPending)
            {
                // While the first connect is pending a failure is reported as a failed connect,
                // and after that as a lost connection. The cases below make the same distinction.
                LogError("can't send to " + ServerAddress());
                SetState(NetworkClientState::Idle);
                firstConnectPending = false;
                RaiseCallback(NetworkCallback::OnConnectFailed, {Value(code)});
            }
            else
            {
                SetState(NetworkClientState::Idle);
                RaiseCallback(NetworkCallback::OnConnectionLost, {Value(code)});
            }
            m_DisconnectDeferred = true;
            return;
        case PeerStatus::SendRefused: return;
        case PeerStatus::TimedOut:
            if (firstConnectPending && repeatingConnect)
            {
                // A time-out during a repeated first connect raises no callback. The token is
                // dropped and the disconnect waits for RunDeferredConnect.
                ClearToken();
                m_DisconnectDeferred = true;
                return;
            }
            [[fallthrough]];
        case PeerStatus::ReceiveFailed:
        case PeerStatus::ServerDisconnect:
        case PeerStatus::ServerDisconnectReason3:
        case PeerStatus::ServerDisconnectReason1:
            if (firstConnectPending)
            {
                LogWarning("connection to " + ServerAddress() + " ended with status " + std::to_string(code));
                firstConnectPending = false;
                RaiseCallback(NetworkCallback::OnConnectFailed, {Value(code)});
            }
            else
                RaiseCallback(NetworkCallback::OnConnectionLost, {Value(code)});
            ClearToken();
            m_DisconnectDeferred = true;
            return;
        case PeerStatus::EncryptionReady:
        {
            // A repeated connect counts as done once encryption is up. From here a disconnect is
            // reported as usual again.
            repeatingConnect = false;
            if (server == ServerRole::Name)
            {
                SetState(NetworkClientState::NameServerConnected);
                // No region has been chosen, so the list is requested and nothing is authenticated
                // yet. HandleRegionList continues from the answer.
                if (!authSent && region == RegionCode::none)
                {
                    SendRegionListRequest(appId);
                    return;
                }
            }
            if (server != ServerRole::Name && authScheme != AuthenticationMode::EachServer)
            {
                // Authenticated once: the token alone, encrypted.
                if (!authSent && HasAuthToken())
                {
                    authSent = SendAuthenticationOnce(appId, ApplicationVersionText(), credentials.get(), std::nullopt,
                        static_cast<uint8_t>(cipherMode), m_Config.Settings.Transport);
                    if (authSent)
                        SetState(NetworkClientState::AuthenticationPending);
                }
                LogInfo("authentication sent: " + std::string(authSent ? "yes" : "no") + "; the token went encrypted");
                return;
            }
            // A client that comes through the name server has to have a region before it signs in.
            // One that connects straight to its own master server has viaNameServer unset and
            // signs in without a region.
            if (!authSent && !(viaNameServer && region == RegionCode::none))
            {
                authSent = Authenticate();
                if (authSent)
                    SetState(NetworkClientState::AuthenticationPending);
            }
            return;
        }
        case PeerStatus::EncryptionFailed:
        {
            // Credentials never travel in the clear: without encryption the connection ends here.
            LogError("encryption failed (status 1049); the connection is closed without authenticating");
            firstConnectPending = false;
            RaiseCallback(NetworkCallback::OnConnectFailed, {Value(code)});
            ClearToken();
            Disconnect();
            return;
        }
        default: LogError("unexpected status " + std::to_string(code)); return;
    }
}

// In alternate port mode over reliable UDP, host:5055 becomes host:27001. An address without that
// port, or another transport, stays as it is. The name server's own port is handled in
// NameServerEndpoint.
void RoomNetworkPeer::RewriteAlternativePort(std::string& address) const
{
    if (!m_Config.AlternatePortMode || Transport != TransportProtocol::ReliableUdp)
        return;
    const std::string standard = ":5055";
    const size_t at = address.find(standard);
    if (at != std::string::npos)
        address.replace(at, standard.size(), ":27001");
}

// Handles one answer in three steps: the log line chosen by the answer code, the token if the
// answer carries one, and then the operation's own handler. The log step decides nothing, so
// failed answers reach their handlers as well.
void RoomNetworkPeer::OperationAnswered(const OpResponse& response)
{
    if (state == NetworkClientState::ClosingConnection)
    {
        if (Detail(1))
            LogInfo("answer " + std::to_string(response.OpCode) + " dropped while closing");
        return;
    }
    const int16_t code = response.AnswerCode;
    const bool authentication = response.OpCode == RoomOpCode::Authenticate || response.OpCode == RoomOpCode::AuthenticateOnce;
    if (code == 0)
    {
        if (Detail(1))
            LogInfo(response.ToText());
    }
    else if (code == 32755 && authentication && returnOnKeptToken)
    {
        // The expired kept token: the authentication's handler says so.
    }
    else if (code == -3)
        LogError("operation " + std::to_string(response.OpCode) + " is not allowed here");
    else if (code == 32752)
        LogError("operation " + std::to_string(response.OpCode) + " failed: " + response.AnswerText.value_or(""));
    else if (code == 32760)
        LogWarning(response.ToText());
    else if (code != -2)
        LogError(response.ToText() + " (server " + std::to_string(int(server)) + ")");
    else
        LogError("error -2: " + response.ToText());

    try
    {
        // The token is taken before the handler runs, because the handler may leave for the next
        // server, where the token is needed. The second copy outlives ClearToken.
        if (const Value* token = response.Params.Find(RoomParamKey::Token))
        {
            if (!credentials)
                credentials = std::make_shared<AuthenticationData>();
            credentials->AuthToken = TextOrNone(token);
            cachedToken = credentials->AuthToken;
        }
        switch (response.OpCode)
        {
            case RoomOpCode::RoomListQuery:
                if (code != 0)
                    LogError("room list: " + response.ToText());
                else
                    HandleRoomList(TableOrNone(response.Params.Find(RoomParamKey::RoomList)).get(), true);
                return;
            case RoomOpCode::WebCall:
                // The whole answer goes to the receiver, error code included. It is not checked
                // here, so the receiver has to look at the code.
                RaiseCallback(NetworkCallback::OnWebCallResult, {Value(std::make_shared<OpResponse>(response))});
                return;
            case RoomOpCode::RegionList: HandleRegionList(response); return;
            case RoomOpCode::FriendQuery: HandleFriends(response); return;
            case RoomOpCode::JoinRandomRoom: HandleMasterRoomRequest(response); return;
            case RoomOpCode::JoinRoom:
            case RoomOpCode::CreateRoom:
                // The same operation is answered by two servers. The master server only says where
                // the room is, while the game server's answer means that the room was entered or
                // refused.
                if (server == ServerRole::Game)
                    HandleRoomEntered(response);
                else
                    HandleMasterRoomRequest(response);
                return;
            case RoomOpCode::ExitLobby:
                SetState(NetworkClientState::MasterServerAuthenticated);
                CleanUpAfterLobby();
                return;
            case RoomOpCode::EnterLobby:
                SetState(NetworkClientState::InLobby);
                inLobby = true;
                RaiseCallback(NetworkCallback::OnLobbyEntered, {});
                return;
            case RoomOpCode::Authenticate:
            case RoomOpCode::AuthenticateOnce: HandleAuthentication(response); return;
            case RoomOpCode::GetProperties:
                ApplyPropertyChanges(TableOrNone(response.Params.Find(RoomParamKey::GameProperties)).get(),
                    TableOrNone(response.Params.Find(RoomParamKey::PlayerProperties)).get(), 0);
                return;
            case RoomOpCode::SetProperties:
            case RoomOpCode::RaiseEvent: return;
            // Leaving a room is followed by the step back to the master server. The room state is
            // cleared later, when the game server's Disconnected status arrives.
            case RoomOpCode::LeaveRoom: SwitchServer(); return;
            default: LogWarning("unhandled answer " + response.ToText()); return;
        }
    }
    catch (const std::exception& error)
    {
        // An answer that breaks the protocol is refused; it is never read past its end.
        LogError("refused answer " + std::to_string(response.OpCode) + ": " + error.what());
    }
}

// A success continues according to the server: the name server sends the client to the master
// server, the game server gets the kept room request, and the master server leads to the lobby or
// to the ready state. A failure raises its callback and closes the connection.
void RoomNetworkPeer::HandleAuthentication(const OpResponse& response)
{
    const int16_t code = response.AnswerCode;
    if (code == 0)
    {
        returnOnKeptToken = false;
        if (server == ServerRole::Master || server == ServerRole::Name)
        {
            const std::string user = TextOrNone(response.Params.Find(RoomParamKey::UserId)).value_or("");
            if (!user.empty())
            {
                if (!credentials)
                    credentials = std::make_shared<AuthenticationData>();
                credentials->UserId = user;
                // The id given by the service replaces the one in the credentials and is copied to
                // the local player, so both agree from here on.
                ownPlayer->UserId = user;
                if (Detail(1))
                    LogInfo("user id " + user);
            }
            if (const auto nick = TextOrNone(response.Params.Find(202)))
            {
                if (Detail(1))
                    LogInfo("nick name " + *nick);
                SetOwnName(*nick);
            }
            if (const Value* data = response.Params.Find(RoomParamKey::EncryptionData))
            {
                const auto table = TableOrNone(data);
                // The exception is caught in OperationAnswered, before SwitchServer is reached.
                // Encryption data of a wrong kind therefore stops the way to the master server.
                if (!table)
                    throw PropertyTypeError(std::string("encryption data is a ") + Realtime::ValueKindName(data->Kind()));
                ApplyEncryptionData(*table);
            }
        }
        if (server == ServerRole::Name)
        {
            masterAddress = TextOrNone(response.Params.Find(RoomParamKey::ServerAddress)).value_or("");
            RewriteAlternativePort(masterAddress);
            SwitchServer();
        }
        else if (server == ServerRole::Game)
        {
            // The state is set before the request goes out, so a name change made while the answer
            // is awaited is put off by PublishOwnName.
            SetState(NetworkClientState::RoomEntering);
            if (!pendingEntry)
            {
                LogError("on the game server without a room request");
                return;
            }
            RoomEntryRequest entry = *pendingEntry;
            entry.OnGameServer = true;
            if (lastJoinKind == JoinKind::Create)
                RequestCreate(entry);
            else
            {
                // RequestJoin works out lastJoinKind anew from the entry, and a random join's
                // entry would come out as a plain join. The kind is saved first and put back.
                const JoinKind kind = lastJoinKind;
                RequestJoin(entry);
                // A random join stays one on the way in.
                if (kind == JoinKind::RandomJoin)
                    lastJoinKind = kind;
            }
        }
        else
        {
            // With a sign-in on each server the statistics wish already went with the
            // authentication. With a single sign-in it has to be sent on its own.
            if (authScheme != AuthenticationMode::EachServer)
                SendServerSettings(WantsLobbyStatistics());
            if (m_Config.AutoEnterLobby)
            {
                // With automatic lobby entry the client counts as authenticated until the lobby
                // answers, and OnLobbyEntered is raised then. OnMasterServerReady belongs to the
                // other branch.
                SetState(NetworkClientState::MasterServerAuthenticated);
                SendEnterLobby(&lobby);
            }
            else
            {
                SetState(NetworkClientState::MasterServerReady);
                RaiseCallback(NetworkCallback::OnMasterServerReady, {});
            }
        }
        if (const Value* data = response.Params.Find(RoomParamKey::EventContent))
            RaiseCallback(NetworkCallback::OnAuthData, {*data});
        return;
    }
    const std::string message = response.AnswerText.value_or("");
    if (code == 32755 && returnOnKeptToken)
    {
        // A return after a long break: the kept token expired meanwhile. Its owner signs in afresh.
        LogInfo("the kept token is no longer valid (" + message + "); a new sign-in renews it");
        // The expired token is forgotten, so the next ReturnToMaster does not offer it again and
        // the flag no longer marks the sign-in as a return.
        cachedToken.reset();
        returnOnKeptToken = false;
        RaiseCallback(NetworkCallback::OnAuthRejected, {Value(message)});
    }
    else if (code == 32755)
    {
        LogError("the service refused the authentication");
        RaiseCallback(NetworkCallback::OnAuthRejected, {Value(message)});
    }
    else if (code == 32767)
    {
        LogError("the service has no room for more players");
        RaiseCallback(NetworkCallback::OnConnectFailed, {Value(int32_t(code))});
    }
    else if (code == -2)
        LogError("authentication failed at " + ServerAddress());
    else
        LogError("authentication failed: " + message + " (" + std::to_string(code) + ")");
    // Any failed authentication ends the connection, whichever code it had. The state is set first
    // so that answers still on their way are dropped.
    SetState(NetworkClientState::ClosingConnection);
    PeerFacade::Disconnect();
    if (code == 32753 || code == 32756)
    {
        if (Detail(1))
            LogError("authentication ended the connection: " + std::to_string(code));
        RaiseCallback(NetworkCallback::OnConnectionLost, {Value(int32_t(code))});
    }
    else if (code == 32757)
    {
        if (Detail(1))
            LogWarning("the service refused more connections");
        RaiseCallback(NetworkCallback::OnServiceRefused, {});
        RaiseCallback(NetworkCallback::OnConnectionLost, {Value(int32_t(code))});
    }
}

void RoomNetworkPeer::HandleMasterRoomRequest(const OpResponse& response)
{
    const int16_t code = response.AnswerCode;
    const Value message(response.AnswerText.value_or(""));
    if (code != 0)
    {
        if (response.OpCode == RoomOpCode::JoinRandomRoom)
        {
            // Code 32760 is logged only at detail 2, other failures of a random join at detail 1.
            // The callback is raised with the code either way.
            if (code == 32760 ? Detail(2) : Detail(1))
                LogInfo("random join failed: " + response.ToText());
            RaiseCallback(NetworkCallback::OnRandomRoomJoinFailed, {Value(code), message});
        }
        else if (response.OpCode == RoomOpCode::JoinRoom)
        {
            if (Detail(1))
                LogInfo("join failed: " + response.ToText() + " in " + NetworkClientStateName(state));
            RaiseCallback(NetworkCallback::OnRoomJoinFailed, {Value(code), message});
        }
        else
        {
            if (Detail(1))
                LogWarning("create failed: " + response.ToText());
            SetState(inLobby ? NetworkClientState::InLobby : NetworkClientState::MasterServerReady);
            RaiseCallback(NetworkCallback::OnRoomCreateFailed, {Value(code), message});
        }
        return;
    }
    if (!pendingEntry)
        pendingEntry = RoomEntryRequest();
    const std::string name = RequireText(response.Params.Find(RoomParamKey::RoomName), "room name");
    // A random join learns its room here, and a create takes over the name in the answer if there
    // is one: created without a name and answered with abc, the room is opened as abc on the game
    // server. A plain join keeps the name it asked for.
    if (response.OpCode == RoomOpCode::JoinRandomRoom || (response.OpCode == RoomOpCode::CreateRoom && !name.empty()))
        pendingEntry->RoomName = name;
    // The address has to be stored before SwitchServer, since the deferred connect uses it. A
    // value of the wrong kind throws, and the client stays on the master server.
    gameAddress = RequireText(response.Params.Find(RoomParamKey::ServerAddress), "game server address");
    RewriteAlternativePort(gameAddress);
    SwitchServer();
}

void RoomNetworkPeer::HandleRoomEntered(const OpResponse& response)
{
    const int16_t code = response.AnswerCode;
    const Value message(response.AnswerText.value_or(""));
    if (code != 0)
    {
        if (Detail(1))
            LogInfo("room entry failed: " + message.ToText());
        if (code == 32758 && Detail(1))
            LogInfo("the room may have closed before this client arrived");
        RaiseCallback(response.OpCode == RoomOpCode::JoinRoom ? NetworkCallback::OnRoomJoinFailed : NetworkCallback::OnRoomCreateFailed,
            {Value(code), message});
        // The connection to the game server has no use without the room, so the client goes back
        // to the master server after the callback.
        SwitchServer();
        return;
    }
    activeRoom = std::make_shared<JoinedRoom>(pendingEntry ? pendingEntry->RoomName : std::nullopt, nullptr);
    // Marked as inside before the properties are applied, because ApplyPropertyChanges ignores
    // room properties without an active room.
    activeRoom->IsLocalClientInside = true;
    SetState(NetworkClientState::InRoom);
    // The local player still has number -1 here, so the list may add a placeholder for it. With
    // actors 1, 2 and 3 and the local number 3, all three are added, and ChangeLocalActorNumber
    // then puts the local player in place of the placeholder at 3.
    AddMissingActors(IntsOf(response.Params.Find(RoomParamKey::ActorList)));
    if (const Value* actor = response.Params.Find(RoomParamKey::ActorNr))
    {
        const auto* number = actor->TryGet<int32_t>();
        if (!number)
            throw PropertyTypeError("local actor number is not a 32-bit integer");
        ChangeLocalActorNumber(*number);
    }
    ApplyPropertyChanges(TableOrNone(response.Params.Find(RoomParamKey::GameProperties)).get(),
        TableOrNone(response.Params.Find(RoomParamKey::PlayerProperties)).get(), 0);
    if (ActiveRoom())
    {
        // Without a master client named by the server the lowest actor number is elected. The -1
        // says that nobody is leaving, so the election raises no callback.
        if (!activeRoom->MasterFromServer)
            ElectMasterClient(-1);
        if (sendNamePending)
            PublishOwnName();
        // Only an explicit create is reported here. A join that may create is reported with the
        // local ActorJoin event, where the actor number shows who came first. OnRoomEntered comes
        // with that event in both cases.
        if (response.OpCode == RoomOpCode::CreateRoom)
            RaiseCallback(NetworkCallback::OnRoomCreated, {});
    }
}

void RoomNetworkPeer::HandleRegionList(const OpResponse& response)
{
    const int16_t code = response.AnswerCode;
    if (code != 0)
    {
        if (code == 32767)
        {
            LogError("the region list was refused: the service has no room for more players");
            RaiseCallback(NetworkCallback::OnConnectFailed, {Value(int32_t(code))});
            SetState(NetworkClientState::ClosingConnection);
            Disconnect();
        }
        else
            LogError("region list failed: " + std::to_string(code) + " " + response.AnswerText.value_or(""));
        return;
    }
    // Codes and addresses are two arrays paired by position, so unequal lengths would pair a
    // region with another's address and the answer is refused.
    const auto codes = ArrayOrNone(response.Params.Find(RoomParamKey::Region));
    const auto addresses = ArrayOrNone(response.Params.Find(RoomParamKey::ServerAddress));
    if (!codes || !addresses || codes->items.size() != addresses->items.size())
    {
        LogError(std::string("region list without ") + (!codes ? "codes" : !addresses ? "addresses" : "matching arrays") + ": " +
                 LoggableText(response));
        return;
    }
    std::vector<CloudRegion> listed;
    for (size_t i = 0; i < codes->items.size(); ++i)
    {
        const auto text = TextOrNone(&codes->items[i]);
        if (!text || text->empty())
            continue;
        std::string lowered = *text;
        // Codes are lowered before they are parsed. The lambda takes an unsigned char because
        // tolower is undefined for negative values.
        std::transform(lowered.begin(), lowered.end(), lowered.begin(), [](unsigned char c) { return char(std::tolower(c)); });
        const RegionCode code = CloudRegion::ParseCode(lowered);
        if (!m_Config.Settings.RegionAllowed(code))
        {
            if (Detail(1))
                LogInfo(std::string("region ") + CloudRegion::CodeName(code) + " is not allowed");
            continue;
        }
        listed.emplace_back(code, lowered, TextOrNone(&addresses->items[i]).value_or(""));
    }
    regions = listed;
    // Only the fastest region choice goes on by itself from here. Otherwise the list is just
    // stored, without the regions that the settings do not allow.
    if (m_Config.Settings.Hosting != HostingChoice::FastestRegion)
        return;
    const RegionCode best = RoomNetworkService::StoredBestRegion();
    // A remembered region counts only if it is still in the filtered list. Then the pings are
    // skipped, and they remain the way on if the sign-in cannot be started.
    if (best != RegionCode::none)
        for (const CloudRegion& known : *regions)
            if (known.Code == best)
            {
                LogInfo(std::string("using the remembered region ") + CloudRegion::CodeName(best));
                if (StartForRegion(best))
                    return;
            }
    PingAllRegionsThenConnect();
}

void RoomNetworkPeer::PingAllRegionsThenConnect()
{
    if (!regions || regions->empty())
    {
        LogError("no regions to ping");
        return;
    }
    // Starts the measurement and returns at once; Service advances it through StepRegionPings.
    // Each ping is given the list's own element, and the results are read from that same list
    // afterwards.
    Pinger = std::make_unique<RegionPinger>(PingClock);
    for (CloudRegion& listed : *regions)
        Pinger->PingRegion(listed);
}

void RoomNetworkPeer::StepRegionPings()
{
    if (!Pinger)
        return;
    Pinger->Step();
    if (!Pinger->AllPingsFinished())
        return;
    // The pinger is released before the choice is made, so the next Service call does not choose a
    // second time.
    Pinger.reset();
    const CloudRegion* best = regions ? RegionPinger::LowestPingRegion(*regions) : nullptr;
    if (!best)
    {
        LogError("no region answered");
        return;
    }
    // Stored so that a later region list can be answered without pinging, as long as the region is
    // still listed.
    RoomNetworkService::SetStoredBestRegion(best->Code);
    LogInfo(std::string("the fastest region is ") + best->CodeText + " at " + std::to_string(best->Ping) + " ms");
    StartForRegion(best->Code);
}

void RoomNetworkPeer::HandleFriends(const OpResponse& response)
{
    const auto online = ArrayOrNone(response.Params.Find(RoomParamKey::FriendsOnline));
    const auto rooms = ArrayOrNone(response.Params.Find(RoomParamKey::FriendsRoomNames));
    // Both arrays must answer every requested id: a shorter or longer one is refused.
    if (online && rooms && friendQuery && online->items.size() == friendQuery->size() && rooms->items.size() == friendQuery->size())
    {
        std::vector<FriendStatus> list;
        for (size_t i = 0; i < friendQuery->size(); ++i)
        {
            FriendStatus status;
            status.FriendId = (*friendQuery)[i];
            // Entries are matched by position: for a query of ann and bob, the second room name
            // and the second online flag are bob's. A flag of another kind counts as offline.
            status.RoomName = TextOrNone(&rooms->items[i]);
            const bool* on = online->items[i].TryGet<bool>();
            status.Online = on && *on;
            list.push_back(std::move(status));
        }
        m_Config.FriendsList = std::move(list);
    }
    else
        LogError("the friend answer does not match the query");
    // The query ends here even if the answer was refused, so that a new one can be sent. The
    // previous friends list stays in place in that case, and the callback is raised regardless.
    friendQuery.reset();
    fetchingFriends = false;
    friendListTime = Realtime::TickCount();
    // FriendAnswerAgeMs takes 0 to mean no answer yet. A tick count that happens to be 0 is stored
    // as 1, at the cost of one millisecond.
    if (friendListTime == 0)
        friendListTime = 1;
    RaiseCallback(NetworkCallback::OnFriendListRefreshed, {});
}

// Takes a full list when replace is set, otherwise changes to the known one. With A and B known,
// an update that delists B and brings C leaves A and C. A full list without a table empties
// everything.
void RoomNetworkPeer::HandleRoomList(const KeyValueTable* rooms, bool replace)
{
    if (replace)
        roomList.clear();
    if (rooms)
        for (const auto& [key, value] : *rooms)
        {
            const auto* name = key.TryGet<std::string>();
            if (!name)
                continue;
            auto info = std::make_shared<RoomInfo>(*name, TableOrNone(&value).get());
            if (info->IsDelisted)
                roomList.erase(*name);
            else
                roomList[*name] = info;
        }
    // The array is rebuilt from the keyed list each time, so the two agree before the callback is
    // raised.
    roomListArray.clear();
    for (const auto& entry : roomList)
        roomListArray.push_back(entry.second);
    RaiseCallback(NetworkCallback::OnRoomListChanged, {});
}

// Entry 0 of the table selects the mode: 10 sets up datagram encryption from entries 1 and 2, 0
// sets the payload secret from entry 1. An absent or other mode throws, which OperationAnswered
// logs as a refused answer.
void RoomNetworkPeer::ApplyEncryptionData(const KeyValueTable& data)
{
    if (authScheme == AuthenticationMode::EachServer && DebugThreshold == PeerDebugLevel::Errors)
    {
        LogWarning("encryption data ignored on a connection that authenticates on each server");
        return;
    }
    const Value* mode = data.Find(Value(uint8_t(0)));
    const uint8_t* modeByte = mode ? mode->TryGet<uint8_t>() : nullptr;
    auto bytesAt = [&](uint8_t key) {
        const Value* value = data.Find(Value(key));
        const auto* bytes = value ? value->TryGet<Value::Bytes>() : nullptr;
        return bytes ? std::vector<uint8_t>(*bytes) : std::vector<uint8_t>();
    };
    if (modeByte && *modeByte == 10)
        SetupDatagramEncryption(bytesAt(1), bytesAt(2));
    else if (modeByte && *modeByte == 0)
        SetPayloadSecret(bytesAt(1));
    else
        throw std::out_of_range("unknown encryption mode");
}

// The layer's own events are handled in the switch, and remaining codes below 200 go to the game's
// handlers. An exception from the layer or from a handler is logged here and ends the event, so
// handlers after the one that threw do not get it.
void RoomNetworkPeer::EventArrived(const EventRecord& event)
{
    try
    {
        if (Detail(1))
            LogInfo(event.ToText());
        int32_t sender = -1;
        if (const Value* actor = event.Params.Find(RoomParamKey::ActorNr))
        {
            const auto* number = actor->TryGet<int32_t>();
            if (!number)
                throw PropertyTypeError("sender is not a 32-bit integer");
            sender = *number;
        }
        // Looked up before the event is applied, so for an ActorJoin of a newcomer this is still
        // null. An event without an actor number has sender -1.
        const PlayerRef senderPlayer = PlayerById(sender);
        const Value content = event.Params.Get(RoomParamKey::EventContent);
        switch (event.EventCode)
        {
            case RoomEventCode::KickRequest:
                // The role is checked on the receiving side, so a request from any other actor
                // only leaves an error in the log. The master client's request makes this client
                // leave by itself.
                if (senderPlayer && senderPlayer->IsMasterClient())
                {
                    if (ActiveRoom())
                        SendLeaveRoom(false);
                }
                else
                    LogError("a kick request from " + (senderPlayer ? senderPlayer->ToText() : std::to_string(sender)) +
                             ", who is not the master client");
                return;
            case RoomEventCode::MasterAssignment:
            {
                // Only the current master client hands the role on.
                if (!senderPlayer || sender != MasterActorNumber())
                {
                    LogWarning("a master assignment from actor " + std::to_string(sender) + ", who is not the master client");
                    return;
                }
                const auto table = TableOrNone(&content);
                const Value* actor = table ? table->Find(Value(uint8_t(1))) : nullptr;
                const auto* number = actor ? actor->TryGet<int32_t>() : nullptr;
                if (!number)
                {
                    LogError("a master assignment without an actor number");
                    return;
                }
                // This event is the announcement, so it is applied without sending another one.
                // Entry 1 of its table is what AssignMasterClient writes on the sending client.
                AssignMasterClient(*number, false);
                return;
            }
            case RoomEventCode::TokenRefresh:
                if (!credentials)
                    credentials = std::make_shared<AuthenticationData>();
                credentials->AuthToken = TextOrNone(event.Params.Find(RoomParamKey::Token));
                cachedToken = credentials->AuthToken;
                return;
            case RoomEventCode::LobbyCounts:
            {
                const auto names = ArrayOrNone(event.Params.Find(RoomParamKey::LobbyName));
                const auto kinds = ArrayOrNone(event.Params.Find(RoomParamKey::LobbyKind));
                const auto peerCounts = ArrayOrNone(event.Params.Find(RoomParamKey::PeerCount));
                const auto rooms = ArrayOrNone(event.Params.Find(RoomParamKey::RoomCount));
                const size_t n = names ? names->items.size() : 0;
                // Every array must hold one entry per lobby; a shorter one is refused.
                if (!names || !kinds || !peerCounts || !rooms || kinds->items.size() != n || peerCounts->items.size() != n ||
                    rooms->items.size() != n)
                {
                    LogError("lobby statistics whose arrays differ in length are refused");
                    return;
                }
                lobbyTallies.clear();
                for (size_t i = 0; i < n; ++i)
                {
                    LobbyStats stats;
                    stats.Name = TextOrNone(&names->items[i]);
                    const auto* kind = kinds->items[i].TryGet<uint8_t>();
                    const auto* count = peerCounts->items[i].TryGet<int32_t>();
                    const auto* roomCount = rooms->items[i].TryGet<int32_t>();
                    // An entry of an unexpected kind counts as 0. The array lengths were compared
                    // above, so the index is valid in all four.
                    stats.LobbyKind = kind ? *kind : 0;
                    stats.PlayerCount = count ? *count : 0;
                    stats.RoomCount = roomCount ? *roomCount : 0;
                    lobbyTallies.push_back(stats);
                }
                RaiseCallback(NetworkCallback::OnLobbyStatsReceived, {});
                return;
            }
            case RoomEventCode::ServiceCounts:
            {
                auto intAt = [&](uint8_t key) {
                    const Value* v = event.Params.Find(key);
                    const auto* n = v ? v->TryGet<int32_t>() : nullptr;
                    return n ? *n : 0;
                };
                roomPlayerTally = intAt(RoomParamKey::PeerCount);
                masterPlayerTally = intAt(RoomParamKey::MasterPeerCount);
                roomTally = intAt(RoomParamKey::RoomCount);
                return;
            }
            case RoomEventCode::RoomList:
            case RoomEventCode::RoomListUpdate:
                HandleRoomList(TableOrNone(event.Params.Find(RoomParamKey::RoomList)).get(), event.EventCode == RoomEventCode::RoomList);
                return;
            case RoomEventCode::ServiceError:
                if (!m_Config.EventReceived.empty())
                    for (auto& handler : m_Config.EventReceived)
                        handler(event.EventCode, event.Params.Get(RoomParamKey::ErrorInfo), sender);
                else
                    LogWarning("service error: " + LoggableText(event));
                return;
            case RoomEventCode::PropertiesChanged:
            {
                const Value* targetValue = event.Params.Find(RoomParamKey::TargetActor);
                const auto* target = targetValue ? targetValue->TryGet<int32_t>() : nullptr;
                const auto table = TableOrNone(event.Params.Find(RoomParamKey::Properties));
                if (!target || !table)
                {
                    LogError("a property event without its target or table");
                    return;
                }
                // Target 0 means the room's properties, any other number the actor whose
                // properties changed.
                if (*target == 0)
                {
                    ApplyPropertyChanges(table.get(), nullptr, 0);
                    if (m_Config.Objects && ActiveRoom())
                        m_Config.Objects->RoomPropertiesChanged(*table, sender);
                }
                else
                    ApplyPropertyChanges(nullptr, table.get(), *target);
                return;
            }
            case RoomEventCode::ActorJoin:
            {
                const auto properties = TableOrNone(event.Params.Find(RoomParamKey::PlayerProperties));
                PlayerRef player = PlayerById(sender);
                bool wasInactive = false;
                if (player)
                {
                    // A known player is either a returning inactive one or one already added from
                    // the actor list, including the local player. Its old inactive flag is kept so
                    // that a return can be reported after the arrival.
                    wasInactive = player->IsInactive;
                    player->CacheProperties(properties.get());
                    player->IsInactive = false;
                }
                else
                {
                    player = std::make_shared<RoomPlayer>(sender == ownPlayer->ActorId(), sender, properties.get());
                    AddPlayer(sender, player);
                }
                if (sender == ownPlayer->ActorId())
                {
                    AddMissingActors(IntsOf(event.Params.Find(RoomParamKey::ActorList)));
                    // With a join that may create, actor number 1 shows that this client was the
                    // first in the room and so created it. OnRoomCreated is raised before
                    // OnRoomEntered.
                    if (lastJoinKind == JoinKind::JoinElseCreate && ownPlayer->ActorId() == 1)
                        RaiseCallback(NetworkCallback::OnRoomCreated, {});
                    RaiseCallback(NetworkCallback::OnRoomEntered, {});
                    return;
                }
                if (m_Config.Objects)
                    m_Config.Objects->ForgetLastViewUpdates();
                RaiseCallback(NetworkCallback::OnPlayerArrived, {BoxPlayer(player)});
                if (wasInactive)
                    RaiseCallback(NetworkCallback::OnPlayerPresenceChanged, {BoxPlayer(player)});
                return;
            }
            case RoomEventCode::ActorLeave: HandlePlayerLeft(sender, event); return;
            case RoomEventCode::RemoteCall:
            case RoomEventCode::ViewUpdateUnreliable:
            case RoomEventCode::SpawnObject:
            case RoomEventCode::DespawnObject:
            case RoomEventCode::ViewUpdateReliable:
            case RoomEventCode::DespawnActorObjects:
            case RoomEventCode::OwnershipAsk:
            case RoomEventCode::OwnershipHandover:
                if (m_Config.Objects)
                    m_Config.Objects->ObjectEventArrived(event.EventCode, content, sender);
                return;
            default: break;
        }
        // Codes from 200 up that the switch does not know are ignored without a log line and do
        // not reach the game's handlers.
        if (event.EventCode >= 200)
            return;
        // A game event from someone who is not (or no longer) in the room is dropped.
        if (!senderPlayer)
        {
            LogWarning("event " + std::to_string(event.EventCode) + " from actor " + std::to_string(sender) +
                       ", who is not in the room, is dropped");
            return;
        }
        if (m_Config.EventReceived.empty())
        {
            LogWarning("event " + std::to_string(event.EventCode) + " has no receiver");
            return;
        }
        for (auto& handler : m_Config.EventReceived)
            handler(event.EventCode, content, sender);
    }
    catch (const std::exception& error)
    {
        LogError("refused event " + std::to_string(event.EventCode) + ": " + error.what());
    }
}

// Applies property tables in one of two shapes. With a target of 1 or more the player table
// belongs to that actor; with 0 it is keyed by actor number and may cover several players. Either
// table may be null, and room properties are taken only while a room is active.
void RoomNetworkPeer::ApplyPropertyChanges(const KeyValueTable* roomProperties, const KeyValueTable* playerProperties, int32_t target)
{
    if (playerProperties && playerProperties->Count() > 0)
    {
        if (target >= 1)
        {
            if (PlayerRef player = PlayerById(target))
            {
                const KeyValueTable* sub = PropertiesForActor(playerProperties, target);
                player->CacheProperties(sub);
                RaiseCallback(NetworkCallback::OnPlayerPropsChanged, {BoxPlayer(player), Value(std::make_shared<KeyValueTable>(*sub))});
            }
        }
        else
        {
            for (const auto& [key, value] : *playerProperties)
            {
                const auto* actor = key.TryGet<int32_t>();
                const auto sub = TableOrNone(&value);
                if (!actor || !sub)
                {
                    LogError("a player property table not keyed by actor numbers is refused");
                    continue;
                }
                PlayerRef player = PlayerById(*actor);
                if (!player)
                {
                    // Properties may come for an actor not known yet, for example on entering a
                    // room. The player is then created with the name found in its table.
                    const auto nick = TextOrNone(sub->Find(Value(PlayerKey::NickName)));
                    player = std::make_shared<RoomPlayer>(false, *actor, nick.value_or(""));
                    AddPlayer(*actor, player);
                }
                player->CacheProperties(sub.get());
                RaiseCallback(NetworkCallback::OnPlayerPropsChanged, {BoxPlayer(player), Value(sub)});
            }
        }
    }
    if (roomProperties && ActiveRoom())
    {
        activeRoom->CacheProperties(roomProperties);
        // The receiver gets a copy, since the table passed in belongs to the answer or event being
        // handled.
        RaiseCallback(NetworkCallback::OnRoomPropsChanged, {Value(std::make_shared<KeyValueTable>(*roomProperties))});
    }
}

// Accepts both shapes: for actor 3, a table with a sub-table under 3 gives that sub-table, and a
// flat one is returned as it is. The result points into the table given, so it lives no longer
// than that.
const KeyValueTable* RoomNetworkPeer::PropertiesForActor(const KeyValueTable* table, int32_t actor)
{
    if (!table)
        return nullptr;
    if (const Value* sub = table->Find(Value(actor)))
        if (const auto* inner = sub->TryGet<std::shared_ptr<KeyValueTable>>(); inner && *inner)
            return inner->get();
    return table;
}

PlayerRef RoomNetworkPeer::PlayerById(int32_t actor) const
{
    auto found = players.find(actor);
    return found == players.end() ? nullptr : found->second;
}

void RoomNetworkPeer::AddPlayer(int32_t actor, PlayerRef player)
{
    // An existing entry is never replaced here. ChangeLocalActorNumber writes to the map directly
    // because it has to replace a placeholder.
    if (players.count(actor))
    {
        LogError("actor " + std::to_string(actor) + " is in the room already");
        return;
    }
    players[actor] = std::move(player);
    RebuildPlayerArrays();
}

void RoomNetworkPeer::DropPlayer(int32_t actor, const PlayerRef& player)
{
    players.erase(actor);
    if (!player || !player->IsLocal())
        RebuildPlayerArrays();
}

void RoomNetworkPeer::AddMissingActors(const std::vector<int32_t>& actors)
{
    // Adds nameless placeholders for actors known only by number; their properties are cached
    // later. Players already present are left alone, so the same list can be applied twice.
    for (int32_t actor : actors)
        if (actor != ownPlayer->ActorId() && !players.count(actor))
            AddPlayer(actor, std::make_shared<RoomPlayer>(false, actor, std::string()));
}

void RoomNetworkPeer::ChangeLocalActorNumber(int32_t actor)
{
    // The old entry is found by the number the player still has, so this comes before the change.
    // It is removed only if it really is the local player. In CleanUpAfterRoom the map is already
    // empty and there is nothing to remove.
    auto found = players.find(ownPlayer->ActorId());
    if (found != players.end() && found->second == ownPlayer)
        players.erase(found);
    ownPlayer->ChangeLocalActorId(actor);
    players[actor] = ownPlayer;
    RebuildPlayerArrays();
}

// Both lists are derived from the players map, so a change to the map has to be followed by this
// call or the lists handed to game code go stale.
void RoomNetworkPeer::RebuildPlayerArrays()
{
    allPlayers.clear();
    otherPlayers.clear();
    for (const auto& entry : players)
    {
        allPlayers.push_back(entry.second);
        if (!entry.second->IsLocal())
            otherPlayers.push_back(entry.second);
    }
}

std::vector<int32_t> RoomNetworkPeer::ActorNumbers() const
{
    std::vector<int32_t> numbers;
    for (const auto& entry : players)
        numbers.push_back(entry.first);
    return numbers;
}

std::shared_ptr<KeyValueTable> RoomNetworkPeer::LocalPlayerProperties() const
{
    if (ownPlayer)
        return ownPlayer->AllProperties();
    auto table = std::make_shared<KeyValueTable>();
    table->SetItem(Value(PlayerKey::NickName), Value(m_OwnName));
    return table;
}

// Handles both an actor that leaves for good and one that stays as inactive. Actor 2 leaving with
// the flag true is reported and kept in the players; a later leave with the flag false removes it.
// The master client is settled before the player is removed.
void RoomNetworkPeer::HandlePlayerLeft(int32_t actor, const EventRecord& event)
{
    if (Detail(1))
        LogInfo("actor " + std::to_string(actor) + " left: " + LoggableText(event));
    PlayerRef player = PlayerById(actor);
    if (!player)
    {
        LogError("actor " + std::to_string(actor) + " left but was not in the room");
        return;
    }
    const bool wasInactive = player->IsInactive;
    if (const Value* inactive = event.Params.Find(RoomParamKey::StayInactive))
    {
        const auto* flag = inactive->TryGet<bool>();
        if (!flag)
            throw PropertyTypeError("inactive flag is not a bool");
        player->IsInactive = *flag;
        if (*flag != wasInactive)
            RaiseCallback(NetworkCallback::OnPlayerPresenceChanged, {BoxPlayer(player)});
        if (wasInactive && *flag)
        {
            LogWarning("actor " + std::to_string(actor) + " became inactive twice");
            return;
        }
    }
    if (const Value* master = event.Params.Find(RoomParamKey::NewMasterClient))
    {
        const auto* number = master->TryGet<int32_t>();
        if (!number)
            throw PropertyTypeError("new master client is not a 32-bit integer");
        // A number other than 0 is the server's choice and is applied without an election. With 0
        // the master client stays as it is.
        if (*number != 0 && activeRoom)
        {
            activeRoom->SetMasterClientId(*number);
            AnnounceMasterClient();
        }
    }
    else if (activeRoom && !activeRoom->MasterFromServer)
        ElectMasterClient(actor);
    // The player has just become inactive and may come back, so it keeps its entry and its
    // objects.
    if (!wasInactive && player->IsInactive)
        return;
    DropPlayer(actor, player);
    if (m_Config.Objects && activeRoom && activeRoom->AutoCleanUp())
        m_Config.Objects->PlayerLeftRoom(actor);
    // The player is no longer in the map here, but the shared pointer keeps it alive for the
    // receivers.
    RaiseCallback(NetworkCallback::OnPlayerDeparted, {BoxPlayer(player)});
}

// Offline the local player is the master client. Without an active room the result is 0.
int32_t RoomNetworkPeer::MasterActorNumber() const
{
    if (m_Config.Offline)
        return ownPlayer->ActorId();
    if (JoinedRoom* room = ActiveRoom())
        return room->MasterClientId();
    return 0;
}

void RoomNetworkPeer::SetMasterActorNumber(int32_t actor)
{
    if (JoinedRoom* room = ActiveRoom())
        room->SetMasterClientId(actor);
}

void RoomNetworkPeer::ElectMasterClient(int32_t leaving)
{
    // The role changes only when the master client itself leaves or, with 0 or less, when nobody
    // leaves and a first choice is needed.
    if (!(leaving == MasterActorNumber() || leaving <= 0))
        return;
    int32_t next = std::numeric_limits<int32_t>::max();
    // With one player left it is the local one. Otherwise the lowest number except the leaving one
    // wins: with 1, 2 and 4 present and 1 leaving, 2 takes over. The leaving player is still in
    // the map, which is why it has to be excluded.
    if (players.size() < 2)
        next = ownPlayer->ActorId();
    else
        for (const auto& entry : players)
            if (entry.first != leaving && entry.first < next)
                next = entry.first;
    if (JoinedRoom* room = ActiveRoom())
        room->SetMasterClientId(next);
    if (leaving >= 1)
        RaiseCallback(NetworkCallback::OnMasterClientChanged, {BoxPlayer(PlayerById(next))});
}

void RoomNetworkPeer::AnnounceMasterClient()
{
    RaiseCallback(NetworkCallback::OnMasterClientChanged, {BoxPlayer(PlayerById(MasterActorNumber()))});
}

bool RoomNetworkPeer::AssignMasterClient(int32_t actor, bool announce)
{
    // Returns false for the present master client, where nothing would change, and for an actor
    // who is not in the room.
    if (actor == MasterActorNumber() || !players.count(actor))
        return false;
    if (announce)
    {
        auto content = std::make_shared<KeyValueTable>();
        content->SetItem(Value(uint8_t(1)), Value(actor));
        // The event goes out before the local change, so if it cannot be sent the room still has
        // its old master client. The receiving clients accept it only from the actor they hold as
        // master client.
        if (!RequestRaiseEvent(RoomEventCode::MasterAssignment, Value(content), true, nullptr))
            return false;
    }
    masterAssigned = true;
    if (JoinedRoom* room = ActiveRoom())
        room->SetMasterClientId(actor);
    RaiseCallback(NetworkCallback::OnMasterClientChanged, {BoxPlayer(PlayerById(actor))});
    return true;
}

bool RoomNetworkPeer::AssignMasterClientByProperty(int32_t actor)
{
    KeyValueTable change, expected;
    change.SetItem(Value(RoomKey::MasterClientId), Value(actor));
    // The present master client's number is sent along as the expected value of the change. The
    // local room is not touched here, so true means only that the request was sent.
    expected.SetItem(Value(RoomKey::MasterClientId), Value(MasterActorNumber()));
    return RoomOperationsPeer::SendRoomProperties(&change, &expected, false);
}

// Among actors 5, 2 and 7 with 2 excluded, the result is 5. An empty list gives -1, while a list
// with nobody but the excluded actor gives the largest 32-bit integer, so the two cases differ for
// the caller.
int32_t RoomNetworkPeer::LowestActorExcept(const std::vector<PlayerRef>& candidates, int32_t excluded)
{
    if (candidates.empty())
        return -1;
    int32_t lowest = std::numeric_limits<int32_t>::max();
    for (const PlayerRef& player : candidates)
        if (player && player->ActorId() != excluded && player->ActorId() < lowest)
            lowest = player->ActorId();
    return lowest;
}

void RoomNetworkPeer::CleanUpAfterLobby()
{
    roomList.clear();
    roomListArray.clear();
    // Runs both on the answer to leaving the lobby and when the master server disconnects. The
    // flag keeps OnLobbyExited from being raised a second time.
    if (inLobby)
    {
        inLobby = false;
        RaiseCallback(NetworkCallback::OnLobbyExited, {});
    }
}

void RoomNetworkPeer::CleanUpAfterRoom()
{
    // Both values are read before activeRoom is reset. Without an active room, as after a refused
    // entry, the general setting decides about the objects.
    const bool hadRoom = ActiveRoom() != nullptr;
    const bool cleanUp = hadRoom ? activeRoom->AutoCleanUp() : CleanUpOnLeave();
    if (cleanUp && m_Config.Objects)
        m_Config.Objects->LocalLeftRoom();
    masterAssigned = false;
    activeRoom.reset();
    players.clear();
    allPlayers.clear();
    otherPlayers.clear();
    roomList.clear();
    roomListArray.clear();
    fetchingFriends = false;
    // Puts the local player back under -1 in the emptied map and rebuilds the lists, so it is
    // again the only player, as after construction.
    ChangeLocalActorNumber(-1);
    if (hadRoom)
        RaiseCallback(NetworkCallback::OnRoomExited, {});
}

// Receivers run at once, inside the caller and in list order, so callers set their state first
// when receivers should see it. Because of the copy, a receiver removed during the pass is still
// called this time and an added one waits for the next callback.
void RoomNetworkPeer::RaiseCallback(NetworkCallback callback, CallbackArguments arguments)
{
    // A receiver may add or remove receivers: the list is copied first.
    const auto receivers = m_Config.CallbackReceivers;
    for (const auto& receiver : receivers)
        receiver(callback, arguments);
}
}
