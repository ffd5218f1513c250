#include "ScriptAPI/AnimationModule/Animator.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_SetTriggerString("SedgeEngine.Animator::SetTriggerString(System.String)");
sr::InternalCall<void (*)(ScriptObjectPtr, System::String*)> s_ResetTriggerString(
    "SedgeEngine.Animator::ResetTriggerString(System.String)");
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t)> s_SetTriggerID("SedgeEngine.Animator::SetTriggerID(System.Int32)");
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t)> s_ResetTriggerID("SedgeEngine.Animator::ResetTriggerID(System.Int32)");
sr::InternalCall<bool (*)(ScriptObjectPtr)> s_GetHasBoundPlayables("SedgeEngine.Animator::get_hasBoundPlayables()");
sr::InternalCall<ScriptObjectPtr (*)(ScriptObjectPtr)> s_GetController("SedgeEngine.Animator::get_runtimeAnimatorController()");
sr::InternalCall<void (*)(ScriptObjectPtr, ScriptObjectPtr)> s_SetController(
    "SedgeEngine.Animator::set_runtimeAnimatorController(SedgeEngine.RuntimeAnimatorController)");
sr::InternalCall<int32_t (*)(System::String*)> s_StringToHash("SedgeEngine.Animator::StringToHash(System.String)");
}

void Animator::SetTriggerString(System::String* name) { s_SetTriggerString()(this, name); }
void Animator::ResetTriggerString(System::String* name) { s_ResetTriggerString()(this, name); }
void Animator::SetTriggerID(int32_t id) { s_SetTriggerID()(this, id); }
void Animator::ResetTriggerID(int32_t id) { s_ResetTriggerID()(this, id); }
bool Animator::get_hasBoundPlayables() { return s_GetHasBoundPlayables()(this); }
RuntimeAnimatorController* Animator::get_runtimeAnimatorController()
{
    return static_cast<RuntimeAnimatorController*>(s_GetController()(this));
}
void Animator::set_runtimeAnimatorController(RuntimeAnimatorController* value) { s_SetController()(this, value); }
int32_t Animator::StringToHash(System::String* name) { return s_StringToHash()(name); }

void RegisterAnimationModule(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    constexpr uint32_t kInternal = sr::kMethodPrivate;

    sr::DefineClass<RuntimeAnimatorController, Object>(image, ns, "RuntimeAnimatorController");

    using A = Animator;
    using ByName = void (A::*)(System::String*);
    using ById = void (A::*)(int32_t);
    sr::DefineClass<A, Behaviour>(image, ns, "Animator")
        .Method<static_cast<ByName>(&A::SetTrigger)>("SetTrigger", {"name"})
        .Method<static_cast<ById>(&A::SetTrigger)>("SetTrigger", {"id"})
        .Method<static_cast<ByName>(&A::ResetTrigger)>("ResetTrigger", {"name"})
        .Method<static_cast<ById>(&A::ResetTrigger)>("ResetTrigger", {"id"})
        .Method<&A::SetTriggerString>("SetTriggerString", {"name"}, kInternal)
        .Method<&A::ResetTriggerString>("ResetTriggerString", {"name"}, kInternal)
        .Method<&A::SetTriggerID>("SetTriggerID", {"id"}, kInternal)
        .Method<&A::ResetTriggerID>("ResetTriggerID", {"id"}, kInternal)
        .Method<&A::get_hasBoundPlayables>("get_hasBoundPlayables")
        .Method<&A::get_runtimeAnimatorController>("get_runtimeAnimatorController")
        .Method<&A::set_runtimeAnimatorController>("set_runtimeAnimatorController", {"value"})
        .Method<&A::StringToHash>("StringToHash", {"name"});
}
}
