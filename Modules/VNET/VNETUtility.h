#pragma once
// The window of packet ids a connection has received, which tells a repeated
// datagram from a new one and counts the ids that fell out of it unreceived; and
// the token bucket that paces a connection's sending; the transport's random values.
#include <bitset>
#include <cstdint>

namespace VNET
{
// xorshift128: values that only need to be unpredictable enough to tell
// sessions and packet counters apart. One generator per thread that uses it.
class Random
{
public:
    Random();
    uint32_t Next();
    uint32_t NextOdd() { return Next() | 1u; }

private:
    uint32_t m_X, m_Y, m_Z, m_W;
};

// A token bucket that paces a connection's sending: bytes per second, with a
// burst of rate x peak factor.
class BandwidthBucket
{
public:
    static constexpr uint32_t kMaxRate = 0x0FFFFFFF;

    void Start(uint32_t now, uint32_t rate, bool initial, float peakFactor);
    // 0 when the bytes may go now (they are taken), else the milliseconds to wait.
    uint32_t Take(uint32_t now, uint32_t bytes);
    void Charge(int32_t bytes);
    // Raises the rate by an eighth, or lowers it by one while the receiver
    // overflows (as its pings report), never above the starting rate nor, while
    // lowering, below the floor: a reader that falls behind slows its sender
    // down instead of losing the connection. The new rate.
    uint32_t Adapt(bool overflowing, uint32_t floor = 0);
    uint32_t Rate() const { return m_Rate; }
    uint32_t MaxRate() const { return m_MaxRate; }
    int32_t Tokens() const { return m_Tokens; }

private:
    uint32_t m_MaxRate = 0;
    uint32_t m_Rate = 0;
    int32_t m_Capacity = 0;
    int32_t m_Tokens = 0;
    uint32_t m_LastUpdate = 0;
};

class PacketIdWindow
{
public:
    static constexpr int kBits = 512;

    // Every id before `id` counts as received, so nothing is lost at the start.
    void Start(uint16_t id);
    void Reset();
    // True for a duplicate. `lost` is the number of ids that left the window
    // unreceived, or -1 for a jump too far ahead (the window is left as it was).
    bool Check(uint16_t id, int& lost);
    bool IsStarted() const { return m_Initialised; }
    uint16_t Newest() const { return m_Newest; }

private:
    std::bitset<kBits> m_Received = std::bitset<kBits>().set();
    uint16_t m_Newest = 0;
    bool m_Initialised = false;
};
}
