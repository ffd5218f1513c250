#pragma once
// An engine output texture as the GI kit sees it: the wrapper of its updater.
#include "Platform/Enlighten/GpuTexture.h"

class SedgeGPUTexture : public Enlighten::IGpuTexture
{
public:
    // Takes the updater; null (nothing made) when it is null.
    static SedgeGPUTexture* Create(Enlighten::IGpuTextureUpdater* updater);
    explicit SedgeGPUTexture(Enlighten::IGpuTextureUpdater* updater) : m_Updater(updater) {}

    // Releases the updater too.
    void Release() override;
    Enlighten::IGpuTextureUpdater* GetTextureUpdater() override { return m_Updater; }

private:
    Enlighten::IGpuTextureUpdater* m_Updater;
};
