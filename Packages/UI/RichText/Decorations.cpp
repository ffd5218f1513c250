// Underline, strikethrough and highlight quads, textured with the primary
// font's low line and appended to the first material's mesh buffer.
#include <algorithm>
#include <cmath>
#include <limits>

#include "Packages/UI/RichText/CharacterFinder.h"
#include "Packages/UI/RichText/FontAsset.h"
#include "Packages/UI/RichText/Settings.h"
#include "Packages/UI/RichText/TextComponent.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace RichText
{
namespace
{
bool Warn()
{
    Weft_Settings* settings = Weft_Settings::getSettings();
    return settings == nullptr || !settings->suppressWarnings;
}

// Room for `vertices` in the first buffer. Every resize uploads the whole mesh
// again, so a line of decorations grows it by doubling, not a quad at a time,
// though not past `kept` vertices while those are enough: the next layout of the
// same text shrinks a buffer past them, and the decorations would grow it again
// at every layout. False past the most vertices one buffer holds: that
// decoration is left out, and the full buffer is not resized again for it.
bool MakeRoom(Weft_MeshInfo& buffer, int32_t vertices, int32_t kept)
{
    const int32_t length = buffer.positions->get_Length();
    if (length >= vertices)
        return true;
    if (vertices > Weft_MeshInfo::kMaxQuads * 4)
        return false;
    int32_t quads = std::max(vertices / 4, length / 2);
    if (vertices <= kept)
        quads = std::max(vertices / 4, std::min(quads, kept / 4));
    buffer.resize(quads);
    return buffer.positions->get_Length() >= vertices;
}

// The most vertices the next character preparation of this text leaves the first
// buffer: past its slack over the first material's characters, it shrinks it.
int32_t KeptVertices(const Weft_Text& text)
{
    if (!text.allowBufferShrink || text.materialReferences == nullptr || text.materialReferences->get_Length() == 0)
        return std::numeric_limits<int32_t>::max();
    const int32_t n = (*text.materialReferences)[0].useCount;
    if (n <= 0)
        return std::numeric_limits<int32_t>::max();
    return n * (text.volumetric ? 8 : 4) + 1024;
}

constexpr char kNoUnderline[] = "The text's font asset has no underline character (U+005F): its underline, strikethrough and highlight are not drawn.";
}  // namespace

void Weft_Text::cacheSpecialCharacters()
{
    underlineCharacter = ellipsisTextElement = nullptr;
    if (fontAsset == nullptr)
        return;
    bool typeface = false;
    Weft_FontAsset* holder = nullptr;
    underlineCharacter = Weft_CharacterFinder::findCharacter(0x5F, fontAsset, true, 0, 400, typeface, holder);
    ellipsisTextElement = Weft_CharacterFinder::findCharacter(0x2026, fontAsset, true, 0, 400, typeface, holder);
}

void Weft_Text::drawUnderline(SedgeEngine::Vector3 start, SedgeEngine::Vector3 end, int32_t& vertexIndex, float startScale, float endScale,
    float maxScale, float sdfScale, SedgeEngine::Color32 color)
{
    if (underlineCharacter == nullptr || underlineCharacter->glyph == nullptr || fontAsset == nullptr)
    {
        if (Warn())
            SedgeEngine::Debug::LogWarning(sr::Str(kNoUnderline), this);
        return;
    }
    Weft_MeshInfo& buffer = (*textInfo()->meshInfo)[0];
    if (!MakeRoom(buffer, vertexIndex + 12, KeptVertices(*this)))
        return;
    const float y0 = std::min(start.y, end.y);
    const float L = end.x - start.x;
    const float T = underlineWeight(fontAsset->faceInfo);
    const float p = padding;
    const float s = maxScale;
    const SedgeEngine::TextCore::Glyph* glyph = underlineCharacter->glyph;
    const float g = glyph->get_metrics().get_width();
    const float c = L < g * s ? L / 2 : g / 2 * s;
    const float bottom = y0 - (T + p) * s, top = y0 + p * s;
    SedgeEngine::Vector3 v[12];
    v[0] = {start.x, bottom, start.z};
    v[1] = {start.x, top, start.z};
    v[2] = {v[1].x + c, v[1].y, v[1].z};
    v[3] = {v[0].x + c, v[0].y, v[0].z};
    v[4] = v[3];
    v[5] = v[2];
    v[6] = {end.x - c, top, end.z};
    v[7] = {end.x - c, bottom, end.z};
    v[8] = v[7];
    v[9] = v[6];
    v[10] = {end.x, top, end.z};
    v[11] = {end.x, bottom, end.z};

    const SedgeEngine::TextCore::GlyphRect r = atlasRect(*glyph);
    const float W = static_cast<float>(std::max(fontAsset->pageWidth, 1));
    const float H = static_cast<float>(std::max(fontAsset->pageHeight, 1));
    const float x = static_cast<float>(r.get_x()), y = static_cast<float>(r.get_y()), w = static_cast<float>(r.get_width()), h = static_cast<float>(r.get_height());
    const float hs = s != 0 ? p * startScale / s : 0, he = s != 0 ? p * endScale / s : 0;
    const float bv = (y - p) / H, tv = (y + h + p) / H;
    const float startLeft = (x - hs) / W, m = (x - hs + w * 0.5f) / W;
    const float endLeft = (he + x + w * 0.5f) / W, endRight = (he + x + w) / W;
    const float lefts[3] = {startLeft, m - m * 0.001f, endLeft};
    const float rights[3] = {m, m + m * 0.001f, endRight};
    SedgeEngine::Color32 c32 = color;
    c32.a = std::min(c32.a, vertexColor32.a);
    for (int32_t q = 0; q < 3; ++q)
    {
        const int32_t b = vertexIndex + q * 4;
        (*buffer.texCoords0)[b + 0] = {lefts[q], bv};
        (*buffer.texCoords0)[b + 1] = {lefts[q], tv};
        (*buffer.texCoords0)[b + 2] = {rights[q], tv};
        (*buffer.texCoords0)[b + 3] = {rights[q], bv};
    }
    for (int32_t k = 0; k < 12; ++k)
    {
        const bool isTop = k % 4 == 1 || k % 4 == 2;
        float f = L != 0 ? (v[k].x - start.x) / L : 0;
        if (k < 2)
            f = 0;
        else if (k >= 10)
            f = 1;
        // A negative or huge scale puts a cap outside the band: the position stays along it.
        f = f >= 0 ? std::min(f, 1.0f) : 0.0f;
        const float packed = static_cast<float>(static_cast<int32_t>(f * 511)) * 4096 + (isTop ? 511.0f : 0.0f);
        (*buffer.positions)[vertexIndex + k] = v[k];
        (*buffer.texCoords1)[vertexIndex + k] = {packed, std::abs(sdfScale)};
        (*buffer.vertexColors)[vertexIndex + k] = c32;
    }
    vertexIndex += 12;
}

void Weft_Text::drawHighlight(SedgeEngine::Vector3 start, SedgeEngine::Vector3 end, int32_t& vertexIndex, SedgeEngine::Color32 color)
{
    if (underlineCharacter == nullptr || underlineCharacter->glyph == nullptr || fontAsset == nullptr)
    {
        if (Warn())
            SedgeEngine::Debug::LogWarning(sr::Str(kNoUnderline), this);
        return;
    }
    Weft_MeshInfo& buffer = (*textInfo()->meshInfo)[0];
    if (!MakeRoom(buffer, vertexIndex + 4, KeptVertices(*this)))
        return;
    const SedgeEngine::Vector3 v[4] = {start, {start.x, end.y, 0}, end, {end.x, start.y, 0}};
    const SedgeEngine::TextCore::GlyphRect r = atlasRect(*underlineCharacter->glyph);
    const float W = static_cast<float>(std::max(fontAsset->pageWidth, 1));
    const float H = static_cast<float>(std::max(fontAsset->pageHeight, 1));
    const SedgeEngine::Vector2 uv{(r.get_x() + r.get_width() / 2) / W, (r.get_y() + r.get_height() * 0.5f) / H};
    SedgeEngine::Color32 c32 = color;
    c32.a = std::min(c32.a, vertexColor32.a);
    for (int32_t k = 0; k < 4; ++k)
    {
        (*buffer.positions)[vertexIndex + k] = v[k];
        (*buffer.texCoords0)[vertexIndex + k] = uv;
        (*buffer.texCoords1)[vertexIndex + k] = {0, 1};
        (*buffer.vertexColors)[vertexIndex + k] = c32;
    }
    vertexIndex += 4;
}
}  // namespace RichText
