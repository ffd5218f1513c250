// Scripts on the Vulkan device: a script wraps the native image of a texture in
// a texture of its own and asks for that texture's pixels without stalling; the
// player loop's readback system calls the script's delegate once the copy has
// arrived. Releasing the wrap leaves the image with the texture that owns it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Graphics/AsyncGPUReadback.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "ScriptAPI/CoreModule/AsyncGPUReadback.h"
#include "ScriptAPI/CoreModule/Texture.h"

namespace
{
namespace S = SedgeEngine;
using S::Rendering::AsyncGPUReadback;
using S::Rendering::AsyncGPUReadbackRequest;

// What the script's delegate saw of its request.
struct Arrival
{
    int calls = 0;
    bool done = false;
    bool hasError = false;
    std::vector<uint8_t> data;
};

class MetalScriptedTextures : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingForTests()); }
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
        SetTextureGfxDevice(device);
        // What the player's graphics start does: the readback system gets its function.
        AsyncGPUReadbackManager::Create();
    }
    void TearDown() override
    {
        if (device == nullptr)
            return;
        // The readbacks' device objects and the textures go before the device.
        AsyncGPUReadbackManager::Destroy();
        EXPECT_EQ(*GetPlayerLoopSlot("EarlyUpdate/UpdateAsyncReadbackManager"), nullptr);
        for (S::Texture2D* t : made)
            if (S::Object::op_Implicit(t))
                S::Object::DestroyImmediate(t);
        SetTextureGfxDevice(nullptr);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    // A 4 x 4 RGBA32 texture uploaded as the script made it: texel (x, y) is (tag, x, y, 255).
    S::Texture2D* Source(uint8_t tag)
    {
        auto* t = sr::New<S::Texture2D>(4, 4, 4, false, false);
        made.push_back(t);
        for (int32_t y = 0; y < 4; ++y)
            for (int32_t x = 0; x < 4; ++x)
                t->SetPixel(x, y, S::Color{tag / 255.0f, x / 255.0f, y / 255.0f, 1.0f});
        t->Apply(false, false);
        return t;
    }
    static Texture2D& Native(S::Texture2D* t) { return *static_cast<Texture2D*>(NativeFromManaged(t)); }
    // A script request whose delegate writes down what arrived.
    AsyncGPUReadbackRequest Request(S::Texture2D* t, Arrival& arrival)
    {
        return AsyncGPUReadback::Request(t, 0,
            System::Action<AsyncGPUReadbackRequest>::FromLambda([&arrival](AsyncGPUReadbackRequest r) {
                ++arrival.calls;
                arrival.done = r.get_done();
                arrival.hasError = r.get_hasError();
                if (sr::Array<uint8_t>* bytes = r.get_hasError() ? nullptr : r.GetData(0))
                    arrival.data.assign(bytes->begin(), bytes->end());
            }));
    }
    // Frames of the player loop's readback system until the delegate ran (the GPU
    // finishes each frame's work before the next, as a presented frame does).
    void RunFramesUntil(const Arrival& arrival)
    {
        PlayerLoopUpdateFunction step = *GetPlayerLoopSlot("EarlyUpdate/UpdateAsyncReadbackManager");
        ASSERT_NE(step, nullptr) << "the manager fills the readback system";
        for (int frame = 0; frame < 4 && arrival.calls == 0; ++frame)
        {
            device->WaitForGPU();
            step();
        }
    }
    static std::vector<uint8_t> Expected(uint8_t tag)
    {
        std::vector<uint8_t> out;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                out.insert(out.end(), {tag, uint8_t(x), uint8_t(y), uint8_t(255)});
        return out;
    }

    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    std::vector<S::Texture2D*> made;
};

TEST_F(MetalScriptedTextures, AScriptWrapsANativeTextureReadsItBackAndReleasesIt)
{
    S::Texture2D* source = Source(40);
    const TextureID sourceID = Native(source).GetTextureID();
    // What a native plug-in hands the script: the texture's own Vulkan image.
    void* image = device->GetNativeTexturePointer(sourceID);
    ASSERT_NE(image, nullptr);

    S::Texture2D* wrapper = S::Texture2D::CreateExternalTexture(4, 4, 4, false, false, image);
    made.push_back(wrapper);
    ASSERT_TRUE(S::Object::op_Implicit(wrapper));
    Texture2D& wrapped = Native(wrapper);
    EXPECT_TRUE(wrapped.WrapsNativeTexture());
    EXPECT_FALSE(wrapped.HasPixelData()) << "a wrapped texture has no CPU copy";
    const TextureID wrapperID = wrapped.GetTextureID();
    ASSERT_NE(wrapperID, sourceID);
    ASSERT_NE(device->FindTexture(wrapperID), nullptr);
    EXPECT_EQ(device->FindTexture(wrapperID)->image, reinterpret_cast<VkImage>(image));

    // The wrapper's pixels are the native image's: the delegate gets them from the player loop.
    Arrival arrival;
    const AsyncGPUReadbackRequest pending = Request(wrapper, arrival);
    EXPECT_EQ(arrival.calls, 0) << "in flight: nothing yet";
    EXPECT_FALSE(pending.m_Ptr == nullptr);
    RunFramesUntil(arrival);
    ASSERT_EQ(arrival.calls, 1);
    EXPECT_TRUE(arrival.done);
    EXPECT_FALSE(arrival.hasError);
    EXPECT_EQ(arrival.data, Expected(40));

    // Released: the wrapper's ID is gone from the device, the owner still reads its image.
    S::Object::DestroyImmediate(wrapper);
    EXPECT_EQ(device->FindTexture(wrapperID), nullptr);
    ASSERT_NE(device->FindTexture(sourceID), nullptr);
    EXPECT_EQ(device->FindTexture(sourceID)->image, reinterpret_cast<VkImage>(image));
    Arrival again;
    Request(source, again);
    RunFramesUntil(again);
    ASSERT_EQ(again.calls, 1);
    EXPECT_EQ(again.data, Expected(40));
}

// An image the device does not hold cannot be wrapped (its format and size are
// unknown); a refused readback reaches the delegate at once as failed; an upload
// asked of a wrapped texture warns instead of failing as one without pixels.
TEST_F(MetalScriptedTextures, UnknownImagesAreRefusedAndARefusedReadbackFailsAtOnce)
{
    LogEntryCapture log;
    S::Texture2D* stranger = S::Texture2D::CreateExternalTexture(4, 4, 4, false, false, reinterpret_cast<void*>(0x1234));
    made.push_back(stranger);
    EXPECT_TRUE(log.Has("it is not an image of this graphics device"));
    EXPECT_EQ(device->FindTexture(Native(stranger).GetTextureID()), nullptr);

    Arrival refused;
    const AsyncGPUReadbackRequest none = Request(stranger, refused);
    EXPECT_EQ(refused.calls, 1) << "the texture has nothing to read: the delegate hears it at once";
    EXPECT_TRUE(refused.done);
    EXPECT_TRUE(refused.hasError);
    AsyncGPUReadbackRequest copy = none;
    EXPECT_TRUE(copy.get_done());
    EXPECT_EQ(copy.get_layerDataSize(), 0);

    S::Texture2D* source = Source(7);
    S::Texture2D* wrapper = S::Texture2D::CreateExternalTexture(
        4, 4, 4, false, false, device->GetNativeTexturePointer(Native(source).GetTextureID()));
    made.push_back(wrapper);
    EXPECT_FALSE(Native(wrapper).UploadToDevice(*device));
    EXPECT_TRUE(log.Has("You are trying to upload data for texture created with external texture pointer"));
    EXPECT_FALSE(log.Has("No texture data available to upload"));
}
}  // namespace
