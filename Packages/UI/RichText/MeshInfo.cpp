/*
 * Holds the vertex and index arrays of one text mesh and copies them to the engine mesh. Each
 * character owns a fixed run of vertices, 4 for a quad or 8 for a box, and a matching run of
 * indices, so its place in the arrays follows from its number. Building and resizing write the
 * indices, normals and tangents; clearing and sorting then touch only per-vertex data and leave
 * the indices valid. Sorting and the plain tail clearing change the arrays alone, so the positions
 * have to be uploaded afterwards.
 */
#include "Packages/UI/RichText/MeshInfo.h"

#include <algorithm>

#include "Packages/UI/RichText/FrameworkAdapters.h"
#include "Packages/UI/RichText/RichTextComponent.h"
#include "ScriptAPI/CoreModule/Graphics.h"

namespace RichText
{
using SedgeEngine::Vector2;
using SedgeEngine::Vector3;
using SedgeEngine::Vector4;

namespace
{
constexpr int32_t kQuadIndices = 6;
constexpr int32_t kCubeIndices = 36;

bool Alive(SedgeEngine::Object* o) { return SedgeEngine::Object::op_Implicit(o); }

// Must agree with the patterns of WriteIndices, which fills exactly this many indices for a
// character.
int32_t IndicesPer(int32_t perCharacter) { return perCharacter == 8 ? kCubeIndices : kQuadIndices; }

// The index pattern of character c: two triangles per quad, twelve per box.
void WriteIndices(int32_t* indices, int32_t c, int32_t perCharacter)
{
    if (perCharacter == 4)
    {
        // Character 2 starts at vertex 8 and writes 8, 9, 10, 10, 11, 8 to indices 12 to 17.
        const int32_t b = 4 * c;
        const int32_t quad[kQuadIndices] = {b, b + 1, b + 2, b + 2, b + 3, b};
        std::copy(quad, quad + kQuadIndices, indices + kQuadIndices * c);
        return;
    }
    static constexpr int32_t box[kCubeIndices] = {0, 1, 2, 2, 3, 0, 4, 5, 1, 1, 0, 4, 3, 2, 6, 6, 7, 3, 1, 5, 6, 6, 2, 1, 4, 0, 3,
        3, 7, 4, 7, 6, 5, 5, 4, 7};
    // Character 1 uses vertices 8 to 15 and fills indices 36 to 71.
    const int32_t b = 8 * c;
    for (int32_t k = 0; k < kCubeIndices; ++k)
        indices[kCubeIndices * c + k] = b + box[k];
}

template<class T>
void RaiseWithout(sr::Array<T>* a)
{
    if (a == nullptr)
        sr::RaiseNullReference();
}
}  // namespace

Weft_MeshInfo::Weft_MeshInfo(SedgeEngine::Mesh* target, int32_t size) { build(target, std::min(size, kMaxQuads), 4); }

Weft_MeshInfo::Weft_MeshInfo(SedgeEngine::Mesh* target, int32_t size, bool volumetric)
{
    const int32_t per = volumetric ? 8 : 4;
    // The limit is on vertices, so a volumetric mesh holds half as many characters as a flat one.
    build(target, std::min(size, kMaxVertices / per), per);
}

void Weft_MeshInfo::build(SedgeEngine::Mesh* target, int32_t size, int32_t perCharacter)
{
    // A missing or destroyed mesh is replaced by a new one; a live one is emptied and reused, so
    // the caller's mesh loses its content.
    if (!Alive(target))
        target = sr::New<SedgeEngine::Mesh>(SedgeEngine::ScriptConstruct{});
    else
        target->Clear();
    mesh = target;
    // A negative size builds an empty mesh instead of asking for arrays of negative length.
    size = std::max(size, 0);
    usedVertexCount = 0;
    const int32_t vertices = size * perCharacter;
    positions = sr::Array<Vector3>::New(vertices);
    texCoords0 = sr::Array<Vector2>::New(vertices);
    texCoords1 = sr::Array<Vector2>::New(vertices);
    vertexColors = sr::Array<SedgeEngine::Color32>::New(vertices);
    vertexNormals = sr::Array<Vector3>::New(vertices);
    vertexTangents = sr::Array<Vector4>::New(vertices);
    indices = sr::Array<int32_t>::New(size * IndicesPer(perCharacter));
    for (int32_t v = 0; v < vertices; ++v)
    {
        vertexColors->data()[v] = freshColor;
        vertexNormals->data()[v] = fixedNormal;
        vertexTangents->data()[v] = fixedTangent;
    }
    for (int32_t c = 0; c < size; ++c)
        WriteIndices(indices->data(), c, perCharacter);
    // Vertices go up before the indices that refer to them. Texture coordinates and colours are
    // filled in the arrays but not uploaded here.
    uploadPositions();
    mesh->set_normals(vertexNormals);
    mesh->set_tangents(vertexTangents);
    uploadIndices();
    mesh->set_bounds(emptyBounds);
}

void Weft_MeshInfo::uploadPositions() { mesh->set_vertices(positions); }

void Weft_MeshInfo::uploadIndices()
{
    mesh->SetIndices(indices, int32_t(SedgeEngine::MeshTopology::Triangles), 0, false);
}

void Weft_MeshInfo::resize(int32_t size) { resizeTo(std::min(size, kMaxQuads), 4); }

void Weft_MeshInfo::resize(int32_t size, bool volumetric)
{
    const int32_t per = volumetric ? 8 : 4;
    resizeTo(std::min(size, kMaxVertices / per), per);
}

// perCharacter has to be the value the arrays were built with: the old character count is derived
// from it, and the indices of existing characters are kept as they are, not rewritten.
void Weft_MeshInfo::resizeTo(int32_t size, int32_t perCharacter)
{
    RaiseWithout(positions);
    size = std::max(size, 0);
    const int32_t oldCharacters = positions->get_Length() / perCharacter;
    const int32_t vertices = size * perCharacter;
    positions = CopyResized(positions, vertices);
    vertexNormals = CopyResized(vertexNormals, vertices);
    vertexTangents = CopyResized(vertexTangents, vertices);
    texCoords0 = CopyResized(texCoords0, vertices);
    texCoords1 = CopyResized(texCoords1, vertices);
    vertexColors = CopyResized(vertexColors, vertices);
    indices = CopyResized(indices, size * IndicesPer(perCharacter));
    const bool growing = oldCharacters < size;
    // Only the added characters need filling. Growing quads from 4 to 6 takes the vertices from 16
    // to 24 and the indices from 24 to 36, and writes characters 4 and 5.
    if (growing)
        for (int32_t c = oldCharacters; c < size; ++c)
        {
            for (int32_t k = 0; k < perCharacter; ++k)
            {
                vertexNormals->data()[c * perCharacter + k] = fixedNormal;
                vertexTangents->data()[c * perCharacter + k] = fixedTangent;
            }
            WriteIndices(indices->data(), c, perCharacter);
        }
    // The arrays have their new size even when the mesh is gone; just the upload is skipped.
    if (!Alive(mesh))
        return;
    // Never an index past the vertices the mesh holds: vertices first when growing, indices first when not.
    if (growing)
    {
        uploadPositions();
        mesh->set_normals(vertexNormals);
        mesh->set_tangents(vertexTangents);
        uploadIndices();
    }
    else
    {
        uploadIndices();
        uploadPositions();
        mesh->set_normals(vertexNormals);
        mesh->set_tangents(vertexTangents);
    }
}

void Weft_MeshInfo::clear()
{
    if (positions == nullptr)
        return;
    // With all its corners at one point a triangle covers no area, so nothing is drawn while the
    // arrays and indices keep their size.
    std::fill(positions->data(), positions->data() + positions->get_Length(), Vector3{0, 0, 0});
    usedVertexCount = 0;
    if (Alive(mesh))
        uploadPositions();
}

void Weft_MeshInfo::clear(bool uploadVertices)
{
    if (positions == nullptr)
        return;
    std::fill(positions->data(), positions->data() + positions->get_Length(), Vector3{0, 0, 0});
    usedVertexCount = 0;
    if (uploadVertices && Alive(mesh))
        uploadPositions();
    // The bounds are reset even when the caller holds back the vertex upload.
    if (Alive(mesh))
        mesh->set_bounds(emptyBounds);
}

void Weft_MeshInfo::clearUnusedTail() { clearUnusedTail(usedVertexCount); }

// start is a vertex index, not a character number. Collapsing the positions from there on hides
// what a longer text left behind; a start at or past the end changes nothing.
void Weft_MeshInfo::clearUnusedTail(int32_t start)
{
    RaiseWithout(positions);
    start = std::max(start, 0);
    if (start < positions->get_Length())
        std::fill(positions->data() + start, positions->data() + positions->get_Length(), Vector3{0, 0, 0});
}

void Weft_MeshInfo::clearUnusedTail(int32_t start, bool upload)
{
    clearUnusedTail(start);
    if (upload && Alive(mesh))
        uploadPositions();
}

void Weft_MeshInfo::sortQuads(Weft_GeometryOrder order)
{
    if (order != Weft_GeometryOrder::Reverse)
        return;
    RaiseWithout(positions);
    // Counts quads of 4 vertices in use, so unused room at the end of the arrays stays out of the
    // reversal.
    const int32_t n = usedVertexCount / 4;
    for (int32_t i = 0; i < n; ++i)
    {
        const int32_t src = 4 * i, dst = 4 * (n - 1 - i);
        // Stops the pairs from being swapped back once i passes the middle. With 5 quads, vertices
        // 0 and 16 swap, then 4 and 12, and the quad at 8 stays.
        if (src < dst)
            swapQuads(src, dst);
    }
}

// Entry i of the list names the quad, by its old number, that should end up in place i. The
// reordering is done in place by swaps, and the list itself is not changed.
void Weft_MeshInfo::sortQuads(System::Collections::Generic::List<int32_t>* orderList)
{
    RaiseWithout(positions);
    if (orderList == nullptr)
        sr::RaiseNullReference();
    const int32_t n = orderList->get_Count();
    // A list that names more quads than the arrays hold is ignored as a whole, before anything
    // moves.
    if (n <= 0 || positions->get_Length() < 4 * n)
        return;
    for (int32_t i = 0; i < n; ++i)
    {
        // For the list 2, 0, 1 and quads A, B, C: place 0 swaps with 2, giving C, B, A. Place 1
        // wants quad 0, which entry 0 shows was moved to 2, so 1 and 2 swap, giving C, A, B. Place
        // 2 follows 1, 0, 2 and is already right.
        int32_t j = orderList->get_Item(i);
        // Follow where earlier swaps moved that quad; a step outside the list ends the chain.
        for (int32_t steps = 0; j >= 0 && j < i && steps < n; ++steps)
            j = orderList->get_Item(j);
        // A chain that loops (a quad named twice) or leaves the list moves nothing.
        if (j < i || j >= n)
            continue;
        if (j != i)
            swapQuads(4 * j, 4 * i);
    }
}

// Both arguments are first-vertex indices, so callers multiply quad numbers by 4. Normals and
// tangents are left out because build and resizeTo give every vertex the same fixed ones.
void Weft_MeshInfo::swapQuads(int32_t src, int32_t dst)
{
    RaiseWithout(positions);
    for (int32_t k = 0; k < 4; ++k)
    {
        std::swap((*positions)[src + k], (*positions)[dst + k]);
        std::swap((*texCoords0)[src + k], (*texCoords0)[dst + k]);
        std::swap((*texCoords1)[src + k], (*texCoords1)[dst + k]);
        std::swap((*vertexColors)[src + k], (*vertexColors)[dst + k]);
    }
}

void RegisterMeshInfo(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the definitions, so that a later call does not define the enum and the struct
    // again.
    s_Registered = true;
    sr::DefineEnum<Weft_GeometryOrder>(image, kNamespace, "Weft_GeometryOrder")
        .EnumValue("Normal", Weft_GeometryOrder::Normal)
        .EnumValue("Reverse", Weft_GeometryOrder::Reverse);
    using M = Weft_MeshInfo;
    sr::DefineValueType<M>(image, kNamespace, "Weft_MeshInfo")
        .Field("mesh", &M::mesh)
        .Field("usedVertexCount", &M::usedVertexCount)
        .Field("positions", &M::positions)
        .Field("vertexNormals", &M::vertexNormals)
        .Field("vertexTangents", &M::vertexTangents)
        .Field("texCoords0", &M::texCoords0)
        .Field("texCoords1", &M::texCoords1)
        .Field("vertexColors", &M::vertexColors)
        .Field("indices", &M::indices);
}
}  // namespace RichText
