#pragma once
// "SedgeEngine.Physics2DModule.dll": SedgeEngine.Physics2D and PhysicsScene2D
// (the 2D scene queries), Rigidbody2D, the collider classes, and the records
// the engine fills for scripts: RaycastHit2D, ContactFilter2D, ContactPoint2D
// and Collision2D. Without the engine's calls each raises
// System.MissingMethodException.
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

namespace SedgeEngine
{
struct Rigidbody2D;

struct Collider2D : Behaviour
{
};
struct BoxCollider2D : Collider2D
{
};
struct CircleCollider2D : Collider2D
{
};
struct PolygonCollider2D : Collider2D
{
};

enum class ForceMode2D : int32_t
{
    Force = 0,
    Impulse = 1,
};

struct Rigidbody2D : Component
{
    Vector2 get_position();
    void set_position(Vector2 value);
    float get_rotation();
    void set_rotation(float value);
    void MoveRotation(float angle);
    Vector2 get_velocity();
    void set_velocity(Vector2 value);
    float get_angularVelocity();
    void set_angularVelocity(float value);
    void AddForce(Vector2 force, ForceMode2D mode);
    void AddForce(Vector2 force);
};

// Which colliders a query reports (28 bytes, handed to the engine unchanged).
struct ContactFilter2D
{
    bool m_UseTriggers;
    bool m_UseLayerMask;
    bool m_UseDepth;
    bool m_UseOutsideDepth;
    bool m_UseNormalAngle;
    bool m_UseOutsideNormalAngle;
    int32_t m_LayerMask;
    float m_MinDepth;
    float m_MaxDepth;
    float m_MinNormalAngle;  // degrees
    float m_MaxNormalAngle;

    static constexpr bool kPointerFree = true;
    // The largest normal angle a filter keeps.
    static constexpr float kNormalAngleUpperLimit = 359.9999f;

    // Depths that are infinite or not a number become the float range, normal
    // angles are held in [0, 359.9999]; each pair is put in order.
    void ClampRanges();
    // The filter of the layer-mask queries: triggers as the settings say, the
    // given layers and depth range.
    static ContactFilter2D MakeLayerDepthFilter(int32_t layerMask, float minDepth, float maxDepth);
};
static_assert(sizeof(ContactFilter2D) == 28, "the engine's query filter");

// One contact point as the engine writes it (56 bytes); the objects cross as
// instance ids.
struct ContactPoint2D
{
    Vector2 m_Point;
    Vector2 m_Normal;
    Vector2 m_RelativeVelocity;
    float m_Separation;
    float m_NormalImpulse;
    float m_TangentImpulse;
    int32_t m_Collider;
    int32_t m_OtherCollider;
    int32_t m_Rigidbody;
    int32_t m_OtherRigidbody;
    int32_t m_Enabled;

    static constexpr bool kPointerFree = true;

    Vector2 get_point() const { return m_Point; }
    Vector2 get_normal() const { return m_Normal; }
    Vector2 get_relativeVelocity() const { return m_RelativeVelocity; }
    float get_separation() const { return m_Separation; }
    float get_normalImpulse() const { return m_NormalImpulse; }
    float get_tangentImpulse() const { return m_TangentImpulse; }
    bool get_enabled() const { return m_Enabled != 0; }
    Collider2D* get_collider() const;
    Collider2D* get_otherCollider() const;
    Rigidbody2D* get_rigidbody() const;
    Rigidbody2D* get_otherRigidbody() const;
};
static_assert(sizeof(ContactPoint2D) == 56, "the engine's contact point");

// The argument of OnCollisionEnter2D/Stay2D/Exit2D, filled by the engine in
// this field order. "collider" is the one that hit the receiver.
struct Collision2D : System::Object
{
    int32_t m_Collider;
    int32_t m_OtherCollider;
    int32_t m_Rigidbody;
    int32_t m_OtherRigidbody;
    Vector2 m_RelativeVelocity;
    int32_t m_Enabled;
    int32_t m_ContactCount;
    // The shared array while collision objects are reused, else the own one;
    // either may be longer than the contact count.
    sr::Array<ContactPoint2D>* m_SharedContacts;
    sr::Array<ContactPoint2D>* m_OwnContacts;

    Collider2D* get_collider();
    Collider2D* get_otherCollider();
    Rigidbody2D* get_rigidbody();
    Rigidbody2D* get_otherRigidbody();
    // The game object of the body hit, else of the collider hit.
    GameObject* get_gameObject();
    Transform* get_transform();
    Vector2 get_relativeVelocity() { return m_RelativeVelocity; }
    bool get_enabled() { return m_Enabled != 0; }
    int32_t get_contactCount() { return m_ContactCount; }
    // A copy of the valid points (a new array each call).
    sr::Array<ContactPoint2D>* get_contacts();
    // Point index; raises System.ArgumentOutOfRangeException outside [0, contactCount).
    ContactPoint2D GetContact(int32_t index);
    // Copies as many points as fit; returns the number copied.
    int32_t GetContacts(sr::Array<ContactPoint2D>* contacts);
};

// A 2D physics scene by its engine handle.
struct PhysicsScene2D
{
    int32_t m_Handle;

    static constexpr bool kPointerFree = true;

    int32_t get_handle() const { return m_Handle; }
    // Equal to a boxed 2D scene of the same handle.
    bool Equals(System::Object* other) const;
    bool Equals(PhysicsScene2D other) const { return m_Handle == other.m_Handle; }
    int32_t GetHashCode() const { return m_Handle; }
    System::String* ToString() const;

    RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask);
    RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance, ContactFilter2D contactFilter);
    // The containers' forms raise System.ArgumentNullException ("results") for null.
    int32_t Raycast(Vector2 origin, Vector2 direction, float distance, ContactFilter2D contactFilter,
        sr::Array<RaycastHit2D>* results);
    int32_t Raycast(Vector2 origin, Vector2 direction, float distance, ContactFilter2D contactFilter,
        System::Collections::Generic::List<RaycastHit2D>* results);
    int32_t GetRayIntersection(Ray ray, float distance, sr::Array<RaycastHit2D>* results, int32_t layerMask);
};

struct Physics2D : System::Object
{
    static constexpr int32_t IgnoreRaycastLayer = 1 << 2;
    static constexpr int32_t DefaultRaycastLayers = ~IgnoreRaycastLayer;
    static constexpr int32_t AllLayers = -1;

    // The engine's default scene: every static query runs there.
    static PhysicsScene2D get_defaultPhysicsScene();
    static bool get_queriesHitTriggers();

    // The first hit along the ray (zeroed when none).
    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth, float maxDepth);
    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask, float minDepth);
    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance, int32_t layerMask);
    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction, float distance);
    static RaycastHit2D Raycast(Vector2 origin, Vector2 direction);
    // The hits written to a container, by the filter given; the count.
    static int32_t Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter, sr::Array<RaycastHit2D>* results, float distance);
    static int32_t Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter, sr::Array<RaycastHit2D>* results);
    static int32_t Raycast(Vector2 origin, Vector2 direction, ContactFilter2D contactFilter,
        System::Collections::Generic::List<RaycastHit2D>* results, float distance);

    static sr::Array<RaycastHit2D>* GetRayIntersectionAll(Ray ray, float distance, int32_t layerMask);
    static sr::Array<RaycastHit2D>* GetRayIntersectionAll(Ray ray, float distance);
    static sr::Array<RaycastHit2D>* GetRayIntersectionAll(Ray ray);
    static int32_t GetRayIntersectionNonAlloc(Ray ray, sr::Array<RaycastHit2D>* results, float distance, int32_t layerMask);
    static int32_t GetRayIntersectionNonAlloc(Ray ray, sr::Array<RaycastHit2D>* results, float distance);
    static int32_t GetRayIntersectionNonAlloc(Ray ray, sr::Array<RaycastHit2D>* results);

    // The colliders overlapping the circle, sorted as the engine answers them.
    static sr::Array<Collider2D*>* OverlapCircleAll(Vector2 point, float radius, int32_t layerMask, float minDepth, float maxDepth);
    static sr::Array<Collider2D*>* OverlapCircleAll(Vector2 point, float radius, int32_t layerMask);
    static sr::Array<Collider2D*>* OverlapCircleAll(Vector2 point, float radius);
};

// Declares the module's classes (and its hit record) into its image, once.
void RegisterPhysics2DModule(sr::Image* image);
}  // namespace SedgeEngine
