// The network manager over the fake scene and a transport whose events the
// test scripts: the one instance, start points, edited settings, starting and
// stopping a server, client or host, the connection and player callbacks and
// scene changes, each frame run through the update driver.
#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkManagerHUD.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkStartPosition.h"
#include "ScriptAPI/NetworkingModule/Tests/FakeScene.h"
#include "ScriptAPI/NetworkingModule/Tests/RecordingTransport.h"

namespace NetworkManagerTests
{
namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace NetworkingTests;
using namespace NetworkingTests::FakeScene;

// The engine's side of scenes, background running and randomness.
struct FakeWorld
{
    // SceneName answers with this for any scene handle. A finished load does not change it: a test
    // that needs the game to be in the new scene sets it by hand.
    std::string currentScene = "menu";
    std::vector<std::string> loads;
    // One flag answers for every load operation at once. While it is false a load stays pending
    // across frames, and the first frame after a test sets it can complete the load.
    bool loadsDone = false;
    // The activation and background counters go up on calls that pass true; calls that pass false
    // leave them as they are.
    int activations = 0;
    int backgroundRuns = 0;
    int keptObjects = 0;
    int32_t nextRandom = 0;
};
FakeWorld& World()
{
    // The object lives for the whole run. SetUp assigns a fresh FakeWorld to it, so state from one
    // test does not reach the next.
    static FakeWorld world;
    return world;
}

int32_t SceneCount() { return 1; }
void SceneAt(int32_t, SceneManagement::Scene* scene) { scene->m_Handle = 1; }
System::String* SceneName(int32_t) { return sr::Str(World().currentScene.c_str()); }
// Notes the requested scene and hands back a new operation. Nothing is loaded: the operation
// counts as done when World().loadsDone says so, which lets a test look at the frames between
// request and completion.
System::Object* LoadScene(System::String* name, int32_t, SceneManagement::LoadSceneParameters*, bool)
{
    World().loads.push_back(sr::ToUtf8(name));
    return sr::New<AsyncOperation>();
}
bool LoadDone(System::Object*) { return World().loadsDone; }
void AllowActivation(System::Object*, bool value) { World().activations += value ? 1 : 0; }
void RunInBackground(bool value) { World().backgroundRuns += value ? 1 : 0; }
bool IsPlaying() { return true; }
void KeepAcrossLoads(System::Object*) { ++World().keptObjects; }
System::String* DeviceId() { return sr::Str("device-1"); }
// The upper bound is exclusive, as in the engine's integer range, so the result is held to max -
// 1. With nextRandom 1 and a range of 0 to 2 the answer is 1. The range must hold at least one
// value, since std::clamp needs its lower bound not to exceed its upper one.
int32_t RandomRange(int32_t min, int32_t max) { return std::clamp(World().nextRandom, min, max - 1); }

// Binds the fakes to the engine's internal calls by name. The cast drops each function's type, so
// the compiler cannot tell when a signature here no longer fits the call it answers. A change to a
// fake's parameters must be checked by hand against the caller.
void RegisterWorld()
{
    auto reg = [](const char* name, auto fn) { sr::RegisterInternalCall(name, reinterpret_cast<const void*>(fn)); };
    reg("SedgeEngine.SceneManagement.SceneManager::get_sceneCount", &SceneCount);
    reg("SedgeEngine.SceneManagement.SceneManager::GetSceneAt_Injected", &SceneAt);
    reg("SedgeEngine.SceneManagement.Scene::GetNameInternal", &SceneName);
    reg("SedgeEngine.SceneManagement.SceneManager::LoadSceneAsyncNameIndexInternal_Injected", &LoadScene);
    reg("SedgeEngine.AsyncOperation::get_isDone", &LoadDone);
    reg("SedgeEngine.AsyncOperation::set_allowSceneActivation", &AllowActivation);
    reg("SedgeEngine.Application::set_runInBackground", &RunInBackground);
    reg("SedgeEngine.Application::get_isPlaying", &IsPlaying);
    reg("SedgeEngine.Object::DontDestroyOnLoad", &KeepAcrossLoads);
    reg("SedgeEngine.Random::RandomRangeInt", &RandomRange);
    reg("SedgeEngine.SystemInfo::GetDeviceUniqueIdentifier", &DeviceId);
    reg("SedgeEngine.Object::FindObjectsOfType", &FakeScene::AllOfType);
}

// The one log of manager and migration hooks, in the order they ran. It is shared by all tests
// here, so a test clears it just before the step it wants to look at.
std::vector<std::string> s_Callbacks;

// A manager that notes each callback it gets, then runs the default.
struct NotingManager : NetworkManager
{
    // Names a connection by its transport id, or "none" for a null one, so that a hook called
    // without a connection can still be noted.
    static std::string Id(NetworkConnection* c) { return c != nullptr ? std::to_string(c->get_transportConnectionId()) : "none"; }
    void Note(const std::string& what) { s_Callbacks.push_back(what); }
    // Several hooks stop at the note and do not call the base: this one, ServerAddPlayerWithData,
    // ServerError, ServerSceneChanged, ClientError, ClientNotReady and the starting and stopping
    // hooks. The others go on to NetworkManager, since the tests need what it does there, such as
    // getting ready or making a player.
    void ServerConnected(NetworkConnection* c) override { Note("ServerConnected " + Id(c)); }
    // The note comes before the base call. Hooks that the base call sets off are therefore noted
    // after the one that caused them: a lost connection reads "ClientDisconnected", then
    // "ClientStopping".
    void ServerDisconnected(NetworkConnection* c) override { Note("ServerDisconnected " + Id(c)); NetworkManager::ServerDisconnected(c); }
    void ServerClientReady(NetworkConnection* c) override { Note("ServerClientReady " + Id(c)); NetworkManager::ServerClientReady(c); }
    void ServerAddPlayer(NetworkConnection* c, int16_t slot) override
    {
        Note("ServerAddPlayer " + Id(c) + " " + std::to_string(slot));
        NetworkManager::ServerAddPlayer(c, slot);
    }
    void ServerAddPlayerWithData(NetworkConnection* c, int16_t slot, NetworkReader* reader) override
    {
        // Reads one byte of the extra data, to prove that the reader stands at its start: data of
        // 0x2a is noted as 42. No player is made, so the player count stays the same after such a
        // join.
        Note("ServerAddPlayerWithData " + Id(c) + " " + std::to_string(slot) + " " + std::to_string(reader->ReadByte()));
    }
    void ServerRemovePlayer(NetworkConnection* c, NetworkPlayerSlot* slot) override
    {
        // A leave request may name a slot the connection does not hold. The hook then gets a null
        // slot, which is noted as "none".
        Note(std::string("ServerRemovePlayer ") + (slot != nullptr ? "slot" : "none"));
        NetworkManager::ServerRemovePlayer(c, slot);
    }
    void ServerError(NetworkConnection* c, int32_t code) override { Note("ServerError " + Id(c) + " " + std::to_string(code)); }
    void ServerSceneChanged(System::String* name) override { Note("ServerSceneChanged " + sr::ToUtf8(name)); }
    void ClientConnected(NetworkConnection* c) override { Note("ClientConnected"); NetworkManager::ClientConnected(c); }
    void ClientDisconnected(NetworkConnection* c) override { Note("ClientDisconnected"); NetworkManager::ClientDisconnected(c); }
    void ClientError(NetworkConnection*, int32_t code) override { Note("ClientError " + std::to_string(code)); }
    void ClientNotReady(NetworkConnection*) override { Note("ClientNotReady"); }
    void ClientSceneChanged(NetworkConnection* c) override { Note("ClientSceneChanged"); NetworkManager::ClientSceneChanged(c); }
    void HostStarting() override { Note("HostStarting"); }
    void ServerStarting() override { Note("ServerStarting"); }
    void ClientStarting(NetworkClient*) override { Note("ClientStarting"); }
    void ServerStopping() override { Note("ServerStopping"); }
    void ClientStopping() override { Note("ClientStopping"); }
    void HostStopping() override { Note("HostStopping"); }
};

// The payloads of every sent frame of a type, oldest first.
std::vector<std::string> SentPayloads(int16_t type)
{
    std::vector<std::string> found;
    // A packet may carry several frames one after another. Each has a four byte header, the
    // payload size and then the type, both low byte first. A two byte payload thus makes a frame
    // of six bytes, and the walk moves on by 4 + 2. The loop ends when fewer than four bytes are
    // left, so a torn header is not read.
    for (const std::string& packet : RecordingTransport::s_Sent)
        for (size_t at = 0; at + 4 <= packet.size();)
        {
            // The casts to uint8_t matter: where char is signed, a byte from 128 up would
            // otherwise widen to a negative number and spoil the size or the type.
            const size_t size = uint8_t(packet[at]) | size_t(uint8_t(packet[at + 1])) << 8;
            if (int16_t(uint8_t(packet[at + 2]) | uint8_t(packet[at + 3]) << 8) == type)
                found.push_back(packet.substr(at + 4, size));
            at += 4 + size;
        }
    return found;
}

bool Sent(int16_t type) { return !SentPayloads(type).empty(); }

// A frame whose payload is one 16 bit number, low byte first: the value 9 becomes the bytes 09 00.
std::string Frame16(int16_t type, int16_t value) { return Wire(type, std::string{char(value), char(value >> 8)}); }
// A frame whose payload is a text with a 16 bit length before it, low byte first. "arena" gives 05
// 00 and five characters, seven bytes in all; an empty text gives just 00 00.
std::string TextFrame(int16_t type, const std::string& text)
{
    return Wire(type, std::string{char(text.size()), char(text.size() >> 8)} + text);
}

// Runs a manager frame by frame without a network. A test puts events into
// RecordingTransport::s_Events, runs Frame or Advance, then looks at the callbacks, the recorded
// transport calls, the sent packets and the scene loads. The lobby and migration fixtures build on
// this one and reuse its set up and tear down.
class NetworkManagerTest : public SceneTest<UpdateDriverTest>
{
protected:
    static void SetUpTestSuite()
    {
        SceneTest::SetUpTestSuite();
        RegisterWorld();
        // The derived fixtures call this function again for their own suites, so the flag keeps
        // the class from being defined a second time in the same run.
        static bool s_Defined = false;
        if (!s_Defined)
            sr::DefineClass<NotingManager, NetworkManager>(CoreModuleTests::TestImage(), "NetworkManagerTests", "NotingManager");
        s_Defined = true;
    }
    void SetUp() override
    {
        // Saved before anything can skip the test. GoogleTest runs TearDown after a skipped SetUp
        // too, and TearDown writes this level back.
        s_Level = LogFilter::get_currentLogLevel();
        SceneTest::SetUp();
        // GTEST_SKIP in the base leaves only the base function, so the skip has to be asked for
        // here before going on.
        if (IsSkipped())
            return;
        World() = FakeWorld{};
        // The fake scene count is 1. Another answer means the engine call was bound before
        // RegisterWorld ran, and the tests would then not see the fake scenes at all, so they are
        // skipped.
        if (SceneManagement::SceneManager::get_sceneCount() != 1)
            GTEST_SKIP() << "the scene calls were bound before this suite";
        s_Callbacks.clear();
        ClientSpawnRegistry::ResetAll();
        CoreModuleTests::Engine().realtime = 0;
    }
    void TearDown() override
    {
        // The manager keeps its instance, scene name, pending load, held connection, last address
        // and start points in statics, which outlive the test's objects. A value left here would
        // steer the next test: a start point index of 2, for example, would make its first pick in
        // turn something other than its first point.
        NetworkManager::s_CurrentManager = nullptr;
        NetworkManager::s_NetworkSceneName = nullptr;
        NetworkManager::s_SceneLoad = nullptr;
        NetworkManager::s_PendingClientConnection = nullptr;
        NetworkManager::s_LastServerAddress = nullptr;
        NetworkManager::s_StartPointIndex = 0;
        NetworkManager::get_startPoints()->Clear();
        NetworkServerState::SpawnedObjects()->Clear();
        ClientSpawnRegistry::ResetAll();
        NetworkScriptChannelTable::set_checkEnabled(false);
        // Tests change the filter, and waking a manager can change it as well, so the level from
        // before the test is put back.
        LogFilter::set_currentLogLevel(s_Level);
        UpdateDriverTest::TearDown();
    }
    static NotingManager* NewManager(const char* name = "manager")
    {
        // Attaching does not wake the manager. Tests about the instance call Awake themselves; the
        // others go straight to launching.
        auto* manager = Attach<NotingManager>(NewObject(name));
        manager->set_checkScriptTable(false);
        return manager;
    }
    // A template of players with an identity.
    static GameObject* PlayerTemplate()
    {
        // The identity is what makes the object fit to be a player template: OnValidate takes a
        // template without one away again.
        GameObject* tank = NewObject("tank");
        Attach<NetworkIdentity>(tank);
        return tank;
    }
    static void Advance()
    {
        // Moves the clock by a whole second before the frame. That is longer than the 0.25 second
        // send delay one test sets, so messages held back for a delay can go out. A plain Frame
        // leaves the clock where it is.
        CoreModuleTests::Engine().realtime += 1.0f;
        Frame();
    }
    // Belongs to the single test object, although its prefix is the one used for statics elsewhere
    // in this code.
    int32_t s_Level = LogFilter::kInfo;
};
}

TEST_F(NetworkManagerTest, OneManagerIsTheInstance)
{
    struct Case
    {
        const char* name;
        bool keep;
        const char* secondAddress;
        bool secondIsInstance;
        const char* secondAddressAfter;
    };
    const Case cases[] = {
        {"kept across scenes: the second goes", true, "10.0.0.9", false, "10.0.0.9"},
        {"scene bound: the second replaces", false, "10.0.0.9", true, "10.0.0.9"},
        {"an empty address takes the earlier one", false, "", true, "10.0.0.1"},
    };
    for (const Case& c : cases)
    {
        // Each case starts without an instance; otherwise the first manager would meet the one
        // left by the case before and could not become the instance itself.
        NetworkManager::s_CurrentManager = nullptr;
        World().keptObjects = 0;
        s_Destroyed->Clear();
        NotingManager* first = NewManager("first");
        first->set_keepAcrossScenes(c.keep);
        first->set_serverAddress(sr::Str("10.0.0.1"));
        first->Awake();
        NotingManager* second = NewManager("second");
        second->set_keepAcrossScenes(c.keep);
        second->set_serverAddress(sr::Str(c.secondAddress));
        second->Awake();
        EXPECT_EQ(NetworkManager::get_currentManager(), c.secondIsInstance ? second : first) << c.name;
        // With keep set, the newcomer's object is destroyed and the first stays the instance.
        // Without it the second takes over, and neither object is destroyed.
        EXPECT_EQ(s_Destroyed->Contains(second->get_gameObject()), c.keep) << c.name;
        EXPECT_FALSE(s_Destroyed->Contains(first->get_gameObject())) << c.name;
        // One kept object and not two: the manager that has to go must not be marked to survive
        // scene loads.
        EXPECT_EQ(World().keptObjects, c.keep ? 1 : 0) << c.name;
        EXPECT_EQ(sr::ToUtf8(second->get_serverAddress()), c.secondAddressAfter) << c.name;
    }
    // The filter level: -1 leaves it, 0 shows developer traces.
    LogFilter::set_currentLogLevel(3);
    NetworkManager::s_CurrentManager = nullptr;
    NotingManager* quiet = NewManager();
    quiet->set_filterLevel(-1);
    quiet->Awake();
    EXPECT_EQ(LogFilter::get_currentLogLevel(), 3);
    NetworkManager::s_CurrentManager = nullptr;
    NotingManager* chatty = NewManager();
    // Writing the field applies nothing by itself, so the changed filter seen below can come only
    // from Awake.
    chatty->m_FilterLevel = 0;
    chatty->Awake();
    EXPECT_TRUE(LogFilter::DevEnabled());
}

TEST_F(NetworkManagerTest, StartPointsAreChosenInTurnOrAtRandom)
{
    NotingManager* manager = NewManager();
    std::vector<Transform*> points;
    for (const char* name : {"north", "east", "south"})
    {
        GameObject* holder = NewObject(name);
        points.push_back(Attach<Transform>(holder));
        NetworkManager::AddStartPoint(points.back());
    }
    manager->set_startPointChoice(1);
    std::vector<Transform*> picked;
    // Four picks over three points show the wrap: north, east, south and then north again, after
    // which the next pick would be index 1.
    for (int i = 0; i < 4; ++i)
        picked.push_back(manager->PickStartPoint());
    EXPECT_EQ(picked, (std::vector<Transform*>{points[0], points[1], points[2], points[0]}));
    // A destroyed point is dropped before the choice.
    CoreModuleTests::Unbind(points[1]);
    // With east gone the list is north and south. The position stands at 1 after the earlier wrap,
    // so south comes first; the next pick runs past the end and starts again at north.
    EXPECT_EQ(manager->PickStartPoint(), points[2]);
    EXPECT_EQ(manager->PickStartPoint(), points[0]);
    // The destroyed point has left the list for good, not merely been passed over.
    EXPECT_EQ(NetworkManager::get_startPoints()->get_Count(), 2);
    manager->set_startPointChoice(0);
    // Choice 0 asks the random range. With two points left, the value 1 picks the second, which is
    // south.
    World().nextRandom = 1;
    EXPECT_EQ(manager->PickStartPoint(), points[2]);
    // 2 is neither of the two known ways to choose, and gives no point although the list is not
    // empty.
    manager->set_startPointChoice(2);
    EXPECT_EQ(manager->PickStartPoint(), nullptr);
    // An empty list must give null for both ways of choosing, before a random number is drawn from
    // an empty range or an index is used.
    NetworkManager::get_startPoints()->Clear();
    for (int32_t choice : {0, 1})
    {
        manager->set_startPointChoice(choice);
        EXPECT_EQ(manager->PickStartPoint(), nullptr) << choice;
    }
}

// The engine wakes and destroys a start position by its messages' names; once
// destroyed, its place is no longer chosen though its object lives on.
TEST_F(NetworkManagerTest, StartPositionsAreStartPointsWhileTheyLive)
{
    NotingManager* manager = NewManager();
    manager->set_startPointChoice(1);
    std::vector<Transform*> points;
    std::vector<NetworkStartPosition*> markers;
    for (const char* name : {"west", "east"})
    {
        GameObject* holder = NewObject(name);
        points.push_back(Attach<Transform>(holder));
        markers.push_back(Attach<NetworkStartPosition>(holder));
    }
    // Looks the method up by name with no parameters and invokes it through the class data. A
    // message that was not registered under its name therefore fails here, where a direct C++ call
    // would have hidden it. A failed ASSERT leaves just this lambda, not the test.
    const auto send = [](NetworkStartPosition* marker, const char* message) {
        const sr::Method* method = sr::FindMethod(marker->GetClass(), message, 0);
        ASSERT_NE(method, nullptr) << message;
        System::Exception* exception = nullptr;
        sr::Invoke(method, marker, nullptr, &exception);
        ASSERT_EQ(exception, nullptr) << message;
    };
    // The markers are attached but not yet woken, so there is nothing to pick. It is Awake that
    // enters a marker's transform in the list.
    EXPECT_EQ(manager->PickStartPoint(), nullptr);
    for (NetworkStartPosition* marker : markers)
        send(marker, "Awake");
    EXPECT_EQ(manager->PickStartPoint(), points[0]);
    EXPECT_EQ(manager->PickStartPoint(), points[1]);
    send(markers[0], "OnDestroy");
    // Several picks in a row show that the turn stays on the one point left: the position has to
    // wrap after every pick.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(manager->PickStartPoint(), points[1]) << i;
    send(markers[1], "OnDestroy");
    EXPECT_EQ(manager->PickStartPoint(), nullptr);
    EXPECT_EQ(NetworkManager::get_startPoints()->get_Count(), 0);
}

TEST_F(NetworkManagerTest, EditedSettingsAreKeptInRange)
{
    struct Case
    {
        int32_t latency, latencyAfter;
        float loss, lossAfter;
        int32_t limit, limitAfter;
        int32_t pending, pendingAfter;
        bool error;
    };
    // The rows reach past both ends of each range: latency is held to 1 to 500, loss to 0 to 99,
    // connections to 1 to 32000 and pending packets to 0 to 512. Only a pending limit that is too
    // high is reported as an error. The last row shows that 512 itself is still allowed.
    const Case cases[] = {
        {0, 1, -1, 0, 0, 1, -3, 0, false},
        {600, 500, 150, 99, 40000, 32000, 600, 512, true},
        {20, 20, 5, 5, 8, 8, 512, 512, false},
    };
    for (const Case& c : cases)
    {
        NotingManager* manager = NewManager();
        manager->set_simulatedLatencyMs(c.latency);
        manager->set_simulatedLossPercent(c.loss);
        manager->set_connectionLimit(c.limit);
        manager->set_channelPendingLimit(c.pending);
        ErrorLines().clear();
        manager->OnValidate();
        EXPECT_EQ(manager->get_simulatedLatencyMs(), c.latencyAfter);
        EXPECT_FLOAT_EQ(manager->get_simulatedLossPercent(), c.lossAfter);
        EXPECT_EQ(manager->get_connectionLimit(), c.limitAfter);
        EXPECT_EQ(manager->get_channelPendingLimit(), c.pendingAfter);
        EXPECT_EQ(ErrorLines().size(), c.error ? 1u : 0u) << c.pending;
    }
    // A template without identity and zero timeouts are mended with an error each.
    NotingManager* manager = NewManager();
    manager->set_playerTemplate(NewObject("plain"));
    manager->get_connectionSettings()->m_MinUpdateTimeout = 0;
    manager->get_globalSettings()->m_ThreadAwakeTimeout = 0;
    ErrorLines().clear();
    // One call finds all three faults, so a bad template does not stop the timeouts from being
    // looked at: the template becomes null, both timeouts become 1, and three errors are logged.
    manager->OnValidate();
    EXPECT_EQ(manager->get_playerTemplate(), nullptr);
    EXPECT_EQ(manager->get_connectionSettings()->get_MinUpdateTimeout(), 1u);
    EXPECT_EQ(manager->get_globalSettings()->get_ThreadAwakeTimeout(), 1u);
    EXPECT_EQ(ErrorLines().size(), 3u);
    GameObject* tank = PlayerTemplate();
    manager->set_playerTemplate(tank);
    manager->OnValidate();
    EXPECT_EQ(manager->get_playerTemplate(), tank);
}

TEST_F(NetworkManagerTest, TheTransportCannotBeSwappedWhileItRuns)
{
    System::Object* recording = NetworkTransportSlot::s_Current;
    // The slot is emptied first, so that no started transport stands in the way and the refusal
    // below is about the null argument.
    NetworkTransportSlot::s_Current = nullptr;
    // The inner catch checks the kind of the script exception and then throws it on, because
    // EXPECT_THROW can tell only the C++ type, which is the same for all script exceptions.
    EXPECT_THROW(
        try { NetworkManager::set_currentTransport(nullptr); } catch (const sr::ScriptException& e) {
            EXPECT_TRUE(e.Is<System::ArgumentNullException>());
            throw;
        },
        sr::ScriptException);
    // With the slot empty this succeeds, and it also puts the recording transport back for the
    // rest of the test.
    NetworkManager::set_currentTransport(recording);
    EXPECT_EQ(NetworkManager::get_currentTransport(), recording);
    // The recording transport says it is started.
    EXPECT_THROW(
        try { NetworkManager::set_currentTransport(NetworkManager::NewDefaultTransport()); } catch (const sr::ScriptException& e) {
            EXPECT_TRUE(e.Is<System::InvalidOperationException>());
            throw;
        },
        sr::ScriptException);
    // A refused swap must leave the old transport in place.
    EXPECT_EQ(NetworkManager::get_currentTransport(), recording);
}

TEST_F(NetworkManagerTest, AServerListensAndSpawnsOrSwitchesScene)
{
    struct Case
    {
        const char* name;
        bool bind;
        const char* online;
        int32_t hostId;
        bool listens;
        const char* addHost;
        std::vector<std::string> loads;
    };
    // A scene is loaded only when the online scene is named and is not the one the game is in. The
    // fake game is in "menu", so the second row starts at once and the third has to load "arena".
    // The last row also names "arena", but a server that cannot listen must not switch scenes.
    const Case cases[] = {
        {"any address, no online scene", false, "", 1, true, "AddHost 7777 <null>", {}},
        {"bound, online scene is the current one", true, "menu", 1, true, "AddHost 7777 10.0.0.2", {}},
        {"online scene elsewhere", false, "arena", 1, true, "AddHost 7777 <null>", {"arena"}},
        {"the port cannot be opened", false, "arena", -1, false, "AddHost 7777 <null>", {}},
    };
    for (const Case& c : cases)
    {
        NetworkServer::Shutdown();
        NetworkManager::s_CurrentManager = nullptr;
        NetworkManager::s_NetworkSceneName = nullptr;
        World().loads.clear();
        World().loadsDone = false;
        RecordingTransport::s_Calls.clear();
        // This is what the transport answers when a host is opened; -1 makes opening the port
        // fail.
        RecordingTransport::s_HostId = c.hostId;
        s_Callbacks.clear();
        NetworkServerState::SpawnedObjects()->Clear();
        Clear();
        GameObject* door = NewObject("door");
        auto* identity = Attach<NetworkIdentity>(door);
        // The id marks the door as an object that belongs to the scene, the kind that a server
        // spawns when it starts or when its scene has loaded.
        identity->SetSceneObjectId(5);
        NotingManager* manager = NewManager();
        manager->set_bindToAddress(c.bind);
        manager->set_bindAddress(sr::Str("10.0.0.2"));
        manager->set_onlineSceneName(sr::Str(c.online));
        ErrorLines().clear();
        EXPECT_EQ(manager->LaunchServer(), c.listens) << c.name;
        EXPECT_EQ(manager->get_networkActive(), c.listens) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.listens ? 0u : 1u) << c.name;
        // The call is expected in every row, the failing one included: the port was tried, and the
        // answer decided the outcome.
        EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), c.addHost), RecordingTransport::s_Calls.end())
            << c.name;
        EXPECT_EQ(World().loads, c.loads) << c.name;
        EXPECT_EQ(World().backgroundRuns, 1) << c.name;
        // Reset here and not at the end of the loop, because the row that fails leaves through the
        // continue below.
        World().backgroundRuns = 0;
        const bool switching = !c.loads.empty();
        // Spawning waits while the scene switches. Objects of the old scene would be lost with it,
        // so the door is still unspawned right after the launch in the "arena" row.
        EXPECT_EQ(identity->m_OnServer, c.listens && !switching) << c.name;
        if (!c.listens)
        {
            EXPECT_FALSE(NetworkServer::get_active()) << c.name;
            continue;
        }
        EXPECT_TRUE(NetworkServer::get_handlers()->ContainsKey(NetworkMessageType::Connected)) << c.name;
        // The load completes on a later frame: the scene's objects are spawned then.
        Frame();
        EXPECT_EQ(identity->m_OnServer, !switching) << c.name;
        World().loadsDone = true;
        // The load now counts as done, so this frame allows its activation, spawns the scene's
        // objects and calls ServerSceneChanged. In the rows without a switch the frame must change
        // nothing.
        Frame();
        EXPECT_TRUE(identity->m_OnServer) << c.name;
        EXPECT_EQ(World().activations, switching ? 1 : 0) << c.name;
        World().activations = 0;
        const std::vector<std::string> expected =
            switching ? std::vector<std::string>{"ServerStarting", "ServerSceneChanged arena"} : std::vector<std::string>{"ServerStarting"};
        EXPECT_EQ(s_Callbacks, expected) << c.name;
        EXPECT_EQ(NetworkManager::s_SceneLoad, nullptr) << c.name;
    }
}

TEST_F(NetworkManagerTest, ACustomConfigurationHasTheListedChannels)
{
    NotingManager* manager = NewManager();
    manager->set_useCustomConfig(true);
    // This channel must not survive. The launch builds the channels from the list below, so the
    // count is 2 and not 3, and channel 0 is Unreliable.
    manager->get_connectionSettings()->AddChannel(QosType::Reliable);
    manager->get_channelKinds()->Add(int32_t(QosType::Unreliable));
    manager->get_channelKinds()->Add(int32_t(QosType::ReliableSequenced));
    ASSERT_TRUE(manager->LaunchServer());
    ConnectionConfig* config = NetworkServer::get_topology()->get_DefaultConfig();
    ASSERT_EQ(config->get_ChannelCount(), 2);
    EXPECT_EQ(config->GetChannel(0), QosType::Unreliable);
    EXPECT_EQ(config->GetChannel(1), QosType::ReliableSequenced);
}

TEST_F(NetworkManagerTest, AHostStartsAndStopsInItsOrder)
{
    struct Case
    {
        const char* name;
        int form;
        std::vector<std::string> callbacks;
    };
    // Both forms start the server before the client, and the in-process client connects as 0
    // before ClientStarting is noted. The form with a configuration notes that connection twice,
    // the plain form once. Both sequences are pinned here, so a change to either launch path
    // shows.
    const Case cases[] = {
        {"with configuration", 0, {"HostStarting", "ServerStarting", "ServerConnected 0", "ServerConnected 0", "ClientStarting"}},
        {"plain", 1, {"HostStarting", "ServerStarting", "ServerConnected 0", "ClientStarting"}},
    };
    for (const Case& c : cases)
    {
        NetworkManager::s_CurrentManager = nullptr;
        s_Callbacks.clear();
        NotingManager* manager = NewManager();
        manager->set_offlineSceneName(sr::Str("menu"));
        auto* config = sr::New<ConnectionConfig>();
        config->AddChannel(QosType::ReliableSequenced);
        NetworkClient* client = c.form == 0 ? manager->LaunchHost(config, 4) : manager->LaunchHost();
        ASSERT_NE(client, nullptr) << c.name;
        EXPECT_EQ(s_Callbacks, c.callbacks) << c.name;
        EXPECT_EQ(manager->get_activeClient(), client) << c.name;
        // A host's client talks to its own machine, so launching a host overwrites the server
        // address with the default one.
        EXPECT_EQ(sr::ToUtf8(manager->get_serverAddress()), NetworkManager::kDefaultServerAddress) << c.name;
        // Its own client gets ready and asks for a player on its first frame.
        s_Callbacks.clear();
        // Launching only queues the in-process connection. This frame delivers it, and the whole
        // chain follows at once: the client is connected, declares itself ready and asks for
        // player 0 on connection 0.
        Frame();
        EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"ClientConnected", "ServerClientReady 0", "ServerAddPlayer 0 0"})) << c.name;
        s_Callbacks.clear();
        // The host hook runs first, then the server's and then the client's. Afterwards the
        // server, the client and the active flag must all be gone.
        manager->HaltHost();
        EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"HostStopping", "ServerStopping", "ClientStopping"})) << c.name;
        EXPECT_FALSE(NetworkServer::get_active()) << c.name;
        EXPECT_FALSE(manager->get_networkActive()) << c.name;
        EXPECT_EQ(manager->get_activeClient(), nullptr) << c.name;
        // The offline scene's switch does not make the stopped server anew (its stop would then remove no host).
        EXPECT_EQ(NetworkServer::s_Instance, nullptr) << c.name;
        // Stopping goes back to the offline scene, which is already the game's.
        EXPECT_EQ(World().loads, (std::vector<std::string>{"menu"})) << c.name;
        // The next form launches its own manager, so the load noted here and the remembered scene
        // name must not count for it.
        World().loads.clear();
        NetworkManager::s_NetworkSceneName = nullptr;
    }
    // A host whose server cannot listen makes no client.
    NetworkManager::s_CurrentManager = nullptr;
    // Without a listening server the launch has to give up before a client is made; otherwise a
    // client would be left over with nothing to talk to.
    RecordingTransport::s_HostId = -1;
    NotingManager* manager = NewManager();
    EXPECT_EQ(manager->LaunchHost(), nullptr);
    EXPECT_EQ(manager->get_activeClient(), nullptr);
}

TEST_F(NetworkManagerTest, AClientConnectsThenGetsReadyAndAsksForAPlayer)
{
    struct Case
    {
        const char* name;
        const char* online;
        bool addPlayer;
        bool readyAtConnect;
        bool playerAtConnect;
    };
    // The client gets ready on connecting only if there is no scene to load first. With "arena" to
    // load, both the ready message and the player request wait for it. In the second row the
    // client is ready but asks for no player, since the manager was told not to.
    const Case cases[] = {
        {"no online scene", "", true, true, true},
        {"no player wanted", "", false, true, false},
        {"online scene to load first", "arena", true, false, false},
    };
    for (const Case& c : cases)
    {
        NetworkClient::ShutdownAll();
        ClientSpawnRegistry::ResetAll();
        NetworkManager::s_CurrentManager = nullptr;
        NetworkManager::s_NetworkSceneName = nullptr;
        World().loads.clear();
        World().loadsDone = false;
        s_Callbacks.clear();
        NotingManager* manager = NewManager();
        manager->set_serverAddress(sr::Str("127.0.0.1"));
        manager->set_onlineSceneName(sr::Str(c.online));
        manager->set_addPlayerOnConnect(c.addPlayer);
        RecordingTransport::s_Calls.clear();
        NetworkClient* client = manager->LaunchClient();
        ASSERT_NE(client, nullptr) << c.name;
        EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"ClientStarting"})) << c.name;
        // Launching does not connect at once: the connect call reaches the transport in a later
        // frame.
        Frame();
        EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), "Connect 1 127.0.0.1 7777"),
            RecordingTransport::s_Calls.end())
            << c.name;
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
        RecordingTransport::s_Sent.clear();
        // Two frames, a second apart, let the connect event be taken in and give the messages it
        // set off time to be sent.
        Advance();
        Advance();
        EXPECT_EQ(Sent(NetworkMessageType::SetReady), c.readyAtConnect) << c.name;
        EXPECT_EQ(Sent(NetworkMessageType::PlayerJoin), c.playerAtConnect) << c.name;
        if (c.readyAtConnect)
            continue;
        // The server names the scene; once it has loaded the client is ready and asks.
        EXPECT_EQ(NetworkManager::s_PendingClientConnection, client->get_connection()) << c.name;
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, TextFrame(NetworkMessageType::SceneChange, "arena"), 0}};
        Advance();
        EXPECT_EQ(World().loads, (std::vector<std::string>{"arena"})) << c.name;
        World().loadsDone = true;
        s_Callbacks.clear();
        Advance();
        Advance();
        // The held connection gets its ClientConnected only after the load, just before
        // ClientSceneChanged. Code that runs in that hook can therefore count on the online scene.
        EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"ClientConnected", "ClientSceneChanged"})) << c.name;
        EXPECT_TRUE(manager->get_clientSceneLoaded()) << c.name;
        // Neither message had been sent when it was checked above, so finding both now proves that
        // they went out after the load.
        EXPECT_TRUE(Sent(NetworkMessageType::SetReady)) << c.name;
        EXPECT_TRUE(Sent(NetworkMessageType::PlayerJoin)) << c.name;
    }
    // Without an address, a match or an end point: none, with an error.
    NetworkManager::s_CurrentManager = nullptr;
    NotingManager* manager = NewManager();
    manager->set_serverAddress(sr::Str(""));
    NetworkManager::s_LastServerAddress = nullptr;
    ErrorLines().clear();
    EXPECT_EQ(manager->LaunchClient(), nullptr);
    EXPECT_EQ(ErrorLines().size(), 1u);
    // The launch fails, yet the client object made for it stays as the active client. Code that
    // checks for a failed launch must look at the returned value and not at get_activeClient.
    EXPECT_NE(manager->get_activeClient(), nullptr);
}

TEST_F(NetworkManagerTest, TheServerHandlesConnectionsAndPlayers)
{
    NotingManager* manager = NewManager();
    manager->set_playerTemplate(PlayerTemplate());
    // The manager's channel settings are put on a connection when it arrives, so they have to be
    // set before the connect event is handled.
    manager->set_channelPendingLimit(8);
    manager->set_channelFragmentation(false);
    manager->set_maxSendDelay(0.25f);
    ASSERT_TRUE(manager->LaunchServer());
    // Set by hand, so that the server counts as being in "arena" without having to load it.
    // Someone who joins later must then be told that name.
    NetworkManager::s_NetworkSceneName = sr::Str("arena");
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}};
    Advance();
    NetworkConnection* connection = NetworkServer::get_host()->ConnectionById(2);
    ASSERT_NE(connection, nullptr);
    for (int32_t i = 0; i < connection->m_ChannelBuffers->get_Length(); ++i)
    {
        ChannelBuffer* channel = (*connection->m_ChannelBuffers)[i];
        // Only reliable channels hold packets back.
        EXPECT_EQ(channel->maxPendingPackets, channel->m_IsReliable ? 8 : 16) << i;
        EXPECT_FLOAT_EQ(channel->maxDelay, 0.25f) << i;
        EXPECT_FALSE(channel->allowFragmentation) << i;
    }
    // The default leaves the reliable sequenced channel fragmenting.
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 3, 0, "", 0}};
    manager->set_channelFragmentation(true);
    manager->set_channelPendingLimit(NetworkManager::kChannelOwnPendingLimit);
    Advance();
    NetworkConnection* other = NetworkServer::get_host()->ConnectionById(3);
    ASSERT_NE(other, nullptr);
    EXPECT_TRUE((*other->m_ChannelBuffers)[0]->allowFragmentation);
    EXPECT_EQ((*other->m_ChannelBuffers)[0]->maxPendingPackets, 16);
    // A late joiner is told the game's scene.
    Advance();
    EXPECT_TRUE(Sent(NetworkMessageType::SceneChange));
    struct Step
    {
        std::string frame;
        std::vector<std::string> callbacks;
        int32_t errors;
        int32_t players;
    };
    // A join payload is the slot in two bytes, the length of the extra data in two bytes and then
    // the data. "\1\0\1\0\x2a" is slot 1 with one byte, 42. The string lengths are given
    // explicitly because the payloads contain zero bytes, which would otherwise end them. The
    // steps build on each other: the second join meets the player made by the first.
    const Step steps[] = {
        {Wire(NetworkMessageType::SetReady, ""), {"ServerClientReady 2"}, 0, 0},
        {Wire(NetworkMessageType::PlayerJoin, std::string("\0\0\0\0", 4)), {"ServerAddPlayer 2 0"}, 0, 1},
        // The slot holds a live player: nothing more is made.
        {Wire(NetworkMessageType::PlayerJoin, std::string("\0\0\0\0", 4)), {"ServerAddPlayer 2 0"}, 1, 1},
        {Wire(NetworkMessageType::PlayerJoin, std::string("\1\0\1\0\x2a", 5)), {"ServerAddPlayerWithData 2 1 42"}, 0, 1},
        {Frame16(NetworkMessageType::TransportError, 9), {"ServerError 2 9"}, 0, 1},
        {Frame16(NetworkMessageType::PlayerLeave, 0), {"ServerRemovePlayer slot"}, 0, 0},
        // The connection notes that it had no such player.
        {Frame16(NetworkMessageType::PlayerLeave, 5), {"ServerRemovePlayer none"}, 1, 0},
    };
    for (const Step& step : steps)
    {
        s_Callbacks.clear();
        ErrorLines().clear();
        // The count of owners before the frame. It may grow only in the step that really makes a
        // player, so a copy made and then thrown away for a refused join would be noticed.
        const int32_t made = s_Owners->get_Count();
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 2, 0, step.frame, 0}};
        Advance();
        EXPECT_EQ(s_Callbacks, step.callbacks) << step.callbacks[0];
        EXPECT_EQ(int32_t(ErrorLines().size()), step.errors) << step.callbacks[0];
        EXPECT_EQ(manager->PlayerCount(), step.players) << step.callbacks[0];
        const bool makes = step.callbacks[0] == "ServerAddPlayer 2 0" && step.errors == 0;
        EXPECT_EQ(s_Owners->get_Count() > made, makes) << step.callbacks[0];
    }
    EXPECT_TRUE(connection->get_ready());
    // Leaving with a transport error: logged, the players gone.
    RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 2, 0, Wire(NetworkMessageType::PlayerJoin, std::string("\0\0\0\0", 4)), 0}};
    Advance();
    EXPECT_EQ(manager->PlayerCount(), 1);
    connection->set_lastTransportError(6);
    s_Callbacks.clear();
    ErrorLines().clear();
    RecordingTransport::s_Events = {{NetworkEventType::DisconnectEvent, 2, 0, "", 0}};
    Advance();
    EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"ServerDisconnected 2"}));
    EXPECT_EQ(manager->PlayerCount(), 0);
}

TEST_F(NetworkManagerTest, AClientFollowsTheServersSceneUnlessItIsTheHost)
{
    NotingManager* manager = NewManager();
    manager->set_serverAddress(sr::Str("127.0.0.1"));
    manager->set_offlineSceneName(sr::Str("menu"));
    NetworkClient* client = manager->LaunchClient();
    Frame();
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
    Advance();
    struct Step
    {
        const char* name;
        std::string frame;
        bool migration;
        std::vector<std::string> loads;
    };
    // A scene message from the server loads the scene even if the client is already in it, which
    // the second step shows. With a migration attached the switch needs no load, because the
    // client keeps its scene while the host changes.
    const Step steps[] = {
        {"a new scene loads", TextFrame(NetworkMessageType::SceneChange, "arena"), false, {"arena"}},
        {"the same scene loads again", TextFrame(NetworkMessageType::SceneChange, "arena"), false, {"arena"}},
        {"with host migration it completes at once", TextFrame(NetworkMessageType::SceneChange, "arena"), true, {}},
        {"an empty name is refused", TextFrame(NetworkMessageType::SceneChange, ""), false, {}},
    };
    auto* migration = Attach<NetworkMigrationManager>(manager->get_gameObject());
    for (const Step& step : steps)
    {
        World().loads.clear();
        manager->AttachMigration(step.migration ? migration : nullptr);
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, step.frame, 0}};
        Advance();
        EXPECT_EQ(World().loads, step.loads) << step.name;
    }
    manager->AttachMigration(nullptr);
    // Not forced: the current scene completes at once.
    World().loads.clear();
    s_Callbacks.clear();
    // False means not forced. The client's scene is already "arena", so nothing is loaded and the
    // completion hook runs within the call.
    manager->SwitchClientScene(sr::Str("arena"), false);
    EXPECT_EQ(World().loads, std::vector<std::string>{});
    EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"ClientSceneChanged"}));
    // Told not ready, then the server goes: the client stops and goes offline.
    s_Callbacks.clear();
    // All three events arrive in a single frame and must be handled in this order. The disconnect
    // comes last because it stops the client, after which the other two would have nobody to
    // reach.
    RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, Wire(NetworkMessageType::SetNotReady, ""), 0},
        {NetworkEventType::DataEvent, 1, 0, Frame16(NetworkMessageType::TransportError, 3), 0},
        {NetworkEventType::DisconnectEvent, 1, 0, "", 0}};
    Advance();
    EXPECT_EQ(s_Callbacks, (std::vector<std::string>{"ClientNotReady", "ClientError 3", "ClientDisconnected", "ClientStopping"}));
    EXPECT_FALSE(ClientSpawnRegistry::get_isReady());
    // Stopping goes back to the offline scene. It is loaded although the fake game never left
    // "menu", since what counts is the network scene, which was "arena".
    EXPECT_EQ(World().loads, (std::vector<std::string>{"menu"}));
    EXPECT_EQ(manager->get_activeClient(), nullptr);
    EXPECT_FALSE(manager->get_networkActive());
    (void)client;
    // A host's own client leaves scene messages to its server.
    NetworkManager::s_CurrentManager = nullptr;
    NotingManager* host = NewManager();
    ASSERT_NE(host->LaunchHost(), nullptr);
    Frame();
    World().loads.clear();
    host->SwitchServerScene(sr::Str("arena"));
    Frame();
    Frame();
    // The host's client also gets the scene message of its own server. If it followed the message
    // there would be a second load in this list.
    EXPECT_EQ(World().loads, (std::vector<std::string>{"arena"}));
}

TEST_F(NetworkManagerTest, DamagedFramesToTheManagersHandlersAreDropped)
{
    NotingManager* manager = NewManager();
    manager->set_playerTemplate(PlayerTemplate());
    ASSERT_TRUE(manager->LaunchServer());
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}};
    Advance();
    const std::string goods[] = {
        Wire(NetworkMessageType::PlayerJoin, std::string("\1\0\1\0\x2a", 5)),
        Frame16(NetworkMessageType::PlayerLeave, 3),
        Frame16(NetworkMessageType::TransportError, 9),
        TextFrame(NetworkMessageType::SceneChange, "arena"),
    };
    // The seed is fixed, and std::mt19937 gives the same numbers on every platform, so a failing
    // round can be repeated exactly from its number.
    std::mt19937 random(123);
    for (int round = 0; round < 1500; ++round)
    {
        const std::string& good = goods[round % 4];
        s_Callbacks.clear();
        // The damaged frame is followed by a good one in the same frame of the game. The good one
        // must still be handled, which proves that the damaged one neither threw nor took the
        // events behind it along. The damaged one may still read as something valid, so just the
        // last callback is checked.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 2, 0, Damaged(good, random), 0},
            {NetworkEventType::DataEvent, 2, 0, Frame16(NetworkMessageType::TransportError, 1), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        ASSERT_FALSE(s_Callbacks.empty()) << round;
        ASSERT_EQ(s_Callbacks.back(), "ServerError 2 1") << round;
    }
    EXPECT_NE(NetworkServer::get_host()->ConnectionById(2), nullptr);
}
}

namespace NetworkManagerTests
{
namespace
{
// The answer of the match service for a match that is reached directly: ViaRelay is false, so a
// client that joins connects to this address and port.
Match::MatchConnectionInfo* DirectMatch()
{
    auto* response = sr::New<Match::CreateMatchResponse>();
    response->Address = sr::Str("127.0.0.1");
    response->Port = 7777;
    response->NetworkId = 12;
    response->AccessToken = sr::Str("");
    response->NodeId = 3;
    response->ViaRelay = false;
    return sr::New<Match::MatchConnectionInfo>(response);
}
}

TEST_F(NetworkManagerTest, TheMatchServiceAddressTalksTlsForHttpsAddresses)
{
    struct Case
    {
        const char* host;
        int32_t port;
        const char* address;
        const char* hostAfter;
    };
    const Case cases[] = {
        {"mm.example", 443, "https://mm.example:443", "mm.example"},
        {"mm.example", 8080, "http://mm.example:8080", "mm.example"},
        // An https address keeps TLS on any port.
        {"https://mm.example", 8443, "https://mm.example:8443", "mm.example"},
        {"http://mm.example", 80, "http://mm.example:80", "mm.example"},
        {"local", 9000, "http://localhost:9000", "localhost"},
        // Only a leading scheme is taken off.
        {"mm.example/http://x", 80, "http://mm.example/http://x:80", "mm.example/http://x"},
    };
    NotingManager* manager = NewManager();
    for (const Case& c : cases)
    {
        manager->set_matchServiceHost(sr::Str(c.host));
        manager->set_matchServicePort(c.port);
        // The same manager opens the service once per row without closing it in between, which is
        // what the count of one component after the loop relies on.
        manager->OpenMatchService();
        ASSERT_NE(manager->get_matchService(), nullptr) << c.host;
        EXPECT_EQ(sr::ToUtf8(manager->get_matchService()->get_BaseUri()), c.address) << c.host;
        EXPECT_EQ(sr::ToUtf8(manager->get_matchServiceHost()), c.hostAfter) << c.host;
    }
    // One component; closing without a match removes it and forgets the list.
    EXPECT_EQ(ComponentsOfObject(manager->get_gameObject(), sr::TypeObjectOf(sr::ClassOf<Match::MatchmakerClient>()))->get_Count(), 1);
    // Fills the list, so that its being null after the close shows that it was forgotten.
    manager->MatchListed(true, sr::Str(""), sr::New<NetworkManager::MatchList>());
    EXPECT_NE(manager->get_matchList(), nullptr);
    manager->CloseMatchService();
    EXPECT_EQ(manager->get_matchService(), nullptr);
    EXPECT_EQ(manager->get_matchList(), nullptr);
    EXPECT_EQ(manager->get_currentMatch(), nullptr);
}

TEST_F(NetworkManagerTest, AnsweredMatchesStartAHostOrAClient)
{
    struct Case
    {
        const char* name;
        bool create;
        bool success;
        bool server;
        bool client;
        const char* call;
    };
    // A created match makes this side the host, with a server and a client; a joined one makes a
    // client alone. A failed answer must start nothing: no transport call, no server, no client
    // and no stored match.
    const Case cases[] = {
        {"created", true, true, true, true, "AddHost 7777 <null>"},
        {"not created", true, false, false, false, ""},
        {"joined", false, true, false, true, "ConnectToNetworkPeer 1 127.0.0.1 7777"},
        {"not joined", false, false, false, false, ""},
    };
    for (const Case& c : cases)
    {
        NetworkServer::Shutdown();
        NetworkClient::ShutdownAll();
        ClientSpawnRegistry::ResetAll();
        NetworkManager::s_CurrentManager = nullptr;
        RecordingTransport::s_Calls.clear();
        NotingManager* manager = NewManager();
        Match::MatchConnectionInfo* match = DirectMatch();
        if (c.create)
            manager->MatchCreated(c.success, sr::Str("info"), match);
        else
            manager->MatchJoined(c.success, sr::Str("info"), match);
        EXPECT_EQ(NetworkServer::get_active(), c.server) << c.name;
        EXPECT_EQ(manager->get_activeClient() != nullptr, c.client) << c.name;
        EXPECT_EQ(manager->get_currentMatch(), c.success ? match : nullptr) << c.name;
        if (*c.call != 0)
            EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), c.call), RecordingTransport::s_Calls.end())
                << c.name;
        else
            EXPECT_TRUE(RecordingTransport::s_Calls.empty()) << c.name;
    }
}
}

namespace NetworkManagerTests
{
TEST_F(NetworkManagerTest, DamagedServerFramesToTheClientsHandlersAreDropped)
{
    NotingManager* manager = NewManager();
    manager->set_serverAddress(sr::Str("127.0.0.1"));
    ASSERT_NE(manager->LaunchClient(), nullptr);
    Frame();
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
    Advance();
    const std::string goods[] = {
        TextFrame(NetworkMessageType::SceneChange, "arena"),
        Frame16(NetworkMessageType::TransportError, 9),
        Wire(NetworkMessageType::SetNotReady, ""),
    };
    std::mt19937 random(321);
    for (int round = 0; round < 1500; ++round)
    {
        s_Callbacks.clear();
        // As on the server side, a good error message follows the damaged frame and must be the
        // last thing noted. The client must also still be connected, so damage may cost the frame
        // but not the connection.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, Damaged(goods[round % 3], random), 0},
            {NetworkEventType::DataEvent, 1, 0, Frame16(NetworkMessageType::TransportError, 1), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        ASSERT_FALSE(s_Callbacks.empty()) << round;
        ASSERT_EQ(s_Callbacks.back(), "ClientError 1") << round;
        ASSERT_TRUE(manager->ClientIsConnected()) << round;
    }
}

namespace
{
// Notes the lobby's hooks, more than just the start of a game: refusals, entering and leaving land
// here too. Tests that only ask whether it is empty rely on clearing it right before the step.
std::vector<std::string> s_Started;
// A lobby that notes the start instead of loading the game scene.
struct NotingLobby : NetworkLobbyManager
{
    // Off by default, so that a lobby whose players are all ready merely notes it. When set, the
    // base runs as well and switches the server to the game scene.
    bool m_Switch = false;
    void LobbyAddPlayerRefused() override { s_Started.push_back("LobbyAddPlayerRefused"); }
    void LobbyClientEntered() override { s_Started.push_back("LobbyClientEntered"); }
    void LobbyClientExited() override { s_Started.push_back("LobbyClientExited"); }
    void AllPlayersReady() override
    {
        s_Started.push_back("AllPlayersReady");
        if (m_Switch)
            NetworkLobbyManager::AllPlayersReady();
    }
};

// The lobby's server side: players take the free lobby slots within the
// limits, and the game starts only when every lobby player is ready.
class NetworkLobbyTest : public NetworkManagerTest
{
protected:
    static void SetUpTestSuite()
    {
        NetworkManagerTest::SetUpTestSuite();
        // Each derived fixture keeps a flag of its own; the one in the base covers NotingManager
        // alone.
        static bool s_Defined = false;
        if (!s_Defined)
            sr::DefineClass<NotingLobby, NetworkLobbyManager>(CoreModuleTests::TestImage(), "NetworkManagerTests", "NotingLobby");
        s_Defined = true;
    }
    void SetUp() override
    {
        NetworkManagerTest::SetUp();
        // Must come after the base SetUp, which resets the world to "menu". The lobby compares the
        // game's scene with its lobby scene, and these tests begin inside the lobby.
        World().currentScene = "lobby";
        s_Started.clear();
    }
    static NotingLobby* Lobby(int32_t maxPlayers, int32_t perClient, int32_t minReady)
    {
        auto* lobby = Attach<NotingLobby>(NewObject("lobby manager"));
        lobby->set_checkScriptTable(false);
        lobby->set_lobbySceneName(sr::Str("lobby"));
        lobby->set_gameSceneName(sr::Str("arena"));
        lobby->m_MaxLobbyPlayers = maxPlayers;
        lobby->m_MaxPlayersPerClient = perClient;
        lobby->m_MinReadyPlayers = minReady;
        // The template of lobby players carries both an identity, needed to be spawned, and the
        // NetworkLobbyPlayer that takes a slot.
        GameObject* seat = NewObject("seat");
        Attach<NetworkIdentity>(seat);
        lobby->m_LobbyPlayerTemplate = Attach<NetworkLobbyPlayer>(seat);
        return lobby;
    }
    // Delivers one frame from the given connection and runs a game frame a second later. It
    // replaces whatever events were still waiting.
    static void Arrive(int32_t connection, const std::string& frame)
    {
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, connection, 0, frame, 0}};
        Advance();
    }
    // A join request without extra data: the slot in the low byte, a zero high byte and a zero
    // length. The slot must fit in one byte.
    static std::string Join(int16_t slot) { return Wire(NetworkMessageType::PlayerJoin, std::string{char(slot), 0, 0, 0}); }
    // A lobby client connected to the server; what its connection started is forgotten.
    static NotingLobby* ConnectedClient(int32_t maxPlayers, int32_t perClient)
    {
        NotingLobby* lobby = Lobby(maxPlayers, perClient, 0);
        lobby->m_GamePlayerTemplate = PlayerTemplate();
        lobby->set_serverAddress(sr::Str("127.0.0.1"));
        if (lobby->LaunchClient() == nullptr)
            return nullptr;
        Frame();
        // Cleared before the connect event and not after it, so the hook that runs on connecting
        // is still in the log when the caller gets the lobby.
        s_Started.clear();
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
        Advance();
        return lobby;
    }
    // Connections 2 and 3 arrive, get ready and add player 0 each.
    static void TwoPlayersJoin()
    {
        // Both connections arrive within one frame and in this order, so connection 2 gets lobby
        // slot 0 and connection 3 gets slot 1. Several tests count on that.
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}, {NetworkEventType::ConnectEvent, 3, 0, "", 0}};
        Advance();
        Advance();
        for (int32_t id : {2, 3})
        {
            Arrive(id, Wire(NetworkMessageType::SetReady, ""));
            Arrive(id, Join(0));
        }
    }
    // One message type with two meanings for its first byte. From a client it is the player's slot
    // on its own connection; from the server it is the lobby slot. Connection 3 therefore sends
    // slot 0 for a player that sits in lobby slot 1.
    static std::string Ready(uint8_t slot, bool ready) { return Wire(NetworkMessageType::LobbySlotReady, std::string{char(slot), char(ready ? 1 : 0)}); }
    // Uses the engine's own null check, so a slot that still points to a destroyed player counts
    // as free.
    static std::vector<int> Taken(NetworkLobbyManager* lobby)
    {
        std::vector<int> taken;
        for (int32_t i = 0; i < lobby->get_lobbySlots()->get_Length(); ++i)
            taken.push_back(Object::op_Implicit((*lobby->get_lobbySlots())[i]) ? 1 : 0);
        return taken;
    }
};
}

TEST_F(NetworkLobbyTest, SettingTheLobbySceneAlsoSetsTheOfflineScene)
{
    NotingLobby* lobby = Lobby(4, 1, 0);
    EXPECT_EQ(sr::ToUtf8(lobby->get_offlineSceneName()), "lobby");
}

// Two connections that may hold two players each, four slots in all.
TEST_F(NetworkLobbyTest, PlayersTakeFreeSlotsWithinTheLimitsAndTheGameStartsWhenEveryPlayerIsReady)
{
    NotingLobby* lobby = Lobby(4, 2, 0);
    ASSERT_TRUE(lobby->LaunchServer());
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}, {NetworkEventType::ConnectEvent, 3, 0, "", 0}};
    Advance();
    Advance();
    ASSERT_NE(NetworkServer::get_host()->ConnectionById(3), nullptr);
    for (int32_t id : {2, 3})
        Arrive(id, Wire(NetworkMessageType::SetReady, ""));
    struct Step
    {
        const char* name;
        int32_t connection;
        std::string frame;
        std::vector<int> taken;
        bool refused;
        bool started;
    };
    // The limit per connection is checked apart from free slots: connection 2 is refused its third
    // player while slot 3 is still open, and connection 3 then takes that slot. Four ready
    // requests are needed, because two ready connections are not yet four ready players.
    const Step steps[] = {
        {"first player of 2", 2, Join(0), {1, 0, 0, 0}, false, false},
        {"first player of 3", 3, Join(0), {1, 1, 0, 0}, false, false},
        {"second player of 2", 2, Join(1), {1, 1, 1, 0}, false, false},
        {"2 past its own limit while a slot is free", 2, Join(2), {1, 1, 1, 0}, true, false},
        {"second player of 3", 3, Join(1), {1, 1, 1, 1}, false, false},
        {"2's first ready", 2, Ready(0, true), {1, 1, 1, 1}, false, false},
        // Every connection has a ready player now, yet the second players are not ready.
        {"3's first ready", 3, Ready(0, true), {1, 1, 1, 1}, false, false},
        {"2's second ready", 2, Ready(1, true), {1, 1, 1, 1}, false, false},
        {"3's second ready: all ready", 3, Ready(1, true), {1, 1, 1, 1}, false, true},
    };
    for (const Step& step : steps)
    {
        RecordingTransport::s_Sent.clear();
        s_Started.clear();
        // A refused join must not make an object, not even for a moment, so the owners are counted
        // before and after.
        const int32_t made = s_Owners->get_Count();
        Arrive(step.connection, step.frame);
        EXPECT_EQ(Taken(lobby), step.taken) << step.name;
        EXPECT_EQ(Sent(NetworkMessageType::LobbyPlayerRefused), step.refused) << step.name;
        if (step.refused)
        {
            EXPECT_EQ(s_Owners->get_Count(), made) << step.name;
        }
        EXPECT_EQ(!s_Started.empty(), step.started) << step.name;
    }
    // The slots hold 0 to 3 in the order the players came.
    for (uint8_t i = 0; i < 4; ++i)
        EXPECT_EQ((*lobby->get_lobbySlots())[i]->get_lobbySlot(), i);
}

TEST_F(NetworkLobbyTest, ReadinessAgainstTheMinimumAndAFullLobbyTurnsNewcomersAway)
{
    struct Case
    {
        const char* name;
        int32_t minReady;
        bool started;
    };
    // The minimum counts ready players. Two are ready in every row, so 0 and 2 let the game start,
    // while 3 holds it back although every player in the lobby is ready.
    const Case cases[] = {{"no minimum", 0, true}, {"minimum 2 met", 2, true}, {"minimum 3 of two ready", 3, false}};
    for (const Case& c : cases)
    {
        NotingLobby* lobby = Lobby(2, 2, c.minReady);
        ASSERT_TRUE(lobby->LaunchServer());
        TwoPlayersJoin();
        // Both slots held: another player of a connection within its own limit is refused, a third connection is turned away.
        RecordingTransport::s_Sent.clear();
        // Connection 2 has one player of the two it may hold, so the refusal can come only from
        // the full lobby.
        Arrive(2, Join(1));
        EXPECT_TRUE(Sent(NetworkMessageType::LobbyPlayerRefused)) << c.name;
        RecordingTransport::s_Calls.clear();
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 4, 0, "", 0}};
        Advance();
        EXPECT_NE(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), "Disconnect " +
                                std::to_string(NetworkServer::get_host()->get_hostId()) + " 4"),
            RecordingTransport::s_Calls.end())
            << c.name;
        s_Started.clear();
        for (int32_t id : {2, 3})
            Arrive(id, Ready(0, true));
        EXPECT_EQ(!s_Started.empty(), c.started) << c.name;
        // Forget the old lobby and shut its server down, so that the next row's lobby can become
        // the instance and listen itself.
        NetworkManager::s_CurrentManager = nullptr;
        NetworkServer::Shutdown();
    }
}

TEST_F(NetworkLobbyTest, ALobbyPlayersStateCarriesItsSlotAndReadyFlag)
{
    struct Case
    {
        uint8_t slot;
        bool ready;
        std::string bytes;
    };
    // The state is a leading 1, the slot and the ready flag, one byte each; slot 254 is written as
    // FE. The texts are the bytes in hex.
    const Case cases[] = {{0, false, "01 00 00"}, {3, true, "01 03 01"}, {254, true, "01 FE 01"}};
    for (const Case& c : cases)
    {
        auto* sent = sr::New<NetworkLobbyPlayer>();
        sent->m_LobbySlot = c.slot;
        sent->m_PlayerReady = c.ready;
        auto* writer = sr::New<NetworkWriter>();
        EXPECT_TRUE(sent->SerializeState(writer, false));
        EXPECT_EQ(Hex(Written(writer)), c.bytes);
        auto* received = sr::New<NetworkLobbyPlayer>();
        received->DeserializeState(ReaderOf(Written(writer)), true);
        EXPECT_EQ(received->m_LobbySlot, c.slot) << c.bytes;
        EXPECT_EQ(received->m_PlayerReady, c.ready) << c.bytes;
    }
    // A leading zero carries nothing more.
    auto* kept = sr::New<NetworkLobbyPlayer>();
    kept->m_LobbySlot = 2;
    kept->m_PlayerReady = true;
    // The leading 0 means that nothing changed. The 05 and 00 behind it must not be read, or the
    // slot would turn from 2 into 5 and the ready flag would be lost.
    kept->DeserializeState(ReaderOf(std::string("\0\x05\0", 3)), false);
    EXPECT_EQ(kept->m_LobbySlot, 2);
    EXPECT_TRUE(kept->m_PlayerReady);
}

// All ready: the server loads the game scene; a client's report of the loaded
// scene places its game player at once or, while the server is still in the
// lobby, once its scene has changed. Back in the lobby the lobby players
// return, not ready, and the game players go.
TEST_F(NetworkLobbyTest, GamePlayersReplaceLobbyPlayersInTheGameSceneAndTheLobbyPutsThemBack)
{
    NotingLobby* lobby = Lobby(2, 1, 0);
    lobby->m_Switch = true;
    lobby->m_GamePlayerTemplate = PlayerTemplate();
    auto identityOf = [](GameObject* go) { return sr::As<NetworkIdentity>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))); };
    // Clients make their copies of both from the templates' asset ids, which copies do not carry.
    const NetworkAssetId seatId = NetworkAssetId::FromHex(sr::Str("5e47")), tankId = NetworkAssetId::FromHex(sr::Str("7a4c"));
    identityOf(lobby->m_LobbyPlayerTemplate->get_gameObject())->SetRuntimeAssetId(seatId);
    identityOf(lobby->m_GamePlayerTemplate)->SetRuntimeAssetId(tankId);
    ASSERT_TRUE(lobby->LaunchServer());
    TwoPlayersJoin();
    // Finds the object now held in player slot 0 of a connection. The lobby swaps that object
    // while the connection and the slot stay the same, so it has to be asked for anew after every
    // step.
    auto objectOf = [](int32_t id) {
        NetworkPlayerSlot* slot = nullptr;
        NetworkServer::get_host()->ConnectionById(id)->GetPlayerSlot(0, sr::Out<NetworkPlayerSlot*>(slot));
        return slot != nullptr ? slot->m_GameObject : nullptr;
    };
    auto playerOf = [&](int32_t id) { return objectOf(id) != nullptr ? sr::ToUtf8(objectOf(id)->get_name()) : std::string("none"); };
    const std::string seat = playerOf(2);
    for (int32_t id : {2, 3})
        EXPECT_EQ(sr::ToUtf8(identityOf(objectOf(id))->get_prefabAssetId().ToString()), sr::ToUtf8(seatId.ToString())) << id;
    for (int32_t id : {2, 3})
        Arrive(id, Ready(0, true));
    ASSERT_EQ(World().loads, (std::vector<std::string>{"arena"}));
    const std::string loaded = Wire(NetworkMessageType::LobbySceneLoaded, std::string{0});
    // Connection 2 reports first, while the server's load is still pending and the game is in
    // "lobby". The report is kept and its lobby player stays in place.
    Arrive(2, loaded);
    EXPECT_EQ(playerOf(2), seat) << "still in the lobby: it waits";
    // The two ways to a game player: connection 2 gets its own as soon as the server's scene has
    // changed, without reporting again, and connection 3 gets its own at once when its report
    // arrives in the game scene.
    World().currentScene = "arena";
    World().loadsDone = true;
    Advance();
    EXPECT_EQ(playerOf(2), "tank copy");
    Arrive(3, loaded);
    EXPECT_EQ(playerOf(3), "tank copy");
    for (int32_t id : {2, 3})
        EXPECT_EQ(sr::ToUtf8(identityOf(objectOf(id))->get_prefabAssetId().ToString()), sr::ToUtf8(tankId.ToString())) << id;
    // Taken before the return, since the slots point to the lobby players again afterwards and the
    // game players could no longer be found through them.
    GameObject* games[] = {objectOf(2), objectOf(3)};
    // Puts the kept lobby players back into the slots, destroys the game players, clears the ready
    // flags and loads the lobby scene. Without the cleared flags the game could start again at
    // once.
    lobby->ReturnToLobby();
    EXPECT_EQ(playerOf(2), seat);
    for (GameObject* game : games)
        EXPECT_TRUE(s_Destroyed->Contains(game));
    for (int32_t i = 0; i < 2; ++i)
        EXPECT_FALSE((*lobby->get_lobbySlots())[i]->get_playerReady()) << i;
    EXPECT_EQ(World().loads.back(), "lobby");
}

// Lobby frames from clients gone wrong are dropped or refused; a good ready
// request after each still reaches the lobby, and the connection stays.
TEST_F(NetworkLobbyTest, DamagedLobbyFramesToTheServerAreDropped)
{
    // A minimum of three in a lobby for two can never be met, so no round starts the game and the
    // lobby stays as it is for all 1500.
    NotingLobby* lobby = Lobby(2, 1, 3);
    lobby->m_GamePlayerTemplate = PlayerTemplate();
    ASSERT_TRUE(lobby->LaunchServer());
    TwoPlayersJoin();
    const std::string goods[] = {
        Ready(0, true),
        Wire(NetworkMessageType::LobbySceneLoaded, std::string{0}),
        Wire(NetworkMessageType::PlayerJoin, std::string{1, 0, 0, 0}),
        Wire(NetworkMessageType::LobbyReturn, ""),
    };
    std::mt19937 random(1231);
    for (int round = 0; round < 1500; ++round)
    {
        const std::string& good = goods[round % 4];
        NetworkLobbyPlayer* player = (*lobby->get_lobbySlots())[0];
        ASSERT_TRUE(Object::op_Implicit(player)) << round;
        // Reset by hand each round, so the flag checked below comes from this round's frames. On
        // odd rounds false is wanted, which also shows that the good frame overrides a damaged one
        // that happened to read as ready.
        player->m_PlayerReady = false;
        const bool wanted = round % 2 == 0;
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 2, 0, Damaged(good, random), 0},
            {NetworkEventType::DataEvent, 2, 0, Ready(0, wanted), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        ASSERT_EQ(player->m_PlayerReady, wanted) << round;
    }
    EXPECT_NE(NetworkServer::get_host()->ConnectionById(2), nullptr);
}

// A client's lobby: a spawned lobby player takes its slot; the server's ready
// notices set the flag of the named slot (a slot past the lobby or without a
// player is an error), a refusal reaches the hook, and the local player's
// requests name its player slot. Damaged notices are dropped.
TEST_F(NetworkLobbyTest, AClientsLobbyFollowsTheServersNoticesAndSendsItsRequests)
{
    NotingLobby* lobby = ConnectedClient(4, 1);
    ASSERT_NE(lobby, nullptr);
    GameObject* seat = NewObject("seat copy");
    auto* identity = Attach<NetworkIdentity>(seat);
    // The player slot is 0 and the lobby slot is 1. They differ so that the test can tell which
    // number goes where: notices from the server name 1, requests to the server name 0.
    identity->m_PlayerSlotId = 0;
    auto* player = Attach<NetworkLobbyPlayer>(seat);
    player->m_LobbySlot = 1;
    player->m_PlayerReady = true;
    // Starting on the client puts the player into its lobby slot and clears the ready flag, which
    // was set above to show this.
    identity->StartOnClient();
    EXPECT_EQ((*lobby->get_lobbySlots())[1], player);
    EXPECT_FALSE(player->get_playerReady());
    struct Step
    {
        const char* name;
        std::string frame;
        bool ready;
        bool error;
        bool refused;
    };
    // A lobby of four has slots 0 to 3, so 7 is past the end, while 2 exists but is empty. Both
    // are errors and must leave the player in slot 1 as it was.
    const Step steps[] = {
        {"slot 1 ready", Ready(1, true), true, false, false},
        {"slot 1 not ready", Ready(1, false), false, false, false},
        {"slot past the lobby", Ready(7, true), false, true, false},
        {"slot without a player", Ready(2, true), false, true, false},
        {"refused", Wire(NetworkMessageType::LobbyPlayerRefused, ""), false, false, true},
    };
    for (const Step& step : steps)
    {
        ErrorLines().clear();
        s_Started.clear();
        Arrive(1, step.frame);
        EXPECT_EQ(player->get_playerReady(), step.ready) << step.name;
        EXPECT_EQ(!ErrorLines().empty(), step.error) << step.name;
        EXPECT_EQ(!s_Started.empty(), step.refused) << step.name;
    }
    for (bool ready : {true, false})
    {
        RecordingTransport::s_Sent.clear();
        ready ? player->SendReadyRequest() : player->SendNotReadyRequest();
        Advance();
        ASSERT_FALSE(RecordingTransport::s_Sent.empty()) << ready;
        // Looks for the complete frame, header included, inside the last packet, since other
        // frames may share that packet.
        EXPECT_NE(RecordingTransport::s_Sent.back().find(Ready(0, ready)), std::string::npos) << ready;
    }
    std::mt19937 random(1232);
    const std::string goods[] = {Ready(1, true), Wire(NetworkMessageType::LobbyPlayerRefused, "")};
    for (int round = 0; round < 1500; ++round)
    {
        const bool wanted = round % 2 == 0;
        // The good notice after the damaged one names lobby slot 1 and must win, whatever the
        // damaged one did to the flag before it.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, Damaged(goods[round % 2], random), 0},
            {NetworkEventType::DataEvent, 1, 0, Ready(1, wanted), 0}};
        ASSERT_NO_THROW(Frame()) << round;
        ASSERT_EQ(player->get_playerReady(), wanted) << round;
        ASSERT_TRUE(lobby->ClientIsConnected()) << round;
    }
}

// A connected client enters the lobby; it asks for its next lobby player and
// for the return to the lobby; leaving the lobby scene or stopping exits it.
TEST_F(NetworkLobbyTest, AClientEntersAndExitsTheLobbyAndAsksForPlayersAndTheReturn)
{
    NotingLobby* lobby = ConnectedClient(4, 2);
    ASSERT_NE(lobby, nullptr);
    // Entering was noted during the connect, not by anything in this test.
    EXPECT_EQ(s_Started, (std::vector<std::string>{"LobbyClientEntered"}));
    struct Ask
    {
        const char* name;
        std::function<void()> ask;
        int16_t type;
    };
    const Ask asks[] = {
        {"next lobby player", [lobby] { lobby->TryAddLobbyPlayer(); }, NetworkMessageType::PlayerJoin},
        {"return to the lobby", [lobby] { EXPECT_TRUE(lobby->RequestReturnToLobby()); }, NetworkMessageType::LobbyReturn},
    };
    for (const Ask& ask : asks)
    {
        RecordingTransport::s_Sent.clear();
        ask.ask();
        Advance();
        EXPECT_TRUE(Sent(ask.type)) << ask.name;
    }
    s_Started.clear();
    World().currentScene = "arena";
    // Called directly, with the game already in "arena": a scene that is not the lobby counts as
    // leaving it.
    lobby->ClientSceneChanged(lobby->get_activeClient()->get_connection());
    EXPECT_EQ(s_Started, (std::vector<std::string>{"LobbyClientExited"}));
    s_Started.clear();
    lobby->HaltClient();
    EXPECT_EQ(s_Started, (std::vector<std::string>{"LobbyClientExited"}));
    // After the stop there is no client to send the request, so the answer is false and nothing is
    // raised.
    EXPECT_FALSE(lobby->RequestReturnToLobby());
}

// The local lobby player hears the engine's scene loads while enabled: out of
// the lobby scene it reports the game scene loaded (type 44) with its slot.
TEST_F(NetworkLobbyTest, TheLocalLobbyPlayerReportsALoadedGameScene)
{
    NotingLobby* lobby = ConnectedClient(4, 1);
    ASSERT_NE(lobby, nullptr);
    GameObject* seat = NewObject("seat copy");
    auto* identity = Attach<NetworkIdentity>(seat);
    identity->m_PlayerSlotId = 2;
    // Only the player on this machine may speak for it, so the object is marked as the local one
    // by hand.
    identity->m_IsLocalPlayerObject = true;
    auto* player = Attach<NetworkLobbyPlayer>(seat);
    player->OnEnable();
    struct Load
    {
        const char* scene;
        bool enabled;
        bool reports;
    };
    // The order matters: OnDisable runs for the last row, and the player is not enabled again.
    // That row repeats the scene of the first one, so only the missing subscription can explain
    // the silence.
    const Load loads[] = {{"arena", true, true}, {"lobby", true, false}, {"arena", false, false}};
    for (const Load& load : loads)
    {
        if (!load.enabled)
            player->OnDisable();
        World().currentScene = load.scene;
        RecordingTransport::s_Sent.clear();
        SceneManagement::Scene scene{};
        scene.m_Handle = 1;
        // Raises the engine's scene event directly. The handle 1 is enough, as the fake gives
        // every scene the name in World().currentScene.
        SceneManagement::SceneManager::Internal_SceneLoaded(scene, SceneManagement::LoadSceneMode::Single);
        Advance();
        bool reported = false;
        for (const std::string& packet : RecordingTransport::s_Sent)
            reported = reported || packet.find(Wire(NetworkMessageType::LobbySceneLoaded, std::string{2})) != std::string::npos;
        EXPECT_EQ(reported, load.reports) << load.scene << " " << load.enabled;
    }
}

// A player leaving frees its slot; every other lobby player becomes not
// ready and every ready client is told so.
TEST_F(NetworkLobbyTest, APlayerLeavingFreesItsSlotAndMakesTheOthersNotReady)
{
    // Three players are required and two join, so making both ready does not start the game.
    NotingLobby* lobby = Lobby(3, 1, 3);
    ASSERT_TRUE(lobby->LaunchServer());
    TwoPlayersJoin();
    for (int32_t id : {2, 3})
        Arrive(id, Ready(0, true));
    // Connection 3 came second and holds lobby slot 1. It is the one that stays when connection 2
    // leaves.
    NetworkLobbyPlayer* staying = (*lobby->get_lobbySlots())[1];
    ASSERT_TRUE(staying->get_playerReady());
    RecordingTransport::s_Sent.clear();
    Arrive(2, Frame16(NetworkMessageType::PlayerLeave, 0));
    EXPECT_EQ(Taken(lobby), (std::vector<int>{0, 1, 0}));
    EXPECT_FALSE(staying->get_playerReady());
    bool told = false;
    // The notice to the clients names lobby slot 1 with ready off. It may share a packet with
    // other frames, so the packets are searched.
    for (const std::string& packet : RecordingTransport::s_Sent)
        told = told || packet.find(Ready(1, false)) != std::string::npos;
    EXPECT_TRUE(told);
    // The freed slot is the next one given.
    Arrive(2, Join(0));
    EXPECT_EQ(Taken(lobby), (std::vector<int>{1, 1, 0}));
}
}

namespace NetworkManagerTests
{
namespace
{
// A short description of one peer, from which Roster builds the real message. Each entry in
// players is an object id with its player slot; slot -1 stands for an object the peer owns that is
// not one of its players.
struct PeerSpec
{
    int32_t id;
    const char* address;
    bool isHost;
    std::vector<std::pair<uint32_t, int16_t>> players;
};

// The bare message body without the frame header, ready to be passed to Wire.
std::string Bytes(NetworkMessageBase* message)
{
    auto* writer = sr::New<NetworkWriter>();
    message->Serialize(writer);
    sr::Array<uint8_t>* bytes = writer->CopyWrittenBytes();
    return std::string(bytes->data(), bytes->data() + bytes->get_Length());
}

PeerRosterMessage* Roster(int32_t ownId, const std::vector<PeerSpec>& peers)
{
    auto* roster = sr::New<PeerRosterMessage>();
    // Each client gets a roster of its own: this field tells the receiver which connection it was
    // on the old server.
    roster->m_OldServerConnectionId = ownId;
    roster->m_Peers = sr::Array<PeerDescriptionMessage*>::New(intptr_t(peers.size()));
    for (size_t i = 0; i < peers.size(); ++i)
    {
        auto* peer = sr::New<PeerDescriptionMessage>();
        peer->m_ConnectionId = peers[i].id;
        peer->m_Address = sr::Str(peers[i].address);
        peer->m_IsHost = peers[i].isHost;
        // A peer without players keeps a null array instead of an empty one, so readers of the
        // message must be ready for both.
        if (!peers[i].players.empty())
        {
            peer->m_Players = sr::Array<PeerPlayerEntry>::New(intptr_t(peers[i].players.size()));
            for (size_t k = 0; k < peers[i].players.size(); ++k)
                (*peer->m_Players)[int32_t(k)] = PeerPlayerEntry{NetworkObjectId{peers[i].players[k].first}, peers[i].players[k].second};
        }
        (*roster->m_Peers)[int32_t(i)] = peer;
    }
    return roster;
}

// Wire adds the header to the serialized roster. The port is not set here, which is why rosters
// built this way are described with ":0".
std::string RosterFrame(int32_t ownId, const std::vector<PeerSpec>& peers)
{
    return Wire(NetworkMessageType::PeerRoster, Bytes(Roster(ownId, peers)));
}

std::string AuthorityFrame(int32_t connectionId, uint32_t objectId, bool granted)
{
    auto* change = sr::New<PeerAuthorityChangeMessage>();
    change->m_ConnectionId = connectionId;
    change->m_ObjectId = NetworkObjectId{objectId};
    change->m_HasAuthority = granted;
    return Wire(NetworkMessageType::PeerAuthorityChange, Bytes(change));
}

std::string RejoinFrame(int32_t oldId, uint32_t objectId, int16_t slotId)
{
    auto* rejoin = sr::New<PlayerRejoinMessage>();
    rejoin->m_OldConnectionId = oldId;
    rejoin->m_ObjectId = NetworkObjectId{objectId};
    rejoin->m_PlayerSlotId = slotId;
    return Wire(NetworkMessageType::PlayerRejoin, Bytes(rejoin));
}

// Turns a payload, as SentPayloads returns it without its header, back into a message. The bytes
// are copied into a managed array because the reader works on one.
template<class M>
M* Decode(const std::string& payload)
{
    auto* bytes = sr::Array<uint8_t>::New(intptr_t(payload.size()));
    std::copy(payload.begin(), payload.end(), bytes->data());
    auto* message = sr::New<M>();
    message->Deserialize(sr::New<NetworkReader>(bytes));
    return message;
}

// A peer as "id address host players(object/slot ...)".
std::string Describe(PeerDescriptionMessage* peer)
{
    // One line of text per peer lets a test compare a whole roster at once and prints readably
    // when it fails. A missing peer gives "none".
    if (peer == nullptr)
        return "none";
    std::string text = std::to_string(peer->m_ConnectionId) + " " + sr::ToUtf8(peer->m_Address) + ":" + std::to_string(peer->m_Port) +
                       (peer->m_IsHost ? " host" : "") + (peer->m_IsYou ? " you" : "");
    if (peer->m_Players != nullptr)
        for (int32_t k = 0; k < peer->m_Players->get_Length(); ++k)
            text += " " + std::to_string((*peer->m_Players)[k].m_ObjectId.m_Value) + "/" + std::to_string((*peer->m_Players)[k].m_PlayerSlotId);
    return text;
}

std::vector<std::string> Describe(sr::Array<PeerDescriptionMessage*>* peers)
{
    std::vector<std::string> lines;
    if (peers != nullptr)
        for (int32_t i = 0; i < peers->get_Length(); ++i)
            lines.push_back(Describe((*peers)[i]));
    return lines;
}

// A migration that notes its hooks and answers host loss with a chosen choice.
struct NotingMigration : NetworkMigrationManager
{
    // The answer to a lost host: in these tests 0 keeps the client waiting to migrate and 1 makes
    // it leave.
    int32_t m_Choice = 0;
    void OnHostLost(NetworkConnection* c, sr::Out<int32_t> choice) override
    {
        s_Callbacks.push_back("OnHostLost");
        // The base runs first and may write its own choice. m_Choice is written last, so the
        // test's choice is the one that counts.
        NetworkMigrationManager::OnHostLost(c, choice);
        choice = m_Choice;
    }
    void OnHostShutdown() override { s_Callbacks.push_back("OnHostShutdown"); }
    void OnPeerAuthorityChanged(GameObject* gameObject, int32_t connectionId, bool authority) override
    {
        // The object may be unknown to this client. The hook is still called then, and the name is
        // noted as "none".
        s_Callbacks.push_back("OnPeerAuthorityChanged " + std::string(Object::op_Implicit(gameObject) ? sr::ToUtf8(gameObject->get_name()) : "none") +
                              " " + std::to_string(connectionId) + (authority ? " granted" : " revoked"));
    }
};

// A game object with an identity of the given id, known to the client.
GameObject* ClientObject(const char* name, uint32_t id)
{
    // Gives the object its network id and enters it in the client's registry, the place where
    // migration looks for the objects named in a roster.
    GameObject* go = NewObject(name);
    Attach<NetworkIdentity>(go)->AssignObjectId(NetworkObjectId{id});
    ClientSpawnRegistry::RecordObject(NetworkObjectId{id}, go);
    return go;
}

bool Active(GameObject* go) { return go->get_activeSelf(); }

NetworkIdentity* IdentityOfObject(GameObject* go)
{
    return sr::As<NetworkIdentity>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>())));
}

class NetworkMigrationTest : public NetworkManagerTest
{
protected:
    static void SetUpTestSuite()
    {
        NetworkManagerTest::SetUpTestSuite();
        static bool s_Defined = false;
        if (!s_Defined)
            sr::DefineClass<NotingMigration, NetworkMigrationManager>(CoreModuleTests::TestImage(), "NetworkManagerTests", "NotingMigration");
        s_Defined = true;
    }
    void TearDown() override
    {
        // The handler is static and outlives the migration component that set it. Left in place it
        // would be called by later tests for an object that is gone.
        NetworkIdentity::set_clientAuthorityChanged(nullptr);
        NetworkManagerTest::TearDown();
    }
    // A manager with a migration beside it.
    NotingMigration* NewMigratingManager(NotingManager*& manager)
    {
        manager = NewManager();
        // Not the scene the fake game is in, so going offline really has to load something.
        manager->set_offlineSceneName(sr::Str("title"));
        auto* migration = Attach<NotingMigration>(manager->get_gameObject());
        manager->AttachMigration(migration);
        return migration;
    }
    // A client of the manager connected as connection 1, without a player of its own.
    NetworkClient* ConnectedClient(NotingManager* manager)
    {
        manager->set_serverAddress(sr::Str("127.0.0.1"));
        // The tests enter the players themselves through ClientObject, so the client must not ask
        // the server for one.
        manager->set_addPlayerOnConnect(false);
        NetworkClient* client = manager->LaunchClient();
        Frame();
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 1, 0, "", 0}};
        Advance();
        return client;
    }
    static void Arrive(int32_t connection, const std::string& frame)
    {
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, connection, 0, frame, 0}};
        Advance();
    }
};
}

TEST_F(NetworkMigrationTest, TheHostTellsEveryClientItsPeersAndTheirPlayersAndAuthority)
{
    NotingManager* manager = nullptr;
    NotingMigration* migration = NewMigratingManager(manager);
    manager->set_playerTemplate(PlayerTemplate());
    // The host is connection 0 and has its own player after the next frame. The remote client then
    // arrives as connection 2, so the roster has two peers with one player each.
    ASSERT_NE(manager->LaunchHost(), nullptr);
    Advance();
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}};
    Advance();
    Arrive(2, Wire(NetworkMessageType::SetReady, ""));
    RecordingTransport::s_Sent.clear();
    Arrive(2, Wire(NetworkMessageType::PlayerJoin, std::string("\0\0\0\0", 4)));
    NetworkConnection* remote = NetworkServer::get_host()->ConnectionById(2);
    ASSERT_NE(remote, nullptr);
    auto playerId = [](NetworkConnection* c) { return std::to_string(c->m_PlayerSlots->get_Item(0)->m_Identity->m_ObjectId.m_Value); };
    // The host's own player is counted once, though its connection is also an in-process one.
    EXPECT_EQ(manager->PlayerCount(), 2);
    const std::string hostPlayer = playerId(NetworkServer::get_connections()->get_Item(0));
    const std::string remotePlayer = playerId(remote);
    // The remote client hears of both peers and of itself as connection 2; a
    // peer's own source port is not passed on, the host's slot names its listen port.
    std::vector<std::string> payloads = SentPayloads(NetworkMessageType::PeerRoster);
    // Several rosters may go out as things change; the newest is last and must be complete by
    // itself.
    ASSERT_FALSE(payloads.empty());
    PeerRosterMessage* roster = Decode<PeerRosterMessage>(payloads.back());
    EXPECT_EQ(roster->m_OldServerConnectionId, 2);
    EXPECT_EQ(Describe(roster->m_Peers),
        (std::vector<std::string>{"0 localhost:7777 host " + hostPlayer + "/0", "2 127.0.0.1:0 " + remotePlayer + "/0"}));
    // The host's own client holds the same roster and knows itself as 0.
    EXPECT_EQ(migration->get_previousConnectionId(), 0);
    // The same two peers as the remote client heard of, but the mark "you" now stands on the
    // host's own line.
    EXPECT_EQ(Describe(migration->get_peers()),
        (std::vector<std::string>{"0 localhost:7777 host you " + hostPlayer + "/0", "2 127.0.0.1:0 " + remotePlayer + "/0"}));
    // An object given to the remote client: every peer is told, and the next roster lists it.
    GameObject* box = NewObject("box");
    Attach<NetworkIdentity>(box)->set_clientAuthorityAllowed(true);
    // Cleared so that the single authority message counted below is the one caused by the spawn.
    RecordingTransport::s_Sent.clear();
    s_Callbacks.clear();
    ASSERT_TRUE(NetworkServer::SpawnOwned(box, remote));
    const std::string boxId = std::to_string(IdentityOfObject(box)->m_ObjectId.m_Value);
    Advance();
    payloads = SentPayloads(NetworkMessageType::PeerAuthorityChange);
    ASSERT_EQ(payloads.size(), 1u);
    auto* change = Decode<PeerAuthorityChangeMessage>(payloads[0]);
    EXPECT_EQ(std::to_string(change->m_ConnectionId) + " " + std::to_string(change->m_ObjectId.m_Value) + " " + std::to_string(change->m_HasAuthority),
        "2 " + boxId + " 1");
    // Added as the box's id with slot -1, behind the player, which tells an owned object from a
    // player.
    EXPECT_EQ(Describe(migration->get_peers())[1], "2 127.0.0.1:0 " + remotePlayer + "/0 " + boxId + "/-1");
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 3, 0, "", 0}};
    RecordingTransport::s_Sent.clear();
    Advance();
    payloads = SentPayloads(NetworkMessageType::PeerRoster);
    ASSERT_FALSE(payloads.empty());
    roster = Decode<PeerRosterMessage>(payloads.back());
    // The newcomer hears its own number, 3, along with the box given away before it came: the
    // roster is built from the present state and not from a history of messages.
    EXPECT_EQ(roster->m_OldServerConnectionId, 3);
    EXPECT_EQ(Describe(roster->m_Peers)[1], "2 127.0.0.1:0 " + remotePlayer + "/0 " + boxId + "/-1");
    EXPECT_EQ(Describe(roster->m_Peers)[2], "3 127.0.0.1:0");
    // The player leaves: the roster drops it.
    RecordingTransport::s_Sent.clear();
    Arrive(2, Frame16(NetworkMessageType::PlayerLeave, 0));
    roster = Decode<PeerRosterMessage>(SentPayloads(NetworkMessageType::PeerRoster).back());
    // Leaving removes the player's entry only. The connection is still there and still owns the
    // box, so both stay in the list.
    EXPECT_EQ(Describe(roster->m_Peers)[1], "2 127.0.0.1:0 " + boxId + "/-1");
    // Stopping a host with other peers leaves it able to rejoin them.
    s_Callbacks.clear();
    manager->HaltHost();
    EXPECT_TRUE(migration->get_hostShutDown());
    EXPECT_EQ(s_Callbacks.back(), "OnHostShutdown");
}

TEST_F(NetworkMigrationTest, AHostShutdownWithOtherPeersIsNoted)
{
    struct Case
    {
        const char* name;
        std::vector<PeerSpec> peers;
        bool roster;
        bool shutDown;
        size_t errors;
    };
    // What counts is whether the roster names exactly one peer, the host itself, because nobody is
    // then left to take over. An empty roster still marks the shutdown, while a missing one is an
    // error and does not.
    const Case cases[] = {
        {"the host alone", {{0, "localhost", true, {}}}, true, false, 0},
        {"two peers", {{0, "localhost", true, {}}, {2, "127.0.0.1", false, {}}}, true, true, 0},
        {"an empty roster", {}, true, true, 0},
        {"no roster", {}, false, false, 1},
    };
    for (const Case& c : cases)
    {
        NetworkManager::s_CurrentManager = nullptr;
        NotingManager* manager = nullptr;
        NotingMigration* migration = NewMigratingManager(manager);
        ASSERT_NE(manager->LaunchHost(), nullptr) << c.name;
        Advance();
        if (c.roster)
            migration->m_Peers = Roster(0, c.peers)->m_Peers;
        else
            migration->m_Peers = nullptr;
        ErrorLines().clear();
        manager->HaltHost();
        EXPECT_EQ(migration->get_hostShutDown(), c.shutDown) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.name;
        // Stopping a host that no longer serves does not ask again.
        migration->ResetMigration();
        manager->HaltHost();
        EXPECT_FALSE(migration->get_hostShutDown()) << c.name;
    }
}

TEST_F(NetworkMigrationTest, TheNewHostIsTheRemainingClientWithTheLowestConnectionId)
{
    struct Case
    {
        const char* name;
        std::vector<PeerSpec> peers;
        int32_t you;
        bool chosen;
        int32_t id;
        bool self;
    };
    // The search starts from id 50000 and takes any lower one, passing over marked hosts and id 0.
    // With 3 and 2 left, 2 wins whatever the order in the list. When nobody qualifies the result
    // is false, but the peer handed back is not null: it still carries the starting id 50000.
    const Case cases[] = {
        {"another client is lower", {{0, "h", true, {}}, {3, "c", false, {}}, {2, "b", false, {}}}, 3, true, 2, false},
        {"this client is lowest", {{0, "h", true, {}}, {2, "b", false, {}}, {3, "c", false, {}}}, 2, true, 2, true},
        {"the host alone", {{0, "h", true, {}}}, 0, false, 50000, false},
        {"id 0 not marked host is never chosen", {{0, "x", false, {}}, {4, "d", false, {}}}, 4, true, 4, true},
        {"a marked host is never chosen", {{1, "h", true, {}}, {4, "d", false, {}}}, -1, true, 4, false},
        {"ids from 50000 are never chosen", {{0, "h", true, {}}, {50000, "e", false, {}}, {60000, "f", false, {}}}, 50000, false, 50000, false},
    };
    for (const Case& c : cases)
    {
        NotingManager* manager = nullptr;
        NotingMigration* migration = NewMigratingManager(manager);
        migration->m_Peers = Roster(c.you, c.peers)->m_Peers;
        // A roster that arrives as a message gets its "you" marks on arrival. This one is put in
        // directly, so they are set here; -1 matches no peer.
        for (int32_t i = 0; i < migration->m_Peers->get_Length(); ++i)
            (*migration->m_Peers)[i]->m_IsYou = (*migration->m_Peers)[i]->m_ConnectionId == c.you;
        PeerDescriptionMessage* host = nullptr;
        bool self = true;
        EXPECT_EQ(migration->ChooseNewHost(sr::Out<PeerDescriptionMessage*>(host), sr::Out<bool>(self)), c.chosen) << c.name;
        ASSERT_NE(host, nullptr) << c.name;
        EXPECT_EQ(host->m_ConnectionId, c.id) << c.name;
        EXPECT_EQ(self, c.self) << c.name;
        Object::Destroy(manager->get_gameObject());
        NetworkManager::s_CurrentManager = nullptr;
    }
    // Without a roster: no host, with an error.
    NotingManager* manager = nullptr;
    NotingMigration* migration = NewMigratingManager(manager);
    // Both outputs start with the wrong value, so the checks below prove that the failing call
    // writes them.
    PeerDescriptionMessage* host = sr::New<PeerDescriptionMessage>();
    bool self = true;
    ErrorLines().clear();
    EXPECT_FALSE(migration->ChooseNewHost(sr::Out<PeerDescriptionMessage*>(host), sr::Out<bool>(self)));
    EXPECT_EQ(host, nullptr);
    EXPECT_FALSE(self);
    EXPECT_EQ(ErrorLines().size(), 1u);
}

TEST_F(NetworkMigrationTest, AClientFollowsAuthorityChangesOfItsPeers)
{
    NotingManager* manager = nullptr;
    NotingMigration* migration = NewMigratingManager(manager);
    ConnectedClient(manager);
    ClientObject("crate", 7);
    // Before any roster the changes are dropped.
    s_Callbacks.clear();
    // The client does not yet know its peers, so the change has nothing to apply to and not even
    // the hook is called.
    Arrive(1, AuthorityFrame(2, 7, true));
    EXPECT_EQ(s_Callbacks, std::vector<std::string>{});
    Arrive(1, RosterFrame(2, {{0, "localhost", true, {{1, 0}}}, {2, "127.0.0.1", false, {{5, 0}}}, {3, "127.0.0.1", false, {}}}));
    struct Step
    {
        const char* name;
        std::string frame;
        std::vector<std::string> callbacks;
        std::vector<std::string> peers;
    };
    // The steps follow each other, so every expected list includes the earlier changes. A grant
    // adds the object with slot -1. A revoke goes by object id alone, which is why it also removes
    // 5, listed under slot 0. The hook runs for unknown peers and objects too, but not for a grant
    // that is already listed.
    const Step steps[] = {
        {"a grant appends the object", AuthorityFrame(2, 7, true), {"OnPeerAuthorityChanged crate 2 granted"},
            {"0 localhost:0 host 1/0", "2 127.0.0.1:0 you 5/0 7/-1", "3 127.0.0.1:0"}},
        {"a grant of a listed object ends quietly", AuthorityFrame(2, 7, true), {},
            {"0 localhost:0 host 1/0", "2 127.0.0.1:0 you 5/0 7/-1", "3 127.0.0.1:0"}},
        {"a revoke of an absent object changes nothing", AuthorityFrame(2, 9, false), {"OnPeerAuthorityChanged none 2 revoked"},
            {"0 localhost:0 host 1/0", "2 127.0.0.1:0 you 5/0 7/-1", "3 127.0.0.1:0"}},
        {"a revoke removes by object id", AuthorityFrame(2, 5, false), {"OnPeerAuthorityChanged none 2 revoked"},
            {"0 localhost:0 host 1/0", "2 127.0.0.1:0 you 7/-1", "3 127.0.0.1:0"}},
        {"a peer without players gets its first", AuthorityFrame(3, 8, true), {"OnPeerAuthorityChanged none 3 granted"},
            {"0 localhost:0 host 1/0", "2 127.0.0.1:0 you 7/-1", "3 127.0.0.1:0 8/-1"}},
        {"an unknown peer changes nothing", AuthorityFrame(6, 8, true), {"OnPeerAuthorityChanged none 6 granted"},
            {"0 localhost:0 host 1/0", "2 127.0.0.1:0 you 7/-1", "3 127.0.0.1:0 8/-1"}},
    };
    for (const Step& step : steps)
    {
        s_Callbacks.clear();
        Arrive(1, step.frame);
        EXPECT_EQ(s_Callbacks, step.callbacks) << step.name;
        EXPECT_EQ(Describe(migration->get_peers()), step.peers) << step.name;
    }
}

TEST_F(NetworkMigrationTest, AClientThatLosesItsHostParksThePlayersAndStaysWhenItMayMigrate)
{
    struct Case
    {
        const char* name;
        bool roster;
        bool enabled;
        int32_t choice;
        bool stays;
        bool parked;
        bool closed;
        size_t errors;
    };
    // Players can be parked only with a roster, and the game's choice comes after that: in the
    // second row they are parked although the client leaves. The connection to the lost host is
    // closed in every row. With migration off the host does not count as lost.
    const Case cases[] = {
        {"roster, stay", true, true, 0, true, true, true, 0},
        {"roster, the game's choice is to leave", true, true, 1, false, true, true, 0},
        {"no roster yet", false, true, 0, false, false, true, 0},
        // The manager's own stop closes the connection.
        {"migration off", true, false, 0, false, false, true, 1},
    };
    for (const Case& c : cases)
    {
        NetworkClient::ShutdownAll();
        ClientSpawnRegistry::ResetAll();
        NetworkManager::s_CurrentManager = nullptr;
        NotingManager* manager = nullptr;
        NotingMigration* migration = NewMigratingManager(manager);
        migration->m_Choice = c.choice;
        migration->set_migrationEnabled(c.enabled);
        ConnectedClient(manager);
        GameObject* hostPlayer = ClientObject("host player", 1);
        GameObject* ownPlayer = ClientObject("own player", 5);
        GameObject* crate = ClientObject("crate", 9);
        // Object 77 is listed for peer 3, but this client has no such object. It cannot be parked
        // and costs one warning.
        if (c.roster)
            Arrive(1, RosterFrame(2, {{0, "localhost", true, {{1, 0}}}, {2, "127.0.0.1", false, {{5, 0}, {9, -1}}},
                                         {3, "127.0.0.1", false, {{77, 0}}}}));
        World().loads.clear();
        s_Callbacks.clear();
        ErrorLines().clear();
        WarningLines().clear();
        RecordingTransport::s_Calls.clear();
        RecordingTransport::s_Events = {{NetworkEventType::DisconnectEvent, 1, 0, "", 0}};
        Advance();
        const bool left = std::find(s_Callbacks.begin(), s_Callbacks.end(), "ClientDisconnected") != s_Callbacks.end();
        EXPECT_EQ(!left, c.stays) << c.name;
        // Parked means switched off, not destroyed: the objects wait until their old connection
        // claims them.
        for (GameObject* go : {hostPlayer, ownPlayer, crate})
            EXPECT_EQ(Active(go), !c.parked) << c.name;
        // A parked object is found by three things together: the old connection, the object id and
        // the player slot. The crate is owned and not a player, so its slot is -1.
        EXPECT_EQ(migration->FindParkedPlayer(2, NetworkObjectId{9}, -1) == crate, c.parked) << c.name;
        EXPECT_EQ(migration->FindParkedPlayer(0, NetworkObjectId{1}, 0) == hostPlayer, c.parked) << c.name;
        // The slot must match as well as the object.
        EXPECT_EQ(migration->FindParkedPlayer(2, NetworkObjectId{9}, 0), nullptr) << c.name;
        // The object the client never had is a warning, not an error.
        EXPECT_EQ(WarningLines().size(), c.parked ? 1u : 0u) << c.name;
        EXPECT_EQ(ErrorLines().size(), c.errors) << c.name;
        EXPECT_EQ(migration->get_hostLost(), c.enabled) << c.name;
        // The recorded call names host 1 and connection 1.
        EXPECT_EQ(std::find(RecordingTransport::s_Calls.begin(), RecordingTransport::s_Calls.end(), "Disconnect 1 1") != RecordingTransport::s_Calls.end(),
            c.closed)
            << c.name;
    }
}

TEST_F(NetworkMigrationTest, TheChosenClientTakesOverAndRestoresEachPlayerOnlyForTheConnectionThatHeldIt)
{
    NotingManager* manager = nullptr;
    NotingMigration* migration = NewMigratingManager(manager);
    NetworkClient* client = ConnectedClient(manager);
    GameObject* own = ClientObject("own player", 15);
    GameObject* hostPlayer = ClientObject("host player", 10);
    GameObject* bPlayer = ClientObject("b player", 20);
    GameObject* bCrate = ClientObject("b crate", 21);
    // The crate comes back as an object owned by a client, so its identity has to allow client
    // authority.
    IdentityOfObject(bCrate)->set_clientAuthorityAllowed(true);
    GameObject* bSecond = ClientObject("b second", 22);
    GameObject* cPlayer = ClientObject("c player", 30);
    GameObject* dPlayer = ClientObject("d player", 50);
    GameObject* ePlayer = ClientObject("e player", 70);
    // Peer 7 as a dual-stack socket saw it: the IPv4 address 127.0.0.1 in its mapped form.
    Arrive(1, RosterFrame(1, {{0, "localhost", true, {{10, 0}}}, {1, "127.0.0.1", false, {{15, 0}}},
                             {2, "127.0.0.1", false, {{20, 0}, {21, -1}, {22, 1}}}, {3, "10.0.0.9", false, {{30, 0}}},
                             {5, "127.0.0.1", false, {{50, 0}}}, {7, "::ffff:127.0.0.1", false, {{70, 0}}}}));
    RecordingTransport::s_Events = {{NetworkEventType::DisconnectEvent, 1, 0, "", 0}};
    Advance();
    ASSERT_TRUE(migration->get_hostLost());
    PeerDescriptionMessage* chosen = nullptr;
    bool self = false;
    // This client was connection 1, the lowest id after the host's 0, so it is the one to take
    // over.
    ASSERT_TRUE(migration->ChooseNewHost(sr::Out<PeerDescriptionMessage*>(chosen), sr::Out<bool>(self)));
    ASSERT_TRUE(self);
    ErrorLines().clear();
    ASSERT_TRUE(migration->PromoteToHost(7778));
    EXPECT_EQ(ErrorLines(), std::vector<std::string>{});
    EXPECT_TRUE(NetworkServer::get_active());
    EXPECT_NE(manager->get_activeClient(), client);
    EXPECT_FALSE(migration->get_hostLost());
    // This side's own player came back through its in-process client.
    EXPECT_TRUE(Active(own));
    // The in-process client of a host is connection 0. Its claim ran inside the promotion, so the
    // player is back before any remote client arrives.
    EXPECT_EQ(NetworkServer::get_connections()->get_Item(0)->m_PlayerSlots->get_Item(0)->m_GameObject, own);
    // These are the new server's connection numbers and have nothing to do with the old ones in
    // the claims: connection 4 takes over old connection 5, and 6 takes over 7. All of them come
    // from 127.0.0.1.
    for (int32_t id : {2, 4, 6})
    {
        RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, id, 0, "", 0}};
        Advance();
        Arrive(id, Wire(NetworkMessageType::SetReady, ""));
    }
    // A player's own connection is asked for first, so an object that is both played and owned
    // reads as a player.
    auto owner = [](GameObject* go) -> std::string {
        NetworkIdentity* identity = IdentityOfObject(go);
        if (identity->m_PlayerConnection != nullptr)
            return "player of " + std::to_string(identity->m_PlayerConnection->m_TransportConnectionId);
        if (identity->m_AuthorityOwner != nullptr)
            return "owned by " + std::to_string(identity->m_AuthorityOwner->m_TransportConnectionId);
        return "nobody's";
    };
    struct Step
    {
        const char* name;
        int32_t connection;
        std::string frame;
        GameObject* object;
        bool active;
        std::string owner;
        size_t errors;
    };
    const Step steps[] = {
        {"connection 2 claims its old player", 2, RejoinFrame(2, 20, 0), bPlayer, true, "player of 2", 0},
        {"the same player twice is refused", 2, RejoinFrame(2, 20, 0), bPlayer, true, "player of 2", 1},
        {"its object comes back owned by it", 2, RejoinFrame(2, 21, -1), bCrate, true, "owned by 2", 0},
        {"a player that was never parked is refused", 2, RejoinFrame(2, 99, 0), bPlayer, true, "player of 2", 1},
        {"a peer's player claimed from another address is refused", 4, RejoinFrame(3, 30, 0), cPlayer, false, "nobody's", 1},
        {"a connection speaks for one old connection only", 2, RejoinFrame(5, 50, 0), dPlayer, false, "nobody's", 1},
        {"the lost host's player is never claimed", 4, RejoinFrame(0, 10, 0), hostPlayer, false, "nobody's", 1},
        {"this side's own old id is not claimed from outside", 4, RejoinFrame(1, 15, 0), own, true, "player of 0", 1},
        {"another connection claims a free old connection", 4, RejoinFrame(5, 50, 0), dPlayer, true, "player of 4", 0},
        {"an old connection is spoken for by one connection", 6, RejoinFrame(2, 22, 1), bSecond, false, "nobody's", 1},
        {"a claim from the other form of the peer's IPv4 address is taken", 6, RejoinFrame(7, 70, 0), ePlayer, true, "player of 6", 0},
        {"the first claimant goes on", 2, RejoinFrame(2, 22, 1), bSecond, true, "player of 2", 0},
    };
    for (const Step& step : steps)
    {
        ErrorLines().clear();
        Arrive(step.connection, step.frame);
        EXPECT_EQ(Active(step.object), step.active) << step.name;
        EXPECT_EQ(owner(step.object), step.owner) << step.name;
        EXPECT_EQ(ErrorLines().size(), step.errors) << step.name;
    }
    EXPECT_NE(IdentityOfObject(bCrate)->m_ObjectId.m_Value, 21u) << "a restored object gets a fresh id";
}

TEST_F(NetworkMigrationTest, DamagedMigrationFramesAreDropped)
{
    NotingManager* manager = nullptr;
    NotingMigration* migration = NewMigratingManager(manager);
    ConnectedClient(manager);
    ClientObject("crate", 7);
    const std::string goods[] = {
        RosterFrame(2, {{0, "localhost", true, {{1, 0}}}, {2, "127.0.0.1", false, {{5, 0}, {7, -1}}}}),
        AuthorityFrame(2, 7, false),
    };
    // Differs from the damaged rosters in every part: own number, peers, address and players.
    // Whatever a damaged frame left behind would show in the comparison.
    const std::string good = RosterFrame(3, {{0, "localhost", true, {}}, {3, "10.0.0.1", false, {{9, 2}}}});
    std::mt19937 random(1233);
    for (int round = 0; round < 1500; ++round)
    {
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 1, 0, Damaged(goods[round % 2], random), 0},
            {NetworkEventType::DataEvent, 1, 0, good, 0}};
        ASSERT_NO_THROW(Advance()) << round;
        ASSERT_EQ(migration->get_previousConnectionId(), 3) << round;
        // The good roster must replace the whole state and not add to it, even if the damaged one
        // was accepted.
        ASSERT_EQ(Describe(migration->get_peers()), (std::vector<std::string>{"0 localhost:0 host", "3 10.0.0.1:0 you 9/2"})) << round;
    }
    EXPECT_TRUE(manager->get_activeClient()->get_IsConnected());
    // Damaged claims to a new host: refused or read as some claim, never raised.
    RecordingTransport::s_Events = {{NetworkEventType::DisconnectEvent, 1, 0, "", 0}};
    Advance();
    ASSERT_TRUE(migration->PromoteToHost(7778));
    RecordingTransport::s_Events = {{NetworkEventType::ConnectEvent, 2, 0, "", 0}};
    Advance();
    for (int round = 0; round < 1500; ++round)
    {
        s_Callbacks.clear();
        // A damaged claim may be refused or may read as a different claim. What is checked is that
        // nothing is thrown and that the error message after it still reaches the manager.
        RecordingTransport::s_Events = {{NetworkEventType::DataEvent, 2, 0, Damaged(RejoinFrame(3, 9, 2), random), 0},
            {NetworkEventType::DataEvent, 2, 0, Frame16(NetworkMessageType::TransportError, 1), 0}};
        ASSERT_NO_THROW(Advance()) << round;
        ASSERT_FALSE(s_Callbacks.empty()) << round;
        ASSERT_EQ(s_Callbacks.back(), "ServerError 2 1") << round;
    }
    EXPECT_NE(NetworkServer::get_host()->ConnectionById(2), nullptr);
}

namespace
{
// The keys that count as pressed, one character each. Letter keys have their lower case character
// as key code, so a plain search in the string answers the question.
std::string s_KeysDown;
bool KeyDownFake(int32_t key) { return s_KeysDown.find(char(key)) != std::string::npos; }
}

TEST_F(NetworkManagerTest, ThePanelsKeysStartAndStopAsTheManagersStateAllows)
{
    // The engine call is to be bound once per run, also when the test is repeated, and the flag
    // sees to that.
    static bool s_Bound = false;
    if (!s_Bound)
        sr::RegisterInternalCall("SedgeEngine.Input::GetKeyDownInt(SedgeEngine.KeyCode)", reinterpret_cast<const void*>(&KeyDownFake));
    s_Bound = true;
    NotingManager* manager = NewManager();
    manager->set_serverAddress(sr::Str("127.0.0.1"));
    manager->set_addPlayerOnConnect(false);
    auto* hud = Attach<NetworkManagerHUD>(manager->get_gameObject());
    // The panel finds the manager on its own object when it wakes, so it must be attached beside
    // it.
    hud->Awake();
    ASSERT_EQ(hud->get_manager(), manager);
    // Puts server, client and connection into one text, so that one comparison per step covers all
    // three.
    auto state = [manager] {
        return std::string(NetworkServer::get_active() ? "serving" : "-") + (manager->get_activeClient() != nullptr ? " client" : " -") +
               (manager->ClientIsConnected() ? " connected" : "");
    };
    struct Step
    {
        const char* keys;
        bool visible;
        std::string after;
    };
    // Each step starts from the state the one before left, so the order cannot be changed freely.
    // "x" stops something only while a server runs: a client that is still connecting stays, and
    // "s" can then start a server beside it.
    const Step steps[] = {
        {"s", false, "- -"},  // a hidden panel takes no keys
        {"s", true, "serving -"},
        {"c", true, "serving -"},  // serving: no start keys
        {"x", true, "- -"},  // no client: the server stops
        {"h", true, "serving client connected"},
        {"x", true, "- -"},  // the host stops
        {"c", true, "- client"},  // connecting
        {"x", true, "- client"},  // no server: nothing stops a client
        {"s", true, "serving client"},  // a connecting client leaves the keys live
    };
    for (const Step& step : steps)
    {
        s_KeysDown = step.keys;
        hud->set_panelVisible(step.visible);
        hud->Update();
        // Released right after the single update, so that a key counts for one frame.
        s_KeysDown.clear();
        EXPECT_EQ(state(), step.after) << step.keys;
    }
    // The last step leaves a server and a client running, and both must be stopped before the next
    // test.
    manager->HaltHost();
}
}
