/*
 * Declares the session controller that user interface code, such as the HUD panel, drives
 * directly. Settings live in instance fields behind thin accessors, and state that must be one per
 * process lives in static members. Control enters through the Launch methods, whose short
 * overloads fill in defaults and forward to the longest one, and leaves through the Halt methods.
 * The message handlers are fixed while the event callbacks are virtual, so a game customises the
 * callbacks in a derived class. Several pointers double as state: a null client, match service,
 * match or match list means that part is not in use.
 */
#pragma once
// The component a game places to run a networked game: its settings, the one
// instance per process, the transport in use, start points, starting and
// stopping a server, client or host, the scene the game is in, and the
// connection and player events as overridable callbacks.
#include <cstdint>

#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/VNETModule/NetworkMatch.h"
#include "ScriptAPI/VNETModule/TransportConfiguration.h"
#include "ScriptAPI/VNETModule/TransportEndPoint.h"

namespace SedgeEngine
{
// Forward declarations are enough because this header uses these types only as pointers. A source
// file that calls into them has to include their own headers.
struct GameObject;
struct Transform;
}

namespace SedgeEngine::Networking
{
struct NetworkClient;
struct NetworkConnection;
struct NetworkMessage;
struct NetworkMigrationManager;
struct NetworkPlayerSlot;
struct NetworkReader;

// The inline setters store a value and do nothing more, so changing a setting through them does
// not by itself push anything to a running session. Object pointers are plain fields, and the type
// declares no destructor that would free them.
struct NetworkManager : MonoBehaviour
{
    using GameObjects = System::Collections::Generic::List<GameObject*>;
    using Transforms = System::Collections::Generic::List<Transform*>;
    using ChannelKinds = System::Collections::Generic::List<int32_t>;
    using MatchList = System::Collections::Generic::List<Match::MatchSummary*>;

    static inline const char* const kDefaultServerAddress = "localhost";
    static inline const char* const kDefaultMatchServiceHost = "localhost";
    static inline const char* const kDefaultMatchName = "default";
    // A service host of this name means this machine.
    static inline const char* const kLocalServiceHost = "local";
    static inline const char* const kPlainScheme = "http://";
    static inline const char* const kSecureScheme = "https://";
    // All bits set, obtained by inverting zero, so that an id of zero stays distinct from having
    // no network.
    static constexpr Match::NetworkID kNoNetwork = ~Match::NetworkID(0);
    // A pending limit of this leaves each channel's own limit.
    static constexpr int32_t kChannelOwnPendingLimit = 512;
    static constexpr int32_t kPendingLimitOption = 1;
    static constexpr int32_t kFragmentationOption = 2;

    // The initialisers in this block hold unless the constructor sets the member itself. The port
    // is kept in 32 bits although a port number ends at 65535, and the setter does no range check,
    // so the caller keeps the value in range.
    int32_t m_ServerPort = 7777;
    bool m_BindToAddress = false;
    System::String* m_BindAddress = nullptr;
    System::String* m_ServerAddress = nullptr;
    bool m_KeepAcrossScenes = true;
    bool m_RunWhenUnfocused = true;
    bool m_CheckScriptTable = true;
    float m_MaxSendDelay = 0.01f;
    int32_t m_FilterLevel = 2;
    GameObject* m_PlayerTemplate = nullptr;
    bool m_AddPlayerOnConnect = true;
    int32_t m_StartPointChoice = 0;
    System::String* m_OfflineSceneName = nullptr;
    System::String* m_OnlineSceneName = nullptr;
    // Starts null. There is a getter but no setter, so scripts change the set of templates by
    // editing the list the getter returns.
    GameObjects* m_SpawnableTemplates = nullptr;
    bool m_UseCustomConfig = false;
    int32_t m_ConnectionLimit = 4;
    ConnectionConfig* m_ConnectionSettings = nullptr;
    GlobalConfig* m_GlobalSettings = nullptr;
    // The kinds are kept as plain integers. They are the source from which the connection
    // settings' channels are rebuilt, so a change to those channels alone can be lost at the next
    // rebuild.
    ChannelKinds* m_ChannelKinds = nullptr;
    bool m_ServeWebSockets = false;
    bool m_SimulateNetwork = false;
    int32_t m_SimulatedLatencyMs = 1;
    float m_SimulatedLossPercent = 0;
    // The starting value of 16 differs from kChannelOwnPendingLimit, so by default this one limit
    // is meant to apply in place of each channel's own.
    int32_t m_ChannelPendingLimit = 16;
    bool m_ChannelFragmentation = true;
    System::String* m_MatchServiceHost = nullptr;
    // 443 is the standard HTTPS port. The panel pairs it with a secure connection and uses a
    // different port for the local service.
    int32_t m_MatchServicePort = 443;
    System::String* m_NewMatchName = nullptr;
    uint32_t m_NewMatchSize = 4;
    // Set through AttachMigration rather than a property setter. Null means no host migration is
    // attached.
    NetworkMigrationManager* m_HostMigration = nullptr;
    EndPoint* m_TunnelEndPoint = nullptr;
    bool m_ClientSceneLoaded = false;
    bool m_NetworkActive = false;
    // Null when there is no client. A client that is present may still be connecting, so test its
    // connected state as well before treating the session as up.
    NetworkClient* m_ActiveClient = nullptr;
    // Null while no match is current. The panel offers to create, find or join a match only in
    // that state.
    Match::MatchConnectionInfo* m_CurrentMatch = nullptr;
    // Doubles as the switch for matchmaking: null means it is off. The panel also stops offering
    // the direct launch buttons and keys once this is set.
    Match::MatchmakerClient* m_MatchService = nullptr;
    // Null and empty mean different things. Null shows the menu to create or find a match, while
    // an empty list shows a result with no matches and a way back.
    MatchList* m_MatchList = nullptr;

    // The static members from here on belong to the process and not to one component. They outlive
    // any single manager, and a second manager sees the same values. Being inline, they have one
    // definition however many source files include this header.
    static inline System::String* s_NetworkSceneName = nullptr;
    static inline Transforms* s_StartPoints = nullptr;
    // Shared by every manager, so a new component does not begin again from its own zero.
    static inline int32_t s_StartPointIndex = 0;
    static inline NetworkManager* s_CurrentManager = nullptr;
    static inline PlayerJoinMessage* s_JoinMessage = nullptr;
    static inline PlayerLeaveMessage* s_LeaveMessage = nullptr;
    static inline ErrorCodeMessage* s_ErrorMessage = nullptr;
    static inline AsyncOperation* s_SceneLoad = nullptr;
    static inline NetworkConnection* s_PendingClientConnection = nullptr;
    static inline System::String* s_LastServerAddress = nullptr;

    NetworkManager();

    // Settings.
    int32_t get_serverPort() const { return m_ServerPort; }
    void set_serverPort(int32_t value) { m_ServerPort = value; }
    bool get_bindToAddress() const { return m_BindToAddress; }
    void set_bindToAddress(bool value) { m_BindToAddress = value; }
    System::String* get_bindAddress() const { return m_BindAddress; }
    void set_bindAddress(System::String* value) { m_BindAddress = value; }
    System::String* get_serverAddress() const { return m_ServerAddress; }
    void set_serverAddress(System::String* value) { m_ServerAddress = value; }
    bool get_keepAcrossScenes() const { return m_KeepAcrossScenes; }
    void set_keepAcrossScenes(bool value) { m_KeepAcrossScenes = value; }
    bool get_runWhenUnfocused() const { return m_RunWhenUnfocused; }
    void set_runWhenUnfocused(bool value) { m_RunWhenUnfocused = value; }
    bool get_checkScriptTable() const { return m_CheckScriptTable; }
    void set_checkScriptTable(bool value) { m_CheckScriptTable = value; }
    float get_maxSendDelay() const { return m_MaxSendDelay; }
    void set_maxSendDelay(float value) { m_MaxSendDelay = value; }
    int32_t get_filterLevel() const { return m_FilterLevel; }
    // Not an inline store like its neighbours, so writing m_FilterLevel directly is not a
    // substitute for calling this.
    void set_filterLevel(int32_t value);
    GameObject* get_playerTemplate() const { return m_PlayerTemplate; }
    void set_playerTemplate(GameObject* value) { m_PlayerTemplate = value; }
    bool get_addPlayerOnConnect() const { return m_AddPlayerOnConnect; }
    void set_addPlayerOnConnect(bool value) { m_AddPlayerOnConnect = value; }
    int32_t get_startPointChoice() const { return m_StartPointChoice; }
    void set_startPointChoice(int32_t value) { m_StartPointChoice = value; }
    System::String* get_offlineSceneName() const { return m_OfflineSceneName; }
    void set_offlineSceneName(System::String* value) { m_OfflineSceneName = value; }
    System::String* get_onlineSceneName() const { return m_OnlineSceneName; }
    void set_onlineSceneName(System::String* value) { m_OnlineSceneName = value; }
    GameObjects* get_spawnableTemplates() const { return m_SpawnableTemplates; }
    bool get_useCustomConfig() const { return m_UseCustomConfig; }
    void set_useCustomConfig(bool value) { m_UseCustomConfig = value; }
    int32_t get_connectionLimit() const { return m_ConnectionLimit; }
    void set_connectionLimit(int32_t value) { m_ConnectionLimit = value; }
    // Neither const nor inline, unlike the plain getters. The field behind it starts null, so
    // callers should use the getter and not assume that reading the field gives the same result.
    // The same goes for get_globalSettings.
    ConnectionConfig* get_connectionSettings();
    void set_connectionSettings(ConnectionConfig* value) { m_ConnectionSettings = value; }
    GlobalConfig* get_globalSettings();
    void set_globalSettings(GlobalConfig* value) { m_GlobalSettings = value; }
    // Hands out the list itself, so edits by the caller change this manager's kinds directly.
    ChannelKinds* get_channelKinds() const { return m_ChannelKinds; }
    bool get_serveWebSockets() const { return m_ServeWebSockets; }
    void set_serveWebSockets(bool value) { m_ServeWebSockets = value; }
    bool get_simulateNetwork() const { return m_SimulateNetwork; }
    void set_simulateNetwork(bool value) { m_SimulateNetwork = value; }
    int32_t get_simulatedLatencyMs() const { return m_SimulatedLatencyMs; }
    void set_simulatedLatencyMs(int32_t value) { m_SimulatedLatencyMs = value; }
    float get_simulatedLossPercent() const { return m_SimulatedLossPercent; }
    void set_simulatedLossPercent(float value) { m_SimulatedLossPercent = value; }
    int32_t get_channelPendingLimit() const { return m_ChannelPendingLimit; }
    void set_channelPendingLimit(int32_t value) { m_ChannelPendingLimit = value; }
    bool get_channelFragmentation() const { return m_ChannelFragmentation; }
    void set_channelFragmentation(bool value) { m_ChannelFragmentation = value; }
    System::String* get_matchServiceHost() const { return m_MatchServiceHost; }
    void set_matchServiceHost(System::String* value) { m_MatchServiceHost = value; }
    int32_t get_matchServicePort() const { return m_MatchServicePort; }
    void set_matchServicePort(int32_t value) { m_MatchServicePort = value; }
    System::String* get_newMatchName() const { return m_NewMatchName; }
    void set_newMatchName(System::String* value) { m_NewMatchName = value; }
    uint32_t get_newMatchSize() const { return m_NewMatchSize; }
    void set_newMatchSize(uint32_t value) { m_NewMatchSize = value; }
    NetworkMigrationManager* get_hostMigration() const { return m_HostMigration; }
    EndPoint* get_tunnelEndPoint() const { return m_TunnelEndPoint; }
    void set_tunnelEndPoint(EndPoint* value) { m_TunnelEndPoint = value; }
    bool get_clientSceneLoaded() const { return m_ClientSceneLoaded; }
    bool get_networkActive() const { return m_NetworkActive; }
    void set_networkActive(bool value) { m_NetworkActive = value; }
    NetworkClient* get_activeClient() const { return m_ActiveClient; }
    void set_activeClient(NetworkClient* value) { m_ActiveClient = value; }
    Match::MatchConnectionInfo* get_currentMatch() const { return m_CurrentMatch; }
    void set_currentMatch(Match::MatchConnectionInfo* value) { m_CurrentMatch = value; }
    MatchList* get_matchList() const { return m_MatchList; }
    Match::MatchmakerClient* get_matchService() const { return m_MatchService; }
    // Kept for scripts that set it; it has no effect.
    bool get_legacyOption() const { return false; }
    // The value is dropped: after a call with true, get_legacyOption still returns false.
    void set_legacyOption(bool) {}

    static System::String* get_networkSceneName() { return s_NetworkSceneName; }
    static NetworkManager* get_currentManager() { return s_CurrentManager; }
    static Transforms* get_startPoints();
    static int32_t get_startPointIndex() { return s_StartPointIndex; }
    // Typed as a plain object, so a caller must convert the result to the transport type it
    // expects before using it.
    static System::Object* get_currentTransport();
    static void set_currentTransport(System::Object* value);
    static System::Object* NewDefaultTransport();

    // Engine callbacks.
    void Awake() { BecomeSingleton(); }
    void OnValidate();
    void OnDestroy();

    // This call is the whole body of Awake, so the claim to be the one manager is made when the
    // component wakes. There is a getter for the current manager but no setter.
    void BecomeSingleton();
    // Only stores the pointer: a later call replaces the earlier one, and null detaches it.
    void AttachMigration(NetworkMigrationManager* migration) { m_HostMigration = migration; }
    // Static, as is the removal, so a start point needs no manager instance at hand to add or
    // remove itself.
    static void AddStartPoint(Transform* point);
    static void RemoveStartPoint(Transform* point);
    Transform* PickStartPoint();
    int32_t PlayerCount();
    bool ClientIsConnected();
    static void ShutdownManager();

    // Starting and stopping.
    bool LaunchServer() { return LaunchServer(nullptr, nullptr, -1); }
    // A limit of -1 stands for no limit given, and a null match or configuration for none given.
    // LaunchServer(match) thus becomes LaunchServer(match, nullptr, -1).
    bool LaunchServer(Match::MatchConnectionInfo* match) { return LaunchServer(match, nullptr, -1); }
    // Here the caller does choose the limit: LaunchServer(config, 8) becomes LaunchServer(nullptr,
    // config, 8).
    bool LaunchServer(ConnectionConfig* config, int32_t limit) { return LaunchServer(nullptr, config, limit); }
    // The other overloads all end here, so a change to how a server starts belongs in this one.
    // The result tells the caller whether it started.
    bool LaunchServer(Match::MatchConnectionInfo* match, ConnectionConfig* config, int32_t limit);
    void InstallServerHandlers();
    NetworkClient* LaunchClient() { return LaunchClient(nullptr, nullptr, 0); }
    // The client overloads forward in the same way, with a host port of 0 where the caller names
    // none.
    NetworkClient* LaunchClient(Match::MatchConnectionInfo* match) { return LaunchClient(match, nullptr, 0); }
    NetworkClient* LaunchClient(Match::MatchConnectionInfo* match, ConnectionConfig* config) { return LaunchClient(match, config, 0); }
    NetworkClient* LaunchClient(Match::MatchConnectionInfo* match, ConnectionConfig* config, int32_t hostPort);
    void InstallClientHandlers(NetworkClient* client);
    void AdoptClient(NetworkClient* client);
    // The host launches are virtual, unlike the server and client ones. A derived class that
    // overrides just one of the three hides the other two names from calls made through its own
    // type, unless it brings them back with a using declaration.
    virtual NetworkClient* LaunchHost(ConnectionConfig* config, int32_t limit);
    virtual NetworkClient* LaunchHost(Match::MatchConnectionInfo* match);
    virtual NetworkClient* LaunchHost();
    NetworkClient* ConnectOwnClient();
    // The panel's stop button calls this for a server, a client and a host alike, so it has to
    // cope with only one half running.
    void HaltHost();
    void HaltServer();
    // Also the way to abandon an attempt that has not connected yet, which is how the panel's
    // cancel button uses it.
    void HaltClient();
    // Matchmaking.
    void OpenMatchService();
    // The panel calls this with kLocalServiceHost, a port of its own and secure false, or with a
    // hosted name, 443 and secure true.
    void SetMatchServiceHost(System::String* host, int32_t port, bool secure);
    void CloseMatchService();
    // Receives the outcome of a create request as a callback bound to the manager. MatchJoined has
    // the same signature, so both fit one callback type.
    virtual void MatchCreated(bool success, System::String* information, Match::MatchConnectionInfo* match);
    // Bound by the panel as the callback of its list request. The panel then reads the matches
    // from m_MatchList, so an override must keep that field filled for them to appear.
    virtual void MatchListed(bool success, System::String* information, MatchList* matches);
    virtual void MatchJoined(bool success, System::String* information, Match::MatchConnectionInfo* match);
    virtual void MatchDestroyed(bool success, System::String* information);
    virtual void ConnectionDropped(bool success, System::String* information);
    virtual void MatchAttributesSet(bool success, System::String* information);

    // Scene changes.
    virtual void SwitchServerScene(System::String* sceneName);
    void SwitchClientScene(System::String* sceneName, bool forceReload);
    void CompleteSceneLoad();
    // Static and without arguments, so the load it follows has to be found in static state such as
    // s_SceneLoad and not in a particular manager.
    static void PollSceneLoad();
    static void ResetSceneIdentities();
    void HandleClientScene(NetworkMessage* message);

    // Handlers.
    void HandleServerConnect(NetworkMessage* message);
    // The handlers share one shape, taking a message and returning nothing. They are not virtual,
    // so a derived class changes behaviour through the callbacks further down.
    void HandleServerDisconnect(NetworkMessage* message);
    void HandleServerReady(NetworkMessage* message);
    void HandleServerAddPlayer(NetworkMessage* message);
    void HandleServerRemovePlayer(NetworkMessage* message);
    void HandleServerError(NetworkMessage* message);
    void HandleClientConnect(NetworkMessage* message);
    void HandleClientDisconnect(NetworkMessage* message);
    void HandleClientNotReady(NetworkMessage* message);
    void HandleClientError(NetworkMessage* message);
    // Both add-player callbacks use this by default, so a change here affects joins with and
    // without extra data.
    void SpawnPlayerFor(NetworkConnection* connection, int16_t slotId);

    // Callbacks.
    virtual void ServerConnected(NetworkConnection*) {}
    // Callbacks with an empty body can be overridden freely. This one and the others declared
    // without an inline body have default behaviour, which an override loses unless it calls the
    // base version.
    virtual void ServerDisconnected(NetworkConnection* connection);
    virtual void ServerClientReady(NetworkConnection* connection);
    // The default ignores the reader, so extra data sent with the request has no effect until a
    // game overrides this. Overriding it leaves ServerAddPlayer unchanged, since neither calls the
    // other.
    virtual void ServerAddPlayerWithData(NetworkConnection* connection, int16_t slotId, NetworkReader*) { SpawnPlayerFor(connection, slotId); }
    virtual void ServerAddPlayer(NetworkConnection* connection, int16_t slotId) { SpawnPlayerFor(connection, slotId); }
    virtual void ServerRemovePlayer(NetworkConnection* connection, NetworkPlayerSlot* slot);
    virtual void ServerError(NetworkConnection*, int32_t) {}
    virtual void ServerSceneChanged(System::String*) {}
    virtual void ClientConnected(NetworkConnection* connection);
    virtual void ClientDisconnected(NetworkConnection* connection);
    virtual void ClientError(NetworkConnection*, int32_t) {}
    virtual void ClientNotReady(NetworkConnection*) {}
    virtual void ClientSceneChanged(NetworkConnection* connection);
    // The starting and stopping notices do nothing by default, so an override has no base work to
    // preserve.
    virtual void HostStarting() {}
    virtual void ServerStarting() {}
    virtual void ClientStarting(NetworkClient*) {}
    virtual void ServerStopping() {}
    virtual void ClientStopping() {}
    virtual void HostStopping() {}

private:
    // Asks the service to drop this node when a match with a node is current.
    void DropMatchNode();
    // The connection configuration's channels rebuilt from the channel kinds.
    void RebuildCustomChannels();
    // Whether the online scene needs no load: none, the offline one or the current one.
    bool OnlineSceneIsHere();
    // The host migration's roster to every client after a change of connections or players.
    void TellPeers();
};

void RegisterNetworkManager(sr::Image* image);
}
