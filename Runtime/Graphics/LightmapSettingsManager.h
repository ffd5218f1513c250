#pragma once
// Keeps the current lightmap settings in step with the open scenes: an
// additively loaded scene's lightmaps and GI mapping join the current settings
// and its renderers' lightmap indices move to the new positions; an unloading
// scene's part is cut out and the remaining renderers move back; the merged
// state follows the active scene. Three handlers of engine events, registered
// at engine start-up. Main thread only.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"

class AwakeFromLoadQueue;
class Renderer;
class SedgeScene;

namespace LightmapSettingsManager
{
void Initialize();
void Cleanup();

void HandleSceneLoaded(int32_t sceneHandle, AwakeFromLoadQueue& loaded, int32_t loadMode);
void HandleSceneUnloaded(int32_t sceneHandle);
void HandleActiveSceneChanged(SedgeScene* previous, SedgeScene* next);

// One 16-bit index under a shift (reserved values and those below the threshold stay).
uint16_t ShiftLightmapIndex(uint16_t index, LightmapIndexShift shift);
void OffsetRendererLightmapIndices(const dynamic_array<Renderer*>& renderers, LightmapIndexShift baked,
    LightmapIndexShift realtime);
}
