#pragma once
// Bounded traces of reliable traffic for diagnosing reliability problems: entries
// of reliable commands sent (and timed out), acknowledgements received and
// reliable commands received, each with the peer time, channel, sequence and the
// round-trip estimate of that moment. Off unless the history size is above 0.
// A trace takes entries from two threads; its own lock keeps them apart.
#include <cstdint>
#include <deque>
#include <memory>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace Realtime
{
struct CommandTraceEntry
{
    int32_t time = 0;
    int32_t channel = 0;
    int32_t sequence = 0;
    int32_t roundTripTime = 0;
    int32_t variance = 0;

    virtual ~CommandTraceEntry() = default;
    virtual std::string ToText() const;
};

struct IncomingReliableTrace : CommandTraceEntry
{
    int32_t sinceLastSendPass = 0;
    int32_t sinceLastAckSerialisation = 0;
    std::string ToText() const override;
};

struct AckReceivedTrace : CommandTraceEntry
{
    int32_t ackedSendTime = 0;
    std::string ToText() const override;
};

struct SentReliableTrace : CommandTraceEntry
{
    int32_t sendCount = 0;
    int32_t resendTimeout = 0;
    int32_t expiryTime = 0;
    bool timedOut = false;
    std::string ToText() const override;
};

class CommandTraces
{
public:
    using Trace = std::deque<std::unique_ptr<CommandTraceEntry>>;

    // At a reset for a connection: absent with a size of 0 or less, else present and empty.
    void InitTraces(int32_t historySize);
    // Adds to the outgoing or incoming trace when it exists, then trims both to the size.
    void AddOutgoing(int32_t historySize, std::unique_ptr<CommandTraceEntry> entry);
    void AddIncoming(int32_t historySize, std::unique_ptr<CommandTraceEntry> entry);
    // Asked for every command the peer sends or receives: inline.
    bool Enabled() const { return m_Enabled.load(std::memory_order_relaxed); }

    // Copies of the entries' texts, oldest first (empty when the trace is absent).
    std::vector<std::string> OutgoingTexts() const;
    std::vector<std::string> IncomingTexts() const;
    bool HasOutgoingTrace() const;

private:
    void TrimTraces(int32_t historySize);

    mutable std::mutex m_Lock;
    // Read without the lock on every command: whether the traces exist.
    std::atomic<bool> m_Enabled{false};
    std::unique_ptr<Trace> m_Outgoing;
    std::unique_ptr<Trace> m_Incoming;
};
}
