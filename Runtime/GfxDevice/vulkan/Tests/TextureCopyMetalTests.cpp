// Texture copies and grabs on the Vulkan device: same-format regions, a copy
// between formats, a grab of the current target, and refused regions.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "Runtime/GfxDevice/vulkan/GfxDeviceMetal.h"
#include "Runtime/GfxDevice/vulkan/Tests/VulkanTestSupport.h"
#include "Runtime/Shaders/GraphicsCaps.h"
#include "Runtime/VirtualFileSystem/Tests/StorageTestSupport.h"

namespace
{
// Fixture that gives each test a device of its own. Tests make textures with Upload and render
// surfaces with Surface, run copies or grabs between them, and check the result by reading pixels
// back to the CPU. Surfaces are remembered for TearDown; texture IDs are not, so a test that wants
// one gone earlier deletes it itself.
class MetalCopyTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!vulkantest::HaveDevice())
            GTEST_SKIP() << "no Vulkan device on this machine";
        // Saved before the device is created, so that TearDown can put the global caps back as
        // they were for the next test.
        savedCaps = GetGraphicsCaps();
        device = static_cast<GfxDeviceMetal*>(CreateGfxDeviceMetal(kGfxRendererMetal));
        ASSERT_NE(device, nullptr);
    }
    void TearDown() override
    {
        // Destroying a surface goes through the device, so this loop has to run before the delete.
        for (RenderSurfaceHandle& s : surfaces)
            device->DestroyRenderSurface(s);
        delete device;
        GetGraphicsCaps() = savedCaps;
    }
    // Makes a one-level texture whose texels tell their own index: texel (x, y) is i = y * width +
    // x, stored as (i, 100 + i, 7, 255). In a 4 x 4 texture (1, 1) holds 5 and (3, 3) holds 15.
    // The first byte stays unique up to 256 texels.
    TextureID Upload(int32_t width, int32_t height)
    {
        const TextureID id = device->CreateTextureID();
        std::vector<uint8_t> data;
        for (int32_t i = 0; i < width * height; ++i)
        {
            const uint8_t texel[4] = {uint8_t(i), uint8_t(100 + i), 7, 255};
            data.insert(data.end(), texel, texel + 4);
        }
        device->UploadTexture2D(id, 2, data.data(), int32_t(data.size()), width, height, 8, 1, 0);
        return id;
    }
    // The handle kept in the list is the one TearDown destroys; callers get the bare object and
    // must not destroy it themselves.
    RenderSurfaceBase* Surface(int32_t width, int32_t height, int32_t format)
    {
        surfaces.push_back(device->CreateRenderColorSurface(0, width, height, 1, 1, 2, format, 0));
        return surfaces.back().object;
    }
    void Target(RenderSurfaceBase* color)
    {
        RenderTargetSetup setup;
        setup.colorSurfaces[0] = color;
        setup.colorCount = 1;
        device->SetRenderTargets(setup);
    }
    GraphicsCaps savedCaps;
    GfxDeviceMetal* device = nullptr;
    std::vector<RenderSurfaceHandle> surfaces;
};
const float kRed[4] = {1, 0, 0, 1};
const float kGreen[4] = {0, 1, 0, 1};
}

TEST_F(MetalCopyTest, RegionsOfTheSameFormatAndRefusedRegions)
{
    const TextureID a = Upload(4, 4);
    const TextureID b = Upload(4, 4);
    // Copies the 2 x 2 block at (1, 1) of a to the corner of b. Both start with the same contents,
    // so b's texel (0, 0) changes from 0 to 5 while (3, 3) keeps its 15.
    device->CopyTextureRegion(a, 0, 0, 1, 1, 2, 2, b, 0, 0, 0, 0);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(b, 0, 0, 0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 5);  // texel (1, 1) of a: index 5
    ASSERT_TRUE(device->ReadTexturePixels(b, 0, 0, 3, 3, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 15);  // untouched
    // Outside either texture, or a missing one: nothing is copied (and nothing invalid is recorded).
    device->CopyTextureRegion(a, 0, 0, 3, 3, 2, 2, b, 0, 0, 0, 0);
    // Here the source fits but the destination does not: x = 3 plus a width of 2 ends at 5, past
    // the 4 texels of b.
    device->CopyTextureRegion(a, 0, 0, 0, 0, 2, 2, b, 0, 0, 3, 0);
    // The two numbers after the texture choose slice and level. Upload makes one of each, so the 1
    // here and the 3 in the next call both point at something a does not have.
    device->CopyTextureRegion(a, 1, 0, 0, 0, 2, 2, b, 0, 0, 0, 0);
    device->CopyTextureRegion(a, 0, 3, 0, 0, 1, 1, b, 0, 0, 0, 0);
    device->CopyTextureRegion(a, 0, 0, 0, 0, 2, 2, 999, 0, 0, 0, 0);
    ASSERT_TRUE(device->ReadTexturePixels(b, 0, 0, 0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 5);
    // The whole form copies every common level.
    device->CopyTexture(a, b);
    ASSERT_TRUE(device->ReadTexturePixels(b, 0, 0, 3, 3, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 15);
    // This texel shows that the whole copy ran: the region copy had left 5 here, and a holds 0.
    // Texel (3, 3) was 15 in both textures beforehand.
    ASSERT_TRUE(device->ReadTexturePixels(b, 0, 0, 0, 0, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 0);
}

TEST_F(MetalCopyTest, WholeCopiesTakeEverySliceAndLevel)
{
    // Every texel tells its slice (or face, or depth slice) and level apart.
    struct Case
    {
        const char* name;
        // Chooses the upload call and the data layout below; for a volume, slices is its depth.
        int32_t dimension;  // 3 volume, 4 cube, 5 array
        int32_t slices;
    };
    const Case cases[] = {{"array", 5, 3}, {"cube", 4, 6}, {"volume", 3, 4}};
    const int32_t size = 4, mips = 2;
    for (const Case& c : cases)
    {
        std::vector<uint8_t> data, zeros;
        // Appends one slice of one level to data, so the order of the calls is the memory layout.
        // The first byte is 1 + 10 * slice + mip: slice 2 at level 1 gives 22. It is never 0, so a
        // texel that was not copied cannot pass for a zeroed one.
        const auto texels = [&](int32_t slice, int32_t mip) {
            const int32_t side = std::max(1, size >> mip);
            for (int32_t i = 0; i < side * side; ++i)
            {
                const uint8_t texel[4] = {uint8_t(1 + 10 * slice + mip), uint8_t(i), 7, 255};
                data.insert(data.end(), texel, texel + 4);
            }
        };
        // Arrays and cubes are laid out slice by slice, volumes level by level.
        if (c.dimension == 3)
        {
            // A volume's depth halves with each level: 4 slices of 4 x 4, then 2 slices of 2 x 2,
            // 72 texels or 288 bytes in all.
            for (int32_t m = 0; m < mips; ++m)
                for (int32_t z = 0; z < std::max(1, c.slices >> m); ++z)
                    texels(z, m);
        }
        else
        {
            // Each slice or face carries its full chain, 16 + 4 texels or 80 bytes, which is the
            // per-slice size the cube and array uploads are given.
            for (int32_t sl = 0; sl < c.slices; ++sl)
                for (int32_t m = 0; m < mips; ++m)
                    texels(sl, m);
        }
        // The destination gets the same shape filled with zeros, so whatever matches the source
        // afterwards came from the copy.
        zeros.assign(data.size(), 0);
        const TextureID ids[2] = {device->CreateTextureID(), device->CreateTextureID()};
        for (int t = 0; t < 2; ++t)
        {
            const uint8_t* bytes = t == 0 ? data.data() : zeros.data();
            if (c.dimension == 3)
                device->UploadTexture3D(ids[t], bytes, int32_t(data.size()), size, size, c.slices, 8, mips, 0);
            else if (c.dimension == 4)
                device->UploadTextureCube(ids[t], bytes, int32_t(data.size()), int32_t(data.size()) / 6, size, 8, mips, 0);
            else
                device->UploadTexture2DArray(ids[t], bytes, data.size(), data.size() / size_t(c.slices), size, size, c.slices, 8, mips, 0);
        }
        device->CopyTexture(ids[0], ids[1]);
        for (int32_t m = 0; m < mips; ++m)
        {
            const int32_t side = std::max(1, size >> m);
            // Only a volume loses slices at smaller levels; arrays and cubes keep their count.
            const int32_t slices = c.dimension == 3 ? std::max(1, c.slices >> m) : c.slices;
            for (int32_t sl = 0; sl < slices; ++sl)
            {
                std::vector<uint8_t> from, to;
                ASSERT_TRUE(device->ReadTexturePixels(ids[0], m, sl, 0, 0, side, side, from)) << c.name << " " << sl << " " << m;
                ASSERT_TRUE(device->ReadTexturePixels(ids[1], m, sl, 0, 0, side, side, to)) << c.name << " " << sl << " " << m;
                // Checks the source against the formula first. Without this, two textures that
                // were wrong in the same way would still compare equal.
                EXPECT_EQ(from[0], uint8_t(1 + 10 * sl + m)) << c.name << " " << sl << " " << m;
                EXPECT_EQ(to, from) << c.name << " slice " << sl << " level " << m;
            }
        }
        device->DeleteTexture(ids[0]);
        device->DeleteTexture(ids[1]);
    }
}

TEST_F(MetalCopyTest, GrabsOfTheCurrentTargetAlsoBetweenFormats)
{
    RenderSurfaceBase* target = Surface(16, 8, 8);
    Target(target);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    RenderSurfaceBase* same = Surface(8, 8, 8);
    // Takes columns 4 to 11 of the 16 wide target, so the rectangle lies inside it. The handle
    // built here only wraps the pointer; the one in surfaces is still what TearDown destroys.
    device->GrabIntoRenderTexture(RenderSurfaceHandle(same), RenderSurfaceHandle(), 4, 0, 8, 8);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadSurfacePixels(same, 5, 5, 1, 1, pixels));
    EXPECT_EQ(pixels[1], 255);
    EXPECT_EQ(pixels[0], 0);

    // Into a half-float surface: converted.
    Target(target);
    device->Clear(kGfxClearColor, kRed, 1.0f, 0);
    RenderSurfaceBase* half = Surface(8, 8, 48);
    device->GrabIntoRenderTexture(RenderSurfaceHandle(half), RenderSurfaceHandle(), 0, 0, 8, 8);
    ASSERT_TRUE(device->ReadSurfacePixels(half, 3, 3, 1, 1, pixels));
    // Four channels of 16 bits each make 8 bytes, which the copy into channels relies on.
    ASSERT_EQ(pixels.size(), 8u);
    uint16_t channels[4];
    std::memcpy(channels, pixels.data(), 8);
    // As a half float, 0x3C00 has exponent bits 15, equal to the bias, and a zero mantissa: 2^0 =
    // 1.0.
    EXPECT_EQ(channels[0], 0x3C00);  // 1.0
    EXPECT_EQ(channels[1], 0);
    // A rectangle outside the target grabs nothing.
    Target(target);
    device->Clear(kGfxClearColor, kGreen, 1.0f, 0);
    // Columns 12 to 19 run past the width of 16. The texel read next would come from column 15,
    // which is inside the green target, so a grab clipped to the edge would turn its red channel
    // to 0. It must still hold the earlier red.
    device->GrabIntoRenderTexture(RenderSurfaceHandle(half), RenderSurfaceHandle(), 12, 0, 8, 8);
    ASSERT_TRUE(device->ReadSurfacePixels(half, 3, 3, 1, 1, pixels));
    std::memcpy(channels, pixels.data(), 8);
    EXPECT_EQ(channels[0], 0x3C00);
}

namespace
{
// One RGBA texel of an image as a plug-in reads the image it was handed: through a
// buffer and a command buffer of its own, the image in the general layout the device
// leaves a copy's destination in.
uint32_t ReadHandedOutTexel(void* native, int32_t x, int32_t y)
{
    const VkDevice vk = GetMetalGlobals().device;
    VkBufferCreateInfo bufferInfo = MakeVk<VkBufferCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO);
    bufferInfo.size = 4;
    bufferInfo.usage = VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    VkBuffer buffer = VK_NULL_HANDLE;
    EXPECT_EQ(vkCreateBuffer(vk, &bufferInfo, nullptr, &buffer), VK_SUCCESS);
    VkMemoryRequirements needs {};
    vkGetBufferMemoryRequirements(vk, buffer, &needs);
    VkMemoryAllocateInfo allocate = MakeVk<VkMemoryAllocateInfo>(VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO);
    // The required size can be larger than the 4 bytes asked for, so the allocation follows the
    // requirements and not the buffer size.
    allocate.allocationSize = needs.size;
    // Host visible memory can be mapped, and host coherent memory needs no explicit invalidate
    // before the CPU reads it.
    allocate.memoryTypeIndex = uint32_t(FindMetalMemoryType(needs.memoryTypeBits,
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT));
    VkDeviceMemory memory = VK_NULL_HANDLE;
    EXPECT_EQ(vkAllocateMemory(vk, &allocate, nullptr, &memory), VK_SUCCESS);
    vkBindBufferMemory(vk, buffer, memory, 0);
    VkCommandPoolCreateInfo poolInfo = MakeVk<VkCommandPoolCreateInfo>(VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO);
    poolInfo.queueFamilyIndex = GetMetalGlobals().queueFamily;
    VkCommandPool pool = VK_NULL_HANDLE;
    vkCreateCommandPool(vk, &poolInfo, nullptr, &pool);
    VkCommandBufferAllocateInfo cmdInfo = MakeVk<VkCommandBufferAllocateInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO);
    cmdInfo.commandPool = pool;
    cmdInfo.commandBufferCount = 1;
    VkCommandBuffer cmd = VK_NULL_HANDLE;
    vkAllocateCommandBuffers(vk, &cmdInfo, &cmd);
    VkCommandBufferBeginInfo begin = MakeVk<VkCommandBufferBeginInfo>(VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO);
    vkBeginCommandBuffer(cmd, &begin);
    // Row length and image height stay zero, which Vulkan takes as tightly packed; the subresource
    // is level 0, layer 0.
    VkBufferImageCopy region {};
    region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
    region.imageOffset = {x, y, 0};
    region.imageExtent = {1, 1, 1};
    vkCmdCopyImageToBuffer(cmd, reinterpret_cast<VkImage>(native), VK_IMAGE_LAYOUT_GENERAL, buffer, 1, &region);
    vkEndCommandBuffer(cmd);
    VkSubmitInfo submit = MakeVk<VkSubmitInfo>(VK_STRUCTURE_TYPE_SUBMIT_INFO);
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    vkQueueSubmit(SedgeMainDisplayRenderQueue(), 1, &submit, VK_NULL_HANDLE);
    // No fence is passed to the submit, so this wait is what guarantees that the copy has finished
    // before the memory is read and the objects are destroyed.
    vkQueueWaitIdle(SedgeMainDisplayRenderQueue());
    void* mapped = nullptr;
    uint32_t texel = 0;
    if (vkMapMemory(vk, memory, 0, 4, 0, &mapped) == VK_SUCCESS)
    {
        std::memcpy(&texel, mapped, 4);
        vkUnmapMemory(vk, memory);
    }
    // Destroying the pool also frees the command buffer allocated from it.
    vkDestroyCommandPool(vk, pool, nullptr);
    vkDestroyBuffer(vk, buffer, nullptr);
    vkFreeMemory(vk, memory, nullptr);
    return texel;
}
}

TEST_F(MetalCopyTest, AHandedOutImageStaysValidWhenTheTextureIsMadeAgain)
{
    // An ID the device does not know yields null.
    EXPECT_EQ(device->GetNativeTexturePointer(12345), nullptr);
    const TextureID id = Upload(4, 4);
    void* before = device->GetNativeTexturePointer(id);
    ASSERT_NE(before, nullptr);
    std::vector<uint8_t> data(4 * 4 * 4, 9);
    // Same ID, size and format: the pointer a plug-in already holds must remain the texture's
    // pointer. The device's own read below sees the 9s at once, before any render pass.
    device->UploadTexture2D(id, 2, data.data(), int32_t(data.size()), 4, 4, 8, 1, 0);
    EXPECT_EQ(device->GetNativeTexturePointer(id), before);
    std::vector<uint8_t> pixels;
    ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 2, 2, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 9);
    // The handed-out image takes the new contents once the next render pass ends, each
    // time the texture is made again.
    Target(Surface(4, 4, 8));
    const float black[4] = {0, 0, 0, 1};
    // The clear gives the device a render pass to end, and the wait lets its work finish before
    // the helper submits commands of its own on the image.
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    device->WaitForGPU();
    // All four bytes of a texel are equal, so the expected word does not depend on byte order.
    EXPECT_EQ(ReadHandedOutTexel(before, 2, 2), 0x09090909u);
    // A second round with another value shows that the image is refreshed on later uploads too,
    // not just the first.
    std::vector<uint8_t> again(4 * 4 * 4, 5);
    device->UploadTexture2D(id, 2, again.data(), int32_t(again.size()), 4, 4, 8, 1, 0);
    device->Clear(kGfxClearColor, black, 1.0f, 0);
    device->WaitForGPU();
    EXPECT_EQ(device->GetNativeTexturePointer(id), before);
    EXPECT_EQ(ReadHandedOutTexel(before, 1, 3), 0x05050505u);
    // Another shape cannot keep the image: the plug-in is told its image is no longer updated.
    storage_tests::LogCapture log;
    std::vector<uint8_t> bigger(8 * 8 * 4, 3);
    device->UploadTexture2D(id, 2, bigger.data(), int32_t(bigger.size()), 8, 8, 8, 1, 0);
    EXPECT_EQ(log.Count("You are reformatting texture, after you got pointer to it"), 1);
    // Texel (7, 7) exists only in the 8 x 8 version, so reading it proves that the texture took
    // the new size.
    ASSERT_TRUE(device->ReadTexturePixels(id, 0, 0, 7, 7, 1, 1, pixels));
    EXPECT_EQ(pixels[0], 3);
    EXPECT_NE(device->GetNativeTexturePointer(id), before);
    EXPECT_NE(device->GetNativeGfxDevice(), nullptr);
}
