#include "Runtime/GI/Enlighten/SedgeGPUTexture.h"

#include "Platform/Enlighten/GeoMemory.h"

namespace
{
const char* const kSourceFile = "Runtime/GI/Enlighten/SedgeGPUTexture";
}

SedgeGPUTexture* SedgeGPUTexture::Create(Enlighten::IGpuTextureUpdater* updater)
{
    if (updater == nullptr)
        return nullptr;
    return Geo::GeoNew<SedgeGPUTexture>(kSourceFile, __LINE__, "SedgeGPUTexture", updater);
}

void SedgeGPUTexture::Release()
{
    if (m_Updater != nullptr)
        m_Updater->Release();
    m_Updater = nullptr;
    Geo::GeoDelete(this, kSourceFile, __LINE__, "SedgeGPUTexture this");
}
