/*
 * Builds the lobby by overriding NetworkManager's server and client callbacks and offering hooks
 * of its own, so a subclass can add behaviour without replacing the slot and ready bookkeeping.
 * Server callbacks fill and empty m_LobbySlots, message handlers change ready flags, and the scene
 * callbacks turn lobby players into game players and back. A subclass that overrides a
 * NetworkManager callback directly must call this class's version, or that bookkeeping is skipped.
 */
#pragma once
// A network manager that gathers players in a lobby scene: each player gets a
// lobby player in a numbered slot, marks itself ready, and once every player
// is ready the server switches to the game scene.
#include <cstdint>

#include "ScriptAPI/NetworkingModule/NetworkLobbyPlayer.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"

namespace SedgeEngine::Networking
{
struct LobbySlotReadyMessage;
struct NumberMessage;
struct NetworkMessage;

// A lobby player whose game player waits for the server's game scene.
struct WaitingLobbyPlayer : System::Object
{
    // Kept beside the lobby player because PlaceGamePlayer needs both once the server's scene has
    // changed.
    NetworkConnection* m_Connection = nullptr;
    GameObject* m_LobbyPlayer = nullptr;
};

struct NetworkLobbyManager : NetworkManager
{
    // Means that no slot was found. It is the largest uint8_t, so slot numbers run from 0 to 254.
    static constexpr uint8_t kNoSlot = 255;

    bool m_ShowLobbyPanel = true;
    int32_t m_MaxLobbyPlayers = 4;
    // Kept between 1 and m_MaxLobbyPlayers by ValidateLobby.
    int32_t m_MaxPlayersPerClient = 1;
    // Zero means no minimum; every lobby player must be ready in either case.
    int32_t m_MinReadyPlayers = 0;
    // Needs a NetworkIdentity on its object, or ValidateLobby clears it. The same holds for the
    // game player template.
    NetworkLobbyPlayer* m_LobbyPlayerTemplate = nullptr;
    GameObject* m_GamePlayerTemplate = nullptr;
    System::String* m_LobbySceneName = nullptr;
    System::String* m_GameSceneName = nullptr;
    // Indexed by NetworkLobbyPlayer::m_LobbySlot. Entries can be null, so test each one before
    // use.
    sr::Array<NetworkLobbyPlayer*>* m_LobbySlots = nullptr;
    // Filled while the server is still in the lobby scene and emptied once it has moved on, or
    // before a new game starts.
    System::Collections::Generic::List<WaitingLobbyPlayer*>* m_WaitingPlayers = nullptr;

    // Separate from s_ReadyNoticeMessage, so on a host, which is server and client at once,
    // reading a notice cannot overwrite a request.
    static inline LobbySlotReadyMessage* s_ReadyRequestMessage = nullptr;
    static inline NumberMessage* s_SceneLoadedMessage = nullptr;

    NetworkLobbyManager();

    System::String* get_lobbySceneName() const { return m_LobbySceneName; }
    void set_lobbySceneName(System::String* value);
    System::String* get_gameSceneName() const { return m_GameSceneName; }
    void set_gameSceneName(System::String* value) { m_GameSceneName = value; }
    sr::Array<NetworkLobbyPlayer*>* get_lobbySlots() const { return m_LobbySlots; }

    // The base class checks its own settings first, then the lobby's limits and templates are
    // corrected.
    void OnValidate()
    {
        NetworkManager::OnValidate();
        ValidateLobby();
    }
    void ValidateLobby();
    void ServerStarting() override;
    void ServerConnected(NetworkConnection* connection) override;
    void ServerDisconnected(NetworkConnection* connection) override;
    void ServerAddPlayer(NetworkConnection* connection, int16_t slotId) override;
    void ServerRemovePlayer(NetworkConnection* connection, NetworkPlayerSlot* slot) override;

    uint8_t FindFreeSlot();
    static int32_t CountReadyPlayers(NetworkConnection* connection);
    void CheckAllReady();
    void HandleSlotReadyRequest(NetworkMessage* message);
    void HandleGameSceneLoaded(NetworkMessage* message);
    void HandleReturnToLobby(NetworkMessage* message);
    void SwitchServerScene(System::String* sceneName) override;
    void ServerSceneChanged(System::String* sceneName) override;
    void PlaceGamePlayer(NetworkConnection* connection, GameObject* lobbyPlayer);
    void ReturnToLobby();

    void ClientStarting(NetworkClient* client) override;
    void ClientConnected(NetworkConnection* connection) override;
    void ClientDisconnected(NetworkConnection* connection) override;
    void ClientStopping() override;
    void ClientSceneChanged(NetworkConnection* connection) override;
    void HostStarting() override { LobbyHostStarting(); }
    void HostStopping() override { LobbyHostStopping(); }
    void EnterLobbyOnClient();
    void ExitLobbyOnClient();
    void TryAddLobbyPlayer();
    // The lobby panel, in the lobby scene only.
    void OnGUI();
    bool RequestReturnToLobby();
    void HandleSlotReadyNotice(NetworkMessage* message);
    void HandleAddPlayerRefused(NetworkMessage* message);
    static inline LobbySlotReadyMessage* s_ReadyNoticeMessage = nullptr;

    virtual void LobbyServerStarting() {}
    virtual void LobbyServerConnected(NetworkConnection*) {}
    virtual void LobbyServerDisconnected(NetworkConnection*) {}
    // Null means that the lobby copies its template. An object returned here must carry a
    // NetworkLobbyPlayer, or the client is refused.
    virtual GameObject* CreateLobbyPlayer(NetworkConnection*, int16_t) { return nullptr; }
    virtual void LobbyPlayerRemoved(NetworkConnection*, int16_t) {}
    virtual void LobbyServerSceneChanged(System::String*) {}
    // Null again selects the template, placed at a start point if there is one.
    virtual GameObject* CreateGamePlayer(NetworkConnection*, int16_t) { return nullptr; }
    // Gets the lobby player first and the game player second; false stops the swap.
    virtual bool GamePlayerReady(GameObject*, GameObject*) { return true; }
    virtual void AllPlayersReady();
    virtual void LobbyClientStarting(NetworkClient*) {}
    virtual void LobbyHostStarting() {}
    virtual void LobbyHostStopping() {}
    virtual void LobbyClientEntered() {}
    virtual void LobbyClientExited() {}
    virtual void LobbyClientConnected(NetworkConnection*) {}
    virtual void LobbyClientDisconnected(NetworkConnection*) {}
    virtual void LobbyClientStopping() {}
    virtual void LobbyClientSceneChanged(NetworkConnection*) {}
    virtual void LobbyAddPlayerRefused() {}

    bool InLobbyScene();

private:
    void MakeSlots();
    void NoticeReady(NetworkLobbyPlayer* player, bool ready);
};

void RegisterNetworkLobbyManager(sr::Image* image);
}
