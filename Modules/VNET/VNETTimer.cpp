/*
 * Keeps timers in a ring of slots, one per resolution step, so that adding and removing cost the
 * same however many there are. Add links a node into a slot counted from m_Index and flags that
 * slot; Advance moves index and time together and stops at one flagged slot per call. Remove
 * leaves the flag as it is, so a slot that comes due can turn out empty.
 */
#include "Modules/VNET/VNETTimer.h"

namespace VNET
{
namespace
{
constexpr uint32_t kNoDeadline = 0x3FFFFFFF;
}

TimerWheel::TimerWheel(uint32_t resolution, uint32_t span, uint32_t now)
    : m_Resolution(resolution == 0 ? 1 : resolution)
{
    // One slot more than the steps in the span: 100 ms at a resolution of 10 gives 11 slots, so
    // the farthest entry, 10 steps ahead, does not land in the current slot.
    m_Slots.resize(span / m_Resolution + 1);
    m_CurrentTime = now / m_Resolution * m_Resolution;
    m_NextDeadline = m_CurrentTime + kNoDeadline;
}

void TimerWheel::Add(TimerNode& node, TimerKind kind, uint32_t now, uint32_t delay)
{
    Remove(node);
    // An empty wheel is not advanced: it starts again from now.
    if (!m_HasEntries)
        m_CurrentTime = now / m_Resolution * m_Resolution;
    const uint32_t at = now + delay;
    const uint32_t n = uint32_t(m_Slots.size());
    // Rounded up to a whole step: with resolution 10 and current time 1000, a due time of 1025
    // gives (25 + 9) / 10 = 3 steps, so the entry runs at 1030.
    uint32_t steps = IsLater32(at, m_CurrentTime) ? (at - m_CurrentTime + m_Resolution - 1) / m_Resolution : 0;
    // The current slot may have run already: the soonest is the next one.
    if (steps == 0)
        steps = 1;
    if (steps > n - 1)
        steps = n - 1;
    Slot& slot = m_Slots[(m_Index + steps) % n];
    slot.flag = true;
    node.kind = kind;
    node.head = &slot.lists[kind];
    node.prev = nullptr;
    node.next = slot.lists[kind];
    if (node.next)
        node.next->prev = &node;
    slot.lists[kind] = &node;
    const uint32_t deadline = m_CurrentTime + steps * m_Resolution;
    if (!m_HasEntries || IsLater32(m_NextDeadline, deadline))
        m_NextDeadline = deadline;
    m_HasEntries = true;
}

void TimerWheel::Remove(TimerNode& node)
{
    if (!node.head)
        return;
    if (node.prev)
        node.prev->next = node.next;
    else
        *node.head = node.next;
    if (node.next)
        node.next->prev = node.prev;
    node.prev = node.next = nullptr;
    node.head = nullptr;
}

TimerWheel::Slot* TimerWheel::Advance(uint32_t now)
{
    const uint32_t t = now / m_Resolution * m_Resolution;
    const uint32_t n = uint32_t(m_Slots.size());
    if (!m_HasEntries)
    {
        m_CurrentTime = t;
        return nullptr;
    }
    if (IsLater32(m_CurrentTime, t))
        return nullptr;
    if (!IsLater32(m_NextDeadline, t))
    {
        m_Index = (m_Index + (m_NextDeadline - m_CurrentTime) / m_Resolution) % n;
        m_CurrentTime = m_NextDeadline;
        Slot* due = nullptr;
        if (m_Slots[m_Index].flag)
        {
            m_Slots[m_Index].flag = false;
            due = &m_Slots[m_Index];
        }
        m_HasEntries = false;
        m_NextDeadline = m_CurrentTime + kNoDeadline;
        // Searched in time order from the following slot, so the first flag found is the new
        // deadline.
        for (uint32_t k = 1; k < n; ++k)
            if (m_Slots[(m_Index + k) % n].flag)
            {
                m_HasEntries = true;
                m_NextDeadline = m_CurrentTime + k * m_Resolution;
                break;
            }
        return due;
    }
    m_Index = (m_Index + (t - m_CurrentTime) / m_Resolution) % n;
    m_CurrentTime = t;
    return nullptr;
}
}
