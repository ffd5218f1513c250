/*
 * Gives a collider its sphere shape, sized from a local radius and the Transform's scale and
 * placed by a local centre. Changes to the radius or scale replace the shape's geometry and
 * refresh the attached body's mass, while changes to the centre go through UpdatePose. The setters
 * store their value even without a shape, and Create reads the radius when it builds one.
 */
#include <algorithm>
#include <cmath>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(SphereCollider, kClassSphereCollider)
IMPLEMENT_OBJECT_SERIALIZE(SphereCollider)

namespace
{
void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}
} // namespace

template<class TransferFunction>
void SphereCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Center, "m_Center");
}

// A sphere cannot stretch, so the largest absolute axis scale wins: radius 0.5 under scale (1, -3,
// 2) gives 1.5. The floor of 1e-5 keeps a zero radius or scale from producing an empty sphere.
float SphereCollider::GetGlobalRadius(const Vector3f& factor)
{
    const Vector3f s = OwnTransform().GetLossyScale();
    const float largest = std::max({std::fabs(s.x * factor.x), std::fabs(s.y * factor.y), std::fabs(s.z * factor.z)});
    return std::max(std::fabs(m_Radius * largest), 1e-5f);
}

void SphereCollider::SetRadius(float radius)
{
    CompleteJobs();
    m_Radius = radius;
    if (m_Shape == nullptr)
        return;
    SetShapeGeometry(physx::PxGeometry::Sphere(GetGlobalRadius(Vector3f(1, 1, 1))));
    UpdateAttachedBodyMass();
}

void SphereCollider::SetCenter(const Vector3f& center)
{
    CompleteJobs();
    m_Center = center;
    if (m_Shape != nullptr)
        UpdatePose(true);
}

void SphereCollider::Create(Rigidbody* ignore)
{
    CompleteJobs();
    // Drops the old shape first, so that creating again does not leave two.
    if (m_Shape != nullptr)
        Cleanup();
    CreateWithGeometry(physx::PxGeometry::Sphere(GetGlobalRadius(Vector3f(1, 1, 1))), ignore);
}

void SphereCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    CompleteJobs();
    SetShapeGeometry(physx::PxGeometry::Sphere(GetGlobalRadius(Vector3f(1, 1, 1))));
    UpdateAttachedBodyMass();
}

void SphereCollider::UpdatePose(bool updateMass)
{
    CompleteJobs();
    if (m_Shape == nullptr)
        return;
    // Without a body the collider's static actor is moved; with one, the shape's local pose on
    // that body changes.
    if (GetAttachedRigidbody() == nullptr)
    {
        UpdateStaticActorPoseWithCenter(m_Center);
        return;
    }
    UpdateBodyLocalPose(updateMass);
}

ShapeFrame SphereCollider::GetShapeFrame(Transform& transform) { return GetShapeFrameWithCenter(transform, m_Center); }

void SphereCollider::UpdateStaticActorPose() { UpdateStaticActorPoseWithCenter(m_Center); }

AABB SphereCollider::GetBoundsAt(Transform& transform)
{
    AABB box = Super::GetBoundsAt(transform);
    // The extent comes from the base class, and the box is then centred on the sphere's
    // transformed centre.
    if (m_Shape != nullptr)
        box.SetCenterAndExtent(transform.TransformPoint(m_Center), box.GetExtent());
    return box;
}

void SphereCollider::AwakeFromLoad(AwakeFromLoadMode mode)
{
    // Runs the loaded values through the setters so an existing shape picks them up.
    if (m_Shape != nullptr)
    {
        SetRadius(m_Radius);
        SetCenter(m_Center);
    }
    Super::AwakeFromLoad(mode);
}

void SphereCollider::Reset()
{
    Super::Reset();
    m_Radius = 0.5f;
    m_Center = Vector3f(0, 0, 0);
}

// Unlike Reset, this uses the setters, so a live shape changes too.
void SphereCollider::ResetFromContext()
{
    Collider::Reset();
    // Renderer bounds are not reached from here: a new sphere takes the stock size.
    SetRadius(0.5f);
    SetCenter(Vector3f(0, 0, 0));
}
