// Render surfaces of the Vulkan device: their images (multisampled with a resolve
// image, in heaps where one takes them), the back buffer's, aliases, dynamic
// scaling, and the storage views shaders write them through.
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

using namespace imagesmetal;

bool GfxDeviceMetal::NewMetalTexture(const VkImageCreateInfo& info, bool allowHeap, VkImage& image, VkDeviceMemory& memory,
    MetalHeapRange& range)
{
    memory = VK_NULL_HANDLE;
    range = MetalHeapRange {nullptr, 0, 0};
    if (!CreateCheckedImage(info, image))
        return false;
    // Render surfaces share heaps; an image no heap takes gets memory of its own.
    if (allowHeap && m_Heaps != nullptr && m_Heaps->AllocateTexture(image, info.usage, MetalFrameNumber.load(), range))
        return true;
    return BindOwnImageMemory(image, memory);
}

VkImageCreateInfo GfxDeviceMetal::BuildSurfaceDescriptor(const RenderSurfaceMetal* s, VkFormat format, uint32_t width,
    uint32_t height, bool color) const
{
    if (width == 0 || height == 0)
    {
        width = SurfaceWidth(s);
        height = SurfaceHeight(s);
    }
    TextureDescriptorRecordMetal record;
    record.width = width;
    record.height = height;
    record.depth = uint32_t(s->depth);
    record.layers = s->layers;
    record.sampleCount = SurfaceImageSamples(s);
    record.mipCount = record.sampleCount > 1 ? 1 : s->mipCount;
    record.dimension = int32_t(s->dimension);
    record.format = format;
    record.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
        (color ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    if (record.sampleCount == 1)
        record.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    VkImageCreateInfo info = FillTextureDescriptor(record);
    // A volume renders a slice at a time, through 2D views of it.
    if (s->dimension == 3)
        info.flags = VK_IMAGE_CREATE_2D_ARRAY_COMPATIBLE_BIT;
    if (SurfaceTakesStorage(s, format, color))
    {
        info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
        // An sRGB surface is written through a linear view: its format list is added where it is made.
        if (StorageFormatOfMetal(format) != format)
            info.flags |= VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT;
    }
    return info;
}

bool GfxDeviceMetal::CreateSurfaceMainTexture(RenderSurfaceMetal* s, VkFormat format, bool color)
{
    s->vkFormat = format;
    s->layers = GetSliceCount(int32_t(s->dimension), std::max<uint32_t>(1, s->depth));
    if (format == VK_FORMAT_UNDEFINED || SurfaceWidth(s) == 0 || SurfaceHeight(s) == 0)
        return false;
    if (s->flags & kSurfaceCreateNoTexture)
        return true;
    VkImageCreateInfo info = BuildSurfaceDescriptor(s, format, 0, 0, color);
    if (color && (s->flags & kSurfaceRandomWriteMetal) != 0 && SurfaceImageSamples(s) > 1 && (info.usage & VK_IMAGE_USAGE_STORAGE_BIT) == 0)
        WarningStringMsg("Vulkan: this device does not write multisampled images from shaders: random writes into the %d-sample "
                         "render texture do nothing", int32_t(SurfaceImageSamples(s)));
    // The formats an sRGB surface is viewed in: its own, and the linear one it is written in.
    const VkFormat viewFormats[2] = {format, StorageFormatOfMetal(format)};
    VkImageFormatListCreateInfo formatList = MakeVk<VkImageFormatListCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_FORMAT_LIST_CREATE_INFO);
    formatList.viewFormatCount = 2;
    formatList.pViewFormats = viewFormats;
    if (info.flags & VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT)
        info.pNext = &formatList;
    const bool made = NewMetalTexture(info, true, s->image, s->memory, s->textureHeap);
    info.pNext = nullptr;
    s->takesStores = made && (info.usage & VK_IMAGE_USAGE_STORAGE_BIT) != 0;
    if (!made)
        return false;
    s->ownLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    s->view = MakeView(s->image, VK_IMAGE_VIEW_TYPE_2D, format, 1, 1, false, SurfaceViewUsage(s));
    if (s->view == VK_NULL_HANDLE)
        return false;
    // Multisampled colour resolves into the image that is read; multisampled depth too
    // where the device resolves depth in a pass, unless it is read multisampled (0x4000).
    // Depth whose samples are not kept gets a single-sample image its passes render into.
    if (info.samples != VK_SAMPLE_COUNT_1_BIT &&
        (color || ((s->flags & 0x4000u) == 0 && (GetMetalCaps().depthResolve || DepthNeedsSingleSampleImage(s)))))
        return CreateResolveTexture(s, info);
    return true;
}

bool GfxDeviceMetal::DepthNeedsSingleSampleImage(const RenderSurfaceMetal* s) const
{
    return !s->isColor && s->samples > 1 && (s->metalFlags & kSurfaceFlagSamplesNotKept) != 0 &&
           !GetMetalCaps().storeAndMultisampleResolve && (s->flags & 0x4000u) == 0;
}

void GfxDeviceMetal::PrepareDepthForResolveImagePass(RenderSurfaceMetal* d)
{
    // An alias's images belong to all its holders: none of them gets an image of its own.
    if (d == nullptr || d->image == VK_NULL_HANDLE || d->resolveTexture != VK_NULL_HANDLE || d->shared != nullptr ||
        !DepthNeedsSingleSampleImage(d))
        return;
    if (!CreateResolveTexture(d, BuildSurfaceDescriptor(d, d->vkFormat, 0, 0, false)))
        WarningString("Vulkan: no single-sample depth image for a target whose samples are not kept: it renders multisampled");
}

bool GfxDeviceMetal::CreateResolveTexture(RenderSurfaceMetal* s, const VkImageCreateInfo& descriptor)
{
    VkImageCreateInfo info = descriptor;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    // Shaders write the multisampled image; what it resolves into is only read.
    info.usage &= ~VkImageUsageFlags(VK_IMAGE_USAGE_STORAGE_BIT);
    info.flags &= ~VkImageCreateFlags(VK_IMAGE_CREATE_MUTABLE_FORMAT_BIT | VK_IMAGE_CREATE_EXTENDED_USAGE_BIT);
    info.pNext = nullptr;
    if (!NewMetalTexture(info, true, s->resolveTexture, s->resolveMemory, s->resolveHeap))
        return false;
    s->ownResolveLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    s->resolveView = MakeView(s->resolveTexture, VK_IMAGE_VIEW_TYPE_2D, info.format, 1, 1, false);
    return s->resolveView != VK_NULL_HANDLE;
}

VkFormat GfxDeviceMetal::GetSurfacePixelFormat(const RenderSurfaceBase* surface) const
{
    const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(surface);
    if (s == nullptr || (s->flags & kSurfaceCreateNoTexture) || s->image == VK_NULL_HANDLE)
        return VK_FORMAT_UNDEFINED;
    return s->vkFormat;
}

void GfxDeviceMetal::SetRenderSurfaceScale(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    ScaleRenderSurface(surface, widthScale, heightScale);
}

void GfxDeviceMetal::ScaleRenderSurface(RenderSurfaceBase* surface, float widthScale, float heightScale)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr || !(widthScale > 0.0f) || !(heightScale > 0.0f))
        return;
    const uint32_t width = std::clamp<uint32_t>(uint32_t(std::ceil(double(s->width) * widthScale)), 1, 0xffff);
    const uint32_t height = std::clamp<uint32_t>(uint32_t(std::ceil(double(s->height) * heightScale)), 1, 0xffff);
    if (width == SurfaceWidth(s) && height == SurfaceHeight(s))
        return;
    if (widthScale != m_LastSurfaceScale[0] || heightScale != m_LastSurfaceScale[1])
    {
        m_LastSurfaceScale[0] = widthScale;
        m_LastSurfaceScale[1] = heightScale;
        ++m_ScaleWaits;
        SubmitCommandBuffersAndWait(MetalCommandContext::kWaitCompleted);
        WaitForGPU();
    }
    const bool hadImages = s->image != VK_NULL_HANDLE;
    const VkFormat format = s->vkFormat;
    const uint32_t graphicsFormat = s->isColor ? s->format : 0;
    const int32_t depthKind = s->isColor ? 0 : (MetalFormatHasStencil(format) ? 2 : 1);
    DestroyRenderSurfacePlatform(s);
    s->scaledWidth = uint16_t(width);
    s->scaledHeight = uint16_t(height);
    if (format == VK_FORMAT_UNDEFINED)
        return;
    const bool made = s->isColor ? CreateColorSurfacePlatform(s, int32_t(graphicsFormat)) : CreateDepthSurfacePlatform(s, depthKind);
    if (!made)
        ErrorStringMsg("Vulkan: a render surface could not be made again at %ux%u", width, height);
    s->needsInitialClear = made && hadImages;
}

bool GfxDeviceMetal::CreateColorSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    s->samples = SurfaceSampleCount(s->samples, GetMetalCaps().sampleCounts);
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    if (!CreateSurfaceMainTexture(s, vk, true))
    {
        DestroyRenderSurfacePlatform(s);
        return false;
    }
    RegisterRenderSurfaceTexture(s, s->textureID, 0, uint32_t(format));
    return true;
}

bool GfxDeviceMetal::CreateDepthSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    s->samples = SurfaceSampleCount(s->samples, GetMetalCaps().sampleCounts);
    // A depth surface without depth asks for nothing but its record.
    if (format == 0)
    {
        s->vkFormat = VK_FORMAT_UNDEFINED;
        return true;
    }
    VkFormat vk = VK_FORMAT_UNDEFINED;
    if (format == 1 || format == 2)
        vk = GetMetalDepthFormat(format);
    else
    {
        uint32_t dataFormat = 0;
        vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
        // A depth format the device lacks (16 or 24 bits) takes the depth kind it stands for.
        if (vk == VK_FORMAT_UNDEFINED && IsDepthFormat(uint32_t(format)))
            vk = GetMetalDepthFormat(IsStencilFormat(uint32_t(format)) ? 2 : 1);
        if (!MetalFormatHasDepth(vk) && !MetalFormatHasStencil(vk))
            vk = VK_FORMAT_UNDEFINED;
    }
    if (!CreateSurfaceMainTexture(s, vk, false))
    {
        DestroyRenderSurfacePlatform(s);
        return false;
    }
    RegisterRenderSurfaceTexture(s, s->textureID, 0, uint32_t(format));
    return true;
}

void GfxDeviceMetal::RegisterRenderSurfaceTexture(RenderSurfaceMetal* s, TextureID id, TextureID previous, uint32_t graphicsFormat)
{
    if (id == 0 || s->image == VK_NULL_HANDLE)
        return;
    const TextureMetalEntry* before = nullptr;
    if (auto it = previous != 0 ? m_Textures.find(previous) : m_Textures.end(); it != m_Textures.end())
    {
        before = it->second;
        graphicsFormat = before->graphicsFormat;
    }
    // A depth render texture (a shadow map, the camera's depth) is sampled by a view of
    // its depth alone (a sampled view has one aspect); a multisampled one is read in its
    // resolve image.
    VkImageView sampledView = VK_NULL_HANDLE;
    if (s->isColor)
    {
        // A cube, array, volume or mip-mapped colour render texture is sampled as what it
        // is, over all its layers (or slices) and levels: the surface's own view is one
        // level of its first layer, as a pass renders into it.
        const bool resolved = s->resolveTexture != VK_NULL_HANDLE;
        const uint32_t levels = resolved ? 1u : std::max<uint32_t>(1, s->mipCount);
        const VkImageViewType type = s->dimension == 4 ? VK_IMAGE_VIEW_TYPE_CUBE
            : s->dimension == 5                         ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
            : s->dimension == 3                         ? VK_IMAGE_VIEW_TYPE_3D
                                                        : VK_IMAGE_VIEW_TYPE_2D;
        if ((type != VK_IMAGE_VIEW_TYPE_2D || levels > 1) && (resolved || SurfaceImageSamples(s) == 1))
            sampledView = MakeView(resolved ? s->resolveTexture : s->image, type, s->vkFormat, levels, std::max<uint32_t>(1, s->layers),
                false, resolved ? 0 : SurfaceViewUsage(s));
    }
    else
    {
        const VkImage sampled = s->resolveTexture != VK_NULL_HANDLE ? s->resolveTexture : (s->samples <= 1 ? s->image : VK_NULL_HANDLE);
        if (sampled == VK_NULL_HANDLE || !MetalFormatHasDepth(s->vkFormat))
            return;
        VkImageViewCreateInfo viewInfo = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
        viewInfo.image = sampled;
        viewInfo.viewType = s->dimension == 4 ? VK_IMAGE_VIEW_TYPE_CUBE : (s->layers > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D);
        viewInfo.format = s->vkFormat;
        viewInfo.subresourceRange = {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, s->layers};
        if (vkCreateImageView(GetMetalGlobals().device, &viewInfo, nullptr, &sampledView) != VK_SUCCESS)
            return;  // the surface renders; its depth is not sampled
    }
    TextureMetalEntry* entry = new TextureMetalEntry();
    if (before != nullptr)
        entry->samplerKey = before->samplerKey;
    DeleteTexture(id);
    entry->surface = s;
    entry->format = s->vkFormat;
    entry->graphicsFormat = graphicsFormat;
    entry->dimension = int32_t(s->dimension);
    entry->width = SurfaceWidth(s);
    entry->height = SurfaceHeight(s);
    entry->mipCount = s->isColor ? s->mipCount : 1;
    entry->layers = int32_t(s->layers);
    entry->depth = s->dimension == 3 ? std::max<int32_t>(1, s->depth) : 1;
    entry->view = sampledView;  // the entry's own: freed with it
    SetTextureEntry(id, entry);
}

void GfxDeviceMetal::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    RenderSurfaceMetal* to = static_cast<RenderSurfaceMetal*>(dst);
    RenderSurfaceMetal* from = static_cast<RenderSurfaceMetal*>(const_cast<RenderSurfaceBase*>(src));
    if (to == from || to == nullptr || from == nullptr)
        return;
    // The copy holds the source's images with it: what it held before is let go, and
    // the images are freed when the last record holding them is destroyed.
    if (to->image != VK_NULL_HANDLE || to->resolveTexture != VK_NULL_HANDLE)
        DestroyRenderSurfacePlatform(to);
    const bool holdsImages = from->image != VK_NULL_HANDLE || from->resolveTexture != VK_NULL_HANDLE;
    if (holdsImages && from->shared == nullptr)
    {
        from->shared = new SurfaceImagesMetal();
        from->shared->layout = from->ownLayout;
        from->shared->resolveLayout = from->ownResolveLayout;
    }
    GfxDevice::CopyRenderSurfaceDesc(dst, src);
    if (to->shared != nullptr)
        ++to->shared->holders;
}

void GfxDeviceMetal::AliasRenderSurfacePlatform(RenderSurfaceBase* surface, TextureID previous)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s != nullptr && s->textureID != previous)
        RegisterRenderSurfaceTexture(s, s->textureID, previous, uint32_t(s->format));
}

void GfxDeviceMetal::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr)
        return;
    // Another's image (a drawable): the surface only forgets it; it has no views of it.
    if (s->wrapsImage)
    {
        s->image = VK_NULL_HANDLE;
        s->ownLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        s->wrapsImage = false;
        return;
    }
    // The GPU may still use the images (and the entry's own view), and so may the open
    // pass's commands (a draw that sampled them into other targets): the pass ends,
    // and everything recorded goes out and finishes first.
    if (s->image != VK_NULL_HANDLE || s->resolveTexture != VK_NULL_HANDLE)
    {
        EndCurrentRenderPass();
        WaitForGPU();
    }
    if (m_ReadOnlyDepth == s)
        m_ReadOnlyDepth = nullptr;
    for (auto it = m_Textures.begin(); it != m_Textures.end(); ++it)
        if (it->second->surface == s)
        {
            ReleaseSurfaceEntryView(*it->second);
            delete it->second;
            m_Textures.erase(it);
            break;
        }
    for (uint32_t i = 0; i < kMaxSupportedRenderTargets; ++i)
        if (m_Targets.colorSurfaces[i] == s)
            m_Targets.colorSurfaces[i] = nullptr;
    if (m_Targets.depthSurface == s)
        m_Targets.depthSurface = nullptr;
    // Images an alias still holds stay; the last holder frees them.
    if (s->shared != nullptr && --s->shared->holders > 0)
    {
        s->shared = nullptr;
        s->view = s->resolveView = VK_NULL_HANDLE;
        s->image = s->resolveTexture = VK_NULL_HANDLE;
        s->memory = s->resolveMemory = VK_NULL_HANDLE;
        s->textureHeap = s->resolveHeap = MetalHeapRange {};
        return;
    }
    delete s->shared;
    s->shared = nullptr;
    ReleaseBlitSet(s->view);
    ReleaseBlitSet(s->resolveView);
    for (auto* views : {&m_AttachmentViews, &m_StorageViews})
        for (auto it = views->begin(); it != views->end();)
        {
            if (std::get<0>(it->first) == s->image && s->image != VK_NULL_HANDLE)
            {
                vkDestroyImageView(GetMetalGlobals().device, it->second, nullptr);
                it = views->erase(it);
            }
            else
                ++it;
        }
    const VkDevice device = GetMetalGlobals().device;
    if (s->view != VK_NULL_HANDLE) vkDestroyImageView(device, s->view, nullptr);
    if (s->image != VK_NULL_HANDLE) vkDestroyImage(device, s->image, nullptr);
    if (s->memory != VK_NULL_HANDLE) vkFreeMemory(device, s->memory, nullptr);
    if (s->resolveView != VK_NULL_HANDLE) vkDestroyImageView(device, s->resolveView, nullptr);
    if (s->resolveTexture != VK_NULL_HANDLE) vkDestroyImage(device, s->resolveTexture, nullptr);
    if (s->resolveMemory != VK_NULL_HANDLE) vkFreeMemory(device, s->resolveMemory, nullptr);
    if (m_Heaps != nullptr)
    {
        m_Heaps->ReleaseTexture(s->textureHeap);
        m_Heaps->ReleaseTexture(s->resolveHeap);
    }
    s->view = s->resolveView = VK_NULL_HANDLE;
    s->image = s->resolveTexture = VK_NULL_HANDLE;
    s->memory = s->resolveMemory = VK_NULL_HANDLE;
}

RenderSurfaceMetal* GfxDeviceMetal::SetupWrappedRenderSurface(RenderSurfaceMetal* s, bool isColor, int32_t dimension, TextureID id,
    VkFormat format, uint32_t flags, int32_t width, int32_t height, VkImage image)
{
    if (s == nullptr)
        s = static_cast<RenderSurfaceMetal*>(AllocRenderSurface(isColor));
    else if (!s->wrapsImage && (s->image != VK_NULL_HANDLE || s->resolveTexture != VK_NULL_HANDLE))
        DestroyRenderSurfacePlatform(s);
    s->textureID = id;
    s->dimension = uint32_t(dimension);
    s->width = s->scaledWidth = uint16_t(std::clamp(width, 0, 0xffff));
    s->height = s->scaledHeight = uint16_t(std::clamp(height, 0, 0xffff));
    s->depth = 1;
    s->layers = 1;
    s->mipCount = 1;
    s->samples = 1;
    s->flags = flags;
    s->vkFormat = format;
    s->image = image;
    s->wrapsImage = image != VK_NULL_HANDLE;
    // A refill stands in for no display until the caller links one.
    s->displayLink = nullptr;
    // A drawable's contents are undefined when it is taken.
    s->ownLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return s;
}

void GfxDeviceMetal::CreateEngineSurfacesMTL()
{
    // The back buffer is made at the size the engine renders at (a script's
    // resolution or the display's); the present scales it to the window.
    int32_t width = 0, height = 0;
    SedgeGetMainRenderingSizeMTL(width, height);
    m_DisplayColor = static_cast<RenderSurfaceMetal*>(AllocRenderSurface(true));
    m_DisplayColor->dimension = 2;
    m_DisplayColor->mipCount = 1;
    m_DisplayColor->format = 8;
    m_DisplayColor->isBackBuffer = 1;
    m_DisplayColor->loadAction = kLoadActionClear;
    m_DisplayDepth = static_cast<RenderSurfaceMetal*>(AllocRenderSurface(false));
    m_DisplayDepth->dimension = 2;
    m_DisplayDepth->mipCount = 1;
    m_DisplayDepth->format = 94;
    m_DisplayDepth->isBackBuffer = 1;
    m_DisplayDepth->loadAction = kLoadActionClear;
    if (!CreateRenderBuffersMTL(width, height))
    {
        SedgeDestroyDisplaySurface(m_DisplayColor);
        SedgeDestroyDisplaySurface(m_DisplayDepth);
        return;
    }
    m_BackBufferColor = m_DisplayColor;
    m_BackBufferDepth = m_DisplayDepth;
    SedgeSetMainDisplayRenderSurfacesMTL(m_DisplayColor, m_DisplayDepth);
    // The display side stands in for the drawable, at the display's size, until a frame takes it.
    int32_t displayWidth = 0, displayHeight = 0;
    SedgeGetMainDisplaySize(displayWidth, displayHeight);
    m_SystemColor = SetupWrappedRenderSurface(nullptr, true, 2, 0, VK_FORMAT_UNDEFINED, 0, displayWidth, displayHeight, VK_NULL_HANDLE);
    m_SystemColor->isBackBuffer = 1;
    SedgeSetMainDisplaySystemColorBufferMTL(m_SystemColor);
    m_Targets.colorSurfaces[0] = m_DisplayColor;
    m_Targets.depthSurface = m_DisplayDepth;
    m_Targets.colorCount = 1;
}

void GfxDeviceMetal::DestroyEngineSurfacesMTL()
{
    if (SedgeMainDisplayColorSurface() == m_DisplayColor)
    {
        SedgeSetMainDisplayRenderSurfacesMTL(nullptr, nullptr);
        SedgeSetMainRenderTargetMTL(VK_NULL_HANDLE, 0, 0);
    }
    if (SedgeMainDisplaySurfaceMTL().systemColorBuffer == m_SystemColor)
        SedgeSetMainDisplaySystemColorBufferMTL(nullptr);
    SedgeDestroyDisplaySurface(m_SystemColor);
    SedgeDestroyDisplaySurface(m_DisplayColor);
    SedgeDestroyDisplaySurface(m_DisplayDepth);
}

void GfxDeviceMetal::SedgeDestroyDisplaySurface(RenderSurfaceMetal*& surface)
{
    if (surface == nullptr)
        return;
    DestroyRenderSurfacePlatform(surface);
    DeallocRenderSurface(surface);
    surface = nullptr;
}

bool GfxDeviceMetal::CreateDisplayBuffersMTL(int32_t width, int32_t height)
{
    m_DisplayColor->width = m_DisplayColor->scaledWidth = uint16_t(width);
    m_DisplayColor->height = m_DisplayColor->scaledHeight = uint16_t(height);
    return CreateColorSurfacePlatform(m_DisplayColor, 8);
}

bool GfxDeviceMetal::CreateDepthBufferMTL(int32_t width, int32_t height)
{
    m_DisplayDepth->width = m_DisplayDepth->scaledWidth = uint16_t(width);
    m_DisplayDepth->height = m_DisplayDepth->scaledHeight = uint16_t(height);
    return CreateDepthSurfacePlatform(m_DisplayDepth, 2);
}

void GfxDeviceMetal::DestroyDisplayBuffersMTL() { DestroyRenderSurfacePlatform(m_DisplayColor); }

void GfxDeviceMetal::DestroyDepthBufferMTL() { DestroyRenderSurfacePlatform(m_DisplayDepth); }

void GfxDeviceMetal::DestroyRenderBuffersMTL()
{
    DestroyDisplayBuffersMTL();
    DestroyDepthBufferMTL();
}

bool GfxDeviceMetal::CreateRenderBuffersMTL(int32_t width, int32_t height)
{
    if (width <= 0 || height <= 0 || width > 0xffff || height > 0xffff)
        return false;
    // The display's sample count (4 where the device lacks the one asked for).
    m_DisplayColor->samples = m_DisplayDepth->samples =
        SurfaceSampleCount(SedgeGetMainDisplaySampleCountMTL(), GetMetalCaps().sampleCounts);
    m_DisplaySamplesAhead = false;
    const bool made = CreateDisplayBuffersMTL(width, height) && CreateDepthBufferMTL(width, height);
    if (!made)
        DestroyRenderBuffersMTL();
    // At another size than the display's the frame ends in the image the present scales
    // from, which the shell lends to the screen manager's blit texture.
    int32_t displayWidth = 0, displayHeight = 0;
    SedgeGetMainDisplaySize(displayWidth, displayHeight);
    const bool scaled = made && (width != displayWidth || height != displayHeight);
    SedgeSetMainRenderTargetMTL(scaled ? DisplayFrameImage() : VK_NULL_HANDLE, width, height);
    return made;
}

VkImage GfxDeviceMetal::DisplayFrameImage() const
{
    const RenderSurfaceMetal* s = m_DisplayColor;
    if (s == nullptr)
        return VK_NULL_HANDLE;
    return s->samples > 1 ? s->resolveTexture : s->image;
}

bool GfxDeviceMetal::ResolveDisplayMTL()
{
    RenderSurfaceMetal* s = m_DisplayColor;
    if (s == nullptr || s->samples <= 1 || s->resolveTexture == VK_NULL_HANDLE)
        return false;
    EndCurrentRenderPass();
    if (!m_DisplaySamplesAhead || SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
        return SurfaceResolveLayout(s) != VK_IMAGE_LAYOUT_UNDEFINED;
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, false);
    TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true);
    VkImageResolve region {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {SurfaceWidth(s), SurfaceHeight(s), 1};
    vkCmdResolveImage(cmd, s->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s->resolveTexture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
        &region);
    m_DisplaySamplesAhead = false;
    return true;
}

bool GfxDeviceMetal::FollowRenderingSizeMTL()
{
    if (m_DisplayColor == nullptr || m_DisplayDepth == nullptr)
        return false;
    int32_t width = 0, height = 0;
    SedgeGetMainRenderingSizeMTL(width, height);
    const uint8_t samples = SurfaceSampleCount(SedgeGetMainDisplaySampleCountMTL(), GetMetalCaps().sampleCounts);
    if (width <= 0 || height <= 0 ||
        (width == m_DisplayColor->width && height == m_DisplayColor->height && samples == m_DisplayColor->samples))
        return false;
    const int32_t oldWidth = m_DisplayColor->width, oldHeight = m_DisplayColor->height;
    // The images are rebuilt under the same records, which the engine holds as its back buffer.
    EndCurrentRenderPass();
    DestroyRenderBuffersMTL();
    if (CreateRenderBuffersMTL(width, height))
        return true;
    ErrorStringMsg("Vulkan: the back buffer could not be made at %dx%d; it stays at %dx%d", width, height, oldWidth, oldHeight);
    if (!CreateRenderBuffersMTL(oldWidth, oldHeight))
        ErrorString("Vulkan: the back buffer could not be made again");
    // The display keeps the size it has, so the failed size is not tried every frame.
    SedgeSetMainRenderingSizeMTL(oldWidth, oldHeight);
    return false;
}

bool GfxDeviceMetal::SurfaceTakesStorage(const RenderSurfaceMetal* s, VkFormat format, bool color) const
{
    if ((s->flags & kSurfaceRandomWriteMetal) == 0 || !color || GetMetalGlobals().physicalDevice == VK_NULL_HANDLE)
        return false;
    if ((GetMetalCaps().storageSampleCounts & SurfaceImageSamples(s)) == 0)
        return false;
    VkFormatProperties props {};
    vkGetPhysicalDeviceFormatProperties(GetMetalGlobals().physicalDevice, StorageFormatOfMetal(format), &props);
    return (props.optimalTilingFeatures & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
}

VkImageUsageFlags GfxDeviceMetal::SurfaceViewUsage(const RenderSurfaceMetal* s) const
{
    // Views in an sRGB format cannot take stores: they claim the image's other uses only.
    if (StorageFormatOfMetal(s->vkFormat) == s->vkFormat || !s->takesStores)
        return 0;
    return VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT |
        (SurfaceImageSamples(s) == 1 ? VkImageUsageFlags(VK_IMAGE_USAGE_SAMPLED_BIT) : 0u);
}

VkImageView GfxDeviceMetal::GetStorageView(RenderSurfaceMetal* s, uint32_t shape, uint32_t mip)
{
    if (s == nullptr || s->image == VK_NULL_HANDLE || !s->takesStores)
        return VK_NULL_HANDLE;
    const bool multisampled = SurfaceImageSamples(s) > 1;
    const uint32_t levels = multisampled ? 1u : std::max<uint32_t>(1, s->mipCount);
    if (mip >= levels)
        return VK_NULL_HANDLE;
    // The view's type is the one the program declares: a 2D surface as an image or a
    // one-layer array, an array or cube surface as an array of its layers (or a cube),
    // a volume as a volume over all its slices, a multisampled surface as itself.
    const bool flat = s->dimension != 3 && s->dimension != 4 && s->layers <= 1;
    VkImageViewType type = VK_IMAGE_VIEW_TYPE_2D;
    uint32_t layers = 1;
    switch (shape)
    {
        case kStorageShape2D:
            if (!flat || multisampled)
                return VK_NULL_HANDLE;
            break;
        case kStorageShape2DMultisample:
            if (!flat || !multisampled)
                return VK_NULL_HANDLE;
            break;
        case kStorageShape2DArray:
            if (s->dimension == 3 || multisampled)
                return VK_NULL_HANDLE;
            type = VK_IMAGE_VIEW_TYPE_2D_ARRAY;
            layers = std::max<uint32_t>(1, s->layers);
            break;
        case kStorageShapeCube:
            if (s->dimension != 4 || multisampled)
                return VK_NULL_HANDLE;
            type = VK_IMAGE_VIEW_TYPE_CUBE;
            layers = 6;
            break;
        case kStorageShape3D:
            if (s->dimension != 3)
                return VK_NULL_HANDLE;
            type = VK_IMAGE_VIEW_TYPE_3D;
            break;
        default: return VK_NULL_HANDLE;
    }
    const AttachmentViewKey key {s->image, mip, shape};
    auto it = m_StorageViews.find(key);
    if (it != m_StorageViews.end())
        return it->second;
    VkImageViewUsageCreateInfo limit = MakeVk<VkImageViewUsageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
    limit.usage = VK_IMAGE_USAGE_STORAGE_BIT;
    VkImageViewCreateInfo info = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.pNext = &limit;
    info.image = s->image;
    info.viewType = type;
    info.format = StorageFormatOfMetal(s->vkFormat);
    info.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, mip, 1, 0, layers};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(GetMetalGlobals().device, &info, nullptr, &view) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    m_StorageViews.emplace(key, view);
    return view;
}

VkImageView GfxDeviceMetal::PrepareStorageImage(VkCommandBuffer cmd, TextureID id, uint32_t shape, uint32_t mip)
{
    auto it = id != 0 ? m_Textures.find(id) : m_Textures.end();
    RenderSurfaceMetal* s = it != m_Textures.end() ? it->second->surface : nullptr;
    const VkImageView view = GetStorageView(s, shape, mip);
    if (view == VK_NULL_HANDLE || cmd == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    InitSurfaceContents(s);
    TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_GENERAL, false);
    return view;
}

void GfxDeviceMetal::SetRenderSurfaceFlags(RenderSurfaceBase* surface, uint32_t flags)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr)
        return;
    // A bound surface keeps rendering as its pass began: the open pass and its pipelines
    // were made for its samples.
    if ((flags & kSurfaceFlagSamplesNotKept) != 0 && !GetMetalCaps().storeAndMultisampleResolve)
    {
        bool bound = m_Targets.depthSurface == s;
        for (uint32_t i = 0; i < m_Targets.colorCount && !bound; ++i)
            bound = m_Targets.colorSurfaces[i] == s;
        if (bound)
            flags &= ~uint32_t(kSurfaceFlagSamplesNotKept);
    }
    s->metalFlags = flags;
}

bool GfxDeviceMetal::PassRendersIntoResolveImages(const RenderTargetSetup& targets) const
{
    if (GetMetalCaps().storeAndMultisampleResolve)
        return false;
    // All of the pass's attachments at one sample count: a multisampled one that cannot
    // render into its resolve image keeps the whole pass multisampled.
    bool any = false;
    const auto takes = [&any](const RenderSurfaceBase* base) {
        const RenderSurfaceMetal* s = static_cast<const RenderSurfaceMetal*>(base);
        if (s == nullptr || s->view == VK_NULL_HANDLE || s->samples <= 1)
            return true;
        any = true;
        return (s->metalFlags & kSurfaceFlagSamplesNotKept) != 0 && s->resolveView != VK_NULL_HANDLE;
    };
    if (!takes(targets.depthSurface))
        return false;
    for (uint32_t i = 0; i < targets.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (!takes(targets.colorSurfaces[i]))
            return false;
    return any;
}

void GfxDeviceMetal::ResetSurfaceFlagsLeftBehind(const RenderTargetSetup& next)
{
    const MetalFeatureSets& sets = GetMetalCaps().sets;
    if (sets.f3 || sets.f32)
        return;
    const auto reset = [](RenderSurfaceBase* base, const RenderSurfaceBase* following) {
        RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(base);
        if (s != nullptr && s->samples > 1 && s != following)
            s->metalFlags = 0;
    };
    reset(m_Targets.depthSurface, GetRenderSurfaceForBinding(next.depthSurface));
    for (uint32_t i = 0; i < m_Targets.colorCount && i < kMaxSupportedRenderTargets; ++i)
        reset(m_Targets.colorSurfaces[i], i < next.colorCount ? GetRenderSurfaceForBinding(next.colorSurfaces[i]) : nullptr);
}

void GfxDeviceMetal::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr || name == nullptr || (s->flags & kSurfaceCreateNoTexture))
        return;
    const std::string label = std::string(name) + (s->samples > 1 ? " MSAA" : "");
    SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(s->image), label.c_str());
    SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(s->resolveTexture), (label + " resolved").c_str());
}

uint8_t SurfaceSampleCount(int32_t requested, uint32_t supportedCounts)
{
    const int32_t count = std::clamp(requested, 1, 4);
    const bool powerOfTwo = (count & (count - 1)) == 0;
    return powerOfTwo && (supportedCounts & uint32_t(count)) != 0 ? uint8_t(count) : 4;
}

void GfxDeviceMetal::ResolveColorSurface(RenderSurfaceBase* source, RenderSurfaceBase* destination)
{
    RenderSurfaceMetal* src = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(source));
    RenderSurfaceMetal* dst = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(destination));
    if (src == nullptr || dst == nullptr || src->image == VK_NULL_HANDLE || dst->image == VK_NULL_HANDLE)
        return;
    EndCurrentRenderPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return;
    // A multisampled surface that resolved in its pass copies its resolve image, unless
    // shaders wrote it since (only their stores leave it in the general layout).
    const bool fromResolve = src->resolveTexture != VK_NULL_HANDLE && SurfaceResolveLayout(src) != VK_IMAGE_LAYOUT_UNDEFINED &&
        SurfaceLayout(src) != VK_IMAGE_LAYOUT_GENERAL;
    VkImage from = fromResolve ? src->resolveTexture : src->image;
    TransitionSurface(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, fromResolve);
    TransitionSurface(cmd, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false);
    const uint32_t width = std::min(src->width, dst->width), height = std::min(src->height, dst->height);
    if (src->samples > 1 && !fromResolve)
    {
        VkImageResolve region {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = region.srcSubresource;
        region.extent = {width, height, 1};
        vkCmdResolveImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
        // What shaders stored is resolved into the surface's own resolve image too, which
        // its texture reads and the next resolve copies.
        if (src->resolveTexture != VK_NULL_HANDLE && src->resolveTexture != dst->image)
        {
            TransitionSurface(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true);
            vkCmdResolveImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src->resolveTexture, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                &region);
        }
    }
    else
    {
        VkImageCopy region {};
        region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.dstSubresource = region.srcSubresource;
        region.extent = {width, height, 1};
        vkCmdCopyImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    }
}

void GfxDeviceMetal::ResolveDepthIntoTexture(RenderSurfaceBase*, RenderSurfaceBase* destination)
{
    RenderSurfaceMetal* src = static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface);
    RenderSurfaceMetal* dst = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(destination));
    if (src == nullptr || dst == nullptr || src->image == VK_NULL_HANDLE || dst->image == VK_NULL_HANDLE || src->image == dst->image ||
        src->vkFormat != dst->vkFormat || dst->samples > 1)
        return;
    EndCurrentRenderPass();
    InitSurfaceContents(dst);
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return;
    const bool fromResolve = src->resolveTexture != VK_NULL_HANDLE && SurfaceResolveLayout(src) != VK_IMAGE_LAYOUT_UNDEFINED;
    // Samples are not averaged by a copy: a multisampled depth nothing resolved stays where it is.
    if ((!fromResolve && (src->samples > 1 || SurfaceLayout(src) == VK_IMAGE_LAYOUT_UNDEFINED)))
        return;
    TransitionSurface(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, fromResolve);
    TransitionSurface(cmd, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false);
    VkImageCopy region {};
    region.srcSubresource = {AspectOf(src->vkFormat), 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {std::min<uint32_t>(SurfaceWidth(src), SurfaceWidth(dst)), std::min<uint32_t>(SurfaceHeight(src), SurfaceHeight(dst)), 1};
    vkCmdCopyImage(cmd, fromResolve ? src->resolveTexture : src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}
