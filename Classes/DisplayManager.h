#pragma once
// Displays: the engine's display list (at most 8 entries, the main display
// first), the display manager's registry of connections (one per screen, here
// one per SDL display) and the rebuild plan of a display's rendering surface.
// Main thread only.
#include <cstdint>
#include <functional>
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

// Rendering API values of a record (the shell's selection at launch).
enum : int32_t
{
    apiOpenGLES2 = 2,
    apiOpenGLES3 = 3,
    apiMetal = 4,
};

struct RenderSurfaceBase;
class SedgeView;

struct SedgeDisplaySurfaceBase
{
    // The engine's render surfaces over the display's buffers: what it draws
    // colour and depth into, and the display's own buffers when they differ
    // (null here: present copies the drawn frame to the window itself).
    RenderSurfaceBase* renderColorSurface = nullptr;
    RenderSurfaceBase* renderDepthSurface = nullptr;
    RenderSurfaceBase* systemColorBuffer = nullptr;
    RenderSurfaceBase* systemDepthBuffer = nullptr;
    // A video texture cache behind the resolution target (useTextureCache);
    // this shell builds its targets without one, so they stay null.
    void* textureCache = nullptr;
    void* textureCacheImage = nullptr;
    void* pixelBuffer = nullptr;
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
    int32_t api = 0;
    bool hasDisplayBuffers = false;
};

// The OpenGL ES side of a display's surface: the display's context and the
// framebuffers it shows and the engine renders into. With multisampling the
// engine draws into the multisampled framebuffer and present resolves it into
// the display framebuffer.
struct SedgeDisplaySurfaceGLES : SedgeDisplaySurfaceBase
{
    SedgeView* eaglLayer = nullptr; // the window the display shows in (null: none)
    uint64_t eaglContext = 0; // 0: none yet
    uint32_t displayFramebuffer = 0;
    uint32_t displayColorRenderbuffer = 0;
    // The resolution target when the engine renders at another size than the
    // window's: the framebuffer the frame ends in, which present scales onto the
    // window, and its colour texture (the lower-resolution blit texture's).
    uint32_t renderFramebuffer = 0;
    uint32_t renderColorTexture = 0;
    RenderSurfaceBase* resolveSurface = nullptr;
    uint32_t msaaFramebuffer = 0;
    uint32_t msaaColorRenderbuffer = 0;
    uint32_t depthRenderbuffer = 0;
    uint32_t colorInternalFormat = 0;
    uint32_t depthInternalFormat = 0;
};

// The engine render surfaces of a record: the device's back buffers, which
// draw into the main context's display framebuffer; a display without the
// main context (or without a device) gets none.
void CreateEngineSurfacesGLES(SedgeDisplaySurfaceGLES& surface);
void DestroyEngineSurfacesGLES(SedgeDisplaySurfaceGLES& surface);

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

struct DisplaySize
{
    int32_t width = 0;
    int32_t height = 0;
};

// One screen (here an SDL display) and its rendering surface record.
class DisplayConnection
{
public:
    explicit DisplayConnection(uint64_t screen) : _screen(screen) {}
    ~DisplayConnection();
    DisplayConnection(DisplayConnection&& other) noexcept;
    DisplayConnection(const DisplayConnection&) = delete;
    DisplayConnection& operator=(const DisplayConnection&) = delete;

    uint64_t screen() const { return _screen; }
    // The display's size in pixels: the window's drawable for the main
    // display, the display mode's for the others.
    DisplaySize screenSize() const { return _screenSize; }
    void setScreenSize(uint32_t width, uint32_t height) { _screenSize = {int32_t(width), int32_t(height)}; }
    // The main display shows the window: from here on its size is the
    // window's drawable, read again at every rebuild of the surface.
    void createWithWindow(SedgeView* window);
    // Makes the record once, for the selected API: the main display draws with
    // the main context, another display gets a context sharing with it (none
    // before the main context exists).
    void initRendering();
    // Rebuilds what the parameters make stale at the display's current size.
    SurfaceRebuildPlan recreateSurface(const RenderingSurfaceParams& params);
    // Takes effect at the next present.
    void requestRenderingResolution(int32_t width, int32_t height);
    // Serves a pending resolution request.
    void present();
    bool hasSurface() const { return _surface != nullptr; }
    // The record is dropped (engine shutdown); the display's context goes with it.
    void releaseSurface();
    const SedgeDisplaySurfaceGLES& surface() const;
    // Null before initRendering. On Metal the record has no GL objects: the
    // Vulkan device keeps its surfaces itself.
    SedgeDisplaySurfaceGLES* surfaceGLES();
    DisplaySize requestedRenderingSize() const { return _requestedRenderingSize; }
    int32_t rebuildCount() const { return m_Rebuilds; }

private:
    void readWindowSize();

    uint64_t _screen;
    SedgeView* _window = nullptr;
    bool _needRecreateSurface = false;
    DisplaySize _requestedRenderingSize {-1, -1};
    DisplaySize _screenSize;
    SedgeDisplaySurfaceGLES* _surface = nullptr;
    int32_t m_Rebuilds = 0;
};

// The registry of connections; the main display is the one it was started with.
class DisplayManager
{
public:
    static DisplayManager& Instance();
    void Initialize(const std::vector<uint64_t>& screens, uint64_t mainScreen);
    void registerScreen(uint64_t screen);
    // A screen came or went: the registry follows, then the engine's list.
    void screenDidConnect(uint64_t screen);
    void screenDidDisconnect(uint64_t screen);
    // The engine's list: the main display first, the others in connection order.
    void updateDisplayListCacheInSedge();
    DisplayConnection* display(uint64_t screen);
    DisplayConnection* mainDisplay() { return display(_mainDisplay); }
    uint64_t mainDisplayScreen() const { return _mainDisplay; }
    uint32_t displayCount() const { return uint32_t(m_Order.size()); }
    // Each connection that has a record, in connection order (the main display first).
    void enumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block);
    // Each display's present (its pending resolution request).
    void present();
    void Reset();
    void ReleaseRenderSurfaces();

private:
    std::vector<uint64_t> OrderedScreens() const;

    std::map<uint64_t, DisplayConnection> _displayConnection;
    std::vector<uint64_t> m_Order;
    uint64_t _mainDisplay = 0;
};

// Cameras drawing into these surfaces (a display going away) draw into the
// device's back buffers again; null surfaces match no camera.
void RetargetCamerasOffSurfaces(const RenderSurfaceBase* color, const RenderSurfaceBase* depth);

// Every display's engine render surfaces are gone (engine shutdown).
void SedgeReleaseDisplayRenderSurfaces();

union SDL_Event;
// A display connected or disconnected (SDL's display index + 1 is its handle):
// the registry and the engine's list follow, and the scripts hear of it in the
// next frame. False for other events.
bool SedgeHandleDisplayEvent(const SDL_Event& event);
