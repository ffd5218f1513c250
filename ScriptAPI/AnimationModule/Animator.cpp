/*
 * Connects the animator script API to the engine's animation module and describes that API to the
 * script runtime. A call on Animator, whether it comes through an inline overload or directly,
 * ends in one of the static call objects, each holding the text signature of one engine function.
 * State and transition queries hand the engine a pointer to a record to fill, and thin wrappers
 * return that record by value. The parameter class is plain data that gets its name hash through
 * the same binding. RegisterAnimationModule then lists the types, fields and methods in an image,
 * once per process.
 */
#include "ScriptAPI/AnimationModule/Animator.h"

#include "ScriptAPI/AnimationModule/AnimationEvent.h"
#include "ScriptAPI/AnimationModule/AnimationPlayables.h"

namespace SedgeEngine
{
namespace
{
// Shape shared by the instance calls: the object goes first as a ScriptObjectPtr, then the
// arguments. Call<float, int32_t> therefore stands for float (*)(ScriptObjectPtr, int32_t). The
// text signature leaves the object out, so GetFloatID(System.Int32) shows one parameter where the
// function pointer has two.
template<class R, class... A>
using Call = sr::InternalCall<R (*)(ScriptObjectPtr, A...)>;

// The C++ types and the text have to be kept in step by hand, as the compiler cannot compare them:
// System.String pairs with System::String*, System.Int32 with int32_t, System.Single with float
// and System.Boolean with bool. When one side of an entry changes, change the other with it, or
// the engine function is called through a pointer of the wrong type.
Call<float, System::String*> s_GetFloatString("SedgeEngine.Animator::GetFloatString(System.String)");
Call<float, int32_t> s_GetFloatID("SedgeEngine.Animator::GetFloatID(System.Int32)");
Call<void, System::String*, float> s_SetFloatString("SedgeEngine.Animator::SetFloatString(System.String,System.Single)");
Call<void, int32_t, float> s_SetFloatID("SedgeEngine.Animator::SetFloatID(System.Int32,System.Single)");
Call<bool, System::String*> s_GetBoolString("SedgeEngine.Animator::GetBoolString(System.String)");
Call<bool, int32_t> s_GetBoolID("SedgeEngine.Animator::GetBoolID(System.Int32)");
Call<void, System::String*, bool> s_SetBoolString("SedgeEngine.Animator::SetBoolString(System.String,System.Boolean)");
Call<void, int32_t, bool> s_SetBoolID("SedgeEngine.Animator::SetBoolID(System.Int32,System.Boolean)");
Call<int32_t, System::String*> s_GetIntegerString("SedgeEngine.Animator::GetIntegerString(System.String)");
Call<int32_t, int32_t> s_GetIntegerID("SedgeEngine.Animator::GetIntegerID(System.Int32)");
Call<void, System::String*, int32_t> s_SetIntegerString("SedgeEngine.Animator::SetIntegerString(System.String,System.Int32)");
Call<void, int32_t, int32_t> s_SetIntegerID("SedgeEngine.Animator::SetIntegerID(System.Int32,System.Int32)");
// Triggers take no value argument, so setting and resetting are separate calls. Setting works by
// name or by id, resetting by name.
Call<void, System::String*> s_SetTriggerString("SedgeEngine.Animator::SetTriggerString(System.String)");
Call<void, System::String*> s_ResetTriggerString("SedgeEngine.Animator::ResetTriggerString(System.String)");
Call<void, int32_t> s_SetTriggerID("SedgeEngine.Animator::SetTriggerID(System.Int32)");
Call<bool> s_GetApplyRootMotion("SedgeEngine.Animator::get_applyRootMotion()");
Call<void, bool> s_SetApplyRootMotion("SedgeEngine.Animator::set_applyRootMotion(System.Boolean)");
Call<float, int32_t> s_GetLayerWeight("SedgeEngine.Animator::GetLayerWeight(System.Int32)");
Call<void, int32_t, float> s_SetLayerWeight("SedgeEngine.Animator::SetLayerWeight(System.Int32,System.Single)");
// The & at the end of the text marks a by-reference parameter, which is a plain pointer on this
// side. The engine writes through it, so it must point to a complete AnimatorStateInfo that stays
// alive until the call returns.
Call<void, int32_t, StateInfoIndex, AnimatorStateInfo*> s_GetStateInfo(
    "SedgeEngine.Animator::GetAnimatorStateInfo(System.Int32,SedgeEngine.StateInfoIndex,SedgeEngine.AnimatorStateInfo&)");
Call<void, int32_t, AnimatorTransitionInfo*> s_GetTransitionInfo(
    "SedgeEngine.Animator::GetAnimatorTransitionInfo(System.Int32,SedgeEngine.AnimatorTransitionInfo&)");
Call<bool, int32_t> s_IsInTransition("SedgeEngine.Animator::IsInTransition(System.Int32)");
// Declared with the general array type; get_parameters narrows the result to the element type that
// callers see.
Call<System::Array*> s_GetParameters("SedgeEngine.Animator::get_parameters()");
Call<void, int32_t, int32_t, float> s_Play("SedgeEngine.Animator::Play(System.Int32,System.Int32,System.Single)");
Call<bool> s_GetHasBoundPlayables("SedgeEngine.Animator::get_hasBoundPlayables()");
// An object argument crosses as a ScriptObjectPtr as well, although the text names its exact
// class. The type check therefore comes from the parameter of set_runtimeAnimatorController and
// not from this pointer type.
Call<void, ScriptObjectPtr> s_SetController(
    "SedgeEngine.Animator::set_runtimeAnimatorController(SedgeEngine.RuntimeAnimatorController)");
// Written without the Call alias because StringToHash is static: the alias would put an object
// argument in front of the name.
sr::InternalCall<int32_t (*)(System::String*)> s_StringToHash("SedgeEngine.Animator::StringToHash(System.String)");
}

// In these wrappers the first pair of parentheses obtains the engine function from the call object
// and the second pair calls it with this in front. Names, ids and values pass through unchanged,
// and nothing is cached here, so each read asks the engine again.
float Animator::GetFloatString(System::String* name) { return s_GetFloatString()(this, name); }
float Animator::GetFloatID(int32_t id) { return s_GetFloatID()(this, id); }
void Animator::SetFloatString(System::String* name, float value) { s_SetFloatString()(this, name, value); }
void Animator::SetFloatID(int32_t id, float value) { s_SetFloatID()(this, id, value); }
bool Animator::GetBoolString(System::String* name) { return s_GetBoolString()(this, name); }
bool Animator::GetBoolID(int32_t id) { return s_GetBoolID()(this, id); }
void Animator::SetBoolString(System::String* name, bool value) { s_SetBoolString()(this, name, value); }
void Animator::SetBoolID(int32_t id, bool value) { s_SetBoolID()(this, id, value); }
int32_t Animator::GetIntegerString(System::String* name) { return s_GetIntegerString()(this, name); }
int32_t Animator::GetIntegerID(int32_t id) { return s_GetIntegerID()(this, id); }
void Animator::SetIntegerString(System::String* name, int32_t value) { s_SetIntegerString()(this, name, value); }
void Animator::SetIntegerID(int32_t id, int32_t value) { s_SetIntegerID()(this, id, value); }
void Animator::SetTriggerString(System::String* name) { s_SetTriggerString()(this, name); }
void Animator::ResetTriggerString(System::String* name) { s_ResetTriggerString()(this, name); }
void Animator::SetTriggerID(int32_t id) { s_SetTriggerID()(this, id); }
bool Animator::get_applyRootMotion() { return s_GetApplyRootMotion()(this); }
void Animator::set_applyRootMotion(bool value) { s_SetApplyRootMotion()(this, value); }
float Animator::GetLayerWeight(int32_t layerIndex) { return s_GetLayerWeight()(this, layerIndex); }
void Animator::SetLayerWeight(int32_t layerIndex, float weight) { s_SetLayerWeight()(this, layerIndex, weight); }
// The record belongs to the caller and is filled in place. One engine function serves both the
// current and the next state of a layer; which selects between them, and the two wrappers below
// differ only in that argument.
void Animator::GetAnimatorStateInfo(int32_t layerIndex, StateInfoIndex which, AnimatorStateInfo* info)
{
    s_GetStateInfo()(this, layerIndex, which, info);
}
AnimatorStateInfo Animator::GetCurrentStateInfo(int32_t layerIndex)
{
    // The braces set every field to zero before the engine sees the record. No success flag comes
    // back, so a record the engine left untouched would read as hash 0, time 0 and get_loop()
    // false, not as random stack contents.
    AnimatorStateInfo info{};
    GetAnimatorStateInfo(layerIndex, StateInfoIndex::CurrentState, &info);
    return info;
}
AnimatorStateInfo Animator::GetNextStateInfo(int32_t layerIndex)
{
    // Zeroed for the same reason as in GetCurrentStateInfo. The returned record carries no sign of
    // whether a next state exists; the wrapper passes on what the engine wrote.
    AnimatorStateInfo info{};
    GetAnimatorStateInfo(layerIndex, StateInfoIndex::NextState, &info);
    return info;
}
void Animator::GetAnimatorTransitionInfo(int32_t layerIndex, AnimatorTransitionInfo* info)
{
    s_GetTransitionInfo()(this, layerIndex, info);
}
// By-value form of the overload above. The inner call has two arguments, so it resolves to the
// pointer version and does not recurse.
AnimatorTransitionInfo Animator::GetAnimatorTransitionInfo(int32_t layerIndex)
{
    AnimatorTransitionInfo info{};
    GetAnimatorTransitionInfo(layerIndex, &info);
    return info;
}
bool Animator::IsInTransition(int32_t layerIndex) { return s_IsInTransition()(this, layerIndex); }
sr::Array<AnimatorControllerParameter*>* Animator::get_parameters()
{
    // A static_cast checks nothing at run time. The line relies on the engine returning an array
    // whose elements really are AnimatorControllerParameter objects; a different element type
    // would show up only later, when a caller reads a field.
    return static_cast<sr::Array<AnimatorControllerParameter*>*>(s_GetParameters()(this));
}
// The state is chosen by hash, so a caller holding a name converts it with StringToHash first.
// Layer and time are neither clamped nor replaced by defaults here; their interpretation is left
// to the engine.
void Animator::Play(int32_t stateNameHash, int32_t layer, float normalizedTime) { s_Play()(this, stateNameHash, layer, normalizedTime); }
bool Animator::get_hasBoundPlayables() { return s_GetHasBoundPlayables()(this); }
void Animator::set_runtimeAnimatorController(RuntimeAnimatorController* value) { s_SetController()(this, value); }
int32_t Animator::StringToHash(System::String* name) { return s_StringToHash()(name); }

// The name starts as a string object and not as null, so that get_nameHash and GetHashCode have a
// string to work on even before the engine fills the fields.
AnimatorControllerParameter::AnimatorControllerParameter()
    : m_Name(sr::Str("")), m_Type(0), m_DefaultFloat(0.0f), m_DefaultInt(0), m_DefaultBool(false)
{
}

// Worked out by the engine on each call and not stored, so it follows m_Name if that field is
// replaced. Code that needs the hash often can keep the result.
int32_t AnimatorControllerParameter::get_nameHash() { return Animator::StringToHash(m_Name); }

// The conditions run left to right and stop at the first false one, so the null test has to stay
// in front: null, or an object of another class, leaves other null and gives false before any
// field is read. All three defaults count, whatever m_Type holds. Two parameters with the same
// name and type but m_DefaultInt 0 and 1 are therefore unequal.
bool AnimatorControllerParameter::Equals(System::Object* o)
{
    AnimatorControllerParameter* other = sr::Is<AnimatorControllerParameter>(o) ? static_cast<AnimatorControllerParameter*>(o)
                                                                                       : nullptr;
    // A NaN default is never equal, as floats compare.
    return other != nullptr && System::String::Equals(m_Name, other->m_Name) && m_Type == other->m_Type &&
           m_DefaultFloat == other->m_DefaultFloat && m_DefaultInt == other->m_DefaultInt && m_DefaultBool == other->m_DefaultBool;
}

int32_t AnimatorControllerParameter::GetHashCode()
{
    return sr::Ref<System::String>(m_Name)->GetHashCode();
}

void RegisterAnimationModule(sr::Image* image)
{
    // The flag belongs to the process and not to an image: after the first call, any other returns
    // at once, even when it passes a different image. It is set before the definitions start, so a
    // nested call made during registration also returns and cannot define a type twice.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    const char* ns = "SedgeEngine";
    // Marks the methods that are registered as private. They are ordinary public members in C++,
    // so the limit exists only in the registered description.
    constexpr uint32_t kInternal = sr::kMethodPrivate;

    sr::DefineClass<RuntimeAnimatorController, Object>(image, ns, "RuntimeAnimatorController");

    // The names are given as text beside the values, so renaming or adding an enumerator in the
    // header needs the matching change here.
    sr::DefineEnum<StateInfoIndex>(image, ns, "StateInfoIndex")
        .EnumValue("CurrentState", StateInfoIndex::CurrentState)
        .EnumValue("NextState", StateInfoIndex::NextState);
    using SI = AnimatorStateInfo;
    // Fields are bound by member pointer, so their offsets follow the struct, while the quoted
    // names do not and must be edited along with it. The fields go in as private, leaving the get_
    // methods as the public way to read a state.
    sr::DefineValueType<SI>(image, ns, "AnimatorStateInfo")
        .Field("m_Name", &SI::m_Name, sr::kFieldPrivate)
        .Field("m_Path", &SI::m_Path, sr::kFieldPrivate)
        .Field("m_FullPath", &SI::m_FullPath, sr::kFieldPrivate)
        .Field("m_NormalizedTime", &SI::m_NormalizedTime, sr::kFieldPrivate)
        .Field("m_Length", &SI::m_Length, sr::kFieldPrivate)
        .Field("m_Speed", &SI::m_Speed, sr::kFieldPrivate)
        .Field("m_SpeedMultiplier", &SI::m_SpeedMultiplier, sr::kFieldPrivate)
        .Field("m_Tag", &SI::m_Tag, sr::kFieldPrivate)
        .Field("m_Loop", &SI::m_Loop, sr::kFieldPrivate)
        .Method<&SI::GetFullPathHash>("GetFullPathHash", {}, kInternal)
        .Method<&SI::GetNormalizedTime>("GetNormalizedTime", {}, kInternal)
        .Method<&SI::get_fullPathHash>("get_fullPathHash")
        .Method<&SI::get_shortNameHash>("get_shortNameHash")
        .Method<&SI::get_normalizedTime>("get_normalizedTime")
        .Method<&SI::get_loop>("get_loop");
    using TI = AnimatorTransitionInfo;
    // Follows the pattern of the state record: private fields, one private hash helper and public
    // getters. Only the full path hash and the normalized time have a public getter; the other six
    // values are registered as private fields alone.
    sr::DefineValueType<TI>(image, ns, "AnimatorTransitionInfo")
        .Field("m_FullPath", &TI::m_FullPath, sr::kFieldPrivate)
        .Field("m_UserName", &TI::m_UserName, sr::kFieldPrivate)
        .Field("m_Name", &TI::m_Name, sr::kFieldPrivate)
        .Field("m_HasFixedDuration", &TI::m_HasFixedDuration, sr::kFieldPrivate)
        .Field("m_Duration", &TI::m_Duration, sr::kFieldPrivate)
        .Field("m_NormalizedTime", &TI::m_NormalizedTime, sr::kFieldPrivate)
        .Field("m_AnyState", &TI::m_AnyState, sr::kFieldPrivate)
        .Field("m_TransitionType", &TI::m_TransitionType, sr::kFieldPrivate)
        .Method<&TI::GetTransitionFullPathHash>("GetTransitionFullPathHash", {}, kInternal)
        .Method<&TI::get_fullPathHash>("get_fullPathHash")
        .Method<&TI::get_normalizedTime>("get_normalizedTime");
    using P = AnimatorControllerParameter;
    // Equals and GetHashCode are entered with VirtualMethod because they override the ones of
    // System::Object. Keep the two together, since the hash is valid only for the equality defined
    // beside it.
    sr::DefineClass<P, System::Object>(image, ns, "AnimatorControllerParameter")
        .Field("m_Name", &P::m_Name)
        .Field("m_Type", &P::m_Type)
        .Field("m_DefaultFloat", &P::m_DefaultFloat)
        .Field("m_DefaultInt", &P::m_DefaultInt)
        .Field("m_DefaultBool", &P::m_DefaultBool)
        .Method<&P::get_name>("get_name")
        .Method<&P::get_nameHash>("get_nameHash")
        .Method<&P::get_type>("get_type")
        .Method<&P::get_defaultFloat>("get_defaultFloat")
        .Method<&P::get_defaultInt>("get_defaultInt")
        .Method<&P::get_defaultBool>("get_defaultBool")
        .VirtualMethod<&P::Equals>("Equals", {"o"})
        .VirtualMethod<&P::GetHashCode>("GetHashCode");

    using A = Animator;
    using StrGet = float (A::*)(System::String*);
    using IdGet = float (A::*)(int32_t);
    using StrSetF = void (A::*)(System::String*, float);
    using IdSetF = void (A::*)(int32_t, float);
    using StrGetB = bool (A::*)(System::String*);
    using IdGetB = bool (A::*)(int32_t);
    using StrSetB = void (A::*)(System::String*, bool);
    using IdSetB = void (A::*)(int32_t, bool);
    using StrGetI = int32_t (A::*)(System::String*);
    using IdGetI = int32_t (A::*)(int32_t);
    using StrSetI = void (A::*)(System::String*, int32_t);
    using IdSetI = void (A::*)(int32_t, int32_t);
    using ByName = void (A::*)(System::String*);
    using ById = void (A::*)(int32_t);
    using TransitionOut = void (A::*)(int32_t, AnimatorTransitionInfo*);
    using TransitionOf = AnimatorTransitionInfo (A::*)(int32_t);
    // A bare &A::GetFloat names two overloads and cannot serve as a template argument, so a cast
    // to one of the aliases above picks one: static_cast<IdGet>(&A::GetFloat) is the int32_t
    // version, listed with the parameter "id". Methods with a single form, such as ResetTrigger,
    // need no cast. Giving one of those a second overload makes its entry ambiguous, and it stops
    // compiling until a cast is added.
    sr::DefineClass<A, Behaviour>(image, ns, "Animator")
        .Method<static_cast<StrGet>(&A::GetFloat)>("GetFloat", {"name"})
        .Method<static_cast<IdGet>(&A::GetFloat)>("GetFloat", {"id"})
        .Method<static_cast<StrSetF>(&A::SetFloat)>("SetFloat", {"name", "value"})
        .Method<static_cast<IdSetF>(&A::SetFloat)>("SetFloat", {"id", "value"})
        .Method<static_cast<StrGetB>(&A::GetBool)>("GetBool", {"name"})
        .Method<static_cast<IdGetB>(&A::GetBool)>("GetBool", {"id"})
        .Method<static_cast<StrSetB>(&A::SetBool)>("SetBool", {"name", "value"})
        .Method<static_cast<IdSetB>(&A::SetBool)>("SetBool", {"id", "value"})
        .Method<static_cast<StrGetI>(&A::GetInteger)>("GetInteger", {"name"})
        .Method<static_cast<IdGetI>(&A::GetInteger)>("GetInteger", {"id"})
        .Method<static_cast<StrSetI>(&A::SetInteger)>("SetInteger", {"name", "value"})
        .Method<static_cast<IdSetI>(&A::SetInteger)>("SetInteger", {"id", "value"})
        .Method<static_cast<ByName>(&A::SetTrigger)>("SetTrigger", {"name"})
        .Method<static_cast<ById>(&A::SetTrigger)>("SetTrigger", {"id"})
        .Method<&A::ResetTrigger>("ResetTrigger", {"name"})
        .Method<&A::GetFloatString>("GetFloatString", {"name"}, kInternal)
        .Method<&A::GetFloatID>("GetFloatID", {"id"}, kInternal)
        .Method<&A::SetFloatString>("SetFloatString", {"name", "value"}, kInternal)
        .Method<&A::SetFloatID>("SetFloatID", {"id", "value"}, kInternal)
        .Method<&A::GetBoolString>("GetBoolString", {"name"}, kInternal)
        .Method<&A::GetBoolID>("GetBoolID", {"id"}, kInternal)
        .Method<&A::SetBoolString>("SetBoolString", {"name", "value"}, kInternal)
        .Method<&A::SetBoolID>("SetBoolID", {"id", "value"}, kInternal)
        .Method<&A::GetIntegerString>("GetIntegerString", {"name"}, kInternal)
        .Method<&A::GetIntegerID>("GetIntegerID", {"id"}, kInternal)
        .Method<&A::SetIntegerString>("SetIntegerString", {"name", "value"}, kInternal)
        .Method<&A::SetIntegerID>("SetIntegerID", {"id", "value"}, kInternal)
        .Method<&A::SetTriggerString>("SetTriggerString", {"name"}, kInternal)
        .Method<&A::ResetTriggerString>("ResetTriggerString", {"name"}, kInternal)
        .Method<&A::SetTriggerID>("SetTriggerID", {"id"}, kInternal)
        .Method<&A::get_applyRootMotion>("get_applyRootMotion")
        .Method<&A::set_applyRootMotion>("set_applyRootMotion", {"value"})
        .Method<&A::GetLayerWeight>("GetLayerWeight", {"layerIndex"})
        .Method<&A::SetLayerWeight>("SetLayerWeight", {"layerIndex", "weight"})
        .Method<&A::GetAnimatorStateInfo>("GetAnimatorStateInfo", {"layerIndex", "stateInfoIndex", "info"}, kInternal)
        .Method<&A::GetCurrentStateInfo>("GetCurrentStateInfo", {"layerIndex"}, kInternal)
        .Method<&A::GetNextStateInfo>("GetNextStateInfo", {"layerIndex"}, kInternal)
        .Method<&A::GetCurrentAnimatorStateInfo>("GetCurrentAnimatorStateInfo", {"layerIndex"})
        .Method<&A::GetNextAnimatorStateInfo>("GetNextAnimatorStateInfo", {"layerIndex"})
        .Method<static_cast<TransitionOut>(&A::GetAnimatorTransitionInfo)>("GetAnimatorTransitionInfo", {"layerIndex", "info"}, kInternal)
        .Method<static_cast<TransitionOf>(&A::GetAnimatorTransitionInfo)>("GetAnimatorTransitionInfo", {"layerIndex"})
        .Method<&A::IsInTransition>("IsInTransition", {"layerIndex"})
        .Method<&A::get_parameters>("get_parameters")
        .Method<&A::Play>("Play", {"stateNameHash", "layer", "normalizedTime"})
        .Method<&A::get_hasBoundPlayables>("get_hasBoundPlayables")
        .Method<&A::set_runtimeAnimatorController>("set_runtimeAnimatorController", {"value"})
        .Method<&A::StringToHash>("StringToHash", {"name"});

    // Both calls sit behind the guard at the top, so they too run once from here and receive the
    // image of the first call.
    RegisterAnimationEventClasses(image);
    Animations::RegisterAnimationPlayables(image);
}
}
