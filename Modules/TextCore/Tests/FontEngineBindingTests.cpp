// The script-side font engine over the engine's own twelve internal calls, as
// scripts reach them through the runtime's registry: a real face loaded from a
// script font, glyphs looked up, packed, rendered and added to a script
// texture's atlas, and the kerning table copied back into a script array.
#include <gtest/gtest.h>

#include "Modules/TextCore/Native/FontEngine/FontEngineBindings.h"
#include "Modules/TextRendering/Tests/TextTestSupport.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureFormat.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Texture.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextCoreModule/FontEngine.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
namespace SE = SedgeEngine;
using namespace SedgeEngine::TextCore;
using namespace SedgeEngine::TextCore::LowLevel;
using ScriptFontEngine = SedgeEngine::TextCore::LowLevel::FontEngine;

// Each script object is a wrapper whose first field points at a native one: scriptFont at the base
// fixture's font, scriptAtlas at atlas. The tests hand the wrappers to the script API and read the
// drawn texels back through atlas directly.
struct FontEngineBindingTest : texttest::TextTest
{
    // Runs once, before the first SetUp. The runtime comes first because each module is registered
    // into an image it creates, and the internal calls have to be bound before a script method
    // reaches them.
    static void SetUpTestSuite()
    {
        sr::Initialize();
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterTextCoreModule(sr::GetOrCreateImage(SE::kTextCoreModuleAssembly));
        RegisterBindings_SedgeEngine_TextCore_LowLevel_FontEngine();
    }
    void SetUp() override
    {
        // The base SetUp has to run first, since the font wrapped below comes from it.
        TextTest::SetUp();
        ScriptFontEngine::StaticConstructor();
        scriptFont = sr::New<SE::Font>();
        SetFirstFieldPointer(scriptFont, font);
        atlas = Make<Texture2D>();
        // Alpha8 holds one byte a texel, so a row is 256 bytes; Ink indexes the pixels as y * 256
        // + x and has to change with this size or format.
        atlas->CreatePixelStorage(256, 256, kTexFormatAlpha8, 0, 1, 1);
        atlas->SetIsReadable(true);
        scriptAtlas = sr::New<SE::Texture2D>();
        SetFirstFieldPointer(scriptAtlas, atlas);
    }
    // The starting free list for an empty atlas: one rectangle over all of it. Each call makes a
    // new list, as packing changes the list it is given.
    static RectList* WholeAtlas()
    {
        RectList* list = sr::New<RectList>();
        list->Add(GlyphRect{0, 0, 256, 256});
        return list;
    }
    // Non-zero atlas pixels inside and outside a rectangle.
    std::pair<int, int> Ink(const GlyphRect& r) const
    {
        const uint8_t* pixels = atlas->GetWritableImageData(0);
        int inside = 0, outside = 0;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x)
            {
                // The bounds are half open: a rectangle at x 10 with width 5 takes in columns 10
                // to 14. An empty rectangle holds nothing, so its second count is all the ink in
                // the atlas.
                const bool in = x >= r.m_X && x < r.m_X + r.m_Width && y >= r.m_Y && y < r.m_Y + r.m_Height;
                (in ? inside : outside) += pixels[y * 256 + x] != 0;
            }
        return {inside, outside};
    }
    SE::Font* scriptFont = nullptr;
    Texture2D* atlas = nullptr;
    SE::Texture2D* scriptAtlas = nullptr;
};

TEST_F(FontEngineBindingTest, AFaceLoadedFromAScriptFontAnswersLookups)
{
    EXPECT_EQ(ScriptFontEngine::InitializeFontEngine(), 0);
    EXPECT_EQ(ScriptFontEngine::LoadFontFace(nullptr, 24), 4); // no font
    ASSERT_EQ(ScriptFontEngine::LoadFontFace(scriptFont, 24), 0);

    const FaceInfo info = ScriptFontEngine::GetFaceInfo();
    EXPECT_EQ(sr::ToUtf8(info.m_FamilyName), "Liberation Sans");
    EXPECT_EQ(info.m_PointSize, 24);
    EXPECT_GT(info.m_CapLine, 0.0f);
    EXPECT_LT(info.m_DescentLine, 0.0f);

    const uint32_t a = ScriptFontEngine::GetGlyphIndex('A');
    // Index 0 is the font's missing glyph, so a character the font has must give another number.
    EXPECT_NE(a, 0u);
    Glyph* byUnicode = nullptr;
    ASSERT_TRUE(ScriptFontEngine::TryGetGlyphWithUnicodeValue('A', GlyphLoadFlags::LOAD_RENDER, byUnicode));
    ASSERT_NE(byUnicode, nullptr);
    EXPECT_EQ(byUnicode->m_Index, a);
    EXPECT_GT(byUnicode->m_GlyphRect.m_Width, 0);
    Glyph* byIndex = nullptr;
    ASSERT_TRUE(ScriptFontEngine::TryGetGlyphWithIndexValue(a, GlyphLoadFlags::LOAD_RENDER, byIndex));
    // Both lookups use the same face, size and load flags, so they must measure the same glyph
    // alike.
    EXPECT_EQ(byIndex->m_GlyphRect.m_Width, byUnicode->m_GlyphRect.m_Width);
    Glyph* missing = nullptr;
    // 0x4E00 is a Chinese character that Liberation Sans lacks: the lookup returns false and the
    // out glyph stays null.
    EXPECT_FALSE(ScriptFontEngine::TryGetGlyphWithUnicodeValue(0x4E00, GlyphLoadFlags::LOAD_RENDER, missing));
    EXPECT_EQ(missing, nullptr);
}

TEST_F(FontEngineBindingTest, GlyphsArePackedRenderedAndAddedIntoTheScriptTexture)
{
    ASSERT_EQ(ScriptFontEngine::LoadFontFace(scriptFont, 32), 0);
    ScriptFontEngine::ResetAtlasTexture(scriptAtlas);
    EXPECT_EQ(Ink(GlyphRect{0, 0, 0, 0}).second, 0);

    // Packing works in the script's own rectangle lists and moves the glyph's rectangle.
    Glyph* glyph = nullptr;
    ASSERT_TRUE(ScriptFontEngine::TryGetGlyphWithUnicodeValue('A', GlyphLoadFlags::LOAD_RENDER, glyph));
    RectList* freeRects = WholeAtlas();
    RectList* usedRects = sr::New<RectList>();
    // No texture is passed, so this step only moves rectangles; drawing is left to
    // RenderGlyphsToTexture, which reads the place from the glyph.
    ASSERT_TRUE(ScriptFontEngine::TryPackGlyphInAtlas(glyph, 2, GlyphPackingMode::BestShortSideFit,
        GlyphRenderMode::SMOOTH, 256, 256, freeRects, usedRects));
    ASSERT_EQ(usedRects->get_Count(), 1);
    EXPECT_GE(freeRects->get_Count(), 1);
    const GlyphRect packed = glyph->m_GlyphRect;
    auto* glyphs = sr::New<System::Collections::Generic::List<Glyph*>>();
    glyphs->Add(glyph);
    ASSERT_EQ(ScriptFontEngine::RenderGlyphsToTexture(glyphs, 2, GlyphRenderMode::SMOOTH, scriptAtlas), 0);
    // The bitmap is drawn at its own size, which may pass the measured rectangle by a texel.
    const std::pair<int, int> rendered = Ink(GlyphRect{packed.m_X - 2, packed.m_Y - 2, packed.m_Width + 4, packed.m_Height + 4});
    // The rectangle was widened by the padding of 2 on each side, so a glyph 20 wide is looked for
    // across 24 columns. Ink beyond that would be ink in a neighbour's space.
    EXPECT_GT(rendered.first, 50);
    EXPECT_EQ(rendered.second, 0);

    // One glyph, then a batch, added next to it.
    Glyph* v = nullptr;
    // Packs and draws in one call. It goes on with the lists that the packing of A left behind;
    // fresh lists would put V on top of A.
    ASSERT_TRUE(ScriptFontEngine::TryAddGlyphToTexture(ScriptFontEngine::GetGlyphIndex('V'), 2,
        GlyphPackingMode::BestShortSideFit, freeRects, usedRects, GlyphRenderMode::SMOOTH, scriptAtlas, v));
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(usedRects->get_Count(), 2);
    EXPECT_GT(Ink(v->m_GlyphRect).first, 20);
    auto* indexes = sr::New<System::Collections::Generic::List<uint32_t>>();
    for (char c : std::string("abc"))
        indexes->Add(ScriptFontEngine::GetGlyphIndex(uint32_t(c)));
    sr::Array<Glyph*>* added = nullptr;
    ASSERT_TRUE(ScriptFontEngine::TryAddGlyphsToTexture(indexes, 2, GlyphPackingMode::BestShortSideFit, freeRects,
        usedRects, GlyphRenderMode::SMOOTH, scriptAtlas, added));
    ASSERT_NE(added, nullptr);
    // The two rectangles of A and V, plus one for each of the three letters.
    EXPECT_EQ(usedRects->get_Count(), 5);
    for (int32_t i = 0; i < 3; ++i)
    {
        // Results come in the order of the indexes, which lets a caller match slot i to the glyph
        // it asked for.
        ASSERT_NE(added->data()[i], nullptr) << i;
        EXPECT_EQ(added->data()[i]->m_Index, indexes->get_Item(i)) << i;
    }

    // Reset clears the atlas again.
    ScriptFontEngine::ResetAtlasTexture(scriptAtlas);
    EXPECT_EQ(Ink(GlyphRect{0, 0, 0, 0}).second, 0);
}

TEST_F(FontEngineBindingTest, KerningComesBackIntoTheScriptArray)
{
    ASSERT_EQ(ScriptFontEngine::LoadFontFace(scriptFont, 0), 0);
    sr::Array<uint32_t>* pair = sr::Array<uint32_t>::New(2);
    pair->data()[0] = ScriptFontEngine::GetGlyphIndex('A');
    pair->data()[1] = ScriptFontEngine::GetGlyphIndex('V');
    // The table may hold records for other pairings of the two glyphs, so the wanted one is
    // searched for and not taken from slot 0.
    sr::Array<GlyphPairAdjustmentRecord>* records = ScriptFontEngine::GetGlyphPairAdjustmentTable(pair);
    ASSERT_NE(records, nullptr);
    // "AV" kerns in Liberation Sans: the record names the pair and pulls V closer.
    bool found = false;
    for (int32_t i = 0; i < records->get_Length(); ++i)
    {
        const GlyphPairAdjustmentRecord& r = records->data()[i];
        // Order matters: a record for V followed by A does not match.
        if (r.m_FirstAdjustmentRecord.m_GlyphIndex == pair->data()[0] && r.m_SecondAdjustmentRecord.m_GlyphIndex == pair->data()[1])
        {
            found = true;
            EXPECT_LT(r.m_FirstAdjustmentRecord.m_GlyphValueRecord.m_XAdvance, 0.0f);
        }
    }
    // Without this check an empty table would pass, as the loop would never reach its expectation.
    EXPECT_TRUE(found);
}
} // namespace
