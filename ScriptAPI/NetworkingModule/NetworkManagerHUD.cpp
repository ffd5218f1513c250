/*
 * Draws the panel in immediate mode and turns its buttons and keys into calls on the manager.
 * Awake finds the manager, Update handles the keys, and OnGUI lays out rows from a running y
 * position before handing the rest of the space to DrawMatchmaking. What is shown is chosen from
 * three facts: whether a client is connected, whether a server is active and whether the match
 * service is open. The panel itself keeps just its visibility, offsets and the state of the
 * service chooser.
 */
#include "ScriptAPI/NetworkingModule/NetworkManagerHUD.h"

#include <algorithm>
#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/IMGUIModule/GUIContent.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/InputLegacyModule/Input.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/VNETModule/NetworkMatch.h"

namespace SedgeEngine::Networking
{
namespace
{
// Turns a null string into an empty one, so that labels can be joined without a check at each use.
std::string Text(System::String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string(); }
// On this one platform the panel offers neither host, server nor matchmaking; starting a client
// stays possible.
bool OnNoServerPlatform() { return int32_t(Application::get_platform()) == NetworkManagerHUD::kNoServerPlatform; }
bool KeyDown(int32_t code) { return Input::GetKeyDown(KeyCode(code)); }
// These equal the ASCII codes of the lowercase letters, for example 115 for s.
constexpr int32_t kKeyS = 115, kKeyH = 104, kKeyC = 99, kKeyX = 120;
constexpr float kRow = 24;
// The labels that show an address.
constexpr float kAddressWidth = 300;
}

// Looks on the panel's own game object, so the manager must sit beside it. Update and OnGUI do
// nothing while the pointer is null.
void NetworkManagerHUD::Awake() { m_Manager = sr::As<NetworkManager>(get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkManager>()))); }

// Needs a manager: it does not check m_Manager, so callers must do so first. A client that exists
// but is still connecting counts as not connected.
bool NetworkManagerHUD::ClientConnected()
{
    return m_Manager->get_activeClient() != nullptr && m_Manager->get_activeClient()->get_IsConnected();
}

void NetworkManagerHUD::Update()
{
    if (!m_PanelVisible || m_Manager == nullptr)
        return;
    // The start keys work only from idle. An open match service also blocks them, so a session is
    // not started directly while matchmaking is in use.
    if (!ClientConnected() && !NetworkServer::get_active() && m_Manager->get_matchService() == nullptr)
    {
        if (!OnNoServerPlatform())
        {
            if (KeyDown(kKeyS))
                m_Manager->LaunchServer();
            if (KeyDown(kKeyH))
                m_Manager->LaunchHost();
        }
        if (KeyDown(kKeyC))
            m_Manager->LaunchClient();
    }
    if (NetworkServer::get_active() && KeyDown(kKeyX))
    {
        // A server with a connected client in the same process is a host and is stopped as one;
        // otherwise only the server is halted.
        if (ClientConnected())
            m_Manager->HaltHost();
        else
            m_Manager->HaltServer();
    }
}

void NetworkManagerHUD::OnGUI()
{
    if (!m_PanelVisible || m_Manager == nullptr)
        return;
    // The state is read once here. A button acts in the middle of the pass, so a launch does not
    // alter these locals, and the remaining rows keep the layout the pass began with.
    NetworkManager& manager = *m_Manager;
    const float x = float(m_PanelOffsetX + 10);
    float y = float(m_PanelOffsetY + 40);
    NetworkClient* client = manager.get_activeClient();
    // No client, no connection object or a transport id of -1 all mean that no attempt is under
    // way. Not connected while this is false therefore means still connecting.
    const bool noConnection =
        client == nullptr || client->get_connection() == nullptr || client->get_connection()->get_transportConnectionId() == -1;
    const bool connected = ClientConnected();
    const bool serving = NetworkServer::get_active();
    const std::string endpoint = Text(manager.get_serverAddress()) + ":" + std::to_string(manager.get_serverPort());
    if (!connected && !serving && manager.get_matchService() == nullptr)
    {
        if (!noConnection)
        {
            // As wide as the other address labels; an address too long for one line
            // pushes the cancel button below the lines it wraps to.
            GUIContent* text = GUIContent::Temp(sr::Str(("Connecting to " + endpoint + "...").c_str()));
            GUIStyle* style = GUI::get_skin()->get_label();
            const float height = std::max(20.0f, style->CalcHeight(text, kAddressWidth));
            GUI::Label(Rect{x, y, kAddressWidth, height}, text, style);
            // With no offset y is 40. A one-line label 20 high ends at 60, so the button goes to
            // 64, while a wrapped label 45 high moves it to 85.
            y = std::max(float(m_PanelOffsetY + 64), y + height);
            if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Cancel connection attempt")))
                manager.HaltClient();
        }
        else
        {
            if (!OnNoServerPlatform())
            {
                if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Host (H)")))
                    manager.LaunchHost();
                y += kRow;
            }
            if (GUI::Button(Rect{x, y, 105, 20}, sr::Str("Client (C)")))
                manager.LaunchClient();
            // The field returns the current text on each pass, so it is written back every time
            // and not just after an edit.
            manager.set_serverAddress(GUI::TextField(Rect{float(m_PanelOffsetX + 110), y, 95, 20}, manager.get_serverAddress()));
            y += kRow;
            if (OnNoServerPlatform())
                GUI::Box(Rect{x, y, 200, 25}, sr::Str("(This platform cannot serve)"));
            else if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Server only (S)")))
                manager.LaunchServer();
            y += kRow;
        }
    }
    else
    {
        // This branch is also reached when only the match service is open. Neither label is drawn
        // then, and y stays at its start.
        if (serving)
        {
            const std::string text = "Server: port " + std::to_string(manager.get_serverPort()) + (manager.get_serveWebSockets() ? " (web sockets)" : "");
            GUI::Label(Rect{x, y, 300, 20}, sr::Str(text.c_str()));
            y = float(m_PanelOffsetY + 64);
        }
        if (connected)
        {
            GUI::Label(Rect{x, y, kAddressWidth, 20}, sr::Str(("Client: address " + endpoint).c_str()));
            y += kRow;
        }
    }
    // Reached only with a connected client, so client is not null below. The row goes away once
    // the client is ready.
    if (connected && !ClientSpawnRegistry::get_isReady())
    {
        if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Client ready")))
        {
            // Ready is sent before the player is asked for. The count check keeps a client that
            // already has a local player from requesting another.
            ClientSpawnRegistry::SendReady(client->get_connection());
            if (ClientSpawnRegistry::get_localPlayers()->get_Count() == 0)
                ClientSpawnRegistry::RequestAddPlayer(0);
        }
        y += kRow;
    }
    if (serving || connected)
    {
        if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Stop (X)")))
            manager.HaltHost();
        y += kRow;
    }
    // Matchmaking is offered only when idle, not during an attempt. With no offset, the rows start
    // at 50 if the service is open, or at 122 below the host, client and server rows.
    if (!serving && !connected && noConnection)
        DrawMatchmaking(x, y + 10);
}

// Relies on the null check of the manager in OnGUI. It shows one stage at a time: unavailable,
// service closed, then the match rows followed by the service controls.
void NetworkManagerHUD::DrawMatchmaking(float x, float y)
{
    NetworkManager& manager = *m_Manager;
    if (OnNoServerPlatform())
    {
        GUI::Box(Rect{float(m_PanelOffsetX + 5), y, 220, 25}, sr::Str("(Matchmaking is not available here)"));
        return;
    }
    Match::MatchmakerClient* service = manager.get_matchService();
    if (service == nullptr)
    {
        if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Enable matchmaking")))
            manager.OpenMatchService();
        return;
    }
    // With a match already current these rows are skipped, and only the service controls below
    // remain.
    if (manager.get_currentMatch() == nullptr)
    {
        NetworkManager::MatchList* matches = manager.get_matchList();
        if (matches == nullptr)
        {
            // The reply goes to the manager, not the panel, which picks up any change from the
            // manager's state on a later pass.
            if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Create a match")))
                service->CreateMatch(manager.get_newMatchName(), manager.get_newMatchSize(), true, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0,
                    Match::MatchInfoCallback::New<&NetworkManager::MatchCreated>(&manager));
            GUI::Label(Rect{x, y + kRow, 100, 20}, sr::Str("Match name:"));
            manager.set_newMatchName(GUI::TextField(Rect{float(m_PanelOffsetX + 110), y + kRow, 100, 20}, manager.get_newMatchName()));
            if (GUI::Button(Rect{x, y + 58, 200, 20}, sr::Str("Find matches")))
                service->ListMatches(0, 20, sr::Str(""), false, 0, 0, Match::MatchListCallback::New<&NetworkManager::MatchListed>(&manager));
            // The last button starts at 58, and one row of 24 below it gives 82.
            y += 82;
        }
        else
        {
            // An empty list still draws the back button. With 3 matches the join buttons sit at 0,
            // 24 and 48, the back button at 72, and the next row starts at 96.
            const int32_t count = matches->get_Count();
            for (int32_t i = 0; i < count; ++i)
            {
                Match::MatchSummary* match = matches->get_Item(i);
                if (GUI::Button(Rect{x, y + kRow * float(i), 200, 20}, sr::Str(("Join match: " + Text(match->Name)).c_str())))
                {
                    // Stored before the request, so the manager's match name is already that of
                    // the chosen match when the reply arrives.
                    manager.set_newMatchName(match->Name);
                    service->JoinMatch(match->NetworkId, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0,
                        Match::MatchInfoCallback::New<&NetworkManager::MatchJoined>(&manager));
                }
            }
            // Clearing the list brings back the create and find menu on the next pass. The local
            // count keeps this pass's layout steady.
            if (GUI::Button(Rect{x, y + kRow * float(count), 200, 20}, sr::Str("Back to the match menu")))
                manager.m_MatchList = nullptr;
            y += kRow * float(count + 1);
        }
    }
    if (GUI::Button(Rect{x, y, 200, 20}, sr::Str("Change the match service")))
        m_ServiceChoiceOpen = !m_ServiceChoiceOpen;
    if (m_ServiceChoiceOpen)
    {
        if (GUI::Button(Rect{x, y + kRow, 100, 20}, sr::Str("Local")))
        {
            // The local service is reached without a secure connection and on its own port; the
            // two hosted ones use 443 with security on. Each choice also closes the chooser.
            manager.SetMatchServiceHost(sr::Str(NetworkManager::kLocalServiceHost), kLocalServicePort, false);
            m_ServiceChoiceOpen = false;
        }
        if (GUI::Button(Rect{x, y + 2 * kRow, 100, 20}, sr::Str("Hosted")))
        {
            manager.SetMatchServiceHost(sr::Str(kFirstServiceHost), 443, true);
            m_ServiceChoiceOpen = false;
        }
        if (GUI::Button(Rect{x, y + 3 * kRow, 100, 20}, sr::Str("Staging")))
        {
            manager.SetMatchServiceHost(sr::Str(kSecondServiceHost), 443, true);
            m_ServiceChoiceOpen = false;
        }
        // Three choices of 24 each, so the label below lands on the fourth row under the toggle
        // button.
        y += 72;
    }
    GUI::Label(Rect{x, y + kRow, 300, 20}, sr::Str(("Match service: " + Text(service->get_BaseUri())).c_str()));
    if (GUI::Button(Rect{x, y + 2 * kRow, 200, 20}, sr::Str("Disable matchmaking")))
        manager.CloseMatchService();
}

void RegisterNetworkManagerHUD(sr::Image* image)
{
    using T = NetworkManagerHUD;
    // The registered names are separate strings, so renaming a C++ member does not rename what is
    // registered. A new field or method has to be added here as well to be registered.
    sr::DefineClass<T, MonoBehaviour>(image, "SedgeEngine.Networking", "NetworkManagerHUD")
        .Field("m_Manager", &T::m_Manager)
        .Field("m_PanelVisible", &T::m_PanelVisible)
        .Field("m_PanelOffsetX", &T::m_PanelOffsetX)
        .Field("m_PanelOffsetY", &T::m_PanelOffsetY)
        .Field("m_ServiceChoiceOpen", &T::m_ServiceChoiceOpen, sr::kFieldPrivate)
        .Method<&T::Awake>("Awake")
        .Method<&T::Update>("Update")
        .Method<&T::OnGUI>("OnGUI")
        .Method<&T::get_manager>("get_manager")
        .Method<&T::get_panelVisible>("get_panelVisible")
        .Method<&T::set_panelVisible>("set_panelVisible", {"value"})
        .Method<&T::get_panelOffsetX>("get_panelOffsetX")
        .Method<&T::set_panelOffsetX>("set_panelOffsetX", {"value"})
        .Method<&T::get_panelOffsetY>("get_panelOffsetY")
        .Method<&T::set_panelOffsetY>("set_panelOffsetY", {"value"})
        .Method<&T::get_serviceChoiceOpen>("get_serviceChoiceOpen");
}
}
