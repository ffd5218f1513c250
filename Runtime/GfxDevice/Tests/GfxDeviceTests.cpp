// The base device: renderer names, shared buffers, state objects, surfaces,
// matrices, immediate mode and the texture id allocator, on the recording device.
#include <gtest/gtest.h>

#include <thread>

#include "Runtime/GfxDevice/DynamicResolution.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using gfxtest::RecordingDeviceTest;

TEST(GfxDeviceRendererNames, TableAndUnknownIds)
{
    // Ids 0, 1 and 3 give an empty string, while ids from 24 up give the unknown text. Callers
    // that print the name have to expect both.
    const struct { int32_t id; const char* name; } cases[] = {
        {16, "Metal"}, {11, "OpenGL ES 3"}, {8, "OpenGL ES 2"}, {4, "Null"}, {0, ""}, {1, ""}, {3, ""},
        {23, "Xbox One D3D12"}, {24, "Unknown device type"}, {100, "Unknown device type"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(c.name, GetGfxDeviceRendererName(c.id)) << c.id;
}

TEST(GfxDevicePrimitiveCounts, ByTopology)
{
    // Left-over vertices are dropped, so 7 make 2 triangles. Strips give n - 2 triangles or n - 1
    // lines and must stop at 0: with unsigned counts, one vertex in a triangle strip would
    // otherwise wrap to a huge number. Quads differ by source: 8 indices count as 4 primitives, 8
    // vertices as 2.
    const struct { int32_t topology; uint32_t n, fromIndices, fromVertices; } cases[] = {
        {kPrimitiveTriangles, 7, 2, 2}, {kPrimitiveTriangleStrip, 1, 0, 0}, {kPrimitiveTriangleStrip, 5, 3, 3},
        {kPrimitiveQuads, 8, 4, 2}, {kPrimitiveLines, 5, 2, 2}, {kPrimitiveLineStrip, 0, 0, 0},
        {kPrimitiveLineStrip, 4, 3, 3}, {kPrimitivePoints, 9, 9, 9},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.fromIndices, PrimitiveCountFromIndices(c.topology, c.n)) << c.topology << " " << c.n;
        EXPECT_EQ(c.fromVertices, PrimitiveCountFromVertices(c.topology, c.n)) << c.topology << " " << c.n;
    }
}

TEST_F(RecordingDeviceTest, QuadIndexBuffersSwitchBetween16And32Bits)
{
    // 16384 quads have 65536 vertices, so the highest index is 65535, the last that fits in 16
    // bits. One quad more needs 32-bit indices.
    GfxBuffer* b16 = device->GetQuadsIndexBuffer(16384);
    ASSERT_NE(nullptr, b16);
    EXPECT_EQ(16384u * 6 * 2, b16->GetSize());
    const uint16_t* indices = reinterpret_cast<const uint16_t*>(device->GetBufferData(b16));
    // Quad q uses 4q, 4q+1, 4q+2 and then 4q, 4q+2, 4q+3, so the second quad starts at 4.
    const uint16_t expected[12] = {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7};
    for (int i = 0; i < 12; ++i)
        EXPECT_EQ(expected[i], indices[i]);

    // The capability is read at the time of the call: without it the larger request gets null, and
    // with it the same request succeeds.
    GetGraphicsCaps().has32BitIndexBuffer = false;
    EXPECT_EQ(nullptr, device->GetQuadsIndexBuffer(16385));
    GetGraphicsCaps().has32BitIndexBuffer = true;
    GfxBuffer* b32 = device->GetQuadsIndexBuffer(16385);
    ASSERT_NE(nullptr, b32);
    EXPECT_EQ(16385u * 6 * 4, b32->GetSize());
    // A smaller request gets the existing 16-bit buffer, which the 32-bit one has not replaced.
    EXPECT_EQ(b16, device->GetQuadsIndexBuffer(16000));
    EXPECT_EQ(b32, device->GetQuadsIndexBuffer(16385));
}

TEST_F(RecordingDeviceTest, DefaultVertexBuffersGrowToPowersOfTwo)
{
    // A request for zero vertices still gives a buffer with one vertex of 20 bytes.
    GfxBuffer* one = device->GetDefaultVertexBuffer(0, 0);
    ASSERT_NE(nullptr, one);
    EXPECT_EQ(20u, one->GetSize());
    const uint8_t kind0[20] = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0xFF, 0xFF, 0, 0, 0};
    EXPECT_EQ(0, std::memcmp(kind0, device->GetBufferData(one), 20));

    GfxBuffer* eight = device->GetDefaultVertexBuffer(0, 5);
    // 5 is rounded up to 8 vertices, so the later request for 8 finds the same buffer.
    EXPECT_EQ(8u * 20, eight->GetSize());
    EXPECT_EQ(eight, device->GetDefaultVertexBuffer(0, 8));
    GfxBuffer* tangents = device->GetDefaultVertexBuffer(1, 1);
    const float* t = reinterpret_cast<const float*>(device->GetBufferData(tangents));
    // Read as floats, these are bytes 8, 12 and 24 of the buffer, so this kind reaches past the 20
    // bytes of a kind 0 vertex.
    EXPECT_EQ(-1.0f, t[2]);
    EXPECT_EQ(1.0f, t[3]);
    EXPECT_EQ(-1.0f, t[6]);
}

TEST_F(RecordingDeviceTest, EqualDescriptorsGiveOneStateObject)
{
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    GfxBlendState copy = alpha;
    EXPECT_EQ(device->CreateBlendState(alpha), device->CreateBlendState(copy));
    EXPECT_NE(device->CreateBlendState(alpha), device->CreateBlendState(GfxBlendState()));
    GfxRasterState front;
    front.cullMode = kCullFront;
    EXPECT_EQ(device->CreateRasterState(front), device->CreateRasterState(front));
    EXPECT_EQ(2u, Lines("CreateBlendState").size());
    EXPECT_EQ(1u, Lines("CreateRasterState").size());
    EXPECT_NE(std::string::npos, Lines("CreateBlendState")[0].find("SrcAlpha OneMinusSrcAlpha"));
}

TEST_F(RecordingDeviceTest, RenderSurfacesKeepTheFailureFlagAndSkipBackBuffers)
{
    RenderSurfaceHandle ok = device->CreateRenderColorSurface(device->CreateTextureID(), 64, 32, 1, 1, 2, 4, kSurfaceCreateMipmap);
    ASSERT_TRUE(ok.IsValid());
    EXPECT_EQ(7, ok.object->mipCount);
    EXPECT_EQ(0u, ok.object->flags & kSurfaceCreateFailed);
    EXPECT_EQ(kLoadActionDontCare, ok.object->loadAction);

    // From here surface creation fails until the failures are set back to 0.
    device->SetFailures(GfxDeviceRecording::kFailSurfaceCreation);
    RenderSurfaceHandle failed = device->CreateRenderDepthSurface(0, 64, 32, 1, 1, 2, 92, 0);
    // A failed surface still has an object that carries the flag, and it has to be destroyed like
    // a good one.
    EXPECT_NE(0u, failed.object->flags & kSurfaceCreateFailed);
    device->SetFailures(0);

    RenderSurfaceHandle backBuffer(device->GetBackBufferColorSurface());
    device->DestroyRenderSurface(backBuffer);
    EXPECT_TRUE(backBuffer.IsValid());
    RenderSurfaceHandle none;
    device->DestroyRenderSurface(none);
    device->DestroyRenderSurface(ok);
    device->DestroyRenderSurface(failed);
    EXPECT_FALSE(ok.IsValid());
    // There were four destroy calls, but those for the back buffer and the empty handle never
    // reach the recording.
    EXPECT_EQ(2u, Lines("DestroyRenderSurface").size());
}

// A surface asked for without storage (a placeholder to OpenGL ES) still reports
// failure, and a good one is not mistaken for a failed one.
TEST_F(RecordingDeviceTest, StoragelessSurfacesReportFailureApartFromTheirCreationFlag)
{
    // Two outcomes and three flag sets give six runs; the trace names the run in a failure
    // message.
    for (bool fail : {false, true})
        for (uint32_t flags : {0u, uint32_t(kSurfaceCreateNoTexture), uint32_t(kSurfaceCreateNoTexture | kSurfaceCreateMipmap)})
        {
            SCOPED_TRACE(testing::Message() << "fail " << fail << " flags " << flags);
            device->SetFailures(fail ? uint32_t(GfxDeviceRecording::kFailSurfaceCreation) : 0u);
            RenderSurfaceHandle color = device->CreateRenderColorSurface(0, 16, 16, 1, 1, 2, 4, flags);
            RenderSurfaceHandle depth = device->CreateRenderDepthSurface(0, 16, 16, 1, 1, 2, 92, flags);
            for (RenderSurfaceHandle* h : {&color, &depth})
            {
                // Compares both ways: the flag must be set when creation fails and clear when it
                // succeeds, so a creation flag sharing its bit would show up here.
                EXPECT_EQ(fail, (h->object->flags & kSurfaceCreateFailed) != 0);
                // The request for no storage is kept as given, also on a surface that failed.
                EXPECT_EQ(flags & kSurfaceCreateNoTexture, h->object->flags & kSurfaceCreateNoTexture);
                device->DestroyRenderSurface(*h);
            }
        }
    device->SetFailures(0);
}

TEST_F(RecordingDeviceTest, ProjectionInversionAndDeviceProjection)
{
    Matrix4x4f projection;
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    device->SetProjectionMatrix(projection);
    // The recording caps use a -1..1 depth range without reversed Z: unchanged.
    EXPECT_EQ(projection, device->GetDeviceProjectionMatrix());

    const Matrix4x4f before = device->GetDeviceProjectionMatrix();
    device->SetInvertProjectionMatrix(true);
    // Setting the same value twice must not flip the matrix back.
    device->SetInvertProjectionMatrix(true);
    const Matrix4x4f inverted = device->GetDeviceProjectionMatrix();
    EXPECT_EQ(-before.m_Data[5], inverted.m_Data[5]);
    EXPECT_EQ(before.m_Data[1], inverted.m_Data[1]);
    // Shaders read the flip from this sign, so it has to change together with the matrix.
    EXPECT_EQ(-1.0f, device->GetBuiltinParamValues().vectors[BuiltinShaderParamValues::kVectorProjectionSign].x);
    device->SetInvertProjectionMatrix(false);
    EXPECT_EQ(before, device->GetDeviceProjectionMatrix());

    Matrix4x4f m;
    m.SetPerspective(60.0f, 1.0f, 1.0f, 10.0f);
    Matrix4x4f d3d = m;
    device->CalculateDeviceProjectionMatrix(d3d, false, false);
    // For a 0..1 depth range the new z is half of z plus half of w, which takes -1..1 to 0..1.
    // With near 1 and far 10, element 10 goes from about -1.222 to 0.5 * -1.222 + 0.5 * -1 =
    // -1.111.
    EXPECT_FLOAT_EQ(0.5f * m.m_Data[10] + 0.5f * m.m_Data[11], d3d.m_Data[10]);
}

TEST_F(RecordingDeviceTest, ViewMatrixResetsWorldAndProjectionWaitsForUpdate)
{
    Matrix4x4f world;
    world.SetTranslate(Vector3f(1, 2, 3));
    device->SetWorldMatrix(world);
    Matrix4x4f view;
    view.SetTranslate(Vector3f(0, 0, -5));
    device->SetViewMatrix(view);
    // Callers have to set the view first and the world after it, or the world is lost.
    EXPECT_EQ(Matrix4x4f::identity, device->GetWorldMatrix());
    Matrix4x4f projection;
    projection.SetOrtho(-1, 1, -1, 1, 0.1f, 10.0f);
    // Setting the projection leaves the combined matrix stale on purpose of the interface: it
    // changes only with UpdateViewProjectionMatrix.
    const Matrix4x4f viewProjBefore = device->GetBuiltinParamValues().matrices[BuiltinShaderParamValues::kMatrixViewProj];
    device->SetProjectionMatrix(projection);
    EXPECT_EQ(viewProjBefore, device->GetBuiltinParamValues().matrices[BuiltinShaderParamValues::kMatrixViewProj]);
    device->UpdateViewProjectionMatrix();
    EXPECT_EQ(projection * view, device->GetBuiltinParamValues().matrices[BuiltinShaderParamValues::kMatrixViewProj]);
}

TEST(GfxTextureIds, OffsetAndDelayedReuse)
{
    GfxDeviceRecording device;
    const TextureID first = device.CreateTextureID();
    EXPECT_GE(first, 11u);
    // Freeing id 0 is ignored, so it does not join the waiting ids.
    device.FreeTextureID(0);
    device.FreeTextureID(first);
    // A freed id waits until more than 1,024 are waiting.
    EXPECT_NE(first, device.CreateTextureID());
    std::vector<TextureID> ids;
    // These ids are all created before any is freed, so none of them can be a reused one from this
    // batch.
    for (int i = 0; i < 1025; ++i)
        ids.push_back(device.CreateTextureID());
    for (TextureID id : ids)
        device.FreeTextureID(id);
    // Now 1 + 1025 = 1026 ids are waiting, which is over the limit, and the one that has waited
    // longest comes back first.
    EXPECT_EQ(first, device.CreateTextureID());
}

TEST(GfxResourceIDMap, RangeBlocksAndConcurrentStores)
{
    gfxtest::ConsoleCapture console;
    GfxResourceIDMap map(false);
    int value = 0;
    // 1048575 is 2^20 - 1, the last valid id. One past it gives null and a message when read, and
    // a store out of range is logged as well.
    map.SetResource(1048575, &value);
    EXPECT_EQ(&value, map.GetResource(1048575));
    EXPECT_EQ(nullptr, map.GetResource(1048576));
    EXPECT_TRUE(console.Contains("Resource ID out of range in GetResource: 1048576 (max is 1048575)"));
    map.SetResource(2000000, &value);
    EXPECT_TRUE(console.Contains("Resource ID out of range in SetResource: 2000000"));

    EXPECT_EQ(nullptr, map.GetResource(3000));
    // Reading an unused id does not create its block, but storing does, even when the stored value
    // is null.
    EXPECT_FALSE(map.HasBlock(2));
    map.SetResource(3000, nullptr);
    EXPECT_TRUE(map.HasBlock(2));

    int a = 1, b = 2;
    // Neighbouring ids in a range that nothing has stored to yet, so both threads may try to
    // create the storage at once. Neither store may be lost.
    std::thread t1([&] { map.SetResource(5000, &a); });
    std::thread t2([&] { map.SetResource(5001, &b); });
    t1.join();
    t2.join();
    EXPECT_EQ(&a, map.GetResource(5000));
    EXPECT_EQ(&b, map.GetResource(5001));
    map.SwapResources(5000, 5001);
    EXPECT_EQ(&b, map.GetResource(5000));
}

TEST(GfxDynamicResolution, RegistryKeepsSortedUniqueSurfaces)
{
    DynamicResolutionRegistry registry;
    RenderSurfaceBase a {}, b {};
    registry.RegisterSurface(&a);
    // Registering the same surface again is ignored, and so is removing it twice below; otherwise
    // the counts would be off.
    registry.RegisterSurface(&a);
    registry.RegisterSurface(&b);
    EXPECT_EQ(2u, registry.GetSurfaceCount());
    registry.UnregisterSurface(&a, true);
    registry.UnregisterSurface(&a, true);
    EXPECT_EQ(1u, registry.GetSurfaceCount());
    EXPECT_EQ(101u, registry.EffectiveWidth(101));
    registry.SetScaleFactors(0.5f, 1.0f);
    // Half of 101 is 50.5, which comes out as 51 and is not cut down to 50.
    EXPECT_EQ(51u, registry.EffectiveWidth(101));
    // The flag 0x100 lets a surface take part, and 0x40 beside it rules it out. With 0x1000 added,
    // the answer follows the second argument.
    EXPECT_TRUE(SurfaceTakesPartInDynamicResolution(0x100, true));
    EXPECT_FALSE(SurfaceTakesPartInDynamicResolution(0x140, true));
    EXPECT_TRUE(SurfaceTakesPartInDynamicResolution(0x1100, true));
    EXPECT_FALSE(SurfaceTakesPartInDynamicResolution(0x1100, false));
}

TEST_F(RecordingDeviceTest, AsyncReadbackIsRefusedByTheBaseDevice)
{
    GfxAsyncReadbackData* data = device->CreateAsyncReadbackData();
    // New data starts in the error state and the refused request leaves it there, so code that
    // polls the status does not wait for a result that will never come.
    EXPECT_EQ(GfxAsyncReadbackData::kStatusError, data->status.load());
    device->RequestAsyncReadback(data, AsyncReadbackRequest());
    EXPECT_TRUE(console.Contains("This GfxDevice does not support asynchronous readback"));
    EXPECT_EQ(GfxAsyncReadbackData::kStatusError, data->status.load());
    device->UpdateAsyncReadbackData(data, true);
    device->DeleteAsyncReadbackData(data);
    // Deleting null is accepted, so callers need no check of their own.
    device->DeleteAsyncReadbackData(nullptr);
}

TEST(GfxRecordingCaps, SummaryOfTheMesaPreset)
{
    // The device is made before the summary is taken, because the summary is built from the global
    // caps and not from the device.
    GfxDeviceRecording device;
    const std::string summary = DescribeGraphicsCaps(GetGraphicsCaps());
    EXPECT_NE(std::string::npos, summary.find("renderer: llvmpipe"));
    EXPECT_NE(std::string::npos, summary.find("GL 3.2 | ES level 5"));
    EXPECT_NE(std::string::npos, summary.find("compute 1"));
    EXPECT_NE(std::string::npos, summary.find("program types: 4 3 2"));
    EXPECT_EQ(kGfxRendererOpenGLES3x, device.GetRenderer());
}
