// The omni-directional stereo world-position texture of a camera render on the
// recording device: made only while the pass-context flag is set, cleared to
// opaque black, drawn between the camera's depth-normals events, bound as
// "_CameraODSWorldTexture", and its shader looked up (and missed) once.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/GfxDevice/GfxFormatHelpers.h"
#include "Runtime/Graphics/CommandBuffer/RenderingCommandBuffer.h"
#include "Runtime/Graphics/CommandBuffer/RenderingEvents.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// The stereo flag, the bound texture ID and the render buffer pool are global and outlive a test,
// so whatever SetUp and a render leave in them has to be undone in TearDown.
struct CameraODSTest : texturetest::TextureDeviceTest
{
    // The camera made last. A second NewCamera call replaces it, while the earlier game object
    // stays listed in created.
    Camera* camera = nullptr;

    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        InitializeRenderManager();
        NewCamera();
        GlobalShaderPassContext->flags |= kPassFlagOmniDirectionalStereo;
    }
    // The background colour keeps its reset value, whose alpha is 0, so the camera's own clear can
    // be told from the opaque black one in the log.
    void NewCamera()
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("ODS", components, 2);
        created.push_back(go.GetInstanceID());
        camera = go.QueryComponent<Camera>();
        RenderTexture* target = Make<RenderTexture>();
        target->SetWidth(32);
        target->SetHeight(16);
        camera->SetTargetTexture(target);
        camera->SetClearFlags(Camera::kSolidColor);
        // Markers on the events around the texture: a viewport as wide as 100 + the event number.
        for (int event : {kCameraEventBeforeDepthNormalsTexture, kCameraEventAfterDepthNormalsTexture})
        {
            RenderingCommandBuffer* marker = SEDGE_NEW(RenderingCommandBuffer, kMemTempAlloc)(kMemTempAlloc, "marker");
            marker->SetViewport(0, 0, float(100 + event), 1);
            GetCameraRenderingEvents(*camera).AddCommandBuffer(event, marker, 0xFFFFFFFFu);
            // Gives up only the local reference; the event list must still hold the buffer, since
            // its viewport call shows up in later renders.
            marker->Release();
        }
    }
    void TearDown() override
    {
        GlobalShaderPassContext->flags &= ~kPassFlagOmniDirectionalStereo;
        // ID 0 makes BoundTexture() answer as if nothing had been bound, which the test without
        // the flag relies on when it runs after another one.
        GlobalShaderPassContext->properties.SetTextureID(FastPropertyName("_CameraODSWorldTexture"), 0, 2, 0);
        DestroyAllCameraRenderingEvents();
        // The world texture goes back to the pool when the render ends and stays alive there. Left
        // in place, it could be counted by a later test that expects exactly one texture of that
        // name.
        if (RenderBufferManager* buffers = GetRenderBufferManager())
            buffers->CleanupAll();
        TextureDeviceTest::TearDown();
    }
    // The name alone decides what the shader is taken for: the same vertex colour program is
    // registered under whichever name the test asks for.
    Shader* AddShader(const char* name)
    {
        Shader* shader = drawtest::LoadShader(name, drawtest::kVertexColorProgram, sizeof(drawtest::kVertexColorProgram) - 1);
        created.push_back(shader->GetInstanceID());
        GetScriptMapper().AddShader(shader, name);
        return shader;
    }
    // The clears and event markers of one render, in order.
    std::vector<std::string> Render()
    {
        device->ClearLog();
        camera->Render(0, nullptr, "");
        std::vector<std::string> steps;
        // The widths 102 and 103 rest on the two events having the numbers 2 and 3, so these texts
        // must change together with the markers in NewCamera. A clear is cut down to its part from
        // "color=" on; a Clear line without that text would make substr throw.
        for (const std::string& line : device->GetLog())
            if (line.rfind("Clear", 0) == 0)
                steps.push_back(line.substr(line.find("color=")));
            else if (line.find("SetViewport (0 0 102 1)") != std::string::npos)
                steps.push_back("before");
            else if (line.find("SetViewport (0 0 103 1)") != std::string::npos)
                steps.push_back("after");
        return steps;
    }
    // Returns 0 both when the property was never set and when it holds texture 0.
    uint32_t BoundTexture() const
    {
        const ShaderPropertySheet& globals = GlobalShaderPassContext->properties;
        const int index = globals.FindPropertyIndex(FastPropertyName("_CameraODSWorldTexture"), kShaderPropTexture);
        return index < 0 ? 0u : globals.GetTextureValue(index).binding.textureID;
    }
};
} // namespace

TEST_F(CameraODSTest, WorldTextureIsClearedToOpaqueBlackBetweenItsEventsAndBound)
{
    AddShader("Hidden/Internal-ODSWorldTexture");
    gameobject_test::LogCapture log;
    const std::vector<std::string> steps = Render();
    // Stops the test here when steps are missing, because the checks below index up to steps[3].
    ASSERT_GE(steps.size(), 4u) << device->GetLogText();
    EXPECT_EQ(0u, steps[0].rfind("color=(0 0 0 1) depth=1", 0)) << steps[0];
    EXPECT_EQ("before", steps[1]);
    EXPECT_EQ("after", steps[2]);
    EXPECT_EQ(std::string::npos, steps[3].find("color=(0 0 0 1)")) << "then the camera's own clear: " << steps[3];
    EXPECT_NE(0u, BoundTexture());
    EXPECT_EQ(nullptr, camera->GetODSWorldTexture()) << "released when the render ends";
    EXPECT_TRUE(log.messages.empty());

    // The temporary kept in the pool is the named float texture.
    dynamic_array<Object*> textures(kMemTempAlloc);
    // This collects every render texture, the camera's 32 x 16 target included, so the name has to
    // pick out the pooled one.
    Object::CollectObjectsOfType(RenderTexture::GetTypeStatic(), textures);
    int found = 0;
    for (Object* object : textures)
        if (std::string(object->GetName()) == "Camera ODSWorldTexture")
        {
            ++found;
            EXPECT_EQ(uint32_t(GraphicsFormatForRenderTexture(11, 1)),
                static_cast<RenderTexture*>(object)->GetGraphicsFormat());
        }
    EXPECT_EQ(1, found);
}

TEST_F(CameraODSTest, NothingIsMadeWithoutTheStereoFlag)
{
    AddShader("Hidden/Internal-ODSWorldTexture");
    // SetUp raised the flag. The shader is registered all the same, so a missing shader cannot be
    // why no texture appears.
    GlobalShaderPassContext->flags &= ~kPassFlagOmniDirectionalStereo;
    const std::vector<std::string> steps = Render();
    // The single step is the camera's own clear; the two event markers do not run either.
    ASSERT_EQ(1u, steps.size()) << device->GetLogText();
    EXPECT_EQ(0u, BoundTexture());
}

TEST_F(CameraODSTest, AMissingShaderIsReportedOnceAndDiffuseTakesItsPlace)
{
    struct Case
    {
        bool diffuse;
        size_t steps;  // with the fallback the texture is still made
    } cases[] = {{false, 1u}, {true, 4u}};
    for (const Case& c : cases)
    {
        // A new camera for each case lets the message be expected again, although the first case
        // has already logged it.
        NewCamera();
        Shader* diffuse = c.diffuse ? AddShader("Legacy Shaders/Diffuse") : nullptr;
        gameobject_test::LogCapture log;
        EXPECT_EQ(c.steps, Render().size()) << c.diffuse << device->GetLogText();
        // The second render must give the same steps but add no message, so the log still holds
        // one entry after both.
        EXPECT_EQ(c.steps, Render().size()) << c.diffuse;
        ASSERT_EQ(1u, log.messages.size()) << c.diffuse;
        EXPECT_EQ("Unable to find ODSWorldTexture shader", log.messages[0]);
        if (diffuse != nullptr)
            DestroyObjectImmediate(diffuse);
    }
}
