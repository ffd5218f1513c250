// sedge-netlobby: a lobby of two processes on 127.0.0.1 that reaches all ready
// and switches scene, each process drawing in a window of its own.
//   sedge-netlobby [-shaders <folder>] [-resources <folder>] [-window] <output folder>   the host
//   ... -client PORT                                                                   the client (started by the host)
// Both start in the scene "Lobby" (written by the host with the data builder,
// with a scene "Arena" beside it, and loaded through the scene manager as the
// player loads scenes). The host's control panel's host button starts a lobby
// manager's host; the client's control panel's client button joins it at
// 127.0.0.1. Each gets a lobby player; the client clicks its player's ready
// button (client-lobby.png before), then the host, seeing it ready, clicks its
// own (host-lobby.png before). With every player ready the host switches to
// "Arena"; both load it, and each side's lobby player is replaced by a game
// player there. Each checks it is in "Arena" with both game players, its own
// among them (host-arena.png, client-arena.png). Each process gives up 40
// seconds after its engine started.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Classes/ShellWindow.h"
#include "Modules/IMGUI/GUIManager.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/PreloadManager/PreloadManager.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "Runtime/VirtualFileSystem/VirtualFileSystem.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/SceneManagement.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyManager.h"
#include "ScriptAPI/NetworkingModule/NetworkLobbyPlayer.h"
#include "ScriptAPI/NetworkingModule/NetworkManagerHUD.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessGUI.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/Common/HeadlessWindow.h"
#include "Tools/DataBuilder/DataBuilder.h"
#include "Tools/NetDemo/DemoProcess.h"
#include "Tools/NetDemo/DemoWindow.h"

namespace S = SedgeEngine;
namespace N = SedgeEngine::Networking;
using namespace DemoProcess;

namespace
{
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr const char* kAssembly = "SedgeNetLobby.dll";
constexpr const char* kLobbyScene = "Lobby";
constexpr const char* kGameScene = "Arena";

template<class T>
T* Add(S::GameObject* go)
{
    return sr::As<T>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

template<class T>
T* Get(S::GameObject* go)
{
    return S::Object::op_Implicit(go) ? sr::As<T>(go->GetComponent(sr::TypeObjectOf(sr::ClassOf<T>()))) : nullptr;
}

std::string SceneName()
{
    if (S::SceneManagement::SceneManager::get_sceneCount() == 0)
        return {};
    auto* name = S::SceneManagement::SceneManager::GetSceneAt(0).get_name();
    return name != nullptr ? sr::ToUtf8(name) : std::string();
}

// A game player: a box at its place (60 pixels a unit from the window's middle) with its id, once spawned.
struct PawnView : S::MonoBehaviour
{
    void OnGUI()
    {
        auto* identity = Get<N::NetworkIdentity>(get_gameObject());
        if (identity == nullptr || identity->get_objectId().m_Value == 0)
            return;
        const S::Vector3 p = get_transform()->get_position();
        const std::string text = "player " + std::to_string(identity->get_objectId().m_Value) + (identity->get_isLocalPlayerObject() ? " (you)" : "");
        S::GUI::Box(S::Rect{kWidth / 2.0f + p.x * 60 - 60, kHeight / 2.0f - p.y * 60 - 30, 120, 60}, sr::Str(text.c_str()));
    }
};

// The line at the window's top: the process and the scene it is in.
struct TitleView : S::MonoBehaviour
{
    void OnGUI()
    {
        const std::string text = g_Who + ": scene " + SceneName();
        S::GUI::Label(S::Rect{250, 10, 380, 20}, sr::Str(text.c_str()));
    }
};

// The game players of the game scene: each lobby slot's player at its own place.
struct DemoLobby : N::NetworkLobbyManager
{
    S::GameObject* CreateGamePlayer(N::NetworkConnection* connection, int16_t slotId) override
    {
        N::NetworkPlayerSlot* slot = nullptr;
        if (!connection->GetPlayerSlot(slotId, sr::Out<N::NetworkPlayerSlot*>(slot)) || slot == nullptr)
            return nullptr;
        auto* seat = Get<N::NetworkLobbyPlayer>(slot->m_GameObject);
        const float x = seat != nullptr ? -2.5f + 5.0f * float(seat->get_lobbySlot()) : 0.0f;
        auto* made = sr::As<S::GameObject>(S::Object::Instantiate(m_GamePlayerTemplate, S::Vector3{x, -1, 0}, S::Quaternion{0, 0, 0, 1}));
        if (auto* identity = Get<N::NetworkIdentity>(made))
            identity->SetRuntimeAssetId(Get<N::NetworkIdentity>(m_GamePlayerTemplate)->get_prefabAssetId());
        return made;
    }
};

GfxDevice* g_Device = nullptr;

// One engine frame (the scene loads' steps among it), then the window's picture (written to `png` when given).
void Frame(const std::string& png = {})
{
    if (TimeManager* time = GetTimeManagerPtr())
        time->UpdateFrameTime();
    GetPreloadManager().UpdatePreloading();
    GetBehaviourManager().Update();
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(kRunDynamicFrameRate | kEndOfFrame);
    if (!DemoWindow::Draw(*g_Device, png))
        Check(false, "the picture " + png);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool Until(const std::string& what, const std::function<bool()>& done) { return FramesUntil(what, done, [] { Frame(); }); }
using DemoWindow::Click;

// The two scenes, written by the data builder as the player's data: each a camera with its own background.
bool WriteScenes(const std::string& folder)
{
    const char* scenes[] = {"object LobbyCamera\n  Transform position=0,0,-10\n"
                            "  Camera clearFlags=2 background=0.16,0.2,0.26,1 orthographic=true size=240\n",
        "object ArenaCamera\n  Transform position=0,0,-10\n"
        "  Camera clearFlags=2 background=0.12,0.3,0.18,1 orthographic=true size=240\n"};
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    for (int i = 0; i < 2; ++i)
    {
        std::vector<TextRecord> records;
        std::string error;
        DataBuilder builder;
        if (!ParseDataText(scenes[i], std::strlen(scenes[i]), records, error) || !builder.WriteScene(records, i, folder))
        {
            Check(false, "writing scene " + std::to_string(i) + ": " + error + builder.GetError());
            return false;
        }
    }
    return true;
}

// The build's scene list and the first scene loaded from `folder`.
bool LoadLobbyScene(const std::string& folder, HeadlessTool::Objects& objects)
{
    BuildSettings* build = objects.Make<BuildSettings>();
    build->scenes.push_back(core::string("Assets/Scenes/Lobby.sedge"));
    build->scenes.push_back(core::string("Assets/Scenes/Arena.sedge"));
    build->AwakeFromLoad(kDidLoadThreaded);
    SetManagerInstance(kBuildSettings, build);
    VirtualFileSystem::SetCurrentDirectory(folder.c_str());
    ResolvedScene first;
    if (!GetSceneManager().ResolveSceneForLoad(nullptr, 0, first))
        return false;
    LoadSceneParameters p;
    p.mode = kLoadSceneFirst;
    return GetSceneManager().LoadSceneAndWait(first, p) != nullptr && SceneName() == kLobbyScene;
}

// The lobby's templates (kept across scenes, as its manager is) and its manager with the control panel.
DemoLobby* MakeLobby(int port)
{
    auto* seat = sr::New<S::GameObject>(sr::Str("seat"));
    Add<N::NetworkIdentity>(seat)->SetRuntimeAssetId(N::NetworkAssetId::FromHex(sr::Str("6c6f626279")));
    auto* seatPlayer = Add<N::NetworkLobbyPlayer>(seat);
    auto* pawn = sr::New<S::GameObject>(sr::Str("pawn"));
    Add<N::NetworkIdentity>(pawn)->SetRuntimeAssetId(N::NetworkAssetId::FromHex(sr::Str("7061776e")));
    Add<PawnView>(pawn);
    auto* holder = sr::New<S::GameObject>(sr::Str("network"));
    auto* lobby = Add<DemoLobby>(holder);
    Add<N::NetworkManagerHUD>(holder);
    Add<TitleView>(holder);
    for (S::GameObject* go : {seat, pawn, holder})
        S::Object::DontDestroyOnLoad(go);
    lobby->set_lobbySceneName(sr::Str(kLobbyScene));
    lobby->set_gameSceneName(sr::Str(kGameScene));
    lobby->m_LobbyPlayerTemplate = seatPlayer;
    lobby->m_GamePlayerTemplate = pawn;
    lobby->m_MaxLobbyPlayers = 4;
    lobby->set_serverPort(port);
    lobby->set_serverAddress(sr::Str("127.0.0.1"));
    UseScaledTimeouts(lobby);
    return lobby;
}

// The lobby players this side knows of, and how many are ready.
int32_t Seats(DemoLobby* lobby, int32_t* ready = nullptr)
{
    int32_t seats = 0;
    for (int32_t i = 0; i < lobby->get_lobbySlots()->get_Length(); ++i)
        if (N::NetworkLobbyPlayer* player = (*lobby->get_lobbySlots())[i]; S::Object::op_Implicit(player))
        {
            ++seats;
            if (ready != nullptr && player->get_playerReady())
                ++*ready;
        }
    return seats;
}

N::NetworkLobbyPlayer* OwnSeat(DemoLobby* lobby)
{
    for (int32_t i = 0; i < lobby->get_lobbySlots()->get_Length(); ++i)
        if (N::NetworkLobbyPlayer* player = (*lobby->get_lobbySlots())[i]; S::Object::op_Implicit(player) && player->get_isLocalPlayerObject())
            return player;
    return nullptr;
}

// The game players this side shows, and whether its own local player is one of them.
int32_t Pawns(bool& ownAmong)
{
    ownAmong = false;
    int32_t pawns = 0;
    auto* found = S::Object::FindObjectsOfType(sr::TypeObjectOf(sr::ClassOf<PawnView>()));
    for (int32_t i = 0; found != nullptr && i < found->get_Length(); ++i)
        if (auto* view = sr::As<PawnView>((*found)[i]))
            if (auto* identity = Get<N::NetworkIdentity>(view->get_gameObject()); identity != nullptr && identity->get_objectId().m_Value != 0)
            {
                ++pawns;
                ownAmong = ownAmong || identity->get_isLocalPlayerObject();
            }
    return pawns;
}

// Clicks the own lobby player's ready button (its panel: a column per slot, the button the second row).
void ClickReady(DemoLobby* lobby)
{
    N::NetworkLobbyPlayer* own = OwnSeat(lobby);
    Click(100.0f + 100.0f * float(own->get_lobbySlot()) + 45, 235);
}

// The brightest grey of a place of a picture (its pixels are the GUI's points from the top left); -1 unread.
int Brightest(const std::string& png, int x, int y, int width, int height)
{
    png_image image;
    std::vector<uint8_t> pixels;
    if (!HeadlessTool::ReadPNG(png.c_str(), image, pixels))
        return -1;
    int brightest = -1;
    for (int row = y; row < y + height && row < int(image.height); ++row)
        for (int column = x; column < x + width && column < int(image.width); ++column)
        {
            const uint8_t* p = &pixels[(size_t(row) * image.width + size_t(column)) * 4];
            brightest = std::max(brightest, (p[0] + p[1] + p[2]) / 3);
        }
    return brightest;
}

// Both sides, on the lobby's picture: the other lobby player's panel shows over
// the lobby's box, its label's text as bright as that of the lobby's own button.
void CheckPanelsOverTheBox(DemoLobby* lobby, const std::string& png)
{
    N::NetworkLobbyPlayer* other = nullptr;
    for (int32_t i = 0; i < lobby->get_lobbySlots()->get_Length(); ++i)
        if (N::NetworkLobbyPlayer* player = (*lobby->get_lobbySlots())[i]; S::Object::op_Implicit(player) && !player->get_isLocalPlayerObject())
            other = player;
    const int label = other != nullptr ? Brightest(png, 100 + 100 * other->get_lobbySlot(), 200, 90, 20) : -1;
    const int button = Brightest(png, 100, 300, 120, 20);
    Check(label >= 0 && button >= 0 && label >= button - 16, "the other lobby player's panel over the lobby's box: its label at grey " +
                                                                 std::to_string(label) + ", the lobby's button's text at " + std::to_string(button));
}

// Both sides: in the game scene with both game players, its own among them, then its picture.
bool InTheGame(const std::string& png)
{
    bool own = false;
    const bool ok = Until("the game scene with both players", [&] { return SceneName() == kGameScene && Pawns(own) == 2 && own; });
    if (ok)
        Say("ok: in scene " + SceneName() + " with " + std::to_string(Pawns(own)) + " game players, its own among them");
    Frame(png);
    return ok;
}

// ---- host

int RunHost(DemoLobby* lobby, const std::vector<std::string>& args, const std::string& out)
{
    Frame();
    // The control panel's host button.
    Click(110, 50);
    if (!Until("hosting with its lobby player", [&] { return N::NetworkServer::get_active() && OwnSeat(lobby) != nullptr; }))
        return 1;
    Say("ok: the host button hosts on 127.0.0.1:" + std::to_string(lobby->get_serverPort()) + " with lobby player " + std::to_string(OwnSeat(lobby)->get_lobbySlot()));
    std::vector<std::string> clientArgs = args;
    clientArgs.insert(clientArgs.end(), {"-client", std::to_string(lobby->get_serverPort())});
    const pid_t child = StartInstance(clientArgs);
    int32_t ready = 0;
    bool ok = Until("the client's lobby player ready", [&] {
        ready = 0;
        return Seats(lobby, &ready) == 2 && ready == 1;
    });
    if (ok)
    {
        Say("ok: two lobby players, the client's ready: the game waits for every player");
        Frame(out + "/host-lobby.png");
        CheckPanelsOverTheBox(lobby, out + "/host-lobby.png");
        Check(SceneName() == kLobbyScene, "still in the lobby with one player of two ready");
        ClickReady(lobby);
        ok = InTheGame(out + "/host-arena.png");
    }
    // Serves until the client has checked and gone.
    Check(AwaitInstance(child, [] { Frame(); }), "the client process ended with its checks passed");
    lobby->HaltHost();
    Frame();
    return ok ? 0 : 1;
}

// ---- client

int RunClient(DemoLobby* lobby, const std::string& out)
{
    Frame();
    // The control panel's client button, to the address in its field.
    Click(60, 74);
    int32_t ready = 0;
    bool ok = Until("connected with both lobby players", [&] { return lobby->ClientIsConnected() && Seats(lobby) == 2 && OwnSeat(lobby) != nullptr; });
    if (ok)
    {
        Say("ok: the client button joins 127.0.0.1:" + std::to_string(lobby->get_serverPort()) + " as lobby player " +
            std::to_string(OwnSeat(lobby)->get_lobbySlot()));
        Frame(out + "/client-lobby.png");
        CheckPanelsOverTheBox(lobby, out + "/client-lobby.png");
        ClickReady(lobby);
        ok = Until("its own player ready", [&] {
            ready = 0;
            Seats(lobby, &ready);
            return OwnSeat(lobby)->get_playerReady();
        });
        ok = ok && InTheGame(out + "/client-arena.png");
    }
    lobby->HaltClient();
    // The transport's own thread sends the disconnect: it gets a moment.
    const auto until = std::chrono::steady_clock::now() + Scaled(std::chrono::milliseconds(300));
    while (std::chrono::steady_clock::now() < until)
        Frame();
    return ok ? 0 : 1;
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    DemoWindow::Options o;
    if (!DemoWindow::Parse(argc, argv, "sedge-netlobby", o))
        return 2;
    g_Who = o.clientPort != 0 ? "client" : "host";
    o.out = std::filesystem::absolute(o.out).string();
    SedgeView window;
    HeadlessTool::BuiltinResources resources;
    HeadlessTool::Objects objects;
    g_Device = DemoWindow::Start(argc, argv, o, "sedge-netlobby", o.clientPort != 0 ? "Sedge lobby: client" : "Sedge lobby: host", kWidth, kHeight,
        window,
        [] {
            sr::Image* image = sr::GetOrCreateImage(kAssembly);
            sr::DefineClass<PawnView, S::MonoBehaviour>(image, "NetLobby", "PawnView").Method<&PawnView::OnGUI>("OnGUI");
            sr::DefineClass<TitleView, S::MonoBehaviour>(image, "NetLobby", "TitleView").Method<&TitleView::OnGUI>("OnGUI");
            sr::DefineClass<DemoLobby, N::NetworkLobbyManager>(image, "NetLobby", "DemoLobby");
        },
        {S::kCoreModuleAssembly, S::kTextRenderingModuleAssembly, S::kIMGUIModuleAssembly, kAssembly}, resources, objects);
    if (g_Device == nullptr)
        return 1;
    // The host writes the scenes once, for both.
    const std::string scenes = o.out + "/scenes";
    if (o.clientPort == 0 && !WriteScenes(scenes))
        return 1;
    SetManagerInstance(kRenderSettings, objects.Make<RenderSettings>());
    SetDeadline(40);
    int code = 1;
    if (!LoadLobbyScene(scenes, objects))
        Check(false, "the lobby scene loaded");
    else
    {
        DemoLobby* lobby = MakeLobby(o.clientPort != 0 ? o.clientPort : FreeUdpPort());
        code = o.clientPort != 0 ? RunClient(lobby, o.out) : RunHost(lobby, o.args, o.out);
    }
    N::NetworkServer::Shutdown();
    N::NetworkClient::ShutdownAll();
    N::NetworkTransport::Shutdown();
    DestroyPreloadManager();
    GetSceneManager().DestroyWorld();
    objects.Destroy();
    const bool clean = HeadlessTool::StopEngine();
    HeadlessTool::CloseToolWindow(window);
    if (code == 0 && g_Failures == 0 && clean)
        Say("all checks passed");
    return code == 0 && g_Failures == 0 && clean ? 0 : 1;
}
