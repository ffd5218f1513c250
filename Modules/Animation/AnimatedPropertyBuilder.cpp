/*
 * Binds the float curves of a clip to byte offsets inside a script object, then writes curve
 * values straight to those offsets. BuildAnimatedPropertyEvaluator makes an evaluator, whose
 * AddBinding resolves a curve's path through ResolveManagedFieldPath and keeps the type, offset
 * and curve in m_Properties. Evaluate then needs no lookup by name: it samples each curve and
 * hands the value to ApplyAnimatedFieldValue. The offsets hold only for the class layout of the
 * object used for binding, so the object given to Evaluate must share it.
 */
#include "Modules/Animation/AnimatedPropertyBuilder.h"

#include <cstring>
#include <string_view>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationClip.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Utilities/Word.h"

namespace
{
// ResolveManagedFieldPath rejects every other kind, so a property made by AddBinding has a case in
// ApplyAnimatedFieldValue.
enum : int32_t
{
    kElementBoolean = 2,
    kElementSingle = 12,
    kElementDouble = 13,
};

// Fields of the engine's own bases are never animated: the walk stops at them.
bool IsSearchStop(const sr::Class* klass)
{
    const char* ns = ManagedClassNamespace(klass);
    const char* name = ManagedClassName(klass);
    // strcmp needs two real strings; a class lacking either name counts as an ordinary one and the
    // walk goes on.
    if (ns == nullptr || name == nullptr)
        return false;
    return (std::strcmp(ns, "SedgeEngine.Playables") == 0 && std::strcmp(name, "PlayableBehaviour") == 0) ||
           (std::strcmp(ns, "SedgeEngine") == 0 && std::strcmp(name, "ScriptableObject") == 0);
}

// The first field of that name in the class, then in each base up to the stop.
sr::Field* FindCandidate(const sr::Class* klass, std::string_view name)
{
    dynamic_array<sr::Field*> fields(kMemTempAlloc);
    // The stop class is tested before its fields are read, so neither it nor anything above it is
    // searched. Going from derived to base lets a derived field hide a base field of the same
    // name.
    for (const sr::Class* c = klass; c != nullptr && !IsSearchStop(c); c = ManagedClassParent(c))
    {
        fields.clear();
        ManagedClassFields(c, fields);
        for (sr::Field* field : fields)
        {
            // A static field has no place inside the object, so an offset from the object's start
            // would mean nothing for it.
            if ((ManagedFieldFlags(field) & sr::kFieldStatic) != 0)
                continue;
            const char* fieldName = ManagedFieldName(field);
            if (fieldName != nullptr && name == fieldName)
                return field;
        }
    }
    return nullptr;
}
}

bool ResolveManagedFieldPath(const char* path, ScriptingObjectPtr object, int32_t& type, int32_t& offset)
{
    if (path == nullptr || object == nullptr)
        return false;
    dynamic_array<std::string_view> pieces(kMemTempAlloc);
    SplitStringToViews(path, '.', pieces);
    if (pieces.empty())
        return false;
    const sr::Class* klass = ManagedObjectClass(object);
    // For path "a.b" with a at offset 24 and b reported at 20, the total is 24 + (20 - 16) = 28.
    int32_t total = 0;
    for (size_t i = 0; i < pieces.size(); ++i)
    {
        if (klass == nullptr)
            return false;
        sr::Field* field = FindCandidate(klass, pieces[i]);
        if (field == nullptr)
            return false;
        // Offsets of fields inside an embedded value count the box header the value does not have.
        total += i == 0 ? ManagedFieldOffset(field) : ManagedFieldOffset(field) - 16;
        const sr::TypeDesc* fieldType = ManagedFieldType(field);
        if (i + 1 == pieces.size())
        {
            const int32_t code = (int32_t)ManagedTypeKind(fieldType);
            if (code != kElementBoolean && code != kElementSingle && code != kElementDouble)
                return false;
            // The outputs are written only here, so a failed lookup leaves the caller's values as
            // they were.
            type = code;
            offset = total;
            return true;
        }
        klass = ManagedClassFromType(fieldType);
        // Only an embedded value lies inside the object itself. A reference field holds a pointer,
        // so the fields behind it have no fixed offset from the object's start.
        if (klass == nullptr || !ManagedClassIsValueType(klass))
            return false;
    }
    return false;
}

void ApplyAnimatedFieldValue(const AnimatedProperty& property, void* object, float value)
{
    char* field = static_cast<char*>(object) + property.offset;
    switch (property.type)
    {
        case kElementSingle:
            // memcpy writes the bytes without needing the address to be typed or aligned as a
            // float.
            std::memcpy(field, &value, sizeof(value));
            break;
        case kElementDouble:
        {
            const double d = value;
            std::memcpy(field, &d, sizeof(d));
            break;
        }
        // A bool turns true once the value is more than 0.001 from zero on either side: 0.0005
        // stores 0, while 0.5 and -1 store 1.
        case kElementBoolean:
            *reinterpret_cast<uint8_t*>(field) = (value < -0.001f || value > 0.001f) ? 1 : 0;
            break;
        default:
            break;
    }
}

AnimatedPropertyEvaluator::AnimatedPropertyEvaluator() : m_Properties(kMemDynamicArray) {}

AnimatedPropertyEvaluator::~AnimatedPropertyEvaluator()
{
    // The evaluator owns its properties; AddBinding allocates them with the same label used here.
    for (AnimatedProperty* property : m_Properties)
        SEDGE_DELETE(property, kMemAnimation);
}

void AnimatedPropertyEvaluator::Evaluate(void* object, float time)
{
    for (AnimatedProperty* property : m_Properties)
    {
        if (object == nullptr)
            continue;
        const AnimationCurve& curve = property->curve;
        // A curve with one key is constant, so its value is taken without evaluating at the given
        // time.
        const float value = curve.GetKeyCount() == 1 ? curve.GetKey(0).value : curve.EvaluateWithoutCache(time);
        ApplyAnimatedFieldValue(*property, object, value);
    }
}

void AnimatedPropertyEvaluator::BindCurves(const AnimationClip& clip, ScriptingObjectPtr object)
{
    // Curves that name no animatable field are skipped, as AddBinding's result is ignored. Calling
    // this again appends to the earlier bindings.
    for (const ClipFloatCurve& curve : clip.GetFloatCurves())
        AddBinding(curve, object);
}

bool AnimatedPropertyEvaluator::AddBinding(const ClipFloatCurve& curve, ScriptingObjectPtr object)
{
    if (object == nullptr)
        return false;
    int32_t type = 0;
    int32_t offset = 0;
    if (!ResolveManagedFieldPath(curve.attribute.c_str(), object, type, offset))
        return false;
    AnimatedProperty* property = SEDGE_NEW_ALIGNED(AnimatedProperty, kMemAnimation, 8)();
    property->type = type;
    property->offset = offset;
    property->curve = curve.curve;
    // Paths are not checked for duplicates: with two curves on one field both are written, and the
    // later binding's value stays.
    m_Properties.push_back(property);
    return true;
}

AnimatedPropertyEvaluator* BuildAnimatedPropertyEvaluator(const AnimationClip* clip, ScriptingObjectPtr object)
{
    if (clip == nullptr)
        return nullptr;
    // The caller owns the result. A null object still gives an evaluator, with no properties.
    AnimatedPropertyEvaluator* evaluator = SEDGE_NEW_ALIGNED(AnimatedPropertyEvaluator, kMemAnimation, 8)();
    evaluator->BindCurves(*clip, object);
    return evaluator;
}
