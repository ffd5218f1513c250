// The client registry's handlers of the server's messages about objects:
// spawning prefabs, handler-made and scene objects, the spawn phase,
// destroying and hiding, state, remote calls, authority and ownership.
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/MessageHandlers.h"
#include "ScriptAPI/NetworkingModule/NetworkAnimator.h"
#include "ScriptAPI/NetworkingModule/NetworkBehaviour.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"

namespace SedgeEngine::Networking
{
namespace
{
// Asks the object's own bool conversion instead of comparing the pointer with null; the scene
// scan, the spawn phase and the undo steps rely on it before they use an object.
bool Alive(SedgeEngine::Object* object) { return SedgeEngine::Object::op_Implicit(object); }

// Null covers two cases, no usable object and an object without the component, so callers report
// both with one message.
NetworkIdentity* IdentityOn(GameObject* gameObject)
{
    return Alive(gameObject) ? sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
}

// The answer of the lookup is ignored on purpose of the pointer: callers test the returned
// identity, which starts as null.
NetworkIdentity* Held(NetworkObjectId id)
{
    NetworkIdentity* identity = nullptr;
    ClientSpawnRegistry::get_objectTable()->TryGetIdentity(id, identity);
    return identity;
}

// The level is tested here, but the caller has already built the text by then. On frequent paths
// the caller tests the level first, as OnStateUpdate does.
void LogDev(const std::string& text)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}

// Hide flags of objects that are never the scene's networked objects.
bool HiddenFromScenes(GameObject* gameObject)
{
    // The whole value is compared, not single bits: an object with flags 9 does not count as
    // hidden.
    const int32_t flags = int32_t(gameObject->get_hideFlags());
    return flags == 8 || flags == 61;
}

// Reads the rest of the message in M's layout. An error while reading leaves through the handler
// before it has changed anything, since handlers call this first.
template<class M>
M* ReadInto(NetworkMessage* message)
{
    auto* read = sr::New<M>();
    message->ReadMessage(read);
    return read;
}

std::string Id(NetworkObjectId id) { return std::to_string(id.m_Value); }

// A spawn whose state cannot be read leaves nothing behind (a peer could
// otherwise pile up objects no table holds): `undo` takes back what the spawn
// made or took, and the error goes on to the packet's reader.
template<class Apply, class Undo>
void ApplyOrUndo(Apply&& apply, Undo&& undo)
{
    // The step runs at once, so the lambdas may capture the caller's locals by reference. The bare
    // throw passes on the same exception after the undo is done.
    try
    {
        apply();
    }
    catch (const sr::ScriptException&)
    {
        undo();
        throw;
    }
}

// The object a spawn made, gone again: its asset's unspawn handler takes it, or it is destroyed.
void DropMadeObject(NetworkAssetId assetId, NetworkObjectId id, NetworkIdentity* identity, GameObject* made)
{
    // The table entry is removed only if it is this identity. State is applied before the object
    // is recorded, so a failure there finds no entry, while one in StartOnClient finds it
    // recorded.
    NetworkIdentity* held = Held(id);
    if (held == identity)
        ClientSpawnRegistry::get_objectTable()->RemoveObject(id);
    // A true result means that the unspawn handler has taken the object, which must then not be
    // destroyed as well.
    if (Alive(made) && !NetworkObjectTable::RunUnspawnHandler(assetId, made))
        SedgeEngine::Object::Destroy(made);
}
}

// Made on first use, so callers need no null test.
ClientSpawnRegistry::PendingOwners* ClientSpawnRegistry::get_pendingOwners()
{
    if (s_PendingOwners == nullptr)
        s_PendingOwners = sr::New<PendingOwners>();
    return s_PendingOwners;
}

// Builds the map anew at the start of a spawn phase, which drops entries of the time before,
// including objects put back by OnObjectGone unless the scan finds them again.
void ClientSpawnRegistry::CollectSceneObjects()
{
    s_SceneObjectsToSpawn = sr::New<SceneObjects>();
    sr::Array<SedgeEngine::Object*>* all = Resources::FindObjectsOfTypeAll(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    for (int32_t i = 0; all != nullptr && i < all->get_Length(); ++i)
    {
        auto* identity = sr::As<NetworkIdentity>((*all)[i]);
        if (identity == nullptr)
            continue;
        GameObject* gameObject = identity->get_gameObject();
        // Only inactive objects wait to be spawned. A scene id of 0 marks an object that does not
        // belong to a scene, such as a copy made at run time.
        if (!Alive(gameObject) || gameObject->get_activeSelf() || HiddenFromScenes(gameObject) || identity->m_SceneObjectId.m_Value == 0)
            continue;
        s_SceneObjectsToSpawn->set_Item(identity->m_SceneObjectId, identity);
        LogNetworkDebug("Scene object " + std::to_string(identity->m_SceneObjectId.m_Value) + " may be spawned");
    }
}

// Taking removes the entry, so one scene object cannot be given to two object ids. It comes back
// when its spawn fails or the object goes away.
NetworkIdentity* ClientSpawnRegistry::TakeSceneObject(NetworkSceneObjectId id)
{
    NetworkIdentity* identity = nullptr;
    if (s_SceneObjectsToSpawn == nullptr || !s_SceneObjectsToSpawn->TryGetValue(id, identity))
        return nullptr;
    s_SceneObjectsToSpawn->Remove(id);
    return identity;
}

// Shared last step of the spawns. A null newObject means that the object is already known: it gets
// position and state, but is neither recorded nor started again.
void ClientSpawnRegistry::ApplySpawnPayload(NetworkIdentity* identity, Vector3 position, sr::Array<uint8_t>* payload, NetworkObjectId id,
    GameObject* newObject, NetworkMessage* message)
{
    GameObject* gameObject = identity->get_gameObject();
    if (!gameObject->get_activeSelf())
        gameObject->SetActive(true);
    if (Transform* transform = gameObject->get_transform())
        transform->set_position(position);
    // The flag true marks the full state of a spawn; OnStateUpdate passes false for later changes.
    // An empty payload leaves the state as it is.
    if (payload != nullptr && payload->get_Length() > 0)
        identity->ApplyState(sr::New<NetworkReader>(payload), true, message);
    if (newObject == nullptr)
        return;
    newObject->SetActive(true);
    // The id must be set before ClaimPendingOwner runs, because that looks for the waiting entry
    // by it.
    identity->AssignObjectId(id);
    RecordObject(id, newObject);
    // During a spawn phase the object is only recorded here, and the end of the phase starts it.
    // Outside one it starts now, with its position and state already in place.
    if (s_IsSpawnFinished)
    {
        identity->StartOnClient();
        ClaimPendingOwner(identity);
    }
}

// Completes an ownership message that arrived before its object. OnOwnership leaves the entry, and
// this is called right after the object has started on the client.
void ClientSpawnRegistry::ClaimPendingOwner(NetworkIdentity* identity)
{
    PendingOwners* pending = get_pendingOwners();
    for (int32_t i = 0; i < pending->get_Count(); ++i)
    {
        PendingOwner* owner = pending->get_Item(i);
        if (owner->m_ObjectId != identity->m_ObjectId.m_Value)
            continue;
        identity->SetServerConnection(s_ReadyConnection);
        identity->MakeLocalPlayer(owner->m_PlayerSlotId);
        LogDev("A waiting ownership taken by object " + Id(identity->m_ObjectId));
        if (s_ReadyConnection == nullptr || s_ReadyConnection->m_TransportConnectionId < 0)
        {
            LogNetworkError("A local player without a connection to the server");
            return;
        }
        AdoptLocalPlayer(identity, owner->m_PlayerSlotId);
        // Removing inside the loop is fine only because the method returns at once; going on would
        // skip the entry that moves into this place.
        pending->RemoveAt(i);
        return;
    }
}

// Tries the possible sources in a fixed order: the object already held, a registered prefab, then
// a spawn handler. A prefab therefore wins when an asset has both.
void ClientSpawnRegistry::OnSpawnPrefab(NetworkMessage* message)
{
    auto* spawn = ReadInto<SpawnPrefabMessage>(message);
    if (!spawn->m_AssetId.HasValue())
    {
        LogNetworkError("A spawn of object " + Id(spawn->m_ObjectId) + " without an asset id");
        return;
    }
    LogNetworkDebug("Spawn of object " + Id(spawn->m_ObjectId) + " from asset " + sr::ToUtf8(spawn->m_AssetId.ToString()));
    // A second spawn for an id already held refreshes that object. Without this test a copy would
    // be made and recorded under the same id.
    if (NetworkIdentity* held = Held(spawn->m_ObjectId))
    {
        ApplySpawnPayload(held, spawn->m_Position, spawn->m_Payload, spawn->m_ObjectId, nullptr, message);
        return;
    }
    GameObject* prefab = nullptr;
    if (NetworkObjectTable::TryGetPrefab(spawn->m_AssetId, prefab))
    {
        auto* copy = sr::As<GameObject>(SedgeEngine::Object::Instantiate(prefab, spawn->m_Position, spawn->m_Rotation));
        LogNetworkDebug("Object " + Id(spawn->m_ObjectId) + " made from its prefab");
        NetworkIdentity* identity = IdentityOn(copy);
        if (identity == nullptr)
        {
            LogNetworkError("The prefab of asset " + sr::ToUtf8(spawn->m_AssetId.ToString()) + " made an object without NetworkIdentity");
            return;
        }
        // Reset comes before the new asset id and state, so that it cannot wipe them.
        identity->ResetIfRequested();
        // A copy of a template registered at run time carries no id of its own; a client
        // that takes over as host spawns its copies to the others by this id.
        identity->SetRuntimeAssetId(spawn->m_AssetId);
        // On a read error the copy is removed again, since otherwise it would stay in the scene
        // with no table entry by which a later message could remove it.
        ApplyOrUndo([&] { ApplySpawnPayload(identity, spawn->m_Position, spawn->m_Payload, spawn->m_ObjectId, copy, message); },
            [&] { DropMadeObject(spawn->m_AssetId, spawn->m_ObjectId, identity, copy); });
        return;
    }
    SpawnHandler* handler = nullptr;
    if (NetworkObjectTable::TryGetSpawnHandler(spawn->m_AssetId, handler))
    {
        // The handler gets only position and asset id, and it may return an object that it made
        // earlier and kept.
        GameObject* made = handler->Invoke(spawn->m_Position, spawn->m_AssetId);
        if (made == nullptr)
        {
            LogNetworkWarning("The spawn handler of asset " + sr::ToUtf8(spawn->m_AssetId.ToString()) + " made no object");
            return;
        }
        NetworkIdentity* identity = IdentityOn(made);
        if (identity == nullptr)
        {
            LogNetworkError("The spawn handler of asset " + sr::ToUtf8(spawn->m_AssetId.ToString()) + " made an object without NetworkIdentity");
            return;
        }
        // Matters most for objects that a handler uses again: OnObjectGone asked for the reset
        // when the object went away, and it is due before the next life begins.
        identity->ResetIfRequested();
        identity->SetRuntimeAssetId(spawn->m_AssetId);
        ApplyOrUndo([&] { ApplySpawnPayload(identity, spawn->m_Position, spawn->m_Payload, spawn->m_ObjectId, made, message); },
            [&] { DropMadeObject(spawn->m_AssetId, spawn->m_ObjectId, identity, made); });
        return;
    }
    LogNetworkError("No prefab or spawn handler for asset " + sr::ToUtf8(spawn->m_AssetId.ToString()) + " of object " + Id(spawn->m_ObjectId));
}

// Nothing is instantiated here: the object already lies inactive in the scene. The message ties
// its scene id, known on both sides, to the object id that later messages use.
void ClientSpawnRegistry::OnSpawnSceneObject(NetworkMessage* message)
{
    auto* spawn = ReadInto<SpawnSceneObjectMessage>(message);
    LogNetworkDebug("Spawn of scene object " + std::to_string(spawn->m_SceneId.m_Value));
    if (NetworkIdentity* held = Held(spawn->m_ObjectId))
    {
        ApplySpawnPayload(held, spawn->m_Position, spawn->m_Payload, spawn->m_ObjectId, held->get_gameObject(), message);
        return;
    }
    // From here the object is out of the map, so each failure after this must put it back, which
    // the undo below does.
    NetworkIdentity* identity = TakeSceneObject(spawn->m_SceneId);
    if (identity == nullptr)
    {
        LogNetworkError("No scene object " + std::to_string(spawn->m_SceneId.m_Value) + " to spawn");
        return;
    }
    LogNetworkDebug("Scene object " + std::to_string(spawn->m_SceneId.m_Value) + " is object " + Id(spawn->m_ObjectId));
    // Unread, the scene object waits again, inactive, for a later spawn.
    ApplyOrUndo([&] { ApplySpawnPayload(identity, spawn->m_Position, spawn->m_Payload, spawn->m_ObjectId, identity->get_gameObject(), message); },
        [&] {
            // As in DropMadeObject, only an entry that is this very object may be removed.
            if (Held(spawn->m_ObjectId) == identity)
                get_objectTable()->RemoveObject(spawn->m_ObjectId);
            if (!Alive(identity->get_gameObject()))
                return;
            // ApplySpawnPayload had activated it. It has to be inactive again, because
            // CollectSceneObjects passes over active objects.
            identity->get_gameObject()->SetActive(false);
            if (s_SceneObjectsToSpawn == nullptr)
                s_SceneObjectsToSpawn = sr::New<SceneObjects>();
            s_SceneObjectsToSpawn->set_Item(spawn->m_SceneId, identity);
        });
}

// Brackets the first batch of spawns. Between begin and end, objects 5 and 6, say, are made and
// recorded but not started; the end starts both, so each can already find the other in the table.
void ClientSpawnRegistry::OnSpawnPhase(NetworkMessage* message)
{
    auto* phase = ReadInto<SpawnPhaseMessage>(message);
    LogNetworkDebug("Spawn phase " + std::to_string(phase->m_State));
    // Any value other than kBegin ends the phase.
    if (phase->m_State == SpawnPhaseMessage::kBegin)
    {
        CollectSceneObjects();
        s_IsSpawnFinished = false;
        return;
    }
    // Starting an object may record others: the ones held now.
    NetworkObjectTable::Map* objects = get_objects();
    // The loop over the table only collects. Starting objects inside it could change the table
    // while it is being walked.
    auto* held = sr::New<System::Collections::Generic::List<NetworkIdentity*>>();
    for (auto entry : *objects)
        if (Alive(entry.value) && !entry.value->get_onClient())
            held->Add(entry.value);
    for (int32_t i = 0; i < held->get_Count(); ++i)
    {
        held->get_Item(i)->StartOnClient();
        ClaimPendingOwner(held->get_Item(i));
    }
    // From now on ApplySpawnPayload starts new objects itself.
    s_IsSpawnFinished = true;
}

// Serves both removal and hiding on a remote client: for it an object out of sight is simply gone,
// and a new spawn message brings it back.
void ClientSpawnRegistry::OnObjectGone(NetworkMessage* message)
{
    auto* gone = ReadInto<ObjectGoneMessage>(message);
    LogNetworkDebug("Object " + Id(gone->m_ObjectId) + " is gone");
    NetworkIdentity* identity = Held(gone->m_ObjectId);
    if (identity == nullptr)
    {
        // An id not held changes nothing, so a removal that comes twice has no second effect. The
        // warning appears only at debug level.
        if (LogFilter::DebugEnabled())
            Debug::LogWarning(sr::Str(("Object " + Id(gone->m_ObjectId) + " to remove is not here").c_str()));
        return;
    }
    // Told first, while the object is still active and in the table.
    identity->NotifyNetworkDestroy();
    GameObject* gameObject = identity->get_gameObject();
    // An unspawn handler has the first claim. Without one, a scene id of 0 means a copy that can
    // be destroyed, while a scene object is kept, since no prefab could make it again.
    if (!NetworkObjectTable::RunUnspawnHandler(identity->m_PrefabAssetId, gameObject))
    {
        if (identity->m_SceneObjectId.m_Value == 0)
            SedgeEngine::Object::Destroy(gameObject);
        else
        {
            gameObject->SetActive(false);
            // Kept for a later spawn even before any spawn phase made the map.
            if (s_SceneObjectsToSpawn == nullptr)
                s_SceneObjectsToSpawn = sr::New<SceneObjects>();
            // Filed under its scene id, where TakeSceneObject finds it for the next spawn.
            s_SceneObjectsToSpawn->set_Item(identity->m_SceneObjectId, identity);
        }
    }
    get_objectTable()->RemoveObject(gone->m_ObjectId);
    // Only asks for the reset; OnSpawnPrefab carries it out through ResetIfRequested if the same
    // object is handed out again.
    identity->RequestReset();
}

// On a host, client and server share the object, so only the table entry goes here and the object
// itself is not destroyed.
void ClientSpawnRegistry::OnLocalDestroy(NetworkMessage* message)
{
    auto* gone = ReadInto<ObjectGoneMessage>(message);
    LogNetworkDebug("The host's object " + Id(gone->m_ObjectId) + " is gone");
    get_objectTable()->RemoveObject(gone->m_ObjectId);
}

// Unlike a remote client, the host keeps the hidden object in the table, and OnLocalShow can find
// it there again.
void ClientSpawnRegistry::OnLocalHide(NetworkMessage* message)
{
    auto* gone = ReadInto<ObjectGoneMessage>(message);
    LogNetworkDebug("The host's object " + Id(gone->m_ObjectId) + " is hidden");
    if (NetworkIdentity* identity = Held(gone->m_ObjectId))
        identity->ApplyLocalVisibility(false);
}

// The object already exists in this process, so the spawn message only means that it becomes
// visible. Its position, asset and payload are read but not used.
void ClientSpawnRegistry::OnLocalShow(NetworkMessage* message)
{
    auto* spawn = ReadInto<SpawnPrefabMessage>(message);
    if (NetworkIdentity* identity = Held(spawn->m_ObjectId))
        identity->ApplyLocalVisibility(true);
}

// Same as OnLocalShow, but the message has the scene object's layout and must be read as such.
void ClientSpawnRegistry::OnLocalShowScene(NetworkMessage* message)
{
    auto* spawn = ReadInto<SpawnSceneObjectMessage>(message);
    if (NetworkIdentity* identity = Held(spawn->m_ObjectId))
        identity->ApplyLocalVisibility(true);
}

void ClientSpawnRegistry::OnStateUpdate(NetworkMessage* message)
{
    // Only the id is read here; the rest of the reader is the state, which ApplyState reads from
    // this point on. For an unknown id it stays unread.
    const NetworkObjectId id = message->m_Reader->ReadObjectId();
    // Every state update passes here: its line is made only when it is written.
    if (LogFilter::DevEnabled())
        LogDev("State of object " + Id(id) + " on channel " + std::to_string(message->m_Channel));
    if (NetworkIdentity* identity = Held(id))
        identity->ApplyState(message->m_Reader, false, message);
    else
        LogNetworkWarning("State for object " + Id(id) + ", which is not here");
}

// The layout is hash, object id, then the arguments, which DispatchClientCall reads from the same
// reader. Nothing may be read in between.
void ClientSpawnRegistry::OnClientCall(NetworkMessage* message)
{
    // The hash travels unsigned and is used signed with the same bits: 4294967295 becomes -1.
    const int32_t hash = int32_t(message->m_Reader->ReadCompactUInt32());
    const NetworkObjectId id = message->m_Reader->ReadObjectId();
    LogNetworkDebug("Client call " + std::to_string(hash) + " for object " + Id(id));
    if (NetworkIdentity* identity = Held(id))
        identity->DispatchClientCall(hash, message->m_Reader);
    else
        LogNetworkWarning("Client call " + sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(hash)) + " for object " + Id(id) + ", which is not here");
}

// Same layout as a client call, but dispatched to the object's event handlers.
void ClientSpawnRegistry::OnEvent(NetworkMessage* message)
{
    const int32_t hash = int32_t(message->m_Reader->ReadCompactUInt32());
    const NetworkObjectId id = message->m_Reader->ReadObjectId();
    if (NetworkIdentity* identity = Held(id))
        identity->DispatchEvent(hash, message->m_Reader);
    else
        LogNetworkWarning("Event " + sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(hash)) + " for object " + Id(id) + ", which is not here");
}

void ClientSpawnRegistry::OnListChange(NetworkMessage* message)
{
    // The object id comes first here.
    const NetworkObjectId id = message->m_Reader->ReadObjectId();
    // Exchanging these two reads would still compile, but would take the id for the hash and leave
    // the reader at a wrong place.
    const int32_t hash = int32_t(message->m_Reader->ReadCompactUInt32());
    if (NetworkIdentity* identity = Held(id))
        identity->DispatchListChange(hash, message->m_Reader);
    else
        LogNetworkWarning("List change " + sr::ToUtf8(NetworkBehaviour::HandlerNameOfHash(hash)) + " for object " + Id(id) + ", which is not here");
}

// Authority for an object not held is dropped without a warning and not kept for later, unlike
// ownership. The connection serves only the log line, with -1 when there is none.
void ClientSpawnRegistry::OnAuthority(NetworkMessage* message)
{
    auto* grant = ReadInto<AuthorityGrantMessage>(message);
    LogNetworkDebug("Authority over object " + Id(grant->m_ObjectId) + " on connection " +
                    std::to_string(message->m_Connection ? message->m_Connection->m_TransportConnectionId : -1));
    if (NetworkIdentity* identity = Held(grant->m_ObjectId))
        identity->ApplyAuthorityMessage(grant->m_HasAuthority);
}

// Makes an object the local player of a slot, at once if it is here, otherwise when its spawn
// arrives.
void ClientSpawnRegistry::OnOwnership(NetworkMessage* message)
{
    auto* owner = ReadInto<PlayerOwnershipMessage>(message);
    LogNetworkDebug("Object " + Id(owner->m_ObjectId) + " is player " + std::to_string(owner->m_PlayerSlotId));
    NetworkPlayerSlot* slot = nullptr;
    // The slot's former player gives up its local role first, so that two objects are not local
    // player of one slot.
    if (message->m_Connection != nullptr && message->m_Connection->GetPlayerSlot(owner->m_PlayerSlotId, slot) && slot->m_Identity != nullptr)
        slot->m_Identity->ClearLocalPlayer();
    if (NetworkIdentity* identity = Held(owner->m_ObjectId))
    {
        // The connection is set before the object becomes local player, the same order as in
        // ClaimPendingOwner.
        identity->SetServerConnection(message->m_Connection);
        identity->MakeLocalPlayer(owner->m_PlayerSlotId);
        AdoptLocalPlayer(identity, owner->m_PlayerSlotId);
        return;
    }
    // If ownership of object 12 comes before its spawn, the entry waits here with its slot, and
    // ClaimPendingOwner picks it up once object 12 has started.
    auto* waiting = sr::New<PendingOwner>();
    waiting->m_ObjectId = owner->m_ObjectId.m_Value;
    waiting->m_PlayerSlotId = owner->m_PlayerSlotId;
    get_pendingOwners()->Add(waiting);
}

// Chooses the handlers by where the server runs. Both sets use the same message codes, so a client
// must be registered with the right flag: the remote handlers would make second copies of a host's
// objects or destroy the shared ones.
void ClientSpawnRegistry::RegisterClientHandlers(NetworkClient* client, bool inProcess)
{
    using D = NetworkMessageDelegate;
    if (inProcess)
    {
        // In process, no handlers are set here for spawn phases, state, list changes or ownership,
        // because the host's objects already are the server's.
        client->RegisterHandlerSafe(NetworkMessageType::ObjectGone, D::New<&OnLocalDestroy>());
        client->m_HandlerTable->Replace(NetworkMessageType::ObjectHide, D::New<&OnLocalHide>());
        client->m_HandlerTable->Replace(NetworkMessageType::SpawnPrefab, D::New<&OnLocalShow>());
        client->m_HandlerTable->Replace(NetworkMessageType::SpawnSceneObject, D::New<&OnLocalShowScene>());
    }
    else
    {
        client->m_HandlerTable->Replace(NetworkMessageType::SpawnPrefab, D::New<&OnSpawnPrefab>());
        client->m_HandlerTable->Replace(NetworkMessageType::SpawnSceneObject, D::New<&OnSpawnSceneObject>());
        client->m_HandlerTable->Replace(NetworkMessageType::SpawnPhase, D::New<&OnSpawnPhase>());
        client->m_HandlerTable->Replace(NetworkMessageType::ObjectGone, D::New<&OnObjectGone>());
        // Hiding shares the handler of removal; a remote client makes no difference between them.
        client->m_HandlerTable->Replace(NetworkMessageType::ObjectHide, D::New<&OnObjectGone>());
        client->m_HandlerTable->Replace(NetworkMessageType::StateUpdate, D::New<&OnStateUpdate>());
        client->RegisterHandlerSafe(NetworkMessageType::PlayerOwnership, D::New<&OnOwnership>());
        client->m_HandlerTable->Replace(NetworkMessageType::SyncListChange, D::New<&OnListChange>());
        // Codes above the package's own: a program's handler for them stays.
        client->m_HandlerTable->RegisterIfAbsent(NetworkMessageType::AnimatorState, D::New<&NetworkAnimator::ClientOnState>());
        client->m_HandlerTable->RegisterIfAbsent(NetworkMessageType::AnimatorParams, D::New<&NetworkAnimator::ClientOnParams>());
    }
    // From here on the handlers are common to both kinds of client. The trigger handler gives way
    // to one the program has already registered, while the three after it replace what was there.
    client->m_HandlerTable->RegisterIfAbsent(NetworkMessageType::AnimatorTriggerFired, D::New<&NetworkAnimator::ClientOnTrigger>());
    client->m_HandlerTable->Replace(NetworkMessageType::AuthorityGrant, D::New<&OnAuthority>());
    client->m_HandlerTable->Replace(NetworkMessageType::ClientCall, D::New<&OnClientCall>());
    client->m_HandlerTable->Replace(NetworkMessageType::EventCall, D::New<&OnEvent>());
}
}
