/*
 * Registers, switches per transform and unregisters change systems held as three handles, two in
 * the transform change dispatch and one in the hierarchy change dispatch. An invalid handle marks
 * a system that is not registered, and each method tests for it before using the handle. Register
 * has to come before SetInterest, which skips invalid handles and keeps no record of the request.
 * Either dispatch may be absent, and its part is then skipped.
 */
#include "Modules/UI/UIChangeSystems.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformHierarchy.h"

namespace UI
{
// Tests each handle separately, so a repeated call tries only those still invalid; a different
// callback passed once `reparented` is valid has no effect.
void UIChangeSystems::Register(const TypeRecord* type, const char* movedName, const char* siblingOrderName,
    const char* reparentedName, TransformHierarchyChangeDispatch::Callback onReparented)
{
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
    {
        // One handle covers position, rotation and scale, so a change in any of the three reaches
        // the same system.
        if (moved == kInvalidTransformChangeSystemHandle)
            moved = d->RegisterSystemForType(movedName, type,
                kTransformChangePositionMask | kTransformChangeRotationMask | kTransformChangeScaleMask);
        if (siblingOrder == kInvalidTransformChangeSystemHandle)
            siblingOrder = d->RegisterSystemForType(siblingOrderName, type, kTransformChangeSiblingOrderMask);
    }
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (reparented == kInvalidTransformHierarchyChangeSystemHandle)
            reparented = d->RegisterSystemForType(reparentedName, type, kHierarchyEventParentChanged, onReparented);
}

void UIChangeSystems::Unregister()
{
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        for (TransformChangeSystemHandle* h : {&moved, &siblingOrder})
            if (*h != kInvalidTransformChangeSystemHandle)
                d->UnregisterSystem(*h);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (reparented != kInvalidTransformHierarchyChangeSystemHandle)
            d->UnregisterSystem(reparented);
    // Reset even when a dispatch is gone, so a second call unregisters nothing and Register can
    // start afresh.
    moved = siblingOrder = kInvalidTransformChangeSystemHandle;
    reparented = kInvalidTransformHierarchyChangeSystemHandle;
}

void UIChangeSystems::SetInterest(const TransformAccess& access, bool interested) const
{
    // Both dispatch calls below dereference the hierarchy, so an empty access must leave here.
    if (access.hierarchy == nullptr)
        return;
    if (TransformChangeDispatch* d = GetTransformChangeDispatch())
        for (TransformChangeSystemHandle h : {moved, siblingOrder})
            if (h != kInvalidTransformChangeSystemHandle)
                d->SetTransformInterest(*access.hierarchy, access.index, h, interested);
    if (TransformHierarchyChangeDispatch* d = GetTransformHierarchyChangeDispatch())
        if (reparented != kInvalidTransformHierarchyChangeSystemHandle)
            d->SetTransformInterest(*access.hierarchy, access.index, reparented, interested);
}

GameObject* GameObjectAt(const TransformAccess& access)
{
    // Only the hierarchy is checked; the index must already be valid for it.
    Transform* t = access.hierarchy != nullptr ? access.hierarchy->transforms[access.index] : nullptr;
    return t != nullptr ? t->GetGameObjectPtr() : nullptr;
}
}  // namespace UI
