// Texture bindings and the built-in blit of the device.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Runtime/GfxDevice/vulkan/FinalBlit.frag.h"
#include "Runtime/GfxDevice/vulkan/FinalBlit.vert.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Logging/LogAssert.h"

namespace
{
// Exclusive upper bound for texture ids: 0x100000 is 1048576, so the highest accepted id is
// 1048575, the number the range errors below print.
enum : TextureID { kTextureIDLimit = 0x100000 };

// Pushed as one 32-byte block at offset 0 and visible to both blit stages, so field order and size
// have to agree with what the two shaders read. The rect holds two opposite corners in clip space,
// x0, y0, x1, y1, each axis running from -1 to 1 across the target.
struct BlitConstants
{
    float rect[4];
    float tint[4];
};
}

// Rewrites only the sampler key stored with the texture; no sampler object is touched here.
// BindTexture hands the key on at the next bind, so a texture that is already bound has to be
// bound again to pick up the change. An id without an entry is ignored silently.
void GfxDeviceMetal::SetTextureParams(TextureID texture, const GfxTextureSamplerParams& params)
{
    if (texture >= kTextureIDLimit)
    {
        ErrorStringMsg("Resource ID out of range in %s: %u (max is %u)", "GetResource", unsigned(texture), 1048575u);
        return;
    }
    auto it = m_Textures.find(texture);
    if (it == m_Textures.end())
        return;
    SamplerKeyMetal& key = it->second->samplerKey;
    key.filter = uint8_t(params.filter);
    key.wrapU = uint8_t(params.wrapU);
    key.wrapV = uint8_t(params.wrapV);
    key.wrapW = uint8_t(params.wrapW);
    // The key stores a byte, so the value is clamped before the cast: 300 becomes 255 and -1
    // becomes 0, where a plain cast would wrap them to 44 and 255.
    key.anisotropy = uint8_t(std::clamp(params.anisotropy, 0, 255));
    key.flags = params.hasMipMaps ? 1 : 0;
}

// Created on first use and kept in m_Textures under m_FallbackID like any other texture, so later
// calls end at the first lookup. The result is null if the upload left no entry, and callers have
// to check for that.
TextureMetalEntry* GfxDeviceMetal::GetFallbackTexture()
{
    auto it = m_Textures.find(m_FallbackID);
    if (it != m_Textures.end())
        return it->second;
    // 4x4 transparent black, point-sampled and clamped.
    const uint8_t zeros[4 * 4 * 4] = {};
    UploadTexture2D(m_FallbackID, 2, zeros, sizeof(zeros), 4, 4, 8, 1, 0);
    // The first lookup ended at end(), so the map is searched again for the entry the upload
    // should have added.
    it = m_Textures.find(m_FallbackID);
    if (it == m_Textures.end())
        return nullptr;
    it->second->samplerKey = SamplerKeyMetal {0, 1, 1, 1, 0, 0};
    return it->second;
}

// Hands out the embedded shader array itself, not a copy. The size is in bytes, not in 32-bit
// words, which is the unit Vulkan expects for shader code size.
const uint32_t* GetFinalBlitSpirv(bool vertex, size_t& bytes)
{
    bytes = vertex ? sizeof(kFinalBlitVertex) : sizeof(kFinalBlitFragment);
    return vertex ? kFinalBlitVertex : kFinalBlitFragment;
}

// Resolves an id to a view and a sampler key and passes both to m_TexturesMetal. An out-of-range
// id logs an error and an unknown nonzero id does not, but both bind the fallback texture so that
// the shader still has something to sample. An unknown id 0 binds nothing and returns false.
bool GfxDeviceMetal::BindTexture(int32_t stage, int32_t textureUnit, int32_t samplerUnit, TextureID id)
{
    TextureMetalEntry* entry = nullptr;
    if (id >= kTextureIDLimit)
    {
        ErrorStringMsg("Resource ID out of range in %s: %u (max is %u)", "GetResource", unsigned(id), 1048575u);
        entry = GetFallbackTexture();
    }
    else
    {
        auto it = m_Textures.find(id);
        if (it == m_Textures.end())
        {
            if (id == 0)
                return false;
            entry = GetFallbackTexture();
        }
        else
            entry = it->second;
    }
    if (entry == nullptr)
        return false;
    // A texture backed by a render surface takes its view from the surface and not from the entry.
    // The resolve view wins if there is one, since a multisampled image cannot be read through an
    // ordinary sampler.
    VkImageView view = entry->surface != nullptr
        ? (entry->surface->resolveView != VK_NULL_HANDLE ? entry->surface->resolveView : entry->surface->view)
        : entry->view;
    // An out-of-range id is reported as 0, so the bad value does not travel further. An unknown id
    // within range is passed on unchanged even though the fallback's view is bound for it.
    return m_TexturesMetal.Bind(stage, textureUnit, samplerUnit, view, entry->samplerKey, id < kTextureIDLimit ? id : 0);
}

void GfxDeviceMetal::SetTextures(ShaderType stage, int32_t count, const GfxTextureParam* textures)
{
    // Engine stages to the device's: vertex 1, fragment 2.
    const int32_t deviceStage = stage == kShaderVertex ? 1 : (stage == kShaderFragment ? 2 : 3);
    // A null array or a count of zero or less binds nothing. The result of each bind is ignored,
    // so one missing texture does not keep the remaining units from being bound.
    for (int32_t i = 0; i < count && textures != nullptr; ++i)
        BindTexture(deviceStage, textures[i].bindIndex, textures[i].samplerIndex, textures[i].textureID);
}

// Brings the texture into the shader-read layout and returns the view to sample. Null means there
// is nothing usable: an unknown id, no command buffer, or an image whose layout is still undefined
// and so has no contents. It records barriers, so the render pass must be closed before the call.
VkImageView GfxDeviceMetal::PrepareSourceForSampling(TextureID id)
{
    auto it = m_Textures.find(id);
    if (it == m_Textures.end())
        return VK_NULL_HANDLE;
    TextureMetalEntry& entry = *it->second;
    VkCommandBuffer cmd = m_Context.GetCommandBuffer(true);
    if (cmd == VK_NULL_HANDLE)
        return VK_NULL_HANDLE;
    if (entry.surface != nullptr)
    {
        RenderSurfaceMetal* s = entry.surface;
        // Runs before the layout is tested, so that the test sees whatever layout this call leaves
        // behind.
        InitSurfaceContents(s);
        // A surface with a resolve texture is sampled through that texture, so its layout is the
        // one tested and changed; the multisampled image's own layout does not matter here.
        const bool resolved = s->resolveTexture != VK_NULL_HANDLE;
        if (resolved ? SurfaceResolveLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED : SurfaceLayout(s) == VK_IMAGE_LAYOUT_UNDEFINED)
            return VK_NULL_HANDLE;  // nothing was rendered into it
        TransitionSurface(cmd, s, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL, resolved);
        return resolved ? s->resolveView : s->view;
    }
    if (entry.layout == VK_IMAGE_LAYOUT_UNDEFINED)
        return VK_NULL_HANDLE;
    if (entry.layout != VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL)
    {
        VkImageMemoryBarrier barrier = MakeVk<VkImageMemoryBarrier>(VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER);
        // The entry does not record who wrote the image last, so the barrier covers every kind of
        // write, every kind of read and all stages. A narrower mask could miss the real writer.
        barrier.srcAccessMask = VK_ACCESS_MEMORY_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_MEMORY_READ_BIT;
        barrier.oldLayout = entry.layout;
        barrier.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        barrier.srcQueueFamilyIndex = barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.image = entry.image;
        // One layout is tracked for the whole image, so all mips and layers have to change
        // together.
        barrier.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, VK_REMAINING_MIP_LEVELS, 0, VK_REMAINING_ARRAY_LAYERS};
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0,
            nullptr, 1, &barrier);
        // Must follow the barrier: the next transition uses this value as its old layout, and a
        // stale one would describe the image wrongly to Vulkan.
        entry.layout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    }
    return entry.view;
}

// Returns the blit pipeline for these target properties and creates it on first use. The shaders,
// layouts and descriptor pool are shared by all variants and made once, on the first call. If that
// setup fails, the failed flag makes later calls return null at once, without repeating the error,
// until ReleaseBlitResources resets it.
VkPipeline GfxDeviceMetal::PrepareFinalBlit(VkFormat format, uint32_t samples, bool blend)
{
    const VkDevice device = GetMetalGlobals().device;
    if (m_Blit.failed)
        return VK_NULL_HANDLE;
    // The pipeline layout doubles as the mark that the shared objects exist.
    if (m_Blit.layout == VK_NULL_HANDLE)
    {
        m_Blit.vertex = CompileMetalLibrary(kFinalBlitVertex, sizeof(kFinalBlitVertex), "final blit");
        m_Blit.fragment = CompileMetalLibrary(kFinalBlitFragment, sizeof(kFinalBlitFragment), "final blit");
        // A missing shader is folded into the result code, so each creation step below is skipped
        // after the first failure and a single check at the end handles them all.
        VkResult result = m_Blit.vertex != VK_NULL_HANDLE && m_Blit.fragment != VK_NULL_HANDLE ? VK_SUCCESS : VK_ERROR_INITIALIZATION_FAILED;
        VkDescriptorSetLayoutBinding binding {0, VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 1, VK_SHADER_STAGE_FRAGMENT_BIT, nullptr};
        VkDescriptorSetLayoutCreateInfo setInfo = MakeVk<VkDescriptorSetLayoutCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO);
        setInfo.bindingCount = 1;
        setInfo.pBindings = &binding;
        if (result == VK_SUCCESS)
            result = vkCreateDescriptorSetLayout(device, &setInfo, nullptr, &m_Blit.setLayout);
        // The stage flags have to match those given to vkCmdPushConstants in DrawFinalBlit,
        // because Vulkan requires a push to name every stage of the range it overlaps.
        VkPushConstantRange range {VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(BlitConstants)};
        VkPipelineLayoutCreateInfo layoutInfo = MakeVk<VkPipelineLayoutCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO);
        layoutInfo.setLayoutCount = 1;
        layoutInfo.pSetLayouts = &m_Blit.setLayout;
        layoutInfo.pushConstantRangeCount = 1;
        layoutInfo.pPushConstantRanges = &range;
        if (result == VK_SUCCESS)
            result = vkCreatePipelineLayout(device, &layoutInfo, nullptr, &m_Blit.layout);
        VkDescriptorPoolSize poolSize {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 256};
        VkDescriptorPoolCreateInfo poolInfo = MakeVk<VkDescriptorPoolCreateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO);
        // ReleaseBlitSet frees sets one at a time, which Vulkan permits only for pools created
        // with this flag.
        poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
        // Caps the number of view and sampler pairs cached at once. Each set uses one descriptor,
        // so the pool size above is the same number.
        poolInfo.maxSets = 256;
        poolInfo.poolSizeCount = 1;
        poolInfo.pPoolSizes = &poolSize;
        if (result == VK_SUCCESS)
            result = vkCreateDescriptorPool(device, &poolInfo, nullptr, &m_Blit.pool);
        if (result != VK_SUCCESS)
        {
            ErrorStringMsg("Metal: Error creating pipeline state (%s): %s\n%s", "the final blit's programs", "could not be made", "");
            // Objects created before the failing step stay in m_Blit and are destroyed by
            // ReleaseBlitResources.
            m_Blit.failed = true;
            return VK_NULL_HANDLE;
        }
    }
    RenderSurfaceMetal* d = static_cast<RenderSurfaceMetal*>(m_Targets.depthSurface);
    // The blit can run in a pass that has a depth surface, and with dynamic rendering the
    // pipeline's attachment formats must match the pass. The depth format is therefore part of the
    // key although the blit is a colour draw.
    const VkFormat depthFormat = d != nullptr && d->view != VK_NULL_HANDLE ? d->vkFormat : VK_FORMAT_UNDEFINED;
    // Packs the colour format from bit 32, the depth format from bit 8, the sample count from bit
    // 1 and blending in bit 0. With depth format 126, 4 samples and blending, the low half is 126
    // * 256 + 4 * 2 + 1 = 32265. Sample counts up to 64 stay below bit 8.
    const uint64_t key = (uint64_t(format) << 32) | (uint64_t(depthFormat) << 8) | (uint64_t(samples) << 1) | (blend ? 1 : 0);
    auto it = m_Blit.pipelines.find(key);
    if (it != m_Blit.pipelines.end())
        return it->second;
    VkPipelineShaderStageCreateInfo stages[2];
    for (int i = 0; i < 2; ++i)
    {
        stages[i] = MakeVk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
        stages[i].stage = i == 0 ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[i].module = i == 0 ? m_Blit.vertex : m_Blit.fragment;
        stages[i].pName = "main";
    }
    // No vertex buffers are described: DrawFinalBlit issues four vertices without binding any, and
    // the strip topology below turns them into two triangles.
    VkPipelineVertexInputStateCreateInfo vertexInput = MakeVk<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    VkPipelineInputAssemblyStateCreateInfo assembly = MakeVk<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
    VkPipelineViewportStateCreateInfo viewport = MakeVk<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // Only the counts are given, because both rectangles are dynamic state. This lets one pipeline
    // serve targets of any size.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster = MakeVk<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample = MakeVk<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    multisample.rasterizationSamples = VkSampleCountFlagBits(samples);
    VkPipelineColorBlendAttachmentState attachment {};
    attachment.colorWriteMask = 0xF;
    if (blend)
    {
        attachment.blendEnable = VK_TRUE;
        // With source colour 0.8 and alpha 0.25 over a destination of 0.4, the colour becomes 0.8
        // * 0.25 + 0.4 * 0.75 = 0.5, and the alpha written is 0.25.
        attachment.srcColorBlendFactor = VK_BLEND_FACTOR_SRC_ALPHA;
        attachment.dstColorBlendFactor = VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA;
        attachment.colorBlendOp = VK_BLEND_OP_ADD;
        // Alpha keeps the source's, as the engine's default alpha factors (one, zero) do.
        attachment.srcAlphaBlendFactor = VK_BLEND_FACTOR_ONE;
        attachment.dstAlphaBlendFactor = VK_BLEND_FACTOR_ZERO;
        attachment.alphaBlendOp = VK_BLEND_OP_ADD;
    }
    VkPipelineColorBlendStateCreateInfo blendState = MakeVk<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blendState.attachmentCount = 1;
    blendState.pAttachments = &attachment;
    VkPipelineDepthStencilStateCreateInfo depth = MakeVk<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic = MakeVk<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamics;
    VkPipelineRenderingCreateInfo rendering = MakeVk<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.colorAttachmentCount = 1;
    rendering.pColorAttachmentFormats = &format;
    // A combined format passes both tests and is set for both attachments; with no depth surface
    // the format is undefined and neither is set.
    if (MetalFormatHasDepth(depthFormat))
        rendering.depthAttachmentFormat = depthFormat;
    if (MetalFormatHasStencil(depthFormat))
        rendering.stencilAttachmentFormat = depthFormat;
    // The create info points at locals of this function, including the format parameter through
    // the rendering info, so they all have to stay alive until the create call returns.
    VkGraphicsPipelineCreateInfo info = MakeVk<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.pNext = &rendering;
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blendState;
    info.pDynamicState = &dynamic;
    info.layout = m_Blit.layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline) != VK_SUCCESS)
    {
        ErrorStringMsg("Metal: Error creating pipeline state (%s): %s\n%s", "Final Blit", "vkCreateGraphicsPipelines failed", "");
        pipeline = VK_NULL_HANDLE;
    }
    SetMetalObjectName(VK_OBJECT_TYPE_PIPELINE, uint64_t(pipeline), "Final Blit");
    // A failed pipeline stays cached as missing: it is not retried for the same formats.
    m_Blit.pipelines[key] = pipeline;
    return pipeline;
}

// Drops cached draw sets that refer to scratch buffers freed since the last call. Vulkan may give
// a new buffer the handle of a destroyed one, and a set left under the old handle would then match
// it by mistake. If the all flag comes back set, every set goes without a look at the list.
void GfxDeviceMetal::ReleaseSetsOfFreedScratchBuffers()
{
    bool all = false;
    if (!TakeFreedScratchBuffers(m_FreedScratchBuffers, all))
        return;
    DropDrawSets([&](const DrawSetKeyMetal& key) {
        if (all)
            return true;
        for (VkBuffer buffer : m_FreedScratchBuffers)
            if (key.Holds(uint64_t(buffer)))
                return true;
        return false;
    });
}

// Must be called for a view that is going away, so that no cached set outlives it. Null is
// ignored.
void GfxDeviceMetal::ReleaseBlitSet(VkImageView view)
{
    if (view == VK_NULL_HANDLE)
        return;
    // The draws' sets that sample the view go too (a later view may get its handle).
    DropDrawSets([view](const DrawSetKeyMetal& key) { return key.Holds(uint64_t(view)); });
    // The key is a view and sampler pair, so one view can own several sets and the scan does not
    // stop at the first match. Erasing returns the next valid iterator, which is why the loop
    // advances only in the other branch.
    for (auto it = m_Blit.sets.begin(); it != m_Blit.sets.end();)
    {
        if (it->first.first == view)
        {
            vkFreeDescriptorSets(GetMetalGlobals().device, m_Blit.pool, 1, &it->second);
            it = m_Blit.sets.erase(it);
        }
        else
            ++it;
    }
}

// Blits a texture onto the first colour target. The order matters: the open pass is closed, the
// source is moved to its readable layout, and only then does DrawFinalBlit open a pass again. A
// false result means nothing was drawn, but the cached draw state has been invalidated even then.
bool GfxDeviceMetal::DrawFinalBlitFromTextureID(TextureID source, const RectInt* rect, const float tint[4], bool blend,
    bool textureSampler)
{
    // The blit's own pipeline leaves the draws' dynamic state to be sent again.
    m_DrawStateValid = false;
    m_BoundPipeline = VK_NULL_HANDLE;
    if (source >= kTextureIDLimit)
    {
        ErrorStringMsg("Resource ID out of range in %s: %u (max is %u)", "GetResource", unsigned(source), 1048575u);
        return false;
    }
    if (m_Targets.colorCount == 0 || m_Targets.colorSurfaces[0] == nullptr)
        return false;
    RenderSurfaceMetal* target = static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[0]);
    if (target->view == VK_NULL_HANDLE)
        return false;
    // Layout changes happen outside passes; a pending clear is kept for the blit's pass.
    CloseOpenPass();
    const VkImageView view = PrepareSourceForSampling(source);
    if (view == VK_NULL_HANDLE)
        return false;
    // The blit's own sampling clamps and filters linearly; a drawn texture may sample as it is set.
    SamplerKeyMetal samplerKey {1, 1, 1, 1, 0, 0};
    // The lookup cannot insert an empty entry here, because a non-null view proves that the source
    // is in the map.
    if (textureSampler)
        samplerKey = m_Textures[source]->samplerKey;
    return DrawFinalBlit(view, samplerKey, rect, tint, blend);
}

// Draws an already prepared view, which must be in the shader-read layout. The pipeline and
// descriptor set are obtained before the pass is opened, so a failure there records nothing.
bool GfxDeviceMetal::DrawFinalBlit(VkImageView view, const SamplerKeyMetal& samplerKey, const RectInt* rect, const float tint[4],
    bool blend)
{
    RenderSurfaceMetal* target = m_Targets.colorCount > 0 ? static_cast<RenderSurfaceMetal*>(m_Targets.colorSurfaces[0]) : nullptr;
    if (target == nullptr || target->view == VK_NULL_HANDLE)
        return false;
    VkPipeline pipeline = PrepareFinalBlit(target->vkFormat, std::max<uint32_t>(1, target->samples), blend);
    if (pipeline == VK_NULL_HANDLE)
        return false;
    const VkSampler sampler = m_TexturesMetal.GetSamplerState(samplerKey);
    // Sets are cached by view and sampler, so drawing the same source again with the same sampling
    // allocates nothing. A set is written once, when created, and only rebound afterwards.
    const std::pair<VkImageView, VkSampler> setKey(view, sampler);
    VkDescriptorSet set = VK_NULL_HANDLE;
    auto found = m_Blit.sets.find(setKey);
    if (found != m_Blit.sets.end())
        set = found->second;
    else
    {
        VkDescriptorSetAllocateInfo allocate = MakeVk<VkDescriptorSetAllocateInfo>(VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO);
        allocate.descriptorPool = m_Blit.pool;
        allocate.descriptorSetCount = 1;
        allocate.pSetLayouts = &m_Blit.setLayout;
        // Also the way out when the pool has no room left. Nothing is cached, so a later call
        // tries again.
        if (vkAllocateDescriptorSets(GetMetalGlobals().device, &allocate, &set) != VK_SUCCESS)
            return false;
        VkDescriptorImageInfo image {sampler, view, VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkWriteDescriptorSet write = MakeVk<VkWriteDescriptorSet>(VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET);
        write.dstSet = set;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER;
        write.pImageInfo = &image;
        vkUpdateDescriptorSets(GetMetalGlobals().device, 1, &write, 0, nullptr);
        m_Blit.sets[setKey] = set;
    }
    EnsureRenderPass();
    VkCommandBuffer cmd = m_Context.GetCommandBuffer(false);
    if (!PassOpen() || cmd == VK_NULL_HANDLE)
        return false;
    const uint32_t mip = uint32_t(std::max(0, m_Targets.mipLevel));
    // Uses the size of the mip being rendered, at least 1: a width of 1024 at mip 3 gives 128, and
    // 4 at mip 3 shifts to 0 and is raised to 1. This also keeps the divisions below from dividing
    // by zero.
    const float width = float(std::max<uint32_t>(1, SurfaceWidth(target) >> mip)), height = float(std::max<uint32_t>(1, SurfaceHeight(target) >> mip));
    VkViewport viewport {0.0f, 0.0f, width, height, 0.0f, 1.0f};
    VkRect2D scissor {{0, 0}, {uint32_t(width), uint32_t(height)}};
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, m_Blit.layout, 0, 1, &set, 0, nullptr);
    BlitConstants constants;
    if (rect != nullptr)
    {
        // Maps target pixels to clip space. On a target 200 wide, a rect at x 50 with width 100
        // gives 50 / 200 * 2 - 1 = -0.5 and 150 / 200 * 2 - 1 = 0.5. A null rect covers the whole
        // target.
        constants.rect[0] = float(rect->x) / width * 2.0f - 1.0f;
        constants.rect[1] = float(rect->y) / height * 2.0f - 1.0f;
        constants.rect[2] = float(rect->x + rect->width) / width * 2.0f - 1.0f;
        constants.rect[3] = float(rect->y + rect->height) / height * 2.0f - 1.0f;
    }
    else
    {
        constants.rect[0] = constants.rect[1] = -1.0f;
        constants.rect[2] = constants.rect[3] = 1.0f;
    }
    for (int i = 0; i < 4; ++i)
        constants.tint[i] = tint != nullptr ? tint[i] : 1.0f;
    vkCmdPushConstants(cmd, m_Blit.layout, VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(constants), &constants);
    vkCmdDraw(cmd, 4, 1, 0, 0);
    return true;
}

// Destroys everything the blit owns and returns m_Blit to its initial state, which also clears the
// failed flag, so the next blit builds it all anew. The GPU must be finished with these objects.
void GfxDeviceMetal::ReleaseBlitResources()
{
    const VkDevice device = GetMetalGlobals().device;
    // Failed variants are cached as null and have nothing to destroy.
    for (auto& pipeline : m_Blit.pipelines)
        if (pipeline.second != VK_NULL_HANDLE)
            vkDestroyPipeline(device, pipeline.second, nullptr);
    m_Blit.pipelines.clear();
    // The sets are not freed singly, because destroying the pool frees them.
    m_Blit.sets.clear();
    if (m_Blit.pool != VK_NULL_HANDLE) vkDestroyDescriptorPool(device, m_Blit.pool, nullptr);
    if (m_Blit.layout != VK_NULL_HANDLE) vkDestroyPipelineLayout(device, m_Blit.layout, nullptr);
    if (m_Blit.setLayout != VK_NULL_HANDLE) vkDestroyDescriptorSetLayout(device, m_Blit.setLayout, nullptr);
    if (m_Blit.vertex != VK_NULL_HANDLE) vkDestroyShaderModule(device, m_Blit.vertex, nullptr);
    if (m_Blit.fragment != VK_NULL_HANDLE) vkDestroyShaderModule(device, m_Blit.fragment, nullptr);
    m_Blit = FinalBlitResources();
}
