// Asynchronous texture creation on the OpenGL ES device (Mesa llvmpipe): a device
// that makes texture resources on job threads and finishes them on its own
// thread gives a streamed texture the same pixels, sampled by a draw, as the
// ordinary upload does; also when the texture's ID already holds a texture and
// the resource is made under a fresh ID and moved over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GfxResourceIDMap.h"
#include "Runtime/GfxDevice/opengles/Tests/GLESTestSupport.h"
#include "Runtime/Graphics/AsyncUploadManager.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Tests/TexturedDrawScenario.h"
#include "Runtime/Graphics/TextureUpload.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
using rendertargetscenario::kSize;
using rendertargetscenario::Step;

// The OpenGL ES device with asynchronous creation: a resource keeps the pixels
// (made or uploaded on a job thread) and becomes a GL texture when committed.
struct AsyncCreatingGLES : GfxDeviceGLES
{
    using GfxDeviceGLES::GfxDeviceGLES;
    // Created by CreateTextureResource and deleted by CommitTextureResource. Up to the commit it
    // holds plain memory and no GL object, which is what lets job threads fill it.
    struct Resource : GfxTextureResource
    {
        int32_t width = 0, height = 0, mipCount = 0;
        uint32_t format = 0;
        std::vector<uint8_t> pixels;
        JobFence fence;
    };
    // Reports two flags for a 2D texture: whether the ID already has a resource, and whether the
    // pixel data is to be supplied in a separate step. Other dimensions are declined, and out is
    // then left unwritten.
    bool QueryAsyncTextureCreation(TextureID id, int32_t dimension, int32_t, int32_t, uint32_t, uint8_t out[2]) override
    {
        if (dimension != kTexDim2D)
            return false;
        out[0] = GetTextureIDMap().GetResource(id) != nullptr ? 1 : 0;
        out[1] = separate ? 1 : 0;
        return true;
    }
    // Makes no GL call; it records what the commit will need.
    GfxTextureResource* CreateTextureResource(TextureID id, int32_t, const TextureUploadData& record, uint32_t format,
        int32_t, uint32_t flags) override
    {
        Resource* r = new Resource();
        r->textureID = id;
        r->width = record.width;
        r->height = record.height;
        // Only the mips present in the record count: 5 mips with 2 skipped gives 3.
        r->mipCount = record.mipCount - record.skippedMips;
        r->format = format;
        // Without the flag the bytes are copied now, so the resource does not depend on the
        // record's memory later. With it, pixels stays empty until UploadTextureResourceData fills
        // it.
        if ((flags & kTextureUploadSeparateData) == 0)
            r->pixels.assign(record.data, record.data + record.dataSize);
        return r;
    }
    // Hands out the address of the fence inside the resource, which is valid only until the commit
    // deletes that resource.
    bool BeginTextureResourceUpload(GfxTextureResource* resource, JobFence*& slot) override
    {
        slot = &static_cast<Resource*>(resource)->fence;
        return true;
    }
    void UploadTextureResourceData(GfxTextureResource* resource, const TextureUploadData& record) override
    {
        static_cast<Resource*>(resource)->pixels.assign(record.data, record.data + record.dataSize);
    }
    // The single step that touches GL, so it belongs on the device's thread, and the pixels must
    // be complete by then. It goes through the ordinary UploadTexture2D under the resource's own
    // ID, then frees the resource; the pointer must not be used afterwards.
    void CommitTextureResource(GfxTextureResource* resource) override
    {
        Resource* r = static_cast<Resource*>(resource);
        UploadTexture2D(r->textureID, kTexDim2D, r->pixels.data(), int32_t(r->pixels.size()), r->width, r->height,
            int32_t(r->format), r->mipCount, 0);
        ++commits;
        delete r;
    }
    // Counts the call and leaves the work to the base device.
    void MoveTextureResource(int32_t dimension, TextureID destination, TextureID source) override
    {
        ++moves;
        GfxDeviceGLES::MoveTextureResource(dimension, destination, source);
    }
    // Set by the test before each round and read in QueryAsyncTextureCreation.
    bool separate = false;
    int commits = 0;
    int moves = 0;
};

// Builds the device by placement new in 64-byte aligned memory. If Init fails, the destructor is
// called by hand before the memory is freed, because a plain delete would not match this
// allocation; the caller gets null.
GfxDevice* CreateAsyncCreatingGLES(int32_t renderer)
{
    void* memory = SEDGE_MALLOC_ALIGNED(kMemGfxDevice, sizeof(AsyncCreatingGLES), 64);
    AsyncCreatingGLES* device = new (memory) AsyncCreatingGLES(renderer);
    if (!device->Init(kGLContextLevelES30))
    {
        device->~AsyncCreatingGLES();
        SEDGE_FREE(kMemGfxDevice, memory);
        return nullptr;
    }
    return device;
}

// Runs updates until the upload completes, for at most 20 seconds, yielding so that job threads
// can make progress. Completion is asked once more at the end, so a timeout returns false and the
// test fails instead of hanging.
bool Drain(GfxDevice& device, const AsyncUploadHandle& handle)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!AsyncUploadManager::IsComplete(handle) && std::chrono::steady_clock::now() < deadline)
    {
        GetAsyncUploadManager().TimeSlicedUpdate(device, 50, {});
        std::this_thread::yield();
    }
    return AsyncUploadManager::IsComplete(handle);
}
} // namespace

// The first step is the reference drawn from an ordinary upload; each streamed round is drawn into
// the same target and compared with it byte for byte.
TEST(AsyncTextureCreationGLES, StreamedTexturesSampleAsUploadedOnes)
{
    gameobject_test::EnsureEngine();
    EnsureVirtualFileSystem();
    TestFolder folder;
    ASSERT_TRUE(folder.IsValid());
    glestest::DeviceFixture fixture(kShellRenderingAPIGLES32, kSize, kSize, 0, CreateAsyncCreatingGLES);
    ASSERT_NE(nullptr, fixture.device);
    AsyncCreatingGLES& device = static_cast<AsyncCreatingGLES&>(fixture.GLES());
    // Declared outside the block below, so the read-back pixels outlive the scene that drew them.
    std::vector<Step> steps;
    {
        texturetest::ScenarioScope scope(fixture.device);
        SetShaderBlobRenderer(kGfxRendererOpenGLES3x);
        Shader* shader = drawtest::LoadShader("Test/TextureSample", texturedquad::kSampleProgram.c_str(),
            texturedquad::kSampleProgram.size());
        Material* material = Material::CreateMaterial(shader, 0);
        texturedquad::Quad whole(device);
        // The current drawer is shared state that keeps pointers to the local quad and the
        // material, so it has to be reset before either goes away.
        textureddrawscenario::CurrentDrawer() = textureddrawscenario::Drawer{&device, material, &whole};
        device.BeginFrame();
        RenderBufferManager::Textures& pool = GetRenderBufferManager()->GetTextures();
        RenderTexture* target = pool.GetTempBufferBySize(kSize, kSize, 0, rendertargetscenario::kFormatRGBA8, 0, 1);

        // The ordinary upload of the gradient.
        Texture2D* gradient = rendertargetscenario::MakeGradient(device);
        // Both textures use nearest filtering, which keeps blended texels out of the exact
        // comparison.
        gradient->GetSettings().m_FilterMode = kTexFilterNearest;
        gradient->ApplySettings();
        textureddrawscenario::DrawInto(*gradient, *target);
        steps.push_back(rendertargetscenario::ReadBack(device, "ordinary"));

        // The same pixels from a stream file, created asynchronously.
        const std::string pixels(reinterpret_cast<const char*>(gradient->GetWritableImageData(0)),
            gradient->GetImageByteSize());
        // Sixteen filler bytes precede the pixels, matching info.offset below; a read that ignored
        // the offset would bring 'x' bytes into the image.
        folder.WriteFile("level0.resS", std::string(16, 'x') + pixels);
        Texture2D* streamed = Object::Produce<Texture2D>();
        streamed->Reset();
        ASSERT_TRUE(streamed->CreatePixelStorage(kSize, kSize, kTexFormatRGBA32, 0, 1, 1));
        streamed->ReleasePixelData();
        streamed->GetSettings().m_FilterMode = kTexFilterNearest;
        StreamingInfo info;
        info.offset = 16;
        info.size = uint32_t(pixels.size());
        info.path = "level0.resS";
        ASSERT_TRUE(streamed->SetStreamedData(info, folder.Item("level0").c_str()));
        struct Round { bool separate; const char* name; };
        // The order of the rounds matters: the first leaves a texture under the ID, so the second
        // finds it occupied and takes the path that moves the resource. Swapping them would pair
        // the separate upload with the unoccupied ID.
        for (const Round round : { Round{ false, "async" }, Round{ true, "async-separate-moved" } })
        {
            device.separate = round.separate;
            ASSERT_TRUE(streamed->RequestStreamedUpload(0, false));
            ASSERT_TRUE(Drain(device, streamed->GetUploadHandle()));
            // Red first, so that a draw that samples nothing shows.
            RenderTexture::SetActive(target);
            const float red[4] = { 1, 0, 0, 1 };
            device.Clear(kGfxClearColor, red, 1.0f, 0);
            textureddrawscenario::DrawInto(*streamed, *target);
            steps.push_back(rendertargetscenario::ReadBack(device, round.name));
        }

        // The target is deactivated before it returns to the pool.
        RenderTexture::SetActive(nullptr);
        device.EndFrame();
        pool.ReleaseTempBuffer(target);
        // Drops the pointers to the quad and the material before both are released.
        textureddrawscenario::CurrentDrawer() = textureddrawscenario::Drawer();
        whole.Release(device);
        DeleteObjectAndUnregister(streamed);
        DeleteObjectAndUnregister(gradient);
        DestroyObjectImmediate(material);
        DestroyObjectImmediate(shader);
        SetShaderBlobRenderer(kGfxRendererNull);
    }
    // Both rounds made their texture as a resource; the second under a fresh ID, moved over.
    EXPECT_EQ(device.commits, 2);
    EXPECT_EQ(device.moves, 1);
    // Asserted rather than expected, because the code below indexes the steps.
    ASSERT_EQ(steps.size(), 3u);
    for (size_t i = 1; i < steps.size(); ++i)
        EXPECT_TRUE(steps[i].rgba == steps[0].rgba) << steps[i].name;
    // And they are the gradient, not an empty target.
    const uint8_t* texel = &steps[0].rgba[(size_t(10) * kSize + 5) * 4];
    // The texel is column 5 of row 10, at four bytes per texel. Fixed values are needed because
    // three equally blank images would pass the comparison above.
    EXPECT_EQ(texel[0], 20);
    EXPECT_EQ(texel[1], 40);
    EXPECT_EQ(texel[2], 64);
}
