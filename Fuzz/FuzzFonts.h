/*
 * Runs one font buffer through two users in turn: it becomes a dynamic Font whose characters are
 * requested and rendered, then that same Font is loaded as the font engine's face for glyph,
 * pairing and atlas work. StartFuzzFonts has to come before ExerciseFontBytes, since it sets up
 * the engine and the font library. Results are mostly ignored, as the calls themselves are the
 * point.
 */
#pragma once
// What the font targets ask of a font file: its bytes as a dynamic font's data
// (memory face, metrics, glyphs rasterised into its texture, face lookups) and as
// the font engine's face (load, face information, glyph records, the kerning
// table and glyphs added to an atlas). `settings` picks the size and render mode.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"

// The built-in font's file, read once for the process.
inline const std::vector<uint8_t>& BuiltinFontFileBytes()
{
    // Built on the first call and shared afterwards. A file that can't be opened gives an empty
    // vector, not an error.
    static const std::vector<uint8_t> bytes = [] {
        std::ifstream in("/usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf", std::ios::binary);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

inline void StartFuzzFonts()
{
    EnsureFuzzEngine();
    // The null check lets repeated calls keep the library that already exists.
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
}

inline void ExerciseFontBytes(uint8_t settings, const uint8_t* bytes, size_t size)
{
    // Accepts null because the texture from MakeDynamicFont is used unchecked.
    auto Destroy = [](Object* o) {
        if (o != nullptr)
            DestroyObjectImmediate(o);
    };

    // Sizes run from 4 to 43. Size, mode and style share bits of one byte: 200 gives size 4, mode
    // entry 3 (kRenderSDF) and style 0.
    const int32_t fontSize = 4 + settings % 40;
    const int32_t modes[] = {TextCore::kRenderSmooth, TextCore::kRenderRaster, TextCore::kRenderSDFAA, TextCore::kRenderSDF};
    const int32_t mode = modes[(settings >> 6) & 3];
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    font->Reset();
    font->SetName("Fuzz");
    Texture2D* texture = TextRendering::MakeDynamicFont(*font, bytes, size, "Fuzz Sans", fontSize);
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const uint16_t text[] = {'A', 'V', 'g', 'j', ' ', 0x25A1, 0xE9, '_', 'W'};
    // The 9 is the length of text and must change with it.
    font->GetImpl()->RequestCharactersInTexture(text, 9, 0, settings & 3, nullptr, 1.0f);
    for (uint16_t c : text)
    {
        int32_t w, r, p;
        Rectf v;
        float a;
        TextRendering::RenderGlyph(*font->GetImpl(), w, r, p, v, a, c, fontSize, 1.0f, settings & 3);
    }

    using namespace TextCore;
    // Zero means the face loaded; any other result skips to the cleanup below.
    if (FontEngine::LoadFontFace(font, fontSize) == 0)
    {
        FaceInfo info;
        FontEngine::GetFaceInfo(info);
        std::vector<uint32_t> indexes;
        for (uint16_t c : text)
        {
            GlyphMarshallingStruct glyph;
            FontEngine::TryGetGlyphWithUnicodeValue(c, 4, glyph);
            // Pushed whether or not the lookup above succeeded, so indexes keeps one entry per
            // character.
            indexes.push_back(FontEngine::GetGlyphIndex(c));
        }
        dynamic_array<GlyphPairAdjustmentRecord> pairs(kMemTempAlloc);
        int32_t pairCount = 0;
        FontEngine::GetGlyphPairAdjustmentTable(indexes.data(), int32_t(indexes.size()), pairs, pairCount);
        Texture2D* atlas = Object::Produce<Texture2D>();
        atlas->Reset();
        atlas->CreatePixelStorage(128, 128, kTexFormatAlpha8, 0, 1, 1);
        std::vector<GlyphRect> freeRects(64), usedRects(64);
        int32_t freeCount = 1, usedCount = 0;
        // One free rectangle to start with; the 64s passed below repeat the size of both vectors.
        freeRects[0] = GlyphRect{0, 0, 127, 127};
        std::vector<GlyphMarshallingStruct> glyphs(indexes.size());
        int32_t count = int32_t(indexes.size());
        FontEngine::TryAddGlyphsToTexture(indexes.data(), 2, 0, GlyphRectList{freeRects.data(), &freeCount, 64},
            GlyphRectList{usedRects.data(), &usedCount, 64}, mode, atlas, glyphs.data(), count, count);
        // Takes the records the previous call was given to fill, with the same mode and atlas.
        FontEngine::RenderGlyphsToTexture(glyphs.data(), count, 2, mode, atlas);
        Destroy(atlas);
    }
    TextRendering::FlushTextMeshGenerators();
    Destroy(font);
    Destroy(texture);
}
