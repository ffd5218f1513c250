/*
 * Holds one frame's touch list and the latest acceleration in file-level variables. The setters
 * overwrite them and the getters return copies, so a reader sees whatever was set last. There is
 * no lock.
 */
#include "PlatformDependent/iPhonePlayer/TouchInput.h"

#include <algorithm>

namespace
{
TouchRecord s_FrameTouches[kMaxFrameTouches];
int32_t s_FrameTouchCount = 0;
Vector3f s_Acceleration(0.0f, 0.0f, 0.0f);
}

int32_t GetFrameTouchCount()
{
    return s_FrameTouchCount;
}

bool GetFrameTouch(int32_t index, TouchRecord& out)
{
    if (index < 0 || index >= s_FrameTouchCount)
        return false;
    out = s_FrameTouches[index];
    return true;
}

int32_t GetActiveTouchCountForMouse()
{
    int32_t count = 0;
    for (int32_t i = 0; i < s_FrameTouchCount; ++i)
    {
        const TouchRecord& t = s_FrameTouches[i];
        if (t.phase != kTouchEnded && t.phase != kTouchCanceled && t.type != kTouchIndirect)
            ++count;
    }
    return count;
}

Vector3f GetAcceleration()
{
    return s_Acceleration;
}

void SetFrameTouches(const TouchRecord* touches, size_t count)
{
    // A null pointer gives an empty list whatever the count, and 200 touches are cut to 128.
    const size_t kept = touches != nullptr ? std::min<size_t>(count, kMaxFrameTouches) : 0;
    // Records past the new count stay in the table; the count hides them from readers.
    std::copy(touches, touches + kept, s_FrameTouches);
    s_FrameTouchCount = static_cast<int32_t>(kept);
}

void SetAcceleration(const Vector3f& acceleration)
{
    s_Acceleration = acceleration;
}
