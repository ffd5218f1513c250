#pragma once
// The shadow maps a camera already rendered in its current frame, by light: a
// later pass of the same frame (or the second stereo eye) reuses a light's map
// and its cascade values instead of rendering it again. The camera empties the
// table, returning the textures, at the end of its frame.
#include <cstdint>
#include <map>

#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Math/Vector4.h"

class RenderTexture;

struct PersistentShadowMapData
{
    RenderTexture* shadowMap = nullptr;  // a temporary buffer of the render buffer manager
    Matrix4x4f worldToShadow[4];
    float splitDistances[5] = {};
    Vector4f splitSpheres[4];  // centre and squared radius
    int32_t cascadeCount = 0;
};

typedef std::map<int32_t, PersistentShadowMapData> PersistentShadowMaps;

PersistentShadowMaps* CreatePersistentShadowMaps();
// A null table is allowed; the maps are not returned here (clear first).
void DestroyPersistentShadowMaps(PersistentShadowMaps* table);
// Returns every map to the render buffer manager and empties the table.
void ClearPersistentShadowMaps(PersistentShadowMaps& table);
// Valid until the table is cleared or destroyed; null on a miss.
PersistentShadowMapData* FindPersistentShadowMap(PersistentShadowMaps& table, int32_t lightInstanceID);
// An entry already stored for the light wins over the new data.
void AddPersistentShadowMap(PersistentShadowMaps& table, const PersistentShadowMapData& data, int32_t lightInstanceID);
