// GPU fences (pending until the device reports them passed, recycled by the last
// release, pools that grow) and the surface -> render texture map.
#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/GfxDevice/GPUFence.h"
#include "Runtime/GfxDevice/RenderTextureMap.h"
#include "Runtime/GfxDevice/recording/GfxDeviceRecording.h"

namespace
{
// Fences up to `completed` have passed; released device values are kept.
class FenceDevice : public GfxDeviceRecording
{
public:
    // Atomic because the threaded test polls it from the frame thread while other threads are
    // running.
    std::atomic<uint32_t> completed {0};
    std::mutex mutex;
    std::vector<uint32_t> released;
    // A fence passes once its value is at or below the mark, so with completed at 4 the value 5 is
    // still pending, and 10 passes both 5 and 7.
    bool HasGPUFencePassed(uint32_t fence) override { return fence <= completed.load(); }
    // The last release of a fence may come from a worker or from the frame thread, so the list
    // needs the lock. Tests read the list unlocked, but only when no other thread is running.
    void ReleaseGPUFence(uint32_t fence) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        released.push_back(fence);
    }
};

struct FenceTest : ::testing::Test
{
    FenceDevice* device = nullptr;
    void SetUp() override
    {
        device = SEDGE_NEW(FenceDevice, kMemGfxDevice)();
        SetApiGfxDevice(device);
        GPUFenceManager::Destroy();  // without a manager: nothing
        GPUFenceManager::Create();
    }
    void TearDown() override
    {
        // The manager goes while its device is still registered, and the global pointer is cleared
        // before the device is deleted, so it never dangles.
        GPUFenceManager::Destroy();
        SetApiGfxDevice(nullptr);
        SEDGE_DELETE(device, kMemGfxDevice);
    }
    GPUFenceManager& Manager() { return *GPUFenceManager::Get(); }
};
}

TEST_F(FenceTest, PendingAcrossFramesUntilPassedThenRecycled)
{
    GPUFence* a = Manager().CreateFence(0);
    ASSERT_NE(nullptr, a);
    EXPECT_EQ(0, a->pool);
    EXPECT_EQ(1, a->references.load());
    a->deviceValue = 5;
    device->completed = 4;
    Manager().ProcessPending();
    Manager().ProcessPending();  // tested again every frame
    EXPECT_EQ(1, a->passCount.load());
    EXPECT_TRUE(device->released.empty());

    // A second holder keeps the record after it passed.
    GPUFence* b = Manager().CreateFence(1);
    // Now there are two references: ProcessPending drops one when 7 passes, and this one keeps the
    // record out of the pool until ReleaseFence.
    b->references.fetch_add(1);
    b->deviceValue = 7;
    device->completed = 10;
    Manager().ProcessPending();
    EXPECT_EQ(2, a->passCount.load());
    EXPECT_EQ(0u, a->deviceValue.load());
    EXPECT_EQ(2, b->passCount.load());
    EXPECT_EQ(1, b->references.load());
    // Value 7 has passed as well, but the device gets a value back only with the last release, so
    // just 5 is here.
    EXPECT_EQ(std::vector<uint32_t>{5}, device->released);
    Manager().ReleaseFence(b);
    EXPECT_EQ((std::vector<uint32_t>{5, 7}), device->released);
    EXPECT_EQ(1, b->pool);
}

TEST_F(FenceTest, PoolsGrowPastTheirRecords)
{
    // The set folds duplicates together, so a size of 40 proves that no record was handed out
    // twice.
    std::set<GPUFence*> fences;
    for (int i = 0; i < 40; ++i)
        fences.insert(Manager().CreateFence(0));
    EXPECT_EQ(40u, fences.size());
    ASSERT_EQ(0u, fences.count(nullptr));
    // The device value is still 0 and the device would call 0 passed, so the manager itself must
    // treat 0 as not inserted.
    Manager().ProcessPending();  // not inserted yet: still pending
    for (GPUFence* fence : fences)
    {
        EXPECT_EQ(1, fence->references.load());
        fence->deviceValue = 1;
    }
    device->completed = 1;
    Manager().ProcessPending();
    for (GPUFence* fence : fences)
        EXPECT_EQ(0, fence->references.load());
    // The records come back from the pool they were returned to.
    GPUFence* again = Manager().CreateFence(0);
    EXPECT_EQ(1u, fences.count(again));
    EXPECT_EQ(0u, again->deviceValue.load());
    // Completed is still 1, so this pass also recycles the last record before the manager is
    // destroyed.
    again->deviceValue = 1;
    Manager().ProcessPending();
}

TEST_F(FenceTest, CreateAndReleaseFromSeveralThreadsWhileFramesEnd)
{
    // Far above the highest value used, 2000, so a fence can be recycled the moment its value is
    // set.
    device->completed = 1000000;
    std::atomic<bool> done {false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([this, t] {
            for (int i = 0; i < 2000; ++i)
            {
                GPUFence* fence = Manager().CreateFence((t + i) & 1);
                // The reference has to be taken before the value is set. Otherwise ProcessPending
                // could drop the only reference and recycle the record before ReleaseFence runs.
                fence->references.fetch_add(1);  // the holder's own reference, as the client takes it
                fence->deviceValue = uint64_t(i + 1);  // inserted
                Manager().ReleaseFence(fence);
            }
        });
    std::thread frames([&] {
        while (!done.load())
            Manager().ProcessPending();
    });
    for (std::thread& thread : threads)
        thread.join();
    done = true;
    frames.join();
    // Collects fences that were inserted after the frame thread's last pass.
    Manager().ProcessPending();
    Manager().ProcessPending();
    // Four threads of 2000 fences each: a lost release gives fewer, a double release more.
    EXPECT_EQ(8000u, device->released.size());
}

TEST(GfxRenderTextureMap, SurfacesFindTheirOwnersWhileTheMapExists)
{
    RenderSurfaceBase colour {}, depth {};
    RenderTexture* owner = reinterpret_cast<RenderTexture*>(&colour);  // only compared
    RenderTexture* other = reinterpret_cast<RenderTexture*>(&depth);
    RenderTextureMap::Insert(&colour, owner);  // before Create: ignored
    RenderTextureMap::Create();
    EXPECT_EQ(nullptr, RenderTextureMap::Find(&colour));
    RenderTextureMap::Insert(&colour, owner);
    RenderTextureMap::Insert(nullptr, owner);
    RenderTextureMap::Insert(&depth, owner);
    RenderTextureMap::Insert(&depth, other);  // overwrites
    EXPECT_EQ(owner, RenderTextureMap::Find(&colour));
    EXPECT_EQ(other, RenderTextureMap::Find(&depth));
    EXPECT_EQ(nullptr, RenderTextureMap::Find(nullptr));
    RenderTextureMap::Erase(&colour);
    // Erasing a surface that is no longer mapped has no effect.
    RenderTextureMap::Erase(&colour);
    EXPECT_EQ(nullptr, RenderTextureMap::Find(&colour));
    RenderTextureMap::Destroy();
    // The depth entry was never erased, so null here shows that lookups survive the loss of the
    // whole map.
    EXPECT_EQ(nullptr, RenderTextureMap::Find(&depth));
    RenderTextureMap::Destroy();
}
