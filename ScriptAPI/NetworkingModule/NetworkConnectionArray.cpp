/*
 * Stores connections in two lists behind one signed id: a remote id is the list position itself,
 * and a negative id maps to position -id - 1. Add puts a remote connection at an id the caller
 * chose, while AddLocal appends and hands out the next negative id. Remove empties an entry
 * without erasing it, so the other ids keep their meaning and a lookup inside the range can still
 * return null.
 */
#include "ScriptAPI/NetworkingModule/NetworkConnectionArray.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"

namespace SedgeEngine::Networking
{
NetworkConnectionArray::NetworkConnectionArray() : m_LocalConnections(sr::New<List>()), m_Connections(sr::New<List>()) {}

int32_t NetworkConnectionArray::Add(int32_t connectionId, NetworkConnection* connection)
{
    if (connectionId < 0)
    {
        LogNetworkWarning("No connection takes the negative id " + std::to_string(connectionId));
        return -1;
    }
    // Only a non-null entry counts as taken, so an id emptied by Remove can be used again.
    if (connectionId < m_Connections->get_Count() && m_Connections->get_Item(connectionId) != nullptr)
    {
        LogNetworkWarning("A connection already has the id " + std::to_string(connectionId));
        return -1;
    }
    // Pads the gap with empty entries so that set_Item has a valid index: with 2 entries and id 4,
    // three nulls bring the count to 5.
    while (connectionId > m_Connections->get_Count() - 1)
        m_Connections->Add(nullptr);
    m_Connections->set_Item(connectionId, connection);
    return connectionId;
}

int32_t NetworkConnectionArray::AddLocal(NetworkConnection* connection)
{
    m_LocalConnections->Add(connection);
    // Counted after the append, so the first connection gets -1 and the second -2. Emptied entries
    // still count, which keeps a removed id from being handed out again.
    const int32_t id = -m_LocalConnections->get_Count();
    connection->m_TransportConnectionId = id;
    return id;
}

NetworkConnection* NetworkConnectionArray::Get(int32_t connectionId)
{
    if (connectionId < 0)
    {
        // -1 gives index 0 and -3 gives index 2. Past the end the result is null without the
        // warning a remote id gets.
        const int32_t index = -connectionId - 1;
        return index < m_LocalConnections->get_Count() ? m_LocalConnections->get_Item(index) : nullptr;
    }
    if (connectionId >= m_Connections->get_Count())
    {
        LogNetworkWarning("No connection with the id " + std::to_string(connectionId));
        return nullptr;
    }
    return m_Connections->get_Item(connectionId);
}

NetworkConnection* NetworkConnectionArray::GetUnchecked(int32_t connectionId)
{
    // The range is still tested here; unlike Get, this logs nothing and returns null for
    // in-process ids too.
    if (connectionId < 0 || connectionId >= m_Connections->get_Count())
        return nullptr;
    return m_Connections->get_Item(connectionId);
}

void NetworkConnectionArray::Remove(int32_t connectionId)
{
    if (connectionId < 0)
    {
        const int32_t index = -connectionId - 1;
        if (index < m_LocalConnections->get_Count())
            m_LocalConnections->set_Item(index, nullptr);
        return;
    }
    if (connectionId >= m_Connections->get_Count())
    {
        LogNetworkWarning("No connection to remove with the id " + std::to_string(connectionId));
        return;
    }
    m_Connections->set_Item(connectionId, nullptr);
}

bool NetworkConnectionArray::ContainsPlayer(GameObject* player, sr::Out<NetworkConnection*> connection)
{
    connection = nullptr;
    if (player == nullptr)
        return false;
    // In-process connections come first: with 2 of them and 3 remote entries, the ids run from -2
    // to 2.
    for (int32_t id = get_LocalIndex(); id < get_Count(); ++id)
    {
        NetworkConnection* candidate = Get(id);
        // Assigned before the null test, so after a failed search the result can be null if the
        // last entry is empty.
        connection = candidate;
        if (candidate == nullptr)
            continue;
        auto* slots = candidate->m_PlayerSlots;
        for (int32_t i = 0; i < slots->get_Count(); ++i)
            if (slots->get_Item(i)->IsValid() && SedgeEngine::Object::op_Equality(slots->get_Item(i)->m_GameObject, player))
                return true;
    }
    return false;
}

void RegisterNetworkConnectionArray(sr::Image* image)
{
    using A = NetworkConnectionArray;
    sr::DefineClass<A, System::Object>(image, "SedgeEngine.Networking", "NetworkConnectionArray")
        .Field("m_LocalConnections", &A::m_LocalConnections, sr::kFieldPrivate)
        .Field("m_Connections", &A::m_Connections, sr::kFieldPrivate)
        .Method<&A::get_localConnections>("get_localConnections")
        .Method<&A::get_connections>("get_connections")
        .Method<&A::get_Count>("get_Count")
        .Method<&A::get_LocalIndex>("get_LocalIndex")
        .Method<&A::Add>("Add", {"connectionId", "connection"})
        .Method<&A::AddLocal>("AddLocal", {"connection"})
        .Method<&A::Get>("Get", {"connectionId"})
        .Method<&A::GetUnchecked>("GetUnchecked", {"connectionId"})
        .Method<&A::Remove>("Remove", {"connectionId"})
        .Method<&A::ContainsPlayer>("ContainsPlayer", {"player", "connection"});
}
}
