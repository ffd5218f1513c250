// sedge-netmigration: host migration in three processes on 127.0.0.1. A host
// (a network manager with host migration beside it) and two clients of their
// own managers each get a player; the clients hear the roster of peers. The
// host then dies without a word. Each client's manager keeps the game and parks
// the players; each chooses the new host the same way (the lowest connection
// id): that one takes over on the second port, the other reconnects to it and
// claims its player back, which the new host restores for it alone.
//   sedge-netmigration                          starts the three and checks them
//   sedge-netmigration --host PORT              the first host
//   sedge-netmigration --client PORT PORT2 NAME a client; PORT2 is the new host's
// Every process gives up after 40 seconds; the first stops what outlives it.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>

#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkManager.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "ScriptAPI/VNETModule/VNETModule.h"
#include "Tools/NetDemo/DemoProcess.h"

namespace
{
using namespace SedgeEngine;
using namespace SedgeEngine::Networking;

using namespace DemoProcess;

bool StartEngine()
{
    // The migration's panel draws with the immediate-mode GUI, as in the player.
    return DemoProcess::StartEngine(
        [] {
            RegisterTextRenderingModule(sr::GetOrCreateImage(kTextRenderingModuleAssembly));
            RegisterIMGUIModule(sr::GetOrCreateImage(kIMGUIModuleAssembly));
        },
        {{kTextRenderingModuleAssembly, 4}, {kIMGUIModuleAssembly, 4}});
}

template<class T>
T* Add(SedgeEngine::GameObject* go)
{
    return sr::As<T>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

NetworkIdentity* IdentityOf(SedgeEngine::GameObject* go)
{
    return SedgeEngine::Object::op_Implicit(go) ? sr::As<NetworkIdentity>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<NetworkIdentity>()))) : nullptr;
}

// Every process's manager with host migration, and the players' template.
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
    game.migration = Add<NetworkMigrationManager>(holder);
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

// ---- the first host: serves until three players are in and the roster went out, then dies.

int RunHost(int port)
{
    g_Who = "host";
    Game game = MakeGame(port);
    Check(game.manager->LaunchHost() != nullptr, "hosting on port " + std::to_string(port));
    if (!FramesUntil("three players", [&] { return game.manager->PlayerCount() == 3; }))
        return 1;
    Say("ok: three players");
    // The rosters of the last player's arrival reach both clients.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    FramesUntil("", [&] { return std::chrono::steady_clock::now() > until; });
    Say("going away without a word");
    _exit(g_Failures == 0 ? 0 : 1);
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

// ---- a client: plays, loses its host, takes over or reconnects, and gets its player back.

int RunClient(int port, int newPort, const std::string& name)
{
    g_Who = "client " + name;
    Game game = MakeGame(port);
    NetworkManager* manager = game.manager;
    NetworkMigrationManager* migration = game.migration;
    manager->LaunchClient();
    if (!FramesUntil("its player and the roster of three peers", [&] { return SedgeEngine::Object::op_Implicit(LocalPlayer()) && PeerCount(migration) == 3; }))
        return 1;
    SedgeEngine::GameObject* mine = LocalPlayer();
    const uint32_t mineId = IdentityOf(mine)->get_objectId().m_Value;
    const int32_t oldId = migration->get_previousConnectionId();
    Say("ok: player " + std::to_string(mineId) + " as connection " + std::to_string(oldId) + " among 3 peers");
    if (!FramesUntil("the host lost", [&] { return migration->get_hostLost(); }))
        return 1;
    Check(!mine->get_activeSelf(), "its player parked");
    Check(manager->get_activeClient() != nullptr, "the manager keeps the game");
    PeerDescriptionMessage* chosen = nullptr;
    bool self = false;
    if (!migration->ChooseNewHost(sr::Out<PeerDescriptionMessage*>(chosen), sr::Out<bool>(self)))
    {
        Check(false, "a new host chosen");
        return 1;
    }
    Say("the new host is connection " + std::to_string(chosen->m_ConnectionId) + (self ? ", this side" : ", the other client"));
    bool ok = true;
    if (self)
    {
        migration->set_awaitingPromotion(true);
        Check(migration->PromoteToHost(newPort), "took over as host on port " + std::to_string(newPort));
        ok = FramesUntil("the other player restored", [&] { return manager->PlayerCount() == 2; });
        Check(ok && mine->get_activeSelf() && IdentityOf(mine)->get_objectId().m_Value == mineId, "its own player back with its id");
        if (ok)
            Say("ok: the other client rejoined with its player");
        // Serves until the other client has checked and gone.
        ok = FramesUntil("the other client gone", [&] { return manager->PlayerCount() == 1; }) && ok;
        manager->HaltHost();
    }
    else
    {
        // What the migration panel's reconnect button does.
        migration->set_awaitingReconnect(true);
        migration->set_newHostAddress(chosen->m_Address);
        migration->ResetMigration(migration->get_previousConnectionId());
        manager->set_serverAddress(chosen->m_Address);
        Check(manager->get_activeClient()->ReconnectToNewHost(chosen->m_Address, newPort),
            "reconnecting to " + sr::ToUtf8(chosen->m_Address) + ":" + std::to_string(newPort));
        ok = FramesUntil("its player back", [&] { return mine->get_activeSelf() && LocalPlayer() == mine; });
        Check(ok && IdentityOf(mine)->get_objectId().m_Value == mineId, "its own player back with its id on the new host");
        manager->HaltClient();
        // The transport's own thread sends the disconnect: it gets a moment.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        FramesUntil("", [&] { return std::chrono::steady_clock::now() > until; });
    }
    EndScene(migration);
    NetworkTransport::Shutdown();
    return ok && g_Failures == 0 ? 0 : 1;
}

// ---- the supervisor

pid_t Start(const char* self, const std::vector<std::string>& args)
{
    const pid_t pid = fork();
    if (pid == 0)
    {
        std::vector<char*> argv{const_cast<char*>(self)};
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(self, argv.data());
        _exit(127);
    }
    return pid;
}

int RunAll(const char* self)
{
    g_Who = "supervisor";
    const int port = FreeUdpPort();
    int newPort = FreeUdpPort();
    while (newPort == port)
        newPort = FreeUdpPort();
    const pid_t pids[] = {Start(self, {"--host", std::to_string(port)}),
        Start(self, {"--client", std::to_string(port), std::to_string(newPort), "a"}),
        Start(self, {"--client", std::to_string(port), std::to_string(newPort), "b"})};
    const char* names[] = {"the host", "client a", "client b"};
    for (int i = 0; i < 3; ++i)
    {
        int status = -1;
        while (waitpid(pids[i], &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > g_Deadline + std::chrono::seconds(2))
            {
                kill(pids[i], SIGKILL);
                waitpid(pids[i], &status, 0);
                break;
            }
            usleep(20000);
        }
        Check(WIFEXITED(status) && WEXITSTATUS(status) == 0, std::string(names[i]) + " ended with its checks passed");
    }
    if (g_Failures == 0)
        Say("host migration passed");
    return g_Failures == 0 ? 0 : 1;
}
}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    g_Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
    if (argc == 1)
        return RunAll("/proc/self/exe");
    if (!StartEngine())
        return 1;
    int code = 2;
    if (argc == 3 && std::strcmp(argv[1], "--host") == 0)
        code = RunHost(std::atoi(argv[2]));
    else if (argc == 5 && std::strcmp(argv[1], "--client") == 0)
        code = RunClient(std::atoi(argv[2]), std::atoi(argv[3]), argv[4]);
    else
        std::printf("usage: sedge-netmigration [--host PORT | --client PORT PORT2 NAME]\n");
    FinalizeAllManagedObjectsAtExit();
    CallRuntimeCleanups();
    return code;
}
