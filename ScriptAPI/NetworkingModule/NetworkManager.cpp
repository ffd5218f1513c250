/*
 * Runs a network session from start to stop for a server, a client or a host, which is both in one
 * process. The launch methods claim the single current manager, apply settings and install message
 * handlers; later messages reach the Handle methods, which read them and pass the result to the
 * matching Server or Client method. Scene changes finish separately: a switch stores the load in
 * static state, and PollSceneLoad has to be called until it is done, since objects are spawned and
 * clients made ready only then. The static scene name, pending load, pending connection and start
 * points are shared by all managers, so they outlive any one of them.
 */
#include "ScriptAPI/NetworkingModule/NetworkManager.h"

#include <algorithm>
#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Random.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkScriptChannelTable.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"

namespace SedgeEngine::Networking
{
namespace
{
// Null becomes empty text, so callers can log or compare a managed string without testing it
// first.
std::string Text(System::String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }
bool IsEmpty(System::String* text) { return text == nullptr || sr::ToUtf8(text).empty(); }
// Compares by content, not by reference. Null and empty text count as equal because both go
// through Text.
bool SameText(System::String* a, System::String* b) { return Text(a) == Text(b); }

void LogNetworkDev(const std::string& text)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}

// Gives null both when the object fails the engine's own validity test and when it has no identity
// component, so callers need a single check.
NetworkIdentity* IdentityOf(GameObject* gameObject)
{
    if (!Object::op_Implicit(gameObject))
        return nullptr;
    return sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
}

// The name of the engine's loaded scene at index 0.
std::string CurrentSceneName()
{
    // With no scene loaded there is no index 0 to ask for; the empty result then matches no named
    // online scene.
    if (SceneManagement::SceneManager::get_sceneCount() == 0)
        return {};
    return Text(SceneManagement::SceneManager::GetSceneAt(0).get_name());
}

// Raises instead of returning a result, so it has to run before Configure: a refused config then
// never reaches the client.
void CheckPlatformProtocols(ConnectionConfig* config)
{
    if (config->get_UsePlatformSpecificProtocols() && int32_t(Application::get_platform()) != NetworkConnection::kPlatformWithOwnProtocols)
        sr::Raise<System::ArgumentOutOfRangeException>("config", "Platform specific protocols are not supported on this platform");
}
}

// The text fields start empty and the two lists start as real objects, so later loops over them
// need no null test. The connection and global settings are left null, which the launch methods
// read as "nothing customised".
NetworkManager::NetworkManager()
    : m_BindAddress(sr::Str("")), m_ServerAddress(sr::Str(kDefaultServerAddress)), m_OfflineSceneName(sr::Str("")),
      m_OnlineSceneName(sr::Str("")), m_SpawnableTemplates(sr::New<GameObjects>()), m_ChannelKinds(sr::New<ChannelKinds>()),
      m_MatchServiceHost(sr::Str(kDefaultMatchServiceHost)), m_NewMatchName(sr::Str(kDefaultMatchName))
{
}

// A level of -1 means this manager has no opinion: it is stored, but the process-wide log filter
// stays as it was.
void NetworkManager::set_filterLevel(int32_t value)
{
    m_FilterLevel = value;
    if (value != -1)
        LogFilter::set_currentLogLevel(value);
}

// Makes the settings on first use, so reading this property is enough to turn the field non-null.
// Code that must not create them, such as OnValidate and the launch methods, tests
// m_ConnectionSettings directly.
ConnectionConfig* NetworkManager::get_connectionSettings()
{
    if (m_ConnectionSettings == nullptr)
        m_ConnectionSettings = sr::New<ConnectionConfig>();
    return m_ConnectionSettings;
}

GlobalConfig* NetworkManager::get_globalSettings()
{
    if (m_GlobalSettings == nullptr)
        m_GlobalSettings = sr::New<GlobalConfig>();
    return m_GlobalSettings;
}

// The list is static and made on demand, so start points can be added before any manager has
// become current.
NetworkManager::Transforms* NetworkManager::get_startPoints()
{
    if (s_StartPoints == nullptr)
        s_StartPoints = sr::New<Transforms>();
    return s_StartPoints;
}

System::Object* NetworkManager::get_currentTransport()
{
    // Called for its effect on the slot; its result is not used. The raw object is read from
    // s_Current only afterwards.
    NetworkTransportSlot::Current();
    return NetworkTransportSlot::s_Current;
}

void NetworkManager::set_currentTransport(System::Object* value)
{
    // The slot is tested before Current is called, so an empty slot is simply filled. While the
    // transport runs, even a null value is answered with the "cannot be changed" exception,
    // because this test comes first.
    if (NetworkTransportSlot::s_Current != nullptr && NetworkTransportSlot::Current()->IsStarted())
        sr::Raise<System::InvalidOperationException>("The transport cannot be changed while it runs");
    if (value == nullptr)
        sr::Raise<System::ArgumentNullException>("value");
    NetworkTransportSlot::Replace(value);
}

System::Object* NetworkManager::NewDefaultTransport() { return NetworkTransportSlot::NewDefaultTransport(); }

// Pulls edited values back into the ranges the launch methods rely on. A latency of 0 becomes 1
// and 900 becomes 500; a loss of 100 becomes 99; a connection limit of 0 becomes 1.
void NetworkManager::OnValidate()
{
    m_SimulatedLatencyMs = std::clamp(m_SimulatedLatencyMs, 1, 500);
    m_SimulatedLossPercent = std::clamp(m_SimulatedLossPercent, 0.0f, 99.0f);
    m_ConnectionLimit = std::clamp(m_ConnectionLimit, 1, 32000);
    if (m_ChannelPendingLimit <= 0)
        m_ChannelPendingLimit = 0;
    // The upper bound doubles as a marker: HandleServerConnect leaves the channels' own limit
    // alone when the value equals kChannelOwnPendingLimit. A larger number is therefore lowered to
    // "use the channel's own", with an error logged.
    if (m_ChannelPendingLimit > kChannelOwnPendingLimit)
    {
        m_ChannelPendingLimit = kChannelOwnPendingLimit;
        LogNetworkError("The channel pending limit cannot be above " + std::to_string(kChannelOwnPendingLimit));
    }
    // SpawnPlayerFor refuses a template without an identity, so it is dropped here, where the
    // mistake shows while editing and not when the first player joins.
    if (m_PlayerTemplate != nullptr && IdentityOf(m_PlayerTemplate) == nullptr)
    {
        LogNetworkError("The player template needs a NetworkIdentity; it was cleared");
        m_PlayerTemplate = nullptr;
    }
    // The field is read directly, because the getter would create settings merely by validating
    // and so change what the launch methods see.
    if (m_ConnectionSettings != nullptr && m_ConnectionSettings->get_MinUpdateTimeout() == 0)
    {
        LogNetworkError("The minimum update timeout cannot be 0; it is now 1");
        m_ConnectionSettings->set_MinUpdateTimeout(1);
    }
    if (m_GlobalSettings != nullptr && m_GlobalSettings->get_ThreadAwakeTimeout() == 0)
    {
        LogNetworkError("The thread awake timeout cannot be 0; it is now 1");
        m_GlobalSettings->set_ThreadAwakeTimeout(1);
    }
}

void NetworkManager::OnDestroy() { LogNetworkDev("Network manager destroyed"); }

// Makes this manager the current one. Both LaunchServer and LaunchClient call it, so a repeat call
// for the manager that is already current returns at once and changes nothing.
void NetworkManager::BecomeSingleton()
{
    if (s_CurrentManager == this)
        return;
    if (m_FilterLevel != -1)
        LogFilter::set_currentLogLevel(m_FilterLevel);
    if (m_KeepAcrossScenes)
    {
        // A manager meant to live across scenes gives way to one that is already current: it
        // destroys its own object and leaves s_CurrentManager and the remembered address
        // untouched.
        if (s_CurrentManager != nullptr)
        {
            LogNetworkDev("A network manager is already running; this one's object is destroyed");
            Object::Destroy(get_gameObject());
            return;
        }
        LogNetworkDev("Network manager kept across scenes");
        s_CurrentManager = this;
        // Keeping the object across scenes is asked for only in play, as this code can also run
        // while the application is not playing.
        if (Application::get_isPlaying())
            Object::DontDestroyOnLoad(get_gameObject());
    }
    else
    {
        LogNetworkDev("Network manager for this scene");
        s_CurrentManager = this;
    }
    if (!IsEmpty(m_ServerAddress))
        s_LastServerAddress = m_ServerAddress;
    else if (!IsEmpty(s_LastServerAddress))
        m_ServerAddress = s_LastServerAddress;
}

void NetworkManager::AddStartPoint(Transform* point)
{
    LogNetworkDebug("Start point " + Text(point->get_gameObject()->get_name()));
    get_startPoints()->Add(point);
}

void NetworkManager::RemoveStartPoint(Transform* point)
{
    LogNetworkDebug("Start point gone " + Text(point->get_gameObject()->get_name()));
    get_startPoints()->Remove(point);
}

// Chooses where the next player appears, or gives null when there are no points or the choice is
// neither 0 nor 1. SpawnPlayerFor handles the null by using the origin.
Transform* NetworkManager::PickStartPoint()
{
    Transforms* points = get_startPoints();
    // Walks from the end because RemoveAt shifts the later items down; going forwards would skip
    // the item after each removed one. The count is taken only after this purge.
    for (int32_t i = points->get_Count() - 1; i >= 0; --i)
        if (!Object::op_Implicit(points->get_Item(i)))
            points->RemoveAt(i);
    const int32_t count = points->get_Count();
    if (count == 0)
        return nullptr;
    // Choice 0 draws a point at random, so the same one can come up twice in a row.
    if (m_StartPointChoice == 0)
        return points->get_Item(Random::Range(0, count));
    if (m_StartPointChoice == 1)
    {
        // Choice 1 takes the points in turn. With three points the index gives 0, 1, 2, then
        // reaches 3 and goes back to 0. The test precedes the read because the purge above may
        // have shortened the list since the last call.
        if (s_StartPointIndex >= count)
            s_StartPointIndex = 0;
        return points->get_Item(s_StartPointIndex++);
    }
    return nullptr;
}

// Counts valid player slots, not connections: a connection with two valid slots adds 2, and one
// without a player adds 0.
int32_t NetworkManager::PlayerCount()
{
    int32_t players = 0;
    // Entries of the connection list can be null, as can slots inside a connection, so both are
    // skipped here.
    auto count = [&](NetworkConnection* connection)
    {
        if (connection == nullptr)
            return;
        auto* slots = connection->get_playerSlots();
        for (int32_t i = 0; i < slots->get_Count(); ++i)
            if (slots->get_Item(i) != nullptr && slots->get_Item(i)->IsValid())
                ++players;
    };
    auto* remote = NetworkServer::get_connections();
    for (int32_t i = 0; i < remote->get_Count(); ++i)
        count(remote->get_Item(i));
    // A host's own connection is in both lists: counted once.
    auto* local = NetworkServer::get_inProcessConnections();
    for (int32_t i = 0; i < local->get_Count(); ++i)
        if (!remote->Contains(local->get_Item(i)))
            count(local->get_Item(i));
    return players;
}

bool NetworkManager::ClientIsConnected() { return m_ActiveClient != nullptr && m_ActiveClient->get_IsConnected(); }

// Static, so it works on whichever manager is current and does nothing without one. The current
// pointer is cleared last because HaltHost still runs on that object.
void NetworkManager::ShutdownManager()
{
    if (s_CurrentManager == nullptr)
        return;
    get_startPoints()->Clear();
    s_StartPointIndex = 0;
    s_PendingClientConnection = nullptr;
    s_CurrentManager->HaltHost();
    s_CurrentManager = nullptr;
}

// Copies the chosen channel kinds into the settings, in list order. Both callers have checked that
// m_ConnectionSettings is not null.
void NetworkManager::RebuildCustomChannels()
{
    ConnectionConfig* config = m_ConnectionSettings;
    // Cleared first so that a second launch with the same settings does not add every channel
    // again: two kinds stay two channels, not four.
    config->get_Channels()->Clear();
    for (int32_t i = 0; i < m_ChannelKinds->get_Count(); ++i)
        config->AddChannel(QosType(m_ChannelKinds->get_Item(i)));
}

// True when no scene has to be loaded before play: none is named, it is the same as the offline
// one, or it is already loaded. With online "Arena", offline "Menu" and "Menu" loaded it is false,
// and the launch must switch scenes.
bool NetworkManager::OnlineSceneIsHere()
{
    return IsEmpty(m_OnlineSceneName) || SameText(m_OnlineSceneName, m_OfflineSceneName) || Text(m_OnlineSceneName) == CurrentSceneName();
}

// Starts listening and returns false if that fails. The transport and server settings go in before
// the listen call, the handlers after it succeeds. The limit is read only together with a passed
// config, which is why callers without one can give -1.
bool NetworkManager::LaunchServer(Match::MatchConnectionInfo* match, ConnectionConfig* config, int32_t limit)
{
    BecomeSingleton();
    ServerStarting();
    if (m_RunWhenUnfocused)
        Application::set_runInBackground(true);
    NetworkScriptChannelTable::set_checkEnabled(m_CheckScriptTable);
    NetworkServer::set_webSocketMode(m_ServeWebSockets);
    if (m_GlobalSettings != nullptr)
        NetworkTransportSlot::Current()->Init(m_GlobalSettings);
    // The manager's own settings apply only when the caller passed none; a passed config replaces
    // them entirely, including the connection limit.
    if (m_UseCustomConfig && m_ConnectionSettings != nullptr && config == nullptr)
    {
        RebuildCustomChannels();
        NetworkServer::Configure(m_ConnectionSettings, m_ConnectionLimit);
    }
    if (config != nullptr)
        NetworkServer::Configure(config, limit);
    // Exactly one way of listening is tried: for a match first, then on the port alone, and on a
    // given address only when binding is switched on and the address is not empty.
    if (match != nullptr)
    {
        if (!NetworkServer::ListenForMatch(match, m_ServerPort))
        {
            LogNetworkError("The server could not listen for the match on port " + std::to_string(m_ServerPort));
            return false;
        }
    }
    else if (!m_BindToAddress || IsEmpty(m_BindAddress))
    {
        if (!NetworkServer::Listen(m_ServerPort))
        {
            LogNetworkError("The server could not listen on port " + std::to_string(m_ServerPort));
            return false;
        }
    }
    else if (!NetworkServer::Listen(m_BindAddress, m_ServerPort))
    {
        LogNetworkError("The server could not listen on " + Text(m_BindAddress) + " port " + std::to_string(m_ServerPort));
        return false;
    }
    InstallServerHandlers();
    LogNetworkDebug("Server listening on port " + std::to_string(m_ServerPort));
    m_NetworkActive = true;
    // With the scene already present its objects are spawned now. Otherwise only the load starts
    // here, and CompleteSceneLoad spawns them once it is done, so a true result does not mean the
    // scene is ready.
    if (OnlineSceneIsHere())
        NetworkServer::SpawnSceneObjects();
    else
        SwitchServerScene(m_OnlineSceneName);
    return true;
}

// Ties each message type to a method of this manager. Every server launch repeats it, so the
// handlers refer to the manager that launched last.
void NetworkManager::InstallServerHandlers()
{
    using D = NetworkMessageDelegate;
    NetworkServer::RegisterHandler(NetworkMessageType::Connected, D::New<&NetworkManager::HandleServerConnect>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::Disconnected, D::New<&NetworkManager::HandleServerDisconnect>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::SetReady, D::New<&NetworkManager::HandleServerReady>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::PlayerJoin, D::New<&NetworkManager::HandleServerAddPlayer>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::PlayerLeave, D::New<&NetworkManager::HandleServerRemovePlayer>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::TransportError, D::New<&NetworkManager::HandleServerError>(this));
}

// Makes a client and starts connecting; the connection itself is reported later through
// HandleClientConnect. Gives null when there is neither a match nor an end point and the address
// is empty.
NetworkClient* NetworkManager::LaunchClient(Match::MatchConnectionInfo* match, ConnectionConfig* config, int32_t hostPort)
{
    BecomeSingleton();
    m_CurrentMatch = match;
    if (m_RunWhenUnfocused)
        Application::set_runInBackground(true);
    m_NetworkActive = true;
    if (m_GlobalSettings != nullptr)
        NetworkTransportSlot::Current()->Init(m_GlobalSettings);
    m_ActiveClient = sr::New<NetworkClient>();
    m_ActiveClient->set_hostPort(hostPort);
    if (config != nullptr)
    {
        // A config from the caller is set up for one connection, as this client talks to a single
        // server.
        CheckPlatformProtocols(config);
        m_ActiveClient->Configure(config, 1);
    }
    else if (m_UseCustomConfig && m_ConnectionSettings != nullptr)
    {
        RebuildCustomChannels();
        CheckPlatformProtocols(m_ConnectionSettings);
        m_ActiveClient->Configure(m_ConnectionSettings, m_ConnectionLimit);
    }
    // Handlers are in place before any Connect call, so the Connected message cannot arrive with
    // nobody to take it.
    InstallClientHandlers(m_ActiveClient);
    if (m_HostMigration != nullptr)
        m_HostMigration->AttachClient(m_ActiveClient, match);
    // A match wins over an end point, and an end point over the plain address. The simulated
    // latency and loss are used for the plain address only.
    if (match != nullptr)
    {
        LogNetworkDebug("Client connecting for a match");
        m_ActiveClient->Connect(match);
    }
    else if (m_TunnelEndPoint != nullptr)
    {
        LogNetworkDebug("Client connecting to an end point");
        m_ActiveClient->Connect(m_TunnelEndPoint);
    }
    else
    {
        if (IsEmpty(m_ServerAddress))
        {
            LogNetworkError("The client has no server address to connect to");
            return nullptr;
        }
        LogNetworkDebug("Client connecting to " + Text(m_ServerAddress) + ":" + std::to_string(m_ServerPort));
        if (m_SimulateNetwork)
            m_ActiveClient->ConnectWithSimulator(m_ServerAddress, m_ServerPort, m_SimulatedLatencyMs, m_SimulatedLossPercent);
        else
            m_ActiveClient->Connect(m_ServerAddress, m_ServerPort);
    }
    ClientStarting(m_ActiveClient);
    s_LastServerAddress = m_ServerAddress;
    return m_ActiveClient;
}

void NetworkManager::InstallClientHandlers(NetworkClient* client)
{
    using D = NetworkMessageDelegate;
    client->RegisterHandler(NetworkMessageType::Connected, D::New<&NetworkManager::HandleClientConnect>(this));
    client->RegisterHandler(NetworkMessageType::Disconnected, D::New<&NetworkManager::HandleClientDisconnect>(this));
    client->RegisterHandler(NetworkMessageType::SetNotReady, D::New<&NetworkManager::HandleClientNotReady>(this));
    client->RegisterHandler(NetworkMessageType::TransportError, D::New<&NetworkManager::HandleClientError>(this));
    client->RegisterHandler(NetworkMessageType::SceneChange, D::New<&NetworkManager::HandleClientScene>(this));
    // Registers the templates on the client so that it can make its own copies of objects the
    // server spawns. Empty entries in the list are passed over.
    if (Object::op_Implicit(m_PlayerTemplate))
        ClientSpawnRegistry::RegisterPrefab(m_PlayerTemplate);
    for (int32_t i = 0; i < m_SpawnableTemplates->get_Count(); ++i)
        if (Object::op_Implicit(m_SpawnableTemplates->get_Item(i)))
            ClientSpawnRegistry::RegisterPrefab(m_SpawnableTemplates->get_Item(i));
}

// Takes over a client that was made elsewhere, or, given null, lets go of the current one and
// returns to the offline scene. Nothing is connected or disconnected here.
void NetworkManager::AdoptClient(NetworkClient* client)
{
    if (m_RunWhenUnfocused)
        Application::set_runInBackground(true);
    if (client != nullptr)
    {
        m_ActiveClient = client;
        m_NetworkActive = true;
        InstallClientHandlers(client);
        ClientStarting(client);
    }
    else
    {
        ClientStopping();
        ClientSpawnRegistry::DestroyClientObjects();
        // The spawn registry is told while m_ActiveClient still gives access to the connection;
        // once the field is null the connection can no longer be reached from it.
        if (m_ActiveClient != nullptr)
            ClientSpawnRegistry::ForgetConnection(m_ActiveClient->get_connection());
        m_ActiveClient = nullptr;
        if (!IsEmpty(m_OfflineSceneName))
            SwitchClientScene(m_OfflineSceneName, false);
    }
    s_LastServerAddress = m_ServerAddress;
}

// Starts the server first, as the in-process client needs it running; if it fails, no client is
// made and null is returned. HostStarting has been called by then either way.
NetworkClient* NetworkManager::LaunchHost(ConnectionConfig* config, int32_t limit)
{
    HostStarting();
    if (!LaunchServer(nullptr, config, limit))
        return nullptr;
    NetworkClient* client = ConnectOwnClient();
    // Reports the host's own connection to the server side directly, before the client side is
    // told that it is starting.
    ServerConnected(client->get_connection());
    ClientStarting(client);
    return client;
}

NetworkClient* NetworkManager::LaunchHost(Match::MatchConnectionInfo* match)
{
    HostStarting();
    // Stored before the server starts, because ConnectOwnClient hands m_CurrentMatch to the
    // migration manager.
    m_CurrentMatch = match;
    if (!LaunchServer(match, nullptr, -1))
        return nullptr;
    NetworkClient* client = ConnectOwnClient();
    ClientStarting(client);
    return client;
}

NetworkClient* NetworkManager::LaunchHost()
{
    HostStarting();
    if (!LaunchServer(nullptr, nullptr, -1))
        return nullptr;
    NetworkClient* client = ConnectOwnClient();
    ClientStarting(client);
    return client;
}

// Joins the host to its own server without going through the network, so the configured server
// address is replaced by the default one.
NetworkClient* NetworkManager::ConnectOwnClient()
{
    LogNetworkDebug("Host's own client on port " + std::to_string(m_ServerPort));
    m_ServerAddress = sr::Str(kDefaultServerAddress);
    m_ActiveClient = ClientSpawnRegistry::ConnectInProcess();
    InstallClientHandlers(m_ActiveClient);
    if (m_HostMigration != nullptr)
        m_HostMigration->AttachClient(m_ActiveClient, m_CurrentMatch);
    return m_ActiveClient;
}

void NetworkManager::HaltHost()
{
    // Read before stopping, because HaltServer ends the active state this asks about and the
    // migration manager is told only if a server was really running.
    const bool serving = NetworkServer::get_active();
    HostStopping();
    // The server goes first and sets the offline scene as the network scene. HaltClient then asks
    // for the same name and finds it current, so the scene is not loaded twice.
    HaltServer();
    HaltClient();
    if (serving && m_HostMigration != nullptr)
        m_HostMigration->HandleHostShutdown();
}

void NetworkManager::TellPeers()
{
    if (m_HostMigration != nullptr)
        m_HostMigration->BroadcastPeerRoster();
}

// Does nothing without an active server, so HaltHost can call it for a plain client too.
void NetworkManager::HaltServer()
{
    if (!NetworkServer::get_active())
        return;
    ServerStopping();
    LogNetworkDebug("Server stopping");
    m_NetworkActive = false;
    // Shut down before the scene switch: SwitchServerScene then sees no active server and does not
    // send the offline scene to the clients.
    NetworkServer::Shutdown();
    CloseMatchService();
    if (!IsEmpty(m_OfflineSceneName))
        SwitchServerScene(m_OfflineSceneName);
    ResetSceneIdentities();
}

// Can be called without a client: only the disconnect is skipped, while ClientStopping, the
// clean-up and the return to the offline scene still happen.
void NetworkManager::HaltClient()
{
    ClientStopping();
    LogNetworkDebug("Client stopping");
    m_NetworkActive = false;
    if (m_ActiveClient != nullptr)
    {
        m_ActiveClient->Disconnect();
        m_ActiveClient->Shutdown();
        m_ActiveClient = nullptr;
    }
    CloseMatchService();
    ClientSpawnRegistry::DestroyClientObjects();
    if (!IsEmpty(m_OfflineSceneName))
        SwitchClientScene(m_OfflineSceneName, false);
    ResetSceneIdentities();
}

// Starts loading a scene for the server and its clients. It returns before the load is done; the
// rest follows in CompleteSceneLoad through PollSceneLoad.
void NetworkManager::SwitchServerScene(System::String* sceneName)
{
    if (IsEmpty(sceneName))
    {
        LogNetworkError("A server scene change needs a scene name");
        return;
    }
    LogNetworkDebug("Server switching to scene " + Text(sceneName));
    // A server that has stopped (the offline scene after a stop) has no one to
    // tell, and asking its connections would make it anew.
    const bool serving = NetworkServer::get_active();
    // Clients are marked not ready before they are told of the scene; each one reports ready again
    // from ClientSceneChanged when its own load has finished.
    if (serving)
        NetworkServer::MarkAllNotReady();
    s_NetworkSceneName = sceneName;
    s_SceneLoad = SceneManagement::SceneManager::LoadSceneAsync(sceneName);
    if (serving)
        NetworkServer::BroadcastAll(NetworkMessageType::SceneChange, sr::New<TextMessage>(sceneName));
    // The old scene's points must not be picked for players in the new one. The load is
    // asynchronous, so clearing after it has been started still comes before the new scene is in
    // use.
    s_StartPointIndex = 0;
    get_startPoints()->Clear();
}

void NetworkManager::SwitchClientScene(System::String* sceneName, bool forceReload)
{
    if (IsEmpty(sceneName))
    {
        LogNetworkError("A client scene change needs a scene name");
        return;
    }
    LogNetworkDebug("Client switching to scene " + Text(sceneName) + " from " + Text(s_NetworkSceneName));
    // Already on the wanted scene: the follow-up runs at once and nothing is loaded. A forced
    // reload overrides this, except when there is a migration manager, which would lose the
    // running scene's state.
    if (SameText(sceneName, s_NetworkSceneName) && (m_HostMigration != nullptr || !forceReload))
    {
        CompleteSceneLoad();
        return;
    }
    s_SceneLoad = SceneManagement::SceneManager::LoadSceneAsync(sceneName);
    s_NetworkSceneName = sceneName;
}

// To be called repeatedly. It returns at once until a manager is current and its pending load is
// done, then completes that load once.
void NetworkManager::PollSceneLoad()
{
    if (s_CurrentManager == nullptr || s_SceneLoad == nullptr || !s_SceneLoad->get_isDone())
        return;
    LogNetworkDebug("Scene loaded: " + Text(s_NetworkSceneName));
    // The load is kept aside because CompleteSceneLoad runs methods that may start another scene
    // switch. In that case s_SceneLoad holds the newer load, and the test at the end keeps it from
    // being wiped.
    AsyncOperation* load = s_SceneLoad;
    s_CurrentManager->CompleteSceneLoad();
    load->set_allowSceneActivation(true);
    if (s_SceneLoad == load)
        s_SceneLoad = nullptr;
}

// Picks up what was waiting for the scene, in a fixed order: the held-back client connection, then
// the server's scene objects, then the client's ready message. On a host the objects are therefore
// spawned before its own client reports ready.
void NetworkManager::CompleteSceneLoad()
{
    if (m_ActiveClient != nullptr && s_PendingClientConnection != nullptr)
    {
        // Set before ClientConnected so that it returns early. ClientSceneChanged below sends the
        // ready message and the player request, which would otherwise go out twice.
        m_ClientSceneLoaded = true;
        NetworkConnection* pending = s_PendingClientConnection;
        // Cleared before the call, so a scene change made from inside it cannot deliver the same
        // connection again.
        s_PendingClientConnection = nullptr;
        ClientConnected(pending);
    }
    if (m_ActiveClient == nullptr)
        LogNetworkDev("Scene load complete without a client");
    if (NetworkServer::get_active())
    {
        NetworkServer::SpawnSceneObjects();
        ServerSceneChanged(s_NetworkSceneName);
    }
    if (m_ActiveClient != nullptr && m_ActiveClient->get_IsConnected())
    {
        InstallClientHandlers(m_ActiveClient);
        ClientSceneChanged(m_ActiveClient->get_connection());
    }
}

void NetworkManager::ResetSceneIdentities()
{
    auto* found = Object::FindObjectsOfType(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    for (int32_t i = 0; found != nullptr && i < found->get_Length(); ++i)
        if (auto* identity = sr::As<NetworkIdentity>((*found)[i]))
            identity->RequestReset();
}

// Follows the server to its scene. A host ignores the message because its server side has already
// started the load in the same process.
void NetworkManager::HandleClientScene(NetworkMessage* message)
{
    LogNetworkDebug("Scene message");
    auto* text = sr::New<TextMessage>();
    message->ReadMessage(text);
    // Forced, so a server that loads its current scene again also makes its clients reload it.
    if (m_ActiveClient != nullptr && m_ActiveClient->get_IsConnected() && !NetworkServer::get_active())
        SwitchClientScene(text->m_Value, true);
}

// Prepares a new connection before ServerConnected sees it: delay and channel options first, then
// the scene it has to load.
void NetworkManager::HandleServerConnect(NetworkMessage* message)
{
    NetworkConnection* connection = message->m_Connection;
    LogNetworkDebug("Server connection " + std::to_string(connection->get_transportConnectionId()));
    connection->SetMaxDelay(m_MaxSendDelay);
    const int32_t channels = NetworkServer::get_channelCount();
    // Options are sent only where they differ from the channel's default behaviour, and then to
    // each channel by index, from 0 up to the server's channel count.
    if (m_ChannelPendingLimit != kChannelOwnPendingLimit)
        for (int32_t i = 0; i < channels; ++i)
            connection->SetChannelOption(i, kPendingLimitOption, m_ChannelPendingLimit);
    if (!m_ChannelFragmentation)
        for (int32_t i = 0; i < channels; ++i)
            connection->SetChannelOption(i, kFragmentationOption, 0);
    // Lets a late joiner catch up. With the network scene "Arena" and the offline scene "Menu" it
    // is told to load "Arena"; while the server is still on "Menu" nothing is sent.
    if (!IsEmpty(s_NetworkSceneName) && !SameText(s_NetworkSceneName, m_OfflineSceneName))
        connection->Send(NetworkMessageType::SceneChange, sr::New<TextMessage>(s_NetworkSceneName));
    TellPeers();
    ServerConnected(connection);
}

void NetworkManager::HandleServerDisconnect(NetworkMessage* message)
{
    LogNetworkDebug("Server disconnection");
    TellPeers();
    ServerDisconnected(message->m_Connection);
}

void NetworkManager::HandleServerReady(NetworkMessage* message)
{
    LogNetworkDebug("Server: a client is ready");
    ServerClientReady(message->m_Connection);
}

void NetworkManager::HandleServerAddPlayer(NetworkMessage* message)
{
    LogNetworkDebug("Server: add player");
    // One message object is made on first use and read into again for every join, so its fields
    // hold only until the next one arrives.
    if (s_JoinMessage == nullptr)
        s_JoinMessage = sr::New<PlayerJoinMessage>();
    message->ReadMessage(s_JoinMessage);
    // Extra data gets its own reader and goes to the method that accepts it; a size of 0 takes the
    // plain path.
    if (s_JoinMessage->m_Size != 0)
        ServerAddPlayerWithData(message->m_Connection, s_JoinMessage->m_PlayerSlotId, sr::New<NetworkReader>(s_JoinMessage->m_Data));
    else
        ServerAddPlayer(message->m_Connection, s_JoinMessage->m_PlayerSlotId);
    TellPeers();
}

void NetworkManager::HandleServerRemovePlayer(NetworkMessage* message)
{
    LogNetworkDebug("Server: remove player");
    if (s_LeaveMessage == nullptr)
        s_LeaveMessage = sr::New<PlayerLeaveMessage>();
    message->ReadMessage(s_LeaveMessage);
    // Starts as null so that an unknown slot id reaches ServerRemovePlayer as null, which it
    // accepts.
    NetworkPlayerSlot* slot = nullptr;
    message->m_Connection->GetPlayerSlot(s_LeaveMessage->m_PlayerSlotId, sr::Out<NetworkPlayerSlot*>(slot));
    // The player's object is destroyed while the slot still leads to it; only then is the slot
    // removed from the connection.
    ServerRemovePlayer(message->m_Connection, slot);
    message->m_Connection->RemovePlayerSlot(s_LeaveMessage->m_PlayerSlotId);
    TellPeers();
}

void NetworkManager::HandleServerError(NetworkMessage* message)
{
    LogNetworkDebug("Server: error message");
    // The server and client error handlers share this one object, so the code is passed on as soon
    // as it has been read.
    if (s_ErrorMessage == nullptr)
        s_ErrorMessage = sr::New<ErrorCodeMessage>();
    message->ReadMessage(s_ErrorMessage);
    ServerError(message->m_Connection, s_ErrorMessage->m_Code);
}

// Goes ahead at once if the online scene is loaded; otherwise the connection is held in
// s_PendingClientConnection until CompleteSceneLoad takes it.
void NetworkManager::HandleClientConnect(NetworkMessage* message)
{
    NetworkConnection* connection = message->m_Connection;
    LogNetworkDebug("Client connected");
    connection->SetMaxDelay(m_MaxSendDelay);
    if (OnlineSceneIsHere())
    {
        // Reset so that ClientConnected does its full work here: no scene load will follow to send
        // the ready message in its place.
        m_ClientSceneLoaded = false;
        ClientConnected(connection);
    }
    else
        s_PendingClientConnection = connection;
}

void NetworkManager::HandleClientDisconnect(NetworkMessage* message)
{
    LogNetworkDebug("Client disconnected");
    // A migration keeps the game scene.
    if (m_HostMigration != nullptr && m_HostMigration->HandleHostLossOnClient(message->m_Connection))
        return;
    // ClientDisconnected leads to HaltClient, which asks for the offline scene again. The name
    // then matches s_NetworkSceneName and nothing is forced, so there is still just one load.
    if (!IsEmpty(m_OfflineSceneName))
        SwitchClientScene(m_OfflineSceneName, false);
    DropMatchNode();
    ClientDisconnected(message->m_Connection);
}

void NetworkManager::HandleClientNotReady(NetworkMessage* message)
{
    LogNetworkDebug("Client: not ready");
    ClientSpawnRegistry::MarkNotReady();
    ClientNotReady(message->m_Connection);
}

void NetworkManager::HandleClientError(NetworkMessage* message)
{
    LogNetworkDebug("Client: error message");
    if (s_ErrorMessage == nullptr)
        s_ErrorMessage = sr::New<ErrorCodeMessage>();
    message->ReadMessage(s_ErrorMessage);
    ClientError(message->m_Connection, s_ErrorMessage->m_Code);
}

// Makes a player from the template and gives it to the connection. Each refusal logs an error and
// returns before anything has been created.
void NetworkManager::SpawnPlayerFor(NetworkConnection* connection, int16_t slotId)
{
    if (m_PlayerTemplate == nullptr)
    {
        LogNetworkError("No player template: no player is made");
        return;
    }
    NetworkIdentity* templateIdentity = IdentityOf(m_PlayerTemplate);
    if (templateIdentity == nullptr)
    {
        LogNetworkError("The player template has no NetworkIdentity: no player is made");
        return;
    }
    auto* slots = connection->get_playerSlots();
    // Slot ids index the slot list. An id past its end cannot be taken yet, so with one slot in
    // the list, id 2 skips this check; a slot whose object is gone may also be used again.
    if (slotId >= 0 && slotId < slots->get_Count())
    {
        NetworkPlayerSlot* slot = slots->get_Item(slotId);
        if (slot != nullptr && slot->IsValid() && Object::op_Implicit(slot->get_gameObject()))
        {
            LogNetworkError("Player slot " + std::to_string(slotId) + " already has a player");
            return;
        }
    }
    // Without a start point the player is made at the origin with no rotation.
    Transform* start = PickStartPoint();
    Vector3 position = start != nullptr ? start->get_position() : Vector3{0, 0, 0};
    Quaternion rotation = start != nullptr ? start->get_rotation() : Quaternion::get_identity();
    auto* player = sr::As<GameObject>(Object::Instantiate(m_PlayerTemplate, position, rotation));
    // A copy does not carry the template's id; clients make their copy from it.
    if (templateIdentity->m_PrefabAssetId.HasValue())
        NetworkServer::AddPlayer(connection, player, slotId, templateIdentity->m_PrefabAssetId);
    else
        NetworkServer::AddPlayer(connection, player, slotId);
}

// The players go first, then a transport error, if there was one, is logged. A code of 0 means an
// ordinary departure and is not reported.
void NetworkManager::ServerDisconnected(NetworkConnection* connection)
{
    NetworkServer::DestroyConnectionPlayers(connection);
    if (connection->get_lastTransportError() != 0)
        LogNetworkError("A client left with transport error " + std::to_string(connection->get_lastTransportError()));
}

// A client may be ready before it has a player, as ClientConnected sends the ready message ahead
// of the player request; it is marked ready all the same.
void NetworkManager::ServerClientReady(NetworkConnection* connection)
{
    if (connection->get_playerSlots()->get_Count() == 0)
        LogNetworkDebug("A ready client without a player yet");
    NetworkServer::MarkReady(connection);
}

void NetworkManager::ServerRemovePlayer(NetworkConnection*, NetworkPlayerSlot* slot)
{
    if (slot != nullptr && Object::op_Implicit(slot->get_gameObject()))
        NetworkServer::Destroy(slot->get_gameObject());
}

// Sends ready first and then asks for a player in slot 0, unless the scene path has taken over
// that work.
void NetworkManager::ClientConnected(NetworkConnection* connection)
{
    if (m_ClientSceneLoaded)
        return;
    // A client that took over as host is ready on its new connection, with its players back.
    if (ClientSpawnRegistry::get_isReady() && ClientSpawnRegistry::get_readyConnection() == connection)
        return;
    ClientSpawnRegistry::SendReady(connection);
    if (m_AddPlayerOnConnect)
        ClientSpawnRegistry::RequestAddPlayer(connection, 0);
}

void NetworkManager::ClientDisconnected(NetworkConnection* connection)
{
    // Read before HaltClient, which disconnects and shuts down the client that the connection
    // belongs to. A null connection counts as no error.
    const int32_t error = connection != nullptr ? connection->get_lastTransportError() : 0;
    HaltClient();
    if (error != 0)
        LogNetworkError("The client left with transport error " + std::to_string(error));
}

// Makes the client ready after each scene load, then asks for a player only if no local one is
// left. A player object that survived the change keeps its place and no second one is requested.
void NetworkManager::ClientSceneChanged(NetworkConnection* connection)
{
    ClientSpawnRegistry::SendReady(connection);
    if (!m_AddPlayerOnConnect)
        return;
    auto* players = ClientSpawnRegistry::get_localPlayers();
    for (int32_t i = 0; i < players->get_Count(); ++i)
        if (players->get_Item(i) != nullptr && Object::op_Implicit(players->get_Item(i)->get_gameObject()))
            return;
    ClientSpawnRegistry::RequestAddPlayer(connection, 0);
}

// Gives the script class its member names. Script code finds members by these strings, so changing
// one here breaks lookups by the old name even though the C++ still builds. The message handlers
// are not listed because their delegates are bound directly in the install methods.
void RegisterNetworkManager(sr::Image* image)
{
    using M = NetworkManager;
    sr::DefineClass<M, MonoBehaviour>(image, "SedgeEngine.Networking", "NetworkManager")
        .Field("m_ServerPort", &M::m_ServerPort)
        .Field("m_ServerAddress", &M::m_ServerAddress)
        .Field("m_PlayerTemplate", &M::m_PlayerTemplate)
        .Field("m_SpawnableTemplates", &M::m_SpawnableTemplates)
        .Field("m_ConnectionSettings", &M::m_ConnectionSettings)
        .Field("m_GlobalSettings", &M::m_GlobalSettings)
        .Field("m_ChannelKinds", &M::m_ChannelKinds)
        .Field("m_ActiveClient", &M::m_ActiveClient)
        .Field("m_CurrentMatch", &M::m_CurrentMatch)
        .Field("m_MatchService", &M::m_MatchService)
        .Field("m_MatchList", &M::m_MatchList)
        .StaticField("s_NetworkSceneName", &M::s_NetworkSceneName)
        .StaticField("s_StartPoints", &M::s_StartPoints)
        .StaticField("s_CurrentManager", &M::s_CurrentManager)
        .StaticField("s_SceneLoad", &M::s_SceneLoad)
        .StaticField("s_PendingClientConnection", &M::s_PendingClientConnection)
        .StaticField("s_LastServerAddress", &M::s_LastServerAddress)
        .Method<&M::Awake>("Awake")
        .Method<&M::OnValidate>("OnValidate")
        .Method<&M::OnDestroy>("OnDestroy")
        .Method<&M::PickStartPoint>("PickStartPoint")
        .Method<&M::PlayerCount>("PlayerCount")
        .Method<&M::ClientIsConnected>("ClientIsConnected")
        .Method<&M::ShutdownManager>("ShutdownManager")
        .Method<&M::HaltHost>("HaltHost")
        .Method<&M::HaltServer>("HaltServer")
        .Method<&M::HaltClient>("HaltClient")
        .Method<&M::OpenMatchService>("OpenMatchService")
        .Method<&M::SetMatchServiceHost>("SetMatchServiceHost", {"host", "port", "secure"})
        .Method<&M::CloseMatchService>("CloseMatchService")
        .Method<&M::PollSceneLoad>("PollSceneLoad")
        .Method<&M::ResetSceneIdentities>("ResetSceneIdentities");
}
}
