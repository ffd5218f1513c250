#pragma once
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/Transform.h"

// GameObject::QueryTransform's answer, its common case (the transform listed
// first) read in place: for callers in other files that ask once per object of
// a large batch (a clone's tree, a renderer's join).
inline Transform* TransformOf(const GameObject& go)
{
    const GameObject::Container& list = go.GetComponentContainer();
    const TypeRecord* type = Transform::GetTypeStatic();
    if (!list.empty() && list[0].typeIndex - type->runtimeTypeIndex < type->descendantCount)
        return static_cast<Transform*>(list[0].component);
    return go.QueryTransform();
}
