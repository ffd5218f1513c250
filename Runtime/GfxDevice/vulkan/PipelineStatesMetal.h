#pragma once
// Render pipelines of the Vulkan device: one VkPipeline per distinct key (the
// programs, blend handle, vertex layout with full strides, target formats, sample
// count, topology class, fill mode, depth clip), cached by the vertex program.
// Depth, stencil, raster, viewport and scissor are dynamic state. A driver
// pipeline cache is kept in the user's cache folder between runs.
#include <string>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/DeviceStateMetal.h"

class GpuProgramMetal;

struct PipeKey
{
    uint64_t vertexProgram;    // program identities: never reused by a later program
    uint64_t fragmentProgram;
    const DeviceBlendState* blend;
    const VertexDeclarationMetal* declaration;
    uint32_t strides[4];       // full vertex strides of streams 0-3
    uint32_t colorFormats[8];  // VkFormat of each colour attachment
    uint32_t depthFormat;
    uint8_t colorCount;
    uint8_t samples;
    uint8_t topology;          // VkPrimitiveTopology
    uint8_t fillMode;
    uint8_t depthClamp;
    uint8_t tessellation;      // the vertex program has a patch type: drawn as patches
    uint8_t zero[2];
};
// A zero-filled key (so equal facts give equal bytes).
PipeKey MakePipeKey();

// Engine vertex formats and dimensions to Vulkan; UNDEFINED when not representable.
VkFormat TranslateVertexFormatMetal(uint8_t format, uint8_t dimension);
VkPrimitiveTopology TranslateTopologyMetal(int32_t topology);
VkBlendFactor TranslateBlendFactorMetal(uint8_t factor);
VkBlendOp TranslateBlendOpMetal(uint8_t op);

// Builds the pipeline of a key; VK_NULL_HANDLE (after an error line) when it cannot be made.
VkPipeline CreateMetalPipeline(const PipeKey& key, GpuProgramMetal& vertex, GpuProgramMetal& fragment,
    VkPipelineLayout layout, VkPipelineCache cache);

// The driver's pipeline cache file: $XDG_CACHE_HOME (else ~/.cache) /sedge/vulkan-pipelines.bin.
std::string GetMetalPipelineCachePath();
VkPipelineCache LoadMetalPipelineCache(const std::string& path);
bool SaveMetalPipelineCache(VkPipelineCache cache, const std::string& path);
