/*
 * Binds script-side networking classes to the native VNET transport: static functions take script
 * arguments, check or convert many of them, and pass them to a native config object or to the
 * running library. Script config objects are mirrors whose first field holds the native pointer,
 * made and deleted by the create and destroy calls here. Transport calls reach the library through
 * the manager, so initialization has to come before them. Events flow the other way through two
 * shared atomic handle slots, which forwarders read to invoke script callbacks. The registration
 * functions at the end tie each native function to its script name.
 */
#include "Modules/VNET/ScriptBindings/VNETBindings.h"

#include <atomic>
#include <cstring>
#include <string>

#include "Modules/VNET/VNETManager.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingExceptions.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/ScriptingInvocation.h"

namespace
{
using Bytes = sr::Array<uint8_t>;

// Reads the native pointer from the mirror's first field. The result is null both for a null
// mirror and for one whose field is null, so callers test once for both. The cast is unchecked: T
// has to be the type that the matching create call allocated.
template<class T>
T* NativeOf(ScriptingObjectPtr mirror)
{
    return mirror != nullptr ? static_cast<T*>(FirstFieldPointer(mirror)) : nullptr;
}

// The raising form of NativeOf, for calls that cannot go on without the object. The dereference
// after the test relies on the raise leaving the function, so code after a call to this may use
// the reference directly.
template<class T>
T& NativeOrRaise(ScriptingObjectPtr mirror)
{
    T* native = NativeOf<T>(mirror);
    if (native == nullptr)
        RaiseNullReferenceException("the configuration has been released");
    return *native;
}

// ---- configuration mirrors ------------------------------------------------

VNET::ConnectionConfig& Config(ScriptingObjectPtr self) { return NativeOrRaise<VNET::ConnectionConfig>(self); }
// Ownership passes to the caller as a raw pointer, and the matching InternalDestroy is what
// deletes it. Deleting a null handle does nothing, but a handle must not be destroyed twice or
// used afterwards.
void* ConnectionConfig_InternalCreate() { return new VNET::ConnectionConfig(); }
void ConnectionConfig_InternalDestroy(void* handle) { delete static_cast<VNET::ConnectionConfig*>(handle); }
uint8_t ConnectionConfig_AddChannel(ScriptingObjectPtr self, int32_t qos)
{
    VNET::ConnectionConfig& config = Config(self);
    // The range is tested on the full int, before the narrowing to uint8_t. Tested afterwards, 256
    // would already have become 0 and 257 would have become 1. A refused value is logged and gives
    // 0 rather than raising a script exception.
    if (qos < VNET::Unreliable || qos > VNET::ReliableFragmentedSequenced)
    {
        ErrorStringMsg("requested qos type doesn't exist: {%d}", int(qos));
        return 0;
    }
    return config.AddChannel(uint8_t(qos));
}
bool ConnectionConfig_SetPacketSize(ScriptingObjectPtr self, uint16_t size) { return Config(self).SetPacketSize(size); }

// Makes one setter per field. NAME is both the native field and the tail of the function name, so
// the two cannot drift apart: FragmentSize gives ConnectionConfig_set_FragmentSize. The value is
// stored as it comes, with no range check. A new field needs a line here and a matching set_ line
// in the registration function below.
#define SEDGE_VNET_CONFIG_SETTER(NAME, T) \
    void ConnectionConfig_set_##NAME(ScriptingObjectPtr self, T value) { Config(self).NAME = value; }
SEDGE_VNET_CONFIG_SETTER(FragmentSize, uint16_t)
SEDGE_VNET_CONFIG_SETTER(ResendTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(DisconnectTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(ConnectTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(MinUpdateTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(PingTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(ReducedPingTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(AllCostTimeout, uint32_t)
SEDGE_VNET_CONFIG_SETTER(NetworkDropThreshold, uint8_t)
SEDGE_VNET_CONFIG_SETTER(OverflowDropThreshold, uint8_t)
SEDGE_VNET_CONFIG_SETTER(MaxConnectionAttempt, uint8_t)
SEDGE_VNET_CONFIG_SETTER(AckDelay, uint32_t)
SEDGE_VNET_CONFIG_SETTER(SendDelay, uint32_t)
SEDGE_VNET_CONFIG_SETTER(MaxCombinedReliableMessageSize, uint16_t)
SEDGE_VNET_CONFIG_SETTER(MaxCombinedReliableMessageCount, uint16_t)
SEDGE_VNET_CONFIG_SETTER(MaxSentMessageQueueSize, uint16_t)
SEDGE_VNET_CONFIG_SETTER(UsePlatformSpecificProtocols, bool)
SEDGE_VNET_CONFIG_SETTER(InitialBandwidth, uint32_t)
SEDGE_VNET_CONFIG_SETTER(BandwidthPeakFactor, float)
SEDGE_VNET_CONFIG_SETTER(WebSocketReceiveBufferMaxSize, uint16_t)
SEDGE_VNET_CONFIG_SETTER(UdpSocketReceiveBufferMaxSize, uint32_t)
#undef SEDGE_VNET_CONFIG_SETTER
void ConnectionConfig_set_AcksType(ScriptingObjectPtr self, uint8_t value) { Config(self).SetAcksType(value); }

// Taking the field as a reference to an array of exactly kPathCapacity chars lets the compiler
// reject a buffer of another size. A path that marshals to a null C string is passed on as an
// empty one, so the native side gets a real string either way. Its int result goes back to the
// script unchanged.
int32_t SetPath(char (&field)[VNET::kPathCapacity], System::String* path)
{
    MarshalledString text(path);
    return VNET::ConnectionConfig::SetPath(field, text.CStr() != nullptr ? text.CStr() : "");
}
// The three path setters differ only in the field they hand to SetPath. Config raises on a
// released mirror, so no field is touched in that case.
int32_t ConnectionConfig_SetSSLCertFilePath(ScriptingObjectPtr self, System::String* path) { return SetPath(Config(self).SSLCertFilePath, path); }
int32_t ConnectionConfig_SetSSLPrivateKeyFilePath(ScriptingObjectPtr self, System::String* path) { return SetPath(Config(self).SSLPrivateKeyFilePath, path); }
int32_t ConnectionConfig_SetSSLCAFilePath(ScriptingObjectPtr self, System::String* path) { return SetPath(Config(self).SSLCAFilePath, path); }
void ConnectionConfig_MakeChannelsSharedOrder(ScriptingObjectPtr self, Bytes* channels)
{
    // The config is resolved before the array is tested, so a released config is reported ahead of
    // a null channel list. An empty array is not refused here and goes on with a count of 0.
    VNET::ConnectionConfig& config = Config(self);
    if (channels == nullptr)
        RaiseArgumentNullException("channelIndices");
    config.MakeChannelsSharedOrder(channels->data(), int(channels->get_Length()));
}

VNET::HostTopology& Topology(ScriptingObjectPtr self) { return NativeOrRaise<VNET::HostTopology>(self); }
void* HostTopology_InternalCreate(ScriptingObjectPtr defaultConfig, int32_t connections)
{
    // A null or released default config raises before the connection count is looked at.
    VNET::ConnectionConfig& config = Config(defaultConfig);
    // Both ends are excluded, so 1 and 65534 pass while 0 and 65535 raise. This also keeps the
    // uint16_t cast below from changing the value.
    if (connections <= 0 || connections >= 65535)
        RaiseArgumentException("maxDefaultConnections should be between 1 and 65534, not %d", int(connections));
    return new VNET::HostTopology(config, uint16_t(connections));
}
void HostTopology_InternalDestroy(void* handle) { delete static_cast<VNET::HostTopology*>(handle); }
uint16_t HostTopology_AddSpecialConnectionConfig(ScriptingObjectPtr self, ScriptingObjectPtr config)
{
    // Two mirrors are resolved in a fixed order: a released topology raises first, then a released
    // config.
    VNET::HostTopology& topology = Topology(self);
    return topology.AddSpecialConnectionConfig(Config(config));
}
void HostTopology_set_ReceivedMessagePoolSize(ScriptingObjectPtr self, uint16_t value) { Topology(self).ReceivedMessagePoolSize = value; }
void HostTopology_set_SentMessagePoolSize(ScriptingObjectPtr self, uint16_t value) { Topology(self).SentMessagePoolSize = value; }
void HostTopology_set_MessagePoolSizeGrowthFactor(ScriptingObjectPtr self, float value) { Topology(self).MessagePoolSizeGrowthFactor = value; }

VNET::GlobalConfig& Global(ScriptingObjectPtr self) { return NativeOrRaise<VNET::GlobalConfig>(self); }
void* GlobalConfig_InternalCreate() { return new VNET::GlobalConfig(); }
void GlobalConfig_InternalDestroy(void* handle) { delete static_cast<VNET::GlobalConfig*>(handle); }
// Same pattern as the connection config setters, but resolved through Global. These write only to
// the config object; the transport is given a copy of it in InitializeClassWithConfig, so a value
// set after that call does not reach that copy.
#define SEDGE_VNET_GLOBAL_SETTER(NAME, T) \
    void GlobalConfig_set_##NAME(ScriptingObjectPtr self, T value) { Global(self).NAME = value; }
SEDGE_VNET_GLOBAL_SETTER(ThreadAwakeTimeout, uint32_t)
SEDGE_VNET_GLOBAL_SETTER(ReactorModel, uint8_t)
SEDGE_VNET_GLOBAL_SETTER(ReactorMaximumReceivedMessages, uint16_t)
SEDGE_VNET_GLOBAL_SETTER(ReactorMaximumSentMessages, uint16_t)
SEDGE_VNET_GLOBAL_SETTER(MaxPacketSize, uint16_t)
SEDGE_VNET_GLOBAL_SETTER(MaxHosts, uint16_t)
SEDGE_VNET_GLOBAL_SETTER(ThreadPoolSize, uint8_t)
SEDGE_VNET_GLOBAL_SETTER(MinTimerTimeout, uint32_t)
SEDGE_VNET_GLOBAL_SETTER(MaxTimerTimeout, uint32_t)
SEDGE_VNET_GLOBAL_SETTER(MinNetSimulatorTimeout, uint32_t)
SEDGE_VNET_GLOBAL_SETTER(MaxNetSimulatorTimeout, uint32_t)
#undef SEDGE_VNET_GLOBAL_SETTER

void* ConnectionSimulatorConfig_InternalCreate(int32_t a, int32_t b, int32_t c, int32_t d, float real)
{
    // All five values are supplied at creation and no setter is bound for them, so a script that
    // wants other values creates another object. The order of a to d is the order of the values
    // array.
    auto* config = new VNET::ConnectionSimulatorConfig();
    config->values[0] = a;
    config->values[1] = b;
    config->values[2] = c;
    config->values[3] = d;
    config->real = real;
    return config;
}
void ConnectionSimulatorConfig_InternalDestroy(void* handle) { delete static_cast<VNET::ConnectionSimulatorConfig*>(handle); }

// ---- the transport --------------------------------------------------------

// Strong handles to the two script callbacks. The transport thread reads them;
// they are let go only once that thread has ended (the manager's release hook).
std::atomic<sr::GCHandle> s_NetworkEventAvailable{sr::kInvalidHandle};
// kInvalidHandle in either slot means that no callback is set. InitializeClassWithConfig,
// InvokeCallback and StoreCallback all test for it.
std::atomic<sr::GCHandle> s_ConnectionReadyForSend{sr::kInvalidHandle};

// Sets, replaces or clears a slot; a null callback clears it. The strong handle keeps the script
// object from being collected while native code refers to it only by handle.
void StoreCallback(std::atomic<sr::GCHandle>& slot, ScriptingObjectPtr callback)
{
    const sr::GCHandle handle = callback != nullptr ? sr::NewStrongHandle(callback) : sr::kInvalidHandle;
    // The exchange swaps in the new handle and returns the old one in a single step, so two
    // concurrent stores cannot both get the same previous handle and free it twice. Freeing comes
    // after the swap, so a load made after the exchange does not return the old value.
    const sr::GCHandle previous = slot.exchange(handle);
    if (previous != sr::kInvalidHandle)
        sr::FreeHandle(previous);
}

// Runs as the manager's release hook. Both slots end up invalid, so a later
// InitializeClassWithConfig installs no forwarders unless the script has set its callbacks again.
void ReleaseCallbacks()
{
    StoreCallback(s_NetworkEventAvailable, nullptr);
    StoreCallback(s_ConnectionReadyForSend, nullptr);
}

// Shared by both forwarders. A null connectionId selects the one-argument form: a network event
// invokes the callback with (hostId), a ready-for-send event with (hostId, connectionId). The
// arguments are added in the order the script delegate declares them.
void InvokeCallback(std::atomic<sr::GCHandle>& slot, int hostId, const int* connectionId)
{
    const sr::GCHandle handle = slot.load();
    if (handle == sr::kInvalidHandle)
        return;
    // The caller may be a transport thread that the script runtime does not know yet, so it is
    // attached before any managed object is touched. The scope object has to live until the end of
    // the function, past the invocation and the logging.
    sr::ThreadAttachScope attach;
    ScriptingObjectPtr callback = sr::HandleTarget(handle);
    if (callback == nullptr)
        return;
    ScriptingInvocation invocation(callback, "Invoke");
    invocation.AddInt32(hostId);
    if (connectionId != nullptr)
        invocation.AddInt32(*connectionId);
    // The exception is collected and logged here because the caller is native transport code, with
    // no script frame above it to catch it.
    System::Exception* exception = nullptr;
    invocation.Invoke(&exception);
    if (exception != nullptr)
        LogManagedException(exception);
}

void ForwardNetworkEvent(int hostId) { InvokeCallback(s_NetworkEventAvailable, hostId, nullptr); }
void ForwardReadyForSend(int hostId, int connectionId) { InvokeCallback(s_ConnectionReadyForSend, hostId, &connectionId); }

// Entry check for calls that need a running library. Callers use it before testing their own
// arguments, so an uninitialized transport raises even when the arguments are bad as well, and the
// error output is not written in that case.
VNET::NetLibraryManager& Library()
{
    VNETManager* manager = VNETManager::Get();
    if (manager == nullptr)
        RaiseNullReferenceException("Before using the library you should call Init() and do not forget to call Shutdown() afterwards");
    return manager->GetLibrary();
}

// Ids and ports arrive as script ints; one outside the wire's 16 bits names
// nothing the transport has.
bool Fits16(int32_t value) { return value >= 0 && value <= 0xFFFF; }

// A byte count the array really holds; else the call is refused.
bool FitsArray(const Bytes* array, int32_t size) { return array != nullptr && size >= 0 && size <= array->get_Length(); }

void NetworkTransport_InitializeClass()
{
    // The hook is registered before the start, so it is already in place once the manager is
    // running. No forwarders are installed on this path; only the variant that takes a config does
    // that.
    VNETManager::SetReleaseHook(&ReleaseCallbacks);
    VNETManager::InitializeClass();
}

void NetworkTransport_InitializeClassWithConfig(ScriptingObjectPtr configMirror)
{
    // Copied by value on purpose: the forwarder pointers set below go into the copy and leave the
    // script's own config object unchanged.
    VNET::GlobalConfig config = NativeOrRaise<VNET::GlobalConfig>(configMirror);
    // A forwarder is installed only if its callback is already set, so scripts set their callbacks
    // before initializing. A callback first set afterwards finds no forwarder from this call. Once
    // installed, a forwarder reads the slot at each event, so it follows a replaced callback.
    if (s_NetworkEventAvailable.load() != sr::kInvalidHandle)
        config.networkEvent = &ForwardNetworkEvent;
    if (s_ConnectionReadyForSend.load() != sr::kInvalidHandle)
        config.readyForSend = &ForwardReadyForSend;
    VNETManager::SetReleaseHook(&ReleaseCallbacks);
    VNETManager::InitializeClassWithConfig(config);
}

// The two unnamed ints keep the signature in line with the script declaration and are ignored.
int32_t NetworkTransport_AddHostInternal(ScriptingObjectPtr topology, System::String* ip, int32_t port, int32_t, int32_t)
{
    VNET::NetLibraryManager& library = Library();
    VNET::HostTopology& native = Topology(topology);
    // Port 0 passes and 70000 is refused. Without the test, the cast would turn 70000 into 4464
    // and open the host on a port nobody asked for. Failure is reported by the log and -1, since
    // this call has no error output.
    if (!Fits16(port))
    {
        ErrorStringMsg("port {%d} is out of range", int(port));
        return -1;
    }
    MarshalledString address(ip);
    return library.AddHost(native, address.CStr(), uint16_t(port));
}

int32_t NetworkTransport_AddWsHostInternal(ScriptingObjectPtr topology, System::String* ip, int32_t port)
{
    VNET::NetLibraryManager& library = Library();
    // NativeOf is used with its own test so that the exception names the topology rather than a
    // released configuration.
    VNET::HostTopology* native = NativeOf<VNET::HostTopology>(topology);
    if (native == nullptr)
        RaiseNullReferenceException("topology is not defined");
    MarshalledString address(ip);
    // The port comes before the address here, the reverse of AddHost.
    return library.AddWsHost(*native, uint16_t(port), address.CStr());
}

void NetworkTransport_ConnectAsNetworkHostInternal(int32_t hostId, System::String* address, int32_t port, uint64_t network, uint64_t source,
    uint16_t node, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // A refused port sets the error output and returns without reaching the library. The string is
    // marshalled only after the check.
    if (!Fits16(port))
    {
        *error = VNET::BadArgument;
        return;
    }
    MarshalledString text(address);
    library.ConnectAsNetworkHost(hostId, text.CStr(), uint16_t(port), network, source, node, *error);
}

int32_t NetworkTransport_ReceiveRelayEventFromHostInternal(int32_t hostId, uint8_t* error)
{
    return Library().ReceiveRelayEventFromHost(hostId, *error);
}

int32_t NetworkTransport_ConnectToNetworkPeerInternal(int32_t hostId, System::String* address, int32_t port, int32_t exceptionId,
    int32_t peerNode, uint64_t network, uint64_t source, uint16_t node, int32_t bytesPerSec, float bucketSizeFactor, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // The negative test on bytesPerSec guards the unsigned cast in the call below, where -1 would
    // become 4294967295, in effect no limit.
    if (!Fits16(port) || !Fits16(exceptionId) || !Fits16(peerNode) || bytesPerSec < 0)
    {
        *error = VNET::BadArgument;
        return 0;
    }
    MarshalledString text(address);
    // The library takes bucketSizeFactor before the byte rate, the reverse of the script
    // signature. Both are numeric and convert to each other implicitly, so swapping them would
    // still compile.
    return library.ConnectToNetworkPeer(hostId, text.CStr(), uint16_t(port), uint16_t(exceptionId), uint16_t(peerNode), network, source,
        node, bucketSizeFactor, uint32_t(bytesPerSec), *error);
}

int32_t NetworkTransport_GetCurrentRTT(int32_t hostId, int32_t connectionId, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // Casting without this test would alias connections: 65537 becomes 1, and the caller would get
    // the round trip time of another connection instead of an error.
    if (!Fits16(connectionId))
    {
        *error = VNET::BadConnection;
        return 0;
    }
    return int32_t(library.GetCurrentRTT(hostId, uint16_t(connectionId), *error));
}

System::String* NetworkTransport_GetConnectionInfo(int32_t hostId, int32_t connectionId, int32_t* port, uint64_t* network,
    uint16_t* node, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // On refusal only the error is set; port, network and node keep whatever the caller had in
    // them. The result is an empty string, not null.
    if (!Fits16(connectionId))
    {
        *error = VNET::BadConnection;
        return ScriptingStringFromCStr("");
    }
    // The library fills a 16-bit port while the script's output is 32 bits wide, so a local takes
    // the value and is widened afterwards. Starting at 0 gives a defined port even if the lookup
    // does not write one.
    uint16_t peerPort = 0;
    std::string text = library.GetConnectionInfo(hostId, uint16_t(connectionId), peerPort, *network, *node, *error);
    *port = peerPort;
    // The text returned to the script is at most 255 bytes; a longer one loses its tail.
    if (text.size() > 255)
        text.resize(255);
    return ScriptingStringFromCStr(text.c_str());
}

int32_t NetworkTransport_GetMaxPacketSize() { return Library().GetMaxPacketSize(); }
bool NetworkTransport_RemoveHost(int32_t hostId) { return Library().RemoveHost(hostId); }
// Asks the manager directly instead of going through Library, so a script can call it before
// initialization without getting an exception.
bool NetworkTransport_IsStartedInternal() { return VNETManager::IsStarted(); }

int32_t NetworkTransport_Connect(int32_t hostId, System::String* address, int32_t port, int32_t exceptionId, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // One error code covers both arguments, so BadArgument does not tell whether the port or the
    // exception id was out of range. The 0 returned is only a filler; callers go by the error.
    if (!Fits16(port) || !Fits16(exceptionId))
    {
        *error = VNET::BadArgument;
        return 0;
    }
    MarshalledString text(address);
    return library.Connect(hostId, text.CStr(), uint16_t(port), uint16_t(exceptionId), *error);
}

int32_t NetworkTransport_ConnectWithSimulatorInternal(int32_t hostId, System::String* address, int32_t port, int32_t exceptionId,
    uint8_t* error, ScriptingObjectPtr simulator)
{
    VNET::NetLibraryManager& library = Library();
    MarshalledString text(address);
    // The simulator is optional at this level: a null mirror, or one without a native object, is
    // passed to the library as a null pointer rather than raising.
    return library.ConnectWithSimulator(hostId, text.CStr(), uint16_t(port), uint16_t(exceptionId), *error,
        NativeOf<VNET::ConnectionSimulatorConfig>(simulator));
}

bool NetworkTransport_Disconnect(int32_t hostId, int32_t connectionId, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    if (!Fits16(connectionId))
    {
        *error = VNET::BadConnection;
        return false;
    }
    return library.Disconnect(hostId, uint16_t(connectionId), *error);
}

// Only the 16-byte IPv4 form is taken, and only from the bytes the array holds:
// an address is never read from a native pointer that script data names.
int32_t NetworkTransport_Internal_ConnectEndPoint(int32_t hostId, Bytes* address, int32_t length, int32_t exceptionId, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // The order of the tests matters. Length and array are checked first, so by the time byte 1 is
    // read the array is known to be non-null and to hold at least 16 bytes.
    if (length != 16 || !FitsArray(address, length) || address->data()[1] != 2 || !Fits16(exceptionId))
    {
        WarningString("Invalid sockaddr object");
        *error = VNET::BadArgument;
        return 0;
    }
    return library.ConnectSockAddr(hostId, address->data(), length, uint16_t(exceptionId), *error);
}

bool NetworkTransport_SendWrapper(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // Size 0 with a real array passes, while a null array is refused even for size 0. A size of
    // 1200 on a 1000-byte array is refused rather than cut, so a message is never sent in part.
    if (!FitsArray(buffer, size))
    {
        ErrorStringMsg("send size {%d} does not fit the buffer", int(size));
        *error = VNET::BadArgument;
        return false;
    }
    if (!Fits16(connectionId))
    {
        *error = VNET::BadConnection;
        return false;
    }
    // The channel has to fit the uint8_t cast below: 256 would otherwise go out on channel 0.
    // Whether the channel exists on this connection is left to the library.
    if (channelId < 0 || channelId > 255)
    {
        *error = VNET::BadChannel;
        return false;
    }
    return library.Send(hostId, uint16_t(connectionId), uint8_t(channelId), buffer->data(), size, *error);
}

// A receive never writes past the array, whatever size the script names.
size_t Capacity(Bytes* buffer, int32_t bufferSize)
{
    if (buffer == nullptr || bufferSize <= 0)
        return 0;
    // The smaller of the two lengths wins: a claimed 1500 on a 1024-byte array gives 1024, and a
    // claimed 512 gives 512. The comparison is done in 64 bits so that neither length is narrowed
    // first.
    return size_t(std::min<int64_t>(bufferSize, buffer->get_Length()));
}

int32_t NetworkTransport_PopData(int32_t* hostId, int32_t* connectionId, int32_t* channelId, Bytes* buffer, int32_t bufferSize,
    int32_t* receivedSize, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // The library writes narrower types than the script's int outputs, so the values land in
    // locals and are widened after the call. Passing the script's pointers directly would write
    // only part of each int. The zeros are what the script sees for anything the library leaves
    // alone.
    int host = 0;
    uint16_t connection = 0;
    uint8_t channel = 0;
    size_t received = 0;
    // Pointer and capacity go together: with capacity 0 the library gets a null pointer, and the
    // array is not dereferenced when it may be null.
    const size_t capacity = Capacity(buffer, bufferSize);
    const VNET::EventType type =
        library.PopData(host, connection, channel, capacity ? buffer->data() : nullptr, capacity, received, *error);
    *hostId = host;
    *connectionId = connection;
    *channelId = channel;
    *receivedSize = int32_t(received);
    return type;
}

int32_t NetworkTransport_PopDataFromHost(int32_t hostId, int32_t* connectionId, int32_t* channelId, Bytes* buffer, int32_t bufferSize,
    int32_t* receivedSize, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    uint16_t connection = 0;
    uint8_t channel = 0;
    size_t received = 0;
    // As in PopData, except that the host is an input chosen by the script, so there is no host
    // output to copy back.
    const size_t capacity = Capacity(buffer, bufferSize);
    const VNET::EventType type =
        library.PopDataFromHost(hostId, connection, channel, capacity ? buffer->data() : nullptr, capacity, received, *error);
    *connectionId = connection;
    *channelId = channel;
    *receivedSize = int32_t(received);
    return type;
}

void NetworkTransport_SetPacketStat(int32_t direction, int32_t id, int32_t messages, int32_t bytes)
{
    // Called only for its check: it raises if there is no manager, which is what lets the next
    // line use the result of Get without a test.
    Library();
    VNETManager::Get()->SetPacketStat(direction, id, messages, bytes);
}

// Passing null removes the callback and frees its handle.
void NetworkTransport_SetNetworkEventAvailableCallback(ScriptingObjectPtr callback) { StoreCallback(s_NetworkEventAvailable, callback); }
void NetworkTransport_Cleanup() { VNETManager::Cleanup(); }
void NetworkTransport_SetConnectionReadyForSendCallback(ScriptingObjectPtr callback) { StoreCallback(s_ConnectionReadyForSend, callback); }

bool NetworkTransport_StartBroadcastDiscoveryWithData(int32_t hostId, int32_t port, int32_t key, int32_t version, int32_t subversion,
    Bytes* buffer, int32_t size, int32_t interval, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    // The script must supply an array here, even an empty one; a broadcast with no payload has its
    // own entry point below. A negative interval is refused because the unsigned cast would turn
    // -1 into about 4.29 billion.
    if (!FitsArray(buffer, size) || interval < 0)
    {
        *error = VNET::BadArgument;
        return false;
    }
    return library.StartBroadcastDiscovery(hostId, port, key, version, subversion, buffer->data(), size, uint32_t(interval), *error);
}

bool NetworkTransport_StartBroadcastDiscoveryWithoutData(int32_t hostId, int32_t port, int32_t key, int32_t version,
    int32_t subversion, int32_t interval, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    if (interval < 0)
    {
        *error = VNET::BadArgument;
        return false;
    }
    // A null pointer with size 0 stands for no payload; otherwise this is the same library call as
    // the variant with data.
    return library.StartBroadcastDiscovery(hostId, port, key, version, subversion, nullptr, 0, uint32_t(interval), *error);
}

void NetworkTransport_StopBroadcastDiscovery() { Library().StopBroadcastDiscovery(); }
void NetworkTransport_SetBroadcastCredentials(int32_t hostId, int32_t key, int32_t version, int32_t subversion, uint8_t* error)
{
    Library().SetBroadcastCredentials(hostId, key, version, subversion, *error);
}

System::String* NetworkTransport_GetBroadcastConnectionInfo(int32_t hostId, int32_t* port, uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    uint16_t peerPort = 0;
    // Handled like GetConnectionInfo: a 16-bit local for the port, and text cut to 255 bytes.
    std::string text = library.GetBroadcastConnectionInfo(hostId, peerPort, *error);
    *port = peerPort;
    if (text.size() > 255)
        text.resize(255);
    return ScriptingStringFromCStr(text.c_str());
}

// Does nothing, but stays registered so that script code calling it still resolves.
void NetworkTransport_SetMulticastLock(bool) {}

void NetworkTransport_GetBroadcastConnectionMessageInternal(int32_t hostId, Bytes* buffer, int32_t bufferSize, int32_t* receivedSize,
    uint8_t* error)
{
    VNET::NetLibraryManager& library = Library();
    size_t received = 0;
    // Uses the same capacity rule as the receive calls: a null array or a size of 0 or less asks
    // for the message with no room to store it.
    const size_t capacity = Capacity(buffer, bufferSize);
    library.GetBroadcastConnectionMessage(hostId, capacity ? buffer->data() : nullptr, capacity, received, *error);
    *receivedSize = int32_t(received);
}
}

void RegisterBindings_SedgeEngine_Networking_ConnectionConfigInternal()
{
// The one name is used twice: turned into text for the script method and pasted into the C++
// function name. AddChannel gives "...ConnectionConfigInternal::AddChannel" and
// ConnectionConfig_AddChannel. A misspelled name therefore fails to compile unless a function with
// that name exists. The text must match the script declaration exactly, and nothing here compares
// the parameter lists.
#define SEDGE_VNET_CALL(name) AddInternalCall("SedgeEngine.Networking.ConnectionConfigInternal::" #name, &ConnectionConfig_##name)
    SEDGE_VNET_CALL(InternalCreate);
    SEDGE_VNET_CALL(InternalDestroy);
    SEDGE_VNET_CALL(AddChannel);
    SEDGE_VNET_CALL(SetPacketSize);
    SEDGE_VNET_CALL(set_FragmentSize);
    SEDGE_VNET_CALL(set_ResendTimeout);
    SEDGE_VNET_CALL(set_DisconnectTimeout);
    SEDGE_VNET_CALL(set_ConnectTimeout);
    SEDGE_VNET_CALL(set_MinUpdateTimeout);
    SEDGE_VNET_CALL(set_PingTimeout);
    SEDGE_VNET_CALL(set_ReducedPingTimeout);
    SEDGE_VNET_CALL(set_AllCostTimeout);
    SEDGE_VNET_CALL(set_NetworkDropThreshold);
    SEDGE_VNET_CALL(set_OverflowDropThreshold);
    SEDGE_VNET_CALL(set_MaxConnectionAttempt);
    SEDGE_VNET_CALL(set_AckDelay);
    SEDGE_VNET_CALL(set_SendDelay);
    SEDGE_VNET_CALL(set_MaxCombinedReliableMessageSize);
    SEDGE_VNET_CALL(set_MaxCombinedReliableMessageCount);
    SEDGE_VNET_CALL(set_MaxSentMessageQueueSize);
    SEDGE_VNET_CALL(set_AcksType);
    SEDGE_VNET_CALL(set_UsePlatformSpecificProtocols);
    SEDGE_VNET_CALL(set_InitialBandwidth);
    SEDGE_VNET_CALL(set_BandwidthPeakFactor);
    SEDGE_VNET_CALL(set_WebSocketReceiveBufferMaxSize);
    SEDGE_VNET_CALL(set_UdpSocketReceiveBufferMaxSize);
    SEDGE_VNET_CALL(SetSSLCertFilePath);
    SEDGE_VNET_CALL(SetSSLPrivateKeyFilePath);
    SEDGE_VNET_CALL(SetSSLCAFilePath);
    SEDGE_VNET_CALL(MakeChannelsSharedOrder);
#undef SEDGE_VNET_CALL
}

void RegisterBindings_SedgeEngine_Networking_HostTopologyInternal()
{
// The macro is defined again in each registration function with its own class name and prefix, and
// so has to be undefined at the end of each.
#define SEDGE_VNET_CALL(name) AddInternalCall("SedgeEngine.Networking.HostTopologyInternal::" #name, &HostTopology_##name)
    SEDGE_VNET_CALL(InternalCreate);
    SEDGE_VNET_CALL(InternalDestroy);
    SEDGE_VNET_CALL(AddSpecialConnectionConfig);
    SEDGE_VNET_CALL(set_ReceivedMessagePoolSize);
    SEDGE_VNET_CALL(set_SentMessagePoolSize);
    SEDGE_VNET_CALL(set_MessagePoolSizeGrowthFactor);
#undef SEDGE_VNET_CALL
}

void RegisterBindings_SedgeEngine_Networking_ConnectionSimulatorConfigInternal()
{
    // With just two entries, the names are written out in full instead of using the macro.
    AddInternalCall("SedgeEngine.Networking.ConnectionSimulatorConfigInternal::InternalCreate", &ConnectionSimulatorConfig_InternalCreate);
    AddInternalCall("SedgeEngine.Networking.ConnectionSimulatorConfigInternal::InternalDestroy", &ConnectionSimulatorConfig_InternalDestroy);
}

void RegisterBindings_SedgeEngine_Networking_GlobalConfigInternal()
{
// A setter made by the global setter macro cannot be reached from script until it also has a line
// here.
#define SEDGE_VNET_CALL(name) AddInternalCall("SedgeEngine.Networking.GlobalConfigInternal::" #name, &GlobalConfig_##name)
    SEDGE_VNET_CALL(InternalCreate);
    SEDGE_VNET_CALL(InternalDestroy);
    SEDGE_VNET_CALL(set_ThreadAwakeTimeout);
    SEDGE_VNET_CALL(set_ReactorModel);
    SEDGE_VNET_CALL(set_ReactorMaximumReceivedMessages);
    SEDGE_VNET_CALL(set_ReactorMaximumSentMessages);
    SEDGE_VNET_CALL(set_MaxPacketSize);
    SEDGE_VNET_CALL(set_MaxHosts);
    SEDGE_VNET_CALL(set_ThreadPoolSize);
    SEDGE_VNET_CALL(set_MinTimerTimeout);
    SEDGE_VNET_CALL(set_MaxTimerTimeout);
    SEDGE_VNET_CALL(set_MinNetSimulatorTimeout);
    SEDGE_VNET_CALL(set_MaxNetSimulatorTimeout);
#undef SEDGE_VNET_CALL
}

void RegisterBindings_SedgeEngine_Networking_NetworkTransport()
{
// Functions ending in Internal or Wrapper keep that suffix in the registered name, since the macro
// takes the whole token. Renaming a native function therefore changes the script name it is bound
// to.
#define SEDGE_VNET_CALL(name) AddInternalCall("SedgeEngine.Networking.NetworkTransport::" #name, &NetworkTransport_##name)
    SEDGE_VNET_CALL(InitializeClass);
    SEDGE_VNET_CALL(InitializeClassWithConfig);
    SEDGE_VNET_CALL(AddHostInternal);
    SEDGE_VNET_CALL(AddWsHostInternal);
    SEDGE_VNET_CALL(ConnectAsNetworkHostInternal);
    SEDGE_VNET_CALL(ReceiveRelayEventFromHostInternal);
    SEDGE_VNET_CALL(ConnectToNetworkPeerInternal);
    SEDGE_VNET_CALL(GetCurrentRTT);
    SEDGE_VNET_CALL(GetConnectionInfo);
    SEDGE_VNET_CALL(GetMaxPacketSize);
    SEDGE_VNET_CALL(RemoveHost);
    SEDGE_VNET_CALL(IsStartedInternal);
    SEDGE_VNET_CALL(Connect);
    SEDGE_VNET_CALL(ConnectWithSimulatorInternal);
    SEDGE_VNET_CALL(Disconnect);
    SEDGE_VNET_CALL(Internal_ConnectEndPoint);
    SEDGE_VNET_CALL(SendWrapper);
    SEDGE_VNET_CALL(PopData);
    SEDGE_VNET_CALL(PopDataFromHost);
    SEDGE_VNET_CALL(SetPacketStat);
    SEDGE_VNET_CALL(SetNetworkEventAvailableCallback);
    SEDGE_VNET_CALL(Cleanup);
    SEDGE_VNET_CALL(SetConnectionReadyForSendCallback);
    SEDGE_VNET_CALL(StartBroadcastDiscoveryWithData);
    SEDGE_VNET_CALL(StartBroadcastDiscoveryWithoutData);
    SEDGE_VNET_CALL(StopBroadcastDiscovery);
    SEDGE_VNET_CALL(SetBroadcastCredentials);
    SEDGE_VNET_CALL(GetBroadcastConnectionInfo);
    SEDGE_VNET_CALL(SetMulticastLock);
    SEDGE_VNET_CALL(GetBroadcastConnectionMessageInternal);
#undef SEDGE_VNET_CALL
}
