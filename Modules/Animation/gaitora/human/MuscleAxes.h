#pragma once
// Muscle space of a humanoid joint: the per-joint frame built from a reference
// pose, the conversions between a bone's local rotation and its three muscle
// values, the re-aiming of a bone's axis, the built-in bone limit templates and
// the bone mass table; plus the fast sine, cosine and vector helpers the
// humanoid solvers share.
#include <cmath>
#include <cstdint>

#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Modules/Animation/gaitora/Skeleton.h"

namespace gaitora
{
// What the avatar set-up hands to `SetupMuscleAxes` for one joint.
struct alignas(16) MuscleLimitDescription
{
    float4 m_BaseRotation = math::QuatIdentity(); // not necessarily unit
    float4 m_ReferenceAxis;
    float4 m_Min; // degrees
    float4 m_Max; // degrees
    float4 m_Sign = float4(1.0f, 1.0f, 1.0f, 1.0f);
    int32_t m_Type = 1;
    // 1 +X, 2 +Y, 3 +Z, -1 -X, -2 -Y, 0 towards the reference node, else -Z.
    int32_t m_AxisCode = 0;
};

MuscleLimitDescription MakeMuscleLimit(float4 baseRotation, float4 referenceAxis, float4 minDegrees, float4 maxDegrees, float4 sign,
    int32_t axisCode);
// The template of each human body bone, in bone id order.
const MuscleLimitDescription& HumanBoneLimitTemplate(uint32_t bone);
float HumanBoneDefaultMass(uint32_t bone);

// Fills the node's frame; returns the new preQ, or `factor` when the node has
// no axes. A mirror flag of 0 mirrors the description.
float4 SetupMuscleAxes(Skeleton& skeleton, const SkeletonPose& global, const MuscleLimitDescription& description, int32_t node,
    int32_t referenceNode, int32_t mirror, float4 factor);
// x, y, z: the node's three muscle values.
float4 RotationToMuscles(const Skeleton& skeleton, const SkeletonPose& local, int32_t node);
// Writes only the node's local rotation.
void MusclesToRotation(const Skeleton& skeleton, SkeletonPose& local, float4 muscles, int32_t node);
// Turns `rotation` so that its bone axis matches the reference's and returns
// it; a node without axes returns `fallback` and leaves `rotation` as it is.
float4 AlignBoneAxis(const Skeleton& skeleton, float4 reference, float4& rotation, int32_t node, float4 fallback);
// The subtree mass of `bone`, written for it and every bone below it.
float SumHumanBoneMass(uint32_t bone, float* out);

namespace human
{
const float kDegToRad = 0.017453292f;
// cos and sin from the phase x = a / 2pi: a polynomial over a quarter period
// (rounding to the nearest integer by adding and subtracting 2^23).
inline float CosOfPhase(float x)
{
    const float magic = std::copysign(8388608.0f, x);
    const float y = 0.25f - std::fabs(x - ((x + magic) - magic));
    const float y2 = y * y, y4 = y2 * y2, y8 = y4 * y4;
    return y * (6.283185f - 41.34166f * y2 + y4 * (81.60182f - 76.56862f * y2) + 39.657032f * y8);
}
inline float FastCos(float a) { return CosOfPhase(a * 0.15915494f); }
inline float FastSin(float a) { return CosOfPhase(a * 0.15915494f - 0.25f); }
using math::Cross3;
inline float Dot3(float4 a, float4 b) { return a.x() * b.x() + a.y() * b.y() + a.z() * b.z(); }
float Length3(float4 a);
// The shortest rotation from a to b: normalise(a x b, a.b + sqrt(|a|^2 |b|^2)).
float4 ArcRotation(float4 a, float4 b);
inline float4 WithW(float4 v, float w) { return float4(v.x(), v.y(), v.z(), w); }
// The quaternion of the rotation matrix with columns X, Y, Z, normalised.
float4 QuatFromColumns(float4 X, float4 Y, float4 Z);
}
}
