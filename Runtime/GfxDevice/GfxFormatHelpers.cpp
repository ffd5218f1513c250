/*
 * Answers small questions about formats and sizes from the arguments, the device capabilities and
 * the active colour space, keeping no state between calls. The lookups that give a graphics format
 * return 0 when they have no answer. SkipTopMipLevels relies on ComputeFirstMipLevel for the level
 * and then walks the sizes down to it.
 */
#include "Runtime/GfxDevice/GfxFormatHelpers.h"

#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
// The row is the render-texture format; the first column is the linear format, the second its sRGB
// form, or 0 where there is none. Rows 7 and 9 hold -1 because the capabilities answer for them
// before the table is read.
const int32_t kRTFormats[29][2] = {
    {8, 4}, {142, 0}, {48, 0}, {143, 0}, {69, 0}, {67, 0}, {71, 0}, {-1, -1}, {75, 0}, {-1, -1}, {24, 0}, {52, 0},
    {50, 0}, {46, 0}, {49, 0}, {45, 0}, {5, 0}, {44, 0}, {42, 0}, {41, 0}, {59, 57}, {144, 0}, {74, 0}, {22, 0},
    {32, 0}, {6, 0}, {86, 85}, {84, 83}, {21, 0},
};
}

int32_t GetGraphicsFormatForRTFormat(int32_t rtFormat, bool sRGB)
{
    if (rtFormat == 7)
        return GetGraphicsCaps().defaultFormats[0];
    if (rtFormat == 9)
        return GetGraphicsCaps().defaultFormats[1];
    if (rtFormat < 0 || rtFormat > 28)
        return 0;
    // A format without an sRGB form falls back to its linear one: row 20 gives 57 with sRGB and 59
    // without, row 2 gives 48 either way.
    if (sRGB && kRTFormats[rtFormat][1] != 0)
        return kRTFormats[rtFormat][1];
    return kRTFormats[rtFormat][0];
}

int32_t GraphicsFormatForRenderTexture(int32_t rtFormat, int32_t readWrite)
{
    const bool sRGB = readWrite == 2 || (readWrite == 0 && GetActiveColorSpace() == 1);
    return GetGraphicsFormatForRTFormat(rtFormat, sRGB);
}

int32_t GetDepthStencilGraphicsFormat(int32_t depthCode)
{
    if (depthCode == 0)
        return 0;
    static const int32_t kForCode2[] = {92, 94};
    static const int32_t kOther[] = {90, 92, 94};
    // Candidates are tried in order and the first supported one wins; code 2 never gets 90.
    const int32_t* candidates = depthCode == 2 ? kForCode2 : kOther;
    const int count = depthCode == 2 ? 2 : 3;
    for (int i = 0; i < count; ++i)
        if (GetGraphicsCaps().IsFormatSupported(candidates[i], 4, 0))
            return candidates[i];
    return 0;
}

int32_t ComputeFirstMipLevel(int32_t mipBias, int32_t mipCount, int32_t width, int32_t height, bool reduceOne)
{
    const int32_t last = mipCount - 1;
    int32_t level = 0;
    bool found = false;
    // Takes the largest skip up to mipBias that leaves both sides at 8 or more. For 64x16 and a
    // bias of 3, levels 3 and 2 leave heights of 2 and 4, so level 1 (32x8) is chosen.
    for (int32_t l = mipBias; l >= 1; --l)
        if ((width >> l) >= 8 && (height >> l) >= 8)
        {
            level = l;
            found = true;
            break;
        }
    // A found level is at least 1, so the step back cannot go below 0.
    if (found && reduceOne)
        --level;
    int32_t result = level < last ? level : last;
    if (level < last)
    {
        int32_t w = width >> level, h = height >> level;
        w = w < 1 ? 1 : w;
        h = h < 1 ? 1 : h;
        const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
        // Skips further levels until both sides fit the device, stopping at the last one. A 16384
        // square with a limit of 4096 goes from level 0 to 2.
        while ((w > maxSize || h > maxSize) && result < last)
        {
            w = w > 1 ? w / 2 : 1;
            h = h > 1 ? h / 2 : 1;
            ++result;
        }
    }
    return result;
}

bool SkipTopMipLevels(int32_t mipBias, int32_t textureFormat, int32_t mipCount, uint64_t& skippedBytes, int32_t& width,
    int32_t& height, int32_t& firstLevel, bool reduceOne, ImageSizeFunction imageSize)
{
    firstLevel = ComputeFirstMipLevel(mipBias, mipCount, width, height, reduceOne);
    for (int32_t level = 0; level < firstLevel; ++level)
    {
        // The size is added before halving, so it is that of the level being skipped; skippedBytes
        // is added to, not reset.
        if (imageSize)
            skippedBytes += imageSize(width, height, textureFormat);
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
    }
    // False when the mip chain ended before a level fitted the device.
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    return width <= maxSize && height <= maxSize;
}

int32_t GetDecompressionFormat(int32_t textureFormat)
{
    if (textureFormat == 24)
        return GetGraphicsCaps().IsFormatSupported(48, 0, 0) ? 17 : 4;
    if (textureFormat >= 66 && textureFormat <= 71)
        return GetGraphicsCaps().IsFormatSupported(73, 0, 0) ? 22 : 4;
    return 4;
}

RectInt FitRectKeepAspect(int32_t a, int32_t b, int32_t c, int32_t d)
{
    if (a == 0 || b == 0)
        return RectInt();
    int32_t width, height;
    // Cross-multiplying in 64 bits compares the aspect ratios without rounding or overflow.
    // Fitting 1920x1080 into 1000x1000 takes the full width, a height of 562 and a top offset of
    // 219.
    if (int64_t(a) * d < int64_t(b) * c)
    {
        height = d;
        width = int32_t(int64_t(a) * d / b);
    }
    else
    {
        width = c;
        height = int32_t(int64_t(b) * c / a);
    }
    return RectInt((c - width) / 2, (d - height) / 2, width, height);
}
