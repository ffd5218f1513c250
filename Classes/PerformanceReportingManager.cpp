/*
 * Connects engine notifications, the analytics session and a per-frame slot to one performance
 * reporter. The hooks are plain functions without an object, so they reach the reporter through
 * the single static manager and do nothing while there is none. Each hook converts engine values
 * to what the reporter takes, such as scene names and microseconds, and most hand over a function
 * that queues finished events on the analytics core. The manager has to exist before its hooks are
 * registered, and the hooks have to be gone before it is destroyed.
 */
#include "Classes/PerformanceReportingManager.h"

#include <malloc.h>
#include <memory>

#include "Modules/SedgeAnalytics/AnalyticsCore.h"
#include "Modules/SedgeAnalytics/AnalyticsSessionService.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/SceneManager/SceneManager.h"

namespace A = SedgeEngine::Analytics;

namespace
{
constexpr char kPerformanceSlot[] = "EarlyUpdate/PerformanceAnalyticsUpdate";

std::unique_ptr<PerformanceReportingManager> s_Manager;

// Looked up afresh by each hook; null before Create and after Destroy, so callers test it first.
A::PerformanceReporter* Reporter()
{
    return s_Manager ? &s_Manager->Reporter() : nullptr;
}

unsigned long long FrameDeltaMs()
{
    const TimeManager* time = GetTimeManagerPtr();
    // Adding 0.5 before the cast rounds to the nearest millisecond: 0.0167 s becomes 16.7 + 0.5 =
    // 17.2, then 17. Without a time manager the delta is 0.
    return time != nullptr ? (unsigned long long)(uint32_t(time->GetDeltaTime() * 1000.0f + 0.5f)) : 0;
}
// mallinfo2 has size_t fields, so large heaps don't wrap as they would in mallinfo's int fields.
unsigned long long NativeMemoryUsed() { return mallinfo2().uordblks; }
// The arena field leaves out blocks that malloc maps individually with mmap, so this is not the
// whole memory of the process.
unsigned long long NativeMemoryReserved() { return mallinfo2().arena; }

// The reporter gets function pointers rather than values, so it can take a fresh reading whenever
// it calls them.
A::PerformanceSources EngineSources()
{
    A::PerformanceSources sources;
    sources.frameDeltaMs = &FrameDeltaMs;
    sources.nativeMemoryUsed = &NativeMemoryUsed;
    sources.nativeMemoryReserved = &NativeMemoryReserved;
    return sources;
}

uint64_t MicrosecondsSinceStart()
{
    const double seconds = GetTimeSinceStartup();
    // The test keeps a negative time away from the unsigned cast, where the result would be
    // undefined; 1.5 s gives 1500000.
    return seconds > 0 ? uint64_t(seconds * 1000000.0) : 0;
}

// Passed to the reporter as its event sink. With no analytics core the event is dropped, not kept
// for later.
void QueuePerformanceEvent(A::BaseAnalyticsEvent& event)
{
    // Rendering information is its third version; the other performance events their first.
    if (A::SedgeAnalytics* core = A::GetAnalyticsCore())
        core->QueueEvent(event, "perf", event.GetName() == "renderingInfo" ? 3 : 1, false, false);
}

std::string SceneName(const SedgeScene* scene)
{
    // A scene that is gone or was never set is reported under the literal name "null", which also
    // keeps GetName from being called on a null pointer.
    return scene != nullptr ? std::string(scene->GetName()) : std::string("null");
}

// Start-up milestones of the engine's notifications.
template<A::StartupMilestone kMilestone>
void RecordMilestone()
{
    if (A::PerformanceReporter* reporter = Reporter())
        reporter->RecordMilestone(kMilestone, MicrosecondsSinceStart());
}

// The player starts loading its first scene right after this notification.
void OnFirstSceneLoading(SedgeScene*)
{
    RecordMilestone<A::kStartupFirstScene>();
}

void OnSceneObjectsAwakening(int32_t, AwakeFromLoadQueue&, int32_t)
{
    RecordMilestone<A::kStartupSceneInit>();
}

void OnSplashStateChanged(int32_t state)
{
    if (A::PerformanceReporter* reporter = Reporter())
        reporter->RecordSplashState(state, MicrosecondsSinceStart());
}

void OnSessionStateChanged(int32_t state, uint64_t, uint64_t, uint64_t, int32_t)
{
    A::PerformanceReporter* reporter = Reporter();
    A::SedgeAnalytics* core = A::GetAnalyticsCore();
    if (reporter == nullptr)
        return;
    // Starting needs the core for its continuous events and configuration, while stopping does
    // not, so a stop still gets through when the core is gone. Other session states change
    // nothing.
    if (state == A::kSessionStarted && core != nullptr)
        reporter->Start(core->GetContinuousEvents(), core->GetConfigHandler(), A::GetConnectSettings());
    else if (state == A::kSessionStopped)
        reporter->Stop();
}

void OnSceneUnloaded(int32_t handle)
{
    if (A::PerformanceReporter* reporter = Reporter())
        reporter->OnSceneUnloading(SceneName(GetSceneManager().GetSceneByHandle(handle)), GetTargetFrameRate(), &QueuePerformanceEvent);
}

void OnActiveSceneChanged(SedgeScene* previous, SedgeScene* next)
{
    if (A::PerformanceReporter* reporter = Reporter())
        reporter->OnActiveSceneChanged(SceneName(previous), SceneName(next), GetTargetFrameRate(), &QueuePerformanceEvent);
}

void OnScenesMerged(SedgeScene* source, SedgeScene* destination)
{
    if (A::PerformanceReporter* reporter = Reporter())
        reporter->OnScenesMerged(SceneName(source), SceneName(destination), GetTargetFrameRate(), &QueuePerformanceEvent);
}

void OnSceneObjectsAwoken(int32_t handle, AwakeFromLoadQueue&, int32_t mode)
{
    A::PerformanceReporter* reporter = Reporter();
    if (reporter == nullptr)
        return;
    // The start-up timeline goes before the scene's own event.
    reporter->OnSceneAwoken(MicrosecondsSinceStart(), &QueuePerformanceEvent);
    reporter->OnSceneLoadedAfterAwake(SceneName(GetSceneManager().GetSceneByHandle(handle)), mode, GetTargetFrameRate(),
        &QueuePerformanceEvent);
}

void OnSceneLoadTimed(const SceneLoadTimings& timings, const char* scene)
{
    A::PerformanceReporter* reporter = Reporter();
    if (reporter == nullptr)
        return;
    // The order thread, main thread, time-sliced, total is what the reporter receives by position;
    // keep it when editing.
    const float milliseconds[4] = {timings.threadMs, timings.mainThreadMs, timings.timeSlicedMs, timings.totalMs};
    uint64_t durations[4];
    for (int i = 0; i < 4; ++i)
        durations[i] = milliseconds[i] > 0 ? uint64_t(double(milliseconds[i]) * 1000.0) : 0;
    reporter->OnSceneLoadTimed(scene != nullptr ? scene : "", timings.buildIndex, durations, &QueuePerformanceEvent);
}

void OnFrame()
{
    A::PerformanceReporter* reporter = Reporter();
    // Without a core no frame is sampled at all, as there would be nowhere to queue the results.
    if (reporter == nullptr || A::GetAnalyticsCore() == nullptr)
        return;
    // This slot runs after the player ended the frame's statistics: the last ended frame's counts.
    const GfxDeviceStats& stats = GetLastFrameStats();
    reporter->OnFrame(GetTimeSinceStartup(), stats.drawCalls, stats.batchedObjects, GetTargetFrameRate(), &QueuePerformanceEvent);
}
}

// The target frame rate is read here once for the reporter's start value; the scene and frame
// hooks pass the current one with each call.
PerformanceReportingManager::PerformanceReportingManager() : m_Reporter(EngineSources(), GetTargetFrameRate()) {}

PerformanceReportingManager& PerformanceReportingManager::Create()
{
    if (!s_Manager)
    {
        // The pointer is set before the hooks are registered, so a notification arriving during
        // registration already finds the reporter. The constructor is private, which rules out
        // make_unique here.
        s_Manager.reset(new PerformanceReportingManager);
        s_Manager->RegisterHooks();
    }
    return *s_Manager;
}

void PerformanceReportingManager::Destroy()
{
    if (!s_Manager)
        return;
    // Unregistering uses the manager's address and its reporter, so it must come before the reset.
    s_Manager->UnregisterHooks();
    s_Manager.reset();
}

PerformanceReportingManager* PerformanceReportingManager::Get()
{
    return s_Manager.get();
}

void PerformanceReportingManager::RegisterHooks()
{
    if (m_HooksRegistered)
        return;
    m_HooksRegistered = true;
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.beforeGraphicsDeviceCreated.Register(&RecordMilestone<A::kStartupGfxBeforeInit>);
    callbacks.didInitializeGraphicsDevice.Register(&RecordMilestone<A::kStartupGfxInitialized>);
    callbacks.initializedEngineGraphics.Register(&RecordMilestone<A::kStartupGfxDone>);
    callbacks.scriptingRuntimeLoaded.Register(&RecordMilestone<A::kStartupAssembliesDone>);
    callbacks.initializedEngineWithActiveScene.Register(&OnFirstSceneLoading);
    callbacks.sceneObjectsAwakening.Register(&OnSceneObjectsAwakening);
    callbacks.splashScreenStateChanged.Register(&OnSplashStateChanged);
    if (A::AnalyticsSessionService* session = A::GetAnalyticsSessionService())
        session->AddStateListener(&OnSessionStateChanged, this);
    callbacks.sceneUnloaded.Register(&OnSceneUnloaded);
    callbacks.activeSceneChanged.Register(&OnActiveSceneChanged);
    callbacks.scenesMerged.Register(&OnScenesMerged);
    callbacks.sceneObjectsAwoken.Register(&OnSceneObjectsAwoken);
    GetSceneLoadTimingCallbacks().Register(&OnSceneLoadTimed);
    // The slot holds a single function, so this assignment replaces whatever was there. A null
    // slot means no frame sampling, while the other hooks still work.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(kPerformanceSlot))
        *slot = &OnFrame;
}

void PerformanceReportingManager::UnregisterHooks()
{
    if (!m_HooksRegistered)
        return;
    m_HooksRegistered = false;
    GlobalCallbacks& callbacks = GetGlobalCallbacks();
    callbacks.beforeGraphicsDeviceCreated.Unregister(&RecordMilestone<A::kStartupGfxBeforeInit>);
    callbacks.didInitializeGraphicsDevice.Unregister(&RecordMilestone<A::kStartupGfxInitialized>);
    callbacks.initializedEngineGraphics.Unregister(&RecordMilestone<A::kStartupGfxDone>);
    callbacks.scriptingRuntimeLoaded.Unregister(&RecordMilestone<A::kStartupAssembliesDone>);
    callbacks.initializedEngineWithActiveScene.Unregister(&OnFirstSceneLoading);
    callbacks.sceneObjectsAwakening.Unregister(&OnSceneObjectsAwakening);
    callbacks.splashScreenStateChanged.Unregister(&OnSplashStateChanged);
    if (A::AnalyticsSessionService* session = A::GetAnalyticsSessionService())
        session->RemoveStateListeners(this);
    callbacks.sceneUnloaded.Unregister(&OnSceneUnloaded);
    callbacks.activeSceneChanged.Unregister(&OnActiveSceneChanged);
    callbacks.scenesMerged.Unregister(&OnScenesMerged);
    callbacks.sceneObjectsAwoken.Unregister(&OnSceneObjectsAwoken);
    GetSceneLoadTimingCallbacks().Unregister(&OnSceneLoadTimed);
    // Cleared only while it still holds OnFrame, so a function that someone else put there since
    // stays in place.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(kPerformanceSlot); slot != nullptr && *slot == &OnFrame)
        *slot = nullptr;
    // Stopped last, once the session listener is removed, so that no session start can set the
    // reporter running again afterwards.
    m_Reporter.Stop();
}
