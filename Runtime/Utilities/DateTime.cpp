/*
 * Reads the clock and converts between Unix seconds and ticks by scaling and shifting with the
 * epoch offset.
 */
#include "Runtime/Utilities/DateTime.h"

#include <sys/time.h>

int64_t GetCurrentTimeTicks()
{
    timeval now;
    gettimeofday(&now, nullptr);
    // A microsecond is 10 ticks; one second after the Unix epoch gives 621355968010000000.
    return int64_t(now.tv_sec) * kTicksPerSecond + int64_t(now.tv_usec) * 10 + kTicksUnixEpochOffset;
}

void UnixSecondsToTicks(int64_t seconds, int64_t& ticks)
{
    ticks = seconds * kTicksPerSecond + kTicksUnixEpochOffset;
}

void TicksToUnixSeconds(int64_t ticks, int64_t& seconds)
{
    seconds = (ticks - kTicksUnixEpochOffset) / kTicksPerSecond;
}
