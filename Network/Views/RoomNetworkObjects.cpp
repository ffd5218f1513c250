// The static entry points of networked objects: the checks of the connection and
// of the caller's role, then the current client's layer does the work.
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/Rooms.h"
#include "Network/Views/NetworkedObjects.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

#include <stdexcept>

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;

// While true, spawning needs a joined room; when set to false, a connection is enough.
bool RoomNetworkObjects::SpawnOnlyInRoom = true;

namespace
{
// Shared by both public spawn calls. All checks come before any id is taken or event sent, so a
// refused spawn returns null and leaves nothing behind. The ids are then reserved, the event is
// sent, and the local object is built from that event's content.
S::GameObject* Spawn(const std::string& prefabName, NetVector3 position, NetRotation rotation, uint8_t group,
    std::shared_ptr<Realtime::ArrayValue> data, bool roomOwned)
{
    if (!RoomNetwork::HasConnection() || (RoomNetworkObjects::SpawnOnlyInRoom && !RoomNetwork::IsRoomJoined()))
    {
        LogError(std::string("'") + prefabName + "' cannot be instantiated in the state " + NetworkClientStateName(RoomNetwork::DetailedState()));
        return nullptr;
    }
    if (roomOwned && !RoomNetwork::LocalIsMaster())
    {
        LogError(std::string("only the master client instantiates room objects such as '") + prefabName + "'");
        return nullptr;
    }
    NetworkedObjects& layer = NetworkedObjects::Current();
    S::GameObject* prefab = layer.Prefab(prefabName);
    if (!S::Object::op_Implicit(prefab))
    {
        LogError("no prefab named '" + prefabName + "' to instantiate");
        return nullptr;
    }
    // The views are counted on the prefab, children included, because each needs its own id before
    // the object exists: a prefab with 3 views takes 3 ids.
    const std::vector<NetworkedView*> views = GetViewsInChildren(prefab);
    if (views.empty())
    {
        LogError("the prefab '" + prefabName + "' has no networked view");
        return nullptr;
    }
    std::vector<int32_t> ids;
    // Room objects take their ids as one block from the scene's range. A player's ids are drawn
    // one at a time under its actor number, which relies on NextFreeViewId not handing out the
    // same id twice in this loop.
    if (roomOwned)
        ids = layer.SceneViewIdBlock(static_cast<int32_t>(views.size()));
    else
        for (size_t i = 0; i < views.size(); ++i)
            ids.push_back(layer.NextFreeViewId(RoomNetwork::OwnPlayer()->ActorId()));
    // The data is moved into the event and must not be used after this line.
    const auto content = layer.SendSpawn(prefabName, position, rotation, group, ids, std::move(data), roomOwned);
    // The local copy is created from the sent content, so its ids and position are the ones the
    // other clients are told.
    return layer.SpawnFromEvent(*content, RoomNetwork::OwnPlayer(), prefab);
}
}

S::GameObject* RoomNetworkObjects::SpawnNetworked(const std::string& prefabName, NetVector3 position, NetRotation rotation,
    uint8_t group, std::shared_ptr<Realtime::ArrayValue> data)
{
    return Spawn(prefabName, position, rotation, group, std::move(data), false);
}

S::GameObject* RoomNetworkObjects::SpawnRoomObject(const std::string& prefabName, NetVector3 position, NetRotation rotation,
    uint8_t group, std::shared_ptr<Realtime::ArrayValue> data)
{
    return Spawn(prefabName, position, rotation, group, std::move(data), true);
}

void RoomNetworkObjects::Despawn(NetworkedView* view)
{
    if (!S::Object::op_Implicit(view))
    {
        LogError("no view to destroy");
        return;
    }
    // The whole game object goes, not just the view.
    Despawn(view->get_gameObject());
}

void RoomNetworkObjects::Despawn(S::GameObject* gameObject)
{
    // A room is not required here; the second argument tells the layer when there is none.
    NetworkedObjects::Current().DestroyNetworkObject(gameObject, !RoomNetwork::IsRoomJoined());
}

void RoomNetworkObjects::DespawnPlayerObjects(const PlayerRef& player)
{
    if (!player)
        throw std::invalid_argument("DespawnPlayerObjects needs a player");
    // Only logged at this point; the overload called below then refuses, as it needs a local
    // player to check the role.
    if (!RoomNetwork::OwnPlayer())
        LogError("destroying a player's objects without a local player");
    DespawnPlayerObjects(player->ActorId());
}

void RoomNetworkObjects::DespawnPlayerObjects(int32_t actor)
{
    if (!RoomNetwork::RequireConnection())
        return;
    const PlayerRef own = RoomNetwork::OwnPlayer();
    // Actor 3 may destroy the objects of actor 3, and the master client those of any actor.
    // Without a local player the request is refused.
    if (!(own && (own->IsMasterClient() || own->ActorId() == actor)))
    {
        LogError(std::string("only the master client or the player itself destroys a player's objects (master client: ") +
                 (RoomNetwork::LocalIsMaster() ? "yes" : "no") + ")");
        return;
    }
    NetworkedObjects::Current().DestroyObjectsOfActor(actor, false);
}

void RoomNetworkObjects::DespawnAll()
{
    if (!RoomNetwork::LocalIsMaster())
    {
        LogError("only the master client destroys every networked object");
        return;
    }
    NetworkedObjects::Current().DestroyAllObjects(false);
}

void RoomNetworkObjects::ClearBufferedCalls(const PlayerRef& player)
{
    // The connection is tested before the argument, so a null player throws only while connected.
    if (!RoomNetwork::RequireConnection())
        return;
    if (!player)
        throw std::invalid_argument("ClearBufferedCalls needs a player");
    if (!player->IsLocal() && !RoomNetwork::LocalIsMaster())
    {
        LogError("only the master client removes another player's cached calls");
        return;
    }
    NetworkedObjects::Current().UncacheActorCalls(player->ActorId());
}

void RoomNetworkObjects::ClearBufferedCalls(NetworkedView* view)
{
    if (!RoomNetwork::RequireConnection() || !S::Object::op_Implicit(view))
        return;
    // Whether this client may do it is decided in the layer, which accepts the view's owner and
    // the master client.
    NetworkedObjects::Current().UncacheViewCallsIfAllowed(view);
}

void RoomNetworkObjects::ClearBufferedCallsInGroup(uint8_t group)
{
    if (!RoomNetwork::RequireConnection())
        return;
    NetworkedObjects::Current().UncacheGroupCalls(group);
}

void RoomNetworkObjects::CallRemote(NetworkedView* view, const std::string& method, CallTarget target, bool encrypt,
    const std::vector<Realtime::Value>& arguments)
{
    if (!RoomNetwork::RequireConnection())
        return;
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    RoomNetworkPeer* peer = RoomNetwork::Peer();
    if (room == nullptr || peer == nullptr)
    {
        LogWarning("the remote call " + method + " needs a room; nothing is sent");
        return;
    }
    NetworkedObjects& layer = NetworkedObjects::Current();
    // The master was assigned by the clients and the server does not hold it, so the server could
    // not resolve MasterOnly. The call is addressed to the master player by number instead;
    // EveryoneElse only fills the parameter, since a given player takes precedence.
    if (!room->MasterFromServer && target == CallTarget::MasterOnly && peer->masterAssigned)
    {
        layer.SendRemoteCall(view, method, CallTarget::EveryoneElse, RoomNetwork::MasterPlayer(), encrypt, arguments);
        return;
    }
    layer.SendRemoteCall(view, method, target, nullptr, encrypt, arguments);
}

void RoomNetworkObjects::CallRemote(NetworkedView* view, const std::string& method, const PlayerRef& player, bool encrypt,
    const std::vector<Realtime::Value>& arguments)
{
    if (!RoomNetwork::RequireConnection())
        return;
    if (RoomNetwork::ActiveRoom() == nullptr)
    {
        LogWarning("the remote call " + method + " needs a room; nothing is sent");
        return;
    }
    // A missing local player is reported but does not stop the call.
    if (!RoomNetwork::OwnPlayer())
        LogError("the remote call " + method + " is sent without a local player");
    // The target counts only if the player is null; otherwise the call goes to that player alone,
    // or runs here when the player is the local one.
    NetworkedObjects::Current().SendRemoteCall(view, method, CallTarget::EveryoneElse, player, encrypt, arguments);
}

void RoomNetworkObjects::SetInterestGroups(const std::vector<uint8_t>* disable, const std::vector<uint8_t>* enable)
{
    if (!RoomNetwork::RequireConnection())
        return;
    NetworkedObjects::Current().SetInterestGroups(disable, enable);
}

void RoomNetworkObjects::SetInterestGroups(uint8_t group, bool enabled)
{
    // The list lives only for this call, so the layer must not keep the pointer it is given.
    const std::vector<uint8_t> one{group};
    if (enabled)
        SetInterestGroups(nullptr, &one);
    else
        SetInterestGroups(&one, nullptr);
}

void RoomNetworkObjects::SetSendingEnabled(uint8_t group, bool enabled)
{
    if (!RoomNetwork::RequireConnection())
        return;
    NetworkedObjects::Current().SetSendingEnabled(group, enabled);
}

void RoomNetworkObjects::SetScenePrefix(int16_t prefix)
{
    if (!RoomNetwork::RequireConnection())
        return;
    // Changes only this client's layer and sends nothing, so the other clients have to set the
    // same prefix themselves.
    NetworkedObjects::Current().roomLevelPrefix = prefix;
}

int16_t RoomNetworkObjects::ScenePrefix() { return NetworkedObjects::Current().roomLevelPrefix; }

namespace
{
// The scene's publication, the queue paused until the load is done, then the engine's single load.
void PrepareSyncedLoad(const Realtime::Value& scene, bool asynchronous)
{
    NetworkedObjects& layer = NetworkedObjects::Current();
    if (layer.SyncSceneWithMaster)
        layer.PublishLevelIfSynced(scene, asynchronous);
    // Incoming messages wait while the scene loads. Otherwise a remote call for a view of the new
    // scene could arrive before that view exists and be dropped.
    RoomNetwork::SetMessageQueueEnabled(false);
    // Marks the pause as belonging to a level load, as distinct from one set for another reason.
    layer.pausedForLevelLoad = true;
}

// The layer keeps the operation while the caller gets the same one to follow the progress.
S::AsyncOperation* KeptLoad(S::AsyncOperation* operation)
{
    NetworkedObjects::Current().KeepPendingSceneLoad(operation);
    return operation;
}
}

void RoomNetworkObjects::LoadSceneSynced(const std::string& sceneName)
{
    PrepareSyncedLoad(Realtime::Value(sceneName), false);
    S::SceneManagement::SceneManager::LoadScene(sr::Str(sceneName.c_str()));
}

void RoomNetworkObjects::LoadSceneSynced(int32_t sceneIndex)
{
    // The scene is published as a number here and as text in the overload by name, so the value's
    // type tells the two apart.
    PrepareSyncedLoad(Realtime::Value(sceneIndex), false);
    S::SceneManagement::SceneManager::LoadScene(sceneIndex);
}

S::AsyncOperation* RoomNetworkObjects::LoadSceneSyncedAsync(const std::string& sceneName)
{
    PrepareSyncedLoad(Realtime::Value(sceneName), true);
    return KeptLoad(S::SceneManagement::SceneManager::LoadSceneAsync(sr::Str(sceneName.c_str())));
}

S::AsyncOperation* RoomNetworkObjects::LoadSceneSyncedAsync(int32_t sceneIndex)
{
    PrepareSyncedLoad(Realtime::Value(sceneIndex), true);
    return KeptLoad(S::SceneManagement::SceneManager::LoadSceneAsync(sceneIndex, S::SceneManagement::LoadSceneMode::Single));
}
}
