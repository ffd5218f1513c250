#pragma once
// Test support: the explicit-API device (lavapipe) as the main device, the texture
// pool and the video decode shader packed for it. Without a Vulkan device on the
// machine `device` stays null and the test skips.
#include <memory>

#include "Modules/Video/Public/Media/AVFoundation/TextureCache.h"
#include "Modules/Video/Tests/VideoShadersScope.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"

struct VulkanVideoShadersScope
{
    GfxDevice* device = nullptr;
    GraphicsCaps savedCaps = GetGraphicsCaps();
    std::unique_ptr<texturetest::ScenarioScope> scope;
    HeadlessTool::Objects objects;
    VulkanVideoShadersScope()
    {
        if (!vulkantest::HaveDevice())
            return;
        SetGfxThreadingMode(0);
        device = CreateGfxDeviceMetal(kGfxRendererMetal);
        if (device == nullptr)
            return;
        SetMainGfxDevice(device);
        SetApiGfxDevice(device);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        FinalizeGraphicsCaps(device->GetRenderer());
        SetShaderBlobRenderer(device->GetRenderer());
        scope = std::make_unique<texturetest::ScenarioScope>(device);
        if (Shader* shader = HeadlessTool::PackShader(objects, kShaders, "Internal-VideoDecode.shader", "Hidden/VideoDecode"))
            GetScriptMapper().AddShader(shader, "Hidden/VideoDecode");
    }
    ~VulkanVideoShadersScope()
    {
        if (device == nullptr)
            return;
        ReleaseVideoDecodeMaterials();
        objects.Destroy();
        scope.reset();
        ShutdownGfxDevice();
        SetApiGfxDevice(nullptr);
        SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
        GetGraphicsCaps() = savedCaps;
        // A cache still waiting for the GPU goes now that the device is gone.
        PollTextureCaches();
    }
};
