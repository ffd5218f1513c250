/*
 * Runs one parameterised test suite against a device factory, once for each threading mode. The
 * macro at the end turns a factory into three parameters; for each case the fixture registers the
 * factory, sets the mode, creates the device and makes it the main one. Cases then talk to the
 * device through its interface, and use a readback, a fence or Flush where issued work has to be
 * finished. Factory, mode and owner thread are process-wide, so teardown puts them back even when
 * a case was skipped.
 */
#pragma once
// What every graphics device promises through the abstract interface, checked
// in threading modes 0, 1 and 2 (the device alone, behind a client, behind a
// client with the render thread).
//
// A device joins by including this header in exactly one source of its test
// executable and naming its factory:
//
//     #include "Runtime/GfxDevice/Tests/GfxDeviceConformance.h"
//     SEDGE_GFX_DEVICE_CONFORMANCE(GLES, kGfxRendererOpenGLES3x, MakeMyDevice);
//
// The factory may return null when the device cannot be made on this machine:
// the cases are then skipped, not failed. Checks read the device only through
// the interface (no log lines), so any device can run them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/GpuProgram.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceClient.h"
#include "Runtime/GfxDevice/threaded/GfxDeviceWorker.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace gfxconformance
{
struct Target
{
    // Serves twice: as the prefix of the test names and as the key by which the matrix case
    // recognises the OpenGL ES device. The macro fills it from a string literal, so the bare
    // pointer stays valid.
    const char* name;
    int32_t renderer;
    GfxDeviceFactory factory;
};

struct Param
{
    Target target;
    int32_t mode;
};

// Gives names such as GLES_Client. Googletest accepts only letters, digits and underscores here,
// so a target name must keep to these too.
inline std::string ParamName(const ::testing::TestParamInfo<Param>& info)
{
    // Indexed by the mode itself, so the order has to follow the numeric values 0, 1 and 2. A new
    // mode needs an entry here as well as in AllModes.
    static const char* const kModes[] = {"Direct", "Client", "Threaded"};
    return std::string(info.param.target.name) + "_" + kModes[info.param.mode];
}

// Values returns a helper object that only becomes a generator by conversion, so the return type
// has to name googletest's generator class.
inline ::testing::internal::ParamGenerator<Param> AllModes(Target target)
{
    return ::testing::Values(Param {target, kGfxThreadingModeDirect}, Param {target, kGfxThreadingModeNonThreaded},
        Param {target, kGfxThreadingModeThreaded});
}

// RGBA bytes of a float colour of 0s and 1s, as a readback gives them.
inline uint32_t PackedColor(const float color[4])
{
    // Red lands in the lowest byte: {1, 0, 0, 1} gives 0xFF0000FF and {0, 1, 1, 0} gives
    // 0x00FFFF00. This equals four RGBA bytes copied into a uint32_t on a little-endian machine.
    uint32_t packed = 0;
    for (int c = 0; c < 4; ++c)
        packed |= uint32_t(color[c] > 0.5f ? 255 : 0) << (8 * c);
    return packed;
}

class DeviceConformance : public ::testing::TestWithParam<Param>
{
protected:
    // Stays null when the factory cannot make a device; TearDown relies on that to skip the
    // shutdown.
    GfxDevice* device = nullptr;
    GfxDeviceFactory previousFactory = nullptr;
    int32_t previousMode = 0;

    void SetUp() override
    {
        // No wait for the render thread may hang the run.
        SetGfxThreadWaitWatchdog(30000);
        // Factory and mode are set before the device is created, so that creation sees both. The
        // old values are kept for TearDown.
        const Param& p = GetParam();
        previousFactory = RegisterGfxDeviceFactory(p.target.renderer, p.target.factory);
        previousMode = GetGfxThreadingMode();
        SetGfxThreadingMode(p.mode);
        device = CreateGfxDeviceForRenderer(p.target.renderer, 0);
        // Skipping returns from SetUp at once, so no main device is set and the case body does not
        // run. Googletest still calls TearDown.
        if (device == nullptr)
            GTEST_SKIP() << p.target.name << " device cannot be created here";
        SetMainGfxDevice(device);
    }

    void TearDown() override
    {
        if (device != nullptr)
            ShutdownGfxDevice();
        // From here on the cleanup also runs for skipped cases, since SetUp had already changed
        // the factory, the mode and the watchdog. Clearing the API device and giving ownership to
        // the test thread lets the next case start the same way whatever mode this one used.
        SetApiGfxDevice(nullptr);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        RegisterGfxDeviceFactory(GetParam().target.renderer, previousFactory);
        SetGfxThreadingMode(previousMode);
        SetGfxThreadWaitWatchdog(0);
    }

    // Waits until the API device has run everything issued so far.
    void Flush()
    {
        // Taking ownership is what waits; releasing it straight away lets the case carry on in its
        // own mode.
        device->AcquireThreadOwnership();
        device->ReleaseThreadOwnership();
    }

    // Each call takes a new texture id, so two surfaces never share a texture. The caller destroys
    // the surface.
    RenderSurfaceHandle MakeColor(int32_t width, int32_t height, uint32_t flags = 0)
    {
        return device->CreateRenderColorSurface(device->CreateTextureID(), width, height, 1, 1, 2, 4, flags);
    }

    void SetTarget(RenderSurfaceBase* color, RenderSurfaceBase* depth)
    {
        // Only the first colour slot and the depth surface are filled in; everything else keeps
        // the defaults of the setup.
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color;
        setup.colorCount = 1;
        setup.depthSurface = depth;
        device->SetRenderTargets(setup);
    }

    // The image only points at the caller's pixels, which must outlive it and hold size * size * 4
    // bytes, with no padding between rows.
    static ImageReference SquareImage(uint8_t* pixels, int32_t size)
    {
        ImageReference image;
        image.data = pixels;
        image.width = image.height = size;
        image.rowBytes = size * 4;
        return image;
    }

    // The pixel a 4x4 readback of the active target gives at (1, 1).
    uint32_t ReadPixel()
    {
        // Zeroed first, so a readback that writes nothing gives 0 and not stack contents. The
        // active target must be at least 4x4.
        uint8_t pixels[4 * 4 * 4] = {};
        ImageReference image = SquareImage(pixels, 4);
        EXPECT_TRUE(device->ReadbackImage(image, 0, 0, 4, 4, 0, 0));
        uint32_t pixel = 0;
        // Byte 20 is row 1 (16 bytes down) plus column 1 (4 bytes across).
        std::memcpy(&pixel, pixels + 20, 4);
        return pixel;
    }
};

TEST_P(DeviceConformance, EqualDescriptorsGiveOneStateObject)
{
    GfxBlendState alpha;
    alpha.renderTarget[0].srcBlend = kBlendSrcAlpha;
    alpha.renderTarget[0].dstBlend = kBlendOneMinusSrcAlpha;
    // A separate copy shows that descriptors are matched by content and not by address.
    const GfxBlendState alphaCopy = alpha;
    const DeviceBlendState* blend = device->CreateBlendState(alpha);
    ASSERT_NE(nullptr, blend);
    EXPECT_EQ(blend, device->CreateBlendState(alphaCopy));
    EXPECT_NE(blend, device->CreateBlendState(GfxBlendState()));
    // The state object carries the descriptor it was made from, so callers can read the settings
    // back from it.
    EXPECT_TRUE(DescriptorEquals(alpha, blend->sourceState));

    GfxDepthState depth;
    depth.depthFunc = kFuncLEqual;
    EXPECT_EQ(device->CreateDepthState(depth), device->CreateDepthState(depth));
    EXPECT_NE(device->CreateDepthState(depth), device->CreateDepthState(GfxDepthState()));
    GfxStencilState stencil;
    stencil.stencilEnable = 1;
    EXPECT_EQ(device->CreateStencilState(stencil), device->CreateStencilState(stencil));
    GfxRasterState raster;
    raster.cullMode = kCullFront;
    const DeviceRasterState* front = device->CreateRasterState(raster);
    EXPECT_EQ(front, device->CreateRasterState(raster));
    EXPECT_EQ(kCullFront, front->sourceState.cullMode);

    // Binding the objects sends them down the command path of the current mode, and the Flush at
    // the end makes sure the device has really handled them inside this case.
    device->SetBlendState(blend);
    device->SetDepthState(device->CreateDepthState(depth));
    device->SetStencilState(device->CreateStencilState(stencil), 1);
    device->SetRasterState(front);
    Flush();
}

TEST_P(DeviceConformance, ViewportAndScissorReadBackAsSet)
{
    device->SetViewport(RectInt(3, 4, 50, 60));
    // There is no Flush between set and get, so in the client modes too the getter must already
    // know the new value.
    EXPECT_EQ(RectInt(3, 4, 50, 60), device->GetViewport());
    device->SetScissorRect(RectInt(1, 2, 10, 20));
    EXPECT_TRUE(device->IsScissorEnabled());
    EXPECT_EQ(RectInt(1, 2, 10, 20), device->GetScissorRect());
    device->DisableScissor();
    EXPECT_FALSE(device->IsScissorEnabled());
}

TEST_P(DeviceConformance, ClearedTargetsReadBackTheirColour)
{
    RenderSurfaceHandle color = MakeColor(16, 16);
    RenderSurfaceHandle depth = device->CreateRenderDepthSurface(0, 16, 16, 1, 1, 2, 92, 0);
    ASSERT_TRUE(color.IsValid());
    // A failed creation still yields a valid handle, so the flag has to be checked as well.
    ASSERT_EQ(0u, color.object->flags & kSurfaceCreateFailed);
    SetTarget(color.object, depth.object);
    device->SetViewport(RectInt(0, 0, 16, 16));
    // The second colour has alpha 0, which shows that alpha is cleared too. Each colour differs
    // from the one before, so a clear that did nothing would leave the old pixel and fail.
    const struct { float color[4]; } cases[] = {{{1, 0, 0, 1}}, {{0, 1, 1, 0}}, {{0, 0, 0, 1}}};
    for (const auto& c : cases)
    {
        device->Clear(kGfxClearAll, c.color, 1.0f, 0);
        EXPECT_EQ(PackedColor(c.color), ReadPixel());
    }

    // Out-of-range destinations are refused, not written.
    uint8_t small[2 * 2 * 4] = {};
    ImageReference image = SquareImage(small, 2);
    // Two pixels written from column 1 would end at column 3 of an image 2 wide. The next call
    // asks for an area of zero width, which is refused as well.
    EXPECT_FALSE(device->ReadbackImage(image, 0, 0, 2, 2, 1, 0));
    EXPECT_FALSE(device->ReadbackImage(image, 0, 0, 0, 2, 0, 0));

    // The back buffer keeps its own contents.
    SetTarget(device->GetBackBufferColorSurface(), device->GetBackBufferDepthSurface());
    const float green[4] = {0, 1, 0, 1};
    device->Clear(kGfxClearAll, green, 1.0f, 0);
    uint8_t shot[2 * 2 * 4] = {};
    EXPECT_TRUE(device->CaptureScreenshot(0, 0, 2, 2, shot));
    uint32_t pixel = 0;
    // Byte 12 is the last of the four pixels: one row of 8 bytes plus one pixel of 4.
    std::memcpy(&pixel, shot + 12, 4);
    EXPECT_EQ(PackedColor(green), pixel);
    // The back buffer is the active target by now, so neither surface is destroyed while bound.
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(depth);
}

TEST_P(DeviceConformance, ActiveTargetsAreReported)
{
    // Width and height differ, so a device that swaps them is caught below.
    RenderSurfaceHandle color = MakeColor(32, 8);
    RenderSurfaceHandle depth = device->CreateRenderDepthSurface(0, 32, 8, 1, 1, 2, 92, 0);
    SetTarget(color.object, depth.object);
    EXPECT_EQ(color.object, device->GetActiveRenderColorSurface(0));
    EXPECT_EQ(depth.object, device->GetActiveRenderDepthSurface());
    EXPECT_EQ(1, device->GetActiveRenderTargetCount());
    EXPECT_EQ(32, device->GetActiveRenderTargetWidth());
    EXPECT_EQ(8, device->GetActiveRenderTargetHeight());
    EXPECT_FALSE(device->IsActiveRenderTargetBackBuffer());

    // A depth surface as colour target is refused: the targets stay.
    RenderTargetSetup wrong;
    wrong.colorSurfaces[0] = depth.object;
    wrong.colorCount = 1;
    device->SetRenderTargets(wrong);
    // Read without a Flush: the refusal has to be visible to the caller at once, not only when the
    // device gets to the command.
    EXPECT_EQ(color.object, device->GetActiveRenderColorSurface(0));

    // Moves the targets off the two surfaces before they are destroyed.
    SetTarget(device->GetBackBufferColorSurface(), device->GetBackBufferDepthSurface());
    EXPECT_TRUE(device->IsActiveRenderTargetBackBuffer());
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(depth);
    // DestroyRenderSurface also empties the handle it is given, so the caller is not left with a
    // stale pointer.
    EXPECT_FALSE(color.IsValid());
}

TEST_P(DeviceConformance, SurfacesCountTheirMipsAndBackBuffersSurviveDestruction)
{
    // The longer side decides the count: 64 halves through 32, 16, 8, 4, 2 and 1, which makes 7
    // levels, and 100 goes 50, 25, 12, 6, 3, 1, also 7. Without the mipmap flag there is one level
    // whatever the size.
    const struct { int32_t width, height; uint32_t flags; int mips; } cases[] = {
        {64, 32, kSurfaceCreateMipmap, 7}, {1, 1, kSurfaceCreateMipmap, 1}, {64, 32, 0, 1}, {100, 3, kSurfaceCreateMipmap, 7},
    };
    for (const auto& c : cases)
    {
        RenderSurfaceHandle s = MakeColor(c.width, c.height, c.flags);
        ASSERT_TRUE(s.IsValid());
        EXPECT_EQ(c.mips, s.object->mipCount) << c.width << "x" << c.height;
        EXPECT_EQ(0u, s.object->flags & kSurfaceCreateFailed);
        EXPECT_EQ(c.width, s.object->width);
        device->DestroyRenderSurface(s);
    }
    // Destroying a back buffer is ignored and leaves the handle valid, unlike for other surfaces.
    // An empty handle is accepted too.
    RenderSurfaceHandle backBuffer(device->GetBackBufferColorSurface());
    device->DestroyRenderSurface(backBuffer);
    EXPECT_TRUE(backBuffer.IsValid());
    RenderSurfaceHandle none;
    device->DestroyRenderSurface(none);
    Flush();
}

TEST_P(DeviceConformance, RenderPassesStepThroughTheirSubpasses)
{
    RenderSurfaceHandle a = MakeColor(16, 16);
    RenderSurfaceHandle b = MakeColor(16, 16);
    RenderPassSetup pass;
    RenderPassAttachment attachment;
    attachment.surface = a.object;
    attachment.loadAction = kLoadActionClear;
    pass.attachments.push_back(attachment);
    // The same struct is used again, so the second attachment keeps the clear load action and only
    // the surface changes.
    attachment.surface = b.object;
    pass.attachments.push_back(attachment);
    pass.subPasses.resize(2);
    // The numbers are positions in pass.attachments: the first subpass draws into a, the second
    // draws into b and reads a as input.
    pass.subPasses[0].colorAttachments.push_back(0);
    pass.subPasses[1].colorAttachments.push_back(1);
    pass.subPasses[1].inputAttachments.push_back(0);

    // Outside a pass the current subpass is -1.
    EXPECT_EQ(-1, device->GetCurrentSubPass());
    device->BeginRenderPass(pass);
    EXPECT_EQ(0, device->GetCurrentSubPass());
    device->NextSubPass();
    EXPECT_EQ(1, device->GetCurrentSubPass());
    // Already in the last subpass, so the index stays at 1 instead of running past the list. The
    // second EndRenderPass below is ignored in the same way.
    device->NextSubPass();
    EXPECT_EQ(1, device->GetCurrentSubPass());
    device->EndRenderPass();
    EXPECT_EQ(-1, device->GetCurrentSubPass());
    device->EndRenderPass();
    EXPECT_EQ(-1, device->GetCurrentSubPass());
    device->DestroyRenderSurface(a);
    device->DestroyRenderSurface(b);
    Flush();
}

TEST_P(DeviceConformance, CpuFencesPassOnceWaitedFor)
{
    const float black[4] = {0, 0, 0, 1};
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    const uint32_t first = device->InsertCPUFence();
    const uint32_t second = device->InsertCPUFence();
    // Waiting for the later fence is enough: fences pass in the order they were inserted, so the
    // first must have passed too.
    device->WaitOnCPUFence(second);
    EXPECT_TRUE(device->HasCPUFencePassed(first));
    EXPECT_TRUE(device->HasCPUFencePassed(second));
}

TEST_P(DeviceConformance, BuffersTakeWritesUpdatesAndDeletion)
{
    GfxBufferDesc desc;
    // Four vertices of three floats: 4 * 12 = 48 bytes.
    desc.size = 48;
    desc.stride = 12;
    desc.target = kGfxBufferTargetVertex;
    desc.mode = kGfxBufferModeDynamic;
    GfxBuffer* vb = device->CreateBuffer(desc);
    ASSERT_NE(nullptr, vb);
    EXPECT_EQ(48u, vb->GetSize());
    // A device may return null here; the write is then skipped and the buffer gets its contents
    // from UpdateBuffer alone.
    if (void* mapped = device->BeginBufferWrite(vb, 0, 48))
    {
        std::memset(mapped, 0, 48);
        device->EndBufferWrite(vb, 48);
    }
    // UpdateBuffer is given no length, so the array has to match the buffer: 12 floats are 48
    // bytes.
    const float quad[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 0, 1, 0};
    device->UpdateBuffer(vb, quad, 0);

    // The descriptor is reused, so every field that differs from the vertex buffer is set again.
    // Six 16-bit indices take 12 bytes.
    desc.size = 12;
    desc.stride = 2;
    desc.target = kGfxBufferTargetIndex;
    desc.mode = kGfxBufferModeImmutable;
    GfxBuffer* ib = device->CreateBuffer(desc);
    ASSERT_NE(nullptr, ib);
    const uint16_t indices[6] = {0, 1, 2, 0, 2, 3};
    device->UpdateBuffer(ib, indices, 0);
    // Deletion follows directly on the updates, so the client modes have to keep the order of the
    // calls. The Flush runs them all while the source arrays are still in scope.
    device->DeleteBuffer(ib);
    device->DeleteBuffer(vb);
    Flush();
}

TEST_P(DeviceConformance, TexturesTakeUploadsAndIdsStayUnique)
{
    const TextureID a = device->CreateTextureID();
    const TextureID b = device->CreateTextureID();
    EXPECT_NE(0u, a);
    EXPECT_NE(a, b);
    uint8_t pixels[8 * 8 * 4];
    // 8 * 8 * 4 is 256 bytes, so each byte value occurs exactly once.
    for (size_t i = 0; i < sizeof(pixels); ++i)
        pixels[i] = uint8_t(i);
    device->UploadTexture2D(a, 2, pixels, sizeof(pixels), 8, 8, 4, 1, 0);
    // Replaces a 2x2 block at (2, 2), for which 2 * 2 * 4 = 16 bytes are passed.
    device->UploadTextureSubData2D(a, pixels, 2 * 2 * 4, 0, 2, 2, 2, 2, 4);
    GfxTextureSamplerParams sampler;
    sampler.wrapV = 1;
    device->SetTextureParams(a, sampler);
    // Deleting the texture and giving back its id are separate steps. No texture was uploaded for
    // b, so only its id is freed.
    device->DeleteTexture(a);
    device->FreeTextureID(a);
    device->FreeTextureID(b);
    Flush();
}

TEST_P(DeviceConformance, MatricesCombineAndProjectionFollowsTheCaps)
{
    Matrix4x4f world, view, projection;
    world.SetTranslate(Vector3f(1, 2, 3));
    view.SetTranslate(Vector3f(0, 0, -5));
    projection.SetPerspective(60.0f, 1.5f, 0.3f, 100.0f);
    // The view has to come before the world matrix, because setting the view resets the world to
    // identity.
    device->SetViewMatrix(view);
    device->SetWorldMatrix(world);
    device->SetProjectionMatrix(projection);
    device->UpdateViewProjectionMatrix();
    EXPECT_EQ(view * world, device->GetWorldViewMatrix());
    EXPECT_EQ(projection, device->GetProjectionMatrix());

    // The expected matrix comes from the device's own conversion with the current depth range, so
    // the check holds for APIs with either range.
    Matrix4x4f expected = projection;
    device->CalculateDeviceProjectionMatrix(expected, GetGraphicsCaps().openGLDepthRange, false);
    EXPECT_EQ(expected, device->GetDeviceProjectionMatrix());
    device->SetInvertProjectionMatrix(true);
    // The OpenGL ES device keeps the projection: GL renders textures the right way up.
    if (std::strcmp(GetParam().target.name, "GLES") != 0)
    {
        // Element 5 scales y, so negating it flips the picture vertically.
        EXPECT_EQ(-expected.m_Data[5], device->GetDeviceProjectionMatrix().m_Data[5]);
    }
    // Switching inversion off must give back exactly the earlier matrix, with no trace of the
    // flip.
    device->SetInvertProjectionMatrix(false);
    EXPECT_EQ(expected, device->GetDeviceProjectionMatrix());
}

TEST_P(DeviceConformance, ProgramsOfForeignApisAreRefused)
{
    dynamic_array<uint8_t> source(kMemTempAlloc);
    const char text[] = "void main(){}";
    // The -1 leaves out the terminating zero, so 13 bytes are passed.
    source.assign(reinterpret_cast<const uint8_t*>(text), reinterpret_cast<const uint8_t*>(text) + sizeof(text) - 1);
    GpuProgramCreateParams params;
    GpuProgram* program = device->CreateGpuProgram(kShaderGpuProgramMetalFS, source, params);
    // A device may refuse with null or with an unsupported program object. In the second case the
    // object still has to be destroyed.
    EXPECT_TRUE(program == nullptr || !program->IsSupported());
    if (program)
        device->DestroyGpuProgram(program);
    Flush();
}

TEST_P(DeviceConformance, FramesRunAndPresentRepeatedly)
{
    EXPECT_TRUE(device->IsRenderingEnabled());
    const float colors[3][4] = {{1, 0, 0, 1}, {0, 0, 1, 1}, {1, 1, 1, 1}};
    for (const auto& color : colors)
    {
        device->BeginFrame();
        SetTarget(device->GetBackBufferColorSurface(), device->GetBackBufferDepthSurface());
        device->Clear(kGfxClearAll, color, 1.0f, 0);
        // Read before PresentFrame, since graphics APIs do not generally promise the back buffer's
        // contents after a present.
        EXPECT_EQ(PackedColor(color), ReadPixel());
        device->PresentFrame();
        device->EndFrame();
    }
    device->FinishRendering();
    EXPECT_TRUE(device->IsValidState());
}

// #Name makes the suite prefix and the target name the same text. The names are fully qualified
// because the macro expands in the including source, while DeviceConformance has to stay
// unqualified, as googletest pastes it into identifiers; the using declaration below makes that
// work.
#define SEDGE_GFX_DEVICE_CONFORMANCE(Name, renderer, factory)                                                  \
    INSTANTIATE_TEST_SUITE_P(Name, DeviceConformance,                                                           \
        ::gfxconformance::AllModes(::gfxconformance::Target {#Name, renderer, factory}), ::gfxconformance::ParamName)
}

using gfxconformance::DeviceConformance;
