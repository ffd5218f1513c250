// The server's networked objects and players: spawning and announcing them,
// destroying and unspawning, the ready state of connections, one object's
// visibility to one connection, and the player objects of each connection.
#include <string>

#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/LocalConnections.h"
#include "ScriptAPI/NetworkingModule/LocalNetworkClient.h"
#include "ScriptAPI/NetworkingModule/LogFilter.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLog.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"

namespace SedgeEngine::Networking
{
namespace
{
// Player slot ids past this warn; past twice this are refused.
constexpr int16_t kQuietSlots = 16;
// The check is "greater than", so 32 itself is still a usable id.
constexpr int16_t kMaxSlotId = 32;

// Goes through the engine object's own conversion instead of comparing the pointer with null,
// since a script pointer can outlast the object it stands for.
bool Alive(SedgeEngine::Object* object) { return SedgeEngine::Object::op_Implicit(object); }

// Accepts null and gone objects, so error messages can name their object without a check first.
std::string NameOf(GameObject* gameObject) { return Alive(gameObject) ? sr::ToUtf8(gameObject->get_name()) : std::string("(none)"); }

// The level is tested here, after the caller has built the text, so the cost of building it is
// paid even when nothing is logged.
void LogDev(const std::string& text)
{
    if (LogFilter::DevEnabled())
        Debug::Log(sr::Str(text.c_str()));
}

// Identities that are the object table's now: spawning or destroying may change the table.
sr::Array<NetworkIdentity*>* SnapshotOfObjects()
{
    // The copy holds the identities as they are now. One of them may be destroyed while the caller
    // walks the array, so the caller has to test each entry before using it.
    NetworkServerState::Objects* objects = NetworkServerState::SpawnedObjects();
    auto* all = sr::Array<NetworkIdentity*>::New(objects->get_Count());
    int32_t i = 0;
    for (auto entry : *objects)
        (*all)[i++] = entry.value;
    return all;
}
}

// Logs an error and returns false when the object is null, gone or without the component. The out
// value is null in that case, never left as it was.
bool NetworkServer::IdentityOf(GameObject* gameObject, sr::Out<NetworkIdentity*> identity)
{
    identity = nullptr;
    NetworkIdentity* found =
        Alive(gameObject) ? sr::As<NetworkIdentity>(gameObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
    if (found == nullptr)
    {
        LogNetworkError("The object " + NameOf(gameObject) + " has no NetworkIdentity");
        return false;
    }
    identity = found;
    return true;
}

void NetworkServer::Spawn(GameObject* gameObject)
{
    if (!get_active())
    {
        LogNetworkError("The server is not active and cannot spawn " + NameOf(gameObject));
        return;
    }
    NetworkIdentity* identity = nullptr;
    if (!IdentityOf(gameObject, identity))
        return;
    // DestroyIdentity ends by requesting a reset, and this is where it is carried out, so an
    // object that was unspawned can be spawned again. It has to come before the start, or the old
    // state would still be there.
    identity->ResetIfRequested();
    identity->StartOnServer(false);
    LogNetworkDebug("Spawned object " + std::to_string(identity->m_ObjectId.m_Value) + ", asset " + sr::ToUtf8(identity->m_PrefabAssetId.ToString()));
    // Observers are worked out last, when the object has been started and can be announced.
    identity->RecomputeObservers(true);
}

void NetworkServer::Spawn(GameObject* gameObject, NetworkAssetId assetId)
{
    NetworkIdentity* identity = nullptr;
    // The asset id has to be set before the spawn announces the object. If there is no identity,
    // the call below fails on the same check and spawns nothing.
    if (IdentityOf(gameObject, identity))
        identity->SetRuntimeAssetId(assetId);
    Spawn(gameObject);
}

// Resolves the player object to its connection and leaves the spawn to the connection overload.
// Nothing is spawned when either step fails.
bool NetworkServer::SpawnOwned(GameObject* gameObject, GameObject* playerObject)
{
    NetworkIdentity* player = Alive(playerObject)
                                  ? sr::As<NetworkIdentity>(playerObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())))
                                  : nullptr;
    if (player == nullptr)
    {
        Debug::LogError(sr::Str(("The player object " + NameOf(playerObject) + " has no NetworkIdentity").c_str()));
        return false;
    }
    // This is set by SetPlayerConnection in AddPlayer and ReplacePlayer, so an object that was
    // only spawned does not qualify as an owner.
    if (player->m_PlayerConnection == nullptr)
    {
        Debug::LogError(sr::Str(("The player object " + NameOf(playerObject) + " has no connection").c_str()));
        return false;
    }
    return SpawnOwned(gameObject, player->m_PlayerConnection);
}

bool NetworkServer::SpawnOwned(GameObject* gameObject, NetworkConnection* connection)
{
    // Tested before the spawn, so a refused call leaves the object untouched.
    if (connection == nullptr || !connection->get_ready())
    {
        Debug::LogError(sr::Str(("An object owned by a connection that is not ready: " + NameOf(gameObject)).c_str()));
        return false;
    }
    Spawn(gameObject);
    NetworkIdentity* identity = nullptr;
    if (!IdentityOf(gameObject, identity))
        return false;
    // Spawn returns nothing, so this is how its failure is noticed: with an inactive server the
    // identity was not started and no authority is granted. A false from the grant itself comes
    // after the spawn, so the object can be on the server although the result is false.
    return identity->get_IsOnServer() && identity->GrantClientAuthority(connection);
}

bool NetworkServer::SpawnOwned(GameObject* gameObject, NetworkAssetId assetId, NetworkConnection* connection)
{
    Spawn(gameObject, assetId);
    NetworkIdentity* identity = nullptr;
    if (!IdentityOf(gameObject, identity))
        return false;
    return identity->get_IsOnServer() && identity->GrantClientAuthority(connection);
}

// Announces one object, either to the given connection or, when that is null, to the observers
// that are ready. The message is built once and shared by all receivers.
void NetworkServer::SendSpawn(NetworkIdentity* identity, NetworkConnection* connection)
{
    if (identity->m_ServerSideOnly)
        return;
    auto* writer = sr::New<NetworkWriter>();
    identity->SerializeInitialState(writer);
    // An object that wrote no initial state sends a null payload instead of an empty array.
    sr::Array<uint8_t>* payload = writer->get_Position() != 0 ? writer->CopyWrittenBytes() : nullptr;
    GameObject* gameObject = identity->get_gameObject();
    Transform* transform = gameObject->get_transform();
    const Vector3 position = transform ? transform->get_position() : Vector3{};
    NetworkMessageBase* message = nullptr;
    int16_t type = 0;
    // A nonzero scene id marks an object that belongs to a scene, so the client is told which one
    // it is. Any other object is sent with its asset id, and only that message carries a rotation.
    if (identity->m_SceneObjectId.m_Value != 0)
    {
        auto* spawn = sr::New<SpawnSceneObjectMessage>();
        spawn->m_ObjectId = identity->m_ObjectId;
        spawn->m_SceneId = identity->m_SceneObjectId;
        spawn->m_Position = position;
        spawn->m_Payload = payload;
        message = spawn;
        type = NetworkMessageType::SpawnSceneObject;
    }
    else
    {
        auto* spawn = sr::New<SpawnPrefabMessage>();
        spawn->m_ObjectId = identity->m_ObjectId;
        spawn->m_AssetId = identity->m_PrefabAssetId;
        spawn->m_Position = position;
        spawn->m_Payload = payload;
        // Without a transform the rotation is the identity quaternion, as the position above falls
        // back to zero.
        spawn->m_Rotation = transform ? transform->get_rotation() : Quaternion{0, 0, 0, 1};
        message = spawn;
        type = NetworkMessageType::SpawnPrefab;
    }
    // Each connection's next send on another channel takes the spawn's packet along first.
    auto send = [&](NetworkConnection* to) {
        to->Send(type, message);
        to->NoteSpawnWritten(0);
    };
    // For a single receiver the ready state is not tested here; ShowTo does that before it calls.
    if (connection != nullptr)
    {
        send(connection);
        return;
    }
    if (NetworkIdentity::Connections* observers = identity->m_Observers)
        for (int32_t i = 0; i < observers->get_Count(); ++i)
            if (NetworkConnection* observer = observers->get_Item(i); observer != nullptr && observer->get_ready())
                send(observer);
}

// Common end of Destroy and Unspawn, which differ only in whether the game object goes too. The
// order matters: the table entry and the owner's reference go first, then clients are told, then
// the observers are dropped.
void NetworkServer::DestroyIdentity(NetworkIdentity* identity, bool destroyServerObject)
{
    LogNetworkDebug("Destroying object " + std::to_string(identity->m_ObjectId.m_Value));
    get_objects()->Remove(identity->m_ObjectId);
    if (identity->m_AuthorityOwner != nullptr)
        identity->m_AuthorityOwner->RemoveOwnedObject(identity);
    auto* gone = sr::New<ObjectGoneMessage>();
    gone->m_ObjectId = identity->m_ObjectId;
    // Has to run before DropAllObservers, because the observers are the receivers of this message.
    BroadcastObservers(identity->get_gameObject(), NetworkMessageType::ObjectGone, gone);
    identity->DropAllObservers();
    // When the server's process also runs the local client, that client's side is notified
    // directly and its registry entry for the id is set to null.
    if (NetworkClient::get_active() && get_hasLocalClient())
    {
        identity->NotifyNetworkDestroy();
        ClientSpawnRegistry::get_objects()->set_Item(identity->m_ObjectId, nullptr);
    }
    if (destroyServerObject)
        SedgeEngine::Object::Destroy(identity->get_gameObject());
    // Only a request: the next Spawn, AddPlayer or SpawnSceneObjects carries it out before the
    // identity is used again.
    identity->RequestReset();
}

void NetworkServer::Destroy(GameObject* gameObject)
{
    // Plain null is only a developer log line. A pointer to an object that is gone passes this
    // test and gets the error from IdentityOf instead.
    if (gameObject == nullptr)
    {
        LogDev("Nothing to destroy");
        return;
    }
    NetworkIdentity* identity = nullptr;
    if (IdentityOf(gameObject, identity))
        DestroyIdentity(identity, true);
}

// Takes the object off the network but leaves it alive on the server, where it can be spawned
// again.
void NetworkServer::Unspawn(GameObject* gameObject)
{
    if (gameObject == nullptr)
    {
        LogDev("Nothing to unspawn");
        return;
    }
    NetworkIdentity* identity = nullptr;
    if (IdentityOf(gameObject, identity))
        DestroyIdentity(identity, false);
}

// Destroys what the connection owns first and its player objects second, then empties the slots.
void NetworkServer::DestroyConnectionPlayers(NetworkConnection* connection)
{
    auto* slots = connection->get_playerSlots();
    if (slots->get_Count() == 0)
    {
        LogNetworkWarning("The connection " + std::to_string(connection->m_TransportConnectionId) + " has no players to destroy");
        return;
    }
    if (auto* owned = connection->get_ownedObjectIds())
    {
        // The ids are copied first, because Destroy reaches RemoveOwnedObject through
        // DestroyIdentity and would change the owned set while it is being walked.
        auto* ids = sr::New<System::Collections::Generic::List<NetworkObjectId>>();
        for (NetworkObjectId id : *owned)
            ids->Add(id);
        // Ids that no longer lead to a living object are passed over.
        for (int32_t i = 0; i < ids->get_Count(); ++i)
            if (GameObject* found = FindSpawned(ids->get_Item(i)); Alive(found))
                Destroy(found);
    }
    for (int32_t i = 0; i < slots->get_Count(); ++i)
    {
        NetworkPlayerSlot* slot = slots->get_Item(i);
        // The slot list can hold null or unused entries, so each is checked before its identity is
        // used.
        if (slot == nullptr || !slot->IsValid() || slot->m_Identity == nullptr)
            continue;
        DestroyIdentity(slot->m_Identity, true);
        slot->m_GameObject = nullptr;
    }
    slots->Clear();
}

bool NetworkServer::IsSpawnableSceneObject(NetworkIdentity* identity)
{
    const int32_t flags = int32_t(identity->get_gameObject()->get_hideFlags());
    // Whole values are compared, not single bits: an object is left out only if its flags are
    // exactly 8 or 61, and one with flags 9 still passes.
    if (flags == 8 || flags == 61)
        return false;
    return identity->m_SceneObjectId.m_Value != 0;
}

// The result is true on both paths, so it does not tell whether anything was spawned.
bool NetworkServer::SpawnSceneObjects()
{
    if (!get_active())
        return true;
    sr::Array<SedgeEngine::Object*>* found = Resources::FindObjectsOfTypeAll(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
    auto* spawnable = sr::New<System::Collections::Generic::List<NetworkIdentity*>>();
    for (int32_t i = 0; found != nullptr && i < found->get_Length(); ++i)
        if (auto* identity = sr::As<NetworkIdentity>((*found)[i]); identity && IsSpawnableSceneObject(identity))
            spawnable->Add(identity);
    // Resetting and activating is a pass of its own, so every scene object is active before the
    // first one is spawned. MarkReady also skips inactive objects when it shows the table to a
    // connection.
    for (int32_t i = 0; i < spawnable->get_Count(); ++i)
    {
        NetworkIdentity* identity = spawnable->get_Item(i);
        LogNetworkDebug("Scene object " + std::to_string(identity->m_SceneObjectId.m_Value) + ": " + NameOf(identity->get_gameObject()));
        identity->ResetIfRequested();
        identity->get_gameObject()->SetActive(true);
    }
    for (int32_t i = 0; i < spawnable->get_Count(); ++i)
    {
        NetworkIdentity* identity = spawnable->get_Item(i);
        Spawn(identity->get_gameObject());
        identity->SetAuthority(true);
    }
    return true;
}

// Brings a connection up to date with all that is spawned. The host's own client has its objects
// attached and started in place; a remote one gets the objects between a begin and a complete
// message.
void NetworkServer::MarkReady(NetworkConnection* connection)
{
    LogNetworkDebug("Connection " + std::to_string(connection->m_TransportConnectionId) + " is ready");
    // A second request ends here, so the client is not sent everything again.
    if (connection->get_ready())
    {
        LogNetworkDebug("Connection " + std::to_string(connection->m_TransportConnectionId) + " was ready already");
        return;
    }
    if (connection->get_playerSlots()->get_Count() == 0 && LogFilter::DebugEnabled())
        Debug::LogWarning(sr::Str(("Connection " + std::to_string(connection->m_TransportConnectionId) + " is ready without players").c_str()));
    // Set before objects are shown, because ShowTo sends nothing to a connection that is not
    // ready.
    connection->set_ready(true);
    sr::Array<NetworkIdentity*>* identities = SnapshotOfObjects();
    if (sr::Is<LocalClientConnection>(connection))
    {
        LogDev("The host's own client is ready");
        for (int32_t i = 0; i < identities->get_Length(); ++i)
        {
            NetworkIdentity* identity = (*identities)[i];
            if (!Alive(identity) || !Alive(identity->get_gameObject()))
                continue;
            if (identity->AcceptsObserver(connection))
                identity->AttachObserver(connection);
            // An object may already run on the client side, and it must not be started twice.
            if (!identity->get_onClient())
            {
                LogDev("The host's own client starts object " + std::to_string(identity->m_ObjectId.m_Value));
                identity->StartOnClient();
            }
        }
        return;
    }
    LogNetworkDebug("Spawning " + std::to_string(identities->get_Length()) + " objects for connection " + std::to_string(connection->m_TransportConnectionId));
    auto* phase = sr::New<SpawnPhaseMessage>();
    phase->m_State = SpawnPhaseMessage::kBegin;
    connection->Send(NetworkMessageType::SpawnPhase, phase);
    for (int32_t i = 0; i < identities->get_Length(); ++i)
    {
        NetworkIdentity* identity = (*identities)[i];
        if (!Alive(identity))
        {
            LogNetworkWarning("A spawned object is gone");
            continue;
        }
        // Objects switched off on the server are not shown to the new connection.
        if (!identity->get_gameObject()->get_activeSelf())
            continue;
        LogNetworkDebug("Showing object " + std::to_string(identity->m_ObjectId.m_Value));
        if (identity->AcceptsObserver(connection))
            identity->AttachObserver(connection);
    }
    // The same message object is sent a second time with its state changed, which closes the
    // bracket opened before the loop.
    phase->m_State = SpawnPhaseMessage::kComplete;
    connection->Send(NetworkMessageType::SpawnPhase, phase);
}

// Clears the flag, so that a later MarkReady gets past its early return and shows the objects
// afresh. A connection that is not ready is left alone and gets no second message.
void NetworkServer::MarkNotReady(NetworkConnection* connection)
{
    if (!connection->get_ready())
        return;
    LogNetworkDebug("Connection " + std::to_string(connection->m_TransportConnectionId) + " is not ready");
    connection->set_ready(false);
    connection->ForgetAllObserved();
    connection->Send(NetworkMessageType::SetNotReady, sr::New<SetNotReadyMessage>());
}

void NetworkServer::MarkAllNotReady()
{
    Connections* connections = get_connections();
    for (int32_t i = 0; i < connections->get_Count(); ++i)
        if (NetworkConnection* connection = connections->get_Item(i))
            MarkNotReady(connection);
}

// A connection that is not ready misses nothing for good: MarkReady walks the whole object table
// when it becomes ready.
void NetworkServer::ShowTo(NetworkIdentity* identity, NetworkConnection* connection)
{
    if (connection->get_ready())
        SendSpawn(identity, connection);
}

void NetworkServer::HideFrom(NetworkIdentity* identity, NetworkConnection* connection)
{
    // The message class is the one used for destruction; the type ObjectHide tells the client that
    // the object only left its view.
    auto* gone = sr::New<ObjectGoneMessage>();
    gone->m_ObjectId = identity->m_ObjectId;
    connection->Send(NetworkMessageType::ObjectHide, gone);
}

// For example, -1 is refused, 0 to 16 pass silently, 17 to 32 pass with a warning, and 33 is
// refused.
bool NetworkServer::IsUsablePlayerSlotId(int16_t slotId)
{
    if (slotId < 0)
    {
        LogNetworkError("A player slot id cannot be negative: " + std::to_string(slotId));
        return false;
    }
    if (slotId > kMaxSlotId)
    {
        LogNetworkError("A player slot id is at most " + std::to_string(kMaxSlotId) + ": " + std::to_string(slotId));
        return false;
    }
    if (slotId > kQuietSlots)
        LogNetworkWarning("A player slot id above " + std::to_string(kQuietSlots) + ": " + std::to_string(slotId));
    return true;
}

// Sets the asset id first, since the overload below may spawn the object. A missing identity is
// not reported here; that overload logs it and returns false.
bool NetworkServer::AddPlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId, NetworkAssetId assetId)
{
    NetworkIdentity* identity = nullptr;
    if (Alive(playerObject) && (identity = sr::As<NetworkIdentity>(playerObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())))))
        identity->SetRuntimeAssetId(assetId);
    return AddPlayer(connection, playerObject, slotId);
}

bool NetworkServer::AddPlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId)
{
    NetworkIdentity* identity = nullptr;
    if (!IdentityOf(playerObject, identity))
        return false;
    // Done before the connection is set, since Spawn would otherwise carry out a pending reset
    // later, on an identity that already has its player connection.
    identity->ResetIfRequested();
    if (!IsUsablePlayerSlotId(slotId))
        return false;
    NetworkPlayerSlot* existing = nullptr;
    // A slot counts as taken only while its object is alive, so a player whose object was
    // destroyed can be added again under the same id.
    if (connection->GetPlayerSlot(slotId, existing) && Alive(existing->m_GameObject))
    {
        LogNetworkError("The connection has a player in slot " + std::to_string(slotId) + " already");
        return false;
    }
    connection->SetPlayerSlot(sr::New<NetworkPlayerSlot>(playerObject, slotId));
    identity->SetPlayerConnection(connection, slotId);
    // The connection becomes ready before the player is spawned, so it first receives the objects
    // that exist and can then receive its own player.
    MarkReady(connection);
    // True means that this is the host's own client and the setup is complete; the steps below are
    // for remote connections.
    if (SetUpLocalPlayer(connection, identity, slotId))
        return true;
    LogNetworkDebug("Player object " + std::to_string(identity->m_ObjectId.m_Value) + ", asset " + sr::ToUtf8(identity->m_PrefabAssetId.ToString()));
    FinishPlayer(connection, identity, playerObject);
    if (identity->m_ClientAuthorityAllowed)
        identity->SetAuthorityOwner(connection);
    return true;
}

bool NetworkServer::ReplacePlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId, NetworkAssetId assetId)
{
    NetworkIdentity* identity = nullptr;
    if (Alive(playerObject) && (identity = sr::As<NetworkIdentity>(playerObject->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())))))
        identity->SetRuntimeAssetId(assetId);
    return ReplacePlayer(connection, playerObject, slotId);
}

// Gives a slot a new object, whether or not it held one. Unlike AddPlayer, it neither refuses a
// slot in use nor marks the connection ready.
bool NetworkServer::ReplacePlayer(NetworkConnection* connection, GameObject* playerObject, int16_t slotId)
{
    NetworkIdentity* identity = nullptr;
    if (!IdentityOf(playerObject, identity) || !IsUsablePlayerSlotId(slotId))
        return false;
    LogDev("Replacing the player in slot " + std::to_string(slotId));
    NetworkPlayerSlot* existing = nullptr;
    // The old object loses its role as player and its owner but is not destroyed or unspawned;
    // that is left to the caller.
    if (connection->GetPlayerSlot(slotId, existing) && existing->m_Identity != nullptr)
    {
        existing->m_Identity->ClearLocalPlayer();
        existing->m_Identity->ClearAuthorityOwner();
    }
    connection->SetPlayerSlot(sr::New<NetworkPlayerSlot>(playerObject, slotId));
    identity->SetPlayerConnection(connection, slotId);
    LogDev("Player slot " + std::to_string(slotId) + " replaced");
    if (SetUpLocalPlayer(connection, identity, slotId))
        return true;
    LogNetworkDebug("Player object " + std::to_string(identity->m_ObjectId.m_Value) + " replaced");
    FinishPlayer(connection, identity, playerObject);
    if (identity->m_ClientAuthorityAllowed)
        identity->SetAuthorityOwner(connection);
    return true;
}

// Returns false without changing anything when the connection is a remote one, which tells the
// caller to go on with FinishPlayer.
bool NetworkServer::SetUpLocalPlayer(NetworkConnection* connection, NetworkIdentity* identity, int16_t slotId)
{
    LogDev("Setting up a local player?");
    auto* local = sr::As<LocalClientConnection>(connection);
    if (local == nullptr)
        return false;
    LogDev("Setting up the host's own player in slot " + std::to_string(slotId));
    // An id of 0 means not started yet. An object that is already spawned keeps its id.
    if (identity->m_ObjectId.m_Value == 0)
        identity->StartOnServer(true);
    identity->RecomputeObservers(true);
    // The null connection sends the spawn to the ready observers.
    SendSpawn(identity, nullptr);
    NetworkPlayerSlot* slot = nullptr;
    // Looks up the slot the caller has just stored, so the local client and the connection share
    // one slot object.
    connection->GetPlayerSlot(slotId, slot);
    if (slot != nullptr && local->m_LocalClient != nullptr)
        local->m_LocalClient->AddLocalPlayerSlot(slot);
    identity->SetAuthorityOwner(connection);
    identity->SetAuthority(true);
    identity->MakeLocalPlayer(slotId);
    return true;
}

void NetworkServer::FinishPlayer(NetworkConnection* connection, NetworkIdentity* identity, GameObject* playerObject)
{
    // An object that is already on the network is not spawned twice. A new one has to be spawned
    // before the message below, which carries the object id.
    if (identity->m_ObjectId.m_Value == 0)
        Spawn(playerObject);
    auto* owner = sr::New<PlayerOwnershipMessage>();
    owner->m_ObjectId = identity->m_ObjectId;
    owner->m_PlayerSlotId = identity->m_PlayerSlotId;
    connection->Send(NetworkMessageType::PlayerOwnership, owner);
}

void NetworkServer::OnReadyRequest(NetworkMessage* message)
{
    LogNetworkDebug("A ready request");
    MarkReady(message->m_Connection);
}

void NetworkServer::OnLeaveRequest(NetworkMessage* message)
{
    // One message object is made on the first request and reused for the later ones, so its fields
    // hold only until the next read.
    if (s_LeaveRequest == nullptr)
        s_LeaveRequest = sr::New<PlayerLeaveMessage>();
    message->ReadMessage(s_LeaveRequest);
    // Copied out at once, since the shared message can be overwritten by a later request.
    const int16_t id = s_LeaveRequest->m_PlayerSlotId;
    NetworkPlayerSlot* slot = nullptr;
    if (!message->m_Connection->GetPlayerSlot(id, slot))
    {
        LogNetworkError("A request to remove player " + std::to_string(id) + ", which the connection does not have");
        return;
    }
    // The slot leaves the connection before its object is destroyed, so the connection no longer
    // lists a player that is going away. The local pointer still gives access to the object.
    message->m_Connection->RemovePlayerSlot(id);
    Destroy(slot->m_GameObject);
}

// Passes a client's call on to an object, but only if that client has authority over it. A refused
// command is logged and dropped, and its arguments stay unread.
void NetworkServer::OnCommand(NetworkMessage* message)
{
    NetworkReader* reader = message->m_Reader;
    // The hash comes first and the object id second, in the order the sender wrote them. What
    // follows in the reader are the command's arguments, which DispatchCommand reads from this
    // position.
    const int32_t hash = int32_t(reader->ReadCompactUInt32());
    const NetworkObjectId id = reader->ReadObjectId();
    GameObject* found = FindSpawned(id);
    if (!Alive(found))
    {
        LogNetworkWarning("A command for object " + std::to_string(id.m_Value) + ", which is not spawned");
        return;
    }
    auto* identity = sr::As<NetworkIdentity>(found->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
    if (identity == nullptr)
    {
        LogNetworkWarning("A command for object " + std::to_string(id.m_Value) + ", which has no NetworkIdentity");
        return;
    }
    NetworkConnection* sender = message->m_Connection;
    // Two things give authority: being the object's owner, or having the object as a player in one
    // of the sender's slots. The second covers players that never got an owner because
    // m_ClientAuthorityAllowed is false.
    bool allowed = identity->m_AuthorityOwner == sender;
    auto* slots = sender->get_playerSlots();
    for (int32_t i = 0; !allowed && i < slots->get_Count(); ++i)
    {
        NetworkPlayerSlot* slot = slots->get_Item(i);
        // Objects are matched by network id, and a slot whose object is gone does not count.
        if (slot != nullptr && Alive(slot->m_GameObject) && slot->m_Identity != nullptr && slot->m_Identity->m_ObjectId.m_Value == id.m_Value)
            allowed = true;
    }
    if (!allowed)
    {
        LogNetworkWarning("A command for object " + std::to_string(id.m_Value) + " from a connection without authority over it");
        return;
    }
    LogDev("Command " + std::to_string(hash) + " for object " + std::to_string(id.m_Value));
    identity->DispatchCommand(hash, reader);
}
}
