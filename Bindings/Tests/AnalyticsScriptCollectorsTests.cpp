// Continuous events fed by script delegates: the kinds by script type name, a
// delegate sampled through its Invoke, a rebind, 64-bit results in the int
// kind, and histogram bounds from a script array.
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "Bindings/AnalyticsScriptCollectors.h"
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"

namespace
{
namespace A = SedgeEngine::Analytics;
namespace CE = SedgeEngine::Analytics::ContinuousEvent;

// Every event may be sent; the texts of those queued.
struct Owner : CE::IManagerOwner
{
    int32_t CheckEventLimits(const std::string&, bool) override { return 0; }
    void RegisterContinuousLimits(const std::string&, bool) override {}
    bool QueueEvent(A::BaseAnalyticsEvent& event, const std::string& prefix, uint32_t version, bool, bool) override
    {
        std::string text;
        A::BaseAnalyticsEvent::Serialize(event, text, version, prefix);
        texts.push_back(text);
        return true;
    }
    std::string CorePrefix() override { return "analytics"; }
    uint32_t CoreEventVersion() override { return 1; }
    std::vector<std::string> texts;
};

class ScriptCollectorsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
    void SetUp() override { CE::SetScriptTypeFactoryProvider(&ScriptDelegateCollectorKinds); }
    void TearDown() override { CE::SetScriptTypeFactoryProvider(nullptr); }

    // One sample a second, sent every two.
    static A::EventDataConfig EverySecond(const char* collector)
    {
        A::EventDataConfig config;
        config.collectorName = collector;
        config.interval = 1;
        config.period = 2;
        return config;
    }
    Owner owner;
};
}

TEST_F(ScriptCollectorsTest, DelegatesAreSampledAndRebound)
{
    CE::Manager manager(owner);
    for (const char* name : {"System.Single", "System.Double", "System.Int32", "System.Int64"})
        EXPECT_NE(manager.FindScriptTypeFactory(name), nullptr) << name;
    EXPECT_EQ(manager.FindScriptTypeFactory("System.String"), nullptr);
    EXPECT_EQ(manager.FindScriptTypeFactory("System.Int32"), manager.FindScriptTypeFactory("System.Int64"));

    CE::ScriptTypeFactory* floats = manager.FindScriptTypeFactory("System.Single");
    auto* half = System::Func<float>::FromLambda([] { return 1.5f; });
    std::shared_ptr<CE::DelegateFactory> factory = floats->CreateFactory(half);
    manager.RegisterFactory("fps", CE::FromDelegateFactory(factory));
    // An int kind over a delegate of 64-bit results samples their low half.
    auto* wide = System::Func<int64_t>::FromLambda([] { return (int64_t(1) << 32) + 7; });
    manager.RegisterFactory("wide", CE::FromDelegateFactory(manager.FindScriptTypeFactory("System.Int64")->CreateFactory(wide)));
    manager.SetStarted();
    ASSERT_NE(manager.ConfigureEvent("perf.fps.v1", true, EverySecond("fps")), nullptr);
    ASSERT_NE(manager.ConfigureEvent("perf.wide.v1", true, EverySecond("wide")), nullptr);
    manager.Update(1.0f);
    manager.Update(1.0f);
    ASSERT_EQ(owner.texts.size(), 2u);
    EXPECT_NE(owner.texts[0].find("\"min\":1.5,\"max\":1.5,"), std::string::npos) << owner.texts[0];
    EXPECT_NE(owner.texts[1].find("\"min\":7,\"max\":7,"), std::string::npos) << owner.texts[1];

    // A new delegate for the collector's name: its event samples it from then on.
    factory->RebindDelegate("fps", System::Func<float>::FromLambda([] { return 4.0f; }));
    owner.texts.clear();
    manager.Update(1.0f);
    manager.Update(1.0f);
    ASSERT_EQ(owner.texts.size(), 2u);
    EXPECT_NE(owner.texts[0].find("\"min\":4.0,\"max\":4.0,"), std::string::npos) << owner.texts[0];
    manager.Shutdown();
    EXPECT_EQ(manager.FindScriptTypeFactory("System.Single"), nullptr);
}

TEST_F(ScriptCollectorsTest, HistogramBoundsComeFromArraysOfTheSampleType)
{
    CE::Manager manager(owner);
    CE::ScriptTypeFactory* floats = manager.FindScriptTypeFactory("System.Single");
    CE::EventDataT<float> data;
    auto* bounds = sr::Array<float>::New(2);
    (*bounds)[0] = 10;
    (*bounds)[1] = 20;
    // More asked for than the array holds: what it holds (after the bucket below every bound).
    const float lowest = std::numeric_limits<float>::lowest();
    floats->SetHistogramThresholdsFromArray(data, 5, bounds);
    EXPECT_EQ(data.GetThresholds(), (std::vector<float> {lowest, 10, 20}));
    floats->SetHistogramThresholdsFromArray(data, 1, bounds);
    EXPECT_EQ(data.GetThresholds(), (std::vector<float> {lowest, 10}));
    // An array of doubles, or an event of another type, changes nothing.
    floats->SetHistogramThresholdsFromArray(data, 2, sr::Array<double>::New(2));
    EXPECT_EQ(data.GetThresholds(), (std::vector<float> {lowest, 10}));
    CE::EventDataT<int> ints;
    floats->SetHistogramThresholdsFromArray(ints, 2, bounds);
    EXPECT_TRUE(ints.GetThresholds().empty());
}
