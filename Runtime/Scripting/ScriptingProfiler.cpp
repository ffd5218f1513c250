#include "Runtime/Scripting/ScriptingProfiler.h"

#include <cstdint>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Profiler/ProfilerMarker.h"

namespace
{
// Created at process start; the profiler manager registers it when it starts.
NativeProfilerMarker s_GCCollectMarker(17, "GC.Collect", 8);

struct ScriptingProfilerState
{
    int32_t flags;
};
ScriptingProfilerState* s_State = nullptr;

// The runtime's collection-start (6) and collection-end (9) events.
enum
{
    kRuntimeEventCollectionStart = 6,
    kRuntimeEventCollectionEnd = 9,
};

void OnRuntimeEvent(int event)
{
    if (event == kRuntimeEventCollectionStart)
        s_GCCollectMarker.Begin();
    else if (event == kRuntimeEventCollectionEnd)
        s_GCCollectMarker.End();
}

// Our runtime offers no profiling hooks: there is nothing to install
// OnRuntimeEvent into, so the marker stays idle.
void InstallRuntimeProfilingCallbacks()
{
    (void)&OnRuntimeEvent;
}
}

void InitializeScriptingProfiler()
{
    if (s_State != nullptr)
        return;
    s_State = SEDGE_NEW(ScriptingProfilerState, kMemProfiler)();
    s_State->flags = 0;
    InstallRuntimeProfilingCallbacks();
}

void CleanupScriptingProfiler()
{
    if (s_State == nullptr)
        return;
    SEDGE_DELETE(s_State, kMemProfiler);
    s_State = nullptr;
}

bool IsScriptingProfilerInitialized()
{
    return s_State != nullptr;
}

const NativeProfilerMarker& GetGCCollectMarker()
{
    return s_GCCollectMarker;
}
