/*
 * Builds the humanoid name and index tables once into a single file-level object and hands them
 * out by reference. InitializeTables lists body entries first, then the left hand, then the right,
 * and derives the public bone order from that internal order. The accessors neither build nor
 * check anything, so InitializeTables has to run before them, and after CleanupTables they return
 * empty arrays.
 */
#include "Modules/Animation/HumanTrait.h"

#include "Modules/Animation/gaitora/BuiltinCurveTable.h"
#include "Modules/Animation/gaitora/human/Hand.h"
#include "Modules/Animation/gaitora/human/MuscleAxes.h"

namespace HumanTrait
{
namespace
{
// Two index spaces meet here. boneNames, subtreeValues and internalToPublic are indexed by
// internal bone, publicBoneOrder and publicBoneNames by public bone.
struct Tables
{
    dynamic_array<core::string> muscleNames = dynamic_array<core::string>(kMemAnimation);
    dynamic_array<core::string> boneNames = dynamic_array<core::string>(kMemAnimation);
    dynamic_array<int32_t> publicBoneOrder = dynamic_array<int32_t>(kMemAnimation);
    dynamic_array<int32_t> internalToPublic = dynamic_array<int32_t>(kMemAnimation);
    dynamic_array<core::string> publicBoneNames = dynamic_array<core::string>(kMemAnimation);
    dynamic_array<float> subtreeValues = dynamic_array<float>(kMemAnimation);
    bool built = false;
};
Tables s_Tables;

const char* Side(bool left) { return left ? "Left " : "Right "; }
}

core::string FingerMuscleName(int32_t k, bool left)
{
    core::string name(Side(left), kMemAnimation);
    if (k < 0 || k >= kFingerMuscleCount)
        return name;
    // Four muscles per finger: k = 6 gives finger 1 and muscle 2, and the last one, k = 19, gives
    // finger 4 and muscle 3.
    name += gaitora::FingerName(uint32_t(k / 4));
    name += " ";
    name += gaitora::FingerMuscleName(uint32_t(k % 4));
    return name;
}

core::string FingerBoneName(int32_t k, bool left)
{
    core::string name(Side(left), kMemAnimation);
    if (k < 0 || k >= kFingerBoneCount)
        return name;
    // Three phalanges per finger: k = 7 gives finger 2 and phalange 1.
    name += gaitora::FingerName(uint32_t(k / 3));
    name += " ";
    name += gaitora::PhalangeName(uint32_t(k % 3));
    return name;
}

void InitializeTables()
{
    // A repeated call must stop here, since the push_back calls below would append a second set of
    // names.
    if (s_Tables.built)
        return;
    Tables& t = s_Tables;
    t.muscleNames.reserve(kMuscleCount, true);
    for (uint32_t i = 0; i < gaitora::kMuscleCount; ++i)
        t.muscleNames.push_back(core::string(gaitora::MuscleName(i), kMemAnimation));
    for (bool left : {true, false})
        for (int32_t k = 0; k < kFingerMuscleCount; ++k)
            t.muscleNames.push_back(FingerMuscleName(k, left));

    t.boneNames.reserve(kBoneCount, true);
    // The accessors for finger bones depend on this layout: body bones at 0 to 24, left hand at 25
    // to 39, right hand at 40 to 54.
    for (uint32_t i = 0; i < gaitora::kHumanBoneCount; ++i)
        t.boneNames.push_back(core::string(gaitora::HumanBoneName(i), kMemAnimation));
    for (bool left : {true, false})
        for (int32_t k = 0; k < kFingerBoneCount; ++k)
            t.boneNames.push_back(FingerBoneName(k, left));

    // Scripts see the upper chest, a later addition, last.
    t.publicBoneOrder.reserve(kBoneCount, true);
    t.internalToPublic.resize_initialized(kBoneCount, -1);
    t.publicBoneNames.reserve(kBoneCount, true);
    for (int32_t i = 0; i < kBoneCount; ++i)
    {
        // Public 0 to 8 map to themselves, 9 to 53 map to internal 10 to 54, and public 54 maps to
        // internal 9. This is a permutation, so the inverse table ends with no -1 left in it:
        // internal 9 gives 54 and internal 10 gives 9.
        const int32_t internal = i < 9 ? i : (i < 54 ? i + 1 : 9);
        t.publicBoneOrder.push_back(internal);
        t.internalToPublic[size_t(internal)] = i;
        t.publicBoneNames.push_back(t.boneNames[size_t(internal)]);
    }

    // Body bones carry their masses; the finger bones none.
    t.subtreeValues.resize_initialized(kBoneCount, 0.0f);
    float body[gaitora::kHumanBoneCount] = {};
    gaitora::SumHumanBoneMass(0, body);
    for (uint32_t i = 0; i < gaitora::kHumanBoneCount; ++i)
        t.subtreeValues[i] = body[i];
    t.built = true;
}

// Frees the arrays' memory and resets the flag, so a later InitializeTables builds them afresh.
// References to single names taken earlier no longer hold after this.
void CleanupTables()
{
    Tables& t = s_Tables;
    t.muscleNames.clear_dealloc();
    t.boneNames.clear_dealloc();
    t.publicBoneNames.clear_dealloc();
    t.publicBoneOrder.clear_dealloc();
    t.internalToPublic.clear_dealloc();
    t.subtreeValues.clear_dealloc();
    t.built = false;
}

bool TablesInitialized() { return s_Tables.built; }

const dynamic_array<core::string>& MuscleNames() { return s_Tables.muscleNames; }
const dynamic_array<core::string>& BoneNames() { return s_Tables.boneNames; }
const dynamic_array<int32_t>& PublicBoneOrder() { return s_Tables.publicBoneOrder; }
const dynamic_array<int32_t>& InternalToPublic() { return s_Tables.internalToPublic; }
const dynamic_array<core::string>& PublicBoneNames() { return s_Tables.publicBoneNames; }
const dynamic_array<float>& BoneSubtreeValues() { return s_Tables.subtreeValues; }

int32_t BodyBoneCount() { return kBodyBoneCount; }
const char* BodyBoneName(int32_t i) { return gaitora::HumanBoneName(uint32_t(i)); }
int32_t FingerBoneCountPerHand() { return kFingerBoneCount; }
const core::string& LeftFingerBoneName(int32_t k) { return s_Tables.boneNames[size_t(kBodyBoneCount + k)]; }
// k must be 0 to 14, as for the left hand; k = 14 reads index 25 + 15 + 14 = 54, the last bone.
const core::string& RightFingerBoneName(int32_t k) { return s_Tables.boneNames[size_t(kBodyBoneCount + kFingerBoneCount + k)]; }

void AddBoneName(core::hash_map<int32_t, core::string>& map, int32_t boneIndex, const core::string& name)
{
    if (map.find(boneIndex) == map.end())
        map.insert(boneIndex, core::string(name, kMemAnimation));
}
}
