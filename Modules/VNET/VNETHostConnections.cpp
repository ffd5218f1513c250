/*
 * Runs the reactor-thread side of a host's connections: it reads datagrams, finds the slot they
 * belong to, moves that slot through its states and posts events for the user. OnReadable,
 * TakeCommands, Tick and RunTimer lead in, and packets, user commands and due timers meet in the
 * same Connection slots. A slot's atomic state is the hand-over point with other threads, so
 * fields are filled in before the state is stored with release. Start must come before a timer is
 * armed, and Leave must run before the host goes away.
 */
#include "Modules/VNET/VNETHostState.h"

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
// ---- Reactor thread ----------------------------------------------------------

Event* Host::NewEvent()
{
    // Events are recycled, so whatever the last use left behind is given back here, at the next
    // use: first the hold on received memory, then the message. Throws std::bad_alloc when no
    // event can be had, so callers need no null check.
    Event* event = receivedEvents.Take();
    if (!event)
        throw std::bad_alloc();
    ReleaseHold(event->hold);
    if (event->message)
    {
        event->message->ReleaseAssembled();
        // A large reassembled message's buffer is not kept.
        if (event->message->bytes.capacity() > 4096)
            std::vector<uint8_t>().swap(event->message->bytes);
        // At most 4096 spare messages are kept. With the list full the message stays in the event
        // and the reset below frees it; after a move the reset finds nothing to free.
        if (spareMessages.size() < 4096)
            spareMessages.push_back(std::move(event->message));
        event->message.reset();
    }
    // The source address itself is not cleared; a sourceLength of 0 is what marks it as unset.
    event->connection = 0;
    event->channel = 0;
    event->session = 0;
    event->statePlaceholder = false;
    event->sourceLength = 0;
    return event;
}

MessagePtr Host::NewMessage()
{
    // A spare message keeps the capacity of its byte buffer, since clear() on a vector does not
    // free it, so reuse saves an allocation. Its fields are reset here and not when it is put
    // back, which means a message must not be taken from spareMessages by another way.
    if (spareMessages.empty())
        return MessagePtr(new ReceivedMessage());
    MessagePtr message = std::move(spareMessages.back());
    spareMessages.pop_back();
    message->connectionId = 0;
    message->channel = 0;
    message->combinedPart = false;
    message->fragmentIndex = 0;
    message->bytes.clear();
    message->cursor = 0;
    message->ReleaseAssembled();
    return message;
}

void Host::PostEvent(Event* event)
{
    // Queues the event and calls the user's callback at once, but leaves waking blocked readers to
    // SignalEvents, so a run of events costs one wake-up. Code that posts from a command or a
    // timer relies on a later Tick or OnReadable to do it.
    events.Push(event);
    eventsUnsignalled = true;
    global.networkEvent(hostId);
}

void Host::SignalEvents()
{
    if (!eventsUnsignalled)
        return;
    eventsUnsignalled = false;
    // Read-modify-writes on the waiter count on both sides: either this sees
    // the waiter, or the waiter's later count change follows this one and then
    // it sees the queued events.
    if (eventWaiters.fetch_add(0, std::memory_order_seq_cst) == 0)
        return;
    // The counter changes before the wake: a reader about to sleep on the old value finds it
    // different, and the kernel's futex wait returns at once instead of missing this wake-up.
    eventSignal.fetch_add(1, std::memory_order_seq_cst);
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&eventSignal), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

void Host::PostNotice(Connection& connection)
{
    // A notice carries no message and does not say what happened; the reader has to look at the
    // connection's state. Callers therefore change the state before they post the notice. The
    // session tells the reader which use of the slot is meant.
    Event* event = NewEvent();
    event->connection = connection.id;
    event->channel = kNoticeChannel;
    event->session = connection.session.load(std::memory_order_relaxed);
    PostEvent(event);
}

void Host::Deliver(MessagePtr message)
{
    // Ids are read from the message before it is moved into the event. The connection id indexes
    // slots directly, so it must already have been checked against the range.
    Event* event = NewEvent();
    event->connection = message->connectionId;
    event->channel = message->channel;
    event->session = slots[message->connectionId]->session.load(std::memory_order_relaxed);
    event->message = std::move(message);
    if (currentHold)
    {
        // The event takes its own reference on the memory currently being received into, as the
        // message may point into it. NewEvent gives the reference back when the event is used
        // again.
        currentHold->references.fetch_add(1, std::memory_order_relaxed);
        event->hold = currentHold;
    }
    PostEvent(event);
}

void Host::AssemblyFailed(uint16_t connectionId, uint8_t channel)
{
    // Losing a message is allowed on an unreliable channel, so there it is dropped with a warning
    // and the connection goes on.
    Connection& connection = *slots[connectionId];
    if (!(connection.channels[channel].Flags() & kQosReliable))
    {
        WarningStringMsg("Warning: no memory to reassemble a message of channel {%d}, connection {%d}; the message is dropped\n",
            int(channel), int(connectionId));
        return;
    }
    // A reliable message the sender holds for delivered cannot be dropped
    // quietly: both ends learn the connection ended for want of resources.
    ErrorStringMsg("Error: no memory to reassemble a message of channel {%d}, connection {%d} will be closed\n", int(channel),
        int(connectionId));
    // Closed for the reader before the peer can hear of it.
    connection.reason.store(NoResources, std::memory_order_relaxed);
    connection.state.store(kDisconnectedPending, std::memory_order_release);
    // The packet needs the slot's session, ids and address, so it is sent before FinishDisconnect
    // resets the slot.
    SendDisconnectToPeer(connection, NoResources);
    FinishDisconnect(connection);
}

void Host::StateAvailable(uint16_t connectionId, uint8_t channel)
{
    // Posts an event without a message and sets statePlaceholder, so that the reader can tell it
    // from an ordinary delivery and from a notice, which uses kNoticeChannel.
    Event* event = NewEvent();
    event->connection = connectionId;
    event->channel = channel;
    event->session = slots[connectionId]->session.load(std::memory_order_relaxed);
    event->statePlaceholder = true;
    PostEvent(event);
}

void Host::Start(Worker& worker, uint32_t now)
{
    // Ties the host to one worker and its timer wheel. Connecting, accepting and pinging add
    // entries to the wheel through this pointer, so commands and datagrams must not be handled
    // before this call.
    this->worker = &worker;
    wheel = &worker.wheel;
    periodStart = now;
}

bool Host::TakeCommands(uint32_t now)
{
    bool any = false;
    while (Command* taken = commands.Pop())
    {
        // Copied first: a send request may be queued again once it is handled.
        const Command command = *taken;
        // FreeCommand comes before HandleCommand, so from here on only the copy may be read.
        FreeCommand(taken);
        HandleCommand(command, now);
        any = true;
    }
    return any;
}

int Host::Tick(uint32_t now)
{
    // Returns the milliseconds until the host next needs a call, or a negative number if it has no
    // deadline. Discovery is sent first, so that the wait worked out below starts from the new
    // lastSend.
    SendDiscovery(now);
    int timeout = RelayHostTick(now);
    SignalEvents();
    if (discovery.state.load(std::memory_order_acquire) == 1)
    {
        std::lock_guard<std::mutex> lock(discovery.mutex);
        // The signed difference keeps working when the millisecond clock wraps. With lastSend
        // 1000, interval 500 and now 1200, left is 301; at 1600 it would be -99 and becomes 0. The
        // extra millisecond puts the wake-up past the deadline.
        const int left = std::max(0, int32_t(discovery.lastSend + discovery.interval - now) + 1);
        // A negative timeout means the relay has no deadline, so discovery's own is taken;
        // otherwise the nearer one wins, for example 200 from the relay against 301 here gives
        // 200.
        timeout = timeout < 0 ? left : std::min(timeout, left);
    }
    return timeout;
}

void Host::OnReadable()
{
    ReceiveDatagrams();
    SignalEvents();
}

void Host::Leave()
{
    // A host going away leaves its relay network at once: the relay ends it for
    // the other nodes instead of waiting for the host's silence.
    uint32_t joined = kRelayJoined, reported = kRelayReported;
    // The exchange succeeds just from the joined or the reported state, so a host without a relay,
    // or one whose relay has already failed, sends no leave. RelayHostTick then sees the request
    // and sends the packet in this same call.
    if (relayState.compare_exchange_strong(joined, kRelayLeaveRequested, std::memory_order_acq_rel) ||
        relayState.compare_exchange_strong(reported, kRelayLeaveRequested, std::memory_order_acq_rel))
        RelayHostTick(NowMilliseconds());
    // The worker's wheel outlives the host: none of its entries may stay there.
    for (const std::unique_ptr<Connection>& connection : slots)
    {
        TimerWheel::Remove(connection->pingTimer.node);
        TimerWheel::Remove(connection->ackTimer.node);
        TimerWheel::Remove(connection->sendTimer.node);
        ReleaseSent(*connection);
    }
    // With the wheel gone no timer of this host can be armed, so no packet or command may be
    // handled after this point.
    wheel = nullptr;
    worker = nullptr;
}

Host& Host::OfTimer(TimerKind kind, TimerNode& node)
{
    // A resend timer belongs to a sent unit, the other kinds to a connection. The cast from node
    // to TimerLink holds only while the node is the link's first member; RunTimer relies on the
    // same layout.
    if (kind == kResendTimer)
        return *static_cast<NetEvent*>(reinterpret_cast<TimerLink*>(&node)->owner)->connection->host;
    return *OwnerOf(node)->host;
}

void Host::ReceiveDatagrams()
{
    // One byte more than the largest packet, so that an oversized datagram shows itself. With
    // MaxPacketSize 2000, a datagram of 3000 bytes is read as 2001, which the size check below
    // refuses; a buffer of exactly 2000 would make it look valid.
    std::vector<uint8_t> buffer(size_t(global.MaxPacketSize) + 1);
    struct Answer
    {
        Host& host;
        // Owed acknowledgements go out when the function ends, whichever way it ends. Those for a
        // batch of datagrams are thus settled together after the last one has been handled.
        ~Answer() { host.SendOwedAcks(); }
    } answer{*this};
    // Bounds the work of one call, so a socket that fills as fast as it is read cannot keep the
    // thread from its timers and commands.
    for (int i = 0; i < 4096; ++i)
    {
        sockaddr_storage from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t size = socket->RecvFrom(buffer.data(), buffer.size(), reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
        {
            // An empty socket and a transient error end the batch quietly; other errors are logged
            // first. In each case reading stops until the next call.
            if (!Socket::WouldBlock() && !Socket::IsTransientError())
                ErrorStringMsg("io: socket error while bucket reading {%d}, host {%d} will be closed\n", Socket::LastError(), 0);
            return;
        }
        owner.m_Statistics.packetsReceived.fetch_add(1, std::memory_order_relaxed);
        // A datagram larger than any packet of the library is cut by the read: dropped.
        if (size_t(size) > global.MaxPacketSize)
            continue;
        // Set again for each datagram, so that packets sent while handling it are put down to an
        // arrival and not to a command or timer handled earlier.
        sendCause = VirtualUserHost::kSentOnArrival;
        if (!CheckDatagramSize(size_t(size)))
            continue;
        ++periodPackets;
        const uint32_t now = NowMilliseconds();
        // The measuring period closes with the first datagram that comes more than 1000 ms after
        // its start. That datagram is already counted, so periodPackets is at least 1 and the
        // division is sound. With 5 overflows in 200 packets overflowPercent becomes 2, and
        // outgoing pings report it to the peers.
        if (int32_t(now - periodStart) > 1000)
        {
            overflowPercent = uint8_t(uint64_t(periodOverflows) * 100 / periodPackets);
            periodPackets = periodOverflows = 0;
            periodStart = now;
        }
        if (IsSystemPacket(buffer.data(), size_t(size)))
            RouteSystemPacket(buffer.data(), size_t(size), from, fromLength);
        else
            RouteUserPacket(buffer.data(), size_t(size), from, fromLength);
    }
}

void Host::RouteSystemPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    // Broadcast and relay packets have layouts of their own, so they are sorted out by the type
    // byte before the common system header is read.
    const uint8_t type = data[2];
    if (type == Broadcast)
    {
        HandleBroadcast(data, size, from, fromLength);
        return;
    }
    const uint32_t now = NowMilliseconds();
    if (type == RelayServerRequest)
    {
        HandleRelayReply(data, size, from, fromLength, now);
        return;
    }
    if (type == RelayLeave)
    {
        HandleRelayNotice(data, size, from, fromLength);
        return;
    }
    // This range test depends on the order of the packet type enumeration: a new type that uses
    // the common header must lie between ConnectRequest and Ping to get through.
    if (type < ConnectRequest || type > Ping)
        return;
    ByteReader reader(data, size);
    uint16_t zero;
    SystemHeader header;
    // The session is copied as raw bytes, while the other fields go through the reader's U8 and
    // U16. ProcessPacket copies it from offset 5 in the same way, so the two agree; converting it
    // in one place would break the comparison with peerSession.
    if (!(reader.U16(zero) && reader.U8(header.type) && reader.U16(header.packetId) && reader.Raw(&header.session, 2)
            && reader.U16(header.senderConnection) && reader.U16(header.receiverConnection)))
        return;
    // The id indexes slots here and in ProcessPacket's caller below, so this check must stay ahead
    // of both.
    if (header.receiverConnection >= slots.size())
    {
        WarningString("Warning: received system packet has wrong connection id\n");
        return;
    }
    if (type == ConnectRequest || type == RelayConnectRequest)
    {
        ConnectRequestPacket request;
        if (!ReadConnectRequest(data, size, request))
            return;
        // Receiver 0 means that the requester knows no slot yet. A connect request naming another
        // slot goes on to ProcessPacket, which has no answer for it.
        if (header.receiverConnection == 0)
        {
            // The same peer asking again before our answer reached it keeps its slot.
            for (size_t i = 1; i < slots.size(); ++i)
            {
                Connection& known = *slots[i];
                const uint32_t state = known.state.load(std::memory_order_acquire);
                // Session, remote id and address must all match: a peer that restarted has a new
                // session and is treated as a new request, even from the same address.
                if ((state == kAccepted || state == kConnectedPending || state == kConnected)
                    && known.peerSession == header.session && known.remoteId == header.senderConnection
                    && SameAddress(known.address, known.addressLength, from, fromLength))
                {
                    // Still in kAccepted, the peer may have missed the first ping, so it is sent
                    // again. In the two later states the peer has already answered, and the old
                    // request is ignored.
                    if (state == kAccepted)
                        SendPing(known, now);
                    return;
                }
            }
            // A direct request is answered without a slot; a relayed one comes
            // from the relay, which admits its peers, and takes one at once.
            if (type == ConnectRequest)
            {
                AnswerConnectRequest(request, from, fromLength);
                return;
            }
            Connection* taken = TakeFreeSlot();
            if (!taken)
            {
                WarningString("Warning: no free slot for incoming connection\n");
                // Own id and session are 0, as no slot stands behind this refusal.
                SendDisconnect(from, fromLength, 0, 0, header.senderConnection, NoResources);
                return;
            }
            HandleConnectRequest(*taken, request, from, fromLength, now);
            return;
        }
    }
    ProcessPacket(*slots[header.receiverConnection], data, size, from, fromLength);
}

void Host::ProcessPacket(Connection& connection, const uint8_t* data, size_t size, const sockaddr_storage& from,
    socklen_t fromLength)
{
    if (!IsSystemPacket(data, size))
    {
        ReceiveUserPacket(connection, data, size, from, fromLength);
        return;
    }
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    // A free slot takes in one thing, a ping that brings back the cookie it was offered with. This
    // must come before the liveness check, which would drop it.
    if (state == kFree && data[2] == Ping)
    {
        AcceptEchoedCookie(connection, data, size, from, fromLength);
        return;
    }
    if (!IsLive(state) && state != kConnectedPending)
        return;
    uint16_t session;
    std::memcpy(&session, data + 5, 2);
    // A peerSession of 0 means the peer's session is not known yet, as on a requester waiting for
    // its first answer; then a packet with any session passes.
    if (connection.peerSession != 0 && connection.peerSession != session)
    {
        // A requester whose answer named this slot when another took it first:
        // refused, so that it need not wait for its timeout.
        PingPacket ping;
        if (data[2] == Ping && ReadPing(data, size, ping) && ping.receiverSession == connection.session.load(std::memory_order_relaxed)
            && EchoesCookie(connection, ping, from, fromLength))
        {
            SendDisconnect(from, fromLength, 0, 0, ping.header.senderConnection, NoResources);
            return;
        }
        // A spoofed or stale packet: it changes nothing.
        WarningString("Warning: received system packet belongs to wrong session\n");
        return;
    }
    // The session alone does not identify the peer; the packet must also come from the address the
    // slot was set up with, once there is one.
    if (connection.addressLength && !SameAddress(connection.address, connection.addressLength, from, fromLength))
        return;
    const uint8_t type = data[2];
    if (type == Ping)
        HandlePing(connection, data, size, NowMilliseconds());
    else if (type == DisconnectNotice)
    {
        DisconnectPacket disconnect;
        if (ReadDisconnect(data, size, disconnect))
            HandleDisconnect(connection, disconnect);
    }
}

namespace
{
uint16_t PortOf(const sockaddr_storage& address)
{
    // Gives the port in host byte order, or 0 for an address family other than IPv4 and IPv6. The
    // value goes into the cookies, so two requesters behind one address get different ones.
    if (address.ss_family == AF_INET)
        return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
    if (address.ss_family == AF_INET6)
        return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
    return 0;
}
}

void Host::RequesterMarks(uint16_t peerConnection, uint16_t peerSession, const sockaddr_storage& from, socklen_t fromLength,
    uint32_t& requester, uint16_t& start, uint16_t& packetBase) const
{
    // Derives a requester's marks instead of storing them. The window is fixed at 0, so the same
    // address, port, id and session give the same marks on every request, and SlotToOffer is asked
    // with the same values when a request is repeated.
    const uint16_t context[2] = {peerConnection, peerSession};
    const ServiceGuard::Source source = ServiceGuard::Source::FromSocket(reinterpret_cast<const sockaddr*>(&from), size_t(fromLength));
    const ServiceGuard::StatelessCookie::Mac mac = connectCookie.Make(source, PortOf(from), context, sizeof(context), 0);
    // Separate bytes of the code serve separate purposes: with the first two 0x12 and 0x34, start
    // is 0x1234; the next two give packetBase and the following four the requester mark.
    start = uint16_t(mac[0] << 8 | mac[1]);
    packetBase = uint16_t(mac[2] << 8 | mac[3]);
    requester = uint32_t(mac[4]) << 24 | uint32_t(mac[5]) << 16 | uint32_t(mac[6]) << 8 | mac[7];
}

uint32_t Host::ConnectCookie(const Connection& slot, uint16_t peerConnection, uint16_t peerSession, const sockaddr_storage& from,
    socklen_t fromLength, int64_t window) const
{
    // The cookie covers the slot and its session, the peer's id and session, its address and port,
    // and a time window. If the slot's session changes, cookies made for the earlier one no longer
    // match, so an old offer cannot claim a slot that has since been used.
    const uint16_t context[4] = {slot.id, slot.session.load(std::memory_order_relaxed), peerConnection, peerSession};
    const ServiceGuard::Source source = ServiceGuard::Source::FromSocket(reinterpret_cast<const sockaddr*>(&from), size_t(fromLength));
    const ServiceGuard::StatelessCookie::Mac mac = connectCookie.Make(source, PortOf(from), context, sizeof(context), window);
    return uint32_t(mac[0]) << 24 | uint32_t(mac[1]) << 16 | uint32_t(mac[2]) << 8 | mac[3];
}

bool Host::EchoesCookie(const Connection& slot, const PingPacket& ping, const sockaddr_storage& from, socklen_t fromLength) const
{
    // The current window and the one before it are tried, so a cookie made just before the window
    // turned is still good. A cookie made in window 7 passes in 7 and 8 and fails in 9.
    const int64_t window = connectCookie.Window(ServiceGuard::SteadyMs());
    for (int64_t w = window; w >= window - 1; --w)
        if (ConnectCookie(slot, ping.header.senderConnection, ping.header.session, from, fromLength, w) == ping.echo)
            return true;
    return false;
}

void Host::AnswerConnectRequest(const ConnectRequestPacket& request, const sockaddr_storage& from, socklen_t fromLength)
{
    // Answers a direct request without changing a slot: what is needed later comes back in the
    // requester's next ping and is worked out again from it. A flood of requests therefore takes
    // up no slots.
    const uint16_t requester = request.header.senderConnection;
    if (!MatchesEitherOrder(request.version, kVNETLibraryVersion))
    {
        SendDisconnect(from, fromLength, 0, 0, requester, VersionMismatch);
        return;
    }
    uint32_t mark = 0;
    uint16_t start = 0, packetBase = 0;
    RequesterMarks(requester, request.header.session, from, fromLength, mark, start, packetBase);
    Connection* slot = SlotToOffer(mark, start, NowMilliseconds());
    const ServiceGuard::Source source = ServiceGuard::Source::FromSocket(reinterpret_cast<const sockaddr*>(&from), size_t(fromLength));
    // WouldAcquire merely asks; the hold itself is taken in AcceptEchoedCookie, when the requester
    // has shown that it receives at its address.
    if (slot == nullptr || connectGuard->WouldAcquire(source, ServiceGuard::Hold::Connection) != ServiceGuard::Refusal::None)
    {
        WarningString("Warning: no free slot for incoming connection\n");
        SendDisconnect(from, fromLength, 0, 0, requester, NoResources);
        return;
    }
    // The checksum belongs to the offered slot's configuration, so it can be compared only after a
    // slot has been chosen.
    if (!MatchesEitherOrder(request.checksum, slot->checksum))
    {
        SendDisconnect(from, fromLength, 0, 0, requester, ConfigMismatch);
        return;
    }
    // The acceptance ping of the packet format, its send time the cookie. Its
    // packet id follows the request's, so that a request asked again is answered
    // with a ping newer than the first answer, as a slot's counter would give.
    PingPacket ping;
    ping.header.type = Ping;
    // A requester that reads an echo of 0 goes to AwaitSlot, which treats this value as an
    // ordinary send time and returns it as its echo. The cookie thus makes the round trip without
    // a field of its own.
    ping.sendTime = ConnectCookie(*slot, requester, request.header.session, from, fromLength, connectCookie.Window(ServiceGuard::SteadyMs()));
    // With packetBase 500, request 1 is answered by ping 501 and request 2 by ping 502. The sum
    // wraps at 16 bits like the other packet ids.
    ping.header.packetId = uint16_t(packetBase + request.header.packetId);
    ping.header.session = slot->session.load(std::memory_order_relaxed);
    ping.header.senderConnection = slot->id;
    ping.header.receiverConnection = requester;
    ping.overflowPercent = overflowPercent;
    ping.receiverSession = request.header.session;
    SendSystemTo(from, fromLength, [&](uint8_t* out, size_t capacity) { return WritePing(out, capacity, ping); });
}

void Host::AcceptEchoedCookie(Connection& connection, const uint8_t* data, size_t size, const sockaddr_storage& from,
    socklen_t fromLength)
{
    PingPacket ping;
    // The ping must name the session this slot has now, as the cookie was made with it.
    if (!ReadPing(data, size, ping) || ping.receiverSession != connection.session.load(std::memory_order_relaxed))
        return;
    const uint16_t requester = ping.header.senderConnection;
    // Anything else at a free slot, a ping that echoes nothing of ours among it, is dropped.
    if (!EchoesCookie(connection, ping, from, fromLength))
        return;
    const ServiceGuard::Source source = ServiceGuard::Source::FromSocket(reinterpret_cast<const sockaddr*>(&from), size_t(fromLength));
    // The hold is taken before the slot, so each failure after it has to release it again, as the
    // lost exchange below does.
    if (connectGuard->Acquire(source, ServiceGuard::Hold::Connection) != ServiceGuard::Refusal::None)
    {
        WarningString("Warning: no free slot for incoming connection\n");
        SendDisconnect(from, fromLength, 0, 0, requester, NoResources);
        return;
    }
    uint32_t free = kFree;
    // The state was kFree when ProcessPacket looked, but another thread may have taken the slot
    // since. The exchange lets one of them win; in kAllocating the slot is this thread's to fill
    // in.
    if (!connection.state.compare_exchange_strong(free, kAllocating))
    {
        connectGuard->Release(source, ServiceGuard::Hold::Connection);
        SendDisconnect(from, fromLength, 0, 0, requester, NoResources);
        return;
    }
    const uint32_t now = NowMilliseconds();
    ResetSlot(connection, now);
    // Tells FinishDisconnect to give the hold back. The source is stored beside it because the
    // release has to name the one that acquired.
    connection.guardHeld = true;
    connection.guardSource = source;
    connection.protocolMode = kVNETProtocolMode;
    connection.lastReceive = now;
    connection.address = from;
    connection.addressLength = fromLength;
    connection.remoteId = requester;
    connection.peerSession = ping.header.session;
    // The requester's packet ids have run on since its last request: the next
    // ping is as far beyond the answers as this one is beyond the requests.
    uint32_t mark = 0;
    uint16_t start = 0, packetBase = 0;
    RequesterMarks(requester, ping.header.session, from, fromLength, mark, start, packetBase);
    // Follows on from AnswerConnectRequest: with packetBase 500 and this ping's id 3, the counter
    // becomes 502 and SendPing, which increments first, sends 503, newer than the answers 501 and
    // 502. Starting lower would make the requester take the ping for a duplicate.
    connection.packetCounter = uint16_t(packetBase + ping.header.packetId - 1);
    // Remembered so that HandlePing does not compute a round-trip time from the cookie.
    connection.admittedBy = ping.echo;
    // Published once the fields above are filled in. HandlePing then treats the same ping as the
    // first one from an accepted peer: it establishes the connection and replies.
    connection.state.store(kAccepted, std::memory_order_release);
    HandlePing(connection, data, size, now);
}

void Host::HandleConnectRequest(Connection& connection, const ConnectRequestPacket& request, const sockaddr_storage& from,
    socklen_t fromLength, uint32_t now)
{
    // Takes a slot that TakeFreeSlot has already claimed, so a refusal must hand it back by
    // storing kFree. Nothing is posted then, as the user has not seen this connection.
    ResetSlot(connection, now);
    connection.protocolMode = kVNETProtocolMode;
    uint8_t refusal = Ok;
    if (!MatchesEitherOrder(request.version, kVNETLibraryVersion))
        refusal = VersionMismatch;
    else if (!MatchesEitherOrder(request.checksum, connection.checksum))
        refusal = ConfigMismatch;
    if (refusal != Ok)
    {
        connection.protocolMode = kClosedMode;
        SendDisconnect(from, fromLength, 0, 0, request.header.senderConnection, refusal);
        connection.state.store(kFree, std::memory_order_release);
        return;
    }
    connection.lastReceive = now;
    connection.address = from;
    connection.addressLength = fromLength;
    connection.remoteId = request.header.senderConnection;
    connection.peerSession = request.header.session;
    if (request.header.type == RelayConnectRequest)
    {
        // Answered through the relay: its nodes seen from this end.
        connection.relayMode = kRelayed;
        // The requester's remote node is this end: a request with localNode 3 and remoteNode 1 is
        // stored here as localNode 1 and remoteNode 3. SendToPeer builds the relay prefix from
        // these, so they are set before the ping is sent.
        connection.localNode = request.remoteNode;
        connection.remoteNode = request.localNode;
        connection.networkId = request.networkId;
    }
    SendPing(connection, now);
    if (!connection.pingTimer.node.IsLinked())
        wheel->Add(connection.pingTimer.node, kPingTimer, now, connection.config->config.MinUpdateTimeout);
    connection.state.store(kAccepted, std::memory_order_release);
}

void Host::Establish(Connection& connection, uint16_t packetId, uint32_t now)
{
    // The timer node is shared by connect retries and pings, so it is taken out of the wheel
    // before it goes in again with another kind or interval.
    TimerWheel::Remove(connection.pingTimer.node);
    wheel->Add(connection.pingTimer.node, kPingTimer, now, connection.config->config.ReducedPingTimeout);
    // Makes this packet the newest id seen. HandlePing compares against it right after this call
    // and would otherwise skip the echo the reply needs.
    connection.packetIds.Start(packetId);
    connection.awaitingSlot = false;
    // The state changes before the notice goes out, so a reader woken by the notice finds the
    // connection ready to be picked up.
    connection.state.store(kConnectedPending, std::memory_order_release);
    PostNotice(connection);
}

void Host::AwaitSlot(Connection& connection, const PingPacket& ping, uint32_t now)
{
    // An answer that echoes nothing of ours: the host may hold no slot for this
    // end until a ping of ours echoes the answer's send time (its cookie of our
    // address). Not connected yet: that ping goes again until a ping of the
    // host's echoes one of ours, so nothing is sent to a slot nobody holds.
    if (!connection.awaitingSlot)
    {
        // The first answer decides which slot this end waits for. From then on ProcessPacket drops
        // packets with another session, so later answers just refresh the echo time below.
        connection.awaitingSlot = true;
        connection.remoteId = ping.header.senderConnection;
        connection.peerSession = ping.header.session;
    }
    connection.echoTime = ping.sendTime;
    connection.echoArrival = now;
    // Replaces the connect timer, so connect requests stop and OnPingTimer repeats the echoing
    // ping until the host answers it or the connection times out.
    TimerWheel::Remove(connection.pingTimer.node);
    SendPing(connection, now);
    wheel->Add(connection.pingTimer.node, kPingTimer, now, connection.config->config.ReducedPingTimeout);
}

bool Host::CountPacketId(Connection& connection, uint16_t packetId, uint32_t now, bool ping)
{
    // Returns true if the packet is new and may be handled. False means a duplicate, or a gap so
    // large that the connection is being dropped; in both cases the caller must stop.
    int lost = 0;
    if (connection.packetIds.Check(packetId, lost))
    {
        if (ping)
            WarningStringMsg("Warning: Packet has been already received, connection {%d}\n", connection.id);
        else
            LogStringMsg("Log: Packet has been already received, connection {%d}\n", connection.id);
        return false;
    }
    if (lost < 0)
    {
        if (ping)
            WarningStringMsg("Warning: From ping lost enormous amount of packet, connection {%d} will be closed\n", connection.id);
        else
            WarningStringMsg("Warning: lost enormous amount of packet, connection {%d} will be closed\n", connection.id);
        DropConnection(connection, MalformedPacket);
        return false;
    }
    // If two ids were skipped, expected grows by 3 and lost by 2: the missing packets and the one
    // that came. SendPing turns the growth of both into a loss percentage.
    connection.expected += uint32_t(lost) + 1;
    connection.lost += uint32_t(lost);
    // Duplicates return earlier, so replaying an old packet does not put off the timeout.
    connection.lastReceive = now;
    return true;
}

void Host::HandlePing(Connection& connection, const uint8_t* data, size_t size, uint32_t now)
{
    // The id is read big-endian straight from the header, 0x01 and 0x02 giving 258. It is counted
    // before the rest is parsed, so a ping that is then refused still counts towards loss and as a
    // sign of life.
    const uint16_t packetId = uint16_t((data[3] << 8) | data[4]);
    if (!CountPacketId(connection, packetId, now, true))
        return;
    PingPacket ping;
    if (!ReadPing(data, size, ping))
        return;
    if (ping.receiverSession != connection.session.load(std::memory_order_relaxed))
        return;
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    // An echo of 0 means the other end has not heard a ping of ours and may hold no slot yet. An
    // echo other than 0 shows that it has, and the connection can be established.
    if (state == kConnecting && ping.echo == 0)
    {
        AwaitSlot(connection, ping, now);
        return;
    }
    const bool establishing = state == kConnecting || state == kAccepted;
    if (establishing)
    {
        // Still 0 if no AwaitSlot came first; otherwise the id and session were fixed there.
        if (connection.remoteId == 0)
        {
            connection.remoteId = ping.header.senderConnection;
            connection.peerSession = ping.header.session;
        }
        Establish(connection, packetId, now);
    }
    // A ping overtaken by a newer one must not feed the echo or the round-trip time: its old send
    // time would make the peer measure too long a delay.
    if (packetId == connection.packetIds.Newest())
    {
        connection.echoTime = ping.sendTime;
        connection.echoArrival = now;
        // The cookie a requester echoes until it hears from its slot is no time of ours.
        if (ping.echo != 0 && !(connection.admittedBy != 0 && ping.echo == connection.admittedBy))
        {
            // With our ping sent at 1000, held 50 ms by the peer and answered at 1130, the result
            // is 80. Narrowing to 32 bits corrects a wrapped clock: echo 4294967290, now 20 and
            // hold 6 give 20. A negative result counts as 0.
            const int64_t rtt = int64_t(now) - int64_t(ping.echo) - int64_t(ping.holdTime);
            const uint32_t value = uint32_t(std::max<int64_t>(0, int32_t(uint32_t(rtt))));
            connection.rtt.store(value, std::memory_order_relaxed);
            if (value <= connection.minRtt)
                connection.minRtt = value;
        }
    }
    // The reply echoes the ping it answers: that echo is what tells a requester
    // its slot is held.
    if (establishing)
        SendPing(connection, now);
    // What the peer reports about the packets it gets from this end, kept apart from the figures
    // this end measures.
    connection.peerOverflow = ping.overflowPercent;
    connection.peerLoss = ping.lossPercent;
    // An overflowing reader slows its sender to an eighth of its rate at most:
    // what it cannot hold it ignores anyway, and the connection must go on.
    const uint32_t floor = connection.bucket.MaxRate() / 8;
    // With a maximum rate of 80000 the floor is 10000. A result of 0 leaves nothing to send with,
    // so the connection is given up.
    if (connection.bucket.Adapt(ping.overflowPercent >= connection.config->config.OverflowDropThreshold, floor) == 0)
    {
        WarningStringMsg("Warning: From ping, allowed bandwidth is zero; connection {%d} will be closed\n", connection.id);
        DropConnection(connection, Timeout);
    }
}

void Host::HandleDisconnect(Connection& connection, const DisconnectPacket& packet)
{
    uint8_t reason = packet.reason;
    switch (reason)
    {
    case Ok:
        break;
    case NoResources:
        LogString("Log: Connected peer has not got free resources\n");
        break;
    case VersionMismatch:
        // The peer has our version after all, so the refusal was aimed at a request sent in
        // another protocol mode, which carries version 0. The connection stays: the mode is
        // switched, the attempts are refilled and the connect timer sends the next request with
        // the real version.
        if (MatchesEitherOrder(packet.version, kVNETLibraryVersion))
        {
            connection.protocolMode = kVNETProtocolMode;
            connection.attemptsLeft = connection.config->config.MaxConnectionAttempt;
            return;
        }
        LogString("Log: Library version mismatch\n");
        break;
    case ConfigMismatch:
        LogString("Log: Channel configuration mismatch\n");
        break;
    default:
        ErrorString("Error: Hack attack in disconnect packet\n");
        // An unknown reason is not passed on as it came; the user sees one of the known values.
        reason = MalformedPacket;
        break;
    }
    connection.reason.store(reason, std::memory_order_relaxed);
    // A connected user may still be working with the slot, so it goes through kDroppedPending and
    // is reset after the user has seen the drop. In the other states it can be finished at once.
    if (connection.state.load(std::memory_order_acquire) == kConnected)
        DropConnection(connection, reason);
    else
        FinishDisconnect(connection);
}

void Host::DropConnection(Connection& connection, uint8_t reason)
{
    // Ends a connection from this side without resetting its slot: that waits until HandleCommand
    // finds kDropSeen. The state is exchanged, not stored, because a user thread may change it
    // meanwhile; if it has asked to disconnect, no exchange succeeds and its own request completes
    // the end.
    for (uint32_t from : {uint32_t(kConnected), uint32_t(kAccepted), uint32_t(kConnecting)})
    {
        uint32_t expected = from;
        if (connection.state.compare_exchange_strong(expected, kDroppedPending))
        {
            connection.reason.store(reason, std::memory_order_relaxed);
            TimerWheel::Remove(connection.pingTimer.node);
            PostNotice(connection);
            return;
        }
    }
    // Not yet seen by the user: closed at once.
    if (connection.state.load(std::memory_order_acquire) == kConnectedPending)
    {
        connection.reason.store(reason, std::memory_order_relaxed);
        FinishDisconnect(connection);
    }
}

void Host::FinishDisconnect(Connection& connection)
{
    // Clearing the flag with the release keeps a second call from releasing the hold twice. It
    // comes before ResetSlot, while the stored source is certain to be there.
    if (connection.guardHeld)
    {
        connectGuard->Release(connection.guardSource, ServiceGuard::Hold::Connection);
        connection.guardHeld = false;
    }
    ResetSlot(connection, NowMilliseconds());
    // The slot is not yet kFree, so AcceptEchoedCookie cannot claim it while the user has still to
    // learn of the end. A reason stored by the caller beforehand is published with this state.
    connection.state.store(kDisconnectedPending, std::memory_order_release);
    PostNotice(connection);
}

void Host::HandleCommand(const Command& command, uint32_t now)
{
    // What to do follows mainly from the slot's state; the command often just says that the state
    // should be looked at. The kind counts for starting a connection and for sending.
    sendCause = VirtualUserHost::kSentForUser;
    Connection* connection = FindConnection(command.connection);
    if (!connection)
        return;
    // Cleared before the queue is read, so a message queued meanwhile asks again.
    if (command.kind == Command::kSendRequest)
        connection->sendRequested.exchange(false, std::memory_order_acq_rel);
    // A command queued for an earlier connection in this slot must not touch the present one.
    if (command.session != connection->session.load(std::memory_order_relaxed))
        return;
    const uint32_t state = connection->state.load(std::memory_order_acquire);
    switch (state)
    {
    case kDisconnectRequested:
        // The peer is told before the reset, which the packet's session, ids and address would not
        // be sure to outlast.
        SendDisconnectToPeer(*connection, Ok);
        FinishDisconnect(*connection);
        break;
    case kDropSeen:
        FinishDisconnect(*connection);
        break;
    case kConnecting:
        // A linked timer means that connecting is already under way, so a repeated start does
        // nothing.
        if (command.kind == Command::kStart && !connection->pingTimer.node.IsLinked())
        {
            // The thread that opened the connection left its settings in the slot. They are copied
            // out and put back around ResetSlot, so a new setting made before the start must be
            // added to both lists or the reset may lose it.
            const sockaddr_storage address = connection->address;
            const socklen_t length = connection->addressLength;
            const uint8_t relayMode = connection->relayMode;
            const uint16_t localNode = connection->localNode, remoteNode = connection->remoteNode;
            const uint64_t networkId = connection->networkId, sourceId = connection->sourceId;
            const SecondRelayAddress second = connection->secondRelay;
            const uint32_t bytesPerSec = connection->relayBytesPerSec;
            const float bucketFactor = connection->relayBucketFactor;
            ResetSlot(*connection, now);
            connection->address = address;
            connection->addressLength = length;
            connection->relayMode = relayMode;
            connection->localNode = localNode;
            connection->remoteNode = remoteNode;
            connection->networkId = networkId;
            connection->sourceId = sourceId;
            connection->secondRelay = second;
            connection->protocolMode = kVNETProtocolMode;
            // This end opened the connection: its packets count their IP and UDP headers.
            connection->headerOverhead = family == AF_INET6 ? 48 : 28;
            // A relay peer's own rate restarts the bucket, keeping at most a second's worth of its tokens.
            if (bytesPerSec != 0)
                connection->bucket.Start(now, bytesPerSec, false, bucketFactor);
            // Through a relay the join comes first; HandleRelayReply starts the connect requests
            // when the relay has answered.
            if (connection->relayMode == kRelayJoining)
                SendRelayJoin(*connection, now);
            else
                StartConnecting(*connection, now);
        }
        break;
    case kConnected:
        // A linked send timer will take the queued message along when it fires, so no second send
        // is set up. With a SendDelay, messages queued within it can share packets.
        if (command.kind == Command::kSendRequest && !connection->sendTimer.node.IsLinked())
        {
            if (connection->config->config.SendDelay == 0)
                SendPending(*connection, false, now);
            else
                ScheduleSend(*connection, now, connection->config->config.SendDelay);
        }
        break;
    default:
        break;
    }
}

void Host::RunTimer(TimerKind kind, TimerNode& node, uint32_t now)
{
    // Connect and ping timers are put down to the send timer as well, as they have no cause of
    // their own here.
    sendCause = kind == kResendTimer ? VirtualUserHost::kSentByResendTimer : kind == kSendRound1 ? VirtualUserHost::kSentByAckTimer : VirtualUserHost::kSentBySendTimer;
    if (kind == kResendTimer)
    {
        NetEvent* unit = static_cast<NetEvent*>(reinterpret_cast<TimerLink*>(&node)->owner);
        OnResendTimer(*unit, *unit->connection, now);
        return;
    }
    Connection& connection = *OwnerOf(node);
    switch (kind)
    {
    case kConnectTimer:
        OnConnectTimer(connection, now);
        break;
    case kPingTimer:
        OnPingTimer(connection, now);
        break;
    case kSendRound0:
        // The state may have changed since the timer was armed, so it is checked when the timer
        // fires.
        if (connection.state.load(std::memory_order_acquire) == kConnected)
            SendPending(connection, false, now);
        break;
    case kSendRound1:
        // The acknowledgement timer: a packet goes even with nothing else in it.
        if (IsLive(connection.state.load(std::memory_order_acquire)) || connection.state.load() == kConnectedPending)
            SendPending(connection, true, now);
        break;
    default:
        break;
    }
}

void Host::OnConnectTimer(Connection& connection, uint32_t now)
{
    // The connection may have been established or ended since the timer was armed; then there is
    // nothing left to retry.
    if (connection.state.load(std::memory_order_acquire) != kConnecting)
        return;
    if (connection.relayMode == kRelayJoining)
        SendRelayJoin(connection, now);
    else
        StartConnecting(connection, now);
}

void Host::StartConnecting(Connection& connection, uint32_t now)
{
    TimerWheel::Remove(connection.pingTimer.node);
    const ConnectionConfig& config = connection.config->config;
    // The last count covers the wait for the last answer. Starting from 3, two requests go out,
    // ConnectTimeout apart, and the third call gives up with reason Timeout.
    if (connection.attemptsLeft <= 1)
    {
        const core::string address = AddressToString(reinterpret_cast<const sockaddr*>(&connection.address), connection.addressLength);
        LogStringMsg("Log: cannot connect after {%d} attempt address {%s}\n", config.MaxConnectionAttempt, address.c_str());
        connection.reason.store(Timeout, std::memory_order_relaxed);
        FinishDisconnect(connection);
        return;
    }
    --connection.attemptsLeft;
    ConnectRequestPacket request;
    request.header.type = connection.relayMode == kRelayed ? RelayConnectRequest : ConnectRequest;
    request.localNode = connection.localNode;
    request.remoteNode = connection.remoteNode;
    request.networkId = connection.networkId;
    // Each retry gets a new id, and AnswerConnectRequest builds its ping's id on it, so the answer
    // to a retry is newer than the answer before.
    request.header.packetId = ++connection.packetCounter;
    request.header.session = connection.session.load(std::memory_order_relaxed);
    request.header.senderConnection = connection.id;
    request.header.receiverConnection = connection.remoteId;
    // Version 0 is sent outside the normal protocol mode. A peer that refuses it names its own
    // version, and HandleDisconnect then switches the mode and tries again.
    request.version = connection.protocolMode == kVNETProtocolMode ? kVNETLibraryVersion : 0;
    request.checksum = connection.checksum;
    SendSystemPacket(connection, [&](uint8_t* out, size_t capacity) { return WriteConnectRequest(out, capacity, request); });
    wheel->Add(connection.pingTimer.node, kConnectTimer, now, config.ConnectTimeout);
}

void Host::OnPingTimer(Connection& connection, uint32_t now)
{
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    // A requester waiting for its slot is still in kConnecting but pings already, so it is let
    // through here as well.
    const bool awaiting = state == kConnecting && connection.awaitingSlot;
    if (state != kAccepted && state != kConnectedPending && state != kConnected && !awaiting)
        return;
    const ConnectionConfig& config = connection.config->config;
    const uint32_t rtt = connection.rtt.load(std::memory_order_relaxed);
    // The comparison allows for a wrapping clock. A round trip longer than the timeout ends the
    // connection too, since an answer to a ping could not arrive within it.
    if (IsLater32(now, connection.lastReceive + config.DisconnectTimeout) || config.DisconnectTimeout < rtt)
    {
        const core::string address = AddressToString(reinterpret_cast<const sockaddr*>(&connection.address), connection.addressLength);
        LogStringMsg("Log: connection {%d} has been disconnected by timeout; address {%s} time {%u}, last rec time {%u} rtt {%u} timeout {%u}\n",
            connection.id, address.c_str(), now, connection.lastReceive, rtt, config.DisconnectTimeout);
        DropConnection(connection, Timeout);
        return;
    }
    SendPing(connection, now);
    // Pings are closer together until the connection stands, so that a lost one delays its setup
    // less. The returns above leave the timer out of the wheel, which ends the pings.
    wheel->Add(connection.pingTimer.node, kPingTimer, now, state == kAccepted || awaiting ? config.ReducedPingTimeout : config.PingTimeout);
}

void Host::SendPing(Connection& connection, uint32_t now)
{
    PingPacket ping;
    ping.header.type = Ping;
    ping.header.packetId = ++connection.packetCounter;
    ping.header.session = connection.session.load(std::memory_order_relaxed);
    ping.header.senderConnection = connection.id;
    ping.header.receiverConnection = connection.remoteId;
    ping.sendTime = now;
    ping.echo = connection.echoTime;
    // How long the peer's last ping has waited here; the peer subtracts it so that its round-trip
    // time covers the network alone. It is 0 while no ping has arrived.
    ping.holdTime = connection.echoArrival ? now - connection.echoArrival : 0;
    // Loss is measured since the last ping, not over the whole connection: 50 expected and 5 lost
    // since then give 10 percent. The marks move below, so no loss is reported twice, and with
    // nothing expected the result is 0 instead of a division by zero.
    const uint32_t expected = connection.expected - connection.expectedAtPing;
    const uint32_t lost = connection.lost - connection.lostAtPing;
    ping.lossPercent = expected ? uint8_t(std::min(100.0f, float(lost) / float(expected) * 100.0f)) : 0;
    connection.expectedAtPing = connection.expected;
    connection.lostAtPing = connection.lost;
    ping.overflowPercent = overflowPercent;
    ping.receiverSession = connection.peerSession;
    SendSystemPacket(connection, [&](uint8_t* out, size_t capacity) { return WritePing(out, capacity, ping); });
}

void Host::SendDisconnect(const sockaddr_storage& to, socklen_t toLength, uint16_t ownId, uint16_t session,
    uint16_t receiver, uint8_t reason)
{
    // For peers without a slot of their own, so ids and session come from the caller. The version
    // goes along because a peer refused with VersionMismatch compares it before giving up.
    DisconnectPacket packet;
    packet.header.type = DisconnectNotice;
    packet.header.session = session;
    packet.header.senderConnection = ownId;
    packet.header.receiverConnection = receiver;
    packet.version = kVNETLibraryVersion;
    packet.reason = reason;
    SendSystemTo(to, toLength, [&](uint8_t* out, size_t capacity) { return WriteDisconnect(out, capacity, packet); });
}

void Host::SendDisconnectToPeer(Connection& connection, uint8_t reason)
{
    // Unlike SendDisconnect, it speaks for a held slot: the slot's session is what lets the peer's
    // ProcessPacket accept the notice.
    DisconnectPacket packet;
    packet.header.type = DisconnectNotice;
    packet.header.session = connection.session.load(std::memory_order_relaxed);
    packet.header.senderConnection = connection.id;
    packet.header.receiverConnection = connection.remoteId;
    packet.version = kVNETLibraryVersion;
    packet.reason = reason;
    SendSystemPacket(connection, [&](uint8_t* out, size_t capacity) { return WriteDisconnect(out, capacity, packet); });
}

bool Host::TakePacket(HeldPacket& packet, bool withinLimit)
{
    MessageBus<SentPacket>& bus = reactor->SentPackets();
    // With withinLimit set, a full bus refuses the packet at once; without it the limit is passed
    // over. On false no packet is held and nothing may be written.
    return !(withinLimit && bus.AtLimit()) && packet.Take(bus, packetCapacity);
}

void Host::SendToPeer(Connection& connection, HeldPacket& packet, size_t size)
{
    const uint8_t* data = packet.Body();
    if (connection.relayMode == kRelayed)
    {
        // The relay prefix lies directly before the body, so the packet goes out in one piece
        // without copying. The size must grow with it, or the end of the body would be cut off.
        data = packet.Prefix(connection.localNode, connection.remoteNode);
        size += kRelayPrefixSize;
    }
    // The same conditions as in SendDatagram, so a packet it drops is not counted as sent.
    if (size > kMinDatagramSize && connection.addressLength != 0)
        CountPacketSent(connection, size);
    SendDatagram(data, size, connection.address, connection.addressLength);
}

void Host::SendRelayJoin(Connection& connection, uint32_t now)
{
    TimerWheel::Remove(connection.pingTimer.node);
    // Just when the first relay's attempts are used up is the second one tried; if there is one to
    // switch to, it gets a full set of attempts.
    if (connection.attemptsLeft <= 1 && connection.secondRelay.SwitchTo(connection.address, connection.addressLength))
        connection.attemptsLeft = topology.defaultConfig.config.MaxConnectionAttempt;
    if (connection.attemptsLeft <= 1)
    {
        const core::string address = AddressToString(reinterpret_cast<const sockaddr*>(&connection.address), connection.addressLength);
        LogStringMsg("Log: cannot connect to relay server after %d attempt to address {%s}\n",
            int(connection.config->config.MaxConnectionAttempt), address.c_str());
        connection.reason.store(Timeout, std::memory_order_relaxed);
        FinishDisconnect(connection);
        return;
    }
    --connection.attemptsLeft;
    // The relay's reply brings connection.id back, and HandleRelayReply finds the slot by it. Id 0
    // is kept for the host's own join, sent from RelayHostTick.
    RelayServerRequestPacket request{connection.networkId, connection.sourceId, connection.localNode, connection.id};
    SendSystemTo(connection.address, connection.addressLength,
        [&](uint8_t* out, size_t capacity) { return WriteRelayServerRequest(out, capacity, request); });
    wheel->Add(connection.pingTimer.node, kConnectTimer, now, topology.defaultConfig.config.RelayRetryInterval);
}

void Host::HandleRelayReply(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength, uint32_t now)
{
    RelayServerReplyPacket reply;
    if (!ReadRelayServerReply(data, size, reply))
        return;
    if (reply.connectionId == 0)
    {
        if (relayState.load(std::memory_order_acquire) != kRelayHostJoining ||
            !SameAddress(relayAddress, relayAddressLength, from, fromLength))
            return;
        if (reply.error != 0)
        {
            ErrorStringMsg("Error: host connection request failed with error code {%d}\n", int(reply.error));
            // In the failed state RelayHostTick sends nothing more and reports no deadline.
            relayState.store(kRelayFailed, std::memory_order_release);
        }
        else if (reply.localNode != reply.remoteNode)
        {
            ErrorString("Error: host connection request failed host nodeid assignment\n");
            relayState.store(kRelayFailed, std::memory_order_release);
        }
        else
        {
            // The node is stored before the state, as keep-alives are sent with it. Setting
            // relayLastSend puts the first keep-alive one full interval after the join.
            relayNode = reply.localNode;
            relayLastSend = now;
            relayState.store(kRelayJoined, std::memory_order_release);
        }
        return;
    }
    // The id comes from the network and indexes slots, so it is checked first.
    if (reply.connectionId >= slots.size())
    {
        LogString("Log: malformed connection packet from relay come in, connection id is not in the allowed range\n");
        return;
    }
    Connection& connection = *slots[reply.connectionId];
    // Only the relay this connection joins through answers for it.
    if (connection.state.load(std::memory_order_acquire) != kConnecting ||
        !SameAddress(connection.address, connection.addressLength, from, fromLength) || connection.relayMode == kRelayed)
        return;
    if (connection.relayMode != kRelayJoining)
    {
        ErrorStringMsg("Error: receive relay packet for connection {%d} which in the wrong state {%d}\n", connection.id, int(connection.relayMode));
        return;
    }
    if (reply.error != 0)
    {
        ErrorStringMsg("Error: relay connection request for connection {%d} failed with error code {%d}\n", connection.id, int(reply.error));
        TimerWheel::Remove(connection.pingTimer.node);
        connection.reason.store(Timeout, std::memory_order_relaxed);
        FinishDisconnect(connection);
        return;
    }
    connection.localNode = reply.localNode;
    // A remote node set when the connection was opened is kept; the relay's choice fills it in
    // only when there was none.
    if (connection.remoteNode == 0)
        connection.remoteNode = reply.remoteNode;
    connection.relayMode = kRelayed;
    // Joining and connecting count their attempts separately, so tries spent on the relay do not
    // shorten the connect phase. StartConnecting also takes the join's retry timer out of the
    // wheel.
    connection.attemptsLeft = connection.config->config.MaxConnectionAttempt;
    StartConnecting(connection, now);
}

void Host::HandleRelayNotice(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    uint64_t network = 0;
    if (!ReadRelayDisconnectNotice(data, size, network) || !SameAddress(relayAddress, relayAddressLength, from, fromLength))
        return;
    const uint32_t state = relayState.load(std::memory_order_acquire);
    // A notice has an effect only on a host that has joined, and only for its own network, so a
    // late one from an earlier network cannot end the present membership.
    if (state != kRelayJoined && state != kRelayReported)
        LogString("Log: host has been already disconnected\n");
    else if (network != relayNetwork)
        LogStringMsg("Log: disconnection packet for network {%llX} doesn't match host network {%llX}\n", (unsigned long long)network,
            (unsigned long long)relayNetwork);
    else
        relayState.store(kRelayFailed, std::memory_order_release);
}

int Host::RelayHostTick(uint32_t now)
{
    // Drives the host's own membership of a relay network and returns the milliseconds until it
    // needs another call, or -1 if nothing is due. It has no timer in the wheel, so Tick must call
    // it in time.
    const ConnectionConfig& config = topology.defaultConfig.config;
    const uint32_t state = relayState.load(std::memory_order_acquire);
    if (state == kRelayHostJoining)
    {
        // With relayLastSend 1000, a retry interval of 500 and now 1200, the next request is due
        // in 300 ms and 301 is returned.
        if (IsLater32(relayLastSend + config.RelayRetryInterval, now))
            return int(relayLastSend + config.RelayRetryInterval - now) + 1;
        if (relayAttempts <= 1 && relaySecond.SwitchTo(relayAddress, relayAddressLength))
            relayAttempts = config.MaxConnectionAttempt;
        if (relayAttempts <= 1)
        {
            WarningStringMsg("Warning: Cannot connect to relay server after {%d} attempt\n", int(config.MaxConnectionAttempt));
            relayState.store(kRelayFailed, std::memory_order_release);
            return -1;
        }
        --relayAttempts;
        RelayServerRequestPacket request{relayNetwork, relaySource, relayNode, 0};
        SendSystemToRelay(false, [&](uint8_t* out, size_t capacity) { return WriteRelayServerRequest(out, capacity, request); });
        relayLastSend = now;
        return int(config.RelayRetryInterval) + 1;
    }
    if (state == kRelayJoined || state == kRelayReported)
    {
        if (IsLater32(relayLastSend + config.RelayKeepAliveInterval, now))
            return int(relayLastSend + config.RelayKeepAliveInterval - now) + 1;
        // At the bus's limit the keep-alive is skipped, as if it went.
        SendSystemToRelay(true, [&](uint8_t* out, size_t capacity) { return WriteRelayKeepAlive(out, capacity, relayNode); });
        relayLastSend = now;
        return int(config.RelayKeepAliveInterval) + 1;
    }
    if (state == kRelayLeaveRequested)
    {
        if (relayNode != 0)
            SendSystemToRelay(true, [&](uint8_t* out, size_t capacity) { return WriteRelayLeave(out, capacity, relayNode); });
        // Leaving ends here whether or not a packet went: no answer is awaited and the state is
        // not retried. Without a node there is nothing to tell the relay.
        relayState.store(kRelayFailed, std::memory_order_release);
    }
    return -1;
}

void Host::SendToRelay(const uint8_t* data, size_t size)
{
    // A size of 0 means that there is nothing to send, and an address length of 0 that no relay is
    // set.
    if (size == 0 || relayAddressLength == 0)
        return;
    owner.m_Statistics.packetsSent.fetch_add(1, std::memory_order_relaxed);
    socket->SendTo(data, size, reinterpret_cast<const sockaddr*>(&relayAddress), relayAddressLength);
}

void Host::SendDatagram(const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t toLength)
{
    // Also stops an empty packet or one to a slot without an address before it reaches the socket
    // or the statistics.
    if (size <= kMinDatagramSize || toLength == 0)
        return;
    owner.m_Statistics.packetsSent.fetch_add(1, std::memory_order_relaxed);
    // A failed send is a lost datagram: the protocol above resends what matters.
    socket->SendTo(data, size, reinterpret_cast<const sockaddr*>(&to), toLength);
}

void Host::SendDiscovery(uint32_t now)
{
    // Read without the lock first, so that a host without discovery pays one atomic load per tick.
    // The state is read again under the mutex, as it may have changed in between.
    int state = discovery.state.load(std::memory_order_acquire);
    if (state == 0)
        return;
    std::lock_guard<std::mutex> lock(discovery.mutex);
    state = discovery.state.load(std::memory_order_acquire);
    if (state == 2)
    {
        // State 2 asks for an end. Setting 0 under the mutex confirms it, after which this
        // function returns at the first check and leaves the discovery data alone.
        discovery.state.store(0, std::memory_order_release);
        return;
    }
    if (state != 1 || IsLater32(discovery.lastSend + discovery.interval, now) || !discovery.socket)
        return;
    for (const sockaddr_in& destination : discovery.destinations)
        discovery.socket->SendTo(discovery.packet.data(), discovery.packet.size(), reinterpret_cast<const sockaddr*>(&destination),
            sizeof(destination));
    // Counted from now and not from the missed deadline, so a late tick does not cause a burst of
    // announcements to catch up.
    discovery.lastSend = now;
}

void Host::HandleBroadcast(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    BroadcastPacket packet;
    if (!ReadBroadcast(data, size, packet))
        return;
    if (packet.key != credentials[0].load(std::memory_order_relaxed) || packet.version != credentials[1].load(std::memory_order_relaxed)
        || packet.subversion != credentials[2].load(std::memory_order_relaxed))
    {
        LogString("incoming broadcast packet has wrong credentials\n");
        return;
    }
    // The 32 bytes from offset 9 to 40 must be zero as well; one that is not makes the packet
    // count as foreign.
    for (size_t i = 9; i < 41; ++i)
        if (data[i] != 0)
        {
            LogString("incoming broadcast packet has wrong credentials\n");
            return;
        }
    // Connection and session stay 0 from NewEvent, since an announcement belongs to no connection.
    // NewEvent comes before NewMessage, so the message it has just put back can be used again.
    Event* event = NewEvent();
    event->channel = kNoticeChannel;
    event->message = NewMessage();
    // The bytes are copied, so the event needs no hold on the receive buffer, which the next
    // datagram overwrites.
    event->message->bytes.assign(packet.data, packet.data + packet.dataSize);
    event->source = from;
    event->sourceLength = fromLength;
    // The announcement names its host's socket, not the socket it left from.
    if (from.ss_family == AF_INET)
        reinterpret_cast<sockaddr_in*>(&event->source)->sin_port = htons(packet.port);
    else if (from.ss_family == AF_INET6)
        reinterpret_cast<sockaddr_in6*>(&event->source)->sin6_port = htons(packet.port);
    PostEvent(event);
}
}
