/*
 * Plays both the network and the server for a reliable-UDP client inside one test. The fixture's
 * facade makes MemoryLink its socket, so what the client sends piles up there until TakeSent
 * parses it. Answers are built by ScriptedServer and go straight into the peer through Deliver,
 * past the link. A test sends, dispatches and adds to g_FakeNow in the order it wants. The clock
 * and MemoryLink::last are shared by all fixtures, so TakeSent sees only the link made or
 * connected last.
 */
#include "Network/Realtime/Tests/UdpTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace RealtimeTest
{
std::atomic<int32_t> g_FakeNow{100000};
int32_t FakeNow() { return g_FakeNow.load(); }
MemoryLink* MemoryLink::last = nullptr;

bool MemoryLink::Connect()
{
    if (!SocketTransportBase::Connect())
        return false;
    // Set before OnLinkUp, so that a send the peer makes from inside that call isn't turned away
    // as NotConnected.
    m_State = SocketState::Connected;
    last = this;
    m_Peer.OnLinkUp();
    return true;
}

bool MemoryLink::Disconnect()
{
    m_State = SocketState::Disconnected;
    return true;
}

SendOutcome MemoryLink::Send(const uint8_t* data, int32_t length)
{
    if (!Connected())
        return SendOutcome::NotConnected;
    std::lock_guard<std::mutex> guard(sentLock);
    sent.emplace_back(data, data + length);
    return SendOutcome::Sent;
}

size_t MemoryLink::SentCount()
{
    std::lock_guard<std::mutex> guard(sentLock);
    return sent.size();
}

void RecordingListener::DebugOutput(PeerDebugLevel level, const std::string& text)
{
    lines.push_back(std::to_string(static_cast<int>(level)) + ": " + text);
    if (printErrors && level == PeerDebugLevel::Errors)
        std::printf("peer error: %s\n", text.c_str());
}

ParsedDatagram ParseClientDatagram(const Bytes& datagram)
{
    ParsedDatagram parsed;
    EXPECT_GE(datagram.size(), 12u);
    parsed.peerId = static_cast<int16_t>((datagram[0] << 8) | datagram[1]);
    parsed.flags = datagram[2];
    size_t offset = 4;
    parsed.sendTime = ReadInt32At(datagram.data(), datagram.size(), offset);
    parsed.challenge = ReadInt32At(datagram.data(), datagram.size(), offset);
    // With the 0xCC flag a four-byte checksum sits between the header and the commands; it is
    // skipped here, not checked.
    int32_t at = parsed.flags == 0xCC ? 16 : 12;
    for (int i = 0; i < datagram[3]; ++i)
        parsed.commands.push_back(UdpCommand::Parse(nullptr, datagram.data(), static_cast<int32_t>(datagram.size()), at));
    // Parse moves `at` past each command, so a count or length that doesn't fit the datagram shows
    // up here.
    EXPECT_EQ(at, static_cast<int32_t>(datagram.size()));
    return parsed;
}

Bytes ScriptedServer::Datagram(const std::vector<UdpCommandPtr>& commands, const std::vector<std::pair<UdpCommandPtr, int32_t>>& acks)
{
    // Zero-filled, because the checksum field has to be zero while the CRC is taken; that comes
    // last, over the finished header and commands.
    Bytes out(checksum ? 16 : 12, 0);
    auto append = [&](const UdpCommand& command) {
        const size_t at = out.size();
        out.resize(at + static_cast<size_t>(command.WireLength));
        int32_t offset = static_cast<int32_t>(at);
        command.WriteHeader(out.data(), offset);
        if (!command.Payload.empty())
            std::memcpy(out.data() + offset, command.Payload.data(), command.Payload.size());
    };
    for (const auto& [command, time] : acks)
    {
        const size_t at = out.size();
        out.resize(at + 20);
        int32_t offset = static_cast<int32_t>(at);
        UdpCommand::WriteAck(out.data(), offset, *command, time);
    }
    for (const UdpCommandPtr& command : commands)
        append(*command);
    size_t offset = 0;
    WriteInt16At(out.data(), out.size(), assignedId, offset);
    out[2] = checksum ? 0xCC : 0;
    // One byte holds the count, so commands and acks together must stay within 255.
    out[3] = static_cast<uint8_t>(commands.size() + acks.size());
    offset = 4;
    WriteInt32At(out.data(), out.size(), sendTime, offset);
    WriteInt32At(out.data(), out.size(), challenge, offset);
    if (checksum)
    {
        const uint32_t crc = ComputeCrc32(out.data(), static_cast<int32_t>(out.size()));
        offset = 12;
        WriteInt32At(out.data(), out.size(), static_cast<int32_t>(crc), offset);
    }
    return out;
}

UdpCommandPtr ScriptedServer::Reliable(uint8_t channel, const Bytes& payload)
{
    auto command = std::make_shared<UdpCommand>();
    command->CommandType = UdpCommandType::Reliable;
    command->ChannelNumber = channel;
    // Numbers start at 1 on each channel and are used up when a command is built, not when it is
    // delivered: building two and delivering the second first plays a link that reorders.
    command->ReliableSeq = ++nextReliable[channel];
    command->Payload = payload;
    command->HasPayload = true;
    command->WireLength = static_cast<int32_t>(payload.size()) + 12;
    return command;
}

UdpCommandPtr ScriptedServer::VerifyConnect()
{
    auto command = std::make_shared<UdpCommand>();
    command->CommandType = UdpCommandType::VerifyConnect;
    command->ChannelNumber = kInternalChannel;
    command->ReliableSeq = ++nextReliable[kInternalChannel];
    // The id goes into the first two bytes, high byte first (7 becomes 0, 7). These 32 bytes and
    // the 12-byte command header make the 44 below.
    command->Payload.assign(32, 0);
    command->Payload[0] = static_cast<uint8_t>(assignedId >> 8);
    command->Payload[1] = static_cast<uint8_t>(assignedId);
    command->HasPayload = true;
    command->WireLength = 44;
    return command;
}

Bytes ScriptedServer::ResponseMessage(uint8_t opCode, int16_t code, const ParameterTable& params)
{
    TypeCodedSerializer serializer;
    ByteStream stream(0);
    stream.WriteByte(0xF3);
    stream.WriteByte(0x03);
    OpResponse response;
    response.OpCode = opCode;
    response.AnswerCode = code;
    response.Params = params;
    serializer.WriteOpResponse(stream, response, false);
    return stream.CopyBytes();
}

UdpFixture::UdpFixture()
{
    SetTickFunction(&FakeNow);
    facade.Listener = &listener;
    facade.SocketKinds[TransportProtocol::ReliableUdp] = [](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
        return std::make_unique<MemoryLink>(peer);
    };
}

UdpFixture::~UdpFixture()
{
    // The tick function is global: left in place, later tests would still read the fake clock.
    SetTickFunction(nullptr);
}

std::vector<ParsedDatagram> UdpFixture::TakeSent()
{
    std::vector<ParsedDatagram> parsed;
    if (!MemoryLink::last)
        return parsed;
    for (const Bytes& datagram : MemoryLink::last->sent)
        parsed.push_back(ParseClientDatagram(datagram));
    MemoryLink::last->sent.clear();
    return parsed;
}

// Each ack returns the send time of the datagram its command came in, which gives the round trip:
// sent at 100000 and acknowledged at 100040 is 40 ms.
void UdpFixture::AckAll(const std::vector<ParsedDatagram>& datagrams)
{
    std::vector<std::pair<UdpCommandPtr, int32_t>> acks;
    for (const ParsedDatagram& datagram : datagrams)
        for (const UdpCommandPtr& command : datagram.commands)
            if (command->IsReliable())
                acks.emplace_back(command, datagram.sendTime);
    if (!acks.empty())
        Deliver(server.Datagram({}, acks));
}

// A full handshake moves the clock by three round trips, 120 ms for a roundTripMs of 40. Without
// completeHandshake it stops with the connect taken from the link and unanswered. A failed ASSERT
// leaves only this function, so the calling test runs on.
void UdpFixture::Connect(bool completeHandshake, int32_t roundTripMs)
{
    ASSERT_TRUE(facade.Connect("127.0.0.1:5055", "test-app"));
    server.challenge = Peer().Challenge();
    SendAll();
    auto sent = TakeSent();
    ASSERT_EQ(sent.size(), 1u);
    if (!completeHandshake)
        return;
    g_FakeNow += roundTripMs;
    std::vector<std::pair<UdpCommandPtr, int32_t>> acks{{sent[0].commands[0], sent[0].sendTime}};
    Deliver(server.Datagram({server.VerifyConnect()}, acks));
    DispatchAll();
    SendAll();
    auto init = TakeSent();
    g_FakeNow += roundTripMs;
    AckAll(init);
    Deliver(server.Datagram({server.Reliable(0, ScriptedServer::InitResponse())}));
    DispatchAll();
    SendAll();
    auto afterInit = TakeSent();
    g_FakeNow += roundTripMs;
    AckAll(afterInit);
    DispatchAll();
}
}
