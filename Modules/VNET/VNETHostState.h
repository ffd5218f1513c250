#pragma once
// The parts of a transport host shared by its source files: the connection
// slots, the records that cross between the user thread and the host's thread,
// and the host's own state. Nothing outside Modules/VNET includes this.
#include "Modules/VNET/VNETVirtualUserHost.h"

#include <algorithm>
#include <bitset>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <cstring>
#include <mutex>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <random>
#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include "Modules/VNET/VNETChannel.h"
#include "Modules/VNET/VNETMessageQueue.h"
#include "Modules/VNET/VNETReactor.h"
#include "Modules/VNET/VNETTimer.h"
#include "Modules/VNET/VNETUtility.h"
#include "Network/ServiceGuard/ServiceGuard.h"
#include "Runtime/Network/Sockets.h"

namespace VNET
{
constexpr uint8_t kNoticeChannel = 255;
constexpr uint8_t kVNETProtocolMode = 2;
constexpr uint8_t kClosedMode = 3;
constexpr uint8_t kRelayDirect = 1;
constexpr uint8_t kRelayJoining = 4;
constexpr uint8_t kRelayed = 12;
// A connect cookie is good for this long and the one before it.
constexpr int64_t kConnectCookieWindowMs = 10000;
// How long a free slot named in an answer is kept from other requesters.
constexpr uint32_t kOfferHoldMs = 1000;
// The host's membership of a relay network.
enum RelayHostState : uint32_t
{
    kRelayIdle = 1,
    kRelayLeaveRequested = 2,
    kRelayFailed = 3,
    kRelayHostJoining = 4,
    kRelayJoined = 8,
    kRelayReported = 12,
};
constexpr uint32_t kPerMessageEstimate = 38;
constexpr int32_t kPacketOverhead = 48;

struct Command
{
    enum Kind : uint8_t
    {
        kStart,
        kSendRequest,
        kStop,
    };
    Kind kind;
    uint16_t connection;
    uint16_t session;
    // The connection's own send request, reused rather than freed; other
    // commands are records of the worker events allocator.
    bool embedded = false;
};
static_assert(sizeof(Command) <= kEventRecordSize, "a command fits a record of the worker events allocator");

struct OutgoingMessage
{
    uint8_t channel;
    // Channel header and payload as they go on the wire.
    std::vector<uint8_t> bytes;
    // The user's bytes it carries, and whether it ends the user's message (a
    // fragment other than the last does not).
    uint32_t payload = 0;
    bool last = true;
};

// A received datagram while messages it brought wait unread: the reader's
// limit counts these. The last reference, on either thread, lets it go.
struct DatagramHold
{
    std::atomic<uint32_t> references{1};
    std::atomic<uint32_t>* held = nullptr;
};

inline void ReleaseHold(DatagramHold*& hold)
{
    if (hold && hold->references.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        hold->held->fetch_sub(1, std::memory_order_release);
        delete hold;
    }
    hold = nullptr;
}

struct Event
{
    uint16_t connection = 0;
    uint8_t channel = 0;
    uint16_t session = 0;
    bool statePlaceholder = false;
    MessagePtr message;
    // The datagram a delivered message arrived with (none for notices).
    DatagramHold* hold = nullptr;
    // A broadcast's sender, its port that of the sender's host.
    sockaddr_storage source = {};
    socklen_t sourceLength = 0;
};

struct DiscoverySender
{
    std::mutex mutex;
    // 0 idle, 1 running, 2 stop requested.
    std::atomic<int> state{0};
    std::unique_ptr<UdpSocket> socket;
    std::vector<sockaddr_in> destinations;
    std::vector<uint8_t> packet;
    uint32_t interval = 0;
    uint32_t lastSend = 0;
};

struct TimerLink
{
    TimerNode node;
    void* owner;
};
static_assert(std::is_standard_layout<TimerLink>::value, "the timer node is found from its link");

// The relay's IPv6 form (for networks that reach IPv4 hosts through IPv6):
// tried once with fresh attempts when the first address gave no answer.
struct SecondRelayAddress
{
    sockaddr_storage address = {};
    socklen_t length = 0;
    bool inUse = false;

    // Switches `current` to it when there is one not yet in use.
    bool SwitchTo(sockaddr_storage& current, socklen_t& currentLength)
    {
        if (length == 0 || inUse)
            return false;
        inUse = true;
        current = address;
        currentLength = length;
        return true;
    }
};

// A datagram being built in a buffer of the reactor's sent-packet bus, with
// room in front for the relay prefix; the buffer goes back when this goes.
class HeldPacket
{
public:
    HeldPacket() = default;
    ~HeldPacket() { Release(); }
    HeldPacket(const HeldPacket&) = delete;
    HeldPacket& operator=(const HeldPacket&) = delete;

    // False when no buffer could be had.
    bool Take(MessageBus<SentPacket>& bus, size_t capacity)
    {
        Release();
        m_Packet = bus.Take();
        if (!m_Packet)
            return false;
        m_Bus = &bus;
        if (m_Packet->bytes.size() < capacity + kRelayPrefixSize)
            m_Packet->bytes.resize(capacity + kRelayPrefixSize);
        return true;
    }
    void Release()
    {
        if (m_Packet)
            m_Bus->GiveBack(m_Packet);
        m_Packet = nullptr;
    }
    explicit operator bool() const { return m_Packet != nullptr; }
    uint8_t* Body() { return m_Packet->bytes.data() + kRelayPrefixSize; }
    size_t Capacity() const { return m_Packet->bytes.size() - kRelayPrefixSize; }
    // The body behind the two node ids of the relay prefix.
    uint8_t* Prefix(uint16_t localNode, uint16_t remoteNode)
    {
        uint8_t* front = m_Packet->bytes.data();
        front[0] = uint8_t(localNode >> 8);
        front[1] = uint8_t(localNode);
        front[2] = uint8_t(remoteNode >> 8);
        front[3] = uint8_t(remoteNode);
        return front;
    }

private:
    MessageBus<SentPacket>* m_Bus = nullptr;
    SentPacket* m_Packet = nullptr;
};

struct Connection;

struct NetEvent
{
    // Its owner is the unit itself.
    TimerLink resend;
    Connection* connection = nullptr;
    uint16_t id = 0;
    bool allCost = false;
    std::vector<uint8_t> bytes;
};

// Reliable units sent and not yet acknowledged: ids E - C + 1 .. E (E the
// end), the unit numbered id in slot (id - 1) mod C.
struct SentWindow
{
    std::vector<std::unique_ptr<NetEvent>> units;
    std::bitset<128> acknowledged;
    uint16_t end = 0;
};

// Reliable ids received: position p stands for id top - C + 1 + p.
struct ReceivedWindow
{
    std::bitset<128> bits;
    uint16_t top = 0;
    // True for an id not seen before and within reach of the window (of
    // `capacity` ids, 0 taking everything); a new id past the top moves the
    // window only over bytes whose ids all arrived.
    bool Offer(uint16_t id, int capacity);
};

inline bool IsLive(uint32_t state)
{
    return state == kConnected || state == kConnectedPending || state == kAccepted || state == kConnecting;
}

inline bool SameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength)
{
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

inline uint16_t NewSession(Random& random)
{
    // Odd when read big-endian, so never 0.
    const uint16_t value = uint16_t(random.NextOdd());
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    uint16_t session;
    std::memcpy(&session, bytes, 2);
    return session;
}

// A slot as the user's half sees it: its id, its state and session (shared
// with the network half, which changes them as the connection goes), the
// reason it ended, its configuration, the outgoing queue the user fills and
// the numbers the user's sends take.
struct UserConnection
{
    uint16_t id = 0;
    std::atomic<uint32_t> state{kFree};
    std::atomic<uint16_t> session{0};
    std::atomic<uint8_t> reason{0};
    std::atomic<bool> sendRequested{false};
    // Queued while sendRequested is set: one at a time, so one record serves.
    Command sendCommand{Command::kSendRequest, 0, 0, true};
    // The user thread's record for the command that finishes a dropped
    // connection, when the worker events allocator has none: that one must go.
    Command finishCommand{Command::kStart, 0, 0, true};
    // The record a connect call took with the slot, for its first command.
    Command* startCommand = nullptr;
    const PreparedConnectionConfig* config = nullptr;
    MessageQueue<OutgoingMessage> outgoing{16};
    // Per sequenced channel and per shared-order group, as the user's sends number them.
    std::vector<uint8_t> sequences;
    std::vector<uint8_t> orderIds;
    std::vector<uint16_t> subSequences;
};

// The slot's network half, on the reactor's thread.
struct Connection : UserConnection
{
    Host* host = nullptr;
    std::atomic<uint32_t> rtt{0};
    VirtualUserHost::TrafficCounters traffic;
    // IP and UDP header bytes counted with each packet: set by the connect calls.
    uint8_t headerOverhead = 0;
    uint32_t checksum = 0;
    uint8_t acks = 0;
    int window = 128;

    uint16_t remoteId = 0;
    uint16_t peerSession = 0;
    sockaddr_storage address = {};
    socklen_t addressLength = 0;
    uint32_t lastReceive = 0;
    uint32_t minRtt = 0xFFFFFFFF;
    uint32_t echoTime = 0;
    uint32_t echoArrival = 0;
    uint32_t expected = 0, lost = 0, expectedAtPing = 0, lostAtPing = 0;
    uint8_t peerOverflow = 0, peerLoss = 0;
    PacketIdWindow packetIds;
    BandwidthBucket bucket;
    uint16_t packetCounter = 0;
    uint16_t reliableCounter = 0;
    uint8_t pendingAcks = 0;
    // Reliable packets taken since this end last sent its acknowledgement field.
    uint16_t unackedPackets = 0;
    // In the host's list of acknowledgements owed once the datagrams at hand are read.
    bool ackOwed = false;
    uint32_t attemptsLeft = 0;
    uint8_t protocolMode = kClosedMode;
    // An incoming connection counted against its address's share of the slots.
    bool guardHeld = false;
    ServiceGuard::Source guardSource;
    // The cookie an incoming connection was admitted by (0: none), which its
    // pings echo until they hear from this slot.
    uint32_t admittedBy = 0;
    // Connecting: the host answered, but no ping of its has echoed ours yet.
    bool awaitingSlot = false;
    // Whom an answer to a connect request last named this free slot to, and when
    // (reactor thread; 0: never).
    uint32_t offeredTo = 0;
    uint32_t offeredAt = 0;
    // Through a relay: 1 direct, 4 joining the relay, 12 relayed (every packet
    // carries the relay prefix of its two node ids).
    uint8_t relayMode = kRelayDirect;
    uint16_t localNode = 0;
    uint16_t remoteNode = 0;
    uint64_t networkId = ~uint64_t(0);
    uint64_t sourceId = ~uint64_t(0);
    SecondRelayAddress secondRelay;
    // A relay peer's own pacing (0: the configuration's).
    uint32_t relayBytesPerSec = 0;
    float relayBucketFactor = 0;
    std::vector<Channel> channels;
    std::vector<OrderWindow> groups;
    TimerLink pingTimer{{}, this};
    TimerLink ackTimer{{}, this};
    TimerLink sendTimer{{}, this};
    OutgoingMessage* placing = nullptr;
    SentWindow sentWindow;
    ReceivedWindow receivedWindow;

    // Per channel, the ids of windowed reliable messages in units not yet
    // acknowledged, with their unit: the receiver's channel window holds only W
    // ids, so no message goes out W - 1 or more ids ahead of the oldest of them.
    std::vector<std::deque<std::pair<uint8_t, uint16_t>>> inFlight;

    // The sequence of each sequenced channel as its messages are placed: a
    // round's messages of one channel share one.
    std::vector<uint8_t> placedSequences;
    // The id of the message whose fragments are being placed, per fragmenting channel.
    std::vector<uint8_t> placedFragmentIds;

    ~Connection()
    {
        while (OutgoingMessage* message = outgoing.Pop())
            delete message;
        delete placing;
    }
    int Capacity() const { return 8 * 4 * acks; }
    bool IndividuallyNumbered(uint8_t channel) const
    {
        const uint8_t flags = channels[channel].Flags();
        return flags == (kQosReliable | kQosAllCost) || (IsGrouped(channel) && flags == kQosReliable);
    }
    bool IsGrouped(uint8_t channel) const { return config->config.channels[channel].sharedOrder != 0; }
    int GroupOf(uint8_t channel) const
    {
        const auto& groupsOfConfig = config->config.sharedOrderGroups;
        for (size_t g = 0; g < groupsOfConfig.size(); ++g)
            for (uint8_t member : groupsOfConfig[g])
                if (member == channel)
                    return int(g);
        return -1;
    }
};

inline bool IsAcknowledged(const Connection& connection, uint16_t unitId)
{
    const std::unique_ptr<NetEvent>& unit = connection.sentWindow.units[size_t(uint16_t(unitId - 1) % connection.Capacity())];
    return !unit || unit->id != unitId;
}

// Small messages of one channel placed in one round travel as one combined
// message; the receiver hands them out one by one. On a sequenced or
// fragmenting channel each part carries its channel header as queued: the
// combined message writes the first part's sequence number or fragment id once,
// in front of the parts, which leave theirs behind.
struct CombinedGroup
{
    uint8_t channel = 0;
    bool inBlock = false;
    // Channel header bytes in front of each part, and how many of the first
    // part's the combined message writes.
    uint8_t partHeader = 0;
    uint8_t header = 0;
    std::vector<std::unique_ptr<OutgoingMessage>> parts;
    // Of the parts so far, without the first part's header: kept as they come,
    // since the size is asked for at every message placed.
    size_t partsLength = 0;

    void Add(OutgoingMessage* message)
    {
        parts.emplace_back(message);
        partsLength += PartLength(message->bytes.size());
    }
    void Clear()
    {
        parts.clear();
        partsLength = 0;
    }
    static size_t SizeOf(size_t firstLength, size_t partsLength, size_t count)
    {
        if (count == 1)
            return 1 + size_t(LengthSize(uint16_t(firstLength))) + firstLength;
        return 2 + size_t(LengthSize(uint16_t(std::min<size_t>(partsLength, 0xFFFF)))) + partsLength;
    }
    size_t PartLength(size_t length) const { return size_t(LengthSize(uint16_t(length - partHeader))) + length - partHeader; }
    size_t PartsLength() const { return header + partsLength; }
    size_t Size() const { return SizeOf(parts[0]->bytes.size(), PartsLength(), parts.size()); }
    size_t SizeWith(size_t length) const { return SizeOf(parts[0]->bytes.size(), PartsLength() + PartLength(length), parts.size() + 1); }
    // `pieces` is the caller's to reuse.
    bool Write(MessageStreamWriter& writer, std::vector<std::pair<const uint8_t*, uint16_t>>& pieces) const
    {
        if (parts.size() == 1)
            return writer.AppendMessage(channel, parts[0]->bytes.data(), uint16_t(parts[0]->bytes.size()));
        pieces.clear();
        for (const auto& part : parts)
            pieces.emplace_back(part->bytes.data() + partHeader, uint16_t(part->bytes.size() - partHeader));
        return writer.AppendCombined(channel, parts[0]->bytes.data(), header, pieces);
    }
};

// What a send round's packet holds, added to the counters other threads read
// once a packet instead of once a message.
struct SendTally
{
    uint64_t messages = 0;
    uint64_t messageBytes = 0;
};

inline Connection* OwnerOf(TimerNode& node) { return static_cast<Connection*>(reinterpret_cast<TimerLink*>(&node)->owner); }

// The network half of a transport host: its socket, what arrives on it and
// what leaves, the connections' handshakes, pings, timers and relay membership,
// on the reactor's thread; and what the user's half shares with it (the slots,
// the command and event queues, the buses).
struct Host : ChannelSink
{
    Host(VirtualUserHost& owner, const HostTopology& topology, const GlobalConfig& global);
    ~Host() override;

    VirtualUserHost& owner;
    GlobalConfig global;
    // The library's memory, from the reactor once open; kept to the end, since
    // messages and commands still held give back to it.
    std::shared_ptr<LibraryMemory> memory;
    int hostId = 0;
    // Relay membership: written by the user thread while idle, then published by
    // the state; the reactor alone changes it from joining on.
    std::atomic<uint32_t> relayState{kRelayIdle};
    sockaddr_storage relayAddress = {};
    socklen_t relayAddressLength = 0;
    uint64_t relayNetwork = ~uint64_t(0);
    uint64_t relaySource = ~uint64_t(0);
    uint16_t relayNode = 0;
    SecondRelayAddress relaySecond;
    uint32_t relayAttempts = 0;
    uint32_t relayLastSend = 0;
    PreparedHostTopology topology;
    bool prepared = false;
    std::vector<std::unique_ptr<Connection>> slots;
    std::unique_ptr<UdpSocket> socket;
    int family = AF_INET;
    // The reactor serving this host once it is open: the library's, or one of
    // its own for a host made alone.
    Reactor* reactor = nullptr;
    std::unique_ptr<Reactor> ownReactor;
    // Reactor thread, while attached.
    Worker* worker = nullptr;
    // Sessions are chosen on the user thread, packet counters on the host's thread.
    Random userRandom;
    Random hostRandom;
    MessageQueue<Command> commands{64};
    MessageQueue<Event> events{1024};
    // Outgoing messages go back from the host's thread to the user thread for
    // reuse, events (with the message they carried) the other way.
    // The sent limit bounds what a fast sender can pile up (unsent and
    // unacknowledged messages).
    MessageBus<OutgoingMessage> sentMessages{global.ReactorMaximumSentMessages};
    MessageBus<Event> receivedEvents{0};
    // Datagrams whose messages wait unread: a user packet arriving while the
    // reader holds its limit of them is ignored (the sender resends what is
    // reliable) and counted as a receive overflow.
    std::atomic<uint32_t> heldDatagrams{0};
    const uint32_t receiveLimit = global.ReactorMaximumReceivedMessages;
    // The datagram being read (host thread): messages it delivers hold it.
    DatagramHold* currentHold = nullptr;
    // Receive overflow over the current measuring period (host thread); the
    // percentage of the last period goes out with every ping.
    uint32_t periodPackets = 0;
    uint32_t periodOverflows = 0;
    uint32_t periodStart = 0;
    uint8_t overflowPercent = 0;
    // Messages of events given back, for the host's thread to fill again.
    std::vector<MessagePtr> spareMessages;
    // Readers inside WaitForEvent sleep on the signal word (a futex) while the
    // queue is empty; the host's thread wakes them once for a pass's events.
    std::atomic<uint32_t> eventSignal{0};
    std::atomic<int> eventWaiters{0};
    bool eventsUnsignalled = false;
    // The worker's wheel while attached (reactor thread).
    TimerWheel* wheel = nullptr;
    DiscoverySender discovery;
    std::atomic<uint32_t> credentials[3] = {{0}, {0}, {0}};
    // What a datagram buffer holds: the largest packet of the topology, or a system packet.
    size_t packetCapacity = 0;
    // Reactor thread: what the user packets sent now are counted under.
    VirtualUserHost::SendCause sendCause = VirtualUserHost::kSentForUser;
    // Reactor thread: what a send round builds in, and units acknowledged, kept
    // for the next rounds so that a steady flow allocates nothing.
    std::vector<uint8_t> sendBlock;
    std::vector<std::pair<uint8_t, uint8_t>> sendBlockIds;
    std::vector<CombinedGroup> sendGroups;
    std::vector<std::pair<const uint8_t*, uint16_t>> sendPieces;
    std::vector<std::unique_ptr<NetEvent>> spareUnits;
    std::vector<Connection*> acksOwed;
    // Incoming connects: a request is answered with a ping whose send time is a
    // cookie of the requester's address, port, ids and the slot it names, and
    // nothing is kept; the slot is taken when a ping of the requester echoes
    // that cookie, and an address holds at most its share of the slots.
    ServiceGuard::StatelessCookie connectCookie{kConnectCookieWindowMs};
    std::unique_ptr<ServiceGuard::Guard> connectGuard;

    // A record of the worker events allocator, or null when it has no room (or the host is not open).
    Command* NewCommand();
    void FreeCommand(Command* command);

    // Any thread: the reactor takes this host's commands on its next pass.
    void Wake();

    // Reactor thread.
    void Start(Worker& worker, uint32_t now);
    // False when there was none.
    bool TakeCommands(uint32_t now);
    // Announcements and relay requests due, then a waiting reader woken; the
    // milliseconds until the next of them, or -1.
    int Tick(uint32_t now);
    void OnReadable();
    // Leaves a joined relay network and takes every timer of the host off its worker.
    void Leave();
    static Host& OfTimer(TimerKind kind, TimerNode& node);
    void ReceiveDatagrams();
    // A datagram by its first 16-bit value: a system packet goes by its type
    // (a connect request to a free slot), a user packet to the slot it names.
    void RouteSystemPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void RouteUserPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    // A packet routed to its connection: a user packet's messages, or a ping or disconnect.
    void ProcessPacket(Connection& connection, const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void ReceiveUserPacket(Connection& connection, const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void HandleConnectRequest(Connection& connection, const ConnectRequestPacket& request, const sockaddr_storage& from,
        socklen_t fromLength, uint32_t now);
    void HandlePing(Connection& connection, const uint8_t* data, size_t size, uint32_t now);
    // A connecting end's answer to the host's ping that echoed none of its own.
    void AwaitSlot(Connection& connection, const PingPacket& ping, uint32_t now);
    void AnswerConnectRequest(const ConnectRequestPacket& request, const sockaddr_storage& from, socklen_t fromLength);
    void AcceptEchoedCookie(Connection& connection, const uint8_t* data, size_t size, const sockaddr_storage& from,
        socklen_t fromLength);
    // Of a requester (its address, port, connection id and session), whatever
    // the time: a mark of it, where its slot search starts and the base of its
    // answers' packet ids.
    void RequesterMarks(uint16_t peerConnection, uint16_t peerSession, const sockaddr_storage& from, socklen_t fromLength,
        uint32_t& requester, uint16_t& start, uint16_t& packetBase) const;
    // The cookie of an answer naming `slot` to that requester, for `window` of the cookie's clock.
    uint32_t ConnectCookie(const Connection& slot, uint16_t peerConnection, uint16_t peerSession, const sockaddr_storage& from,
        socklen_t fromLength, int64_t window) const;
    // Whether the ping echoes the cookie of an answer that named this slot (this window or the one before).
    bool EchoesCookie(const Connection& slot, const PingPacket& ping, const sockaddr_storage& from, socklen_t fromLength) const;
    // False for a repeated packet or a jump too far (the connection is dropped then).
    bool CountPacketId(Connection& connection, uint16_t packetId, uint32_t now, bool ping);
    void HandleDisconnect(Connection& connection, const DisconnectPacket& packet);
    void HandleCommand(const Command& command, uint32_t now);
    void RunTimer(TimerKind kind, TimerNode& node, uint32_t now);
    void OnConnectTimer(Connection& connection, uint32_t now);
    void StartConnecting(Connection& connection, uint32_t now);
    void OnPingTimer(Connection& connection, uint32_t now);
    void Establish(Connection& connection, uint16_t packetId, uint32_t now);
    void DropConnection(Connection& connection, uint8_t reason);
    void FinishDisconnect(Connection& connection);
    void ResetSlot(Connection& connection, uint32_t now);
    void SendPing(Connection& connection, uint32_t now);
    void SendDisconnect(const sockaddr_storage& to, socklen_t toLength, uint16_t ownId, uint16_t session, uint16_t receiver,
        uint8_t reason);
    // A buffer of the sent-packet bus; false at the bus's limit when `withinLimit`
    // (system packets are taken whatever the count).
    bool TakePacket(HeldPacket& packet, bool withinLimit);
    // Nothing of kMinDatagramSize or less: a header with nothing behind it.
    void SendDatagram(const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t toLength);
    // A system packet `write` (body, capacity) -> size builds, to an address,
    // to the host's relay (whose keep-alive and leave are shorter), or to the
    // connection's peer. To the relay it is skipped at the bus's limit when
    // `withinLimit`, and false then.
    template <class Write>
    void SendSystemTo(const sockaddr_storage& to, socklen_t toLength, Write write)
    {
        HeldPacket out;
        if (TakePacket(out, false))
            SendDatagram(out.Body(), write(out.Body(), out.Capacity()), to, toLength);
    }
    template <class Write>
    bool SendSystemToRelay(bool withinLimit, Write write)
    {
        HeldPacket out;
        if (!TakePacket(out, withinLimit))
            return false;
        SendToRelay(out.Body(), write(out.Body(), out.Capacity()));
        return true;
    }
    template <class Write>
    void SendSystemPacket(Connection& connection, Write write)
    {
        HeldPacket out;
        if (TakePacket(out, false))
            SendToPeer(connection, out, write(out.Body(), out.Capacity()));
    }
    void SendToRelay(const uint8_t* data, size_t size);
    // The body of `packet`, behind the relay prefix when relayed.
    void SendToPeer(Connection& connection, HeldPacket& packet, size_t size);
    void SendRelayJoin(Connection& connection, uint32_t now);
    void SendDisconnectToPeer(Connection& connection, uint8_t reason);
    void HandleRelayReply(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength, uint32_t now);
    void HandleRelayNotice(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    // The host's joins and keep-alives; the milliseconds until the next is due, or -1.
    int RelayHostTick(uint32_t now);
    void SendPending(Connection& connection, bool forceAck, uint32_t now);
    void SendOwedAcks();
    void CountPacketSent(Connection& connection, size_t bytes);
    static void CountMessageSent(SendTally& tally, const OutgoingMessage& message);
    void FlushMessagesSent(Connection& connection, SendTally& tally);
    std::unique_ptr<NetEvent> NewUnit(Connection& connection);
    // Its timer already off the wheel.
    void RecycleUnit(std::unique_ptr<NetEvent>& unit);
    bool SendPacket(Connection& connection, HeldPacket& packet, size_t length, uint32_t now);
    void OnResendTimer(NetEvent& unit, Connection& connection, uint32_t now);
    void ScheduleSend(Connection& connection, uint32_t now, uint32_t delay);
    uint32_t ResendTimeout(const Connection& connection) const;
    bool ProcessAcks(Connection& connection, const UserPacketHeader& header);
    void ReleaseSent(Connection& connection);
    // Host's thread: an empty event, an empty message.
    Event* NewEvent();
    MessagePtr NewMessage();
    void PostEvent(Event* event);
    // Wakes a waiting reader once for the events of this pass.
    void SignalEvents();
    void SendDiscovery(uint32_t now);
    void HandleBroadcast(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void PostNotice(Connection& connection);
    Connection* FindConnection(uint16_t id);
    Connection* TakeFreeSlot();
    // The free slot an answer to a connect request names (it stays free): the one
    // offered to this requester before while that holds, else the first from
    // `start` on not offered to another just now, so that requesters at the same
    // time are told different slots and one that asks again the same.
    Connection* SlotToOffer(uint32_t requester, uint16_t start, uint32_t now);

    // Channel deliveries, on the reactor thread.
    void Deliver(MessagePtr message) override;
    void StateAvailable(uint16_t connectionId, uint8_t channel) override;
    void AssemblyFailed(uint16_t connectionId, uint8_t channel) override;
};

// The user's half: what the user thread's calls do to the slots, the queues and
// the relay state the network half shares.
struct VirtualUserHost::Impl : Host
{
    using Host::Host;
    ~Impl() override;

    Event* current = nullptr;
    // The broadcast the last Receive returned, kept until the next one.
    Event* broadcast = nullptr;
    ByteReader currentParts{nullptr, 0};
    // A refusal of the sent limit was logged and no send got through since
    // (a sender waiting for room retries).
    bool sentLimitLogged = false;

    uint16_t Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted);
    uint16_t ConnectToNetworkPeer(const char* address, uint16_t port, uint16_t wanted, uint16_t remoteNode, uint64_t network,
        uint64_t source, uint16_t node, float bucketFactor, uint32_t bytesPerSec, uint8_t& error);
    // The relay's IPv6 form when this socket can send to it, else none.
    SecondRelayAddress SecondRelayFor(const char* address, uint16_t port) const;
    void ConnectAsNetworkHost(const char* address, uint16_t port, uint64_t network, uint64_t source, uint16_t node, uint8_t& error);
    EventType PopRelayHostData();
    uint16_t ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted);
    Connection* TakeSlot(uint16_t wanted, uint8_t& error);
    Connection* TakeSlotFor(uint16_t wanted, uint8_t& error);
    OutgoingMessage* NewOutgoing(uint8_t channel);
    uint16_t StartConnect(Connection& connection, const sockaddr_storage& address, socklen_t length);
    bool Disconnect(uint16_t id, uint8_t& error);
    // A send is its two halves: the message queued for the slot, then the
    // slot's worker asked to send what is queued.
    bool Send(uint16_t id, uint8_t channel, const uint8_t* data, uint32_t length, uint8_t& error);
    bool QueueMessage(uint16_t id, uint8_t channel, const uint8_t* data, uint32_t length, uint8_t& error);
    bool RequestSend(uint16_t id, uint8_t& error);
    EventType Receive(uint16_t& id, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error);
    // Queues `command` (a record, or the connection's own) as `kind` for the connection.
    void Post(Command* command, Command::Kind kind, Connection& connection);
    void ReleaseCurrent();
    void FreeSlot(Connection& connection);
};
}
