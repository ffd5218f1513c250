#include "Modules/Animation/ScriptBindings/AnimatorBindings.h"

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

namespace
{
void SetOrReset(ScriptingObjectPtr self, System::String* name, bool set)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    MarshalledString text(name);
    const char* parameter = text.CStr();
    const uint32_t id = AnimatorStringToHash(parameter);
    const int32_t status = set ? animator.SetTrigger(id) : animator.ResetTrigger(id);
    if (status != Animator::kSucceeded)
        animator.ReportParameterStatus(status, parameter != nullptr ? parameter : "");
}

void Animator_SetTriggerString(ScriptingObjectPtr self, System::String* name) { SetOrReset(self, name, true); }
void Animator_ResetTriggerString(ScriptingObjectPtr self, System::String* name) { SetOrReset(self, name, false); }

void Animator_SetTriggerID(ScriptingObjectPtr self, int32_t id)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    const int32_t status = animator.SetTrigger(uint32_t(id));
    if (status != Animator::kSucceeded)
        animator.ReportParameterStatus(status, FormatText("Hash %d", id).c_str());
}

void Animator_ResetTriggerID(ScriptingObjectPtr self, int32_t id)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    const int32_t status = animator.ResetTrigger(uint32_t(id));
    if (status != Animator::kSucceeded)
        animator.ReportParameterStatus(status, FormatText("Hash %d", id).c_str());
}

bool Animator_get_hasBoundPlayables(ScriptingObjectPtr self)
{
    return SelfOrRaise<Animator>(self).HasBoundPlayables();
}

ScriptingObjectPtr Animator_get_runtimeAnimatorController(ScriptingObjectPtr self)
{
    RuntimeAnimatorController* controller = SelfOrRaise<Animator>(self).GetRuntimeAnimatorController();
    return controller != nullptr ? ScriptingWrapperFor(static_cast<Object*>(controller)) : nullptr;
}

void Animator_set_runtimeAnimatorController(ScriptingObjectPtr self, ScriptingObjectPtr controller)
{
    SelfOrRaise<Animator>(self).SetRuntimeAnimatorController(NativeOrNull<RuntimeAnimatorController>(controller));
}

int32_t Animator_StringToHash(System::String* name)
{
    MarshalledString text(name);
    return int32_t(AnimatorStringToHash(text.CStr()));
}
}

void RegisterBindings_SedgeEngine_Animator()
{
    AddInternalCall("SedgeEngine.Animator::SetTriggerString", &Animator_SetTriggerString);
    AddInternalCall("SedgeEngine.Animator::ResetTriggerString", &Animator_ResetTriggerString);
    AddInternalCall("SedgeEngine.Animator::SetTriggerID", &Animator_SetTriggerID);
    AddInternalCall("SedgeEngine.Animator::ResetTriggerID", &Animator_ResetTriggerID);
    AddInternalCall("SedgeEngine.Animator::get_hasBoundPlayables", &Animator_get_hasBoundPlayables);
    AddInternalCall("SedgeEngine.Animator::get_runtimeAnimatorController", &Animator_get_runtimeAnimatorController);
    AddInternalCall("SedgeEngine.Animator::set_runtimeAnimatorController", &Animator_set_runtimeAnimatorController);
    AddInternalCall("SedgeEngine.Animator::StringToHash", &Animator_StringToHash);
}
