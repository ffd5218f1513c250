#pragma once
// Queries against one 2D physics scene: ray casts along a 2D segment, a 3D ray
// through the depths of the 2D colliders (picking from a camera), and point and
// circle overlaps. Each narrows the library's candidates with a ContactFilter,
// keeps one result per collider and returns the results sorted.
#include <cstdint>

#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class Collider2D;
class Rigidbody2D;
namespace System { struct Array; struct Object; }

// The same layout as the script side's ContactFilter2D (28 bytes).
struct ContactFilter
{
    bool m_UseTriggers = false;
    bool m_UseLayerMask = false;
    bool m_UseDepth = false;
    bool m_UseOutsideDepth = false;
    bool m_UseNormalAngle = false;
    bool m_UseOutsideNormalAngle = false;
    int32_t m_LayerMask = -1;
    float m_MinDepth = 0.0f;
    float m_MaxDepth = 0.0f;
    float m_MinNormalAngle = 0.0f;
    float m_MaxNormalAngle = 0.0f;

    // Infinite depths become the float range, angles are brought into [0, 359.9999], ranges ordered.
    void Normalize();
};
static_assert(sizeof(ContactFilter) == 28, "shared with scripts");



namespace PhysicsQuery2D
{
// Every hit along the segment, one per collider (the smallest fraction), sorted by fraction;
// with `closestOnly` only the nearest (each hit found clips the ray).
int RaycastSegment(PhysicsScene2D* scene, const Vector2f& start, const Vector2f& end, const ContactFilter& filter,
    const Collider2D* ignore, bool startInside, dynamic_array<RaycastHit2D>& out, bool closestOnly = false);
// Script-facing ray casts: an infinite distance casts 100000 and reports fractions as distances.
int RaycastNonAlloc(PhysicsScene2D* scene, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, RaycastHit2D* out, int capacity);
int RaycastAll(PhysicsScene2D* scene, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, dynamic_array<RaycastHit2D>& out, bool closestOnly = false);
// The first hit, all zero when nothing is hit.
RaycastHit2D Raycast(PhysicsSceneHandle2D handle, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter);

// Into a script array (the first elements, at most its length) or a script
// list (its item array grown to the count when shorter; size and version set).
int RaycastArray(PhysicsSceneHandle2D handle, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, System::Array* results);
int RaycastList(PhysicsSceneHandle2D handle, const Vector2f& origin, const Vector2f& direction, float distance,
    const ContactFilter& filter, System::Object* results);

// A 3D ray through the colliders' depth planes, in the order it travels through them.
int GetRayIntersection(PhysicsScene2D* scene, const Vector3f& origin, const Vector3f& direction, int32_t layerMask,
    dynamic_array<RaycastHit2D>& out, float distance);
int GetRayIntersectionNonAlloc(PhysicsScene2D* scene, const Vector3f& origin, const Vector3f& direction,
    int32_t layerMask, RaycastHit2D* out, int capacity, float distance);
dynamic_array<RaycastHit2D> GetRayIntersectionAll(PhysicsSceneHandle2D handle, const Vector3f& origin,
    const Vector3f& direction, int32_t layerMask, float distance);
int GetRayIntersectionArray(PhysicsSceneHandle2D handle, const Vector3f& origin, const Vector3f& direction,
    int32_t layerMask, System::Array* results, float distance);

// Colliders containing the point, or touching the circle, sorted by their Transforms' world z.
int OverlapPoint(PhysicsScene2D* scene, const Vector2f& point, const ContactFilter& filter, const Collider2D* ignore,
    dynamic_array<Collider2D*>& out, const Rigidbody2D* ignoreBody = nullptr);
int OverlapCircle(PhysicsScene2D* scene, const Vector2f& centre, float radius, const ContactFilter& filter,
    const Collider2D* ignore, dynamic_array<Collider2D*>& out, const Rigidbody2D* ignoreBody = nullptr);
dynamic_array<Collider2D*> OverlapCircleAll(PhysicsSceneHandle2D handle, const Vector2f& centre, float radius,
    const ContactFilter& filter);
} // namespace PhysicsQuery2D
