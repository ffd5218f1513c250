#pragma once
// What a device's present hands the shell (the application controller's
// callbackPresent): the same record from either device.
#include <cstdint>

// The record the device fills before it calls the shell's present callback
// (nine u64, two i32, one u64, three i32, one u64, eight i32, natural
// alignment). The shell passes it on and reads none of it.
// Its timing is in 100-nanosecond ticks, times counted from start-up.
struct SedgeFrameStats
{
    uint64_t cpuTimePresentCalled = 0;
    // From the previous present (or the device's frame-time baseline, when
    // later) to this one: the whole frame as the CPU saw it.
    uint64_t cpuFrameTime = 0;
    // When the previous frame's present returned.
    uint64_t cpuTimeFrameComplete = 0;
    // The GPU's time of the newest frame whose timer query has answered (the
    // GPU runs behind: that is frame gpuTimedFrame); 0 without timer queries.
    uint64_t gpuFrameTime = 0;
    uint64_t gpuTimedFrame = 0;
    uint64_t cpuRenderThreadTime = 0;
    uint64_t cpuBatchTime = 0;
    uint64_t triangles = 0;
    uint64_t vertices = 0;
    int32_t frameTimingSyncInterval = 0;
    int32_t drawCalls = 0;
    uint64_t presentedFrames = 0;
    int32_t batches = 0;
    int32_t renderTargetSwitches = 0;
    int32_t reserved0 = 0;
    uint64_t reserved1 = 0;
    int32_t reserved2[8] = {};
};
static_assert(sizeof(SedgeFrameStats) == 144, "the frame-statistics record is 144 bytes");

// The shell's present callback (the application controller's callbackPresent):
// it decides whether and which displays present. Null: the device's present
// shows the display itself.
typedef void (*SedgePresentCallback)(const SedgeFrameStats& stats);

// Seconds since start-up as the record's 100-nanosecond ticks (0 for none yet).
inline uint64_t SedgeFrameStatsTicks(double seconds) { return seconds > 0.0 ? uint64_t(seconds * 1e7 + 0.5) : 0; }
