/*
 * Declares an image component that keeps its drawing settings in fields and turns them into a mesh
 * through separate Build methods. get_drawnSprite supplies the sprite that the tiled and
 * partial-fill builders read, and the tiled one turns sprite pixels into canvas units by dividing
 * by get_scaledPixelsPerCanvasUnit. The fill builder works in static scratch arrays shared by all
 * instances, so it must append its quads before another image's build reuses them. The
 * alpha-threshold and pixel-factor setters only store their value and do not ask for a rebuild.
 */
#pragma once
// The graphic that draws a sprite in its rect: stretched, with the sprite's
// own geometry, nine-sliced by its border, tiled, or as a partial bar or pie
// fill. It also answers layout size queries, tests pointer hits against the
// sprite's alpha, and waits for the atlas of a sprite whose texture is not
// loaded yet.
#include "Packages/UI/Core/Masking.h"
#include "ScriptAPI/CoreModule/Events.h"
#include "ScriptAPI/CoreModule/Sprite.h"
#include "ScriptAPI/CoreModule/SpriteAtlas.h"

namespace SedgeEngine::UI
{
enum class ImageDrawMode : int32_t
{
    Plain = 0,
    NineSlice = 1,
    TileGrid = 2,
    PartialFill = 3,
};

// The two bars cut the rect along one axis. The pies sweep a ray around a point: a corner of the
// rect for the quarter, the middle of an edge for the half and the centre for the full pie.
enum class FillShape : int32_t
{
    HorizontalBar = 0,
    VerticalBar = 1,
    QuarterPie = 2,
    HalfPie = 3,
    FullPie = 4,
};

struct Image : ClippableGraphic, ISerializationCallbackReceiver, IRaycastGate
{
    Sprite* m_SourceSprite;
    Sprite* m_SubstituteSprite;
    ImageDrawMode m_DrawMode = ImageDrawMode::Plain;
    bool m_KeepAspect = false;
    // When this is off, a tiled sprite with slices keeps only its frame, and a tiled sprite
    // without them draws nothing.
    bool m_DrawCentre = true;
    FillShape m_FillShape = FillShape::FullPie;
    // A partial fill below 0.001 draws nothing. At 1 the pies skip the sector cutting and are
    // drawn as one quad.
    float m_FillFraction = 1.0f;
    // Matters to the pies only; a bar takes its direction from m_FillStart.
    bool m_SweepClockwise = true;
    // Its meaning depends on the shape. For a bar, 1 grows from the right or top edge and other
    // values grow from the left or bottom. For a pie it is clamped to 0 to 3 and picks the pivot
    // corner, the pivot edge or the first quadrant.
    int32_t m_FillStart = 0;
    float m_HitAlphaThreshold = 0.0f;
    bool m_WaitingForAtlas = false;
    bool m_UseSpriteGeometry = false;
    float m_PixelsPerUnitFactor = 1.0f;
    float m_CanvasPixelsPerUnit = 100.0f;

    static inline Material* s_Etc1DefaultMaterial;
    // Scratch corners of the nine-slice grid and of the fills, shared by every image.
    static inline sr::Array<Vector2>* s_SlicePositions;
    static inline sr::Array<Vector2>* s_SliceUVs;
    // EnsureScratch must run before these two are used, as BuildPartialFillMesh does. Slots 0 to 3
    // hold bottom left, top left, top right and bottom right.
    static inline sr::Array<Vector3>* s_FillPositions;
    static inline sr::Array<Vector3>* s_FillUVs;
    static inline EventSystems::List<Image*>* s_PendingAtlasImages;
    static inline bool s_AtlasWatchSubscribed;

    Image();

    Sprite* get_sprite() { return m_SourceSprite; }
    void set_sprite(Sprite* value);
    // Returns the sprite chosen for drawing, not the raw m_SubstituteSprite field.
    Sprite* get_substituteSprite() { return get_drawnSprite(); }
    void set_substituteSprite(Sprite* value);
    Sprite* get_drawnSprite();
    ImageDrawMode get_drawMode() { return m_DrawMode; }
    void set_drawMode(ImageDrawMode value);
    bool get_keepAspect() { return m_KeepAspect; }
    void set_keepAspect(bool value);
    bool get_drawCentre() { return m_DrawCentre; }
    void set_drawCentre(bool value);
    FillShape get_fillShape() { return m_FillShape; }
    void set_fillShape(FillShape value);
    float get_fillFraction() { return m_FillFraction; }
    void set_fillFraction(float value);
    bool get_sweepClockwise() { return m_SweepClockwise; }
    void set_sweepClockwise(bool value);
    int32_t get_fillStart() { return m_FillStart; }
    void set_fillStart(int32_t value);
    bool get_useSpriteGeometry() { return m_UseSpriteGeometry; }
    void set_useSpriteGeometry(bool value);
    float get_alphaHitTestMinimumThreshold() { return m_HitAlphaThreshold; }
    void set_alphaHitTestMinimumThreshold(float value) { m_HitAlphaThreshold = value; }
    float get_eventAlphaThreshold() { return 1.0f - m_HitAlphaThreshold; }
    // Same setting as the minimum threshold, stored as its complement: passing 0.25 here stores
    // 0.75, and the getter turns that back into 0.25.
    void set_eventAlphaThreshold(float value) { m_HitAlphaThreshold = 1.0f - value; }
    float get_pixelsPerUnitFactor() { return m_PixelsPerUnitFactor; }
    // The floor of 0.01 also catches zero, negatives and NaN, which keeps this factor from
    // bringing the divisor used for tile and border sizes to zero.
    void set_pixelsPerUnitFactor(float value) { m_PixelsPerUnitFactor = value > 0.01f ? value : 0.01f; }

    void ClearSpriteSkipFlags() { m_SkipLayoutDirtyOnce = m_SkipMaterialDirtyOnce = false; }
    bool get_hasSlices();
    float get_pixelsPerCanvasUnit();
    float get_scaledPixelsPerCanvasUnit() { return get_pixelsPerCanvasUnit() * m_PixelsPerUnitFactor; }
    static Material* get_etc1DefaultMaterial();

    Texture* get_drawTexture() override;
    Material* get_baseMaterial() override;
    void PushMaterial() override;
    void OnPopulateMesh(VertexHelper* vh) override;
    void SnapToNativeSize() override;

    void OnBeforeSerialize() override {}
    void OnAfterDeserialize() override;

    void OnEnable() override;
    void OnDisable() override;
    void OnRectTransformDimensionsChange() override;
    void OnTransformParentChanged() override;
    void OnCanvasHierarchyChanged() override;

    // Layout sizes: preferred from the sprite, no minimum, no flexible share.
    void ComputeWidthInputs() {}
    void ComputeHeightInputs() {}
    float get_widthMinimum() { return 0.0f; }
    float get_heightMinimum() { return 0.0f; }
    float get_widthPreferred();
    float get_heightPreferred();
    float get_widthFlexible() { return -1.0f; }
    float get_heightFlexible() { return -1.0f; }
    int32_t get_sizePriority() { return 0; }

    bool AcceptsRaycastAt(Vector2 screenPoint, Camera* viewCamera) override;

    // The draw rect inside the snapped rect after the sprite's padding (left, bottom, right, top).
    Vector4 ComputeDrawRect(bool keepAspect);
    Rect FitSpriteAspect(Rect rect, Vector2 spriteSize);
    Vector4 FitBordersToRect(Vector4 border, Rect adjustedRect);
    void BuildPlainMesh(VertexHelper* vh, bool keepAspect);
    void BuildSpriteGeometryMesh(VertexHelper* vh, bool keepAspect);
    void BuildNineSliceMesh(VertexHelper* vh);
    void BuildTiledMesh(VertexHelper* vh);
    void BuildPartialFillMesh(VertexHelper* vh, bool keepAspect);
    Vector2 MapToSpritePixels(Vector2 local, Rect rect);

    static void AppendQuad(VertexHelper* vh, Vector2 minCorner, Vector2 maxCorner, Color32 colour, Vector2 minUV,
        Vector2 maxUV);
    static void AppendQuad(VertexHelper* vh, sr::Array<Vector3>* positions, Color32 colour, sr::Array<Vector3>* uvs);
    // Rewrites both arrays in place, so the corners must be set again before each cut. A false
    // result means there is nothing to append.
    static bool CutQuadrant(sr::Array<Vector3>* positions, sr::Array<Vector3>* uvs, float amount, bool invert,
        int32_t corner);
    static void CutQuadrantPoints(sr::Array<Vector3>* points, float c, float s, bool invert, int32_t corner);

    void WatchForAtlas();
    static void AddToAtlasWatch(Image* image);
    static void RemoveFromAtlasWatch(Image* image);
    static void OnAtlasRegistered(S2D::SpriteAtlas* atlas);
    static EventSystems::List<Image*>* PendingAtlasImages();

private:
    static void EnsureScratch();
};

void RegisterImage(sr::Image* image);
}  // namespace SedgeEngine::UI
