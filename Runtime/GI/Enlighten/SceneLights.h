#pragma once
// The real-time GI's view of the scene's lights: one 88-byte light record per
// light, filled by the script layer's light converter
// (Lightmapping.RequestLights) when the light's transform or properties change,
// and handed out sorted by content with one hash of the whole set.
#include <array>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "Runtime/Camera/LightManager.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Utilities/Hash128.h"

class SceneLights : public LightManager::LightListener
{
public:
    typedef std::array<uint8_t, 88> Record;

    SceneLights(const char* name, bool realtimeOnly);
    ~SceneLights() override;
    SceneLights(const SceneLights&) = delete;
    SceneLights& operator=(const SceneLights&) = delete;

    void OnLightAdded(Light& light) override;
    void OnLightRemoved(Light& light) override;
    void OnLightChanged(Light& light) override;

    // Converts the lights whose transforms reported a change since the last call.
    void Update();
    // The records, sorted by content hash, one per distinct content; `hash`
    // identifies the set (all ones for no lights, zero with real-time GI off).
    const std::vector<Record>& GetLights(Hash128& hash, bool realtimeGIEnabled);

    TransformChangeSystemHandle GetTransformSystem() const { return m_TCSHandle; }

private:
    bool Accepts(uint8_t mode) const;

    TransformChangeSystemHandle m_TCSHandle = kInvalidTransformChangeSystemHandle;
    std::unordered_map<int32_t, Record> m_Lights;
    std::vector<Record> m_SortedLights;
    Hash128 m_LightsHash;
    bool m_LightsDirty = true;
    bool m_RealtimeOnly;
    std::vector<Record> m_NoLights;
};
