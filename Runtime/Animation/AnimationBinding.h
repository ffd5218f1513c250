#pragma once
// Custom animation bindings: how a subsystem lets animation curves read and write
// properties of its objects that are not plain serialised fields.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Runtime/Core/Containers/String.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CRC32.h"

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

// A fixed table of up to Capacity float-valued properties of one component
// class, each read and written through the component's ordinary accessors so an
// animated value has the effects of a value set from a script. A bound curve
// keeps the property's index in its target address.
template<size_t Capacity>
class GenericPropertyBindingT final : public IAnimationBinding
{
public:
    typedef float (*Getter)(Object& target);
    typedef void (*Setter)(Object& target, float value);

    // Appends a property at the next index; refused (false) when the table is full.
    bool AddProperty(const char* attribute, const TypeRecord* valueType, Getter getter, Setter setter,
        uint8_t flags = 0)
    {
        if (m_Count >= Capacity)
        {
            ErrorStringMsg("Animation property '%s' does not fit the binding table", attribute);
            return false;
        }
        m_NameHashes[m_Count] = Crc32Compute(attribute, std::strlen(attribute));
        m_Getters[m_Count] = getter;
        m_Setters[m_Count] = setter;
        m_ValueTypes[m_Count] = valueType;
        m_Flags[m_Count] = flags;
        ++m_Count;
        return true;
    }
    uint32_t GetPropertyCount() const { return m_Count; }

    float GetFloatValue(const BoundCurve& bound) const override
    {
        const uint32_t index = PropertyIndex(bound);
        if (!IsValidIndex(index) || bound.targetObject == nullptr)
            return 0.0f;
        return m_Getters[index](*bound.targetObject);
    }
    void SetFloatValue(const BoundCurve& bound, float value) const override
    {
        const uint32_t index = PropertyIndex(bound);
        if (IsValidIndex(index) && bound.targetObject != nullptr)
            m_Setters[index](*bound.targetObject, value);
    }
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override
    {
        if (pptrCurve)
            return false;
        const int index = FindProperty(Crc32Compute(attribute.c_str(), attribute.size()));
        if (index < 0)
            return false;
        binding.attribute = m_NameHashes[index];
        binding.isIntCurve = m_Flags[index];
        return true;
    }
    const TypeRecord* BindValue(Object&, const GenericBinding& binding, BoundCurve& bound) const override
    {
        const int index = binding.isPPtrCurve ? -1 : FindProperty(binding.attribute);
        if (index < 0)
            return nullptr;
        bound.targetPtr = reinterpret_cast<void*>(static_cast<uintptr_t>(index));
        return m_ValueTypes[index];
    }

private:
    bool IsValidIndex(uint32_t index) const { return index < m_Count && index < Capacity; }
    static uint32_t PropertyIndex(const BoundCurve& bound)
    {
        return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(bound.targetPtr));
    }
    int FindProperty(uint32_t hash) const
    {
        for (uint32_t i = 0; i < m_Count; ++i)
            if (m_NameHashes[i] == hash)
                return (int)i;
        return -1;
    }

    uint32_t m_NameHashes[Capacity] = {};
    Getter m_Getters[Capacity] = {};
    Setter m_Setters[Capacity] = {};
    const TypeRecord* m_ValueTypes[Capacity] = {};
    uint8_t m_Flags[Capacity] = {};
    uint32_t m_Count = 0;
};
