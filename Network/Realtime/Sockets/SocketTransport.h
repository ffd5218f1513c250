#pragma once
// The socket under a transport peer. Connecting resolves the host and connects on
// a background thread, then a second thread receives and hands the bytes to the
// peer (ParseDatagram), so the owner's thread never blocks on the network.
// Failures reach the peer's listener as statuses (1022, 1023, 1039, 1041, 1026).
// Both threads end by themselves once the state leaves Connected; the destructor
// closes the socket and waits for them.
#include "Network/Realtime/Peer/PeerTypes.h"

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

namespace Realtime
{
class TransportPeerBase;

enum class SocketState : int32_t
{
    Disconnected = 0,
    Connecting = 1,
    Connected = 2,
    Disconnecting = 3,
};

enum class SendOutcome : int32_t
{
    Sent = 0,
    NotConnected = 1,
    Failed = 3,
};

class SocketTransportBase
{
public:
    explicit SocketTransportBase(TransportPeerBase& peer);
    virtual ~SocketTransportBase() = default;

    // The checking part: not Disconnected, another protocol or an address that
    // does not parse answers false. Derived classes then start connecting.
    virtual bool Connect();
    virtual bool Disconnect() = 0;
    virtual SendOutcome Send(const uint8_t* data, int32_t length) = 0;

    SocketState State() const { return m_State.load(); }
    bool Connected() const { return State() == SocketState::Connected; }
    bool ResolvedAsIpv6() const { return m_ResolvedAsIpv6.load(); }
    const std::string& ServerHost() const { return m_Address.host; }
    uint16_t ServerPort() const { return m_Address.port; }

    // Received bytes to the peer (or to the network simulation while it is on).
    void DeliverReceived(const uint8_t* data, int32_t length, bool bufferReused);
    // Disconnecting, the status for the listener, the peer's disconnect posted.
    void FailConnection(int32_t statusCode);

protected:
    void QueueDebugLine(PeerDebugLevel level, std::string text);
    bool IsDebugLevelOn(PeerDebugLevel level) const;

    TransportPeerBase& m_Peer;
    const TransportProtocol m_Protocol;
    std::atomic<SocketState> m_State{SocketState::Disconnected};
    std::atomic<bool> m_ResolvedAsIpv6{false};
    ServerAddressParts m_Address;
};

// Datagrams over a connected POSIX UDP socket.
class UdpSocketTransport : public SocketTransportBase
{
public:
    explicit UdpSocketTransport(TransportPeerBase& peer);
    ~UdpSocketTransport() override;

    bool Connect() override;
    bool Disconnect() override;
    SendOutcome Send(const uint8_t* data, int32_t length) override;

private:
    void ResolveAndConnect();
    void RunReceiveLoop();
    void CloseSocket();

    std::mutex m_Lock;
    int m_Socket = -1;
    std::thread m_ConnectThread;
    std::thread m_ReceiveThread;
};

// A stream connection cut into frames: a 9-byte head (marker 0xFB, the frame's whole
// length, channel, reliable flag, two bytes of the message), then the rest. A ping
// result (0xF0) is 9 bytes on its own. A frame shorter than its head, longer than
// kMaxFrameLength or without its marker ends the connection with status 1039.
class TcpSocketTransport : public SocketTransportBase
{
public:
    static constexpr int32_t kMaxFrameLength = 512 * 1024;

    explicit TcpSocketTransport(TransportPeerBase& peer);
    ~TcpSocketTransport() override;

    bool Connect() override;
    bool Disconnect() override;
    SendOutcome Send(const uint8_t* data, int32_t length) override;

private:
    void ResolveAndConnect();
    void RunReceiveLoop();
    // 0 when all count bytes arrived; else the error number (10054 for a closed stream).
    int ReceiveExactly(int fd, uint8_t* into, int32_t count);

    std::mutex m_Lock;
    std::atomic<int> m_Socket{-1};
    std::thread m_ConnectThread;
    std::thread m_ReceiveThread;
};
}
