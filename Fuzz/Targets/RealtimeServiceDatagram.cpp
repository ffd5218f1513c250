// Datagrams from a client as our realtime service receives them: the input is a run
// of datagrams, each a big-endian 16-bit length and its bytes, all from one address,
// each followed by a round of the sessions' passes.
#include "Fuzz/FuzzTarget.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/RealtimeService/RealtimeService.h"

#include <cstring>

using namespace Realtime;

// Replays a run of datagrams into one realtime service, and builds a seed that walks a session
// from connect to disconnect. The service lives for a single input, so later datagrams meet the
// state earlier ones left, while the next input starts fresh. For the seed, Command fills in a
// command with its wire length, ClientDatagram packs commands behind a 12-byte header, and the
// seed function adds the length prefixes that the target's loop reads back.
SEDGE_FUZZ_TARGET(RealtimeServiceDatagram)
{
    RealtimeService::Service service({});
    size_t at = 0;
    while (at + 2 <= size)
    {
        // A length beyond the input is cut to what is left: a prefix of 01 00 asks for 256 bytes,
        // but with 10 remaining it yields 10. The loop condition keeps the subtraction from
        // wrapping.
        const size_t length = std::min<size_t>(size - at - 2, (size_t(data[at]) << 8) | data[at + 1]);
        service.FeedDatagram(data + at + 2, static_cast<int32_t>(length), 0x7F000001, 40000);
        // Even a zero length moves on by the two prefix bytes, so the loop ends.
        at += 2 + length;
    }
    return 0;
}

namespace
{
std::vector<uint8_t> ClientDatagram(int16_t peerId, int32_t challenge, const std::vector<UdpCommandPtr>& commands)
{
    std::vector<uint8_t> out(12, 0);
    for (const UdpCommandPtr& command : commands)
    {
        const size_t start = out.size();
        // Relies on WireLength covering header and payload, as Command sets it; a smaller value
        // would let the copy below run past the buffer.
        out.resize(start + static_cast<size_t>(command->WireLength));
        int32_t offset = static_cast<int32_t>(start);
        command->WriteHeader(out.data(), offset);
        std::memcpy(out.data() + offset, command->Payload.data(), command->Payload.size());
    }
    size_t offset = 0;
    WriteInt16At(out.data(), out.size(), peerId, offset);
    out[3] = static_cast<uint8_t>(commands.size());
    offset = 8;
    WriteInt32At(out.data(), out.size(), challenge, offset);
    return out;
}

UdpCommandPtr Command(uint8_t type, uint8_t channel, int32_t seq, std::vector<uint8_t> payload)
{
    auto command = std::make_shared<UdpCommand>();
    command->CommandType = type;
    command->ChannelNumber = channel;
    command->ReliableSeq = seq;
    command->Payload = std::move(payload);
    command->HasPayload = true;
    // Sized from the member, since the parameter has been moved from.
    command->WireLength = static_cast<int32_t>(command->Payload.size()) + command->HeaderSize();
    return command;
}
}

SEDGE_FUZZ_SEEDS(RealtimeServiceDatagram)
{
    const int32_t challenge = 0x12345678;
    std::vector<uint8_t> connectPayload(32, 0);
    connectPayload[2] = 0x04;
    connectPayload[3] = 0xB0;
    std::vector<uint8_t> init(41, 0);
    init[0] = 0xF3;
    init[2] = 1;
    init[3] = 6;
    const std::vector<uint8_t> operation{0xF3, 0x02, 10, 0x00, 0x01, 0x01, 0x69, 0x00, 0x00, 0x00, 0x07};
    // Sequence numbers run per channel: 1, 2, 3 on the internal channel and 1, 2 on channel 0.
    const std::vector<std::vector<uint8_t>> datagrams{
        ClientDatagram(-1, challenge, {Command(UdpCommandType::Connect, kInternalChannel, 1, connectPayload)}),
        ClientDatagram(1, challenge, {Command(UdpCommandType::Reliable, 0, 1, init)}),
        ClientDatagram(1, challenge, {Command(UdpCommandType::Reliable, 0, 2, operation), Command(UdpCommandType::Ping, kInternalChannel, 2, {})}),
        ClientDatagram(1, challenge, {Command(UdpCommandType::Disconnect, kInternalChannel, 3, {})}),
    };
    std::vector<uint8_t> input;
    for (const auto& datagram : datagrams)
    {
        input.push_back(static_cast<uint8_t>(datagram.size() >> 8));
        input.push_back(static_cast<uint8_t>(datagram.size()));
        input.insert(input.end(), datagram.begin(), datagram.end());
    }
    write("session", input.data(), input.size());
}
