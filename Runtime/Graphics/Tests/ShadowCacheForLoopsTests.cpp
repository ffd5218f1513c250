// The loops' shadow glue with a map already in the camera's shadow cache: no
// new map is prepared, and what receivers read (the collected screen-space
// texture or the map itself) decides the keywords they draw with.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Camera/LightCulling.h"
#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Camera/RenderLoops/RenderLoop.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/Camera/ShadowsForRenderLoops.h"
#include "Runtime/Camera/SharedLightData.h"
#include "Runtime/Graphics/GraphicsSettings.h"
#include "Runtime/Graphics/RenderTexture.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// The fixture installs its own GraphicsSettings and makes one camera and one 256x128 map. Each
// test adds lights under made-up instance IDs, and Cache files a record for the map under such an
// ID in the camera's persistent shadow maps. The prepare calls must then find that record by the
// light's ID, the render calls must take over its texture and matrix, and the bind step must turn
// that into shader keywords. The settings, the camera, the map and the light list are shared by
// the steps of a test, so a light must be cached before its shadows are prepared.
struct ShadowCacheTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        // The previous manager is kept because the slot outlives the test; TearDown puts it back.
        previous = ManagerInstanceAtOrNull(kGraphicsSettings);
        graphics = Make<GraphicsSettings>();
        SetManagerInstance(kGraphicsSettings, graphics);
        const char* components[] = {"Transform", "Camera"};
        GameObject& go = CreateGameObject("Eye", components, 2);
        created.push_back(go.GetInstanceID());
        camera = go.QueryComponent<Camera>();
        map = Make<RenderTexture>();
        map->SetWidth(256);
        map->SetHeight(128);
        ASSERT_TRUE(map->Create());
    }
    void TearDown() override
    {
        // The cache does not own the test's map: empty it without returning it to the pool.
        camera->GetPersistentShadowMaps().clear();
        // The instance IDs are invented by the tests, so they are zeroed before the release, while
        // the light data can still be reached through the list.
        for (ActiveLight& light : lights.lights)
            if (light.light != nullptr)
                light.light->m_LightInstanceID = 0;
        lights.ReleaseLights();
        SetManagerInstance(kGraphicsSettings, previous);
        TextureDeviceTest::TearDown();
    }
    // Fills the light data before Precalc, which has to see the final type and range. The returned
    // reference points into the vector, so a caller that keeps it across another AddLight must
    // reserve room first.
    ActiveLight& AddLight(LightType type, int32_t instanceID)
    {
        SharedLightData* data = SharedLightData::Create(kMemDefault);
        data->m_Type = type;
        data->m_Range = 10.0f;
        data->m_Shadows.m_Type = kShadowHard;
        data->m_LightInstanceID = instanceID;
        data->Precalc(false);
        ActiveLight& a = lights.lights.emplace_back();
        a.light = data;
        a.type = type;
        a.castsShadows = 1;
        return a;
    }
    // Files the shared map under a light's ID. The translation (1, 2, 3) is a marker: a test that
    // finds it in an entry knows that the matrix came from this record and was not computed anew.
    void Cache(int32_t instanceID)
    {
        PersistentShadowMapData record;
        record.shadowMap = map;
        record.cascadeCount = 1;
        record.worldToShadow[0].SetTranslate(Vector3f(1, 2, 3));
        AddPersistentShadowMap(camera->GetPersistentShadowMaps(), record, instanceID);
    }
    Object* previous = nullptr;
    GraphicsSettings* graphics = nullptr;
    Camera* camera = nullptr;
    RenderTexture* map = nullptr;
    ActiveLights lights;
};
} // namespace

TEST_F(ShadowCacheTest, ACachedMapIsReusedAndReceiversReadItTheWayTheTierCollectsIt)
{
    // Room for all three cases up front, so no AddLight moves the lights that came before.
    lights.lights.reserve(4);
    const struct
    {
        const char* what;
        bool cascadedTier;
        LightType type;
        bool screenSpace;
    } cases[] = {
        {"directional, cascaded tier: the cache holds the collected texture", true, kLightDirectional, true},
        {"directional, no cascades: the map itself", false, kLightDirectional, false},
        {"spot, cascaded tier: the map itself", true, kLightSpot, false},
    };
    // Incremented before use, so the cases run with 9002, 9003 and 9004. Records of earlier cases
    // stay in the cache, and a distinct ID makes each case find its own.
    int32_t id = 9001;
    for (const auto& c : cases)
    {
        // All three tiers get the same value, so the outcome does not depend on which tier is
        // active.
        for (int tier = 0; tier < 3; ++tier)
            graphics->GetTierSettings(tier).useCascadedShadowMaps = c.cascadedTier;
        ActiveLight& light = AddLight(c.type, ++id);
        Cache(id);
        RenderNodeQueue queue(kMemTempAlloc);
        CameraRenderContext context(kMemTempAlloc);
        context.camera = camera;
        context.queue = &queue;
        context.lights = &lights;
        ShaderPassContext passContext(kMemTempAlloc);

        ForwardShadowState state;
        state.main.receiverBounds = MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1));
        EXPECT_EQ(&light, PrepareForwardShadowMaps(context, state, &light)) << c.what;
        EXPECT_EQ(nullptr, state.main.job) << c.what << ": nothing new to draw";
        ASSERT_NE(nullptr, state.main.cached) << c.what;
        // Drops the device calls logged so far, so the checks below see only what
        // RenderLightShadowForForward issues.
        device->ClearLog();
        RenderLightShadowForForward(context, state, state.main, passContext);
        EXPECT_TRUE(Lines("SetRenderTargets").empty()) << c.what << ": no map drawn, nothing collected";
        EXPECT_TRUE(Lines("Clear").empty()) << c.what;
        EXPECT_EQ(map->GetTextureID(), state.main.texture) << c.what;
        // The width of the map made in SetUp, not a size worked out for this light.
        EXPECT_EQ(256, state.main.textureWidth) << c.what;
        EXPECT_EQ(Vector3f(1, 2, 3), state.main.worldToShadow.GetPosition()) << c.what;
        EXPECT_EQ(c.screenSpace, state.main.screenSpace) << c.what;

        ShadowBindState bind;
        bind.passContext = &passContext;
        bind.shadows = &state;
        bind.cameraFar = 100.0f;
        BindLightShadowsForDraw(bind, state.main, true);
        EXPECT_TRUE(bind.bound) << c.what;
        // Exactly one of the two keywords may be on: screen for the collected texture, depth for
        // the map itself.
        EXPECT_EQ(c.screenSpace, passContext.keywords.IsEnabled(kLightKeywordShadowsScreen)) << c.what;
        EXPECT_EQ(!c.screenSpace, passContext.keywords.IsEnabled(kLightKeywordShadowsDepth)) << c.what;
        // Dropping must clear whichever keyword the bind switched on, as the same pass context
        // goes on to the next bind.
        DropBoundShadows(bind);
        EXPECT_FALSE(passContext.keywords.IsEnabled(kLightKeywordShadowsScreen)) << c.what;
        EXPECT_FALSE(passContext.keywords.IsEnabled(kLightKeywordShadowsDepth)) << c.what;

        // An entry without a texture binds nothing and leaves the keywords off.
        ShadowedLightEntry empty;
        // The entry has a light but no texture, so the texture alone must decide whether something
        // is bound.
        empty.light = &light;
        BindLightShadowsForDraw(bind, empty, true);
        EXPECT_FALSE(bind.bound) << c.what;
        EXPECT_FALSE(passContext.keywords.IsEnabled(kLightKeywordShadowsScreen)) << c.what;
        ReleaseForwardShadows(state, passContext);
        EXPECT_NE(nullptr, FindPersistentShadowMap(camera->GetPersistentShadowMaps(), id)) << c.what
            << ": the cache keeps the map for the rest of the camera's render";
    }
}

TEST_F(ShadowCacheTest, DeferredLightsBindTheirCachedShadowsAndLightsWithoutMapsDrawUnshadowed)
{
    for (int tier = 0; tier < 3; ++tier)
        graphics->GetTierSettings(tier).useCascadedShadowMaps = true;
    // Needed for correctness: the sun reference is still used after the spot is added, and a
    // reallocation would leave it dangling.
    lights.lights.reserve(2);
    ActiveLight& sun = AddLight(kLightDirectional, 9101);
    ActiveLight& spot = AddLight(kLightSpot, 9102);
    spot.onScreen = 1;
    // With this flag set and the sun first in the list, the sun's entry is expected to be
    // set.main, while the spot gets an entry elsewhere in the set.
    lights.hasMainLight = 1;
    // Only the sun gets a record; the spot is left without one on purpose.
    Cache(9101);
    RenderNodeQueue queue(kMemTempAlloc);
    CameraRenderContext context(kMemTempAlloc);
    context.camera = camera;
    context.queue = &queue;
    context.lights = &lights;
    ShaderPassContext passContext(kMemTempAlloc);

    DeferredShadowSet set;
    PrepareDeferredShadowMaps(context, set, MinMaxAABB(Vector3f(-1, -1, -1), Vector3f(1, 1, 1)));
    ShadowedLightEntry* sunEntry = FindDeferredShadowEntry(set, sun);
    ShadowedLightEntry* spotEntry = FindDeferredShadowEntry(set, spot);
    ASSERT_EQ(&set.main, sunEntry);
    ASSERT_NE(nullptr, spotEntry);
    EXPECT_NE(nullptr, sunEntry->cached);

    EXPECT_TRUE(RenderDeferredLightShadows(context, *sunEntry, passContext));
    EXPECT_EQ(map->GetTextureID(), sunEntry->texture);
    EXPECT_TRUE(passContext.keywords.IsEnabled(kLightKeywordShadowsScreen)) << "the cache holds the collected texture";
    FinishDeferredLightShadows(*sunEntry);

    // No cached map and no casters recorded for it: drawn without shadows.
    EXPECT_EQ(nullptr, spotEntry->job);
    EXPECT_FALSE(RenderDeferredLightShadows(context, *spotEntry, passContext));
    // The sun switched the screen keyword on in this same pass context. It must be off by now, or
    // the spot would be drawn with the sun's shadows.
    EXPECT_FALSE(passContext.keywords.IsEnabled(kLightKeywordShadowsScreen));
    EXPECT_FALSE(passContext.keywords.IsEnabled(kLightKeywordShadowsDepth));
    ReleaseDeferredShadowMaps(set);
    // Releasing the set gives up its entries but must leave the camera's cache record in place.
    EXPECT_NE(nullptr, FindPersistentShadowMap(camera->GetPersistentShadowMaps(), 9101));
}
