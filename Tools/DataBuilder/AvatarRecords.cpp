#include "Tools/DataBuilder/AvatarRecords.h"

#include "Modules/Animation/Avatar.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"
#include "Tools/DataBuilder/SyntheticHumanoid.h"

namespace
{
using synthetic_humanoid::kBones;
using synthetic_humanoid::kBoneCount;

const char kSyntheticHumanoid[] = "synthetic-humanoid";

Vector3f LocalPosition(uint32_t i)
{
    Vector3f p(kBones[i].x, kBones[i].y, kBones[i].z);
    if (kBones[i].parent >= 0)
        p = p - Vector3f(kBones[kBones[i].parent].x, kBones[kBones[i].parent].y, kBones[kBones[i].parent].z);
    return p;
}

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
    HumanDescription d;
    for (uint32_t i = 0; i < kBoneCount; ++i)
    {
        SkeletonBone& s = d.m_Skeleton.emplace_back();
        s.m_Name = kBones[i].name;
        s.m_ParentName = kBones[i].parent >= 0 ? kBones[kBones[i].parent].name : "";
        s.m_Position = LocalPosition(i);
        if (humanoid && kBones[i].human != nullptr)
        {
            HumanBone& h = d.m_Human.emplace_back();
            h.m_BoneName = kBones[i].name;
            h.m_HumanName = kBones[i].human;
        }
    }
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
    for (uint32_t i = 1; i < kBoneCount; ++i)
    {
        GameObject& go = CreateGameObject(kBones[i].name, transform, 1);
        go.QueryTransform()->SetParent(made[size_t(kBones[i].parent)]->QueryTransform(), Transform::kLocalPositionStays);
        go.QueryTransform()->SetLocalPosition(LocalPosition(i));
        made[i] = &go;
        bones.push_back(&go);
    }
    return true;
}
