/*
 * Runs a lobby on top of NetworkManager: players get lobby slots, their ready flags are collected,
 * the server moves to the game scene and lobby players are swapped for game players. A ready
 * request reaches the server by player slot, the result goes out by lobby slot, and a check
 * follows that may switch the scene. m_LobbySlots is the shared table behind this on server and
 * client, and MakeSlots has to size it first. Clients report their loaded game scene, and reports
 * that arrive too soon wait in m_WaitingPlayers. Returning to the lobby gives the connections
 * their lobby players back.
 */
#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
namespace
{
// Null reads as an empty string, so scene names can be compared and tested for emptiness without a
// null check at each use.
std::string Text(System::String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }
// Asks the engine's own conversion to bool instead of comparing the pointer with null; callers
// pass empty slots straight in.
bool Alive(Object* object) { return Object::op_Implicit(object); }

// Takes the name of the scene at index 0. With no scene loaded there is nothing at that index, so
// the count is tested first and the result is empty.
std::string CurrentScene()
{
    if (SceneManagement::SceneManager::get_sceneCount() == 0)
        return {};
    return Text(SceneManagement::SceneManager::GetSceneAt(0).get_name());
}

// Gives null for a missing object as well as for one without the component, so callers need a
// single test.
NetworkLobbyPlayer* LobbyPlayerOf(GameObject* gameObject)
{
    return Alive(gameObject) ? sr::As<NetworkLobbyPlayer>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkLobbyPlayer>()))) : nullptr;
}

bool HasIdentity(GameObject* gameObject)
{
    return Alive(gameObject) && gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())) != nullptr;
}

// Does not test gameObject, so the caller must pass a live one. A template without an identity
// gives a default id.
NetworkAssetId TemplateAssetId(GameObject* gameObject)
{
    auto* identity = sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    return identity != nullptr ? identity->get_prefabAssetId() : NetworkAssetId{};
}

std::string Named(NetworkConnection* connection) { return "connection " + std::to_string(connection->m_TransportConnectionId); }
}

// The slot array starts empty rather than null, so loops over it run zero times until MakeSlots
// gives it its real length.
NetworkLobbyManager::NetworkLobbyManager()
    : m_LobbySceneName(sr::Str("")), m_GameSceneName(sr::Str("")), m_LobbySlots(sr::Array<NetworkLobbyPlayer*>::New(0)),
      m_WaitingPlayers(sr::New<System::Collections::Generic::List<WaitingLobbyPlayer*>>())
{
}

void NetworkLobbyManager::set_lobbySceneName(System::String* value)
{
    m_LobbySceneName = value;
    // The lobby is also the scene to fall back to when offline. Writing m_LobbySceneName directly
    // would leave the offline scene at its old value.
    set_offlineSceneName(value);
}

// Looks at the scene loaded on this machine, so server and client can answer differently while one
// of them is still changing scene.
bool NetworkLobbyManager::InLobbyScene() { return CurrentScene() == Text(m_LobbySceneName); }

// Sizes the array once: a later call finds a length above zero and keeps the players already
// stored. A change of m_MaxLobbyPlayers after that does not resize it.
void NetworkLobbyManager::MakeSlots()
{
    if (m_LobbySlots == nullptr || m_LobbySlots->get_Length() == 0)
        m_LobbySlots = sr::Array<NetworkLobbyPlayer*>::New(m_MaxLobbyPlayers > 0 ? m_MaxLobbyPlayers : 1);
}

void NetworkLobbyManager::ValidateLobby()
{
    // The lobby maximum is settled first because the two limits below are capped by it.
    if (m_MaxLobbyPlayers <= 0)
        m_MaxLobbyPlayers = 1;
    // Held between 1 and the lobby maximum: with a maximum of 4, a setting of 0 becomes 1 and 9
    // becomes 4.
    m_MaxPlayersPerClient = m_MaxPlayersPerClient < 1 ? 1 : (m_MaxPlayersPerClient > m_MaxLobbyPlayers ? m_MaxLobbyPlayers : m_MaxPlayersPerClient);
    // Zero is allowed and means no minimum, as CheckAllReady applies the value just when it is
    // above zero. With a maximum of 4, -2 becomes 0 and 6 becomes 4.
    m_MinReadyPlayers = m_MinReadyPlayers < 0 ? 0 : (m_MinReadyPlayers > m_MaxLobbyPlayers ? m_MaxLobbyPlayers : m_MinReadyPlayers);
    if (m_LobbyPlayerTemplate != nullptr && !HasIdentity(m_LobbyPlayerTemplate->get_gameObject()))
    {
        m_LobbyPlayerTemplate = nullptr;
        Debug::LogWarning(sr::Str("The lobby player template has no network identity; it was cleared"));
    }
    if (m_GamePlayerTemplate != nullptr && !HasIdentity(m_GamePlayerTemplate))
    {
        m_GamePlayerTemplate = nullptr;
        Debug::LogWarning(sr::Str("The game player template has no network identity; it was cleared"));
    }
}

void NetworkLobbyManager::ServerStarting()
{
    // Without both scene names the lobby is not set up: no slots are made, no handlers are
    // registered and LobbyServerStarting does not run.
    if (Text(m_LobbySceneName).empty() || Text(m_GameSceneName).empty())
    {
        LogNetworkError("The lobby needs a lobby scene and a game scene");
        return;
    }
    MakeSlots();
    using D = NetworkMessageDelegate;
    // This message type runs both ways. On the server it is a client's request, while
    // ClientStarting registers another handler for the server's notice.
    NetworkServer::RegisterHandler(NetworkMessageType::LobbySlotReady, D::New<&NetworkLobbyManager::HandleSlotReadyRequest>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::LobbySceneLoaded, D::New<&NetworkLobbyManager::HandleGameSceneLoaded>(this));
    NetworkServer::RegisterHandler(NetworkMessageType::LobbyReturn, D::New<&NetworkLobbyManager::HandleReturnToLobby>(this));
    LobbyServerStarting();
}

// A newcomer when every lobby slot is already held is turned away.
void NetworkLobbyManager::ServerConnected(NetworkConnection* connection)
{
    if (PlayerCount() >= m_MaxLobbyPlayers)
    {
        LogNetworkWarning("The lobby is full: " + Named(connection) + " is turned away");
        connection->Disconnect();
        return;
    }
    // Lobby players are made in the lobby scene alone, so a newcomer during a game could get no
    // player; ServerAddPlayer makes the same test.
    if (!InLobbyScene())
    {
        LogNetworkWarning("The game has begun: " + Named(connection) + " is turned away");
        connection->Disconnect();
        return;
    }
    // Marks the players already here as changed, so that their slot and ready state is written out
    // again now that a newcomer is listening.
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        if (NetworkLobbyPlayer* player = (*m_LobbySlots)[i]; Alive(player))
            player->SetDirtyBit(1);
    LobbyServerConnected(connection);
}

void NetworkLobbyManager::ServerDisconnected(NetworkConnection* connection)
{
    NetworkManager::ServerDisconnected(connection);
    // One connection can hold several lobby players, so the search goes on after a match. Emptying
    // the entry frees the slot for FindFreeSlot.
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
    {
        NetworkLobbyPlayer* player = (*m_LobbySlots)[i];
        if (Alive(player) && player->get_playerConnection() == connection)
        {
            (*m_LobbySlots)[i] = nullptr;
            NetworkServer::Destroy(player->get_gameObject());
        }
    }
    LobbyServerDisconnected(connection);
}

// Gives the lowest lobby slot without a live player, or kNoSlot. The search ends at the shorter of
// the array and the current maximum: with 4 entries and a maximum lowered to 2, just slots 0 and 1
// are given out.
uint8_t NetworkLobbyManager::FindFreeSlot()
{
    const int32_t slots = m_LobbySlots->get_Length() < m_MaxLobbyPlayers ? m_LobbySlots->get_Length() : m_MaxLobbyPlayers;
    // Index 255 is kNoSlot itself and cannot be a real slot. The last usable index is 254, which
    // also fits the uint8_t cast.
    for (int32_t i = 0; i < slots && i < kNoSlot; ++i)
        if (!Alive((*m_LobbySlots)[i]))
            return uint8_t(i);
    return kNoSlot;
}

// slotId numbers the player within its connection, while free numbers it within the lobby; the two
// are independent. Outside the lobby scene the request is dropped without a reply, whereas a
// failed attempt inside it is answered with a refusal.
void NetworkLobbyManager::ServerAddPlayer(NetworkConnection* connection, int16_t slotId)
{
    if (!InLobbyScene())
        return;
    int32_t held = 0;
    auto* slots = connection->get_playerSlots();
    // The list can hold null or invalid entries, so its plain count could overstate how many
    // players the connection has.
    for (int32_t i = 0; slots != nullptr && i < slots->get_Count(); ++i)
        if (NetworkPlayerSlot* slot = slots->get_Item(i); slot != nullptr && slot->IsValid())
            ++held;
    // A connection at its limit skips the slot search and gets its own warning below, not the one
    // for a full lobby.
    const uint8_t free = held < m_MaxPlayersPerClient ? FindFreeSlot() : kNoSlot;
    if (held >= m_MaxPlayersPerClient)
        LogNetworkWarning(Named(connection) + " already has " + std::to_string(held) + " lobby players");
    else if (free == kNoSlot)
        LogNetworkWarning("No lobby slot is free for " + Named(connection));
    else
    {
        // The hook comes first; a null result means that the template is copied instead, at the
        // origin and unrotated.
        GameObject* made = CreateLobbyPlayer(connection, slotId);
        const bool fromTemplate = made == nullptr && m_LobbyPlayerTemplate != nullptr;
        if (fromTemplate)
            made = sr::As<GameObject>(Object::Instantiate(m_LobbyPlayerTemplate->get_gameObject(), Vector3{}, Quaternion{0, 0, 0, 1}));
        // An object without a NetworkLobbyPlayer falls through to the error and the refusal.
        if (NetworkLobbyPlayer* player = LobbyPlayerOf(made))
        {
            // Set before AddPlayer, because SerializeState sends this number and the client files
            // the player under it in ClientStarted.
            player->m_LobbySlot = free;
            (*m_LobbySlots)[free] = player;
            // A copy does not carry the template's asset id; clients make their copy from it.
            if (fromTemplate)
                NetworkServer::AddPlayer(connection, made, slotId, TemplateAssetId(m_LobbyPlayerTemplate->get_gameObject()));
            else
                NetworkServer::AddPlayer(connection, made, slotId);
            return;
        }
        LogNetworkError("The lobby could not make a lobby player for " + Named(connection));
    }
    // Reached by all three failures: the connection's limit, a full lobby and a player that could
    // not be made.
    connection->Send(NetworkMessageType::LobbyPlayerRefused, sr::New<NoPayloadMessage>());
}

// Names the player by lobby slot, which means the same player on all clients; a player slot has
// meaning within one connection only.
void NetworkLobbyManager::NoticeReady(NetworkLobbyPlayer* player, bool ready)
{
    auto* notice = sr::New<LobbySlotReadyMessage>();
    notice->m_Slot = player->m_LobbySlot;
    notice->m_Ready = ready;
    NetworkServer::BroadcastReady(nullptr, NetworkMessageType::LobbySlotReady, notice);
}

void NetworkLobbyManager::ServerRemovePlayer(NetworkConnection* connection, NetworkPlayerSlot* slot)
{
    // The entry is emptied just when it still holds this very player, so a slot that has passed to
    // someone else is left alone. This comes before the base call, while the slot's object can
    // still be looked up.
    if (slot != nullptr)
        if (NetworkLobbyPlayer* leaving = LobbyPlayerOf(slot->m_GameObject))
            if (leaving->m_LobbySlot < m_LobbySlots->get_Length() && (*m_LobbySlots)[leaving->m_LobbySlot] == leaving)
                (*m_LobbySlots)[leaving->m_LobbySlot] = nullptr;
    NetworkManager::ServerRemovePlayer(connection, slot);
    // A removal cancels the ready state of those who stay. If two of three are ready and the third
    // leaves, both must confirm again before the game can start.
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        if (NetworkLobbyPlayer* player = (*m_LobbySlots)[i]; Alive(player))
        {
            player->m_PlayerReady = false;
            NoticeReady(player, false);
        }
    LobbyPlayerRemoved(connection, slot != nullptr ? slot->m_PlayerSlotId : int16_t(-1));
}

// Looks the player up through the sender's own connection, so a client can name just its own
// players. The flag is stored, then announced, and last comes the check that may switch the scene.
void NetworkLobbyManager::HandleSlotReadyRequest(NetworkMessage* message)
{
    LogNetworkDebug("A lobby ready request from " + Named(message->m_Connection));
    // One message object is made on first use and filled again for each request, so its contents
    // last only until the next read.
    if (s_ReadyRequestMessage == nullptr)
        s_ReadyRequestMessage = sr::New<LobbySlotReadyMessage>();
    message->ReadMessage(s_ReadyRequestMessage);
    NetworkPlayerSlot* slot = nullptr;
    // m_Slot is a player slot here, not a lobby slot as in the notice that goes out.
    if (!message->m_Connection->GetPlayerSlot(int16_t(s_ReadyRequestMessage->m_Slot), sr::Out<NetworkPlayerSlot*>(slot)) || slot == nullptr)
    {
        LogNetworkError("A lobby ready request names player slot " + std::to_string(s_ReadyRequestMessage->m_Slot) + ", which the sender does not have");
        return;
    }
    NetworkLobbyPlayer* player = LobbyPlayerOf(slot->m_GameObject);
    if (player == nullptr)
    {
        LogNetworkError("Player slot " + std::to_string(s_ReadyRequestMessage->m_Slot) + " of " + Named(message->m_Connection) + " has no lobby player");
        return;
    }
    player->m_PlayerReady = s_ReadyRequestMessage->m_Ready;
    NoticeReady(player, player->m_PlayerReady);
    CheckAllReady();
}

// Counts within one connection, so the result cannot decide whether the game starts. A null
// connection or slot list counts as 0.
int32_t NetworkLobbyManager::CountReadyPlayers(NetworkConnection* connection)
{
    int32_t ready = 0;
    auto* slots = connection != nullptr ? connection->get_playerSlots() : nullptr;
    for (int32_t i = 0; slots != nullptr && i < slots->get_Count(); ++i)
        if (NetworkPlayerSlot* slot = slots->get_Item(i); slot != nullptr && slot->IsValid())
            if (NetworkLobbyPlayer* player = LobbyPlayerOf(slot->m_GameObject); player != nullptr && player->m_PlayerReady)
                ++ready;
    return ready;
}

// The game starts when every lobby player is ready (not merely one per
// connection) and, when set, at least the minimum is.
void NetworkLobbyManager::CheckAllReady()
{
    if (!InLobbyScene())
        return;
    int32_t players = 0, ready = 0;
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        if (NetworkLobbyPlayer* player = (*m_LobbySlots)[i]; Alive(player))
        {
            ++players;
            ready += player->m_PlayerReady ? 1 : 0;
        }
    // With three players and two ready, 2 < 3 stops here. An empty lobby needs its own test, since
    // 0 ready of 0 players would pass the comparison.
    if (players == 0 || ready < players)
        return;
    // Two players who are both ready still wait when the minimum is 3.
    if (m_MinReadyPlayers > 0 && ready < m_MinReadyPlayers)
        return;
    // Drops entries left from an earlier round, so they are not placed in the game now starting.
    // It must come before the switch, after which new reports can come in.
    m_WaitingPlayers->Clear();
    AllPlayersReady();
}

// A subclass can override this to delay the start, for instance for a countdown; switching to the
// game scene is then its own job.
void NetworkLobbyManager::AllPlayersReady() { SwitchServerScene(m_GameSceneName); }

// The report names one player slot of the sender, so players are placed one by one as their
// clients finish loading.
void NetworkLobbyManager::HandleGameSceneLoaded(NetworkMessage* message)
{
    LogNetworkDebug("The game scene is loaded for " + Named(message->m_Connection));
    if (s_SceneLoadedMessage == nullptr)
        s_SceneLoadedMessage = sr::New<NumberMessage>();
    message->ReadMessage(s_SceneLoadedMessage);
    NetworkPlayerSlot* slot = nullptr;
    if (!message->m_Connection->GetPlayerSlot(int16_t(s_SceneLoadedMessage->m_Value), sr::Out<NetworkPlayerSlot*>(slot)) || slot == nullptr)
    {
        LogNetworkError("A game scene report names player slot " + std::to_string(s_SceneLoadedMessage->m_Value) + ", which the sender does not have");
        return;
    }
    PlaceGamePlayer(message->m_Connection, slot->m_GameObject);
}

// Swaps a lobby player for a game player on the same connection and player slot. It runs straight
// from the client's report or, for reports that came too soon, from ServerSceneChanged.
void NetworkLobbyManager::PlaceGamePlayer(NetworkConnection* connection, GameObject* lobbyPlayer)
{
    // An object that is not a lobby player is left alone, so a report repeated after the swap
    // makes no second game player, provided the game player carries no lobby component.
    if (LobbyPlayerOf(lobbyPlayer) == nullptr)
        return;
    LogNetworkDebug("Placing the game player of " + Named(connection) + " in scene '" + CurrentScene() + "'");
    // The client was faster than the server. A game player made now would land in the lobby scene
    // the server is about to leave, so the pair is kept for later.
    if (InLobbyScene())
    {
        auto* waiting = sr::New<WaitingLobbyPlayer>();
        waiting->m_Connection = connection;
        waiting->m_LobbyPlayer = lobbyPlayer;
        m_WaitingPlayers->Add(waiting);
        return;
    }
    auto* identity = sr::As<NetworkIdentity>(lobbyPlayer->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    // Read from the lobby player so that the game player takes over the same number.
    const int16_t slotId = identity != nullptr ? identity->m_PlayerSlotId : int16_t(-1);
    GameObject* made = CreateGamePlayer(connection, slotId);
    const bool fromTemplate = made == nullptr && Alive(m_GamePlayerTemplate);
    if (fromTemplate)
    {
        Transform* start = PickStartPoint();
        made = Alive(start) ? sr::As<GameObject>(Object::Instantiate(m_GamePlayerTemplate, start->get_position(), start->get_rotation()))
                            : sr::As<GameObject>(Object::Instantiate(m_GamePlayerTemplate, Vector3{}, Quaternion{0, 0, 0, 1}));
    }
    // GamePlayerReady sees both objects, so it can carry choices over from the lobby player. When
    // it returns false no swap takes place and the connection keeps its lobby player.
    if (made == nullptr || !GamePlayerReady(lobbyPlayer, made))
        return;
    if (fromTemplate)
        NetworkServer::ReplacePlayer(connection, made, slotId, TemplateAssetId(m_GamePlayerTemplate));
    else
        NetworkServer::ReplacePlayer(connection, made, slotId);
}

void NetworkLobbyManager::SwitchServerScene(System::String* sceneName)
{
    // On the way back each connection gets its lobby player again. Those objects outlive the game
    // scene because NetworkLobbyPlayer::Start calls DontDestroyOnLoad. The swap is done before the
    // base class begins the switch.
    if (Text(sceneName) == Text(m_LobbySceneName))
        for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        {
            NetworkLobbyPlayer* player = (*m_LobbySlots)[i];
            if (!Alive(player) || player->get_playerConnection() == nullptr)
                continue;
            NetworkConnection* connection = player->get_playerConnection();
            NetworkPlayerSlot* slot = nullptr;
            const int16_t slotId = player->get_playerSlotId();
            if (!connection->GetPlayerSlot(slotId, sr::Out<NetworkPlayerSlot*>(slot)) || slot == nullptr)
                continue;
            // After a game the player slot points at the game player. If it still points at the
            // lobby player there is nothing to destroy.
            if (slot->m_GameObject != player->get_gameObject())
                NetworkServer::Destroy(slot->m_GameObject);
            if (NetworkServer::get_active())
            {
                // Flags left set from the last round would let a single ready request start the
                // next game.
                player->m_PlayerReady = false;
                NetworkServer::ReplacePlayer(connection, player->get_gameObject(), slotId);
            }
        }
    NetworkManager::SwitchServerScene(sceneName);
}

void NetworkLobbyManager::ServerSceneChanged(System::String* sceneName)
{
    // The server has left the lobby scene, so PlaceGamePlayer no longer queues and the early
    // reports can be worked through. Later ones are handled as they arrive.
    if (Text(sceneName) != Text(m_LobbySceneName))
    {
        for (int32_t i = 0; i < m_WaitingPlayers->get_Count(); ++i)
            PlaceGamePlayer(m_WaitingPlayers->get_Item(i)->m_Connection, m_WaitingPlayers->get_Item(i)->m_LobbyPlayer);
        m_WaitingPlayers->Clear();
    }
    LobbyServerSceneChanged(sceneName);
}

void NetworkLobbyManager::ReturnToLobby()
{
    if (!NetworkServer::get_active())
    {
        Debug::Log(sr::Str("The lobby can only be returned to on the server"));
        return;
    }
    // Goes through SwitchServerScene because that is where lobby players are restored; loading the
    // scene by another way would skip it.
    SwitchServerScene(m_LobbySceneName);
}

void NetworkLobbyManager::ClientStarting(NetworkClient* client)
{
    // A client without a server of its own does not pass through ServerStarting, so its slots are
    // made here. On a host the second call changes nothing.
    MakeSlots();
    // Clients make their copies from registered templates. A missing one is logged but does not
    // stop the start.
    if (m_LobbyPlayerTemplate != nullptr && Alive(m_LobbyPlayerTemplate->get_gameObject()))
        ClientSpawnRegistry::RegisterPrefab(m_LobbyPlayerTemplate->get_gameObject());
    else
        LogNetworkError("The lobby has no lobby player template to spawn");
    if (Alive(m_GamePlayerTemplate))
        ClientSpawnRegistry::RegisterPrefab(m_GamePlayerTemplate);
    else
        LogNetworkError("The lobby has no game player template to spawn");
    using D = NetworkMessageDelegate;
    client->RegisterHandler(NetworkMessageType::LobbySlotReady, D::New<&NetworkLobbyManager::HandleSlotReadyNotice>(this));
    client->RegisterHandler(NetworkMessageType::LobbyPlayerRefused, D::New<&NetworkLobbyManager::HandleAddPlayerRefused>(this));
    LobbyClientStarting(client);
}

void NetworkLobbyManager::HandleSlotReadyNotice(NetworkMessage* message)
{
    if (s_ReadyNoticeMessage == nullptr)
        s_ReadyNoticeMessage = sr::New<LobbySlotReadyMessage>();
    message->ReadMessage(s_ReadyNoticeMessage);
    const int32_t slot = s_ReadyNoticeMessage->m_Slot;
    // The number is an index into m_LobbySlots and comes from the network, so it is checked before
    // use: with 4 slots, 4 and above are turned down.
    if (slot >= m_LobbySlots->get_Length())
    {
        LogNetworkError("A ready notice names lobby slot " + std::to_string(slot) + ", past the lobby's slots");
        return;
    }
    NetworkLobbyPlayer* player = (*m_LobbySlots)[slot];
    if (!Alive(player) || !Alive(player->get_gameObject()))
    {
        LogNetworkError("A ready notice names lobby slot " + std::to_string(slot) + ", which holds no player");
        return;
    }
    player->m_PlayerReady = s_ReadyNoticeMessage->m_Ready;
    // Runs for each accepted notice, even when the flag already had this value, so an override
    // must bear repeats.
    player->ReadyChanged(player->m_PlayerReady);
}

void NetworkLobbyManager::HandleAddPlayerRefused(NetworkMessage*)
{
    LogNetworkDebug("The server refused another lobby player");
    LobbyAddPlayerRefused();
}

void NetworkLobbyManager::ClientConnected(NetworkConnection* connection)
{
    LobbyClientConnected(connection);
    // The lobby is entered before the base class goes on with the connection, so hooks and players
    // have been told by then.
    EnterLobbyOnClient();
    NetworkManager::ClientConnected(connection);
}

void NetworkLobbyManager::ClientDisconnected(NetworkConnection* connection)
{
    LobbyClientDisconnected(connection);
    NetworkManager::ClientDisconnected(connection);
}

void NetworkLobbyManager::ClientStopping()
{
    LobbyClientStopping();
    ExitLobbyOnClient();
}

void NetworkLobbyManager::ClientSceneChanged(NetworkConnection* connection)
{
    if (InLobbyScene())
    {
        // The lobby is also the offline scene, so it can load with no connection. That must not
        // count as entering the lobby.
        if (get_activeClient() != nullptr && get_activeClient()->get_IsConnected())
            EnterLobbyOnClient();
    }
    else
        ExitLobbyOnClient();
    NetworkManager::ClientSceneChanged(connection);
    LobbyClientSceneChanged(connection);
}

// The manager's hook runs before those of the players. The flags are cleared on this machine and
// no message is sent.
void NetworkLobbyManager::EnterLobbyOnClient()
{
    LobbyClientEntered();
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        if (NetworkLobbyPlayer* player = (*m_LobbySlots)[i]; Alive(player))
        {
            player->m_PlayerReady = false;
            player->EnteredLobby();
        }
}

void NetworkLobbyManager::ExitLobbyOnClient()
{
    LobbyClientExited();
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        if (NetworkLobbyPlayer* player = (*m_LobbySlots)[i]; Alive(player))
            player->ExitedLobby();
}

void NetworkLobbyManager::TryAddLobbyPlayer()
{
    if (!NetworkClient::get_active() || NetworkClient::get_allClients()->get_Count() == 0)
    {
        LogNetworkDebug("No client is active to add a lobby player");
        return;
    }
    // The first client in the list is the one that gets the player.
    NetworkConnection* connection = NetworkClient::get_allClients()->get_Item(0)->get_connection();
    auto* slots = connection != nullptr ? connection->get_playerSlots() : nullptr;
    const int32_t held = slots != nullptr ? slots->get_Count() : 0;
    int32_t id = -1;
    // A list shorter than the limit grows: with a limit of 2 and one entry, the new id is 1.
    // Otherwise an unused entry is looked for: with two entries and the first invalid, the id is
    // 0. If both are valid it stays -1 and nothing is sent.
    if (held < m_MaxPlayersPerClient)
        id = held;
    else
        for (int32_t i = 0; i < m_MaxPlayersPerClient && id == -1; ++i)
            if (slots->get_Item(i) == nullptr || !slots->get_Item(i)->IsValid())
                id = i;
    LogNetworkDebug("Adding lobby player " + std::to_string(id) + (ClientSpawnRegistry::get_isReady() ? " (ready)" : " (not ready)"));
    if (id == -1)
    {
        LogNetworkDebug("This client holds all the lobby players it may");
        return;
    }
    if (ClientSpawnRegistry::get_isReady())
        ClientSpawnRegistry::RequestAddPlayer(int16_t(id));
    else
        ClientSpawnRegistry::RequestAddPlayer(connection, int16_t(id));
}

// True reports on the sending alone, not that the lobby is back; the scene changes later, when the
// server handles the message.
bool NetworkLobbyManager::RequestReturnToLobby()
{
    if (get_activeClient() == nullptr || !get_activeClient()->get_IsConnected())
        return false;
    return get_activeClient()->Send(NetworkMessageType::LobbyReturn, sr::New<NoPayloadMessage>());
}

// The message has no payload, so its arrival is the whole request.
void NetworkLobbyManager::HandleReturnToLobby(NetworkMessage*)
{
    LogNetworkDebug("A client asks to return to the lobby");
    ReturnToLobby();
}

void NetworkLobbyManager::OnGUI()
{
    if (!m_ShowLobbyPanel || !InLobbyScene())
        return;
    GUI::Box(Rect{90, 180, 500, 150}, sr::Str("Players"));
    // The players' panels go on the box, so they are drawn here after it: the GUI
    // pass paints behaviours in an order of its own and has no depth to ask for.
    for (int32_t i = 0; i < m_LobbySlots->get_Length(); ++i)
        if (NetworkLobbyPlayer* player = (*m_LobbySlots)[i]; Alive(player) && player->get_isActiveAndEnabled())
            player->DrawPanel();
    // The box spans 180 to 330 from top to bottom. This button at 300 stays clear of the player
    // rows, the lowest of which starts at 250 and ends at 270.
    if (m_ActiveClient != nullptr && GUI::Button(Rect{100, 300, 120, 20}, sr::Str("Add a player")))
        TryAddLobbyPlayer();
}

void RegisterNetworkLobbyManager(sr::Image* image)
{
    sr::DefineClass<WaitingLobbyPlayer, System::Object>(image, "SedgeEngine.Networking", "WaitingLobbyPlayer")
        .Field("m_Connection", &WaitingLobbyPlayer::m_Connection)
        .Field("m_LobbyPlayer", &WaitingLobbyPlayer::m_LobbyPlayer);
    using T = NetworkLobbyManager;
    // Scripts find members by the quoted names, so renaming a C++ member here does not rename it
    // for them. Moving a VirtualMethod line changes the slot order.
    sr::DefineClass<T, NetworkManager>(image, "SedgeEngine.Networking", "NetworkLobbyManager")
        .Field("m_ShowLobbyPanel", &T::m_ShowLobbyPanel)
        .Field("m_MaxLobbyPlayers", &T::m_MaxLobbyPlayers)
        .Field("m_MaxPlayersPerClient", &T::m_MaxPlayersPerClient)
        .Field("m_MinReadyPlayers", &T::m_MinReadyPlayers)
        .Field("m_LobbyPlayerTemplate", &T::m_LobbyPlayerTemplate)
        .Field("m_GamePlayerTemplate", &T::m_GamePlayerTemplate)
        .Field("m_LobbySceneName", &T::m_LobbySceneName)
        .Field("m_GameSceneName", &T::m_GameSceneName)
        .Field("m_LobbySlots", &T::m_LobbySlots, sr::kFieldPrivate)
        .Field("m_WaitingPlayers", &T::m_WaitingPlayers, sr::kFieldPrivate)
        .Method<&T::OnValidate>("OnValidate")
        .Method<&T::set_lobbySceneName>("set_lobbySceneName", {"value"})
        .Method<&T::get_lobbySceneName>("get_lobbySceneName")
        .Method<&T::FindFreeSlot>("FindFreeSlot")
        .Method<&T::CountReadyPlayers>("CountReadyPlayers", {"connection"})
        .Method<&T::CheckAllReady>("CheckAllReady")
        .Method<&T::HandleSlotReadyRequest>("HandleSlotReadyRequest", {"message"})
        .Method<&T::HandleSlotReadyNotice>("HandleSlotReadyNotice", {"message"})
        .Method<&T::TryAddLobbyPlayer>("TryAddLobbyPlayer")
        .Method<&T::OnGUI>("OnGUI")
        .Method<&T::RequestReturnToLobby>("RequestReturnToLobby")
        // The lobby's hooks, in slot order after the manager's.
        .VirtualMethod<&T::LobbyHostStarting>("LobbyHostStarting")
        .VirtualMethod<&T::LobbyHostStopping>("LobbyHostStopping")
        .VirtualMethod<&T::LobbyServerStarting>("LobbyServerStarting")
        .VirtualMethod<&T::LobbyServerConnected>("LobbyServerConnected", {"connection"})
        .VirtualMethod<&T::LobbyServerDisconnected>("LobbyServerDisconnected", {"connection"})
        .VirtualMethod<&T::LobbyServerSceneChanged>("LobbyServerSceneChanged", {"sceneName"})
        .VirtualMethod<&T::CreateLobbyPlayer>("CreateLobbyPlayer", {"connection", "playerSlotId"})
        .VirtualMethod<&T::CreateGamePlayer>("CreateGamePlayer", {"connection", "playerSlotId"})
        .VirtualMethod<&T::LobbyPlayerRemoved>("LobbyPlayerRemoved", {"connection", "playerSlotId"})
        .VirtualMethod<&T::GamePlayerReady>("GamePlayerReady", {"lobbyPlayer", "gamePlayer"})
        .VirtualMethod<&T::AllPlayersReady>("AllPlayersReady")
        .VirtualMethod<&T::LobbyClientEntered>("LobbyClientEntered")
        .VirtualMethod<&T::LobbyClientExited>("LobbyClientExited")
        .VirtualMethod<&T::LobbyClientConnected>("LobbyClientConnected", {"connection"})
        .VirtualMethod<&T::LobbyClientDisconnected>("LobbyClientDisconnected", {"connection"})
        .VirtualMethod<&T::LobbyClientStarting>("LobbyClientStarting", {"client"})
        .VirtualMethod<&T::LobbyClientStopping>("LobbyClientStopping")
        .VirtualMethod<&T::LobbyClientSceneChanged>("LobbyClientSceneChanged", {"connection"})
        .VirtualMethod<&T::LobbyAddPlayerRefused>("LobbyAddPlayerRefused");
}
}
