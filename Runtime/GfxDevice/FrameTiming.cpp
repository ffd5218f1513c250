/*
 * Keeps recent frame records in a ring that is filled backwards, so that reading forwards from
 * m_RingIndex yields the newest first; a mutex covers recording, copying and the scale settings.
 */
#include "Runtime/GfxDevice/FrameTiming.h"

void FrameTimingManagerBuffered::RecordFrameTiming()
{
    Mutex::AutoLock lock(m_Mutex);
    // Steps 0, 2, 1, 0; the oldest record is overwritten.
    m_RingIndex = m_RingIndex == 0 ? kRingSize - 1 : m_RingIndex - 1;
    FillTimingRecord(m_Ring[m_RingIndex]);
    if (m_RecordedCount < kRingSize)
        ++m_RecordedCount;
}

void FrameTimingManagerBuffered::CaptureLatestTimings(uint32_t maxCount)
{
    Mutex::AutoLock lock(m_Mutex);
    for (uint32_t i = 0; i < kRingSize; ++i)
        m_Latest[i] = m_Ring[(m_RingIndex + i) % kRingSize];
    m_LatestCount = m_RecordedCount < maxCount ? m_RecordedCount : maxCount;
}

void FrameTimingManagerBuffered::SetScaleAndSyncInterval(uint32_t syncInterval, float widthScale, float heightScale)
{
    Mutex::AutoLock lock(m_Mutex);
    m_SyncInterval = syncInterval;
    m_WidthScale = widthScale;
    m_HeightScale = heightScale;
}
