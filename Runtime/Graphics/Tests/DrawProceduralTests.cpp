// Indirect procedural draws: what the recording device receives for each refusal
// (capabilities, buffer, offset, quads) and for the draws that go through; then
// a triangle whose vertex count lies in a GPU buffer drawn on the OpenGL ES
// device (Mesa llvmpipe) and checked by pixels.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/InstancingBatcher.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/DrawUtil.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/RenderTargetScenario.h"
#include "Runtime/Shaders/ComputeBuffer.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"

namespace
{
// Keeps the global capabilities in step with the recording device. The derived instancing state is
// recomputed after each change to them, and teardown resets both before the base fixture goes, so
// that later tests don't inherit them.
struct DrawProceduralTest : gfxtest::RecordingDeviceTest
{
    void SetUp() override
    {
        RecordingDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        ComputeInstancingCaps();
    }
    void TearDown() override
    {
        GetGraphicsCaps().Reset();
        ComputeInstancingCaps();
        RecordingDeviceTest::TearDown();
    }
};

// Each row starts from the default capabilities, applies its own change, issues one indirect draw
// and then looks at three things: the device log, the console and the frame counters. A refusal
// must leave a message and no draw.
TEST_F(DrawProceduralTest, IndirectDrawsAreRefusedOrPassedToTheDevice)
{
    // Four 4-byte values make 16 bytes, exactly one record of a non-indexed indirect draw. Only
    // offset 0 fits: at offset 4 the record would end at byte 20.
    ComputeBuffer arguments(4, 4, kComputeBufferIndirectArguments, 0);
    ASSERT_NE(nullptr, arguments.GetGfxBuffer());
    GraphicsCaps& caps = GetGraphicsCaps();
    // Kept because a row may clear the instancing bit in the same global object; the loop writes
    // this value back before the next row.
    const uint32_t shaderCaps = caps.shaderCaps;
    const struct Case
    {
        const char* what;
        // Runs after the defaults are restored. The lambdas hold the capabilities by reference, so
        // their changes reach the object that the draw call consults.
        std::function<void()> setUp;
        int32_t topology;
        bool withBuffer;
        // The row with 0xFFFFFFF0 guards the range check against wrapping: adding the 16 bytes of
        // a record in 32 bits gives 0, which would seem to fit.
        uint32_t offset;
        const char* error;  // null: drawn
    } cases[] = {
        {"triangles", [] {}, kPrimitiveTriangles, true, 0, nullptr},
        {"points", [] {}, kPrimitivePoints, true, 0, nullptr},
        {"no instancing", [&] { caps.shaderCaps &= ~uint32_t(kShaderCapsInstancing); ComputeInstancingCaps(); },
            kPrimitiveTriangles, true, 0, "Can't do indirect Graphics.DrawProcedural"},
        {"no indirect draws", [&] { caps.hasIndirectDraw = false; }, kPrimitiveTriangles, true, 0,
            "Can't do indirect Graphics.DrawProcedural"},
        {"no buffer", [] {}, kPrimitiveTriangles, false, 0, "Graphics.DrawProceduralIndirect with invalid buffer"},
        {"offset past the counts", [] {}, kPrimitiveTriangles, true, 4,
            "Graphics.DrawProceduralIndirect arguments at offset 4 do not fit the buffer's 16 bytes"},
        {"offset far out", [] {}, kPrimitiveTriangles, true, 0xFFFFFFF0u, "do not fit the buffer's 16 bytes"},
        {"topology past points", [] {}, 6, true, 0, "Graphics.DrawProceduralIndirect with invalid topology 6"},
        {"negative topology", [] {}, -1, true, 0, "Graphics.DrawProceduralIndirect with invalid topology -1"},
        {"unaligned offset", [] {}, kPrimitiveTriangles, true, 2, "(the offset must be a multiple of 4)"},
        {"quads, not native", [] {}, kPrimitiveQuads, true, 0,
            "DrawProceduralIndirect can't draw quads if platform does not support quad topology"},
        {"quads, native", [&] { caps.hasNativeQuads = true; }, kPrimitiveQuads, true, 0, nullptr},
    };
    for (const Case& c : cases)
    {
        // The order matters: defaults first, then the row's change. Otherwise instancing or
        // indirect draws turned off by one row would stay off for the following ones.
        FillRecordingDeviceCaps(caps);
        caps.shaderCaps = shaderCaps;
        ComputeInstancingCaps();
        c.setUp();
        device->ClearLog();
        console.Clear();
        // Copied by value so that the draw below can't alter it; the counters run on across rows
        // and are judged by their difference.
        const GfxDeviceStats before = device->GetFrameStats();
        DrawUtil::DrawProceduralIndirect(c.topology, c.withBuffer ? arguments.GetGfxBuffer() : nullptr, c.offset);
        const std::vector<std::string> draws = Lines("DrawPrimitivesIndirect");
        const GfxDeviceStats& after = device->GetFrameStats();
        if (c.error == nullptr)
        {
            // Asserted rather than expected, since the next line reads the first entry.
            ASSERT_EQ(1u, draws.size()) << c.what;
            EXPECT_NE(std::string::npos, draws[0].find("offset=0")) << draws[0];
            // The real vertex count lies in the buffer and isn't known to the caller, so an
            // indirect draw adds just 1 to the primitive and vertex counters.
            EXPECT_EQ(before.primitives + 1, after.primitives) << c.what;
            EXPECT_EQ(before.vertices + 1, after.vertices) << c.what;
            EXPECT_FALSE(console.Contains("DrawProcedural")) << c.what;
        }
        else
        {
            EXPECT_TRUE(draws.empty()) << c.what;
            EXPECT_TRUE(console.Contains(c.error)) << c.what;
            EXPECT_EQ(before.primitives, after.primitives) << c.what;
        }
    }
}

// The rows cover three outcomes: a draw, a refusal with a message, and nothing at all without a
// message, which is what three quad vertices give because they don't complete a quad.
TEST_F(DrawProceduralTest, DirectDrawsEmulateQuadsAndRefuseWhatTheDeviceCannotDo)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const uint32_t shaderCaps = caps.shaderCaps;
    const struct Case
    {
        const char* what;
        std::function<void()> setUp;
        int32_t topology;
        // For emulated quads, 65536 vertices are 16384 quads and 98304 indices, with 65535 as the
        // highest index, which still fits 16 bits. With 65540 vertices the highest would be 65539,
        // so the draw is refused when 32-bit indices are missing.
        int32_t vertices;
        int32_t instances;
        // The logged line must begin with this text, which tells a native draw (DrawPrimitives)
        // from an emulated one (DrawIndexedPrimitives).
        const char* drawPrefix; // null: nothing drawn
        const char* drawText;
        // Expected growth of both counters: vertices times instances, so 9 vertices in 2 instances
        // count 18. Emulated quads count the vertices passed in, 65536 rather than the 98304
        // indices drawn.
        int64_t counted;
        const char* error;
    } cases[] = {
        {"triangles", [] {}, kPrimitiveTriangles, 9, 2, "DrawPrimitives", "triangles first=0 count=9 instances=2", 18,
            nullptr},
        {"one quad emulated", [] {}, kPrimitiveQuads, 6, 1, "DrawIndexedPrimitives", "triangles", 6, nullptr},
        {"native quads", [&] { caps.hasNativeQuads = true; }, kPrimitiveQuads, 8, 1, "DrawPrimitives",
            "quads first=0 count=8 instances=1", 8, nullptr},
        {"three quad vertices", [] {}, kPrimitiveQuads, 3, 1, nullptr, nullptr, 0, nullptr},
        {"16384 quads from the 16-bit buffer", [&] { caps.has32BitIndexBuffer = false; }, kPrimitiveQuads, 65536, 1,
            "DrawIndexedPrimitives", "count=98304", 65536, nullptr},
        {"too many quads for 16 bits", [&] { caps.has32BitIndexBuffer = false; }, kPrimitiveQuads, 65540, 1, nullptr,
            nullptr, 0, "Too much quads for DrawProcedural (platform does not support 32bits index buffer)"},
        {"instanced without instancing",
            [&] { caps.shaderCaps &= ~uint32_t(kShaderCapsInstancing); ComputeInstancingCaps(); }, kPrimitiveTriangles,
            3, 2, nullptr, nullptr, 0, "Can't do instanced Graphics.DrawProcedural"},
        {"one instance without instancing",
            [&] { caps.shaderCaps &= ~uint32_t(kShaderCapsInstancing); ComputeInstancingCaps(); }, kPrimitiveTriangles,
            3, 1, "DrawPrimitives", "count=3 instances=1", 3, nullptr},
        {"negative count", [] {}, kPrimitiveTriangles, -3, 1, nullptr, nullptr, 0, "counts of at least 0"},
    };
    for (const Case& c : cases)
    {
        FillRecordingDeviceCaps(caps);
        caps.shaderCaps = shaderCaps;
        ComputeInstancingCaps();
        c.setUp();
        device->ClearLog();
        console.Clear();
        const GfxDeviceStats before = device->GetFrameStats();
        DrawUtil::DrawProcedural(c.topology, c.vertices, c.instances);
        // The short filter takes in both kinds of draw, so a stray second draw of the other kind
        // would also break the size check.
        const std::vector<std::string> draws = Lines("Draw");
        const GfxDeviceStats& after = device->GetFrameStats();
        EXPECT_EQ(after.primitives - before.primitives, c.counted) << c.what;
        EXPECT_EQ(after.vertices - before.vertices, c.counted) << c.what;
        if (c.drawPrefix != nullptr)
        {
            ASSERT_EQ(draws.size(), 1u) << c.what;
            // Searching backwards from position 0 can match only at the start of the line, which
            // makes this a prefix test.
            EXPECT_EQ(draws[0].rfind(c.drawPrefix, 0), 0u) << draws[0];
            EXPECT_NE(draws[0].find(c.drawText), std::string::npos) << draws[0];
        }
        else
            EXPECT_TRUE(draws.empty()) << c.what;
        if (c.error != nullptr)
            EXPECT_TRUE(console.Contains(c.error)) << c.what;
        else
            EXPECT_FALSE(console.Contains("DrawProcedural")) << c.what << ": " << gfxtest::ConsoleText();
    }
    FillRecordingDeviceCaps(caps);
    caps.shaderCaps = shaderCaps;
    ComputeInstancingCaps();
}

// The logged count of 6 is the index count of one quad, not the 6 vertices passed: 6 / 4 gives one
// whole quad, and each quad takes 6 indices.
TEST_F(DrawProceduralTest, EmulatedQuadUsesTheSharedQuadIndices)
{
    device->ClearLog();
    DrawUtil::DrawProcedural(kPrimitiveQuads, 6, 1);
    const std::vector<std::string> draws = Lines("DrawIndexedPrimitives");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("count=6 instances=1 first=0"), std::string::npos) << draws[0];
    GfxBuffer* quads = device->GetQuadsIndexBuffer(1);
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(device->GetBufferData(quads));
    // Both triangles share the diagonal from corner 0 to corner 2 and keep the same winding.
    const uint16_t expected[6] = {0, 1, 2, 0, 2, 3};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(indices[i], expected[i]);
}

// Covers the index buffer as a second requirement beside the arguments buffer, for direct and
// indirect calls alike.
TEST_F(DrawProceduralTest, IndexedDrawsDirectAndIndirect)
{
    ComputeBuffer indices(6, 4, kComputeBufferRaw, 0);
    // An indexed indirect record has five 4-byte values, one more than the non-indexed one. The
    // buffer holds exactly one, so offset 4 would need 24 bytes and is refused.
    ComputeBuffer arguments(5, 4, kComputeBufferIndirectArguments, 0);
    ASSERT_NE(indices.GetGfxBuffer(), nullptr);

    device->ClearLog();
    GfxDeviceStats before = device->GetFrameStats();
    DrawUtil::DrawProceduralIndexed(kPrimitiveTriangles, indices.GetGfxBuffer(), 6, 3, 0);
    std::vector<std::string> draws = Lines("DrawIndexedPrimitives");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("count=6 instances=3 first=0"), std::string::npos) << draws[0];
    // 6 indices times 3 instances; the direct call knows its counts, unlike the indirect one
    // below, which adds 1.
    EXPECT_EQ(device->GetFrameStats().primitives - before.primitives, 18);

    console.Clear();
    device->ClearLog();
    DrawUtil::DrawProceduralIndexed(kPrimitiveTriangles, nullptr, 6, 1, 0);
    EXPECT_TRUE(Lines("DrawIndexedPrimitives").empty());
    EXPECT_TRUE(console.Contains("needs an index buffer"));

    struct IndirectCase
    {
        const char* what;
        bool withIndices;
        bool withArguments;
        uint32_t offset;
        const char* error;
    } const indirect[] = {
        {"drawn", true, true, 0, nullptr},
        {"no arguments", true, false, 0, "Graphics.DrawProceduralIndirect with invalid buffer"},
        {"no indices", false, true, 0, "Graphics.DrawProceduralIndirect with invalid index buffer"},
        {"arguments past the buffer", true, true, 4, "do not fit the buffer's 20 bytes"},
    };
    for (const IndirectCase& c : indirect)
    {
        console.Clear();
        device->ClearLog();
        before = device->GetFrameStats();
        // Quads go through here under the default capabilities, although the non-indexed indirect
        // call refuses them under the same ones: the caller brings its own indices.
        DrawUtil::DrawProceduralIndexedIndirect(kPrimitiveQuads, c.withIndices ? indices.GetGfxBuffer() : nullptr,
            c.withArguments ? arguments.GetGfxBuffer() : nullptr, c.offset);
        draws = Lines("DrawIndexedPrimitivesIndirect");
        if (c.error == nullptr)
        {
            ASSERT_EQ(draws.size(), 1u) << c.what;
            EXPECT_EQ(device->GetFrameStats().primitives - before.primitives, 1) << c.what;
            EXPECT_FALSE(console.Contains("DrawProcedural")) << c.what;
        }
        else
        {
            EXPECT_TRUE(draws.empty()) << c.what;
            EXPECT_TRUE(console.Contains(c.error)) << c.what;
        }
    }
}

// A triangle over the lower-left half of the target from gl_VertexID alone.
const char kVertexIDProgram[] = R"(
#ifdef VERTEX
#version 300 es
void main()
{
    vec2 corners[3] = vec2[3](vec2(-1.0, -1.0), vec2(3.0, -1.0), vec2(-1.0, 3.0));
    gl_Position = vec4(corners[gl_VertexID] * 0.5 - 0.5, 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 color;
void main()
{
    color = vec4(0.0, 1.0, 0.0, 1.0);
}
#endif
)";

// The program scales its corners to (-1,-1), (1,-1) and (-1,1), so the long edge runs along the
// target's diagonal. No vertex buffer is bound by the test; the shape depends on the vertex count
// and first vertex read from the arguments.
TEST(DrawProceduralGLES, TriangleCountedInAGPUBufferIsDrawn)
{
    gameobject_test::EnsureEngine();
    const int32_t size = rendertargetscenario::kSize;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    ComputeInstancingCaps();
    ASSERT_TRUE(GetGraphicsCaps().hasIndirectDraw);
    EXPECT_FALSE(GetGraphicsCaps().hasNativeQuads);
    // A global setting, made before the shader is loaded and put back to the null renderer at the
    // end of the test.
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    // The size is reduced by one to leave out the string's terminating zero.
    Shader* shader = drawtest::LoadShader("Test/VertexID", kVertexIDProgram, sizeof(kVertexIDProgram) - 1);
    Material* material = Material::CreateMaterial(shader, 0);
    std::vector<uint8_t> pixels;
    {
        // Vertex count 3, one instance, first vertex 0, base instance 0; a second record at 16 draws nothing.
        const uint32_t counts[8] = {3, 1, 0, 0, 0, 1, 0, 0};
        // Holds two 16-byte records. The enclosing block releases the buffer and the pass context
        // while the device is still alive and before the material and shader are destroyed.
        ComputeBuffer arguments(8, 4, kComputeBufferIndirectArguments, 0);
        arguments.SetData(counts, sizeof(counts), 0);
        drawtest::BeginDisplayFrame(device, size);
        ShaderPassContext context(kMemShader);
        ASSERT_NE(-1, material->SetPass(0, context, device));
        // Reads the second record, whose vertex count is 0, so the triangle has to come from the
        // call after it.
        DrawUtil::DrawProceduralIndirect(kPrimitiveTriangles, arguments.GetGfxBuffer(), 16);
        DrawUtil::DrawProceduralIndirect(kPrimitiveTriangles, arguments.GetGfxBuffer(), 0);
        // Read before the frame ends, into a vector declared outside the block so that the checks
        // below can use it.
        pixels = rendertargetscenario::ReadBack(device, "13-draw-procedural-indirect").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("13-draw-procedural-indirect.png", pixels, size);
    // Four bytes per pixel with green second: pixel (2, 0) is found at byte 2 * 4 + 1 = 9. The
    // cast makes the index arithmetic run in size_t.
    auto green = [&](int32_t x, int32_t y) { return pixels[(size_t(y) * size + x) * 4 + 1]; };
    // Lower-left half green (below the diagonal x + y = size), the rest black.
    for (int32_t y = 2; y < size; y += 5)
        for (int32_t x = 2; x < size; x += 5)
        {
            // Pixels within 2 of the diagonal are left unchecked, as coverage along the edge
            // depends on rasterization rules.
            if (x + y < size - 2)
            {
                EXPECT_EQ(255, green(x, y)) << x << "," << y;
            }
            else if (x + y > size + 2)
            {
                EXPECT_EQ(0, green(x, y)) << x << "," << y;
            }
        }
    // The material goes first because it was created from the shader.
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetShaderBlobRenderer(kGfxRendererNull);
}
// A quad over the lower-left quarter from gl_VertexID: corners 0-3 counter-clockwise.
const char kQuadVertexIDProgram[] = R"(
#ifdef VERTEX
#version 300 es
void main()
{
    vec2 corners[4] = vec2[4](vec2(-1.0, -1.0), vec2(0.0, -1.0), vec2(0.0, 0.0), vec2(-1.0, 0.0));
    gl_Position = vec4(corners[gl_VertexID % 4], 0.0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 color;
void main()
{
    color = vec4(0.0, 1.0, 0.0, 1.0);
}
#endif
)";

// The picture shows whether the indices were used. Through 0, 1, 2, 0, 2, 3 the two triangles fill
// the quarter. Six plain vertices would give corners 0, 1, 2 and 3, 0, 1, which overlap and leave
// a black wedge at the quarter's upper edge.
TEST(DrawProceduralGLES, QuadWithoutNativeQuadsIsDrawnThroughTheQuadIndices)
{
    gameobject_test::EnsureEngine();
    const int32_t size = rendertargetscenario::kSize;
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, size, size);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    ComputeInstancingCaps();
    // With native quads the draw wouldn't need the index buffer, and the test would prove nothing
    // about it.
    ASSERT_FALSE(GetGraphicsCaps().hasNativeQuads);
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    Shader* shader = drawtest::LoadShader("Test/QuadVertexID", kQuadVertexIDProgram, sizeof(kQuadVertexIDProgram) - 1);
    Material* material = Material::CreateMaterial(shader, 0);
    std::vector<uint8_t> pixels;
    {
        drawtest::BeginDisplayFrame(device, size);
        ShaderPassContext context(kMemShader);
        ASSERT_NE(-1, material->SetPass(0, context, device));
        // Six vertices make one quad: the last two are left over.
        DrawUtil::DrawProcedural(kPrimitiveQuads, 6, 1);
        pixels = rendertargetscenario::ReadBack(device, "13-draw-procedural-quad").rgba;
        device.EndFrame();
    }
    drawtest::SavePNG("13-draw-procedural-quad.png", pixels, size);
    auto green = [&](int32_t x, int32_t y) { return pixels[(size_t(y) * size + x) * 4 + 1]; };
    // Clip coordinate 0 falls in the middle of the target, so the quad's right and top edges lie
    // at this pixel.
    const int32_t half = size / 2;
    for (int32_t y = 1; y < size; y += 4)
        for (int32_t x = 1; x < size; x += 4)
        {
            // Both coordinates must be inside for green, while one outside is enough for black.
            // Samples within a pixel of the edges are skipped.
            if (x < half - 1 && y < half - 1)
            {
                EXPECT_EQ(255, green(x, y)) << x << "," << y;
            }
            else if (x > half + 1 || y > half + 1)
            {
                EXPECT_EQ(0, green(x, y)) << x << "," << y;
            }
        }
    DestroyObjectImmediate(material);
    DestroyObjectImmediate(shader);
    SetShaderBlobRenderer(kGfxRendererNull);
}
} // namespace
