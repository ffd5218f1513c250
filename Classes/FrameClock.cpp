/*
 * Converts ticks, picks the frame rate and paces frames against absolute boot-clock deadlines that
 * FramePacer carries from one call to the next.
 */
#include "Classes/FrameClock.h"

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace
{
int64_t BootTimeNanoseconds()
{
    timespec now {};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

}

uint64_t ShellTicksToNanoseconds(uint64_t ticks, uint32_t numer, uint32_t denom)
{
    if (denom == 0)
        return 0;
    // One tick at 125/3 is 41.67, rounded to 42.
    return uint64_t(double(ticks) * (double(numer) / double(denom)) + 0.5);
}

FrameRateChoice ChooseFrameRate(int32_t requested, int32_t displayMax, int32_t processorCount, int32_t scriptTarget)
{
    const int32_t max = displayMax > 0 ? displayMax : 60;
    int32_t fps = requested;
    if (fps <= 0)
        fps = scriptTarget >= 1 ? scriptTarget : 30;
    // The uncapped rate is compared, so 120 on a 60 display runs at 60 and still pumps input.
    return {std::min(max, fps), fps >= max && processorCount > 1};
}

void FramePacer::WaitForNextFrame(int32_t framesPerSecond)
{
    ++m_Frames;
    if (m_Manual)
        return;
    const int64_t period = 1000000000 / std::max(1, framesPerSecond);
    const int64_t now = BootTimeNanoseconds();
    if (!m_Started)
    {
        m_Started = true;
        m_NextNanoseconds = now;
    }
    // Stepping from the previous deadline keeps small oversleeps from adding up.
    m_NextNanoseconds += period;
    if (m_NextNanoseconds <= now)
    {
        m_NextNanoseconds = now;
        return;
    }
    timespec until {time_t(m_NextNanoseconds / 1000000000), long(m_NextNanoseconds % 1000000000)};
    // The deadline is absolute, so resuming after a signal does not lengthen the wait.
    while (clock_nanosleep(CLOCK_BOOTTIME, TIMER_ABSTIME, &until, nullptr) == EINTR)
    {
    }
}
