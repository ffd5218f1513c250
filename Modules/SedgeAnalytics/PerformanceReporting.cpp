#include "Modules/SedgeAnalytics/PerformanceReporting.h"

#include <algorithm>
#include <iterator>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/ConnectSettings.h"

namespace SedgeEngine::Analytics
{
namespace
{
// Frame-time buckets in milliseconds: a second, then 1000 / f for these rates.
const unsigned long long kFrameTimeThresholds[] = {1000, 1000 / 4, 1000 / 7, 1000 / 15, 1000 / 30, 1000 / 45, 1000 / 60, 1000 / 90,
    1000 / 120};
constexpr float kFrameTimePeriodSeconds = 300.0f;
}

const char* const kStartupMilestoneNames[kStartupMilestoneCount] = {"gfx_before_init", "gfx_initialized", "gfx_done",
    "assemblies_done", "domain_done", "first_scene", "scene_init", "scene_done", "splash_begin", "splash_fading_out", "splash_done"};

StartupTimeEvent::StartupTimeEvent(const uint64_t (&times)[kStartupMilestoneCount]) : BaseAnalyticsEvent("startupTime", 1)
{
    std::copy(std::begin(times), std::end(times), m_Times);
}

void StartupTimeEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    for (int32_t i = 0; i < kStartupMilestoneCount; ++i)
        if (m_Times[i] != 0)
            object.AddMember(rapidjson::StringRef(kStartupMilestoneNames[i]), AnalyticsJSONValue(m_Times[i]), writer.GetAllocator());
}

SceneLoadTimeEvent::SceneLoadTimeEvent(std::string scene, int32_t index, const uint64_t (&durations)[4])
    : BaseAnalyticsEvent("sceneLoadingTime", 0), m_Scene(std::move(scene)), m_Index(index)
{
    std::copy(std::begin(durations), std::end(durations), m_Durations);
}

void SceneLoadTimeEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    auto& allocator = writer.GetAllocator();
    object.AddMember("scene_name", AnalyticsJSONValue(m_Scene.data(), rapidjson::SizeType(m_Scene.size()), allocator), allocator);
    object.AddMember("scene_index", AnalyticsJSONValue(m_Index), allocator);
    static const char* const kNames[] = {"background_time", "integrate_time", "ts_integrate_time", "total_time"};
    for (size_t i = 0; i < std::size(kNames); ++i)
        object.AddMember(rapidjson::StringRef(kNames[i]), AnalyticsJSONValue(m_Durations[i]), allocator);
}

void PerformanceReporter::RecordMilestone(StartupMilestone milestone, uint64_t microseconds)
{
    if (milestone < 0 || milestone >= kStartupMilestoneCount || (milestone == kStartupSceneDone && m_Startup[milestone] != 0))
        return;
    m_Startup[milestone] = microseconds;
}

void PerformanceReporter::RecordSplashState(int32_t state, uint64_t microseconds)
{
    if (state >= 1 && state <= 3)
        RecordMilestone(StartupMilestone(kStartupSplashBegin + state - 1), microseconds);
}

void PerformanceReporter::OnSceneAwoken(uint64_t microseconds, const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    if (m_StartupSent)
        return;
    m_StartupSent = true;
    RecordMilestone(kStartupSceneDone, microseconds);
    if (!m_Started || !m_PerformanceEnabled.load())
        return;
    StartupTimeEvent event(m_Startup);
    queue(event);
}

bool IsPerformanceReportingEnabled(const ConnectSettingsRecords* settings)
{
    return settings != nullptr && (settings->m_SedgeAnalyticsSettings.m_Enabled || settings->m_PerformanceReportingSettings.m_Enabled);
}

void PerformanceReporter::Start(ContinuousEvent::Manager& events, ConfigHandler& config, const ConnectSettingsRecords* settings)
{
    if (m_Started || !IsPerformanceReportingEnabled(settings) || !m_PerformanceEnabled.load())
        return;
    m_Started = true;
    if (m_Config == nullptr)
    {
        m_Config = &config;
        config.AddRef();
        config.AddKeyListener("performance", &PerformanceReporter::OnConfigUpdated, this);
    }
    using ContinuousEvent::FunctorFactory;
    if (m_Sources.frameDeltaMs != nullptr)
        events.RegisterFactory(kFrameTimeCollector, FunctorFactory<unsigned long long>(m_Sources.frameDeltaMs));
    if (m_Sources.nativeMemoryUsed != nullptr)
        events.RegisterFactory("col_native_memory_used", FunctorFactory<unsigned long long>(m_Sources.nativeMemoryUsed));
    if (m_Sources.nativeMemoryReserved != nullptr)
        events.RegisterFactory("col_native_memory_reserved", FunctorFactory<unsigned long long>(m_Sources.nativeMemoryReserved));
    if (m_Sources.managedMemoryUsed != nullptr)
        events.RegisterFactory("col_managed_memory_used", FunctorFactory<long long>(m_Sources.managedMemoryUsed));
    if (m_Sources.managedMemoryReserved != nullptr)
        events.RegisterFactory("col_managed_memory_reserved", FunctorFactory<long long>(m_Sources.managedMemoryReserved));
    // Exists disabled until the remote configuration enables it.
    EventDataConfig frameTime;
    frameTime.collectorName = kFrameTimeCollector;
    frameTime.period = kFrameTimePeriodSeconds;
    // Once: configured again, an event the remote configuration enabled would be switched off.
    if (events.FindEventData(kFrameTimeEvent) == nullptr)
        events.ConfigureEvent(kFrameTimeEvent, false, frameTime);
    if (auto* data = dynamic_cast<ContinuousEvent::EventDataT<unsigned long long>*>(events.FindEventData(kFrameTimeEvent)))
        data->SetHistogramThresholds(int32_t(std::size(kFrameTimeThresholds)), kFrameTimeThresholds);
}

void PerformanceReporter::Stop()
{
    if (!m_Started)
        return;
    m_Started = false;
    if (m_Config != nullptr)
    {
        m_Config->RemoveKeyListener("performance", &PerformanceReporter::OnConfigUpdated, this);
        m_Config->Release();
        m_Config = nullptr;
    }
}

void PerformanceReporter::OnSceneLoadTimed(const std::string& scene, int32_t buildIndex, const uint64_t (&durations)[4],
    const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    if (!m_Started || !m_PerformanceEnabled.load() || buildIndex < 0 || !m_SceneLoadingTimeAllowed.load())
        return;
    SceneLoadTimeEvent event(scene, buildIndex, durations);
    queue(event);
}

void PerformanceReporter::OnConfigUpdated(const void* user, const std::string& key, const AnalyticsJSONValue& root, bool, bool present)
{
    PerformanceReporter& reporter = *static_cast<PerformanceReporter*>(const_cast<void*>(user));
    // Which of the reporter's events the remote analytics limits enable.
    AnalyticsConfigValue analytics;
    if (root.IsObject())
        analytics.ReadConfigValue(root, "analytics");
    const auto allowed = [&](const char* name) {
        const auto it = analytics.limits.find(name);
        return it != analytics.limits.end() && it->second.enabled;
    };
    reporter.m_SceneLoadingTimeAllowed.store(allowed(kSceneLoadingTimeEvent));
    reporter.m_RenderingInfoAllowed.store(allowed(kRenderingInfoEvent));
    if (!present || !root.IsObject())
        return;
    const auto section = root.FindMember(key.c_str());
    if (section == root.MemberEnd() || !section->value.IsObject())
        return;
    const auto enabled = section->value.FindMember("enabled");
    if (enabled != section->value.MemberEnd() && enabled->value.IsBool())
        reporter.m_PerformanceEnabled.store(enabled->value.GetBool());
}
}
