#include "Modules/XR/XRFrameCallbacks.h"

#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"

namespace
{
// Before every other XR singleton.
RuntimeStatic<XRFrameCallbacks> s_FrameCallbacks(kMemVR, 16, "VR", "XRFrameCallbacks", -100);
uint32_t s_PendingFence = 0;

// The installed slots outlive the table: after shutdown they find nothing and do nothing.
// A list without entries is not entered: its pass would only open and close.
template<CallbackArray<> XRFrameCallbacks::*List>
void RunList()
{
    XRFrameCallbacks* table = s_FrameCallbacks.Get();
    if (table != nullptr && (table->*List).GetNumRegistered() != 0)
        (table->*List).Invoke();
}

void EarlyUpdateSystem()
{
    RunList<&XRFrameCallbacks::beforeEarlyUpdate>();
    RunList<&XRFrameCallbacks::earlyUpdate>();
}

void SynchronizeWithRenderThread(XRFrameCallbacks& table)
{
    SyncGraphicsJobs(3);
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        if (s_PendingFence == 0)
            s_PendingFence = device.InsertCPUFence();
        device.WaitOnCPUFence(s_PendingFence);
    }
    s_PendingFence = 0;
    table.renderSync.Invoke();
}

void FrameStartedHook()
{
    XRFrameCallbacks* table = s_FrameCallbacks.Get();
    if (table == nullptr)
        return;
    if (table->renderSync.GetNumRegistered() != 0)
        SynchronizeWithRenderThread(*table);
    if (table->frameStarted.GetNumRegistered() != 0)
        table->frameStarted.Invoke();
}

void PauseChanged(bool paused)
{
    if (XRFrameCallbacks* table = s_FrameCallbacks.Get())
        table->pauseChanged.Invoke(paused);
}
}

XRFrameCallbacks::XRFrameCallbacks()
{
    const struct
    {
        const char* system;
        PlayerLoopUpdateFunction function;
    } systems[] = {{"Initialization/XREarlyUpdate", &EarlyUpdateSystem}, {"EarlyUpdate/XRUpdate", &RunList<&XRFrameCallbacks::update>},
        {"FixedUpdate/XRFixedUpdate", &RunList<&XRFrameCallbacks::fixedUpdate>}};
    for (const auto& s : systems)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(s.system))
            *slot = s.function;
    PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    hooks.FrameStartHookXR = &FrameStartedHook;
    hooks.FrameCompleteHookXR = &RunList<&XRFrameCallbacks::frameComplete>;
    hooks.PostPresentHookXR = &RunList<&XRFrameCallbacks::postPresent>;
    CallbackArray<bool>& pause = GetGlobalCallbacks().playerPauseChanged;
    if (!pause.IsRegistered(&PauseChanged))
        pause.Register(&PauseChanged);
}

XRFrameCallbacks& GetXRFrameCallbacks()
{
    if (s_FrameCallbacks.Get() == nullptr)
        s_FrameCallbacks.Initialize();
    return *s_FrameCallbacks;
}

RuntimeStatic<XRFrameCallbacks>& XRFrameCallbacksStatic()
{
    return s_FrameCallbacks;
}
