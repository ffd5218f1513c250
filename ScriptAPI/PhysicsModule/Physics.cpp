/*
 * Connects the physics script classes to the engine and registers them with the script runtime.
 * Property and force methods forward to one named internal call each, with vectors and quaternions
 * passed by address. Ray queries on Physics narrow down overload by overload to a full form, take
 * the default scene, and have their direction scaled to length 1 before the engine sees it.
 * Contacts and single-collider hits name colliders by instance id, which is looked up when a
 * script asks for the object. Collision reads its contacts from a shared buffer and makes an array
 * of its own on demand.
 */
#include "ScriptAPI/PhysicsModule/Physics.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Self is the object the call is made on. It comes first in the C++ type but is absent from the
// name, so set_enabled(System.Boolean) takes two arguments here.
sr::InternalCall<void (*)(Self, bool)> s_SetEnabled("SedgeEngine.Collider::set_enabled(System.Boolean)");
using HitArray = sr::Array<RaycastHit>;
using ColliderArray = sr::Array<Collider*>;
// The scene is the result here and not an input: the call fills the struct it is pointed at.
sr::InternalCall<void (*)(PhysicsScene*)> s_DefaultScene("SedgeEngine.Physics::get_defaultPhysicsScene_Injected(SedgeEngine.PhysicsScene&)");
// Answers hit or no hit and nothing more. Scene and ray go by address, while distance, layer mask
// and trigger setting go by value.
sr::InternalCall<bool (*)(PhysicsScene*, Ray*, float, int32_t, QueryTriggerInteraction)> s_RaycastTest(
    "SedgeEngine.PhysicsScene::Internal_RaycastTest_Injected(SedgeEngine.PhysicsScene&,SedgeEngine.Ray&,System.Single,System.Int32,"
    "SedgeEngine.QueryTriggerInteraction)");
// The hit record sits between distance and mask, whereas the array call below takes its array
// before the distance. Each C++ type has to keep the order of its own name.
sr::InternalCall<bool (*)(PhysicsScene*, Ray*, float, RaycastHit*, int32_t, QueryTriggerInteraction)> s_Raycast(
    "SedgeEngine.PhysicsScene::Internal_Raycast_Injected(SedgeEngine.PhysicsScene&,SedgeEngine.Ray&,System.Single,"
    "SedgeEngine.RaycastHit&,System.Int32,SedgeEngine.QueryTriggerInteraction)");
sr::InternalCall<int32_t (*)(PhysicsScene*, Ray*, HitArray*, float, int32_t, QueryTriggerInteraction)> s_RaycastNonAlloc(
    "SedgeEngine.PhysicsScene::Internal_RaycastNonAlloc_Injected(SedgeEngine.PhysicsScene&,SedgeEngine.Ray&,SedgeEngine.RaycastHit[],"
    "System.Single,System.Int32,SedgeEngine.QueryTriggerInteraction)");
// Declared on Physics and not on PhysicsScene, yet it takes the scene as its first argument all
// the same.
sr::InternalCall<HitArray* (*)(PhysicsScene*, Ray*, float, int32_t, QueryTriggerInteraction)> s_RaycastAll(
    "SedgeEngine.Physics::Internal_RaycastAll_Injected(SedgeEngine.PhysicsScene&,SedgeEngine.Ray&,System.Single,System.Int32,"
    "SedgeEngine.QueryTriggerInteraction)");
// Takes a centre and a radius in place of a ray and gives colliders in place of hit records, so no
// point, normal or distance comes back.
sr::InternalCall<ColliderArray* (*)(PhysicsScene*, Vector3*, float, int32_t, QueryTriggerInteraction)> s_OverlapSphere(
    "SedgeEngine.Physics::OverlapSphere_Internal_Injected(SedgeEngine.PhysicsScene&,SedgeEngine.Vector3&,System.Single,System.Int32,"
    "SedgeEngine.QueryTriggerInteraction)");

sr::InternalCall<Rigidbody* (*)(Self)> s_AttachedRigidbody("SedgeEngine.Collider::get_attachedRigidbody()");
// The result is written through the pointer, so this getter and the setter below have the same C++
// type and the name alone tells them apart. A mixed-up pair would compile.
sr::InternalCall<void (*)(Self, Vector3*)> s_GetSphereCenter("SedgeEngine.SphereCollider::get_center_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetSphereCenter("SedgeEngine.SphereCollider::set_center_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<float (*)(Self)> s_GetRadius("SedgeEngine.SphereCollider::get_radius()");
sr::InternalCall<void (*)(Self, float)> s_SetRadius("SedgeEngine.SphereCollider::set_radius(System.Single)");

sr::InternalCall<void (*)(Self, Vector3*)> s_GetVelocity("SedgeEngine.Rigidbody::get_velocity_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetVelocity("SedgeEngine.Rigidbody::set_velocity_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_GetAngularVelocity("SedgeEngine.Rigidbody::get_angularVelocity_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetAngularVelocity("SedgeEngine.Rigidbody::set_angularVelocity_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<float (*)(Self)> s_GetDrag("SedgeEngine.Rigidbody::get_drag()");
sr::InternalCall<void (*)(Self, float)> s_SetDrag("SedgeEngine.Rigidbody::set_drag(System.Single)");
sr::InternalCall<float (*)(Self)> s_GetAngularDrag("SedgeEngine.Rigidbody::get_angularDrag()");
sr::InternalCall<void (*)(Self, float)> s_SetAngularDrag("SedgeEngine.Rigidbody::set_angularDrag(System.Single)");
sr::InternalCall<bool (*)(Self)> s_GetIsKinematic("SedgeEngine.Rigidbody::get_isKinematic()");
sr::InternalCall<void (*)(Self, bool)> s_SetIsKinematic("SedgeEngine.Rigidbody::set_isKinematic(System.Boolean)");
sr::InternalCall<void (*)(Self, Vector3*)> s_GetPosition("SedgeEngine.Rigidbody::get_position_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetPosition("SedgeEngine.Rigidbody::set_position_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Quaternion*)> s_GetRotation("SedgeEngine.Rigidbody::get_rotation_Injected(SedgeEngine.Quaternion&)");
sr::InternalCall<void (*)(Self, Quaternion*)> s_SetRotation("SedgeEngine.Rigidbody::set_rotation_Injected(SedgeEngine.Quaternion&)");
// Separate engine calls from set_position and set_rotation, although the argument types are the
// same. Exchanging them compiles but asks the engine for something else.
sr::InternalCall<void (*)(Self, Vector3*)> s_MovePosition("SedgeEngine.Rigidbody::MovePosition_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Quaternion*)> s_MoveRotation("SedgeEngine.Rigidbody::MoveRotation_Injected(SedgeEngine.Quaternion&)");
// The mode crosses as the enum itself, so the values of ForceMode have to be the numbers the
// engine expects.
sr::InternalCall<void (*)(Self, Vector3*, ForceMode)> s_AddForce(
    "SedgeEngine.Rigidbody::AddForce_Injected(SedgeEngine.Vector3&,SedgeEngine.ForceMode)");
sr::InternalCall<void (*)(Self, Vector3*, Vector3*, ForceMode)> s_AddForceAtPosition(
    "SedgeEngine.Rigidbody::AddForceAtPosition_Injected(SedgeEngine.Vector3&,SedgeEngine.Vector3&,SedgeEngine.ForceMode)");
// The two floats after the position are the radius and then the upwards modifier, in that order;
// the compiler would not notice a swap.
sr::InternalCall<void (*)(Self, float, Vector3*, float, float, ForceMode)> s_AddExplosionForce(
    "SedgeEngine.Rigidbody::AddExplosionForce_Injected(System.Single,SedgeEngine.Vector3&,System.Single,System.Single,"
    "SedgeEngine.ForceMode)");

// The engine's own hit record of a single collider's cast (44 bytes).
struct EngineRaycastHit
{
    Vector3 point;
    Vector3 normal;
    uint32_t faceID;
    float distance;
    Vector2 uv;
    // An instance id and not a pointer; Collider::Raycast turns it into a Collider.
    int32_t collider;
};
// 12 + 12 + 4 + 4 + 8 + 4 = 44, with no padding between the members. The engine writes through a
// pointer to this struct, so a smaller one would let it write past the end.
static_assert(sizeof(EngineRaycastHit) == 44, "the engine's hit record");
// Returns void: whether anything was hit comes through the bool pointer, ahead of the record.
sr::InternalCall<void (*)(Self, Ray*, float, bool*, EngineRaycastHit*)> s_ColliderRaycast(
    "SedgeEngine.Collider::Raycast_Injected(SedgeEngine.Ray&,System.Single,System.Boolean&,SedgeEngine.RaycastHit&)");

sr::InternalCall<Rigidbody* (*)(Self)> s_GetConnectedBody("SedgeEngine.Joint::get_connectedBody()");
sr::InternalCall<void (*)(Self, Rigidbody*)> s_SetConnectedBody("SedgeEngine.Joint::set_connectedBody(SedgeEngine.Rigidbody)");
sr::InternalCall<void (*)(Self, Vector3*)> s_SetAnchor("SedgeEngine.Joint::set_anchor_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, float)> s_SetSpring("SedgeEngine.SpringJoint::set_spring(System.Single)");
sr::InternalCall<void (*)(Self, float)> s_SetDamper("SedgeEngine.SpringJoint::set_damper(System.Single)");
sr::InternalCall<void (*)(Self, float)> s_SetMaxDistance("SedgeEngine.SpringJoint::set_maxDistance(System.Single)");

sr::InternalCall<int32_t (*)(Self, Vector3*)> s_Move("SedgeEngine.CharacterController::Move_Injected(SedgeEngine.Vector3&)");
sr::InternalCall<void (*)(Self, Vector3*)> s_GetControllerVelocity(
    "SedgeEngine.CharacterController::get_velocity_Injected(SedgeEngine.Vector3&)");

// The distance used by the overloads that take none, so their rays have no limit.
constexpr float kInfinity = std::numeric_limits<float>::infinity();
}  // namespace

void Collider::set_enabled(bool value)
{
    s_SetEnabled()(this, value);
}

Rigidbody* Joint::get_connectedBody() { return s_GetConnectedBody()(this); }
void Joint::set_connectedBody(Rigidbody* value) { s_SetConnectedBody()(this, value); }
void Joint::set_anchor(Vector3 value) { s_SetAnchor()(this, &value); }
void SpringJoint::set_spring(float value) { s_SetSpring()(this, value); }
void SpringJoint::set_damper(float value) { s_SetDamper()(this, value); }
void SpringJoint::set_maxDistance(float value) { s_SetMaxDistance()(this, value); }

// The engine reads the motion by address, and its int answer is passed back unchanged.
int32_t CharacterController::Move(Vector3 motion)
{
    return s_Move()(this, &motion);
}
// The Read helper further down takes a Rigidbody, so the controller follows the same pattern by
// hand: a zeroed local, the engine call, then a return by value.
Vector3 CharacterController::get_velocity()
{
    Vector3 v{};
    s_GetControllerVelocity()(this, &v);
    return v;
}

Rigidbody* Collider::get_attachedRigidbody() { return s_AttachedRigidbody()(this); }

Vector3 SphereCollider::get_center()
{
    Vector3 v{};
    s_GetSphereCenter()(this, &v);
    return v;
}
// value is a by-value parameter, so the engine gets the address of this call's own copy and the
// caller's vector cannot change. The other vector setters work the same way.
void SphereCollider::set_center(Vector3 value) { s_SetSphereCenter()(this, &value); }
float SphereCollider::get_radius() { return s_GetRadius()(this); }
void SphereCollider::set_radius(float value) { s_SetRadius()(this, value); }

namespace
{
// Shared body of the Rigidbody getters that return a struct. T cannot be deduced from the
// arguments, so callers name it, while Slot is deduced. A wrong T does not compile: reading
// s_GetRotation as a Vector3 would pass a Vector3 pointer where a Quaternion pointer is required.
template<class T, class Slot>
T Read(Rigidbody* body, Slot& slot)
{
    // Zeroed so that the result has a defined value even before the engine writes to it.
    T v{};
    slot()(body, &v);
    return v;
}
}  // namespace

Vector3 Rigidbody::get_velocity() { return Read<Vector3>(this, s_GetVelocity); }
void Rigidbody::set_velocity(Vector3 value) { s_SetVelocity()(this, &value); }
Vector3 Rigidbody::get_angularVelocity() { return Read<Vector3>(this, s_GetAngularVelocity); }
void Rigidbody::set_angularVelocity(Vector3 value) { s_SetAngularVelocity()(this, &value); }
float Rigidbody::get_drag() { return s_GetDrag()(this); }
void Rigidbody::set_drag(float value) { s_SetDrag()(this, value); }
float Rigidbody::get_angularDrag() { return s_GetAngularDrag()(this); }
void Rigidbody::set_angularDrag(float value) { s_SetAngularDrag()(this, value); }
bool Rigidbody::get_isKinematic() { return s_GetIsKinematic()(this); }
void Rigidbody::set_isKinematic(bool value) { s_SetIsKinematic()(this, value); }
Vector3 Rigidbody::get_position() { return Read<Vector3>(this, s_GetPosition); }
void Rigidbody::set_position(Vector3 value) { s_SetPosition()(this, &value); }
Quaternion Rigidbody::get_rotation() { return Read<Quaternion>(this, s_GetRotation); }
void Rigidbody::set_rotation(Quaternion value) { s_SetRotation()(this, &value); }
void Rigidbody::MovePosition(Vector3 position) { s_MovePosition()(this, &position); }
void Rigidbody::MoveRotation(Quaternion rot) { s_MoveRotation()(this, &rot); }
void Rigidbody::AddForce(Vector3 force, ForceMode mode) { s_AddForce()(this, &force, mode); }
// The short form uses ForceMode::Force, and so does the short AddForceAtPosition. Both go through
// the full version, so there is one engine call site for each.
void Rigidbody::AddForce(Vector3 force) { AddForce(force, ForceMode::Force); }
// Force first, point second. Both are Vector3, so arguments in the wrong order would compile.
void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode) { s_AddForceAtPosition()(this, &force, &position, mode); }
void Rigidbody::AddForceAtPosition(Vector3 force, Vector3 position) { AddForceAtPosition(force, position, ForceMode::Force); }
// The mode has to be given here, since there is no short form as there is for the two methods
// above.
void Rigidbody::AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius, float upwardsModifier, ForceMode mode)
{
    s_AddExplosionForce()(this, explosionForce, &explosionPosition, explosionRadius, upwardsModifier, mode);
}

namespace
{
// Id 0 stands for no collider and gives null without a lookup. For other ids the object found is
// cast without a check of its type, so the id has to belong to a collider. The cast keeps null as
// null, so a lookup that finds nothing also ends as null.
Collider* FindCollider(int32_t instanceID)
{
    return instanceID != 0 ? static_cast<Collider*>(Object::FindObjectFromInstanceID(instanceID)) : nullptr;
}

// Finds where the contacts are, or gives null if the chosen array is absent or shorter than the
// count. The reused buffer wins whenever it is set, and the legacy array is considered only
// without it. With m_ContactCount at 3, a reused buffer of 16 entries gives its data, while one of
// 2 entries gives null even if a legacy array exists. The pointer leads into that array and is not
// the caller's to free, and entries past m_ContactCount do not belong to this collision.
const ContactPoint* ValidContacts(Collision* collision)
{
    sr::Array<ContactPoint>* array = collision->m_ReusedContacts != nullptr ? collision->m_ReusedContacts : collision->m_LegacyContacts;
    return array != nullptr && array->get_Length() >= collision->m_ContactCount ? array->data() : nullptr;
}
}  // namespace

// Casts against this collider alone. The engine answers in its own record, from which point,
// normal, distance and collider are carried over to the script's RaycastHit. The ray is passed as
// given; scaling the direction to length 1 is a step of the scene queries further down.
bool Collider::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance)
{
    bool hasHit = false;
    EngineRaycastHit hit{};
    s_ColliderRaycast()(this, &ray, maxDistance, &hasHit, &hit);
    // Cleared before the test, so a miss leaves the caller with a default record and not with
    // values from an earlier cast.
    hitInfo = RaycastHit{};
    if (!hasHit)
        return false;
    hitInfo.m_Point = hit.point;
    hitInfo.m_Normal = hit.normal;
    hitInfo.m_Distance = hit.distance;
    // The engine names the collider by id while the script record holds a pointer, so it is
    // resolved here; an id of 0 gives null.
    hitInfo.m_Collider = FindCollider(hit.collider);
    return true;
}

// A contact keeps ids and not pointers, so each read looks the object up again, and the answer can
// be null.
Collider* ContactPoint::get_thisCollider() const { return FindCollider(m_ThisColliderInstanceID); }
Collider* ContactPoint::get_otherCollider() const { return FindCollider(m_OtherColliderInstanceID); }

// The body goes before the collider: when the collider sits on a child of the rigidbody's object,
// the answer is the body's object and not the child. Without a body it is the collider's own
// object, and with neither it is null.
GameObject* Collision::get_gameObject()
{
    if (m_Rigidbody != nullptr)
        return m_Rigidbody->get_gameObject();
    return m_Collider != nullptr ? m_Collider->get_gameObject() : nullptr;
}
// Uses the same order as get_gameObject, so both answers belong to the same object. A change to
// one has to be made in the other too.
Transform* Collision::get_transform()
{
    if (m_Rigidbody != nullptr)
        return m_Rigidbody->get_transform();
    return m_Collider != nullptr ? m_Collider->get_transform() : nullptr;
}
sr::Array<ContactPoint>* Collision::get_contacts()
{
    // Copied from the reused buffer on first use and kept: later reads answer the same array.
    if (m_LegacyContacts != nullptr && m_LegacyContacts->get_Length() == m_ContactCount)
        return m_LegacyContacts;
    // Reached when no array is kept or its length differs from the count. Without a reused buffer,
    // a kept array that is longer still serves as the source: 5 entries with a count of 3 lead to
    // a new array of the first 3.
    const ContactPoint* points = ValidContacts(this);
    const int32_t count = points != nullptr ? m_ContactCount : 0;
    // Made for a count of 0 as well, so a collision without usable contacts gives an empty array
    // and not null.
    sr::Array<ContactPoint>* copy = sr::Array<ContactPoint>::New(count);
    // Skips the copy when there is nothing to copy, which also keeps a null points away from
    // memcpy. The byte copy requires ContactPoint to stay trivially copyable.
    if (count > 0)
        std::memcpy(copy->data(), points, sizeof(ContactPoint) * size_t(count));
    // Replaced after the copy, because points may lead into the array that was kept until now. An
    // empty array stored for a positive count does not match that count, so the next call tries
    // again and does not settle on the empty result.
    m_LegacyContacts = copy;
    return copy;
}
// Reads one contact straight from the buffer and returns it by value, without making the array
// that get_contacts keeps.
ContactPoint Collision::GetContact(int32_t index)
{
    const ContactPoint* points = ValidContacts(this);
    // Missing contacts raise the same exception as a bad index. With a count of 3, indexes 0 to 2
    // pass and 3 raises, even if the buffer is longer. The code depends on Raise not returning,
    // since the read below would otherwise use a null pointer or a wrong index.
    if (points == nullptr || index < 0 || index >= m_ContactCount)
        sr::Raise<System::ArgumentOutOfRangeException>("index", "Index out of range of the contact points.");
    return points[index];
}
// Copies into an array the caller owns, so one array can serve many collisions without a new one
// for each.
int32_t Collision::GetContacts(sr::Array<ContactPoint>* contacts)
{
    if (contacts == nullptr)
        sr::Raise<System::ArgumentNullException>("contacts");
    const ContactPoint* points = ValidContacts(this);
    // The smaller of the two lengths limits the copy. With 5 contacts and room for 3, it copies 3
    // and returns 3. With 2 contacts it returns 2 and leaves the third entry as it was, so callers
    // have to go by the returned count and not by the array's length.
    const int32_t count = points != nullptr ? std::min(m_ContactCount, contacts->get_Length()) : 0;
    if (count > 0)
        std::memcpy(contacts->data(), points, sizeof(ContactPoint) * size_t(count));
    return count;
}

// No rigidbody is considered here, unlike in Collision, so the answer is the object the collider
// itself sits on, or null without a collider.
GameObject* ControllerColliderHit::get_gameObject()
{
    return m_Collider != nullptr ? m_Collider->get_gameObject() : nullptr;
}
Transform* ControllerColliderHit::get_transform()
{
    return m_Collider != nullptr ? m_Collider->get_transform() : nullptr;
}

namespace
{
// Filled in by the overloads that take no trigger argument.
constexpr QueryTriggerInteraction kUseGlobal = QueryTriggerInteraction::UseGlobal;

// The unit ray of a direction, false for a direction of no length (the smallest float or less).
bool UnitRay(Vector3 origin, Vector3 direction, Ray& ray)
{
    // A direction of (0, 3, 4) has length 5 and becomes (0, 0.6, 0.8). Scaling it this way makes
    // maxDistance a distance in world units, whatever length the caller's direction has.
    const float length = std::sqrt(direction.x * direction.x + direction.y * direction.y + direction.z * direction.z);
    // Written as not greater, and not as less or equal, so that a NaN length is refused too,
    // because every ordered comparison with NaN is false. A very short direction also ends here:
    // 1e-30 squared is too small for a float and counts as 0. On refusal ray is left as it was.
    if (!(length > std::numeric_limits<float>::denorm_min()))
        return false;
    ray = Ray{origin, Vector3{direction.x / length, direction.y / length, direction.z / length}};
    return true;
}
}  // namespace

// The overload for a boxed value; a second one, registered below, takes a PhysicsScene directly.
bool PhysicsScene::Equals(System::Object* other) const { return BoxedEquals(*this, other); }

// The text is made from the handle alone, so scenes with equal handles print alike.
System::String* PhysicsScene::ToString() const
{
    return SceneHandleText(m_Handle);
}

// A direction of no length answers false without reaching the engine, because the && stops after
// UnitRay. The order matters, since ray is filled in by UnitRay and used by the call.
bool PhysicsScene::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction)
{
    Ray ray{};
    return UnitRay(origin, direction, ray) && s_RaycastTest()(this, &ray, maxDistance, layerMask, queryTriggerInteraction);
}
bool PhysicsScene::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
    QueryTriggerInteraction queryTriggerInteraction)
{
    // Cleared first because the engine call may be skipped: a zero direction then returns false
    // together with an empty record.
    hitInfo = RaycastHit{};
    Ray ray{};
    // hitInfo is a reference, so its address lets the engine write straight into the caller's
    // record.
    return UnitRay(origin, direction, ray) && s_Raycast()(this, &ray, maxDistance, &hitInfo, layerMask, queryTriggerInteraction);
}
int32_t PhysicsScene::Raycast(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* raycastHits, float maxDistance, int32_t layerMask,
    QueryTriggerInteraction queryTriggerInteraction)
{
    if (raycastHits == nullptr)
        sr::Raise<System::ArgumentNullException>("results");
    Ray ray{};
    // A null array raises, but an empty one is accepted and returns 0 without an engine call, as a
    // direction of no length does. Otherwise the engine's own number is returned.
    if (raycastHits->get_Length() == 0 || !UnitRay(origin, direction, ray))
        return 0;
    return s_RaycastNonAlloc()(this, &ray, raycastHits, maxDistance, layerMask, queryTriggerInteraction);
}

// Asks the engine on each call and keeps nothing, so a query works with the scene that is the
// default at that moment. The extra engine call is part of the cost of the static queries below.
PhysicsScene Physics::get_defaultPhysicsScene()
{
    PhysicsScene scene{0};
    s_DefaultScene()(&scene);
    return scene;
}

// The full form, where the shorter overloads end up, each adding one default. Raycast(origin,
// direction) adds the infinite distance, the next adds DefaultRaycastLayers, the next kUseGlobal,
// and the fourth step arrives here with all five arguments.
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction)
{
    return get_defaultPhysicsScene().Raycast(origin, direction, maxDistance, layerMask, queryTriggerInteraction);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask)
{
    return Raycast(origin, direction, maxDistance, layerMask, kUseGlobal);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, float maxDistance) { return Raycast(origin, direction, maxDistance, DefaultRaycastLayers); }
bool Physics::Raycast(Vector3 origin, Vector3 direction) { return Raycast(origin, direction, kInfinity); }
// The same chain with a hit record. PhysicsScene::Raycast clears hitInfo, so the overloads in
// between pass the reference on and need not touch it.
bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
    QueryTriggerInteraction queryTriggerInteraction)
{
    return get_defaultPhysicsScene().Raycast(origin, direction, hitInfo, maxDistance, layerMask, queryTriggerInteraction);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask)
{
    return Raycast(origin, direction, hitInfo, maxDistance, layerMask, kUseGlobal);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance)
{
    return Raycast(origin, direction, hitInfo, maxDistance, DefaultRaycastLayers);
}
bool Physics::Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo) { return Raycast(origin, direction, hitInfo, kInfinity); }
// Takes the ray apart and uses the origin form, so the direction is scaled again and a Ray whose
// direction is not of length 1 is accepted as well. The shorter ray overloads fill in their
// defaults before they get here.
bool Physics::Raycast(Ray ray, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction)
{
    return Raycast(ray.m_Origin, ray.m_Direction, maxDistance, layerMask, queryTriggerInteraction);
}
bool Physics::Raycast(Ray ray, float maxDistance, int32_t layerMask) { return Raycast(ray, maxDistance, layerMask, kUseGlobal); }
bool Physics::Raycast(Ray ray, float maxDistance) { return Raycast(ray, maxDistance, DefaultRaycastLayers); }
bool Physics::Raycast(Ray ray) { return Raycast(ray, kInfinity); }
// Joins the origin form with a hit record, so clearing and scaling happen in one place for both
// ways of giving a ray.
bool Physics::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction)
{
    return Raycast(ray.m_Origin, ray.m_Direction, hitInfo, maxDistance, layerMask, queryTriggerInteraction);
}
bool Physics::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask)
{
    return Raycast(ray, hitInfo, maxDistance, layerMask, kUseGlobal);
}
bool Physics::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance) { return Raycast(ray, hitInfo, maxDistance, DefaultRaycastLayers); }
bool Physics::Raycast(Ray ray, RaycastHit& hitInfo) { return Raycast(ray, hitInfo, kInfinity); }

sr::Array<RaycastHit>* Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
    QueryTriggerInteraction queryTriggerInteraction)
{
    // Kept in a named local because the engine call needs its address, and the address of a
    // temporary cannot be taken.
    PhysicsScene scene = get_defaultPhysicsScene();
    Ray ray{};
    // This path calls the engine itself and not PhysicsScene::Raycast, so it has to do its own
    // direction check. A direction of no length gives an empty array, which callers can loop over
    // without a null test.
    if (!UnitRay(origin, direction, ray))
        return sr::Array<RaycastHit>::New(0);
    return s_RaycastAll()(&scene, &ray, maxDistance, layerMask, queryTriggerInteraction);
}
// The shorter forms add their defaults in the same order as Raycast: distance, then layers, then
// trigger setting.
sr::Array<RaycastHit>* Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask)
{
    return RaycastAll(origin, direction, maxDistance, layerMask, kUseGlobal);
}
sr::Array<RaycastHit>* Physics::RaycastAll(Vector3 origin, Vector3 direction, float maxDistance)
{
    return RaycastAll(origin, direction, maxDistance, DefaultRaycastLayers);
}
sr::Array<RaycastHit>* Physics::RaycastAll(Vector3 origin, Vector3 direction) { return RaycastAll(origin, direction, kInfinity); }
// Unpacks the ray for the origin form, where the length check and the scaling are done.
sr::Array<RaycastHit>* Physics::RaycastAll(Ray ray, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction)
{
    return RaycastAll(ray.m_Origin, ray.m_Direction, maxDistance, layerMask, queryTriggerInteraction);
}
sr::Array<RaycastHit>* Physics::RaycastAll(Ray ray, float maxDistance, int32_t layerMask) { return RaycastAll(ray, maxDistance, layerMask, kUseGlobal); }
sr::Array<RaycastHit>* Physics::RaycastAll(Ray ray, float maxDistance) { return RaycastAll(ray, maxDistance, DefaultRaycastLayers); }
sr::Array<RaycastHit>* Physics::RaycastAll(Ray ray) { return RaycastAll(ray, kInfinity); }

// Null and empty arrays are dealt with in PhysicsScene::Raycast, for this and the shorter
// overloads: null raises and empty returns 0.
int32_t Physics::RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask,
    QueryTriggerInteraction queryTriggerInteraction)
{
    return get_defaultPhysicsScene().Raycast(origin, direction, results, maxDistance, layerMask, queryTriggerInteraction);
}
int32_t Physics::RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask)
{
    return RaycastNonAlloc(origin, direction, results, maxDistance, layerMask, kUseGlobal);
}
int32_t Physics::RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results, float maxDistance)
{
    return RaycastNonAlloc(origin, direction, results, maxDistance, DefaultRaycastLayers);
}
int32_t Physics::RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results)
{
    return RaycastNonAlloc(origin, direction, results, kInfinity);
}
// Differs from the origin form just in how start and direction arrive; the results array is passed
// along and not copied.
int32_t Physics::RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask,
    QueryTriggerInteraction queryTriggerInteraction)
{
    return RaycastNonAlloc(ray.m_Origin, ray.m_Direction, results, maxDistance, layerMask, queryTriggerInteraction);
}
int32_t Physics::RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask)
{
    return RaycastNonAlloc(ray, results, maxDistance, layerMask, kUseGlobal);
}
int32_t Physics::RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results, float maxDistance)
{
    return RaycastNonAlloc(ray, results, maxDistance, DefaultRaycastLayers);
}
int32_t Physics::RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results) { return RaycastNonAlloc(ray, results, kInfinity); }


// There is no direction to check, so position and radius go to the engine as given.
sr::Array<Collider*>* Physics::OverlapSphere(Vector3 position, float radius, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction)
{
    PhysicsScene scene = get_defaultPhysicsScene();
    return s_OverlapSphere()(&scene, &position, radius, layerMask, queryTriggerInteraction);
}
// Starts from AllLayers, while the short raycasts start from DefaultRaycastLayers. The two kinds
// of query can therefore look at different layers when called with their defaults.
sr::Array<Collider*>* Physics::OverlapSphere(Vector3 position, float radius) { return OverlapSphere(position, radius, AllLayers, kUseGlobal); }

void RegisterPhysicsModule(sr::Image* image)
{
    // A null image is ignored without an error. Finding Physics, the last class defined below,
    // shows that this image has been done already, so a repeated call adds nothing. The test is
    // made per image, so another image gets definitions of its own.
    if (image == nullptr || sr::FindClass(image, "SedgeEngine", "Physics") != nullptr)
        return;
    RegisterPhysicsHitRecords(image, nullptr);
    // Defined ahead of the collider classes that name it as their base. They list no enabled,
    // attachedRigidbody or Raycast entries of their own.
    sr::DefineClass<Collider, Component>(image, "SedgeEngine", "Collider")
        .Method<&Collider::set_enabled>("set_enabled", {"value"})
        .Method<&Collider::get_attachedRigidbody>("get_attachedRigidbody")
        .Method<&Collider::Raycast>("Raycast", {"ray", "hitInfo", "maxDistance"});
    // (The shipped scripts call none of its members: its box is the scene's.)
    sr::DefineClass<BoxCollider, Collider>(image, "SedgeEngine", "BoxCollider");
    sr::DefineClass<SphereCollider, Collider>(image, "SedgeEngine", "SphereCollider")
        .Method<&SphereCollider::get_center>("get_center")
        .Method<&SphereCollider::set_center>("set_center", {"value"})
        .Method<&SphereCollider::get_radius>("get_radius")
        .Method<&SphereCollider::set_radius>("set_radius", {"value"});
    // Registered without members, as is MeshCollider, so the types exist by name for scripts and
    // bring nothing beyond what Collider offers.
    sr::DefineClass<CapsuleCollider, Collider>(image, "SedgeEngine", "CapsuleCollider");
    sr::DefineClass<MeshCollider, Collider>(image, "SedgeEngine", "MeshCollider");
    // Names are tied to the C++ constants, so the numbers are kept in the declaration of ForceMode
    // and are not repeated here.
    sr::DefineEnum<ForceMode>(image, "SedgeEngine", "ForceMode")
        .EnumValue("Force", ForceMode::Force)
        .EnumValue("Acceleration", ForceMode::Acceleration)
        .EnumValue("Impulse", ForceMode::Impulse)
        .EnumValue("VelocityChange", ForceMode::VelocityChange);
    using R = Rigidbody;
    // AddForce and AddForceAtPosition have two versions each, so a cast has to pick one for each
    // entry. The other methods have a single version and are given directly. The parameter names
    // in braces have to follow the order of the C++ parameters.
    sr::DefineClass<R, Component>(image, "SedgeEngine", "Rigidbody")
        .Method<&R::get_velocity>("get_velocity")
        .Method<&R::set_velocity>("set_velocity", {"value"})
        .Method<&R::get_angularVelocity>("get_angularVelocity")
        .Method<&R::set_angularVelocity>("set_angularVelocity", {"value"})
        .Method<&R::get_drag>("get_drag")
        .Method<&R::set_drag>("set_drag", {"value"})
        .Method<&R::get_angularDrag>("get_angularDrag")
        .Method<&R::set_angularDrag>("set_angularDrag", {"value"})
        .Method<&R::get_isKinematic>("get_isKinematic")
        .Method<&R::set_isKinematic>("set_isKinematic", {"value"})
        .Method<&R::get_position>("get_position")
        .Method<&R::set_position>("set_position", {"value"})
        .Method<&R::get_rotation>("get_rotation")
        .Method<&R::set_rotation>("set_rotation", {"value"})
        .Method<&R::MovePosition>("MovePosition", {"position"})
        .Method<&R::MoveRotation>("MoveRotation", {"rot"})
        .Method<static_cast<void (R::*)(Vector3, ForceMode)>(&R::AddForce)>("AddForce", {"force", "mode"})
        .Method<static_cast<void (R::*)(Vector3)>(&R::AddForce)>("AddForce", {"force"})
        .Method<static_cast<void (R::*)(Vector3, Vector3, ForceMode)>(&R::AddForceAtPosition)>("AddForceAtPosition", {"force", "position", "mode"})
        .Method<static_cast<void (R::*)(Vector3, Vector3)>(&R::AddForceAtPosition)>("AddForceAtPosition", {"force", "position"})
        .Method<&R::AddExplosionForce>(
            "AddExplosionForce", {"explosionForce", "explosionPosition", "explosionRadius", "upwardsModifier", "mode"});
    // Comes before SpringJoint, which names it as its base; the connected body and the anchor are
    // registered here and not again there.
    sr::DefineClass<Joint, Component>(image, "SedgeEngine", "Joint")
        .Method<&Joint::get_connectedBody>("get_connectedBody")
        .Method<&Joint::set_connectedBody>("set_connectedBody", {"value"})
        .Method<&Joint::set_anchor>("set_anchor", {"value"});
    sr::DefineClass<SpringJoint, Joint>(image, "SedgeEngine", "SpringJoint")
        .Method<&SpringJoint::set_spring>("set_spring", {"value"})
        .Method<&SpringJoint::set_damper>("set_damper", {"value"})
        .Method<&SpringJoint::set_maxDistance>("set_maxDistance", {"value"});
    // Derives from Collider and not from Rigidbody, so it registers a velocity getter of its own,
    // with a different engine call behind it.
    sr::DefineClass<CharacterController, Collider>(image, "SedgeEngine", "CharacterController")
        .Method<&CharacterController::Move>("Move", {"motion"})
        .Method<&CharacterController::get_velocity>("get_velocity");
    using CP = ContactPoint;
    // The two id fields are private, and get_thisCollider and get_otherCollider are how a script
    // gets from them to objects.
    sr::DefineValueType<CP>(image, "SedgeEngine", "ContactPoint")
        .Field("m_Point", &CP::m_Point, sr::kFieldPrivate)
        .Field("m_Normal", &CP::m_Normal, sr::kFieldPrivate)
        .Field("m_ThisColliderInstanceID", &CP::m_ThisColliderInstanceID, sr::kFieldPrivate)
        .Field("m_OtherColliderInstanceID", &CP::m_OtherColliderInstanceID, sr::kFieldPrivate)
        .Field("m_Separation", &CP::m_Separation, sr::kFieldPrivate)
        .Method<&CP::get_point>("get_point")
        .Method<&CP::get_normal>("get_normal")
        .Method<&CP::get_separation>("get_separation")
        .Method<&CP::get_thisCollider>("get_thisCollider")
        .Method<&CP::get_otherCollider>("get_otherCollider");
    using C = Collision;
    // A class, while ContactPoint is a value type. Scripts therefore hold a reference to one
    // Collision, and the array that get_contacts stores in m_LegacyContacts is still there on the
    // next read.
    sr::DefineClass<C, System::Object>(image, "SedgeEngine", "Collision")
        .Field("m_Impulse", &C::m_Impulse, sr::kFieldPrivate)
        .Field("m_RelativeVelocity", &C::m_RelativeVelocity, sr::kFieldPrivate)
        .Field("m_Rigidbody", &C::m_Rigidbody, sr::kFieldPrivate)
        .Field("m_Collider", &C::m_Collider, sr::kFieldPrivate)
        .Field("m_ContactCount", &C::m_ContactCount, sr::kFieldPrivate)
        .Field("m_ReusedContacts", &C::m_ReusedContacts, sr::kFieldPrivate)
        .Field("m_LegacyContacts", &C::m_LegacyContacts, sr::kFieldPrivate)
        .Method<&C::get_impulse>("get_impulse")
        .Method<&C::get_relativeVelocity>("get_relativeVelocity")
        .Method<&C::get_rigidbody>("get_rigidbody")
        .Method<&C::get_collider>("get_collider")
        .Method<&C::get_contactCount>("get_contactCount")
        .Method<&C::get_gameObject>("get_gameObject")
        .Method<&C::get_transform>("get_transform")
        .Method<&C::get_contacts>("get_contacts")
        .Method<&C::GetContact>("GetContact", {"index"})
        .Method<&C::GetContacts>("GetContacts", {"contacts"});
    using H = ControllerColliderHit;
    // m_Push is registered as a field only; the list has no getter for it, unlike the other
    // fields.
    sr::DefineClass<H, System::Object>(image, "SedgeEngine", "ControllerColliderHit")
        .Field("m_Controller", &H::m_Controller, sr::kFieldPrivate)
        .Field("m_Collider", &H::m_Collider, sr::kFieldPrivate)
        .Field("m_Point", &H::m_Point, sr::kFieldPrivate)
        .Field("m_Normal", &H::m_Normal, sr::kFieldPrivate)
        .Field("m_MoveDirection", &H::m_MoveDirection, sr::kFieldPrivate)
        .Field("m_MoveLength", &H::m_MoveLength, sr::kFieldPrivate)
        .Field("m_Push", &H::m_Push, sr::kFieldPrivate)
        .Method<&H::get_controller>("get_controller")
        .Method<&H::get_collider>("get_collider")
        .Method<&H::get_point>("get_point")
        .Method<&H::get_normal>("get_normal")
        .Method<&H::get_moveDirection>("get_moveDirection")
        .Method<&H::get_moveLength>("get_moveLength")
        .Method<&H::get_gameObject>("get_gameObject")
        .Method<&H::get_transform>("get_transform");
    // UseGlobal is the value the short query overloads pass, so a script that names no setting and
    // one that names UseGlobal get the same query.
    sr::DefineEnum<QueryTriggerInteraction>(image, "SedgeEngine", "QueryTriggerInteraction")
        .EnumValue("UseGlobal", QueryTriggerInteraction::UseGlobal)
        .EnumValue("Ignore", QueryTriggerInteraction::Ignore)
        .EnumValue("Collide", QueryTriggerInteraction::Collide);
    using QTI = QueryTriggerInteraction;
    using S = PhysicsScene;
    using SceneTest = bool (S::*)(Vector3, Vector3, float, int32_t, QTI);
    using SceneHit = bool (S::*)(Vector3, Vector3, RaycastHit&, float, int32_t, QTI);
    using SceneArray = int32_t (S::*)(Vector3, Vector3, sr::Array<RaycastHit>*, float, int32_t, QTI);
    // The three Raycast versions differ in their third parameter, which is a distance, a hit
    // record or an array, and the aliases above spell out those types for the casts. Equals is
    // overloaded as well, and its casts include const because that is part of a member function's
    // type.
    sr::DefineValueType<S>(image, "SedgeEngine", "PhysicsScene")
        .Field("m_Handle", &S::m_Handle, sr::kFieldPrivate)
        .Method<&S::get_handle>("get_handle")
        .Method<static_cast<bool (S::*)(System::Object*) const>(&S::Equals)>("Equals", {"other"})
        .Method<static_cast<bool (S::*)(S) const>(&S::Equals)>("Equals", {"other"})
        .Method<&S::GetHashCode>("GetHashCode")
        .Method<&S::ToString>("ToString")
        .Method<static_cast<SceneTest>(&S::Raycast)>("Raycast", {"origin", "direction", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<SceneHit>(&S::Raycast)>(
            "Raycast", {"origin", "direction", "hitInfo", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<SceneArray>(&S::Raycast)>(
            "Raycast", {"origin", "direction", "raycastHits", "maxDistance", "layerMask", "queryTriggerInteraction"});
    using P = Physics;
    using V = Vector3;
    using Hit = RaycastHit&;
    using Hits = sr::Array<RaycastHit>*;
    using Found = sr::Array<Collider*>*;
    // These methods are static, so the casts use plain function pointers, (*) and not (P::*). An
    // overload is open to scripts through its own entry, so one added in C++ needs a line here as
    // well. The origin and ray forms take their parameter names separately, and the braces have to
    // match the cast beside them in number and order.
    sr::DefineClass<P, System::Object>(image, "SedgeEngine", "Physics")
        .Method<&P::get_defaultPhysicsScene>("get_defaultPhysicsScene")
        .Method<static_cast<bool (*)(V, V, float, int32_t, QTI)>(&P::Raycast)>(
            "Raycast", {"origin", "direction", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<bool (*)(V, V, float, int32_t)>(&P::Raycast)>("Raycast", {"origin", "direction", "maxDistance", "layerMask"})
        .Method<static_cast<bool (*)(V, V, float)>(&P::Raycast)>("Raycast", {"origin", "direction", "maxDistance"})
        .Method<static_cast<bool (*)(V, V)>(&P::Raycast)>("Raycast", {"origin", "direction"})
        .Method<static_cast<bool (*)(V, V, Hit, float, int32_t, QTI)>(&P::Raycast)>(
            "Raycast", {"origin", "direction", "hitInfo", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<bool (*)(V, V, Hit, float, int32_t)>(&P::Raycast)>(
            "Raycast", {"origin", "direction", "hitInfo", "maxDistance", "layerMask"})
        .Method<static_cast<bool (*)(V, V, Hit, float)>(&P::Raycast)>("Raycast", {"origin", "direction", "hitInfo", "maxDistance"})
        .Method<static_cast<bool (*)(V, V, Hit)>(&P::Raycast)>("Raycast", {"origin", "direction", "hitInfo"})
        .Method<static_cast<bool (*)(Ray, float, int32_t, QTI)>(&P::Raycast)>(
            "Raycast", {"ray", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<bool (*)(Ray, float, int32_t)>(&P::Raycast)>("Raycast", {"ray", "maxDistance", "layerMask"})
        .Method<static_cast<bool (*)(Ray, float)>(&P::Raycast)>("Raycast", {"ray", "maxDistance"})
        .Method<static_cast<bool (*)(Ray)>(&P::Raycast)>("Raycast", {"ray"})
        .Method<static_cast<bool (*)(Ray, Hit, float, int32_t, QTI)>(&P::Raycast)>(
            "Raycast", {"ray", "hitInfo", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<bool (*)(Ray, Hit, float, int32_t)>(&P::Raycast)>("Raycast", {"ray", "hitInfo", "maxDistance", "layerMask"})
        .Method<static_cast<bool (*)(Ray, Hit, float)>(&P::Raycast)>("Raycast", {"ray", "hitInfo", "maxDistance"})
        .Method<static_cast<bool (*)(Ray, Hit)>(&P::Raycast)>("Raycast", {"ray", "hitInfo"})
        .Method<static_cast<Hits (*)(V, V, float, int32_t, QTI)>(&P::RaycastAll)>(
            "RaycastAll", {"origin", "direction", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<Hits (*)(V, V, float, int32_t)>(&P::RaycastAll)>("RaycastAll", {"origin", "direction", "maxDistance", "layerMask"})
        .Method<static_cast<Hits (*)(V, V, float)>(&P::RaycastAll)>("RaycastAll", {"origin", "direction", "maxDistance"})
        .Method<static_cast<Hits (*)(V, V)>(&P::RaycastAll)>("RaycastAll", {"origin", "direction"})
        .Method<static_cast<Hits (*)(Ray, float, int32_t, QTI)>(&P::RaycastAll)>(
            "RaycastAll", {"ray", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<Hits (*)(Ray, float, int32_t)>(&P::RaycastAll)>("RaycastAll", {"ray", "maxDistance", "layerMask"})
        .Method<static_cast<Hits (*)(Ray, float)>(&P::RaycastAll)>("RaycastAll", {"ray", "maxDistance"})
        .Method<static_cast<Hits (*)(Ray)>(&P::RaycastAll)>("RaycastAll", {"ray"})
        .Method<static_cast<int32_t (*)(Ray, Hits, float, int32_t, QTI)>(&P::RaycastNonAlloc)>(
            "RaycastNonAlloc", {"ray", "results", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<int32_t (*)(Ray, Hits, float, int32_t)>(&P::RaycastNonAlloc)>(
            "RaycastNonAlloc", {"ray", "results", "maxDistance", "layerMask"})
        .Method<static_cast<int32_t (*)(Ray, Hits, float)>(&P::RaycastNonAlloc)>("RaycastNonAlloc", {"ray", "results", "maxDistance"})
        .Method<static_cast<int32_t (*)(Ray, Hits)>(&P::RaycastNonAlloc)>("RaycastNonAlloc", {"ray", "results"})
        .Method<static_cast<int32_t (*)(V, V, Hits, float, int32_t, QTI)>(&P::RaycastNonAlloc)>(
            "RaycastNonAlloc", {"origin", "direction", "results", "maxDistance", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<int32_t (*)(V, V, Hits, float, int32_t)>(&P::RaycastNonAlloc)>(
            "RaycastNonAlloc", {"origin", "direction", "results", "maxDistance", "layerMask"})
        .Method<static_cast<int32_t (*)(V, V, Hits, float)>(&P::RaycastNonAlloc)>(
            "RaycastNonAlloc", {"origin", "direction", "results", "maxDistance"})
        .Method<static_cast<int32_t (*)(V, V, Hits)>(&P::RaycastNonAlloc)>("RaycastNonAlloc", {"origin", "direction", "results"})
        .Method<static_cast<Found (*)(V, float, int32_t, QTI)>(&P::OverlapSphere)>(
            "OverlapSphere", {"position", "radius", "layerMask", "queryTriggerInteraction"})
        .Method<static_cast<Found (*)(V, float)>(&P::OverlapSphere)>("OverlapSphere", {"position", "radius"});
}
}  // namespace SedgeEngine
