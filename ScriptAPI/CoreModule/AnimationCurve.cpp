#include "ScriptAPI/CoreModule/AnimationCurve.h"

#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine
{
namespace
{
sr::InternalCall<void* (*)(System::Array*)> s_CurveCreate("SedgeEngine.AnimationCurve::Internal_Create(SedgeEngine.Keyframe[])");
sr::InternalCall<void (*)(void*)> s_CurveDestroy("SedgeEngine.AnimationCurve::Internal_Destroy(System.IntPtr)");
sr::InternalCall<bool (*)(ScriptObjectPtr, void*)> s_CurveEquals("SedgeEngine.AnimationCurve::Internal_Equals(System.IntPtr)");
sr::InternalCall<float (*)(ScriptObjectPtr, float)> s_Evaluate("SedgeEngine.AnimationCurve::Evaluate(System.Single)");
sr::InternalCall<System::Array* (*)(ScriptObjectPtr)> s_GetKeys("SedgeEngine.AnimationCurve::GetKeys()");
sr::InternalCall<void (*)(ScriptObjectPtr, int32_t, Keyframe*)> s_GetKey(
    "SedgeEngine.AnimationCurve::GetKey_Injected(System.Int32,SedgeEngine.Keyframe&)");
sr::InternalCall<int32_t (*)(ScriptObjectPtr)> s_Length("SedgeEngine.AnimationCurve::get_length()");
sr::InternalCall<void* (*)()> s_GradientInit("SedgeEngine.Gradient::Init()");
sr::InternalCall<void (*)(ScriptObjectPtr)> s_GradientCleanup("SedgeEngine.Gradient::Cleanup()");
sr::InternalCall<bool (*)(ScriptObjectPtr, void*)> s_GradientEquals("SedgeEngine.Gradient::Internal_Equals(System.IntPtr)");

// Equality of native-handle holders: same object, same handle, or the engine's comparison.
template<class T>
bool HandleEquals(T* self, T* other)
{
    if (other == nullptr)
        return false;
    if (other == self || other->nativePtr == self->nativePtr)
        return true;
    return self->Internal_Equals(other->nativePtr);
}

template<class T>
bool ObjectEquals(T* self, System::Object* o)
{
    if (o == nullptr)
        return false;
    if (o == self)
        return true;
    if (o->GetClass() != self->GetClass())
        return false;
    return self->Equals(sr::Cast<T>(o));
}
}

int32_t PointerHash(const void* pointer)
{
    const uint64_t bits = reinterpret_cast<uintptr_t>(pointer);
    return static_cast<int32_t>(bits ^ (bits >> 32));
}

AnimationCurve::AnimationCurve(sr::Array<Keyframe>* keys)
{
    nativePtr = Internal_Create(keys);
}

void AnimationCurve::Finalize()
{
    // The base finaliser runs also when the release fails.
    try
    {
        Internal_Destroy(nativePtr);
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

void* AnimationCurve::Internal_Create(sr::Array<Keyframe>* keys) { return s_CurveCreate()(keys); }
void AnimationCurve::Internal_Destroy(void* ptr) { s_CurveDestroy()(ptr); }
bool AnimationCurve::Internal_Equals(void* other) { return s_CurveEquals()(this, other); }
float AnimationCurve::Evaluate(float time) { return s_Evaluate()(this, time); }
sr::Array<Keyframe>* AnimationCurve::GetKeys() { return static_cast<sr::Array<Keyframe>*>(s_GetKeys()(this)); }
int32_t AnimationCurve::get_length() { return s_Length()(this); }

Keyframe AnimationCurve::GetKey(int32_t index)
{
    Keyframe key{};
    s_GetKey()(this, index, &key);
    return key;
}

bool AnimationCurve::Equals(System::Object* o) { return ObjectEquals(this, o); }
bool AnimationCurve::Equals(AnimationCurve* other) { return HandleEquals(this, other); }
int32_t AnimationCurve::GetHashCode() { return PointerHash(nativePtr); }

Gradient::Gradient()
{
    nativePtr = Init();
}

void Gradient::Finalize()
{
    try
    {
        Cleanup();
    }
    catch (...)
    {
        System::Object::Finalize();
        throw;
    }
    System::Object::Finalize();
}

void* Gradient::Init() { return s_GradientInit()(); }
void Gradient::Cleanup() { s_GradientCleanup()(this); }
bool Gradient::Internal_Equals(void* other) { return s_GradientEquals()(this, other); }
bool Gradient::Equals(System::Object* o) { return ObjectEquals(this, o); }
bool Gradient::Equals(Gradient* other) { return HandleEquals(this, other); }
int32_t Gradient::GetHashCode() { return PointerHash(nativePtr); }

void RegisterAnimationCurve(sr::Image* image)
{
    sr::DefineValueType<Keyframe>(image, "SedgeEngine", "Keyframe")
        .Field("m_Time", &Keyframe::m_Time, sr::kFieldPrivate)
        .Field("m_Value", &Keyframe::m_Value, sr::kFieldPrivate)
        .Field("m_InTangent", &Keyframe::m_InTangent, sr::kFieldPrivate)
        .Field("m_OutTangent", &Keyframe::m_OutTangent, sr::kFieldPrivate)
        .Field("m_WeightedMode", &Keyframe::m_WeightedMode, sr::kFieldPrivate)
        .Field("m_InWeight", &Keyframe::m_InWeight, sr::kFieldPrivate)
        .Field("m_OutWeight", &Keyframe::m_OutWeight, sr::kFieldPrivate)
        .Method<&Keyframe::get_time>("get_time")
        .Method<&Keyframe::get_value>("get_value");
    using C = AnimationCurve;
    sr::DefineClass<C, System::Object>(image, "SedgeEngine", "AnimationCurve")
        .Field("nativePtr", &C::nativePtr, sr::kFieldPrivate)
        .Method<&C::Internal_Create>("Internal_Create", {"keys"}, sr::kMethodPrivate)
        .Method<&C::Internal_Destroy>("Internal_Destroy", {"ptr"}, sr::kMethodPrivate)
        .Method<&C::Internal_Equals>("Internal_Equals", {"other"}, sr::kMethodPrivate)
        .Method<&C::Evaluate>("Evaluate", {"time"})
        .Method<&C::get_keys>("get_keys")
        .Method<&C::GetKeys>("GetKeys", {}, sr::kMethodPrivate)
        .Method<&C::get_Item>("get_Item", {"index"})
        .Method<&C::GetKey>("GetKey", {"index"}, sr::kMethodPrivate)
        .Method<&C::get_length>("get_length")
        .VirtualMethod<static_cast<bool (C::*)(System::Object*)>(&C::Equals)>("Equals", {"o"})
        .Method<static_cast<bool (C::*)(C*)>(&C::Equals)>("Equals", {"other"})
        .VirtualMethod<&C::GetHashCode>("GetHashCode");
    using G = Gradient;
    sr::DefineClass<G, System::Object>(image, "SedgeEngine", "Gradient")
        .Field("nativePtr", &G::nativePtr, sr::kFieldPrivate)
        .Method<&G::Init>("Init", {}, sr::kMethodPrivate)
        .Method<&G::Cleanup>("Cleanup", {}, sr::kMethodPrivate)
        .Method<&G::Internal_Equals>("Internal_Equals", {"other"}, sr::kMethodPrivate)
        .VirtualMethod<static_cast<bool (G::*)(System::Object*)>(&G::Equals)>("Equals", {"o"})
        .Method<static_cast<bool (G::*)(G*)>(&G::Equals)>("Equals", {"other"})
        .VirtualMethod<&G::GetHashCode>("GetHashCode");
}
}
