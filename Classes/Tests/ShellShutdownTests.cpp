// The engine's shutdown as the shell runs it, in a process of its own (it tears
// the whole engine down): a threaded device's render thread, with geometry work
// still in its queue, is gone before the job system is destroyed.
#include <gtest/gtest.h>

#include <atomic>

#include "Classes/LibEntryPoint.h"
#include "Runtime/GfxDevice/GeometryJob.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobSystem.h"

namespace
{
struct PendingJob
{
    GeometryJobOutput output {};
    std::atomic<bool> ran {false};
    bool jobSystemAlive = false;
};

void RunPendingJob(void* user)
{
    PendingJob* job = static_cast<PendingJob*>(user);
    job->jobSystemAlive = GetJobQueue() != nullptr;
    job->ran = true;
}

// What the graphics shutdown finds when it starts.
GfxDeviceClient* s_Client = nullptr;
bool s_RenderThreadLeft = true;
bool s_JobSystemLeft = true;

void AtGraphicsShutdown()
{
    s_RenderThreadLeft = s_Client->IsThreaded();
    s_JobSystemLeft = GetJobQueue() != nullptr;
}
}

TEST(ShellShutdown, TheRenderThreadStopsBeforeTheJobSystemGoes)
{
    if (GetJobQueue() == nullptr)
        InitializeJobSystem();
    gfxtest::DeviceArrangement arrangement(kGfxThreadingModeThreaded);
    s_Client = arrangement.Client();
    ASSERT_NE(nullptr, s_Client);
    ASSERT_TRUE(s_Client->IsThreaded());
    GfxDeviceCleanupCallbacks().Register(&AtGraphicsShutdown);

    // The last frame's geometry job, still waiting for the render thread to schedule it.
    GfxDevice& device = *arrangement.device;
    PendingJob job;
    GeometryJobRequest request;
    request.jobIndex = GetGeometryJobSet().NextJobIndex(device);
    request.userData = &job;
    int32_t jobIndex = request.jobIndex;
    device.ScheduleGeometryJobs(RunPendingJob, &request, 1);
    device.WaitOnGeometryJob(jobIndex);

    SedgeShutdownEngine();

    EXPECT_TRUE(job.ran);
    EXPECT_TRUE(job.jobSystemAlive);
    EXPECT_FALSE(s_JobSystemLeft);
    EXPECT_FALSE(s_RenderThreadLeft) << "the render thread outlived the job system";
    GfxDeviceCleanupCallbacks().Unregister(&AtGraphicsShutdown);
}
