// Mip streaming: levels from cameras and renderer bounds, the fit into the budget
// (least important first, priorities held back pass by pass), the request list,
// and the manager reloading streamed textures with the chosen mip skip.
#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>

#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Graphics/Texture2D.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/VirtualFileSystem/Tests/TestFolder.h"

namespace
{
StreamingTextureRecord Record(int size, int priority, bool used, int loaded = 0)
{
    StreamingTextureRecord r;
    r.texelCount = float(size) * float(size);
    r.priority = int8_t(priority);
    r.usedByRenderer = used;
    r.requestedLevel = r.loadedLevel = uint8_t(loaded);
    int64_t running = 0;
    for (int level = StreamingTextureRecord::kChainLevels - 1; level >= 0; --level)
    {
        const int s = std::max(size >> level, 1);
        running += int64_t(s) * s * 4;
        r.chainSize[level] = int32_t(running);
    }
    return r;
}

StreamingCameraRecord MakeCamera(float x) { return StreamingCameraRecord { Vector3f(x, 0, 0), 60.0f, 512.0f, 0.0f, 1.0f }; }

StreamingRendererRecord MakeRenderer(float x, std::initializer_list<int> textures)
{
    StreamingRendererRecord r;
    r.center = Vector3f(x, 0, 0);
    r.extents = Vector3f(1, 1, 1);
    r.active = true;
    for (int t : textures)
        r.refs.push_back({ t, 1.0f });
    return r;
}

TextureStreamingJobData Job(std::vector<StreamingTextureRecord> textures, int64_t budget)
{
    TextureStreamingJobData d;
    d.textures = std::move(textures);
    d.active.assign(d.textures.size(), 1);
    d.budget = budget;
    d.maxLevel = 4;
    return d;
}

int64_t TargetTotal(const TextureStreamingJobData& d)
{
    int64_t total = d.nonStreamingMemory;
    for (size_t t = 0; t < d.textures.size(); ++t)
        total += d.textures[t].ChainAt(d.merged[t].targetLevel);
    return total;
}
} // namespace

TEST(TextureStreamingJobTest, LevelsFromCamerasAndRenderers)
{
    // Texture 0 is seen from inside its renderer, 1 from far away, 2 by no renderer.
    TextureStreamingJobData d = Job({ Record(256, 0, true), Record(256, 0, true), Record(256, 0, false) }, 1ll << 30);
    d.renderers = { MakeRenderer(0, { 0 }), MakeRenderer(1000, { 1 }) };
    d.cameras = { MakeCamera(0.5f) };
    RunTextureStreamingJob(d);
    EXPECT_EQ(d.merged[0].desiredLevel, 0);  // camera inside the bounds
    EXPECT_EQ(d.merged[1].desiredLevel, 4);  // far: clamped to the max level
    EXPECT_EQ(d.merged[2].desiredLevel, 0);  // unused: full resolution (master limit)
    // Within budget, detail already loaded is kept: nothing to request.
    EXPECT_EQ(d.merged[1].targetLevel, 0);
    EXPECT_EQ(d.requestCount, 0);
    // A texture loaded coarser than it needs is asked to load finer.
    d.textures[0].requestedLevel = d.textures[0].loadedLevel = 4;
    RunTextureStreamingJob(d);
    EXPECT_EQ(d.merged[0].targetLevel, 0);
    ASSERT_EQ(d.requestCount, 1);
    EXPECT_EQ(d.requests[0], 0);
    d.textures[0].requestedLevel = d.textures[0].loadedLevel = 0;

    // Without cameras textures used by renderers stay at the max level.
    d.cameras.clear();
    d.slices.clear();
    RunTextureStreamingJob(d);
    EXPECT_EQ(d.merged[0].desiredLevel, 4);
    EXPECT_EQ(d.merged[2].desiredLevel, 0);

    // A forced level wins over the camera.
    d.cameras = { MakeCamera(0.5f) };
    d.textures[0].forcedLevel = 3;
    RunTextureStreamingJob(d);
    EXPECT_EQ(d.merged[0].desiredLevel, 3);
}

TEST(TextureStreamingJobTest, MipStreamingUnderABudget)
{
    // Four 256x256 textures all wanted at level 0 (camera inside every renderer);
    // texture 3 has priority 2, the others 0, and texture 0 is the nearest.
    std::vector<StreamingTextureRecord> textures = { Record(256, 0, true), Record(256, 0, true), Record(256, 0, true),
        Record(256, 2, true) };
    const int64_t full = textures[0].ChainAt(0);
    TextureStreamingJobData d = Job(textures, full * 2);
    d.renderers = { MakeRenderer(0, { 0 }), MakeRenderer(1.5f, { 1 }), MakeRenderer(1.7f, { 2 }), MakeRenderer(1.9f, { 3 }) };
    d.cameras = { MakeCamera(0.0f) };
    RunTextureStreamingJob(d);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(d.merged[t].desiredLevel, 0) << t;
    EXPECT_EQ(d.desiredMemory, full * 4);
    EXPECT_LE(TargetTotal(d), d.budget);
    // Priority 2 is held back for two passes: the three others give up levels first.
    EXPECT_EQ(d.merged[3].targetLevel, 0);
    for (int t = 0; t < 3; ++t)
        EXPECT_GE(d.merged[t].targetLevel, 1) << t;
    // The least important (farthest) of equal priority loses at least as much as the nearer.
    EXPECT_GE(d.merged[2].targetLevel, d.merged[0].targetLevel);

    // A budget nothing fits into: every target stops at the max level, never beyond.
    d.budget = 1;
    RunTextureStreamingJob(d);
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(d.merged[t].targetLevel, 4) << t;

    // Requests: loads of what fits from the important end, unloads from the other to make room.
    d = Job({ Record(256, 0, true, 4), Record(256, 0, true, 0) }, full + textures[0].ChainAt(4));
    d.renderers = { MakeRenderer(0, { 0 }), MakeRenderer(1000, { 1 }) };
    d.cameras = { MakeCamera(0.0f) };
    RunTextureStreamingJob(d);
    EXPECT_EQ(d.merged[0].targetLevel, 0);
    EXPECT_EQ(d.merged[1].targetLevel, 4);
    ASSERT_EQ(d.requestCount, 2);
    EXPECT_EQ(d.requests[0], 1); // the unload first: the load does not fit before it
    EXPECT_EQ(d.requests[1], 0);
}

namespace
{
struct StreamingManagerTest : texturetest::TextureDeviceTest
{
    static TextureStreamingQualityValues Quality()
    {
        TextureStreamingQualityValues v;
        v.active = true;
        v.maxLevelReduction = 3;
        v.memoryBudgetMB = 1.0f;
        return v;
    }
    static std::vector<StreamingTextureUse>& Uses()
    {
        static std::vector<StreamingTextureUse> uses;
        return uses;
    }
    static void RendererSource(Renderer*, bool, StreamingRendererInfo& out)
    {
        out.active = true;
        out.worldBounds = AABB(Vector3f(0, 0, 0), Vector3f(1, 1, 1));
        out.textures = Uses();
    }
    static void CameraSource(std::vector<StreamingCameraRecord>& cameras) { cameras.push_back(MakeCamera(0.0f)); }

    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        EnsureVirtualFileSystem();
        SetTextureStreamingQualitySource(Quality);
        SetTextureStreamingRendererSource(RendererSource);
        SetTextureStreamingCameraSource(CameraSource);
    }
    void TearDown() override
    {
        TextureStreamingManager& m = GetTextureStreamingManager();
        m.SetActive(false);
        m.RemoveRenderer(reinterpret_cast<Renderer*>(this));
        Uses().clear();
        SetTextureStreamingQualitySource(nullptr);
        SetTextureStreamingRendererSource(nullptr);
        SetTextureStreamingCameraSource(nullptr);
        TextureDeviceTest::TearDown();
    }
    // A 256x256 RGBA32 texture with a full chain whose pixels lie in a stream file.
    Texture2D* StreamingTexture(const char* name, int priority)
    {
        Texture2D* texture = Make<Texture2D>();
        EXPECT_TRUE(texture->CreatePixelStorage(256, 256, kTexFormatRGBA32, Texture2D::kMipChain, 1, 0));
        const std::string bytes(texture->GetImageByteSize(), char(priority + 1));
        folder.WriteFile(name, bytes);
        texture->ReleasePixelData();
        StreamingInfo info;
        info.size = uint32_t(bytes.size());
        info.path = name;
        EXPECT_TRUE(texture->SetStreamedData(info, folder.Item("level0").c_str()));
        texture->SetStreamingMipmaps(true, priority);
        texture->AwakeFromLoad(kDidLoadThreaded);
        return texture;
    }
    void Frame()
    {
        GetTextureStreamingManager().Update();
        GetTextureStreamingManager().Sync();
        // Every read queued this frame reaches the device before the next one.
        AsyncUploadManager& uploads = GetAsyncUploadManager();
        uploads.TimeSlicedUpdate(*device, 100, {});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (uploads.GetInFlightCount() != 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        uploads.TimeSlicedUpdate(*device, 100, {});
    }
    TestFolder folder;
};
} // namespace

TEST_F(StreamingManagerTest, TexturesReloadAtTheLevelsTheBudgetAllows)
{
    TextureStreamingManager& m = GetTextureStreamingManager();
    m.SetMemoryBudget(1.0f);
    m.SetActive(true);
    ASSERT_TRUE(m.IsActive());
    Texture2D* low = StreamingTexture("low.resS", 0);
    Texture2D* high = StreamingTexture("high.resS", 5);
    // A new streaming texture starts at the coarsest allowed level.
    EXPECT_EQ(m.GetLoadedMipLevel(low), 3);
    EXPECT_NE(Lines("UploadTexture2D").at(0).find("32x32"), std::string::npos) << Lines("UploadTexture2D")[0];

    Uses() = { { low, 1.0f }, { high, 1.0f } };
    m.AddRenderer(reinterpret_cast<Renderer*>(this));
    // Both want level 0 (the camera is inside the bounds); two full chains (2 x 349,524 bytes) fit 1 MB.
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ(m.GetLoadedMipLevel(high), 0);
    EXPECT_EQ(m.GetLoadedMipLevel(low), 0);

    // Half a megabyte: the high-priority texture keeps full resolution, the other gives up levels.
    m.SetMemoryBudget(0.5f);
    for (int i = 0; i < 8; ++i)
        Frame();
    EXPECT_EQ(m.GetLoadedMipLevel(high), 0);
    EXPECT_GE(m.GetLoadedMipLevel(low), 1);
    EXPECT_LE(m.GetCurrentMemory(), m.GetMemoryBudget());
    const auto uploads = Lines("UploadTexture2D");
    EXPECT_NE(uploads.back().find("128x128"), std::string::npos) << uploads.back();

    // A budget of 0 stops streaming and brings every texture back to full resolution.
    m.SetMemoryBudget(0.0f);
    EXPECT_FALSE(m.IsActive());
    for (int i = 0; i < 4; ++i)
        Frame();
    EXPECT_EQ(m.GetLoadedMipLevel(low), 0);
}

TEST(TextureStreamingBudget, StoredBudgetsOutsideTheByteRangeSaturate)
{
    TextureStreamingManager& m = GetTextureStreamingManager();
    const int64_t before = m.GetMemoryBudget();
    const struct { float megabytes; int64_t bytes; } cases[] = {
        { 1.5f, 1572864 },
        { -1.78e38f, 0 },
        { std::numeric_limits<float>::quiet_NaN(), 0 },
        { 1e30f, std::numeric_limits<int64_t>::max() },
        { std::numeric_limits<float>::infinity(), std::numeric_limits<int64_t>::max() },
    };
    for (const auto& c : cases)
    {
        m.SetMemoryBudget(c.megabytes);
        EXPECT_EQ(m.GetMemoryBudget(), c.bytes) << c.megabytes;
    }
    m.SetMemoryBudget(float(double(before) / (1024.0 * 1024.0)));
    EXPECT_EQ(m.GetMemoryBudget(), before);
}
