// The GI solver's surface inputs drawn with the packed Standard shader's meta
// pass on the OpenGL ES device: a unit quad laid out by each entry's real-time
// scale-offset into a 16 x 16 target, its albedo and emission read back.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GI/AlbedoRenderer.h"
#include "Runtime/GI/Enlighten/FastAlbedoUpdates.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/EnlightenSceneMapping.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Math/Half.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ScriptMapper.h"
#include "Runtime/Shaders/ShaderPassContext.h"
#include "Tools/ShaderPacker/Tests/PackedGLESScene.h"
#include "Tools/ShaderPacker/Tests/PackedShaderTestSupport.h"

namespace
{
// With 16 texels a side, a quarter covers 0 to 7 or 8 to 15 on each axis, so the probes at (3, 3)
// and (12, 12) lie well inside opposite quarters.
const int32_t kSize = 16;
// Bits of the material's lightmap flags, combined with | where a case needs both.
constexpr uint32_t kRealtimeEmissive = 1, kEmissiveIsBlack = 4;

// The Standard shader and one quad, shared by all surfaces of a test. Each test builds its own
// scene.
struct MetaScene : packedtest::GLESScene
{
    Shader* standard = nullptr;
    Mesh* quad = nullptr;

    MetaScene()
    {
        // Without a device standard and quad stay null, which is why each test asserts the device
        // before it touches them.
        if (fixture.device == nullptr)
            return;
        standard = Keep(packedtest::PackAndLoad("Standard.shader"));
        GetScriptMapper().AddShader(standard, "Standard");
        quad = Quad(1.0f);
    }
    Material* Surface(const ColorRGBAf& colour, const ColorRGBAf& emission, uint32_t giFlags)
    {
        Material* material = Keep(Material::CreateMaterial(standard, 0));
        material->SetColor(FastPropertyName("_Color"), colour);
        material->SetColor(FastPropertyName("_EmissionColor"), emission);
        material->SetLightmapFlags(giFlags);
        return material;
    }
    // Each call makes a new game object on the shared quad, so several renderers may use one
    // material.
    MeshRenderer& Renderer(Material* material)
    {
        GameObject& go = Make("Surface", {"MeshFilter", "MeshRenderer"});
        go.QueryComponent<MeshFilter>()->SetSharedMesh(quad->GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetMaterialCount(1);
        renderer.SetMaterial(material->GetInstanceID(), 0);
        return renderer;
    }
};

// The plain lightmap scale-offset stays at the identity, so only realtimeST decides where the
// surface lands. Its x and y are the scale, z and w the offset: (0.5, 0.5, 0.5, 0.5) fills the
// upper right quarter.
AlbedoRendererEntry Entry(int32_t instanceID, const Vector4f& realtimeST)
{
    AlbedoRendererEntry entry;
    entry.instanceID = instanceID;
    entry.lightmapST = Vector4f(1, 1, 0, 0);
    entry.realtimeLightmapST = realtimeST;
    return entry;
}

// Rows follow each other without padding, four bytes a texel: (3, 3) at width 16 starts at byte (3
// * 16 + 3) * 4 = 204.
const uint8_t* Texel(const std::vector<uint8_t>& rgba, int32_t width, int32_t x, int32_t y)
{
    return &rgba[(size_t(y) * size_t(width) + size_t(x)) * 4];
}
} // namespace

TEST(AlbedoRendererGLES, AlbedoLandsWhereTheRealtimeScaleOffsetPutsTheSurface)
{
    MetaScene scene;
    ASSERT_NE(nullptr, scene.fixture.device);
    ASSERT_TRUE(scene.standard->IsSupported()) << glestest::Console();
    ASSERT_GE(FindMetaPass(scene.standard), 0);
    // The expected bytes follow from this colour: red 1.0 is held at 0.97, 0.97 * 255 = 247; green
    // 0.5 gives 128 and blue 0.25 gives 64. The flag 4 is kEmissiveIsBlack.
    MeshRenderer& renderer = scene.Renderer(scene.Surface(ColorRGBAf(1.0f, 0.5f, 0.25f, 1), ColorRGBAf(0, 0, 0, 0), 4));
    // Albedo is held at 0.97 so no surface hands back all the light it gets.
    const uint8_t lit[4] = {247, 128, 64, 255}, clear[4] = {0, 0, 0, 0};
    // Each case names the entries drawn and what the two probe texels then hold. The entries that
    // draw nothing still expect a cleared target and a successful call.
    struct Case
    {
        const char* name;
        std::vector<AlbedoRendererEntry> entries;
        const uint8_t* lowerLeft;  // texel (3, 3)
        const uint8_t* upperRight; // texel (12, 12)
    } cases[] = {
        {"no entries", {}, clear, clear},
        {"lower left quarter", {Entry(renderer.GetInstanceID(), Vector4f(0.5f, 0.5f, 0, 0))}, lit, clear},
        {"upper right quarter", {Entry(renderer.GetInstanceID(), Vector4f(0.5f, 0.5f, 0.5f, 0.5f))}, clear, lit},
        {"whole target", {Entry(renderer.GetInstanceID(), Vector4f(1, 1, 0, 0))}, lit, lit},
        // Only a mesh renderer is drawn: its game object and its transform are not.
        {"not a renderer", {Entry(renderer.GetGameObjectPtr()->GetInstanceID(), Vector4f(1, 1, 0, 0))}, clear, clear},
        {"no object", {Entry(0, Vector4f(1, 1, 0, 0))}, clear, clear},
    };
    for (const Case& c : cases)
    {
        dynamic_array<AlbedoRendererEntry> entries(kMemTempAlloc);
        for (const AlbedoRendererEntry& e : c.entries)
            entries.push_back(e);
        // 0x55 is 85, away from every expected value, so a texel the call did not write fails the
        // comparison.
        std::vector<uint8_t> albedo(size_t(kSize) * kSize * 4, 0x55);
        ASSERT_TRUE(RenderAlbedoToBuffer(kSize, kSize, entries, albedo.data(), 0, 0, kMetaPassAlbedo, false, nullptr))
            << c.name << glestest::Console();
        for (int ch = 0; ch < 4; ++ch)
        {
            // One step of tolerance takes up rounding in the shader and the target.
            EXPECT_NEAR(Texel(albedo, kSize, 3, 3)[ch], c.lowerLeft[ch], 1) << c.name << " channel " << ch;
            EXPECT_NEAR(Texel(albedo, kSize, 12, 12)[ch], c.upperRight[ch], 1) << c.name << " channel " << ch;
        }
        // The controls are reset after the draw.
        ShaderPropertySheet& globals = GlobalShaderPassContext->properties;
        // The property has to be present and zero: a missing one fails the assertion rather than
        // passing as reset.
        const int index = globals.FindPropertyIndex(FastPropertyName("sedge_MetaFragmentControl"), kShaderPropVector);
        ASSERT_GE(index, 0);
        EXPECT_EQ(globals.GetVector(index), Vector4f(0, 0, 0, 0)) << c.name;
    }

    // Converted: one dilation pass and one halving give the solver's 8 x 8 texels;
    // the quarter's own texels keep its colour, the far corner stays clear.
    dynamic_array<AlbedoRendererEntry> entries(kMemTempAlloc);
    // The quarter covers texels 0 to 3 of the halved target, so (1, 2) lies inside it. One
    // dilation pass on the 16 x 16 target reaches column 8 at most, far from the texels 12 and 13
    // that make up (6, 6).
    entries.push_back(Entry(renderer.GetInstanceID(), Vector4f(0.5f, 0.5f, 0, 0)));
    std::vector<uint8_t> half(size_t(kSize / 2) * (kSize / 2) * 4, 0x55);
    ASSERT_TRUE(RenderAlbedoToBuffer(kSize, kSize, entries, half.data(), 1, 1, kMetaPassAlbedo, true, nullptr));
    for (int ch = 0; ch < 4; ++ch)
    {
        EXPECT_NEAR(Texel(half, kSize / 2, 1, 2)[ch], lit[ch], 1) << ch;
        EXPECT_EQ(Texel(half, kSize / 2, 6, 6)[ch], 0) << ch;
    }
}

// A renderer's own property values override its material's in the meta pass,
// as in its scene draws: its albedo and emission follow them, and a renderer
// beside it with the same material keeps the material's.
TEST(AlbedoRendererGLES, ARenderersOwnPropertiesOverrideItsMaterialsInTheMetaPass)
{
    MetaScene scene;
    ASSERT_NE(nullptr, scene.fixture.device);
    ASSERT_TRUE(scene.standard->IsSupported()) << glestest::Console();
    // The material itself emits black but is flagged real-time emissive, so any emission seen
    // below comes from a renderer's own values.
    Material* material = scene.Surface(ColorRGBAf(1.0f, 0.5f, 0.25f, 1), ColorRGBAf(0, 0, 0, 0), kRealtimeEmissive);
    MeshRenderer& own = scene.Renderer(material);
    MeshRenderer& plain = scene.Renderer(material);
    // Only this renderer gets a property sheet of its own values; the other is left with the
    // shared material alone.
    ShaderPropertySheet& sheet = own.GetWritablePropertySheet();
    sheet.SetVector(FastPropertyName("_Color"), Vector4f(0.25f, 1.0f, 0.5f, 1.0f), 0);
    sheet.SetVector(FastPropertyName("_EmissionColor"), Vector4f(1.0f, 1.0f, 1.0f, 1.0f), 0);
    dynamic_array<AlbedoRendererEntry> entries(kMemTempAlloc);
    // Both go through one call, the overriding renderer first, so values that carried over to the
    // next draw would show in the upper right quarter.
    entries.push_back(Entry(own.GetInstanceID(), Vector4f(0.5f, 0.5f, 0, 0)));
    entries.push_back(Entry(plain.GetInstanceID(), Vector4f(0.5f, 0.5f, 0.5f, 0.5f)));
    std::vector<uint8_t> albedo(size_t(kSize) * kSize * 4, 0x55);
    ASSERT_TRUE(RenderAlbedoToBuffer(kSize, kSize, entries, albedo.data(), 0, 0, kMetaPassAlbedo, false, nullptr))
        << glestest::Console();
    // The overriding colour (0.25, 1.0, 0.5) gives 64, 247 and 128, with green now held at 0.97.
    // The channels differ in order from the material's, so the two cannot be mistaken for each
    // other.
    const uint8_t overridden[4] = {64, 247, 128, 255}, materials[4] = {247, 128, 64, 255};
    for (int ch = 0; ch < 4; ++ch)
    {
        EXPECT_NEAR(Texel(albedo, kSize, 3, 3)[ch], overridden[ch], 1) << "channel " << ch;
        EXPECT_NEAR(Texel(albedo, kSize, 12, 12)[ch], materials[ch], 1) << "channel " << ch;
    }
    // Emission comes back as four half floats a texel. The fill 0x5555 reads as about 85.3, so an
    // unwritten texel cannot pass for 1 or 0.
    std::vector<uint16_t> emission(size_t(kSize) * kSize * 4, 0x5555);
    ASSERT_TRUE(RenderEmissionToBuffer(kSize, kSize, entries, emission.data(), 0, 0, kMetaPassRealtimeEmission, false,
                                       nullptr));
    for (int ch = 0; ch < 3; ++ch)
    {
        // White is the same in gamma and linear space, so 1.0 is expected without any conversion.
        EXPECT_NEAR(HalfToFloat(emission[(3 * size_t(kSize) + 3) * 4 + size_t(ch)]), 1.0f, 0.002f) << ch;
        EXPECT_EQ(HalfToFloat(emission[(12 * size_t(kSize) + 12) * 4 + size_t(ch)]), 0.0f) << ch;
    }
}

// A terrain's chunk system draws the terrain's renderer where the renderer's
// own lightmap scale-offset puts it within the chunk's place; the same renderer
// in a system that is no chunk of it covers its whole place.
TEST(AlbedoRendererGLES, ATerrainsChunkSystemDrawsItsRendererWithinTheTerrainsScaleOffset)
{
    MetaScene scene;
    ASSERT_NE(nullptr, scene.fixture.device);
    ASSERT_TRUE(scene.standard->IsSupported()) << glestest::Console();
    MeshRenderer& terrain = scene.Renderer(scene.Surface(ColorRGBAf(1.0f, 0.5f, 0.25f, 1), ColorRGBAf(0, 0, 0, 0), 4));
    // Puts the terrain in the upper right quarter of its place. Only the chunk systems are
    // expected to apply it.
    terrain.SetLightmapST(Vector4f(0.5f, 0.5f, 0.5f, 0.5f));
    // Systems 0 and 1 the 2 x 1 chunks of the terrain, system 2 none of them.
    EnlightenSceneMapping mapping;
    // Three systems with one renderer entry each, all naming the same terrain renderer, so that
    // the system asked for is the only difference between the cases. The hashes differ as well.
    for (int32_t s = 0; s < 3; ++s)
    {
        EnlightenSystemInformation system;
        system.rendererIndex = uint32_t(s);
        system.rendererSize = 1;
        system.inputSystemHash = Hash128(uint64_t(s) + 7, 7);
        mapping.GetSystems().push_back(system);
        EnlightenRendererInformation entry;
        entry.renderer.SetInstanceID(terrain.GetInstanceID());
        entry.systemId = s;
        mapping.GetRenderers().push_back(entry);
    }
    // First system 0, then 2 x 1 chunks: this covers systems 0 and 1 and leaves 2 outside.
    mapping.GetTerrainChunks().push_back({0, 2, 1});
    // Called once systems, renderers and chunks are all filled in, before any entries are built
    // from the mapping.
    mapping.RebuildRendererIndex();
    const uint8_t lit[4] = {247, 128, 64, 255}, clear[4] = {0, 0, 0, 0};
    // For a chunk, scale and offset 0.5 leave texels 8 to 15 covered, so only (12, 12) is lit.
    // System 2 fills the whole target.
    const struct
    {
        int32_t system;
        const uint8_t* lowerLeft;  // texel (3, 3)
        const uint8_t* upperRight; // texel (12, 12)
    } cases[] = {{0, clear, lit}, {1, clear, lit}, {2, lit, lit}};
    for (const auto& c : cases)
    {
        std::vector<uint8_t> albedo(size_t(kSize) * kSize * 4, 0x55);
        // The entries come from the mapping here instead of being written by hand, so the test
        // covers both how they are built and how they are drawn.
        ASSERT_TRUE(RenderAlbedoToBuffer(kSize, kSize, BuildAlbedoRendererEntries(mapping, c.system), albedo.data(), 0,
                                         0, kMetaPassAlbedo, false, nullptr))
            << c.system << glestest::Console();
        for (int ch = 0; ch < 4; ++ch)
        {
            EXPECT_NEAR(Texel(albedo, kSize, 3, 3)[ch], c.lowerLeft[ch], 1) << c.system << " channel " << ch;
            EXPECT_NEAR(Texel(albedo, kSize, 12, 12)[ch], c.upperRight[ch], 1) << c.system << " channel " << ch;
        }
    }
}

// Emission is expected only when the material's flags agree with the kind asked for and do not
// mark it black. The glow colour is the same in all cases, so just the flags and the request
// decide the result.
TEST(AlbedoRendererGLES, EmissionOfRealtimeEmissiveMaterialsOnly)
{
    MetaScene scene;
    ASSERT_NE(nullptr, scene.fixture.device);
    ASSERT_TRUE(scene.standard->IsSupported()) << glestest::Console();
    // Gamma-space colour: 0.5 is emitted as about 0.214 in linear space.
    const ColorRGBAf glow(0.5f, 0.5f, 0.5f, 1);
    struct Case
    {
        const char* name;
        uint32_t giFlags;
        uint32_t request;
        // 0.2140411 is the sRGB curve at 0.5: ((0.5 + 0.055) / 1.055) to the power 2.4.
        float expected; // red, green and blue of a covered texel
    } cases[] = {
        {"real-time emissive", kRealtimeEmissive, kMetaPassRealtimeEmission, 0.2140411f},
        {"emissive but black", kRealtimeEmissive | kEmissiveIsBlack, kMetaPassRealtimeEmission, 0.0f},
        {"baked emissive only asked for real-time", 2, kMetaPassRealtimeEmission, 0.0f},
        {"real-time emissive only asked for baked", kRealtimeEmissive, kMetaPassBakedEmission, 0.0f},
    };
    for (const Case& c : cases)
    {
        MeshRenderer& renderer = scene.Renderer(scene.Surface(ColorRGBAf(1, 1, 1, 1), glow, c.giFlags));
        dynamic_array<AlbedoRendererEntry> entries(kMemTempAlloc);
        // Only the lower left quarter is covered, so each target holds both a covered and an
        // untouched texel to compare.
        entries.push_back(Entry(renderer.GetInstanceID(), Vector4f(0.5f, 0.5f, 0, 0)));
        std::vector<uint16_t> emission(size_t(kSize) * kSize * 4, 0x5555);
        ASSERT_TRUE(RenderEmissionToBuffer(kSize, kSize, entries, emission.data(), 0, 0, c.request, false, nullptr))
            << c.name << glestest::Console();
        const uint16_t* covered = &emission[(3 * size_t(kSize) + 3) * 4];
        const uint16_t* outside = &emission[(12 * size_t(kSize) + 12) * 4];
        for (int ch = 0; ch < 3; ++ch)
        {
            // Half floats near 0.214 are about 0.0001 apart, so 0.002 leaves room for the colour
            // conversion as well.
            EXPECT_NEAR(HalfToFloat(covered[ch]), c.expected, 0.002f) << c.name << " channel " << ch;
            EXPECT_EQ(HalfToFloat(outside[ch]), 0.0f) << c.name << " channel " << ch;
        }
        // The emission target clears to opaque black.
        EXPECT_EQ(HalfToFloat(outside[3]), 1.0f) << c.name;
        // Each case makes its own renderer, so it is removed here before the next one is built.
        DestroyObjectImmediate(renderer.GetGameObjectPtr());
    }
}

TEST(AlbedoRendererGLES, RefusedWithoutADrawingDevice)
{
    // Starts the engine without building a MetaScene, so no OpenGL ES device is set up for this
    // test.
    gameobject_test::EnsureEngine();
    // Set up before the call so that the error it logs is captured.
    glestest::ConsoleCapture console;
    dynamic_array<AlbedoRendererEntry> entries(kMemTempAlloc);
    // 4 x 4 texels of four bytes are the 64 bytes here.
    std::vector<uint8_t> albedo(64, 0x55);
    EXPECT_FALSE(RenderAlbedoToBuffer(4, 4, entries, albedo.data(), 0, 0, kMetaPassAlbedo, false, nullptr));
    EXPECT_TRUE(console.Contains("Error: Global Illumination requires a graphics device to render albedo."))
        << glestest::Console();
    // A refused call leaves the caller's buffer as it was, without even clearing it.
    EXPECT_EQ(albedo, std::vector<uint8_t>(64, 0x55));
}
