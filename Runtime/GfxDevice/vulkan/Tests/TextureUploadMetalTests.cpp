// Textures made in steps on the Vulkan device, in the order the asynchronous
// texture upload calls the device: the resource made on a job thread, its data
// written on another (or with it), committed and, for an ID that held a texture,
// moved over on the device's thread. Every level reads back as uploaded.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
// Three levels of 8 x 4 RGBA (graphics format 8): each texel tells its level and place.
std::vector<uint8_t> Levels(uint8_t tag)
{
    std::vector<uint8_t> out;
    for (int m = 0; m < 3; ++m)
        for (int y = 0; y < std::max(1, 4 >> m); ++y)
            for (int x = 0; x < std::max(1, 8 >> m); ++x)
            {
                const uint8_t texel[4] = {uint8_t(tag + m), uint8_t(x), uint8_t(y), 255};
                out.insert(out.end(), texel, texel + 4);
            }
    return out;
}
}

TEST(MetalTextureUpload, TexturesMadeInStepsAwayFromTheDeviceThreadReadAsUploaded)
{
    SEDGE_REQUIRE_VULKAN();
    const GraphicsCaps saved = GetGraphicsCaps();
    storage_tests::LogCapture log;
    GfxDeviceMetal* device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
    ASSERT_NE(device, nullptr);
    {
        struct Case
        {
            bool separate;   // the data written in a step of its own
            bool occupied;   // the ID already holds a texture
            uint64_t given;  // bytes handed over (0: all of them)
        };
        const Case cases[] = {{false, false, 0}, {true, false, 0}, {true, true, 0}, {true, false, 100}};
        uint8_t tag = 10;
        for (const Case& c : cases)
        {
            tag = uint8_t(tag + 10);
            const TextureID id = device->CreateTextureID();
            if (c.occupied)
            {
                const std::vector<uint8_t> old(4 * 4 * 4, 7);
                device->UploadTexture2D(id, 2, old.data(), int32_t(old.size()), 4, 4, 8, 1, 0);
            }
            uint8_t answer[2] = {9, 9};
            EXPECT_FALSE(device->QueryAsyncTextureCreation(id, 4, 8, 4, 8, answer));  // cubes take the ordinary uploads
            EXPECT_EQ(answer[0], 9);
            ASSERT_TRUE(device->QueryAsyncTextureCreation(id, 2, 8, 4, 8, answer));
            EXPECT_EQ(answer[0], c.occupied ? 1 : 0);
            EXPECT_EQ(answer[1], 1);
            const TextureID made = answer[0] != 0 ? device->CreateTextureID() : id;
            const std::vector<uint8_t> pixels = Levels(tag);
            TextureUploadData record;
            record.data = pixels.data();
            record.width = 8;
            record.height = 4;
            record.mipCount = 3;
            record.dataSize = c.given != 0 ? c.given : pixels.size();
            const uint32_t flags = c.separate ? kTextureUploadSeparateData : 0u;
            GfxTextureResource* resource = nullptr;
            std::thread creator([&] { resource = device->CreateTextureResource(made, 2, record, 8, 0, flags); });
            creator.join();
            ASSERT_NE(resource, nullptr);
            if (c.separate)
            {
                JobFence* slot = nullptr;
                ASSERT_TRUE(device->BeginTextureResourceUpload(resource, slot));
                ASSERT_NE(slot, nullptr);
                std::thread uploader([&] { device->UploadTextureResourceData(resource, record); });
                uploader.join();
                device->EndTextureResourceUpload(slot);
            }
            EXPECT_EQ(device->FindTexture(made), nullptr);  // nothing entered before the commit
            device->CommitTextureResource(resource);
            if (made != id)
                device->MoveTextureResource(2, id, made);
            if (c.given != 0)
            {
                // A short blob is refused: the ID holds no texture.
                EXPECT_EQ(log.Count("Texture upload refused: 100 bytes given, 168 expected"), 1);
                EXPECT_EQ(device->FindTexture(id), nullptr);
                continue;
            }
            if (made != id)
            {
                EXPECT_EQ(device->FindTexture(made), nullptr);  // moved over to the ID
            }
            size_t offset = 0;
            for (int m = 0; m < 3; ++m)
            {
                const int w = std::max(1, 8 >> m), h = std::max(1, 4 >> m);
                std::vector<uint8_t> read;
                ASSERT_TRUE(device->ReadTexturePixels(id, m, 0, 0, 0, w, h, read)) << "level " << m;
                const std::vector<uint8_t> expected(pixels.begin() + long(offset), pixels.begin() + long(offset + size_t(w * h * 4)));
                EXPECT_EQ(read, expected) << "level " << m << (c.separate ? ", separate" : "") << (c.occupied ? ", moved" : "");
                offset += size_t(w * h * 4);
            }
            device->DeleteTexture(id);
        }
    }
    delete device;
    GetGraphicsCaps() = saved;
}
