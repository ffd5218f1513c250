/*
 * Builds a host's fixed table of connection slots, returns slots to their starting state, and
 * gives slots and command records out. The constructor sizes each slot from its prepared
 * configuration and passes it through the same reset that serves for reuse. Slot 0 and the special
 * connections keep fixed places at the front; searches for a free slot start behind them. Taking a
 * slot is an atomic change of its state, while offering one only notes whom it was offered to and
 * when.
 */
#include "Modules/VNET/VNETHostState.h"

#include "Runtime/Logging/LogAssert.h"

namespace VNET
{
uint32_t NowMilliseconds()
{
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return uint32_t(uint64_t(now.tv_sec) * 1000u + uint64_t(now.tv_nsec) / 1000000u);
}

Host::Host(VirtualUserHost& host, const HostTopology& topologyIn, const GlobalConfig& globalIn)
    : owner(host), global(globalIn)
{
    global.Check();
    prepared = topology.Prepare(topologyIn);
    // A refused topology leaves the host without slots and without a connect guard; `prepared`
    // tells the two outcomes apart.
    if (!prepared)
        return;
    const uint32_t count = topology.connectionSlotCount;
    slots.resize(count);
    const uint32_t now = NowMilliseconds();
    for (uint32_t i = 0; i < count; ++i)
    {
        std::unique_ptr<Connection> connection(new Connection());
        connection->host = this;
        connection->id = uint16_t(i);
        const bool special = i >= 1 && i <= topology.specialConfigs.size();
        // Points into the prepared topology, whose list of special configurations must therefore
        // not grow or move while the slots exist.
        connection->config = special ? &topology.specialConfigs[i - 1] : &topology.defaultConfig;
        const ConnectionConfig& config = connection->config->config;
        // The prepared checksum is kept byte-swapped; swapping again gives the native value.
        connection->checksum = __builtin_bswap32(connection->config->checksum);
        connection->acks = config.AcksType >= 1 && config.AcksType <= kMaxAcksType ? config.AcksType : 0;
        connection->window = WindowSize(connection->acks);
        // A Channel holds an atomic and cannot be moved, so the vector is built at its full size
        // and its buffer taken over; resize would not compile.
        connection->channels = std::vector<Channel>(config.channels.size());
        // Sized before the channels are set up, because each grouped channel keeps a pointer to
        // its group. Resizing it later would leave those pointers dangling.
        connection->groups.resize(config.sharedOrderGroups.size());
        connection->sentWindow.units.resize(size_t(connection->Capacity()));
        connection->inFlight.resize(config.channels.size());
        connection->sequences.assign(config.channels.size(), 0);
        connection->placedSequences.assign(config.channels.size(), 0);
        connection->placedFragmentIds.assign(config.channels.size(), 0);
        connection->orderIds.assign(config.sharedOrderGroups.size(), 0);
        connection->subSequences.assign(config.sharedOrderGroups.size(), 0);
        for (size_t c = 0; c < config.channels.size(); ++c)
        {
            const int group = connection->GroupOf(uint8_t(c));
            connection->channels[c].Setup(uint8_t(c), config.channels[c].qos, connection->window,
                group >= 0 ? &connection->groups[size_t(group)] : nullptr);
        }
        connection->session.store(NewSession(userRandom), std::memory_order_relaxed);
        ResetSlot(*connection, now);
        slots[i] = std::move(connection);
    }
    packetCapacity = std::max<size_t>(topology.largestPacketSize + 64u, 256u);
    // One address may hold every slot an incoming connect takes but one: the
    // last stays for someone else.
    const uint32_t incoming = count > topology.specialConfigs.size() + 1 ? uint32_t(count - topology.specialConfigs.size() - 1) : 0;
    ServiceGuard::GuardLimits limits;
    // With 10 incoming slots one source may hold 9. With 1 or none the limit stays at 1.
    limits.perSource[size_t(ServiceGuard::Hold::Connection)] = std::max(1u, incoming > 1 ? incoming - 1 : 1u);
    limits.sources = std::max<size_t>(64, 4 * size_t(incoming));
    connectGuard = std::make_unique<ServiceGuard::Guard>(limits);
}

Host::~Host()
{
    while (Event* event = events.Pop())
    {
        // The hold is released first, while the event that carries it still exists.
        ReleaseHold(event->hold);
        delete event;
    }
    while (Command* command = commands.Pop())
        FreeCommand(command);
    for (const std::unique_ptr<Connection>& connection : slots)
        FreeCommand(connection->startCommand);
}

// Puts back everything a past connection left in the slot, but does not touch `state`: marking the
// slot free is up to the caller.
void Host::ResetSlot(Connection& connection, uint32_t now)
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
        sentMessages.GiveBack(message);
    }
    sentMessages.GiveBack(connection.placing);
    connection.placing = nullptr;
    for (Channel& channel : connection.channels)
        channel.Reset();
    for (OrderWindow& group : connection.groups)
        group.Reset();
    std::fill(connection.placedSequences.begin(), connection.placedSequences.end(), 0);
    std::fill(connection.placedFragmentIds.begin(), connection.placedFragmentIds.end(), 0);
    connection.traffic.Clear();
    connection.headerOverhead = 0;
    connection.remoteId = 0;
    connection.peerSession = 0;
    connection.addressLength = 0;
    connection.relayMode = kRelayDirect;
    connection.unackedPackets = 0;
    connection.localNode = connection.remoteNode = 0;
    connection.networkId = connection.sourceId = ~uint64_t(0);
    connection.secondRelay = {};
    connection.relayBytesPerSec = 0;
    connection.relayBucketFactor = 0;
    connection.lastReceive = now - 1500;
    connection.rtt.store(0, std::memory_order_relaxed);
    connection.minRtt = 0xFFFFFFFF;
    connection.echoTime = connection.echoArrival = 0;
    connection.expected = connection.lost = connection.expectedAtPing = connection.lostAtPing = 0;
    connection.peerOverflow = connection.peerLoss = 0;
    connection.packetIds.Reset();
    connection.admittedBy = 0;
    connection.awaitingSlot = false;
    connection.bucket.Start(now, connection.config->config.InitialBandwidth, true, connection.config->config.BandwidthPeakFactor);
    // Packet numbering starts at a random value for each use of the slot, whereas the reliable
    // counter starts at 0.
    connection.packetCounter = uint16_t(hostRandom.Next());
    connection.reliableCounter = 0;
    connection.pendingAcks = 0;
    connection.attemptsLeft = connection.config->config.MaxConnectionAttempt;
    connection.protocolMode = kClosedMode;
    for (auto& ids : connection.inFlight)
        ids.clear();
    connection.sentWindow.acknowledged.reset();
    connection.sentWindow.end = uint16_t(connection.Capacity());
    connection.receivedWindow.bits.reset();
    connection.receivedWindow.top = uint16_t(connection.Capacity());
}

void Host::ReleaseSent(Connection& connection)
{
    for (std::unique_ptr<NetEvent>& unit : connection.sentWindow.units)
        if (unit)
        {
            // The resend timer is unlinked before its unit is destroyed; otherwise the wheel would
            // keep a link into freed memory.
            TimerWheel::Remove(unit->resend.node);
            unit.reset();
        }
}

// ---- User thread -------------------------------------------------------------

void Host::Wake()
{
    if (reactor)
        reactor->Wake();
}

// Null when the host has no memory attached or the allocator refuses, so callers must check the
// result.
Command* Host::NewCommand()
{
    void* record = memory ? memory->workerEvents.Allocate(kEventRecordSize, alignof(Command)) : nullptr;
    return record ? new (record) Command{Command::kStart, 0, 0, false} : nullptr;
}

void Host::FreeCommand(Command* command)
{
    // An embedded command is not a block of its own and is left alone, as is null. The block goes
    // back without a destructor call, so Command must not come to own anything.
    if (command && !command->embedded)
        memory->workerEvents.Deallocate(command);
}

Connection* Host::TakeFreeSlot()
{
    // Both threads take slots: whoever turns it from free to allocating has it.
    for (size_t i = topology.specialConfigs.size() + 1; i < slots.size(); ++i)
    {
        // Set anew for each slot, since a failed exchange overwrites it with the state it found.
        // The strong form is needed because a spurious failure would skip a free slot.
        uint32_t expected = kFree;
        if (slots[i]->state.compare_exchange_strong(expected, kAllocating))
            return slots[i].get();
    }
    return nullptr;
}

// Only suggests a slot: its state stays free, so TakeFreeSlot may still give it to someone else.
// Asking again during the hold returns the same slot without extending the offer. Null when no
// slot is free.
Connection* Host::SlotToOffer(uint32_t requester, uint16_t start, uint32_t now)
{
    const size_t first = topology.specialConfigs.size() + 1;
    if (first >= slots.size())
        return nullptr;
    const size_t count = slots.size() - first;
    // An offeredAt of 0 means never offered. The unsigned difference stays right when the clock
    // wraps between the offer and now.
    const auto fresh = [now](const Connection& slot) { return slot.offeredAt != 0 && now - slot.offeredAt < kOfferHoldMs; };
    Connection* open = nullptr;
    Connection* oldest = nullptr;
    for (size_t k = 0; k < count; ++k)
    {
        // Begins at `start` and wraps round, so each slot is seen once: with 5 slots and start 7
        // the order is 2, 3, 4, 0, 1.
        Connection& slot = *slots[first + (start + k) % count];
        if (slot.state.load(std::memory_order_acquire) != kFree)
            continue;
        // The one it was told before, while that offer holds.
        if (slot.offeredTo == requester && fresh(slot))
            return &slot;
        if (open == nullptr && !fresh(slot))
            open = &slot;
        if (oldest == nullptr || IsLater32(oldest->offeredAt, slot.offeredAt))
            oldest = &slot;
    }
    // Every free slot was offered to others just now (a flood that never comes
    // back): the one offered longest ago is shared.
    Connection* slot = open != nullptr ? open : oldest;
    if (slot != nullptr)
    {
        slot->offeredTo = requester;
        // A clock reading of exactly 0 is stored as 1, or the offer would look as if it had never
        // been made.
        slot->offeredAt = now != 0 ? now : 1;
    }
    return slot;
}

// Id 0 is refused although slot 0 exists, and so is an id past the table. The slot found may be in
// any state, free included.
Connection* Host::FindConnection(uint16_t id)
{
    return id >= 1 && id < slots.size() ? slots[id].get() : nullptr;
}
}
