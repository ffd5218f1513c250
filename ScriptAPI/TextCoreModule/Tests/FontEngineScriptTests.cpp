// The script-side font engine over a stand-in for its internal calls: the
// static buffers grow by powers of two, lists are copied in and out, and the
// returned glyph array is the shared buffer, null-terminated.
#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/TextCoreModule/FaceInfo.h"
#include "ScriptAPI/TextCoreModule/FontEngine.h"

namespace CoreModuleTests
{
namespace
{
using namespace SedgeEngine::TextCore;
using namespace SedgeEngine::TextCore::LowLevel;

// The number of glyphs the fake tries to place. A value above the number of indexes makes it
// report a partial add.
int32_t s_Added = 0;
// Starts at -1, which no real count can be, so a fake that never ran can't be mistaken for one
// that saw no free rectangles.
int32_t s_SeenFree = -1;

// Adds the first s_Added glyphs, each taking one used rectangle; leaves one free rectangle.
bool FakeTryAddGlyphs(System::Array* indexes, int32_t, int32_t, System::Array* freeRects, int32_t* freeCount,
    System::Array* usedRects, int32_t* usedCount, int32_t, System::Object*, System::Array* glyphs, int32_t* count)
{
    // Read before the fake overwrites the count, so a test can check what the wrapper passed in.
    s_SeenFree = *freeCount;
    // Checks that the wrapper reserved a slot for each requested glyph on top of both lists: 3 + 5
    // + 20 = 28 must fit the buffer.
    EXPECT_GE(freeRects->get_Length(), *freeCount + *usedCount + *count);
    auto* out = static_cast<GlyphMarshallingStruct*>(glyphs->Data());
    auto* used = static_cast<GlyphRect*>(usedRects->Data());
    const auto* in = static_cast<const uint32_t*>(indexes->Data());
    // With s_Added at 7 and 4 indexes, 4 glyphs are placed, and the comparison at the end returns
    // false.
    const int32_t added = std::min(s_Added, *count);
    for (int32_t i = 0; i < added; ++i)
    {
        out[i] = GlyphMarshallingStruct{in[i], GlyphMetrics{}, GlyphRect{i, 0, 1, 1}, 1.0f, 0};
        // Appends after the rectangles already in use, so 5 existing ones and 20 new ones give 25.
        used[(*usedCount)++] = GlyphRect{i, 0, 1, 1};
    }
    *freeCount = 1;
    *count = added;
    return added == s_Added;
}

// Writes one record and returns 0 for success, which leaves the wrapper to clear the rest of the
// table.
int32_t FakePairTable(System::Array*, System::Array* records, int32_t* count)
{
    auto* r = static_cast<GlyphPairAdjustmentRecord*>(records->Data());
    r[0].m_FirstAdjustmentRecord.m_GlyphIndex = 7;
    r[0].m_FirstAdjustmentRecord.m_GlyphValueRecord.m_XAdvance = -1.5f;
    *count = 1;
    return 0;
}

class FontEngineScriptTest : public CoreModuleTest
{
protected:
    // The base suite is set up first, then the module is registered, then the fakes. The fakes are
    // registered by name alone, without the parameter list that the wrapper's strings carry.
    static void SetUpTestSuite()
    {
        CoreModuleTest::SetUpTestSuite();
        SedgeEngine::RegisterTextCoreModule(sr::GetOrCreateImage(SedgeEngine::kTextCoreModuleAssembly));
        sr::RegisterInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::TryAddGlyphsToTexture_Internal", &FakeTryAddGlyphs);
        sr::RegisterInternalCall("SedgeEngine.TextCore.LowLevel.FontEngine::GetGlyphPairAdjustmentTable_Internal", &FakePairTable);
    }
    // Each test starts from the buffers the class constructor makes.
    void SetUp() override
    {
        CoreModuleTest::SetUp();
        // The buffers are static and would keep the size an earlier test gave them, so the
        // expected lengths of 16 and 9 would depend on test order.
        FontEngine::StaticConstructor();
    }
    static RectList* Rects(int32_t count)
    {
        RectList* list = sr::New<RectList>();
        for (int32_t i = 0; i < count; ++i)
            list->Add(GlyphRect{i, i, 4, 4});
        return list;
    }
    static System::Collections::Generic::List<uint32_t>* Indexes(int32_t count)
    {
        auto* list = sr::New<System::Collections::Generic::List<uint32_t>>();
        // Starting at 100 keeps an index distinct from its position, so a mix-up of the two shows
        // in the results.
        for (int32_t i = 0; i < count; ++i)
            list->Add(uint32_t(100 + i));
        return list;
    }
};

// The first call needs 1 + 0 + 3 = 4 rectangle slots and stays within the initial 16; the second
// outgrows every buffer checked.
TEST_F(FontEngineScriptTest, BuffersGrowByPowersOfTwo)
{
    sr::Array<Glyph*>* glyphs = nullptr;
    s_Added = 3;
    EXPECT_TRUE(FontEngine::TryAddGlyphsToTexture(Indexes(3), 1, GlyphPackingMode::BestShortSideFit, Rects(1), Rects(0),
        GlyphRenderMode::SDFAA, nullptr, glyphs));
    EXPECT_EQ(s_SeenFree, 1);
    EXPECT_EQ(FontEngine::s_FreeGlyphRects->get_Length(), 16);
    EXPECT_EQ(FontEngine::s_GlyphIndexes_MarshallingArray->get_Length(), 16);

    // The rectangle buffers need 3 + 5 + 20 = 28 slots and the index and output buffers 20, and
    // both round up to 32.
    s_Added = 20;
    RectList* freeRects = Rects(3);
    RectList* usedRects = Rects(5);
    EXPECT_TRUE(FontEngine::TryAddGlyphsToTexture(Indexes(20), 1, GlyphPackingMode::BestShortSideFit, freeRects,
        usedRects, GlyphRenderMode::SDFAA, nullptr, glyphs));
    EXPECT_EQ(FontEngine::s_FreeGlyphRects->get_Length(), 32);
    EXPECT_EQ(FontEngine::s_UsedGlyphRects->get_Length(), 32);
    EXPECT_EQ(FontEngine::s_GlyphIndexes_MarshallingArray->get_Length(), 32);
    EXPECT_EQ(FontEngine::s_GlyphMarshallingStruct_OUT->get_Length(), 32);
    // The fake always leaves one free rectangle, so the 3 passed in must have been replaced and
    // not added to.
    EXPECT_EQ(freeRects->get_Count(), 1);
    EXPECT_EQ(usedRects->get_Count(), 25);
}

TEST_F(FontEngineScriptTest, FiveGlyphsComeBackNullTerminated)
{
    sr::Array<Glyph*>* glyphs = nullptr;
    s_Added = 5;
    EXPECT_TRUE(FontEngine::TryAddGlyphsToTexture(Indexes(5), 1, GlyphPackingMode::BestShortSideFit, Rects(1), Rects(0),
        GlyphRenderMode::SDFAA, nullptr, glyphs));
    ASSERT_NE(glyphs, nullptr);
    // The length is that of the shared buffer, so the 5 glyphs can only be counted by finding the
    // null in slot 5.
    EXPECT_EQ(glyphs->get_Length(), 16);
    for (int32_t i = 0; i < 5; ++i)
    {
        ASSERT_NE(glyphs->data()[i], nullptr);
        EXPECT_EQ(glyphs->data()[i]->get_index(), uint32_t(100 + i));
    }
    EXPECT_EQ(glyphs->data()[5], nullptr);
    // A partial add returns false and still rewrites the lists with what was placed.
    s_Added = 7;
    RectList* usedRects = Rects(0);
    EXPECT_FALSE(FontEngine::TryAddGlyphsToTexture(Indexes(4), 1, GlyphPackingMode::BestShortSideFit, Rects(1),
        usedRects, GlyphRenderMode::SDFAA, nullptr, glyphs));
    EXPECT_EQ(usedRects->get_Count(), 4);
    // No indexes: false, nothing returned.
    EXPECT_FALSE(FontEngine::TryAddGlyphsToTexture(Indexes(0), 1, GlyphPackingMode::BestShortSideFit, Rects(1),
        Rects(0), GlyphRenderMode::SDFAA, nullptr, glyphs));
    // glyphs still pointed at the array from the call before, so null here shows that the out
    // parameter is reset even on the early return.
    EXPECT_EQ(glyphs, nullptr);
}

// Three indexes give 3 * 3 = 9 records. The fake fills record 0 with glyph index 7, and the other
// eight must read as zero.
TEST_F(FontEngineScriptTest, PairTableIsSizedNByNWithAZeroTail)
{
    sr::Array<uint32_t>* indexes = sr::Array<uint32_t>::New(3);
    sr::Array<GlyphPairAdjustmentRecord>* table = FontEngine::GetGlyphPairAdjustmentTable(indexes);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->get_Length(), 9);
    EXPECT_EQ(table->data()[0].get_firstAdjustmentRecord().get_glyphIndex(), 7u);
    for (int32_t i = 1; i < 9; ++i)
        EXPECT_EQ(table->data()[i].get_firstAdjustmentRecord().get_glyphIndex(), 0u);
}
} // namespace
} // namespace CoreModuleTests
