#pragma once
// Conversions of skeleton poses between local space (each node relative to its
// parent) and global space (relative to the skeleton's root space): whole
// poses in node order, chains up to a stop node (inclusive) for solvers that
// touch a few nodes, rotation-only chains, affine rows, and a global rotation
// that honours negative scales. No allocation.
#include <cstdint>

#include "Modules/Animation/gaitora/Skeleton.h"

namespace gaitora
{
// Per lane: 0 where |s| < 1e-9, else 1/s.
float4 InverseScale(float4 s);
// Inline: the pose conversions and the solvers call them per node.
inline float4 RotateVector(float4 q, float4 v)
{
#if GAITORA_SSE2
    const float4 axis(_mm_and_ps(q.v, _mm_castsi128_ps(_mm_setr_epi32(-1, -1, -1, 0))));
    const float4 twoW(_mm_mul_ps(_mm_set1_ps(2.0f), _mm_shuffle_ps(q.v, q.v, _MM_SHUFFLE(3, 3, 3, 3))));
#else
    const float4 axis(q.x(), q.y(), q.z(), 0.0f);
    const float4 twoW(2.0f * q.w());
#endif
    const float4 c = math::Cross3(axis, v);
    return v + twoW * c + 2.0f * math::Cross3(axis, c);
}
inline xform ComposeTransform(const xform& parent, const xform& local)
{
    xform out;
    out.t = parent.t + RotateVector(parent.q, parent.s * local.t);
    out.q = math::QuatMul(parent.q, local.q);
    out.s = parent.s * local.s;
    return out;
}
xform DecomposeTransform(const xform& parent, const xform& global);

void ComputeGlobalPose(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global);
void ComputeGlobalAffinePose(const Skeleton& skeleton, const AffinePose& local, AffinePose& global);
void ComputeLocalPose(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local);
void ComputeGlobalChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop);
void ComputeLocalChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop);
// Rotation-only chains normalise each product; a zero product gives the identity.
void ComputeGlobalRotationChain(const Skeleton& skeleton, const SkeletonPose& local, SkeletonPose& global, int32_t node, int32_t stop);
void ComputeLocalRotationChain(const Skeleton& skeleton, const SkeletonPose& global, SkeletonPose& local, int32_t node, int32_t stop);
float4 ComputeSignedGlobalRotation(const Skeleton& skeleton, const SkeletonPose& local, int32_t node);
void SkeletonPoseToAffine(const SkeletonPose& pose, AffinePose& affine);
}
