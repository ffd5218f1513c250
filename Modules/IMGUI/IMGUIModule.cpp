/*
 * Connects the immediate-mode GUI to the engine and runs one behaviour's OnGUI.
 * InitializeIMGUIModule publishes the module object, fills the tables of script callbacks, clip
 * device hooks and behaviour accessors with the small functions defined here, and claims two
 * player-loop entries that lead to the GUIManager. For a behaviour, DoOnGUI resolves the script
 * instance and RunOnGUI brackets the script call with the begin and end steps of the clip stack
 * and GUI state. CleanupIMGUIModule removes the hooks and deletes the objects; s_Initialized keeps
 * either function from running twice in a row.
 */
#include "Modules/IMGUI/IMGUIModule.h"

#include "Bindings/ScriptingClasses/IMGUIScriptingClasses.h"
#include "Modules/IMGUI/GUIManager.h"
#include "Modules/IMGUI/GUIState.h"
#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/IMGUIResources.h"
#include "Modules/IMGUI/ScriptBindings/IMGUIBindings.h"
#include "Runtime/BaseClasses/Behaviour.h"
#include "Runtime/Camera/CameraUtil.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Modules/ModuleRegistration.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
bool s_Initialized = false;

const ModuleDescriptor s_Descriptor = {nullptr, 0};
void DoNothing() {}

// --- the script calls through the module's script-class table

void MarkGUIChanged() { IMGUIScriptingClassesInvoker::GUIUtility_MarkGUIChanged(); }
// These wrappers exist to have plain function addresses for the GUIScriptCallbacks table; their
// signatures must match its entries.
void TakeCapture() { IMGUIScriptingClassesInvoker::GUIUtility_TakeCapture(); }
void RemoveCapture() { IMGUIScriptingClassesInvoker::GUIUtility_RemoveCapture(); }
void MakeMasterEventCurrent(int32_t d) { IMGUIScriptingClassesInvoker::Event_Internal_MakeMasterEventCurrent(d); }
void BeginGUI(int32_t skinMode, int32_t instanceID, int32_t layoutType)
{
    IMGUIScriptingClassesInvoker::GUIUtility_BeginGUI(skinMode, instanceID, layoutType);
}
void EndGUI(int32_t layoutType) { IMGUIScriptingClassesInvoker::GUIUtility_EndGUI(layoutType); }
bool EndGUIFromException(ScriptingObjectPtr exception)
{
    return IMGUIScriptingClassesInvoker::GUIUtility_EndGUIFromException(exception);
}
// Hands a script exception back as the return value, with nullptr for success, so that RunOnGUI
// can close its state before dealing with it.
ScriptingObjectPtr InvokeOnGUI(ScriptingObjectPtr target, ScriptingMethodPtr method)
{
    System::Exception* exception = nullptr;
    ScriptingInvocation invocation(target, method);
    invocation.Invoke(&exception);
    return reinterpret_cast<ScriptingObjectPtr>(exception);
}
// Same contract as InvokeOnGUI: DoWindowFunction gets the exception as the result and decides
// whether to log it.
ScriptingObjectPtr CallWindowDelegate(ScriptingObjectPtr callback, int32_t id, int32_t instanceID,
    ScriptingObjectPtr skin, int32_t forceRect, float width, float height, ScriptingObjectPtr style)
{
    System::Exception* exception = nullptr;
    IMGUIScriptingClassesInvoker::GUI_CallWindowDelegate(callback, id, instanceID, skin, forceRect, width, height,
        style, &exception);
    return reinterpret_cast<ScriptingObjectPtr>(exception);
}
void LogException(ScriptingObjectPtr exception, int32_t contextInstanceID)
{
    LogExceptionToEngineLog(reinterpret_cast<System::Exception*>(exception), contextInstanceID, nullptr, true);
}

// --- script behaviours as the manager sees them

MonoBehaviour& Owner(BehaviourListNode& node)
{
    return *static_cast<MonoBehaviour*>(node.behaviour);
}
int32_t DisplayMask(BehaviourListNode& node) { return Owner(node).GetGUITargetMask(); }
bool UseGUILayout(BehaviourListNode& node) { return Owner(node).GetUseGUILayout(); }
int32_t InstanceID(BehaviourListNode& node) { return Owner(node).GetInstanceID(); }
ControlIDList* BehaviourControlIDList(BehaviourListNode& node) { return Owner(node).GetControlIDList(); }
bool DoBehaviourGUI(BehaviourListNode& node, int32_t layoutType, int32_t skinMode, int32_t displayIndex)
{
    return Owner(node).DoGUI(layoutType, skinMode, displayIndex);
}
// Turns an instance ID back into a list node. The dynamic_cast gives nullptr both for a null
// pointer and for an object of another type, so the caller must test the result.
BehaviourListNode* Resolve(int32_t instanceID)
{
    MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(instanceID));
    return behaviour != nullptr ? &behaviour->GetGUINode() : nullptr;
}
// A missing screen manager counts as not locked.
bool CursorLocked()
{
    ScreenManager* screen = GetScreenManagerPtr();
    return screen != nullptr && screen->GetCursorLockMode() == 1;
}
float RealtimeSinceStartup() { return float(GetTimeManager().GetRealtimeSinceStartup()); }

// --- device work of the clip stack during repaint

void ClipTargetSize(int32_t displayIndex, float& width, float& height)
{
    // Zero makes the fallback test below work without a device, and is the result if there is no
    // screen manager either.
    width = height = 0.0f;
    if (HasMainGfxDevice())
    {
        GfxDevice& device = MainGfxDevice();
        width = float(GraphicsHelper::GetRenderTargetWidth(device));
        height = float(GraphicsHelper::GetRenderTargetHeight(device));
    }
    if (width <= 0.0f || height <= 0.0f)
    {
        if (ScreenManager* screen = GetScreenManagerPtr())
        {
            (void)displayIndex;
            width = float(screen->GetWidth());
            height = float(screen->GetHeight());
        }
    }
}

// Sets up the device for clip drawing: the viewport starts at the origin with the size cut to
// whole pixels, and the identity view leaves the given projection as the only transform. Does
// nothing without a device.
void ClipLoadProjection(float width, float height, const Matrix4x4f& projection)
{
    if (!HasMainGfxDevice())
        return;
    GfxDevice& device = MainGfxDevice();
    device.SetViewport(RectInt(0, 0, int32_t(width), int32_t(height)));
    device.SetProjectionMatrix(projection);
    Matrix4x4f identity;
    identity.SetIdentity();
    device.SetViewMatrix(identity);
}

// Runs in the PreUpdate slot. The queued native frees come first and do not depend on a manager
// being present.
void SendQueuedEventsHook()
{
    RunQueuedGUINativeFrees();
    if (GUIManager* manager = GetGUIManager())
        manager->SendQueuedEvents();
}

void RepaintDisplayHook(int displayIndex)
{
    if (GUIManager* manager = GetGUIManager())
        manager->RepaintDisplay(displayIndex);
}

// The module's face to the rest of the engine, reached through the pointer given to
// SetIMGUIModule. Its methods forward to the manager, the script classes or RunOnGUI and hold no
// state.
class IMGUIModuleImpl : public IMGUIModule
{
public:
    bool DoOnGUI(int displayIndex, ControlIDList& list, int layoutType, int skinMode, ScriptingMethodPtr method,
        int32_t instanceID) override
    {
        // Looked up by ID at the time of the call; if no MonoBehaviour is found, RunOnGUI gets a
        // null target.
        MonoBehaviour* behaviour = dynamic_cast<MonoBehaviour*>(Object::IDToPointer(instanceID));
        return RunOnGUI(displayIndex, list, layoutType, skinMode, method, instanceID,
            behaviour != nullptr ? behaviour->GetScriptInstance() : nullptr);
    }

    void AddGUIBehaviour(BehaviourListNode& node) override
    {
        if (GUIManager* manager = GetGUIManager())
            manager->AddGUIBehaviour(node);
    }

    ScriptingClassPtr GetGUIStyleClass() override
    {
        const IMGUIScriptingClasses* classes = GetIMGUIScriptingClasses();
        return classes != nullptr ? classes->GUIStyle : nullptr;
    }

    // Asks the script side for the display mask of the object's class. A null object, a script
    // exception and the value -1 all fall back to 1, while other values pass through unchanged, so
    // 4 stays 4.
    int32_t GetOnGUIDisplayMask(ScriptingObjectPtr object) override
    {
        if (object == nullptr)
            return 1;
        System::Exception* exception = nullptr;
        const int32_t value = IMGUIScriptingClassesInvoker::GUITargetAttribute_GetGUITargetAttrValue(
            reinterpret_cast<ScriptingObjectPtr>(ManagedTypeObjectOfClass(ManagedObjectClass(object))), "OnGUI",
            &exception);
        return exception != nullptr || value == -1 ? 1 : value;
    }

    // Creation and deletion are paired here, so a list obtained from CreateControlIDList has to go
    // back through DestroyControlIDList.
    ControlIDList* CreateControlIDList() override { return new ControlIDList(); }
    void DestroyControlIDList(ControlIDList* list) override { delete list; }
};

IMGUIModuleImpl* s_Module = nullptr;
}

// Runs one behaviour's OnGUI for the display's current event and returns true only if the event
// ends up used. The begin steps must be matched on both the normal and the exception path, or the
// next behaviour would start with leftover clips and GUI state.
bool RunOnGUI(int32_t displayIndex, ControlIDList& list, int32_t layoutType, int32_t skinMode,
    ScriptingMethodPtr method, int32_t instanceID, ScriptingObjectPtr target)
{
    // Checked before any state is touched or script is called, since scripts must not be entered
    // while their domain unloads.
    if (GetGUISharedState().scriptDomainUnloading)
        return false;
    GUIState& state = GetGUIStateForDisplay(displayIndex);
    GUIEvent& event = *state.currentEvent;
    state.Clip().BeginEvent(event, state.m_PixelsPerPoint);
    state.BeginOnGUI(list);
    const GUIScriptCallbacks& callbacks = GetGUIScriptCallbacks();
    if (callbacks.beginGUI != nullptr)
        callbacks.beginGUI(skinMode, instanceID, layoutType);
    // Without an invoke callback the result is nullptr, which counts as a run without exception.
    ScriptingObjectPtr exception = callbacks.invokeOnGUI != nullptr ? callbacks.invokeOnGUI(target, method) : nullptr;
    if (exception != nullptr)
    {
        const bool handled = callbacks.endGUIFromException != nullptr && callbacks.endGUIFromException(exception);
        // The exception may have skipped the script's closing calls, so clips it pushed can still
        // be on the stack. They are dropped together before the event is closed.
        state.Clip().clips.clear();
        state.Clip().EndEvent(*state.currentEvent);
        state.EndOnGUI();
        // A claimed exception counts as a normal end and goes on to the used test below; any other
        // is logged against the behaviour and reported as not used.
        if (!handled)
        {
            if (callbacks.logException != nullptr)
                callbacks.logException(exception, instanceID);
            return false;
        }
    }
    else
    {
        // The script side finishes while the GUI state and clip stack are still open.
        if (callbacks.endGUI != nullptr)
            callbacks.endGUI(layoutType);
        state.EndOnGUI();
        state.Clip().EndEvent(*state.currentEvent);
    }
    // Read through the state again rather than through the earlier reference, because script code
    // has run since.
    return state.currentEvent->type == kEventUsed;
}

// Overwrites the table entries with this module's functions; setMouseMoved is cleared, so code
// that calls it has to test it first.
void InstallDefaultGUIScriptCallbacks()
{
    GUIScriptCallbacks& c = GetGUIScriptCallbacks();
    c.markGUIChanged = &MarkGUIChanged;
    c.takeCapture = &TakeCapture;
    c.removeCapture = &RemoveCapture;
    c.makeMasterEventCurrent = &MakeMasterEventCurrent;
    c.beginGUI = &BeginGUI;
    c.endGUI = &EndGUI;
    c.endGUIFromException = &EndGUIFromException;
    c.invokeOnGUI = &InvokeOnGUI;
    c.callWindowDelegate = &CallWindowDelegate;
    c.logException = &LogException;
    c.setMouseMoved = nullptr;
}

// Sets the module up once; a second call without a cleanup in between returns at once.
void InitializeIMGUIModule()
{
    if (s_Initialized)
        return;
    s_Initialized = true;
    s_Module = new IMGUIModuleImpl();
    SetIMGUIModule(s_Module);
    InstallDefaultGUIScriptCallbacks();
    GUIClipDeviceHooks& clipHooks = GetGUIClipDeviceHooks();
    clipHooks.getTargetSize = &ClipTargetSize;
    clipHooks.loadProjection = &ClipLoadProjection;
    PlayerLoopSystemTable& loop = GetPlayerLoopSystemTable();
    loop.hooks.ImmediateGuiRenderHook = &RepaintDisplayHook;
    // The slot lookup can give nullptr, in which case queued events are not sent from the player
    // loop.
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreUpdate/IMGUISendQueuedEvents"))
        *slot = &SendQueuedEventsHook;

    GUIManager* manager = new GUIManager();
    // The accessors are filled in before SetGUIManager, so whoever gets the manager through the
    // global pointer finds a complete table.
    GUIBehaviourAccess& access = manager->Access();
    access.displayMask = &DisplayMask;
    access.useGUILayout = &UseGUILayout;
    access.instanceID = &InstanceID;
    access.controlIDList = &BehaviourControlIDList;
    access.doGUI = &DoBehaviourGUI;
    access.resolve = &Resolve;
    access.cursorLocked = &CursorLocked;
    access.realtimeSinceStartup = &RealtimeSinceStartup;
    SetGUIManager(manager);
    CreateGUIStates();
}

// Does nothing unless the module is initialized, and clears the flag so that it can be initialized
// again.
void CleanupIMGUIModule()
{
    if (!s_Initialized)
        return;
    s_Initialized = false;
    // Frees still waiting in the queue are run now, before the GUI states and shared state are
    // destroyed.
    RunQueuedGUINativeFrees();
    DestroyGUIStates();
    delete GetGUIManager();
    SetGUIManager(nullptr);
    PlayerLoopSystemTable& loop = GetPlayerLoopSystemTable();
    // Cleared only if it still points to this module's function, so a hook installed by someone
    // else in the meantime stays. The event slot below follows the same rule.
    if (loop.hooks.ImmediateGuiRenderHook == &RepaintDisplayHook)
        loop.hooks.ImmediateGuiRenderHook = nullptr;
    if (PlayerLoopUpdateFunction* slot = GetPlayerLoopSlot("PreUpdate/IMGUISendQueuedEvents"))
    {
        if (*slot == &SendQueuedEventsHook)
            *slot = nullptr;
    }
    GetGUIClipDeviceHooks() = GUIClipDeviceHooks();
    DestroyGUISharedState();
    // The published pointer is withdrawn before the object is deleted, so it never refers to freed
    // memory.
    SetIMGUIModule(nullptr);
    delete s_Module;
    s_Module = nullptr;
}

bool IsIMGUIModuleInitialized()
{
    return s_Initialized;
}

void RegisterIMGUIModule(ModuleCallbackTable& table)
{
    // The first callback has no work to do here; all set-up happens in the second and all
    // tear-down in the third.
    RegisterModule(table, s_Descriptor, &DoNothing, &InitializeIMGUIModule, &CleanupIMGUIModule);
}
