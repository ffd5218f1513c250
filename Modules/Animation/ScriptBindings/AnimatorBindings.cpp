#include "Modules/Animation/ScriptBindings/AnimatorBindings.h"

#include <cstring>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/Director/AnimatorControllerPlayable.h"
#include "Modules/Animation/RuntimeAnimatorController.h"
#include "Modules/Animation/gaitora/ControllerConstant.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/CommonScriptingClasses.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingObjectWrapper.h"

ScriptStateInfo ToScriptStateInfo(const AnimatorStateInfo& info)
{
    ScriptStateInfo out;
    out.name = int32_t(info.m_Name);
    out.path = int32_t(info.m_Path);
    out.fullPath = int32_t(info.m_FullPath);
    out.normalizedTime = info.m_NormalizedTime;
    out.length = info.m_Length;
    out.speed = info.m_Speed;
    out.speedMultiplier = info.m_SpeedMultiplier;
    out.tag = int32_t(info.m_Tag);
    out.loop = info.m_Loop ? 1 : 0;
    return out;
}

namespace
{
// The script's record, field for field.
struct ScriptTransitionInfo
{
    int32_t fullPath, userName, name, hasFixedDuration;
    float duration, normalizedTime;
    int32_t anyState, transitionType;
};
static_assert(sizeof(ScriptTransitionInfo) == 32, "eight 32-bit fields");

// A status other than success is reported with the parameter's name, or
// "Hash %d" for the id forms.
void Report(Animator& animator, int32_t status, const char* name, int32_t id)
{
    if (status == Animator::kSucceeded)
        return;
    if (name != nullptr)
        animator.ReportParameterStatus(status, name);
    else
        animator.ReportParameterStatus(status, FormatText("Hash %d", id).c_str());
}

// The name forms hash the name and do what the id forms do.
template<class F>
auto ByName(ScriptingObjectPtr self, System::String* name, F&& f)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    MarshalledString text(name);
    const char* parameter = text.CStr();
    return f(animator, AnimatorStringToHash(parameter), parameter != nullptr ? parameter : "");
}

template<class F>
auto ById(ScriptingObjectPtr self, int32_t id, F&& f)
{
    return f(SelfOrRaise<Animator>(self), uint32_t(id), nullptr);
}

template<class T>
auto Getter(int32_t (Animator::*get)(uint32_t, T&), int32_t id)
{
    return [get, id](Animator& a, uint32_t hash, const char* name) {
        T value{};
        Report(a, (a.*get)(hash, value), name, id);
        return value;
    };
}

template<class T>
auto Setter(int32_t (Animator::*set)(uint32_t, T), T value, int32_t id)
{
    return [set, value, id](Animator& a, uint32_t hash, const char* name) { Report(a, (a.*set)(hash, value), name, id); };
}

float Animator_GetFloatString(ScriptingObjectPtr self, System::String* n) { return ByName(self, n, Getter<float>(&Animator::GetFloat, 0)); }
float Animator_GetFloatID(ScriptingObjectPtr self, int32_t id) { return ById(self, id, Getter<float>(&Animator::GetFloat, id)); }
void Animator_SetFloatString(ScriptingObjectPtr self, System::String* n, float v) { ByName(self, n, Setter(&Animator::SetFloat, v, 0)); }
void Animator_SetFloatID(ScriptingObjectPtr self, int32_t id, float v) { ById(self, id, Setter(&Animator::SetFloat, v, id)); }
bool Animator_GetBoolString(ScriptingObjectPtr self, System::String* n) { return ByName(self, n, Getter<bool>(&Animator::GetBool, 0)); }
bool Animator_GetBoolID(ScriptingObjectPtr self, int32_t id) { return ById(self, id, Getter<bool>(&Animator::GetBool, id)); }
void Animator_SetBoolString(ScriptingObjectPtr self, System::String* n, bool v) { ByName(self, n, Setter(&Animator::SetBool, v, 0)); }
void Animator_SetBoolID(ScriptingObjectPtr self, int32_t id, bool v) { ById(self, id, Setter(&Animator::SetBool, v, id)); }
int32_t Animator_GetIntegerString(ScriptingObjectPtr self, System::String* n)
{
    return ByName(self, n, Getter<int32_t>(&Animator::GetInteger, 0));
}
int32_t Animator_GetIntegerID(ScriptingObjectPtr self, int32_t id) { return ById(self, id, Getter<int32_t>(&Animator::GetInteger, id)); }
void Animator_SetIntegerString(ScriptingObjectPtr self, System::String* n, int32_t v)
{
    ByName(self, n, Setter(&Animator::SetInteger, v, 0));
}
void Animator_SetIntegerID(ScriptingObjectPtr self, int32_t id, int32_t v) { ById(self, id, Setter(&Animator::SetInteger, v, id)); }

auto Trigger(bool set, int32_t id)
{
    return [set, id](Animator& a, uint32_t hash, const char* name) { Report(a, set ? a.SetTrigger(hash) : a.ResetTrigger(hash), name, id); };
}
void Animator_SetTriggerString(ScriptingObjectPtr self, System::String* name) { ByName(self, name, Trigger(true, 0)); }
void Animator_ResetTriggerString(ScriptingObjectPtr self, System::String* name) { ByName(self, name, Trigger(false, 0)); }
void Animator_SetTriggerID(ScriptingObjectPtr self, int32_t id) { ById(self, id, Trigger(true, id)); }

bool Animator_get_applyRootMotion(ScriptingObjectPtr self) { return SelfOrRaise<Animator>(self).GetApplyRootMotion(); }
void Animator_set_applyRootMotion(ScriptingObjectPtr self, bool value) { SelfOrRaise<Animator>(self).SetApplyRootMotion(value); }

AnimatorControllerPlayable* BoundController(Animator& animator)
{
    return animator.HasBoundPlayables() ? animator.GetControllerPlayable() : nullptr;
}

float Animator_GetLayerWeight(ScriptingObjectPtr self, int32_t layer)
{
    AnimatorControllerPlayable* controller = BoundController(SelfOrRaise<Animator>(self));
    if (controller == nullptr)
        return -1.0f;
    // Past the controller's layers: the base layer weighs 1, the others nothing.
    if (layer < 0 || layer >= controller->GetLayerCount())
        return layer == 0 ? 1.0f : 0.0f;
    return controller->GetLayerWeight(layer);
}

void Animator_SetLayerWeight(ScriptingObjectPtr self, int32_t layer, float weight)
{
    SelfOrRaise<Animator>(self).SetLayerWeight(layer, weight);
}

void Animator_GetAnimatorStateInfo(ScriptingObjectPtr self, int32_t layer, int32_t which, ScriptStateInfo* out)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    AnimatorStateInfo info;
    if (out == nullptr || (which != 0 && which != 1) || !animator.GetAnimatorStateInfo(layer, which, info))
        return;
    *out = ToScriptStateInfo(info);
}

void Animator_GetAnimatorTransitionInfo(ScriptingObjectPtr self, int32_t layer, ScriptTransitionInfo* out)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    AnimatorTransitionInfo info;
    if (out == nullptr || !animator.GetAnimatorTransitionInfo(layer, info))
        return;
    out->fullPath = int32_t(info.m_FullPath);
    out->userName = int32_t(info.m_UserName);
    out->name = int32_t(info.m_Name);
    out->hasFixedDuration = info.m_HasFixedDuration ? 1 : 0;
    out->duration = info.m_Duration;
    out->normalizedTime = info.m_NormalizedTime;
    out->anyState = info.m_AnyState ? 1 : 0;
    out->transitionType = 0;
}

bool Animator_IsInTransition(ScriptingObjectPtr self, int32_t layer) { return SelfOrRaise<Animator>(self).IsInTransition(layer); }

System::Array* Animator_get_parameters(ScriptingObjectPtr self)
{
    Animator& animator = SelfOrRaise<Animator>(self);
    sr::Class* klass = FindManagedClass("SedgeEngine.AnimationModule.dll", "SedgeEngine", "AnimatorControllerParameter");
    if (klass == nullptr)
        RaiseArgumentException("Cannot unmarshal. No scripting class type for element!");
    RuntimeAnimatorController* controller = animator.GetRuntimeAnimatorController();
    const gaitora::ControllerConstant* constant = BoundController(animator) != nullptr && controller != nullptr
                                                      ? controller->GetControllerConstant() : nullptr;
    const gaitora::ValueArrayConstant* list = constant != nullptr ? constant->m_Values.Get() : nullptr;
    const gaitora::ValueArray* defaults = constant != nullptr ? constant->m_DefaultValues.Get() : nullptr;
    const uint32_t count = list != nullptr ? list->m_ValueArray.count : 0;
    System::Array* array = NewManagedArray(klass, int(sizeof(void*)), count);
    const sr::Field* name = sr::FindField(klass, "m_Name");
    const sr::Field* type = sr::FindField(klass, "m_Type");
    const sr::Field* defaultFloat = sr::FindField(klass, "m_DefaultFloat");
    const sr::Field* defaultInt = sr::FindField(klass, "m_DefaultInt");
    const sr::Field* defaultBool = sr::FindField(klass, "m_DefaultBool");
    if (name == nullptr || type == nullptr || defaultFloat == nullptr || defaultInt == nullptr || defaultBool == nullptr)
        return array;
    for (uint32_t i = 0; i < count; ++i)
    {
        const gaitora::ValueConstant& value = list->m_ValueArray[i];
        sr::Object* parameter = sr::NewObject(klass);
        ManagedRefStore(static_cast<ScriptingObjectPtr*>(name->Address(parameter)),
            ScriptingStringFromCore(controller->StringFromID(value.m_ID)));
        *static_cast<int32_t*>(type->Address(parameter)) = int32_t(value.m_Type);
        // Each kind's default from its own array; the others stay 0.
        if (defaults != nullptr)
        {
            if (value.m_Type == gaitora::kFloatType && value.m_Index < defaults->m_FloatValues.count)
                *static_cast<float*>(defaultFloat->Address(parameter)) = defaults->m_FloatValues[value.m_Index];
            else if (value.m_Type == gaitora::kInt32Type && value.m_Index < defaults->m_IntValues.count)
                *static_cast<int32_t*>(defaultInt->Address(parameter)) = defaults->m_IntValues[value.m_Index];
            else if ((value.m_Type == gaitora::kBoolType || value.m_Type == gaitora::kTriggerType) &&
                     value.m_Index < defaults->m_BoolValues.count)
                *static_cast<bool*>(defaultBool->Address(parameter)) = defaults->m_BoolValues[value.m_Index] != 0;
        }
        SetManagedArrayElementRef(array, intptr_t(i), parameter);
    }
    return array;
}

void Animator_Play(ScriptingObjectPtr self, int32_t stateNameHash, int32_t layer, float normalizedTime)
{
    SelfOrRaise<Animator>(self).Play(uint32_t(stateNameHash), layer, normalizedTime);
}

bool Animator_get_hasBoundPlayables(ScriptingObjectPtr self)
{
    return SelfOrRaise<Animator>(self).HasBoundPlayables();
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
    // The engine's order, then two more the script classes call.
    AddInternalCall("SedgeEngine.Animator::get_applyRootMotion", &Animator_get_applyRootMotion);
    AddInternalCall("SedgeEngine.Animator::set_applyRootMotion", &Animator_set_applyRootMotion);
    AddInternalCall("SedgeEngine.Animator::GetLayerWeight", &Animator_GetLayerWeight);
    AddInternalCall("SedgeEngine.Animator::SetLayerWeight", &Animator_SetLayerWeight);
    AddInternalCall("SedgeEngine.Animator::GetAnimatorStateInfo", &Animator_GetAnimatorStateInfo);
    AddInternalCall("SedgeEngine.Animator::GetAnimatorTransitionInfo", &Animator_GetAnimatorTransitionInfo);
    AddInternalCall("SedgeEngine.Animator::IsInTransition", &Animator_IsInTransition);
    AddInternalCall("SedgeEngine.Animator::get_parameters", &Animator_get_parameters);
    AddInternalCall("SedgeEngine.Animator::Play", &Animator_Play);
    AddInternalCall("SedgeEngine.Animator::set_runtimeAnimatorController", &Animator_set_runtimeAnimatorController);
    AddInternalCall("SedgeEngine.Animator::get_hasBoundPlayables", &Animator_get_hasBoundPlayables);
    AddInternalCall("SedgeEngine.Animator::StringToHash", &Animator_StringToHash);
    AddInternalCall("SedgeEngine.Animator::SetFloatString", &Animator_SetFloatString);
    AddInternalCall("SedgeEngine.Animator::SetFloatID", &Animator_SetFloatID);
    AddInternalCall("SedgeEngine.Animator::GetFloatString", &Animator_GetFloatString);
    AddInternalCall("SedgeEngine.Animator::GetFloatID", &Animator_GetFloatID);
    AddInternalCall("SedgeEngine.Animator::SetBoolString", &Animator_SetBoolString);
    AddInternalCall("SedgeEngine.Animator::SetBoolID", &Animator_SetBoolID);
    AddInternalCall("SedgeEngine.Animator::GetBoolString", &Animator_GetBoolString);
    AddInternalCall("SedgeEngine.Animator::GetBoolID", &Animator_GetBoolID);
    AddInternalCall("SedgeEngine.Animator::SetIntegerString", &Animator_SetIntegerString);
    AddInternalCall("SedgeEngine.Animator::SetIntegerID", &Animator_SetIntegerID);
    AddInternalCall("SedgeEngine.Animator::GetIntegerString", &Animator_GetIntegerString);
    AddInternalCall("SedgeEngine.Animator::GetIntegerID", &Animator_GetIntegerID);
    AddInternalCall("SedgeEngine.Animator::SetTriggerString", &Animator_SetTriggerString);
    AddInternalCall("SedgeEngine.Animator::SetTriggerID", &Animator_SetTriggerID);
    AddInternalCall("SedgeEngine.Animator::ResetTriggerString", &Animator_ResetTriggerString);
}
