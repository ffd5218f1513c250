#pragma once
// Writes an animation clip's float curves into plain fields of one script
// object (a playable behaviour or a scriptable object). Fields are found once,
// by the curve's attribute path ("a.b" reaches field b of the embedded value
// a); only bool, float and double fields are animated.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/AnimationCurve.h"

class AnimationClip;
struct ClipFloatCurve;
namespace System { struct Object; }
typedef System::Object* ScriptingObjectPtr;

// One bound curve. The type is the field's element type code (2 bool, 12 single,
// 13 double); the offset is from the start of the object, header included.
struct AnimatedProperty
{
    int32_t type = 0;
    int32_t offset = 0;
    uint64_t reserved = 0;
    AnimationCurve curve;
};

class AnimatedPropertyEvaluator
{
public:
    AnimatedPropertyEvaluator();
    virtual ~AnimatedPropertyEvaluator();
    // Stores every bound curve's value at `time` into the object at `object`;
    // nothing for a null object.
    virtual void Evaluate(void* object, float time);

    void BindCurves(const AnimationClip& clip, ScriptingObjectPtr object);
    // False when the object is null or the attribute names no animatable field.
    bool AddBinding(const ClipFloatCurve& curve, ScriptingObjectPtr object);
    const dynamic_array<AnimatedProperty*>& GetProperties() const { return m_Properties; }

private:
    dynamic_array<AnimatedProperty*> m_Properties;
};

// Null for a null clip; otherwise an evaluator, possibly binding nothing.
AnimatedPropertyEvaluator* BuildAnimatedPropertyEvaluator(const AnimationClip* clip, ScriptingObjectPtr object);

// The field that a '.'-separated path names on the object's class: its type code
// and byte offset. False when a piece is not found or the last field is not
// bool, single or double.
bool ResolveManagedFieldPath(const char* path, ScriptingObjectPtr object, int32_t& type, int32_t& offset);
void ApplyAnimatedFieldValue(const AnimatedProperty& property, void* object, float value);
