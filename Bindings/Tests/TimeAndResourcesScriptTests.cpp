// The frame clock and the resources store through the script API, over the
// engine's time manager and a resources store read from written files.
#include <gtest/gtest.h>

#include <string>

#include "Bindings/Tests/WrittenResources.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;
using S::Time;

// Runs the script clock over the shared time manager, which tests drive with explicit frame
// lengths. The scale and fixed step found at the start are put back afterwards, because the
// manager outlives each test.
class TimeScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
    void SetUp() override
    {
        TimeManager& time = GetTimeManager();
        m_SavedScale = time.GetTimeScale();
        m_SavedStep = time.GetFixedDeltaTime();
        // The fixed-step test counts in steps of 0.02, so the step is pinned here and does not
        // depend on what ran before.
        time.SetFixedDeltaTime(0.02f);
        time.ResetTime();
    }
    void TearDown() override
    {
        TimeManager& time = GetTimeManager();
        time.SetTimeScale(m_SavedScale);
        time.SetFixedDeltaTime(m_SavedStep);
        // Reset last, so the next user starts from zero with the restored scale and step.
        time.ResetTime();
    }

    // Drives the real-time reading. As a member it exists before SetUp runs and until after
    // TearDown.
    FakeClock m_Clock;
    float m_SavedScale = 1.0f;
    float m_SavedStep = 0.02f;
};

TEST_F(TimeScriptTest, ScaledAndUnscaledClocksAndTheLevelLoadOffset)
{
    TimeManager& time = GetTimeManager();
    time.SetTimeScale(0.5f);
    // Two frames of 0.2 at scale 0.5 give a scaled time of 0.2 with a delta of 0.1, against an
    // unscaled time of 0.4 with a delta of 0.2.
    time.NextFrame(0.2);
    time.NextFrame(0.2);
    EXPECT_FLOAT_EQ(Time::get_timeScale(), 0.5f);
    EXPECT_FLOAT_EQ(Time::get_time(), 0.2f);
    EXPECT_FLOAT_EQ(Time::get_deltaTime(), 0.1f);
    EXPECT_FLOAT_EQ(Time::get_unscaledTime(), 0.4f);
    EXPECT_FLOAT_EQ(Time::get_unscaledDeltaTime(), 0.2f);
    EXPECT_EQ(Time::get_frameCount(), 2);
    // Reading the count does not advance it.
    EXPECT_EQ(Time::get_frameCount(), Time::get_frameCount());

    // Counted again from the moment a level finished loading.
    time.NotifySceneLoaded();
    EXPECT_FLOAT_EQ(Time::get_timeSinceLevelLoad(), 0.0f);
    // Adds 0.4 * 0.5 = 0.2 scaled seconds: 0.2 since the load, but 0.4 in all, as the load does
    // not reset the main clock.
    time.NextFrame(0.4);
    EXPECT_FLOAT_EQ(Time::get_timeSinceLevelLoad(), 0.2f);
    EXPECT_FLOAT_EQ(Time::get_time(), 0.4f);

    // Real time follows this clock alone; the 0.8 seconds of frames above have not moved it.
    m_Clock.Advance(3.0);
    EXPECT_FLOAT_EQ(Time::get_realtimeSinceStartup(), 3.0f);
}

TEST_F(TimeScriptTest, FixedStepsSeeTheFixedClock)
{
    TimeManager& time = GetTimeManager();
    // A frame of 0.05 holds the fixed steps at 0, 0.02 and 0.04. The next would be at 0.06, past
    // the frame, so the fourth call returns false.
    time.NextFrame(0.05);
    ASSERT_TRUE(time.TakeFixedStep()); // the first step after a reset
    EXPECT_TRUE(time.TakeFixedStep());
    // While a fixed step is active, the ordinary time and delta getters report the fixed clock.
    EXPECT_FLOAT_EQ(Time::get_time(), 0.02f);
    EXPECT_FLOAT_EQ(Time::get_deltaTime(), 0.02f);
    EXPECT_FLOAT_EQ(Time::get_fixedDeltaTime(), 0.02f);
    EXPECT_TRUE(time.TakeFixedStep());
    EXPECT_FLOAT_EQ(Time::get_time(), 0.04f);
    EXPECT_FALSE(time.TakeFixedStep()); // the frame clock is active again
    EXPECT_FLOAT_EQ(Time::get_time(), 0.05f);
    EXPECT_FLOAT_EQ(Time::get_deltaTime(), 0.05f);
}

// Scripting is started once for the suite, with no test assemblies. Each test writes the resources
// it needs.
class ResourcesScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
};

// Gives a marker string for an asset of another type, so that a comparison fails with a readable
// message.
std::string TextOf(S::Object* asset)
{
    auto* text = sr::As<S::TextAsset>(asset);
    return text != nullptr ? sr::ToUtf8(text->get_text()) : "<not a text asset>";
}

TEST_F(ResourcesScriptTest, LoadFindsAssetsByPathAndType)
{
    // Text assets are listed as path, name and text; the second list holds the paths of prefabs.
    WrittenResources store({{"Boards/Classic", "Classic", "9x9 board"}, {"Boards/Small", "Small", "5x5 board"},
                               {"Texts/Welcome", "Welcome", "Hello"}},
        {"Pieces/Stone"});

    // Any type, backslashes as slashes, case ignored.
    EXPECT_EQ(TextOf(S::Resources::Load(sr::Str("Boards/Classic"))), "9x9 board");
    EXPECT_EQ(TextOf(S::Resources::Load(sr::Str("boards\\small"))), "5x5 board");
    EXPECT_EQ(TextOf(S::Resources::Load<S::TextAsset>(sr::Str("Texts/Welcome"))), "Hello");
    // The path exists but holds a text asset, so asking for a GameObject finds nothing.
    EXPECT_EQ(S::Resources::Load(sr::Str("Boards/Classic"), S::Typed::TypeOf<S::GameObject>()), nullptr);
    EXPECT_EQ(S::Resources::Load(sr::Str("Boards/Missing")), nullptr);
    // A null path finds nothing here, whereas LoadAll raises for it.
    EXPECT_EQ(S::Resources::Load(nullptr), nullptr);

    // A component type on a prefab's path: the prefab root's component.
    auto* stone = S::Resources::Load<S::GameObject>(sr::Str("Pieces/Stone"));
    ASSERT_NE(stone, nullptr);
    EXPECT_EQ(sr::ToUtf8(stone->get_name()), "Stone");
    S::Transform* stoneTransform = S::Resources::Load<S::Transform>(sr::Str("Pieces/Stone"));
    ASSERT_NE(stoneTransform, nullptr);
    // Both loads lead to the same prefab object, not to two copies.
    EXPECT_EQ(stoneTransform->get_gameObject(), stone);

    // The path is valid, so the exception can only be about the null type.
    EXPECT_TRUE(RaisesArgumentNull([] { S::Resources::Load(sr::Str("Texts/Welcome"), nullptr); }, "systemTypeInstance"));
}

TEST_F(ResourcesScriptTest, LoadAllCollectsAFolder)
{
    // BoardsExtra begins with the same letters as Boards without being inside it, and the prefab
    // in Boards is not a text.
    WrittenResources store({{"Boards/Classic", "Classic", "9x9"}, {"Boards/Small", "Small", "5x5"},
                               {"BoardsExtra/Huge", "Huge", "19x19"}, {"Texts/Welcome", "Welcome", "Hello"}},
        {"Boards/Stone"});
    struct Case
    {
        const char* folder;
        size_t count;
    };
    // A trailing slash and letter case make no difference, and a full asset path matches that one
    // asset. The empty folder covers all 4 texts. "Board" matches nothing, because a folder name
    // must match whole.
    const Case cases[] = {{"Boards", 2}, {"boards/", 2}, {"Boards/Classic", 1}, {"", 4}, {"Board", 0}, {"Nothing", 0}};
    for (const Case& c : cases)
    {
        auto* texts = S::Resources::LoadAll<S::TextAsset>(sr::Str(c.folder));
        // When nothing matches, the result is an empty array and not null.
        ASSERT_NE(texts, nullptr) << c.folder;
        EXPECT_EQ(size_t(texts->get_Length()), c.count) << c.folder;
    }
    // Asking for Object lets the prefab in beside the two texts, hence 3.
    auto* everything = S::Resources::LoadAll(sr::Str("Boards"), S::Typed::TypeOf<S::Object>());
    ASSERT_EQ(everything->get_Length(), 3);
    EXPECT_EQ(TextOf((*everything)[0]), "9x9"); // the table's order
    // A component type picks it from the prefab's root; the text assets add nothing.
    auto* transforms = S::Resources::LoadAll<S::Transform>(sr::Str("Boards"));
    ASSERT_EQ(transforms->get_Length(), 1);

    EXPECT_TRUE(RaisesArgumentNull([] { S::Resources::LoadAll(nullptr, S::Typed::TypeOf<S::Object>()); }, "path"));
    EXPECT_TRUE(RaisesArgumentNull([] { S::Resources::LoadAll(sr::Str(""), nullptr); }, "systemTypeInstance"));
}

TEST_F(ResourcesScriptTest, BuiltinResourcesNeedATypeAndAPath)
{
    // A null type and an empty path raise different exceptions, while an unknown name merely
    // returns null.
    EXPECT_TRUE(RaisesArgumentNull([] { S::Resources::GetBuiltinResource(nullptr, sr::Str("Soft.psd")); }, "type"));
    EXPECT_TRUE(Raises<System::ArgumentException>([] { S::Resources::GetBuiltinResource<S::TextAsset>(sr::Str("")); }));
    // Not in the registry: nothing, and no message.
    LogEntryCapture log;
    EXPECT_EQ(S::Resources::GetBuiltinResource<S::TextAsset>(sr::Str("Nothing.txt")), nullptr);
    EXPECT_TRUE(log.entries.empty());
}
}
