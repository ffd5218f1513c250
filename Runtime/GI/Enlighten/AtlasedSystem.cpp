#include "Runtime/GI/Enlighten/AtlasedSystem.h"

#include "Platform/Enlighten/GeoMemory.h"
#include "Runtime/GI/Enlighten/SedgeGPUTexture.h"

AtlasedSystem::AtlasedSystem(int32_t inputLightingPrecisionHint) : Enlighten::CpuSystem(inputLightingPrecisionHint) {}

AtlasedSystem::~AtlasedSystem()
{
    for (int32_t index = 0; index < 2; ++index)
    {
        Enlighten::IGpuTexture* texture = TakeOutputTexture(index);
        if (texture == nullptr)
            continue;
        // A texture made for the atlas gives its use back itself.
        const SedgeGPUTexture* own = dynamic_cast<const SedgeGPUTexture*>(texture);
        if (m_AtlasTextureSet != nullptr && (own == nullptr || own->GetAtlasTextureSet() == nullptr))
            m_AtlasTextureSet->users.fetch_sub(1, std::memory_order_acq_rel);
        texture->Release();
    }
}

void AtlasedSystem::Release()
{
    Geo::GeoDelete(this, "Runtime/GI/Enlighten/HLRTManager", __LINE__, "AtlasedSystem");
}

void AtlasedSystem::PostSolve()
{
    Enlighten::SolutionSpace& solution = GetSolutionSpace();
    if (!solution.HasNewOutput())
        return;
    solution.Commit();
    if (m_AtlasTextureSet == nullptr)
        return;
    for (int32_t output = 0; output < 2; ++output)
    {
        m_AtlasTextureSet->dirty[output] = true;
        m_AtlasTextureSet->ready[output] = solution.IsOutputValid(output);
    }
}
