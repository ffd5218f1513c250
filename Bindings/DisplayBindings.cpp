#include "Bindings/DisplayBindings.h"

#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
DisplaySizeQuery s_DisplaySizeQuery = nullptr;

// A listed display's sizes come from the platform; a handle it never handed
// out gets nothing written.
bool QueryPlatformDisplay(void* display, bool system, int32_t* width, int32_t* height)
{
    int w = 0, h = 0;
    if (s_DisplaySizeQuery == nullptr || !s_DisplaySizeQuery(display, system, &w, &h))
        return false;
    *width = w;
    *height = h;
    return true;
}

// The placeholder display the scripts hold before the platform lists its
// displays is the null handle: its sizes are the screen manager's (the window,
// or the display's framebuffer headless).
void Display_GetSystemExtImpl(void* display, int32_t* width, int32_t* height)
{
    if (display != nullptr)
    {
        QueryPlatformDisplay(display, true, width, height);
        return;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    const ScreenResolution native = screen->GetDisplayResolution();
    *width = native.width;
    *height = native.height;
}

void Display_GetRenderingExtImpl(void* display, int32_t* width, int32_t* height)
{
    if (display != nullptr)
    {
        QueryPlatformDisplay(display, false, width, height);
        return;
    }
    ScreenManager* screen = GetScreenManagerPtr();
    if (screen == nullptr)
        return;
    *width = screen->GetWidth();
    *height = screen->GetHeight();
}

void CullingGroup_FinalizerFailure(ScriptingObjectPtr self)
{
    if (FirstFieldPointer(self) == nullptr)
        RaiseNullOwnedValueReceiver();
    ErrorString("Culling group was not disposed. You have to call Dispose explicitly from the main thread. This will "
                "likely result in a crash.");
    // No native culling group can exist in this build (no script call creates
    // one), so there is nothing of ours to free behind the handle.
    SetFirstFieldPointer(self, nullptr);
}
}

int32_t SedgeRelativeMouseAt(int32_t x, int32_t y, int32_t* relativeX, int32_t* relativeY)
{
    *relativeX = x;
    *relativeY = y;
    return 0;
}

void SetDisplaySizeQuery(DisplaySizeQuery query)
{
    s_DisplaySizeQuery = query;
}

void RegisterBindings_SedgeEngine_Display()
{
    AddInternalCall("SedgeEngine.Display::GetSystemExtImpl", &Display_GetSystemExtImpl);
    AddInternalCall("SedgeEngine.Display::GetRenderingExtImpl", &Display_GetRenderingExtImpl);
    AddInternalCall("SedgeEngine.Display::RelativeMouseAtImpl", &SedgeRelativeMouseAt);
}

void RegisterBindings_SedgeEngine_CullingGroup()
{
    AddInternalCall("SedgeEngine.CullingGroup::FinalizerFailure", &CullingGroup_FinalizerFailure);
}
