#pragma once
// The single entry point of the datagram transport for script code: a table of
// hosts by id, each call checked against it before it reaches its host. Every
// refusal is logged and reported through the error byte and the result; no call
// throws. Host ids are table indices; the id of a removed host is given to the
// next host added.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Modules/VNET/VNETConfiguration.h"
#include "Modules/VNET/VNETVirtualUserHost.h"
#include "Modules/VNET/VNETReactor.h"

namespace VNET
{
class NetLibraryManager
{
public:
    // The configuration is checked and copied; null takes the defaults.
    explicit NetLibraryManager(const GlobalConfig* config = nullptr);
    ~NetLibraryManager();
    NetLibraryManager(const NetLibraryManager&) = delete;
    NetLibraryManager& operator=(const NetLibraryManager&) = delete;

    bool IsInitialised() const { return m_Initialised; }
    const GlobalConfig& GetConfig() const { return m_Config; }
    uint16_t GetMaxPacketSize() const { return m_Config.MaxPacketSize; }

    // The new host's id, or -1.
    int AddHost(const HostTopology& topology, const char* address, uint16_t port);
    // Web-socket hosts do not exist here: always -1.
    int AddWsHost(const HostTopology& topology, uint16_t port, const char* address);
    bool RemoveHost(int hostId);

    uint16_t Connect(int hostId, const char* address, uint16_t port, uint16_t exceptionId, uint8_t& error);
    uint16_t ConnectSockAddr(int hostId, const uint8_t* address, int length, uint16_t exceptionId, uint8_t& error);
    uint16_t ConnectWithSimulator(int hostId, const char* address, uint16_t port, uint16_t exceptionId, uint8_t& error,
        const ConnectionSimulatorConfig* simulator);
    // Relay networks: the host joins one as its node, or connects to one of its nodes through the relay.
    void ConnectAsNetworkHost(int hostId, const char* address, uint16_t port, uint64_t network, uint64_t source, uint16_t node,
        uint8_t& error);
    // A non-zero rate and bucket factor pace the connection instead of its configuration.
    uint16_t ConnectToNetworkPeer(int hostId, const char* address, uint16_t port, uint16_t exceptionId, uint16_t remoteNode,
        uint64_t network, uint64_t source, uint16_t node, float bucketFactor, uint32_t bytesPerSec, uint8_t& error);
    EventType ReceiveRelayEventFromHost(int hostId, uint8_t& error);
    bool Disconnect(int hostId, uint16_t connectionId, uint8_t& error);
    bool Send(int hostId, uint16_t connectionId, uint8_t channel, const void* data, int length, uint8_t& error);
    // The next event of any host, visiting the hosts round-robin.
    EventType PopData(int& hostId, uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size, size_t& received,
        uint8_t& error);
    EventType PopDataFromHost(int hostId, uint16_t& connectionId, uint8_t& channel, void* buffer, size_t size,
        size_t& received, uint8_t& error);
    uint32_t GetCurrentRTT(int hostId, uint16_t connectionId, uint8_t& error);
    // The peer's address text (at most 255 characters); relayed connections do
    // not exist here, so the network id is all ones and the node id 0.
    std::string GetConnectionInfo(int hostId, uint16_t connectionId, uint16_t& port, uint64_t& networkId, uint16_t& nodeId,
        uint8_t& error);

    bool StartBroadcastDiscovery(int hostId, int port, int32_t key, int32_t version, int32_t subversion, const void* data,
        int length, uint32_t interval, uint8_t& error, const std::vector<std::string>* addresses = nullptr);
    void StopBroadcastDiscovery();
    void SetBroadcastCredentials(int hostId, int32_t key, int32_t version, int32_t subversion, uint8_t& error);
    std::string GetBroadcastConnectionInfo(int hostId, uint16_t& port, uint8_t& error);
    void GetBroadcastConnectionMessage(int hostId, void* buffer, size_t size, size_t& received, uint8_t& error);

    // The host of an id that passes the checks, else null (logged).
    VirtualUserHost* CheckHost(int hostId);

private:
    struct Entry
    {
        std::unique_ptr<VirtualUserHost> host;
        // 0 free, 1 active.
        int state = 0;
    };
    GlobalConfig m_Config;
    // One thread serves every host; it outlives them.
    std::unique_ptr<Reactor> m_Reactor;
    std::vector<Entry> m_Hosts;
    size_t m_UsedLength = 0;
    size_t m_PopStart = 0;
    int m_DiscoveryHost = -1;
    bool m_Initialised = false;
};
}
