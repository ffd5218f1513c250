// The custom render texture manager's life cycle: one update per frame unless
// forced, blit resources made by the first update and remade when the device
// rebuilds its resources, and its marker, debug group and property ids.
#include <gtest/gtest.h>

#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/CustomRenderTextureManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/FastPropertyName.h"

namespace
{
struct CustomRenderTextureManagerTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // A fresh manager has no resources and no last frame, whatever earlier tests did with the
        // shared one. The pointer is fetched after Create, since the old one is gone.
        CustomRenderTextureManager::Destroy();
        CustomRenderTextureManager::Create();
        manager = GetCustomRenderTextureManager();
        // Drops what setup itself sent to the device, so the line counts in the tests start from
        // zero.
        device->ClearLog();
    }
    void TearDown() override
    {
        // The material's id must be noted while the manager still exists to give it. It is null
        // when the test never caused the resources to be made.
        if (manager->GetBlitMaterial() != nullptr)
            created.push_back(manager->GetBlitMaterial()->GetInstanceID());
        CustomRenderTextureManager::Destroy();
        // Leaves an unused manager behind for whatever runs next.
        CustomRenderTextureManager::Create();
        TextureDeviceTest::TearDown();
    }
    CustomRenderTextureManager* manager = nullptr;
};
} // namespace

TEST_F(CustomRenderTextureManagerTest, OneUpdatePerFrameUnlessForced)
{
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->GetLastFrame(), -1);
    EXPECT_FALSE(manager->AreResourcesReady());
    manager->Update(false);
    // The frame has not moved on, so this call returns before opening the debug group and the log
    // keeps a single pair.
    manager->Update(false);
    EXPECT_EQ(Lines("BeginDebugGroup CustomRenderTextures.Update").size(), 1u);
    EXPECT_EQ(Lines("EndDebugGroup CustomRenderTextures.Update").size(), 1u);
    manager->Update(true);
    EXPECT_EQ(Lines("BeginDebugGroup CustomRenderTextures.Update").size(), 2u);
    // The group opens and closes around the work and nothing is drawn.
    EXPECT_TRUE(Lines("Draw").empty());
    EXPECT_TRUE(Lines("SetRenderTargets").empty());
}

TEST_F(CustomRenderTextureManagerTest, FirstUpdateMakesTheBlitResourcesOnce)
{
    manager->Update(false);
    ASSERT_TRUE(manager->AreResourcesReady());
    Material* material = manager->GetBlitMaterial();
    ASSERT_NE(material, nullptr);
    EXPECT_EQ(material->GetHideFlags(), 61);
    ASSERT_NE(manager->GetDepthState(), nullptr);
    // Blits neither write depth nor are rejected by it.
    EXPECT_EQ(manager->GetDepthState()->sourceState.depthWrite, 0);
    EXPECT_EQ(manager->GetDepthState()->sourceState.depthFunc, kFuncAlways);
    const std::vector<std::string> depth = Lines("CreateDepthState");
    ASSERT_EQ(depth.size(), 1u);

    // Forced, because a plain update in the same frame would return early and prove nothing about
    // the resources.
    manager->Update(true);
    EXPECT_EQ(manager->GetBlitMaterial(), material) << "later updates make nothing";
}

TEST_F(CustomRenderTextureManagerTest, DeviceResourceRecreationRemakesTheBlitResources)
{
    EXPECT_EQ(manager->GetBlitMaterial(), nullptr);
    // The manager listens to this callback from its creation on, so it can make the resources
    // before any update has run.
    GfxDeviceResourceRecreationCallbacks().Invoke();
    Material* first = manager->GetBlitMaterial();
    ASSERT_NE(first, nullptr) << "made without any update";
    EXPECT_TRUE(manager->AreResourcesReady());
    // The second callback replaces the manager's pointer, and teardown sees only the current
    // material, so the first has to be recorded here.
    created.push_back(first->GetInstanceID());
    GfxDeviceResourceRecreationCallbacks().Invoke();
    EXPECT_NE(manager->GetBlitMaterial(), first);
    EXPECT_EQ(manager->GetLastFrame(), -1) << "no update ran";

    // The property ids are looked up once, in the manager's order.
    EXPECT_EQ(manager->GetPropertyID(CustomRenderTextureManager::kCentersProperty),
        FastPropertyName("CustomRenderTextureCenters").index);
    EXPECT_EQ(manager->GetPropertyID(CustomRenderTextureManager::kSelfTextureCubeProperty),
        FastPropertyName("_SelfTextureCube").index);
}
