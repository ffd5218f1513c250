// The Vulkan device runs the conformance suite of the abstract device.
#include "Runtime/GfxDevice/Tests/GfxDeviceConformance.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"

namespace
{
GfxDevice* MakeVulkanDevice(int32_t renderer)
{
    if (!vulkantest::HaveDevice())
        return nullptr;
    SedgeSetMainDisplaySize(64, 64);
    return CreateGfxDeviceMetal(renderer);
}
}

SEDGE_GFX_DEVICE_CONFORMANCE(Vulkan, kGfxRendererMetal, MakeVulkanDevice);
