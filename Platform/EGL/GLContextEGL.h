#pragma once
// The shell's OpenGL ES context services over EGL: the rendering API the shell
// selected, the master context (made, made current, released, destroyed), the
// display framebuffer and present. On the phone these sit on EAGL and the view's
// render buffer; here the context is surfaceless (Mesa's EGL_PLATFORM_SURFACELESS)
// and the display is an offscreen framebuffer that present can write to a PNG.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/GfxDevice/SedgeFrameStats.h"

// Values of the shell's rendering-API choice. 6 is this shell's choice of
// OpenGL ES 3.2 (the device clamps any value outside 2-5 to its highest ES level).
enum ShellRenderingAPI : int32_t
{
    kShellRenderingAPIGLES2 = 2,
    kShellRenderingAPIGLES3 = 3,
    kShellRenderingAPIMetal = 4,
    kShellRenderingAPIGLES32 = 6,
};

// A window the master context draws to instead of the surfaceless display: the
// window layer makes the context (current on return), makes it current again,
// releases it, swaps and reports the drawable's size in pixels. The display
// framebuffer stays an offscreen one of the window's size at context creation;
// present copies it to the window (scaled when the window changed size) and swaps.
struct ShellWindowGLES
{
    bool (*createContext)(int32_t api, void* user) = nullptr;
    void (*destroyContext)(void* user) = nullptr;
    bool (*makeCurrent)(void* user) = nullptr;
    void (*release)(void* user) = nullptr;
    void (*swap)(void* user) = nullptr;
    void (*drawableSize)(int32_t* width, int32_t* height, void* user) = nullptr;
    void* user = nullptr;
};
// Set before the master context is made; null goes back to the surfaceless display.
void SetShellWindowGLES(const ShellWindowGLES* window);
bool HasShellWindowGLES();

// The context handle of "no context".
constexpr uint64_t kNoGLContext = 0xdeaddeaddeaddeadull;

int32_t GetSelectedRenderingAPI();
void SetSelectedRenderingAPI(int32_t api);

// The display the master context draws to. Set before the context is made.
void SetDisplaySizeGLES(int32_t width, int32_t height);
// Present writes the display to this PNG file; empty writes nothing.
void SetPresentImagePathGLES(const core::string& path);
core::string GetPresentImagePathGLES();

// Makes the master context for API 2 or 3 (and its display framebuffer) and makes
// it current on the calling thread. True when the shell holds a GL context.
bool CreateMasterGraphicsContext(int32_t api);
void DestroyMasterGraphicsContext();
bool MakeMasterGraphicsContextCurrent();
// Makes no context current on the calling thread.
void ReleaseGraphicsContext();
// The master context's handle (kNoGLContext before it exists).
uint64_t GetMasterGraphicsContext();

// A new context with `share`'s API that shares its objects; with kNoGLContext a
// context of `api` that shares nothing. kNoGLContext when none could be made.
uint64_t SedgeCreateDisplayContext(uint64_t share, int32_t api);
void SedgeDestroyDisplayContext(uint64_t context);
// Makes the context current on the calling thread (kNoGLContext: none).
bool SedgeSetCurrentContext(uint64_t context);
// The calling thread's current context, kNoGLContext when there is none.
uint64_t SedgeCurrentContext();
// Defined by the OpenGL ES device: records the context as its current one, so
// that its cached state follows a switch it did not make; 1, or 0 (nothing
// recorded) for the "no context" handle or without a device.
int32_t SedgeSetCurrentContextGLES(uint64_t context);

// GL work on a context of its own: entering makes the wanted context current
// when another is, leaving puts the previous one back; the device hears of both
// switches (of the way back only when there was a previous context).
class GLESContextScope
{
public:
    explicit GLESContextScope(uint64_t wanted);
    ~GLESContextScope();
    GLESContextScope(const GLESContextScope&) = delete;
    GLESContextScope& operator=(const GLESContextScope&) = delete;

private:
    uint64_t m_Previous;
    uint64_t m_Wanted;
};

// The OpenGL ES device's context, as its virtual operations ask for it.
// Device initialization: the main context (made here for `api` with its display
// framebuffer) becomes the device's and the thread's rendering context, current
// on return; false when there is no main context.
bool SedgeInitDeviceContextGLES(int32_t api);
// The device's main context (kNoGLContext before it exists): the source of API
// and shared objects for display contexts.
uint64_t SedgeMainContextGLES();
// Thread ownership: the rendering context made current (the main one when none
// was recorded), or no context current.
bool SedgeAcquireContextGLES();
void SedgeReleaseContextGLES();
uint64_t SedgeCurrentContextGLES();
// An EGL context is not lost behind the device's back: always valid, never to be reset.
bool SedgeDeviceStateValidGLES();
bool SedgeDeviceNeedsResetGLES();

// The offscreen display framebuffer of the master context. The engine draws
// into `framebuffer`; with more than one sample its buffers are multisampled
// and present resolves them into the resolve framebuffer before showing or
// reading the frame.
struct DisplayFramebufferGLES
{
    uint32_t framebuffer = 0;
    uint32_t colorRenderbuffer = 0;
    uint32_t depthRenderbuffer = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t sampleCount = 1;
    uint32_t resolveFramebuffer = 0;
    uint32_t resolveColorRenderbuffer = 0;
    // With a rendering size set, the single-sampled colour the frame ends in is
    // this texture (the resolution target, sampled as the screen manager's
    // lower-resolution blit texture) in place of the colour renderbuffer; else 0.
    uint32_t renderColorTexture = 0;
};
// The display's samples per pixel from the next present on (1 or less: none;
// more than the context allows: its maximum). The framebuffer keeps its name.
void SetDisplaySampleCountGLES(int32_t samples);
// Rises each time the display's buffers are rebuilt (at a present, on the
// context's thread): the main thread reads GetDisplayFramebufferGLES after it.
uint32_t GetDisplayFramebufferGenerationGLES();
// Called on the context's thread once a frame is resolved into the display's
// single-sample buffer, before it is shown (null: nobody listens).
void SetFrameResolvedHookGLES(void (*hook)(void* user), void* user);
const DisplayFramebufferGLES& GetDisplayFramebufferGLES();
// The size the display framebuffer is to have: the rendering size the shell
// set, else the window's drawable in pixels; false when neither exists.
bool GetWindowDrawableSizeGLES(int32_t* width, int32_t* height);
// The engine renders at this size (0 x 0: the window's); present scales it to the window.
void SetRenderingSizeGLES(int32_t width, int32_t height);
// Gives the display framebuffer a new size, keeping its names (the master
// context current on the calling thread); false when it has none or the size is empty.
bool ResizeDisplayFramebufferGLES(int32_t width, int32_t height);

// What the device hands over with every present.
struct FrameStatisticsGLES
{
    int32_t drawCalls = 0;
    int32_t batches = 0;
    int64_t triangles = 0;
    int64_t vertices = 0;
    int32_t renderTargetSwitches = 0;
    int32_t presentedFrames = 0;
    // Seconds the device spent in this frame, and in its batches.
    double renderThreadTime = 0.0;
    double batchTime = 0.0;
    // The presenting device's frame-time baseline (seconds since start-up); negative: none.
    double frameTimeBaseline = -1.0;
};
void SetPresentCallbackGLES(SedgePresentCallback callback);
// Records the statistics, fills the frame-statistics record and hands it to the
// present callback (without one, presents the display).
void SedgePresentFrameGLES(const FrameStatisticsGLES& stats);
// Presents the master context's display: the resolve, the window (scaled to it)
// and, with an image path set, its pixels written there as a PNG.
void SedgePresentDisplayGLES();
// Copies the colour of one framebuffer onto another at its size (a rendering size
// other than the display's is scaled, filtered); the current bindings are kept.
void SedgeBlitToDisplay(uint32_t source, int32_t sourceWidth, int32_t sourceHeight, uint32_t destination, int32_t width,
    int32_t height);
const FrameStatisticsGLES& GetLastFrameStatisticsGLES();

// The phone's shell counts every GPU as a tile-based PowerVR-family GPU whatever
// its strings say; this shell keeps the driver's own answer.
inline bool ShellTreatsGPUAsPowerVR() { return false; }

// The shell's side of graphics start-up. The extension flags its display buffers
// follow, set by InitRenderingGLES from the selected API (ES 3 has all three).
struct ShellGLESExtensionFlags
{
    bool discardSupported = false;
    bool multisampleSupported = false;
    bool packedDepthStencilSupported = false;
};
const ShellGLESExtensionFlags& GetShellGLESExtensionFlags();
// Whether a space-separated extension list holds the name as a whole entry (a
// name that is the prefix of a longer one does not count).
bool ExtensionListHasName(const char* list, const char* name);
// Whether the current context names the extension (whole names only); false with
// the "no-extensions" argument or without a current context.
bool SedgeGLESHasExtension(const char* name);
// Refused (false, with an error) when the selected API is not OpenGL ES.
bool InitRenderingGLES();
// The explicit-API device's share of the flags (multisampling); refused (false,
// with an error) when the selected API is another.
bool InitRenderingMTL();
// Set once the engine reported its graphics device up; display surfaces are
// recreated, and presented frames offered for capture, only after it.
bool IsShellRenderingReady();
bool IsShellPresentReady();
// The shell's receiver of engine messages: "callbackGfxInited" runs the GL
// start-up above (Metal: sets the multisample flag) and marks rendering and
// present ready; with no rendering API selected it does nothing. Unknown messages
// are ignored.
void ShellGraphicsMessage(const char* message);
// Makes ShellGraphicsMessage the device start-up's shell handler; done by the
// shell before it creates the graphics device. Destroying the master context
// clears the ready flags: a new device reports again.
void InstallShellGraphicsHandler();

// Entry points that the process image does not export (EGL's loader).
void* GetEGLProcAddress(const char* name);

// Writes rows of RGBA8 pixels, the first row at the bottom (GL order), as a PNG.
bool WriteRGBA8PNG(const char* path, const uint8_t* pixels, int32_t width, int32_t height);
