#pragma once
// Animation bindings of every Renderer: object-reference curves on the
// material slots, float curves on material properties (written into the
// renderer's own property overrides) and the generic receive-shadows and
// sorting-order properties.
#include <cstdint>

#include "Runtime/Animation/AnimationBinding.h"

// "m_Materials.Array.data[N]": the attribute is the slot N.
class RendererAnimationBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override;
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;
};

// "material.<name>" (a float) or "material.<name>.<c>" (one component of a
// vector, or of a colour for r, g, b, a). Attribute word: bits 0-27 the name's
// hash (stored) or the property id (bound), bits 28-29 the component, bit 30 a
// colour, bit 31 a float.
class RendererMaterialAnimationBinding final : public IAnimationBinding
{
public:
    enum : uint32_t
    {
        kIdMask = 0x0FFFFFFFu,
        kComponentShift = 28,
        kComponentMask = 3u << kComponentShift,
        kColorBit = 1u << 30,
        kFloatBit = 1u << 31,
    };

    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve&, int32_t) const override {}
    int32_t GetPPtrValue(const BoundCurve&) const override { return 0; }
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override;
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;

    // The bound attribute word a curve carries (kept in the bound curve's target address).
    static uint32_t BoundAttribute(const BoundCurve& bound);
};

// The sorting order an animated value stores: rounded half up, cut to 16 bits.
int16_t AnimatedSortingOrder(float value);

// Registered with the Renderer class while the animation module runs.
void RegisterRendererAnimationBindings();
void UnregisterRendererAnimationBindings();
