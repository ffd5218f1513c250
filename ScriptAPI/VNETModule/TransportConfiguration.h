/*
 * Holds the transport's settings on the script side and declares the classes that carry them to
 * native code. A ConnectionConfig gathers timeouts, sizes and channels; a HostTopology takes one
 * such configuration as its default and a list of special ones; GlobalConfig and
 * ConnectionSimulatorConfig stand apart from both. Each of these four has an Internal class that
 * is constructed from it and keeps a native record behind m_Ptr. Most property setters store the
 * value as given, so Validate is a separate call on a ConnectionConfig.
 */
#pragma once
// "SedgeEngine.VNETModule.dll", the transport's settings as script code writes
// them: plain value objects with a few checks, and the short-lived mirrors that
// copy them into the transport's native records.
#include "Platform/ScriptRuntime/Delegate.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace SedgeEngine::Networking
{
// Declared inline so that all source files including this header share one array instead of each
// having its own.
inline constexpr char kVNETModuleAssembly[] = "SedgeEngine.VNETModule.dll";

// The numbers are set by hand and don't group the modes by kind: UnreliableFragmentedSequenced is
// 9, above Reliable at 3. A test for reliability therefore has to name the modes and can't compare
// against a threshold.
enum class QosType : int32_t
{
    Unreliable = 0,
    UnreliableFragmented = 1,
    UnreliableSequenced = 2,
    Reliable = 3,
    ReliableFragmented = 4,
    ReliableSequenced = 5,
    StateUpdate = 6,
    ReliableStateUpdate = 7,
    AllCostDelivery = 8,
    UnreliableFragmentedSequenced = 9,
    ReliableFragmentedSequenced = 10,
};

// Numbering starts at 1, so a zeroed field matches no enumerator. Each value is the number in its
// name divided by 32: Acks96 is 3, and 3 * 32 = 96.
enum class ConnectionAcksType : int32_t
{
    Acks32 = 1,
    Acks64 = 2,
    Acks96 = 3,
    Acks128 = 4,
};

enum class ReactorModel : int32_t
{
    SelectReactor = 0,
    FixRateReactor = 1,
};

using ByteList = System::Collections::Generic::List<uint8_t>;

// One channel's delivery mode, with a flag for membership in a shared order group. The class has
// getters but no setters, so the mode is normally given at construction.
struct ChannelQos : System::Object
{
    QosType m_Type;
    bool m_BelongsSharedOrderChannel;

    ChannelQos() {}
    explicit ChannelQos(QosType value) { m_Type = value; }
    explicit ChannelQos(ChannelQos* channel);
    QosType get_QOS() { return m_Type; }
    bool get_BelongsToSharedOrderChannel() { return m_BelongsSharedOrderChannel; }
};

// Channels are addressed by a uint8_t: GetChannel takes one and the shared order groups hold them,
// so no channel beyond index 255 can be named.
struct ConnectionConfig : System::Object
{
    uint16_t m_PacketSize;
    uint16_t m_FragmentSize;
    uint32_t m_ResendTimeout;
    uint32_t m_DisconnectTimeout;
    uint32_t m_ConnectTimeout;
    uint32_t m_MinUpdateTimeout;
    uint32_t m_PingTimeout;
    uint32_t m_ReducedPingTimeout;
    uint32_t m_AllCostTimeout;
    uint8_t m_NetworkDropThreshold;
    uint8_t m_OverflowDropThreshold;
    uint8_t m_MaxConnectionAttempt;
    uint32_t m_AckDelay;
    uint32_t m_SendDelay;
    uint16_t m_MaxCombinedReliableMessageSize;
    uint16_t m_MaxCombinedReliableMessageCount;
    uint16_t m_MaxSentMessageQueueSize;
    ConnectionAcksType m_AcksType;
    bool m_UsePlatformSpecificProtocols;
    uint32_t m_InitialBandwidth;
    float m_BandwidthPeakFactor;
    uint16_t m_WebSocketReceiveBufferMaxSize;
    uint32_t m_UdpSocketReceiveBufferMaxSize;
    System::String* m_SSLCertFilePath;
    System::String* m_SSLPrivateKeyFilePath;
    System::String* m_SSLCAFilePath;
    System::Collections::Generic::List<ChannelQos*>* m_Channels;
    // One inner list per group, holding the indexes of its channels. With channels 0 and 2 in one
    // group and 1 and 3 in another this is {{0, 2}, {1, 3}}, and get_SharedOrderChannelCount
    // returns 2.
    System::Collections::Generic::List<ByteList*>* m_SharedOrderChannels;

    ConnectionConfig();
    explicit ConnectionConfig(ConnectionConfig* config);

// NAME is pasted after get_, set_ and m_, so an entry compiles only while a field m_NAME exists.
// The generated setter stores its value without a check.
#define SEDGE_VNET_PROPERTY(T, NAME) \
    T get_##NAME() { return m_##NAME; } \
    void set_##NAME(T value) { m_##NAME = value; }
    // Only properties whose setter is a plain store belong in this list. MinUpdateTimeout and
    // UsePlatformSpecificProtocols are written out below it because their setters have separate
    // bodies.
    SEDGE_VNET_PROPERTY(uint16_t, PacketSize)
    SEDGE_VNET_PROPERTY(uint16_t, FragmentSize)
    SEDGE_VNET_PROPERTY(uint32_t, ResendTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, DisconnectTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, ConnectTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, PingTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, ReducedPingTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, AllCostTimeout)
    SEDGE_VNET_PROPERTY(uint8_t, NetworkDropThreshold)
    SEDGE_VNET_PROPERTY(uint8_t, OverflowDropThreshold)
    SEDGE_VNET_PROPERTY(uint8_t, MaxConnectionAttempt)
    SEDGE_VNET_PROPERTY(uint32_t, AckDelay)
    SEDGE_VNET_PROPERTY(uint32_t, SendDelay)
    SEDGE_VNET_PROPERTY(uint16_t, MaxCombinedReliableMessageSize)
    SEDGE_VNET_PROPERTY(uint16_t, MaxCombinedReliableMessageCount)
    SEDGE_VNET_PROPERTY(uint16_t, MaxSentMessageQueueSize)
    SEDGE_VNET_PROPERTY(ConnectionAcksType, AcksType)
    SEDGE_VNET_PROPERTY(uint32_t, InitialBandwidth)
    SEDGE_VNET_PROPERTY(float, BandwidthPeakFactor)
    SEDGE_VNET_PROPERTY(uint16_t, WebSocketReceiveBufferMaxSize)
    SEDGE_VNET_PROPERTY(uint32_t, UdpSocketReceiveBufferMaxSize)
    SEDGE_VNET_PROPERTY(System::String*, SSLCertFilePath)
    SEDGE_VNET_PROPERTY(System::String*, SSLPrivateKeyFilePath)
    SEDGE_VNET_PROPERTY(System::String*, SSLCAFilePath)
#undef SEDGE_VNET_PROPERTY
    uint32_t get_MinUpdateTimeout() { return m_MinUpdateTimeout; }
    void set_MinUpdateTimeout(uint32_t value);
    bool get_UsePlatformSpecificProtocols() { return m_UsePlatformSpecificProtocols; }
    void set_UsePlatformSpecificProtocols(bool value);

    uint8_t AddChannel(QosType value);
    QosType GetChannel(uint8_t index);
    // Both counts read through the list pointers without a null test, so the two lists must exist
    // even when there are no channels or groups.
    int32_t get_ChannelCount() { return m_Channels->get_Count(); }
    int32_t get_SharedOrderChannelCount() { return m_SharedOrderChannels->get_Count(); }
    // Hands out the live list, unlike GetSharedOrderChannels: elements added or removed through it
    // change this configuration.
    System::Collections::Generic::List<ChannelQos*>* get_Channels() { return m_Channels; }
    // A copy of the group: the configuration's own list stays as it is.
    ByteList* GetSharedOrderChannels(uint8_t index);
    // Groups channels that must keep one order between them; each channel is
    // one that exists and is in no group yet, and a group has two or more.
    void MakeChannelsSharedOrder(ByteList* channelIndices);

    // The result is void, so a caller gets no verdict to test.
    static void Validate(ConnectionConfig* config);
};

// Default and special connections are kept apart: one configuration with a maximum count, and a
// list whose entries are found by number.
struct HostTopology : System::Object
{
    ConnectionConfig* m_DefConfig;
    int32_t m_MaxDefConnections;
    System::Collections::Generic::List<ConnectionConfig*>* m_SpecialConnections;
    uint16_t m_ReceivedMessagePoolSize;
    uint16_t m_SentMessagePoolSize;
    float m_MessagePoolSizeGrowthFactor;

    HostTopology(ConnectionConfig* defaultConfig, int32_t maxDefaultConnections);

    ConnectionConfig* get_DefaultConfig() { return m_DefConfig; }
    int32_t get_MaxDefaultConnections() { return m_MaxDefConnections; }
    int32_t get_SpecialConnectionConfigsCount() { return m_SpecialConnections->get_Count(); }
    // The list itself, indexed from 0, while GetSpecialConnectionConfig counts from 1: special
    // connection 1 is element 0 here.
    System::Collections::Generic::List<ConnectionConfig*>* get_SpecialConnectionConfigs() { return m_SpecialConnections; }
    // 1-based, as the transport numbers special connections.
    ConnectionConfig* GetSpecialConnectionConfig(int32_t i);
    // A private copy; the number the transport knows it by (the first is 1).
    int32_t AddSpecialConnectionConfig(ConnectionConfig* config);
    uint16_t get_ReceivedMessagePoolSize() { return m_ReceivedMessagePoolSize; }
    void set_ReceivedMessagePoolSize(uint16_t value) { m_ReceivedMessagePoolSize = value; }
    uint16_t get_SentMessagePoolSize() { return m_SentMessagePoolSize; }
    void set_SentMessagePoolSize(uint16_t value) { m_SentMessagePoolSize = value; }
    float get_MessagePoolSizeGrowthFactor() { return m_MessagePoolSizeGrowthFactor; }
    void set_MessagePoolSizeGrowthFactor(float value) { m_MessagePoolSizeGrowthFactor = value; }
};

struct GlobalConfig : System::Object
{
    uint32_t m_ThreadAwakeTimeout;
    ReactorModel m_ReactorModel;
    uint16_t m_ReactorMaximumReceivedMessages;
    uint16_t m_ReactorMaximumSentMessages;
    uint16_t m_MaxPacketSize;
    uint16_t m_MaxHosts;
    uint8_t m_ThreadPoolSize;
    uint32_t m_MinTimerTimeout;
    uint32_t m_MaxTimerTimeout;
    uint32_t m_MinNetSimulatorTimeout;
    uint32_t m_MaxNetSimulatorTimeout;
    System::Action<int32_t, int32_t>* m_ConnectionReadyForSend;
    System::Action<int32_t>* m_NetworkEventAvailable;

    GlobalConfig();

// Defined again because the macro of the same name in ConnectionConfig ends with an #undef.
#define SEDGE_VNET_PROPERTY(T, NAME) \
    T get_##NAME() { return m_##NAME; } \
    void set_##NAME(T value) { m_##NAME = value; }
    SEDGE_VNET_PROPERTY(ReactorModel, ReactorModel)
    SEDGE_VNET_PROPERTY(uint16_t, ReactorMaximumReceivedMessages)
    SEDGE_VNET_PROPERTY(uint16_t, ReactorMaximumSentMessages)
    SEDGE_VNET_PROPERTY(uint16_t, MaxPacketSize)
    SEDGE_VNET_PROPERTY(uint16_t, MaxHosts)
    SEDGE_VNET_PROPERTY(uint8_t, ThreadPoolSize)
    SEDGE_VNET_PROPERTY(uint32_t, MinTimerTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, MaxTimerTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, MinNetSimulatorTimeout)
    SEDGE_VNET_PROPERTY(uint32_t, MaxNetSimulatorTimeout)
    SEDGE_VNET_PROPERTY(System::Action<int32_t>*, NetworkEventAvailable)
    System::Action<int32_t, int32_t>* get_ConnectionReadyForSend() { return m_ConnectionReadyForSend; }
    // This pair is written by hand because of the comma in Action<int32_t, int32_t>: the
    // preprocessor would split the type there and pass three arguments to a macro that takes two.
    void set_ConnectionReadyForSend(System::Action<int32_t, int32_t>* value) { m_ConnectionReadyForSend = value; }
#undef SEDGE_VNET_PROPERTY
    uint32_t get_ThreadAwakeTimeout() { return m_ThreadAwakeTimeout; }
    // Defined outside the class, unlike the other setters here, which store inline.
    void set_ThreadAwakeTimeout(uint32_t value);
};

struct ConnectionSimulatorConfig : System::Object
{
    int32_t m_OutMinDelay;
    int32_t m_OutAvgDelay;
    int32_t m_InMinDelay;
    int32_t m_InAvgDelay;
    float m_PacketLossPercentage;

    ConnectionSimulatorConfig(int32_t outMinDelay, int32_t outAvgDelay, int32_t inMinDelay, int32_t inAvgDelay,
        float packetLossPercentage);
    // Nothing to release: the class holds five plain numbers.
    void Dispose() {}
};

// The mirrors: each holds its native record from construction until Dispose
// or finalisation.
struct ConnectionConfigInternal : System::Object
{
    // The pointer is untyped, so the compiler can't catch a record of the wrong kind being stored
    // here.
    void* m_Ptr;
    explicit ConnectionConfigInternal(ConnectionConfig* config);
    void Dispose();
    // Covers a mirror that nobody disposed of by hand. Dispose can also be called directly, so it
    // may be reached twice for one object.
    void Finalize() override { Dispose(); }
    void Fill(ConnectionConfig* config);
};

struct HostTopologyInternal : System::Object
{
    void* m_Ptr;
    explicit HostTopologyInternal(HostTopology* topology);
    void Dispose();
    void Finalize() override { Dispose(); }
    void Fill(HostTopology* topology);
};

struct GlobalConfigInternal : System::Object
{
    void* m_Ptr;
    explicit GlobalConfigInternal(GlobalConfig* config);
    void Dispose();
    void Finalize() override { Dispose(); }
    void Fill(GlobalConfig* config);
};

// Has no Fill, unlike the three mirrors above; the configuration is passed to the constructor
// alone.
struct ConnectionSimulatorConfigInternal : System::Object
{
    void* m_Ptr;
    explicit ConnectionSimulatorConfigInternal(ConnectionSimulatorConfig* config);
    void Dispose();
    void Finalize() override { Dispose(); }
};

// Has no guard against a second run; RegisterVNETModule, which calls it, provides one.
void RegisterTransportConfiguration(sr::Image* image);
}
