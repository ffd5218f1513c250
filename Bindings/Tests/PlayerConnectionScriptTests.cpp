// Player-connection messaging through the script API, over a recording
// transport: registration counted per message type, connection handlers,
// waiting with a time-out and the engine's message and connection callbacks.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/PlayerConnection.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace PlayerConnectionTest
{
namespace S = SedgeEngine;
namespace PC = SedgeEngine::Networking::PlayerConnection;

// Calls on a fake native transport are logged by name to a static list, and the tests compare that
// list with what the script-side connection was expected to ask for. The fixture puts the fake
// into the static connectionNative slot and empties s_Instance before GetInstance builds the
// singleton, so that order has to stay. Script-side calls go directly to m_Connection, while
// engine events are replayed through ScriptingInvocation with methods from the core class table.
struct RecordingApi : System::Object, S::INativeConnectionApi
{
    // Static because SetUp hands a new RecordingApi to the connection and keeps no pointer to it;
    // the tests read the list without an instance.
    static inline std::vector<std::string> calls;
    void Initialize() override { calls.push_back("Initialize"); }
    void DisconnectAll() override { calls.push_back("DisconnectAll"); }
    // Only the player ID is logged. The message type and payload are dropped, so the list cannot
    // tell two message types apart.
    void SendMessage(System::Guid, sr::Array<uint8_t>*, int32_t playerId) override
    {
        calls.push_back("Send " + std::to_string(playerId));
    }
    void Poll() override { calls.push_back("Poll"); }
    void RegisterInternal(System::Guid) override { calls.push_back("Register"); }
    void UnregisterInternal(System::Guid) override { calls.push_back("Unregister"); }
    // Not logged, so asking for the connection state leaves the expected call lists unchanged.
    bool IsConnected() override { return true; }
};

// Handed to StartScriptingWithTestAssembly, so that the fake and its interface are described to
// the script runtime before SetUp creates one.
void Register(sr::Image* image)
{
    sr::DefineClass<RecordingApi, System::Object>(image, "PlayerConnectionTest", "RecordingApi").Interface<S::INativeConnectionApi>();
}

// The fixed first field keeps each result different from the empty GUID, which the connection
// refuses; two IDs differ only in their last byte.
System::Guid Id(uint8_t last)
{
    System::Guid id{};
    id._a = 0x1234;
    id._k = last;
    return id;
}

class PlayerConnectionScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("PlayerConnectionTest.dll", &Register)); }
    void SetUp() override
    {
        RecordingApi::calls.clear();
        PC::PlayerConnection::connectionNative = sr::New<RecordingApi>();
        PC::PlayerConnection::s_Instance = nullptr;
        m_Connection = PC::PlayerConnection::GetInstance();
        ASSERT_NE(m_Connection, nullptr);
        // Creating the singleton can itself reach the transport, so the list is cleared a second
        // time and a test sees only the calls it causes.
        RecordingApi::calls.clear();
    }
    void TearDown() override
    {
        // A test may have destroyed the connection already, so only a live one is destroyed here.
        if (S::Object::op_Implicit(m_Connection))
            S::Object::DestroyImmediate(m_Connection);
        PC::PlayerConnection::s_Instance = nullptr;
        PC::PlayerConnection::connectionNative = nullptr;
    }
    // Calls the message callback as the engine does, with the ID as text and the player as 64
    // bits. The arguments are added in the callback's parameter order. An exception is returned
    // rather than logged, and null means the call succeeded.
    static System::Exception* EngineMessage(const void* data, uint64_t size, uint64_t player, System::Guid id)
    {
        ScriptingInvocation invocation(GetCoreScriptingClasses()->PlayerConnection_MessageCallbackInternal);
        invocation.AddIntPtr(const_cast<void*>(data));
        invocation.AddUInt64(size);
        invocation.AddUInt64(player);
        invocation.AddString(id.ToString());
        invocation.SetLogException(false);
        System::Exception* exception = nullptr;
        invocation.Invoke(&exception);
        return exception;
    }
    // Serves both connecting and disconnecting, since each callback takes a single 32-bit player
    // ID.
    static void EngineConnection(const sr::Method* method, int32_t player)
    {
        ScriptingInvocation invocation(method);
        invocation.AddInt32(player);
        invocation.Invoke();
    }
    PC::PlayerConnection* m_Connection = nullptr;
};

TEST_F(PlayerConnectionScriptTest, TheSingletonIsHiddenAndInitialisesItsTransportOnce)
{
    EXPECT_EQ(PC::PlayerConnection::GetInstance(), m_Connection);
    EXPECT_EQ(int32_t(m_Connection->get_hideFlags()), 61);
    // With the flag cleared, the first OnEnable initialises the transport and sets the flag again,
    // and the second finds it set. That is why one "Initialize" is expected after two calls.
    m_Connection->m_IsInitilized = false;
    m_Connection->OnEnable();
    m_Connection->OnEnable();
    EXPECT_EQ(RecordingApi::calls, std::vector<std::string>{"Initialize"});
    EXPECT_TRUE(m_Connection->get_isConnected());
    // A destroyed singleton is replaced on the next request.
    S::Object::DestroyImmediate(m_Connection);
    // Stored back in the member so that TearDown destroys the replacement and not the dead object.
    m_Connection = PC::PlayerConnection::GetInstance();
    EXPECT_TRUE(S::Object::op_Implicit(m_Connection));
}

TEST_F(PlayerConnectionScriptTest, AMessageTypeIsRegisteredWhileItHasSubscriptions)
{
    auto* first = S::Events::EventAction<PC::ConnectionMessage*>::FromLambda([](PC::ConnectionMessage*) {});
    auto* second = S::Events::EventAction<PC::ConnectionMessage*>::FromLambda([](PC::ConnectionMessage*) {});
    // The subscription count for Id(1) goes 1, 2, 1, 0. The transport hears only the step from 0
    // to 1 and the step from 1 to 0.
    m_Connection->RegisterMessageHandler(Id(1), first);
    m_Connection->RegisterMessageHandler(Id(1), second);
    EXPECT_EQ(RecordingApi::calls, std::vector<std::string>{"Register"});
    m_Connection->UnregisterMessageHandler(Id(1), first);
    EXPECT_EQ(RecordingApi::calls, std::vector<std::string>{"Register"});
    m_Connection->UnregisterMessageHandler(Id(1), second);
    // Removing a handler that is already gone still reaches the transport, hence the second
    // "Unregister", while the subscription list stays empty.
    m_Connection->UnregisterMessageHandler(Id(1), second);
    EXPECT_EQ(RecordingApi::calls, (std::vector<std::string>{"Register", "Unregister", "Unregister"}));
    EXPECT_EQ(m_Connection->m_PlayerEditorConnectionEvents->m_Subscriptions->get_Count(), 0);

    EXPECT_TRUE(Raises<System::ArgumentException>([&] { m_Connection->RegisterMessageHandler(System::Guid{}, first); }));
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { m_Connection->SendToPeers(System::Guid{}, nullptr); }));
    m_Connection->SendToPeers(Id(2), sr::Array<uint8_t>::New(3));
    // A send to all peers goes out with player ID 0.
    EXPECT_EQ(RecordingApi::calls.back(), "Send 0");
}

TEST_F(PlayerConnectionScriptTest, ConnectionHandlersHearEarlierAndLaterConnections)
{
    const sr::Method* connected = GetCoreScriptingClasses()->PlayerConnection_ConnectedCallbackInternal;
    const sr::Method* disconnected = GetCoreScriptingClasses()->PlayerConnection_DisconnectedCallback;
    ASSERT_NE(connected, nullptr);
    EngineConnection(connected, 7);
    EngineConnection(connected, 9);
    std::vector<int32_t> heard;
    // Adding the handler replays the players already connected, in order, before the call returns:
    // 7 and 9 are heard without a new engine event.
    m_Connection->AddConnectionHandler(S::Events::EventAction<int32_t>::FromLambda([&heard](int32_t id) { heard.push_back(id); }));
    EXPECT_EQ(heard, (std::vector<int32_t>{7, 9}));
    EngineConnection(connected, 11);
    EXPECT_EQ(heard, (std::vector<int32_t>{7, 9, 11}));

    std::vector<int32_t> left;
    m_Connection->AddDisconnectionHandler(S::Events::EventAction<int32_t>::FromLambda([&left](int32_t id) { left.push_back(id); }));
    EngineConnection(disconnected, 9);
    EXPECT_EQ(left, std::vector<int32_t>{9});
    // Players 7, 9 and 11 connected and 9 left, so two remain.
    EXPECT_EQ(m_Connection->m_connectedPlayers->get_Count(), 2);
}

TEST_F(PlayerConnectionScriptTest, EngineMessagesReachTheirHandlers)
{
    std::vector<int32_t> sizes;
    std::vector<int32_t> senders;
    auto* handler = S::Events::EventAction<PC::ConnectionMessage*>::FromLambda([&](PC::ConnectionMessage* message) {
        // The -1 tells a missing payload from an array of length 0.
        sizes.push_back(message->payload == nullptr ? -1 : message->payload->get_Length());
        senders.push_back(message->senderPlayerId);
    });
    m_Connection->RegisterMessageHandler(Id(3), handler);
    const uint8_t bytes[] = {1, 2, 3, 4};
    EXPECT_EQ(EngineMessage(bytes, 4, 0x100000005ull, Id(3)), nullptr);
    EXPECT_EQ(EngineMessage(nullptr, 0, 6, Id(3)), nullptr); // an empty message: no payload
    EXPECT_EQ(sizes, (std::vector<int32_t>{4, -1}));
    EXPECT_EQ(senders, (std::vector<int32_t>{5, 6})); // the low 32 bits of the player ID

    // A size that does not fit raises; a type without handlers is logged and dropped.
    System::Exception* tooLarge = EngineMessage(bytes, ~0ull, 1, Id(3));
    // The buffer holds four bytes, so the size has to be refused before anything is copied from
    // it.
    ASSERT_NE(tooLarge, nullptr);
    EXPECT_TRUE(sr::Is<System::OverflowException>(tooLarge));
    LogEntryCapture log;
    EXPECT_EQ(EngineMessage(bytes, 4, 1, Id(4)), nullptr);
    EXPECT_EQ(log.Count("No actions found for messageId"), 1);
    // Neither the oversized message nor the one for Id(4) reached this handler.
    EXPECT_EQ(sizes.size(), 2u);
}

TEST_F(PlayerConnectionScriptTest, WaitingWithoutTimeDoesNotPoll)
{
    // With a time-out of 0 the temporary handler is registered and removed again without a poll
    // between.
    EXPECT_FALSE(m_Connection->WaitForMessage(Id(5), 0));
    EXPECT_EQ(RecordingApi::calls, (std::vector<std::string>{"Register", "Unregister"}));
    RecordingApi::calls.clear();
    EXPECT_FALSE(m_Connection->WaitForMessage(Id(5), 5));
    // How many polls fit into the time-out depends on timing, so only the minimum is fixed:
    // Register, one Poll, Unregister.
    EXPECT_GE(RecordingApi::calls.size(), 3u);
    EXPECT_EQ(RecordingApi::calls[1], "Poll");
}
}
