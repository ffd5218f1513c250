// A datagram as a host of the datagram transport receives it: the first input
// byte picks the acknowledgement width, the rest is the datagram. System packets
// go through their readers; a user packet's header and message stream are read
// and every message is offered to a channel of its type (all eleven types, two
// of them sharing order), combined messages part by part; long messages are
// reassembled in a small fixed memory.
#include "Fuzz/FuzzTarget.h"
#include "Modules/VNET/VNETChannel.h"
#include "Modules/VNET/VNETFixedAllocator.h"
#include "Modules/VNET/VNETPacket.h"
#include "Modules/VNET/VNETUtility.h"

#include <vector>

using namespace VNET;

namespace
{
// Reads a combined message's parts as the receiving user would.
struct CountingSink : ChannelSink
{
    size_t bytes = 0;
    void Deliver(MessagePtr message) override
    {
        // A plain message counts as one payload, while a combined one is walked part by part until
        // NextSubMessage returns false. Parts of 2 and 2 bytes add 4, without the framing between
        // them.
        if (!message->combinedPart)
        {
            bytes += message->PayloadSize();
            return;
        }
        ByteReader parts(message->Payload(), message->PayloadSize());
        const uint8_t* part;
        uint16_t length;
        while (NextSubMessage(parts, part, length))
            bytes += length;
    }
    void StateAvailable(uint16_t, uint8_t) override {}
    void AssemblyFailed(uint16_t, uint8_t) override {}
};

// Every reader gets the same bytes whatever type the packet claims, so each has to cope with
// packets meant for the others. Results are ignored, and no output is used afterwards.
void ReadSystemPacket(const uint8_t* data, size_t size)
{
    ConnectRequestPacket connect;
    DisconnectPacket disconnect;
    PingPacket ping;
    RelayServerReplyPacket reply;
    RelayServerRequestPacket request;
    BroadcastPacket broadcast;
    uint64_t network;
    uint16_t node;
    ReadConnectRequest(data, size, connect);
    ReadDisconnect(data, size, disconnect);
    ReadPing(data, size, ping);
    ReadRelayServerReply(data, size, reply);
    ReadRelayServerRequest(data, size, request);
    ReadRelayDisconnectNotice(data, size, network);
    ReadRelayNode(data, size, RelayKeepAlive, node);
    ReadBroadcast(data, size, broadcast);
}
}

SEDGE_FUZZ_TARGET(VNETDatagram)
{
    if (size < 1)
        return 0;
    // The same value goes to ReadUserHeader, UserHeaderSize and WindowSize. They must agree, or
    // the message stream would be read from the wrong offset. Byte 8 gives 2.
    const uint8_t acks = data[0] % 6;
    const uint8_t* datagram = data + 1;
    const size_t length = size - 1;
    // The length is checked before the packet's kind is looked at; a one-byte input arrives here
    // with length 0.
    if (!CheckDatagramSize(length))
        return 0;
    if (IsSystemPacket(datagram, length))
    {
        ReadSystemPacket(datagram, length);
        return 0;
    }
    UserPacketHeader header;
    if (!ReadUserHeader(datagram, length, acks, header))
        return 0;
    PacketIdWindow ids;
    // Starting one id back makes this packet the direct successor of the window's start: 7 starts
    // it at 6. The cast wraps id 0 round to 65535.
    ids.Start(uint16_t(header.packetId - 1));
    int lost = 0;
    ids.Check(header.packetId, lost);

    // Small, so that longer reassembled messages find no room.
    FixedLinearAllocator assembly("Fuzz reassembly", 256);
    // The channels receive pointers to this window and to the allocator. Both are declared first
    // because locals are destroyed in reverse order, so they outlive the channels.
    OrderWindow group;
    Channel channels[11];
    for (uint8_t qos = 0; qos < 11; ++qos)
        channels[qos].Setup(qos, qos, WindowSize(acks), qos == Unreliable || qos == Reliable ? &group : nullptr, &assembly);
    CountingSink sink;
    const size_t headerSize = UserHeaderSize(acks);
    // The limit 10 is the last index of the channels array. The loop indexes that array by
    // item.channel without a test of its own, so the two must change together.
    MessageStreamReader reader(datagram + headerSize, length - headerSize, 10);
    MessageStreamReader::Item item;
    MessageStreamReader::Result result;
    // A malformed item ends the loop, but messages accepted before it have already gone through
    // their channels.
    while ((result = reader.Next(item)) != MessageStreamReader::kDone && result != MessageStreamReader::kMalformed)
    {
        if (result == MessageStreamReader::kReliableBlock)
        {
            // The id's lowest bit chooses the path: block 3 is skipped whole, while the messages
            // of block 2 come out of the following Next calls.
            if (item.reliableId & 1)
                reader.SkipBlock();
            continue;
        }
        MessagePtr message(new ReceivedMessage());
        message->channel = item.channel;
        message->combinedPart = item.combined;
        // The message gets its own copy of the bytes, so it does not depend on the datagram after
        // it is moved into the channel.
        message->bytes.assign(item.data, item.data + item.length);
        channels[item.channel].Accept(std::move(message), sink);
    }
    // This runs for all channel types, and also when the stream ended as malformed.
    for (Channel& channel : channels)
        channel.TakeState();
    return 0;
}

SEDGE_FUZZ_SEEDS(VNETDatagram)
{
    // The width byte goes in front of the datagram, as the target expects. The values used, 0 and
    // 2, pass through its % 6 unchanged.
    auto seed = [&](const char* name, uint8_t acks, const std::vector<uint8_t>& datagram) {
        std::vector<uint8_t> input{acks};
        input.insert(input.end(), datagram.begin(), datagram.end());
        write(name, input.data(), input.size());
    };
    uint8_t buffer[512] = {};
    UserPacketHeader header;
    header.connectionId = 1;
    header.packetId = 7;
    header.session = 0x0101;
    for (uint8_t acks : {uint8_t(0), uint8_t(2)})
    {
        const size_t headerSize = WriteUserHeader(buffer, sizeof(buffer), header, acks);
        MessageStreamWriter writer(buffer + headerSize, sizeof(buffer) - headerSize);
        const uint8_t plain[] = {'h', 'i'};
        writer.AppendMessage(Unreliable, plain, 2);
        const uint8_t sequenced[] = {1, 'a'};
        writer.AppendMessage(UnreliableSequenced, sequenced, 2);
        // Part 'b' is written before part 'a', so the seed exercises reassembly of fragments that
        // arrive out of order.
        const uint8_t fragment[] = {1, 1, 2, 'b'};
        writer.AppendMessage(UnreliableFragmented, fragment, 4);
        const uint8_t fragment0[] = {1, 0, 2, 'a'};
        writer.AppendMessage(UnreliableFragmented, fragment0, 4);
        const uint8_t state[] = {3, 's'};
        writer.AppendMessage(StateUpdate, state, 2);
        writer.BeginReliableBlock(2);
        const uint8_t reliableSequenced[] = {1, 'r'};
        writer.AppendMessage(ReliableSequenced, reliableSequenced, 2);
        const uint8_t combinedHeader = 1;
        writer.AppendCombined(ReliableFragmentedSequenced, &combinedHeader, 1,
            {{plain, 2}, {sequenced, 2}});
        const uint8_t order = 1;
        writer.AppendMessage(Reliable, &order, 1);
        // The block is closed before writer.Size() is taken for the seed's length.
        writer.EndReliableBlock();
        seed(acks ? "user-acks2" : "user", acks, std::vector<uint8_t>(buffer, buffer + headerSize + writer.Size()));
    }
    PingPacket ping;
    ping.header.type = Ping;
    ping.header.session = 0x0303;
    // WritePing's return value marks the end of the range. Both arguments are evaluated before the
    // vector copies, so the copy sees the finished packet.
    seed("ping", 0, std::vector<uint8_t>(buffer, buffer + WritePing(buffer, sizeof(buffer), ping)));
    ConnectRequestPacket connect;
    connect.header.type = RelayConnectRequest;
    seed("relay-connect", 0, std::vector<uint8_t>(buffer, buffer + WriteConnectRequest(buffer, sizeof(buffer), connect)));
    BroadcastPacket broadcast;
    // The payload is bytes 400 to 407 of the buffer the packet is written into, so the packet has
    // to end before offset 400 to leave its source intact.
    broadcast.data = buffer + 400;
    broadcast.dataSize = 8;
    seed("broadcast", 0, std::vector<uint8_t>(buffer, buffer + WriteBroadcast(buffer, sizeof(buffer), broadcast)));
}
