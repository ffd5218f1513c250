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
Factory FactoryForFunctorT(T (*function)())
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

// Collectors of script delegates: the scripting layer supplies, per script
// sample type, a maker of factories whose collectors call a delegate (held
// here as an opaque script object).
class DelegateFactory
{
public:
    virtual ~DelegateFactory() = default;
    virtual std::unique_ptr<EventData> CreateEventData(const std::string& collectorName) = 0;
    // The delegate of the factory and of its collectors made for that name.
    virtual void RebindDelegate(const std::string& collectorName, void* delegate) = 0;
};

class ScriptTypeFactory
{
public:
    virtual ~ScriptTypeFactory() = default;
    virtual std::shared_ptr<DelegateFactory> CreateFactory(void* delegate) = 0;
    // `count` elements of the sample type from the script array become the event's thresholds.
    virtual void SetHistogramThresholdsFromArray(EventData& data, int32_t count, void* scriptArray) = 0;
};

// Script type name ("System.Single", ...) to its kind.
typedef std::map<std::string, std::shared_ptr<ScriptTypeFactory>> ScriptTypeFactories;
// Set by the scripting layer; managers made afterwards take its kinds.
void SetScriptTypeFactoryProvider(ScriptTypeFactories (*provider)());

// A delegate factory as the manager registers factories.
Factory FromDelegateFactory(std::shared_ptr<DelegateFactory> factory);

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
    explicit Manager(IManagerOwner& owner);
    ~Manager() override { Shutdown(); }
    void SetProfilerHooks(const ProfilerHooks& hooks) { m_Profiler = hooks; }

    void SetStarted() { m_Started = true; }
    bool IsStarted() const { return m_Started; }
    // The first registration of a name wins.
    void RegisterFactory(const std::string& collectorName, Factory factory);
    // The kind of delegate collectors for a script type name, or null.
    ScriptTypeFactory* FindScriptTypeFactory(const std::string& typeName) const;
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
    ScriptTypeFactories m_ScriptTypeFactories;
    std::multimap<std::string, PendingConfig> m_Pending;
    std::map<std::string, std::unique_ptr<EventData>> m_Events;
};
}
