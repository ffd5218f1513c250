#pragma once
// Displays: the engine's display list (at most 8 entries, the main display
// first), the display manager's registry of connections (one per screen, here
// one per SDL display) and the rebuild plan of a display's rendering surface.
// Main thread only.
#include <cstdint>
#include <map>
#include <vector>

constexpr int32_t kMaxDisplays = 8;

// ---------------------------------------------------------------------------
// The engine's display list

struct DisplayListEntry
{
    uint64_t handle = 0; // 0: free
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    bool sizeFetched = false;
};

// Entries whose handle is not listed are freed; listed handles keep their entry;
// a new handle takes the first free entry, else is appended while fewer than 8
// exist; further handles are dropped. The scripts hear of the change.
void SedgeUpdateDisplayList(const uint64_t* handles, uint32_t count);
uint32_t SedgeGetDisplayCount();
// The entry's handle (0 for a free entry or an index outside the list).
uint64_t SedgeGetDisplayHandle(int32_t index);
// The entry with its rendering size fetched from the display manager when it
// was not yet; null for a free entry or an index outside the list.
const DisplayListEntry* GetDisplaySurface(int32_t index);
void SedgeInvalidateDisplaySize(uint64_t handle);
// A display's sizes as the engine and the scripts ask for them: the system's
// (the display's pixels) and the rendering ones. A display without a surface
// gets one first, with the settings' parameters at its own size (a display no
// window shows takes its current mode's size). False for a handle not registered.
bool SedgeGetDisplaySystemSize(uint64_t screen, int32_t* width, int32_t* height);
bool SedgeGetDisplayRenderSize(uint64_t screen, int32_t* width, int32_t* height);
// Set by every update, cleared by whoever tells the scripts.
bool SedgeTakeDisplaysChanged();
// The scripts' display list rebuilt from the entries' handles (nothing before
// scripting runs).
void SedgeSendDisplayListToScripts();
// The list sent, then the scripts' displays-updated event raised: what the
// screen events deliver when the displays changed.
void SedgeDisplaysChanged();
void ResetDisplayListForTests();

// ---------------------------------------------------------------------------
// A display's rendering surface

struct RenderingSurfaceParams
{
    int32_t sampleCount = 1;
    int32_t renderWidth = 0;  // 0 or less: the display's own size
    int32_t renderHeight = 0;
    int32_t srgbEncoding = 0;
    int32_t extendedRange = 0;
    int32_t layerFramebufferOnly = 0;
    int32_t transientDepth = 0;
    int32_t noDepthStencil = 0;
    int32_t useTextureCache = 0;
};

struct SedgeDisplaySurfaceBase
{
    uint32_t renderWidth = 0;
    uint32_t renderHeight = 0;
    uint32_t displayWidth = 0;
    uint32_t displayHeight = 0;
    int32_t sampleCount = 0;
    int32_t useTextureCache = 0;
    int32_t srgbEncoding = 0;
    int32_t extendedRange = 0;
    int32_t noDepthStencil = 0;
    int32_t presentReady = 0;
    int32_t transientDepth = 0;
    bool hasDisplayBuffers = false;
};

// The OpenGL ES side of a display's surface: the framebuffer and render
// buffers the display shows and the engine renders into.
struct SedgeDisplaySurfaceGLES : SedgeDisplaySurfaceBase
{
    uint32_t displayFramebuffer = 0;
    uint32_t displayColorRenderbuffer = 0;
    uint32_t systemDepthBuffer = 0;
};

// What a rebuild must redo.
struct SurfaceRebuildPlan
{
    bool displayBuffers = false;
    bool renderBuffers = false;
    bool depth = false;
    bool engineSurfaces = false;
};

// Stores the new parameters and size in the record and answers what is stale.
SurfaceRebuildPlan PlanSurfaceRebuild(SedgeDisplaySurfaceBase& record, const RenderingSurfaceParams& params,
    uint32_t displayWidth, uint32_t displayHeight, bool multisampleAvailable);

class DisplayConnection
{
public:
    explicit DisplayConnection(uint64_t handle) : m_Handle(handle) {}
    uint64_t GetHandle() const { return m_Handle; }
    // Rebuilds what the parameters make stale at the display's current size.
    SurfaceRebuildPlan RecreateSurface(const RenderingSurfaceParams& params);
    void SetDisplaySize(uint32_t width, uint32_t height)
    {
        m_DisplayWidth = width;
        m_DisplayHeight = height;
    }
    uint32_t GetDisplayWidth() const { return m_DisplayWidth; }
    // Takes effect at the next present.
    void RequestRenderingResolution(int32_t width, int32_t height);
    void Present();
    bool HasSurface() const { return m_HasSurface; }
    void ReleaseSurface()
    {
        m_HasSurface = false;
        m_Surface = SedgeDisplaySurfaceGLES();
    }
    const SedgeDisplaySurfaceGLES& GetSurface() const { return m_Surface; }
    SedgeDisplaySurfaceGLES* MutableSurface() { return &m_Surface; }
    int32_t GetRequestedWidth() const { return m_RequestedWidth; }
    int32_t GetRequestedHeight() const { return m_RequestedHeight; }
    int32_t GetRebuildCount() const { return m_Rebuilds; }

private:
    uint64_t m_Handle;
    bool m_HasSurface = false;
    SedgeDisplaySurfaceGLES m_Surface;
    uint32_t m_DisplayWidth = 0;
    uint32_t m_DisplayHeight = 0;
    bool m_NeedRecreate = false;
    int32_t m_RequestedWidth = -1;
    int32_t m_RequestedHeight = -1;
    int32_t m_Rebuilds = 0;
};

// The registry of connections; the main display is the one it was started with.
class DisplayManager
{
public:
    static DisplayManager& Instance();
    void Initialize(const std::vector<uint64_t>& screens, uint64_t mainScreen);
    void ScreenDidConnect(uint64_t screen);
    void ScreenDidDisconnect(uint64_t screen);
    // The engine's list: the main display first, the others in connection order.
    void UpdateDisplayListCacheInEngine();
    DisplayConnection* Display(uint64_t screen);
    DisplayConnection* MainDisplay() { return Display(m_Main); }
    uint32_t GetDisplayCount() const { return uint32_t(m_Order.size()); }
    void Present();
    void Reset();
    void ReleaseRenderSurfaces()
    {
        for (auto& entry : m_Connections)
            entry.second.ReleaseSurface();
    }

private:
    std::map<uint64_t, DisplayConnection> m_Connections;
    std::vector<uint64_t> m_Order;
    uint64_t m_Main = 0;
};

// Every display's engine render surfaces are gone (engine shutdown).
void SedgeReleaseDisplayRenderSurfaces();

union SDL_Event;
// A display connected or disconnected (SDL's display index + 1 is its handle):
// the registry and the engine's list follow, and the scripts hear of it in the
// next frame. False for other events.
bool SedgeHandleDisplayEvent(const SDL_Event& event);
