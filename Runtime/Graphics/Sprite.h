#pragma once
// Sprite: an asset naming a rectangle of a texture and how to draw it (pivot,
// border, pixels per world unit, the mesh that draws it), with an optional
// custom physics outline. Objects that display a sprite register as its users
// and are told when it changes or goes away.
#include <cstdint>

#include "Runtime/2D/Common/SpriteRenderData.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"
#include "Runtime/Utilities/SedgeGUID.h"

class Texture2D;
class Sprite;
class SharedMeshData;
class SpriteAtlas;

// The key under which an atlas keeps a sprite's data: compared as 24 bytes.
struct SpriteRenderDataKey
{
    SedgeGUID guid;
    int64_t localID = 0;
    friend bool operator==(const SpriteRenderDataKey& a, const SpriteRenderDataKey& b)
    {
        return a.guid == b.guid && a.localID == b.localID;
    }
    static const char* GetTypeString() { return "pair"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Something that displays a sprite (renderers, masks).
class SpriteUser
{
public:
    // The sprite is going away: drop every pointer to it.
    virtual void OnSpriteDestroyed() = 0;
    // The sprite changed: rebuild what was derived from it.
    virtual void OnSpriteChanged() = 0;
    virtual ~SpriteUser() {}
};

// An entry in a sprite's list of users; unlinks itself when destroyed.
class SpriteUserLink
{
public:
    explicit SpriteUserLink(SpriteUser* user = nullptr) : m_Prev(nullptr), m_Next(nullptr), m_User(user) {}
    SpriteUserLink(const SpriteUserLink&) = delete;
    SpriteUserLink& operator=(const SpriteUserLink&) = delete;
    ~SpriteUserLink() { Unlink(); }

    bool IsLinked() const { return m_Prev != nullptr; }
    void Unlink();
    SpriteUser* GetUser() const { return m_User; }

private:
    friend class Sprite;
    SpriteUserLink* m_Prev;
    SpriteUserLink* m_Next;
    SpriteUser* m_User;
};

class Sprite : public NamedObject
{
    DECLARE_OBJECT_CLASS(Sprite, NamedObject)
public:
    typedef dynamic_array<Vector2f> Path;
    typedef dynamic_array<Path> Paths;

    Sprite(MemLabelId label, ObjectCreationMode mode);
    ~Sprite() override;

    void CleanupBeforeDestroy() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;

    // Stored settings (sprites come from asset files; the loader and tools set these).
    const Rectf& GetRect() const { return m_Rect; }
    void SetRect(const Rectf& rect) { m_Rect = rect; }
    const Vector2f& GetOffset() const { return m_Offset; }
    void SetOffset(const Vector2f& offset) { m_Offset = offset; }
    const Vector4f& GetBorder() const { return m_Border; }
    void SetBorder(const Vector4f& border) { m_Border = border; }
    const Vector2f& GetPivot() const { return m_Pivot; }
    void SetPivot(const Vector2f& pivot) { m_Pivot = pivot; }
    float GetPixelsToUnits() const { return m_PixelsToUnits; }
    void SetPixelsToUnits(float pixelsToUnits) { m_PixelsToUnits = pixelsToUnits; }
    uint32_t GetExtrude() const { return m_Extrude; }
    void SetExtrude(uint32_t extrude) { m_Extrude = extrude; }
    bool GetIsPolygon() const { return m_IsPolygon; }
    void SetIsPolygon(bool polygon) { m_IsPolygon = polygon; }

    SpriteRenderData& GetRenderData() { return m_RD; }
    const SpriteRenderData& GetRenderData() const { return m_RD; }

    // Custom physics outline in world units relative to the pivot; empty when none.
    const Paths& GetPhysicsShape() const { return m_PhysicsShape; }
    Paths& GetPhysicsShape() { return m_PhysicsShape; }

    // Box of the sprite's rectangle in world units (z spans -0.1 .. 0.1). With
    // aroundPivot the box is symmetric around the pivot, large enough for the
    // sprite in any flip.
    AABB GetBounds(bool flipX = false, bool flipY = false, bool aroundPivot = false) const;
    // Transparent padding in pixels (left, bottom, right, top) around the part
    // of the rectangle held in the texture.
    Vector4f GetPadding() const;
    // Texture coordinates (left, bottom, right, top) of the texture rectangle,
    // and of it without the border; (0, 0, 1, 1) without a texture.
    Vector4f GetOuterUVs() const;
    Vector4f GetInnerUVs() const;

    // The outline in world units relative to the pivot: from the mesh of a polygon
    // sprite, else traced from the texture's pixels. A negative extrude takes the
    // sprite's own.
    void GenerateOutline(int alphaTolerance, bool holeDetection, Polygon2D& out, int extrude, float detail) const;

    // Brings the render data up to date: a sprite without a mesh gets the full
    // rectangle, then texture coordinates and, with upload, GPU buffers. False
    // when the texture is missing and the sprite may not be drawn without one.
    bool PrepareRenderData(bool upload);
    // The mesh the sprite is drawn with (position and first texture coordinate,
    // 16-bit indices, one triangle submesh), prepared first. The caller gets one
    // counted reference and releases it.
    SharedMeshData* AcquireRenderMesh();

    bool IsRenderDataCurrent() const { return !m_RD.needsUVs && !m_RD.needsUpload; }
    void MarkRenderDataDirty() { m_RD.needsUVs = m_RD.needsUpload = true; }

    // Atlases: the key the atlas files the sprite under, the tags of atlases it
    // may belong to and the atlas it is bound to.
    const SpriteRenderDataKey& GetRenderDataKey() const { return m_RenderDataKey; }
    void SetRenderDataKey(const SpriteRenderDataKey& key) { m_RenderDataKey = key; }
    const dynamic_array<core::string>& GetAtlasTags() const { return m_AtlasTags; }
    dynamic_array<core::string>& GetAtlasTags() { return m_AtlasTags; }
    PPtr<SpriteAtlas> GetSpriteAtlas() const { return m_SpriteAtlas; }
    // Finds the atlas (by tag through the atlas manager when lookUpByTag and no
    // atlas is set) and takes the atlas's texture data into the render data.
    void BindToAtlas(bool lookUpByTag);
    // Binds to the atlas and tells the users.
    void SetAtlas(int32_t atlasInstanceID);

    // Users: linked by the users themselves; the sprite notifies them.
    void AddUser(SpriteUserLink& link);
    // Tells every user (in link order) that the sprite changed.
    void NotifyUsersChanged();
    bool HasUsers() const { return m_Users.m_Next != &m_Users; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

private:
    Rectf m_Rect;
    Vector2f m_Offset;
    Vector4f m_Border;
    Vector2f m_Pivot;
    SpriteRenderData m_RD;
    float m_PixelsToUnits;
    uint32_t m_Extrude;
    bool m_IsPolygon;
    SpriteUserLink m_Users; // list head: next and previous of the head are the ends
    Paths m_PhysicsShape;
    SpriteRenderDataKey m_RenderDataKey;
    dynamic_array<core::string> m_AtlasTags;
    PPtr<SpriteAtlas> m_SpriteAtlas;
};
