/*
 * Holds the Vulkan entry points as global function pointers, null until loaded, next to the
 * process-wide device state. Loading goes in three stages: LoadMetalClasses opens the library,
 * LoadMetalInstanceFunctions needs the instance created through it, and LoadMetalDeviceFunctions
 * needs vkGetDeviceProcAddr from the instance stage. The memory-type search and object naming read
 * the shared globals, so these must be filled in first.
 */
#include "Runtime/GfxDevice/vulkan/MetalGlobals.h"

#include <dlfcn.h>

#define SEDGE_VK_DEFINE(name) PFN_##name name = nullptr;
SEDGE_VK_LOADER_FUNCTIONS(SEDGE_VK_DEFINE)
SEDGE_VK_INSTANCE_FUNCTIONS(SEDGE_VK_DEFINE)
SEDGE_VK_DEVICE_FUNCTIONS(SEDGE_VK_DEFINE)
PFN_vkGetInstanceProcAddr vkGetInstanceProcAddr = nullptr;
#undef SEDGE_VK_DEFINE

MetalGlobals& GetMetalGlobals()
{
    static MetalGlobals globals;
    return globals;
}

bool LoadMetalClasses()
{
    MetalGlobals& g = GetMetalGlobals();
    if (g.classesLoaded)
        return vkGetInstanceProcAddr != nullptr;
    // Set before the attempt, so a failed open is not tried again.
    g.classesLoaded = true;
    g.library = dlopen("libvulkan.so.1", RTLD_NOW | RTLD_LOCAL);
    if (g.library == nullptr)
        return false;
    vkGetInstanceProcAddr = reinterpret_cast<PFN_vkGetInstanceProcAddr>(dlsym(g.library, "vkGetInstanceProcAddr"));
    if (vkGetInstanceProcAddr == nullptr)
        return false;
#define SEDGE_VK_LOAD(name) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(VK_NULL_HANDLE, #name));
    SEDGE_VK_LOADER_FUNCTIONS(SEDGE_VK_LOAD)
#undef SEDGE_VK_LOAD
    return vkCreateInstance != nullptr;
}

void LoadMetalInstanceFunctions(VkInstance instance)
{
#define SEDGE_VK_LOAD(name) name = reinterpret_cast<PFN_##name>(vkGetInstanceProcAddr(instance, #name));
    SEDGE_VK_INSTANCE_FUNCTIONS(SEDGE_VK_LOAD)
#undef SEDGE_VK_LOAD
}

void LoadMetalDeviceFunctions(VkDevice device)
{
// Pointers fetched for this device belong to it alone and must not be used with another.
#define SEDGE_VK_LOAD(name) name = reinterpret_cast<PFN_##name>(vkGetDeviceProcAddr(device, #name));
    SEDGE_VK_DEVICE_FUNCTIONS(SEDGE_VK_LOAD)
#undef SEDGE_VK_LOAD
}

int32_t FindMetalMemoryType(uint32_t typeBits, VkMemoryPropertyFlags flags)
{
    const VkPhysicalDeviceMemoryProperties& memory = GetMetalGlobals().memory;
    // The lowest matching index wins, and extra properties are allowed. With typeBits 0x6, type 0
    // is skipped even if its flags fit.
    for (uint32_t i = 0; i < memory.memoryTypeCount; ++i)
        if ((typeBits & (1u << i)) != 0 && (memory.memoryTypes[i].propertyFlags & flags) == flags)
            return int32_t(i);
    return -1;
}

void SetMetalObjectName(VkObjectType type, uint64_t handle, const char* name)
{
    // The pointer stays null without the debug extension, making naming a no-op.
    if (vkSetDebugUtilsObjectNameEXT == nullptr || handle == 0 || name == nullptr)
        return;
    VkDebugUtilsObjectNameInfoEXT info = MakeVk<VkDebugUtilsObjectNameInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_OBJECT_NAME_INFO_EXT);
    info.objectType = type;
    info.objectHandle = handle;
    info.pObjectName = name;
    vkSetDebugUtilsObjectNameEXT(GetMetalGlobals().device, &info);
}
