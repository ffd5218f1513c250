#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/InstanceIDReservation.h"

#include <algorithm>
#include <atomic>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/InstanceIDTable.h"
#include "Runtime/BaseClasses/ObjectDefines.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Containers/hash_set.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Threads/ReaderWriterLock.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

TypeRecord Object::s_TypeRecord;
std::atomic<uint64_t> Object::s_RegistryEpoch{1};

namespace
{
// The live objects of one class, in no particular order: each object knows its
// position, so it enters at the end and leaves by taking the last one's place.
typedef dynamic_array<Object*> ObjectSet;

InstanceIDTable* s_IDToObject = nullptr;
ObjectSet* s_ClassSets = nullptr; // kMaxRuntimeTypeIndices sets
std::atomic<int64_t> s_InstanceIDCounter{-10};

ReaderWriterLock* s_ObjectMapLock = nullptr;
thread_local int t_ObjectMapWriteDepth = 0;
// A thread that already reads the map does not take the lock again: with a
// writer waiting, a second read lock would wait behind it for ever.
thread_local int t_ObjectMapReadDepth = 0;

bool s_PlayModeActive = true;
// Per thread: each save and restore pair runs on one thread, and a loading
// thread's restriction must not leak into (or be lost by) the main thread's.
thread_local uint32_t t_ScriptCallRestrictions = 0;

void InitializeObjectRuntime(void*)
{
    Object::StaticInitialize();
}

void CleanupObjectRuntime(void*)
{
    Object::StaticCleanup();
}

RegisterRuntimeInitializeAndCleanup s_ObjectRuntimeInit(&InitializeObjectRuntime, &CleanupObjectRuntime, 0);

ObjectSet& ClassSet(RuntimeTypeIndex index)
{
    return s_ClassSets[index];
}
}

// Friends of Object: they keep its list position.
inline void AddToClassList(ObjectSet& list, Object* object)
{
    const uint32_t at = object->m_ClassListIndex;
    if (at < list.size() && list[at] == object)
        return; // listed already
    object->m_ClassListIndex = uint32_t(list.size());
    list.push_back(object);
}

namespace
{
// An object's class list, where it has one (classes past the table have none).
inline void JoinClassList(Object* object)
{
    const RuntimeTypeIndex index = object->GetTypeIndex();
    if (index < kMaxRuntimeTypeIndices)
        AddToClassList(ClassSet(index), object);
}

// The header word with its class-index field set to the class's (unset past the table).
inline uint32_t WithTypeIndex(uint32_t headerWord, const TypeRecord* type)
{
    const RuntimeTypeIndex index = type->runtimeTypeIndex;
    const uint32_t stored = index < kMaxRuntimeTypeIndices ? index : uint32_t(Object::kTypeIndexUnset);
    return (headerWord & ((1u << Object::kTypeIndexShift) - 1)) | (stored << Object::kTypeIndexShift);
}
}

void RemoveFromClassList(ObjectSet& list, Object* object)
{
    const uint32_t at = object->m_ClassListIndex;
    if (at >= list.size() || list[at] != object)
        return;
    Object* last = list.back();
    list[at] = last;
    last->m_ClassListIndex = at;
    list.pop_back();
    object->m_ClassListIndex = Object::kNotListed;
}

namespace
{

void ReleaseEventCallbackEntry(EventCallbackEntry* entry)
{
    if (__atomic_sub_fetch(&entry->refCount, 1, __ATOMIC_ACQ_REL) == 0)
        SEDGE_DELETE(entry, kMemManager);
}
}

// ---------------------------------------------------------------------------
// Object-map lock

void LockObjectMap()
{
    if (t_ObjectMapWriteDepth++ == 0)
        s_ObjectMapLock->WriteLock();
}

void UnlockObjectMap()
{
    if (--t_ObjectMapWriteDepth == 0)
        s_ObjectMapLock->WriteUnlock();
}

bool IsObjectMapLockedByThisThread()
{
    return t_ObjectMapWriteDepth > 0;
}

ObjectMapReadLock::ObjectMapReadLock()
    : m_Taken(t_ObjectMapWriteDepth == 0 && t_ObjectMapReadDepth == 0 && s_ObjectMapLock != nullptr)
{
    if (m_Taken)
    {
        s_ObjectMapLock->ReadLock();
        t_ObjectMapReadDepth = 1;
    }
}

ObjectMapReadLock::~ObjectMapReadLock()
{
    if (m_Taken)
    {
        t_ObjectMapReadDepth = 0;
        s_ObjectMapLock->ReadUnlock();
    }
}

// ---------------------------------------------------------------------------
// Object

Object::Object(MemLabelId label)
    : m_InstanceID(0),
    m_HeaderWord((uint32_t(label.identifier) & kMemLabelMask) | (uint32_t(kTypeIndexUnset) << kTypeIndexShift)),
    m_EventCallbacks(nullptr),
    m_ClassListIndex(kNotListed)
{
}

Object::~Object()
{
}

void Object::SetHideFlags(int flags)
{
    m_HeaderWord = (m_HeaderWord & ~uint32_t(kHideFlagsMask)) | ((uint32_t(flags) & 0x7F) << kHideFlagsShift);
}

void Object::SetScriptingWrapper(ScriptingObjectPtr wrapper)
{
    if (wrapper != nullptr)
    {
        ManagedObjectHandle::Release(m_ScriptWrapper);
        ManagedObjectHandle::AcquireStrong(m_ScriptWrapper, wrapper);
        return;
    }
    if (!m_ScriptWrapper.HasTarget())
        return;
    // Script code now sees the object as destroyed.
    SetCachedPtrOnWrapper(m_ScriptWrapper.Resolve(), nullptr);
    ManagedObjectHandle::Release(m_ScriptWrapper);
}

void Object::WriteBinary(SequentialBinaryWrite&) {}
void Object::ReadBinary(SequentialBinaryRead&) {}
void Object::RemapInstanceIDs(InstanceIDRemapTransfer&) {}
void Object::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Object::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void Object::SetInstanceIDAndType(int32_t instanceID)
{
    m_InstanceID = instanceID;
    m_HeaderWord = WithTypeIndex(m_HeaderWord, GetTypeRecord());
}

Object* Object::AssignNewInstanceID(Object* object)
{
    ObjectMapWriteLock lock;
    return AssignNewInstanceIDNoLock(object);
}

Object* Object::AssignNewInstanceIDNoLock(Object* object)
{
    const int64_t id = s_InstanceIDCounter.fetch_add(-2, std::memory_order_seq_cst) - 2;
    object->SetInstanceIDAndType(int32_t(id));
    RegisterObjectNoLock(object);
    return object;
}

int32_t ReserveInstanceIDsNoLock(size_t count)
{
    const int64_t before = s_InstanceIDCounter.fetch_add(-2 * int64_t(count), std::memory_order_seq_cst);
    return int32_t(before - 2);
}

void ReturnInstanceIDsNoLock(int32_t lowest, size_t count)
{
    int64_t expected = lowest;
    s_InstanceIDCounter.compare_exchange_strong(expected, int64_t(lowest) + 2 * int64_t(count), std::memory_order_seq_cst);
}

void Object::RegisterObject(Object* object)
{
    ObjectMapWriteLock lock;
    RegisterObjectNoLock(object);
}

// Enters the map and its class list; true when it took another object's place.
inline bool Object::EnterMapNoLock(Object* object)
{
    Object* previous = s_IDToObject->Set(object->m_InstanceID, object);
    JoinClassList(object);
    return previous != nullptr && previous != object;
}

void Object::RegisterObjectNoLock(Object* object)
{
    if (EnterMapNoLock(object))
        s_RegistryEpoch.fetch_add(1, std::memory_order_relaxed);
}

void Object::ReserveRegistrationsNoLock(Object* const* objects, size_t count)
{
    // Loaded batches hold runs of few classes: count per run, reserve per class.
    for (size_t i = 0; i < count;)
    {
        const RuntimeTypeIndex index = objects[i]->GetTypeIndex();
        size_t run = 1;
        while (i + run < count && objects[i + run]->GetTypeIndex() == index)
            ++run;
        if (index < kMaxRuntimeTypeIndices && ClassSet(index).capacity() < ClassSet(index).size() + run)
            ClassSet(index).reserve(std::max(ClassSet(index).size() + run, 2 * ClassSet(index).capacity()));
        i += run;
    }
}

void Object::RegisterObjectsNoLock(Object* const* objects, size_t count)
{
    // Each enters the map and then its class list, as EnterMapNoLock does; the
    // class lists grow geometrically: no pass over the batch to size them first.
    const bool replaced = s_IDToObject->SetEach(objects, count, [](const Object* o) { return o->m_InstanceID; }, &JoinClassList);
    // The epoch moves once for the batch.
    if (replaced)
        s_RegistryEpoch.fetch_add(1, std::memory_order_relaxed);
}

void Object::RegisterObjectWithType(Object* object)
{
    object->SetInstanceIDAndType(object->m_InstanceID);
    RegisterObjectNoLock(object);
}

namespace
{
// A product not of the class asked for is refused: reset, then deleted.
Object* KeepIfOfType(Object* object, const TypeRecord* targetType)
{
    if (targetType != nullptr && !object->Is(targetType))
    {
        object->Reset();
        DeleteObjectAndUnregister(object);
        return nullptr;
    }
    return object;
}
}

Object* Object::Produce(const TypeRecord* targetType, const TypeRecord* produceType, int32_t instanceID,
    MemLabelId label, ObjectCreationMode mode)
{
    if (produceType == nullptr || produceType->factory == nullptr)
        return nullptr;
    Object* object = produceType->factory(label, mode);
    if (object == nullptr)
        return nullptr;

    if (instanceID != 0)
    {
        object->SetInstanceIDAndType(instanceID);
        if (mode == kCreateObjectDefault)
            RegisterObject(object);
        else if (mode == kCreateObjectLockHeld)
            RegisterObjectNoLock(object);
    }
    else if (mode == kCreateObjectLockHeld)
    {
        AssignNewInstanceIDNoLock(object);
    }
    else
    {
        AssignNewInstanceID(object);
    }

    return KeepIfOfType(object, targetType);
}

Object* Object::ProduceUnregisteredNoLock(const TypeRecord* type, int32_t instanceID, MemLabelId label)
{
    if (type == nullptr || type->factory == nullptr)
        return nullptr;
    Object* object = type->factory(label, kCreateObjectLockHeld);
    if (object == nullptr)
        return nullptr;
    // SetInstanceIDAndType's stores in place (every clone of a tree is made here).
    object->m_InstanceID = instanceID;
    object->m_HeaderWord = WithTypeIndex(object->m_HeaderWord, object->GetTypeRecord());
    return KeepIfOfType(object, type);
}

Object* Object::IDToPointer(int32_t instanceID)
{
    if (instanceID == 0 || s_IDToObject == nullptr)
        return nullptr;
    // The read lock taken in place: loading looks up every reference, and the
    // out-of-line guard cost more than the lookup. Nothing called under it reads
    // the map again, so the read depth need not be raised.
    if (t_ObjectMapWriteDepth != 0 || t_ObjectMapReadDepth != 0 || s_ObjectMapLock == nullptr)
        return s_IDToObject->Find(instanceID);
    s_ObjectMapLock->ReadLock();
    Object* found = s_IDToObject->Find(instanceID);
    s_ObjectMapLock->ReadUnlock();
    return found;
}

Object* Object::IDToPointerNoLock(int32_t instanceID)
{
    if (instanceID == 0 || s_IDToObject == nullptr)
        return nullptr;
    return s_IDToObject->Find(instanceID);
}

Object* Object::FindObjectByInstanceIDLocked(int32_t instanceID, uint32_t flags)
{
    if ((flags & 1) == 0)
    {
        Object* found = IDToPointer(instanceID);
        return found != nullptr ? found : LoadObjectByInstanceID(instanceID);
    }
    Object* found = IDToPointer(instanceID);
    if (found != nullptr)
        return found;
    return GetPersistentManager().FindObjectBeingLoaded(instanceID);
}

bool Object::IsObjectAvailable(int32_t instanceID)
{
    if (IDToPointer(instanceID) != nullptr)
        return true;
    return GetPersistentManager().IsObjectAvailable(instanceID);
}

void Object::RemoveLiveInstanceIDs(int32_t* ids, size_t count)
{
    ObjectMapReadLock lock;
    for (size_t i = 0; i < count; ++i)
    {
        if (ids[i] != 0 && s_IDToObject->Find(ids[i]) != nullptr)
            ids[i] = 0;
    }
}

void Object::CollectObjectsOfType(const TypeRecord* type, dynamic_array<Object*>& out, bool sortByInstanceID)
{
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(type, types, false);
    const size_t first = out.size();
    {
        ObjectMapReadLock lock;
        for (const TypeRecord* t : types)
            for (Object* object : ClassSet(t->runtimeTypeIndex))
                out.push_back(object);
    }
    if (sortByInstanceID)
        std::sort(out.begin() + first, out.end(),
            [](const Object* a, const Object* b) { return a->GetInstanceID() < b->GetInstanceID(); });
}

void Object::CollectInstanceIDsOfType(const TypeRecord* type, dynamic_array<int32_t>& out, bool sort)
{
    dynamic_array<const TypeRecord*> types(kMemTempAlloc);
    FindAllDerivedTypes(type, types, false);
    const size_t first = out.size();
    {
        ObjectMapReadLock lock;
        for (const TypeRecord* t : types)
            for (Object* object : ClassSet(t->runtimeTypeIndex))
                out.push_back(object->GetInstanceID());
    }
    if (sort)
        std::sort(out.begin() + first, out.end());
}

size_t Object::GetLiveObjectCount()
{
    ObjectMapReadLock lock;
    return s_IDToObject ? s_IDToObject->size() : 0;
}

int64_t Object::GetInstanceIDCounter()
{
    return s_InstanceIDCounter.load();
}

int32_t Object::TakeInstanceIDCounterValue()
{
    return int32_t(s_InstanceIDCounter.fetch_add(-2, std::memory_order_seq_cst) - 2);
}

void Object::StaticInitialize()
{
    if (s_IDToObject != nullptr)
        return;
    s_ObjectMapLock = SEDGE_NEW(ReaderWriterLock, kMemBaseObject)();
    InitializeTypeManager();
    s_IDToObject = SEDGE_NEW(InstanceIDTable, kMemBaseObject)();
    s_ClassSets = static_cast<ObjectSet*>(SEDGE_MALLOC(kMemBaseObject, sizeof(ObjectSet) * kMaxRuntimeTypeIndices));
    for (size_t i = 0; i < kMaxRuntimeTypeIndices; ++i)
        new(&s_ClassSets[i]) ObjectSet(kMemBaseObject);

    TypeRegistrationDescriptor d;
    d.record.className = "Object";
    d.record.moduleName = "Core";
    d.record.classID = kClassObject;
    d.record.size = int32_t(sizeof(Object));
    d.record.isAbstract = true;
    d.record.checksConsistency = false;
    d.destination = &s_TypeRecord;
    RegisterTypeRecord(d);
}

void Object::StaticCleanup()
{
    if (s_IDToObject == nullptr)
        return;
    for (size_t i = 0; i < kMaxRuntimeTypeIndices; ++i)
        s_ClassSets[i].~ObjectSet();
    SEDGE_FREE(kMemBaseObject, s_ClassSets);
    s_ClassSets = nullptr;
    SEDGE_DELETE(s_IDToObject, kMemBaseObject);
    s_IDToObject = nullptr;
    CleanupTypeManager();
    SEDGE_DELETE(s_ObjectMapLock, kMemBaseObject);
    s_ObjectMapLock = nullptr;
}

int GetOffsetOfInstanceIDInCPlusPlusObject()
{
    // m_InstanceID directly follows the pointer to the virtual table.
    return int(sizeof(void*));
}

// ---------------------------------------------------------------------------
// Event callbacks

void AddEventCallback(Object* object, ObjectEventCallback callback, void* userData)
{
    EventCallbackEntry* entry = SEDGE_NEW(EventCallbackEntry, kMemManager)();
    entry->userData = userData;
    entry->callback = callback;
    entry->refCount = 1;
    entry->next = object->m_EventCallbacks;
    object->m_EventCallbacks = entry;
}

void RemoveEventCallback(Object* object, ObjectEventCallback callback, void* userData)
{
    EventCallbackEntry** link = &object->m_EventCallbacks;
    for (EventCallbackEntry* e = *link; e != nullptr; link = &e->next, e = e->next)
    {
        if (e->callback == callback && e->userData == userData)
        {
            *link = e->next;
            ReleaseEventCallbackEntry(e);
            return;
        }
    }
}

bool HasEventCallback(const Object* object, ObjectEventCallback callback, void* userData)
{
    for (EventCallbackEntry* e = object->GetEventCallbacks(); e != nullptr; e = e->next)
        if (e->callback == callback && e->userData == userData)
            return true;
    return false;
}

void InvokeEventCallbacks(Object* object, int event)
{
    // Every entry is held while the list is walked; an entry removed meanwhile
    // has only our reference left and is skipped, then freed by the release.
    EventCallbackEntry* head = object->m_EventCallbacks;
    for (EventCallbackEntry* e = head; e != nullptr; e = e->next)
        __atomic_add_fetch(&e->refCount, 1, __ATOMIC_ACQ_REL);
    EventCallbackEntry* e = head;
    while (e != nullptr)
    {
        // The successor as it was when the walk began (held by our reference),
        // even if a callback unlinks entries meanwhile.
        EventCallbackEntry* next = e->next;
        if (__atomic_load_n(&e->refCount, __ATOMIC_ACQUIRE) > 1)
            e->callback(e->userData, object, event);
        ReleaseEventCallbackEntry(e);
        e = next;
    }
}

// ---------------------------------------------------------------------------
// Unregistration and deletion

void UnregisterObject(Object* object)
{
    if (object->m_EventCallbacks != nullptr)
    {
        InvokeEventCallbacks(object, kWillDestroyEvent);
        EventCallbackEntry* e = object->m_EventCallbacks;
        object->m_EventCallbacks = nullptr;
        while (e != nullptr)
        {
            EventCallbackEntry* next = e->next;
            ReleaseEventCallbackEntry(e);
            e = next;
        }
    }

    if (s_IDToObject->Erase(object->m_InstanceID))
        Object::s_RegistryEpoch.fetch_add(1, std::memory_order_relaxed);
    const RuntimeTypeIndex index = object->GetTypeIndex();
    if (index < kMaxRuntimeTypeIndices)
        RemoveFromClassList(ClassSet(index), object);

    object->CleanupBeforeDestroy();
    object->m_InstanceID = 0;

    // Cut the wrapper whenever there is one: a wrapper left pointing at freed
    // memory would be read by script code.
    if (object->m_ScriptWrapper.HasTarget())
        object->SetScriptingWrapper(nullptr);
}

void DeleteObjectWithoutUnregister(Object* object)
{
    if (object == nullptr)
        return;
    const MemLabelId label = object->GetMemoryLabel();
    void* memory = dynamic_cast<void*>(object);
    object->~Object();
    FreeForDelete(memory, label);
}

void DeleteObjectNoLock(Object* object)
{
    if (object == nullptr)
        return;
    UnregisterObject(object);
    DeleteObjectWithoutUnregister(object);
}

void DeleteObjectLocked(Object* object)
{
    if (object == nullptr)
        return;
    ObjectMapWriteLock lock;
    DeleteObjectNoLock(object);
}

void DeleteObjectAndUnregister(Object* object)
{
    if (object == nullptr)
        return;
    if (object->IsPersistent())
        GetPersistentManager().MakeObjectUnpersistent(object->GetInstanceID(), kDestroyFromFile);
    DeleteObjectLocked(object);
}

bool IsPlayModeActive()
{
    return s_PlayModeActive;
}

bool ShouldRunBehaviours()
{
    return s_PlayModeActive;
}

uint32_t GetScriptCallRestrictions()
{
    return t_ScriptCallRestrictions;
}

uint32_t SetScriptCallRestrictions(uint32_t mask)
{
    const uint32_t previous = t_ScriptCallRestrictions;
    t_ScriptCallRestrictions = mask;
    return previous;
}
