#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/PluginInterfaceMetal.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "Platform/Vulkan/VulkanDisplay.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Image/Image.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

VkFormat StorageFormatOfMetal(VkFormat format)
{
    switch (format)
    {
        case VK_FORMAT_R8_SRGB: return VK_FORMAT_R8_UNORM;
        case VK_FORMAT_R8G8_SRGB: return VK_FORMAT_R8G8_UNORM;
        case VK_FORMAT_R8G8B8A8_SRGB: return VK_FORMAT_R8G8B8A8_UNORM;
        case VK_FORMAT_B8G8R8A8_SRGB: return VK_FORMAT_B8G8R8A8_UNORM;
        case VK_FORMAT_A8B8G8R8_SRGB_PACK32: return VK_FORMAT_A8B8G8R8_UNORM_PACK32;
        default: return format;
    }
}

namespace
{
GfxDeviceMetal* MetalDeviceInstance = nullptr;

VkImageAspectFlags AspectOf(VkFormat format)
{
    VkImageAspectFlags aspect = 0;
    if (MetalFormatHasDepth(format))
        aspect |= VK_IMAGE_ASPECT_DEPTH_BIT;
    if (MetalFormatHasStencil(format))
        aspect |= VK_IMAGE_ASPECT_STENCIL_BIT;
    return aspect != 0 ? aspect : VkImageAspectFlags(VK_IMAGE_ASPECT_COLOR_BIT);
}

// The creation flag of surfaces that kernels and fragment programs may write.
constexpr uint32_t kSurfaceRandomWriteMetal = 0x10;

// The samples a surface's main image has (bit 2 of the device's flags: single-sampled for now).
uint32_t SurfaceImageSamples(const RenderSurfaceMetal* s)
{
    return (s->metalFlags & 4) != 0 ? 1u : std::max<uint32_t>(1, s->samples);
}

void Barrier(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect, VkImageLayout from, VkImageLayout to,
    uint32_t baseMip = 0, uint32_t mips = VK_REMAINING_MIP_LEVELS, uint32_t baseLayer = 0,
    uint32_t layers = VK_REMAINING_ARRAY_LAYERS)
{
    // Full barriers: the device orders every use of an image after the one before it.
    VkImageMemoryBarrier barrier = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = {aspect, baseMip, mips, baseLayer, layers};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
        nullptr, 1, &barrier);
}

// The image alone (no memory yet); false when the device cannot make it.
bool CreateCheckedImage(const VkImageCreateInfo& info, VkImage& image)
{
    const VkDevice device = GetMetalGlobals().device;
    image = VK_NULL_HANDLE;
    // What the device cannot make is refused before it is asked to.
    VkImageFormatProperties limits {};
    if (vkGetPhysicalDeviceImageFormatProperties(GetMetalGlobals().physicalDevice, info.format, info.imageType, info.tiling,
            info.usage, info.flags, &limits) != VK_SUCCESS ||
        info.extent.width > limits.maxExtent.width || info.extent.height > limits.maxExtent.height ||
        info.extent.depth > limits.maxExtent.depth || info.mipLevels > limits.maxMipLevels ||
        info.arrayLayers > limits.maxArrayLayers || (limits.sampleCounts & info.samples) == 0)
        return false;
    if (vkCreateImage(device, &info, nullptr, &image) != VK_SUCCESS)
    {
        image = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// Memory of the image's own, bound to it; on failure the image is destroyed.
bool BindOwnImageMemory(VkImage& image, VkDeviceMemory& memory)
{
    const VkDevice device = GetMetalGlobals().device;
    memory = VK_NULL_HANDLE;
    VkMemoryRequirements requirements;
    vkGetImageMemoryRequirements(device, image, &requirements);
    const int32_t type = FindMetalMemoryType(requirements.memoryTypeBits, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS ||
        vkBindImageMemory(device, image, memory, 0) != VK_SUCCESS)
    {
        if (memory != VK_NULL_HANDLE)
            vkFreeMemory(device, memory, nullptr);
        vkDestroyImage(device, image, nullptr);
        image = VK_NULL_HANDLE;
        memory = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// `usage`, when not 0, limits what the view is used for below what its image allows.
VkImageView MakeView(VkImage image, VkImageViewType type, VkFormat format, uint32_t mips, uint32_t layers, bool alphaOnly,
    VkImageUsageFlags usage = 0)
{
    VkImageViewCreateInfo info = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    VkImageViewUsageCreateInfo limit = MakeVk<VkImageViewUsageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
    limit.usage = usage;
    if (usage != 0)
        info.pNext = &limit;
    info.image = image;
    info.viewType = type;
    info.format = format;
    if (alphaOnly)
        info.components = {VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_ZERO, VK_COMPONENT_SWIZZLE_R};
    info.subresourceRange = {AspectOf(format), 0, mips, 0, layers};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(GetMetalGlobals().device, &info, nullptr, &view) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    return view;
}

VkAttachmentLoadOp LoadOpFor(uint8_t loadAction)
{
    switch (loadAction)
    {
        case kLoadActionClear: return VK_ATTACHMENT_LOAD_OP_CLEAR;
        case kLoadActionDontCare: return VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        default: return VK_ATTACHMENT_LOAD_OP_LOAD;
    }
}
}

// --- Staging ---------------------------------------------------------------------

bool StagingBuffer::Make(VkDeviceSize size)
{
    const VkDevice device = GetMetalGlobals().device;
    VkBufferCreateInfo info = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    info.size = size;
    info.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT | VK_BUFFER_USAGE_TRANSFER_SRC_BIT;
    if (vkCreateBuffer(device, &info, nullptr, &buffer) != VK_SUCCESS)
    {
        buffer = VK_NULL_HANDLE;
        return false;
    }
    VkMemoryRequirements requirements;
    vkGetBufferMemoryRequirements(device, buffer, &requirements);
    const int32_t type = FindMetalMemoryType(requirements.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    allocate.allocationSize = requirements.size;
    allocate.memoryTypeIndex = uint32_t(type);
    void* mapped = nullptr;
    if (type < 0 || vkAllocateMemory(device, &allocate, nullptr, &memory) != VK_SUCCESS ||
        vkBindBufferMemory(device, buffer, memory, 0) != VK_SUCCESS ||
        vkMapMemory(device, memory, 0, VK_WHOLE_SIZE, 0, &mapped) != VK_SUCCESS)
    {
        Free();
        return false;
    }
    contents = static_cast<uint8_t*>(mapped);
    return true;
}

void StagingBuffer::Free()
{
    const VkDevice device = GetMetalGlobals().device;
    if (buffer != VK_NULL_HANDLE)
        vkDestroyBuffer(device, buffer, nullptr);
    if (memory != VK_NULL_HANDLE)
        vkFreeMemory(device, memory, nullptr);
    buffer = VK_NULL_HANDLE;
    memory = VK_NULL_HANDLE;
    contents = nullptr;
}

// --- Store actions -------------------------------------------------------------

MetalStoreAction ChooseStoreAction(uint8_t storeAction, bool multisampled, bool hasResolveTarget, bool storeAndResolveSupported)
{
    const bool resolve = multisampled && hasResolveTarget;
    switch (storeAction)
    {
        case kStoreActionDontCare: return kMetalStoreDontCare;
        case kStoreActionResolve: return resolve ? kMetalStoreResolve : kMetalStoreStore;
        case kStoreActionStoreAndResolve:
            if (!resolve)
                return kMetalStoreStore;
            // Without store-and-resolve in one pass the samples are kept and resolved after it.
            return storeAndResolveSupported ? kMetalStoreStoreAndResolve : kMetalStoreStore;
        default: return kMetalStoreStore;
    }
}

// --- Device --------------------------------------------------------------------

GfxDeviceMetal* GetGfxDeviceMetal() { return MetalDeviceInstance; }

GfxDeviceMetal::GfxDeviceMetal()
    : GfxThreadableDevice(kMemGfxDevice),
      m_AsyncDataPool(kMemGfxDevice, false, "AsyncDataPool", int((sizeof(AsyncReadbackDataMetal) + 15) & ~size_t(15)), 256, 16)
{
    SetRenderer(kGfxRendererMetal);
    m_MaxBufferedFrames = kFramesInFlight;
    MetalDeviceInstance = this;
}

void GfxDeviceMetal::EndPassForPlugin()
{
    // The plug-in's own commands come next; the engine's next draw opens a pass again,
    // into the display, as the engine's passes start after a plug-in event.
    EndCurrentRenderPass();
    RenderTargetSetup display;
    display.colorSurfaces[0] = m_DisplayColor;
    display.colorCount = m_DisplayColor != nullptr ? 1 : 0;
    display.depthSurface = m_DisplayDepth;
    SetRenderTargets(display);
}

bool GfxDeviceMetal::Init()
{
    RegisterMetalProgramFactory(CreateGpuProgramMetal);
    RegisterPluginInterfaceMetal();
    if (!m_Context.Init(SedgeMainDisplayRenderQueue()))
        return false;
    m_Context.SetCreateCallback(&GfxDeviceMetal::OnCommandBufferCreated, this);
    m_Context.SetRenderPassEndCallback(&GfxDeviceMetal::OnRenderPassEnded, this);
    m_Scratch[0] = new MetalScratchBuffer(0, 0x400000, 16, 4, kMetalResourceStorageShared);
    m_Scratch[1] = new MetalScratchBuffer(3, 0x400000, 1, 1, kMetalResourceStoragePrivate);
    m_ConstantBuffers = new ConstantBufferStateMetal(m_Scratch[0]);
    m_Heaps = new MetalHeapAllocator(GetMetalCaps().heaps);
    m_PipelineCache = LoadMetalPipelineCache(GetMetalPipelineCachePath());
    {
        // Programs made from our data read their values from vertex inputs and
        // constant buffers; the layout without sets serves those without resources.
        VkPipelineLayoutCreateInfo layout = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        if (vkCreatePipelineLayout(GetMetalGlobals().device, &layout, nullptr, &m_DrawLayout) != VK_SUCCESS)
            m_DrawLayout = VK_NULL_HANDLE;
    }
    VkFenceCreateInfo info = MakeVk<VkFenceCreateInfo>(VK_STRUCTURE_TYPE_FENCE_CREATE_INFO);
    for (FrameSlot& slot : m_Frames)
        slot.fence = VK_NULL_HANDLE, (void)info;
    InvalidateState();
    ResetFrameStats();
    CreateEngineSurfacesMTL();
    CreateDefaultVertexBuffers();
    return m_DisplayColor != nullptr;
}

GfxDeviceMetal::~GfxDeviceMetal()
{
    ReleaseDynamicVBO();
    ReleaseDefaultBuffers();
    if (PassOpen() || m_PendingClear.flags != 0)
        EndCurrentRenderPass();
    m_Context.Submit(MetalCommandContext::kWaitCompleted, true);
    m_Context.Shutdown();
    ReleaseRetiredPrograms(true);
    ReleaseBlitResources();
    m_TexturesMetal.Release();
    for (auto& view : m_AttachmentViews)
        vkDestroyImageView(GetMetalGlobals().device, view.second, nullptr);
    m_AttachmentViews.clear();
    for (auto& view : m_StorageViews)
        vkDestroyImageView(GetMetalGlobals().device, view.second, nullptr);
    m_StorageViews.clear();
    for (auto& texture : m_Textures)
    {
        // An entry that other IDs wrap goes with the last of them.
        if (--texture.second->references > 0)
            continue;
        const VkDevice device = GetMetalGlobals().device;
        if (texture.second->surface == nullptr)
        {
            vkDestroyImageView(device, texture.second->view, nullptr);
            vkDestroyImage(device, texture.second->image, nullptr);
            vkFreeMemory(device, texture.second->memory, nullptr);
        }
        else
            ReleaseSurfaceEntryView(*texture.second);
        delete texture.second;
    }
    m_Textures.clear();
    DestroyEngineSurfacesMTL();
    ReleaseDrawDescriptors();
    ReleaseCompletedComputePools(true);
    delete m_ConstantBuffers;
    m_ConstantBuffers = nullptr;
    if (m_PipelineCache != VK_NULL_HANDLE)
    {
        SaveMetalPipelineCache(m_PipelineCache, GetMetalPipelineCachePath());
        vkDestroyPipelineCache(GetMetalGlobals().device, m_PipelineCache, nullptr);
    }
    if (m_DrawLayout != VK_NULL_HANDLE)
        vkDestroyPipelineLayout(GetMetalGlobals().device, m_DrawLayout, nullptr);
    delete m_Scratch[0];
    delete m_Scratch[1];
    ReleaseRetiredChunks(GetRetiredScratchChunks(), true);
    if (const auto* table = m_DepthStencilCache.CurrentTable())
        for (const auto& entry : *table)
            delete entry.second;
    if (m_Timestamps != VK_NULL_HANDLE)
        vkDestroyQueryPool(GetMetalGlobals().device, m_Timestamps, nullptr);
    if (MetalDeviceInstance == this)
        MetalDeviceInstance = nullptr;
    DestroyBaseState();
    // Last: surfaces the base state still destroys give their room back first.
    delete m_Heaps;
    m_Heaps = nullptr;
}

void GfxDeviceMetal::InvalidateState()
{
    GfxDevice::InvalidateState();
    m_StencilRef = -1;
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
    m_ViewportDirty = true;
}

DeviceBlendState* GfxDeviceMetal::CreateBlendState(const GfxBlendState& state) { return m_StateCache.blend.FindOrCreate(state); }
DeviceDepthState* GfxDeviceMetal::CreateDepthState(const GfxDepthState& state) { return m_StateCache.depth.FindOrCreate(state); }
DeviceStencilState* GfxDeviceMetal::CreateStencilState(const GfxStencilState& state) { return m_StateCache.stencil.FindOrCreate(state); }
DeviceRasterState* GfxDeviceMetal::CreateRasterState(const GfxRasterState& state) { return m_StateCache.raster.FindOrCreate(state); }

void GfxDeviceMetal::SetRasterState(const DeviceRasterState* state)
{
    if (state == m_CurrentRaster)
        return;
    m_CurrentRaster = state;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetDepthState(const DeviceDepthState* state)
{
    if (state == m_CurrentDepth)
        return;
    m_CurrentDepth = state;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetStencilState(const DeviceStencilState* state, int32_t stencilRef)
{
    if (state == m_CurrentStencil && stencilRef == m_StencilRef)
        return;
    m_CurrentStencil = state;
    m_StencilRef = stencilRef;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetStencilRef(int32_t stencilRef)
{
    if (stencilRef == m_StencilRef)
        return;
    m_StencilRef = stencilRef;
    m_DepthStencilDirty = 1;
}

// --- Fixed-function state --------------------------------------------------------

void GfxDeviceMetal::SetInvertProjectionMatrix(bool invert)
{
    if ((m_InvertProjection != 0) == invert)
        return;
    GfxDevice::SetInvertProjectionMatrix(invert);
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetInvertCulling(bool invert)
{
    if ((m_InvertCulling != 0) == invert)
        return;
    m_InvertCulling = invert ? 1 : 0;
    m_StateDirty = 1;
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetForceCullMode(int32_t cullMode)
{
    if (cullMode == m_ForceCullMode)
        return;
    m_ForceCullMode = cullMode;
    m_StateDirty = 1;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetWireframe(bool enable)
{
    const uint8_t mode = enable ? 1 : 0;
    if (mode == m_FillMode)
        return;
    m_FillMode = mode;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetMirroredFaces(bool mirrored)
{
    const uint8_t flag = mirrored ? 1 : 0;
    if (flag == m_FrontFaceFlag)
        return;
    m_FrontFaceFlag = flag;
    m_RasterDirty = 1;
    m_DepthStencilDirty = 1;
}

void GfxDeviceMetal::SetGlobalDepthBias(float bias, float slopeBias)
{
    // Always dirty, even when equal: the caller expects the bias re-applied.
    GfxDevice::SetGlobalDepthBias(bias, slopeBias);
    m_StateDirty = 1;
    m_RasterDirty = 1;
}

void GfxDeviceMetal::SetViewport(const RectInt& rect)
{
    m_ViewportAsPassed = rect;
    RectInt flipped = rect;
    FlipRectForSurface(GetActiveRenderColorSurface(0), flipped);
    if (m_SinglePassStereo == 1)
        return;
    m_Viewport = flipped;
    m_ViewportDirty = true;
}

void GfxDeviceMetal::SetScissorRect(const RectInt& rect)
{
    m_ScissorEnabled = true;
    m_ScissorAsPassed = rect;
    RectInt flipped = rect;
    FlipRectForSurface(GetActiveRenderColorSurface(0), flipped);
    m_Scissor = flipped;
    m_ViewportDirty = true;
}

void GfxDeviceMetal::DisableScissor()
{
    const RenderSurfaceBase* s = GetActiveRenderColorSurface(0);
    if (s != nullptr)
    {
        const bool scaled = s->scaledWidth != 0 && s->scaledHeight != 0;
        m_Scissor = RectInt(0, 0, scaled ? s->scaledWidth : s->width, scaled ? s->scaledHeight : s->height);
        m_ScissorAsPassed = m_Scissor;
    }
    m_ViewportDirty = true;
    m_ScissorEnabled = false;
}

const DepthStencilStateMetal* GfxDeviceMetal::FindOrCreateDepthStencilState(const DepthStencilKey& key)
{
    return m_DepthStencilCache.Get(key, [](const DepthStencilKey& k) { return CreateMetalDepthStencilState(k); });
}

GfxDeviceMetal::AppliedState GfxDeviceMetal::ApplyDepthStencilAndRasterState(VkCommandBuffer cmd)
{
    AppliedState applied;
    const RenderSurfaceMetal* depth = static_cast<const RenderSurfaceMetal*>(m_Targets.depthSurface);
    const bool hasDepth = depth != nullptr && (depth->flags & kSurfaceCreateNoTexture) == 0 && depth->image != VK_NULL_HANDLE &&
        depth->vkFormat != VK_FORMAT_UNDEFINED;
    const bool hasStencil = hasDepth && (depth->vkFormat == VK_FORMAT_S8_UINT || depth->vkFormat == VK_FORMAT_D32_SFLOAT_S8_UINT ||
        depth->vkFormat == VK_FORMAT_D24_UNORM_S8_UINT || depth->vkFormat == VK_FORMAT_D16_UNORM_S8_UINT);
    if (m_DepthStencilDirty)
    {
        m_DepthStencilDirty = 0;
        applied.depthStencil = true;
        applied.key = MakeDepthStencilKey(m_CurrentDepth, m_CurrentStencil, m_InvertProjection != 0, hasDepth, hasStencil);
        const DepthStencilStateMetal* state = FindOrCreateDepthStencilState(applied.key);
        if (hasDepth && state != nullptr)
        {
            applied.depthStencilStateSet = true;
            vkCmdSetDepthTestEnable(cmd, state->depthTest);
            vkCmdSetDepthWriteEnable(cmd, state->depthWrite);
            vkCmdSetDepthCompareOp(cmd, state->depthCompare);
            vkCmdSetStencilTestEnable(cmd, state->frontStencil || state->backStencil ? VK_TRUE : VK_FALSE);
            const VkStencilOpState faces[2] = {state->front, state->back};
            const VkStencilFaceFlags flags[2] = {VK_STENCIL_FACE_FRONT_BIT, VK_STENCIL_FACE_BACK_BIT};
            for (int i = 0; i < 2; ++i)
            {
                vkCmdSetStencilOp(cmd, flags[i], faces[i].failOp, faces[i].passOp, faces[i].depthFailOp, faces[i].compareOp);
                vkCmdSetStencilCompareMask(cmd, flags[i], faces[i].compareMask);
                vkCmdSetStencilWriteMask(cmd, flags[i], faces[i].writeMask);
            }
        }
        applied.stencilRef = m_StencilRef;
        vkCmdSetStencilReference(cmd, VK_STENCIL_FACE_FRONT_AND_BACK, uint32_t(m_StencilRef));
    }
    if (m_CurrentRaster != nullptr && m_RasterDirty)
    {
        m_RasterDirty = 0;
        applied.raster = true;
        applied.rasterValues = ResolveRasterStateMetal(m_CurrentRaster->sourceState, m_ForceCullMode, m_FrontFaceFlag != 0,
            m_InvertProjection != 0, m_InvertCulling != 0, m_GlobalDepthBias, m_GlobalSlopeDepthBias);
        vkCmdSetCullMode(cmd, applied.rasterValues.cull);
        // The rule gives the winding for a target whose rows run top-down; rows run
        // bottom-up here (see the viewport below), as on the OpenGL ES device, which
        // mirrors it: the engine's clockwise front faces are counter-clockwise here.
        vkCmdSetFrontFace(cmd, applied.rasterValues.frontFace == VK_FRONT_FACE_CLOCKWISE ? VK_FRONT_FACE_COUNTER_CLOCKWISE
                                                                                           : VK_FRONT_FACE_CLOCKWISE);
        const bool bias = applied.rasterValues.depthBias != 0.0f || applied.rasterValues.slopeBias != 0.0f;
        vkCmdSetDepthBiasEnable(cmd, bias ? VK_TRUE : VK_FALSE);
        vkCmdSetDepthBias(cmd, applied.rasterValues.depthBias, 0.0f, applied.rasterValues.slopeBias);
        // Depth clip and the fill mode are pipeline state here (the pipeline key carries them).
    }
    return applied;
}

TextureMetalEntry* GfxDeviceMetal::GetDepthFallbackTexture()
{
    const TextureID id = DepthFallbackID();
    auto it = m_Textures.find(id);
    if (it != m_Textures.end())
        return it->second;
    TextureMetalEntry* entry = MakeTexture(id, 2, 4, 4, 1, VK_FORMAT_D32_SFLOAT, 0, 1);
    if (entry == nullptr)
        return nullptr;
    // Cleared outside passes, like every change of an image's contents.
    CloseOpenPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return nullptr;
    Barrier(cmd, entry->image, VK_IMAGE_ASPECT_DEPTH_BIT, entry->layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    const VkClearDepthStencilValue far {0.0f, 0};  // reversed depth: 0 is far
    const VkImageSubresourceRange range {VK_IMAGE_ASPECT_DEPTH_BIT, 0, 1, 0, 1};
    vkCmdClearDepthStencilImage(cmd, entry->image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &far, 1, &range);
    Barrier(cmd, entry->image, VK_IMAGE_ASPECT_DEPTH_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL);
    entry->layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    entry->samplerKey = SamplerKeyMetal {1, 1, 1, 1, 0, 0};
    return entry;
}

// --- Buffers ---------------------------------------------------------------------

VkPipeline GfxDeviceMetal::PrepareDraw(VkCommandBuffer cmd, const VertexDeclarationMetal* declaration, const uint32_t* strides,
    int32_t streamCount, int32_t topology)
{
    const GpuProgram* vp = m_Programs[kShaderVertex];
    const GpuProgram* fp = m_Programs[kShaderFragment];
    if (vp == nullptr || fp == nullptr || vp->implementationTag != 16 || fp->implementationTag != 16)
        return VK_NULL_HANDLE;
    GpuProgramMetal* vertex = const_cast<GpuProgramMetal*>(static_cast<const GpuProgramMetal*>(vp));
    GpuProgramMetal* fragment = const_cast<GpuProgramMetal*>(static_cast<const GpuProgramMetal*>(fp));
    // A program pair sits in both slots; its vertex program holds the fragment one.
    if (fragment == vertex && vertex->pairedFragment != nullptr)
        fragment = vertex->pairedFragment;
    if (!vertex->IsSupported() || !fragment->IsSupported())
        return VK_NULL_HANDLE;
    const VkPipelineLayout layout = vertex->pipelineLayout != VK_NULL_HANDLE ? vertex->pipelineLayout : m_DrawLayout;
    PipeKey key = MakePipeKey();
    key.vertexProgram = vertex->identity;
    key.fragmentProgram = fragment->identity;
    key.blend = m_CurrentBlend;
    key.declaration = declaration;
    for (int32_t i = 0; i < streamCount && i < 4; ++i)
        key.strides[i] = strides != nullptr ? strides[i] : 0;
    uint32_t samples = 1;
    // The pass's attachments as the pass opened them: surfaces without an image (a
    // depth-only pass's dummy colour) take no attachment.
    uint8_t colorCount = 0;
    for (uint32_t i = 0; i < m_Targets.colorCount && i < 8; ++i)
        if (const RenderSurfaceMetal* c = static_cast<const RenderSurfaceMetal*>(m_Targets.colorSurfaces[i]))
            if (c->view != VK_NULL_HANDLE)
            {
                key.colorFormats[colorCount++] = uint32_t(c->vkFormat);
                samples = std::max<uint32_t>(1, c->samples);
            }
    key.colorCount = colorCount;
    if (const RenderSurfaceMetal* d = static_cast<const RenderSurfaceMetal*>(m_Targets.depthSurface))
        if ((d->flags & kSurfaceCreateNoTexture) == 0 && d->image != VK_NULL_HANDLE)
        {
            key.depthFormat = uint32_t(d->vkFormat);
            samples = std::max<uint32_t>(samples, std::max<uint32_t>(1, d->samples));
        }
    key.samples = uint8_t(samples);
    key.topology = uint8_t(TranslateTopologyMetal(topology));
    if (vertex->patchType != 0)
    {
        // Programs with a patch type draw patches of their control points.
        key.tessellation = 1;
        key.topology = uint8_t(VK_PRIMITIVE_TOPOLOGY_PATCH_LIST);
    }
    // Without line fill on the device, wireframe draws filled rather than failing.
    key.fillMode = GetMetalCaps().wireframe ? m_FillMode : 0;
    const VkPipeline pipeline = vertex->GetPipelineState(key, *fragment, layout, m_PipelineCache);
    if (pipeline == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    if (pipeline != m_BoundPipeline)
    {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
        m_BoundPipeline = pipeline;
    }
    if (vertex->setLayout != VK_NULL_HANDLE && !BindDrawResources(cmd, *vertex, !m_DrawStateValid))
        return VK_NULL_HANDLE;
    if (!m_DrawStateValid)
    {
        m_RasterDirty = 1;
        m_DepthStencilDirty = 1;
        m_ViewportDirty = true;
        m_DrawStateValid = true;
    }
    if (m_CurrentRaster == nullptr)
        SetRasterState(CreateRasterState(GfxRasterState()));
    if (m_CurrentDepth == nullptr)
        SetDepthState(CreateDepthState(GfxDepthState()));
    ApplyDepthStencilAndRasterState(cmd);
    if (m_ViewportDirty)
    {
        m_ViewportDirty = false;
        // Engine rectangles count from the bottom; a negative height keeps clip-space Y up.
        const RenderSurfaceBase* first = m_Targets.colorCount > 0 ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
        const int32_t height = first != nullptr ? int32_t(SurfaceHeight(first)) >> std::min<int32_t>(m_Targets.mipLevel, 15) : 0;
        const RectInt& v = m_ViewportAsPassed;
        // Targets keep the OpenGL ES device's row order (row 0 the bottom of the picture,
        // as the display's present and the texture reads expect): the engine's rectangles,
        // counted from the bottom, are the framebuffer's rows as they stand.
        const VkViewport viewport {float(v.x), float(v.y), float(v.width), float(v.height), 0.0f, 1.0f};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        const RectInt s = m_ScissorEnabled ? m_ScissorAsPassed : RectInt(0, 0, first != nullptr ? int32_t(SurfaceWidth(first)) : 0, height);
        const int32_t top = std::max(0, s.y);
        const VkRect2D scissor {{std::max(0, s.x), top}, {uint32_t(std::max(0, s.width)), uint32_t(std::max(0, std::min(s.height, height - top)))}};
        vkCmdSetScissor(cmd, 0, 1, &scissor);
    }
    return pipeline;
}

VkCommandBuffer GfxDeviceMetal::BeginDraw(const VertexDeclarationMetal* declaration, const uint32_t* strides, int32_t streamCount,
    int32_t topology)
{
    if (m_Targets.colorCount + (m_Targets.depthSurface != nullptr ? 1 : 0) == 0)
        return VK_NULL_HANDLE;
    // Textures change layout outside passes: before the pass opens (or after it closes).
    PrepareDrawTextures();
    EnsureRenderPass();
    const VkCommandBuffer cmd = m_Context.GetCommandBuffer(false);
    if (cmd == VK_NULL_HANDLE || !PassOpen())
        return VK_NULL_HANDLE;
    if (PrepareDraw(cmd, declaration, strides, streamCount, topology) == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    return cmd;
}

void GfxDeviceMetal::CountDraw(int32_t topology, uint32_t count, uint32_t instances, bool firstOfBatch)
{
    ++m_DrawCount;
    GfxDeviceStats& stats = GetFrameStatsForWrite();
    ++stats.drawCalls;
    if (firstOfBatch)
        ++stats.batchedObjects;
    stats.primitives += int64_t(instances) * PrimitiveCountFromIndices(topology, count);
    stats.vertices += int64_t(instances) * count;
}

namespace
{
// Whether `size` bytes of arguments at `offset` lie inside the buffer (offsets are 4-aligned).
bool IndirectArgumentsFit(const BufferMetal* buffer, uint32_t offset, uint32_t size)
{
    if (buffer == nullptr || buffer->GetVkBuffer() == VK_NULL_HANDLE || (offset & 3) != 0)
        return false;
    const uint64_t available = buffer->pageSize - buffer->dataOffset;
    return offset <= available && size <= available - offset;
}

// The first index of `count` indices from `firstIndexByte` into the buffer; false when
// they run past its end (they are not drawn).
bool IndexRangeFits(const BufferMetal& index, uint64_t firstIndexByte, uint64_t count, uint64_t& first)
{
    const uint64_t indexSize = index.desc.stride == 4 ? 4 : 2;
    const uint64_t total = index.desc.size / indexSize;
    first = firstIndexByte / indexSize;
    return first <= total && count <= total - first;
}
}

const GpuProgramMetal* GfxDeviceMetal::TessellatedVertexProgram() const
{
    const GpuProgram* vp = m_Programs[kShaderVertex];
    if (vp == nullptr || vp->implementationTag != 16)
        return nullptr;
    const GpuProgramMetal* vertex = static_cast<const GpuProgramMetal*>(vp);
    return vertex->patchType != 0 ? vertex : nullptr;
}

void GfxDeviceMetal::DrawTessellatedWithOverlay(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    const GpuProgramMetal* program = TessellatedVertexProgram();
    const int32_t overlay = program != nullptr ? program->overlayMode : 0;
    const uint8_t fillMode = m_FillMode;
    if (overlay == 1 && fillMode == 0)
        m_FillMode = 1;
    DrawTessellated(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
    if (overlay == 2)
    {
        // The lines once more over the filled patches, added, whatever the depth.
        const DeviceBlendState* blendBefore = m_CurrentBlend;
        const DeviceDepthState* depthBefore = m_CurrentDepth;
        GfxBlendState blend = blendBefore != nullptr ? blendBefore->sourceState : GfxBlendState();
        for (GfxBlendTarget& t : blend.renderTarget)
        {
            t.srcBlend = t.srcBlendAlpha = kBlendSrcAlpha;
            t.dstBlend = t.dstBlendAlpha = kBlendOne;
            t.blendOp = t.blendOpAlpha = kBlendOpAdd;
        }
        GfxDepthState depth = depthBefore != nullptr ? depthBefore->sourceState : GfxDepthState();
        depth.depthFunc = kFuncAlways;
        SetBlendState(CreateBlendState(blend));
        SetDepthState(CreateDepthState(depth));
        m_FillMode = 1;
        DrawTessellated(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
        SetBlendState(blendBefore);
        SetDepthState(depthBefore);
    }
    m_FillMode = fillMode;
}

void GfxDeviceMetal::DrawTessellated(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    const GpuProgramMetal* program = TessellatedVertexProgram();
    const uint32_t cpp = program != nullptr ? program->patchControlPoints : 0;
    if (cpp == 0 || ranges == nullptr || rangeCount <= 0)
        return;
    BufferMetal* index = nullptr;
    const VkCommandBuffer cmd = BeginBufferDraw(static_cast<const VertexDeclarationMetal*>(declaration), strides, streamCount,
        ranges[0].topology, indexBuffer, vertexStreams, index);
    if (cmd == VK_NULL_HANDLE)
        return;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        const uint32_t instances = std::max(1u, range.instanceCount);
        // Whole patches of the range's control points.
        const uint32_t controlPoints = index != nullptr ? range.indexCount : range.vertexCount;
        const uint32_t patches = controlPoints / cpp;
        if (patches == 0)
            continue;
        if (index != nullptr)
        {
            uint64_t first = 0;
            if (!IndexRangeFits(*index, range.firstIndexByte, uint64_t(patches) * cpp, first))
                continue;
            vkCmdDrawIndexed(cmd, patches * cpp, instances, uint32_t(first), range.baseVertex, range.baseInstance);
        }
        else
            vkCmdDraw(cmd, patches * cpp, instances, range.firstVertex, range.baseInstance);
        ++m_DrawCount;
        GfxDeviceStats& stats = GetFrameStatsForWrite();
        ++stats.drawCalls;
        if (r == 0)
            ++stats.batchedObjects;
        stats.primitives += int64_t(instances) * patches;
        stats.vertices += int64_t(instances) * patches * cpp;
    }
}

VkCommandBuffer GfxDeviceMetal::BeginBufferDraw(const VertexDeclarationMetal* declaration, const uint32_t* strides, int32_t streamCount,
    int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, BufferMetal*& index)
{
    index = nullptr;
    const VkCommandBuffer cmd = BeginDraw(declaration, strides, streamCount, topology);
    if (cmd == VK_NULL_HANDLE || !BindDrawBuffers(cmd, indexBuffer, vertexStreams, streamCount, index))
    {
        ++m_PassStats.skippedDraws;
        return VK_NULL_HANDLE;
    }
    return cmd;
}

bool GfxDeviceMetal::BindDrawBuffers(VkCommandBuffer cmd, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, int32_t streamCount,
    BufferMetal*& index)
{
    // The engine's draws carry at most four streams (as on the OpenGL ES device); more are refused.
    if (streamCount < 0 || streamCount > kMaxVertexStreams)
        return false;
    VkBuffer buffers[kMaxVertexStreams] = {};
    VkDeviceSize offsets[kMaxVertexStreams] = {};
    const int32_t streams = streamCount;
    for (int32_t i = 0; i < streams; ++i)
    {
        BufferMetal* b = vertexStreams != nullptr ? static_cast<BufferMetal*>(vertexStreams[i]) : nullptr;
        if (b == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
            return false;
        b->MarkUsed();
        buffers[i] = b->GetVkBuffer();
        offsets[i] = b->dataOffset;
    }
    if (streams > 0)
        vkCmdBindVertexBuffers(cmd, 0, uint32_t(streams), buffers, offsets);
    index = static_cast<BufferMetal*>(indexBuffer);
    if (index != nullptr && index->GetVkBuffer() == VK_NULL_HANDLE)
        index = nullptr;
    if (index != nullptr)
    {
        index->MarkUsed();
        vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset, index->desc.stride == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    }
    return true;
}

void GfxDeviceMetal::DrawPrimitives(int32_t topology, uint32_t vertexCount, uint32_t instanceCount, uint32_t)
{
    if (TessellatedVertexProgram() != nullptr)
    {
        DrawBuffersRange range;
        range.topology = topology;
        range.vertexCount = vertexCount;
        range.instanceCount = instanceCount;
        DrawTessellatedWithOverlay(nullptr, nullptr, nullptr, 0, &range, 1, nullptr);
        return;
    }
    const VkCommandBuffer cmd = BeginDraw(nullptr, nullptr, 0, topology);
    if (cmd == VK_NULL_HANDLE)
    {
        ++m_PassStats.skippedDraws;
        return;
    }
    const uint32_t instances = std::max(1u, instanceCount);
    vkCmdDraw(cmd, vertexCount, instances, 0, 0);
    CountDraw(topology, vertexCount, instances, true);
}

void GfxDeviceMetal::DrawIndexedPrimitives(int32_t topology, GfxBuffer* indexBuffer, uint32_t indexCount, uint32_t instanceCount,
    uint32_t firstIndex)
{
    BufferMetal* index = static_cast<BufferMetal*>(indexBuffer);
    if (index == nullptr || index->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    const uint32_t indexSize = index->desc.stride == 4 ? 4 : 2;
    uint64_t first = 0;
    if (!IndexRangeFits(*index, uint64_t(firstIndex) * indexSize, indexCount, first))
        return;
    if (TessellatedVertexProgram() != nullptr)
    {
        DrawBuffersRange range;
        range.topology = topology;
        range.firstIndexByte = firstIndex * indexSize;
        range.indexCount = indexCount;
        range.instanceCount = instanceCount;
        DrawTessellatedWithOverlay(indexBuffer, nullptr, nullptr, 0, &range, 1, nullptr);
        return;
    }
    const VkCommandBuffer cmd = BeginDraw(nullptr, nullptr, 0, topology);
    if (cmd == VK_NULL_HANDLE)
    {
        ++m_PassStats.skippedDraws;
        return;
    }
    index->MarkUsed();
    vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset, indexSize == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    const uint32_t instances = std::max(1u, instanceCount);
    vkCmdDrawIndexed(cmd, indexCount, instances, firstIndex, 0, 0);
    CountDraw(topology, indexCount, instances, true);
}

void GfxDeviceMetal::DrawPrimitivesIndirect(int32_t topology, GfxBuffer* arguments, uint32_t byteOffset)
{
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    // {vertex count, instance count, first vertex, first instance}: refused unless all inside the buffer.
    if (!IndirectArgumentsFit(args, byteOffset, 16))
        return;
    const VkCommandBuffer cmd = BeginDraw(nullptr, nullptr, 0, topology);
    if (cmd == VK_NULL_HANDLE)
    {
        ++m_PassStats.skippedDraws;
        return;
    }
    args->MarkUsed();
    vkCmdDrawIndirect(cmd, args->GetVkBuffer(), args->dataOffset + byteOffset, 1, 16);
    ++m_DrawCount;
}

void GfxDeviceMetal::DrawIndexedPrimitivesIndirect(int32_t topology, GfxBuffer* indexBuffer, GfxBuffer* arguments, uint32_t byteOffset)
{
    BufferMetal* index = static_cast<BufferMetal*>(indexBuffer);
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    if (index == nullptr || index->GetVkBuffer() == VK_NULL_HANDLE || !IndirectArgumentsFit(args, byteOffset, 20))
        return;
    const VkCommandBuffer cmd = BeginDraw(nullptr, nullptr, 0, topology);
    if (cmd == VK_NULL_HANDLE)
    {
        ++m_PassStats.skippedDraws;
        return;
    }
    index->MarkUsed();
    args->MarkUsed();
    vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset, index->desc.stride == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
    vkCmdDrawIndexedIndirect(cmd, args->GetVkBuffer(), args->dataOffset + byteOffset, 1, 20);
    ++m_DrawCount;
}

void GfxDeviceMetal::DrawBuffersIndirect(GfxBuffer* indexBuffer, uint8_t indexFormat, GfxBuffer* const* vertexStreams,
    const uint32_t* strides, int32_t streamCount, GfxBuffer* arguments, uint32_t argumentOffset, int32_t topology,
    VertexDeclaration* declaration)
{
    BufferMetal* args = static_cast<BufferMetal*>(arguments);
    const BufferMetal* indices = static_cast<const BufferMetal*>(indexBuffer);
    // An index buffer without storage would turn the indexed arguments into others.
    if (declaration == nullptr || streamCount < 0 || (indices != nullptr && indices->GetVkBuffer() == VK_NULL_HANDLE))
        return;
    // Indexed {count, instances, first index, vertex offset, first instance}, else
    // {count, instances, first vertex, first instance}: all inside the buffer.
    if (!IndirectArgumentsFit(args, argumentOffset, indices != nullptr ? 20 : 16))
        return;
    BufferMetal* index = nullptr;
    const VkCommandBuffer cmd = BeginBufferDraw(static_cast<const VertexDeclarationMetal*>(declaration), strides, streamCount,
        topology, indexBuffer, vertexStreams, index);
    if (cmd == VK_NULL_HANDLE)
        return;
    args->MarkUsed();
    if (index != nullptr)
    {
        if ((indexFormat == 2 || indexFormat == 4) && indexFormat != (index->desc.stride == 4 ? 4 : 2))
            vkCmdBindIndexBuffer(cmd, index->GetVkBuffer(), index->dataOffset, indexFormat == 4 ? VK_INDEX_TYPE_UINT32 : VK_INDEX_TYPE_UINT16);
        vkCmdDrawIndexedIndirect(cmd, args->GetVkBuffer(), args->dataOffset + argumentOffset, 1, 20);
    }
    else
        vkCmdDrawIndirect(cmd, args->GetVkBuffer(), args->dataOffset + argumentOffset, 1, 16);
    ++m_DrawCount;
}

void GfxDeviceMetal::DrawBuffers(GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, const DrawBuffersRange* ranges, int32_t rangeCount, VertexDeclaration* declaration)
{
    const VertexDeclarationMetal* decl = static_cast<const VertexDeclarationMetal*>(declaration);
    if (TessellatedVertexProgram() != nullptr)
    {
        DrawTessellatedWithOverlay(indexBuffer, vertexStreams, strides, streamCount, ranges, rangeCount, declaration);
        return;
    }
    if (ranges == nullptr || rangeCount <= 0)
    {
        ++m_PassStats.skippedDraws;
        return;
    }
    // Ranges of one call share the topology class of the first.
    BufferMetal* index = nullptr;
    const VkCommandBuffer cmd = BeginBufferDraw(decl, strides, streamCount, ranges[0].topology, indexBuffer, vertexStreams, index);
    if (cmd == VK_NULL_HANDLE)
        return;
    for (int32_t r = 0; r < rangeCount; ++r)
    {
        const DrawBuffersRange& range = ranges[r];
        const uint32_t instances = std::max(1u, range.instanceCount);
        if (index != nullptr)
        {
            uint64_t first = 0;
            if (!IndexRangeFits(*index, range.firstIndexByte, range.indexCount, first))
                continue;
            vkCmdDrawIndexed(cmd, range.indexCount, instances, uint32_t(first), range.baseVertex, range.baseInstance);
            CountDraw(range.topology, range.indexCount, instances, r == 0);
        }
        else
        {
            vkCmdDraw(cmd, range.vertexCount, instances, range.firstVertex, range.baseInstance);
            CountDraw(range.topology, range.vertexCount, instances, r == 0);
        }
    }
}

void GfxDeviceMetal::SetConstantBufferData(uint64_t key, const void* data, uint32_t size)
{
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->WriteConstantBufferByKey(key, data, size);
}

GfxBuffer* GfxDeviceMetal::CreateBuffer(const GfxBufferDesc& desc)
{
    BufferMetal* buffer = new BufferMetal();
    buffer->desc = desc;
    buffer->device = this;
    ++m_LiveBuffers;
    return buffer;
}

GfxBuffer* GfxDeviceMetal::CreateBufferWithScratchMemory(DynamicVBOScratchMemory** outScratch, uint64_t size, uint32_t target)
{
    // Dynamic geometry borrows the general scratch buffer's memory chunk by chunk:
    // no buffer is made per chunk and none is copied when the GPU still reads the last one.
    MetalDynamicVBOScratchMemory* scratch = new MetalDynamicVBOScratchMemory(m_Scratch[0]);
    GfxBufferDesc desc;
    desc.size = size;
    desc.target = target;
    desc.mode = kGfxBufferModeDynamic;
    BufferMetal* buffer = static_cast<BufferMetal*>(CreateBuffer(desc));
    buffer->WrapScratch(scratch->GetAllocation());
    if (outScratch != nullptr)
        *outScratch = scratch;
    else
        delete scratch;
    return buffer;
}

void GfxDeviceMetal::UpdateBuffer(GfxBuffer* buffer, const void* data, uint32_t)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b != nullptr)
        b->Initialize(data);
}

void* GfxDeviceMetal::BeginBufferWrite(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr)
        return nullptr;
    // A scratch-backed buffer has memory only once a chunk was acquired.
    if (b->GetVkBuffer() == VK_NULL_HANDLE && (b->wrapsScratch || !b->Initialize(nullptr)))
        return nullptr;
    if (offset > b->desc.size || (size != 0 && size > b->desc.size - offset))
        return nullptr;
    return b->Map(b->dataOffset + offset, size == 0 ? b->desc.size - offset : size);
}

void GfxDeviceMetal::EndBufferWrite(GfxBuffer* buffer, uint64_t bytesWritten)
{
    if (BufferMetal* b = static_cast<BufferMetal*>(buffer))
        b->Unmap(bytesWritten);
}

void* GfxDeviceMetal::BeginBufferWriteThreadable(GfxBuffer* buffer, uint64_t offset, uint64_t size)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    // All storage is host-visible, so a direct write never waits for the GPU.
    if (b == nullptr || b->desc.mode != kMetalBufferUsageDirect || b->GetVkBuffer() == VK_NULL_HANDLE)
        return nullptr;
    if (offset > b->desc.size || (size != 0 && size > b->desc.size - offset))
        return nullptr;
    return b->Map(b->dataOffset + offset, size == 0 ? b->desc.size - offset : size);
}

void GfxDeviceMetal::EndBufferWriteThreadable(GfxBuffer* buffer, uint64_t bytesWritten)
{
    if (BufferMetal* b = static_cast<BufferMetal*>(buffer))
        b->Unmap(bytesWritten);
}

void GfxDeviceMetal::DeleteBuffer(GfxBuffer* buffer)
{
    if (buffer == nullptr)
        return;
    --m_LiveBuffers;
    // A deleted buffer is no kernel's or random-write target's any more.
    for (BufferMetal** table : {m_RandomWriteBuffers, m_ComputeBuffers})
        for (int i = 0; i < 8; ++i)
            if (table[i] == buffer)
                table[i] = nullptr;
    delete static_cast<BufferMetal*>(buffer);
}

void GfxDeviceMetal::SetBufferName(GfxBuffer* buffer, const char* name)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr)
        return;
    b->name = name != nullptr ? name : "";
    b->ApplyLabel();
}

void* GfxDeviceMetal::GetNativeTexturePointer(TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return nullptr;
    TextureMetalEntry& e = *it->second;
    if (e.surface != nullptr)
    {
        const VkImage image = e.surface->resolveImage != VK_NULL_HANDLE ? e.surface->resolveImage : e.surface->image;
        return reinterpret_cast<void*>(image);
    }
    e.nativePointerTaken = true;
    return reinterpret_cast<void*>(e.image);
}

void GfxDeviceMetal::RegisterNativeTexture(TextureID id, void* nativeTexture)
{
    const VkImage image = reinterpret_cast<VkImage>(nativeTexture);
    TextureMetalEntry* source = nullptr;
    for (const auto& [known, entry] : m_Textures)
        if (entry->surface == nullptr && entry->image == image && image != VK_NULL_HANDLE)
            source = entry;
    // A Vulkan image says nothing of its own format or size: only images of this
    // device, whose shape it knows, can be sampled through another ID.
    if (source == nullptr)
    {
        ErrorString(FormatText("Cannot wrap native texture %p: it is not an image of this graphics device", nativeTexture));
        DeleteTexture(id);
        return;
    }
    if (FindTexture(id) == source)
        return;
    DeleteTexture(id);
    ++source->references;
    source->nativePointerTaken = true;
    SetTextureEntry(id, source);
}

void GfxDeviceMetal::UnregisterNativeTexture(TextureID id) { DeleteTexture(id); }

void* GfxDeviceMetal::GetNativeBufferPointer(GfxBuffer* buffer)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return nullptr;
    b->MarkUsed();
    return reinterpret_cast<void*>(b->GetVkBuffer());
}

void GfxDeviceMetal::WaitForGPUWrite(BufferMetal&, uint64_t& serial)
{
    if (serial == 0)
        return;
    if (serial > m_Context.GetSubmittedSerial())
    {
        EndCurrentRenderPass();
        m_Context.Submit(MetalCommandContext::kWaitNone, false);
    }
    m_Context.WaitForSerial(serial);
    m_Context.RetireCompleted();
    serial = 0;
}

void GfxDeviceMetal::SetComputeBufferData(GfxBuffer* buffer, const void* data, uint32_t size, uint32_t offset)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || data == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    if (offset > b->desc.size || size > b->desc.size - offset)
        return;
    WaitForGPUWrite(*b, b->lastGPUWrite);
    WaitForGPUWrite(*b, b->lastCounterWrite);
    b->gpuWritten = 0;
    if (uint8_t* p = b->Map(b->dataOffset + offset, size))
    {
        std::memcpy(p, data, size);
        b->Unmap(size);
    }
}

void GfxDeviceMetal::GetComputeBufferData(GfxBuffer* buffer, void* destination, uint32_t size, uint32_t offset)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || destination == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    WaitForGPUWrite(*b, b->lastGPUWrite);
    b->gpuWritten = 0;
    const uint64_t count = ClampBufferRead(b->pageSize - b->dataOffset, offset, size);
    if (count > 0)
        std::memcpy(destination, b->current->contents + b->dataOffset + offset, size_t(count));
}

void GfxDeviceMetal::SetBufferCounterValue(GfxBuffer* buffer, uint32_t value)
{
    BufferMetal* b = static_cast<BufferMetal*>(buffer);
    if (b == nullptr || !b->hasCounter || b->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    WaitForGPUWrite(*b, b->lastCounterWrite);
    if (uint8_t* p = b->Map(0, 4))
    {
        std::memcpy(p, &value, 4);
        b->Unmap(4);
    }
}

void GfxDeviceMetal::CopyBufferCounterValue(GfxBuffer* source, GfxBuffer* destination, uint32_t offset)
{
    BufferMetal* s = static_cast<BufferMetal*>(source);
    BufferMetal* d = static_cast<BufferMetal*>(destination);
    if (s == nullptr || d == nullptr || s->GetVkBuffer() == VK_NULL_HANDLE || d->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    if (d->dataOffset + offset > d->pageSize || d->pageSize - d->dataOffset - offset < 4)
        return;
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return;
    s->MarkUsed();
    d->MarkUsed();
    const VkBufferCopy region {0, d->dataOffset + offset, 4};
    vkCmdCopyBuffer(cmd, s->GetVkBuffer(), d->GetVkBuffer(), 1, &region);
    d->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
    d->gpuWritten = 1;
}

void GfxDeviceMetal::CopyBuffer(GfxBuffer* source, GfxBuffer* destination)
{
    BufferMetal* s = static_cast<BufferMetal*>(source);
    BufferMetal* d = static_cast<BufferMetal*>(destination);
    if (s == nullptr || d == nullptr || s == d || s->GetVkBuffer() == VK_NULL_HANDLE || d->GetVkBuffer() == VK_NULL_HANDLE)
        return;
    const uint64_t bytes = std::min(s->pageSize - s->dataOffset, d->pageSize - d->dataOffset);
    EndCurrentRenderPass();
    const VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE || bytes == 0)
        return;
    s->MarkUsed();
    d->MarkUsed();
    const VkBufferCopy region {s->dataOffset, d->dataOffset, bytes};
    vkCmdCopyBuffer(cmd, s->GetVkBuffer(), d->GetVkBuffer(), 1, &region);
    // Later reads of the destination in this command buffer see the copy.
    VkMemoryBarrier barrier = MakeVk<VkMemoryBarrier>(VK_STRUCTURE_TYPE_MEMORY_BARRIER);
    barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
    barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_HOST_READ_BIT;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT | VK_PIPELINE_STAGE_HOST_BIT, 0, 1,
        &barrier, 0, nullptr, 0, nullptr);
    d->lastGPUWrite = m_Context.GetSubmittedSerial() + 1;
    d->gpuWritten = 1;
}

// --- Render surfaces -------------------------------------------------------------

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
    const uint32_t samples = SurfaceImageSamples(s);
    VkImageCreateInfo info = MakeVk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = s->dimension == 3 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {width, height, s->dimension == 3 ? std::max<uint32_t>(1, s->depth) : 1u};
    info.mipLevels = samples > 1 ? 1 : std::max<uint32_t>(1, s->mipCount);
    info.arrayLayers = s->dimension == 3 ? 1 : s->layers;
    info.samples = VkSampleCountFlagBits(samples);
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT |
        (color ? VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT : VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT);
    if (samples == 1)
        info.usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (s->dimension == 4)
        info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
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
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    return info;
}

bool GfxDeviceMetal::CreateSurfaceMainTexture(RenderSurfaceMetal* s, VkFormat format, bool color)
{
    s->vkFormat = format;
    s->layers = s->dimension == 4 ? 6 : (s->dimension == 5 ? std::max<uint32_t>(1, s->depth) : 1);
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
    const bool made = NewMetalTexture(info, true, s->image, s->memory, s->heapRange);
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
    if (info.samples != VK_SAMPLE_COUNT_1_BIT && (color || (GetMetalCaps().depthResolve && (s->flags & 0x4000u) == 0)))
        return CreateResolveTexture(s, info);
    return true;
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
    if (!NewMetalTexture(info, true, s->resolveImage, s->resolveMemory, s->resolveHeapRange))
        return false;
    s->ownResolveLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    s->resolveView = MakeView(s->resolveImage, VK_IMAGE_VIEW_TYPE_2D, info.format, 1, 1, false);
    return s->resolveView != VK_NULL_HANDLE;
}

uint8_t SurfaceSampleCount(int32_t requested, uint32_t supportedCounts)
{
    const int32_t count = std::clamp(requested, 1, 4);
    const bool powerOfTwo = (count & (count - 1)) == 0;
    return powerOfTwo && (supportedCounts & uint32_t(count)) != 0 ? uint8_t(count) : 4;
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
    const bool made = s->isColor ? CreateColorRenderSurfacePlatform(s, int32_t(graphicsFormat)) : CreateDepthRenderSurfacePlatform(s, depthKind);
    if (!made)
        ErrorStringMsg("Vulkan: a render surface could not be made again at %ux%u", width, height);
    s->needsInitialClear = made && hadImages;
}

bool GfxDeviceMetal::CreateColorRenderSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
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
    RegisterRenderSurfaceTexture(s, 0, uint32_t(format));
    return true;
}

bool GfxDeviceMetal::CreateDepthRenderSurfacePlatform(RenderSurfaceBase* surface, int32_t format)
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
    RegisterRenderSurfaceTexture(s, 0, uint32_t(format));
    return true;
}

void GfxDeviceMetal::RegisterRenderSurfaceTexture(RenderSurfaceMetal* s, TextureID previous, uint32_t graphicsFormat)
{
    if (s->textureID == 0 || s->image == VK_NULL_HANDLE)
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
        const bool resolved = s->resolveImage != VK_NULL_HANDLE;
        const uint32_t levels = resolved ? 1u : std::max<uint32_t>(1, s->mipCount);
        const VkImageViewType type = s->dimension == 4 ? VK_IMAGE_VIEW_TYPE_CUBE
            : s->dimension == 5                         ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
            : s->dimension == 3                         ? VK_IMAGE_VIEW_TYPE_3D
                                                        : VK_IMAGE_VIEW_TYPE_2D;
        if ((type != VK_IMAGE_VIEW_TYPE_2D || levels > 1) && (resolved || SurfaceImageSamples(s) == 1))
            sampledView = MakeView(resolved ? s->resolveImage : s->image, type, s->vkFormat, levels, std::max<uint32_t>(1, s->layers),
                false, resolved ? 0 : SurfaceViewUsage(s));
    }
    else
    {
        const VkImage sampled = s->resolveImage != VK_NULL_HANDLE ? s->resolveImage : (s->samples <= 1 ? s->image : VK_NULL_HANDLE);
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
    DeleteTexture(s->textureID);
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
    SetTextureEntry(s->textureID, entry);
}

void GfxDeviceMetal::CopyRenderSurfaceDesc(RenderSurfaceBase* dst, const RenderSurfaceBase* src)
{
    RenderSurfaceMetal* to = static_cast<RenderSurfaceMetal*>(dst);
    RenderSurfaceMetal* from = static_cast<RenderSurfaceMetal*>(const_cast<RenderSurfaceBase*>(src));
    if (to == from || to == nullptr || from == nullptr)
        return;
    // The copy holds the source's images with it: what it held before is let go, and
    // the images are freed when the last record holding them is destroyed.
    if (to->image != VK_NULL_HANDLE || to->resolveImage != VK_NULL_HANDLE)
        DestroyRenderSurfacePlatform(to);
    const bool holdsImages = from->image != VK_NULL_HANDLE || from->resolveImage != VK_NULL_HANDLE;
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
        RegisterRenderSurfaceTexture(s, previous, uint32_t(s->format));
}

void GfxDeviceMetal::DestroyRenderSurfacePlatform(RenderSurfaceBase* surface)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr)
        return;
    // The GPU may still use the images (and the entry's own view): everything submitted finishes first.
    if (s->image != VK_NULL_HANDLE || s->resolveImage != VK_NULL_HANDLE)
    {
        for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
            if (m_Targets.colorSurfaces[i] == s)
                EndCurrentRenderPass();
        if (m_Targets.depthSurface == s)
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
        s->image = s->resolveImage = VK_NULL_HANDLE;
        s->memory = s->resolveMemory = VK_NULL_HANDLE;
        s->heapRange = s->resolveHeapRange = MetalHeapRange {};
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
    if (s->resolveImage != VK_NULL_HANDLE) vkDestroyImage(device, s->resolveImage, nullptr);
    if (s->resolveMemory != VK_NULL_HANDLE) vkFreeMemory(device, s->resolveMemory, nullptr);
    if (m_Heaps != nullptr)
    {
        m_Heaps->ReleaseTexture(s->heapRange);
        m_Heaps->ReleaseTexture(s->resolveHeapRange);
    }
    s->view = s->resolveView = VK_NULL_HANDLE;
    s->image = s->resolveImage = VK_NULL_HANDLE;
    s->memory = s->resolveMemory = VK_NULL_HANDLE;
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
        DeallocRenderSurface(m_DisplayColor);
        DeallocRenderSurface(m_DisplayDepth);
        m_DisplayColor = m_DisplayDepth = nullptr;
        return;
    }
    m_BackBufferColor = m_DisplayColor;
    m_BackBufferDepth = m_DisplayDepth;
    SedgeSetMainDisplayRenderSurfacesMTL(m_DisplayColor, m_DisplayDepth);
    m_Targets.colorSurfaces[0] = m_DisplayColor;
    m_Targets.depthSurface = m_DisplayDepth;
    m_Targets.colorCount = 1;
}

void GfxDeviceMetal::DestroyEngineSurfacesMTL()
{
    if (SedgeMainDisplayColorSurface() == m_DisplayColor)
        SedgeSetMainDisplayRenderSurfacesMTL(nullptr, nullptr);
    for (RenderSurfaceMetal** s : {&m_DisplayColor, &m_DisplayDepth})
    {
        if (*s == nullptr)
            continue;
        DestroyRenderSurfacePlatform(*s);
        DeallocRenderSurface(*s);
        *s = nullptr;
    }
}

bool GfxDeviceMetal::CreateDisplayBuffersMTL(int32_t width, int32_t height)
{
    m_DisplayColor->width = m_DisplayColor->scaledWidth = uint16_t(width);
    m_DisplayColor->height = m_DisplayColor->scaledHeight = uint16_t(height);
    return CreateColorRenderSurfacePlatform(m_DisplayColor, 8);
}

bool GfxDeviceMetal::CreateDepthBufferMTL(int32_t width, int32_t height)
{
    m_DisplayDepth->width = m_DisplayDepth->scaledWidth = uint16_t(width);
    m_DisplayDepth->height = m_DisplayDepth->scaledHeight = uint16_t(height);
    return CreateDepthRenderSurfacePlatform(m_DisplayDepth, 2);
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
    if (!CreateDisplayBuffersMTL(width, height) || !CreateDepthBufferMTL(width, height))
    {
        DestroyRenderBuffersMTL();
        return false;
    }
    return true;
}

bool GfxDeviceMetal::ResolveDisplayMTL()
{
    RenderSurfaceMetal* s = m_DisplayColor;
    if (s == nullptr || s->samples <= 1 || s->resolveImage == VK_NULL_HANDLE)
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
    vkCmdResolveImage(cmd, s->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, s->resolveImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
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

uint16_t GfxDeviceMetal::GetActiveRenderTargetWidth() const
{
    const RenderSurfaceBase* s = m_Targets.colorCount > 0 && m_Targets.colorSurfaces[0] != nullptr ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
    return s != nullptr ? SurfaceWidth(s) : 0;
}

uint16_t GfxDeviceMetal::GetActiveRenderTargetHeight() const
{
    const RenderSurfaceBase* s = m_Targets.colorCount > 0 && m_Targets.colorSurfaces[0] != nullptr ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
    return s != nullptr ? SurfaceHeight(s) : 0;
}

RenderSurfaceBase* GfxDeviceMetal::GetActiveRenderColorSurface(int32_t index) const
{
    if (index < 0 || index >= int32_t(m_Targets.colorCount) || index >= kMaxSupportedRenderTargets)
        return nullptr;
    return m_Targets.colorSurfaces[index];
}

// --- Render targets and passes ----------------------------------------------------

void GfxDeviceMetal::SetRenderTargetsImpl(const RenderTargetSetup& setup)
{
    if (setup.colorCount > kMaxSupportedRenderTargets)
    {
        ErrorString("SetRenderTargets: more than 8 colour attachments");
        return;
    }
    ++m_PassStats.targetSwitches;
    ApplyRenderTargets(setup);
    SplitCommandBuffer();
}

void GfxDeviceMetal::SplitCommandBuffer()
{
    // With command-buffer splitting each change of targets sends the work so far (the
    // pass has ended already).
    if (GetMetalCaps().commandBufferSplitting)
        m_Context.SubmitWhenEncoderEnds();
}

void GfxDeviceMetal::SetRenderTargetSetup(const RenderTargetSetup& setup)
{
    m_Targets = setup;
    for (uint32_t i = 0; i < setup.colorCount; ++i)
        m_Targets.colorSurfaces[i] = GetRenderSurfaceForBinding(setup.colorSurfaces[i]);
    m_Targets.depthSurface = GetRenderSurfaceForBinding(setup.depthSurface);
    // Targets whose images lie in a heap may alias others: the encoders are fenced.
    const auto inHeap = [](const RenderSurfaceBase* s) {
        const RenderSurfaceMetal* m = static_cast<const RenderSurfaceMetal*>(s);
        return m != nullptr && (m->heapRange.heap != nullptr || m->resolveHeapRange.heap != nullptr);
    };
    bool heap = inHeap(m_Targets.depthSurface);
    for (uint32_t i = 0; i < m_Targets.colorCount && !heap; ++i)
        heap = inHeap(m_Targets.colorSurfaces[i]);
    if (heap && GetMetalCaps().fences)
        m_Context.SetHeapFlag();
}

void GfxDeviceMetal::ApplyRenderTargets(const RenderTargetSetup& setup)
{
    EndCurrentRenderPass();
    SetRenderTargetSetup(setup);
    const RenderSurfaceBase* first = setup.colorCount > 0 ? m_Targets.colorSurfaces[0] : m_Targets.depthSurface;
    if (first != nullptr)
    {
        const bool scaled = first->scaledWidth != 0 && first->scaledHeight != 0;
        const int32_t mip = std::min<int32_t>(setup.mipLevel, 15);
        m_Viewport = RectInt(0, 0, (scaled ? first->scaledWidth : first->width) >> mip, (scaled ? first->scaledHeight : first->height) >> mip);
        m_ViewportAsPassed = m_Viewport;
        m_Scissor = m_Viewport;
        m_ScissorAsPassed = m_Viewport;
        m_ViewportDirty = true;
    }
}

void ComputeAttachmentRemaps(const SubPass& subPass, uint32_t depth, uint32_t& inputRemap, uint32_t& outputRemap)
{
    inputRemap = outputRemap = 0;
    for (uint32_t i = 0; i < 8; ++i)
    {
        uint32_t entry = i;
        if (i < subPass.colorAttachments.size())
        {
            entry = uint32_t(subPass.colorAttachments[i]);
            if (entry > depth)
                --entry;
        }
        outputRemap |= (entry & 0xf) << (28 - 4 * i);
    }
    for (uint32_t j = 0; j < 8; ++j)
    {
        uint32_t entry = j;
        if (j < subPass.inputAttachments.size())
        {
            entry = uint32_t(subPass.inputAttachments[j]);
            if (entry == depth)
                entry = 7;
            if (entry > depth)
                --entry;
        }
        inputRemap |= (entry & 0xf) << (28 - 4 * j);
    }
}

void GfxDeviceMetal::BeginRenderPassImpl(const RenderPassSetup& setup)
{
    m_DepthAttachmentIndex = setup.depthAttachment < 0 ? 0xffffffffu : uint32_t(setup.depthAttachment);
    GfxDevice::BeginRenderPassImpl(setup);
}

void GfxDeviceMetal::NextSubPassImpl()
{
    GfxDevice::NextSubPassImpl();
    const int32_t index = GetCurrentSubPass();
    const RenderPassSetup& pass = GetRenderPass();
    if (index < 0 || size_t(index) >= pass.subPasses.size())
        return;
    ComputeAttachmentRemaps(pass.subPasses[index], m_DepthAttachmentIndex, m_InputRemap, m_OutputRemap);
}

void GfxDeviceMetal::EndRenderPassImpl()
{
    GfxDevice::EndRenderPassImpl();
    m_InputRemap = m_OutputRemap = kMetalIdentityRemap;
    m_DepthAttachmentIndex = 0xffffffffu;
}

void GfxDeviceMetal::SetBackBufferColorDepthSurface(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDevice::SetBackBufferColorDepthSurface(color, depth);
    EndCurrentRenderPass();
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

VkImageView GfxDeviceMetal::GetAttachmentView(RenderSurfaceMetal* s, uint32_t mip, uint32_t layer)
{
    if (mip == 0 && layer == 0)
        return s->view;
    // A volume renders into one slice of the level (a 2D view of it), so its level has fewer.
    const uint32_t layers = s->dimension == 3 ? std::max<uint32_t>(1, uint32_t(s->depth) >> mip) : std::max<uint32_t>(1, s->layers);
    if (mip >= std::max<uint32_t>(1, s->mipCount) || layer >= layers || s->samples > 1)
        return VK_NULL_HANDLE;
    const AttachmentViewKey key {s->image, mip, layer};
    auto it = m_AttachmentViews.find(key);
    if (it != m_AttachmentViews.end())
        return it->second;
    VkImageViewCreateInfo info = MakeVk<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = s->image;
    VkImageViewUsageCreateInfo limit = MakeVk<VkImageViewUsageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_USAGE_CREATE_INFO);
    limit.usage = SurfaceViewUsage(s);
    if (limit.usage != 0)
        info.pNext = &limit;
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = s->vkFormat;
    info.subresourceRange = {AspectOf(s->vkFormat), mip, 1, layer, 1};
    VkImageView view = VK_NULL_HANDLE;
    if (vkCreateImageView(GetMetalGlobals().device, &info, nullptr, &view) != VK_SUCCESS)
        return VK_NULL_HANDLE;
    m_AttachmentViews.emplace(key, view);
    return view;
}

void GfxDeviceMetal::TransitionSurface(VkCommandBuffer cmd, RenderSurfaceMetal* s, VkImageLayout layout, bool resolveImage)
{
    VkImage image = resolveImage ? s->resolveImage : s->image;
    VkImageLayout& current = resolveImage ? SurfaceResolveLayout(s) : SurfaceLayout(s);
    if (image == VK_NULL_HANDLE || current == layout)
        return;
    Barrier(cmd, image, AspectOf(s->vkFormat), current, layout);
    current = layout;
}

bool GfxDeviceMetal::InitSurfaceContents(RenderSurfaceMetal* s)
{
    if (s == nullptr || !s->needsInitialClear || s->image == VK_NULL_HANDLE)
        return false;
    CloseOpenPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    s->needsInitialClear = false;
    // Images made again at a new scale hold nothing: what is read from them before
    // anything renders is opaque black, or the far depth with stencil 0.
    const VkImageAspectFlags aspect = AspectOf(s->vkFormat);
    const VkImageSubresourceRange range {aspect, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
    const VkClearColorValue color {{0.0f, 0.0f, 0.0f, 1.0f}};
    const VkClearDepthStencilValue depthStencil {0.0f, 0};
    for (const bool resolve : {false, true})
    {
        if (resolve && s->resolveImage == VK_NULL_HANDLE)
            continue;
        TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, resolve);
        const VkImage image = resolve ? s->resolveImage : s->image;
        if (s->isColor)
            vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &color, 1, &range);
        else
            vkCmdClearDepthStencilImage(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, &depthStencil, 1, &range);
    }
    return true;
}

void GfxDeviceMetal::EnsureRenderPass()
{
    if (PassOpen())
        return;
    VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
    if (cmd == VK_NULL_HANDLE)
        return;
    MetalRenderPassDescriptor descriptor;
    if (BuildRenderPassDescriptor(cmd, descriptor))
        OpenRenderPass(descriptor);
}

bool GfxDeviceMetal::BuildRenderPassDescriptor(VkCommandBuffer cmd, MetalRenderPassDescriptor& out)
{
    const MetalCaps& caps = GetMetalCaps();
    VkRenderingAttachmentInfo* colors = out.colors;
    uint32_t colorCount = 0;
    uint32_t width = 0, height = 0;
    const uint32_t mip = uint32_t(std::max(0, m_Targets.mipLevel));
    // A cube face or an array slice is the layer rendered into.
    const uint32_t layer = uint32_t(m_Targets.cubemapFace >= 0 ? m_Targets.cubemapFace : std::max(0, m_Targets.depthSlice));
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
    {
        RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[i]);
        const VkImageView view = s != nullptr && s->view != VK_NULL_HANDLE ? GetAttachmentView(s, mip, layer) : VK_NULL_HANDLE;
        if (view == VK_NULL_HANDLE)
            continue;
        TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, false);
        VkRenderingAttachmentInfo& a = colors[colorCount++];
        a = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
        a.imageView = view;
        a.imageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        uint8_t load = s->loadAction;
        if (m_Targets.colorLoadActions[i] == kLoadActionClear)
            load = kLoadActionClear;
        if (m_PendingClear.flags & kGfxClearColor)
            load = kLoadActionClear;
        // Images made again at a new scale hold nothing yet: a load clears them instead.
        const bool initialClear = s->needsInitialClear && load == kLoadActionLoad;
        s->needsInitialClear = false;
        a.loadOp = LoadOpFor(initialClear ? uint8_t(kLoadActionClear) : load);
        std::memcpy(a.clearValue.color.float32, m_PendingClear.color, sizeof(float) * 4);
        if (initialClear)
            a.clearValue.color = {};
        const bool multisampled = s->samples > 1;
        const MetalStoreAction store = ChooseStoreAction(m_Targets.colorStoreActions[i], multisampled,
            s->resolveImage != VK_NULL_HANDLE, caps.storeAndMultisampleResolve);
        a.storeOp = store == kMetalStoreDontCare || store == kMetalStoreResolve ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
        if (s == m_DisplayColor && multisampled)
            m_DisplaySamplesAhead = store != kMetalStoreResolve && store != kMetalStoreStoreAndResolve;
        if (store == kMetalStoreResolve || store == kMetalStoreStoreAndResolve)
        {
            TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL, true);
            a.resolveMode = VK_RESOLVE_MODE_AVERAGE_BIT;
            a.resolveImageView = s->resolveView;
            a.resolveImageLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        }
        width = width == 0 ? std::max<uint32_t>(1, SurfaceWidth(s) >> mip) : std::min<uint32_t>(width, std::max<uint32_t>(1, SurfaceWidth(s) >> mip));
        height = height == 0 ? std::max<uint32_t>(1, SurfaceHeight(s) >> mip) : std::min<uint32_t>(height, std::max<uint32_t>(1, SurfaceHeight(s) >> mip));
    }
    VkRenderingAttachmentInfo& depth = out.depth;
    depth = MakeVk<VkRenderingAttachmentInfo>(VK_STRUCTURE_TYPE_RENDERING_ATTACHMENT_INFO);
    VkRenderingAttachmentInfo& stencil = out.stencil;
    stencil = depth;
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface);
    const bool hasDepth = d != nullptr && d->view != VK_NULL_HANDLE;
    if (hasDepth)
    {
        uint8_t load = d->loadAction;
        if (m_Targets.depthLoadAction == kLoadActionClear || (m_PendingClear.flags & (kGfxClearDepth | kGfxClearStencil)))
            load = kLoadActionClear;
        const bool initialClear = d->needsInitialClear && load == kLoadActionLoad;
        // A pass that clears depth writes it.
        if (d == m_ReadOnlyDepth && (load == kLoadActionClear || initialClear))
            m_ReadOnlyDepth = nullptr;
        const VkImageLayout depthLayout = d == m_ReadOnlyDepth ? ReadOnlyDepthLayoutMetal(d->vkFormat) : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        TransitionSurface(cmd, d, depthLayout, false);
        d->needsInitialClear = false;
        if (initialClear)
        {
            load = kLoadActionClear;
            m_PendingClear.depth = 0.0f;  // far in the reversed depth range
            m_PendingClear.stencil = 0;
        }
        // A depth surface without that level or layer serves with its first one.
        depth.imageView = GetAttachmentView(d, mip < d->mipCount ? mip : 0, layer < d->layers ? layer : 0);
        depth.imageLayout = depthLayout;
        depth.loadOp = LoadOpFor(load);
        depth.storeOp = m_Targets.depthStoreAction == kStoreActionDontCare ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
        depth.clearValue.depthStencil = {m_PendingClear.depth, uint32_t(m_PendingClear.stencil)};
        if (d->resolveImage != VK_NULL_HANDLE)
        {
            // Multisampled depth (and stencil) resolve into the image that is read.
            TransitionSurface(cmd, d, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL, true);
            depth.resolveMode = VK_RESOLVE_MODE_SAMPLE_ZERO_BIT;
            depth.resolveImageView = d->resolveView;
            depth.resolveImageLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        }
        stencil = depth;
        if (width == 0)
        {
            width = std::max<uint32_t>(1, SurfaceWidth(d) >> mip);
            height = std::max<uint32_t>(1, SurfaceHeight(d) >> mip);
        }
    }
    if (width == 0 || height == 0)
        return false;
    out.width = width;
    out.height = height;
    out.colorCount = colorCount;
    out.hasDepth = hasDepth && MetalFormatHasDepth(d->vkFormat);
    out.hasStencil = hasDepth && MetalFormatHasStencil(d->vkFormat);
    return true;
}

void GfxDeviceMetal::OpenRenderPass(MetalRenderPassDescriptor& descriptor)
{
    if (m_PendingClear.flags != 0)
        ++m_PassStats.clearsFolded;
    m_PendingClear.flags = 0;
    VkRenderingInfo info = MakeVk<VkRenderingInfo>(VK_STRUCTURE_TYPE_RENDERING_INFO);
    info.renderArea = {{0, 0}, {descriptor.width, descriptor.height}};
    info.layerCount = 1;
    info.colorAttachmentCount = descriptor.colorCount;
    info.pColorAttachments = descriptor.colors;
    if (descriptor.hasDepth)
        info.pDepthAttachment = &descriptor.depth;
    if (descriptor.hasStencil)
        info.pStencilAttachment = &descriptor.stencil;
    if (m_Context.BeginRenderEncoder(info) == VK_NULL_HANDLE)
        return;
    ++m_PassStats.passesBegun;
    // What the pass cleared is what later passes on these surfaces load.
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
        if (m_Targets.colorSurfaces[i] != nullptr)
            m_Targets.colorSurfaces[i]->loadAction = kLoadActionLoad;
    if (m_Targets.depthSurface != nullptr && static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface)->view != VK_NULL_HANDLE)
        m_Targets.depthSurface->loadAction = kLoadActionLoad;
    for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
        m_Targets.colorLoadActions[i] = kLoadActionLoad;
    m_Targets.depthLoadAction = kLoadActionLoad;
}

void GfxDeviceMetal::CloseOpenPass() { m_Context.EndRenderPass(); }

void GfxDeviceMetal::OnRenderPassEnded(void* user)
{
    // The next pass sends its pipeline and dynamic state again.
    GfxDeviceMetal* self = static_cast<GfxDeviceMetal*>(user);
    self->m_DrawStateValid = false;
    self->m_BoundPipeline = VK_NULL_HANDLE;
    if (self->m_ConstantBuffers != nullptr)
        self->m_ConstantBuffers->EndEncoderPools();
}

void GfxDeviceMetal::EndCurrentRenderPass()
{
    if (!PassOpen() && m_PendingClear.flags != 0)
    {
        // A clear nothing drew after: it runs as a pass of its own.
        EnsureRenderPass();
        if (PassOpen())
        {
            --m_PassStats.clearsFolded;
            ++m_PassStats.emptyClearPasses;
        }
        m_PendingClear.flags = 0;
    }
    CloseOpenPass();
}

void GfxDeviceMetal::Clear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
    if ((clearFlags & kGfxClearAll) == 0)
        return;
    // The engine clears to its far plane, 1; depth here is reversed, so far is 0.
    if (GetGraphicsCaps().usesReverseZ)
        depth = 1.0f - depth;
    if ((clearFlags & (kGfxClearDepth | kGfxClearStencil)) != 0 && m_ReadOnlyDepth != nullptr &&
        m_ReadOnlyDepth == m_Targets.depthSurface)
    {
        // A read-only depth attachment takes no clear: the clear opens a writable pass.
        CloseOpenPass();
        m_ReadOnlyDepth = nullptr;
    }
    if (!PassOpen())
    {
        // Folded into the load actions of the pass the next work begins.
        m_PendingClear.flags |= clearFlags & kGfxClearAll;
        if (clearFlags & kGfxClearColor)
            std::memcpy(m_PendingClear.color, color, sizeof(float) * 4);
        if (clearFlags & kGfxClearDepth)
            m_PendingClear.depth = depth;
        if (clearFlags & kGfxClearStencil)
            m_PendingClear.stencil = stencil;
        return;
    }
    DrawInternalClear(clearFlags, color, depth, stencil);
}

void GfxDeviceMetal::DrawInternalClear(uint32_t clearFlags, const float color[4], float depth, int32_t stencil)
{
    VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
    VkClearAttachment attachments[kMaxSupportedRenderTargets + 1];
    uint32_t count = 0;
    uint32_t width = 0, height = 0;
    if (clearFlags & kGfxClearColor)
    {
        for (uint32_t i = 0; i < m_Targets.colorCount; ++i)
        {
            RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[i]);
            if (s == nullptr || s->view == VK_NULL_HANDLE)
                continue;
            VkClearAttachment& a = attachments[count++];
            a.aspectMask = VK_IMAGE_ASPECT_COLOR_BIT;
            a.colorAttachment = i;
            std::memcpy(a.clearValue.color.float32, color, sizeof(float) * 4);
            width = width == 0 ? SurfaceWidth(s) : std::min<uint32_t>(width, SurfaceWidth(s));
            height = height == 0 ? SurfaceHeight(s) : std::min<uint32_t>(height, SurfaceHeight(s));
        }
    }
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface);
    if (d != nullptr && d->view != VK_NULL_HANDLE && (clearFlags & (kGfxClearDepth | kGfxClearStencil)))
    {
        VkClearAttachment& a = attachments[count++];
        a.aspectMask = 0;
        if ((clearFlags & kGfxClearDepth) && MetalFormatHasDepth(d->vkFormat))
            a.aspectMask |= VK_IMAGE_ASPECT_DEPTH_BIT;
        if ((clearFlags & kGfxClearStencil) && MetalFormatHasStencil(d->vkFormat))
            a.aspectMask |= VK_IMAGE_ASPECT_STENCIL_BIT;
        // The request's own depth and stencil values.
        a.clearValue.depthStencil = {depth, uint32_t(stencil)};
        if (a.aspectMask == 0)
            --count;
        if (width == 0)
        {
            width = SurfaceWidth(d);
            height = SurfaceHeight(d);
        }
    }
    if (count == 0 || cmd == VK_NULL_HANDLE)
        return;
    const uint32_t mip = uint32_t(std::max(0, m_Targets.mipLevel));
    VkClearRect rect {{{0, 0}, {std::max<uint32_t>(1, width >> mip), std::max<uint32_t>(1, height >> mip)}}, 0, 1};
    vkCmdClearAttachments(cmd, count, attachments, 1, &rect);
    ++m_PassStats.clearsInPass;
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
    const bool fromResolve = src->resolveImage != VK_NULL_HANDLE && SurfaceResolveLayout(src) != VK_IMAGE_LAYOUT_UNDEFINED &&
        SurfaceLayout(src) != VK_IMAGE_LAYOUT_GENERAL;
    VkImage from = fromResolve ? src->resolveImage : src->image;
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
        if (src->resolveImage != VK_NULL_HANDLE && src->resolveImage != dst->image)
        {
            TransitionSurface(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, true);
            vkCmdResolveImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, src->resolveImage, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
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
    const bool fromResolve = src->resolveImage != VK_NULL_HANDLE && SurfaceResolveLayout(src) != VK_IMAGE_LAYOUT_UNDEFINED;
    // Samples are not averaged by a copy: a multisampled depth nothing resolved stays where it is.
    if ((!fromResolve && (src->samples > 1 || SurfaceLayout(src) == VK_IMAGE_LAYOUT_UNDEFINED)))
        return;
    TransitionSurface(cmd, src, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, fromResolve);
    TransitionSurface(cmd, dst, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, false);
    VkImageCopy region {};
    region.srcSubresource = {AspectOf(src->vkFormat), 0, 0, 1};
    region.dstSubresource = region.srcSubresource;
    region.extent = {std::min<uint32_t>(SurfaceWidth(src), SurfaceWidth(dst)), std::min<uint32_t>(SurfaceHeight(src), SurfaceHeight(dst)), 1};
    vkCmdCopyImage(cmd, fromResolve ? src->resolveImage : src->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst->image,
        VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
}

// --- Textures ----------------------------------------------------------------------

void GfxDeviceMetal::SetTextureEntry(TextureID id, TextureMetalEntry* entry) { m_Textures[id] = entry; }

const TextureMetalEntry* GfxDeviceMetal::FindTexture(TextureID id) const
{
    auto it = m_Textures.find(id);
    return it != m_Textures.end() ? it->second : nullptr;
}

TextureMetalEntry* GfxDeviceMetal::MakeTexture(TextureID id, int32_t dimension, int32_t width, int32_t height, int32_t layers,
    VkFormat format, uint32_t graphicsFormat, int32_t mipCount, int32_t depth)
{
    auto known = m_Textures.find(id);
    if (known != m_Textures.end() && known->second->nativePointerTaken && known->second->surface == nullptr)
    {
        TextureMetalEntry* e = known->second;
        if (e->dimension == dimension && e->width == width && e->height == height && e->layers == layers &&
            e->format == format && e->mipCount == mipCount && e->depth == depth)
            return e;  // a plug-in holds this image: the new contents go into it
    }
    DeleteTexture(id);
    if (format == VK_FORMAT_UNDEFINED || width <= 0 || height <= 0 || mipCount <= 0 || layers <= 0 || depth <= 0)
        return nullptr;
    TextureMetalEntry* entry = new TextureMetalEntry();
    VkImageCreateInfo info = MakeVk<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = dimension == 3 ? VK_IMAGE_TYPE_3D : VK_IMAGE_TYPE_2D;
    info.format = format;
    info.extent = {uint32_t(width), uint32_t(height), uint32_t(dimension == 3 ? depth : 1)};
    info.mipLevels = uint32_t(mipCount);
    info.arrayLayers = uint32_t(layers);
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT;
    if (dimension == 4)
        info.flags = VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    MetalHeapRange ownMemory;
    if (!NewMetalTexture(info, false, entry->image, entry->memory, ownMemory))
    {
        delete entry;
        return nullptr;
    }
    const VkImageViewType viewType = dimension == 4 ? VK_IMAGE_VIEW_TYPE_CUBE
        : dimension == 3                           ? VK_IMAGE_VIEW_TYPE_3D
        : dimension == 5                           ? VK_IMAGE_VIEW_TYPE_2D_ARRAY
                                                   : VK_IMAGE_VIEW_TYPE_2D;
    entry->view = MakeView(entry->image, viewType, format, uint32_t(mipCount), uint32_t(layers), graphicsFormat == 54);
    entry->format = format;
    entry->graphicsFormat = graphicsFormat;
    entry->dimension = dimension;
    entry->width = width;
    entry->height = height;
    entry->mipCount = mipCount;
    entry->layers = layers;
    entry->depth = dimension == 3 ? depth : 1;
    SetTextureEntry(id, entry);
    return entry;
}

bool GfxDeviceMetal::UploadRegion(TextureMetalEntry& entry, const uint8_t* data, size_t size, int32_t mip, int32_t layer,
    int32_t x, int32_t y, int32_t width, int32_t height, int32_t depth)
{
    ScratchAllocation staging;
    uint8_t* memory = static_cast<uint8_t*>(m_Scratch[0]->Allocate(uint32_t(size), &staging, 16));
    if (memory == nullptr)
        return false;
    std::memcpy(memory, data, size);
    // Copies happen outside passes; a pending clear stays pending for the next pass.
    CloseOpenPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    const VkImageAspectFlags aspect = AspectOf(entry.format);
    if (entry.layout != VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL)
    {
        Barrier(cmd, entry.image, aspect, entry.layout, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        entry.layout = VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    }
    VkBufferImageCopy region {};
    region.bufferOffset = staging.offset;
    region.imageSubresource = {aspect, uint32_t(mip), uint32_t(layer), 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {uint32_t(width), uint32_t(height), uint32_t(std::max(1, depth))};
    vkCmdCopyBufferToImage(cmd, staging.buffer, entry.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    return true;
}

uint64_t LevelBytes(VkFormat format, int32_t width, int32_t height)
{
    const uint64_t block = uint64_t(std::max(1, GetMetalFormatBlockSize(format)));
    const uint32_t bytes = GetMetalFormatBytesPerBlock(format);
    if (block == 1)
        return uint64_t(width) * uint64_t(height) * bytes;
    // Compressed: whole blocks of the format's own edge (4x4 for ETC/EAC/ASTC 4x4 ...).
    uint64_t edge = block;
    if (IsMetalPVRTCFormat(format))
        edge = 4;
    return ((uint64_t(width) + edge - 1) / edge) * ((uint64_t(height) + edge - 1) / edge) * bytes;
}

bool ConvertToDataFormat(const uint8_t* data, int64_t dataSize, uint32_t format, uint32_t dataFormat, int32_t width,
    int32_t height, int32_t mipCount, std::vector<uint8_t>& out)
{
    const int32_t from = int32_t(GraphicsFormatToTextureFormat(format));
    const int32_t to = int32_t(GraphicsFormatToTextureFormat(dataFormat));
    const uint32_t fromBytes = GetGraphicsFormatBlockSize(format), toBytes = GetGraphicsFormatBlockSize(dataFormat);
    if (from <= 0 || to <= 0 || fromBytes == 0 || toBytes == 0 || IsCompressedFormat(format))
        return false;
    uint64_t needed = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        needed += uint64_t(std::max(1, width >> m)) * uint64_t(std::max(1, height >> m)) * fromBytes;
    if (dataSize < 0 || uint64_t(dataSize) < needed)
        return false;
    out.clear();
    size_t offset = 0;
    for (int32_t m = 0; m < mipCount; ++m)
    {
        const int32_t w = std::max(1, width >> m), h = std::max(1, height >> m);
        const size_t start = out.size();
        out.resize(start + size_t(w) * size_t(h) * toBytes);
        ImageReference source(w, h, int32_t(w * fromBytes), from, const_cast<uint8_t*>(data + offset));
        ImageReference destination(w, h, int32_t(w * toBytes), to, out.data() + start);
        destination.BlitImage(source, ImageReference::kBlitCopy);
        offset += size_t(w) * size_t(h) * fromBytes;
    }
    return true;
}

void GfxDeviceMetal::UploadTexture2D(TextureID id, int32_t dimension, const uint8_t* data, int32_t dataSize, int32_t width,
    int32_t height, int32_t format, int32_t mipCount, uint32_t flags)
{
    if (width <= 0 || height <= 0)
        return;
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    if (vk == VK_FORMAT_UNDEFINED || GetMetalFormatBytesPerBlock(vk) == 0)
    {
        ErrorStringMsg("Texture upload refused: format %d has no device format", format);
        DeleteTexture(id);
        return;
    }
    // The job lays three-channel and swapped layouts out in the device format's and refuses short data.
    UploadTextureInSteps(id, dimension == 0 ? int32_t(kTexDim2D) : dimension, data, uint64_t(std::max(0, dataSize)), 0, width,
        height, 1, uint32_t(format), mipCount, flags);
}

void GfxDeviceMetal::UploadTextureSubData2D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t mip, int32_t x,
    int32_t y, int32_t width, int32_t height, int32_t format)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end() || data == nullptr)
        return;
    TextureMetalEntry& entry = *it->second;
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    if (vk != entry.format || mip < 0 || mip >= entry.mipCount || x < 0 || y < 0 || width <= 0 || height <= 0 ||
        x + width > std::max(1, entry.width >> mip) || y + height > std::max(1, entry.height >> mip))
    {
        ErrorString("Texture region update refused: the region or format does not fit the texture");
        return;
    }
    const uint64_t expected = LevelBytes(vk, width, height);
    if (dataSize < 0 || uint64_t(dataSize) < expected)
    {
        ErrorStringMsg("Texture region update refused: %d bytes given, %llu expected", dataSize, (unsigned long long)expected);
        return;
    }
    UploadRegion(entry, data, size_t(expected), mip, 0, x, y, width, height);
}

void GfxDeviceMetal::IssuePluginCustomTextureUpdate(PluginTextureUpdateCallback callback, const PluginTextureUpdateParams& params)
{
    auto it = callback != nullptr ? m_Textures.find(params.texture) : m_Textures.end();
    if (it == m_Textures.end() || it->second->image == VK_NULL_HANDLE || it->second->surface != nullptr || it->second->dimension != 2)
        return;
    const TextureMetalEntry& entry = *it->second;
    // Events 9 and 10 are the second form's begin and end; any other asks for the first form (7, 8).
    const bool secondForm = params.eventId == 9 || params.eventId == 10;
    PluginTextureUpdateParams update = params;
    update.format = entry.graphicsFormat;
    update.width = uint32_t(entry.width);
    update.height = uint32_t(entry.height);
    update.bpp = uint32_t(ComputeImageSize(1, 1, 1, entry.graphicsFormat));
    update.textureData = nullptr;
    update.eventId = secondForm ? 9 : 7;
    callback(int32_t(update.eventId), &update);
    // The whole first level, never more than the texture holds.
    if (update.textureData != nullptr && update.width == uint32_t(entry.width) && update.height == uint32_t(entry.height))
    {
        const uint64_t bytes = ComputeImageSize(int32_t(update.width), int32_t(update.height), 1, entry.graphicsFormat);
        if (bytes > 0 && bytes <= uint64_t(INT32_MAX))
            UploadTextureSubData2D(params.texture, static_cast<const uint8_t*>(update.textureData), int32_t(bytes), 0, 0, 0,
                int32_t(update.width), int32_t(update.height), int32_t(entry.graphicsFormat));
    }
    else if (update.textureData != nullptr)
        ErrorString("Plug-in texture update refused: its size is not the texture's");
    update.eventId = secondForm ? 10 : 8;
    callback(int32_t(update.eventId), &update);
}

void GfxDeviceMetal::UploadTextureCube(TextureID id, const uint8_t* data, int32_t dataSize, int32_t faceDataSize, int32_t size,
    int32_t format, int32_t mipCount, uint32_t flags)
{
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    mipCount = std::max(1, mipCount);
    uint64_t faceExpected = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        faceExpected += LevelBytes(vk, std::max(1, size >> m), std::max(1, size >> m));
    if (vk == VK_FORMAT_UNDEFINED || (dataFormat != uint32_t(format) && data != nullptr) ||
        (data != nullptr && (faceDataSize < 0 || uint64_t(faceDataSize) < faceExpected || dataSize < 0 ||
                                uint64_t(dataSize) < uint64_t(faceDataSize) * 6)))
    {
        ErrorStringMsg("Cubemap upload refused (format %d, %d bytes)", format, dataSize);
        DeleteTexture(id);
        return;
    }
    UploadTextureInSteps(id, kTexDimCube, data, uint64_t(std::max(0, dataSize)), uint64_t(std::max(0, faceDataSize)), size, size, 1,
        uint32_t(format), mipCount, flags);
}

void GfxDeviceMetal::UploadTexture2DArray(TextureID id, const uint8_t* data, uint64_t dataSize, uint64_t sliceSize,
    int32_t width, int32_t height, int32_t slices, int32_t format, int32_t mipCount, uint32_t flags)
{
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    mipCount = std::max(1, mipCount);
    uint64_t sliceExpected = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        sliceExpected += LevelBytes(vk, std::max(1, width >> m), std::max(1, height >> m));
    // Every slice holds its whole mip chain, one slice after the other.
    if (vk == VK_FORMAT_UNDEFINED || slices <= 0 || (dataFormat != uint32_t(format) && data != nullptr) ||
        (data != nullptr && (sliceSize < sliceExpected || dataSize < sliceSize * uint64_t(slices))))
    {
        ErrorStringMsg("Texture array upload refused (format %d, %llu bytes)", format, (unsigned long long)dataSize);
        DeleteTexture(id);
        return;
    }
    UploadTextureInSteps(id, kTexDim2DArray, data, dataSize, sliceSize, width, height, slices, uint32_t(format), mipCount, flags);
}

void GfxDeviceMetal::UploadTexture3D(TextureID id, const uint8_t* data, int32_t dataSize, int32_t width, int32_t height,
    int32_t depth, int32_t format, int32_t mipCount, uint32_t flags)
{
    uint32_t dataFormat = 0;
    const VkFormat vk = GetMetalPixelFormat(uint32_t(format), dataFormat);
    mipCount = std::max(1, mipCount);
    uint64_t expected = 0;
    for (int32_t m = 0; m < mipCount; ++m)
        expected += LevelBytes(vk, std::max(1, width >> m), std::max(1, height >> m)) * uint64_t(std::max(1, depth >> m));
    // Each level holds all its depth slices.
    if (vk == VK_FORMAT_UNDEFINED || depth <= 0 || GetMetalFormatBlockSize(vk) != 1 || (dataFormat != uint32_t(format) && data != nullptr) ||
        (data != nullptr && (dataSize < 0 || uint64_t(dataSize) < expected)))
    {
        ErrorStringMsg("3D texture upload refused (format %d, %d bytes)", format, dataSize);
        DeleteTexture(id);
        return;
    }
    UploadTextureInSteps(id, kTexDim3D, data, uint64_t(std::max(0, dataSize)), 0, width, height, depth, uint32_t(format), mipCount,
        flags);
}

void GfxDeviceMetal::DeleteTexture(TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return;
    TextureMetalEntry* entry = it->second;
    m_Textures.erase(it);
    if (--entry->references > 0)
        return;  // another ID still wraps its image
    if (entry->surface == nullptr)
    {
        EndCurrentRenderPass();
        WaitForGPU();
        ReleaseBlitSet(entry->view);
        const VkDevice device = GetMetalGlobals().device;
        vkDestroyImageView(device, entry->view, nullptr);
        vkDestroyImage(device, entry->image, nullptr);
        vkFreeMemory(device, entry->memory, nullptr);
    }
    else if (entry->view != VK_NULL_HANDLE)
    {
        EndCurrentRenderPass();
        WaitForGPU();
        ReleaseSurfaceEntryView(*entry);
    }
    delete entry;
}

void GfxDeviceMetal::ReleaseSurfaceEntryView(TextureMetalEntry& entry)
{
    if (entry.surface == nullptr || entry.view == VK_NULL_HANDLE)
        return;
    ReleaseBlitSet(entry.view);
    vkDestroyImageView(GetMetalGlobals().device, entry.view, nullptr);
    entry.view = VK_NULL_HANDLE;
}

// --- Readback ----------------------------------------------------------------------

bool GfxDeviceMetal::ReadImage(VkImage image, VkImageLayout& layout, VkImageAspectFlags aspect, VkFormat format, int32_t mip,
    int32_t layer, int32_t x, int32_t y, int32_t width, int32_t height, std::vector<uint8_t>& out, int32_t z)
{
    // One aspect at a time: colour as stored, depth as 32-bit floats, stencil as bytes.
    uint32_t bytes = GetMetalFormatBytesPerBlock(format);
    if (aspect == VK_IMAGE_ASPECT_DEPTH_BIT)
        bytes = MetalFormatHasDepth(format) ? 4 : 0;
    else if (aspect == VK_IMAGE_ASPECT_STENCIL_BIT)
        bytes = MetalFormatHasStencil(format) ? 1 : 0;
    else if (aspect != VK_IMAGE_ASPECT_COLOR_BIT)
        bytes = 0;
    if (image == VK_NULL_HANDLE || bytes == 0 || GetMetalFormatBlockSize(format) != 1 || width <= 0 || height <= 0)
        return false;
    StagingBuffer staging;
    const VkDeviceSize size = VkDeviceSize(width) * VkDeviceSize(height) * bytes;
    if (!staging.Make(size))
        return false;
    EndCurrentRenderPass();
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
    {
        staging.Free();
        return false;
    }
    if (layout != VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL)
    {
        Barrier(cmd, image, AspectOf(format), layout, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        layout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    }
    VkBufferImageCopy region {};
    region.imageSubresource = {aspect, uint32_t(mip), uint32_t(layer), 1};
    region.imageOffset = {x, y, z};
    region.imageExtent = {uint32_t(width), uint32_t(height), 1};
    vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, staging.buffer, 1, &region);
    // Done only when the copy has completed: the submission's fence is waited for.
    const bool ok = m_Context.Submit(MetalCommandContext::kWaitCompleted, false);
    if (ok)
        out.assign(staging.contents, staging.contents + size);
    staging.Free();
    return ok;
}

bool GfxDeviceMetal::ReadSurfacePixels(RenderSurfaceBase* surface, int32_t x, int32_t y, int32_t width, int32_t height,
    std::vector<uint8_t>& out)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr || x < 0 || y < 0 || width <= 0 || height <= 0 || x + width > SurfaceWidth(s) || y + height > SurfaceHeight(s))
        return false;
    EndCurrentRenderPass();
    InitSurfaceContents(s);
    // A multisampled surface is read through the image it resolved into.
    if (s->samples > 1)
    {
        if (s == m_DisplayColor)
            ResolveDisplayMTL();
        if (s->resolveImage == VK_NULL_HANDLE || SurfaceResolveLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
            return false;
        return ReadImage(s->resolveImage, SurfaceResolveLayout(s), AspectOf(s->vkFormat), s->vkFormat, 0, 0, x, y, width, height, out);
    }
    if (SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;  // nothing was ever rendered into it
    return ReadImage(s->image, SurfaceLayout(s), AspectOf(s->vkFormat), s->vkFormat, 0, 0, x, y, width, height, out);
}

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
        const bool resolved = rs->resolveImage != VK_NULL_HANDLE;
        VkImageLayout& layout = resolved ? SurfaceResolveLayout(rs) : SurfaceLayout(rs);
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
        return ReadImage(resolved ? rs->resolveImage : rs->image, layout, AspectOf(e.format), e.format, mip, layer, x, y, width,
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
    if (mip < 0 || mip >= e.mipCount || layer < 0 || layer >= e.layers || x < 0 || y < 0 ||
        x + width > std::max(1, e.width >> mip) || y + height > std::max(1, e.height >> mip) || e.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;
    return ReadImage(e.image, e.layout, AspectOf(e.format), e.format, mip, layer, x, y, width, height, out);
}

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
    std::memcpy(rgba32, pixels.data(), pixels.size());
    return true;
}

bool GfxDeviceMetal::ReadbackBackBuffer(int32_t x, int32_t y, int32_t width, int32_t height, uint8_t* pixels)
{
    // Bound, the back buffer is the active colour target the screenshot reads.
    SedgeBindMainDisplay();
    return GetActiveRenderColorSurface(0) == m_BackBufferColor && CaptureScreenshot(x, y, width, height, pixels);
}

bool GfxDeviceMetal::ReadbackImage(ImageReference& image, int32_t left, int32_t bottom, int32_t width, int32_t height,
    int32_t destX, int32_t destY)
{
    if (image.GetImageData() == nullptr || destX < 0 || destY < 0 || destX + width > image.GetWidth() ||
        destY + height > image.GetHeight() || image.GetFormat() != kTexFormatRGBA32)
        return false;
    std::vector<uint8_t> pixels(size_t(std::max(0, width)) * size_t(std::max(0, height)) * 4);
    if (!CaptureScreenshot(left, bottom, width, height, pixels.data()))
        return false;
    for (int32_t r = 0; r < height; ++r)
        std::memcpy(image.GetImageData() + size_t(destY + r) * size_t(image.GetRowBytes()) + size_t(destX) * 4,
            pixels.data() + size_t(r) * size_t(width) * 4, size_t(width) * 4);
    return true;
}

// --- Frames ------------------------------------------------------------------------

void GfxDeviceMetal::NoteCompletedFrames()
{
    m_Context.RetireCompleted();
    ReleaseRetiredPrograms(false);
    ReadFrameTimestamps();
}

void GfxDeviceMetal::SetFrameTimingStatsEnabled(bool enabled)
{
    m_FrameTimingEnabled = enabled;
    if (!enabled || m_Timestamps != VK_NULL_HANDLE)
        return;
    VkQueryPoolCreateInfo info = MakeVk<VkQueryPoolCreateInfo>(VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO);
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = 2 * kFramesInFlight;
    if (vkCreateQueryPool(GetMetalGlobals().device, &info, nullptr, &m_Timestamps) != VK_SUCCESS)
        m_Timestamps = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties;
    vkGetPhysicalDeviceProperties(GetMetalGlobals().physicalDevice, &properties);
    m_TimestampPeriod = properties.limits.timestampPeriod;
}

void GfxDeviceMetal::OnCommandBufferCreated(void* user, VkCommandBuffer cmd)
{
    GfxDeviceMetal* self = static_cast<GfxDeviceMetal*>(user);
    if (!self->m_FrameTimingEnabled || self->m_Timestamps == VK_NULL_HANDLE)
        return;
    // The newest command buffer of a frame is the one its GPU time measures.
    const uint32_t slot = uint32_t(MetalFrameNumber.load() % kFramesInFlight);
    vkCmdResetQueryPool(cmd, self->m_Timestamps, 2 * slot, 2);
    vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, self->m_Timestamps, 2 * slot);
}

void GfxDeviceMetal::ReadFrameTimestamps()
{
    if (m_Timestamps == VK_NULL_HANDLE)
        return;
    int32_t newest = -1;
    for (uint32_t slot = 0; slot < kFramesInFlight; ++slot)
    {
        FrameSlot& f = m_Frames[slot];
        if (!f.timed || f.frame > MetalCompletedFrameNumber.load() || f.frame < newest)
            continue;
        uint64_t ticks[2] = {0, 0};
        if (vkGetQueryPoolResults(GetMetalGlobals().device, m_Timestamps, 2 * slot, 2, sizeof(ticks), ticks, sizeof(uint64_t),
                VK_QUERY_RESULT_64_BIT) == VK_SUCCESS && ticks[1] >= ticks[0])
        {
            m_FrameTiming.SetFrameGpuTime(double(ticks[1] - ticks[0]) * double(m_TimestampPeriod) * 1e-9);
            newest = f.frame;
        }
        f.timed = false;
    }
}

void GfxDeviceMetal::BeginFrame()
{
    m_InsideFrame = true;
    MarkStateDirty();
    const int32_t frame = MetalFrameNumber.load();
    if (frame == m_LastBegunFrame)
        return;
    m_LastBegunFrame = frame;
    AdvanceFrameId();
    SedgeStartFrameRendering();
    NoteCompletedFrames();
    FollowRenderingSizeMTL();
    // The back buffer is what the main display's record names.
    RenderSurfaceBase* color = SedgeMainDisplayColorSurface();
    RenderSurfaceBase* depth = SedgeMainDisplayDepthSurface();
    if (color != nullptr && depth != nullptr)
    {
        m_BackBufferColor = color;
        m_BackBufferDepth = depth;
        color->loadAction = kLoadActionClear;
        depth->loadAction = kLoadActionClear;
        RenderTargetSetup display;
        display.colorSurfaces[0] = color;
        display.depthSurface = depth;
        display.colorCount = 1;
        display.cubemapFace = -1;
        SetRenderTargets(display);
    }
}

void GfxDeviceMetal::EndFrame()
{
    m_InsideFrame = false;
    MarkStateDirty();
}

void GfxDeviceMetal::WaitForFrameSlot(int32_t frame)
{
    // Frames in flight: the slot this frame takes was last used four frames ago;
    // its fence must have passed first (a blocking wait, never a spin).
    FrameSlot& slot = m_Frames[frame % kFramesInFlight];
    if (slot.fence == VK_NULL_HANDLE || slot.frame <= MetalCompletedFrameNumber.load())
        return;
    NoteCompletedFrames();
    if (slot.frame <= MetalCompletedFrameNumber.load())
        return;
    ++m_PassStats.framesWaited;
    m_LastWaitedFrame = slot.frame;
    m_Context.WaitForSubmission(slot.fence);
    NoteCompletedFrames();
}

bool GfxDeviceMetal::PreparePresentMTL()
{
    RenderSurfaceMetal* display = m_DisplayColor;
    if (display == nullptr || display->image == VK_NULL_HANDLE || SurfaceLayout(display) == VK_IMAGE_LAYOUT_UNDEFINED)
        return false;
    // A multisampled display shows its resolve image.
    const bool resolved = display->samples > 1;
    if (resolved && (display->resolveImage == VK_NULL_HANDLE || SurfaceResolveLayout(display) == VK_IMAGE_LAYOUT_UNDEFINED))
        return false;
    // The semaphore the image is acquired with belongs to this frame's slot: free once
    // the frame that last used the slot completed.
    const int32_t frame = MetalFrameNumber.load();
    WaitForFrameSlot(frame);
    SedgeDrawableMTL drawable;
    if (!SedgeAcquireDrawableTexture(uint32_t(frame % kFramesInFlight), drawable))
        return false;
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return false;
    TransitionSurface(cmd, display, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, resolved);
    Barrier(cmd, drawable.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    // The display's row 0 is its bottom row; the window's is its top: flipped, and
    // scaled when the window has another size.
    VkImageBlit region {};
    region.srcSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.srcOffsets[1] = {int32_t(SurfaceWidth(display)), int32_t(SurfaceHeight(display)), 1};
    region.dstSubresource = region.srcSubresource;
    region.dstOffsets[0] = {0, int32_t(drawable.extent.height), 0};
    region.dstOffsets[1] = {int32_t(drawable.extent.width), 0, 1};
    vkCmdBlitImage(cmd, resolved ? display->resolveImage : display->image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, drawable.image, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
        &region, VK_FILTER_LINEAR);
    Barrier(cmd, drawable.image, VK_IMAGE_ASPECT_COLOR_BIT, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    m_Context.SetNextSubmitSemaphores(drawable.acquired, drawable.renderDone);
    return true;
}

void GfxDeviceMetal::SubmitFrame()
{
    const int32_t frame = MetalFrameNumber.load();
    WaitForFrameSlot(frame);
    FrameSlot& slot = m_Frames[frame % kFramesInFlight];
    ReadFrameTimestamps();
    slot.fence = VK_NULL_HANDLE;
    slot.frame = -1;
    slot.timed = false;
    m_Scratch[0]->UpdateFrame();
    m_Scratch[1]->UpdateFrame();
    if (m_ConstantBuffers != nullptr)
        m_ConstantBuffers->BeginFramePools();
    ReleaseRetiredChunks(GetRetiredScratchChunks(), false);
    if (m_Heaps != nullptr)
        m_Heaps->Purge(false, frame);
    VkFence fence = VK_NULL_HANDLE;
    if (VkCommandBuffer cmd = m_Context.GetCommandBuffer(false))
    {
        const bool timed = m_FrameTimingEnabled && m_Timestamps != VK_NULL_HANDLE;
        if (timed)
            vkCmdWriteTimestamp(cmd, VK_PIPELINE_STAGE_BOTTOM_OF_PIPE_BIT, m_Timestamps, 2 * uint32_t(frame % kFramesInFlight) + 1);
        if (m_Context.Submit(MetalCommandContext::kWaitNone, true, &fence))
        {
            slot.fence = fence;
            slot.frame = frame;
            slot.timed = timed;
        }
    }
    else
    {
        // Nothing recorded: nothing to wait for, the frame counts as done once earlier ones are.
        if (m_Context.GetInFlightCount() == 0)
        {
            int32_t completed = MetalCompletedFrameNumber.load();
            while (frame > completed && !MetalCompletedFrameNumber.compare_exchange_weak(completed, frame)) {}
        }
    }
    if (m_Context.IsDeviceLost() && !m_DeviceLostReported)
        m_DeviceLostReported = true;
    MetalFrameNumber.fetch_add(1);
}

void GfxDeviceMetal::PresentFrame()
{
    EndCurrentRenderPass();
    const uint64_t frameStart = FrameTimingManagerMetal::Now();
    ResolveDisplayMTL();
    // The shell's present: headless, the display's picture goes to its image file.
    if (SedgeWantsPresentImageMTL() && m_DisplayColor != nullptr)
    {
        std::vector<uint8_t> pixels;
        const bool read = ReadSurfacePixels(m_DisplayColor, 0, 0, m_DisplayColor->width, m_DisplayColor->height, pixels);
        if (!SedgePresentImageMTL(read ? pixels.data() : nullptr, m_DisplayColor->width, m_DisplayColor->height))
            WarningString("Present: the display's picture could not be written");
    }
    else
        SedgePresentImageMTL(nullptr, 0, 0);
    if (m_DisplayColor != nullptr && m_DisplayColor->image != VK_NULL_HANDLE && SurfaceLayout(m_DisplayColor) != VK_IMAGE_LAYOUT_UNDEFINED)
    {
        VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
        if (cmd != VK_NULL_HANDLE)
            TransitionSurface(cmd, m_DisplayColor, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, m_DisplayColor->samples > 1);
    }
    const bool toWindow = SedgeHasDisplayWindowMTL() && PreparePresentMTL();
    SubmitFrame();
    if (toWindow)
        PresentMTL();
    SedgeEndFrameRendering();
    if (m_FrameTimingEnabled)
        m_FrameTiming.RecordPresent(frameStart, FrameTimingManagerMetal::Now());
}

bool GfxDeviceMetal::SubmitCommandBuffersAndWait(MetalCommandContext::WaitMode mode)
{
    EndCurrentRenderPass();
    return m_Context.Submit(mode, false);
}

void GfxDeviceMetal::FinishRendering() { SubmitCommandBuffersAndWait(MetalCommandContext::kWaitNone); }

void GfxDeviceMetal::WaitForGPU()
{
    if (PassOpen())
        return;  // the pass's own surfaces stay until it ends
    m_Context.Submit(MetalCommandContext::kWaitCompleted, false);
    if (!m_Context.IsDeviceLost())
        vkQueueWaitIdle(SedgeMainDisplayRenderQueue());
    NoteCompletedFrames();
}

void GfxDeviceMetal::SetTextureName(TextureID id, const char* name)
{
    const TextureMetalEntry* entry = FindTexture(id);
    if (entry != nullptr && entry->surface == nullptr)
        SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(entry->image), name);
}

void GfxDeviceMetal::SetRenderSurfaceName(RenderSurfaceBase* surface, const char* name)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(GetRenderSurfaceForBinding(surface));
    if (s == nullptr || name == nullptr || (s->flags & kSurfaceCreateNoTexture))
        return;
    const std::string label = std::string(name) + (s->samples > 1 ? " MSAA" : "");
    SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(s->image), label.c_str());
    SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(s->resolveImage), (label + " resolved").c_str());
}

void GfxDeviceMetal::GenerateMips(TextureID id)
{
    // Only mip-mapped render textures: each level filtered down from the one above.
    auto it = m_Textures.find(id);
    if (it == m_Textures.end() || it->second->surface == nullptr)
        return;
    RenderSurfaceMetal* s = it->second->surface;
    EndCurrentRenderPass();  // a pending clear of it runs first
    if (s->image == VK_NULL_HANDLE || s->samples > 1 || s->mipCount < 2 || SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED ||
        MetalFormatHasDepth(s->vkFormat) || MetalFormatHasStencil(s->vkFormat))
        return;
    // Integer formats cannot be filtered: their levels take the nearest texel.
    const VkFilter filter = IsIntegerFormat(uint32_t(s->format)) ? VK_FILTER_NEAREST : VK_FILTER_LINEAR;
    VkCommandBuffer cmd = m_Context.GetBlitEncoder();
    if (cmd == VK_NULL_HANDLE)
        return;
    TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_GENERAL, false);
    // A volume's level is filtered from all the slices of the one above.
    const int32_t depth = s->dimension == 3 ? std::max<int32_t>(1, s->depth) : 1;
    for (uint32_t level = 1; level < s->mipCount; ++level)
    {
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

uint32_t GfxDeviceMetal::InsertCPUFence()
{
    EndCurrentRenderPass();
    if (m_Context.GetCommandBuffer(false) != VK_NULL_HANDLE)
        m_Context.Submit(MetalCommandContext::kWaitNone, false);
    return uint32_t(m_Context.GetSubmittedSerial());
}

bool GfxDeviceMetal::HasCPUFencePassed(uint32_t fence)
{
    NoteCompletedFrames();
    return m_Context.IsDeviceLost() || uint32_t(m_Context.GetCompletedSerial()) >= fence;
}

void GfxDeviceMetal::WaitOnCPUFence(uint32_t fence)
{
    if (!HasCPUFencePassed(fence))
        m_Context.WaitForSerial(fence);
    NoteCompletedFrames();
}

void GfxDeviceMetal::SetFrameFence(GfxFrameFence& fence)
{
    // The frame being recorded while an earlier one is still on the GPU; else the next one.
    NoteCompletedFrames();
    const uint32_t frame = uint32_t(MetalFrameNumber.load());
    const uint32_t completed = uint32_t(MetalCompletedFrameNumber.load());
    fence.frame = completed < frame ? frame : completed + 1;
}

bool GfxDeviceMetal::HasFrameFencePassed(uint32_t frame)
{
    NoteCompletedFrames();
    return m_Context.IsDeviceLost() || uint32_t(MetalCompletedFrameNumber.load()) >= frame;
}

void GfxDeviceMetal::WaitOnFrameFence(const GfxFrameFence& fence)
{
    if (HasFrameFencePassed(fence.frame))
        return;
    // Only a submitted frame can be waited for: its slot still holds its fence.
    const FrameSlot& slot = m_Frames[fence.frame % kFramesInFlight];
    if (slot.fence != VK_NULL_HANDLE && slot.frame >= int32_t(fence.frame))
        m_Context.WaitForSubmission(slot.fence);
    NoteCompletedFrames();
}

void GfxDeviceMetal::DiscardRenderSurface(RenderSurfaceHandle& handle)
{
    RenderSurfaceBase* surface = handle.object;
    if (surface == nullptr)
        return;
    surface->loadAction = kLoadActionDontCare;
    for (uint32_t i = 0; i < m_Targets.colorCount && i < kMaxSupportedRenderTargets; ++i)
        if (m_Targets.colorSurfaces[i] == surface)
            m_Targets.colorStoreActions[i] = kStoreActionDontCare;
    if (m_Targets.depthSurface == surface)
        m_Targets.depthStoreAction = kStoreActionDontCare;
}

void GfxDeviceMetal::BeginDebugGroup(const char* name) { m_Context.PushDebugGroup(name); }

void GfxDeviceMetal::EndDebugGroup(const char*) { m_Context.PopDebugGroup(); }

// --- Creation ----------------------------------------------------------------------

GfxDevice* CreateGfxDeviceMetal(int32_t)
{
    if (!SedgeSelectMetalDevice() || SedgeGetMetalDevice() == VK_NULL_HANDLE)
        return nullptr;
    MetalDeviceFacts facts;
    ReadMetalDeviceFacts(GetMetalGlobals().physicalDevice, facts);
    InitMetalGraphicsCaps(GetGraphicsCaps(), facts);
    GfxDeviceMetal* device = new GfxDeviceMetal();
    if (!device->Init())
    {
        delete device;
        return nullptr;
    }
    return device;
}

void RegisterGfxDeviceMetal() { RegisterGfxDeviceFactory(kGfxRendererMetal, CreateGfxDeviceMetal); }

VkImageView MakeMetalTextureView(VkImage image, VkImageViewType type, VkFormat format, uint32_t mips, uint32_t layers, bool alphaOnly)
{
    return MakeView(image, type, format, mips, layers, alphaOnly);
}
