#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/ImageHelpersMetal.h"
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

using namespace imagesmetal;

namespace
{
GfxDeviceMetal* MetalDeviceInstance = nullptr;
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
    const RenderPassFormats* formats = m_RenderPassFormats.Get(m_RenderPassFormatIndex);
    if (formats == nullptr)
        return VK_NULL_HANDLE;
    PipeKey key = MakePipeKey();
    key.vertexProgram = vertex->identity;
    key.fragmentProgram = fragment->identity;
    key.declaration = declaration;
    key.blend = m_CurrentBlend;
    key.renderPassFormat = m_RenderPassFormatIndex;
    for (int32_t i = 0; i < streamCount && i < 8; ++i)
        key.strides[i] = uint8_t(strides != nullptr ? strides[i] : 0);
    // Programs with a patch type draw patches of their control points.
    if (vertex->patchType != 0)
        key.flags = kPipeTessellation;
    SetPipeKeyTopology(key, vertex->patchType != 0 ? VK_PRIMITIVE_TOPOLOGY_PATCH_LIST : TranslateTopologyMetal(topology));
    // Without line fill on the device, wireframe draws filled rather than failing.
    if (GetMetalCaps().wireframe && m_FillMode != 0)
        key.flags |= kPipeLineFill;
    bool created = false;
    const VkPipeline pipeline = vertex->GetPipelineState(key, *fragment, *formats, layout, m_PipelineCache, &created);
    ++m_PassStats.pipelineLookups;
    m_PassStats.pipelinesMade += created ? 1 : 0;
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
    if (cmd == VK_NULL_HANDLE || !BindDrawBuffers(cmd, indexBuffer, vertexStreams, strides, streamCount, index))
    {
        ++m_PassStats.skippedDraws;
        return VK_NULL_HANDLE;
    }
    return cmd;
}

bool GfxDeviceMetal::BindDrawBuffers(VkCommandBuffer cmd, GfxBuffer* indexBuffer, GfxBuffer* const* vertexStreams, const uint32_t* strides,
    int32_t streamCount, BufferMetal*& index)
{
    // The engine's draws carry at most four streams (as on the OpenGL ES device); more are refused.
    if (streamCount < 0 || streamCount > kMaxVertexStreams)
        return false;
    VkBuffer buffers[kMaxVertexStreams] = {};
    VkDeviceSize offsets[kMaxVertexStreams] = {};
    VkDeviceSize strideSizes[kMaxVertexStreams] = {};
    const int32_t streams = streamCount;
    for (int32_t i = 0; i < streams; ++i)
    {
        BufferMetal* b = vertexStreams != nullptr ? static_cast<BufferMetal*>(vertexStreams[i]) : nullptr;
        if (b == nullptr || b->GetVkBuffer() == VK_NULL_HANDLE)
            return false;
        b->MarkUsed();
        buffers[i] = b->GetVkBuffer();
        offsets[i] = b->dataOffset;
        strideSizes[i] = strides != nullptr ? strides[i] : 0;
    }
    if (streams > 0)
        vkCmdBindVertexBuffers2(cmd, 0, uint32_t(streams), buffers, offsets, nullptr, strideSizes);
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

// --- Names and mips ----------------------------------------------------------------

void GfxDeviceMetal::SetTextureName(TextureID id, const char* name)
{
    const TextureMetalEntry* entry = FindTexture(id);
    if (entry != nullptr && entry->surface == nullptr)
        SetMetalObjectName(VK_OBJECT_TYPE_IMAGE, uint64_t(entry->image), name);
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
