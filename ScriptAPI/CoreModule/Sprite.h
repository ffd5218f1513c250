#pragma once
// SedgeEngine.Sprite (made by the engine, read by scripts), the sprite geometry
// utility and SedgeEngine.SpriteRenderer.
#include "ScriptAPI/CoreModule/Color.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Renderer.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
// SedgeEngine.SpriteMeshType.
enum class SpriteMeshType : int32_t
{
    FullRect = 0,
    Tight = 1,
};

struct Sprite : Object
{
    // A new sprite showing `rect` (pixels) of the texture, its pivot relative to
    // the rectangle (0..1). A null texture gives null; a rectangle outside the
    // texture or pixelsPerUnit not above 0 raise ArgumentException.
    static Sprite* Create(Texture2D* texture, Rect rect, Vector2 pivot, float pixelsPerUnit, uint32_t extrude,
        SpriteMeshType meshType, Vector4 border, bool generateFallbackPhysicsShape);
    static Sprite* Create(Texture2D* texture, Rect rect, Vector2 pivot, float pixelsPerUnit = 100.0f)
    {
        return Create(texture, rect, pivot, pixelsPerUnit, 0, SpriteMeshType::Tight, Vector4{}, false);
    }

    Rect get_rect();
    Bounds get_bounds();
    Vector4 get_border();
    Vector2 get_pivot();
    Texture2D* get_texture();
    Texture2D* get_associatedAlphaSplitTexture();
    float get_pixelsPerUnit();
    sr::Array<Vector2>* get_vertices();
    sr::Array<uint16_t>* get_triangles();
    sr::Array<Vector2>* get_uv();
    bool get_packed();
    int32_t get_packingMode();
    // The zero rectangle for a packed sprite unless its packing mode is 1.
    Rect get_textureRect();
    Vector4 GetInnerUVs();
    Vector4 GetOuterUVs();
    Vector4 GetPadding();
};

// Each raises NullReferenceException for a null sprite.
struct SpriteDataUtility : System::Object
{
    static Vector4 GetInnerUV(Sprite* sprite);
    static Vector4 GetOuterUV(Sprite* sprite);
    static Vector4 GetPadding(Sprite* sprite);
    // (border.x + border.z, border.y + border.w).
    static Vector2 GetMinSize(Sprite* sprite);
};

struct SpriteRenderer : Renderer
{
    Sprite* get_sprite();
    void set_sprite(Sprite* value);
    Color get_color();
    void set_color(Color value);
};

void RegisterSprites(sr::Image* image);
}
