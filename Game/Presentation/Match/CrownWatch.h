#pragma once
// Watches the crown's transform frame by frame while the autoplay driver plays
// (the play scene's crown and the tutorial table's):
// every value of its world matrix finite, its place within the table's reach and
// its scale within the pop's. The first frame that breaks this is reported as an
// error (with the matrix); the driver's summary names the frames watched.
#include <cstdint>
#include <string>

namespace SedgeEngine
{
struct GameObject;
}

namespace Presentation
{
struct CrownWatch
{
    // What is wrong with a crown's world matrix (column-major, 16 values), empty when nothing.
    static std::string Problem(const float matrix[16]);
    // Once a frame in a scene that draws a crown (null: nothing to watch).
    static void Frame(SedgeEngine::GameObject* crown);
    static uint64_t FramesWatched();
    static uint64_t Faults();
    static void Reset();

    // The table lies within a few units of the origin; the crown pops to twice its size.
    static constexpr float kPositionLimit = 1000.0f;
    static constexpr float kScaleLimit = 8.0f;
};
}
