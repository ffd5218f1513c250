/*
 * Forwards the script-visible sprite and sprite renderer members to the engine through a table of
 * internal calls, each bound by its full signature text. Small structs come back through an out
 * pointer, which Read wraps into a plain return value; scalars, objects and arrays are returned
 * directly. SpriteDataUtility adds a null check in front of the Sprite getters, and
 * RegisterSprites publishes the types to the script runtime.
 */
#include "ScriptAPI/CoreModule/Sprite.h"

#include <cstdio>

namespace SedgeEngine
{
namespace
{
using Self = ScriptObjectPtr;
// Joins adjacent string literals at compile time: SEDGE_SPRITE_CALL("GetPacked()") becomes
// "SedgeEngine.Sprite::GetPacked()".
#define SEDGE_SPRITE_CALL(name) "SedgeEngine.Sprite::" name
// The function pointer type must agree with the signature text: a trailing "SedgeEngine.Rect&" in
// the name is the Rect* parameter here. Nothing in the compiler checks one against the other.
sr::InternalCall<void (*)(Self, Rect*)> s_GetRect(SEDGE_SPRITE_CALL("get_rect_Injected(SedgeEngine.Rect&)"));
sr::InternalCall<void (*)(Self, Bounds*)> s_GetBounds(SEDGE_SPRITE_CALL("get_bounds_Injected(SedgeEngine.Bounds&)"));
sr::InternalCall<void (*)(Self, Vector4*)> s_GetBorder(SEDGE_SPRITE_CALL("get_border_Injected(SedgeEngine.Vector4&)"));
sr::InternalCall<void (*)(Self, Vector2*)> s_GetPivot(SEDGE_SPRITE_CALL("get_pivot_Injected(SedgeEngine.Vector2&)"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetTexture(SEDGE_SPRITE_CALL("get_texture()"));
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetAlphaTexture(SEDGE_SPRITE_CALL("get_associatedAlphaSplitTexture()"));
sr::InternalCall<float (*)(Self)> s_GetPixelsPerUnit(SEDGE_SPRITE_CALL("get_pixelsPerUnit()"));
// The three array calls are typed as the untyped System::Array*; the getters below supply the
// element type.
sr::InternalCall<System::Array* (*)(Self)> s_GetVertices(SEDGE_SPRITE_CALL("get_vertices()"));
sr::InternalCall<System::Array* (*)(Self)> s_GetTriangles(SEDGE_SPRITE_CALL("get_triangles()"));
sr::InternalCall<System::Array* (*)(Self)> s_GetUV(SEDGE_SPRITE_CALL("get_uv()"));
sr::InternalCall<int32_t (*)(Self)> s_GetPacked(SEDGE_SPRITE_CALL("GetPacked()"));
sr::InternalCall<int32_t (*)(Self)> s_GetPackingMode(SEDGE_SPRITE_CALL("GetPackingMode()"));
sr::InternalCall<void (*)(Self, Rect*)> s_GetTextureRect(SEDGE_SPRITE_CALL("GetTextureRect_Injected(SedgeEngine.Rect&)"));
sr::InternalCall<void (*)(Self, Vector4*)> s_GetInnerUVs(SEDGE_SPRITE_CALL("GetInnerUVs_Injected(SedgeEngine.Vector4&)"));
sr::InternalCall<void (*)(Self, Vector4*)> s_GetOuterUVs(SEDGE_SPRITE_CALL("GetOuterUVs_Injected(SedgeEngine.Vector4&)"));
sr::InternalCall<void (*)(Self, Vector4*)> s_GetPadding(SEDGE_SPRITE_CALL("GetPadding_Injected(SedgeEngine.Vector4&)"));
#undef SEDGE_SPRITE_CALL
// The renderer's calls belong to another class, so their names are spelled out in full instead of
// using the macro.
sr::InternalCall<ScriptObjectPtr (*)(Self)> s_GetSprite("SedgeEngine.SpriteRenderer::get_sprite()");
sr::InternalCall<void (*)(Self, ScriptObjectPtr)> s_SetSprite("SedgeEngine.SpriteRenderer::set_sprite(SedgeEngine.Sprite)");
sr::InternalCall<void (*)(Self, Color*)> s_GetColor("SedgeEngine.SpriteRenderer::get_color_Injected(SedgeEngine.Color&)");
sr::InternalCall<void (*)(Self, const Color*)> s_SetColor("SedgeEngine.SpriteRenderer::set_color_Injected(SedgeEngine.Color&)");

// Turns an out-parameter call into a return value. T is named by the caller because it cannot be
// deduced; call() yields the function pointer, which is then called with the object and the
// address of the local.
template<class T, class Call>
T Read(Call& call, Self self)
{
    // Value-initialised, so the result has defined contents even before the engine writes to it.
    T value{};
    call()(self, &value);
    return value;
}

// Lets the static helpers call a member on the result at once; a null sprite raises here, before
// any engine call is made with it.
Sprite& NotNull(Sprite* sprite)
{
    if (sprite == nullptr)
        sr::Raise<System::NullReferenceException>();
    return *sprite;
}
}

Rect Sprite::get_rect() { return Read<Rect>(s_GetRect, this); }
Bounds Sprite::get_bounds() { return Read<Bounds>(s_GetBounds, this); }
Vector4 Sprite::get_border() { return Read<Vector4>(s_GetBorder, this); }
Vector2 Sprite::get_pivot() { return Read<Vector2>(s_GetPivot, this); }
// The static_cast does no runtime check; it relies on the engine call returning a Texture2D or
// null.
Texture2D* Sprite::get_texture() { return static_cast<Texture2D*>(s_GetTexture()(this)); }
Texture2D* Sprite::get_associatedAlphaSplitTexture() { return static_cast<Texture2D*>(s_GetAlphaTexture()(this)); }
float Sprite::get_pixelsPerUnit() { return s_GetPixelsPerUnit()(this); }
// The element types of these arrays must match what the engine fills in, Vector2 for vertices and
// UVs and uint16_t for triangle indices, since the casts are unchecked.
sr::Array<Vector2>* Sprite::get_vertices() { return static_cast<sr::Array<Vector2>*>(s_GetVertices()(this)); }
sr::Array<uint16_t>* Sprite::get_triangles() { return static_cast<sr::Array<uint16_t>*>(s_GetTriangles()(this)); }
sr::Array<Vector2>* Sprite::get_uv() { return static_cast<sr::Array<Vector2>*>(s_GetUV()(this)); }
// Only the exact answer 1 counts as packed; any other integer gives false.
bool Sprite::get_packed() { return s_GetPacked()(this) == 1; }
int32_t Sprite::get_packingMode() { return s_GetPackingMode()(this); }
Vector4 Sprite::GetInnerUVs() { return Read<Vector4>(s_GetInnerUVs, this); }
Vector4 Sprite::GetOuterUVs() { return Read<Vector4>(s_GetOuterUVs, this); }
Vector4 Sprite::GetPadding() { return Read<Vector4>(s_GetPadding, this); }

Rect Sprite::get_textureRect()
{
    // Packed with mode 0 gives the zero rectangle without asking for the texture rectangle; packed
    // with mode 1, or not packed at all, goes on to the engine. The mode is only queried for a
    // packed sprite.
    if (get_packed() && get_packingMode() != 1)
        return Rect{};
    return Read<Rect>(s_GetTextureRect, this);
}

Vector4 SpriteDataUtility::GetInnerUV(Sprite* sprite) { return NotNull(sprite).GetInnerUVs(); }
Vector4 SpriteDataUtility::GetOuterUV(Sprite* sprite) { return NotNull(sprite).GetOuterUVs(); }
Vector4 SpriteDataUtility::GetPadding(Sprite* sprite) { return NotNull(sprite).GetPadding(); }

Vector2 SpriteDataUtility::GetMinSize(Sprite* sprite)
{
    // Adds the borders on opposite sides: a border of (4, 6, 5, 2) gives a minimum size of (4 + 5,
    // 6 + 2) = (9, 8).
    const Vector4 border = NotNull(sprite).get_border();
    return Vector2{border.x + border.z, border.y + border.w};
}

Sprite* SpriteRenderer::get_sprite() { return static_cast<Sprite*>(s_GetSprite()(this)); }
// The value is handed on as it is, null included.
void SpriteRenderer::set_sprite(Sprite* value) { s_SetSprite()(this, value); }
Color SpriteRenderer::get_color() { return Read<Color>(s_GetColor, this); }
// Passes the address of the by-value parameter, which lives only until this call returns.
void SpriteRenderer::set_color(Color value) { s_SetColor()(this, &value); }

void RegisterSprites(sr::Image* image)
{
    // Each enum value is registered by name, so a new SpriteMeshType value needs a line here too.
    sr::DefineEnum<SpriteMeshType>(image, "SedgeEngine", "SpriteMeshType")
        .EnumValue("FullRect", SpriteMeshType::FullRect)
        .EnumValue("Tight", SpriteMeshType::Tight);
    using S = Sprite;
    // The strings are the names the script side sees, apart from the C++ names bound to them; a
    // getter missing from this list is not registered.
    sr::DefineClass<S, Object>(image, "SedgeEngine", "Sprite")
        .Method<&S::get_rect>("get_rect")
        .Method<&S::get_bounds>("get_bounds")
        .Method<&S::get_border>("get_border")
        .Method<&S::get_pivot>("get_pivot")
        .Method<&S::get_texture>("get_texture")
        .Method<&S::get_associatedAlphaSplitTexture>("get_associatedAlphaSplitTexture")
        .Method<&S::get_pixelsPerUnit>("get_pixelsPerUnit")
        .Method<&S::get_vertices>("get_vertices")
        .Method<&S::get_triangles>("get_triangles")
        .Method<&S::get_uv>("get_uv")
        .Method<&S::get_packed>("get_packed")
        .Method<&S::get_packingMode>("get_packingMode")
        .Method<&S::get_textureRect>("get_textureRect")
        .Method<&S::GetInnerUVs>("GetInnerUVs")
        .Method<&S::GetOuterUVs>("GetOuterUVs")
        .Method<&S::GetPadding>("GetPadding");
    using U = SpriteDataUtility;
    sr::DefineClass<U, System::Object>(image, "SedgeEngine", "SpriteDataUtility")
        .Method<&U::GetInnerUV>("GetInnerUV", {"sprite"})
        .Method<&U::GetOuterUV>("GetOuterUV", {"sprite"})
        .Method<&U::GetPadding>("GetPadding", {"sprite"})
        .Method<&U::GetMinSize>("GetMinSize", {"sprite"});
    using R = SpriteRenderer;
    // Registered with Renderer as its base, matching the C++ inheritance.
    sr::DefineClass<R, Renderer>(image, "SedgeEngine", "SpriteRenderer")
        .Method<&R::get_sprite>("get_sprite")
        .Method<&R::set_sprite>("set_sprite", {"value"})
        .Method<&R::get_color>("get_color")
        .Method<&R::set_color>("set_color", {"value"});
}
}
