/*
 * Creates and frees the updater through the kit's memory hooks; between the two its fields stay as
 * the constructor set them.
 */
#include "Runtime/GI/Enlighten/SedgeGPUTextureUpdater.h"

#include "Platform/Enlighten/GeoMemory.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
const char* const kSourceFile = "Runtime/GI/Enlighten/SedgeGPUTextureUpdater";
}

SedgeGPUTextureUpdater* SedgeGPUTextureUpdater::Create(int32_t formatCode, int32_t rowPitch, uint64_t systemCoreWord,
                                                       void* texelAddress, int32_t outputIndex)
{
    // The colour space is read once, here, so an updater made before a switch keeps reporting the
    // old one.
    return Geo::GeoNew<SedgeGPUTextureUpdater>(kSourceFile, __LINE__, "SedgeGPUTextureUpdater", formatCode, rowPitch,
                                               systemCoreWord, texelAddress, GetActiveColorSpace(), outputIndex);
}

SedgeGPUTextureUpdater::SedgeGPUTextureUpdater(int32_t formatCode, int32_t rowPitch, uint64_t systemCoreWord,
                                               void* texelAddress, int32_t colorSpace, int32_t outputIndex)
    : m_FormatCode(formatCode), m_RowPitch(rowPitch), m_SystemCoreWord(systemCoreWord), m_TexelAddress(texelAddress),
      m_ColorSpace(colorSpace), m_OutputIndex(outputIndex)
{
}

void SedgeGPUTextureUpdater::Release()
{
    // Frees only the updater. The texel address is a borrowed pointer into memory it does not own,
    // and the object must not be touched afterwards.
    Geo::GeoDelete(this, kSourceFile, __LINE__, "SedgeGPUTextureUpdater this");
}
