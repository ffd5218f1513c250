// Texture2D uploads on the recording device: the whole chain in the graphics
// format of the colour space with the sampler settings after it, and no call at
// all without pixel data or with data shorter than the chain. Loaded textures
// upload through the texture device by themselves and free their copy when
// destroyed, never on a device other than the one that holds it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Runtime/Bootstrap/BootConfig.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Shaders/GraphicsCaps.h"

namespace
{
struct TextureUploadTest : texturetest::TextureDeviceTest
{
    Texture2D* MakeTexture()
    {
        Texture2D* texture = Make<Texture2D>();
        texture->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return texture;
    }
    // A texture as a loader leaves it: pixels in place, then awoken.
    Texture2D* LoadTexture(bool readable, AwakeFromLoadMode mode = kDidLoadThreaded)
    {
        Texture2D* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
        texture->SetIsReadable(readable);
        texture->AwakeFromLoad(mode);
        return texture;
    }
};
} // namespace

TEST_F(TextureUploadTest, UploadsTheChainThenTheSamplerSettings)
{
    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->CreatePixelStorage(8, 4, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
    texture->GetSettings().m_WrapU = kTexWrapClamp;
    texture->GetSettings().m_FilterMode = kTexFilterTrilinear;
    ASSERT_TRUE(texture->UploadToDevice(*device));
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_NE(texture->GetTextureID(), 0u);
    const auto uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    // 8x4 + 4x2 + 2x1 + 1x1 RGBA8 pixels, graphics format 8 (RGBA8 UNorm).
    EXPECT_NE(uploads[0].find("8x4 format=8 mips=4"), std::string::npos) << uploads[0];
    EXPECT_NE(uploads[0].find("bytes=172"), std::string::npos) << uploads[0];
    const auto params = Lines("SetTextureParams");
    ASSERT_EQ(params.size(), 1u);
    EXPECT_NE(params[0].find("filter=2 wrap=1"), std::string::npos) << params[0];

    // A second upload keeps the texture's name.
    const TextureID id = texture->GetTextureID();
    ASSERT_TRUE(texture->UploadToDevice(*device));
    EXPECT_EQ(texture->GetTextureID(), id);
    texture->ReleaseDeviceCopy(*device);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_EQ(Lines("DeleteTexture").size(), 1u);
}

// New pixels for a texture without a CPU copy: refused for a texture that keeps one and
// for an image of another size, format or row length; the first goes up whole, the next
// replace level 0 in place.
TEST_F(TextureUploadTest, ExternalImagesGoUpWholeFirstThenInPlace)
{
    std::vector<uint8_t> pixels(8 * 4, 7);
    Texture2D* kept = MakeTexture();
    ASSERT_TRUE(kept->CreatePixelStorage(8, 4, kTexFormatR8, 0, 1, 1));
    EXPECT_FALSE(kept->UploadExternalImage(ImageReference(8, 4, 8, kTexFormatR8, pixels.data()), 0)) << "keeps a CPU copy";

    Texture2D* plane = MakeTexture();
    ASSERT_TRUE(plane->CreatePixelStorage(8, 4, kTexFormatR8, 0, 1, 1));
    plane->ReleasePixelData();
    const struct
    {
        int32_t width, height, rowBytes, format;
    } refused[] = {{4, 4, 4, kTexFormatR8}, {8, 2, 8, kTexFormatR8}, {8, 4, 16, kTexFormatR8}, {8, 4, 8, kTexFormatAlpha8}};
    for (const auto& r : refused)
        EXPECT_FALSE(plane->UploadExternalImage(ImageReference(r.width, r.height, r.rowBytes, r.format, pixels.data()), 0))
            << r.width << "x" << r.height << " rows " << r.rowBytes << " format " << r.format;
    EXPECT_TRUE(Lines("UploadTexture2D").empty());

    ASSERT_TRUE(plane->UploadExternalImage(ImageReference(8, 4, 8, kTexFormatR8, pixels.data()), 0));
    EXPECT_TRUE(plane->IsUploaded());
    const auto whole = Lines("UploadTexture2D");
    ASSERT_EQ(whole.size(), 1u);
    EXPECT_NE(whole[0].find("8x4 format=5 mips=1 flags=0 bytes=32"), std::string::npos) << whole[0];
    pixels[0] = 9;
    ASSERT_TRUE(plane->UploadExternalImage(ImageReference(8, 4, 8, kTexFormatR8, pixels.data()), 0));
    EXPECT_EQ(Lines("UploadTexture2D").size(), 1u) << "the texture is not made again";
    const auto inPlace = Lines("UploadTextureSubData2D");
    ASSERT_EQ(inPlace.size(), 1u);
    EXPECT_NE(inPlace[0].find("mip=0 (0 0 8 4) format=5 bytes=32"), std::string::npos) << inPlace[0];
    EXPECT_NE(inPlace[0].substr(inPlace[0].find("hash=")), whole[0].substr(whole[0].find("hash=")));
}

TEST_F(TextureUploadTest, NoPixelDataMeansNoDeviceCall)
{
    Texture2D* empty = MakeTexture();
    EXPECT_FALSE(empty->UploadToDevice(*device));
    EXPECT_TRUE(Lines("UploadTexture2D").empty());
    EXPECT_EQ(empty->GetTextureID(), 0u);
}

TEST_F(TextureUploadTest, PixelAccessUsesEachFormatsOwnLayout)
{
    struct Case
    {
        int32_t format;
        ColorRGBA32 written, read, blackRead;
    };
    const Case cases[] = {
        // Channels a format does not store read as 255.
        {kTexFormatRGB565, ColorRGBA32(255, 130, 8, 77), ColorRGBA32(255, 130, 8, 255), ColorRGBA32(0, 0, 0, 255)},
        {kTexFormatR8, ColorRGBA32(90, 20, 30, 40), ColorRGBA32(90, 255, 255, 255), ColorRGBA32(0, 255, 255, 255)},
        {kTexFormatARGB32, ColorRGBA32(1, 2, 3, 4), ColorRGBA32(1, 2, 3, 4), ColorRGBA32(0, 0, 0, 255)},
        {kTexFormatRGBA4444, ColorRGBA32(0xF0, 0x80, 0x10, 0x30), ColorRGBA32(0xFF, 0x88, 0x11, 0x33),
            ColorRGBA32(0, 0, 0, 255)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.format);
        Texture2D* texture = MakeTexture();
        ASSERT_TRUE(texture->CreatePixelStorage(3, 2, c.format, 0, 1, 1));
        std::vector<ColorRGBA32> pixels(6, c.written);
        pixels[5] = ColorRGBA32(0, 0, 0, 255);
        texture->SetPixels32(0, pixels.data(), pixels.size());
        std::vector<ColorRGBA32> back(6);
        ASSERT_TRUE(texture->GetPixels32(0, back.data(), back.size()));
        EXPECT_EQ(back[0], c.read);
        EXPECT_EQ(back[4], c.read);
        EXPECT_EQ(back[5], c.blackRead);
    }
}

TEST_F(TextureUploadTest, LoadedTexturesUploadThemselvesAndFreeTheirCopyWhenDestroyed)
{
    Texture2D* readable = LoadTexture(true);
    EXPECT_TRUE(readable->IsUploaded());
    EXPECT_TRUE(readable->HasPixelData());
    // A texture that is not readable keeps only the device copy.
    Texture2D* gpuOnly = LoadTexture(false);
    EXPECT_TRUE(gpuOnly->IsUploaded());
    EXPECT_FALSE(gpuOnly->HasPixelData());
    ASSERT_EQ(Lines("UploadTexture2D").size(), 2u);

    // Mode bit 0x20: the caller uploads later, so nothing is sent now.
    Texture2D* deferred = LoadTexture(false, AwakeFromLoadMode(kDidLoadThreaded | 0x20));
    EXPECT_FALSE(deferred->IsUploaded());
    EXPECT_TRUE(deferred->HasPixelData());
    EXPECT_EQ(Lines("UploadTexture2D").size(), 2u);

    const TextureID id = gpuOnly->GetTextureID();
    Destroy(gpuOnly->GetInstanceID());
    const auto deletes = Lines("DeleteTexture");
    ASSERT_EQ(deletes.size(), 1u);
    const std::string uploaded = Lines("UploadTexture2D")[1];
    // Both lines name the same device texture.
    const std::string name = deletes[0].substr(std::strlen("DeleteTexture "));
    EXPECT_NE(uploaded.find(name), std::string::npos) << uploaded << " / " << deletes[0];
    EXPECT_NE(id, 0u);
    Destroy(deferred->GetInstanceID());
    EXPECT_EQ(Lines("DeleteTexture").size(), 1u);  // never uploaded, nothing to delete
}

TEST_F(TextureUploadTest, WithoutATextureDeviceTexturesStayOnTheCpu)
{
    SetTextureGfxDevice(nullptr);
    Texture2D* texture = LoadTexture(false);
    EXPECT_FALSE(texture->IsUploaded());
    EXPECT_TRUE(texture->HasPixelData());
    EXPECT_TRUE(device->GetLog().empty());
}

TEST_F(TextureUploadTest, ACopyOnAnEarlierDeviceIsNeverDeletedOnALaterOne)
{
    Texture2D* texture = LoadTexture(true);
    const TextureID first = texture->GetTextureID();
    // The device goes and another (here at the same address) takes its place.
    SetTextureGfxDevice(nullptr);
    SetTextureGfxDevice(device);
    texture->CreatePixelStorage(2, 2, kTexFormatRGBA32, 0, 1, 1);  // drops the old copy
    EXPECT_TRUE(Lines("DeleteTexture").empty());
    texture->UploadAsIs();
    EXPECT_TRUE(texture->IsUploaded());
    EXPECT_NE(texture->GetTextureID(), first);  // named afresh on the new device
    Destroy(texture->GetInstanceID());
    EXPECT_EQ(Lines("DeleteTexture").size(), 1u);
}

TEST_F(TextureUploadTest, SettingsChangedAfterUploadReachTheDevice)
{
    Texture2D* texture = LoadTexture(true);
    texture->GetSettings().m_WrapU = kTexWrapClamp;
    texture->ApplySettings();
    const auto params = Lines("SetTextureParams");
    ASSERT_EQ(params.size(), 2u);
    EXPECT_NE(params[1].find("wrap=1"), std::string::npos) << params[1];
}

namespace
{
GfxDevice* MakeRecording(int32_t)
{
    return SEDGE_NEW(GfxDeviceRecording, kMemGfxDevice)();
}
} // namespace

// The device start-up installs the main device as the texture device and
// shutdown takes it away before the device is destroyed.
// A texture that keeps no CPU copy lets go of it as its upload returns. The device
// reads the pixels where they lie, the render thread too, and drops them only once
// its upload has read them: every threading mode receives the same bytes.
TEST(TextureUploadThreading, AnUnreadableTexturesPixelsReachTheDeviceInEveryThreadingMode)
{
    gameobject_test::EnsureEngine();
    constexpr int32_t kSide = 512;
    std::vector<std::string> seen;
    for (int32_t mode : {kGfxThreadingModeDirect, kGfxThreadingModeNonThreaded, kGfxThreadingModeThreaded})
    {
        gfxtest::DeviceArrangement arrangement(mode);
        SetTextureGfxDevice(arrangement.device);
        Texture2D* texture = Object::Produce<Texture2D>();
        texture->Reset();
        ASSERT_TRUE(texture->CreatePixelStorage(kSide, kSide, kTexFormatRGBA32, Texture2D::kDontInitializePixels, 1, 1));
        uint8_t* pixels = texture->GetWritableImageData(0);
        for (size_t i = 0; i < size_t(kSide) * kSide * 4; ++i)
            pixels[i] = uint8_t(i * 7 + i / 4093);
        texture->SetIsReadable(false);
        ASSERT_TRUE(texture->UploadToDevice(*arrangement.device));
        EXPECT_FALSE(texture->HasPixelData()) << mode;
        // Memory freed too early would now be another texture's.
        Texture2D* other = Object::Produce<Texture2D>();
        other->Reset();
        ASSERT_TRUE(other->CreatePixelStorage(kSide, kSide, kTexFormatRGBA32, 0, 1, 1));
        arrangement.Flush();
        std::vector<std::string> uploads;
        for (const std::string& line : arrangement.Recording().GetLog())
            if (line.rfind("UploadTexture2D ", 0) == 0)
                uploads.push_back(line.substr(line.find(" dim=")));
        ASSERT_EQ(uploads.size(), 1u) << mode;
        EXPECT_NE(uploads[0].find("512x512 format=8 mips=1 flags=1 bytes=1048576"), std::string::npos) << uploads[0];
        seen.push_back(uploads[0]);
        DestroyObjectImmediate(other);
        DestroyObjectImmediate(texture);
        arrangement.Flush();
        SetTextureGfxDevice(nullptr);
    }
    EXPECT_EQ(seen[1], seen[0]) << "the client without a render thread";
    EXPECT_EQ(seen[2], seen[0]) << "the render thread";
}

TEST(TextureDeviceStartup, StartupInstallsAndShutdownClearsTheTextureDevice)
{
    gameobject_test::EnsureEngine();
    const int32_t previousMode = GetGfxThreadingMode();
    GfxDeviceFactory previous = RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, MakeRecording);
    const char config[] = "force-gfx-direct\n";
    GetBootConfig().ParseText(nullptr, 0, config, std::strlen(config));
    GfxDevice* device = InitializeGfxDevice(3);
    ASSERT_NE(nullptr, device);
    EXPECT_EQ(device, GetTextureGfxDevice());

    Texture2D* texture = Object::Produce<Texture2D>();
    texture->Reset();
    ASSERT_TRUE(texture->CreatePixelStorage(2, 2, kTexFormatRGBA32, 0, 1, 1));
    texture->AwakeFromLoad(kDidLoadThreaded);
    EXPECT_TRUE(texture->IsUploaded());
    const std::vector<std::string> log = static_cast<GfxDeviceRecording*>(device)->GetLog();
    EXPECT_NE(std::find_if(log.begin(), log.end(),
                  [](const std::string& line) { return line.rfind("UploadTexture2D", 0) == 0; }),
        log.end());

    ShutdownGfxDevice();
    EXPECT_EQ(nullptr, GetTextureGfxDevice());
    // The device and its copy are gone: destroying the texture touches neither.
    DestroyObjectImmediate(texture);
    SetApiGfxDevice(nullptr);
    SetApiGfxDeviceOwnerThread(GetCurrentThreadID());
    RegisterGfxDeviceFactory(kGfxRendererOpenGLES3x, previous);
    GetBootConfig().Clear();
    SetGfxThreadingMode(previousMode);
}

TEST_F(TextureUploadTest, UploadedTexturesAreFoundByTheirID)
{
    Texture2D* texture = MakeTexture();
    ASSERT_TRUE(texture->CreatePixelStorage(4, 4, kTexFormatRGBA32, 0, 1, 1));
    EXPECT_EQ(Texture::FindTextureByID(texture->GetTextureID()), nullptr);
    ASSERT_TRUE(texture->UploadToDevice(*device));
    const TextureID id = texture->GetTextureID();
    EXPECT_EQ(Texture::FindTextureByID(id), texture);
    // A new device names a new ID: the old one is no longer this texture's.
    SetTextureGfxDevice(device);
    ASSERT_TRUE(texture->UploadToDevice(*device));
    EXPECT_NE(texture->GetTextureID(), id);
    EXPECT_EQ(Texture::FindTextureByID(id), nullptr);
    EXPECT_EQ(Texture::FindTextureByID(texture->GetTextureID()), texture);
    const size_t before = Texture::GetRegisteredTextureCount();
    Destroy(texture->GetInstanceID());
    EXPECT_EQ(Texture::GetRegisteredTextureCount(), before - 1);
}

namespace
{
struct UploadHelpersTest : texturetest::TextureDeviceTest
{
    void TearDown() override
    {
        GetGraphicsCaps().Reset();
        TextureDeviceTest::TearDown();
    }
};
} // namespace

TEST_F(UploadHelpersTest, PreparationLeavesOutTheMasterLimitsLevels)
{
    // 16x16 RGBA32 with 5 levels: 1024, 256, 64, 16 and 4 bytes.
    std::vector<uint8_t> pixels(1364);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = uint8_t(i);
    struct Case
    {
        int32_t limit;
        bool reduced;
        int32_t maxTextureSize;
        int32_t width, skipped, format;
        uint64_t offset, size;
    };
    const Case cases[] = {
        { 0, false, 4096, 16, 0, kTexFormatRGBA32, 0, 1364 },
        { 2, false, 4096, 4, 2, kTexFormatRGBA32, 1280, 84 },
        { 2, true, 4096, 8, 1, kTexFormatRGBA32, 1024, 340 },  // reduced: one level less
        { 9, false, 4096, 1, 4, kTexFormatRGBA32, 1360, 4 },   // never the last level
        { -3, false, 4096, 16, 0, kTexFormatRGBA32, 0, 1364 },
        { 1, false, 4, 1, 0, kTexFormatARGB32, 0, 4 },          // 8x8 left is above the device's size: one texel
    };
    for (const Case& c : cases)
    {
        GetGraphicsCaps().maxTextureSize = c.maxTextureSize;
        TextureUploadDesc desc;
        desc.data = pixels.data();
        desc.dataSize = pixels.size();
        desc.width = desc.height = 16;
        desc.mipCount = 5;
        desc.format = kTexFormatRGBA32;
        desc.masterTextureLimit = c.limit;
        desc.reducedSize = c.reduced;
        TextureUploadData record;
        ASSERT_TRUE(PrepareTextureUploadData(desc, record)) << c.limit;
        EXPECT_EQ(record.width, c.width) << c.limit;
        EXPECT_EQ(record.height, c.width) << c.limit;
        EXPECT_EQ(record.skippedMips, c.skipped) << c.limit;
        EXPECT_EQ(record.format, c.format) << c.limit;
        EXPECT_EQ(record.dataSize, c.size) << c.limit;
        if (c.format == kTexFormatRGBA32)
            EXPECT_EQ(record.data, pixels.data() + c.offset) << c.limit;
        else
        {
            const uint8_t texel[4] = { 0xFF, 0x80, 0x80, 0xFF };
            EXPECT_EQ(std::memcmp(record.data, texel, 4), 0);
            EXPECT_EQ(record.mipCount, 1);
        }
        FreeTextureUploadData(record);
    }
}

TEST_F(UploadHelpersTest, CrunchAndMissingDataPrepareNothing)
{
    const uint8_t bytes[64] = {};
    TextureUploadDesc desc;
    desc.width = desc.height = 8;
    desc.mipCount = 1;
    desc.format = kTexFormatDXT1Crunched;
    TextureUploadData record;
    // No data: nothing prepared and nothing said.
    EXPECT_FALSE(PrepareTextureUploadData(desc, record));
    EXPECT_FALSE(console.Contains("Failed to decompress"));
    // Crunch data that cannot be decoded, by its format or by the flag.
    desc.data = bytes;
    desc.dataSize = sizeof(bytes);
    EXPECT_FALSE(PrepareTextureUploadData(desc, record));
    EXPECT_TRUE(console.Contains("Failed to decompress Crunch texture data (size 8x8 format 28 mips 1)"));
    console.Clear();
    desc.format = kTexFormatDXT1;
    desc.flags = kTextureUploadCrunched;
    EXPECT_FALSE(PrepareTextureUploadData(desc, record));
    EXPECT_TRUE(console.Contains("Failed to decompress Crunch texture data (size 8x8 format 10 mips 1)"));
    device->ClearLog();
    EXPECT_FALSE(UploadTexture2DFromDesc(*device, desc));
    EXPECT_TRUE(Lines("UploadTexture2D").empty());
    TextureUploadData* kept = nullptr;
    EXPECT_EQ(CreateTextureResourceFromDesc(*device, desc, kept), nullptr);
    EXPECT_EQ(kept, nullptr);
}

TEST_F(UploadHelpersTest, ResourceStepsWithoutAResourceDoNothing)
{
    JobFence* slot = reinterpret_cast<JobFence*>(1);
    EXPECT_FALSE(BeginTextureResourceUpload(*device, nullptr, slot));
    EXPECT_EQ(slot, nullptr);
    UploadTextureResourceData(*device, nullptr, nullptr);
    TextureUploadData* record = nullptr;
    EndTextureResourceUpload(*device, nullptr, record);
    // A device without asynchronous creation makes no resource, and the record goes at once.
    const uint8_t pixels[4] = { 1, 2, 3, 4 };
    TextureUploadDesc desc;
    desc.data = pixels;
    desc.dataSize = 4;
    desc.width = desc.height = 1;
    desc.format = kTexFormatRGBA32;
    desc.separateDataUpload = true;
    EXPECT_EQ(CreateTextureResourceFromDesc(*device, desc, record), nullptr);
    EXPECT_EQ(record, nullptr);
    // The ordinary upload sends the prepared levels.
    desc.textureID = 7;
    EXPECT_TRUE(UploadTexture2DFromDesc(*device, desc));
    const auto uploads = Lines("UploadTexture2D");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_NE(uploads[0].find("dim=2 1x1 format=8 mips=1 flags=0 bytes=4"), std::string::npos) << uploads[0];
}
