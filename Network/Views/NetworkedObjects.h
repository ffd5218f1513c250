#pragma once
// One client's networked objects: the registry of its views, the serialisation
// events that carry their state (delta-compressed where the view asks for it),
// instantiation, destruction and ownership across the room, remote calls, and
// interest groups. The rooms layer's peer hands it the object events it receives
// and the moments of the service loop; it sends through the same peer. Each
// client session of the layer has one (RoomNetwork::Config().Objects).
#include "Network/Realtime/Protocol/TypeCodedSerializer.h"
#include "Network/RoomLayer/RoomNetworkPeer.h"
#include "Network/Views/NetworkedView.h"
#include "Network/Views/ViewValues.h"

#include <array>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

class GameObject;
namespace Sedge
{
class Component;
}
namespace SedgeEngine
{
struct GameObject;
struct AsyncOperation;
}

namespace Rooms
{
// Supplied by a game that keeps its own objects: the layer then never loads,
// clones or destroys objects itself.
struct NetworkCallbacksBehaviour;

class SpawnPool
{
public:
    virtual ~SpawnPool() = default;
    virtual SedgeEngine::GameObject* Spawn(const std::string& prefabName, RoomLayer::NetVector3 position, RoomLayer::NetRotation rotation) = 0;
    virtual void Despawn(SedgeEngine::GameObject* gameObject) = 0;
};

// A view's state that scripts do not see.
struct ViewState
{
    std::shared_ptr<Realtime::ArrayValue> lastSentState;
    std::shared_ptr<Realtime::ArrayValue> lastReceivedState;
    std::shared_ptr<Realtime::ArrayValue> spawnData;
    // Serialisation method per observed script component (null: none found).
    std::unordered_map<const SedgeEngine::Component*, const sr::Method*> observerMethods;
    // The owner before the last transfer: its updates still in flight are dropped quietly.
    int32_t previousOwner = 0;
    // Its id goes back to the free ones when the view is destroyed.
    bool releaseIdWhenGone = false;
    // The vectors and rotations of its records, and the record itself, reused once nothing holds them.
    ReusedBoxes boxes;
    std::shared_ptr<Realtime::ArrayValue> reusedRecord;
};

class NetworkedObjects : public RoomLayer::NetworkObjectEvents
{
public:
    static constexpr int32_t kViewsPerMessage = 10;
    // Change thresholds of the nearly-equal test (settings: squared distance, degrees, difference).
    static inline float VectorPrecision = 9.9e-05f;
    static inline float QuaternionPrecision = 1.0f;
    static inline float FloatPrecision = 0.01f;

    // The current session's layer, made and installed on first use.
    static NetworkedObjects& Current();
    // Whether the layer still exists (a view may outlive its client's session).
    static bool IsLive(const NetworkedObjects* layer);

    NetworkedObjects();
    ~NetworkedObjects() override;

    // The peer's events and moments.
    void ObjectEventArrived(uint8_t code, const Realtime::Value& content, int32_t sender) override;
    void SendViewUpdates() override;
    void ForgetLastViewUpdates() override;
    void PlayerLeftRoom(int32_t actor) override;
    void LocalLeftRoom() override;
    void RoomPropertiesChanged(const Realtime::KeyValueTable& properties, int32_t sender) override;

    // Views and their updates.
    std::shared_ptr<Realtime::ArrayValue> CollectViewUpdate(NetworkedView* view);
    // The view's record in the wire format at the end of `out`, the same bytes the serializer
    // writes for CollectViewUpdate's array; false (nothing written) when there is nothing to send.
    // Views that observe only transforms are written without building values.
    bool WriteViewUpdate(NetworkedView* view, Realtime::ByteStream& out);
    // The same after its key ('b', key), as a batch of an update event holds it.
    bool WriteKeyedViewUpdate(NetworkedView* view, Realtime::ByteStream& out, uint8_t key);
    // An update event's content is written where its records are gathered: a head of this many
    // bytes, then `count` records one after another, each after its key (a byte: 10, 11, ...).
    static constexpr int32_t kUpdateBatchHead = 3;
    // Fills the head (at `start`) and adds the rest at the end: the table the serializer writes for the
    // records with the server time under key 0 and the scene prefix (when not negative) under key 1.
    static void CloseUpdateBatch(Realtime::ByteStream& batch, uint8_t count, int32_t serverTime, int16_t prefix, int32_t start = 0);
    void ApplyViewUpdate(const Realtime::Value& record, const RoomLayer::PlayerRef& sender, int32_t sentAtMs, int32_t prefix);
    static std::shared_ptr<Realtime::ArrayValue> CompressAgainstPrevious(std::shared_ptr<Realtime::ArrayValue> previous,
        std::shared_ptr<Realtime::ArrayValue> current);
    static std::shared_ptr<Realtime::ArrayValue> ExpandAgainstPrevious(const std::shared_ptr<Realtime::ArrayValue>& lastReceived,
        std::shared_ptr<Realtime::ArrayValue> incoming);
    static bool NearlyEqual(const Realtime::Value& a, const Realtime::Value& b);
    static bool NearlyEqual(const Realtime::ArrayValue* a, const Realtime::ArrayValue* b);
    void RegisterView(NetworkedView* view);
    bool UnlistView(NetworkedView* view);
    NetworkedView* FindView(int32_t viewId);
    const std::map<int32_t, NetworkedView*>& Views() const { return m_Views; }
    ViewState& StateOf(const NetworkedView* view) { return m_ViewStates[view]; }
    void ForgetView(const NetworkedView* view) { m_ViewStates.erase(view); }

    // Instantiation, destruction, ownership.
    std::shared_ptr<Realtime::KeyValueTable> SendSpawn(const std::string& prefabName, RoomLayer::NetVector3 position,
        RoomLayer::NetRotation rotation, uint8_t group, const std::vector<int32_t>& viewIds,
        std::shared_ptr<Realtime::ArrayValue> data, bool roomOwned);
    SedgeEngine::GameObject* SpawnFromEvent(const Realtime::KeyValueTable& content, const RoomLayer::PlayerRef& sender,
        SedgeEngine::GameObject* prefab);
    void StoreSpawnData(int32_t spawnId, std::shared_ptr<Realtime::ArrayValue> data) { m_SpawnData[spawnId] = std::move(data); }
    std::shared_ptr<Realtime::ArrayValue> FetchSpawnData(int32_t spawnId) const;
    void DropSpawnData(int32_t spawnId) { m_SpawnData.erase(spawnId); }
    void DestroyNetworkObject(SedgeEngine::GameObject* gameObject, bool localOnly);
    void DestroyObjectsOfActor(int32_t actor, bool localOnly);
    void DestroyAllObjects(bool localOnly);
    void CleanUpSpawnedObjects(bool destroyObjects);
    void SendDestroyAndUncache(int32_t spawnId, int32_t creator, bool spawnedAtRuntime);
    void UncacheActorSpawns(int32_t actor);
    void UncacheActorCalls(int32_t actor);
    void UncacheViewCalls(const NetworkedView* view);
    void ClearRoomEventCache();
    // Offered to games; nothing in the layer calls them.
    void ClearActorEventCache(int32_t actor);
    void RaiseCacheModeSeven();
    // Raises the ids of registered views whose owner is not in the room (no handler here); answers them.
    std::vector<int32_t> SendOrphanViewIds();
    void SendDestroyOfActor(int32_t actor);
    void SendDestroyEverything();
    void SendOwnershipRequest(int32_t viewId, int32_t believedOwner);
    void SendOwnershipTransfer(int32_t viewId, int32_t newOwner);

    // View ids: 1000 a creator (RoomNetwork's ViewIdsPerOwner).
    static constexpr int32_t kViewIdsPerOwner = 1000;
    int32_t NextFreeViewId(int32_t actor);
    int32_t ReserveLocalViewId();
    int32_t ReserveSceneViewId();
    std::vector<int32_t> SceneViewIdBlock(int32_t count);
    void ReleaseViewId(int32_t viewId);
    bool IsReservedViewId(int32_t viewId) const;

    // Remote calls.
    void SendRemoteCall(NetworkedView* view, const std::string& method, CallTarget target, const RoomLayer::PlayerRef& player,
        bool encrypt, const std::vector<Realtime::Value>& arguments);
    void ExecuteRemoteCall(const Realtime::KeyValueTable* content, int32_t sender);
    static bool ArgumentsMatch(const std::vector<sr::Parameter>& parameters, const std::vector<const sr::Class*>& kinds);
    void UncacheViewCallsIfAllowed(const NetworkedView* view);
    void UncacheGroupCalls(uint8_t group);

    // Interest groups.
    bool SetInterestGroups(const std::vector<uint8_t>* disable, const std::vector<uint8_t>* enable);
    void SetSendingEnabled(uint8_t group, bool enabled);
    void SetSendingEnabled(const std::vector<uint8_t>* disable, const std::vector<uint8_t>* enable);
    bool ReceivesGroup(uint8_t group) const { return group == 0 || m_ReceivingGroups.count(group) > 0; }
    bool SendsGroup(uint8_t group) const { return m_BlockedGroups.count(group) == 0; }
    // Drops registry entries whose view is gone (after a scene load).
    void AfterSceneLoad();
    int16_t roomLevelPrefix = -1;

    // Where prefabs come from by name (default: the engine's resources); tests and demos add their own.
    std::function<SedgeEngine::GameObject*(const std::string&)> PrefabSource;
    bool CachePrefabs = true;
    // The prefab of that name (cached, a failed look-up too).
    SedgeEngine::GameObject* Prefab(const std::string& name);
    SpawnPool* Pool = nullptr;
    // Scenes follow the master client: it publishes its scene in the room's properties,
    // the others load what it published (SceneLoader: the engine's single load by default).
    bool SyncSceneWithMaster = false;
    bool pausedForLevelLoad = false;
    // Replaces the synced loads of the followers (scene, asynchronous flag); tests and demos.
    std::function<void(const Realtime::Value&, bool)> SceneLoader;
    // The asynchronous scene load in progress (held while it runs), or none.
    void KeepPendingSceneLoad(SedgeEngine::AsyncOperation* operation);
    SedgeEngine::AsyncOperation* PendingSceneLoad() const;

    // Explicit receivers of the layer's callbacks (each game object once); none goes back to
    // the registered callback behaviours.
    void SetMessageTargets(const std::vector<SedgeEngine::GameObject*>* targets);
    std::vector<SedgeEngine::GameObject*> MessageTargets() const;
    // The component type RefreshMessageTargets looks for when given none (none: every script component).
    System::Type* MessageTargetType = nullptr;
    // MessageTargets becomes the game objects carrying a live component of the type.
    void RefreshMessageTargets(System::Type* type = nullptr);
    static constexpr const char* kSceneKey = "curScn";
    static constexpr const char* kAsyncSceneKey = "curScnAsync";
    void PublishLevelIfSynced(const Realtime::Value& level, bool asynchronous);
    void LoadSceneFromRoomProperties();
    // The engine's scene-loaded notification: the registry tidied, the queue on again, the scene published.
    void SceneLoaded();

    // Settings of the remote calls.
    bool ReuseRpcTargetLists = false;
    bool RunRpcCoroutines = true;

    // The behaviours that hear the layer's callbacks by name (they add themselves while enabled).
    void AddCallbackTarget(NetworkCallbacksBehaviour* behaviour);
    void RemoveCallbackTarget(NetworkCallbacksBehaviour* behaviour);

    // Counters for diagnostics and the statistics window.
    int32_t UpdateEventsSent = 0;
    int32_t UpdateRecordsSent = 0;

private:
    RoomLayer::RoomNetworkPeer* Peer() const;
    int32_t LocalActor() const;
    int32_t MasterActor() const;
    int32_t ServerClock() const;
    bool Raise(uint8_t code, const Realtime::Value& content, bool reliable, const RoomLayer::EventSendOptions* options);
    // One update event's content, its records written in the format after the head as they are collected.
    // The content starts after room for the operation's head: the whole message goes to the transport as it is.
    static constexpr int32_t kBatchContentStart = RoomLayer::RoomOperationsPeer::kWrittenEventHead;
    struct RecordBatch
    {
        RecordBatch() { records.SetPosition(kBatchContentStart + kUpdateBatchHead); }
        Realtime::ByteStream records;
        uint8_t count = 0;
        // A copy of the content for a transport that takes only values, used again while no queued operation holds it.
        std::shared_ptr<Realtime::EncodedValue> content;
    };
    void RaiseBatch(RecordBatch& batch, uint8_t group, bool reliable, int32_t serverTime);
    RecordBatch& BatchFor(bool reliable, uint8_t group)
    {
        std::unique_ptr<RecordBatch>& batch = (reliable ? m_ReliableBatches : m_UnreliableBatches)[group];
        return batch ? *batch : NewBatch(batch);
    }
    static RecordBatch& NewBatch(std::unique_ptr<RecordBatch>& slot);
    // With a key (0..255), the record goes after it ('b', key).
    bool WriteTransformsRecord(NetworkedView& view, Realtime::ByteStream& out, int32_t key = -1);
    // WriteViewUpdate's record, after its key when one is given (0..255).
    bool WriteUpdate(NetworkedView* view, Realtime::ByteStream& out, int32_t key);
    void HandleDespawn(const Realtime::Value& content, int32_t sender);
    void HandleDespawnActor(const Realtime::Value& content, int32_t sender);
    void HandleOwnershipRequest(const Realtime::Value& content, int32_t requester);
    void HandleOwnershipTransfer(const Realtime::Value& content, int32_t sender);
    bool SpawnIdsAllowed(const std::vector<int32_t>& viewIds, int32_t sender) const;
    const std::vector<const sr::Method*>& MarkedMethods(const sr::Class* type);
    // A method's parameter list: the runtime's method record keeps it for the program's lifetime.
    static const std::vector<sr::Parameter>& CachedParameters(const sr::Method* method) { return method->parameters; }
    void ReceiveCallback(RoomLayer::NetworkCallback callback, const RoomLayer::CallbackArguments& arguments);

    std::map<int32_t, NetworkedView*> m_Views;
    // Counts the registry's changes: the views pass walks a copy in id order, one array, made again after one.
    uint32_t m_ViewsVersion = 0;
    struct SendSlot
    {
        NetworkedView* view;
        // The game object read from the view's engine object, which keeps it for life: the pass reads the
        // engine object only when the view has another one.
        const Sedge::Component* native = nullptr;
        ::GameObject* gameObject = nullptr;
        // The view's own transform when it observes that alone, found for this list with this item array at
        // this version: a change of its item goes through the list, which moves the version.
        const void* observedList = nullptr;
        // Where the list keeps its items, count and version: the line the pass reads of it.
        const void* observedFields = nullptr;
        const void* observedItems = nullptr;
        ::Transform* ownTransform = nullptr;
        int32_t id;
        int32_t observedVersion = 0;
        // Whether that game object was active in the hierarchy, as of the engine's activity stamp: the
        // object is read again only once any object's activity may have changed.
        uint32_t activeStamp = 0;
        bool active = false;
        // What the last pass read besides (the hierarchy's fence and value array, the position and the
        // rotation): only asked for ahead of the view's turn, so an address gone stale costs nothing.
        std::array<const void*, 4> lastRead{};
    };
    // The record of a view observing its own transform alone, written from the slot: false when it observes more.
    static bool WriteOwnTransformRecord(SendSlot& slot, Realtime::ByteStream& out, uint8_t key);
    std::vector<SendSlot> m_SendOrder;
    static constexpr size_t kReadAhead = 8;
    uint32_t m_SendOrderVersion = ~0u;
    std::unordered_map<const NetworkedView*, ViewState> m_ViewStates;
    RoomLayer::SerializationStream m_ReadStream{false};
    RoomLayer::SerializationStream m_WriteStream{true};
    // Indexed by interest group: the views pass picks a view's batch directly.
    std::array<std::unique_ptr<RecordBatch>, 256> m_ReliableBatches;
    std::array<std::unique_ptr<RecordBatch>, 256> m_UnreliableBatches;
    Realtime::ByteStream m_Record;
    Realtime::TypeCodedSerializer m_Encoder;
    std::set<uint8_t> m_BlockedGroups;
    std::set<uint8_t> m_ReceivingGroups;
    RoomLayer::EventSendOptions m_SendOptions;
    std::map<int32_t, std::shared_ptr<Realtime::ArrayValue>> m_SpawnData;
    std::map<std::string, SedgeEngine::GameObject*> PrefabsByName;
    int32_t m_LastPlayerSubId = 0;
    int32_t m_LastSceneSubId = 0;
    std::vector<int32_t> m_ManualViewIds;
    // The scene this client last published as master client; put back over a guest's write.
    Realtime::Value m_PublishedScene;
    std::unordered_map<const sr::Class*, std::vector<const sr::Method*>> m_MarkedMethods;
    std::vector<NetworkCallbacksBehaviour*> m_CallbackTargets;
    uint32_t pendingSceneLoad = 0xffffffffu;
    // Strong handles of the explicit callback receivers; unset, the registered callback behaviours hear them.
    std::optional<std::vector<uint32_t>> m_MessageTargets;
};
}

namespace Rooms
{
// The static entry points of networked objects, remote calls and interest groups
// (beside RoomNetwork's rooms and players): each checks the connection and the
// caller's role, logs a refusal, and hands the work to the current client's layer.
class RoomNetworkObjects
{
public:
    static bool SpawnOnlyInRoom;
    static SedgeEngine::GameObject* SpawnNetworked(const std::string& prefabName, RoomLayer::NetVector3 position,
        RoomLayer::NetRotation rotation, uint8_t group, std::shared_ptr<Realtime::ArrayValue> data = nullptr);
    static SedgeEngine::GameObject* SpawnRoomObject(const std::string& prefabName, RoomLayer::NetVector3 position,
        RoomLayer::NetRotation rotation, uint8_t group, std::shared_ptr<Realtime::ArrayValue> data = nullptr);
    static void Despawn(NetworkedView* view);
    static void Despawn(SedgeEngine::GameObject* gameObject);
    // std::invalid_argument for a null player.
    static void DespawnPlayerObjects(const RoomLayer::PlayerRef& player);
    static void DespawnPlayerObjects(int32_t actor);
    static void DespawnAll();
    static void ClearBufferedCalls(const RoomLayer::PlayerRef& player);
    static void ClearBufferedCalls(NetworkedView* view);
    static void ClearBufferedCallsInGroup(uint8_t group);
    static void CallRemote(NetworkedView* view, const std::string& method, CallTarget target, bool encrypt,
        const std::vector<Realtime::Value>& arguments);
    static void CallRemote(NetworkedView* view, const std::string& method, const RoomLayer::PlayerRef& player, bool encrypt,
        const std::vector<Realtime::Value>& arguments);
    static void SetInterestGroups(const std::vector<uint8_t>* disable, const std::vector<uint8_t>* enable);
    static void SetInterestGroups(uint8_t group, bool enabled);
    static void SetSendingEnabled(uint8_t group, bool enabled);
    static void SetScenePrefix(int16_t prefix);
    static int16_t ScenePrefix();
    // The master client's scene loads that the others follow (with SyncSceneWithMaster).
    static void LoadSceneSynced(const std::string& sceneName);
    static void LoadSceneSynced(int32_t sceneIndex);
    // The same in the background: the engine's operation, kept by the layer until it is done.
    static SedgeEngine::AsyncOperation* LoadSceneSyncedAsync(const std::string& sceneName);
    static SedgeEngine::AsyncOperation* LoadSceneSyncedAsync(int32_t sceneIndex);
};
}
