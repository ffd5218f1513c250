// Volume and array textures: creation checks, the upload on the recording
// device, pixel access by level, and the stored form with damaged sizes.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture3D.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
// A graphics format number, which is a different numbering from TextureFormat: there the same
// layout is kTexFormatRGBA32, with the value 4.
const uint32_t kRGBA8 = 8;

// Enables volume textures in the global capabilities after the base setup. Reset in TearDown
// undoes this, and also the capability bit that ArrayInitChecksAndMessages clears, so later tests
// see neither.
struct Texture3DTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        GetGraphicsCaps().supports3DTextures = true;
    }
    void TearDown() override
    {
        TextureDeviceTest::TearDown();
        GetGraphicsCaps().Reset();
    }
};

TEST_F(Texture3DTest, InitChecks)
{
    Texture3D* t = Make<Texture3D>();
    struct Case
    {
        int32_t w, h, d;
        uint32_t format;
        const char* message;
    };
    // Each row breaks one rule. The last one stays within 2048 per side, but 2048 cubed is 8G
    // texels, over the 2GB limit even at one byte each.
    const Case cases[] = {
        {4, 4, 4, 151, "Invalid texture format (151) for Texture3D"},
        {4, 4, 4, 97, "Texture3D does not support compressed formats (format 97)"},
        {4096, 4, 4, kRGBA8, "out of range width / height / depth (4096x4x4, max allowed 2048)"},
        {4, 0, 4, kRGBA8, "out of range"},
        {2048, 2048, 2048, 52, "is too large, currently up to 2GB is allowed"},
    };
    for (const Case& c : cases)
    {
        // Cleared for each case, so that a message from an earlier case cannot satisfy the check.
        console.Clear();
        EXPECT_FALSE(t->InitTexture(c.w, c.h, c.d, c.format, 0, 1)) << c.message;
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
        EXPECT_FALSE(t->HasPixelData());
    }
    ASSERT_TRUE(t->InitTexture(8, 4, 2, kRGBA8, 1, 0));
    // The chain runs until every side is 1: 8x4x2, 4x2x1, 2x1x1 and 1x1x1.
    EXPECT_EQ(4, t->GetMipmapCount());
    // 8x4x2 + 4x2x1 + 2x1x1 + 1x1x1 texels of 4 bytes.
    EXPECT_EQ((64u + 8 + 2 + 1) * 4, t->GetDataSize());
}

TEST_F(Texture3DTest, PixelsByLevelAndUpload)
{
    Texture3D* t = Make<Texture3D>();
    ASSERT_TRUE(t->InitTexture(4, 4, 4, kRGBA8, 1, 0));
    // Level 1 of a 4x4x4 volume is 2x2x2, so eight colours fill it exactly.
    std::vector<ColorRGBAf> colors(2 * 2 * 2, ColorRGBAf(1, 0.5f, 0, 1));
    EXPECT_TRUE(t->SetPixels(colors.size(), colors.data(), 1));
    std::vector<ColorRGBAf> back(8);
    ASSERT_TRUE(t->GetPixels(back.data(), back.size(), 1));
    // 0.5 cannot be held exactly in eight bits; the nearest steps are 127 / 255 and 128 / 255,
    // both within the tolerance.
    EXPECT_NEAR(0.5f, back[7].g, 0.01f);
    // The levels of a 4x4x4 volume are 0, 1 and 2, which makes 3 the first invalid index.
    EXPECT_FALSE(t->SetPixels(colors.size(), colors.data(), 3));
    EXPECT_TRUE(console.Contains("Invalid mip level"));
    EXPECT_FALSE(t->GetPixels(back.data(), 4, 0));  // room for less than the level

    device->ClearLog();
    t->SetIsReadable(false);
    EXPECT_TRUE(t->UploadTexture());
    // One device call carries the whole volume with its levels, not one call per level or depth
    // slice.
    EXPECT_EQ(1u, Lines("UploadTexture3D").size());
    EXPECT_FALSE(t->HasPixelData());  // not readable: the CPU copy goes after the upload
    device->ClearLog();
    EXPECT_FALSE(t->UploadTexture());  // no data: nothing reaches the device
    EXPECT_TRUE(Lines("UploadTexture3D").empty());
}

TEST_F(Texture3DTest, ArrayInitChecksAndMessages)
{
    Texture2DArray* a = Make<Texture2DArray>();
    // The limits depend on the device, so the bad sizes and the expected messages are built from
    // them at run time.
    const int32_t maxSize = GetGraphicsCaps().maxTextureSize;
    const int32_t maxSlices = GetGraphicsCaps().maxTextureArraySlices;
    struct Case
    {
        int32_t w, h, slices;
        uint32_t format;
        std::string message;
    };
    // In the last case one slice takes 8192 * 8192 * 4 bytes = 256MB. Nine slices come to 2.25GB,
    // while each dimension on its own is small enough to reach the size check.
    const Case cases[] = {
        {4, 4, 1, 151, "Invalid texture format (151) for Texture2DArray"},
        {0, 4, 1, kRGBA8, "Texture2DArray has out of range width (got 0 max supported " + std::to_string(maxSize) + ")"},
        {maxSize + 1, 4, 1, kRGBA8,
            "Texture2DArray has out of range width (got " + std::to_string(maxSize + 1) + " max supported " +
                std::to_string(maxSize) + ")"},
        {4, -2, 1, kRGBA8, "Texture2DArray has out of range height (got -2 max supported " + std::to_string(maxSize) + ")"},
        {4, 4, 0, kRGBA8, "Texture2DArray has out of range depth (got 0 max supported " + std::to_string(maxSlices) + ")"},
        {4, 4, maxSlices + 1, kRGBA8,
            "Texture2DArray has out of range depth (got " + std::to_string(maxSlices + 1) + " max supported " +
                std::to_string(maxSlices) + ")"},
        {8192, 8192, 9, kRGBA8, "Texture2DArray is too large; only support up to 2GB sizes"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        EXPECT_FALSE(a->InitTexture(c.w, c.h, c.slices, c.format, 0, 1)) << c.message;
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
        EXPECT_FALSE(a->HasPixelData());
    }
    // Compressed slices and a single slice are fine; a device without arrays refuses first.
    EXPECT_TRUE(a->InitTexture(8, 8, 1, 97, 1, 0));
    console.Clear();
    // Format 97, refused for volumes above, can be stored in an array, but its levels cannot be
    // recomputed on the CPU.
    a->RebuildMipMap();
    EXPECT_TRUE(console.Contains("Rebuilding mipmaps of compressed 2DArray textures is not supported"));
    GetGraphicsCaps().shaderCaps &= ~uint32_t(kShaderCaps2DArray);
    console.Clear();
    // The arguments also contain the invalid format 151. Since just the platform message may
    // appear, the capability has to be checked before the arguments.
    EXPECT_FALSE(a->InitTexture(4, 4, 1, 151, 0, 1));
    EXPECT_TRUE(console.Contains("Texture2DArray is not supported on this platform/GPU"));
    EXPECT_FALSE(console.Contains("Invalid texture format"));
}

TEST_F(Texture3DTest, ArraySlicesUploadInOneCall)
{
    Texture2DArray* a = Make<Texture2DArray>();
    ASSERT_TRUE(a->InitTexture(8, 8, 3, kRGBA8, 1, 0));
    EXPECT_EQ(3, a->GetElementCount());
    // A slice holds its own full chain: 8x8, 4x4, 2x2 and 1x1 are 85 texels, or 340 bytes.
    EXPECT_EQ((64u + 16 + 4 + 1) * 4, a->GetSliceSize());
    // Slices lie back to back, each with its levels, so the next one starts exactly one slice size
    // later.
    EXPECT_EQ(a->GetSliceData(0) + a->GetSliceSize(), a->GetSliceData(1));
    // Valid slices are 0 to 2; an index past the end gives null instead of a pointer beyond the
    // data.
    EXPECT_EQ(nullptr, a->GetSliceData(3));
    device->ClearLog();
    EXPECT_TRUE(a->UploadTexture());
    EXPECT_EQ(1u, Lines("UploadTexture2DArray").size());
}

TEST_F(Texture3DTest, StoredFormRoundTripsAndRefusesMismatchedData)
{
    Texture3D* t = Make<Texture3D>();
    ASSERT_TRUE(t->InitTexture(4, 2, 2, kRGBA8, 1, 0));
    std::vector<ColorRGBAf> colors(16, ColorRGBAf(0, 1, 0, 1));
    t->SetPixels(colors.size(), colors.data(), 0);
    dynamic_array<uint8_t> bytes = texturetest::WriteStored(*t);
    Texture3D* back = Make<Texture3D>();
    texturetest::ReadStored(*back, bytes.data(), bytes.size());
    ASSERT_TRUE(back->HasPixelData());
    EXPECT_EQ(t->GetDataSize(), back->GetDataSize());
    // Compares the full block including the smaller levels, not just the level that was set.
    EXPECT_EQ(0, std::memcmp(t->GetPixelData(), back->GetPixelData(), t->GetDataSize()));

    // Width 4 is followed by height 2 and depth 2: a larger width no longer matches the bytes.
    int32_t width = 4;
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (std::memcmp(&bytes[i], &width, 4) == 0 && std::memcmp(&bytes[i + 4], "\x02\x00\x00\x00\x02\x00\x00\x00", 8) == 0)
        {
            // 64 is a valid width in itself, but needs far more bytes than were stored. The
            // refusal must therefore come from comparing the layout with the data.
            int32_t wide = 64;
            std::memcpy(&bytes[i], &wide, 4);
            break;
        }
    Texture3D* damaged = Make<Texture3D>();
    console.Clear();
    texturetest::ReadStored(*damaged, bytes.data(), bytes.size());
    EXPECT_FALSE(damaged->HasPixelData());
    EXPECT_TRUE(console.Contains("its pixels are dropped"));
    device->ClearLog();
    // Waking a texture whose pixels were dropped must not send an upload to the device.
    damaged->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_TRUE(Lines("UploadTexture3D").empty());
}

TEST_F(Texture3DTest, OlderStoredVersionsHoldATextureFormat)
{
    // Format 8 (RGBA8) written as the current form, then read as a version-2 node
    // whose "m_Format" holds TextureFormat 4 (RGBA32): the same graphics format.
    Texture3D* t = Make<Texture3D>();
    ASSERT_TRUE(t->InitTexture(2, 2, 2, kRGBA8, 0, 1));
    dynamic_array<uint8_t> bytes = texturetest::WriteStored(*t);
    // The format is searched together with the zero in front of it, because a lone 8 could match
    // some other field.
    const int32_t colorSpaceAndFormat[2] = { 0, int32_t(kRGBA8) };
    size_t at = 0;
    for (; at + 8 <= bytes.size(); ++at)
        if (std::memcmp(&bytes[at], colorSpaceAndFormat, 8) == 0)
            break;
    ASSERT_LT(at + 8, bytes.size());
    const int32_t textureFormat = kTexFormatRGBA32;
    // Skips the four bytes of the colour space and overwrites the format alone.
    std::memcpy(&bytes[at + 4], &textureFormat, 4);
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        t->BuildTypeTree(builder);
    }
    // The version is changed on the tree, before the reader is given it. The reader takes the
    // version from there and converts the stored 4 to graphics format 8.
    tree.Root().GetNodeMutable().m_Version = 2;
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    Texture3D* old = Make<Texture3D>();
    old->ReadSafeBinary(reader);
    EXPECT_EQ(old->GetGraphicsFormat(), kRGBA8);
    EXPECT_TRUE(old->HasPixelData());
}

TEST_F(Texture3DTest, StreamedVolumeAndArrayPixelsUploadThroughTheManager)
{
    EnsureVirtualFileSystem();
    TestFolder folder;
    Texture3D* volume = Make<Texture3D>();
    ASSERT_TRUE(volume->InitTexture(4, 4, 2, kRGBA8, 0, 1));
    Texture2DArray* array = Make<Texture2DArray>();
    ASSERT_TRUE(array->InitTexture(4, 4, 3, kRGBA8, 0, 1));
    // One file holds both textures: 128 bytes for the volume, then 192 for the array. The array's
    // stream therefore starts at offset 128.
    folder.WriteFile("level0.resS", std::string(4 * 4 * 2 * 4 + 4 * 4 * 3 * 4, 'p'));
    // The stored forms with the pixels moved out: the readers take the stream info.
    StreamingInfo volumeStream { 0, 4 * 4 * 2 * 4, "level0.resS" };
    StreamingInfo arrayStream { 4 * 4 * 2 * 4, 4 * 4 * 3 * 4, "level0.resS" };
    ASSERT_TRUE(volume->SetStreamedData(volumeStream, folder.Item("level0").c_str()));
    ASSERT_TRUE(array->SetStreamedData(arrayStream, folder.Item("level0").c_str()));
    device->ClearLog();
    ASSERT_TRUE(volume->RequestStreamedUpload(0, false));
    ASSERT_TRUE(array->RequestStreamedUpload(0, false));
    // The uploads advance when this thread calls TimeSlicedUpdate, so the test has to keep pumping
    // until both are complete. The 20 second limit turns a stuck upload into a failed check below
    // instead of a hang.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !(volume->IsUploadComplete() && array->IsUploadComplete()) && std::chrono::steady_clock::now() < deadline;)
    {
        GetAsyncUploadManager().TimeSlicedUpdate(*device, 50, {});
        std::this_thread::yield();
    }
    const auto volumes = Lines("UploadTexture3D");
    // Exactly one upload is required before the first line is indexed for its dimensions.
    ASSERT_EQ(volumes.size(), 1u);
    EXPECT_NE(volumes[0].find("4x4x2"), std::string::npos) << volumes[0];
    const auto arrays = Lines("UploadTexture2DArray");
    ASSERT_EQ(arrays.size(), 1u);
    EXPECT_NE(arrays[0].find("slices=3"), std::string::npos) << arrays[0];
    // After the upload the texture must be registered under its ID, so that a lookup leads back to
    // this object.
    EXPECT_EQ(Texture::FindTextureByID(volume->GetTextureID()), volume);

    // A stored size short of the layout is refused before any read.
    volumeStream.size = 16;
    // 16 bytes instead of the 128 that 4x4x2 needs. SetStreamedData still accepts the description;
    // the mismatch is caught when the upload is requested.
    ASSERT_TRUE(volume->SetStreamedData(volumeStream, folder.Item("level0").c_str()));
    EXPECT_FALSE(volume->RequestStreamedUpload(0, false));
}
} // namespace
