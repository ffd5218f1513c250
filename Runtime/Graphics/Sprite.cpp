#include "Runtime/Graphics/Sprite.h"

#include <cmath>

#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/SpriteUtility.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// The part of the render data kept in files, in stored order.
struct StoredRenderData
{
    SpriteRenderData& rd;

    static const char* GetTypeString() { return "SpriteRenderData"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(3);
        transfer.Transfer(rd.texture, "texture");
        transfer.Transfer(rd.alphaTexture, "alphaTexture");
        if constexpr (!TransferFunction::IsRemapPPtrTransfer())
        {
            transfer.Transfer(rd.textureRect, "textureRect");
            transfer.Transfer(rd.textureRectOffset, "textureRectOffset");
            transfer.Transfer(rd.atlasRectOffset, "atlasRectOffset");
            transfer.Transfer(rd.settingsRaw, "settingsRaw");
            transfer.Transfer(rd.uvTransform, "uvTransform");
            transfer.Transfer(rd.downscaleMultiplier, "downscaleMultiplier");
        }
    }
};
} // namespace

IMPLEMENT_OBJECT_CLASS(Sprite, kClassSprite)
IMPLEMENT_OBJECT_SERIALIZE(Sprite)

void SpriteUserLink::Unlink()
{
    if (m_Prev == nullptr)
        return;
    m_Prev->m_Next = m_Next;
    m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
}

Sprite::Sprite(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_PixelsToUnits(100.0f), m_Extrude(0), m_IsPolygon(false), m_PhysicsShape(label)
{
    m_Users.m_Prev = m_Users.m_Next = &m_Users;
}

Sprite::~Sprite()
{
    // Users outliving a sprite that skipped its clean-up must not point into it.
    while (m_Users.m_Next != &m_Users)
        m_Users.m_Next->Unlink();
    m_Users.m_Prev = m_Users.m_Next = nullptr;
    if (m_RenderMesh != nullptr)
        m_RenderMesh->Release();
}

SharedMeshData* Sprite::AcquireRenderMesh()
{
    if (m_RenderMesh != nullptr && !m_RD.needsPrepare)
    {
        m_RenderMesh->AddRef();
        return m_RenderMesh;
    }
    // Holders of the old mesh keep it; the sprite starts a new one.
    if (m_RenderMesh != nullptr)
        m_RenderMesh->Release();
    m_RenderMesh = SEDGE_NEW(SharedMeshData, kMemSprites)(kMemSprites);
    SharedMeshData& mesh = *m_RenderMesh;
    const float ppu = m_PixelsToUnits > 0.0f ? m_PixelsToUnits : 1.0f;
    const Vector2f size(m_Rect.width / ppu, m_Rect.height / ppu);
    const Vector2f origin(-m_Pivot.x * size.x, -m_Pivot.y * size.y);
    const bool own = !m_RD.vertices.empty() && !m_RD.indices.empty();
    const uint32_t vertexCount = own ? uint32_t(m_RD.vertices.size()) : 4;
    const uint32_t indexCount = own ? uint32_t(m_RD.indices.size()) : 6;
    SpriteTiling::ResizeSpriteMesh(mesh, vertexCount, indexCount);
    const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
    const StridedChannel uv = mesh.m_VertexData.GetChannelData(kVertexChannelTexCoord0);
    const Vector4f uvRect = SpriteTiling::GetSpriteUVRect(*this);
    for (uint32_t v = 0; v < vertexCount; ++v)
    {
        Vector3f p = own ? m_RD.vertices[v]
                         : Vector3f(origin.x + ((v == 1 || v == 2) ? size.x : 0.0f), origin.y + (v >= 2 ? size.y : 0.0f), 0);
        // Texture coordinates follow the position inside the sprite rectangle.
        const float fx = size.x != 0.0f ? (p.x - origin.x) / size.x : 0.0f;
        const float fy = size.y != 0.0f ? (p.y - origin.y) / size.y : 0.0f;
        const float t[2] = {uvRect.x + fx * (uvRect.z - uvRect.x), uvRect.y + fy * (uvRect.w - uvRect.y)};
        std::memcpy(pos.data + uint64_t(v) * pos.stride, &p, sizeof(p));
        std::memcpy(uv.data + uint64_t(v) * uv.stride, t, sizeof(t));
    }
    static const uint16_t kQuad[6] = {0, 3, 1, 1, 3, 2};
    uint16_t* indices = reinterpret_cast<uint16_t*>(mesh.m_IndexBuffer.data());
    for (uint32_t i = 0; i < indexCount; ++i)
    {
        const uint16_t index = own ? m_RD.indices[i] : kQuad[i];
        // An index past the vertices would make every reader of the mesh read outside it.
        indices[i] = index < vertexCount ? index : 0;
    }
    SubMesh sm;
    sm.indexCount = indexCount;
    sm.vertexCount = vertexCount;
    mesh.m_SubMeshes.push_back(sm);
    m_RD.needsPrepare = false;
    m_RenderMesh->AddRef();
    return m_RenderMesh;
}

void Sprite::CleanupBeforeDestroy()
{
    Super::CleanupBeforeDestroy();
    // Collected first: a user may unlink itself while it is told.
    dynamic_array<SpriteUser*> users(kMemTempAlloc);
    for (SpriteUserLink* link = m_Users.m_Next; link != &m_Users; link = link->m_Next)
        users.push_back(link->m_User);
    for (SpriteUser* user : users)
        if (user != nullptr)
            user->OnSpriteDestroyed();
    while (m_Users.m_Next != &m_Users)
        m_Users.m_Next->Unlink();
    m_RD.vertices.clear_dealloc();
    m_RD.indices.clear_dealloc();
}

void Sprite::AddUser(SpriteUserLink& link)
{
    link.Unlink();
    link.m_Prev = m_Users.m_Prev;
    link.m_Next = &m_Users;
    m_Users.m_Prev->m_Next = &link;
    m_Users.m_Prev = &link;
}

void Sprite::NotifyUsersChanged()
{
    for (SpriteUserLink* link = m_Users.m_Next; link != &m_Users; link = link->m_Next)
        if (link->m_User != nullptr)
            link->m_User->OnSpriteChanged();
}

AABB Sprite::GetBounds(bool flipX, bool flipY, bool aroundPivot) const
{
    const Vector2f size(m_Rect.width / m_PixelsToUnits, m_Rect.height / m_PixelsToUnits);
    Vector2f f(0.5f, 0.5f);
    Vector2f o(0.0f, 0.0f);
    if (aroundPivot)
        f = Vector2f(std::fabs(m_Pivot.x - 0.5f) + 0.5f, std::fabs(m_Pivot.y - 0.5f) + 0.5f);
    else
        o = m_Offset / m_PixelsToUnits;

    float minX = -size.x * f.x - o.x, maxX = size.x * f.x - o.x;
    float minY = -size.y * f.y - o.y, maxY = size.y * f.y - o.y;
    if (flipX)
    {
        const float t = minX;
        minX = -maxX;
        maxX = -t;
    }
    if (flipY)
    {
        const float t = minY;
        minY = -maxY;
        maxY = -t;
    }
    MinMaxAABB box;
    box.Encapsulate(Vector3f(minX, maxY, 0.1f));
    box.Encapsulate(Vector3f(maxX, minY, -0.1f));
    return AABB(box.GetCenter(), box.GetExtent());
}

void Sprite::GenerateOutline(int alphaTolerance, bool holeDetection, Polygon2D& out, int extrude, float detail) const
{
    if (m_IsPolygon)
    {
        // The mesh is already in world units relative to the pivot.
        Path path(kMemTempAlloc);
        if (!m_RD.vertices.empty())
            SpriteUtility::GenerateOutlineFromMesh(m_RD.indices.data(), m_RD.indices.size(), m_RD.vertices.data(),
                sizeof(Vector3f), path);
        out.Clear();
        out.SetPath(0, path);
        return;
    }

    const int useExtrude = extrude >= 0 ? extrude : int(m_Extrude);
    Paths paths(kMemTempAlloc);
    SpriteUtility::GenerateOutlineFromTexture(m_RD.texture, m_Rect, m_Offset, alphaTolerance, holeDetection,
        useExtrude, 1, m_PixelsToUnits, detail, paths);
    const float scale = 1.0f / m_PixelsToUnits;
    out.Clear();
    out.SetPathCount(int(paths.size()));
    for (size_t i = 0; i < paths.size(); ++i)
    {
        for (Vector2f& p : paths[i])
            p *= scale;
        out.SetPath(int(i), paths[i]);
    }
}

template<class TransferFunction>
void Sprite::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Rect, "m_Rect");
        transfer.Transfer(m_Offset, "m_Offset");
        transfer.Transfer(m_Border, "m_Border");
        transfer.Transfer(m_PixelsToUnits, "m_PixelsToUnits");
        transfer.Transfer(m_Pivot, "m_Pivot");
        transfer.Transfer(m_Extrude, "m_Extrude");
        transfer.Transfer(m_IsPolygon, "m_IsPolygon");
        transfer.Align();
    }
    StoredRenderData stored{m_RD};
    transfer.Transfer(stored, "m_RD");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Align();
        transfer.Transfer(m_PhysicsShape, "m_PhysicsShape");
        transfer.Align();
        // A copied sprite rebuilds its mesh.
        if constexpr (TransferFunction::IsReading())
            if (transfer.GetFlags() == kPerformObjectCopy)
                MarkRenderDataDirty();
    }
}
