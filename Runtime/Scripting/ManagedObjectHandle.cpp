/*
 * Stores, resolves and frees the GC handle that links a native object to its script wrapper, and
 * reads or writes the native pointer inside that wrapper. Strong handles are answered from a
 * cached object pointer, while others go through the runtime's handle lookup. The order of the
 * atomic stores lets readers on other threads run beside the single writer.
 */
#include "Runtime/Scripting/ManagedObjectHandle.h"

#include <cstring>

#include "Platform/ScriptRuntime/Runtime.h"

namespace
{
enum { kCachedPtrOffset = 16 };
}

ScriptingObjectPtr ManagedObjectHandle::Target() const
{
    // If the kind is strong but no object is cached, as after acquiring null with the strong kind,
    // control falls through to the handle, which is then none and gives null.
    if (kind.load(std::memory_order_acquire) == kManagedHandleStrong)
    {
        // Pinned: the cached pointer is valid while the handle exists.
        if (ScriptingObjectPtr cached = object.load(std::memory_order_acquire))
            return cached;
    }
    const uint32_t h = handle.load(std::memory_order_acquire);
    return h == kNoHandle ? nullptr : sr::HandleTarget(h);
}

// The old handle value is overwritten, not freed, so a handle still held must be released before
// this call.
void ManagedObjectHandle::Acquire(ManagedObjectHandle& h, ScriptingObjectPtr object, int32_t kind)
{
    // Readers look at the kind first: make it strong only once the object is stored.
    h.kind.store(kManagedHandleNone, std::memory_order_release);
    h.object.store(nullptr, std::memory_order_release);
    if (object == nullptr)
    {
        h.handle.store(kNoHandle, std::memory_order_release);
    }
    else if (kind == kManagedHandleWeak)
    {
        h.handle.store(sr::NewWeakHandle(object), std::memory_order_release);
    }
    else
    {
        h.object.store(object, std::memory_order_release);
        h.handle.store(sr::NewStrongHandle(object), std::memory_order_release);
    }
    h.kind.store(kind, std::memory_order_release);
}

void ManagedObjectHandle::Release(ManagedObjectHandle& h)
{
    h.kind.store(kManagedHandleNone, std::memory_order_release);
    h.object.store(nullptr, std::memory_order_release);
    // The exchange hands the old value to one caller only, so repeated releases free the handle
    // once.
    const uint32_t old = h.handle.exchange(kNoHandle, std::memory_order_acq_rel);
    if (old != kNoHandle)
        sr::FreeHandle(old);
}

void ManagedObjectHandle::FreeGCHandle(ManagedObjectHandle& h)
{
    // Clear the handle with the free, so a later Release cannot free it twice.
    const uint32_t current = h.handle.exchange(kNoHandle, std::memory_order_acq_rel);
    if (current != kNoHandle)
        sr::FreeHandle(current);
}

void* NativeFromManaged(ScriptingObjectPtr object)
{
    if (object == nullptr)
        return nullptr;
    void* native;
    // Copying the bytes avoids reading the script object through an unrelated pointer type. A null
    // result means either no wrapper or a wrapper whose native object is gone.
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
