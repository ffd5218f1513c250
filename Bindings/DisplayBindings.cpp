#include "Bindings/DisplayBindings.h"

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// The platform layer reports no display surfaces on this player: the main
// display is the null handle, and a handle the platform never handed out is
// never read through. Either way nothing is written.
void Display_GetSystemExtImpl(void*, int32_t*, int32_t*) {}
void Display_GetRenderingExtImpl(void*, int32_t*, int32_t*) {}

// Positions are not mapped onto other displays here: always display 0 at (0, 0).
int32_t Display_RelativeMouseAtImpl(int32_t, int32_t, int32_t* rx, int32_t* ry)
{
    *rx = 0;
    *ry = 0;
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
