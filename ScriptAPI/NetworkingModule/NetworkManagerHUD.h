#pragma once
// A ready-made control panel beside a network manager: buttons to start a
// host, a client or a server, to cancel a connection attempt, to get ready,
// to stop and to use the matchmaking service, and keys to start and stop.
// It holds no networking state of its own; each frame it draws what the
// manager's state says.
#include <cstdint>

#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::Networking
{
struct NetworkManager;

struct NetworkManagerHUD : MonoBehaviour
{
    // The two hosted matchmaking services the service buttons offer.
    static inline const char* const kFirstServiceHost = "mm.sedge-games.net";
    static inline const char* const kSecondServiceHost = "staging-mm.sedge-games.net";
    static constexpr int32_t kLocalServicePort = 1337;
    static constexpr int32_t kNoServerPlatform = 17;

    NetworkManager* m_Manager = nullptr;
    bool m_PanelVisible = true;
    int32_t m_PanelOffsetX = 0;
    int32_t m_PanelOffsetY = 0;
    bool m_ServiceChoiceOpen = false;

    void Awake();
    void Update();
    void OnGUI();

    NetworkManager* get_manager() const { return m_Manager; }
    bool get_panelVisible() const { return m_PanelVisible; }
    void set_panelVisible(bool value) { m_PanelVisible = value; }
    int32_t get_panelOffsetX() const { return m_PanelOffsetX; }
    void set_panelOffsetX(int32_t value) { m_PanelOffsetX = value; }
    int32_t get_panelOffsetY() const { return m_PanelOffsetY; }
    void set_panelOffsetY(int32_t value) { m_PanelOffsetY = value; }
    bool get_serviceChoiceOpen() const { return m_ServiceChoiceOpen; }

private:
    bool ClientConnected();
    // The matchmaking rows from the row at y.
    void DrawMatchmaking(float x, float y);
};

void RegisterNetworkManagerHUD(sr::Image* image);
}
