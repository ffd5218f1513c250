#pragma once
// Ray casts against the scene's colliders, answered by Bullet's collision world.
#include <cstdint>

#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Vector3.h"

class Collider;

struct RaycastResult
{
    Vector3f point;
    Vector3f normal;
    float distance = 0.0f;
    Collider* collider = nullptr;
};

// The layer a cast leaves out unless its mask names it.
constexpr int32_t kIgnoreRaycastLayer = 2;
constexpr int32_t kDefaultRaycastLayers = ~(1 << kIgnoreRaycastLayer);

// The nearest enabled, non-trigger box on an active game object whose layer is
// in `layerMask`, hit by the ray within `maxDistance`. False (and `hit`
// untouched) for no hit, a direction of no length, an origin or direction that
// is not finite, or a distance that is not positive.
bool PhysicsRaycast(const Ray& ray, float maxDistance, int32_t layerMask, RaycastResult& hit);
