#pragma once
// The humanoid rig's names as the animator module lists them: 95 muscle
// names, 55 bone names, the order bones are listed to scripts (the upper
// chest last) and its inverse, and each bone's subtree value. Built once at
// the module's start, freed at its clean-up.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Containers/hash_map.h"
#include "Runtime/Core/Containers/String.h"

namespace HumanTrait
{
enum : int32_t
{
    kMuscleCount = 95,
    kBoneCount = 55,
    kBodyBoneCount = 25,
    kFingerBoneCount = 15, // per hand
    kFingerMuscleCount = 20, // per hand
};

void InitializeTables();
void CleanupTables();
bool TablesInitialized();

// "Left " / "Right ", finger, " ", muscle or phalange; the bare prefix out of range.
core::string FingerMuscleName(int32_t k, bool left);
core::string FingerBoneName(int32_t k, bool left);

const dynamic_array<core::string>& MuscleNames();
const dynamic_array<core::string>& BoneNames();
const dynamic_array<int32_t>& PublicBoneOrder();     // public bone -> internal bone
const dynamic_array<int32_t>& InternalToPublic();    // internal bone -> public bone
const dynamic_array<core::string>& PublicBoneNames();
const dynamic_array<float>& BoneSubtreeValues();

// The avatar builder's accessors.
int32_t BodyBoneCount();
const char* BodyBoneName(int32_t i);
int32_t FingerBoneCountPerHand();
const core::string& LeftFingerBoneName(int32_t k);
const core::string& RightFingerBoneName(int32_t k);

// Inserts the name for the bone index only when the index is absent.
void AddBoneName(core::hash_map<int32_t, core::string>& map, int32_t boneIndex, const core::string& name);
}
