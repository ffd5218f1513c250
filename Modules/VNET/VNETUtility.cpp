/*
 * Gives a connection its random values, its send pacing and its duplicate check, as three types
 * that share nothing. The bucket has no timer: Take refills it by the time elapsed since the last
 * call, so Start has to set the rate and the clock first. The window likewise records no id until
 * Start names the first one.
 */
#include "Modules/VNET/VNETUtility.h"

#include <algorithm>
#include <random>

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
Random::Random()
{
    std::random_device device;
    m_X = device();
    m_Y = device();
    m_Z = device();
    m_W = device();
    // The all-zero state would stay zero.
    if ((m_X | m_Y | m_Z | m_W) == 0)
        m_W = 0x9E3779B9u;
}

uint32_t Random::Next()
{
    const uint32_t t = m_X ^ (m_X << 11);
    m_X = m_Y;
    m_Y = m_Z;
    m_Z = m_W;
    m_W = m_W ^ (m_W >> 19) ^ t ^ (t >> 8);
    return m_W;
}

void BandwidthBucket::Start(uint32_t now, uint32_t rate, bool initial, float peakFactor)
{
    const float factor = std::max(1.0f, peakFactor);
    if (rate / factor >= float(1u << 28))
    {
        if (initial)
            WarningStringMsg("initial bandwidth is to high {%u} and will be set to 0xFFFFFFF bytes per sec", rate);
        rate = kMaxRate;
    }
    m_MaxRate = m_Rate = rate;
    // The burst is bounded so that the token count stays a 32-bit value.
    m_Capacity = int32_t(std::min(double(factor) * rate, 2147483647.0));
    // A first start has the full burst, 2000 tokens for a rate of 1000 and a factor of 2. A
    // restart keeps what was saved, up to one second of the new rate.
    m_Tokens = initial ? m_Capacity : std::min(m_Tokens, int32_t(std::min<uint32_t>(rate, 2147483647u)));
    m_LastUpdate = now;
}

uint32_t BandwidthBucket::Take(uint32_t now, uint32_t bytes)
{
    // The unsigned difference stays right when the clock wraps. At 10000 bytes per second, 50 ms
    // refill 500 tokens.
    const uint64_t refill = uint64_t(uint32_t(now - m_LastUpdate)) * m_Rate / 1000u;
    m_Tokens = int32_t(std::min<int64_t>(m_Capacity, int64_t(m_Tokens) + int64_t(refill)));
    m_LastUpdate = now;
    if (m_Tokens >= 0 && uint32_t(m_Tokens) >= bytes)
    {
        m_Tokens -= int32_t(bytes);
        return 0;
    }
    // A rate of zero never refills.
    if (m_Rate == 0)
        return 0xFFFFFFFF;
    // With 200 tokens, 700 bytes and a rate of 10000 the wait is 500 * 1000 / 10000 = 50 ms.
    // Nothing is taken; the caller has to ask again.
    return uint32_t((int64_t(bytes) - m_Tokens) * 1000 / m_Rate);
}

void BandwidthBucket::Charge(int32_t bytes)
{
    m_Tokens = int32_t(std::max<int64_t>(0, std::min<int64_t>(m_Capacity, int64_t(m_Tokens) - bytes)));
}

uint32_t BandwidthBucket::Adapt(bool overflowing, uint32_t floor)
{
    uint64_t rate = m_Rate;
    if (!overflowing)
    {
        // Below 8 an eighth rounds to nothing: 5 would stay 5 for good, so it is doubled to 10.
        const uint64_t raised = rate * 9 / 8;
        rate = raised == rate ? rate * 2 : raised;
    }
    else
        rate = std::max<uint64_t>(rate * 7 / 8, std::min<uint64_t>(rate, floor));
    m_Rate = uint32_t(std::min<uint64_t>(rate, m_MaxRate));
    return m_Rate;
}

void PacketIdWindow::Start(uint16_t id)
{
    m_Newest = id;
    m_Received.set();
    m_Initialised = true;
}

void PacketIdWindow::Reset()
{
    m_Initialised = false;
    m_Newest = 0;
    m_Received.set();
}

bool PacketIdWindow::Check(uint16_t id, int& lost)
{
    lost = 0;
    if (!m_Initialised)
        return false;
    // Wraps with the 16-bit ids: id 2 after 65534 is 4 ahead.
    const uint16_t ahead = uint16_t(id - m_Newest);
    if (ahead >= 1 && ahead <= 32766)
    {
        if (ahead > kBits)
        {
            lost = -1;
            return false;
        }
        // The `ahead` oldest positions fall out of the window.
        lost = int((~m_Received >> (kBits - ahead)).count());
        m_Received <<= ahead;
        m_Received.set(0);
        m_Newest = id;
        return false;
    }
    const uint16_t behind = uint16_t(m_Newest - id);
    if (behind >= kBits)
        return false;
    const bool duplicate = m_Received.test(behind);
    m_Received.set(behind);
    return duplicate;
}
}
