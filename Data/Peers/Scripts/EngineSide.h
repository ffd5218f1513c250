#pragma once
// What the peer benchmarks' runner reads and sets beyond the script API, kept
// apart from it (the engine's and the script API's class names clash).
#include <cstdint>

namespace PeerBench
{
// The draw calls of the last frame whose counts were ended (0 on the null device).
int32_t LastFrameDrawCalls();
bool DynamicBatching();
void SetDynamicBatching(bool on);
// The live particles of the game object's particle system (0 without one).
int32_t LiveParticles(int32_t gameObjectID);
// The vertices and bones of the first skinned mesh renderer at or below the game
// object (false without one).
bool SkinnedMeshSize(int32_t gameObjectID, int32_t& vertices, int32_t& bones);
}
