/*
 * Separates the datagram operations from whatever carries them: an abstract interface, a stateless
 * forwarder to the engine, and a static slot that picks the object in use. A caller takes
 * Current(), runs an operation on the result and asks again for the next one, since the object may
 * change between calls. The slot holds that object as a System::Object and keeps the interface
 * pointer found by the last cast beside it; Current() brings the two into step. Results come back
 * as return values, through sr::Out parameters, or both.
 */
#pragma once
// What the package calls instead of the engine's datagram transport: one
// process-wide instance (the network manager's current transport), by default
// a forwarder to the engine transport; a test or another transport replaces it.
#include "ScriptAPI/VNETModule/NetworkTransport.h"

namespace SedgeEngine::Networking
{
// Not derived from System::Object, so an implementation inherits from both, and the slot needs a
// cross-cast to get from the object to this interface. Every operation is pure: a replacement
// transport has to supply them all, including the simulator, relay and broadcast ones it may have
// no use for. Many neighbouring parameters are plain int32_t, so swapped arguments still compile.
struct INetworkTransport
{
    using Bytes = sr::Array<uint8_t>;

    virtual void Init() = 0;
    // A separate overload, not a default argument: an implementation overrides both.
    virtual void Init(GlobalConfig* config) = 0;
    virtual bool IsStarted() = 0;
    virtual void Shutdown() = 0;
    // The port comes second here but last in AddHostWithSimulator; both are int32_t among other
    // integers, so the compiler does not catch a mix-up.
    virtual int32_t AddHost(HostTopology* topology, int32_t port, System::String* ip) = 0;
    virtual int32_t AddWebsocketHost(HostTopology* topology, int32_t port, System::String* ip) = 0;
    // The error output stands before the configuration, not at the end as in the other connect
    // calls.
    virtual int32_t ConnectWithSimulator(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId,
        sr::Out<uint8_t> error, ConnectionSimulatorConfig* config) = 0;
    virtual int32_t Connect(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId, sr::Out<uint8_t> error) = 0;
    // Returns nothing, unlike the other connect calls: the error output is the only result a
    // caller can look at.
    virtual void ConnectAsNetworkHost(int32_t hostId, System::String* address, int32_t port, uint64_t network, uint64_t source,
        uint16_t node, sr::Out<uint8_t> error) = 0;
    virtual int32_t ConnectToNetworkPeer(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId,
        int32_t relaySlotId, uint64_t network, uint64_t source, uint16_t node, sr::Out<uint8_t> error) = 0;
    virtual int32_t ConnectEndPoint(int32_t hostId, EndPoint* endPoint, int32_t exceptionConnectionId, sr::Out<uint8_t> error) = 0;
    virtual bool DoesEndPointUsePlatformProtocols(EndPoint* endPoint) = 0;
    // Takes no address, unlike the other two calls that add a host; the two timeouts stand between
    // topology and port.
    virtual int32_t AddHostWithSimulator(HostTopology* topology, int32_t minTimeout, int32_t maxTimeout, int32_t port) = 0;
    virtual bool RemoveHost(int32_t hostId) = 0;
    // The size travels apart from the array, so a caller can keep one large buffer and send only
    // its first bytes: 20 bytes out of a 1,500-byte array, for instance.
    virtual bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, sr::Out<uint8_t> error) = 0;
    // Polls without naming a host: the host, connection and channel are all outputs. bufferSize is
    // the room offered and receivedSize the amount reported back, so the two must not be confused
    // when the data is read.
    virtual NetworkEventType Receive(sr::Out<int32_t> hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId, Bytes* buffer,
        int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error) = 0;
    // The same poll for one chosen host: hostId is an input here, and the remaining outputs keep
    // their order.
    virtual NetworkEventType ReceiveFromHost(int32_t hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId, Bytes* buffer,
        int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error) = 0;
    // Has no buffer and no connection output: the event type and the error are all that a caller
    // learns.
    virtual NetworkEventType ReceiveRelayEventFromHost(int32_t hostId, sr::Out<uint8_t> error) = 0;
    virtual int32_t GetCurrentRTT(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error) = 0;
    // Five outputs and no return value; the address is a script string, the other four are plain
    // numbers.
    virtual void GetConnectionInfo(int32_t hostId, int32_t connectionId, sr::Out<System::String*> address, sr::Out<int32_t> port,
        sr::Out<uint64_t> network, sr::Out<uint16_t> node, sr::Out<uint8_t> error) = 0;
    virtual bool Disconnect(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error) = 0;
    virtual void SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion, sr::Out<uint8_t> error) = 0;
    virtual bool StartBroadcastDiscovery(int32_t hostId, int32_t broadcastPort, int32_t key, int32_t version, int32_t subversion,
        Bytes* buffer, int32_t size, int32_t timeout, sr::Out<uint8_t> error) = 0;
    // Gives only the sender's address and port. The bytes of the broadcast are fetched by the
    // separate GetBroadcastConnectionMessage call.
    virtual void GetBroadcastConnectionInfo(int32_t hostId, sr::Out<System::String*> address, sr::Out<int32_t> port, sr::Out<uint8_t> error) = 0;
    virtual void GetBroadcastConnectionMessage(int32_t hostId, Bytes* buffer, int32_t bufferSize, sr::Out<int32_t> receivedSize,
        sr::Out<uint8_t> error) = 0;
    // Takes no host, although the start does: it cannot say which host's discovery is to end.
    virtual void StopBroadcastDiscovery() = 0;
    // Neither returns a value nor has an error output, so a caller cannot tell whether the numbers
    // were accepted.
    virtual void SetPacketStat(int32_t direction, int32_t packetStatId, int32_t numMsgs, int32_t numBytes) = 0;
};

// Every operation is the engine transport's, with the same arguments and results.
struct DefaultNetworkTransport : System::Object, INetworkTransport
{
    // Asks the engine each time and keeps no flag of its own, so a start or stop made directly on
    // the engine transport shows here too.
    bool IsStarted() override { return NetworkTransport::get_IsStarted(); }
    int32_t AddHost(HostTopology* topology, int32_t port, System::String* ip) override { return NetworkTransport::AddHost(topology, port, ip); }
    // Keeps the port in last place, as the engine call does.
    int32_t AddHostWithSimulator(HostTopology* topology, int32_t minTimeout, int32_t maxTimeout, int32_t port) override
    {
        return NetworkTransport::AddHostWithSimulator(topology, minTimeout, maxTimeout, port);
    }
    int32_t AddWebsocketHost(HostTopology* topology, int32_t port, System::String* ip) override
    {
        return NetworkTransport::AddWebsocketHost(topology, port, ip);
    }
    int32_t Connect(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::Connect(hostId, address, port, exceptionConnectionId, error);
    }
    void ConnectAsNetworkHost(int32_t hostId, System::String* address, int32_t port, uint64_t network, uint64_t source, uint16_t node,
        sr::Out<uint8_t> error) override
    {
        NetworkTransport::ConnectAsNetworkHost(hostId, address, port, network, source, node, error);
    }
    int32_t ConnectEndPoint(int32_t hostId, EndPoint* endPoint, int32_t exceptionConnectionId, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::ConnectEndPoint(hostId, endPoint, exceptionConnectionId, error);
    }
    int32_t ConnectToNetworkPeer(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId, int32_t relaySlotId,
        uint64_t network, uint64_t source, uint16_t node, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::ConnectToNetworkPeer(hostId, address, port, exceptionConnectionId, relaySlotId, network, source, node, error);
    }
    // The configuration stays behind the error output in both the signature and the forwarded
    // call.
    int32_t ConnectWithSimulator(int32_t hostId, System::String* address, int32_t port, int32_t exceptionConnectionId, sr::Out<uint8_t> error,
        ConnectionSimulatorConfig* config) override
    {
        return NetworkTransport::ConnectWithSimulator(hostId, address, port, exceptionConnectionId, error, config);
    }
    bool Disconnect(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::Disconnect(hostId, connectionId, error);
    }
    // The one operation whose engine counterpart has a different name:
    // EndPointUsesPlatformProtocols.
    bool DoesEndPointUsePlatformProtocols(EndPoint* endPoint) override { return NetworkTransport::EndPointUsesPlatformProtocols(endPoint); }
    void GetBroadcastConnectionInfo(int32_t hostId, sr::Out<System::String*> address, sr::Out<int32_t> port, sr::Out<uint8_t> error) override
    {
        NetworkTransport::GetBroadcastConnectionInfo(hostId, address, port, error);
    }
    void GetBroadcastConnectionMessage(int32_t hostId, Bytes* buffer, int32_t bufferSize, sr::Out<int32_t> receivedSize,
        sr::Out<uint8_t> error) override
    {
        NetworkTransport::GetBroadcastConnectionMessage(hostId, buffer, bufferSize, receivedSize, error);
    }
    void GetConnectionInfo(int32_t hostId, int32_t connectionId, sr::Out<System::String*> address, sr::Out<int32_t> port,
        sr::Out<uint64_t> network, sr::Out<uint16_t> node, sr::Out<uint8_t> error) override
    {
        NetworkTransport::GetConnectionInfo(hostId, connectionId, address, port, network, node, error);
    }
    int32_t GetCurrentRTT(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::GetCurrentRTT(hostId, connectionId, error);
    }
    // Goes to the engine's own parameterless overload, not to the one below with a null
    // configuration, so nothing here depends on how null is treated.
    void Init() override { NetworkTransport::Init(); }
    void Init(GlobalConfig* config) override { NetworkTransport::Init(config); }
    NetworkEventType Receive(sr::Out<int32_t> hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId, Bytes* buffer,
        int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::Receive(hostId, connectionId, channelId, buffer, bufferSize, receivedSize, error);
    }
    NetworkEventType ReceiveFromHost(int32_t hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId, Bytes* buffer,
        int32_t bufferSize, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::ReceiveFromHost(hostId, connectionId, channelId, buffer, bufferSize, receivedSize, error);
    }
    NetworkEventType ReceiveRelayEventFromHost(int32_t hostId, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::ReceiveRelayEventFromHost(hostId, error);
    }
    bool RemoveHost(int32_t hostId) override { return NetworkTransport::RemoveHost(hostId); }
    bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::Send(hostId, connectionId, channelId, buffer, size, error);
    }
    void SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion, sr::Out<uint8_t> error) override
    {
        NetworkTransport::SetBroadcastCredentials(hostId, key, version, subversion, error);
    }
    void SetPacketStat(int32_t direction, int32_t packetStatId, int32_t numMsgs, int32_t numBytes) override
    {
        NetworkTransport::SetPacketStat(direction, packetStatId, numMsgs, numBytes);
    }
    // Stops the engine transport itself, which is reached through static calls. Two forwarder
    // objects therefore act on the same hosts and connections, and a shutdown through one is felt
    // through the other.
    void Shutdown() override { NetworkTransport::Shutdown(); }
    bool StartBroadcastDiscovery(int32_t hostId, int32_t broadcastPort, int32_t key, int32_t version, int32_t subversion, Bytes* buffer,
        int32_t size, int32_t timeout, sr::Out<uint8_t> error) override
    {
        return NetworkTransport::StartBroadcastDiscovery(hostId, broadcastPort, key, version, subversion, buffer, size, timeout, error);
    }
    void StopBroadcastDiscovery() override { NetworkTransport::StopBroadcastDiscovery(); }
};

// The package's transport: read at each call, so a replacement takes effect at once.
struct NetworkTransportSlot
{
    // A script object implementing the interface; a C++ static, so a collector root.
    static inline System::Object* s_Current = nullptr;
    // The interface of s_CastFrom, the object last cast.
    static inline System::Object* s_CastFrom = nullptr;
    // Matches s_Current only while s_CastFrom equals it. After a replacement it still points at
    // the former object until Current() runs, so callers go through Current() and do not read it
    // directly.
    static inline INetworkTransport* s_Cast = nullptr;

    // The current transport; a default one is made on first use.
    static INetworkTransport* Current();
    // Null is accepted and means the default: the next Current() makes a new forwarder. An object
    // without the interface raises System.ArgumentException. The former transport is neither shut
    // down nor told.
    static void Replace(System::Object* transport);
    // Makes a new object at each call and does not install it; Current() does the storing.
    static DefaultNetworkTransport* NewDefaultTransport();
};

// Defines the interface ahead of the class that names it.
void RegisterNetworkTransportInterface(sr::Image* image);
}
