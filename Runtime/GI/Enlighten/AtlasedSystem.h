#pragma once
// The engine's system object in the GI kit: a kit system that also knows the
// atlas texture set its outputs go to and the GPU texture wrappers of its two
// outputs (0 irradiance, 1 directionality).
#include <atomic>
#include <cstdint>

#include "Platform/Enlighten/CpuSystem.h"

struct AtlasTextureSet
{
    int32_t textures[3] = {0, 0, 0};  // instance IDs: irradiance, directionality, system RGBX
    bool dirty[3] = {false, false, false};
    bool ready[3] = {false, false, false};
    std::atomic<int32_t> users {1};
    int32_t secondCounter = 0;
};

// What the GPU texture wrappers offer the system: their release.
class IAtlasOutputTexture
{
public:
    virtual void Release() = 0;

protected:
    virtual ~IAtlasOutputTexture() = default;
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
    IAtlasOutputTexture* GetOutputTexture(int32_t index) const { return m_OutputTextures[index]; }
    // Takes the texture; an acquisition counts as a user of the set.
    void SetOutputTexture(int32_t index, IAtlasOutputTexture* texture) { m_OutputTextures[index] = texture; }

private:
    AtlasTextureSet* m_AtlasTextureSet = nullptr;
    IAtlasOutputTexture* m_OutputTextures[2] = {nullptr, nullptr};
};
