/*
 * Holds the script-side network settings and sends them to native records through internal calls.
 * Some setters check values at once; HostTopology validates a whole ConnectionConfig and keeps a
 * deep copy, so later edits to the original do not reach it. The connection, topology and global
 * mirrors first create a native handle and then send the settings over in Fill, which needs that
 * handle; if Fill raises, the handle is destroyed again. The simulator mirror passes all its
 * values at creation instead. Data flows one way, from settings object to mirror to native record.
 */
#include "ScriptAPI/VNETModule/TransportConfiguration.h"

#include <string>

#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Bindings.h"
#include "ScriptAPI/CoreModule/Debug.h"

namespace SedgeEngine::Networking
{
namespace
{
using System::String;
using Handle = void*;
using Self = ScriptObjectPtr;

// The four macros join a type prefix and a member signature by literal concatenation, so sig has
// to be a string literal. AddChannel, for example, becomes
// "SedgeEngine.Networking.ConnectionConfigInternal::AddChannel(System.Int32)", the full name the
// call is looked up by.
#define SEDGE_VNET_CONFIG_CALL(sig) "SedgeEngine.Networking.ConnectionConfigInternal::" sig
#define SEDGE_VNET_TOPOLOGY_CALL(sig) "SedgeEngine.Networking.HostTopologyInternal::" sig
#define SEDGE_VNET_GLOBAL_CALL(sig) "SedgeEngine.Networking.GlobalConfigInternal::" sig
#define SEDGE_VNET_SIMULATOR_CALL(sig) "SedgeEngine.Networking.ConnectionSimulatorConfigInternal::" sig

// In the tables below, an instance member takes the mirror object as an extra leading Self that
// its signature text does not list, while the static InternalCreate and InternalDestroy members
// take only what the text lists. The C++ argument types must match the script types in width, such
// as uint16_t for System.UInt16, because nothing here converts between them. At a call site the
// first pair of parentheses yields the function and the second one calls it.
sr::InternalCall<Handle (*)()> s_ConfigCreate(SEDGE_VNET_CONFIG_CALL("InternalCreate()"));
sr::InternalCall<void (*)(Handle)> s_ConfigDestroy(SEDGE_VNET_CONFIG_CALL("InternalDestroy(System.IntPtr)"));
sr::InternalCall<uint8_t (*)(Self, int32_t)> s_ConfigAddChannel(SEDGE_VNET_CONFIG_CALL("AddChannel(System.Int32)"));
sr::InternalCall<bool (*)(Self, uint16_t)> s_ConfigSetPacketSize(SEDGE_VNET_CONFIG_CALL("SetPacketSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_ConfigFragmentSize(SEDGE_VNET_CONFIG_CALL("set_FragmentSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigResendTimeout(SEDGE_VNET_CONFIG_CALL("set_ResendTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigDisconnectTimeout(SEDGE_VNET_CONFIG_CALL("set_DisconnectTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigConnectTimeout(SEDGE_VNET_CONFIG_CALL("set_ConnectTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigMinUpdateTimeout(SEDGE_VNET_CONFIG_CALL("set_MinUpdateTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigPingTimeout(SEDGE_VNET_CONFIG_CALL("set_PingTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigReducedPingTimeout(SEDGE_VNET_CONFIG_CALL("set_ReducedPingTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigAllCostTimeout(SEDGE_VNET_CONFIG_CALL("set_AllCostTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint8_t)> s_ConfigNetworkDropThreshold(SEDGE_VNET_CONFIG_CALL("set_NetworkDropThreshold(System.Byte)"));
sr::InternalCall<void (*)(Self, uint8_t)> s_ConfigOverflowDropThreshold(SEDGE_VNET_CONFIG_CALL("set_OverflowDropThreshold(System.Byte)"));
sr::InternalCall<void (*)(Self, uint8_t)> s_ConfigMaxConnectionAttempt(SEDGE_VNET_CONFIG_CALL("set_MaxConnectionAttempt(System.Byte)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigAckDelay(SEDGE_VNET_CONFIG_CALL("set_AckDelay(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigSendDelay(SEDGE_VNET_CONFIG_CALL("set_SendDelay(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_ConfigCombinedSize(SEDGE_VNET_CONFIG_CALL("set_MaxCombinedReliableMessageSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_ConfigCombinedCount(SEDGE_VNET_CONFIG_CALL("set_MaxCombinedReliableMessageCount(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_ConfigSentQueue(SEDGE_VNET_CONFIG_CALL("set_MaxSentMessageQueueSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint8_t)> s_ConfigAcksType(SEDGE_VNET_CONFIG_CALL("set_AcksType(System.Byte)"));
sr::InternalCall<void (*)(Self, bool)> s_ConfigPlatformProtocols(SEDGE_VNET_CONFIG_CALL("set_UsePlatformSpecificProtocols(System.Boolean)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigInitialBandwidth(SEDGE_VNET_CONFIG_CALL("set_InitialBandwidth(System.UInt32)"));
sr::InternalCall<void (*)(Self, float)> s_ConfigPeakFactor(SEDGE_VNET_CONFIG_CALL("set_BandwidthPeakFactor(System.Single)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_ConfigWsBuffer(SEDGE_VNET_CONFIG_CALL("set_WebSocketReceiveBufferMaxSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_ConfigUdpBuffer(SEDGE_VNET_CONFIG_CALL("set_UdpSocketReceiveBufferMaxSize(System.UInt32)"));
sr::InternalCall<int32_t (*)(Self, String*)> s_ConfigCertPath(SEDGE_VNET_CONFIG_CALL("SetSSLCertFilePath(System.String)"));
sr::InternalCall<int32_t (*)(Self, String*)> s_ConfigKeyPath(SEDGE_VNET_CONFIG_CALL("SetSSLPrivateKeyFilePath(System.String)"));
sr::InternalCall<int32_t (*)(Self, String*)> s_ConfigCAPath(SEDGE_VNET_CONFIG_CALL("SetSSLCAFilePath(System.String)"));
sr::InternalCall<void (*)(Self, sr::Array<uint8_t>*)> s_ConfigSharedOrder(SEDGE_VNET_CONFIG_CALL("MakeChannelsSharedOrder(System.Byte[])"));

// The creation call is static, so its Self argument is the mirror of the default connection
// configuration, not the topology being made. That mirror must therefore be built first.
sr::InternalCall<Handle (*)(Self, int32_t)> s_TopologyCreate(
    SEDGE_VNET_TOPOLOGY_CALL("InternalCreate(SedgeEngine.Networking.ConnectionConfigInternal,System.Int32)"));
sr::InternalCall<void (*)(Handle)> s_TopologyDestroy(SEDGE_VNET_TOPOLOGY_CALL("InternalDestroy(System.IntPtr)"));
sr::InternalCall<uint16_t (*)(Self, Self)> s_TopologyAddSpecial(
    SEDGE_VNET_TOPOLOGY_CALL("AddSpecialConnectionConfig(SedgeEngine.Networking.ConnectionConfigInternal)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_TopologyReceivedPool(SEDGE_VNET_TOPOLOGY_CALL("set_ReceivedMessagePoolSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_TopologySentPool(SEDGE_VNET_TOPOLOGY_CALL("set_SentMessagePoolSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, float)> s_TopologyGrowth(SEDGE_VNET_TOPOLOGY_CALL("set_MessagePoolSizeGrowthFactor(System.Single)"));

sr::InternalCall<Handle (*)()> s_GlobalCreate(SEDGE_VNET_GLOBAL_CALL("InternalCreate()"));
sr::InternalCall<void (*)(Handle)> s_GlobalDestroy(SEDGE_VNET_GLOBAL_CALL("InternalDestroy(System.IntPtr)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_GlobalAwake(SEDGE_VNET_GLOBAL_CALL("set_ThreadAwakeTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint8_t)> s_GlobalReactorModel(SEDGE_VNET_GLOBAL_CALL("set_ReactorModel(System.Byte)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_GlobalReceived(SEDGE_VNET_GLOBAL_CALL("set_ReactorMaximumReceivedMessages(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_GlobalSent(SEDGE_VNET_GLOBAL_CALL("set_ReactorMaximumSentMessages(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_GlobalPacketSize(SEDGE_VNET_GLOBAL_CALL("set_MaxPacketSize(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint16_t)> s_GlobalMaxHosts(SEDGE_VNET_GLOBAL_CALL("set_MaxHosts(System.UInt16)"));
sr::InternalCall<void (*)(Self, uint8_t)> s_GlobalPoolSize(SEDGE_VNET_GLOBAL_CALL("set_ThreadPoolSize(System.Byte)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_GlobalMinTimer(SEDGE_VNET_GLOBAL_CALL("set_MinTimerTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_GlobalMaxTimer(SEDGE_VNET_GLOBAL_CALL("set_MaxTimerTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_GlobalMinSimulator(SEDGE_VNET_GLOBAL_CALL("set_MinNetSimulatorTimeout(System.UInt32)"));
sr::InternalCall<void (*)(Self, uint32_t)> s_GlobalMaxSimulator(SEDGE_VNET_GLOBAL_CALL("set_MaxNetSimulatorTimeout(System.UInt32)"));

sr::InternalCall<Handle (*)(int32_t, int32_t, int32_t, int32_t, float)> s_SimulatorCreate(
    SEDGE_VNET_SIMULATOR_CALL("InternalCreate(System.Int32,System.Int32,System.Int32,System.Int32,System.Single)"));
sr::InternalCall<void (*)(Handle)> s_SimulatorDestroy(SEDGE_VNET_SIMULATOR_CALL("InternalDestroy(System.IntPtr)"));

// Marked as not returning, so callers can use it as a guard without an else or a return after it.
// The text is a std::string so that a message can include the refused number.
[[noreturn]] void OutOfRange(const char* parameter, const std::string& text)
{
    sr::Raise<System::ArgumentOutOfRangeException>(parameter, text.c_str());
}

// A channel index travels as one byte, which gives 256 distinct values, 0 to 255.
constexpr int32_t kMaxChannels = 256;
constexpr int32_t kPlatformWithSpecificProtocols = 25;
}

ChannelQos::ChannelQos(ChannelQos* channel)
{
    if (channel == nullptr)
        sr::Raise<System::ArgumentNullException>("channel", "channel is not defined");
    m_Type = channel->m_Type;
    // The mark is copied along with the type, so that a copied configuration still refuses to put
    // this channel into a second shared order group.
    m_BelongsSharedOrderChannel = channel->m_BelongsSharedOrderChannel;
}

// The defaults pass Validate as far as sizes go: the fragment size of 500 is below 1440 - 128 =
// 1312. A new configuration has no channels and no shared order groups; they have to be added
// through AddChannel and MakeChannelsSharedOrder, in that order.
ConnectionConfig::ConnectionConfig()
{
    m_PacketSize = 1440;
    m_FragmentSize = 500;
    m_ResendTimeout = 1200;
    m_DisconnectTimeout = 2000;
    m_ConnectTimeout = 2000;
    m_MinUpdateTimeout = 10;
    m_PingTimeout = 500;
    m_ReducedPingTimeout = 100;
    m_AllCostTimeout = 20;
    m_NetworkDropThreshold = 5;
    m_OverflowDropThreshold = 5;
    m_MaxConnectionAttempt = 10;
    m_AckDelay = 33;
    m_SendDelay = 10;
    m_MaxCombinedReliableMessageSize = 100;
    m_MaxCombinedReliableMessageCount = 10;
    m_MaxSentMessageQueueSize = 512;
    m_AcksType = ConnectionAcksType::Acks32;
    m_UsePlatformSpecificProtocols = false;
    // Zero stands for "not chosen" and is replaced when the configuration is copied, so this
    // object itself keeps reporting zero.
    m_InitialBandwidth = 0;
    m_BandwidthPeakFactor = 2.0f;
    m_WebSocketReceiveBufferMaxSize = 0;
    m_UdpSocketReceiveBufferMaxSize = 0;
    m_SSLCertFilePath = nullptr;
    m_SSLPrivateKeyFilePath = nullptr;
    m_SSLCAFilePath = nullptr;
    m_Channels = sr::New<System::Collections::Generic::List<ChannelQos*>>();
    m_SharedOrderChannels = sr::New<System::Collections::Generic::List<ByteList*>>();
}

// Makes an independent snapshot: numbers are copied, and the channel and group lists are rebuilt
// with new elements. A new field has to be added here as well, or a topology, which stores only
// copies, would lose its value. Nothing is validated here; HostTopology does that before it
// copies.
ConnectionConfig::ConnectionConfig(ConnectionConfig* config)
{
    if (config == nullptr)
        sr::Raise<System::ArgumentNullException>("config", "config is not defined");
    m_PacketSize = config->m_PacketSize;
    m_FragmentSize = config->m_FragmentSize;
    m_ResendTimeout = config->m_ResendTimeout;
    m_DisconnectTimeout = config->m_DisconnectTimeout;
    m_ConnectTimeout = config->m_ConnectTimeout;
    m_MinUpdateTimeout = config->m_MinUpdateTimeout;
    m_PingTimeout = config->m_PingTimeout;
    m_ReducedPingTimeout = config->m_ReducedPingTimeout;
    m_AllCostTimeout = config->m_AllCostTimeout;
    m_NetworkDropThreshold = config->m_NetworkDropThreshold;
    m_OverflowDropThreshold = config->m_OverflowDropThreshold;
    m_MaxConnectionAttempt = config->m_MaxConnectionAttempt;
    m_AckDelay = config->m_AckDelay;
    m_SendDelay = config->m_SendDelay;
    m_MaxCombinedReliableMessageSize = config->m_MaxCombinedReliableMessageSize;
    m_MaxCombinedReliableMessageCount = config->m_MaxCombinedReliableMessageCount;
    m_MaxSentMessageQueueSize = config->m_MaxSentMessageQueueSize;
    m_AcksType = config->m_AcksType;
    m_UsePlatformSpecificProtocols = config->m_UsePlatformSpecificProtocols;
    // With the defaults of 1440 bytes and an update every 10 ms, a zero becomes 1440 * 1000 / 10 =
    // 144000 bytes per second. The division relies on set_MinUpdateTimeout having refused zero.
    // Even a packet size of 65535 gives a product of 65535000, well within 32 bits.
    m_InitialBandwidth = config->m_InitialBandwidth;
    // A copy without a bandwidth gets the rate of one full packet per update.
    if (m_InitialBandwidth == 0)
        m_InitialBandwidth = uint32_t(m_PacketSize) * 1000u / m_MinUpdateTimeout;
    m_BandwidthPeakFactor = config->m_BandwidthPeakFactor;
    m_WebSocketReceiveBufferMaxSize = config->m_WebSocketReceiveBufferMaxSize;
    m_UdpSocketReceiveBufferMaxSize = config->m_UdpSocketReceiveBufferMaxSize;
    // Only the string references are copied; script strings are immutable, so sharing them does
    // not tie the two configurations together.
    m_SSLCertFilePath = config->m_SSLCertFilePath;
    m_SSLPrivateKeyFilePath = config->m_SSLPrivateKeyFilePath;
    m_SSLCAFilePath = config->m_SSLCAFilePath;
    // Channels are copied in order because a channel's position in the list is its index, and the
    // shared order groups refer to channels by that index.
    m_Channels = sr::New<System::Collections::Generic::List<ChannelQos*>>();
    for (int32_t i = 0; i < config->m_Channels->get_Count(); ++i)
        m_Channels->Add(sr::New<ChannelQos>(config->m_Channels->get_Item(i)));
    m_SharedOrderChannels = sr::New<System::Collections::Generic::List<ByteList*>>();
    for (int32_t i = 0; i < config->m_SharedOrderChannels->get_Count(); ++i)
    {
        // Each group gets a list of its own; adding the source's list directly would let both
        // configurations change the same group.
        ByteList* group = sr::New<ByteList>();
        group->AddRange(config->m_SharedOrderChannels->get_Item(i));
        m_SharedOrderChannels->Add(group);
    }
}

// Zero is refused because the copy constructor divides by this value when it derives the initial
// bandwidth.
void ConnectionConfig::set_MinUpdateTimeout(uint32_t value)
{
    if (value == 0)
        OutOfRange("MinUpdateTimeout", "Minimal update timeout should be > 0");
    m_MinUpdateTimeout = value;
}

void ConnectionConfig::set_UsePlatformSpecificProtocols(bool value)
{
    // Only turning the option on depends on the platform; setting it to false succeeds everywhere.
    if (value && int32_t(Application::get_platform()) != kPlatformWithSpecificProtocols)
        OutOfRange("UsePlatformSpecificProtocols", "Platform specific protocols are not supported on this platform");
    m_UsePlatformSpecificProtocols = value;
}

// Appends a channel and returns its index, the number later used in GetChannel and in shared order
// groups. The first channel gets 0, and there is no duplicate check, so several channels may have
// the same type.
uint8_t ConnectionConfig::AddChannel(QosType value)
{
    if (m_Channels->get_Count() >= kMaxChannels)
        OutOfRange("value", "Channels Count should be less than 256");
    // The check is made on the integer because an enum variable can hold a number that no
    // enumerator names. Both ends of the range are accepted, so it depends on Unreliable being the
    // lowest value and ReliableFragmentedSequenced the highest.
    const int32_t type = int32_t(value);
    if (type < int32_t(QosType::Unreliable) || type > int32_t(QosType::ReliableFragmentedSequenced))
        OutOfRange("value", "requested qos type doesn't exist: " + std::to_string(type));
    m_Channels->Add(sr::New<ChannelQos>(value));
    // The count was below 256 before the add, so the index is at most 255 and the cast loses
    // nothing.
    return uint8_t(m_Channels->get_Count() - 1);
}

// The index is unsigned, so only the upper bound needs a test. With no channels, even index 0
// raises.
QosType ConnectionConfig::GetChannel(uint8_t index)
{
    if (index >= m_Channels->get_Count())
        OutOfRange("idx", "requested index greater than maximum channels count");
    return m_Channels->get_Item(index)->m_Type;
}

// Here index selects a group, not a channel. The caller gets a copy, so changing the result does
// not alter the stored group or leave it out of step with the marks on the channels.
ByteList* ConnectionConfig::GetSharedOrderChannels(uint8_t index)
{
    if (index >= m_SharedOrderChannels->get_Count())
        OutOfRange("idx", "requested index greater than maximum shared order channels count");
    ByteList* copy = sr::New<ByteList>();
    copy->AddRange(m_SharedOrderChannels->get_Item(index));
    return copy;
}

// Ties two or more existing channels into one order group. Everything is checked before anything
// is changed, so a refused list leaves the channels and groups as they were. A channel can belong
// to one group at most, which its m_BelongsSharedOrderChannel mark enforces across calls.
void ConnectionConfig::MakeChannelsSharedOrder(ByteList* channelIndices)
{
    if (channelIndices == nullptr)
        sr::Raise<System::ArgumentNullException>("channelIndices", "channelIndices is not defined");
    if (channelIndices->get_Count() < 2)
        OutOfRange("channelIndices", "A shared order group needs two or more channels");
    for (int32_t i = 0; i < channelIndices->get_Count(); ++i)
    {
        const uint8_t channel = channelIndices->get_Item(i);
        if (channel >= m_Channels->get_Count())
            OutOfRange("channelIndices", "Shared order channel " + std::to_string(channel) + " does not exist");
        if (m_Channels->get_Item(channel)->m_BelongsSharedOrderChannel)
            OutOfRange("channelIndices", "Channel " + std::to_string(channel) + " is in a shared order group already");
        // The marks are set only after this loop, so they cannot reveal a repeat within the same
        // list; each entry is compared with the earlier ones instead. For the list 0, 2, 0 the
        // third entry matches the first and raises.
        for (int32_t j = 0; j < i; ++j)
            if (channelIndices->get_Item(j) == channel)
                OutOfRange("channelIndices", "Channel " + std::to_string(channel) + " is listed twice");
    }
    // The group is stored as a copy, so the caller may reuse or change its own list afterwards
    // without affecting the configuration.
    ByteList* group = sr::New<ByteList>();
    group->AddRange(channelIndices);
    for (int32_t i = 0; i < group->get_Count(); ++i)
        m_Channels->get_Item(group->get_Item(i))->m_BelongsSharedOrderChannel = true;
    m_SharedOrderChannels->Add(group);
}

// Checks the rules that involve a whole configuration and so cannot be left to single setters. It
// reads config without a null test, so callers have to rule out null first, as both callers in
// HostTopology do.
void ConnectionConfig::Validate(ConnectionConfig* config)
{
    if (config->m_PacketSize < 128)
        OutOfRange("PacketSize", "PacketSize should be > " + std::to_string(128));
    // At the default packet size of 1440 the largest accepted fragment is 1311. A packet size of
    // exactly 128 passes the check above but fails here for any fragment size, since the limit is
    // then 0; the smallest workable packet is 129 with a fragment size of 0.
    if (config->m_FragmentSize >= config->m_PacketSize - 128)
        OutOfRange("FragmentSize", "FragmentSize should be < PacketSize - " + std::to_string(128));
    // A topology accepts 255 channels at most in each configuration.
    if (config->m_Channels->get_Count() >= kMaxChannels)
        OutOfRange("Channels", "Channels number should be less than 256");
}

// The null test has to come before Validate, which reads the configuration straight away. A failed
// check raises before m_DefConfig is set.
HostTopology::HostTopology(ConnectionConfig* defaultConfig, int32_t maxDefaultConnections)
{
    m_ReceivedMessagePoolSize = 1024;
    m_SentMessagePoolSize = 1024;
    m_MessagePoolSizeGrowthFactor = 0.75f;
    m_SpecialConnections = sr::New<System::Collections::Generic::List<ConnectionConfig*>>();
    if (defaultConfig == nullptr)
        sr::Raise<System::ArgumentNullException>("defaultConfig", "Default config is not defined");
    if (maxDefaultConnections <= 0)
        OutOfRange("maxDefaultConnections", "Number of connections should be > 0");
    // Together with the check above, this accepts 1 to 65534 connections.
    if (maxDefaultConnections >= 65535)
        OutOfRange("maxDefaultConnections", "Number of connections should be < 65535");
    ConnectionConfig::Validate(defaultConfig);
    // Validation comes first, so a stored configuration has passed the checks. Storing a copy
    // keeps it that way when the caller edits the original, and it also fills in a missing initial
    // bandwidth.
    m_DefConfig = sr::New<ConnectionConfig>(defaultConfig);
    m_MaxDefConnections = maxDefaultConnections;
}

// Indices start at 1 and match what AddSpecialConnectionConfig returned; 0 is refused. The result
// is the stored object itself, not a copy, so changes made through it do reach the topology,
// without another Validate.
ConnectionConfig* HostTopology::GetSpecialConnectionConfig(int32_t i)
{
    if (i <= 0 || i > m_SpecialConnections->get_Count())
        sr::Raise<System::ArgumentException>("special configuration index is out of valid range");
    return m_SpecialConnections->get_Item(i - 1);
}

int32_t HostTopology::AddSpecialConnectionConfig(ConnectionConfig* config)
{
    if (config == nullptr)
        sr::Raise<System::ArgumentNullException>("config", "config is not defined");
    // The transport numbers special connections with 16 bits, beside the default.
    if (m_SpecialConnections->get_Count() >= 65534)
        OutOfRange("config", "Too many special connection configurations");
    ConnectionConfig::Validate(config);
    m_SpecialConnections->Add(sr::New<ConnectionConfig>(config));
    // The count after the add doubles as the 1-based id: the first special configuration gets 1,
    // stored in slot 0. The limit above makes 65534 the highest id, which fits in 16 bits.
    return m_SpecialConnections->get_Count();
}

GlobalConfig::GlobalConfig()
{
    m_ThreadAwakeTimeout = 1;
    m_ReactorModel = ReactorModel::SelectReactor;
    m_ReactorMaximumReceivedMessages = 1024;
    m_ReactorMaximumSentMessages = 1024;
    m_MaxPacketSize = 2000;
    m_MaxHosts = 16;
    m_ThreadPoolSize = 1;
    m_MinTimerTimeout = 1;
    m_MaxTimerTimeout = 12000;
    m_MinNetSimulatorTimeout = 1;
    m_MaxNetSimulatorTimeout = 12000;
    // GlobalConfigInternal::Fill does not send either of these two members to the native record.
    m_ConnectionReadyForSend = nullptr;
    m_NetworkEventAvailable = nullptr;
}

void GlobalConfig::set_ThreadAwakeTimeout(uint32_t value)
{
    if (value == 0)
        OutOfRange("ThreadAwakeTimeout", "Minimal thread awake timeout should be > 0");
    m_ThreadAwakeTimeout = value;
}

ConnectionSimulatorConfig::ConnectionSimulatorConfig(int32_t outMinDelay, int32_t outAvgDelay, int32_t inMinDelay,
    int32_t inAvgDelay, float packetLossPercentage)
{
    m_OutMinDelay = outMinDelay;
    m_OutAvgDelay = outAvgDelay;
    m_InMinDelay = inMinDelay;
    m_InAvgDelay = inAvgDelay;
    m_PacketLossPercentage = packetLossPercentage;
}

// A constructor that raises leaves no object to finalize: the native record goes with the exception.
template<class Mirror, class Source>
static void FillOrDispose(Mirror* mirror, Source* source)
{
    // Catches everything, because a refusal such as a bad certificate path surfaces as an
    // exception halfway through Fill. Dispose clears the pointer as well as freeing the record, so
    // a later Dispose does nothing. The bare throw passes on the same exception, so script sees
    // the original error.
    try
    {
        mirror->Fill(source);
    }
    catch (...)
    {
        mirror->Dispose();
        throw;
    }
}

ConnectionConfigInternal::ConnectionConfigInternal(ConnectionConfig* config)
{
    if (config == nullptr)
        sr::Raise<System::ArgumentNullException>("config", "config is not defined");
    // The handle must be stored before Fill runs, since the setters in Fill are instance calls on
    // this mirror. The null check comes earlier still, so a null argument creates no native
    // record.
    m_Ptr = s_ConfigCreate()();
    FillOrDispose(this, config);
}

// Sends the settings one by one. It can raise on a refused packet size, SSL path or similar,
// leaving the record half filled, which is why it runs inside FillOrDispose. A setting added to
// ConnectionConfig has no native effect until it is sent from here.
void ConnectionConfigInternal::Fill(ConnectionConfig* config)
{
    // The packet size is one of the settings whose native call reports refusal; this stops the
    // fill before any other value is sent.
    if (!s_ConfigSetPacketSize()(this, config->m_PacketSize))
        OutOfRange("PacketSize", "PacketSize is too small");
    s_ConfigFragmentSize()(this, config->m_FragmentSize);
    s_ConfigResendTimeout()(this, config->m_ResendTimeout);
    s_ConfigDisconnectTimeout()(this, config->m_DisconnectTimeout);
    s_ConfigConnectTimeout()(this, config->m_ConnectTimeout);
    s_ConfigMinUpdateTimeout()(this, config->m_MinUpdateTimeout);
    s_ConfigPingTimeout()(this, config->m_PingTimeout);
    s_ConfigReducedPingTimeout()(this, config->m_ReducedPingTimeout);
    s_ConfigAllCostTimeout()(this, config->m_AllCostTimeout);
    s_ConfigNetworkDropThreshold()(this, config->m_NetworkDropThreshold);
    s_ConfigOverflowDropThreshold()(this, config->m_OverflowDropThreshold);
    s_ConfigMaxConnectionAttempt()(this, config->m_MaxConnectionAttempt);
    s_ConfigAckDelay()(this, config->m_AckDelay);
    s_ConfigSendDelay()(this, config->m_SendDelay);
    s_ConfigCombinedSize()(this, config->m_MaxCombinedReliableMessageSize);
    s_ConfigCombinedCount()(this, config->m_MaxCombinedReliableMessageCount);
    s_ConfigSentQueue()(this, config->m_MaxSentMessageQueueSize);
    s_ConfigAcksType()(this, uint8_t(config->m_AcksType));
    s_ConfigPlatformProtocols()(this, config->m_UsePlatformSpecificProtocols);
    s_ConfigInitialBandwidth()(this, config->m_InitialBandwidth);
    s_ConfigPeakFactor()(this, config->m_BandwidthPeakFactor);
    s_ConfigWsBuffer()(this, config->m_WebSocketReceiveBufferMaxSize);
    s_ConfigUdpBuffer()(this, config->m_UdpSocketReceiveBufferMaxSize);
    // Pairs each path with its setter and error prefix so that one loop handles all three. The
    // call is held by reference, so the table uses the objects declared above rather than copies.
    struct Path
    {
        String* value;
        sr::InternalCall<int32_t (*)(Self, String*)>& call;
        const char* prefix;
    };
    const Path paths[] = {
        {config->m_SSLCertFilePath, s_ConfigCertPath, "SSLCertFilePath cannot be set, error: "},
        {config->m_SSLPrivateKeyFilePath, s_ConfigKeyPath, "SSLPrivateKeyFilePath cannot be set, error: "},
        {config->m_SSLCAFilePath, s_ConfigCAPath, "SSLCAFilePath cannot be set, error: "},
    };
    for (const Path& path : paths)
    {
        // A null path means the option was not set, and the native value stays untouched. An empty
        // string is not null and is still sent.
        if (path.value == nullptr)
            continue;
        const int32_t result = path.call()(this, path.value);
        // Zero means success; any other code is appended to the prefix, so a result of 2 reads
        // "SSLCertFilePath cannot be set, error: 2".
        if (result != 0)
            OutOfRange("config", path.prefix + std::to_string(result));
    }
    // Channels are sent in list order and before the groups, because the groups below name
    // channels by their position. The index returned by the native call is not used.
    for (int32_t i = 0; i < config->m_Channels->get_Count(); ++i)
        s_ConfigAddChannel()(this, int32_t(config->m_Channels->get_Item(i)->m_Type));
    for (int32_t i = 0; i < config->m_SharedOrderChannels->get_Count(); ++i)
    {
        ByteList* group = config->m_SharedOrderChannels->get_Item(i);
        // The native call takes a script byte array, not a list, so each group is copied into an
        // array of exactly its own length.
        auto* bytes = sr::Array<uint8_t>::New(group->get_Count());
        for (int32_t j = 0; j < group->get_Count(); ++j)
            (*bytes)[j] = group->get_Item(j);
        s_ConfigSharedOrder()(this, bytes);
    }
}

// May be called repeatedly: the pointer is cleared after the record is destroyed, so a second call
// returns early rather than destroying the same record twice.
void ConnectionConfigInternal::Dispose()
{
    if (m_Ptr == nullptr)
        return;
    s_ConfigDestroy()(m_Ptr);
    m_Ptr = nullptr;
}

// A null topology raises a null reference error here, not the argument error that the connection
// and global mirrors use.
HostTopologyInternal::HostTopologyInternal(HostTopology* topology)
{
    if (topology == nullptr)
        sr::Raise<System::NullReferenceException>();
    // The default configuration goes in at creation, together with the connection limit; Fill adds
    // only the special configurations and the pool settings.
    auto* defaultConfig = sr::New<ConnectionConfigInternal>(topology->m_DefConfig);
    m_Ptr = s_TopologyCreate()(defaultConfig, topology->m_MaxDefConnections);
    FillOrDispose(this, topology);
}

void HostTopologyInternal::Fill(HostTopology* topology)
{
    // The loop runs from 1 because GetSpecialConnectionConfig refuses 0. With three special
    // configurations, i is 1, 2 and 3, reading slots 0, 1 and 2, so they are sent in the order
    // script added them. Each gets its own temporary mirror.
    for (int32_t i = 1; i <= topology->get_SpecialConnectionConfigsCount(); ++i)
        s_TopologyAddSpecial()(this, sr::New<ConnectionConfigInternal>(topology->GetSpecialConnectionConfig(i)));
    s_TopologyReceivedPool()(this, topology->m_ReceivedMessagePoolSize);
    s_TopologySentPool()(this, topology->m_SentMessagePoolSize);
    s_TopologyGrowth()(this, topology->m_MessagePoolSizeGrowthFactor);
}

// Destroys the topology's handle only; the connection mirrors made in the constructor and in Fill
// hold handles of their own.
void HostTopologyInternal::Dispose()
{
    if (m_Ptr == nullptr)
        return;
    s_TopologyDestroy()(m_Ptr);
    m_Ptr = nullptr;
}

GlobalConfigInternal::GlobalConfigInternal(GlobalConfig* config)
{
    if (config == nullptr)
        sr::Raise<System::ArgumentNullException>("config", "config is not defined");
    m_Ptr = s_GlobalCreate()();
    FillOrDispose(this, config);
}

// Runs under FillOrDispose, because the pool size check can raise after several settings have
// already been sent.
void GlobalConfigInternal::Fill(GlobalConfig* config)
{
    s_GlobalAwake()(this, config->m_ThreadAwakeTimeout);
    s_GlobalReactorModel()(this, uint8_t(config->m_ReactorModel));
    s_GlobalReceived()(this, config->m_ReactorMaximumReceivedMessages);
    s_GlobalSent()(this, config->m_ReactorMaximumSentMessages);
    s_GlobalPacketSize()(this, config->m_MaxPacketSize);
    s_GlobalMaxHosts()(this, config->m_MaxHosts);
    // Sizes 0 and 255 raise, while 2 to 254 only log a warning and carry on.
    if (config->m_ThreadPoolSize == 0 || config->m_ThreadPoolSize == 255)
        OutOfRange("ThreadPoolSize", "Worker thread pool size should be >= 1 && < 254 (for non ubuntu platform should be 1)");
    if (config->m_ThreadPoolSize > 1)
        Debug::LogWarning(sr::Str("Worker thread pool size can be > 1 only for ubuntu platform, the pool size is set to 1"));
    // The constant is sent whatever size was accepted: a request for 4 threads logs the warning
    // and still yields a pool of 1.
    s_GlobalPoolSize()(this, 1);
    s_GlobalMinTimer()(this, config->m_MinTimerTimeout);
    s_GlobalMaxTimer()(this, config->m_MaxTimerTimeout);
    s_GlobalMinSimulator()(this, config->m_MinNetSimulatorTimeout);
    s_GlobalMaxSimulator()(this, config->m_MaxNetSimulatorTimeout);
}

void GlobalConfigInternal::Dispose()
{
    if (m_Ptr == nullptr)
        return;
    s_GlobalDestroy()(m_Ptr);
    m_Ptr = nullptr;
}

ConnectionSimulatorConfigInternal::ConnectionSimulatorConfigInternal(ConnectionSimulatorConfig* config)
{
    if (config == nullptr)
        sr::Raise<System::NullReferenceException>();
    // All five values go in with the creation call, so there is no Fill step and no half-filled
    // record to clean up.
    m_Ptr = s_SimulatorCreate()(config->m_OutMinDelay, config->m_OutAvgDelay, config->m_InMinDelay, config->m_InAvgDelay,
        config->m_PacketLossPercentage);
}

// Besides freeing the record once, this tells the runtime to skip the finalizer, as there is
// nothing left for it to release. On an already cleared pointer it returns before that step.
void ConnectionSimulatorConfigInternal::Dispose()
{
    if (m_Ptr == nullptr)
        return;
    s_SimulatorDestroy()(m_Ptr);
    m_Ptr = nullptr;
    sr::SuppressFinalize(this);
}
}
