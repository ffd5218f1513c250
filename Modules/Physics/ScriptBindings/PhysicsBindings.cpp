#include "Modules/Physics/ScriptBindings/PhysicsBindings.h"

#include <cmath>
#include <cstdint>

#include "Modules/Physics/PhysicsManager.h"

#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
// The script hit record as the script class lays it out.
struct ScriptRaycastHit
{
    Vector3f point;
    Vector3f normal;
    float distance;
    ScriptingObjectPtr collider;
};

int32_t DefaultScene()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetDefaultPhysicsSceneHandle() : 0;
}

// The default scene's nearest hit, the manager's trigger setting applying.
bool Physics_Internal_Raycast_Injected(const Ray* ray, float maxDistance, int32_t layerMask, ScriptRaycastHit* hit)
{
    if (ray == nullptr || hit == nullptr || !(maxDistance > 0.0f))
        return false;
    const Vector3f& o = ray->GetOrigin();
    if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.z))
        return false;
    RaycastHit found{};
    if (!PhysicsQuery::Raycast(DefaultScene(), *ray, found, layerMask, kQueryTriggerUseGlobal, maxDistance))
        return false;
    hit->point = found.point;
    hit->normal = found.normal;
    hit->distance = found.distance;
    hit->collider = ManagedWrapperForObject(Object::IDToPointer(found.collider));
    return true;
}

bool Collider_get_enabled(ScriptingObjectPtr self)
{
    return SelfOrRaise<Collider>(self).GetEnabled();
}
void Collider_set_enabled(ScriptingObjectPtr self, bool enabled)
{
    SelfOrRaise<Collider>(self).SetEnabled(enabled);
}

void BoxCollider_get_center_Injected(ScriptingObjectPtr self, Vector3f* ret)
{
    *ret = SelfOrRaise<BoxCollider>(self).GetCenter();
}
void BoxCollider_set_center_Injected(ScriptingObjectPtr self, const Vector3f* value)
{
    SelfOrRaise<BoxCollider>(self).SetCenter(*value);
}
void BoxCollider_get_size_Injected(ScriptingObjectPtr self, Vector3f* ret)
{
    *ret = SelfOrRaise<BoxCollider>(self).GetSize();
}
void BoxCollider_set_size_Injected(ScriptingObjectPtr self, const Vector3f* value)
{
    SelfOrRaise<BoxCollider>(self).SetSize(*value);
}
}

void RegisterBindings_SedgeEngine_Physics()
{
    AddInternalCall("SedgeEngine.Physics::Internal_Raycast_Injected", &Physics_Internal_Raycast_Injected);
}

void RegisterBindings_SedgeEngine_Collider()
{
    AddInternalCall("SedgeEngine.Collider::get_enabled", &Collider_get_enabled);
    AddInternalCall("SedgeEngine.Collider::set_enabled", &Collider_set_enabled);
}

void RegisterBindings_SedgeEngine_BoxCollider()
{
    AddInternalCall("SedgeEngine.BoxCollider::get_center_Injected", &BoxCollider_get_center_Injected);
    AddInternalCall("SedgeEngine.BoxCollider::set_center_Injected", &BoxCollider_set_center_Injected);
    AddInternalCall("SedgeEngine.BoxCollider::get_size_Injected", &BoxCollider_get_size_Injected);
    AddInternalCall("SedgeEngine.BoxCollider::set_size_Injected", &BoxCollider_set_size_Injected);
}
