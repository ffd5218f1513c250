// sedge-netmigration: host migration in three processes on 127.0.0.1, each
// drawing its window. A host (a network manager with host migration beside
// it, hosting through its control panel) and two clients (joining 127.0.0.1
// through theirs) each get a player; the clients hear the roster of peers. The
// host is then killed (SIGKILL). Each client's manager keeps the game and
// parks the players, and its migration panel offers the choice of a new host;
// each clicks it and both choose the same way (the lowest connection id): the
// one chosen clicks the panel's button to become the host on the game's port,
// the other the button to reconnect to it, and claims its player back, which
// the new host restores for it alone.
//   sedge-netmigration [-shaders <folder>] [-window] <output folder>   starts the three and checks them
//   ... --host FD                the first host; it writes a byte to FD once serving and once ready to die
//   ... --client PORT NAME       a client
// Pictures: host.png; client-NAME-playing.png, -lost.png (the panel's choice),
// -chosen.png (the panel's next step) and -rejoined.png (the new host with the
// other's player back, or the other with its own). Every process gives up 40
// seconds after it started; the first stops what outlives it.
#include <poll.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkManagerHUD.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "Tools/NetDemo/DemoProcess.h"
#include "Tools/NetDemo/DemoWindow.h"

namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;
using namespace DemoProcess;

constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr const char* kAssembly = "SedgeNetMigration.dll";

template<class T>
T* Add(SedgeEngine::GameObject* go)
{
    return sr::As<T>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

NetworkIdentity* IdentityOf(SedgeEngine::GameObject* go)
{
    return SedgeEngine::Object::op_Implicit(go) ? sr::As<NetworkIdentity>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
}

// The line at the window's top: the process, and the players it shows (active and spawned), its own marked.
struct PlayersView : SedgeEngine::MonoBehaviour
{
    void OnGUI()
    {
        std::string text = g_Who + ": players";
        auto* found = SedgeEngine::Object::FindObjectsOfType(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()));
        for (int32_t i = 0; found != nullptr && i < found->get_Length(); ++i)
            if (auto* identity = sr::As<NetworkIdentity>((*found)[i]); identity != nullptr && identity->get_objectId().m_Value != 0 &&
                                                                       identity->get_gameObject()->get_activeSelf())
                text += " " + std::to_string(identity->get_objectId().m_Value) + (identity->get_isLocalPlayerObject() ? " (yours)" : "");
        GUI::Label(Rect{250, 10, 380, 20}, sr::Str(text.c_str()));
    }
};

GfxDevice* g_Device = nullptr;

// One engine frame, then the window's picture (written to `png` when given).
void Frame(const std::string& png = {})
{
    EngineFrame();
    if (!DemoWindow::Draw(*g_Device, png))
        Check(false, "the picture " + png);
}

bool Until(const std::string& what, const std::function<bool()>& done) { return FramesUntil(what, done, [] { Frame(); }); }

// Every process's manager with its control panel, host migration and its panel, and the players' template.
struct Game
{
    NetworkManager* manager = nullptr;
    NetworkMigrationManager* migration = nullptr;
};

Game MakeGame(int port)
{
    auto* tank = sr::New<SedgeEngine::GameObject>(sr::Str("tank"));
    Add<NetworkIdentity>(tank)->SetRuntimeAssetId(NetworkAssetId::FromHex(sr::Str("6d6967")));
    auto* holder = sr::New<SedgeEngine::GameObject>(sr::Str("network"));
    Game game;
    game.manager = Add<NetworkManager>(holder);
    UseScaledTimeouts(game.manager);
    Add<NetworkManagerHUD>(holder);
    game.migration = Add<NetworkMigrationManager>(holder);
    Add<PlayersView>(holder);
    game.manager->AttachMigration(game.migration);
    game.manager->set_serverPort(port);
    game.manager->set_serverAddress(sr::Str("127.0.0.1"));
    game.manager->set_playerTemplate(tank);
    return game;
}

SedgeEngine::GameObject* LocalPlayer()
{
    auto* players = ClientSpawnRegistry::get_localPlayers();
    return players->get_Count() > 0 && players->get_Item(0) != nullptr ? players->get_Item(0)->get_gameObject() : nullptr;
}

int32_t PeerCount(NetworkMigrationManager* migration) { return migration->get_peers() != nullptr ? migration->get_peers()->get_Length() : 0; }

// ---- the first host: serves until three players are in and the roster went out, then waits to be killed.

int RunHost(int tell, const std::string& out)
{
    Game game = MakeGame(FreeUdpPort());
    Frame();
    // The control panel's host button.
    DemoWindow::Click(110, 50);
    if (!Until("hosting", [&] { return NetworkServer::get_active() && game.manager->ClientIsConnected(); }))
        return 1;
    Say("ok: the host button hosts on 127.0.0.1:" + std::to_string(game.manager->get_serverPort()));
    const std::string port = std::to_string(game.manager->get_serverPort()) + "\n";
    if (write(tell, port.c_str(), port.size()) != ssize_t(port.size()))
        return 1;
    if (!Until("three players", [&] { return game.manager->PlayerCount() == 3; }))
        return 1;
    Say("ok: three players");
    // The rosters of the last player's arrival reach both clients.
    const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::seconds(1));
    Until("", [&] { return std::chrono::steady_clock::now() > until; });
    Frame(out + "/host.png");
    Say("ready to be killed");
    if (write(tell, "k\n", 2) != 2)
        return 1;
    Until("the kill", [] { return false; });
    return 1;
}

// The lost host's player stays parked (no one may claim it) until the game's scene ends; this program has no
// scene, so it ends what a scene unload would.
void EndScene(NetworkMigrationManager* migration)
{
    NetworkMigrationManager::ParkedList* list = nullptr;
    if (!migration->get_parkedPlayers()->TryGetValue(0, sr::Out<NetworkMigrationManager::ParkedList*>(list)))
        return;
    for (int32_t i = 0; i < list->get_Count(); ++i)
        if (SedgeEngine::GameObject* go = list->get_Item(i)->m_GameObject; SedgeEngine::Object::op_Implicit(go))
            SedgeEngine::Object::DestroyImmediate(go, false);
    migration->ReleaseParkedPlayers(0);
}

// ---- a client: plays, loses its host, takes over or reconnects through the migration panel, and gets its player back.

int RunClient(int port, const std::string& name, const std::string& out)
{
    Game game = MakeGame(port);
    NetworkManager* manager = game.manager;
    NetworkMigrationManager* migration = game.migration;
    const std::string picture = out + "/client-" + name + "-";
    Frame();
    // The control panel's client button, to the address in its field.
    DemoWindow::Click(60, 74);
    if (!Until("its player and the roster of three peers", [&] { return SedgeEngine::Object::op_Implicit(LocalPlayer()) && PeerCount(migration) == 3; }))
        return 1;
    SedgeEngine::GameObject* mine = LocalPlayer();
    const uint32_t mineId = IdentityOf(mine)->get_objectId().m_Value;
    const int32_t oldId = migration->get_previousConnectionId();
    Say("ok: the client button joins 127.0.0.1:" + std::to_string(port) + ": player " + std::to_string(mineId) + " as connection " +
        std::to_string(oldId) + " among 3 peers");
    Frame(picture + "playing.png");
    if (!Until("the host lost", [&] { return migration->get_hostLost(); }))
        return 1;
    Check(!mine->get_activeSelf(), "its player parked");
    Check(manager->get_activeClient() != nullptr, "the manager keeps the game");
    Frame(picture + "lost.png");
    // The panel (at its default place, a row of 25 points a line): its choose button on the second row.
    const float x = float(migration->get_panelOffsetX()) + 100, y = float(migration->get_panelOffsetY());
    DemoWindow::Click(x, y + 35);
    const bool self = migration->get_awaitingPromotion();
    if (!self && !migration->get_awaitingReconnect())
    {
        Check(false, "the choose button chose a new host");
        return 1;
    }
    Say("the choose button: the new host is " + (self ? std::string("this side") : "the other client at " + sr::ToUtf8(migration->get_newHostAddress())));
    Frame(picture + "chosen.png");
    // Its next step's button on the third row: become the host, or reconnect to it.
    DemoWindow::Click(x, y + 60);
    bool ok = true;
    if (self)
    {
        Check(NetworkServer::get_active() && NetworkServer::get_port() == port, "the become-host button: hosting on port " + std::to_string(port));
        ok = Until("the other player restored", [&] { return manager->PlayerCount() == 2; });
        Check(ok && mine->get_activeSelf() && IdentityOf(mine)->get_objectId().m_Value == mineId, "its own player back with its id");
        if (ok)
        {
            Say("ok: the other client rejoined with its player");
            Frame(picture + "rejoined.png");
        }
        // Serves until the other client has checked and gone.
        ok = Until("the other client gone", [&] { return manager->PlayerCount() == 1; }) && ok;
        manager->HaltHost();
    }
    else
    {
        ok = Until("its player back", [&] { return mine->get_activeSelf() && LocalPlayer() == mine; });
        Check(ok && IdentityOf(mine)->get_objectId().m_Value == mineId, "the reconnect button: its own player back with its id on the new host");
        // The new host's player reaches it too.
        ok = ok && Until("the new host's player", [&] {
            int32_t shown = 0;
            for (auto entry : *ClientSpawnRegistry::get_objects())
                shown += SedgeEngine::Object::op_Implicit(entry.value) && entry.value->get_gameObject()->get_activeSelf() ? 1 : 0;
            return shown == 2;
        });
        if (ok)
            Frame(picture + "rejoined.png");
        manager->HaltClient();
        // The transport's own thread sends the disconnect: it gets a moment.
        const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(300));
        while (std::chrono::steady_clock::now() < until)
            Frame();
    }
    EndScene(migration);
    return ok && g_Failures == 0 ? 0 : 1;
}

// ---- the supervisor

// A line from the host's pipe, bounded by the deadline; empty when none came.
std::string ReadLine(int fd)
{
    std::string line;
    char c = 0;
    while (std::chrono::steady_clock::now() < g_Deadline)
    {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0)
            continue;
        if (read(fd, &c, 1) != 1)
            return {};
        if (c == '\n')
            return line;
        line += c;
    }
    return {};
}

int RunAll(const DemoWindow::Options& o)
{
    g_Who = "supervisor";
    int pipeFds[2];
    if (pipe(pipeFds) != 0)
        return 1;
    std::vector<std::string> hostArgs = o.args;
    hostArgs.insert(hostArgs.end(), {"--host", std::to_string(pipeFds[1])});
    const pid_t host = StartInstance(hostArgs);
    close(pipeFds[1]);
    // The host writes the built-in resources, then hosts: the clients start on its port with them.
    const std::string port = ReadLine(pipeFds[0]);
    Check(!port.empty(), "the host serving");
    std::vector<pid_t> clients;
    for (const char* name : {"a", "b"})
    {
        std::vector<std::string> args = o.args;
        args.insert(args.end(), {"-resources", o.out + "/resources", "--client", port, name});
        if (!port.empty())
            clients.push_back(StartInstance(args));
    }
    const bool ready = !port.empty() && ReadLine(pipeFds[0]) == "k";
    close(pipeFds[0]);
    kill(host, SIGKILL);
    Check(ready, "the host ready to be killed");
    Say("the host killed");
    const bool hostGone = !AwaitInstance(host, [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); });
    Check(hostGone, "the host gone");
    const char* names[] = {"client a", "client b"};
    for (size_t i = 0; i < clients.size(); ++i)
        Check(AwaitInstance(clients[i], [] { std::this_thread::sleep_for(std::chrono::milliseconds(20)); }),
            std::string(names[i]) + " ended with its checks passed");
    if (g_Failures == 0 && clients.size() == 2)
        Say("host migration passed");
    return g_Failures == 0 ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    // The role's arguments, then the drawing programs' own.
    int tell = -1, port = 0;
    std::string name;
    std::vector<char*> rest{argv[0]};
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "--host") == 0 && i + 1 < argc)
            tell = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "--client") == 0 && i + 2 < argc && HeadlessTool::ParseCount(argv[i + 1], 1, 65535, port))
        {
            name = argv[i + 2];
            i += 2;
        }
        else
            rest.push_back(argv[i]);
    }
    DemoWindow::Options o;
    if (!DemoWindow::Parse(int(rest.size()), rest.data(), "sedge-netmigration", o))
        return 2;
    SetDeadline(40);
    if (tell < 0 && port == 0)
        return RunAll(o);
    g_Who = port != 0 ? "client " + name : "host";
    SedgeView window;
    HeadlessTool::BuiltinResources resources;
    HeadlessTool::Objects objects;
    const std::string title = "Sedge migration: " + g_Who;
    g_Device = DemoWindow::Start(int(rest.size()), rest.data(), o, "sedge-netmigration", title.c_str(), kWidth, kHeight, window,
        [] { sr::DefineClass<PlayersView, SedgeEngine::MonoBehaviour>(sr::GetOrCreateImage(kAssembly), "NetMigration", "PlayersView").Method<&PlayersView::OnGUI>("OnGUI"); },
        {kCoreModuleAssembly, kTextRenderingModuleAssembly, kIMGUIModuleAssembly, kAssembly}, resources, objects);
    if (g_Device == nullptr)
        return 1;
    HeadlessTool::MakeScreenCamera(objects, kHeight, ColorRGBAf(0.16f, 0.2f, 0.26f, 1.0f));
    const int code = port != 0 ? RunClient(port, name, o.out) : RunHost(tell, o.out);
    NetworkServer::Shutdown();
    NetworkClient::ShutdownAll();
    NetworkTransport::Shutdown();
    objects.Destroy();
    const bool clean = HeadlessTool::StopEngine();
    HeadlessTool::CloseToolWindow(window);
    if (code == 0 && clean)
        Say("all checks passed");
    return code == 0 && clean ? 0 : 1;
}
