// sedge-viewswindows: the rooms layer's developer windows over a live connection,
// drawn by the engine's immediate-mode GUI on the OpenGL ES device (headless).
// Two clients of our realtime service (started here on an ephemeral port of
// 127.0.0.1) join one room and chat; Ann's screen then shows the statistics
// window with its buttons, health and traffic blocks, the lag simulation window,
// the chat with its lines and input row, and the spawner's kind toolbar. Before
// Ann joins, a first frame shows the connecting label.
//   sedge-viewswindows [-shaders <folder> | -resources <folder>] <connecting.png> <windows.png>
// -resources takes the built-in resources the data builder already wrote into a folder
// (its "sedge default resources"), instead of packing every shader again for this run.
// Prints the counters the window read, so a run can be checked against its picture.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "Modules/IMGUI/GUIManager.h"
#include "Modules/IMGUI/IMGUIModule.h"
#include "Network/RealtimeService/RealtimeService.h"
#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "Network/Rooms/RoomPlayer.h"
#include "Network/Views/DebugWindows.h"
#include "Network/Views/NetworkedObjects.h"
#include "Network/Views/SceneHelpers.h"
#include "Packages/UI/UIModule.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/GfxDevice/GfxDeviceSetup.h"
#include "Runtime/Graphics/RenderSettings.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoManager.h"
#include "Runtime/Player/ResourceManager.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/PersistentManager.h"
#include "Runtime/Shaders/ShaderProgramBlob.h"
#include "Runtime/Transform/Transform.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "Tools/Common/HeadlessGUI.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/ViewsDemo/LoopbackService.h"

namespace S = SedgeEngine;
using namespace RoomLayer;

namespace
{
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;

struct Client
{
    const char* name;
    RoomNetwork::Session* session = nullptr;
    void Use() const { RoomNetwork::UseSession(session); }
};

Client g_Ann{"Ann"}, g_Ben{"Ben"};

// Every client's service loop once, then a pause, until the condition holds. The bound
// only ends a run that went wrong: on a loaded machine a connection takes its time.
bool RunUntil(const std::function<bool()>& condition, int32_t milliseconds = 60000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < deadline)
    {
        for (Client* client : {&g_Ann, &g_Ben})
            if (client->session != nullptr)
            {
                client->Use();
                RoomNetwork::Update();
            }
        RoomNetwork::UseSession(nullptr);
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

void StartClient(Client& client, uint16_t port) { client.session = ViewsDemo::ConnectToLoopback(client.name, port); }

bool JoinRoom(Client& client, bool create)
{
    if (!RunUntil([&] {
            client.Use();
            return RoomNetwork::DetailedState() == NetworkClientState::MasterServerReady;
        }))
        return false;
    client.Use();
    create ? RoomNetwork::MakeRoom(std::string("windows")) : RoomNetwork::EnterRoom("windows");
    return RunUntil([&] {
        client.Use();
        return RoomNetwork::IsRoomJoined();
    });
}

// A script game object with the components, made while the client's session is current.
S::GameObject* MakeScriptObject(const Client& client, const char* name)
{
    client.Use();
    return sr::New<S::GameObject>(sr::Str(name));
}

template<class T>
T* AddScript(S::GameObject* go)
{
    return static_cast<T*>(go->AddComponent(S::Typed::TypeOf<T>()));
}

// One frame of Ann's screen: cameras, then the GUI's repaint with Ann's session current.
bool DrawFrame(GfxDevice& device, const std::string& path)
{
    g_Ann.Use();
    device.BeginFrame();
    HeadlessTool::DrawCanvasesAndCameras();
    if (GUIManager* gui = GetGUIManager())
        gui->RepaintDisplay(0);
    RoomNetwork::UseSession(nullptr);
    return HeadlessTool::PresentTo(device, path);
}

int Usage()
{
    std::fprintf(stderr, "usage: sedge-viewswindows [-shaders <folder> | -resources <folder>] <connecting.png> <windows.png>\n");
    return 2;
}
}

int main(int argc, char** argv)
{
    std::string shaders = "Data/Shaders", builtResources, connectingPath, windowsPath;
    for (int i = 1; i < argc; ++i)
    {
        if (std::strcmp(argv[i], "-shaders") == 0 && i + 1 < argc)
            shaders = argv[++i];
        else if (std::strcmp(argv[i], "-resources") == 0 && i + 1 < argc)
            builtResources = argv[++i];
        else if (argv[i][0] != '-' && connectingPath.empty())
            connectingPath = argv[i];
        else if (argv[i][0] != '-' && windowsPath.empty())
            windowsPath = argv[i];
        else
            return Usage();
    }
    if (connectingPath.empty() || windowsPath.empty())
        return Usage();
    for (const std::string& path : {connectingPath, windowsPath})
        if (const std::filesystem::path parent = std::filesystem::path(path).parent_path(); !parent.empty())
        {
            std::error_code ignored;
            std::filesystem::create_directories(parent, ignored);
        }

    HeadlessTool::StartEngine(argc, argv, 0);
    GfxDevice* device = HeadlessTool::StartDeviceAndScripts(kWidth, kHeight);
    if (device == nullptr)
        return 1;
    // The layer's warnings and errors reach the output.
    SetLogSink([](LogLevel level, const std::string& text) {
        if (level == LogLevel::Error)
            std::printf("error: %s\n", text.c_str());
        else if (level == LogLevel::Warning)
            std::printf("warning: %s\n", text.c_str());
    });

    S::RegisterCoreModule(sr::GetOrCreateImage(S::kCoreModuleAssembly));
    S::RegisterIMGUIModule(sr::GetOrCreateImage(S::kIMGUIModuleAssembly));
    S::UI::RegisterUIModule(sr::GetOrCreateImage(S::UI::kUIAssembly));
    Rooms::RegisterRoomPlayer(sr::GetOrCreateImage(Rooms::kRoomsAssembly));
    Rooms::RegisterNetworkViews(sr::GetOrCreateImage(Rooms::kRoomsAssembly));

    // The built-in resources (the default skin and font) as the data builder writes them.
    HeadlessTool::BuiltinResources resources;
    if (!resources.Use(shaders, builtResources, "sedge-viewswindows"))
        return 1;
    HeadlessTool::StartScriptManagers({S::kCoreModuleAssembly, S::kIMGUIModuleAssembly, S::UI::kUIAssembly, Rooms::kRoomsAssembly});

    bool ok = true;
    HeadlessTool::Objects objects;
    if (!HeadlessTool::StartIMGUI(objects, shaders))
        return 1;
    HeadlessTool::MakeScreenCamera(objects, kHeight, ColorRGBAf(0.18f, 0.22f, 0.28f, 1.0f));

    std::unique_ptr<RealtimeService::Service> started = ViewsDemo::StartLoopbackService();
    if (!started)
        return 1;
    RealtimeService::Service& service = *started;

    // Ann's connecting label, drawn while Ann is on its way to the master server.
    StartClient(g_Ann, service.Port());
    S::GameObject* status = MakeScriptObject(g_Ann, "status");
    auto* connecting = AddScript<Rooms::ConnectingStatusLabel>(status);
    RunUntil([] {
        g_Ann.Use();
        return RoomNetwork::DetailedState() != NetworkClientState::Idle;
    });
    ok = DrawFrame(*device, connectingPath) && ok;
    std::printf("connecting frame written to %s\n", connectingPath.c_str());

    StartClient(g_Ben, service.Port());
    if (!JoinRoom(g_Ann, true) || !JoinRoom(g_Ben, false))
    {
        std::printf("the clients did not meet in a room\n");
        return 1;
    }
    g_Ann.Use();
    RoomNetwork::Peer()->SetCountersEnabled(true);
    int32_t heard = 0;
    RoomNetwork::Config().EventReceived.push_back([&heard](uint8_t, const Realtime::Value&, int32_t) { ++heard; });
    // The label ends itself in a room.
    DrawFrame(*device, windowsPath);
    std::printf("connecting label %s in the room\n", connecting->get_enabled() ? "still on" : "switched itself off");

    // Ann's windows. The chat lives on a scene view (the same id on both clients).
    S::GameObject* windows = MakeScriptObject(g_Ann, "windows");
    auto* stats = AddScript<Rooms::TrafficStatsWindow>(windows);
    stats->ShowButtons = stats->ShowHealth = stats->ShowTraffic = true;
    stats->WindowRect = S::Rect{0, 56, 300, 50};
    stats->Start();
    auto* lag = AddScript<Rooms::LagSimulationWindow>(windows);
    lag->WindowArea = S::Rect{10, 10, 200, 100};
    lag->Start();
    auto* spawner = AddScript<Rooms::TapSpawner>(windows);
    spawner->ShowKindToolbar = true;
    spawner->SpawnKind = 1;
    Rooms::RoomChatWindow* chats[2] = {};
    for (int32_t i = 0; i < 2; ++i)
    {
        Client& client = i == 0 ? g_Ann : g_Ben;
        S::GameObject* go = MakeScriptObject(client, "chat");
        AddScript<Rooms::NetworkedView>(go)->set_networkId(7);
        chats[i] = AddScript<Rooms::RoomChatWindow>(go);
        chats[i]->WindowRect = S::Rect{10, 0, 300, 220};
        chats[i]->AnchorBottom = true;
        chats[i]->Visible = i == 0;
        chats[i]->Start();
    }
    g_Ann.Use();
    chats[0]->SendLine("hello Ben");
    g_Ben.Use();
    chats[1]->SendLine("hi Ann, ready when you are");
    chats[1]->SendLine("third line: newest first");
    // A second of live traffic: the chat and a stream of room events from Ben.
    int32_t sent = 0;
    RunUntil(
        [&] {
            g_Ben.Use();
            RoomNetwork::RaiseRoomEvent(1, Realtime::Value(sent++), false, nullptr);
            return false;
        },
        1200);
    RunUntil([&] { return chats[0]->Lines().size() == 3; });
    g_Ann.Use();
    std::printf("Ann's chat holds %zu lines; the newest: \"%s\"\n", chats[0]->Lines().size(),
        chats[0]->Lines().empty() ? "" : chats[0]->Lines().back().c_str());
    const Realtime::MessageCounters* counters = RoomNetwork::Peer()->MessageTraffic.get();
    if (counters != nullptr)
        std::printf("Ann's counters: %d out, %d in, %d in all, over %lld ms\n", counters->MessagesOut(), counters->MessagesIn(),
            counters->MessagesTotal(), static_cast<long long>(RoomNetwork::Peer()->CountersElapsedMs()));
    std::printf("Ann heard %d of Ben's events; counting text: %s\n", heard, stats->CountingText().c_str());
    // Two frames: the first lays the windows out, the second is the picture.
    DrawFrame(*device, windowsPath);
    ok = DrawFrame(*device, windowsPath) && ok;
    std::printf("windows frame written to %s\n", windowsPath.c_str());

    for (Client* client : {&g_Ann, &g_Ben})
    {
        client->Use();
        RoomNetwork::DropConnection();
    }
    RunUntil([] { return false; }, 200);
    RoomNetwork::UseSession(nullptr);
    for (S::GameObject* go : {windows, status})
        S::Object::DestroyImmediate(go);
    for (Rooms::RoomChatWindow* chat : chats)
        S::Object::DestroyImmediate(chat->get_gameObject());
    for (Client* client : {&g_Ann, &g_Ben})
        RoomNetwork::DestroySession(client->session);
    service.Stop();
    SetLogSink(nullptr);
    objects.Destroy();
    ok = HeadlessTool::StopEngine() && ok;
    std::printf(ok ? "views windows done\n" : "views windows failed\n");
    return ok ? 0 : 1;
}
