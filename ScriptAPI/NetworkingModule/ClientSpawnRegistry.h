/*
 * Holds the state in static inline members, so a process has one set of it and no instance is
 * needed. The short methods defined here pass their work to the object table: those for live
 * objects go through get_objectTable, which makes the table when needed, and those for prefabs and
 * spawn handlers call its static functions. The On... methods each take a network message, and
 * RegisterClientHandlers takes the client they are meant to serve.
 */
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

struct NetworkMessage;
struct NetworkMessageBase;
struct PeerDescriptionMessage;

// An ownership that came before its object.
struct PendingOwner : System::Object
{
    // Only ids are kept, as there is no object to point to yet.
    uint32_t m_ObjectId = 0;
    int16_t m_PlayerSlotId = 0;
};

// A group of static members over shared state. Nothing here takes a lock, so calls from several
// threads would need their own ordering.
struct ClientSpawnRegistry : System::Object
{
    using Players = System::Collections::Generic::List<NetworkPlayerSlot*>;
    using SceneObjects = System::Collections::Generic::Dictionary<NetworkSceneObjectId, NetworkIdentity*>;
    using PendingOwners = System::Collections::Generic::List<PendingOwner*>;
    // The highest slot id accepted without a warning; 17 is the first to be logged.
    static constexpr int16_t kQuietSlots = 16;
    // The highest slot id RequestAddPlayer accepts, itself included, so ids run from 0 to 32 and
    // make 33 slots.
    static constexpr int16_t kMaxSlotId = 32;

    // Indexed by player slot id, with empty entries for ids not in use. Read it through
    // get_localPlayers, as it is null until first asked for.
    static inline Players* s_LocalPlayers = nullptr;
    // Can stay set while s_IsReady is false, since MarkNotReady drops the flag alone. A connection
    // here is therefore no proof of readiness.
    static inline NetworkConnection* s_ReadyConnection = nullptr;
    static inline bool s_IsReady = false;
    // Passed to the table by RecordObject, so it marks objects by whether they came during the
    // initial spawn or after it. ResetAll sets it back to false.
    static inline bool s_IsSpawnFinished = false;
    // The connection id to rejoin as, or -1 for none. Zero counts as a real id.
    static inline int32_t s_ReconnectId = -1;
    static inline NetworkObjectTable* s_Objects = nullptr;
    // Null until it is filled, and null again after ResetAll.
    static inline SceneObjects* s_SceneObjectsToSpawn = nullptr;
    static inline PendingOwners* s_PendingOwners = nullptr;
    // Searched for the players that belonged to s_ReconnectId; set and cleared together with that
    // id.
    static inline sr::Array<PeerDescriptionMessage*>* s_Peers = nullptr;

    static Players* get_localPlayers();
    // The client's table of spawned objects.
    static NetworkObjectTable* get_objectTable();
    // Gives the table's own map, and makes the table first if there is none.
    static NetworkObjectTable::Map* get_objects() { return get_objectTable()->m_Objects; }
    static GameObject* FindObject(NetworkObjectId id) { return get_objectTable()->FindObject(id); }
    // Spawned on the client once the initial spawn phase is over.
    static void RecordObject(NetworkObjectId id, GameObject* gameObject) { get_objectTable()->PutObject(id, gameObject, s_IsSpawnFinished, false); }
    static void DestroyClientObjects() { get_objectTable()->DestroyAllClientObjects(); }
    static bool get_isReady() { return s_IsReady; }
    static NetworkConnection* get_readyConnection() { return s_ReadyConnection; }
    static int32_t get_reconnectId() { return s_ReconnectId; }
    // Compares with -1 only, so any other value, 0 included, sends RequestAddPlayer down the
    // rejoin path.
    static bool IsRejoinPending() { return s_ReconnectId != -1; }
    // Leaves the connection in place, so SendReady can be called again for it, for instance after
    // the client has dropped out of the ready state.
    static void MarkNotReady() { s_IsReady = false; }
    static bool SendReady(NetworkConnection* connection);
    static void ClearPlayerSlots();
    // The ready connection is gone: not ready any more.
    static void ForgetConnection(NetworkConnection* connection);
    static void ResetAll();
    static bool TryGetPlayerSlot(int16_t id, sr::Out<NetworkPlayerSlot*> slot);
    static void AdoptLocalPlayer(NetworkIdentity* identity, int16_t id);
    static void RegisterClientHandlers(NetworkClient* client, bool inProcess);
    static void SetRejoinTarget(int32_t connectionId, sr::Array<PeerDescriptionMessage*>* peers);
    // Passes a null connection, which means the ready one: this form fails unless the client is
    // ready, while the form with a connection makes it ready.
    static bool RequestAddPlayer(int16_t id) { return RequestAddPlayer(nullptr, id, nullptr); }
    static bool RequestAddPlayer(NetworkConnection* connection, int16_t id) { return RequestAddPlayer(connection, id, nullptr); }
    static bool RequestAddPlayer(NetworkConnection* connection, int16_t id, NetworkMessageBase* extra);
    static bool RequestRemovePlayer(int16_t id);
    static bool SendRejoinRequests(NetworkMessageBase* extra);
    static PendingOwners* get_pendingOwners();
    // The registered prefab's name, else the spawn handler's method name, else "unknown asset".
    static System::String* AssetIdText(NetworkAssetId id);
    // The prefab and handler calls from here to ClearSpawners use static functions of the table,
    // so they work without s_Objects having been made.
    static void RegisterPrefab(GameObject* prefab) { NetworkObjectTable::RegisterPrefab(prefab); }
    static void RegisterPrefab(GameObject* prefab, NetworkAssetId id) { NetworkObjectTable::RegisterPrefabWithAssetId(prefab, id); }
    static void RegisterPrefab(GameObject* prefab, SpawnHandler* spawn, UnspawnHandler* unspawn)
    {
        NetworkObjectTable::RegisterPrefabWithHandlers(prefab, spawn, unspawn);
    }
    static void UnregisterPrefab(GameObject* prefab) { NetworkObjectTable::RemovePrefabHandlers(prefab); }
    static void RegisterSpawnHandler(NetworkAssetId id, SpawnHandler* spawn, UnspawnHandler* unspawn)
    {
        NetworkObjectTable::RegisterSpawnHandlers(id, spawn, unspawn);
    }
    static void UnregisterSpawnHandler(NetworkAssetId id) { NetworkObjectTable::RemoveSpawnHandlers(id); }
    static void ClearSpawners() { NetworkObjectTable::ClearRegistries(); }
    // Returns the field as it is, without making a dictionary, so callers must expect null.
    static SceneObjects* get_sceneObjectsToSpawn() { return s_SceneObjectsToSpawn; }

    // What a client does with the server's messages about its objects.
    static void CollectSceneObjects();
    static NetworkIdentity* TakeSceneObject(NetworkSceneObjectId id);
    static void ApplySpawnPayload(NetworkIdentity* identity, Vector3 position, sr::Array<uint8_t>* payload, NetworkObjectId id,
        GameObject* newObject, NetworkMessage* message);
    static void ClaimPendingOwner(NetworkIdentity* identity);
    static void OnSpawnPrefab(NetworkMessage* message);
    static void OnSpawnSceneObject(NetworkMessage* message);
    static void OnSpawnPhase(NetworkMessage* message);
    static void OnObjectGone(NetworkMessage* message);
    static void OnLocalDestroy(NetworkMessage* message);
    static void OnLocalHide(NetworkMessage* message);
    static void OnLocalShow(NetworkMessage* message);
    static void OnLocalShowScene(NetworkMessage* message);
    static void OnStateUpdate(NetworkMessage* message);
    static void OnClientCall(NetworkMessage* message);
    static void OnEvent(NetworkMessage* message);
    static void OnListChange(NetworkMessage* message);
    static void OnAuthority(NetworkMessage* message);
    static void OnOwnership(NetworkMessage* message);
    // A host's own client, connected to the server of this process.
    static NetworkClient* ConnectInProcess();
    // The same without the connect notification.
    static NetworkClient* ReconnectInProcess();
};

void RegisterClientSpawnRegistry(sr::Image* image);
}
