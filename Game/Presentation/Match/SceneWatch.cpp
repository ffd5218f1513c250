/*
 * Examines the world matrix of each live transform once per frame and gathers the results in one
 * static record. Frame passes each matrix to Problem: a sound one updates the extremes, a bad one
 * raises the fault count, and the first bad one is logged. Faults and Summary read that record,
 * and Reset clears it, so call Reset before a new watch begins.
 */
#include "Game/Presentation/Match/SceneWatch.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Game/GameCommon.h"
#include "Game/Presentation/TransformWrite.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Matrix4x4.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"

namespace Presentation
{
namespace
{
// Kept as one struct with default values so that Reset can replace everything in a single
// assignment.
struct Watched
{
    uint64_t frames = 0;
    uint64_t mostObjects = 0;
    uint64_t faults = 0;
    float farthest = 0.0f;
    float farthestOnCanvas = 0.0f;
    float largestScale = 0.0f;
    std::string farthestObject;
};
Watched s_Watched;

// Length of one basis column, which is the scale along that axis whatever the rotation: for axis 1
// with m[4..6] = (0, 2, 0) it gives 2.
float AxisLength(const float m[16], int axis)
{
    return std::sqrt(m[axis * 4] * m[axis * 4] + m[axis * 4 + 1] * m[axis * 4 + 1] + m[axis * 4 + 2] * m[axis * 4 + 2]);
}

std::string Number(float v)
{
    char text[32];
    std::snprintf(text, sizeof(text), "%g", v);
    return text;
}

}

// Finiteness has to be checked first: a NaN compares false with any limit and would pass the later
// tests. Only the first problem found is returned, and a value exactly at a limit is accepted.
std::string SceneWatch::Problem(const float m[16], bool onCanvas)
{
    for (int i = 0; i < 16; ++i)
        if (!std::isfinite(m[i]))
            return "value " + std::to_string(i) + " is " + Number(m[i]);
    for (int axis = 0; axis < 3; ++axis)
        if (const float length = AxisLength(m, axis); length > TransformWrite::kScaleLimit)
            return "axis " + std::to_string(axis) + " is scaled " + Number(length) + " times";
    const float reach = onCanvas ? TransformWrite::kCanvasReach : TransformWrite::kReach;
    // Elements 12 to 14 hold the translation, so 12 is reported as coordinate 0, which is x.
    for (int i = 12; i < 15; ++i)
        if (std::fabs(m[i]) > reach)
            return "the position's coordinate " + std::to_string(i - 12) + " is " + Number(m[i]);
    return std::string();
}

void SceneWatch::Frame()
{
    sr::Array<SedgeEngine::Transform*>* all = SedgeEngine::Typed::FindObjectsOfType<SedgeEngine::Transform>();
    if (all == nullptr)
        return;
    ++s_Watched.frames;
    s_Watched.mostObjects = std::max<uint64_t>(s_Watched.mostObjects, uint64_t(all->get_Length()));
    for (SedgeEngine::Transform* t : *all)
    {
        if (!SedgeEngine::Object::op_Implicit(t))
            continue;
        const bool onCanvas = TransformWrite::OnCanvas(t);
        const SedgeEngine::Matrix4x4 world = t->get_localToWorldMatrix();
        // Reads the matrix as 16 consecutive floats from m00, so it relies on the struct storing
        // its columns one after another, as Problem expects.
        const float* m = &world.m00;
        const std::string problem = Problem(m, onCanvas);
        if (problem.empty())
        {
            // Reached only for sound matrices, so no NaN or runaway value can spoil the recorded
            // extremes.
            const float far = std::max({std::fabs(m[12]), std::fabs(m[13]), std::fabs(m[14])});
            if (onCanvas)
                s_Watched.farthestOnCanvas = std::max(s_Watched.farthestOnCanvas, far);
            else if (far > s_Watched.farthest)
            {
                // The path is built only when the record is beaten, not for each object in each
                // frame.
                s_Watched.farthest = far;
                s_Watched.farthestObject = TransformWrite::PathOf(t);
            }
            s_Watched.largestScale = std::max({s_Watched.largestScale, AxisLength(m, 0), AxisLength(m, 1), AxisLength(m, 2)});
            continue;
        }
        // One report: the first fault shows where it went wrong, the rest follow from it.
        if (s_Watched.faults++ > 0)
            continue;
        // Ample room: a float printed with %g takes at most 12 characters, so 16 values and their
        // separators need about 215.
        char values[512];
        std::snprintf(values, sizeof(values), "[%g %g %g %g | %g %g %g %g | %g %g %g %g | %g %g %g %g]", m[0], m[1], m[2], m[3],
            m[4], m[5], m[6], m[7], m[8], m[9], m[10], m[11], m[12], m[13], m[14], m[15]);
        Game::LogError("Scene watch: frame " + std::to_string(s_Watched.frames) + ": the world matrix of " + TransformWrite::PathOf(t) + " " + values +
                       ": " + problem);
    }
}

uint64_t SceneWatch::Faults()
{
    return s_Watched.faults;
}

std::string SceneWatch::Summary()
{
    std::string line = std::to_string(s_Watched.frames) + " frames of up to " + std::to_string(s_Watched.mostObjects) + " objects, ";
    line += s_Watched.faults == 0 ? std::string("every world matrix finite and bounded")
                                  : std::to_string(s_Watched.faults) + " world matrices out of bounds";
    line += " (farthest " + Number(s_Watched.farthest) + " units, " + s_Watched.farthestObject + "; " + Number(s_Watched.farthestOnCanvas) + " on a canvas; largest scale " +
            Number(s_Watched.largestScale) + "); " + std::to_string(TransformWrite::Refusals()) + " transform writes refused";
    return line;
}

// The count of refused writes in Summary belongs to TransformWrite and is not cleared here.
void SceneWatch::Reset()
{
    s_Watched = Watched{};
}
}
