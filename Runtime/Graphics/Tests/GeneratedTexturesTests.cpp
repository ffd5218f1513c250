// The built-in generated textures: solid colours, ramps, halo, attenuation,
// random rotations, dither masks and the specular lookup, pixel for pixel where
// the values are fixed.
#include <gtest/gtest.h>

#include <cstring>

#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"
#include "Runtime/Graphics/GeneratedTextures.h"
#include "Runtime/Graphics/Tests/GeneratedTexturesTestSupport.h"
#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/CubemapArray.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Returns texel (x, y) of the top mip as 8-bit RGBA whatever the texture's own format. The offset
// in the row is x times the format's pixel size, so x = 200 in a four-byte format reads at byte
// 800. It suits only formats with a whole pixel size, as block-compressed ones report 0 bytes per
// pixel.
ColorRGBA32 Pixel(Texture2D* texture, int32_t x, int32_t y)
{
    ImageReference level;
    EXPECT_TRUE(texture->GetWritableImageReference(0, 0, level));
    return LoadPixel32(level.GetRowPtr(y) + x * int32_t(GetBytesFromTextureFormat(level.format)), level.format);
}

// Reads one raw byte with no format conversion. Here x counts bytes, so it equals the texel column
// only in a one-byte format, which is how the halo and dither tests use it.
uint8_t Byte(Texture2D* texture, int32_t x, int32_t y)
{
    ImageReference level;
    EXPECT_TRUE(texture->GetWritableImageReference(0, 0, level));
    return level.GetRowPtr(y)[x];
}

// Gives each test a freshly built set and destroys it afterwards. Which textures exist is settled
// while building, so a test that needs other capabilities calls DestroyAll, sets them and builds
// again.
class GeneratedTexturesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // The defaults depend on the capabilities: those of a device without 3D, array
        // or cube-array textures, whatever an earlier test left.
        GetGraphicsCaps().Reset();
        BuildGeneratedTextures();
    }
    // Runs even when an ASSERT has left the test early, so a failed test does not pass its
    // textures on to the next one.
    void TearDown() override { DestroyAll(); }
    static void DestroyAll()
    {
        texturetest::DestroyGeneratedTextures();
    }
};
} // namespace

TEST_F(GeneratedTexturesTest, VolumeDefaultsWith3DSupport)
{
    // The set from SetUp was built without 3D support and holds no volume textures, so it has to
    // go before the rebuild.
    DestroyAll();
    GetGraphicsCaps().supports3DTextures = true;
    BuildGeneratedTextures();
    // The flag matters only during the build. It is cleared before the first ASSERT, because an
    // early return would otherwise leave it set for later tests.
    GetGraphicsCaps().supports3DTextures = false;
    auto* volume = static_cast<Texture3D*>(GetDefaultTexture(kTexDim3D));
    ASSERT_NE(volume, nullptr);
    EXPECT_EQ(volume->GetPixelData()[0], 128);
    Texture3D* dither = GetDitherMask3DTexture();
    ASSERT_NE(dither, nullptr);
    EXPECT_EQ(dither->GetDepth(), 16);
    // Slice s is level s of the 2D mask.
    for (int32_t s = 0; s < 16; ++s)
        EXPECT_EQ(dither->GetPixelData()[16 * s + 5], DitherMaskLevelPixel(s, 5)) << s;
    // Any smoothing between texels would turn lit and unlit neighbours into in-between values.
    EXPECT_EQ(dither->GetSettings().m_FilterMode, kTexFilterNearest);
}

TEST_F(GeneratedTexturesTest, ArrayDefaultsWithArraySupport)
{
    DestroyAll();
    // The bits are added with |= so that the capabilities already there stay as they were.
    GetGraphicsCaps().shaderCaps |= kShaderCapsCubeArray | kShaderCaps2DArray;
    BuildGeneratedTextures();
    // The arrays are already made and stay reachable through GetDefaultTexture, so the
    // capabilities can go back before anything is checked.
    GetGraphicsCaps().Reset();
    auto* array = static_cast<Texture2DArray*>(GetDefaultTexture(kTexDim2DArray));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->GetSliceData(0)[3], 128);
    // A dynamic_cast checks the type as well: an object of another class gives null and stops at
    // the ASSERT below.
    auto* cubes = dynamic_cast<CubemapArray*>(GetDefaultTexture(kTexDimCubeArray));
    ASSERT_NE(cubes, nullptr);
    EXPECT_STREQ(cubes->GetName(), "SedgeDefaultCubeArray");
    EXPECT_EQ(cubes->GetHideFlags(), 61);
    EXPECT_EQ(cubes->GetCubemapCount(), 1);
    EXPECT_EQ(cubes->GetDataWidth(), 1);
    EXPECT_EQ(cubes->GetMipmapCount(), 1);
    EXPECT_EQ(cubes->GetSettings().m_Aniso, 0);
    // All six faces hold the grey texel.
    ASSERT_EQ(cubes->GetDataSize(), 24u);
    for (int32_t face = 0; face < 6; ++face)
        for (int32_t channel = 0; channel < 4; ++channel)
            EXPECT_EQ(cubes->GetFaceData(0, face)[channel], 128) << face;
}

// Calls the pixel functions directly, so it needs neither the fixture nor a built set.
TEST(GeneratedTexturePixels, FixedValues)
{
    // Halo: the four centre pixels are full, the corners empty, (31, 0) is 8.
    EXPECT_EQ(HaloPixel(31, 31, 64, 64), 255);
    EXPECT_EQ(HaloPixel(32, 32, 64, 64), 255);
    EXPECT_EQ(HaloPixel(0, 0, 64, 64), 0);
    EXPECT_EQ(HaloPixel(63, 63, 64, 64), 0);
    EXPECT_EQ(HaloPixel(31, 0, 64, 64), 8);
    // The two ends of the row must be exact. Only 1/6 below, which has no exact float form, is
    // compared with a tolerance.
    EXPECT_EQ(AttenuationTexel(0, 1024), 1.0f);
    EXPECT_EQ(AttenuationTexel(1023, 1024), 0.0f);
    EXPECT_EQ(LightAttenuation(1.5f), 0.0f);
    EXPECT_FLOAT_EQ(LightAttenuation(0.2f), 1.0f / 6.0f);
    // Dither levels: s lit pixels below 8, s + 1 from 8, level 15 - s the complement of s.
    for (int32_t s = 0; s < 16; ++s)
    {
        int lit = 0;
        for (int32_t k = 0; k < 16; ++k)
        {
            lit += DitherMaskLevelPixel(s, k) != 0;
            // Each pair is compared from both sides, for example 3 with 12 and later 12 with 3.
            EXPECT_NE(DitherMaskLevelPixel(s, k), DitherMaskLevelPixel(15 - s, k));
        }
        // The jump at 8 follows from the complement rule: level 7 has 7 lit pixels, so level 8 has
        // 16 - 7 = 9. No level has exactly 8, level 0 has none and level 15 has all 16.
        EXPECT_EQ(lit, s < 8 ? s : s + 1);
    }
    // 240 is 16 * 15, on the same steps of 16 as the 16 * 12 expected from the texture at (1, 0).
    EXPECT_EQ(DitherMaskPixel(3), 240);
    EXPECT_GE(NHxRoughness(128, 32, 256, 64), 0.0f);
    EXPECT_LE(NHxRoughness(255, 63, 256, 64), 1.0f);
    // Row 0 of the lookup must be exactly 0, while the two texels above are only held to one end
    // of the 0 to 1 range.
    EXPECT_EQ(NHxRoughness(100, 0, 256, 64), 0.0f);
}

TEST_F(GeneratedTexturesTest, SolidColoursRampsAndLookups)
{
    // The straight-up normal (0, 0, 1) packed to bytes: 0 maps to 0.5 * 255 = 127.5, cut to 127,
    // and 1 maps to 255.
    EXPECT_EQ(Pixel(GetNormalMapTexture(), 3, 3), ColorRGBA32(127, 127, 255, 255));
    EXPECT_EQ(Pixel(GetWhiteTexture(), 0, 0), ColorRGBA32(255, 255, 255, 255));
    EXPECT_EQ(Pixel(GetBlackTexture(), 1, 2), ColorRGBA32(0, 0, 0, 0));
    EXPECT_EQ(Pixel(GetRedTexture(), 0, 0), ColorRGBA32(255, 0, 0, 0));
    EXPECT_EQ(GetRedTexture()->GetMipmapCount(), 3);
    EXPECT_EQ(GetWhiteTexture()->GetMipmapCount(), 1);
    // This grey is 127 in every channel, whereas the per-dimension defaults checked below are 128,
    // so the two cannot stand in for each other.
    EXPECT_EQ(Pixel(GetGreyTexture(), 0, 0), ColorRGBA32(127, 127, 127, 127));
    // Texel x of the ramp holds the value x in all four channels, and the second row repeats the
    // first.
    EXPECT_EQ(Pixel(GetGrayscaleRampTexture(), 200, 1), ColorRGBA32(200, 200, 200, 200));
    EXPECT_EQ(GetGrayscaleRampTexture()->GetSettings().m_WrapU, kTexWrapClamp);
    EXPECT_EQ(Byte(GetHaloTexture(), 31, 0), 8);
    // The cast to Texture2D holds because kTexDimAny gives the same texture as kTexDim2D.
    EXPECT_EQ(Pixel(static_cast<Texture2D*>(GetDefaultTexture(kTexDimAny)), 15, 15), ColorRGBA32(128, 128, 128, 128));
    EXPECT_EQ(GetDefaultTexture(kTexDim3D), nullptr);  // no 3D texture support on this device
    EXPECT_EQ(GetDefaultTexture(kTexDimCubeArray), nullptr);
    // The cubes: every face one texel of the colour, clamped.
    for (int32_t face = 0; face < 6; ++face)
    {
        ImageReference level;
        ASSERT_TRUE(GetBlackCubeTexture()->GetWritableImageReference(face, 0, level));
        EXPECT_EQ(LoadPixel32(level.GetRowPtr(0), level.format), ColorRGBA32(0, 0, 0, 0));
        auto* grey = static_cast<Cubemap*>(GetDefaultTexture(kTexDimCube));
        ASSERT_TRUE(grey->GetWritableImageReference(face, 0, level));
        EXPECT_EQ(LoadPixel32(level.GetRowPtr(0), level.format), ColorRGBA32(128, 128, 128, 128));
    }
    EXPECT_EQ(GetBlackCubeTexture()->GetElementCount(), 6);
    EXPECT_EQ(GetDefaultTexture(kTexDim2DArray), nullptr); // no array textures on this device
    EXPECT_EQ(GetDitherMaskTexture()->GetSettings().m_FilterMode, kTexFilterNearest);
    EXPECT_EQ(Byte(GetDitherMaskTexture(), 1, 0), 16 * 12);
    // Level 15 is fully lit and level 0 is empty, so the last row reads 255 and the first reads 0.
    EXPECT_EQ(Byte(GetDitherMask2DTexture(), 0, 63), 255);
    EXPECT_EQ(Byte(GetDitherMask2DTexture(), 0, 0), 0);
    EXPECT_STREQ(GetHaloTexture()->GetName(), "SedgeHalo");
    EXPECT_EQ(GetNormalMapTexture()->GetStoredColorSpace(), 0);

    // The attenuation row starts full and ends at 0 in whatever format the device allows.
    Texture2D* attenuation = GetAttenuationTexture();
    ImageReference row;
    ASSERT_TRUE(attenuation->GetWritableImageReference(0, 0, row));
    // LoadPixel32 brings every format to bytes, so a stored 1.0 reads as 255. Only red is
    // compared, since the chosen format need not hold the other channels.
    EXPECT_EQ(LoadPixel32(row.data, row.format).r, 255);
    // The row is 1024 texels wide, so 1023 is the last one.
    EXPECT_EQ(LoadPixel32(row.data + 1023 * GetBytesFromTextureFormat(row.format), row.format).r, 0);
}

TEST(GeneratedTexturePixels, RandomRotationsHoldRotationMatrices)
{
    // Each pixel is (cos, -sin, sin, cos) packed to bytes: R == A and G + B == 255 (or 256 when rounding meets).
    for (int i = 0; i < 64; ++i)
    {
        uint8_t p[4];
        // Every call moves the generator on, so the loop checks 64 successive rotations instead of
        // one.
        NextRandomRotationPixel(p);
        EXPECT_EQ(p[0], p[3]);
        // The sines have opposite signs, so their bytes mirror each other around the middle. With
        // a sine of 0 both land on 127 or both on 128, giving 254 or 256, hence the tolerance of
        // 1.
        EXPECT_NEAR(int(p[1]) + int(p[2]), 255, 1);
    }
}

// With a texture device the built-ins go to it as they are made, with the clamp
// wrap set after the upload reaching the device too.
TEST_F(GeneratedTexturesTest, BuiltInsUploadToTheTextureDevice)
{
    // The set from SetUp was made before this device was installed, so only a rebuild sends the
    // uploads through it.
    DestroyAll();
    GfxDeviceRecording device;
    SetTextureGfxDevice(&device);
    BuildGeneratedTextures();
    EXPECT_TRUE(GetWhiteTexture()->IsUploaded());
    EXPECT_TRUE(GetRedTexture()->IsUploaded());
    EXPECT_NE(GetGrayscaleRampTexture()->GetTextureID(), 0u);
    // The ramp is the one 256 x 2 texture; its last sampler settings clamp.
    std::string ramp, last;
    // Finds the ramp's ID in its upload line, then keeps overwriting the match so that the final
    // parameter line is the one left.
    for (const std::string& line : device.GetLog())
    {
        // "UploadTexture2D " is 16 characters long, so the ID starts at 16 and runs to the next
        // space. The space added after it keeps ID 1 from matching 12.
        if (line.find(" 256x2 ") != std::string::npos && line.rfind("UploadTexture2D ", 0) == 0)
            ramp = line.substr(16, line.find(' ', 16) - 16) + " ";
        else if (!ramp.empty() && line.rfind("SetTextureParams " + ramp, 0) == 0)
            last = line;
    }
    ASSERT_FALSE(ramp.empty());
    // If no parameter line followed the upload, the string is still empty and this fails too.
    EXPECT_NE(last.find("wrap=1"), std::string::npos) << last;
    // The textures go while their device is still installed. The pointer is cleared next, because
    // the device is a local that ends with the test.
    DestroyAll();
    SetTextureGfxDevice(nullptr);
    BuildGeneratedTextures();  // the fixture's tear-down expects a set
}

// Works on the main device instead of the fixture's setup, so it builds the set, destroys it and
// restores the global state itself.
TEST(GeneratedTexturesBinding, BuiltinNamesDefaultIDsAndTexEnvsFollowTheBuild)
{
    gameobject_test::EnsureEngine();
    GfxDeviceRecording* device = new GfxDeviceRecording();
    SetMainGfxDevice(device);
    // Capabilities are global, so the old value is kept here and put back at the end.
    const bool saved3D = GetGraphicsCaps().supports3DTextures;
    GetGraphicsCaps().supports3DTextures = false;
    BuildGeneratedTextures();

    // Built-in names by their table: the bindings on the device and the lookups agree.
    const struct
    {
        // Several names share one texture: both spellings of grey, for example, must give the same
        // ID.
        const char* name;
        Texture* texture;
    } names[] = {
        {"white", GetWhiteTexture()}, {"black", GetBlackTexture()}, {"grey", GetGreyTexture()},
        {"gray", GetGreyTexture()}, {"bump", GetNormalMapTexture()}, {"blackCube", GetBlackCubeTexture()},
        {"sedge_Lightmap", GetBlackTexture()}, {"sedge_ShadowMask", GetWhiteTexture()},
        {"sedge_SpecCube0", GetBlackCubeTexture()}, {"_DitherMaskLOD2D", GetDitherMask2DTexture()},
    };
    for (const auto& n : names)
    {
        ASSERT_NE(n.texture, nullptr) << n.name;
        EXPECT_EQ(GetBuiltinTextureIDByName(n.name), n.texture->GetTextureID()) << n.name;
        const FastPropertyName id(n.name);
        ASSERT_TRUE(id.IsBuiltinTexture()) << n.name;
        ShaderTextureProperty bound;
        // Copying the bytes out makes the read independent of how the parameter storage is typed
        // or aligned.
        std::memcpy(&bound, &device->GetBuiltinParamValues().textures[id.BuiltinIndex()], sizeof(bound));
        EXPECT_EQ(bound.textureID, n.texture->GetTextureID()) << n.name;
        EXPECT_EQ(bound.dimension, int32_t(n.texture->GetDimension())) << n.name;
    }
    // An unknown name and a null pointer both give ID 0 instead of failing.
    EXPECT_EQ(GetBuiltinTextureIDByName("notBuiltin"), 0u);
    EXPECT_EQ(GetBuiltinTextureIDByName(nullptr), 0u);
    // Without 3D support the LOD dither mask is bound to nothing.
    ShaderTextureProperty lod;
    std::memcpy(&lod, &device->GetBuiltinParamValues().textures[FastPropertyName("_DitherMaskLOD").BuiltinIndex()], sizeof(lod));
    EXPECT_EQ(lod.textureID, 0u);
    EXPECT_EQ(GetDefaultTexEnv(kTexDim3D, false).textureID, 0u);

    EXPECT_EQ(GetBlackTextureID(), GetBlackTexture()->GetTextureID());
    EXPECT_EQ(GetBlackCubeTextureID(), GetBlackCubeTexture()->GetTextureID());
    EXPECT_EQ(GetDefaultTextureID(kTexDim2D), GetDefaultTexture(kTexDim2D)->GetTextureID());
    EXPECT_EQ(GetDefaultTextureID(kTexDimAny), GetDefaultTextureID(kTexDim2D));
    EXPECT_EQ(GetDefaultTextureID(kTexDim3D), 0u);
    EXPECT_EQ(GetDefaultTextureID(0), 0u);
    EXPECT_EQ(GetDefaultTexEnv(kTexDimCube, false).textureID, GetDefaultTextureID(kTexDimCube));
    EXPECT_EQ(GetDefaultTexEnv(kTexDimCube, false).dimension, int32_t(kTexDimCube));
    EXPECT_EQ(GetDefaultTexEnv(kTexDim2D, true).multisampled, 1u);
    EXPECT_EQ(GetDefaultTexEnv(kTexDim2D, true).textureID, GetDefaultTextureID(kTexDim2D));
    // A multisampled request gets the 2D default even when a cube is asked for.
    EXPECT_EQ(GetDefaultTexEnv(kTexDimCube, true).textureID, GetDefaultTextureID(kTexDim2D));

    // Made from code: never saved, CPU data kept.
    EXPECT_EQ(GetWhiteTexture()->GetHideFlags(), 125);
    EXPECT_TRUE(GetWhiteTexture()->IsReadable());

    // The textures are destroyed one by one here. The volume and array defaults depend on
    // capabilities and may be null, so each pointer is checked first.
    for (Texture* t : {(Texture*)GetWhiteTexture(), (Texture*)GetBlackTexture(), (Texture*)GetRedTexture(),
             (Texture*)GetGreyTexture(), (Texture*)GetLinearGreyTexture(), (Texture*)GetGrayscaleRampTexture(),
             (Texture*)GetNormalMapTexture(), (Texture*)GetAttenuationTexture(), (Texture*)GetHaloTexture(),
             (Texture*)GetRandomRotationTexture(), (Texture*)GetDitherMaskTexture(), (Texture*)GetDitherMask2DTexture(),
             (Texture*)GetNHxRoughnessTexture(), GetDefaultTexture(kTexDim2D), GetDefaultTexture(kTexDimCube),
             GetDefaultTexture(kTexDim2DArray), GetDefaultTexture(kTexDimCubeArray), (Texture*)GetBlackCubeTexture()})
        if (t != nullptr)
            DestroyObjectImmediate(t);
    // With the objects gone, the stored pointers and default bindings must be dropped as well. The
    // lines below show the empty state: ID 0, declared dimension 1 and name index -1.
    ClearGeneratedTextures();
    EXPECT_EQ(GetDefaultTexEnv(kTexDim2D, false).textureID, 0u);
    EXPECT_EQ(GetDefaultTexEnv(kTexDim2D, false).declaredDimension, 1);
    EXPECT_EQ(GetDefaultTexEnv(kTexDim2D, false).defaultTextureName, -1);
    EXPECT_EQ(GetBlackTextureID(), 0u);
    GetGraphicsCaps().supports3DTextures = saved3D;
    // The device is taken out of the global slot before it is deleted, so nothing can reach it
    // through a dangling pointer.
    SetMainGfxDevice(nullptr);
    delete device;
}
