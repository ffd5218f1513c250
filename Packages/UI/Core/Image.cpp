/*
 * Draws a sprite as a UI element and answers pointer hits against its pixels. Setters compare,
 * store and mark the element dirty; the later rebuild comes back through OnPopulateMesh, which
 * picks a mesh builder by draw mode, and PushMaterial, which adds the sprite's separate alpha
 * texture. Everything that draws or measures asks get_drawnSprite, so a live substitute sprite
 * takes precedence over the source sprite. An image whose sprite has no texture yet joins a static
 * waiting list, and OnAtlasRegistered marks it dirty once a matching atlas arrives.
 */
#include "Packages/UI/Core/Image.h"

#include <cmath>

#include "ScriptAPI/CoreModule/Attributes.h"
#include "ScriptAPI/CoreModule/Debug.h"
#include "ScriptAPI/CoreModule/Mathf.h"
#include "ScriptAPI/CoreModule/SedgeException.h"

namespace SedgeEngine::UI
{
namespace
{
bool Live(Object* o) { return Object::op_Implicit(o); }

bool SameSize(Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; }

// Treats a sprite that is not live as having no texture, just as RectSize gives it no size, so
// that set_sprite can compare old and new without separate null cases.
Texture* TextureOf(Sprite* sprite) { return Live(sprite) ? sprite->get_texture() : nullptr; }

Vector2 RectSize(Sprite* sprite)
{
    if (!Live(sprite))
        return Vector2 {0, 0};
    const Rect r = sprite->get_rect();
    return Vector2 {r.m_Width, r.m_Height};
}
}  // namespace

Image::Image()
{
    // The meshes are built through a VertexHelper, so the direct mesh path stays off.
    m_FillsMeshDirectly = false;
}

void Image::EnsureScratch()
{
    // The four arrays are created together, so testing the first covers them all. They are static
    // and shared by all images: a builder calls this first, fills the entries it reads, and must
    // not expect them to survive into another build.
    if (s_SlicePositions == nullptr)
    {
        s_SlicePositions = sr::Array<Vector2>::New(4);
        s_SliceUVs = sr::Array<Vector2>::New(4);
        s_FillPositions = sr::Array<Vector3>::New(4);
        s_FillUVs = sr::Array<Vector3>::New(4);
    }
}

// --- properties

void Image::set_sprite(Sprite* value)
{
    // Both skip flags have to be set before MarkAllDirty runs. They note that the new sprite has
    // the same size, so layout can stay, or the same texture, so the material can stay. Swapping
    // two 32 by 32 sprites of one atlas texture sets both, and only the geometry needs rebuilding.
    Sprite* current = m_SourceSprite;
    if (Live(current))
    {
        if (current == value)
            return;
        m_SkipLayoutDirtyOnce = SameSize(RectSize(current), Live(value) ? RectSize(value) : Vector2 {0, 0});
        m_SkipMaterialDirtyOnce = TextureOf(current) == TextureOf(value);
    }
    else
    {
        if (!Live(value))
            return;
        const Vector2 size = RectSize(value);
        // With no previous sprite the comparison is against nothing: layout is skipped only for a
        // sprite of practically zero size, and the material only for a sprite that has no texture
        // yet.
        m_SkipLayoutDirtyOnce = size.x * size.x + size.y * size.y < 1e-10f;
        m_SkipMaterialDirtyOnce = !Live(value->get_texture());
    }
    m_SourceSprite = value;
    MarkAllDirty();
    // The new sprite may belong to an atlas that has not been loaded, so each sprite change checks
    // again.
    WatchForAtlas();
}

void Image::set_substituteSprite(Sprite* value)
{
    if (m_SubstituteSprite == value)
        return;
    m_SubstituteSprite = value;
    MarkAllDirty();
    WatchForAtlas();
}

Sprite* Image::get_drawnSprite()
{
    return Live(m_SubstituteSprite) ? m_SubstituteSprite : m_SourceSprite;
}

// Setters for values that affect nothing but the mesh. Writing the value already held returns
// early, which avoids a needless rebuild; a real change marks the geometry and leaves layout and
// material alone.
#define SEDGE_IMAGE_GEOMETRY_SETTER(Name, Field, Type)  \
    void Image::set_##Name(Type value)                  \
    {                                                   \
        if (Field == value)                             \
            return;                                     \
        Field = value;                                  \
        MarkGeometryDirty();                            \
    }
SEDGE_IMAGE_GEOMETRY_SETTER(drawMode, m_DrawMode, ImageDrawMode)
SEDGE_IMAGE_GEOMETRY_SETTER(keepAspect, m_KeepAspect, bool)
SEDGE_IMAGE_GEOMETRY_SETTER(drawCentre, m_DrawCentre, bool)
SEDGE_IMAGE_GEOMETRY_SETTER(sweepClockwise, m_SweepClockwise, bool)
SEDGE_IMAGE_GEOMETRY_SETTER(fillStart, m_FillStart, int32_t)
SEDGE_IMAGE_GEOMETRY_SETTER(useSpriteGeometry, m_UseSpriteGeometry, bool)
#undef SEDGE_IMAGE_GEOMETRY_SETTER

void Image::set_fillShape(FillShape value)
{
    if (m_FillShape == value)
        return;
    m_FillShape = value;
    MarkGeometryDirty();
    // The allowed range of the start index depends on the shape: 0 to 1 for the bars, 0 to 3 for
    // the others, as OnAfterDeserialize enforces. An index from the old shape could be out of
    // range for the new one. Callers that want another start must therefore set the shape first.
    m_FillStart = 0;
}

void Image::set_fillFraction(float value)
{
    // Clamping comes before the comparison, so setting 1.5 on an image that is already full
    // changes nothing and marks nothing.
    value = Mathf::Clamp01(value);
    if (m_FillFraction == value)
        return;
    m_FillFraction = value;
    MarkGeometryDirty();
}

bool Image::get_hasSlices()
{
    Sprite* sprite = get_drawnSprite();
    if (!Live(sprite))
        return false;
    const Vector4 b = sprite->get_border();
    // The squared length is above zero as soon as a single side has a border, so a sprite with
    // only a left border counts as sliced.
    return b.x * b.x + b.y * b.y + b.z * b.z + b.w * b.w > 0.0f;
}

float Image::get_pixelsPerCanvasUnit()
{
    Sprite* sprite = get_drawnSprite();
    const float spritePixels = Live(sprite) ? sprite->get_pixelsPerUnit() : 100.0f;
    // The canvas value is stored as it is read, so an image without a live canvas goes on using
    // the last one known. A sprite of 200 pixels per unit on a canvas with a reference of 100
    // gives 2, and 64 of its pixels then take up 32 canvas units.
    if (Canvas* canvas = get_owningCanvas(); Live(canvas))
        m_CanvasPixelsPerUnit = canvas->get_referencePixelsPerUnit();
    return spritePixels / m_CanvasPixelsPerUnit;
}

Material* Image::get_etc1DefaultMaterial()
{
    // Fetched once and then shared by all images.
    if (s_Etc1DefaultMaterial == nullptr)
        s_Etc1DefaultMaterial = Canvas::GetETC1SupportedCanvasMaterial();
    return s_Etc1DefaultMaterial;
}

Texture* Image::get_drawTexture()
{
    // A live sprite decides the texture even when its own is still null, as while it waits for an
    // atlas. The material's main texture and the fallback are considered only when there is no
    // sprite.
    if (Sprite* sprite = get_drawnSprite(); Live(sprite))
        return sprite->get_texture();
    Material* material = get_baseMaterial();
    if (Live(material))
        if (auto* texture = static_cast<Texture*>(material->get_mainTexture()); Live(texture))
            return texture;
    return s_FallbackTexture;
}

Material* Image::get_baseMaterial()
{
    if (Live(m_CustomMaterial))
        return m_CustomMaterial;
    Sprite* sprite = get_drawnSprite();
    // A sprite that keeps its alpha in a second texture needs a material that samples both. A
    // custom material still wins over this choice.
    if (Live(sprite) && Live(sprite->get_associatedAlphaSplitTexture()))
        return get_etc1DefaultMaterial();
    return get_fallbackMaterial();
}

void Image::PushMaterial()
{
    ClippableGraphic::PushMaterial();
    Sprite* sprite = get_drawnSprite();
    if (!Live(sprite))
    {
        // Without a sprite the renderer must let go of the alpha texture, or one set for an
        // earlier sprite would go on masking the graphic.
        get_canvasRenderer()->SetAlphaTexture(nullptr);
        return;
    }
    if (Texture2D* alpha = sprite->get_associatedAlphaSplitTexture(); Live(alpha))
        get_canvasRenderer()->SetAlphaTexture(alpha);
}

void Image::OnAfterDeserialize()
{
    // Saved data bypasses the setters, so their limits are applied again here. A start of 2 is
    // valid for a radial shape but becomes 0 for a bar; a fill of 1.7 becomes 1.
    const bool bar = m_FillShape == FillShape::HorizontalBar || m_FillShape == FillShape::VerticalBar;
    if (m_FillStart < 0 || (bar && m_FillStart > 1) || m_FillStart > 3)
        m_FillStart = 0;
    m_FillFraction = Mathf::Clamp01(m_FillFraction);
}

void Image::SnapToNativeSize()
{
    Sprite* sprite = get_drawnSprite();
    if (!Live(sprite))
        return;
    const Rect r = sprite->get_rect();
    const float ppu = get_pixelsPerCanvasUnit();
    RectTransform* rect = get_rectTransform();
    // Joining the anchors comes first: sizeDelta is measured relative to the distance between the
    // anchors, so it equals the real size only when they coincide. A sprite 128 pixels wide at 2
    // pixels per unit becomes 64 wide.
    rect->set_anchorMax(rect->get_anchorMin());
    rect->set_sizeDelta(Vector2 {r.m_Width / ppu, r.m_Height / ppu});
    MarkAllDirty();
}

// --- lifecycle

void Image::OnEnable()
{
    ClippableGraphic::OnEnable();
    // OnDisable takes the image off the waiting list, so enabling has to look again whether its
    // sprite still lacks a texture.
    WatchForAtlas();
}

void Image::OnDisable()
{
    ClippableGraphic::OnDisable();
    // The static list would otherwise keep a reference to the disabled image and mark it dirty
    // when its atlas arrives.
    if (m_WaitingForAtlas)
        RemoveFromAtlasWatch(this);
}

void Image::OnRectTransformDimensionsChange()
{
    ClippableGraphic::OnRectTransformDimensionsChange();
    // The skip flags describe a single sprite change. A new size needs a full update, so they must
    // not last beyond this point; the same holds for a new parent.
    ClearSpriteSkipFlags();
}

void Image::OnTransformParentChanged()
{
    ClippableGraphic::OnTransformParentChanged();
    ClearSpriteSkipFlags();
}

void Image::OnCanvasHierarchyChanged()
{
    ClippableGraphic::OnCanvasHierarchyChanged();
    Canvas* canvas = get_owningCanvas();
    if (!Live(canvas))
    {
        // 100 is also the sprite-side default in get_pixelsPerCanvasUnit, so with neither sprite
        // nor canvas the ratio comes out as 1.
        m_CanvasPixelsPerUnit = 100.0f;
        return;
    }
    const float reference = canvas->get_referencePixelsPerUnit();
    if (reference == m_CanvasPixelsPerUnit)
        return;
    m_CanvasPixelsPerUnit = reference;
    // Border widths are divided by the pixels-per-unit ratio, so a new canvas reference moves the
    // inner edges of these modes even when the rectangle stays the same.
    if (m_DrawMode == ImageDrawMode::NineSlice || m_DrawMode == ImageDrawMode::TileGrid)
    {
        MarkGeometryDirty();
        MarkLayoutDirty();
    }
}

// --- layout

float Image::get_widthPreferred()
{
    Sprite* sprite = get_drawnSprite();
    if (!Live(sprite))
        return 0.0f;
    // Sliced and tiled images can stretch or repeat their middle, so they ask only for the
    // sprite's minimum size; the other modes ask for its full width. Either is converted to canvas
    // units: 64 pixels at a ratio of 2 prefer a width of 32. The height follows the same rule.
    const bool sliced = m_DrawMode == ImageDrawMode::NineSlice || m_DrawMode == ImageDrawMode::TileGrid;
    const float pixels = sliced ? SpriteDataUtility::GetMinSize(sprite).x : sprite->get_rect().m_Width;
    return pixels / get_pixelsPerCanvasUnit();
}

float Image::get_heightPreferred()
{
    Sprite* sprite = get_drawnSprite();
    if (!Live(sprite))
        return 0.0f;
    const bool sliced = m_DrawMode == ImageDrawMode::NineSlice || m_DrawMode == ImageDrawMode::TileGrid;
    const float pixels = sliced ? SpriteDataUtility::GetMinSize(sprite).y : sprite->get_rect().m_Height;
    return pixels / get_pixelsPerCanvasUnit();
}

// --- meshes

void Image::OnPopulateMesh(VertexHelper* vh)
{
    // Past this test the builders may rely on a live sprite; several of them dereference it
    // without checking again.
    if (!Live(get_drawnSprite()))
    {
        Graphic::OnPopulateMesh(vh);
        return;
    }
    switch (m_DrawMode)
    {
        case ImageDrawMode::Plain:
            if (m_UseSpriteGeometry)
                BuildSpriteGeometryMesh(vh, m_KeepAspect);
            else
                BuildPlainMesh(vh, m_KeepAspect);
            break;
        case ImageDrawMode::NineSlice: BuildNineSliceMesh(vh); break;
        case ImageDrawMode::TileGrid: BuildTiledMesh(vh); break;
        case ImageDrawMode::PartialFill: BuildPartialFillMesh(vh, m_KeepAspect); break;
        default: break;
    }
}

// Shrinks one side of the rectangle to the sprite's ratio and shares out the freed space by the
// pivot. A square sprite in a 200 by 100 rectangle gets a width of 100; with a pivot of 0.5 the
// left edge moves in by 50, so the image stays centred. A pivot of 0 would keep it at the left.
Rect Image::FitSpriteAspect(Rect rect, Vector2 spriteSize)
{
    const float spriteRatio = spriteSize.x / spriteSize.y;
    const float rectRatio = rect.m_Width / rect.m_Height;
    const Vector2 pivot = get_rectTransform()->get_pivot();
    if (spriteRatio > rectRatio)
    {
        const float old = rect.m_Height;
        rect.m_Height = rect.m_Width * (1.0f / spriteRatio);
        rect.m_YMin += (old - rect.m_Height) * pivot.y;
    }
    else
    {
        const float old = rect.m_Width;
        rect.m_Width = rect.m_Height * spriteRatio;
        rect.m_XMin += (old - rect.m_Width) * pivot.x;
    }
    return rect;
}

// Returns left, bottom, right and top, in that order, with the sprite's transparent padding cut
// off as a fraction of its size. A sprite 100 wide with 10 padding on the left and 20 on the right
// gives 0.1 and 0.8, so in a rectangle from 0 to 200 it is drawn from 20 to 160.
Vector4 Image::ComputeDrawRect(bool keepAspect)
{
    Sprite* sprite = get_drawnSprite();
    const Vector4 padding = Live(sprite) ? SpriteDataUtility::GetPadding(sprite) : Vector4 {};
    const Vector2 size = RectSize(sprite);
    Rect r = PixelSnappedRect();
    const float w = Mathf::Round(size.x);
    const float h = Mathf::Round(size.y);
    // A sprite that rounds to no pixels on an axis has no padding to take away there.
    const Vector4 f {w != 0.0f ? padding.x / w : 0.0f, h != 0.0f ? padding.y / h : 0.0f,
        w != 0.0f ? (w - padding.z) / w : 1.0f, h != 0.0f ? (h - padding.w) / h : 1.0f};
    // The aspect fit uses the full sprite size including padding, and comes before the fractions
    // are applied, so the padding scales along with the fitted rectangle.
    if (keepAspect && size.x * size.x + size.y * size.y > 0.0f)
        r = FitSpriteAspect(r, size);
    return Vector4 {r.m_XMin + r.m_Width * f.x, r.m_YMin + r.m_Height * f.y, r.m_XMin + r.m_Width * f.z,
        r.m_YMin + r.m_Height * f.w};
}

Vector4 Image::FitBordersToRect(Vector4 border, Rect adjusted)
{
    const Rect base = get_rectTransform()->get_rect();
    float b[4] = {border.x, border.y, border.z, border.w};
    for (int axis = 0; axis < 2; ++axis)
    {
        const float baseSize = axis == 0 ? base.m_Width : base.m_Height;
        const float size = axis == 0 ? adjusted.m_Width : adjusted.m_Height;
        float& low = b[axis];
        float& high = b[axis + 2];
        if (baseSize != 0.0f)
        {
            // Pixel snapping can change the rectangle's size, and the borders are scaled by the
            // same ratio to keep their proportion to it.
            const float ratio = size / baseSize;
            low *= ratio;
            high *= ratio;
        }
        const float sum = low + high;
        // Borders that together exceed the rectangle would overlap, so both shrink by one factor.
        // Two borders of 30 in a size of 40 are scaled by 40 / 60 and become 20 each, leaving no
        // middle. The axes are handled separately.
        if (sum != 0.0f && size < sum)
        {
            const float shrink = size / sum;
            low *= shrink;
            high *= shrink;
        }
    }
    return Vector4 {b[0], b[1], b[2], b[3]};
}

void Image::AppendQuad(VertexHelper* vh, Vector2 minCorner, Vector2 maxCorner, Color32 colour, Vector2 minUV,
    Vector2 maxUV)
{
    // Indices start from the current vertex count, which lets quads be appended one after another.
    // The corners go round from bottom left by way of top left, and the two triangles share the
    // diagonal from s to s + 2.
    const int32_t s = vh->get_vertexCount();
    vh->PushVertex(Vector3 {minCorner.x, minCorner.y, 0}, colour, Vector2 {minUV.x, minUV.y});
    vh->PushVertex(Vector3 {minCorner.x, maxCorner.y, 0}, colour, Vector2 {minUV.x, maxUV.y});
    vh->PushVertex(Vector3 {maxCorner.x, maxCorner.y, 0}, colour, Vector2 {maxUV.x, maxUV.y});
    vh->PushVertex(Vector3 {maxCorner.x, minCorner.y, 0}, colour, Vector2 {maxUV.x, minUV.y});
    vh->PushTriangle(s, s + 1, s + 2);
    vh->PushTriangle(s + 2, s + 3, s);
}

void Image::AppendQuad(VertexHelper* vh, sr::Array<Vector3>* positions, Color32 colour, sr::Array<Vector3>* uvs)
{
    // The four positions must go round the outline in order, because the same diagonal split is
    // used here; a crossed order would fold the quad. The z of each UV is ignored.
    const int32_t s = vh->get_vertexCount();
    for (int32_t i = 0; i < 4; ++i)
        vh->PushVertex((*positions)[i], colour, Vector2 {(*uvs)[i].x, (*uvs)[i].y});
    vh->PushTriangle(s, s + 1, s + 2);
    vh->PushTriangle(s + 2, s + 3, s);
}

void Image::BuildPlainMesh(VertexHelper* vh, bool keepAspect)
{
    const Vector4 v = ComputeDrawRect(keepAspect);
    Sprite* sprite = get_drawnSprite();
    const Vector4 uv = Live(sprite) ? SpriteDataUtility::GetOuterUV(sprite) : Vector4 {};
    const Color32 c = Color32::op_Implicit(get_tint());
    // Clearing first makes the new vertices number 0 to 3, which the fixed triangle indices below
    // depend on.
    vh->ClearStreams();
    vh->PushVertex(Vector3 {v.x, v.y, 0}, c, Vector2 {uv.x, uv.y});
    vh->PushVertex(Vector3 {v.x, v.w, 0}, c, Vector2 {uv.x, uv.w});
    vh->PushVertex(Vector3 {v.z, v.w, 0}, c, Vector2 {uv.z, uv.w});
    vh->PushVertex(Vector3 {v.z, v.y, 0}, c, Vector2 {uv.z, uv.y});
    vh->PushTriangle(0, 1, 2);
    vh->PushTriangle(2, 3, 0);
}

void Image::BuildSpriteGeometryMesh(VertexHelper* vh, bool keepAspect)
{
    Sprite* sprite = get_drawnSprite();
    const Vector2 spriteSize = RectSize(sprite);
    const Vector2 spritePivot = sprite->get_pivot();
    const Vector2 pivot {spritePivot.x / spriteSize.x, spritePivot.y / spriteSize.y};
    const Vector2 rectPivot = get_rectTransform()->get_pivot();
    Rect r = PixelSnappedRect();
    if (keepAspect && spriteSize.x * spriteSize.x + spriteSize.y * spriteSize.y > 0.0f)
        r = FitSpriteAspect(r, spriteSize);
    const Vector2 drawSize {r.m_Width, r.m_Height};
    const Bounds bounds = sprite->get_bounds();
    const Vector2 boundsSize {bounds.m_Extents.x * 2.0f, bounds.m_Extents.y * 2.0f};
    // Sprite vertices are relative to the sprite's pivot, while the mesh is relative to the
    // rectangle's, so the difference is taken off. With a sprite pivot of 0, a rectangle pivot of
    // 0.5 and a drawn width of 100, the offset is 50, and vertices spanning 0 to 1 of a bounds
    // width of 1 land at -50 to 50.
    const Vector2 offset {(rectPivot.x - pivot.x) * drawSize.x, (rectPivot.y - pivot.y) * drawSize.y};
    const Color32 c = Color32::op_Implicit(get_tint());
    sr::Array<Vector2>* vertices = sprite->get_vertices();
    sr::Array<Vector2>* uvs = sprite->get_uv();
    sr::Array<uint16_t>* triangles = sprite->get_triangles();
    vh->ClearStreams();
    for (int32_t i = 0; i < vertices->get_Length(); ++i)
    {
        const Vector2 p = (*vertices)[i];
        vh->PushVertex(Vector3 {p.x / boundsSize.x * drawSize.x - offset.x, p.y / boundsSize.y * drawSize.y - offset.y, 0},
            c, (*uvs)[i]);
    }
    for (int32_t i = 0; i + 2 < triangles->get_Length(); i += 3)
        vh->PushTriangle((*triangles)[i], (*triangles)[i + 1], (*triangles)[i + 2]);
    if (triangles->get_Length() % 3 != 0)
        (void)(*triangles)[triangles->get_Length()];  // the runtime's index error, as for a short list
}

void Image::BuildNineSliceMesh(VertexHelper* vh)
{
    if (!get_hasSlices())
    {
        // Without borders there is nothing to slice, so the sprite is stretched as a whole, and
        // the aspect setting is not applied.
        BuildPlainMesh(vh, false);
        return;
    }
    EnsureScratch();
    Sprite* sprite = get_drawnSprite();
    const Vector4 outer = SpriteDataUtility::GetOuterUV(sprite);
    const Vector4 inner = SpriteDataUtility::GetInnerUV(sprite);
    const float scale = get_scaledPixelsPerCanvasUnit();
    Vector4 padding = SpriteDataUtility::GetPadding(sprite);
    const Vector4 border = sprite->get_border();
    const Rect r = PixelSnappedRect();
    const Vector4 b = FitBordersToRect(Vector4 {border.x / scale, border.y / scale, border.z / scale, border.w / scale}, r);
    padding = Vector4 {padding.x / scale, padding.y / scale, padding.z / scale, padding.w / scale};

    sr::Array<Vector2>& pos = *s_SlicePositions;
    sr::Array<Vector2>& uv = *s_SliceUVs;
    // Four points hold the grid lines of both axes: outer edge, inner edge, inner edge, outer
    // edge. A width of 100 with borders of 10 and no padding gives x lines at 0, 10, 90 and 100;
    // adding a left edge of -50 turns them into -50, -40, 40 and 50.
    pos[0] = Vector2 {padding.x, padding.y};
    pos[1] = Vector2 {b.x, b.y};
    pos[2] = Vector2 {r.m_Width - b.z, r.m_Height - b.w};
    pos[3] = Vector2 {r.m_Width - padding.z, r.m_Height - padding.w};
    for (int32_t i = 0; i < 4; ++i)
        pos[i] = Vector2 {pos[i].x + r.m_XMin, pos[i].y + r.m_YMin};
    uv[0] = Vector2 {outer.x, outer.y};
    uv[1] = Vector2 {inner.x, inner.y};
    uv[2] = Vector2 {inner.z, inner.w};
    uv[3] = Vector2 {outer.z, outer.w};

    const Color32 c = Color32::op_Implicit(get_tint());
    vh->ClearStreams();
    // Column x and row y pick their corners independently, so the four points span all nine cells.
    // Position and UV use the same indices, which keeps corners unstretched while the edges and
    // middle take up the remaining space. Leaving out the centre gives eight quads.
    for (int32_t x = 0; x < 3; ++x)
        for (int32_t y = 0; y < 3; ++y)
        {
            if (!m_DrawCentre && x == 1 && y == 1)
                continue;
            AppendQuad(vh, Vector2 {pos[x].x, pos[y].y}, Vector2 {pos[x + 1].x, pos[y + 1].y}, c,
                Vector2 {uv[x].x, uv[y].y}, Vector2 {uv[x + 1].x, uv[y + 1].y});
        }
}

// --- hit test

bool Image::AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera)
{
    // The limits are settled before any texture is read: zero or less accepts the whole rectangle,
    // and more than 1 can never be reached by an alpha value, so it rejects every point.
    const float threshold = m_HitAlphaThreshold;
    if (threshold <= 0.0f)
        return true;
    if (threshold > 1.0f)
        return false;
    Sprite* sprite = get_drawnSprite();
    if (!Live(sprite))
        return true;
    Vector2 local {};
    if (!RectTransformUtility::ScreenPointToLocalPointInRectangle(get_rectTransform(), screenPoint, viewCamera, local))
        return false;
    const Rect r = PixelSnappedRect();
    const Vector2 pivot = get_rectTransform()->get_pivot();
    // The local point is measured from the pivot; this shifts it to the lower left corner. In a
    // rectangle 100 wide with a pivot of 0.5, a local x of -50 becomes 0.
    local.x += pivot.x * r.m_Width;
    local.y += pivot.y * r.m_Height;
    local = MapToSpritePixels(local, r);
    const Rect textureRect = sprite->get_textureRect();
    Texture2D* texture = sprite->get_texture();
    // The sprite may be one region of a larger texture, so its offset there is added before
    // dividing by the size of the whole texture.
    const float u = (textureRect.m_XMin + local.x) / float(texture->get_width());
    const float v = (textureRect.m_YMin + local.y) / float(texture->get_height());
    try
    {
        return texture->GetPixelBilinear(u, v).a >= threshold;
    }
    catch (const sr::ScriptException& e)
    {
        // Only the engine's own exception, raised when the pixels cannot be read, is handled here:
        // it is logged and the point counts as a hit, so the element stays clickable. Other script
        // exceptions go on to the caller.
        if (!e.Is<SedgeException>())
            throw;
        Debug::LogError(sr::Str(("Using alphaHitTestMinimumThreshold greater than 0 on Image whose sprite texture "
                                 "cannot be read. " + sr::ToUtf8(e.Object()->get_Message()) +
                                 " Also make sure to disable sprite packing for this sprite.").c_str()),
            this);
        return true;
    }
}

// Undoes the stretching of the mesh, from a point in the rectangle to a pixel of the sprite. Take
// a sprite 30 wide with borders of 10, drawn 100 wide at a ratio of 1. Point 5 stays 5, and 95
// becomes 25. When sliced, 50 lies halfway between the borders and becomes 15; when tiled, 37 is
// 27 past the border, which is 7 into the third repeat, and becomes 17.
Vector2 Image::MapToSpritePixels(Vector2 local, Rect rect)
{
    Sprite* sprite = get_drawnSprite();
    const Rect s = sprite->get_rect();
    if (m_DrawMode == ImageDrawMode::Plain || m_DrawMode == ImageDrawMode::PartialFill)
        return Vector2 {local.x * s.m_Width / rect.m_Width, local.y * s.m_Height / rect.m_Height};
    const Vector4 border = sprite->get_border();
    const float ppu = get_pixelsPerCanvasUnit();
    const Vector4 b = FitBordersToRect(Vector4 {border.x / ppu, border.y / ppu, border.z / ppu, border.w / ppu}, rect);
    float p[2] = {local.x, local.y};
    for (int axis = 0; axis < 2; ++axis)
    {
        const float size = axis == 0 ? rect.m_Width : rect.m_Height;
        const float spriteSize = axis == 0 ? s.m_Width : s.m_Height;
        const float low = axis == 0 ? b.x : b.y, high = axis == 0 ? b.z : b.w;
        const float borderLow = axis == 0 ? border.x : border.y, borderHigh = axis == 0 ? border.z : border.w;
        if (p[axis] <= low)
            continue;
        // Inside the far border the distance to the far edge is kept, rather than the distance to
        // the near one.
        if (size - p[axis] <= high)
        {
            p[axis] -= size - spriteSize;
            continue;
        }
        if (m_DrawMode == ImageDrawMode::NineSlice)
        {
            const float f = Mathf::InverseLerp(low, size - high, p[axis]);
            p[axis] = Mathf::Lerp(borderLow, spriteSize - borderHigh, f);
        }
        else if (m_DrawMode == ImageDrawMode::TileGrid)
        {
            const float length = spriteSize - borderLow - borderHigh;
            float x = p[axis] - low;
            // A sprite whose borders leave no middle has a tile length of zero or less; the test
            // avoids dividing by it. The clamp catches rounding that would step outside the tile.
            x = length > 0.0f ? Mathf::Clamp(x - std::floor(x / length) * length, 0.0f, length) : 0.0f;
            p[axis] = borderLow + x;
        }
    }
    return Vector2 {p[0], p[1]};
}

// --- atlas watch

EventSystems::List<Image*>* Image::PendingAtlasImages()
{
    if (s_PendingAtlasImages == nullptr)
        s_PendingAtlasImages = sr::New<EventSystems::List<Image*>>();
    return s_PendingAtlasImages;
}

void Image::WatchForAtlas()
{
    Sprite* sprite = get_drawnSprite();
    // A live sprite without a texture is taken to be waiting for its atlas.
    if (Live(sprite) && !Live(sprite->get_texture()))
    {
        AddToAtlasWatch(this);
        m_WaitingForAtlas = true;
    }
}

void Image::AddToAtlasWatch(Image* image)
{
    // One static handler serves all images, and the flag keeps it from being subscribed again with
    // each image that waits.
    if (!s_AtlasWatchSubscribed)
    {
        S2D::SpriteAtlasManager::add_onAtlasRegistered(System::Action<S2D::SpriteAtlas*>::New<&Image::OnAtlasRegistered>());
        s_AtlasWatchSubscribed = true;
    }
    // Each image waits once, however often its sprite changes before the atlas comes.
    if (!PendingAtlasImages()->Contains(image))
        PendingAtlasImages()->Add(image);
}

void Image::RemoveFromAtlasWatch(Image* image)
{
    PendingAtlasImages()->Remove(image);
}

// Images whose sprite does not belong to this atlas stay on the list for a later one.
void Image::OnAtlasRegistered(S2D::SpriteAtlas* atlas)
{
    EventSystems::List<Image*>* pending = PendingAtlasImages();
    // Going backwards means that a removal shifts only entries already visited. The count is read
    // again on each pass because marking an image dirty can run listeners, and these may take
    // other images off the list.
    for (int32_t i = pending->get_Count() - 1; i >= 0; --i)
    {
        if (i >= pending->get_Count())
            continue;
        Image* image = pending->get_Item(i);
        if (atlas->CanBindTo(image->get_drawnSprite()))
        {
            image->MarkAllDirty();
            pending->RemoveAt(i);
        }
    }
}
}  // namespace SedgeEngine::UI

namespace SedgeEngine::UI
{
void RegisterImage(sr::Image* image)
{
    const char* ns = "SedgeEngine.UI";
    sr::DefineEnum<ImageDrawMode>(image, ns, "ImageDrawMode");
    sr::DefineEnum<FillShape>(image, ns, "FillShape");
    using I = Image;
    // The interfaces connect the class to its callbacks: the serialization one to
    // OnAfterDeserialize, the raycast gate to AcceptsRaycastAt. Fields without SerializeField,
    // such as the substitute sprite and the hit threshold, are private run-time state that is not
    // saved with the object. The former name on the source sprite lets data stored under it still
    // load.
    sr::DefineClass<I, ClippableGraphic>(image, ns, "Image")
        .Interface<ISerializationCallbackReceiver>()
        .Interface<IRaycastGate>()
        .Field("m_SourceSprite", &I::m_SourceSprite, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Attribute<Serialization::FormerlySerializedAsAttribute>("m_Frame")
        .Field("m_SubstituteSprite", &I::m_SubstituteSprite, sr::kFieldPrivate)
        .Field("m_DrawMode", &I::m_DrawMode, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_KeepAspect", &I::m_KeepAspect, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_DrawCentre", &I::m_DrawCentre, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_FillShape", &I::m_FillShape, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_FillFraction", &I::m_FillFraction, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_SweepClockwise", &I::m_SweepClockwise, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_FillStart", &I::m_FillStart, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_HitAlphaThreshold", &I::m_HitAlphaThreshold, sr::kFieldPrivate)
        .Field("m_WaitingForAtlas", &I::m_WaitingForAtlas, sr::kFieldPrivate)
        .Field("m_UseSpriteGeometry", &I::m_UseSpriteGeometry, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_PixelsPerUnitFactor", &I::m_PixelsPerUnitFactor, sr::kFieldPrivate)
        .Attribute<SerializeField>()
        .Field("m_CanvasPixelsPerUnit", &I::m_CanvasPixelsPerUnit, sr::kFieldPrivate)
        .StaticField("s_Etc1DefaultMaterial", &I::s_Etc1DefaultMaterial, sr::kFieldPrivate)
        .StaticField("s_SlicePositions", &I::s_SlicePositions, sr::kFieldPrivate)
        .StaticField("s_SliceUVs", &I::s_SliceUVs, sr::kFieldPrivate)
        .StaticField("s_FillPositions", &I::s_FillPositions, sr::kFieldPrivate)
        .StaticField("s_FillUVs", &I::s_FillUVs, sr::kFieldPrivate)
        .StaticField("s_PendingAtlasImages", &I::s_PendingAtlasImages, sr::kFieldPrivate)
        .Method<&I::get_sprite>("get_sprite")
        .Method<&I::set_sprite>("set_sprite", {"value"})
        .Method<&I::get_substituteSprite>("get_substituteSprite")
        .Method<&I::set_substituteSprite>("set_substituteSprite", {"value"})
        .Method<&I::get_drawMode>("get_drawMode")
        .Method<&I::set_drawMode>("set_drawMode", {"value"})
        .Method<&I::get_fillFraction>("get_fillFraction")
        .Method<&I::set_fillFraction>("set_fillFraction", {"value"})
        .Method<&I::get_fillShape>("get_fillShape")
        .Method<&I::set_fillShape>("set_fillShape", {"value"})
        .Method<&I::get_fillStart>("get_fillStart")
        .Method<&I::set_fillStart>("set_fillStart", {"value"})
        .Method<&I::OnBeforeSerialize>("OnBeforeSerialize")
        .Method<&I::OnAfterDeserialize>("OnAfterDeserialize")
        .Method<&I::OnAtlasRegistered>("OnAtlasRegistered", {"atlas"}, sr::kMethodPrivate);
}
}  // namespace SedgeEngine::UI
