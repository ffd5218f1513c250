#pragma once
// What a connection sent and received, counted while the facade's counting is on:
// TrafficCounters per direction (commands and datagrams with their sizes) and
// MessageCounters (operations, results and events, and the gaps and callback times
// of the owner's service loop). The traffic counts are written under the peer's
// datagram locks (the receive thread, the service loop, the acknowledgement tick)
// and read without a lock (statistics windows): relaxed atomics, so a reader sees
// values a moment old but never a torn or undefined one.
#include "Network/Realtime/Support/SupportRoutines.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace Realtime
{
// A 32-bit count any thread may read while its writer counts on.
class RelaxedCount
{
public:
    RelaxedCount(int32_t value = 0) : m_Value(value) {}
    RelaxedCount(const RelaxedCount& other) : m_Value(other) {}
    RelaxedCount& operator=(const RelaxedCount& other) { return *this = int32_t(other); }
    RelaxedCount& operator=(int32_t value)
    {
        m_Value.store(value, std::memory_order_relaxed);
        return *this;
    }
    operator int32_t() const { return m_Value.load(std::memory_order_relaxed); }
    RelaxedCount& operator++()
    {
        m_Value.fetch_add(1, std::memory_order_relaxed);
        return *this;
    }
    RelaxedCount& operator+=(int32_t amount)
    {
        m_Value.fetch_add(amount, std::memory_order_relaxed);
        return *this;
    }

private:
    std::atomic<int32_t> m_Value;
};

struct TrafficCounters
{
    explicit TrafficCounters(int32_t headerBytesPerDatagram = 0) : HeaderBytesPerDatagram(headerBytesPerDatagram) {}

    int32_t HeaderBytesPerDatagram = 0;
    RelaxedCount ReliableCount = 0, ReliableBytes = 0;
    RelaxedCount UnreliableCount = 0, UnreliableBytes = 0;
    RelaxedCount FragmentCount = 0, FragmentBytes = 0;
    RelaxedCount ControlCount = 0, ControlBytes = 0;
    RelaxedCount DatagramCount = 0;
    RelaxedCount CommandsInDatagrams = 0;
    RelaxedCount LastAckTime = 0;
    RelaxedCount LastReliableTime = 0;

    void CountReliable(int32_t size) { ++ReliableCount; ReliableBytes = WrappingAdd(ReliableBytes, size); }
    void CountUnreliable(int32_t size) { ++UnreliableCount; UnreliableBytes = WrappingAdd(UnreliableBytes, size); }
    void CountFragment(int32_t size) { ++FragmentCount; FragmentBytes = WrappingAdd(FragmentBytes, size); }
    void CountControl(int32_t size) { ++ControlCount; ControlBytes = WrappingAdd(ControlBytes, size); }
    // `count` control commands of `bytes` in all (a datagram's acknowledgements).
    void CountControls(int32_t count, int32_t bytes) { ControlCount += count; ControlBytes = WrappingAdd(ControlBytes, bytes); }
    int32_t CommandBytesTotal() const { return WrappingAdd(WrappingAdd(ReliableBytes, UnreliableBytes), WrappingAdd(FragmentBytes, ControlBytes)); }
    int32_t DatagramBytesTotal() const { return WrappingAdd(CommandBytesTotal(), static_cast<int32_t>(int64_t(DatagramCount) * HeaderBytesPerDatagram)); }

    std::string ToText() const;
};

struct MessageCounters
{
    RelaxedCount LastDispatchCallTick = 0;
    RelaxedCount LastSendCallTick = 0;
    RelaxedCount OperationBytes = 0, OperationsSent = 0;
    RelaxedCount ResultBytes = 0, ResultsReceived = 0;
    RelaxedCount EventBytes = 0, EventsReceived = 0;
    RelaxedCount SlowestResponseCallbackMs = 0;
    uint8_t SlowestResponseOpCode = 0;
    RelaxedCount SlowestEventCallbackMs = 0;
    uint8_t SlowestEventCode = 0;
    RelaxedCount LongestDispatchGapMs = 0;
    RelaxedCount LongestSendGapMs = 0;
    RelaxedCount DispatchPassCalls = 0;
    RelaxedCount SendPassCalls = 0;

    void CountOperation(int32_t size) { ++OperationsSent; OperationBytes = WrappingAdd(OperationBytes, size); }
    void CountResult(int32_t size) { ++ResultsReceived; ResultBytes = WrappingAdd(ResultBytes, size); }
    void CountEvent(int32_t size) { ++EventsReceived; EventBytes = WrappingAdd(EventBytes, size); }
    // A tie keeps the earlier code.
    void RecordResponseCallback(uint8_t opCode, int32_t elapsedMs);
    void RecordEventCallback(uint8_t eventCode, int32_t elapsedMs);
    // The gap to the previous call (none before the first), the call count, the tick now.
    void DispatchPassCalled();
    void SendPassCalled();

    int32_t MessagesTotal() const { return OperationsSent + ResultsReceived + EventsReceived; }
    int32_t MessagesIn() const { return ResultsReceived + EventsReceived; }
    int32_t MessagesOut() const { return OperationsSent; }

    std::string ToText() const;
    std::string VitalText() const;
};
}
