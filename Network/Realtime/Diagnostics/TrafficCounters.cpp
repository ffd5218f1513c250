/*
 * Renders the traffic and message counts as text and keeps the maxima of the service loop: the
 * slowest callbacks with their codes and the longest pauses between passes. Each pass method
 * compares the present tick with the one stored by its previous call, then stores its own.
 */
#include "Network/Realtime/Diagnostics/TrafficCounters.h"

#include "Network/Realtime/Support/SupportRoutines.h"

namespace Realtime
{
std::string TrafficCounters::ToText() const
{
    // Each count is loaded separately, so one line may mix moments. Datagram bytes are derived:
    // 1000 command bytes in 10 datagrams with 28 header bytes each give 1280.
    return "TotalPacketBytes: " + std::to_string(DatagramBytesTotal()) + " TotalCommandBytes: " +
           std::to_string(CommandBytesTotal()) + " TotalPacketCount: " + std::to_string(DatagramCount) +
           " TotalCommandsInPackets: " + std::to_string(CommandsInDatagrams);
}

void MessageCounters::RecordResponseCallback(uint8_t opCode, int32_t elapsedMs)
{
    // The maximum starts at 0, so a callback measured at 0 ms records no code.
    if (elapsedMs > SlowestResponseCallbackMs)
    {
        SlowestResponseCallbackMs = elapsedMs;
        SlowestResponseOpCode = opCode;
    }
}

void MessageCounters::RecordEventCallback(uint8_t eventCode, int32_t elapsedMs)
{
    if (elapsedMs > SlowestEventCallbackMs)
    {
        SlowestEventCallbackMs = elapsedMs;
        SlowestEventCode = eventCode;
    }
}

void MessageCounters::DispatchPassCalled()
{
    const int32_t now = TickCount();
    // 0 means no call yet, so the first pass sets the starting tick without counting a gap.
    if (LastDispatchCallTick != 0)
    {
        const int32_t gap = TickDifference(now, LastDispatchCallTick);
        if (gap > LongestDispatchGapMs)
            LongestDispatchGapMs = gap;
    }
    ++DispatchPassCalls;
    // Stored only after the gap is taken, which needs the old tick. Passes at 1000, 1016 and 1100
    // leave a longest gap of 84.
    LastDispatchCallTick = now;
}

void MessageCounters::SendPassCalled()
{
    const int32_t now = TickCount();
    // Sending has its own tick and maximum, so a stalled send pass shows even while dispatching
    // runs on time.
    if (LastSendCallTick != 0)
    {
        const int32_t gap = TickDifference(now, LastSendCallTick);
        if (gap > LongestSendGapMs)
            LongestSendGapMs = gap;
    }
    ++SendPassCalls;
    LastSendCallTick = now;
}

std::string MessageCounters::ToText() const
{
    return "OperationByteCount: " + std::to_string(OperationBytes) + " ResultByteCount: " + std::to_string(ResultBytes) +
           " EventByteCount: " + std::to_string(EventBytes);
}

std::string MessageCounters::VitalText() const
{
    // The uint8_t codes are promoted to int by std::to_string and print as numbers, not
    // characters.
    return "longestDeltaBetweenSending: " + std::to_string(LongestSendGapMs) +
           "ms longestDeltaBetweenDispatching: " + std::to_string(LongestDispatchGapMs) +
           "ms longestEventCallback: " + std::to_string(SlowestEventCallbackMs) +
           "ms longestEventCallbackCode: " + std::to_string(SlowestEventCode) +
           " longestOpResponseCallback: " + std::to_string(SlowestResponseCallbackMs) +
           "ms longestOpResponseCallbackOpCode: " + std::to_string(SlowestResponseOpCode) +
           " sendOutgoingCommandsCalls: " + std::to_string(SendPassCalls) +
           " dispatchIncomingCommandsCalls: " + std::to_string(DispatchPassCalls);
}
}
