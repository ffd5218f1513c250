#pragma once
// The datagram transport's configuration records as script code fills them, and
// the prepared copies hosts run with. Setters that can refuse a value log why and
// leave the record as it was; the global configuration is clamped when a library
// starts. Two configurations with the same checksum agree on everything the wire
// depends on (channels, sizes, timers, acknowledgement width).
#include <cstdint>
#include <vector>

namespace VNET
{
enum QosType : uint8_t
{
    Unreliable = 0,
    UnreliableFragmented = 1,
    UnreliableSequenced = 2,
    Reliable = 3,
    ReliableFragmented = 4,
    ReliableSequenced = 5,
    StateUpdate = 6,
    ReliableStateUpdate = 7,
    AllCost = 8,
    UnreliableFragmentedSequenced = 9,
    ReliableFragmentedSequenced = 10,
};

enum QosFlags : uint8_t
{
    kQosReliable = 0x01,
    kQosFragmented = 0x02,
    kQosStateUpdate = 0x04,
    kQosSequenced = 0x08,
    kQosAllCost = 0x10,
};

struct QosEntry
{
    uint8_t flags;
    // The largest per-message overhead a sender reserves for the type.
    uint8_t headerSize;
};

// Types above the table log an error and behave as Unreliable.
const QosEntry& LookupQos(uint8_t type);

constexpr uint16_t kMinPacketSize = 38;
constexpr int kMaxChannels = 255;
constexpr int kPathCapacity = 1024;
constexpr int kMaxAcksType = 4;

struct ChannelEntry
{
    uint8_t qos = 0;
    uint8_t sharedOrder = 0;
};

struct ConnectionConfig
{
    uint16_t PacketSize = 1500;
    uint16_t FragmentSize = 500;
    uint32_t ResendTimeout = 1200;
    uint32_t DisconnectTimeout = 2000;
    uint32_t ConnectTimeout = 2000;
    uint32_t PingTimeout = 500;
    uint32_t ReducedPingTimeout = 100;
    uint32_t RelayRetryInterval = 5000;
    uint32_t RelayKeepAliveInterval = 5000;
    uint32_t AllCostTimeout = 20;
    uint8_t AcksType = 0;
    uint8_t hasReliable = 0;
    uint8_t UsePlatformSpecificProtocols = 0;
    uint8_t NetworkDropThreshold = 5;
    uint8_t OverflowDropThreshold = 5;
    uint8_t MaxConnectionAttempt = 10;
    uint32_t AckDelay = 33;
    uint32_t SendDelay = 10;
    uint32_t MinUpdateTimeout = 10;
    uint16_t MaxCombinedReliableMessageSize = 100;
    uint16_t MaxCombinedReliableMessageCount = 10;
    uint16_t MaxSentMessageQueueSize = 1024;
    uint32_t InitialBandwidth = 150000;
    float BandwidthPeakFactor = 2.0f;
    uint16_t WebSocketReceiveBufferMaxSize = 0;
    uint32_t UdpSocketReceiveBufferMaxSize = 0;
    char SSLCertFilePath[kPathCapacity] = {};
    char SSLPrivateKeyFilePath[kPathCapacity] = {};
    char SSLCAFilePath[kPathCapacity] = {};
    std::vector<ChannelEntry> channels;
    std::vector<std::vector<uint8_t>> sharedOrderGroups;

    bool SetPacketSize(uint16_t size);
    // A connection with a reliable channel needs acknowledgements: 0 is refused
    // then, and so is a width beyond what the packet header can carry.
    bool SetAcksType(uint8_t acksType);
    // The channel's number; 0 without adding once 254 channels exist.
    uint8_t AddChannel(uint8_t qos);
    bool MakeChannelsSharedOrder(const uint8_t* channelNumbers, int count);
    // 0, or kPathCapacity (field unchanged) when the text and its NUL do not fit.
    static int SetPath(char (&field)[kPathCapacity], const char* text);
};

struct HostTopology
{
    HostTopology(const ConnectionConfig& defaultConfig, uint16_t defaultConnections)
        : defaultConnectionCount(defaultConnections), defaultConfig(defaultConfig)
    {
    }
    uint16_t defaultConnectionCount;
    uint16_t ReceivedMessagePoolSize = 1024;
    uint16_t SentMessagePoolSize = 1024;
    float MessagePoolSizeGrowthFactor = 0.75f;
    ConnectionConfig defaultConfig;
    std::vector<ConnectionConfig> specialConfigs;

    // The number of special configurations (the first is 1).
    uint16_t AddSpecialConnectionConfig(const ConnectionConfig& config);
};

typedef void (*NetworkEventCallback)(int hostId);
typedef void (*ReadyForSendCallback)(int hostId, int connectionId);

struct GlobalConfig
{
    uint32_t ThreadAwakeTimeout = 10;
    uint8_t ReactorModel = 0;
    uint16_t ReactorMaximumReceivedMessages = 1024;
    uint16_t ReactorMaximumSentMessages = 1024;
    uint16_t MaxPacketSize = 2000;
    uint16_t MaxHosts = 16;
    uint8_t ThreadPoolSize = 1;
    uint32_t MinTimerTimeout = 1;
    uint32_t MaxTimerTimeout = 12000;
    uint32_t MinNetSimulatorTimeout = 1;
    uint32_t MaxNetSimulatorTimeout = 12000;
    NetworkEventCallback networkEvent = nullptr;
    ReadyForSendCallback readyForSend = nullptr;

    // The corrections a starting library makes: no-op callbacks, one worker, at
    // most 255 hosts, and a timer wheel that has a resolution and a span.
    void Check();
};

struct ConnectionSimulatorConfig
{
    int32_t values[4] = {};
    float real = 0.0f;
};

// The CRC-32 over the wire-relevant fields, in the order the peers agree on.
uint32_t ConfigurationChecksum(const ConnectionConfig& config);

struct PreparedConnectionConfig
{
    // False (logged) when the configuration cannot run: a reliable channel
    // without acknowledgements.
    bool Prepare(const ConnectionConfig& source);

    ConnectionConfig config;
    uint8_t channelCount = 0;
    std::vector<uint8_t> channelQos;
    // Kept byte-swapped, so that written in native order it goes out big-endian.
    uint32_t checksum = 0;
    uint32_t longestTimer = 0;
};

struct PreparedHostTopology
{
    bool Prepare(const HostTopology& topology);

    uint16_t defaultConnectionCount = 0;
    PreparedConnectionConfig defaultConfig;
    std::vector<PreparedConnectionConfig> specialConfigs;
    uint32_t connectionSlotCount = 0;
    uint32_t totalChannelCount = 0;
    uint32_t longestTimer = 0;
    uint16_t largestPacketSize = 0;
    uint32_t smallestMinUpdateTimeout = 0;
};

// The receive window of a connection: 32 per acknowledgement word plus two.
inline int WindowSize(uint8_t acksType)
{
    return acksType >= 1 && acksType <= kMaxAcksType ? 32 * acksType + 2 : 128;
}
}
