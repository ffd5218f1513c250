#pragma once
// The kit collision meshes made for one mesh: a convex hull and a triangle mesh,
// each cooked once through the physics module when the mesh's collision request
// bits ask for it (a mesh collider sets them), and released with the mesh.
#include <cstdint>

class Mesh;

class MeshCollisionData
{
public:
    // The mesh's collision request bits.
    enum : int32_t
    {
        kRequestConvex = 8,
        kRequestTriangles = 16,
    };

    MeshCollisionData() = default;
    MeshCollisionData(const MeshCollisionData&) = delete;
    MeshCollisionData& operator=(const MeshCollisionData&) = delete;
    ~MeshCollisionData() { Release(); }

    // Cooks what the request bits ask for and is not made yet; nothing without physics.
    void Create(Mesh& mesh);
    void Release();
    // Set once either kit mesh exists; never cleared.
    void UpdateHasData();
    // After loading there is nothing to do: meshes are cooked when asked for.
    void AwakeFromLoadThreaded() {}

    void* GetConvexMesh() const { return m_ConvexMesh; }
    void* GetTriangleMesh() const { return m_TriangleMesh; }
    bool HasData() const { return m_HasData != 0; }

private:
    void* m_ConvexMesh = nullptr;
    void* m_TriangleMesh = nullptr;
    uint8_t m_HasData = 0;
};
