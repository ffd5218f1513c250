#pragma once
// One server frame's pass over its objects' state updates: the clock and the
// channel count read once for all of them, and the plain transforms due to send
// angles gathered a few at a time, their poses read in turn, so the angles
// of their rotations are converted together before their frames go out in order.
#include <cstdint>

#include "ScriptAPI/CoreModule/Quaternion.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine::Networking
{
struct NetworkIdentity;
struct NetworkTransform;

struct DirtyStateFrame
{
    static constexpr int32_t kGathered = 16;

    float now;
    // Off for one object's own send: nothing waits for a later one.
    bool gathers;
    // Read by the frame's first object with state to send (-1 until then).
    int32_t channels = -1;

    // The gathered poses: each one's object, channel, position and rotation, then the angles sent.
    int32_t count = 0;
    // The engine's conversion mask of those gathered (axes, close or estimated).
    int32_t axes = 0;
    NetworkIdentity* identities[kGathered];
    NetworkTransform* syncs[kGathered];
    int32_t channelOf[kGathered];
    Vector3 positions[kGathered];
    Quaternion rotations[kGathered];
    Vector3 degrees[kGathered];

    explicit DirtyStateFrame(float time, bool gather = true) : now(time), gathers(gather) {}
    DirtyStateFrame(const DirtyStateFrame&) = delete;
    DirtyStateFrame& operator=(const DirtyStateFrame&) = delete;
    // Sends what it holds: before any other frame is written, and at the end of the pass.
    // An object whose behaviour meets a destroyed one is passed over, as in the pass.
    void Flush();
};
}
