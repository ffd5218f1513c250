#pragma once
// Execution of script-defined jobs: through a function produced by the job
// compiler, or through the scripting bridge. Each running job holds one of 128
// exception slots; an exception raised inside a compiled job is logged and
// ends that job only (carried as a C++ exception back to ExecuteScriptJob).
#include <cstdint>

enum { kScriptJobSlotCount = 128, kScriptJobKindCount = 4 };

// Compiled job code: the items' data pointers (unused ones null), the two
// arguments, then 0 and -1.
typedef void (*CompiledScriptJobFunction)(void* data0, void* data1, void* data2, void* firstArgument,
                                          void* secondArgument, void* zero, int32_t minusOne);

// The description of a script job. Its producer is the scripting bridge and
// the job compiler's interface; only the fields used here are fixed.
struct ScriptJobReflectionData
{
    const uint32_t* safetyFieldOffsets = nullptr;        // 32-bit container safety fields
    int32_t safetyFieldCount = 0;
    const uint32_t* deferredReferenceOffsets = nullptr;  // 64-bit deferred references
    int32_t deferredReferenceCount = 0;
    CompiledScriptJobFunction compiledFunctions[kScriptJobKindCount] = {};
    void* scriptMethod = nullptr;   // handed to the bridge as it is
    void* scriptReceiver = nullptr; // the script object (or handle) the bridge resolves
};

struct ScriptJobItem
{
    void* data;
    const ScriptJobReflectionData* description;
};

// The seam to the scripting bridge: invokes the description's script method
// with the items' data pointers, the two arguments, null and -1.
typedef void (*ScriptJobBridgeInvoker)(const ScriptJobReflectionData* description, void** itemData, int itemCount,
                                       void* firstArgument, void* secondArgument, void* null, int32_t minusOne);
void SetScriptJobBridgeInvoker(ScriptJobBridgeInvoker invoker);

// Whether compiled job functions are used (the job compiler is active).
void SetJobCompilerActive(bool active);
bool IsJobCompilerActive();

// Optional managed temporary-memory scope opened around a compiled job.
typedef void (*ScriptJobScopeHook)();
void SetScriptJobTempMemoryHooks(ScriptJobScopeHook open, ScriptJobScopeHook close);

// Runs one script job over count (1 to 3) items.
void ExecuteScriptJob(const ScriptJobItem* items, int count, int jobKind, void* firstArgument, void* secondArgument);

// Called by compiled job code when it raises an exception: logs it and ends the
// job (does not return while a compiled job runs on this thread).
void ThrowFromCompiledJob(const char* exceptionType, const char* message);

// The calling thread's current slot value: slot | 0x40000000 in a compiled job,
// slot | 0x20000000 in a bridged job, 0 otherwise.
uint32_t GetCurrentScriptJobSlotValue();
// Number of exception slots currently free.
int GetFreeScriptJobSlotCount();
