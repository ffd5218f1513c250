/*
 * Lets scripts run 2D physics queries and drive rigid bodies through Mono internal calls. The
 * three registration functions at the end tie script method names to the functions above them. A
 * query binding turns the script's scene struct into a handle or a native scene, forwards to
 * `PhysicsQuery2D`, and hands hits back through a caller's buffer or a new managed array. A rigid
 * body binding resolves `self` to its native object and makes one call on it. No state is kept
 * here between calls.
 */
#include "Modules/Physics2D/ScriptBindings/Physics2DBindings.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PhysicsQuery2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
constexpr const char* kModuleAssembly = "SedgeEngine.Physics2DModule.dll";

// The script-side PhysicsScene2D: its first member is the scene handle.
struct ScriptPhysicsScene2D
{
    // Read straight from the script's memory, so its offset and width must match the script
    // struct's.
    int32_t handle;
};

// A null scene gives -1 rather than 0, so it stays distinct from a scene whose handle is 0.
PhysicsSceneHandle2D HandleOf(const ScriptPhysicsScene2D* scene)
{
    return scene != nullptr ? scene->handle : -1;
}

// For the one query here that takes a native scene instead of a handle. The result can be null:
// with no manager, with a null `scene`, or when the manager has none for the handle.
PhysicsScene2D* SceneOf(const ScriptPhysicsScene2D* scene)
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    return manager != nullptr && scene != nullptr ? manager->GetPhysicsScene(scene->handle) : nullptr;
}

// Structs cross the boundary by pointer, and a struct result comes back through `ret`. `ret` is
// the script's own storage, so the native `RaycastHit2D` must keep the layout the script declares.
void PhysicsScene2D_Raycast_Internal_Injected(const ScriptPhysicsScene2D* scene, const Vector2f* origin,
    const Vector2f* direction, float distance, const ContactFilter* filter, RaycastHit2D* ret)
{
    *ret = RaycastHit2D();
    // `ret` doubles as a buffer of one hit. The call's result is not looked at, so a miss shows
    // only as the default hit stored just before.
    PhysicsQuery2D::RaycastNonAlloc(SceneOf(scene), *origin, *direction, distance, *filter, ret, 1);
}

int32_t PhysicsScene2D_RaycastArray_Internal_Injected(const ScriptPhysicsScene2D* scene, const Vector2f* origin,
    const Vector2f* direction, float distance, const ContactFilter* filter, System::Array* results)
{
    // Raised before the query starts, with the script parameter's name, so a null array never
    // reaches it.
    NotNullOrRaise(results, "results");
    return PhysicsQuery2D::RaycastArray(HandleOf(scene), *origin, *direction, distance, *filter, results);
}

int32_t PhysicsScene2D_RaycastList_Internal_Injected(const ScriptPhysicsScene2D* scene, const Vector2f* origin,
    const Vector2f* direction, float distance, const ContactFilter* filter, ScriptingObjectPtr results)
{
    NotNullOrRaise(results, "results");
    return PhysicsQuery2D::RaycastList(HandleOf(scene), *origin, *direction, distance, *filter, results);
}

int32_t PhysicsScene2D_GetRayIntersectionArray_Internal_Injected(const ScriptPhysicsScene2D* scene,
    const Vector3f* origin, const Vector3f* direction, float distance, int32_t layerMask, System::Array* results)
{
    NotNullOrRaise(results, "results");
    // The query wants the mask before the distance, the reverse of this binding's order. Both are
    // numbers that convert to each other, so swapping them would still compile.
    return PhysicsQuery2D::GetRayIntersectionArray(HandleOf(scene), *origin, *direction, layerMask, results, distance);
}

sr::Class* HitClass()
{
    return FindManagedClassOrLogError(kModuleAssembly, "SedgeEngine", "RaycastHit2D");
}


bool Physics2D_get_queriesHitTriggers()
{
    const Physics2DSettings* settings = GetPhysics2DSettings();
    // Without settings the answer is false.
    return settings != nullptr && settings->GetQueriesHitTriggers();
}

System::Array* Physics2D_GetRayIntersectionAll_Internal_Injected(const ScriptPhysicsScene2D* scene,
    const Vector3f* origin, const Vector3f* direction, float distance, int32_t layerMask)
{
    const dynamic_array<RaycastHit2D> hits = PhysicsQuery2D::GetRayIntersectionAll(
        scene != nullptr ? scene->handle : -1, *origin, *direction, layerMask, distance);
    return ScriptingArrayFromValues(HitClass(), hits);
}

// Prefers the script class registered for the native type; the lookup by name serves when there is
// no manager yet or it has no class for the type.
sr::Class* ColliderClass()
{
    if (const MonoManager* manager = MonoManagerInstanceOrNull())
        if (sr::Class* klass = manager->ScriptClassOfNativeType(Collider2D::GetTypeStatic()))
            return klass;
    return FindManagedClass(kModuleAssembly, "SedgeEngine", "Collider2D");
}

System::Array* Physics2D_OverlapCircleAll_Internal_Injected(const ScriptPhysicsScene2D* scene, const Vector2f* point,
    float radius, const ContactFilter* filter)
{
    const dynamic_array<Collider2D*> colliders = PhysicsQuery2D::OverlapCircleAll(
        scene != nullptr ? scene->handle : -1, *point, radius, *filter);
    // An array of `Collider2D*` cannot be passed as one of `Object*`, so each pointer is converted
    // on its own. The copy is needed only until the managed array is built, hence the temporary
    // allocator.
    dynamic_array<Object*> objects(kMemTempAlloc);
    objects.assign(colliders.begin(), colliders.end());
    return ScriptingArrayFromObjects(ColliderClass(), objects.data(), objects.size());
}

// `SelfOrRaise` raises in the script when there is no native body to return, so the call after it
// has a real object. Vector properties go through pointers and carry the `_Injected` suffix; float
// ones, such as the rotation, pass directly and do not.
void Rigidbody2D_get_position_Injected(ScriptingObjectPtr self, Vector2f* ret)
{
    *ret = SelfOrRaise<Rigidbody2D>(self).GetPosition();
}
void Rigidbody2D_set_position_Injected(ScriptingObjectPtr self, const Vector2f* value)
{
    SelfOrRaise<Rigidbody2D>(self).SetPosition(*value);
}
float Rigidbody2D_get_rotation(ScriptingObjectPtr self)
{
    return SelfOrRaise<Rigidbody2D>(self).GetRotation();
}
void Rigidbody2D_set_rotation(ScriptingObjectPtr self, float value)
{
    SelfOrRaise<Rigidbody2D>(self).SetRotation(value);
}
void Rigidbody2D_MoveRotation_Angle(ScriptingObjectPtr self, float angle)
{
    SelfOrRaise<Rigidbody2D>(self).MoveRotation(angle);
}
void Rigidbody2D_get_velocity_Injected(ScriptingObjectPtr self, Vector2f* ret)
{
    *ret = SelfOrRaise<Rigidbody2D>(self).GetVelocity();
}
void Rigidbody2D_set_velocity_Injected(ScriptingObjectPtr self, const Vector2f* value)
{
    SelfOrRaise<Rigidbody2D>(self).SetVelocity(*value);
}
float Rigidbody2D_get_angularVelocity(ScriptingObjectPtr self)
{
    return SelfOrRaise<Rigidbody2D>(self).GetAngularVelocity();
}
void Rigidbody2D_set_angularVelocity(ScriptingObjectPtr self, float value)
{
    SelfOrRaise<Rigidbody2D>(self).SetAngularVelocity(value);
}
void Rigidbody2D_AddForce_Injected(ScriptingObjectPtr self, const Vector2f* force, int32_t mode)
{
    // The cast checks no range: the script enum's numbers must equal those of `ForceMode2D`.
    SelfOrRaise<Rigidbody2D>(self).AddForce(*force, ForceMode2D(mode));
}
} // namespace

// Each name must match the script's namespace, class and extern method exactly. It holds no
// parameter types, so a changed signature has to be changed on both sides by hand. Registration
// must come before a script first calls the method.
void RegisterBindings_SedgeEngine_PhysicsScene2D()
{
    AddInternalCall("SedgeEngine.PhysicsScene2D::Raycast_Internal_Injected", &PhysicsScene2D_Raycast_Internal_Injected);
    AddInternalCall("SedgeEngine.PhysicsScene2D::RaycastArray_Internal_Injected", &PhysicsScene2D_RaycastArray_Internal_Injected);
    AddInternalCall("SedgeEngine.PhysicsScene2D::RaycastList_Internal_Injected", &PhysicsScene2D_RaycastList_Internal_Injected);
    AddInternalCall("SedgeEngine.PhysicsScene2D::GetRayIntersectionArray_Internal_Injected",
        &PhysicsScene2D_GetRayIntersectionArray_Internal_Injected);
}

void RegisterBindings_SedgeEngine_Physics2D()
{
    AddInternalCall("SedgeEngine.Physics2D::get_queriesHitTriggers", &Physics2D_get_queriesHitTriggers);
    AddInternalCall("SedgeEngine.Physics2D::GetRayIntersectionAll_Internal_Injected", &Physics2D_GetRayIntersectionAll_Internal_Injected);
    AddInternalCall("SedgeEngine.Physics2D::OverlapCircleAll_Internal_Injected", &Physics2D_OverlapCircleAll_Internal_Injected);
}

void RegisterBindings_SedgeEngine_Rigidbody2D()
{
    // `get_` and `set_` are the names C# gives a property's accessors, so each accessor is
    // registered as a method of its own.
    AddInternalCall("SedgeEngine.Rigidbody2D::get_position_Injected", &Rigidbody2D_get_position_Injected);
    AddInternalCall("SedgeEngine.Rigidbody2D::set_position_Injected", &Rigidbody2D_set_position_Injected);
    AddInternalCall("SedgeEngine.Rigidbody2D::get_rotation", &Rigidbody2D_get_rotation);
    AddInternalCall("SedgeEngine.Rigidbody2D::set_rotation", &Rigidbody2D_set_rotation);
    AddInternalCall("SedgeEngine.Rigidbody2D::MoveRotation_Angle", &Rigidbody2D_MoveRotation_Angle);
    AddInternalCall("SedgeEngine.Rigidbody2D::get_velocity_Injected", &Rigidbody2D_get_velocity_Injected);
    AddInternalCall("SedgeEngine.Rigidbody2D::set_velocity_Injected", &Rigidbody2D_set_velocity_Injected);
    AddInternalCall("SedgeEngine.Rigidbody2D::get_angularVelocity", &Rigidbody2D_get_angularVelocity);
    AddInternalCall("SedgeEngine.Rigidbody2D::set_angularVelocity", &Rigidbody2D_set_angularVelocity);
    AddInternalCall("SedgeEngine.Rigidbody2D::AddForce_Injected", &Rigidbody2D_AddForce_Injected);
}
