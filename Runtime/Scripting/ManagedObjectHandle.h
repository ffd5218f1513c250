#pragma once
// How a native object keeps its script wrapper: a GC handle, the handle's kind
// and, for strong handles, the script object itself (so that reading it needs no
// handle lookup).
#include <atomic>
#include <cstdint>

namespace System
{
struct Object;
}
typedef System::Object* ScriptingObjectPtr;

enum ManagedHandleKind : int32_t
{
    kManagedHandleNone = 0,
    kManagedHandleWeak = 1,
    kManagedHandleStrong = 2, // strong and pinned
};

// Threads: one writer at a time (the main thread, or whoever holds the object-map
// lock), readers on any thread. The fields are atomics written in an order that a
// reader never sees a strong kind with a stale cached object: acquiring stores
// object and handle before the kind; releasing clears the kind first. A reader
// that races with a release may still ask the runtime about a handle just freed,
// which answers null for a freed handle.
struct ManagedObjectHandle
{
    enum : uint32_t { kNoHandle = 0xFFFFFFFFu };

    std::atomic<uint32_t> handle{kNoHandle};
    std::atomic<int32_t> kind{kManagedHandleNone};
    std::atomic<ScriptingObjectPtr> object{nullptr}; // kind 2 only

    ManagedObjectHandle() = default;
    // A copy is the same handle, not a new one: exactly one of the copies is released.
    ManagedObjectHandle(const ManagedObjectHandle& other) { *this = other; }
    ManagedObjectHandle& operator=(const ManagedObjectHandle& other)
    {
        handle.store(other.handle.load(std::memory_order_acquire), std::memory_order_relaxed);
        object.store(other.object.load(std::memory_order_acquire), std::memory_order_relaxed);
        kind.store(other.kind.load(std::memory_order_acquire), std::memory_order_release);
        return *this;
    }

    bool HasTarget() const { return handle.load(std::memory_order_acquire) != kNoHandle; }
    // The script object: the cached one for strong handles, else the handle's
    // target (null once a weak target was collected, or without a handle).
    ScriptingObjectPtr Target() const;
    ScriptingObjectPtr Resolve() const { return Target(); }

    // Stores the kind; with an object takes a weak handle for kind 1 and a
    // strong pinned one (caching the object) for any other kind; with null the
    // handle becomes none.
    static void Acquire(ManagedObjectHandle& h, ScriptingObjectPtr object, int32_t kind);
    static void AcquireStrong(ManagedObjectHandle& h, ScriptingObjectPtr object) { Acquire(h, object, kManagedHandleStrong); }
    static void AcquireWeak(ManagedObjectHandle& h, ScriptingObjectPtr object) { Acquire(h, object, kManagedHandleWeak); }
    // Frees the GC handle when there is one; kind 0, handle none.
    static void Release(ManagedObjectHandle& h);
    // Frees the GC handle and marks it gone; kind and cached object stay (the
    // owner is about to go away or overwrite them).
    static void FreeGCHandle(ManagedObjectHandle& h);
};

// The native-pointer field of an engine-object wrapper: the word after the 16-byte
// script object header. Zero means the wrapper's native object was destroyed.
void* NativeFromManaged(ScriptingObjectPtr object);
void SetCachedPtrOnWrapper(ScriptingObjectPtr object, void* native);

// The script object a GC handle refers to; null when the handle is none,
// collected or invalid.
ScriptingObjectPtr ManagedObjectFromGCHandle(uint32_t handle);
