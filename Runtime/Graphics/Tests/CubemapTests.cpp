// Cubemaps: creation checks, the six-face upload with clamp wrapping on the
// recording device, mip rebuilds, and the stored form through both readers with
// a seeded random-damage run (damaged data never reaches the device unchecked).
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "Runtime/Graphics/Cubemap.h"
#include "Runtime/Graphics/GraphicsFormat.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
// Graphics formats: RGBA8 sRGB and RGBA8 UNorm.
const uint32_t kRGBA8sRGB = 4;
const uint32_t kRGBA8 = 8;

struct CubemapTest : texturetest::TextureDeviceTest
{
    // The device caps outlive a test and the creation test lowers npot to 1, so the value 2 is put
    // back before the base class cleans up.
    void TearDown() override
    {
        GetGraphicsCaps().npot = 2;
        TextureDeviceTest::TearDown();
    }
    Cubemap* Make() { return TextureDeviceTest::Make<Cubemap>(); }
    // A 4 x 4 RGBA32 cubemap with its chain; face f, level 0 filled with f.
    Cubemap* MakeSource()
    {
        Cubemap* cube = Make();
        // A mip count of -1 with the chain flag gives the full chain: 4, 2 and 1 pixels, three
        // levels.
        EXPECT_TRUE(cube->InitTexture(4, 4, kRGBA8, Texture2D::kMipChain, -1));
        for (int32_t face = 0; face < 6; ++face)
        {
            ImageReference level;
            EXPECT_TRUE(cube->GetWritableImageReference(face, 0, level));
            // x counts bytes, 4 pixels of 4 bytes, not pixels. The largest value is 5 * 40 + 15 =
            // 215, so nothing wraps, and the red bytes of a row lie at offsets 0, 4, 8 and 12.
            for (int32_t y = 0; y < 4; ++y)
                for (int32_t x = 0; x < 16; ++x)
                    level.GetRowPtr(y)[x] = uint8_t(face * 40 + x);
        }
        // Has to follow the fill, because the smaller levels are computed from level 0.
        cube->RegenerateMipLevels();
        // Set to repeat on purpose: the upload test can then see it turned into clamp.
        cube->GetSettings().m_WrapU = kTexWrapRepeat;
        return cube;
    }
    // Returns the cubemap whether or not the data gave usable pixels; callers that need them check
    // HasPixelData first.
    Cubemap* Read(const uint8_t* data, size_t size)
    {
        Cubemap* cube = Make();
        texturetest::ReadStored(*cube, data, size);
        return cube;
    }
    // side must be the side of the chosen level: 4 for mip 0, 2 for mip 1 and 1 for mip 2 of the
    // source cubemap.
    static std::vector<ColorRGBA32> Face(Cubemap* cube, int32_t face, int32_t mip, int32_t side)
    {
        std::vector<ColorRGBA32> out(size_t(side * side));
        EXPECT_TRUE(cube->GetPixels32Rect(0, 0, side, side, mip, out.data(), face));
        return out;
    }
};
} // namespace

TEST_F(CubemapTest, CreationChecksSizesAgainstTheDevice)
{
    struct Case
    {
        int32_t width, height, mipCount, npot;
        bool ok;
        const char* message;
    };
    // With npot at 1 a side of 6 is accepted for a single level but not for a chain; with 2 both
    // are accepted. The last two rows fail for their shape and size whatever npot says.
    const Case cases[] = {
        {6, 6, 1, 1, true, nullptr},
        {6, 6, 3, 1, false, "NPOT Cubemaps are not supported"},
        {6, 6, 3, 2, true, nullptr},
        {8, 4, 1, 2, false, "Cubemap faces must be square"},
        {16385, 16385, 1, 2, false, "Texture has out of range width / height"},
    };
    for (const Case& c : cases)
    {
        // The trace number is width * 100 + mip count, so the first row shows 601. Both rows with
        // side 6 and three levels show 603; npot tells them apart.
        SCOPED_TRACE(c.width * 100 + c.mipCount);
        // Cleared for each row, so a message found below comes from this row and not from an
        // earlier one.
        console.Clear();
        GetGraphicsCaps().npot = c.npot;
        Cubemap* cube = Make();
        EXPECT_EQ(cube->InitTexture(c.width, c.height, kRGBA8sRGB, 0, c.mipCount), c.ok);
        if (c.message)
            EXPECT_TRUE(console.Contains(c.message)) << gfxtest::ConsoleText();
        else
        {
            EXPECT_EQ(cube->GetImageCount(), 6);
            // Follows from the sRGB format passed to InitTexture.
            EXPECT_EQ(cube->GetStoredColorSpace(), 1);
            EXPECT_EQ(cube->GetMipmapCount(), c.mipCount);
        }
    }
}

TEST_F(CubemapTest, UploadsAllSixFacesInOneCallWithClampWrapping)
{
    Cubemap* cube = MakeSource();
    // Must come before AwakeFromLoad: the upload made there then drops the pixels in main memory.
    cube->SetIsReadable(false);
    cube->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_TRUE(cube->IsUploaded());
    const auto uploads = Lines("UploadTextureCube");
    // The expected 504 bytes are 6 * 84, so this single call carries the mip chains of all the
    // faces.
    ASSERT_EQ(uploads.size(), 1u);
    // One face: 4x4 + 2x2 + 1x1 RGBA8 pixels = 84 bytes.
    EXPECT_NE(uploads[0].find("4x4 format=8 mips=3 flags=1 bytes=504 face=84"), std::string::npos) << uploads[0];
    EXPECT_TRUE(Lines("UploadTexture2D").empty());
    const auto params = Lines("SetTextureParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_NE(params[0].find("dim=4"), std::string::npos) << params[0];
    EXPECT_NE(params[0].find("wrap=1"), std::string::npos) << params[0];
    // The stored setting itself changes from repeat to clamp, not just the value sent to the
    // device.
    EXPECT_EQ(cube->GetSettings().m_WrapU, kTexWrapClamp);

    // Not readable: the device copy is the only one left.
    EXPECT_FALSE(cube->HasPixelData());
    // The faces went away with the pixels, so a rebuild has nothing to work from and logs a
    // message instead.
    cube->RegenerateMipLevels();
    EXPECT_TRUE(console.Contains("Cubemap must have 6 faces"));
    // Destroyed here to see the device texture deleted. Taking it off the created list keeps
    // teardown from handling it a second time.
    DestroyObjectImmediate(cube);
    created.pop_back();
    EXPECT_EQ(Lines("DeleteTexture").size(), 1u);
}

TEST_F(CubemapTest, StorageWithoutSixFacesIsRefusedAtUpload)
{
    Cubemap* cube = Make();
    // Storage is made directly with one image, passing by InitTexture, which sets up six.
    ASSERT_TRUE(cube->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    EXPECT_FALSE(cube->UploadToDevice(*device));
    EXPECT_TRUE(console.Contains("GetGPUWidth() != GetGPUHeight() || GetImageCount() != 6"));
    EXPECT_FALSE(cube->IsUploaded());
    cube->RegenerateMipLevels();  // one level: nothing to rebuild, nothing said
    // An empty device log shows that the refusal came before any device call.
    EXPECT_TRUE(device->GetLog().empty());
}

TEST_F(CubemapTest, MipRebuildWorksPerFace)
{
    Cubemap* cube = MakeSource();
    for (int32_t face = 0; face < 6; ++face)
    {
        const std::vector<ColorRGBA32> top = Face(cube, face, 2, 1);
        // The 1 x 1 level averages the face's own level 0, never a neighbour's.
        EXPECT_EQ(top[0].r, uint8_t(face * 40 + 6)) << face;
    }
}

TEST_F(CubemapTest, StoredFormRoundTripsThroughBothReaders)
{
    Cubemap* source = MakeSource();
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);
    Cubemap* sequential = Read(bytes.data(), bytes.size());
    ASSERT_TRUE(sequential->HasPixelData());
    EXPECT_EQ(sequential->GetImageCount(), 6);
    EXPECT_EQ(sequential->GetSourceTextures().size(), 6u);
    for (int32_t face = 0; face < 6; ++face)
        EXPECT_EQ(Face(sequential, face, 0, 4), Face(source, face, 0, 4)) << face;

    // The tolerant reader finds its fields through this tree, so the tree is built from the same
    // object and with the same transfer flags as the read.
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    Cubemap* tolerant = Make();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    tolerant->ReadSafeBinary(reader);
    ASSERT_TRUE(tolerant->HasPixelData());
    // The last face at a smaller level lies deep in the data: with 84 bytes per face it starts at
    // 5 * 84 + 64 = 484, so an error in any face or level size would move it.
    EXPECT_EQ(Face(tolerant, 5, 1, 2), Face(source, 5, 1, 2));
}

TEST_F(CubemapTest, RandomDamageNeverCrashesNorUploadsPastTheData)
{
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*MakeSource());
    // A fixed seed makes the run repeatable, so a failing round can be reached again.
    std::mt19937 random(119);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        // Damage may leave the cubemap with or without pixels. Both outcomes are accepted, and the
        // test asks only that loading and uploading survive them.
        Cubemap* cube = Read(damaged.data(), damaged.size());
        // The device reads the whole upload (hashes it): asan sees any overrun.
        cube->AwakeFromLoad(kDidLoadThreaded);
        // Destroyed in each round, which also runs the destructor on damaged state and keeps 300
        // cubemaps from piling up until teardown.
        DestroyObjectImmediate(cube);
        created.pop_back();
    }
}
