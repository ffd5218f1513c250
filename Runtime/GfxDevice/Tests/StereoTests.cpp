// Stereo rendering on the device: per-eye matrices and their constant-buffer
// images, single-pass modes, per-eye viewports and draws, and the same stereo
// calls giving the same device calls in every threading mode.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"

using gfxtest::RecordingDeviceTest;

namespace
{
Matrix4x4f Translation(float x, float y, float z)
{
    Matrix4x4f m;
    m.SetTranslate(Vector3f(x, y, z));
    return m;
}

// Copies one 64-byte matrix out of the CPU-side image of a stereo constant buffer. Offsets are in
// bytes, and where a matrix is kept per eye the right eye's copy follows 64 bytes after the
// left's.
Matrix4x4f ImageMatrix(const GfxDevice& device, int image, uint32_t offset)
{
    Matrix4x4f m;
    std::memcpy(m.m_Data, device.GetStereoSupport().images[image].bytes + offset, 64);
    return m;
}

// Compares exactly, without a tolerance, since the test is after matrices that were cleared and
// not ones that are merely small.
bool IsZero(const Matrix4x4f& m)
{
    for (float v : m.m_Data)
        if (v != 0.0f)
            return false;
    return true;
}

void DrawTriangle(GfxDevice& device, GfxBuffer* vb)
{
    DrawBuffersRange range;
    range.vertexCount = 3;
    range.instanceCount = 1;
    const uint32_t stride = 12;
    device.DrawBuffers(nullptr, &vb, &stride, 1, &range, 1, nullptr);
}

// The caller owns the buffer and has to pass it to DeleteBuffer on the same device.
GfxBuffer* MakeVertexBuffer(GfxDevice& device)
{
    GfxBufferDesc desc;
    desc.size = 36;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    return device.CreateBuffer(desc);
}
}

TEST_F(RecordingDeviceTest, StereoMatricesAreKeptPerEyeAndInTheirImages)
{
    device->SetStereoActive(true);
    // The eyes sit 0.03 to either side of the centre, so a value stored for the wrong eye would
    // fail the comparisons below.
    const Matrix4x4f view0 = Translation(-0.03f, 0, -5), view1 = Translation(0.03f, 0, -5);
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 50.0f);
    device->SetStereoMatrix(kStereoEyeLeft, kStereoMatrixProjection, projection);
    device->SetStereoMatrix(kStereoEyeRight, kStereoMatrixProjection, projection);
    device->SetStereoMatrix(kStereoEyeLeft, kStereoMatrixView, view0);
    device->SetStereoMatrix(kStereoEyeRight, kStereoMatrixView, view1);
    // The translation of this matrix is the camera's position; the checks below expect (4, 5, 6,
    // 1) in the right eye's slot of the image.
    device->SetStereoMatrix(kStereoEyeRight, kStereoMatrixCameraToWorld, Translation(4, 5, 6));

    Matrix4x4f out;
    device->GetStereoMatrix(kStereoEyeRight, kStereoMatrixView, out);
    EXPECT_EQ(view1, out);
    // The view-projection matrix was never set directly. It has to be derived from the projection
    // and view given above, multiplied in that order.
    device->GetStereoMatrix(kStereoEyeLeft, kStereoMatrixViewProj, out);
    EXPECT_EQ(projection * view0, out);  // -1..1 depth range: the GPU projection is the one given
    EXPECT_EQ(view0, ImageMatrix(*device, 1, StereoSupportExt::kOffsetView));
    EXPECT_EQ(view1, ImageMatrix(*device, 1, StereoSupportExt::kOffsetView + 64));
    EXPECT_EQ(projection * view1, ImageMatrix(*device, 1, StereoSupportExt::kOffsetViewProj + 64));
    Matrix4x4f inverse;
    view1.InvertAffine(inverse);
    EXPECT_EQ(inverse, ImageMatrix(*device, 1, StereoSupportExt::kOffsetInvView + 64));
    float position[4];
    // Positions take 16 bytes per eye, so adding 16 selects the right eye. The logged offset 1040
    // is the same place, which puts the left eye's position at 1024.
    std::memcpy(position, device->GetStereoSupport().images[1].bytes + StereoSupportExt::kOffsetCameraPosition + 16, 16);
    EXPECT_EQ(4.0f, position[0]);
    EXPECT_EQ(6.0f, position[2]);
    EXPECT_EQ(1.0f, position[3]);
    EXPECT_EQ(1u, Lines("Stereo.Vector image=1 offset=1040 (4 5 6 1)").size());

    // Types that are only derived are refused, the output left as it was.
    device->SetStereoMatrix(kStereoEyeLeft, kStereoMatrixInvView, projection);
    EXPECT_TRUE(console.Contains("Trying to set an unsupported stereo matrix."));
    // A recognisable value is put in first, so that a refused read which wrote to its output
    // anyway would be noticed.
    out = Translation(7, 7, 7);
    device->GetStereoMatrix(kStereoEyeLeft, kStereoMatrixInvView, out);
    EXPECT_TRUE(console.Contains("Trying to get an unsupported stereo matrix."));
    EXPECT_EQ(Translation(7, 7, 7), out);

    // With stereo on, the device's view matrix is each eye's view too.
    const Matrix4x4f mono = Translation(0, 1, 0);
    device->SetViewMatrix(mono);
    device->GetStereoMatrix(kStereoEyeRight, kStereoMatrixView, out);
    EXPECT_EQ(mono, out);
    // With stereo off, the next view matrix must not reach the eyes, so the right eye still
    // returns the earlier one.
    device->SetStereoActive(false);
    device->SetViewMatrix(view0);
    device->GetStereoMatrix(kStereoEyeRight, kStereoMatrixView, out);
    EXPECT_EQ(mono, out);
}

TEST_F(RecordingDeviceTest, StereoSetUpWritesEyeScaleOffsetAndEyeIndexBuffers)
{
    device->InitStereo(device, device);
    // The pointer covers both eyes, four floats each: x and y scale, then x and y offset. Left
    // maps x from 0..1 to 0..0.5, and right to 0.5..1 through its offset of 0.5.
    const float* left = reinterpret_cast<const float*>(device->GetStereoSupport().images[1].bytes + StereoSupportExt::kOffsetEyeScaleOffset);
    const float expected[8] = {0.5f, 1, 0, 0, 0.5f, 1, 0.5f, 0};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(expected[i], left[i]) << i;
    EXPECT_EQ(2u, Lines("Stereo.CreateConstantBuffer").size());
    EXPECT_EQ(3u, Lines("SetConstantBufferData").size());  // no eye-index arrays: three 16-byte buffers
    EXPECT_EQ(1u, Lines("Stereo.CreateConstantBuffer image=1").size());
    EXPECT_FALSE(device->IsStereoActive());
    EXPECT_EQ(3, device->GetStereoActiveEye());
}

TEST_F(RecordingDeviceTest, InstancedStereoZeroesTheInactiveEyeUntilAfterTheDraw)
{
    GfxBuffer* vb = MakeVertexBuffer(*device);
    Matrix4x4f projection;
    projection.SetPerspective(90.0f, 1.0f, 0.1f, 50.0f);
    device->SetStereoActive(true);
    // Only the right eye's projection is set here, and it sits at byte 64 of the image. Comparing
    // that slot after each case shows whether a zeroed matrix was put back.
    device->SetStereoMatrix(kStereoEyeRight, kStereoMatrixProjection, projection);
    device->SetSinglePassStereo(kSinglePassStereoInstancing);

    // Each row gives the eye mask, the image offset of the matrix that must be zero during the
    // draw, and the expected log line. ~0u stands for no offset.
    const struct { int32_t mask; uint32_t zeroedOffset; const char* draw; } cases[] = {
        {1, 64, "DrawBuffersStereo ib"},           // left only: the right eye collapses, instances not doubled
        {2, 0, "DrawBuffersStereo doubled ib"},
        {3, ~0u, "DrawBuffersStereo doubled ib"},  // both eyes: nothing zeroed
    };
    for (const auto& c : cases)
    {
        device->ClearLog();
        device->SetStereoActiveEye(c.mask);
        // The before and after steps are called by hand so the image can be inspected between
        // them; an ordinary draw would have restored it already. The draw that follows checks the
        // instance doubling.
        device->BeforeDrawCallStereo();
        if (c.zeroedOffset != ~0u)
        {
            EXPECT_TRUE(IsZero(ImageMatrix(*device, 1, c.zeroedOffset))) << c.mask;
        }
        device->AfterDrawCallStereo();
        EXPECT_EQ(projection, ImageMatrix(*device, 1, 64)) << c.mask;
        DrawTriangle(*device, vb);
        EXPECT_EQ(1u, Lines(c.draw).size()) << c.mask;
        // The trailing space keeps this from counting DrawBuffersStereo lines, so it proves that
        // no plain draw was issued.
        EXPECT_EQ(0u, Lines("DrawBuffers ").size());
    }
    device->DeleteBuffer(vb);
}

TEST_F(RecordingDeviceTest, SideBySideDrawsEachEyeOfTheMaskInItsViewport)
{
    GfxBuffer* vb = MakeVertexBuffer(*device);
    device->SetViewport(RectInt(0, 0, 200, 100));
    device->SetStereoViewport(kStereoEyeLeft, RectInt(0, 0, 100, 100), true);
    device->SetStereoViewport(kStereoEyeRight, RectInt(100, 0, 100, 100), true);
    device->SetStereoActive(true);
    device->ClearLog();
    device->SetSinglePassStereo(kSinglePassStereoSideBySide);
    EXPECT_EQ(1u, Lines("Stereo.ApplyViewport (0 0 100 100)").size());

    // Side-by-side mode starts on the left eye. Mask 3 draws twice with one switch to the right,
    // mask 1 draws once without switching, and mask 2 has to switch before its single draw.
    const struct { int32_t mask; size_t draws; size_t switches; } cases[] = {{3, 2, 1}, {1, 1, 0}, {2, 1, 1}};
    for (const auto& c : cases)
    {
        // Every case starts on the left eye.
        device->SetSinglePassStereo(kSinglePassStereoNone);
        device->SetSinglePassStereo(kSinglePassStereoSideBySide);
        // Cleared after the mode is entered again, so that the counts below cover only the draw
        // itself.
        device->ClearLog();
        device->SetStereoActiveEye(c.mask);
        DrawTriangle(*device, vb);
        EXPECT_EQ(c.draws, Lines("DrawBuffersStereo").size()) << c.mask;
        EXPECT_EQ(c.switches, Lines("Stereo.SetActiveEye 1 switching=1").size()) << c.mask;
        EXPECT_EQ(c.switches, Lines("Stereo.ApplyViewport (100 0 100 100)").size()) << c.mask;
    }
    // Leaving side-by-side puts the device's own viewport back.
    device->ClearLog();
    device->SetSinglePassStereo(kSinglePassStereoNone);
    EXPECT_EQ(1u, Lines("Stereo.ApplyViewport (0 0 200 100)").size());
    EXPECT_EQ(kStereoEyeBoth, device->GetStereoSupport().currentEye);
    device->DeleteBuffer(vb);
}

TEST_F(RecordingDeviceTest, PoppedStereoStateRestoresAndUploadsTheImage)
{
    device->SetStereoMatrix(kStereoEyeRight, kStereoMatrixWorldToCamera, Translation(1, 0, 0));
    device->PushStereoState();
    device->SetStereoMatrix(kStereoEyeRight, kStereoMatrixWorldToCamera, Translation(2, 0, 0));
    // Clears the log between the change and the pop, so the one upload counted below belongs to
    // the pop.
    device->ClearLog();
    device->PopStereoState();
    EXPECT_EQ(Translation(1, 0, 0), ImageMatrix(*device, 1, StereoSupportExt::kOffsetWorldToCamera + 64));
    EXPECT_EQ(1u, Lines("Stereo.UploadConstantBuffer image=1").size());
    device->PopStereoState();  // nothing saved: nothing happens
    // The log wasn't cleared after the first pop, so a count that is still 1 shows the second one
    // uploaded nothing.
    EXPECT_EQ(1u, Lines("Stereo.UploadConstantBuffer").size());

    const RectInt scissors[2] = {RectInt(0, 0, 10, 10), RectInt(10, 0, 10, 10)};
    device->SetStereoScissor(scissors);
    // Index 3 returns the second scissor rectangle, while 4 is out of range and returns an empty
    // one.
    EXPECT_EQ(scissors[1], device->GetStereoEyeRect(3));
    EXPECT_EQ(RectInt(), device->GetStereoEyeRect(4));
}

// Runs the same stereo calls in each mode on a fresh arrangement and compares the logs with mode
// 0. Draws are issued with stereo on and off, so both paths are covered.
TEST(GfxStereoThreaded, StereoCallsReachTheDeviceAlikeInEveryMode)
{
    gfxtest::ConsoleCapture console;
    std::vector<std::string> logs[3];
    for (int32_t mode = 0; mode < 3; ++mode)
    {
        gfxtest::DeviceArrangement arrangement(mode);
        GfxDevice& device = *arrangement.device;
        GfxBuffer* vb = MakeVertexBuffer(device);
        device.SetStereoActive(true);
        device.SetStereoViewport(kStereoEyeLeft, RectInt(0, 0, 64, 64), true);
        device.SetStereoViewport(kStereoEyeRight, RectInt(64, 0, 64, 64), false);
        const RectInt scissors[2] = {RectInt(1, 1, 8, 8), RectInt(65, 1, 8, 8)};
        device.SetStereoScissor(scissors);
        device.SetStereoMatrix(kStereoEyeLeft, kStereoMatrixView, Translation(-1, 0, 0));
        // Sets both eyes at once and so replaces the left view from the line above. The
        // SetViewMatrix call that follows replaces it again for both, because stereo is on.
        device.SetStereoMatrix(kStereoEyeBoth, kStereoMatrixView, Translation(0, 0, -3));
        device.SetViewMatrix(Translation(0, 2, 0));
        device.PushStereoState();
        device.SetSinglePassStereo(kSinglePassStereoSideBySide);
        DrawTriangle(device, vb);
        device.PopStereoState();
        device.SetSinglePassStereo(kSinglePassStereoNone);
        device.SetStereoActive(false);
        DrawTriangle(device, vb);
        Matrix4x4f out;
        // Asked before the flush, so the answer has to be right even while commands are still
        // queued. The view (0, 2, 0) was set before the push and is therefore also what the pop
        // brings back.
        device.GetStereoMatrix(kStereoEyeRight, kStereoMatrixView, out);
        EXPECT_EQ(Translation(0, 2, 0), out) << mode;
        device.DeleteBuffer(vb);
        arrangement.Flush();
        logs[mode] = arrangement.Recording().GetLog();
    }
    // Guards the comparisons below against passing on logs that are nearly empty.
    EXPECT_GT(logs[0].size(), 20u);
    EXPECT_EQ(logs[0], logs[1]);
    EXPECT_EQ(logs[0], logs[2]);
}
