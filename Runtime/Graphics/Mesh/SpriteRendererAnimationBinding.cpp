/*
 * Lets an object-reference curve swap the sprite of a SpriteRenderer. GenerateBinding accepts the
 * attribute, BindValue stores the target in the BoundCurve, and the getter and setter cast that
 * target back and work on the sprite's instance ID. One shared binding object is registered at
 * class initialisation and deleted at clean-up.
 */
#include "Runtime/Graphics/Mesh/SpriteRendererAnimationBinding.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/Graphics/Mesh/SpriteRenderer.h"
#include "Runtime/Modules/ModuleInterfaces.h"

namespace
{
SpriteRendererAnimationBinding* s_Binding = nullptr;

// A null target or one of another type gives null, which turns a write into no action and a read
// into 0.
SpriteRenderer* BoundRenderer(const BoundCurve& bound)
{
    Object* o = bound.targetObject;
    return o != nullptr && o->Is<SpriteRenderer>() ? static_cast<SpriteRenderer*>(o) : nullptr;
}
} // namespace

void SpriteRendererAnimationBinding::SetPPtrValue(const BoundCurve& bound, int32_t instanceID) const
{
    if (SpriteRenderer* renderer = BoundRenderer(bound))
        renderer->SetSprite(instanceID);
}

int32_t SpriteRendererAnimationBinding::GetPPtrValue(const BoundCurve& bound) const
{
    SpriteRenderer* renderer = BoundRenderer(bound);
    return renderer != nullptr ? renderer->GetSpriteReference().GetInstanceID() : 0;
}

bool SpriteRendererAnimationBinding::GenerateBinding(const core::string& attribute, bool pptrCurve,
    GenericBinding& binding) const
{
    if (!pptrCurve || attribute != "m_Sprite")
        return false;
    binding.attribute = 0;
    return true;
}

const TypeRecord* SpriteRendererAnimationBinding::BindValue(Object& target, const GenericBinding&, BoundCurve& bound) const
{
    if (!target.Is<SpriteRenderer>())
        return nullptr;
    bound.targetObject = &target;
    return Sprite::GetTypeStatic();
}

void InitializeSpriteRendererAnimationBinding()
{
    IAnimation* animation = GetAnimationInterface();
    // Without the animation module nothing is made, so a later call can still register; a second
    // call after success does nothing.
    if (animation == nullptr || s_Binding != nullptr)
        return;
    s_Binding = SEDGE_NEW(SpriteRendererAnimationBinding, kMemAnimation)();
    animation->RegisterAnimationBinding(SpriteRenderer::GetTypeStatic(), kSpriteRendererBinding, s_Binding);
}

void CleanupSpriteRendererAnimationBinding()
{
    if (s_Binding == nullptr)
        return;
    // Unregistered before the delete, so the module keeps no pointer to freed memory.
    if (IAnimation* animation = GetAnimationInterface())
        animation->UnregisterAnimationBinding(kSpriteRendererBinding, s_Binding);
    SEDGE_DELETE(s_Binding, kMemAnimation);
    s_Binding = nullptr;
}
