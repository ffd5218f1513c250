#pragma once
// One side's networked objects by object id (the server's, or the client's),
// and the process-wide registries a client spawns from: prefabs by asset id
// and, per asset id, a pair of custom spawn and unspawn handlers.
#include <cstdint>

#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/Dictionary.h"
#include "ScriptAPI/CoreModule/Vector.h"
#include "ScriptAPI/NetworkingModule/NetworkIds.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace SedgeEngine::Networking
{
struct NetworkIdentity;

// Makes the object of an asset at a position instead of instantiating its prefab.
struct SpawnHandler : sr::TypedDelegate<SpawnHandler, GameObject*, Vector3, NetworkAssetId>
{
};

// Takes an object away instead of destroying it.
struct UnspawnHandler : sr::TypedDelegate<UnspawnHandler, void, GameObject*>
{
};

struct NetworkObjectTable : System::Object
{
    using Map = System::Collections::Generic::Dictionary<NetworkObjectId, NetworkIdentity*>;
    using Prefabs = System::Collections::Generic::Dictionary<NetworkAssetId, GameObject*>;
    using Spawners = System::Collections::Generic::Dictionary<NetworkAssetId, SpawnHandler*>;
    using Unspawners = System::Collections::Generic::Dictionary<NetworkAssetId, UnspawnHandler*>;

    Map* m_Objects = nullptr;

    static inline Prefabs* s_PrefabsByAssetId = nullptr;
    static inline Spawners* s_SpawnHandlers = nullptr;
    static inline Unspawners* s_UnspawnHandlers = nullptr;

    NetworkObjectTable();
    Map* get_objects() const { return m_Objects; }
    // A missing object leaves the id recorded without an identity; flags are
    // only ever set.
    void PutObject(NetworkObjectId id, GameObject* gameObject, bool onClient, bool onServer);
    GameObject* FindObject(NetworkObjectId id);
    bool TryGetIdentity(NetworkObjectId id, sr::Out<NetworkIdentity*> identity);
    bool RemoveObject(NetworkObjectId id) { return m_Objects->Remove(id); }
    bool RemoveAndDestroyObject(NetworkObjectId id);
    void ClearObjects() { m_Objects->Clear(); }
    void ResetAll();
    // A stopping client's objects: unspawned by their handler, destroyed, or
    // (scene objects) reset and deactivated for a later spawn.
    void DestroyAllClientObjects();
    void DumpObjects();

    static void PrepareStatics();
    static void ClearRegistries();
    static Prefabs* get_prefabsByAssetId();
    static void RegisterPrefab(GameObject* prefab);
    static void RegisterPrefabWithAssetId(GameObject* prefab, NetworkAssetId id);
    static bool TryGetPrefab(NetworkAssetId id, sr::Out<GameObject*> prefab);
    static void RegisterSpawnHandlers(NetworkAssetId id, SpawnHandler* spawn, UnspawnHandler* unspawn);
    static void RegisterPrefabWithHandlers(GameObject* prefab, SpawnHandler* spawn, UnspawnHandler* unspawn);
    static void RemoveSpawnHandlers(NetworkAssetId id);
    static void RemovePrefabHandlers(GameObject* prefab);
    static bool TryGetSpawnHandler(NetworkAssetId id, sr::Out<SpawnHandler*> handler);
    static bool RunUnspawnHandler(NetworkAssetId id, GameObject* gameObject);
};

void RegisterNetworkObjectTable(sr::Image* image);
}
