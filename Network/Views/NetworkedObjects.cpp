/*
 * Keeps the registry of networked views by id and carries their state, spawns, destroys and
 * ownership between this client and the room. On the way out, SendViewUpdates walks the registry,
 * writes a record for each view this client controls and raises the records in batches per
 * interest group. On the way in, ObjectEventArrived sorts room events to the handlers, which check
 * the sender's rights before they touch a view. Destroy handlers apply their change with localOnly
 * set, so an incoming event is not sent out again. Code that changes m_Views must also raise
 * m_ViewsVersion, because the send pass works from a copy of the registry.
 */
#include "Network/Views/NetworkedObjects.h"

#include "Network/Realtime/Support/MarkedMethods.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/Rooms.h"
#include "Network/Views/NetworkCallbacks.h"
#include "Network/Views/ViewValues.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/GameObjectActiveStamp.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/YieldInstructions.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Rooms
{
namespace S = SedgeEngine;
using namespace RoomLayer;
using Realtime::ArrayValue;
using Realtime::KeyValueTable;
using Realtime::Value;

namespace
{
// The constructor enters each layer here and the destructor takes it out. IsLive compares
// addresses without following them, so it may be asked about a pointer whose layer is already
// gone.
std::set<const NetworkedObjects*>& LiveLayers()
{
    // Never destroyed: a session's layer may go after the other statics at exit.
    static auto* layers = new std::set<const NetworkedObjects*>();
    return *layers;
}

// A missing value and a value of another kind both give null, so callers can pass the result of a
// table lookup straight in and test once.
std::shared_ptr<ArrayValue> ArrayOf(const Value* value)
{
    if (value == nullptr)
        return nullptr;
    const auto* array = value->TryGet<std::shared_ptr<ArrayValue>>();
    return array ? *array : nullptr;
}

std::shared_ptr<KeyValueTable> TableOf(const Value& value)
{
    const auto* table = value.TryGet<std::shared_ptr<KeyValueTable>>();
    return table ? *table : nullptr;
}

// An absent key gives an empty optional, for which callers put in their default with value_or. A
// key that is present with another type throws StreamTypeError instead, so a malformed event is
// not mistaken for one that left the entry out.
template<class T>
std::optional<T> Number(const KeyValueTable& table, uint8_t key)
{
    const Value* value = table.Find(Value(key));
    if (value == nullptr)
        return std::nullopt;
    const T* number = value->TryGet<T>();
    if (!number)
        throw StreamTypeError("key " + std::to_string(key) + " holds " + KindText(*value));
    return *number;
}

Value IntArray(const std::vector<int32_t>& numbers)
{
    return Value(ArrayValue::Of('i', std::vector<Value>(numbers.begin(), numbers.end())));
}

// A value that is no array gives an empty list, which callers catch by the length they expect,
// such as the two numbers of an ownership request. An array with an element of another type
// throws.
std::vector<int32_t> IntsOf(const Value& value)
{
    std::vector<int32_t> numbers;
    if (auto array = ArrayOf(&value))
        for (const Value& item : array->items)
        {
            const int32_t* n = item.TryGet<int32_t>();
            if (!n)
                throw StreamTypeError("an array of 32-bit integers holds " + KindText(item));
            numbers.push_back(*n);
        }
    return numbers;
}

// The angle in degrees between two unit rotations. The absolute value is taken because q and -q
// are the same rotation, and the cap at 1 keeps rounding from leaving the domain of acos. A
// quarter turn against no turn has the dot 0.7071, acos gives 0.7854, and doubled and converted
// that is 90. Dots above 1 - 1e-6, which are angles under about 0.16 degrees, count as zero.
float AngleBetween(const NetRotation& a, const NetRotation& b)
{
    const float dot = std::min(std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1.0f);
    return dot > 1.0f - 1e-6f ? 0.0f : std::acos(dot) * 2.0f * 57.29578f;
}

std::string PlayerText(int32_t actor) { return "actor " + std::to_string(actor); }

Value ActiveSceneName() { return Value(sr::ToUtf8(S::SceneManagement::SceneManager::GetActiveScene().get_name())); }
}

// Returns the layer held by the current configuration, or makes one and puts it there. The static
// initialiser runs once in the process, so however many layers are made the scene-loaded handler
// is added a single time. That handler looks the layer up when it is called rather than keeping
// the first one.
NetworkedObjects& NetworkedObjects::Current()
{
    RoomNetworkConfig& config = RoomNetwork::Config();
    if (auto* layer = dynamic_cast<NetworkedObjects*>(config.Objects.get()))
        return *layer;
    // The engine's scene-loaded notification reaches the layer of the client whose frame loads it.
    static const bool listening = [] {
        S::SceneManagement::SceneManager::add_sceneLoaded(
            S::Events::EventAction<S::SceneManagement::Scene, S::SceneManagement::LoadSceneMode>::FromLambda(
                [](S::SceneManagement::Scene, S::SceneManagement::LoadSceneMode) {
                    if (auto* current = dynamic_cast<NetworkedObjects*>(RoomNetwork::Config().Objects.get()))
                        current->SceneLoaded();
                }));
        return true;
    }();
    static_cast<void>(listening);
    auto layer = std::make_shared<NetworkedObjects>();
    NetworkedObjects* raw = layer.get();
    config.Objects = layer;
    // The views hear the master client's changes; scripts hear the rest by name.
    config.CallbackReceivers.push_back(
        [raw](NetworkCallback callback, const CallbackArguments& arguments) { raw->ReceiveCallback(callback, arguments); });
    return *raw;
}

bool NetworkedObjects::IsLive(const NetworkedObjects* layer) { return LiveLayers().count(layer) > 0; }

NetworkedObjects::NetworkedObjects() { LiveLayers().insert(this); }

// Views can outlive their layer, so those still alive lose their pointer back to it. The strong
// handles of the pending scene load and of the message targets are given back here, since they
// would otherwise keep their script objects reachable.
NetworkedObjects::~NetworkedObjects()
{
    for (auto& [id, view] : m_Views)
        if (S::Object::op_Implicit(view))
            view->layer = nullptr;
    KeepPendingSceneLoad(nullptr);
    SetMessageTargets(nullptr);
    LiveLayers().erase(this);
}

RoomNetworkPeer* NetworkedObjects::Peer() const { return RoomNetwork::Peer(); }

// Without a peer this gives -1 while MasterActor gives 0, so comparing the two does not make a
// client without a peer look like the master.
int32_t NetworkedObjects::LocalActor() const
{
    RoomNetworkPeer* peer = Peer();
    return peer && peer->ownPlayer ? peer->ownPlayer->ActorId() : -1;
}

int32_t NetworkedObjects::MasterActor() const
{
    RoomNetworkPeer* peer = Peer();
    return peer ? peer->MasterActorNumber() : 0;
}

int32_t NetworkedObjects::ServerClock() const { return RoomNetwork::ServerClockMs(); }

// Returns false without sending when there is no peer or the client is offline. Most callers here
// ignore the result and carry on with their local effect, which is how destroying an object still
// works offline.
bool NetworkedObjects::Raise(uint8_t code, const Value& content, bool reliable, const EventSendOptions* options)
{
    RoomNetworkPeer* peer = Peer();
    if (peer == nullptr || RoomNetwork::Offline())
        return false;
    return peer->SendRoomEvent(code, content, reliable, options);
}

// A behaviour is kept once however often it is added, so that enabling it again does not make its
// property listener run twice for one change.
void NetworkedObjects::AddCallbackTarget(NetworkCallbacksBehaviour* behaviour)
{
    if (std::find(m_CallbackTargets.begin(), m_CallbackTargets.end(), behaviour) == m_CallbackTargets.end())
        m_CallbackTargets.push_back(behaviour);
}

void NetworkedObjects::RemoveCallbackTarget(NetworkCallbacksBehaviour* behaviour)
{
    m_CallbackTargets.erase(std::remove(m_CallbackTargets.begin(), m_CallbackTargets.end(), behaviour), m_CallbackTargets.end());
}

// Replaces the explicit list of message receivers. A null pointer removes the list and callbacks
// go to the registered behaviours again, while an empty list stays in force and means that nobody
// is messaged. The old handles are freed first, and null or repeated objects are left out.
void NetworkedObjects::SetMessageTargets(const std::vector<S::GameObject*>* targets)
{
    if (m_MessageTargets)
        for (uint32_t handle : *m_MessageTargets)
            sr::FreeHandle(handle);
    m_MessageTargets.reset();
    if (targets == nullptr)
        return;
    m_MessageTargets.emplace();
    std::vector<S::GameObject*> seen;
    for (S::GameObject* go : *targets)
        if (go != nullptr && std::find(seen.begin(), seen.end(), go) == seen.end())
        {
            seen.push_back(go);
            m_MessageTargets->push_back(sr::NewStrongHandle(go));
        }
}

// A handle keeps the script object reachable but not the engine object behind it, so destroyed
// objects are filtered out on each read. Their handles stay until the list is next replaced.
std::vector<S::GameObject*> NetworkedObjects::MessageTargets() const
{
    std::vector<S::GameObject*> targets;
    if (m_MessageTargets)
        for (uint32_t handle : *m_MessageTargets)
            if (auto* go = static_cast<S::GameObject*>(sr::HandleTarget(handle)); go != nullptr && S::Object::op_Implicit(go))
                targets.push_back(go);
    return targets;
}

// The type searched for is the argument, else MessageTargetType, else MonoBehaviour. An object
// with several matching components is found several times here, and SetMessageTargets drops the
// repeats.
void NetworkedObjects::RefreshMessageTargets(System::Type* type)
{
    if (type == nullptr)
        type = MessageTargetType != nullptr ? MessageTargetType : sr::TypeObjectOf(sr::ClassOf<S::MonoBehaviour>());
    std::vector<S::GameObject*> targets;
    if (auto* found = S::Object::FindObjectsOfType(type))
        for (int32_t i = 0; i < found->get_Length(); ++i)
            if (auto* component = dynamic_cast<S::Component*>((*found)[i]); component != nullptr && S::Object::op_Implicit(component))
                targets.push_back(component->get_gameObject());
    SetMessageTargets(&targets);
}

// The layer's own reactions come first, ahead of the return for having no listeners, so views and
// scene syncing work in a game that registers no callback behaviour. After them the C++ property
// listeners are told, and then the scripts by message.
void NetworkedObjects::ReceiveCallback(NetworkCallback callback, const CallbackArguments& arguments)
{
    if (callback == NetworkCallback::OnMasterClientChanged && !arguments.empty())
    {
        PlayerRef master;
        if (AsPlayer(arguments[0], &master) && master)
        {
            // A new master client states its scene, replacing whatever a guest may have left in the room.
            if (master->ActorId() == LocalActor())
                PublishLevelIfSynced(ActiveSceneName(), false);
            // A copy is walked because a view's handler may register or remove views, which would
            // upset an iteration over the registry itself. A view destroyed on the way is caught
            // by the check before its call.
            const auto views = m_Views;
            for (auto& [id, view] : views)
                if (S::Object::op_Implicit(view))
                    view->OnMasterClientChanged(master);
        }
    }
    // A guest follows the room's scene when it enters, and the creator states its own. The first
    // call returns at once on the master client and the second on everyone else, so the two do not
    // work against each other.
    if (callback == NetworkCallback::OnRoomEntered)
        LoadSceneFromRoomProperties();
    if (callback == NetworkCallback::OnRoomCreated)
        PublishLevelIfSynced(ActiveSceneName(), false);
    if (m_CallbackTargets.empty() && !m_MessageTargets)
        return;
    // The changed table reaches the C++ listeners as it is; scripts get its text.
    if (callback == NetworkCallback::OnRoomPropsChanged && !arguments.empty())
        if (const auto* table = arguments[0].TryGet<std::shared_ptr<KeyValueTable>>(); table && *table)
            for (NetworkCallbacksBehaviour* target : std::vector<NetworkCallbacksBehaviour*>(m_CallbackTargets))
                if (auto* listener = dynamic_cast<RoomPropertiesListener*>(static_cast<System::Object*>(target));
                    listener && S::Object::op_Implicit(target))
                    listener->RoomPropertiesChanged(**table);
    // One message a game object: every component of it with a handler of that name hears it.
    // Values without a script form (tables, answers) reach scripts as their text.
    auto box = [](const Value& value) -> System::Object* {
        System::Object* boxed = BoxedOfValue(value);
        return boxed != nullptr || value.IsNull() ? boxed : sr::Str(value.ToText().c_str());
    };
    // The message takes one argument, so its shape depends on the count: none gives null, one
    // gives the value itself, and more are packed into an object array. OnOwnershipChanged carries
    // three values, for example, and its handler gets an array of the view id, the new owner and
    // the previous owner.
    System::Object* argument = nullptr;
    if (arguments.size() == 1)
        argument = box(arguments[0]);
    else if (arguments.size() > 1)
    {
        auto* all = sr::Array<System::Object*>::New(static_cast<intptr_t>(arguments.size()));
        for (size_t i = 0; i < arguments.size(); ++i)
            (*all)[static_cast<int32_t>(i)] = box(arguments[i]);
        argument = all;
    }
    // An explicit target list replaces the registered behaviours rather than adding to them. Game
    // objects are gathered without repeats, since a message reaches every component of an object
    // and a second one would call the same handlers twice.
    std::vector<S::GameObject*> receivers;
    if (m_MessageTargets)
        receivers = MessageTargets();
    else
        for (NetworkCallbacksBehaviour* target : m_CallbackTargets)
            if (S::Object::op_Implicit(target))
                if (S::GameObject* go = target->get_gameObject(); std::find(receivers.begin(), receivers.end(), go) == receivers.end())
                    receivers.push_back(go);
    System::String* name = sr::Str(NetworkCallbackName(callback));
    // Each receiver is checked again just before its message, as a handler that ran earlier in the
    // loop may have destroyed it.
    for (S::GameObject* go : receivers)
        if (S::Object::op_Implicit(go))
            go->SendMessage(name, argument, S::SendMessageOptions::DontRequireReceiver);
}

// ---- The peer's events -------------------------------------------------------------------

void NetworkedObjects::ObjectEventArrived(uint8_t code, const Value& content, int32_t sender)
{
    // Sorts one object event to its handler. A missing table is logged and the event dropped,
    // while an entry of the wrong type is reported by the StreamTypeError that Number and IntsOf
    // throw, which goes on to the caller. Codes not listed are ignored.
    RoomNetworkPeer* peer = Peer();
    if (peer == nullptr)
        return;
    const PlayerRef senderPlayer = peer->PlayerById(sender);
    // A spawn may come from the room's cache after its sender left; everything else needs a player in the room.
    if (!senderPlayer && code != RoomEventCode::SpawnObject)
    {
        LogWarning("object event " + std::to_string(code) + " from " + PlayerText(sender) + ", who is not in the room, is dropped");
        return;
    }
    switch (code)
    {
        case RoomEventCode::RemoteCall: ExecuteRemoteCall(TableOf(content).get(), sender); return;
        case RoomEventCode::ViewUpdateUnreliable:
        case RoomEventCode::ViewUpdateReliable:
        {
            const auto table = TableOf(content);
            if (!table)
            {
                LogError("a view update from " + PlayerText(sender) + " without its table is dropped");
                return;
            }
            // Key 0 holds the send time, key 1 the optional level prefix, and the records follow
            // from key 10. The number of records is the table's count less its header entries: a
            // table of 5 with a prefix has 3 records, under 10, 11 and 12. The bound of 246 keeps
            // 10 + k within a byte key, the last being 255.
            const int32_t sentAt = Number<int32_t>(*table, 0).value_or(0);
            const std::optional<int16_t> prefix = Number<int16_t>(*table, 1);
            const size_t header = prefix ? 2 : 1;
            const size_t records = table->Count() >= header ? table->Count() - header : 0;
            for (size_t k = 0; k < records && k < 246; ++k)
            {
                const Value* record = table->Find(Value(static_cast<uint8_t>(10 + k)));
                if (record == nullptr)
                {
                    LogError("a view update from " + PlayerText(sender) + " lacks its record " + std::to_string(10 + k));
                    return;
                }
                // A batch without a prefix is passed on as -1, which differs from every positive
                // prefix, so a view that has one refuses the update.
                ApplyViewUpdate(*record, senderPlayer, sentAt, prefix ? *prefix : -1);
            }
            return;
        }
        case RoomEventCode::SpawnObject:
        {
            const auto table = TableOf(content);
            if (!table)
            {
                LogError("an instantiation from " + PlayerText(sender) + " without its table is dropped");
                return;
            }
            // A sender who has left is stood in for by a player made from the actor number alone,
            // enough for the id checks and the message info. The null prefab marks the spawn as a
            // remote one, which turns on the group and id checks in SpawnFromEvent.
            SpawnFromEvent(*table, senderPlayer ? senderPlayer : std::make_shared<RoomLayer::RoomPlayer>(false, sender, ""), nullptr);
            return;
        }
        case RoomEventCode::DespawnObject: HandleDespawn(content, sender); return;
        case RoomEventCode::DespawnActorObjects: HandleDespawnActor(content, sender); return;
        case RoomEventCode::OwnershipAsk: HandleOwnershipRequest(content, sender); return;
        case RoomEventCode::OwnershipHandover: HandleOwnershipTransfer(content, sender); return;
        default: return;
    }
}

// With no last sent record, the next delta record goes out in full and a view that sends on change
// counts as changed. A client that holds no earlier record can therefore follow from there.
void NetworkedObjects::ForgetLastViewUpdates()
{
    for (auto& [view, state] : m_ViewStates)
        state.lastSentState.reset();
}

// Every client hears of the departure and cleans up for itself, so nothing is sent.
void NetworkedObjects::PlayerLeftRoom(int32_t actor) { DestroyObjectsOfActor(actor, true); }

// Drops what belonged to the room just left. The published scene is cleared with it, so that a
// scene written back in a later room cannot be one from this room.
void NetworkedObjects::LocalLeftRoom()
{
    CleanUpSpawnedObjects(true);
    m_ManualViewIds.clear();
    m_ReceivingGroups.clear();
    m_BlockedGroups.clear();
    m_PublishedScene = Value();
}

// A scene written by anyone but the master client is not followed here. The master also restores
// its own value, and that write names the master as its sender, so it passes the check and does
// not set off another.
void NetworkedObjects::RoomPropertiesChanged(const KeyValueTable& properties, int32_t sender)
{
    const Value* scene = properties.Find(Value(kSceneKey));
    if (scene == nullptr)
        return;
    // Only the master client decides the room's scene.
    if (sender != MasterActor())
    {
        LogWarning("the room's scene set by " + PlayerText(sender) + ", who is not the master client, is ignored");
        // The master client writes its own scene back (none: the key goes), so that a client
        // entering later never loads the guest's.
        JoinedRoom* room = RoomNetwork::ActiveRoom();
        if (SyncSceneWithMaster && RoomNetwork::LocalIsMaster() && room != nullptr)
        {
            KeyValueTable ours;
            ours.SetItem(Value(kSceneKey), m_PublishedScene);
            room->UpdateCustomProperties(&ours);
        }
        return;
    }
    if (SyncSceneWithMaster)
        LoadSceneFromRoomProperties();
}

void NetworkedObjects::PublishLevelIfSynced(const Value& level, bool asynchronous)
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (!SyncSceneWithMaster || !RoomNetwork::LocalIsMaster() || room == nullptr)
        return;
    if (level.IsNull())
    {
        LogError("no scene to publish");
        return;
    }
    // The room's present value is compared with the active scene both as a build index and as a
    // name. A room that already states the scene by its index is therefore not rewritten with its
    // name. An asynchronous load skips this test, because its marker has to be written too.
    if (!asynchronous && room->CustomProperties())
        if (const Value* current = room->CustomProperties()->Find(Value(kSceneKey)))
        {
            const S::SceneManagement::Scene active = S::SceneManagement::SceneManager::GetActiveScene();
            if (const int32_t* index = current->TryGet<int32_t>(); index && *index == active.get_buildIndex())
                return;
            if (const std::string* name = current->TryGet<std::string>(); name && *name == sr::ToUtf8(active.get_name()))
                return;
        }
    KeyValueTable table;
    if (level.TryGet<int32_t>() || level.TryGet<std::string>())
        table.SetItem(Value(kSceneKey), level);
    else
        LogError("a scene is published by its build index or name, not by " + KindText(level));
    if (asynchronous)
        table.SetItem(Value(kAsyncSceneKey), Value(true));
    if (table.Find(Value(kSceneKey)))
        m_PublishedScene = level;
    room->UpdateCustomProperties(&table);
    // The outgoing queue is emptied at once, so the new scene property is on its way before a
    // scene load that follows can hold up the frame.
    if (RoomNetworkPeer* peer = Peer())
        while (peer->SendOutgoing())
        {
        }
}

void NetworkedObjects::LoadSceneFromRoomProperties()
{
    JoinedRoom* room = RoomNetwork::ActiveRoom();
    if (!SyncSceneWithMaster || RoomNetwork::LocalIsMaster() || room == nullptr || !room->CustomProperties())
        return;
    // A load still running keeps a second one from starting, so a further property change is not
    // acted on here until it is done. A finished operation is let go and the check goes on.
    if (S::AsyncOperation* pending = PendingSceneLoad())
    {
        if (!pending->get_isDone())
            return;
        KeepPendingSceneLoad(nullptr);
    }
    const Value* scene = room->CustomProperties()->Find(Value(kSceneKey));
    if (scene == nullptr)
        return;
    const bool asynchronous = room->CustomProperties()->Find(Value(kAsyncSceneKey)) != nullptr;
    const S::SceneManagement::Scene active = S::SceneManagement::SceneManager::GetActiveScene();
    const int32_t* index = scene->TryGet<int32_t>();
    const std::string* name = scene->TryGet<std::string>();
    // There is nothing to load when the room names the scene already active, by index or by name,
    // or when the value is neither of the two.
    if ((index && *index == active.get_buildIndex()) || (name && *name == sr::ToUtf8(active.get_name())) || (!index && !name))
        return;
    // A SceneLoader takes the loading over altogether. Without one, the load goes by whichever
    // form the master wrote, and at this point exactly one of the two pointers is set.
    if (SceneLoader)
        SceneLoader(*scene, asynchronous);
    else if (index)
        asynchronous ? (void)RoomNetworkObjects::LoadSceneSyncedAsync(*index) : RoomNetworkObjects::LoadSceneSynced(*index);
    else
        asynchronous ? (void)RoomNetworkObjects::LoadSceneSyncedAsync(*name) : RoomNetworkObjects::LoadSceneSynced(*name);
}

// At most one operation is held. The earlier handle is freed before the new one is made, and null
// just lets go. The handle is strong because nothing else here keeps the operation from being
// collected while it runs.
void NetworkedObjects::KeepPendingSceneLoad(S::AsyncOperation* operation)
{
    if (pendingSceneLoad != sr::kInvalidHandle)
        sr::FreeHandle(pendingSceneLoad);
    pendingSceneLoad = operation ? sr::NewStrongHandle(operation) : sr::kInvalidHandle;
}

S::AsyncOperation* NetworkedObjects::PendingSceneLoad() const
{
    if (pendingSceneLoad == sr::kInvalidHandle)
        return nullptr;
    return static_cast<S::AsyncOperation*>(sr::HandleTarget(pendingSceneLoad));
}

// The message queue is switched on again just when the layer's own flag says it was paused for a
// load, so a pause made for another reason stays. Views lost with the old scene leave the registry
// before the new scene is published.
void NetworkedObjects::SceneLoaded()
{
    if (pausedForLevelLoad)
    {
        pausedForLevelLoad = false;
        RoomNetwork::SetMessageQueueEnabled(true);
    }
    AfterSceneLoad();
    PublishLevelIfSynced(ActiveSceneName(), false);
}

// ---- Views and their updates -------------------------------------------------------------

std::shared_ptr<ArrayValue> NetworkedObjects::CollectViewUpdate(NetworkedView* view)
{
    // Builds a record of the form [view id, compressed flag, null indexes, values...], or returns
    // null when there is nothing to send. What null covers depends on the mode: no values written,
    // nothing changed, or a final state already sent.
    const SyncMode mode = view->Mode();
    if (mode == SyncMode::NoSync)
        return nullptr;
    RoomNetworkPeer* peer = Peer();
    const ViewMessageInfo info{ServerClock(), peer ? peer->ownPlayer : nullptr, view};
    ViewState& state = StateOf(view);
    // The last record, when nothing holds it any more, is emptied first: its boxes are free then.
    if (!state.reusedRecord || state.reusedRecord.use_count() > 1)
        state.reusedRecord = std::make_shared<ArrayValue>();
    // A record kept as the last sent state counts as held, so in the modes that compare, this is a
    // different array from the one it is compared with. Were the same array reused, it would be
    // compared with itself and every view would look unchanged.
    std::shared_ptr<ArrayValue> current = state.reusedRecord;
    current->items.clear();
    m_WriteStream.ResetForWriting();
    // Three empty places are written first so that the observed values start at index 3, where the
    // reader begins. They are filled in below, and a count under 4 means that no component wrote
    // anything.
    m_WriteStream.AppendValue(Value());
    m_WriteStream.AppendValue(Value());
    m_WriteStream.AppendValue(Value());
    {
        BoxesInUse boxes(state.boxes);
        view->WriteObserved(m_WriteStream, info);
    }
    if (m_WriteStream.Count() < 4)
        return nullptr;
    m_WriteStream.MoveWrittenInto(current->items);
    current->items[0] = Value(view->networkId);
    current->items[1] = Value(false);
    current->items[2] = Value();
    switch (mode)
    {
        case SyncMode::ReliableDeltas:
        {
            // The previous record is handed over because the delta is built inside it. The full
            // current record then takes its place, so the next delta is measured against complete
            // values and not against a delta.
            auto result = CompressAgainstPrevious(std::move(state.lastSentState), current);
            state.lastSentState = current;
            return result;
        }
        case SyncMode::UnreliableAlways: return current;
        case SyncMode::UnreliableWhenChanged:
            // A view that comes to rest sends its final state once more, reliably, and then falls
            // silent. For the states A, B, B, B the passes send A and B unreliably, then B with
            // the flag set, then nothing. SendViewUpdates reads the flag after this call to pick
            // the reliable batch.
            if (NearlyEqual(current.get(), state.lastSentState.get()))
            {
                if (view->unchangedSentReliably)
                    return nullptr;
                view->unchangedSentReliably = true;
                state.lastSentState = current;
                return current;
            }
            view->unchangedSentReliably = false;
            state.lastSentState = current;
            return current;
        default: return nullptr;
    }
}

// Replaces unchanged values by null and lists the places where null is a real value. From the
// values 1, 2, 3 to 1, 5, null the result is [id, true, [5], null, 5, null]: index 3 is unchanged,
// index 4 is new and index 5 is truly null. Without a previous record of the same length the
// current one is returned whole.
std::shared_ptr<ArrayValue> NetworkedObjects::CompressAgainstPrevious(std::shared_ptr<ArrayValue> previous, std::shared_ptr<ArrayValue> current)
{
    if (!previous || !current || previous->items.size() != current->items.size())
        return current;
    const size_t length = current->items.size();
    if (length <= 3)
        return nullptr;
    // The previous record is no longer needed: the delta is built in it.
    std::shared_ptr<ArrayValue> result = std::move(previous);
    result->items[1] = Value(false);
    size_t unchanged = 0;
    std::vector<Value> nullIndexes;
    for (size_t i = 3; i < length; ++i)
    {
        // The comparison must come before the place is overwritten, since the result is the
        // previous record itself and still holds the old value there.
        if (NearlyEqual(current->items[i], result->items[i]))
        {
            result->items[i] = Value();
            ++unchanged;
            continue;
        }
        result->items[i] = current->items[i];
        if (current->items[i].IsNull())
        {
            if (nullIndexes.empty())
                nullIndexes.reserve(length);
            nullIndexes.emplace_back(static_cast<int32_t>(i));
        }
    }
    // The flag is set when at least one value was left out. If all of them were, there is nothing
    // to send. With no value left out the record goes as a full one, which the receiver takes as
    // it stands.
    if (unchanged > 0)
    {
        if (unchanged == length - 3)
            return nullptr;
        result->items[1] = Value(true);
        result->items[2] = nullIndexes.empty() ? Value() : Value(ArrayValue::Of('i', std::move(nullIndexes)));
    }
    else
        result->items[2] = nullIndexes.empty() ? Value() : Value(ArrayValue::Of('i', std::move(nullIndexes)));
    result->items[0] = current->items[0];
    return result;
}

// The reverse of CompressAgainstPrevious. A record not marked as compressed passes through and can
// serve as the new base. A compressed one needs a last received record of equal length, otherwise
// the result is null and the caller drops it. Missing values are filled into the incoming record
// itself.
std::shared_ptr<ArrayValue> NetworkedObjects::ExpandAgainstPrevious(const std::shared_ptr<ArrayValue>& lastReceived,
    std::shared_ptr<ArrayValue> incoming)
{
    if (!incoming || incoming->items.size() < 3)
        return nullptr;
    const bool* compressed = incoming->items[1].TryGet<bool>();
    if (!compressed || !*compressed)
        return incoming;
    if (!lastReceived || lastReceived->items.size() != incoming->items.size())
        return nullptr;
    std::vector<int32_t> nullIndexes;
    if (auto list = ArrayOf(&incoming->items[2]))
        for (const Value& item : list->items)
            if (const int32_t* index = item.TryGet<int32_t>())
                nullIndexes.push_back(*index);
    for (size_t i = 3; i < incoming->items.size(); ++i)
    {
        // An index in the list is a value that really is null and stays so. Any other null means
        // unchanged and is taken from the last record.
        if (std::find(nullIndexes.begin(), nullIndexes.end(), static_cast<int32_t>(i)) != nullIndexes.end())
            continue;
        if (incoming->items[i].IsNull())
            incoming->items[i] = lastReceived->items[i];
    }
    return incoming;
}

// Compares with a tolerance by kind, and null equals nothing but null. Vectors compare the squared
// distance with VectorPrecision, so that setting is a squared length: a value of 0.01 would let
// 0.1 units pass. Rotations compare degrees. Values of different kinds are not equal, and kinds
// without a tolerance are compared exactly.
bool NetworkedObjects::NearlyEqual(const Value& a, const Value& b)
{
    if (a.IsNull() || b.IsNull())
        return a.IsNull() && b.IsNull();
    if (a.Kind() == Realtime::ValueKind::Float)
    {
        const float* fb = b.TryGet<float>();
        return fb && std::fabs(a.Get<float>() - *fb) < FloatPrecision;
    }
    if (const NetVector3* va = AsVector3(a))
    {
        const NetVector3* vb = AsVector3(b);
        if (!vb)
            return false;
        const float dx = va->x - vb->x, dy = va->y - vb->y, dz = va->z - vb->z;
        return dx * dx + dy * dy + dz * dz < VectorPrecision;
    }
    if (const NetRotation* ra = AsRotation(a))
    {
        const NetRotation* rb = AsRotation(b);
        return rb && AngleBetween(*ra, *rb) < QuaternionPrecision;
    }
    if (const NetVector2* va = AsVector2(a))
    {
        const NetVector2* vb = AsVector2(b);
        if (!vb)
            return false;
        const float dx = va->x - vb->x, dy = va->y - vb->y;
        return dx * dx + dy * dy < VectorPrecision;
    }
    return a == b;
}

// Two missing records are equal, and one missing record differs from any other. That is why the
// first state of a view, which has no last sent record, goes out as a change.
bool NetworkedObjects::NearlyEqual(const ArrayValue* a, const ArrayValue* b)
{
    if (a == nullptr || b == nullptr)
        return a == b;
    if (a->items.size() != b->items.size())
        return false;
    for (size_t i = 0; i < a->items.size(); ++i)
        if (!NearlyEqual(a->items[i], b->items[i]))
            return false;
    return true;
}

namespace
{
// Big-endian stores, one byte swap each.
inline void PutInt16(uint8_t* out, int16_t value)
{
    // On a little-endian machine the swap puts the high byte first, so 258 is stored as 1, 2. The
    // copy goes through memcpy because the place in the buffer need not be aligned.
    const uint16_t bits = __builtin_bswap16(uint16_t(value));
    std::memcpy(out, &bits, 2);
}

inline void PutInt32(uint8_t* out, int32_t value)
{
    const uint32_t bits = __builtin_bswap32(uint32_t(value));
    std::memcpy(out, &bits, 4);
}

void Rewind(Realtime::ByteStream& stream, int32_t to) { stream.Truncate(to); }

void Append(Realtime::ByteStream& stream, const uint8_t* bytes, int32_t count)
{
    int32_t at = 0;
    std::memcpy(stream.ReserveAndAdvance(count, &at) + at, bytes, size_t(count));
}
}

// Writes the record of a view of transforms straight as bytes, with no boxed values in between. On
// false the stream is cut back to where it began, so the caller can take the general path from the
// same place. A negative key leaves out the two key bytes.
bool NetworkedObjects::WriteTransformsRecord(NetworkedView& view, Realtime::ByteStream& out, int32_t key)
{
    // As the serializer writes [id, false, null, values...]: an object array, its count patched after.
    const int32_t start = out.Position();
    const int32_t keyed = key >= 0 ? 2 : 0;
    int32_t at = 0;
    uint8_t* header = out.ReserveAndAdvance(keyed + 11, &at) + at;
    if (keyed)
    {
        header[0] = 'b';
        header[1] = uint8_t(key);
        header += 2;
    }
    // Eleven bytes stand before the values: the array tag, two bytes for the count, the tagged
    // view id in five, the flag false in two, and null in one. The count is left open until the
    // values are written.
    header[0] = 'z';
    header[3] = 'i';
    PutInt32(header + 4, view.networkId);
    header[8] = 'o';
    header[9] = 0;
    header[10] = '*';
    // The array's count is a signed 16-bit number that includes the three header entries, so 32764
    // values are the most a record can hold.
    const int32_t values = WriteObservedTransforms(view, out);
    if (values <= 0 || values > 32767 - 3)
    {
        Rewind(out, start);
        return false;
    }
    // The buffer's address is asked for again, since writing the values may have grown and moved
    // it. With a key and a start at 100, the key takes bytes 100 and 101, the tag 102, and the
    // count lands on 103 and 104.
    PutInt16(out.RawBuffer() + start + keyed + 1, int16_t(3 + values));
    return true;
}

// The shortest path, for a view whose one observed component is the transform of its own game
// object. Every refusal comes before the first byte is written, so the caller can try the next
// path without cutting the stream back.
bool NetworkedObjects::WriteOwnTransformRecord(SendSlot& slot, Realtime::ByteStream& out, uint8_t key)
{
    NetworkedView& view = *slot.view;
    auto* observed = view.syncedComponents;
    if (observed == nullptr || observed->get_Count() != 1)
        return false;
    // The answer is kept while the list, its item array and its version are all the same, as each
    // change to the list raises the version. A negative answer is kept too, as a null transform,
    // so other views are not examined again on every pass.
    if (observed != slot.observedList || observed->_items != slot.observedItems || observed->_version != slot.observedVersion)
    {
        // A transform lives as long as its game object, so as long as this live view does: it is looked at once.
        ::Transform* transform = ObservedTransformOf(observed->get_Item(0));
        slot.observedList = observed;
        slot.observedFields = &observed->_items;
        slot.observedItems = observed->_items;
        slot.observedVersion = observed->_version;
        slot.ownTransform = transform != nullptr && transform->GetGameObjectPtr() == slot.gameObject ? transform : nullptr;
    }
    const TransformRecordShape shape = TransformShapeOf(view);
    if (slot.ownTransform == nullptr || shape.bytes == 0)
        return false;
    // As the serializer writes [id, false, null, values...] after the key ('b', key).
    int32_t at = 0;
    // The shape gives the size and the number of values beforehand, so the count is written at
    // once and nothing is patched. The 13 bytes are the two of the key and the eleven of the
    // record's head.
    uint8_t* bytes = out.ReserveAndAdvance(13 + shape.bytes, &at) + at;
    bytes[0] = 'b';
    bytes[1] = key;
    bytes[2] = 'z';
    PutInt16(bytes + 3, int16_t(3 + shape.values));
    bytes[5] = 'i';
    PutInt32(bytes + 6, view.networkId);
    bytes[10] = 'o';
    bytes[11] = 0;
    bytes[12] = '*';
    const TransformAccess read = PutTransformValues(shape, *slot.ownTransform, bytes + 13);
    // Each of these may lie on a line of its own (blocks are 16-byte aligned).
    if (read.hierarchy != nullptr)
    {
        // The addresses read just now are kept for the next pass, which asks for them ahead of
        // time.
        const TransformTRS& values = read.hierarchy->localTransforms[read.index];
        slot.lastRead = {read.hierarchy, &read.hierarchy->localTransforms, &values.position, &values.rotation};
    }
    else
        slot.lastRead = {};
    return true;
}

bool NetworkedObjects::WriteViewUpdate(NetworkedView* view, Realtime::ByteStream& out)
{
    return WriteUpdate(view, out, -1);
}

bool NetworkedObjects::WriteKeyedViewUpdate(NetworkedView* view, Realtime::ByteStream& out, uint8_t key)
{
    return WriteUpdate(view, out, key);
}

// Tries the direct path for views that are always sent and falls back to a collected record. On
// false nothing has been added to the stream: the direct path has undone its bytes, and the key is
// appended after the record is known to exist.
bool NetworkedObjects::WriteUpdate(NetworkedView* view, Realtime::ByteStream& out, int32_t key)
{
    // Always-sent records need no earlier state: views of transforms go straight into bytes.
    if (view->Mode() == SyncMode::UnreliableAlways && WriteTransformsRecord(*view, out, key))
        return true;
    std::shared_ptr<ArrayValue> record = CollectViewUpdate(view);
    if (!record)
        return false;
    if (key >= 0)
    {
        const uint8_t head[2] = {'b', uint8_t(key)};
        Append(out, head, 2);
    }
    m_Encoder.WriteValue(out, Value(std::move(record)), true);
    return true;
}

// The heads are filled in last because the count is not known before. With 3 records and a prefix
// the table has 3 + 1 + 1 = 5 entries, the number from which the receiver works out its records
// again. A prefix of 0 or more is written, and a negative one is left out together with its five
// bytes.
void NetworkedObjects::CloseUpdateBatch(Realtime::ByteStream& batch, uint8_t count, int32_t serverTime, int16_t prefix, int32_t start)
{
    // The table the serializer would write: the records under keys 10.., the server time under 0, the prefix under 1.
    const bool prefixed = prefix >= 0;
    batch.SetPosition(batch.Length());
    int32_t at = 0;
    uint8_t* tail = batch.ReserveAndAdvance(7 + (prefixed ? 5 : 0), &at) + at;
    tail[0] = 'b';
    tail[1] = 0;
    tail[2] = 'i';
    PutInt32(tail + 3, serverTime);
    if (prefixed)
    {
        tail[7] = 'b';
        tail[8] = 1;
        tail[9] = 'k';
        PutInt16(tail + 10, prefix);
    }
    // The start of the buffer is taken after the tail has been reserved, as that may have moved
    // it.
    uint8_t* head = batch.RawBuffer() + start;
    head[0] = 'h';
    PutInt16(head + 1, int16_t(count + 1 + (prefixed ? 1 : 0)));
}

void NetworkedObjects::RaiseBatch(RecordBatch& batch, uint8_t group, bool reliable, int32_t serverTime)
{
    // The group goes into the shared send options first, since the check whether the transport
    // takes a written message looks at those same options.
    m_SendOptions.Group = group;
    CloseUpdateBatch(batch.records, batch.count, serverTime, roomLevelPrefix, kBatchContentStart);
    const uint8_t code = reliable ? RoomEventCode::ViewUpdateReliable : RoomEventCode::ViewUpdateUnreliable;
    RoomNetworkPeer* peer = Peer();
    if (peer != nullptr && !RoomNetwork::Offline() && peer->TakesWrittenRoomEvent(m_SendOptions))
        // The batch is the whole message already but for the heads: the transport takes its buffer over.
        peer->SendWrittenRoomEvent(code, batch.records, reliable, m_SendOptions);
    else
    {
        // A content still held (queued offline) is left to its holder; this event gets a fresh one.
        if (!batch.content || batch.content.use_count() > 1)
            batch.content = std::make_shared<Realtime::EncodedValue>();
        // Just the table is copied, without the space kept in front of it for the transport's own
        // heads.
        batch.content->bytes.assign(batch.records.RawBuffer() + kBatchContentStart, batch.records.RawBuffer() + batch.records.Length());
        Raise(code, Value(batch.content), reliable, &m_SendOptions);
    }
    ++UpdateEventsSent;
    // The heads are written when the batch is closed.
    Rewind(batch.records, 0);
    int32_t at = 0;
    // The room for both heads is reserved again at once, so the next record lands behind them.
    // With the count back at zero its key is 10 again.
    batch.records.ReserveAndAdvance(kBatchContentStart + kUpdateBatchHead, &at);
    batch.count = 0;
}

// The slot owns the batch, so the reference holds until the slot is given another one. Batches are
// kept from pass to pass and their buffers with them.
NetworkedObjects::RecordBatch& NetworkedObjects::NewBatch(std::unique_ptr<RecordBatch>& slot)
{
    slot = std::make_unique<RecordBatch>();
    return *slot;
}

// One pass over the views this client controls. Nothing is sent while it is alone in the room, as
// nobody would hear it. All batches of the pass carry the same server time.
void NetworkedObjects::SendViewUpdates()
{
    RoomNetworkPeer* peer = Peer();
    if (peer == nullptr || !RoomNetwork::HasConnection() || RoomNetwork::Offline() || peer->players.size() <= 1)
        return;
    m_SendOptions.Reset();
    std::vector<int32_t> gone;
    int32_t pending = 0;
    // The batches of a pass leave together, at the service's send after it.
    const int32_t serverTime = ServerClock();
    // Views of the own actor are the common case: they need no more of the ownership rule.
    const int32_t ownActor = LocalActor();
    // The send order is a flat copy of the registry, rebuilt when the version has moved. A change
    // to m_Views that does not raise the version would leave this pass walking views that are
    // gone, and would throw away no cached slot data that needs it.
    if (m_SendOrderVersion != m_ViewsVersion)
    {
        m_SendOrder.clear();
        m_SendOrder.reserve(m_Views.size());
        for (const auto& [id, view] : m_Views)
            m_SendOrder.push_back(SendSlot{.view = view, .id = id});
        m_SendOrderVersion = m_ViewsVersion;
    }
    SendSlot* const slots = m_SendOrder.data();
    const size_t slotCount = m_SendOrder.size();
    for (size_t at = 0; at < slotCount; ++at)
    {
        SendSlot& slot = slots[at];
        // The views are scattered objects, cold by the next pass: those a few slots on are asked for
        // while this one is written, so their reads overlap.
        if (at + kReadAhead < slotCount)
        {
            // A prefetch is a hint that does not fault, so the null or outdated addresses a slot
            // may hold can be passed as they are. The lines here take addresses from the slot and
            // the view and use none of the data behind them.
            const SendSlot& ahead = slots[at + kReadAhead];
            // The fields the pass reads lie between the engine object's address and the list.
            __builtin_prefetch(&ahead.view->m_CachedPtr);
            __builtin_prefetch(&ahead.view->syncedComponents);
            __builtin_prefetch(ahead.observedFields);
            // The transform's slot address lies in its first two lines, wherever a 16-byte aligned block starts.
            __builtin_prefetch(ahead.ownTransform);
            __builtin_prefetch(reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(ahead.ownTransform) + 64));
            for (const void* address : ahead.lastRead)
                __builtin_prefetch(address);
        }
        // A serialisation method may have changed the registry during the pass: then only views still in it go.
        if (m_SendOrderVersion != m_ViewsVersion)
        {
            const auto found = m_Views.find(slot.id);
            if (found == m_Views.end() || found->second != slot.view)
                continue;
        }
        NetworkedView* view = slot.view;
        // A destroyed view keeps its script object but has no native pointer any more. Its id is
        // noted and erased after the loop, because erasing raises the version and would send every
        // later slot through the lookup above.
        const auto* native = static_cast<const Sedge::Component*>(view->GetCachedPtr());
        if (native == nullptr)
        {
            LogError("the destroyed view " + std::to_string(slot.id) + " was still registered; it is removed");
            gone.push_back(slot.id);
            continue;
        }
        if (view->Mode() == SyncMode::NoSync)
            continue;
        // LocalActor gives -1 when there is no own player, and that must not match a view's owner.
        // For views of other owners the full rule decides.
        if (!(ownActor != -1 && view->ownerActor == ownActor) && !view->get_IsLocallyControlled())
            continue;
        // The stamp stands for the active state of all game objects: while it is unchanged, the
        // slot's remembered answer holds. Another native object behind the view also renews its
        // game object and the answer about its own transform.
        const uint32_t activeStamp = GameObjectActiveStamp();
        if (native != slot.native || slot.gameObject == nullptr || slot.activeStamp != activeStamp)
        {
            if (native != slot.native || slot.gameObject == nullptr)
            {
                slot.native = native;
                slot.gameObject = native->GetGameObjectPtr();
                // Whether it observes its own transform is asked again.
                slot.observedList = nullptr;
            }
            // Read natively: the script property makes a wrapper of the game object on every call.
            slot.active = slot.gameObject != nullptr && slot.gameObject->IsActiveInHierarchy();
            slot.activeStamp = activeStamp;
        }
        if (!slot.active)
            continue;
        if (!m_BlockedGroups.empty() && !SendsGroup(view->interestGroup))
            continue;
        bool reliable = false;
        RecordBatch* batch = nullptr;
        if (view->Mode() == SyncMode::UnreliableAlways)
        {
            // Its batch is known before the record: it goes there at once, after its key.
            reliable = view->unchangedSentReliably;
            batch = &BatchFor(reliable, view->interestGroup);
            // The key follows from the number of records already in the batch, so it must be taken
            // before the count is raised, and a view that writes nothing must leave the count
            // alone. Otherwise the receiver would miss a record in the row from 10 up.
            const uint8_t key = uint8_t(10 + batch->count);
            if (!WriteOwnTransformRecord(slot, batch->records, key) && !WriteKeyedViewUpdate(view, batch->records, key))
                continue;
        }
        else
        {
            // Here the batch cannot be chosen beforehand, because whether the record goes reliably
            // is settled while it is collected. It is written to a scratch stream first and copied
            // behind its key afterwards.
            Rewind(m_Record, 0);
            if (!WriteViewUpdate(view, m_Record))
                continue;
            // The flag is read after the record was written, since CollectViewUpdate has just set
            // or cleared it. Read earlier, it would describe the previous pass and the final state
            // of a resting view would go out unreliably.
            reliable = view->Mode() == SyncMode::ReliableDeltas || view->unchangedSentReliably;
            batch = &BatchFor(reliable, view->interestGroup);
            const uint8_t key[2] = {'b', uint8_t(10 + batch->count)};
            Append(batch->records, key, 2);
            Append(batch->records, m_Record.RawBuffer(), m_Record.Length());
        }
        ++batch->count;
        ++pending;
        ++UpdateRecordsSent;
        if (batch->count >= kViewsPerMessage)
        {
            // Pending counts the records not yet raised over all batches. The subtraction has to
            // come before RaiseBatch, which sets the batch's count to zero.
            pending -= batch->count;
            RaiseBatch(*batch, view->interestGroup, reliable, serverTime);
        }
    }
    // The id is looked up again because a living view may have taken it during the pass. Just an
    // entry whose view is still destroyed is erased.
    for (int32_t id : gone)
        if (const auto found = m_Views.find(id); found != m_Views.end() && !S::Object::op_Implicit(found->second))
        {
            m_Views.erase(found);
            ++m_ViewsVersion;
        }
    if (pending <= 0)
        return;
    // What is left in partly filled batches goes out at the end, the reliable ones first. The
    // index in each list is the interest group.
    for (auto* batches : {&m_ReliableBatches, &m_UnreliableBatches})
        for (size_t group = 0; group < batches->size(); ++group)
            if (RecordBatch* batch = (*batches)[group].get(); batch && batch->count > 0)
                RaiseBatch(*batch, static_cast<uint8_t>(group), batches == &m_ReliableBatches, serverTime);
}

// Applies one record after checking, in turn, its form, the view, the level prefix, the group and
// the sender's right to send. The delta state is touched after all of these, so a refused sender's
// record does not become the base for later deltas.
void NetworkedObjects::ApplyViewUpdate(const Value& recordValue, const PlayerRef& sender, int32_t sentAtMs, int32_t prefix)
{
    std::shared_ptr<ArrayValue> record = ArrayOf(&recordValue);
    const int32_t* viewId = record && record->items.size() >= 3 ? record->items[0].TryGet<int32_t>() : nullptr;
    if (!viewId)
    {
        LogError("a view update record without its view id is dropped");
        return;
    }
    NetworkedView* view = FindView(*viewId);
    if (view == nullptr)
    {
        RoomNetworkPeer* peer = Peer();
        LogWarning("an update for the view " + std::to_string(*viewId) + ", which does not exist here, is dropped (state " +
                   (peer ? NetworkClientStateName(peer->state) : "none") + ")");
        return;
    }
    // The prefix is checked for views that have a positive one. It keeps updates sent for one
    // level from reaching a view of another that bears the same id.
    if (view->get_levelPrefix() > 0 && view->get_levelPrefix() != prefix)
    {
        LogError("the update for the view " + std::to_string(*viewId) + " has the level prefix " + std::to_string(prefix) +
                 ", the view " + std::to_string(view->get_levelPrefix()) + "; dropped");
        return;
    }
    if (!ReceivesGroup(view->interestGroup))
        return;
    const int32_t from = sender ? sender->ActorId() : 0;
    ViewState& state = StateOf(view);
    // Only the owner (or the master client for a view whose owner is gone) sends a view's state;
    // data follows ownership only where the view was never handed on.
    if (from != view->ownerActor)
    {
        const bool masterStandsIn = from == MasterActor() && !view->get_OwnerPresent();
        const bool takesOver = (view->ownerActor == 0 || !view->ownershipTransferred) && view->lastKnownMaster == -1 &&
                               static_cast<OwnershipMode>(view->ownershipMode) == OwnershipMode::OpenTakeover;
        if (!masterStandsIn && !takesOver)
        {
            // Updates from the previous owner are dropped without a warning, as some may still be
            // on their way when a view changes hands.
            if (from != state.previousOwner)
                LogWarning("an update for " + view->ToText() + " from " + PlayerText(from) + ", who does not control it, is refused");
            return;
        }
    }
    if (view->Mode() == SyncMode::ReliableDeltas)
    {
        record = ExpandAgainstPrevious(state.lastReceivedState, record);
        if (!record)
        {
            if (RoomNetwork::LogDetail() >= 1)
                LogInfo("a delta for " + view->ToText() + " before its full record is dropped");
            return;
        }
        // The expanded record is kept, not the delta, so the next delta finds a value in every
        // place.
        state.lastReceivedState = record;
    }
    // The owner is set before the components read, so a script that asks for it while reading sees
    // the sender. This applies to a view that was not handed on and has no recorded earlier
    // master.
    if (from != view->ownerActor && (view->ownerActor == 0 || !view->ownershipTransferred) && view->lastKnownMaster == -1)
        view->ownerActor = from;
    // Reading starts at index 3, behind the id, the flag and the null indexes.
    m_ReadStream.AttachForReading(record, 3);
    view->ReadObserved(m_ReadStream, ViewMessageInfo{sentAtMs, sender, view});
}

// Enters a view under its id, where 0 means that it has none yet. If a living view already holds
// the id, the newer one wins and the older object is destroyed. An entry whose view is already
// destroyed is simply replaced, and registering the same view again changes nothing.
void NetworkedObjects::RegisterView(NetworkedView* view)
{
    if (view->networkId == 0)
    {
        LogInfo("a view without an id is not registered: " + view->ToText());
        return;
    }
    view->layer = this;
    auto found = m_Views.find(view->networkId);
    if (found != m_Views.end() && found->second != view)
    {
        NetworkedView* old = found->second;
        if (S::Object::op_Implicit(old))
        {
            LogError("the view id " + std::to_string(view->networkId) + " of " + view->ToText() + " was taken by " + old->ToText() +
                     "; the older object is destroyed");
            // The old view is marked and erased before its object is destroyed, so whatever runs
            // during the destruction finds it gone from the registry already.
            old->unlisted = true;
            m_Views.erase(found);
            ++m_ViewsVersion;
            S::Object::DestroyImmediate(old->get_gameObject());
        }
        m_Views[view->networkId] = view;
        ++m_ViewsVersion;
        return;
    }
    if (found != m_Views.end())
        return;
    m_Views[view->networkId] = view;
    ++m_ViewsVersion;
    view->unlisted = false;
    if (RoomNetwork::LogDetail() >= 2)
        LogInfo("registered the view " + std::to_string(view->networkId));
}

// The entry must hold this very view. A view whose id has passed to another one therefore cannot
// remove its successor, and the false result tells the caller that nothing was erased.
bool NetworkedObjects::UnlistView(NetworkedView* view)
{
    view->unlisted = true;
    auto found = m_Views.find(view->networkId);
    if (found == m_Views.end() || found->second != view)
        return false;
    m_Views.erase(found);
    ++m_ViewsVersion;
    return true;
}

// Looks in the registry and then searches the scene, so each call with an unknown id costs a full
// search. Views that belong to another layer are passed over, since an id is unique to its client
// and not to the process.
NetworkedView* NetworkedObjects::FindView(int32_t viewId)
{
    auto found = m_Views.find(viewId);
    if (found != m_Views.end())
        return found->second;
    // Views of this client not registered yet (their objects not awake).
    sr::Array<NetworkedView*>* all = S::Typed::FindObjectsOfType<NetworkedView>();
    if (all != nullptr)
        for (int32_t i = 0; i < all->get_Length(); ++i)
        {
            NetworkedView* view = (*all)[i];
            if (view->networkId != viewId || (view->layer != nullptr && view->layer != this))
                continue;
            if (view->awakeDone)
                LogWarning("the view " + view->ToText() + " was found outside the registry");
            return view;
        }
    return nullptr;
}

void NetworkedObjects::AfterSceneLoad()
{
    // Destroyed views are taken out one by one while the walk goes on from the iterator that erase
    // returns. Each removal raises the version, so the send order is rebuilt before the next pass.
    int32_t removed = 0;
    for (auto it = m_Views.begin(); it != m_Views.end();)
        if (!S::Object::op_Implicit(it->second))
        {
            it = m_Views.erase(it);
            ++m_ViewsVersion;
            ++removed;
        }
        else
            ++it;
    if (removed > 0 && RoomNetwork::LogDetail() >= 1)
        LogInfo(std::to_string(removed) + " views went with the previous scene");
}

// ---- Instantiation, destruction, ownership ------------------------------------------------

std::shared_ptr<KeyValueTable> NetworkedObjects::SendSpawn(const std::string& prefabName, NetVector3 position, NetRotation rotation,
    uint8_t group, const std::vector<int32_t>& viewIds, std::shared_ptr<ArrayValue> data, bool roomOwned)
{
    // The first id names the whole object. Entries equal to their default are left out, and
    // SpawnFromEvent puts the same defaults back: for the ids 21 and 22 key 7 holds 21 and key 4
    // both, while for 21 alone key 4 is absent and the reader makes the list from key 7.
    if (viewIds.empty())
        throw std::invalid_argument("an instantiation needs at least one view id");
    const int32_t spawnId = viewIds.front();
    auto content = std::make_shared<KeyValueTable>();
    content->SetItem(Value(uint8_t(0)), Value(prefabName));
    if (!(position == NetVector3{}))
        content->SetItem(Value(uint8_t(1)), BoxVector3(position));
    if (!(rotation == NetRotation{}))
        content->SetItem(Value(uint8_t(2)), BoxRotation(rotation));
    if (group != 0)
        content->SetItem(Value(uint8_t(3)), Value(group));
    if (viewIds.size() > 1)
        content->SetItem(Value(uint8_t(4)), IntArray(viewIds));
    if (data)
        content->SetItem(Value(uint8_t(5)), Value(data));
    content->SetItem(Value(uint8_t(6)), Value(ServerClock()));
    content->SetItem(Value(uint8_t(7)), Value(spawnId));
    if (roomLevelPrefix > 0)
        content->SetItem(Value(uint8_t(8)), Value(roomLevelPrefix));
    EventSendOptions options;
    // A room object's spawn goes into the global cache, so that it outlasts the client that sent
    // it. A player's own spawns are cached under that player.
    options.CacheMode = roomOwned ? EventCaching::AddToRoomCacheGlobal : EventCaching::AddToRoomCache;
    Raise(RoomEventCode::SpawnObject, Value(content), true, &options);
    // The content is handed back even when nothing was sent, as happens offline, so the caller can
    // work from the same table that others receive.
    return content;
}

// An id tells its creator by division. If an owner had 1000 ids, 3007 would belong to actor 3 and
// 12 to the room, whose number is 0. Each id must be positive, belong to the sender or the room,
// and be free here, and one that fails refuses the whole spawn.
bool NetworkedObjects::SpawnIdsAllowed(const std::vector<int32_t>& viewIds, int32_t sender) const
{
    for (int32_t id : viewIds)
    {
        const int32_t creator = id / kViewIdsPerOwner;
        if (id <= 0 || (creator != 0 && creator != sender))
            return false;
        // Room objects are the master client's; a replay from the room's cache may name a former
        // master who has left, whose own cached events the service has already dropped.
        if (creator == 0 && sender != MasterActor() && Peer() && Peer()->PlayerById(sender))
            return false;
        // An id in use by another object here is never taken over by a spawn.
        auto found = m_Views.find(id);
        if (found != m_Views.end() && S::Object::op_Implicit(found->second))
            return false;
    }
    return true;
}

// Asks the cache, then PrefabSource, then the resources. A name that was not found is cached as
// null and counts as a hit, so it is not searched for again. A cached prefab that has since been
// destroyed is looked up anew.
S::GameObject* NetworkedObjects::Prefab(const std::string& name)
{
    if (CachePrefabs)
        if (auto found = PrefabsByName.find(name); found != PrefabsByName.end() && (found->second == nullptr || S::Object::op_Implicit(found->second)))
            return found->second;
    S::GameObject* prefab = nullptr;
    if (PrefabSource)
        prefab = PrefabSource(name);
    if (prefab == nullptr)
        prefab = S::Resources::Load<S::GameObject>(sr::Str(name.c_str()));
    if (CachePrefabs)
        PrefabsByName[name] = prefab;
    return prefab;
}

// Makes the object an instantiation describes. A prefab passed in means that this client started
// the spawn itself, so the group and id checks are skipped. Events lacking needed entries are
// logged and give null, while entries of the wrong type and a view count that does not match the
// ids throw.
S::GameObject* NetworkedObjects::SpawnFromEvent(const KeyValueTable& content, const PlayerRef& sender, S::GameObject* prefab)
{
    const Value* nameValue = content.Find(Value(uint8_t(0)));
    const std::string* name = nameValue ? nameValue->TryGet<std::string>() : nullptr;
    const std::optional<int32_t> spawnId = Number<int32_t>(content, 7);
    if (!name || !spawnId)
    {
        LogError("an instantiation without its prefab name or spawn id is dropped");
        return nullptr;
    }
    const int32_t sentAt = Number<int32_t>(content, 6).value_or(0);
    NetVector3 position;
    if (const Value* v = content.Find(Value(uint8_t(1))))
        position = AsVector3(*v) ? *AsVector3(*v) : throw StreamTypeError("the position is no 3D vector");
    NetRotation rotation;
    if (const Value* v = content.Find(Value(uint8_t(2))))
        rotation = AsRotation(*v) ? *AsRotation(*v) : throw StreamTypeError("the rotation is no rotation");
    const uint8_t group = Number<uint8_t>(content, 3).value_or(0);
    const int16_t prefix = Number<int16_t>(content, 8).value_or(0);
    std::vector<int32_t> viewIds = {*spawnId};
    if (const Value* ids = content.Find(Value(uint8_t(4))))
        viewIds = IntsOf(*ids);
    std::shared_ptr<ArrayValue> data = ArrayOf(content.Find(Value(uint8_t(5))));
    // The spawn id has to be the first view id, because HandleDespawn finds the object by looking
    // that number up among the views.
    if (viewIds.empty() || viewIds.front() != *spawnId)
    {
        LogError("the instantiation of '" + *name + "' names view ids that do not start with its spawn id; dropped");
        return nullptr;
    }
    // The instantiating client always has its own copy.
    if (prefab == nullptr && !ReceivesGroup(group))
        return nullptr;
    const int32_t from = sender ? sender->ActorId() : 0;
    if (prefab == nullptr && !SpawnIdsAllowed(viewIds, from))
    {
        LogWarning("the instantiation of '" + *name + "' by " + PlayerText(from) + " names view ids it may not use; refused");
        // The master client takes a guest's room object out of the room's cache, so that no client
        // entering later (when the guest may be master or gone) makes it.
        if (*spawnId / kViewIdsPerOwner == 0 && from != MasterActor() && RoomNetwork::LocalIsMaster())
        {
            // The filter repeats the name, the send time and the spawn id from the event itself,
            // which describes this one spawn more closely than the id alone.
            auto filter = std::make_shared<KeyValueTable>();
            for (uint8_t key : {uint8_t(0), uint8_t(6), uint8_t(7)})
                if (const Value* entry = content.Find(Value(key)))
                    filter->SetItem(Value(key), *entry);
            EventSendOptions removal;
            removal.CacheMode = EventCaching::RemoveFromRoomCache;
            removal.TargetActorNumbers = std::vector<int32_t>{0, from};
            Raise(RoomEventCode::SpawnObject, Value(filter), true, &removal);
        }
        return nullptr;
    }
    S::GameObject* made = nullptr;
    if (Pool != nullptr)
    {
        made = Pool->Spawn(*name, position, rotation);
        std::vector<NetworkedView*> views = GetViewsInChildren(made);
        if (views.size() != viewIds.size())
            throw std::runtime_error("the spawned object's views do not match the instantiation's view ids");
        for (size_t i = 0; i < views.size(); ++i)
        {
            // The view is first brought back to having no id while it is marked as not awake.
            // Prefix, spawn id, layer and data are filled in next, and the real id is set last, so
            // everything else is in place when the view gets it.
            NetworkedView* view = views[i];
            view->awakeDone = false;
            view->set_networkId(0);
            view->levelPrefix = prefix;
            view->spawnId = *spawnId;
            view->spawnedAtRuntime = true;
            view->layer = this;
            StateOf(view).spawnData = data;
            view->awakeDone = true;
            view->set_networkId(viewIds[i]);
        }
    }
    else
    {
        if (prefab == nullptr)
            prefab = Prefab(*name);
        if (!S::Object::op_Implicit(prefab))
        {
            LogError("no prefab named '" + *name + "' to instantiate");
            return nullptr;
        }
        std::vector<NetworkedView*> views = GetViewsInChildren(prefab);
        if (views.size() != viewIds.size())
            throw std::runtime_error("the prefab '" + *name + "' has " + std::to_string(views.size()) + " views, the instantiation " +
                                     std::to_string(viewIds.size()) + " view ids");
        // The ids are written into the prefab itself, as the clone copies its values and its
        // components may wake inside Instantiate, before this method could reach them. The owner
        // comes from the id by division.
        for (size_t i = 0; i < views.size(); ++i)
        {
            views[i]->networkId = viewIds[i];
            views[i]->ownerActor = viewIds[i] / kViewIdsPerOwner;
            views[i]->levelPrefix = prefix;
            views[i]->spawnId = *spawnId;
            views[i]->spawnedAtRuntime = true;
        }
        // The data waits under the spawn id for as long as Instantiate runs, so that a waking view
        // can get it through FetchSpawnData. It is dropped right after.
        StoreSpawnData(*spawnId, data);
        S::Object* clone = S::Object::Instantiate(prefab, S::Vector3{position.x, position.y, position.z},
            S::Quaternion{rotation.x, rotation.y, rotation.z, rotation.w});
        made = sr::Cast<S::GameObject>(clone);
        // The prefab gets its neutral values back, otherwise the next object made from it would
        // begin with the ids of this one.
        for (NetworkedView* view : views)
        {
            view->networkId = 0;
            view->levelPrefix = -1;
            view->spawnId = -1;
            view->spawnedAtRuntime = false;
        }
        DropSpawnData(*spawnId);
    }
    // The message goes out once the views have their ids, on both paths, and it carries the sender
    // and the send time of the event rather than the local time.
    if (S::Object::op_Implicit(made))
        made->SendMessage(sr::Str(NetworkCallbackName(NetworkCallback::OnNetworkInstantiate)),
            PelionMessageInfo::Of(ViewMessageInfo{sentAt, sender, nullptr}), S::SendMessageOptions::DontRequireReceiver);
    return made;
}

// Null stands for no data and for an id that is not being instantiated just now. The entry exists
// while SpawnFromEvent makes the clone, so a view has to ask during that time.
std::shared_ptr<ArrayValue> NetworkedObjects::FetchSpawnData(int32_t spawnId) const
{
    if (spawnId == 0)
        return nullptr;
    auto found = m_SpawnData.find(spawnId);
    return found != m_SpawnData.end() ? found->second : nullptr;
}

// Destroys an object with all its views. With localOnly set, neither control nor origin is checked
// and nothing is sent, which is what the handlers of incoming events need. Otherwise the first
// view answers for the whole object, and it must be controlled here and have a spawn id.
void NetworkedObjects::DestroyNetworkObject(S::GameObject* gameObject, bool localOnly)
{
    if (!S::Object::op_Implicit(gameObject))
    {
        LogError("destroying a networked object needs an object");
        return;
    }
    std::vector<NetworkedView*> views = GetViewsInChildren(gameObject);
    if (views.empty())
    {
        LogError("the object '" + sr::ToUtf8(gameObject->get_name()) + "' has no networked view to destroy it by");
        return;
    }
    NetworkedView* first = views.front();
    if (!localOnly)
    {
        if (!first->get_IsLocallyControlled())
        {
            LogError("this client may not destroy " + first->ToText() + ": it does not control it");
            return;
        }
        if (first->spawnId < 1)
        {
            LogError(first->ToText() + " was not instantiated over the network; it is not destroyed");
            return;
        }
        SendDestroyAndUncache(first->spawnId, first->get_creatorActor(), first->spawnedAtRuntime);
    }
    // Views are unlisted from the last to the first, before any id is cleared, because unlisting
    // finds the entry by its id. Views without a spawn id stay listed at this point.
    for (auto it = views.rbegin(); it != views.rend(); ++it)
    {
        NetworkedView* view = *it;
        if (!S::Object::op_Implicit(view))
            continue;
        if (view->spawnId >= 1)
            UnlistView(view);
        if (!localOnly)
            UncacheViewCalls(view);
    }
    if (RoomNetwork::LogDetail() >= 2)
        LogInfo("destroyed the networked object '" + sr::ToUtf8(gameObject->get_name()) + "'");
    if (Pool != nullptr)
    {
        // An object that goes back to the pool keeps no id, so it cannot be taken for its former
        // self while it waits there. Its game object survives, which is why this path returns
        // before the destruction below.
        for (NetworkedView* view : views)
            view->networkId = 0;
        Pool->Despawn(gameObject);
        return;
    }
    S::Object::DestroyImmediate(gameObject);
}

// The cached spawn is removed first, so that a client entering later does not make the object, and
// then the clients present are told. A scene object comes with the scene itself, so its destroy
// event is cached for those who enter later.
void NetworkedObjects::SendDestroyAndUncache(int32_t spawnId, int32_t creator, bool spawnedAtRuntime)
{
    auto filter = std::make_shared<KeyValueTable>();
    filter->SetItem(Value(uint8_t(7)), Value(spawnId));
    EventSendOptions removal;
    removal.CacheMode = EventCaching::RemoveFromRoomCache;
    removal.TargetActorNumbers = std::vector<int32_t>{creator};
    Raise(RoomEventCode::SpawnObject, Value(filter), true, &removal);
    auto content = std::make_shared<KeyValueTable>();
    content->SetItem(Value(uint8_t(0)), Value(spawnId));
    if (spawnedAtRuntime)
    {
        Raise(RoomEventCode::DespawnObject, Value(content), true, nullptr);
        return;
    }
    EventSendOptions cached;
    cached.CacheMode = EventCaching::AddToRoomCacheGlobal;
    LogInfo("the destroy of the scene object " + std::to_string(spawnId) + " stays in the room's cache");
    Raise(RoomEventCode::DespawnObject, Value(content), true, &cached);
}

// No content is given as a filter, so this asks for all cached spawns of the actor to go, not for
// a single one.
void NetworkedObjects::UncacheActorSpawns(int32_t actor)
{
    EventSendOptions options;
    options.CacheMode = EventCaching::RemoveFromRoomCache;
    options.TargetActorNumbers = std::vector<int32_t>{actor};
    Raise(RoomEventCode::SpawnObject, Value(), true, &options);
}

void NetworkedObjects::UncacheActorCalls(int32_t actor)
{
    EventSendOptions options;
    options.CacheMode = EventCaching::RemoveFromRoomCache;
    options.TargetActorNumbers = std::vector<int32_t>{actor};
    Raise(RoomEventCode::RemoteCall, Value(), true, &options);
}

// The filter is the view id under key 0 and no actor is named, so cached calls on this view go
// whoever sent them.
void NetworkedObjects::UncacheViewCalls(const NetworkedView* view)
{
    auto filter = std::make_shared<KeyValueTable>();
    filter->SetItem(Value(uint8_t(0)), Value(view->networkId));
    EventSendOptions options;
    options.CacheMode = EventCaching::RemoveFromRoomCache;
    Raise(RoomEventCode::RemoteCall, Value(filter), true, &options);
}

void NetworkedObjects::ClearRoomEventCache()
{
    EventSendOptions options;
    options.CacheMode = EventCaching::RemoveFromRoomCache;
    options.Recipients = EventRecipients::MasterClient;
    Raise(0, Value(), true, &options);
}

void NetworkedObjects::ClearActorEventCache(int32_t actor)
{
    EventSendOptions options;
    options.CacheMode = EventCaching::RemoveFromRoomCache;
    options.TargetActorNumbers = std::vector<int32_t>{actor};
    Raise(0, Value(), true, &options);
}

// Builds the operation by hand with just an event code and the cache mode. Since it does not pass
// through Raise, it repeats the check for a peer and for offline mode.
void NetworkedObjects::RaiseCacheModeSeven()
{
    RoomNetworkPeer* peer = Peer();
    if (peer == nullptr || RoomNetwork::Offline())
        return;
    Realtime::ParameterTable params;
    params.Set(RoomParamKey::EventCode, Value(uint8_t(0)));
    params.Set(RoomParamKey::CacheMode, Value(EventCaching::RemoveFromRoomCacheForActorsLeft));
    peer->SendOperation(RoomOpCode::RaiseEvent, &params, true, 0);
}

// Returns the ids whether or not the event could be sent. Destroyed views still in the registry
// are left out.
std::vector<int32_t> NetworkedObjects::SendOrphanViewIds()
{
    LogInfo("sending the ids of the views whose owner is not in the room");
    std::vector<int32_t> ids;
    for (const auto& [id, view] : m_Views)
        if (S::Object::op_Implicit(view) && !view->get_OwnerPresent())
            ids.push_back(id);
    LogInfo(std::to_string(ids.size()) + " views have no owner in the room");
    Raise(RoomEventCode::OrphanViews, IntArray(ids), true, nullptr);
    return ids;
}

// The actor's number is the whole content. A negative one means every object, and
// HandleDespawnActor accepts that from the master client alone.
void NetworkedObjects::SendDestroyOfActor(int32_t actor)
{
    auto content = std::make_shared<KeyValueTable>();
    content->SetItem(Value(uint8_t(0)), Value(actor));
    Raise(RoomEventCode::DespawnActorObjects, Value(content), true, nullptr);
}

void NetworkedObjects::SendDestroyEverything() { SendDestroyOfActor(-1); }

// Works by creator, not by owner, and refuses 0 because that number stands for the room. When
// others are to be told, the cached spawns and calls are removed before the destroy is sent, so a
// client entering in between is not given the objects again.
void NetworkedObjects::DestroyObjectsOfActor(int32_t actor, bool localOnly)
{
    if (actor < 1)
    {
        LogError("no objects to destroy for the actor number " + std::to_string(actor));
        return;
    }
    if (!localOnly)
    {
        UncacheActorSpawns(actor);
        UncacheActorCalls(actor);
        SendDestroyOfActor(actor);
    }
    // The objects are gathered first because destroying one removes its views from the registry
    // being walked. An object with several views is listed once.
    std::vector<S::GameObject*> objects;
    for (auto& [id, view] : m_Views)
        if (S::Object::op_Implicit(view) && view->get_creatorActor() == actor)
        {
            S::GameObject* go = view->get_gameObject();
            if (std::find(objects.begin(), objects.end(), go) == objects.end())
                objects.push_back(go);
        }
    for (S::GameObject* go : objects)
        DestroyNetworkObject(go, true);
    // Views the actor merely owned live on and go back to their creators. If actor 3 held an
    // object made by actor 2, its owner is 2 again, and a room object returns to 0.
    for (auto& [id, view] : m_Views)
        if (S::Object::op_Implicit(view) && view->ownerActor == actor)
            view->ownerActor = view->get_creatorActor();
}

void NetworkedObjects::DestroyAllObjects(bool localOnly)
{
    if (!localOnly)
    {
        ClearRoomEventCache();
        SendDestroyEverything();
    }
    CleanUpSpawnedObjects(true);
}

// Takes away objects made at run time and leaves those that came with the scene. The counters for
// new view ids start again at zero, so the next id handed out is the first free one of its range.
void NetworkedObjects::CleanUpSpawnedObjects(bool destroyObjects)
{
    if (!m_SpawnData.empty())
        LogWarning("spawn data of an instantiation under way is dropped by the clean-up");
    if (destroyObjects)
    {
        std::vector<S::GameObject*> objects;
        for (auto& [id, view] : m_Views)
            if (S::Object::op_Implicit(view) && view->spawnedAtRuntime)
            {
                S::GameObject* go = view->get_gameObject();
                if (std::find(objects.begin(), objects.end(), go) == objects.end())
                    objects.push_back(go);
            }
        for (S::GameObject* go : objects)
            DestroyNetworkObject(go, true);
    }
    m_SpawnData.clear();
    m_LastPlayerSubId = 0;
    m_LastSceneSubId = 0;
}

// A destroy is accepted from the view's owner, its creator or the master client. It is carried out
// as a local one, so the event is not echoed back into the room.
void NetworkedObjects::HandleDespawn(const Value& content, int32_t sender)
{
    const auto table = TableOf(content);
    const std::optional<int32_t> spawnId = table ? Number<int32_t>(*table, 0) : std::nullopt;
    if (!spawnId)
    {
        LogError("a destroy from " + PlayerText(sender) + " without its spawn id is dropped");
        return;
    }
    auto found = m_Views.find(*spawnId);
    if (found == m_Views.end() || !S::Object::op_Implicit(found->second))
    {
        RoomNetworkPeer* peer = Peer();
        if (peer && peer->DebugThreshold != Realtime::PeerDebugLevel::Silent)
            LogError("a destroy of the spawn id " + std::to_string(*spawnId) + " from " + PlayerText(sender) + ": no such object here");
        return;
    }
    NetworkedView* view = found->second;
    if (sender != view->ownerActor && sender != view->get_creatorActor() && sender != MasterActor())
    {
        LogError("a destroy of the spawn id " + std::to_string(*spawnId) + " from " + PlayerText(sender) +
                 ", who neither owns nor created it and is not the master client, is ignored");
        return;
    }
    DestroyNetworkObject(view->get_gameObject(), true);
}

void NetworkedObjects::HandleDespawnActor(const Value& content, int32_t sender)
{
    const auto table = TableOf(content);
    const std::optional<int32_t> actor = table ? Number<int32_t>(*table, 0) : std::nullopt;
    if (!actor)
    {
        LogError("a destroy of an actor's objects from " + PlayerText(sender) + " without the actor is dropped");
        return;
    }
    if (*actor < 0)
    {
        if (sender != MasterActor())
        {
            LogError("a destroy of every object from " + PlayerText(sender) + ", who is not the master client, is ignored");
            return;
        }
        RoomNetworkPeer* peer = Peer();
        if (peer && peer->DebugThreshold > Realtime::PeerDebugLevel::Warnings)
            LogInfo("every networked object destroyed by " + PlayerText(sender));
        CleanUpSpawnedObjects(true);
        return;
    }
    // A player may clear its own objects and the master client those of anyone. The number 0 can
    // get past this check from the master, and DestroyObjectsOfActor then refuses it.
    if (sender != *actor && sender != MasterActor())
    {
        LogError("a destroy of the objects of " + PlayerText(*actor) + " from " + PlayerText(sender) + " is ignored");
        return;
    }
    DestroyObjectsOfActor(*actor, true);
}

// The request carries the owner the sender believes in, so receivers can tell one that was
// overtaken by another change. It goes to everyone, the sender included, and the sender takes the
// view over by the same event as the rest.
void NetworkedObjects::SendOwnershipRequest(int32_t viewId, int32_t believedOwner)
{
    LogInfo("asking for the ownership of the view " + std::to_string(viewId) + " from " + PlayerText(believedOwner));
    EventSendOptions options;
    options.Recipients = EventRecipients::All;
    Raise(RoomEventCode::OwnershipAsk, IntArray({viewId, believedOwner}), true, &options);
}

void NetworkedObjects::SendOwnershipTransfer(int32_t viewId, int32_t newOwner)
{
    LogInfo("handing the view " + std::to_string(viewId) + " over to " + PlayerText(newOwner));
    EventSendOptions options;
    options.Recipients = EventRecipients::All;
    Raise(RoomEventCode::OwnershipHandover, IntArray({viewId, newOwner}), true, &options);
}

// Decides by the view's mode: a locked view refuses, an open one changes hands at once, and one
// that needs approval just raises a callback for the game to answer.
void NetworkedObjects::HandleOwnershipRequest(const Value& content, int32_t requester)
{
    const std::vector<int32_t> request = IntsOf(content);
    if (request.size() != 2)
    {
        LogError("an ownership request from " + PlayerText(requester) + " that is not two numbers is dropped");
        return;
    }
    NetworkedView* view = NetworkedView::ViewWithId(request[0]);
    if (view == nullptr)
    {
        LogWarning("an ownership request for the view " + std::to_string(request[0]) + ", which does not exist here");
        return;
    }
    RoomNetworkPeer* peer = Peer();
    const int32_t believed = request[1];
    const int32_t local = LocalActor();
    const bool localIsMaster = peer && peer->ownPlayer && peer->ownPlayer->IsMasterClient();
    switch (static_cast<OwnershipMode>(view->ownershipMode))
    {
        case OwnershipMode::Locked: LogWarning("an ownership request for " + view->ToText() + ", whose ownership is locked"); return;
        case OwnershipMode::OpenTakeover:
        {
            // The believed owner settles races. If actors 3 and 4 both ask for a view of actor 2,
            // the first request makes 3 the owner, and the second still names 2 and is ignored.
            // Clients that get the events in the same order agree on the result. A view without an
            // owner goes to anyone who asks.
            if (!(believed == view->ownerActor || view->ownerActor == 0 || (believed == 0 && view->ownerActor == MasterActor())))
                return;
            const PlayerRef previous = peer ? peer->PlayerById(view->ownerActor) : nullptr;
            // The old owner is noted before it is overwritten, so that its late updates are
            // dropped quietly by ApplyViewUpdate.
            StateOf(view).previousOwner = view->ownerActor;
            view->ownershipTransferred = true;
            view->ownerActor = requester;
            if (RoomNetwork::LogDetail() >= 1)
                LogInfo(view->ToText() + " taken over by " + PlayerText(requester));
            if (peer)
                peer->RaiseCallback(NetworkCallback::OnOwnershipChanged,
                    {Value(view->networkId), BoxPlayer(peer->PlayerById(requester)), BoxPlayer(previous)});
            return;
        }
        case OwnershipMode::ApprovalRequired:
            // The callback is raised at the owner who was asked, or at the master client when the
            // owner is gone. Ownership stays as it is here, since the answer comes as a transfer
            // of its own.
            if ((believed == local || localIsMaster) && (view->ownerActor == local || (localIsMaster && !view->get_OwnerPresent())) && peer)
                peer->RaiseCallback(NetworkCallback::OnOwnershipRequested, {Value(view->networkId), BoxPlayer(peer->PlayerById(requester))});
            return;
        default: return;
    }
}

// Sets the new owner a transfer names, if its sender had the right to hand the view on, and tells
// the game through a callback. A view that does not exist here is passed over after the log line.
void NetworkedObjects::HandleOwnershipTransfer(const Value& content, int32_t sender)
{
    const std::vector<int32_t> transfer = IntsOf(content);
    if (transfer.size() != 2)
    {
        LogError("an ownership transfer from " + PlayerText(sender) + " that is not two numbers is dropped");
        return;
    }
    if (RoomNetwork::LogDetail() >= 1)
        LogInfo("the view " + std::to_string(transfer[0]) + " goes to " + PlayerText(transfer[1]));
    NetworkedView* view = NetworkedView::ViewWithId(transfer[0]);
    if (view == nullptr)
        return;
    // Only the owner hands a view on, or the master client for a view whose owner is gone.
    const bool fromOwner = sender == view->ownerActor;
    const bool fromMaster = sender == MasterActor() && !view->get_OwnerPresent();
    // The sender's own echo after it set the new owner at once.
    const bool ownEcho = sender == LocalActor() && view->ownerActor == transfer[1];
    if (!fromOwner && !fromMaster && !ownEcho)
    {
        LogWarning("an ownership transfer of " + view->ToText() + " from " + PlayerText(sender) + ", who does not own it, is refused");
        return;
    }
    RoomNetworkPeer* peer = Peer();
    // On the sender's own echo the view already names the new owner, so the previous one is taken
    // from the stored state and that state is left alone. If actor 2 has already set the owner to
    // 5, its echo finds 5 in the view, while other clients still find 2 there.
    const int32_t previous = ownEcho && !fromOwner ? StateOf(view).previousOwner : view->ownerActor;
    if (!ownEcho || fromOwner)
        StateOf(view).previousOwner = view->ownerActor;
    view->ownershipTransferred = true;
    view->ownerActor = transfer[1];
    if (peer)
        peer->RaiseCallback(NetworkCallback::OnOwnershipChanged,
            {Value(view->networkId), BoxPlayer(peer->PlayerById(transfer[1])), BoxPlayer(peer->PlayerById(previous))});
}

// Goes round the range from the last number given out, so an id just freed is not used again at
// once and late events for the old object are unlikely to meet a new one. With 1000 ids an owner,
// actor 3 and a last number of 7, the next candidate is 3008. The number 0 is skipped in every
// range, and a range with nothing free throws.
int32_t NetworkedObjects::NextFreeViewId(int32_t actor)
{
    if (actor == 0)
    {
        int32_t sub = m_LastSceneSubId;
        for (int32_t step = 0; step < kViewIdsPerOwner - 1; ++step)
        {
            sub = (sub + 1) % kViewIdsPerOwner;
            if (sub == 0)
                continue;
            if (m_Views.count(sub) == 0)
            {
                m_LastSceneSubId = sub;
                return sub;
            }
        }
    }
    else
    {
        const int32_t base = actor * kViewIdsPerOwner;
        int32_t sub = m_LastPlayerSubId;
        for (int32_t step = 0; step < kViewIdsPerOwner - 1; ++step)
        {
            sub = (sub + 1) % kViewIdsPerOwner;
            if (sub == 0)
                continue;
            const int32_t id = base + sub;
            if (m_Views.count(id) == 0 && std::find(m_ManualViewIds.begin(), m_ManualViewIds.end(), id) == m_ManualViewIds.end())
            {
                m_LastPlayerSubId = sub;
                return id;
            }
        }
    }
    throw std::runtime_error("no free view id is left for the actor " + std::to_string(actor));
}

// The id is noted as reserved, so NextFreeViewId passes over it even while no view bears it. It
// stays so until it is released or the client leaves the room.
int32_t NetworkedObjects::ReserveLocalViewId()
{
    const int32_t id = NextFreeViewId(LocalActor());
    m_ManualViewIds.push_back(id);
    return id;
}

int32_t NetworkedObjects::ReserveSceneViewId()
{
    if (!RoomNetwork::LocalIsMaster())
    {
        LogError("only the master client reserves scene view ids");
        return -1;
    }
    const int32_t id = NextFreeViewId(0);
    m_ManualViewIds.push_back(id);
    return id;
}

// The ids differ although none is registered yet, because each call moves the scene counter on.
std::vector<int32_t> NetworkedObjects::SceneViewIdBlock(int32_t count)
{
    std::vector<int32_t> ids;
    for (int32_t i = 0; i < count; ++i)
        ids.push_back(NextFreeViewId(0));
    return ids;
}

// Gives up the reservation but leaves a view that bears the id registered. While it is,
// NextFreeViewId still finds the id in use and does not hand it out.
void NetworkedObjects::ReleaseViewId(int32_t viewId)
{
    m_ManualViewIds.erase(std::remove(m_ManualViewIds.begin(), m_ManualViewIds.end(), viewId), m_ManualViewIds.end());
    if (auto found = m_Views.find(viewId); found != m_Views.end() && S::Object::op_Implicit(found->second))
        LogWarning("the released view id " + std::to_string(viewId) + " is still used by " + found->second->ToText());
}

bool NetworkedObjects::IsReservedViewId(int32_t viewId) const
{
    return std::find(m_ManualViewIds.begin(), m_ManualViewIds.end(), viewId) != m_ManualViewIds.end();
}

// ---- Interest groups -----------------------------------------------------------------------

bool NetworkedObjects::SetInterestGroups(const std::vector<uint8_t>* disable, const std::vector<uint8_t>* enable)
{
    // A null list changes nothing, an empty one means all groups, and a filled one means those
    // named. Disabling comes first, so an empty disable list together with 4 to enable leaves
    // group 4 as the one received, and a group in both lists ends up on.
    if (disable != nullptr)
    {
        if (disable->empty())
            m_ReceivingGroups.clear();
        for (uint8_t group : *disable)
            group == 0 ? LogError("interest group 0 cannot be switched off") : (void)m_ReceivingGroups.erase(group);
    }
    if (enable != nullptr)
    {
        if (enable->empty())
            for (int32_t group = 0; group < 256; ++group)
                m_ReceivingGroups.insert(static_cast<uint8_t>(group));
        for (uint8_t group : *enable)
            group == 0 ? LogError("interest group 0 cannot be switched on") : (void)m_ReceivingGroups.insert(group);
    }
    RoomNetworkPeer* peer = Peer();
    // The local set has changed by now even when there is no peer, in which case the result is
    // false.
    return peer != nullptr && peer->SendGroupChange(disable, enable);
}

// Blocks a group for sending on this client alone. SendViewUpdates reads the set on its next pass,
// and the room is not told.
void NetworkedObjects::SetSendingEnabled(uint8_t group, bool enabled)
{
    if (enabled)
        m_BlockedGroups.erase(group);
    else
        m_BlockedGroups.insert(group);
}

// Blocking comes first, so a group named in both lists ends up sending. An empty list changes
// nothing here, unlike in SetInterestGroups, where it stands for all groups.
void NetworkedObjects::SetSendingEnabled(const std::vector<uint8_t>* disable, const std::vector<uint8_t>* enable)
{
    if (disable != nullptr)
        for (uint8_t group : *disable)
            m_BlockedGroups.insert(group);
    if (enable != nullptr)
        for (uint8_t group : *enable)
            m_BlockedGroups.erase(group);
}
}
