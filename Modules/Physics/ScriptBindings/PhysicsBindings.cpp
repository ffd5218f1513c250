/*
 * Scripts reach the 3D physics through the functions in the unnamed namespace: these unwrap what
 * the script passes, call the engine and hand the answer back in the script's form. Scene queries
 * take a scene handle and a ray or position by pointer, go through PhysicsQuery, and treat a null
 * scene, ray or position as finding nothing. Component calls turn self into the engine object with
 * SelfOrRaise and forward to one method of it. No state is kept here between calls. A function
 * becomes reachable only through its AddInternalCall line in one of the register functions at the
 * end, so adding a call means touching both places.
 */
#include "Modules/Physics/ScriptBindings/PhysicsBindings.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "Modules/Physics/PhysicsManager.h"

#include "Modules/Physics/Public/CharacterController.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"

namespace
{
// The script hit record as the script class lays it out.
struct ScriptRaycastHit
{
    // Field order and sizes have to match the script class, because arrays of this record are
    // written in place. With an 8-byte reference, collider sits at offset 32 behind 4 bytes of
    // padding and the record takes 40 bytes, so it can't stand in for the 44-byte RaycastHit.
    Vector3f point;
    Vector3f normal;
    float distance;
    ScriptingObjectPtr collider;
};

// Gives handle 0 while there is no physics manager, so a caller gets a number in either case and
// can't tell the two apart by it.
int32_t DefaultScene()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetDefaultPhysicsSceneHandle() : 0;
}

// The engine's hit in the script's record; the collider goes in as a reference.
void StoreScriptHit(ScriptRaycastHit& to, const RaycastHit& from)
{
    // faceID and uv have no field in the script's record, so they are dropped in this copy.
    to.point = from.point;
    to.normal = from.normal;
    to.distance = from.distance;
    // The engine's hit names its collider by instance ID, so the object is looked up again and
    // then its script wrapper. The reference is stored through StoreManagedRef and not by plain
    // assignment because the target can be an element inside a managed array.
    StoreManagedRef(&to.collider, ManagedWrapperForObject(Object::IDToPointer(from.collider)));
}

// ---- the scene queries by handle ----

bool PhysicsScene_Internal_RaycastTest_Injected(const int32_t* scene, const Ray* ray, float maxDistance, int32_t layerMask, int32_t triggers)
{
    // A null scene or ray reads as "nothing hit" and raises nothing in the script.
    if (scene == nullptr || ray == nullptr)
        return false;
    // maxDistance arrives third from the script but goes last to the query. Distance, mask and
    // trigger mode are all plain numbers, so a mixed-up order could convert silently.
    return PhysicsQuery::RaycastTest(*scene, *ray, layerMask, QueryTriggerInteraction(triggers), maxDistance);
}

// The script's record is written only on a hit. After false it still holds whatever it held before
// the call, so the return value has to be looked at first.
bool PhysicsScene_Internal_Raycast_Injected(const int32_t* scene, const Ray* ray, float maxDistance, ScriptRaycastHit* hit, int32_t layerMask,
    int32_t triggers)
{
    if (scene == nullptr || ray == nullptr || hit == nullptr)
        return false;
    // The query fills an engine record on the stack, since its layout differs from the script's;
    // StoreScriptHit then translates it.
    RaycastHit found{};
    if (!PhysicsQuery::Raycast(*scene, *ray, found, layerMask, QueryTriggerInteraction(triggers), maxDistance))
        return false;
    StoreScriptHit(*hit, found);
    return true;
}

// Fills an array the script owns and returns how many elements were written. With 8 elements and 3
// hits, elements 0 to 2 are replaced, 3 to 7 keep their old contents and the result is 3.
int32_t PhysicsScene_Internal_RaycastNonAlloc_Injected(const int32_t* scene, const Ray* ray, System::Array* results, float maxDistance,
    int32_t layerMask, int32_t triggers)
{
    // The array is checked before the scene and ray, so a null array raises even when the other
    // arguments would have ended the call with 0. It also has to come before the element size and
    // length are read.
    NotNullOrRaise(results, "results");
    // An array of other records raises here rather than being written past its elements.
    CheckArrayElementSizeOrRaise(results, sizeof(ScriptRaycastHit));
    // The script's array length is the limit for the whole call. An empty array returns 0 without
    // running a query.
    const uint32_t capacity = ScriptingArrayLength(results);
    if (scene == nullptr || ray == nullptr || capacity == 0)
        return 0;
    // The buffer has exactly as many records as the query is allowed to report, so a count within
    // that limit indexes both found and results inside their bounds.
    std::vector<RaycastHit> found(capacity);
    const int count = PhysicsQuery::RaycastNonAlloc(*scene, *ray, found.data(), int(capacity), layerMask, QueryTriggerInteraction(triggers),
        maxDistance);
    // The element size passed for the address is the one checked above; the two must stay the
    // same, or hits would land between elements.
    for (int i = 0; i < count; ++i)
        StoreScriptHit(*static_cast<ScriptRaycastHit*>(ManagedArrayElementAddress(results, i, int(sizeof(ScriptRaycastHit)))), found[size_t(i)]);
    return count;
}

// Every hit along the ray, as a new array of the script's hit records (empty, never null, without hits).
System::Array* Physics_Internal_RaycastAll_Injected(const int32_t* scene, const Ray* ray, float maxDistance, int32_t layerMask,
    int32_t triggers)
{
    // With a null scene or ray this stays empty and the code below still builds an array, of
    // length 0.
    std::vector<RaycastHit> found;
    if (scene != nullptr && ray != nullptr)
        found = PhysicsQuery::RaycastAll(*scene, *ray, layerMask, QueryTriggerInteraction(triggers), maxDistance);
    // These blank records only give the array its length and initial contents. The hits are stored
    // straight into the array's elements afterwards, so no script reference is ever held in this
    // native vector.
    std::vector<ScriptRaycastHit> values(found.size());
    System::Array* array = ScriptingArrayFromValues(FindManagedClass("SedgeEngine.PhysicsModule.dll", "SedgeEngine", "RaycastHit"),
        values.data(), values.size(), sizeof(ScriptRaycastHit));
    // Runs after the array exists because StoreScriptHit writes references into its elements.
    // Order is kept: found[i] becomes element i.
    for (size_t i = 0; i < found.size(); ++i)
        StoreScriptHit(*static_cast<ScriptRaycastHit*>(ManagedArrayElementAddress(array, intptr_t(i), int(sizeof(ScriptRaycastHit)))), found[i]);
    return array;
}

// A null ret is ignored here, while the vector getters of the bodies below write through ret
// directly.
void Physics_get_defaultPhysicsScene_Injected(int32_t* ret)
{
    if (ret != nullptr)
        *ret = DefaultScene();
}

// Returns the colliders themselves and not hit records, so the script gets an array of references
// of the Collider class.
System::Array* Physics_OverlapSphere_Internal_Injected(const int32_t* scene, const Vector3f* position, float radius, int32_t layerMask,
    int32_t triggers)
{
    std::vector<Collider*> found;
    if (scene != nullptr && position != nullptr)
        found = PhysicsQuery::OverlapSphere(*scene, *position, radius, layerMask, QueryTriggerInteraction(triggers));
    // A list of Collider pointers can't be passed off as a list of Object pointers, so each one is
    // converted to its base in a second vector.
    std::vector<Object*> objects(found.begin(), found.end());
    return ScriptingArrayFromObjects(FindManagedClass("SedgeEngine.PhysicsModule.dll", "SedgeEngine", "Collider"), objects.data(),
        objects.size());
}


// ---- bodies ----

void Rigidbody_get_velocity_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = SelfOrRaise<Rigidbody>(self).GetVelocity(); }
// Calls that pass a vector, rotation, ray or scene handle do so by pointer and carry the _Injected
// suffix; those that pass only plain numbers, bools or object references go without it. The vector
// and rotation pointers of the body calls are dereferenced directly, so the caller has to supply
// real storage.
void Rigidbody_set_velocity_Injected(ScriptingObjectPtr self, const Vector3f* v) { SelfOrRaise<Rigidbody>(self).SetVelocity(*v); }
void Rigidbody_get_angularVelocity_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = SelfOrRaise<Rigidbody>(self).GetAngularVelocity(); }
void Rigidbody_set_angularVelocity_Injected(ScriptingObjectPtr self, const Vector3f* v) { SelfOrRaise<Rigidbody>(self).SetAngularVelocity(*v); }
float Rigidbody_get_drag(ScriptingObjectPtr self) { return SelfOrRaise<Rigidbody>(self).GetDrag(); }
void Rigidbody_set_drag(ScriptingObjectPtr self, float v) { SelfOrRaise<Rigidbody>(self).SetDrag(v); }
float Rigidbody_get_angularDrag(ScriptingObjectPtr self) { return SelfOrRaise<Rigidbody>(self).GetAngularDrag(); }
void Rigidbody_set_angularDrag(ScriptingObjectPtr self, float v) { SelfOrRaise<Rigidbody>(self).SetAngularDrag(v); }
bool Rigidbody_get_isKinematic(ScriptingObjectPtr self) { return SelfOrRaise<Rigidbody>(self).GetIsKinematic(); }
void Rigidbody_set_isKinematic(ScriptingObjectPtr self, bool v) { SelfOrRaise<Rigidbody>(self).SetIsKinematic(v); }
void Rigidbody_get_position_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = SelfOrRaise<Rigidbody>(self).GetPosition(); }
// Passes the same two flags as set_rotation below, so a script sees position and rotation set
// under the same options.
void Rigidbody_set_position_Injected(ScriptingObjectPtr self, const Vector3f* v) { SelfOrRaise<Rigidbody>(self).SetPosition(*v, true, false); }
void Rigidbody_get_rotation_Injected(ScriptingObjectPtr self, Quaternionf* ret) { *ret = SelfOrRaise<Rigidbody>(self).GetRotation(); }
void Rigidbody_set_rotation_Injected(ScriptingObjectPtr self, const Quaternionf* q) { SelfOrRaise<Rigidbody>(self).SetRotation(*q, true, false); }
void Rigidbody_MovePosition_Injected(ScriptingObjectPtr self, const Vector3f* v) { SelfOrRaise<Rigidbody>(self).MovePosition(*v); }
void Rigidbody_MoveRotation_Injected(ScriptingObjectPtr self, const Quaternionf* q) { SelfOrRaise<Rigidbody>(self).MoveRotation(*q); }
// mode travels as a plain integer and is neither checked nor translated here; its meaning is up to
// Rigidbody.
void Rigidbody_AddForce_Injected(ScriptingObjectPtr self, const Vector3f* force, int32_t mode) { SelfOrRaise<Rigidbody>(self).AddForce(*force, mode); }
void Rigidbody_AddForceAtPosition_Injected(ScriptingObjectPtr self, const Vector3f* force, const Vector3f* position, int32_t mode)
{
    SelfOrRaise<Rigidbody>(self).AddForceAtPosition(*force, *position, mode);
}
// force is a single strength here and not a vector as in AddForce, because position and radius
// describe where the push comes from.
void Rigidbody_AddExplosionForce_Injected(ScriptingObjectPtr self, float force, const Vector3f* position, float radius, float upwards,
    int32_t mode)
{
    SelfOrRaise<Rigidbody>(self).AddExplosionForce(force, *position, radius, upwards, mode);
}

// ---- colliders ----

int32_t CharacterController_Move_Injected(ScriptingObjectPtr self, const Vector3f* motion)
{
    // The integer from the controller goes back unchanged. The controller tests expect 0 when
    // there is no kit controller to move.
    return SelfOrRaise<CharacterController>(self).Move(*motion);
}
void CharacterController_get_velocity_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = SelfOrRaise<CharacterController>(self).GetVelocity(); }

// This collider alone; the engine's whole hit record, all zero on a miss.
void Collider_Raycast_Injected(ScriptingObjectPtr self, const Ray* ray, float maxDistance, bool* hasHit, RaycastHit* hit)
{
    // Unlike the scene queries, a null ray raises here. Both checks come before any output is
    // written.
    Collider& collider = SelfOrRaise<Collider>(self);
    NotNullOrRaise(ray, "ray");
    RaycastHit found{};
    const bool met = collider.Raycast(*ray, found, maxDistance);
    // Clears the record again after a miss, so nothing the collider may have left in it reaches
    // the script.
    if (!met)
        found = RaycastHit{};
    // Either output may be null and is then skipped; the other is still written.
    if (hasHit != nullptr)
        *hasHit = met;
    if (hit != nullptr)
        *hit = found;
}

// ---- joints ----

ScriptingObjectPtr Joint_get_connectedBody(ScriptingObjectPtr self)
{
    // The getter wraps the body object, while the setter below hands the joint an instance ID.
    return ManagedWrapperForObject(SelfOrRaise<Sedge::Joint>(self).GetConnectedBody());
}
void Joint_set_connectedBody(ScriptingObjectPtr self, ScriptingObjectPtr body)
{
    // Null or a destroyed body clears the connection.
    Rigidbody* connected = NativeOrNull<Rigidbody>(body);
    // The joint takes an ID, with 0 for no body. That is why body goes through NativeOrNull above
    // while self has to be a live joint.
    SelfOrRaise<Sedge::Joint>(self).SetConnectedBody(connected != nullptr ? connected->GetInstanceID() : 0);
}
void Joint_set_anchor_Injected(ScriptingObjectPtr self, const Vector3f* anchor) { SelfOrRaise<Sedge::Joint>(self).SetAnchor(*anchor); }
void SpringJoint_set_spring(ScriptingObjectPtr self, float v) { SelfOrRaise<Sedge::SpringJoint>(self).SetSpring(v); }
void SpringJoint_set_damper(ScriptingObjectPtr self, float v) { SelfOrRaise<Sedge::SpringJoint>(self).SetDamper(v); }
void SpringJoint_set_maxDistance(ScriptingObjectPtr self, float v) { SelfOrRaise<Sedge::SpringJoint>(self).SetMaxDistance(v); }

ScriptingObjectPtr Collider_get_attachedRigidbody(ScriptingObjectPtr self)
{
    // A collider with no Rigidbody has a null attached body, as a lone box does in the collider
    // tests.
    return ManagedWrapperForObject(SelfOrRaise<Collider>(self).GetAttachedRigidbody());
}

void SphereCollider_get_center_Injected(ScriptingObjectPtr self, Vector3f* ret) { *ret = SelfOrRaise<SphereCollider>(self).GetCenter(); }
void SphereCollider_set_center_Injected(ScriptingObjectPtr self, const Vector3f* v) { SelfOrRaise<SphereCollider>(self).SetCenter(*v); }
float SphereCollider_get_radius(ScriptingObjectPtr self) { return SelfOrRaise<SphereCollider>(self).GetRadius(); }
void SphereCollider_set_radius(ScriptingObjectPtr self, float v) { SelfOrRaise<SphereCollider>(self).SetRadius(v); }

void Collider_set_enabled(ScriptingObjectPtr self, bool enabled)
{
    // More than a flag: disabling removes the collider's shape from the scene and enabling makes a
    // new one, so a shape pointer kept across this call is stale.
    SelfOrRaise<Collider>(self).SetEnabled(enabled);
}

}

// The strings are matched by name with the script side, and the compiler can't check them:
// namespace, class, method and suffix must be spelled exactly as declared there. These functions
// stand outside the unnamed namespace so that other sources can call them through the header.
void RegisterBindings_SedgeEngine_Physics()
{
    AddInternalCall("SedgeEngine.Physics::get_defaultPhysicsScene_Injected", &Physics_get_defaultPhysicsScene_Injected);
    AddInternalCall("SedgeEngine.Physics::Internal_RaycastAll_Injected", &Physics_Internal_RaycastAll_Injected);
    // "Internal" stands after the method name here but before it in the ray casts, so the name
    // can't be derived from its neighbours.
    AddInternalCall("SedgeEngine.Physics::OverlapSphere_Internal_Injected", &Physics_OverlapSphere_Internal_Injected);
}

void RegisterBindings_SedgeEngine_Joint()
{
    AddInternalCall("SedgeEngine.Joint::get_connectedBody", &Joint_get_connectedBody);
    AddInternalCall("SedgeEngine.Joint::set_connectedBody", &Joint_set_connectedBody);
    AddInternalCall("SedgeEngine.Joint::set_anchor_Injected", &Joint_set_anchor_Injected);
}

void RegisterBindings_SedgeEngine_SpringJoint()
{
    AddInternalCall("SedgeEngine.SpringJoint::set_spring", &SpringJoint_set_spring);
    AddInternalCall("SedgeEngine.SpringJoint::set_damper", &SpringJoint_set_damper);
    AddInternalCall("SedgeEngine.SpringJoint::set_maxDistance", &SpringJoint_set_maxDistance);
}

// Not all queries that take a scene handle are here: RaycastAll and OverlapSphere take one too but
// are registered under Physics.
void RegisterBindings_SedgeEngine_PhysicsScene()
{
    AddInternalCall("SedgeEngine.PhysicsScene::Internal_RaycastTest_Injected", &PhysicsScene_Internal_RaycastTest_Injected);
    AddInternalCall("SedgeEngine.PhysicsScene::Internal_Raycast_Injected", &PhysicsScene_Internal_Raycast_Injected);
    AddInternalCall("SedgeEngine.PhysicsScene::Internal_RaycastNonAlloc_Injected", &PhysicsScene_Internal_RaycastNonAlloc_Injected);
}

void RegisterBindings_SedgeEngine_Rigidbody()
{
    AddInternalCall("SedgeEngine.Rigidbody::get_velocity_Injected", &Rigidbody_get_velocity_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::set_velocity_Injected", &Rigidbody_set_velocity_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::get_angularVelocity_Injected", &Rigidbody_get_angularVelocity_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::set_angularVelocity_Injected", &Rigidbody_set_angularVelocity_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::get_drag", &Rigidbody_get_drag);
    AddInternalCall("SedgeEngine.Rigidbody::set_drag", &Rigidbody_set_drag);
    AddInternalCall("SedgeEngine.Rigidbody::get_angularDrag", &Rigidbody_get_angularDrag);
    AddInternalCall("SedgeEngine.Rigidbody::set_angularDrag", &Rigidbody_set_angularDrag);
    AddInternalCall("SedgeEngine.Rigidbody::get_isKinematic", &Rigidbody_get_isKinematic);
    AddInternalCall("SedgeEngine.Rigidbody::set_isKinematic", &Rigidbody_set_isKinematic);
    AddInternalCall("SedgeEngine.Rigidbody::get_position_Injected", &Rigidbody_get_position_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::set_position_Injected", &Rigidbody_set_position_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::get_rotation_Injected", &Rigidbody_get_rotation_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::set_rotation_Injected", &Rigidbody_set_rotation_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::MovePosition_Injected", &Rigidbody_MovePosition_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::MoveRotation_Injected", &Rigidbody_MoveRotation_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::AddForce_Injected", &Rigidbody_AddForce_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::AddForceAtPosition_Injected", &Rigidbody_AddForceAtPosition_Injected);
    AddInternalCall("SedgeEngine.Rigidbody::AddExplosionForce_Injected", &Rigidbody_AddExplosionForce_Injected);
}

void RegisterBindings_SedgeEngine_CharacterController()
{
    AddInternalCall("SedgeEngine.CharacterController::Move_Injected", &CharacterController_Move_Injected);
    AddInternalCall("SedgeEngine.CharacterController::get_velocity_Injected", &CharacterController_get_velocity_Injected);
}

void RegisterBindings_SedgeEngine_SphereCollider()
{
    AddInternalCall("SedgeEngine.SphereCollider::get_center_Injected", &SphereCollider_get_center_Injected);
    AddInternalCall("SedgeEngine.SphereCollider::set_center_Injected", &SphereCollider_set_center_Injected);
    AddInternalCall("SedgeEngine.SphereCollider::get_radius", &SphereCollider_get_radius);
    AddInternalCall("SedgeEngine.SphereCollider::set_radius", &SphereCollider_set_radius);
}

void RegisterBindings_SedgeEngine_Collider()
{
    AddInternalCall("SedgeEngine.Collider::set_enabled", &Collider_set_enabled);
    AddInternalCall("SedgeEngine.Collider::get_attachedRigidbody", &Collider_get_attachedRigidbody);
    AddInternalCall("SedgeEngine.Collider::Raycast_Injected", &Collider_Raycast_Injected);
}
