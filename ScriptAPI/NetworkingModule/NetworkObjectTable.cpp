/*
 * Keeps one side's map from object ids to identities, and the static prefab and handler registries
 * that all tables share. Spawned objects enter through PutObject and are looked up by FindObject
 * or TryGetIdentity, which treat a destroyed object as missing. The registries are created on
 * first use by get_prefabsByAssetId, so code that touches the handler maps calls it beforehand.
 * When a client's objects are taken down, a registered unspawn handler goes first, and destroying
 * or deactivating is the fallback.
 */
#include "ScriptAPI/NetworkingModule/NetworkObjectTable.h"

#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkSupport.h"

namespace SedgeEngine::Networking
{
namespace
{
// Asks the engine's own conversion to bool instead of comparing the pointer with null, so an
// object that is gone counts as missing even while a pointer to it remains in a map.
bool Alive(SedgeEngine::Object* object) { return SedgeEngine::Object::op_Implicit(object); }

std::string NameOf(GameObject* gameObject) { return Alive(gameObject) ? sr::ToUtf8(gameObject->get_name()) : std::string("(none)"); }

std::string AssetText(NetworkAssetId id) { return sr::ToUtf8(id.ToString()); }

std::string MethodOf(System::Delegate* handler) { return sr::ToUtf8(NetworkSupport::DelegateMethodName(handler)); }

// Yields null both for a missing object and for one without the component, so callers need a
// single null test.
NetworkIdentity* IdentityOf(GameObject* gameObject)
{
    if (!Alive(gameObject))
        return nullptr;
    return sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
}

// The prefab's identity, or an error line naming it.
NetworkIdentity* RequiredIdentity(GameObject* prefab)
{
    // A null prefab also ends up here as a null identity; NameOf then prints "(none)", so the
    // error line can be built without touching the prefab.
    NetworkIdentity* identity = IdentityOf(prefab);
    if (identity == nullptr)
        LogNetworkError("The prefab " + NameOf(prefab) + " has no NetworkIdentity");
    return identity;
}

// The level is checked in here, after the caller has already built the text, so the string work is
// paid for even when nothing is logged.
void LogDev(const std::string& text)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}
}

NetworkObjectTable::NetworkObjectTable() : m_Objects(sr::New<Map>()) {}

void NetworkObjectTable::PutObject(NetworkObjectId id, GameObject* gameObject, bool onClient, bool onServer)
{
    LogDev("Object table: " + std::to_string(id.m_Value) + " is " + NameOf(gameObject));
    if (!Alive(gameObject))
    {
        m_Objects->set_Item(id, nullptr);
        return;
    }
    // An identity already stored under the id is kept and merely gets the new role flags. If id 7
    // holds identity A, putting object B under 7 leaves A in place and marks A; remove the id
    // first to replace it.
    NetworkIdentity* identity = nullptr;
    if (!m_Objects->TryGetValue(id, identity) || identity == nullptr)
    {
        identity = IdentityOf(gameObject);
        m_Objects->set_Item(id, identity);
    }
    // Still null when the object carries no NetworkIdentity; the id is then recorded with an empty
    // entry, as for a missing object.
    if (identity != nullptr)
        identity->MarkRoles(onClient, onServer);
}

// Null covers three cases: an unknown id, an id recorded without an identity, and an identity that
// has been destroyed. The entry itself is left in the map.
GameObject* NetworkObjectTable::FindObject(NetworkObjectId id)
{
    NetworkIdentity* identity = nullptr;
    if (!m_Objects->TryGetValue(id, identity) || !Alive(identity))
        return nullptr;
    return identity->get_gameObject();
}

bool NetworkObjectTable::TryGetIdentity(NetworkObjectId id, sr::Out<NetworkIdentity*> identity)
{
    // Cleared before the lookup, so a caller that ignores the result sees null and not a stale
    // pointer.
    identity = nullptr;
    NetworkIdentity* found = nullptr;
    if (!m_Objects->TryGetValue(id, found) || !Alive(found))
        return false;
    identity = found;
    return true;
}

// The result tells whether the id was in the map, not whether something was destroyed: an empty
// entry is removed and still gives true.
bool NetworkObjectTable::RemoveAndDestroyObject(NetworkObjectId id)
{
    NetworkIdentity* identity = nullptr;
    if (!m_Objects->TryGetValue(id, identity))
        return false;
    if (Alive(identity))
        SedgeEngine::Object::Destroy(identity->get_gameObject());
    return m_Objects->Remove(id);
}

// Drops the references without destroying any object. The registries are static, so this also
// empties them for every other table in the process.
void NetworkObjectTable::ResetAll()
{
    ClearObjects();
    ClearRegistries();
}

void NetworkObjectTable::DestroyAllClientObjects()
{
    for (auto entry : *m_Objects)
    {
        NetworkIdentity* identity = entry.value;
        if (!Alive(identity))
            continue;
        GameObject* gameObject = identity->get_gameObject();
        if (!Alive(gameObject))
            continue;
        // The handler has first say, for scene objects too; once it has run, the object is its
        // responsibility and must be neither destroyed nor deactivated here.
        if (RunUnspawnHandler(identity->m_PrefabAssetId, gameObject))
            continue;
        // A scene id of 0 marks an object that was spawned at run time and can be destroyed; any
        // other value belongs to a scene object, which has to survive to be spawned again.
        if (identity->m_SceneObjectId.m_Value == 0)
            SedgeEngine::Object::Destroy(gameObject);
        else
        {
            identity->RequestReset();
            gameObject->SetActive(false);
        }
    }
    // Emptied after the walk, because removing entries inside the loop would change the map being
    // enumerated. Unspawn handlers run within that loop, so they should leave this table's entries
    // alone.
    ClearObjects();
}

void NetworkObjectTable::DumpObjects()
{
    for (auto entry : *m_Objects)
    {
        NetworkIdentity* identity = entry.value;
        // Ids without a live identity are printed as "empty" instead of being skipped, which makes
        // leftover entries visible in the log.
        const std::string text = Alive(identity) ? "Object " + std::to_string(entry.key.m_Value) + ": " + NameOf(identity->get_gameObject()) +
                                                       ", asset " + AssetText(identity->m_PrefabAssetId)
                                                 : "Object " + std::to_string(entry.key.m_Value) + ": empty";
        Debug::Log(sr::Str(text.c_str()));
    }
}

// Replaces all three maps together, so a second call discards every registration made so far.
void NetworkObjectTable::PrepareStatics()
{
    s_PrefabsByAssetId = sr::New<Prefabs>();
    s_SpawnHandlers = sr::New<Spawners>();
    s_UnspawnHandlers = sr::New<Unspawners>();
}

NetworkObjectTable::Prefabs* NetworkObjectTable::get_prefabsByAssetId()
{
    // The prefab map stands for all three: they are created together, so if it exists the handler
    // maps do too. Creating one of them elsewhere would break this test.
    if (s_PrefabsByAssetId == nullptr)
        PrepareStatics();
    return s_PrefabsByAssetId;
}

void NetworkObjectTable::ClearRegistries()
{
    // Has to come first, since this call creates the handler maps that the next two lines
    // dereference.
    get_prefabsByAssetId()->Clear();
    s_SpawnHandlers->Clear();
    s_UnspawnHandlers->Clear();
}

void NetworkObjectTable::RegisterPrefab(GameObject* prefab)
{
    NetworkIdentity* identity = RequiredIdentity(prefab);
    if (identity == nullptr)
        return;
    LogNetworkDebug("Prefab " + NameOf(prefab) + " registered as " + AssetText(identity->m_PrefabAssetId));
    // A later prefab with the same asset id silently replaces the earlier one.
    get_prefabsByAssetId()->set_Item(identity->m_PrefabAssetId, prefab);
    System::Array* identities =
        prefab->GetComponentsInternal(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()), false, true, false, false, nullptr);
    // Only a warning: the prefab has already been registered above and stays so.
    if (identities != nullptr && identities->get_Length() > 1)
        LogNetworkWarning("The prefab " + NameOf(prefab) + " holds more than one NetworkIdentity; only the first is used");
}

void NetworkObjectTable::RegisterPrefabWithAssetId(GameObject* prefab, NetworkAssetId id)
{
    NetworkIdentity* identity = RequiredIdentity(prefab);
    if (identity == nullptr)
        return;
    identity->SetRuntimeAssetId(id);
    LogNetworkDebug("Prefab " + NameOf(prefab) + " registered as " + AssetText(identity->m_PrefabAssetId));
    // The key is read back from the identity, not taken from the argument, so the map agrees with
    // the id that the prefab itself carries.
    get_prefabsByAssetId()->set_Item(identity->m_PrefabAssetId, prefab);
}

bool NetworkObjectTable::TryGetPrefab(NetworkAssetId id, sr::Out<GameObject*> prefab)
{
    prefab = nullptr;
    GameObject* found = nullptr;
    // An id without a value is refused before the lookup, and a prefab destroyed since its
    // registration counts as not found.
    if (!id.HasValue() || !get_prefabsByAssetId()->TryGetValue(id, found) || !Alive(found))
        return false;
    prefab = found;
    return true;
}

void NetworkObjectTable::RegisterSpawnHandlers(NetworkAssetId id, SpawnHandler* spawn, UnspawnHandler* unspawn)
{
    // Handlers are stored as a pair or not at all, so an object made by a custom spawn has a
    // matching way to be taken away.
    if (spawn == nullptr || unspawn == nullptr)
    {
        LogNetworkError("Spawn handlers for asset " + AssetText(id) + ": both a spawn and an unspawn handler are needed");
        return;
    }
    LogNetworkDebug("Spawn handlers for asset " + AssetText(id) + ": " + MethodOf(spawn) + ", " + MethodOf(unspawn));
    // Called for its side effect of creating the handler maps; the result is not needed.
    get_prefabsByAssetId();
    s_SpawnHandlers->set_Item(id, spawn);
    s_UnspawnHandlers->set_Item(id, unspawn);
}

// Registers the handlers alone: the prefab is not entered in the prefab map, so TryGetPrefab does
// not find it on account of this call.
void NetworkObjectTable::RegisterPrefabWithHandlers(GameObject* prefab, SpawnHandler* spawn, UnspawnHandler* unspawn)
{
    NetworkIdentity* identity = RequiredIdentity(prefab);
    if (identity == nullptr)
        return;
    const NetworkAssetId id = identity->m_PrefabAssetId;
    if (spawn == nullptr || unspawn == nullptr)
    {
        LogNetworkError("Spawn handlers for asset " + AssetText(id) + ": both a spawn and an unspawn handler are needed");
        return;
    }
    if (!id.HasValue())
    {
        LogNetworkError("The prefab " + NameOf(prefab) + " has no asset id to register its handlers under");
        return;
    }
    LogNetworkDebug("Prefab " + NameOf(prefab) + " as " + AssetText(id) + " spawned by " + MethodOf(spawn) + ", " + MethodOf(unspawn));
    get_prefabsByAssetId();
    s_SpawnHandlers->set_Item(id, spawn);
    s_UnspawnHandlers->set_Item(id, unspawn);
}

// Removing an id that was never registered does nothing.
void NetworkObjectTable::RemoveSpawnHandlers(NetworkAssetId id)
{
    get_prefabsByAssetId();
    s_SpawnHandlers->Remove(id);
    s_UnspawnHandlers->Remove(id);
}

// The prefab's own registration, if it has one, stays; only its handler pair goes.
void NetworkObjectTable::RemovePrefabHandlers(GameObject* prefab)
{
    if (NetworkIdentity* identity = RequiredIdentity(prefab))
        RemoveSpawnHandlers(identity->m_PrefabAssetId);
}

bool NetworkObjectTable::TryGetSpawnHandler(NetworkAssetId id, sr::Out<SpawnHandler*> handler)
{
    handler = nullptr;
    get_prefabsByAssetId();
    SpawnHandler* found = nullptr;
    if (!s_SpawnHandlers->TryGetValue(id, found))
        return false;
    handler = found;
    return true;
}

// True means the handler has taken charge of the object; false means none is registered and the
// caller must dispose of it, as DestroyAllClientObjects does.
bool NetworkObjectTable::RunUnspawnHandler(NetworkAssetId id, GameObject* gameObject)
{
    get_prefabsByAssetId();
    UnspawnHandler* handler = nullptr;
    if (!s_UnspawnHandlers->TryGetValue(id, handler) || handler == nullptr)
        return false;
    handler->Invoke(gameObject);
    return true;
}

// The method pointers are checked when compiling, but the names beside them are plain strings:
// renaming a method or reordering its parameters means editing them by hand.
void RegisterNetworkObjectTable(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    sr::DefineClass<SpawnHandler, System::MulticastDelegate>(image, ns, "SpawnHandler")
        .Method<&SpawnHandler::Invoke>("Invoke", {"position", "assetId"});
    sr::DefineClass<UnspawnHandler, System::MulticastDelegate>(image, ns, "UnspawnHandler")
        .Method<&UnspawnHandler::Invoke>("Invoke", {"spawned"});
    using T = NetworkObjectTable;
    sr::DefineClass<T, System::Object>(image, ns, "NetworkObjectTable")
        .Field("m_Objects", &T::m_Objects, sr::kFieldPrivate)
        .StaticField("s_PrefabsByAssetId", &T::s_PrefabsByAssetId)
        .StaticField("s_SpawnHandlers", &T::s_SpawnHandlers)
        .StaticField("s_UnspawnHandlers", &T::s_UnspawnHandlers)
        .Method<&T::get_objects>("get_objects")
        .Method<&T::PutObject>("PutObject", {"objectId", "gameObject", "onClient", "onServer"})
        .Method<&T::FindObject>("FindObject", {"objectId"})
        .Method<&T::TryGetIdentity>("TryGetIdentity", {"objectId", "identity"})
        .Method<&T::RemoveObject>("RemoveObject", {"objectId"})
        .Method<&T::RemoveAndDestroyObject>("RemoveAndDestroyObject", {"objectId"})
        .Method<&T::ClearObjects>("ClearObjects")
        .Method<&T::ResetAll>("ResetAll")
        .Method<&T::DestroyAllClientObjects>("DestroyAllClientObjects")
        .Method<&T::DumpObjects>("DumpObjects")
        .Method<&T::PrepareStatics>("PrepareStatics")
        .Method<&T::ClearRegistries>("ClearRegistries")
        .Method<&T::get_prefabsByAssetId>("get_prefabsByAssetId")
        .Method<&T::RegisterPrefab>("RegisterPrefab", {"prefab"})
        .Method<&T::RegisterPrefabWithAssetId>("RegisterPrefabWithAssetId", {"prefab", "assetId"})
        .Method<&T::TryGetPrefab>("TryGetPrefab", {"assetId", "prefab"})
        .Method<&T::RegisterSpawnHandlers>("RegisterSpawnHandlers", {"assetId", "spawnHandler", "unspawnHandler"})
        .Method<&T::RegisterPrefabWithHandlers>("RegisterPrefabWithHandlers", {"prefab", "spawnHandler", "unspawnHandler"})
        .Method<&T::RemoveSpawnHandlers>("RemoveSpawnHandlers", {"assetId"})
        .Method<&T::RemovePrefabHandlers>("RemovePrefabHandlers", {"prefab"})
        .Method<&T::TryGetSpawnHandler>("TryGetSpawnHandler", {"assetId", "handler"})
        .Method<&T::RunUnspawnHandler>("RunUnspawnHandler", {"assetId", "gameObject"});
}
}
