#pragma once
// Sprite-swap animation: an object-reference curve on "m_Sprite" changes the
// sprite a SpriteRenderer shows. The renderer's float properties bind elsewhere.
#include "Runtime/Animation/AnimationBinding.h"

class SpriteRendererAnimationBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve&) const override { return 0.0f; }
    void SetFloatValue(const BoundCurve&, float) const override {}
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override;
    // The Sprite type for a sprite renderer; null for anything else.
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;
};

// Registers the binding while the animation module runs; called from the
// SpriteRenderer class's initialisation and clean-up.
void InitializeSpriteRendererAnimationBinding();
void CleanupSpriteRendererAnimationBinding();
