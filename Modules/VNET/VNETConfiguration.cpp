/*
 * Turns the configuration records that callers fill into the prepared copies a host runs with. The
 * setters log a refusal and leave the record alone, but its fields are public, so preparing a
 * configuration checks the acknowledgement width again. Preparing a topology goes through its
 * default configuration and then the special ones, stops at the first failure, and only after that
 * derives the slot, channel and timer totals. The checksum is taken on the way, over bytes in a
 * fixed order, and depends on fields that are settled just before it.
 */
#include "Modules/VNET/VNETConfiguration.h"

#include <algorithm>
#include <cstring>

#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Utilities/CRC32.h"

namespace VNET
{
namespace
{
// Indexed by QosType, so the rows must stay in the order of that enum. Row 10,
// ReliableFragmentedSequenced, has flags 0x0B: reliable 0x01, fragmented 0x02 and sequenced 0x08.
const QosEntry kQosTable[] = {
    {0x00, 3}, {0x02, 6}, {0x08, 4}, {0x01, 5}, {0x03, 8}, {0x09, 6},
    {0x04, 4}, {0x05, 6}, {0x11, 5}, {0x0A, 6}, {0x0B, 8},
};

void NoNetworkEvent(int) {}
void NoReadyForSend(int, int) {}

// High byte first whatever the machine's own order, so that equal values give equal checksums:
// 1500 is 0x05DC and goes in as 05, DC.
void PutBig16(uint32_t& crc, uint16_t value)
{
    const uint8_t bytes[2] = {uint8_t(value >> 8), uint8_t(value)};
    crc = Crc32UpdateBuffer(crc, bytes, 2);
}

void PutBig32(uint32_t& crc, uint32_t value)
{
    const uint8_t bytes[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
    crc = Crc32UpdateBuffer(crc, bytes, 4);
}

// Tests the range itself, because LookupQos would log an error for an unknown type. Such a type
// counts as not reliable, like the Unreliable row LookupQos falls back to.
bool HasReliableChannel(const ConnectionConfig& config)
{
    for (const ChannelEntry& channel : config.channels)
        if (channel.qos < sizeof(kQosTable) / sizeof(kQosTable[0]) && (kQosTable[channel.qos].flags & kQosReliable))
            return true;
    return false;
}
}

const QosEntry& LookupQos(uint8_t type)
{
    if (type >= sizeof(kQosTable) / sizeof(kQosTable[0]))
    {
        ErrorStringMsg("Error: wrong qos type: {%d} Unreliable will use instead", type);
        return kQosTable[0];
    }
    return kQosTable[type];
}

bool ConnectionConfig::SetPacketSize(uint16_t size)
{
    if (size < kMinPacketSize)
    {
        ErrorStringMsg("Packet size {%d} is too small, min MTU {%d}", size, kMinPacketSize);
        return false;
    }
    PacketSize = size;
    return true;
}

bool ConnectionConfig::SetAcksType(uint8_t acksType)
{
    if (acksType > kMaxAcksType)
    {
        ErrorStringMsg("Acks type {%d} is out of range, allowed values are 1 to {%d}", acksType, kMaxAcksType);
        return false;
    }
    if (acksType == 0 && HasReliableChannel(*this))
    {
        ErrorString("Acks type {0} cannot serve reliable channels, they need acknowledgements");
        return false;
    }
    AcksType = acksType;
    return true;
}

uint8_t ConnectionConfig::AddChannel(uint8_t qos)
{
    if (channels.size() >= kMaxChannels - 1)
    {
        ErrorString("exceeded channel limit, maximum allowed channels is 255");
        return 0;
    }
    channels.push_back({qos, 0});
    if (LookupQos(qos).flags & kQosReliable)
    {
        hasReliable = 1;
        // Keeps the rule SetAcksType enforces from the other side: a reliable channel never joins
        // a record with width 0. A width chosen earlier stays.
        if (AcksType == 0)
            AcksType = 1;
    }
    return uint8_t(channels.size() - 1);
}

bool ConnectionConfig::MakeChannelsSharedOrder(const uint8_t* channelNumbers, int count)
{
    if (channelNumbers == nullptr || count <= 0)
    {
        ErrorString("Empty channels list for order sharing channel");
        return false;
    }
    // The whole list is checked before any channel is marked, so a refusal at its last number
    // leaves the record unchanged.
    for (int i = 0; i < count; ++i)
    {
        const uint8_t number = channelNumbers[i];
        if (number >= channels.size())
        {
            ErrorStringMsg("Channel num out of range max channel {%d} requested channel {%d}", int(channels.size()) - 1, number);
            return false;
        }
        const uint8_t qos = channels[number].qos;
        // Any flag besides reliable refuses the channel: Unreliable (0x00) and Reliable (0x01)
        // pass, while AllCost (0x11) still has 0x10 after the mask.
        if (LookupQos(qos).flags & ~kQosReliable)
        {
            ErrorStringMsg("Only reliable and unreliable channels are allowed to share order; but for channel {%d} qos is {%d}", number, qos);
            return false;
        }
        // A number twice in one list would join its group twice.
        bool repeated = channels[number].sharedOrder != 0;
        // The marks are set only after this loop, so they cannot show a repeat within the list. In
        // {2, 5, 2} the last entry is caught at i = 2, j = 0.
        for (int j = 0; j < i && !repeated; ++j)
            repeated = channelNumbers[j] == number;
        if (repeated)
        {
            ErrorStringMsg("Channel {%d} has been already added", number);
            return false;
        }
    }
    for (int i = 0; i < count; ++i)
        channels[channelNumbers[i]].sharedOrder = 1;
    sharedOrderGroups.emplace_back(channelNumbers, channelNumbers + count);
    return true;
}

int ConnectionConfig::SetPath(char (&field)[kPathCapacity], const char* text)
{
    // Null or empty text counts as success and leaves an earlier path in place.
    if (text == nullptr || text[0] == 0)
        return 0;
    // The scan stops at the capacity, however long the text is. 1023 characters fit with their
    // NUL; 1024 are refused.
    const size_t length = strnlen(text, kPathCapacity);
    if (length >= size_t(kPathCapacity))
        return kPathCapacity;
    std::memcpy(field, text, length + 1);
    return 0;
}

uint16_t HostTopology::AddSpecialConnectionConfig(const ConnectionConfig& config)
{
    // The number returned is 16 bits wide: past that the configuration is refused
    // instead of being appended under a number that wrapped.
    if (specialConfigs.size() >= 65535)
    {
        ErrorString("exceeded special config limit, maximum allowed channels is 65535");
        return 0;
    }
    specialConfigs.push_back(config);
    // Read after the append, so the number is the index plus one, which is also the slot Host
    // gives this configuration.
    return uint16_t(specialConfigs.size());
}

void GlobalConfig::Check()
{
    if (networkEvent == nullptr)
        networkEvent = &NoNetworkEvent;
    if (readyForSend == nullptr)
        readyForSend = &NoReadyForSend;
    if (ThreadPoolSize > 1)
    {
        WarningString("Worker thread pool size can be > 1 only for server platforms: Win, OSX or Linux");
        ThreadPoolSize = 1;
    }
    ThreadPoolSize = 1;
    if (MaxHosts >= 256)
    {
        ErrorStringMsg("maximum hosts should be <= %d", 255);
        MaxHosts = 255;
    }
    // The timer wheel divides its span by its resolution.
    if (MinTimerTimeout == 0)
    {
        ErrorStringMsg("Timer resolution {%d} is out of range, it will be {%d}", 0, 1);
        MinTimerTimeout = 1;
    }
    // Has to follow the correction of the resolution: with both at 0, the resolution becomes 1
    // first and the span is then raised to 1 as well.
    if (MaxTimerTimeout < MinTimerTimeout)
    {
        ErrorStringMsg("Timer span {%u} is shorter than its resolution and will be {%u}", MaxTimerTimeout, MinTimerTimeout);
        MaxTimerTimeout = MinTimerTimeout;
    }
    // A reactor that wakes without sleeping spins a core.
    if (ThreadAwakeTimeout == 0)
        ThreadAwakeTimeout = 1;
}

// The order of the updates is part of the result: moving a field changes the checksum of every
// configuration. hasReliable must be current before the call.
uint32_t ConfigurationChecksum(const ConnectionConfig& config)
{
    uint32_t crc = Crc32Init();
    for (const ChannelEntry& channel : config.channels)
        crc = Crc32UpdateBuffer(crc, &channel.qos, 1);
    PutBig16(crc, config.PacketSize);
    PutBig16(crc, config.FragmentSize);
    for (uint32_t timer : {config.ResendTimeout, config.DisconnectTimeout, config.ConnectTimeout, config.PingTimeout,
             config.ReducedPingTimeout, config.RelayRetryInterval, config.RelayKeepAliveInterval, config.AllCostTimeout})
        PutBig32(crc, timer);
    // The width counts only with a reliable channel, but the second byte looks at AcksType alone:
    // width 2 without a reliable channel gives 0, 1.
    const uint8_t tail[3] = {uint8_t(config.hasReliable ? config.AcksType : 0), uint8_t(config.AcksType == 2 ? 1 : 0),
        config.UsePlatformSpecificProtocols};
    crc = Crc32UpdateBuffer(crc, tail, 3);
    return Crc32Finish(crc);
}

bool PreparedConnectionConfig::Prepare(const ConnectionConfig& source)
{
    config = source;
    // Zero asks for a derived rate, one full packet per MinUpdateTimeout: 1500 * 1000 / 10 =
    // 150000. The inner test avoids a division by zero.
    if (config.InitialBandwidth == 0)
        config.InitialBandwidth = config.MinUpdateTimeout == 0 ? 0 : uint32_t(config.PacketSize) * 1000u / config.MinUpdateTimeout;
    channelCount = uint8_t(config.channels.size());
    channelQos.clear();
    for (const ChannelEntry& channel : config.channels)
        channelQos.push_back(channel.qos);
    const bool reliable = HasReliableChannel(config);
    if (reliable && (config.AcksType == 0 || config.AcksType > kMaxAcksType))
    {
        ErrorStringMsg("Acks type {%d} cannot serve reliable channels, they need acknowledgements", config.AcksType);
        return false;
    }
    config.hasReliable = reliable ? 1 : 0;
    // Comes after hasReliable is set, which the checksum reads, and before AcksType is cleared
    // below, which would change its second tail byte.
    checksum = __builtin_bswap32(ConfigurationChecksum(config));
    if (!reliable)
        config.AcksType = 0;
    // The update interval is added on top of the longest timeout: with the defaults, 5000 + 10 =
    // 5010.
    longestTimer = std::max({config.ResendTimeout, config.DisconnectTimeout, config.ConnectTimeout, config.PingTimeout,
                       config.ReducedPingTimeout, config.RelayRetryInterval, config.RelayKeepAliveInterval, config.AllCostTimeout})
                   + config.MinUpdateTimeout;
    return true;
}

bool PreparedHostTopology::Prepare(const HostTopology& topology)
{
    defaultConnectionCount = topology.defaultConnectionCount;
    if (!defaultConfig.Prepare(topology.defaultConfig))
        return false;
    specialConfigs.assign(topology.specialConfigs.size(), PreparedConnectionConfig());
    for (size_t i = 0; i < topology.specialConfigs.size(); ++i)
        if (!specialConfigs[i].Prepare(topology.specialConfigs[i]))
            return false;
    // Slot 0 is the extra one, then come the special connections, then the default ones: 2 special
    // and 10 default connections make 13 slots.
    connectionSlotCount = uint32_t(defaultConnectionCount) + uint32_t(specialConfigs.size()) + 1;
    // Slot 0 runs on the default configuration too, hence the plus one: 10 default connections of
    // 3 channels count 33 before the special ones are added.
    totalChannelCount = (uint32_t(defaultConnectionCount) + 1) * defaultConfig.channelCount;
    longestTimer = defaultConfig.longestTimer;
    largestPacketSize = defaultConfig.config.PacketSize;
    smallestMinUpdateTimeout = defaultConfig.config.MinUpdateTimeout;
    for (const PreparedConnectionConfig& special : specialConfigs)
    {
        totalChannelCount += special.channelCount;
        longestTimer = std::max(longestTimer, special.longestTimer);
        largestPacketSize = std::max(largestPacketSize, special.config.PacketSize);
        smallestMinUpdateTimeout = std::min(smallestMinUpdateTimeout, special.config.MinUpdateTimeout);
    }
    return true;
}
}
