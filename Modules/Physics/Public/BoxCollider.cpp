/*
 * Keeps a box-shaped physics shape in step with a centre, a size and the Transform's scale. Size
 * and scale changes go through GetGlobalHalfExtents, which yields positive world half extents for
 * the kit geometry and queues a warning when a sign had to be dropped. Centre changes go through
 * UpdatePose, which moves either the static actor or the shape on its attached body. The fields
 * keep their values while no shape exists, and Create builds from them.
 */
#include <algorithm>
#include <cmath>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(BoxCollider, kClassBoxCollider)
IMPLEMENT_OBJECT_SERIALIZE(BoxCollider)

namespace
{
void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}

constexpr const char* kNegativeScaleWarning =
    "BoxColliders does not support negative scale or size.\nThe effective box size has been forced positive and is likely to give "
    "unexpected collision geometry.\nIf you absolutely need to use negative scaling you can use the convex MeshCollider.";
} // namespace

BoxCollider::~BoxCollider() { UnlinkWarnings(); }

template<class TransferFunction>
void BoxCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    bool halfExtentsStored = false;
    if constexpr (requires { transfer.StoredVersionIs(1); })
        halfExtentsStored = TransferFunction::IsReading() && !transfer.StoredVersionIs(2);
    if (halfExtentsStored)
    {
        // Older data held half extents.
        Vector3f extents = m_Size * 0.5f;
        // Seeded from the current size, so a read that leaves it untouched gives the same m_Size
        // back; stored extents of 0.5 become a size of 1.
        transfer.Transfer(extents, "m_Extents");
        m_Size = extents * 2.0f;
    }
    else
        transfer.Transfer(m_Size, "m_Size");
    transfer.Transfer(m_Center, "m_Center");
}

void BoxCollider::UnlinkWarnings()
{
    m_NegativeScaleWarning.Unlink();
    m_StaticBatchWarning.Unlink();
}

bool BoxCollider::IsNegativeScaleWarningQueued() const { return m_NegativeScaleWarning.IsLinked(); }

// Multiplies scale, factor and half the size per axis, then drops the sign. Scale (-2, 1, 1) with
// size (1, 1, 1) gives e.x = -1 and a.x = 1, and that difference is what queues the warning.
Vector3f BoxCollider::GetGlobalHalfExtents(const Vector3f& factor)
{
    const Vector3f scale = OwnTransform().GetLossyScale();
    const Vector3f e(scale.x * factor.x * m_Size.x * 0.5f, scale.y * factor.y * m_Size.y * 0.5f, scale.z * factor.z * m_Size.z * 0.5f);
    const Vector3f a(std::fabs(e.x), std::fabs(e.y), std::fabs(e.z));
    // Taken off first, so a size that has become positive again leaves no old warning queued.
    m_NegativeScaleWarning.Unlink();
    if (m_Shape != nullptr && (a.x != e.x || a.y != e.y || a.z != e.z))
    {
        m_NegativeScaleWarning.message = kNegativeScaleWarning;
        m_NegativeScaleWarning.context = this;
        m_NegativeScaleWarning.flags = 1;
        m_NegativeScaleWarning.Link();
    }
    // A zero size or scale would give a flat box; the floor keeps each half extent above zero.
    const float least = 1.1920929e-7f;
    return Vector3f(std::max(a.x, least), std::max(a.y, least), std::max(a.z, least));
}

void BoxCollider::SetSize(const Vector3f& size)
{
    CompleteJobs();
    m_Size = size;
    if (m_Shape == nullptr)
        return;
    const Vector3f half = GetGlobalHalfExtents(Vector3f(1, 1, 1));
    SetShapeGeometry(physx::PxGeometry::Box(physx::PxVec3(half.x, half.y, half.z)));
    UpdateAttachedBodyMass();
}

void BoxCollider::SetCenter(const Vector3f& center)
{
    CompleteJobs();
    m_Center = center;
    if (m_Shape != nullptr)
        UpdatePose(true);
}

void BoxCollider::Create(Rigidbody* ignore)
{
    CompleteJobs();
    if (m_Shape != nullptr)
        Cleanup();
    // The shape must exist for the warning test: the sizes are measured again once it does.
    Vector3f half = GetGlobalHalfExtents(Vector3f(1, 1, 1));
    CreateWithGeometry(physx::PxGeometry::Box(physx::PxVec3(half.x, half.y, half.z)), ignore);
    // Called for its warning alone; the result is dropped because the geometry already has these
    // sizes.
    if (m_Shape != nullptr)
        GetGlobalHalfExtents(Vector3f(1, 1, 1));
}

void BoxCollider::Cleanup()
{
    UnlinkWarnings();
    Super::Cleanup();
}

void BoxCollider::CleanupBeforeDestroy()
{
    UnlinkWarnings();
    Super::CleanupBeforeDestroy();
}

void BoxCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    CompleteJobs();
    const Vector3f half = GetGlobalHalfExtents(Vector3f(1, 1, 1));
    // Works on a copy of the shape's geometry, so the change takes effect only through
    // SetShapeGeometry.
    physx::PxGeometry g = m_Shape->getGeometry();
    g.halfExtents = physx::PxVec3(half.x, half.y, half.z);
    SetShapeGeometry(g);
    UpdateAttachedBodyMass();
}

void BoxCollider::UpdatePose(bool updateMass)
{
    CompleteJobs();
    if (m_Shape == nullptr)
        return;
    if (GetAttachedRigidbody() == nullptr)
    {
        // With no body, the static actor itself carries the centre offset; with a body, only the
        // shape's local pose changes.
        UpdateStaticActorPoseWithCenter(m_Center);
        return;
    }
    UpdateBodyLocalPose(updateMass);
}

ShapeFrame BoxCollider::GetShapeFrame(Transform& transform) { return GetShapeFrameWithCenter(transform, m_Center); }

void BoxCollider::UpdateStaticActorPose()
{
    CompleteJobs();
    UpdateStaticActorPoseWithCenter(m_Center);
}

AABB BoxCollider::GetBoundsAt(Transform& transform)
{
    AABB box = Super::GetBoundsAt(transform);
    // The base class's extent is kept and just the middle is replaced by the transformed centre.
    if (m_Shape != nullptr)
        box.SetCenterAndExtent(transform.TransformPoint(m_Center), box.GetExtent());
    return box;
}

void BoxCollider::AwakeFromLoad(AwakeFromLoadMode mode)
{
    CompleteJobs();
    if (m_Shape != nullptr)
    {
        // The box setters have no equality test, so passing the loaded fields back in pushes them
        // to the existing shape.
        SetSize(m_Size);
        SetCenter(m_Center);
    }
    Super::AwakeFromLoad(mode);
}

void BoxCollider::Reset()
{
    // Writes fields only; ResetFromContext uses the setters and so updates a live shape too.
    Super::Reset();
    m_Center = Vector3f(0, 0, 0);
    m_Size = Vector3f(1, 1, 1);
}

void BoxCollider::ResetFromContext()
{
    CompleteJobs();
    // Renderer bounds are not reached from here: a new box takes the unit size.
    SetSize(Vector3f(1, 1, 1));
    SetCenter(Vector3f(0, 0, 0));
}
