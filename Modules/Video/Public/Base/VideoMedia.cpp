/*
 * Converts between frames and seconds by the media's frame rate; a rate of 0 gives 0 seconds, and
 * 0.05 s at 30 fps rounds to frame 2.
 */
#include "Modules/Video/Public/Base/VideoMedia.h"

#include <cmath>

double VideoMedia::GetDuration() const
{
    const double rate = GetAttributes().GetFrameRate();
    return rate > 0.0 ? double(GetFrameCount()) / rate : 0.0;
}

int64_t VideoMedia::TimeToFrame(double seconds) const
{
    return int64_t(std::trunc(seconds * double(GetAttributes().GetFrameRate()) + 0.5));
}

double VideoMedia::FrameToTime(int64_t frame) const
{
    const double rate = GetAttributes().GetFrameRate();
    return rate > 0.0 ? double(frame) / rate : 0.0;
}
