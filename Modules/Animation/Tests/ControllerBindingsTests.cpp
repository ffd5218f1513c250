// The controller's animation set bound to a scene: paths to transforms and
// renderer colours, the root's own value positions, the trim of constant
// bindings the scene already holds, targets destroyed or moved after binding; and the
// scene writers: change marks only for values that changed, quaternions
// normalised (zero to identity), the root written apart; an avatar's nodes
// tied to the scene by path or through the root's children.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/ControllerBindings.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/Skeleton.h"
#include "Modules/Animation/gaitora/memory/Allocator.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/FloatConversion.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"

namespace
{
using namespace gaitora;

// Binds curves of a small clip to a live scene or to an avatar, puts values into the bound array
// by hand and checks what the writers do to transforms and renderers. In the fixture the clip
// becomes an animation set, the set becomes bindings, and the bindings give the value array its
// layout and its first contents. The entries follow the set's own order, not the order the curves
// were added, so tests look records up by target or fill all entries. The last part binds a
// hand-made avatar's nodes to transforms, with its own heap and scene.
template<class T>
AnimationCurveTpl<T> Line(float t0, T v0, float t1, T v1)
{
    KeyframeTpl<T> keys[] = {KeyframeTpl<T>(t0, v0), KeyframeTpl<T>(t1, v1)};
    AnimationCurveTpl<T> curve;
    curve.Assign(keys, keys + 2);
    curve.SetLinearSlopes();
    return curve;
}

// Holds a root with two children, "Art" and "Other", and an empty clip. A test sets up the scene,
// adds curves, calls Bind and then Values, in that order: binding captures the scene as defaults,
// and the values start from those.
class ControllerBindingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        const char* rootComponents[] = {"Transform"};
        m_Root = &CreateGameObject("Root", rootComponents, 1);
        // The children carry a sprite renderer so that colour curves have a component to bind to;
        // the root has a transform alone.
        const char* drawn[] = {"Transform", "SpriteRenderer"};
        for (const char* name : {"Art", "Other"})
        {
            GameObject& child = CreateGameObject(name, drawn, 2);
            child.QueryComponent<Transform>()->SetParent(m_Root->QueryComponent<Transform>(), Transform::kLocalPositionStays);
        }
        m_Clip = Object::Produce<AnimationClip>();
    }
    void TearDown() override
    {
        // Released in the reverse order of creation: the values, the bindings that gave them their
        // layout, then the set. The scene and the clip go last.
        DestroyValueArray(m_Values, m_Heap);
        ReleaseControllerBindings(m_Bindings, m_Heap);
        AnimationSetBinding::Destroy(m_Set, m_Heap);
        if (m_Root != nullptr)
            DestroyObjectHighLevel(m_Root);
        DeleteObjectAndUnregister(m_Clip);
    }
    // Adds a linear curve over one second. Equal ends make it a constant binding, which is what
    // the trimming tests rely on.
    void AddPosition(const char* path, Vector3f from, Vector3f to)
    {
        ClipVector3Curve c;
        c.path = path;
        c.curve = Line(0, from, 1, to);
        m_Clip->GetPositionCurves().push_back(c);
    }
    // The angles are in degrees, as the clip stores them.
    void AddEuler(const char* path, Vector3f from, Vector3f to)
    {
        ClipVector3Curve c;
        c.path = path;
        c.curve = Line(0, from, 1, to);
        m_Clip->GetEulerCurves().push_back(c);
    }
    // The class ID with the attribute picks the renderer's alpha; the path alone would name just
    // the object.
    void AddAlpha(const char* path)
    {
        ClipFloatCurve alpha;
        alpha.path = path;
        alpha.attribute = "m_Color.a";
        alpha.classID = kClassSpriteRenderer;
        alpha.curve = Line(0, 0.0f, 1, 1.0f);
        m_Clip->GetFloatCurves().push_back(alpha);
    }
    // Builds the set and binds it to the scene. It overwrites both pointers without releasing
    // them, so a test that binds twice must release the earlier pair first.
    ControllerBindings& Bind(bool trim)
    {
        // The curves were pushed straight into the clip's lists, so the clip has to be told before
        // a set is built from it.
        m_Clip->NotifyCurvesChanged();
        PPtr<AnimationClip> clip(m_Clip);
        m_Set = AnimationSetBinding::CreateFromClipPPtrs(&clip, 1, m_Heap);
        m_Bindings = BindControllerToHierarchy(*m_Set, Root(), nullptr, trim, m_Heap);
        return *m_Bindings;
    }
    // A value array of the bound list holding the captured defaults.
    ValueArray& Values()
    {
        // Created on first use and kept. Since its layout comes from the current bindings, a test
        // that binds again must not have called this before.
        if (m_Values == nullptr)
        {
            m_Values = CreateValueArray(m_Bindings->values->values, m_Heap);
            // Starting from the defaults means an entry that a test leaves alone writes back what
            // the scene held at bind time.
            ValueArrayCopy(*m_Bindings->values->defaults, *m_Values);
        }
        return *m_Values;
    }
    Transform& Root() { return *m_Root->QueryComponent<Transform>(); }
    // The path must exist, as the result is dereferenced at once. Tests that move or destroy a
    // child take their reference beforehand.
    Transform& Child(const char* name) { return *Root().FindRelativeTransformWithPath(name); }

    // The set, the bindings and the values are allocated here, and TearDown releases them before
    // this heap goes.
    memory::HeapAllocator m_Heap{kMemAnimation};
    GameObject* m_Root = nullptr;
    AnimationClip* m_Clip = nullptr;
    AnimationSetBindings* m_Set = nullptr;
    ControllerBindings* m_Bindings = nullptr;
    ValueArray* m_Values = nullptr;
};

TEST_F(ControllerBindingsTest, PathsBindToTheirTransformsAndColoursWithTheSceneAsDefaults)
{
    // Set before binding, so that (5, 6, 7) is what gets captured as the default.
    Child("Art").SetLocalPosition(Vector3f(5, 6, 7));
    AddPosition("Art", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddPosition("Missing", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddAlpha("Art");
    ControllerBindings& b = Bind(false);
    // The path without a transform still has its record and its place in the values; it just has
    // no target.
    ASSERT_EQ(b.transformCount, 2u);
    ASSERT_EQ(b.floatCount, 1u);
    int bound = 0;
    for (uint64_t i = 0; i < b.transformCount; ++i)
        if (b.transformRecords[i].target != nullptr)
        {
            EXPECT_EQ(b.transformRecords[i].target, &Child("Art"));
            ++bound;
        }
    EXPECT_EQ(bound, 1);  // "Missing" has no transform: unbound, written never
    EXPECT_EQ(b.floatRecords[0].target, Child("Art").GetGameObject().QueryComponent<SpriteRenderer>());
    // Neither path is the root's, and -1 stands for a root value that is not bound.
    EXPECT_EQ(b.rootPositionIndex, -1);
    // The defaults are the scene's values at bind time.
    const ValueArray& defaults = *b.values->defaults;
    // Two positions are bound and their order is not assumed, so the captured one is searched for.
    bool found = false;
    for (uint32_t i = 0; i < defaults.m_PositionValues.count; ++i)
        found |= defaults.m_PositionValues[i].x == 5 && defaults.m_PositionValues[i].y == 6 && defaults.m_PositionValues[i].z == 7;
    EXPECT_TRUE(found);
    EXPECT_EQ(defaults.m_FloatValues[0], 1.0f);  // a sprite renderer starts white

    // Written through: the transform in place, the colour through the renderer.
    ValueArray& values = Values();
    // Both entries get the same value, so it does not matter which of them is Art's.
    for (uint32_t i = 0; i < values.m_PositionValues.count; ++i)
        values.m_PositionValues[i] = {1, 2, 3, 0};
    values.m_FloatValues[0] = 0.25f;
    WriteTransformBindings(b, values, Root(), 0);
    WriteFloatBindings(b, values);
    EXPECT_EQ(Child("Art").GetLocalPosition(), Vector3f(1, 2, 3));
    EXPECT_EQ(Child("Art").GetGameObject().QueryComponent<SpriteRenderer>()->GetColor().a, 0.25f);
}

TEST_F(ControllerBindingsTest, OnlyChangedValuesMarkTheirTransformChanged)
{
    AddPosition("Art", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddEuler("Other", Vector3f(0, 0, 0), Vector3f(0, 90, 0));
    ControllerBindings& b = Bind(false);
    ValueArray& values = Values();
    // With one position and one rotation bound, index 0 is Art's position in one list and Other's
    // rotation in the other. The Euler curve ends up among the quaternions.
    ASSERT_EQ(values.m_PositionValues.count, 1u);
    ASSERT_EQ(values.m_QuaternionValues.count, 1u);
    Transform& art = Child("Art");
    Transform& other = Child("Other");
    // The cases run in order, each against the scene the last one left. Moving y from 0 to 0.5
    // marks Art; the same values again do not. The fourth lane is no part of a position. The zero
    // quaternion becomes the identity that Other already holds.
    struct Case
    {
        const char* what;
        float4s position;
        float4s rotation;
        bool artChanged;
        bool otherChanged;
    };
    const Case cases[] = {
        {"a new position", {0, 0.5f, 0, 0}, {0, 0, 0, 1}, true, false},
        {"the same values again", {0, 0.5f, 0, 0}, {0, 0, 0, 1}, false, false},
        {"the fourth lane alone", {0, 0.5f, 0, 7}, {0, 0, 0, 1}, false, false},
        {"a zero quaternion is the identity", {0, 0.5f, 0, 7}, {0, 0, 0, 0}, false, false},
        {"an unnormalised rotation", {0, 0.5f, 0, 7}, {0, 2, 0, 2}, false, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // The marks persist once set, so they are cleared before each write.
        art.SetHasChanged(false);
        other.SetHasChanged(false);
        values.m_PositionValues[0] = c.position;
        values.m_QuaternionValues[0] = c.rotation;
        WriteTransformBindings(b, values, Root(), 0);
        EXPECT_EQ(art.GetHasChanged(), c.artChanged);
        EXPECT_EQ(other.GetHasChanged(), c.otherChanged);
    }
    const Quaternionf q = other.GetLocalRotation();
    // The last case wrote (0, 2, 0, 2), whose length is 2.828; 2 / 2.828 gives 0.7071, a quarter
    // turn about Y.
    EXPECT_NEAR(q.y, 0.70710678f, 1e-6f);
    EXPECT_NEAR(q.w, 0.70710678f, 1e-6f);
}

TEST_F(ControllerBindingsTest, TheRootIsWrittenApartAndItsScaleEvenWhenMotionIsSkipped)
{
    AddPosition("", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    ClipVector3Curve scale;
    // The empty path names the root itself.
    scale.path = "";
    scale.curve = Line(0, Vector3f(1, 1, 1), 1, Vector3f(2, 2, 2));
    m_Clip->GetScaleCurves().push_back(scale);
    ControllerBindings& b = Bind(false);
    // Each index points into the value list of its own type, so position and scale can both be 0;
    // rotation has no curve and is -1.
    EXPECT_EQ(b.rootPositionIndex, 0);
    EXPECT_EQ(b.rootScaleIndex, 0);
    EXPECT_EQ(b.rootRotationIndex, -1);
    ValueArray& values = Values();
    values.m_PositionValues[0] = {0, 3, 0, 0};
    values.m_ScaleValues[0] = {2, 2, 2, 0};
    // The transform writer leaves the root to the root writer.
    WriteTransformBindings(b, values, Root(), 0);
    EXPECT_EQ(Root().GetLocalPosition(), Vector3f(0, 0, 0));
    // With motion skipped the scale still goes from 1 to 2, which is enough for the call to report
    // a change, while the position stays at zero.
    EXPECT_TRUE(WriteRootTransformValues(b, values, Root(), true, 0));
    EXPECT_EQ(Root().GetLocalPosition(), Vector3f(0, 0, 0));
    EXPECT_EQ(Root().GetLocalScale(), Vector3f(2, 2, 2));
    // Now the position is written as well. The same call afterwards finds nothing different and
    // returns false.
    EXPECT_TRUE(WriteRootTransformValues(b, values, Root(), false, 0));
    EXPECT_EQ(Root().GetLocalPosition(), Vector3f(0, 3, 0));
    EXPECT_FALSE(WriteRootTransformValues(b, values, Root(), false, 0));
}

TEST_F(ControllerBindingsTest, ConstantBindingsTheSceneAlreadyHoldsAreDropped)
{
    // "Other" moves; "Art" holds one position all along (and sorts after it by path hash).
    AddPosition("Other", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddPosition("Art", Vector3f(4, 4, 4), Vector3f(4, 4, 4));
    struct Case
    {
        Vector3f scene;
        bool dropped;
    };
    // The comparison has a tolerance: 4.000001 is a different float from 4 but still counts as
    // held, while 4.1 does not.
    for (const Case& c : {Case{Vector3f(4, 4, 4.000001f), true}, Case{Vector3f(4, 4, 4.1f), false}})
    {
        Child("Art").SetLocalPosition(c.scene);
        // On the second round this frees what the first one bound, since Bind would overwrite the
        // pointers.
        ReleaseControllerBindings(m_Bindings, m_Heap);
        AnimationSetBinding::Destroy(m_Set, m_Heap);
        ControllerBindings& b = Bind(true);
        // Bindings that vary are sorted to the front and constant ones follow, so a trim can cut
        // the tail without moving the rest.
        ASSERT_EQ(m_Set->varyingTransformPrefix, 1u);
        EXPECT_EQ(b.constantsDropped, c.dropped);
        EXPECT_EQ(b.transformCount, c.dropped ? 1u : 2u);
        // The value list is shorter by the dropped binding.
        EXPECT_EQ(b.values->values->m_ValueArray.count, m_Set->animationSet->m_Values->m_ValueArray.count - (c.dropped ? 1 : 0));
    }
}

// A constant Euler binding (stored in degrees, as the clip holds it) is the
// same rotation whether it is read from the scene or, with the hierarchy
// optimised away, from the avatar's default pose: both forms drop it alike.
TEST_F(ControllerBindingsTest, ConstantEulerBindingsCompareInDegreesInBothForms)
{
    // A varying binding that is kept in both rounds, so the set is not made of the constant one
    // alone.
    AddPosition("Other", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddEuler("Art", Vector3f(0, 90, 0), Vector3f(0, 90, 0));
    // 90 degrees matches the clip's constant and is dropped; 80 does not and must stay.
    for (const float degrees : {90.0f, 80.0f})
    {
        SCOPED_TRACE(degrees);
        // The quaternion is built from radians while the clip holds degrees. Comparing the two
        // without converting would find 90 and 1.57 different and keep the binding.
        const Quaternionf q = EulerToQuaternion(Vector3f(0, Deg2Rad(degrees), 0));
        Child("Art").SetLocalRotation(q);
        ReleaseControllerBindings(m_Bindings, m_Heap);
        // Cleared at once, so the member does not point to freed memory while the set is being
        // replaced.
        m_Bindings = nullptr;
        AnimationSetBinding::Destroy(m_Set, m_Heap);
        EXPECT_EQ(Bind(true).constantsDropped, degrees == 90.0f);

        // The avatar: the root, "Art" and "Other", "Art" resting at the rotation.
        Skeleton* skeleton = AllocateSkeleton(3, 0, m_Heap);
        const char* paths[] = {"", "Art", "Other"};
        for (uint32_t i = 0; i < 3; ++i)
        {
            // Nodes are identified by the CRC32 of their path, with 0 for the root. The set's
            // bindings have to find their node by that same hash.
            skeleton->m_ID.Get()[i] = i == 0 ? 0u : Crc32Compute(paths[i], std::strlen(paths[i]));
            skeleton->m_Node.Get()[i].m_ParentId = i == 0 ? -1 : 0;
        }
        SkeletonPose* pose = AllocateSkeletonPose(*skeleton, m_Heap);
        SkeletonPose* rest = AllocateSkeletonPose(*skeleton, m_Heap);
        // Node 1 is "Art", so its rest rotation equals the one given to the scene transform above.
        rest->m_X[1].q = float4(q.x, q.y, q.z, q.w);
        AvatarConstant* avatar = CreateAvatarConstant(skeleton, pose, rest, nullptr, nullptr, -1, xform(), m_Heap);
        ASSERT_NE(avatar, nullptr);
        // Uses the same set as the scene binding, so any difference in what is dropped comes from
        // the comparison and not from the input.
        ControllerBindings* optimised = BindControllerToAvatar(*m_Set, Root(), avatar, nullptr, true, m_Heap);
        ASSERT_NE(optimised, nullptr);
        EXPECT_EQ(optimised->constantsDropped, degrees == 90.0f);
        // With the hierarchy optimised away there are no scene transforms to write to, yet the
        // value list below must be as long as in the scene form.
        EXPECT_EQ(optimised->transformCount, 0u);
        EXPECT_EQ(optimised->values->values->m_ValueArray.count, m_Bindings->values->values->m_ValueArray.count);
        ReleaseControllerBindings(optimised, m_Heap);
        DestroyAvatarConstant(avatar, m_Heap);
    }
}

TEST_F(ControllerBindingsTest, ADestroyedTargetIsDroppedAndTheOthersKeepTheirValues)
{
    AddPosition("Art", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddPosition("Other", Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    AddAlpha("Art");
    ControllerBindings& b = Bind(false);
    GameObject& art = Child("Art").GetGameObject();
    Transform& other = Child("Other");
    // Found before the destruction, because the order of the two records is not assumed.
    uint32_t otherIndex = 0;
    for (uint32_t i = 0; i < b.transformCount; ++i)
        if (b.transformRecords[i].target == &other)
            otherIndex = i;
    // Takes the transform and its sprite renderer together, so a transform record and a float
    // record both lose their target.
    DestroyObjectHighLevel(&art);
    int unbound = 0;
    // The transform record keeps its kind and loses its target, whereas the float record is marked
    // by kind 0. Each writer has to skip its own form.
    for (uint64_t i = 0; i < b.transformCount; ++i)
        unbound += b.transformRecords[i].target == nullptr && b.transformRecords[i].kind == kBindTransformPosition;
    EXPECT_EQ(unbound, 1);
    EXPECT_EQ(b.floatRecords[0].kind, 0);
    ValueArray& values = Values();
    // Each entry holds its index plus one, so a record that read its neighbour's value would put
    // Other at the wrong x.
    for (uint32_t i = 0; i < values.m_PositionValues.count; ++i)
        values.m_PositionValues[i] = {float(i + 1), 0, 0, 0};
    values.m_FloatValues[0] = 0.5f;
    WriteTransformBindings(b, values, Root(), 0);
    WriteFloatBindings(b, values);
    // "Other" is written with its own value, whichever side of the destroyed one it sorts.
    EXPECT_EQ(other.GetLocalPosition(), Vector3f(float(otherIndex + 1), 0, 0));
}
TEST_F(ControllerBindingsTest, ATransformMovedAfterBindingIsWrittenWhereItIsAndNothingInItsOldPlace)
{
    AddPosition("Art", Vector3f(0, 0, 0), Vector3f(0, 1, 0));
    AddPosition("Other", Vector3f(0, 0, 0), Vector3f(1, 0, 0));
    ControllerBindings& b = Bind(false);
    // Kept as references because the later steps move Art out of the root, where a lookup by path
    // would no longer find it.
    Transform& art = Child("Art");
    Transform& other = Child("Other");
    ValueArray& values = Values();
    ASSERT_EQ(values.m_PositionValues.count, 2u);
    const char* components[] = {"Transform"};
    // Stands outside the fixture's root, so the test has to destroy it itself at the end.
    GameObject& away = CreateGameObject("Away", components, 1);
    std::vector<GameObject*> made;
    // Each step moves the scene, then the writer runs twice (the second
    // through what the first learnt of the slots).
    struct Step
    {
        // The lambdas capture nothing and so convert to plain function pointers; what they need
        // comes in as arguments.
        const char* what;
        void (*move)(Transform& root, Transform& art, Transform& other, Transform& away, std::vector<GameObject*>& made);
    };
    const Step steps[] = {
        {"as bound", [](Transform&, Transform&, Transform&, Transform&, std::vector<GameObject*>&) {}},
        {"under its sibling", [](Transform&, Transform& art, Transform& other, Transform&, std::vector<GameObject*>&) {
             art.SetParent(&other, Transform::kLocalPositionStays);
         }},
        {"into another hierarchy, a new child taking its place",
            [](Transform& root, Transform& art, Transform&, Transform& away, std::vector<GameObject*>& made) {
                art.SetParent(&away, Transform::kLocalPositionStays);
                const char* components[] = {"Transform"};
                // The new children take up room below the root that Art has left. A writer that
                // trusted remembered positions in the hierarchy would write into one of them.
                for (int i = 0; i < 3; ++i)
                {
                    made.push_back(&CreateGameObject("New", components, 1));
                    made.back()->QueryComponent<Transform>()->SetParent(&root, Transform::kLocalPositionStays);
                }
            }},
        {"back below the root", [](Transform& root, Transform& art, Transform&, Transform&, std::vector<GameObject*>&) {
             art.SetParent(&root, Transform::kLocalPositionStays);
         }},
    };
    float value = 1.0f;
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.what);
        step.move(Root(), art, other, *away.QueryComponent<Transform>(), made);
        // A value that the writer is never given, so any stray write to a new child shows.
        for (GameObject* o : made)
            o->QueryComponent<Transform>()->SetLocalPosition(Vector3f(-1, -1, -1));
        // The value grows with each pass (1 and 2 in the first step, 7 and 8 in the last), so a
        // write that was skipped cannot pass on an old result.
        for (int pass = 0; pass < 2; ++pass, value += 1.0f)
        {
            // Art gets the positive value and Other the negative one, so swapped targets are told
            // apart as well.
            for (uint32_t i = 0; i < 2; ++i)
                values.m_PositionValues[i] = {b.transformRecords[i].target == &art ? value : -value, 0, 0, 0};
            WriteTransformBindings(b, values, Root(), 0);
            EXPECT_EQ(art.GetLocalPosition(), Vector3f(value, 0, 0));
            EXPECT_EQ(other.GetLocalPosition(), Vector3f(-value, 0, 0));
            for (GameObject* o : made)
                EXPECT_EQ(o->QueryComponent<Transform>()->GetLocalPosition(), Vector3f(-1, -1, -1));
        }
    }
    DestroyObjectHighLevel(&away);
}
}


namespace
{
// An avatar of four nodes: the root, "A", "A/B" (the two the humanoid uses)
// and "C", which it does not.
struct FourNodeAvatar
{
    // Declared first, so it exists before the constructor allocates from it and outlives the
    // release in the destructor.
    memory::HeapAllocator heap{kMemAnimation};
    AvatarConstant avatar;
    Skeleton* skeleton = nullptr;
    // Skeleton indices of "A" and "A/B", the nodes that the humanoid uses.
    int32_t human[2] = {1, 2};
    uint32_t ids[4];
    // The avatar is filled in by hand and refers to the arrays inside this object, which must
    // therefore live as long as the avatar is used.
    FourNodeAvatar()
    {
        skeleton = AllocateSkeleton(4, 0, heap);
        const char* paths[] = {"", "A", "A/B", "C"};
        // Parents are given by index and come before their children; -1 marks the root.
        const int32_t parents[] = {-1, 0, 1, 0};
        for (int i = 0; i < 4; ++i)
        {
            ids[i] = i == 0 ? 0u : Crc32Compute(paths[i], std::strlen(paths[i]));
            skeleton->m_ID.Get()[i] = ids[i];
            skeleton->m_Node.Get()[i].m_ParentId = parents[i];
        }
        avatar.m_AvatarSkeleton = skeleton;
        avatar.m_HumanSkeletonIndexArray.count = 2;
        avatar.m_HumanSkeletonIndexArray.data.Set(human);
        avatar.m_SkeletonNameIDArray.count = 4;
        avatar.m_SkeletonNameIDArray.data.Set(ids);
    }
    // Only the skeleton came from the heap; the index arrays are members and go with the object.
    ~FourNodeAvatar() { ReleaseSkeleton(skeleton, heap); }
};

TEST(AvatarTransformBindingsTest, NodesTieToTheFirstTransformOfTheirPathOrToTheRootsChildren)
{
    gameobject_test::EnsureEngine();
    FourNodeAvatar a;
    const char* plain[] = {"Transform"};
    GameObject& root = CreateGameObject("Root", plain, 1);
    // Adds a child at the end of the parent's list, so the order of the calls below is the order
    // of the siblings.
    auto child = [&](Transform& parent, const char* name) -> Transform& {
        Transform& t = *CreateGameObject(name, plain, 1).QueryComponent<Transform>();
        t.SetParent(&parent, Transform::kLocalPositionStays);
        return t;
    };
    Transform& r = *root.QueryComponent<Transform>();
    // Two siblings share the name "A" and therefore the path, and only this first one gets a child
    // "B".
    Transform& first = child(r, "A");
    Transform& b = child(first, "B");
    Transform& second = child(r, "A");
    Transform& c = child(r, "C");
    // Set before binding, so that the default pose picks up y = 2 for node 2.
    b.SetLocalPosition(Vector3f(0, 2, 0));

    // This form has one entry per avatar node, at the node's own index, and null where no
    // transform is tied.
    AvatarTransformBindings* h = BindAvatarToHierarchy(r, a.avatar, a.heap);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->nodeCount, 4u);
    EXPECT_EQ(h->nodeTransforms[0], &r);  // an ancestor of the humanoid's first node
    EXPECT_EQ(h->nodeTransforms[1], &first);  // the first in pre-order of two siblings of one name
    EXPECT_EQ(h->nodeTransforms[2], &b);
    EXPECT_EQ(h->nodeTransforms[3], nullptr);  // not the humanoid's, though its path exists
    EXPECT_EQ(h->defaultPose->m_X[2].t.y(), 2.0f);
    EXPECT_EQ(h->rootObjectID, root.GetInstanceID());

    AvatarTransformBindings* e = BindAvatarToExposedTransforms(r, a.avatar, a.heap);
    ASSERT_NE(e, nullptr);
    // The second form keeps no table by node; it lists the exposed transforms and notes the node
    // of each.
    EXPECT_EQ(e->nodeCount, 0u);
    // The root's children with a node: both "A" and "C"; the grandchild "B" never.
    ASSERT_EQ(e->exposedCount, 3u);
    EXPECT_EQ(e->exposedTransforms[0].transform, &first);
    EXPECT_EQ(e->exposedTransforms[1].transform, &second);
    EXPECT_EQ(e->exposedTransforms[2].transform, &c);
    // "C" is node 3 of the skeleton although it comes third in this list, at index 2.
    EXPECT_EQ(e->exposedTransforms[2].ownNode, 3);

    // A destroyed transform leaves null behind in both records.
    DestroyObjectHighLevel(&first.GetGameObject());
    EXPECT_EQ(h->nodeTransforms[1], nullptr);
    EXPECT_EQ(h->nodeTransforms[2], nullptr);
    EXPECT_EQ(e->exposedTransforms[0].transform, nullptr);
    EXPECT_EQ(e->exposedTransforms[2].transform, &c);
    // Both records are released while the root still exists, and before the heap inside the avatar
    // goes.
    ReleaseAvatarTransformBindings(e, a.heap);
    ReleaseAvatarTransformBindings(h, a.heap);
    DestroyObjectHighLevel(&root);
}
}
