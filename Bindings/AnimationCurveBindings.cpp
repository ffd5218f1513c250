/*
 * Backs script gradients and curves with native objects. Creation returns a raw pointer for the
 * script object to keep, the calls in between recover the native value from that script object or
 * raise, and the matching cleanup call frees it. The two cleanups differ in what they take: the
 * gradient's gets the script object, the curve's gets the native pointer.
 */
#include "Bindings/AnimationCurveBindings.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Math/AnimationCurve.h"
#include "Runtime/Math/Gradient.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"

namespace
{
// Same pointer: equal; either missing: not; otherwise the values decide.
template<class T, class Compare>
bool NativeValuesEqual(ScriptingObjectPtr self, void* other, Compare compare)
{
    // Resolved before the other pointer is looked at, so a script object without a native value
    // raises even when the other side is null.
    T& mine = OwnedValueOrRaise<T>(self);
    if (&mine == other)
        return true;
    return other != nullptr && compare(mine, *static_cast<T*>(other));
}

void* Gradient_Init()
{
    // Allocated under kMemDefault, the same label Gradient_Cleanup passes when it deletes.
    return SEDGE_NEW(Gradient, kMemDefault)();
}

void Gradient_Cleanup(ScriptingObjectPtr self)
{
    Gradient* gradient = &OwnedValueOrRaise<Gradient>(self);
    SEDGE_DELETE(gradient, kMemDefault);
}

bool Gradient_Internal_Equals(ScriptingObjectPtr self, void* other)
{
    return NativeValuesEqual<Gradient>(self, other, [](const Gradient& a, const Gradient& b) { return Gradient::Equals(a, b); });
}

// The keys are copied in the order given, neither sorted nor checked.
void* AnimationCurve_Internal_Create(System::Array* keys)
{
    // Declared before the view made from it, so it is destroyed after the view.
    MarshalledArray holder(keys);
    dynamic_array<Keyframe> view = holder.ToView<Keyframe>();
    AnimationCurve* curve = SEDGE_NEW(AnimationCurve, kMemDefault)();
    // An empty view leaves the curve as its constructor made it.
    if (!view.empty())
        curve->Assign(view.begin(), view.end());
    // Comes after the keys are in place, so that no cached evaluation data predates them.
    curve->InvalidateCache();
    return curve;
}

void AnimationCurve_Internal_Destroy(void* curve)
{
    // Null is accepted here, whereas Gradient_Cleanup raises when the script object has no native
    // gradient.
    if (curve != nullptr)
        ScriptCurveDestroy(static_cast<AnimationCurve*>(curve));
}

bool AnimationCurve_Internal_Equals(ScriptingObjectPtr self, void* other)
{
    return NativeValuesEqual<AnimationCurve>(self, other,
        [](const AnimationCurve& a, const AnimationCurve& b) { return AnimationCurve::IsEqual(a, b); });
}

float AnimationCurve_Evaluate(ScriptingObjectPtr self, float time)
{
    return OwnedValueOrRaise<AnimationCurve>(self).Evaluate(time);
}

int32_t AnimationCurve_get_length(ScriptingObjectPtr self)
{
    return OwnedValueOrRaise<AnimationCurve>(self).GetKeyCount();
}

void AnimationCurve_GetKey_Injected(ScriptingObjectPtr self, int32_t index, Keyframe* ret)
{
    ScriptCurveError error;
    *ret = ScriptCurveGetKey(&OwnedValueOrRaise<AnimationCurve>(self), index, &error);
    // The error is checked only after the result was written, so the caller must not use that key
    // when this raises. The message is passed as an argument to "%s" so that a percent sign in it
    // is not taken as a format.
    if (error.exceptionClass != nullptr)
        RaiseSystemException(error.exceptionClass, "%s", error.message);
}

System::Array* AnimationCurve_GetKeys(ScriptingObjectPtr self)
{
    const dynamic_array<Keyframe> keys = ScriptCurveGetKeys(&OwnedValueOrRaise<AnimationCurve>(self));
    // The keys are passed as raw memory with their native size, so the layout of Keyframe has to
    // match the script struct of that name.
    return ScriptingArrayFromValues("SedgeEngine.CoreModule.dll", "SedgeEngine", "Keyframe", keys.data(), keys.size(), sizeof(Keyframe));
}
}

void RegisterBindings_SedgeEngine_Gradient()
{
    AddInternalCall("SedgeEngine.Gradient::Init", &Gradient_Init);
    AddInternalCall("SedgeEngine.Gradient::Cleanup", &Gradient_Cleanup);
    AddInternalCall("SedgeEngine.Gradient::Internal_Equals", &Gradient_Internal_Equals);
}

void RegisterBindings_SedgeEngine_AnimationCurve()
{
    AddInternalCall("SedgeEngine.AnimationCurve::Internal_Create", &AnimationCurve_Internal_Create);
    AddInternalCall("SedgeEngine.AnimationCurve::Internal_Destroy", &AnimationCurve_Internal_Destroy);
    AddInternalCall("SedgeEngine.AnimationCurve::Internal_Equals", &AnimationCurve_Internal_Equals);
    AddInternalCall("SedgeEngine.AnimationCurve::Evaluate", &AnimationCurve_Evaluate);
    AddInternalCall("SedgeEngine.AnimationCurve::get_length", &AnimationCurve_get_length);
    AddInternalCall("SedgeEngine.AnimationCurve::GetKey_Injected", &AnimationCurve_GetKey_Injected);
    AddInternalCall("SedgeEngine.AnimationCurve::GetKeys", &AnimationCurve_GetKeys);
}
