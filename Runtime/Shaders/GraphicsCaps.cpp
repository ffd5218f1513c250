/*
 * Holds the one set of device capabilities and answers questions from it: which formats serve a
 * use, what can stand in for them, which shader level a feature mask reaches and whether the GL
 * version suffices. Format answers rest on formatUsage, one mask per format with one bit per use,
 * and 0 means no format. The caps have to be filled in before FinalizeGraphicsCaps, which derives
 * the deferred flags and then runs the registered callbacks, so that these see the final values.
 */
#include "Runtime/Shaders/GraphicsCaps.h"

#include "Runtime/Graphics/GraphicsFormat.h"
#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Utilities/RuntimeStatic.h"

namespace
{
RuntimeStatic<GraphicsCaps> s_GraphicsCaps(kMemGfxDevice, 16, "Rendering", "GraphicsCaps");
}

GraphicsCaps::GraphicsCaps()
{
    // Bits 1, 5 and 10 are set, so by default each format allows those three uses.
    for (uint32_t& usage : formatUsage)
        usage = 0x422;
}

void GraphicsCaps::Reset()
{
    *this = GraphicsCaps();
}

bool GraphicsCaps::IsFormatSupported(int32_t format, int32_t use, int32_t mode) const
{
    if (format <= 0 || format >= kGraphicsFormatCount || use < 0 || use >= 32)
        return false;
    if ((formatUsage[format] >> use) & 1u)
        return true;
    return mode == 1 && FindSupportedAlternativeFormat(format, use) != 0;
}

bool GraphicsCaps::IsFormatSupportedForScripts(int32_t format, int32_t use) const
{
    if (!IsFormatSupported(format, use, 0))
        return false;
    const GraphicsFormatDesc& desc = GetGraphicsFormatDesc(uint32_t(format));
    // These uses need bit 4 besides their own, and uses 0 to 2 need bit 0. A format still at 0x422
    // has bit 5 but not bit 4, so use 5 is refused here although IsFormatSupported accepts it.
    if (use == 4 || use == 5 || (use >= 9 && use <= 14))
        return (formatUsage[format] & (1u << 4)) != 0 && (desc.renderTextureFormat != 29 || allowsRenderFormat29);
    if (use >= 0 && use <= 2)
        return (formatUsage[format] & 1u) != 0 && desc.textureFormat != 0;
    return true;
}

namespace
{
// Two formats have the same shape: components, block size and the kind flags.
bool SameShape(const GraphicsFormatDesc& a, const GraphicsFormatDesc& b)
{
    auto both = [](uint32_t flags, int x, int y) { return ((flags >> x) & 1u) && ((flags >> y) & 1u); };
    // A pair counts only when both its bits are set, so a format with just bit 3 and one with just
    // bit 4 still match.
    const int pairs[4][2] = {{3, 4}, {3, 5}, {5, 6}, {4, 6}};
    for (const auto& pair : pairs)
        if (both(a.flags, pair[0], pair[1]) != both(b.flags, pair[0], pair[1]))
            return false;
    const uint32_t same = (1u << 8) | (1u << 9) | (1u << 7) | (1u << 12);
    // The sRGB test runs one way: an sRGB request may get a linear candidate, but a linear request
    // never gets an sRGB one.
    return a.colorComponents == b.colorComponents && a.alphaComponents == b.alphaComponents &&
        (a.flags & same) == (b.flags & same) && a.blockSize == b.blockSize &&
        (!(b.flags & kFormatSRGB) || (a.flags & kFormatSRGB));
}
}

// Tries the format itself, then, unless it is compressed, the lowest-numbered usable format of the
// same shape, then the alternative chain. The chain checks just the use bit, so its result is
// tested again for scripts; 0 means nothing fits.
int32_t GraphicsCaps::FindCompatibleFormat(int32_t format, int32_t use) const
{
    if (IsFormatSupportedForScripts(format, use))
        return format;
    const GraphicsFormatDesc& requested = GetGraphicsFormatDesc(uint32_t(format));
    if (!(requested.flags & kFormatCompressed))
        for (int32_t candidate = 0; candidate < kGraphicsFormatCount; ++candidate)
            if (IsFormatSupportedForScripts(candidate, use) && SameShape(requested, GetGraphicsFormatDesc(uint32_t(candidate))))
                return candidate;
    const int32_t alternative = FindSupportedAlternativeFormat(format, use);
    return IsFormatSupportedForScripts(alternative, use) ? alternative : 0;
}

int32_t GraphicsCaps::GetDefaultGraphicsFormat(int32_t index) const
{
    return index >= 0 && index < 5 ? defaultFormats[index] : 0;
}

void GraphicsCaps::SetDefaultFormatsMetal(bool linearColorSpace, bool tierWantsHDRMode2)
{
    ldrFormatByColorSpace[0] = 8;
    ldrFormatByColorSpace[1] = 4;
    defaultFormats[0] = ldrFormatByColorSpace[linearColorSpace ? 1 : 0];
    // Tests use 4 in order of preference, so formatUsage has to be filled in first; 8 is the
    // unchecked last resort.
    if (tierWantsHDRMode2 && IsFormatSupported(74, 4, 0))
        defaultFormats[1] = 74;
    else if (IsFormatSupported(48, 4, 0))
        defaultFormats[1] = 48;
    else if (IsFormatSupported(52, 4, 0))
        defaultFormats[1] = 52;
    else
        defaultFormats[1] = 8;
    defaultFormats[2] = 92;
    defaultFormats[3] = 90;
    defaultFormats[4] = 141;
}

// Each mask up to 0x13DEEB contains the one before it, so complete sets raise the level step by
// step. Single features can then lift it further: 0x1001 starts at 0, and bit 12 makes it 4, which
// GetShaderLevel reports as 40.
int32_t GetShaderLevelIndex(uint32_t f)
{
    auto all = [f](uint32_t mask) { return (f & mask) == mask; };
    int32_t level = all(0x21) ? 1 : ((f & 1u) ? 0 : -1);
    if (all(0xE3))
        level = 2;
    if (all(0xEEB))
        level = 3;
    if (all(0x1EEB))
        level = 4;
    if (all(0x13DEEB))
        level = 7;
    if (level == 7)
        return 7;
    if (level <= 3 && all(0x10CEEB))
        level = 5;
    const int32_t k = all(0x131EEB) ? 6 : level;
    // Bits 14 and 17 together give the top level, whatever the rest of the mask holds.
    if (all(0x24000))
        return 7;
    auto bit = [f](int n) { return ((f >> n) & 1u) != 0; };
    if (k == 6)
        return bit(18) ? 7 : 6;
    // Each lower level may still be raised by the features the higher ones test.
    int32_t m = k <= 1 ? (bit(3) ? 2 : k) : k;
    if (k <= 2 && (f & 0xC00u) != 0)
        m = 3;
    if (k <= 3)
        m = bit(12) ? 4 : m;
    if (k <= 4)
        m = (bit(14) || bit(20)) ? 5 : m;
    if (bit(17))
        m = 6;
    if (bit(18))
        return 7;
    return m == -1 ? 2 : m;
}

int32_t GetShaderLevel(uint32_t features)
{
    static const int32_t kLevels[8] = {20, 25, 30, 35, 40, 45, 46, 50};
    const int32_t index = GetShaderLevelIndex(features);
    return kLevels[index < 0 ? 0 : (index > 7 ? 7 : index)];
}

bool GraphicsCaps::IsGLProgramTypeAccepted(int32_t type) const
{
    const int count = acceptedGLProgramTypeCount < kMaxAcceptedGLProgramTypes ? acceptedGLProgramTypeCount : kMaxAcceptedGLProgramTypes;
    for (int i = 0; i < count; ++i)
        if (acceptedGLProgramTypes[i] == type)
            return true;
    return false;
}

int32_t GraphicsCaps::FindSupportedAlternativeFormat(int32_t format, int32_t use) const
{
    // Mode 0 here and below keeps IsFormatSupported from calling back into this search.
    if (IsFormatSupported(format, use, 0))
        return format;
    // The chain ends in 0, at a format that names itself, or back at the start.
    int32_t current = format;
    // The step limit ends a loop that never comes back to the start, as 5 to 7 to 9 to 7 would be.
    for (int step = 0; step <= kGraphicsFormatCount; ++step)
    {
        const int32_t next = int32_t(GetGraphicsFormatDesc(uint32_t(current)).alternativeFormat);
        if (next == 0 || next == current || next == format)
            return 0;
        if (IsFormatSupported(next, use, 0))
            return next;
        current = next;
    }
    return 0;
}

void GraphicsCaps::ClearDescriptionStrings()
{
    rendererString.clear();
    vendorString.clear();
    versionString.clear();
    apiVersionString.clear();
    driverVersionString.clear();
}

GraphicsCaps& GetGraphicsCaps()
{
    return *s_GraphicsCaps;
}

CallbackArray<>& GraphicsCapsInitializedCallbacks()
{
    static CallbackArray<> s_Callbacks;
    return s_Callbacks;
}

void FinalizeGraphicsCaps(int32_t renderer)
{
    GraphicsCaps& caps = GetGraphicsCaps();
    const int memoryMB = GetPhysicalMemoryMB();
    if ((caps.shaderCaps & (1u << 7)) != 0 && caps.canUseDeferred)
    {
        // A memory size of 0 passes the limit. With 512 MB and four render targets both flags
        // become true; with 400 MB both are false.
        caps.supportsDeferredByMemory = memoryMB == 0 || memoryMB >= 450;
        caps.supportsDeferred = caps.supportsDeferredByMemory && caps.maxRenderTargets > 3;
    }
    else
        caps.supportsDeferredByMemory = caps.supportsDeferred = false;
    if (renderer == 16)  // Metal
        caps.supportsDeferred = caps.supportsDeferred && caps.metalSupportsDeferred;
    GraphicsCapsInitializedCallbacks().Invoke();
}

// An empty string means that no requirement failed. Missing linear rendering is reported ahead of
// a version that is too low.
core::string GetGraphicsRequirementMessage(int32_t renderer, bool linearColorSpace)
{
    const GraphicsCaps& caps = GetGraphicsCaps();
    const char* gpu = caps.rendererString.c_str();
    if (!caps.supportsLinearRendering && renderer != 4 && linearColorSpace)  // not the null device
        return FormatString("Your GPU (%s) or driver doesn't support linear rendering", gpu);
    // Makes versions comparable as one number: 3.1 becomes 31, below the 32 that renderer 17
    // needs. This holds for single-digit minor versions.
    const int32_t version = 10 * caps.glMajorVersion + caps.glMinorVersion;
    auto tooOld = [&](const char* required, const char* drivers) {
        return FormatString("%s is required. Your GPU (%s) or %s drivers only supports OpenGL %i.%i", required, gpu, drivers,
            caps.glMajorVersion, caps.glMinorVersion);
    };
    if (renderer == 8 || renderer == 11)
    {
        switch (caps.openGLESLevel)
        {
            case 1:
                return version < 20 ? tooOld("OpenGL ES 2.0", "OpenGL ES") : core::string();
            case 2:
                if (version == 0)
                    return FormatString("Your GPU (%s) or driver doesn't support OpenGL ES 3", gpu);
                return version < 30 ? tooOld("OpenGL ES 3.0", "OpenGL ES") : core::string();
            case 3:
            case 4:
                return version < 31 ? tooOld("OpenGL ES 3.1", "OpenGL ES") : core::string();
            case 5:
                return version < 32 ? tooOld("OpenGL ES 3.2", "OpenGL ES") : core::string();
            default:
                return core::string();
        }
    }
    if (renderer == 17 && version < 32)
        return tooOld("OpenGL 3.2", "OpenGL");
    return core::string();
}
