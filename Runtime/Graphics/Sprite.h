#pragma once
// Sprite: an asset naming a rectangle of a texture and how to draw it (pivot,
// border, pixels per world unit, the mesh that draws it), with an optional
// custom physics outline. Objects that display a sprite register as its users
// and are told when it changes or goes away.
#include <cstdint>

#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Polygon2D.h"
#include "Runtime/Math/Rect.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Math/Vector4.h"

class Texture2D;
class Sprite;
class SharedMeshData;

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

// How a sprite is drawn: texture, where its pixels lie in it, packing settings
// and the mesh (positions in world units relative to the pivot).
struct SpriteRenderData
{
    enum SettingsBits : uint32_t
    {
        kPacked = 1u << 0,
        kPackingModeBit = 1u << 1,
        kPackingRotationShift = 2,
        kPackingRotationMask = 0xFu << 2,
        kMeshTypeTight = 1u << 6,
        kMeshPrepared = 1u << 7,
        kUseMeshWithoutTexture = 1u << 8,
    };

    PPtr<Texture2D> texture;
    PPtr<Texture2D> alphaTexture;
    Rectf textureRect;
    Vector2f textureRectOffset;
    Vector2f atlasRectOffset = Vector2f(-1.0f, -1.0f);
    uint32_t settingsRaw = 0;
    Vector4f uvTransform = Vector4f(1.0f, 0.0f, 1.0f, 0.0f);
    float downscaleMultiplier = 1.0f;

    // Triangle list over the vertices.
    dynamic_array<Vector3f> vertices = dynamic_array<Vector3f>(kMemSprites);
    dynamic_array<uint16_t> indices = dynamic_array<uint16_t>(kMemSprites);

    // Set when the mesh must be prepared or uploaded again.
    bool needsPrepare = true;
    bool needsUpload = true;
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

    // The outline in world units relative to the pivot: from the mesh of a polygon
    // sprite, else traced from the texture's pixels. A negative extrude takes the
    // sprite's own.
    void GenerateOutline(int alphaTolerance, bool holeDetection, Polygon2D& out, int extrude, float detail) const;

    // The mesh the sprite is drawn with (position and first texture coordinate,
    // 16-bit indices, one triangle submesh): its own mesh when it has one, else
    // the full rectangle; rebuilt after the render data changed. The caller gets
    // one counted reference and releases it.
    SharedMeshData* AcquireRenderMesh();

    bool IsRenderDataCurrent() const { return !m_RD.needsPrepare && !m_RD.needsUpload; }
    void MarkRenderDataDirty() { m_RD.needsPrepare = m_RD.needsUpload = true; }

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
    SharedMeshData* m_RenderMesh = nullptr;
};
