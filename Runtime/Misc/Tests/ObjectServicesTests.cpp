#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Misc/AdvertisingIdRequests.h"
#include "Runtime/Misc/ApplicationInfo.h"
#include "Runtime/Misc/JobCompilerService.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
bool s_Tracking = false;
int s_IdentifierCalls = 0;
core::string TestIdentifier()
{
    ++s_IdentifierCalls;
    return core::string(("id-" + std::to_string(s_IdentifierCalls)).c_str());
}
bool TestTracking() { return s_Tracking; }

struct RecordingCallback : AdvertisingIdCallback
{
    void OnAdvertisingIdentifier(const core::string& id, bool tracking, const core::string& error) override
    {
        calls.push_back(std::string(id.c_str()) + (tracking ? " on" : " off") + (error.empty() ? "" : " error"));
    }
    std::vector<std::string> calls;
};

class ObjectServicesTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        SetAdvertisingIdentifierProviders(&TestIdentifier, &TestTracking);
    }
    void TearDown() override { SetAdvertisingIdentifierProviders(nullptr, nullptr); }
};

TEST_F(ObjectServicesTest, EachNativeRequestIsAnsweredOnceWithItsOwnRead)
{
    s_Tracking = true;
    RecordingCallback first, second;
    GetAdvertisingIdRequests().RequestNative(&first);
    GetAdvertisingIdRequests().RequestNative(&second);
    ASSERT_EQ(first.calls.size(), 1u);
    ASSERT_EQ(second.calls.size(), 1u);
    EXPECT_NE(first.calls[0], second.calls[0]);
    EXPECT_EQ(first.calls[0].rfind("id-", 0), 0u);
    EXPECT_NE(first.calls[0].find(" on"), std::string::npos);
}

TEST_F(ObjectServicesTest, TrackingDisabledHandsOutNoIdentifier)
{
    s_Tracking = false;
    RecordingCallback callback;
    GetAdvertisingIdRequests().RequestNative(&callback);
    EXPECT_EQ(callback.calls, (std::vector<std::string>{" off"}));
    // Also what the platform layer of this machine answers.
    SetAdvertisingIdentifierProviders(nullptr, nullptr);
    RecordingCallback platform;
    GetAdvertisingIdRequests().RequestNative(&platform);
    EXPECT_EQ(platform.calls, (std::vector<std::string>{" off"}));
}

TEST_F(ObjectServicesTest, ApplicationVersionFallsBackInOrder)
{
    ApplicationInfoCache info(kMemManager);
    ApplicationInfoProvider provider;
    provider.bundleVersion = [] { return "12"; };
    provider.playerSettingsVersion = [] { return "1.0"; };
    info.SetProvider(provider);
    EXPECT_STREQ(info.GetVersion().c_str(), "12");
    EXPECT_STREQ(info.GetBundleIdentifier().c_str(), "");
    EXPECT_STREQ(info.GetInstallerName().c_str(), "");
    info.SetInstallKind(kInstallKindStore);
    EXPECT_STREQ(info.GetInstallerName().c_str(), "Apple Store");
}

void TestInternalCall() {}
int s_AgainCalls = 0;
void TestInternalCallAgain() { ++s_AgainCalls; }

TEST_F(ObjectServicesTest, JobCompilerServiceRecordsInternalCalls)
{
    JobCompilerService* service = GetJobCompilerService();
    ASSERT_NE(service, nullptr);
    EXPECT_NE(service->Find(kJobCompilerAbortFunctionName), nullptr);
    EXPECT_NE(service->Find("SedgeEngine.Object::GetOffsetOfInstanceIDInCPlusPlusObject"), nullptr);
    AddInternalCall("SedgeEngine.Test::Registered", reinterpret_cast<const void*>(&TestInternalCall));
    EXPECT_EQ(service->Find("SedgeEngine.Test::Registered"), reinterpret_cast<const void*>(&TestInternalCall));
    EXPECT_EQ(service->Find("SedgeEngine.Test::Missing"), nullptr);
    // A name registered again keeps one entry with the newer function.
    const size_t count = service->GetFunctionCount();
    AddInternalCall("SedgeEngine.Test::Registered", reinterpret_cast<const void*>(&TestInternalCallAgain));
    EXPECT_EQ(service->Find("SedgeEngine.Test::Registered"), reinterpret_cast<const void*>(&TestInternalCallAgain));
    EXPECT_EQ(count, service->GetFunctionCount());
}
}

#include "Runtime/Misc/PlayerState.h"

namespace
{
TEST_F(ObjectServicesTest, ObjectsFlaggedSixtyFourCannotBeDestroyedNow)
{
    TestBaseObject* object = Object::Produce<TestBaseObject>();
    EXPECT_TRUE(IsObjectDestroyAllowed(object));
    object->SetHideFlags(64);
    LogCapture log;
    EXPECT_FALSE(IsObjectDestroyAllowed(object));
    EXPECT_TRUE(log.Contains("Destroying object \"\" is not allowed at this time."));
    EXPECT_TRUE(IsPlayModeActiveThisFrame());
    DeleteObjectAndUnregister(object);
}
}
