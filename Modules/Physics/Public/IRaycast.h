#pragma once
// Ray casts for engine code outside the 3D physics (GetRaycastInterface, null
// while the module is not running).
#include <cstdint>
#include <vector>

#include "Modules/Physics/RaycastHit.h"
#include "Runtime/Geometry/Ray.h"

class GameObject;

class IRaycast
{
public:
    // The closest hit; trigger interaction 0 the manager's setting, 1 ignore, 2 hit.
    virtual bool Raycast(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit,
        float maxDistance) = 0;
    // Appends every hit to `hits`.
    virtual void RaycastAll(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, std::vector<RaycastHit>& hits,
        float maxDistance) = 0;
    // The object of the hit's body, or of its collider without one; null for no live collider.
    virtual GameObject* GetHitGameObject(const RaycastHit& hit) = 0;

protected:
    ~IRaycast() = default;
};
