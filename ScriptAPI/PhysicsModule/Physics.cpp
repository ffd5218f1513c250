#include "ScriptAPI/PhysicsModule/Physics.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "ScriptAPI/CoreModule/GameObject.h"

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

sr::InternalCall<sr::Array<RaycastHit>* (*)(int32_t*, Ray*, float, int32_t, int32_t)> s_RaycastAll(
    "SedgeEngine.Physics::Internal_RaycastAll_Injected(SedgeEngine.PhysicsScene&,SedgeEngine.Ray&,System.Single,System.Int32,"
    "SedgeEngine.QueryTriggerInteraction)");
sr::InternalCall<void (*)(int32_t*)> s_DefaultScene("SedgeEngine.Physics::get_defaultPhysicsScene_Injected(SedgeEngine.PhysicsScene&)");

// The engine's own hit record of a single collider's cast (44 bytes).
struct EngineRaycastHit
{
    Vector3 point;
    Vector3 normal;
    uint32_t faceID;
    float distance;
    Vector2 uv;
    int32_t collider;
};
static_assert(sizeof(EngineRaycastHit) == 44, "the engine's hit record");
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

Rigidbody* Joint::get_connectedBody() { return s_GetConnectedBody()(this); }
void Joint::set_connectedBody(Rigidbody* value) { s_SetConnectedBody()(this, value); }
void Joint::set_anchor(Vector3 value) { s_SetAnchor()(this, &value); }
void SpringJoint::set_spring(float value) { s_SetSpring()(this, value); }
void SpringJoint::set_damper(float value) { s_SetDamper()(this, value); }
void SpringJoint::set_maxDistance(float value) { s_SetMaxDistance()(this, value); }

int32_t CharacterController::Move(Vector3 motion)
{
    return s_Move()(this, &motion);
}
Vector3 CharacterController::get_velocity()
{
    Vector3 v{};
    s_GetControllerVelocity()(this, &v);
    return v;
}

namespace
{
Collider* FindCollider(int32_t instanceID)
{
    return instanceID != 0 ? static_cast<Collider*>(Object::FindObjectFromInstanceID(instanceID)) : nullptr;
}

const ContactPoint* ValidContacts(Collision* collision)
{
    sr::Array<ContactPoint>* array = collision->m_ReusedContacts != nullptr ? collision->m_ReusedContacts : collision->m_LegacyContacts;
    return array != nullptr && array->get_Length() >= collision->m_ContactCount ? array->data() : nullptr;
}
}  // namespace

bool Collider::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance)
{
    bool hasHit = false;
    EngineRaycastHit hit{};
    s_ColliderRaycast()(this, &ray, maxDistance, &hasHit, &hit);
    hitInfo = RaycastHit{};
    if (!hasHit)
        return false;
    hitInfo.m_Point = hit.point;
    hitInfo.m_Normal = hit.normal;
    hitInfo.m_Distance = hit.distance;
    hitInfo.m_Collider = FindCollider(hit.collider);
    return true;
}

Collider* ContactPoint::get_thisCollider() const { return FindCollider(m_ThisColliderInstanceID); }
Collider* ContactPoint::get_otherCollider() const { return FindCollider(m_OtherColliderInstanceID); }

GameObject* Collision::get_gameObject()
{
    if (m_Rigidbody != nullptr)
        return m_Rigidbody->get_gameObject();
    return m_Collider != nullptr ? m_Collider->get_gameObject() : nullptr;
}
Transform* Collision::get_transform()
{
    if (m_Rigidbody != nullptr)
        return m_Rigidbody->get_transform();
    return m_Collider != nullptr ? m_Collider->get_transform() : nullptr;
}
sr::Array<ContactPoint>* Collision::get_contacts()
{
    const ContactPoint* points = ValidContacts(this);
    const int32_t count = points != nullptr ? m_ContactCount : 0;
    sr::Array<ContactPoint>* copy = sr::Array<ContactPoint>::New(count);
    if (count > 0)
        std::memcpy(copy->data(), points, sizeof(ContactPoint) * size_t(count));
    return copy;
}
ContactPoint Collision::GetContact(int32_t index)
{
    const ContactPoint* points = ValidContacts(this);
    if (points == nullptr || index < 0 || index >= m_ContactCount)
        sr::Raise<System::ArgumentOutOfRangeException>("index", "Index out of range of the contact points.");
    return points[index];
}
int32_t Collision::GetContacts(sr::Array<ContactPoint>* contacts)
{
    if (contacts == nullptr)
        sr::Raise<System::ArgumentNullException>("contacts");
    const ContactPoint* points = ValidContacts(this);
    const int32_t count = points != nullptr ? std::min(m_ContactCount, contacts->get_Length()) : 0;
    if (count > 0)
        std::memcpy(contacts->data(), points, sizeof(ContactPoint) * size_t(count));
    return count;
}

GameObject* ControllerColliderHit::get_gameObject()
{
    return m_Collider != nullptr ? m_Collider->get_gameObject() : nullptr;
}
Transform* ControllerColliderHit::get_transform()
{
    return m_Collider != nullptr ? m_Collider->get_transform() : nullptr;
}

bool Physics::Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask)
{
    hitInfo = RaycastHit{};
    return s_Raycast()(&ray, maxDistance, layerMask, &hitInfo);
}
sr::Array<RaycastHit>* Physics::RaycastAll(Ray ray, float maxDistance, int32_t layerMask)
{
    int32_t scene = 0;
    s_DefaultScene()(&scene);
    // The ray's direction made unit, as every cast takes it.
    ray = Ray::Create(ray.m_Origin, ray.m_Direction);
    return s_RaycastAll()(&scene, &ray, maxDistance, layerMask, 0);
}
sr::Array<RaycastHit>* Physics::RaycastAll(Ray ray) { return RaycastAll(ray, kInfinity, DefaultRaycastLayers); }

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
        .Method<&Collider::set_enabled>("set_enabled", {"value"})
        .Method<&Collider::Raycast>("Raycast", {"ray", "hitInfo", "maxDistance"});
    sr::DefineClass<BoxCollider, Collider>(image, "SedgeEngine", "BoxCollider")
        .Method<&BoxCollider::get_center>("get_center")
        .Method<&BoxCollider::set_center>("set_center", {"value"})
        .Method<&BoxCollider::get_size>("get_size")
        .Method<&BoxCollider::set_size>("set_size", {"value"});
    sr::DefineClass<SphereCollider, Collider>(image, "SedgeEngine", "SphereCollider");
    sr::DefineClass<CapsuleCollider, Collider>(image, "SedgeEngine", "CapsuleCollider");
    sr::DefineClass<MeshCollider, Collider>(image, "SedgeEngine", "MeshCollider");
    sr::DefineClass<Rigidbody, Component>(image, "SedgeEngine", "Rigidbody");
    sr::DefineClass<Joint, Component>(image, "SedgeEngine", "Joint")
        .Method<&Joint::get_connectedBody>("get_connectedBody")
        .Method<&Joint::set_connectedBody>("set_connectedBody", {"value"})
        .Method<&Joint::set_anchor>("set_anchor", {"value"});
    sr::DefineClass<SpringJoint, Joint>(image, "SedgeEngine", "SpringJoint")
        .Method<&SpringJoint::set_spring>("set_spring", {"value"})
        .Method<&SpringJoint::set_damper>("set_damper", {"value"})
        .Method<&SpringJoint::set_maxDistance>("set_maxDistance", {"value"});
    sr::DefineClass<CharacterController, Collider>(image, "SedgeEngine", "CharacterController")
        .Method<&CharacterController::Move>("Move", {"motion"})
        .Method<&CharacterController::get_velocity>("get_velocity");
    using CP = ContactPoint;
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
