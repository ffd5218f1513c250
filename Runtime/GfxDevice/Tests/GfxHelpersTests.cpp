// Frame timing, format and size helpers and the GLSL text helpers.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/FrameTiming.h"
#include "Runtime/GfxDevice/GLSLUtilities.h"
#include "Runtime/GfxDevice/GfxFormatHelpers.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Checks small helpers against fixed results. The timing subclass stamps each record with a
// running number, so the order of captured timings can be read from the values. The size tests
// change the global graphics caps and put them back, and the GLSL test feeds the remainder of one
// extraction into the next.
struct CountingTimingManager : FrameTimingManagerBuffered
{
    uint64_t next = 0;
    void FillTimingRecord(FrameTiming& out) override
    {
        // Resets the whole record first, so fields not set here cannot keep values from earlier
        // use of the slot.
        out = FrameTiming();
        out.cpuTimePresentCalled = ++next;
        out.syncInterval = m_SyncInterval;
    }
};
}

TEST(GfxFrameTiming, NewestFirstAndAtMostThree)
{
    FrameTimingManager base;
    base.CaptureFrameTimings();
    EXPECT_EQ(0u, base.GetLatestCount());
    EXPECT_EQ(0.0f, base.GetVSyncsPerSecond());

    CountingTimingManager m;
    m.RecordFrameTiming();
    m.RecordFrameTiming();
    m.CaptureFrameTimings();
    ASSERT_EQ(2u, m.GetLatestCount());
    EXPECT_EQ(2u, m.GetLatestTimings()[0].cpuTimePresentCalled);
    EXPECT_EQ(1u, m.GetLatestTimings()[1].cpuTimePresentCalled);
    // Must come before the next records, because FillTimingRecord copies the interval at the
    // moment a record is made.
    m.SetScaleAndSyncInterval(2, 1.0f, 1.0f);
    for (int i = 0; i < 3; ++i)
        m.RecordFrameTiming();
    // Five records exist by now, numbered 1 to 5; the capture yields 5, 4, 3, newest first.
    m.CaptureFrameTimings();
    ASSERT_EQ(3u, m.GetLatestCount());
    EXPECT_EQ(5u, m.GetLatestTimings()[0].cpuTimePresentCalled);
    EXPECT_EQ(3u, m.GetLatestTimings()[2].cpuTimePresentCalled);
    EXPECT_EQ(2u, m.GetLatestTimings()[0].syncInterval);
    m.CaptureLatestTimings(1);
    EXPECT_EQ(1u, m.GetLatestCount());
}

TEST(GfxFormatHelpers, RenderTextureFormatsAndMips)
{
    EXPECT_EQ(8, GetGraphicsFormatForRTFormat(0, false));
    EXPECT_EQ(4, GetGraphicsFormatForRTFormat(0, true));
    EXPECT_EQ(142, GraphicsFormatForRenderTexture(1, 2));
    EXPECT_EQ(4, GraphicsFormatForRenderTexture(0, 2));
    EXPECT_EQ(8, GraphicsFormatForRenderTexture(0, 1));

    GraphicsCaps& caps = GetGraphicsCaps();
    // The caps are shared by the whole process. The checks up to the restore are all EXPECT, which
    // continue after a failure, so the saved copy is put back either way.
    const GraphicsCaps saved = caps;
    caps.maxTextureSize = 16384;
    // Skipping 2 of 11 levels is granted in full. The 16x16 texture has 5 levels and is asked to
    // skip 3, but loses only 1 and stays at 8x8.
    EXPECT_EQ(2, ComputeFirstMipLevel(2, 11, 1024, 1024, false));
    EXPECT_EQ(1, ComputeFirstMipLevel(3, 5, 16, 16, false));
    // With a limit of 2048 the size alone forces levels out: 8192 to 4096 to 2048 is two steps,
    // though none were asked for.
    caps.maxTextureSize = 2048;
    EXPECT_EQ(2, ComputeFirstMipLevel(0, 14, 8192, 4096, false));
    int32_t width = 8192, height = 4096, first = 0;
    uint64_t skipped = 0;
    // Width and height are updated in place, while skipped adds up the callback's sizes for the
    // dropped levels: 134217728 + 33554432 = 167772160 bytes. The cast to uint64_t comes first so
    // that the product is computed in 64 bits.
    EXPECT_TRUE(SkipTopMipLevels(0, 4, 14, skipped, width, height, first, false,
        [](int32_t w, int32_t h, int32_t) { return uint64_t(w) * h * 4; }));
    EXPECT_EQ(2048, width);
    EXPECT_EQ(uint64_t(8192) * 4096 * 4 + uint64_t(4096) * 2048 * 4, skipped);
    caps = saved;
}

TEST(GfxFormatHelpers, FitRectKeepAspect)
{
    // The height is 100 * 9 / 16 = 56.25, cut to 56, and (100 - 56) / 2 = 22 centres it. A zero
    // source width yields an empty rectangle.
    EXPECT_EQ(RectInt(0, 22, 100, 56), FitRectKeepAspect(16, 9, 100, 100));
    EXPECT_EQ(RectInt(22, 0, 56, 100), FitRectKeepAspect(9, 16, 100, 100));
    EXPECT_EQ(RectInt(), FitRectKeepAspect(0, 9, 100, 100));
}

TEST(GfxGLSLUtilities, StageBlocks)
{
    const std::string source =
        "common\n#ifdef VERTEX\nvoid v(){}\n#if A\nnested\n#endif\nend\n#endif\nmiddle\n#ifdef VERTEXLIGHT\nx\n#endif\n"
        "#ifdef FRAGMENT\nvoid f(){}\n#endif\ntail\n";
    std::string remainder;
    // The nested #if has its own #endif, so the block runs on to the second one and keeps "end".
    // VERTEXLIGHT only shares a prefix with the tag and has to stay in the remainder.
    const std::string vertex = ExtractGLSLStageBlock("VERTEX", source, &remainder);
    EXPECT_EQ("\nvoid v(){}\n#if A\nnested\n#endif\nend\n", vertex);
    EXPECT_EQ(std::string::npos, remainder.find("void v"));
    EXPECT_NE(std::string::npos, remainder.find("#ifdef VERTEXLIGHT"));
    std::string rest;
    EXPECT_EQ("\nvoid f(){}\n", ExtractGLSLStageBlock("FRAGMENT", remainder, &rest));
    std::string none;
    // A stage that is absent gives an empty block and the source unchanged as remainder.
    EXPECT_EQ("", ExtractGLSLStageBlock("GEOMETRY", source, &none));
    EXPECT_EQ(source, none);
}

TEST(GfxGLSLUtilities, ParameterNames)
{
    // A malformed index still counts as a struct member but fills the error text. A member without
    // brackets gets index 0.
    const struct { const char* name; bool member; const char* structName; const char* memberName; int index; bool error; } cases[] = {
        {"lights[2].color", true, "lights", "color", 2, false},
        {"lights[0].color", true, "lights", "color", 0, false},
        {"lights[x].color", true, "", "", -1, true},
        {"a[1].b[2].c", true, "", "", -1, true},
        {"lightsArray.color", true, "lightsArray", "color", 0, false},
        {"color", false, "", "", -1, false},
    };
    for (const auto& c : cases)
    {
        std::string structName, memberName, error;
        int index = -1;
        EXPECT_EQ(c.member, ParseStructParameterName(c.name, structName, memberName, index, error)) << c.name;
        EXPECT_EQ(c.error, !error.empty()) << c.name;
        // For error rows and plain names only the return value and the error flag are compared;
        // the other columns are placeholders.
        if (!c.error && c.member)
        {
            EXPECT_EQ(c.structName, structName);
            EXPECT_EQ(c.memberName, memberName);
            EXPECT_EQ(c.index, index);
        }
    }
    bool zero = false;
    // Either a bracketed index or a size above 1 makes an array: "color" is one with size 2 but
    // not with size 1. The flag for index zero is optional and may be null.
    EXPECT_TRUE(IsArrayParameterName("colors[0]", 1, &zero));
    EXPECT_TRUE(zero);
    EXPECT_FALSE(IsArrayParameterName("color", 1, &zero));
    EXPECT_TRUE(IsArrayParameterName("color", 2, nullptr));
}
