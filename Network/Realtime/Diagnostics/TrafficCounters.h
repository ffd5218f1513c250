#pragma once
// What a connection sent and received, counted while the facade's counting is on:
// TrafficCounters per direction (commands and datagrams with their sizes) and
// MessageCounters (operations, results and events, and the gaps and callback times
// of the owner's service loop). Plain integers without locks: one thread writes
// each record, readers may see values a moment old.
#include "Network/Realtime/Support/SupportRoutines.h"

#include <cstdint>
#include <string>

namespace Realtime
{
struct TrafficCounters
{
    explicit TrafficCounters(int32_t headerBytesPerDatagram = 0) : HeaderBytesPerDatagram(headerBytesPerDatagram) {}

    int32_t HeaderBytesPerDatagram = 0;
    int32_t ReliableCount = 0, ReliableBytes = 0;
    int32_t UnreliableCount = 0, UnreliableBytes = 0;
    int32_t FragmentCount = 0, FragmentBytes = 0;
    int32_t ControlCount = 0, ControlBytes = 0;
    int32_t DatagramCount = 0;
    int32_t CommandsInDatagrams = 0;
    int32_t LastAckTime = 0;
    int32_t LastReliableTime = 0;

    void CountReliable(int32_t size) { ++ReliableCount; ReliableBytes = WrappingAdd(ReliableBytes, size); }
    void CountUnreliable(int32_t size) { ++UnreliableCount; UnreliableBytes = WrappingAdd(UnreliableBytes, size); }
    void CountFragment(int32_t size) { ++FragmentCount; FragmentBytes = WrappingAdd(FragmentBytes, size); }
    void CountControl(int32_t size) { ++ControlCount; ControlBytes = WrappingAdd(ControlBytes, size); }
    int32_t CommandBytesTotal() const { return WrappingAdd(WrappingAdd(ReliableBytes, UnreliableBytes), WrappingAdd(FragmentBytes, ControlBytes)); }
    int32_t DatagramBytesTotal() const { return WrappingAdd(CommandBytesTotal(), static_cast<int32_t>(int64_t(DatagramCount) * HeaderBytesPerDatagram)); }

    std::string ToText() const;
};

struct MessageCounters
{
    int32_t LastDispatchCallTick = 0;
    int32_t LastSendCallTick = 0;
    int32_t OperationBytes = 0, OperationsSent = 0;
    int32_t ResultBytes = 0, ResultsReceived = 0;
    int32_t EventBytes = 0, EventsReceived = 0;
    int32_t SlowestResponseCallbackMs = 0;
    uint8_t SlowestResponseOpCode = 0;
    int32_t SlowestEventCallbackMs = 0;
    uint8_t SlowestEventCode = 0;
    int32_t LongestDispatchGapMs = 0;
    int32_t LongestSendGapMs = 0;
    int32_t DispatchPassCalls = 0;
    int32_t SendPassCalls = 0;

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
