#pragma once
// How animation clips drive particle-system settings by name: one registry of
// every animatable module property, keyed by the CRC-32 of its path, that the
// animation system asks for a property's type and through which it reads and
// writes values as floats. Each module (all but the sub-emitter module) brings a
// stateless bindings object listing its properties.
#include <cstdint>

#include "Runtime/Animation/AnimationBinding.h"
#include "Runtime/Containers/dynamic_array.h"

class ParticleSystem;
class IParticleSystemModulePropertyBindings;

struct PropertyBindingEntry
{
    uint32_t hash;
    const IParticleSystemModulePropertyBindings* bindings;
    const TypeRecord* valueType; // bool or float
    int32_t index;
};

class IParticleSystemModulePropertyBindings
{
public:
    virtual void RegisterProperties(dynamic_array<PropertyBindingEntry>& entries) const = 0;
    // A bool reads 1 or 0; an index outside the table reads 0 and writes nothing.
    virtual float GetValue(ParticleSystem& system, int32_t index) const = 0;
    virtual void SetValue(ParticleSystem& system, int32_t index, float value) const = 0;

protected:
    ~IParticleSystemModulePropertyBindings() = default;
};

class ParticleSystemPropertyBinding final : public IAnimationBinding
{
public:
    ParticleSystemPropertyBinding();
    ~ParticleSystemPropertyBinding();

    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override;
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;

    // The entry of a path hash; null when no property has it.
    const PropertyBindingEntry* Find(uint32_t hash) const;
    const dynamic_array<PropertyBindingEntry>& GetEntries() const { return m_Entries; }

private:
    dynamic_array<PropertyBindingEntry> m_Entries;
};

// Made by the particle system's class set-up when the animation module is
// present, registered for the particle-system type; null otherwise.
ParticleSystemPropertyBinding* GetParticleSystemPropertyBinding();
void InitializeParticleSystemPropertyBinding();
void CleanupParticleSystemPropertyBinding();
