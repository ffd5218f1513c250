#pragma once
// The continuous events of the analytics core: events configured by name from
// the remote configuration, each fed by the collector its configuration
// names, ticked every frame and sent as one analytics event per period.
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <vector>
#include <memory>
#include <string>
#include <tuple>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/ContinuousEventData.h"

class NativeProfilerMarker;

namespace SedgeEngine::Analytics::ContinuousEvent
{
// What the manager asks of the analytics core.
class IManagerOwner
{
public:
    virtual ~IManagerOwner() = default;
    virtual int32_t CheckEventLimits(const std::string& fullName, bool registerIfMissing) = 0;
    // The registered limits of the event: enabled as given, 10,000 an hour, 1,000 parameters.
    virtual void RegisterContinuousLimits(const std::string& fullName, bool enabled) = 0;
    virtual bool QueueEvent(BaseAnalyticsEvent& event, const std::string& prefix, uint32_t version, bool immediate, bool skipLimits) = 0;
    virtual std::string CorePrefix() = 0;
    virtual uint32_t CoreEventVersion() = 0;
};

// Makes the event data of a collector name (with its collector).
typedef std::function<std::unique_ptr<EventData>(const std::string& collectorName)> Factory;

// A factory over a plain function returning T.
template<class T>
Factory FunctorFactory(T (*function)())
{
    struct FunctorCollector : Collector<T>
    {
        explicit FunctorCollector(T (*f)()) : function(f) {}
        T Collect() override { return function(); }
        T (*function)();
    };
    return [function](const std::string&) {
        FunctorCollector* collector = new FunctorCollector(function);
        auto data = std::make_unique<EventDataT<T>>(collector);
        collector->Release();
        return std::unique_ptr<EventData>(std::move(data));
    };
}

bool SameConfig(const EventDataConfig& a, const EventDataConfig& b);

// Main thread only.
// The profiler's side of marker collectors: a marker by name (null when the
// profiler has none), and listening to the begin and end of its sections.
// Without findMarker there is no profiler: configurations of unknown collectors wait.
struct ProfilerHooks
{
    typedef void (*MarkerCallback)(const NativeProfilerMarker* marker, int event, int arg0, int arg1, void* userData);
    const NativeProfilerMarker* (*findMarker)(const char* name) = nullptr;
    bool (*listen)(const NativeProfilerMarker* marker, MarkerCallback callback, void* userData) = nullptr;
    void (*stopListening)(const NativeProfilerMarker* marker, MarkerCallback callback, void* userData) = nullptr;
    uint64_t (*ticks)() = nullptr;
    double nanosecondsPerTick = 1.0;
};

class Manager : public IEventDataDispatcher
{
public:
    explicit Manager(IManagerOwner& owner) : m_Owner(owner) {}
    ~Manager() override { Shutdown(); }
    void SetProfilerHooks(const ProfilerHooks& hooks) { m_Profiler = hooks; }

    void SetStarted() { m_Started = true; }
    bool IsStarted() const { return m_Started; }
    // The first registration of a name wins.
    void RegisterFactory(const std::string& collectorName, Factory factory);
    EventData* ConfigureEvent(const std::string& eventName, bool enabled, const EventDataConfig& config);
    EventData* FindEventData(const std::string& eventName);
    void ApplyEventConfigs(const NamedLimitEventConfig& eventConfigs);
    void Update(float deltaSeconds);
    void ResetAllEvents();
    void SendAllEvents();
    void Shutdown();
    void DispatchEventData(EventData& data) override;
    size_t PendingConfigCount() const { return m_Pending.size(); }

private:
    struct PendingConfig
    {
        std::string eventName;
        bool enabled;
        EventDataConfig config;
    };

    // A marker's sections: timed on the thread that runs them, added as samples by Update.
    struct MarkerRecord
    {
        Manager* manager;
        const NativeProfilerMarker* marker;
        std::string name;
        EventData* data;
        double begin;
        double accumulated;
    };
    static void OnMarkerEvent(const NativeProfilerMarker* marker, int event, int, int, void* userData);

    IManagerOwner& m_Owner;
    ProfilerHooks m_Profiler;
    std::recursive_mutex m_MarkerLock;
    std::map<std::string, std::unique_ptr<MarkerRecord>> m_MarkerRecords;
    std::vector<MarkerRecord*> m_PendingMarkerRecords;
    bool m_Started = false;
    std::map<std::string, Factory> m_Factories;
    std::multimap<std::string, PendingConfig> m_Pending;
    std::map<std::string, std::unique_ptr<EventData>> m_Events;
};
}
