#pragma once
// Performance reporting through the continuous events: the frame-time and
// memory collectors, and the frame-time event that exists disabled until the
// remote configuration enables it; the "performance" key switches reporting.
// The start-up timeline is sent once, when the first scene's objects are awake.
#include <atomic>
#include <cstdint>
#include <functional>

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

// Analytics or performance reporting switched on in the settings.
bool IsPerformanceReportingEnabled(const ConnectSettingsRecords* settings);

// Main thread.
class PerformanceReporter
{
public:
    explicit PerformanceReporter(PerformanceSources sources) : m_Sources(sources) {}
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
    uint64_t m_Startup[kStartupMilestoneCount] = {};
    bool m_StartupSent = false;
};
}
