#pragma once
// The internal calls of SedgeEngine.Animator and SedgeEngine.RuntimeAnimatorController.
#include <cstdint>

struct AnimatorStateInfo;

// SedgeEngine.AnimatorStateInfo as scripts hold it, field for field.
struct ScriptStateInfo
{
    int32_t name, path, fullPath;
    float normalizedTime, length, speed, speedMultiplier;
    int32_t tag, loop;
};
static_assert(sizeof(ScriptStateInfo) == 36, "nine 32-bit fields");
ScriptStateInfo ToScriptStateInfo(const AnimatorStateInfo& info);

void RegisterBindings_SedgeEngine_Animator();
