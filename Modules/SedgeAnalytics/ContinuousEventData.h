#pragma once
// The data of a continuous event: samples of one value, reduced each period
// to minimum, maximum, mean, variance, count and an optional histogram, and
// written as the parameters of an analytics event.
#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "Modules/SedgeAnalytics/AnalyticsConfig.h"
#include "Modules/SedgeAnalytics/AnalyticsEvent.h"

namespace SedgeEngine::Analytics::ContinuousEvent
{
class EventData;

class IEventDataDispatcher
{
public:
    virtual ~IEventDataDispatcher() = default;
    virtual void DispatchEventData(EventData& data) = 0;
};

// What a continuous event samples; counted, shared by its event data.
template<class T>
class Collector
{
public:
    virtual ~Collector() = default;
    virtual T Collect() = 0;
    void AddRef() { m_References.fetch_add(1); }
    void Release()
    {
        if (m_References.fetch_sub(1) == 1)
            delete this;
    }

private:
    std::atomic<int32_t> m_References {1};
};

class EventData
{
public:
    virtual ~EventData() = default;
    virtual void Tick(IEventDataDispatcher& dispatcher, float deltaSeconds) = 0;
    virtual void Reset(bool clearTimers) = 0;
    virtual void Send(IEventDataDispatcher& dispatcher) = 0;
    virtual void WriteParams(BaseAnalyticsEventWithParam& event) = 0;
    virtual void Configure(const std::string& name, bool enabled, const EventDataConfig& config);

    const std::string& GetName() const { return m_Name; }
    bool IsEnabled() const { return m_Enabled; }
    bool IsCustom() const { return m_Custom; }
    int32_t GetCount() const { return m_Count; }
    float GetSampleTimer() const { return m_SampleTimer; }
    float GetPeriodTimer() const { return m_PeriodTimer; }

protected:
    std::string m_Name;
    float m_SampleTimer = 0;
    float m_PeriodTimer = 0;
    float m_Interval = 0;
    float m_Period = 0;
    bool m_Enabled = true;
    bool m_Custom = false;
    int32_t m_Count = 0;
};

template<class T>
class EventDataT : public EventData
{
public:
    // The statistics type: float for float samples, double for every other.
    typedef std::conditional_t<std::is_same_v<T, float>, float, double> S;

    explicit EventDataT(Collector<T>* collector = nullptr);
    ~EventDataT() override;

    void Tick(IEventDataDispatcher& dispatcher, float deltaSeconds) override;
    void Reset(bool clearTimers) override;
    void Send(IEventDataDispatcher& dispatcher) override;
    void WriteParams(BaseAnalyticsEventWithParam& event) override;
    void Configure(const std::string& name, bool enabled, const EventDataConfig& config) override;

    void SetHistogramThresholds(int32_t count, const T* values);
    void AddSample(S value);

    S GetMin() const { return m_Min; }
    S GetMax() const { return m_Max; }
    S GetMean() const { return m_Mean; }
    S GetM2() const { return m_M2; }
    const std::vector<T>& GetThresholds() const { return m_Thresholds; }
    const std::vector<int32_t>& GetBucketCounts() const { return m_BucketCounts; }
    uint64_t GetCollectorPerfNs() const { return m_CollectorPerfNs; }

private:
    void AddToHistogram(T value);

    S m_Min = 0;
    S m_Max = 0;
    S m_Mean = 0;
    S m_M2 = 0;
    uint64_t m_CollectorPerfNs = 0;
    Collector<T>* m_Collector;
    std::vector<T> m_Thresholds;
    std::vector<int32_t> m_BucketCounts;
};

extern template class EventDataT<float>;
extern template class EventDataT<double>;
extern template class EventDataT<int>;
extern template class EventDataT<unsigned long long>;
extern template class EventDataT<long long>;
}
