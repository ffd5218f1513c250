#pragma once
// The root motion of one animation node: the frame's delta of the motion
// transform with the humanoid feet, and how mixers combine those of their
// inputs; and the extraction of a clip's root motion between two sampled
// times, from its motion curves, its body-root curves or the generic root
// transform's curves.
#include <cstdint>

#include "Modules/Animation/gaitora/ClipReaders.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"

namespace gaitora
{
HumanPoseMask FullHumanPoseMask();

struct alignas(16) RootMotionResult
{
    float m_ElapsedTime = 0.0f;
    float4 m_DeltaPosition;
    float4 m_DeltaRotation = math::QuatIdentity();
    float m_GravityWeight = 0.0f;
    xform m_LeftFoot;
    xform m_RightFoot;
    xform m_LeftFootDelta;
    xform m_RightFootDelta;
    float m_HorizontalWeight = 0.0f;
    float m_LeftFootSpeed = 0.0f;
    float m_LeftFootAngularSpeed = 0.0f;
    float m_RightFootSpeed = 0.0f;
    float m_RightFootAngularSpeed = 0.0f;
    xform m_MotionX;
};

void InitRootMotionResult(RootMotionResult& r);
void ResetRootMotionResult(RootMotionResult& r);
void ClearRootMotionForBlend(RootMotionResult& r, bool human);
void AddRootMotionWeighted(RootMotionResult& destination, const RootMotionResult& source, bool human, const HumanPoseMask& mask,
    float weight);
void NormalizeRootMotionBlend(RootMotionResult& r, bool human, const HumanPoseMask& mask, float weightSum);
void LerpRootMotion(RootMotionResult& destination, const RootMotionResult& source, bool human, const HumanPoseMask& mask, float t);
void CopyRootMotion(RootMotionResult& destination, const RootMotionResult& source, bool human, const HumanPoseMask& mask);
xform RootMotionDeltaXForm(const RootMotionResult& r);
inline float4 RootMotionDeltaPosition(const RootMotionResult& r) { return r.m_DeltaPosition; }
inline float4 RootMotionDeltaRotation(const RootMotionResult& r) { return r.m_DeltaRotation; }
inline void SetRootMotionDeltaPosition(RootMotionResult& r, float4 v) { r.m_DeltaPosition = v; }
inline void SetRootMotionDelta(RootMotionResult& r, float4 position, float4 rotation)
{
    r.m_DeltaPosition = position;
    r.m_DeltaRotation = rotation;
}
float4 RootMotionVelocity(const RootMotionResult& r);
float4 RootMotionAngularVelocity(const RootMotionResult& r);

// The generic root transform's values of a clip: at the previous and current
// sample, at its stop and start.
struct GenericRootReference
{
    xform m_X[4];
    bool m_HasPosition = false;
    bool m_HasRotation = false;
};

enum : uint32_t
{
    kExtractIgnoreRootCurves = 1u,
    kExtractLoopShift = 8u,
};

float4 ProjectRotationOnY(float4 q);
void ApplyRootOffsets(xform& x, float4 offsetT, float4 offsetQ, const xform& reference, bool keepRotation, bool keepY, bool keepXZ);
xform AccumulateCycles(const xform& x, const xform& start, const xform& stop, int cycles, float speed);
xform RepeatXForm(const xform& d, int n);
// `flags`: bit 0 ignores the motion and root curves, bits 8-15 loop.
void ExtractClipRootMotion(const ClipMuscleConstant& constant, const ClipSampleInput& input, const float* previousValues,
    const float* currentValues, const GenericRootReference* reference, RootMotionResult& result, ClipMotionX& motion, bool human,
    uint32_t flags);
}
