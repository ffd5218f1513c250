#pragma once
// What the last material pass applied from scripts left for immediate drawing:
// the instance ID of its material's shader and the vertex-channel mask the pass
// returned (-1 when applying it failed). Both start at 0. Written by the
// material pass binding, read by GL.Begin and DrawMeshNow. Main thread only.
#include <cstdint>

struct ImmediatePassState
{
    int32_t shaderInstanceID = 0;
    int32_t channelMask = 0;
};

ImmediatePassState& GetImmediatePassState();
