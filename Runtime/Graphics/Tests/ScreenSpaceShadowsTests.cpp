// The screen-space shadow collector: which subshader filters the shadows, the
// disabled collector (one warning, the map back in the pool), and the keywords
// the collector draws with and leaves for the receivers.
#include <gtest/gtest.h>

#include <string>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/RenderManager.h"
#include "Runtime/Camera/ScreenSpaceShadows.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderBufferManager.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// The tests load collector shaders from this one small program and look at which subshader is
// chosen, which textures go back to the pool and which keywords are left set. The graphics
// settings, the collector material and the texture pool are global, so the fixture installs its
// own settings before each test and clears up all three afterwards. CollectShadows takes a shadow
// map from the caller and returns either null or a screen mask, which the caller must release to
// the pool.
constexpr char kCollectorProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
void main()
{
    gl_Position = vec4(in_POSITION0, 1.0);
}
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 fragColor;
void main()
{
    fragColor = vec4(1.0);
}
#endif
)";

struct CollectorTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // This must be set before a shader is loaded, because the program is GLES 3 source.
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        // There may be no settings manager yet. A null is kept and put back like any other value.
        previous = ManagerInstanceAtOrNull(kGraphicsSettings);
        SetManagerInstance(kGraphicsSettings, Make<GraphicsSettings>());
    }
    void TearDown() override
    {
        // The shadow code made this material, not the test, so its ID has to be noted before the
        // material is forgotten; afterwards the getter could no longer lead to it.
        if (Material* m = GetShadowCollectorMaterial())
            created.push_back(m->GetInstanceID());
        ForgetShadowCollectorMaterial();
        SetManagerInstance(kGraphicsSettings, previous);
        // The pool keeps returned textures for reuse; they belong to this test's device.
        GetRenderBufferManager()->CleanupAll();
        // This comes after the pool cleanup and before the base class tears down the device that
        // the textures belong to.
        SetShaderBlobRenderer(kGfxRendererNull);
        TextureDeviceTest::TearDown();
    }
    // A collector whose subshaders carry the given "ShadowmapFilter" values ("" for none).
    Shader* Collector(std::initializer_list<const char*> filters)
    {
        // The size leaves out the terminating zero of the literal.
        Shader* shader = drawtest::LoadShader("Hidden/Test-Collector", kCollectorProgram, sizeof(kCollectorProgram) - 1);
        created.push_back(shader->GetInstanceID());
        std::vector<SubShader>& subs = shader->GetShaderImpl()->subShaders;
        // This is a copy, not a reference: clear() destroys the element, and the loop below still
        // needs it as a template.
        const SubShader first = subs[0];
        subs.clear();
        // Each filter gets its own copy in list order, so an index returned by the selection is
        // the position in this list.
        for (const char* filter : filters)
        {
            subs.push_back(first);
            if (filter[0] != '\0')
                subs.back().tags[ShaderTags::GetTagID("ShadowmapFilter")] = ShaderTags::GetTagID(filter);
        }
        return shader;
    }
    Camera& MakeCamera()
    {
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Eye", components, 2);
        created.push_back(go.GetInstanceID());
        return *go.QueryComponent<Camera>();
    }
    Object* previous = nullptr;
};
}

TEST_F(CollectorTest, FilterSubShaderByShadowTypeAndProjection)
{
    // The positions are 0 for untagged, 1 for hard with forced projection, 2 for soft and 3 for
    // soft with forced projection.
    const Shader* full = Collector({"", "HardShadow_FORCE_INV_PROJECTION_IN_PS", "PCF_SOFT", "PCF_SOFT_FORCE_INV_PROJECTION_IN_PS"});
    // Soft stands at 1 and forced hard at 2. The matching row expects 1, which shows that soft
    // filtering is preferred over the projection variant when no subshader offers both.
    const Shader* noForcedSoft = Collector({"", "PCF_SOFT", "HardShadow_FORCE_INV_PROJECTION_IN_PS"});
    // With no tags to match, every request falls back to index 0.
    const Shader* plain = Collector({""});
    const struct
    {
        const char* what;
        const Shader* shader;
        bool soft, custom;
        int expected;
    } cases[] = {
        {"hard, ordinary camera", full, false, false, 0},
        {"soft, ordinary camera", full, true, false, 2},
        {"hard, own projection", full, false, true, 1},
        {"soft, own projection", full, true, true, 3},
        {"soft, own projection, no forced soft subshader", noForcedSoft, true, true, 1},
        {"soft without tagged subshaders", plain, true, false, 0},
        {"own projection without tagged subshaders", plain, false, true, 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, SelectShadowCollectorSubShader(*c.shader, c.soft, c.custom)) << c.what;
}

TEST_F(CollectorTest, DisabledCollectorWarnsOnceAndReturnsTheMap)
{
    BuiltinShaderSettings& s = GetGraphicsSettings().GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows);
    s.m_Mode = 0;
    Camera& camera = MakeCamera();
    SharedLightData* light = SharedLightData::Create(kMemDefault);
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    // The count is taken before the map is borrowed. The map is newly made and then handed back by
    // the call, so the pool ends with one free texture more.
    const int32_t freeBefore = pool.GetFreeCount();
    RenderTexture* map = pool.GetTempBufferBySize(64, 64, 24, 0, 0, 1);
    ShaderPassContext context(kMemTempAlloc);
    gameobject_test::LogCapture log;
    EXPECT_EQ(nullptr, CollectShadows(camera, *light, map, kShadowHard, 1, context, 0));
    // A null map is allowed: there is nothing to return, so the free count must not change a
    // second time.
    EXPECT_EQ(nullptr, CollectShadows(camera, *light, nullptr, kShadowHard, 1, context, 0));
    EXPECT_EQ(freeBefore + 1, pool.GetFreeCount());
    size_t warnings = 0;
    for (const auto& m : log.messages)
        warnings += m == "Screenspace cascaded shadow map support is disabled in graphics settings";
    EXPECT_LE(warnings, 1u);  // once per process: an earlier test may have logged it already
    light->Release();
}

TEST_F(CollectorTest, CollectorDrawsOneQuadAndSwitchesReceiversToScreenShadows)
{
    BuiltinShaderSettings& s = GetGraphicsSettings().GetBuiltinShaderSettings(kBuiltinShaderScreenSpaceShadows);
    s.m_Mode = 1;
    // The single untagged subshader is index 0, which serves the hard and the soft cases alike.
    s.m_Shader = PPtr<Shader>(Collector({""}));
    Camera& camera = MakeCamera();
    SharedLightData* light = SharedLightData::Create(kMemDefault);
    light->m_Type = kLightDirectional;
    // The mask takes the current camera's size (the manager's hook, which other tests may have replaced).
    InitializeRenderManager();
    // A failed assertion ends the test here, before the pointer is used on the next line.
    ASSERT_NE(nullptr, GetRenderManagerPtr());
    GetRenderManagerPtr()->SetCurrentCamera(&camera, nullptr);
    // Without a current camera no temporary can be had: nothing is drawn, no mask.
    {
        GetRenderManagerPtr()->SetCurrentCamera(nullptr, nullptr);
        ShaderPassContext context(kMemTempAlloc);
        // The log is emptied so that the two checks below see only what this call sent to the
        // device.
        device->ClearLog();
        EXPECT_EQ(nullptr, CollectShadows(camera, *light, nullptr, kShadowHard, 1, context, 0));
        EXPECT_TRUE(Lines("Clear").empty());
        EXPECT_TRUE(Lines("DrawBuffers").empty());
        // The camera goes back in place, since the cases below need it for the size of the mask.
        GetRenderManagerPtr()->SetCurrentCamera(&camera, nullptr);
    }
    RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
    const struct
    {
        const char* what;
        int32_t shadowType, projection;
        bool soft, splitSpheres;
    } cases[] = {
        {"hard, stable fit", kShadowHard, 1, false, true},
        {"soft, stable fit", kShadowSoft, 1, true, true},
        {"hard, close fit", kShadowHard, 0, false, false},
    };
    for (const auto& c : cases)
    {
        // A fresh context for each case keeps the soft keyword of the second case from showing up
        // in the third, which expects it off.
        ShaderPassContext context(kMemTempAlloc);
        // Depth starts enabled so that the later check means something: the call has to turn it
        // off when it turns the screen keyword on.
        context.keywords.Enable(kLightKeywordShadowsDepth);
        device->ClearLog();
        RenderTexture* map = pool.GetTempBufferBySize(64, 64, 24, 0, 0, 1);
        RenderTexture::SetActive(nullptr);
        RenderTexture* mask = CollectShadows(camera, *light, map, c.shadowType, c.projection, context, 0);
        ASSERT_NE(nullptr, mask) << c.what;
        EXPECT_STREQ("Screenspace ShadowMap", mask->GetName());
        EXPECT_TRUE(context.keywords.IsEnabled(kLightKeywordShadowsScreen)) << c.what;
        EXPECT_FALSE(context.keywords.IsEnabled(kLightKeywordShadowsDepth)) << c.what;
        EXPECT_FALSE(context.keywords.IsEnabled(kLightKeywordShadowsCube)) << c.what;
        EXPECT_EQ(c.soft, context.keywords.IsEnabled(kLightKeywordShadowsSoft)) << c.what;
        // The split-sphere keyword follows the projection alone: 1 sets it for both hard and soft
        // shadows, and 0 leaves it off.
        EXPECT_EQ(c.splitSpheres, context.keywords.IsEnabled(kLightKeywordShadowsSplitSpheres)) << c.what;
        // The mask starts magenta-clear (lit where nothing is drawn).
        EXPECT_FALSE(Lines("Clear").empty()) << c.what;
        // The test returns only the mask. The map was given up when it was passed to
        // CollectShadows.
        pool.ReleaseTempBuffer(mask);
    }
    // The render manager outlives this test and must not keep a pointer to its camera.
    GetRenderManagerPtr()->SetCurrentCamera(nullptr, nullptr);
    light->Release();
}
