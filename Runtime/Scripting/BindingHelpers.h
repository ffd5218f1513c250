#pragma once
// Small helpers shared by the native side of internal calls: reference stores
// through the collector's write barrier, a string argument converted only when a
// binding needs its text, and the wrapper-to-native step that raises the
// null-reference exception.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"

namespace System
{
struct String;
}

// A pointer-sized cell holding a script reference. Every store goes through
// the runtime's reference store, also for null.
typedef ScriptingObjectPtr* ScriptingObjectSlot;

// The runtime's reference store (its write barrier is a plain store).
inline void ManagedRefStore(ScriptingObjectPtr* slot, ScriptingObjectPtr object)
{
    *reinterpret_cast<ScriptingObjectPtr volatile*>(slot) = object;
}

ScriptingObjectPtr* StoreManagedRef(ScriptingObjectPtr* slot, ScriptingObjectPtr object);
ScriptingObjectPtr* CopyManagedRef(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source);
// The same through a temporary slot (store, clear, store).
ScriptingObjectPtr* CopyManagedRefThroughTemporary(ScriptingObjectPtr* destination, ScriptingObjectPtr const* source);

// A script string argument of a binding. The text is made on first need; a null
// script string stays null for the native side.
struct MarshalledString
{
    uint8_t converted;
    core::string text;
    ScriptingObjectPtr scriptString;

    explicit MarshalledString(System::String* string);

    void EnsureConverted();
    // The engine text, or null for a null script string.
    const char* CStr()
    {
        EnsureConverted();
        return scriptString == nullptr ? nullptr : text.c_str();
    }
    bool IsNull() const { return scriptString == nullptr; }
};

// The wrapper of the object with that instance ID, for script-object
// serialization; null for 0. With kTransferFlagThreadedLoad the object is
// looked up in the instance-ID map, else produced by the persistent manager's
// threaded load, instead of the main-thread persistent-reference resolve.
enum { kTransferFlagThreadedLoad = 0x800000 };
ScriptingObjectPtr InstanceIDToManagedObject(int32_t instanceID, uint32_t transferFlags);

// The native object of the wrapper in the slot; raises the null-reference
// exception into the calling script frame for a null wrapper or a wrapper
// whose native object is gone.
void* NativeFromManagedOrRaise(ScriptingObjectPtr const* slot);

// Raises the null-reference exception that names the wrapper's class (or
// `typeName` for a null wrapper) as destroyed.
[[noreturn]] void RaiseDestroyedObjectException(ScriptingObjectPtr wrapper, const char* typeName);

template<class T>
T* NativeFromManagedOrRaise(ScriptingObjectPtr wrapper)
{
    return static_cast<T*>(NativeFromManagedOrRaise(&wrapper));
}
