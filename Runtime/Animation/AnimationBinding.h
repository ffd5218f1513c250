#pragma once
// Custom animation bindings: how a subsystem lets animation curves read and write
// properties of its objects that are not plain serialised fields.
#include <cstdint>

#include "Runtime/Core/Containers/String.h"

class Object;
class IAnimationBinding;
struct TypeRecord;

// One animated property, in hashed form.
struct GenericBinding
{
    uint32_t path = 0;       // CRC-32 of the transform path text
    uint32_t attribute = 0;  // CRC-32 of the attribute text, or a value of the custom binding's own
    int32_t script = 0;      // instance ID of the MonoScript, 0 for none
    int32_t typeID = 0;      // persistent class ID of the animated class
    uint8_t customType = 0;  // 0 for an ordinary property, else a registered custom binding index
    uint8_t isPPtrCurve = 0;
    uint8_t isIntCurve = 0;  // not stored: the attribute names an enum field of the script
};

// Where a bound property lives; the leading part of a bound curve.
struct BoundCurve
{
    void* targetPtr = nullptr;
    int32_t targetType = 0;  // binding type; 0 = not bound
    IAnimationBinding* customBinding = nullptr;
    Object* targetObject = nullptr;
};

// Binding types the cache itself writes and reads.
enum BindingType : int32_t
{
    kUnbound = 0,
    kBindFloat = 5,
    kBindBool = 6,
    kBindGameObjectActive = 7,
    kBindScriptObjectReference = 9,
    kBindInt = 10,
    kBindEnum = 11,
};

// Indices of custom bindings; a binding registers under its own fixed index.
enum CustomBindingType : int32_t
{
    kMuscleBinding = 8,
    kRendererBinding = 21,
    kRendererMaterialBinding = 22,
    kSpriteRendererBinding = 23,
    kMonoBehaviourPropertyBinding = 24,
    kLightBinding = 25,
    kRendererGenericPropertyBinding = 26,
    kParticleSystemBinding = 27,
    kRectTransformBinding = 28,
    kCustomBindingSlotCount = 41,
};

class IAnimationBinding
{
public:
    virtual float GetFloatValue(const BoundCurve& bound) const = 0;
    virtual void SetFloatValue(const BoundCurve& bound, float value) const = 0;
    virtual void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const = 0;
    virtual int32_t GetPPtrValue(const BoundCurve& bound) const = 0;
    // True when the attribute belongs to this binding; it may rewrite binding.attribute.
    virtual bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const = 0;
    // The type record of the bound value ("float", "bool", ...), or null when it does not bind.
    virtual const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const = 0;
    // Name queries for tools; the defaults know no names.
    virtual core::string SerializedPropertyPathToCurveAttribute(Object& target, const char* propertyPath) const;
    virtual core::string CurveAttributeToSerializedPropertyPath(const BoundCurve& bound) const;

protected:
    // Owners delete bindings through their concrete type, never through this interface.
    ~IAnimationBinding() = default;
};
