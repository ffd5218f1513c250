/*
 * Carries the user's calls to the reactor's thread and its results back. A connecting call
 * reserves a slot, fills it and posts a command; a send queues message records on the connection
 * and asks for one send round; Receive pops events and turns them into connect, data, disconnect
 * and broadcast results. The two sides meet in the atomic state of each connection, which decides
 * what a call may do and what a notice means, and a session number that sets apart the successive
 * uses of a slot. Open has to succeed before the reactor serves any of this.
 */
#include "Modules/VNET/VNETHostState.h"

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
// Two event records can still be held at the end, the message being read and the last broadcast.
// Both were taken out of the event queue, so they are let go here by hand.
VirtualUserHost::Impl::~Impl()
{
    ReleaseCurrent();
    delete broadcast;
}

// The command is filled in before Push, as the reactor's thread may take it at once; after that it
// is no longer the caller's to touch. The session goes with it, so that a command can be told from
// one meant for a later use of the same slot.
void VirtualUserHost::Impl::Post(Command* command, Command::Kind kind, Connection& connection)
{
    command->kind = kind;
    command->connection = connection.id;
    command->session = connection.session.load(std::memory_order_relaxed);
    commands.Push(command);
    Wake();
}

Connection* VirtualUserHost::Impl::TakeSlot(uint16_t wanted, uint8_t& error)
{
    // The connect's command is had first, so that a slot taken is sure to start.
    Command* start = NewCommand();
    if (!start)
    {
        WarningString("No free event for the connect command");
        error = NoResources;
        return nullptr;
    }
    // The command is parked in the slot as startCommand until StartConnect posts it; without a
    // slot it goes straight back.
    Connection* taken = TakeSlotFor(wanted, error);
    if (!taken)
        FreeCommand(start);
    else
        taken->startCommand = start;
    return taken;
}

// A wanted id of 0 means any free slot. Any other names a slot with a special configuration, and
// the id is also its index in slots: with 3 special configurations 1 to 3 are accepted, and 4 is a
// bad argument.
Connection* VirtualUserHost::Impl::TakeSlotFor(uint16_t wanted, uint8_t& error)
{
    if (wanted == 0)
    {
        Connection* taken = TakeFreeSlot();
        if (!taken)
        {
            WarningString("No free connection");
            error = NoResources;
        }
        return taken;
    }
    if (wanted > topology.specialConfigs.size())
    {
        ErrorStringMsg("connection Id {%d} greater then registered amount of connection exceptions", wanted);
        error = BadArgument;
        return nullptr;
    }
    uint32_t expected = kFree;
    // Test and claim in one step, so of two threads that want the same id just one gets it. The
    // slot stays kAllocating, neither free nor connecting, while its owner fills it in.
    if (!slots[wanted]->state.compare_exchange_strong(expected, kAllocating))
    {
        ErrorStringMsg(" Connection {%d} has been already in use", wanted);
        error = NoResources;
        return nullptr;
    }
    return slots[wanted].get();
}

uint16_t VirtualUserHost::Impl::StartConnect(Connection& connection, const sockaddr_storage& address, socklen_t length)
{
    connection.address = address;
    connection.addressLength = length;
    // Stored with release after the address, so that a thread which reads this state with acquire
    // also sees the address. The command follows last, since the reactor may act on it as soon as
    // it is pushed.
    connection.state.store(kConnecting, std::memory_order_release);
    Command* start = connection.startCommand;
    // Cleared before the post: from there on the command belongs to the queue and the slot must
    // not keep a second pointer to it.
    connection.startCommand = nullptr;
    Post(start, Command::kStart, connection);
    return connection.id;
}

SecondRelayAddress VirtualUserHost::Impl::SecondRelayFor(const char* address, uint16_t port) const
{
    SecondRelayAddress second;
    in_addr parsed = {};
    // Only an IPv4 relay has an IPv6 form, and only an IPv6 socket reaches it.
    if (family != AF_INET6 || inet_pton(AF_INET, address, &parsed) != 1)
        return second;
    const int length = IPv4ToMappedIPv6(address, port, &second.address, sizeof(second.address));
    // socklen_t is unsigned, so a negative result cast as it is would become a huge length; it is
    // stored as 0 instead.
    second.length = socklen_t(std::max(0, length));
    return second;
}

// The address is resolved before a slot is taken, so a bad address leaves nothing to undo. The
// relay fields are filled while the slot is still kAllocating, as StartConnect hands the
// connection to the reactor's thread.
uint16_t VirtualUserHost::Impl::ConnectToNetworkPeer(const char* address, uint16_t port, uint16_t wanted, uint16_t remoteNode, uint64_t network,
    uint64_t source, uint16_t node, float bucketFactor, uint32_t bytesPerSec, uint8_t& error)
{
    error = Ok;
    sockaddr_storage resolved = {};
    const int length = address != nullptr ? ResolveAddress(address, port, &resolved, sizeof(resolved), family) : -1;
    if (length <= 0)
    {
        ErrorStringMsg("Wrong ip address {%s} or port {%d}", address ? address : "", port);
        error = BadArgument;
        return 0;
    }
    Connection* taken = TakeSlot(wanted, error);
    if (!taken)
        return 0;
    // Joined through the relay first: the reactor keeps these across its reset.
    taken->relayMode = kRelayJoining;
    taken->localNode = node;
    taken->remoteNode = remoteNode;
    taken->networkId = network;
    taken->sourceId = source;
    taken->secondRelay = SecondRelayFor(address, port);
    // The rate and the factor count only as a pair: 50000 bytes per second with a factor of 0
    // stores 0 for both.
    const bool ownRate = bytesPerSec != 0 && bucketFactor != 0;
    taken->relayBytesPerSec = ownRate ? bytesPerSec : 0;
    taken->relayBucketFactor = ownRate ? bucketFactor : 0;
    return StartConnect(*taken, resolved, socklen_t(length));
}

// There is one relay registration per host, kept in the host's own relay fields and not in a
// connection slot. Its outcome is not returned here but is fetched later with PopRelayHostData.
void VirtualUserHost::Impl::ConnectAsNetworkHost(const char* address, uint16_t port, uint64_t network, uint64_t source, uint16_t node, uint8_t& error)
{
    error = Ok;
    const uint32_t state = relayState.load(std::memory_order_acquire);
    // Only the idle state lets a request in. A failed attempt is not idle yet: PopRelayHostData
    // has to report the failure first, and that report is what makes another attempt possible.
    if (state != kRelayIdle)
    {
        WarningStringMsg("Network host has been already existed state={%d}", int(state));
        error = NoResources;
        return;
    }
    sockaddr_storage resolved = {};
    const int length = address != nullptr ? ResolveAddress(address, port, &resolved, sizeof(resolved), family) : -1;
    if (length <= 0)
    {
        ErrorStringMsg("Wrong ip address {%s} or port {%d}", address ? address : "", port);
        error = BadArgument;
        return;
    }
    const ConnectionConfig& config = topology.defaultConfig.config;
    relayAddress = resolved;
    relayAddressLength = socklen_t(length);
    relaySecond = SecondRelayFor(address, port);
    relayNetwork = network;
    relaySource = source;
    relayNode = node;
    relayAttempts = config.MaxConnectionAttempt;
    // So that the first request leaves on the reactor's next pass.
    relayLastSend = NowMilliseconds() - config.RelayRetryInterval;
    // This store publishes the relay fields above: with release they are visible to a thread that
    // reads the new state with acquire. Moved up, it would let the reactor work with a
    // half-written address.
    relayState.store(kRelayHostJoining, std::memory_order_release);
    Wake();
}

// Reports each outcome once, by moving the state on in the same step that tests it. After a join
// the state rests at kRelayReported, so later calls yield nothing; after a failure it goes back to
// kRelayIdle.
EventType VirtualUserHost::Impl::PopRelayHostData()
{
    uint32_t joined = kRelayJoined;
    if (relayState.compare_exchange_strong(joined, kRelayReported, std::memory_order_acq_rel))
        return kConnectEvent;
    // A failed exchange overwrites its expected value with the state it found, so the second test
    // needs a variable of its own.
    uint32_t failed = kRelayFailed;
    if (relayState.compare_exchange_strong(failed, kRelayIdle, std::memory_order_acq_rel))
        return kDisconnectEvent;
    return kNothingEvent;
}

uint16_t VirtualUserHost::Impl::Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted)
{
    error = Ok;
    if (address == nullptr || address[0] == 0)
    {
        ErrorStringMsg("Wrong ip address {} or port {%d}", port);
        error = BadArgument;
        return 0;
    }
    Connection* taken = TakeSlot(wanted, error);
    if (!taken)
        return 0;
    sockaddr_storage resolved = {};
    const int length = ResolveAddress(address, port, &resolved, sizeof(resolved), family);
    if (length <= 0)
    {
        taken->state.store(kFree);
        ErrorStringMsg("Wrong ip address {%s} or port {%d}", address, port);
        error = BadArgument;
        return 0;
    }
    return StartConnect(*taken, resolved, socklen_t(length));
}

uint16_t VirtualUserHost::Impl::ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted)
{
    error = Ok;
    // Our socket's family: an IPv4 address goes to a dual-stack socket in its mapped form.
    sockaddr_storage converted = {};
    // Stays 0 for a null address, a length too short for its family, an unknown family, or an IPv6
    // address on a socket that is not IPv6; that one test below then rejects them all before a
    // slot is taken.
    socklen_t convertedLength = 0;
    if (address && length >= socklen_t(sizeof(sockaddr_in)) && address->sa_family == AF_INET)
    {
        // Goes through the text form because ResolveAddress takes text, and it then yields the
        // address in the form the socket's family needs. The port is passed in host order, hence
        // the ntohs.
        char text[INET_ADDRSTRLEN];
        const sockaddr_in* v4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &v4->sin_addr, text, sizeof(text));
        convertedLength = socklen_t(std::max(0, ResolveAddress(text, ntohs(v4->sin_port), &converted, sizeof(converted), family)));
    }
    else if (address && length >= socklen_t(sizeof(sockaddr_in6)) && address->sa_family == AF_INET6 && family == AF_INET6)
    {
        std::memcpy(&converted, address, sizeof(sockaddr_in6));
        convertedLength = sizeof(sockaddr_in6);
    }
    if (convertedLength == 0)
    {
        WarningString("Invalid sockaddr object");
        error = BadArgument;
        return 0;
    }
    Connection* taken = TakeSlot(wanted, error);
    if (!taken)
        return 0;
    return StartConnect(*taken, converted, convertedLength);
}

// Only a kConnected connection can be disconnected; one that is still connecting, or whose connect
// event has not been received yet, gives BadConnection.
bool VirtualUserHost::Impl::Disconnect(uint16_t id, uint8_t& error)
{
    error = Ok;
    Connection* connection = FindConnection(id);
    if (!connection || connection->state.load() != kConnected)
    {
        error = BadConnection;
        return false;
    }
    // Taken before the state changes: otherwise a shortage would leave the connection in
    // kDisconnectRequested with no command to carry the request out.
    Command* command = NewCommand();
    if (!command)
    {
        WarningString("No free event for the disconnect command");
        error = NoResources;
        return false;
    }
    // The reactor's thread may have moved the state on since the check above. Then the exchange
    // fails, the command goes back unused and the call still succeeds, as the connection is
    // already on its way out. kStart serves connects, disconnects and finished drops alike; the
    // state set before the post tells them apart.
    uint32_t expected = kConnected;
    if (connection->state.compare_exchange_strong(expected, kDisconnectRequested))
        Post(command, Command::kStart, *connection);
    else
        FreeCommand(command);
    return true;
}

bool VirtualUserHost::Impl::Send(uint16_t id, uint8_t channel, const uint8_t* data, uint32_t length, uint8_t& error)
{
    error = Ok;
    if (length > kMaxSendLength)
    {
        ErrorStringMsg("Max message size cannot be greater than %d", kMaxSendLength);
        error = MessageTooLong;
        return false;
    }
    if (length == 0)
    {
        ErrorString("Cannot send message of 0 bytes length");
        error = MalformedPacket;
        return false;
    }
    // The message has to be in the queue before the round is requested, or the round could run
    // without it. A message that was refused requests no round.
    return QueueMessage(id, channel, data, length, error) && RequestSend(id, error);
}

// Checks everything that can refuse the message before it builds anything, then copies the data
// into records of its own, so the caller's buffer is free again on return. The bytes in front of
// the payload depend on the channel: fragment header, sequence number, order numbers or none.
bool VirtualUserHost::Impl::QueueMessage(uint16_t id, uint8_t channel, const uint8_t* data, uint32_t length, uint8_t& error)
{
    Connection* connection = FindConnection(id);
    if (!connection)
    {
        error = BadConnection;
        return false;
    }
    const ConnectionConfig& config = connection->config->config;
    if (channel >= config.channels.size())
    {
        ErrorStringMsg("Wrong channelId {%d} for connectionId {%d}", channel, id);
        error = BadChannel;
        return false;
    }
    if (data == nullptr)
    {
        ErrorString("Data buffer is not initialized");
        error = BadArgument;
        return false;
    }
    if (connection->state.load(std::memory_order_acquire) != kConnected)
    {
        WarningStringMsg("Attempt to send to not connected connection {%d}", id);
        error = BadConnection;
        return false;
    }
    const uint8_t flags = connection->channels[channel].Flags();
    const int group = connection->GroupOf(channel);
    // Size of the order header written further down: one byte for a reliable message of a group,
    // three for an unreliable one, none outside a group. The limit grows by it: with a PacketSize
    // of 1400 and an estimate of, say, 100, it is 1300 without a group, 1301 for reliable and 1303
    // for unreliable.
    const uint32_t orderHeader = group < 0 ? 0 : (flags & kQosReliable) ? 1 : 3;
    const uint32_t limit = config.PacketSize - kPerMessageEstimate + orderHeader;
    if (!(flags & kQosFragmented) && length > limit)
    {
        WarningStringMsg("Channel {%d} for connection {%d} does not support fragmented messages; MTU: {%d}, message length: {%d}, max length {%d} ",
            channel, id, config.PacketSize, length, config.PacketSize - kPerMessageEstimate);
        error = MessageTooLong;
        return false;
    }
    // The reactor's count of what it took is read only when the room looks taken.
    auto hasRoom = [&](uint32_t count) {
        // Added in 64 bits so that the sum cannot wrap. With a queue size of 128 and 127 waiting
        // one more message fits; with 128 waiting the second, fresher count decides.
        return connection->outgoing.WaitingAtProducer(false) + uint64_t(count) <= config.MaxSentMessageQueueSize
               || connection->outgoing.WaitingAtProducer(true) + uint64_t(count) <= config.MaxSentMessageQueueSize;
    };
    if (flags & kQosFragmented)
    {
        // At least 1, which keeps the division below from dividing by zero. The count rounds up:
        // 1001 bytes in fragments of 500 make (1001 + 499) / 500 = 3.
        const uint32_t fragmentSize = std::max<uint32_t>(1, std::min<uint32_t>(config.FragmentSize, limit));
        const uint32_t count = (length + fragmentSize - 1) / fragmentSize;
        // More fragments than the queue holds when empty could not fit however long the caller
        // waits, so this is MessageTooLong and not NoResources.
        if (count > config.MaxSentMessageQueueSize)
        {
            WarningStringMsg("Number of fragments {%d} is greater than maximum allowed {%d}", count, config.MaxSentMessageQueueSize);
            error = MessageTooLong;
            return false;
        }
        // Room for the whole message is settled before the first fragment is pushed, since nothing
        // below takes a pushed fragment back and the receiver could not complete a partial
        // message.
        if (count > 128 || !hasRoom(count))
        {
            LogString("no free events for long message in the pool");
            error = NoResources;
            return false;
        }
        // Room comes back as messages are acknowledged: worth another try.
        if (!sentMessages.HasRoomFor(count))
        {
            if (!sentLimitLogged)
                WarningString("no free memory for long message");
            sentLimitLogged = true;
            error = NoResources;
            return false;
        }
        for (uint32_t i = 0; i < count; ++i)
        {
            // For 1001 bytes in fragments of 500 the starts are 0, 500 and 1000 and the sizes 500,
            // 500 and 1.
            const uint32_t start = i * fragmentSize;
            const uint32_t size = std::min(fragmentSize, length - start);
            OutgoingMessage* message = NewOutgoing(channel);
            message->bytes.reserve(size + 3);
            // The id is given when the first fragment is placed.
            message->bytes.push_back(0);
            // The index and the count take one byte each, which holds because more than 128
            // fragments were refused above.
            message->bytes.push_back(uint8_t(i));
            message->bytes.push_back(uint8_t(count));
            message->bytes.insert(message->bytes.end(), data + start, data + start + size);
            // Counts the user's bytes only, without the three header bytes in front of them.
            message->payload = size;
            message->last = i + 1 == count;
            connection->outgoing.Push(message);
        }
    }
    else
    {
        if (!hasRoom(1))
        {
            error = NoResources;
            return false;
        }
        if (sentMessages.AtLimit())
        {
            // Once until a send gets through again: a sender waiting for room retries.
            if (!sentLimitLogged)
                ErrorStringMsg("No memory to allocate message with len {%d} ", length);
            sentLimitLogged = true;
            error = NoResources;
            return false;
        }
        OutgoingMessage* message = NewOutgoing(channel);
        message->bytes.reserve(length + 3);
        if ((flags & kQosSequenced) && !(flags & kQosStateUpdate) && group < 0)
            message->bytes.push_back(0); // numbered when placed, with the round's others of its channel
        else if (flags & (kQosSequenced | kQosStateUpdate))
            message->bytes.push_back(++connection->sequences[channel]);
        else if (group >= 0 && (flags & kQosReliable))
        {
            // A reliable message opens a new order id for its group and restarts the sub-sequence,
            // so that the unreliable ones after it are numbered relative to it. If it gets order
            // id 7, the next two unreliable messages start with 7, 0, 1 and 7, 0, 2; the next
            // reliable one starts with 8.
            message->bytes.push_back(++connection->orderIds[size_t(group)]);
            connection->subSequences[size_t(group)] = 0;
        }
        else if (group >= 0)
        {
            // The sub-sequence is 16 bits wide and written high byte first: 300 goes out as 1 and
            // 44.
            const uint16_t sub = ++connection->subSequences[size_t(group)];
            message->bytes.push_back(connection->orderIds[size_t(group)]);
            message->bytes.push_back(uint8_t(sub >> 8));
            message->bytes.push_back(uint8_t(sub));
        }
        message->bytes.insert(message->bytes.end(), data, data + length);
        message->payload = length;
        message->last = true;
        connection->outgoing.Push(message);
    }
    // The shortage is over once a message was queued, so the next one is logged again.
    sentLimitLogged = false;
    return true;
}

// Uses the command record that lives inside the connection, so it cannot fail for want of a free
// one. That single record must not be queued twice at the same time, which the sendRequested flag
// prevents: only the caller that turns it from false to true posts.
bool VirtualUserHost::Impl::RequestSend(uint16_t id, uint8_t& error)
{
    Connection* connection = FindConnection(id);
    if (!connection || connection->state.load(std::memory_order_acquire) != kConnected)
    {
        error = BadConnection;
        return false;
    }
    // One request in flight is enough: the round it starts takes every queued message.
    if (!connection->sendRequested.exchange(true, std::memory_order_acq_rel))
        Post(&connection->sendCommand, Command::kSendRequest, *connection);
    return true;
}

// Ends the user's hold on the current event. Everything needed from the record is read before
// GiveBack, after which it may be reused. The read position in currentParts is not touched, so a
// caller that was inside a combined message has to clear it too.
void VirtualUserHost::Impl::ReleaseCurrent()
{
    if (current)
    {
        ReleaseHold(current->hold);
        // A reassembled message's memory is the library's: back at once, not when the record is reused.
        if (current->message)
            current->message->ReleaseAssembled();
    }
    receivedEvents.GiveBack(current);
    current = nullptr;
}

OutgoingMessage* VirtualUserHost::Impl::NewOutgoing(uint8_t channel)
{
    // The callers test the limits of sentMessages first, so a null here is no ordinary shortage
    // and is thrown instead of being reported through an error code.
    OutgoingMessage* message = sentMessages.Take();
    if (!message)
        throw std::bad_alloc();
    message->channel = channel;
    // A record may still carry the bytes of an earlier message. Clearing a vector keeps its
    // capacity, so refilling it need not allocate.
    message->bytes.clear();
    return message;
}

// Puts the slot back for another connection. The free state is stored last and with release: from
// that moment another thread may claim the slot, and it must find the counters at zero and the new
// session in place.
void VirtualUserHost::Impl::FreeSlot(Connection& connection)
{
    connection.reason.store(0, std::memory_order_relaxed);
    std::fill(connection.sequences.begin(), connection.sequences.end(), 0);
    std::fill(connection.orderIds.begin(), connection.orderIds.end(), 0);
    std::fill(connection.subSequences.begin(), connection.subSequences.end(), 0);
    // Late events and commands of the old session are told apart by it.
    connection.session.store(NewSession(userRandom), std::memory_order_relaxed);
    connection.state.store(kFree, std::memory_order_release);
}

// Returns one event per call, or kNothingEvent when the queue is empty; events that no longer
// matter are dropped inside the loop. The message being read stays in current between calls,
// because it may hold several parts or be too long for the buffer. No lock guards that position,
// so calls must not overlap.
EventType VirtualUserHost::Impl::Receive(uint16_t& id, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error)
{
    if (error != Ok)
    {
        WarningString("Before call Receive function, error should be set to OK");
        error = Ok;
    }
    received = 0;
    // The broadcast of the previous call ends here, so its address and message can be fetched only
    // between the call that returned kBroadcastEvent and the next one.
    receivedEvents.GiveBack(broadcast);
    broadcast = nullptr;
    for (;;)
    {
        if (!current)
        {
            current = events.Pop();
            if (!current)
                return kNothingEvent;
            // No connection has the id 0, so it marks a broadcast. The record moves from current
            // to broadcast, where it stays readable while later calls go on with other events.
            if (current->connection == 0)
            {
                broadcast = current;
                current = nullptr;
                id = 0;
                channel = 0;
                return kBroadcastEvent;
            }
            Connection* connection = FindConnection(current->connection);
            // The slot was freed after this event was queued, and may already serve another peer;
            // without the test that peer's connection would deliver the old one's data.
            if (!connection || current->session != connection->session.load(std::memory_order_relaxed))
            {
                LogString("Log: Dropping evnt belonging wrong session\n");
                ReleaseCurrent();
                continue;
            }
            // A notice says only that the state changed. What happened is read from the state
            // itself at this moment, and a notice whose state calls for no report is dropped.
            if (current->channel == kNoticeChannel)
            {
                const uint32_t state = connection->state.load(std::memory_order_acquire);
                ReleaseCurrent();
                // A dropped connection is not reported to the user yet: the state records that the
                // drop was seen, a command tells the reactor, and the loop goes on.
                // kDisconnectEvent comes only from kDisconnectedPending.
                if (state == kDroppedPending)
                {
                    connection->state.store(kDropSeen, std::memory_order_release);
                    Command* finish = NewCommand();
                    // Falls back on the record inside the connection, so that a shortage of
                    // commands cannot keep the slot from being finished.
                    Post(finish ? finish : &connection->finishCommand, Command::kStart, *connection);
                    continue;
                }
                if (state == kDisconnectedPending)
                {
                    // The id and the reason are read before FreeSlot, which clears the reason and
                    // lets another thread take the slot.
                    id = connection->id;
                    channel = 0;
                    error = connection->reason.load(std::memory_order_relaxed);
                    FreeSlot(*connection);
                    return kDisconnectEvent;
                }
                if (state == kConnectedPending)
                {
                    id = connection->id;
                    channel = 0;
                    // The connection becomes usable only as the user learns of it: until this
                    // event is received, Send and Disconnect answer BadConnection.
                    connection->state.store(kConnected, std::memory_order_release);
                    return kConnectEvent;
                }
                continue;
            }
            const uint32_t state = connection->state.load(std::memory_order_acquire);
            // Data that was queued before the connection began to close is thrown away: after a
            // Disconnect call, for instance, the state is kDisconnectRequested and the messages
            // still waiting are not delivered.
            if (state != kConnectedPending && state != kConnected && state != kAccepted)
            {
                ReleaseCurrent();
                continue;
            }
            // Such an event is queued without a message; the channel hands over its state message
            // only now, when the user reads. If it has none left, the event is dropped.
            if (current->statePlaceholder)
            {
                current->message = connection->channels[current->channel].TakeState();
                if (!current->message)
                {
                    ReleaseCurrent();
                    continue;
                }
            }
            // The reader remembers, across calls, how far the user has got in a message that
            // combines several.
            if (current->message->combinedPart)
                currentParts = ByteReader(current->message->Payload(), current->message->PayloadSize());
        }
        ReceivedMessage& message = *current->message;
        const uint8_t* data = message.Payload();
        // The 16-bit length is there for NextSubMessage to fill in; the full size is kept in
        // whole. A plain message of 70000 bytes has a length of 65535 here but is copied by its
        // whole size.
        uint16_t length = uint16_t(std::min<size_t>(message.PayloadSize(), 0xFFFF));
        size_t whole = message.PayloadSize();
        const bool parts = message.combinedPart && currentParts.At() != nullptr;
        if (parts)
        {
            // Reads ahead on a copy. If the part does not fit the buffer, currentParts still
            // stands before it and the next call offers the same part again.
            ByteReader peek = currentParts;
            if (!NextSubMessage(peek, data, length))
            {
                // The rest cannot be split into a further part, so what is left of the event is
                // dropped and the next one is tried.
                ReleaseCurrent();
                currentParts = ByteReader(nullptr, 0);
                continue;
            }
            whole = length;
            if (whole > size)
            {
                received = whole;
                error = MessageTooLong;
                return kDataEvent;
            }
            currentParts = peek;
        }
        else if (whole > size)
        {
            // The event is kept, so the caller can use the size in received to call again with a
            // larger buffer and get the same message.
            received = whole;
            error = MessageTooLong;
            return kDataEvent;
        }
        // Skipped for an empty message, because memcpy must not be given a null pointer even for
        // zero bytes.
        if (whole)
            std::memcpy(buffer, data, whole);
        received = whole;
        // Taken while current is still set, as the release below clears it; the data was copied
        // for the same reason.
        id = current->connection;
        channel = current->channel;
        // Of a combined message with three parts, the first two calls leave the event in place and
        // the third releases it. A plain message is released at once.
        if (!parts || currentParts.Left() == 0)
        {
            ReleaseCurrent();
            currentParts = ByteReader(nullptr, 0);
        }
        return kDataEvent;
    }
}

// With a null reactor Open starts one for this host alone. No socket exists and no thread serves
// the host until Open.
VirtualUserHost::VirtualUserHost(const HostTopology& topology, const GlobalConfig& global, int id, Reactor* reactor)
    : m_Impl(new Impl(*this, topology, global)), m_Reactor(reactor)
{
    m_Impl->hostId = id;
}

VirtualUserHost::~VirtualUserHost()
{
    // Detach waits until the reactor's thread has let the host go, since that thread holds a plain
    // pointer to it. Without a successful Open there is no reactor and nothing to wait for.
    if (m_Impl->reactor)
        m_Impl->reactor->Detach(*m_Impl);
    // Joins the host's own thread while the rest of the host still exists.
    m_Impl->ownReactor.reset();
}

// Each counter is read by itself, so while traffic flows the values may differ by a packet or so:
// the packets can already include one whose bytes are not yet counted.
VirtualUserHost::Traffic VirtualUserHost::TrafficCounters::Read() const
{
    Traffic traffic;
    traffic.packets = packets.load(std::memory_order_relaxed);
    traffic.messages = messages.load(std::memory_order_relaxed);
    traffic.messageBytes = messageBytes.load(std::memory_order_relaxed);
    traffic.packetBytes = packetBytes.load(std::memory_order_relaxed);
    traffic.packetBytesWithOverhead = packetBytesWithOverhead.load(std::memory_order_relaxed);
    return traffic;
}

void VirtualUserHost::TrafficCounters::Clear()
{
    for (std::atomic<uint64_t>* counter : {&packets, &messages, &messageBytes, &packetBytes, &packetBytesWithOverhead})
        counter->store(0, std::memory_order_relaxed);
}

// Attach comes last, because from then on the reactor's thread uses the socket, the memory and the
// channels without asking whether they are ready. A failure before that point leaves the host
// closed.
bool VirtualUserHost::Open(const char* address, uint16_t port)
{
    if (!m_Impl->prepared || m_Impl->slots.empty())
        return false;
    int family = AF_INET;
    const int descriptor = BindUdpSocket(address && address[0] ? address : nullptr, port, &family);
    if (descriptor < 0)
    {
        ErrorStringMsg("Cannot open socket on ip {%s} and port {%d}; check please your network, most probably port has been already occupied",
            address && address[0] ? address : "*", port);
        return false;
    }
    m_Impl->socket.reset(new UdpSocket(descriptor));
    m_Impl->socket->SetFamily(family);
    // Kept for the connecting calls, which turn each destination into an address of this family.
    m_Impl->family = family;
    const uint32_t receiveBuffer = m_Impl->topology.defaultConfig.config.UdpSocketReceiveBufferMaxSize;
    // A larger receive buffer is a wish: if the system refuses, the failure is logged and the host
    // opens with the size it has.
    if (receiveBuffer != 0 && !m_Impl->socket->SetReceiveBufferSize(int(receiveBuffer)))
        ErrorString("Cannot increase udp recv buffer");
    if (m_Reactor)
        m_Impl->reactor = m_Reactor;
    else
    {
        m_Impl->ownReactor.reset(new Reactor(m_Impl->global));
        if (!m_Impl->ownReactor->Running())
        {
            m_Impl->ownReactor.reset();
            // Without a socket the host counts as closed again, and GetPort returns 0.
            m_Impl->socket.reset();
            return false;
        }
        m_Impl->reactor = m_Impl->ownReactor.get();
    }
    m_Impl->memory = m_Impl->reactor->Memory();
    // Every channel gets the shared allocator for reassembled messages now, before the reactor's
    // thread can receive a fragment.
    for (const std::unique_ptr<Connection>& connection : m_Impl->slots)
        for (Channel& channel : connection->channels)
            channel.SetAssembly(&m_Impl->memory->fragments);
    m_Impl->reactor->Attach(*m_Impl);
    return true;
}

uint16_t VirtualUserHost::GetPort() const { return m_Impl->socket ? GetSocketPort(m_Impl->socket->GetDescriptor()) : 0; }

uint16_t VirtualUserHost::Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted)
{
    return m_Impl->Connect(address, port, error, wanted);
}

uint16_t VirtualUserHost::ConnectToNetworkPeer(const char* address, uint16_t port, uint16_t wanted, uint16_t remoteNode, uint64_t network,
    uint64_t source, uint16_t node, float bucketFactor, uint32_t bytesPerSec, uint8_t& error)
{
    return m_Impl->ConnectToNetworkPeer(address, port, wanted, remoteNode, network, source, node, bucketFactor, bytesPerSec, error);
}

void VirtualUserHost::ConnectAsNetworkHost(const char* address, uint16_t port, uint64_t network, uint64_t source, uint16_t node, uint8_t& error)
{
    m_Impl->ConnectAsNetworkHost(address, port, network, source, node, error);
}

EventType VirtualUserHost::PopRelayHostData() { return m_Impl->PopRelayHostData(); }

uint16_t VirtualUserHost::ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted)
{
    return m_Impl->ConnectSockAddr(address, length, error, wanted);
}

bool VirtualUserHost::Disconnect(uint16_t connectionId, uint8_t& error) { return m_Impl->Disconnect(connectionId, error); }

bool VirtualUserHost::Send(uint16_t connectionId, uint8_t channel, const void* data, uint32_t length, uint8_t& error)
{
    return m_Impl->Send(connectionId, channel, static_cast<const uint8_t*>(data), length, error);
}

EventType VirtualUserHost::Receive(uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error)
{
    return m_Impl->Receive(connectionId, channel, buffer, size, received, error);
}

uint32_t VirtualUserHost::GetCurrentRTT(uint16_t connectionId, uint8_t& error) const
{
    error = Ok;
    Connection* connection = m_Impl->FindConnection(connectionId);
    if (!connection || connection->state.load() != kConnected)
    {
        error = BadConnection;
        return 0;
    }
    return connection->rtt.load(std::memory_order_relaxed);
}

// Asks for no particular state, unlike GetCurrentRTT, so the counters can also be read while the
// connection is not connected.
bool VirtualUserHost::GetConnectionTraffic(uint16_t connectionId, Traffic& traffic, uint8_t& error) const
{
    error = Ok;
    const Connection* connection = m_Impl->FindConnection(connectionId);
    if (!connection)
    {
        error = BadConnection;
        return false;
    }
    traffic = connection->traffic.Read();
    return true;
}

bool VirtualUserHost::GetConnectionInfo(uint16_t connectionId, std::string& address, uint16_t& port, uint8_t& error) const
{
    error = Ok;
    Connection* connection = m_Impl->FindConnection(connectionId);
    char host[64];
    int number = 0;
    // The address is written before the state turns connected and not again while it is.
    if (!connection || connection->state.load(std::memory_order_acquire) != kConnected
        || !GetAddressNameInfo(reinterpret_cast<const sockaddr*>(&connection->address), connection->addressLength, host, sizeof(host), &number))
    {
        error = BadConnection;
        return false;
    }
    address = host;
    port = uint16_t(number);
    return true;
}

void VirtualUserHost::WaitForEvent(uint32_t milliseconds)
{
    // A message is still being read, so Receive has something to do without a new event.
    if (m_Impl->current)
        return;
    // The waiter announces itself and notes the signal before it looks at the queue. In the
    // opposite order an event could arrive between the look and the sleep and go unnoticed for the
    // full wait.
    m_Impl->eventWaiters.fetch_add(1, std::memory_order_seq_cst);
    const uint32_t seen = m_Impl->eventSignal.load(std::memory_order_seq_cst);
    if (m_Impl->events.Count() == 0)
    {
        // Returns at once when a signal came after `seen`.
        const timespec wait = {time_t(milliseconds / 1000), long(milliseconds % 1000) * 1000000L};
        // The kernel sleeps only while the signal still equals seen. The wait is relative: 1500 ms
        // becomes 1 s and 500000000 ns. It can also end early, so the caller has to be ready for
        // Receive to find nothing.
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&m_Impl->eventSignal), FUTEX_WAIT_PRIVATE, seen, &wait, nullptr, 0);
    }
    m_Impl->eventWaiters.fetch_sub(1, std::memory_order_relaxed);
}

// Checks the arguments and collects the destinations first, then prepares the whole packet once
// under the lock. The reactor is left with a finished datagram, its destinations and the interval.
bool VirtualUserHost::StartBroadcastDiscovery(uint16_t port, int32_t key, int32_t version, int32_t subversion, const void* data,
    uint32_t length, uint32_t interval, uint8_t& error, const std::vector<std::string>* addresses)
{
    error = Ok;
    if (port < 1 || port > 65534 || key < 0 || version < 0 || subversion < 0)
    {
        ErrorString("check parameters, all parameters should be > 0 and broadcastPort < 0xFFFF, key, version, subversion < 0xFFFFFFFF");
        error = BadArgument;
        return false;
    }
    if (!m_Impl->socket)
    {
        error = BadHost;
        return false;
    }
    std::vector<sockaddr_in> destinations;
    if (addresses)
    {
        for (const std::string& text : *addresses)
        {
            sockaddr_in destination = {};
            destination.sin_family = AF_INET;
            destination.sin_port = htons(port);
            // Text that is not an IPv4 address is passed over; the call fails only if no
            // destination remains.
            if (inet_pton(AF_INET, text.c_str(), &destination.sin_addr) == 1)
                destinations.push_back(destination);
        }
    }
    else
    {
        uint32_t found[16];
        const int count = GetBroadcastAddresses(found, 16);
        for (int i = 0; i < count; ++i)
        {
            sockaddr_in destination = {};
            destination.sin_family = AF_INET;
            destination.sin_port = htons(port);
            destination.sin_addr.s_addr = found[i];
            destinations.push_back(destination);
        }
    }
    if (destinations.empty())
    {
        ErrorString("By some reason host doesn't have broadcast addreses");
        error = BadArgument;
        return false;
    }
    if (length > uint32_t(m_Impl->global.MaxPacketSize) - kBroadcastHeaderSize)
    {
        ErrorString("Broadcast message is too long to be sent");
        error = MessageTooLong;
        return false;
    }
    DiscoverySender& discovery = m_Impl->discovery;
    // Held to the end, so that two starts cannot both find discovery stopped and then fill the
    // same packet.
    std::lock_guard<std::mutex> lock(discovery.mutex);
    if (!discovery.socket)
    {
        const int descriptor = CreateSocketHandle(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (descriptor < 0)
        {
            ErrorString("Cannot open broadcasting socket");
            error = NoResources;
            return false;
        }
        std::unique_ptr<UdpSocket> socket(new UdpSocket(descriptor));
        if (!socket->SetBroadcast())
        {
            ErrorString("Cannot set broadcast option for socket");
            error = NoResources;
            return false;
        }
        // Stored only after the broadcast option was set, so a socket found here by a later start
        // is ready for use. It is kept when discovery stops.
        discovery.socket = std::move(socket);
    }
    if (discovery.state.load() == 1)
    {
        ErrorString("Broadcast discovery has been already running. Stop discovery first before repeat this call");
        error = BadArgument;
        return false;
    }
    BroadcastPacket packet;
    // The port announced is the one this host listens on, not the broadcast port the packet is
    // sent to.
    packet.port = GetPort();
    packet.key = uint32_t(key);
    packet.version = uint32_t(version);
    packet.subversion = uint32_t(subversion);
    packet.data = static_cast<const uint8_t*>(data);
    // A null data pointer announces an empty message, whatever length says.
    packet.dataSize = data ? length : 0;
    discovery.packet.resize(kBroadcastHeaderSize + packet.dataSize);
    WriteBroadcast(discovery.packet.data(), discovery.packet.size(), packet);
    discovery.destinations = std::move(destinations);
    discovery.interval = interval;
    discovery.lastSend = NowMilliseconds();
    // State 1 means running. It is set once the packet, the destinations and the interval are
    // complete, and the wake makes the reactor notice without waiting for its next timeout.
    discovery.state.store(1, std::memory_order_release);
    m_Impl->Wake();
    return true;
}

void VirtualUserHost::StopBroadcastDiscovery()
{
    DiscoverySender& discovery = m_Impl->discovery;
    std::lock_guard<std::mutex> lock(discovery.mutex);
    if (!discovery.socket)
    {
        ErrorString("Broadcasting socket doesn't exist");
        return;
    }
    // Only a running discovery is moved to 2; if it is not running, the state stays as it was.
    int running = 1;
    discovery.state.compare_exchange_strong(running, 2);
}

void VirtualUserHost::SetBroadcastCredentials(int32_t key, int32_t version, int32_t subversion)
{
    // Cast the same way as in StartBroadcastDiscovery, so equal arguments give equal 32-bit values
    // in both places.
    m_Impl->credentials[0].store(uint32_t(key));
    m_Impl->credentials[1].store(uint32_t(version));
    m_Impl->credentials[2].store(uint32_t(subversion));
}

bool VirtualUserHost::GetBroadcastConnectionInfo(std::string& address, uint16_t& port, uint8_t& error) const
{
    error = Ok;
    // Null unless the latest Receive returned a broadcast, which makes this call fail at any other
    // time.
    const Event* event = m_Impl->broadcast;
    char host[64];
    int number = 0;
    if (!event || !GetAddressNameInfo(reinterpret_cast<const sockaddr*>(&event->source), event->sourceLength, host, sizeof(host), &number))
    {
        ErrorString("No diecovery message received");
        error = BadArgument;
        return false;
    }
    address = host;
    port = uint16_t(number);
    return true;
}

bool VirtualUserHost::GetBroadcastConnectionMessage(void* buffer, size_t size, size_t& received, uint8_t& error) const
{
    error = Ok;
    const Event* event = m_Impl->broadcast;
    if (!event)
    {
        ErrorString("No diecovery message received");
        error = BadArgument;
        return false;
    }
    // Set even when the buffer is too small, so the caller learns the size needed. The message is
    // not used up and can be fetched again until the next Receive.
    received = event->message->bytes.size();
    if (received > size)
    {
        error = MessageTooLong;
        return false;
    }
    if (received)
        std::memcpy(buffer, event->message->bytes.data(), received);
    return true;
}
}
