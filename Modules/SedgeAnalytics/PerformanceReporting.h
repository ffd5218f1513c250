#pragma once
// Performance reporting through the continuous events: the frame-time and
// memory collectors, and the frame-time event that exists disabled until the
// remote configuration enables it; the "performance" key switches reporting.
// The start-up timeline is sent once, when the first scene's objects are awake.
#include <atomic>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>

#include "Modules/SedgeAnalytics/ConfigHandler.h"
#include "Modules/SedgeAnalytics/ContinuousEventManager.h"

namespace SedgeEngine::Analytics
{
class ConnectSettingsRecords;

// The engine's figures the collectors read.
struct PerformanceSources
{
    unsigned long long (*frameDeltaMs)() = nullptr;
    unsigned long long (*nativeMemoryUsed)() = nullptr;
    unsigned long long (*nativeMemoryReserved)() = nullptr;
    long long (*managedMemoryUsed)() = nullptr;
    long long (*managedMemoryReserved)() = nullptr;
};

constexpr char kFrameTimeEvent[] = "perf.framDeltaTimeMS.v1";
constexpr char kFrameTimeCollector[] = "col_framDeltaTimeMS";

// The start-up milestones, in the order the start-up event writes them.
enum StartupMilestone : int32_t
{
    kStartupGfxBeforeInit,
    kStartupGfxInitialized,
    kStartupGfxDone,
    kStartupAssembliesDone,
    kStartupDomainDone,
    kStartupFirstScene,
    kStartupSceneInit,
    kStartupSceneDone,
    kStartupSplashBegin,
    kStartupSplashFadingOut,
    kStartupSplashDone,
    kStartupMilestoneCount
};
extern const char* const kStartupMilestoneNames[kStartupMilestoneCount];

// "startupTime": microseconds since engine start at each milestone reached (0: not reached, not written).
class StartupTimeEvent : public BaseAnalyticsEvent
{
public:
    explicit StartupTimeEvent(const uint64_t (&times)[kStartupMilestoneCount]);
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;

private:
    uint64_t m_Times[kStartupMilestoneCount];
};

// "sceneLoadingTime": one scene load, its durations in microseconds (in the
// background, integrating, integrating time-sliced, in all).
class SceneLoadTimeEvent : public BaseAnalyticsEvent
{
public:
    SceneLoadTimeEvent(std::string scene, int32_t index, const uint64_t (&durations)[4]);
    void WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer) override;

private:
    std::string m_Scene;
    int32_t m_Index;
    uint64_t m_Durations[4];
};

constexpr char kSceneLoadingTimeEvent[] = "perf.sceneLoadingTime.v1";
constexpr char kRenderingInfoEvent[] = "perf.renderingInfo.v3";

// The frame statistics sent on scene and target-frame-rate changes.
class RenderingInfoEvent2 : public BaseAnalyticsEventWithParam
{
public:
    RenderingInfoEvent2() : BaseAnalyticsEventWithParam("renderingInfo", 0) {}
};

// Frame statistics between two rendering-information events (times in seconds).
struct RenderingFrameStats
{
    static constexpr int kBuckets = 25;
    float drawCallsAverage = 0;
    float batchesAverage = 0;
    int32_t totalFrames = 0;
    int32_t framesSinceReset = 0;
    int32_t totalLongFrames = 0;
    int32_t longFramesSinceReset = 0;
    float timeSinceReset = 0;
    float meanFrameTime = 0;
    float minFrameTime = 3.4028235e38f;
    float maxFrameTime = 1.1754944e-38f;
    float frameTimeM2 = 0;
    float secondAccumulator = 0;
    float windowLength = 1.0f;
    int32_t framesInWindow = 0;
    // Frames per one-second window: 0, 5, ... 60, 70, ... 170, then the rest.
    int32_t fpsBounds[kBuckets];
    int32_t fpsCounts[kBuckets] = {};

    RenderingFrameStats();
    // Everything but the totals and the bounds.
    void Reset();
    // A target frame rate below 1 makes no frame long.
    void AddFrame(float dt, int32_t drawCalls, int32_t batches, int32_t targetFrameRate);
    // The event's parameters, in their order.
    void WriteParams(AnalyticsJSON& params, int32_t targetFrameRate) const;
};

// Analytics or performance reporting switched on in the settings.
bool IsReportingEnabled(const ConnectSettingsRecords* settings);

// Main thread.
class PerformanceReporter
{
public:
    explicit PerformanceReporter(PerformanceSources sources, int32_t targetFrameRate = -1)
        : m_Sources(sources), m_LastTargetFrameRate(targetFrameRate) {}
    ~PerformanceReporter() { Stop(); }
    PerformanceReporter(const PerformanceReporter&) = delete;
    PerformanceReporter& operator=(const PerformanceReporter&) = delete;

    // The analytics session started: collectors and the frame-time event go to the manager.
    void Start(ContinuousEvent::Manager& events, ConfigHandler& config, const ConnectSettingsRecords* settings);
    void Stop();
    bool IsStarted() const { return m_Started; }
    bool IsPerformanceEnabled() const { return m_PerformanceEnabled.load(); }

    // Milestones are recorded whether or not reporting runs; each overwrites
    // the last, but the scene's awakening counts once.
    void RecordMilestone(StartupMilestone milestone, uint64_t microseconds);
    // Splash-screen states 1, 2 and 3 are its begin, fading out and done.
    void RecordSplashState(int32_t state, uint64_t microseconds);
    // A scene's objects were woken: the first time, the start-up event is handed
    // to `queue` when reporting runs (never later).
    void OnSceneAwoken(uint64_t microseconds, const std::function<void(BaseAnalyticsEvent&)>& queue);
    uint64_t MilestoneTime(StartupMilestone milestone) const { return m_Startup[milestone]; }
    // A scene load finished: its event is handed to `queue` while reporting runs,
    // the remote analytics limits enable it and the scene has a build index.
    void OnSceneLoadTimed(const std::string& scene, int32_t buildIndex, const uint64_t (&durations)[4],
        const std::function<void(BaseAnalyticsEvent&)>& queue);
    // Once a frame: the frame's time since the last (from `now`, seconds since
    // start), the device's draw calls and batches, the target frame rate.
    void OnFrame(double now, int32_t drawCalls, int32_t batches, int32_t targetFrameRate,
        const std::function<void(BaseAnalyticsEvent&)>& queue);
    // Rendering-information events at scene changes ("null" names no scene);
    // the load mode is that of the scene manager (0 single, 1 additive, 2 first scene, ...).
    void OnSceneUnloading(const std::string& scene, int32_t targetFrameRate, const std::function<void(BaseAnalyticsEvent&)>& queue);
    void OnActiveSceneChanged(const std::string& previous, const std::string& next, int32_t targetFrameRate,
        const std::function<void(BaseAnalyticsEvent&)>& queue);
    void OnScenesMerged(const std::string& source, const std::string& destination, int32_t targetFrameRate,
        const std::function<void(BaseAnalyticsEvent&)>& queue);
    void OnSceneLoadedAfterAwake(const std::string& scene, int32_t mode, int32_t targetFrameRate,
        const std::function<void(BaseAnalyticsEvent&)>& queue);
    const RenderingFrameStats& FrameStats() const { return m_Frames; }
    bool IsSceneLoadingTimeAllowed() const { return m_SceneLoadingTimeAllowed.load(); }
    bool IsRenderingInfoAllowed() const { return m_RenderingInfoAllowed.load(); }

private:
    static void OnConfigUpdated(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool fromServer, bool present);

    PerformanceSources m_Sources;
    bool m_Started = false;
    std::atomic<bool> m_PerformanceEnabled {true};
    std::atomic<bool> m_SceneLoadingTimeAllowed {false};
    std::atomic<bool> m_RenderingInfoAllowed {false};
    ConfigHandler* m_Config = nullptr;
    bool Reporting() const;
    void CheckTargetFrameRate(int32_t targetFrameRate, const std::function<void(BaseAnalyticsEvent&)>& queue);
    // Sends a rendering-information event of these context members (name, value), frame statistics appended.
    // A scene event of the rendering information, when those are allowed.
    void SendRenderingInfo(std::initializer_list<std::pair<const char*, std::string>> context, int32_t targetFrameRate,
        const std::function<void(BaseAnalyticsEvent&)>& queue);
    // Sends the event with the frame statistics since the last one (then reset), while reporting runs.
    void SendPerformanceEvent(RenderingInfoEvent2& event, int32_t targetFrameRate, const std::function<void(BaseAnalyticsEvent&)>& queue,
        bool checkRate);

    RenderingFrameStats m_Frames;
    int32_t m_LastTargetFrameRate;
    double m_LastFrameTime = 0;
    // Set by the first frame after a start: the frame times count from there.
    bool m_FrameClockSet = false;
    uint64_t m_Startup[kStartupMilestoneCount] = {};
    bool m_StartupSent = false;
};
}
