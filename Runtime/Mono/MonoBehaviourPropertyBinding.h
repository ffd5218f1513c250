#pragma once
// Lets animation curves drive the enabled flag of script behaviours
// (attribute "m_Enabled", read as 0 or 1).
#include "Runtime/Animation/AnimationBinding.h"

class MonoBehaviourPropertyBinding final : public IAnimationBinding
{
public:
    float GetFloatValue(const BoundCurve& bound) const override;
    void SetFloatValue(const BoundCurve& bound, float value) const override;
    void SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const override;
    int32_t GetPPtrValue(const BoundCurve& bound) const override;
    bool GenerateBinding(const core::string& attribute, bool pptrCurve, GenericBinding& binding) const override;
    const TypeRecord* BindValue(Object& target, const GenericBinding& binding, BoundCurve& bound) const override;
};

// Registers one binding with the animation module when it is running; the
// clean-up withdraws and frees it. Both run from MonoBehaviour's class steps.
void RegisterMonoBehaviourPropertyBinding();
void CleanupMonoBehaviourPropertyBinding();
