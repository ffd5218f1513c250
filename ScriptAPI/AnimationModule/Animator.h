/*
 * Declares the types through which scripts drive an animator and fixes the memory layout of the
 * records shared with the engine. The inline overloads of Animator choose by argument type between
 * a name and an integer id, and lead to separately named String and ID methods that make the
 * engine call. State and transition data come back as value records with their own accessors,
 * while parameters are objects held in an array.
 */
#pragma once
// "SedgeEngine.AnimationModule.dll": SedgeEngine.Animator, the records it hands
// out (state, transition and parameter) and SedgeEngine.RuntimeAnimatorController.
// Every operation forwards to one internal call of the engine's animation
// module; until it registers them, each raises System.MissingMethodException.
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Component.h"

namespace SedgeEngine
{
inline constexpr char kAnimationModuleAssembly[] = "SedgeEngine.AnimationModule.dll";

// Adds no members of its own; it gives set_runtimeAnimatorController a parameter type narrower
// than Object.
struct RuntimeAnimatorController : Object
{
};

// Which state record of a layer a query asks for.
enum class StateInfoIndex : int32_t
{
    // The numbers are passed to the engine as they are, so they are part of the call's contract
    // and must not be reordered.
    CurrentState = 0,
    NextState = 1,
};

// Filled whole by the engine and copied unchanged.
struct AnimatorStateInfo
{
    // Holds an integer and not text: get_shortNameHash returns it as the hash of the short name.
    int32_t m_Name;
    int32_t m_Path;
    int32_t m_FullPath;
    float m_NormalizedTime;
    float m_Length;
    float m_Speed;
    float m_SpeedMultiplier;
    int32_t m_Tag;
    // Any nonzero value counts as true in get_loop. Narrowing this field to bool would slip past
    // the size check below, because 32 + 1 bytes are padded back to 36.
    int32_t m_Loop;

    int32_t GetFullPathHash() const { return m_FullPath; }
    float GetNormalizedTime() const { return m_NormalizedTime; }
    int32_t get_fullPathHash() const { return m_FullPath; }
    int32_t get_shortNameHash() const { return m_Name; }
    float get_normalizedTime() const { return m_NormalizedTime; }
    bool get_loop() const { return m_Loop != 0; }
};
// Nine fields of 4 bytes give 36. The engine writes through a pointer to this record, so a smaller
// struct would be overrun. Swapping two fields keeps the size and passes this check, yet the
// values would land under the wrong names.
static_assert(sizeof(AnimatorStateInfo) == 36, "nine 32-bit fields");

// Shares the layout rules of AnimatorStateInfo: eight fields of 4 bytes give 32, with flags kept
// as full integers.
struct AnimatorTransitionInfo
{
    int32_t m_FullPath;
    int32_t m_UserName;
    int32_t m_Name;
    int32_t m_HasFixedDuration;
    float m_Duration;
    float m_NormalizedTime;
    int32_t m_AnyState;
    int32_t m_TransitionType;

    int32_t GetTransitionFullPathHash() const { return m_FullPath; }
    int32_t get_fullPathHash() const { return m_FullPath; }
    float get_normalizedTime() const { return m_NormalizedTime; }
};
static_assert(sizeof(AnimatorTransitionInfo) == 32, "eight 32-bit fields");

// One parameter of the animator's controller, in the layout the engine fills.
struct AnimatorControllerParameter : System::Object
{
    System::String* m_Name;
    int32_t m_Type;
    // The three defaults are stored side by side and no accessor consults m_Type, so the reader
    // has to pick the one that fits the type.
    float m_DefaultFloat;
    int32_t m_DefaultInt;
    bool m_DefaultBool;

    AnimatorControllerParameter();
    System::String* get_name() { return m_Name; }
    int32_t get_nameHash();
    int32_t get_type() { return m_Type; }
    float get_defaultFloat() { return m_DefaultFloat; }
    int32_t get_defaultInt() { return m_DefaultInt; }
    bool get_defaultBool() { return m_DefaultBool; }
    bool Equals(System::Object* o) override;
    int32_t GetHashCode() override;
};

struct Animator : Behaviour
{
    // The argument type selects the path: a string goes to the String method, an integer to the ID
    // method.
    float GetFloat(System::String* name) { return GetFloatString(name); }
    float GetFloat(int32_t id) { return GetFloatID(id); }
    void SetFloat(System::String* name, float value) { SetFloatString(name, value); }
    void SetFloat(int32_t id, float value) { SetFloatID(id, value); }
    bool GetBool(System::String* name) { return GetBoolString(name); }
    bool GetBool(int32_t id) { return GetBoolID(id); }
    void SetBool(System::String* name, bool value) { SetBoolString(name, value); }
    void SetBool(int32_t id, bool value) { SetBoolID(id, value); }
    int32_t GetInteger(System::String* name) { return GetIntegerString(name); }
    int32_t GetInteger(int32_t id) { return GetIntegerID(id); }
    void SetInteger(System::String* name, int32_t value) { SetIntegerString(name, value); }
    void SetInteger(int32_t id, int32_t value) { SetIntegerID(id, value); }
    void SetTrigger(System::String* name) { SetTriggerString(name); }
    void SetTrigger(int32_t id) { SetTriggerID(id); }
    void ResetTrigger(System::String* name) { ResetTriggerString(name); }

    float GetFloatString(System::String* name);
    float GetFloatID(int32_t id);
    void SetFloatString(System::String* name, float value);
    void SetFloatID(int32_t id, float value);
    bool GetBoolString(System::String* name);
    bool GetBoolID(int32_t id);
    void SetBoolString(System::String* name, bool value);
    void SetBoolID(int32_t id, bool value);
    int32_t GetIntegerString(System::String* name);
    int32_t GetIntegerID(int32_t id);
    void SetIntegerString(System::String* name, int32_t value);
    void SetIntegerID(int32_t id, int32_t value);
    void SetTriggerString(System::String* name);
    void ResetTriggerString(System::String* name);
    void SetTriggerID(int32_t id);

    bool get_applyRootMotion();
    void set_applyRootMotion(bool value);
    float GetLayerWeight(int32_t layerIndex);
    void SetLayerWeight(int32_t layerIndex, float weight);

    void GetAnimatorStateInfo(int32_t layerIndex, StateInfoIndex stateInfoIndex, AnimatorStateInfo* info);
    AnimatorStateInfo GetCurrentStateInfo(int32_t layerIndex);
    AnimatorStateInfo GetNextStateInfo(int32_t layerIndex);
    AnimatorStateInfo GetCurrentAnimatorStateInfo(int32_t layerIndex) { return GetCurrentStateInfo(layerIndex); }
    AnimatorStateInfo GetNextAnimatorStateInfo(int32_t layerIndex) { return GetNextStateInfo(layerIndex); }
    void GetAnimatorTransitionInfo(int32_t layerIndex, AnimatorTransitionInfo* info);
    AnimatorTransitionInfo GetAnimatorTransitionInfo(int32_t layerIndex);
    bool IsInTransition(int32_t layerIndex);
    sr::Array<AnimatorControllerParameter*>* get_parameters();
    void Play(int32_t stateNameHash, int32_t layer, float normalizedTime);

    bool get_hasBoundPlayables();
    void set_runtimeAnimatorController(RuntimeAnimatorController* value);
    // Static, so a hash can be computed without an animator, as AnimatorControllerParameter does.
    static int32_t StringToHash(System::String* name);
};

// Only the first call has an effect; later ones ignore their image.
void RegisterAnimationModule(sr::Image* image);
}
