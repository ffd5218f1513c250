/*
 * Holds one player's lobby slot and ready flag, keeps them in step over the network and draws the
 * player's panel. The server's state arrives through DeserializeState, and ClientStarted then
 * files the object in the manager's slot array, so the slot number must have been read by that
 * time. A button press does not change the flag: it sends a request, and the flag follows when the
 * manager's notice comes back. The object outlives scene changes so that it can report the loaded
 * game scene, which leads the server to replace it.
 */
#include "ScriptAPI/NetworkingModule/NetworkLobbyPlayer.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
bool NetworkLobbyPlayer::SerializeState(NetworkWriter* writer, bool)
{
    // The whole state is written each time, and this nonzero mark tells the reader that it
    // follows. DeserializeState must read the same fields in the same order.
    writer->WriteCompactUInt32(1);
    writer->WriteByte(m_LobbySlot);
    writer->WriteByte(m_PlayerReady ? 1 : 0);
    return true;
}

void NetworkLobbyPlayer::DeserializeState(NetworkReader* reader, bool)
{
    // Zero means that no state follows, so reading on would take bytes that belong to something
    // else.
    if (reader->ReadCompactUInt32() == 0)
        return;
    m_LobbySlot = reader->ReadByte();
    m_PlayerReady = reader->ReadByte() == 1;
}

// The lobby player must survive the change to the game scene, to report it there and to be given
// back on the return to the lobby.
void NetworkLobbyPlayer::Start() { Object::DontDestroyOnLoad(get_gameObject()); }

void NetworkLobbyPlayer::OnEnable()
{
    // Kept in a field so that OnDisable removes the very handler that was added, and enabling
    // again reuses it.
    if (m_SceneLoadedHandler == nullptr)
        m_SceneLoadedHandler = SceneLoadedHandler::New<&NetworkLobbyPlayer::HandleSceneLoaded>(this);
    SceneManagement::SceneManager::add_sceneLoaded(m_SceneLoadedHandler);
}

void NetworkLobbyPlayer::OnDisable()
{
    if (m_SceneLoadedHandler != nullptr)
        SceneManagement::SceneManager::remove_sceneLoaded(m_SceneLoadedHandler);
}

// Outside the lobby scene the local player tells the server it can be placed.
void NetworkLobbyPlayer::HandleSceneLoaded(SceneManagement::Scene scene, SceneManagement::LoadSceneMode)
{
    NetworkLobbyManager* lobby = FindLobbyManager();
    if (lobby != nullptr && scene.get_name() != nullptr && sr::ToUtf8(scene.get_name()) == sr::ToUtf8(lobby->get_lobbySceneName()))
        return;
    // Copies of other clients' players stay silent, so each player is reported by its owner alone.
    if (get_isLocalPlayerObject())
        SendGameSceneLoaded();
}

void NetworkLobbyPlayer::LeaveLobby()
{
    // A ready player has to take that back before leaving, which is why the panel offers Remove
    // just to one who is not ready.
    if (!get_isLocalPlayerObject() || m_PlayerReady)
        return;
    LogNetworkDebug("Leaving the lobby");
    ClientSpawnRegistry::RequestRemovePlayer(get_playerSlotId());
}

void NetworkLobbyPlayer::ClientStarted()
{
    NetworkLobbyManager* lobby = FindLobbyManager();
    if (lobby == nullptr)
    {
        Debug::LogError(sr::Str("A lobby player found no lobby manager"));
        return;
    }
    // Slot numbers come from the server, while the array was sized from this client's own maximum,
    // so the two can disagree.
    if (m_LobbySlot < lobby->m_LobbySlots->get_Length())
        (*lobby->m_LobbySlots)[m_LobbySlot] = this;
    else
        LogNetworkError("Lobby slot " + std::to_string(m_LobbySlot) + " is past the lobby's slots");
    m_PlayerReady = false;
    EnteredLobby();
}

void NetworkLobbyPlayer::SendReady(bool ready)
{
    LogNetworkDebug(ready ? "Asking to be ready" : "Asking to be not ready");
    NetworkLobbyManager* lobby = FindLobbyManager();
    if (lobby == nullptr || lobby->get_activeClient() == nullptr)
        return;
    auto* request = sr::New<LobbySlotReadyMessage>();
    // Sends the player slot, not m_LobbySlot: a client's first player in lobby slot 2 still sends
    // 0 if that is its number on the connection.
    request->m_Slot = uint8_t(get_playerSlotId());
    request->m_Ready = ready;
    lobby->get_activeClient()->Send(NetworkMessageType::LobbySlotReady, request);
}

void NetworkLobbyPlayer::SendGameSceneLoaded()
{
    LogNetworkDebug("Telling the server the game scene is loaded");
    NetworkLobbyManager* lobby = FindLobbyManager();
    if (lobby == nullptr || lobby->get_activeClient() == nullptr)
        return;
    // The server uses this player slot number to find the lobby player it has to swap.
    lobby->get_activeClient()->Send(NetworkMessageType::LobbySceneLoaded, sr::New<NumberMessage>(get_playerSlotId()));
}

void NetworkLobbyPlayer::OnGUI()
{
    // A lobby manager draws its players' panels on its own panel.
    if (FindLobbyManager() == nullptr)
        DrawPanel();
}

void NetworkLobbyPlayer::DrawPanel()
{
    // A template or a player not yet spawned is in no lobby.
    if (!m_ShowPlayerPanel || get_objectId().m_Value == 0)
        return;
    // Columns are 100 apart, so slot 2 starts at 300. Slot 4 spans 500 to 590 and just fits the
    // manager's box; slot 5 would start at 600, outside it.
    Rect place{100.0f + 100.0f * float(m_LobbySlot), 200, 90, 20};
    // Hands out the current row and moves the next one down by 25, giving rows at 200, 225 and
    // 250.
    auto next = [&place] {
        const Rect now = place;
        place.m_YMin += 25;
        return now;
    };
    if (!get_isLocalPlayerObject())
    {
        GUI::Label(next(), sr::Str(("Player " + std::to_string(get_objectId().m_Value)).c_str()));
        GUI::Label(next(), sr::Str(m_PlayerReady ? "Ready" : "Waiting"));
        return;
    }
    GUI::Label(next(), sr::Str(m_PlayerReady ? "Ready" : "Not ready"));
    if (m_PlayerReady)
    {
        // The panel goes on showing Ready until the server's notice arrives.
        if (GUI::Button(next(), sr::Str("Not ready")))
            SendNotReadyRequest();
        return;
    }
    if (GUI::Button(next(), sr::Str("Ready")))
        SendReadyRequest();
    if (GUI::Button(next(), sr::Str("Remove")))
        ClientSpawnRegistry::RequestRemovePlayer(get_playerSlotId());
}

// Null when there is no current manager or it is not a lobby manager, so callers must test the
// result.
NetworkLobbyManager* NetworkLobbyPlayer::FindLobbyManager() { return sr::As<NetworkLobbyManager>(NetworkManager::get_currentManager()); }

void RegisterNetworkLobbyPlayer(sr::Image* image)
{
    using T = NetworkLobbyPlayer;
    // The three VirtualMethod entries are the hooks the lobby manager calls on its players, which
    // a subclass can override.
    sr::DefineClass<T, NetworkBehaviour>(image, "SedgeEngine.Networking", "NetworkLobbyPlayer")
        .Field("m_ShowPlayerPanel", &T::m_ShowPlayerPanel)
        .Field("m_LobbySlot", &T::m_LobbySlot)
        .Field("m_PlayerReady", &T::m_PlayerReady)
        .Field("m_SceneLoadedHandler", &T::m_SceneLoadedHandler, sr::kFieldPrivate)
        .Method<&T::Start>("Start")
        .Method<&T::OnEnable>("OnEnable")
        .Method<&T::OnDisable>("OnDisable")
        .Method<&T::HandleSceneLoaded>("HandleSceneLoaded", {"scene", "mode"})
        .Method<&T::LeaveLobby>("LeaveLobby")
        .Method<&T::SendReadyRequest>("SendReadyRequest")
        .Method<&T::OnGUI>("OnGUI")
        .Method<&T::SendNotReadyRequest>("SendNotReadyRequest")
        .Method<&T::SendGameSceneLoaded>("SendGameSceneLoaded")
        .VirtualMethod<&T::EnteredLobby>("EnteredLobby")
        .VirtualMethod<&T::ExitedLobby>("ExitedLobby")
        .VirtualMethod<&T::ReadyChanged>("ReadyChanged", {"ready"})
        .Method<&T::FindLobbyManager>("FindLobbyManager");
}
}
