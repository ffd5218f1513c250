// Font files as the fonts read them: the bytes as a dynamic font's data (memory
// face, metrics, glyphs rasterised into its texture, face lookups) and as the
// font engine's face (load, face information, glyph records, the kerning table
// and glyphs added to an atlas). The first byte picks the size and render mode.
#include <vector>

#include "Fuzz/FuzzTarget.h"
#include "Modules/TextCore/Native/FontEngine/FontEngine.h"
#include "Modules/TextRendering/Public/DynamicFontFreeType.h"
#include "Modules/TextRendering/Public/Font.h"
#include "Modules/TextRendering/Public/TextMeshGenerator.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Misc/GameObjectUtility.h"

namespace
{
void Destroy(Object* o)
{
    if (o != nullptr)
        DestroyObjectImmediate(o);
}
}

SEDGE_FUZZ_INIT(FontData)
{
    EnsureFuzzEngine();
    if (TextRendering::GetDynamicFontLibrary() == nullptr)
        TextRendering::InitializeDynamicFonts();
}

SEDGE_FUZZ_TARGET(FontData)
{
    if (size < 2)
        return 0;
    const int32_t fontSize = 4 + data[0] % 40;
    const int32_t modes[] = {TextCore::kRenderSmooth, TextCore::kRenderRaster, TextCore::kRenderSDFAA, TextCore::kRenderSDF};
    const int32_t mode = modes[(data[0] >> 6) & 3];
    TextRendering::Font* font = Object::Produce<TextRendering::Font>();
    font->Reset();
    font->SetName("Fuzz");
    Texture2D* texture = TextRendering::MakeDynamicFont(*font, data + 1, size - 1, "Fuzz Sans", fontSize);
    font->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    const uint16_t text[] = {'A', 'V', 'g', 'j', ' ', 0x25A1, 0xE9, '_', 'W'};
    font->GetImpl()->RequestCharactersInTexture(text, 9, 0, data[0] & 3, nullptr, 1.0f);
    for (uint16_t c : text)
    {
        int32_t w, r, p;
        Rectf v;
        float a;
        TextRendering::RenderGlyph(*font->GetImpl(), w, r, p, v, a, c, fontSize, 1.0f, data[0] & 3);
    }

    using namespace TextCore;
    if (FontEngine::LoadFontFace(font, fontSize) == 0)
    {
        FaceInfo info;
        FontEngine::GetFaceInfo(info);
        std::vector<uint32_t> indexes;
        for (uint16_t c : text)
        {
            GlyphMarshallingStruct glyph;
            FontEngine::TryGetGlyphWithUnicodeValue(c, 4, glyph);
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
        freeRects[0] = GlyphRect{0, 0, 127, 127};
        std::vector<GlyphMarshallingStruct> glyphs(indexes.size());
        int32_t count = int32_t(indexes.size());
        FontEngine::TryAddGlyphsToTexture(indexes.data(), 2, 0, GlyphRectList{freeRects.data(), &freeCount, 64},
            GlyphRectList{usedRects.data(), &usedCount, 64}, mode, atlas, glyphs.data(), count, count);
        FontEngine::RenderGlyphsToTexture(glyphs.data(), count, 2, mode, atlas);
        Destroy(atlas);
    }
    TextRendering::FlushTextMeshGenerators();
    Destroy(font);
    Destroy(texture);
    return 0;
}
