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
    // The ray against this collider alone; false (and the hit cleared) on a miss.
    bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance);
};

struct BoxCollider : Collider
{
    Vector3 get_center();
    void set_center(Vector3 value);
    Vector3 get_size();
    void set_size(Vector3 value);
};

struct SphereCollider : Collider
{
};
struct CapsuleCollider : Collider
{
};
struct MeshCollider : Collider
{
};

struct Rigidbody : Component
{
};

struct Joint : Component
{
    Rigidbody* get_connectedBody();
    void set_connectedBody(Rigidbody* value);
    void set_anchor(Vector3 value);
};

struct SpringJoint : Joint
{
    void set_spring(float value);
    void set_damper(float value);
    void set_maxDistance(float value);
};

struct CharacterController : Collider
{
    // Answers the collision flags: 1 sides, 2 above, 4 below.
    int32_t Move(Vector3 motion);
    Vector3 get_velocity();
};

// One contact point of a collision, told from the receiving side (36 bytes).
struct ContactPoint
{
    Vector3 m_Point;
    Vector3 m_Normal;
    int32_t m_ThisColliderInstanceID;
    int32_t m_OtherColliderInstanceID;
    float m_Separation;

    static constexpr bool kPointerFree = true;

    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
    float get_separation() const { return m_Separation; }
    Collider* get_thisCollider() const;
    Collider* get_otherCollider() const;
};
static_assert(sizeof(ContactPoint) == 36, "the engine's contact point");

// The argument of OnCollisionEnter/Stay/Exit, filled by the engine in this
// field order: the other side's body and collider.
struct Collision : System::Object
{
    Vector3 m_Impulse;
    Vector3 m_RelativeVelocity;
    Rigidbody* m_Rigidbody;
    Collider* m_Collider;
    int32_t m_ContactCount;
    // The shared array while collision objects are reused, else the own one;
    // either may be longer than the contact count.
    sr::Array<ContactPoint>* m_ReusedContacts;
    sr::Array<ContactPoint>* m_LegacyContacts;

    Vector3 get_impulse() { return m_Impulse; }
    Vector3 get_relativeVelocity() { return m_RelativeVelocity; }
    Rigidbody* get_rigidbody() { return m_Rigidbody; }
    Collider* get_collider() { return m_Collider; }
    int32_t get_contactCount() { return m_ContactCount; }
    // The body's object when there is one, else the collider's.
    GameObject* get_gameObject();
    Transform* get_transform();
    // A copy of the valid points (a new array each call).
    sr::Array<ContactPoint>* get_contacts();
    // Raises System.ArgumentOutOfRangeException outside [0, contactCount).
    ContactPoint GetContact(int32_t index);
    int32_t GetContacts(sr::Array<ContactPoint>* contacts);
};

// The argument of OnControllerColliderHit, one per hit of a move.
struct ControllerColliderHit : System::Object
{
    CharacterController* m_Controller;
    Collider* m_Collider;
    Vector3 m_Point;
    Vector3 m_Normal;
    Vector3 m_MoveDirection;
    float m_MoveLength;
    int32_t m_Push;

    CharacterController* get_controller() { return m_Controller; }
    Collider* get_collider() { return m_Collider; }
    Vector3 get_point() { return m_Point; }
    Vector3 get_normal() { return m_Normal; }
    Vector3 get_moveDirection() { return m_MoveDirection; }
    float get_moveLength() { return m_MoveLength; }
    GameObject* get_gameObject();
    Transform* get_transform();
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
    // Every collider the ray meets within maxDistance, in no set order (never null).
    static sr::Array<RaycastHit>* RaycastAll(Ray ray, float maxDistance, int32_t layerMask);
    static sr::Array<RaycastHit>* RaycastAll(Ray ray);
};

// Declares the module's classes (and its hit record) into its image, once.
void RegisterPhysicsModule(sr::Image* image);
}  // namespace SedgeEngine
