// Texture copies and grabs of the Vulkan device: image copies when the formats
// match, converting blits when both formats allow them, every region checked
// against both images first.
#include <algorithm>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Logging/LogAssert.h"

using namespace imagesmetal;

namespace
{
bool CanBlit(VkFormat format, VkFormatFeatureFlags feature)
{
    VkFormatProperties properties {};
    vkGetPhysicalDeviceFormatProperties(GetMetalGlobals().physicalDevice, format, &properties);
    return (properties.optimalTilingFeatures & feature) != 0;
}
}

bool GfxDeviceMetal::GetSurfaceCopyImage(RenderSurfaceMetal* s, CopyImage& out)
{
    if (s == nullptr)
        return false;
    InitSurfaceContents(s);
    const bool resolved = s->resolveImage != VK_NULL_HANDLE;
    out.image = resolved ? s->resolveImage : s->image;
    out.layout = resolved ? &SurfaceResolveLayout(s) : &SurfaceLayout(s);
    if (out.image == VK_NULL_HANDLE || (!resolved && s->samples > 1))
        return false;
    out.format = s->vkFormat;
    out.width = SurfaceWidth(s);
    out.height = SurfaceHeight(s);
    out.mips = std::max<int32_t>(1, s->mipCount);
    out.layers = std::max<int32_t>(1, int32_t(s->layers));
    return true;
}

bool GfxDeviceMetal::GetCopyImage(TextureID id, CopyImage& out)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return false;
    TextureMetalEntry& e = *it->second;
    if (e.surface != nullptr)
        return GetSurfaceCopyImage(e.surface, out);
    if (e.image == VK_NULL_HANDLE)
        return false;
    out.image = e.image;
    out.layout = &e.layout;
    out.format = e.format;
    out.width = e.width;
    out.height = e.height;
    out.mips = std::max(1, e.mipCount);
    out.layers = e.dimension == 4 ? 6 : std::max(1, e.layers);
    return true;
}

bool GfxDeviceMetal::CopyImageRegion(CopyImage& src, int32_t sl, int32_t sm, int32_t x, int32_t y, int32_t width, int32_t height,
    CopyImage& dst, int32_t dl, int32_t dm, int32_t dx, int32_t dy)
{
    if (sl < 0 || sl >= src.layers || sm < 0 || sm >= src.mips || dl < 0 || dl >= dst.layers || dm < 0 || dm >= dst.mips)
        return false;
    const int32_t sw = std::max(1, src.width >> sm), sh = std::max(1, src.height >> sm);
    const int32_t dw = std::max(1, dst.width >> dm), dh = std::max(1, dst.height >> dm);
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > sw - width || y > sh - height || dx < 0 || dy < 0 ||
        dx > dw - width || dy > dh - height)
        return false;
    if (*src.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;  // nothing was ever written into the source
    const VkImageAspectFlags aspect = AspectOf(src.format);
    const bool sameFormat = src.format == dst.format;
    if (!sameFormat && (aspect != VK_IMAGE_ASPECT_COLOR_BIT || AspectOf(dst.format) != VK_IMAGE_ASPECT_COLOR_BIT ||
        !CanBlit(src.format, VK_FORMAT_FEATURE_BLIT_SRC_BIT) || !CanBlit(dst.format, VK_FORMAT_FEATURE_BLIT_DST_BIT)))
    {
        ErrorString("Metal: CopyTexture between these formats is not supported");
        return false;
    }
    if (src.image == dst.image && sl == dl && sm == dm)
        return false;
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    if (*src.layout != VK_IMAGE_LAYOUT_GENERAL)
    {
        Barrier(cmd, src.image, aspect, *src.layout, VK_IMAGE_LAYOUT_GENERAL, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS);
        *src.layout = VK_IMAGE_LAYOUT_GENERAL;
    }
    if (*dst.layout != VK_IMAGE_LAYOUT_GENERAL)
    {
        // A destination never written keeps nothing worth carrying over.
        Barrier(cmd, dst.image, AspectOf(dst.format), *dst.layout, VK_IMAGE_LAYOUT_GENERAL, 0, VK_REMAINING_MIP_LEVELS, 0,
            VK_REMAINING_ARRAY_LAYERS);
        *dst.layout = VK_IMAGE_LAYOUT_GENERAL;
    }
    if (sameFormat)
    {
        VkImageCopy region {};
        region.srcSubresource = {aspect, uint32_t(sm), uint32_t(sl), 1};
        region.srcOffset = {x, y, 0};
        region.dstSubresource = {aspect, uint32_t(dm), uint32_t(dl), 1};
        region.dstOffset = {dx, dy, 0};
        region.extent = {uint32_t(width), uint32_t(height), 1};
        vkCmdCopyImage(cmd, src.image, VK_IMAGE_LAYOUT_GENERAL, dst.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    }
    else
    {
        VkImageBlit region {};
        region.srcSubresource = {aspect, uint32_t(sm), uint32_t(sl), 1};
        region.srcOffsets[0] = {x, y, 0};
        region.srcOffsets[1] = {x + width, y + height, 1};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(dm), uint32_t(dl), 1};
        region.dstOffsets[0] = {dx, dy, 0};
        region.dstOffsets[1] = {dx + width, dy + height, 1};
        vkCmdBlitImage(cmd, src.image, VK_IMAGE_LAYOUT_GENERAL, dst.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region, VK_FILTER_NEAREST);
    }
    Barrier(cmd, dst.image, AspectOf(dst.format), VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, 0, VK_REMAINING_MIP_LEVELS, 0,
        VK_REMAINING_ARRAY_LAYERS);
    return true;
}

void GfxDeviceMetal::CopyTexture(TextureID source, TextureID destination)
{
    CopyImage src, dst;
    if (!GetCopyImage(source, src) || !GetCopyImage(destination, dst))
        return;
    const int32_t layers = std::min(src.layers, dst.layers), mips = std::min(src.mips, dst.mips);
    for (int32_t l = 0; l < layers; ++l)
        for (int32_t m = 0; m < mips; ++m)
        {
            const int32_t w = std::max(1, std::min(src.width, dst.width) >> m), h = std::max(1, std::min(src.height, dst.height) >> m);
            CopyImageRegion(src, l, m, 0, 0, w, h, dst, l, m, 0, 0);
        }
}

void GfxDeviceMetal::CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
    int32_t destinationElement, int32_t destinationMip)
{
    CopyImage src, dst;
    if (!GetCopyImage(source, src) || !GetCopyImage(destination, dst) || sourceMip < 0 || sourceMip >= 16)
        return;
    CopyImageRegion(src, sourceElement, sourceMip, 0, 0, std::max(1, src.width >> sourceMip), std::max(1, src.height >> sourceMip),
        dst, destinationElement, destinationMip, 0, 0);
}

void GfxDeviceMetal::CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y,
    int32_t width, int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy)
{
    CopyImage src, dst;
    if (!GetCopyImage(source, src) || !GetCopyImage(destination, dst))
        return;
    CopyImageRegion(src, sourceElement, sourceMip, x, y, width, height, dst, destinationElement, destinationMip, dx, dy);
}

void GfxDeviceMetal::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int32_t x, int32_t y, int32_t width,
    int32_t height)
{
    RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(GetActiveRenderColorSurface(0));
    RenderSurfaceMetal* into = static_cast<RenderSurfaceMetal*>(color.object);
    if (target == nullptr || into == nullptr || target == into)
        return;
    // The pass ends (resolving a multisampled target) and later rendering loads what it drew.
    EndCurrentRenderPass();
    if (target == m_DisplayColor)
        ResolveDisplayMTL();
    CopyImage src, dst;
    if (!GetSurfaceCopyImage(target, src) || !GetSurfaceCopyImage(into, dst))
        return;
    // Engine rectangles count from the bottom; images from the top.
    CopyImageRegion(src, 0, 0, x, src.height - y - height, width, height, dst, 0, 0, 0, 0);
}
