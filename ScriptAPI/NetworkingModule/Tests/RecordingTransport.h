#pragma once
// A transport that records every call the package makes, by name and
// arguments, and answers with what the test queued (0 = success).
#include <deque>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/Tests/CoreModuleTestSupport.h"
#include "ScriptAPI/NetworkingModule/Tests/NetworkingTestSupport.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace NetworkingTests
{
using namespace SedgeEngine::Networking;

struct RecordingTransport : System::Object, INetworkTransport
{
    static inline std::vector<std::string> s_Calls;
    static inline std::deque<uint8_t> s_Errors;
    static inline std::vector<std::string> s_Sent;
    // Events ReceiveFromHost hands out, then "nothing".
    struct Event
    {
        NetworkEventType type;
        int32_t connectionId;
        int32_t channelId;
        std::string bytes;
        uint8_t error;
    };
    static inline std::deque<Event> s_Events;
    static inline int32_t s_HostId = 1;
    static inline int32_t s_ConnectionId = 1;
    static inline bool s_EnteredWithError = false;

    static void Reset()
    {
        s_EnteredWithError = false;
        s_Calls.clear();
        s_Errors.clear();
        s_Sent.clear();
        s_Events.clear();
        s_HostId = 1;
        s_ConnectionId = 1;
    }
    static uint8_t NextError()
    {
        const uint8_t error = s_Errors.empty() ? 0 : s_Errors.front();
        if (!s_Errors.empty())
            s_Errors.pop_front();
        return error;
    }
    static std::string Text(System::String* text) { return text ? sr::ToUtf8(text) : "<null>"; }
    void Call(const std::string& call) { s_Calls.push_back(call); }

    void Init() override { Call("Init"); }
    void Init(GlobalConfig*) override { Call("Init(config)"); }
    bool IsStarted() override { Call("IsStarted"); return true; }
    void Shutdown() override { Call("Shutdown"); }
    int32_t AddHost(HostTopology*, int32_t port, System::String* ip) override
    {
        Call("AddHost " + std::to_string(port) + " " + Text(ip));
        return s_HostId;
    }
    int32_t AddWebsocketHost(HostTopology*, int32_t port, System::String* ip) override
    {
        Call("AddWebsocketHost " + std::to_string(port) + " " + Text(ip));
        return s_HostId;
    }
    int32_t ConnectWithSimulator(int32_t hostId, System::String* address, int32_t port, int32_t, sr::Out<uint8_t> error,
        ConnectionSimulatorConfig* config) override
    {
        Call("ConnectWithSimulator " + std::to_string(hostId) + " " + Text(address) + " " + std::to_string(port) + " delays " +
             std::to_string(config->m_OutMinDelay) + "/" + std::to_string(config->m_OutAvgDelay) + " " + std::to_string(config->m_InMinDelay) +
             "/" + std::to_string(config->m_InAvgDelay));
        error = NextError();
        return s_ConnectionId;
    }
    int32_t Connect(int32_t hostId, System::String* address, int32_t port, int32_t, sr::Out<uint8_t> error) override
    {
        Call("Connect " + std::to_string(hostId) + " " + Text(address) + " " + std::to_string(port));
        error = NextError();
        return s_ConnectionId;
    }
    void ConnectAsNetworkHost(int32_t hostId, System::String* address, int32_t port, uint64_t, uint64_t, uint16_t, sr::Out<uint8_t> error) override
    {
        Call("ConnectAsNetworkHost " + std::to_string(hostId) + " " + Text(address) + " " + std::to_string(port));
        error = NextError();
    }
    int32_t ConnectToNetworkPeer(int32_t hostId, System::String* address, int32_t port, int32_t, int32_t, uint64_t, uint64_t, uint16_t,
        sr::Out<uint8_t> error) override
    {
        Call("ConnectToNetworkPeer " + std::to_string(hostId) + " " + Text(address) + " " + std::to_string(port));
        error = NextError();
        return 1;
    }
    int32_t ConnectEndPoint(int32_t hostId, EndPoint*, int32_t, sr::Out<uint8_t> error) override
    {
        Call("ConnectEndPoint " + std::to_string(hostId));
        error = NextError();
        return s_ConnectionId;
    }
    bool DoesEndPointUsePlatformProtocols(EndPoint*) override { Call("DoesEndPointUsePlatformProtocols"); return false; }
    int32_t AddHostWithSimulator(HostTopology*, int32_t minTimeout, int32_t maxTimeout, int32_t port) override
    {
        Call("AddHostWithSimulator " + std::to_string(port) + " timers " + std::to_string(minTimeout) + "-" + std::to_string(maxTimeout));
        return s_HostId;
    }
    bool RemoveHost(int32_t hostId) override { Call("RemoveHost " + std::to_string(hostId)); return true; }
    bool Send(int32_t hostId, int32_t connectionId, int32_t channelId, Bytes* buffer, int32_t size, sr::Out<uint8_t> error) override
    {
        Call("Send " + std::to_string(hostId) + " " + std::to_string(connectionId) + " " + std::to_string(channelId) + " " + std::to_string(size));
        error = NextError();
        if (*error != 0)
            return false;
        s_Sent.push_back(std::string(buffer->data(), buffer->data() + size));
        return true;
    }
    NetworkEventType Receive(sr::Out<int32_t>, sr::Out<int32_t>, sr::Out<int32_t>, Bytes*, int32_t, sr::Out<int32_t>, sr::Out<uint8_t> error) override
    {
        Call("Receive");
        error = 0;
        return NetworkEventType::Nothing;
    }
    NetworkEventType ReceiveFromHost(int32_t hostId, sr::Out<int32_t> connectionId, sr::Out<int32_t> channelId, Bytes* buffer, int32_t bufferSize,
        sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error) override
    {
        Call("ReceiveFromHost " + std::to_string(hostId));
        // The engine's transport warns when a caller hands in an error left set.
        if (*error != 0)
            s_EnteredWithError = true;
        error = 0;
        receivedSize = 0;
        if (s_Events.empty())
            return NetworkEventType::Nothing;
        const Event event = s_Events.front();
        s_Events.pop_front();
        connectionId = event.connectionId;
        channelId = event.channelId;
        error = event.error;
        const size_t size = std::min(event.bytes.size(), size_t(bufferSize));
        std::copy(event.bytes.begin(), event.bytes.begin() + long(size), buffer->data());
        receivedSize = int32_t(size);
        return event.type;
    }
    NetworkEventType ReceiveRelayEventFromHost(int32_t hostId, sr::Out<uint8_t> error) override
    {
        Call("ReceiveRelayEventFromHost " + std::to_string(hostId));
        error = 0;
        return NetworkEventType::Nothing;
    }
    int32_t GetCurrentRTT(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error) override
    {
        Call("GetCurrentRTT " + std::to_string(hostId) + " " + std::to_string(connectionId));
        error = 0;
        return 0;
    }
    void GetConnectionInfo(int32_t hostId, int32_t connectionId, sr::Out<System::String*> address, sr::Out<int32_t> port, sr::Out<uint64_t> network,
        sr::Out<uint16_t> node, sr::Out<uint8_t> error) override
    {
        Call("GetConnectionInfo " + std::to_string(hostId) + " " + std::to_string(connectionId));
        address = sr::Str("127.0.0.1");
        port = 0;
        network = 0;
        node = 0;
        error = 0;
    }
    bool Disconnect(int32_t hostId, int32_t connectionId, sr::Out<uint8_t> error) override
    {
        Call("Disconnect " + std::to_string(hostId) + " " + std::to_string(connectionId));
        error = 0;
        return true;
    }
    void SetBroadcastCredentials(int32_t hostId, int32_t, int32_t, int32_t, sr::Out<uint8_t> error) override
    {
        Call("SetBroadcastCredentials " + std::to_string(hostId));
        error = 0;
    }
    bool StartBroadcastDiscovery(int32_t hostId, int32_t broadcastPort, int32_t, int32_t, int32_t, Bytes*, int32_t, int32_t, sr::Out<uint8_t> error) override
    {
        Call("StartBroadcastDiscovery " + std::to_string(hostId) + " " + std::to_string(broadcastPort));
        error = 0;
        return true;
    }
    void GetBroadcastConnectionInfo(int32_t hostId, sr::Out<System::String*> address, sr::Out<int32_t> port, sr::Out<uint8_t> error) override
    {
        Call("GetBroadcastConnectionInfo " + std::to_string(hostId));
        address = sr::Str("");
        port = 0;
        error = 0;
    }
    void GetBroadcastConnectionMessage(int32_t hostId, Bytes*, int32_t, sr::Out<int32_t> receivedSize, sr::Out<uint8_t> error) override
    {
        Call("GetBroadcastConnectionMessage " + std::to_string(hostId));
        receivedSize = 0;
        error = 0;
    }
    void StopBroadcastDiscovery() override { Call("StopBroadcastDiscovery"); }
    void SetPacketStat(int32_t, int32_t, int32_t, int32_t) override { Call("SetPacketStat"); }
};

inline void RegisterRecordingTransport()
{
    static bool s_Done = false;
    if (s_Done)
        return;
    s_Done = true;
    sr::DefineClass<RecordingTransport, System::Object>(CoreModuleTests::TestImage(), "Tests", "RecordingTransport")
        .Interface<INetworkTransport>();
}

// A test of the package whose transport is a fresh recording one, the
// engine transport's configuration classes registered.
class RecordingTransportTest : public NetworkingTest
{
protected:
    static void SetUpTestSuite()
    {
        NetworkingTest::SetUpTestSuite();
        RegisterRecordingTransport();
        if (sr::ClassOf<HostTopology>() == nullptr)
            SedgeEngine::RegisterVNETModule(sr::GetOrCreateImage(kVNETModuleAssembly));
    }
    void SetUp() override
    {
        NetworkingTest::SetUp();
        RecordingTransport::Reset();
        s_PreviousTransport = NetworkTransportSlot::s_Current;
        NetworkTransportSlot::Replace(sr::New<RecordingTransport>());
    }
    void TearDown() override
    {
        NetworkTransportSlot::Replace(s_PreviousTransport);
        NetworkingTest::TearDown();
    }
    static inline System::Object* s_PreviousTransport = nullptr;
};

// The same, with the package's frames run through its update driver's
// per-frame callback, as the engine runs it.
class UpdateDriverTest : public RecordingTransportTest
{
protected:
    void SetUp() override
    {
        RecordingTransportTest::SetUp();
        auto* driver = sr::New<SedgeEngine::Networking::NetworkUpdateDriver>();
        // As if placed: the package then places no driver of its own.
        CoreModuleTests::Bind(driver);
        s_Driver = driver;
        SedgeEngine::Networking::NetworkUpdateDriver::s_Placed = driver;
    }
    void TearDown() override
    {
        SedgeEngine::Networking::NetworkServer::Shutdown();
        SedgeEngine::Networking::NetworkClient::ShutdownAll();
        SedgeEngine::Networking::NetworkUpdateDriver::s_Placed = nullptr;
        s_Driver = nullptr;
        RecordingTransportTest::TearDown();
    }
    static void Frame() { static_cast<SedgeEngine::Networking::NetworkUpdateDriver*>(s_Driver)->Update(); }
    static inline System::Object* s_Driver = nullptr;
};
}
