/*
 * Turns frame timings, start-up milestones and scene activity into analytics events and hands them
 * to the queue callback each caller passes in. Start hooks the reporter to the continuous-event
 * manager and to the remote configuration, whose listener then flips the atomic switches that the
 * sending methods test. OnFrame feeds one shared block of frame statistics; a scene change or a
 * new target frame rate writes that block into an event and clears it, so consecutive events cover
 * consecutive stretches of frames. Milestones are gathered independently of Start and leave in a
 * single event when the first scene wakes.
 */
#include "Modules/SedgeAnalytics/PerformanceReporting.h"

#include <algorithm>
#include <cmath>
#include <map>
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

// Indexed by StartupMilestone, so the order must match the enumerators. The writer references
// these strings without copying them, which works because they are literals.
const char* const kStartupMilestoneNames[kStartupMilestoneCount] = {"gfx_before_init", "gfx_initialized", "gfx_done",
    "assemblies_done", "domain_done", "first_scene", "scene_init", "scene_done", "splash_begin", "splash_fading_out", "splash_done"};

StartupTimeEvent::StartupTimeEvent(const uint64_t (&times)[kStartupMilestoneCount]) : BaseAnalyticsEvent("startupTime", 1)
{
    std::copy(std::begin(times), std::end(times), m_Times);
}

void StartupTimeEvent::WriteFields(AnalyticsJSONValue& object, AnalyticsJSON& writer)
{
    BaseAnalyticsEvent::WriteFields(object, writer);
    // A time of zero doubles as the mark for a milestone not reached, so a milestone recorded at
    // exactly 0 microseconds is left out as well.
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
    // The name is copied into the writer's allocator, so the JSON does not depend on this event's
    // string staying alive.
    object.AddMember("scene_name", AnalyticsJSONValue(m_Scene.data(), rapidjson::SizeType(m_Scene.size()), allocator), allocator);
    object.AddMember("scene_index", AnalyticsJSONValue(m_Index), allocator);
    // Parallel to m_Durations: the order here decides which of the caller's four values gets which
    // name.
    static const char* const kNames[] = {"background_time", "integrate_time", "ts_integrate_time", "total_time"};
    for (size_t i = 0; i < std::size(kNames); ++i)
        object.AddMember(rapidjson::StringRef(kNames[i]), AnalyticsJSONValue(m_Durations[i]), allocator);
}

void PerformanceReporter::RecordMilestone(StartupMilestone milestone, uint64_t microseconds)
{
    // The range check guards the array write below. Scene-done keeps its first non-zero time:
    // after 500, a later call with 900 changes nothing, while another milestone would become 900.
    if (milestone < 0 || milestone >= kStartupMilestoneCount || (milestone == kStartupSceneDone && m_Startup[milestone] != 0))
        return;
    m_Startup[milestone] = microseconds;
}

void PerformanceReporter::RecordSplashState(int32_t state, uint64_t microseconds)
{
    // Relies on the three splash enumerators being consecutive: state 1 gives kStartupSplashBegin
    // + 0, state 3 gives kStartupSplashBegin + 2, which is kStartupSplashDone. Other states are
    // ignored.
    if (state >= 1 && state <= 3)
        RecordMilestone(StartupMilestone(kStartupSplashBegin + state - 1), microseconds);
}

void PerformanceReporter::OnSceneAwoken(uint64_t microseconds, const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    if (m_StartupSent)
        return;
    // Set before the reporting test, so a first awakening while reporting is off uses up the one
    // chance to send.
    m_StartupSent = true;
    RecordMilestone(kStartupSceneDone, microseconds);
    if (!m_Started || !m_PerformanceEnabled.load())
        return;
    // The event is a local object, so the callback has to finish with it, or take what it needs,
    // before returning.
    StartupTimeEvent event(m_Startup);
    queue(event);
}

RenderingFrameStats::RenderingFrameStats()
{
    int32_t bound = 0;
    // Steps of 5 run up to 60, then steps of 10: the 24 bounds are 0, 5 ... 60, 70 ... 170. The
    // last bucket gets the largest int32 so that it takes whatever is left.
    for (int i = 0; i < kBuckets - 1; ++i)
    {
        fpsBounds[i] = bound;
        bound += bound < 60 ? 5 : 10;
    }
    fpsBounds[kBuckets - 1] = 2147483647;
}

void RenderingFrameStats::Reset()
{
    drawCallsAverage = batchesAverage = 0;
    framesSinceReset = longFramesSinceReset = 0;
    timeSinceReset = meanFrameTime = frameTimeM2 = secondAccumulator = 0;
    // Minimum and maximum start at opposite extremes of the float range so that the first ordinary
    // frame time replaces both. WriteParams must not convert these starting values.
    minFrameTime = 3.4028235e38f;
    maxFrameTime = 1.1754944e-38f;
    framesInWindow = 0;
    std::fill(std::begin(fpsCounts), std::end(fpsCounts), 0);
}

void RenderingFrameStats::AddFrame(float dt, int32_t drawCalls, int32_t batches, int32_t targetFrameRate)
{
    timeSinceReset += dt;
    // Moving average in which the newest frame weighs about a tenth. It starts from zero after a
    // reset: a steady 100 draw calls gives about 10 after one frame and 19 after two.
    drawCallsAverage = drawCallsAverage * 0.9f + float(drawCalls) * 0.100000024f;
    batchesAverage = batchesAverage * 0.9f + float(batches) * 0.100000024f;
    ++totalFrames;
    ++framesSinceReset;
    if (targetFrameRate >= 1 && dt > 1.0f / float(targetFrameRate))
    {
        ++totalLongFrames;
        ++longFramesSinceReset;
    }
    minFrameTime = std::min(minFrameTime, dt);
    maxFrameTime = std::max(maxFrameTime, dt);
    // Running mean and sum of squared deviations (Welford's method), so no frame times are stored.
    // The count must already include this frame, and d must be taken before the mean moves. For
    // 0.01 then 0.03: the mean goes 0.01, 0.02 and the sum 0, then 0.02 * 0.01 = 0.0002.
    const float d = dt - meanFrameTime;
    meanFrameTime += d / float(framesSinceReset);
    frameTimeM2 += d * (dt - meanFrameTime);
    // Holds the frames before this one, so the frame that completes the window is not counted in
    // it.
    const int32_t previous = framesInWindow++;
    secondAccumulator += dt;
    if (secondAccumulator >= windowLength)
    {
        int bucket = 0;
        // Bounds are exclusive upper limits: 59 frames land under 60, 60 frames under 70, and 170
        // or more in the last bucket.
        while (bucket < kBuckets - 1 && !(previous < fpsBounds[bucket]))
            ++bucket;
        ++fpsCounts[bucket];
        // Keeps the part beyond the window for the next one. A single 2.5 second frame from zero
        // counts one window, not two, and leaves 0.5.
        secondAccumulator = std::fmod(secondAccumulator, windowLength);
        framesInWindow = 0;
    }
}

void RenderingFrameStats::WriteParams(AnalyticsJSON& params, int32_t targetFrameRate) const
{
    auto& a = params.GetAllocator();
    // Truncates to whole milliseconds: 0.0168 seconds becomes 16.
    const auto ms = [](float seconds) { return uint64_t(seconds * 1000.0f); };
    const int32_t n = framesSinceReset;
    params.AddMember("target_frame_rate", AnalyticsJSONValue(uint64_t(targetFrameRate < 0 ? 0 : targetFrameRate)), a);
    params.AddMember("total_frames", AnalyticsJSONValue(totalFrames), a);
    params.AddMember("total_long_frames", AnalyticsJSONValue(totalLongFrames), a);
    params.AddMember("frames_since_reset", AnalyticsJSONValue(framesSinceReset), a);
    params.AddMember("long_frames_since_reset", AnalyticsJSONValue(longFramesSinceReset), a);
    params.AddMember("time_since_reset_dtms", AnalyticsJSONValue(ms(timeSinceReset)), a);
    params.AddMember("mean_dtms", AnalyticsJSONValue(ms(meanFrameTime)), a);
    // With no frame since the reset, the minimum still holds its huge starting value, which would
    // not fit the integer once scaled, so 0 is written instead.
    params.AddMember("min_dtms", AnalyticsJSONValue(n <= 0 ? uint64_t(0) : ms(minFrameTime)), a);
    params.AddMember("max_dtms", AnalyticsJSONValue(n <= 0 ? uint64_t(0) : ms(maxFrameTime)), a);
    // Divides by n - 1 as a sample variance does. With two frames that divisor is 1, so the
    // undivided sum is the same, and with one or none the division by 0 or -1 is avoided.
    const float variance = n >= 3 ? frameTimeM2 * 1000.0f / float(n - 1) : frameTimeM2 * 1000.0f;
    params.AddMember("variance_dtms", AnalyticsJSONValue(uint64_t(variance)), a);
    params.AddMember("draw_calls", AnalyticsJSONValue(uint64_t(drawCallsAverage)), a);
    params.AddMember("batches", AnalyticsJSONValue(uint64_t(batchesAverage)), a);
    // Members in byte order of their names ("10" before "5").
    std::map<std::string, int32_t> byName;
    // Empty buckets are left out, and each remaining one is named by its upper bound; the last
    // appears as "2147483647".
    for (int i = 0; i < kBuckets; ++i)
        if (fpsCounts[i] != 0)
            byName[std::to_string(fpsBounds[i])] = fpsCounts[i];
    AnalyticsJSONValue buckets(rapidjson::kObjectType);
    // The names are copied because the map holding them ends with this method.
    for (const auto& [name, count] : byName)
        buckets.AddMember(AnalyticsJSONValue(name.data(), rapidjson::SizeType(name.size()), a), AnalyticsJSONValue(count), a);
    params.AddMember("frame_count_by_second", buckets, a);
}

bool PerformanceReporter::Reporting() const
{
    return m_Started && m_PerformanceEnabled.load();
}

void PerformanceReporter::OnFrame(double now, int32_t drawCalls, int32_t batches, int32_t targetFrameRate,
    const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    if (!Reporting())
        return;
    // The first frame has no predecessor to measure from, so it only sets the clock. Start clears
    // the flag, which keeps the time spent stopped from counting as one long frame.
    if (!m_FrameClockSet)
    {
        m_FrameClockSet = true;
        m_LastFrameTime = now;
        return;
    }
    // Runs before the frame is added, so an event about a changed rate covers the frames up to the
    // previous one, and this frame opens the next stretch.
    CheckTargetFrameRate(targetFrameRate, queue);
    m_Frames.AddFrame(float(now - m_LastFrameTime), drawCalls, batches, targetFrameRate);
    m_LastFrameTime = now;
}

void PerformanceReporter::CheckTargetFrameRate(int32_t targetFrameRate, const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    // While these events are not allowed the remembered rate stays as it was, so a change made
    // meanwhile is reported at the first check after they are allowed.
    if (!m_RenderingInfoAllowed.load() || targetFrameRate == m_LastTargetFrameRate)
        return;
    // Going from 60 to 30 writes 60 as the previous rate, while WriteParams adds 30 as the target;
    // the statistics describe the frames before the switch was noticed.
    const int32_t previous = m_LastTargetFrameRate;
    m_LastTargetFrameRate = targetFrameRate;
    RenderingInfoEvent2 event;
    AnalyticsJSON& params = event.Params();
    params.AddMember("ctx_name", "changed_target_frame_rate", params.GetAllocator());
    params.AddMember("ctx_prev_frame_rate", AnalyticsJSONValue(previous), params.GetAllocator());
    // Passes false because this method is itself the rate check and has already stored the new
    // rate.
    SendPerformanceEvent(event, targetFrameRate, queue, false);
}

void PerformanceReporter::SendRenderingInfo(std::initializer_list<std::pair<const char*, std::string>> context, int32_t targetFrameRate,
    const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    if (!m_RenderingInfoAllowed.load())
        return;
    RenderingInfoEvent2 event;
    AnalyticsJSON& params = event.Params();
    auto& a = params.GetAllocator();
    // Context names are referenced, not copied, so they must be literals or otherwise outlive the
    // event; the values are copied.
    for (const auto& [name, value] : context)
        params.AddMember(rapidjson::StringRef(name), AnalyticsJSONValue(value.data(), rapidjson::SizeType(value.size()), a), a);
    SendPerformanceEvent(event, targetFrameRate, queue, true);
}

void PerformanceReporter::SendPerformanceEvent(RenderingInfoEvent2& event, int32_t targetFrameRate,
    const std::function<void(BaseAnalyticsEvent&)>& queue, bool checkRate)
{
    if (!Reporting())
        return;
    // A change of the target rate is reported first, with the statistics up to now.
    if (checkRate)
        CheckTargetFrameRate(targetFrameRate, queue);
    // Written before the reset, and after any rate-change event above. If that event was just
    // sent, the statistics are already cleared, so this one reports 0 frames since reset while the
    // running totals carry on.
    m_Frames.WriteParams(event.Params(), targetFrameRate);
    m_Frames.Reset();
    queue(event);
}

void PerformanceReporter::OnSceneUnloading(const std::string& scene, int32_t targetFrameRate, const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    SendRenderingInfo({{"ctx_name", "unload_scene"}, {"ctx_scene", scene}}, targetFrameRate, queue);
}

void PerformanceReporter::OnActiveSceneChanged(const std::string& previous, const std::string& next, int32_t targetFrameRate,
    const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    SendRenderingInfo({{"ctx_name", "change_active_scene"}, {"ctx_prev_scene", previous}, {"ctx_new_scene", next}}, targetFrameRate, queue);
}

void PerformanceReporter::OnScenesMerged(const std::string& source, const std::string& destination, int32_t targetFrameRate,
    const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    SendRenderingInfo({{"ctx_name", "merge_scenes"}, {"ctx_scene1", source}, {"ctx_scene2", destination}}, targetFrameRate, queue);
}

void PerformanceReporter::OnSceneLoadedAfterAwake(const std::string& scene, int32_t mode, int32_t targetFrameRate,
    const std::function<void(BaseAnalyticsEvent&)>& queue)
{
    static const char* const kModes[] = {"scene_load", "scene_load_additive", "scene_load_first_scene", "scene_open_editor",
        "scene_open_editor_playmode", "scene_open_additive_editor"};
    // A mode outside the table is written as its number: 1 gives "scene_load_additive", 6 gives
    // "6" and -1 gives "-1".
    const std::string name = mode >= 0 && mode < int32_t(std::size(kModes)) ? kModes[mode] : std::to_string(mode);
    SendRenderingInfo({{"ctx_name", "scene_loaded_after_awake"}, {"ctx_scene", scene}, {"ctx_mode", name}}, targetFrameRate, queue);
}

bool IsReportingEnabled(const ConnectSettingsRecords* settings)
{
    // Null settings count as disabled; otherwise either switch is enough.
    return settings != nullptr && (settings->GetSedgeAnalyticsSettings().m_Enabled || settings->GetPerformanceReportingSettings().m_Enabled);
}

void PerformanceReporter::Start(ContinuousEvent::Manager& events, ConfigHandler& config, const ConnectSettingsRecords* settings)
{
    // A second call while started does nothing. If the remote configuration has switched
    // performance off, the reporter does not start either.
    if (m_Started || !IsReportingEnabled(settings) || !m_PerformanceEnabled.load())
        return;
    m_Started = true;
    m_FrameClockSet = false;
    // Holds a reference to the handler until Stop. The listener is given this object's address, so
    // it must be removed before the object goes away; the destructor does that through Stop.
    if (m_Config == nullptr)
    {
        m_Config = &config;
        config.AddRef();
        config.AddKeyListener("performance", &PerformanceReporter::OnConfigUpdated, this);
    }
    using ContinuousEvent::FactoryForFunctorT;
    // A source left null gets no collector. The template type has to match the source's return
    // type: unsigned for frame time and native memory, signed for managed memory.
    if (m_Sources.frameDeltaMs != nullptr)
        events.RegisterFactory(kFrameTimeCollector, FactoryForFunctorT<unsigned long long>(m_Sources.frameDeltaMs));
    if (m_Sources.nativeMemoryUsed != nullptr)
        events.RegisterFactory("col_native_memory_used", FactoryForFunctorT<unsigned long long>(m_Sources.nativeMemoryUsed));
    if (m_Sources.nativeMemoryReserved != nullptr)
        events.RegisterFactory("col_native_memory_reserved", FactoryForFunctorT<unsigned long long>(m_Sources.nativeMemoryReserved));
    if (m_Sources.managedMemoryUsed != nullptr)
        events.RegisterFactory("col_managed_memory_used", FactoryForFunctorT<long long>(m_Sources.managedMemoryUsed));
    if (m_Sources.managedMemoryReserved != nullptr)
        events.RegisterFactory("col_managed_memory_reserved", FactoryForFunctorT<long long>(m_Sources.managedMemoryReserved));
    // Exists disabled until the remote configuration enables it.
    EventDataConfig frameTime;
    frameTime.collectorName = kFrameTimeCollector;
    frameTime.period = kFrameTimePeriodSeconds;
    // Once: configured again, an event the remote configuration enabled would be switched off.
    if (events.FindEventData(kFrameTimeEvent) == nullptr)
        events.ConfigureEvent(kFrameTimeEvent, false, frameTime);
    // The cast yields null when the event is absent or holds another value type, and the
    // thresholds are then not set. They are whole milliseconds from integer division, falling from
    // 1000 to 8; 1000 / 60 gives 16.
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
        // The listener is removed before the reference is given up, since that reference may be
        // the last one keeping the handler alive. Key, function and user pointer are the same as
        // in Start. The collectors and the frame-time event stay with the manager.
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
    // The user pointer is the reporter that Start registered; constness is cast away because the
    // switches are written.
    PerformanceReporter& reporter = *static_cast<PerformanceReporter*>(const_cast<void*>(user));
    // Which of the reporter's events the remote analytics limits enable.
    AnalyticsConfigValue analytics;
    if (root.IsObject())
        analytics.ReadConfigValue(root, "analytics");
    // A name without an entry in the limits counts as not allowed.
    const auto allowed = [&](const char* name) {
        const auto it = analytics.limits.find(name);
        return it != analytics.limits.end() && it->second.enabled;
    };
    // Stored on each update, before the checks below, so an update lacking these limits turns both
    // events off even if it says nothing about performance.
    reporter.m_SceneLoadingTimeAllowed.store(allowed(kSceneLoadingTimeEvent));
    reporter.m_RenderingInfoAllowed.store(allowed(kRenderingInfoEvent));
    if (!present || !root.IsObject())
        return;
    // A missing section, or one that is not an object, leaves the performance switch as it was.
    // The type is tested first because looking up a member is valid only on an object.
    const auto section = root.FindMember(key.c_str());
    if (section == root.MemberEnd() || !section->value.IsObject())
        return;
    const auto enabled = section->value.FindMember("enabled");
    // Only a real boolean is accepted. False silences a started reporter without stopping it: the
    // listener stays registered, so a later update with true resumes reporting.
    if (enabled != section->value.MemberEnd() && enabled->value.IsBool())
        reporter.m_PerformanceEnabled.store(enabled->value.GetBool());
}
}
