// The global managers a built data folder holds: the 2D physics settings with
// their defaults, so that the player's 2D worlds have the default gravity (a
// folder without them got worlds without gravity, where no body falls), and the
// connect settings a project gives.
#include <gtest/gtest.h>

#include <string>

#include "Bindings/SedgeConnectSettings.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

// Builds a scene that says nothing about physics and reads the settings from the managers file, so
// the values checked can only be defaults.
TEST(GlobalManagers, HoldThe2DPhysicsSettingsWithTheirDefaults)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    ASSERT_TRUE(databuilder_test::BuildScene(folder, "object A\n  Transform\n", error)) << error;
    const std::string managers = folder + "/out/globalgamemanagers";
    PersistentManager& pm = GetPersistentManager();
    // A manager's path ID is its index plus one, so the object can be addressed directly without
    // listing the file's contents.
    Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kPhysics2DSettings + 1));
    ASSERT_NE(loaded, nullptr);
    // The type must be confirmed before the static cast, which performs no check of its own.
    ASSERT_TRUE(loaded->Is(Physics2DSettings::GetTypeStatic()));
    const auto* settings = static_cast<Physics2DSettings*>(loaded);
    EXPECT_EQ(settings->GetGravity().x, 0.0f);
    EXPECT_EQ(settings->GetGravity().y, -9.81f);
    DestroyObjectImmediate(loaded);
    pm.CloseFile(managers.c_str(), true);
}

// The connect record becomes the cloud services' settings manager, read back as
// the player reads it; a project without the record ships none, and a record the
// player would refuse fails the build at its line.
TEST(GlobalManagers, ConnectRecordBecomesTheConnectSettings)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const std::string managers = folder + "/out/globalgamemanagers";
    PersistentManager& pm = GetPersistentManager();
    std::string error;
    // The record switches on some services and leaves purchasing and ads unmentioned, so both
    // outcomes can be checked in one build.
    ASSERT_TRUE(databuilder_test::BuildProject(folder,
        "product company=X name=Y version=1\n"
        "connect enabled=true testMode=true configUrl=https://localhost:8444/config eventUrl=https://localhost:8444/new-events "
        "eventOldUrl=http://127.0.0.1:8444/events analytics=true crashReporting=true crashReportUrl=https://collector.example "
        "logBufferSize=25 performanceReporting=true\n",
        error)) << error;
    Object* loaded = pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kSedgeConnectSettings + 1));
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is(SedgeConnectSettings::GetTypeStatic()));
    const SedgeEngine::Analytics::ConnectSettingsRecords& r = static_cast<SedgeConnectSettings*>(loaded)->Records();
    EXPECT_TRUE(r.m_Enabled && r.m_TestMode && r.m_SedgeAnalyticsSettings.m_Enabled && r.m_CrashReportingSettings.m_Enabled &&
        r.m_PerformanceReportingSettings.m_Enabled);
    // Services the record does not name stay off, even though the connection as a whole is
    // enabled.
    EXPECT_FALSE(r.m_SedgePurchasingSettings.m_Enabled || r.m_SedgeAdsSettings.m_Enabled);
    EXPECT_EQ(r.m_ConfigUrl, "https://localhost:8444/config");
    EXPECT_EQ(r.m_EventUrl, "https://localhost:8444/new-events");
    EXPECT_EQ(r.m_EventOldUrl, "http://127.0.0.1:8444/events");
    EXPECT_EQ(r.m_CrashReportingSettings.m_EventUrl, "https://collector.example");
    EXPECT_EQ(r.m_CrashReportingSettings.m_LogBufferSize, 25u);
    // The object is destroyed and the file closed before the next build writes to the same path.
    // The later look-up uses the same path and ID, and it has to reflect the new file rather than
    // what was loaded from the first.
    DestroyObjectImmediate(loaded);
    pm.CloseFile(managers.c_str(), true);

    ASSERT_TRUE(databuilder_test::BuildProject(folder, "product company=X name=Y version=1\n", error)) << error;
    // A null result is the expected outcome: without a connect record, nothing is stored under
    // this manager's ID.
    EXPECT_EQ(pm.LoadObject(pm.PathAndPathIDToInstanceID(managers.c_str(), kSedgeConnectSettings + 1)), nullptr);
    pm.CloseFile(managers.c_str(), true);

    struct Case
    {
        const char* project;
        const char* error;
    } bad[] = {
        {"product name=Y\nconnect configUrl=http://collector.example/config\n", "project.txt:2: configUrl is not an https"},
        {"connect eventUrl=https://user@localhost/e\n", "project.txt:1: eventUrl is not an https"},
        {"connect analytics=yes\n", "project.txt:1: analytics is not true or false"},
        {"connect logBufferSize=-1\n", "project.txt:1: logBufferSize is not a whole number"},
        {"connect purchasing=true\n", "project.txt:1: unknown field \"purchasing\""},
        {"connect enabled=true\nconnect enabled=false\n", "project.txt:2: a project has one connect record"},
    };
    for (const Case& c : bad)
    {
        EXPECT_FALSE(databuilder_test::BuildProject(folder, c.project, error)) << c.project;
        // The member error is the expected part, and the local string of the same name is what the
        // build returned.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.project << ": " << error;
    }
}
