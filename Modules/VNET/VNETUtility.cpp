#include "Modules/VNET/VNETUtility.h"

namespace VNET
{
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
