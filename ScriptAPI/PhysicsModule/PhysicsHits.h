#pragma once
// The hit records the 3D and 2D physics queries answer with, as script value
// types of their modules. Only the members their callers read are kept.
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "ScriptAPI/CoreModule/Component.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
inline constexpr char kPhysicsModuleAssembly[] = "SedgeEngine.PhysicsModule.dll";
inline constexpr char kPhysics2DModuleAssembly[] = "SedgeEngine.Physics2DModule.dll";

struct Collider;
struct Rigidbody;

struct RaycastHit
{
    Vector3 m_Point;
    Vector3 m_Normal;
    float m_Distance;
    // The collider component that was hit.
    Component* m_Collider;

    Vector3 get_point() const { return m_Point; }
    Vector3 get_normal() const { return m_Normal; }
    float get_distance() const { return m_Distance; }
    // The hit collider; null when nothing was hit or it has been destroyed since.
    Collider* get_collider() const;
    // That collider's body, or null.
    Rigidbody* get_rigidbody() const;
};

struct Collider2D;

// The engine's 2D hit record copied whole (36 bytes); the collider crosses as
// its instance id and is looked up when read.
struct RaycastHit2D
{
    Vector2 m_Centroid;
    Vector2 m_Point;
    Vector2 m_Normal;
    float m_Distance;
    float m_Fraction;
    int32_t m_Collider;

    static constexpr bool kPointerFree = true;

    Vector2 get_centroid() const { return m_Centroid; }
    Vector2 get_point() const { return m_Point; }
    Vector2 get_normal() const { return m_Normal; }
    float get_distance() const { return m_Distance; }
    float get_fraction() const { return m_Fraction; }
    // The hit collider, null when nothing was hit or it is gone.
    Collider2D* get_collider() const;
};
static_assert(sizeof(RaycastHit2D) == 36, "the engine's 2D hit record");

// The text form of a 3D or 2D physics scene handle: "(handle)".
System::String* SceneHandleText(int32_t handle);

// Declares "SedgeEngine.RaycastHit" into the 3D module's image and
// "SedgeEngine.RaycastHit2D" into the 2D one's (each once).
void RegisterPhysicsHitRecords(sr::Image* physics, sr::Image* physics2D);
}  // namespace SedgeEngine
