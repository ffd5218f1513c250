#pragma once
// The rooms layer's static entry point for game code: the one networking peer,
// the settings that shape its traffic, the connect calls, the read-only view of
// the connection, rooms, players and events, and the per-frame service loop the
// game's main loop drives (Update).
#include "Network/RoomLayer/RoomNetworkPeer.h"

#include <memory>
#include <stdexcept>

namespace RoomLayer
{
enum class LinkState : int32_t
{
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
    InitialisingApplication = 4,
};

class RoomNetwork
{
public:
    static constexpr const char* kNotConnectedAddress = "not connected";
    static constexpr const char* kNoTrafficSummary = "no traffic statistics while offline or without a connection";

    // Start-up: the peer with the settings' transport, the custom types. Runs once
    // on first use; Shutdown ends the peer (tests start afresh with it).
    static void StartUp(const ServerSettingsAsset& settings = ServerSettingsAsset());
    static void Shutdown();

    // The whole state of one client of the layer. A process normally has one; a test
    // that plays several clients in one process makes one each and switches between
    // them, as several devices would take their turns.
    struct Session;
    static Session* CreateSession();
    static void DestroySession(Session* session);
    // Makes the session the one every call acts on (null: the process's own); the previous one.
    static Session* UseSession(Session* session);
    static RoomNetworkPeer* Peer();
    static RoomNetworkConfig& Config();
    static ServerSettingsAsset& Settings() { return Config().Settings; }

    // Settings.
    static std::string& ClientVersion() { return Config().ClientVersion; }
    static int32_t& LogDetail() { return Config().LogDetail; }
    static int32_t SendsPerSecond();
    static void SetSendsPerSecond(int32_t value);
    static int32_t SerializationsPerSecond();
    static void SetSerializationsPerSecond(int32_t value);
    static bool MessageQueueEnabled();
    static void SetMessageQueueEnabled(bool value);
    static bool Offline() { return Config().Offline; }
    static void SetOffline(bool value);
    static bool CleanUpOnLeave();
    static void SetCleanUpOnLeave(bool value);
    static bool& AlternatePortMode() { return Config().AlternatePortMode; }
    static bool AutoEnterLobby() { return Settings().EnterLobbyOnConnect; }
    static void SetAutoEnterLobby(bool value) { Settings().EnterLobbyOnConnect = value; }
    static bool RequestLobbyStatistics() { return Settings().WantLobbyStatistics; }
    static void SetRequestLobbyStatistics(bool value) { Settings().WantLobbyStatistics = value; }
    static bool RequireConnection();
    // Milliseconds between send passes and between view-serialisation passes.
    static int32_t SendIntervalMs();
    static int32_t SerializeIntervalMs();
    // After this long in the background the connection is dropped; 0.1 or less never.
    static float BackgroundDisconnectSeconds();
    static void SetBackgroundDisconnectSeconds(float seconds);
    // The connection was dropped while in the background, since start-up.
    static bool DroppedInBackground();

    // The facade's switches and counters; std::logic_error without a peer.
    static bool CountersEnabled();
    static void SetCountersEnabled(bool value);
    static bool DatagramChecksum();
    static void SetDatagramChecksum(bool value);
    static int32_t ResendAllowance();
    static void SetResendAllowance(int32_t value);
    static int32_t FastResendLimit();
    static void SetFastResendLimit(int32_t value);
    static int32_t UnreliableBacklogLimit();
    static void SetUnreliableBacklogLimit(int32_t value);
    static int32_t DroppedDatagramCount();
    static int32_t ResentReliableCount();
    static void ResetTrafficCounters();
    static std::string TrafficSummary();
    static int32_t RoundTripMs();
    static void FetchServerTime();
    static void FlushOutgoing();

    // Connection.
    static bool ConnectFromSettings(const std::string& version);
    static bool ConnectToOwnMaster(const std::string& address, int32_t port, const std::string& appId, const std::string& version);
    static bool ConnectInRegion(RegionCode region, const std::string& version);
    static bool ConnectToBestRegion(const std::string& version);
    static bool ConnectAgainToMaster();
    static bool ReconnectAndReturnToRoom();
    static void DropConnection();
    static void SelectTransport(Realtime::TransportProtocol protocol);
    // The peer's credentials: none without a peer, and set nowhere without one.
    static std::shared_ptr<AuthenticationData> Authentication();
    static void SetAuthentication(std::shared_ptr<AuthenticationData> credentials);

    // State.
    static bool HasConnection();
    static bool ConnectPending();
    static bool IsReadyForOperations();
    static LinkState GetLinkState();
    static NetworkClientState DetailedState();
    static bool IsRoomJoined() { return DetailedState() == NetworkClientState::InRoom; }
    static ServerRole CurrentServer();
    static std::string ActiveServerAddress();
    static RegionCode ConnectedRegion();
    static bool LocalIsMaster();
    static bool IsGuestInRoom();
    static int32_t ServerClockMs();
    static double ServerTimeSeconds();

    // Rooms and players.
    static PlayerRef OwnPlayer();
    static PlayerRef MasterPlayer();
    static const std::vector<PlayerRef>& AllPlayers();
    static const std::vector<PlayerRef>& RemotePlayers();
    static std::string LocalNickName();
    static void SetLocalNickName(const std::string& name);
    static JoinedRoom* ActiveRoom();
    // The local room while offline, none otherwise.
    static std::shared_ptr<JoinedRoom>& OfflineRoom();
    static std::vector<std::shared_ptr<RoomInfo>> RoomList();
    static bool LobbyEntered();
    static LobbyRef ActiveLobby();
    static void SetActiveLobby(const LobbyRef& lobby);
    static std::vector<LobbyStats> LobbyFigures();
    static void SetLobbyFigures(const std::vector<LobbyStats>& figures);
    static int32_t MasterPlayerTally();
    static int32_t RoomPlayerTally();
    static int32_t RoomTally();
    static int32_t TotalPlayerCount() { return MasterPlayerTally() + RoomPlayerTally(); }
    static bool EnterLobby(const LobbyRef* lobby = nullptr);
    static bool ExitLobby();
    static bool MakeRoom(const std::optional<std::string>& name, const RoomCreationOptions* options = nullptr,
        const LobbyRef* lobby = nullptr, const std::optional<TextList>& expectedUsers = std::nullopt);
    static bool EnterRoom(const std::string& name, const std::optional<TextList>& expectedUsers = std::nullopt);
    static bool EnterOrMakeRoom(const std::string& name, const RoomCreationOptions* options = nullptr, const LobbyRef* lobby = nullptr,
        const std::optional<TextList>& expectedUsers = std::nullopt);
    static bool EnterAnyRoom(const Realtime::KeyValueTable* expectedProperties = nullptr, uint8_t expectedMaxPlayers = 0,
        uint8_t matchmakingMode = 0, const LobbyRef* lobby = nullptr, const std::optional<std::string>& lobbyFilter = std::nullopt,
        const std::optional<TextList>& expectedUsers = std::nullopt);
    // Back into a room this client was in (no offline form).
    static bool ReturnToRoom(const std::string& name);
    static bool QueryRoomList(const LobbyRef* lobby, const std::optional<std::string>& lobbyFilter);
    static bool ExitRoom(bool becomeInactive = false);
    static void SetLocalPlayerProperties(const Realtime::KeyValueTable* properties);
    // Local only: the listed keys go, or with none listed the whole table.
    static void RemoveLocalPlayerProperties(const std::vector<Realtime::Value>* keys);
    static bool RaiseRoomEvent(uint8_t eventCode, const Realtime::Value& content, bool reliable, const EventSendOptions* options);
    // std::invalid_argument for a null player.
    static bool HandOverMasterClient(const PlayerRef& player);
    static bool KickPlayer(const PlayerRef& player);
    static bool LookUpFriends(const TextList& userIds);
    // A call of the service's web hook by path (answered through OnWebCallResult).
    static bool CallWebHook(const std::string& path, const Realtime::Value& parameters);
    static std::vector<FriendStatus>& FriendsList() { return Config().FriendsList; }
    static int32_t FriendsAgeMs();

    // The service loop: dispatch, then a send pass when its interval has passed.
    static void Update();

private:
    static bool RefuseWhileConnected(const char* what);
    static bool RoomOperationsAllowed();
    static const LobbyRef* LobbyOrActive(const LobbyRef* lobby);
    static bool RefuseSecondOfflineRoom();
    static RoomNetworkPeer& RequirePeer();
    static void EnterOfflineRoom(const std::optional<std::string>& name, const RoomCreationOptions* options, bool created);
    static bool EnterNamedRoom(const std::string& name, const RoomCreationOptions* options, const LobbyRef* lobby,
        bool createIfMissing, const std::optional<TextList>& expectedUsers);
};
}
