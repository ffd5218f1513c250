#pragma once
// The process-wide state of the explicit-API device. The program does not link
// the Vulkan loader: LoadMetalClasses opens it at run time and looks every entry
// point up by name, as the device creates its objects through these pointers.
#include <atomic>
#include <cstdint>

#ifndef VK_NO_PROTOTYPES
#define VK_NO_PROTOTYPES
#endif
#include <vulkan/vulkan.h>

// Entry points resolved from the loader itself.
#define SEDGE_VK_LOADER_FUNCTIONS(X) \
    X(vkCreateInstance)              \
    X(vkEnumerateInstanceLayerProperties)

// Entry points of an instance.
#define SEDGE_VK_INSTANCE_FUNCTIONS(X)          \
    X(vkDestroyInstance)                        \
    X(vkEnumeratePhysicalDevices)               \
    X(vkGetPhysicalDeviceProperties)            \
    X(vkGetPhysicalDeviceProperties2)           \
    X(vkGetPhysicalDeviceFeatures)              \
    X(vkGetPhysicalDeviceFeatures2)             \
    X(vkGetPhysicalDeviceFormatProperties)      \
    X(vkGetPhysicalDeviceImageFormatProperties) \
    X(vkGetPhysicalDeviceMemoryProperties)      \
    X(vkGetPhysicalDeviceQueueFamilyProperties) \
    X(vkCreateDevice)                           \
    X(vkGetDeviceProcAddr)                      \
    X(vkCreateDebugUtilsMessengerEXT)           \
    X(vkDestroySurfaceKHR)                      \
    X(vkGetPhysicalDeviceSurfaceSupportKHR)     \
    X(vkGetPhysicalDeviceSurfaceCapabilitiesKHR) \
    X(vkGetPhysicalDeviceSurfaceFormatsKHR)     \
    X(vkDestroyDebugUtilsMessengerEXT)

// Entry points of a device.
#define SEDGE_VK_DEVICE_FUNCTIONS(X)     \
    X(vkDestroyDevice)                   \
    X(vkDeviceWaitIdle)                  \
    X(vkGetDeviceQueue)                  \
    X(vkQueueSubmit)                     \
    X(vkQueueWaitIdle)                   \
    X(vkCreateCommandPool)               \
    X(vkDestroyCommandPool)              \
    X(vkResetCommandPool)                \
    X(vkAllocateCommandBuffers)          \
    X(vkFreeCommandBuffers)              \
    X(vkBeginCommandBuffer)              \
    X(vkEndCommandBuffer)                \
    X(vkResetCommandBuffer)              \
    X(vkCreateFence)                     \
    X(vkDestroyFence)                    \
    X(vkResetFences)                     \
    X(vkWaitForFences)                   \
    X(vkGetFenceStatus)                  \
    X(vkCreateBuffer)                    \
    X(vkDestroyBuffer)                   \
    X(vkGetBufferMemoryRequirements)     \
    X(vkBindBufferMemory)                \
    X(vkCreateImage)                     \
    X(vkDestroyImage)                    \
    X(vkGetImageMemoryRequirements)      \
    X(vkBindImageMemory)                 \
    X(vkCreateImageView)                 \
    X(vkDestroyImageView)                \
    X(vkCreateSampler)                   \
    X(vkDestroySampler)                  \
    X(vkAllocateMemory)                  \
    X(vkFreeMemory)                      \
    X(vkMapMemory)                       \
    X(vkUnmapMemory)                     \
    X(vkCreateQueryPool)                 \
    X(vkDestroyQueryPool)                \
    X(vkGetQueryPoolResults)             \
    X(vkCmdResetQueryPool)               \
    X(vkCmdWriteTimestamp)               \
    X(vkCmdPipelineBarrier)              \
    X(vkCmdCopyBuffer)                   \
    X(vkCmdBeginRendering)               \
    X(vkCmdEndRendering)                 \
    X(vkCmdClearAttachments)             \
    X(vkCmdClearColorImage)              \
    X(vkCmdClearDepthStencilImage)       \
    X(vkCmdCopyBufferToImage)            \
    X(vkCmdCopyImageToBuffer)            \
    X(vkCmdCopyImage)                    \
    X(vkCmdBlitImage)                    \
    X(vkCmdResolveImage)                 \
    X(vkCreateShaderModule)              \
    X(vkDestroyShaderModule)             \
    X(vkCreatePipelineLayout)            \
    X(vkDestroyPipelineLayout)           \
    X(vkCreateDescriptorSetLayout)       \
    X(vkDestroyDescriptorSetLayout)      \
    X(vkCreateGraphicsPipelines)         \
    X(vkDestroyPipeline)                 \
    X(vkCreateDescriptorPool)            \
    X(vkDestroyDescriptorPool)           \
    X(vkAllocateDescriptorSets)          \
    X(vkFreeDescriptorSets)              \
    X(vkUpdateDescriptorSets)            \
    X(vkCmdBindPipeline)                 \
    X(vkCmdBindVertexBuffers)            \
    X(vkCmdBindVertexBuffers2)           \
    X(vkCmdBindIndexBuffer)              \
    X(vkCmdDrawIndexed)                  \
    X(vkCmdDrawIndirect)                 \
    X(vkCmdDispatch)                     \
    X(vkCmdDispatchIndirect)             \
    X(vkCreateComputePipelines)          \
    X(vkCmdDrawIndexedIndirect)          \
    X(vkCreatePipelineCache)             \
    X(vkDestroyPipelineCache)            \
    X(vkGetPipelineCacheData)            \
    X(vkCmdBindDescriptorSets)           \
    X(vkCmdPushConstants)                \
    X(vkCmdSetViewport)                  \
    X(vkCmdSetScissor)                   \
    X(vkCmdSetDepthTestEnable)           \
    X(vkCmdSetDepthWriteEnable)          \
    X(vkCmdSetDepthCompareOp)            \
    X(vkCmdSetStencilTestEnable)         \
    X(vkCmdSetStencilOp)                 \
    X(vkCmdSetStencilCompareMask)        \
    X(vkCmdSetStencilWriteMask)          \
    X(vkCmdSetStencilReference)          \
    X(vkCmdSetCullMode)                  \
    X(vkCmdSetFrontFace)                 \
    X(vkCmdSetDepthBiasEnable)           \
    X(vkCmdSetDepthBias)                 \
    X(vkCmdDraw)                         \
    X(vkCreateSemaphore)                 \
    X(vkDestroySemaphore)                \
    X(vkCreateSwapchainKHR)              \
    X(vkDestroySwapchainKHR)             \
    X(vkGetSwapchainImagesKHR)           \
    X(vkAcquireNextImageKHR)             \
    X(vkQueuePresentKHR)                 \
    X(vkSetDebugUtilsObjectNameEXT)      \
    X(vkCmdBeginDebugUtilsLabelEXT)      \
    X(vkCmdEndDebugUtilsLabelEXT)

#define SEDGE_VK_DECLARE(name) extern PFN_##name name;
SEDGE_VK_LOADER_FUNCTIONS(SEDGE_VK_DECLARE)
SEDGE_VK_INSTANCE_FUNCTIONS(SEDGE_VK_DECLARE)
SEDGE_VK_DEVICE_FUNCTIONS(SEDGE_VK_DECLARE)
extern PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr;
#undef SEDGE_VK_DECLARE

struct MetalGlobals
{
    void* library = nullptr;          // the loader, opened once
    bool classesLoaded = false;
    VkInstance instance = VK_NULL_HANDLE;
    VkPhysicalDevice physicalDevice = VK_NULL_HANDLE;
    VkDevice device = VK_NULL_HANDLE;  // the device every object is made on
    uint32_t queueFamily = 0;
    VkPhysicalDeviceMemoryProperties memory {};
    // The view-mask probe's answer on this device: -1 not run yet, 0 views not routed to layers, 1 routed.
    int8_t multiviewProbe = -1;
    // Frames submitted so far (stamped on every resource handed to the GPU), and the
    // newest frame whose command buffer completed; both only grow.
    std::atomic<int32_t> frameNumber { 1 };
    std::atomic<int32_t> completedFrameNumber { 0 };
};

MetalGlobals& GetMetalGlobals();
#define MetalFrameNumber (GetMetalGlobals().frameNumber)
#define MetalCompletedFrameNumber (GetMetalGlobals().completedFrameNumber)

// Opens the loader and resolves its entry points; false when there is none.
bool LoadMetalClasses();
// Resolves the entry points of an instance and of a device (missing ones stay null).
void LoadMetalInstanceFunctions(VkInstance instance);
void LoadMetalDeviceFunctions(VkDevice device);
// Names a Vulkan object for debuggers and validation messages (when debug utils are on).
void SetMetalObjectName(VkObjectType type, uint64_t handle, const char* name);
// A memory type of the device with all of `flags` among `typeBits`; -1 when none.
int32_t FindMetalMemoryType(uint32_t typeBits, VkMemoryPropertyFlags flags);

// A zeroed Vulkan create-info record of that type.
template <class T>
inline T MakeVk(VkStructureType type)
{
    T value {};
    value.sType = type;
    return value;
}
