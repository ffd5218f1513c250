// The matchmaking client component against our matchmaking service on
// loopback: its forms go out through the engine's web requests, its answers
// come back through the JSON utility, and the main thread is turned (bounded)
// until each callback has run.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Backend/Service/ServiceServer.h"
#include "Classes/WebRequestDelegate.h"
#include "Matchmaker/Service/MatchmakerApi.h"
#include "Relay/Service/RelayServer.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Scripting/Tests/ScriptSuiteJobQueue.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/VNETModule/VNETModule.h"

namespace
{
namespace M = SedgeEngine::Networking::Match;
namespace G = System::Collections::Generic;
using System::String;

// What the callbacks saw; a script object held by a static, so the collector keeps it.
struct Seen : System::Object
{
    // Counts the callbacks that have run, which is what Answered waits on. The other fields keep
    // the values of the last callback that set them, so info still holds an older answer after a
    // basic or list callback.
    int32_t calls;
    bool success;
    String* detail;
    M::MatchConnectionInfo* info;
    G::List<M::MatchSummary*>* matches;
};
// The callback lambdas capture nothing and reach their results through this static. SetUp makes a
// new object for each test, so the count starts again.
Seen* s_Seen = nullptr;

// Passed to the runtime's start, because the class has to be defined before SetUp creates a Seen.
void RegisterOnce(sr::Image* image)
{
    sr::DefineClass<Seen, System::Object>(image, "Tests", "MatchmakerSeen");
    RegisterBuildInternalCalls();
}

// Gives a null script string a printable form, so a failure message can include a detail that was
// never set.
std::string Text(String* text) { return text != nullptr ? sr::ToUtf8(text) : std::string("(null)"); }

// Runs a relay, a matchmaking service and a client component in one process for each test. A test
// sends a request through the client and calls Answered, which turns the main thread until the
// callback has left its results in s_Seen. The service's log lines are collected as well, so a
// test can count the requests that arrived and see what was written about them.
class MatchmakerClientTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(SedgeEngine::Networking::kVNETModuleAssembly, &RegisterOnce));
        s_Jobs.Start();
    }
    static void TearDownTestSuite() { s_Jobs.Finish(); }
    static inline ScriptSuiteJobQueue s_Jobs;

    void SetUp() override
    {
        InstallDelayedCallManager();
        std::string error;
        // The relay admits what the matchmaker issues: both read one store.
        issued = std::make_unique<Relay::Service::IssuedNetworks>();
        ASSERT_TRUE(issued->Open(":memory:", error)) << error;
        relay = std::make_unique<Relay::Service::RelayServer>(nullptr, Relay::Service::RelayLimits{}, issued.get());
        // Port 0 lets the system pick a free port. The relay has to be started before the
        // matchmaker is built, since the address given to the matchmaker uses the port read back
        // here.
        ASSERT_TRUE(relay->Start(0, error)) << error;
        api = std::make_unique<Matchmaker::Service::MatchmakerApi>(Matchmaker::Service::RelayAddress{"127.0.0.1", relay->Port()},
            [this](const std::string& line) {
                // The service can log from its own threads while the test reads, so this and Lines
                // take the same lock.
                std::lock_guard<std::mutex> lock(linesLock);
                lines.push_back(line);
            },
            Matchmaker::Service::MatchmakerLimits{}, issued.get());
        ASSERT_TRUE(Backend::Service::MakeServerIdentity(identity, error)) << error;
        server = std::make_unique<Backend::Service::ServiceServer>(*api, identity, nullptr);
        ASSERT_TRUE(server->Start(0, error)) << error;
        // Makes the authority created for this run the one the engine's web requests trust, so the
        // client can reach the local service over https.
        SedgeSetWebRequestTrustAnchors(identity.authorityPem);
        InitializeWebRequestManager();
        auto* holder = sr::New<SedgeEngine::GameObject>(sr::Str("matchmaker"));
        client = sr::As<M::MatchmakerClient>(holder->AddComponent(SedgeEngine::Typed::TypeOf<M::MatchmakerClient>()));
        ASSERT_NE(client, nullptr);
        // A static reference keeps the component from the collector, as with Seen, and TearDown
        // finds the game object through it.
        s_Client = client;
        client->set_BaseUri(sr::Str(("https://localhost:" + std::to_string(server->Port())).c_str()));
        s_Seen = sr::New<Seen>();
    }
    void TearDown() override
    {
        // GoogleTest calls TearDown even when an ASSERT ended SetUp early, so the component may
        // not exist yet.
        if (s_Client != nullptr)
            SedgeEngine::Object::DestroyImmediate(s_Client->get_gameObject());
        s_Client = nullptr;
        ShutdownWebRequestManager();
        SedgeSetWebRequestTrustAnchors("");
        // The server is ended here and not left to the member destructors: lines and linesLock are
        // declared after it, so they would be destroyed first while a request could still be
        // logging to them.
        server.reset();
        RestoreDelayedCallManager();
        // The override points at m_Clocks inside this fixture, so it must be gone before the
        // fixture is.
        SetDelayedCallClocksOverride(nullptr);
        s_Seen = nullptr;
    }

    M::MatchmakerCallback* OnBasic()
    {
        return M::MatchmakerCallback::FromLambda([](bool success, String* detail) {
            ++s_Seen->calls;
            s_Seen->success = success;
            s_Seen->detail = detail;
        });
    }
    M::MatchInfoCallback* OnInfo()
    {
        return M::MatchInfoCallback::FromLambda([](bool success, String* detail, M::MatchConnectionInfo* info) {
            ++s_Seen->calls;
            s_Seen->success = success;
            s_Seen->detail = detail;
            s_Seen->info = info;
        });
    }
    M::MatchListCallback* OnList()
    {
        return M::MatchListCallback::FromLambda([](bool success, String* detail, G::List<M::MatchSummary*>* matches) {
            ++s_Seen->calls;
            s_Seen->success = success;
            s_Seen->detail = detail;
            s_Seen->matches = matches;
        });
    }

    // Turns the main thread until the next callback has run, for at most 20 seconds.
    bool Answered()
    {
        // With 3 callbacks seen so far this waits for the fourth. Call it once after each request;
        // a second call without a new request would run into the deadline.
        const int32_t wanted = s_Seen->calls + 1;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (s_Seen->calls < wanted)
        {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            GetBackgroundJobQueue()->ExecuteMainThreadJobs();
            ++m_Clocks.frameCount;
            // Game time is stepped by hand, 16.7 ms a turn, while a turn may take little more than
            // the 2 ms sleep. Delays in game time therefore pass faster than real time, and only
            // the deadline uses the real clock.
            m_Clocks.frameTime += 1.0 / 60.0;
            m_Clocks.scriptTime = m_Clocks.fixedTime = m_Clocks.frameTime;
            SetDelayedCallClocksOverride(&m_Clocks);
            // The mask joins the startup, fixed-rate, dynamic and end-of-frame phases, so one turn
            // serves delayed calls waiting for any of these.
            m_Calls->Update(kRunStartupFrame | kRunFixedFrameRate | kRunDynamicFrameRate | kEndOfFrame);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    std::vector<std::string> Lines()
    {
        // The copy is made under the lock, so the caller can walk it while the service goes on
        // adding lines. Two calls give two separate snapshots.
        std::lock_guard<std::mutex> lock(linesLock);
        return lines;
    }

    static inline M::MatchmakerClient* s_Client = nullptr;
    // Lets the capture-free lambdas of the network manager test pass their answers on to the
    // manager.
    static inline SedgeEngine::Networking::NetworkManager* s_Manager = nullptr;
    M::MatchmakerClient* client = nullptr;
    Backend::Service::ServerIdentity identity;
    std::unique_ptr<Relay::Service::IssuedNetworks> issued;
    std::unique_ptr<Relay::Service::RelayServer> relay;
    std::unique_ptr<Matchmaker::Service::MatchmakerApi> api;
    std::unique_ptr<Backend::Service::ServiceServer> server;
    std::mutex linesLock;
    std::vector<std::string> lines;
    DelayedCallClocks m_Clocks = {};
};

// Takes one private match through its life in nine requests: create, list, a refused join, an
// accepted join, drop, hide, list again, destroy, and destroy once more. Each step builds on the
// state the earlier ones left in the service and in the token registry, so their order can't be
// changed freely.
TEST_F(MatchmakerClientTest, CreatesListsJoinsDropsAndEndsAMatch)
{
    ASSERT_NE(client->CreateMatch(sr::Str("client room"), 4, true, sr::Str("pw"), sr::Str("1.2.3.4:5"), sr::Str("10.0.0.1:5"), 20, 0, OnInfo()), nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    // Taken out of s_Seen now, because the joins further down replace info there.
    M::MatchConnectionInfo* created = s_Seen->info;
    ASSERT_NE(created, nullptr);
    EXPECT_NE(created->NetworkId, 0u);
    EXPECT_EQ(Text(created->Address), "127.0.0.1");
    EXPECT_EQ(created->Port, relay->Port());
    EXPECT_NE(created->NodeId, 0);
    EXPECT_TRUE(created->ViaRelay);
    EXPECT_TRUE(created->AccessToken->IsValid());
    EXPECT_EQ(created->AccessToken->array->get_Length(), 64);
    const std::string hostToken = Text(created->AccessToken->GetByteString());
    // Creating the match has also stored its token in the registry under the network id, where the
    // host's later requests need it.
    EXPECT_EQ(Text(M::MatchTokenRegistry::GetAccessToken(created->NetworkId)->GetByteString()), hostToken);

    // The filter matches part of a name: "client" finds "client room".
    ASSERT_NE(client->ListMatches(0, 10, sr::Str("client"), false, 0, 0, OnList()), nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    ASSERT_EQ(s_Seen->matches->get_Count(), 1);
    M::MatchSummary* summary = s_Seen->matches->get_Item(0);
    // Private: listed under a stand-in; its id comes with a join that passes the password.
    EXPECT_NE(summary->NetworkId, created->NetworkId);
    EXPECT_NE(summary->NetworkId, 0u);
    EXPECT_EQ(Text(summary->Name), "client room");
    EXPECT_EQ(summary->MaxSize, 4);
    // The creator already counts as one of the 4.
    EXPECT_EQ(summary->CurrentSize, 1);
    EXPECT_TRUE(summary->IsPrivate);
    ASSERT_EQ(summary->NodeAddresses->get_Count(), 1);
    EXPECT_EQ(Text(summary->NodeAddresses->get_Item(0)->PublicAddress), "1.2.3.4:5");

    // Uses the real network id, to show that knowing it does not replace the password.
    ASSERT_NE(client->JoinMatch(created->NetworkId, sr::Str("wrong"), sr::Str(""), sr::Str(""), 0, 0, OnInfo()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(s_Seen->success);
    EXPECT_EQ(Text(s_Seen->detail), "wrong password");
    // A refused join stores no token: the host's stays.
    EXPECT_EQ(Text(M::MatchTokenRegistry::GetAccessToken(created->NetworkId)->GetByteString()), hostToken);

    // Joins with the id from the listing; the answer then has to carry the real one, which the
    // following requests use.
    ASSERT_NE(client->JoinMatch(summary->NetworkId, sr::Str("pw"), sr::Str("5.6.7.8:9"), sr::Str(""), 40, 0, OnInfo()), nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    EXPECT_EQ(s_Seen->info->NetworkId, created->NetworkId);
    const uint16_t joinedNode = s_Seen->info->NodeId;
    EXPECT_NE(joinedNode, 0);
    EXPECT_NE(joinedNode, created->NodeId);
    // The join stored the joiner's token; the host's goes back for what only the host may do.
    M::MatchTokenRegistry::SetAccessToken(created->NetworkId, sr::New<M::MatchAccessToken>(sr::Str(hostToken.c_str())));

    ASSERT_NE(client->DropNode(created->NetworkId, joinedNode, 0, OnBasic()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    ASSERT_NE(client->SetMatchListed(created->NetworkId, false, 0, OnBasic()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    ASSERT_NE(client->ListMatches(0, 10, sr::Str(""), false, 0, 0, OnList()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(s_Seen->success);
    // The match still exists, as the destroy below succeeds, but it is hidden. That makes the
    // answer a success with an empty list, not a failure.
    EXPECT_EQ(s_Seen->matches->get_Count(), 0);
    ASSERT_NE(client->DestroyMatch(created->NetworkId, 0, OnBasic()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    ASSERT_NE(client->DestroyMatch(created->NetworkId, 0, OnBasic()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(s_Seen->success);

    const std::vector<std::string> seen = Lines();
    // One line for each of the nine requests, the refused ones included.
    ASSERT_EQ(seen.size(), 9u);
    for (const std::string& line : seen)
    {
        // No line may contain the password or the token. Only the token's first 16 characters are
        // searched for, so a log that shortens it to that length is caught as well.
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
        EXPECT_EQ(line.find(hostToken.substr(0, 16)), std::string::npos) << line;
    }
}

// Covers three ways to fail: the service refuses a request, the server answers with an HTTP error,
// or the client returns null and sends nothing. The number of log lines tells the last one from
// the others.
TEST_F(MatchmakerClientTest, RefusalsAndFailuresReachTheCallerAsTheyShould)
{
    // Never created here: the all-zero token goes out and the service knows no such match.
    const uint64_t unknown = 123456789;
    // An id the registry has no token for yields an invalid token object, not null.
    EXPECT_FALSE(M::MatchTokenRegistry::GetAccessToken(unknown)->IsValid());
    ASSERT_NE(client->DestroyMatch(unknown, 0, OnBasic()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(s_Seen->success);
    EXPECT_NE(Lines().back().find("unknown network"), std::string::npos) << Lines().back();

    // An answer with an HTTP error status: its error text and its body both reach the caller.
    const std::string longName(Matchmaker::Service::kMaxFormBytes, 'n');
    // The name alone is as long as the whole form may be, so the other fields push the form over
    // the limit.
    ASSERT_NE(client->CreateMatch(sr::Str(longName.c_str()), 4, true, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0, OnInfo()), nullptr);
    ASSERT_TRUE(Answered());
    EXPECT_FALSE(s_Seen->success);
    const std::string detail = Text(s_Seen->detail);
    EXPECT_NE(detail.find("413"), std::string::npos) << detail;
    EXPECT_NE(detail.find("form too large"), std::string::npos) << detail;

    // Nothing is sent without a callback, nor a password over plain HTTP.
    const size_t before = Lines().size();
    EXPECT_EQ(client->CreateMatch(sr::Str("x"), 4, true, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0, nullptr), nullptr);
    // The port is still the TLS one, which doesn't matter here because the two calls below must be
    // stopped before anything is sent.
    client->set_BaseUri(sr::Str(("http://localhost:" + std::to_string(server->Port())).c_str()));
    EXPECT_EQ(client->JoinMatch(unknown, sr::Str("secret"), sr::Str(""), sr::Str(""), 0, 0, OnInfo()), nullptr);
    EXPECT_EQ(client->CreateMatch(sr::Str("x"), 4, true, sr::Str("secret"), sr::Str(""), sr::Str(""), 0, 0, OnInfo()), nullptr);
    // An unchanged count shows that all three calls ended in the client.
    EXPECT_EQ(Lines().size(), before);

    // Tokens: text that is not Base64 is the all-zero token; a token re-encodes to its text.
    auto* damaged = sr::New<M::MatchAccessToken>(sr::Str("not base64 ***"));
    EXPECT_FALSE(damaged->IsValid());
    EXPECT_EQ(damaged->array->get_Length(), 64);
    EXPECT_EQ(Text(sr::New<M::MatchAccessToken>()->GetByteString()), Text(damaged->GetByteString()));
    // Asks twice to check that the id stays fixed and isn't drawn anew for each call.
    EXPECT_EQ(M::MatchTokenRegistry::GetSourceId(), M::MatchTokenRegistry::GetSourceId());
    const int64_t source = int64_t(M::MatchTokenRegistry::GetSourceId());
    // The id is unsigned 64-bit but has to be a sign-extended 32-bit value: -5 is held as 2^64 -
    // 5, and the cast gives -5 back.
    EXPECT_TRUE(source >= INT32_MIN && source <= INT32_MAX);
}

// Sends a message between two transport hosts in this process by way of the relay. The host
// connects to the relay first and waits for its relay event, then the peer connects, and data is
// sent only after both ends have reported the connection.
TEST_F(MatchmakerClientTest, TwoHostsMeetThroughTheMatchAndTheRelay)
{
    namespace N = SedgeEngine::Networking;
    ASSERT_NE(client->CreateMatch(sr::Str("relayed"), 2, true, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0, OnInfo()), nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    M::MatchConnectionInfo* created = s_Seen->info;
    ASSERT_NE(client->JoinMatch(created->NetworkId, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0, OnInfo()), nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    M::MatchConnectionInfo* joined = s_Seen->info;

    N::NetworkTransport::Init();
    auto* config = sr::New<N::ConnectionConfig>();
    config->AddChannel(N::QosType::ReliableSequenced);
    auto* topology = sr::New<N::HostTopology>(config, 2);
    const int host = N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1"));
    const int peer = N::NetworkTransport::AddHost(topology, 0, sr::Str("127.0.0.1"));
    ASSERT_GE(host, 0);
    ASSERT_GE(peer, 0);
    const uint64_t source = M::MatchTokenRegistry::GetSourceId();
    // Starts at a nonzero value, so the check for 0 passes only if the call has written its
    // result.
    uint8_t error = 0xFF;
    N::NetworkTransport::ConnectAsNetworkHost(host, created->Address, created->Port, created->NetworkId, source, created->NodeId, error);
    ASSERT_EQ(error, 0);
    N::NetworkEventType relayEvent = N::NetworkEventType::Nothing;
    // Up to 1000 tries with 5 ms between them, so about 5 seconds before the wait is given up.
    for (int i = 0; i < 1000 && relayEvent == N::NetworkEventType::Nothing; ++i)
    {
        relayEvent = N::NetworkTransport::ReceiveRelayEventFromHost(host, error);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(relayEvent, N::NetworkEventType::ConnectEvent);
    // The peer names the host's node id as its target and the id from its own join as itself, both
    // within the same network.
    const int toHost = N::NetworkTransport::ConnectToNetworkPeer(peer, joined->Address, joined->Port, 0, created->NodeId, joined->NetworkId,
        source, joined->NodeId, error);
    ASSERT_EQ(error, 0);
    auto* buffer = sr::Array<uint8_t>::New(256);
    // Polls for the next event of either host for about 5 seconds. A timeout returns Nothing,
    // which fails the caller's comparison. The payload goes into the one shared buffer, so it has
    // to be read before the next call.
    auto next = [&](int& from, int& connection, int& received) {
        for (int i = 0; i < 1000; ++i)
        {
            int channel = 0;
            uint8_t code = 0;
            const N::NetworkEventType type = N::NetworkTransport::Receive(from, connection, channel, buffer, 256, received, code);
            if (type != N::NetworkEventType::Nothing)
                return type;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return N::NetworkEventType::Nothing;
    };
    int from = -1, connection = -1, received = 0, fromPeer = -1;
    // The two connect events can come in either order. Only the one reported by host carries the
    // connection id under which the host knows the peer.
    for (int i = 0; i < 2; ++i)
    {
        ASSERT_EQ(next(from, connection, received), N::NetworkEventType::ConnectEvent);
        if (from == host)
            fromPeer = connection;
    }
    ASSERT_GT(fromPeer, 0);
    auto* hello = sr::Array<uint8_t>::New(5);
    // The 5 bytes travel without a terminator, so the text is rebuilt below from the received
    // length.
    std::memcpy(hello->data(), "hello", 5);
    ASSERT_TRUE(N::NetworkTransport::Send(peer, toHost, 0, hello, 5, error));
    ASSERT_EQ(next(from, connection, received), N::NetworkEventType::DataEvent);
    EXPECT_EQ(from, host);
    EXPECT_EQ(connection, fromPeer);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer->data()), size_t(received)), "hello");
    // The right text doesn't show which way it came; the relay's own count does.
    EXPECT_GT(relay->Forwarded(), 0u);
    N::NetworkTransport::Shutdown();
}

// The network manager's matchmaking hooks against the service: an https
// service on a port other than 443 is reached over TLS, a created match starts
// a host through the relay, a listing is kept, and stopping drops this node.
TEST_F(MatchmakerClientTest, TheNetworkManagersCreatedMatchStartsAHostThroughTheRelay)
{
    namespace NW = SedgeEngine::Networking;
    auto* holder = sr::New<SedgeEngine::GameObject>(sr::Str("network manager"));
    s_Manager = sr::As<NW::NetworkManager>(holder->AddComponent(SedgeEngine::Typed::TypeOf<NW::NetworkManager>()));
    ASSERT_NE(s_Manager, nullptr);
    s_Manager->set_matchServiceHost(sr::Str("https://localhost"));
    s_Manager->set_matchServicePort(server->Port());
    // Host and port are set before this, since the address checked below is made from both.
    s_Manager->OpenMatchService();
    M::MatchmakerClient* service = s_Manager->get_matchService();
    ASSERT_NE(service, nullptr);
    EXPECT_EQ(Text(service->get_BaseUri()), "https://localhost:" + std::to_string(server->Port()));
    // Counts like OnInfo, then hands the answer to the manager in the same callback. When Answered
    // returns, the manager has already dealt with the match.
    auto created = M::MatchInfoCallback::FromLambda([](bool success, String* detail, M::MatchConnectionInfo* info) {
        ++s_Seen->calls;
        s_Seen->success = success;
        s_Seen->detail = detail;
        s_Manager->MatchCreated(success, detail, info);
    });
    ASSERT_NE(service->CreateMatch(s_Manager->get_newMatchName(), s_Manager->get_newMatchSize(), true, sr::Str(""), sr::Str(""), sr::Str(""), 0, 0,
                  created),
        nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_TRUE(s_Seen->success) << Text(s_Seen->detail);
    EXPECT_TRUE(NW::NetworkServer::get_active());
    ASSERT_NE(s_Manager->get_currentMatch(), nullptr);
    EXPECT_TRUE(s_Manager->get_currentMatch()->ViaRelay);
    EXPECT_NE(s_Manager->get_currentMatch()->NodeId, 0);
    EXPECT_NE(s_Manager->get_activeClient(), nullptr);
    // Leaves success and detail in s_Seen as the create set them; the listing is judged by the
    // list the manager keeps.
    auto listed = M::MatchListCallback::FromLambda([](bool success, String* detail, G::List<M::MatchSummary*>* matches) {
        ++s_Seen->calls;
        s_Manager->MatchListed(success, detail, matches);
    });
    ASSERT_NE(service->ListMatches(0, 10, sr::Str(""), false, 0, 0, listed), nullptr);
    ASSERT_TRUE(Answered());
    ASSERT_NE(s_Manager->get_matchList(), nullptr);
    ASSERT_EQ(s_Manager->get_matchList()->get_Count(), 1);
    EXPECT_EQ(Text(s_Manager->get_matchList()->get_Item(0)->Name), NW::NetworkManager::kDefaultMatchName);
    // Read before the halt, because the drop request may be logged as soon as it is sent.
    const size_t before = Lines().size();
    s_Manager->HaltHost();
    EXPECT_FALSE(NW::NetworkServer::get_active());
    EXPECT_EQ(s_Manager->get_matchService(), nullptr);
    EXPECT_EQ(s_Manager->get_currentMatch(), nullptr);
    // The drop request reaches the service.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Answered can't be used here, because the drop doesn't run a callback that raises
    // s_Seen->calls. The loop waits for a new log line instead.
    while (Lines().size() == before && std::chrono::steady_clock::now() < deadline)
    {
        GetBackgroundJobQueue()->ExecuteMainThreadJobs();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(Lines().size(), before);
    EXPECT_NE(Lines().back().find("drop"), std::string::npos) << Lines().back();
    // TearDown ends only the matchmaking side, so the manager, the clients and the transport are
    // shut down here before the next test.
    NW::NetworkManager::ShutdownManager();
    NW::NetworkClient::ShutdownAll();
    NW::NetworkTransport::Shutdown();
    SedgeEngine::Object::DestroyImmediate(holder);
    s_Manager = nullptr;
}
}
