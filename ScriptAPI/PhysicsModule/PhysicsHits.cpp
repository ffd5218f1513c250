/*
 * Turns the colliders stored in ray hit records into objects, and declares those records to the
 * script runtime. The 3D record keeps an object reference that is checked on every read, while the
 * 2D record keeps an instance id that is looked up on every read. The rigidbody of a 3D hit is
 * reached through its collider, so it follows the same checks.
 */
#include "ScriptAPI/PhysicsModule/PhysicsHits.h"

#include <cstdio>

#include "ScriptAPI/PhysicsModule/Physics.h"
#include "ScriptAPI/PhysicsModule/Physics2D.h"

namespace SedgeEngine
{
Collider2D* RaycastHit2D::get_collider() const
{
    // Id 0 means no collider, as in the zeroed record of a ray that hit nothing, so the lookup is
    // skipped.
    return m_Collider != 0 ? static_cast<Collider2D*>(Object::FindObjectFromInstanceID(m_Collider)) : nullptr;
}

System::String* SceneHandleText(int32_t handle)
{
    // The longest text, "(-2147483648)", takes 13 characters and the terminator, 14 of the 16
    // bytes.
    char text[16];
    std::snprintf(text, sizeof(text), "(%d)", int(handle));
    return sr::Str(text);
}

Collider* RaycastHit::get_collider() const
{
    // A destroyed collider reads as null; so does anything that is not a collider.
    if (!Object::op_Implicit(m_Collider) || !sr::IsInstanceOf(m_Collider, sr::ClassOf<Collider>()))
        return nullptr;
    return static_cast<Collider*>(m_Collider);
}

Rigidbody* RaycastHit::get_rigidbody() const
{
    // Going through the getter rather than the field keeps a destroyed collider from being asked
    // for its body.
    Collider* collider = get_collider();
    return collider != nullptr ? collider->get_attachedRigidbody() : nullptr;
}

void RegisterPhysicsHitRecords(sr::Image* physics, sr::Image* physics2D)
{
    // Either image may be null, which skips its record. The class lookup makes a repeated call
    // harmless: a record already declared in its image is not declared again.
    if (physics != nullptr && sr::FindClass(physics, "SedgeEngine", "RaycastHit") == nullptr)
        sr::DefineValueType<RaycastHit>(physics, "SedgeEngine", "RaycastHit")
            .Field("m_Point", &RaycastHit::m_Point, sr::kFieldPrivate)
            .Field("m_Normal", &RaycastHit::m_Normal, sr::kFieldPrivate)
            .Field("m_Distance", &RaycastHit::m_Distance, sr::kFieldPrivate)
            .Field("m_Collider", &RaycastHit::m_Collider, sr::kFieldPrivate)
            .Method<&RaycastHit::get_point>("get_point")
            .Method<&RaycastHit::get_normal>("get_normal")
            .Method<&RaycastHit::get_distance>("get_distance")
            .Method<&RaycastHit::get_collider>("get_collider")
            .Method<&RaycastHit::get_rigidbody>("get_rigidbody");
    if (physics2D != nullptr && sr::FindClass(physics2D, "SedgeEngine", "RaycastHit2D") == nullptr)
        sr::DefineValueType<RaycastHit2D>(physics2D, "SedgeEngine", "RaycastHit2D")
            .Field("m_Centroid", &RaycastHit2D::m_Centroid, sr::kFieldPrivate)
            .Field("m_Point", &RaycastHit2D::m_Point, sr::kFieldPrivate)
            .Field("m_Normal", &RaycastHit2D::m_Normal, sr::kFieldPrivate)
            .Field("m_Distance", &RaycastHit2D::m_Distance, sr::kFieldPrivate)
            .Field("m_Fraction", &RaycastHit2D::m_Fraction, sr::kFieldPrivate)
            .Field("m_Collider", &RaycastHit2D::m_Collider, sr::kFieldPrivate)
            .Method<&RaycastHit2D::get_centroid>("get_centroid")
            .Method<&RaycastHit2D::get_point>("get_point")
            .Method<&RaycastHit2D::get_normal>("get_normal")
            .Method<&RaycastHit2D::get_distance>("get_distance")
            .Method<&RaycastHit2D::get_fraction>("get_fraction")
            .Method<&RaycastHit2D::get_collider>("get_collider");
}
}  // namespace SedgeEngine
