#pragma once
// Lets animation curves drive a RectTransform's layout values: local z, anchored
// position, anchors, size delta and pivot, one float component each. Writes go
// through the rect setters so an animated value lays out like a scripted one.
#include "Runtime/Animation/AnimationBinding.h"

class RectTransformPropertyBinding final : public IAnimationBinding
{
public:
    RectTransformPropertyBinding();

    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override;
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;

private:
    GenericPropertyBindingT<16> m_Properties;
};

// Registers one binding with the animation module when it is running; the
// clean-up withdraws and frees it. Both run from RectTransform's class steps.
void InitializeRectTransformAnimationBinding();
void CleanupRectTransformAnimationBinding();
