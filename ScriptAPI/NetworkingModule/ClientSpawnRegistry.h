#pragma once
// The client side's process-wide state: the connection to the server once the
// client is ready, the client's local players, and the handlers a client gets.
#include <cstdint>

#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkObjectTable.h"

namespace SedgeEngine::Networking
{
struct NetworkClient;
struct NetworkConnection;

struct ClientSpawnRegistry : System::Object
{
    using Players = System::Collections::Generic::List<NetworkPlayerSlot*>;

    static inline Players* s_LocalPlayers = nullptr;
    static inline NetworkConnection* s_ReadyConnection = nullptr;
    static inline bool s_IsReady = false;
    static inline bool s_IsSpawnFinished = false;
    static inline int32_t s_ReconnectId = -1;
    static inline NetworkObjectTable* s_Objects = nullptr;

    static Players* get_localPlayers();
    // The client's table of spawned objects.
    static NetworkObjectTable* get_objectTable();
    static NetworkObjectTable::Map* get_objects() { return get_objectTable()->m_Objects; }
    static GameObject* FindObject(NetworkObjectId id) { return get_objectTable()->FindObject(id); }
    // Spawned on the client once the initial spawn phase is over.
    static void RecordObject(NetworkObjectId id, GameObject* gameObject) { get_objectTable()->PutObject(id, gameObject, s_IsSpawnFinished, false); }
    static void DestroyClientObjects() { get_objectTable()->DestroyAllClientObjects(); }
    static bool get_isReady() { return s_IsReady; }
    static NetworkConnection* get_readyConnection() { return s_ReadyConnection; }
    static int32_t get_reconnectId() { return s_ReconnectId; }
    static bool IsRejoinPending() { return s_ReconnectId != -1; }
    static void MarkNotReady() { s_IsReady = false; }
    static bool SendReady(NetworkConnection* connection);
    static void ClearPlayerSlots();
    // The ready connection is gone: not ready any more.
    static void ForgetConnection(NetworkConnection* connection);
    static void ResetAll();
    static bool TryGetPlayerSlot(int16_t id, sr::Out<NetworkPlayerSlot*> slot);
    static void AdoptLocalPlayer(NetworkIdentity* identity, int16_t id);
    static void RegisterClientHandlers(NetworkClient* client, bool inProcess);
    // A host's own client, connected to the server of this process.
    static NetworkClient* ConnectInProcess();
    // The same without the connect notification.
    static NetworkClient* ReconnectInProcess();
};

void RegisterClientSpawnRegistry(sr::Image* image);
}
