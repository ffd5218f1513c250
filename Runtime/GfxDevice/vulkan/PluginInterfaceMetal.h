#pragma once
// The table native plug-ins reach this device's Vulkan objects through, in the
// order of the engine's explicit-API plug-in interface, registered under both of
// its interface identifiers when the device starts. Every entry answers null (or
// does nothing) while no Vulkan device runs: a plug-in that kept the table past
// the device's shutdown is refused instead of reaching freed objects.
#include <cstdint>

#include "Runtime/GfxDevice/GfxDeviceTypes.h"
#include "Runtime/PluginInterface/PluginInterface.h"

struct RenderSurfaceBase;

struct PluginInterfaceMetal
{
    void* (*loaderLibrary)();             // the Vulkan loader's library handle (the framework's stand-in)
    void* (*device)();                    // the VkDevice
    void* (*commandBuffer)();             // the frame's VkCommandBuffer, begun when there is none
    void* (*renderEncoder)();             // that command buffer while a pass records into it, else null
    void (*endRenderPass)();              // ends the open pass; the display is the target again
    const RenderTargetSetup* (*copyRenderPass)();  // the current targets, copied for the caller's thread
    RenderSurfaceBase* (*surfaceForBinding)(RenderSurfaceBase* surface);
    void* (*surfaceImage)(RenderSurfaceBase* surface);         // a colour surface's (resolved) image, a depth surface's image
    void* (*surfaceResolveImage)(RenderSurfaceBase* surface);  // a colour surface's single-sample image, null for depth
    void* (*surfaceStencilImage)(RenderSurfaceBase* surface);  // a depth surface's image when it holds stencil, else null
};

extern const PluginInterfaceGUID kPluginInterfaceMetalGUID;
extern const PluginInterfaceGUID kPluginInterfaceMetal2GUID;

const PluginInterfaceMetal& GetPluginInterfaceMetal();
// Publishes the table under both identifiers (again on every device start).
void RegisterPluginInterfaceMetal();
