#pragma once
// An in-memory datagram link under a reliable-UDP peer and a scripted server side
// that speaks the same commands, on the fake clock: deterministic tests of what the
// peer sends, resends, acknowledges, times out and delivers.
#include "Network/Realtime/Peer/PeerFacade.h"
#include "Network/Realtime/ReliableUdp/ReliableUdpPeer.h"
#include "Network/Realtime/Sockets/SocketTransport.h"
#include "Network/Realtime/Support/SupportRoutines.h"

#include <atomic>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace RealtimeTest
{
using namespace Realtime;
using Bytes = std::vector<uint8_t>;

extern std::atomic<int32_t> g_FakeNow;
int32_t FakeNow();

// The fake clock from `start` for one test; after it the platform clock again and the
// fake clock at its value from before, so a repeated test starts where it did.
class FakeClockScope
{
public:
    explicit FakeClockScope(int32_t start) : m_Saved(g_FakeNow.load())
    {
        g_FakeNow = start;
        SetTickFunction(&FakeNow);
    }
    ~FakeClockScope()
    {
        SetTickFunction(nullptr);
        g_FakeNow = m_Saved;
    }
    FakeClockScope(const FakeClockScope&) = delete;
    FakeClockScope& operator=(const FakeClockScope&) = delete;

private:
    int32_t m_Saved;
};

class MemoryLink : public SocketTransportBase
{
public:
    explicit MemoryLink(TransportPeerBase& peer) : SocketTransportBase(peer) { last = this; }
    ~MemoryLink() override { if (last == this) last = nullptr; }
    bool Connect() override;
    bool Disconnect() override;
    SendOutcome Send(const uint8_t* data, int32_t length) override;
    // The simulation's thread sends too.
    size_t SentCount();
    std::deque<Bytes> sent;
    std::mutex sentLock;
    static MemoryLink* last;
};

struct RecordingListener : PeerListener
{
    void DebugOutput(PeerDebugLevel level, const std::string& text) override;
    void OperationAnswered(const OpResponse& response) override { responses.push_back(response); }
    void StatusReported(int32_t statusCode) override { statuses.push_back(statusCode); }
    void EventArrived(const EventRecord& event) override { events.push_back(event); }
    std::vector<std::string> lines;
    std::vector<OpResponse> responses;
    std::vector<int32_t> statuses;
    std::vector<EventRecord> events;
    bool printErrors = false;
};

struct ParsedDatagram
{
    int16_t peerId = 0;
    uint8_t flags = 0;
    int32_t sendTime = 0;
    int32_t challenge = 0;
    std::vector<UdpCommandPtr> commands;
};
ParsedDatagram ParseClientDatagram(const Bytes& datagram);

// The server side of one connection: writes datagrams to the client and remembers
// what it has seen of it.
struct ScriptedServer
{
    int16_t assignedId = 7;
    int32_t challenge = 0;
    int32_t sendTime = 1000;
    int32_t nextReliable[256] = {};
    bool checksum = false;
    Bytes Datagram(const std::vector<UdpCommandPtr>& commands, const std::vector<std::pair<UdpCommandPtr, int32_t>>& acks = {});
    UdpCommandPtr Reliable(uint8_t channel, const Bytes& payload);
    UdpCommandPtr VerifyConnect();
    static Bytes InitResponse() { return {0xF3, 0x01}; }
    static Bytes ResponseMessage(uint8_t opCode, int16_t code, const ParameterTable& params);
};

// A facade over the memory link, connected to the scripted server through the handshake.
struct UdpFixture
{
    UdpFixture();
    ~UdpFixture();
    // Each answer of the server comes roundTripMs after the client's datagram.
    void Connect(bool completeHandshake = true, int32_t roundTripMs = 0);
    ReliableUdpPeer& Peer() { return static_cast<ReliableUdpPeer&>(facade.TransportPeer()); }
    // Every datagram the client sent since the last call.
    std::vector<ParsedDatagram> TakeSent();
    void Deliver(const Bytes& datagram) { Peer().ParseDatagram(datagram.data(), static_cast<int32_t>(datagram.size())); }
    void DispatchAll() { while (facade.DispatchIncoming()) {} facade.DispatchIncoming(); }
    void SendAll() { while (facade.SendOutgoing()) {} }
    // Acknowledges every reliable command in the datagrams, as the server would.
    void AckAll(const std::vector<ParsedDatagram>& datagrams);

    RecordingListener listener;
    PeerFacade facade{TransportProtocol::ReliableUdp};
    ScriptedServer server;
};
}
