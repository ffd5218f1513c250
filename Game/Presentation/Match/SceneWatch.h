#pragma once
// Watches every object of a scene frame by frame while the autoplay driver
// plays (the play scene and the tutorial table): every value of each active
// object's world matrix finite, its place within the table's reach (an object
// on a canvas within the canvas's) and its scale within the largest the
// presentation writes. The first frame that breaks this is reported as an
// error naming the object and its matrix; the driver's summary names the
// frames and objects watched.
#include <cstdint>
#include <string>

namespace Presentation
{
struct SceneWatch
{
    // What is wrong with a world matrix (column-major, 16 values), empty when nothing.
    static std::string Problem(const float matrix[16], bool onCanvas);
    // Once a frame in a scene to watch.
    static void Frame();
    static uint64_t Faults();
    // The summary line of what was watched since the last reset.
    static std::string Summary();
    static void Reset();
};
}
