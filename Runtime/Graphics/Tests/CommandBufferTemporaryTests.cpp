/*
 * Drives recorded temporary render texture requests through a real command buffer execution and
 * looks at what ends up in the shader properties. The fixture installs a fixed camera size, a
 * render buffer manager and a buffer; a test records one request, executes it against the shared
 * context, then finds the texture by property name. Results therefore depend on the camera
 * function set at the time of execution, and the context keeps its properties from one case to the
 * next.
 */
#include <gtest/gtest.h>
#include <climits>

#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"

namespace
{
struct CommandBufferTemporaryTest : texturetest::TextureDeviceTest
{
    ShaderPassContext context{kMemShader};
    RenderingCommandBuffer* buffer = nullptr;
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        FillRecordingDeviceCaps(GetGraphicsCaps());
        CreateRenderBufferManager();
        ClearLogMessagesOnce();
        // The camera being drawn is 96 x 40 pixels.
        SetRenderBufferCameraSizeFunc([](int32_t& width, int32_t& height) {
            width = 96;
            height = 40;
            return true;
        });
        buffer = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "temporaries");
    }
    // The buffer is released and the camera function removed before the manager is cleaned up, and
    // the base teardown comes last. The camera function and the caps are global state, so leaving
    // them set would leak into later tests.
    void TearDown() override
    {
        buffer->Release();
        SetRenderBufferCameraSizeFunc(nullptr);
        GetRenderBufferManager()->CleanupAll();
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
    // Goes from name to property index to texture ID to object. Gives null when the name was never
    // set as a texture, or when the ID does not lead to a RenderTexture, so null stands for
    // "nothing was made".
    RenderTexture* Temporary(const char* name)
    {
        const int index = context.properties.FindPropertyIndex(FastPropertyName(name), kShaderPropTexture);
        if (index < 0)
            return nullptr;
        return dynamic_cast<RenderTexture*>(
            Texture::FindTextureByID(context.properties.GetTextureValue(index).binding.textureID));
    }
};
} // namespace

TEST_F(CommandBufferTemporaryTest, SizesBelowOneFollowTheCamera)
{
    // A negative size divides the camera's, each axis on its own: -4 by -1 gives 96 / 4 = 24 by 40
    // / 1 = 40. Zero acts like -1, and positive sizes are taken as pixels.
    const struct
    {
        const char* name;
        int32_t width, height;
        int32_t expectedWidth, expectedHeight;
    } cases[] = {
        {"_CameraSized", -1, -1, 96, 40},
        {"_HalfCamera", -2, -2, 48, 20},
        {"_QuarterWide", -4, -1, 24, 40},
        {"_ZeroIsCamera", 0, 0, 96, 40},
        {"_Fixed", 8, 16, 8, 16},
    };
    for (const auto& c : cases)
    {
        buffer->Clear();
        buffer->GetTemporaryRT(FastPropertyName(c.name).index, c.width, c.height, 0, 0);
        ExecuteCommandBuffer(*buffer, context, nullptr, false, nullptr, 3, nullptr);
        RenderTexture* texture = Temporary(c.name);
        ASSERT_NE(nullptr, texture) << c.name;
        EXPECT_EQ(c.expectedWidth, texture->GetRenderTextureDesc().width) << c.name;
        EXPECT_EQ(c.expectedHeight, texture->GetRenderTextureDesc().height) << c.name;
    }
}

TEST_F(CommandBufferTemporaryTest, SizesThatCannotBeMadeMakeNothing)
{
    // No camera to size from, and a divisor with no positive counterpart.
    const struct
    {
        const char* name;
        // Negating INT_MIN would need 2147483648, one more than int32_t can hold, so such a size
        // has to be refused before it is used as a divisor.
        int32_t width, height;
        bool camera;
        const char* message;
    } cases[] = {
        {"_NoCamera", -1, -1, false, nullptr},
        {"_SmallestWidth", INT_MIN, 8, true, "GetTemporaryRT"},
        {"_SmallestHeight", 8, INT_MIN, true, "GetTemporaryRT"},
    };
    for (const auto& c : cases)
    {
        if (!c.camera)
            SetRenderBufferCameraSizeFunc(nullptr);
        buffer->Clear();
        buffer->GetTemporaryRT(FastPropertyName(c.name).index, c.width, c.height, 0, 0);
        // Both INT_MIN cases expect the same text, so the first one's message must be gone before
        // the second runs.
        console.Clear();
        ClearLogMessagesOnce();
        ExecuteCommandBuffer(*buffer, context, nullptr, false, nullptr, 3, nullptr);
        EXPECT_EQ(nullptr, Temporary(c.name)) << c.name;
        if (c.message != nullptr)
        {
            EXPECT_TRUE(console.Contains(c.message)) << c.name << ": " << gfxtest::ConsoleText();
        }
    }
}
