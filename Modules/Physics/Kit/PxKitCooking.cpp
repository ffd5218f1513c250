// The kit's collision meshes: convex hulls (Bullet's hull computer) and triangle
// meshes from mesh descriptions, straight into kit objects or as cooked bytes,
// and the cooked bytes read back. The cooked layout is ours: a tag, a version,
// the counts, then the vertices and the polygon count or the indices.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <LinearMath/btConvexHullComputer.h>

#include "Modules/Physics/Kit/PxKit.h"

namespace physx
{
namespace
{
// The tags, like the rest of a cooked block, are written in the machine's own byte order, so bytes
// cooked under the other order fail the tag test on reading.
constexpr PxU32 kConvexTag = 0x4D585643;   // "CVXM"
constexpr PxU32 kTriangleTag = 0x4D495254; // "TRIM"
// Both readers refuse a block with a different number here, so a change to the layout needs a new
// one.
constexpr PxU32 kCookedVersion = 1;
// What a cooked block may hold: a convex hull's own limits, and a bound on
// triangle meshes far above any mesh the engine makes.
constexpr PxU32 kMaxConvexVertices = 256;
// Hull refuses more faces than this when building and createConvexMesh refuses them when reading,
// so the two ends agree.
constexpr PxU32 kMaxPolygons = 256;
constexpr PxU32 kMaxMeshVertices = 1u << 24;
// Three indices for each of 1 << 24 triangles, 50,331,648 in all.
constexpr PxU32 kMaxMeshIndices = 3u << 24;

// The foundation is looked up at each call, and the message is dropped when there is none.
void Report(PxErrorCode code, const char* message)
{
    if (PxFoundation* foundation = PxGetFoundation())
        foundation->error(code, __FILE__, __LINE__, message);
}

bool Finite(const PxVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

// Unpacks the points into a tight array, because the source may have other data between them.
// False for no points, a stride below the size of a PxVec3, or a NaN or infinity; `out` may then
// be partly filled and must not be used.
bool ReadPoints(const PxBoundedData& points, std::vector<PxVec3>& out)
{
    if (points.data == nullptr || points.count == 0 || points.stride < sizeof(PxVec3))
        return false;
    out.resize(points.count);
    const auto* bytes = static_cast<const unsigned char*>(points.data);
    for (PxU32 i = 0; i < points.count; ++i)
    {
        // The index is widened before multiplying, as a 32-bit product could wrap on a large
        // buffer. Copying bytes asks no alignment of the source.
        std::memcpy(&out[i], bytes + size_t(i) * points.stride, sizeof(PxVec3));
        if (!Finite(out[i]))
            return false;
    }
    return true;
}

// The hull of the points, or why there is none.
PxConvexMeshCookingResult Hull(const PxConvexMeshDesc& desc, std::vector<PxVec3>& vertices, PxU32& polygons)
{
    std::vector<PxVec3> points;
    if (!(desc.flags & eCOMPUTE_CONVEX) || !ReadPoints(desc.points, points))
        return PxConvexMeshCookingResult::eFAILURE;
    if (points.size() < 4)
        return PxConvexMeshCookingResult::eZERO_AREA_TEST_FAILED;
    btConvexHullComputer hull;
    // The last two arguments are the shrink distance and its clamp; zero keeps the hull at full
    // size. Faces are whole polygons, so the eight corners of a cube give 8 vertices and 6 faces,
    // and a ninth point inside adds nothing.
    hull.compute(&points[0].x, int(sizeof(PxVec3)), int(points.size()), 0.0f, 0.0f);
    // Fewer than four faces: the points lie in a plane (or on a line).
    if (hull.vertices.size() < 4 || hull.faces.size() < 4)
        return PxConvexMeshCookingResult::eZERO_AREA_TEST_FAILED;
    if (PxU32(hull.faces.size()) > kMaxPolygons)
        return PxConvexMeshCookingResult::ePOLYGONS_LIMIT_REACHED;
    // A vertexLimit of 255 lets 256 vertices through, the most a cooked block may hold. Too many
    // vertices share the result code of too many polygons.
    if (PxU32(hull.vertices.size()) > std::min(desc.vertexLimit + 1, kMaxConvexVertices))
        return PxConvexMeshCookingResult::ePOLYGONS_LIMIT_REACHED;
    vertices.clear();
    for (int i = 0; i < hull.vertices.size(); ++i)
        vertices.push_back(PxVec3(hull.vertices[i].x(), hull.vertices[i].y(), hull.vertices[i].z()));
    polygons = PxU32(hull.faces.size());
    return PxConvexMeshCookingResult::eSUCCESS;
}

// The kept triangles, and for each the index of its source triangle (cleaning drops some).
bool Triangles(const PxTriangleMeshDesc& desc, const PxCookingParams& params, std::vector<PxVec3>& vertices, std::vector<PxU32>& indices,
    std::vector<PxU32>* remap = nullptr)
{
    // Indices are read as 32-bit values, so a triangle takes at least 12 bytes.
    if (!ReadPoints(desc.points, vertices) || desc.triangles.data == nullptr || desc.triangles.count == 0 ||
        desc.triangles.stride < 3 * sizeof(PxU32))
        return false;
    // Cleaning compares indices, not positions: two vertices at the same place count as different
    // unless they were welded beforehand.
    const bool clean = (params.meshPreprocessParams & eDISABLE_CLEAN_MESH) == 0;
    const bool flip = (desc.flags & eFLIPNORMALS) != 0;
    const auto* bytes = static_cast<const unsigned char*>(desc.triangles.data);
    indices.clear();
    for (PxU32 t = 0; t < desc.triangles.count; ++t)
    {
        PxU32 v[3];
        std::memcpy(v, bytes + size_t(t) * desc.triangles.stride, sizeof(v));
        // One index out of range refuses the whole mesh, even in a triangle that cleaning would
        // drop, since this test comes first. With 8 vertices, index 8 fails.
        if (v[0] >= vertices.size() || v[1] >= vertices.size() || v[2] >= vertices.size())
            return false;
        // Cleaning drops triangles that are points or lines.
        if (clean && (v[0] == v[1] || v[1] == v[2] || v[0] == v[2]))
            continue;
        // (0, 1, 2) becomes (0, 2, 1), which turns the face to the other side.
        if (flip)
            std::swap(v[1], v[2]);
        // The remap grows in step with the kept triangles: if the middle one of three is dropped,
        // it holds 0 and 2. Vertices stay whole even when no kept triangle uses them, so the
        // indices need no renumbering.
        indices.insert(indices.end(), v, v + 3);
        if (remap != nullptr)
            remap->push_back(t);
    }
    // False as well when cleaning has dropped every triangle.
    return !indices.empty();
}

// Once a write falls short, `ok` stays false and later calls write nothing, so callers test it
// once at the end.
void Write(PxOutputStream& stream, const void* data, size_t size, bool& ok)
{
    ok = ok && stream.write(data, PxU32(size)) == PxU32(size);
}

// A short read is a failure. The byte size has to fit in 32 bits, which holds for the callers
// here: they read one value or a four-word header.
template<class T>
bool Read(PxInputStream& stream, T* out, size_t count)
{
    const size_t size = sizeof(T) * count;
    return size == 0 || stream.read(out, PxU32(size)) == PxU32(size);
}

// One at a time, so that a count larger than the data reserves nothing.
bool ReadVertices(PxInputStream& stream, PxU32 count, std::vector<PxVec3>& out)
{
    out.clear();
    for (PxU32 i = 0; i < count; ++i)
    {
        PxVec3 v;
        if (!Read(stream, &v, 1) || !Finite(v))
            return false;
        out.push_back(v);
    }
    return true;
}
} // namespace

// Null when the caller's version number differs from the kit's.
PxCooking* PxCreateCooking(PxU32 version, PxFoundation&, const PxCookingParams& params)
{
    if (version != PX_PHYSICS_VERSION)
        return nullptr;
    return new PxCooking(params);
}

// The mesh is allocated first so that the hull goes straight into it, and is deleted again if
// there is none. `result` may be null; otherwise it is set on success and failure alike.
PxConvexMesh* PxCooking::createConvexMesh(const PxConvexMeshDesc& desc, PxPhysicsInsertionCallback&, PxConvexMeshCookingResult* result) const
{
    auto* mesh = new PxConvexMesh();
    const PxConvexMeshCookingResult r = Hull(desc, mesh->m_Vertices, mesh->m_Polygons);
    if (result != nullptr)
        *result = r;
    if (r != PxConvexMeshCookingResult::eSUCCESS)
    {
        delete mesh;
        Report(eINVALID_PARAMETER, "createConvexMesh: the points make no convex hull.");
        return nullptr;
    }
    return mesh;
}

PxTriangleMesh* PxCooking::createTriangleMesh(const PxTriangleMeshDesc& desc, PxPhysicsInsertionCallback&) const
{
    auto* mesh = new PxTriangleMesh();
    // The remap table leads from a kept triangle back to its source, and is filled unless the
    // parameters suppress it.
    if (!Triangles(desc, m_Params, mesh->m_Vertices, mesh->m_Indices, m_Params.suppressTriangleMeshRemapTable ? nullptr : &mesh->m_Remap))
    {
        delete mesh;
        Report(eINVALID_PARAMETER, "createTriangleMesh: the description holds no valid triangle.");
        return nullptr;
    }
    return mesh;
}

// Shares Hull with createConvexMesh, so both accept the same points. The faces themselves are not
// written, just their number. False with a `result` of eSUCCESS means that the stream took too few
// bytes.
bool PxCooking::cookConvexMesh(const PxConvexMeshDesc& desc, PxOutputStream& stream, PxConvexMeshCookingResult* result) const
{
    std::vector<PxVec3> vertices;
    PxU32 polygons = 0;
    const PxConvexMeshCookingResult r = Hull(desc, vertices, polygons);
    if (result != nullptr)
        *result = r;
    if (r != PxConvexMeshCookingResult::eSUCCESS)
        return false;
    const PxU32 header[4] = {kConvexTag, kCookedVersion, PxU32(vertices.size()), polygons};
    bool ok = true;
    Write(stream, header, sizeof(header), ok);
    Write(stream, vertices.data(), vertices.size() * sizeof(PxVec3), ok);
    return ok;
}

// No remap table is asked for, since the cooked layout has no place for one. A failed write may
// leave the first part of the block in the stream.
bool PxCooking::cookTriangleMesh(const PxTriangleMeshDesc& desc, PxOutputStream& stream) const
{
    std::vector<PxVec3> vertices;
    std::vector<PxU32> indices;
    if (!Triangles(desc, m_Params, vertices, indices))
        return false;
    const PxU32 header[4] = {kTriangleTag, kCookedVersion, PxU32(vertices.size()), PxU32(indices.size())};
    bool ok = true;
    Write(stream, header, sizeof(header), ok);
    Write(stream, vertices.data(), vertices.size() * sizeof(PxVec3), ok);
    Write(stream, indices.data(), indices.size() * sizeof(PxU32), ok);
    return ok;
}

PxConvexMesh* PxPhysics::createConvexMesh(PxInputStream& stream)
{
    PxU32 header[4];
    // The counts are tested before a mesh is allocated. Four vertices and four faces make a
    // tetrahedron, the smallest solid, and match the floor in Hull.
    if (!Read(stream, header, 4) || header[0] != kConvexTag || header[1] != kCookedVersion || header[2] < 4 ||
        header[2] > kMaxConvexVertices || header[3] < 4 || header[3] > kMaxPolygons)
    {
        Report(eINVALID_PARAMETER, "createConvexMesh: the data is not a cooked convex mesh.");
        return nullptr;
    }
    auto* mesh = new PxConvexMesh();
    mesh->m_Polygons = header[3];
    if (!ReadVertices(stream, header[2], mesh->m_Vertices))
    {
        delete mesh;
        Report(eINVALID_PARAMETER, "createConvexMesh: the cooked data is cut short or damaged.");
        return nullptr;
    }
    return mesh;
}

// Nothing is put in m_Remap here, unlike in a mesh created directly from a description.
PxTriangleMesh* PxPhysics::createTriangleMesh(PxInputStream& stream)
{
    PxU32 header[4];
    if (!Read(stream, header, 4) || header[0] != kTriangleTag || header[1] != kCookedVersion || header[2] == 0 ||
        header[2] > kMaxMeshVertices || header[3] == 0 || header[3] % 3 != 0 || header[3] > kMaxMeshIndices)
    {
        Report(eINVALID_PARAMETER, "createTriangleMesh: the data is not a cooked triangle mesh.");
        return nullptr;
    }
    auto* mesh = new PxTriangleMesh();
    bool ok = ReadVertices(stream, header[2], mesh->m_Vertices);
    for (PxU32 i = 0; ok && i < header[3]; ++i)
    {
        PxU32 index = 0;
        // Each index is held against the vertex count, so a damaged one cannot point outside
        // m_Vertices. The first bad one ends the loop.
        ok = Read(stream, &index, 1) && index < header[2];
        if (ok)
            mesh->m_Indices.push_back(index);
    }
    if (!ok)
    {
        delete mesh;
        Report(eINVALID_PARAMETER, "createTriangleMesh: the cooked data is cut short or damaged.");
        return nullptr;
    }
    return mesh;
}
} // namespace physx
