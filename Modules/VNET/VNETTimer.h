#pragma once
// A timer wheel of one thread: entries are due at a time in milliseconds,
// rounded to the wheel's resolution and at most its span ahead. Times are
// 32-bit milliseconds compared across wrap-around. An entry is in at most one
// slot; RunDue unlinks each entry before calling for it, so the call may add
// it again. The next deadline tells a sleeping thread when to wake.
#include <cstdint>
#include <vector>

namespace VNET
{
// Storage order of a slot's lists; RunDue runs them connect, ping, resend, send 0, send 1.
enum TimerKind : uint8_t
{
    kResendTimer = 0,
    kPingTimer = 1,
    kConnectTimer = 2,
    kSendRound1 = 3,
    kSendRound0 = 4,
    kTimerKindCount = 5,
};

struct TimerNode
{
    TimerNode* prev = nullptr;
    TimerNode* next = nullptr;
    TimerNode** head = nullptr;
    uint8_t kind = 0;
    bool IsLinked() const { return head != nullptr; }
};

// Milliseconds of a wrapping clock: a is later than b when above it by less
// than half the range or below it by half the range or more.
inline bool IsLater32(uint32_t a, uint32_t b) { return (a > b && a - b < 0x80000000u) || (a < b && b - a >= 0x80000000u); }

class TimerWheel
{
public:
    TimerWheel(uint32_t resolution, uint32_t span, uint32_t now);

    // Due `delay` ms after `now`: no earlier than the next step, no later than the span.
    void Add(TimerNode& node, TimerKind kind, uint32_t now, uint32_t delay);
    static void Remove(TimerNode& node);
    bool HasEntries() const { return m_HasEntries; }
    // Meaningful only while HasEntries().
    uint32_t NextDeadline() const { return m_NextDeadline; }
    uint32_t CurrentTime() const { return m_CurrentTime; }

    template <class Function>
    void RunDue(uint32_t now, Function&& function)
    {
        while (Slot* slot = Advance(now))
        {
            static const TimerKind kOrder[] = {kConnectTimer, kPingTimer, kResendTimer, kSendRound0, kSendRound1};
            for (TimerKind kind : kOrder)
                while (TimerNode* node = slot->lists[kind])
                {
                    Remove(*node);
                    function(kind, *node);
                }
        }
    }

private:
    struct Slot
    {
        bool flag = false;
        TimerNode* lists[kTimerKindCount] = {};
    };
    // At most one due slot per call; the caller repeats until null.
    Slot* Advance(uint32_t now);

    std::vector<Slot> m_Slots;
    bool m_HasEntries = false;
    uint32_t m_Resolution;
    uint32_t m_Index = 0;
    uint32_t m_CurrentTime;
    uint32_t m_NextDeadline;
};
}
