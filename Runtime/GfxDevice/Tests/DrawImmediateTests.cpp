// Immediate-mode drawing through the dynamic vertex buffer.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/DrawImmediate.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"

namespace
{
// Binds a program before each test so that ImmediateEnd has a pass to draw with; the last test
// takes it away again.
struct ImmediateTest : gfxtest::RecordingDeviceTest
{
    GpuProgram program;
    void SetUp() override
    {
        // Must come first, since the lines below use the fixture's device.
        RecordingDeviceTest::SetUp();
        const GpuProgram* programs[kShaderTypeCount] = {&program, &program};
        const GpuProgramParameters* params[kShaderTypeCount] = {};
        SetShadersOnDevice(*device, programs, params, nullptr, nullptr);
    }
    void Emit(GfxPrimitiveType type, int count)
    {
        device->ImmediateBegin(type, 0xF);
        for (int i = 0; i < count; ++i)
            device->ImmediateVertex(float(i), 0, 0);
        device->ImmediateEnd();
    }
};
}

TEST_F(ImmediateTest, PrimitiveCountsDecideTheDraw)
{
    Emit(kPrimitiveTriangles, 3);
    // Two vertices make no triangle, so this adds no draw.
    Emit(kPrimitiveTriangles, 2);
    const auto draws = Lines("DrawBuffers");
    ASSERT_EQ(1u, draws.size());
    // The draw has no indices: count is 0 and the 3 vertices are given by vcount.
    EXPECT_NE(std::string::npos, draws[0].find("{triangles first=0 count=0 base=0 vfirst=0 vcount=3"));
    EXPECT_EQ(2u, Lines("WriteBuffer").size());  // both chunks were released
}

TEST_F(ImmediateTest, LongStripContinuesInASecondChunk)
{
    Emit(kPrimitiveTriangleStrip, 1000);
    const auto draws = Lines("DrawBuffers");
    ASSERT_EQ(2u, draws.size());
    EXPECT_NE(std::string::npos, draws[0].find("strip first=0 count=0 base=0 vfirst=0 vcount=768"));
    // The second chunk repeats the last two vertices of the first so that no triangle is lost at
    // the seam: 1000 - 768 + 2 = 234. The triangles add up, 766 + 232 = 998.
    EXPECT_NE(std::string::npos, draws[1].find("vcount=234"));
}

TEST_F(ImmediateTest, BeginStateAndUnitBounds)
{
    ImmediateModeState& state = *device->GetImmediateModeState();
    device->ImmediateColor(1, 0, 0, 1);
    device->ImmediateBegin(kPrimitiveLines, 1);
    EXPECT_EQ(1.0f, state.current.color[1]);  // reset to white by the begin
    // A begin inside an open begin is ignored, so the mode stays lines.
    device->ImmediateBegin(kPrimitiveTriangles, 1);
    EXPECT_EQ(kPrimitiveLines, state.mode);
    // Unit 4 is out of range and must change none of the units; unit 3 below is accepted.
    device->ImmediateTexCoord(4, 9, 9, 9);
    for (const auto& unit : state.current.texCoords)
        EXPECT_EQ(0.0f, unit[0]);
    device->ImmediateTexCoord(3, 7, 8, 9);
    EXPECT_EQ(7.0f, state.current.texCoords[3][0]);
    device->ImmediateEnd();
}

TEST_F(ImmediateTest, EndWithoutAPassDropsTheVertices)
{
    const GpuProgram* programs[kShaderTypeCount] = {};
    const GpuProgramParameters* params[kShaderTypeCount] = {};
    SetShadersOnDevice(*device, programs, params, nullptr, nullptr);
    // The same three vertices draw in the first test, so here only the missing program stops them.
    Emit(kPrimitiveTriangles, 3);
    EXPECT_TRUE(console.Contains("GL.End requires material.SetPass before!"));
    EXPECT_TRUE(Lines("DrawBuffers").empty());
}
