#pragma once
// A worker of the reactor: the timers of the hosts placed on it. Workers run on
// the reactor's thread, so nothing here is shared with another thread.
#include <cstdint>

#include "Modules/VNET/VNETTimer.h"

namespace VNET
{
struct Worker
{
    Worker(int index, uint32_t resolution, uint32_t span, uint32_t now) : index(index), wheel(resolution, span, now) {}

    const int index;
    TimerWheel wheel;
};
}
