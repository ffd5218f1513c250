#pragma once
// The immediate-mode GUI module as script components see it. The module sets
// itself here when it is present; a null module means it is stripped.
#include <cstdint>

#include "Runtime/Core/ScriptingTypes.h"

struct BehaviourListNode;
struct ControlIDList;
struct ModuleCallbackTable;

class IMGUIModule
{
public:
    virtual ~IMGUIModule() = default;
    // Runs the OnGUI method on a display's state; true when the event was used.
    virtual bool DoOnGUI(int displayIndex, ControlIDList& list, int layoutType, int skinMode, ScriptingMethodPtr method,
        int32_t instanceID) = 0;
    virtual void AddGUIBehaviour(BehaviourListNode& node) = 0;
    // The script class GUIStyle; null while the module's script classes are not loaded.
    virtual ScriptingClassPtr GetGUIStyleClass() { return nullptr; }
    // Slots the engine's interface keeps for hooks this module has no use for.
    virtual void NoOpHook() {}
    virtual void SecondNoOpHook() {}
    virtual int ZeroHook() { return 0; }
    // The displays (bit n = display n) the object's OnGUI targets through its
    // attribute; 1 for a null object, no attribute or a failing lookup.
    virtual int32_t GetOnGUIDisplayMask(ScriptingObjectPtr object) = 0;
    // A behaviour's own control-ID list, created on its first OnGUI.
    virtual ControlIDList* CreateControlIDList() = 0;
    virtual void DestroyControlIDList(ControlIDList* list) = 0;
};

inline IMGUIModule*& IMGUIModuleSlot()
{
    static IMGUIModule* s_Module = nullptr;
    return s_Module;
}
inline IMGUIModule* GetIMGUIModule() { return IMGUIModuleSlot(); }
inline void SetIMGUIModule(IMGUIModule* module) { IMGUIModuleSlot() = module; }

// The module's hooks: initialisation creates the eight display states, the GUI
// manager and the interface above (once); clean-up destroys them.
void InitializeIMGUIModule();
void CleanupIMGUIModule();
bool IsIMGUIModuleInitialized();
void RegisterIMGUIModule(ModuleCallbackTable& table);

// One OnGUI call on a display's state: clip and state set up, the script's
// BeginGUI, the method, EndGUI (or EndGUIFromException); true when the event
// was used.
bool RunOnGUI(int32_t displayIndex, ControlIDList& list, int32_t layoutType, int32_t skinMode,
    ScriptingMethodPtr method, int32_t instanceID, ScriptingObjectPtr target);
// Points the native GUI's script calls at the IMGUI module's script classes.
void InstallDefaultGUIScriptCallbacks();
