// The device's capabilities: what the physical device's limits, features and
// format properties say, mapped onto the feature-set tables the caps are written
// against, then into the shared capabilities record.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"

// The one capabilities record, built on first use and kept until exit. InitMetalGraphicsCaps
// overwrites it in place, so references taken earlier stay valid but see the new values.
MetalCaps& GetMetalCaps()
{
    static MetalCaps caps;
    return caps;
}

// Copies the device's answers into plain facts without judging them; DeriveMetalFeatureSets and
// the caps functions below work from these alone. The instance entry points must be resolved
// first. multiviewIntoLayers is not written here, so InitMetalGraphicsCaps relies on the caller to
// have it filled in.
void ReadMetalDeviceFacts(VkPhysicalDevice device, MetalDeviceFacts& facts)
{
    // Static so that the name stays valid after the function returns. A later call writes into the
    // same buffer.
    static char name[VK_MAX_PHYSICAL_DEVICE_NAME_SIZE];
    VkPhysicalDeviceDepthStencilResolveProperties resolve =
        MakeVk<VkPhysicalDeviceDepthStencilResolveProperties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DEPTH_STENCIL_RESOLVE_PROPERTIES);
    VkPhysicalDeviceProperties2 properties = MakeVk<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    // The chain has to be linked before the query, since the driver fills the resolve modes
    // through pNext.
    properties.pNext = &resolve;
    vkGetPhysicalDeviceProperties2(device, &properties);
    const VkPhysicalDeviceLimits& limits = properties.properties.limits;
    std::snprintf(name, sizeof(name), "%s", properties.properties.deviceName);
    facts.deviceName = name;
    facts.maxImageDimension2D = limits.maxImageDimension2D;
    facts.maxImageArrayLayers = limits.maxImageArrayLayers;
    facts.maxColorAttachments = limits.maxColorAttachments;
    facts.maxSamplerAnisotropy = uint32_t(limits.maxSamplerAnisotropy);
    facts.maxBoundSamplers = limits.maxPerStageDescriptorSampledImages;
    facts.maxComputeStorage = limits.maxPerStageDescriptorStorageImages;
    // Only counts that colour and depth attachments both support survive, because a pass may bind
    // the two together. Colour 0xF (1, 2, 4, 8) with depth 0x5 (1, 4) gives 0x5.
    facts.sampleCounts = limits.framebufferColorSampleCounts & limits.framebufferDepthSampleCounts;
    // Depth resolve counts as present only with the sample-zero mode; other modes alone leave it
    // false, which also rules out f3.
    facts.depthResolve = (resolve.supportedDepthResolveModes & VK_RESOLVE_MODE_SAMPLE_ZERO_BIT) != 0;
    VkPhysicalDeviceFeatures features;
    vkGetPhysicalDeviceFeatures(device, &features);
    facts.tessellation = features.tessellationShader != 0;
    VkPhysicalDeviceVulkan11Features features11 = MakeVk<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
    VkPhysicalDeviceFeatures2 features2 = MakeVk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    // This second query is here for the chained multiview flag; the core features are read from
    // the plain record above.
    features2.pNext = &features11;
    vkGetPhysicalDeviceFeatures2(device, &features2);
    facts.multiview = features11.multiview != 0;
    facts.fillModeNonSolid = features.fillModeNonSolid != 0;
    facts.drawIndirectFirstInstance = features.drawIndirectFirstInstance != 0;
    facts.textureCompressionASTC = features.textureCompressionASTC_LDR != 0;
    facts.textureCompressionETC2 = features.textureCompressionETC2 != 0;
    // The display's device enables multisampled storage images where they are offered.
    facts.storageSampleCounts = VK_SAMPLE_COUNT_1_BIT | (features.shaderStorageImageMultisample ? limits.storageImageSampleCounts : 0u);
    VkPhysicalDeviceMemoryProperties memory;
    vkGetPhysicalDeviceMemoryProperties(device, &memory);
    // Takes the largest device-local heap, not the sum: heaps of 8 GB and 256 MB give 8 GB.
    facts.deviceMemoryBytes = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            facts.deviceMemoryBytes = std::max<uint64_t>(facts.deviceMemoryBytes, memory.memoryHeaps[i].size);
    // Starts at 1, so entry 0 is never written here; InitMetalFormatCaps avoids reading it.
    for (uint32_t format = 1; format < kGraphicsFormatCount; ++format)
    {
        uint32_t dataFormat = 0;
        const VkFormat vk = GetMetalPixelFormat(format, dataFormat);
        // Cleared before the lookup result is tested, so a format without a Vulkan counterpart
        // ends up with no features and later with no usage.
        facts.formatFeatures[format] = 0;
        if (vk == VK_FORMAT_UNDEFINED)
            continue;
        VkFormatProperties props;
        vkGetPhysicalDeviceFormatProperties(device, vk, &props);
        // Optimal tiling is what FillTextureDescriptor creates images with, so linear and buffer
        // features don't matter here.
        facts.formatFeatures[format] = props.optimalTilingFeatures;
    }
}

MetalFeatureSets DeriveMetalFeatureSets(const MetalDeviceFacts& facts)
{
    // The sets nest: f32 implies f3, and f3 implies f2, so later code can test just the highest
    // one it needs. A device with 8 colour attachments, 16384 texels, first-instance indirect
    // draws and depth resolve but no tessellation gets f2 and f3, not f32.
    MetalFeatureSets sets;
    sets.f13 = true;
    sets.f2 = facts.maxColorAttachments >= 8;
    sets.f3 = sets.f2 && facts.maxImageDimension2D >= 16384 && facts.drawIndirectFirstInstance && facts.depthResolve;
    sets.f32 = sets.f3 && facts.tessellation;
    return sets;
}

namespace
{
// The shared format-usage bits (as GraphicsCaps numbers them): sample, linear
// filter, render, blend, multisampled render targets of 2, 4 and 8 samples.
enum : uint32_t
{
    kUseSample = 0x1, kUseLinear = 0x2, kUseRender = 0x10, kUseBlend = 0x20, kUseMSAA2 = 0x800, kUseMSAA4 = 0x1000,
    kUseMSAA8 = 0x2000,
};

// The mask a format's table row gives, cut down to what the device's format allows.
uint32_t UsageFromDevice(uint32_t tableMask, VkFormatFeatureFlags features)
{
    // A bit needs both the table and the device. Table mask 0x433 on a format that can be sampled
    // and rendered, but not filtered or blended, gives 0x411.
    uint32_t mask = 0;
    if ((tableMask & kUseSample) && (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT))
        mask |= kUseSample;
    if ((tableMask & kUseLinear) && (features & VK_FORMAT_FEATURE_SAMPLED_IMAGE_FILTER_LINEAR_BIT))
        mask |= kUseLinear;
    // Colour and depth formats share the render bit, so either attachment feature is enough.
    const bool renders = (features & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT | VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
    if ((tableMask & kUseRender) && renders)
        mask |= kUseRender | (tableMask & 0x400);
    if ((tableMask & kUseBlend) && (features & VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BLEND_BIT))
        mask |= kUseBlend;
    // The sample counts in the table mask were already limited to the device's, so here they only
    // depend on the format being renderable.
    if (renders)
        mask |= tableMask & (kUseMSAA2 | kUseMSAA4 | kUseMSAA8);
    return mask;
}

bool InRange(uint32_t f, uint32_t a, uint32_t b) { return f >= a && f <= b; }
}

void InitMetalFormatCaps(GraphicsCaps& caps, const MetalDeviceFacts& facts, const MetalFeatureSets& sets)
{
    // Translates Vulkan sample flags into usage bits. Sample counts 0x5 (1 and 4) give 0x1000;
    // counts above 8 have no bit here and are dropped.
    uint32_t msaa = 0;
    if (facts.sampleCounts & VK_SAMPLE_COUNT_2_BIT) msaa |= kUseMSAA2;
    if (facts.sampleCounts & VK_SAMPLE_COUNT_4_BIT) msaa |= kUseMSAA4;
    if (facts.sampleCounts & VK_SAMPLE_COUNT_8_BIT) msaa |= kUseMSAA8;
    static const uint8_t kFilterable[] = {1, 2, 4, 5, 6, 8, 9, 10, 12, 21, 22, 24, 25, 26, 28, 45, 46, 48, 49, 53, 55, 57, 59,
        87, 88, 89};
    static const uint8_t kIntegerRender[] = {13, 14, 16, 17, 18, 20, 29, 30, 32, 33, 34, 36, 76};
    static const uint8_t kWideInteger[] = {37, 38, 40, 41, 42, 44, 52};
    for (uint32_t f = 0; f < kGraphicsFormatCount; ++f)
    {
        // The first matching branch wins, and a format in no branch keeps 0 and so gets no usage.
        // 0x433 is sample, linear, render and blend plus 0x400; 0x413 is the same without blend;
        // 0x3 is sample and linear only.
        uint32_t table = 0;
        if (std::find(std::begin(kFilterable), std::end(kFilterable), f) != std::end(kFilterable) || InRange(f, 66, 75))
            table = 0x433 | msaa;
        else if (std::find(std::begin(kIntegerRender), std::end(kIntegerRender), f) != std::end(kIntegerRender))
            table = 0x413 | msaa;
        else if (std::find(std::begin(kWideInteger), std::end(kWideInteger), f) != std::end(kWideInteger))
            table = 0x413;
        else if (f == 50)
            table = 0x433;
        else if (f == 54 || f == 141)
            table = 0x3;
        else if (InRange(f, 142, 144) || InRange(f, 93, 95))
            table = 0x433 | msaa;
        else if (InRange(f, 110, 128))
            table = 0x3;
        else if (InRange(f, 129, 140))
            table = sets.f2 ? 0x3 : 0;
        else if (InRange(f, 83, 86))
            table = sets.f32 ? (0x433 | msaa) : 0;
        else if (f == 78)
            table = 0x433 | msaa;
        caps.formatUsage[f] = f == 0 ? 0 : UsageFromDevice(table, facts.formatFeatures[f]);
    }
    // Sampled formats that read back and copy; renderable ones that random-write where the device allows.
    for (uint32_t f = 1; f < kGraphicsFormatCount; ++f)
    {
        // Needs the finished mask from the first pass. A format at 0x413 becomes 0x5D3 here, then
        // 0x7D3 if it also has the storage feature.
        if (caps.formatUsage[f] & kUseSample)
            caps.formatUsage[f] |= 0x40 | 0x80 | 0x100;
        if ((caps.formatUsage[f] & kUseRender) && (facts.formatFeatures[f] & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT))
            caps.formatUsage[f] |= 0x200;
    }
}

// Fills both records from the facts: the shared caps and the one behind GetMetalCaps. The feature
// sets come first because most limits and flags below depend on them.
void InitMetalGraphicsCaps(GraphicsCaps& caps, const MetalDeviceFacts& facts)
{
    PrintConsole("Initializing Metal device caps: %s\n", facts.deviceName);
    const MetalFeatureSets sets = DeriveMetalFeatureSets(facts);
    MetalCaps& metal = GetMetalCaps();
    // Resets every field to its default, so nothing from an earlier initialisation remains. It
    // must precede all other writes to metal.
    metal = MetalCaps();
    metal.sets = sets;
    caps.rendererString = facts.deviceName;
    caps.vendorString = "Vulkan";
    caps.versionString = "Metal";
    caps.apiVersionString = "Metal";
    caps.driverVersionString = "Metal";
    caps.graphicsDeviceID = 0;
    caps.graphicsDeviceVendorID = 0;
    // The added bits are not in the base value. Since f32 implies f2, a device with f32 gets
    // 0x13CEFB plus the compute bit.
    caps.shaderCaps = 0x10CEEBu | (sets.f2 ? 0x10u : 0u) | (sets.f32 ? 0x30000u : 0u) | kShaderCapsCompute;
    // Device memory in MB, rounded up to a power of two, a quarter of it.
    uint64_t megabytes = std::max<uint64_t>(1, facts.deviceMemoryBytes >> 20);
    // A 6 GB heap is 6144 MB, rounds up to 8192 and reports 2048. With no memory found, the
    // minimum of 1 gives 0.25.
    uint64_t rounded = 1;
    while (rounded < megabytes)
        rounded <<= 1;
    caps.graphicsMemorySize = float(rounded) / 4.0f;
    // The minimum is taken while still unsigned, so a huge driver limit cannot turn negative in
    // the cast.
    caps.maxTexturesPerProgram = int32_t(std::min<uint32_t>(31, facts.maxBoundSamplers));
    // f13 is always set, so f3 decides: a 16384-texel device without f3 reports 8192, and a
    // 32768-texel one with f3 reports 16384.
    const int32_t textureSize = sets.f13 && !sets.f3 ? 8192 : 16384;
    caps.maxTextureSize = std::min<int32_t>(textureSize, int32_t(facts.maxImageDimension2D));
    caps.maxRenderTextureSize = caps.maxTextureSize;
    caps.maxTextureArraySlices = int32_t(std::min<uint32_t>(2048, facts.maxImageArrayLayers));
    // f2 already guarantees 8 attachments. Without it the cap is 4, so a device offering 7 reports
    // 4.
    caps.maxRenderTargets = int32_t(std::min<uint32_t>(sets.f2 ? 8 : 4, facts.maxColorAttachments));
    caps.maxMRTs = caps.maxRenderTargets;
    caps.maxRandomWriteTargets = int32_t(std::min<uint32_t>(8, facts.maxComputeStorage));
    caps.hasVertexStorageBuffers = true;
    caps.supports3DTextures = true;
    caps.hasNativeRenderPass = false;  // passes go through the core's emulation on this device
    caps.hasIndirectDraw = sets.f3;
    caps.hasGPUFences = true;
    caps.hasConstantBuffers = true;
    caps.has32BitIndexBuffer = true;
    caps.hasSeparateMRTBlend = true;
    caps.hasMirrorOnce = true;
    caps.npot = 2;
    caps.usesReverseZ = true;
    // The deferred paths need four G-buffer targets; their lights read the bound depth in place.
    caps.canUseDeferred = caps.maxRenderTargets >= 4;
    caps.metalSupportsDeferred = true;
    caps.openGLDepthRange = false;
    metal.memorylessRenderTargets = true;
    metal.storeAndMultisampleResolve = sets.f32;
    metal.deferredStoreActions = sets.f32;
    metal.depthResolve = sets.f3;
    metal.indirectDrawArguments = sets.f3;
    metal.tessellation = sets.f32;
    // The feature bit alone is not enough; views must also be known to reach their layers.
    metal.multiview = facts.multiview && facts.multiviewIntoLayers;
    metal.wireframe = facts.fillModeNonSolid;
    metal.fences = true;
    metal.heaps = sets.f13;
    metal.sampleCounts = facts.sampleCounts;
    metal.storageSampleCounts = facts.storageSampleCounts;
    // Unset, the variable leaves the default from the reset above. When set, text that doesn't
    // start with a number parses as 0 and turns splitting off.
    if (const char* splitting = std::getenv("SEDGE_METAL_SPLITTING_CB_COMMITS"))
    {
        metal.commandBufferSplitting = std::atoi(splitting) != 0;
        PrintConsole("Metal command buffer splitting enabled: %d\n", metal.commandBufferSplitting ? 1 : 0);
    }
    InitMetalFormatCaps(caps, facts, sets);
    // Shared defaults first, then the display's colour formats: 59 for gamma, 57 for linear.
    caps.SetDefaultFormatsMetal(false, false);
    caps.ldrFormatByColorSpace[0] = 59;
    caps.ldrFormatByColorSpace[1] = 57;
    caps.defaultFormats[0] = 59;
}
