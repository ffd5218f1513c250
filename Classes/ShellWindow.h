#pragma once
// The root view on Linux: an SDL2 window with an OpenGL ES 3 context made
// through SDL_GL on EGL (X11 or Wayland). The OpenGL ES device draws into the
// shell's display framebuffer; present copies it to the window and swaps.
#include <cstdint>

#include "Platform/EGL/GLContextEGL.h"

struct SDL_Window;

class SedgeView
{
public:
    SedgeView() = default;
    ~SedgeView() { Close(); }
    SedgeView(const SedgeView&) = delete;
    SedgeView& operator=(const SedgeView&) = delete;

    // Whether a window can be opened: a display is named (DISPLAY,
    // WAYLAND_DISPLAY or an explicit SDL_VIDEODRIVER) and SDL's video starts.
    static bool DisplayAvailable();

    // Opens the window (SDL's video is started on first use); false with a
    // console line naming SDL's error.
    bool Open(const char* title, int32_t width, int32_t height, bool hidden = false);
    // Opens the window at the phone's portrait shape, as large as the usable
    // area of the first display holds it, and no taller than `tallest` points
    // when that is more than 0.
    bool OpenPortrait(const char* title, int32_t tallest = 0);
    // The largest 9:16 rectangle inside width x height (at least 1 x 1).
    static void FitPortrait(int32_t width, int32_t height, int32_t& fittedWidth, int32_t& fittedHeight);
    // Sizes and places the window from the usable area of the display it is on,
    // its frame included, so that none of it lies off that display.
    void FitToDisplay();
    void Close();
    bool IsOpen() const { return m_Window != nullptr; }
    SDL_Window* Handle() const { return m_Window; }
    uint32_t WindowID() const;

    // The window's size in points and its drawable in pixels.
    void GetSizeInPoints(int32_t& width, int32_t& height) const;
    void GetSizeInPixels(int32_t& width, int32_t& height) const;
    // Pixels per point (1 on a display without scaling).
    float GetContentScale() const;
    // The display's refresh rate, 60 when SDL does not know it.
    int32_t GetRefreshRate() const;
    // Dots per inch of the window's display, 0 when unknown.
    float GetDPI() const;

    // The hooks the EGL layer makes, presents and releases the context through.
    const ShellWindowGLES& GetGLESHooks() const { return m_Hooks; }
    bool HasContext() const { return m_Context != nullptr; }

    // The content orientation of the rendering (1-4), kept consistent with the
    // shape of the size last handed to the engine.
    int32_t contentOrientation() const { return _curOrientation; }
    // The bounds size (points) changed: the engine's screen takes the pixel size
    // and the orientation that fits its shape, then the safe area.
    void onUpdateSurfaceSize(double width, double height);
    // The window's size now; a size other than the last one marks the rendering
    // surface for rebuilding.
    void layoutSubviews();
    // The surface is rebuilt through the hook (the application controller's).
    typedef void (*RecreateSurfaceHook)(void* user);
    void SetRecreateSurfaceHook(RecreateSurfaceHook hook, void* user)
    {
        m_RecreateSurface = hook;
        m_RecreateSurfaceUser = user;
    }
    void recreateRenderingSurface();
    bool ShouldRecreateView() const { return _shouldRecreateView; }
    bool IsRotating() const { return _viewIsRotating; }
    // Rotation bookkeeping: from 0 takes `to` as it is, else the content turns
    // with the interface; `didRotate` rebuilds a surface whose size changed meanwhile.
    void willRotateToOrientation(int32_t to, int32_t from);
    void didRotate();

    // Tests read the window's pixels before a swap shows them.
    typedef void (*BeforeSwapCallback)(void* user);
    void SetBeforeSwapCallback(BeforeSwapCallback callback, void* user)
    {
        m_BeforeSwap = callback;
        m_BeforeSwapUser = user;
    }

private:
    static bool CreateContext(int32_t api, void* user);
    static void DestroyContext(void* user);
    static bool MakeCurrent(void* user);
    static void Release(void* user);
    static void Swap(void* user);
    static void DrawableSize(int32_t* width, int32_t* height, void* user);

    SDL_Window* m_Window = nullptr;
    void* m_Context = nullptr;
    ShellWindowGLES m_Hooks;
    BeforeSwapCallback m_BeforeSwap = nullptr;
    void* m_BeforeSwapUser = nullptr;
    RecreateSurfaceHook m_RecreateSurface = nullptr;
    void* m_RecreateSurfaceUser = nullptr;

    int32_t _curOrientation = 1;
    bool _shouldRecreateView = false;
    bool _viewIsRotating = false;
    double _surfaceSize[2] = {0.0, 0.0};
    int32_t m_TallestPortrait = 0;
};


// Starts SDL's video and events once for the process (hints set first); false
// when SDL cannot start.
bool StartShellVideo();
void StopShellVideo();
