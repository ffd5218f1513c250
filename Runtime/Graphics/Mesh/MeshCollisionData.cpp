/*
 * Cooks a mesh's collision shapes on demand through the physics interface and gives them back
 * through the same interface. Each pointer doubles as the record that its shape exists, so Create
 * can be called again when more request bits are set.
 */
#include "Runtime/Graphics/Mesh/MeshCollisionData.h"

#include "Modules/Physics/Public/IPhysics.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
// Faster simulation, mesh cleaning and welding.
constexpr uint32_t kDefaultCookingOptions = 14;
} // namespace

void MeshCollisionData::Create(Mesh& mesh)
{
    IPhysics* physics = GetPhysicsInterface();
    if (physics == nullptr)
        return;
    const int32_t requested = mesh.GetMeshUsageFlags();
    Matrix4x4f identity;
    identity.SetIdentity();
    // With request bits of 24 (8 + 16) both shapes are cooked, with 16 the triangle mesh alone.
    if ((requested & kRequestTriangles) && m_TriangleMesh == nullptr)
        m_TriangleMesh = physics->CookMeshIntoKit(mesh, false, kDefaultCookingOptions, identity, 0);
    if ((requested & kRequestConvex) && m_ConvexMesh == nullptr)
        m_ConvexMesh = physics->CookMeshIntoKit(mesh, true, kDefaultCookingOptions, identity, 0);
    UpdateHasData();
}

void MeshCollisionData::Release()
{
    IPhysics* physics = GetPhysicsInterface();
    // Once the module is down its kit meshes cannot be reached to be released.
    if (physics == nullptr)
    {
        m_TriangleMesh = m_ConvexMesh = nullptr;
        return;
    }
    if (m_TriangleMesh != nullptr)
    {
        physics->ReleaseTriangleMesh(m_TriangleMesh);
        m_TriangleMesh = nullptr;
    }
    if (m_ConvexMesh != nullptr)
    {
        physics->ReleaseConvexMesh(m_ConvexMesh);
        m_ConvexMesh = nullptr;
    }
}

// Release does not reset the flag, so it tells that a shape was made at some time, not that a
// pointer is set now.
void MeshCollisionData::UpdateHasData()
{
    if (m_TriangleMesh != nullptr || m_ConvexMesh != nullptr)
        m_HasData = 1;
}
