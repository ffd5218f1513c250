// The plug-in table of the Vulkan device: found under both identifiers, its
// entries answer with the running device's objects, and refuse after shutdown.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/MetalPixelFormats.h"
#include "Runtime/GfxDevice/vulkan/PluginInterfaceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/PluginInterface/PluginInterface.h"
#include "Runtime/Shaders/GraphicsCaps.h"

TEST(MetalPluginInterface, TheTableAnswersForTheRunningDeviceOnly)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps savedCaps = GetGraphicsCaps();
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    PluginInterfaceRegistry* registry = PluginInterfaceRegistryInstance();
    const PluginInterfaceMetal* table = static_cast<const PluginInterfaceMetal*>(
        registry->GetInterfaceSplit(kPluginInterfaceMetalGUID.high, kPluginInterfaceMetalGUID.low));
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(registry->GetInterfaceSplit(kPluginInterfaceMetal2GUID.high, kPluginInterfaceMetal2GUID.low), table);
    EXPECT_EQ(table->device(), reinterpret_cast<void*>(GetMetalGlobals().device));
    EXPECT_NE(table->loaderLibrary(), nullptr);
    EXPECT_NE(table->commandBuffer(), nullptr);

    // A colour surface with a depth-stencil surface, a pass open on them.
    RenderSurfaceHandle color = device->CreateRenderColorSurface(0, 8, 8, 1, 1, 2, 8, 0);
    RenderSurfaceHandle depth = device->CreateRenderDepthSurface(0, 8, 8, 1, 1, 2, 94, 0);
    RenderTargetSetup setup;
    setup.colorSurfaces[0] = color.object;
    setup.colorCount = 1;
    setup.depthSurface = depth.object;
    device->SetRenderTargets(setup);
    EXPECT_EQ(table->renderEncoder(), nullptr);  // no pass yet
    const float red[4] = {1, 0, 0, 1};
    device->Clear(kGfxClearAll, red, 1.0f, 0);
    const TextureID source = device->CreateTextureID();
    const uint8_t texels[16] = {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255};
    device->UploadTexture2D(source, 2, texels, sizeof(texels), 2, 2, 8, 1, 0);
    ASSERT_TRUE(device->DrawFinalBlitFromTextureID(source, nullptr, nullptr, false));  // the pass is open now
    EXPECT_EQ(table->renderEncoder(), table->commandBuffer());
    ASSERT_NE(table->copyRenderPass(), nullptr);
    EXPECT_EQ(table->copyRenderPass()->colorSurfaces[0], color.object);
    const RenderSurfaceMetal* c = static_cast<const RenderSurfaceMetal*>(color.object);
    const RenderSurfaceMetal* d = static_cast<const RenderSurfaceMetal*>(depth.object);
    EXPECT_EQ(table->surfaceForBinding(color.object), color.object);
    EXPECT_EQ(table->surfaceImage(color.object), reinterpret_cast<void*>(c->image));
    EXPECT_EQ(table->surfaceResolveImage(color.object), nullptr);  // single-sample: nothing to resolve into
    EXPECT_EQ(table->surfaceStencilImage(color.object), nullptr);
    EXPECT_EQ(table->surfaceImage(depth.object), reinterpret_cast<void*>(d->image));
    EXPECT_EQ(table->surfaceResolveImage(depth.object), nullptr);
    EXPECT_EQ(table->surfaceStencilImage(depth.object),
        MetalFormatHasStencil(d->vkFormat) ? reinterpret_cast<void*>(d->image) : nullptr);
    // Ending the pass for the plug-in leaves no pass open and the display as the target.
    table->endRenderPass();
    EXPECT_EQ(table->renderEncoder(), nullptr);
    EXPECT_NE(table->copyRenderPass()->colorSurfaces[0], color.object);

    device->DeleteTexture(source);
    device->DestroyRenderSurface(color);
    device->DestroyRenderSurface(depth);
    delete device;
    GetGraphicsCaps() = savedCaps;
    // After shutdown every entry refuses; ending a pass does nothing.
    EXPECT_EQ(table->device(), nullptr);
    EXPECT_EQ(table->loaderLibrary(), nullptr);
    EXPECT_EQ(table->commandBuffer(), nullptr);
    EXPECT_EQ(table->renderEncoder(), nullptr);
    EXPECT_EQ(table->copyRenderPass(), nullptr);
    EXPECT_EQ(table->surfaceImage(setup.colorSurfaces[0]), nullptr);  // never read: the device is gone
    table->endRenderPass();
}

namespace
{
// What a plug-in saw at each device event: the event, the renderer and whether the
// plug-in table reached a device then.
std::vector<std::vector<int32_t>> s_DeviceEvents;
void RecordDeviceEvent(int32_t eventType)
{
    auto* graphics = static_cast<PluginGraphicsInterface*>(
        PluginInterfaceRegistryInstance()->GetInterfaceSplit(kPluginGraphicsInterfaceGUID.high, kPluginGraphicsInterfaceGUID.low));
    s_DeviceEvents.push_back({eventType, graphics->GetRenderer(), GetPluginInterfaceMetal().device() != nullptr ? 1 : 0});
}
}

TEST(MetalPluginInterface, PluginsHearOfTheDevicesStartAndEndWhileItServesThem)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps savedCaps = GetGraphicsCaps();
    auto* graphics = static_cast<PluginGraphicsInterface*>(
        PluginInterfaceRegistryInstance()->GetInterfaceSplit(kPluginGraphicsInterfaceGUID.high, kPluginGraphicsInterfaceGUID.low));
    ASSERT_NE(graphics, nullptr);
    graphics->RegisterDeviceEventCallback(RecordDeviceEvent);
    s_DeviceEvents.clear();
    GfxDevice* device = CreateGfxDeviceMetal(kGfxRendererMetal);
    ASSERT_NE(device, nullptr);
    delete device;
    GetGraphicsCaps() = savedCaps;
    graphics->UnregisterDeviceEventCallback(RecordDeviceEvent);
    const std::vector<std::vector<int32_t>> expected = {
        {kGfxDeviceEventInitialize, kGfxRendererMetal, 1},
        {kGfxDeviceEventShutdown, kGfxRendererMetal, 1},
    };
    EXPECT_EQ(s_DeviceEvents, expected);
}
