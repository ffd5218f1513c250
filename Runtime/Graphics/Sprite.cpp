/*
 * Turns a sprite's stored rectangle, pivot and texture placement into what renderers need: a mesh,
 * texture coordinates, bounds and outlines. Loading fills the fields through Transfer, then
 * AwakeFromLoad may replace the texture data with that of an atlas. PrepareRenderData later builds
 * what is still lacking, when somebody wants to draw. Displaying objects hang in a circular list
 * whose head is a member of the sprite; they are told after an atlas change and before
 * destruction.
 */
#include "Runtime/Graphics/Sprite.h"

#include <cmath>

#include "Runtime/2D/SpriteAtlas/SpriteAtlas.h"
#include "Runtime/2D/SpriteAtlas/SpriteAtlasManager.h"
#include "Runtime/2D/SpriteTiling/SpriteTiling.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/SpriteUtility.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace
{
// Stores a GUID as four named fields. It holds a reference, so reading writes straight into the
// key that is being transferred.
struct StoredGUID
{
    SedgeGUID& guid;
    static const char* GetTypeString() { return "GUID"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.Transfer(guid.data[0], "data[0]");
        transfer.Transfer(guid.data[1], "data[1]");
        transfer.Transfer(guid.data[2], "data[2]");
        transfer.Transfer(guid.data[3], "data[3]");
    }
};
} // namespace

template<class TransferFunction>
void SpriteRenderDataKey::Transfer(TransferFunction& transfer)
{
    StoredGUID stored{guid};
    transfer.Transfer(stored, "first");
    transfer.Transfer(localID, "second");
}
// The template body is in this file and not in the header, so the versions that other files link
// against must be instantiated here.
INSTANTIATE_OBJECT_TRANSFER(SpriteRenderDataKey)
template void SpriteRenderDataKey::Transfer<TypeTreeBuilder>(TypeTreeBuilder&);
template void SpriteRenderDataKey::Transfer<SafeBinaryRead>(SafeBinaryRead&);

IMPLEMENT_OBJECT_CLASS(Sprite, kClassSprite)
IMPLEMENT_OBJECT_SERIALIZE(Sprite)

void SpriteUserLink::Unlink()
{
    // A null previous pointer marks a link as not in a list, so unlinking twice, for example by
    // hand and then in the destructor, does nothing the second time.
    if (m_Prev == nullptr)
        return;
    m_Prev->m_Next = m_Next;
    m_Next->m_Prev = m_Prev;
    m_Prev = m_Next = nullptr;
}

Sprite::Sprite(MemLabelId label, ObjectCreationMode mode)
    : NamedObject(label, mode), m_RD(label), m_PixelsToUnits(100.0f), m_Extrude(0), m_IsPolygon(false),
      m_PhysicsShape(label), m_AtlasTags(label)
{
    // An empty list is a head pointing at itself. The loops over the users and HasUsers compare
    // with the head's address and never test for null.
    m_Users.m_Prev = m_Users.m_Next = &m_Users;
}

Sprite::~Sprite()
{
    // Users outliving a sprite that skipped its clean-up must not point into it.
    while (m_Users.m_Next != &m_Users)
        m_Users.m_Next->Unlink();
    // The head is a SpriteUserLink too, and its own destructor calls Unlink; null pointers make
    // that call return at once.
    m_Users.m_Prev = m_Users.m_Next = nullptr;
}

namespace
{
// The full sprite rectangle as two triangles, positions in units relative to the pivot.
void WriteFullRectMesh(SharedMeshData& mesh, const Vector2f& size, const Vector2f& pivot)
{
    ResizeSpriteMeshData(mesh, 4, 6);
    const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
    // The pivot is a fraction of the size, and the mesh is placed so that the pivot lies at 0. A
    // size of 2 by 1 with pivot (0.5, 0.5) starts at (-1, -0.5).
    const Vector2f origin(-pivot.x * size.x, -pivot.y * size.y);
    for (uint32_t v = 0; v < 4; ++v)
    {
        // Vertices 0 to 3 are lower left, lower right, upper right and upper left. The index list
        // relies on this order.
        const Vector3f p(origin.x + ((v == 1 || v == 2) ? size.x : 0.0f), origin.y + (v >= 2 ? size.y : 0.0f), 0);
        std::memcpy(pos.data + uint64_t(v) * pos.stride, &p, sizeof(p));
    }
    // Both triangles wind clockwise with y pointing up, and share the diagonal from vertex 1 to
    // vertex 3.
    static const uint16_t kQuad[6] = {0, 3, 1, 1, 3, 2};
    std::memcpy(mesh.m_IndexBuffer.data(), kQuad, sizeof(kQuad));
    mesh.m_SubMeshes.clear();
    SubMesh& sm = mesh.m_SubMeshes.emplace_back();
    sm.indexCount = 6;
    sm.vertexCount = 4;
}
} // namespace

bool Sprite::PrepareRenderData(bool upload)
{
    // Only an empty mesh is filled in, so a mesh loaded with the sprite is kept as it is.
    if (m_RD.GetMesh().m_VertexData.GetVertexCount() == 0)
    {
        // A sprite made at run time draws its whole rectangle; its texture
        // coordinates follow from the rectangle's place in the texture.
        const float ppu = m_PixelsToUnits > 0.0f ? m_PixelsToUnits : 1.0f;
        const Rectf& r = m_RD.textureRect.width > 0.0f && m_RD.textureRect.height > 0.0f ? m_RD.textureRect : m_Rect;
        // Mesh data is reference counted and may be held by others, so the sprite takes data of
        // its own before writing.
        m_RD.UnshareMeshData();
        WriteFullRectMesh(m_RD.GetMeshForWriting(), Vector2f(m_Rect.width / ppu, m_Rect.height / ppu), m_Pivot);
        // The value (1, 0, 1, 0) counts as not set; any other transform is kept. Scale and offset
        // lead from units to texture pixels: with 100 pixels per unit, x 64, width 32 and pivot
        // 0.5 the offset is 80, and the left vertex at -0.16 gives 80 - 16 = 64.
        if (m_RD.uvTransform == Vector4f(1.0f, 0.0f, 1.0f, 0.0f))
            m_RD.uvTransform = Vector4f(ppu, r.x + m_Pivot.x * r.width, ppu, r.y + m_Pivot.y * r.height);
        if (m_RD.textureRect.width <= 0.0f || m_RD.textureRect.height <= 0.0f)
            m_RD.textureRect = m_Rect;
        m_RD.Invalidate();
    }
    // Tested after the mesh is built, so a sprite without a texture still has its rectangle mesh,
    // though the steps below are not run for it.
    if (m_RD.texture.Get() == nullptr && (m_RD.settingsRaw & SpriteRenderData::kUseMeshWithoutTexture) == 0)
        return false;
    // Must come before the upload, so that the GPU buffers are made from current coordinates.
    m_RD.UpdateTextureCoordinates(false, m_Pivot, m_Rect);
    if (upload)
        m_RD.PrepareGPUBuffers();
    return true;
}

SharedMeshData* Sprite::AcquireRenderMesh()
{
    // The result is ignored on purpose of the contract: the caller gets a mesh even when the
    // texture is missing. No GPU buffers are requested for it.
    PrepareRenderData(false);
    return m_RD.AcquireSharedMeshData();
}

void Sprite::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    BindToAtlas(true);
}

void Sprite::BindToAtlas(bool lookUpByTag)
{
    // An atlas already set wins over the lookup by tag. One found by tag is stored, so later calls
    // do not search again.
    SpriteAtlas* atlas = m_SpriteAtlas.Get();
    if (lookUpByTag && atlas == nullptr && !m_AtlasTags.empty())
    {
        if (SpriteAtlasManager* manager = GetSpriteAtlasManager())
            atlas = manager->FindAtlasForSprite(GetInstanceID());
        if (atlas != nullptr)
            m_SpriteAtlas = PPtr<SpriteAtlas>(atlas);
    }
    if (atlas == nullptr)
        return;
    const SpriteAtlasData* data = atlas->FindRenderData(*this);
    // An atlas that has no data for this sprite leaves the render data untouched.
    if (data == nullptr)
        return;
    // Only texture placement is taken over; the sprite keeps its own mesh. Coordinates derived
    // from the old placement no longer fit, hence the invalidation at the end.
    m_RD.texture = data->texture;
    m_RD.alphaTexture = data->alphaTexture;
    m_RD.textureRect = data->textureRect;
    m_RD.textureRectOffset = data->textureRectOffset;
    m_RD.atlasRectOffset = data->atlasRectOffset;
    m_RD.settingsRaw = data->settingsRaw;
    m_RD.uvTransform = data->uvTransform;
    m_RD.downscaleMultiplier = data->downscaleMultiplier;
    m_RD.Invalidate();
}

void Sprite::SetAtlas(int32_t atlasInstanceID)
{
    m_SpriteAtlas = PPtr<SpriteAtlas>::FromInstanceID(atlasInstanceID);
    // Binding comes before the notice, so that users rebuild from the new texture data. An id that
    // resolves to no atlas falls back to the tags, and users are told whether or not an atlas was
    // found.
    BindToAtlas(true);
    NotifyUsersChanged();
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
    // Takes out the users that did not unlink themselves when told, so no link keeps pointing into
    // the sprite.
    while (m_Users.m_Next != &m_Users)
        m_Users.m_Next->Unlink();
}

void Sprite::AddUser(SpriteUserLink& link)
{
    // Leaving the old list first lets a link move over from another sprite, and adding it twice to
    // the same one just moves it to the end.
    link.Unlink();
    link.m_Prev = m_Users.m_Prev;
    link.m_Next = &m_Users;
    // The old last link must be patched before the head's previous pointer is overwritten, since
    // it is reached through that pointer.
    m_Users.m_Prev->m_Next = &link;
    m_Users.m_Prev = &link;
}

void Sprite::NotifyUsersChanged()
{
    // The next pointer is read after the callback and Unlink sets it to null, so a user must stay
    // linked while it handles OnSpriteChanged.
    for (SpriteUserLink* link = m_Users.m_Next; link != &m_Users; link = link->m_Next)
        if (link->m_User != nullptr)
            link->m_User->OnSpriteChanged();
}

namespace
{
// Size of one texel of the sprite's texture in texture coordinates, scaled for a
// downscaled texture; false without a texture.
bool SpriteTexelSize(const SpriteRenderData& rd, Vector2f& out)
{
    const Texture2D* texture = rd.texture.Get();
    if (texture == nullptr || texture->GetDataWidth() <= 0 || texture->GetDataHeight() <= 0)
        return false;
    // With a data width of 512 and a multiplier of 0.5 a step is 1/1024, so rectangle position 512
    // maps to 0.5.
    out = Vector2f(rd.downscaleMultiplier / float(texture->GetDataWidth()),
        rd.downscaleMultiplier / float(texture->GetDataHeight()));
    return true;
}
} // namespace

Vector4f Sprite::GetPadding() const
{
    const Rectf& t = m_RD.textureRect;
    const Vector2f& o = m_RD.textureRectOffset;
    // For a rectangle 100 wide whose texture part is 60 wide at offset 10, left is 10 and right is
    // 100 - (60 + 10) = 30.
    return Vector4f(o.x, o.y, m_Rect.width - (t.width + o.x), m_Rect.height - (t.height + o.y));
}

Vector4f Sprite::GetOuterUVs() const
{
    Vector2f texel;
    if (!SpriteTexelSize(m_RD, texel))
        return Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    const Rectf& t = m_RD.textureRect;
    return Vector4f(t.x * texel.x, t.y * texel.y, (t.x + t.width) * texel.x, (t.y + t.height) * texel.y);
}

Vector4f Sprite::GetInnerUVs() const
{
    Vector2f texel;
    if (!SpriteTexelSize(m_RD, texel))
        return Vector4f(0.0f, 0.0f, 1.0f, 1.0f);
    const Rectf& t = m_RD.textureRect;
    const Vector2f& o = m_RD.textureRectOffset;
    // The border is measured from the full rectangle, so the trimmed offset is taken back first.
    // Texture x 64 with offset 10 gives 54; borders of 20 on a width of 100 then run from 74 to
    // 134, before scaling by the texel size.
    const float x = t.x - o.x, y = t.y - o.y;
    return Vector4f((x + m_Border.x) * texel.x, (y + m_Border.y) * texel.y, (x + m_Rect.width - m_Border.z) * texel.x,
        (y + m_Rect.height - m_Border.w) * texel.y);
}

AABB Sprite::GetBounds(bool flipX, bool flipY, bool aroundPivot) const
{
    const Vector2f size(m_Rect.width / m_PixelsToUnits, m_Rect.height / m_PixelsToUnits);
    Vector2f f(0.5f, 0.5f);
    Vector2f o(0.0f, 0.0f);
    // The larger share of the size on either side of the pivot is used for both sides. Pivot 0.25
    // gives 0.75, so a sprite 2 units wide spans -1.5 to 1.5.
    if (aroundPivot)
        f = Vector2f(std::fabs(m_Pivot.x - 0.5f) + 0.5f, std::fabs(m_Pivot.y - 0.5f) + 0.5f);
    else
        o = m_Offset / m_PixelsToUnits;

    float minX = -size.x * f.x - o.x, maxX = size.x * f.x - o.x;
    float minY = -size.y * f.y - o.y, maxY = size.y * f.y - o.y;
    // Flipping mirrors the box around the pivot: -1.5 to 0.5 becomes -0.5 to 1.5. The old minimum
    // is kept aside because it is overwritten before the maximum needs it.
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
        const SharedMeshData& mesh = m_RD.GetMesh();
        const StridedChannel pos = mesh.m_VertexData.GetChannelData(kVertexChannelPosition);
        // Only 16-bit indices can be read this way. Otherwise the path stays empty and the result
        // gets one empty path.
        if (pos.data != nullptr && mesh.m_IndexFormat == kIndexFormat16)
            SpriteUtility::GenerateOutlineFromMesh(reinterpret_cast<const uint16_t*>(mesh.m_IndexBuffer.data()),
                mesh.GetIndexCount(), pos.data, pos.stride, path);
        out.Clear();
        out.SetPath(0, path);
        return;
    }

    const int useExtrude = extrude >= 0 ? extrude : int(m_Extrude);
    Paths paths(kMemTempAlloc);
    SpriteUtility::GenerateOutlineFromTexture(m_RD.texture, m_Rect, m_Offset, alphaTolerance, holeDetection,
        useExtrude, 1, m_PixelsToUnits, detail, paths);
    // The traced paths are in pixels; at 100 pixels per unit a point at 150 becomes 1.5 units.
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
    // A remap pass only visits object references, so plain values are left out of it. For the
    // other passes the order of these calls is the stored layout and has to be the same for
    // reading and writing.
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Transfer(m_Rect, "m_Rect");
        transfer.Transfer(m_Offset, "m_Offset");
        transfer.Transfer(m_Border, "m_Border");
        transfer.Transfer(m_PixelsToUnits, "m_PixelsToUnits");
        transfer.Transfer(m_Pivot, "m_Pivot");
        transfer.Transfer(m_Extrude, "m_Extrude");
        transfer.Transfer(m_IsPolygon, "m_IsPolygon");
        // The bool before this takes a single byte, so the stream is padded before the next field.
        transfer.Align();
        transfer.Transfer(m_RenderDataKey, "m_RenderDataKey");
        transfer.Transfer(m_AtlasTags, "m_AtlasTags");
        transfer.Align();
    }
    // Outside the condition because both lead to other objects, the atlas and the textures, which
    // a remap pass has to reach.
    transfer.Transfer(m_SpriteAtlas, "m_SpriteAtlas");
    transfer.Transfer(m_RD, "m_RD");
    if constexpr (!TransferFunction::IsRemapPPtrTransfer())
    {
        transfer.Align();
        transfer.Transfer(m_PhysicsShape, "m_PhysicsShape");
        transfer.Align();
        // Runs only after the render data has been read, since the load error comes from it. The
        // error is reported with this sprite as its context, and the transfer goes on.
        if constexpr (TransferFunction::IsReading())
        {
            if (const char* reason = m_RD.GetLoadError())
                ErrorStringObject(FormatText("Sprite '%s' has stored mesh data that is not consistent (%s); nothing is "
                                             "loaded", GetName(), reason), this);
            // A copied sprite rebuilds its mesh.
            if (transfer.GetFlags() == kPerformObjectCopy)
                MarkRenderDataDirty();
        }
    }
}
