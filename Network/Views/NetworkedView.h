#pragma once
// The script side of networked objects: the view component that gives a game
// object its network identity in a room, the behaviour bases of networked
// components, the record handed to remote calls and serialisation methods,
// and the marker of methods that may be called from the network.
#include "Network/RoomLayer/RoomValueTypes.h"
#include "Network/RoomLayer/SerializationStream.h"
#include "Network/Rooms/RoomPlayer.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

#include <string>

namespace Rooms
{
class NetworkedObjects;
struct NetworkedView;

enum class SyncMode : int32_t
{
    NoSync = 0,
    ReliableDeltas = 1,
    UnreliableAlways = 2,
    UnreliableWhenChanged = 3,
};

enum class TransformSyncParts : int32_t
{
    Position = 0,
    Rotation = 1,
    Scale = 2,
    PositionRotation = 3,
    PositionRotationScale = 4,
};

enum class RigidbodySyncParts : int32_t
{
    Velocity = 0,
    AngularVelocity = 1,
    Both = 2,
};

enum class OwnershipMode : int32_t
{
    Locked = 0,
    OpenTakeover = 1,
    ApprovalRequired = 2,
};

enum class CallTarget : int32_t
{
    Everyone = 0,
    EveryoneElse = 1,
    MasterOnly = 2,
    EveryoneCached = 3,
    EveryoneElseCached = 4,
    EveryoneThroughServer = 5,
    EveryoneCachedThroughServer = 6,
};

// What a serialisation method or a remote call learns of the data it got.
struct ViewMessageInfo
{
    int32_t sentAtMs = 0;
    RoomLayer::PlayerRef sender;
    NetworkedView* view = nullptr;
    double SentTime() const { return static_cast<uint32_t>(sentAtMs) / 1000.0; }
};

// The same record as scripts receive it.
struct PelionMessageInfo : System::Object
{
    int32_t sentAtMs = 0;
    RoomPlayer* sender = nullptr;
    NetworkedView* view = nullptr;

    static PelionMessageInfo* Of(const ViewMessageInfo& info);
    double get_SentTime() const { return static_cast<uint32_t>(sentAtMs) / 1000.0; }
};

// Marks a behaviour method that a remote call may run.
struct RemoteCallable : System::Attribute
{
};

// A component that writes its state into a view's update and reads it back.
// C++ components implement it; script classes declare a method OnViewSerialize
// (stream, info) instead.
class ViewObserver
{
public:
    virtual ~ViewObserver() = default;
    virtual void OnViewSerialize(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info) = 0;
};

// The stream as scripts see it while their OnViewSerialize runs.
struct ViewStream : System::Object
{
    RoomLayer::SerializationStream* stream = nullptr;

    bool get_IsWriting() const { return stream != nullptr && stream->IsWriteMode(); }
    bool get_IsReading() const { return stream != nullptr && stream->IsReadMode(); }
    int32_t get_Count() const { return stream != nullptr ? stream->Count() : 0; }
    void SendNext(System::Object* value);
    System::Object* ReceiveNext();
};

struct NetworkedBehaviour : SedgeEngine::MonoBehaviour
{
    NetworkedView* cachedView = nullptr;
    NetworkedView* get_View();
};

struct NetworkedView : NetworkedBehaviour
{
    // Read by the views pass for every view: kept together after the engine object's address, so
    // the pass waits for one or two lines of the object, not three.
    int32_t ownerActor = 0;
    uint8_t interestGroup = 0;
    bool unchangedSentReliably = false;
    bool ownershipTransferred = false;
    int32_t syncMode = 0;
    int32_t transformParts = 3;
    int32_t networkId = 0;
    System::Collections::Generic::List<SedgeEngine::Component*>* syncedComponents = nullptr;
    int32_t levelPrefix = -1;
    int32_t rigidbodyParts = 2;
    int32_t ownershipMode = 0;
    int32_t spawnId = 0;
    int32_t lastKnownMaster = -1;
    bool awakeDone = false;
    bool spawnedAtRuntime = false;
    bool unlisted = false;
    sr::Array<SedgeEngine::MonoBehaviour*>* callTargets = nullptr;
    // The client whose registry holds the view (several clients share a scene in tests).
    NetworkedObjects* layer = nullptr;

    int32_t get_networkId() const { return networkId; }
    void set_networkId(int32_t id);
    int32_t get_creatorActor() const;
    bool get_IsSceneObject() const { return get_creatorActor() == 0; }
    int32_t get_ownerActor() const { return ownerActor; }
    RoomPlayer* get_Owner() const;
    bool get_OwnerPresent() const;
    bool get_IsLocallyControlled() const;
    int32_t get_levelPrefix();
    void set_levelPrefix(int32_t value) { levelPrefix = value; }
    // The data of the instantiation that made the view (null: none); read from the layer before start-up.
    std::shared_ptr<Realtime::ArrayValue> SpawnData();
    void SetSpawnData(std::shared_ptr<Realtime::ArrayValue> data);
    // The same as scripts see it: one boxed object per value.
    sr::Array<System::Object*>* get_spawnData();
    void set_spawnData(sr::Array<System::Object*>* data);
    SyncMode Mode() const { return static_cast<SyncMode>(syncMode); }

    // Engine messages.
    void Awake();
    void OnDestroy();
    void OnMasterClientChanged(const RoomLayer::PlayerRef& master);

    void AddObserved(SedgeEngine::Component* component);
    void WriteObserved(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info);
    void ReadObserved(RoomLayer::SerializationStream& stream, const ViewMessageInfo& info);

    // Ownership.
    void AskForOwnership();
    void HandOverOwnership(int32_t actor);

    // Remote calls (arguments as the network carries them).
    void CallRemote(const std::string& method, CallTarget target, std::vector<Realtime::Value> arguments);
    void CallRemote(const std::string& method, const RoomLayer::PlayerRef& player, std::vector<Realtime::Value> arguments);
    void CallRemoteSecure(const std::string& method, CallTarget target, bool encrypt, std::vector<Realtime::Value> arguments);
    // The script form: boxed arguments.
    void RPC(System::String* method, int32_t target, sr::Array<System::Object*>* arguments);
    void RefreshCallTargets();

    std::string ToText();

    static NetworkedView* GetView(SedgeEngine::Component* component);
    static NetworkedView* GetViewOfObject(SedgeEngine::GameObject* gameObject);
    static NetworkedView* ViewWithId(int32_t viewId);
};

// The views of a game object and its children, inactive ones included, in order.
std::vector<NetworkedView*> GetViewsInChildren(SedgeEngine::GameObject* gameObject);

// Declares the classes above into the rooms image (once).
void RegisterNetworkViews(sr::Image* image);
}
