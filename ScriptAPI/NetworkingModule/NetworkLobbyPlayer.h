#pragma once
// A lobby player's slot and ready flag, kept by the server and replicated to
// every client through the behaviour state; the local player asks the server
// to change its flag.
#include <cstdint>

#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"

namespace SedgeEngine::Networking
{
struct NetworkLobbyManager;

struct NetworkLobbyPlayer : NetworkBehaviour
{
    bool m_ShowPlayerPanel = true;
    uint8_t m_LobbySlot = 0;
    bool m_PlayerReady = false;

    uint8_t get_lobbySlot() const { return m_LobbySlot; }
    void set_lobbySlot(uint8_t value) { m_LobbySlot = value; }
    bool get_playerReady() const { return m_PlayerReady; }
    void set_playerReady(bool value) { m_PlayerReady = value; }

    bool SerializeState(NetworkWriter* writer, bool initial) override;
    void DeserializeState(NetworkReader* reader, bool initial) override;

    using SceneLoadedHandler = Events::EventAction<SceneManagement::Scene, SceneManagement::LoadSceneMode>;
    SceneLoadedHandler* m_SceneLoadedHandler = nullptr;

    void Start();
    void OnEnable();
    void OnDisable();
    void HandleSceneLoaded(SceneManagement::Scene scene, SceneManagement::LoadSceneMode mode);
    void LeaveLobby();
    void ClientStarted() override;
    void SendReadyRequest() { SendReady(true); }
    void SendNotReadyRequest() { SendReady(false); }
    void SendGameSceneLoaded();
    // This player's panel: drawn by the lobby manager on its panel (in the lobby
    // scene only), by the player itself when there is no lobby manager.
    void OnGUI();
    void DrawPanel();

    virtual void EnteredLobby() {}
    virtual void ExitedLobby() {}
    virtual void ReadyChanged(bool) {}

    static NetworkLobbyManager* FindLobbyManager();

private:
    void SendReady(bool ready);
};

void RegisterNetworkLobbyPlayer(sr::Image* image);
}
