/*
 * Decides which messages arriving on a channel are delivered, and in what order, from the
 * channel's QoS flags. Channel::Accept reads the header bytes off the payload, lets a window or a
 * last-seen number judge the message, and hands what became ready to the sink. State updates go
 * another way: the newest waits in an atomic pointer until TakeState fetches it. Both windows are
 * rings over wrapping 8-bit ids, where the slot at m_Index belongs to the expected or base id, so
 * index and id must move together. Setup creates the windows that Accept relies on.
 */
#include "Modules/VNET/VNETChannel.h"

#include <algorithm>
#include <cstring>

#include "Modules/VNET/VNETPacket.h"

namespace VNET
{
namespace
{
// Moving the cursor takes the byte out of the payload, so header bytes never reach the receiver or
// an assembled message.
bool ReadByte(ReceivedMessage& message, uint8_t& out)
{
    if (message.PayloadSize() < 1)
        return false;
    out = message.Payload()[0];
    ++message.cursor;
    return true;
}
}

bool SequenceWindow::Accept(uint8_t id, MessagePtr message, std::vector<MessagePtr>& ready)
{
    const size_t size = m_Slots.size();
    // The distance wraps with the id: expecting 254, id 1 is 3 ahead, while the old id 253 is 255
    // ahead and falls outside the window.
    const uint8_t ahead = uint8_t(id - m_ExpectedId);
    if (ahead >= size)
        return false;
    MessagePtr& slot = m_Slots[(m_Index + ahead) % size];
    if (slot)
        return false;
    slot = std::move(message);
    // Moving a message out empties its slot, which ends the loop at the first gap and frees the
    // slot for the id one window size later.
    while (m_Slots[m_Index])
    {
        ready.push_back(std::move(m_Slots[m_Index]));
        ++m_ExpectedId;
        m_Index = uint8_t((m_Index + 1) % size);
    }
    return true;
}

void SequenceWindow::Reset()
{
    for (MessagePtr& slot : m_Slots)
        slot.reset();
    m_Index = 0;
    m_ExpectedId = 1;
}

void OrderWindow::Reset()
{
    expectedOrderId = 0;
    lastSequence = 0;
    window.Reset();
}

// Leaves done alone, since a delivered message gives up its fragments while its id must still be
// remembered.
void FragmentWindow::ClearSlot(Slot& slot)
{
    slot.fragments.clear();
    slot.received = 0;
    slot.total = 0;
}

MessagePtr FragmentWindow::Assemble(Slot& slot)
{
    // A message of one fragment is that fragment (small messages combined
    // behind one id travel so): nothing to put together.
    if (slot.total == 1)
        return std::move(slot.fragments[0]);
    std::vector<ReceivedMessage*> ordered(slot.total, nullptr);
    size_t length = 0;
    for (MessagePtr& fragment : slot.fragments)
    {
        // Accept admits each index once and below total, so a full slot leaves no null entry here.
        ordered[fragment->fragmentIndex] = fragment.get();
        length += fragment->PayloadSize();
    }
    // The first fragment's record carries the whole message.
    MessagePtr whole = std::move(slot.fragments[0]);
    uint8_t* out = nullptr;
    if (m_Assembly)
    {
        // At least one byte is requested, so an empty message is not mistaken for a failed
        // allocation. On failure the fragments are lost and the caller counts it.
        out = static_cast<uint8_t*>(m_Assembly->Allocate(std::max<size_t>(length, 1), 16));
        if (!out)
            return nullptr;
    }
    else
    {
        std::vector<uint8_t> bytes;
        bytes.reserve(length);
        for (ReceivedMessage* fragment : ordered)
            bytes.insert(bytes.end(), fragment->Payload(), fragment->Payload() + fragment->PayloadSize());
        // Replaced only after the copying, because this record's own payload was one of the
        // sources. The cursor returns to 0 as the joined bytes hold no header.
        whole->bytes.swap(bytes);
        whole->cursor = 0;
        whole->combinedPart = false;
        return whole;
    }
    uint8_t* at = out;
    for (ReceivedMessage* fragment : ordered)
    {
        std::memcpy(at, fragment->Payload(), fragment->PayloadSize());
        at += fragment->PayloadSize();
    }
    whole->assembledIn = m_Assembly;
    whole->assembled = out;
    whole->assembledSize = length;
    whole->cursor = 0;
    whole->combinedPart = false;
    return whole;
}

void FragmentWindow::AdvanceBase()
{
    const size_t size = m_Slots.size();
    ClearSlot(m_Slots[m_Index]);
    m_Slots[m_Index].done = false;
    ++m_BaseId;
    m_Index = uint8_t((m_Index + 1) % size);
}

bool FragmentWindow::Accept(bool sequenced, bool reliable, uint8_t id, uint8_t index, uint8_t total, MessagePtr fragment,
    std::vector<MessagePtr>& ready, int& failed)
{
    const size_t size = m_Slots.size();
    if (total == 0 || index >= total)
        return false;
    // Without resending, a gap may never fill, so a far id drags the window along: with 4 slots
    // and base 10, id 20 advances the base ten times. A reliable id that far ahead is refused
    // instead.
    if (!reliable)
    {
        if (SequenceNewer(m_BaseId, id))
            return false;
        // Far ahead: what the window held is given up and the id becomes its base.
        if (uint8_t(id - m_BaseId) >= size)
            while (m_BaseId != id)
                AdvanceBase();
    }
    const uint8_t ahead = uint8_t(id - m_BaseId);
    if (ahead >= size)
        return false;
    Slot& slot = m_Slots[(m_Index + ahead) % size];
    if (slot.done)
        return false;
    if (total == 1 && !slot.fragments.empty())
        return false;
    // A fragment must agree with the others of its message and come once: a
    // count reached with a repeated index would leave a hole in the message.
    if (!slot.fragments.empty() && slot.total != total)
        return false;
    for (const MessagePtr& held : slot.fragments)
        if (held->fragmentIndex == index)
            return false;
    fragment->fragmentIndex = index;
    slot.fragments.push_back(std::move(fragment));
    ++slot.received;
    slot.total = total;

    if (sequenced)
    {
        // The test for total matters: an empty slot has 0 of 0 received and would otherwise count
        // as complete.
        while (m_Slots[m_Index].total != 0 && m_Slots[m_Index].received == m_Slots[m_Index].total)
        {
            if (MessagePtr whole = Assemble(m_Slots[m_Index]))
                ready.push_back(std::move(whole));
            else
                ++failed;
            // The base also moves past a message that failed to assemble, so it cannot block those
            // behind it.
            AdvanceBase();
        }
        return true;
    }
    if (slot.received == slot.total)
    {
        if (MessagePtr whole = Assemble(slot))
            ready.push_back(std::move(whole));
        else
            ++failed;
        ClearSlot(slot);
        // Unsequenced messages leave at once, but the mark stays to refuse repeats until the base
        // passes. With base 5, finishing 6 only marks it; finishing 5 then moves the base to 7.
        slot.done = true;
        for (size_t steps = 0; steps < size && m_Slots[m_Index].done; ++steps)
            AdvanceBase();
    }
    return true;
}

void FragmentWindow::Reset()
{
    for (Slot& slot : m_Slots)
    {
        ClearSlot(slot);
        slot.done = false;
    }
    m_Index = 0;
    m_BaseId = 1;
}

void Channel::Setup(uint8_t number, uint8_t qos, int windowSize, OrderWindow* group, BaseAllocator* assembly)
{
    m_Number = number;
    m_Flags = LookupQos(qos).flags;
    // Only a channel with no flag besides reliable joins the order group.
    m_Group = (m_Flags & ~kQosReliable) == 0 ? group : nullptr;
    m_Sequence.reset();
    m_Fragments.reset();
    if (m_Flags & kQosFragmented)
        m_Fragments.reset(new FragmentWindow(windowSize, assembly));
    else if ((m_Flags & kQosSequenced) && (m_Flags & kQosReliable))
        m_Sequence.reset(new SequenceWindow(windowSize));
    Reset();
}

bool Channel::Accept(MessagePtr message, ChannelSink& sink)
{
    // The list is a member shared by all calls, so the sink must not call Accept on this channel
    // from within Deliver.
    std::vector<MessagePtr>& ready = m_Ready;
    ready.clear();
    bool taken = false;
    if (m_Flags & kQosStateUpdate)
    {
        uint8_t id = 0;
        if (!ReadByte(*message, id) || !SequenceNewer(id, m_LastSequence))
            return false;
        m_LastSequence = id;
        // Read before the exchange, after which another thread may take and free the message.
        const uint16_t connection = message->connectionId;
        // Only the newest state is ever handed out: a waiting older one goes.
        delete m_NewestState.exchange(message.release(), std::memory_order_acq_rel);
        sink.StateAvailable(connection, m_Number);
        return true;
    }
    if (m_Flags & kQosFragmented)
    {
        // A combined part carries only its id and keeps these defaults, index 0 of 1; other
        // messages carry all three bytes.
        uint8_t id = 0, index = 0, total = 1;
        if (!ReadByte(*message, id))
            return false;
        if (!message->combinedPart && !(ReadByte(*message, index) && ReadByte(*message, total)))
            return false;
        const uint16_t connection = message->connectionId;
        int failed = 0;
        taken = m_Fragments->Accept((m_Flags & kQosSequenced) != 0, (m_Flags & kQosReliable) != 0, id, index, total,
            std::move(message), ready, failed);
        for (MessagePtr& whole : ready)
            sink.Deliver(std::move(whole));
        ready.clear();
        if (failed)
            sink.AssemblyFailed(connection, m_Number);
        return taken;
    }
    if (m_Flags & kQosSequenced)
    {
        uint8_t id = 0;
        if (!ReadByte(*message, id))
            return false;
        if (m_Flags & kQosReliable)
            taken = m_Sequence->Accept(id, std::move(message), ready);
        else if (SequenceNewer(id, m_LastSequence))
        {
            m_LastSequence = id;
            ready.push_back(std::move(message));
            taken = true;
        }
    }
    else if (m_Group && (m_Flags & kQosReliable))
    {
        uint8_t order = 0;
        if (!ReadByte(*message, order))
            return false;
        taken = m_Group->window.Accept(order, std::move(message), ready);
        // Each reliable message delivered opens a new stretch for the group's unreliable ones,
        // whose sequence numbers start over.
        for (size_t i = 0; i < ready.size(); ++i)
        {
            ++m_Group->expectedOrderId;
            m_Group->lastSequence = 0;
        }
    }
    else if (m_Group)
    {
        uint8_t order = 0, high = 0, low = 0;
        if (!ReadByte(*message, order) || !ReadByte(*message, high) || !ReadByte(*message, low))
            return false;
        const uint16_t sequence = uint16_t((high << 8) | low);
        // An unreliable message counts only between its reliable neighbours: after reliable id 1
        // is delivered, order 1 passes until id 2 is, and order 0 is dropped.
        if (order != m_Group->expectedOrderId || IsNewer16(m_Group->lastSequence, sequence))
            return false;
        m_Group->lastSequence = sequence;
        ready.push_back(std::move(message));
        taken = true;
    }
    else
    {
        ready.push_back(std::move(message));
        taken = true;
    }
    for (MessagePtr& accepted : ready)
        sink.Deliver(std::move(accepted));
    ready.clear();
    return taken;
}

MessagePtr Channel::TakeState()
{
    // Null when nothing waits, as on the second call after two updates were announced but the
    // newer replaced the older.
    return MessagePtr(m_NewestState.exchange(nullptr, std::memory_order_acq_rel));
}

void Channel::Reset()
{
    // The order group is left untouched here; it has its own Reset.
    delete m_NewestState.exchange(nullptr);
    m_LastSequence = 0;
    if (m_Sequence)
        m_Sequence->Reset();
    if (m_Fragments)
        m_Fragments->Reset();
}
}
