/*
 * Turns the engine's draw state into Vulkan graphics pipelines and keeps the driver's pipeline
 * cache on disk between runs. A set of render targets is reduced to a format record, which the
 * registry exchanges for a small index; CreateRenderPipelineState then combines a PipeKey, such a
 * record and the programs, using the Translate functions for vertex formats, blend factors and
 * blend operations. State that changes often, such as depth, stencil, culling and vertex strides,
 * is left dynamic and must be set on the command buffer before a draw. Keys and records are zeroed
 * as raw memory before they are filled, which the registry's bytewise comparison depends on.
 */
#include "Runtime/GfxDevice/vulkan/PipelineStatesMetal.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/GpuProgramMetal.h"
#include "Runtime/Logging/LogAssert.h"

// The memset also clears padding, which assigning the members one by one would not. Strides begin
// with every bit set, so an unset stride differs from a real stride of 0.
PipeKey MakePipeKey()
{
    PipeKey key;
    std::memset(static_cast<void*>(&key), 0, sizeof(key));
    std::memset(key.strides, 0xff, sizeof(key.strides));
    key.outputRemap = kNoOutputRemap;
    return key;
}

// Gives a strict order fit for a lookup, not a meaningful one. Padding and unused colour slots
// take part, so a record must be zeroed before it is filled, or equal formats would be given two
// indices.
bool RenderPassFormatRegistry::Less::operator()(const RenderPassFormats& a, const RenderPassFormats& b) const
{
    return std::memcmp(&a, &b, sizeof(RenderPassFormats)) < 0;
}

// Equal records get the same index, handed out in order of first use: 0, 1, 2 and so on.
// kNoFormats is kept back as the failure value, and callers have to check for it.
uint16_t RenderPassFormatRegistry::IndexFor(const RenderPassFormats& formats)
{
    auto it = m_Indices.find(formats);
    if (it != m_Indices.end())
        return it->second;
    // Checked after the search, so combinations already known keep working when the table is full.
    if (m_Records.size() >= kNoFormats)
    {
        ErrorString("Metal: too many render target format combinations; draws into new ones are skipped");
        return kNoFormats;
    }
    it = m_Indices.emplace(formats, uint16_t(m_Records.size())).first;
    // The record is a pointer to the key inside the map, not a copy, so it holds good only as long
    // as that entry is not erased.
    m_Records.push_back(&it->first);
    return it->second;
}

// Describes the targets as a pass will see them. Surfaces without an image are left out and the
// rest move up: with a dummy in slot 0 and an image in slot 1, the image's format goes to
// colorFormats[0] and colorCount is 1.
uint16_t RenderPassFormatRegistry::IndexForRenderTargets(const RenderTargetSetup& targets, uint8_t viewMask, bool singleSample)
{
    RenderPassFormats formats;
    std::memset(static_cast<void*>(&formats), 0, sizeof(formats));
    uint32_t samples = 1;
    // The attachments a pass on these targets has: a surface without an image (a
    // depth-only pass's dummy colour) takes none.
    for (uint32_t i = 0; i < targets.colorCount && i < 8; ++i)
        if (const RenderSurfaceMetal* c = static_cast<const RenderSurfaceMetal*>(targets.colorSurfaces[i]))
            if (c->view != VK_NULL_HANDLE)
            {
                formats.colorFormats[formats.colorCount++] = uint32_t(c->vkFormat);
                samples = std::max<uint32_t>(1, c->samples);
            }
    // A depth surface without a texture or an image leaves depthFormat at 0, which is
    // VK_FORMAT_UNDEFINED, meaning no depth attachment.
    if (const RenderSurfaceMetal* d = static_cast<const RenderSurfaceMetal*>(targets.depthSurface))
        if ((d->flags & kSurfaceCreateNoTexture) == 0 && d->image != VK_NULL_HANDLE)
        {
            formats.depthFormat = uint32_t(d->vkFormat);
            samples = std::max<uint32_t>(samples, std::max<uint32_t>(1, d->samples));
        }
    // `singleSample` overrides the surfaces' own counts, so the same targets can yield two records
    // that differ only here, and pipelines for both.
    formats.samples = uint8_t(singleSample ? 1 : samples);
    formats.viewMask = viewMask;
    return IndexFor(formats);
}

// Picks a table by component type and an entry by component count: format 2 with dimension 4 gives
// un8[3], VK_FORMAT_R8G8B8A8_UNORM. Input out of range gives VK_FORMAT_UNDEFINED, which the caller
// takes as a sign to skip the channel.
VkFormat TranslateVertexFormatMetal(uint8_t format, uint8_t dimension)
{
    // Must come before the index is formed, since a dimension of 0 would read at -1.
    if (dimension < 1 || dimension > 4)
        return VK_FORMAT_UNDEFINED;
    const int d = dimension - 1;
    static const VkFormat f32[4] = {VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32B32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT};
    static const VkFormat f16[4] = {VK_FORMAT_R16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16B16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT};
    static const VkFormat un8[4] = {VK_FORMAT_R8_UNORM, VK_FORMAT_R8G8_UNORM, VK_FORMAT_R8G8B8_UNORM, VK_FORMAT_R8G8B8A8_UNORM};
    static const VkFormat sn8[4] = {VK_FORMAT_R8_SNORM, VK_FORMAT_R8G8_SNORM, VK_FORMAT_R8G8B8_SNORM, VK_FORMAT_R8G8B8A8_SNORM};
    static const VkFormat un16[4] = {VK_FORMAT_R16_UNORM, VK_FORMAT_R16G16_UNORM, VK_FORMAT_R16G16B16_UNORM, VK_FORMAT_R16G16B16A16_UNORM};
    static const VkFormat sn16[4] = {VK_FORMAT_R16_SNORM, VK_FORMAT_R16G16_SNORM, VK_FORMAT_R16G16B16_SNORM, VK_FORMAT_R16G16B16A16_SNORM};
    static const VkFormat u8[4] = {VK_FORMAT_R8_UINT, VK_FORMAT_R8G8_UINT, VK_FORMAT_R8G8B8_UINT, VK_FORMAT_R8G8B8A8_UINT};
    static const VkFormat s8[4] = {VK_FORMAT_R8_SINT, VK_FORMAT_R8G8_SINT, VK_FORMAT_R8G8B8_SINT, VK_FORMAT_R8G8B8A8_SINT};
    static const VkFormat u16[4] = {VK_FORMAT_R16_UINT, VK_FORMAT_R16G16_UINT, VK_FORMAT_R16G16B16_UINT, VK_FORMAT_R16G16B16A16_UINT};
    static const VkFormat s16[4] = {VK_FORMAT_R16_SINT, VK_FORMAT_R16G16_SINT, VK_FORMAT_R16G16B16_SINT, VK_FORMAT_R16G16B16A16_SINT};
    static const VkFormat u32[4] = {VK_FORMAT_R32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32B32_UINT, VK_FORMAT_R32G32B32A32_UINT};
    static const VkFormat s32[4] = {VK_FORMAT_R32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32B32_SINT, VK_FORMAT_R32G32B32A32_SINT};
    // The position in this list is the engine's format number, so reordering it changes how
    // existing meshes are read.
    static const VkFormat* tables[12] = {f32, f16, un8, sn8, un16, sn16, u8, s8, u16, s16, u32, s32};
    return format < 12 ? tables[format][d] : VK_FORMAT_UNDEFINED;
}

VkPrimitiveTopology TranslateTopologyMetal(int32_t topology)
{
    switch (topology)
    {
        case kPrimitiveTriangleStrip: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        case kPrimitiveLines: return VK_PRIMITIVE_TOPOLOGY_LINE_LIST;
        case kPrimitiveLineStrip: return VK_PRIMITIVE_TOPOLOGY_LINE_STRIP;
        case kPrimitivePoints: return VK_PRIMITIVE_TOPOLOGY_POINT_LIST;
        default: return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;  // quads are drawn as triangles
    }
}

// The index is the engine's factor number. Ordinary transparency with source factor 5 and
// destination factor 10 becomes SRC_ALPHA and ONE_MINUS_SRC_ALPHA. Numbers from 11 up fall back to
// ONE.
VkBlendFactor TranslateBlendFactorMetal(uint8_t factor)
{
    static const VkBlendFactor table[11] = {VK_BLEND_FACTOR_ZERO, VK_BLEND_FACTOR_ONE, VK_BLEND_FACTOR_DST_COLOR,
        VK_BLEND_FACTOR_SRC_COLOR, VK_BLEND_FACTOR_ONE_MINUS_DST_COLOR, VK_BLEND_FACTOR_SRC_ALPHA,
        VK_BLEND_FACTOR_ONE_MINUS_SRC_COLOR, VK_BLEND_FACTOR_DST_ALPHA, VK_BLEND_FACTOR_ONE_MINUS_DST_ALPHA,
        VK_BLEND_FACTOR_SRC_ALPHA_SATURATE, VK_BLEND_FACTOR_ONE_MINUS_SRC_ALPHA};
    return factor < 11 ? table[factor] : VK_BLEND_FACTOR_ONE;
}

// Works like the factor table; numbers from 5 up fall back to ADD.
VkBlendOp TranslateBlendOpMetal(uint8_t op)
{
    static const VkBlendOp table[5] = {VK_BLEND_OP_ADD, VK_BLEND_OP_SUBTRACT, VK_BLEND_OP_REVERSE_SUBTRACT, VK_BLEND_OP_MIN, VK_BLEND_OP_MAX};
    return op < 5 ? table[op] : VK_BLEND_OP_ADD;
}

// Builds one pipeline, which the caller then owns. Every failure is logged with the vertex
// program's label and returns VK_NULL_HANDLE. The create info points at locals throughout, so
// these have to live until the call to vkCreateGraphicsPipelines.
VkPipeline CreateRenderPipelineState(const PipeKey& key, const RenderPassFormats& formats, GpuProgramMetal& vertex,
    GpuProgramMetal& fragment, VkPipelineLayout layout, VkPipelineCache cache)
{
    const bool tessellated = (key.flags & kPipeTessellation) != 0;
    const VkShaderModule vs = vertex.GetFunction(kNoOutputRemap);
    // Only the fragment program takes the key's output remap, as its outputs are the ones that go
    // to the colour attachments.
    const VkShaderModule fs = fragment.GetFunction(key.outputRemap);
    if (vs == VK_NULL_HANDLE || fs == VK_NULL_HANDLE)
    {
        ErrorStringMsg("Metal: Error creating pipeline state (%s): %s\n%s", vertex.label.c_str(), "a program has no code", "");
        return VK_NULL_HANDLE;
    }
    // Room for the largest case: vertex, fragment, tessellation control and tessellation
    // evaluation. `stageCount` tells how many are in use.
    VkPipelineShaderStageCreateInfo stages[4];
    for (VkPipelineShaderStageCreateInfo& stage : stages)
        stage = MakeVk<VkPipelineShaderStageCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO);
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vs;
    stages[0].pName = vertex.entryName.c_str();
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = fs;
    stages[1].pName = fragment.entryName.c_str();
    uint32_t stageCount = 2;
    // Patches: the control and evaluation stages between the vertex and fragment ones.
    VkPipelineTessellationStateCreateInfo tessellation =
        MakeVk<VkPipelineTessellationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_TESSELLATION_STATE_CREATE_INFO);
    if (tessellated)
    {
        // Both patch programs hang off the vertex program. Vulkan goes by each entry's stage bit
        // and not by its place in the array, so they can follow the fragment stage.
        GpuProgramMetal* patchStages[2] = {vertex.tessControl, vertex.tessEvaluation};
        const VkShaderStageFlagBits bits[2] = {VK_SHADER_STAGE_TESSELLATION_CONTROL_BIT, VK_SHADER_STAGE_TESSELLATION_EVALUATION_BIT};
        for (int i = 0; i < 2; ++i)
        {
            const VkShaderModule module = patchStages[i] != nullptr ? patchStages[i]->GetFunction(kNoOutputRemap) : VK_NULL_HANDLE;
            if (module == VK_NULL_HANDLE)
            {
                ErrorStringMsg("Metal: Error creating pipeline state (%s): %s\n%s", vertex.label.c_str(), "a tessellation stage has no code", "");
                return VK_NULL_HANDLE;
            }
            stages[stageCount].stage = bits[i];
            stages[stageCount].module = module;
            stages[stageCount].pName = patchStages[i]->entryName.c_str();
            ++stageCount;
        }
        tessellation.patchControlPoints = vertex.patchControlPointCount;
    }

    // Vertex input: each channel the program reads, at its location, from its stream.
    std::vector<VkVertexInputAttributeDescription> attributes;
    std::vector<VkVertexInputBindingDescription> bindings;
    // Bit s is set once an attribute reads stream s, so each stream gets one binding however many
    // channels share it. Channels in streams 0 and 2 give 1 | 4 = 5, hence bindings 0 and 2.
    uint32_t streams = 0;
    // A key without a declaration gives a pipeline with no vertex buffers at all.
    if (key.declaration != nullptr)
    {
        for (int32_t c = 0; c < kShaderChannelCount; ++c)
        {
            const ChannelInfo& ch = key.declaration->channels.channels[c];
            const int32_t location = vertex.inputBindings[c];
            // Left out are channels the mesh lacks, channels the program does not read (negative
            // location) and streams beyond the four handled below.
            if (!ch.IsValid() || location < 0 || ch.stream >= 4)
                continue;
            const VkFormat format = TranslateVertexFormatMetal(ch.format, ch.dimension);
            if (format == VK_FORMAT_UNDEFINED)
                continue;
            attributes.push_back({uint32_t(location), ch.stream, format, ch.offset});
            streams |= 1u << ch.stream;
        }
        // The strides come with the buffers (dynamic state).
        for (uint32_t s = 0; s < 4; ++s)
            if (streams & (1u << s))
                bindings.push_back({s, 0, VK_VERTEX_INPUT_RATE_VERTEX});
    }
    VkPipelineVertexInputStateCreateInfo input = MakeVk<VkPipelineVertexInputStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    input.vertexBindingDescriptionCount = uint32_t(bindings.size());
    input.pVertexBindingDescriptions = bindings.data();
    input.vertexAttributeDescriptionCount = uint32_t(attributes.size());
    input.pVertexAttributeDescriptions = attributes.data();
    VkPipelineInputAssemblyStateCreateInfo assembly = MakeVk<VkPipelineInputAssemblyStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = PipeKeyTopology(key);
    VkPipelineViewportStateCreateInfo viewport = MakeVk<VkPipelineViewportStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // The counts are fixed here while the rectangles are dynamic, so no pointers are given.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;
    VkPipelineRasterizationStateCreateInfo raster = MakeVk<VkPipelineRasterizationStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    raster.polygonMode = (key.flags & kPipeLineFill) != 0 ? VK_POLYGON_MODE_LINE : VK_POLYGON_MODE_FILL;
    raster.depthClampEnable = (key.flags & kPipeDepthClamp) != 0 ? VK_TRUE : VK_FALSE;
    raster.lineWidth = 1.0f;
    VkPipelineMultisampleStateCreateInfo multisample = MakeVk<VkPipelineMultisampleStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // Vulkan's sample bits have the value of the count they stand for, 4 for four samples, so the
    // number converts directly. A record with 0 samples is treated as single-sampled.
    multisample.rasterizationSamples = VkSampleCountFlagBits(formats.samples != 0 ? formats.samples : 1);
    // No field is filled in here: the depth test, write and compare and the stencil state are all
    // in the dynamic list below.
    VkPipelineDepthStencilStateCreateInfo depth = MakeVk<VkPipelineDepthStencilStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    VkPipelineColorBlendAttachmentState attachments[8] = {};
    // Without separate blending, every attachment takes the settings of target 0.
    const bool perTarget = key.blend != nullptr && key.blend->sourceState.separateBlend != 0;
    for (uint32_t i = 0; i < formats.colorCount && i < 8; ++i)
    {
        VkPipelineColorBlendAttachmentState& a = attachments[i];
        if (key.blend == nullptr)
        {
            // With no blend state all four channels are written, and blending stays off from the
            // zeroed array.
            a.colorWriteMask = 15;
            continue;
        }
        // A write mask of 14, which is 8 + 4 + 2, writes red, green and blue and leaves alpha as
        // it was.
        const GfxBlendTarget& t = key.blend->sourceState.renderTarget[perTarget ? i : 0];
        // The engine's mask bits are A, B, G, R from the top; Vulkan's are R, G, B, A from the bottom.
        a.colorWriteMask = ((t.writeMask & 8) ? VK_COLOR_COMPONENT_R_BIT : 0) | ((t.writeMask & 4) ? VK_COLOR_COMPONENT_G_BIT : 0) |
            ((t.writeMask & 2) ? VK_COLOR_COMPONENT_B_BIT : 0) | ((t.writeMask & 1) ? VK_COLOR_COMPONENT_A_BIT : 0);
        a.blendEnable = t.Blends() ? VK_TRUE : VK_FALSE;
        a.srcColorBlendFactor = TranslateBlendFactorMetal(t.srcBlend);
        a.dstColorBlendFactor = TranslateBlendFactorMetal(t.dstBlend);
        a.colorBlendOp = TranslateBlendOpMetal(t.blendOp);
        a.srcAlphaBlendFactor = TranslateBlendFactorMetal(t.srcBlendAlpha);
        a.dstAlphaBlendFactor = TranslateBlendFactorMetal(t.dstBlendAlpha);
        a.alphaBlendOp = TranslateBlendOpMetal(t.blendOpAlpha);
    }
    // The engine keeps alpha-to-mask with the blend state, while in Vulkan it belongs to the
    // multisample state.
    if (key.blend != nullptr && key.blend->sourceState.alphaToMask)
        multisample.alphaToCoverageEnable = VK_TRUE;
    VkPipelineColorBlendStateCreateInfo blend = MakeVk<VkPipelineColorBlendStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    blend.attachmentCount = formats.colorCount;
    blend.pAttachments = attachments;
    // The stride entry must stay last, because the count below drops the final element when there
    // are no bindings: 15 states with vertex buffers, 14 without. A state added to this list must
    // also be set on the command buffer before each draw that needs it.
    const VkDynamicState dynamics[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR, VK_DYNAMIC_STATE_DEPTH_TEST_ENABLE,
        VK_DYNAMIC_STATE_DEPTH_WRITE_ENABLE, VK_DYNAMIC_STATE_DEPTH_COMPARE_OP, VK_DYNAMIC_STATE_STENCIL_TEST_ENABLE,
        VK_DYNAMIC_STATE_STENCIL_OP, VK_DYNAMIC_STATE_STENCIL_COMPARE_MASK, VK_DYNAMIC_STATE_STENCIL_WRITE_MASK,
        VK_DYNAMIC_STATE_STENCIL_REFERENCE, VK_DYNAMIC_STATE_CULL_MODE, VK_DYNAMIC_STATE_FRONT_FACE,
        VK_DYNAMIC_STATE_DEPTH_BIAS_ENABLE, VK_DYNAMIC_STATE_DEPTH_BIAS, VK_DYNAMIC_STATE_VERTEX_INPUT_BINDING_STRIDE};
    VkPipelineDynamicStateCreateInfo dynamic = MakeVk<VkPipelineDynamicStateCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    // Strides are dynamic where there are vertex buffers to stride through.
    dynamic.dynamicStateCount = uint32_t(sizeof(dynamics) / sizeof(dynamics[0])) - (bindings.empty() ? 1 : 0);
    dynamic.pDynamicStates = dynamics;
    // The record holds plain integers, so they are converted into an array of the enum type.
    // Unused slots are 0, VK_FORMAT_UNDEFINED, and lie beyond colorCount.
    VkFormat colorFormats[8];
    for (uint32_t i = 0; i < 8; ++i)
        colorFormats[i] = VkFormat(formats.colorFormats[i]);
    VkPipelineRenderingCreateInfo rendering = MakeVk<VkPipelineRenderingCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_RENDERING_CREATE_INFO);
    rendering.viewMask = formats.viewMask;
    rendering.colorAttachmentCount = formats.colorCount;
    rendering.pColorAttachmentFormats = colorFormats;
    const VkFormat depthFormat = VkFormat(formats.depthFormat);
    rendering.depthAttachmentFormat = depthFormat;
    // A combined format has to be named as both the depth and the stencil format.
    // D24_UNORM_S8_UINT goes into both fields, D32_SFLOAT into depth alone, and S8_UINT into
    // stencil alone, for which the depth field is cleared again below.
    const bool stencil = depthFormat == VK_FORMAT_S8_UINT || depthFormat == VK_FORMAT_D32_SFLOAT_S8_UINT ||
        depthFormat == VK_FORMAT_D24_UNORM_S8_UINT || depthFormat == VK_FORMAT_D16_UNORM_S8_UINT;
    rendering.stencilAttachmentFormat = stencil ? depthFormat : VK_FORMAT_UNDEFINED;
    if (depthFormat == VK_FORMAT_S8_UINT)
        rendering.depthAttachmentFormat = VK_FORMAT_UNDEFINED;

    VkGraphicsPipelineCreateInfo info = MakeVk<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    // With dynamic rendering this chained struct stands in for a render pass object; its formats
    // and view mask must match the pass the pipeline is used in.
    info.pNext = &rendering;
    info.stageCount = stageCount;
    info.pStages = stages;
    if (tessellated)
        info.pTessellationState = &tessellation;
    info.pVertexInputState = &input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (vkCreateGraphicsPipelines(GetMetalGlobals().device, cache, 1, &info, nullptr, &pipeline) != VK_SUCCESS)
    {
        ErrorStringMsg("Metal: Error creating pipeline state (%s): %s\n%s", vertex.label.c_str(), "vkCreateGraphicsPipelines failed", "");
        return VK_NULL_HANDLE;
    }
    // Named after the fragment program if that has a label, otherwise after the vertex program.
    SetMetalObjectName(VK_OBJECT_TYPE_PIPELINE, uint64_t(pipeline), (fragment.label.empty() ? vertex.label : fragment.label).c_str());
    return pipeline;
}

// A relative XDG_CACHE_HOME is ignored and HOME is tried instead, so HOME=/h gives
// /h/.cache/sedge/vulkan-pipelines.bin. With neither usable the result is empty, which loading
// takes as no stored data and saving as nothing to do.
std::string GetMetalPipelineCachePath()
{
    std::string base;
    if (const char* xdg = std::getenv("XDG_CACHE_HOME"); xdg != nullptr && xdg[0] == '/')
        base = xdg;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != 0)
        base = std::string(home) + "/.cache";
    else
        return std::string();
    return base + "/sedge/vulkan-pipelines.bin";
}

// A missing or unreadable file is no error: the cache then starts empty. Null comes back only if
// the driver refuses an empty cache too.
VkPipelineCache LoadMetalPipelineCache(const std::string& path)
{
    std::vector<char> data;
    if (!path.empty())
    {
        std::ifstream in(path, std::ios::binary);
        if (in)
        {
            in.seekg(0, std::ios::end);
            // A failed tellg gives -1, which the lower bound turns away. The upper bound, 64 << 20
            // or 67,108,864 bytes, keeps an absurdly large file from being read into memory.
            const std::streamoff size = in.tellg();
            // The driver checks the header; a file of another driver or a damaged one is ignored.
            if (size > 32 && size < (64 << 20))
            {
                data.resize(size_t(size));
                in.seekg(0);
                // A short read drops everything, so the driver is not handed a buffer whose tail
                // is only zeros.
                if (!in.read(data.data(), size))
                    data.clear();
            }
        }
    }
    VkPipelineCacheCreateInfo info = MakeVk<VkPipelineCacheCreateInfo>(VK_STRUCTURE_TYPE_PIPELINE_CACHE_CREATE_INFO);
    info.initialDataSize = data.size();
    info.pInitialData = data.empty() ? nullptr : data.data();
    VkPipelineCache cache = VK_NULL_HANDLE;
    // If creation with the stored data fails, it is tried once more without that data.
    if (vkCreatePipelineCache(GetMetalGlobals().device, &info, nullptr, &cache) != VK_SUCCESS)
    {
        info.initialDataSize = 0;
        info.pInitialData = nullptr;
        if (vkCreatePipelineCache(GetMetalGlobals().device, &info, nullptr, &cache) != VK_SUCCESS)
            return VK_NULL_HANDLE;
    }
    return cache;
}

// Returns true only when the new file is in place under `path`. On failure an earlier file stays
// as it was, since the data is written to another name first.
bool SaveMetalPipelineCache(VkPipelineCache cache, const std::string& path)
{
    if (cache == VK_NULL_HANDLE || path.empty())
        return false;
    size_t size = 0;
    if (vkGetPipelineCacheData(GetMetalGlobals().device, cache, &size, nullptr) != VK_SUCCESS || size == 0)
        return false;
    std::vector<char> data(size);
    // The first call asked for the size, this one fetches the data and sets `size` to the bytes
    // really written. If the cache has grown in between, the driver reports VK_INCOMPLETE, which
    // counts as a failure here.
    if (vkGetPipelineCacheData(GetMetalGlobals().device, cache, &size, data.data()) != VK_SUCCESS)
        return false;
    // The error is not looked at: if the directory is missing, opening the file below fails and
    // ends the save.
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), error);
    // Written beside and renamed, so a reader never sees half a file.
    const std::string temporary = path + ".tmp";
    {
        // The inner block closes the stream before the rename, so its buffered bytes are handed
        // over before the file takes its final name.
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out || !out.write(data.data(), std::streamsize(size)))
            return false;
    }
    // Overwrites `error` left by the directory step, so the result speaks for the rename alone.
    std::filesystem::rename(temporary, path, error);
    return !error;
}
