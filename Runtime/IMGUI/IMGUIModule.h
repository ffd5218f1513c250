#pragma once
// The immediate-mode GUI module as script components see it. The module sets
// itself here when it is present; a null module means it is stripped.
#include <cstdint>

#include "Runtime/Core/ScriptingTypes.h"

struct BehaviourListNode;
struct GUIState;

class IIMGUIModule
{
public:
    virtual ~IIMGUIModule() = default;
    // The target-display mask the class's OnGUI declares through its attribute.
    virtual int32_t GetGUITargetAttrValue(ScriptingClassPtr scriptClass) = 0;
    virtual void AddGUIBehaviour(BehaviourListNode& node) = 0;
    // Runs the OnGUI method; returns whether the event was used.
    virtual int DoGUI(int layoutType, int eventType, int options, GUIState& state, ScriptingMethodPtr method,
        int32_t instanceID) = 0;
    virtual GUIState* CreateGUIState() = 0;
    virtual void DestroyGUIState(GUIState* state) = 0;
};

inline IIMGUIModule*& IMGUIModuleSlot()
{
    static IIMGUIModule* s_Module = nullptr;
    return s_Module;
}
inline IIMGUIModule* GetIMGUIModule() { return IMGUIModuleSlot(); }
inline void SetIMGUIModule(IIMGUIModule* module) { IMGUIModuleSlot() = module; }
