/*
 * Turns engine meshes into collision meshes, either as live kit objects or as bytes to store. Both
 * entry points take the kit's shared cooking object, change its parameters for one cook, extract
 * vertices and indices into temporary arrays, describe those arrays to the kit and let it cook.
 * The descriptions point into the arrays and copy nothing, so the arrays have to live until the
 * cook returns. The live path can scale and mirror the vertices, while the stored path keeps them
 * as extracted and logs a refused hull.
 */
#include "Modules/Physics/NxMeshCreation.h"

#include <cstring>

#include "Modules/Physics/ExtractDataFromMesh.h"
#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/nxmemorystream.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
physx::PxConvexMeshDesc ConvexDesc(const dynamic_array<Vector3f>& vertices)
{
    physx::PxConvexMeshDesc desc;
    desc.points.stride = sizeof(Vector3f);
    desc.points.count = physx::PxU32(vertices.size());
    desc.points.data = vertices.data();
    // Required: without this flag the kit's Hull answers eFAILURE.
    desc.flags = physx::eCOMPUTE_CONVEX;
    desc.vertexLimit = 255;
    desc.quantizedCount = 255;
    return desc;
}

physx::PxTriangleMeshDesc TriangleDesc(const dynamic_array<Vector3f>& vertices, const dynamic_array<uint32_t>& indices, bool flip)
{
    physx::PxTriangleMeshDesc desc;
    desc.points.stride = sizeof(Vector3f);
    desc.points.count = physx::PxU32(vertices.size());
    desc.points.data = vertices.data();
    desc.triangles.stride = 3 * sizeof(uint32_t);
    // Seven indices give two triangles; a leftover index or two is ignored.
    desc.triangles.count = physx::PxU32(indices.size() / 3);
    desc.triangles.data = indices.data();
    // The kit swaps two corners of each triangle as it reads them, so the index array itself stays
    // unchanged.
    desc.flags = flip ? physx::PxU32(physx::eFLIPNORMALS) : 0u;
    return desc;
}

// The cooking object's parameters for the length of one cook.
class ScopedCookingParams
{
public:
    // The parameters found here are put back on destruction, so each return from the cooking
    // functions below leaves the shared object as it was.
    explicit ScopedCookingParams(physx::PxCooking& cooking) : m_Cooking(cooking), m_Saved(cooking.getParams()) {}
    ~ScopedCookingParams() { m_Cooking.setParams(m_Saved); }
    // A copy would restore the parameters a second time, at the end of its own life.
    ScopedCookingParams(const ScopedCookingParams&) = delete;
    ScopedCookingParams& operator=(const ScopedCookingParams&) = delete;
    physx::PxCookingParams Current() const { return m_Cooking.getParams(); }
    void Set(const physx::PxCookingParams& params) { m_Cooking.setParams(params); }

private:
    physx::PxCooking& m_Cooking;
    physx::PxCookingParams m_Saved;
};

// Each text holds exactly one %s, which the caller fills with the mesh's name.
const char* ConvexFailure(physx::PxConvexMeshCookingResult result)
{
    switch (result)
    {
    case physx::PxConvexMeshCookingResult::eZERO_AREA_TEST_FAILED:
        return "Failed to create Convex Mesh from source mesh \"%s\". Couldn't pick 4 vertices that don't form a single zero-area triangle.";
    // Hull gives this for too many vertices as well as for too many faces.
    case physx::PxConvexMeshCookingResult::ePOLYGONS_LIMIT_REACHED:
        return "Failed to create Convex Mesh from source mesh \"%s\". Reached the maximum polygons limit (256). Consider simplifying your mesh.";
    // Covers points that cannot be read, for instance when a vertex is NaN.
    case physx::PxConvexMeshCookingResult::eFAILURE:
        return "Failed to create Convex Mesh from source mesh \"%s\". An internal unspecified error has occured that could mean the "
               "Quickhull algorithm found the input mesh topologically challenging. ";
    // Also reached with eSUCCESS, when the hull was good but the stream did not take all its
    // bytes.
    default:
        return "Failed to create Convex Mesh from source mesh \"%s\". Unexpected error happened.";
    }
}
} // namespace

void* CookMeshIntoKit(Mesh& mesh, bool convex, uint32_t options, const Matrix4x4f& matrix, uint32_t scalingFlags)
{
    PhysicsKitHandles& kit = GetPhysicsKitHandles();
    if (kit.cooking == nullptr || kit.physics == nullptr)
        return nullptr;
    ScopedCookingParams scoped(*kit.cooking);
    physx::PxCookingParams params = scoped.Current();
    // The kit's bit means the opposite of the option's, so it is cleared to turn cleaning on. The
    // default options, 14, set all three bits: cleaning, the simulation hint and welding.
    if (options & kEnableMeshCleaning)
        params.meshPreprocessParams &= ~physx::PxU32(physx::eDISABLE_CLEAN_MESH);
    else
        params.meshPreprocessParams |= physx::eDISABLE_CLEAN_MESH;
    params.meshCookingHint = (options & kCookForFasterSimulation) ? physx::PxMeshCookingHint::eSIM_PERFORMANCE
                                                                   : physx::PxMeshCookingHint::eCOOKING_PERFORMANCE;
    scoped.Set(params);

    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    dynamic_array<int32_t> remap(kMemTempAlloc);
    if (!ExtractDataFromMesh(mesh, vertices, indices, remap, (options & kWeldColocatedVertices) ? 0u : uint32_t(kExtractNoWeld)))
        return nullptr;
    // Changes the extracted vertices, not the mesh. Mirroring on one axis reverses the winding,
    // which is why flag 4 also asks for a flip below; another flag, such as 1, moves the vertices
    // alone.
    if (scalingFlags != 0)
        for (Vector3f& v : vertices)
            v = matrix.MultiplyPoint3(v);
    physx::PxPhysicsInsertionCallback& insertion = kit.physics->getPhysicsInsertionCallback();
    // A hull is built from the points alone, so the indices and the mirror flag play no part.
    if (convex)
        return kit.cooking->createConvexMesh(ConvexDesc(vertices), insertion);
    return kit.cooking->createTriangleMesh(TriangleDesc(vertices, indices, (scalingFlags & kMeshScalingMirrored) != 0), insertion);
}

bool CookMeshToStream(Mesh& mesh, bool convex, dynamic_array<uint8_t>& out)
{
    // Cleared first, so that every early return leaves it empty.
    out.clear();
    PhysicsKitHandles& kit = GetPhysicsKitHandles();
    if (kit.cooking == nullptr)
        return false;
    ScopedCookingParams scoped(*kit.cooking);
    // The cleaning flag and the cooking hint stay as the shared object has them, unlike in
    // CookMeshIntoKit.
    physx::PxCookingParams params = scoped.Current();
    params.targetPlatform = 0;
    scoped.Set(params);

    dynamic_array<Vector3f> vertices(kMemTempAlloc);
    dynamic_array<uint32_t> indices(kMemTempAlloc);
    dynamic_array<int32_t> remap(kMemTempAlloc);
    if (!ExtractDataFromMesh(mesh, vertices, indices, remap, kExtractNoWeld))
        return false;
    MemoryStream stream(nullptr, 0, kMemTempAlloc);
    bool cooked = false;
    if (convex)
    {
        physx::PxConvexMeshCookingResult result = physx::PxConvexMeshCookingResult::eSUCCESS;
        cooked = kit.cooking->cookConvexMesh(ConvexDesc(vertices), stream, &result);
        if (!cooked)
            ErrorStringObject(FormatText(ConvexFailure(result), mesh.GetName()), &mesh);
    }
    else
        cooked = kit.cooking->cookTriangleMesh(TriangleDesc(vertices, indices, false), stream);
    if (!cooked)
        return false;
    out.resize_uninitialized(stream.GetSize());
    if (stream.GetSize() > 0)
        std::memcpy(out.data(), stream.GetData(), stream.GetSize());
    return true;
}
