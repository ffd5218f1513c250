#pragma once
// Game objects for the animation tests: one made below a parent, and the data
// builder's synthetic humanoid as a hierarchy whose root carries `extra`.
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/SyntheticHumanoidDescription.h"

inline GameObject& CreateObjectUnder(const char* name, GameObject* parent, const char* extra = nullptr)
{
    const char* components[] = {"Transform", extra};
    GameObject& go = CreateGameObject(name, components, extra != nullptr ? 2 : 1);
    if (parent != nullptr)
        go.QueryComponent<Transform>()->SetParent(parent->QueryComponent<Transform>(), Transform::kLocalPositionStays);
    return go;
}

// The caller owns the root (destroying it takes the bones).
inline GameObject& CreateSyntheticHumanoidObjects(const char* extra)
{
    using synthetic_humanoid::kBones;
    std::vector<GameObject*> made;
    for (uint32_t i = 0; i < synthetic_humanoid::kBoneCount; ++i)
    {
        GameObject& go = CreateObjectUnder(kBones[i].name, i == 0 ? nullptr : made[size_t(kBones[i].parent)], i == 0 ? extra : nullptr);
        go.QueryComponent<Transform>()->SetLocalPosition(synthetic_humanoid::LocalPosition(i));
        made.push_back(&go);
    }
    return *made[0];
}
