// A datagram from the realtime server as the client's reliable-UDP peer receives
// it, on a connection that went through its handshake: the header's challenge is
// put right (and, when the first input byte is odd, the peer id), so that the
// commands themselves are read, filed, acknowledged and dispatched.
#include "Fuzz/FuzzTarget.h"
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/Realtime/Sockets/SocketTransport.h"

#include <cstring>

using namespace Realtime;

namespace
{
// A link without a network: it is up as soon as it is asked to connect and reports each datagram
// as sent while dropping it. Incoming bytes don't pass through it; Connection::Feed hands them
// straight to the peer.
class NullLink : public SocketTransportBase
{
public:
    explicit NullLink(TransportPeerBase& peer) : SocketTransportBase(peer) {}
    bool Connect() override
    {
        if (!SocketTransportBase::Connect())
            return false;
        // The state changes before the peer is told, so whatever the peer does inside OnLinkUp
        // already finds the link connected.
        m_State = SocketState::Connected;
        m_Peer.OnLinkUp();
        return true;
    }
    bool Disconnect() override
    {
        m_State = SocketState::Disconnected;
        return true;
    }
    SendOutcome Send(const uint8_t*, int32_t) override { return SendOutcome::Sent; }
};

struct QuietListener : PeerListener
{
    void DebugOutput(PeerDebugLevel, const std::string&) override {}
    void OperationAnswered(const OpResponse&) override {}
    void StatusReported(int32_t) override {}
    void EventArrived(const EventRecord&) override {}
};

// Highest byte first: 1000 is written as 00 00 03 E8. The value is made unsigned before the shift
// so that a negative one moves as plain bits. The caller must have four bytes ready at the
// position.
void Put32(std::vector<uint8_t>& out, size_t at, int32_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = static_cast<uint8_t>(static_cast<uint32_t>(value) >> (24 - 8 * i));
}

// Lays out a 12-byte header and the commands behind it: peer id in bytes 0 and 1, command count in
// byte 3, the number 1000 from byte 4, the challenge from byte 8. A peer id of -1 becomes FF FF.
// The count is one byte, so it holds at most 255.
std::vector<uint8_t> Datagram(int16_t peerId, int32_t challenge, const std::vector<UdpCommandPtr>& commands)
{
    std::vector<uint8_t> out(12, 0);
    for (const UdpCommandPtr& command : commands)
    {
        const size_t at = out.size();
        // WireLength has to cover header and payload, since this is all the room the two writes
        // get. WriteHeader moves the offset on to where the payload goes.
        out.resize(at + static_cast<size_t>(command->WireLength));
        int32_t offset = static_cast<int32_t>(at);
        command->WriteHeader(out.data(), offset);
        std::memcpy(out.data() + offset, command->Payload.data(), command->Payload.size());
    }
    out[0] = static_cast<uint8_t>(static_cast<uint16_t>(peerId) >> 8);
    out[1] = static_cast<uint8_t>(peerId);
    out[3] = static_cast<uint8_t>(commands.size());
    Put32(out, 4, 1000);
    Put32(out, 8, challenge);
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
    // The header size is asked for after the type is set. Callers that change the payload's length
    // later would have to set this again.
    command->WireLength = static_cast<int32_t>(command->Payload.size()) + command->HeaderSize();
    return command;
}

// The 7 is the peer id handed to the client, the one later datagrams carry.
std::vector<uint8_t> VerifyPayload()
{
    std::vector<uint8_t> payload(32, 0);
    payload[1] = 7;
    return payload;
}

// The facade keeps a pointer to the listener, so the listener is declared first and destroyed
// last.
struct Connection
{
    QuietListener listener;
    PeerFacade facade{TransportProtocol::ReliableUdp};
    ReliableUdpPeer& Peer() { return static_cast<ReliableUdpPeer&>(facade.TransportPeer()); }

    Connection()
    {
        facade.Listener = &listener;
        facade.DebugThreshold = PeerDebugLevel::Verbose;
        // The link factory has to be in place before Connect, which needs a link.
        facade.SocketKinds[TransportProtocol::ReliableUdp] = [](TransportPeerBase& peer) -> std::unique_ptr<SocketTransportBase> {
            return std::make_unique<NullLink>(peer);
        };
        facade.SetCountersEnabled(true);
        facade.CommandHistorySize = 8;
        facade.Connect("127.0.0.1:5055", "fuzz");
        // Read only after Connect, because both handshake datagrams must carry this connection's
        // own challenge. The first goes out with peer id -1, as none is assigned yet; the second
        // already uses 7 and takes sequence 1 on channel 0, so the seeds' reliable commands there
        // start at 2.
        const int32_t challenge = Peer().Challenge();
        Feed(Datagram(-1, challenge, {Command(UdpCommandType::VerifyConnect, kInternalChannel, 1, VerifyPayload())}));
        Feed(Datagram(7, challenge, {Command(UdpCommandType::Reliable, 0, 1, {0xF3, 0x01})}));
    }
    void Feed(const std::vector<uint8_t>& datagram)
    {
        Peer().ParseDatagram(datagram.data(), static_cast<int32_t>(datagram.size()));
        // The caps of 64 and 8 rounds keep an input from running on without end while the peer
        // still reports work.
        for (int i = 0; i < 64 && facade.DispatchIncoming(); ++i)
        {
        }
        facade.DispatchIncoming();
        for (int i = 0; i < 8 && facade.SendOutgoing(); ++i)
        {
        }
    }
};
}

SEDGE_FUZZ_TARGET(RealtimeDatagram)
{
    if (size < 1)
        return 0;
    // A new connection for each input, so no sequence numbers or queues carry over.
    Connection connection;
    std::vector<uint8_t> datagram(data + 1, data + size);
    // Shorter input has no complete header to correct and is fed as it is.
    if (datagram.size() >= 12)
    {
        Put32(datagram, 8, connection.Peer().Challenge());
        if (data[0] & 1)
        {
            datagram[0] = 0;
            datagram[1] = 7;
        }
    }
    connection.Feed(datagram);
    // The same bytes twice: duplicates and their acknowledgements.
    connection.Feed(datagram);
    return 0;
}

SEDGE_FUZZ_SEEDS(RealtimeDatagram)
{
    // The leading 1 is odd, so the target sets the peer id too. The seeds' challenge of 0 is
    // replaced there as well.
    auto seed = [&](const char* name, const std::vector<uint8_t>& datagram) {
        std::vector<uint8_t> input{1};
        input.insert(input.end(), datagram.begin(), datagram.end());
        write(name, input.data(), input.size());
    };
    const std::vector<uint8_t> event{0xF3, 0x04, 200, 0x00, 0x01, 0x01, 0x69, 0x00, 0x00, 0x00, 0x05};
    const std::vector<uint8_t> response{0xF3, 0x03, 230, 0x00, 0x00, 0x2A, 0x00, 0x00};
    seed("reliable-event", Datagram(7, 0, {Command(UdpCommandType::Reliable, 0, 2, event)}));
    auto unreliable = Command(UdpCommandType::Unreliable, 1, 0, response);
    unreliable->DeliveryFlags = 0;
    unreliable->UnreliableSeq = 1;
    seed("unreliable-response", Datagram(7, 0, {unreliable}));
    auto ack = std::make_shared<UdpCommand>();
    ack->CommandType = UdpCommandType::Ack;
    ack->ChannelNumber = kInternalChannel;
    ack->DeliveryFlags = 0;
    ack->WireLength = 20;
    // The acknowledgement is written by hand: 12 bytes of header plus one command of 20 make 32.
    // Datagram saw an empty list, so the count in byte 3 is set afterwards.
    std::vector<uint8_t> acks = Datagram(7, 0, {});
    acks.resize(32);
    int32_t offset = 12;
    UdpCommand::WriteAck(acks.data(), offset, *ack, 900);
    acks[3] = 1;
    seed("ack", acks);
    std::vector<UdpCommandPtr> fragments;
    // Three pieces of 10, 10 and 5 bytes make the total of 25, at offsets 0, 10 and 20 with
    // sequences 2, 3 and 4.
    for (int i = 0; i < 3; ++i)
    {
        auto fragment = Command(UdpCommandType::Fragment, 0, 2 + i, std::vector<uint8_t>(i == 2 ? 5 : 10, static_cast<uint8_t>(i)));
        fragment->FragmentStartSeq = 2;
        fragment->FragmentCount = 3;
        fragment->FragmentNumber = i;
        fragment->TotalLength = 25;
        fragment->FragmentOffset = 10 * i;
        fragments.push_back(fragment);
    }
    fragments[0]->Payload[0] = 0xF3;
    fragments[0]->Payload[1] = 0x04;
    // The last piece comes first, so the peer has to hold it until the others arrive.
    seed("fragments", Datagram(7, 0, {fragments[2], fragments[0], fragments[1]}));
    auto disconnect = Command(UdpCommandType::Disconnect, kInternalChannel, 2, {});
    // Command marks even an empty payload as present, so the flag is cleared here.
    disconnect->HasPayload = false;
    disconnect->AuxByte = 3;
    seed("disconnect", Datagram(7, 0, {Command(UdpCommandType::Ping, kInternalChannel, 3, {}), disconnect}));
}
