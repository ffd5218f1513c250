// Animator controllers in scene sources: the controller's file gives its clips
// and states, the scene's Animator records name it, and the level and shared
// assets carry them whole; bad sources fail with their file and line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/AnimatorOverrideController.h"
#include "Modules/Animation/Tests/ControllerBlobQueries.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/Tests/PlayerTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/AnimationRecords.h"
#include "Tools/DataBuilder/Tests/SceneBuildTestSupport.h"

using namespace databuilder_test;

namespace
{
// Three states over two clips, chosen so that defaults can't pass by luck: the default state is
// the last one, Rest has no clip, and looping is set on the Spin clip while speed is set on the
// Spin state.
const char kController[] =
    "# a card\n"
    "clip Arrive\n"
    "  position path=Art keys=0:0,-1,0;1:0,0,0\n"
    "  color path=Art channel=a keys=0:0;1:1\n"
    "  event time=1 function=NotifyArrived data=card int=3\n"
    "clip Spin loop=true\n"
    "  euler keys=0:0,0,0;0.5:0,0,180\n"
    "state Arrive clip=Arrive\n"
    "state Rest clip=none trigger=ReturnToHand\n"
    "state Spin clip=Spin trigger=Spin default=true speed=2\n";
}

// Builds a scene, loads the level back and follows the references from the Animator to its
// controller, its state machine and its clips, comparing each with the source text above.
TEST(AnimationRecords, TheLevelCarriesTheAnimatorAndItsControllerWithClips)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    // Written before the build, since the scene's source= names this file relative to the same
    // folder.
    WriteText(folder + "/card.controller", kController);
    std::string error;
    ASSERT_TRUE(BuildScene(folder,
        "asset AnimatorController Card source=card.controller\n"
        "object Card\n  Transform\n  Animator controller=Card\n"
        "object Still\n  Transform\n  Animator enabled=false\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    // The level names the shared file by its plain name, as the player finds it.
    PersistentManager& pm = GetPersistentManager();
    // Must be set before the level is loaded: the Animator's controller lives in the shared file,
    // and its reference is followed through this name.
    pm.SetPathRemap("sharedassets0.assets", (folder + "/out/sharedassets0.assets").c_str());
    const std::vector<Animator*> animators = LoadAll<Animator>(level);
    // Stops the test here if the count is off, as the lines below index the list. The order is
    // that of the objects in the scene: Card, then Still.
    ASSERT_EQ(animators.size(), 2u);
    EXPECT_TRUE(animators[0]->GetEnabled());
    EXPECT_FALSE(animators[1]->GetEnabled());
    // Still names no controller, so its reference stays null and the build doesn't fail for it.
    EXPECT_EQ(animators[1]->GetRuntimeAnimatorController(), nullptr);
    RuntimeAnimatorController* controller = animators[0]->GetRuntimeAnimatorController();
    ASSERT_NE(controller, nullptr);
    EXPECT_STREQ(controller->GetName(), "Card");
    const gaitora::StateMachineConstant* machine = controller_test::FirstStateMachine(*controller);
    ASSERT_NE(machine, nullptr);
    ASSERT_EQ(machine->m_StateConstantArray.count, 3u);
    // States are numbered from 0 in file order, so default=true on the third state gives 2.
    EXPECT_EQ(machine->m_DefaultState, 2u);
    EXPECT_EQ(controller_test::TriggerOf(*machine, 1), AnimatorStringToHash("ReturnToHand"));
    // A state with clip=none holds -1 in place of a clip index.
    EXPECT_EQ(controller_test::ClipOf(*machine->m_StateConstantArray[1]), -1);
    const gaitora::StateConstant& spin = *machine->m_StateConstantArray[2];
    // The state takes its loop flag from the clip's record (loop=true) and its speed from its own
    // (speed=2).
    EXPECT_TRUE(spin.m_Loop);
    EXPECT_EQ(spin.m_Speed, 2.0f);
    // The state machine holds hashes; the controller also keeps the names, so a hash can be turned
    // back into its text.
    EXPECT_EQ(controller->StringFromID(AnimatorStringToHash("ReturnToHand")), core::string("ReturnToHand"));
    ASSERT_EQ(controller->GetClipList().size(), 2u);
    AnimationClip* arrive = controller->GetClipList()[0];
    ASSERT_NE(arrive, nullptr);
    EXPECT_STREQ(arrive->GetName(), "Arrive");
    ASSERT_EQ(arrive->GetPositionCurves().size(), 1u);
    // Halfway between the keys (0,-1,0) at 0 and (0,0,0) at 1 the curve gives y = -0.5, which
    // shows that both keys and their times survived.
    EXPECT_EQ(arrive->GetPositionCurves()[0].curve.EvaluateClamp(0.5f), Vector3f(0, -0.5f, 0));
    ASSERT_EQ(arrive->GetFloatCurves().size(), 1u);
    // A color record becomes a float curve for one channel: channel=a turns into the attribute
    // m_Color.a, bound to the sprite renderer's class.
    EXPECT_EQ(arrive->GetFloatCurves()[0].attribute, core::string("m_Color.a"));
    EXPECT_EQ(arrive->GetFloatCurves()[0].classID, kClassSpriteRenderer);
    ASSERT_EQ(arrive->GetEvents().size(), 1u);
    EXPECT_EQ(arrive->GetEvents()[0].functionName, core::string("NotifyArrived"));
    EXPECT_EQ(arrive->GetEvents()[0].data, core::string("card"));
    EXPECT_EQ(arrive->GetEvents()[0].intParameter, 3);
    AnimationClip* spinClip = controller->GetClipList()[1];
    ASSERT_NE(spinClip, nullptr);
    EXPECT_EQ(spinClip->GetEulerCurves().size(), 1u);
    // The length is the time of the last key, 0.5 s; the state's speed of 2 doesn't shorten the
    // clip itself.
    EXPECT_EQ(spinClip->GetLength(), 0.5f);
    // The persistent manager is shared by the tests of this process, and other tests use the same
    // shared file name. So the scene's objects go first, then the objects loaded from the shared
    // file, then both files are closed and the remap is taken back.
    for (Animator* animator : animators)
        if (GameObject* go = animator->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    DestroyLoadedObjectsOfFile("sharedassets0.assets");
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile("sharedassets0.assets", true);
    pm.SetPathRemap("sharedassets0.assets", "");
}

// An override controller above plays its base with a clip replaced; the level
// carries it with its base.
TEST(AnimationRecords, TheLevelCarriesAnOverrideControllerOfAControllerAbove)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    WriteText(folder + "/card.controller", kController);
    std::string error;
    // The override asset comes after the controller it names, because a record may refer only to
    // assets above it. Arrive:Spin means that Spin plays wherever the base has Arrive.
    ASSERT_TRUE(BuildScene(folder,
        "asset AnimatorController Card source=card.controller\n"
        "asset AnimatorOverrideController FastCard controller=Card clips=Arrive:Spin\n"
        "object Card\n  Transform\n  Animator controller=FastCard\n",
        error)) << error;
    const std::string level = folder + "/out/level0";
    PersistentManager& pm = GetPersistentManager();
    pm.SetPathRemap("sharedassets0.assets", (folder + "/out/sharedassets0.assets").c_str());
    const std::vector<Animator*> animators = LoadAll<Animator>(level);
    ASSERT_EQ(animators.size(), 1u);
    // The Animator's reference is to the common base type, so the cast shows that an override
    // controller was loaded and not the plain one it is built on.
    auto* override = dynamic_cast<AnimatorOverrideController*>(animators[0]->GetRuntimeAnimatorController());
    ASSERT_NE(override, nullptr);
    EXPECT_STREQ(override->GetName(), "FastCard");
    ASSERT_NE(override->GetController(), nullptr);
    EXPECT_STREQ(override->GetController()->GetName(), "Card");
    ASSERT_EQ(override->GetOverrides().size(), 1u);
    // The list keeps the base's two slots. Slot 0 held Arrive and now gives Spin; the override
    // changes what a slot holds, not how many there are.
    ASSERT_EQ(override->GetClipList().size(), 2u);
    AnimationClip* first = override->GetClipList()[0];
    ASSERT_NE(first, nullptr);
    EXPECT_STREQ(first->GetName(), "Spin");
    // The state machine's data can be reached through the override too, although its record names
    // no states of its own.
    EXPECT_NE(override->GetControllerConstant(), nullptr);
    for (Animator* animator : animators)
        if (GameObject* go = animator->GetGameObjectPtr())
            DestroyObjectImmediate(go);
    DestroyLoadedObjectsOfFile("sharedassets0.assets");
    pm.CloseFile(level.c_str(), true);
    pm.CloseFile("sharedassets0.assets", true);
    pm.SetPathRemap("sharedassets0.assets", "");
}

// Each case is one broken source, in the controller's file or in the scene, and the build must
// fail with a message that holds the expected text.
TEST(AnimationRecords, BadSourcesFailWithTheirLine)
{
    gameobject_test::EnsureEngine();
    const std::string folder = ScratchFolder();
    const struct
    {
        // The text for c.controller; null writes no file. Some cases write a sound controller that
        // the scene never names, as their fault is in the scene.
        const char* controller;
        const char* scene;
        // A part of the message, not the whole. A line number counts in the file at fault: for a
        // bad key it is the line of c.controller, for a bad clips= pair the line of the scene.
        const char* message;
    } cases[] = {
        {"state A clip=none\n", "asset AnimatorController C\n", "scene.txt:1: AnimatorController needs source=<controller file>"},
        {nullptr, "asset AnimatorController C source=missing.controller\n", "missing.controller"},
        {"", "asset AnimatorController C source=c.controller\n", "a controller needs a state"},
        {"clip A\n  position keys=0:0,0;1:0,0,0\n", "asset AnimatorController C source=c.controller\n", "line 2: key \"0:0,0\" is not <time>:<value>"},
        {"clip A\n  position keys=1:0,0,0;0.5:1,1,1\n", "asset AnimatorController C source=c.controller\n", "line 2: key times must rise"},
        {"clip A\n  color channel=x keys=0:1\n", "asset AnimatorController C source=c.controller\n", "line 2: channel is r, g, b or a"},
        {"clip A\n  event function=F\n", "asset AnimatorController C source=c.controller\n", "line 2: event needs time=<seconds>, not negative"},
        {"clip A\n  wiggle keys=0:1\n", "asset AnimatorController C source=c.controller\n", "line 2: a clip holds position, scale, euler, color and event records, not \"wiggle\""},
        {"state A clip=B\n", "asset AnimatorController C source=c.controller\n", "line 1: clip \"B\" is not a clip above"},
        {"state A clip=none default=true\nstate B clip=none default=true\n", "asset AnimatorController C source=c.controller\n", "line 2: a controller has one default state"},
        {"state A clip=none speed=-1\n", "asset AnimatorController C source=c.controller\n", "line 1: speed is a number, not negative"},
        {"state A clip=none\n", "asset AnimatorController C source=c.controller\nobject O\n  Animator controller=D\n",
            "controller \"D\" is not an AnimatorController above"},
        {"state A clip=none\n", "asset AnimatorController C source=c.controller\nobject O\n  Animator speed=2\n", "unknown field \"speed\" of Animator"},
        {"state A clip=none\n", "asset AnimatorOverrideController O\n", "line 1: AnimatorOverrideController needs controller=<controller above>"},
        {"state A clip=none\n", "asset AnimatorOverrideController O controller=C\n", "controller \"C\" is not an AnimatorController above"},
        {"clip A\nstate A clip=A\n", "asset AnimatorController C source=c.controller\nasset AnimatorOverrideController O controller=C clips=B:A\n",
            "line 2: \"B\" is no clip of C"},
        {"clip A\nstate A clip=A\n", "asset AnimatorController C source=c.controller\nasset AnimatorOverrideController O controller=C clips=A:Z\n",
            "line 2: \"Z\" is no clip above"},
        {"clip A\nstate A clip=A\n", "asset AnimatorController C source=c.controller\nasset AnimatorOverrideController O controller=C clips=A\n",
            "line 2: clips takes <original>:<replacement> pairs, not \"A\""},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // The cases share one folder, so the previous case's file has to go; otherwise a case
        // without a file would leave a stale one behind.
        std::filesystem::remove(folder + "/c.controller");
        if (c.controller != nullptr)
            WriteText(folder + "/c.controller", c.controller);
        std::string error;
        EXPECT_FALSE(BuildScene(folder, c.scene, error));
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
    }
}

// The game's controllers, read from their sources, played on the Animator's
// state machine: each animated transform and colour per frame as its clip's
// curves give it at the state's time, within 1e-5. The default state's time is
// the frames' sum from the first frame, as the former direct sampling had it;
// a state a trigger enters starts at its beginning on the trigger's frame.
TEST(AnimationRecords, TheGamesAnimatorsFollowTheirClipsFrameByFrame)
{
    gameobject_test::EnsureEngine();
    const float dt = 1.0f / 60.0f;
    // Collects what the two loads create. The test owns these objects and deletes them at the end.
    std::vector<Object*> made;
    AnimatorController* card = nullptr;
    AnimatorController* hero = nullptr;
    std::string error;
    ASSERT_TRUE(LoadAnimatorControllerFile(std::string(SEDGE_SOURCE_DIR) + "/Data/Match/Animation/Card.controller", "Card", made,
        card, error)) << error;
    ASSERT_TRUE(LoadAnimatorControllerFile(std::string(SEDGE_SOURCE_DIR) + "/Data/Match/Animation/HeroToken.controller", "Hero",
        made, hero, error)) << error;

    // One list serves both roots through the count passed with it: the card takes the first two
    // components, the hero also takes the SpriteRenderer.
    const char* animated[] = {"Transform", "Animator", "SpriteRenderer"};
    const char* plain[] = {"Transform"};
    const char* drawn[] = {"Transform", "SpriteRenderer"};
    GameObject& cardObject = CreateGameObject("Card", animated, 2);
    // Makes an object under the parent and returns it, so that calls can be nested to build a
    // chain. Its local position is kept, not its world position.
    auto child = [&](GameObject& parent, const char* name, bool sprite) -> GameObject& {
        GameObject& go = CreateGameObject(name, sprite ? drawn : plain, sprite ? 2 : 1);
        go.QueryComponent<Transform>()->SetParent(parent.QueryComponent<Transform>(), Transform::kLocalPositionStays);
        return go;
    };
    // Clips address their targets by path below the Animator, so the names and the nesting matter
    // here. Holder is read for the arrival's position and Emblem, the one child with a sprite, for
    // its alpha.
    GameObject& holder = child(child(cardObject, "Distance", false), "Holder", false);
    GameObject& emblem = child(child(child(cardObject, "Direction", false), "DirectionArt", false), "Emblem", true);
    GameObject& heroObject = CreateGameObject("Hero", animated, 3);
    cardObject.QueryComponent<Animator>()->SetRuntimeAnimatorController(card);
    heroObject.QueryComponent<Animator>()->SetRuntimeAnimatorController(hero);

    // Relies on the order in the sources: the first clip of each controller is the one compared
    // below.
    AnimationClip* arrive = card->GetClipList()[0];
    AnimationClip* spend = hero->GetClipList()[0];
    ASSERT_NE(arrive, nullptr);
    ASSERT_NE(spend, nullptr);
    // Past the clip's end the time is held at its length, so the expected value is the clip's last
    // one.
    auto curveAt = [](const AnimationClip& clip, size_t i, float t) {
        return clip.GetFloatCurves()[i].curve.EvaluateClamp(std::min(t, clip.GetLength()));
    };
    // The greatest difference seen over the whole run, tested once after the loop instead of in
    // each frame.
    float largest = 0.0f;
    int spendFrame = -1;
    // 150 frames are 2.5 s: the card's arrival is compared in frames 0 to 119 and the hero's clip
    // from frame 40 on.
    for (int frame = 0; frame < 150; ++frame)
    {
        // Set before the update, so the state is entered in this same frame.
        if (frame == 40)
        {
            heroObject.QueryComponent<Animator>()->SetTrigger(AnimatorStringToHash("Spend"));
            spendFrame = frame;
        }
        UpdateAnimators(dt);
        // The comparison follows the update, so in frame 0 the default state has already played
        // one step, 1/60 s.
        const float t = float(frame + 1) * dt;
        if (frame < 120)
        {
            const Vector3f expected = arrive->GetPositionCurves()[0].curve.EvaluateClamp(std::min(t, arrive->GetLength()));
            const Vector3f at = holder.QueryComponent<Transform>()->GetLocalPosition();
            largest = std::max({largest, std::fabs(at.x - expected.x), std::fabs(at.y - expected.y), std::fabs(at.z - expected.z)});
            largest = std::max(largest, std::fabs(emblem.QueryComponent<SpriteRenderer>()->GetColor().a - curveAt(*arrive, 0, t)));
        }
        if (spendFrame >= 0)
        {
            // A state entered by a trigger is at time 0 in the frame that enters it: frame 40
            // gives s = 0 and frame 41 gives 1/60 s. Adding one, as for t above, would put the
            // comparison a frame ahead.
            const float s = float(frame - spendFrame) * dt;
            const ColorRGBAf colour = heroObject.QueryComponent<SpriteRenderer>()->GetColor();
            // The clip's float curves are taken in order, the first against green and the second
            // against blue.
            largest = std::max({largest, std::fabs(colour.g - curveAt(*spend, 0, s)), std::fabs(colour.b - curveAt(*spend, 1, s))});
        }
        // Set after this frame's update, so it is first seen in frame 121. The arrival is no
        // longer compared by then, and 29 updates remain for the change of state.
        if (frame == 120)
            cardObject.QueryComponent<Animator>()->SetTrigger(AnimatorStringToHash("ReturnToHand"));
    }
    EXPECT_LT(largest, 1e-5f);
    // In the hand: the resting look at once.
    EXPECT_EQ(holder.QueryComponent<Transform>()->GetLocalPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(emblem.QueryComponent<SpriteRenderer>()->GetColor().a, 1.0f);
    // The trigger and the state it leads to have different names: ReturnToHand enters InHand.
    EXPECT_EQ(cardObject.QueryComponent<Animator>()->GetCurrentStateNameHash(), AnimatorStringToHash("InHand"));

    // The objects go before the controllers and clips their Animators use.
    DestroyObjectHighLevel(&cardObject);
    DestroyObjectHighLevel(&heroObject);
    // Newest first, so an object goes before the older ones it may refer to.
    for (auto it = made.rbegin(); it != made.rend(); ++it)
        DeleteObjectAndUnregister(*it);
}
