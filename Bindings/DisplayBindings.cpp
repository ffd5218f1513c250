#include "Bindings/DisplayBindings.h"

#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// This player renders to one display, the screen, which the script side holds
// as the null handle: its sizes are the screen manager's (the window, or the
// display's framebuffer headless). A handle the platform never handed out is
// never read through, and nothing is written for it.
void Display_GetSystemExtImpl(void* display, int32_t* width, int32_t* height)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (display != nullptr || screen == nullptr)
        return;
    const ScreenResolution native = screen->GetNativeResolution();
    *width = native.width;
    *height = native.height;
}

void Display_GetRenderingExtImpl(void* display, int32_t* width, int32_t* height)
{
    ScreenManager* screen = GetScreenManagerPtr();
    if (display != nullptr || screen == nullptr)
        return;
    *width = screen->GetWidth();
    *height = screen->GetHeight();
}

// With one display every position lies on display 0, relative to itself.
int32_t Display_RelativeMouseAtImpl(int32_t x, int32_t y, int32_t* rx, int32_t* ry)
{
    *rx = x;
    *ry = y;
    return 0;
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

void RegisterBindings_SedgeEngine_Display()
{
    AddInternalCall("SedgeEngine.Display::GetSystemExtImpl", &Display_GetSystemExtImpl);
    AddInternalCall("SedgeEngine.Display::GetRenderingExtImpl", &Display_GetRenderingExtImpl);
    AddInternalCall("SedgeEngine.Display::RelativeMouseAtImpl", &Display_RelativeMouseAtImpl);
}

void RegisterBindings_SedgeEngine_CullingGroup()
{
    AddInternalCall("SedgeEngine.CullingGroup::FinalizerFailure", &CullingGroup_FinalizerFailure);
}
