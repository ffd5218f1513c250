/*
 * Gives scripts a flat set of static calls for opening hosts on a topology, connecting them to
 * peers, sending, polling for events and running broadcast discovery. The struct declares no
 * instance data: calls are tied together by the integer host, connection and channel ids that
 * script carries from one to the next. Results come back through return values and out parameters,
 * and many of the calls report a status separately in an error byte. The topology, global and
 * simulator objects taken here have native mirrors, whose lifetime is handled in the configuration
 * source.
 */
#pragma once
// "SedgeEngine.VNETModule.dll", the static API of the datagram transport: each
// operation checks its script arguments, builds the native mirrors of the
// configuration objects it needs and makes one internal call.
#include "ScriptAPI/VNETModule/TransportConfiguration.h"
#include "ScriptAPI/VNETModule/TransportEndPoint.h"

namespace SedgeEngine::Networking
{
// The numbers cross the script boundary as the result of the Receive calls, so they have to stay
// fixed, and the 32-bit base matches the default size of a script enum. An idle poll is 3, not 0:
// a zero result means data, so the result cannot be tested as a truth value.
enum class NetworkEventType : int32_t
{
    DataEvent = 0,
    ConnectEvent = 1,
    DisconnectEvent = 2,
    Nothing = 3,
    BroadcastEvent = 4,
};

struct NetworkTransport : System::Object
{
    using Bytes = sr::Array<uint8_t>;

    static void Init();
    static void Init(GlobalConfig* config);
    static void Shutdown();
    static bool get_IsStarted();

    static int32_t AddHostWithSimulator(HostTopology* topology, int32_t minTimeout, int32_t maxTimeout, int32_t port,
        System::String* ip);
    static int32_t AddHostWithSimulator(HostTopology* topology, int32_t minTimeout, int32_t maxTimeout, int32_t port);
    static int32_t AddHost(HostTopology* topology, int32_t port, System::String* ip);
    static int32_t AddHost(HostTopology* topology, int32_t port);
    static int32_t AddHost(HostTopology* topology);
    static int32_t AddWebsocketHost(HostTopology* topology, int32_t port, System::String* ip);
    static bool RemoveHost(int32_t hostId);

    static int32_t Connect(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId,
        sr::Out<uint8_t> error);
    static int32_t ConnectWithSimulator(int32_t hostId, System::String* address, int32_t port,
        int32_t exceptionConnectionId, sr::Out<uint8_t> error, ConnectionSimulatorConfig* conf);
    // An `IPv4EndPoint` or a `SerializedEndPoint` whose form is the 16-byte IPv4
    // one (length 16, family 2, port and address in network order, eight zero
    // bytes); any other kind is an argument error.
    static int32_t ConnectEndPoint(int32_t hostId, EndPoint* endPoint, int32_t exceptionConnectionId, sr::Out<uint8_t> error);
    // False: the end points here are IPv4 ones, and a platform's own protocols
    // are never behind them.
    static bool EndPointUsesPlatformProtocols(EndPoint* endPoint);
    static bool Disconnect(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error);
    static bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size,
        sr::Out<uint8_t> error);
    // Here hostId is an output, filled with the host the event belongs to, whereas ReceiveFromHost
    // takes it as an input and so polls one chosen host. In both, bufferSize goes in and
    // receivedSize comes out.
    static NetworkEventType Receive(sr::Out<int32_t> hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId,
        Bytes* buffer, int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error);
    static NetworkEventType ReceiveFromHost(int32_t hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId,
        Bytes* buffer, int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error);
    // There is no buffer or connection id, so the caller learns only the event kind and the error
    // byte.
    static NetworkEventType ReceiveRelayEventFromHost(int32_t hostId, sr::Out<uint8_t> error);
    static void ConnectAsNetworkHost(int32_t hostId, System::String* address, int32_t port, uint64_t network,
        uint64_t source, uint16_t node, sr::Out<uint8_t> error);
    static int32_t ConnectToNetworkPeer(int32_t hostId, System::String* address, int32_t port,
        int32_t exceptionConnectionId, int32_t relaySlotId, uint64_t network, uint64_t source, uint16_t node,
        int32_t bytesPerSec, float bucketSizeFactor, sr::Out<uint8_t> error);
    // Same parameters as the overload above, without bytesPerSec and bucketSizeFactor.
    static int32_t ConnectToNetworkPeer(int32_t hostId, System::String* address, int32_t port,
        int32_t exceptionConnectionId, int32_t relaySlotId, uint64_t network, uint64_t source, uint16_t node,
        sr::Out<uint8_t> error);
    static int32_t GetCurrentRTT(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error);
    static void GetConnectionInfo(int32_t hostId, int32_t connectionId, sr::Out<System::String*> address,
        sr::Out<int32_t> port, sr::Out<uint64_t> network, sr::Out<uint16_t> dstNode, sr::Out<uint8_t> error);
    static int32_t GetMaxPacketSize();
    static void SetPacketStat(int32_t direction, int32_t packetStatId, int32_t numMsgs, int32_t numBytes);

    static bool StartBroadcastDiscovery(int32_t hostId, int32_t broadcastPort, int32_t key, int32_t version,
        int32_t subversion, Bytes* buffer, int32_t size, int32_t timeout, sr::Out<uint8_t> error);
    // Takes no host id, unlike the start call, so a stop cannot be aimed at one host.
    static void StopBroadcastDiscovery();
    static void SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion,
        sr::Out<uint8_t> error);
    static void GetBroadcastConnectionInfo(int32_t hostId, sr::Out<System::String*> address, sr::Out<int32_t> port,
        sr::Out<uint8_t> error);
    static void GetBroadcastConnectionMessage(int32_t hostId, Bytes* buffer, int32_t bufferSize,
        sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error);
    static void SetMulticastLock(bool enabled);

private:
    // Returns nothing, so a refused topology can only show itself as a raised exception.
    static void CheckTopology(HostTopology* topology);
};

void RegisterNetworkTransport(sr::Image* image);
}
