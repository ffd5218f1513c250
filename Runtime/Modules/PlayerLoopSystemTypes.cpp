/*
 * Gives the default player loop its fixed data: phases, system names and the single table of types
 * and update functions. A system's index ties these together, since position i in the name list,
 * systemTypes and updateFunctions means the same system. GetPlayerLoopSlot turns a name into a
 * cell by searching the name list and returning the address of the matching function pointer. The
 * types are filled separately: a lookup has to be installed with SetPlayerLoopClassLookup before
 * InitializePlayerLoopSystemTypes runs, as that resolves each name through it.
 */
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

#include <cstring>

namespace
{
// The ranges must join without gaps and end at the system count: 0 + 5 = 5, 5 + 31 = 36, and so on
// up to 70 + 40 = 110. Adding a system to one phase means raising its count and the firstSystem of
// every phase after it.
const PlayerLoopPhase kPhases[kPlayerLoopPhaseCount] = {
    { "Initialization", 0, 5 },
    { "EarlyUpdate", 5, 31 },
    { "FixedUpdate", 36, 12 },
    { "PreUpdate", 48, 9 },
    { "Update", 57, 4 },
    { "PreLateUpdate", 61, 9 },
    { "PostLateUpdate", 70, 40 },
};

// An entry's prefix must match the phase whose range covers its index; 36 is the first FixedUpdate
// entry, as the phase table says. The prefix also keeps names unique, since ClearLines occurs at
// 13 and 36 and UpdateVideo at 56 and 88. Leaving an entry out would still compile but put a null
// at the end, which the strcmp in FindPlayerLoopSystemIndex cannot take.
const char* const kSystemClassNames[kPlayerLoopSystemCount] = {
    "Initialization/PlayerUpdateTime", // 0
    "Initialization/AsyncUploadTimeSlicedUpdate", // 1
    "Initialization/SynchronizeInputs", // 2
    "Initialization/SynchronizeState", // 3
    "Initialization/XREarlyUpdate", // 4
    "EarlyUpdate/PollPlayerConnection", // 5
    "EarlyUpdate/ProfilerStartFrame", // 6
    "EarlyUpdate/GpuTimestamp", // 7
    "EarlyUpdate/AnalyticsCoreStatsUpdate", // 8
    "EarlyUpdate/SedgeWebRequestUpdate", // 9
    "EarlyUpdate/ExecuteMainThreadJobs", // 10
    "EarlyUpdate/ProcessMouseInWindow", // 11
    "EarlyUpdate/ClearIntermediateRenderers", // 12
    "EarlyUpdate/ClearLines", // 13
    "EarlyUpdate/PresentBeforeUpdate", // 14
    "EarlyUpdate/ResetFrameStatsAfterPresent", // 15
    "EarlyUpdate/UpdateAsyncReadbackManager", // 16
    "EarlyUpdate/UpdateStreamingManager", // 17
    "EarlyUpdate/UpdateTextureStreamingManager", // 18
    "EarlyUpdate/UpdatePreloading", // 19
    "EarlyUpdate/RendererNotifyInvisible", // 20
    "EarlyUpdate/PlayerCleanupCachedData", // 21
    "EarlyUpdate/UpdateMainGameViewRect", // 22
    "EarlyUpdate/UpdateCanvasRectTransform", // 23
    "EarlyUpdate/XRUpdate", // 24
    "EarlyUpdate/UpdateInputManager", // 25
    "EarlyUpdate/ProcessRemoteInput", // 26
    "EarlyUpdate/ScriptRunDelayedStartupFrame", // 27
    "EarlyUpdate/UpdateKinect", // 28
    "EarlyUpdate/DeliverIosPlatformEvents", // 29
    "EarlyUpdate/TangoUpdate", // 30
    "EarlyUpdate/DispatchEventQueueEvents", // 31
    "EarlyUpdate/DirectorSampleTime", // 32
    "EarlyUpdate/PhysicsResetInterpolatedTransformPosition", // 33
    "EarlyUpdate/SpriteAtlasManagerUpdate", // 34
    "EarlyUpdate/PerformanceAnalyticsUpdate", // 35
    "FixedUpdate/ClearLines", // 36
    "FixedUpdate/NewInputFixedUpdate", // 37
    "FixedUpdate/DirectorFixedSampleTime", // 38
    "FixedUpdate/AudioFixedUpdate", // 39
    "FixedUpdate/ScriptRunBehaviourFixedUpdate", // 40
    "FixedUpdate/DirectorFixedUpdate", // 41
    "FixedUpdate/LegacyFixedAnimationUpdate", // 42
    "FixedUpdate/XRFixedUpdate", // 43
    "FixedUpdate/PhysicsFixedUpdate", // 44
    "FixedUpdate/Physics2DFixedUpdate", // 45
    "FixedUpdate/DirectorFixedUpdatePostPhysics", // 46
    "FixedUpdate/ScriptRunDelayedFixedFrameRate", // 47
    "PreUpdate/PhysicsUpdate", // 48
    "PreUpdate/Physics2DUpdate", // 49
    "PreUpdate/CheckTexFieldInput", // 50
    "PreUpdate/IMGUISendQueuedEvents", // 51
    "PreUpdate/NewInputUpdate", // 52
    "PreUpdate/SendMouseEvents", // 53
    "PreUpdate/AIUpdate", // 54
    "PreUpdate/WindUpdate", // 55
    "PreUpdate/UpdateVideo", // 56
    "Update/ScriptRunBehaviourUpdate", // 57
    "Update/ScriptRunDelayedDynamicFrameRate", // 58
    "Update/ScriptRunDelayedTasks", // 59
    "Update/DirectorUpdate", // 60
    "PreLateUpdate/AIUpdatePostScript", // 61
    "PreLateUpdate/DirectorUpdateAnimationBegin", // 62
    "PreLateUpdate/LegacyAnimationUpdate", // 63
    "PreLateUpdate/DirectorUpdateAnimationEnd", // 64
    "PreLateUpdate/DirectorDeferredEvaluate", // 65
    "PreLateUpdate/EndGraphicsJobsAfterScriptUpdate", // 66
    "PreLateUpdate/ParticleSystemBeginUpdateAll", // 67
    "PreLateUpdate/ConstraintManagerUpdate", // 68
    "PreLateUpdate/ScriptRunBehaviourLateUpdate", // 69
    "PostLateUpdate/PlayerSendFrameStarted", // 70
    "PostLateUpdate/DirectorLateUpdate", // 71
    "PostLateUpdate/ScriptRunDelayedDynamicFrameRate", // 72
    "PostLateUpdate/PhysicsSkinnedClothBeginUpdate", // 73
    "PostLateUpdate/UpdateRectTransform", // 74
    "PostLateUpdate/UpdateCanvasRectTransform", // 75
    "PostLateUpdate/PlayerUpdateCanvases", // 76
    "PostLateUpdate/UpdateAudio", // 77
    "PostLateUpdate/VFXUpdate", // 78
    "PostLateUpdate/ParticleSystemEndUpdateAll", // 79
    "PostLateUpdate/EndGraphicsJobsAfterScriptLateUpdate", // 80
    "PostLateUpdate/UpdateCustomRenderTextures", // 81
    "PostLateUpdate/UpdateAllRenderers", // 82
    "PostLateUpdate/EnlightenRuntimeUpdate", // 83
    "PostLateUpdate/UpdateAllSkinnedMeshes", // 84
    "PostLateUpdate/ProcessWebSendMessages", // 85
    "PostLateUpdate/SortingGroupsUpdate", // 86
    "PostLateUpdate/UpdateVideoTextures", // 87
    "PostLateUpdate/UpdateVideo", // 88
    "PostLateUpdate/DirectorRenderImage", // 89
    "PostLateUpdate/PlayerEmitCanvasGeometry", // 90
    "PostLateUpdate/PhysicsSkinnedClothFinishUpdate", // 91
    "PostLateUpdate/FinishFrameRendering", // 92
    "PostLateUpdate/BatchModeUpdate", // 93
    "PostLateUpdate/PlayerSendFrameComplete", // 94
    "PostLateUpdate/UpdateCaptureScreenshot", // 95
    "PostLateUpdate/PresentAfterDraw", // 96
    "PostLateUpdate/ClearImmediateRenderers", // 97
    "PostLateUpdate/PlayerSendFramePostPresent", // 98
    "PostLateUpdate/UpdateResolution", // 99
    "PostLateUpdate/InputEndFrame", // 100
    "PostLateUpdate/TriggerEndOfFrameCallbacks", // 101
    "PostLateUpdate/GUIClearEvents", // 102
    "PostLateUpdate/ShaderHandleErrors", // 103
    "PostLateUpdate/ResetInputAxis", // 104
    "PostLateUpdate/ThreadedLoadingDebug", // 105
    "PostLateUpdate/ProfilerSynchronizeStats", // 106
    "PostLateUpdate/MemoryFrameMaintenance", // 107
    "PostLateUpdate/ExecuteGameCenterCallbacks", // 108
    "PostLateUpdate/ProfilerEndFrame", // 109
};

// Static storage makes the function cells and hooks null before any code runs, so a null there
// means not filled yet.
PlayerLoopSystemTable s_PlayerLoopSystemTable;
PlayerLoopClassLookup s_ClassLookup = nullptr;
}

PlayerLoopSystemTable& GetPlayerLoopSystemTable()
{
    return s_PlayerLoopSystemTable;
}

const PlayerLoopPhase* GetPlayerLoopPhases()
{
    // The array carries no length; callers stop at kPlayerLoopPhaseCount.
    return kPhases;
}

const char* GetPlayerLoopSystemClassName(int index)
{
    // Valid indices are 0 to 109; the -1 of a failed FindPlayerLoopSystemIndex gives null here.
    if (index < 0 || index >= kPlayerLoopSystemCount)
        return nullptr;
    return kSystemClassNames[index];
}

int FindPlayerLoopSystemIndex(const char* nestedName)
{
    if (nestedName == nullptr)
        return -1;
    // Exact, case-sensitive match on the full nested name: "FixedUpdate/ClearLines" gives 36,
    // plain "ClearLines" gives -1. The scan is linear, so keep the result rather than searching
    // again each frame.
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        if (std::strcmp(kSystemClassNames[i], nestedName) == 0)
            return i;
    return -1;
}

PlayerLoopUpdateFunction* GetPlayerLoopSlot(const char* nestedName)
{
    const int i = FindPlayerLoopSystemIndex(nestedName);
    // Two kinds of null meet here: a null return means an unknown name, while a valid slot may
    // itself hold null until a function is stored. The pointer leads into the static table and so
    // stays usable for the program's run.
    return i < 0 ? nullptr : &s_PlayerLoopSystemTable.updateFunctions[i];
}

void SetPlayerLoopClassLookup(PlayerLoopClassLookup lookup)
{
    s_ClassLookup = lookup;
}

void InitializePlayerLoopSystemTypes(PlayerLoopSystemTable& table)
{
    // Every entry is written on each call, so running this without a lookup resets types found
    // earlier to null.
    for (int i = 0; i < kPlayerLoopSystemCount; ++i)
        table.systemTypes[i] = s_ClassLookup != nullptr ? s_ClassLookup(kSystemClassNames[i]) : nullptr;
}
