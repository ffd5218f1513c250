#include "Runtime/Scripting/ManagedObjectHandle.h"

#include <cstring>

#include "Platform/ScriptRuntime/Runtime.h"

namespace
{
enum { kCachedPtrOffset = 16 };
}

ScriptingObjectPtr ManagedObjectHandle::Resolve() const
{
    if (handle == kNoHandle)
        return nullptr;
    if (kind == kManagedHandleStrong)
        return object;
    return sr::HandleTarget(handle);
}

void ManagedObjectHandle::Acquire(ManagedObjectHandle& h, ScriptingObjectPtr object, int32_t kind)
{
    h.kind = kind;
    h.object = nullptr;
    if (object == nullptr)
    {
        h.handle = kNoHandle;
        return;
    }
    if (kind == kManagedHandleWeak)
    {
        h.handle = sr::NewWeakHandle(object);
    }
    else
    {
        h.handle = sr::NewStrongHandle(object);
        h.object = object;
    }
}

void ManagedObjectHandle::Release(ManagedObjectHandle& h)
{
    if (h.handle != kNoHandle)
        sr::FreeHandle(h.handle);
    h.handle = kNoHandle;
    h.kind = kManagedHandleNone;
    h.object = nullptr;
}

void* NativeFromManaged(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return nullptr;
    void* native;
    std::memcpy(&native, reinterpret_cast<const char*>(object) + kCachedPtrOffset, sizeof(native));
    return native;
}

void SetCachedPtrOnWrapper(ScriptingObjectPtr object, void* native)
{
    if (object != nullptr)
        std::memcpy(reinterpret_cast<char*>(object) + kCachedPtrOffset, &native, sizeof(native));
}

ScriptingObjectPtr ManagedObjectFromGCHandle(uint32_t handle)
{
    if (handle == ManagedObjectHandle::kNoHandle)
        return nullptr;
    return sr::HandleTarget(handle);
}
