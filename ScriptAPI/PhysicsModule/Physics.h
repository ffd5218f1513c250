#pragma once
// "SedgeEngine.PhysicsModule.dll": SedgeEngine.Physics (ray casts against the
// scene's colliders), SedgeEngine.Collider and SedgeEngine.BoxCollider, over
// the engine's physics module. Without the engine's calls each raises
// System.MissingMethodException.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace SedgeEngine
{
struct Collider : Component
{
    bool get_enabled();
    void set_enabled(bool value);
};

struct BoxCollider : Collider
{
    Vector3 get_center();
    void set_center(Vector3 value);
    Vector3 get_size();
    void set_size(Vector3 value);
};

struct Physics : System::Object
{
    // The layer every cast leaves out unless its mask names it.
    static constexpr int32_t IgnoreRaycastLayer = 1 << 2;
    static constexpr int32_t DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int32_t AllLayers = -1;

    // The nearest collider the ray meets within maxDistance; false (and the hit
    // cleared) when none does.
    static bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask);
    static bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance);
    static bool Raycast(Ray ray, RaycastHit& hitInfo);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance);
    static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask);
};

// Declares the module's classes (and its hit record) into its image, once.
void RegisterPhysicsModule(sr::Image* image);
}  // namespace SedgeEngine
