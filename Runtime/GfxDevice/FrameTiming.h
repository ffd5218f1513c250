#pragma once
// How long recent frames took on the CPU and the GPU. The base manager reports
// nothing; the buffered one keeps the last three presented frames and copies
// them, newest first, into a readable snapshot on request.
#include <cstdint>

#include "Runtime/Threads/Mutex.h"

struct FrameTiming
{
    uint64_t cpuTimePresentCalled = 0;
    double cpuFrameTime = 0.0;
    uint64_t cpuTimeFrameComplete = 0;
    double gpuFrameTime = 0.0;
    float heightScale = 1.0f;
    float widthScale = 1.0f;
    uint32_t syncInterval = 0;
};
static_assert(sizeof(FrameTiming) == 48, "frame timing records are 48 bytes");

class FrameTimingManager
{
public:
    enum { kRingSize = 3 };
    virtual ~FrameTimingManager() {}
    virtual void CaptureFrameTimings() {}
    virtual void CaptureLatestTimings(uint32_t) {}
    virtual float GetVSyncsPerSecond() { return 0.0f; }
    virtual uint64_t GetCpuTimerFrequency() { return 0; }
    virtual uint64_t GetGpuTimerFrequency() { return 0; }

    const FrameTiming* GetLatestTimings() const { return m_Latest; }
    uint32_t GetLatestCount() const { return m_LatestCount; }

protected:
    FrameTiming m_Latest[kRingSize];
    uint32_t m_LatestCount = 0;
};

class FrameTimingManagerBuffered : public FrameTimingManager
{
public:
    void CaptureFrameTimings() override { CaptureLatestTimings(kRingSize); }
    void CaptureLatestTimings(uint32_t maxCount) override;
    // Called by the device right after it presents a frame.
    void RecordFrameTiming();
    void SetScaleAndSyncInterval(uint32_t syncInterval, float widthScale, float heightScale);

protected:
    // The device-specific values of the frame just presented.
    virtual void FillTimingRecord(FrameTiming& out) = 0;

    uint32_t m_SyncInterval = 0;
    float m_WidthScale = 1.0f;
    float m_HeightScale = 1.0f;

private:
    FrameTiming m_Ring[kRingSize];
    uint32_t m_RingIndex = 0;
    uint32_t m_RecordedCount = 0;
    Mutex m_Mutex;
};
