/*
 * Presents a component's enabled flag to the animation system as a float. GenerateBinding accepts
 * the attribute and BindValue checks the target's type; after that the getter and setter cast the
 * bound target without checking again. One shared instance serves all curves, from registration
 * until clean-up.
 */
#include "Runtime/Mono/MonoBehaviourPropertyBinding.h"

#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Mono/MonoBehaviour.h"

namespace
{
MonoBehaviourPropertyBinding* s_Binding = nullptr;

Sedge::Component* TargetComponent(const BoundCurve& bound)
{
    return static_cast<Sedge::Component*>(bound.targetObject);
}
}

float MonoBehaviourPropertyBinding::GetFloatValue(const BoundCurve& bound) const
{
    const Sedge::Component* component = TargetComponent(bound);
    return component != nullptr && component->GetEnabled() ? 1.0f : 0.0f;
}

void MonoBehaviourPropertyBinding::SetFloatValue(const BoundCurve& bound, float value) const
{
    // The small dead band around zero counts as off: 0.0005 disables, while 0.5 and -1 both
    // enable.
    if (Sedge::Component* component = TargetComponent(bound))
        component->SetEnabled(value < -0.001f || value > 0.001f);
}

void MonoBehaviourPropertyBinding::SetPPtrValue(const BoundCurve&, int32_t) const
{
}

int32_t MonoBehaviourPropertyBinding::GetPPtrValue(const BoundCurve&) const
{
    return 0;
}

bool MonoBehaviourPropertyBinding::GenerateBinding(const core::string& attribute, bool pptrCurve,
    GenericBinding&) const
{
    // Object reference curves are refused here, which is why the PPtr accessors do nothing.
    return !pptrCurve && std::strcmp(attribute.c_str(), "m_Enabled") == 0;
}

const TypeRecord* MonoBehaviourPropertyBinding::BindValue(Object& target, const GenericBinding&,
    BoundCurve&) const
{
    // The value is read through the target as a component; anything else cannot bind.
    if (!target.Is<Sedge::Component>())
        return nullptr;
    return FindTypeRecordByClassID(kClassBool);
}

void RegisterMonoBehaviourPropertyBinding()
{
    IAnimation* animation = GetAnimationInterface();
    // A second call keeps the instance already registered.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = SEDGE_NEW(MonoBehaviourPropertyBinding, kMemAnimation)();
    animation->RegisterAnimationBinding(MonoBehaviour::GetTypeStatic(), kMonoBehaviourPropertyBinding, s_Binding);
}

void CleanupMonoBehaviourPropertyBinding()
{
    if (s_Binding == nullptr)
        return;
    // Withdrawn before it is freed, so the module is not left with a dangling pointer; without a
    // module only the freeing remains.
    if (IAnimation* animation = GetAnimationInterface())
        animation->UnregisterAnimationBinding(kMonoBehaviourPropertyBinding, s_Binding);
    SEDGE_DELETE(s_Binding, kMemAnimation);
}
