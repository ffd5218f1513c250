// Analytics through the script API: custom events by name and with a
// dictionary of values, the result codes, and the engine's notifications.
#include <gtest/gtest.h>

#include <string>

#include "Bindings/Tests/AnalyticsNativeRig.h"
#include "Modules/SedgeAnalytics/AnalyticsService.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/SedgeAnalyticsModule/Analytics.h"

namespace
{
namespace A = SedgeEngine::Analytics;
using Dict = System::Collections::Generic::Dictionary<System::String*, System::Object*>;

class AnalyticsScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override { A::SetAnalyticsService(nullptr); }
    void Start() { A::SetAnalyticsService(&service); }
    const std::string& LastJSON() const { return service.GetQueue().back().json; }
    A::AnalyticsService service;
};

TEST_F(AnalyticsScriptTest, NamesAreCheckedBeforeTheServiceIsAsked)
{
    EXPECT_TRUE(Raises<System::ArgumentException>([] { A::Analytics::CustomEvent(sr::Str("")); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { A::Analytics::CustomEvent(nullptr); }));
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened")), A::AnalyticsResult::NotInitialized);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened"), sr::New<Dict>()), A::AnalyticsResult::NotInitialized);

    Start();
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened")), A::AnalyticsResult::Ok);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened"), nullptr), A::AnalyticsResult::Ok);
    EXPECT_EQ(LastJSON(), "{\"name\":\"opened\"}");
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str(std::string(101, 'n').c_str())), A::AnalyticsResult::SizeLimitReached);
    service.SetConfigEnabled(false);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("opened")), A::AnalyticsResult::AnalyticsDisabled);
}

TEST_F(AnalyticsScriptTest, DictionaryValuesAreSentByTheirType)
{
    Start();
    auto* data = sr::New<Dict>();
    data->Add(sr::Str("ratio"), sr::Box(0.1f));
    data->Add(sr::Str("count"), sr::Box(int16_t(-3)));
    data->Add(sr::Str("big"), sr::Box(uint64_t(1) << 40));
    data->Add(sr::Str("on"), sr::Box(true));
    data->Add(sr::Str("state"), sr::Box(A::AnalyticsSessionState::kSessionPaused));
    data->Add(sr::Str("letter"), sr::Box(char16_t(u'x')));
    data->Add(sr::Str("nothing"), nullptr);
    EXPECT_EQ(A::Analytics::CustomEvent(sr::Str("mixed"), data), A::AnalyticsResult::Ok);
    EXPECT_EQ(LastJSON(), "{\"name\":\"mixed\",\"custom_params\":{\"ratio\":0.10000000000000001,\"count\":-3,"
                          "\"big\":1099511627776,\"on\":true,\"state\":\"kSessionPaused\",\"letter\":\"x\",\"nothing\":\"null\"}}");

    // A reference of another type raises after the earlier pairs were added.
    auto* event = sr::New<A::CustomEventData>(sr::Str("listy"));
    auto* bad = sr::New<Dict>();
    bad->Add(sr::Str("first"), sr::Box(int32_t(1)));
    bad->Add(sr::Str("list"), sr::New<System::Collections::Generic::List<int32_t>>());
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { event->AddDictionary(bad); }));
    EXPECT_FALSE(event->AddInt32(sr::Str("first"), 2)); // already there
    EXPECT_EQ(A::Analytics::SendCustomEvent(event), A::AnalyticsResult::Ok);
    EXPECT_EQ(LastJSON(), "{\"name\":\"listy\",\"custom_params\":{\"first\":1}}");
    // CustomEvent disposes its event data also when adding raises.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { A::Analytics::CustomEvent(sr::Str("listy"), bad); }));
}

TEST_F(AnalyticsScriptTest, AnEventWithoutItsNativeRecordIsInvalid)
{
    Start();
    auto* event = sr::New<A::CustomEventData>(sr::Str("gone"));
    event->Dispose();
    EXPECT_EQ(event->nativePtr, nullptr);
    event->Dispose(); // twice is harmless
    EXPECT_EQ(A::Analytics::SendCustomEvent(event), A::AnalyticsResult::InvalidData);
    EXPECT_TRUE(RaisesArgumentNull([&] { event->AddBool(sr::Str("k"), true); }, "_sedge_self"));
}

TEST_F(AnalyticsScriptTest, EngineNotificationsReachTheirSubscribers)
{
    // Without subscribers nothing happens.
    A::AnalyticsSessionInfo::CallSessionStateChanged(A::AnalyticsSessionState::kSessionStarted, 1, 2, true);
    SedgeEngine::RemoteSettings::RemoteSettingsUpdateCompleted(true, false, 200);

    int64_t session = 0;
    auto* handler = A::AnalyticsSessionInfo::SessionStateChanged::FromLambda(
        [&](A::AnalyticsSessionState, int64_t id, int64_t, bool) { session = id; });
    A::AnalyticsSessionInfo::add_sessionStateChanged(handler);
    A::AnalyticsSessionInfo::CallSessionStateChanged(A::AnalyticsSessionState::kSessionStarted, 77, 0, true);
    EXPECT_EQ(session, 77);
    A::AnalyticsSessionInfo::remove_sessionStateChanged(handler);

    int32_t response = 0;
    SedgeEngine::RemoteSettings::Completed =
        SedgeEngine::RemoteSettings::CompletedHandler::FromLambda([&](bool, bool, int32_t code) { response = code; });
    SedgeEngine::RemoteSettings::RemoteSettingsUpdateCompleted(true, true, 304);
    EXPECT_EQ(response, 304);
    SedgeEngine::RemoteSettings::Completed = nullptr;
}

// The core's remote settings and the session service reach the scripts'
// subscribers through the module's script classes, on the main thread.
TEST_F(AnalyticsScriptTest, RemoteSettingsAndSessionsReachTheScripts)
{
    // As the game's data lists it.
    UseTestAssemblies({SedgeEngine::kSedgeAnalyticsModuleAssembly});
    AnalyticsNativeRig rig;

    int updates = 0;
    std::vector<int32_t> responses;
    int64_t sessionId = 0;
    SedgeEngine::RemoteSettings::Updated = SedgeEngine::RemoteSettings::UpdatedEventHandler::FromLambda([&] { ++updates; });
    SedgeEngine::RemoteSettings::Completed =
        SedgeEngine::RemoteSettings::CompletedHandler::FromLambda([&](bool, bool, int32_t code) { responses.push_back(code); });
    auto* handler = A::AnalyticsSessionInfo::SessionStateChanged::FromLambda(
        [&](A::AnalyticsSessionState, int64_t id, int64_t, bool) { sessionId = id; });
    A::AnalyticsSessionInfo::add_sessionStateChanged(handler);

    rig.StartSession();
    EXPECT_EQ(uint64_t(sessionId), rig.SessionId());
    rig.ApplyConfig("{\"prefs\":{\"speed\":3}}", 200);
    EXPECT_TRUE(rig.HasRemoteValues());
    rig.ApplyConfig("{\"prefs\":\"none\"}", 304);
    EXPECT_EQ(updates, 0); // not from the delivering thread's call
    rig.RunMainThreadJobs();
    EXPECT_EQ(updates, 1);
    EXPECT_EQ(responses, (std::vector<int32_t> {200, 304}));
    EXPECT_FALSE(rig.HasRemoteValues());

    A::AnalyticsSessionInfo::remove_sessionStateChanged(handler);
    SedgeEngine::RemoteSettings::Updated = nullptr;
    SedgeEngine::RemoteSettings::Completed = nullptr;
}
}
