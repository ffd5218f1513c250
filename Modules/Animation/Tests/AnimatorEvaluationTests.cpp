// The animator's process pass on a generic rig whose root motion comes from a
// bone below the root: the bone's values are rewritten as seen from the root
// where the frame's motion put it, and only while root motion is used.
#include <gtest/gtest.h>

#include "Modules/Animation/AnimatorEvaluation.h"
#include "Modules/Animation/gaitora/Avatar.h"
#include "Modules/Animation/gaitora/Tests/CountingAllocator.h"

using namespace gaitora;

namespace
{
xform At(float x, float y, float z)
{
    xform t;
    t.t = float4(x, y, z, 0);
    return t;
}

// Root (10) > hips (11) > bone (12), the bone the root-motion bone; values:
// one position per node, the hips at (0, 1, 0) and the bone at (2, 0, 0).
TEST(AnimatorEvaluation, TheProcessPassSeesTheRootMotionBoneFromTheMovedRoot)
{
    for (const bool used : {true, false})
    {
        SCOPED_TRACE(used ? "root motion used" : "no root motion");
        gaitora_test::CountingAllocator a;
        {
            Skeleton* skeleton = gaitora_test::Chain(a, {10, 11, 12});
            SkeletonPose* fallback = AllocateSkeletonPose(*skeleton, a);
            SkeletonPose* defaults = AllocateSkeletonPose(*skeleton, a);
            defaults->m_X[1] = At(0, 1, 0);
            Skeleton* chain = gaitora_test::Chain(a, {10, 11, 12});
            AvatarConstant* avatar = CreateAvatarConstant(skeleton, fallback, defaults, nullptr, chain, 2, xform(), a);

            ValueArrayConstant* list = CreateValueArrayConstant(kPositionType, 3, a);
            ValueArray* defaultValues = CreateValueArray(list, a);
            defaultValues->m_PositionValues[1].Store(float4(0, 1, 0, 0));
            defaultValues->m_PositionValues[2].Store(float4(2, 0, 0, 0));
            const ValueIndexTriple triples[3] = {{0, -1, -1}, {1, -1, -1}, {2, -1, -1}};

            AnimationPlayableEvaluationConstant constant;
            constant.m_Values = list;
            constant.m_DefaultValues = defaultValues;
            AnimationPlayableEvaluationInput input;
            input.m_AvatarConstant = avatar;
            input.m_ValueMask = CreateValueArrayMask(list, a);
            input.m_RootMotionUsed = used ? 1 : 0;
            AnimationNodeValues* output = CreateAnimationNodeValues(list, false, false, a);
            output->m_MotionOutput->m_MotionX = At(1, 0, 0);

            AnimatorEvaluationRecord record;
            record.constant = &constant;
            record.input = &input;
            record.output = output;
            record.nodeValueIndices = triples;
            AnimatorEvaluation::ProcessPass(record);
            EXPECT_NEAR(output->m_Values->m_PositionValues[2].x, used ? 1.0f : 2.0f, 1e-6f);
            EXPECT_NEAR(output->m_Values->m_PositionValues[2].y, 0.0f, 1e-6f);
            EXPECT_NEAR(output->m_Values->m_PositionValues[1].y, 1.0f, 1e-6f);

            DestroyAnimationNodeValues(output, a);
            DestroyValueArrayMask(input.m_ValueMask, a);
            DestroyValueArray(defaultValues, a);
            DestroyValueArrayConstant(list, a);
            DestroyAvatarConstant(avatar, a);
        }
        // The pass's scratch poses are its own and go with it.
        EXPECT_TRUE(a.live.empty());
    }
}
}
