// One laid-out character or sprite as a coloured, textured quad: its four
// corner vertices while the pass lays it out, then its copy into the mesh
// buffer of its material.
#include <algorithm>
#include <cstring>

#include "Packages/UI/RichText/Assets.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace RichText
{
namespace
{
using SedgeEngine::Color;
using SedgeEngine::Color32;

// Multiplies channel by channel on a 0 to 1 scale and cuts off the fraction: 128 with 128 gives
// 0.502 * 0.502 * 255 = 64.25, stored as 64.
Color32 Product(Color32 a, Color32 b)
{
    auto ch = [](uint8_t x, uint8_t y) { return static_cast<uint8_t>(x / 255.0f * (y / 255.0f) * 255.0f); };
    return {ch(a.r, b.r), ch(a.g, b.g), ch(a.b, b.b), ch(a.a, b.a)};
}

// The clamp has to come before the cast, since converting a float outside the range of uint8_t is
// undefined: 1.5 becomes 255, and 0.5 becomes 127.5, cut to 127.
Color32 Narrow(Color c)
{
    auto ch = [](float x) { return static_cast<uint8_t>(std::clamp(x, 0.0f, 1.0f) * 255.0f); };
    return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

Color32 Tint(Color32 a, Color corner)
{
    return Narrow(Color{a.r / 255.0f * corner.r, a.g / 255.0f * corner.g, a.b / 255.0f * corner.b, a.a / 255.0f * corner.a});
}

// Corners in vertex order: bottom-left, top-left, top-right, bottom-right.
void CornersOf(const Weft_CornerGradient& g, Color out[4])
{
    out[0] = g.bottomLeft;
    out[1] = g.topLeft;
    out[2] = g.topRight;
    out[3] = g.bottomRight;
}

// Reads through g without a test; the callers check the pointer first.
void CornersOf(const Weft_ColorGradient* g, Color out[4])
{
    out[0] = g->cornerBottomLeft;
    out[1] = g->cornerTopLeft;
    out[2] = g->cornerTopRight;
    out[3] = g->cornerBottomRight;
}

// Lets the four vertex members be indexed as an array, with the same corner numbering as
// CornersOf.
Weft_Vertex* VerticesOf(Weft_CharacterInfo& c) { return &c.vertexBottomLeft; }
}  // namespace

// VerticesOf depends on this layout: moving vertexTopLeft or vertexBottomRight away from its place
// after vertexBottomLeft stops the build instead of sending writes into other members.
static_assert(offsetof(Weft_CharacterInfo, vertexTopLeft) == offsetof(Weft_CharacterInfo, vertexBottomLeft) + sizeof(Weft_Vertex) &&
              offsetof(Weft_CharacterInfo, vertexBottomRight) == offsetof(Weft_CharacterInfo, vertexBottomLeft) + 3 * sizeof(Weft_Vertex));

// Fills the vertices of the character at characterCount, whose four corner positions must already
// be in its record. Colour goes on in layers: a flat base, then the corner colours, then the
// gradient tag. uv2 is not written here, though fillCharacterQuadVolumetric copies it along with
// the rest.
void Weft_Text::computeGlyphVertexAttributes(float quadPadding, float stylePadding, Color32 inputColor)
{
    Weft_CharacterInfo& c = (*textInfoValue->characterInfo)[characterCount];
    Weft_Vertex* v = VerticesOf(c);
    v[0].position = c.bottomLeft;
    v[1].position = c.topLeft;
    v[2].position = c.topRight;
    v[3].position = c.bottomRight;
    Color32 base = inputColor;
    // The lower alpha wins; the two are not multiplied. Input 200 with component alpha 128 gives
    // 128, not 100.
    base.a = std::min(base.a, vertexColor32.a);
    // One word stored four times: built byte by byte, the four copies were packed into a vector
    // through the stack and read back before the store had landed.
    uint32_t word;
    std::memcpy(&word, &base, sizeof word);
    for (int32_t k = 0; k < 4; ++k)
        std::memcpy(&v[k].color, &word, sizeof word);
    // Replaces the flat colour just written, starting again from base. Unless colour tags are
    // ignored, a colorStack index of 2 or more leaves the flat colour in place.
    if (useCornerColors && (ignoreColorTags || colorStack.index <= 1))
    {
        Color corners[4];
        if (cornerColorAsset != nullptr)
            CornersOf(cornerColorAsset, corners);
        else
            CornersOf(cornerColors, corners);
        for (int32_t k = 0; k < 4; ++k)
            v[k].color = Tint(base, corners[k]);
    }
    // Multiplies the colour already in each vertex, so this gradient combines with the corner
    // colours, alpha included.
    if (gradientTagAsset != nullptr)
    {
        Color corners[4];
        CornersOf(gradientTagAsset, corners);
        for (int32_t k = 0; k < 4; ++k)
            v[k].color = Tint(v[k].color, corners[k]);
    }
    Weft_FontAsset* font = activeFontAsset != nullptr ? activeFontAsset : fontAsset;
    if (font == nullptr || c.textElement == nullptr || c.textElement->glyph == nullptr)
        sr::RaiseNullReference();
    // The lower limit of 1 keeps a page with no size from causing a division by zero.
    const float W = static_cast<float>(std::max(font->pageWidth, 1));
    const float H = static_cast<float>(std::max(font->pageHeight, 1));
    const SedgeEngine::TextCore::GlyphRect r = atlasRect(*c.textElement->glyph);
    const float p = quadPadding;
    const float s = usesDistanceFieldShader ? stylePadding : 0.0f;
    // Padding widens the rectangle on both sides before it is scaled to the page. With x 100,
    // width 20, p 5, s 1 and a page 512 wide, left is 94 / 512 and right is 126 / 512.
    const float left = (r.get_x() - p - s) / W;
    const float right = (r.get_x() + r.get_width() + p + s) / W;
    const float bottom = (r.get_y() - p - s) / H;
    const float top = (r.get_y() + r.get_height() + p + s) / H;
    v[0].uv = {left, bottom};
    v[1].uv = {left, top};
    v[2].uv = {right, top};
    v[3].uv = {right, bottom};
}

// Sprites differ from glyphs in two ways: inputColor, corner colours and the gradient tag tint the
// colour only while tintTaggedSprite is set, and the texture rectangle gets no padding.
void Weft_Text::computeSpriteVertexAttributes(Color32 inputColor)
{
    Weft_CharacterInfo& c = (*textInfoValue->characterInfo)[characterCount];
    Weft_Vertex* v = VerticesOf(c);
    v[0].position = c.bottomLeft;
    v[1].position = c.topLeft;
    v[2].position = c.topRight;
    v[3].position = c.bottomRight;
    // Sets the member, not a local, so tinting stays on after this call until something clears it.
    if (tintSprites)
        tintTaggedSprite = true;
    Color32 color = tintTaggedSprite ? Product(taggedSpriteColor, inputColor) : taggedSpriteColor;
    // Either branch keeps the alpha at or below the component's own, vertexColor32.a.
    color.a = color.a < vertexColor32.a ? std::min(color.a, inputColor.a) : vertexColor32.a;
    Color32 out[4] = {color, color, color, color};
    if (useCornerColors && tintTaggedSprite)
    {
        Color corners[4];
        if (cornerColorAsset != nullptr)
            CornersOf(cornerColorAsset, corners);
        else
            CornersOf(cornerColors, corners);
        // Narrow clamps the corner to 1 before the product, so here a corner colour can only
        // darken, unlike Tint.
        for (int32_t k = 0; k < 4; ++k)
            out[k] = Product(color, Narrow(corners[k]));
    }
    if (gradientTagAsset != nullptr && tintTaggedSprite)
    {
        Color corners[4];
        CornersOf(gradientTagAsset, corners);
        for (int32_t k = 0; k < 4; ++k)
            out[k] = Product(out[k], Narrow(corners[k]));
    }
    for (int32_t k = 0; k < 4; ++k)
        v[k].color = out[k];
    Weft_SpriteAsset* asset = c.spriteAsset != nullptr ? c.spriteAsset : activeSpriteAsset;
    // The cast gives null both for a missing sheetTexture and for one that is not a Texture; the
    // size then falls back to 1.
    auto* sheet = asset == nullptr ? nullptr : dynamic_cast<SedgeEngine::Texture*>(asset->sheetTexture);
    if (c.textElement == nullptr || c.textElement->glyph == nullptr)
        sr::RaiseNullReference();
    // A sheet that did not load leaves the coordinates in texels: the sprite draws blank, the text lays out.
    const float W = sheet != nullptr ? static_cast<float>(std::max(sheet->get_width(), 1)) : 1.0f;
    const float H = sheet != nullptr ? static_cast<float>(std::max(sheet->get_height(), 1)) : 1.0f;
    const SedgeEngine::TextCore::GlyphRect r = atlasRect(*c.textElement->glyph);
    const float left = r.get_x() / W, right = (r.get_x() + r.get_width()) / W;
    const float bottom = r.get_y() / H, top = (r.get_y() + r.get_height()) / H;
    v[0].uv = {left, bottom};
    v[1].uv = {left, top};
    v[2].uv = {right, top};
    v[3].uv = {right, bottom};
}

void Weft_Text::fillCharacterQuad(int32_t index, int32_t unused) { fillCharacterQuadVolumetric(index, unused, false); }

// Appends the quad of one character to the buffer chosen by its materialIndex: 4 vertices, or 8
// when volumetric, where the second four are a copy moved along z. The vertices must have been
// computed beforehand.
void Weft_Text::fillCharacterQuadVolumetric(int32_t index, int32_t, bool isVolumetric)
{
    Weft_CharacterInfo& c = (*textInfoValue->characterInfo)[index];
    Weft_MeshInfo& buffer = (*textInfoValue->meshInfo)[c.materialIndex];
    const int32_t v = buffer.usedVertexCount;
    c.firstVertex = v;
    const Weft_Vertex* q = VerticesOf(c);
    const int32_t used = isVolumetric ? 8 : 4;
    // One range check per quad instead of one per element: this runs for every visible character.
    for (const System::Array* a : {static_cast<System::Array*>(buffer.positions), static_cast<System::Array*>(buffer.texCoords0),
             static_cast<System::Array*>(buffer.texCoords1), static_cast<System::Array*>(buffer.vertexColors)})
    {
        if (a == nullptr)
            sr::RaiseNullReference();
        // A quad may end exactly at the array's end: with length 100, 4 vertices starting at 96
        // pass and at 97 raise.
        if (v < 0 || v + used > a->get_Length())
            sr::RaiseIndexOutOfRange();
    }
    SedgeEngine::Vector3* positions = buffer.positions->data() + v;
    SedgeEngine::Vector2* uv0 = buffer.texCoords0->data() + v;
    SedgeEngine::Vector2* uv1 = buffer.texCoords1->data() + v;
    Color32* colors = buffer.vertexColors->data() + v;
    for (int32_t k = 0; k < 4; ++k)
    {
        positions[k] = q[k].position;
        uv0[k] = q[k].uv;
        uv1[k] = q[k].uv2;
        colors[k] = q[k].color;
    }
    if (isVolumetric)
    {
        // Only z is offset, by the scaled font size, so the rear face has the same outline as the
        // front.
        const SedgeEngine::Vector3 depth{0, 0, fontSize * fontScale};
        for (int32_t k = 0; k < 4; ++k)
        {
            const SedgeEngine::Vector3 p = q[k].position;
            positions[4 + k] = {p.x + depth.x, p.y + depth.y, p.z + depth.z};
            uv0[4 + k] = q[k].uv;
            uv1[4 + k] = q[k].uv2;
            // The rear face takes this fixed colour and ignores the colours of the quad.
            colors[4 + k] = Color32{255, 255, 128, 255};
        }
    }
    // Advanced last, so a raise above leaves both the count and the mesh arrays as they were; the
    // next quad starts here.
    buffer.usedVertexCount = v + used;
}

// Packs two coordinates into one float, x in steps of 4096 and y below that. For x 0.5 and y 1,
// 255 * 4096 + 511 = 1044991. Inputs from 0 to 1 stay under 2^24, where a float holds whole
// numbers exactly; a y * 511 of 4096 or more would run into the x part.
SedgeEngine::Vector2 Weft_Text::packTexCoordsScaled(float x, float y, float scale)
{
    return {static_cast<float>(static_cast<int32_t>(x * 511)) * 4096.0f + static_cast<float>(static_cast<int32_t>(y * 511)), scale};
}
}  // namespace RichText
