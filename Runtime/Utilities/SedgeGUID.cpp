#include "Runtime/Utilities/SedgeGUID.h"

#include <atomic>
#include <cstring>

#include "PlatformDependent/iPhonePlayer/PlatformServices.h"
#include "Runtime/Utilities/SystemRandom.h"

SedgeGUID CreateGUID()
{
    uint8_t bytes[16];
    if (!ReadSystemRandomBytes(bytes, sizeof(bytes)))
    {
        // No random device: clock, process-wide counter and address bits still
        // make each identifier distinct within this process.
        static std::atomic<uint64_t> s_Counter{ 0 };
        const uint64_t a = PlatformClockTicks();
        const uint64_t b = (s_Counter.fetch_add(1, std::memory_order_relaxed) + 1) * 0x9E3779B97F4A7C15ull ^ uint64_t(uintptr_t(&s_Counter));
        memcpy(bytes, &a, 8);
        memcpy(bytes + 8, &b, 8);
    }
    // Mark it a random UUID (version 4, RFC 4122 variant), as platform UUIDs are.
    bytes[6] = uint8_t((bytes[6] & 0x0F) | 0x40);
    bytes[8] = uint8_t((bytes[8] & 0x3F) | 0x80);
    SedgeGUID guid;
    memcpy(guid.data, bytes, sizeof(bytes));
    return guid;
}
