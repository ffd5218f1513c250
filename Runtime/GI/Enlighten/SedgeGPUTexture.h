#pragma once
// An engine output texture as the GI kit sees it: the wrapper of its updater.
// One made for an atlas holds one use of the atlas set and gives it back when
// released, whether a system owned it or the kit refused it.
#include "Platform/Enlighten/GpuTexture.h"

struct AtlasTextureSet;

class SedgeGPUTexture : public Enlighten::IGpuTexture
{
public:
    // Takes the updater; null (nothing made) when it is null.
    static SedgeGPUTexture* Create(Enlighten::IGpuTextureUpdater* updater);
    explicit SedgeGPUTexture(Enlighten::IGpuTextureUpdater* updater) : m_Updater(updater) {}

    // Releases the updater too.
    void Release() override;
    Enlighten::IGpuTextureUpdater* GetTextureUpdater() override { return m_Updater; }

    void SetAtlasTextureSet(AtlasTextureSet* set) { m_AtlasTextureSet = set; }
    AtlasTextureSet* GetAtlasTextureSet() const { return m_AtlasTextureSet; }

private:
    Enlighten::IGpuTextureUpdater* m_Updater;
    AtlasTextureSet* m_AtlasTextureSet = nullptr;
};
