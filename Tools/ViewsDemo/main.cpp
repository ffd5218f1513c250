// sedge-viewsdemo: networked objects between two clients of our realtime service,
// started in this process on an ephemeral port of 127.0.0.1. Each client runs the
// rooms layer's own service loop (dispatch, view serialisation, sending) once a
// frame. Ann spawns a ball that appears on both; its transform view follows Ann's
// moves on Ben's side; while it stands still nothing is sent (the traffic counters
// show it); a remote call with the sender's info reaches both; Ben takes the ball
// over and destroys it, and a late joiner never sees it; then a turn manager runs
// three turns that both clients agree on.
// The pickups mode: a scene of an auto joiner, a slot indexer and pickup items, run
// by two clients that join a random room on their own and pick the items in turn;
// each prints its slot table and pickup order, and the two must be the same.
//   sedge-viewsdemo [pickups]
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Network/Views/NetworkCallbacks.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/Pickups.h"
#include "Network/Views/SceneHelpers.h"
#include "Network/Views/SyncViews.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/ScriptingObjectMapping.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Testing/TestRuntime.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "Tools/ViewsDemo/LoopbackService.h"
#include "Platform/ScriptRuntime/Declare.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace S = SedgeEngine;
using namespace RoomLayer;
using Realtime::Value;
using Rooms::NetworkedObjects;
using Rooms::NetworkedView;

namespace
{
constexpr const char* kDemoAssembly = "ViewsDemo.dll";

struct Client
{
    const char* name;
    RoomNetwork::Session* session = nullptr;
    void Use() const { RoomNetwork::UseSession(session); }
    NetworkedObjects& Objects() const
    {
        Use();
        return NetworkedObjects::Current();
    }
};

std::vector<Client*> g_Clients;

// The remote call's target: prints who ran it, from whom.
struct Bell : S::MonoBehaviour
{
    void Ring(int32_t times, Rooms::PelionMessageInfo* info)
    {
        NetworkedView* view = S::Typed::GetComponent<NetworkedView>(get_gameObject());
        const char* who = "?";
        for (Client* client : g_Clients)
            if (view != nullptr && view->layer == &client->Objects())
                who = client->name;
        std::printf("%s rang %d times for actor %d\n", who, times, info && info->sender ? info->sender->actorNumber : 0);
    }
};

// Told by every pickup item of a client's scene when it is collected, in the order the
// room's server relayed the pickups.
struct PickupLog : S::MonoBehaviour
{
    std::vector<std::string>& Order() const { return s_Orders[this]; }
    void OnCollected(Rooms::Collectible* item)
    {
        // The picker: this client, or else the other of the two.
        int32_t picker = 0;
        const PlayerRef own = RoomNetwork::OwnPlayer();
        for (const PlayerRef& player : RoomNetwork::AllPlayers())
            if (item->PickedUpByMe == (own && player->ActorId() == own->ActorId()))
                picker = player->ActorId();
        Order().push_back(sr::ToUtf8(item->get_gameObject()->get_name()) + " by actor " + std::to_string(picker));
    }
    // Kept beside the component (a script object runs no C++ destructor).
    static std::map<const PickupLog*, std::vector<std::string>> s_Orders;
};
std::map<const PickupLog*, std::vector<std::string>> PickupLog::s_Orders;

void Register(sr::Image* image)
{
    Rooms::RegisterRoomPlayer(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    Rooms::RegisterNetworkViews(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    sr::DefineClass<Bell, S::MonoBehaviour>(image, "Demo", "Bell")
        .Method<&Bell::Ring>("Ring", {"times", "info"})
        .Attribute<Rooms::RemoteCallable>();
    sr::DefineClass<PickupLog, S::MonoBehaviour>(image, "Demo", "PickupLog").Method<&PickupLog::OnCollected>("OnCollected", {"item"});
}

struct TurnPrinter : Rooms::TurnListener
{
    const char* name;
    std::vector<std::string> heard;
    explicit TurnPrinter(const char* n) : name(n) {}
    void TurnStarted(int32_t turn) override { heard.push_back("start " + std::to_string(turn)); }
    void TurnCompletedByAll(int32_t turn) override { heard.push_back("done " + std::to_string(turn)); }
    void PlayerMoved(const PlayerRef&, int32_t, const Value&) override {}
    void PlayerFinished(const PlayerRef& p, int32_t turn, const Value& move) override
    {
        heard.push_back("finished " + std::to_string(p ? p->ActorId() : 0) + " " + std::to_string(turn) + " " +
                        std::to_string(move.Get<int32_t>()));
    }
    void TurnTimeUp(int32_t turn) override { heard.push_back("time up " + std::to_string(turn)); }
};

// Frames of every client's service loop until the condition holds (bounded).
bool RunUntil(const std::function<bool()>& condition, int32_t milliseconds = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (Client* client : g_Clients)
        {
            client->Use();
            RoomNetwork::Update();
            // The transform views' per-frame step on the clients that do not control them.
            for (auto& [id, view] : NetworkedObjects::Current().Views())
                if (auto* sync = S::Typed::GetComponent<Rooms::TransformSyncView>(view->get_gameObject()))
                    sync->Update();
        }
        RoomNetwork::UseSession(nullptr);
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    RoomNetwork::UseSession(nullptr);
    return false;
}

void RunFor(int32_t milliseconds)
{
    RunUntil([] { return false; }, milliseconds);
}

bool Fail(const char* what)
{
    std::printf("the demo failed: %s\n", what);
    return false;
}

int32_t PlayersIn(const Client& client)
{
    client.Use();
    return static_cast<int32_t>(RoomNetwork::AllPlayers().size());
}

Client* Connect(Client& client, uint16_t port, bool create)
{
    client.session = ViewsDemo::ConnectToLoopback(client.name, port);
    RoomNetwork::Peer()->SetCountersEnabled(true);
    g_Clients.push_back(&client);
    if (!RunUntil([&] {
            client.Use();
            return RoomNetwork::DetailedState() == NetworkClientState::MasterServerReady;
        }))
        return nullptr;
    client.Use();
    if (create)
        RoomNetwork::MakeRoom(std::string("views"));
    else
        RoomNetwork::EnterRoom("views");
    if (!RunUntil([&] {
            client.Use();
            return RoomNetwork::IsRoomJoined();
        }))
        return nullptr;
    return &client;
}

bool RunDemo(uint16_t port)
{
    Client ann{"Ann"}, ben{"Ben"}, cid{"Cid"};
    if (!Connect(ann, port, true) || !Connect(ben, port, false))
        return Fail("the clients did not meet in a room");
    RunUntil([&] { return PlayersIn(ann) == 2 && PlayersIn(ben) == 2; });
    std::printf("Ann and Ben are in the room 'views'\n");

    // The ball: a view that observes its transform view, delta-compressed and reliable.
    const char* transformOnly[] = {"Transform"};
    ::GameObject& ballObject = CreateGameObject("ball", transformOnly, 1);
    S::GameObject* ball = static_cast<S::GameObject*>(ManagedWrapperForObject(&ballObject));
    ann.Use();
    auto* view = AddScriptForTests<NetworkedView>(ballObject, Rooms::kRoomsAssembly, "", "NetworkedView");
    auto* sync = AddScriptForTests<Rooms::TransformSyncView>(ballObject, Rooms::kRoomsAssembly, "", "TransformSyncView");
    AddScriptForTests<Bell>(ballObject, kDemoAssembly, "Demo", "Bell");
    sync->positionModel.Synchronized = true;
    sync->positionModel.Interpolation = Rooms::PositionInterpolation::MoveAtFixedSpeed;
    sync->positionModel.MoveSpeed = 8.0f;
    sync->positionModel.DrawErrorLines = false;
    view->AddObserved(sync);
    view->syncMode = int32_t(Rooms::SyncMode::ReliableDeltas);
    view->ownershipMode = int32_t(Rooms::OwnershipMode::OpenTakeover);
    for (Client* client : {&ann, &ben, &cid})
        client->Objects().PrefabSource = [ball](const std::string& name) { return name == "ball" ? ball : nullptr; };

    ann.Use();
    S::GameObject* annBall = Rooms::RoomNetworkObjects::SpawnNetworked("ball", {0, 0, 0}, {}, 0);
    NetworkedView* annView = NetworkedView::GetViewOfObject(annBall);
    if (annView == nullptr)
        return Fail("Ann's ball was not made");
    const int32_t id = annView->networkId;
    NetworkedView* benView = nullptr;
    RunUntil([&] { return (benView = ben.Objects().FindView(id)) != nullptr; });
    if (benView == nullptr)
        return Fail("the ball did not appear on Ben's side");
    std::printf("Ann spawned view %d: on Ann yes, on Ben yes (owner %d)\n", id, benView->ownerActor);

    // Ann moves the ball; Ben's copy converges within the interpolation.
    annView->get_transform()->set_localPosition(S::Vector3{3, 0, 0});
    const auto moved = std::chrono::steady_clock::now();
    if (!RunUntil([&] { return std::fabs(benView->get_transform()->get_localPosition().x - 3.0f) < 1e-3f; }))
        return Fail("Ben's ball did not reach Ann's position");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - moved).count();
    std::printf("Ben's ball converged on x = 3.00 (%s in time)\n", took < 2000 ? "well" : "not");

    // Still: the reliable deltas send nothing.
    RunFor(300);
    ann.Use();
    const int32_t updatesBefore = ann.Objects().UpdateEventsSent;
    const int32_t reliableBefore = RoomNetwork::Peer()->OutgoingTraffic->ReliableCount;
    RunFor(1000);
    ann.Use();
    std::printf("still for 1 s: %d view updates sent, %d reliable commands out\n", ann.Objects().UpdateEventsSent - updatesBefore,
        RoomNetwork::Peer()->OutgoingTraffic->ReliableCount - reliableBefore);

    // A remote call with the sender's info, for everyone.
    ann.Use();
    annView->CallRemote("Ring", Rooms::CallTarget::Everyone, {Value(int32_t(3))});
    RunFor(300);

    // Ownership moves on request.
    ben.Use();
    const int32_t benActor = RoomNetwork::OwnPlayer()->ActorId();
    benView->AskForOwnership();
    RunUntil([&] { return annView->ownerActor == benActor && benView->ownerActor == benActor; });
    std::printf("ownership of view %d: Ann sees %d, Ben sees %d\n", id, annView->ownerActor, benView->ownerActor);

    // The new owner destroys it: gone on both, and from the room's cache.
    ben.Use();
    Rooms::RoomNetworkObjects::Despawn(benView);
    RunUntil([&] { return ann.Objects().FindView(id) == nullptr; });
    std::printf("after Ben's destroy: on Ann %s, on Ben %s\n", ann.Objects().FindView(id) ? "still there" : "gone",
        ben.Objects().FindView(id) ? "still there" : "gone");
    if (!Connect(cid, port, false))
        return Fail("the late joiner did not join");
    RunFor(300);
    std::printf("the late joiner Cid sees %zu networked objects\n", cid.Objects().Views().size());

    // Three turns.
    TurnPrinter printers[2] = {TurnPrinter("Ann"), TurnPrinter("Ben")};
    Client* players[2] = {&ann, &ben};
    Rooms::TurnManager* managers[2];
    cid.Use();
    RoomNetwork::ExitRoom();
    RunUntil([&] { return PlayersIn(ann) == 2; });
    for (int i = 0; i < 2; ++i)
    {
        ::GameObject& go = CreateGameObject("turns", transformOnly, 1);
        players[i]->Use();
        managers[i] = AddScriptForTests<Rooms::TurnManager>(go, Rooms::kRoomsAssembly, "", "TurnManager");
        managers[i]->Start();
        managers[i]->Listener = &printers[i];
    }
    for (int turn = 1; turn <= 3; ++turn)
    {
        ann.Use();
        managers[0]->StartNextTurn();
        RunUntil([&] {
            ben.Use();
            return managers[1]->get_CurrentTurn() == turn;
        });
        for (int i = 0; i < 2; ++i)
        {
            players[i]->Use();
            managers[i]->SubmitMove(Value(int32_t(10 * turn + i)), true);
        }
        RunUntil([&] {
            bool all = true;
            for (int i = 0; i < 2; ++i)
            {
                players[i]->Use();
                all = all && managers[i]->CompletedByAll();
            }
            return all;
        });
        std::printf("turn %d finished by both\n", turn);
    }
    // Both saw the same turns start and end in the same order, and the same finished moves
    // (each hears its own first).
    auto turnsOf = [](std::vector<std::string> heard) {
        std::vector<std::string> order;
        for (const std::string& line : heard)
            if (line.rfind("finished", 0) != 0)
                order.push_back(line);
        std::sort(heard.begin(), heard.end());
        order.insert(order.end(), heard.begin(), heard.end());
        return order;
    };
    const bool agree = turnsOf(printers[0].heard) == turnsOf(printers[1].heard);
    if (!agree)
        for (int i = 0; i < 2; ++i)
            for (const std::string& line : printers[i].heard)
                std::printf("  %s heard %s\n", printers[i].name, line.c_str());
    std::printf("turn manager: 3 turns, Ann and Ben %s (%zu notices each)\n", agree ? "agree" : "disagree", printers[0].heard.size());
    for (Rooms::TurnManager* manager : managers)
        manager->OnDestroy();

    for (Client* client : g_Clients)
    {
        client->Use();
        RoomNetwork::DropConnection();
    }
    RunFor(200);
    RoomNetwork::UseSession(nullptr);
    for (Client* client : g_Clients)
        RoomNetwork::DestroySession(client->session);
    g_Clients.clear();
    return agree;
}

// The first random join finds no room: the layer warns of it and the auto joiner makes
// one. That warning is this mode's expected path, so it is shown as a plain line.
bool g_FirstJoinFindsNoRoom = false;

struct PickupClient
{
    Client client{""};
    Rooms::PlayerSlotIndexer* slots = nullptr;
    PickupLog* log = nullptr;
    std::map<std::string, Rooms::Collectible*> items;
    Rooms::BasicCollectible* star = nullptr;
    // The scene's objects, destroyed at the end: picked-up items are inactive and nothing else lets them go.
    std::vector<int32_t> made;
};

// One client's copy of the scene: the lobby object with the auto joiner and the slot
// indexer, three items and a basic one with scene view ids, and the pickup log.
void LoadPickupScene(PickupClient& player)
{
    auto make = [&player](const char* name) -> ::GameObject& {
        const char* transformOnly[] = {"Transform"};
        ::GameObject& go = CreateGameObject(name, transformOnly, 1);
        player.made.push_back(go.GetInstanceID());
        return go;
    };
    player.client.Use();
    ::GameObject& lobby = make("lobby");
    auto* joiner = AddScriptForTests<Rooms::AutoJoinRandomRoom>(lobby, Rooms::kRoomsAssembly, "", "AutoJoinRandomRoom");
    player.slots = AddScriptForTests<Rooms::PlayerSlotIndexer>(lobby, Rooms::kRoomsAssembly, "", "PlayerSlotIndexer");
    player.log = AddScriptForTests<PickupLog>(lobby, kDemoAssembly, "Demo", "PickupLog");
    int32_t sceneId = 1;
    for (const char* name : {"gem", "coin", "key"})
    {
        ::GameObject& go = make(name);
        AddScriptForTests<NetworkedView>(go, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(sceneId++);
        auto* item = AddScriptForTests<Rooms::Collectible>(go, Rooms::kRoomsAssembly, "", "Collectible");
        item->RespawnDelay = 0;
        item->OnPickedUpTarget = player.log;
        player.items[name] = item;
    }
    ::GameObject& star = make("star");
    AddScriptForTests<NetworkedView>(star, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(sceneId++);
    player.star = AddScriptForTests<Rooms::BasicCollectible>(star, Rooms::kRoomsAssembly, "", "BasicCollectible");
    player.star->RespawnDelay = 60;
    ::GameObject& keeper = make("keeper");
    AddScriptForTests<NetworkedView>(keeper, Rooms::kRoomsAssembly, "", "NetworkedView")->set_networkId(sceneId++);
    AddScriptForTests<Rooms::CollectibleStateSync>(keeper, Rooms::kRoomsAssembly, "", "CollectibleStateSync");
    // The scene's start, then its first frame: the joiner connects on its own.
    joiner->Start();
    player.slots->Start();
    joiner->Update();
}

std::string SlotTable(const PickupClient& player)
{
    player.client.Use();
    std::string table;
    const std::vector<int32_t>& actors = player.slots->ActorsBySlot();
    for (size_t slot = 0; slot < actors.size(); ++slot)
        table += (slot ? " " : "") + std::to_string(slot) + ":" + (actors[slot] ? std::to_string(actors[slot]) : "-");
    return table;
}

std::string PickupOrder(const PickupClient& player)
{
    std::string order;
    for (const std::string& line : player.log->Order())
        order += (order.empty() ? "" : ", ") + line;
    return order;
}

bool RunPickups(uint16_t port)
{
    PickupClient players[2];
    players[0].client.name = "Ann";
    players[1].client.name = "Ben";
    for (PickupClient& player : players)
    {
        ServerSettingsAsset settings;
        settings.UseHostedRegion(ServerSettingsAsset::kDefaultApplicationName, RegionCode::eu);
        settings.NameServerHost = "127.0.0.1";
        settings.NameServerPort = port;
        player.client.session = RoomNetwork::CreateSession();
        player.client.Use();
        RoomNetwork::StartUp(settings);
        RoomNetwork::SetLocalNickName(player.client.name);
        g_Clients.push_back(&player.client);
        g_FirstJoinFindsNoRoom = &player == &players[0];
        LoadPickupScene(player);
        const bool joined = RunUntil([&] {
            player.client.Use();
            return RoomNetwork::IsRoomJoined();
        });
        g_FirstJoinFindsNoRoom = false;
        if (!joined)
            return Fail("a client's auto joiner did not join a room");
        player.client.Use();
        std::printf("%s joined room '%s' on its own (actor %d)\n", player.client.name, RoomNetwork::ActiveRoom()->Name().value_or("").c_str(),
            RoomNetwork::OwnPlayer()->ActorId());
    }
    auto bothSlotted = [&] {
        for (PickupClient& player : players)
        {
            player.client.Use();
            int32_t slotted = 0;
            for (int32_t actor : player.slots->ActorsBySlot())
                slotted += actor != 0;
            if (slotted != 2)
                return false;
        }
        return true;
    };
    if (!RunUntil(bothSlotted))
        return Fail("the slot indexer did not give both players a slot");

    // In turn: Ann the coin, Ben the gem, then both reach for the key in one frame (the
    // server's order decides), and Ben takes the basic star.
    auto collect = [&](int index, const char* name) {
        players[index].client.Use();
        players[index].items[name]->Collect();
    };
    auto awayOnBoth = [&](const char* name) {
        return RunUntil([&] {
            for (PickupClient& player : players)
                if (player.items[name]->get_gameObject()->get_activeSelf())
                    return false;
            return true;
        });
    };
    collect(0, "coin");
    if (!awayOnBoth("coin"))
        return Fail("the coin was not picked up on both");
    collect(1, "gem");
    if (!awayOnBoth("gem"))
        return Fail("the gem was not picked up on both");
    collect(0, "key");
    collect(1, "key");
    if (!awayOnBoth("key"))
        return Fail("the key was not picked up on both");
    players[1].client.Use();
    players[1].star->Collect();
    if (!RunUntil([&] { return !players[0].star->get_gameObject()->get_activeSelf() && !players[1].star->get_gameObject()->get_activeSelf(); }))
        return Fail("the star was not picked up on both");
    // Let any late echo of the contested key arrive before the tables are read.
    RunFor(300);

    std::string seen[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::string table = SlotTable(players[i]);
        const std::string order = PickupOrder(players[i]);
        std::printf("%s slot table: %s\n", players[i].client.name, table.c_str());
        std::printf("%s pickup order: %s\n", players[i].client.name, order.c_str());
        std::printf("%s sees the star %s\n", players[i].client.name, players[i].star->get_gameObject()->get_activeSelf() ? "in place" : "away");
        seen[i] = table + " | " + order;
    }
    bool agree = seen[0] == seen[1];
    if (agree && players[0].log->Order().size() != 3)
    {
        std::printf("error: %zu pickups were heard instead of 3\n", players[0].log->Order().size());
        agree = false;
    }
    if (!agree && seen[0] != seen[1])
        std::printf("error: Ann and Ben disagree on the slot table or the pickup order\n");
    else if (agree)
        std::printf("slot table and pickup order: Ann and Ben agree\n");

    for (PickupClient& player : players)
    {
        player.client.Use();
        for (int32_t id : player.made)
            if (Object* object = Object::IDToPointer(id))
                DestroyObjectHighLevel(object);
    }
    for (Client* client : g_Clients)
    {
        client->Use();
        RoomNetwork::DropConnection();
    }
    RunFor(200);
    RoomNetwork::UseSession(nullptr);
    for (Client* client : g_Clients)
        RoomNetwork::DestroySession(client->session);
    g_Clients.clear();
    return agree;
}
}

int main(int argc, char** argv)
{
    // The core runtime starts and ends as in the tests, so nothing of it outlives the run.
    const bool pickups = argc > 1 && std::string(argv[1]) == "pickups";
    if (argc > 2 || (argc > 1 && !pickups))
    {
        std::printf("error: unknown arguments; use sedge-viewsdemo [pickups]\n");
        return 2;
    }
    TestRuntimeStartup(argc, argv);
    // Warnings and errors of the layer reach the output (the test fails on them).
    SetLogSink([](LogLevel level, const std::string& text) {
        if (level == LogLevel::Error)
            std::printf("error: %s\n", text.c_str());
        else if (level == LogLevel::Warning && g_FirstJoinFindsNoRoom && text.find("ReturnCode: 32760") != std::string::npos)
            std::printf("the first random join found no room: %s\n", text.c_str());
        else if (level == LogLevel::Warning)
            std::printf("warning: %s\n", text.c_str());
    });
    if (!StartScriptingWithTestAssembly(kDemoAssembly, &Register))
    {
        std::printf("the script runtime did not start\n");
        return 1;
    }
    UseTestAssemblies({kDemoAssembly, Rooms::kRoomsAssembly});
    if (ManagerInstanceAt(kDelayedCallManager) == nullptr)
        SetManagerInstance(kDelayedCallManager, Object::Produce<DelayedCallManager>());
    std::unique_ptr<RealtimeService::Service> service = ViewsDemo::StartLoopbackService();
    if (!service)
        return 1;
    const bool passed = pickups ? RunPickups(service->Port()) : RunDemo(service->Port());
    service->Stop();
    SetLogSink(nullptr);
    std::printf(passed ? "views demo passed\n" : "views demo failed\n");
    std::fflush(stdout);
    TestRuntimeShutdown();
    return passed ? 0 : 1;
}
