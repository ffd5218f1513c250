// The humanoid through its Animator: muscle clips evaluated into human poses
// and retargeted onto the synthetic humanoid (layers blending them), the IK
// passes telling the scripts "OnAnimatorIK" per layer with an IK pass, and a
// skinned mesh of an animator whose hierarchy is optimised away reading its
// skin matrices from the animator's global skeleton pose.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Modules/Animation/Tests/ControllerBlobQueries.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/Animation/Avatar.h"
#include "Modules/Animation/CalculateAnimatorSkinMatrices.h"
#include "Modules/Animation/ControllerBindings.h"
#include "Modules/Animation/HumanTrait.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRendererManager.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "ScriptAPI/AnimationModule/AnimationEvent.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "Modules/Animation/Tests/SyntheticHumanoidObjects.h"
#include "Tools/DataBuilder/SyntheticHumanoidDescription.h"

namespace HumanoidIKScripts
{
namespace S = SedgeEngine;
std::vector<int> g_IKLayers;
std::vector<std::string> g_IKLog;
bool g_DestroyOnIK = false;

struct IKListener : S::MonoBehaviour
{
    void OnAnimatorIK(int layer)
    {
        g_IKLayers.push_back(layer);
        g_IKLog.push_back("animator " + std::to_string(layer));
        if (g_DestroyOnIK)
            S::Object::DestroyImmediate(this->get_gameObject());
    }
};

// A state's behaviour: logs its IK message with the state's name and the layer.
struct StateIKListener : S::StateMachineBehaviour
{
    void OnStateIK(S::Animator* animator, S::AnimatorStateInfo info, int32_t layer) override
    {
        std::string name = "?";
        for (const char* state : {"Base", "Still", "Hold"})
            if (info.get_shortNameHash() == S::Animator::StringToHash(sr::Str(state)))
                name = state;
        g_IKLog.push_back("state " + name + " " + std::to_string(layer) + (animator != nullptr ? "" : " without animator"));
    }
};

void Register(sr::Image* image)
{
    sr::DefineClass<IKListener, S::MonoBehaviour>(image, "HumanoidAnimatorTest", "IKListener")
        .Method<&IKListener::OnAnimatorIK>("OnAnimatorIK", {"layerIndex"});
    sr::DefineClass<StateIKListener, S::StateMachineBehaviour>(image, "HumanoidAnimatorTest", "StateIKListener")
        .VirtualMethod<&StateIKListener::OnStateIK>("OnStateIK", {"animator", "stateInfo", "layerIndex"});
}
}

namespace
{
const char* const kLeftHandPath = "Hips/Spine/Chest/UpperChest/LeftShoulder/LeftUpperArm/LeftLowerArm/LeftHand";

uint32_t Crc(const char* text) { return Crc32Compute(text, std::strlen(text)); }

AnimationCurve Constant(float value)
{
    KeyframeTpl<float> keys[] = {KeyframeTpl<float>(0.0f, value), KeyframeTpl<float>(1.0f, value)};
    AnimationCurve curve;
    curve.Assign(keys, keys + 2);
    curve.SetLinearSlopes();
    return curve;
}

class HumanoidAnimatorTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("HumanoidAnimatorTest.dll", &HumanoidIKScripts::Register));
        UseTestAssemblies({"HumanoidAnimatorTest.dll", SedgeEngine::kAnimationModuleAssembly});
    }
    void SetUp() override
    {
        m_Started = IsAnimationModuleInitialized();
        InitializeAnimationModule();
        HumanTrait::InitializeTables();
        HumanoidIKScripts::g_IKLayers.clear();
        HumanoidIKScripts::g_IKLog.clear();
        HumanoidIKScripts::g_DestroyOnIK = false;
    }
    void TearDown() override
    {
        for (auto it = m_Made.rbegin(); it != m_Made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectImmediate(o);
        if (!m_Started)
            CleanupAnimationModule();
    }
    template<class T>
    T* Keep(T* o)
    {
        m_Made.push_back(o->GetInstanceID());
        return o;
    }
    GameObject& Make(const char* name, GameObject* parent, const char* extra = nullptr)
    {
        GameObject& go = CreateObjectUnder(name, parent, extra);
        if (parent == nullptr)
            Keep(&go);
        return go;
    }
    // The synthetic humanoid with an Animator on its root, playing `controller`.
    GameObject& MakeHumanoid(AnimatorController* controller, bool hierarchy, const Vector3f& at)
    {
        GameObject* made[1] = {Keep(&CreateSyntheticHumanoidObjects("Animator"))};
        made[0]->QueryComponent<Transform>()->SetPosition(at);
        if (m_Avatar == nullptr)
        {
            m_Avatar = Keep(Object::Produce<Avatar>());
            m_Avatar->SetName("Synthetic");
            m_Avatar->SetHumanDescription(synthetic_humanoid::Describe(true), true);
        }
        Animator& animator = *made[0]->QueryComponent<Animator>();
        animator.SetHasTransformHierarchy(hierarchy);
        animator.SetAvatar(m_Avatar);
        animator.SetRuntimeAnimatorController(controller);
        return *made[0];
    }
    // A clip holding the named muscles at constant values.
    AnimationClip* MuscleClip(const std::vector<std::pair<const char*, float>>& muscles)
    {
        AnimationClip* clip = Keep(Object::Produce<AnimationClip>());
        for (const auto& [name, value] : muscles)
        {
            ClipFloatCurve curve;
            curve.path = "";
            curve.attribute = name;
            curve.classID = kClassAnimator;
            curve.curve = Constant(value);
            clip->GetFloatCurves().push_back(curve);
        }
        return clip;
    }
    AnimatorController* OneClipController(AnimationClip* clip)
    {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->SetName("Pose");
        controller->AddClip(clip);
        controller->AddState("Pose", 0, nullptr, true);
        return controller;
    }
    // Layers "Base" (IK pass), "NoIK" and "Hands" (IK pass), a state each: "Base", "Still", "Hold".
    AnimatorController* ThreeLayerController()
    {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->SetName("IK");
        controller->AddClip(MuscleClip({{"Left Arm Down-Up", 0.5f}}));
        controller->AddState("Base", 0, nullptr, true);
        controller->AddLayer("NoIK", 1.0f, false, false);
        controller->AddState("Still", 0, nullptr, true);
        controller->AddLayer("Hands", 1.0f, false, true);
        controller->AddState("Hold", 0, nullptr, true);
        return controller;
    }
    static Transform& Bone(GameObject& root, const char* path)
    {
        Transform* t = root.QueryComponent<Transform>()->FindRelativeTransformWithPath(path);
        EXPECT_NE(nullptr, t) << path;
        return *t;
    }
    static float HandHeight(GameObject& root) { return Bone(root, kLeftHandPath).GetPosition().y; }

    bool m_Started = false;
    Avatar* m_Avatar = nullptr;
    std::vector<int32_t> m_Made;
};

// The left arm's Down-Up muscle raises the hand with its value; the reference
// stance (a state without a clip) lies between -1 and 1; nothing is NaN.
TEST_F(HumanoidAnimatorTest, AMuscleClipPosesTheHumanoidThroughTheAnimator)
{
    AnimatorController* stand = Keep(Object::Produce<AnimatorController>());
    stand->SetName("Stand");
    stand->AddState("Stand", -1, nullptr, false);
    GameObject& reference = MakeHumanoid(stand, true, Vector3f(0, 0, 0));
    std::vector<float> heights;
    for (const float value : {-1.0f, -0.5f, 0.5f, 1.0f})
    {
        SCOPED_TRACE(value);
        GameObject& posed = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", value}})), true, Vector3f(0, 0, 0));
        for (int f = 0; f < 3; ++f)
            UpdateAnimators(1.0f / 30.0f);
        const Vector3f hand = Bone(posed, kLeftHandPath).GetPosition();
        ASSERT_TRUE(std::isfinite(hand.x) && std::isfinite(hand.y) && std::isfinite(hand.z));
        heights.push_back(hand.y);
        // Only the left arm turns: the right arm keeps the reference stance's rotations.
        for (const char* right : {"Hips/Spine/Chest/UpperChest/RightShoulder/RightUpperArm",
                 "Hips/Spine/Chest/UpperChest/RightShoulder/RightUpperArm/RightLowerArm"})
        {
            const Quaternionf a = Bone(posed, right).GetLocalRotation(), b = Bone(reference, right).GetLocalRotation();
            EXPECT_NEAR(1.0f, std::fabs(a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w), 1e-5f) << right;
        }
    }
    const float standing = HandHeight(reference);
    EXPECT_LT(heights[0], heights[1]);
    EXPECT_LT(heights[1], standing);
    EXPECT_LT(standing, heights[2]);
    EXPECT_LT(heights[2], heights[3]);
}

// The clip playable's human pose follows the clip's settings: a looping clip
// with loop blend ends its pass where it began (the arm's muscle rises from
// -0.5 to 0.5 over the pass), and a mirrored clip moves the other arm.
TEST_F(HumanoidAnimatorTest, TheClipsHumanPoseClosesItsLoopAndMirrors)
{
    auto rising = [&](bool loopBlend, bool mirror) {
        AnimationClip* clip = MuscleClip({{"Left Arm Down-Up", 0.0f}});
        KeyframeTpl<float> keys[] = {KeyframeTpl<float>(0.0f, -0.5f), KeyframeTpl<float>(1.0f, 0.5f)};
        clip->GetFloatCurves()[0].curve.Assign(keys, keys + 2);
        clip->GetFloatCurves()[0].curve.SetLinearSlopes();
        AnimationClipSettings settings;
        settings.m_LoopTime = true;
        settings.m_LoopBlend = loopBlend;
        settings.m_Mirror = mirror;
        clip->SetAnimationClipSettings(settings);
        return OneClipController(clip);
    };
    const char* const kRightHandPath = "Hips/Spine/Chest/UpperChest/RightShoulder/RightUpperArm/RightLowerArm/RightHand";
    GameObject& start = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", -0.5f}})), true, Vector3f(0, 0, 0));
    GameObject& late = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", 0.4f}})), true, Vector3f(0, 0, 0));
    AnimatorController* stand = Keep(Object::Produce<AnimatorController>());
    stand->SetName("Stand");
    stand->AddState("Stand", -1, nullptr, false);
    GameObject& reference = MakeHumanoid(stand, true, Vector3f(0, 0, 0));
    GameObject& blended = MakeHumanoid(rising(true, false), true, Vector3f(0, 0, 0));
    GameObject& open = MakeHumanoid(rising(false, false), true, Vector3f(0, 0, 0));
    GameObject& mirrored = MakeHumanoid(rising(false, true), true, Vector3f(0, 0, 0));
    UpdateAnimators(0.0f);
    for (int f = 0; f < 18; ++f)
        UpdateAnimators(0.05f);
    // At 0.9 of the pass: the open loop's muscle is at 0.4; the blended one's
    // 0.4 - 0.9 x (0.5 - -0.5) = -0.5, where the pass began.
    EXPECT_NEAR(HandHeight(late), HandHeight(open), 1e-3f);
    EXPECT_NEAR(HandHeight(start), HandHeight(blended), 1e-3f);
    EXPECT_GT(HandHeight(open) - HandHeight(blended), 0.05f);
    // Mirrored: the left hand stays where the stance has it, the right one rises as the left would.
    EXPECT_NEAR(HandHeight(reference), HandHeight(mirrored), 1e-2f);
    EXPECT_NEAR(HandHeight(late), Bone(mirrored, kRightHandPath).GetPosition().y, 1e-2f);
    EXPECT_GT(HandHeight(open) - HandHeight(mirrored), 0.1f);
}

// A mirrored state plays its clip's mirror image; a mirrored state of a
// mirrored clip plays the clip as it was made.
TEST_F(HumanoidAnimatorTest, AMirroredStateMirrorsItsClipsPose)
{
    auto mirroredState = [&](bool clipMirrored) {
        AnimationClip* clip = MuscleClip({{"Left Arm Down-Up", 0.4f}});
        AnimationClipSettings settings;
        settings.m_LoopTime = true;
        settings.m_Mirror = clipMirrored;
        clip->SetAnimationClipSettings(settings);
        AnimatorController* controller = OneClipController(clip);
        const_cast<gaitora::StateConstant&>(*controller_test::FirstStateMachine(*controller)->m_StateConstantArray[0]).m_Mirror = true;
        return controller;
    };
    const char* const kRightHandPath = "Hips/Spine/Chest/UpperChest/RightShoulder/RightUpperArm/RightLowerArm/RightHand";
    GameObject& late = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", 0.4f}})), true, Vector3f(0, 0, 0));
    AnimatorController* stand = Keep(Object::Produce<AnimatorController>());
    stand->SetName("Stand");
    stand->AddState("Stand", -1, nullptr, false);
    GameObject& reference = MakeHumanoid(stand, true, Vector3f(0, 0, 0));
    GameObject& mirrored = MakeHumanoid(mirroredState(false), true, Vector3f(0, 0, 0));
    GameObject& twice = MakeHumanoid(mirroredState(true), true, Vector3f(0, 0, 0));
    UpdateAnimators(0.0f);
    for (int f = 0; f < 4; ++f)
        UpdateAnimators(0.05f);
    EXPECT_NEAR(HandHeight(reference), HandHeight(mirrored), 1e-2f);
    EXPECT_NEAR(HandHeight(late), Bone(mirrored, kRightHandPath).GetPosition().y, 1e-2f);
    EXPECT_GT(HandHeight(late) - HandHeight(mirrored), 0.1f);
    EXPECT_NEAR(HandHeight(late), HandHeight(twice), 1e-3f);
    EXPECT_NEAR(Bone(reference, kRightHandPath).GetPosition().y, Bone(twice, kRightHandPath).GetPosition().y, 1e-2f);
}

// The animators that use an avatar are linked to it: a new description makes
// them build their rigs again from it, and an avatar that goes leaves them
// playing on a generic rig.
TEST_F(HumanoidAnimatorTest, AnAvatarsChangesReachTheAnimatorsThatUseIt)
{
    AnimatorController* controller = OneClipController(MuscleClip({{"Left Arm Down-Up", 0.5f}}));
    Animator* animators[2] = {MakeHumanoid(controller, true, Vector3f(0, 0, 0)).QueryComponent<Animator>(),
        MakeHumanoid(controller, false, Vector3f(2, 0, 0)).QueryComponent<Animator>()};
    auto human = [&](Animator* animator) {
        const gaitora::AvatarConstant* avatar = animator->GetSkinningPose().avatar;
        return avatar != nullptr && gaitora::IsHumanAvatar(*avatar);
    };
    UpdateAnimators(1.0f / 30.0f);
    for (Animator* animator : animators)
        EXPECT_TRUE(human(animator));
    m_Avatar->SetHumanDescription(synthetic_humanoid::Describe(true), false);
    UpdateAnimators(1.0f / 30.0f);
    for (Animator* animator : animators)
    {
        EXPECT_FALSE(human(animator));
        EXPECT_NE(nullptr, animator->GetSkinningPose().avatar);
    }
    m_Avatar->SetHumanDescription(synthetic_humanoid::Describe(true), true);
    UpdateAnimators(1.0f / 30.0f);
    for (Animator* animator : animators)
        EXPECT_TRUE(human(animator));
    DestroyObjectHighLevel(m_Avatar);
    m_Avatar = nullptr;
    UpdateAnimators(1.0f / 30.0f);
    for (Animator* animator : animators)
    {
        EXPECT_FALSE(human(animator));
        EXPECT_NE(nullptr, animator->GetSkinningPose().avatar);
    }
}

// With the hierarchy optimised away the controller binds through the avatar:
// no transform records (the pose carries the bones), a component's property
// found by the skeleton node of its path, and a scale animated on the root
// reaching the exposed prop below it but not the humanoid's hips.
TEST_F(HumanoidAnimatorTest, AnOptimisedAnimatorBindsItsControllerThroughTheAvatar)
{
    AnimationClip* clip = MuscleClip({{"Left Arm Down-Up", 0.5f}});
    ClipFloatCurve alpha;
    alpha.path = "Prop";
    alpha.attribute = "m_Color.a";
    alpha.classID = kClassSpriteRenderer;
    alpha.curve = Constant(0.25f);
    clip->GetFloatCurves().push_back(alpha);
    ClipVector3Curve scale;
    scale.path = "";
    KeyframeTpl<Vector3f> keys[] = {KeyframeTpl<Vector3f>(0.0f, Vector3f(2, 2, 2)), KeyframeTpl<Vector3f>(1.0f, Vector3f(2, 2, 2))};
    scale.curve.Assign(keys, keys + 2);
    clip->GetScaleCurves().push_back(scale);
    for (const bool hierarchy : {true, false})
    {
        SCOPED_TRACE(hierarchy ? "hierarchy" : "optimised");
        GameObject& root = MakeHumanoid(OneClipController(clip), hierarchy, Vector3f(0, 0, 0));
        GameObject& prop = Make("Prop", &root, "SpriteRenderer");
        SpriteRenderer& sprite = *prop.QueryComponent<SpriteRenderer>();
        Animator& animator = *root.QueryComponent<Animator>();
        for (int f = 0; f < 2; ++f)
            UpdateAnimators(1.0f / 30.0f);
        const ControllerBindings* bindings = animator.GetGenericBindings();
        ASSERT_NE(nullptr, bindings);
        EXPECT_EQ(hierarchy, bindings->transformCount != 0);
        EXPECT_GE(bindings->rootScaleIndex, 0);
        ASSERT_EQ(1u, bindings->floatCount);
        EXPECT_EQ(&sprite, bindings->floatRecords[0].target);
        EXPECT_NEAR(0.25f, sprite.GetColor().a, 1e-5f);
        const AvatarTransformBindings* avatar = animator.GetAvatarBindings();
        ASSERT_NE(nullptr, avatar);
        if (hierarchy)
        {
            EXPECT_EQ(nullptr, bindings->scaleAffected);
            continue;
        }
        ASSERT_NE(nullptr, bindings->scaleAffected);
        int seen = 0;
        for (uint64_t j = 0; j < avatar->exposedCount; ++j)
        {
            const Transform* t = avatar->exposedTransforms[j].transform;
            if (t == prop.QueryComponent<Transform>())
            {
                EXPECT_EQ(1, bindings->scaleAffected[j]);
                ++seen;
            }
            else if (t == &Bone(root, "Hips"))
            {
                EXPECT_EQ(0, bindings->scaleAffected[j]);
                ++seen;
            }
        }
        EXPECT_EQ(2, seen);
    }
}

// The humanoid's pose reaches its bones as positions and rotations: a pose a
// bone already holds marks nothing, one it lost is written back and marks it.
TEST_F(HumanoidAnimatorTest, TheSamePoseWrittenAgainLeavesItsBonesUnmarked)
{
    GameObject& posed = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", 0.5f}})), true, Vector3f(0, 0, 0));
    for (int f = 0; f < 3; ++f)
        UpdateAnimators(1.0f / 30.0f);
    Transform& arm = Bone(posed, "Hips/Spine/Chest/UpperChest/LeftShoulder/LeftUpperArm");
    const Quaternionf held = arm.GetLocalRotation();
    const Vector3f scale(1.5f, 1.5f, 1.5f);
    arm.SetLocalScale(scale);
    arm.SetHasChanged(false);
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_FALSE(arm.GetHasChanged());
    arm.SetLocalRotation(Quaternionf(0, 0, 0, 1));
    arm.SetHasChanged(false);
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_TRUE(arm.GetHasChanged());
    const Quaternionf back = arm.GetLocalRotation();
    EXPECT_NEAR(1.0f, std::fabs(back.x * held.x + back.y * held.y + back.z * held.z + back.w * held.w), 1e-5f);
    // The scale is the bone's own.
    EXPECT_EQ(scale.x, arm.GetLocalScale().x);
}

// A second layer's muscle pose overrides the base layer's by its weight.
TEST_F(HumanoidAnimatorTest, LayersBlendTheirHumanPosesByWeight)
{
    auto layered = [&](float weight) {
        AnimatorController* controller = Keep(Object::Produce<AnimatorController>());
        controller->SetName("Layers");
        controller->AddClip(MuscleClip({{"Left Arm Down-Up", -1.0f}}));
        controller->AddClip(MuscleClip({{"Left Arm Down-Up", 1.0f}}));
        controller->AddState("Down", 0, nullptr, true);
        controller->AddLayer("Up", weight, false);
        controller->AddState("Up", 1, nullptr, true);
        return controller;
    };
    GameObject& down = MakeHumanoid(layered(0.0f), true, Vector3f(0, 0, 0));
    GameObject& half = MakeHumanoid(layered(0.5f), true, Vector3f(0, 0, 0));
    GameObject& up = MakeHumanoid(layered(1.0f), true, Vector3f(0, 0, 0));
    GameObject& onlyUp = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", 1.0f}})), true, Vector3f(0, 0, 0));
    GameObject& onlyDown = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", -1.0f}})), true, Vector3f(0, 0, 0));
    for (int f = 0; f < 3; ++f)
        UpdateAnimators(1.0f / 30.0f);
    EXPECT_NEAR(HandHeight(onlyDown), HandHeight(down), 1e-4f);
    EXPECT_NEAR(HandHeight(onlyUp), HandHeight(up), 1e-4f);
    EXPECT_LT(HandHeight(down) + 0.01f, HandHeight(half));
    EXPECT_LT(HandHeight(half) + 0.01f, HandHeight(up));
}

// Layers 0 and 2 have an IK pass, layer 1 not: the script hears 0 and 2 each
// frame; a generic animator's scripts hear nothing; a receiver destroying its
// animator in the pass ends it safely.
TEST_F(HumanoidAnimatorTest, OnAnimatorIKIsSentForEachLayerWithAnIKPass)
{
    AnimatorController* controller = ThreeLayerController();
    GameObject& humanoid = MakeHumanoid(controller, true, Vector3f(0, 0, 0));
    AddScriptForTests<void>(humanoid, "HumanoidAnimatorTest.dll", "HumanoidAnimatorTest", "IKListener");
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_EQ(HumanoidIKScripts::g_IKLayers, (std::vector<int>{0, 2}));
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_EQ(HumanoidIKScripts::g_IKLayers, (std::vector<int>{0, 2, 0, 2}));

    // A generic rig: no IK pass.
    HumanoidIKScripts::g_IKLayers.clear();
    GameObject& generic = Make("Generic", nullptr, "Animator");
    generic.QueryComponent<Animator>()->SetRuntimeAnimatorController(controller);
    AddScriptForTests<void>(generic, "HumanoidAnimatorTest.dll", "HumanoidAnimatorTest", "IKListener");
    humanoid.QueryComponent<Animator>()->SetEnabled(false);
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_TRUE(HumanoidIKScripts::g_IKLayers.empty());

    humanoid.QueryComponent<Animator>()->SetEnabled(true);
    HumanoidIKScripts::g_DestroyOnIK = true;
    const int32_t id = humanoid.GetInstanceID();
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_EQ(HumanoidIKScripts::g_IKLayers, std::vector<int>{0});
    EXPECT_EQ(nullptr, Object::IDToPointer(id));
    UpdateAnimators(1.0f / 30.0f);
}

// The IK pass of a layer tells the animator's scripts, then the behaviours of
// that layer's state: layers 0 and 2 each frame, layer 1 (no IK pass) never;
// a generic animator's behaviours hear no IK message.
TEST_F(HumanoidAnimatorTest, StateBehavioursHearTheirLayersIKPassAfterTheAnimatorsScripts)
{
    AnimatorController* controller = ThreeLayerController();
    auto* script = SedgeEngine::ScriptableObject::CreateInstance(sr::TypeObjectOf(sr::ClassOf<HumanoidIKScripts::StateIKListener>()));
    auto* behaviour = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(InstanceIDOfManagedObject(script)));
    ASSERT_NE(behaviour, nullptr);
    Keep(behaviour);
    const std::pair<const char*, int32_t> states[] = {{"Base", 0}, {"Still", 1}, {"Hold", 2}};
    for (const auto& [state, layer] : states)
        ASSERT_TRUE(controller->AddStateMachineBehaviour(state, behaviour, layer));
    GameObject& humanoid = MakeHumanoid(controller, true, Vector3f(0, 0, 0));
    AddScriptForTests<void>(humanoid, "HumanoidAnimatorTest.dll", "HumanoidAnimatorTest", "IKListener");
    UpdateAnimators(1.0f / 30.0f);
    UpdateAnimators(1.0f / 30.0f);
    const std::vector<std::string> frame = {"animator 0", "state Base 0", "animator 2", "state Hold 2"};
    std::vector<std::string> expected = frame;
    expected.insert(expected.end(), frame.begin(), frame.end());
    EXPECT_EQ(HumanoidIKScripts::g_IKLog, expected);

    HumanoidIKScripts::g_IKLog.clear();
    humanoid.QueryComponent<Animator>()->SetEnabled(false);
    GameObject& generic = Make("Generic", nullptr, "Animator");
    generic.QueryComponent<Animator>()->SetRuntimeAnimatorController(controller);
    UpdateAnimators(1.0f / 30.0f);
    EXPECT_TRUE(HumanoidIKScripts::g_IKLog.empty());
}

class SkinnedHumanoidTest : public HumanoidAnimatorTest
{
protected:
    // A skinned body below the root bound to three bones by their paths, the hips its root bone.
    SkinnedMeshRenderer& AddSkinnedBody(GameObject& root)
    {
        Mesh* mesh = Keep(Object::Produce<Mesh>());
        const uint32_t hashes[3] = {Crc("Hips"), Crc("Hips/LeftUpperLeg"), Crc(kLeftHandPath)};
        mesh->SetBoneNameHashes(hashes, 3);
        mesh->SetRootBoneNameHash(Crc("Hips"));
        const Matrix4x4f identity[3] = {Matrix4x4f::identity, Matrix4x4f::identity, Matrix4x4f::identity};
        mesh->SetBindPoses(identity, 3);
        GameObject& body = Make("Body", &root, "SkinnedMeshRenderer");
        SkinnedMeshRenderer& renderer = *body.QueryComponent<SkinnedMeshRenderer>();
        renderer.SetMesh(mesh);
        renderer.BindBonesToAnimator();
        return renderer;
    }
    static void ExpectNear(const Matrix4x4f& expected, const Matrix4x4f& actual, const char* what)
    {
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(expected[i], actual[i], 5e-4f) << what << " element " << i;
    }
};

// Before its first frame the optimised animator's skin matrices are its
// default pose at the animator's transform (the bones where they rest); after
// frames of a muscle clip they are the world matrices a hierarchy animator
// writes into its bones, though the optimised one's bones never move.
TEST_F(SkinnedHumanoidTest, AnOptimisedAnimatorsSkinnedMeshFollowsItsEvaluatedPose)
{
    AnimationClip* clip = MuscleClip({{"Left Arm Down-Up", 0.8f}, {"Left Upper Leg Front-Back", 0.2f}});
    const Vector3f at(2.0f, 0.0f, -1.0f);
    GameObject& written = MakeHumanoid(OneClipController(clip), true, at);
    GameObject& optimised = MakeHumanoid(OneClipController(clip), false, at);
    SkinnedMeshRenderer& renderer = AddSkinnedBody(optimised);
    ASSERT_EQ(3u, renderer.GetSkinningSourceBoneCount());
    SkinnedMeshRendererManager& manager = *GetSkinnedMeshRendererManager();
    const char* paths[3] = {"Hips", "Hips/LeftUpperLeg", kLeftHandPath};
    alignas(16) Matrix4x4f out[3];
    {
        TestLogCapture log;
        ASSERT_TRUE(manager.CalculateBoneWorldMatrices(renderer, out, 3));
        EXPECT_FALSE(log.Contains("no animated pose"));
        for (int i = 0; i < 3; ++i)
            ExpectNear(Bone(optimised, paths[i]).GetLocalToWorldMatrix(), out[i], paths[i]);
    }
    const Quaternionf rest = Bone(optimised, "Hips/LeftUpperLeg").GetLocalRotation();
    for (int f = 0; f < 3; ++f)
        UpdateAnimators(1.0f / 30.0f);
    ASSERT_TRUE(manager.CalculateBoneWorldMatrices(renderer, out, 3));
    for (int i = 0; i < 3; ++i)
        ExpectNear(Bone(written, paths[i]).GetLocalToWorldMatrix(), out[i], paths[i]);
    // The hook runs as a job: on a worker it gives the same matrices.
    const bool hadQueue = GetJobQueue() != nullptr;
    if (!hadQueue)
        CreateJobQueue("Skinning", "Worker", 4);
    alignas(16) Matrix4x4f onWorker[3];
    ASSERT_TRUE(manager.CalculateBoneWorldMatrices(renderer, onWorker, 3));
    if (!hadQueue)
        DestroyJobQueue();
    for (int i = 0; i < 3; ++i)
        ExpectNear(out[i], onWorker[i], paths[i]);
    const Quaternionf still = Bone(optimised, "Hips/LeftUpperLeg").GetLocalRotation();
    EXPECT_EQ(rest.x, still.x);
    EXPECT_EQ(rest.w, still.w);
    const Quaternionf moved = Bone(written, "Hips/LeftUpperLeg").GetLocalRotation();
    EXPECT_GT(std::fabs(moved.x - rest.x) + std::fabs(moved.y - rest.y) + std::fabs(moved.z - rest.z), 0.05f);
}

// The hook on its own: relative to the root bone (the root's own matrix the
// identity, a bind pose applied), no matrix for bone count 0, a misaligned
// output logged once and still written, and no pose (an animator with its
// hierarchy, or none) logged with identity matrices.
TEST_F(SkinnedHumanoidTest, TheSkinMatrixHookCoversItsEdgeCases)
{
    GameObject& optimised = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", 0.3f}})), false, Vector3f(1, 0, 0));
    GameObject& written = MakeHumanoid(OneClipController(MuscleClip({{"Left Arm Down-Up", 0.3f}})), true, Vector3f(1, 0, 0));
    SkinnedMeshRenderer& renderer = AddSkinnedBody(optimised);
    UpdateAnimators(1.0f / 30.0f);
    Matrix4x4f bind;
    bind.SetTranslate(Vector3f(0.0f, -1.0f, 0.0f));
    const Matrix4x4f binds[3] = {bind, bind, bind};
    renderer.GetMesh()->SetBindPoses(binds, 3);

    alignas(16) Matrix4x4f storage[5];
    SkinMatricesJobData* data = renderer.PrepareSkinMatricesJobData(storage, 3, true);
    ASSERT_NE(nullptr, data);
    data->poseSpace = 0;
    {
        TestLogCapture log;
        CalculateAnimatorSkinMatrices(*data);
        EXPECT_FALSE(log.Contains("no animated pose"));
    }
    // The hips: its own inverse times itself, then the bind pose.
    ExpectNear(bind, storage[0], "root bone");
    Transform& hips = Bone(written, "Hips");
    const Matrix4x4f expected = hips.GetWorldToLocalMatrix() * Bone(written, kLeftHandPath).GetLocalToWorldMatrix() * bind;
    ExpectNear(expected, storage[2], "hand relative to the hips");

    // Bone count 0 writes nothing.
    storage[0] = Matrix4x4f(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1);
    const Matrix4x4f marker = storage[0];
    data->count = 0;
    CalculateAnimatorSkinMatrices(*data);
    ExpectNear(marker, storage[0], "untouched");

    // Misaligned: logged, written all the same.
    data->count = 3;
    data->poseSpace = 1;
    Matrix4x4f* misaligned = reinterpret_cast<Matrix4x4f*>(reinterpret_cast<uint8_t*>(storage) + 4);
    data->output = misaligned;
    {
        TestLogCapture log;
        CalculateAnimatorSkinMatrices(*data);
        EXPECT_EQ(std::vector<std::string>{"Skin matrices must be 16-byte aligned"}, log.messages);
    }
    Matrix4x4f hip;
    std::memcpy(&hip, misaligned, sizeof(hip));
    ExpectNear(hips.GetLocalToWorldMatrix(), hip, "misaligned hips");
    data->output = storage;

    // No pose: an animator that keeps its hierarchy, or no animator at all.
    for (Sedge::Component* animator : {static_cast<Sedge::Component*>(written.QueryComponent<Animator>()), (Sedge::Component*)nullptr})
    {
        data->animator = animator;
        TestLogCapture log;
        CalculateAnimatorSkinMatrices(*data);
        EXPECT_TRUE(log.Contains("no animated pose. thread failure."));
        for (int i = 0; i < 3; ++i)
            ExpectNear(Matrix4x4f::identity, storage[i], "identity");
    }
    SkinnedMeshRenderer::ReleaseSkinMatricesJobData(data);
}
}
