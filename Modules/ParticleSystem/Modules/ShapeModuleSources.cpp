// The shape module's mesh, renderer and sprite sources: the prepared tables of
// weighted triangles or edges, the held geometry and skinning pose of a step, and
// the places of each batch on them.
#include "Modules/ParticleSystem/Modules/ShapeModule.h"

#include "Modules/ParticleSystem/Modules/ShapeModuleDetail.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Graphics/Sprite.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/Material.h"

using namespace particle_transfer;
using namespace particles;
using namespace shape_detail;

namespace
{
const char kUnreadableMesh[] =
    "Mesh %s requires Read/Write Enabled to be set in the importer to work on the particle system shape module";
const char kInvalidMesh[] = "Mesh used in Particle System Shape Module is not valid, possibly due to missing read/write flag";
const char kZeroArea[] = "Particle System is trying to spawn on a mesh with zero surface area";

// Gives null for a null renderer and, through dynamic_cast, for an id that leads to another kind
// of object, so callers need to test only the result.
Mesh* RendererMesh(const MeshRenderer* r)
{
    return r != nullptr ? dynamic_cast<Mesh*>(Object::IDToPointer(r->GetSharedMeshID())) : nullptr;
}

// The renderer's material slot as a colour: "_Color", else "_TintColor", else white.
ColorRGBA32 MaterialColor(Renderer* renderer, int slot)
{
    static const FastPropertyName color("_Color"), tint("_TintColor");
    // A slot past the renderer's material list counts as having no material, so a mesh with more
    // sub-meshes than materials gets white for the rest.
    Material* material = renderer != nullptr && slot < renderer->GetMaterialCount()
        ? dynamic_cast<Material*>(Object::IDToPointer(renderer->GetMaterialInstanceID(slot)))
        : nullptr;
    if (material == nullptr)
        return ColorRGBA32(255, 255, 255, 255);
    const ColorRGBAf c = material->HasProperty(color) ? material->GetColor(color)
        : material->HasProperty(tint) ? material->GetColor(tint) : ColorRGBAf(1, 1, 1, 1);
    // Clamping comes first because converting a float far outside 0..255 to uint8_t is undefined;
    // the added 0.5 rounds, so 0.5 becomes 128.
    auto byte = [](float v) { return uint8_t(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); };
    return ColorRGBA32(byte(c.r), byte(c.g), byte(c.b), byte(c.a));
}

// Index `i` of a sub-mesh whose indices start at `first` (bytes).
struct IndexReader
{
    // Reads are not checked against the buffer: the range must first have passed indicesOf in
    // BuildPrimitives. memcpy lets the indices start at any byte.
    const uint8_t* first;
    bool wide;
    uint32_t operator[](size_t i) const
    {
        if (wide)
        {
            uint32_t v;
            std::memcpy(&v, first + i * 4, 4);
            return v;
        }
        uint16_t v;
        std::memcpy(&v, first + i * 2, 2);
        return v;
    }
};

// A strip triangle that names a vertex twice has no area; it is left out of both the count and the
// table.
bool Distinct(uint32_t a, uint32_t b, uint32_t c) { return a != b && b != c && a != c; }

// The number of places a sub-mesh gives, by its topology; -1 for a topology not handled.
int64_t CountPrimitives(const SubMesh& sm, const IndexReader& idx, uint32_t vertexCount)
{
    // The count sizes the table, so its rules must match the filling loops of BuildPrimitives; too
    // low a count would cut places off there. Without indices the vertices form one line in order:
    // 4 vertices give 3 edges.
    const int64_t n = sm.indexCount;
    if (n == 0)
        return vertexCount > 0 ? int64_t(vertexCount) - 1 : 0;
    switch (sm.topology)
    {
    // Integer division drops an unfinished tail just as the filling loop does: 7 indices give 2
    // triangles.
    case kPrimitiveTriangles: return n / 3;
    case kPrimitiveTriangleStrip:
    {
        int64_t count = 0;
        for (int64_t i = 0; i + 2 < n; ++i)
            count += Distinct(idx[size_t(i)], idx[size_t(i + 1)], idx[size_t(i + 2)]) ? 1 : 0;
        return count;
    }
    case kPrimitiveLines: return n / 2;
    case kPrimitiveLineStrip:
    {
        int64_t count = 0;
        for (int64_t i = 1; i < n; ++i)
            count += idx[size_t(i)] != idx[size_t(i - 1)] ? 1 : 0;
        return count;
    }
    // One selected sub-mesh of such a topology makes BuildPrimitives reject the whole source, not
    // just that sub-mesh.
    default: return -1;
    }
}
} // namespace

// Drops the pointers without releasing anything; geometry held for running steps stays in
// m_PreparedMeshData until ReleaseSourceData.
void ShapeModule::ForgetSource()
{
    m_CachedMesh = nullptr;
    m_CachedSprite = nullptr;
    m_CachedBounds = AABB();
    ClearTables();
}

void ShapeModule::ClearTables()
{
    m_Primitives.clear_dealloc();
    m_PrimitiveLookup.clear_dealloc();
    m_SubMeshColors.clear_dealloc();
    m_TotalWeight = 0.0f;
    m_CornersPerPrimitive = 0;
}

void ShapeModule::AwakeFromLoad(ParticleSystem& owner, uint32_t randomSeed)
{
    m_MeshUserNode.Unlink();
    // The owner is set before PrepareSource links the module to a mesh, because the mesh callbacks
    // wait for running steps through m_Owner.
    m_Owner = &owner;
    PrepareSource();
    ResetSeed(randomSeed);
}

void ShapeModule::ClampMeshMaterialIndex()
{
    // With 3 sub-meshes, index 7 becomes 2. The inner max keeps the upper bound from falling below
    // 0 on a mesh without sub-meshes, which std::clamp does not allow. Without a mesh the stored
    // index is kept.
    if (m_CachedMesh != nullptr)
        m_MeshMaterialIndex = std::clamp(m_MeshMaterialIndex, 0, std::max(m_CachedMesh->GetSubMeshCount() - 1, 0));
}

// Follows the type's reference to a mesh or sprite, links to a readable mesh for change callbacks,
// and ends in BuildPrimitives, which fills or clears the tables. The selection is noted first so
// that IsSourceCurrent can tell later whether the tables still match the settings.
void ShapeModule::PrepareSource()
{
    m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
    m_CachedMaterialIndex = m_MeshMaterialIndex;
    m_CachedUseMeshColors = m_UseMeshColors;
    switch (ShapeType(type))
    {
    case ShapeType::Mesh:
        m_CachedMesh = m_Mesh.Get();
        // A plain mesh takes its box from sub-mesh 0 alone, while the renderer types use the
        // renderer's own local box.
        m_CachedBounds = m_CachedMesh != nullptr && m_CachedMesh->GetSubMeshCount() > 0
            ? m_CachedMesh->GetSubMesh(0).localAABB : AABB();
        break;
    case ShapeType::MeshRenderer:
    case ShapeType::SkinnedMeshRenderer:
    {
        Renderer* renderer = type == int32_t(ShapeType::MeshRenderer) ? static_cast<Renderer*>(m_MeshRenderer.Get())
                                                                      : static_cast<Renderer*>(m_SkinnedMeshRenderer.Get());
        m_CachedMesh = type == int32_t(ShapeType::MeshRenderer) ? RendererMesh(m_MeshRenderer.Get())
            : m_SkinnedMeshRenderer.Get() != nullptr ? m_SkinnedMeshRenderer->GetMesh() : nullptr;
        m_CachedBounds = renderer != nullptr ? renderer->GetLocalAABB() : AABB();
        break;
    }
    case ShapeType::Sprite:
        // A null reference leaves m_CachedSprite as it was; when the source has changed,
        // AcquireSourceData has already set it to null.
        if (Sprite* sprite = m_Sprite.Get())
            m_CachedSprite = sprite;
        break;
    case ShapeType::SpriteRenderer:
        if (SpriteRenderer* renderer = m_SpriteRenderer.Get(); renderer != nullptr && renderer->GetSprite() != nullptr)
            m_CachedSprite = renderer->GetSprite();
        break;
    default: break;
    }
    if (m_CachedMesh != nullptr && (m_CachedMesh->GetIsReadable() || m_CachedMesh->GetKeepVertices()))
    {
        // The one node can sit in one mesh's user list at a time, so it leaves the earlier mesh
        // before joining this one.
        m_MeshUserNode.Unlink();
        m_CachedMesh->AddObjectUser(m_MeshUserNode);
        ClampMeshMaterialIndex();
        // Clamping may have changed the index, so it is noted again. If 7 had become 2 while 7
        // stayed noted, the next acquisition would find the source out of date and build it once
        // more for nothing.
        m_CachedMaterialIndex = m_MeshMaterialIndex;
    }
    else if (m_CachedMesh != nullptr)
    {
        // The stored reference stays (the mesh may be made readable); the warning is
        // given once per mesh.
        if (m_UnreadableMeshWarned != m_CachedMesh->GetInstanceID())
        {
            m_UnreadableMeshWarned = m_CachedMesh->GetInstanceID();
            WarningStringMsg(kUnreadableMesh, m_CachedMesh->GetName());
        }
        // With no cached mesh the next acquisition prepares again, so a mesh made readable later
        // is picked up without further action.
        m_CachedMesh = nullptr;
        m_CachedBounds = AABB();
    }
    BuildPrimitives();
}

// Works in two passes over the selected sub-meshes: the first checks the data and counts the
// places, the second writes them with their weights. The lookup for the weighted search follows.
// The reference taken here is released on each way out, and a cached mesh goes before a cached
// sprite.
void ShapeModule::BuildPrimitives()
{
    SharedMeshData* data = m_CachedMesh != nullptr ? m_CachedMesh->AcquireSharedMeshData()
        : m_CachedSprite != nullptr ? m_CachedSprite->AcquireRenderMesh() : nullptr;
    if (data == nullptr)
    {
        ClearTables();
        return;
    }
    const Object* context = m_CachedMesh != nullptr ? static_cast<const Object*>(m_CachedMesh) : m_CachedSprite;
    const VertexData& vertices = data->m_VertexData;
    const uint32_t vertexCount = vertices.GetVertexCount();
    const StridedChannel positions = vertices.GetChannelData(kVertexChannelPosition);
    const ChannelInfo& positionInfo = vertices.GetChannel(kVertexChannelPosition);
    const bool wide = data->m_IndexFormat == kIndexFormat32;
    const uint32_t indexSize = wide ? 4u : 2u;
    const size_t bufferBytes = data->m_IndexBuffer.size();
    const int subMeshCount = int(data->m_SubMeshes.size());
    auto selected = [&](int i) { return !m_UseMeshMaterialIndex || i == m_MeshMaterialIndex; };
    // A sub-mesh's indices, or null when its range leaves the index buffer (it is skipped).
    auto indicesOf = [&](const SubMesh& sm, IndexReader& out) {
        // The sum is done in 64 bits, so a large start or count cannot wrap round and pass the
        // check. Six 32-bit indices from byte 100 end at 124, which must not exceed the buffer
        // size.
        const uint64_t end = uint64_t(sm.firstByte) + uint64_t(sm.indexCount) * indexSize;
        if (sm.indexCount != 0 && (sm.firstByte >= bufferBytes || end > bufferBytes))
            return false;
        out = IndexReader{data->m_IndexBuffer.data() + (sm.firstByte < bufferBytes ? sm.firstByte : 0), wide};
        return true;
    };
    // The position reader below copies 12 raw bytes, so anything but three or more 32-bit floats
    // per position has to be refused here.
    bool valid = vertices.GetDataPtr() != nullptr && ChannelPresent(positionInfo) && positions.data != nullptr &&
        positionInfo.format == VertexFormat::Float32 && ChannelDimension(positionInfo) >= 3;
    int64_t total = 0;
    int colorSlots = 0;
    for (int i = 0; valid && i < subMeshCount; ++i)
    {
        if (!selected(i))
            continue;
        // The slot is counted before the range check, so a skipped sub-mesh still owns one.
        // BuildSubMeshColors numbers its slots by selection alone, and the two must agree.
        ++colorSlots;
        const SubMesh& sm = data->m_SubMeshes[size_t(i)];
        IndexReader idx{nullptr, wide};
        if (!indicesOf(sm, idx))
            continue;
        const int64_t n = CountPrimitives(sm, idx, vertexCount);
        if (n < 0)
            valid = false;
        else
            total += n;
    }
    if (!valid)
    {
        WarningStringObject(kInvalidMesh, context);
        data->Release();
        ForgetSource();
        return;
    }
    // This size is an upper limit, since places with bad vertex numbers are dropped while filling;
    // the table is cut to the written count afterwards.
    m_Primitives.resize_uninitialized(size_t(total), true);
    m_TotalWeight = 0.0f;
    m_CornersPerPrimitive = 0;
    auto position = [&](uint32_t v) {
        float p[3];
        std::memcpy(p, positions.data + size_t(v) * positions.stride, sizeof(p));
        return Vector3f(p[0], p[1], p[2]);
    };
    size_t written = 0;
    // The two lambdas below capture slot and written by reference, so advancing slot after a
    // sub-mesh changes the colour slot stamped on later places.
    uint32_t slot = 0;
    // Places naming a vertex past the vertex data are left out: nothing reads outside it.
    auto triangle = [&](uint32_t a, uint32_t b, uint32_t c, double& sum) {
        if (a >= vertexCount || b >= vertexCount || c >= vertexCount || written >= m_Primitives.size())
            return;
        const Vector3f p0 = position(a), e1 = Sub(position(b), p0), e2 = Sub(position(c), p0);
        const Vector3f n(e1.y * e2.z - e1.z * e2.y, e1.z * e2.x - e1.x * e2.z, e1.x * e2.y - e1.y * e2.x);
        // Half the length of the edges' cross product is the area: legs of 3 and 4 at a right
        // angle give a product of length 12 and a weight of 6.
        const float w = 0.5f * std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
        m_Primitives[written++] = ShapePrimitive{w, a, b, c, slot};
        sum += w;
    };
    auto edge = [&](uint32_t a, uint32_t b, double& sum) {
        if (a >= vertexCount || b >= vertexCount || written >= m_Primitives.size())
            return;
        const Vector3f d = Sub(position(b), position(a));
        const float w = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // Repeating b as the third corner lets code that reads three corners handle edges too,
        // without a vertex number that was never set.
        m_Primitives[written++] = ShapePrimitive{w, a, b, b, slot};
        sum += w;
    };
    for (int i = 0; i < subMeshCount; ++i)
    {
        if (!selected(i))
            continue;
        const SubMesh& sm = data->m_SubMeshes[size_t(i)];
        IndexReader idx{nullptr, wide};
        if (!indicesOf(sm, idx))
        {
            WarningStringMsg("Sub-mesh %d of mesh %s lies outside its index buffer; the particle system shape module skips it",
                i, m_CachedMesh != nullptr ? m_CachedMesh->GetName() : "of the sprite");
            // The slot advances although nothing is written, which keeps the following sub-meshes
            // on their own colours.
            ++slot;
            continue;
        }
        // Summing a sub-mesh in double keeps many tiny weights from being lost against a large
        // running total.
        double sum = 0.0;
        const size_t n = sm.indexCount;
        if (n == 0)
        {
            // An unindexed sub-mesh joins each vertex of the whole vertex data to the one before
            // it.
            for (uint32_t k = 1; k < vertexCount && !m_Primitives.empty(); ++k)
                edge(k - 1, k, sum);
            // One corner count serves the whole table, and the last sub-mesh that was not skipped
            // sets it.
            m_CornersPerPrimitive = 2;
        }
        else if (sm.topology == kPrimitiveTriangles)
        {
            for (size_t k = 0; k + 2 < n; k += 3)
                triangle(idx[k], idx[k + 1], idx[k + 2], sum);
            m_CornersPerPrimitive = 3;
        }
        else if (sm.topology == kPrimitiveTriangleStrip)
        {
            for (size_t k = 0; k + 2 < n; ++k)
            {
                const uint32_t a = idx[k], b = idx[k + 1], c = idx[k + 2];
                if (!Distinct(a, b, c))
                    continue;
                // In a strip each second triangle runs the other way round, so its first two
                // corners are swapped to keep one winding. k counts the skipped triangles too, or
                // the parity would slip after a join.
                if (k % 2 == 0)
                    triangle(a, b, c, sum);
                else
                    triangle(b, a, c, sum);
            }
            m_CornersPerPrimitive = 3;
        }
        else if (sm.topology == kPrimitiveLines)
        {
            for (size_t k = 0; k + 1 < n; k += 2)
                edge(idx[k], idx[k + 1], sum);
            m_CornersPerPrimitive = 2;
        }
        else
        {
            // Only line strips get here, because CountPrimitives has already refused the other
            // topologies.
            for (size_t k = 1; k < n; ++k)
                if (idx[k] != idx[k - 1])
                    edge(idx[k - 1], idx[k], sum);
            m_CornersPerPrimitive = 2;
        }
        m_TotalWeight += float(sum);
        ++slot;
    }
    m_Primitives.resize_uninitialized(written);
    // White until the acquisition writes the materials' colours (sprites and plain
    // meshes keep it).
    m_SubMeshColors.resize_uninitialized(size_t(colorSlots), true);
    for (ColorRGBA32& c : m_SubMeshColors)
        c = ColorRGBA32(255, 255, 255, 255);
    // Placement 0 picks its places by number and never searches by weight, so it needs no lookup.
    if (placementMode != 0)
    {
        const size_t L = std::min<size_t>(m_Primitives.size(), 50);
        m_PrimitiveLookup.resize_uninitialized(L, true);
        // Entry j marks the place where j equal shares of the total weight have been passed, so a
        // search starts near its target even in a large table.
        const float step = L > 0 ? m_TotalWeight / float(L) : 0.0f;
        float c = 0.0f;
        size_t k = 0;
        for (size_t j = 0; j < L; ++j)
        {
            // c and k carry on from one entry to the next, so the table is walked once. Weights 1,
            // 2, 1 give a step of 1.333 and the entries (0, 0), (1, 1), (1, 1): the second
            // triangle spans the last two marks.
            while (k < m_Primitives.size() && c + m_Primitives[k].weight <= step * float(j))
                c += m_Primitives[k++].weight;
            m_PrimitiveLookup[j] = ShapePrimitiveLookupEntry{c, uint32_t(k)};
        }
    }
    // The tables hold vertex numbers and weights, no pointers into the data, so they outlive this
    // reference.
    data->Release();
}

// Visits the sub-meshes in the order BuildPrimitives numbered them, so the slots match: with the
// material index on and set to 2, slot 0 gets material 2. With mesh colours off, the white written
// there stays.
void ShapeModule::BuildSubMeshColors()
{
    if (!m_UseMeshColors || m_SubMeshColors.empty())
        return;
    Renderer* renderer = type == int32_t(ShapeType::MeshRenderer) ? static_cast<Renderer*>(m_MeshRenderer.Get())
        : type == int32_t(ShapeType::SkinnedMeshRenderer) ? static_cast<Renderer*>(m_SkinnedMeshRenderer.Get())
                                                          : nullptr;
    const int subMeshCount = m_CachedMesh != nullptr ? m_CachedMesh->GetSubMeshCount() : 0;
    size_t slot = 0;
    for (int j = 0; j < subMeshCount && slot < m_SubMeshColors.size(); ++j)
        if (!m_UseMeshMaterialIndex || j == m_MeshMaterialIndex)
            m_SubMeshColors[slot++] = MaterialColor(renderer, j);
}

bool ShapeModule::IsSourceCurrent() const
{
    // The tables depend on this selection as well as on the source, so a change of either calls
    // for a new build.
    if (m_UseMeshMaterialIndex != m_CachedUseMeshMaterialIndex || m_MeshMaterialIndex != m_CachedMaterialIndex ||
        m_UseMeshColors != m_CachedUseMeshColors)
        return false;
    switch (ShapeType(type))
    {
    case ShapeType::Mesh: return m_Mesh.Get() == m_CachedMesh;
    // A missing renderer is never current, even when the cached mesh is null as well.
    case ShapeType::MeshRenderer: return m_MeshRenderer.Get() != nullptr && RendererMesh(m_MeshRenderer.Get()) == m_CachedMesh;
    case ShapeType::SkinnedMeshRenderer:
        return m_SkinnedMeshRenderer.Get() != nullptr && m_SkinnedMeshRenderer->GetMesh() == m_CachedMesh;
    case ShapeType::Sprite: return m_Sprite.Get() == m_CachedSprite;
    case ShapeType::SpriteRenderer:
        return m_SpriteRenderer.Get() != nullptr && m_SpriteRenderer->GetSprite() == m_CachedSprite;
    default: return false;
    }
}

void ShapeModule::AcquireSourceData(ParticleSystem& system)
{
    m_Owner = &system;
    // A second call before the release finds the geometry held and takes no further reference, so
    // the single Release in ReleaseSourceData balances it.
    if (IsMeshSource() && m_PreparedMeshData == nullptr)
    {
        if (!IsSourceCurrent())
        {
            // Clearing both pointers forces PrepareSource below and keeps a mesh or sprite of the
            // earlier type from being used for the new one.
            m_CachedMesh = nullptr;
            m_CachedSprite = nullptr;
            m_CachedBounds = AABB();
            m_CachedUseMeshMaterialIndex = m_UseMeshMaterialIndex;
            m_CachedMaterialIndex = m_MeshMaterialIndex;
            m_CachedUseMeshColors = m_UseMeshColors;
        }
        if (m_CachedMesh == nullptr && m_CachedSprite == nullptr)
            PrepareSource();
        if (m_CachedMesh != nullptr)
        {
            m_PreparedMeshData = m_CachedMesh->AcquireSharedMeshData();
            // Runs at each acquisition that takes a mesh's geometry, not just after a build, so a
            // material whose colour changed shows in the next particles.
            BuildSubMeshColors();
        }
        else if (m_CachedSprite != nullptr)
            m_PreparedMeshData = m_CachedSprite->AcquireRenderMesh();
        if (type == int32_t(ShapeType::SkinnedMeshRenderer) && m_SkinningData == nullptr)
            if (SkinnedMeshRenderer* renderer = m_SkinnedMeshRenderer.Get())
                // The skin matrices reach the root bone's space, the emitter frame's.
                m_SkinningData = renderer->PreparePose();
        // Both weighted placements need some area or length to choose by; placement 0 picks
        // corners by number and works without it.
        if (m_TotalWeight == 0.0f && placementMode != 0)
            WarningStringObject(kZeroArea, &system);
    }
    // Stands outside the mesh branch because the primitive shapes can have a texture too.
    RefreshTexturePixels();
}

// Must run after the steps that read the geometry and the pose. Setting both pointers to null lets
// the next acquisition take new ones and keeps a repeated call from releasing the mesh data twice.
void ShapeModule::ReleaseSourceData()
{
    if (m_PreparedMeshData != nullptr)
        m_PreparedMeshData->Release();
    m_PreparedMeshData = nullptr;
    SkinningPose::Release(m_SkinningData);
    m_SkinningData = nullptr;
}

void ShapeModule::OnDidModifyMesh(Mesh&)
{
    // The steps in flight read the table: they finish first.
    if (m_Owner != nullptr)
        m_Owner->SyncJobs();
    // The mesh pointer is the same after a change, so IsSourceCurrent would not notice it; without
    // this rebuild the weights and vertex numbers would describe the old geometry.
    BuildPrimitives();
}

void ShapeModule::OnDidModifyMeshDelete(Mesh&)
{
    if (m_Owner != nullptr)
        m_Owner->SyncJobs();
    // The pointer must not outlive the mesh. With no source cached, the next acquisition runs
    // PrepareSource, which replaces or clears the tables.
    m_CachedMesh = nullptr;
}

void ShapeModule::RefreshTexturePixels()
{
    Texture2D* texture = m_Texture.Get();
    if (texture == m_CachedTexture)
        return;
    // Noted before the read is tried, so a texture that cannot be read gives its error once per
    // assignment instead of at each acquisition.
    m_CachedTexture = texture;
    if (texture == nullptr)
    {
        m_TexturePixels.clear_dealloc();
        return;
    }
    if (!texture->IsReadable())
        ErrorStringObject("Ensure Read/Write is enabled on the Particle System's Texture.", texture);
    const int64_t count = int64_t(std::max(texture->GetDataWidth(), 0)) * int64_t(std::max(texture->GetDataHeight(), 0));
    m_TexturePixels.resize_uninitialized(size_t(count), true);
    // A failed read leaves an empty copy rather than uninitialized texels.
    if (count == 0 || !texture->GetPixels32(0, m_TexturePixels.data(), m_TexturePixels.size()))
        m_TexturePixels.clear_dealloc();
}

namespace
{
// A vertex's attributes as emission reads them.
struct MeshVertexReader
{
    StridedChannel position, normal, color, uv;
    bool floatColors = false;
    uint32_t vertexCount = 0;

    explicit MeshVertexReader(const VertexData& data, int uvChannel, bool useColors)
    {
        vertexCount = data.GetVertexCount();
        auto channel = [&](int c, uint32_t dimension, bool floats) {
            const ChannelInfo& info = data.GetChannel(c);
            const bool usable = ChannelPresent(info) && ChannelDimension(info) >= dimension &&
                (!floats || info.format == VertexFormat::Float32);
            // A channel that is absent, too narrow or of another format comes back without data,
            // and the readers below then return their default values.
            return usable ? data.GetChannelData(c) : StridedChannel{};
        };
        position = channel(kVertexChannelPosition, 3, true);
        normal = channel(kVertexChannelNormal, 3, true);
        uv = channel(kVertexChannelTexCoord0 + std::clamp(uvChannel, 0, 7), 2, true);
        if (useColors)
        {
            const ChannelInfo& info = data.GetChannel(kVertexChannelColor);
            // Tells Color whether to copy 16 bytes or 4; the size test below makes sure that the
            // channel holds that many.
            floatColors = info.format == VertexFormat::Float32;
            // Four floats, or one 32-bit colour.
            if (ChannelPresent(info) && (floatColors ? ChannelDimension(info) >= 4 : ChannelSize(info) >= 4))
                color = data.GetChannelData(kVertexChannelColor);
        }
    }
    bool HasColors() const { return color.data != nullptr; }
    Vector3f Read3(const StridedChannel& c, uint32_t v, const Vector3f& missing) const
    {
        // The vertex number is checked again here because the sequential placement takes its
        // numbers from the vertex count, not from the checked table.
        if (c.data == nullptr || v >= vertexCount)
            return missing;
        float f[3];
        std::memcpy(f, c.data + size_t(v) * c.stride, sizeof(f));
        return Vector3f(f[0], f[1], f[2]);
    }
    Vector2f UV(uint32_t v) const
    {
        if (uv.data == nullptr || v >= vertexCount)
            return Vector2f(0, 0);
        float f[2];
        std::memcpy(f, uv.data + size_t(v) * uv.stride, sizeof(f));
        return Vector2f(f[0], f[1]);
    }
    ColorRGBA32 Color(uint32_t v) const
    {
        if (color.data == nullptr || v >= vertexCount)
            return ColorRGBA32(255, 255, 255, 255);
        const uint8_t* at = color.data + size_t(v) * color.stride;
        if (!floatColors)
        {
            ColorRGBA32 c;
            std::memcpy(&c, at, 4);
            return c;
        }
        float f[4];
        std::memcpy(f, at, sizeof(f));
        auto byte = [](float x) { return uint8_t(std::clamp(x, 0.0f, 1.0f) * 255.0f + 0.5f); };
        return ColorRGBA32(byte(f[0]), byte(f[1]), byte(f[2]), byte(f[3]));
    }
};

// The place of weight t (0..1) among the primitives, and the fraction into it.
void WeightedSearch(const dynamic_array<ShapePrimitive>& places, const dynamic_array<ShapePrimitiveLookupEntry>& lookup,
    float total, float t, size_t& index, float& fraction)
{
    // Weights 1, 2, 1 and t = 0.5 give target 2. The walk starts at entry (1, 1) and adds weight
    // 2, reaching 3, so place 1 holds the target, at fraction (2 - 1) / 2 = 0.5. An empty lookup
    // starts the walk at place 0.
    const float target = t * total;
    float c = 0.0f;
    size_t j = 0;
    if (!lookup.empty())
    {
        const size_t L = lookup.size();
        // Taking the nearest entry can start past the target, hence the walk backwards below. With
        // four weights of 1 and t = 0.4, entry 2 has c = 2 against target 1.6; one step back gives
        // place 1, fraction 0.6.
        const size_t e = std::min(size_t(std::max(std::nearbyint(t * float(L)), 0.0f)), L - 1);
        c = lookup[e].cumulativeWeight;
        j = std::min<size_t>(lookup[e].primitiveIndex, places.size());
    }
    // A place without weight has no inside to divide, so its fraction is 0 instead of a division
    // by zero.
    auto part = [](float x, float w) { return w > 0.0f ? x / w : 0.0f; };
    if (c <= target)
    {
        for (; j < places.size(); ++j)
        {
            c += places[j].weight;
            if (target <= c)
            {
                index = j;
                fraction = part(target - (c - places[j].weight), places[j].weight);
                return;
            }
        }
    }
    else
    {
        for (; j > 0; --j)
        {
            c -= places[j - 1].weight;
            if (c < target)
            {
                index = j - 1;
                fraction = part(target - c, places[j - 1].weight);
                return;
            }
        }
    }
    // Reached when the table is empty or rounding leaves the sum just short of the target; callers
    // then read place 0, so the table must hold at least one.
    index = 0;
    fraction = 0.0f;
}

// c x the byte of weight w, added to sum with saturation per channel.
void AddWeightedColor(ColorRGBA32& sum, const ColorRGBA32& c, float w)
{
    // The clamp catches a last weight that rounding has pushed slightly below 0. The byte is
    // truncated: two white corners at weight 0.5 add 127 each and give 254.
    const uint32_t k = uint32_t(std::clamp(w, 0.0f, 1.0f) * 255.0f);
    for (int i = 0; i < 4; ++i)
        sum[i] = uint8_t(std::min<uint32_t>(uint32_t(sum[i]) + MultiplyColorByte(c[i], k), 255u));
}

// The pose's skin matrix of vertex v (its influences' weighted sum); false without one.
bool SkinMatrixOf(const SkinningPose& pose, uint32_t v, Matrix4x4f& out)
{
    // On false the caller keeps the vertex as it stands, unskinned.
    if (pose.boneCount <= 0 || pose.boneWeights == nullptr || pose.bonesPerVertex == 0 || v >= uint32_t(pose.vertexCount))
        return false;
    const int32_t last = pose.boneCount - 1;
    // Bone numbers are clamped to the pose's range, so a bad one takes the first or last matrix
    // instead of reading outside the array.
    auto bone = [&](int32_t b) -> const Matrix4x4f& { return pose.skinMatrices[std::clamp(b, 0, last)]; };
    float sum[16] = {};
    auto add = [&](int32_t b, float w) {
        const Matrix4x4f& m = bone(b);
        for (int k = 0; k < 16; ++k)
            sum[k] += m.m_Data[k] * w;
    };
    switch (pose.bonesPerVertex)
    {
    case 1:
        // With one bone per vertex the array holds bare bone numbers; the weight is taken as 1.
        out = bone(static_cast<const int32_t*>(pose.boneWeights)[v]);
        return true;
    case 2:
    {
        const BoneWeights2& w = static_cast<const BoneWeights2*>(pose.boneWeights)[v];
        add(w.boneIndex[0], w.weight[0]);
        add(w.boneIndex[1], w.weight[1]);
        break;
    }
    case 4:
    {
        const BoneWeights4& w = static_cast<const BoneWeights4*>(pose.boneWeights)[v];
        for (int k = 0; k < 4; ++k)
            add(w.boneIndex[k], w.weight[k]);
        break;
    }
    default:
    {
        // Per vertex: offsets into one array, then (weight << 16 | bone) entries.
        const SharedMeshData* data = pose.sharedMeshData;
        if (data == nullptr || !data->AreVariableBoneWeightsConsistent())
            return false;
        const uint32_t* words = static_cast<const uint32_t*>(pose.boneWeights);
        // words[v] and words[v + 1] bound the vertex's entries. An entry of 0x80000003 means bone
        // 3 at weight 32768 / 65535, about 0.5.
        for (uint32_t e = words[v]; e < words[v + 1]; ++e)
            add(int32_t(words[e] & 0xFFFFu), float(words[e] >> 16) / 65535.0f);
        break;
    }
    }
    std::memcpy(out.m_Data, sum, sizeof(sum));
    return true;
}

float RepeatCoordinate(float c)
{
    // The slight shrink keeps 1.0 at 0.9999 instead of wrapping it to 0, so the far edge of the
    // texture stays the far edge; -0.25 becomes about 0.75.
    c *= 0.9999f;
    return c - std::floor(c);
}
} // namespace

// Chooses up to three vertices and their weights for each of the four particles by the placement
// mode, then reads those corners and deforms them, and last blends position, normal, texture
// coordinates and colour. It needs m_PreparedMeshData and, except in the sequential walk, a table
// with at least one place.
void ShapeModule::FillMeshBatch(ShapeBatch& b, ColorRGBA32 colors[4], size_t first, size_t start, const ShapeEmitTimes& times,
    const ShapeTextureSampler* sampler)
{
    const MeshVertexReader reader(m_PreparedMeshData->m_VertexData, m_TextureUVChannel, m_UseMeshColors && m_CachedMesh != nullptr);
    // Without vertex colours a particle takes one colour for its whole place, that of its
    // sub-mesh's slot.
    const bool constantColor = !reader.HasColors();
    const size_t places = m_Primitives.size();
    const uint32_t N = reader.vertexCount;
    const int corners = std::max(m_CornersPerPrimitive, 1);
    // The sequential walk goes through the vertices in order and does not use the table of places.
    const bool sequential = placementMode == 0 && m_MeshSpawn.mode != kShapeModeRandom;
    uint32_t vertex[4][3] = {};
    float weight[4][3] = {};
    int used = 3;
    uint32_t slot[4] = {0, 0, 0, 0};
    if (placementMode == 2)
    {
        float t[4], a[4], c[4];
        NextLaneFractions(m_Random).Store(t);
        NextLaneFractions(m_Random).Store(a);
        NextLaneFractions(m_Random).Store(c);
        for (int i = 0; i < 4; ++i)
        {
            size_t j;
            float f;
            WeightedSearch(m_Primitives, m_PrimitiveLookup, m_TotalWeight, t[i], j, f);
            // The two draws cover a parallelogram; folding the far half back fills the triangle
            // evenly. Draws 0.8 and 0.7 become 0.2 and 0.3, leaving 0.5 for the third corner.
            if (a[i] + c[i] > 1.0f)
            {
                a[i] = 1.0f - a[i];
                c[i] = 1.0f - c[i];
            }
            const ShapePrimitive& p = m_Primitives[j];
            vertex[i][0] = p.index0;
            vertex[i][1] = p.index1;
            vertex[i][2] = p.index2;
            weight[i][0] = a[i];
            weight[i][1] = c[i];
            weight[i][2] = 1.0f - a[i] - c[i];
            slot[i] = p.colorSlot;
        }
    }
    else if (placementMode == 1)
    {
        float t[4] = {0, 0, 0, 0};
        const float spread = m_MeshSpawn.spread;
        if (m_MeshSpawn.mode == kShapeModeRandom)
        {
            NextLaneFractions(m_Random).Store(t);
            if (spread > 0.0f)
                for (float& x : t)
                    x = spread * std::floor(x / spread);
        }
        else
            for (int i = 0; i < 4; ++i)
            {
                const float r = std::clamp(times.k * (times.o + float(first + size_t(i) - start)), 0.0f, 1.0f);
                // r = 0 is the end of the step and 1 its start, so the walk is traced back over
                // the step. Progress 1.2, previous 0.8 and r = 0.25 give 1.1, which a loop turns
                // into 0.1.
                float S = m_MeshSpawnProgress + r * (m_MeshSpawnProgressPrevious - m_MeshSpawnProgress);
                if (spread > 0.0f)
                    S = spread * std::floor(S / spread);
                if (m_MeshSpawn.mode == kShapeModeLoop)
                {
                    t[i] = S - std::trunc(S);
                    // trunc rounds towards zero, so a walk running backwards leaves a negative
                    // rest that has to be brought into 0..1.
                    if (t[i] < 0.0f)
                        t[i] += 1.0f;
                }
                else
                {
                    const float U = std::fabs(S - 2.0f * std::trunc(S / 2.0f));
                    // On the way back 1.25 becomes just under 0.75. The small subtraction keeps U
                    // = 1 below 1; otherwise the floor below would turn the far end into 0.
                    const float w = U < 1.0f ? U : 2.0f - U - 0.000001f;
                    t[i] = w - std::floor(w);
                }
            }
        for (int i = 0; i < 4; ++i)
        {
            size_t j;
            float f;
            WeightedSearch(m_Primitives, m_PrimitiveLookup, m_TotalWeight, t[i], j, f);
            const ShapePrimitive& p = m_Primitives[j];
            vertex[i][0] = p.index0;
            vertex[i][1] = p.index1;
            vertex[i][2] = p.index2;
            slot[i] = p.colorSlot;
            if (corners == 3)
            {
                // Round the perimeter, a third of the range a side.
                const float o = 3.0f * f;
                auto unit = [](float x) { return std::clamp(x, 0.0f, 1.0f); };
                // Fraction 0.5 gives o = 1.5 and the weights 0, 0.5, 0.5, the middle of the side
                // from the second corner to the third. Fraction 0 is the first corner.
                weight[i][0] = unit(o - 2.0f) + unit(1.0f - o);
                weight[i][1] = unit(o) - unit(o - 1.0f);
                weight[i][2] = unit(o - 1.0f) - unit(o - 2.0f);
            }
            else
            {
                weight[i][0] = 1.0f - f;
                weight[i][1] = f;
            }
        }
    }
    else
    {
        used = 1;
        // Drawn in the sequential modes too, where the values go unused; leaving it out there
        // would shift the later draws of the stream.
        const uint4 first4 = NextLanes(m_Random);
        uint32_t drawn[4];
        first4.Store(drawn);
        uint32_t second[4] = {0, 0, 0, 0};
        if (!sequential)
            NextLanes(m_Random).Store(second);
        for (int i = 0; i < 4; ++i)
        {
            weight[i][0] = 1.0f;
            if (!sequential)
            {
                // Each place is equally likely whatever its size, so a vertex shared by several
                // places comes up more often than one used once.
                const ShapePrimitive& p = m_Primitives[drawn[i] % places];
                const uint32_t k = second[i] % uint32_t(corners);
                vertex[i][0] = k == 0 ? p.index0 : k == 1 ? p.index1 : p.index2;
                slot[i] = p.colorSlot;
            }
            else if (N > 0)
            {
                // Counts on from the vertices used by earlier calls, in 64 bits so that the sum
                // cannot wrap. This method only reads m_MeshSpawnCount.
                const uint64_t c = uint64_t(m_MeshSpawnCount) + uint64_t(first - start) + uint64_t(i);
                if (m_MeshSpawn.mode == kShapeModeLoop)
                    vertex[i][0] = uint32_t(c % N);
                else
                {
                    const uint64_t m = c % (2 * uint64_t(N));
                    // Goes up and then down again, repeating the vertex at each end: with N = 4
                    // the order is 0, 1, 2, 3, 3, 2, 1, 0.
                    vertex[i][0] = uint32_t(m < N ? m : 2 * uint64_t(N) - 1 - m);
                }
            }
        }
    }
    if (placementMode != 0)
        used = 3;
    // The corners' positions and normals, through a skinned source's blend shapes and bones.
    Vector3f cornerPosition[4][3], cornerNormal[4][3];
    for (int k = 0; k < used; ++k)
    {
        float positions[12], normals[12];
        uint32_t indices[4];
        for (int i = 0; i < 4; ++i)
        {
            indices[i] = vertex[i][k];
            const Vector3f p = reader.Read3(reader.position, indices[i], Vector3f(0, 0, 0));
            const Vector3f n = reader.Read3(reader.normal, indices[i], Vector3f(0, 0, 1));
            for (int a = 0; a < 3; ++a)
            {
                // The four x values come first, then the y and the z values, the order in which
                // SampleBlendShapes receives them and the loop below reads them back.
                positions[4 * a + i] = p[a];
                normals[4 * a + i] = n[a];
            }
        }
        // Blend shapes act on the mesh's rest shape, so they have to be added before the bones
        // move the vertex.
        if (m_SkinningData != nullptr && m_SkinningData->activeBlendShapeCount > 0)
        {
            BlendShapeSampleContext context;
            context.shapes = m_SkinningData->blendShapes;
            context.channelWeights = m_SkinningData->blendShapeWeights;
            context.channelWeightCount = m_SkinningData->activeBlendShapeCount;
            context.wantNormals = true;
            SampleBlendShapes(context, indices, positions, normals);
        }
        for (int i = 0; i < 4; ++i)
        {
            Vector3f p(positions[i], positions[4 + i], positions[8 + i]), n(normals[i], normals[4 + i], normals[8 + i]);
            Matrix4x4f skin;
            if (m_SkinningData != nullptr && SkinMatrixOf(*m_SkinningData, indices[i], skin))
            {
                p = skin.MultiplyPoint3(p);
                n = skin.MultiplyVector3(n);
            }
            cornerPosition[i][k] = p;
            cornerNormal[i][k] = n;
        }
    }
    for (int i = 0; i < 4; ++i)
    {
        Vector3f position(0, 0, 0), normal(0, 0, 0);
        float u = 0.0f, v = 0.0f;
        ColorRGBA32 color(0, 0, 0, 0);
        for (int k = 0; k < used; ++k)
        {
            const uint32_t at = vertex[i][k];
            const float w = weight[i][k];
            position = Add(position, Scale(cornerPosition[i][k], w));
            normal = Add(normal, Scale(cornerNormal[i][k], w));
            if (sampler != nullptr)
            {
                const Vector2f uv = reader.UV(at);
                u += uv.x * w;
                v += uv.y * w;
            }
            if (!constantColor)
            {
                if (placementMode == 0)
                    color = reader.Color(at);
                else
                    AddWeightedColor(color, reader.Color(at), w);
            }
        }
        // The sequential walk has no place and so no sub-mesh slot; it stays white, as does a slot
        // outside the colour table.
        if (constantColor)
            color = sequential || slot[i] >= m_SubMeshColors.size() ? ColorRGBA32(255, 255, 255, 255) : m_SubMeshColors[slot[i]];
        if (sampler != nullptr)
        {
            // Sample works on four coordinates at once, but only the first is this particle's; the
            // other three results are ignored.
            const float us[4] = {RepeatCoordinate(u), 0, 0, 0}, vs[4] = {RepeatCoordinate(v), 0, 0, 0};
            ColorRGBA32 texel[4];
            sampler->Sample(us, vs, texel);
            for (int k = 0; k < 4; ++k)
                color[k] = MultiplyColorByte(color[k], texel[0][k]);
        }
        // The blended normal is not normalized, so the offset shrinks where corner normals differ:
        // halves of two perpendicular unit normals have length 0.707, and an offset of 0.1 moves
        // the place by 0.0707.
        b.position[i] = Add(position, Scale(normal, m_MeshNormalOffset));
        b.direction[i] = normal;
        colors[i] = color;
    }
}
