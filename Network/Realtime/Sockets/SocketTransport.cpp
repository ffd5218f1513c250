/*
 * Carries a peer's traffic over one UDP or TCP socket. Connect checks the address and starts a
 * thread that resolves the host, opens the socket, tells the peer the link is up and then starts a
 * receive thread, which passes data to the peer through DeliverReceived. The atomic state doubles
 * as the stop signal: the receive loops run only while it is Connected and look at it again at
 * least every 50 ms while idle. A failure on a worker thread goes through FailConnection, which
 * posts the status and leaves the closing to a queued Disconnect. Threads are joined without
 * m_Lock held, because they take it themselves.
 */
#include "Network/Realtime/Sockets/SocketTransport.h"

#include "Network/Realtime/Peer/PeerFacade.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Realtime
{
namespace
{
struct ResolvedAddress
{
    // Has room for an IPv4 or an IPv6 address, so a single connect call serves both families.
    sockaddr_storage address{};
    socklen_t length = 0;
    int family = 0;
};

// False for none; true for an IPv6 address.
bool IsIpv6Address(const ResolvedAddress* address)
{
    return address != nullptr && address->family == AF_INET6;
}

// A numeric address as it stands; otherwise the first IPv6 address of the lookup, else the first IPv4 one.
bool ResolveHostAddress(const std::string& hostText, uint16_t port, ResolvedAddress* out, int socketType = SOCK_DGRAM)
{
    // The lookup takes an IPv6 address without its brackets: "[::1]" becomes "::1". The size test
    // keeps a lone "[" or an empty text from being cut.
    std::string host = hostText;
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // The zeroed family asks for IPv4 and IPv6 alike, and the choice between them is made below.
    addrinfo hints{};
    hints.ai_socktype = socketType;
    addrinfo* list = nullptr;
    if (getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list) != 0 || !list)
        return false;
    const addrinfo* chosen = nullptr;
    for (const addrinfo* a = list; a; a = a->ai_next)
        if (a->ai_family == AF_INET6)
        {
            chosen = a;
            break;
        }
    if (!chosen)
        for (const addrinfo* a = list; a; a = a->ai_next)
            if (a->ai_family == AF_INET)
            {
                chosen = a;
                break;
            }
    if (chosen)
    {
        std::memcpy(&out->address, chosen->ai_addr, chosen->ai_addrlen);
        out->length = chosen->ai_addrlen;
        out->family = chosen->ai_family;
    }
    // The chosen entry points into this list, so its address is copied out first. When neither
    // family was found, the output is left untouched.
    freeaddrinfo(list);
    return chosen != nullptr;
}

const char* StateName(SocketState state)
{
    switch (state)
    {
        case SocketState::Disconnected: return "Disconnected";
        case SocketState::Connecting: return "Connecting";
        case SocketState::Connected: return "Connected";
        case SocketState::Disconnecting: return "Disconnecting";
    }
    return "?";
}
}

// The protocol is fixed here, so a peer whose protocol changes later needs a new transport;
// Connect refuses when the two differ.
SocketTransportBase::SocketTransportBase(TransportPeerBase& peer)
    : m_Peer(peer)
    , m_Protocol(peer.Protocol())
{
}

bool SocketTransportBase::IsDebugLevelOn(PeerDebugLevel level) const
{
    return m_Peer.IsDebugLevelOn(level);
}

void SocketTransportBase::QueueDebugLine(PeerDebugLevel level, std::string text)
{
    m_Peer.PostDebugOutput(level, std::move(text));
}

// Opens nothing: it checks the state, the protocol and the address, and keeps the parsed address.
// The UDP and TCP versions call it before they start their connect thread, so that thread finds
// m_Address already set.
bool SocketTransportBase::Connect()
{
    if (State() != SocketState::Disconnected)
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, std::string("Connect() failed: the socket is ") + StateName(State()));
        return false;
    }
    if (m_Protocol != m_Peer.Protocol())
        return false;
    ServerAddressParts parts;
    if (!ParseServerAddress(m_Peer.ServerAddress(), &parts))
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, "Connect() failed: can't parse the address " + m_Peer.ServerAddress());
        return false;
    }
    m_Address = parts;
    m_Peer.ReportDebug(PeerDebugLevel::Verbose,
        "Connecting to " + parts.host + ":" + std::to_string(parts.port) + " over protocol " +
            std::to_string(static_cast<int>(m_Protocol)));
    return true;
}

// The last parameter is ignored here. When the simulation declines the datagram because it has
// just been switched off, control falls through to the direct parse, so nothing is lost between
// the two checks.
void SocketTransportBase::DeliverReceived(const uint8_t* data, int32_t length, bool)
{
    // The peer copies what it keeps; the simulation takes its own copy.
    if (m_Peer.SimulationEnabled() && m_Peer.SimulationSettings().SimulatedReceive(std::vector<uint8_t>(data, data + length)))
        return;
    m_Peer.ParseDatagram(data, length);
}

// The state changes first, so the receive loop stops and further sends are refused while the
// disconnect is still queued. Disconnecting directly would be wrong here: the caller can be the
// receive thread, or the UDP connect thread with m_Lock held, which the transport's Disconnect
// takes too. The queued call captures the peer and not the transport, so it doesn't need this
// object to be alive.
void SocketTransportBase::FailConnection(int32_t statusCode)
{
    m_State.store(SocketState::Disconnecting);
    m_Peer.PostStatus(statusCode);
    TransportPeerBase* peer = &m_Peer;
    m_Peer.PostToDispatch([peer] { peer->Disconnect(); });
}

UdpSocketTransport::UdpSocketTransport(TransportPeerBase& peer)
    : SocketTransportBase(peer)
{
    peer.ReportDebug(PeerDebugLevel::Verbose, "Using the UDP socket transport");
}

// The connect thread is joined before the receive thread because it is the one that creates it;
// after that join m_ReceiveThread can no longer appear. The lock is given up in between, since the
// connect thread needs it to finish.
UdpSocketTransport::~UdpSocketTransport()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_State.store(SocketState::Disconnecting);
    }
    if (m_ConnectThread.joinable())
        m_ConnectThread.join();
    if (m_ReceiveThread.joinable())
        m_ReceiveThread.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    CloseSocket();
    m_State.store(SocketState::Disconnected);
}

// Holding the lock throughout makes the state test and the thread start one step. The thread
// object stays joinable after its work is done, until the destructor joins it, and that is what
// marks a transport as used even when its state is back to Disconnected.
bool UdpSocketTransport::Connect()
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (!SocketTransportBase::Connect())
        return false;
    // A transport connects once; every connection of a peer makes a new one.
    if (m_ConnectThread.joinable())
        return false;
    m_State.store(SocketState::Connecting);
    m_ConnectThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "RealtimeConnect");
        ResolveAndConnect();
    });
    return true;
}

void UdpSocketTransport::ResolveAndConnect()
{
    // The lookup can take long, so it runs without the lock and leaves Disconnect free to go ahead
    // meanwhile.
    ResolvedAddress resolved;
    if (!ResolveHostAddress(m_Address.host, m_Address.port, &resolved))
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, "Connect to " + m_Address.host + " failed: the host does not resolve");
        FailConnection(PeerStatus::SocketConnectFailed);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // A disconnect that came first wins.
        const SocketState state = State();
        if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
            return;
        const int fd = ::socket(resolved.family, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
        // Connecting a UDP socket sends nothing. It fixes the remote address, so send and recv
        // need none, datagrams from other addresses are filtered out, and ICMP errors are reported
        // on this socket.
        if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&resolved.address), resolved.length) != 0)
        {
            // Saved before close, which may overwrite errno.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            m_Peer.ReportDebug(PeerDebugLevel::Errors,
                "Connect to " + m_Address.host + " (" + (resolved.family == AF_INET6 ? "IPv6" : "IPv4") + ") failed: " +
                    std::strerror(error));
            FailConnection(error == EACCES || error == EPERM ? PeerStatus::SocketSecurityRefused : PeerStatus::SocketConnectFailed);
            return;
        }
        m_Socket = fd;
        m_ResolvedAsIpv6.store(IsIpv6Address(&resolved));
        m_State.store(SocketState::Connected);
    }
    // Called with the lock released, because Send takes it and the peer may send from here. It
    // also comes before the receive thread exists, so the peer hears of the link before this
    // transport delivers its first datagram.
    m_Peer.OnLinkUp();
    std::lock_guard<std::mutex> guard(m_Lock);
    // A disconnect may have come while the peer was being told; then no receive thread is started.
    if (State() != SocketState::Connected)
        return;
    m_ReceiveThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "RealtimeReceive");
        RunReceiveLoop();
    });
}

void UdpSocketTransport::RunReceiveLoop()
{
    // A limit of zero or less falls back to 1200 bytes. The size is read once, so changing the
    // limit later has no effect on a running loop.
    std::vector<uint8_t> buffer(static_cast<size_t>(m_Peer.Facade().DatagramSizeLimit > 0 ? m_Peer.Facade().DatagramSizeLimit : 1200));
    int fd;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        fd = m_Socket;
    }
    while (State() == SocketState::Connected)
    {
        // A short poll, so a closed transport ends the loop without a blocked receive.
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready == 0)
            continue;
        // Stays -1 when the poll itself failed, so both failures share the branch below and errno
        // is that of the call that failed.
        ssize_t received = -1;
        if (ready > 0)
            received = ::recv(fd, buffer.data(), buffer.size(), MSG_TRUNC | MSG_DONTWAIT);
        if (ready < 0 || received < 0)
        {
            const int error = errno;
            // ECONNREFUSED: an ICMP "port unreachable" for an earlier datagram. UDP has no
            // connection to lose; the reliable layer's time-outs decide whether the server is gone.
            if (error == EINTR || error == EAGAIN || error == ECONNREFUSED)
                continue;
            const SocketState state = State();
            if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
                break;
            QueueDebugLine(PeerDebugLevel::Errors, "Receive from " + m_Address.host + " failed in state " + StateName(state) +
                                                       ": error " + std::to_string(error) + " " + std::strerror(error));
            FailConnection(PeerStatus::ReceiveFailed);
            break;
        }
        // MSG_TRUNC makes recv return the datagram's real length even when it was cut to fit: 1500
        // bytes into a buffer of 1200 give 1500, which shows that the buffer holds only a part.
        if (static_cast<size_t>(received) > buffer.size())
        {
            // Larger than any datagram of the protocol: dropped whole.
            QueueDebugLine(PeerDebugLevel::Warnings, "Dropped a datagram of " + std::to_string(received) + " bytes");
            continue;
        }
        // An empty datagram gives 0, which on UDP doesn't mean a close; it is passed on with
        // length 0.
        DeliverReceived(buffer.data(), static_cast<int32_t>(received), true);
    }
    if (State() == SocketState::Connected)
        Disconnect();
}

// The caller holds m_Lock, as Send does around its use of the descriptor, so no send can meet a
// closed or reused one. The -1 makes a repeated call do nothing.
void UdpSocketTransport::CloseSocket()
{
    if (m_Socket >= 0)
    {
        ::shutdown(m_Socket, SHUT_RDWR);
        ::close(m_Socket);
        m_Socket = -1;
    }
}

// The receive thread is moved out under the lock but joined outside it: the loop may be parsing a
// datagram whose answer goes through Send, which needs the lock. Called on the receive thread
// itself, it skips the join, and the destructor does it later.
bool UdpSocketTransport::Disconnect()
{
    QueueDebugLine(PeerDebugLevel::Information, "Closing the UDP socket");
    std::thread receiver;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_State.store(SocketState::Disconnecting);
        if (m_ReceiveThread.joinable() && m_ReceiveThread.get_id() != std::this_thread::get_id())
            receiver = std::move(m_ReceiveThread);
    }
    // The receive loop ends at its next short poll; the socket closes after it.
    if (receiver.joinable())
        receiver.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    CloseSocket();
    m_State.store(SocketState::Disconnected);
    return true;
}

// A datagram goes out whole or not at all, so one call is enough. A failure leaves the state as it
// is and the connection up, unlike the TCP version, where a failed send ends it.
SendOutcome UdpSocketTransport::Send(const uint8_t* data, int32_t length)
{
    std::lock_guard<std::mutex> guard(m_Lock);
    if (m_Socket < 0 || State() != SocketState::Connected)
        return SendOutcome::NotConnected;
    if (::send(m_Socket, data, static_cast<size_t>(length), MSG_NOSIGNAL) < 0)
    {
        const int error = errno;
        // Nobody listening (yet, or any more) is for the time-outs to judge, not an error of this send.
        const PeerDebugLevel level = error == ECONNREFUSED ? PeerDebugLevel::Information : PeerDebugLevel::Errors;
        if (IsDebugLevelOn(level))
            QueueDebugLine(level, "Send to " + m_Address.host + " failed: " + std::strerror(error));
        return SendOutcome::Failed;
    }
    return SendOutcome::Sent;
}

TcpSocketTransport::TcpSocketTransport(TransportPeerBase& peer)
    : SocketTransportBase(peer)
{
    peer.ReportDebug(PeerDebugLevel::Verbose, "Using the TCP socket transport");
}

// Shutting the socket down wakes a receive or send waiting on it. A connect still in progress
// isn't reached by this, as its descriptor is not yet in m_Socket; the join then waits until that
// attempt ends.
TcpSocketTransport::~TcpSocketTransport()
{
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_State.store(SocketState::Disconnecting);
        const int fd = m_Socket.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
    }
    if (m_ConnectThread.joinable())
        m_ConnectThread.join();
    if (m_ReceiveThread.joinable())
        m_ReceiveThread.join();
    // The exchange hands the descriptor to one caller only, so it isn't closed again if Disconnect
    // has already taken it.
    const int fd = m_Socket.exchange(-1);
    if (fd >= 0)
        ::close(fd);
    m_State.store(SocketState::Disconnected);
}

bool TcpSocketTransport::Connect()
{
    if (!SocketTransportBase::Connect())
        return false;
    if (m_ConnectThread.joinable())
        return false;
    m_State.store(SocketState::Connecting);
    m_ConnectThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "RealtimeConnect");
        ResolveAndConnect();
    });
    return true;
}

void TcpSocketTransport::ResolveAndConnect()
{
    ResolvedAddress resolved;
    if (!ResolveHostAddress(m_Address.host, m_Address.port, &resolved, SOCK_STREAM))
    {
        m_Peer.ReportDebug(PeerDebugLevel::Errors, "Connect to " + m_Address.host + " failed: the host does not resolve");
        FailConnection(PeerStatus::SocketConnectFailed);
        return;
    }
    const int fd = ::socket(resolved.family, SOCK_STREAM | SOCK_CLOEXEC, IPPROTO_TCP);
    if (fd >= 0)
    {
        // Small frames leave at once, without waiting to be joined with later ones.
        const int on = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on));
        // Milliseconds split into seconds and microseconds: 2500 gives 2 s and 500000 us. On Linux
        // this bounds the blocking connect below as well as each send; a value of zero means no
        // limit of its own.
        timeval timeout{m_Peer.Facade().ReliableTimeout / 1000, (m_Peer.Facade().ReliableTimeout % 1000) * 1000};
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    }
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&resolved.address), resolved.length) != 0)
    {
        const int error = errno;
        if (fd >= 0)
            ::close(fd);
        // A disconnect during the attempt makes its failure expected, so nothing is reported.
        const SocketState state = State();
        if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
            return;
        m_Peer.ReportDebug(PeerDebugLevel::Errors, "Connect to " + m_Address.host + " failed: " + std::strerror(error));
        FailConnection(error == EACCES || error == EPERM ? PeerStatus::SocketSecurityRefused : PeerStatus::SocketConnectFailed);
        return;
    }
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        // A disconnect came while connect was blocking. The descriptor was never put in m_Socket,
        // so neither Disconnect nor the destructor knows it, and it has to be closed here.
        if (State() != SocketState::Connecting)
        {
            ::close(fd);
            return;
        }
        m_Socket = fd;
        m_ResolvedAsIpv6.store(IsIpv6Address(&resolved));
        m_State.store(SocketState::Connected);
    }
    // As on UDP, the peer is told without the lock and before anything can be received, and the
    // state is tested again afterwards.
    m_Peer.OnLinkUp();
    std::lock_guard<std::mutex> guard(m_Lock);
    if (State() != SocketState::Connected)
        return;
    m_ReceiveThread = std::thread([this] {
        pthread_setname_np(pthread_self(), "RealtimeReceive");
        RunReceiveLoop();
    });
}

// Returns 0 once all the bytes are in, or else an error code. TCP may deliver 9 bytes as 4 and
// then 5, so it goes on from where the last receive stopped. A count of 0 succeeds without
// touching the socket, as for a frame that ends with its header.
int TcpSocketTransport::ReceiveExactly(int fd, uint8_t* into, int32_t count)
{
    int32_t done = 0;
    while (done < count)
    {
        // Tested before each wait, so a local disconnect ends even a half-read frame within about
        // one 50 ms poll.
        if (State() != SocketState::Connected && State() != SocketState::Connecting)
            return ECONNABORTED;
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, 50);
        if (ready == 0)
            continue;
        if (ready < 0)
        {
            if (errno == EINTR)
                continue;
            return errno;
        }
        const ssize_t received = ::recv(fd, into + done, static_cast<size_t>(count - done), MSG_DONTWAIT);
        // Zero bytes mean the server closed its side. This shares its code with a reset, so
        // RunReceiveLoop reports both as ServerDisconnect.
        if (received == 0)
            return 10054;
        if (received < 0)
        {
            // The platform's would-block: try the same receive again.
            if (errno == EAGAIN || errno == EINTR)
                continue;
            return errno == ECONNRESET ? 10054 : errno == ECONNABORTED ? 10053 : errno;
        }
        done += static_cast<int32_t>(received);
    }
    return 0;
}

// Splits the byte stream into messages. Each begins with 9 bytes: a first byte of 0xF0 makes them
// a complete message, passed on as it stands, and 0xFB begins a frame with its length in bytes 1
// to 4, high byte first. Bytes 7 and 8 already belong to the content, so the peer gets them with
// the rest and without the seven bytes before them.
void TcpSocketTransport::RunReceiveLoop()
{
    const int fd = m_Socket.load();
    uint8_t header[9];
    std::vector<uint8_t> frame;
    while (State() == SocketState::Connected)
    {
        int error = ReceiveExactly(fd, header, 9);
        if (error == 0 && header[0] == 0xF0)
        {
            DeliverReceived(header, 9, true);
            continue;
        }
        int32_t length = 0;
        if (error == 0)
        {
            // The length counts the 9 header bytes: 00 00 00 14 is 20, so 11 more follow. The
            // casts keep the shift by 24 unsigned; a set top bit turns up as a negative length,
            // which the next test refuses.
            length = static_cast<int32_t>((uint32_t(header[1]) << 24) | (uint32_t(header[2]) << 16) | (uint32_t(header[3]) << 8) | header[4]);
            // Checked before the buffer is sized, so a bad length causes neither a negative count
            // nor a huge allocation. The start of the next frame can't be found after one, so the
            // connection ends.
            if (header[0] != 0xFB || length < 9 || length > kMaxFrameLength)
            {
                const SocketState state = State();
                if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
                    break;
                QueueDebugLine(PeerDebugLevel::Errors, "Closing the connection to " + m_Address.host + ": a frame of length " +
                                                           std::to_string(length) + " beginning " + std::to_string(header[0]));
                FailConnection(PeerStatus::ReceiveFailed);
                break;
            }
            if (m_Peer.Facade().CountersEnabled() && m_Peer.Facade().IncomingTraffic)
            {
                if (header[5] == 0)
                    m_Peer.Facade().IncomingTraffic->CountReliable(length);
                else
                    m_Peer.Facade().IncomingTraffic->CountUnreliable(length);
            }
            // For a length of 20 this is 13 bytes: two taken from the header and 11 read behind
            // them. The vector is reused from frame to frame and grows only when a longer one
            // comes.
            frame.resize(static_cast<size_t>(length - 7));
            frame[0] = header[7];
            frame[1] = header[8];
            error = ReceiveExactly(fd, frame.data() + 2, length - 9);
        }
        // Errors from the header and from the rest of the frame both arrive here. When the state
        // shows a disconnect under way, the error is its result and is not reported.
        if (error != 0)
        {
            const SocketState state = State();
            if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
                break;
            QueueDebugLine(PeerDebugLevel::Errors, "Receive from " + m_Address.host + " failed: error " + std::to_string(error));
            FailConnection(error == 10054 || error == 10053 ? PeerStatus::ServerDisconnect : PeerStatus::ReceiveFailed);
            break;
        }
        DeliverReceived(frame.data(), static_cast<int32_t>(frame.size()), false);
    }
}

// The shutdown comes before the join, so a waiting receive wakes at once and a blocked Send, which
// holds no lock, returns. The close comes after it, so the descriptor number can't be given to
// another socket while the loop still uses its copy.
bool TcpSocketTransport::Disconnect()
{
    QueueDebugLine(PeerDebugLevel::Information, "Closing the TCP connection");
    std::thread receiver;
    {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_State.store(SocketState::Disconnecting);
        const int fd = m_Socket.load();
        if (fd >= 0)
            ::shutdown(fd, SHUT_RDWR);
        if (m_ReceiveThread.joinable() && m_ReceiveThread.get_id() != std::this_thread::get_id())
            receiver = std::move(m_ReceiveThread);
    }
    if (receiver.joinable())
        receiver.join();
    std::lock_guard<std::mutex> guard(m_Lock);
    // Still joinable means this is running on the receive thread, which goes on using the
    // descriptor until its loop ends; the destructor then joins it and closes the socket.
    if (!m_ReceiveThread.joinable())
    {
        const int fd = m_Socket.exchange(-1);
        if (fd >= 0)
            ::close(fd);
    }
    m_State.store(SocketState::Disconnected);
    return true;
}

// Takes no lock, so that a send blocked on a full buffer can't keep Disconnect from shutting the
// socket down.
SendOutcome TcpSocketTransport::Send(const uint8_t* data, int32_t length)
{
    const int fd = m_Socket.load();
    if (fd < 0 || State() != SocketState::Connected)
        return SendOutcome::NotConnected;
    int32_t sent = 0;
    // A send may take only part: of 100 bytes perhaps 60, and the next round offers the other 40.
    while (sent < length)
    {
        const ssize_t n = ::send(fd, data + sent, static_cast<size_t>(length - sent), MSG_NOSIGNAL);
        // Running into the send time-out also ends here, as only EINTR is tried again. Part of the
        // frame may already be out and the server could not tell where the next begins, so the
        // connection is given up, unless a disconnect under way caused the failure.
        if (n < 0)
        {
            if (errno == EINTR)
                continue;
            const int error = errno;
            const SocketState state = State();
            if (state == SocketState::Disconnected || state == SocketState::Disconnecting)
                return SendOutcome::Failed;
            QueueDebugLine(PeerDebugLevel::Errors, "Send to " + m_Address.host + " failed after " +
                                                       std::to_string(m_Peer.PeerTime()) + " ms (" + (ResolvedAsIpv6() ? "IPv6" : "IPv4") +
                                                       "): " + std::strerror(error));
            FailConnection(PeerStatus::SendFailed);
            return SendOutcome::Failed;
        }
        sent += static_cast<int32_t>(n);
    }
    return SendOutcome::Sent;
}
}
