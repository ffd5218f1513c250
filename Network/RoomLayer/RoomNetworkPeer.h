#pragma once
// The rooms layer's one networking object: the client state machine that moves
// between the name, master and game servers, the handling of every operation
// answer and event, the room's players and master client, and the callbacks the
// layer raises. It is its own listener of the facade, and the host of the room
// and player objects.
#include "Network/RoomLayer/RegionPing.h"
#include "Network/RoomLayer/RoomCallbacks.h"
#include "Network/RoomLayer/RoomHost.h"
#include "Network/RoomLayer/RoomOperations.h"
#include "Network/RoomLayer/RoomPlayer.h"
#include "Network/RoomLayer/ServerSettings.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace RoomLayer
{
enum class NetworkClientState : int32_t
{
    Idle = 1,
    MasterServerAuthenticated = 3,
    InLobby = 4,
    MasterServerLeaving = 5,
    GameServerConnecting = 6,
    GameServerConnected = 7,
    RoomEntering = 8,
    InRoom = 9,
    GameServerLeaving = 11,
    MasterServerConnecting = 12,
    ClosingConnection = 14,
    NoPeer = 15,
    MasterServerReady = 16,
    NameServerConnecting = 17,
    NameServerConnected = 18,
    NameServerLeaving = 19,
    AuthenticationPending = 20,
};
const char* NetworkClientStateName(NetworkClientState state);

enum class ServerRole : int32_t
{
    Master = 0,
    Game = 1,
    Name = 2,
};

enum class AuthenticationMode : int32_t
{
    EachServer = 0,
    Once = 1,
    OnceSecureSocket = 2,
};

enum class JoinKind : int32_t
{
    Create = 0,
    Join = 1,
    RandomJoin = 2,
    JoinElseCreate = 3,
};

namespace RoomEventCode
{
constexpr uint8_t RemoteCall = 200;
constexpr uint8_t ViewUpdateUnreliable = 201;
constexpr uint8_t SpawnObject = 202;
constexpr uint8_t KickRequest = 203;
constexpr uint8_t DespawnObject = 204;
constexpr uint8_t ViewUpdateReliable = 206;
constexpr uint8_t DespawnActorObjects = 207;
constexpr uint8_t MasterAssignment = 208;
constexpr uint8_t OwnershipAsk = 209;
constexpr uint8_t OwnershipHandover = 210;
constexpr uint8_t OrphanViews = 211;
constexpr uint8_t TokenRefresh = 223;
constexpr uint8_t LobbyCounts = 224;
constexpr uint8_t ServiceCounts = 226;
constexpr uint8_t RoomListUpdate = 229;
constexpr uint8_t RoomList = 230;
constexpr uint8_t ServiceError = 251;
constexpr uint8_t PropertiesChanged = 253;
constexpr uint8_t ActorLeave = 254;
constexpr uint8_t ActorJoin = 255;
}

// The scene half of the layer (networked views, their objects, remote calls): the
// peer hands it the events of networked objects and the moments it depends on.
class NetworkObjectEvents
{
public:
    virtual ~NetworkObjectEvents() = default;
    // Events 200-211 apart from the kick and master ones, with the sender's actor number.
    virtual void ObjectEventArrived(uint8_t code, const Realtime::Value& content, int32_t sender) = 0;
    // The serialisation pass of the service loop.
    virtual void SendViewUpdates() = 0;
    // Another actor joined: the next delta record of every view is a full one.
    virtual void ForgetLastViewUpdates() = 0;
    // A player left a room that cleans up after its players.
    virtual void PlayerLeftRoom(int32_t actor) = 0;
    // The local client left a room that cleans up after it.
    virtual void LocalLeftRoom() = 0;
    // The room's properties changed, set by that actor; the scene property follows the master only.
    virtual void RoomPropertiesChanged(const Realtime::KeyValueTable& properties, int32_t sender) = 0;
};

// What the peer reads of the static API's settings; the static API owns one.
struct RoomNetworkConfig
{
    int32_t LogDetail = 0;
    bool AutoEnterLobby = false;
    bool Offline = false;
    bool RequestLobbyStatistics = false;
    bool AlternatePortMode = false;
    bool AppQuitting = false;
    std::string ClientVersion = "1.0";
    ServerSettingsAsset Settings;
    // The game's events (codes below 200): code, content, sender actor.
    std::vector<std::function<void(uint8_t, const Realtime::Value&, int32_t)>> EventReceived;
    // Where the callbacks go (the script objects' messages, or the game's own listeners).
    std::vector<std::function<void(NetworkCallback, const CallbackArguments&)>> CallbackReceivers;
    std::vector<FriendStatus> FriendsList;
    // The networked objects of this client, when the scene half is in use.
    std::shared_ptr<NetworkObjectEvents> Objects;
};

class RoomNetworkPeer : public RoomOperationsPeer, public Realtime::PeerListener, public RoomHost
{
public:
    static constexpr const char* kNameServerApplication = "sedge-name-server";
    static constexpr const char* kDefaultNameServerHost = "127.0.0.1";

    RoomNetworkPeer(RoomNetworkConfig& config, const std::string& playerName, Realtime::TransportProtocol protocol);
    ~RoomNetworkPeer() override;

    // The facade's connect is closed to callers: only the entry points below connect.
    bool Connect(const std::string& address, const std::string& applicationName, const Realtime::Value& customInitData) override;
    bool Connect(const std::string& address, ServerRole role);
    bool StartAtNameServer();
    bool StartForRegion(RegionCode region);
    bool ReturnToMaster();
    bool ReconnectAndReturnToRoom();
    bool RepeatLastConnect();
    void Disconnect() override;
    void SwitchServer();
    bool Authenticate();
    bool RequestRegionList();
    void SelectProtocolFor(ServerRole role);
    std::string NameServerEndpoint() const;
    std::string ApplicationVersionText() const;
    bool WantsLobbyStatistics() const;
    bool HasAuthToken() const;
    const std::string& OwnName() const { return m_OwnName; }
    void SetOwnName(const std::optional<std::string>& name);
    void PublishOwnName();
    JoinedRoom* ActiveRoom() const;
    int32_t FriendAnswerAgeMs() const;

    // Request overrides: the bookkeeping of the pending room entry.
    bool RequestCreate(RoomEntryRequest request);
    bool RequestJoin(RoomEntryRequest request);
    bool RequestRandomJoin(const RandomJoinRequest& request);
    bool RequestFriends(const TextList& userIds);
    bool RequestRaiseEvent(uint8_t code, const Realtime::Value& content, bool reliable, const EventSendOptions* options);

    // The facade's listener.
    void DebugOutput(Realtime::PeerDebugLevel level, const std::string& text) override;
    void OperationAnswered(const Realtime::OpResponse& response) override;
    void StatusReported(int32_t statusCode) override;
    void EventArrived(const Realtime::EventRecord& event) override;

    void HandleRoomEntered(const Realtime::OpResponse& response);
    void ApplyEncryptionData(const Realtime::KeyValueTable& data);
    void ApplyPropertyChanges(const Realtime::KeyValueTable* roomProperties, const Realtime::KeyValueTable* playerProperties,
        int32_t target);
    static const Realtime::KeyValueTable* PropertiesForActor(const Realtime::KeyValueTable* table, int32_t actor);
    PlayerRef PlayerById(int32_t actor) const;
    void AddPlayer(int32_t actor, PlayerRef player);
    void DropPlayer(int32_t actor, const PlayerRef& player);
    void AddMissingActors(const std::vector<int32_t>& actors);
    void ChangeLocalActorNumber(int32_t actor);
    void RebuildPlayerArrays();
    std::shared_ptr<Realtime::KeyValueTable> LocalPlayerProperties() const;
    void HandlePlayerLeft(int32_t actor, const Realtime::EventRecord& event);
    int32_t MasterActorNumber() const;
    void SetMasterActorNumber(int32_t actor);
    void ElectMasterClient(int32_t leaving);
    void AnnounceMasterClient();
    bool AssignMasterClient(int32_t actor, bool announce);
    bool AssignMasterClientByProperty(int32_t actor);
    static int32_t LowestActorExcept(const std::vector<PlayerRef>& players, int32_t excluded);
    void CleanUpAfterLobby();
    void CleanUpAfterRoom();
    void RaiseCallback(NetworkCallback callback, CallbackArguments arguments) override;

    // RoomHost.
    bool IsOfflineMode() const override { return m_Config.Offline; }
    const JoinedRoom* CurrentRoom() const override { return ActiveRoom(); }
    PlayerRef FindPlayer(int32_t actor) const override { return PlayerById(actor); }
    std::vector<int32_t> ActorNumbers() const override;
    int32_t MasterClientActor() const override { return MasterActorNumber(); }
    // The host's reference forms beside the operations' pointer forms.
    using RoomOperationsPeer::SendRoomProperties;
    using RoomOperationsPeer::SendPlayerProperties;
    bool SendRoomProperties(const Realtime::KeyValueTable& properties, const Realtime::KeyValueTable* expected, bool webForward) override
    {
        return RoomOperationsPeer::SendRoomProperties(&properties, expected, webForward);
    }
    bool SendPlayerProperties(int32_t actor, const Realtime::KeyValueTable& properties, const Realtime::KeyValueTable* expected,
        bool webForward) override
    {
        return RoomOperationsPeer::SendPlayerProperties(actor, &properties, expected, webForward);
    }
    void PublishLocalNickName(const std::string& name) override { SetOwnName(name); }

    void SetState(NetworkClientState next)
    {
        const bool changed = state != next;
        state = next;
        if (changed && StateChanged)
            StateChanged(next);
    }
    // Hears every change of the client state (diagnostics and tests).
    std::function<void(NetworkClientState)> StateChanged;

    // Pings every listed region, then connects to the fastest (stepped by Service).
    void PingAllRegionsThenConnect();
    void StepRegionPings();
    std::unique_ptr<RegionPinger> Pinger;
    // The pinger's clock (tests); a steady clock by default.
    RegionPinger::Clock PingClock;

    // The disconnect a failure status asked for, then the connect to the next server that a
    // disconnect asked for; run after each dispatch pass.
    void RunDeferredConnect();

    // One pass of the service loop: dispatch what arrived, send what is queued.
    void Service();

    // The application id and (when given) the game version of the next connection, trimmed.
    void SetApplication(const std::string& applicationId, const std::string& version);

    // State.
    std::string appId;
    std::shared_ptr<AuthenticationData> credentials;
    std::optional<std::string> cachedToken;
    AuthenticationMode authScheme = AuthenticationMode::EachServer;
    int32_t cipherMode = 0;
    bool viaNameServer = false;
    std::string masterAddress;
    std::string gameAddress;
    ServerRole server = ServerRole::Master;
    NetworkClientState state = NetworkClientState::Idle;
    bool firstConnectPending = false;
    bool inLobby = false;
    LobbyRef lobby = LobbyRef::DefaultLobby;
    std::vector<LobbyStats> lobbyTallies;
    std::map<std::string, std::shared_ptr<RoomInfo>> roomList;
    std::vector<std::shared_ptr<RoomInfo>> roomListArray;
    bool sendNamePending = false;
    std::shared_ptr<JoinedRoom> activeRoom;
    PlayerRef ownPlayer;
    int32_t masterPlayerTally = 0, roomPlayerTally = 0, roomTally = 0;
    JoinKind lastJoinKind = JoinKind::Create;
    std::optional<RoomEntryRequest> pendingEntry;
    bool authSent = false;
    // The authentication under way is a return on the token kept from the last
    // connection; its refusal is the token's expiry, not a failure.
    bool returnOnKeptToken = false;
    std::optional<TextList> friendQuery;
    int32_t friendListTime = 0;
    bool fetchingFriends = false;
    std::optional<std::vector<CloudRegion>> regions;
    RegionCode region = RegionCode::eu;
    std::map<int32_t, PlayerRef> players;
    std::vector<PlayerRef> otherPlayers;
    std::vector<PlayerRef> allPlayers;
    bool masterAssigned = false;
    std::map<std::string, int32_t> RemoteCallIndex;
    bool repeatingConnect = false;

    // The room request being carried to the game server keeps its own copies.
    RoomCreationOptions PendingOptions;
    LobbyRef PendingLobby;

private:
    bool Detail(int32_t level) const { return m_Config.LogDetail >= level; }
    void ClearToken();
    std::optional<std::string> TokenForConnect() const;
    void RewriteAlternativePort(std::string& address) const;
    void HandleAuthentication(const Realtime::OpResponse& response);
    void HandleMasterRoomRequest(const Realtime::OpResponse& response);
    void HandleRegionList(const Realtime::OpResponse& response);
    void HandleFriends(const Realtime::OpResponse& response);
    void HandleRoomList(const Realtime::KeyValueTable* rooms, bool replace);
    void KeepPendingEntry(const RoomEntryRequest& request);

    RoomNetworkConfig& m_Config;
    std::string m_OwnName;
    std::string m_LastAddress;
    std::string m_LastApplication;
    ServerRole m_LastRole = ServerRole::Master;
    std::optional<ServerRole> m_DeferredConnect;
    bool m_DisconnectDeferred = false;
};
}
