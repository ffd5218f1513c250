// sedge-netsync: a moving object and its child kept in step between two
// processes on 127.0.0.1, each drawing them in a window of its own.
//   sedge-netsync [-shaders <folder>] [-resources <folder>] [-window] <output folder>   the host
//   ... -client PORT                                                                   the client (started by the host)
//   ... -client-after SECONDS        the host starts the client late, its object resting at the start pose meanwhile
// The host (a server with its own client) moves the object on a circle of
// radius 3 at 3 units a second, turning it, and its child on a circle of
// radius 1 about it; NetworkTransform sends the object's pose, and
// NetworkTransformChild the child's, 20 times a second. The object's animator
// has a float "Speed" the host sets every frame (sent by NetworkAnimator as an
// auto-sent parameter) and two states, Idle and Wave, whose triggers the host
// fires through NetworkAnimator by turns every second. The client shows what
// it received (the child smoothed towards it) and reports it to the host at
// every send interval with the time it read it (both processes read the same
// clock); the host checks each report against what it sent and set: the
// object within the move threshold of a pose it sent, no older than the one
// reported before, and which the host's object left at most ten send
// intervals before; the smoothed child (its place on the object) within its
// travel in one send interval of a host pose of the last ten intervals; the animator's state and Speed the host's of that
// time. The host moves the object only once the client shows it. Each
// process writes its window's picture (host.png, client.png; the host's when
// the client's report of its own arrives) and gives up 30 seconds after its
// engine started. The host writes the built-in resources once, into the
// output folder, for both.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <set>
#include <filesystem>
#include <string>

#include "Classes/ShellWindow.h"
#include "Modules/Animation/AnimationModuleRegistration.h"
#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/IMGUI/GUIManager.h"
#include "Modules/VNET/ScriptBindings/Tests/LoopbackPort.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Transform.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/NetworkingModule/ClientSpawnRegistry.h"
#include "ScriptAPI/NetworkingModule/NetworkClient.h"
#include "ScriptAPI/NetworkingModule/NetworkConnection.h"
#include "ScriptAPI/NetworkingModule/NetworkAnimator.h"
#include "ScriptAPI/NetworkingModule/NetworkIdentity.h"
#include "ScriptAPI/NetworkingModule/NetworkMessages.h"
#include "ScriptAPI/NetworkingModule/NetworkServer.h"
#include "ScriptAPI/NetworkingModule/NetworkTransform.h"
#include "ScriptAPI/NetworkingModule/NetworkTransformChild.h"
#include "ScriptAPI/NetworkingModule/NetworkTransportInterface.h"
#include "ScriptAPI/NetworkingModule/NetworkWriter.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Tools/Common/HeadlessGUI.h"
#include "Tools/Common/HeadlessTool.h"
#include "Tools/Common/HeadlessWindow.h"
#include "Tools/NetDemo/DemoProcess.h"
#include "Tools/NetDemo/DemoWindow.h"

namespace S = SedgeEngine;
namespace N = SedgeEngine::Networking;
using namespace DemoProcess;

namespace
{
constexpr int32_t kWidth = 640;
constexpr int32_t kHeight = 480;
constexpr const char* kAssembly = "SedgeNetSync.dll";
constexpr float kInterval = 0.05f;
constexpr float kMoveThreshold = 0.001f;
// The child's travel in one send interval (it moves 2 units a second).
constexpr float kChildTolerance = 0.1f;
// How old what the client shows may be: ten send intervals, so slow frames
// of a loaded machine pass while a stalled synchronisation does not.
constexpr double kFresh = 10 * kInterval;
constexpr int16_t kReport = 70, kDone = 71, kShown = 72;
constexpr int kReportsWanted = 60;
constexpr int kPictureReport = 30;

N::NetworkAssetId MoverAsset() { return N::NetworkAssetId::FromHex(sr::Str("5e1d0b1ec7000001")); }

int32_t StateHash(const char* name) { return S::Animator::StringToHash(sr::Str(name)); }

// The animator's controller: a float "Speed" and two states, each entered by its trigger.
AnimatorController* g_Controller = nullptr;

template<class T>
T* Add(S::GameObject* go)
{
    return sr::As<T>(go->AddComponent(sr::TypeObjectOf(sr::ClassOf<T>())));
}

// Draws the object and its child as boxes (60 pixels a unit, the origin at the
// window's middle) under a line of their numbers.
struct SyncView : S::MonoBehaviour
{
    static inline std::string s_Title;
    S::Transform* m_Child = nullptr;
    S::Animator* m_Animator = nullptr;

    static S::Rect At(S::Vector3 p, float size)
    {
        return S::Rect{kWidth / 2.0f + p.x * 60 - size / 2, kHeight / 2.0f - p.y * 60 - size / 2, size, size};
    }
    void OnGUI()
    {
        const S::Vector3 p = get_transform()->get_position();
        char line[160];
        std::snprintf(line, sizeof line, "%s  object (%.2f, %.2f)", s_Title.c_str(), p.x, p.y);
        std::string text = line;
        S::GUI::Box(At(p, 64), sr::Str("object"));
        if (m_Child != nullptr)
        {
            const S::Vector3 c = m_Child->get_position();
            std::snprintf(line, sizeof line, "  child (%.2f, %.2f)", c.x, c.y);
            text += line;
            S::GUI::Box(At(c, 48), sr::Str("child"));
        }
        S::GUI::Label(S::Rect{10, 10, 620, 20}, sr::Str(text.c_str()));
        if (m_Animator != nullptr)
        {
            const bool waving = m_Animator->GetCurrentAnimatorStateInfo(0).get_fullPathHash() == StateHash("Wave");
            std::snprintf(line, sizeof line, "animator: state %s, Speed %.2f", waving ? "Wave" : "Idle", m_Animator->GetFloat(sr::Str("Speed")));
            S::GUI::Label(S::Rect{10, 30, 620, 20}, sr::Str(line));
            const S::Rect box = At(get_transform()->get_position(), 64);
            S::GUI::Box(S::Rect{box.m_XMin + 68, box.m_YMin + 20, 56, 24}, sr::Str(waving ? "Wave" : "Idle"));
        }
    }
};

// The object with its identity, transform synchronisation, the child and its synchronisation, and the view.
S::GameObject* MakeMover()
{
    auto* go = sr::New<S::GameObject>(sr::Str("mover"));
    Add<N::NetworkIdentity>(go);
    auto* sync = Add<N::NetworkTransform>(go);
    sync->set_syncSource(N::TransformSyncSource::SyncTransform);
    sync->set_sendInterval(kInterval);
    sync->set_rotationAxes(N::SyncedRotationAxes::AxisZ);
    sync->set_moveThreshold(kMoveThreshold);
    auto* arm = sr::New<S::GameObject>(sr::Str("arm"));
    arm->get_transform()->SetParent(go->get_transform(), false);
    auto* childSync = Add<N::NetworkTransformChild>(go);
    childSync->set_sendInterval(kInterval);
    childSync->set_rotationAxes(N::SyncedRotationAxes::AxisZ);
    childSync->set_moveThreshold(kMoveThreshold);
    childSync->set_child(arm->get_transform());
    auto* animator = Add<S::Animator>(go);
    NativeOrNull<::Animator>(animator)->SetRuntimeAnimatorController(g_Controller);
    auto* animatorSync = Add<N::NetworkAnimator>(go);
    animatorSync->set_targetAnimator(animator);
    animatorSync->SetAutoSend(0, true);
    auto* view = Add<SyncView>(go);
    view->m_Child = arm->get_transform();
    view->m_Animator = animator;
    return go;
}
S::GameObject* SpawnMover(S::Vector3, N::NetworkAssetId) { return MakeMover(); }
void UnspawnMover(S::GameObject* go) { S::Object::DestroyImmediate(go, false); }

// Where the host puts the object and its child at time t.
S::Vector3 MoverAt(double t) { return S::Vector3{float(3 * std::cos(t)), float(3 * std::sin(t)), 0}; }
S::Vector3 ArmAt(double t) { return S::Vector3{float(std::cos(2 * t)), float(std::sin(2 * t)), 0}; }

float Distance(S::Vector3 a, S::Vector3 b) { return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z)); }

GfxDevice* g_Device = nullptr;

// One engine frame with the fixed steps due, then the window's picture (written to `png` when given).
void Frame(const std::string& png = {})
{
    if (TimeManager* time = GetTimeManagerPtr())
    {
        time->UpdateFrameTime();
        while (time->TakeFixedStep())
            GetFixedBehaviourManager().Update();
    }
    GetBehaviourManager().Update();
    UpdateAnimators(S::Time::get_deltaTime());
    if (DelayedCallManager* calls = GetDelayedCallManagerPtr())
        calls->Update(kRunDynamicFrameRate | kEndOfFrame);
    if (!DemoWindow::Draw(*g_Device, png))
        Check(false, "the picture " + png);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

bool Until(const std::string& what, const std::function<bool()>& done) { return FramesUntil(what, done, [] { Frame(); }); }

double Now() { return S::Time::get_time(); }
// The machine's clock, the same in both processes.
double Steady() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// ---- host

struct Pose
{
    double time;
    S::Vector3 mover, arm;
    int32_t state;
    float speed;
};
std::deque<Pose> g_Poses;
int g_Reports = 0;
bool g_Shown = false;
bool g_WaveReported = false, g_IdleReported = false;
std::set<float> g_SpeedsReported;
bool g_PictureDue = false;
void OnShown(N::NetworkMessage*) { g_Shown = true; }
double g_WorstAge = 0;
// The poses the object's synchronisation sent, numbered.
struct Sent
{
    double time;
    S::Vector3 position;
    int number;
};
std::deque<Sent> g_Sent;
int g_LastShown = 0;
std::set<int> g_SendsShown;
float g_WorstArm = 0;
S::Vector3 g_FirstReported{}, g_LastReported{};

void OnReport(N::NetworkMessage* message)
{
    // The object rests after the reports wanted; later ones are not checked.
    if (g_Reports >= kReportsWanted)
        return;
    const double at = message->m_Reader->ReadDouble();
    S::Vector3 mover, arm;
    for (float* f : {&mover.x, &mover.y, &mover.z, &arm.x, &arm.y, &arm.z})
        *f = message->m_Reader->ReadSingle();
    const int32_t state = message->m_Reader->ReadInt32();
    const float speed = message->m_Reader->ReadSingle();
    const std::string which = "report " + std::to_string(g_Reports) + ": ";
    // The newest pose the host sent that the client's object shows.
    const Sent* shown = nullptr;
    for (const Sent& sent : g_Sent)
        if (Distance(sent.position, mover) <= kMoveThreshold)
            shown = &sent;
    if (shown == nullptr)
        Check(false, which + "the object is at no pose the host sent");
    else
    {
        // How long before the report the host's object left the pose shown (0 while it is still there).
        double leftAt = at;
        for (auto pose = g_Poses.rbegin(); pose != g_Poses.rend(); ++pose)
        {
            if (pose->time > at)
                continue;
            if (Distance(pose->mover, mover) <= kMoveThreshold)
                break;
            leftAt = pose->time;
        }
        const double age = at - leftAt;
        g_WorstAge = std::max(g_WorstAge, age);
        if (age > kFresh || shown->number < g_LastShown)
            Check(false, which + "the object shows send " + std::to_string(shown->number) + ", a pose the host left " + std::to_string(age) +
                             " s before, after send " + std::to_string(g_LastShown));
        g_LastShown = shown->number;
        g_SendsShown.insert(shown->number);
    }
    // The smoothed child near one of the host's fresh poses; the animator's values among them.
    float bestArm = 1e9f;
    bool stateSeen = false, speedSeen = false;
    for (const Pose& pose : g_Poses)
        if (at - pose.time <= kFresh)
        {
            bestArm = std::min(bestArm, Distance(pose.arm, arm));
            stateSeen = stateSeen || pose.state == state;
            speedSeen = speedSeen || pose.speed == speed;
        }
    g_WorstArm = std::max(g_WorstArm, bestArm);
    if (bestArm > kChildTolerance)
        Check(false, which + "the child is off by " + std::to_string(bestArm));
    if (!stateSeen || !speedSeen)
        Check(false, which + "animator state " + std::to_string(state) + " or Speed " + std::to_string(speed) + " is not the host's");
    (state == StateHash("Wave") ? g_WaveReported : g_IdleReported) = true;
    g_SpeedsReported.insert(speed);
    if (g_Reports++ == 0)
        g_FirstReported = mover;
    g_PictureDue = g_PictureDue || g_Reports == kPictureReport;
    g_LastReported = mover;
}

int RunHost(const std::vector<std::string>& args, int clientAfter, const std::string& out)
{
    N::NetworkServer::RegisterHandler(kReport, N::NetworkMessageDelegate::New<&OnReport>());
    N::NetworkServer::RegisterHandler(kShown, N::NetworkMessageDelegate::New<&OnShown>());
    const int port = FreeUdpPort();
    N::NetworkServer::Configure(ScaledConnectionConfig(), 8);
    if (!N::NetworkServer::Listen(sr::Str("127.0.0.1"), port))
    {
        Check(false, "listening on 127.0.0.1:" + std::to_string(port));
        return 1;
    }
    Say("listening on 127.0.0.1:" + std::to_string(port));
    N::NetworkClient* own = N::ClientSpawnRegistry::ConnectInProcess();
    N::ClientSpawnRegistry::SendReady(own->get_connection());
    S::GameObject* mover = MakeMover();
    S::Transform* arm = mover->get_transform()->GetChild(0);
    auto* animator = sr::As<S::Animator>(mover->GetComponent(sr::TypeObjectOf(sr::ClassOf<S::Animator>())));
    auto* animatorSync = sr::As<N::NetworkAnimator>(mover->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkAnimator>())));
    auto* sync = sr::As<N::NetworkTransform>(mover->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkTransform>())));
    int32_t lastBeat = 0;
    mover->get_transform()->set_position(MoverAt(0));
    arm->set_localPosition(ArmAt(0));
    N::NetworkServer::Spawn(mover, MoverAsset());

    // Still at its start pose until the client shows the object, then moving.
    double start = -1;
    auto move = [&] {
        // A send of the last frame shows in what the synchronisation recorded as sent.
        if (g_Sent.empty() || Distance(g_Sent.back().position, sync->m_LastSentPosition) > 0)
            g_Sent.push_back({Steady(), sync->m_LastSentPosition, g_Sent.empty() ? 1 : g_Sent.back().number + 1});
        // A send goes two seconds after the next one replaced it (the client may
        // show it until then); the newest stays however long the object rests.
        while (g_Sent.size() > 1 && g_Sent[1].time < Steady() - 2)
            g_Sent.pop_front();
        const double t = start < 0 ? 0 : Now() - start;
        mover->get_transform()->set_position(MoverAt(t));
        mover->get_transform()->set_localEulerAngles(S::Vector3{0, 0, float(t * 40)});
        arm->set_localPosition(ArmAt(t));
        // Speed follows a wave; every second the other state's trigger is fired to the clients.
        animator->SetFloat(sr::Str("Speed"), float(1 + std::sin(3 * t)));
        if (int32_t(t) != lastBeat)
        {
            lastBeat = int32_t(t);
            animatorSync->FireTrigger(sr::Str(lastBeat % 2 ? "Wave" : "Idle"));
        }
        g_Poses.push_back({Steady(), MoverAt(t), ArmAt(t), animator->GetCurrentAnimatorStateInfo(0).get_fullPathHash(),
            animator->GetFloat(sr::Str("Speed"))});
        while (!g_Poses.empty() && g_Poses.front().time < Steady() - 2)
            g_Poses.pop_front();
    };
    const double clientAt = Steady() + clientAfter;
    Until("the client's start", [&] {
        move();
        return Steady() >= clientAt;
    });
    std::vector<std::string> clientArgs = args;
    clientArgs.insert(clientArgs.end(), {"-client", std::to_string(port)});
    const pid_t child = StartInstance(clientArgs);
    bool ok = Until("the client showing the object", [&] {
        move();
        return g_Shown;
    });
    start = Now();
    bool pictured = false;
    ok = ok && Until("the client's reports", [&] {
        move();
        if (g_PictureDue && !pictured)
        {
            Frame(out + "/host.png");
            pictured = true;
        }
        return g_Reports >= kReportsWanted;
    });
    if (ok)
    {
        Check(pictured, "the host's picture");
        Check(Distance(g_FirstReported, g_LastReported) > 1, "the client's object moved");
        Check(g_IdleReported && g_WaveReported && g_SpeedsReported.size() > 10, "the client's animator went through both states and many speeds");
        char line[200];
        std::snprintf(line, sizeof line, "%d reports, one every send interval: the object showed %d of the host's sends (%.1f a second), in order, each left by the host at most %.3f s before (limit %.2f), the child within %.4f (limit %.2f)",
            g_Reports, int(g_SendsShown.size()), (g_Sent.back().number - g_Sent.front().number) / std::max(1e-3, g_Sent.back().time - g_Sent.front().time),
            g_WorstAge, kFresh, g_WorstArm, kChildTolerance);
        Say(line);
    }
    // The object rests for a few send intervals, so nothing is left to send when the client goes.
    const double rest = Now() + 4 * kInterval;
    Until("the object at rest", [&] { return Now() > rest; });
    for (auto* connection : *N::NetworkServer::get_connections())
        if (connection != nullptr && connection != own->get_connection())
            connection->Send(kDone, sr::New<N::NumberMessage>(0));
    Check(AwaitInstance(child, [] { Frame(); }), "the client process ended with its checks passed");
    return 0;
}

// ---- client

bool g_Done = false;
void OnConnected(N::NetworkMessage* message) { N::ClientSpawnRegistry::SendReady(message->m_Connection); }
void OnDone(N::NetworkMessage*) { g_Done = true; }

N::NetworkTransform* ShownMover()
{
    for (auto entry : *N::ClientSpawnRegistry::get_objects())
        if (S::Object::op_Implicit(entry.value))
            if (auto* sync = sr::As<N::NetworkTransform>(entry.value->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkTransform>()))))
                return sync;
    return nullptr;
}

int RunClient(int port, const std::string& out)
{
    g_Who = "client";
    N::ClientSpawnRegistry::RegisterSpawnHandler(MoverAsset(), N::SpawnHandler::New<&SpawnMover>(), N::UnspawnHandler::New<&UnspawnMover>());
    auto* client = sr::New<N::NetworkClient>();
    client->RegisterHandler(N::NetworkMessageType::Connected, N::NetworkMessageDelegate::New<&OnConnected>());
    client->RegisterHandler(kDone, N::NetworkMessageDelegate::New<&OnDone>());
    client->Configure(ScaledConnectionConfig(), 8);
    client->Connect(sr::Str("127.0.0.1"), port);
    // Reports start one send interval after the object and its child were first heard of.
    auto heard = [] {
        N::NetworkTransform* sync = ShownMover();
        auto* child = sync ? sr::As<N::NetworkTransformChild>(sync->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkTransformChild>())))
                           : nullptr;
        return child != nullptr && sync->get_lastReceiveTime() > 0 && child->get_lastReceiveTime() > 0;
    };
    // The host moves the object once it is shown here: a state sent with the
    // spawn may overtake it on the other channel (and be dropped with a warning).
    bool ok = Until("the host's object", [] { return ShownMover() != nullptr; });
    ok = ok && client->Send(kShown, sr::New<N::NumberMessage>(0));
    ok = ok && Until("the host's first moves", heard);
    if (ok)
        Say("ok: the host's object arrived and moves");
    double nextReport = Now() + 3 * kInterval;
    int reports = 0;
    bool pictured = false;
    auto* writer = sr::New<N::NetworkWriter>();
    ok = ok && Until("the host's word that it is done", [&] {
        N::NetworkTransform* sync = ShownMover();
        if (sync == nullptr)
            return true;
        if (Now() >= nextReport)
        {
            nextReport += kInterval;
            const S::Vector3 mover = sync->get_transform()->get_position();
            const S::Vector3 arm = sync->get_transform()->GetChild(0)->get_localPosition();
            writer->BeginMessage(kReport);
            writer->WriteDouble(Steady());
            for (float f : {mover.x, mover.y, mover.z, arm.x, arm.y, arm.z})
                writer->WriteSingle(f);
            auto* animator = sr::As<S::Animator>(sync->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<S::Animator>())));
            writer->WriteInt32(animator->GetCurrentAnimatorStateInfo(0).get_fullPathHash());
            writer->WriteSingle(animator->GetFloat(sr::Str("Speed")));
            writer->EndMessage();
            client->SendWriter(writer, 0);
            // The host pictures its window when this report reaches it.
            if (++reports == kPictureReport)
            {
                Frame(out + "/client.png");
                pictured = true;
            }
        }
        return g_Done;
    });
    Check(ok && pictured, "the client showed the host's object until the host was done");
    client->Disconnect();
    std::this_thread::sleep_for(Scaled(std::chrono::milliseconds(200)));
    client->Shutdown();
    return 0;
}

}

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    DemoWindow::Options o;
    if (!DemoWindow::Parse(argc, argv, "sedge-netsync", o))
        return 2;
    g_Who = o.clientPort != 0 ? "client" : "host";
    SedgeView window;
    HeadlessTool::BuiltinResources resources;
    HeadlessTool::Objects objects;
    g_Device = DemoWindow::Start(argc, argv, o, "sedge-netsync", o.clientPort != 0 ? "Sedge sync: client" : "Sedge sync: host", kWidth, kHeight, window,
        [] {
            S::RegisterAnimationModule(sr::GetOrCreateImage(S::kAnimationModuleAssembly));
            InitializeAnimationModule();
            sr::DefineClass<SyncView, S::MonoBehaviour>(sr::GetOrCreateImage(kAssembly), "NetSync", "SyncView").Method<&SyncView::OnGUI>("OnGUI");
        },
        {S::kCoreModuleAssembly, S::kTextRenderingModuleAssembly, S::kIMGUIModuleAssembly, S::kAnimationModuleAssembly, kAssembly}, resources, objects);
    if (g_Device == nullptr)
        return 1;
    g_Controller = objects.Make<AnimatorController>();
    g_Controller->AddParameter("Speed", 1);
    g_Controller->AddState("Idle", -1, "Idle", true);
    g_Controller->AddState("Wave", -1, "Wave", true);

    HeadlessTool::MakeScreenCamera(objects, kHeight, ColorRGBAf(0.16f, 0.2f, 0.26f, 1.0f));
    SyncView::s_Title = g_Who;
    SetDeadline(30);

    if (o.clientPort != 0)
        RunClient(o.clientPort, o.out);
    else
        RunHost(o.args, o.clientAfter, o.out);
    N::NetworkServer::Shutdown();
    N::NetworkClient::ShutdownAll();
    N::NetworkTransport::Shutdown();
    objects.Destroy();
    const bool clean = HeadlessTool::StopEngine();
    HeadlessTool::CloseToolWindow(window);
    if (g_Failures == 0 && clean)
        Say("all checks passed");
    return g_Failures == 0 && clean ? 0 : 1;
}
