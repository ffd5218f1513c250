/*
 * Builds tables of script classes and methods from descriptions, keeps the callbacks that create
 * and destroy such tables, and passes typed arguments and results through script calls. Each
 * description entry is resolved by name into the slot of the same index, so users can reach a
 * class or method by position. Callbacks are registered first and then run together by the create
 * and destroy invocations. The small overloads further down load arguments into an invocation,
 * which is then run under one rule for exceptions.
 */
#include "Runtime/Scripting/ScriptingClassesTable.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Core/Callbacks/CallbackArray.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"

namespace
{
// The line the generated tables tag their allocation with.
const int kTableAllocationLine = 21;

// A function-local static is built on first use, so the list exists even when another file's
// static initializer registers before this file's globals are set up.
CallbackArray<>& CreateCallbacks()
{
    static CallbackArray<> s_List;
    return s_List;
}
CallbackArray<>& DestroyCallbacks()
{
    static CallbackArray<> s_List;
    return s_List;
}
}

// Required kinds go through lookups that log a miss, optional ones through the plain lookups. The
// untyped result is a class or a method depending on `kind`, so the reader of the slot must know
// which.
void* LookUpScriptingClassesEntry(const char* assemblyFile, const ScriptingClassesEntry& e)
{
    switch (e.kind)
    {
        case kScriptingRequiredClass: return FindManagedClassOrLogError(assemblyFile, e.nameSpace, e.className);
        case kScriptingOptionalClass: return FindManagedClass(assemblyFile, e.nameSpace, e.className);
        case kScriptingRequiredMethod: return FindManagedMethodOrLogError(assemblyFile, e.nameSpace, e.className, e.methodName);
        case kScriptingOptionalMethod: return FindOptionalManagedMethod(assemblyFile, e.nameSpace, e.className, e.methodName);
    }
    return nullptr;
}

void** CreateScriptingClassesTable(const ScriptingClassesTableDescription& d)
{
    const size_t bytes = d.count * sizeof(void*);
    void** table = static_cast<void**>(AllocateForNew(bytes, kMemScriptManager, alignof(void*), d.sourceFile, kTableAllocationLine));
    // Slots not yet looked up read as null while the loop is still running.
    std::memset(table, 0, bytes);
    for (size_t i = 0; i < d.count; ++i)
        table[i] = LookUpScriptingClassesEntry(d.assemblyFile, d.entries[i]);
    return table;
}

// The label must match the one used at allocation.
void DestroyScriptingClassesTable(void** table)
{
    FreeWithLabel(table, kMemScriptManager);
}

void RegisterScriptingClassesCallbacks(ScriptingClassesCallback create, ScriptingClassesCallback destroy)
{
    // Registering the same function twice has no effect, so it runs once per invocation; either
    // argument may be null to register only the other.
    if (create != nullptr && !CreateCallbacks().IsRegistered(create))
        CreateCallbacks().Register(create);
    if (destroy != nullptr && !DestroyCallbacks().IsRegistered(destroy))
        DestroyCallbacks().Register(destroy);
}

void InvokeScriptingClassesCreateCallbacks()
{
    CreateCallbacks().Invoke();
}

void InvokeScriptingClassesDestroyCallbacks()
{
    DestroyCallbacks().Invoke();
}

// Counts create callbacks only; a destroy callback registered alone does not show here.
uint32_t CountScriptingClassesCallbacks()
{
    return CreateCallbacks().GetNumRegistered();
}

// --- invokers

namespace scripting_classes_detail
{
void Add(ScriptingInvocation& invocation, bool value) { invocation.AddBoolean(value); }
void Add(ScriptingInvocation& invocation, int32_t value) { invocation.AddInt32(value); }
void Add(ScriptingInvocation& invocation, float value) { invocation.AddFloat(value); }
void Add(ScriptingInvocation& invocation, double value) { invocation.AddDouble(value); }
void Add(ScriptingInvocation& invocation, int64_t value) { invocation.AddInt64(value); }
// The wrapper types for enums and structs exist to steer overload choice: a bare integer or
// pointer would land in the Int32 or IntPtr version.
void Add(ScriptingInvocation& invocation, ScriptingEnumArgument value) { invocation.AddEnum(value.value); }
void Add(ScriptingInvocation& invocation, ScriptingStructArgument value) { invocation.AddStructPointer(value.address); }
void Add(ScriptingInvocation& invocation, ScriptingObjectPtr value) { invocation.AddObject(value); }
void Add(ScriptingInvocation& invocation, System::Array* value) { invocation.AddArray(value); }
void Add(ScriptingInvocation& invocation, const char* value) { invocation.AddCString(value); }
void Add(ScriptingInvocation& invocation, void* value) { invocation.AddIntPtr(value); }

ScriptingObjectPtr Invoke(ScriptingInvocation& invocation, System::Exception** exception)
{
    System::Exception* local = nullptr;
    // Exceptions are logged only when the caller gave no place to receive them; the local then
    // just gives the call somewhere to write.
    invocation.SetLogException(exception == nullptr);
    return invocation.Invoke(exception != nullptr ? exception : &local);
}

bool ResultAsBool(ScriptingObjectPtr result)
{
    // A null result, as after a failed call, counts as false; any non-zero byte counts as true.
    return result != nullptr && *static_cast<const uint8_t*>(UnboxManagedValue(result)) != 0;
}

int32_t ResultAsInt32(ScriptingObjectPtr result)
{
    // Stays 0 for a null result, so a failed call looks the same as a returned 0 unless the
    // exception is checked.
    int32_t value = 0;
    if (result != nullptr)
        std::memcpy(&value, UnboxManagedValue(result), sizeof(value));
    return value;
}
}

bool InvokeScriptingClassesMethodWithBoolReference(ScriptingMethodPtr method, ScriptingObjectPtr target, bool* value,
    System::Exception** exception)
{
    if (exception != nullptr)
        *exception = nullptr;
    // With no method to call, the value stays unchanged and is returned as it is.
    if (method == nullptr)
        return *value;
    ScriptingInvocation invocation(target, method);
    invocation.AddBoolean(*value);
    scripting_classes_detail::Invoke(invocation, exception);
    // The argument's slot holds what the method wrote through its reference.
    *value = invocation.ArgumentIsTrue(0);
    return *value;
}
