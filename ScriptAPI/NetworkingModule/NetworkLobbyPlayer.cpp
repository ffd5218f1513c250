#include "ScriptAPI/NetworkingModule/NetworkLobbyPlayer.h"

#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"
#include "ScriptAPI/NetworkingModule/NetworkReader.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"

namespace SedgeEngine::Networking
{
bool NetworkLobbyPlayer::SerializeState(NetworkWriter* writer, bool)
{
    writer->WriteCompactUInt32(1);
    writer->WriteByte(m_LobbySlot);
    writer->WriteByte(m_PlayerReady ? 1 : 0);
    return true;
}

void NetworkLobbyPlayer::DeserializeState(NetworkReader* reader, bool)
{
    if (reader->ReadCompactUInt32() == 0)
        return;
    m_LobbySlot = reader->ReadByte();
    m_PlayerReady = reader->ReadByte() == 1;
}

NetworkLobbyManager* NetworkLobbyPlayer::FindLobbyManager() { return sr::As<NetworkLobbyManager>(NetworkManager::get_currentManager()); }

void RegisterNetworkLobbyPlayer(sr::Image* image)
{
    using T = NetworkLobbyPlayer;
    sr::DefineClass<T, NetworkBehaviour>(image, "SedgeEngine.Networking", "NetworkLobbyPlayer")
        .Field("m_ShowPlayerPanel", &T::m_ShowPlayerPanel)
        .Field("m_LobbySlot", &T::m_LobbySlot)
        .Field("m_PlayerReady", &T::m_PlayerReady)
        .VirtualMethod<&T::EnteredLobby>("EnteredLobby")
        .VirtualMethod<&T::ExitedLobby>("ExitedLobby")
        .VirtualMethod<&T::ReadyChanged>("ReadyChanged", {"ready"})
        .Method<&T::FindLobbyManager>("FindLobbyManager");
}
}
