#pragma once
// Time stamps: signed 64-bit counts of 100-nanosecond ticks since 0001-01-01
// 00:00. Zero means that no time is known.
#include <cstdint>

enum : int64_t
{
    kTicksPerSecond = 10000000,
    // Ticks from 0001-01-01 to 1970-01-01.
    kTicksUnixEpochOffset = 621355968000000000ll,
};

struct DateTime
{
    int64_t ticks = 0;

    DateTime() = default;
    explicit DateTime(int64_t ticksValue) : ticks(ticksValue) {}

    friend bool operator==(DateTime a, DateTime b) { return a.ticks == b.ticks; }
    friend bool operator!=(DateTime a, DateTime b) { return a.ticks != b.ticks; }
    friend bool operator<(DateTime a, DateTime b) { return a.ticks < b.ticks; }
};

// Now (time of day): seconds x 10,000,000 + microseconds x 10 + the epoch offset.
int64_t GetCurrentTimeTicks();

// seconds x 10,000,000 + the epoch offset.
void UnixSecondsToTicks(int64_t seconds, int64_t& ticks);

// (ticks - epoch offset) / 10,000,000, rounded toward zero.
void TicksToUnixSeconds(int64_t ticks, int64_t& seconds);

inline DateTime DateTimeFromUnixSeconds(int64_t seconds)
{
    int64_t ticks;
    UnixSecondsToTicks(seconds, ticks);
    return DateTime(ticks);
}

inline int64_t DateTimeToUnixSeconds(DateTime time)
{
    int64_t seconds;
    TicksToUnixSeconds(time.ticks, seconds);
    return seconds;
}
