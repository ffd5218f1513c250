// sedge-vulkanframe: creates the explicit-API device over Vulkan headless, prints
// the device, driver and derived capabilities, draws one frame (a textured,
// alpha-blended quad through the device's built-in blit into a 4x multisampled
// surface, resolved and blitted to the display), reads it back and writes it as a PNG.
// With -window the frame is also presented into an SDL2 window through its Vulkan
// surface (-hold S keeps the window up S seconds afterwards). -indirect, -tessellated,
// -heaps, -stereo and -layers draw one of the scenes of Scenes.h instead (threading mode 0).
//   sedge-vulkanframe [-mode 0|1|2] [-size W H] [-window [-hold S]] [-indirect|-tessellated|-heaps|-stereo|-layers] [output.png]
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL.h>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Threads/Thread.h"
#include "Runtime/Utilities/Argv.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"
#include "Tools/VulkanFrame/Scenes.h"

namespace
{
// One blit's parameters plus its result, handed by pointer to BlitOnDevice. The instances are
// locals of main and live until it returns, so the pointer stays valid even when the callback runs
// later on another thread.
struct BlitRequest
{
    TextureID source = 0;
    bool hasRect = false;
    RectInt rect;
    float tint[4] = {1, 1, 1, 1};
    bool blend = false;
    bool textureSampler = false;
    // Starts false, so a callback that never ran counts the same as a blit that failed.
    bool drawn = false;
};

// Runs on the thread that owns the device (the render thread in mode 2).
void BlitOnDevice(int32_t, void* data)
{
    BlitRequest* request = static_cast<BlitRequest*>(data);
    // The device is looked up here instead of travelling in the request; when there is none, the
    // && below stops before the call and drawn becomes false.
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    request->drawn = device != nullptr &&
        device->DrawFinalBlitFromTextureID(request->source, request->hasRect ? &request->rect : nullptr, request->tint, request->blend,
        request->textureSampler);
}

void PrintCaps()
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const MetalCaps& metal = GetMetalCaps();
    std::printf("Device: %s\nDriver: %s\n", SedgeMetalDeviceName(), SedgeMetalDriverName());
    std::printf("Feature sets: F1.3 %d, F2 %d, F3 %d, F3.2 %d\n", metal.sets.f13, metal.sets.f2, metal.sets.f3, metal.sets.f32);
    std::printf("Caps: max texture %d, render targets %d, random-write targets %d, shader caps 0x%X, memory %.0f MB\n",
        caps.maxTextureSize, caps.maxRenderTargets, caps.maxRandomWriteTargets, caps.shaderCaps, caps.graphicsMemorySize);
    // The != 0 turns the masked bit into 0 or 1; without it a set bit would print as 4096.
    std::printf("Caps: store-and-resolve %d, depth resolve %d, indirect arguments %d, tessellation %d, 4x MSAA RGBA8 %d\n",
        metal.storeAndMultisampleResolve, metal.depthResolve, metal.indirectDrawArguments, metal.tessellation,
        (caps.formatUsage[8] & 0x1000) != 0);
}

// Device, window and engine down; true when validation reported no error.
bool Shutdown(SDL_Window* window)
{
    // The device goes before the window, because a Vulkan surface made from a window must be
    // destroyed before that window. The error count is read only after both device calls, so
    // errors reported during teardown are included.
    ShutdownGfxDevice();
    SedgeReleaseMetalDevice();
    const int32_t validationErrors = SedgeMetalValidationErrorCount();
    // SDL is started only when a window is requested, so a null window also means there is no SDL
    // to quit.
    if (window != nullptr)
    {
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
    CallRuntimeCleanups();
    MemoryManagerFrameMaintenance(true);
    MemoryManagerThreadCleanup();
    return validationErrors == 0;
}
}

int main(int argc, char** argv)
{
    SetupArgv(argc, argv);
    SetMainThread();
    EnsureMainThreadAllocators();
    CallRuntimeInitializers();
    const char* output = "vulkanframe.png";
    int32_t width = 320, height = 240, mode = 0;
    double hold = 0.0;
    const char* scene = nullptr;
    // Options that match no branch are skipped when they begin with a dash. That includes -window,
    // which is looked up later through HasArgument. The last scene option and the last plain
    // argument win.
    for (int i = 1; i < argc; ++i)
    {
        // The scene name is the option without its dash: "-heaps" becomes "heaps", pointing into
        // argv rather than at a copy.
        if (std::strcmp(argv[i], "-indirect") == 0 || std::strcmp(argv[i], "-tessellated") == 0 || std::strcmp(argv[i], "-heaps") == 0 ||
            std::strcmp(argv[i], "-stereo") == 0 || std::strcmp(argv[i], "-layers") == 0)
            scene = argv[i] + 1;
        else
        if (std::strcmp(argv[i], "-size") == 0 && i + 2 < argc)
        {
            // For "-size 640 480" at i = 1 this reads argv[2] and argv[3], moves i to 3, and the
            // loop goes on at 4.
            width = std::atoi(argv[i + 1]);
            height = std::atoi(argv[i + 2]);
            i += 2;
        }
        else if (std::strcmp(argv[i], "-mode") == 0 && i + 1 < argc)
            mode = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-hold") == 0 && i + 1 < argc)
            hold = std::atof(argv[++i]);
        else if (argv[i][0] != '-')
            output = argv[i];
    }
    // atoi gives 0 for text that is not a number, so a malformed size is caught by the lower
    // bound, while a malformed mode becomes mode 0. Bad usage exits with 2, run-time failures with
    // 1.
    if (width < 8 || height < 8 || width > 4096 || height > 4096 || mode < 0 || mode > 2 || (scene != nullptr && mode != 0))
    {
        std::fprintf(stderr,
            "usage: sedge-vulkanframe [-mode 0|1|2] [-size W H] [-window [-hold S]] [-indirect|-tessellated|-heaps|-stereo|-layers] [output.png]\n");
        return 2;
    }
    SedgeSetMainDisplaySize(width, height);
    SedgeSetPresentImagePathMTL(output);
    SDL_Window* window = nullptr;
    if (HasArgument("window"))
    {
        // The || creates the window only after SDL_Init succeeds, and SDL_GetError below describes
        // whichever of the two failed.
        if (SDL_Init(SDL_INIT_VIDEO) != 0 ||
            (window = SDL_CreateWindow("sedge-vulkanframe", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, width, height,
                 SDL_WINDOW_VULKAN | SDL_WINDOW_SHOWN)) == nullptr)
        {
            std::fprintf(stderr, "no window: %s\n", SDL_GetError());
            return 1;
        }
        SedgeSetMainDisplayWindowMTL(window);
    }
    RegisterGfxDeviceMetal();
    SetGfxThreadingMode(mode);
    GfxDevice* created = CreateGfxDeviceForRenderer(kGfxRendererMetal, 0);
    if (created == nullptr)
    {
        std::fprintf(stderr, "could not create the Vulkan device\n");
        return 1;
    }
    SetMainGfxDevice(created);
    GfxDevice& device = *created;
    PrintCaps();

    if (scene != nullptr)
    {
        device.BeginFrame();
        std::string summary;
        GfxDeviceMetal* metal = GetGfxDeviceMetal();
        // The frame begun above is presented and ended inside the callback, while the scene's
        // programs and buffers still exist.
        const bool drawn = metal != nullptr && DrawFrameScene(*metal, scene, width, height, summary, [&] {
            device.PresentFrame();
            device.EndFrame();
        });
        std::printf("Scene %s: %s, written to %s\n", scene, summary.c_str(), output);
        // Shutdown stands on the left of && so that it runs even when the scene failed to draw.
        return Shutdown(window) && drawn ? 0 : 1;
    }

    device.BeginFrame();
    // The checker texture: opaque white and red cells of 4x4 texels.
    const TextureID texture = device.CreateTextureID();
    std::vector<uint8_t> texels(8 * 8 * 4);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
        {
            uint8_t* t = &texels[size_t(y * 8 + x) * 4];
            // Texel (5, 2) gives 1 + 0, which is odd, so red; texel (5, 6) gives 1 + 1, which is
            // even, so white.
            const bool white = ((x / 4) + (y / 4)) % 2 == 0;
            t[0] = 255;
            t[1] = t[2] = white ? 255 : 0;
            t[3] = 255;
        }
    device.UploadTexture2D(texture, 2, texels.data(), int32_t(texels.size()), 8, 8, 8, 1, 0);

    RenderSurfaceHandle msaa = device.CreateRenderColorSurface(0, width, height, 4, 1, 2, 8, 0);
    RenderSurfaceHandle msaaDepth = device.CreateRenderDepthSurface(0, width, height, 4, 1, 2, 92, 0);
    // The resolved surface gets a texture ID of its own because the second blit samples it; the
    // multisampled pair is created with ID 0.
    const TextureID resolvedID = device.CreateTextureID();
    RenderSurfaceHandle resolved = device.CreateRenderColorSurface(resolvedID, width, height, 1, 1, 2, 8, 0);

    RenderTargetSetup setup;
    setup.colorSurfaces[0] = msaa.object;
    setup.depthSurface = msaaDepth.object;
    setup.colorCount = 1;
    setup.cubemapFace = -1;
    device.SetRenderTargets(setup);
    const float blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    device.Clear(kGfxClearAll, blue, 1.0f, 0);
    // The quad covers the middle half of the target, half transparent.
    BlitRequest quad;
    quad.source = texture;
    quad.hasRect = true;
    // At 320x240 this is x 80, y 60, 160 wide and 120 high, so the centre pixel lies inside the
    // quad and the corner pixel keeps the clear colour.
    quad.rect = RectInt(width / 4, height / 4, width / 2, height / 2);
    quad.tint[3] = 0.5f;
    quad.blend = true;
    quad.textureSampler = true;
    device.IssuePluginEventAndData(BlitOnDevice, 1, &quad, 0);
    // Must follow the quad and precede the copy, which reads the resolved texture and not the
    // multisampled surface.
    device.ResolveColorSurface(msaa.object, resolved.object);

    RenderTargetSetup display;
    display.colorSurfaces[0] = device.GetBackBufferColorSurface();
    display.depthSurface = device.GetBackBufferDepthSurface();
    display.colorCount = 1;
    display.cubemapFace = -1;
    device.SetRenderTargets(display);
    BlitRequest copy;
    // The other fields keep their defaults: no rectangle, a tint of all ones and no blending.
    copy.source = resolvedID;
    device.IssuePluginEventAndData(BlitOnDevice, 2, &copy, 0);

    std::vector<uint8_t> pixels(size_t(width) * size_t(height) * 4);
    // The image works on the memory of pixels, with rows of width * 4 bytes; the readback lands
    // there and the two samples below are taken from it.
    ImageReference image(width, height, width * 4, kTexFormatRGBA32, pixels.data());
    const bool readBack = device.ReadbackImage(image, 0, 0, width, height, 0, 0);
    // The drawable is taken late: passes and readbacks of the back buffer leave it in the swapchain.
    bool lateDrawable = SedgeMainDisplaySurfaceMTL().currentDrawable < 0;
    device.PresentFrame();
    device.EndFrame();

    uint32_t center = 0, corner = 0;
    // At 320x240 the offset is (120 * 320 + 160) * 4 = 154240. The four bytes print as one native
    // integer, so on a little-endian machine opaque blue shows as ffff0000.
    std::memcpy(&center, &pixels[(size_t(height / 2) * size_t(width) + size_t(width / 2)) * 4], 4);
    std::memcpy(&corner, &pixels[0], 4);
    std::printf("Frame: centre pixel %08x, corner pixel %08x, blits %s, written to %s\n", center, corner,
        quad.drawn && copy.drawn ? "drawn" : "MISSING", output);

    if (window != nullptr)
    {
        // A frame that draws nothing into the display presents nothing into the window.
        device.BeginFrame();
        // Checked before PresentFrame, and combined with the first frame's result so that an
        // earlier failure is not overwritten.
        lateDrawable = lateDrawable && SedgeMainDisplaySurfaceMTL().currentDrawable < 0;
        device.PresentFrame();
        device.EndFrame();
        if (!lateDrawable)
            std::printf("Window: ERROR: a drawable was taken before the present needed it\n");
        std::printf("Window: %d frame(s) presented through the window's surface\n", SedgePresentedFrameCountMTL() > 0 ? SedgeWindowPresentCountMTL() : 0);
        // Waits in steps of 50 ms, about 20 for a hold of one second, pumping events so the window
        // stays responsive. The default of 0 skips the loop.
        for (double waited = 0.0; waited < hold; waited += 0.05)
        {
            SDL_PumpEvents();
            SDL_Delay(50);
        }
    }
    // The surfaces and textures are released after the last EndFrame and while the device still
    // exists; resolvedID is freed only once the surface using it is gone.
    device.DestroyRenderSurface(msaa);
    device.DestroyRenderSurface(msaaDepth);
    device.DestroyRenderSurface(resolved);
    device.DeleteTexture(texture);
    device.FreeTextureID(resolvedID);
    // Two frames ran, but exactly one window present is expected, since the second drew nothing.
    // The count is read before Shutdown takes the device down.
    const bool windowOk = window == nullptr || (SedgeWindowPresentCountMTL() == 1 && lateDrawable);
    // Kept out of the return expression, where an earlier false operand would skip the teardown.
    const bool clean = Shutdown(window);
    return readBack && quad.drawn && copy.drawn && windowOk && clean ? 0 : 1;
}
