// Continuous event data: sampling and sending by the timers, the running
// statistics, thresholds and their histogram, and the parameters written.
#include <gtest/gtest.h>

#include <cfloat>
#include <string>
#include <vector>

#include "Modules/SedgeAnalytics/ContinuousEventData.h"

namespace
{
using namespace SedgeEngine::Analytics;
using namespace SedgeEngine::Analytics::ContinuousEvent;

// Keeps the parameter text of each event sent. The text has to be written inside the callback,
// because Send clears the statistics once the dispatcher returns.
struct Recorder : IEventDataDispatcher
{
    std::vector<std::string> params;
    void DispatchEventData(EventData& data) override
    {
        BaseAnalyticsEventWithParam event("perf", 0);
        data.WriteParams(event);
        params.push_back(JSONText(event.Params()));
    }
};

template<class T>
class Values : public Collector<T>
{
public:
    explicit Values(std::vector<T> values) : m_Values(std::move(values)) {}
    // Wraps round at the end of the list, so the list must hold at least one value: the remainder
    // by a size of zero is undefined.
    T Collect() override { return m_Values[m_Next++ % m_Values.size()]; }

private:
    std::vector<T> m_Values;
    size_t m_Next = 0;
};

EventDataConfig Config(float interval, float period, const char* thresholds = "")
{
    EventDataConfig config;
    config.interval = interval;
    config.period = period;
    config.histogramThresholds = thresholds;
    return config;
}

TEST(ContinuousEventData, FloatThresholdsAndHistogram)
{
    EventDataT<float> data;
    data.Configure("perf.fps.v1", true, Config(0, 10, "20 , 10,30 "));
    // The text is split at commas, blanks are dropped and the numbers sorted; the lowest value of
    // the type is then put in front as a threshold of its own.
    EXPECT_EQ(data.GetThresholds(), (std::vector<float> {-FLT_MAX, 10, 20, 30}));
    for (float v : {5.0f, 10.0f, 15.0f, 25.0f, 99.0f})
        data.AddSample(v);
    // A sample falls in the bucket of the first threshold that is not below it, and one above them
    // all goes in the last. So 5 and 10 count under 10, 15 under 20, and 25 and 99 under 30.
    EXPECT_EQ(data.GetBucketCounts(), (std::vector<int32_t> {0, 2, 1, 2}));
    Recorder recorder;
    data.Send(recorder);
    ASSERT_EQ(recorder.params.size(), 1u);
    EXPECT_NE(recorder.params[0].find("\"count\":5,\"elapsed_time_ms\":0,\"histogram\":{\"10.000000\":2,\"20.000000\":1,\"30.000000\":2}}"),
        std::string::npos)
        << recorder.params[0];
    // Send zeroes the counts but keeps the thresholds, so the next period fills the same four
    // buckets. In the text above, the empty lowest bucket was left out.
    EXPECT_EQ(data.GetBucketCounts(), (std::vector<int32_t> {0, 0, 0, 0}));
    // An empty text keeps the thresholds.
    data.Configure("perf.fps.v1", true, Config(0, 10, ""));
    EXPECT_EQ(data.GetThresholds().size(), 4u);
}

TEST(ContinuousEventData, VarianceByCount)
{
    // The variance divides by the count less one: 2 and 4 deviate by 1 from their mean 3, so (1 +
    // 1) / 1 = 2. A single sample would divide by zero and gives 0 instead.
    const struct
    {
        std::vector<double> samples;
        double mean, variance;
    } cases[] = {
        {{4}, 4, 0},
        {{2, 4}, 3, 2},
        {{2, 4, 6}, 4, 4},
        {{1, 1, 1, 1}, 1, 0},
        {{10, 0, 5, 5}, 5, 50.0 / 3},
    };
    for (const auto& c : cases)
    {
        EventDataT<double> data;
        Recorder recorder;
        for (double v : c.samples)
            data.AddSample(v);
        EXPECT_DOUBLE_EQ(data.GetMean(), c.mean);
        struct Capture : IEventDataDispatcher
        {
            double m2 = -1;
            // During the dispatch GetM2 returns the finished variance, so it is read here and not
            // after Send. The cast is valid because the data sent below is an EventDataT<double>.
            void DispatchEventData(EventData& d) override { m2 = static_cast<EventDataT<double>&>(d).GetM2(); }
        } capture;
        data.Send(capture);
        EXPECT_DOUBLE_EQ(capture.m2, c.variance) << c.samples.size();
        EXPECT_EQ(data.GetCount(), 0);
    }
}

TEST(ContinuousEventData, TimersSampleAndSend)
{
    Values<int>* values = new Values<int>({7, 9});
    EventDataT<int> data(values);
    // Gives up the test's own reference. The ticks below still collect from the object, so the
    // event data must hold a reference of its own.
    values->Release();
    data.Configure("perf.n.v1", true, Config(2, 7));
    Recorder recorder;
    // With an interval of 2 the sample timer goes 3 - 2 = 1, 1 + 3 - 2 = 2, 2 + 3 - 2 = 3. A tick
    // takes one sample at most, even when the timer holds two intervals, and the rest carries
    // over.
    const struct
    {
        float dt;
        float sampleTimer;
        int count;
        size_t sent;
    } ticks[] = {
        {3, 1, 1, 0},
        {3, 2, 2, 0},
        // The period is reached: sent, then the period timer drops by the period.
        {3, 3, 0, 1},
    };
    for (const auto& t : ticks)
    {
        data.Tick(recorder, t.dt);
        EXPECT_FLOAT_EQ(data.GetSampleTimer(), t.sampleTimer);
        EXPECT_EQ(data.GetCount(), t.count);
        EXPECT_EQ(recorder.params.size(), t.sent);
    }
    // Samples 7, 9, 7: the mean 7.67 and the variance 1.33 written as int32, truncated.
    EXPECT_EQ(recorder.params[0].substr(0, 92),
        "{\"min\":7,\"max\":9,\"mean\":7,\"variance\":1,\"count\":3,\"elapsed_time_ms\":9000,\"collector_perf_ns\":")
        << recorder.params[0];
    EXPECT_NE(recorder.params[0].find("\"collector_perf_ns\":"), std::string::npos);
    // The three ticks add up to 9 and the period of 7 is taken off, so the 2 left over count
    // towards the next period.
    EXPECT_FLOAT_EQ(data.GetPeriodTimer(), 2);

    data.Configure("perf.n.v1", false, Config(2, 7));
    // A disabled event does not advance its timers: the 100 would otherwise have completed the
    // period many times over.
    data.Tick(recorder, 100);
    EXPECT_FLOAT_EQ(data.GetPeriodTimer(), 2);
    // No samples: nothing is sent.
    data.Configure("perf.n.v1", true, Config(1000, 0));
    // This one has no collector, so the tick takes no sample although the period of 0 is reached
    // at once.
    EventDataT<int> empty;
    empty.Configure("e", true, Config(1000, 0));
    empty.Tick(recorder, 1);
    EXPECT_EQ(recorder.params.size(), 1u);
}

TEST(ContinuousEventData, IntegerKindsParseAndWriteTheirOwnWay)
{
    EventDataT<unsigned long long> unsignedData;
    unsignedData.Configure("u", true, Config(0, 0, "-5, 18446744073709551615,x, 7"));
    // "-5" is clamped to 0 and "x" reads as 0; with the lowest value 0 in front that makes three
    // zeros, as duplicates are kept.
    EXPECT_EQ(unsignedData.GetThresholds(), (std::vector<unsigned long long> {0, 0, 0, 7, 18446744073709551615ull}));
    // Mean and variance use the sample as given: (-3 + 8) / 2 = 2.5 and 2 * 5.5 * 5.5 = 60.5,
    // written as 2 and 60. The minimum and the bucket see the -3 as 0.
    unsignedData.AddSample(-3.0);
    unsignedData.AddSample(8.0);
    Recorder recorder;
    unsignedData.Send(recorder);
    EXPECT_EQ(recorder.params.back(), "{\"min\":0,\"max\":8,\"mean\":2,\"variance\":60,\"count\":2,\"elapsed_time_ms\":0,"
                                      "\"histogram\":{\"0\":1,\"18446744073709551615\":1}}");

    EventDataT<int> intData;
    intData.Configure("i", true, Config(0, 0, " +12abc,-3, 99999999999"));
    // A leading blank and sign are accepted, parsing stops at the first other character, and a
    // number too large is clamped. The lowest value used is -2147483647, one above the smallest
    // int.
    EXPECT_EQ(intData.GetThresholds(), (std::vector<int> {-2147483647, -3, 12, 2147483647}));
    // Conversion truncates towards zero, so -2.7 counts as -2, which lies above -3 and lands under
    // 12.
    intData.AddSample(-2.7);
    intData.Send(recorder);
    EXPECT_EQ(recorder.params.back(), "{\"min\":-2,\"max\":-2,\"mean\":-2,\"variance\":0,\"count\":1,\"elapsed_time_ms\":0,"
                                      "\"histogram\":{\"12\":1}}");

    EventDataT<long long> longData;
    // Before the first sample the minimum is the largest value of the type, so that a first sample
    // can lower it. As a double, 9223372036854775807 rounds up to 9223372036854775808.
    EXPECT_EQ(longData.GetMin(), 9223372036854775808.0);
    // The temporary vector dies at the end of this statement, so the thresholds read back below
    // must be a copy. They are sorted and given a lowest value just as parsed ones are.
    longData.SetHistogramThresholds(2, std::vector<long long> {5, -5}.data());
    EXPECT_EQ(longData.GetThresholds(), (std::vector<long long> {-9223372036854775807LL, -5, 5}));
    // A count of zero removes the thresholds altogether, the lowest one included, whereas an empty
    // text given to Configure leaves them as they are.
    longData.SetHistogramThresholds(0, nullptr);
    EXPECT_TRUE(longData.GetThresholds().empty());
    EXPECT_TRUE(longData.GetBucketCounts().empty());
}
}
