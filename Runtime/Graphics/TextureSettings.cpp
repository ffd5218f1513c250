/*
 * Turns stored sampler settings into values the device can take. BuildParams works on a copy of
 * the state and resolves wraps, filter and anisotropy against the device features and the global
 * limits, and Apply gathers those features and sends the result. The limits are process-wide
 * atomics that SetAnisotropicMode sets through SetAnisoLimits, so a change reaches a texture the
 * next time its settings are applied.
 */
#include "Runtime/Graphics/TextureSettings.h"

#include <algorithm>
#include <atomic>

#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
const int32_t kForcedAnisoMinimum = 9;
const int32_t kForcedAnisoMaximum = 16;
// Relaxed access is enough for these three, because no other data is published through them.
std::atomic<int32_t> gUserMinAniso{1};
std::atomic<int32_t> gUserMaxAniso{16};
std::atomic<int32_t> gAnisotropicMode{kAnisoEnabled};

int32_t ClampWrap(int32_t wrap)
{
    return std::clamp(wrap, 0, 3);
}

// Usage bits of the caps' format table: 0 sampling, 1 linear filtering, 4 render target.
enum { kUsageSample = 0, kUsageLinearFilter = 1, kUsageRender = 4 };

// The device may sample a substitute for the wanted format, so the substitute is the one tested
// for linear filtering. The mode is only ever lowered to nearest here, not raised.
void PointWhenNotFilterable(int32_t& filterMode, uint32_t graphicsFormat, int32_t usage)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const int32_t sampled = caps.FindSupportedAlternativeFormat(int32_t(graphicsFormat), usage);
    if (!caps.IsFormatSupported(sampled, kUsageLinearFilter, 0))
        filterMode = kTexFilterNearest;
}
} // namespace

void TextureSettings::CheckConsistency()
{
    m_FilterMode = std::clamp(m_FilterMode, 0, 2);
    m_WrapU = ClampWrap(m_WrapU);
    m_WrapV = ClampWrap(m_WrapV);
    m_WrapW = ClampWrap(m_WrapW);
}

void TextureSettings::AdjustForTextureFormat(int32_t textureFormat)
{
    PointWhenNotFilterable(m_FilterMode, GetGraphicsFormatForColorSpace(textureFormat, false, false), kUsageSample);
}

void TextureSettings::AdjustForGraphicsFormat(uint32_t graphicsFormat)
{
    PointWhenNotFilterable(m_FilterMode, graphicsFormat, kUsageRender);
}

GfxTextureSamplerParams TextureSettings::BuildParams(int32_t dimension, bool hasMipMaps, int32_t colorSpace,
    int32_t shadowSamplingMode, bool notPowerOfTwo, const SamplerDeviceSupport& support) const
{
    GfxTextureSamplerParams p;
    p.dimension = dimension;
    p.wrapU = ClampWrap(m_WrapU);
    p.wrapV = ClampWrap(m_WrapV);
    p.wrapW = ClampWrap(m_WrapW);
    // All three axes are forced to clamp in the block alone; the stored wraps stay as they were
    // set.
    if (notPowerOfTwo && support.restrictedNonPowerOfTwo && dimension == kTexDim2D)
        p.wrapU = p.wrapV = p.wrapW = kTexWrapClamp;
    if (!support.mirrorOnce)
    {
        if (p.wrapU == kTexWrapMirrorOnce || p.wrapV == kTexWrapMirrorOnce || p.wrapW == kTexWrapMirrorOnce)
            WarningString("Using mirror once texture wrap mode which is not supported by the platform. Using mirror wrap mode "
                          "instead, check SystemInfo.supportsTextureWrapMirrorOnce before using.\n");
        for (int32_t* wrap : {&p.wrapU, &p.wrapV, &p.wrapW})
            if (*wrap == kTexWrapMirrorOnce)
                *wrap = kTexWrapMirror;
    }
    // Trilinear blends between mip levels, so with a single level it comes down to bilinear.
    p.filter = (m_FilterMode == kTexFilterTrilinear && !hasMipMaps) ? kTexFilterBilinear : m_FilterMode;
    const int32_t minimum = gUserMinAniso.load(std::memory_order_relaxed);
    const int32_t maximum = gUserMaxAniso.load(std::memory_order_relaxed);
    // Nearest filtering or a level of 0 opts out, even when anisotropy is forced. With the forced
    // limits 9 and 16, a level of 1 gives 9, 12 stays 12 and 20 gives 16. With both limits at 1, a
    // level of 8 gives 1.
    if (m_FilterMode == kTexFilterNearest || m_Aniso == 0)
        p.anisotropy = 1;
    else if (m_Aniso < minimum)
        p.anisotropy = minimum;
    else
        p.anisotropy = std::min(m_Aniso, maximum);
    p.mipBias = m_MipBias;
    p.hasMipMaps = hasMipMaps;
    p.colorSpace = colorSpace;
    p.shadowSamplingMode = shadowSamplingMode;
    return p;
}

void TextureSettings::Apply(GfxDevice& device, TextureID texture, int32_t dimension, bool hasMipMaps, int32_t colorSpace,
    int32_t shadowSamplingMode, bool notPowerOfTwo) const
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    SamplerDeviceSupport support;
    support.restrictedNonPowerOfTwo = caps.npot == 1;
    support.mirrorOnce = caps.hasMirrorOnce;
    device.SetTextureParams(texture, BuildParams(dimension, hasMipMaps, colorSpace, shadowSamplingMode, notPowerOfTwo, support));
}

void SetAnisoLimits(int32_t minimum, int32_t maximum)
{
    gUserMinAniso.store(minimum, std::memory_order_relaxed);
    gUserMaxAniso.store(maximum, std::memory_order_relaxed);
    if (minimum < 1)
        ErrorString("gUserMinAniso < 1");
    if (maximum > 16)
        ErrorString("gUserMaxAniso > 16");
}

void GetAnisoLimits(int32_t& minimum, int32_t& maximum)
{
    minimum = gUserMinAniso.load(std::memory_order_relaxed);
    maximum = gUserMaxAniso.load(std::memory_order_relaxed);
}

bool SetAnisotropicMode(int32_t mode, bool force)
{
    // False tells the caller that nothing changed, so there is no need to apply the settings of
    // all textures again.
    if (mode == gAnisotropicMode.load(std::memory_order_relaxed) && !force)
        return false;
    gAnisotropicMode.store(mode, std::memory_order_relaxed);
    switch (mode)
    {
        case kAnisoDisabled: SetAnisoLimits(1, 1); break;
        case kAnisoForceEnabled: SetAnisoLimits(kForcedAnisoMinimum, kForcedAnisoMaximum); break;
        // Any value other than disabled or forced lands here and leaves each texture its own level
        // within 1 to 16.
        default: SetAnisoLimits(1, kForcedAnisoMaximum); break;
    }
    return true;
}

int32_t GetAnisotropicMode()
{
    return gAnisotropicMode.load(std::memory_order_relaxed);
}
