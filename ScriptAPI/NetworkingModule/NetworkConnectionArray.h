#pragma once
// Connections by id for programs that keep their own tables: ids from 0 up
// index the remote connections, ids from -1 down the in-process ones.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace SedgeEngine::Networking
{
struct NetworkConnectionArray : System::Object
{
    using List = System::Collections::Generic::List<NetworkConnection*>;

    List* m_LocalConnections = nullptr;
    List* m_Connections = nullptr;

    NetworkConnectionArray();
    List* get_localConnections() const { return m_LocalConnections; }
    List* get_connections() const { return m_Connections; }
    // Entries of the remote list, empty ones included.
    int32_t get_Count() const { return m_Connections->get_Count(); }
    // The lowest in-process id in use.
    int32_t get_LocalIndex() const { return -m_LocalConnections->get_Count(); }
    // -1, with a warning, for a negative id or one already taken.
    int32_t Add(int32_t connectionId, NetworkConnection* connection);
    int32_t AddLocal(NetworkConnection* connection);
    NetworkConnection* Get(int32_t connectionId);
    NetworkConnection* GetUnchecked(int32_t connectionId);
    void Remove(int32_t connectionId);
    // The connection with a player slot holding the object; not found: the
    // last connection looked at.
    bool ContainsPlayer(GameObject* player, sr::Out<NetworkConnection*> connection);
};

void RegisterNetworkConnectionArray(sr::Image* image);
}
