#pragma once
// "SedgeEngine.PhysicsModule.dll": SedgeEngine.Physics (ray casts against the
// scene's colliders), SedgeEngine.Collider and SedgeEngine.BoxCollider, over
// the engine's physics module. Without the engine's calls each raises
// System.MissingMethodException.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace SedgeEngine
{
struct Rigidbody;

struct Collider : Component
{
    void set_enabled(bool value);
    // The body the collider belongs to, or null.
    Rigidbody* get_attachedRigidbody();
    // The ray against this collider alone; false (and the hit cleared) on a miss.
    bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance);
};

struct BoxCollider : Collider
{
};

struct SphereCollider : Collider
{
    Vector3 get_center();
    void set_center(Vector3 value);
    float get_radius();
    void set_radius(float value);
};
struct CapsuleCollider : Collider
{
};
struct MeshCollider : Collider
{
};

enum class ForceMode : int32_t
{
    Force = 0,
    Acceleration = 5,
    Impulse = 1,
    VelocityChange = 2,
};

struct Rigidbody : Component
{
    Vector3 get_velocity();
    void set_velocity(Vector3 value);
    Vector3 get_angularVelocity();
    void set_angularVelocity(Vector3 value);
    float get_drag();
    void set_drag(float value);
    float get_angularDrag();
    void set_angularDrag(float value);
    bool get_isKinematic();
    void set_isKinematic(bool value);
    Vector3 get_position();
    void set_position(Vector3 value);
    Quaternion get_rotation();
    void set_rotation(Quaternion value);
    void MovePosition(Vector3 position);
    void MoveRotation(Quaternion rot);
    void AddForce(Vector3 force, ForceMode mode);
    void AddForce(Vector3 force);
    void AddForceAtPosition(Vector3 force, Vector3 position, ForceMode mode);
    void AddForceAtPosition(Vector3 force, Vector3 position);
    void AddExplosionForce(float explosionForce, Vector3 explosionPosition, float explosionRadius, float upwardsModifier, ForceMode mode);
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
    // The valid points, copied on first use and the same array after.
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

// What a query does with trigger colliders.
enum class QueryTriggerInteraction : int32_t
{
    UseGlobal = 0,  // as the physics settings' "queries hit triggers" says
    Ignore = 1,
    Collide = 2,
};

// A 3D physics scene by its engine handle.
struct PhysicsScene
{
    int32_t m_Handle;

    static constexpr bool kPointerFree = true;

    int32_t get_handle() const { return m_Handle; }
    // Equal to a boxed scene of the same handle.
    bool Equals(System::Object* other) const;
    bool Equals(PhysicsScene other) const { return m_Handle == other.m_Handle; }
    int32_t GetHashCode() const { return m_Handle; }
    System::String* ToString() const;

    // The scene-level ray forms: a direction of no length meets nothing and
    // never reaches the engine; others are made unit first.
    bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction);
    bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
        QueryTriggerInteraction queryTriggerInteraction);
    // Hits written to the front of `raycastHits` (at most its length).
    int32_t Raycast(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* raycastHits, float maxDistance, int32_t layerMask,
        QueryTriggerInteraction queryTriggerInteraction);
};

struct Physics : System::Object
{
    // The layer every cast leaves out unless its mask names it.
    static constexpr int32_t IgnoreRaycastLayer = 1 << 2;
    static constexpr int32_t DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int32_t AllLayers = -1;

    static PhysicsScene get_defaultPhysicsScene();

    // Whether the ray meets a collider within maxDistance.
    static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction);
    static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask);
    static bool Raycast(Vector3 origin, Vector3 direction, float maxDistance);
    static bool Raycast(Vector3 origin, Vector3 direction);
    // The nearest collider the ray meets within maxDistance; false (and the hit
    // cleared) when none does.
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask,
        QueryTriggerInteraction queryTriggerInteraction);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance, int32_t layerMask);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo, float maxDistance);
    static bool Raycast(Vector3 origin, Vector3 direction, RaycastHit& hitInfo);
    static bool Raycast(Ray ray, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction);
    static bool Raycast(Ray ray, float maxDistance, int32_t layerMask);
    static bool Raycast(Ray ray, float maxDistance);
    static bool Raycast(Ray ray);
    static bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction);
    static bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance, int32_t layerMask);
    static bool Raycast(Ray ray, RaycastHit& hitInfo, float maxDistance);
    static bool Raycast(Ray ray, RaycastHit& hitInfo);

    // Every collider the ray meets within maxDistance, in no set order (never null).
    static sr::Array<RaycastHit>* RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask,
        QueryTriggerInteraction queryTriggerInteraction);
    static sr::Array<RaycastHit>* RaycastAll(Vector3 origin, Vector3 direction, float maxDistance, int32_t layerMask);
    static sr::Array<RaycastHit>* RaycastAll(Vector3 origin, Vector3 direction, float maxDistance);
    static sr::Array<RaycastHit>* RaycastAll(Vector3 origin, Vector3 direction);
    static sr::Array<RaycastHit>* RaycastAll(Ray ray, float maxDistance, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction);
    static sr::Array<RaycastHit>* RaycastAll(Ray ray, float maxDistance, int32_t layerMask);
    static sr::Array<RaycastHit>* RaycastAll(Ray ray, float maxDistance);
    static sr::Array<RaycastHit>* RaycastAll(Ray ray);

    // The hits written to the front of `results`; raises System.ArgumentNullException for null.
    static int32_t RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask,
        QueryTriggerInteraction queryTriggerInteraction);
    static int32_t RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask);
    static int32_t RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results, float maxDistance);
    static int32_t RaycastNonAlloc(Ray ray, sr::Array<RaycastHit>* results);
    static int32_t RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask,
        QueryTriggerInteraction queryTriggerInteraction);
    static int32_t RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results, float maxDistance, int32_t layerMask);
    static int32_t RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results, float maxDistance);
    static int32_t RaycastNonAlloc(Vector3 origin, Vector3 direction, sr::Array<RaycastHit>* results);

    // The colliders touching the sphere (every layer unless masked; never null).
    static sr::Array<Collider*>* OverlapSphere(Vector3 position, float radius, int32_t layerMask, QueryTriggerInteraction queryTriggerInteraction);
    static sr::Array<Collider*>* OverlapSphere(Vector3 position, float radius);
};

// Declares the module's classes (and its hit record) into its image, once.
void RegisterPhysicsModule(sr::Image* image);
}  // namespace SedgeEngine
