// The player's own systems of the player loop.
#include <deque>

#include "Platform/ScriptRuntime/Metadata.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Shaders/Shader.h"
#include "Runtime/Shaders/ShaderImpl/GrabPasses.h"
#include "Runtime/Shaders/ShaderImpl/ShaderPropertyLookup.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/RuntimeServices.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingClassesTable.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/ScriptingServices.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
struct WebSendMessage
{
    core::string gameObject;
    core::string method;
    core::string argument;
};
// Filled by QueueWebSendMessage and drained in order by ProcessWebSendMessages. There is no lock,
// so both belong on the main thread.
std::deque<WebSendMessage> s_WebSendMessages;
// Whether a text field had the input at the PreUpdate check; ResetInputAxis compares it with the
// state late in the same frame.
bool s_TextFieldInputAtCheck = false;

// Streamed texture and mesh data reaches the device in a time slice each frame.
void AsyncUploadTimeSlicedUpdate() { GetAsyncUploadManager().IssueTimeSlicedUpdate(); }
void UpdateTextureStreamingManager() { GetTextureStreamingManager().Update(); }

// Shared by the startup, fixed and dynamic systems, which differ only in the mode they pass.
// Without a manager there is nothing to run.
void RunDelayed(uint32_t mode)
{
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(mode);
}

// A static script method the loop calls every frame: looked up by name once per
// load of the script assemblies, not once a frame.
struct StaticMethodSlot
{
    const char* nameSpace;
    const char* className;
    const char* method;
    // Null with looked set means the search failed; the slot then stays silent until
    // ForgetStaticMethods resets it.
    const sr::Method* found = nullptr;
    bool looked = false;
};
StaticMethodSlot s_ExecuteTasks{"SedgeEngine", "SedgeSynchronizationContext", "ExecuteTasks"};
StaticMethodSlot s_InvokeOnBeforeRender{"SedgeEngine", "Application", "InvokeOnBeforeRender"};

// The before-render callbacks are a script list (the static list of the helper class
// behind InvokeOnBeforeRender): while it is empty the frame makes no script call for
// it. Its count is read where the script runtime keeps it, each frame, so a callback
// listed at any time is called from the next frame-started point on (read without
// the list's lock: one listed on another thread at that instant waits a frame).
struct BeforeRenderList
{
    // These pointers refer to script metadata, so they must not outlive the loaded script classes.
    // ForgetStaticMethods resets them together with the method slots.
    const sr::Field* list = nullptr;
    const sr::Class* listClass = nullptr;
    const sr::Field* count = nullptr;
    bool looked = false;
};
BeforeRenderList s_BeforeRenderList;

// Drops every cached metadata pointer and clears the looked flags, so the next use searches again.
// A new cache of this kind has to be added here too, or it would keep pointers from the previous
// load.
void ForgetStaticMethods()
{
    for (StaticMethodSlot* slot : {&s_ExecuteTasks, &s_InvokeOnBeforeRender})
    {
        slot->found = nullptr;
        slot->looked = false;
    }
    s_BeforeRenderList = BeforeRenderList();
}

void InvokeStatic(StaticMethodSlot& slot)
{
    // Checked before the lookup, so a call made too early does not record a failed search in the
    // slot.
    if (ManagerInstanceAt(kMonoManager) == nullptr)
        return;
    if (!slot.looked)
    {
        // Registered before the result is cached, for both callbacks, so that the pointer found
        // below can be dropped again.
        RegisterScriptingClassesCallbacks(&ForgetStaticMethods, &ForgetStaticMethods);
        slot.found = FindManagedMethodByName("SedgeEngine.CoreModule.dll", slot.nameSpace, slot.className, slot.method);
        slot.looked = true;
    }
    if (slot.found != nullptr)
    {
        ScriptingInvocation invocation(slot.found);
        // An exception thrown by the script method is logged and does not end the frame's walk.
        invocation.SetLogException(true);
        invocation.Invoke();
    }
}

// Fills the slots of systems that have no work here, so they hold a function instead of null.
void Empty() {}

void UpdateCustomRenderTextures()
{
    CustomRenderTextureManager* manager = GetCustomRenderTextureManager();
    // The update needs a usable device; when it is missing or not in a valid state, this frame's
    // update is skipped and tried again in the next.
    if (manager != nullptr && HasMainGfxDevice() && MainGfxDevice().IsValidState())
        manager->Update(false);
}

// Intermediate renderers live until their camera rendered; what is left goes each frame.
void ClearIntermediateRenderers()
{
    if (RendererScene* scene = GetRendererScenePtr())
        scene->ClearIntermediateRenderers();
    if (IntermediateRendererManager* manager = GetIntermediateRendererManagerPtr())
        manager->ClearAll();
}

// The renderers' visibility moves on one frame (not while paused), then moved
// transforms reach the renderer scene.
void UpdateAllRenderers()
{
    // Only kPlayerPaused holds this back; kPlayerSuspended is a separate state and is not tested.
    if (GetPlayerPause() != kPlayerPaused)
        UpdateRendererSceneFrame();
}

void UpdateScreenResolution()
{
    if (ScreenManager* screen = GetScreenManagerPtr())
        screen->ApplyPendingResolution();
}

void ProcessMouseInWindow()
{
    ScreenManager* screen = GetScreenManagerPtr();
    InputManager* input = GetInputManagerPtr();
    // Batch mode has no window whose cursor could be tracked.
    if (screen != nullptr && input != nullptr && !IsBatchmode())
        screen->UpdateCursorInsideWindow(input->GetMousePosition().x, input->GetMousePosition().y);
}

void PlayerUpdateTime()
{
    TimeManager& time = GetTimeManager();
    // Listeners of this event run while the time manager still holds the previous frame's time.
    // The shader values are set last, so that they are taken from the new time.
    time.OnFrameEvent(kBeforeUpdateFrameTime);
    time.UpdateFrameTime();
    // Shaders read the frame's time from the device's built-in values.
    if (HasMainGfxDevice())
        SetTimeParameters(MainGfxDevice(), -1.0f);
}

void ExecuteMainThreadJobs()
{
    if (BackgroundJobQueue* queue = GetBackgroundJobQueue())
        queue->ExecuteMainThreadJobs();
}

// Null when the player runs without graphics. The systems below ask again each frame, because the
// device is created after the engine's first initialisation step.
GfxDevice* Device()
{
    return HasMainGfxDevice() ? &MainGfxDevice() : nullptr;
}

// A device that defers presentation shows the last frame here, before this frame's work.
void PresentBeforeUpdate()
{
    GfxDevice* device = Device();
    if (IsBatchmode() || device == nullptr)
        return;
    // The counterpart of PresentAfterDrawSystem. Before the first drawn frame nothing is waiting,
    // so nothing is presented.
    if (!device->PresentsAfterDraw() && IsFrameAwaitingPresent())
        PresentFrame();
}

// Closes the statistics after the deferred present. Devices that present after drawing are handled
// in ProfilerEndFrame instead; the two conditions exclude each other, so one frame's counts are
// not ended twice.
void ResetFrameStatsAfterPresent()
{
    GfxDevice* device = Device();
    if (device != nullptr && !device->PresentsAfterDraw())
        ResetFrameStatsKeepingLast(*device);
}

void UpdatePreloading()
{
    GetPreloadManager().UpdatePreloading();
}

void UpdateInputManager()
{
    // The flag was sampled by PlayerLoop before the walk, so input, fixed updates and delayed
    // fixed calls go by the same answer within one frame.
    if (IsPlayModeActiveThisFrame())
        GetInputManager().ProcessInput();
}

void RunDelayedStartupFrame() { RunDelayed(kRunStartupFrame); }

void RunBehaviourFixedUpdate()
{
    if (IsPlayModeActiveThisFrame())
        GetFixedBehaviourManager().Update();
}

void RunDelayedFixedFrameRate()
{
    if (IsPlayModeActiveThisFrame())
        RunDelayed(kRunFixedFrameRate);
}

void CheckTextFieldInput()
{
    s_TextFieldInputAtCheck = GetInputManager().IsTextFieldInput();
}

void RunBehaviourUpdate()
{
    // Scripts run first, then the hook, which can therefore rely on their changes. The hook is
    // read at each call, so a module may set or clear it between frames.
    GetBehaviourManager().Update();
    if (PlayerLoopUpdateFunction hook = GetPlayerLoopSystemTable().hooks.afterScriptUpdateHook)
        hook();
}

// Registered in both Update and PostLateUpdate, so delayed calls of this mode get two chances to
// run per frame.
void RunDelayedDynamicFrameRate() { RunDelayed(kRunDynamicFrameRate); }
// Runs the work queued for the main thread's synchronization context by calling its static script
// method.
void RunDelayedTasks() { InvokeStatic(s_ExecuteTasks); }
void RunBehaviourLateUpdate()
{
    GetLateBehaviourManager().Update();
    if (PlayerLoopUpdateFunction hook = GetPlayerLoopSystemTable().hooks.afterScriptLateUpdateHook)
        hook();
}

// False only when the list exists and is empty; whatever cannot be read is called.
bool AnyBeforeRenderCallback()
{
    BeforeRenderList& r = s_BeforeRenderList;
    if (!r.looked)
    {
        RegisterScriptingClassesCallbacks(&ForgetStaticMethods, &ForgetStaticMethods);
        const sr::Class* helper = FindManagedClass("SedgeEngine.CoreModule.dll", "SedgeEngine", "BeforeRenderHelper");
        const sr::Field* field = helper != nullptr ? sr::FindField(helper, "s_OrderBlocks") : nullptr;
        // The static address is read below, so a field that is not static counts as not found.
        r.list = field != nullptr && field->IsStatic() ? field : nullptr;
        r.looked = true;
    }
    if (r.list == nullptr)
        return true;
    // Made by the helper's class constructor, which the first call runs.
    System::Object* list = *static_cast<System::Object* const*>(r.list->staticAddress);
    // Answering true here matters: the call that follows runs the class constructor, which creates
    // the list. Returning false would keep it null and the callbacks would never start.
    if (list == nullptr)
        return true;
    // The count field is searched only when the list's class differs from the cached one, so an
    // ordinary frame costs two reads. The I4 check guards the int32_t read below.
    if (list->GetClass() != r.listClass)
    {
        r.listClass = list->GetClass();
        const sr::Field* count = sr::FindField(r.listClass, "_size");
        r.count = count != nullptr && !count->IsStatic() && count->type.Code() == sr::TypeCode::I4 ? count : nullptr;
    }
    return r.count == nullptr || *static_cast<const int32_t*>(r.count->Address(list)) != 0;
}

void BeforeRender()
{
    // Without the script manager the list is not touched at all; InvokeStatic makes the same test
    // and returns.
    if (ManagerInstanceAt(kMonoManager) != nullptr && !AnyBeforeRenderCallback())
        return;
    InvokeStatic(s_InvokeOnBeforeRender);
}

void ProcessWebSendMessages()
{
    while (!s_WebSendMessages.empty())
    {
        // Copied and popped before delivery, since the receiving script may queue further
        // messages. Those are appended and delivered by this same loop.
        const WebSendMessage m = s_WebSendMessages.front();
        s_WebSendMessages.pop_front();
        Transform* t = FindActiveTransformWithPath(m.gameObject.c_str());
        GameObject* go = t != nullptr ? t->GetGameObjectPtr() : nullptr;
        if (go == nullptr)
        {
            PrintConsole("SendMessage: object %s not found!\n", m.gameObject.c_str());
            // The message is dropped, not kept for a later frame when the object might exist.
            continue;
        }
        ScriptingObjectPtr argument = reinterpret_cast<ScriptingObjectPtr>(NewManagedStringFromUtf8(m.argument.c_str()));
        if (!SendMessageToGameObject(*go, m.method.c_str(), argument, kCallFromOutside))
            PrintConsole("SendMessage: object %s does not have receiver for function %s!\n", m.gameObject.c_str(),
                m.method.c_str());
    }
}

void FinishFrameRendering()
{
    // Drawing only; presentation is left to PresentAfterDrawSystem or, on a deferring device, to
    // PresentBeforeUpdate in the next frame. The clean-up below runs even when nothing was drawn.
    if (IsRenderingEnabled() && !IsBatchmode())
        RenderFrame(false);
    // Shaders whose passes could not draw this frame drop what the device cannot run.
    Shader::RecheckQueuedShaders();
    // The frame's grab textures go back to the pool, with the per-material buffers
    // of records that render work released off the main thread.
    ReleaseGrabTextures();
    ReturnPendingPerMaterialBuffers();
}

// Nothing presents in batch mode, yet scripts render (into textures, compute): each
// frame's work goes to the GPU and the device's per-frame memory turns over here.
void BatchModeUpdate()
{
    GfxDevice* device = Device();
    // The batch mode test is the reverse of the one in FinishFrameRendering, so a frame takes one
    // path or the other.
    if (IsRenderingEnabled() && IsBatchmode() && device != nullptr)
        device->SubmitFrameWithoutPresent();
}

void SendFrameCompleteSystem()
{
    if (IsRenderingEnabled())
        SendFrameComplete(true);
}

void PresentAfterDrawSystem()
{
    GfxDevice* device = Device();
    // Status 1 tells PresentAfterDraw that the device presents right after drawing, 0 that it
    // defers.
    if (IsRenderingEnabled() && !IsBatchmode() && device != nullptr)
        PresentAfterDraw(device->PresentsAfterDraw() ? 1 : 0);
}

void SendFramePostPresent()
{
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (IsRenderingEnabled() && hooks.PostPresentHookXR != nullptr)
        hooks.PostPresentHookXR();
}

void InputEndFrame() { GetInputManager().EndFrame(); }
void GUIClearEvents() { GetGUIEventManager().Clear(); }

void ResetInputAxis()
{
    InputManager& input = GetInputManager();
    // Clears the input only when a text field took it during this frame: false at the check and
    // true now. Keys pressed before the field got the focus then do not stay held. If it was
    // already true at the check, the state is left alone.
    if (input.IsTextFieldInput() && !s_TextFieldInputAtCheck)
        input.ClearInputState();
}

void MemoryFrameMaintenance() { MemoryManagerFrameMaintenance(false); }

void ProfilerEndFrame()
{
    GfxDevice* device = Device();
    if (device != nullptr && device->PresentsAfterDraw())
        ResetFrameStatsKeepingLast(*device);
}

// Both hooks are optional and run in this fixed order, the first before the second.
void EmitCanvasGeometry()
{
    const PlayerLoopHooks& hooks = GetPlayerLoopSystemTable().hooks;
    if (hooks.CanvasGeometryHook1 != nullptr)
        hooks.CanvasGeometryHook1();
    if (hooks.CanvasGeometryHook2 != nullptr)
        hooks.CanvasGeometryHook2();
}

struct PlayerSystem
{
    const char* name;
    PlayerLoopUpdateFunction function;
};

// The name selects the slot, so the order of these rows does not set the order of execution; the
// phase table does. A new system needs a name that GetPlayerLoopSlot knows.
const PlayerSystem kPlayerSystems[] = {
    {"Initialization/PlayerUpdateTime", &PlayerUpdateTime},
    {"Initialization/AsyncUploadTimeSlicedUpdate", &AsyncUploadTimeSlicedUpdate},
    {"EarlyUpdate/GpuTimestamp", &Empty},
    {"EarlyUpdate/ExecuteMainThreadJobs", &ExecuteMainThreadJobs},
    {"EarlyUpdate/ProcessMouseInWindow", &ProcessMouseInWindow},
    {"EarlyUpdate/ClearLines", &Empty},
    {"EarlyUpdate/ClearIntermediateRenderers", &ClearIntermediateRenderers},
    {"EarlyUpdate/PresentBeforeUpdate", &PresentBeforeUpdate},
    {"EarlyUpdate/ResetFrameStatsAfterPresent", &ResetFrameStatsAfterPresent},
    {"EarlyUpdate/UpdateTextureStreamingManager", &UpdateTextureStreamingManager},
    {"EarlyUpdate/UpdatePreloading", &UpdatePreloading},
    {"EarlyUpdate/RendererNotifyInvisible", &Empty},
    {"EarlyUpdate/PlayerCleanupCachedData", &CleanupCachedData},
    {"EarlyUpdate/UpdateInputManager", &UpdateInputManager},
    {"EarlyUpdate/ScriptRunDelayedStartupFrame", &RunDelayedStartupFrame},
    {"EarlyUpdate/DeliverIosPlatformEvents", &Empty},
    {"FixedUpdate/ClearLines", &Empty},
    {"FixedUpdate/ScriptRunBehaviourFixedUpdate", &RunBehaviourFixedUpdate},
    {"FixedUpdate/ScriptRunDelayedFixedFrameRate", &RunDelayedFixedFrameRate},
    {"PreUpdate/CheckTexFieldInput", &CheckTextFieldInput},
    {"Update/ScriptRunBehaviourUpdate", &RunBehaviourUpdate},
    {"Update/ScriptRunDelayedDynamicFrameRate", &RunDelayedDynamicFrameRate},
    {"Update/ScriptRunDelayedTasks", &RunDelayedTasks},
    {"PreLateUpdate/ScriptRunBehaviourLateUpdate", &RunBehaviourLateUpdate},
    {"PostLateUpdate/PlayerSendFrameStarted", &SendFrameStarted},
    {"PostLateUpdate/ScriptRunDelayedDynamicFrameRate", &RunDelayedDynamicFrameRate},
    {"PostLateUpdate/PlayerUpdateCanvases", &UpdateCanvasesHooks},
    {"PostLateUpdate/UpdateCustomRenderTextures", &UpdateCustomRenderTextures},
    {"PostLateUpdate/UpdateAllRenderers", &UpdateAllRenderers},
    {"PostLateUpdate/ProcessWebSendMessages", &ProcessWebSendMessages},
    {"PostLateUpdate/PlayerEmitCanvasGeometry", &EmitCanvasGeometry},
    {"PostLateUpdate/FinishFrameRendering", &FinishFrameRendering},
    {"PostLateUpdate/BatchModeUpdate", &BatchModeUpdate},
    {"PostLateUpdate/PlayerSendFrameComplete", &SendFrameCompleteSystem},
    {"PostLateUpdate/PresentAfterDraw", &PresentAfterDrawSystem},
    {"PostLateUpdate/ClearImmediateRenderers", &Empty},
    {"PostLateUpdate/PlayerSendFramePostPresent", &SendFramePostPresent},
    {"PostLateUpdate/UpdateResolution", &UpdateScreenResolution},
    {"PostLateUpdate/InputEndFrame", &InputEndFrame},
    {"PostLateUpdate/TriggerEndOfFrameCallbacks", &TriggerEndOfFrameCallbacks},
    {"PostLateUpdate/GUIClearEvents", &GUIClearEvents},
    {"PostLateUpdate/ShaderHandleErrors", &Empty},
    {"PostLateUpdate/ResetInputAxis", &ResetInputAxis},
    {"PostLateUpdate/MemoryFrameMaintenance", &MemoryFrameMaintenance},
    {"PostLateUpdate/ProfilerEndFrame", &ProfilerEndFrame},
};

}

void RegisterPlayerLoopCallbacks()
{
    // A name without a slot is skipped silently, so a misspelt row shows up only as a system that
    // never runs.
    for (const PlayerSystem& s : kPlayerSystems)
        if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot(s.name))
            *slot = s.function;
    // This is a hook and not a loop slot: the walk does not reach it, and it runs when the frame
    // code calls it.
    GetPlayerLoopSystemTable().hooks.BeforeRenderHook = &BeforeRender;
}

void QueueWebSendMessage(const char* gameObjectName, const char* methodName, const char* argument)
{
    // Null pointers are replaced by empty text before the strings are built, so delivery needs no
    // null checks. A null argument thus reaches the receiver as an empty string.
    s_WebSendMessages.push_back(WebSendMessage{gameObjectName != nullptr ? gameObjectName : "",
        methodName != nullptr ? methodName : "", argument != nullptr ? argument : ""});
}
