#pragma once
// The small maths of the constraint evaluation: world queries on a transform
// hierarchy, conversions into a parent's space, the polynomial sine and cosine
// behind the Euler conversion, quaternion blends, the from-to rotation and the
// approximate powers used for scale. Pure functions, no allocation: the manager
// compares their results with the stored values exactly, so every caller uses
// these and no library variant.
#include <cstdint>

#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

struct TransformHierarchy;

// A rotation (first three columns) and a position (fourth), without scale.
struct RigidMatrix
{
    Matrix3x3f rotation;
    Vector3f position;
};

// 0 where |s| < 1e-9, else 1 / s.
Vector3f Recip(const Vector3f& s);
// Reciprocal square root: the processor's estimate and two Newton-Raphson steps.
float ReciprocalSqrt(float x);

Vector3f Rotate(const Quaternionf& q, const Vector3f& v);

Vector3f HierarchyWorldPosition(const TransformHierarchy& h, int32_t index);
Quaternionf HierarchyWorldRotation(const TransformHierarchy& h, int32_t index);
RigidMatrix HierarchyRigidMatrix(const TransformHierarchy& h, int32_t index);
Vector3f HierarchyLossyScale(const TransformHierarchy& h, int32_t index);

// Into the space of transform p: each level from the root down to p undone.
Vector3f InverseTransformPoint(const TransformHierarchy& h, int32_t p, Vector3f point);
Quaternionf InverseTransformRotation(const TransformHierarchy& h, int32_t p, Quaternionf q);
Vector3f DivideByAncestorScales(const TransformHierarchy& h, int32_t p, Vector3f scale);

// Sines and cosines of four lanes at once (x in radians, |x / 2pi| below 2^23).
void PolySinCos(const float x[4], float sine[4], float cosine[4]);
// qY(y) * qX(x) * qZ(z) of radians: Z applies first, then X, then Y. Not normalised.
Quaternionf EulerToQuaternionYXZ(const Vector3f& radians);
Quaternionf EulerDegreesToQuaternionYXZ(const Vector3f& degrees);
// The inverse of EulerToQuaternionYXZ, in radians.
Vector3f QuaternionToEulerYXZ(const Quaternionf& q);
// Each lane of the new angles whose mask bit is set, else the current rotation's angle.
Vector3f MaskEulerAxes(const Vector3f& angles, const Quaternionf& current, int32_t mask);

// q, negated when its dot product with ref has the sign bit set.
Quaternionf AlignHemisphere(const Quaternionf& ref, const Quaternionf& q);
// normalise(a + (b' - a) t), b' on a's hemisphere; no threshold.
Quaternionf NlerpTo(const Quaternionf& a, const Quaternionf& b, float t);
// The first source of weight 1e-6 or more taken whole, each later one pulling by its weight.
Quaternionf BlendSourceRotations(const Quaternionf* rotations, const float* weights, uint32_t count);
Quaternionf FromToRotation(Vector3f a, Vector3f b);

float ApproxLog2(float x);
float ApproxExp2(float y);
float ApproxPow(float x, float w);

Quaternionf RotationMatrixToQuaternion(const Matrix3x3f& m);

// Normalised when the squared length exceeds 1e-30, else the fallback.
Vector3f NormalizeOr(const Vector3f& v, const Vector3f& fallback);
Quaternionf NormalizeOr(const Quaternionf& q, const Quaternionf& fallback);
// Multiplied by the reciprocal square root of the squared length, no test.
Vector3f NormalizeUnchecked(const Vector3f& v);
Quaternionf NormalizeUnchecked(const Quaternionf& q);
