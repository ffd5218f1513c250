#pragma once
// Euler angles (radians about x, y, z) and their conversion to and from
// quaternions for the six rotation orders.
#include <cstdint>
#include <xmmintrin.h>

#include "Runtime/Math/Quaternion.h"

// The letters name the axes in the order their rotations apply to a vector.
enum RotationOrder : int32_t
{
    RotationOrderXYZ = 0,
    RotationOrderXZY = 1,
    RotationOrderYZX = 2,
    RotationOrderYXZ = 3,
    RotationOrderZXY = 4,
    RotationOrderZYX = 5,
    kRotationOrderCount = 6,
    kDefaultRotationOrder = RotationOrderZXY,
};

// An order outside 0-5 yields the identity.
Quaternionf EulerToQuaternion(const Vector3f& euler, RotationOrder order = kDefaultRotationOrder);
// q must be a unit quaternion. In the gimbal case the first-applied axis gets 0 and
// the last-applied axis takes the remaining rotation. An order outside 0-5 yields 0.
Vector3f QuaternionToEuler(const Quaternionf& q, RotationOrder order = kDefaultRotationOrder);
// The same angles for the axes set in axes (bit 0 x, 1 y, 2 z), each bit for bit as
// QuaternionToEuler gives it, the others 0: callers needing one or two angles skip
// the arc sine or arc tangents of the rest.
Vector3f QuaternionToEulerAxes(const Quaternionf& q, RotationOrder order, uint32_t axes);
// The same into `out`, each angle stored on its own: a reader of single angles
// (a binding's caller) never waits for a vector's stores to combine.
void QuaternionToEulerAxes(const Quaternionf& q, RotationOrder order, uint32_t axes, Vector3f& out);
// Estimates of those angles for q of any nonzero length (no normalisation) with a
// polynomial arc tangent: each within kEulerAxesEstimateError radians of
// QuaternionToEulerAxes(NormalizeSafe(q)), a half turn as +pi or -pi. A degenerate
// or not finite q, or one within about 6 degrees of the gimbal case, takes the exact
// conversion. For callers that keep whole degrees only.
constexpr float kEulerAxesEstimateError = 2e-5f;
Vector3f QuaternionToEulerAxesEstimate(const Quaternionf& q, RotationOrder order, uint32_t axes);
void QuaternionToEulerAxesEstimate(const Quaternionf& q, RotationOrder order, uint32_t axes, Vector3f& out);
// The angles of QuaternionToEulerAxes(NormalizeSafe(q)), each within one
// float step of the correctly rounded angle of the same float terms, so (libm's arc
// sine and tangents being within one too) within kEulerAxesCloseUlps steps of the
// exact conversion: the arc sine and both arc tangents at once, in double lanes, off
// one another's path. Quarter and half turns about one axis, the gimbal case and
// degenerate or not finite terms come out bit for bit as the exact conversion's.
constexpr int kEulerAxesCloseUlps = 2;
void QuaternionToEulerAxesClose(const Quaternionf& q, RotationOrder order, uint32_t axes, Vector3f& out);
// QuaternionToEulerAxesClose of each of `count` rotations, bit for bit: their arc
// sines and tangents four rotations at a time where the processor has 256-bit lanes.
void QuaternionsToEulerAxesClose(const Quaternionf* q, int32_t count, RotationOrder order, uint32_t axes, Vector3f* out);
// QuaternionToEulerAxesEstimate of each of `count` rotations, bit for bit: their arc
// tangents eight at a time where QuaternionsToEulerAxesClose takes its four-lane form.
void QuaternionsToEulerAxesEstimate(const Quaternionf* q, int32_t count, RotationOrder order, uint32_t axes, Vector3f* out);
// Whether QuaternionsToEulerAxesClose takes the four-lane form here (it can be turned off to compare).
bool EulerAxesCloseUsesWideLanes();
extern bool g_EulerAxesCloseForceNarrow;
// Four-lane form (q as x, y, z, w lanes; result x, y, z and a meaningless fourth
// lane) with estimated reciprocals and a polynomial arc tangent. In the gimbal case
// the last-applied axis gets 0 and the first-applied one takes the rotation.
__m128 QuaternionToEuler4(__m128 q, RotationOrder order);
