#pragma once
// The shell's side of the explicit-API device: it opens Vulkan, makes the instance,
// picks the physical device and makes the logical device and its render queue
// before the engine's device is created, and owns the main display's size.
// Validation layers are on when SEDGE_VULKAN_VALIDATION is set (the tests set it);
// every validation error is printed and counted.
#include <cstdint>

#include "Runtime/GfxDevice/SedgeFrameStats.h"
#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

struct RenderSurfaceBase;

// The main display's record, shared by the shell and the device: the device made
// by the selection, the queue the engine's frames go to and a second one of the
// same family (the same queue where the family has one), the window's surface
// and the colour format of its swapchain, the drawable of the frame (a swapchain
// image index, -1 none) and its image, and the engine render surfaces the device
// draws the display into (its back buffer, which the device makes and names here),
// the display-side colour surface (a stand-in at the display's size carrying a link
// back to this record, until the present's blit takes the drawable into it), and, while the engine renders at another size than the display's, the image that
// frame ends in (the back buffer's single-sampled colour: what a multisampled one
// resolves into), which the present scales to the window.
struct SedgeDisplaySurfaceMTL
{
    RenderSurfaceBase* renderColorSurface = nullptr;
    RenderSurfaceBase* renderDepthSurface = nullptr;
    RenderSurfaceBase* systemColorBuffer = nullptr;
    VkDevice metalDevice = VK_NULL_HANDLE;
    VkQueue renderQueue = VK_NULL_HANDLE;
    VkQueue presentQueue = VK_NULL_HANDLE;
    VkSurfaceKHR metalLayer = VK_NULL_HANDLE;
    VkFormat colorPixelFormat = VK_FORMAT_UNDEFINED;
    int64_t currentDrawable = -1;
    VkImage displayColorTexture = VK_NULL_HANDLE;
    VkImage renderTargetTexture = VK_NULL_HANDLE;
};
const SedgeDisplaySurfaceMTL& SedgeMainDisplaySurfaceMTL();

// The device names the resolution target (null: none) after each rebuild of its back
// buffer, on its own thread; the shell's main thread takes it with its size and the
// count of namings, and binds the screen manager's lower-resolution blit texture to it.
struct SedgeRenderTargetMTL
{
    VkImage renderTargetTexture = VK_NULL_HANDLE;
    int32_t width = 0;
    int32_t height = 0;
    uint32_t generation = 0;
};
void SedgeSetMainRenderTargetMTL(VkImage renderTargetTexture, int32_t width, int32_t height);
SedgeRenderTargetMTL SedgeMainRenderTargetMTL();
// The count of namings alone, without the lock (what a repaint checks first).
uint32_t SedgeMainRenderTargetGenerationMTL();

// Selects the device (the shell's "Metal" choice); false when Vulkan cannot be had.
bool SedgeSelectMetalDevice();
// The device made by the selection, or null.
VkDevice SedgeGetMetalDevice();
VkQueue SedgeMainDisplayRenderQueue();
VkQueue SedgeMainDisplayPresentQueue();
// Readable names of the selected device.
const char* SedgeMetalDeviceName();
const char* SedgeMetalDriverName();
// Tears the instance and device down again (after the engine's device is gone).
void SedgeReleaseMetalDevice();

// The main display's size in pixels (headless: the off-screen back buffer).
void SedgeSetMainDisplaySize(int32_t width, int32_t height);
void SedgeGetMainDisplaySize(int32_t& width, int32_t& height);
// The size the engine renders the main display at: a script's resolution when one is
// set (0 x 0 clears it), else the display's. The device's back buffer follows it from
// the next frame on; the present scales it to the window.
void SedgeSetMainRenderingSizeMTL(int32_t width, int32_t height);
void SedgeGetMainRenderingSizeMTL(int32_t& width, int32_t& height);

// The main display's samples a pixel (the quality settings' anti-aliasing, 1 none; at
// least 1). The back buffer follows it from the next frame on; its samples are
// resolved for present and for reading it back.
void SedgeSetMainDisplaySampleCountMTL(int32_t samples);
int32_t SedgeGetMainDisplaySampleCountMTL();

// The device's back-buffer surfaces become the record's (null, null when they go);
// the device takes them from the record as each frame begins.
void SedgeSetMainDisplayRenderSurfacesMTL(RenderSurfaceBase* color, RenderSurfaceBase* depth);
RenderSurfaceBase* SedgeMainDisplayColorSurface();
RenderSurfaceBase* SedgeMainDisplayDepthSurface();
// The device's display-side colour surface becomes the record's (null when it goes).
void SedgeSetMainDisplaySystemColorBufferMTL(RenderSurfaceBase* surface);
// Makes the surfaces (a null colour: depth only) the Vulkan device's current render
// targets, bound on the device itself (not through a render thread's queue): the
// caller is the device's own thread.
void SedgeBindDisplaySurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth);
// The main display's surfaces as the current render targets (before reading the back buffer).
void SedgeBindMainDisplay();

// Headless present: when a path is set, every presented frame of the main display
// is written there as a PNG (pixels RGBA8, bottom row first).
void SedgeSetPresentImagePathMTL(const char* path);
bool SedgeWantsPresentImageMTL();
bool SedgePresentImageMTL(const uint8_t* pixels, int32_t width, int32_t height);
int32_t SedgePresentedFrameCountMTL();
// The shell's present callback for this device: each present hands it the frame's
// statistics once the frame is submitted and its drawable queued (a swapchain's
// images may only be rebuilt then). Null: the device presents alone.
void SetPresentCallbackMTL(SedgePresentCallback callback);
SedgePresentCallback GetPresentCallbackMTL();

// A window for the main display (SDL2, made with its Vulkan flag), set before the
// device is selected: the instance then carries SDL's surface extensions, the device
// the swapchain, and frames are presented into the window.
struct SDL_Window;
void SedgeSetMainDisplayWindowMTL(SDL_Window* window);
bool SedgeHasDisplayWindowMTL();

// The frame's present into the window. StartFrameRenderingMTL forgets the drawable;
// SedgeAcquireDrawableTexture takes the next swapchain image (its wait semaphore for
// the frame's submission); PresentMTL queues it, waiting on `renderDone`.
struct SedgeDrawableMTL
{
    VkImage image = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent {0, 0};
    VkSemaphore acquired = VK_NULL_HANDLE;
    VkSemaphore renderDone = VK_NULL_HANDLE;
};
// The colour format of the window's images among those its surface offers: the
// 8-bit BGRA or RGBA unorm the back buffer is blitted into as it stands (its bytes
// are already the display's), else the first offered. UNDEFINED when none is.
VkSurfaceFormatKHR SedgeDisplayPixelFormat(const VkSurfaceFormatKHR* offered, uint32_t count);
// Every frame starts with the display side standing in for the drawable again: no image,
// the display's size, linked back to the record.
void StartFrameRenderingMTL();
// The frame's drawable, taken from the swapchain the first time it is asked for; false
// when there is no window or no image this time (nothing is presented then).
bool SedgeAcquireDrawableTexture(uint32_t frameSlot, SedgeDrawableMTL& out);

// Engine render surfaces over images the device does not own (null surface: a new one).
// A null image leaves a surface of that size without one (a stand-in).
RenderSurfaceBase* SedgeWrapMetalTexture(RenderSurfaceBase* surface, bool isColor, VkImage texture, VkFormat format, int32_t width,
    int32_t height);
// As colour, keeping `record` as the surface's link back to the display whose drawable it
// stands for (null: none, the surface holds its own image).
RenderSurfaceBase* SedgeWrapMetalColor(RenderSurfaceBase* surface, VkImage texture, VkFormat format, int32_t width, int32_t height,
    SedgeDisplaySurfaceMTL* record);
// A surface's image gone and its size set (null surface: a new one of that size).
RenderSurfaceBase* SedgeSizeDisplaySurface(RenderSurfaceBase* surface, bool isColor, int32_t width, int32_t height);
// A surface linked to a display takes that display's drawable (late: its first use) and
// drops the link; true when the surface holds the drawable. Without one it stays as it was.
bool SedgeResolveSurfaceDrawable(RenderSurfaceBase* surface, uint32_t frameSlot, SedgeDrawableMTL& out);
// Queues the drawable, held first so the frame before it stays in the window at least
// 1 / target frame rate seconds (a swapchain present has no minimum duration of its own).
bool PresentMTL();
// Queues the display's drawable at once, after the frame's submission (a swapchain out
// of date is made again); false when there is none or it did not go.
bool SedgePresentDisplayDrawableMTL();
// Seconds a present asked for at `now` waits when the one before went at `previous`
// (below 0: none yet); a target below 1 paces at 30 a second. Never more than one
// frame's duration, whatever the clocks say.
double SedgePresentHoldMTL(double now, double previous, int32_t targetFPS);
void EndFrameRenderingMTL();
// Every display's start and end of frame rendering (the device's frame begins and presents).
void SedgeStartFrameRendering();
void SedgeEndFrameRendering();
int32_t SedgeWindowPresentCountMTL();

// Validation messages of severity error seen since start-up.
int32_t SedgeMetalValidationErrorCount();
