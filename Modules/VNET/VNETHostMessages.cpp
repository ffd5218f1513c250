/*
 * Packs queued messages into packets for a connection, sends again what stays unacknowledged, and
 * reads the packets that come back. SendPending fills a packet and leaves its reliable parts as
 * units in the sent window, where OnResendTimer repeats them until ProcessAcks finds their ids in
 * a received header. ReceiveUserPacket checks a packet, applies its acknowledgements, then offers
 * reliable ids to the received window so that a repeat is not delivered twice. Both directions
 * meet in the Connection: SendPacket writes the received window into each header, so data sent one
 * way acknowledges data from the other. SendOwedAcks belongs after a batch of datagrams has been
 * read, since reading just queues the connections that need an answer.
 */
#include "Modules/VNET/VNETHostState.h"

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
// Waits a little longer than a round trip plus the peer's delay in answering, and no longer than
// the configured ResendTimeout. With a round trip of 100, an AckDelay of 30 and a MinTimerTimeout
// of 1, the estimate is 114 + 45 + 2 = 161.
uint32_t Host::ResendTimeout(const Connection& connection) const
{
    const ConnectionConfig& config = connection.config->config;
    const double estimate = connection.rtt.load(std::memory_order_relaxed) * 1.14 + config.AckDelay * 1.5 + 2.0 * global.MinTimerTimeout;
    return std::min<uint32_t>(config.ResendTimeout, uint32_t(estimate));
}

// A timer already running keeps its deadline, so a later call neither shortens nor extends the
// wait. To send sooner the caller must unlink the timer first, as ReceiveUserPacket does.
void Host::ScheduleSend(Connection& connection, uint32_t now, uint32_t delay)
{
    if (!connection.sendTimer.node.IsLinked())
        wheel->Add(connection.sendTimer.node, kSendRound0, now, delay);
}

// The caller has already put the content behind the space for the header; length counts both.
// Resends come through here too, so a repeated unit travels under a new packet id and with current
// acknowledgements.
bool Host::SendPacket(Connection& connection, HeldPacket& packet, size_t length, uint32_t now)
{
    owner.m_Statistics.packetsSentBy[sendCause].fetch_add(1, std::memory_order_relaxed);
    UserPacketHeader header;
    header.connectionId = connection.remoteId;
    header.packetId = ++connection.packetCounter;
    header.session = connection.session.load(std::memory_order_relaxed);
    header.ackTop = connection.receivedWindow.top;
    const int bits = connection.Capacity();
    // Position p goes to byte p / 8, highest bit first: p = 10 sets 0x20 in byte 1. ProcessAcks on
    // the other end reads the field in the same order.
    for (int p = 0; p < bits; ++p)
        if (connection.receivedWindow.bits.test(size_t(p)))
            header.ackBits[p / 8] |= uint8_t(0x80 >> (p % 8));
    WriteUserHeader(packet.Body(), packet.Capacity(), header, connection.acks);
    // The header just written acknowledges all that was received so far, so the count that makes
    // an answer due starts again.
    connection.unackedPackets = 0;
    (void)now;
    SendToPeer(connection, packet, length);
    return true;
}

// Counts the same packet for the connection and for the host's total. Resends are included, as
// they pass through packets like first sends.
void Host::CountPacketSent(Connection& connection, size_t bytes)
{
    for (VirtualUserHost::TrafficCounters* counters : {&connection.traffic, &owner.m_Statistics.sent})
    {
        counters->packets.fetch_add(1, std::memory_order_relaxed);
        counters->packetBytes.fetch_add(bytes, std::memory_order_relaxed);
        counters->packetBytesWithOverhead.fetch_add(bytes + connection.headerOverhead, std::memory_order_relaxed);
    }
}

void Host::CountMessageSent(SendTally& tally, const OutgoingMessage& message)
{
    // A message split into fragments counts once, with its last fragment, while the payload of all
    // its fragments is added up.
    tally.messages += message.last ? 1 : 0;
    tally.messageBytes += message.payload;
}

// Adds the tally to the shared atomic counters once per packet instead of once per message. It is
// zeroed afterwards because SendPending uses one tally for all its rounds, and a second flush
// would count the first packet again.
void Host::FlushMessagesSent(Connection& connection, SendTally& tally)
{
    if (tally.messageBytes == 0 && tally.messages == 0)
        return;
    for (VirtualUserHost::TrafficCounters* counters : {&connection.traffic, &owner.m_Statistics.sent})
    {
        counters->messages.fetch_add(tally.messages, std::memory_order_relaxed);
        counters->messageBytes.fetch_add(tally.messageBytes, std::memory_order_relaxed);
    }
    tally.messages = tally.messageBytes = 0;
}

// A reused unit still has the id and bytes of its last use; the caller must set both before the
// unit goes into the window.
std::unique_ptr<NetEvent> Host::NewUnit(Connection& connection)
{
    std::unique_ptr<NetEvent> unit;
    if (spareUnits.empty())
        unit.reset(new NetEvent());
    else
    {
        unit = std::move(spareUnits.back());
        spareUnits.pop_back();
    }
    unit->resend.owner = unit.get();
    unit->connection = &connection;
    unit->allCost = false;
    return unit;
}

// The unit's timer must be off the wheel before this call, since the unit may be freed here or
// handed out again. Either way the caller's pointer is null afterwards, which marks its window
// slot as empty.
void Host::RecycleUnit(std::unique_ptr<NetEvent>& unit)
{
    // As many as a window of every connection could want back at once is more
    // than a burst needs: beyond a few windows they go.
    if (spareUnits.size() < 1024)
        spareUnits.push_back(std::move(unit));
    unit.reset();
}

// Each round fills one packet. Unreliable and individually numbered messages go straight into the
// packet, other reliable ones are gathered in a block that gets one id, and small messages of a
// channel are combined in groups written at the end of the round. With forceAck the first packet
// goes even without messages, to carry acknowledgements. The rounds end when the queue is empty,
// the window is full or the bucket asks for a wait.
void Host::SendPending(Connection& connection, bool forceAck, uint32_t now)
{
    const ConnectionConfig& config = connection.config->config;
    // One buffer serves every round of this call: the socket has a packet once sent.
    HeldPacket packet;
    if (!TakePacket(packet, true))
    {
        // The messages stay queued for the retry.
        ErrorString("Error: Cannot allocate new packet for sending\n");
        // The retry goes on the timer that fits the cause: the send timer for messages, the ack
        // timer when an acknowledgement was asked for.
        if (!forceAck)
            ScheduleSend(connection, now, config.MinUpdateTimeout);
        else if (!connection.ackTimer.node.IsLinked())
            wheel->Add(connection.ackTimer.node, kSendRound1, now, config.MinUpdateTimeout);
        return;
    }
    const size_t headerSize = UserHeaderSize(connection.acks);
    const size_t capacity = std::min<size_t>(config.PacketSize, packet.Capacity());
    std::vector<uint8_t>& block = sendBlock;
    std::vector<std::pair<uint8_t, uint8_t>>& blockIds = sendBlockIds;
    SendTally tally;
    for (int round = 0; round < 4096; ++round)
    {
        // The header is paid for before any message is taken from the queue, so a refusal here
        // leaves the queue untouched.
        uint32_t wait = connection.bucket.Take(now, uint32_t(headerSize));
        if (wait > 0)
        {
            // A wait longer than the disconnect timeout could not end before the connection would
            // be given up anyway, so it is dropped at once.
            if (wait > config.DisconnectTimeout)
                DropConnection(connection, Timeout);
            else if (forceAck)
                // Acknowledgements owed go when the bucket allows, data or not.
                wheel->Add(connection.ackTimer.node, kSendRound1, now, wait);
            else
                ScheduleSend(connection, now, wait);
            return;
        }
        MessageStreamWriter plain(packet.Body() + headerSize, capacity - headerSize);
        block.clear();
        blockIds.clear();
        size_t groupCount = 0;
        // Groups are written after the loop, so their sizes are kept here and added to the space
        // in use. Without them later messages would be given room that the groups still need.
        size_t plainGroupBytes = 0, blockGroupBytes = 0;
        bool full = false;
        bool windowFull = false;
        uint32_t charged = 0;
        for (;;)
        {
            // A message that was popped but could not go is kept in placing and comes before the
            // queue, which keeps the order of sending.
            OutgoingMessage* message = connection.placing;
            if (!message)
            {
                message = connection.outgoing.Pop();
                if (!message)
                    break;
            }
            connection.placing = nullptr;
            const uint8_t flags = connection.channels[message->channel].Flags();
            const size_t length = message->bytes.size();
            // One byte for the channel, the length field, and the payload. The length field is
            // sized for length + 2 because an individually numbered message gets two id bytes in
            // front.
            const size_t item = 1 + size_t(LengthSize(uint16_t(std::min<size_t>(length + 2, 0xFFFF)))) + length;
            const bool blockEmpty = block.empty() && blockGroupBytes == 0;
            // The first message of a block also costs the block's header of up to 5 bytes: one
            // leading byte, two for the length and two for the id.
            const size_t used = plain.Size() + plainGroupBytes + (blockEmpty ? 0 : block.size() + blockGroupBytes + 5);
            // A message that an empty packet cannot hold would block the queue for ever.
            if (item + 7 + headerSize > capacity || length + 2 > kMaxMessageLength)
            {
                ErrorStringMsg("Message of {%d} bytes does not fit a packet of {%d} bytes and is dropped", int(length), int(capacity));
                sentMessages.GiveBack(message);
                continue;
            }
            const bool reliable = (flags & kQosReliable) != 0;
            const bool individual = connection.IndividuallyNumbered(message->channel);
            if (reliable && connection.acks)
            {
                const uint16_t next = uint16_t(connection.reliableCounter + 1);
                // A block takes its id after the loop, so an individually numbered message must
                // leave the last id of the window free for it. With end at 128 and the counter at
                // 127, a block may still take 128, but an individual message has to wait.
                const bool room = !IsNewer16(next, connection.sentWindow.end) && !(individual && !IsNewer16(connection.sentWindow.end, next));
                if (!room)
                {
                    connection.placing = message;
                    windowFull = true;
                    break;
                }
            }
            if (individual && connection.acks)
            {
                // Such a message is a unit of its own: its id goes in front of the payload, high
                // byte first, and the encoded form is stored for resending as well as written to
                // the packet. Nothing is added to charged for it; the correction after the loop
                // pays for it.
                const size_t cost = item + 2;
                if (used + cost > capacity - headerSize)
                {
                    connection.placing = message;
                    full = true;
                    break;
                }
                std::unique_ptr<NetEvent> unit = NewUnit(connection);
                unit->id = ++connection.reliableCounter;
                unit->allCost = (flags & kQosAllCost) != 0;
                std::vector<uint8_t> body(length + 2);
                body[0] = uint8_t(unit->id >> 8);
                body[1] = uint8_t(unit->id);
                std::memcpy(body.data() + 2, message->bytes.data(), length);
                unit->bytes.resize(body.size() + 3);
                MessageStreamWriter encoded(unit->bytes.data(), unit->bytes.size());
                encoded.AppendMessage(message->channel, body.data(), uint16_t(body.size()));
                unit->bytes.resize(encoded.Size());
                plain.AppendMessage(message->channel, body.data(), uint16_t(body.size()));
                CountMessageSent(tally, *message);
                wheel->Add(unit->resend.node, kResendTimer, now, unit->allCost ? config.AllCostTimeout : ResendTimeout(connection));
                // The slot follows from the id, and ProcessAcks finds the unit by the same
                // formula. The room check above keeps the ids in use within one window, so two of
                // them do not share a slot.
                connection.sentWindow.units[size_t((unit->id - 1) % connection.Capacity())] = std::move(unit);
                sentMessages.GiveBack(message);
                continue;
            }
            // On a refusal the message is held back, and the packet still goes with what it has;
            // the send timer is set after the loop.
            wait = connection.bucket.Take(now, uint32_t(length) + kPerMessageEstimate);
            if (wait > 0)
            {
                connection.placing = message;
                break;
            }
            charged += uint32_t(length) + kPerMessageEstimate;
            const bool windowed = reliable && !individual && (flags & (kQosSequenced | kQosFragmented)) && !message->bytes.empty();
            // Sequence numbers and fragment ids are given here, as messages are
            // placed; a sequenced message, or a message of one fragment, placed
            // after another of its channel in this round joins it and takes none.
            const bool grouped = connection.IsGrouped(message->channel);
            const bool numberedHere = (flags & kQosSequenced) && !(flags & (kQosFragmented | kQosStateUpdate)) && !grouped
                                      && !message->bytes.empty();
            const bool fragment = (flags & kQosFragmented) && message->bytes.size() >= 3;
            const bool singleFragment = fragment && message->bytes[2] == 1 && !grouped;
            const bool inBlock = reliable;
            CombinedGroup* group = nullptr;
            // Looks for a group this round has already begun for the channel. State updates search
            // too, as a newer state has to find the one it replaces.
            if (numberedHere || singleFragment || flags == 0 || flags == kQosReliable || (flags & kQosStateUpdate))
                for (size_t g = 0; g < groupCount; ++g)
                    if (sendGroups[g].channel == message->channel && sendGroups[g].inBlock == inBlock)
                        group = &sendGroups[g];
            uint8_t id = windowed ? message->bytes[0] : 0;
            // Numbers are one byte and wrap: after 255 comes 0.
            if (numberedHere)
                id = uint8_t(connection.placedSequences[message->channel] + 1);
            else if (fragment)
            {
                // Every fragment of a message has the id its first took. Ids run
                // on through 0, as the receiver's window counts them.
                id = connection.placedFragmentIds[message->channel];
                if (message->bytes[1] == 0)
                    ++id;
            }
            if (windowed && connection.acks && !group)
            {
                auto& ids = connection.inFlight[message->channel];
                while (!ids.empty() && IsAcknowledged(connection, ids.front().second))
                    ids.pop_front();
                // Holds a number back while it is too far ahead of the oldest one not yet
                // acknowledged, so that the receiver can still tell old from new after the wrap.
                // With a window of 32 and 250 outstanding, number 25 is 31 ahead and waits, while
                // 24 may go. A message joining a group takes no number and skips the test.
                if (!ids.empty() && uint8_t(id - ids.front().first) >= connection.window - 1)
                {
                    connection.placing = message;
                    windowFull = true;
                    break;
                }
            }
            // Once the message is sure to go: its number is taken.
            auto number = [&] {
                if (numberedHere)
                    connection.placedSequences[message->channel] = id;
                else if (fragment)
                    connection.placedFragmentIds[message->channel] = id;
                else
                    return;
                message->bytes[0] = id;
                if (windowed)
                    blockIds.emplace_back(message->channel, id);
            };
            // A newer state replaces the one placed in this round: only the newest travels.
            const bool state = (flags & kQosStateUpdate) != 0;
            const bool combinable = (flags == 0 || flags == kQosReliable || state || numberedHere || singleFragment) && !grouped
                                    && (!reliable || connection.acks);
            if (combinable)
            {
                // What counts is how much the group grows, not the size of the message. A state
                // replaces the group's content, so its new size is that of one part; if that is
                // smaller the cost is 0, and groupBytes shrinks below.
                const size_t before = group ? group->Size() : 0;
                const size_t after = group && !state ? group->SizeWith(length) : CombinedGroup::SizeOf(length, 0, 1);
                const size_t cost = (after > before ? after - before : 0) + (inBlock && blockEmpty ? 5 : 0);
                if (used + cost > capacity - headerSize || (group && !state && group->PartsLength() + length + 2 > kMaxMessageLength))
                {
                    connection.placing = message;
                    full = true;
                    break;
                }
                if (!group)
                {
                    if (groupCount == sendGroups.size())
                        sendGroups.emplace_back();
                    group = &sendGroups[groupCount++];
                    group->Clear();
                    group->channel = message->channel;
                    group->inBlock = inBlock;
                    // A combined message carries its channel header once: the
                    // sequence number, or the fragment id alone.
                    group->partHeader = numberedHere ? 1 : singleFragment ? 3 : 0;
                    group->header = numberedHere || singleFragment ? 1 : 0;
                    number();
                }
                // The replaced state goes back to the pool here and is not counted as sent.
                if (state)
                {
                    for (std::unique_ptr<OutgoingMessage>& older : group->parts)
                        sentMessages.GiveBack(older.release());
                    group->Clear();
                }
                group->Add(message);
                size_t& groupBytes = inBlock ? blockGroupBytes : plainGroupBytes;
                groupBytes = groupBytes - before + after;
                continue;
            }
            // Without acknowledgements there is no window to keep a unit in, so a reliable message
            // then goes on to the plain path below.
            if (reliable && connection.acks)
            {
                const size_t cost = item + (blockEmpty ? 5 : 0);
                if (used + cost > capacity - headerSize)
                {
                    connection.placing = message;
                    full = true;
                    break;
                }
                number();
                const size_t at = block.size();
                block.resize(at + item);
                MessageStreamWriter into(block.data() + at, item);
                into.AppendMessage(message->channel, message->bytes.data(), uint16_t(length));
                block.resize(at + into.Size());
                CountMessageSent(tally, *message);
                sentMessages.GiveBack(message);
                continue;
            }
            if (used + item > capacity - headerSize)
            {
                connection.placing = message;
                full = true;
                break;
            }
            number();
            plain.AppendMessage(message->channel, message->bytes.data(), uint16_t(length));
            CountMessageSent(tally, *message);
            sentMessages.GiveBack(message);
        }
        // Now that no more parts can join, the groups' lengths are final and they can be encoded.
        // Those of reliable channels go to the end of the block, the others into the packet ahead
        // of it.
        for (size_t g = 0; g < groupCount; ++g)
        {
            CombinedGroup& group = sendGroups[g];
            if (!group.inBlock)
                group.Write(plain, sendPieces);
            else
            {
                const size_t at = block.size();
                block.resize(at + group.Size());
                MessageStreamWriter into(block.data() + at, group.Size());
                group.Write(into, sendPieces);
                block.resize(at + into.Size());
            }
            // Written: the sender's limit counts them no more.
            for (std::unique_ptr<OutgoingMessage>& part : group.parts)
            {
                CountMessageSent(tally, *part);
                sentMessages.GiveBack(part.release());
            }
            group.Clear();
        }
        size_t length = headerSize + plain.Size();
        if (!block.empty())
        {
            std::unique_ptr<NetEvent> unit = NewUnit(connection);
            unit->id = ++connection.reliableCounter;
            unit->bytes.resize(block.size() + 5);
            MessageStreamWriter encoded(unit->bytes.data(), unit->bytes.size());
            encoded.BeginReliableBlock(unit->id);
            std::memcpy(unit->bytes.data() + 5, block.data(), block.size());
            // The block's messages are already encoded: only its length is written.
            const uint16_t blockLength = uint16_t(block.size() + 2);
            uint8_t* out = unit->bytes.data() + 1;
            // Two bytes were set aside for the length. If it takes just one, the id and messages
            // move down to close the gap: a block of 20 bytes then makes a unit of 24 instead of
            // 25. The reader expects no unused byte there.
            if (WriteLength(out, blockLength) == 1)
            {
                std::memmove(out + 1, out + 2, block.size() + 2);
                unit->bytes.resize(unit->bytes.size() - 1);
            }
            std::memcpy(packet.Body() + length, unit->bytes.data(), unit->bytes.size());
            length += unit->bytes.size();
            // Remembers which unit carries each number, so that the window test above can let go
            // of the number once that unit is acknowledged.
            for (const auto& placed : blockIds)
                connection.inFlight[placed.first].emplace_back(placed.second, unit->id);
            wheel->Add(unit->resend.node, kResendTimer, now, ResendTimeout(connection));
            connection.sentWindow.units[size_t((unit->id - 1) % connection.Capacity())] = std::move(unit);
        }
        // The estimate charged per message, corrected to what the packet holds.
        connection.bucket.Charge(-int32_t(charged) + int32_t(length - headerSize));
        if (wait > 0)
        {
            if (wait > config.DisconnectTimeout)
            {
                DropConnection(connection, Timeout);
                return;
            }
            ScheduleSend(connection, now, wait);
        }
        if (length == headerSize && !forceAck)
        {
            // Acknowledgements may open the window, so the next try waits for about the time they
            // need to arrive.
            if (windowFull)
                ScheduleSend(connection, now, config.AckDelay + connection.rtt.load(std::memory_order_relaxed) / 2);
            return;
        }
        // Receiving reliable data sets pendingAcks to 3 and each packet sent uses one up, so the
        // acknowledgement is repeated in three packets in case some are lost. The timer runs while
        // any are left.
        if (connection.pendingAcks > 0 && --connection.pendingAcks > 0 && !connection.ackTimer.node.IsLinked())
            wheel->Add(connection.ackTimer.node, kSendRound1, now, std::max<uint32_t>(1, config.AckDelay / 2));
        FlushMessagesSent(connection, tally);
        SendPacket(connection, packet, length, now);
        connection.bucket.Charge(kPacketOverhead);
        // The acknowledgement has gone with this packet; a further round sends only if it has
        // messages.
        forceAck = false;
        if (wait > 0)
            return;
        if (windowFull)
        {
            ScheduleSend(connection, now, config.AckDelay + connection.rtt.load(std::memory_order_relaxed) / 2);
            return;
        }
        // A packet that was not full means that the queue ran out.
        if (!full)
            return;
    }
}

// Repeats a unit unchanged, with its old id, so the receiver can recognise it if the first copy
// did arrive. The timer is set again each time, until ProcessAcks removes it. In any state but the
// two connected ones it is not set again, which ends the resending.
void Host::OnResendTimer(NetEvent& unit, Connection& connection, uint32_t now)
{
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    if (state != kConnected && state != kConnectedPending)
        return;
    const size_t headerSize = UserHeaderSize(connection.acks);
    const uint32_t timeout = unit.allCost ? connection.config->config.AllCostTimeout : ResendTimeout(connection);
    HeldPacket packet;
    if (!TakePacket(packet, true))
    {
        ErrorString("Error: no free messages for send packet\n");
        wheel->Add(unit.resend.node, kResendTimer, now, timeout);
        return;
    }
    if (headerSize + unit.bytes.size() > packet.Capacity())
        return;
    // In a packet of its own: a packet holds one reliable block at most.
    std::memcpy(packet.Body() + headerSize, unit.bytes.data(), unit.bytes.size());
    owner.m_Statistics.resends.fetch_add(1, std::memory_order_relaxed);
    wheel->Add(unit.resend.node, kResendTimer, now, timeout);
    // This packet's header carries acknowledgements as well, so it uses up one of the repeats
    // owed.
    if (connection.pendingAcks > 0)
        --connection.pendingAcks;
    SendPacket(connection, packet, headerSize + unit.bytes.size(), now);
}

// Returns true if the id is new and its content should be delivered, false for a repeat or an id
// outside the window. The highest position in use stands for top and lower ones for older ids:
// with a capacity of 128 and top at 100, id 98 is position 125. A capacity of 0 means no window is
// kept, and everything is accepted.
bool ReceivedWindow::Offer(uint16_t id, int capacity)
{
    if (capacity == 0)
        return true;
    if (!IsNewer16(id, top))
    {
        const uint16_t back = uint16_t(top - id);
        if (back >= capacity)
            return false;
        const size_t p = size_t(capacity - 1 - back);
        if (bits.test(p))
            return false;
        bits.set(p);
        return true;
    }
    const uint16_t ahead = uint16_t(id - top);
    if (ahead > capacity)
        return false;
    // The window moves by whole bytes, and only if the ids that fall out have all arrived;
    // otherwise the new id is refused and left for the sender to repeat. For top 100 and id 103,
    // the 8 oldest must be set, top becomes 108, and 103 is marked at 5 below it.
    const int bytes = (ahead + 7) / 8;
    for (int p = 0; p < 8 * bytes; ++p)
        if (!bits.test(size_t(p)))
            return false;
    bits >>= size_t(8 * bytes);
    top = uint16_t(top + 8 * bytes);
    bits.set(size_t(capacity - 1 - uint16_t(top - id)));
    return true;
}

// Returns false for an acknowledgement that cannot be true, on which the caller closes the
// connection. One too old to overlap the window is ignored and is no error, since packets can
// arrive late.
bool Host::ProcessAcks(Connection& connection, const UserPacketHeader& header)
{
    const int capacity = connection.Capacity();
    const uint16_t end = connection.sentWindow.end;
    const uint16_t top = header.ackTop;
    // A top newer than the window's end acknowledges what was never sent.
    if (IsNewer16(top, end))
        return false;
    const uint16_t behind = uint16_t(end - top);
    if (behind > capacity)
        return true;
    // Window position b stands for id E - C + 1 + b; field position p for id T - C + 1 + p.
    for (int b = 0; b + behind < capacity; ++b)
    {
        // Both fields end at different ids, so positions differ by that distance. With a capacity
        // of 64, end at 200 and top at 196, b = 0 is id 137 and is found at p = 4.
        const int p = b + behind;
        if (!(header.ackBits[p / 8] & (0x80 >> (p % 8))) || connection.sentWindow.acknowledged.test(size_t(b)))
            continue;
        connection.sentWindow.acknowledged.set(size_t(b));
        const uint16_t id = uint16_t(end - capacity + 1 + b);
        std::unique_ptr<NetEvent>& unit = connection.sentWindow.units[size_t((uint16_t(id - 1)) % capacity)];
        if (unit && unit->id == id)
        {
            // The timer has to go first: the unit is about to be reused or freed, and the wheel
            // must not reach it any more.
            TimerWheel::Remove(unit->resend.node);
            RecycleUnit(unit);
        }
    }
    // Once the 8 oldest ids are acknowledged the window moves on by 8, which gives SendPending
    // room for 8 more. The shift brings in zeros at the top, so the loop ends.
    while ((connection.sentWindow.acknowledged & std::bitset<128>(0xFF)) == std::bitset<128>(0xFF))
    {
        connection.sentWindow.acknowledged >>= 8;
        connection.sentWindow.end = uint16_t(connection.sentWindow.end + 8);
    }
    return true;
}


// The first two bytes, high byte first, are this side's slot number: 1 and 2 give slot 258. The
// caller must pass at least these two bytes.
void Host::RouteUserPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    const uint16_t id = uint16_t((data[0] << 8) | data[1]);
    if (id >= slots.size())
    {
        WarningString("Warning: wrong connectionId in received user packet\n");
        return;
    }
    ProcessPacket(*slots[id], data, size, from, fromLength);
}

// The session and address are compared before anything in the connection changes, so a stray
// packet is ignored without closing it. Malformed content after that point does close it. The
// first 6 bytes hold the connection id, packet id and session, and must be present.
void Host::ReceiveUserPacket(Connection& connection, const uint8_t* data, size_t size, const sockaddr_storage& from,
    socklen_t fromLength)
{
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    // Data from the slot a connecting end was answered from: the host holds it.
    const bool establishing = state == kAccepted || (state == kConnecting && connection.awaitingSlot);
    if (state != kConnectedPending && state != kConnected && !establishing)
        return;
    UserPacketHeader header;
    std::memcpy(&header.session, data + 4, 2);
    if (header.session != connection.peerSession)
    {
        WarningString("Warning: received user packet belongs to wrong session\n");
        return;
    }
    if (!SameAddress(connection.address, connection.addressLength, from, fromLength))
        return;
    const uint32_t now = NowMilliseconds();
    const uint16_t packetId = uint16_t((data[2] << 8) | data[3]);
    // Establish gets the id before this one, so that this packet counts as the next in order. For
    // packet id 0 that is 65535.
    if (establishing)
        Establish(connection, uint16_t(packetId - 1), now);
    if (!CountPacketId(connection, packetId, now, false))
        return;
    if (size - 6 > topology.largestPacketSize)
    {
        WarningStringMsg("Warning: received not well-formed packet, connection {%d} will be closed\n", connection.id);
        DropConnection(connection, MalformedPacket);
        return;
    }
    if (!ReadUserHeader(data, size, connection.acks, header) || (connection.acks && !ProcessAcks(connection, header)))
    {
        DropConnection(connection, MalformedPacket);
        return;
    }
    // Room in the sent window: what waited for it goes now.
    if (connection.placing && state == kConnected)
    {
        // SendPending sets the timer again if something still has to wait.
        TimerWheel::Remove(connection.sendTimer.node);
        SendPending(connection, false, now);
    }
    // The reader is behind: the packet's messages wait for the sender's resend
    // (none is acknowledged). Its acknowledgements are taken all the same: they
    // free what this side sent, and a reader waiting for send room gets it.
    if (receiveLimit != 0 && heldDatagrams.load(std::memory_order_acquire) >= receiveLimit)
    {
        ++periodOverflows;
        owner.m_Statistics.receiveOverflows.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // Messages delivered from here on hold the datagram; its own reference goes
    // whichever way the reading ends.
    heldDatagrams.fetch_add(1, std::memory_order_relaxed);
    currentHold = new DatagramHold();
    currentHold->held = &heldDatagrams;
    struct EndHold
    {
        DatagramHold*& hold;
        ~EndHold() { ReleaseHold(hold); }
    } endHold{currentHold};
    const size_t headerSize = UserHeaderSize(connection.acks);
    const uint8_t pendingBefore = connection.pendingAcks;
    bool grew = false;
    MessageStreamReader reader(data + headerSize, size - headerSize, uint8_t(connection.channels.size() - 1));
    MessageStreamReader::Item item;
    MessageStreamReader::Result result;
    while ((result = reader.Next(item)) != MessageStreamReader::kDone)
    {
        if (result == MessageStreamReader::kMalformed)
        {
            // The reason is stored before the disconnect is finished. Messages read earlier from
            // this packet have already been passed on.
            connection.reason.store(MalformedPacket, std::memory_order_relaxed);
            FinishDisconnect(connection);
            return;
        }
        if (result == MessageStreamReader::kReliableBlock)
        {
            // Set even for a block seen before: a repeat suggests that the sender missed the
            // acknowledgement, so it has to go out again.
            connection.pendingAcks = 3;
            grew = true;
            if (!connection.receivedWindow.Offer(item.reliableId, connection.Capacity()))
                reader.SkipBlock();
            continue;
        }
        Channel& channel = connection.channels[item.channel];
        // Reliable messages travel in blocks only; anything else claiming a reliable channel is dropped.
        const bool individual = connection.IndividuallyNumbered(item.channel);
        if ((channel.Flags() & kQosReliable) && !individual && !item.inReliableBlock)
            continue;
        MessagePtr message = NewMessage();
        message->connectionId = connection.id;
        message->channel = item.channel;
        message->combinedPart = item.combined;
        message->bytes.assign(item.data, item.data + item.length);
        if (individual)
        {
            if (item.length < 2)
                continue;
            const uint16_t reliableId = uint16_t((item.data[0] << 8) | item.data[1]);
            connection.pendingAcks = 3;
            grew = true;
            if (!connection.receivedWindow.Offer(reliableId, connection.Capacity()))
                continue;
            // The id stays in the bytes, and reading starts behind it.
            message->cursor = 2;
        }
        channel.Accept(std::move(message), *this);
        // Accepting a message can end the connection, and the rest of the packet is then left
        // unread.
        if (connection.state.load(std::memory_order_relaxed) == kDisconnectedPending)
            return;
    }
    if (grew && connection.pendingAcks >= pendingBefore && !connection.ackTimer.node.IsLinked())
        wheel->Add(connection.ackTimer.node, kSendRound1, now, std::max<uint32_t>(1, connection.config->config.AckDelay / 2));
    // Every second reliable packet is answered without waiting for the timer
    // (a sender held to its window learns of the room), once the datagrams
    // read together are all taken: a burst gets one answer, not one per two.
    if (grew && ++connection.unackedPackets >= 2 && !connection.ackOwed)
    {
        connection.ackOwed = true;
        acksOwed.push_back(&connection);
    }
}

// The flag is cleared even when nothing is sent, so the connection can be listed again in the next
// batch. SendPacket resets unackedPackets, which is how a packet sent in the meantime makes this
// answer unnecessary.
void Host::SendOwedAcks()
{
    for (Connection* connection : acksOwed)
    {
        connection->ackOwed = false;
        // A packet sent meanwhile carried them.
        if (connection->unackedPackets >= 2 && connection->state.load(std::memory_order_acquire) == kConnected)
            SendPending(*connection, true, NowMilliseconds());
    }
    acksOwed.clear();
}
}
