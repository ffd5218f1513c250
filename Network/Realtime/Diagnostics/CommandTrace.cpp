/*
 * Keeps an outgoing and an incoming queue of trace entries and renders them as tab-separated
 * lines. InitTraces creates, empties or removes both queues together; the Add methods append only
 * while their queue exists and then trim from the old end. One mutex guards the queues, and an
 * atomic flag tells callers without locking whether tracing is on.
 */
#include "Network/Realtime/Diagnostics/CommandTrace.h"

#include <vector>

namespace Realtime
{
std::string CommandTraceEntry::ToText() const
{
    return std::to_string(time) + "\t" + std::to_string(channel) + "\t" + std::to_string(sequence) + "\t" +
           std::to_string(roundTripTime) + "\t" + std::to_string(variance);
}

std::string IncomingReliableTrace::ToText() const
{
    // The qualified call yields the five common columns without virtual dispatch; this type's two
    // follow.
    return CommandTraceEntry::ToText() + "\t" + std::to_string(sinceLastSendPass) + "\t" + std::to_string(sinceLastAckSerialisation);
}

std::string AckReceivedTrace::ToText() const
{
    // The last column is derived: an acknowledgement at 1500 for a command sent at 1420 shows 80.
    return std::to_string(time) + "\t" + std::to_string(channel) + "\t" + std::to_string(sequence) + "\t" +
           std::to_string(roundTripTime) + "\t" + std::to_string(variance) + "\t" + std::to_string(ackedSendTime) + "\t" +
           std::to_string(time - ackedSendTime);
}

std::string SentReliableTrace::ToText() const
{
    // The expiry time comes before the resend timeout here, unlike in the struct; whoever parses
    // the line depends on this order.
    return std::to_string(time) + "\t" + std::to_string(channel) + "\t" + std::to_string(sequence) + "\t" +
           std::to_string(roundTripTime) + "\t" + std::to_string(variance) + "\t" + std::to_string(sendCount) + "\t" +
           std::to_string(expiryTime) + "\t" + std::to_string(resendTimeout) + "\t" + (timedOut ? "TIMEOUT" : "sent");
}

void CommandTraces::InitTraces(int32_t historySize)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (historySize <= 0)
    {
        m_Outgoing.reset();
        m_Incoming.reset();
        m_Enabled = false;
        return;
    }
    m_Enabled = true;
    // Existing queues are emptied and kept, so entries of the previous connection do not carry
    // over.
    if (m_Outgoing && m_Incoming)
    {
        m_Outgoing->clear();
        m_Incoming->clear();
        return;
    }
    m_Outgoing = std::make_unique<Trace>();
    m_Incoming = std::make_unique<Trace>();
}

// The caller must hold m_Lock; std::mutex is not recursive, so locking again here would be an
// error.
void CommandTraces::TrimTraces(int32_t historySize)
{
    // A size of 0 or less passed with an entry switches tracing off and discards that entry too.
    if (historySize <= 0)
    {
        m_Outgoing.reset();
        m_Incoming.reset();
        m_Enabled = false;
        return;
    }
    if (!m_Outgoing || !m_Incoming)
    {
        m_Outgoing = std::make_unique<Trace>();
        m_Incoming = std::make_unique<Trace>();
    }
    // A loop, since the size may have shrunk since the last call: 101 entries with a new size of
    // 20 lose the oldest 81.
    while (m_Outgoing->size() > static_cast<size_t>(historySize))
        m_Outgoing->pop_front();
    while (m_Incoming->size() > static_cast<size_t>(historySize))
        m_Incoming->pop_front();
}

void CommandTraces::AddOutgoing(int32_t historySize, std::unique_ptr<CommandTraceEntry> entry)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Outgoing)
        return;
    // The entry must not be null: Texts dereferences it later.
    m_Outgoing->push_back(std::move(entry));
    TrimTraces(historySize);
}

void CommandTraces::AddIncoming(int32_t historySize, std::unique_ptr<CommandTraceEntry> entry)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!m_Incoming)
        return;
    m_Incoming->push_back(std::move(entry));
    TrimTraces(historySize);
}

bool CommandTraces::HasOutgoingTrace() const
{
    // The flag answers for both queues, as they are created and removed together.
    return Enabled();
}

namespace
{
// Runs under the caller's lock, so no entry is trimmed away while its text is built.
std::vector<std::string> Texts(const CommandTraces::Trace* trace)
{
    std::vector<std::string> texts;
    if (trace)
        for (const auto& entry : *trace)
            texts.push_back(entry->ToText());
    return texts;
}
}

std::vector<std::string> CommandTraces::OutgoingTexts() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return Texts(m_Outgoing.get());
}

std::vector<std::string> CommandTraces::IncomingTexts() const
{
    std::lock_guard<std::mutex> guard(m_Lock);
    return Texts(m_Incoming.get());
}
}
