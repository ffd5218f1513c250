/*
 * Moves solved lighting from the solver's buffers to those the main thread uploads from. PostSolve
 * commits a system's new output and has PublishRows copy its rectangle from solving to published;
 * CopyPublished later hands a whole published image to its caller. Both copies hold publishLock,
 * so a rectangle is not read half written. On destruction a system releases its two output
 * textures.
 */
#include "Runtime/GI/Enlighten/AtlasedSystem.h"

#include <algorithm>
#include <cstring>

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

void AtlasTextureSet::PublishRows(int32_t output, const uint8_t* first, size_t rowBytes, size_t pitch, size_t rows)
{
    if (output < 0 || output > 1 || rows == 0)
        return;
    const std::vector<uint8_t>& from = solving[output];
    std::vector<uint8_t>& to = published[output];
    const uintptr_t base = reinterpret_cast<uintptr_t>(from.data());
    const uintptr_t at = reinterpret_cast<uintptr_t>(first);
    // The start must lie in the solving buffer and both buffers must have one size, as the same
    // offsets serve both.
    if (at < base || at >= base + from.size() || to.size() != from.size())
        return;
    const size_t begin = size_t(at - base);
    std::lock_guard<std::mutex> lock(publishLock);
    for (size_t row = 0; row < rows; ++row)
    {
        const size_t offset = begin + row * pitch;
        if (offset >= from.size())
            break;
        // The bytes between rowBytes and pitch can belong to other systems of the atlas, so they
        // are not copied.
        std::memcpy(to.data() + offset, from.data() + offset, std::min(rowBytes, from.size() - offset));
    }
}

bool AtlasTextureSet::CopyPublished(int32_t output, uint8_t* destination, size_t size)
{
    if (output < 0 || output > 1 || destination == nullptr)
        return false;
    std::lock_guard<std::mutex> lock(publishLock);
    if (published[output].size() != size)
        return false;
    std::memcpy(destination, published[output].data(), size);
    return true;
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
        Enlighten::IGpuTexture* texture = solution.GetOutputTexture(output);
        Enlighten::IGpuTextureUpdater* updater = texture != nullptr ? texture->GetTextureUpdater() : nullptr;
        // Both output formats take 4 bytes a texel, hence a row of width x 4.
        if (updater != nullptr && solution.GetWidth() > 0 && solution.GetHeight() > 0)
            m_AtlasTextureSet->PublishRows(output, static_cast<const uint8_t*>(updater->GetTexelAddress(0)),
                                           size_t(solution.GetWidth()) * 4, size_t(updater->GetRowPitch()),
                                           size_t(solution.GetHeight()));
        // Raised after the copy: the main thread clears the flag before it copies, so an earlier
        // one could be spent on old texels.
        m_AtlasTextureSet->dirty[output] = true;
        m_AtlasTextureSet->ready[output] = solution.IsOutputValid(output);
    }
}
