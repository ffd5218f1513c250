// sedge-netpanels: the multiplayer package's panels, drawn by the engine's
// immediate-mode GUI pass on the OpenGL ES device (headless), with clicks
// queued as the shell queues them. A lobby manager with its control panel and
// a local discovery panel beside it is idle (idle.png); its client button towards a
// port that never answers shows the attempt (connecting.png) until its cancel button
// ends it; a click on the host
// button starts a host on a free port of 127.0.0.1 (host.png); the discovery
// panel's buttons find it announced on loopback (discovery.png); the stop button
// stops it; on our matchmaking service (sedge-matchmaker with sedge-relayserver, started here) the create button hosts
// a match through the relay (match-host.png), and a second instance's find and
// join buttons list it (match-list.png) and join it (match-client.png); the
// matchmaking rows with the service choice open (matchmaking.png); the lobby's
// panel and two lobby players' panels show in the lobby scene (lobby.png);
// after a lost host the migration panel offers the choice of a new host
// (migration-lost.png), whose click makes this side the new host
// (migration-chosen.png); a host that shut down is offered the choice too
// (migration-shutdown.png). Each click's outcome is printed.
// With -window the frames are drawn into a window of the display (an X server)
// and read back from it.
// Once hosting, it starts a second instance with -client PORT, whose panel's
// client button joins the host at 127.0.0.1 and whose ready button gets it a
// player (client.png); the host serves it until it has stopped.
//   sedge-netpanels [-shaders <folder> | -resources <folder>] [-window] [-time-factor N] [-client PORT] <output folder>
// -time-factor: every wall-time bound N times its figure (a slower build's runs).
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Classes/ShellWindow.h"
#include "Classes/WebRequestDelegate.h"
#include "Modules/IMGUI/GUIManager.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Modules/SedgeWebRequest/SedgeWebRequest.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackBroadcasts.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Platform/EGL/GLContextEGL.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Jobs/BackgroundJobQueue.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/Scripting/Tests/ScriptSuiteJobQueue.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkDiscovery.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyPlayer.h"
#include "ScriptAPI/NetworkingModule/NetworkManagerHUD.h"
#include "ScriptAPI/NetworkingModule/NetworkMigrationManager.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "ScriptAPI/VNETModule/NetworkMatch.h"
#include "ScriptAPI/VNETModule/VNETModule.h"
#include "Tools/Common/HeadlessGUI.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/Common/HeadlessWindow.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/NetDemo/DemoProcess.h"
#include "Tools/NetDemo/DemoWindow.h"

namespace S = SedgeEngine;
namespace N = SedgeEngine::Networking;

namespace
{
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

template<class T>
T* Add(S::GameObject* go)
{
    return sr::As<T>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}


// An engine frame with the main-thread work of the background jobs (the web requests' answers).
void Frame()
{
    if (BackgroundJobQueue* jobs = GetBackgroundJobQueue())
        jobs->ExecuteMainThreadJobs();
    EngineFrame();
}

bool FramesUntil(const std::function<bool()>& done, int seconds = 10)
{
    const auto until = std::chrono::steady_clock::now() + DemoProcess::Scaled(std::chrono::seconds(seconds));
    while (std::chrono::steady_clock::now() < until)
    {
        Frame();
        if (done())
            return true;
    }
    return false;
}

using DemoWindow::Click;

// Two repaints (the first lays out), the second written.
bool DrawFrame(GfxDevice& device, const std::string& path)
{
    bool ok = true;
    for (int pass = 0; pass < 2; ++pass)
    {
        device.BeginFrame();
        HeadlessTool::DrawCanvasesAndCameras();
        if (GUIManager* gui = GetGUIManager())
            gui->RepaintDisplay(0);
        ok = HeadlessTool::PresentTo(device, path);
    }
    std::printf("frame written to %s\n", path.c_str());
    return ok;
}

N::PeerDescriptionMessage* Peer(int32_t id, const char* address, bool host, bool you)
{
    auto* peer = sr::New<N::PeerDescriptionMessage>();
    peer->m_ConnectionId = id;
    peer->m_Address = sr::Str(address);
    peer->m_IsHost = host;
    peer->m_IsYou = you;
    return peer;
}

// This program started again with `args`; this instance's frames run (and
// `watch` with them) until it ends, for at most a minute. True when it ended well.
bool RunSecondInstance(const std::vector<std::string>& args, const std::function<void()>& watch)
{
    const pid_t child = fork();
    if (child == 0)
    {
        std::vector<char*> childArgv{const_cast<char*>("/proc/self/exe")};
        for (const std::string& a : args)
            childArgv.push_back(const_cast<char*>(a.c_str()));
        childArgv.push_back(nullptr);
        execv("/proc/self/exe", childArgv.data());
        _exit(127);
    }
    int status = -1;
    const auto until = std::chrono::steady_clock::now() + DemoProcess::Scaled(std::chrono::seconds(60));
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > until)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            break;
        }
        Frame();
        watch();
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

const char* YesNo(bool value) { return value ? "yes" : "no"; }

// One of our service programs as a child on 127.0.0.1, its output in a file;
// its port read from its "listening on <scheme>127.0.0.1:N" or "...localhost:N" line.
struct ServiceChild
{
    pid_t pid = -1;
    int32_t port = 0;

    // False (the child stopped) when it printed no port within 20 seconds.
    bool Start(const std::vector<std::string>& command, const std::string& log, const std::string& listening)
    {
        // Emptied before the child starts, so an earlier run's line is never read.
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        pid = fork();
        if (pid == 0)
        {
            dup2(fd, 1);
            dup2(fd, 2);
            // Only the standard streams go along, not this program's sockets and display.
            for (int other = 3; other < 1024; ++other)
                close(other);
            std::vector<char*> argv;
            for (const std::string& a : command)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(fd);
        const auto until = std::chrono::steady_clock::now() + DemoProcess::Scaled(std::chrono::seconds(20));
        while (pid > 0 && std::chrono::steady_clock::now() < until)
        {
            std::ifstream file(log);
            const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
            if (const size_t at = text.find(listening); at != std::string::npos && text.find('\n', at) != std::string::npos)
            {
                port = std::atoi(text.c_str() + at + listening.size());
                return port > 0;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop();
        return false;
    }
    // SIGTERM, then its exit status (SIGKILL after 10 s); true when it ended well.
    bool Stop()
    {
        if (pid <= 0)
            return false;
        kill(pid, SIGTERM);
        int status = -1;
        const auto until = std::chrono::steady_clock::now() + DemoProcess::Scaled(std::chrono::seconds(10));
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            if (std::chrono::steady_clock::now() > until)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    ~ServiceChild() { Stop(); }
};

int Usage()
{
    std::fprintf(stderr, "usage: sedge-netpanels [-shaders <folder> | -resources <folder>] [-window] [-time-factor N] [-client PORT] <output folder>\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    // Lines in the order they happen, with a second instance writing to the same output.
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    std::string shaders = "Data/Shaders", builtResources, folderOut;
    bool windowed = false, parsed = true;
    int32_t clientPort = 0, servicePort = 0;
    std::string authorityPath;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "-resources") == 0 && i + 1 < argc)
            builtResources = argv[++i];
        else if (std::strcmp(argv[i], "-window") == 0)
            windowed = true;
        else if (std::strcmp(argv[i], "-client") == 0 && i + 1 < argc)
            clientPort = std::atoi(argv[++i]);
        else if (std::strcmp(argv[i], "-join") == 0 && i + 2 < argc)
        {
            servicePort = std::atoi(argv[++i]);
            authorityPath = argv[++i];
        }
        else if (DemoProcess::TakeTimeFactor(argc, argv, i, parsed))
            continue;
        else if (argv[i][0] != '-' && folderOut.empty())
            folderOut = argv[i];
        else
            return Usage();
    }
    if (folderOut.empty() || !parsed)
        return Usage();
    {
        std::error_code ignored;
        std::filesystem::create_directories(folderOut, ignored);
    }
    auto out = [&](const char* name) { return (std::filesystem::path(folderOut) / name).string(); };
    // A second instance's arguments: its own, then this one's drawing settings and folder.
    auto SecondInstanceArguments = [&](std::vector<std::string> args) {
        args.insert(args.end(), {"-shaders", shaders});
        if (!builtResources.empty())
            args.insert(args.end(), {"-resources", builtResources});
        if (windowed)
            args.push_back("-window");
        const std::vector<std::string> factor = DemoProcess::TimeFactorArgs();
        args.insert(args.end(), factor.begin(), factor.end());
        args.push_back(folderOut);
        return args;
    };

    // Every error or warning line is printed as a problem.
    HeadlessTool::StartEngine(argc, argv, 0, true);
    SedgeView window;
    if (windowed)
    {
        if (!HeadlessTool::OpenToolWindow(window, "Sedge network panels", kWidth, kHeight))
            return 1;
    }
    GfxDevice* device = HeadlessTool::StartDeviceAndScripts(kWidth, kHeight);
    if (device == nullptr)
        return 1;
    S::RegisterCoreModule(sr::GetOrCreateImage(S::kCoreModuleAssembly));
    S::RegisterTextRenderingModule(sr::GetOrCreateImage(S::kTextRenderingModuleAssembly));
    S::RegisterIMGUIModule(sr::GetOrCreateImage(S::kIMGUIModuleAssembly));
    RegisterBuildInternalCalls();

    // The built-in resources (the default skin and font) as the data builder writes them.
    HeadlessTool::BuiltinResources resources;
    if (!resources.Use(shaders, builtResources, "sedge-netpanels"))
        return 1;
    HeadlessTool::StartScriptManagers({S::kCoreModuleAssembly, S::kTextRenderingModuleAssembly, S::kIMGUIModuleAssembly, N::kVNETModuleAssembly});
    // The matchmaking service's requests answer on the background job queue.
    ScriptSuiteJobQueue jobs;
    jobs.Start();
    InitializeWebRequestManager();

    bool ok = true;
    HeadlessTool::Objects objects;
    if (!HeadlessTool::StartIMGUI(objects, shaders))
        return 1;
    HeadlessTool::MakeScreenCamera(objects, kHeight, ColorRGBAf(0.16f, 0.2f, 0.26f, 1.0f));

    // The players' template, the same in both instances.
    auto* tank = sr::New<S::GameObject>(sr::Str("tank"));
    Add<N::NetworkIdentity>(tank)->SetRuntimeAssetId(N::NetworkAssetId::FromHex(sr::Str("74616e6b")));
    if (servicePort > 0)
    {
        // A second instance that finds the host's match on our matchmaking service and joins it.
        std::ifstream authority(authorityPath);
        SedgeSetWebRequestTrustAnchors(std::string(std::istreambuf_iterator<char>(authority), std::istreambuf_iterator<char>()));
        auto* holder = sr::New<S::GameObject>(sr::Str("network"));
        auto* manager = Add<N::NetworkManager>(holder);
        DemoProcess::UseScaledTimeouts(manager);
        Add<N::NetworkManagerHUD>(holder);
        manager->AttachMigration(Add<N::NetworkMigrationManager>(holder));
        manager->set_playerTemplate(tank);
        manager->set_matchServiceHost(sr::Str("https://localhost"));
        manager->set_matchServicePort(servicePort);
        Click(110, 132);
        Frame();
        // The find button: the listed matches replace the create rows.
        Click(110, 118);
        const bool listed = FramesUntil([&] { return manager->get_matchList() != nullptr; });
        std::printf("find button: matches listed %d\n", listed ? int(manager->get_matchList()->get_Count()) : -1);
        ok = listed && DrawFrame(*device, out("match-list.png")) && ok;
        Click(110, 60);
        const bool joined = FramesUntil([&] {
            auto* players = N::ClientSpawnRegistry::get_localPlayers();
            return manager->ClientIsConnected() && players->get_Count() > 0 && players->get_Item(0) != nullptr &&
                   S::Object::op_Implicit(players->get_Item(0)->get_gameObject());
        }, 20);
        std::printf("join button: connected through the relay %s, own player %s\n",
            YesNo(manager->ClientIsConnected() && manager->get_currentMatch() != nullptr && manager->get_currentMatch()->ViaRelay), YesNo(joined));
        ok = joined && DrawFrame(*device, out("match-client.png")) && ok;
        // Its client label, then the stop button.
        Click(110, 74);
        Frame();
        std::printf("match client stop button: client %s\n", manager->get_activeClient() != nullptr ? "kept" : "gone");
        S::Object::DestroyImmediate(holder, false);
    }
    else if (clientPort > 0)
    {
        // The second instance: its control panel's client button to the host at 127.0.0.1.
        auto* holder = sr::New<S::GameObject>(sr::Str("network"));
        auto* manager = Add<N::NetworkManager>(holder);
        DemoProcess::UseScaledTimeouts(manager);
        Add<N::NetworkManagerHUD>(holder);
        // The same game as the host's: with host migration, so the host's rosters are heard.
        manager->AttachMigration(Add<N::NetworkMigrationManager>(holder));
        manager->set_serverPort(clientPort);
        manager->set_serverAddress(sr::Str("127.0.0.1"));
        manager->set_playerTemplate(tank);
        // The client button; once connected the manager gets ready and asks for a player.
        Click(60, 74);
        const bool joined = FramesUntil([&] { return manager->ClientIsConnected(); });
        const bool playing = FramesUntil([&] {
            auto* players = N::ClientSpawnRegistry::get_localPlayers();
            return players->get_Count() > 0 && players->get_Item(0) != nullptr && S::Object::op_Implicit(players->get_Item(0)->get_gameObject());
        });
        std::printf("client button: connected %s, ready %s, own player %s\n", YesNo(joined), YesNo(N::ClientSpawnRegistry::get_isReady()), YesNo(playing));
        ok = joined && playing && DrawFrame(*device, out("client.png")) && ok;
        // Its label, then the stop button (no ready button: it is ready).
        Click(110, 74);
        Frame();
        std::printf("client stop button: client %s\n", manager->get_activeClient() != nullptr ? "kept" : "gone");
        S::Object::DestroyImmediate(holder, false);
    }
    else
    {
    // The manager, its control panel, host migration and discovery.
    LoopbackBroadcasts::Define();
    N::NetworkTransportSlot::Replace(sr::New<LoopbackBroadcasts>());
    const int32_t port = FreeUdpPort();
    auto* holder = sr::New<S::GameObject>(sr::Str("network"));
    auto* manager = Add<N::NetworkManager>(holder);
    auto* hud = Add<N::NetworkManagerHUD>(holder);
    auto* migration = Add<N::NetworkMigrationManager>(holder);
    auto* discovery = Add<N::NetworkDiscovery>(holder);
    if (manager == nullptr || hud == nullptr || migration == nullptr || discovery == nullptr)
    {
        std::printf("failed: the components were not added\n");
        return 1;
    }
    DemoProcess::UseScaledTimeouts(manager);
    manager->set_serverPort(port);
    manager->set_serverAddress(sr::Str("127.0.0.1"));
    manager->set_addPlayerOnConnect(false);
    manager->set_playerTemplate(tank);
    manager->AttachMigration(migration);
    discovery->m_PanelOffsetX = 400;
    ok = DrawFrame(*device, out("idle.png")) && ok;

    // The client button towards a port of ours that never answers: the attempt's label
    // and its cancel button (connecting.png); the cancel button ends the attempt.
    {
        const int silent = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        const bool bound = silent >= 0 && bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
                           getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        manager->set_serverPort(bound ? ntohs(address.sin_port) : port);
        Click(60, 74);
        const bool connecting = FramesUntil([&] {
            N::NetworkClient* client = manager->get_activeClient();
            return client != nullptr && client->get_connection() != nullptr && client->get_connection()->get_transportConnectionId() != -1;
        });
        ok = connecting && DrawFrame(*device, out("connecting.png")) && ok;
        Click(110, 74);
        Frame();
        std::printf("cancel button: attempting %s, client %s\n", YesNo(connecting), manager->get_activeClient() != nullptr ? "kept" : "gone");
        ok = manager->get_activeClient() == nullptr && ok;
        if (silent >= 0)
            close(silent);
        manager->set_serverPort(port);
    }

    // The host button: a host on the manager's port.
    Click(110, 50);
    const bool hosting = FramesUntil([&] { return N::NetworkServer::get_active() && manager->ClientIsConnected(); });
    std::printf("host button: server active %s, own client connected %s, port %d\n", YesNo(N::NetworkServer::get_active()),
        YesNo(manager->ClientIsConnected()), int(N::NetworkServer::get_port()));
    ok = hosting && ok;
    ok = DrawFrame(*device, out("host.png")) && ok;
    // A second instance joins through its own panel; the host serves it until it has gone.
    {
        int32_t players = 0;
        const bool ended = RunSecondInstance(SecondInstanceArguments({"-client", std::to_string(port)}),
            [&] { players = std::max(players, int32_t(manager->PlayerCount())); });
        const bool joined = ended && players == 1;
        std::printf("the second instance: ended well and had its player here %s\n", YesNo(joined));
        ok = joined && ok;
        // The roster without it reaches the host's own client.
        FramesUntil([&] { return migration->get_peers() != nullptr && migration->get_peers()->get_Length() == 1; }, 3);
    }
    // The host announced on the local network; the discovery panel's buttons
    // prepare it and listen, and the host it finds is offered to join.
    const int32_t discoveryPort = FreeUdpPort();
    auto* announcerHolder = sr::New<S::GameObject>(sr::Str("announcer"));
    auto* announcer = Add<N::NetworkDiscovery>(announcerHolder);
    announcer->m_DrawPanel = false;
    announcer->set_discoveryPort(discoveryPort);
    announcer->set_announceIntervalMs(20);
    announcer->set_announceManagerAddress(true);
    announcer->set_isAnnouncing(true);
    ok = announcer->Prepare() && ok;
    discovery->set_discoveryPort(discoveryPort);
    discovery->set_announceManagerAddress(true);
    Click(510, 50);
    Click(510, 98);
    const bool found = FramesUntil([&] { return discovery->get_discoveredGames() != nullptr && discovery->get_discoveredGames()->get_Count() == 1; });
    std::printf("discovery buttons: listening %s, games found %d\n", YesNo(discovery->get_isListening()),
        discovery->get_discoveredGames() != nullptr ? int(discovery->get_discoveredGames()->get_Count()) : 0);
    ok = found && ok;
    ok = DrawFrame(*device, out("discovery.png")) && ok;
    // Its stop button.
    Click(510, 74);
    std::printf("discovery stop button: running %s\n", YesNo(discovery->get_isRunning()));
    announcer->Stop();
    S::Object::DestroyImmediate(announcerHolder, false);
    // The stop button is below the server and client labels, and the ready button while not ready.
    const float stopRow = N::ClientSpawnRegistry::get_isReady() ? 88 : 112;
    Click(110, stopRow + 10);
    FramesUntil([&] { return !N::NetworkServer::get_active(); }, 3);
    std::printf("stop button: server active %s\n", YesNo(N::NetworkServer::get_active()));
    // Matchmaking on our services (sedge-relayserver and sedge-matchmaker, started here on
    // 127.0.0.1 with ports of their choosing): enable, create a match (a host through the
    // relay), and a second instance finds and joins it; then stop. With a service the idle
    // rows go and the matchmaking rows start at y 50.
    {
        ServiceChild relay, service;
        // The relay admits what the matchmaker issues, in a store of this run's own.
        const std::string issued = out("issued-networks.sqlite");
        bool serving = relay.Start({SEDGE_RELAY_PROGRAM, "--port", "0", "--issued", issued}, out("relay.log"), "listening on udp://127.0.0.1:");
        serving = serving && service.Start({SEDGE_MATCHMAKER_PROGRAM, "--port", "0", "--relay-port", std::to_string(relay.port),
                                               "--authority-out", out("service-authority.pem"), "--database", issued},
                                 out("matchmaker.log"), "listening on https://localhost:");
        if (!serving)
            std::printf("failed: our matchmaking services did not start (%s, %s)\n", out("relay.log").c_str(), out("matchmaker.log").c_str());
        ok = serving && ok;
        if (serving)
        {
            std::ifstream authority(out("service-authority.pem"));
            SedgeSetWebRequestTrustAnchors(std::string(std::istreambuf_iterator<char>(authority), std::istreambuf_iterator<char>()));
            manager->set_matchServiceHost(sr::Str("https://localhost"));
            manager->set_matchServicePort(service.port);
            Click(110, 132);
            Frame();
            Click(110, 60);
            const bool created = FramesUntil([&] { return N::NetworkServer::get_active() && manager->ClientIsConnected(); }, 20);
            std::printf("create button: hosting the match through the relay %s\n",
                YesNo(created && manager->get_currentMatch() != nullptr && manager->get_currentMatch()->ViaRelay));
            ok = created && DrawFrame(*device, out("match-host.png")) && ok;
            int32_t players = 0;
            const bool ended = RunSecondInstance(SecondInstanceArguments({"-join", std::to_string(service.port), out("service-authority.pem")}),
                [&] { players = std::max(players, int32_t(manager->PlayerCount())); });
            std::printf("the joining instance: ended well and had its player here %s\n", YesNo(ended && players == 1));
            ok = ended && players == 1 && ok;
            // The server's and client's labels, then the stop button.
            Click(110, 98);
            FramesUntil([&] { return !N::NetworkServer::get_active(); }, 3);
            std::printf("match stop button: server active %s\n", YesNo(N::NetworkServer::get_active()));
            // The drop request's answer.
            const auto until = std::chrono::steady_clock::now() + DemoProcess::Scaled(std::chrono::milliseconds(500));
            FramesUntil([&] { return std::chrono::steady_clock::now() > until; }, 2);
            const bool relayEnded = relay.Stop(), serviceEnded = service.Stop();
            std::printf("our services stopped: relay %s, matchmaker %s\n", relayEnded ? "ended well" : "failed", serviceEnded ? "ended well" : "failed");
            // Their lines, where the test's check of error lines sees them.
            for (const char* log : {"relay.log", "matchmaker.log"})
            {
                std::ifstream file(out(log));
                for (std::string line; std::getline(file, line);)
                    std::printf("service: %s\n", line.c_str());
            }
            ok = relayEnded && serviceEnded && ok;
        }
        SedgeSetWebRequestTrustAnchors("");
    }
    // The service choice (its buttons show in the same frame), pick the local service.
    manager->set_matchServiceHost(sr::Str(N::NetworkManager::kDefaultMatchServiceHost));
    manager->set_matchServicePort(443);
    Click(110, 132);
    Frame();
    Click(110, 142);
    ok = DrawFrame(*device, out("matchmaking.png")) && ok;
    Click(60, 166);
    Frame();
    std::printf("local service button: %s\n",
        manager->get_matchService() != nullptr ? sr::ToUtf8(manager->get_matchService()->get_BaseUri()).c_str() : "no service");
    Click(110, 190);
    Frame();
    std::printf("disable button: service %s\n", manager->get_matchService() != nullptr ? "kept" : "gone");
    hud->set_panelVisible(false);
    discovery->m_DrawPanel = false;

    // The lobby's panels in the lobby scene: the lobby box and two players, the second local.
    {
        S::GameObject* players[2] = {};
        for (int32_t i = 0; i < 2; ++i)
        {
            players[i] = sr::New<S::GameObject>(sr::Str(i == 0 ? "lobby player 1" : "lobby player 2"));
            auto* identity = Add<N::NetworkIdentity>(players[i]);
            identity->AssignObjectId(N::NetworkObjectId{uint32_t(7 + i)});
            identity->m_IsLocalPlayerObject = i == 1;
            auto* player = Add<N::NetworkLobbyPlayer>(players[i]);
            player->m_LobbySlot = uint8_t(i);
            player->m_PlayerReady = i == 0;
        }
        auto* lobbyHolder = sr::New<S::GameObject>(sr::Str("lobby"));
        N::NetworkManager::s_CurrentManager = nullptr;
        auto* lobby = Add<N::NetworkLobbyManager>(lobbyHolder);
        // The players in their slots, as a started lobby's clients put them: the lobby draws their panels on its box.
        lobby->m_LobbySlots = sr::Array<N::NetworkLobbyPlayer*>::New(2);
        for (int32_t i = 0; i < 2; ++i)
            (*lobby->m_LobbySlots)[i] = sr::As<N::NetworkLobbyPlayer>(players[i]->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkLobbyPlayer>())));
        lobby->m_LobbySceneName = S::SceneManagement::SceneManager::get_sceneCount() > 0
                                      ? S::SceneManagement::SceneManager::GetSceneAt(0).get_name()
                                      : sr::Str("");
        ok = DrawFrame(*device, out("lobby.png")) && ok;
        // A ready local player has a not-ready button and no remove button: a click
        // where the remove button was asks nothing (asking with no client would be an error line).
        sr::As<N::NetworkLobbyPlayer>(players[1]->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkLobbyPlayer>())))->m_PlayerReady = true;
        ok = DrawFrame(*device, out("lobby-ready.png")) && ok;
        Click(245, 260);
        std::printf("a ready local player's remove row: nothing asked\n");
        for (S::GameObject* player : players)
            S::Object::DestroyImmediate(player, false);
        S::Object::DestroyImmediate(lobbyHolder, false);
        N::NetworkManager::s_CurrentManager = manager;
    }

    // A client that lost its host: the migration panel at its default place.
    migration->ResetMigration();
    migration->m_Peers = sr::Array<N::PeerDescriptionMessage*>::New(intptr_t(3));
    (*migration->m_Peers)[0] = Peer(0, "localhost", true, false);
    (*migration->m_Peers)[1] = Peer(3, "127.0.0.1", false, false);
    (*migration->m_Peers)[2] = Peer(2, "127.0.0.1", false, true);
    migration->m_PreviousConnectionId = 2;
    migration->m_HostLost = true;
    ok = DrawFrame(*device, out("migration-lost.png")) && ok;
    Click(110, 335);
    std::printf("choose button: awaiting promotion %s, new host %s\n", YesNo(migration->get_awaitingPromotion()),
        sr::ToUtf8(migration->get_newHostAddress()).c_str());
    ok = DrawFrame(*device, out("migration-chosen.png")) && ok;
    // The leave button moved down a row; it stops and ends the migration.
    Click(110, 385);
    std::printf("leave button: host lost %s, awaiting promotion %s\n", YesNo(migration->get_hostLost()), YesNo(migration->get_awaitingPromotion()));

    // A host that shut down with peers left: it may pick the one to rejoin.
    migration->m_PreviousConnectionId = 0;
    migration->m_HostShutDown = true;
    (*migration->m_Peers)[0]->m_IsYou = true;
    (*migration->m_Peers)[2]->m_IsYou = false;
    Click(110, 335);
    std::printf("host choose button: awaiting reconnect %s, new host %s\n", YesNo(migration->get_awaitingReconnect()),
        sr::ToUtf8(migration->get_newHostAddress()).c_str());
    ok = DrawFrame(*device, out("migration-shutdown.png")) && ok;
    migration->ResetMigration();
    S::Object::DestroyImmediate(holder, false);
    }

    S::Object::DestroyImmediate(tank, false);
    ShutdownWebRequestManager();
    // What the script objects dropped releases its native parts before the queue goes.
    jobs.Finish();
    N::NetworkServer::Shutdown();
    N::NetworkClient::ShutdownAll();
    N::NetworkTransport::Shutdown();
    objects.Destroy();
    ok = HeadlessTool::StopEngine() && ok;
    HeadlessTool::CloseToolWindow(window);
    if (clientPort > 0 || servicePort > 0)
        std::printf(ok ? "second instance done\n" : "second instance failed\n");
    else
        std::printf(ok ? "net panels done\n" : "net panels failed\n");
    return ok ? 0 : 1;
}
