/*
 * Checks that player and build settings survive being written to a file and loaded again, and that
 * out-of-range or older stored values are repaired on loading. The file tests fill an object, hand
 * it to RoundTrip, which destroys it, and then inspect the loaded one, which they delete
 * themselves. Two more tests query settings in memory, for autorotation and for scene names and
 * paths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Serialize/SerializedFileWriter.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

enum : int32_t
{
    // OldPlayerSettings is registered under this id, but its file stores kClassPlayerSettings, so
    // the loader makes a PlayerSettings from it.
    kClassOldPlayerSettings = 900301,
};

// Player settings as an older version stored them: old field names, the old
// splash colour default, version 12.
class OldPlayerSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(OldPlayerSettings, GlobalGameManager)
public:
    OldPlayerSettings(MemLabelId label, ObjectCreationMode mode) : GlobalGameManager(label, mode) {}
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        Super::Transfer(transfer);
        // Transfer functions without DeclareVersion must still compile, so the version is declared
        // just where the call exists.
        if constexpr (requires { transfer.DeclareVersion(12); })
            transfer.DeclareVersion(12);
        transfer.Transfer(companyName, "companyName");
        transfer.Transfer(splashColor, "m_SplashScreenBackgroundColor");
        transfer.Transfer(webWidth, "defaultWebScreenWidth");
        transfer.Transfer(bundle, "iPhoneBundleVersion");
        transfer.Transfer(targetPixelDensity, "targetPixelDensity");
    }
    core::string companyName = "Old Co";
    ColorRGBAf splashColor = ColorRGBAf(34.0f / 255.0f, 44.0f / 255.0f, 54.0f / 255.0f, 1.0f);
    int32_t webWidth = 777;
    core::string bundle = "9.9";
    int32_t targetPixelDensity = 5000;
};
IMPLEMENT_OBJECT_CLASS_WITH_BASE(OldPlayerSettings, kClassOldPlayerSettings, kClassGlobalGameManager, false)
IMPLEMENT_OBJECT_SERIALIZE(OldPlayerSettings)

namespace
{
class SettingsTest : public ObjectModelTest
{
protected:
    void SetUp() override
    {
        ObjectModelTest::SetUp();
        m_Folder = ScratchFolder();
    }
    void TearDown() override
    {
        // RoundTrip notes a path before it writes the file, so files are closed here even if an
        // assertion ended the test early.
        for (const std::string& path : m_Paths)
            GetPersistentManager().CloseFile(path.c_str(), true);
    }
    // Writes the object alone into a file (as the given class when storedClassID >= 0)
    // and loads it back through the persistent manager.
    Object* RoundTrip(Object& object, const char* name, int32_t storedClassID = -1)
    {
        const std::string path = m_Folder + "/" + name;
        m_Paths.push_back(path);
        SerializedFileWriter writer(path.c_str());
        writer.AddObject(object, 1, storedClassID);
        EXPECT_TRUE(writer.WriteToFile(path.c_str()));
        // Deleted before the load, so the values can come from nowhere but the file. The caller's
        // reference is dead from here on, and callers test the returned pointer for null before
        // using it.
        DeleteObjectAndUnregister(&object);
        return LoadObjectByInstanceID(GetPersistentManager().InstanceIDFromPathAndLocalID(path.c_str(), 1));
    }
    std::string m_Folder;
    std::vector<std::string> m_Paths;
};

TEST_F(SettingsTest, PlayerSettingsRoundTripAndRepairs)
{
    PlayerSettings* settings = Object::Produce<PlayerSettings>();
    settings->Reset();
    settings->productName = "Sedge";
    settings->mobileMTRenderingBaked = true; // never written: reads back false
    // The out-of-range values set here are repaired on loading: 2000 becomes 1000, the colour
    // space 7 becomes 1, the threshold 250 becomes 100 and the opacity -0.5 becomes 0.
    settings->targetPixelDensity = 2000;
    settings->m_ActiveColorSpace = 7;
    settings->m_StackTraceTypes.clear();
    // Three entries of 2 are stored; loading keeps them and fills the array up to six with 1.
    settings->m_StackTraceTypes.resize_initialized(3, 2);
    settings->xboxOnePresentImmediateThreshold = 250;
    settings->GetSplashScreenSettings().m_SplashScreenOverlayOpacity = -0.5f;
    Object* loaded = RoundTrip(*settings, "playersettings");
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is<PlayerSettings>());
    PlayerSettings& read = *static_cast<PlayerSettings*>(loaded);
    EXPECT_EQ(read.productName, "Sedge");
    EXPECT_FALSE(read.mobileMTRenderingBaked);
    EXPECT_EQ(read.bundleVersion, "1.0");
    EXPECT_EQ(read.targetPixelDensity, 1000);
    EXPECT_EQ(read.GetColorSpace(), 1);
    ASSERT_EQ(read.m_StackTraceTypes.size(), 6u);
    EXPECT_EQ(read.m_StackTraceTypes[2], 2);
    EXPECT_EQ(read.m_StackTraceTypes[3], 1);
    EXPECT_EQ(read.xboxOnePresentImmediateThreshold, 100u);
    EXPECT_EQ(read.GetSplashScreenSettings().GetOverlayOpacity(), 0.0f);
    EXPECT_EQ(read.vrSettings.lumin.glCacheMaxFileSize, 8388608u);
    DeleteObjectAndUnregister(&read);
}

TEST_F(SettingsTest, OldStoredFieldNamesAndColourAreUpgraded)
{
    OldPlayerSettings* old = Object::Produce<OldPlayerSettings>();
    Object* loaded = RoundTrip(*old, "oldplayersettings", kClassPlayerSettings);
    ASSERT_NE(loaded, nullptr);
    ASSERT_TRUE(loaded->Is<PlayerSettings>());
    PlayerSettings& read = *static_cast<PlayerSettings*>(loaded);
    EXPECT_EQ(read.companyName, "Old Co");
    // The old fields land under their new names: defaultWebScreenWidth in defaultScreenWidthWeb,
    // iPhoneBundleVersion in bundleVersion.
    EXPECT_EQ(read.defaultScreenWidthWeb, 777);
    EXPECT_EQ(read.bundleVersion, "9.9");
    EXPECT_EQ(read.targetPixelDensity, 1000);
    const ColorRGBAf c = read.GetSplashScreenSettings().m_SplashScreenBackgroundColor;
    // The stored 34, 44, 54 is the old default, which loading swaps for the new one.
    EXPECT_EQ(c, ColorRGBAf(35.0f / 255.0f, 31.0f / 255.0f, 32.0f / 255.0f, 1.0f));
    DeleteObjectAndUnregister(&read);
}

TEST_F(SettingsTest, AutorotationOutsideZeroToThreeIsRefused)
{
    PlayerSettings* settings = Object::Produce<PlayerSettings>();
    settings->Reset();
    settings->allowedAutorotateToLandscapeLeft = false;
    // Orientations run from 0 to 3, and 3 follows the landscape-left flag cleared above.
    EXPECT_TRUE(settings->GetAutorotationAllowed(0));
    EXPECT_FALSE(settings->GetAutorotationAllowed(3));
    LogCapture log;
    EXPECT_FALSE(settings->GetAutorotationAllowed(4));
    EXPECT_FALSE(settings->GetAutorotationAllowed(-1));
    EXPECT_EQ(log.messages.size(), 2u);
    EXPECT_TRUE(log.Contains("orientation out of range"));
    DeleteObjectAndUnregister(settings);
}

int s_IncompatibleExits = 0;
void CountIncompatible() { ++s_IncompatibleExits; }

TEST_F(SettingsTest, BuildSettingsRoundTripAndVersionCheck)
{
    SetIncompatibleBuildSettingsHandler(&CountIncompatible);
    struct Case
    {
        const char* version;
        bool accepted;
    };
    // 5.0.0a1 is the lowest version accepted here, and 4.9.9f9 falls just under it.
    const Case cases[] = {{"5.0.0a1", true}, {"5.0.0", true}, {"7.2.5f1", true}, {"4.9.9f9", false}, {"1.6.0", false}};
    int file = 0;
    for (const Case& c : cases)
    {
        BuildSettings* build = Object::Produce<BuildSettings>();
        build->scenes.push_back("Assets/A/Main.sedge");
        build->scenes.push_back("Assets/B/Main.sedge");
        build->m_AuthToken = "secret";
        build->reserved[3] = 7;
        build->m_Version = c.version;
        s_IncompatibleExits = 0;
        Object* loaded = RoundTrip(*build, FormatText("buildsettings%d", file++).c_str());
        // The handler returns, so loading goes on after a refused version and the checks below
        // hold in both cases.
        EXPECT_EQ(s_IncompatibleExits, c.accepted ? 0 : 1) << c.version;
        ASSERT_NE(loaded, nullptr);
        BuildSettings& read = *static_cast<BuildSettings*>(loaded);
        EXPECT_EQ(read.GetSceneCount(), 2);
        // Level file names are built from the scene's index, not its path.
        EXPECT_EQ(read.GetLevelFileName(1), "level1");
        EXPECT_EQ(read.reserved[3], 7);
        EXPECT_EQ(read.m_AuthToken, "secret");
        DeleteObjectAndUnregister(&read);
    }
    // The handler is global, so it is taken out again before other tests load build settings.
    SetIncompatibleBuildSettingsHandler(nullptr);
}

TEST_F(SettingsTest, ScenesAreFoundByNameOrPath)
{
    BuildSettings* build = Object::Produce<BuildSettings>();
    build->scenes.push_back("Assets/A/Main.sedge");
    build->scenes.push_back("Assets/B/Main.sedge");
    build->scenes.push_back("Assets/Other.sedge");
    struct Case
    {
        const char* text;
        int index;
    };
    // Scenes match by file name, by trailing path parts or by full path, ignoring case. The
    // extension is accepted with the full path but not with the bare name. Main fits scenes 0 and
    // 1, and the lower index wins.
    const Case cases[] = {{"Main", 0}, {"A/Main", 0}, {"a/main", 0}, {"B/Main", 1}, {"Assets/A/Main.sedge", 0},
        {"Main.sedge", -1}, {"other", 2}, {"Missing", -1}, {"", -1}};
    for (const Case& c : cases)
        EXPECT_EQ(build->GetBuildIndexOf(c.text), c.index) << c.text;
    EXPECT_EQ(build->GetScenePathAtIndex(3), "");
    EXPECT_EQ(ToFullScenePath("Scenes/Menu"), "Assets/Scenes/Menu.sedge");
    // The folder and the extension are recognised in any case and kept as written; neither is
    // added twice.
    EXPECT_EQ(ToFullScenePath("assets/Menu.SEDGE"), "assets/Menu.SEDGE");
    // The folder itself counts as under it; a longer first name does not.
    EXPECT_EQ(ToFullScenePath("Assets"), "Assets.sedge");
    EXPECT_EQ(ToFullScenePath("AssetsX/Menu"), "Assets/AssetsX/Menu.sedge");
    EXPECT_EQ(ToFullScenePath("ASSETS/Menu"), "ASSETS/Menu.sedge");
    DeleteObjectAndUnregister(build);
}
}
