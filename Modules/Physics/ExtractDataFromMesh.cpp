/*
 * Flattens a mesh into one vertex array and one index array covering its submeshes in order, then
 * welds co-located vertices unless told not to. Both refusals come before the first write to an
 * output, which is what leaves the caller's arrays untouched on failure. Join only builds the text
 * of the error.
 */
#include "Modules/Physics/ExtractDataFromMesh.h"

#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Player/WeldVertices.h"

namespace
{
// "<a>, <b> <c>" with each separator only between parts that are both there.
core::string Join(const core::string& a, const core::string& b, const core::string& c)
{
    core::string out = a;
    if (!out.empty() && !b.empty())
        out += ", ";
    out += b;
    // Tests what has been joined so far, not b: "A", "" and "C" give "A C", while "", "B" and "C"
    // give "B C".
    if (!out.empty() && !c.empty())
        out += " ";
    out += c;
    return out;
}
} // namespace

bool ExtractDataFromMesh(Mesh& mesh, dynamic_array<Vector3f>& vertices, dynamic_array<uint32_t>& indices,
    dynamic_array<int32_t>& remap, uint32_t flags)
{
    const uint32_t count = mesh.GetVertexCount();
    if (count == 0)
        return false;
    if (!mesh.GetIsReadable())
    {
        Object* owner = mesh.GetOwnerID() != 0 ? Object::IDToPointer(mesh.GetOwnerID()) : nullptr;
        // The asset path is empty at run time.
        const core::string description = Join(HierarchyPathForLog(owner), "Mesh asset path \"\"",
            core::string("Mesh name \"") + mesh.GetName() + "\"");
        ErrorStringObject(core::string("CollisionMeshData couldn't be created because the mesh has been marked as non-accessible. ") +
            description, &mesh);
        return false;
    }
    vertices.resize_uninitialized(count);
    mesh.GetVertices(vertices.data());
    // Each submesh appends below, so indices from an earlier call must go first.
    indices.clear();
    dynamic_array<uint32_t> part(kMemTempAlloc);
    for (int s = 0; s < mesh.GetSubMeshCount(); ++s)
    {
        mesh.GetTriangles(part, s);
        indices.insert(indices.end(), part.begin(), part.end());
    }
    // Runs after the loop because welding takes the index list of the whole mesh.
    if ((flags & kExtractNoWeld) == 0)
        WeldVertices(vertices, nullptr, indices, remap);
    return true;
}
