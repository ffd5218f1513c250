/*
 * Gives a game object its identity in a room and ties it to the NetworkedObjects layer that was
 * current when it woke. That layer keeps the view's spawn data, previous owner and release flag,
 * so the methods reach them through StateOf. An id set before Awake is just stored and Awake
 * registers the view; a first id set afterwards registers it at once, and OnDestroy undoes either.
 * Script-facing methods convert boxed objects to Realtime::Value and back, then share the C++
 * paths.
 */
#include "Network/Views/NetworkedView.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Views/NetworkedObjects.h"
#include "ScriptAPI/CoreModule/Attributes.h"
#include "Network/Views/AnimatorSyncView.h"
#include "Network/Views/DebugWindows.h"
#include "Network/Views/InterestGrid.h"
#include "Network/Views/Pickups.h"
#include "Network/Views/PointerHelpers.h"
#include "Network/Views/SceneHelpers.h"
#include "Network/Views/NetworkCallbacks.h"
#include "Network/Views/SyncViews.h"
#include "Network/Views/ViewValues.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Rooms
{
namespace S = SedgeEngine;
using RoomLayer::RoomNetwork;
using Realtime::Value;

PelionMessageInfo* PelionMessageInfo::Of(const ViewMessageInfo& info)
{
    auto* record = sr::New<PelionMessageInfo>();
    record->sentAtMs = info.sentAtMs;
    record->sender = RoomPlayer::Of(info.sender);
    record->view = info.view;
    return record;
}

void ViewStream::SendNext(System::Object* value)
{
    // A call outside a write pass is dropped without an error and leaves the stream as it was.
    if (stream == nullptr || !stream->IsWriteMode())
        return;
    stream->AppendValue(ValueOfBoxed(value));
}

System::Object* ViewStream::ReceiveNext()
{
    if (stream == nullptr || !stream->IsReadMode())
        return nullptr;
    return BoxedOfValue(stream->NextValue());
}

NetworkedView* NetworkedBehaviour::get_View()
{
    // Tested as an engine object, so a destroyed view is looked up again. While the object has no
    // view, every call searches anew.
    if (!S::Object::op_Implicit(cachedView))
        cachedView = NetworkedView::GetView(this);
    return cachedView;
}

void NetworkedView::set_networkId(int32_t id)
{
    // Must be read before networkId is overwritten: only the first id given to an awake view
    // registers it. Before Awake the id is merely stored, because Awake registers any view whose
    // id is not 0.
    const bool registerNow = awakeDone && networkId == 0;
    // Ids come in blocks per actor, so whole-number division yields the actor: with blocks of
    // 1000, id 2003 would give 2. An owner set by HandOverOwnership is replaced too.
    ownerActor = id / NetworkedObjects::kViewIdsPerOwner;
    networkId = id;
    if (registerNow)
    {
        if (layer == nullptr)
            layer = &NetworkedObjects::Current();
        layer->RegisterView(this);
    }
}

std::shared_ptr<Realtime::ArrayValue> NetworkedView::SpawnData()
{
    NetworkedObjects& owner = layer != nullptr ? *layer : NetworkedObjects::Current();
    ViewState& state = owner.StateOf(this);
    // Until Awake has run, each read fetches again with the present spawnId, so an id assigned in
    // between takes effect; later reads return what the state holds.
    if (!awakeDone)
        state.spawnData = owner.FetchSpawnData(spawnId);
    return state.spawnData;
}

void NetworkedView::SetSpawnData(std::shared_ptr<Realtime::ArrayValue> data)
{
    (layer != nullptr ? *layer : NetworkedObjects::Current()).StateOf(this).spawnData = std::move(data);
}

sr::Array<System::Object*>* NetworkedView::get_spawnData()
{
    const std::shared_ptr<Realtime::ArrayValue> data = SpawnData();
    if (data == nullptr)
        return nullptr;
    // A new array for each call: replacing an element in it leaves the stored data unchanged.
    // Empty data gives an empty array, not null.
    auto* boxed = sr::Array<System::Object*>::New(static_cast<int32_t>(data->items.size()));
    for (size_t i = 0; i < data->items.size(); ++i)
        (*boxed)[static_cast<int32_t>(i)] = BoxedOfValue(data->items[i]);
    return boxed;
}

void NetworkedView::set_spawnData(sr::Array<System::Object*>* data)
{
    if (data == nullptr)
        return SetSpawnData(nullptr);
    std::vector<Value> items;
    items.reserve(static_cast<size_t>(data->get_Length()));
    for (int32_t i = 0; i < data->get_Length(); ++i)
        items.push_back(ValueOfBoxed((*data)[i]));
    SetSpawnData(Realtime::ArrayValue::Of(0, items));
}

// Follows from the id alone, so it stays the same when ownership moves. An id below
// kViewIdsPerOwner gives 0, which is what get_IsSceneObject tests.
int32_t NetworkedView::get_creatorActor() const { return networkId / NetworkedObjects::kViewIdsPerOwner; }

RoomPlayer* NetworkedView::get_Owner() const { return RoomPlayer::Find(ownerActor); }

bool NetworkedView::get_OwnerPresent() const
{
    if (ownerActor == 0)
        return false;
    RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer();
    return peer != nullptr && peer->PlayerById(ownerActor) != nullptr;
}

bool NetworkedView::get_IsLocallyControlled() const
{
    RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer();
    if (peer != nullptr && peer->ownPlayer && ownerActor == peer->ownPlayer->ActorId())
        return true;
    // An owner who is still in the room has sole control. Otherwise control falls to the master
    // client: if actor 3 owned the view and leaves while actor 1 is master, this turns true on 1
    // and stays false on the others.
    if (get_OwnerPresent())
        return false;
    return RoomNetwork::LocalIsMaster();
}

int32_t NetworkedView::get_levelPrefix()
{
    if (levelPrefix != -1)
        return levelPrefix;
    // Without a peer levelPrefix stays -1, the mark for unresolved, so a later call can still take
    // the layer's value. Once taken, it no longer follows changes of roomLevelPrefix.
    if (RoomNetwork::Peer() == nullptr)
        return -1;
    levelPrefix = (layer != nullptr ? *layer : NetworkedObjects::Current()).roomLevelPrefix;
    return levelPrefix;
}

void NetworkedView::Awake()
{
    // The client whose frame wakes the view owns it (a clone's copied pointer would not say so).
    layer = &NetworkedObjects::Current();
    if (networkId != 0)
    {
        layer->RegisterView(this);
        layer->StateOf(this).spawnData = layer->FetchSpawnData(spawnId);
    }
    // Set even when the id is still 0, because set_networkId relies on it to register a view whose
    // id comes late.
    awakeDone = true;
}

void NetworkedView::OnDestroy()
{
    // The client may be gone before its views are, so IsLive is asked before layer is
    // dereferenced. A view that never woke has nothing to undo.
    if (layer == nullptr || !NetworkedObjects::IsLive(layer))
        return;
    // UnlistView tells whether the layer still listed the view. If it did, a spawned object went
    // away by some path other than the network's destroy.
    const bool wasListed = !unlisted && layer->UnlistView(this);
    if (wasListed && spawnId > 0 && !RoomNetwork::Config().AppQuitting && RoomNetwork::LogDetail() >= 1)
        RoomLayer::LogInfo("networked object " + ToText() + " was destroyed without the network's destroy");
    // Copied first, since the flag lives in the layer's state for this view and ForgetView runs
    // before the id is released.
    const bool release = layer->StateOf(this).releaseIdWhenGone;
    layer->ForgetView(this);
    if (release)
        layer->ReleaseViewId(networkId);
}

void NetworkedView::OnMasterClientChanged(const RoomLayer::PlayerRef& master)
{
    if (!master)
        return;
    const int32_t number = master->ActorId();
    // Scene objects follow the master role unless ownership was transferred. With lastKnownMaster
    // 1 and owner 1, new master 2 becomes the owner; with owner 3 the view stays with 3. While
    // lastKnownMaster is -1, the first master seen takes the view whoever owned it.
    if (get_IsSceneObject() && !ownershipTransferred && (lastKnownMaster == -1 || ownerActor == lastKnownMaster))
        ownerActor = number;
    lastKnownMaster = number;
}

void NetworkedView::AddObserved(S::Component* component)
{
    if (syncedComponents == nullptr)
        syncedComponents = sr::New<System::Collections::Generic::List<S::Component*>>();
    syncedComponents->Add(component);
}

void NetworkedView::WriteObserved(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info)
{
    if (syncedComponents == nullptr)
        return;
    // The position in the list decides which component meets which part of the stream.
    // ReadObserved walks its own list the same way, so both ends need the same components in the
    // same order.
    for (int32_t i = 0; i < syncedComponents->get_Count(); ++i)
        WriteComponent(*this, syncedComponents->get_Item(i), stream, info);
}

void NetworkedView::ReadObserved(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info)
{
    if (syncedComponents == nullptr)
        return;
    for (int32_t i = 0; i < syncedComponents->get_Count(); ++i)
        ReadComponent(*this, syncedComponents->get_Item(i), stream, info);
}

void NetworkedView::AskForOwnership() { NetworkedObjects::Current().SendOwnershipRequest(networkId, ownerActor); }

void NetworkedView::HandOverOwnership(int32_t actor)
{
    NetworkedObjects& objects = NetworkedObjects::Current();
    // The local owner changes at once, without waiting for an answer. previousOwner has to be
    // saved before ownerActor is overwritten.
    objects.SendOwnershipTransfer(networkId, actor);
    objects.StateOf(this).previousOwner = ownerActor;
    ownerActor = actor;
}

void NetworkedView::CallRemote(const std::string& method, CallTarget target, std::vector<Value> arguments)
{
    CallRemoteSecure(method, target, false, std::move(arguments));
}

void NetworkedView::CallRemote(const std::string& method, const RoomLayer::PlayerRef& player, std::vector<Value> arguments)
{
    RoomNetworkObjects::CallRemote(this, method, player, false, arguments);
}

void NetworkedView::CallRemoteSecure(const std::string& method, CallTarget target, bool encrypt, std::vector<Value> arguments)
{
    RoomNetworkObjects::CallRemote(this, method, target, encrypt, arguments);
}

void NetworkedView::RPC(System::String* method, int32_t target, sr::Array<System::Object*>* arguments)
{
    std::vector<Value> values;
    if (arguments != nullptr)
        for (int32_t i = 0; i < arguments->get_Length(); ++i)
            values.push_back(ValueOfBoxed((*arguments)[i]));
    // The target number is cast unchecked, so scripts must pass a CallTarget value; 2, for
    // example, is MasterOnly. A null method name becomes an empty one.
    CallRemote(method != nullptr ? sr::ToUtf8(method) : std::string(), static_cast<CallTarget>(target), std::move(values));
}

void NetworkedView::RefreshCallTargets()
{
    callTargets = S::Typed::GetComponents<S::MonoBehaviour>(get_gameObject());
}

std::string NetworkedView::ToText()
{
    // The game object is reached only if the view passes the engine's test, so a destroyed view
    // can be described too. Reading levelPrefix directly leaves it unresolved and may show -1.
    S::GameObject* go = S::Object::op_Implicit(this) ? get_gameObject() : nullptr;
    std::string name = S::Object::op_Implicit(go) ? sr::ToUtf8(go->get_name()) : std::string("(gone)");
    return "view " + std::to_string(networkId) + " on '" + name + "'" + (get_IsSceneObject() ? " (scene)" : "") + " prefix " +
           std::to_string(levelPrefix);
}

NetworkedView* NetworkedView::GetView(S::Component* component)
{
    if (!S::Object::op_Implicit(component))
        return nullptr;
    return GetViewOfObject(component->get_gameObject());
}

NetworkedView* NetworkedView::GetViewOfObject(S::GameObject* gameObject)
{
    if (!S::Object::op_Implicit(gameObject))
        return nullptr;
    return S::Typed::GetComponent<NetworkedView>(gameObject);
}

NetworkedView* NetworkedView::ViewWithId(int32_t viewId) { return NetworkedObjects::Current().FindView(viewId); }

std::vector<NetworkedView*> GetViewsInChildren(S::GameObject* gameObject)
{
    std::vector<NetworkedView*> views;
    if (!S::Object::op_Implicit(gameObject))
        return views;
    sr::Array<NetworkedView*>* found = S::Typed::GetComponentsInChildren<NetworkedView>(gameObject, true);
    if (found != nullptr)
        for (int32_t i = 0; i < found->get_Length(); ++i)
            views.push_back((*found)[i]);
    return views;
}

void RegisterNetworkViews(sr::Image* image)
{
    // The NetworkedView class marks an image that is already filled, so a second call declares
    // nothing.
    if (image == nullptr || sr::FindClass(image, "", "NetworkedView") != nullptr)
        return;
    sr::DefineClass<RemoteCallable, System::Attribute>(image, "", "RemoteCallable");
    sr::DefineClass<PelionMessageInfo, System::Object>(image, "", "PelionMessageInfo")
        .Field("sentAtMs", &PelionMessageInfo::sentAtMs)
        .Field("sender", &PelionMessageInfo::sender)
        .Field("view", &PelionMessageInfo::view)
        .Method<&PelionMessageInfo::get_SentTime>("get_SentTime");
    sr::DefineClass<ViewStream, System::Object>(image, "", "ViewStream")
        .Method<&ViewStream::get_IsWriting>("get_IsWriting")
        .Method<&ViewStream::get_IsReading>("get_IsReading")
        .Method<&ViewStream::get_Count>("get_Count")
        .Method<&ViewStream::SendNext>("SendNext", {"value"})
        .Method<&ViewStream::ReceiveNext>("ReceiveNext");
    sr::DefineClass<NetworkedBehaviour, S::MonoBehaviour>(image, "", "NetworkedBehaviour")
        .Field("cachedView", &NetworkedBehaviour::cachedView, sr::kFieldPrivate)
        .Method<&NetworkedBehaviour::get_View>("get_View");
    using V = NetworkedView;
    sr::DefineClass<V, NetworkedBehaviour>(image, "", "NetworkedView")
        .Attribute<S::ComponentMenuPath>("Pelion Networking/Pelion View &v")
        .Field("ownerActor", &V::ownerActor)
        .Field("interestGroup", &V::interestGroup)
        .Field("ownershipTransferred", &V::ownershipTransferred)
        .Field("levelPrefix", &V::levelPrefix)
        .Field("syncMode", &V::syncMode)
        .Field("transformParts", &V::transformParts)
        .Field("rigidbodyParts", &V::rigidbodyParts)
        .Field("ownershipMode", &V::ownershipMode)
        .Field("syncedComponents", &V::syncedComponents)
        .Field("networkId", &V::networkId)
        .Field("spawnId", &V::spawnId)
        .Field("spawnedAtRuntime", &V::spawnedAtRuntime)
        .Field("lastKnownMaster", &V::lastKnownMaster, sr::kFieldPrivate)
        .Method<&V::Awake>("Awake")
        .Method<&V::OnDestroy>("OnDestroy")
        .Method<&V::get_networkId>("get_networkId")
        .Method<&V::set_networkId>("set_networkId", {"value"})
        .Method<&V::get_ownerActor>("get_ownerActor")
        .Method<&V::get_spawnData>("get_spawnData")
        .Method<&V::set_spawnData>("set_spawnData", {"value"})
        .Method<&V::get_IsLocallyControlled>("get_IsLocallyControlled")
        .Method<&V::AskForOwnership>("AskForOwnership")
        .Method<&V::HandOverOwnership>("HandOverOwnership", {"actor"})
        .Method<&V::RPC>("RPC", {"methodName", "target", "arguments"})
        .Method<&V::RefreshCallTargets>("RefreshCallTargets");
    // Comes after the classes above because the pickups, for one, name NetworkedBehaviour as their
    // base.
    RegisterSyncViews(image);
    RegisterNetworkCallbacks(image);
    RegisterInterestGrid(image);
    RegisterAnimatorSyncView(image);
    RegisterPickups(image);
    RegisterSceneHelpers(image);
    RegisterPointerHelpers(image);
    RegisterDebugWindows(image);
}
}
