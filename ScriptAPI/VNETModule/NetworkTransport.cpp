/*
 * Forwards the script-facing transport calls to engine functions found by their managed
 * signatures. Each wrapper checks or converts its arguments where needed, calls through one of the
 * s_ entries and hands back the result, with error codes and other outputs written through the
 * caller's sr::Out pointers. Host creation first checks the topology's packet sizes against the
 * engine's limit, and configuration objects are turned into their Internal counterparts before
 * they cross over. A WebSocket host also gets a TCP probe of its port. No connection state is kept
 * here; hosts and connections are plain integer ids.
 */
#include "ScriptAPI/VNETModule/NetworkTransport.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "ScriptAPI/CoreModule/Bindings.h"

namespace SedgeEngine::Networking
{
namespace
{
using System::String;
using Bytes = sr::Array<uint8_t>;
using Self = ScriptObjectPtr;

// Joins the class prefix and the signature as adjacent string literals, so the argument has to be
// a literal and not a variable.
#define SEDGE_VNET_CALL(sig) "SedgeEngine.Networking.NetworkTransport::" sig

// In the wrappers the first pair of parentheses gets the function pointer from the entry and the
// second calls it. The compiler can't compare the signature text with the C++ pointer type, so
// both must be changed together: same parameters, same order, same widths.
sr::InternalCall<void (*)()> s_InitializeClass(SEDGE_VNET_CALL("InitializeClass()"));
// Managed objects without a dedicated C++ type in these signatures, such as configuration mirrors
// and delegates, are passed as Self.
sr::InternalCall<void (*)(Self)> s_InitializeClassWithConfig(
    SEDGE_VNET_CALL("InitializeClassWithConfig(SedgeEngine.Networking.GlobalConfigInternal)"));
sr::InternalCall<int32_t (*)(Self, String*, int32_t, int32_t, int32_t)> s_AddHost(
    SEDGE_VNET_CALL("AddHostInternal(SedgeEngine.Networking.HostTopologyInternal,System.String,System.Int32,System.Int32,System.Int32)"));
sr::InternalCall<int32_t (*)(Self, String*, int32_t)> s_AddWsHost(
    SEDGE_VNET_CALL("AddWsHostInternal(SedgeEngine.Networking.HostTopologyInternal,System.String,System.Int32)"));
sr::InternalCall<void (*)(int32_t, String*, int32_t, uint64_t, uint64_t, uint16_t, uint8_t*)> s_ConnectAsNetworkHost(
    SEDGE_VNET_CALL("ConnectAsNetworkHostInternal(System.Int32,System.String,System.Int32,System.UInt64,System.UInt64,System.UInt16,System.Byte&)"));
sr::InternalCall<int32_t (*)(int32_t, uint8_t*)> s_ReceiveRelayEvent(
    SEDGE_VNET_CALL("ReceiveRelayEventFromHostInternal(System.Int32,System.Byte&)"));
sr::InternalCall<int32_t (*)(int32_t, String*, int32_t, int32_t, int32_t, uint64_t, uint64_t, uint16_t, int32_t, float, uint8_t*)>
    s_ConnectToNetworkPeer(SEDGE_VNET_CALL("ConnectToNetworkPeerInternal(System.Int32,System.String,System.Int32,System.Int32,System.Int32,"
                                           "System.UInt64,System.UInt64,System.UInt16,System.Int32,System.Single,System.Byte&)"));
sr::InternalCall<int32_t (*)(int32_t, int32_t, uint8_t*)> s_GetCurrentRTT(SEDGE_VNET_CALL("GetCurrentRTT(System.Int32,System.Int32,System.Byte&)"));
// The address is the return value and the other results come through pointers, which is why the
// wrapper assigns address itself.
sr::InternalCall<String* (*)(int32_t, int32_t, int32_t*, uint64_t*, uint16_t*, uint8_t*)> s_GetConnectionInfo(
    SEDGE_VNET_CALL("GetConnectionInfo(System.Int32,System.Int32,System.Int32&,System.UInt64&,System.UInt16&,System.Byte&)"));
sr::InternalCall<int32_t (*)()> s_GetMaxPacketSize(SEDGE_VNET_CALL("GetMaxPacketSize()"));
sr::InternalCall<bool (*)(int32_t)> s_RemoveHost(SEDGE_VNET_CALL("RemoveHost(System.Int32)"));
sr::InternalCall<bool (*)()> s_IsStarted(SEDGE_VNET_CALL("IsStartedInternal()"));
sr::InternalCall<int32_t (*)(int32_t, String*, int32_t, int32_t, uint8_t*)> s_Connect(
    SEDGE_VNET_CALL("Connect(System.Int32,System.String,System.Int32,System.Int32,System.Byte&)"));
// The simulator settings come after the error pointer here, so the argument order is not that of
// Connect with something inserted before the error.
sr::InternalCall<int32_t (*)(int32_t, String*, int32_t, int32_t, uint8_t*, Self)> s_ConnectWithSimulator(
    SEDGE_VNET_CALL("ConnectWithSimulatorInternal(System.Int32,System.String,System.Int32,System.Int32,System.Byte&,"
                    "SedgeEngine.Networking.ConnectionSimulatorConfigInternal)"));
sr::InternalCall<bool (*)(int32_t, int32_t, uint8_t*)> s_Disconnect(SEDGE_VNET_CALL("Disconnect(System.Int32,System.Int32,System.Byte&)"));
sr::InternalCall<int32_t (*)(int32_t, Bytes*, int32_t, int32_t, uint8_t*)> s_ConnectEndPoint(
    SEDGE_VNET_CALL("Internal_ConnectEndPoint(System.Int32,System.Byte[],System.Int32,System.Int32,System.Byte&)"));
sr::InternalCall<bool (*)(int32_t, int32_t, int32_t, Bytes*, int32_t, uint8_t*)> s_Send(
    SEDGE_VNET_CALL("SendWrapper(System.Int32,System.Int32,System.Int32,System.Byte[],System.Int32,System.Byte&)"));
sr::InternalCall<int32_t (*)(int32_t*, int32_t*, int32_t*, Bytes*, int32_t, int32_t*, uint8_t*)> s_PopData(
    SEDGE_VNET_CALL("PopData(System.Int32&,System.Int32&,System.Int32&,System.Byte[],System.Int32,System.Int32&,System.Byte&)"));
// Takes the host id by value, whereas PopData writes it through a pointer because any host may
// have had the event.
sr::InternalCall<int32_t (*)(int32_t, int32_t*, int32_t*, Bytes*, int32_t, int32_t*, uint8_t*)> s_PopDataFromHost(
    SEDGE_VNET_CALL("PopDataFromHost(System.Int32,System.Int32&,System.Int32&,System.Byte[],System.Int32,System.Int32&,System.Byte&)"));
sr::InternalCall<void (*)(int32_t, int32_t, int32_t, int32_t)> s_SetPacketStat(
    SEDGE_VNET_CALL("SetPacketStat(System.Int32,System.Int32,System.Int32,System.Int32)"));
// The number after the backquote in a generic type's name is its count of type arguments: one for
// this delegate, two for the ready-for-send one.
sr::InternalCall<void (*)(Self)> s_SetNetworkEventCallback(
    SEDGE_VNET_CALL("SetNetworkEventAvailableCallback(System.Action`1[System.Int32])"));
sr::InternalCall<void (*)()> s_Cleanup(SEDGE_VNET_CALL("Cleanup()"));
sr::InternalCall<void (*)(Self)> s_SetReadyForSendCallback(
    SEDGE_VNET_CALL("SetConnectionReadyForSendCallback(System.Action`2[System.Int32,System.Int32])"));
// Two separate engine functions start discovery. This one takes the payload and its size before
// the timeout; the other has neither.
sr::InternalCall<bool (*)(int32_t, int32_t, int32_t, int32_t, int32_t, Bytes*, int32_t, int32_t, uint8_t*)> s_StartDiscoveryWithData(
    SEDGE_VNET_CALL("StartBroadcastDiscoveryWithData(System.Int32,System.Int32,System.Int32,System.Int32,System.Int32,System.Byte[],"
                    "System.Int32,System.Int32,System.Byte&)"));
sr::InternalCall<bool (*)(int32_t, int32_t, int32_t, int32_t, int32_t, int32_t, uint8_t*)> s_StartDiscoveryWithoutData(
    SEDGE_VNET_CALL("StartBroadcastDiscoveryWithoutData(System.Int32,System.Int32,System.Int32,System.Int32,System.Int32,System.Int32,"
                    "System.Byte&)"));
sr::InternalCall<void (*)()> s_StopDiscovery(SEDGE_VNET_CALL("StopBroadcastDiscovery()"));
sr::InternalCall<void (*)(int32_t, int32_t, int32_t, int32_t, uint8_t*)> s_SetBroadcastCredentials(
    SEDGE_VNET_CALL("SetBroadcastCredentials(System.Int32,System.Int32,System.Int32,System.Int32,System.Byte&)"));
sr::InternalCall<String* (*)(int32_t, int32_t*, uint8_t*)> s_GetBroadcastConnectionInfo(
    SEDGE_VNET_CALL("GetBroadcastConnectionInfo(System.Int32,System.Int32&,System.Byte&)"));
sr::InternalCall<void (*)(bool)> s_SetMulticastLock(SEDGE_VNET_CALL("SetMulticastLock(System.Boolean)"));
sr::InternalCall<void (*)(int32_t, Bytes*, int32_t, int32_t*, uint8_t*)> s_GetBroadcastMessage(
    SEDGE_VNET_CALL("GetBroadcastConnectionMessageInternal(System.Int32,System.Byte[],System.Int32,System.Int32&,System.Byte&)"));

// Probed when the caller names no address.
constexpr char kDefaultProbeAddress[] = "127.0.0.1";

// True when something accepts a TCP connection on the port within 500 ms.
bool IsPortOpen(String* ip, int32_t port)
{
    // The fallback also keeps a null string from reaching ToUtf8.
    const std::string text = ip != nullptr ? sr::ToUtf8(ip) : std::string(kDefaultProbeAddress);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_port = htons(uint16_t(port));
    // Accepts only dotted IPv4 text such as 192.0.2.1. A host name like localhost is not resolved,
    // so it gives false without a probe.
    if (inet_pton(AF_INET, text.c_str(), &address.sin_addr) != 1)
        return false;
    // Non-blocking, because a blocking connect could wait far longer than the 500 ms allowed;
    // close-on-exec keeps the descriptor out of programs started meanwhile.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Zero means the connection was made at once. Otherwise errno must be read before any other
    // call can change it: EINPROGRESS means the attempt is still running, and any other value
    // means it has failed.
    bool open = connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (!open && errno == EINPROGRESS)
    {
        pollfd wait = {fd, POLLOUT, 0};
        int failure = 0;
        socklen_t length = sizeof(failure);
        // Being ready does not prove a connection, since a refused attempt also wakes poll.
        // SO_ERROR tells them apart: 0 when connected, ECONNREFUSED when nothing listens. A
        // timeout makes poll return 0 and so counts as closed.
        open = poll(&wait, 1, 500) == 1 && getsockopt(fd, SOL_SOCKET, SO_ERROR, &failure, &length) == 0 && failure == 0;
    }
    // Reached on each path after the socket was created, so the probe leaves no descriptor behind
    // and any connection it made ends here.
    close(fd);
    return open;
}

// Marked noreturn because callers carry on without a return after it; they rely on the exception
// leaving the method.
[[noreturn]] void OutOfRange(const char* parameter, const std::string& text)
{
    sr::Raise<System::ArgumentOutOfRangeException>(parameter, text.c_str());
}
}

void NetworkTransport::Init() { s_InitializeClass()(); }

// Both callbacks are handed over before the engine is initialized with the configuration.
void NetworkTransport::Init(GlobalConfig* config)
{
    if (config == nullptr)
        sr::Raise<System::NullReferenceException>("config is not defined");
    // A null delegate is skipped and not passed on, so calling Init without one does not clear a
    // callback set by an earlier call.
    if (config->m_NetworkEventAvailable != nullptr)
        s_SetNetworkEventCallback()(config->m_NetworkEventAvailable);
    if (config->m_ConnectionReadyForSend != nullptr)
        s_SetReadyForSendCallback()(config->m_ConnectionReadyForSend);
    // The engine gets a GlobalConfigInternal built from the configuration, not the caller's own
    // object.
    s_InitializeClassWithConfig()(sr::New<GlobalConfigInternal>(config));
}

void NetworkTransport::Shutdown() { s_Cleanup()(); }
bool NetworkTransport::get_IsStarted() { return s_IsStarted()(); }

// Raises on the first configuration that exceeds the engine's limit and returns quietly otherwise.
// It reads topology without a null check, so callers test for null first.
void NetworkTransport::CheckTopology(HostTopology* topology)
{
    const int32_t maxPacketSize = s_GetMaxPacketSize()();
    // A size equal to the limit passes: with a limit of 1500, a packet size of 1500 is accepted
    // and 1501 raises.
    if (topology->m_DefConfig->m_PacketSize > maxPacketSize)
        OutOfRange("topology", "Default config: packet size should be less than packet size defined in global config: " +
            std::to_string(maxPacketSize));
    // Special connections are checked in list order and the message carries the zero-based index,
    // so "Special config 0" is the first one.
    for (int32_t i = 0; i < topology->m_SpecialConnections->get_Count(); ++i)
        if (topology->m_SpecialConnections->get_Item(i)->m_PacketSize > maxPacketSize)
            OutOfRange("topology", "Special config " + std::to_string(i) +
                ": packet size should be less than packet size defined in global config: " + std::to_string(maxPacketSize));
}

// The AddHost overloads and the shorter form of this method all end here, so their null and packet
// size checks live in one place.
int32_t NetworkTransport::AddHostWithSimulator(HostTopology* topology, int32_t minTimeout, int32_t maxTimeout, int32_t port,
    String* ip)
{
    if (topology == nullptr)
        sr::Raise<System::ArgumentNullException>("topology", "topology is not defined");
    CheckTopology(topology);
    // The order changes on the way: the timeouts lead in the wrapper but come last in the engine
    // call. Port and timeouts are all int32_t, so a mix-up would still compile.
    return s_AddHost()(sr::New<HostTopologyInternal>(topology), ip, port, minTimeout, maxTimeout);
}

int32_t NetworkTransport::AddHostWithSimulator(HostTopology* topology, int32_t minTimeout, int32_t maxTimeout, int32_t port)
{
    return AddHostWithSimulator(topology, minTimeout, maxTimeout, port, nullptr);
}

int32_t NetworkTransport::AddHost(HostTopology* topology, int32_t port, String* ip)
{
    // Zero for both timeouts is what a host added without the simulator passes.
    return AddHostWithSimulator(topology, 0, 0, port, ip);
}
int32_t NetworkTransport::AddHost(HostTopology* topology, int32_t port) { return AddHost(topology, port, nullptr); }
// Port 0 and a null address stand for "not given". The call becomes AddHost(topology, 0, nullptr)
// and then AddHostWithSimulator(topology, 0, 0, 0, nullptr).
int32_t NetworkTransport::AddHost(HostTopology* topology) { return AddHost(topology, 0, nullptr); }

// Unlike AddHost, this probes the port first, so the call can block for up to about half a second
// when the address does not answer.
int32_t NetworkTransport::AddWebsocketHost(HostTopology* topology, int32_t port, String* ip)
{
    // Port 0 names no fixed port, so there is nothing to probe. The test runs before the topology
    // check: with an occupied port and a null topology, the caller gets the
    // InvalidOperationException.
    if (port != 0 && IsPortOpen(ip, port))
        sr::Raise<System::InvalidOperationException>(("Cannot open web socket on port " + std::to_string(port) +
            " It has been already occupied.").c_str());
    if (topology == nullptr)
        sr::Raise<System::ArgumentNullException>("topology", "topology is not defined");
    CheckTopology(topology);
    return s_AddWsHost()(sr::New<HostTopologyInternal>(topology), ip, port);
}

bool NetworkTransport::RemoveHost(int32_t hostId) { return s_RemoveHost()(hostId); }

int32_t NetworkTransport::Connect(int32_t hostId, String* address, int32_t port, int32_t exceptionConnectionId,
    sr::Out<uint8_t> error)
{
    return s_Connect()(hostId, address, port, exceptionConnectionId, error.ptr);
}

// Same as Connect, but with simulator settings, which are converted to their Internal form first.
int32_t NetworkTransport::ConnectWithSimulator(int32_t hostId, String* address, int32_t port, int32_t exceptionConnectionId,
    sr::Out<uint8_t> error, ConnectionSimulatorConfig* conf)
{
    auto* mirror = sr::New<ConnectionSimulatorConfigInternal>(conf);
    return s_ConnectWithSimulator()(hostId, address, port, exceptionConnectionId, error.ptr, mirror);
}

// Connects to an address given as serialized bytes and not as text. The bytes are checked against
// a fixed 16-byte IPv4 layout before the engine sees them, and any mismatch raises an
// ArgumentException.
int32_t NetworkTransport::ConnectEndPoint(int32_t hostId, EndPoint* endPoint, int32_t exceptionConnectionId, sr::Out<uint8_t> error)
{
    // Written before the checks, so the caller's error value is defined even when one of them
    // raises.
    error = 0;
    if (endPoint == nullptr)
        sr::Raise<System::ArgumentNullException>("endPoint", "Null EndPoint provided");
    const sr::Class* kind = endPoint->GetClass();
    // Compares the exact class, so a type derived from one of these two is refused as well.
    if (kind != sr::ClassOf<IPv4EndPoint>() && kind != sr::ClassOf<SerializedEndPoint>())
        sr::Raise<System::ArgumentException>("EndPoint type is not supported: an IPv4EndPoint or a SerializedEndPoint is expected");
    Bytes* serialized = endPoint->Serialize();
    // Must come before the two byte checks, since it guarantees that indexes 0 and 1 exist.
    if (serialized == nullptr || serialized->get_Length() != 16)
        sr::Raise<System::ArgumentException>("Unexpected size of IPv4 endpoint serialized address");
    // Byte 0 holds the length of the whole structure, so it has to agree with the array's 16
    // bytes.
    if ((*serialized)[0] != 16)
        sr::Raise<System::ArgumentException>("Unexpected length byte of IPv4 endpoint serialized address");
    // Byte 1 holds the address family, where 2 is AF_INET.
    if ((*serialized)[1] != 2)
        sr::Raise<System::ArgumentException>("Unexpected address family of IPv4 endpoint serialized address");
    // The engine receives a fresh array, so it never holds the one that Serialize returned, which
    // the end point may still own or change.
    Bytes* copy = Bytes::New(16);
    for (int32_t i = 0; i < 16; ++i)
        (*copy)[i] = (*serialized)[i];
    return s_ConnectEndPoint()(hostId, copy, 16, exceptionConnectionId, error.ptr);
}

// The answer is false for every end point; only null is treated differently and raises.
bool NetworkTransport::EndPointUsesPlatformProtocols(EndPoint* endPoint)
{
    if (endPoint == nullptr)
        sr::Raise<System::NullReferenceException>();
    return false;
}

bool NetworkTransport::Disconnect(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error)
{
    return s_Disconnect()(hostId, connectionId, error.ptr);
}

// Only a missing buffer is caught here. The ids and the size go on unchanged, and delivery
// problems are reported through the bool and the error code, not as exceptions.
bool NetworkTransport::Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size,
    sr::Out<uint8_t> error)
{
    if (buffer == nullptr)
        sr::Raise<System::ArgumentNullException>("buffer", "buffer not defined");
    return s_Send()(hostId, connectionId, channelId, buffer, size, error.ptr);
}

// Takes the next event from any host; the host, connection and channel it belongs to come back
// through the out parameters.
NetworkEventType NetworkTransport::Receive(sr::Out<int32_t> hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId,
    Bytes* buffer, int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error)
{
    // The cast only renames the engine's integer and checks no range, so NetworkEventType must
    // keep the same numbering as the engine.
    return NetworkEventType(s_PopData()(hostId.ptr, connectionId.ptr, channelId.ptr, buffer, bufferSize, receivedSize.ptr, error.ptr));
}

// Here hostId is an input that limits the call to one host, and the caller already knows it, so
// only connection and channel are written back.
NetworkEventType NetworkTransport::ReceiveFromHost(int32_t hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId,
    Bytes* buffer, int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error)
{
    return NetworkEventType(
        s_PopDataFromHost()(hostId, connectionId.ptr, channelId.ptr, buffer, bufferSize, receivedSize.ptr, error.ptr));
}

NetworkEventType NetworkTransport::ReceiveRelayEventFromHost(int32_t hostId, sr::Out<uint8_t> error)
{
    return NetworkEventType(s_ReceiveRelayEvent()(hostId, error.ptr));
}

// Returns nothing, so the error code is the only sign of whether the call succeeded.
void NetworkTransport::ConnectAsNetworkHost(int32_t hostId, String* address, int32_t port, uint64_t network, uint64_t source,
    uint16_t node, sr::Out<uint8_t> error)
{
    s_ConnectAsNetworkHost()(hostId, address, port, network, source, node, error.ptr);
}

// Network, source and node identify the peer behind the relay address. The two uint64_t ids stand
// side by side, so swapping them would compile unnoticed.
int32_t NetworkTransport::ConnectToNetworkPeer(int32_t hostId, String* address, int32_t port, int32_t exceptionConnectionId,
    int32_t relaySlotId, uint64_t network, uint64_t source, uint16_t node, int32_t bytesPerSec, float bucketSizeFactor,
    sr::Out<uint8_t> error)
{
    return s_ConnectToNetworkPeer()(hostId, address, port, exceptionConnectionId, relaySlotId, network, source, node,
        bytesPerSec, bucketSizeFactor, error.ptr);
}

int32_t NetworkTransport::ConnectToNetworkPeer(int32_t hostId, String* address, int32_t port, int32_t exceptionConnectionId,
    int32_t relaySlotId, uint64_t network, uint64_t source, uint16_t node, sr::Out<uint8_t> error)
{
    // Zero for bytesPerSec and bucketSizeFactor is how this overload says that the caller gave no
    // rate settings.
    return ConnectToNetworkPeer(hostId, address, port, exceptionConnectionId, relaySlotId, network, source, node, 0, 0.0f, error);
}

int32_t NetworkTransport::GetCurrentRTT(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error)
{
    return s_GetCurrentRTT()(hostId, connectionId, error.ptr);
}

void NetworkTransport::GetConnectionInfo(int32_t hostId, int32_t connectionId, sr::Out<String*> address, sr::Out<int32_t> port,
    sr::Out<uint64_t> network, sr::Out<uint16_t> dstNode, sr::Out<uint8_t> error)
{
    // Assigning to the sr::Out writes the returned string to the caller's variable; the engine
    // fills the other outputs directly through their pointers.
    address = s_GetConnectionInfo()(hostId, connectionId, port.ptr, network.ptr, dstNode.ptr, error.ptr);
}

// The same value that CheckTopology uses as its limit, so callers can size their configurations by
// it beforehand.
int32_t NetworkTransport::GetMaxPacketSize() { return s_GetMaxPacketSize()(); }

void NetworkTransport::SetPacketStat(int32_t direction, int32_t packetStatId, int32_t numMsgs, int32_t numBytes)
{
    s_SetPacketStat()(direction, packetStatId, numMsgs, numBytes);
}

// Chooses between the two engine functions by whether there is a buffer. Key, version and
// subversion have the same order as in SetBroadcastCredentials.
bool NetworkTransport::StartBroadcastDiscovery(int32_t hostId, int32_t broadcastPort, int32_t key, int32_t version,
    int32_t subversion, Bytes* buffer, int32_t size, int32_t timeout, sr::Out<uint8_t> error)
{
    // Without a buffer, size is ignored, so a leftover nonzero value does no harm.
    if (buffer == nullptr)
        return s_StartDiscoveryWithoutData()(hostId, broadcastPort, key, version, subversion, timeout, error.ptr);
    // A larger size would have the engine read past the array: a 4-byte buffer with size 4 passes,
    // with size 5 it raises. A buffer longer than size is fine.
    if (buffer->get_Length() < size)
        OutOfRange("buffer", "Size: " + std::to_string(size) + " > buffer.Length " + std::to_string(buffer->get_Length()));
    // An existing buffer with size 0 raises; to broadcast without a payload, pass null for the
    // buffer.
    if (size == 0)
        OutOfRange("size", "Size should be > 0");
    return s_StartDiscoveryWithData()(hostId, broadcastPort, key, version, subversion, buffer, size, timeout, error.ptr);
}

void NetworkTransport::StopBroadcastDiscovery() { s_StopDiscovery()(); }

void NetworkTransport::SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion,
    sr::Out<uint8_t> error)
{
    s_SetBroadcastCredentials()(hostId, key, version, subversion, error.ptr);
}

// Gives the sender's address and port; the payload is fetched separately with
// GetBroadcastConnectionMessage.
void NetworkTransport::GetBroadcastConnectionInfo(int32_t hostId, sr::Out<String*> address, sr::Out<int32_t> port,
    sr::Out<uint8_t> error)
{
    address = s_GetBroadcastConnectionInfo()(hostId, port.ptr, error.ptr);
}

void NetworkTransport::GetBroadcastConnectionMessage(int32_t hostId, Bytes* buffer, int32_t bufferSize,
    sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error)
{
    // The engine call returns void, so receivedSize is the only record of how many bytes of the
    // buffer were filled, and the error code the only report of failure.
    s_GetBroadcastMessage()(hostId, buffer, bufferSize, receivedSize.ptr, error.ptr);
}

void NetworkTransport::SetMulticastLock(bool enabled) { s_SetMulticastLock()(enabled); }
}
