/*
 * Checks the crown's world matrix once per Frame call and logs the first bad one. Frame counts and
 * reports, while Problem only judges the numbers and keeps no state. The two counters run on
 * across scenes until Reset, which also allows a new report.
 */
#include "Game/Presentation/Match/CrownWatch.h"

#include <cmath>
#include <cstdio>

#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace Presentation
{
namespace
{
uint64_t s_Frames = 0;
uint64_t s_Faults = 0;
}

std::string CrownWatch::Problem(const float m[16])
{
    // Finiteness comes first because NaN makes every later `>` false and would pass as good.
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return "value " + std::to_string(i) + " is " + std::to_string(m[i]);
    for (int axis = 0; axis < 3; ++axis)
    {
        // The length of a column is that axis's scale: (0, 9, 0) gives 9, over the limit of 8. A
        // mirrored axis measures the same.
        const float length = std::sqrt(m[axis * 4] * m[axis * 4] + m[axis * 4 + 1] * m[axis * 4 + 1] + m[axis * 4 + 2] * m[axis * 4 + 2]);
        if (length > kScaleLimit)
            return "axis " + std::to_string(axis) + " is scaled " + std::to_string(length) + " times";
    }
    for (int i = 12; i < 15; ++i)
        if (std::fabs(m[i]) > kPositionLimit)
            return "the position's coordinate " + std::to_string(i - 12) + " is " + std::to_string(m[i]);
    return std::string();
}

void CrownWatch::Frame(SedgeEngine::GameObject* crown)
{
    if (!SedgeEngine::Object::op_Implicit(crown))
        return;
    const SedgeEngine::Matrix4x4 world = crown->get_transform()->get_localToWorldMatrix();
    // Reads on from m00 as 16 consecutive floats, column by column.
    const float* m = &world.m00;
    ++s_Frames;
    const std::string problem = Problem(m);
    if (problem.empty())
        return;
    // One report: the first frame shows where it went wrong, the rest follow from it.
    if (s_Faults++ > 0)
        return;
    char values[512];
    std::snprintf(values, sizeof(values), "[%g %g %g %g | %g %g %g %g | %g %g %g %g | %g %g %g %g]", m[0], m[1], m[2], m[3],
        m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
    Game::LogError("Crown watch: frame " + std::to_string(s_Frames) + ": the crown's world matrix " + values + ": " + problem);
}

uint64_t CrownWatch::FramesWatched()
{
    return s_Frames;
}

uint64_t CrownWatch::Faults()
{
    return s_Faults;
}

void CrownWatch::Reset()
{
    s_Frames = s_Faults = 0;
}
}
