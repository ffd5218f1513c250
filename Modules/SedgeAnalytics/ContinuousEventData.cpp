#include "Modules/SedgeAnalytics/ContinuousEventData.h"

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>

namespace SedgeEngine::Analytics::ContinuousEvent
{
namespace
{
// A value of S as T: truncated toward zero, clamped to T's range (NaN gives 0).
template<class T, class S>
T ToSample(S value)
{
    if constexpr (std::is_floating_point_v<T>)
        return T(value);
    else
    {
        if (std::isnan(value))
            return 0;
        const long double v = std::trunc((long double)value);
        if (v <= (long double)std::numeric_limits<T>::lowest())
            return std::numeric_limits<T>::lowest();
        if (v >= (long double)std::numeric_limits<T>::max())
            return std::numeric_limits<T>::max();
        return T(v);
    }
}

template<class T>
struct Traits;

template<>
struct Traits<float>
{
    static constexpr float kMin = FLT_MAX, kMax = -FLT_MAX;
    static constexpr float kSentinel = -FLT_MAX;
};
template<>
struct Traits<double>
{
    static constexpr double kMin = DBL_MAX, kMax = -DBL_MAX;
    static constexpr double kSentinel = -DBL_MAX;
};
template<>
struct Traits<int>
{
    static constexpr double kMin = 2147483647.0, kMax = -2147483647.0;
    static constexpr int kSentinel = -2147483647;
};
template<>
struct Traits<unsigned long long>
{
    static constexpr double kMin = 18446744073709551616.0, kMax = 0;
    static constexpr unsigned long long kSentinel = 0;
};
template<>
struct Traits<long long>
{
    static constexpr double kMin = 9223372036854775808.0, kMax = -9223372036854775808.0;
    static constexpr long long kSentinel = -9223372036854775807LL;
};

// Sign, digits, an optional point and digits; no exponent. Anything else ends it.
float ParseDecimal(const std::string& text)
{
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    double value = 0;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9')
        value = value * 10 + (text[i++] - '0');
    if (i < text.size() && text[i] == '.')
    {
        double scale = 0.1;
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10)
            value += (text[i] - '0') * scale;
    }
    return float(negative ? -value : value);
}

// White space, a sign, digits up to the first non-digit: the magnitude, saturated.
unsigned long long ParseMagnitude(const std::string& text, bool& negative)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r'))
        ++i;
    negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+'))
        negative = text[i++] == '-';
    unsigned long long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = value > (~0ull - 9) / 10 ? ~0ull : value * 10 + unsigned(text[i] - '0');
    return value;
}

template<class T>
T ParseThreshold(const std::string& text)
{
    if constexpr (std::is_floating_point_v<T>)
        return T(ParseDecimal(text));
    else
    {
        bool negative = false;
        const unsigned long long magnitude = ParseMagnitude(text, negative);
        if constexpr (std::is_unsigned_v<T>)
            return negative ? 0 : T(magnitude);
        else
        {
            const long double value = negative ? -(long double)magnitude : (long double)magnitude;
            return T(std::clamp<long double>(value, (long double)std::numeric_limits<T>::lowest(), (long double)std::numeric_limits<T>::max()));
        }
    }
}

template<class T>
std::string KeyText(T value)
{
    char text[64];
    if constexpr (std::is_floating_point_v<T>)
        std::snprintf(text, sizeof(text), "%6.6f", double(value));
    else if constexpr (std::is_same_v<T, int>)
        std::snprintf(text, sizeof(text), "%d", value);
    else if constexpr (std::is_unsigned_v<T>)
        std::snprintf(text, sizeof(text), "%llu", value);
    else
        std::snprintf(text, sizeof(text), "%lld", value);
    return text;
}

// A statistic as the instance writes it.
template<class T, class S>
AnalyticsJSONValue Statistic(S value)
{
    if constexpr (std::is_floating_point_v<T>)
        return AnalyticsJSONValue(T(value));
    else if constexpr (std::is_same_v<T, int>)
        return AnalyticsJSONValue(int32_t(ToSample<int32_t>(value)));
    else if constexpr (std::is_unsigned_v<T>)
        return AnalyticsJSONValue(uint64_t(ToSample<uint64_t>(value)));
    else
        return AnalyticsJSONValue(int64_t(ToSample<int64_t>(value)));
}
}

void EventData::Configure(const std::string& name, bool enabled, const EventDataConfig& config)
{
    m_Name = name;
    m_Enabled = enabled;
    m_Interval = config.interval;
    m_Period = config.period;
    m_Custom = config.custom;
}

template<class T>
EventDataT<T>::EventDataT(Collector<T>* collector) : m_Collector(collector)
{
    if (m_Collector != nullptr)
        m_Collector->AddRef();
    EventDataT<T>::Reset(false);
}

template<class T>
EventDataT<T>::~EventDataT()
{
    if (m_Collector != nullptr)
        m_Collector->Release();
}

template<class T>
void EventDataT<T>::Tick(IEventDataDispatcher& dispatcher, float deltaSeconds)
{
    if (!m_Enabled)
        return;
    m_SampleTimer += deltaSeconds;
    m_PeriodTimer += deltaSeconds;
    if (m_SampleTimer >= m_Interval)
    {
        if (m_Collector != nullptr)
        {
            const auto t0 = std::chrono::steady_clock::now();
            const T value = m_Collector->Collect();
            const auto t1 = std::chrono::steady_clock::now();
            m_CollectorPerfNs += uint64_t(double(std::chrono::duration_cast<std::chrono::nanoseconds>(t1 - t0).count()) + 0.5);
            AddSample(S(value));
        }
        m_SampleTimer -= m_Interval;
    }
    if (m_PeriodTimer >= m_Period)
    {
        Send(dispatcher);
        m_PeriodTimer -= m_Period;
    }
}

template<class T>
void EventDataT<T>::Reset(bool clearTimers)
{
    m_Min = S(Traits<T>::kMin);
    m_Max = S(Traits<T>::kMax);
    m_Mean = 0;
    m_M2 = 0;
    m_Count = 0;
    std::fill(m_BucketCounts.begin(), m_BucketCounts.end(), 0);
    if (clearTimers)
    {
        m_SampleTimer = 0;
        m_PeriodTimer = 0;
    }
}

template<class T>
void EventDataT<T>::Send(IEventDataDispatcher& dispatcher)
{
    if (m_Count != 0)
    {
        m_CollectorPerfNs /= uint64_t(m_Count);
        if (m_Count >= 3)
            m_M2 = m_M2 / S(m_Count - 1);
        dispatcher.DispatchEventData(*this);
    }
    Reset(false);
}

template<class T>
void EventDataT<T>::AddSample(S v)
{
    if (v < m_Min)
        m_Min = v;
    if (v > m_Max)
        m_Max = v;
    ++m_Count;
    // Welford's running mean and squared deviations, never subtracting a larger value from a smaller.
    if (v > m_Mean)
    {
        const S d = v - m_Mean;
        m_Mean = m_Mean + d / S(m_Count);
        m_M2 += d * (v - m_Mean);
    }
    else
    {
        const S d = m_Mean - v;
        const S mean = m_Mean - d / S(m_Count);
        m_M2 += d * (mean - v);
        m_Mean = mean;
    }
    if (!m_Thresholds.empty())
        AddToHistogram(ToSample<T>(v));
}

template<class T>
void EventDataT<T>::AddToHistogram(T value)
{
    const size_t n = m_Thresholds.size() - 1;
    size_t bucket = 0;
    if (n >= 1)
    {
        bucket = n;
        for (size_t i = 0; i < n; ++i)
            if (value <= m_Thresholds[i])
            {
                bucket = i;
                break;
            }
    }
    ++m_BucketCounts[bucket];
}

template<class T>
void EventDataT<T>::SetHistogramThresholds(int32_t count, const T* values)
{
    m_Thresholds.clear();
    m_BucketCounts.clear();
    if (count <= 0 || values == nullptr)
        return;
    m_Thresholds.push_back(Traits<T>::kSentinel);
    m_Thresholds.insert(m_Thresholds.end(), values, values + count);
    std::sort(m_Thresholds.begin(), m_Thresholds.end());
    m_BucketCounts.assign(size_t(count) + 1, 0);
}

template<class T>
void EventDataT<T>::WriteParams(BaseAnalyticsEventWithParam& event)
{
    AnalyticsJSON& params = event.Params();
    auto& a = params.GetAllocator();
    params.AddMember("min", Statistic<T>(m_Min), a);
    params.AddMember("max", Statistic<T>(m_Max), a);
    params.AddMember("mean", Statistic<T>(m_Mean), a);
    params.AddMember("variance", Statistic<T>(m_M2), a);
    params.AddMember("count", m_Count, a);
    params.AddMember("elapsed_time_ms", AnalyticsJSONValue(uint64_t(m_PeriodTimer * 1000.0f)), a);
    if (m_Collector != nullptr)
        params.AddMember("collector_perf_ns", AnalyticsJSONValue(m_CollectorPerfNs), a);
    if (m_Thresholds.empty())
        return;
    std::map<std::string, int32_t> buckets;
    for (size_t i = 0; i < m_BucketCounts.size() && i < m_Thresholds.size(); ++i)
        if (m_BucketCounts[i] != 0)
            buckets.emplace(KeyText(m_Thresholds[i]), m_BucketCounts[i]);
    AnalyticsJSONValue histogram(rapidjson::kObjectType);
    for (const auto& [name, count] : buckets)
        histogram.AddMember(AnalyticsJSONValue(name.data(), rapidjson::SizeType(name.size()), a), AnalyticsJSONValue(count), a);
    params.AddMember("histogram", histogram, a);
}

template<class T>
void EventDataT<T>::Configure(const std::string& name, bool enabled, const EventDataConfig& config)
{
    EventData::Configure(name, enabled, config);
    if (config.histogramThresholds.empty())
        return;
    std::vector<T> values;
    size_t start = 0;
    const std::string& text = config.histogramThresholds;
    while (start <= text.size())
    {
        size_t end = text.find(',', start);
        if (end == std::string::npos)
            end = text.size();
        std::string piece = text.substr(start, end - start);
        if (!piece.empty())
        {
            const size_t first = piece.find_first_not_of(" \t");
            piece = first == std::string::npos ? std::string() : piece.substr(first, piece.find_last_not_of(" \t") - first + 1);
            values.push_back(ParseThreshold<T>(piece));
        }
        start = end + 1;
    }
    SetHistogramThresholds(int32_t(values.size()), values.data());
}

template class EventDataT<float>;
template class EventDataT<double>;
template class EventDataT<int>;
template class EventDataT<unsigned long long>;
template class EventDataT<long long>;
}
