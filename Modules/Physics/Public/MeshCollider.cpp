/*
 * Turns a mesh's cooked collision data into a kit shape, either a convex hull or a triangle mesh.
 * MakeGeometry is the shared step: Create uses it to build a new shape, ScaleChanged to swap the
 * geometry of a live one. The setters store their value first and then rebuild through Create, but
 * only on an active, enabled collider. Changes to the shape come after CompleteJobs.
 */
#include <cmath>

#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(MeshCollider, kClassMeshCollider)
IMPLEMENT_OBJECT_SERIALIZE(MeshCollider)

namespace
{
void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}
} // namespace

template<class TransferFunction>
void MeshCollider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Convex, "m_Convex");
    transfer.Align();
}

Mesh* MeshCollider::GetSharedMesh() const { return m_Mesh.Get(); }

// The geometry in out counts only when this returns true; it may already be written when the final
// validity check fails.
bool MeshCollider::MakeGeometry(physx::PxGeometry& out)
{
    Mesh* mesh = GetSharedMesh();
    if (mesh == nullptr)
        return false;
    // The mesh cooks what its request bits ask for, once for every collider using it.
    const int32_t bit = m_Convex ? MeshCollisionData::kRequestConvex : MeshCollisionData::kRequestTriangles;
    // The bit is added to those already set, so a convex and a triangle collider can share one
    // mesh. It must be set before data.Create, which cooks by these bits.
    mesh->SetMeshUsageFlags(mesh->GetMeshUsageFlags() | bit);
    MeshCollisionData& data = mesh->GetCollisionMeshData();
    data.Create(*mesh);
    const Vector3f s = OwnTransform().GetLossyScale();
    const physx::PxVec3 scale(s.x, s.y, s.z);
    if (m_Convex)
    {
        if (data.GetConvexMesh() == nullptr)
            return false;
        out = physx::PxGeometry::ConvexMesh(static_cast<physx::PxConvexMesh*>(data.GetConvexMesh()), scale);
    }
    else
    {
        if (data.GetTriangleMesh() == nullptr)
            return false;
        out = physx::PxGeometry::TriangleMesh(static_cast<physx::PxTriangleMesh*>(data.GetTriangleMesh()), scale);
    }
    return out.isValid();
}

void MeshCollider::Create(Rigidbody* ignore)
{
    CompleteJobs();
    // The old shape goes before the mesh is looked at, so setting a null mesh removes it without a
    // replacement.
    if (m_Shape != nullptr)
        Cleanup();
    physx::PxGeometry geometry;
    // No mesh (or one that gives no collision data): the collider stays without a shape.
    if (!MakeGeometry(geometry))
        return;
    CreateWithGeometry(geometry, ignore);
}

void MeshCollider::SetSharedMesh(Mesh* mesh)
{
    CompleteJobs();
    m_Mesh.SetInstanceID(mesh != nullptr ? mesh->GetInstanceID() : 0);
    if (GetGameObjectPtr() != nullptr && IsActiveInHierarchy() && GetEnabled())
        Create(nullptr);
}

void MeshCollider::SetConvex(bool convex)
{
    CompleteJobs();
    m_Convex = convex;
    if (GetGameObjectPtr() != nullptr && IsActiveInHierarchy() && GetEnabled())
        Create(nullptr);
}

void MeshCollider::ScaleChanged()
{
    if (m_Shape == nullptr)
        return;
    CompleteJobs();
    physx::PxGeometry geometry;
    if (MakeGeometry(geometry))
        SetShapeGeometry(geometry);
    UpdateAttachedBodyMass();
}

void MeshCollider::UpdatePose(bool updateMass)
{
    CompleteJobs();
    if (m_Shape == nullptr)
        return;
    // Without a body the static actor itself is moved and updateMass has no effect; with one, the
    // shape's pose is set relative to the body.
    if (GetAttachedRigidbody() == nullptr)
    {
        UpdateStaticActorPose();
        return;
    }
    UpdateBodyLocalPose(updateMass);
}

void MeshCollider::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
}

void MeshCollider::Reset()
{
    Super::Reset();
    m_Convex = false;
}
