#include "ScriptAPI/PhysicsModule/Physics.h"

#include <limits>

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
sr::InternalCall<bool (*)(Self)> s_GetEnabled("SedgeEngine.Collider::get_enabled()");
sr::InternalCall<void (*)(Self, bool)> s_SetEnabled("SedgeEngine.Collider::set_enabled(System.Boolean)");
sr::InternalCall<void (*)(Self, Vector3*)> s_GetCenter("SedgeEngine.BoxCollider::get_center_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetCenter("SedgeEngine.BoxCollider::set_center_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_GetSize("SedgeEngine.BoxCollider::get_size_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetSize("SedgeEngine.BoxCollider::set_size_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<bool (*)(Ray*, float, int32_t, RaycastHit*)> s_Raycast(
    "SedgeEngine.Physics::Internal_Raycast_Injected(SedgeEngine.Ray&,System.Single,System.Int32,SedgeEngine.RaycastHit&)");

constexpr float kInfinity = std::numeric_limits<float>::infinity();
}  // namespace

bool Collider::get_enabled()
{
    return s_GetEnabled()(this);
}
void Collider::set_enabled(bool value)
{
    s_SetEnabled()(this, value);
}

Vector3 BoxCollider::get_center()
{
    Vector3 v{};
    s_GetCenter()(this, &v);
    return v;
}
void BoxCollider::set_center(Vector3 value)
{
    s_SetCenter()(this, &value);
}
Vector3 BoxCollider::get_size()
{
    Vector3 v{};
    s_GetSize()(this, &v);
    return v;
}
void BoxCollider::set_size(Vector3 value)
{
    s_SetSize()(this, &value);
}

bool Physics::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask)
{
    hitInfo = RaycastHit{};
    return s_Raycast()(&ray, maxDistance, layerMask, &hitInfo);
}
bool Physics::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance)
{
    return Raycast(ray, hitInfo, maxDistance, DefaultRaycastLayers);
}
bool Physics::Raycast(Ray ray, RaycastHit& hitInfo)
{
    return Raycast(ray, hitInfo, kInfinity, DefaultRaycastLayers);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask)
{
    // The ray as given: a direction of no length meets nothing.
    return Raycast(Ray{origin, direction}, hitInfo, maxDistance, layerMask);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance)
{
    return Raycast(origin, direction, hitInfo, maxDistance, DefaultRaycastLayers);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask)
{
    RaycastHit ignored{};
    return Raycast(origin, direction, ignored, maxDistance, layerMask);
}

void RegisterPhysicsModule(sr::Image* image)
{
    if (image == nullptr || sr::FindClass(image, "SedgeEngine", "Physics") != nullptr)
        return;
    RegisterPhysicsHitRecords(image, nullptr);
    sr::DefineClass<Collider, Component>(image, "SedgeEngine", "Collider")
        .Method<&Collider::get_enabled>("get_enabled")
        .Method<&Collider::set_enabled>("set_enabled", {"value"});
    sr::DefineClass<BoxCollider, Collider>(image, "SedgeEngine", "BoxCollider")
        .Method<&BoxCollider::get_center>("get_center")
        .Method<&BoxCollider::set_center>("set_center", {"value"})
        .Method<&BoxCollider::get_size>("get_size")
        .Method<&BoxCollider::set_size>("set_size", {"value"});
    using P = Physics;
    using RayFull = bool (*)(Ray, RaycastHit&, float, int32_t);
    using RayDistance = bool (*)(Ray, RaycastHit&, float);
    using RayOnly = bool (*)(Ray, RaycastHit&);
    using PointsFull = bool (*)(Vector3, Vector3, RaycastHit&, float, int32_t);
    using PointsDistance = bool (*)(Vector3, Vector3, RaycastHit&, float);
    using PointsNoHit = bool (*)(Vector3, Vector3, float, int32_t);
    sr::DefineClass<P, System::Object>(image, "SedgeEngine", "Physics")
        .Method<static_cast<RayFull>(&P::Raycast)>("Raycast", {"ray", "hitInfo", "maxDistance", "layerMask"})
        .Method<static_cast<RayDistance>(&P::Raycast)>("Raycast", {"ray", "hitInfo", "maxDistance"})
        .Method<static_cast<RayOnly>(&P::Raycast)>("Raycast", {"ray", "hitInfo"})
        .Method<static_cast<PointsFull>(&P::Raycast)>("Raycast", {"origin", "direction", "hitInfo", "maxDistance", "layerMask"})
        .Method<static_cast<PointsDistance>(&P::Raycast)>("Raycast", {"origin", "direction", "hitInfo", "maxDistance"})
        .Method<static_cast<PointsNoHit>(&P::Raycast)>("Raycast", {"origin", "direction", "maxDistance", "layerMask"});
}
}  // namespace SedgeEngine
