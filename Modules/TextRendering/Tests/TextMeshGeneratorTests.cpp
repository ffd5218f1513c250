/*
 * Exercises the cache of laid-out text meshes and the queries made on its entries. Get asks the
 * cache for a generator by text and settings, creating one on a miss; cursor, selection and link
 * functions then read that generator together with a rectangle. The cache is global, so tests that
 * count its entries depend on what is flushed or evicted. The last test covers the module that
 * connects this cache to the engine's callbacks.
 */
#include <gtest/gtest.h>

#include "Modules/TextRendering/Tests/TextTestSupport.h"

using namespace TextRendering;
using texttest::U16;

namespace
{
struct TextMeshGeneratorTest : texttest::TextTest
{
    // Returns a reference owned by the cache, valid until the entry is flushed or evicted. Only
    // the text, anchor, alignment and lifetime vary; the other settings stay fixed so that they
    // cannot cause a miss.
    TextMeshGenerator& Get(const char* text, int32_t anchor = 0, int32_t alignment = 0, int32_t framesToLive = 5)
    {
        const std::vector<uint16_t> chars = U16(text);
        return GetTextMeshGenerator(chars.data(), chars.size(), font->GetImpl(), anchor, alignment, true, false,
            ColorRGBA32(255, 255, 255, 255), 0, 0.0f, 4.0f, 1.0f, 1.0f, 0, framesToLive);
    }
};

TEST_F(TextMeshGeneratorTest, SettingsFindTheCachedGenerator)
{
    TextMeshGenerator& a = Get("cached", 0, 0, 5);
    // The lifetime is not part of the lookup, so 99 finds the entry made with 5.
    EXPECT_EQ(&Get("cached", 0, 0, 99), &a);
    // Anchor 9 with alignment 2 shares the entry made for 0 and 0, while 4 with 1 gets its own.
    // With "cachee" that makes three entries.
    EXPECT_EQ(&Get("cached", 9, 2, 5), &a);
    EXPECT_NE(&Get("cached", 4, 1, 5), &a);
    EXPECT_NE(&Get("cachee"), &a);
    EXPECT_EQ(GetTextMeshGeneratorCount(), 3u);
    FlushTextMeshGenerators();
    EXPECT_EQ(GetTextMeshGeneratorCount(), 0u);
}

TEST_F(TextMeshGeneratorTest, NullFontMeansTheDefaultFont)
{
    const std::vector<uint16_t> chars = U16("abc");
    TextMeshGenerator& g = GetTextMeshGenerator(chars.data(), chars.size(), nullptr, 0, 3, true, false,
        ColorRGBA32(255, 255, 255, 255), 0, 0.0f, 4.0f, 1.0f, 1.0f, 0, 5);
    // The generator keeps the font's instance ID rather than a pointer, and the fixture's font is
    // the default one.
    EXPECT_EQ(g.font, font->GetInstanceID());
    EXPECT_EQ(g.quadCounts.size(), 1u);
    EXPECT_EQ(g.quadCounts[0], 3);
    EXPECT_EQ(g.vertices.size(), 12u);
}

TEST_F(TextMeshGeneratorTest, QuadIndicesStopAt64KVertices)
{
    gameobject_test::LogCapture log;
    dynamic_array<uint16_t> indices(kMemTempAlloc);
    dynamic_array<int32_t> counts(kMemTempAlloc);
    // 16000 + 384 = 16384 quads of four vertices, exactly 65536, so the highest index, 65535,
    // still fits in 16 bits.
    counts.push_back(16000);
    counts.push_back(384);
    EXPECT_TRUE(AppendQuadIndices(counts, indices, 0));
    EXPECT_EQ(indices.size(), 6u * 16384u);
    EXPECT_EQ(indices[0], 1);
    EXPECT_EQ(indices[5], 0);
    // A quad's indices run 1, 2, 0, 2, 3, 0, so the last but one is the final quad's vertex 3.
    EXPECT_EQ(indices[indices.size() - 2], 65535);
    counts.push_back(1);
    // Emptied first, so that the check below proves a refused call appends nothing, not even the
    // quads that would fit.
    indices.clear();
    EXPECT_FALSE(AppendQuadIndices(counts, indices, 0));
    EXPECT_TRUE(indices.empty());
    EXPECT_TRUE(log.Contains("Text mesh generation is limited to 64K vertices!"));
}

TEST_F(TextMeshGeneratorTest, CursorPositionIsCapped)
{
    // Longer than 20000, so the cap and not the end of the text is what limits that index.
    std::string text(30000, 'i');
    TextMeshGenerator& g = Get(text.c_str());
    const Rectf r(0, 0, 100, 100);
    EXPECT_EQ(GetCursorPosition(g, r, 20000), GetCursorPosition(g, r, 16382));
    EXPECT_NE(GetCursorPosition(g, r, 16382), GetCursorPosition(g, r, 16381));
    // Negative indices are clamped to the start.
    EXPECT_EQ(GetCursorPosition(g, r, -3), GetCursorPosition(g, r, 0));
}

TEST_F(TextMeshGeneratorTest, SelectionLeavesMarkupOut)
{
    // The ends may come in either order, and the higher one is exclusive: 5 and 2 select
    // characters 2, 3 and 4.
    EXPECT_EQ(std::string(GetSelectedText(Get("abcdefg"), 5, 2).c_str()), "cde");
    EXPECT_EQ(std::string(GetSelectedText(Get("a<b>bc</b>d"), 0, 11).c_str()), "abcd");
}

TEST_F(TextMeshGeneratorTest, CursorIndexAtPositionFindsTheCharacter)
{
    TextMeshGenerator& g = Get("one\ntwo");
    const Rectf r(0, 0, 100, 100);
    // Index 3 is the newline; the position after it is on the next line, so a midpoint between the
    // two would mean nothing.
    for (int32_t index : {0, 1, 2, 4, 5, 6})
    {
        Vector2f p = GetCursorPosition(g, r, index);
        const Vector2f next = GetCursorPosition(g, r, index + 1);
        // Just left of the middle of the character, since a point past the middle could round to
        // the next index. The step of 2 in y moves the point inside the line.
        p.x = (p.x + next.x) / 2.0f - 0.2f;
        p.y += 2.0f;
        EXPECT_EQ(GetCursorIndexAtPosition(g, r, p), index) << index;
    }
}

TEST_F(TextMeshGeneratorTest, LinkRectsAndAnchorOffsets)
{
    TextMeshGenerator& g = Get("go <a href=x>here</a>", 4);
    const Rectf r(10, 20, 100, 50);
    const dynamic_array<Rectf> links = GetLinkRects(g, r);
    ASSERT_EQ(links.size(), 1u);
    const Vector2f o = GetTextOffset(g, r);
    // Anchor 4 centres both ways: x is 10 + 100 / 2 = 60, and y is 20 plus half the height left
    // over, (50 - height) / 2.
    EXPECT_FLOAT_EQ(o.x, 60.0f);
    EXPECT_FLOAT_EQ(o.y, (40.0f + 50.0f - g.bounds.height) / 2.0f);
    EXPECT_GT(links[0].width, 0.0f);
}

TEST_F(TextMeshGeneratorTest, EvictionDropsUnusedGenerators)
{
    // A lifetime of -1 is used up at the first eviction, while 5 outlasts it.
    Get("short lived", 0, 0, -1);
    Get("kept", 0, 0, 5);
    EvictUnusedTextMeshGenerators();
    EXPECT_EQ(GetTextMeshGeneratorCount(), 1u);
}
} // namespace

#include "Modules/TextRendering/TextRenderingModule.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
TEST_F(TextMeshGeneratorTest, ModuleStartsAndStopsOnce)
{
    // The engine's start-up may have started the module: begin from a stopped one.
    const bool wasStarted = GetTextRenderingInterface() != nullptr;
    CleanupTextRenderingModule();
    // Counts are taken with the module stopped, so the differences below are its own
    // registrations.
    const uint32_t before = GetGlobalCallbacks().didLoadScene.GetNumRegistered();
    const uint32_t initializedBefore = GfxDeviceInitializedCallbacks().GetNumRegistered();
    const uint32_t cleanupBefore = GfxDeviceCleanupCallbacks().GetNumRegistered();
    InitializeTextRenderingModule();
    // The second start must not register again, or each callback would run twice.
    InitializeTextRenderingModule();
    EXPECT_EQ(GetGlobalCallbacks().didLoadScene.GetNumRegistered(), before + 1);
    EXPECT_EQ(GfxDeviceInitializedCallbacks().GetNumRegistered(), initializedBefore + 1);
    EXPECT_EQ(GfxDeviceCleanupCallbacks().GetNumRegistered(), cleanupBefore + 1);
    ITextRendering* text = GetTextRenderingInterface();
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(GetPlayerLoopSystemTable().hooks.CachedDataCleanupHook, &EvictUnusedTextMeshGenerators);
    const std::vector<uint16_t> chars = U16("module");
    TextMeshGenerator& g = text->GetTextMeshGenerator(chars.data(), chars.size(), font, 0, 3, true, false,
        ColorRGBA32(255, 255, 255, 255), 0, 0.0f, 4.0f, 1.0f, 1.0f, 0, 5);
    EXPECT_EQ(g.quadCounts[0], 6);
    EXPECT_EQ(GetTextMeshGeneratorCount(), 1u);
    // A new device gets every font texture rebuilt, which drops the laid-out text.
    GfxDeviceInitializedCallbacks().Invoke();
    EXPECT_EQ(GetTextMeshGeneratorCount(), 0u);
    CleanupTextRenderingModule();
    // A repeated stop is harmless and leaves the counts at their starting values.
    CleanupTextRenderingModule();
    EXPECT_EQ(GetTextRenderingInterface(), nullptr);
    EXPECT_EQ(GetPlayerLoopSystemTable().hooks.CachedDataCleanupHook, nullptr);
    EXPECT_EQ(GetTextMeshGeneratorCount(), 0u);
    EXPECT_EQ(GetGlobalCallbacks().didLoadScene.GetNumRegistered(), before);
    EXPECT_EQ(GfxDeviceInitializedCallbacks().GetNumRegistered(), initializedBefore);
    EXPECT_EQ(GfxDeviceCleanupCallbacks().GetNumRegistered(), cleanupBefore);
    // Puts the module back as it was found, for tests that run later in the same process.
    if (wasStarted)
        InitializeTextRenderingModule();
}
} // namespace
