// The script wrappers of the animation playables over the engine's handles.
#include <gtest/gtest.h>

#include "Bindings/PlayableBindings.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/AnimationModule/AnimationPlayables.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

// Builds playable nodes on the stack and points handles at them, so the wrappers run without a
// playable graph. A node carries a version and the script class of its wrapper. FromHandle is
// checked for what it accepts, refuses and stores, and GetPlayableHandle reads the stored handle
// back. Scripting and the animation assembly have to be up first, since the class lookups and the
// exceptions need them.
class AnimationPlayableWrapperTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({S::kAnimationModuleAssembly});
    }
};

// The animation playable wrappers: the null handle equals each wrapper's null,
// a valid handle of another playable type is refused, and the controller
// wrapper takes a valid handle once.
TEST_F(AnimationPlayableWrapperTest, WrappersTakeOnlyHandlesOfTheirOwnType)
{
    namespace A = S::Animations;
    namespace P = S::Playables;
    const A::AnimationClipPlayable none = A::AnimationClipPlayable::FromHandle(P::PlayableHandle::get_Null());
    EXPECT_TRUE(none.Equals(A::AnimationClipPlayable::get_Null()));
    EXPECT_TRUE(A::AnimationMixerPlayable::get_Null().GetPlayableHandle().Equals(P::PlayableHandle::get_Null()));
    EXPECT_TRUE(A::AnimationPlayableOutput::get_Null().GetPlayableHandle().Equals(P::PlayableOutputHandle::get_Null()));

    PlayableNode clipNode;
    // The handles below also carry 2; this match is what makes them valid.
    clipNode.version = 2;
    clipNode.scriptClass = sr::ClassOf<A::AnimationClipPlayable>();
    PlayableNode mixerNode;
    mixerNode.version = 2;
    mixerNode.scriptClass = sr::ClassOf<A::AnimationMixerPlayable>();
    const P::PlayableHandle clip{&clipNode, 2};
    const P::PlayableHandle mixer{&mixerNode, 2};
    EXPECT_TRUE(A::AnimationClipPlayable::FromHandle(clip).GetPlayableHandle().Equals(clip));
    // The versions match (2 and 2), so the type test runs and meets the mixer's class.
    EXPECT_TRUE(Raises<System::InvalidCastException>([&] { A::AnimationClipPlayable::FromHandle(mixer); }));
    EXPECT_FALSE(A::AnimationMixerPlayable::FromHandle(mixer).Equals(A::AnimationMixerPlayable::get_Null()));
    // A stale handle is stored without the type test.
    const P::PlayableHandle stale{&mixerNode, 0};
    // Version 0 against the node's 2: the mixer's node raises nothing here, though the same node
    // did above.
    EXPECT_TRUE(A::AnimationClipPlayable::FromHandle(stale).GetPlayableHandle().Equals(stale));

    PlayableNode controllerNode;
    controllerNode.version = 2;
    controllerNode.scriptClass = sr::ClassOf<A::AnimatorControllerPlayable>();
    const P::PlayableHandle controller{&controllerNode, 2};
    A::AnimatorControllerPlayable made = A::AnimatorControllerPlayable::FromHandle(controller);
    // FromHandle has already stored a handle, so a second assignment raises even for an equal one,
    // and the first stays in place.
    EXPECT_TRUE(Raises<System::InvalidOperationException>([&] { made.AssignPlayableHandle(controller); }));
    EXPECT_TRUE(made.GetPlayableHandle().Equals(controller));
    EXPECT_TRUE(Raises<System::InvalidCastException>([&] { A::AnimatorControllerPlayable::FromHandle(clip); }));
}
}
