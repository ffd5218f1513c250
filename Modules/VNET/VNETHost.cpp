#include "Modules/VNET/VNETHost.h"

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
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include "Modules/VNET/VNETChannel.h"
#include "Modules/VNET/VNETMessageQueue.h"
#include "Modules/VNET/VNETTimer.h"
#include "Modules/VNET/VNETUtility.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Network/Sockets.h"

namespace VNET
{
uint32_t NowMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

namespace
{
constexpr uint8_t kNoticeChannel = 255;
constexpr uint8_t kProtocolMode = 2;
constexpr uint8_t kClosedMode = 3;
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
};

struct OutgoingMessage
{
    uint8_t channel;
    // Channel header and payload as they go on the wire.
    std::vector<uint8_t> bytes;
};

struct Event
{
    uint16_t connection = 0;
    uint8_t channel = 0;
    uint16_t session = 0;
    bool statePlaceholder = false;
    MessagePtr message;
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

struct Connection;

struct SentUnit
{
    // Its owner is the unit itself.
    TimerLink resend;
    Connection* connection = nullptr;
    uint16_t id = 0;
    bool allCost = false;
    std::vector<uint8_t> bytes;
};

bool IsLive(uint32_t state)
{
    return state == kConnected || state == kConnectedPending || state == kAccepted || state == kConnecting;
}

bool SameAddress(const sockaddr_storage& a, socklen_t aLength, const sockaddr_storage& b, socklen_t bLength)
{
    return aLength == bLength && std::memcmp(&a, &b, aLength) == 0;
}

uint16_t NewSession(std::mt19937& random)
{
    // Never 0, and odd when read big-endian.
    uint8_t bytes[2] = {uint8_t(random()), uint8_t(random() | 1)};
    uint16_t session;
    std::memcpy(&session, bytes, 2);
    return session;
}

struct Connection
{
    uint16_t id = 0;
    std::atomic<uint32_t> state{kFree};
    std::atomic<uint16_t> session{0};
    std::atomic<uint8_t> reason{0};
    std::atomic<uint32_t> rtt{0};
    std::atomic<uint32_t> queued{0};
    std::atomic<bool> sendRequested{false};
    const PreparedConnectionConfig* config = nullptr;
    uint32_t checksum = 0;
    uint8_t acks = 0;
    int window = 128;

    // Reactor side.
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
    uint32_t attemptsLeft = 0;
    uint8_t protocolMode = kClosedMode;
    std::vector<Channel> channels;
    std::vector<OrderWindow> groups;
    TimerLink pingTimer{{}, this};
    TimerLink ackTimer{{}, this};
    TimerLink sendTimer{{}, this};
    MessageQueue<OutgoingMessage> outgoing{16};
    OutgoingMessage* placing = nullptr;
    // Units sent and not yet acknowledged: ids E - C + 1 .. E, by (id - 1) mod C.
    std::vector<std::unique_ptr<SentUnit>> sent;
    std::bitset<128> acknowledged;
    uint16_t windowEnd = 0;
    // Reliable ids received: position p stands for id top - 8N + 1 + p.
    std::bitset<128> received;
    uint16_t receivedTop = 0;

    // Per channel, the ids of windowed reliable messages in units not yet
    // acknowledged, with their unit: the receiver's channel window holds only W
    // ids, so no message goes out W - 1 or more ids ahead of the oldest of them.
    std::vector<std::deque<std::pair<uint8_t, uint16_t>>> inFlight;

    // User side.
    std::vector<uint8_t> sequences;
    std::vector<uint8_t> fragmentIds;
    std::vector<uint8_t> orderIds;
    std::vector<uint16_t> subSequences;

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

bool IsAcknowledged(const Connection& connection, uint16_t unitId)
{
    const std::unique_ptr<SentUnit>& unit = connection.sent[size_t(uint16_t(unitId - 1) % connection.Capacity())];
    return !unit || unit->id != unitId;
}

// Small messages of one channel placed in one round travel as one combined
// message; the receiver hands them out one by one.
struct CombinedGroup
{
    uint8_t channel = 0;
    bool inBlock = false;
    std::vector<std::unique_ptr<OutgoingMessage>> parts;

    static size_t SizeOf(size_t firstLength, size_t partsLength, size_t count)
    {
        if (count == 1)
            return 1 + size_t(LengthSize(uint16_t(firstLength))) + firstLength;
        return 2 + size_t(LengthSize(uint16_t(std::min<size_t>(partsLength, 0xFFFF)))) + partsLength;
    }
    size_t PartsLength() const
    {
        size_t total = 0;
        for (const auto& part : parts)
            total += size_t(LengthSize(uint16_t(part->bytes.size()))) + part->bytes.size();
        return total;
    }
    size_t Size() const { return SizeOf(parts[0]->bytes.size(), PartsLength(), parts.size()); }
    size_t SizeWith(size_t length) const
    {
        return SizeOf(parts[0]->bytes.size(), PartsLength() + size_t(LengthSize(uint16_t(length))) + length, parts.size() + 1);
    }
    bool Write(MessageStreamWriter& writer) const
    {
        if (parts.size() == 1)
            return writer.AppendMessage(channel, parts[0]->bytes.data(), uint16_t(parts[0]->bytes.size()));
        std::vector<std::pair<const uint8_t*, uint16_t>> pieces;
        for (const auto& part : parts)
            pieces.emplace_back(part->bytes.data(), uint16_t(part->bytes.size()));
        return writer.AppendCombined(channel, nullptr, 0, pieces);
    }
};

Connection* OwnerOf(TimerNode& node) { return static_cast<Connection*>(reinterpret_cast<TimerLink*>(&node)->owner); }
}

struct Host::Impl : ChannelSink
{
    Impl(Host& owner, const HostTopology& topology, const GlobalConfig& global);
    ~Impl() override;

    Host& owner;
    GlobalConfig global;
    PreparedHostTopology topology;
    bool prepared = false;
    std::vector<std::unique_ptr<Connection>> slots;
    std::unique_ptr<UdpSocket> socket;
    int family = AF_INET;
    int wake = -1;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::mt19937 random;
    MessageQueue<Command> commands{64};
    MessageQueue<Event> events{1024};
    std::mutex eventMutex;
    std::condition_variable eventPosted;
    std::unique_ptr<TimerWheel> wheel;
    Event* current = nullptr;
    // The broadcast the last Receive returned, kept until the next one.
    Event* broadcast = nullptr;
    ByteReader currentParts{nullptr, 0};
    DiscoverySender discovery;
    std::atomic<uint32_t> credentials[3] = {{0}, {0}, {0}};
    std::vector<uint8_t> packet;

    // User thread.
    uint16_t Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted);
    uint16_t ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted);
    Connection* TakeSlot(uint16_t wanted, uint8_t& error);
    uint16_t StartConnect(Connection& connection, const sockaddr_storage& address, socklen_t length);
    bool Disconnect(uint16_t id, uint8_t& error);
    bool Send(uint16_t id, uint8_t channel, const uint8_t* data, uint32_t length, uint8_t& error);
    EventType Receive(uint16_t& id, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error);
    void Post(Command::Kind kind, Connection& connection);
    void ReleaseCurrent();
    void FreeSlot(Connection& connection);

    // Reactor thread.
    void Run();
    void ReadDatagrams();
    void ProcessDatagram(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void ProcessSystemPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void ProcessUserPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void HandleConnectRequest(Connection& connection, const ConnectRequestPacket& request, const sockaddr_storage& from,
        socklen_t fromLength, uint32_t now);
    void HandlePing(Connection& connection, const uint8_t* data, size_t size, uint32_t now);
    // False for a repeated packet or a jump too far (the connection is dropped then).
    bool CountPacketId(Connection& connection, uint16_t packetId, uint32_t now, bool ping);
    void HandleDisconnect(Connection& connection, const DisconnectPacket& packet);
    void HandleCommand(const Command& command, uint32_t now);
    void RunTimer(TimerKind kind, TimerNode& node, uint32_t now);
    void StartConnecting(Connection& connection, uint32_t now);
    void OnPingTimer(Connection& connection, uint32_t now);
    void Establish(Connection& connection, uint16_t packetId, uint32_t now);
    void DropConnection(Connection& connection, uint8_t reason);
    void FinishDisconnect(Connection& connection);
    void ResetSlot(Connection& connection, uint32_t now);
    void SendPing(Connection& connection, uint32_t now);
    void SendDisconnect(const sockaddr_storage& to, socklen_t toLength, uint16_t ownId, uint16_t session, uint16_t receiver,
        uint8_t reason);
    void SendDatagram(const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t toLength);
    void SendPending(Connection& connection, bool forceAck, uint32_t now);
    bool SendPacket(Connection& connection, size_t length, uint32_t now);
    void OnResend(SentUnit& unit, Connection& connection, uint32_t now);
    void ScheduleSend(Connection& connection, uint32_t now, uint32_t delay);
    uint32_t ResendTimeout(const Connection& connection) const;
    bool ProcessAcks(Connection& connection, const UserPacketHeader& header);
    bool OfferReliableId(Connection& connection, uint16_t id);
    void ReleaseSent(Connection& connection);
    void PostEvent(Event* event);
    void SendDiscovery(uint32_t now);
    void HandleBroadcast(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength);
    void PostNotice(Connection& connection);
    Connection* FindConnection(uint16_t id);
    Connection* TakeFreeSlot();

    // Channel deliveries, on the reactor thread.
    void Deliver(MessagePtr message) override;
    void StateAvailable(uint16_t connectionId, uint8_t channel) override;
};

Host::Impl::Impl(Host& host, const HostTopology& topologyIn, const GlobalConfig& globalIn)
    : owner(host), global(globalIn), random(std::random_device()())
{
    global.Check();
    prepared = topology.Prepare(topologyIn);
    if (!prepared)
        return;
    const uint32_t count = topology.connectionSlotCount;
    slots.resize(count);
    const uint32_t now = NowMilliseconds();
    for (uint32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<Connection> connection(new Connection());
        connection->id = uint16_t(i);
        const bool special = i >= 1 && i <= topology.specialConfigs.size();
        connection->config = special ? &topology.specialConfigs[i - 1] : &topology.defaultConfig;
        const ConnectionConfig& config = connection->config->config;
        connection->checksum = __builtin_bswap32(connection->config->checksum);
        connection->acks = config.AcksType >= 1 && config.AcksType <= kMaxAcksType ? config.AcksType : 0;
        connection->window = WindowSize(connection->acks);
        connection->channels = std::vector<Channel>(config.channels.size());
        connection->groups.resize(config.sharedOrderGroups.size());
        connection->sent.resize(size_t(connection->Capacity()));
        connection->inFlight.resize(config.channels.size());
        connection->sequences.assign(config.channels.size(), 0);
        connection->fragmentIds.assign(config.channels.size(), 0);
        connection->orderIds.assign(config.sharedOrderGroups.size(), 0);
        connection->subSequences.assign(config.sharedOrderGroups.size(), 0);
        for (size_t c = 0; c < config.channels.size(); ++c)
        {
            const int group = connection->GroupOf(uint8_t(c));
            connection->channels[c].Setup(uint8_t(c), config.channels[c].qos, connection->window,
                group >= 0 ? &connection->groups[size_t(group)] : nullptr);
        }
        connection->session.store(NewSession(random), std::memory_order_relaxed);
        ResetSlot(*connection, now);
        slots[i] = std::move(connection);
    }
    packet.resize(topology.largestPacketSize + 64u);
}

Host::Impl::~Impl()
{
    ReleaseCurrent();
    delete broadcast;
    while (Event* event = events.Pop())
        delete event;
    while (Command* command = commands.Pop())
        delete command;
    if (wake >= 0)
        close(wake);
}

void Host::Impl::ResetSlot(Connection& connection, uint32_t now)
{
    if (wheel)
    {
        TimerWheel::Remove(connection.pingTimer.node);
        TimerWheel::Remove(connection.ackTimer.node);
        TimerWheel::Remove(connection.sendTimer.node);
    }
    ReleaseSent(connection);
    while (OutgoingMessage* message = connection.outgoing.Pop())
    {
        delete message;
        connection.queued.fetch_sub(1, std::memory_order_relaxed);
    }
    delete connection.placing;
    connection.placing = nullptr;
    for (Channel& channel : connection.channels)
        channel.Reset();
    for (OrderWindow& group : connection.groups)
        group.Reset();
    connection.remoteId = 0;
    connection.peerSession = 0;
    connection.addressLength = 0;
    connection.lastReceive = now - 1500;
    connection.rtt.store(0, std::memory_order_relaxed);
    connection.minRtt = 0xFFFFFFFF;
    connection.echoTime = connection.echoArrival = 0;
    connection.expected = connection.lost = connection.expectedAtPing = connection.lostAtPing = 0;
    connection.peerOverflow = connection.peerLoss = 0;
    connection.packetIds.Reset();
    connection.bucket.Start(now, connection.config->config.InitialBandwidth, true, connection.config->config.BandwidthPeakFactor);
    connection.packetCounter = uint16_t(random());
    connection.reliableCounter = 0;
    connection.pendingAcks = 0;
    connection.attemptsLeft = connection.config->config.MaxConnectionAttempt;
    connection.protocolMode = kClosedMode;
    for (auto& ids : connection.inFlight)
        ids.clear();
    connection.acknowledged.reset();
    connection.windowEnd = uint16_t(connection.Capacity());
    connection.received.reset();
    connection.receivedTop = uint16_t(connection.Capacity());
}

void Host::Impl::ReleaseSent(Connection& connection)
{
    for (std::unique_ptr<SentUnit>& unit : connection.sent)
        if (unit)
        {
            TimerWheel::Remove(unit->resend.node);
            unit.reset();
        }
}

// ---- User thread -------------------------------------------------------------

void Host::Impl::Post(Command::Kind kind, Connection& connection)
{
    commands.Push(new Command{kind, connection.id, connection.session.load(std::memory_order_relaxed)});
    const uint64_t one = 1;
    if (write(wake, &one, sizeof(one)) < 0)
    {
        // The counter is already raised: the thread wakes anyway.
    }
}

Connection* Host::Impl::TakeSlot(uint16_t wanted, uint8_t& error)
{
    if (wanted == 0)
    {
        Connection* taken = TakeFreeSlot();
        if (!taken)
        {
            WarningString("No free connection");
            error = kNoResources;
        }
        return taken;
    }
    if (wanted > topology.specialConfigs.size())
    {
        ErrorStringMsg("connection Id {%d} greater then registered amount of connection exceptions", wanted);
        error = kBadArgument;
        return nullptr;
    }
    uint32_t expected = kFree;
    if (!slots[wanted]->state.compare_exchange_strong(expected, kAllocating))
    {
        ErrorStringMsg(" Connection {%d} has been already in use", wanted);
        error = kNoResources;
        return nullptr;
    }
    return slots[wanted].get();
}

uint16_t Host::Impl::StartConnect(Connection& connection, const sockaddr_storage& address, socklen_t length)
{
    connection.address = address;
    connection.addressLength = length;
    connection.state.store(kConnecting, std::memory_order_release);
    Post(Command::kStart, connection);
    return connection.id;
}

uint16_t Host::Impl::Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted)
{
    error = kOk;
    if (address == nullptr || address[0] == 0)
    {
        ErrorStringMsg("Wrong ip address {} or port {%d}", port);
        error = kBadArgument;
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
        error = kBadArgument;
        return 0;
    }
    return StartConnect(*taken, resolved, socklen_t(length));
}

uint16_t Host::Impl::ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted)
{
    error = kOk;
    // Our socket's family: an IPv4 address goes to a dual-stack socket in its mapped form.
    sockaddr_storage converted = {};
    socklen_t convertedLength = 0;
    if (address && length >= socklen_t(sizeof(sockaddr_in)) && address->sa_family == AF_INET)
    {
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
        error = kBadArgument;
        return 0;
    }
    Connection* taken = TakeSlot(wanted, error);
    if (!taken)
        return 0;
    return StartConnect(*taken, converted, convertedLength);
}

bool Host::Impl::Disconnect(uint16_t id, uint8_t& error)
{
    error = kOk;
    Connection* connection = FindConnection(id);
    if (!connection || connection->state.load() != kConnected)
    {
        error = kBadConnection;
        return false;
    }
    uint32_t expected = kConnected;
    if (connection->state.compare_exchange_strong(expected, kDisconnectRequested))
        Post(Command::kStart, *connection);
    return true;
}

Connection* Host::Impl::TakeFreeSlot()
{
    // Both threads take slots: whoever turns it from free to allocating has it.
    for (size_t i = topology.specialConfigs.size() + 1; i < slots.size(); ++i)
    {
        uint32_t expected = kFree;
        if (slots[i]->state.compare_exchange_strong(expected, kAllocating))
            return slots[i].get();
    }
    return nullptr;
}

Connection* Host::Impl::FindConnection(uint16_t id)
{
    return id >= 1 && id < slots.size() ? slots[id].get() : nullptr;
}

bool Host::Impl::Send(uint16_t id, uint8_t channel, const uint8_t* data, uint32_t length, uint8_t& error)
{
    error = kOk;
    if (length > kMaxSendLength)
    {
        ErrorStringMsg("Max message size cannot be greater than %d", kMaxSendLength);
        error = kMessageTooLong;
        return false;
    }
    if (length == 0)
    {
        ErrorString("Cannot send message of 0 bytes length");
        error = kMalformedPacket;
        return false;
    }
    Connection* connection = FindConnection(id);
    if (!connection)
    {
        error = kBadConnection;
        return false;
    }
    const ConnectionConfig& config = connection->config->config;
    if (channel >= config.channels.size())
    {
        ErrorStringMsg("Wrong channelId {%d} for connectionId {%d}", channel, id);
        error = kBadChannel;
        return false;
    }
    if (data == nullptr)
    {
        ErrorString("Data buffer is not initialized");
        error = kBadArgument;
        return false;
    }
    if (connection->state.load(std::memory_order_acquire) != kConnected)
    {
        WarningStringMsg("Attempt to send to not connected connection {%d}", id);
        error = kBadConnection;
        return false;
    }
    const uint8_t flags = connection->channels[channel].Flags();
    const int group = connection->GroupOf(channel);
    const uint32_t orderHeader = group < 0 ? 0 : (flags & kQosReliable) ? 1 : 3;
    const uint32_t limit = config.PacketSize - kPerMessageEstimate + orderHeader;
    if (!(flags & kQosFragmented) && length > limit)
    {
        WarningStringMsg("Channel {%d} for connection {%d} does not support fragmented messages; MTU: {%d}, message length: {%d}, max length {%d} ",
            channel, id, config.PacketSize, length, config.PacketSize - kPerMessageEstimate);
        error = kMessageTooLong;
        return false;
    }
    const int64_t room = int64_t(config.MaxSentMessageQueueSize) - int64_t(connection->queued.load(std::memory_order_relaxed));
    std::vector<OutgoingMessage*> messages;
    if (flags & kQosFragmented)
    {
        const uint32_t fragmentSize = std::max<uint32_t>(1, std::min<uint32_t>(config.FragmentSize, limit));
        const uint32_t count = (length + fragmentSize - 1) / fragmentSize;
        if (count > config.MaxSentMessageQueueSize)
        {
            WarningStringMsg("Number of fragments {%d} is greater than maximum allowed {%d}", count, config.MaxSentMessageQueueSize);
            error = kMessageTooLong;
            return false;
        }
        if (int64_t(count) > room || count > 128)
        {
            LogString("no free events for long message in the pool");
            error = kNoResources;
            return false;
        }
        uint8_t& messageId = connection->fragmentIds[channel];
        if (++messageId == 0)
            messageId = 1;
        for (uint32_t i = 0; i < count; ++i)
        {
            const uint32_t start = i * fragmentSize;
            const uint32_t size = std::min(fragmentSize, length - start);
            OutgoingMessage* message = new OutgoingMessage{channel, {}};
            message->bytes.reserve(size + 3);
            message->bytes.push_back(messageId);
            message->bytes.push_back(uint8_t(i));
            message->bytes.push_back(uint8_t(count));
            message->bytes.insert(message->bytes.end(), data + start, data + start + size);
            messages.push_back(message);
        }
    }
    else
    {
        if (room <= 0)
        {
            error = kNoResources;
            return false;
        }
        OutgoingMessage* message = new OutgoingMessage{channel, {}};
        message->bytes.reserve(length + 3);
        if (flags & (kQosSequenced | kQosStateUpdate))
            message->bytes.push_back(++connection->sequences[channel]);
        else if (group >= 0 && (flags & kQosReliable))
        {
            message->bytes.push_back(++connection->orderIds[size_t(group)]);
            connection->subSequences[size_t(group)] = 0;
        }
        else if (group >= 0)
        {
            const uint16_t sub = ++connection->subSequences[size_t(group)];
            message->bytes.push_back(connection->orderIds[size_t(group)]);
            message->bytes.push_back(uint8_t(sub >> 8));
            message->bytes.push_back(uint8_t(sub));
        }
        message->bytes.insert(message->bytes.end(), data, data + length);
        messages.push_back(message);
    }
    for (OutgoingMessage* message : messages)
    {
        connection->queued.fetch_add(1, std::memory_order_relaxed);
        connection->outgoing.Push(message);
    }
    // One request in flight is enough: the round it starts takes every queued message.
    if (!connection->sendRequested.exchange(true, std::memory_order_acq_rel))
        Post(Command::kSendRequest, *connection);
    return true;
}

void Host::Impl::ReleaseCurrent()
{
    delete current;
    current = nullptr;
}

void Host::Impl::FreeSlot(Connection& connection)
{
    connection.reason.store(0, std::memory_order_relaxed);
    std::fill(connection.sequences.begin(), connection.sequences.end(), 0);
    std::fill(connection.fragmentIds.begin(), connection.fragmentIds.end(), 0);
    std::fill(connection.orderIds.begin(), connection.orderIds.end(), 0);
    std::fill(connection.subSequences.begin(), connection.subSequences.end(), 0);
    // Late events and commands of the old session are told apart by it.
    connection.session.store(NewSession(random), std::memory_order_relaxed);
    connection.state.store(kFree, std::memory_order_release);
}

EventType Host::Impl::Receive(uint16_t& id, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error)
{
    if (error != kOk)
    {
        WarningString("Before call Receive function, error should be set to OK");
        error = kOk;
    }
    received = 0;
    delete broadcast;
    broadcast = nullptr;
    for (;;)
    {
        if (!current)
        {
            current = events.Pop();
            if (!current)
                return kNothingEvent;
            if (current->connection == 0)
            {
                broadcast = current;
                current = nullptr;
                id = 0;
                channel = 0;
                return kBroadcastEvent;
            }
            Connection* connection = FindConnection(current->connection);
            if (!connection || current->session != connection->session.load(std::memory_order_relaxed))
            {
                LogString("Log: Dropping evnt belonging wrong session\n");
                ReleaseCurrent();
                continue;
            }
            if (current->channel == kNoticeChannel)
            {
                const uint32_t state = connection->state.load(std::memory_order_acquire);
                ReleaseCurrent();
                if (state == kDroppedPending)
                {
                    connection->state.store(kDropSeen, std::memory_order_release);
                    Post(Command::kStart, *connection);
                    continue;
                }
                if (state == kDisconnectedPending)
                {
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
                    connection->state.store(kConnected, std::memory_order_release);
                    return kConnectEvent;
                }
                continue;
            }
            const uint32_t state = connection->state.load(std::memory_order_acquire);
            if (state != kConnectedPending && state != kConnected && state != kAccepted)
            {
                ReleaseCurrent();
                continue;
            }
            if (current->statePlaceholder)
            {
                current->message = connection->channels[current->channel].TakeState();
                if (!current->message)
                {
                    ReleaseCurrent();
                    continue;
                }
            }
            if (current->message->combinedPart && !(connection->channels[current->channel].Flags() & kQosFragmented))
                currentParts = ByteReader(current->message->Payload(), current->message->PayloadSize());
        }
        ReceivedMessage& message = *current->message;
        const uint8_t* data = message.Payload();
        uint16_t length = uint16_t(std::min<size_t>(message.PayloadSize(), 0xFFFF));
        size_t whole = message.PayloadSize();
        const bool parts = message.combinedPart && currentParts.At() != nullptr;
        if (parts)
        {
            ByteReader peek = currentParts;
            if (!NextSubMessage(peek, data, length))
            {
                ReleaseCurrent();
                currentParts = ByteReader(nullptr, 0);
                continue;
            }
            whole = length;
            if (whole > size)
            {
                received = whole;
                error = kMessageTooLong;
                return kDataEvent;
            }
            currentParts = peek;
        }
        else if (whole > size)
        {
            received = whole;
            error = kMessageTooLong;
            return kDataEvent;
        }
        if (whole)
            std::memcpy(buffer, data, whole);
        received = whole;
        id = current->connection;
        channel = current->channel;
        if (!parts || currentParts.Left() == 0)
        {
            ReleaseCurrent();
            currentParts = ByteReader(nullptr, 0);
        }
        return kDataEvent;
    }
}

// ---- Reactor thread ----------------------------------------------------------

void Host::Impl::PostEvent(Event* event)
{
    events.Push(event);
    {
        std::lock_guard<std::mutex> lock(eventMutex);
    }
    eventPosted.notify_all();
    global.networkEvent(0);
}

void Host::Impl::PostNotice(Connection& connection)
{
    Event* event = new Event();
    event->connection = connection.id;
    event->channel = kNoticeChannel;
    event->session = connection.session.load(std::memory_order_relaxed);
    PostEvent(event);
}

void Host::Impl::Deliver(MessagePtr message)
{
    Event* event = new Event();
    event->connection = message->connectionId;
    event->channel = message->channel;
    event->session = slots[message->connectionId]->session.load(std::memory_order_relaxed);
    event->message = std::move(message);
    PostEvent(event);
}

void Host::Impl::StateAvailable(uint16_t connectionId, uint8_t channel)
{
    Event* event = new Event();
    event->connection = connectionId;
    event->channel = channel;
    event->session = slots[connectionId]->session.load(std::memory_order_relaxed);
    event->statePlaceholder = true;
    PostEvent(event);
}

void Host::Impl::Run()
{
    wheel.reset(new TimerWheel(global.MinTimerTimeout, global.MaxTimerTimeout, NowMilliseconds()));
    while (!stopping.load(std::memory_order_acquire))
    {
        uint32_t now = NowMilliseconds();
        while (Command* command = commands.Pop())
        {
            HandleCommand(*command, now);
            delete command;
        }
        wheel->RunDue(now, [&](TimerKind kind, TimerNode& node) { RunTimer(kind, node, now); });
        SendDiscovery(now);
        // Sleeps until a datagram, a command (the wake counter), the next timer or announcement.
        int timeout = -1;
        now = NowMilliseconds();
        if (wheel->HasEntries())
            timeout = std::max(0, int32_t(wheel->NextDeadline() - now) + 1);
        if (discovery.state.load(std::memory_order_acquire) == 1)
        {
            std::lock_guard<std::mutex> lock(discovery.mutex);
            const int left = std::max(0, int32_t(discovery.lastSend + discovery.interval - now) + 1);
            timeout = timeout < 0 ? left : std::min(timeout, left);
        }
        pollfd descriptors[2] = {{socket->GetDescriptor(), POLLIN, 0}, {wake, POLLIN, 0}};
        const int ready = poll(descriptors, 2, timeout);
        if (ready <= 0)
            continue;
        if (descriptors[1].revents & POLLIN)
        {
            uint64_t count;
            if (read(wake, &count, sizeof(count)) < 0)
            {
                // Another read took the counter.
            }
        }
        if (descriptors[0].revents & POLLIN)
            ReadDatagrams();
    }
    wheel.reset();
}

void Host::Impl::ReadDatagrams()
{
    std::vector<uint8_t> buffer(size_t(global.MaxPacketSize) + 1);
    for (int i = 0; i < 4096; ++i)
    {
        sockaddr_storage from = {};
        socklen_t fromLength = sizeof(from);
        const ssize_t size = socket->RecvFrom(buffer.data(), buffer.size(), reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (size < 0)
        {
            if (!Socket::WouldBlock() && !Socket::IsTransientError())
                ErrorStringMsg("io: socket error while bucket reading {%d}, host {%d} will be closed\n", Socket::LastError(), 0);
            return;
        }
        owner.m_Statistics.packetsReceived.fetch_add(1, std::memory_order_relaxed);
        // A datagram larger than any packet of the library is cut by the read: dropped.
        if (size_t(size) > global.MaxPacketSize)
            continue;
        ProcessDatagram(buffer.data(), size_t(size), from, fromLength);
    }
}

void Host::Impl::ProcessDatagram(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    if (!CheckDatagramSize(size))
        return;
    if (IsSystemPacket(data, size))
        ProcessSystemPacket(data, size, from, fromLength);
    else
        ProcessUserPacket(data, size, from, fromLength);
}

void Host::Impl::ProcessSystemPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    const uint8_t type = data[2];
    if (type == kBroadcast)
    {
        HandleBroadcast(data, size, from, fromLength);
        return;
    }
    if (type < kConnectRequest || type > kPing)
        return;
    ByteReader reader(data, size);
    uint16_t zero;
    SystemHeader header;
    if (!(reader.U16(zero) && reader.U8(header.type) && reader.U16(header.packetId) && reader.Raw(&header.session, 2)
            && reader.U16(header.senderConnection) && reader.U16(header.receiverConnection)))
        return;
    if (header.receiverConnection >= slots.size())
    {
        WarningString("Warning: received system packet has wrong connection id\n");
        return;
    }
    const uint32_t now = NowMilliseconds();
    if (type == kConnectRequest || type == kRelayConnectRequest)
    {
        ConnectRequestPacket request;
        if (!ReadConnectRequest(data, size, request))
            return;
        if (header.receiverConnection == 0)
        {
            // The same peer asking again before our answer reached it keeps its slot.
            for (size_t i = 1; i < slots.size(); ++i)
            {
                Connection& known = *slots[i];
                const uint32_t state = known.state.load(std::memory_order_acquire);
                if ((state == kAccepted || state == kConnectedPending || state == kConnected)
                    && known.peerSession == header.session && known.remoteId == header.senderConnection
                    && SameAddress(known.address, known.addressLength, from, fromLength))
                {
                    if (state == kAccepted)
                        SendPing(known, now);
                    return;
                }
            }
            Connection* taken = TakeFreeSlot();
            if (!taken)
            {
                WarningString("Warning: no free slot for incoming connection\n");
                SendDisconnect(from, fromLength, 0, 0, header.senderConnection, kNoResources);
                return;
            }
            HandleConnectRequest(*taken, request, from, fromLength, now);
            return;
        }
    }
    Connection& connection = *slots[header.receiverConnection];
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    if (!IsLive(state) && state != kConnectedPending)
        return;
    if (connection.peerSession != 0 && connection.peerSession != header.session)
    {
        // A spoofed or stale packet: it changes nothing.
        WarningString("Warning: received system packet belongs to wrong session\n");
        return;
    }
    if (connection.addressLength && !SameAddress(connection.address, connection.addressLength, from, fromLength))
        return;
    if (type == kPing)
        HandlePing(connection, data, size, now);
    else if (type == kDisconnectNotice)
    {
        DisconnectPacket disconnect;
        if (ReadDisconnect(data, size, disconnect))
            HandleDisconnect(connection, disconnect);
    }
}

void Host::Impl::HandleConnectRequest(Connection& connection, const ConnectRequestPacket& request, const sockaddr_storage& from,
    socklen_t fromLength, uint32_t now)
{
    ResetSlot(connection, now);
    connection.protocolMode = kProtocolMode;
    uint8_t refusal = kOk;
    if (!MatchesEitherOrder(request.version, kVNETLibraryVersion))
        refusal = kVersionMismatch;
    else if (!MatchesEitherOrder(request.checksum, connection.checksum))
        refusal = kConfigMismatch;
    if (refusal != kOk)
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
    SendPing(connection, now);
    if (!connection.pingTimer.node.IsLinked())
        wheel->Add(connection.pingTimer.node, kPingTimer, now, connection.config->config.MinUpdateTimeout);
    connection.state.store(kAccepted, std::memory_order_release);
}

void Host::Impl::Establish(Connection& connection, uint16_t packetId, uint32_t now)
{
    TimerWheel::Remove(connection.pingTimer.node);
    wheel->Add(connection.pingTimer.node, kPingTimer, now, connection.config->config.ReducedPingTimeout);
    connection.packetIds.Start(packetId);
    connection.state.store(kConnectedPending, std::memory_order_release);
    PostNotice(connection);
}

bool Host::Impl::CountPacketId(Connection& connection, uint16_t packetId, uint32_t now, bool ping)
{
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
        DropConnection(connection, kMalformedPacket);
        return false;
    }
    connection.expected += uint32_t(lost) + 1;
    connection.lost += uint32_t(lost);
    connection.lastReceive = now;
    return true;
}

void Host::Impl::HandlePing(Connection& connection, const uint8_t* data, size_t size, uint32_t now)
{
    const uint16_t packetId = uint16_t((data[3] << 8) | data[4]);
    if (!CountPacketId(connection, packetId, now, true))
        return;
    PingPacket ping;
    if (!ReadPing(data, size, ping))
        return;
    if (ping.receiverSession != connection.session.load(std::memory_order_relaxed))
        return;
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    if (state == kConnecting || state == kAccepted)
    {
        if (connection.remoteId == 0)
        {
            connection.remoteId = ping.header.senderConnection;
            connection.peerSession = ping.header.session;
        }
        SendPing(connection, now);
        Establish(connection, packetId, now);
    }
    if (packetId == connection.packetIds.Newest())
    {
        connection.echoTime = ping.sendTime;
        connection.echoArrival = now;
        if (ping.echo != 0)
        {
            const int64_t rtt = int64_t(now) - int64_t(ping.echo) - int64_t(ping.holdTime);
            const uint32_t value = uint32_t(std::max<int64_t>(0, int32_t(uint32_t(rtt))));
            connection.rtt.store(value, std::memory_order_relaxed);
            if (value <= connection.minRtt)
                connection.minRtt = value;
        }
    }
    connection.peerOverflow = ping.overflowPercent;
    connection.peerLoss = ping.lossPercent;
    if (connection.bucket.Adapt(ping.overflowPercent >= connection.config->config.OverflowDropThreshold) == 0)
    {
        WarningStringMsg("Warning: From ping, allowed bandwidth is zero; connection {%d} will be closed\n", connection.id);
        DropConnection(connection, kTimeout);
    }
}

void Host::Impl::HandleDisconnect(Connection& connection, const DisconnectPacket& packet)
{
    uint8_t reason = packet.reason;
    switch (reason)
    {
    case kOk:
        break;
    case kNoResources:
        LogString("Log: Connected peer has not got free resources\n");
        break;
    case kVersionMismatch:
        if (MatchesEitherOrder(packet.version, kVNETLibraryVersion))
        {
            connection.protocolMode = kProtocolMode;
            connection.attemptsLeft = connection.config->config.MaxConnectionAttempt;
            return;
        }
        LogString("Log: Library version mismatch\n");
        break;
    case kConfigMismatch:
        LogString("Log: Channel configuration mismatch\n");
        break;
    default:
        ErrorString("Error: Hack attack in disconnect packet\n");
        reason = kMalformedPacket;
        break;
    }
    connection.reason.store(reason, std::memory_order_relaxed);
    if (connection.state.load(std::memory_order_acquire) == kConnected)
        DropConnection(connection, reason);
    else
        FinishDisconnect(connection);
}

void Host::Impl::DropConnection(Connection& connection, uint8_t reason)
{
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

void Host::Impl::FinishDisconnect(Connection& connection)
{
    ResetSlot(connection, NowMilliseconds());
    connection.state.store(kDisconnectedPending, std::memory_order_release);
    PostNotice(connection);
}

void Host::Impl::HandleCommand(const Command& command, uint32_t now)
{
    Connection* connection = FindConnection(command.connection);
    if (!connection)
        return;
    // Cleared before the queue is read, so a message queued meanwhile asks again.
    if (command.kind == Command::kSendRequest)
        connection->sendRequested.exchange(false, std::memory_order_acq_rel);
    if (command.session != connection->session.load(std::memory_order_relaxed))
        return;
    const uint32_t state = connection->state.load(std::memory_order_acquire);
    switch (state)
    {
    case kDisconnectRequested:
        SendDisconnect(connection->address, connection->addressLength, connection->id, connection->session.load(), connection->remoteId, kOk);
        FinishDisconnect(*connection);
        break;
    case kDropSeen:
        FinishDisconnect(*connection);
        break;
    case kConnecting:
        if (command.kind == Command::kStart && !connection->pingTimer.node.IsLinked())
        {
            const sockaddr_storage address = connection->address;
            const socklen_t length = connection->addressLength;
            ResetSlot(*connection, now);
            connection->address = address;
            connection->addressLength = length;
            connection->protocolMode = kProtocolMode;
            StartConnecting(*connection, now);
        }
        break;
    case kConnected:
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

void Host::Impl::RunTimer(TimerKind kind, TimerNode& node, uint32_t now)
{
    if (kind == kResendTimer)
    {
        SentUnit* unit = static_cast<SentUnit*>(reinterpret_cast<TimerLink*>(&node)->owner);
        OnResend(*unit, *unit->connection, now);
        return;
    }
    Connection& connection = *OwnerOf(node);
    switch (kind)
    {
    case kConnectTimer:
        if (connection.state.load(std::memory_order_acquire) == kConnecting)
            StartConnecting(connection, now);
        break;
    case kPingTimer:
        OnPingTimer(connection, now);
        break;
    case kSendRound0:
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

void Host::Impl::StartConnecting(Connection& connection, uint32_t now)
{
    TimerWheel::Remove(connection.pingTimer.node);
    const ConnectionConfig& config = connection.config->config;
    if (connection.attemptsLeft <= 1)
    {
        const core::string address = AddressToString(reinterpret_cast<const sockaddr*>(&connection.address), connection.addressLength);
        LogStringMsg("Log: cannot connect after {%d} attempt address {%s}\n", config.MaxConnectionAttempt, address.c_str());
        connection.reason.store(kTimeout, std::memory_order_relaxed);
        FinishDisconnect(connection);
        return;
    }
    --connection.attemptsLeft;
    ConnectRequestPacket request;
    request.header.type = kConnectRequest;
    request.header.packetId = ++connection.packetCounter;
    request.header.session = connection.session.load(std::memory_order_relaxed);
    request.header.senderConnection = connection.id;
    request.header.receiverConnection = connection.remoteId;
    request.version = connection.protocolMode == kProtocolMode ? kVNETLibraryVersion : 0;
    request.checksum = connection.checksum;
    uint8_t bytes[64];
    const size_t size = WriteConnectRequest(bytes, sizeof(bytes), request);
    SendDatagram(bytes, size, connection.address, connection.addressLength);
    wheel->Add(connection.pingTimer.node, kConnectTimer, now, config.ConnectTimeout);
}

void Host::Impl::OnPingTimer(Connection& connection, uint32_t now)
{
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    if (state != kAccepted && state != kConnectedPending && state != kConnected)
        return;
    const ConnectionConfig& config = connection.config->config;
    const uint32_t rtt = connection.rtt.load(std::memory_order_relaxed);
    if (TimeAfter(now, connection.lastReceive + config.DisconnectTimeout) || config.DisconnectTimeout < rtt)
    {
        const core::string address = AddressToString(reinterpret_cast<const sockaddr*>(&connection.address), connection.addressLength);
        LogStringMsg("Log: connection {%d} has been disconnected by timeout; address {%s} time {%u}, last rec time {%u} rtt {%u} timeout {%u}\n",
            connection.id, address.c_str(), now, connection.lastReceive, rtt, config.DisconnectTimeout);
        DropConnection(connection, kTimeout);
        return;
    }
    SendPing(connection, now);
    wheel->Add(connection.pingTimer.node, kPingTimer, now, state == kAccepted ? config.ReducedPingTimeout : config.PingTimeout);
}

void Host::Impl::SendPing(Connection& connection, uint32_t now)
{
    PingPacket ping;
    ping.header.type = kPing;
    ping.header.packetId = ++connection.packetCounter;
    ping.header.session = connection.session.load(std::memory_order_relaxed);
    ping.header.senderConnection = connection.id;
    ping.header.receiverConnection = connection.remoteId;
    ping.sendTime = now;
    ping.echo = connection.echoTime;
    ping.holdTime = connection.echoArrival ? now - connection.echoArrival : 0;
    const uint32_t expected = connection.expected - connection.expectedAtPing;
    const uint32_t lost = connection.lost - connection.lostAtPing;
    ping.lossPercent = expected ? uint8_t(std::min(100.0f, float(lost) / float(expected) * 100.0f)) : 0;
    connection.expectedAtPing = connection.expected;
    connection.lostAtPing = connection.lost;
    ping.receiverSession = connection.peerSession;
    uint8_t bytes[64];
    const size_t size = WritePing(bytes, sizeof(bytes), ping);
    SendDatagram(bytes, size, connection.address, connection.addressLength);
}

void Host::Impl::SendDisconnect(const sockaddr_storage& to, socklen_t toLength, uint16_t ownId, uint16_t session,
    uint16_t receiver, uint8_t reason)
{
    DisconnectPacket packet;
    packet.header.type = kDisconnectNotice;
    packet.header.session = session;
    packet.header.senderConnection = ownId;
    packet.header.receiverConnection = receiver;
    packet.version = kVNETLibraryVersion;
    packet.reason = reason;
    uint8_t bytes[32];
    const size_t size = WriteDisconnect(bytes, sizeof(bytes), packet);
    SendDatagram(bytes, size, to, toLength);
}

void Host::Impl::SendDatagram(const uint8_t* data, size_t size, const sockaddr_storage& to, socklen_t toLength)
{
    if (size <= kMinDatagramSize || toLength == 0)
        return;
    owner.m_Statistics.packetsSent.fetch_add(1, std::memory_order_relaxed);
    // A failed send is a lost datagram: the protocol above resends what matters.
    socket->SendTo(data, size, reinterpret_cast<const sockaddr*>(&to), toLength);
}

uint32_t Host::Impl::ResendTimeout(const Connection& connection) const
{
    const ConnectionConfig& config = connection.config->config;
    const double estimate = connection.rtt.load(std::memory_order_relaxed) * 1.14 + config.AckDelay * 1.5 + 2.0 * global.MinTimerTimeout;
    return std::min<uint32_t>(config.ResendTimeout, uint32_t(estimate));
}

void Host::Impl::ScheduleSend(Connection& connection, uint32_t now, uint32_t delay)
{
    if (!connection.sendTimer.node.IsLinked())
        wheel->Add(connection.sendTimer.node, kSendRound0, now, delay);
}

bool Host::Impl::SendPacket(Connection& connection, size_t length, uint32_t now)
{
    UserPacketHeader header;
    header.connectionId = connection.remoteId;
    header.packetId = ++connection.packetCounter;
    header.session = connection.session.load(std::memory_order_relaxed);
    header.ackTop = connection.receivedTop;
    const int bits = connection.Capacity();
    for (int p = 0; p < bits; ++p)
        if (connection.received.test(size_t(p)))
            header.ackBits[p / 8] |= uint8_t(0x80 >> (p % 8));
    WriteUserHeader(packet.data(), packet.size(), header, connection.acks);
    (void)now;
    SendDatagram(packet.data(), length, connection.address, connection.addressLength);
    return true;
}

void Host::Impl::SendPending(Connection& connection, bool forceAck, uint32_t now)
{
    const ConnectionConfig& config = connection.config->config;
    const size_t headerSize = UserHeaderSize(connection.acks);
    const size_t capacity = std::min<size_t>(config.PacketSize, packet.size());
    std::vector<uint8_t> block;
    std::vector<std::pair<uint8_t, uint8_t>> blockIds;
    for (int round = 0; round < 4096; ++round)
    {
        uint32_t wait = connection.bucket.Take(now, uint32_t(headerSize));
        if (wait > 0)
        {
            if (wait > config.DisconnectTimeout)
                DropConnection(connection, kTimeout);
            else if (forceAck)
                // Acknowledgements owed go when the bucket allows, data or not.
                wheel->Add(connection.ackTimer.node, kSendRound1, now, wait);
            else
                ScheduleSend(connection, now, wait);
            return;
        }
        MessageStreamWriter plain(packet.data() + headerSize, capacity - headerSize);
        block.clear();
        blockIds.clear();
        std::vector<CombinedGroup> groups;
        size_t plainGroupBytes = 0, blockGroupBytes = 0;
        bool full = false;
        bool windowFull = false;
        uint32_t charged = 0;
        for (;;)
        {
            OutgoingMessage* message = connection.placing;
            if (!message)
            {
                message = connection.outgoing.Pop();
                if (!message)
                    break;
                connection.queued.fetch_sub(1, std::memory_order_relaxed);
            }
            connection.placing = nullptr;
            const uint8_t flags = connection.channels[message->channel].Flags();
            const size_t length = message->bytes.size();
            const size_t item = 1 + size_t(LengthSize(uint16_t(std::min<size_t>(length + 2, 0xFFFF)))) + length;
            const bool blockEmpty = block.empty() && blockGroupBytes == 0;
            const size_t used = plain.Size() + plainGroupBytes + (blockEmpty ? 0 : block.size() + blockGroupBytes + 5);
            // A message that an empty packet cannot hold would block the queue for ever.
            if (item + 7 + headerSize > capacity || length + 2 > kMaxMessageLength)
            {
                ErrorStringMsg("Message of {%d} bytes does not fit a packet of {%d} bytes and is dropped", int(length), int(capacity));
                delete message;
                continue;
            }
            const bool reliable = (flags & kQosReliable) != 0;
            const bool individual = connection.IndividuallyNumbered(message->channel);
            if (reliable && connection.acks)
            {
                const uint16_t next = uint16_t(connection.reliableCounter + 1);
                const bool room = !IdNewer(next, connection.windowEnd) && !(individual && !IdNewer(connection.windowEnd, next));
                if (!room)
                {
                    connection.placing = message;
                    windowFull = true;
                    break;
                }
            }
            if (individual && connection.acks)
            {
                const size_t cost = item + 2;
                if (used + cost > capacity - headerSize)
                {
                    connection.placing = message;
                    full = true;
                    break;
                }
                std::unique_ptr<SentUnit> unit(new SentUnit());
                unit->resend.owner = unit.get();
            unit->connection = &connection;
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
                wheel->Add(unit->resend.node, kResendTimer, now, unit->allCost ? config.AllCostTimeout : ResendTimeout(connection));
                connection.sent[size_t((unit->id - 1) % connection.Capacity())] = std::move(unit);
                delete message;
                continue;
            }
            wait = connection.bucket.Take(now, uint32_t(length) + kPerMessageEstimate);
            if (wait > 0)
            {
                connection.placing = message;
                break;
            }
            charged += uint32_t(length) + kPerMessageEstimate;
            const bool windowed = reliable && !individual && (flags & (kQosSequenced | kQosFragmented)) && !message->bytes.empty();
            if (windowed && connection.acks)
            {
                auto& ids = connection.inFlight[message->channel];
                while (!ids.empty() && IsAcknowledged(connection, ids.front().second))
                    ids.pop_front();
                if (!ids.empty() && uint8_t(message->bytes[0] - ids.front().first) >= connection.window - 1)
                {
                    connection.placing = message;
                    windowFull = true;
                    break;
                }
            }
            // A newer state replaces the one placed in this round: only the newest travels.
            const bool state = (flags & kQosStateUpdate) != 0;
            const bool combinable = (flags == 0 || flags == kQosReliable || state) && !connection.IsGrouped(message->channel)
                                    && (!reliable || connection.acks);
            if (combinable)
            {
                const bool inBlock = reliable;
                CombinedGroup* group = nullptr;
                for (CombinedGroup& g : groups)
                    if (g.channel == message->channel && g.inBlock == inBlock)
                        group = &g;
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
                    groups.emplace_back();
                    group = &groups.back();
                    group->channel = message->channel;
                    group->inBlock = inBlock;
                }
                if (state)
                    group->parts.clear();
                group->parts.emplace_back(message);
                size_t& groupBytes = inBlock ? blockGroupBytes : plainGroupBytes;
                groupBytes = groupBytes - before + after;
                continue;
            }
            if (reliable && connection.acks)
            {
                const size_t cost = item + (blockEmpty ? 5 : 0);
                if (used + cost > capacity - headerSize)
                {
                    connection.placing = message;
                    full = true;
                    break;
                }
                const size_t at = block.size();
                block.resize(at + item);
                MessageStreamWriter into(block.data() + at, item);
                into.AppendMessage(message->channel, message->bytes.data(), uint16_t(length));
                block.resize(at + into.Size());
                if (windowed)
                    blockIds.emplace_back(message->channel, message->bytes[0]);
                delete message;
                continue;
            }
            if (used + item > capacity - headerSize)
            {
                connection.placing = message;
                full = true;
                break;
            }
            plain.AppendMessage(message->channel, message->bytes.data(), uint16_t(length));
            delete message;
        }
        for (const CombinedGroup& group : groups)
        {
            if (!group.inBlock)
            {
                group.Write(plain);
                continue;
            }
            const size_t at = block.size();
            block.resize(at + group.Size());
            MessageStreamWriter into(block.data() + at, group.Size());
            group.Write(into);
            block.resize(at + into.Size());
        }
        size_t length = headerSize + plain.Size();
        if (!block.empty())
        {
            std::unique_ptr<SentUnit> unit(new SentUnit());
            unit->resend.owner = unit.get();
            unit->connection = &connection;
            unit->id = ++connection.reliableCounter;
            unit->allCost = false;
            unit->bytes.resize(block.size() + 5);
            MessageStreamWriter encoded(unit->bytes.data(), unit->bytes.size());
            encoded.BeginReliableBlock(unit->id);
            std::memcpy(unit->bytes.data() + 5, block.data(), block.size());
            // The block's messages are already encoded: only its length is written.
            const uint16_t blockLength = uint16_t(block.size() + 2);
            uint8_t* out = unit->bytes.data() + 1;
            if (WriteLength(out, blockLength) == 1)
            {
                std::memmove(out + 1, out + 2, block.size() + 2);
                unit->bytes.resize(unit->bytes.size() - 1);
            }
            std::memcpy(packet.data() + length, unit->bytes.data(), unit->bytes.size());
            length += unit->bytes.size();
            for (const auto& placed : blockIds)
                connection.inFlight[placed.first].emplace_back(placed.second, unit->id);
            wheel->Add(unit->resend.node, kResendTimer, now, ResendTimeout(connection));
            connection.sent[size_t((unit->id - 1) % connection.Capacity())] = std::move(unit);
        }
        // The estimate charged per message, corrected to what the packet holds.
        connection.bucket.Charge(-int32_t(charged) + int32_t(length - headerSize));
        if (wait > 0)
        {
            if (wait > config.DisconnectTimeout)
            {
                DropConnection(connection, kTimeout);
                return;
            }
            ScheduleSend(connection, now, wait);
        }
        if (length == headerSize && !forceAck)
        {
            if (windowFull)
                ScheduleSend(connection, now, config.AckDelay + connection.rtt.load(std::memory_order_relaxed) / 2);
            return;
        }
        if (connection.pendingAcks > 0 && --connection.pendingAcks > 0 && !connection.ackTimer.node.IsLinked())
            wheel->Add(connection.ackTimer.node, kSendRound1, now, std::max<uint32_t>(1, config.AckDelay / 2));
        SendPacket(connection, length, now);
        connection.bucket.Charge(kPacketOverhead);
        forceAck = false;
        if (wait > 0)
            return;
        if (windowFull)
        {
            ScheduleSend(connection, now, config.AckDelay + connection.rtt.load(std::memory_order_relaxed) / 2);
            return;
        }
        if (!full)
            return;
    }
}

void Host::Impl::OnResend(SentUnit& unit, Connection& connection, uint32_t now)
{
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    if (state != kConnected && state != kConnectedPending)
        return;
    const size_t headerSize = UserHeaderSize(connection.acks);
    if (headerSize + unit.bytes.size() > packet.size())
        return;
    // In a packet of its own: a packet holds one reliable block at most.
    std::memcpy(packet.data() + headerSize, unit.bytes.data(), unit.bytes.size());
    owner.m_Statistics.resends.fetch_add(1, std::memory_order_relaxed);
    wheel->Add(unit.resend.node, kResendTimer, now, unit.allCost ? connection.config->config.AllCostTimeout : ResendTimeout(connection));
    if (connection.pendingAcks > 0)
        --connection.pendingAcks;
    SendPacket(connection, headerSize + unit.bytes.size(), now);
}

bool Host::Impl::ProcessAcks(Connection& connection, const UserPacketHeader& header)
{
    const int capacity = connection.Capacity();
    const uint16_t end = connection.windowEnd;
    const uint16_t top = header.ackTop;
    if (IdNewer(top, end) || uint16_t(end - top) >= 32768)
        return false;
    const uint16_t behind = uint16_t(end - top);
    if (behind > capacity)
        return true;
    // Window position b stands for id E - C + 1 + b; field position p for id T - C + 1 + p.
    for (int b = 0; b + behind < capacity; ++b)
    {
        const int p = b + behind;
        if (!(header.ackBits[p / 8] & (0x80 >> (p % 8))) || connection.acknowledged.test(size_t(b)))
            continue;
        connection.acknowledged.set(size_t(b));
        const uint16_t id = uint16_t(end - capacity + 1 + b);
        std::unique_ptr<SentUnit>& unit = connection.sent[size_t((uint16_t(id - 1)) % capacity)];
        if (unit && unit->id == id)
        {
            TimerWheel::Remove(unit->resend.node);
            unit.reset();
        }
    }
    while ((connection.acknowledged & std::bitset<128>(0xFF)) == std::bitset<128>(0xFF))
    {
        connection.acknowledged >>= 8;
        connection.windowEnd = uint16_t(connection.windowEnd + 8);
    }
    return true;
}

bool Host::Impl::OfferReliableId(Connection& connection, uint16_t id)
{
    const int bits = connection.Capacity();
    if (bits == 0)
        return true;
    const uint16_t top = connection.receivedTop;
    if (!IdNewer(id, top))
    {
        const uint16_t back = uint16_t(top - id);
        if (back >= bits)
            return false;
        const size_t p = size_t(bits - 1 - back);
        if (connection.received.test(p))
            return false;
        connection.received.set(p);
        return true;
    }
    const uint16_t ahead = uint16_t(id - top);
    if (ahead > bits)
        return false;
    const int bytes = (ahead + 7) / 8;
    for (int p = 0; p < 8 * bytes; ++p)
        if (!connection.received.test(size_t(p)))
            return false;
    connection.received >>= size_t(8 * bytes);
    connection.receivedTop = uint16_t(top + 8 * bytes);
    connection.received.set(size_t(bits - 1 - uint16_t(connection.receivedTop - id)));
    return true;
}

void Host::Impl::ProcessUserPacket(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
{
    const uint16_t id = uint16_t((data[0] << 8) | data[1]);
    if (id >= slots.size())
    {
        WarningString("Warning: wrong connectionId in received user packet\n");
        return;
    }
    Connection& connection = *slots[id];
    const uint32_t state = connection.state.load(std::memory_order_acquire);
    if (state != kConnectedPending && state != kConnected && state != kAccepted)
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
    if (state == kAccepted)
        Establish(connection, uint16_t(packetId - 1), now);
    if (!CountPacketId(connection, packetId, now, false))
        return;
    if (size - 6 > topology.largestPacketSize)
    {
        WarningStringMsg("Warning: received not well-formed packet, connection {%d} will be closed\n", connection.id);
        DropConnection(connection, kMalformedPacket);
        return;
    }
    if (!ReadUserHeader(data, size, connection.acks, header) || (connection.acks && !ProcessAcks(connection, header)))
    {
        DropConnection(connection, kMalformedPacket);
        return;
    }
    // Room in the sent window: what waited for it goes now.
    if (connection.placing && state == kConnected)
    {
        TimerWheel::Remove(connection.sendTimer.node);
        SendPending(connection, false, now);
    }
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
            connection.reason.store(kMalformedPacket, std::memory_order_relaxed);
            FinishDisconnect(connection);
            return;
        }
        if (result == MessageStreamReader::kReliableBlock)
        {
            connection.pendingAcks = 3;
            grew = true;
            if (!OfferReliableId(connection, item.reliableId))
                reader.SkipBlock();
            continue;
        }
        Channel& channel = connection.channels[item.channel];
        // Reliable messages travel in blocks only; anything else claiming a reliable channel is dropped.
        const bool individual = connection.IndividuallyNumbered(item.channel);
        if ((channel.Flags() & kQosReliable) && !individual && !item.inReliableBlock)
            continue;
        MessagePtr message(new ReceivedMessage());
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
            if (!OfferReliableId(connection, reliableId))
                continue;
            message->cursor = 2;
        }
        channel.Accept(std::move(message), *this);
    }
    if (grew && connection.pendingAcks >= pendingBefore && !connection.ackTimer.node.IsLinked())
        wheel->Add(connection.ackTimer.node, kSendRound1, now, std::max<uint32_t>(1, connection.config->config.AckDelay / 2));
}

void Host::Impl::SendDiscovery(uint32_t now)
{
    int state = discovery.state.load(std::memory_order_acquire);
    if (state == 0)
        return;
    std::lock_guard<std::mutex> lock(discovery.mutex);
    state = discovery.state.load(std::memory_order_acquire);
    if (state == 2)
    {
        discovery.state.store(0, std::memory_order_release);
        return;
    }
    if (state != 1 || TimeAfter(discovery.lastSend + discovery.interval, now) || !discovery.socket)
        return;
    for (const sockaddr_in& destination : discovery.destinations)
        discovery.socket->SendTo(discovery.packet.data(), discovery.packet.size(), reinterpret_cast<const sockaddr*>(&destination),
            sizeof(destination));
    discovery.lastSend = now;
}

void Host::Impl::HandleBroadcast(const uint8_t* data, size_t size, const sockaddr_storage& from, socklen_t fromLength)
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
    for (size_t i = 9; i < 41; ++i)
        if (data[i] != 0)
        {
            LogString("incoming broadcast packet has wrong credentials\n");
            return;
        }
    Event* event = new Event();
    event->channel = kNoticeChannel;
    event->message.reset(new ReceivedMessage());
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

// ---- Host --------------------------------------------------------------------

Host::Host(const HostTopology& topology, const GlobalConfig& global) : m_Impl(new Impl(*this, topology, global)) {}

Host::~Host()
{
    if (m_Impl->thread.joinable())
    {
        m_Impl->stopping.store(true, std::memory_order_release);
        const uint64_t one = 1;
        if (write(m_Impl->wake, &one, sizeof(one)) < 0)
        {
            // The thread also leaves at its next timer.
        }
        m_Impl->thread.join();
    }
}

bool Host::Open(const char* address, uint16_t port)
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
    m_Impl->family = family;
    const uint32_t receiveBuffer = m_Impl->topology.defaultConfig.config.UdpSocketReceiveBufferMaxSize;
    if (receiveBuffer != 0 && !m_Impl->socket->SetReceiveBufferSize(int(receiveBuffer)))
        ErrorString("Cannot increase udp recv buffer");
    m_Impl->wake = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_Impl->thread = std::thread([this] {
        pthread_setname_np(pthread_self(), "VNET");
        m_Impl->Run();
    });
    return true;
}

uint16_t Host::GetPort() const { return m_Impl->socket ? GetSocketPort(m_Impl->socket->GetDescriptor()) : 0; }

uint16_t Host::Connect(const char* address, uint16_t port, uint8_t& error, uint16_t wanted)
{
    return m_Impl->Connect(address, port, error, wanted);
}

uint16_t Host::ConnectSockAddr(const sockaddr* address, socklen_t length, uint8_t& error, uint16_t wanted)
{
    return m_Impl->ConnectSockAddr(address, length, error, wanted);
}

bool Host::Disconnect(uint16_t connectionId, uint8_t& error) { return m_Impl->Disconnect(connectionId, error); }

bool Host::Send(uint16_t connectionId, uint8_t channel, const void* data, uint32_t length, uint8_t& error)
{
    return m_Impl->Send(connectionId, channel, static_cast<const uint8_t*>(data), length, error);
}

EventType Host::Receive(uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size, size_t& received, uint8_t& error)
{
    return m_Impl->Receive(connectionId, channel, buffer, size, received, error);
}

uint32_t Host::GetCurrentRTT(uint16_t connectionId, uint8_t& error) const
{
    error = kOk;
    Connection* connection = m_Impl->FindConnection(connectionId);
    if (!connection || connection->state.load() != kConnected)
    {
        error = kBadConnection;
        return 0;
    }
    return connection->rtt.load(std::memory_order_relaxed);
}

bool Host::GetConnectionInfo(uint16_t connectionId, std::string& address, uint16_t& port, uint8_t& error) const
{
    error = kOk;
    Connection* connection = m_Impl->FindConnection(connectionId);
    char host[64];
    int number = 0;
    // The address is written before the state turns connected and not again while it is.
    if (!connection || connection->state.load(std::memory_order_acquire) != kConnected
        || !GetAddressNameInfo(reinterpret_cast<const sockaddr*>(&connection->address), connection->addressLength, host, sizeof(host), &number))
    {
        error = kBadConnection;
        return false;
    }
    address = host;
    port = uint16_t(number);
    return true;
}

void Host::WaitForEvent(uint32_t milliseconds)
{
    std::unique_lock<std::mutex> lock(m_Impl->eventMutex);
    if (m_Impl->current || m_Impl->events.Count() > 0)
        return;
    m_Impl->eventPosted.wait_for(lock, std::chrono::milliseconds(milliseconds));
}
}

namespace VNET
{
bool Host::StartBroadcastDiscovery(uint16_t port, int32_t key, int32_t version, int32_t subversion, const void* data,
    uint32_t length, uint32_t interval, uint8_t& error, const std::vector<std::string>* addresses)
{
    error = kOk;
    if (port < 1 || port > 65534 || key < 0 || version < 0 || subversion < 0)
    {
        ErrorString("check parameters, all parameters should be > 0 and broadcastPort < 0xFFFF, key, version, subversion < 0xFFFFFFFF");
        error = kBadArgument;
        return false;
    }
    if (!m_Impl->socket)
    {
        error = kBadHost;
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
        error = kBadArgument;
        return false;
    }
    if (length > uint32_t(m_Impl->global.MaxPacketSize) - kBroadcastHeaderSize)
    {
        ErrorString("Broadcast message is too long to be sent");
        error = kMessageTooLong;
        return false;
    }
    DiscoverySender& discovery = m_Impl->discovery;
    std::lock_guard<std::mutex> lock(discovery.mutex);
    if (!discovery.socket)
    {
        const int descriptor = CreateSocketHandle(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
        if (descriptor < 0)
        {
            ErrorString("Cannot open broadcasting socket");
            error = kNoResources;
            return false;
        }
        std::unique_ptr<UdpSocket> socket(new UdpSocket(descriptor));
        if (!socket->SetBroadcast())
        {
            ErrorString("Cannot set broadcast option for socket");
            error = kNoResources;
            return false;
        }
        discovery.socket = std::move(socket);
    }
    if (discovery.state.load() == 1)
    {
        ErrorString("Broadcast discovery has been already running. Stop discovery first before repeat this call");
        error = kBadArgument;
        return false;
    }
    BroadcastPacket packet;
    packet.port = GetPort();
    packet.key = uint32_t(key);
    packet.version = uint32_t(version);
    packet.subversion = uint32_t(subversion);
    packet.data = static_cast<const uint8_t*>(data);
    packet.dataSize = data ? length : 0;
    discovery.packet.resize(kBroadcastHeaderSize + packet.dataSize);
    WriteBroadcast(discovery.packet.data(), discovery.packet.size(), packet);
    discovery.destinations = std::move(destinations);
    discovery.interval = interval;
    discovery.lastSend = NowMilliseconds();
    discovery.state.store(1, std::memory_order_release);
    const uint64_t one = 1;
    if (write(m_Impl->wake, &one, sizeof(one)) < 0)
    {
        // The counter is already raised.
    }
    return true;
}

void Host::StopBroadcastDiscovery()
{
    DiscoverySender& discovery = m_Impl->discovery;
    std::lock_guard<std::mutex> lock(discovery.mutex);
    if (!discovery.socket)
    {
        ErrorString("Broadcasting socket doesn't exist");
        return;
    }
    int running = 1;
    discovery.state.compare_exchange_strong(running, 2);
}

void Host::SetBroadcastCredentials(int32_t key, int32_t version, int32_t subversion)
{
    m_Impl->credentials[0].store(uint32_t(key));
    m_Impl->credentials[1].store(uint32_t(version));
    m_Impl->credentials[2].store(uint32_t(subversion));
}

bool Host::GetBroadcastConnectionInfo(std::string& address, uint16_t& port, uint8_t& error) const
{
    error = kOk;
    const Event* event = m_Impl->broadcast;
    char host[64];
    int number = 0;
    if (!event || !GetAddressNameInfo(reinterpret_cast<const sockaddr*>(&event->source), event->sourceLength, host, sizeof(host), &number))
    {
        ErrorString("No diecovery message received");
        error = kBadArgument;
        return false;
    }
    address = host;
    port = uint16_t(number);
    return true;
}

bool Host::GetBroadcastConnectionMessage(void* buffer, size_t size, size_t& received, uint8_t& error) const
{
    error = kOk;
    const Event* event = m_Impl->broadcast;
    if (!event)
    {
        ErrorString("No diecovery message received");
        error = kBadArgument;
        return false;
    }
    received = event->message->bytes.size();
    if (received > size)
    {
        error = kMessageTooLong;
        return false;
    }
    if (received)
        std::memcpy(buffer, event->message->bytes.data(), received);
    return true;
}
}
