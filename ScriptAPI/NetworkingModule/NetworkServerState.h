#pragma once
// What the identities ask of the server: whether it listens, whether a local
// client runs in this process, and its spawned objects by id.
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"
#include "ScriptAPI/NetworkingModule/NetworkObjectTable.h"

namespace SedgeEngine::Networking
{
struct NetworkIdentity;

struct NetworkServerState
{
    using Objects = NetworkObjectTable::Map;

    static bool s_Active;
    static bool s_HasLocalClient;

    // The server's object table; its map is the spawned objects.
    static NetworkObjectTable* Table();
    static Objects* SpawnedObjects() { return Table()->m_Objects; }
    static void RegisterSpawned(NetworkIdentity* identity);
    static NetworkIdentity* FindSpawned(NetworkObjectId id);
    // A server that stops leaves no objects behind: each one starts afresh when
    // spawned again, and a later server's table starts empty.
    static void ForgetObjects();
    // Asked when a live identity is destroyed on an active server.
    static void DestroyObject(NetworkIdentity* identity);
};
}
