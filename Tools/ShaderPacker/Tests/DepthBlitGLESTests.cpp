// A blit from a depth texture on the OpenGL ES device (Mesa llvmpipe) goes
// through the packed "Hidden/BlitCopyDepth" whatever the slices asked for: the
// depth cleared into the source arrives as grey in the colour destination.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/ImageFilters.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

// Runs three rounds over one pair of 16x16 targets: each clears the depth source and the colour
// destination, blits between them with that round's slice pair and reads the destination back. The
// packed shader has to be registered by name before the first blit, and the objects are destroyed
// while the device that made them is still alive.
TEST(DepthBlitGLES, ADepthTextureIsCopiedThroughTheDepthMaterialWhateverTheSlices)
{
    gameobject_test::EnsureEngine();
    glestest::DeviceFixture fixture(3, 16, 16);
    ASSERT_NE(nullptr, fixture.device);
    GfxDevice& device = *fixture.device;
    {
        texturetest::ScenarioScope scope(&device);
        // Chosen before the shader is packed and loaded below, and put back to the null renderer
        // at the end, since the setting outlives this test's objects.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        glestest::ConsoleCapture console;
        Shader* shader = packedtest::PackAndLoad("Internal-BlitCopyDepth.shader");
        ASSERT_TRUE(shader->IsSupported());
        GetScriptMapper().AddShader(shader, "Hidden/BlitCopyDepth");
        // Empties the cache so that a blit material kept from earlier use can't stand in for one
        // made from the shader just registered.
        ImageFilters::ClearBlitMaterialCache();

        RenderTexture* depth = Object::Produce<RenderTexture>();
        depth->Reset();
        depth->SetWidth(16);
        depth->SetHeight(16);
        depth->SetColorFormat(kRTFormatDepth);
        depth->SetDepthFormat(2);
        ASSERT_TRUE(depth->Create());
        ASSERT_TRUE(depth->IsDepthTexture());
        RenderTexture* color = Object::Produce<RenderTexture>();
        color->Reset();
        color->SetWidth(16);
        color->SetHeight(16);
        color->SetColorFormat(8);
        color->SetDepthFormat(0);
        ASSERT_TRUE(color->Create());

        // (source slice, destination slice): the depth material serves every pair.
        const int32_t slices[][2] = {{-1, 0}, {0, 0}, {1, -1}};
        for (const auto& s : slices)
        {
            device.BeginFrame();
            RenderTexture::SetActive(depth);
            const float black[4] = {0, 0, 0, 0};
            device.Clear(kGfxClearDepth, black, 0.25f, 0);
            RenderTexture::SetActive(color);
            // Colour and alpha both start at 0, so the grey and the opaque alpha checked below can
            // only come from the blit.
            device.Clear(kGfxClearColor, black, 1.0f, 0);
            EXPECT_TRUE(ImageFilters::Blit(*GlobalShaderPassContext, depth, color, s[0], s[1], Vector2f(1, 1),
                Vector2f(0, 0), ImageFilters::kBlitSetRenderTarget)) << s[0] << " " << s[1];
            RenderTexture::SetActive(color);
            const std::vector<uint8_t> pixels = glestest::ReadPixels(device, 16, 16);
            RenderTexture::SetActive(nullptr);
            device.EndFrame();
            // Byte offsets of the first, a middle and the last texel at four bytes each: 0, 544
            // and 1020, reported on failure as texels 0, 136 and 255.
            for (size_t at : {size_t(0), size_t(8 * 16 + 8) * 4, size_t(15 * 16 + 15) * 4})
            {
                // The cleared depth 0.25 becomes 0.25 x 255 = 63.75 in an 8-bit channel, hence 64
                // with a little room for rounding.
                EXPECT_NEAR(64, int(pixels[at]), 2) << s[0] << " " << s[1] << " at " << at / 4;
                EXPECT_EQ(255, int(pixels[at + 3]));
            }
        }
        EXPECT_FALSE(console.Contains("Unable to blit")) << glestest::Console();
        // Fetched through the cache, so it must be destroyed before the cache is cleared.
        if (Material* material = ImageFilters::GetBlitMaterial(ImageFilters::kBlitCopyDepth))
            DestroyObjectImmediate(material);
        ImageFilters::ClearBlitMaterialCache();
        DestroyObjectImmediate(color);
        DestroyObjectImmediate(depth);
        DestroyObjectImmediate(shader);
        SetShaderBlobRenderer(kGfxRendererNull);
    }
}
