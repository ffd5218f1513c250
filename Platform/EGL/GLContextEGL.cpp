/*
 * Owns the master OpenGL ES context and the off-screen framebuffer that serves as the display,
 * either on Mesa's surfaceless EGL or on a context made by a window layer. One shared ShellGLState
 * holds it all. Presenting a frame collects GPU timings, then resolves the samples, blits to the
 * window if there is one, writes the optional PNG and last rebuilds the buffers for a changed
 * sample count; a present callback, when set, stands in for everything after the timings. The
 * window must be set before the master context is created, because that choice decides how the
 * context is made, switched and destroyed.
 */
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/EGL/DriverFenceGuardEGL.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <GLES2/gl2ext.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Profiler/ProfilerManager.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
// The presenting thread's frame times. The GPU's come from timer queries on the
// master context (a ring: results arrive frames later), each spanning one
// present to the next.
struct FrameTimerGLES
{
    enum { kQueries = 3 };
    // Set at the first check with the master current, so the extension is looked up once per
    // master context; ReleaseFrameTimer clears it.
    bool probed = false;
    bool supported = false;
    PFNGLGETQUERYOBJECTUI64VEXTPROC getQueryObjectui64v = nullptr;
    GLuint queries[kQueries] = {};
    // The presented frame each query times; 0: free.
    uint64_t queryFrame[kQueries] = {};
    // Index of the query between its begin and its end, -1 for none. GL allows one active
    // time-elapsed query at a time, so one index is enough.
    int running = -1;
    // In units of 100 ns: an answer of 16,600,000 ns is kept as 166,000.
    uint64_t gpuFrameTime = 0;
    // The presented frame that gpuFrameTime belongs to. It only rises while the timer lives, so a
    // late answer for an older frame cannot replace a newer one.
    uint64_t gpuTimedFrame = 0;
    // In seconds since startup; negative before the first present, when there is no earlier frame
    // to measure from.
    double lastPresent = -1.0;
    double lastComplete = 0.0;
};

// Only the wanted samples and the generation are atomic. The other fields have no lock, so callers
// on several threads must order their own access to them.
struct ShellGLState
{
    int32_t selectedAPI = kShellRenderingAPIGLES3;
    // Borrowed from the window layer when there is a window. The surfaceless one stays open after
    // the master context is destroyed and serves the next.
    EGLDisplay display = EGL_NO_DISPLAY;
    // Null is a valid value: contexts are then created with EGL_NO_CONFIG_KHR.
    EGLConfig config = nullptr;
    EGLContext master = EGL_NO_CONTEXT;
    // The device's context and the one its rendering thread works on (both the master here).
    EGLContext deviceContext = EGL_NO_CONTEXT;
    EGLContext renderingContext = EGL_NO_CONTEXT;
    // The API the master was created with. Selecting another API later does not change it, so
    // checks on the live context read this field and not selectedAPI.
    int32_t masterAPI = 0;
    DisplayFramebufferGLES framebuffer;
    // Asked for from the main thread; the context's thread applies it at present.
    std::atomic<int32_t> wantedSamples {1};
    // The wish the buffers were last built for (the context may offer fewer samples).
    int32_t builtForSamples = 1;
    // Rises after each rebuild of the display's buffers (on the context's thread).
    std::atomic<uint32_t> framebufferGeneration {0};
    void (*frameResolved)(void* user) = nullptr;
    void* frameResolvedUser = nullptr;
    int32_t displayWidth = 640;
    int32_t displayHeight = 480;
    // The rendering size the shell set; 0: the window's.
    int32_t renderWidth = 0;
    int32_t renderHeight = 0;
    core::string presentPath;
    FrameStatisticsGLES lastStats;
    ShellGLESExtensionFlags extensions;
    bool renderingReady = false;
    bool presentReady = false;
    bool hasWindow = false;
    ShellWindowGLES window;
    FrameTimerGLES timer;
};

ShellGLState& State()
{
    // Built at the first call, so static initialisers elsewhere can use it whatever their order.
    static ShellGLState state;
    return state;
}

// Contexts cross the public interface as plain integers. EGL_NO_CONTEXT and kNoGLContext map to
// each other in both directions, so a failed creation comes out as kNoGLContext.
uint64_t Handle(EGLContext context)
{
    return context == EGL_NO_CONTEXT ? kNoGLContext : uint64_t(reinterpret_cast<uintptr_t>(context));
}

EGLContext FromHandle(uint64_t handle)
{
    return handle == kNoGLContext ? EGL_NO_CONTEXT : reinterpret_cast<EGLContext>(uintptr_t(handle));
}

// The surfaceless display of Mesa: no window system and no GPU needed.
bool OpenDisplay(ShellGLState& s)
{
    if (s.display != EGL_NO_DISPLAY)
        return true;
    // The call belongs to an EGL extension and is looked up at run time; without it the function
    // fails just as it does when no display is found.
    auto getPlatformDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    EGLDisplay display = getPlatformDisplay
        ? getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr) : EGL_NO_DISPLAY;
    if (display == EGL_NO_DISPLAY)
    {
        PrintConsole("EGL: no surfaceless display (is Mesa's EGL installed?)\n");
        return false;
    }
    EGLint major = 0, minor = 0;
    if (!eglInitialize(display, &major, &minor))
    {
        PrintConsole("EGL: eglInitialize failed (0x%x)\n", eglGetError());
        return false;
    }
    // A surface type of 0 asks for no kind of surface. EGL's default would demand window support,
    // which rendering into framebuffer objects does not need.
    const EGLint attributes[] = {
        EGL_SURFACE_TYPE, 0, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8, EGL_NONE,
    };
    EGLint count = 0;
    EGLConfig config = nullptr;
    if (!eglChooseConfig(display, attributes, &config, 1, &count) || count == 0)
        config = nullptr;  // a configless context still works on Mesa
    eglBindAPI(EGL_OPENGL_ES_API);
    // Stored only after initialisation succeeded, so a failed attempt leaves the display unset and
    // the next call tries again.
    s.display = display;
    s.config = config;
    return true;
}

EGLContext MakeContext(ShellGLState& s, int32_t api)
{
    // Every API except ES 2 asks for major version 3, kShellRenderingAPIGLES32 included.
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, api == kShellRenderingAPIGLES2 ? 2 : 3, EGL_NONE};
    return eglCreateContext(s.display, s.config ? s.config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
}

// Leaves `name` bound; the functions that build the buffers save the earlier binding and restore
// it.
void StoreRenderbuffer(uint32_t name, int32_t samples, GLenum format, int32_t width, int32_t height)
{
    glBindRenderbuffer(GL_RENDERBUFFER, name);
    if (samples > 1)
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, width, height);
    else
        glRenderbufferStorage(GL_RENDERBUFFER, format, width, height);
}

// The packed depth and stencil buffer of the display, at its samples.
void CreateDepthBufferGLES(ShellGLState& s, int32_t samples, int32_t width, int32_t height)
{
    DisplayFramebufferGLES& fb = s.framebuffer;
    // An existing name is reused and only its storage changes, so the depth and stencil
    // attachments made in CreateDisplayBuffersGLES stay in place across rebuilds.
    if (fb.depthRenderbuffer == 0)
        glGenRenderbuffers(1, &fb.depthRenderbuffer);
    StoreRenderbuffer(fb.depthRenderbuffer, samples, GL_DEPTH24_STENCIL8, width, height);
}

void DestroyDepthBufferGLES(ShellGLState& s)
{
    DisplayFramebufferGLES& fb = s.framebuffer;
    if (fb.depthRenderbuffer)
        glDeleteRenderbuffers(1, &fb.depthRenderbuffer);
    fb.depthRenderbuffer = 0;
}

// The resolution target's colour at the rendering size: its name is kept, so
// the texture ID bound to it stays valid across rebuilds.
void StoreRenderColorTextureGLES(ShellGLState& s, int32_t width, int32_t height)
{
    DisplayFramebufferGLES& fb = s.framebuffer;
    // The texture binding is put back at the end, since a rebuild can run between the device's own
    // draws and must not change what it has bound.
    GLint previousTexture = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    if (fb.renderColorTexture == 0)
        glGenTextures(1, &fb.renderColorTexture);
    glBindTexture(GL_TEXTURE_2D, fb.renderColorTexture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // One level: sampled without mips, filtered when scaled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
}

// The bound framebuffer's colour: the texture when there is one, else the renderbuffer.
void AttachColorGLES(uint32_t texture, uint32_t renderbuffer)
{
    if (texture != 0)
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    else
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, renderbuffer);
}

// The single-sampled colour a multisampled display resolves into.
void DestroyRenderBuffersGLES(ShellGLState& s)
{
    DisplayFramebufferGLES& fb = s.framebuffer;
    if (fb.resolveFramebuffer)
        glDeleteFramebuffers(1, &fb.resolveFramebuffer);
    if (fb.resolveColorRenderbuffer)
        glDeleteRenderbuffers(1, &fb.resolveColorRenderbuffer);
    // Both names go to zero together: CreateRenderBuffersGLES looks only at resolveFramebuffer to
    // decide whether to generate the pair.
    fb.resolveFramebuffer = fb.resolveColorRenderbuffer = 0;
}

// Gives the display's buffers their size and the wanted samples: multisampled
// colour and depth, and the single-sampled colour they resolve into.
void CreateRenderBuffersGLES(ShellGLState& s, int32_t width, int32_t height)
{
    DisplayFramebufferGLES& fb = s.framebuffer;
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    const int32_t wanted = s.wantedSamples.load(std::memory_order_relaxed);
    // The wish is capped by the context: 8 wanted with a limit of 4 gives 4, and 4 wanted with a
    // limit of 1 gives plain single-sampled buffers.
    const int32_t samples = wanted > 1 && maxSamples > 1 ? std::min<int32_t>(wanted, maxSamples) : 1;
    // Records the wish, not the samples granted. With 8 wanted and 4 granted, comparing the wish
    // to 4 would rebuild the buffers at every present.
    s.builtForSamples = wanted;
    GLint previousFramebuffer = 0, previousRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    // Colour and depth get the same sample count, as GL calls a framebuffer with mixed counts
    // incomplete.
    StoreRenderbuffer(fb.colorRenderbuffer, samples, GL_RGBA8, width, height);
    CreateDepthBufferGLES(s, samples, width, height);
    // With a rendering size set, the finished colour must end in the texture. A multisampled
    // display resolves into it; a single-sampled one draws straight into it, and its colour
    // renderbuffer is then left unattached.
    const bool resolutionTarget = s.renderWidth > 0 && s.renderHeight > 0;
    if (resolutionTarget)
        StoreRenderColorTextureGLES(s, width, height);
    if (samples > 1)
    {
        // Generated once and kept for later multisampled rebuilds; going back to one sample
        // deletes them below.
        if (fb.resolveFramebuffer == 0)
        {
            glGenRenderbuffers(1, &fb.resolveColorRenderbuffer);
            glGenFramebuffers(1, &fb.resolveFramebuffer);
        }
        StoreRenderbuffer(fb.resolveColorRenderbuffer, 1, GL_RGBA8, width, height);
        glBindFramebuffer(GL_FRAMEBUFFER, fb.resolveFramebuffer);
        AttachColorGLES(resolutionTarget ? fb.renderColorTexture : 0, fb.resolveColorRenderbuffer);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            PrintConsole("EGL: the display's resolve framebuffer is not complete\n");
    }
    else
        DestroyRenderBuffersGLES(s);
    // The colour attachment is set at each rebuild because it can change between texture and
    // renderbuffer. This comes before the texture is deleted below, so the display framebuffer no
    // longer names it. During the first build this repeats the attachment made by
    // CreateDisplayBuffersGLES.
    if (fb.framebuffer != 0)
    {
        glBindFramebuffer(GL_FRAMEBUFFER, fb.framebuffer);
        AttachColorGLES(resolutionTarget && samples == 1 ? fb.renderColorTexture : 0, fb.colorRenderbuffer);
    }
    // Nothing names the target once the engine renders at the window's size again.
    if (!resolutionTarget && fb.renderColorTexture != 0)
    {
        glDeleteTextures(1, &fb.renderColorTexture);
        fb.renderColorTexture = 0;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
    // The samples really in use, which tell ResolveDisplayFramebuffer whether a resolve is needed.
    fb.sampleCount = samples;
    fb.width = width;
    fb.height = height;
    // Raised last, with release order: a thread that reads the new number through
    // GetDisplayFramebufferGenerationGLES also sees the size and samples written before it.
    s.framebufferGeneration.fetch_add(1, std::memory_order_release);
}

// The framebuffer holding the finished frame, the multisampled one resolved
// first; then the render delegate hears the frame is resolved.
GLuint ResolveDisplayFramebuffer(ShellGLState& s)
{
    const DisplayFramebufferGLES& fb = s.framebuffer;
    // A single-sampled frame is already finished, so its own framebuffer is the answer. That is 0
    // when no display exists, which callers take as nothing to present.
    if (fb.sampleCount <= 1 || fb.resolveFramebuffer == 0)
        return fb.framebuffer;
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    // The scissor test also clips blits. Left on, a rectangle set by the device would cut the
    // copied frame, so it is turned off and then put back as it was.
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fb.framebuffer);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fb.resolveFramebuffer);
    // ES 3 resolves samples only between identical rectangles, so this copy never scales; scaling
    // is left to SedgeBlitToDisplay.
    glBlitFramebuffer(0, 0, fb.width, fb.height, 0, 0, fb.width, fb.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    return fb.resolveFramebuffer;
}

// The finished frame, resolved, goes onto the window's framebuffer (scaled when
// the engine renders at another size than the window's).
GLuint PreparePresentGLES(ShellGLState& s)
{
    const GLuint finished = ResolveDisplayFramebuffer(s);
    // The hook runs after the resolve and before the window blit, so what it draws into the
    // finished framebuffer still reaches the window and the image file.
    if (finished != 0 && s.frameResolved != nullptr)
        s.frameResolved(s.frameResolvedUser);
    if (finished != 0 && s.hasWindow && s.master != EGL_NO_CONTEXT)
    {
        int32_t width = 0, height = 0;
        // The size is asked for at each present, so the blit follows a resized window. Destination
        // 0 is the window's own framebuffer.
        s.window.drawableSize(&width, &height, s.window.user);
        SedgeBlitToDisplay(finished, s.framebuffer.width, s.framebuffer.height, 0, width, height);
    }
    return finished;
}

// The display: an RGBA8 colour and a D24S8 renderbuffer of the display size.
void CreateDisplayBuffersGLES(ShellGLState& s)
{
    // Needs the master context current and fresh, zeroed names in the framebuffer record: the
    // names generated here overwrite whatever it held.
    DisplayFramebufferGLES& fb = s.framebuffer;
    fb.width = s.displayWidth;
    fb.height = s.displayHeight;
    // The first set is single-sampled; CreateRenderBuffersGLES replaces this value when it runs
    // below.
    s.builtForSamples = 1;
    GLint previousFramebuffer = 0, previousRenderbuffer = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFramebuffer);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
    glGenRenderbuffers(1, &fb.colorRenderbuffer);
    glBindRenderbuffer(GL_RENDERBUFFER, fb.colorRenderbuffer);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, fb.width, fb.height);
    CreateDepthBufferGLES(s, 1, fb.width, fb.height);
    glGenFramebuffers(1, &fb.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, fb.framebuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, fb.colorRenderbuffer);
    // One packed renderbuffer is attached at both points, as ES 2 has no combined depth and
    // stencil attachment.
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, fb.depthRenderbuffer);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, fb.depthRenderbuffer);
    // More samples or a rendering size need the extra buffers. They are built at the display size
    // here; ResizeDisplayFramebufferGLES brings another size. On this path the generation rises
    // twice in one call, so it should be compared for change and not counted.
    if (s.wantedSamples.load(std::memory_order_relaxed) > 1 || s.renderWidth > 0)
        CreateRenderBuffersGLES(s, fb.width, fb.height);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
        PrintConsole("EGL: the display framebuffer is not complete\n");
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFramebuffer));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(previousRenderbuffer));
    s.framebufferGeneration.fetch_add(1, std::memory_order_release);
}

void DestroyDisplayBuffersGLES(ShellGLState& s)
{
    // The context that made these names must be current, or the deletes would reach another
    // context's objects.
    DisplayFramebufferGLES& fb = s.framebuffer;
    if (fb.framebuffer)
        glDeleteFramebuffers(1, &fb.framebuffer);
    if (fb.colorRenderbuffer)
        glDeleteRenderbuffers(1, &fb.colorRenderbuffer);
    if (fb.renderColorTexture)
        glDeleteTextures(1, &fb.renderColorTexture);
    DestroyDepthBufferGLES(s);
    DestroyRenderBuffersGLES(s);
    // Clears names, size and samples together. The zero framebuffer name then makes presents skip
    // the display and resizes return false until it is created again.
    fb = DisplayFramebufferGLES();
}
}

int32_t GetSelectedRenderingAPI() { return State().selectedAPI; }
void SetSelectedRenderingAPI(int32_t api) { State().selectedAPI = api; }

// Only stores the size for the next creation of the display buffers. Zero or negative values
// become 1, because zero-sized storage would leave the framebuffer incomplete.
void SetDisplaySizeGLES(int32_t width, int32_t height)
{
    State().displayWidth = width > 0 ? width : 1;
    State().displayHeight = height > 0 ? height : 1;
}

// An empty path turns the image off; with any other, each present that goes through
// SedgePresentDisplayGLES overwrites the same file.
void SetPresentImagePathGLES(const core::string& path) { State().presentPath = path; }
core::string GetPresentImagePathGLES() { return State().presentPath; }

// Copies the structure, so the caller need not keep it, but the callbacks and `user` must stay
// valid while the context lives. Changing between window and no window under a live master would
// send its destruction down the wrong branch.
void SetShellWindowGLES(const ShellWindowGLES* window)
{
    ShellGLState& s = State();
    s.hasWindow = window != nullptr;
    s.window = window ? *window : ShellWindowGLES();
}

bool HasShellWindowGLES() { return State().hasWindow; }

namespace
{
// The window layer's context (SDL over EGL): its display and context are EGL's own.
bool CreateWindowContext(ShellGLState& s, int32_t api)
{
    if (!s.window.createContext(api, s.window.user))
        return false;
    // The callback reports only success, so the context is read back from EGL. This relies on
    // createContext leaving its context current on this thread.
    s.master = eglGetCurrentContext();
    s.display = eglGetCurrentDisplay();
    // A window layer running on something other than EGL leaves no current EGL context; its
    // context is destroyed again and the fields cleared, so the state is as before the call.
    if (s.master == EGL_NO_CONTEXT || s.display == EGL_NO_DISPLAY)
    {
        PrintConsole("EGL: the window's context is not an EGL context\n");
        s.window.destroyContext(s.window.user);
        s.master = EGL_NO_CONTEXT;
        s.display = EGL_NO_DISPLAY;
        return false;
    }
    // The window's drawable size replaces any size set earlier, and must be stored before the
    // buffers are created from it.
    int32_t width = 0, height = 0;
    s.window.drawableSize(&width, &height, s.window.user);
    SetDisplaySizeGLES(width, height);
    s.masterAPI = api;
    s.framebuffer = DisplayFramebufferGLES();
    CreateDisplayBuffersGLES(s);
    return true;
}

// Shows the window's framebuffer (the frame was blitted onto it).
void PresentGLES(ShellGLState& s) { s.window.swap(s.window.user); }
}

bool CreateMasterGraphicsContext(int32_t api)
{
    KeepDriverFenceGuard();
    ShellGLState& s = State();
    // A second call keeps the existing master and only makes it current, whatever `api` it asks
    // for.
    if (s.master != EGL_NO_CONTEXT)
    {
        MakeMasterGraphicsContextCurrent();
        return true;
    }
    if (s.hasWindow)
        return CreateWindowContext(s, api);
    if (!OpenDisplay(s))
        return false;
    s.master = MakeContext(s, api);
    if (s.master == EGL_NO_CONTEXT)
    {
        PrintConsole("EGL: eglCreateContext failed (0x%x)\n", eglGetError());
        return false;
    }
    s.masterAPI = api;
    // Must come before the buffers are created, as GL calls act on the current context. With no
    // surface there is no default framebuffer, so the display framebuffer is the only target.
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.master);
    s.framebuffer = DisplayFramebufferGLES();
    CreateDisplayBuffersGLES(s);
    return true;
}

// A query still timing a frame when its context goes is written by the
// rasteriser's threads after the context freed it: it is ended and waited for
// first. The master context is current.
static void ReleaseFrameTimer(ShellGLState& s)
{
    FrameTimerGLES& t = s.timer;
    if (t.supported)
    {
        if (t.running >= 0)
            glEndQuery(GL_TIME_ELAPSED_EXT);
        glFinish();
        glDeleteQueries(FrameTimerGLES::kQueries, t.queries);
    }
    // Also clears `probed`, so a new master context is checked for timer support afresh and
    // generates its own queries.
    s.timer = FrameTimerGLES();
}

void DestroyMasterGraphicsContext()
{
    ShellGLState& s = State();
    if (s.master == EGL_NO_CONTEXT)
        return;
    // The order matters in both branches: make the context current, release queries and buffers,
    // then destroy the context. Here the display belongs to the window layer and is forgotten with
    // it.
    if (s.hasWindow)
    {
        s.window.makeCurrent(s.window.user);
        ReleaseFrameTimer(s);
        DestroyDisplayBuffersGLES(s);
        s.window.destroyContext(s.window.user);
        s.master = s.deviceContext = s.renderingContext = EGL_NO_CONTEXT;
        s.display = EGL_NO_DISPLAY;
        s.renderingReady = s.presentReady = false;
        return;
    }
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.master);
    ReleaseFrameTimer(s);
    DestroyDisplayBuffersGLES(s);
    // Unbound first, because EGL puts off destroying a context while it is still current.
    eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(s.display, s.master);
    s.master = s.deviceContext = s.renderingContext = EGL_NO_CONTEXT;
    // Presenting stays off until the graphics message handler runs again.
    s.renderingReady = s.presentReady = false;
}

bool MakeMasterGraphicsContextCurrent()
{
    ShellGLState& s = State();
    if (s.hasWindow && s.master != EGL_NO_CONTEXT)
        return s.window.makeCurrent(s.window.user);
    // An eglMakeCurrent that changes nothing is skipped, since the call would still flush the
    // context.
    if (s.master != EGL_NO_CONTEXT && eglGetCurrentContext() != s.master)
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, s.master);
    // With no master there is nothing to switch to, and that counts as success.
    return true;
}

// Gives up the calling thread's context. An EGL context can be current on one thread only, so
// another thread can take it over only after this.
void ReleaseGraphicsContext()
{
    ShellGLState& s = State();
    if (s.hasWindow && s.master != EGL_NO_CONTEXT)
        s.window.release(s.window.user);
    else if (s.display != EGL_NO_DISPLAY)
        eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
}

uint64_t GetMasterGraphicsContext() { return Handle(State().master); }

uint64_t SedgeCreateDisplayContext(uint64_t share, int32_t api)
{
    ShellGLState& s = State();
    if (s.display == EGL_NO_DISPLAY && !OpenDisplay(s))
        return kNoGLContext;
    const EGLContext shared = FromHandle(share);
    // The share context's version overrides `api`, so both contexts speak the same one: sharing
    // with an ES 2 context gives ES 2 even when ES 3 was asked for.
    if (shared != EGL_NO_CONTEXT)
    {
        EGLint version = 3;
        eglQueryContext(s.display, shared, EGL_CONTEXT_CLIENT_VERSION, &version);
        api = version == 2 ? kShellRenderingAPIGLES2 : kShellRenderingAPIGLES3;
    }
    const EGLint attributes[] = {EGL_CONTEXT_MAJOR_VERSION, api == kShellRenderingAPIGLES2 ? 2 : 3, EGL_NONE};
    // The new context is not made current, and the caller ends it with SedgeDestroyDisplayContext.
    return Handle(eglCreateContext(s.display, s.config ? s.config : EGL_NO_CONFIG_KHR, shared, attributes));
}

void SedgeDestroyDisplayContext(uint64_t context)
{
    ShellGLState& s = State();
    // The master is refused here: its queries and display buffers must be released first, which
    // DestroyMasterGraphicsContext does.
    if (s.display != EGL_NO_DISPLAY && context != kNoGLContext && FromHandle(context) != s.master)
        eglDestroyContext(s.display, FromHandle(context));
}

bool SedgeSetCurrentContext(uint64_t context)
{
    ShellGLState& s = State();
    // The master goes through its own function so that, with a window, the window layer makes the
    // switch and its record stays right.
    if (s.master != EGL_NO_CONTEXT && FromHandle(context) == s.master)
        return MakeMasterGraphicsContextCurrent();
    // The window layer keeps its own record of what is current and skips a call
    // it thinks changes nothing: it hears of the switch away first.
    if (s.hasWindow && s.master != EGL_NO_CONTEXT && eglGetCurrentContext() == s.master)
        s.window.release(s.window.user);
    // Without a display no context can be current, so only the request for none succeeds.
    if (s.display == EGL_NO_DISPLAY)
        return context == kNoGLContext;
    // kNoGLContext becomes EGL_NO_CONTEXT here, which releases the thread's current context.
    return eglMakeCurrent(s.display, EGL_NO_SURFACE, EGL_NO_SURFACE, FromHandle(context)) == EGL_TRUE;
}

uint64_t SedgeCurrentContext() { return Handle(eglGetCurrentContext()); }

GLESContextScope::GLESContextScope(uint64_t wanted) : m_Previous(SedgeCurrentContext()), m_Wanted(wanted)
{
    // EGL is switched first and SedgeSetCurrentContextGLES told only if that worked. Equal members
    // mark a scope that changed nothing, which also covers a wanted context of none.
    if (m_Wanted != m_Previous && m_Wanted != kNoGLContext && SedgeSetCurrentContext(m_Wanted))
        SedgeSetCurrentContextGLES(m_Wanted);
    else
        m_Wanted = m_Previous; // nothing switched: nothing to put back
}

GLESContextScope::~GLESContextScope()
{
    if (m_Wanted == m_Previous)
        return;
    // Scopes must nest on one thread, as each puts back what was current when it began. If that
    // was no context, the wanted one is simply released.
    SedgeSetCurrentContext(m_Previous);
    if (m_Previous != kNoGLContext)
        SedgeSetCurrentContextGLES(m_Previous);
}

bool SedgeInitDeviceContextGLES(int32_t api)
{
    ShellGLState& s = State();
    if (!CreateMasterGraphicsContext(api))
        return false;
    s.deviceContext = s.master;
    s.renderingContext = s.master;
    // Asks EGL again after the switch, so success means that a context really is current on this
    // thread.
    return SedgeSetCurrentContext(Handle(s.renderingContext)) && SedgeCurrentContext() != kNoGLContext;
}

uint64_t SedgeMainContextGLES() { return Handle(State().deviceContext); }

bool SedgeAcquireContextGLES()
{
    ShellGLState& s = State();
    // A rendering context never set, or cleared with the last master, falls back to the present
    // master. With no master either, there is nothing to acquire and the result is true.
    if (s.renderingContext == EGL_NO_CONTEXT)
        s.renderingContext = s.master;
    return s.renderingContext == EGL_NO_CONTEXT || SedgeSetCurrentContext(Handle(s.renderingContext));
}

void SedgeReleaseContextGLES() { ReleaseGraphicsContext(); }

uint64_t SedgeCurrentContextGLES() { return SedgeCurrentContext(); }

bool SedgeDeviceStateValidGLES() { return true; }

bool SedgeDeviceNeedsResetGLES() { return false; }

const DisplayFramebufferGLES& GetDisplayFramebufferGLES() { return State().framebuffer; }

bool GetWindowDrawableSizeGLES(int32_t* width, int32_t* height)
{
    ShellGLState& s = State();
    *width = *height = 0;
    // The shell's size wins over the window's: 1280x720 set in a 1920x1080 window reports
    // 1280x720, and the present scales the frame up. With neither, the result is false and the
    // size 0x0.
    if (s.renderWidth > 0 && s.renderHeight > 0)
    {
        *width = s.renderWidth;
        *height = s.renderHeight;
        return true;
    }
    if (!s.hasWindow || s.window.drawableSize == nullptr)
        return false;
    s.window.drawableSize(width, height, s.window.user);
    return true;
}

void SetRenderingSizeGLES(int32_t width, int32_t height)
{
    ShellGLState& s = State();
    // Both sides are set or neither: 1280x0 clears the pair and returns to the window's size.
    // Existing buffers do not change until their next rebuild.
    s.renderWidth = width > 0 && height > 0 ? width : 0;
    s.renderHeight = width > 0 && height > 0 ? height : 0;
}

bool ResizeDisplayFramebufferGLES(int32_t width, int32_t height)
{
    ShellGLState& s = State();
    DisplayFramebufferGLES& fb = s.framebuffer;
    if (fb.framebuffer == 0 || width <= 0 || height <= 0)
        return false;
    // The caller may have another context current, while the framebuffers belong to the master;
    // the scope restores the caller's on return.
    GLESContextScope scope(Handle(s.master));
    // New storage drops the old contents, so the next frame must draw the whole display. A pending
    // change of sample count is taken in as well.
    CreateRenderBuffersGLES(s, width, height);
    // Kept so that a display created again later gets this size.
    s.displayWidth = width;
    s.displayHeight = height;
    return true;
}

void SetFrameResolvedHookGLES(void (*hook)(void* user), void* user)
{
    State().frameResolved = hook;
    State().frameResolvedUser = hook != nullptr ? user : nullptr;
}

uint32_t GetDisplayFramebufferGenerationGLES()
{
    return State().framebufferGeneration.load(std::memory_order_acquire);
}

void SetDisplaySampleCountGLES(int32_t samples)
{
    // Counts below 1 become 1. Relaxed order is enough, since the number carries no other data
    // with it.
    State().wantedSamples.store(samples > 1 ? samples : 1, std::memory_order_relaxed);
}

namespace
{
void WritePresentImage(ShellGLState& s, GLuint finished);
}

namespace
{
SedgePresentCallback s_PresentCallback = nullptr;
}

// A callback replaces SedgePresentDisplayGLES in each present, so it must call that function
// itself for the frame to be shown. Null restores the direct present.
void SetPresentCallbackGLES(SedgePresentCallback callback) { s_PresentCallback = callback; }

namespace
{
// Only on the master context: the queries are its own.
bool TimesGPU(ShellGLState& s)
{
    FrameTimerGLES& t = s.timer;
    if (s.master == EGL_NO_CONTEXT || eglGetCurrentContext() != s.master)
        return false;
    if (!t.probed)
    {
        // Set before the lookup, so an unsupported context is not asked again at every frame.
        t.probed = true;
        t.getQueryObjectui64v =
            reinterpret_cast<PFNGLGETQUERYOBJECTUI64VEXTPROC>(GetEGLProcAddress("glGetQueryObjectui64vEXT"));
        // Both tests are needed, since a function pointer alone does not prove support. ES 2 is
        // left out because the query calls used here are core only from ES 3.
        t.supported = s.masterAPI != kShellRenderingAPIGLES2 && t.getQueryObjectui64v != nullptr &&
            SedgeGLESHasExtension("GL_EXT_disjoint_timer_query");
        if (t.supported)
            glGenQueries(FrameTimerGLES::kQueries, t.queries);
    }
    return t.supported;
}

void EndGPUFrame(ShellGLState& s)
{
    FrameTimerGLES& t = s.timer;
    if (t.running >= 0)
        glEndQuery(GL_TIME_ELAPSED_EXT);
    t.running = -1;
    // A disjoint period (the GPU's clock changed) spoils every answer pending now.
    GLint disjoint = 0;
    // Reading the flag also clears it, so it is read once here and the answer applied to each
    // query collected below.
    glGetIntegerv(GL_GPU_DISJOINT_EXT, &disjoint);
    for (int i = 0; i < FrameTimerGLES::kQueries; ++i)
    {
        if (t.queryFrame[i] == 0)
            continue;
        GLuint available = 0;
        glGetQueryObjectuiv(t.queries[i], GL_QUERY_RESULT_AVAILABLE, &available);
        // Asking for a result that is not ready would stall until the GPU finishes, so the query
        // waits for a later present.
        if (!available)
            continue;
        GLuint64 nanoseconds = 0;
        t.getQueryObjectui64v(t.queries[i], GL_QUERY_RESULT, &nanoseconds);
        // Slots are not in frame order. If slot 0 answers for frame 7 and slot 1 for frame 6,
        // frame 7 is kept and frame 6 dropped.
        if (!disjoint && t.queryFrame[i] > t.gpuTimedFrame)
        {
            t.gpuFrameTime = uint64_t(nanoseconds / 100);
            t.gpuTimedFrame = t.queryFrame[i];
        }
        // The slot is freed even when its answer was discarded, or spoiled queries would fill the
        // ring and end the timing.
        t.queryFrame[i] = 0;
    }
}

// Times the GPU's work until the next present as frame `frame`; with every
// query still waiting for its answer, that frame goes untimed.
void BeginGPUFrame(ShellGLState& s, uint64_t frame)
{
    FrameTimerGLES& t = s.timer;
    for (int i = 0; i < FrameTimerGLES::kQueries; ++i)
        if (t.queryFrame[i] == 0)
        {
            glBeginQuery(GL_TIME_ELAPSED_EXT, t.queries[i]);
            t.queryFrame[i] = frame;
            // With no free slot `running` stays -1, and the next EndGPUFrame ends no query.
            t.running = i;
            return;
        }
}
}

void SedgePresentFrameGLES(const FrameStatisticsGLES& stats)
{
    ShellGLState& s = State();
    // The device's counters are this frame's; the presented count runs on.
    const int32_t presented = s.lastStats.presentedFrames + 1;
    s.lastStats = stats;
    s.lastStats.presentedFrames = presented;
    FrameTimerGLES& t = s.timer;
    const double now = GetTimeSinceStartup();
    // The frame starts at the later of the last present and the given baseline. With a present at
    // 10.000 s, a baseline of 10.004 s and now at 10.016 s, the frame took 12 ms and not 16.
    const double frameStart = std::max(t.lastPresent, stats.frameTimeBaseline);
    const bool timesGPU = TimesGPU(s);
    // One query ends before the present and the next begins after it, so the resolve and the
    // window blit are in neither.
    if (timesGPU)
        EndGPUFrame(s);
    SedgeFrameStats frameStats;
    frameStats.cpuTimePresentCalled = SedgeFrameStatsTicks(now);
    frameStats.cpuFrameTime = frameStart >= 0.0 ? SedgeFrameStatsTicks(now - frameStart) : 0;
    // The completion time of the previous present, as this frame's is known only after the
    // statistics are handed out.
    frameStats.cpuTimeFrameComplete = SedgeFrameStatsTicks(t.lastComplete);
    frameStats.gpuFrameTime = t.gpuFrameTime;
    frameStats.gpuTimedFrame = t.gpuTimedFrame;
    frameStats.cpuRenderThreadTime = SedgeFrameStatsTicks(stats.renderThreadTime);
    frameStats.cpuBatchTime = SedgeFrameStatsTicks(stats.batchTime);
    // Negative counts become 0 first; cast directly to unsigned they would turn into huge numbers.
    frameStats.triangles = uint64_t(std::max<int64_t>(stats.triangles, 0));
    frameStats.vertices = uint64_t(std::max<int64_t>(stats.vertices, 0));
    frameStats.drawCalls = stats.drawCalls;
    frameStats.presentedFrames = uint64_t(s.lastStats.presentedFrames);
    frameStats.batches = stats.batches;
    frameStats.renderTargetSwitches = stats.renderTargetSwitches;
    t.lastPresent = now;
    if (s_PresentCallback != nullptr)
        s_PresentCallback(frameStats);
    else
        SedgePresentDisplayGLES();
    t.lastComplete = GetTimeSinceStartup();
    // The callback may have changed the current context, so it is checked again. The query carries
    // the next frame's number: after frame 7 is presented it times frame 8.
    if (timesGPU && eglGetCurrentContext() == s.master)
        BeginGPUFrame(s, uint64_t(s.lastStats.presentedFrames) + 1);
}

// The source must be single-sampled, since ES cannot scale a multisampled blit. It works on the
// current context and restores its framebuffer bindings and scissor test.
void SedgeBlitToDisplay(uint32_t source, int32_t sourceWidth, int32_t sourceHeight, uint32_t destination, int32_t width,
    int32_t height)
{
    // An empty size, such as a window with no drawable area, leaves nothing to copy.
    if (sourceWidth <= 0 || sourceHeight <= 0 || width <= 0 || height <= 0)
        return;
    GLint previousRead = 0, previousDraw = 0;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &previousDraw);
    const GLboolean scissor = glIsEnabled(GL_SCISSOR_TEST);
    glDisable(GL_SCISSOR_TEST);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, source);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, destination);
    // Equal sizes copy pixels exactly; only a scaled frame is filtered.
    const bool sameSize = width == sourceWidth && height == sourceHeight;
    glBlitFramebuffer(0, 0, sourceWidth, sourceHeight, 0, 0, width, height, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(previousDraw));
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
}

void SedgePresentDisplayGLES()
{
    ShellGLState& s = State();
    // The display's buffers are the master context's, whatever is current now.
    GLESContextScope scope(Handle(s.master));
    const DisplayFramebufferGLES& fb = s.framebuffer;
    // Stays 0 when no display was created, and the steps below check the framebuffer name
    // themselves.
    const GLuint finished = fb.framebuffer != 0 ? PreparePresentGLES(s) : 0;
    if (s.hasWindow && s.master != EGL_NO_CONTEXT && fb.framebuffer != 0)
        PresentGLES(s);
    // Reads the off-screen framebuffer, whose contents survive the swap, unlike the window's back
    // buffer. It must come before the rebuild below, which discards them.
    WritePresentImage(s, finished);
    // A changed sample count takes effect for the next frame.
    if (fb.framebuffer != 0 && s.wantedSamples.load(std::memory_order_relaxed) != s.builtForSamples)
        CreateRenderBuffersGLES(s, fb.width, fb.height);
}

namespace
{
void WritePresentImage(ShellGLState& s, GLuint finished)
{
    const DisplayFramebufferGLES& fb = s.framebuffer;
    if (s.presentPath.empty() || fb.framebuffer == 0)
        return;
    // Read the display without disturbing what the device has bound.
    GLint previousRead = 0, previousAlignment = 4;
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &previousRead);
    glGetIntegerv(GL_PACK_ALIGNMENT, &previousAlignment);
    // The resolved framebuffer is read because glReadPixels fails on a multisampled one.
    glBindFramebuffer(GL_READ_FRAMEBUFFER, finished);
    // Rows must be packed without gaps to fit the buffer. At an alignment of 8, a width of 3 would
    // pad each 12-byte row to 16 and write past the end.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    std::vector<uint8_t> pixels(size_t(fb.width) * size_t(fb.height) * 4);
    // Waits for the GPU to finish the frame, so presents are slower while a path is set.
    glReadPixels(0, 0, fb.width, fb.height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glPixelStorei(GL_PACK_ALIGNMENT, previousAlignment);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(previousRead));
    if (!WriteRGBA8PNG(s.presentPath.c_str(), pixels.data(), fb.width, fb.height))
        PrintConsole("Present: could not write '%s'\n", s.presentPath.c_str());
}
}

const FrameStatisticsGLES& GetLastFrameStatisticsGLES() { return State().lastStats; }

const ShellGLESExtensionFlags& GetShellGLESExtensionFlags() { return State().extensions; }

bool ExtensionListHasName(const char* list, const char* name)
{
    if (list == nullptr || name == nullptr || *name == 0)
        return false;
    const size_t length = std::strlen(name);
    // Only whole names count. Looking for "GL_A" in "GL_A_B GL_A", the first hit is followed by an
    // underscore and refused; the search moves on past it and finds the second.
    for (const char* p = list; (p = std::strstr(p, name)) != nullptr; p += length)
        if ((p == list || p[-1] == ' ') && (p[length] == ' ' || p[length] == 0))
            return true;
    return false;
}

bool SedgeGLESHasExtension(const char* name)
{
    // The `no-extensions` argument makes each extension look absent. Without a current context GL
    // has no list to give, so the answer is also false.
    if (name == nullptr || *name == 0 || HasArgument("no-extensions") || eglGetCurrentContext() == EGL_NO_CONTEXT)
        return false;
    // ES 2 returns all names in one string; from ES 3 on they are read one by one by index.
    if (State().masterAPI == kShellRenderingAPIGLES2)
        return ExtensionListHasName(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), name);
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i)
    {
        const char* extension = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (extension && std::strcmp(extension, name) == 0)
            return true;
    }
    return false;
}

bool InitRenderingGLES()
{
    ShellGLState& s = State();
    const int32_t api = s.selectedAPI;
    if (api != kShellRenderingAPIGLES2 && api != kShellRenderingAPIGLES3 && api != kShellRenderingAPIGLES32)
    {
        ErrorString(FormatText("Assertion failed: api == apiOpenGLES2 || api == apiOpenGLES3 (InitRenderingGLES, API %d)", int(api)));
        return false;
    }
    ShellGLESExtensionFlags& flags = s.extensions;
    if (api == kShellRenderingAPIGLES2)
    {
        // These answers are false when no context is current, so for ES 2 the master must be
        // current when this runs. ES 3 has the features in its core and needs no question.
        flags.discardSupported = SedgeGLESHasExtension("GL_EXT_discard_framebuffer");
        flags.multisampleSupported = SedgeGLESHasExtension("GL_APPLE_framebuffer_multisample");
        flags.packedDepthStencilSupported = SedgeGLESHasExtension("GL_OES_packed_depth_stencil");
    }
    else
        flags.discardSupported = flags.multisampleSupported = flags.packedDepthStencilSupported = true;
    return true;
}

bool InitRenderingMTL()
{
    ShellGLState& s = State();
    if (s.selectedAPI != kShellRenderingAPIMetal)
    {
        ErrorString(FormatText("Assertion failed: api == apiMetal (InitRenderingMTL, API %d)", int(s.selectedAPI)));
        return false;
    }
    // The explicit-API display always multisamples (its sample count is the device's to fit).
    s.extensions.multisampleSupported = true;
    return true;
}

bool IsShellRenderingReady() { return State().renderingReady; }
bool IsShellPresentReady() { return State().presentReady; }

void ShellGraphicsMessage(const char* message)
{
    // Other messages are ignored, so the handler can receive the shell's whole message stream.
    if (message == nullptr || std::strcmp(message, "callbackGfxInited") != 0)
        return;
    ShellGLState& s = State();
    if (s.selectedAPI == 0)
        return;  // no rendering API: nothing to start or present
    // Both ready flags rise only after the chosen API's setup succeeded; after a failure they keep
    // their values and a later message can try again.
    if (!(s.selectedAPI == kShellRenderingAPIMetal ? InitRenderingMTL() : InitRenderingGLES()))
        return;
    s.renderingReady = true;
    s.presentReady = true;
}

void InstallShellGraphicsHandler() { SetShellMessageHandler(ShellGraphicsMessage); }

void* GetEGLProcAddress(const char* name)
{
    // EGL may return a pointer even for a function the context does not support, so callers must
    // check the extension too.
    return reinterpret_cast<void*>(eglGetProcAddress(name));
}

// Expects tightly packed rows of width * 4 bytes, the bottom row first, as glReadPixels delivers
// them at a pack alignment of 1.
bool WriteRGBA8PNG(const char* path, const uint8_t* pixels, int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0)
        return false;
    FILE* file = std::fopen(path, "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports errors by jumping back to this setjmp with a non-zero value, which skips the
    // block and goes on to the cleanup. `ok` is set after the last write, so it is still false
    // then.
    if (png && info && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // GL rows start at the bottom; PNG rows at the top.
        for (int32_t y = height - 1; y >= 0; --y)
            png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * size_t(width) * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    // Accepts null structures, so a failed allocation above takes the same way out.
    png_destroy_write_struct(&png, &info);
    // The file is closed first whatever `ok` says. A failing close, as when the last buffered
    // bytes do not fit on the disk, makes the result false.
    return std::fclose(file) == 0 && ok;
}
