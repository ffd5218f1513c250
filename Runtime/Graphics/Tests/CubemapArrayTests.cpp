// Cube arrays: creation checks, face addressing, the upload on the recording
// device (face size, not the total), the stored form with random damage, and
// streamed pixels through the upload manager.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "Runtime/Graphics/CubemapArray.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Serialize/TransferFunctions/SafeBinaryRead.h"
#include "Runtime/Serialize/TransferFunctions/TypeTreeBuilder.h"
#include "Runtime/Serialize/TypeTree.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
const uint32_t kRGBA8 = 8;
const uint32_t kDXT1 = 97;  // 4x4 blocks of 8 bytes

struct CubemapArrayTest : texturetest::TextureDeviceTest
{
    // Tests here lower limits and remove capability bits in the global caps. They are reset after
    // the base teardown so the next test starts from unchanged values.
    void TearDown() override
    {
        TextureDeviceTest::TearDown();
        GetGraphicsCaps().Reset();
    }
    // Two 4x4 RGBA8 cubes with two levels, every face's bytes holding its layer number.
    CubemapArray* MakeNumbered()
    {
        // Layer 6 * cube + face is also the fill byte, so cube 1, face 2 holds 8 throughout. A
        // face read from or written to the wrong place shows up as another face's number. The fill
        // covers both levels, 80 bytes a face.
        CubemapArray* a = Make<CubemapArray>();
        EXPECT_TRUE(a->InitTexture(4, 4, 2, kRGBA8, 1, 2));
        for (int32_t cube = 0; cube < 2; ++cube)
            for (int32_t face = 0; face < 6; ++face)
                std::memset(a->GetFaceData(cube, face), 6 * cube + face, a->GetFaceSize());
        return a;
    }
};

TEST_F(CubemapArrayTest, InitChecksInOrder)
{
    CubemapArray* a = Make<CubemapArray>();
    GetGraphicsCaps().maxTextureSize = 1024;
    // A cube takes six slices, so 60 slices allow 60 / 6 = 10 cubes, the maximum quoted in the
    // count messages.
    GetGraphicsCaps().maxTextureArraySlices = 60;
    struct Case
    {
        int32_t width, height, cubes;
        uint32_t format;
        const char* message;
    };
    // Each row breaks one rule and leaves the other arguments valid, so the message names the
    // check that stopped it. The limits are tried from both sides: 0 and 11 cubes, widths 0 and
    // 2048, height 1025.
    const Case cases[] = {
        {4, 4, 1, 151, "Invalid texture format (151) for TextureCubeArray"},
        {4, 4, 1, 0, "Invalid texture format (0) for TextureCubeArray"},
        {0, 4, 1, kRGBA8, "TextureCubeArray has out of range width (got 0 max supported 1024)"},
        {2048, 4, 1, kRGBA8, "TextureCubeArray has out of range width (got 2048 max supported 1024)"},
        {4, 1025, 1, kRGBA8, "TextureCubeArray has out of range height (got 1025 max supported 1024)"},
        {4, 4, 0, kRGBA8, "TextureCubeArray has out of range cubemap count (got 0 max supported 10)"},
        {4, 4, 11, kRGBA8, "TextureCubeArray has out of range cubemap count (got 11 max supported 10)"},
    };
    for (const Case& c : cases)
    {
        console.Clear();
        EXPECT_FALSE(a->InitTexture(c.width, c.height, c.cubes, c.format, 0, 1)) << c.message;
        EXPECT_TRUE(console.Contains(c.message)) << c.message;
        EXPECT_FALSE(a->HasPixelData());
    }
    // 2048-texel RGBA32 float faces with mips, ten cubes: about 5.4 GB.
    GetGraphicsCaps().maxTextureSize = 16384;
    // The size limit is raised first so that the width passes and the total is what fails. That
    // total is also past 32 bits: wrapped, 5.4 GB would read as about 1.1 GB and slip under the
    // limit, so the sum has to be made in 64 bits.
    console.Clear();
    EXPECT_FALSE(a->InitTexture(2048, 2048, 10, 52, 1, 0));
    EXPECT_TRUE(console.Contains("TextureCubeArray is too large; only support up to 2GB sizes"));

    // Without the device's support nothing else is looked at.
    GetGraphicsCaps().shaderCaps &= ~uint32_t(kShaderCapsCubeArray);
    console.Clear();
    EXPECT_FALSE(a->InitTexture(4, 4, 1, kRGBA8, 0, 1));
    EXPECT_TRUE(console.Contains("TextureCubeArray is not supported on this platform/GPU"));
    EXPECT_FALSE(a->HasPixelData());
}

TEST_F(CubemapArrayTest, SizesMipsAndFaceLayout)
{
    struct Case
    {
        int32_t width, cubes;
        uint32_t format, flags;
        // Requests of 0, -1 or more levels than exist give the full chain, 2 gives two, and with
        // flags 0 a single level is kept. Width 6 halves rounding down, 6, 3, 1, for 46 texels or
        // 184 bytes. In DXT1 an 8-texel face is 2 x 2 blocks, and each smaller level still takes
        // one whole block: 7 * 8 = 56 bytes.
        int32_t requestedMips, mips;
        uint32_t faceBytes;
    };
    const Case cases[] = {
        {8, 2, kRGBA8, 1, 0, 4, (64 + 16 + 4 + 1) * 4},
        {8, 2, kRGBA8, 1, -1, 4, (64 + 16 + 4 + 1) * 4},
        {8, 2, kRGBA8, 1, 9, 4, (64 + 16 + 4 + 1) * 4},
        {8, 2, kRGBA8, 1, 2, 2, (64 + 16) * 4},
        {8, 2, kRGBA8, 0, 0, 1, 64 * 4},
        {6, 1, kRGBA8, 1, 0, 3, (36 + 9 + 1) * 4},  // no power of two needed
        {8, 1, kDXT1, 1, 0, 4, (4 + 1 + 1 + 1) * 8},  // compressed faces are allowed
    };
    for (const Case& c : cases)
    {
        CubemapArray* a = Make<CubemapArray>();
        ASSERT_TRUE(a->InitTexture(c.width, c.width, c.cubes, c.format, c.flags, c.requestedMips)) << c.width;
        EXPECT_EQ(a->GetMipmapCount(), c.mips) << c.requestedMips;
        EXPECT_EQ(a->GetFaceSize(), c.faceBytes) << c.width;
        EXPECT_EQ(a->GetDataSize(), c.faceBytes * 6 * uint32_t(c.cubes));
        EXPECT_EQ(a->GetElementCount(), 6 * c.cubes);
        EXPECT_EQ(a->GetDimension(), kTexDimCubeArray);
        EXPECT_EQ(a->GetDataWidth(), c.width);
        EXPECT_EQ(a->GetDataHeight(), c.width);
        // A new buffer reads 0xFF; cube c, face f is layer 6c + f.
        const uint8_t* data = a->GetWritablePixelData();
        EXPECT_TRUE(std::all_of(data, data + a->GetDataSize(), [](uint8_t b) { return b == 0xFF; }));
        // The last face must start one face size before the end: with two cubes of 340-byte faces,
        // at 11 * 340 = 3740.
        EXPECT_EQ(a->GetFaceData(c.cubes - 1, 5), data + (6 * size_t(c.cubes) - 1) * c.faceBytes);
        // One past the end on either index gives null. Face 6 of cube 0 must not be taken as face
        // 0 of cube 1, although the layer formula would lead there.
        EXPECT_EQ(a->GetFaceData(c.cubes, 0), nullptr);
        EXPECT_EQ(a->GetFaceData(0, 6), nullptr);
    }
}

TEST_F(CubemapArrayTest, UploadSendsTheFaceSizeAndRebuildsEveryFace)
{
    CubemapArray* a = MakeNumbered();
    // Level 1 of every face is rebuilt from its own level 0.
    a->RebuildMipMap();
    // Level 0 takes 16 texels * 4 bytes, so index 67 is the last byte of level 1's first texel.
    // Averaging equal bytes returns the same byte, so a level built from a neighbour would carry
    // that neighbour's number.
    for (int32_t layer = 0; layer < 12; ++layer)
        EXPECT_EQ(a->GetFaceData(layer / 6, layer % 6)[16 * 4 + 3], layer) << layer;
    device->ClearLog();
    a->SetName("cubes");
    // Must come before the upload, which is what drops the CPU copy of a texture that is not
    // readable.
    a->SetIsReadable(false);
    EXPECT_TRUE(a->UploadTexture());
    const auto lines = Lines("UploadTextureCubeArray");
    ASSERT_EQ(lines.size(), 1u);
    // One face is (16 + 4) * 4 = 80 bytes and the twelve make 960. The device gets both figures,
    // so passing the total as the face size would show here.
    EXPECT_NE(lines[0].find("4x4 cubes=2 format=8 mips=2 flags=0 bytes=960 face=80"), std::string::npos) << lines[0];
    const auto params = Lines("SetTextureParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_NE(params[0].find("dim=6"), std::string::npos) << params[0];
    EXPECT_EQ(Texture::FindTextureByID(a->GetTextureID()), a);
    // Not readable: the CPU copy goes after the upload, the face size stays.
    EXPECT_FALSE(a->HasPixelData());
    EXPECT_EQ(a->GetFaceSize(), 80u);
    device->ClearLog();
    // With the pixels gone there is nothing left to send: the call reports failure and the device
    // is not reached.
    EXPECT_FALSE(a->UploadTexture());
    EXPECT_TRUE(Lines("UploadTextureCubeArray").empty());

    CubemapArray* compressed = Make<CubemapArray>();
    ASSERT_TRUE(compressed->InitTexture(8, 8, 1, kDXT1, 1, 0));
    console.Clear();
    // RebuildMipMap returns nothing, so the console is where the refusal can be seen.
    compressed->RebuildMipMap();
    EXPECT_TRUE(console.Contains("Rebuilding mipmaps of compressed CubemapArray textures is not supported"));
}

// The same bytes are read twice, once directly in order and once through a type tree built from
// the source. Both copies must then pass the same checks, so a field written, read or described
// differently in one path fails here.
TEST_F(CubemapArrayTest, StoredFormRoundTripsThroughBothReaders)
{
    CubemapArray* source = MakeNumbered();
    source->GetSettings().m_WrapU = kTexWrapMirror;
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*source);

    CubemapArray* sequential = Make<CubemapArray>();
    texturetest::ReadStored(*sequential, bytes.data(), bytes.size());
    TypeTree tree;
    {
        TypeTreeBuilder builder(tree, kPerformObjectCopy);
        source->BuildTypeTree(builder);
    }
    // The count takes the place of height and depth.
    EXPECT_FALSE(tree.Root().FindByPath("m_CubemapCount").IsNull());
    EXPECT_TRUE(tree.Root().FindByPath("m_Height").IsNull());
    CubemapArray* tolerant = Make<CubemapArray>();
    SafeBinaryRead reader;
    reader.Init(tree.Root(), bytes.data(), bytes.size(), kPerformObjectCopy);
    tolerant->ReadSafeBinary(reader);
    for (CubemapArray* back : {sequential, tolerant})
    {
        ASSERT_TRUE(back->HasPixelData());
        EXPECT_EQ(back->GetCubemapCount(), 2);
        EXPECT_EQ(back->GetDataWidth(), 4);
        EXPECT_EQ(back->GetMipmapCount(), 2);
        EXPECT_EQ(back->GetFaceSize(), 80u);
        EXPECT_EQ(back->GetSettings().m_WrapU, kTexWrapMirror);
        // Faces lie one after another, so comparing from the first face over the whole data size
        // covers both cubes with their mips.
        EXPECT_EQ(0, std::memcmp(back->GetFaceData(0, 0), source->GetFaceData(0, 0), source->GetDataSize()));
        EXPECT_EQ(back->GetFaceData(1, 2)[0], 8);
    }
}

TEST_F(CubemapArrayTest, RandomDamageNeverCrashesNorUploadsPastTheData)
{
    const dynamic_array<uint8_t> bytes = texturetest::WriteStored(*MakeNumbered());
    // The fixed seed gives the same sequence on every run, so a failing round can be repeated.
    std::mt19937 random(188);
    for (int round = 0; round < 300; ++round)
    {
        const dynamic_array<uint8_t> damaged = texturetest::DamageStored(bytes, round, random);
        CubemapArray* a = Make<CubemapArray>();
        texturetest::ReadStored(*a, damaged.data(), damaged.size());
        // Whatever was kept describes its own bytes.
        if (a->HasPixelData())
        {
            // Widened before multiplying, because damaged dimensions could make a 32-bit product
            // wrap and match by accident.
            EXPECT_EQ(uint64_t(a->GetFaceSize()) * uint64_t(a->GetElementCount()), a->GetDataSize());
        }
        // The device hashes the whole upload: asan sees any overrun.
        a->AwakeFromLoad(kDidLoadThreaded);
        // Each round's texture is destroyed at once, so 300 of them do not pile up. It is the
        // newest one made, so pop_back takes its entry off the fixture's list and leaves no stale
        // one behind.
        Destroy(a->GetInstanceID());
        created.pop_back();
    }
}

TEST_F(CubemapArrayTest, StreamedFacesUploadThroughTheManager)
{
    EnsureVirtualFileSystem();
    TestFolder folder;
    CubemapArray* a = Make<CubemapArray>();
    ASSERT_TRUE(a->InitTexture(4, 4, 2, kRGBA8, 0, 1));
    const uint32_t total = 4 * 4 * 4 * 12;
    // Eight filler bytes come before the 768 bytes of pixels, matching the offset of 8 in the
    // stream, so a read that ignored the offset would start in the filler.
    folder.WriteFile("cubes.resS", std::string(8, 'x') + std::string(total, 'c'));
    StreamingInfo stream { 8, total, "cubes.resS" };
    ASSERT_TRUE(a->SetStreamedData(stream, folder.Item("cubes").c_str()));
    device->ClearLog();
    ASSERT_TRUE(a->RequestStreamedUpload(0, false));
    // The upload finishes over several updates made from this thread, so the loop keeps driving
    // the manager. The deadline turns a stuck upload into a failed line count below instead of a
    // hang.
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
         !a->IsUploadComplete() && std::chrono::steady_clock::now() < deadline;)
    {
        GetAsyncUploadManager().TimeSlicedUpdate(*device, 50, {});
        std::this_thread::yield();
    }
    const auto lines = Lines("UploadTextureCubeArray");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("4x4 cubes=2 format=8 mips=1 flags=0 bytes=768 face=64"), std::string::npos) << lines[0];
    EXPECT_EQ(Texture::FindTextureByID(a->GetTextureID()), a);

    // A stored size short of the twelve faces is refused before any read.
    stream.size = total - 1;
    ASSERT_TRUE(a->SetStreamedData(stream, folder.Item("cubes").c_str()));
    console.Clear();
    EXPECT_FALSE(a->RequestStreamedUpload(0, false));
    EXPECT_TRUE(console.Contains("not the 768 its layout needs"));
}
} // namespace
