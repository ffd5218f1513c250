#pragma once
// "SedgeEngine.AnimationModule.dll": SedgeEngine.Animator and
// SedgeEngine.RuntimeAnimatorController. The engine's animation module
// registers the calls; until it does, each raises System.MissingMethodException.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine
{
inline constexpr char kAnimationModuleAssembly[] = "SedgeEngine.AnimationModule.dll";

struct RuntimeAnimatorController : Object
{
};

struct Animator : Behaviour
{
    void SetTrigger(System::String* name) { SetTriggerString(name); }
    void SetTrigger(int32_t id) { SetTriggerID(id); }
    void ResetTrigger(System::String* name) { ResetTriggerString(name); }
    void ResetTrigger(int32_t id) { ResetTriggerID(id); }
    void SetTriggerString(System::String* name);
    void ResetTriggerString(System::String* name);
    void SetTriggerID(int32_t id);
    void ResetTriggerID(int32_t id);
    bool get_hasBoundPlayables();
    RuntimeAnimatorController* get_runtimeAnimatorController();
    void set_runtimeAnimatorController(RuntimeAnimatorController* value);
    static int32_t StringToHash(System::String* name);
};

void RegisterAnimationModule(sr::Image* image);
}
