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
// fires through NetworkAnimator by turns every second. The host numbers the
// sends of both synchronisations and tells the client, after each, the
// numbers sent so far, on the states' own channel, so the word of a send
// never arrives before the send. The client shows what it received (the
// child smoothed towards it: at every fixed step the client checks the child
// went the blend's share of the way to the pose it received) and reports it
// to the host at every send interval with the numbers it had heard of. The
// host checks each report against what it sent and set, judged by what the
// client had received rather than by either clock, so a loaded machine's
// slow frames cannot fail it: the object at a pose the host sent (within the
// move threshold), the newest the client had heard of or newer, and no older
// than the one reported before; the child's received pose likewise; the
// animator's state and Speed among the host's since ten sends before the
// newest the client had heard of. The host checks its own side on its own
// clock: every send carries the pose of its frame, and one follows the last
// within two send intervals and its longest frame while the object moves.
// The host moves the object only once the client shows it. Each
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
// The child's smoothing: the share of the way to its received pose at each fixed step.
constexpr float kChildBlend = 0.5f;
// How old the animator's values the client shows may be, in the object's sends
// before the newest the client had heard of.
constexpr int kFreshSends = 10;
constexpr int16_t kReport = 70, kDone = 71, kShown = 72, kSent = 73;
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
    childSync->set_movementBlend(kChildBlend);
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

// The client's check of the child's smoothing around each fixed step: from
// where it was, the blend's share of the way to the pose it had received.
struct SmoothingProbe
{
    static inline N::NetworkTransformChild* s_Sync = nullptr;
    static inline int s_Steps = 0, s_Off = 0;
    static inline float s_Worst = 0;
    S::Vector3 from{}, target{};
    bool moving = false;

    static SmoothingProbe Before()
    {
        SmoothingProbe probe;
        if (s_Sync != nullptr && S::Object::op_Implicit(s_Sync) && s_Sync->get_child() != nullptr)
        {
            probe.from = s_Sync->get_child()->get_localPosition();
            probe.target = s_Sync->get_targetPosition();
            probe.moving = s_Sync->get_lastReceiveTime() > 0;
        }
        return probe;
    }
    void After() const
    {
        if (!moving || !S::Object::op_Implicit(s_Sync) || s_Sync->get_child() == nullptr)
            return;
        const S::Vector3 expected = S::Vector3::Lerp(from, target, kChildBlend);
        const float off = Distance(s_Sync->get_child()->get_localPosition(), expected);
        ++s_Steps;
        s_Worst = std::max(s_Worst, off);
        if (off > 1e-5f && s_Off++ == 0)
            Check(false, "the child's fixed step went " + std::to_string(off) + " off the blend's share of the way to its received pose");
    }
};

// One engine frame with the fixed steps due, then the window's picture (written to `png` when given).
void Frame(const std::string& png = {})
{
    if (TimeManager* time = GetTimeManagerPtr())
    {
        time->UpdateFrameTime();
        while (time->TakeFixedStep())
        {
            const SmoothingProbe probe = SmoothingProbe::Before();
            GetFixedBehaviourManager().Update();
            probe.After();
        }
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

// The animator's values of each host frame, with the number of the object's sends made by then.
struct Pose
{
    int sends;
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
// The poses a synchronisation sent, numbered from 1; the newest kept however
// long the object rests, and the last hundred (five seconds of sends) before it.
struct Sent
{
    S::Vector3 position;
    int number;
};
struct Sends
{
    std::deque<Sent> sent;
    int lastShown = 0;
    std::set<int> shown;

    int Newest() const { return sent.empty() ? 0 : sent.back().number; }
    // A send noticed in what the synchronisation recorded as sent (a new pose): true when it is one.
    bool Notice(S::Vector3 position)
    {
        if (!sent.empty() && Distance(sent.back().position, position) == 0)
            return false;
        sent.push_back({position, Newest() + 1});
        while (sent.size() > 100)
            sent.pop_front();
        return true;
    }
    // The client shows `position` having heard of `heard` sends: it is the newest
    // send at that pose, no older than the one heard of nor the one shown before.
    void Judge(const std::string& which, const char* what, S::Vector3 position, int heard)
    {
        const Sent* match = nullptr;
        for (const Sent& one : sent)
            if (Distance(one.position, position) <= kMoveThreshold)
                match = &one;
        if (match == nullptr)
        {
            Check(false, which + what + " is at no pose the host sent");
            return;
        }
        if (match->number < heard || match->number < lastShown)
            Check(false, which + what + " shows send " + std::to_string(match->number) + " after the word of send " + std::to_string(heard) +
                             " and send " + std::to_string(lastShown) + " shown before");
        lastShown = match->number;
        shown.insert(match->number);
    }
};
Sends g_Sent, g_ChildSent;
S::Vector3 g_FirstReported{}, g_LastReported{};

void OnReport(N::NetworkMessage* message)
{
    // The object rests after the reports wanted; later ones are not checked.
    if (g_Reports >= kReportsWanted)
        return;
    N::NetworkReader* reader = message->m_Reader;
    S::Vector3 mover, target;
    for (float* f : {&mover.x, &mover.y, &mover.z, &target.x, &target.y, &target.z})
        *f = reader->ReadSingle();
    const int32_t state = reader->ReadInt32();
    const float speed = reader->ReadSingle();
    const int heard = reader->ReadInt32(), heardChild = reader->ReadInt32();
    const std::string which = "report " + std::to_string(g_Reports) + ": ";
    g_Sent.Judge(which, "the object", mover, heard);
    g_ChildSent.Judge(which, "the child's received pose", target, heardChild);
    // The animator's values among the host's since ten sends before the newest heard of.
    bool stateSeen = false, speedSeen = false;
    for (const Pose& pose : g_Poses)
        if (pose.sends >= heard - kFreshSends)
        {
            stateSeen = stateSeen || pose.state == state;
            speedSeen = speedSeen || pose.speed == speed;
        }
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
    auto* childSync = sr::As<N::NetworkTransformChild>(mover->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkTransformChild>())));
    auto* writer = sr::New<N::NetworkWriter>();
    int32_t lastBeat = 0;
    mover->get_transform()->set_position(MoverAt(0));
    arm->set_localPosition(ArmAt(0));
    N::NetworkServer::Spawn(mover, MoverAsset());

    // Still at its start pose until the client shows the object, then moving.
    double start = -1;
    // The pose set for the frame just run, when the last send went and the longest frame since (the host's clock).
    S::Vector3 setMover = MoverAt(0), setArm = ArmAt(0);
    double lastSendAt = -1;
    float longestFrame = 0;
    bool sendsLate = false;
    auto move = [&] {
        // A send of the last frame shows in what the synchronisation recorded as sent: the pose of that frame.
        const bool sent = g_Sent.Notice(sync->m_LastSentPosition);
        const bool childSent = g_ChildSent.Notice(childSync->m_LastSentPosition);
        if ((sent && Distance(sync->m_LastSentPosition, setMover) > kMoveThreshold) ||
            (childSent && Distance(childSync->m_LastSentPosition, setArm) > kMoveThreshold))
            Check(false, "send " + std::to_string(g_Sent.Newest()) + " is not the pose of its frame");
        // While the object moves a send is due every interval; under load at most a frame later.
        longestFrame = std::max(longestFrame, S::Time::get_deltaTime());
        if (sent || lastSendAt < 0)
        {
            lastSendAt = start < 0 ? -1 : Now();
            longestFrame = 0;
        }
        else if (!sendsLate && Now() - lastSendAt > 2 * kInterval + longestFrame)
        {
            sendsLate = true;
            Check(false, "no send in " + std::to_string(Now() - lastSendAt) + " s of the moving object (the longest frame " + std::to_string(longestFrame) + " s)");
        }
        // The client hears the numbers sent so far after the sends, on their channel.
        if (sent || childSent)
            for (auto* connection : *N::NetworkServer::get_connections())
                if (connection != nullptr && connection != own->get_connection())
                {
                    writer->BeginMessage(kSent);
                    writer->WriteInt32(g_Sent.Newest());
                    writer->WriteInt32(g_ChildSent.Newest());
                    writer->EndMessage();
                    connection->SendWriter(writer, sync->NetworkChannel());
                }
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
        setMover = MoverAt(t);
        setArm = ArmAt(t);
        g_Poses.push_back({g_Sent.Newest(), animator->GetCurrentAnimatorStateInfo(0).get_fullPathHash(), animator->GetFloat(sr::Str("Speed"))});
        while (g_Poses.size() > 1 && g_Poses[1].sends < g_Sent.Newest() - 2 * kFreshSends)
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
        char line[240];
        std::snprintf(line, sizeof line, "%d reports, one every send interval: the object showed %d of the host's %d sends, the child received %d of %d, in order, each the newest heard of or newer",
            g_Reports, int(g_Sent.shown.size()), g_Sent.Newest(), int(g_ChildSent.shown.size()), g_ChildSent.Newest());
        Say(line);
    }
    // The object rests for a few send intervals, so nothing is left to send when the client goes;
    // its animator's synchronisation stops, since it sends the parameters at every interval.
    animatorSync->set_enabled(false);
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
// The numbers of the object's and the child's sends the host had made, as the client last heard them.
int g_Heard = 0, g_HeardChild = 0;
void OnConnected(N::NetworkMessage* message) { N::ClientSpawnRegistry::SendReady(message->m_Connection); }
void OnDone(N::NetworkMessage*) { g_Done = true; }
void OnSent(N::NetworkMessage* message)
{
    g_Heard = std::max(g_Heard, message->m_Reader->ReadInt32());
    g_HeardChild = std::max(g_HeardChild, message->m_Reader->ReadInt32());
}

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
    client->RegisterHandler(kSent, N::NetworkMessageDelegate::New<&OnSent>());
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
    {
        Say("ok: the host's object arrived and moves");
        SmoothingProbe::s_Sync = sr::As<N::NetworkTransformChild>(
            ShownMover()->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<N::NetworkTransformChild>())));
    }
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
            const S::Vector3 target = SmoothingProbe::s_Sync->get_targetPosition();
            writer->BeginMessage(kReport);
            for (float f : {mover.x, mover.y, mover.z, target.x, target.y, target.z})
                writer->WriteSingle(f);
            auto* animator = sr::As<S::Animator>(sync->get_gameObject()->GetComponent(sr::TypeObjectOf(sr::ClassOf<S::Animator>())));
            writer->WriteInt32(animator->GetCurrentAnimatorStateInfo(0).get_fullPathHash());
            writer->WriteSingle(animator->GetFloat(sr::Str("Speed")));
            writer->WriteInt32(g_Heard);
            writer->WriteInt32(g_HeardChild);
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
    Check(SmoothingProbe::s_Steps > 0 && SmoothingProbe::s_Off == 0,
        "the child went the blend's share of the way to its received pose at each of " + std::to_string(SmoothingProbe::s_Steps) +
            " fixed steps (at most " + std::to_string(SmoothingProbe::s_Worst) + " off)");
    SmoothingProbe::s_Sync = nullptr;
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
