#pragma once
// The engine's system object in the GI kit: a kit system that also knows the
// atlas texture set its outputs go to. Its two output textures (0 irradiance,
// 1 directionality) are the engine's GPU texture wrappers, owned by it.
#include <atomic>
#include <cstdint>

#include "Platform/Enlighten/CpuSystem.h"

struct AtlasTextureSet
{
    int32_t textures[3] = {0, 0, 0};  // instance IDs: irradiance, directionality, system RGBX
    // Set on the kit's update thread, read and cleared on the main thread.
    std::atomic<bool> dirty[3] = {false, false, false};
    std::atomic<bool> ready[3] = {false, false, false};
    // Output-texture acquisitions of registered systems.
    std::atomic<int32_t> users {1};
    int32_t secondCounter = 0;
};

class AtlasedSystem : public Enlighten::CpuSystem
{
public:
    explicit AtlasedSystem(int32_t inputLightingPrecisionHint);
    ~AtlasedSystem() override;
    void Release() override;
    void PostSolve() override;

    AtlasTextureSet* GetAtlasTextureSet() const { return m_AtlasTextureSet; }
    void SetAtlasTextureSet(AtlasTextureSet* set) { m_AtlasTextureSet = set; }

private:
    AtlasTextureSet* m_AtlasTextureSet = nullptr;
};
