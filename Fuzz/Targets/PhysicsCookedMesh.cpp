// Baked collision data read back into kit meshes: the first byte picks convex
// (odd) or triangle (even); the rest is the cooked block. A mesh that comes
// back is asked its sizes, as a collider would.
#include <cstring>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/Public/IPhysics.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
void Append(std::vector<uint8_t>& out, const void* data, size_t size)
{
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}
} // namespace

SEDGE_FUZZ_TARGET(PhysicsCookedMesh)
{
    IPhysics* physics = GetPhysicsInterface();
    if (size < 1 || physics == nullptr)
        return 0;
    const bool convex = (data[0] & 1) != 0;
    void* mesh = physics->CreateMeshFromCookedData(convex, data + 1, uint32_t(size - 1));
    if (mesh == nullptr)
        return 0;
    if (convex)
    {
        auto* hull = static_cast<physx::PxConvexMesh*>(mesh);
        (void)hull->getNbVertices();
        (void)hull->getNbPolygons();
        physics->ReleaseConvexMesh(mesh);
    }
    else
    {
        auto* triangles = static_cast<physx::PxTriangleMesh*>(mesh);
        for (physx::PxU32 index : triangles->getIndices())
            (void)triangles->getVertices().at(index);
        physics->ReleaseTriangleMesh(mesh);
    }
    return 0;
}

// A cube's hull and a quad's two triangles, as the cooker writes them.
SEDGE_FUZZ_SEEDS(PhysicsCookedMesh)
{
    std::vector<float> cube;
    for (int i = 0; i < 8; ++i)
        for (float v : {(i & 1) ? 0.5f : -0.5f, (i & 2) ? 0.5f : -0.5f, (i & 4) ? 0.5f : -0.5f})
            cube.push_back(v);
    std::vector<uint8_t> hull{1};
    const uint32_t hullHeader[4] = {0x4D585643, 1, 8, 6};
    Append(hull, hullHeader, sizeof(hullHeader));
    Append(hull, cube.data(), cube.size() * sizeof(float));
    write("convex-cube", hull.data(), hull.size());

    const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    const uint32_t indices[6] = {0, 1, 2, 0, 2, 3};
    std::vector<uint8_t> mesh{0};
    const uint32_t meshHeader[4] = {0x4D495254, 1, 4, 6};
    Append(mesh, meshHeader, sizeof(meshHeader));
    Append(mesh, quad, sizeof(quad));
    Append(mesh, indices, sizeof(indices));
    write("triangle-quad", mesh.data(), mesh.size());
    // The same block told to be a hull: refused.
    mesh[0] = 1;
    write("triangle-as-convex", mesh.data(), mesh.size());
}
