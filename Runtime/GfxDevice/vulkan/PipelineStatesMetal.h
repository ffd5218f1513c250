#pragma once
// Render pipelines of the Vulkan device: one VkPipeline per distinct key (the
// programs, vertex channels, blend handle, output remap, the targets' formats by
// their registry index, streams, topology, fill mode, depth clamp), cached by the
// vertex program. Depth, stencil, raster, viewport, scissor and vertex strides are
// dynamic state. A driver pipeline cache is kept in the user's cache folder between runs.
#include <map>
#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/DeviceStateMetal.h"

class GpuProgramMetal;

// The formats of a pass's attachments, as its pipelines are built for them (zero-filled,
// compared as bytes). Formats are whole VkFormat values: those of extensions exceed 16 bits.
struct RenderPassFormats
{
    uint32_t colorFormats[8];  // of the attachments the pass has, in order (0: none)
    uint32_t depthFormat;
    uint8_t samples;
    uint8_t colorCount;
    uint8_t viewMask;  // the views a view-mask pass draws (0: one view)
    uint8_t zero;
};

// Every set of pass formats the device met, numbered in order of first use; records are
// never removed, so an index and its record stay valid for the device's life.
class RenderPassFormatRegistry
{
public:
    enum : uint16_t { kNoFormats = 0xffff };  // the registry is full: nothing is drawn
    // The index of the formats the pass on these (resolved) targets has; `singleSample`:
    // the pass renders into the targets' single-sample resolve images.
    uint16_t IndexForRenderTargets(const RenderTargetSetup& targets, uint8_t viewMask = 0, bool singleSample = false);
    uint16_t IndexFor(const RenderPassFormats& formats);
    const RenderPassFormats* Get(uint16_t index) const { return index < m_Records.size() ? m_Records[index] : nullptr; }
    size_t Size() const { return m_Records.size(); }

private:
    struct Less
    {
        bool operator()(const RenderPassFormats& a, const RenderPassFormats& b) const;
    };
    std::map<RenderPassFormats, uint16_t, Less> m_Indices;
    std::vector<const RenderPassFormats*> m_Records;
};

// What a pipeline is made of, 56 bytes compared and hashed as bytes (MakePipeKey zeroes
// them all first). Strides are bound with the vertex buffers (dynamic state): the key's
// stride bytes tell streams apart, the pipeline does not take its strides from them.
struct PipeKey
{
    uint64_t vertexProgram;    // program identities: never reused by a later program
    uint64_t fragmentProgram;
    const VertexDeclarationMetal* declaration;  // the vertex channels, null for draws without buffers
    const DeviceBlendState* blend;
    uint64_t outputRemap;      // of the fragment function (kNoOutputRemap outside subpasses)
    uint16_t renderPassFormat; // the targets' index in the device's RenderPassFormatRegistry
    uint16_t firstVertexBuffer;  // vertex bindings count from here (0: Vulkan's bindings are their own range)
    uint8_t flags;             // kPipeTessellation, topology, fill mode, depth clamp (below)
    uint8_t strides[8];        // per stream: stride & 0xff, 0xff without the stream
    uint8_t zero[3];
};
static_assert(sizeof(PipeKey) == 56, "pipeline keys are 56 bytes");
// The flags byte: what Vulkan bakes into a pipeline beyond the Metal key's fields.
enum : uint8_t
{
    kPipeTessellation = 1,  // the vertex program has a patch type: drawn as patches
    kPipeTopologyShift = 1,  // bits 1-4: the VkPrimitiveTopology
    kPipeTopologyMask = 0x1e,
    kPipeLineFill = 0x20,
    kPipeDepthClamp = 0x40,
};
inline VkPrimitiveTopology PipeKeyTopology(const PipeKey& key) { return VkPrimitiveTopology((key.flags & kPipeTopologyMask) >> kPipeTopologyShift); }
inline void SetPipeKeyTopology(PipeKey& key, VkPrimitiveTopology topology)
{
    key.flags = uint8_t((key.flags & ~kPipeTopologyMask) | ((uint32_t(topology) << kPipeTopologyShift) & kPipeTopologyMask));
}
// A zero-filled key (so equal facts give equal bytes), every stream absent.
PipeKey MakePipeKey();

// Engine vertex formats and dimensions to Vulkan; UNDEFINED when not representable.
VkFormat TranslateVertexFormatMetal(uint8_t format, uint8_t dimension);
VkPrimitiveTopology TranslateTopologyMetal(int32_t topology);
VkBlendFactor TranslateBlendFactorMetal(uint8_t factor);
VkBlendOp TranslateBlendOpMetal(uint8_t op);

// Builds the pipeline of a key; VK_NULL_HANDLE (after an error line) when it cannot be made.
VkPipeline CreateRenderPipelineState(const PipeKey& key, const RenderPassFormats& formats, GpuProgramMetal& vertex,
    GpuProgramMetal& fragment, VkPipelineLayout layout, VkPipelineCache cache);

// The driver's pipeline cache file: $XDG_CACHE_HOME (else ~/.cache) /sedge/vulkan-pipelines.bin.
std::string GetMetalPipelineCachePath();
VkPipelineCache LoadMetalPipelineCache(const std::string& path);
bool SaveMetalPipelineCache(VkPipelineCache cache, const std::string& path);
