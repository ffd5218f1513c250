/*
 * Tracks the connected displays, keeps a rendering surface record for each and publishes them by
 * index to the engine and the scripts. SDL's connect and disconnect events reach DisplayManager,
 * which updates its connections and pushes their handles into one static display list. Sizes in
 * that list are fetched on first use, which builds the display's surface record if it has none,
 * and recreateSurface marks them stale again. A handle is SDL's display index plus one, so 0 can
 * mean an empty slot or no display. The list and the manager take no lock, so calls must not
 * overlap.
 */
#include "Classes/DisplayManager.h"

#include <GLES3/gl3.h>
#include <SDL.h>

#include <algorithm>

#include "Bindings/DisplayBindings.h"
#include "Classes/DisplayServices.h"
#include "Classes/ShellWindow.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
// `count` is the number of slots in use so far, including those emptied by a disconnect. It does
// not shrink when a display goes, so an index a caller holds keeps its place.
struct DisplayList
{
    DisplayListEntry entries[kMaxDisplays];
    uint32_t count = 0;
    bool changed = false;
};

DisplayList& List()
{
    static DisplayList s_List;
    return s_List;
}
}

// Merges the new handles into the list while surviving displays keep their index. From {1, 2, 3},
// an update with 1 and 3 gives {1, 0, 3}, and a later one with 1, 3 and 4 gives {1, 4, 3}. A null
// `handles` counts as an empty list, and zero or repeated handles are skipped.
void SedgeUpdateDisplayList(const uint64_t* handles, uint32_t count)
{
    DisplayList& list = List();
    const uint64_t* end = handles + (handles ? count : 0);
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].handle != 0 && std::find(handles, end, list.entries[i].handle) == end)
            list.entries[i] = DisplayListEntry();
    for (const uint64_t* h = handles; h != end; ++h)
    {
        if (*h == 0)
            continue;
        bool present = false;
        for (uint32_t i = 0; i < list.count && !present; ++i)
            present = list.entries[i].handle == *h;
        if (present)
            continue;
        // The first emptied slot is reused before the list grows. Departed displays were cleared
        // above, so a display can take the slot of one that left in the same update.
        uint32_t slot = 0;
        while (slot < list.count && list.entries[slot].handle != 0)
            ++slot;
        if (slot == list.count)
        {
            if (list.count >= uint32_t(kMaxDisplays))
                continue; // a ninth display is not listed
            ++list.count;
        }
        list.entries[slot] = DisplayListEntry();
        list.entries[slot].handle = *h;
    }
    // Sizes are dropped for surviving displays too, because their mode may have changed together
    // with the set of displays.
    for (uint32_t i = 0; i < list.count; ++i)
        list.entries[i].sizeFetched = false;
    // Set even if the handles are the same as before; it reports that an update took place and not
    // that something differs.
    list.changed = true;
}

uint32_t SedgeGetDisplayCount() { return List().count; }

// Returns 0 both for an index out of range and for a slot whose display has gone.
uint64_t SedgeGetDisplayHandle(int32_t index)
{
    const DisplayList& list = List();
    return index >= 0 && uint32_t(index) < list.count ? list.entries[index].handle : 0;
}

// Returns null for an index out of range or an emptied slot. The pointer leads into the static
// list, so a later update may clear that slot or give it to another display; don't keep it across
// updates.
const DisplayListEntry* GetDisplaySurface(int32_t index)
{
    DisplayList& list = List();
    if (index < 0 || uint32_t(index) >= list.count || list.entries[index].handle == 0)
        return nullptr;
    DisplayListEntry& entry = list.entries[index];
    if (!entry.sizeFetched)
    {
        int32_t width = 0, height = 0;
        // On failure the entry keeps the sizes it had and is still marked as fetched below, so the
        // query is not repeated until something invalidates the entry.
        if (SedgeGetDisplayRenderSize(entry.handle, &width, &height))
        {
            entry.renderWidth = uint32_t(width);
            entry.renderHeight = uint32_t(height);
        }
        // Building the surface invalidated the entry: it is fetched now.
        entry.sizeFetched = true;
    }
    return &entry;
}

namespace
{
// Finds the connection and builds its surface on first need, so a size can be asked for before
// anything was drawn. Null means an unknown handle. A surface that exists is returned as it is,
// without reading the settings again.
DisplayConnection* PreparedDisplay(uint64_t screen)
{
    DisplayConnection* display = DisplayManager::Instance().display(screen);
    if (display == nullptr || display->hasSurface())
        return display;
    SDL_DisplayMode mode {};
    // A display without a window has no size of its own yet, so it takes the desktop mode's. The
    // handle minus one is SDL's display index. If SDL gives no mode, the size stays 0.
    if (display->screenSize().width == 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
        SDL_GetCurrentDisplayMode(int(screen - 1), &mode) == 0 && mode.w > 0 && mode.h > 0)
        display->setScreenSize(uint32_t(mode.w), uint32_t(mode.h));
    RenderingSurfaceParams params;
    params.sampleCount = SedgeSurfaceSampleCount(1);
    // A size of zero or less asks PlanSurfaceRebuild to render at the display's own size.
    params.renderWidth = params.renderHeight = -1;
    params.srgbEncoding = SedgeSurfaceSRGB();
    params.layerFramebufferOnly = SedgeWriteOnlyBackbuffer();
    params.transientDepth = SedgeSurfaceTransientDepth();
    params.noDepthStencil = SedgeNoDepthStencil();
    display->recreateSurface(params);
    return display;
}
}

bool SedgeGetDisplaySystemSize(uint64_t screen, int32_t* width, int32_t* height)
{
    const DisplayConnection* display = PreparedDisplay(screen);
    if (display == nullptr)
        return false;
    *width = int32_t(display->surface().displayWidth);
    *height = int32_t(display->surface().displayHeight);
    return true;
}

bool SedgeGetDisplayRenderSize(uint64_t screen, int32_t* width, int32_t* height)
{
    const DisplayConnection* display = PreparedDisplay(screen);
    if (display == nullptr)
        return false;
    *width = int32_t(display->surface().renderWidth);
    *height = int32_t(display->surface().renderHeight);
    return true;
}

void SedgeInvalidateDisplaySize(uint64_t handle)
{
    DisplayList& list = List();
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].handle == handle)
            list.entries[i].sizeFetched = false;
}

// Reads and clears the flag, so several updates between two calls are reported once, and only to
// the first caller.
bool SedgeTakeDisplaysChanged()
{
    const bool changed = List().changed;
    List().changed = false;
    return changed;
}

namespace
{
// The sizes behind the handles the scripts hold: the display's own surface.
bool QueryListedDisplaySize(const void* display, bool system, int* width, int* height)
{
    const uint64_t handle = uint64_t(reinterpret_cast<uintptr_t>(display));
    const DisplayList& list = List();
    // Only listed handles are answered, so a script that still holds the handle of a removed
    // display gets false.
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].handle == handle)
        {
            int32_t w = 0, h = 0;
            if (!(system ? SedgeGetDisplaySystemSize(handle, &w, &h) : SedgeGetDisplayRenderSize(handle, &w, &h)))
                return false;
            *width = w;
            *height = h;
            return true;
        }
    return false;
}
}

void SedgeSendDisplayListToScripts()
{
    // From here on the scripts hold the listed handles.
    SetDisplaySizeQuery(&QueryListedDisplaySize);
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr || classes->Display_RecreateDisplayList == nullptr)
        return;
    const DisplayList& list = List();
    // Emptied slots are sent as null pointers and not left out, so an index means the same display
    // in the scripts as in the list here.
    auto* handles = sr::Array<void*>::New(intptr_t(list.count));
    for (uint32_t i = 0; i < list.count; ++i)
        (*handles)[i] = reinterpret_cast<void*>(uintptr_t(list.entries[i].handle));
    ScriptingInvocation invocation(classes->Display_RecreateDisplayList);
    invocation.AddArray(handles);
    invocation.Invoke();
}

void SedgeDisplaysChanged()
{
    // The new list has to reach the scripts before the update event fires, or the event's
    // listeners would still see the old displays.
    SedgeSendDisplayListToScripts();
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr || classes->Display_FireDisplaysUpdated == nullptr)
        return;
    ScriptingInvocation invocation(classes->Display_FireDisplaysUpdated);
    invocation.Invoke();
}

void ResetDisplayListForTests() { List() = DisplayList(); }

// Compares the request with the stored record, then overwrites the record and says which parts
// must be rebuilt. On an unchanged 1920 by 1080 display rendering at full size, a request for 1280
// by 720 marks the render buffers and depth but not the display buffers. Repeating it marks
// nothing, and asking for -1 afterwards marks render buffers and depth again.
SurfaceRebuildPlan PlanSurfaceRebuild(SedgeDisplaySurfaceBase& s, const RenderingSurfaceParams& p, uint32_t width,
    uint32_t height, bool multisampleAvailable)
{
    // These comparisons need the old values, so they must stay above the assignments. Where no
    // render size is requested, the old render size is checked against the old display size; a
    // change of the display itself is covered by sizeChanged.
    const bool sizeChanged = width != s.displayWidth || height != s.displayHeight;
    const bool msaaChanged = multisampleAvailable && s.sampleCount != p.sampleCount;
    const bool targetChanged = (p.renderWidth > 0 && uint32_t(p.renderWidth) != s.renderWidth) ||
        (p.renderHeight > 0 && uint32_t(p.renderHeight) != s.renderHeight) ||
        (p.renderWidth <= 0 && s.renderWidth != s.displayWidth) || (p.renderHeight <= 0 && s.renderHeight != s.displayHeight);
    const bool cacheChanged = s.useTextureCache != p.useTextureCache;
    const bool depthModeChanged = s.noDepthStencil != p.noDepthStencil || s.transientDepth != p.transientDepth;

    s.displayWidth = width;
    s.displayHeight = height;
    s.renderWidth = p.renderWidth > 0 ? uint32_t(p.renderWidth) : width;
    s.renderHeight = p.renderHeight > 0 ? uint32_t(p.renderHeight) : height;
    // Without multisampling the count is stored as 0 and msaaChanged stays false, so differing
    // requests cause no rebuild.
    s.sampleCount = multisampleAvailable ? p.sampleCount : 0;
    s.srgbEncoding = p.srgbEncoding;
    s.extendedRange = p.extendedRange;
    s.useTextureCache = p.useTextureCache;
    s.transientDepth = p.transientDepth;
    s.noDepthStencil = p.noDepthStencil;

    SurfaceRebuildPlan plan;
    // hasDisplayBuffers is still false for a new record, which forces the first build even at an
    // unchanged size; it is set only after this test.
    plan.displayBuffers = sizeChanged || !s.hasDisplayBuffers;
    plan.renderBuffers = sizeChanged || msaaChanged || targetChanged || cacheChanged;
    plan.depth = sizeChanged || msaaChanged || targetChanged || depthModeChanged;
    plan.engineSurfaces = plan.displayBuffers || plan.renderBuffers || plan.depth;
    s.hasDisplayBuffers = true;
    return plan;
}

DisplayConnection::~DisplayConnection()
{
    delete _surface;
}

// The surface has a single owner, so the source gives up its pointer; otherwise both destructors
// would delete the same record. The window pointer is copied because the connection does not own
// it.
DisplayConnection::DisplayConnection(DisplayConnection&& other) noexcept
    : _screen(other._screen), _window(other._window), _needRecreateSurface(other._needRecreateSurface),
      _requestedRenderingSize(other._requestedRenderingSize), _screenSize(other._screenSize), _surface(other._surface),
      m_Rebuilds(other.m_Rebuilds)
{
    other._surface = nullptr;
}

void DisplayConnection::createWithWindow(SedgeView* window)
{
    _window = window;
    readWindowSize();
}

void DisplayConnection::readWindowSize()
{
    // Without an open window, or while it reports a zero size, the last known size is kept.
    if (_window == nullptr || !_window->IsOpen())
        return;
    int32_t width = 0, height = 0;
    _window->GetSizeInPixels(width, height);
    if (width > 0 && height > 0)
        _screenSize = {width, height};
}

// Creates the record once; further calls return at once. The context is looked up only at
// creation, so picking up another context needs releaseSurface first.
void DisplayConnection::initRendering()
{
    if (_surface != nullptr)
        return;
    _surface = new SedgeDisplaySurfaceGLES();
    _surface->api = GetSelectedRenderingAPI();
    // Only the main display has a window to draw into; the others' records
    // carry their sizes for the engine and no context.
    if (_surface->api != apiMetal && _screen == DisplayManager::Instance().mainDisplayScreen())
    {
        const uint64_t context = SedgeMainContextGLES();
        // Stored as 0 when there is no context, which CreateEngineSurfacesGLES takes to mean that
        // nothing is drawn here.
        _surface->eaglContext = context != kNoGLContext ? context : 0;
    }
}

// Borrows the device's back buffers for a record that has a context. Without a device or context,
// both pointers become null, so old pointers do not outlive a failed rebuild.
void CreateEngineSurfacesGLES(SedgeDisplaySurfaceGLES& surface)
{
    GfxDevice* device = HasMainGfxDevice() ? &MainGfxDevice() : nullptr;
    const bool drawsHere = device != nullptr && surface.eaglContext != 0 && surface.api != apiMetal;
    surface.renderColorSurface = drawsHere ? device->GetBackBufferColorSurface() : nullptr;
    surface.renderDepthSurface = drawsHere ? device->GetBackBufferDepthSurface() : nullptr;
    surface.systemColorBuffer = nullptr;
    surface.systemDepthBuffer = nullptr;
    surface.resolveSurface = nullptr;
}

void DestroyEngineSurfacesGLES(SedgeDisplaySurfaceGLES& surface)
{
    // The device owns its back buffers: the record only forgets them.
    surface.renderColorSurface = surface.renderDepthSurface = nullptr;
    surface.systemColorBuffer = surface.systemDepthBuffer = nullptr;
    surface.resolveSurface = nullptr;
}

void DisplayConnection::releaseSurface()
{
    if (_surface != nullptr)
        DestroyEngineSurfacesGLES(*_surface);
    delete _surface;
    _surface = nullptr;
}

const SedgeDisplaySurfaceGLES& DisplayConnection::surface() const
{
    // An empty record stands in for a missing surface, so callers can read sizes without a null
    // check.
    static const SedgeDisplaySurfaceGLES s_None;
    return _surface != nullptr ? *_surface : s_None;
}

SedgeDisplaySurfaceGLES* DisplayConnection::surfaceGLES() { return _surface; }

SurfaceRebuildPlan DisplayConnection::recreateSurface(const RenderingSurfaceParams& params)
{
    // Must come first, because the plan below dereferences the record this creates. The window
    // size is then read so that the plan compares against the current one.
    initRendering();
    readWindowSize();
    // A negative size would become a huge unsigned number, so it is raised to 0 first.
    const SurfaceRebuildPlan plan = PlanSurfaceRebuild(*_surface, params, uint32_t(std::max(_screenSize.width, 0)),
        uint32_t(std::max(_screenSize.height, 0)), true);
    _surface->eaglLayer = _window;
    if (plan.engineSurfaces)
    {
        ++m_Rebuilds;
        CreateEngineSurfacesGLES(*_surface);
    }
    // The display list may hold the previous render size; this makes the next query fetch it
    // again.
    SedgeInvalidateDisplaySize(_screen);
    return plan;
}

// Only notes the request; the surface is rebuilt in present(), after the current frame was shown.
// Several requests before that leave just the last one.
void DisplayConnection::requestRenderingResolution(int32_t width, int32_t height)
{
    _requestedRenderingSize = {width, height};
    _needRecreateSurface = true;
}

void DisplayConnection::present()
{
    const bool isMain = _screen == DisplayManager::Instance().mainDisplayScreen();
    // The main display shows the main context's display framebuffer; the
    // others have no buffers of their own to show.
    if (isMain && _surface != nullptr && _surface->api != apiMetal)
        SedgePresentDisplayGLES();
    // Without a surface the request flag stays set, so the request is served by a later present()
    // once there is one.
    if (!_needRecreateSurface || _surface == nullptr)
        return;
    if (isMain && _window != nullptr)
    {
        // The window's surface is rebuilt from the settings, which hold the
        // request too, and the engine renders at the new size.
        SedgeRecreateMainDisplaySurface(true);
        _needRecreateSurface = false;
        _requestedRenderingSize = {int32_t(_surface->renderWidth), int32_t(_surface->renderHeight)};
        return;
    }
    RenderingSurfaceParams p;
    p.sampleCount = _surface->sampleCount;
    p.srgbEncoding = _surface->srgbEncoding;
    p.extendedRange = _surface->extendedRange;
    p.noDepthStencil = _surface->noDepthStencil;
    p.renderWidth = _requestedRenderingSize.width;
    p.renderHeight = _requestedRenderingSize.height;
    p.useTextureCache = _surface->useTextureCache;
    recreateSurface(p);
    _needRecreateSurface = false;
    // The request is replaced by the size really in use: asking for 0 by 0 on a 1920 by 1080
    // display leaves 1920 by 1080 here.
    _requestedRenderingSize = {int32_t(_surface->renderWidth), int32_t(_surface->renderHeight)};
}

DisplayManager& DisplayManager::Instance()
{
    static DisplayManager s_Manager;
    return s_Manager;
}

// The main screen is registered first and may appear in `screens` again, since registerScreen
// skips known handles. The display list is not updated here.
void DisplayManager::Initialize(const std::vector<uint64_t>& screens, uint64_t mainScreen)
{
    Reset();
    _mainDisplay = mainScreen;
    registerScreen(mainScreen);
    for (uint64_t screen : screens)
        registerScreen(screen);
}

void DisplayManager::registerScreen(uint64_t screen)
{
    // Zero is kept out because the display list uses it for an empty slot. Skipping known screens
    // preserves their surface and keeps m_Order free of duplicates.
    if (screen == 0 || _displayConnection.count(screen))
        return;
    _displayConnection.try_emplace(screen, screen);
    m_Order.push_back(screen);
}

void DisplayManager::screenDidConnect(uint64_t screen)
{
    registerScreen(screen);
    updateDisplayListCacheInSedge();
}

void RetargetCamerasOffSurfaces(const RenderSurfaceBase* color, const RenderSurfaceBase* depth)
{
    if (color == nullptr && depth == nullptr)
        return;
    // The cameras stop drawing into buffers the GPU may still read.
    if (GetSelectedRenderingAPI() != apiMetal && SedgeCurrentContext() != kNoGLContext)
        glFinish();
    dynamic_array<::Object*> cameras;
    ::Object::CollectObjectsOfType(Camera::GetTypeStatic(), cameras);
    for (::Object* object : cameras)
    {
        Camera* camera = static_cast<Camera*>(object);
        // A null argument is left out of the comparison; otherwise cameras whose own buffer is
        // null would match it and lose their target.
        if ((color != nullptr && camera->GetTargetColorBuffer(0) == color) ||
            (depth != nullptr && camera->GetTargetDepthBuffer() == depth))
            camera->AssignTargetTexture(nullptr);
    }
}

void DisplayManager::screenDidDisconnect(uint64_t screen)
{
    // The window's display stays: the window moves with the system, not away.
    if (screen == _mainDisplay || !_displayConnection.count(screen))
        return;
    // `gone` refers into the map, so the cameras must be moved off its buffers before the erase
    // below destroys the connection.
    if (const DisplayConnection& gone = _displayConnection.at(screen); gone.hasSurface())
        RetargetCamerasOffSurfaces(gone.surface().renderColorSurface, gone.surface().renderDepthSurface);
    _displayConnection.erase(screen);
    m_Order.erase(std::remove(m_Order.begin(), m_Order.end(), screen), m_Order.end());
    updateDisplayListCacheInSedge();
}

// Puts the main display first and the others in order of registration, so filling an empty display
// list gives the main display index 0.
std::vector<uint64_t> DisplayManager::OrderedScreens() const
{
    std::vector<uint64_t> screens;
    if (_displayConnection.count(_mainDisplay))
        screens.push_back(_mainDisplay);
    for (uint64_t screen : m_Order)
        if (screen != _mainDisplay)
            screens.push_back(screen);
    return screens;
}

void DisplayManager::updateDisplayListCacheInSedge()
{
    const std::vector<uint64_t> handles = OrderedScreens();
    SedgeUpdateDisplayList(handles.data(), uint32_t(handles.size()));
}

DisplayConnection* DisplayManager::display(uint64_t screen)
{
    auto it = _displayConnection.find(screen);
    return it == _displayConnection.end() ? nullptr : &it->second;
}

void DisplayManager::enumerateDisplaysWithBlock(const std::function<void(DisplayConnection&)>& block)
{
    // Walks a copy of the handles and looks each one up again, so a block that adds or removes
    // displays does not disturb the loop.
    for (uint64_t screen : OrderedScreens())
        if (DisplayConnection* connection = display(screen); connection != nullptr && connection->hasSurface())
            block(*connection);
}

void DisplayManager::present()
{
    // Before the main display has its record (or without displays) the main
    // context's display still shows.
    DisplayConnection* main = mainDisplay();
    if ((main == nullptr || !main->hasSurface()) && GetSelectedRenderingAPI() != apiMetal)
        SedgePresentDisplayGLES();
    enumerateDisplaysWithBlock([](DisplayConnection& connection) { connection.present(); });
}

void DisplayManager::Reset()
{
    _displayConnection.clear();
    m_Order.clear();
    _mainDisplay = 0;
}

// Drops the surface records but keeps the connections, their handles and their order;
// recreateSurface makes a new record when next called.
void DisplayManager::ReleaseRenderSurfaces()
{
    for (auto& entry : _displayConnection)
        entry.second.releaseSurface();
}

void SedgeReleaseDisplayRenderSurfaces()
{
    DisplayManager::Instance().ReleaseRenderSurfaces();
}

bool SedgeHandleDisplayEvent(const SDL_Event& event)
{
    // Other display events, such as a changed orientation, return false and stay with the caller.
    if (event.type != SDL_DISPLAYEVENT ||
        (event.display.event != SDL_DISPLAYEVENT_CONNECTED && event.display.event != SDL_DISPLAYEVENT_DISCONNECTED))
        return false;
    DisplayManager& displays = DisplayManager::Instance();
    // SDL counts displays from 0, so index 0 becomes handle 1. This has to match the subtraction
    // in PreparedDisplay.
    if (event.display.event == SDL_DISPLAYEVENT_CONNECTED)
        displays.screenDidConnect(uint64_t(event.display.display) + 1);
    else
        displays.screenDidDisconnect(uint64_t(event.display.display) + 1);
    return true;
}
