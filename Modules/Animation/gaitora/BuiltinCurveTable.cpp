/*
 * Generates the 200 curve names in a fixed order, where a name's position is its index, and finds
 * them again by hash or by index. BuildBuiltinCurveTable fills the shared s_Table with the names
 * in index order and, beside them, hash pairs sorted for the binary search in
 * FindBuiltinCurveIndex. The bone, muscle and TDoF lookups read constant arrays and work without
 * the build. Nothing here locks s_Table, so a build or release must not overlap a lookup.
 */
#include "Modules/Animation/gaitora/BuiltinCurveTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Runtime/Utilities/CRC32.h"

namespace gaitora
{
namespace
{
const char* const kHumanBoneNames[kHumanBoneCount] = {
    "Hips", "LeftUpperLeg", "RightUpperLeg", "LeftLowerLeg", "RightLowerLeg", "LeftFoot", "RightFoot", "Spine", "Chest",
    "UpperChest", "Neck", "Head", "LeftShoulder", "RightShoulder", "LeftUpperArm", "RightUpperArm", "LeftLowerArm",
    "RightLowerArm", "LeftHand", "RightHand", "LeftToes", "RightToes", "LeftEye", "RightEye", "Jaw"};

const char* const kMuscleNames[kMuscleCount] = {
    "Spine Front-Back", "Spine Left-Right", "Spine Twist Left-Right", "Chest Front-Back", "Chest Left-Right",
    "Chest Twist Left-Right", "UpperChest Front-Back", "UpperChest Left-Right", "UpperChest Twist Left-Right",
    "Neck Nod Down-Up", "Neck Tilt Left-Right", "Neck Turn Left-Right", "Head Nod Down-Up", "Head Tilt Left-Right",
    "Head Turn Left-Right", "Left Eye Down-Up", "Left Eye In-Out", "Right Eye Down-Up", "Right Eye In-Out", "Jaw Close",
    "Jaw Left-Right", "Left Upper Leg Front-Back", "Left Upper Leg In-Out", "Left Upper Leg Twist In-Out",
    "Left Lower Leg Stretch", "Left Lower Leg Twist In-Out", "Left Foot Up-Down", "Left Foot Twist In-Out",
    "Left Toes Up-Down", "Right Upper Leg Front-Back", "Right Upper Leg In-Out", "Right Upper Leg Twist In-Out",
    "Right Lower Leg Stretch", "Right Lower Leg Twist In-Out", "Right Foot Up-Down", "Right Foot Twist In-Out",
    "Right Toes Up-Down", "Left Shoulder Down-Up", "Left Shoulder Front-Back", "Left Arm Down-Up",
    "Left Arm Front-Back", "Left Arm Twist In-Out", "Left Forearm Stretch", "Left Forearm Twist In-Out",
    "Left Hand Down-Up", "Left Hand In-Out", "Right Shoulder Down-Up", "Right Shoulder Front-Back",
    "Right Arm Down-Up", "Right Arm Front-Back", "Right Arm Twist In-Out", "Right Forearm Stretch",
    "Right Forearm Twist In-Out", "Right Hand Down-Up", "Right Hand In-Out"};

const char* const kFingerNames[5] = {"Thumb", "Index", "Middle", "Ring", "Little"};
const char* const kFingerMuscleNames[4] = {"1 Stretched", "Spread", "2 Stretched", "3 Stretched"};
// Rows of kHumanBoneNames, in an order of their own: k = 0 gives 7, Spine, whose three curves take
// the indices 137 to 139.
const int32_t kTDoFBones[kTDoFCount] = {7, 8, 9, 10, 11, 1, 3, 5, 20, 2, 4, 6, 21, 12, 14, 16, 18, 13, 15, 17, 19};

struct Entry
{
    uint32_t index;
    uint32_t hash;
};

struct Table
{
    std::vector<std::string> names;
    // Sorted by hash, so a pair's place says nothing of its curve; that is why each carries its
    // index.
    Entry pairs[kBuiltinCurveCount];
};
Table s_Table;
}

const int32_t kGoalBones[4][4] = {{5, 1, 3, 5}, {6, 2, 4, 6}, {18, 14, 16, 18}, {19, 15, 17, 19}};

const char* HumanBoneName(uint32_t id) { return id < kHumanBoneCount ? kHumanBoneNames[id] : ""; }
const char* MuscleName(uint32_t muscle) { return muscle < kMuscleCount ? kMuscleNames[muscle] : ""; }
int32_t TDoFBone(uint32_t k) { return k < kTDoFCount ? kTDoFBones[k] : -1; }

// The order of the blocks sets every index, so moving one renumbers those after it: motion and
// root 0 to 13, goals 14 to 41, muscles 42 to 96, fingers 97 to 136, TDoF 137 to 199. The sum 14 +
// 28 + 55 + 40 + 63 must stay kBuiltinCurveCount, as the hash loop reads that many names.
void BuildBuiltinCurveTable()
{
    std::vector<std::string>& names = s_Table.names;
    names.clear();
    names.reserve(kBuiltinCurveCount);
    static const char* const kAxes[4] = {".x", ".y", ".z", ".w"};
    for (const char* prefix : {"MotionT", "MotionQ", "RootT", "RootQ"})
    {
        // The last letter tells four lanes from three: MotionQ runs from .x to .w, MotionT stops
        // at .z.
        const int lanes = prefix[std::string(prefix).size() - 1] == 'Q' ? 4 : 3;
        for (int k = 0; k < lanes; ++k)
            names.push_back(std::string(prefix) + kAxes[k]);
    }
    for (const int32_t* goal : kGoalBones)
    {
        const std::string bone = kHumanBoneNames[goal[0]];
        for (int k = 0; k < 3; ++k)
            names.push_back(bone + "T" + kAxes[k]);
        for (int k = 0; k < 4; ++k)
            names.push_back(bone + "Q" + kAxes[k]);
    }
    for (const char* muscle : kMuscleNames)
        names.push_back(muscle);
    for (const char* hand : {"LeftHand.", "RightHand."})
        for (const char* finger : kFingerNames)
            for (const char* muscle : kFingerMuscleNames)
                names.push_back(std::string(hand) + finger + "." + muscle);
    for (uint32_t k = 0; k < kTDoFCount; ++k)
        for (int a = 0; a < 3; ++a)
            names.push_back(std::string(kHumanBoneNames[kTDoFBones[k]]) + "TDOF" + kAxes[a]);
    for (uint32_t i = 0; i < kBuiltinCurveCount; ++i)
        s_Table.pairs[i] = Entry{i, Crc32Compute(names[i].data(), names[i].size())};
    std::sort(s_Table.pairs, s_Table.pairs + kBuiltinCurveCount, [](const Entry& a, const Entry& b) { return a.hash < b.hash; });
}

void ReleaseBuiltinCurveTable()
{
    // Swapping with an empty vector gives the memory back, which clear() need not do. The pairs
    // keep their values, but the empty name list alone makes FindBuiltinCurveIndex return -1.
    std::vector<std::string>().swap(s_Table.names);
}

int32_t FindBuiltinCurveIndex(uint32_t hash)
{
    if (s_Table.names.size() != kBuiltinCurveCount)
        return -1;
    const Entry* end = s_Table.pairs + kBuiltinCurveCount;
    // The search stops at the first hash not below the wanted one, which may be a larger hash or
    // the end, hence both tests after it.
    const Entry* found = std::lower_bound(static_cast<const Entry*>(s_Table.pairs), end, hash, [](const Entry& e, uint32_t h) { return e.hash < h; });
    return found != end && found->hash == hash ? int32_t(found->index) : -1;
}

const char* BuiltinCurveName(uint32_t index)
{
    // The pointer belongs to the table's string and dies with a rebuild or a release.
    return index < s_Table.names.size() ? s_Table.names[index].c_str() : "";
}
}
