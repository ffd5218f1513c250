// The font engine's atlas modes on the built-in font: the input picks the render
// mode (the sampled distance fields at 1x, 8x, 16x and 32x, the anti-aliased
// field, the bitmaps), the point size, the padding, the atlas size, the packing
// rule and the characters. Whatever it picks, every placed glyph lies inside the
// atlas, no two placed glyphs or packed nodes overlap, and no texel outside the
// packed nodes is written.
#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "Fuzz/FuzzFonts.h"
#include "Fuzz/FuzzTarget.h"
#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"

using namespace TextCore;

namespace
{
const uint8_t kUntouched = 0x5A;

TextRendering::Font* BuiltinFont()
{
    static TextRendering::Font* s_Font = [] {
        const std::vector<uint8_t>& bytes = BuiltinFontFileBytes();
        TextRendering::Font* font = Object::Produce<TextRendering::Font>();
        font->Reset();
        font->SetName("Fuzz");
        // Kept with the font for the whole process.
        static Texture2D* s_Texture = TextRendering::MakeDynamicFont(*font, bytes.data(), bytes.size(), "Liberation Sans", 16);
        (void)s_Texture;
        font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        FontEngine::InitFontEngine();
        return font;
    }();
    return s_Font;
}

bool Overlap(const GlyphRect& a, const GlyphRect& b)
{
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

bool Inside(const GlyphRect& r, int32_t width, int32_t height)
{
    return r.x >= 0 && r.y >= 0 && r.width >= 0 && r.height >= 0 && r.x + r.width <= width && r.y + r.height <= height;
}

// No texel outside the packed nodes (all inside the atlas) was written: with the
// nodes painted over as untouched, the atlas is untouched throughout.
// The copy and the untouched atlas are kept between inputs: allocated afresh, the
// two atlas-sized buffers cost an input more than the check.
SEDGE_FUZZ_UNTRACED bool OnlyNodesWritten(const uint8_t* pixels, int32_t atlasSize, const GlyphRect* nodes, int32_t count)
{
    const size_t texels = size_t(atlasSize) * size_t(atlasSize);
    static std::vector<uint8_t> s_Outside;
    static std::vector<uint8_t> s_Untouched;
    s_Outside.assign(pixels, pixels + texels);
    if (s_Untouched.size() < texels)
        s_Untouched.assign(texels, kUntouched);
    for (int32_t i = 0; i < count; ++i)
        for (int32_t y = nodes[i].y; y < nodes[i].y + nodes[i].height; ++y)
            std::memset(s_Outside.data() + size_t(y) * size_t(atlasSize) + size_t(nodes[i].x), kUntouched, size_t(nodes[i].width));
    return std::memcmp(s_Outside.data(), s_Untouched.data(), texels) == 0;
}
} // namespace

SEDGE_FUZZ_INIT(FontFieldModes)
{
    EnsureFuzzEngine();
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
    BuiltinFont();
}

SEDGE_FUZZ_TARGET(FontFieldModes)
{
    if (size < 5)
        return 0;
    static const int32_t kModes[] = {kRenderSDF, kRenderSDF8, kRenderSDF16, kRenderSDF32, kRenderSDFAA, kRenderSDFAAHinted,
                                     kRenderSmooth, kRenderRaster};
    static const int32_t kFactors[] = {1, 8, 16, 32, 1, 1, 1, 1};
    const int mode = data[0] % 8;
    // The upsampled glyph stays under 1024 pixels an em.
    const int32_t pointSize = 4 + data[1] % std::max(1, std::min(70, 1024 / kFactors[mode] - 4));
    const int32_t padding = data[2] % 16;
    const int32_t atlasSize = 16 + 16 * (data[3] % 32);
    const int32_t packing = data[4] % 2;
    std::vector<uint32_t> characters;
    for (size_t i = 5; i + 1 < size && characters.size() < 24; i += 2)
        characters.push_back(uint32_t(data[i]) | uint32_t(data[i + 1] & 0x3f) << 8);
    if (characters.empty())
        return 0;

    TextRendering::Font* font = BuiltinFont();
    if (FontEngine::LoadFontFace(font, pointSize) != 0)
        return 0;
    Texture2D* atlas = Object::Produce<Texture2D>();
    atlas->Reset();
    atlas->CreatePixelStorage(atlasSize, atlasSize, kTexFormatAlpha8, 0, 1, 1);
    atlas->SetIsReadable(true);
    FontEngine::ResetAtlasTexture(atlas);
    uint8_t* pixels = atlas->GetWritableImageData(0);
    std::fill(pixels, pixels + size_t(atlasSize) * size_t(atlasSize), kUntouched);
    std::vector<uint32_t> indexes;
    for (uint32_t c : characters)
        indexes.push_back(FontEngine::GetGlyphIndex(c));
    std::vector<GlyphRect> freeRects(128), usedRects(128);
    int32_t freeCount = 1, usedCount = 0;
    freeRects[0] = GlyphRect{0, 0, atlasSize, atlasSize};
    std::vector<GlyphMarshallingStruct> glyphs(indexes.size());
    int32_t count = int32_t(indexes.size());
    FontEngine::TryAddGlyphsToTexture(indexes.data(), padding, packing, GlyphRectList{freeRects.data(), &freeCount, 128},
        GlyphRectList{usedRects.data(), &usedCount, 128}, kModes[mode], atlas, glyphs.data(), int32_t(glyphs.size()), count);
    if (count < 0 || count > int32_t(glyphs.size()) || usedCount < 0 || usedCount > 128)
        __builtin_trap();
    for (int32_t i = 0; i < count; ++i)
    {
        const GlyphRect& r = glyphs[size_t(i)].glyphRect;
        if (r.width == 0 || r.height == 0)
            continue;
        if (!Inside(r, atlasSize, atlasSize))
            __builtin_trap();
        for (int32_t j = 0; j < i; ++j)
        {
            const GlyphRect& o = glyphs[size_t(j)].glyphRect;
            if (o.width != 0 && o.height != 0 && Overlap(r, o))
                __builtin_trap();
        }
    }
    for (int32_t i = 0; i < usedCount; ++i)
    {
        const GlyphRect& node = usedRects[size_t(i)];
        if (!Inside(node, atlasSize, atlasSize))
            __builtin_trap();
        for (int32_t j = 0; j < i; ++j)
            if (Overlap(node, usedRects[size_t(j)]))
                __builtin_trap();
    }
    if (!OnlyNodesWritten(pixels, atlasSize, usedRects.data(), usedCount))
        __builtin_trap();
    DestroyObjectImmediate(atlas);
    return 0;
}

SEDGE_FUZZ_SEEDS(FontFieldModes)
{
    // Mode, size, padding, atlas size, packing, then characters (two bytes each).
    auto put = [&](const char* name, std::vector<uint8_t> head, const char* text) {
        for (const char* c = text; *c; ++c)
        {
            head.push_back(uint8_t(*c));
            head.push_back(0);
        }
        write(name, head.data(), head.size());
    };
    put("sdf16-48pt-pad8", {2, 44, 8, 31, 0}, "Ag@%W");
    put("sdf8-68pt-pad13", {1, 64, 13, 31, 1}, "@");
    put("sdf32-small", {3, 12, 5, 15, 0}, "jQ");
    put("sdf-pad3", {0, 20, 3, 7, 1}, "Hello");
    put("sdfaa-pad4", {4, 24, 4, 15, 0}, "tiny");
    put("smooth-full-atlas", {6, 30, 2, 1, 0}, "ABCDEFGH");
}
