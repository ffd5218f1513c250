/*
 * Describes the networking module to the script runtime, so that script code can find its enums,
 * classes, fields and methods by name. RegisterVNETModule is the entry point and runs four
 * registration steps, once per process: configuration types, end points, the transport, and the
 * network match types. Each step hands the runtime pairs of a script name and a C++ member, and
 * the chained calls after a DefineEnum or DefineClass add to the type just defined. The strings
 * are the names script code sees, so changing one changes the script API even though the C++ still
 * compiles.
 */
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace SedgeEngine
{
namespace Networking
{
// Registers the types of TransportConfiguration.h: the three enums first, then the setting classes
// that use them, then the native mirrors. A new field or method in that header stays unknown to
// script until it also gets an entry here. The entries take member pointers, so renaming a C++
// member breaks the build at this point, while a wrong string does not.
void RegisterTransportConfiguration(sr::Image* image)
{
    const char* ns = "SedgeEngine.Networking";
    // Script code gets both the name and the number of each enumerator. The numbers come from the
    // C++ enum, so a value changed there changes here as well, but a new enumerator needs its own
    // line.
    sr::DefineEnum<QosType>(image, ns, "QosType")
        .EnumValue("Unreliable", QosType::Unreliable)
        .EnumValue("UnreliableFragmented", QosType::UnreliableFragmented)
        .EnumValue("UnreliableSequenced", QosType::UnreliableSequenced)
        .EnumValue("Reliable", QosType::Reliable)
        .EnumValue("ReliableFragmented", QosType::ReliableFragmented)
        .EnumValue("ReliableSequenced", QosType::ReliableSequenced)
        .EnumValue("StateUpdate", QosType::StateUpdate)
        .EnumValue("ReliableStateUpdate", QosType::ReliableStateUpdate)
        .EnumValue("AllCostDelivery", QosType::AllCostDelivery)
        .EnumValue("UnreliableFragmentedSequenced", QosType::UnreliableFragmentedSequenced)
        .EnumValue("ReliableFragmentedSequenced", QosType::ReliableFragmentedSequenced);
    // The lowest value is 1, so script has no name for a zero of this type.
    sr::DefineEnum<ConnectionAcksType>(image, ns, "ConnectionAcksType")
        .EnumValue("Acks32", ConnectionAcksType::Acks32)
        .EnumValue("Acks64", ConnectionAcksType::Acks64)
        .EnumValue("Acks96", ConnectionAcksType::Acks96)
        .EnumValue("Acks128", ConnectionAcksType::Acks128);
    sr::DefineEnum<ReactorModel>(image, ns, "ReactorModel")
        .EnumValue("SelectReactor", ReactorModel::SelectReactor)
        .EnumValue("FixRateReactor", ReactorModel::FixRateReactor);

    using Q = ChannelQos;
    // The script name is ChannelQOS, with capitals, while the C++ type is ChannelQos; a lookup by
    // name has to use the script spelling. Both fields are private, so script reads them through
    // the two getters.
    sr::DefineClass<Q, System::Object>(image, ns, "ChannelQOS")
        .Field("m_Type", &Q::m_Type, sr::kFieldPrivate)
        .Field("m_BelongsSharedOrderChannel", &Q::m_BelongsSharedOrderChannel, sr::kFieldPrivate)
        .Method<&Q::get_QOS>("get_QOS")
        .Method<&Q::get_BelongsToSharedOrderChannel>("get_BelongsToSharedOrderChannel");

    using C = ConnectionConfig;
    // All 28 fields are listed, each marked private, but only some of the accessors are.
    // PacketSize, FragmentSize, MinUpdateTimeout, AcksType and UsePlatformSpecificProtocols have a
    // getter and setter here; ResendTimeout, for one, has them in C++ only. To offer another
    // property to script, add its get_ and set_ pair to this chain. The names in braces are those
    // of the script parameters and may differ from the C++ ones: GetChannel has "idx" here and
    // index in the header.
    sr::DefineClass<C, System::Object>(image, ns, "ConnectionConfig")
        .Field("m_PacketSize", &C::m_PacketSize, sr::kFieldPrivate)
        .Field("m_FragmentSize", &C::m_FragmentSize, sr::kFieldPrivate)
        .Field("m_ResendTimeout", &C::m_ResendTimeout, sr::kFieldPrivate)
        .Field("m_DisconnectTimeout", &C::m_DisconnectTimeout, sr::kFieldPrivate)
        .Field("m_ConnectTimeout", &C::m_ConnectTimeout, sr::kFieldPrivate)
        .Field("m_MinUpdateTimeout", &C::m_MinUpdateTimeout, sr::kFieldPrivate)
        .Field("m_PingTimeout", &C::m_PingTimeout, sr::kFieldPrivate)
        .Field("m_ReducedPingTimeout", &C::m_ReducedPingTimeout, sr::kFieldPrivate)
        .Field("m_AllCostTimeout", &C::m_AllCostTimeout, sr::kFieldPrivate)
        .Field("m_NetworkDropThreshold", &C::m_NetworkDropThreshold, sr::kFieldPrivate)
        .Field("m_OverflowDropThreshold", &C::m_OverflowDropThreshold, sr::kFieldPrivate)
        .Field("m_MaxConnectionAttempt", &C::m_MaxConnectionAttempt, sr::kFieldPrivate)
        .Field("m_AckDelay", &C::m_AckDelay, sr::kFieldPrivate)
        .Field("m_SendDelay", &C::m_SendDelay, sr::kFieldPrivate)
        .Field("m_MaxCombinedReliableMessageSize", &C::m_MaxCombinedReliableMessageSize, sr::kFieldPrivate)
        .Field("m_MaxCombinedReliableMessageCount", &C::m_MaxCombinedReliableMessageCount, sr::kFieldPrivate)
        .Field("m_MaxSentMessageQueueSize", &C::m_MaxSentMessageQueueSize, sr::kFieldPrivate)
        .Field("m_AcksType", &C::m_AcksType, sr::kFieldPrivate)
        .Field("m_UsePlatformSpecificProtocols", &C::m_UsePlatformSpecificProtocols, sr::kFieldPrivate)
        .Field("m_InitialBandwidth", &C::m_InitialBandwidth, sr::kFieldPrivate)
        .Field("m_BandwidthPeakFactor", &C::m_BandwidthPeakFactor, sr::kFieldPrivate)
        .Field("m_WebSocketReceiveBufferMaxSize", &C::m_WebSocketReceiveBufferMaxSize, sr::kFieldPrivate)
        .Field("m_UdpSocketReceiveBufferMaxSize", &C::m_UdpSocketReceiveBufferMaxSize, sr::kFieldPrivate)
        .Field("m_SSLCertFilePath", &C::m_SSLCertFilePath, sr::kFieldPrivate)
        .Field("m_SSLPrivateKeyFilePath", &C::m_SSLPrivateKeyFilePath, sr::kFieldPrivate)
        .Field("m_SSLCAFilePath", &C::m_SSLCAFilePath, sr::kFieldPrivate)
        .Field("m_Channels", &C::m_Channels, sr::kFieldPrivate)
        .Field("m_SharedOrderChannels", &C::m_SharedOrderChannels, sr::kFieldPrivate)
        .Method<&C::get_PacketSize>("get_PacketSize")
        .Method<&C::set_PacketSize>("set_PacketSize", {"value"})
        .Method<&C::get_FragmentSize>("get_FragmentSize")
        .Method<&C::set_FragmentSize>("set_FragmentSize", {"value"})
        .Method<&C::get_MinUpdateTimeout>("get_MinUpdateTimeout")
        .Method<&C::set_MinUpdateTimeout>("set_MinUpdateTimeout", {"value"})
        .Method<&C::get_AcksType>("get_AcksType")
        .Method<&C::set_AcksType>("set_AcksType", {"value"})
        .Method<&C::get_UsePlatformSpecificProtocols>("get_UsePlatformSpecificProtocols")
        .Method<&C::set_UsePlatformSpecificProtocols>("set_UsePlatformSpecificProtocols", {"value"})
        .Method<&C::AddChannel>("AddChannel", {"value"})
        .Method<&C::GetChannel>("GetChannel", {"idx"})
        .Method<&C::get_ChannelCount>("get_ChannelCount")
        .Method<&C::get_SharedOrderChannelCount>("get_SharedOrderChannelCount")
        .Method<&C::GetSharedOrderChannels>("GetSharedOrderChannels", {"idx"})
        .Method<&C::MakeChannelsSharedOrder>("MakeChannelsSharedOrder", {"channelIndices"})
        .Method<&C::Validate>("Validate", {"config"});

    using T = HostTopology;
    // Special configurations are reached by count and number: get_SpecialConnectionConfigs, which
    // returns the live list, is not among the methods registered here. The pool sizes and the
    // growth factor appear as private fields, without their accessors.
    sr::DefineClass<T, System::Object>(image, ns, "HostTopology")
        .Field("m_DefConfig", &T::m_DefConfig, sr::kFieldPrivate)
        .Field("m_MaxDefConnections", &T::m_MaxDefConnections, sr::kFieldPrivate)
        .Field("m_SpecialConnections", &T::m_SpecialConnections, sr::kFieldPrivate)
        .Field("m_ReceivedMessagePoolSize", &T::m_ReceivedMessagePoolSize, sr::kFieldPrivate)
        .Field("m_SentMessagePoolSize", &T::m_SentMessagePoolSize, sr::kFieldPrivate)
        .Field("m_MessagePoolSizeGrowthFactor", &T::m_MessagePoolSizeGrowthFactor, sr::kFieldPrivate)
        .Method<&T::get_DefaultConfig>("get_DefaultConfig")
        .Method<&T::get_MaxDefaultConnections>("get_MaxDefaultConnections")
        .Method<&T::get_SpecialConnectionConfigsCount>("get_SpecialConnectionConfigsCount")
        .Method<&T::GetSpecialConnectionConfig>("GetSpecialConnectionConfig", {"i"})
        .Method<&T::AddSpecialConnectionConfig>("AddSpecialConnectionConfig", {"config"});

    using G = GlobalConfig;
    // All 13 fields are listed, but only three properties have their accessors registered:
    // ThreadAwakeTimeout and the two callbacks, NetworkEventAvailable and ConnectionReadyForSend.
    // The remaining accessors, such as those of MaxHosts, can be called from C++ only.
    sr::DefineClass<G, System::Object>(image, ns, "GlobalConfig")
        .Field("m_ThreadAwakeTimeout", &G::m_ThreadAwakeTimeout, sr::kFieldPrivate)
        .Field("m_ReactorModel", &G::m_ReactorModel, sr::kFieldPrivate)
        .Field("m_ReactorMaximumReceivedMessages", &G::m_ReactorMaximumReceivedMessages, sr::kFieldPrivate)
        .Field("m_ReactorMaximumSentMessages", &G::m_ReactorMaximumSentMessages, sr::kFieldPrivate)
        .Field("m_MaxPacketSize", &G::m_MaxPacketSize, sr::kFieldPrivate)
        .Field("m_MaxHosts", &G::m_MaxHosts, sr::kFieldPrivate)
        .Field("m_ThreadPoolSize", &G::m_ThreadPoolSize, sr::kFieldPrivate)
        .Field("m_MinTimerTimeout", &G::m_MinTimerTimeout, sr::kFieldPrivate)
        .Field("m_MaxTimerTimeout", &G::m_MaxTimerTimeout, sr::kFieldPrivate)
        .Field("m_MinNetSimulatorTimeout", &G::m_MinNetSimulatorTimeout, sr::kFieldPrivate)
        .Field("m_MaxNetSimulatorTimeout", &G::m_MaxNetSimulatorTimeout, sr::kFieldPrivate)
        .Field("m_ConnectionReadyForSend", &G::m_ConnectionReadyForSend, sr::kFieldPrivate)
        .Field("m_NetworkEventAvailable", &G::m_NetworkEventAvailable, sr::kFieldPrivate)
        .Method<&G::get_ThreadAwakeTimeout>("get_ThreadAwakeTimeout")
        .Method<&G::set_ThreadAwakeTimeout>("set_ThreadAwakeTimeout", {"value"})
        .Method<&G::get_NetworkEventAvailable>("get_NetworkEventAvailable")
        .Method<&G::set_NetworkEventAvailable>("set_NetworkEventAvailable", {"value"})
        .Method<&G::get_ConnectionReadyForSend>("get_ConnectionReadyForSend")
        .Method<&G::set_ConnectionReadyForSend>("set_ConnectionReadyForSend", {"value"});

    using S = ConnectionSimulatorConfig;
    // These fields carry no kFieldPrivate flag, unlike those of the other classes in this
    // function. The class has no accessors, so the fields themselves are how its five values are
    // read.
    sr::DefineClass<S, System::Object>(image, ns, "ConnectionSimulatorConfig")
        .Field("m_OutMinDelay", &S::m_OutMinDelay)
        .Field("m_OutAvgDelay", &S::m_OutAvgDelay)
        .Field("m_InMinDelay", &S::m_InMinDelay)
        .Field("m_InAvgDelay", &S::m_InAvgDelay)
        .Field("m_PacketLossPercentage", &S::m_PacketLossPercentage)
        .Method<&S::Dispose>("Dispose");

    // The four mirrors are registered alike, with the native pointer as a private field and
    // Dispose as the one method. Fill is not listed, so copying settings into a native record
    // stays on the C++ side. Finalize is not listed either; it is an override of a virtual of
    // System::Object.
    sr::DefineClass<ConnectionConfigInternal, System::Object>(image, ns, "ConnectionConfigInternal")
        .Field("m_Ptr", &ConnectionConfigInternal::m_Ptr, sr::kFieldPrivate)
        .Method<&ConnectionConfigInternal::Dispose>("Dispose");
    sr::DefineClass<HostTopologyInternal, System::Object>(image, ns, "HostTopologyInternal")
        .Field("m_Ptr", &HostTopologyInternal::m_Ptr, sr::kFieldPrivate)
        .Method<&HostTopologyInternal::Dispose>("Dispose");
    sr::DefineClass<GlobalConfigInternal, System::Object>(image, ns, "GlobalConfigInternal")
        .Field("m_Ptr", &GlobalConfigInternal::m_Ptr, sr::kFieldPrivate)
        .Method<&GlobalConfigInternal::Dispose>("Dispose");
    sr::DefineClass<ConnectionSimulatorConfigInternal, System::Object>(image, ns, "ConnectionSimulatorConfigInternal")
        .Field("m_Ptr", &ConnectionSimulatorConfigInternal::m_Ptr, sr::kFieldPrivate)
        .Method<&ConnectionSimulatorConfigInternal::Dispose>("Dispose");
}

// Registers the transport's event enum and its single class of entry points. It defines no fields,
// so what script sees of NetworkTransport is methods only.
void RegisterNetworkTransport(sr::Image* image)
{
    using N = NetworkTransport;
    using System::String;
    // The event kinds need their own entries here as well; an enumerator without one has no name
    // in script.
    sr::DefineEnum<NetworkEventType>(image, "SedgeEngine.Networking", "NetworkEventType")
        .EnumValue("DataEvent", NetworkEventType::DataEvent)
        .EnumValue("ConnectEvent", NetworkEventType::ConnectEvent)
        .EnumValue("DisconnectEvent", NetworkEventType::DisconnectEvent)
        .EnumValue("Nothing", NetworkEventType::Nothing)
        .EnumValue("BroadcastEvent", NetworkEventType::BroadcastEvent);
    // Init and AddHost are overloaded, so a static_cast to the exact function type picks the
    // overload to register; without it the template argument would be ambiguous. Both forms of
    // Init share one script name and differ by their parameters, none against "config". Of AddHost
    // only the form with topology, port and ip is registered. The other methods need no cast as
    // long as their names have a single overload, so adding a second one in C++ means adding a
    // cast here.
    sr::DefineClass<N, System::Object>(image, "SedgeEngine.Networking", "NetworkTransport")
        .Method<static_cast<void (*)()>(&N::Init)>("Init")
        .Method<static_cast<void (*)(GlobalConfig*)>(&N::Init)>("Init", {"config"})
        .Method<&N::Shutdown>("Shutdown")
        .Method<&N::get_IsStarted>("get_IsStarted")
        .Method<static_cast<int32_t (*)(HostTopology*, int32_t, String*)>(&N::AddHost)>("AddHost", {"topology", "port", "ip"})
        .Method<&N::AddWebsocketHost>("AddWebsocketHost", {"topology", "port", "ip"})
        .Method<&N::RemoveHost>("RemoveHost", {"hostId"})
        .Method<&N::Connect>("Connect", {"hostId", "address", "port", "exeptionConnectionId", "error"})
        .Method<&N::ConnectEndPoint>("ConnectEndPoint", {"hostId", "endPoint", "exceptionConnectionId", "error"})
        .Method<&N::EndPointUsesPlatformProtocols>("EndPointUsesPlatformProtocols", {"endPoint"})
        .Method<&N::Disconnect>("Disconnect", {"hostId", "connectionId", "error"})
        .Method<&N::Send>("Send", {"hostId", "connectionId", "channelId", "buffer", "size", "error"})
        .Method<&N::Receive>("Receive", {"hostId", "connectionId", "channelId", "buffer", "bufferSize", "receivedSize", "error"})
        .Method<&N::ReceiveFromHost>("ReceiveFromHost",
            {"hostId", "connectionId", "channelId", "buffer", "bufferSize", "receivedSize", "error"})
        .Method<&N::GetCurrentRTT>("GetCurrentRTT", {"hostId", "connectionId", "error"})
        .Method<&N::GetConnectionInfo>("GetConnectionInfo", {"hostId", "connectionId", "address", "port", "network", "dstNode", "error"})
        .Method<&N::GetMaxPacketSize>("GetMaxPacketSize")
        .Method<&N::SetPacketStat>("SetPacketStat", {"direction", "packetStatId", "numMsgs", "numBytes"})
        .Method<&N::StartBroadcastDiscovery>("StartBroadcastDiscovery",
            {"hostId", "broadcastPort", "key", "version", "subversion", "buffer", "size", "timeout", "error"})
        .Method<&N::StopBroadcastDiscovery>("StopBroadcastDiscovery")
        .Method<&N::SetBroadcastCredentials>("SetBroadcastCredentials", {"hostId", "key", "version", "subversion", "error"})
        .Method<&N::GetBroadcastConnectionInfo>("GetBroadcastConnectionInfo", {"hostId", "address", "port", "error"})
        .Method<&N::GetBroadcastConnectionMessage>("GetBroadcastConnectionMessage",
            {"hostId", "buffer", "bufferSize", "receivedSize", "error"})
        .Method<&N::SetMulticastLock>("SetMulticastLock", {"enabled"});
}
}

// Sole entry point of the module's registration; the functions it calls don't protect themselves
// against a second run, so they should be reached through here.
void RegisterVNETModule(sr::Image* image)
{
    // One flag serves the whole process, whichever image is passed: after a call with one image, a
    // call with another returns without registering anything. The flag is a plain bool with no
    // lock, so calls must not overlap on different threads.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the work starts, so a nested call made during registration returns at once
    // instead of defining the types twice. It also means that a registration that fails halfway is
    // not tried again by a later call.
    s_Registered = true;
    // The configuration types and end points go in ahead of NetworkTransport, whose Init and
    // AddHost take a GlobalConfig and a HostTopology. Keep that order when adding a step, so that
    // types are known before the methods that mention them.
    Networking::RegisterTransportConfiguration(image);
    Networking::RegisterTransportEndPoints(image);
    Networking::RegisterNetworkTransport(image);
    Networking::Match::RegisterNetworkMatch(image);
}
}
