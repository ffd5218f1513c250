/*
 * Starts and stops SDL's video and wraps one SDL window with its OpenGL ES context. Open starts
 * the video if needed, creates the window and fills a table of static hooks through which the
 * context is made, bound, swapped and destroyed, with the view itself as their user pointer. The
 * portrait functions size and place the window in a display's usable area. The layout and rotation
 * functions record surface size and orientation; a changed size only sets a flag, and the surface
 * is rebuilt when recreateRenderingSurface runs.
 */
#include "Classes/ShellWindow.h"

#include "Classes/DisplayServices.h"
#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/Utilities/Argv.h"

#include <SDL.h>

#include <cstdlib>

#include "Classes/OrientationSupport.h"
#include "Classes/ScreenState.h"
#include "PlatformDependent/iPhonePlayer/DeviceFacts.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
bool s_VideoStarted = false;
bool s_GLLibraryLoaded = false;
}

// Further calls after a success return at once, while a failure leaves the flag unset so that a
// later call tries again. The hints come before SDL_InitSubSystem because SDL reads some of them
// while it initialises.
bool StartShellVideo()
{
    if (s_VideoStarted)
        return true;
    // The player keeps its own SIGINT and SIGTERM handling (a quit the scripts may refuse).
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // OpenGL ES through EGL on X11 as well as on Wayland.
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    // Fingers and the mouse reach the touch table once each: no synthesised twins.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // A game window does not stop the screen saver for its life.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return false;
    // The GL library stays loaded while the video runs: closing the last window
    // would otherwise unload the driver with the allocations it keeps.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    // A failed load does not fail the start. The result is remembered so that StopShellVideo
    // unloads the library only if it was loaded here.
    s_GLLibraryLoaded = SDL_GL_LoadLibrary(nullptr) == 0;
    s_VideoStarted = true;
    return true;
}

void StopShellVideo()
{
    if (!s_VideoStarted)
        return;
    // Unloading goes through the running video driver, so it comes before the subsystem quits.
    if (s_GLLibraryLoaded)
        SDL_GL_UnloadLibrary();
    s_GLLibraryLoaded = false;
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
    SDL_Quit();
    s_VideoStarted = false;
}

bool SedgeView::DisplayAvailable()
{
    // Without a named display SDL would try the console's DRM device: never that.
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    // A variable that is set but empty names no display. Without a name the return below stops at
    // its first operand and SDL is not started.
    const bool named = (driver && *driver) || (x11 && *x11) || (wayland && *wayland);
    return named && StartShellVideo();
}

bool SedgeView::Open(const char* title, int32_t width, int32_t height, bool hidden)
{
    // With a window already open, the new title, size and visibility are ignored and the call
    // succeeds.
    if (m_Window != nullptr)
        return true;
    if (!StartShellVideo())
    {
        PrintConsole("Window: SDL could not start its video (%s)\n", SDL_GetError());
        return false;
    }
    // GL attributes are global to SDL and read when a window is created. The reset drops whatever
    // was set before, such as the version CreateContext chose for an earlier context.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // The engine draws into the display framebuffer, which has its own depth.
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
    // The Vulkan device presents through the window's Vulkan surface instead of a GL context.
    const bool vulkan = HasArgument("force-vulkan");
    uint32_t flags = (vulkan ? SDL_WINDOW_VULKAN : SDL_WINDOW_OPENGL) | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    flags |= hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    m_Window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height, flags);
    if (m_Window == nullptr)
    {
        PrintConsole("Window: SDL could not open a window (%s)\n", SDL_GetError());
        return false;
    }
    if (vulkan)
        SedgeSetMainDisplayWindowMTL(m_Window);
    // The hooks are filled for a Vulkan window too. They hold the view as a raw pointer, so they
    // are usable only while the view stays at its address.
    m_Hooks.createContext = &CreateContext;
    m_Hooks.destroyContext = &DestroyContext;
    m_Hooks.makeCurrent = &MakeCurrent;
    m_Hooks.release = &Release;
    m_Hooks.swap = &Swap;
    m_Hooks.drawableSize = &DrawableSize;
    m_Hooks.user = this;
    return true;
}

// Finds the largest 9:16 rectangle inside the given area. 450 by 900 is limited by its width and
// gives 450 by 800; 1920 by 1040 is limited by its height and gives 585 by 1040.
void SedgeView::FitPortrait(int32_t width, int32_t height, int32_t& fittedWidth, int32_t& fittedHeight)
{
    // Integer arithmetic: the height a width holds is width * 16 / 9.
    const int64_t heightForWidth = int64_t(width) * 16 / 9;
    if (heightForWidth <= height)
    {
        fittedWidth = width;
        fittedHeight = int32_t(heightForWidth);
    }
    else
    {
        fittedHeight = height;
        fittedWidth = int32_t(int64_t(height) * 9 / 16);
    }
    // Keeps both sides at least 1 when the area is tiny, or negative because the window's frame is
    // larger than the area.
    fittedWidth = fittedWidth < 1 ? 1 : fittedWidth;
    fittedHeight = fittedHeight < 1 ? 1 : fittedHeight;
}

namespace
{
// The usable area of a display (the screen less panels and docks), or its whole
// bounds where the desktop names no usable area; false without the display.
bool UsableArea(int display, SDL_Rect& area)
{
    // SDL reports an unknown display as a negative index, which fails both tests before a query is
    // made.
    if (display >= 0 && SDL_GetDisplayUsableBounds(display, &area) == 0 && area.w > 0 && area.h > 0)
        return true;
    return display >= 0 && SDL_GetDisplayBounds(display, &area) == 0 && area.w > 0 && area.h > 0;
}

// The window's default size where no display tells its area: a phone's portrait shape.
constexpr int32_t kDefaultPortraitWidth = 450;
constexpr int32_t kDefaultPortraitHeight = 800;
}

// Sizes the window in two steps: first from display 0, as no window exists yet to ask about, then
// by FitToDisplay, which knows the window's real display and frame.
bool SedgeView::OpenPortrait(const char* title, int32_t tallest)
{
    // Kept for FitToDisplay, which applies the same limit on later calls; zero or less means no
    // limit.
    m_TallestPortrait = tallest;
    if (!StartShellVideo())
        return Open(title, kDefaultPortraitWidth, kDefaultPortraitHeight);
    SDL_Rect area {};
    int32_t width = kDefaultPortraitWidth, height = kDefaultPortraitHeight;
    if (UsableArea(0, area))
        FitPortrait(area.w, tallest > 0 && tallest < area.h ? tallest : area.h, width, height);
    if (!Open(title, width, height))
        return false;
    FitToDisplay();
    return true;
}

void SedgeView::FitToDisplay()
{
    if (m_Window == nullptr)
        return;
    SDL_Rect area {};
    if (!UsableArea(SDL_GetWindowDisplayIndex(m_Window), area))
        return;
    // The frame a window manager draws around the window takes its share of the area.
    int top = 0, left = 0, bottom = 0, right = 0;
    // The frame size is not available on every platform, and a failure counts as no frame.
    if (SDL_GetWindowBordersSize(m_Window, &top, &left, &bottom, &right) != 0)
        top = left = bottom = right = 0;
    int32_t width = 0, height = 0;
    // With a usable height of 1040 and a title bar of 40 the room is 1000, which gives a window of
    // 562 by 1000 on a wide display.
    const int32_t room = area.h - top - bottom;
    FitPortrait(area.w - left - right, m_TallestPortrait > 0 && m_TallestPortrait < room ? m_TallestPortrait : room, width, height);
    int32_t oldWidth = 0, oldHeight = 0;
    GetSizeInPoints(oldWidth, oldHeight);
    if (oldWidth != width || oldHeight != height)
        SDL_SetWindowSize(m_Window, width, height);
    // The left and top borders are added so that the frame, and not just the content, starts
    // inside the area; the space left over is split evenly. The position is set even when the size
    // was already right.
    SDL_SetWindowPosition(m_Window, area.x + left + (area.w - left - right - width) / 2, area.y + top + (area.h - top - bottom - height) / 2);
}

void SedgeView::Close()
{
    // The context goes first because DestroyContext still needs the window to unbind it. Both
    // pointers end up null, so a second call does nothing.
    if (m_Context != nullptr)
        DestroyContext(this);
    if (m_Window != nullptr)
        SDL_DestroyWindow(m_Window);
    m_Window = nullptr;
}

uint32_t SedgeView::WindowID() const { return m_Window ? SDL_GetWindowID(m_Window) : 0; }

void SedgeView::GetSizeInPoints(int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (m_Window)
        SDL_GetWindowSize(m_Window, &width, &height);
}

void SedgeView::GetSizeInPixels(int32_t& width, int32_t& height) const
{
    width = height = 0;
    if (m_Window)
        SDL_GetWindowSizeInPixels(m_Window, &width, &height);
}

// Pixels per point, taken from the widths: 450 points shown with 900 pixels give 2. Without a
// window both widths are 0 and the scale is 1.
float SedgeView::GetContentScale() const
{
    int32_t w = 0, h = 0, pw = 0, ph = 0;
    GetSizeInPoints(w, h);
    GetSizeInPixels(pw, ph);
    return w > 0 && pw > 0 ? float(pw) / float(w) : 1.0f;
}

int32_t SedgeView::GetRefreshRate() const
{
    SDL_DisplayMode mode {};
    const int display = m_Window ? SDL_GetWindowDisplayIndex(m_Window) : 0;
    // SDL reports a rate of 0 when it is not known, which falls through to 60. A negative display
    // index is replaced by display 0.
    if (SDL_GetCurrentDisplayMode(display < 0 ? 0 : display, &mode) == 0 && mode.refresh_rate > 0)
        return mode.refresh_rate;
    return 60;
}

// Returns 0 when the display does not tell its density, so a caller must check before dividing by
// it.
float SedgeView::GetDPI() const
{
    float ddpi = 0.0f;
    const int display = m_Window ? SDL_GetWindowDisplayIndex(m_Window) : 0;
    if (SDL_GetDisplayDPI(display < 0 ? 0 : display, &ddpi, nullptr, nullptr) != 0)
        return 0.0f;
    return ddpi;
}

bool SedgeView::CreateContext(int32_t api, void* user)
{
    SedgeView* self = static_cast<SedgeView*>(user);
    // Replaces the major version that Open set; each value of api other than
    // kShellRenderingAPIGLES2 asks for 3. SDL makes a new context current, which is why the swap
    // interval can be set directly afterwards.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, api == kShellRenderingAPIGLES2 ? 2 : 3);
    self->m_Context = SDL_GL_CreateContext(self->m_Window);
    if (self->m_Context == nullptr)
    {
        PrintConsole("Window: SDL could not make an OpenGL ES context (%s)\n", SDL_GetError());
        return false;
    }
    // The shell paces its frames itself.
    SDL_GL_SetSwapInterval(0);
    return true;
}

// Unbinds the context before deleting it and clears the pointer, so that Close can follow an
// earlier call through the hook.
void SedgeView::DestroyContext(void* user)
{
    SedgeView* self = static_cast<SedgeView*>(user);
    if (self->m_Context == nullptr)
        return;
    SDL_GL_MakeCurrent(self->m_Window, nullptr);
    SDL_GL_DeleteContext(self->m_Context);
    self->m_Context = nullptr;
}

bool SedgeView::MakeCurrent(void* user)
{
    SedgeView* self = static_cast<SedgeView*>(user);
    return self->m_Context != nullptr && SDL_GL_MakeCurrent(self->m_Window, self->m_Context) == 0;
}

// Detaches the context from the calling thread but keeps it, so MakeCurrent can bind it again.
void SedgeView::Release(void* user)
{
    SedgeView* self = static_cast<SedgeView*>(user);
    SDL_GL_MakeCurrent(self->m_Window, nullptr);
}

void SedgeView::Swap(void* user)
{
    SedgeView* self = static_cast<SedgeView*>(user);
    // The callback runs while the finished frame is still in the back buffer, so it acts before
    // the frame is shown.
    if (self->m_BeforeSwap)
        self->m_BeforeSwap(self->m_BeforeSwapUser);
    SDL_GL_SwapWindow(self->m_Window);
}

void SedgeView::DrawableSize(int32_t* width, int32_t* height, void* user)
{
    static_cast<SedgeView*>(user)->GetSizeInPixels(*width, *height);
}

void SedgeView::onUpdateSurfaceSize(double width, double height)
{
    _surfaceSize[0] = width;
    _surfaceSize[1] = height;
    // The size arrives in points and the orientation call takes pixels: 450 by 800 at a scale of 2
    // is passed as 900 by 1600.
    const float scale = SedgeDisplayScale(GetContentScale());
    _curOrientation = SedgeSetDisplayOrientation(uint32_t(width * scale), uint32_t(height * scale), _curOrientation);
    // A desktop window has no insets.
    SedgeUpdateSafeArea(scale, width, height, SafeAreaInsets(), SedgeGetDeviceGeneration());
}

void SedgeView::layoutSubviews()
{
    int32_t width = 0, height = 0;
    GetSizeInPoints(width, height);
    // The comparison must come before onUpdateSurfaceSize, which overwrites _surfaceSize and would
    // make the sizes equal. Exact comparison works because these are whole numbers held as
    // doubles.
    if (_surfaceSize[0] != double(width) || _surfaceSize[1] != double(height))
        _shouldRecreateView = true;
    onUpdateSurfaceSize(double(width), double(height));
}

void SedgeView::recreateRenderingSurface()
{
    if (m_RecreateSurface != nullptr)
        m_RecreateSurface(m_RecreateSurfaceUser);
    // Cleared even when no callback is set, so the request does not linger.
    _shouldRecreateView = false;
}

void SedgeView::willRotateToOrientation(int32_t to, int32_t from)
{
    to = ClampedOrientation(to);
    from = ClampedOrientation(from);
    // Without a known starting orientation the target is taken as it is. Otherwise the turn
    // between the two is applied to the current orientation, which need not equal from.
    _curOrientation = from == 0 ? to : OrientationAfterTransform(_curOrientation, TransformBetweenOrientations(from, to));
    _viewIsRotating = true;
}

void SedgeView::didRotate()
{
    // Rebuilding waits until the rotation is over, and _viewIsRotating is still true while the
    // callback runs.
    if (_shouldRecreateView)
        recreateRenderingSurface();
    _viewIsRotating = false;
}
