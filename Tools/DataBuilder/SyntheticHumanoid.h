#pragma once
// The synthetic humanoid the data builder writes (the game ships no
// character): 25 body bones and an index finger per hand, named after the
// human bones, standing in a T-pose, facing +z with its right side at +x.
// Positions are in the root's space; every bone's rest rotation is the
// identity, so a bone's local position is its offset from its parent.
#include <cstdint>

namespace synthetic_humanoid
{
struct Bone
{
    const char* name;  // the game object's name
    int32_t parent;    // index in this table, -1 for the root
    float x, y, z;     // position in the root's space
    const char* human; // the human bone it plays, null for none
};

// Depth-first pre-order from the root.
inline const Bone kBones[] = {
    {"Humanoid", -1, 0.0f, 0.0f, 0.0f, nullptr},
    {"Hips", 0, 0.0f, 1.0f, 0.0f, "Hips"},
    {"LeftUpperLeg", 1, -0.1f, 0.95f, 0.0f, "LeftUpperLeg"},
    {"LeftLowerLeg", 2, -0.1f, 0.52f, 0.02f, "LeftLowerLeg"},
    {"LeftFoot", 3, -0.1f, 0.08f, 0.0f, "LeftFoot"},
    {"LeftToes", 4, -0.1f, 0.02f, 0.12f, "LeftToes"},
    {"RightUpperLeg", 1, 0.1f, 0.95f, 0.0f, "RightUpperLeg"},
    {"RightLowerLeg", 6, 0.1f, 0.52f, 0.02f, "RightLowerLeg"},
    {"RightFoot", 7, 0.1f, 0.08f, 0.0f, "RightFoot"},
    {"RightToes", 8, 0.1f, 0.02f, 0.12f, "RightToes"},
    {"Spine", 1, 0.0f, 1.1f, 0.0f, "Spine"},
    {"Chest", 10, 0.0f, 1.25f, 0.0f, "Chest"},
    {"UpperChest", 11, 0.0f, 1.38f, 0.0f, "UpperChest"},
    {"Neck", 12, 0.0f, 1.5f, 0.0f, "Neck"},
    {"Head", 13, 0.0f, 1.6f, 0.0f, "Head"},
    {"LeftEye", 14, -0.03f, 1.67f, 0.08f, "LeftEye"},
    {"RightEye", 14, 0.03f, 1.67f, 0.08f, "RightEye"},
    {"Jaw", 14, 0.0f, 1.58f, 0.05f, "Jaw"},
    {"LeftShoulder", 12, -0.05f, 1.45f, 0.0f, "LeftShoulder"},
    {"LeftUpperArm", 18, -0.18f, 1.45f, 0.0f, "LeftUpperArm"},
    {"LeftLowerArm", 19, -0.45f, 1.45f, -0.02f, "LeftLowerArm"},
    {"LeftHand", 20, -0.7f, 1.45f, 0.0f, "LeftHand"},
    {"LeftIndex1", 21, -0.78f, 1.45f, 0.02f, "Left Index Proximal"},
    {"LeftIndex2", 22, -0.82f, 1.45f, 0.02f, "Left Index Intermediate"},
    {"LeftIndex3", 23, -0.85f, 1.45f, 0.02f, "Left Index Distal"},
    {"RightShoulder", 12, 0.05f, 1.45f, 0.0f, "RightShoulder"},
    {"RightUpperArm", 25, 0.18f, 1.45f, 0.0f, "RightUpperArm"},
    {"RightLowerArm", 26, 0.45f, 1.45f, -0.02f, "RightLowerArm"},
    {"RightHand", 27, 0.7f, 1.45f, 0.0f, "RightHand"},
    {"RightIndex1", 28, 0.78f, 1.45f, 0.02f, "Right Index Proximal"},
    {"RightIndex2", 29, 0.82f, 1.45f, 0.02f, "Right Index Intermediate"},
    {"RightIndex3", 30, 0.85f, 1.45f, 0.02f, "Right Index Distal"},
};
inline constexpr uint32_t kBoneCount = sizeof(kBones) / sizeof(kBones[0]);
}
