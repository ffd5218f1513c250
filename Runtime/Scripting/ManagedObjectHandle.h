#pragma once
// How a native object keeps its script wrapper: a GC handle, the handle's kind
// and, for strong handles, the script object itself (so that reading it needs no
// handle lookup).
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

struct ManagedObjectHandle
{
    enum : uint32_t { kNoHandle = 0xFFFFFFFFu };

    uint32_t handle = kNoHandle;
    int32_t kind = kManagedHandleNone;
    ScriptingObjectPtr object = nullptr; // kind 2 only

    bool HasTarget() const { return handle != kNoHandle; }
    // The script object: the cached one for strong handles, else the handle's
    // target (null once a weak target was collected).
    ScriptingObjectPtr Resolve() const;

    // Stores the kind; with an object takes a weak handle for kind 1 and a
    // strong pinned one (caching the object) for any other kind; with null the
    // handle becomes none.
    static void Acquire(ManagedObjectHandle& h, ScriptingObjectPtr object, int32_t kind);
    static void AcquireStrong(ManagedObjectHandle& h, ScriptingObjectPtr object) { Acquire(h, object, kManagedHandleStrong); }
    // Frees the GC handle when there is one; kind 0, handle none.
    static void Release(ManagedObjectHandle& h);
};

// The native-pointer field of an engine-object wrapper: the word after the 16-byte
// script object header. Zero means the wrapper's native object was destroyed.
void* NativeFromManaged(ScriptingObjectPtr object);
void SetCachedPtrOnWrapper(ScriptingObjectPtr object, void* native);

// The script object a GC handle refers to; null when the handle is none,
// collected or invalid.
ScriptingObjectPtr ManagedObjectFromGCHandle(uint32_t handle);
