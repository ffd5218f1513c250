// The transport's script API over the script runtime: script objects, their
// mirrors and NetworkTransport reach the transport only through the internal
// calls the build registers; two hosts on loopback talk through it.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "Modules/VNET/VNETConfiguration.h"
#include "Modules/VNET/VNETManager.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/FinalizeScriptObjectsAtExit.h"
#include "Runtime/Scripting/Tests/ScriptRuntimeTestStart.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace
{
namespace N = SedgeEngine::Networking;
using Bytes = sr::Array<uint8_t>;

// The text that the calls checked here raise with while the transport is not running, both before
// Init and after Shutdown. The tests put "null-reference: " in front of it to match what Raised
// returns.
const char kNotStarted[] = "Before using the library you should call Init() and do not forget to call Shutdown() afterwards";

// "class: message" of the script exception `body` raises, or "none".
template<class F>
std::string Raised(F&& body)
{
    // Only script exceptions are turned into text. Any other C++ exception passes through and
    // fails the test that called Raised.
    try
    {
        body();
    }
    catch (const sr::ScriptException& e)
    {
        System::Exception* exception = e.As<System::Exception>();
        // Derived kinds are asked for before their base. The null and out-of-range exceptions are
        // both ArgumentException too, so with "argument" first they would lose their own names.
        std::string kind = e.Is<System::ArgumentNullException>()         ? "null-argument"
                           : e.Is<System::ArgumentOutOfRangeException>() ? "out-of-range"
                           : e.Is<System::ArgumentException>()           ? "argument"
                           : e.Is<System::NullReferenceException>()      ? "null-reference"
                           : e.Is<System::InvalidOperationException>()   ? "invalid-operation"
                                                                         : "other";
        // A caught object that is not a System::Exception has no message to read, so the result is
        // then the kind followed by an empty text.
        std::string message = exception != nullptr ? sr::ToUtf8(exception->get_Message()) : std::string();
        // The parameter's name follows on a line of its own.
        const size_t named = message.find("\nParameter name: ");
        // The 17 characters skipped are the line break and "Parameter name: ". So "config is not
        // defined", a line break and "Parameter name: config" become "config is not defined
        // (config)", which is the form the expected strings use.
        if (named != std::string::npos)
            message = message.substr(0, named) + " (" + message.substr(named + 17) + ")";
        return kind + ": " + message;
    }
    return "none";
}

// The array is exactly as long as the text, with no terminator added. "abc" gives 3 bytes, which
// is why a send that claims 4 of them counts as reaching past the array.
Bytes* ToBytes(const std::string& text)
{
    Bytes* bytes = Bytes::New(intptr_t(text.size()));
    std::memcpy(bytes->data(), text.data(), text.size());
    return bytes;
}

// The tests depend on the order of these two calls: channel 0 is Reliable, channel 1 is
// ReliableSequenced, and 2 is the first index that does not exist. A channel added in between
// would change what the sends and the shared order cases mean.
N::ConnectionConfig* ReliableConfig()
{
    auto* config = sr::New<N::ConnectionConfig>();
    config->AddChannel(N::QosType::Reliable);
    config->AddChannel(N::QosType::ReliableSequenced);
    config->set_SendDelay(1);
    return config;
}

class VNETScriptTest : public ::testing::Test
{
protected:
    // The runtime is started once for the suite. The callback registers the core module and the
    // build's internal calls, and NetworkTransport has no way to the transport without the latter.
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptRuntimeForTests([] {
            SedgeEngine::RegisterCoreModule(sr::GetOrCreateImage(SedgeEngine::kCoreModuleAssembly));
            RegisterBuildInternalCalls();
        }));
    }
    // Runs after a test that stopped early at a failed ASSERT as well, so the next one finds the
    // transport stopped. The test of calls before Init depends on that, and a Shutdown with
    // nothing started does no harm.
    void TearDown() override { N::NetworkTransport::Shutdown(); }
};

// Each row runs one small body and compares the kind, the message and the parameter name of what
// it raises. Rows that must be accepted expect "none", so the limits are held from both sides, as
// with topologies of 65534 and 65535 connections.
TEST_F(VNETScriptTest, ConfigurationChecksRefuseWhatTheTransportCannotRun)
{
    struct Case
    {
        const char* what;
        // A plain function pointer, so the row bodies cannot capture anything. Each one builds its
        // own objects and no row can affect the next.
        void (*body)();
        const char* expected;
    };
    const Case cases[] = {
        {"default config validates", [] { N::ConnectionConfig::Validate(sr::New<N::ConnectionConfig>()); }, "none"},
        {"packet 128 fragment 0",
            [] {
                auto* c = sr::New<N::ConnectionConfig>();
                // 128 gets past the packet size check, so the fragment check answers: its limit is
                // 128 - 128 = 0, and a fragment of 0 is not below 0.
                c->set_PacketSize(128);
                c->set_FragmentSize(0);
                N::ConnectionConfig::Validate(c);
            },
            "out-of-range: FragmentSize should be < PacketSize - 128 (FragmentSize)"},
        {"packet 127",
            [] {
                auto* c = sr::New<N::ConnectionConfig>();
                // One byte less than the row above and the packet size check answers instead,
                // before the fragment size matters.
                c->set_PacketSize(127);
                c->set_FragmentSize(0);
                N::ConnectionConfig::Validate(c);
            },
            "out-of-range: PacketSize should be > 128 (PacketSize)"},
        {"qos 11", [] { sr::New<N::ConnectionConfig>()->AddChannel(N::QosType(11)); },
            "out-of-range: requested qos type doesn't exist: 11 (value)"},
        {"qos -1", [] { sr::New<N::ConnectionConfig>()->AddChannel(N::QosType(-1)); },
            "out-of-range: requested qos type doesn't exist: -1 (value)"},
        {"channel 0 of none", [] { sr::New<N::ConnectionConfig>()->GetChannel(0); },
            "out-of-range: requested index greater than maximum channels count (idx)"},
        {"group 0 of none", [] { sr::New<N::ConnectionConfig>()->GetSharedOrderChannels(0); },
            "out-of-range: requested index greater than maximum shared order channels count (idx)"},
        {"min update 0", [] { sr::New<N::ConnectionConfig>()->set_MinUpdateTimeout(0); },
            "out-of-range: Minimal update timeout should be > 0 (MinUpdateTimeout)"},
        {"platform protocols", [] { sr::New<N::ConnectionConfig>()->set_UsePlatformSpecificProtocols(true); },
            "out-of-range: Platform specific protocols are not supported on this platform (UsePlatformSpecificProtocols)"},
        {"platform protocols off", [] { sr::New<N::ConnectionConfig>()->set_UsePlatformSpecificProtocols(false); }, "none"},
        {"copy of null", [] { sr::New<N::ConnectionConfig>(static_cast<N::ConnectionConfig*>(nullptr)); },
            "null-argument: config is not defined (config)"},
        {"channel copy of null", [] { sr::New<N::ChannelQos>(static_cast<N::ChannelQos*>(nullptr)); },
            "null-argument: channel is not defined (channel)"},
        {"topology without config", [] { sr::New<N::HostTopology>(nullptr, 1); },
            "null-argument: Default config is not defined (defaultConfig)"},
        {"topology of 0", [] { sr::New<N::HostTopology>(sr::New<N::ConnectionConfig>(), 0); },
            "out-of-range: Number of connections should be > 0 (maxDefaultConnections)"},
        {"topology of 65535", [] { sr::New<N::HostTopology>(sr::New<N::ConnectionConfig>(), 65535); },
            "out-of-range: Number of connections should be < 65535 (maxDefaultConnections)"},
        {"topology of 65534", [] { sr::New<N::HostTopology>(sr::New<N::ConnectionConfig>(), 65534); }, "none"},
        {"topology of invalid config",
            [] {
                auto* c = sr::New<N::ConnectionConfig>();
                // Validate is not called by hand here. Building a topology checks the config it is
                // given and raises the same text.
                c->set_PacketSize(100);
                sr::New<N::HostTopology>(c, 2);
            },
            "out-of-range: PacketSize should be > 128 (PacketSize)"},
        {"special 0",
            [] {
                auto* t = sr::New<N::HostTopology>(sr::New<N::ConnectionConfig>(), 2);
                t->AddSpecialConnectionConfig(sr::New<N::ConnectionConfig>());
                // Index 0 is refused although one special config was added, so these indices do
                // not start at 0 the way channel indices do.
                t->GetSpecialConnectionConfig(0);
            },
            "argument: special configuration index is out of valid range"},
        {"special 2 of 1",
            [] {
                auto* t = sr::New<N::HostTopology>(sr::New<N::ConnectionConfig>(), 2);
                t->AddSpecialConnectionConfig(sr::New<N::ConnectionConfig>());
                // With a single special config added, 2 lies past the end and gets the same
                // message as 0.
                t->GetSpecialConnectionConfig(2);
            },
            "argument: special configuration index is out of valid range"},
        {"awake 0", [] { sr::New<N::GlobalConfig>()->set_ThreadAwakeTimeout(0); },
            "out-of-range: Minimal thread awake timeout should be > 0 (ThreadAwakeTimeout)"},
        {"pool 0",
            [] {
                auto* g = sr::New<N::GlobalConfig>();
                // The pool size is checked when the native mirror is built. 0 and 255 are refused
                // there, while a size such as 4 is taken and lowered to 1 with a warning, as the
                // mirror test shows.
                g->set_ThreadPoolSize(0);
                sr::New<N::GlobalConfigInternal>(g);
            },
            "out-of-range: Worker thread pool size should be >= 1 && < 254 (for non ubuntu platform should be 1) (ThreadPoolSize)"},
        {"pool 255",
            [] {
                auto* g = sr::New<N::GlobalConfig>();
                g->set_ThreadPoolSize(255);
                sr::New<N::GlobalConfigInternal>(g);
            },
            "out-of-range: Worker thread pool size should be >= 1 && < 254 (for non ubuntu platform should be 1) (ThreadPoolSize)"},
        {"global mirror of null", [] { sr::New<N::GlobalConfigInternal>(nullptr); }, "null-argument: config is not defined (config)"},
        {"topology mirror of null", [] { sr::New<N::HostTopologyInternal>(nullptr); }, "null-reference: Object reference not set to an instance of an object."},
        {"shared order of one channel",
            [] {
                auto* c = ReliableConfig();
                auto* group = sr::New<N::ByteList>();
                group->Add(0);
                c->MakeChannelsSharedOrder(group);
            },
            "out-of-range: A shared order group needs two or more channels (channelIndices)"},
        {"shared order of a missing channel",
            [] {
                auto* c = ReliableConfig();
                auto* group = sr::New<N::ByteList>();
                group->Add(0);
                // ReliableConfig has channels 0 and 1, so 2 is one past the last. The message
                // names the missing channel and not its place in the group.
                group->Add(2);
                c->MakeChannelsSharedOrder(group);
            },
            "out-of-range: Shared order channel 2 does not exist (channelIndices)"},
        {"shared order twice",
            [] {
                auto* c = ReliableConfig();
                auto* group = sr::New<N::ByteList>();
                group->Add(0);
                group->Add(1);
                c->MakeChannelsSharedOrder(group);
                // The first call has to succeed for this row to mean anything. The second one
                // stops at the first member of the group, channel 0, because a channel can belong
                // to one shared order group at most.
                c->MakeChannelsSharedOrder(group);
            },
            "out-of-range: Channel 0 is in a shared order group already (channelIndices)"},
    };
    for (const Case& c : cases)
    {
        // All rows share the same two EXPECT lines below, so without the trace a failure would not
        // say which row it came from.
        SCOPED_TRACE(c.what);
        const std::string raised = Raised(c.body);
        // The framework's null-reference text is its own; the kind is what matters there.
        if (std::string(c.expected).rfind("null-reference:", 0) == 0)
            EXPECT_EQ(raised.substr(0, 15), "null-reference:");
        else
            EXPECT_EQ(raised, c.expected);
    }
}

// AddChannel returns the index of the new channel as a byte-sized number, and it has room for 256
// of them. Validate is stricter and wants fewer than 256, so a config can be filled to a point
// where it can no longer be used.
TEST_F(VNETScriptTest, ChannelsNumberFrom0To255AndTheCopyFillsInTheBandwidth)
{
    auto* config = sr::New<N::ConnectionConfig>();
    EXPECT_EQ(config->AddChannel(N::QosType::Reliable), 0);
    // The loop adds 254 channels, which take the indices 1 to 254. With the Reliable one at 0, the
    // StateUpdate channel that follows gets 255, the last index there is.
    for (int i = 1; i < 255; ++i)
        config->AddChannel(N::QosType::Unreliable);
    EXPECT_EQ(config->AddChannel(N::QosType::StateUpdate), 255);
    EXPECT_EQ(Raised([&] { config->AddChannel(N::QosType::Unreliable); }), "out-of-range: Channels Count should be less than 256 (value)");
    EXPECT_EQ(config->GetChannel(255), N::QosType::StateUpdate);
    // Adding the 256th channel was allowed, but the full config fails validation because its count
    // of 256 is not below 256.
    EXPECT_EQ(Raised([&] { N::ConnectionConfig::Validate(config); }), "out-of-range: Channels number should be less than 256 (Channels)");

    // A topology keeps a copy: 1440 bytes per 10 ms, and later changes stay outside it.
    auto* plain = ReliableConfig();
    plain->set_MinUpdateTimeout(10);
    auto* topology = sr::New<N::HostTopology>(plain, 4);
    // No bandwidth was set on the config, so the copy works it out from the packet size and the
    // minimal update timeout: 1440 * 1000 / 10 = 144000 bytes per second.
    EXPECT_EQ(topology->get_DefaultConfig()->get_InitialBandwidth(), 144000u);
    // These changes come after the topology was made. Its copy must still show 1440 bytes and 2
    // channels, though the source now has 600 bytes and 3 channels.
    plain->set_PacketSize(600);
    plain->AddChannel(N::QosType::Unreliable);
    EXPECT_EQ(topology->get_DefaultConfig()->get_PacketSize(), 1440);
    EXPECT_EQ(topology->get_DefaultConfig()->get_ChannelCount(), 2);
    plain->set_InitialBandwidth(5000);
    // A bandwidth that was set by hand survives the copy. Worked out from the packet size it would
    // have been 600 * 1000 / 10 = 60000.
    EXPECT_EQ(sr::New<N::ConnectionConfig>(plain)->get_InitialBandwidth(), 5000u);
}

// Fills script objects with known values, builds their mirrors and reads the native records behind
// them. It covers a connection config, then a topology that holds that config as a special one,
// then a global config.
TEST_F(VNETScriptTest, MirrorsCarryEveryValueIntoTheNativeRecords)
{
    // The integer values set below all differ from one another, so a mirror that writes one
    // setting into another's field is caught. Keep them distinct when adding a setting.
    auto* config = ReliableConfig();
    config->AddChannel(N::QosType::Unreliable);
    config->set_PacketSize(1200);
    // Stays inside the rule that a fragment is smaller than the packet size less 128, here 1200 -
    // 128 = 1072.
    config->set_FragmentSize(400);
    config->set_ResendTimeout(1100);
    config->set_DisconnectTimeout(2100);
    config->set_ConnectTimeout(2200);
    config->set_MinUpdateTimeout(11);
    config->set_PingTimeout(510);
    config->set_ReducedPingTimeout(110);
    config->set_AllCostTimeout(21);
    config->set_NetworkDropThreshold(6);
    config->set_OverflowDropThreshold(7);
    config->set_MaxConnectionAttempt(8);
    config->set_AckDelay(30);
    config->set_SendDelay(9);
    config->set_MaxCombinedReliableMessageSize(90);
    config->set_MaxCombinedReliableMessageCount(12);
    config->set_MaxSentMessageQueueSize(300);
    config->set_AcksType(N::ConnectionAcksType::Acks96);
    config->set_InitialBandwidth(77777);
    config->set_BandwidthPeakFactor(3.5f);
    config->set_UdpSocketReceiveBufferMaxSize(65536);
    config->set_SSLCAFilePath(sr::Str("/tmp/authority.pem"));
    auto* group = sr::New<N::ByteList>();
    // The channels go in as 2, 0 and not in rising order, so the check on the native group also
    // shows that the order is kept and nothing is sorted.
    group->Add(2);
    group->Add(0);
    config->MakeChannelsSharedOrder(group);

    auto* mirror = sr::New<N::ConnectionConfigInternal>(config);
    // The mirror holds its native record behind an untyped pointer, and this reference looks
    // straight into it. It is valid until Dispose, so all reads through it must come before that
    // call.
    const auto& native = *static_cast<VNET::ConnectionConfig*>(mirror->m_Ptr);
    // Widening everything to 64 bits lets one loop compare fields of different integer types.
    // AcksType is compared by number: Acks96 arrives as 3. The float and the paths need
    // comparisons of their own further down.
    const std::pair<uint64_t, uint64_t> values[] = {
        {native.PacketSize, 1200}, {native.FragmentSize, 400}, {native.ResendTimeout, 1100},
        {native.DisconnectTimeout, 2100}, {native.ConnectTimeout, 2200}, {native.MinUpdateTimeout, 11},
        {native.PingTimeout, 510}, {native.ReducedPingTimeout, 110}, {native.AllCostTimeout, 21},
        {native.NetworkDropThreshold, 6}, {native.OverflowDropThreshold, 7}, {native.MaxConnectionAttempt, 8},
        {native.AckDelay, 30}, {native.SendDelay, 9}, {native.MaxCombinedReliableMessageSize, 90},
        {native.MaxCombinedReliableMessageCount, 12}, {native.MaxSentMessageQueueSize, 300}, {native.AcksType, 3},
        {native.InitialBandwidth, 77777}, {native.UdpSocketReceiveBufferMaxSize, 65536},
    };
    // A failure prints the position in the table, counted from 0, so "value 3" is
    // DisconnectTimeout.
    for (size_t i = 0; i < sizeof(values) / sizeof(values[0]); ++i)
        EXPECT_EQ(values[i].first, values[i].second) << "value " << i;
    EXPECT_FLOAT_EQ(native.BandwidthPeakFactor, 3.5f);
    EXPECT_STREQ(native.SSLCAFilePath, "/tmp/authority.pem");
    EXPECT_STREQ(native.SSLCertFilePath, "");
    ASSERT_EQ(native.channels.size(), 3u);
    EXPECT_EQ(native.channels[0].qos, VNET::Reliable);
    EXPECT_EQ(native.channels[1].qos, VNET::ReliableSequenced);
    EXPECT_EQ(native.channels[2].qos, VNET::Unreliable);
    ASSERT_EQ(native.sharedOrderGroups.size(), 1u);
    EXPECT_EQ(native.sharedOrderGroups[0], (std::vector<uint8_t>{2, 0}));
    mirror->Dispose();
    // Dispose clears the pointer, and the second call below must find nothing left to free. A
    // mirror can therefore be disposed more than once.
    EXPECT_EQ(mirror->m_Ptr, nullptr);
    mirror->Dispose();

    // A path the native record cannot hold is refused with its code.
    auto* longPath = ReliableConfig();
    // A path of kPathCapacity characters is already too long. The refusal raises while the mirror
    // is built, and the error in its message is that same number.
    longPath->set_SSLCertFilePath(sr::Str(std::string(VNET::kPathCapacity, 'p').c_str()));
    EXPECT_EQ(Raised([&] { sr::New<N::ConnectionConfigInternal>(longPath); }),
        "out-of-range: SSLCertFilePath cannot be set, error: " + std::to_string(VNET::kPathCapacity) + " (config)");

    auto* topology = sr::New<N::HostTopology>(ReliableConfig(), 7);
    // The default config and the special one are easy to tell apart: the default has 2 channels,
    // and the special one has the packet size of 1200 set above. Mixing them up in the native
    // topology would show.
    topology->AddSpecialConnectionConfig(config);
    topology->set_ReceivedMessagePoolSize(64);
    topology->set_MessagePoolSizeGrowthFactor(0.5f);
    auto* topologyMirror = sr::New<N::HostTopologyInternal>(topology);
    const auto& nativeTopology = *static_cast<VNET::HostTopology*>(topologyMirror->m_Ptr);
    EXPECT_EQ(nativeTopology.defaultConnectionCount, 7);
    EXPECT_EQ(nativeTopology.defaultConfig.channels.size(), 2u);
    ASSERT_EQ(nativeTopology.specialConfigs.size(), 1u);
    EXPECT_EQ(nativeTopology.specialConfigs[0].PacketSize, 1200);
    EXPECT_EQ(nativeTopology.ReceivedMessagePoolSize, 64);
    EXPECT_FLOAT_EQ(nativeTopology.MessagePoolSizeGrowthFactor, 0.5f);
    topologyMirror->Dispose();

    auto* global = sr::New<N::GlobalConfig>();
    global->set_ThreadPoolSize(4);
    global->set_MaxPacketSize(1500);
    global->set_MaxHosts(3);
    // The capture must exist before the mirror is built, because the warning about the pool size
    // is written during that construction.
    TestLogCapture log;
    auto* globalMirror = sr::New<N::GlobalConfigInternal>(global);
    EXPECT_TRUE(log.Contains("Worker thread pool size can be > 1 only for ubuntu platform, the pool size is set to 1"));
    const auto& nativeGlobal = *static_cast<VNET::GlobalConfig*>(globalMirror->m_Ptr);
    // The script object asked for 4 threads and the native record gets 1. The other values are
    // carried over as they were set.
    EXPECT_EQ(nativeGlobal.ThreadPoolSize, 1);
    EXPECT_EQ(nativeGlobal.MaxPacketSize, 1500);
    EXPECT_EQ(nativeGlobal.MaxHosts, 3);
    // ThreadAwakeTimeout was not set here, so this checks that the script object's default of 1
    // reaches the native record.
    EXPECT_EQ(nativeGlobal.ThreadAwakeTimeout, 1u);
    globalMirror->Dispose();
}

// Checks the transport in its stopped state, then starts and stops it and checks that the stopped
// state is back. It has to begin with nothing running, which the TearDown of the test before it
// provides.
TEST_F(VNETScriptTest, BeforeInitEveryTransportCallRaisesAndWritesNoError)
{
    EXPECT_FALSE(N::NetworkTransport::get_IsStarted());
    // 77 is a marker. The call raises before it writes its error argument, so the value must still
    // be there afterwards.
    uint8_t error = 77;
    EXPECT_EQ(Raised([&] { N::NetworkTransport::Connect(0, sr::Str("127.0.0.1"), 9, 0, error); }),
        std::string("null-reference: ") + kNotStarted);
    EXPECT_EQ(error, 77);
    const std::string expected = std::string("null-reference: ") + kNotStarted;
    EXPECT_EQ(Raised([] { N::NetworkTransport::GetMaxPacketSize(); }), expected);
    EXPECT_EQ(Raised([] { N::NetworkTransport::SetPacketStat(0, 1, 2, 3); }), expected);
    EXPECT_EQ(Raised([] { N::NetworkTransport::StopBroadcastDiscovery(); }), expected);
    EXPECT_EQ(Raised([] { N::NetworkTransport::RemoveHost(0); }), expected);
    // These work without a start.
    EXPECT_EQ(Raised([] { N::NetworkTransport::SetMulticastLock(true); }), "none");
    EXPECT_EQ(Raised([] { N::NetworkTransport::Shutdown(); }), "none");

    // Both Init and Shutdown are called twice in a row to show that a repeated call is accepted
    // and raises nothing.
    N::NetworkTransport::Init();
    N::NetworkTransport::Init();
    EXPECT_TRUE(N::NetworkTransport::get_IsStarted());
    N::NetworkTransport::Shutdown();
    N::NetworkTransport::Shutdown();
    EXPECT_FALSE(N::NetworkTransport::get_IsStarted());
    // After Shutdown the same exception as before the first Init comes back, so the check follows
    // the current state and not whether Init was ever called.
    EXPECT_EQ(Raised([] { N::NetworkTransport::GetMaxPacketSize(); }), expected);
}

// Follows bad arguments to the place that stops them. Most raise a script exception, while an
// oversized send comes back as false with an error code. The valid host added midway is needed by
// the calls after it.
TEST_F(VNETScriptTest, ArgumentsAreCheckedBeforeTheyReachTheTransport)
{
    auto* global = sr::New<N::GlobalConfig>();
    // Sets the ceiling that AddHost holds each config of a topology against. The ceiling itself is
    // allowed: 1001 is refused below and 1000 passes.
    global->set_MaxPacketSize(1000);
    N::NetworkTransport::Init(global);
    ASSERT_EQ(N::NetworkTransport::GetMaxPacketSize(), 1000);

    auto* big = ReliableConfig();
    big->set_PacketSize(1001);
    EXPECT_EQ(Raised([&] { N::NetworkTransport::AddHost(sr::New<N::HostTopology>(big, 2), 0, sr::Str("127.0.0.1")); }),
        "out-of-range: Default config: packet size should be less than packet size defined in global config: 1000 (topology)");
    auto* fits = ReliableConfig();
    fits->set_PacketSize(1000);
    auto* topology = sr::New<N::HostTopology>(fits, 2);
    topology->AddSpecialConnectionConfig(fits);
    // The oversized config is added second and the message calls it "Special config 1", so this
    // text counts from 0. The default config and special config 0 both fit, which leaves one cause
    // for the error.
    topology->AddSpecialConnectionConfig(big);
    EXPECT_EQ(Raised([&] { N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1")); }),
        "out-of-range: Special config 1: packet size should be less than packet size defined in global config: 1000 (topology)");
    EXPECT_EQ(Raised([] { N::NetworkTransport::AddHost(nullptr, 0, nullptr); }), "null-argument: topology is not defined (topology)");

    // The first host that succeeds gets id 0, which also shows that the refused AddHost calls
    // above used up no id.
    const int host = N::NetworkTransport::AddHost(sr::New<N::HostTopology>(fits, 2), 0, sr::Str("127.0.0.1"));
    ASSERT_EQ(host, 0);
    uint8_t error = 0;
    // A missing buffer raises an exception and is not reported through the error argument, unlike
    // the size that is too large just below.
    EXPECT_EQ(Raised([&] { N::NetworkTransport::Send(host, 1, 0, nullptr, 4, error); }), "null-argument: buffer not defined (buffer)");
    // A size beyond the array is refused natively, whatever script code claims.
    EXPECT_FALSE(N::NetworkTransport::Send(host, 1, 0, ToBytes("abc"), 4, error));
    EXPECT_EQ(error, VNET::BadArgument);

    Bytes* ten = Bytes::New(10);
    // The array has 10 bytes, so 11 is the first size past its end. Both this size and the size of
    // 0 below are refused by exception, before any broadcast starts.
    EXPECT_EQ(Raised([&] { N::NetworkTransport::StartBroadcastDiscovery(host, FreeUdpPort(), 1, 2, 3, ten, 11, 1000, error); }),
        "out-of-range: Size: 11 > buffer.Length 10 (buffer)");
    EXPECT_EQ(Raised([&] { N::NetworkTransport::StartBroadcastDiscovery(host, FreeUdpPort(), 1, 2, 3, ten, 0, 1000, error); }),
        "out-of-range: Size should be > 0 (size)");

    // End points: the two IPv4 kinds, and only in the 16-byte form.
    auto serialized = [](std::vector<uint8_t> bytes) {
        Bytes* array = Bytes::New(intptr_t(bytes.size()));
        for (size_t i = 0; i < bytes.size(); ++i)
            (*array)[intptr_t(i)] = bytes[i];
        return N::SerializedEndPoint::Create(array);
    };
    // Byte 0 holds the length and byte 1 the address family, with 16 and 2 as the accepted pair.
    // Each array breaks one of them and keeps the other valid, so each reaches its own message.
    std::vector<uint8_t> shortLength(16, 0), ipv6Family(16, 0);
    shortLength[0] = 15;
    shortLength[1] = 2;
    ipv6Family[0] = 16;
    ipv6Family[1] = 30;
    const std::pair<N::EndPoint*, const char*> refused[] = {
        {nullptr, "null-argument: Null EndPoint provided (endPoint)"},
        {sr::New<N::EndPoint>(), "argument: EndPoint type is not supported: an IPv4EndPoint or a SerializedEndPoint is expected"},
        {serialized(std::vector<uint8_t>(28, 16)), "argument: Unexpected size of IPv4 endpoint serialized address"},
        {serialized(shortLength), "argument: Unexpected length byte of IPv4 endpoint serialized address"},
        {serialized(ipv6Family), "argument: Unexpected address family of IPv4 endpoint serialized address"},
    };
    for (const auto& [endPoint, text] : refused)
    {
        // A marker again, but the outcome differs from Connect before Init: ConnectEndPoint has
        // already set the error to 0 when it raises. A 0 here therefore does not mean that the
        // call succeeded.
        error = 0xEE;
        EXPECT_EQ(Raised([&] { N::NetworkTransport::ConnectEndPoint(host, endPoint, 0, error); }), text);
        EXPECT_EQ(error, 0) << text;
    }
    EXPECT_EQ(Raised([] { N::IPv4EndPoint::Create(sr::Str("localhost"), 1); }), "argument: Address is not a numeric IPv4 address (address)");
    EXPECT_EQ(Raised([] { N::IPv4EndPoint::Create(sr::Str("127.0.0.1"), 65536); }), "out-of-range: Port should be >= 0 && <= 65535 (port)");
    EXPECT_EQ(Raised([] { N::IPv4EndPoint::Create(nullptr, 1); }), "null-argument: Null address provided (address)");
    EXPECT_EQ(Raised([] { N::SerializedEndPoint::Create(nullptr); }), "null-argument: Null serialized address provided (bytes)");
    N::IPv4EndPoint* loopback = N::IPv4EndPoint::Create(sr::Str("127.0.0.1"), 9);
    EXPECT_EQ(sr::ToUtf8(loopback->get_Address()), "127.0.0.1");
    // The same family number that the serialized form carries in its second byte.
    EXPECT_EQ(loopback->get_AddressFamily(), 2);
    EXPECT_FALSE(N::NetworkTransport::EndPointUsesPlatformProtocols(loopback));
    EXPECT_EQ(Raised([&] { N::NetworkTransport::EndPointUsesPlatformProtocols(nullptr); }).substr(0, 14), "null-reference");

    TestLogCapture log;
    // A web socket host is not supported here. With no port conflict the call does not raise: it
    // returns -1 and leaves a log line.
    EXPECT_EQ(N::NetworkTransport::AddWebsocketHost(sr::New<N::HostTopology>(fits, 2), 0, nullptr), -1);
    EXPECT_TRUE(log.Contains("web socket server has not been supported for this platform"));

    // A port something listens on is refused before the transport is asked.
    const int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0 from the initialisation, so bind lets the system choose a free one. That
    // avoids a clash with whatever else runs on the machine.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof(address);
    // Reads back the port the system chose. The listener has to stay open until the
    // AddWebsocketHost call is done, or the port would no longer be occupied.
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    const int port = ntohs(address.sin_port);
    EXPECT_EQ(Raised([&] { N::NetworkTransport::AddWebsocketHost(sr::New<N::HostTopology>(fits, 2), port, sr::Str("127.0.0.1")); }),
        "invalid-operation: Cannot open web socket on port " + std::to_string(port) + " It has been already occupied.");
    close(listener);

    struct Stat
    {
        int direction, id, value;
        int readDirection, readId;
        uint32_t expected;
    };
    // Each row writes one counter and reads one back. Id 255 is dropped and does not spill into
    // slot 254, which reads 0. Id 254 is the last that counts and gives back its 7. Direction 2 is
    // ignored, so slot 0 of direction 0 stays 0.
    const Stat stats[] = {{0, 255, 7, 0, 254, 0}, {1, 254, 7, 1, 254, 7}, {2, 0, 9, 0, 0, 0}};
    for (const Stat& s : stats)
    {
        N::NetworkTransport::SetPacketStat(s.direction, s.id, s.value, 0);
        EXPECT_EQ(VNETManager::Get()->GetPacketStat(s.readDirection, s.readId), s.expected) << s.direction << "," << s.id;
    }
}

// Both are written by the event callback, which the transport's thread calls while the test thread
// reads them, so they have to be atomic.
std::atomic<int> s_EventHost{-1};
std::atomic<int> s_Events{0};

// The next event that is not "nothing", within five seconds.
N::NetworkEventType NextEvent(int& host, int& connection, int& channel, Bytes* buffer, int& received)
{
    // Up to 1000 tries with 5 ms between them. When the time runs out the caller gets Nothing, so
    // a lost event fails an assertion instead of hanging the test.
    for (int i = 0; i < 1000; ++i)
    {
        uint8_t error = 0;
        // The error of the event is local and is not passed on. A test that cares about it has to
        // call the transport itself, as the one about removing a host does.
        const N::NetworkEventType type = N::NetworkTransport::Receive(host, connection, channel, buffer, buffer->get_Length(), received, error);
        if (type != N::NetworkEventType::Nothing)
            return type;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return N::NetworkEventType::Nothing;
}

// One full conversation between two hosts in the same process. The server and the client each have
// their own id for the shared connection, fromClient and toServer, and each id is valid only
// together with its own host.
TEST_F(VNETScriptTest, AScriptOpensHostsConnectsSendsReceivesAndDisconnects)
{
    auto* global = sr::New<N::GlobalConfig>();
    // Reset before Init, because events from an earlier test may have left values here and the
    // callback can run as soon as hosts exist.
    s_EventHost = -1;
    s_Events = 0;
    global->set_NetworkEventAvailable(System::Action<int32_t>::FromLambda([](int32_t hostId) {
        s_EventHost = hostId;
        ++s_Events;
    }));
    N::NetworkTransport::Init(global);

    auto* topology = sr::New<N::HostTopology>(ReliableConfig(), 4);
    const int serverPort = FreeUdpPort();
    const int server = N::NetworkTransport::AddHost(topology, serverPort, sr::Str("127.0.0.1"));
    const int client = N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1"));
    // Ids are handed out in the order the hosts are added, starting at 0. The server is added on a
    // known port, and the client passes 0 to get whichever is free.
    ASSERT_EQ(server, 0);
    ASSERT_EQ(client, 1);

    uint8_t error = 0xFF;
    const int toServer = N::NetworkTransport::Connect(client, sr::Str("127.0.0.1"), serverPort, 0, error);
    ASSERT_EQ(error, 0);
    ASSERT_GT(toServer, 0);

    Bytes* buffer = Bytes::New(256);
    int host = -1, connection = -1, channel = -1, received = -1;
    int fromClient = -1;
    bool serverSawConnect = false, clientSawConnect = false;
    // Each side reports the connection once and the order is not fixed, so events are sorted by
    // host. Two events from the same side would leave one flag false and fail below.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(NextEvent(host, connection, channel, buffer, received), N::NetworkEventType::ConnectEvent);
        if (host == server)
        {
            serverSawConnect = true;
            // The server learns its id for the connection from this event and needs it for every
            // later call on its side.
            fromClient = connection;
        }
        else
        {
            clientSawConnect = host == client && connection == toServer;
        }
    }
    ASSERT_TRUE(serverSawConnect);
    ASSERT_TRUE(clientSawConnect);
    EXPECT_GT(s_Events.load(), 0);

    // The peer as the server sees it.
    System::String* address = nullptr;
    int port = 0;
    uint64_t network = 0;
    // The marker values for network and node are not checked afterwards; the test looks at the
    // error, the address and the port.
    uint16_t node = 7;
    N::NetworkTransport::GetConnectionInfo(server, fromClient, address, port, network, node, error);
    EXPECT_EQ(error, 0);
    ASSERT_NE(address, nullptr);
    // The address is searched for inside the text and not compared whole, so a form that wraps the
    // IPv4 address is accepted as well.
    EXPECT_NE(sr::ToUtf8(address).find("127.0.0.1"), std::string::npos) << sr::ToUtf8(address);
    EXPECT_GT(port, 0);
    N::NetworkTransport::GetCurrentRTT(client, toServer, error);
    EXPECT_EQ(error, 0);

    const std::string messages[] = {"first", "second, sequenced", std::string(200, 'x')};
    for (int i = 0; i < 3; ++i)
    {
        // All three go out on channel 1, which is ReliableSequenced, and the loop below expects
        // them in the order they were sent. The Reliable channel 0 does not promise that order.
        ASSERT_TRUE(N::NetworkTransport::Send(client, toServer, 1, ToBytes(messages[i]), int(messages[i].size()), error));
        EXPECT_EQ(error, 0);
    }
    for (const std::string& expected : messages)
    {
        ASSERT_EQ(NextEvent(host, connection, channel, buffer, received), N::NetworkEventType::DataEvent);
        EXPECT_EQ(host, server);
        EXPECT_EQ(connection, fromClient);
        EXPECT_EQ(channel, 1);
        // The buffer is reused, and bytes of an earlier message can remain behind a shorter one.
        // Only the first received bytes belong to this event. The longest message, 200 bytes, fits
        // in the 256.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), size_t(received)), expected);
    }
    // The three data events just read belonged to the server, so its id is the last one the
    // callback stored.
    EXPECT_EQ(s_EventHost.load(), server);

    // Answered back through the host-specific receive.
    ASSERT_TRUE(N::NetworkTransport::Send(server, fromClient, 0, ToBytes("reply"), 5, error));
    N::NetworkEventType type = N::NetworkEventType::Nothing;
    for (int i = 0; i < 1000 && type == N::NetworkEventType::Nothing; ++i)
    {
        // Takes events of the given host alone and so has no host output. The loop waits as
        // NextEvent does, up to about five seconds.
        type = N::NetworkTransport::ReceiveFromHost(client, connection, channel, buffer, buffer->get_Length(), received, error);
        if (type == N::NetworkEventType::Nothing)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(type, N::NetworkEventType::DataEvent);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), size_t(received)), "reply");

    // Both ends hear of it.
    ASSERT_TRUE(N::NetworkTransport::Disconnect(client, toServer, error));
    bool serverSawDisconnect = false, clientSawDisconnect = false;
    // The side that asked for the disconnect gets an event too, so two are expected, again in
    // either order. Each must carry that side's own connection id.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(NextEvent(host, connection, channel, buffer, received), N::NetworkEventType::DisconnectEvent);
        if (host == server)
            serverSawDisconnect = connection == fromClient;
        else
            clientSawDisconnect = host == client && connection == toServer;
    }
    EXPECT_TRUE(serverSawDisconnect);
    EXPECT_TRUE(clientSawDisconnect);

    EXPECT_TRUE(N::NetworkTransport::RemoveHost(client));
    EXPECT_TRUE(N::NetworkTransport::RemoveHost(server));
    N::NetworkTransport::Shutdown();
    EXPECT_FALSE(N::NetworkTransport::get_IsStarted());
}

// A client that disconnects and removes its host at once (a game leaving):
// the server hears the disconnect, long before its own silence timeout.
TEST_F(VNETScriptTest, ADisconnectFollowedByTheHostsRemovalReachesThePeer)
{
    // The reactor model is part of the config given to Init, so each round starts the transport,
    // runs the whole exchange and shuts it down again.
    for (const N::ReactorModel model : {N::ReactorModel::SelectReactor, N::ReactorModel::FixRateReactor})
    {
        SCOPED_TRACE(int(model));
        auto* global = sr::New<N::GlobalConfig>();
        global->set_ReactorModel(model);
        // The transport's thread calls it while the host is going.
        global->set_NetworkEventAvailable(System::Action<int32_t>::FromLambda([](int32_t) { ++s_Events; }));
        N::NetworkTransport::Init(global);
        auto* config = ReliableConfig();
        // 30 seconds of silence would be needed for a timeout, while the loop below waits about
        // five. A disconnect event seen there can only come from the client's message.
        config->set_DisconnectTimeout(30000);
        auto* topology = sr::New<N::HostTopology>(config, 4);
        const int serverPort = FreeUdpPort();
        const int server = N::NetworkTransport::AddHost(topology, serverPort, sr::Str("127.0.0.1"));
        const int client = N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1"));
        ASSERT_GE(client, 0);
        uint8_t error = 0xFF;
        const int toServer = N::NetworkTransport::Connect(client, sr::Str("127.0.0.1"), serverPort, 0, error);
        ASSERT_GT(toServer, 0);
        Bytes* buffer = Bytes::New(64);
        // Both connect events are taken out first. If the server's were left in its queue, the
        // wait below would return it in place of the disconnect.
        for (int i = 0; i < 2; ++i)
        {
            int host = -1, connection = -1, channel = -1, received = -1;
            ASSERT_EQ(NextEvent(host, connection, channel, buffer, received), N::NetworkEventType::ConnectEvent);
        }

        ASSERT_TRUE(N::NetworkTransport::Disconnect(client, toServer, error));
        // There is no pause between the two calls. Removing the host must not throw away the
        // disconnect message that is still waiting to be sent.
        ASSERT_TRUE(N::NetworkTransport::RemoveHost(client));
        N::NetworkEventType type = N::NetworkEventType::Nothing;
        int connection = -1, channel = -1, received = -1;
        for (int i = 0; i < 1000 && type == N::NetworkEventType::Nothing; ++i)
        {
            error = 0;
            // Only the server's events are asked for, as the client host no longer exists.
            type = N::NetworkTransport::ReceiveFromHost(server, connection, channel, buffer, buffer->get_Length(), received, error);
            if (type == N::NetworkEventType::Nothing)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_EQ(type, N::NetworkEventType::DisconnectEvent);
        // Ok tells a disconnect sent by the peer from a connection that was given up because of an
        // error such as a timeout.
        EXPECT_EQ(error, VNET::Ok);
        N::NetworkTransport::Shutdown();
    }
}

TEST_F(VNETScriptTest, AScriptConnectsThroughEitherKindOfEndPoint)
{
    N::NetworkTransport::Init();
    auto* topology = sr::New<N::HostTopology>(ReliableConfig(), 4);
    const int serverPort = FreeUdpPort();
    const int server = N::NetworkTransport::AddHost(topology, serverPort, sr::Str("127.0.0.1"));
    const int client = N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1"));
    ASSERT_EQ(client, 1);
    N::IPv4EndPoint* endPoint = N::IPv4EndPoint::Create(sr::Str("127.0.0.1"), serverPort);
    // The second kind is the first one written to bytes and read back, so the round trip through
    // Serialize is tested too. The first connection stays open while the second is made, and the
    // topology's limit of 4 leaves room for both.
    for (N::EndPoint* kind : {static_cast<N::EndPoint*>(endPoint), static_cast<N::EndPoint*>(N::SerializedEndPoint::Create(endPoint->Serialize()))})
    {
        uint8_t error = 0xEE;
        const int id = N::NetworkTransport::ConnectEndPoint(client, kind, 0, error);
        ASSERT_EQ(error, 0);
        ASSERT_GT(id, 0);
        Bytes* buffer = Bytes::New(64);
        int hosts = 0;
        for (int i = 0; i < 2; ++i)
        {
            int host = -1, connection = -1, channel = -1, received = -1;
            ASSERT_EQ(NextEvent(host, connection, channel, buffer, received), N::NetworkEventType::ConnectEvent);
            // The server's event sets bit 1 and the client's, if it has the right connection id,
            // sets bit 2. Only one of each gives 1 | 2 = 3; the same side twice stays at 1 or 2,
            // and an event that fits neither adds 0.
            hosts |= host == server ? 1 : host == client && connection == id ? 2 : 0;
        }
        EXPECT_EQ(hosts, 3);
    }
    N::NetworkTransport::Shutdown();
}

// Script bytes that claim to be an end point: whatever they hold, only the
// 16-byte IPv4 form reaches the transport, and it is read from the array alone.
TEST_F(VNETScriptTest, RandomDamageToEndPointBytesIsRefusedOrConnectsOnLoopback)
{
    N::NetworkTransport::Init();
    const int host = N::NetworkTransport::AddHost(sr::New<N::HostTopology>(ReliableConfig(), 4), 0, sr::Str("127.0.0.1"));
    ASSERT_EQ(host, 0);
    // Binds the internal call by its full script signature and skips the checks in
    // NetworkTransport. That is how a claimed size that disagrees with the real array can reach
    // the native side.
    sr::InternalCall<int32_t (*)(int32_t, Bytes*, int32_t, int32_t, uint8_t*)> connect(
        "SedgeEngine.Networking.NetworkTransport::Internal_ConnectEndPoint(System.Int32,System.Byte[],System.Int32,System.Int32,System.Byte&)");
    // The seed is fixed, so the same bytes and sizes come up on each run, apart from the target
    // port. The round number in a failure can be used to find the case again.
    std::mt19937 random(121);
    const int target = FreeUdpPort();
    int accepted = 0;
    for (int round = 0; round < 3000; ++round)
    {
        // 0 to 39 bytes, so empty arrays, ones too short for an address and ones longer than 16
        // bytes all occur.
        const int size = int(random() % 40);
        Bytes* bytes = Bytes::New(size);
        for (int i = 0; i < size; ++i)
            (*bytes)[i] = uint8_t(random());
        // The head takes bytes 0 to 7, so shorter arrays are left as they are. The port is stored
        // high byte first: 50000 becomes 195, 80. In the other branch only byte 4 is fixed at 127,
        // which keeps even a random address on loopback.
        if (size >= 8 && random() % 2 == 0)
        {
            // Often the valid head; the address stays on loopback.
            (*bytes)[0] = 16;
            (*bytes)[1] = 2;
            (*bytes)[2] = uint8_t(target >> 8);
            (*bytes)[3] = uint8_t(target);
            (*bytes)[4] = 127;
            (*bytes)[5] = 0;
            (*bytes)[6] = 0;
            (*bytes)[7] = 1;
        }
        else if (size >= 8)
        {
            (*bytes)[4] = 127;
        }
        // A quarter of the rounds claim 128 bytes, more than any array here holds. A third of the
        // rest claim the correct 16, and the others anything from -8 to 55, negative sizes
        // included.
        const int claimed = random() % 4 == 0 ? 128 : random() % 3 == 0 ? 16 : int(random() % 64) - 8;
        uint8_t error = 0xEE;
        const int id = connect()(host, bytes, claimed, int(random() % 3), &error);
        // Both the claimed and the real size must suffice. The size test stands before the byte
        // reads, so a short array is not read past its end. Byte 0, the length, is not part of
        // this condition.
        const bool valid = claimed == 16 && size >= 16 && (*bytes)[1] == 2 && (*bytes)[4] == 127;
        if (!valid)
        {
            // Every end point that fails the condition must be refused with this error and id 0,
            // whichever part of it was wrong.
            EXPECT_EQ(error, VNET::BadArgument) << "round " << round;
            EXPECT_EQ(id, 0);
        }
        else if (error == VNET::Ok)
        {
            ++accepted;
            // Gives the connection back at once, because the topology allows just 4 and the loop
            // would otherwise run out of them.
            N::NetworkTransport::Disconnect(host, id, error);
        }
    }
    // Without this the test would also pass if the call refused everything it was given.
    EXPECT_GT(accepted, 0);
}
}
