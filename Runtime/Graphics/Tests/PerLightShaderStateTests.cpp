// Per-light and lightmap shader state: bake states, lightmap keywords and slots,
// the shadow mask, shadow keywords, and the refusal of a texture whose dimension
// does not match its slot.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/Camera/PerLightShaderState.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Tests/DrawTestSupport.h"
#include "Runtime/Shaders/ShaderImpl/ShaderImpl.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTags.h"
#include "Runtime/Shaders/SharedMaterialData.h"
#include "Runtime/Graphics/LightmapSettings.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/Shaders/ShaderImpl/BuiltinShaderParamNames.h"
#include "Runtime/Shaders/ShaderImpl/ShaderTextureProperty.h"
#include "Runtime/Shaders/ShaderPassContext.h"

namespace
{
// Gives the tests a white texture, built only when none exists yet. The flag records who built it,
// so TearDown destroys the generated textures only if this fixture made them, and does so before
// the base class tears down.
struct ShaderStateTest : texturetest::TextureDeviceTest
{
    // The white texture the shadow mask falls back to.
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        m_BuiltTextures = GetWhiteTexture() == nullptr;
        if (m_BuiltTextures)
            BuildGeneratedTextures();
    }
    void TearDown() override
    {
        if (m_BuiltTextures)
        {
            texturetest::DestroyGeneratedTextures();
        }
        TextureDeviceTest::TearDown();
    }
    bool m_BuiltTextures = false;

    // Returns a byte copy of the slot as it is now. Later binds do not show in it, so tests call
    // this again after each step.
    ShaderTextureProperty Slot(const char* name)
    {
        int index = -1;
        EXPECT_TRUE(GetBuiltinTexturePropertyIndex(name, index)) << name;
        ShaderTextureProperty p;
        std::memcpy(&p, &device->GetBuiltinParamValues().textures[index], sizeof(p));
        return p;
    }
    // The caller owns the returned reference and must call Release. Channel 2 is chosen so that
    // the selector comes out as (0, 0, 1, 0), distinct from the (1, 0, 0, 0) of a light without a
    // channel.
    static SharedLightData* MixedShadowmaskLight()
    {
        SharedLightData* light = SharedLightData::Create(kMemDefault);
        light->m_BakingOutput.isBaked = true;
        light->m_BakingOutput.lightmapBakeMode = {kLightmapBakeMixed, kMixedLightingShadowmask};
        light->m_BakingOutput.occlusionMaskChannel = 2;
        return light;
    }
};
}

TEST(PerLightShaderState, BakeStates)
{
    // The stored type counts only for a baked light: the first row stores Baked but is not baked,
    // so it yields Realtime. Area lights differ: an unbaked rectangle is Baked unless realtime
    // area lights are allowed, and a disc stays Baked even then.
    struct Case
    {
        LightType type;
        bool baked;
        int32_t storedType;
        bool realtimeArea;
        int32_t expected;
    } cases[] = {
        {kLightPoint, false, kLightmapBakeBaked, false, kLightmapBakeRealtime},
        {kLightPoint, true, kLightmapBakeMixed, false, kLightmapBakeMixed},
        {kLightRectangle, false, kLightmapBakeRealtime, false, kLightmapBakeBaked},
        {kLightRectangle, false, kLightmapBakeRealtime, true, kLightmapBakeRealtime},
        {kLightDisc, false, kLightmapBakeRealtime, true, kLightmapBakeBaked},
    };
    for (const Case& c : cases)
    {
        SharedLightData* light = SharedLightData::Create(kMemDefault);
        light->m_Type = c.type;
        light->m_BakingOutput.isBaked = c.baked;
        light->m_BakingOutput.lightmapBakeMode.lightmapBakeType = c.storedType;
        EXPECT_EQ(c.expected, GetLightBakeState(*light, c.realtimeArea).lightmapBakeType) << int(c.type);
        light->Release();
    }
}

TEST_F(ShaderStateTest, LightmapKeywordsAndSlots)
{
    // In these entries the first ID is the lightmap, the second the directionality and the third
    // the shadow mask; the numbers differ so that a swapped slot shows up.
    SharedLightmapData lightmaps;
    lightmaps.baked.push_back({11, 12, 13});
    lightmaps.realtime.push_back({21, 22, 23});
    // The indices are {baked, realtime}, and both 0xFFFE and 0xFFFF mean no lightmap. Directional
    // needs a nonzero mode and at least one lightmap in use, so the first row has it off in mode
    // 1. Index 5 exceeds the single entry, yet the keyword stays on and the slot receives ID 0.
    struct Case
    {
        RendererLightmapIndices indices;
        int32_t mode;
        bool lightmapOn, dynamicOn, directional;
        TextureID lightmap, dynamic, directionality;
    } cases[] = {
        {{0xFFFE, 0xFFFF}, 1, false, false, false, 0, 0, 0},
        {{0, 0xFFFF}, 1, true, false, true, 11, 0, 0},
        {{0, 0}, 0, true, true, false, 11, 21, 0},
        {{0xFFFF, 0}, 1, false, true, true, 0, 21, 22},
        {{5, 0xFFFF}, 1, true, false, true, 0, 0, 0},  // past the count: zero IDs
    };
    for (const Case& c : cases)
    {
        SetBuiltinTextureProperties(*device);
        // Read after the built-in textures are set, because a case without a baked lightmap must
        // leave exactly this ID in place.
        const TextureID before = Slot("sedge_Lightmap").textureID;
        lightmaps.lightmapsMode = c.mode;
        // A fresh context per case keeps the keywords of one row from leaking into the next.
        ShaderPassContext context(kMemTempAlloc);
        SetupLightmapTextures(*device, lightmaps, c.indices, context, false);
        EXPECT_EQ(c.lightmapOn, context.keywords.IsEnabled(kLightKeywordLightmapOn));
        EXPECT_EQ(c.dynamicOn, context.keywords.IsEnabled(kLightKeywordDynamicLightmapOn));
        EXPECT_EQ(c.directional, context.keywords.IsEnabled(kLightKeywordDirLightmapCombined));
        EXPECT_EQ(c.lightmapOn ? c.lightmap : before, Slot("sedge_Lightmap").textureID);
        if (c.dynamicOn)
        {
            EXPECT_EQ(c.dynamic, Slot("sedge_DynamicLightmap").textureID);
        }
        // In mode 0 no directionality is expected, so that slot is not checked.
        if (c.dynamicOn && c.mode != 0)
        {
            EXPECT_EQ(c.directionality, Slot("sedge_DynamicDirectionality").textureID);
        }
    }
}

TEST_F(ShaderStateTest, ShadowmaskLightsAndTheWhiteMask)
{
    SharedLightmapData lightmaps;
    lightmaps.baked.push_back({11, 12, 13});
    SharedLightData* mixed = MixedShadowmaskLight();
    const TextureID white = GetWhiteTexture()->GetTextureID();

    // With a baked lightmap: its shadow mask, the keyword on, the occlusion channel selected.
    ShaderPassContext lit(kMemTempAlloc);
    // Baked index 0 selects the entry {11, 12, 13}, whose third ID, 13, must end up in the shadow
    // mask slot.
    SetupLightShadowmask(*device, true, *mixed, lightmaps, {0, 0xFFFF}, lit);
    EXPECT_TRUE(lit.keywords.IsEnabled(kLightKeywordShadowsShadowmask));
    EXPECT_TRUE(lit.keywords.IsEnabled(kLightKeywordLightmapShadowMixing));
    EXPECT_EQ(13u, Slot("sedge_ShadowMask").textureID);
    int selector = -1;
    ASSERT_TRUE(GetBuiltinVectorPropertyIndex("sedge_OcclusionMaskSelector", selector));
    // Occlusion channel 2 becomes a one in the third component, so a dot product with the mask
    // picks that channel.
    EXPECT_EQ(Vector4f(0, 0, 1, 0), device->GetBuiltinParamValues().vectors[selector]);

    // Without one: the light step turns the keyword on, the texture step off again, white bound.
    ShaderPassContext unlit(kMemTempAlloc);
    SetupLightShadowmask(*device, false, *mixed, lightmaps, {0xFFFF, 0xFFFF}, unlit);
    // Depends on the order inside the call: were the texture step to run first, the light step
    // would leave the keyword on with no mask behind it.
    EXPECT_FALSE(unlit.keywords.IsEnabled(kLightKeywordShadowsShadowmask));
    EXPECT_FALSE(unlit.keywords.IsEnabled(kLightKeywordLightmapShadowMixing));
    EXPECT_EQ(white, Slot("sedge_ShadowMask").textureID);
    mixed->Release();

    // A baked light without an occlusion channel: mixing on, selector (1, 0, 0, 0).
    SharedLightData* baked = SharedLightData::Create(kMemDefault);
    baked->m_BakingOutput.isBaked = true;
    baked->m_BakingOutput.lightmapBakeMode.lightmapBakeType = kLightmapBakeBaked;
    ShaderPassContext context(kMemTempAlloc);
    SetupOcclusionMaskAndMixingKeywords(*device, false, *baked, context);
    EXPECT_TRUE(context.keywords.IsEnabled(kLightKeywordLightmapShadowMixing));
    EXPECT_EQ(Vector4f(1, 0, 0, 0), device->GetBuiltinParamValues().vectors[selector]);
    baked->Release();

    // A baked index past the lightmap count reads a zero mask: white.
    ShaderPassContext past(kMemTempAlloc);
    // Index 9 exceeds the one entry. Unlike the lightmap slot, which keeps the zero ID in the test
    // above, the shadow mask slot replaces it with white.
    SetShadowMaskTexture(*device, true, lightmaps, {9, 0xFFFF}, past, true);
    EXPECT_EQ(white, Slot("sedge_ShadowMask").textureID);
}

TEST(PerLightShaderState, ShadowKeywords)
{
    // Point lights use the cube keyword; other lights use screen or depth, depending on the screen
    // value. Soft needs both shadows 2 and a nonzero soft value, so rows one and four stay hard.
    // Split spheres need a directional light with projection 1 and shadows switched on, which is
    // why the last row loses them but keeps depth.
    struct Case
    {
        int32_t type, shadows, projection;
        uint32_t screen;
        int32_t soft;
        bool depth, screenOn, cube, softOn, split;
    } cases[] = {
        {kLightPoint, 1, 0, 0, 1, false, false, true, false, false},
        {kLightDirectional, 1, 1, 0, 1, true, false, false, false, true},
        {kLightDirectional, 2, 1, 1, 1, false, true, false, true, true},
        {kLightSpot, 2, 1, 0, 0, true, false, false, false, false},
        {kLightDirectional, 0, 1, 0, 1, true, false, false, false, false},
    };
    for (const Case& c : cases)
    {
        ShaderKeywordSet k;
        // Two keywords start enabled to show that the call also clears what does not apply: the
        // spot light row must end with both off.
        k.Enable(kLightKeywordShadowsCube);
        k.Enable(kLightKeywordShadowsScreen);
        SetShadowKeywords(k, c.type, c.shadows, c.projection, c.screen, c.soft);
        EXPECT_EQ(c.depth, k.IsEnabled(kLightKeywordShadowsDepth)) << c.type << c.shadows;
        EXPECT_EQ(c.screenOn, k.IsEnabled(kLightKeywordShadowsScreen)) << c.type << c.shadows;
        EXPECT_EQ(c.cube, k.IsEnabled(kLightKeywordShadowsCube)) << c.type << c.shadows;
        EXPECT_EQ(c.softOn, k.IsEnabled(kLightKeywordShadowsSoft)) << c.type << c.shadows;
        EXPECT_EQ(c.split, k.IsEnabled(kLightKeywordShadowsSplitSpheres)) << c.type << c.shadows;
    }
    // Soft shadows need type 2, a nonzero second argument and a device that does not rule them
    // out; the lines below break one condition at a time.
    EXPECT_TRUE(AreSoftShadowsEnabled(2, 10));
    EXPECT_FALSE(AreSoftShadowsEnabled(1, 10));
    EXPECT_FALSE(AreSoftShadowsEnabled(2, 0));
    // The caps are global and this test has no fixture to reset them, so each changed flag is put
    // back by hand.
    GetGraphicsCaps().hasNoSoftShadows = true;
    EXPECT_FALSE(AreSoftShadowsEnabled(2, 10));
    GetGraphicsCaps().hasNoSoftShadows = false;
    GetGraphicsCaps().hasShadows = false;
    EXPECT_FALSE(AreShadowsEnabled(false));
    GetGraphicsCaps().hasShadows = true;
}

TEST(PerLightShaderState, ATextureOfTheWrongDimensionIsReportedAndNotBound)
{
    // The slot holds texture 7, with both its current and its declared dimension set to 2. The
    // message below shows that 2 stands for 2D and 4 for CUBE.
    ShaderTextureProperty slot = {7, 2, 2, 0, 0, -1};
    gameobject_test::EnsureEngine();
    // Must exist before the first assignment to catch its message. Messages accumulate, so the
    // final count of 1 proves that the two later assignments logged nothing.
    gameobject_test::LogCapture log;
    AssignTexture(slot, 9, 4, 5, 1, FastPropertyName("_LightTexture0"));
    ASSERT_EQ(1u, log.messages.size());
    EXPECT_EQ("Error assigning CUBE texture to 2D texture property '_LightTexture0': Dimensions must match",
        log.messages[0]);
    // A refused assignment leaves the slot as it was, with the old texture still bound.
    EXPECT_EQ(7u, slot.textureID);
    EXPECT_EQ(2, slot.dimension);
    // A matching one, and any dimension for a slot that accepts any.
    AssignTexture(slot, 9, 2, 5, 1, FastPropertyName("_LightTexture0"));
    EXPECT_EQ(9u, slot.textureID);
    EXPECT_EQ(1u, slot.multisampled);
    // A declared dimension of 1 accepts any texture, so the cube that was refused above now goes
    // in.
    slot.declaredDimension = 1;
    AssignTexture(slot, 10, 4, 0, 0, FastPropertyName("_LightTexture0"));
    EXPECT_EQ(10u, slot.textureID);
    EXPECT_EQ(1u, log.messages.size());
}

namespace
{
// Both stages share one source, and each has its own #version inside its #ifdef, because GLSL
// wants that directive ahead of the stage's other code. All three shaders below use this program,
// so the tests can tell them apart by tags alone.
constexpr char kPlainProgram[] = R"(
#ifdef VERTEX
#version 300 es
in vec3 in_POSITION0;
void main() { gl_Position = vec4(in_POSITION0, 1.0); }
#endif
#ifdef FRAGMENT
#version 300 es
precision mediump float;
out vec4 fragColor;
void main() { fragColor = vec4(1.0); }
#endif
)";
}

TEST_F(ShaderStateTest, ReplacementSubShadersFollowTheObjectsTag)
{
    // The program is written in GLSL ES 3.00, so the GLES3 renderer is selected before the shaders
    // load.
    SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
    const int32_t renderType = ShaderTags::GetTagID("RenderType");
    const int32_t opaque = ShaderTags::GetTagID("Opaque");
    const int32_t transparent = ShaderTags::GetTagID("Transparent");
    const int32_t other = ShaderTags::GetTagID("Other");
    // The size leaves out the literal's terminating null character.
    Shader* object = drawtest::LoadShader("Test/Object", kPlainProgram, sizeof(kPlainProgram) - 1);
    Shader* untagged = drawtest::LoadShader("Test/Untagged", kPlainProgram, sizeof(kPlainProgram) - 1);
    Shader* replacement = drawtest::LoadShader("Test/Replacement", kPlainProgram, sizeof(kPlainProgram) - 1);
    for (Shader* s : {object, untagged, replacement})
        created.push_back(s->GetInstanceID());
    // Checked before the code below indexes the subshader lists of these two shaders.
    ASSERT_TRUE(object->IsSupported() && replacement->IsSupported());
    object->GetShaderImpl()->subShaders[0].tags[renderType] = transparent;
    std::vector<SubShader>& subs = replacement->GetShaderImpl()->subShaders;
    // The copy is made before any tag is set, and both entries are then reached by index, so a
    // reallocation in push_back does no harm. The result is Opaque at 0 and Transparent at 1.
    subs.push_back(subs[0]);
    subs[0].tags[renderType] = opaque;
    subs[1].tags[renderType] = transparent;

    SharedMaterialData overriding(kMemTempAlloc);
    overriding.overrideTags = {{renderType, opaque}};
    SharedMaterialData unknown(kMemTempAlloc);
    unknown.overrideTags = {{renderType, other}};
    // The object's tag is Transparent, which matches subshader 1. A material override takes
    // precedence: Opaque gives 0, while Other gives -1 and does not fall back to the shader's tag.
    // A requested tag found on neither shader nor material also gives -1, whereas tag ID 0 skips
    // matching and takes the first subshader.
    struct Case
    {
        const char* what;
        const Shader* shader;
        ReplacementShader replacement;
        const SharedMaterialData* material;
        int expected;
    } cases[] = {
        {"no replacement", object, {nullptr, renderType}, nullptr, 0},
        {"no tag: the first subshader", object, {replacement, 0}, nullptr, 0},
        {"the shader's tag", object, {replacement, renderType}, nullptr, 1},
        {"the material's override", object, {replacement, renderType}, &overriding, 0},
        {"a value no subshader has", object, {replacement, renderType}, &unknown, -1},
        {"neither declares the tag", untagged, {replacement, renderType}, nullptr, -1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, SelectReplacementSubShader(*c.shader, c.replacement, c.material)) << c.what;

    // A pass that asks for soft vegetation runs only while the quality level has it.
    SharedMaterialData material(kMemTempAlloc);
    material.shader = object;
    EXPECT_TRUE(IsPassAllowedByQuality(0, material));
    // The flag is changed on the shader itself, and the next call sees it through the material's
    // pointer.
    object->GetShaderImpl()->subShaders[0].passes[0].passFlags = 1;
    // Compared with the current setting rather than a constant, so the check holds whether or not
    // the active quality level has soft vegetation.
    EXPECT_EQ(GetSoftVegetationEnabled(), IsPassAllowedByQuality(0, material));
    material.shader = nullptr;
    // The renderer choice outlives this test, so it is set to the null renderer on the way out.
    SetShaderBlobRenderer(kGfxRendererNull);
}
