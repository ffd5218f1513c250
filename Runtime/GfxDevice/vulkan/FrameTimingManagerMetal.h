#pragma once
// CPU and GPU times of presented frames: the CPU side around the present, the GPU
// side from timestamps written at the start and end of each frame's command buffer.
#include <cstdint>

#include "Runtime/GfxDevice/FrameTiming.h"

class FrameTimingManagerMetal : public FrameTimingManagerBuffered
{
public:
    // 100-nanosecond ticks since 1 January 1970.
    static uint64_t Now();
    float GetVSyncsPerSecond() override;
    // Around one present: the time before the present and after the submit.
    void RecordPresent(uint64_t frameStart, uint64_t presentEnd);
    void SetFrameTimingInfo(float a, float b, uint32_t value);
    void SetFrameGpuTime(double seconds) { m_FrameGpuTime = seconds; }
    double GetFrameGpuTime() const { return m_FrameGpuTime; }
    void SetComputeGpuTime(double seconds) { m_ComputeGpuTime = seconds; }
    double GetComputeGpuTime() const { return m_ComputeGpuTime; }

protected:
    void FillTimingRecord(FrameTiming& out) override;

private:
    uint64_t m_PreviousPresentEnd = 0;
    uint64_t m_FrameStart = 0;
    uint64_t m_PresentEnd = 0;
    float m_Pair[2] = {0, 0};
    uint32_t m_Value = 0;
    double m_FrameGpuTime = 0.0;
    double m_ComputeGpuTime = 0.0;
};
