#pragma once
// The shell's frame timing: the display-link rate, and the pacer that waits for
// the next frame at that rate on the boot clock (which counts on while the
// machine sleeps). A pacer in manual mode never sleeps: tests tick frames themselves.
#include <cstdint>

// A tick difference at the time base numer/denom in nanoseconds, rounded.
uint64_t ShellTicksToNanoseconds(uint64_t ticks, uint32_t numer, uint32_t denom);

struct FrameRateChoice
{
    int32_t framesPerSecond;
    // Input is drained right after each frame: the display runs at the target rate on a multi-core machine.
    bool pumpInputAfterFrame;
};
// The display-link rate for a requested rate (0 or below: the script's target,
// 30 when it set none) on a display of `displayMax` frames per second.
FrameRateChoice ChooseFrameRate(int32_t requested, int32_t displayMax, int32_t processorCount, int32_t scriptTarget);

class FramePacer
{
public:
    void SetManual(bool manual) { m_Manual = manual; }
    bool IsManual() const { return m_Manual; }
    // Sleeps until one frame at the rate has passed since the previous frame; a
    // late frame starts the next period from now.
    void WaitForNextFrame(int32_t framesPerSecond);
    int64_t GetFrameCount() const { return m_Frames; }

private:
    bool m_Manual = false;
    bool m_Started = false;
    int64_t m_NextNanoseconds = 0;
    int64_t m_Frames = 0;
};
