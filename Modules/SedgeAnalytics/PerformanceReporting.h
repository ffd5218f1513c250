#pragma once
// Performance reporting through the continuous events: the frame-time and
// memory collectors, and the frame-time event that exists disabled until the
// remote configuration enables it; the "performance" key switches reporting.
#include <atomic>
#include <cstdint>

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

private:
    static void OnConfigUpdated(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool fromServer, bool present);

    PerformanceSources m_Sources;
    bool m_Started = false;
    std::atomic<bool> m_PerformanceEnabled {true};
    ConfigHandler* m_Config = nullptr;
};
}
