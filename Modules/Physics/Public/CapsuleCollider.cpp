/*
 * Keeps a capsule-shaped physics shape in step with a radius, a height, an axis number and a
 * centre. Sizes are scaled to world units and floored before they become kit geometry, while the
 * axis and centre affect only the pose. The setters return early on an equal value, which
 * AwakeFromLoad has to get round in order to push loaded fields to an existing shape. Without an
 * attached body the static actor is posed directly; otherwise the shape's local pose is updated.
 */
#include <algorithm>
#include <cmath>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(CapsuleCollider, kClassCapsuleCollider)
IMPLEMENT_OBJECT_SERIALIZE(CapsuleCollider)

namespace
{
void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}

// Picks a component by number: 0 is x, 1 is y, and other values give z.
float Axis(const Vector3f& v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }
} // namespace

template<class TransferFunction>
void CapsuleCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Align();
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Direction, "m_Direction");
    transfer.Transfer(m_Center, "m_Center");
}

void CapsuleCollider::CheckConsistency()
{
    // Only the three axes exist: other stored values take the up axis.
    if (m_Direction < 0 || m_Direction > 2)
        m_Direction = 1;
}

// The larger scale of the two axes across the capsule decides. With direction 1, radius 0.5 and
// scale (2, 3, 1), the candidates are z = 1 and x = 2, so the result is 1.
float CapsuleCollider::GetGlobalRadius()
{
    const Vector3f s = OwnTransform().GetLossyScale();
    const int a = m_Direction >= 0 && m_Direction <= 2 ? m_Direction : 1;
    const float r = m_Radius * std::max(std::fabs(Axis(s, (a + 1) % 3)), std::fabs(Axis(s, (a + 2) % 3)));
    return std::max(r, 1e-5f);
}

// Length of the straight part alone, without the two round caps. Height 2 at a y scale of 3 is 6
// overall; less twice a radius of 1, that leaves 4. A capsule shorter than its two caps falls to
// the 1e-5 floor and is nearly a sphere.
float CapsuleCollider::GetGlobalCylinderLength()
{
    const Vector3f s = OwnTransform().GetLossyScale();
    const int a = m_Direction >= 0 && m_Direction <= 2 ? m_Direction : 1;
    const float l = std::max(std::fabs(m_Height * Axis(s, a)), 1e-5f) - 2.0f * GetGlobalRadius();
    return std::max(l, 1e-5f);
}

Vector3f CapsuleCollider::GetGlobalCenter() { return OwnTransform().TransformPoint(m_Center); }

// The kit's capsule lies along x, so direction 0 needs no turn. The others are quarter turns about
// z and y; they point x at the negative axis, which makes no difference to a symmetric capsule.
Quaternionf CapsuleCollider::GetDirectionRotation() const
{
    switch (m_Direction)
    {
    case 1:
        return Quaternionf(0.0f, 0.0f, -0.70710677f, 0.70710677f);
    case 2:
        return Quaternionf(0.0f, 0.70710677f, 0.0f, 0.70710677f);
    default:
        return Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
    }
}

physx::PxGeometry CapsuleCollider::MakeGeometry()
{
    const auto [r, l] = GetGlobalExtents();
    // The kit takes half the cylinder length, not half the total height.
    return physx::PxGeometry::Capsule(r, l * 0.5f);
}

void CapsuleCollider::SetRadius(float radius)
{
    CompleteJobs();
    if (radius == m_Radius)
        return;
    m_Radius = radius;
    if (m_Shape == nullptr)
        return;
    // Both sizes are rebuilt, because a wider radius also shortens the cylinder between the caps.
    SetShapeGeometry(MakeGeometry());
    UpdateAttachedBodyMass();
}

void CapsuleCollider::SetHeight(float height)
{
    CompleteJobs();
    if (height == m_Height)
        return;
    m_Height = height;
    if (m_Shape == nullptr)
        return;
    physx::PxGeometry g = m_Shape->getGeometry();
    // The radius does not depend on the height, so only this member of the copied geometry
    // changes.
    g.halfHeight = GetGlobalCylinderLength() * 0.5f;
    SetShapeGeometry(g);
    UpdateAttachedBodyMass();
}

void CapsuleCollider::SetCenter(const Vector3f& center)
{
    CompleteJobs();
    if (center == m_Center)
        return;
    m_Center = center;
    if (m_Shape != nullptr)
        UpdatePose(true);
}

void CapsuleCollider::SetDirection(int direction)
{
    CompleteJobs();
    if (direction == m_Direction)
        return;
    m_Direction = direction;
    // The pose turns; the geometry keeps its sizes until the next size or scale change.
    UpdatePose(true);
}

void CapsuleCollider::Create(Rigidbody* ignore)
{
    CompleteJobs();
    if (m_Shape != nullptr)
        Cleanup();
    CreateWithGeometry(MakeGeometry(), ignore);
}

void CapsuleCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    CompleteJobs();
    SetShapeGeometry(MakeGeometry());
    UpdateAttachedBodyMass();
}

void CapsuleCollider::UpdatePose(bool updateMass)
{
    CompleteJobs();
    if (m_Shape == nullptr)
        return;
    if (GetAttachedRigidbody() == nullptr)
    {
        UpdateStaticActorPose();
        return;
    }
    UpdateBodyLocalPose(updateMass);
}

ShapeFrame CapsuleCollider::GetShapeFrame(Transform& transform)
{
    ShapeFrame f;
    f.position = transform.TransformPoint(m_Center);
    f.rotation = transform.GetRotation() * GetDirectionRotation();
    return f;
}

void CapsuleCollider::UpdateStaticActorPose()
{
    CompleteJobs();
    if (m_Shape == nullptr || m_Shape->getActor() == nullptr)
        return;
    const ShapeFrame f = GetShapeFrame(OwnTransform());
    // The whole actor is placed, so its pose includes the centre offset and the axis turn as well
    // as the Transform's own pose.
    m_Shape->getActor()->setGlobalPose(physx::PxTransform(physx::PxVec3(f.position.x, f.position.y, f.position.z),
        physx::PxQuat(f.rotation.x, f.rotation.y, f.rotation.z, f.rotation.w)));
}

AABB CapsuleCollider::GetBoundsAt(Transform& transform)
{
    Vector3f position;
    Quaternionf rotation;
    transform.GetPositionAndRotation(position, rotation);
    if (m_Shape == nullptr)
        return AABB(position, Vector3f(0, 0, 0));
    const Quaternionf q = rotation * GetDirectionRotation();
    // Only the size of these bounds is used, so it does not matter that they are taken at the
    // Transform's position rather than at the capsule's centre. The factor 1.0 adds no margin.
    const physx::PxBounds3 b = physx::PxGeometryQuery::getWorldBounds(m_Shape->getGeometry(),
        physx::PxTransform(physx::PxVec3(position.x, position.y, position.z), physx::PxQuat(q.x, q.y, q.z, q.w)), 1.0f);
    const Vector3f half((b.maximum.x - b.minimum.x) * 0.5f, (b.maximum.y - b.minimum.y) * 0.5f, (b.maximum.z - b.minimum.z) * 0.5f);
    return AABB(transform.TransformPoint(m_Center), half);
}

void CapsuleCollider::AwakeFromLoad(AwakeFromLoadMode mode)
{
    CompleteJobs();
    if (m_Shape != nullptr)
    {
        // Re-applied through the setters: stored values may differ from the shape's.
        const float radius = m_Radius, height = m_Height;
        const Vector3f center = m_Center;
        const int direction = m_Direction;
        // Placeholder values make the setters' equality tests fail. The shape is briefly built
        // with the placeholder height, until SetHeight replaces its half height.
        m_Radius = -1.0f;
        m_Height = -1.0f;
        SetRadius(radius);
        SetHeight(height);
        // NaN compares unequal even to itself, so SetCenter sees a change whatever centre was
        // loaded.
        m_Center = Vector3f(NAN, NAN, NAN);
        SetCenter(center);
        // No axis from 0 to 2 equals -1, so SetDirection goes on to update the pose.
        m_Direction = -1;
        SetDirection(direction);
    }
    Super::AwakeFromLoad(mode);
}

void CapsuleCollider::Reset()
{
    // Only the fields change here; a live shape keeps its geometry and pose, unlike in
    // ResetFromContext.
    CompleteJobs();
    Super::Reset();
    m_Radius = 0.5f;
    m_Height = 1.0f;
    m_Direction = 1;
    m_Center = Vector3f(0, 0, 0);
}

void CapsuleCollider::ResetFromContext()
{
    CompleteJobs();
    // Renderer bounds are not reached from here: a new capsule takes the stock size.
    SetRadius(0.5f);
    SetHeight(1.0f);
    SetCenter(Vector3f(0, 0, 0));
    SetDirection(1);
}
