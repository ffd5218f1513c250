// Legacy clips and Animation components in scene sources: the level carries the
// clips (legacy, with their curves and wrap mode) and the component with its
// settings, and bad records fail with their line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Animation/Animation.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Animation/AnimationState.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

// The scene is built from text, loaded as level 0 the way the player does it, and its objects are
// then found by name and compared with the record that made them. The build is asserted first,
// since without an output folder there is nothing to load, and the loaded objects are destroyed
// before the built files are closed.
TEST(LegacyAnimationRecords, TheLevelCarriesLegacyClipsAndTheComponentPlayingThem)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    std::string error;
    // Rig sets each setting to something the test can tell from Walker's, which names its clips
    // and nothing else. Bob states its own wrap mode and Wave does not, so the two clips show
    // which wrap mode wins later on.
    ASSERT_TRUE(BuildScene(folder,
        "asset AnimationClip Bob wrap=pingpong\n"
        "  position path=Head keys=0:0,0,0;1:0,2,0\n"
        "  event time=0.5 function=Step\n"
        "asset AnimationClip Wave\n"
        "  euler path=Head keys=0:0,0,0;2:0,90,0\n"
        "object Rig\n  Transform\n  Animation clips=Bob,Wave clip=Wave wrap=loop animatePhysics=true culling=renderers "
        "playAutomatically=false\n"
        "object Walker\n  Transform\n  Animation clips=Bob\n"
        "object Head parent=Walker\n  Transform\n",
        error)) << error;
    std::vector<int32_t> loaded;
    std::vector<std::string> remapped;
    // Both lists are empty until this call; they are kept to the end because the two cleanup calls
    // need them.
    ASSERT_TRUE(LoadBuiltLevel(folder + "/out", 0, loaded, remapped));
    GameObject* rig = FindLoaded(loaded, "Rig");
    ASSERT_NE(rig, nullptr);
    Animation* animation = rig->QueryComponent<Animation>();
    ASSERT_NE(animation, nullptr);
    ASSERT_EQ(animation->GetClipCount(), 2u);
    // clip=Wave names the second entry of clips=Bob,Wave, so a builder that merely took the first
    // clip would give Bob here.
    AnimationClip* wave = animation->GetClip();
    ASSERT_NE(wave, nullptr);
    EXPECT_STREQ(wave->GetName(), "Wave");
    EXPECT_TRUE(wave->IsLegacy());
    EXPECT_EQ(animation->GetWrapMode(), kWrapLoop);
    EXPECT_TRUE(animation->GetAnimatePhysics());
    EXPECT_FALSE(animation->GetPlayAutomatically());
    EXPECT_EQ(animation->GetCullingType(), Animation::kCullBasedOnRenderers);
    ASSERT_EQ(animation->GetAnimationStateCount(), 2u);
    AnimationState* bob = animation->GetState("Bob");
    ASSERT_NE(bob, nullptr);
    EXPECT_EQ(bob->GetWrapMode(), kWrapPingPong);
    // Wave has no wrap of its own and takes loop from the component, while Bob keeps its pingpong
    // although the component says loop.
    EXPECT_EQ(animation->GetState("Wave")->GetWrapMode(), kWrapLoop);
    EXPECT_EQ(bob->GetClip()->GetEvents().size(), 1u);
    ASSERT_EQ(bob->GetClip()->GetPositionCurves().size(), 1u);
    EXPECT_EQ(bob->GetClip()->GetPositionCurves()[0].path, "Head");
    EXPECT_FALSE(animation->IsPlaying());

    // Kept in the file, it waits for its scene to activate it (objects read from
    // a file stay inactive here): the second component plays on its first clip.
    Animation* walker = FindLoaded(loaded, "Walker")->QueryComponent<Animation>();
    ASSERT_NE(walker, nullptr);
    EXPECT_TRUE(walker->GetPlayAutomatically());
    // Walker gives no clip=, so its clip falls back to the first entry of clips=.
    ASSERT_NE(walker->GetClip(), nullptr);
    EXPECT_STREQ(walker->GetClip()->GetName(), "Bob");

    DestroyLoaded(loaded);
    CloseBuiltFiles(folder + "/out", remapped);
}

TEST(LegacyAnimationRecords, BadRecordsFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const struct
    {
        const char* scene;
        // Part of the expected error, with the line number in front, so the place and the reason
        // are checked together.
        const char* message;
    } cases[] = {
        {"asset AnimationClip A wrap=sometimes\n", "line 1: wrap is default, once, loop, pingpong or clampForever"},
        {"asset AnimationClip A speed=2\n", "line 1: unknown field \"speed\" of asset"},
        {"asset AnimationClip A\n  position keys=0:1\n", "line 2: key \"0:1\" is not <time>:<value>"},
        {"object A\n  Animation clips=Nope\n", "line 2: clip \"Nope\" is not an AnimationClip above"},
        {"asset AnimationClip C\nobject A\n  Animation clips=C clip=D\n", "line 3: clip \"D\" is not an AnimationClip above"},
        {"asset AnimationClip C\nobject A\n  Animation clips=C culling=sometimes\n", "line 3: culling is always or renderers"},
        {"asset AnimationClip C\nobject A\n  Animation clips=C enabled=perhaps\n", "line 3: enabled is not true or false"},
        {"object A\n  Animation speed=1\n", "line 2: unknown field \"speed\" of Animation"},
    };
    for (const auto& c : cases)
    {
        // The expectations below are shared by the whole table, so a failure needs this trace to
        // tell which case it belongs to.
        SCOPED_TRACE(c.message);
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}
