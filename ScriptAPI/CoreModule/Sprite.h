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
