/*
 * Builds frame timing records from the times around each present and the GPU seconds set
 * separately. RecordPresent stores its times first because FillTimingRecord reads them from
 * members.
 */
#include "Runtime/GfxDevice/vulkan/FrameTimingManagerMetal.h"

#include "Runtime/Utilities/DateTime.h"

// The engine clock's ticks since 1970.
uint64_t FrameTimingManagerMetal::Now() { return uint64_t(GetCurrentTimeTicks() - kTicksUnixEpochOffset); }

// Headless there is no display list entry for the main display.
float FrameTimingManagerMetal::GetVSyncsPerSecond() { return 60.0f; }

void FrameTimingManagerMetal::RecordPresent(uint64_t frameStart, uint64_t presentEnd)
{
    m_FrameStart = frameStart;
    m_PresentEnd = presentEnd;
    RecordFrameTiming();
    // Moved on only after the record is made, since the CPU frame time is measured from the
    // previous value.
    m_PreviousPresentEnd = presentEnd;
}

void FrameTimingManagerMetal::SetFrameTimingInfo(float a, float b, uint32_t value)
{
    m_Pair[0] = a;
    m_Pair[1] = b;
    m_Value = value;
}

void FrameTimingManagerMetal::FillTimingRecord(FrameTiming& out)
{
    // The first present has no earlier one, so its span starts at its own frame start.
    if (m_PreviousPresentEnd == 0)
        m_PreviousPresentEnd = m_FrameStart;
    out.cpuTimePresentCalled = m_FrameStart;
    // Ticks of 100 ns become milliseconds: 166,000 ticks give 16.6.
    out.cpuFrameTime = double(m_PresentEnd - m_PreviousPresentEnd) / 10000.0;
    out.cpuTimeFrameComplete = m_PresentEnd;
    out.gpuFrameTime = (m_FrameGpuTime + m_ComputeGpuTime) * 1000.0;
    out.heightScale = m_Pair[1];
    out.widthScale = m_Pair[0];
    out.syncInterval = m_Value;
}
