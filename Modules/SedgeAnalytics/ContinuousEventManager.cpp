#include "Modules/SedgeAnalytics/ContinuousEventManager.h"

#include <cmath>

#include "Runtime/Logging/LogAssert.h"

namespace SedgeEngine::Analytics::ContinuousEvent
{
namespace
{
constexpr float kConfigEpsilon = 1.1920929e-7f;
}

bool SameConfig(const EventDataConfig& a, const EventDataConfig& b)
{
    return a.collectorName == b.collectorName && a.histogramThresholds == b.histogramThresholds && a.custom == b.custom &&
        std::fabs(a.interval - b.interval) < kConfigEpsilon && std::fabs(a.period - b.period) < kConfigEpsilon;
}

namespace
{
ScriptTypeFactories (*s_ScriptTypeFactoryProvider)() = nullptr;
}

void SetScriptTypeFactoryProvider(ScriptTypeFactories (*provider)())
{
    s_ScriptTypeFactoryProvider = provider;
}

Factory FromDelegateFactory(std::shared_ptr<DelegateFactory> factory)
{
    return [factory](const std::string& collectorName) { return factory->CreateEventData(collectorName); };
}

Manager::Manager(IManagerOwner& owner) : m_Owner(owner)
{
    if (s_ScriptTypeFactoryProvider != nullptr)
        m_ScriptTypeFactories = s_ScriptTypeFactoryProvider();
}

ScriptTypeFactory* Manager::FindScriptTypeFactory(const std::string& typeName) const
{
    const auto it = m_ScriptTypeFactories.find(typeName);
    return it != m_ScriptTypeFactories.end() ? it->second.get() : nullptr;
}

void Manager::RegisterFactory(const std::string& collectorName, Factory factory)
{
    m_Factories.emplace(collectorName, std::move(factory));
}

EventData* Manager::ConfigureEvent(const std::string& eventName, bool enabled, const EventDataConfig& config)
{
    if (const auto it = m_Events.find(eventName); it != m_Events.end())
    {
        it->second->Configure(eventName, enabled, config);
        m_Owner.RegisterContinuousLimits(eventName, enabled);
        return it->second.get();
    }
    const auto factory = m_Factories.find(config.collectorName);
    if (factory == m_Factories.end() && m_Profiler.findMarker != nullptr)
    {
        // A profiler marker of that name feeds the event its sections' durations (nanoseconds).
        const NativeProfilerMarker* marker = m_Profiler.findMarker(config.collectorName.c_str());
        if (marker == nullptr)
            return nullptr;
        auto data = std::make_unique<EventDataT<unsigned long long>>();
        if (m_Profiler.listen != nullptr)
        {
            std::lock_guard<std::recursive_mutex> lock(m_MarkerLock);
            auto& record = m_MarkerRecords[config.collectorName];
            if (!record)
            {
                record.reset(new MarkerRecord {this, marker, config.collectorName, nullptr, 0, 0});
                m_Profiler.listen(marker, &Manager::OnMarkerEvent, record.get());
            }
        }
        EventData* raw = data.get();
        m_Events.emplace(eventName, std::move(data));
        raw->Configure(eventName, enabled, config);
        m_Owner.RegisterContinuousLimits(eventName, enabled);
        return raw;
    }
    if (factory == m_Factories.end())
    {
        // No collector of that name (yet): kept until the shutdown, once per configuration.
        const auto range = m_Pending.equal_range(config.collectorName);
        for (auto it = range.first; it != range.second; ++it)
        {
            if (it->second.eventName == eventName && it->second.enabled == enabled && SameConfig(it->second.config, config))
            {
                PrintConsole("ContinuousEvent::Manager : already have a pending event config for collector named %s\n",
                    config.collectorName.c_str());
                return nullptr;
            }
        }
        m_Pending.emplace(config.collectorName, PendingConfig {eventName, enabled, config});
        return nullptr;
    }
    std::unique_ptr<EventData> data = factory->second(config.collectorName);
    if (!data)
        return nullptr;
    EventData* raw = data.get();
    m_Events.emplace(eventName, std::move(data));
    raw->Configure(eventName, enabled, config);
    m_Owner.RegisterContinuousLimits(eventName, enabled);
    return raw;
}

EventData* Manager::FindEventData(const std::string& eventName)
{
    const auto it = m_Events.find(eventName);
    return it == m_Events.end() ? nullptr : it->second.get();
}

void Manager::ApplyEventConfigs(const NamedLimitEventConfig& eventConfigs)
{
    for (const auto& [name, limits] : eventConfigs)
        if (!limits.continuousEventConfig.collectorName.empty() && limits.continuousEventConfig.period > 0.0f)
            ConfigureEvent(name, limits.enabled, limits.continuousEventConfig);
}

void Manager::OnMarkerEvent(const NativeProfilerMarker*, int event, int, int, void* userData)
{
    MarkerRecord& record = *static_cast<MarkerRecord*>(userData);
    const ProfilerHooks& profiler = record.manager->m_Profiler;
    const double now = profiler.ticks != nullptr ? double(profiler.ticks()) : 0.0;
    if (event == 0)
        record.begin = now;
    else if (event == 1)
    {
        std::lock_guard<std::recursive_mutex> lock(record.manager->m_MarkerLock);
        record.accumulated += double(uint64_t((now - record.begin) * profiler.nanosecondsPerTick + 0.5));
        record.manager->m_PendingMarkerRecords.push_back(&record);
    }
}

void Manager::Update(float deltaSeconds)
{
    if (m_Profiler.findMarker != nullptr)
    {
        std::lock_guard<std::recursive_mutex> lock(m_MarkerLock);
        for (MarkerRecord* record : m_PendingMarkerRecords)
        {
            // Samples reach only the event named as its marker.
            if (record->data == nullptr)
            {
                const auto it = m_Events.find(record->name);
                record->data = it != m_Events.end() ? it->second.get() : nullptr;
            }
            else if (auto* data = dynamic_cast<EventDataT<unsigned long long>*>(record->data))
            {
                data->AddSample((unsigned long long)record->accumulated);
                record->accumulated = 0;
            }
        }
        m_PendingMarkerRecords.clear();
    }
    for (auto& [name, data] : m_Events)
        data->Tick(*this, deltaSeconds);
}

void Manager::ResetAllEvents()
{
    for (auto& [name, data] : m_Events)
        data->Reset(true);
}

void Manager::SendAllEvents()
{
    for (auto& [name, data] : m_Events)
        data->Send(*this);
}

void Manager::Shutdown()
{
    if (m_Started)
    {
        m_Started = false;
        SendAllEvents();
    }
    std::lock_guard<std::recursive_mutex> lock(m_MarkerLock);
    if (m_Profiler.stopListening != nullptr)
        for (auto& [name, record] : m_MarkerRecords)
            m_Profiler.stopListening(record->marker, &Manager::OnMarkerEvent, record.get());
    m_Events.clear();
    m_Factories.clear();
    m_ScriptTypeFactories.clear();
    m_Pending.clear();
    m_MarkerRecords.clear();
    m_PendingMarkerRecords.clear();
}

void Manager::DispatchEventData(EventData& data)
{
    if (m_Owner.CheckEventLimits(data.GetName(), false) != 0)
        return;
    std::string prefix;
    std::string name;
    uint32_t version = 1;
    SplitEventName(data.GetName(), prefix, name, version);
    if (data.IsCustom())
    {
        // Sent as the scripts' custom events are: the statistics under "custom_params", then the name.
        BaseAnalyticsEventWithParam statistics(name, 0);
        data.WriteParams(statistics);
        BaseAnalyticsEventWithParam event("custom", 0);
        AnalyticsJSON& params = event.Params();
        params.AddMember("custom_params", AnalyticsJSONValue(statistics.Params(), params.GetAllocator()), params.GetAllocator());
        params.AddMember("name", AnalyticsJSONValue(name.c_str(), rapidjson::SizeType(name.size()), params.GetAllocator()), params.GetAllocator());
        m_Owner.QueueEvent(event, m_Owner.CorePrefix(), m_Owner.CoreEventVersion(), false, true);
        return;
    }
    BaseAnalyticsEventWithParam event(name, 0);
    data.WriteParams(event);
    m_Owner.QueueEvent(event, prefix.empty() ? m_Owner.CorePrefix() : prefix, version, false, true);
}
}
