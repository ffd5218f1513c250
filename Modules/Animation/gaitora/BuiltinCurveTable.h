#pragma once
// The animation runtime's own 200 curve names (root motion, body root, goals,
// muscles, finger muscles, translation degrees of freedom). A clip's curve of
// the animator's type whose attribute hashes to one of them binds to its index,
// which is also its slot in the muscle clip's index array.
#include <cstdint>

namespace gaitora
{
enum : uint32_t
{
    kBuiltinCurveCount = 200,
    kHumanBoneCount = 25,
    kMuscleCount = 55,
    kTDoFCount = 21,
    // The binding kind of a curve bound to a built-in index.
    kBindBuiltinCurve = 8,
};

// Built at the animation module's registration, released at its cleanup.
void BuildBuiltinCurveTable();
void ReleaseBuiltinCurveTable();
// The index whose name hashes (CRC-32) to `hash`, or -1 (also before the table is built).
int32_t FindBuiltinCurveIndex(uint32_t hash);
// The name of an index, "" out of range or before the table is built.
const char* BuiltinCurveName(uint32_t index);

const char* HumanBoneName(uint32_t id);
const char* MuscleName(uint32_t muscle);
// The human bone of translation degree of freedom k, -1 past the last.
int32_t TDoFBone(uint32_t k);
// Goal rows {goal, upper, middle, end} by human bone: left foot, right foot, left hand, right hand.
extern const int32_t kGoalBones[4][4];
}
