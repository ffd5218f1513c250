// Texture copies, grabs and readbacks of the Vulkan device: image copies when the
// formats match, converting blits when both formats allow them, every region checked
// against both images first; pixels read back through a staging buffer; mip levels.
#include <algorithm>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Graphics/Image/ImageSizes.h"
#include "Runtime/Logging/LogAssert.h"

using namespace imagesmetal;

namespace
{
// Asks the driver whether optimal-tiling images of a format have the given feature.
// CopyImageRegion passes one bit a call, the blit source bit for one format and the blit
// destination bit for the other. Linear-tiling features are not looked at, so the answer says
// nothing about linear images.
bool CanBlit(VkFormat format, VkFormatFeatureFlags feature)
{
    VkFormatProperties properties {};
    vkGetPhysicalDeviceFormatProperties(GetMetalGlobals().physicalDevice, format, &properties);
    return (properties.optimalTilingFeatures & feature) != 0;
}
}

// Describes a render surface for CopyImageRegion. The layout goes out as a pointer to the
// surface's own tracked value, so a transition made during the copy is recorded on the surface
// itself. The description must therefore not outlive the surface. On false, `out` may be partly
// filled and must not be used.
bool GfxDeviceMetal::GetSurfaceCopyImage(RenderSurfaceMetal* s, CopyImage& out)
{
    if (s == nullptr)
        return false;
    // Runs before the handles are picked, so that what is described is the surface with its
    // contents set up.
    InitSurfaceContents(s);
    const bool resolved = s->resolveTexture != VK_NULL_HANDLE;
    out.image = resolved ? s->resolveTexture : s->image;
    out.layout = resolved ? &SurfaceResolveLayout(s) : &SurfaceLayout(s);
    // Image copies need equal sample counts and blits need single-sampled images, so a
    // multisampled surface can only take part through its resolve image. Without one it is turned
    // away.
    if (out.image == VK_NULL_HANDLE || (!resolved && s->samples > 1))
        return false;
    out.format = s->vkFormat;
    out.width = SurfaceWidth(s);
    out.height = SurfaceHeight(s);
    // Counts of 0 become 1, which keeps level 0 and slice 0 valid in the range checks of
    // CopyImageRegion.
    out.mips = std::max<int32_t>(1, s->mipCount);
    out.layers = std::max<int32_t>(1, int32_t(s->layers));
    out.depth = s->dimension == 3 ? std::max<int32_t>(1, s->depth) : 1;
    return true;
}

// Looks a texture up by ID and describes its image. An unknown ID or an entry without an image
// gives false, which the copy methods take as nothing to do.
bool GfxDeviceMetal::GetCopyImage(TextureID id, CopyImage& out)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return false;
    TextureMetalEntry& e = *it->second;
    // For a render texture the surface holds the image and its layout, so the description comes
    // from there and not from the entry's own fields.
    if (e.surface != nullptr)
        return GetSurfaceCopyImage(e.surface, out);
    if (e.image == VK_NULL_HANDLE)
        return false;
    out.image = e.image;
    // Points at the entry's own layout, for the same reason as with surfaces: CopyImageRegion
    // writes the new layout through it.
    out.layout = &e.layout;
    out.format = e.format;
    out.width = e.width;
    out.height = e.height;
    out.mips = std::max(1, e.mipCount);
    out.layers = std::max<int32_t>(1, int32_t(GetSliceCount(e.dimension, uint32_t(std::max(1, e.layers)))));
    out.depth = e.dimension == 3 ? std::max(1, e.depth) : 1;
    return true;
}

// The one place where copies are recorded. `sl` and `sm` are the source slice and level, `dl` and
// `dm` those of the destination. A region that does not fit is refused whole, never cropped, and
// false means that no copy was recorded. On success the copy is only recorded here, not submitted,
// and both images are left in the GENERAL layout with their trackers updated.
bool GfxDeviceMetal::CopyImageRegion(CopyImage& src, int32_t sl, int32_t sm, int32_t x, int32_t y, int32_t width, int32_t height,
    CopyImage& dst, int32_t dl, int32_t dm, int32_t dx, int32_t dy, int32_t depth)
{
    // Must come first: the levels are used as shift counts just below, and a negative shift is
    // undefined.
    if (sl < 0 || sl >= src.layers || sm < 0 || sm >= src.mips || dl < 0 || dl >= dst.layers || dm < 0 || dm >= dst.mips)
        return false;
    // Depth halves with each level like width and height. A volume 8 deep has 2 slices at level 2,
    // so a depth of 3 is refused there. Anything but a volume counts as 1 deep.
    if (depth < 1 || depth > std::max(1, src.depth >> sm) || depth > std::max(1, dst.depth >> dm))
        return false;
    const int32_t sw = std::max(1, src.width >> sm), sh = std::max(1, src.height >> sm);
    const int32_t dw = std::max(1, dst.width >> dm), dh = std::max(1, dst.height >> dm);
    // The comparison subtracts the size from the level's extent because `x + width` could overflow
    // for a large `x`. The subtraction cannot, since `width` and `height` are known to be positive
    // by then. For level 1 of an 8 x 4 image, which is 4 x 2, a width of 3 allows `x` of 0 or 1.
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || x > sw - width || y > sh - height || dx < 0 || dy < 0 ||
        dx > dw - width || dy > dh - height)
        return false;
    if (*src.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;  // nothing was ever written into the source
    const VkImageAspectFlags aspect = AspectOf(src.format);
    const bool sameFormat = src.format == dst.format;
    // Equal formats are copied as raw texels, which works for depth and stencil too. Differing
    // formats need a converting blit, so both must be colour formats and the device must support
    // blitting out of the one and into the other.
    if (!sameFormat && (aspect != VK_IMAGE_ASPECT_COLOR_BIT || AspectOf(dst.format) != VK_IMAGE_ASPECT_COLOR_BIT ||
        !CanBlit(src.format, VK_FORMAT_FEATURE_BLIT_SRC_BIT) || !CanBlit(dst.format, VK_FORMAT_FEATURE_BLIT_DST_BIT)))
    {
        ErrorString("Metal: CopyTexture between these formats is not supported");
        return false;
    }
    // Copying a level of a slice onto itself is refused, even when the two rectangles would not
    // overlap. Other levels or slices of the same image are allowed.
    if (src.image == dst.image && sl == dl && sm == dm)
        return false;
    // Vulkan does not allow copies, blits or these layout changes inside a render pass, so the
    // pass is closed before the encoder is asked for.
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    // GENERAL is valid for reading and writing alike. That matters when source and destination are
    // levels of one image: there is a single tracked layout for the whole image, so it could not
    // be a transfer source and a transfer destination at once. In that case both pointers lead to
    // the same value, and the destination's check below finds the transition already done. All
    // levels and slices are moved together to keep that single value true.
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
        // Offsets start at depth 0 on both sides, so for a volume the copy covers slices 0 to
        // `depth` - 1 of the level.
        VkImageCopy region {};
        region.srcSubresource = {aspect, uint32_t(sm), uint32_t(sl), 1};
        region.srcOffset = {x, y, 0};
        region.dstSubresource = {aspect, uint32_t(dm), uint32_t(dl), 1};
        region.dstOffset = {dx, dy, 0};
        region.extent = {uint32_t(width), uint32_t(height), uint32_t(depth)};
        vkCmdCopyImage(cmd, src.image, VK_IMAGE_LAYOUT_GENERAL, dst.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    }
    else
    {
        // A blit names two opposite corners where a copy names an offset and an extent. Both boxes
        // have the same size, so nothing is scaled, and nearest filtering carries each texel over
        // to exactly one texel, converted to the destination's format.
        VkImageBlit region {};
        region.srcSubresource = {aspect, uint32_t(sm), uint32_t(sl), 1};
        region.srcOffsets[0] = {x, y, 0};
        region.srcOffsets[1] = {x + width, y + height, depth};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, uint32_t(dm), uint32_t(dl), 1};
        region.dstOffsets[0] = {dx, dy, 0};
        region.dstOffsets[1] = {dx + width, dy + height, depth};
        vkCmdBlitImage(cmd, src.image, VK_IMAGE_LAYOUT_GENERAL, dst.image, VK_IMAGE_LAYOUT_GENERAL, 1, &region, VK_FILTER_NEAREST);
    }
    // The layout is the same on both sides, so this barrier changes none. It orders the write just
    // recorded before later uses of the destination, such as the next copy out of it.
    Barrier(cmd, dst.image, AspectOf(dst.format), VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL, 0, VK_REMAINING_MIP_LEVELS, 0,
        VK_REMAINING_ARRAY_LAYERS);
    return true;
}

// Copies what the two textures share. If either ID cannot be described, nothing happens and no
// error is logged.
void GfxDeviceMetal::CopyTexture(TextureID source, TextureID destination)
{
    CopyImage src, dst;
    if (GetCopyImage(source, src) && GetCopyImage(destination, dst))
        CopyAllSlicesAndLevels(src, dst);
}

void GfxDeviceMetal::CopyAllSlicesAndLevels(CopyImage& src, CopyImage& dst)
{
    // Every slice and level the two have in common, whole (a volume's level with all its depth).
    const int32_t layers = std::min(src.layers, dst.layers), mips = std::min(src.mips, dst.mips);
    // The result of each copy is ignored, so a refused level does not stop the ones after it.
    for (int32_t l = 0; l < layers; ++l)
        for (int32_t m = 0; m < mips; ++m)
        {
            // The smaller size is taken first and then halved, which gives a box that fits the
            // level in both images. With an 8 x 8 source and a 4 x 4 destination, level 1 copies
            // the 2 x 2 texels at the origin.
            const int32_t w = std::max(1, std::min(src.width, dst.width) >> m), h = std::max(1, std::min(src.height, dst.height) >> m);
            const int32_t d = std::max(1, std::min(src.depth, dst.depth) >> m);
            CopyImageRegion(src, l, m, 0, 0, w, h, dst, l, m, 0, 0, d);
        }
}

// Copies one whole level of one slice to the origin of another. The size comes from the source
// alone, so the destination level must be at least as large: a source level of 8 x 4 aimed at a 4
// x 2 level is refused by CopyImageRegion, not cut down.
void GfxDeviceMetal::CopyTextureElement(TextureID source, int32_t sourceElement, int32_t sourceMip, TextureID destination,
    int32_t destinationElement, int32_t destinationMip)
{
    CopyImage src, dst;
    // The source level is bounded here because it is used as a shift count in the call below,
    // before CopyImageRegion can compare it with the real number of levels.
    if (!GetCopyImage(source, src) || !GetCopyImage(destination, dst) || sourceMip < 0 || sourceMip >= 16)
        return;
    CopyImageRegion(src, sourceElement, sourceMip, 0, 0, std::max(1, src.width >> sourceMip), std::max(1, src.height >> sourceMip),
        dst, destinationElement, destinationMip, 0, 0);
}

// Copies a rectangle of one level. Coordinates and levels go on unchanged, and no level is used
// for arithmetic here, so all range checks are left to CopyImageRegion.
void GfxDeviceMetal::CopyTextureRegion(TextureID source, int32_t sourceElement, int32_t sourceMip, int32_t x, int32_t y,
    int32_t width, int32_t height, TextureID destination, int32_t destinationElement, int32_t destinationMip, int32_t dx, int32_t dy)
{
    CopyImage src, dst;
    if (!GetCopyImage(source, src) || !GetCopyImage(destination, dst))
        return;
    CopyImageRegion(src, sourceElement, sourceMip, x, y, width, height, dst, destinationElement, destinationMip, dx, dy);
}

// Copies a rectangle of the active colour target into another surface, at that surface's origin.
// Only the colour handle takes part. Grabbing a target into itself is refused at the start.
void GfxDeviceMetal::GrabIntoRenderTexture(RenderSurfaceHandle color, RenderSurfaceHandle, int32_t x, int32_t y, int32_t width,
    int32_t height)
{
    RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(GetActiveColorSurface(0));
    RenderSurfaceMetal* into = static_cast<RenderSurfaceMetal*>(color.object);
    if (target == nullptr || into == nullptr || target == into)
        return;
    // The pass ends (resolving a multisampled target) and later rendering loads what it drew.
    EndCurrentRenderPass();
    // The display's colour surface is resolved by a call of its own. It has to come after the pass
    // has ended and before the copy reads the resolve image.
    if (target == m_DisplayColor)
        ResolveDisplayMTL();
    CopyImage src, dst;
    if (!GetSurfaceCopyImage(target, src) || !GetSurfaceCopyImage(into, dst))
        return;
    // Engine rectangles count from the bottom; images from the top.
    CopyImageRegion(src, 0, 0, x, src.height - y - height, width, height, dst, 0, 0, 0, 0);
}

// Reads one rectangle of one level into `out`, tightly packed, and blocks until the GPU has
// finished. Callers check the rectangle, level and slice against the image; only empty sizes are
// caught here. `layout` is the caller's tracked value and is updated. `z` selects the depth slice
// of a volume, for which `layer` stays 0.
bool GfxDeviceMetal::ReadImage(VkImage image, VkImageLayout& layout, VkImageAspectFlags aspect, VkFormat format, int32_t mip,
    int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, std::vector<uint8_t>& out, int32_t z)
{
    // One aspect at a time: colour as stored, depth as 32-bit floats, stencil as bytes.
    uint32_t bytes = GetMetalFormatBytesPerBlock(format);
    // Depth and stencil take their size from the aspect and not from the format's block. A mask
    // with both bits set matches neither test and ends with 0 bytes, so it is refused below, as is
    // an aspect the format does not have.
    if (aspect == VK_IMAGE_ASPECT_DEPTH_BIT)
        bytes = MetalFormatHasDepth(format) ? 4 : 0;
    else if (aspect == VK_IMAGE_ASPECT_STENCIL_BIT)
        bytes = MetalFormatHasStencil(format) ? 1 : 0;
    else if (aspect != VK_IMAGE_ASPECT_COLOR_BIT)
        bytes = 0;
    // Block-compressed formats are refused too: the size below counts bytes per texel, which holds
    // only for blocks of one texel.
    if (image == VK_NULL_HANDLE || bytes == 0 || GetMetalFormatBlockSize(format) != 1 || width <= 0 || height <= 0)
        return false;
    StagingBuffer staging;
    // Each side is widened before multiplying. 32768 x 32768 texels of 4 bytes make 2^32 bytes,
    // which would wrap to 0 in 32 bits.
    const VkDeviceSize size = VkDeviceSize(width) * VkDeviceSize(height) * bytes;
    if (!staging.Make(size))
        return false;
    EndCurrentRenderPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
    {
        // Once the staging buffer is made, each way out of this method has to free it.
        staging.Free();
        return false;
    }
    if (layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
    {
        // The barrier names all aspects of the format, even when only one is read, because a
        // combined depth and stencil image is normally moved with both aspects together.
        Barrier(cmd, image, AspectOf(format), layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        // The image stays in this layout after the read. Recording it lets the next user start its
        // transition from the right place, and lets a second read skip the barrier.
        layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    }
    // The buffer row length and image height stay 0, which in Vulkan means rows without padding. A
    // 3 x 2 read of 4-byte texels fills 24 bytes, with the second row at byte 12.
    VkBufferImageCopy region {};
    region.imageSubresource = {aspect, uint32_t(mip), uint32_t(layer), 1};
    region.imageOffset = {x, y, z};
    region.imageExtent = {uint32_t(width), uint32_t(height), 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer, 1, &region);
    // Done only when the copy has completed: the submission's fence is waited for.
    const bool ok = m_Context.Submit(MetalCommandContext::kWaitCompleted, false);
    // `out` is replaced only on success; after a failed submission it still holds what it held
    // before. The bytes have to be copied out before the buffer is freed.
    if (ok)
        out.assign(staging.contents, staging.contents + size);
    staging.Free();
    return ok;
}

// Reads level 0 of slice 0 of a render surface. Rectangles that are empty or reach outside the
// surface are refused before any GPU work.
bool GfxDeviceMetal::ReadSurfacePixels(RenderSurfaceBase* surface, int32_t x, int32_t y, int32_t width, int32_t height,
    std::vector<uint8_t>& out)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > SurfaceWidth(s) || y + height > SurfaceHeight(s))
        return false;
    // Ending the pass comes before the layouts are examined, so that rendering still pending on
    // the surface is counted as its contents.
    EndCurrentRenderPass();
    InitSurfaceContents(s);
    // A multisampled surface is read through the image it resolved into.
    if (s->samples > 1)
    {
        // The display is resolved on demand here, as in GrabIntoRenderTexture. Other surfaces are
        // read as their last resolve left them.
        if (s == m_DisplayColor)
            ResolveDisplayMTL();
        if (s->resolveTexture == VK_NULL_HANDLE || SurfaceResolveLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
            return false;
        return ReadImage(s->resolveTexture, SurfaceResolveLayout(s), AspectOf(s->vkFormat), s->vkFormat, 0, 0, x, y, width, height, out);
    }
    if (SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;  // nothing was ever rendered into it
    return ReadImage(s->image, SurfaceLayout(s), AspectOf(s->vkFormat), s->vkFormat, 0, 0, x, y, width, height, out);
}

// Reads either the depth or the stencil of a single-sampled depth surface. A 4 x 2 rectangle gives
// 32 bytes of depth or 8 bytes of stencil. If the format lacks the part asked for, ReadImage
// returns false.
bool GfxDeviceMetal::ReadSurfaceDepthStencil(RenderSurfaceBase* surface, bool stencil, int32_t x, int32_t y, int32_t width,
    int32_t height, std::vector<uint8_t>& out)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr || s->isColor || s->samples > 1 || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > SurfaceWidth(s) ||
        y + height > SurfaceHeight(s) || SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;
    EndCurrentRenderPass();
    return ReadImage(s->image, SurfaceLayout(s), stencil ? VK_IMAGE_ASPECT_STENCIL_BIT : VK_IMAGE_ASPECT_DEPTH_BIT, s->vkFormat, 0, 0, x, y,
        width, height, out);
}

// Reads texels of one level, taking one of three ways: a render texture through its surface, a
// volume by depth slice, and the rest by array layer. Sizes are checked against the level, so an 8
// x 4 texture offers 4 x 2 texels at level 1.
bool GfxDeviceMetal::ReadTexturePixels(TextureID id, int32_t mip, int32_t layer, int32_t x, int32_t y, int32_t width,
    int32_t height, std::vector<uint8_t>& out)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return false;
    TextureMetalEntry& e = *it->second;
    if (e.surface != nullptr)
    {
        // A render texture: its single-sample image.
        RenderSurfaceMetal* rs = e.surface;
        const bool resolved = rs->resolveTexture != VK_NULL_HANDLE;
        // A reference, so that ReadImage updates the layout tracked for the very image it reads.
        VkImageLayout& layout = resolved ? SurfaceResolveLayout(rs) : SurfaceLayout(rs);
        // A 3D image in Vulkan has one array layer, so the slice travels as the `z` offset and the
        // layer is 0. The number of slices halves with the level: a volume 8 deep has slices 0 to
        // 3 at level 1.
        if (e.dimension == 3)
        {
            // A volume render texture: `layer` is the depth slice of the level, in its own image.
            if (mip < 0 || mip >= e.mipCount || layer < 0 || layer >= std::max(1, e.depth >> mip) || x < 0 || y < 0 || width <= 0 ||
                height <= 0 || x + width > std::max(1, e.width >> mip) || y + height > std::max(1, e.height >> mip) ||
                SurfaceLayout(rs) == VK_IMAGE_LAYOUT_UNDEFINED)
                return false;
            EndCurrentRenderPass();
            return ReadImage(rs->image, SurfaceLayout(rs), AspectOf(e.format), e.format, mip, 0, x, y, width, height, out, layer);
        }
        if (mip < 0 || mip >= e.mipCount || layer < 0 || layer >= e.layers || x < 0 || y < 0 || width <= 0 || height <= 0 ||
            x + width > std::max(1, e.width >> mip) || y + height > std::max(1, e.height >> mip) || layout == VK_IMAGE_LAYOUT_UNDEFINED)
            return false;
        EndCurrentRenderPass();
        return ReadImage(resolved ? rs->resolveTexture : rs->image, layout, AspectOf(e.format), e.format, mip, layer, x, y, width,
            height, out);
    }
    if (e.dimension == 3)
    {
        // A volume: `layer` is the depth slice of the level.
        if (mip < 0 || mip >= e.mipCount || layer < 0 || layer >= std::max(1, e.depth >> mip) || x < 0 || y < 0 || width <= 0 ||
            height <= 0 || x + width > std::max(1, e.width >> mip) || y + height > std::max(1, e.height >> mip) ||
            e.layout == VK_IMAGE_LAYOUT_UNDEFINED)
            return false;
        return ReadImage(e.image, e.layout, AspectOf(e.format), e.format, mip, 0, x, y, width, height, out, layer);
    }
    // Empty sizes are not tested in this condition; ReadImage turns them away.
    if (mip < 0 || mip >= e.mipCount || layer < 0 || layer >= e.layers || x < 0 || y < 0 ||
        x + width > std::max(1, e.width >> mip) || y + height > std::max(1, e.height >> mip) || e.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;
    return ReadImage(e.image, e.layout, AspectOf(e.format), e.format, mip, layer, x, y, width, height, out);
}

// Copies a rectangle of the active colour target into the caller's memory, which must hold `width`
// x `height` x 4 bytes. False leaves that memory untouched.
bool GfxDeviceMetal::CaptureScreenshot(int32_t left, int32_t bottom, int32_t width, int32_t height, uint8_t* rgba32)
{
    // What is read is the active colour target (the display unless a texture is bound).
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Targets.colorCount > 0 && m_Targets.colorSurfaces[0] != nullptr
        ? m_Targets.colorSurfaces[0] : m_DisplayColor);
    if (s != nullptr && s->vkFormat != VK_FORMAT_R8G8B8A8_UNORM && s->vkFormat != VK_FORMAT_R8G8B8A8_SRGB)
        return false;  // only four-byte RGBA targets read as RGBA32
    if (s == nullptr || rgba32 == nullptr || left < 0 || bottom < 0 || width <= 0 || height <= 0 ||
        left + width > SurfaceWidth(s) || bottom + height > SurfaceHeight(s))
        return false;
    std::vector<uint8_t> pixels;
    // Clip space is the engine's (y up), so image row 0 is the bottom row already.
    if (!ReadSurfacePixels(s, left, bottom, width, height, pixels))
        return false;
    // Both accepted formats have 4 bytes a texel and ReadImage packs rows tightly, so the vector's
    // size is exactly that of the rectangle.
    std::memcpy(rgba32, pixels.data(), pixels.size());
    return true;
}

// Shared last step of the two readbacks below: reads the surface in its own format, then lets
// BlitImage convert into the format of `destination`. `destination` describes memory owned by the
// caller.
bool GfxDeviceMetal::ReadbackIntoImage(ImageReference& destination, RenderSurfaceMetal* surface, int32_t x, int32_t y, int32_t width,
    int32_t height)
{
    std::vector<uint8_t> pixels;
    // A missing surface gives format 0, which the next check refuses together with formats that
    // have no matching texture format.
    const int32_t format = surface != nullptr ? GetTextureFormatFromMetal(surface->vkFormat) : 0;
    // The height is tested before it is used as a divisor for the row size: 32 bytes over 2 rows
    // make rows of 16.
    if (format <= 0 || height <= 0 || !ReadSurfacePixels(surface, x, y, width, height, pixels) || pixels.empty())
        return false;
    // Targets keep row 0 at the bottom, as images do: the rows go over as they stand,
    // converted into the destination's format.
    ImageReference source(width, height, int32_t(pixels.size() / size_t(height)), format, pixels.data());
    // `source` refers to the local vector, which lives until this conversion is done.
    destination.BlitImage(source, ImageReference::kBlitCopy);
    return true;
}

// Reads the back buffer as RGBA32 into `pixels`, which must hold `height` rows of `width` x 4
// bytes each.
bool GfxDeviceMetal::ReadbackBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels)
{
    // Bound, the back buffer is the active colour target.
    SedgeBindMainDisplay();
    // Checked after the binding call, so if the back buffer did not become the active target,
    // nothing is read from whatever else is bound.
    if (pixels == nullptr || width <= 0 || height <= 0 || GetActiveColorSurface(0) != m_BackBufferColor)
        return false;
    ImageReference image(width, height, width * 4, kTexFormatRGBA32, pixels);
    return ReadbackIntoImage(image, static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[0]), x, y, width, height);
}

// Reads a rectangle of the active colour target into `image` with its corner at `destX`, `destY`.
// The rectangle must fit both the target and the image; nothing is clipped.
bool GfxDeviceMetal::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
    int32_t destX, int32_t destY)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Targets.colorCount > 0 && m_Targets.colorSurfaces[0] != nullptr
        ? m_Targets.colorSurfaces[0] : m_DisplayColor);
    if (s == nullptr || width <= 0 || height <= 0)
        return false;
    // Only a rectangle outside the target is reported as an error. One that does not fit the
    // destination image returns false silently.
    if (left < 0 || bottom < 0 || left + width > SurfaceWidth(s) || bottom + height > SurfaceHeight(s))
    {
        ErrorString("Reading pixels out of bounds of the current active render texture");
        return false;
    }
    if (image.GetImageData() == nullptr || destX < 0 || destY < 0 || destX + width > image.GetWidth() || destY + height > image.GetHeight())
        return false;
    // The rectangle of the image the pixels go to, in the image's own format.
    ImageReference into(width, height, image.GetRowBytes(), image.GetFormat(),
        image.GetImageData() + size_t(image.GetRowBytes()) * size_t(destY) + CalculateImageSize(destX, 1, image.GetFormat()));
    // `into` keeps the row size of the full image, so each written row steps over the pixels
    // beside the rectangle. With rows of 64 bytes and 4-byte pixels, a corner at 3, 2 starts at
    // byte 2 x 64 + 12 = 140.
    return ReadbackIntoImage(into, s, left, bottom, width, height);
}

void GfxDeviceMetal::GenerateMips(TextureID id)
{
    // Only mip-mapped render textures: each level filtered down from the one above.
    auto it = m_Textures.find(id);
    if (it == m_Textures.end() || it->second->surface == nullptr)
        return;
    RenderSurfaceMetal* s = it->second->surface;
    EndCurrentRenderPass();  // a pending clear of it runs first
    // Multisampled images cannot be blitted, depth and stencil formats are left out, and a surface
    // with a single level has nothing to fill. An undefined layout means there is no level 0 to
    // filter from.
    if (s->image == VK_NULL_HANDLE || s->samples > 1 || s->mipCount < 2 || SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED ||
        MetalFormatHasDepth(s->vkFormat) || MetalFormatHasStencil(s->vkFormat))
        return;
    // Integer formats cannot be filtered: their levels take the nearest texel.
    const VkFilter filter = IsIntegerFormat(uint32_t(s->format)) ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return;
    // Each blit reads one level and writes another of the same image, so the whole image goes to
    // GENERAL, which allows both.
    TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_GENERAL, false);
    // A volume's level is filtered from all the slices of the one above.
    const int32_t depth = s->dimension == 3 ? std::max<int32_t>(1, s->depth) : 1;
    // Starts at 1 because level 0 is the source picture and is never written. The order matters,
    // since each level is made from the one just finished.
    for (uint32_t level = 1; level < s->mipCount; ++level)
    {
        // The first corner of both boxes stays zero, so whole levels are covered, and all layers
        // go in one blit. An 8 x 4 surface with three levels goes from 8 x 4 to 4 x 2 to 2 x 1; a
        // side that would reach 0 stays at 1.
        VkImageBlit region {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level - 1, 0, s->layers};
        region.srcOffsets[1] = {std::max(1, SurfaceWidth(s) >> (level - 1)), std::max(1, SurfaceHeight(s) >> (level - 1)),
            std::max(1, depth >> (level - 1))};
        region.dstSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, level, 0, s->layers};
        region.dstOffsets[1] = {std::max(1, SurfaceWidth(s) >> level), std::max(1, SurfaceHeight(s) >> level), std::max(1, depth >> level)};
        vkCmdBlitImage(cmd, s->image, VK_IMAGE_LAYOUT_GENERAL, s->image, VK_IMAGE_LAYOUT_GENERAL, 1, &region, filter);
        // The next level reads what this one wrote.
        Barrier(cmd, s->image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_GENERAL);
    }
}
