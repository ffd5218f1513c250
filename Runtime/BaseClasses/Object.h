#pragma once
// Object: the base of every engine object. Each live object has a signed 32-bit
// instance ID; a process-wide map turns IDs into objects and one set per class
// lists the live objects of that class.
#include <atomic>
#include <cstddef>
#include <cstdint>

#include "Runtime/Allocator/MemoryLabels.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/ScriptingTypes.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

class SequentialBinaryWrite;
class SequentialBinaryRead;
class InstanceIDRemapTransfer;
class TypeTreeBuilder;
class SafeBinaryRead;
class GameObject;
namespace Sedge { class Component; }

// Modes passed to AwakeFromLoad by their callers.
enum AwakeFromLoadMode : int32_t
{
    kDefaultAwakeFromLoad = 0,          // component added to an inactive game object
    kDidLoadThreaded = 3,               // data just read by the persistent manager
    kInstantiateOrCreateFromCodeAwakeFromLoad = 4,
    kActivateAwakeFromLoad = 8,         // activation; component added to an active game object
    kAnimationAwakeFromLoad = 16,       // animation wrote fields directly
};

// Event codes passed to event callbacks. 0, 1 and 3 belong to other subsystems.
enum ObjectEvent : int32_t
{
    kWillDestroyEvent = 2,
};

typedef void (*ObjectEventCallback)(void* userData, void* object, int event);

struct EventCallbackEntry
{
    void* userData;
    EventCallbackEntry* next;
    ObjectEventCallback callback;
    int32_t refCount; // atomic
};

// Hide flags: 7 bits. The object model reads only the exclusion flag.
enum : int32_t
{
    kHideFlagsDontSave = 4,
};

class Object
{
public:
    // Header word layout.
    enum : uint32_t
    {
        kMemLabelBits = 12,
        kMemLabelMask = 0xFFF,
        kScratchMarkBit = 1u << 12,
        kHideFlagsShift = 13,
        kHideFlagsMask = 0x7Fu << 13,
        kPersistentBit = 1u << 20,
        kTypeIndexShift = 21,
        kTypeIndexUnset = 2047,
    };

    explicit Object(MemLabelId label);
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    // Virtual operations, in slot order; subclasses append theirs after these.
    virtual ~Object();
    virtual void CleanupBeforeDestroy() {}
    virtual void AwakeFromLoad(AwakeFromLoadMode /*mode*/) {}
    virtual void RebuildAfterReload() {}
    virtual void CheckConsistency() {}
    virtual void Reset() {}
    virtual void ResetFromContext() {}
    virtual bool IsScriptComponent() const { return false; }
    virtual const TypeRecord* GetTypeRecord() const { return &s_TypeRecord; }
    virtual const char* GetName() const { return ""; }
    virtual void SetName(const char* /*name*/) {}
    virtual bool ClassQueryA() const { return false; }
    virtual void SetHideFlags(int flags);
    virtual int64_t GetMemoryUsage() const { return 0; }
    virtual void SetScriptingWrapper(ScriptingObjectPtr wrapper);
    virtual bool UsesInstanceTypeTree() const { return false; }
    // For a host whose tree follows its script: the script's class, null without one.
    virtual ScriptingClassPtr GetInstanceTypeTreeClass() const { return nullptr; }
    virtual void WriteBinary(SequentialBinaryWrite& transfer);
    virtual void ReadBinary(SequentialBinaryRead& transfer);
    virtual void RemapInstanceIDs(InstanceIDRemapTransfer& transfer);
    virtual void BuildTypeTree(TypeTreeBuilder& transfer);
    virtual void ReadSafeBinary(SafeBinaryRead& transfer);

    // Object transfers no field of its own.
    template<class TransferFunction>
    void Transfer(TransferFunction&) {}

    static const TypeRecord* GetTypeStatic() { return &s_TypeRecord; }
    static TypeRecord s_TypeRecord;

    int32_t GetInstanceID() const { return m_InstanceID; }
    RuntimeTypeIndex GetTypeIndex() const { return m_HeaderWord >> kTypeIndexShift; }
    MemLabelId GetMemoryLabel() const { return MemLabelId(int32_t(m_HeaderWord & kMemLabelMask)); }
    int GetHideFlags() const { return int((m_HeaderWord & kHideFlagsMask) >> kHideFlagsShift); }
    bool IsPersistent() const { return (m_HeaderWord & kPersistentBit) != 0; }
    void SetIsPersistent(bool persistent)
    {
        m_HeaderWord = persistent ? (m_HeaderWord | kPersistentBit) : (m_HeaderWord & ~kPersistentBit);
    }
    uint32_t GetHeaderWord() const { return m_HeaderWord; }
    // A mark one pass over a batch of objects may set and must clear again (the
    // load's repair marks its batch, so that a membership test needs no set).
    bool HasScratchMark() const { return (m_HeaderWord & kScratchMarkBit) != 0; }
    void SetScratchMark(bool on)
    {
        m_HeaderWord = on ? (m_HeaderWord | kScratchMarkBit) : (m_HeaderWord & ~kScratchMarkBit);
    }
    const char* GetClassName() const { return GetTypeRecord()->className; }

    // The class test on the runtime type index in the header word.
    bool Is(const TypeRecord* type) const
    {
        return (uint32_t)(GetTypeIndex() - type->runtimeTypeIndex) < type->descendantCount;
    }
    template<class T>
    bool Is() const { return Is(T::GetTypeStatic()); }

    EventCallbackEntry* GetEventCallbacks() const { return m_EventCallbacks; }
    const ManagedObjectHandle& GetScriptWrapperHandle() const { return m_ScriptWrapper; }
    ScriptingObjectPtr GetCachedScriptingObject() const { return m_ScriptWrapper.Resolve(); }
    bool HasScriptingWrapper() const { return m_ScriptWrapper.HasTarget(); }

    // --- instance IDs and registration
    static Object* AssignNewInstanceID(Object* object);
    static Object* AssignNewInstanceIDNoLock(Object* object);
    static void RegisterObject(Object* object);
    static void RegisterObjectNoLock(Object* object);
    static void RegisterObjectWithType(Object* object);
    // Makes room in the instance-ID map and the class sets for a batch about to be
    // registered, so registering it rebuilds no table. Under the object-map write lock.
    static void ReserveRegistrationsNoLock(Object* const* objects, size_t count);
    // Registers a batch in its order, as RegisterObjectNoLock one by one would
    // (with the reservation above). Under the object-map write lock.
    static void RegisterObjectsNoLock(Object* const* objects, size_t count);
    // Writes the instance ID and the class's type index without registering.
    void SetInstanceIDAndType(int32_t instanceID);

    // --- creation and deletion
    static Object* Produce(const TypeRecord* targetType, const TypeRecord* produceType, int32_t instanceID,
        MemLabelId label, ObjectCreationMode mode);
    // Made with the given ID as Produce would under the held object-map lock, but
    // left unregistered: the caller registers a batch of them (RegisterObjectsNoLock).
    static Object* ProduceUnregisteredNoLock(const TypeRecord* type, int32_t instanceID, MemLabelId label);
    template<class T>
    static T* Produce(int32_t instanceID = 0, MemLabelId label = kMemBaseObject,
        ObjectCreationMode mode = kCreateObjectDefault)
    {
        return static_cast<T*>(Produce(T::GetTypeStatic(), T::GetTypeStatic(), instanceID, label, mode));
    }

    // --- lookups
    // Probe of the instance-ID map (under the object-map read lock); no loading.
    static Object* IDToPointer(int32_t instanceID);
    // The same probe by a caller that holds the object-map lock.
    static Object* IDToPointerNoLock(int32_t instanceID);
    static Object* FindObjectByInstanceIDLocked(int32_t instanceID, uint32_t flags);
    static bool IsObjectAvailable(int32_t instanceID);
    static void RemoveLiveInstanceIDs(int32_t* ids, size_t count);
    static void CollectObjectsOfType(const TypeRecord* type, dynamic_array<Object*>& out, bool sortByInstanceID = false);
    static void CollectInstanceIDsOfType(const TypeRecord* type, dynamic_array<int32_t>& out, bool sort = false);
    static size_t GetLiveObjectCount();
    // Changes whenever an object leaves the instance-ID map or its entry is given to
    // another object: objects known to be registered at one value still are while
    // it holds, without a lookup each.
    static uint64_t GetRegistryEpoch() { return s_RegistryEpoch.load(std::memory_order_relaxed); }

    // --- runtime state
    static void StaticInitialize();
    static void StaticCleanup();

    // Counter used for new run-time instance IDs (for tests that need fresh IDs).
    static int64_t GetInstanceIDCounter();
    // Takes the next value of that counter without an object (scene handles share it).
    static int32_t TakeInstanceIDCounterValue();

protected:
    template<class T> friend Object* ProduceObjectOfClass(MemLabelId, ObjectCreationMode);
    friend void UnregisterObject(Object* object);
    friend void AddToClassList(dynamic_array<Object*>& list, Object* object);
    friend void RemoveFromClassList(dynamic_array<Object*>& list, Object* object);
    friend void AddEventCallback(Object*, ObjectEventCallback, void*);
    friend void RemoveEventCallback(Object*, ObjectEventCallback, void*);
    friend void InvokeEventCallbacks(Object*, int);
    static bool EnterMapNoLock(Object* object);

    int32_t m_InstanceID;
    uint32_t m_HeaderWord;
    EventCallbackEntry* m_EventCallbacks;
    ManagedObjectHandle m_ScriptWrapper;
    // Position in its class's list of live objects (kNotListed when in none),
    // so registering and unregistering touch no hash table.
    uint32_t m_ClassListIndex;

public:
    enum : uint32_t { kNotListed = 0xFFFFFFFFu };

private:
    // Read once or more per object by batch operations: inline.
    static std::atomic<uint64_t> s_RegistryEpoch;
};

// Exclusion hide flag (value 4): left out of scene unloads and object searches.
inline bool HasExclusionHideFlag(const Object* object)
{
    return (object->GetHideFlags() & kHideFlagsDontSave) != 0;
}

// The object-map lock: guards the instance-ID map and the class sets. Writers
// (registration, unregistration with deletion) take it exclusively; readers share
// it. The thread that holds it exclusively may re-enter it either way, so that
// destructors and clean-ups that run under it can still look objects up.
void LockObjectMap();
void UnlockObjectMap();
bool IsObjectMapLockedByThisThread();
class ObjectMapReadLock
{
public:
    ObjectMapReadLock();
    ~ObjectMapReadLock();
    ObjectMapReadLock(const ObjectMapReadLock&) = delete;
    ObjectMapReadLock& operator=(const ObjectMapReadLock&) = delete;
private:
    bool m_Taken;
};
class ObjectMapWriteLock
{
public:
    ObjectMapWriteLock() { LockObjectMap(); }
    ~ObjectMapWriteLock() { UnlockObjectMap(); }
    ObjectMapWriteLock(const ObjectMapWriteLock&) = delete;
    ObjectMapWriteLock& operator=(const ObjectMapWriteLock&) = delete;
};

// --- creation and destruction protocol
void AddEventCallback(Object* object, ObjectEventCallback callback, void* userData);
void RemoveEventCallback(Object* object, ObjectEventCallback callback, void* userData);
bool HasEventCallback(const Object* object, ObjectEventCallback callback, void* userData);
void InvokeEventCallbacks(Object* object, int event);

// Callers hold the object-map lock.
void UnregisterObject(Object* object);
void DeleteObjectAndUnregister(Object* object);
void DeleteObjectLocked(Object* object);
void DeleteObjectNoLock(Object* object);
void DeleteObjectWithoutUnregister(Object* object);

bool IsPlayModeActive();
bool ShouldRunBehaviours();

// Script call restrictions: bit 2 (4) while objects are woken after loading,
// bit 0 (1) where immediate destruction is refused.
enum : uint32_t
{
    kScriptCallRestrictionNoImmediateDestroy = 1,
    kScriptCallRestrictionAwakeFromLoad = 4,
};
uint32_t GetScriptCallRestrictions();
uint32_t SetScriptCallRestrictions(uint32_t mask);

// Byte offset of m_InstanceID in every engine object (script code reads IDs there).
int GetOffsetOfInstanceIDInCPlusPlusObject();

// Factory used by class registration: constructs T under the label.
template<class T>
Object* ProduceObjectOfClass(MemLabelId label, ObjectCreationMode mode);
