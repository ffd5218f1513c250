/*
 * Turns the two text records about the synthetic humanoid into engine objects: an avatar asset
 * made from a generated description, and a tree of bone objects hung below an existing game
 * object. Both entry points refuse unknown fields, then insist on the single rig name they know,
 * and report trouble through the error string alone, to which the caller adds the line number.
 */
#include "Tools/DataBuilder/AvatarRecords.h"

#include "Modules/Animation/Avatar.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/SyntheticHumanoidDescription.h"

namespace
{
using synthetic_humanoid::kBones;
using synthetic_humanoid::kBoneCount;

const char kSyntheticHumanoid[] = "synthetic-humanoid";

bool Fails(std::string& error, const TextRecord&, const std::string& message)
{
    error = message;
    return false;
}

bool OnlyFields(const TextRecord& r, std::initializer_list<const char*> known, std::string& error)
{
    for (const auto& [key, value] : r.fields)
    {
        bool found = false;
        for (const char* k : known)
            found = found || key == k;
        if (!found)
            return Fails(error, r, "unknown field \"" + key + "\" of " + r.kind);
    }
    return true;
}
}

Avatar* LoadAvatarAsset(const TextRecord& r, std::string& error)
{
    if (!OnlyFields(r, {"rig", "humanoid"}, error))
        return nullptr;
    const std::string* rig = r.Find("rig");
    if (rig == nullptr || *rig != kSyntheticHumanoid)
    {
        Fails(error, r, "Avatar needs rig=synthetic-humanoid");
        return nullptr;
    }
    bool humanoid = true;
    if (const std::string* v = r.Find("humanoid"); v != nullptr && !ParseBool(*v, humanoid))
    {
        Fails(error, r, "humanoid is not true or false");
        return nullptr;
    }
    const HumanDescription d = synthetic_humanoid::Describe(humanoid);
    Avatar* avatar = Object::Produce<Avatar>();
    avatar->SetName(r.arguments.size() > 1 ? r.arguments[1].c_str() : "");
    avatar->SetHumanDescription(d, humanoid);
    return avatar;
}

bool AddRigBones(const TextRecord& r, GameObject& root, std::vector<GameObject*>& bones, std::string& error)
{
    if (!OnlyFields(r, {"of"}, error))
        return false;
    const std::string* of = r.Find("of");
    if (of == nullptr || *of != kSyntheticHumanoid)
        return Fails(error, r, "Rig needs of=synthetic-humanoid");
    // Table bone 0 is the rig's root: the object itself.
    std::vector<GameObject*> made(kBoneCount, nullptr);
    made[0] = &root;
    const char* transform[] = {"Transform"};
    // Each bone looks up its parent in `made`, so a table row has to come after its parent's row;
    // a parent index of i or more would find a null entry. Starting at 1 also keeps the root out
    // of `bones`, because the caller already owns that object.
    for (uint32_t i = 1; i < kBoneCount; ++i)
    {
        GameObject& go = CreateGameObject(kBones[i].name, transform, 1);
        go.QueryTransform()->SetParent(made[size_t(kBones[i].parent)]->QueryTransform(), Transform::kLocalPositionStays);
        go.QueryTransform()->SetLocalPosition(synthetic_humanoid::LocalPosition(i));
        made[i] = &go;
        bones.push_back(&go);
    }
    return true;
}
