#include "Classes/DisplayManager.h"

#include <SDL.h>

#include <algorithm>

#include "Bindings/DisplayBindings.h"
#include "Classes/DisplayServices.h"
#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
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
    for (uint32_t i = 0; i < list.count; ++i)
        list.entries[i].sizeFetched = false;
    list.changed = true;
}

uint32_t SedgeGetDisplayCount() { return List().count; }

uint64_t SedgeGetDisplayHandle(int32_t index)
{
    const DisplayList& list = List();
    return index >= 0 && uint32_t(index) < list.count ? list.entries[index].handle : 0;
}

const DisplayListEntry* GetDisplaySurface(int32_t index)
{
    DisplayList& list = List();
    if (index < 0 || uint32_t(index) >= list.count || list.entries[index].handle == 0)
        return nullptr;
    DisplayListEntry& entry = list.entries[index];
    if (!entry.sizeFetched)
    {
        int32_t width = 0, height = 0;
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
DisplayConnection* PreparedDisplay(uint64_t screen)
{
    DisplayConnection* display = DisplayManager::Instance().Display(screen);
    if (display == nullptr || display->HasSurface())
        return display;
    SDL_DisplayMode mode {};
    if (display->GetDisplayWidth() == 0 && SDL_WasInit(SDL_INIT_VIDEO) != 0 &&
        SDL_GetCurrentDisplayMode(int(screen - 1), &mode) == 0 && mode.w > 0 && mode.h > 0)
        display->SetDisplaySize(uint32_t(mode.w), uint32_t(mode.h));
    RenderingSurfaceParams params;
    params.sampleCount = SedgeSurfaceSampleCount(1);
    params.renderWidth = params.renderHeight = -1;
    params.srgbEncoding = SedgeSurfaceSRGB();
    params.layerFramebufferOnly = SedgeWriteOnlyBackbuffer();
    params.transientDepth = SedgeSurfaceTransientDepth();
    params.noDepthStencil = SedgeNoDepthStencil();
    display->RecreateSurface(params);
    return display;
}
}

bool SedgeGetDisplaySystemSize(uint64_t screen, int32_t* width, int32_t* height)
{
    const DisplayConnection* display = PreparedDisplay(screen);
    if (display == nullptr)
        return false;
    *width = int32_t(display->GetSurface().displayWidth);
    *height = int32_t(display->GetSurface().displayHeight);
    return true;
}

bool SedgeGetDisplayRenderSize(uint64_t screen, int32_t* width, int32_t* height)
{
    const DisplayConnection* display = PreparedDisplay(screen);
    if (display == nullptr)
        return false;
    *width = int32_t(display->GetSurface().renderWidth);
    *height = int32_t(display->GetSurface().renderHeight);
    return true;
}

void SedgeInvalidateDisplaySize(uint64_t handle)
{
    DisplayList& list = List();
    for (uint32_t i = 0; i < list.count; ++i)
        if (list.entries[i].handle == handle)
            list.entries[i].sizeFetched = false;
}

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
    auto* handles = sr::Array<void*>::New(intptr_t(list.count));
    for (uint32_t i = 0; i < list.count; ++i)
        (*handles)[i] = reinterpret_cast<void*>(uintptr_t(list.entries[i].handle));
    ScriptingInvocation invocation(classes->Display_RecreateDisplayList);
    invocation.AddArray(handles);
    invocation.Invoke();
}

void SedgeDisplaysChanged()
{
    SedgeSendDisplayListToScripts();
    const CoreScriptingClasses* classes = PeekCoreScriptingClasses();
    if (classes == nullptr || classes->Display_FireDisplaysUpdated == nullptr)
        return;
    ScriptingInvocation invocation(classes->Display_FireDisplaysUpdated);
    invocation.Invoke();
}

void ResetDisplayListForTests() { List() = DisplayList(); }

SurfaceRebuildPlan PlanSurfaceRebuild(SedgeDisplaySurfaceBase& s, const RenderingSurfaceParams& p, uint32_t width,
    uint32_t height, bool multisampleAvailable)
{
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
    s.sampleCount = multisampleAvailable ? p.sampleCount : 0;
    s.srgbEncoding = p.srgbEncoding;
    s.extendedRange = p.extendedRange;
    s.useTextureCache = p.useTextureCache;
    s.transientDepth = p.transientDepth;
    s.noDepthStencil = p.noDepthStencil;

    SurfaceRebuildPlan plan;
    plan.displayBuffers = sizeChanged || !s.hasDisplayBuffers;
    plan.renderBuffers = sizeChanged || msaaChanged || targetChanged || cacheChanged;
    plan.depth = sizeChanged || msaaChanged || targetChanged || depthModeChanged;
    plan.engineSurfaces = plan.displayBuffers || plan.renderBuffers || plan.depth;
    s.hasDisplayBuffers = true;
    return plan;
}

SurfaceRebuildPlan DisplayConnection::RecreateSurface(const RenderingSurfaceParams& params)
{
    m_HasSurface = true;
    const SurfaceRebuildPlan plan = PlanSurfaceRebuild(m_Surface, params, m_DisplayWidth, m_DisplayHeight, true);
    if (plan.engineSurfaces)
        ++m_Rebuilds;
    SedgeInvalidateDisplaySize(m_Handle);
    return plan;
}

void DisplayConnection::RequestRenderingResolution(int32_t width, int32_t height)
{
    m_RequestedWidth = width;
    m_RequestedHeight = height;
    m_NeedRecreate = true;
}

void DisplayConnection::Present()
{
    if (!m_NeedRecreate)
        return;
    RenderingSurfaceParams p;
    p.sampleCount = m_Surface.sampleCount;
    p.srgbEncoding = m_Surface.srgbEncoding;
    p.extendedRange = m_Surface.extendedRange;
    p.noDepthStencil = m_Surface.noDepthStencil;
    p.renderWidth = m_RequestedWidth;
    p.renderHeight = m_RequestedHeight;
    p.useTextureCache = m_Surface.useTextureCache;
    RecreateSurface(p);
    m_NeedRecreate = false;
    m_RequestedWidth = int32_t(m_Surface.renderWidth);
    m_RequestedHeight = int32_t(m_Surface.renderHeight);
}

DisplayManager& DisplayManager::Instance()
{
    static DisplayManager s_Manager;
    return s_Manager;
}

void DisplayManager::Initialize(const std::vector<uint64_t>& screens, uint64_t mainScreen)
{
    Reset();
    m_Main = mainScreen;
    ScreenDidConnect(mainScreen);
    for (uint64_t screen : screens)
        if (screen != mainScreen)
            m_Connections.emplace(screen, DisplayConnection(screen)), m_Order.push_back(screen);
}

void DisplayManager::ScreenDidConnect(uint64_t screen)
{
    if (screen == 0 || m_Connections.count(screen))
        return;
    m_Connections.emplace(screen, DisplayConnection(screen));
    m_Order.push_back(screen);
}

void DisplayManager::ScreenDidDisconnect(uint64_t screen)
{
    if (screen == m_Main)
        return;
    m_Connections.erase(screen);
    m_Order.erase(std::remove(m_Order.begin(), m_Order.end(), screen), m_Order.end());
}

void DisplayManager::UpdateDisplayListCacheInEngine()
{
    std::vector<uint64_t> handles;
    if (m_Connections.count(m_Main))
        handles.push_back(m_Main);
    for (uint64_t screen : m_Order)
        if (screen != m_Main)
            handles.push_back(screen);
    SedgeUpdateDisplayList(handles.data(), uint32_t(handles.size()));
}

DisplayConnection* DisplayManager::Display(uint64_t screen)
{
    auto it = m_Connections.find(screen);
    return it == m_Connections.end() ? nullptr : &it->second;
}

void DisplayManager::Present()
{
    for (auto& entry : m_Connections)
        if (entry.second.HasSurface())
            entry.second.Present();
}

void DisplayManager::Reset()
{
    m_Connections.clear();
    m_Order.clear();
    m_Main = 0;
}

void SedgeReleaseDisplayRenderSurfaces()
{
    DisplayManager::Instance().ReleaseRenderSurfaces();
}

bool SedgeHandleDisplayEvent(const SDL_Event& event)
{
    if (event.type != SDL_DISPLAYEVENT ||
        (event.display.event != SDL_DISPLAYEVENT_CONNECTED && event.display.event != SDL_DISPLAYEVENT_DISCONNECTED))
        return false;
    DisplayManager& displays = DisplayManager::Instance();
    if (event.display.event == SDL_DISPLAYEVENT_CONNECTED)
        displays.ScreenDidConnect(uint64_t(event.display.display) + 1);
    else
        displays.ScreenDidDisconnect(uint64_t(event.display.display) + 1);
    displays.UpdateDisplayListCacheInEngine();
    return true;
}
