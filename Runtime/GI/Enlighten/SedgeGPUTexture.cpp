/*
 * Makes the wrapper on the kit's heap and takes it down in one call, the updater first and the
 * object itself last.
 */
#include "Runtime/GI/Enlighten/SedgeGPUTexture.h"

#include "Platform/Enlighten/GeoMemory.h"
#include "Runtime/GI/Enlighten/AtlasedSystem.h"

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
    // Only lowers the count. SetAtlasTextureSet just stores the pointer, so the use must have been
    // counted elsewhere.
    if (m_AtlasTextureSet != nullptr)
        m_AtlasTextureSet->users.fetch_sub(1, std::memory_order_acq_rel);
    Geo::GeoDelete(this, kSourceFile, __LINE__, "SedgeGPUTexture this");
}
