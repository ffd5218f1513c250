// Per-thread geometry buffers and the dynamic VBO over them on the recording
// device: reservation in append mode, quads drawn as triangles in batches, and
// long quad index lists drawn whole in pieces.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Graphics/Mesh/DynamicVBO.h"

namespace
{
struct DynamicVBOTest : gfxtest::RecordingDeviceTest
{
    void TearDown() override
    {
        ReleaseAllGeometryBuffers(*device);
        RecordingDeviceTest::TearDown();
    }
    // The "count=" and "vcount=" values of each draw.
    std::vector<std::pair<uint32_t, uint32_t>> Draws()
    {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const std::string& line : Lines("DrawBuffers"))
        {
            const size_t c = line.find(" count="), v = line.find(" vcount=");
            out.emplace_back(uint32_t(std::stoul(line.substr(c + 7))), uint32_t(std::stoul(line.substr(v + 8))));
        }
        return out;
    }
};
} // namespace

TEST_F(DynamicVBOTest, ReservationAppendsRestartsAndGrows)
{
    ThreadGeometryBuffers& t = GetThreadGeometryBuffers();
    ReserveGeometryBuffer(*device, kGfxBufferTargetVertex, 0, 16);
    EXPECT_EQ(t.vertexBuffer.buffer, nullptr);  // nothing for 0 bytes
    ReserveGeometryBuffer(*device, kGfxBufferTargetVertex, 3, 10);
    ASSERT_NE(t.vertexBuffer.buffer, nullptr);
    EXPECT_EQ(t.vertexBuffer.buffer->GetSize(), uint64_t(kGeometryMinVertexBufferBytes));
    ASSERT_EQ(GetGeometryBufferMode(), kGeometryBufferModeAppend);
    ReserveGeometryBuffer(*device, kGfxBufferTargetVertex, 2, 16);
    EXPECT_EQ(t.vertexChunkOffset, 32u);  // 30 rounded up to the stride
    GeometryBufferHandle handle = GetGeometryBufferHandle(*device, kGfxBufferTargetVertex, 1, 16);
    EXPECT_EQ(GetGeometryBufferOffset(handle), 64u);
    // What no longer fits after the last chunk starts at the front; larger than the buffer grows it.
    ReserveGeometryBuffer(*device, kGfxBufferTargetVertex, kGeometryMinVertexBufferBytes / 16, 16);
    EXPECT_EQ(t.vertexChunkOffset, 0u);
    ReserveGeometryBuffer(*device, kGfxBufferTargetVertex, kGeometryMinVertexBufferBytes / 16 + 1, 16);
    EXPECT_EQ(t.vertexBuffer.buffer->GetSize(), uint64_t(kGeometryMinVertexBufferBytes) + kGeometryVertexBufferGranule);

    GeometryBufferHandle temporary = AllocateTemporaryGeometryBuffer(*device, kGfxBufferTargetIndex, 100);
    EXPECT_TRUE(temporary.temporary);
    EXPECT_EQ(temporary.buffer->GetSize(), uint64_t(kGeometryIndexBufferGranule));
    RecycleTemporaryGeometryBuffers(*device);
    EXPECT_EQ(AllocateTemporaryGeometryBuffer(*device, kGfxBufferTargetIndex, 2000).buffer, temporary.buffer);
}

TEST_F(DynamicVBOTest, QuadsDrawAsTriangleBatchesAndLongIndexListsAreNotCut)
{
    GeometryDynamicVBO vbo(*device);
    void* vertices = nullptr;
    void* indices = nullptr;
    // 40,000 quad vertices without indices: batches of 16,384, 16,384 and 7,232 vertices.
    ASSERT_TRUE(vbo.GetChunk(12, 40000, 2, 0, kPrimitiveQuads, &vertices, &indices));
    vbo.ReleaseChunk(40000, 0);
    device->ClearLog();
    vbo.DrawChunk(nullptr);
    using Draw = std::pair<uint32_t, uint32_t>;
    EXPECT_EQ(Draws(), (std::vector<Draw>{{24576, 16384}, {24576, 16384}, {10848, 7232}}));

    // Five vertices make one quad; the fifth is not drawn.
    ASSERT_TRUE(vbo.GetChunk(12, 5, 2, 0, kPrimitiveQuads, &vertices, &indices));
    vbo.ReleaseChunk(5, 0);
    device->ClearLog();
    vbo.DrawChunk(nullptr);
    EXPECT_EQ(Draws(), (std::vector<Draw>{{6, 4}}));

    // 5,000 quads by index (20,000 indices): all 30,000 triangle indices, in two draws.
    ASSERT_TRUE(vbo.GetChunk(12, 4, 2, 20000, kPrimitiveQuads, &vertices, &indices));
    ASSERT_NE(indices, nullptr);
    uint16_t* quadIndices = static_cast<uint16_t*>(indices);
    for (uint32_t i = 0; i < 20000; ++i)
        quadIndices[i] = uint16_t(i % 4);
    vbo.ReleaseChunk(4, 20000);
    device->ClearLog();
    vbo.DrawChunk(nullptr);
    EXPECT_EQ(Draws(), (std::vector<Draw>{{24576, 4}, {5424, 4}}));

    // Quads with a 32-bit index stride are refused.
    EXPECT_FALSE(vbo.GetChunk(12, 4, 4, 4, kPrimitiveQuads, &vertices, &indices));
    EXPECT_EQ(vertices, nullptr);
}

TEST_F(DynamicVBOTest, FirstVertexIsRoundedUpFromTheChunkOffset)
{
    ReserveGeometryBuffer(*device, kGfxBufferTargetVertex, 1, 10);  // the next chunk starts at byte 10
    GeometryDynamicVBO vbo(*device);
    void* vertices = nullptr;
    ASSERT_TRUE(vbo.GetChunk(10, 3, 0, 0, kPrimitiveTriangles, &vertices, nullptr));
    vbo.ReleaseChunk(3, 0);
    device->ClearLog();
    vbo.DrawChunk(nullptr);
    const std::vector<std::string> draws = Lines("DrawBuffers");
    ASSERT_EQ(draws.size(), 1u);
    EXPECT_NE(draws[0].find("vfirst=1 vcount=3"), std::string::npos) << draws[0];
}

TEST_F(DynamicVBOTest, DevicesHandOutTheGeometryVBOAndFreeTheirOwnBuffersWhenTheyGo)
{
    // Installed at start-up: every device's dynamic VBO is the geometry one.
    DynamicVBO& vbo = device->GetOrCreateDynamicVBO();
    ASSERT_NE(dynamic_cast<GeometryDynamicVBO*>(&vbo), nullptr);
    void* vertices = nullptr;
    void* indices = nullptr;
    ASSERT_TRUE(vbo.GetChunk(12, 8, 2, 0, kPrimitiveQuads, &vertices, &indices));
    // Geometry jobs write through the chunk state: it carries the mapped pointer.
    EXPECT_EQ(vbo.GetChunkState().vertexWritePointer, vertices);
    vbo.ReleaseChunk(8, 0);
    EXPECT_EQ(vbo.GetChunkState().vertexWritePointer, nullptr);
    device->ClearLog();
    vbo.DrawChunk(nullptr);
    EXPECT_EQ(Draws(), (std::vector<std::pair<uint32_t, uint32_t>>{{12, 8}}));

    // The frame end hands the frame's temporary buffers back for reuse.
    GfxBuffer* temporary = AllocateTemporaryGeometryBuffer(*device, kGfxBufferTargetVertex, 100).buffer;
    vbo.EndFrame();
    EXPECT_EQ(AllocateTemporaryGeometryBuffer(*device, kGfxBufferTargetVertex, 100).buffer, temporary);
    vbo.EndFrame();

    // A second device: this thread's buffers move to it; when it goes it deletes
    // its own and leaves the first device's temporary buffer alone.
    GfxDeviceRecording* other = new GfxDeviceRecording();
    DynamicVBO& otherVBO = other->GetOrCreateDynamicVBO();
    ASSERT_TRUE(otherVBO.GetChunk(12, 4, 0, 0, kPrimitiveTriangles, &vertices, nullptr));
    otherVBO.ReleaseChunk(4, 0);
    ThreadGeometryBuffers& t = GetThreadGeometryBuffers();
    EXPECT_EQ(t.vertexBuffer.device, other);
    delete other;
    EXPECT_EQ(t.vertexBuffer.buffer, nullptr);
    EXPECT_EQ(AllocateTemporaryGeometryBuffer(*device, kGfxBufferTargetVertex, 100).buffer, temporary);
    // The first device reserves again on a fresh buffer (the deleted one is not touched).
    ASSERT_TRUE(vbo.GetChunk(12, 4, 0, 0, kPrimitiveTriangles, &vertices, nullptr));
    vbo.ReleaseChunk(4, 0);
    EXPECT_EQ(t.vertexBuffer.device, device);

    // Without the hooks a device keeps its own dynamic VBO.
    SetDynamicVBOHooks(DynamicVBOHooks());
    GfxDeviceRecording* plain = new GfxDeviceRecording();
    EXPECT_EQ(dynamic_cast<GeometryDynamicVBO*>(&plain->GetOrCreateDynamicVBO()), nullptr);
    delete plain;
    InstallGeometryDynamicVBO();
}

TEST(DynamicVBOThreadedClient, FrameEndRecyclesTheApiDevicesTemporaryBuffers)
{
    // A client with a render thread and one without: the frame end reaches the
    // API device's dynamic VBO either way.
    for (int32_t mode : {kGfxThreadingModeThreaded, kGfxThreadingModeNonThreaded})
    {
        SCOPED_TRACE(mode);
        gfxtest::DeviceArrangement arrangement(mode);
        ASSERT_NE(arrangement.Client(), nullptr);
        GfxDevice& api = arrangement.Recording();
        arrangement.Flush();
        GfxBuffer* temporary = AllocateTemporaryGeometryBuffer(api, kGfxBufferTargetVertex, 100).buffer;
        ASSERT_NE(temporary, nullptr);
        // Still in use this frame: a second request gets another buffer.
        GfxBuffer* second = AllocateTemporaryGeometryBuffer(api, kGfxBufferTargetVertex, 100).buffer;
        EXPECT_NE(second, temporary);
        arrangement.device->GetOrCreateDynamicVBO().EndFrame();
        arrangement.Flush();
        GfxBuffer* reused[2] = {AllocateTemporaryGeometryBuffer(api, kGfxBufferTargetVertex, 100).buffer,
            AllocateTemporaryGeometryBuffer(api, kGfxBufferTargetVertex, 100).buffer};
        EXPECT_TRUE((reused[0] == temporary && reused[1] == second) || (reused[0] == second && reused[1] == temporary));
        RecycleTemporaryGeometryBuffers(api);
    }
}
