// The clip settings a built runtime form takes over, and the additive reference
// pose: the values of another clip (or another time of this one) that an
// additive layer subtracts, stored per curve of this clip.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "Modules/Animation/AnimationSetBinding.h"
#include "Modules/Animation/gaitora/ClipData.h"
#include "Modules/Animation/gaitora/ClipMuscleConstant.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/EulerAngles.h"
#include "Runtime/Math/FloatConversion.h"

using namespace gaitora;

namespace
{
// The number of floats a sampled clip yields, summed over its three kinds of curve storage: 10
// streamed, 4 dense and 6 constant curves give 20. SampleReferencePose uses it as the upper bound
// for reads.
uint32_t CurveCount(const Clip& clip)
{
    return clip.m_StreamedClip.curveCount + clip.m_DenseClip.m_CurveCount + clip.m_ConstantClip.data.count;
}

// Clips whose runtime form is being built on this thread: a reference pose
// that leads back to one of them would build it again without end.
thread_local const AnimationClip* t_Building[8];
// Number of entries in use in t_Building, which works as a stack: ApplyClipSettings pushes its
// clip before building a reference and pops it afterwards.
thread_local int t_BuildingDepth = 0;

bool IsBeingBuilt(const AnimationClip* clip)
{
    for (int i = 0; i < t_BuildingDepth && i < 8; ++i)
        if (t_Building[i] == clip)
            return true;
    return false;
}
}

// Copies the settings into the muscle data, precomputes the values derived from it, and last
// samples the additive reference pose if one is asked for. Every early return after the precompute
// steps leaves the settings in place and only skips the pose.
void AnimationClip::ApplyClipSettings(AnimationClip& clip, const AnimationClipSettings& settings, bool humanoid,
    ClipMuscleConstant& muscle, AnimationClipBindingConstant& bindings, RuntimeBaseAllocator& allocator)
{
    muscle.m_StartTime = settings.m_StartTime;
    muscle.m_StopTime = settings.m_StopTime;
    muscle.m_OrientationOffsetY = settings.m_OrientationOffsetY;
    muscle.m_Level = settings.m_Level;
    muscle.m_CycleOffset = settings.m_CycleOffset;
    muscle.m_LoopTime = settings.m_LoopTime;
    muscle.m_LoopBlend = settings.m_LoopBlend;
    muscle.m_LoopBlendOrientation = settings.m_LoopBlendOrientation;
    muscle.m_LoopBlendPositionY = settings.m_LoopBlendPositionY;
    muscle.m_LoopBlendPositionXZ = settings.m_LoopBlendPositionXZ;
    muscle.m_KeepOriginalOrientation = settings.m_KeepOriginalOrientation;
    muscle.m_KeepOriginalPositionY = settings.m_KeepOriginalPositionY;
    muscle.m_KeepOriginalPositionXZ = settings.m_KeepOriginalPositionXZ;
    muscle.m_HeightFromFeet = settings.m_HeightFromFeet;
    muscle.m_Mirror = settings.m_Mirror;
    // The start and stop values of every curve, the root at both ends and its average speeds.
    PrecomputeClipStartStop(muscle, humanoid, allocator);
    PrecomputeClipAverageSpeed(muscle, 20);

    if (!settings.m_HasAdditiveReferencePose)
        return;
    AnimationClip* reference = settings.m_AdditiveReferencePoseClip;
    if (reference == nullptr)
        return;
    // A clip may be its own reference, so that case is let through. If A refers to B and B back to
    // A, A is on the stack while B is built, so B's pass warns and stops there, and A can go on.
    if (reference != &clip && IsBeingBuilt(reference))
    {
        WarningStringObject(FormatText("The additive reference pose clip of %s leads back to it: the reference pose is left out",
                                clip.GetName()),
            &clip);
        return;
    }
    // The stack holds eight clips; a deeper chain of references goes without a pose at this level
    // rather than writing past the array.
    if (t_BuildingDepth >= 8)
        return;
    // The push must come before EnsureMuscleClip, which may lead back into this function for the
    // reference clip. No return may be put between here and the matching decrement, or the clip
    // would stay marked as being built on this thread.
    t_Building[t_BuildingDepth++] = &clip;
    // When the clip is its own reference, the data being filled in right now is used directly,
    // with no nested build.
    const ClipMuscleConstant* referenceMuscle = &muscle;
    const AnimationClipBindingConstant* referenceBindings = &bindings;
    if (reference != &clip)
    {
        reference->EnsureMuscleClip();
        referenceMuscle = reference->GetValidMuscleClip();
        referenceBindings = &reference->GetClipBindingConstant();
    }
    --t_BuildingDepth;
    // Tested after the pop, so that leaving here keeps the stack balanced.
    if (referenceMuscle == nullptr || referenceMuscle->m_Clip.IsNull() || muscle.m_Clip.IsNull())
        return;

    memory::HeapAllocator temporary(kMemTempAlloc);
    AnimationSetClipSource sources[2];
    // The order matters: SampleReferencePose takes entry 0 as this clip and entry 1 as the
    // reference.
    sources[0] = {&clip, &muscle, &bindings};
    sources[1] = {reference, referenceMuscle, referenceBindings};
    AnimationSetBindings* set = AnimationSetBinding::Create(sources, 2, temporary);
    if (set != nullptr && set->animationSet != nullptr)
        SampleReferencePose(muscle, *referenceMuscle, *set, allocator, settings.m_AdditiveReferencePoseTime);
    AnimationSetBinding::Destroy(set, temporary);
}

// Evaluates the reference clip at the given time and stores the result in this clip's curve order.
// The binding set matches the two: for one bound value it gives the curve index in each clip.
// Curves of this clip with no counterpart in the reference keep the zero they were allocated with.
void AnimationClip::SampleReferencePose(ClipMuscleConstant& muscle, const ClipMuscleConstant& reference,
    const AnimationSetBindings& binding, RuntimeBaseAllocator& allocator, float time)
{
    const AnimationSet& set = *binding.animationSet;
    if (set.m_ClipCount < 2 || set.m_Values == nullptr || reference.m_Clip.IsNull())
        return;
    memory::HeapAllocator temporary(kMemTempAlloc);
    const Clip& referenceClip = *reference.m_Clip;
    ClipMemory* clipMemory = CreateClipMemory(referenceClip, temporary);
    ClipOutput* output = CreateClipOutput(referenceClip, temporary);
    // Either allocation may have failed alone, so both are handed back before leaving.
    if (clipMemory == nullptr || output == nullptr)
    {
        ReleaseClipMemory(clipMemory, temporary);
        ReleaseClipOutput(output, temporary);
        return;
    }
    EvaluateClip(referenceClip, time, *clipMemory, *output);
    // This points into output, which therefore has to live until the last copy below.
    const float* sampled = output->m_Values;
    const uint32_t sampledCount = CurveCount(referenceClip);

    // The pose gets as many floats as m_ValueArrayDelta, so that array must have its count before
    // this runs.
    const uint32_t count = muscle.m_ValueArrayDelta.count;
    AllocateZeroedFloatArray(muscle.m_ValueArrayReferencePose, count, allocator);
    float* pose = muscle.m_ValueArrayReferencePose.begin();
    // Copies n floats from the reference clip's curve `from` to this clip's curve `to` when both lie inside.
    auto copy = [&](int32_t to, int32_t from, uint32_t n) {
        // Negative indices are refused before the casts: -1 as uint32_t plus 3 wraps to 2 and
        // would pass the range test. A run that does not fit is dropped whole; with count 10, to 8
        // and n 3 the end is 11, so nothing is copied.
        if (to < 0 || from < 0 || uint32_t(to) + n > count || uint32_t(from) + n > sampledCount)
            return;
        std::memcpy(pose + to, sampled + from, n * sizeof(float));
    };

    const ClipBindingIndices& mine = set.m_Clips[0].m_Bindings;
    const ClipBindingIndices& theirs = set.m_Clips[1].m_Bindings;
    if (mine.m_PositionCurveIndices != nullptr && theirs.m_PositionCurveIndices != nullptr && pose != nullptr)
    {
        for (const ValueConstant& value : set.m_Values->m_ValueArray)
        {
            // One index serves both clips' tables, and the value's type picks which table to read.
            const uint32_t i = value.m_Index;
            switch (value.m_Type)
            {
                case kPositionType: copy(mine.m_PositionCurveIndices[i], theirs.m_PositionCurveIndices[i], 3); break;
                case kScaleType: copy(mine.m_ScaleCurveIndices[i], theirs.m_ScaleCurveIndices[i], 3); break;
                case kFloatType: copy(mine.m_FloatCurveIndices[i], theirs.m_FloatCurveIndices[i], 1); break;
                case kQuaternionType:
                {
                    // Each clip may hold a rotation as a quaternion or as Euler angles. Matching
                    // forms are copied as they are; mixed forms are converted, and those branches
                    // test the ranges themselves because they do not go through copy.
                    const int32_t myQuat = mine.m_QuaternionCurveIndices[i], myEuler = mine.m_EulerCurveIndices[i];
                    const int32_t theirQuat = theirs.m_QuaternionCurveIndices[i], theirEuler = theirs.m_EulerCurveIndices[i];
                    if (myQuat >= 0 && theirQuat >= 0)
                        copy(myQuat, theirQuat, 4);
                    else if (myEuler >= 0 && theirEuler >= 0)
                        copy(myEuler, theirEuler, 3);
                    else if (myEuler >= 0 && theirQuat >= 0 && uint32_t(myEuler) + 3 <= count &&
                             uint32_t(theirQuat) + 4 <= sampledCount)
                    {
                        // A quaternion to Euler degrees in this clip's rotation order.
                        const float* q = sampled + theirQuat;
                        // The clamp keeps the stored number within the valid rotation orders
                        // before it is cast to the enum.
                        const int order = std::clamp<int>(mine.m_RotationOrders[i], 0, kRotationOrderCount - 1);
                        // The conversion expects a unit quaternion, which sampled components need
                        // not form, hence the normalizing. The angles come back in radians.
                        const Vector3f e = QuaternionToEuler(NormalizeSafe(Quaternionf(q[0], q[1], q[2], q[3])), RotationOrder(order));
                        pose[myEuler] = Rad2Deg(e.x);
                        pose[myEuler + 1] = Rad2Deg(e.y);
                        pose[myEuler + 2] = Rad2Deg(e.z);
                    }
                    else if (myQuat >= 0 && theirEuler >= 0 && uint32_t(myQuat) + 4 <= count &&
                             uint32_t(theirEuler) + 3 <= sampledCount)
                    {
                        // Euler degrees in the reference clip's order to a quaternion.
                        const float* e = sampled + theirEuler;
                        const float4 q = gaitora::EulerToQuaternion(e[0], e[1], e[2], theirs.m_RotationOrders[i]);
                        // Store needs a 16-byte aligned target, which pose + myQuat need not be,
                        // so the lanes pass through this buffer.
                        alignas(16) float lanes[4];
                        q.Store(lanes);
                        std::memcpy(pose + myQuat, lanes, sizeof(lanes));
                    }
                    break;
                }
                default: break;
            }
        }
    }
    // Humanoid values go through the two clips' index tables.
    for (uint32_t i = 0; i < kClipIndexCount && pose != nullptr; ++i)
        copy(muscle.m_IndexArray[i], reference.m_IndexArray[i], 1);

    // Released only now, since sampled was read up to the humanoid loop; the pose itself came from
    // the caller's allocator and stays.
    ReleaseClipOutput(output, temporary);
    ReleaseClipMemory(clipMemory, temporary);
}
