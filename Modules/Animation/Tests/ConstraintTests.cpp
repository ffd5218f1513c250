// The animation constraints: the maths the evaluation is built from, the job
// records their components flatten into, each kind's evaluation, and the
// manager through its player-loop system (ordering, batches, workers, caching).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/Animation/Constraints/ConstraintComponents.h"
#include "Modules/Animation/Constraints/ConstraintJob.h"
#include "Modules/Animation/Constraints/ConstraintManager.h"
#include "Modules/Animation/Constraints/ConstraintMath.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Checks the constraint system from the inside out. The maths functions are tested alone; then
// components are flattened into job records by the builders and the records evaluated directly,
// without touching the scene; last, whole passes run through the player loop slot and are judged
// by the transforms they move and the batches they form. The fixture supplies objects, the hook
// that runs a pass and a wrapper around evaluation. Records do not follow their component, so a
// test that changes a component builds the record again before evaluating it. Comparisons allow
// 1e-4 unless a test passes its own tolerance.
constexpr float kEps = 1e-4f;

void ExpectNear(const Vector3f& a, const Vector3f& b, float eps = kEps)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

// Takes unit quaternions; the absolute value makes q and its negation equal. The dot product is
// the cosine of half the angle between the two, so it reacts weakly to small errors: 1e-4 lets
// about 1.6 degrees through, 1e-3 about 5.
void ExpectSameRotation(const Quaternionf& a, const Quaternionf& b, float eps = kEps)
{
    EXPECT_NEAR(std::fabs(Dot(a, b)), 1.0f, eps) << a.x << " " << a.y << " " << a.z << " " << a.w;
}

TEST(ConstraintMath, RotationsEulerAndPowersFollowTheirFormulas)
{
    // A quarter turn has a half angle of 45 degrees, whose sine and cosine are both 0.7071.
    const Quaternionf y90 = EulerToQuaternionYXZ(Vector3f(0, 1.5707963f, 0));
    EXPECT_NEAR(y90.y, 0.7071068f, 1e-4f);
    EXPECT_NEAR(y90.w, 0.7071068f, 1e-4f);
    // 10 and 730 degrees: the same quaternion; 370 and -350: its negation.
    const Quaternionf a10 = EulerDegreesToQuaternionYXZ(Vector3f(10, 0, 0));
    const Quaternionf a730 = EulerDegreesToQuaternionYXZ(Vector3f(730, 0, 0));
    const Quaternionf a370 = EulerDegreesToQuaternionYXZ(Vector3f(370, 0, 0));
    const Quaternionf am350 = EulerDegreesToQuaternionYXZ(Vector3f(-350, 0, 0));
    // The signed dot product is compared here because ExpectSameRotation would hide the sign. The
    // half angles are 5 and 365 degrees, a full turn apart, against 185 and -175, each half a turn
    // away from 5.
    EXPECT_NEAR(Dot(a10, a730), 1.0f, 1e-4f);
    EXPECT_NEAR(Dot(a10, a370), -1.0f, 1e-4f);
    EXPECT_NEAR(Dot(a10, am350), -1.0f, 1e-4f);
    // The conversion is Y after X after Z, the engine's order 4, and agrees with the library form.
    const Vector3f e(0.3f, -0.7f, 1.1f);
    ExpectSameRotation(EulerToQuaternionYXZ(e), EulerToQuaternion(e, RotationOrderZXY));
    // X is the middle axis of this order, and at 0.3 radians it is far from the 90 degrees where
    // Euler angles stop being unique, so the same three angles must come back.
    ExpectNear(QuaternionToEulerYXZ(NormalizeUnchecked(EulerToQuaternionYXZ(e))), e);

    // Opposite vectors have a zero cross product and so no axis of their own. The expected values
    // pin the half turn chosen: about negative Y for Z, about negative Z for X.
    const Quaternionf flipZ = FromToRotation(Vector3f(0, 0, 1), Vector3f(0, 0, -1));
    EXPECT_NEAR(flipZ.x, 0, 1e-6f);
    EXPECT_NEAR(flipZ.y, -1, 1e-6f);
    EXPECT_NEAR(flipZ.w, 0, 1e-6f);
    const Quaternionf flipX = FromToRotation(Vector3f(1, 0, 0), Vector3f(-1, 0, 0));
    EXPECT_NEAR(flipX.z, -1, 1e-6f);
    EXPECT_NEAR(flipX.w, 0, 1e-6f);
    // The target has length 3, so the function must cope with vectors that are not unit length.
    ExpectNear(Rotate(FromToRotation(Vector3f(1, 0, 0), Vector3f(0, 3, 0)), Vector3f(1, 0, 0)), Vector3f(0, 1, 0));

    const Quaternionf A = EulerDegreesToQuaternionYXZ(Vector3f(0, 40, 0));
    // The negation puts B on the far side from A. Summed as they stand the two would largely
    // cancel; the blend has to line up the signs first to land on 60 degrees, midway between 40
    // and 80.
    const Quaternionf B = -EulerDegreesToQuaternionYXZ(Vector3f(0, 80, 0));
    const Quaternionf both[] = {A, B};
    const float halves[] = {0.5f, 0.5f};
    ExpectSameRotation(BlendSourceRotations(both, halves, 2), EulerDegreesToQuaternionYXZ(Vector3f(0, 60, 0)), 1e-3f);
    // A first source with next to no weight must not pull the result away from B.
    const float tinyFirst[] = {1e-7f, 1.0f};
    ExpectSameRotation(BlendSourceRotations(both, tinyFirst, 2), B);

    // The logarithm of zero is a finite -127 and not minus infinity, so a fractional power of zero
    // comes out slightly above zero. Powers of one are exact, which keeps zero at zero.
    EXPECT_EQ(ApproxLog2(0.0f), -127.0f);
    EXPECT_EQ(ApproxPow(0.0f, 1.0f), 0.0f);
    EXPECT_GT(ApproxPow(0.0f, 0.5f), 0.0f);
    EXPECT_EQ(ApproxPow(2.0f, 1.0f), 2.0f);
    EXPECT_EQ(ApproxPow(2.0f, 2.0f), 4.0f);
    EXPECT_NEAR(ApproxPow(3.0f, 0.5f), std::sqrt(3.0f), 0.01f);

    Matrix3x3f m;
    QuaternionToMatrix(NormalizeUnchecked(EulerToQuaternionYXZ(e)), m);
    ExpectSameRotation(RotationMatrixToQuaternion(m), EulerToQuaternionYXZ(e), 1e-3f);
}

// Fixture for tests with real scene objects. What it creates is recorded by instance ID in
// m_Created, and passes are run by hand through RunHook, so a test decides when constraints take
// effect.
class ConstraintTest : public EngineObjectTest
{
protected:
    // The base teardown comes first, so this last pass runs on the state it leaves behind and not
    // on the test's scene.
    void TearDown() override
    {
        EngineObjectTest::TearDown();
        RunHook();
    }
    // Creates an object with a transform and at most one constraint, at a local position. The
    // reference stays usable until the object is destroyed.
    GameObject& Make(const char* name, const char* constraintClass = nullptr, const Vector3f& position = Vector3f::zero)
    {
        const char* components[] = {"Transform", constraintClass};
        // The count of 1 keeps the null second entry from being read when no constraint is asked
        // for.
        GameObject& go = CreateGameObject(name, components, constraintClass ? 2 : 1);
        m_Created.push_back(go.GetInstanceID());
        go.QueryTransform()->SetLocalPosition(position);
        return go;
    }
    template<class T>
    static T& Get(GameObject& go) { return *go.QueryComponent<T>(); }
    static Transform& T(GameObject& go) { return *go.QueryTransform(); }
    // The frame's constraint pass, through the player loop's system.
    static void RunHook()
    {
        // The slot is looked up on each run. A failed ASSERT leaves this function only, so the
        // calling test carries on after it.
        PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreLateUpdate/ConstraintManagerUpdate");
        ASSERT_NE(slot, nullptr);
        ASSERT_NE(*slot, nullptr);
        (*slot)();
    }
    // Clears the result but not the flags, so whatever an earlier evaluation left in them must be
    // overwritten by the evaluator itself.
    static void Evaluate(ConstraintJobData& record, ConstraintResult& result, int32_t& flags)
    {
        result = ConstraintResult();
        EvaluateConstraintRecord(record, result, flags);
    }
};

TEST_F(ConstraintTest, EachKindEvaluatesAsItsExamplesSay)
{
    GameObject& a = Make("A", nullptr, Vector3f(4, 0, 0));
    GameObject& b = Make("B", nullptr, Vector3f(0, 4, 0));
    // One record serves all the kinds in turn, so each builder must overwrite what the one before
    // it stored.
    ConstraintJobData r;
    ConstraintResult out;
    int32_t flags = 0;

    GameObject& p = Make("P", "PositionConstraint", Vector3f(9, 9, 9));
    PositionConstraint& pc = Get<PositionConstraint>(p);
    // Half of (4, 0, 0) is (2, 0, 0). The object's own (9, 9, 9) plays no part while the axes are
    // unrestricted.
    pc.AddSource(&T(a), 0.5f);
    BuildPositionConstraintJob(r, pc);
    Evaluate(r, out, flags);
    EXPECT_EQ(flags, kConstraintWrotePosition);
    ExpectNear(out.position, Vector3f(2, 0, 0));  // a single weight is not normalised
    // 0.5 * (4, 0, 0) + 0.5 * (0, 4, 0) gives (2, 2, 0).
    pc.AddSource(&T(b), 0.5f);
    BuildPositionConstraintJob(r, pc);
    Evaluate(r, out, flags);
    ExpectNear(out.position, Vector3f(2, 2, 0));
    // With X alone constrained, y and z come from the object's own position, hence the two nines.
    pc.m_TranslationAxis = kConstraintAxisX;
    BuildPositionConstraintJob(r, pc);
    Evaluate(r, out, flags);
    ExpectNear(out.position, Vector3f(2, 9, 9));
    pc.SetSources({});
    pc.AddSource(&T(a), 0.0f);
    // The mask is still X alone from the step above; y and z of 2 and 3 in place of 9 show that it
    // is not applied at rest.
    pc.m_TranslationAtRest = Vector3f(1, 2, 3);
    BuildPositionConstraintJob(r, pc);
    Evaluate(r, out, flags);
    ExpectNear(out.position, Vector3f(1, 2, 3));  // no weight: at rest, whatever the axes

    GameObject& s = Make("S", "ScaleConstraint");
    GameObject& big = Make("Big");
    T(big).SetLocalScale(Vector3f(2, 2, 2));
    ScaleConstraint& sc = Get<ScaleConstraint>(s);
    // Unlike position, a lone weight of 0.5 gives the source's full scale: 2, and not the square
    // root of 2 that a bare power would give.
    sc.AddSource(&T(big), 0.5f);
    BuildScaleConstraintJob(r, sc);
    Evaluate(r, out, flags);
    EXPECT_EQ(flags, kConstraintWroteScale);
    ExpectNear(out.scale, Vector3f(2, 2, 2));
    sc.m_ScaleOffset = Vector3f(2, 2, 2);
    BuildScaleConstraintJob(r, sc);
    Evaluate(r, out, flags);
    ExpectNear(out.scale, Vector3f(8, 8, 8), 1e-3f);
    // The blend works in powers, where a negative base or a zero would go wrong if fed in
    // directly. Sign and zero must come through intact.
    T(big).SetLocalScale(Vector3f(-1, 0, 1));
    sc.m_ScaleOffset = Vector3f::one;
    BuildScaleConstraintJob(r, sc);
    Evaluate(r, out, flags);
    ExpectNear(out.scale, Vector3f(-1, 0, 1));

    GameObject& aim = Make("Aim", "AimConstraint");
    AimConstraint& ac = Get<AimConstraint>(aim);
    // The source lies along X from the origin, so forward (0, 0, 1) must turn to (1, 0, 0). The
    // weight of 0.5 does not shorten the turn.
    ac.AddSource(&T(a), 0.5f);
    BuildAimConstraintJob(r, ac);
    Evaluate(r, out, flags);
    EXPECT_EQ(flags, kConstraintWroteRotation);
    ExpectNear(Rotate(NormalizeOr(out.rotation, Quaternionf::identity()), Vector3f(0, 0, 1)), Vector3f(1, 0, 0));
    ac.SetSources({});
    // The direction to the target has zero length here and cannot be normalised; the result must
    // still be a valid rotation.
    ac.AddSource(&T(aim), 1.0f);  // the target at its own position
    BuildAimConstraintJob(r, ac);
    Evaluate(r, out, flags);
    ExpectSameRotation(out.rotation, Quaternionf::identity());

    GameObject& parent = Make("Parent", "ParentConstraint");
    GameObject& turned = Make("Turned");
    // A quarter turn about Y takes X to negative Z, so the offset (1, 0, 0) lands at (0, 0, -1).
    // The source sits at the origin and adds nothing.
    T(turned).SetLocalRotation(EulerDegreesToQuaternionYXZ(Vector3f(0, 90, 0)));
    ParentConstraint& prc = Get<ParentConstraint>(parent);
    prc.AddSource(&T(turned), 1.0f);
    // The offset lists run parallel to the sources, one entry at the same index for each, and the
    // test fills them itself.
    prc.m_TranslationOffsets.push_back(Vector3f(1, 0, 0));
    prc.m_RotationOffsets.push_back(Vector3f::zero);
    BuildParentConstraintJob(r, prc);
    Evaluate(r, out, flags);
    EXPECT_EQ(flags, kConstraintWrotePosition | kConstraintWroteRotation);
    ExpectNear(out.position, Vector3f(0, 0, -1));
    ExpectSameRotation(out.rotation, EulerDegreesToQuaternionYXZ(Vector3f(0, 90, 0)));

    // The evaluator does not know this kind. The flags still hold position and rotation from the
    // step before, so a zero shows that it clears them.
    r.kind = 5;
    Evaluate(r, out, flags);
    EXPECT_EQ(flags, 0);
}

TEST_F(ConstraintTest, BuildersTakeWeightsOffsetsAxesAndSourcesAsTheModeSays)
{
    GameObject& a = Make("A");
    GameObject& c = Make("C");
    GameObject& missing = Make("Missing");
    GameObject& go = Make("R", "RotationConstraint");
    RotationConstraint& rc = Get<RotationConstraint>(go);
    rc.m_RotationAtRest = Vector3f(10, 20, 30);
    rc.m_RotationOffset = Vector3f(1, 2, 3);
    rc.m_RotationAxis = kConstraintAxisY;
    rc.AddSource(&T(a), 0.5f);
    // Put in the middle so that its removal shifts the source after it; a weight left behind would
    // then show up at index 1.
    rc.AddSource(&T(missing), 0.3f);
    rc.AddSource(&T(c), 0.2f);
    DestroyObjectHighLevel(&missing);

    // One row is the component's mode, offset switch and weight, followed by what the record must
    // hold. Mode 0 clamps the weight to 0..1, with NaN becoming 0, and keeps the rest rotation;
    // without offsets it drops the offset and the axis mask. Mode 2 ignores the weight of 0.3 and
    // uses 1. Mode 3 takes the offset even with the switch off, and mode 1 takes neither rest nor
    // offset.
    struct Case
    {
        int32_t mode;
        bool hasOffsets;
        float weight;
        float expectedWeight;
        bool atRest, offsets;
        int32_t axes;
    } cases[] = {
        {0, true, 0.3f, 0.3f, true, true, kConstraintAxisY},
        {2, true, 0.3f, 1.0f, false, false, 7},
        {0, true, 1.7f, 1.0f, true, true, kConstraintAxisY},
        {0, true, -0.2f, 0.0f, true, true, kConstraintAxisY},
        {0, true, NAN, 0.0f, true, true, kConstraintAxisY},
        {0, false, 1.0f, 1.0f, true, false, 7},
        {3, false, 1.0f, 1.0f, false, true, 7},
        {1, true, 1.0f, 1.0f, false, false, 7},
    };
    ConstraintJobData r;
    for (const Case& k : cases)
    {
        rc.SetEvaluationMode(k.mode);
        rc.SetHasOffsets(k.hasOffsets);
        rc.SetWeight(k.weight);
        BuildRotationConstraintJob(r, rc);
        SCOPED_TRACE(testing::Message() << "mode " << k.mode << " offsets " << k.hasOffsets << " weight " << k.weight);
        EXPECT_EQ(r.kind, kConstraintKindRotation);
        EXPECT_EQ(r.weight, k.expectedWeight);
        // The record carries the component's angles as they are, without conversion, and zeros
        // where the mode does not use them.
        ExpectNear(r.atRest.rotation, k.atRest ? rc.m_RotationAtRest : Vector3f::zero);
        ExpectNear(r.offset.rotation, k.offsets ? rc.m_RotationOffset : Vector3f::zero);
        EXPECT_EQ(r.rotationAxes, k.axes);
        EXPECT_EQ(r.translationAxes, 0);
        ASSERT_EQ(r.sources.size(), 2u);  // the missing source dropped with its weight
        EXPECT_EQ(r.sourceWeights[0], 0.5f);
        // The surviving weights stay 0.5 and 0.2; they are not scaled up to make good the lost
        // 0.3.
        EXPECT_EQ(r.sourceWeights[1], 0.2f);
        EXPECT_EQ(r.constrained, T(go).GetTransformAccess());
    }

    // Look-at: the weight unchanged, the rest rotation only with offsets on.
    GameObject& look = Make("L", "LookAtConstraint");
    LookAtConstraint& lc = Get<LookAtConstraint>(look);
    lc.AddSource(&T(a), 1.0f);
    lc.m_RotationAtRest = Vector3f(5, 0, 0);
    lc.SetWeight(1.7f);
    lc.SetHasOffsets(false);
    BuildLookAtConstraintJob(r, lc);
    EXPECT_EQ(r.weight, 1.7f);
    ExpectNear(r.atRest.rotation, Vector3f::zero);
    // Look-at has no kind of its own in the record: it is an aim along positive Z and goes through
    // the same evaluation.
    EXPECT_EQ(r.kind, kConstraintKindAim);
    ExpectNear(r.aimVector, Vector3f(0, 0, 1));

    // Parent: the offsets of the sources that resolved.
    GameObject& gone = Make("Gone");
    GameObject& pgo = Make("P", "ParentConstraint");
    ParentConstraint& pc = Get<ParentConstraint>(pgo);
    pc.AddSource(&T(a), 0.5f);
    pc.AddSource(&T(gone), 0.3f);
    pc.AddSource(&T(c), 0.2f);
    // Each source's offsets carry its number, so the survivors can be told apart. With the middle
    // source gone, index 1 must hold 3; a 2 there would mean the offsets were not dropped with
    // their source.
    for (float x : {1.0f, 2.0f, 3.0f})
    {
        pc.m_TranslationOffsets.push_back(Vector3f(x, 0, 0));
        pc.m_RotationOffsets.push_back(Vector3f(0, x, 0));
    }
    DestroyObjectHighLevel(&gone);
    BuildParentConstraintJob(r, pc);
    ASSERT_EQ(r.sourceTranslationOffsets.size(), 2u);
    EXPECT_EQ(r.sourceTranslationOffsets[1].x, 3.0f);
    EXPECT_EQ(r.sourceRotationOffsets[0].y, 1.0f);
}

TEST_F(ConstraintTest, TheFramesPassMovesTheConstrainedTransformAndOrdersDependentConstraints)
{
    GameObject& source = Make("Source", nullptr, Vector3f(4, 0, 0));
    GameObject& follower = Make("Follower", "PositionConstraint");
    Get<PositionConstraint>(follower).AddSource(&T(source), 0.5f);
    RunHook();
    ExpectNear(T(follower).GetPosition(), Vector3f(2, 0, 0));

    // D moves C's source: D runs first, so C sees D's result in the same frame.
    GameObject& d = Make("D", "PositionConstraint");
    GameObject& target = Make("Target", nullptr, Vector3f(0, 6, 0));
    Get<PositionConstraint>(d).AddSource(&T(target), 1.0f);
    // C starts at the origin and so does D. Had C run first it would have copied D's old position
    // and stayed at zero.
    GameObject& c = Make("C", "PositionConstraint");
    Get<PositionConstraint>(c).AddSource(&T(d), 1.0f);
    RunHook();
    ExpectNear(T(c).GetPosition(), Vector3f(0, 6, 0));
    const auto& batches = GetConstraintManager()->GetBatches();
    // Finds the batch by the owning object, or gives -1 if no batch holds it.
    auto batchOf = [&](GameObject& go) {
        for (size_t i = 0; i < batches.size(); ++i)
            for (ConstraintBase* m : batches[i].members)
                if (m->GetGameObjectPtr() == &go)
                    return int(i);
        return -1;
    };
    EXPECT_LT(batchOf(d), batchOf(c));

    // Nothing changed: the order is not worked out again.
    const uint32_t orderings = GetConstraintManager()->GetOrderingCount();
    for (int i = 0; i < 5; ++i)
        RunHook();
    EXPECT_EQ(GetConstraintManager()->GetOrderingCount(), orderings);
    // A reparented source is a change.
    T(target).SetParent(&T(source), Transform::kWorldPositionStays);
    RunHook();
    // The target keeps its world position, so it is the new parent alone that calls for ordering,
    // and once is enough.
    EXPECT_EQ(GetConstraintManager()->GetOrderingCount(), orderings + 1);

    // Inactive and source-less constraints are left alone.
    GameObject& idle = Make("Idle", "PositionConstraint", Vector3f(7, 7, 7));
    RunHook();
    ExpectNear(T(idle).GetPosition(), Vector3f(7, 7, 7));
    // Were it active, this source would pull the object to (4, 0, 0).
    Get<PositionConstraint>(idle).AddSource(&T(source), 1.0f);
    Get<PositionConstraint>(idle).SetActive(false);
    RunHook();
    ExpectNear(T(idle).GetPosition(), Vector3f(7, 7, 7));
}

// The frame's write-back keeps the cached scale flags that the renderers read
// in step with the scale it stores.
TEST_F(ConstraintTest, TheFramesPassKeepsTheScaleFlagsOfTheScaleItWrites)
{
    GameObject& source = Make("Source");
    GameObject& follower = Make("Follower", "ScaleConstraint");
    Get<ScaleConstraint>(follower).AddSource(&T(source), 1.0f);
    // A mirrored axis sets the odd-negative flag beside the non-uniform one; three equal axes are
    // uniform, and unit scale has its own value.
    const struct
    {
        Vector3f scale;
        uint8_t flags;
    } cases[] = {
        {Vector3f(-2, 1, 1), kOddNegativeScaleTransform | kNonUniformScaleTransform},
        {Vector3f(3, 3, 3), kUniformScaleTransform},
        {Vector3f(1, 2, 1), kNonUniformScaleTransform},
        {Vector3f(1, 1, 1), kNoScaleTransform},
    };
    // The cases share one follower, so each must clear the flags of the last: the unit scale comes
    // after a non-uniform one.
    for (const auto& c : cases)
    {
        T(source).SetLocalScale(c.scale);
        RunHook();
        ExpectNear(T(follower).GetLocalScale(), c.scale, 0.05f); // the blend works in approximate powers
        // The flags are compared exactly. The error allowed in the scale above must not make (3,
        // 3, 3) non-uniform or (1, 1, 1) count as scaled.
        EXPECT_EQ(T(follower).GetWorldScaleFlags(), c.flags) << c.scale.x << " " << c.scale.y;
    }
}

TEST_F(ConstraintTest, TwoConstraintsOnOneObjectRunInCollectionOrderInSeparateBatches)
{
    // Make adds one constraint at most, so this object is created directly and recorded in
    // m_Created by hand.
    const char* components[] = {"Transform", "PositionConstraint", "RotationConstraint"};
    GameObject& go = CreateGameObject("Two", components, 3);
    m_Created.push_back(go.GetInstanceID());
    GameObject& s = Make("S", nullptr, Vector3f(1, 0, 0));
    Get<PositionConstraint>(go).AddSource(&T(s), 1.0f);
    Get<RotationConstraint>(go).AddSource(&T(s), 1.0f);
    RunHook();
    const auto& batches = GetConstraintManager()->GetBatches();
    // Both constraints write the same transform and so may not share a batch, although neither is
    // a source of the other.
    ASSERT_EQ(batches.size(), 2u);
    EXPECT_TRUE(batches[0].members[0]->Is<PositionConstraint>());
    EXPECT_TRUE(batches[1].members[0]->Is<RotationConstraint>());
}

TEST_F(ConstraintTest, AThousandConstraintsGiveTheSameResultsOnWorkersAsWithout)
{
    std::vector<GameObject*> constrained;
    for (int i = 0; i < 1000; ++i)
    {
        GameObject& src = Make("Src", nullptr, Vector3f(float(i % 17), float(i % 5) - 2.0f, float(i % 11)));
        // Even indices follow a position and odd ones aim, so the two kinds are mixed within the
        // same batch.
        const bool aim = i % 2 == 1;
        GameObject& go = Make("K", aim ? "AimConstraint" : "PositionConstraint", Vector3f(float(i % 7), 1, -1));
        if (aim)
            Get<AimConstraint>(go).AddSource(&T(src), 0.75f);
        else
            Get<PositionConstraint>(go).AddSource(&T(src), 0.75f);
        constrained.push_back(&go);
    }
    // Flattens each object's local position and rotation into seven floats, in creation order.
    auto snapshot = [&] {
        std::vector<float> values;
        for (GameObject* go : constrained)
        {
            const Vector3f p = T(*go).GetLocalPosition();
            const Quaternionf q = T(*go).GetLocalRotation();
            values.insert(values.end(), {p.x, p.y, p.z, q.x, q.y, q.z, q.w});
        }
        return values;
    };
    // Puts back the starting positions and rotations, so that both passes work from the same
    // input.
    auto reset = [&] {
        for (size_t i = 0; i < constrained.size(); ++i)
        {
            T(*constrained[i]).SetLocalPosition(Vector3f(float(i % 7), 1, -1));
            T(*constrained[i]).SetLocalRotation(Quaternionf::identity());
        }
    };
    // The job queue is shared by the whole process. An existing one is taken down so that the
    // first pass runs without workers, and a queue is made again at the end for the tests that
    // follow.
    const bool hadQueue = GetJobQueue() != nullptr;
    if (hadQueue)
        DestroyJobQueue();
    RunHook();
    // Each constraint has a source of its own and none moves another's, so all thousand fit in one
    // batch.
    EXPECT_EQ(GetConstraintManager()->GetBatches().size(), 1u);
    const std::vector<float> alone = snapshot();
    reset();
    CreateJobQueue("Constraints", "Worker", 8);
    RunHook();
    const std::vector<float> workers = snapshot();
    DestroyJobQueue();
    if (hadQueue)
        CreateJobQueue("Main", "Worker", 4);
    // Exact equality: how the work is split must not change a single value.
    EXPECT_EQ(alone, workers);
    // Constraint 2 follows its source at (2, 0, 2) with weight 0.75.
    ExpectNear(Vector3f(alone[14], alone[15], alone[16]), Vector3f(1.5f, 0, 1.5f));
}
} // namespace
