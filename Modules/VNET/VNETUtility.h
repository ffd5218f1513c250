#pragma once
// The window of packet ids a connection has received: tells a repeated datagram
// from a new one and counts the ids that fell out of the window unreceived.
#include <bitset>
#include <cstdint>

namespace VNET
{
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
