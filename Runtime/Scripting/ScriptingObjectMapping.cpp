/*
 * Links native objects and script wrappers in both directions. A lookup tries the live wrapper
 * under the read lock, creates a candidate with no lock held, then attaches it under the write
 * lock, where the test is repeated so that racing threads end up with the same wrapper. Handle
 * records follow a similar find-or-create path, but take no lock here.
 */
#include "Runtime/Scripting/ScriptingObjectMapping.h"

#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The live wrapper of an object, without creating one.
ScriptingObjectPtr LiveWrapper(const Object& object)
{
    // Both callers hold the object map lock while reading this handle. A strong handle carries the
    // object pointer itself, so it needs no Resolve.
    const ManagedObjectHandle& h = object.GetScriptWrapperHandle();
    if (h.kind == kManagedHandleStrong && h.object != nullptr)
        return h.object;
    return h.HasTarget() ? h.Resolve() : nullptr;
}

sr::Class* ScriptClassForObject(const Object& object)
{
    const MonoManager* manager = MonoManagerInstanceOrNull();
    if (manager == nullptr)
        return nullptr;
    const TypeRecord* objectType = Object::GetTypeStatic();
    for (const TypeRecord* t = TypeOfRuntimeIndex(object.GetTypeIndex()); t != nullptr; t = t->base)
    {
        if (sr::Class* klass = manager->ScriptClassOfNativeType(t))
            return klass;
        // Tested after the lookup, so the root type still gets its turn. If only a middle base has
        // a script class, that class is returned.
        if (t == objectType)
            break;
    }
    return nullptr;
}
}

int32_t InstanceIDOfManagedObject(ScriptingObjectPtr wrapper)
{
    const Object* native = static_cast<const Object*>(NativeFromManaged(wrapper));
    return native ? native->GetInstanceID() : 0;
}

ScriptingObjectPtr AttachManagedWrapper(ScriptingObjectPtr wrapper, Object* object)
{
    if (wrapper == nullptr || object == nullptr)
        return nullptr;
    ObjectMapWriteLock lock;
    // Tested again under the write lock, as another thread may have attached since the caller
    // looked. The losing wrapper is never given a native pointer.
    if (ScriptingObjectPtr existing = LiveWrapper(*object))
        return existing;
    SetNativeOfManaged(wrapper, object);
    object->SetScriptingWrapper(wrapper);
    return wrapper;
}

ScriptingObjectPtr ManagedWrapperForObject(Object* object)
{
    if (object == nullptr)
        return nullptr;
    ScriptingObjectPtr existing;
    {
        // Shared with other readers; excludes a loading thread attaching right now.
        ObjectMapReadLock lock;
        existing = LiveWrapper(*object);
    }
    if (existing != nullptr)
        return existing;
    // Comes after the live test, so a script component that already has a wrapper still gets it
    // back; only creation is refused.
    if (object->IsScriptComponent())
        return nullptr;
    sr::Class* klass = ScriptClassForObject(*object);
    if (klass == nullptr)
        return nullptr;
    // Another thread may attach first: the object's wrapper is whichever won.
    return AttachManagedWrapper(NewManagedObject(klass), object);
}

ScriptingObjectPtr ManagedWrapperForInstanceID(int32_t instanceID)
{
    // Zero stands for no object, matching what InstanceIDOfManagedObject returns.
    if (instanceID == 0)
        return nullptr;
    return ManagedWrapperForObject(ResolvePPtr(instanceID));
}

ScriptingObjectPtr ScriptObjectForHandleRecord(ManagedObjectHandle* record, sr::Class* klass)
{
    if (record == nullptr)
        return nullptr;
    if (record->HasTarget())
    {
        if (ScriptingObjectPtr target = record->Resolve())
            return target;
        // The handle had a target but resolved to null, so it is released before the record takes
        // a new one.
        ManagedObjectHandle::Release(*record);
    }
    ScriptingObjectPtr object = NewManagedObject(klass);
    if (object == nullptr)
        return nullptr;
    ManagedObjectHandle::AcquireStrong(*record, object);
    // The script object now stores the record's address, so the record must not move while that
    // object is in use.
    SetNativeOfManaged(object, record);
    return object;
}
