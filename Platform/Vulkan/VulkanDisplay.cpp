/*
 * Holds the main display's Vulkan state: it creates the instance, the device, its queues and, for
 * a window, the swapchain, then carries each frame from an acquired image to its present. The
 * window has to be set before the device is selected, because its extensions and surface decide
 * how the instance is made and which queue family fits. A frame runs in order through start,
 * resolving the drawable, present and end. Start and end both forget the drawable, and an image is
 * acquired only when a surface is resolved, so a frame that shows nothing takes none.
 */
#include "Platform/Vulkan/VulkanDisplay.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <link.h>
#include <SDL.h>
#include <SDL_vulkan.h>
#include <png.h>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/Graphics/GraphicsHelper.h"
#include "Runtime/Input/TimeManager.h"

namespace
{
// The one instance, g_Display, serves the whole process. Its record is the part callers can read
// through SedgeMainDisplaySurfaceMTL; the other fields are reached only through the functions
// below.
struct DisplayState
{
    VkDebugUtilsMessengerEXT messenger = VK_NULL_HANDLE;
    SedgeDisplaySurfaceMTL record;
    std::string deviceName;
    std::string driverName;
    // The same headless display as the OpenGL ES shell's.
    std::atomic<int32_t> width {640};
    std::atomic<int32_t> height {480};
    // A script's resolution (0: the display's own size), what the engine renders at:
    // set on the main thread, read as the render thread begins a frame (width in the
    // high half, height in the low one, so both are read together).
    std::atomic<uint64_t> renderSize {0};
    // Samples a pixel of the back buffer (the quality settings' anti-aliasing), 1 none.
    std::atomic<int32_t> sampleCount {1};
    std::string presentPath;
    std::atomic<int32_t> presented { 0 };
    // The window's swapchain.
    SDL_Window* window = nullptr;
    // Null when headless or when creation failed, and acquiring then returns false.
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    // The size of the swapchain's images, which can differ from renderSize, the size the engine
    // renders at.
    VkExtent2D extent {0, 0};
    // These belong to the swapchain and go with it, so they are never destroyed one by one.
    std::vector<VkImage> images;
    // Kept by image and not by frame, because a present may still be waiting on the semaphore
    // until that same image is acquired again.
    std::vector<VkSemaphore> renderDone;   // one per image
    // Made once and kept when the swapchain is replaced; they are destroyed only with the device.
    VkSemaphore acquired[4] = {};          // one per frame in flight
    VkSemaphore currentAcquired = VK_NULL_HANDLE;  // what the frame's drawable signals
    std::atomic<int32_t> windowPresents { 0 };
    double lastPresent = -1.0;             // on PresentClock, when the last frame went to the window
    // The record's resolution target and its size, written by the device's thread.
    std::mutex targetLock;
    // Both are 0 while no target image is named.
    int32_t targetWidth = 0;
    int32_t targetHeight = 0;
    // Written under the lock, after the target: a reader that sees no new count skips the lock.
    std::atomic<uint32_t> targetGeneration {0};
};
DisplayState g_Display;
// Atomic, since a validation message arrives on whichever thread made the Vulkan call.
std::atomic<int32_t> g_ValidationErrors { 0 };

VKAPI_ATTR VkBool32 VKAPI_CALL OnValidationMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
    VkDebugUtilsMessageTypeFlagsEXT, const VkDebugUtilsMessengerCallbackDataEXT* data, void*)
{
    if ((severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) != 0)
    {
        ++g_ValidationErrors;
        std::fprintf(stderr, "Vulkan validation error: %s\n", data->pMessage != nullptr ? data->pMessage : "");
    }
    // VK_FALSE lets the call that raised the message carry on; VK_TRUE would make it fail.
    return VK_FALSE;
}

bool WantsValidation()
{
    // Only the first character counts: unset, empty, "0" and "01" leave validation off, while "1"
    // and even "false" turn it on.
    const char* value = std::getenv("SEDGE_VULKAN_VALIDATION");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
}

// The frame's drawable is forgotten as the frame starts and after it is presented.
void ForgetDrawable()
{
    // -1 stands for no drawable, as 0 is a valid image index.
    g_Display.record.currentDrawable = -1;
    g_Display.record.displayColorTexture = VK_NULL_HANDLE;
    g_Display.currentAcquired = VK_NULL_HANDLE;
}

// Does not wait for the GPU itself. Callers idle the device first, except at the first creation,
// when there is nothing to destroy.
void DestroySwapchain()
{
    const VkDevice device = GetMetalGlobals().device;
    for (VkSemaphore semaphore : g_Display.renderDone)
        vkDestroySemaphore(device, semaphore, nullptr);
    g_Display.renderDone.clear();
    g_Display.images.clear();
    if (g_Display.swapchain != VK_NULL_HANDLE)
        vkDestroySwapchainKHR(device, g_Display.swapchain, nullptr);
    g_Display.swapchain = VK_NULL_HANDLE;
    ForgetDrawable();
}

// Used for the first swapchain and for each replacement after the window changed. Replacing it
// also forgets the current drawable, because the old image index means nothing in the new
// swapchain.
bool CreateSwapchain()
{
    MetalGlobals& g = GetMetalGlobals();
    VkSurfaceCapabilitiesKHR caps;
    if (vkGetPhysicalDeviceSurfaceCapabilitiesKHR(g.physicalDevice, g_Display.record.metalLayer, &caps) != VK_SUCCESS)
        return false;
    uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(g.physicalDevice, g_Display.record.metalLayer, &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    vkGetPhysicalDeviceSurfaceFormatsKHR(g.physicalDevice, g_Display.record.metalLayer, &count, formats.data());
    // Frames reach the window by a transfer into its image, so a surface that does not allow
    // transfer writes cannot be used.
    if (formats.empty() || (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_DST_BIT) == 0)
        return false;
    const VkSurfaceFormatKHR chosen = SedgeDisplayPixelFormat(formats.data(), uint32_t(formats.size()));
    int w = 0, h = 0;
    SDL_Vulkan_GetDrawableSize(g_Display.window, &w, &h);
    VkExtent2D extent = caps.currentExtent;
    // This width is Vulkan's way of saying that the swapchain decides the size. The window's
    // drawable size is used then, raised to at least 1 because a zero extent is not valid.
    if (extent.width == 0xFFFFFFFFu)
        extent = {uint32_t(std::max(1, w)), uint32_t(std::max(1, h))};
    VkSwapchainCreateInfoKHR info = MakeVk<VkSwapchainCreateInfoKHR>(VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR);
    info.surface = g_Display.record.metalLayer;
    info.minImageCount = std::max<uint32_t>(caps.minImageCount, 2);
    // A maximum of 0 means no limit. A surface with minimum 1 and maximum 0 gets 2 images, one
    // with maximum 1 gets 1, and one with minimum 3 gets 3.
    if (caps.maxImageCount != 0)
        info.minImageCount = std::min(info.minImageCount, caps.maxImageCount);
    info.imageFormat = chosen.format;
    info.imageColorSpace = chosen.colorSpace;
    info.imageExtent = extent;
    info.imageArrayLayers = 1;
    // Reading back from the image is asked for only where the surface supports it, since
    // requesting an unsupported usage is invalid.
    info.imageUsage = VK_IMAGE_USAGE_TRANSFER_DST_BIT | (caps.supportedUsageFlags & VK_IMAGE_USAGE_TRANSFER_SRC_BIT);
    info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.preTransform = caps.currentTransform;
    info.compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    // FIFO is the one mode every surface that can present must offer, so it needs no query. It
    // shows images at the vertical blank, without tearing.
    info.presentMode = VK_PRESENT_MODE_FIFO_KHR;
    info.clipped = VK_TRUE;
    // The old swapchain must still exist during this call, which is why DestroySwapchain runs only
    // after the new one has been made.
    info.oldSwapchain = g_Display.swapchain;
    VkSwapchainKHR swapchain = VK_NULL_HANDLE;
    if (vkCreateSwapchainKHR(g.device, &info, nullptr, &swapchain) != VK_SUCCESS)
        return false;
    DestroySwapchain();
    g_Display.swapchain = swapchain;
    g_Display.record.colorPixelFormat = chosen.format;
    g_Display.extent = extent;
    // The window's size is the display's: without a script's resolution the back buffer follows it.
    g_Display.width = int32_t(extent.width);
    g_Display.height = int32_t(extent.height);
    // The driver may make more images than the minimum asked for, so the count is read again and
    // sizes both the image list and the semaphores.
    vkGetSwapchainImagesKHR(g.device, swapchain, &count, nullptr);
    g_Display.images.resize(count);
    vkGetSwapchainImagesKHR(g.device, swapchain, &count, g_Display.images.data());
    VkSemaphoreCreateInfo semaphoreInfo = MakeVk<VkSemaphoreCreateInfo>(VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO);
    g_Display.renderDone.assign(count, VK_NULL_HANDLE);
    for (VkSemaphore& semaphore : g_Display.renderDone)
        vkCreateSemaphore(g.device, &semaphoreInfo, nullptr, &semaphore);
    // Only empty slots are filled: a second swapchain keeps the semaphores the first one got.
    for (VkSemaphore& semaphore : g_Display.acquired)
        if (semaphore == VK_NULL_HANDLE)
            vkCreateSemaphore(g.device, &semaphoreInfo, nullptr, &semaphore);
    return true;
}

// Drivers and layers keep process-wide state; when the loader unloads them with the
// instance, that state is lost to leak checks and reloading costs time. They stay
// mapped until the process ends.
void KeepDriversLoaded()
{
    // RTLD_NOLOAD loads nothing new. It only finds a library that is already mapped, and
    // RTLD_NODELETE then marks it to stay, so this has to run while the instance keeps the drivers
    // loaded.
    dl_iterate_phdr([](dl_phdr_info* info, size_t, void*) {
        const char* name = info->dlpi_name;
        if (name != nullptr && (std::strstr(name, "libvulkan_") != nullptr || std::strstr(name, "libVkLayer") != nullptr))
            dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
        // Zero tells the walk to go on to the next library.
        return 0;
    }, nullptr);
}

// Checked beforehand because vkCreateInstance fails outright when a requested layer is not
// installed.
bool HasLayer(const char* name)
{
    uint32_t count = 0;
    vkEnumerateInstanceLayerProperties(&count, nullptr);
    std::vector<VkLayerProperties> layers(count);
    vkEnumerateInstanceLayerProperties(&count, layers.data());
    for (const VkLayerProperties& layer : layers)
        if (std::strcmp(layer.layerName, name) == 0)
            return true;
    return false;
}
}

// Takes the first of the two UNORM formats in the order offered, without preferring either:
// 10-bit, RGBA8, BGRA8 gives RGBA8. An sRGB format is passed over because a blit into it would
// encode the colours once more. With neither on offer the first entry is used, and an empty list
// gives VK_FORMAT_UNDEFINED.
VkSurfaceFormatKHR SedgeDisplayPixelFormat(const VkSurfaceFormatKHR* offered, uint32_t count)
{
    if (offered == nullptr || count == 0)
        return VkSurfaceFormatKHR {VK_FORMAT_UNDEFINED, VK_COLOR_SPACE_SRGB_NONLINEAR_KHR};
    for (uint32_t i = 0; i < count; ++i)
        if (offered[i].format == VK_FORMAT_B8G8R8A8_UNORM || offered[i].format == VK_FORMAT_R8G8B8A8_UNORM)
            return offered[i];
    return offered[0];
}

// Returns at once when a device exists, so it may be called repeatedly. The steps build on each
// other: instance, window surface, physical device and queue family, logical device, swapchain.
bool SedgeSelectMetalDevice()
{
    MetalGlobals& g = GetMetalGlobals();
    if (g.device != VK_NULL_HANDLE)
        return true;
    if (!LoadMetalClasses())
        return false;

    const bool validation = WantsValidation() && HasLayer("VK_LAYER_KHRONOS_validation");
    const char* layers[] = {"VK_LAYER_KHRONOS_validation"};
    std::vector<const char*> extensions;
    if (validation)
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    // Without a window no surface extensions are requested, so a headless run also works on a
    // driver that has none.
    if (g_Display.window != nullptr)
    {
        unsigned int count = 0;
        SDL_Vulkan_GetInstanceExtensions(g_Display.window, &count, nullptr);
        std::vector<const char*> windowExtensions(count);
        if (count > 0 && SDL_Vulkan_GetInstanceExtensions(g_Display.window, &count, windowExtensions.data()))
            extensions.insert(extensions.end(), windowExtensions.begin(), windowExtensions.end());
    }
    VkApplicationInfo app = MakeVk<VkApplicationInfo>(VK_STRUCTURE_TYPE_APPLICATION_INFO);
    app.pApplicationName = "Sedge";
    app.pEngineName = "Sedge";
    // Dynamic rendering and synchronization2, both enabled below, are core from Vulkan 1.3 on.
    app.apiVersion = VK_API_VERSION_1_3;
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = MakeVk<VkDebugUtilsMessengerCreateInfoEXT>(VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT);
    messengerInfo.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    messengerInfo.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT;
    messengerInfo.pfnUserCallback = OnValidationMessage;
    VkInstanceCreateInfo info = MakeVk<VkInstanceCreateInfo>(VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO);
    info.pApplicationInfo = &app;
    info.enabledExtensionCount = uint32_t(extensions.size());
    info.ppEnabledExtensionNames = extensions.data();
    if (validation)
    {
        info.enabledLayerCount = 1;
        info.ppEnabledLayerNames = layers;
        // Chaining the messenger's settings here reports errors from creating and destroying the
        // instance itself, which the separate messenger made below cannot cover.
        info.pNext = &messengerInfo;
    }
    if (vkCreateInstance(&info, nullptr, &g.instance) != VK_SUCCESS)
        return false;
    // The instance-level calls that follow go through pointers loaded here, so this comes straight
    // after creation.
    LoadMetalInstanceFunctions(g.instance);
    KeepDriversLoaded();
    if (validation && vkCreateDebugUtilsMessengerEXT != nullptr)
        vkCreateDebugUtilsMessengerEXT(g.instance, &messengerInfo, nullptr, &g_Display.messenger);
    // The surface is made before a device is picked, as each queue family is tested against it. A
    // failure is not fatal: the handle goes back to null and the rest runs as if headless.
    if (g_Display.window != nullptr && !SDL_Vulkan_CreateSurface(g_Display.window, g.instance, &g_Display.record.metalLayer))
    {
        std::fprintf(stderr, "Vulkan: the window gives no surface: %s\n", SDL_GetError());
        g_Display.record.metalLayer = VK_NULL_HANDLE;
    }

    uint32_t count = 0;
    // Remembers how many queues the chosen family has, which limits the request made at device
    // creation.
    uint32_t familyQueues = 1;
    vkEnumeratePhysicalDevices(g.instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(g.instance, &count, devices.data());
    for (VkPhysicalDevice candidate : devices)
    {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(candidate, &properties);
        // An older device could not provide the 1.3 features that are switched on without a query
        // below.
        if (properties.apiVersion < VK_API_VERSION_1_3)
            continue;
        uint32_t families = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, nullptr);
        std::vector<VkQueueFamilyProperties> familyProperties(families);
        vkGetPhysicalDeviceQueueFamilyProperties(candidate, &families, familyProperties.data());
        for (uint32_t f = 0; f < families; ++f)
        {
            // Zero valid bits means the family cannot write timestamps, so a family needs both
            // graphics and timestamps to qualify.
            if ((familyProperties[f].queueFlags & VK_QUEUE_GRAPHICS_BIT) == 0 || familyProperties[f].timestampValidBits == 0)
                continue;
            // Starts as true so that a headless run, which has no surface to ask about, accepts
            // the family.
            VkBool32 presents = VK_TRUE;
            if (g_Display.record.metalLayer != VK_NULL_HANDLE)
                vkGetPhysicalDeviceSurfaceSupportKHR(candidate, f, g_Display.record.metalLayer, &presents);
            if (!presents)
                continue;
            // The first fitting family of the first fitting device wins; there is no ranking
            // between devices. The break leaves only the family loop, and the check after it ends
            // the device loop.
            g.physicalDevice = candidate;
            g.queueFamily = f;
            familyQueues = familyProperties[f].queueCount;
            break;
        }
        if (g.physicalDevice != VK_NULL_HANDLE)
            break;
    }
    if (g.physicalDevice == VK_NULL_HANDLE)
    {
        // Only the instance, and perhaps the messenger and surface, exist at this point. The
        // release skips whatever is null.
        SedgeReleaseMetalDevice();
        return false;
    }
    vkGetPhysicalDeviceMemoryProperties(g.physicalDevice, &g.memory);
    VkPhysicalDeviceVulkan12Properties driver12 = MakeVk<VkPhysicalDeviceVulkan12Properties>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_2_PROPERTIES);
    VkPhysicalDeviceProperties2 properties2 = MakeVk<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    properties2.pNext = &driver12;
    vkGetPhysicalDeviceProperties2(g.physicalDevice, &properties2);
    g_Display.deviceName = properties2.properties.deviceName;
    g_Display.driverName = std::string(driver12.driverName) + " " + driver12.driverInfo;

    // Optional features are copied from what the device reports, because asking for one it lacks
    // makes vkCreateDevice fail. Code that uses one has to cope with it being off.
    VkPhysicalDeviceFeatures supported {};
    vkGetPhysicalDeviceFeatures(g.physicalDevice, &supported);
    VkPhysicalDeviceFeatures enabled {};
    enabled.samplerAnisotropy = supported.samplerAnisotropy;
    enabled.textureCompressionETC2 = supported.textureCompressionETC2;
    enabled.textureCompressionASTC_LDR = supported.textureCompressionASTC_LDR;
    enabled.imageCubeArray = supported.imageCubeArray;
    enabled.tessellationShader = supported.tessellationShader;
    enabled.fillModeNonSolid = supported.fillModeNonSolid;
    enabled.independentBlend = supported.independentBlend;
    enabled.fragmentStoresAndAtomics = supported.fragmentStoresAndAtomics;
    enabled.shaderStorageImageMultisample = supported.shaderStorageImageMultisample;
    VkPhysicalDeviceVulkan11Features supported11 = MakeVk<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
    VkPhysicalDeviceFeatures2 supported2 = MakeVk<VkPhysicalDeviceFeatures2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_FEATURES_2);
    supported2.pNext = &supported11;
    vkGetPhysicalDeviceFeatures2(g.physicalDevice, &supported2);
    VkPhysicalDeviceVulkan13Features features13 = MakeVk<VkPhysicalDeviceVulkan13Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_3_FEATURES);
    // Every 1.3 device must support these two, so they are set without checking.
    features13.dynamicRendering = VK_TRUE;
    features13.synchronization2 = VK_TRUE;
    // Stereo's view-mask passes, where the device has them (the device's start probes whether they work).
    VkPhysicalDeviceVulkan11Features features11 = MakeVk<VkPhysicalDeviceVulkan11Features>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_VULKAN_1_1_FEATURES);
    features11.multiview = supported11.multiview;
    features13.pNext = &features11;
    // The render queue and the display's second one, where the family has two.
    const float priorities[2] = {1.0f, 1.0f};
    VkDeviceQueueCreateInfo queueInfo = MakeVk<VkDeviceQueueCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO);
    queueInfo.queueFamilyIndex = g.queueFamily;
    // A family with 16 queues gives 2 and a family with one gives 1; asking for more than it has
    // is invalid.
    queueInfo.queueCount = std::min<uint32_t>(2, std::max<uint32_t>(1, familyQueues));
    queueInfo.pQueuePriorities = priorities;
    VkDeviceCreateInfo deviceInfo = MakeVk<VkDeviceCreateInfo>(VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO);
    deviceInfo.pNext = &features13;
    deviceInfo.queueCreateInfoCount = 1;
    deviceInfo.pQueueCreateInfos = &queueInfo;
    // The core features go in through this pointer, which is allowed only while the pNext chain
    // holds no VkPhysicalDeviceFeatures2.
    deviceInfo.pEnabledFeatures = &enabled;
    const char* swapchainExtension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    if (g_Display.record.metalLayer != VK_NULL_HANDLE)
    {
        deviceInfo.enabledExtensionCount = 1;
        deviceInfo.ppEnabledExtensionNames = &swapchainExtension;
    }
    if (vkCreateDevice(g.physicalDevice, &deviceInfo, nullptr, &g.device) != VK_SUCCESS)
    {
        // Null makes the release skip its device part and go on to the surface and the instance.
        g.device = VK_NULL_HANDLE;
        SedgeReleaseMetalDevice();
        return false;
    }
    LoadMetalDeviceFunctions(g.device);
    vkGetDeviceQueue(g.device, g.queueFamily, 0, &g_Display.record.renderQueue);
    // With two queues this is index 1. With one it is index 0, the same handle as the render
    // queue, so the two may not be assumed independent: Vulkan wants use of one queue from several
    // threads serialised.
    vkGetDeviceQueue(g.device, g.queueFamily, queueInfo.queueCount - 1, &g_Display.record.presentQueue);
    g_Display.record.metalDevice = g.device;
    // Still counts as success: the device works, and SedgeAcquireDrawableTexture reports no
    // drawable as long as the swapchain is null.
    if (g_Display.record.metalLayer != VK_NULL_HANDLE && !CreateSwapchain())
        std::fprintf(stderr, "Vulkan: no swapchain for the window; frames are not presented there\n");
    return true;
}

VkDevice SedgeGetMetalDevice() { return GetMetalGlobals().device; }
VkQueue SedgeMainDisplayRenderQueue() { return g_Display.record.renderQueue; }
VkQueue SedgeMainDisplayPresentQueue() { return g_Display.record.presentQueue; }
// A reference to the live record, not a snapshot: a caller that keeps it sees later changes.
const SedgeDisplaySurfaceMTL& SedgeMainDisplaySurfaceMTL() { return g_Display.record; }
// The pointer leads into g_Display's string and may become invalid when a device is selected
// again. The driver name behaves the same way.
const char* SedgeMetalDeviceName() { return g_Display.deviceName.c_str(); }
const char* SedgeMetalDriverName() { return g_Display.driverName.c_str(); }

// Tears down children before parents: the swapchain before the device and the surface, then the
// messenger and the surface before the instance. Each handle is tested and then cleared, so this
// also serves a half-finished start and a second call does nothing more.
void SedgeReleaseMetalDevice()
{
    MetalGlobals& g = GetMetalGlobals();
    if (g.device != VK_NULL_HANDLE)
    {
        // Submitted work may still use the semaphores and images, which must not be destroyed
        // before it ends.
        vkDeviceWaitIdle(g.device);
        DestroySwapchain();
        for (VkSemaphore& semaphore : g_Display.acquired)
        {
            if (semaphore != VK_NULL_HANDLE)
                vkDestroySemaphore(g.device, semaphore, nullptr);
            semaphore = VK_NULL_HANDLE;
        }
        vkDestroyDevice(g.device, nullptr);
        g.device = VK_NULL_HANDLE;
        g.multiviewProbe = -1;
    }
    // A negative time means no earlier present, so the first frame on the next device is not held
    // back.
    g_Display.lastPresent = -1.0;
    g_Display.record.renderQueue = VK_NULL_HANDLE;
    g_Display.record.presentQueue = VK_NULL_HANDLE;
    g_Display.record.metalDevice = VK_NULL_HANDLE;
    if (g_Display.messenger != VK_NULL_HANDLE)
    {
        vkDestroyDebugUtilsMessengerEXT(g.instance, g_Display.messenger, nullptr);
        g_Display.messenger = VK_NULL_HANDLE;
    }
    if (g_Display.record.metalLayer != VK_NULL_HANDLE)
    {
        vkDestroySurfaceKHR(g.instance, g_Display.record.metalLayer, nullptr);
        g_Display.record.metalLayer = VK_NULL_HANDLE;
    }
    if (g.instance != VK_NULL_HANDLE)
    {
        vkDestroyInstance(g.instance, nullptr);
        g.instance = VK_NULL_HANDLE;
    }
    g.physicalDevice = VK_NULL_HANDLE;
}

// CreateSwapchain writes the same two values, so with a window a size set here lasts until the
// swapchain is next made.
void SedgeSetMainDisplaySize(int32_t width, int32_t height)
{
    g_Display.width = width;
    g_Display.height = height;
}

void SedgeGetMainDisplaySize(int32_t& width, int32_t& height)
{
    width = g_Display.width;
    height = g_Display.height;
}

// Only the pointers are recorded. Whoever destroys the surfaces has to pass null here, or the
// record would go on naming them.
void SedgeSetMainDisplayRenderSurfacesMTL(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    g_Display.record.renderColorSurface = color;
    g_Display.record.renderDepthSurface = depth;
}

RenderSurfaceBase* SedgeMainDisplayColorSurface() { return g_Display.record.renderColorSurface; }
void SedgeSetMainDisplaySystemColorBufferMTL(RenderSurfaceBase* surface) { g_Display.record.systemColorBuffer = surface; }

// Image, size and count change under one lock, so a reader never pairs a new image with an old
// size. A null image clears the target and its size, whatever size was passed.
void SedgeSetMainRenderTargetMTL(VkImage renderTargetTexture, int32_t width, int32_t height)
{
    std::lock_guard<std::mutex> lock(g_Display.targetLock);
    const bool named = renderTargetTexture != VK_NULL_HANDLE;
    g_Display.record.renderTargetTexture = renderTargetTexture;
    g_Display.targetWidth = named ? width : 0;
    g_Display.targetHeight = named ? height : 0;
    // Counts each call, even one naming the same target again. The release store pairs with the
    // acquire load in SedgeMainRenderTargetGenerationMTL.
    g_Display.targetGeneration.fetch_add(1, std::memory_order_release);
}

uint32_t SedgeMainRenderTargetGenerationMTL() { return g_Display.targetGeneration.load(std::memory_order_acquire); }

// The count is read under the lock too, so it belongs to the target returned with it. A caller can
// keep it and compare it with the cheap count next time.
SedgeRenderTargetMTL SedgeMainRenderTargetMTL()
{
    std::lock_guard<std::mutex> lock(g_Display.targetLock);
    return {g_Display.record.renderTargetTexture, g_Display.targetWidth, g_Display.targetHeight, g_Display.targetGeneration.load()};
}
RenderSurfaceBase* SedgeMainDisplayDepthSurface() { return g_Display.record.renderDepthSurface; }

// Either surface may be null, but with both null, or without a device, the current targets stay as
// they are.
void SedgeBindDisplaySurfaces(RenderSurfaceBase* color, RenderSurfaceBase* depth)
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr || (color == nullptr && depth == nullptr))
        return;
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = color;
    // Zero for depth alone, so the null in slot 0 is not taken for a colour target.
    setup.colorCount = color != nullptr ? 1 : 0;
    setup.depthSurface = depth;
    setup.mipLevel = 0;
    setup.cubemapFace = -1;
    GraphicsHelper::ValidateMemorylessActions(setup);
    device->SetRenderTargets(setup);
}

void SedgeBindMainDisplay() { SedgeBindDisplaySurfaces(SedgeMainDisplayColorSurface(), SedgeMainDisplayDepthSurface()); }

// A size of 1280 by 720 is stored as 1280 in the high half and 720 in the low one. If either side
// is zero or less the whole value becomes 0, which selects the display's own size.
void SedgeSetMainRenderingSizeMTL(int32_t width, int32_t height)
{
    const bool both = width > 0 && height > 0;
    g_Display.renderSize.store(both ? uint64_t(uint32_t(width)) << 32 | uint32_t(height) : 0);
}

void SedgeGetMainRenderingSizeMTL(int32_t& width, int32_t& height)
{
    // One load supplies both halves, so a change made meanwhile cannot mix two sizes. Zero is free
    // to mean unset because a stored size has both sides at least 1.
    const uint64_t size = g_Display.renderSize.load();
    width = size != 0 ? int32_t(size >> 32) : g_Display.width.load();
    height = size != 0 ? int32_t(uint32_t(size)) : g_Display.height.load();
}

// Zero and negative counts become 1, no anti-aliasing.
void SedgeSetMainDisplaySampleCountMTL(int32_t samples) { g_Display.sampleCount.store(std::max(1, samples)); }
int32_t SedgeGetMainDisplaySampleCountMTL() { return g_Display.sampleCount.load(); }

int32_t SedgeMetalValidationErrorCount() { return g_ValidationErrors.load(); }

// Null or an empty path turns the image output off; presents are still counted.
void SedgeSetPresentImagePathMTL(const char* path) { g_Display.presentPath = path != nullptr ? path : ""; }
bool SedgeWantsPresentImageMTL() { return !g_Display.presentPath.empty(); }
int32_t SedgePresentedFrameCountMTL() { return g_Display.presented.load(); }

namespace
{
std::atomic<SedgePresentCallback> g_PresentCallback {nullptr};
}

void SetPresentCallbackMTL(SedgePresentCallback callback) { g_PresentCallback.store(callback); }
SedgePresentCallback GetPresentCallbackMTL() { return g_PresentCallback.load(); }

// Expects tightly packed rows of four bytes a pixel. The call is counted before anything is
// checked, so a failed write counts as well, and with no path set it succeeds without looking at
// the pixels.
bool SedgePresentImageMTL(const uint8_t* pixels, int32_t width, int32_t height)
{
    ++g_Display.presented;
    if (g_Display.presentPath.empty())
        return true;
    if (pixels == nullptr || width <= 0 || height <= 0)
        return false;
    FILE* file = std::fopen(g_Display.presentPath.c_str(), "wb");
    if (file == nullptr)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    // libpng reports an error by jumping back to this setjmp, which then returns non-zero. The
    // block is skipped with ok still false, and the clean-up below runs as usual.
    if (png && info && setjmp(png_jmpbuf(png)) == 0)
    {
        png_init_io(png, file);
        png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
            PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        // The display's rows start at the bottom; PNG rows at the top.
        for (int32_t y = height - 1; y >= 0; --y)
            png_write_row(png, const_cast<png_bytep>(pixels + size_t(y) * size_t(width) * 4));
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(&png, &info);
    // Closing writes out what is still buffered, so a full disk may show up only here. It comes
    // first in the test so that the file is closed even when encoding failed.
    return std::fclose(file) == 0 && ok;
}

// Only keeps the pointer; the surface is made when the device is selected. A window reporting a
// zero size leaves the display size as it was.
void SedgeSetMainDisplayWindowMTL(SDL_Window* window)
{
    g_Display.window = window;
    if (window != nullptr)
    {
        int w = 0, h = 0;
        SDL_Vulkan_GetDrawableSize(window, &w, &h);
        if (w > 0 && h > 0)
            SedgeSetMainDisplaySize(w, h);
    }
}

// Asks about the swapchain, not the window, so it is false before the device is selected and when
// no swapchain could be made.
bool SedgeHasDisplayWindowMTL() { return g_Display.swapchain != VK_NULL_HANDLE; }
int32_t SedgeWindowPresentCountMTL() { return g_Display.windowPresents.load(); }

// Makes a surface stand for an image it does not own. An existing surface keeps its textureID and
// flags, while a null one starts with 0 for both. Without a device the argument comes back
// unchanged.
RenderSurfaceBase* SedgeWrapMetalTexture(RenderSurfaceBase* surface, bool isColor, VkImage texture, VkFormat format, int32_t width,
    int32_t height)
{
    GfxDeviceMetal* device = GetGfxDeviceMetal();
    if (device == nullptr)
        return surface;
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    return device->SetupWrappedRenderSurface(s, isColor, 2, s != nullptr ? s->textureID : 0, format, s != nullptr ? s->flags : 0, width,
        height, texture);
}

RenderSurfaceBase* SedgeWrapMetalColor(RenderSurfaceBase* surface, VkImage texture, VkFormat format, int32_t width, int32_t height,
    SedgeDisplaySurfaceMTL* record)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(SedgeWrapMetalTexture(surface, true, texture, format, width, height));
    if (s != nullptr)
        s->displayLink = record;
    return s;
}

// With a null image the surface lets go of what it wrapped and keeps only a size.
RenderSurfaceBase* SedgeSizeDisplaySurface(RenderSurfaceBase* surface, bool isColor, int32_t width, int32_t height)
{
    return SedgeWrapMetalTexture(surface, isColor, VK_NULL_HANDLE, VK_FORMAT_UNDEFINED, width, height);
}

void StartFrameRenderingMTL()
{
    ForgetDrawable();
    if (g_Display.record.systemColorBuffer != nullptr)
        SedgeWrapMetalColor(g_Display.record.systemColorBuffer, VK_NULL_HANDLE, VK_FORMAT_UNDEFINED, g_Display.width, g_Display.height,
            &g_Display.record);
}

namespace
{
// The swapchain's next image, signalling `acquired` once it may be drawn into; -1 when
// there is none this time.
int64_t nextDrawable(VkSemaphore acquired)
{
    // The acquire below has no time limit and can block until the display gives an image back.
    uint32_t index = 0;
    const VkResult result =
        vkAcquireNextImageKHR(GetMetalGlobals().device, g_Display.swapchain, UINT64_MAX, acquired, VK_NULL_HANDLE, &index);
    if (result == VK_ERROR_OUT_OF_DATE_KHR)
    {
        // The window changed: a new swapchain, and this frame is not presented.
        vkDeviceWaitIdle(GetMetalGlobals().device);
        CreateSwapchain();
        return -1;
    }
    // A suboptimal result still delivers an image and signals the semaphore, so it is used; the
    // swapchain is then replaced after the present. The wider signed type leaves room for -1
    // beside every index.
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR ? int64_t(index) : -1;
}
}

bool SedgeAcquireDrawableTexture(uint32_t frameSlot, SedgeDrawableMTL& out)
{
    if (g_Display.swapchain == VK_NULL_HANDLE)
        return false;
    // Acquires once a frame: later calls return the same image and semaphore, even with another
    // frameSlot.
    if (g_Display.record.currentDrawable < 0)
    {
        // Slots wrap around the four semaphores, so slot 5 uses entry 1.
        const VkSemaphore acquired = g_Display.acquired[frameSlot % 4];
        const int64_t drawable = nextDrawable(acquired);
        if (drawable < 0)
            return false;
        g_Display.record.currentDrawable = drawable;
        g_Display.currentAcquired = acquired;
    }
    const uint32_t index = uint32_t(g_Display.record.currentDrawable);
    g_Display.record.displayColorTexture = g_Display.images[index];
    out.image = g_Display.images[index];
    out.format = g_Display.record.colorPixelFormat;
    out.extent = g_Display.extent;
    // The frame's work has to wait on acquired before it writes the image, and signal renderDone
    // when finished, since the present waits for that.
    out.acquired = g_Display.currentAcquired;
    out.renderDone = g_Display.renderDone[index];
    return true;
}

// A linked surface acquires the frame's image and becomes its wrapper. One without a link succeeds
// only if it already wraps that image, so an ordinary texture is refused and acquires nothing.
bool SedgeResolveSurfaceDrawable(RenderSurfaceBase* surface, uint32_t frameSlot, SedgeDrawableMTL& out)
{
    RenderSurfaceMetal* s = static_cast<RenderSurfaceMetal*>(surface);
    if (s == nullptr)
        return false;
    // Taken already: the surface holds the frame's drawable.
    if (s->displayLink == nullptr)
        return s->wrapsImage && s->image == g_Display.record.displayColorTexture && SedgeAcquireDrawableTexture(frameSlot, out);
    if (!SedgeAcquireDrawableTexture(frameSlot, out))
        return false;
    // The null record removes the link, so resolving the same surface again this frame takes the
    // branch above.
    SedgeWrapMetalColor(s, out.image, out.format, int32_t(out.extent.width), int32_t(out.extent.height), nullptr);
    return true;
}

namespace
{
// The steady clock never jumps with changes to the system time, which would distort the hold.
double PresentClock()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
}

double SedgePresentHoldMTL(double now, double previous, int32_t targetFPS)
{
    if (previous < 0.0)
        return 0.0;
    const double duration = 1.0 / double(targetFPS >= 1 ? targetFPS : 30);
    return std::clamp(previous + duration - now, 0.0, duration);
}

bool PresentMTL()
{
    // Checked before the hold, so a frame without a drawable does not sleep.
    if (g_Display.record.currentDrawable < 0)
        return false;
    const double hold = SedgePresentHoldMTL(PresentClock(), g_Display.lastPresent, GetTargetFrameRate());
    if (hold > 0.0)
        std::this_thread::sleep_for(std::chrono::duration<double>(hold));
    const bool presented = SedgePresentDisplayDrawableMTL();
    // Taken after the present, so time spent sleeping or blocked in it is not counted towards the
    // next frame. It is set even when the present failed.
    g_Display.lastPresent = PresentClock();
    return presented;
}

// The work that signals renderDone for this image must have been submitted before this call, as
// the present waits on it. The drawable stays recorded until the frame ends or the swapchain is
// replaced.
bool SedgePresentDisplayDrawableMTL()
{
    if (g_Display.record.currentDrawable < 0)
        return false;
    const uint32_t index = uint32_t(g_Display.record.currentDrawable);
    VkPresentInfoKHR info = MakeVk<VkPresentInfoKHR>(VK_STRUCTURE_TYPE_PRESENT_INFO_KHR);
    info.waitSemaphoreCount = 1;
    info.pWaitSemaphores = &g_Display.renderDone[index];
    info.swapchainCount = 1;
    info.pSwapchains = &g_Display.swapchain;
    info.pImageIndices = &index;
    const VkResult result = vkQueuePresentKHR(g_Display.record.renderQueue, &info);
    if (result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR)
        ++g_Display.windowPresents;
    // A suboptimal present did reach the window, so it is counted and returns true, yet it also
    // replaces the swapchain to match the surface again. An out-of-date one replaces it and
    // returns false.
    if (result == VK_ERROR_OUT_OF_DATE_KHR || result == VK_SUBOPTIMAL_KHR)
    {
        vkDeviceWaitIdle(GetMetalGlobals().device);
        CreateSwapchain();
    }
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Belongs after the present: once the drawable is forgotten, PresentMTL finds none and returns
// false.
void EndFrameRenderingMTL()
{
    ForgetDrawable();
    // The presented drawable is the swapchain's again: the surface lets go of it.
    if (g_Display.record.systemColorBuffer != nullptr)
        SedgeSizeDisplaySurface(g_Display.record.systemColorBuffer, true, g_Display.width, g_Display.height);
}

// One display here: the main one's start and end of a frame.
void SedgeStartFrameRendering() { StartFrameRenderingMTL(); }
void SedgeEndFrameRendering() { EndFrameRenderingMTL(); }
