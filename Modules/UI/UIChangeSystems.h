#pragma once
// The three change systems through which a UI class follows its transforms:
// moves, sibling reorders and re-parenting; one set per class, bound to it.
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class GameObject;
struct TypeRecord;

namespace UI
{
struct UIChangeSystems
{
    TransformChangeSystemHandle moved = kInvalidTransformChangeSystemHandle;
    TransformChangeSystemHandle siblingOrder = kInvalidTransformChangeSystemHandle;
    TransformHierarchyChangeSystemHandle reparented = kInvalidTransformHierarchyChangeSystemHandle;

    // Registers the systems not registered yet; without a dispatch, none.
    void Register(const TypeRecord* type, const char* movedName, const char* siblingOrderName, const char* reparentedName,
        TransformHierarchyChangeDispatch::Callback onReparented);
    // Every handle is invalid afterwards.
    void Unregister();
    // The transform reports (or stops reporting) to all three.
    void SetInterest(const TransformAccess& access, bool interested) const;
};

// The game object of the transform at an access, or null.
GameObject* GameObjectAt(const TransformAccess& access);
}  // namespace UI
