/*
 * Draws debugging aids in the GUI pass. Each control is drawn and read by the same call, so the
 * windows feed their current values in and keep what comes back, pass after pass. The traffic
 * window switches the peer's counters to match its own setting and turns them into text for the
 * screen or the log. The lag window writes its sliders straight into the peer's simulation
 * settings. The two labels only read: one describes the view under the pointer, the other shows
 * the connection state and disables itself once a room is joined.
 */
#include "Network/Views/DebugWindows.h"

#include "Network/RoomLayer/RoomLog.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Rooms/PointerEventForwarder.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/KeyCode.h"
#include "ScriptAPI/CoreModule/Screen.h"
#include "ScriptAPI/CoreModule/Time.h"
#include "ScriptAPI/IMGUIModule/GUIContainers.h"
#include "ScriptAPI/IMGUIModule/GUILayout.h"
#include "ScriptAPI/IMGUIModule/GUISkin.h"
#include "ScriptAPI/IMGUIModule/GUIStyle.h"
#include "ScriptAPI/IMGUIModule/GUIUtility.h"
#include "ScriptAPI/InputLegacyModule/Input.h"

#include <cmath>
#include <cstdio>

namespace Rooms
{
namespace S = SedgeEngine;
using RoomLayer::RoomNetwork;

namespace
{
System::String* Text(const std::string& text) { return sr::Str(text.c_str()); }
}

// ---- Traffic statistics -----------------------------------------------------------------------

void TrafficStatsWindow::Start()
{
    // An x of 0 or less asks for the right edge: on a screen 1280 wide, a 200 wide window starts
    // at 1080. This happens once, so a later change of screen size does not move the window.
    if (WindowRect.m_XMin <= 0)
        WindowRect.m_XMin = static_cast<float>(S::Screen::get_width()) - WindowRect.m_Width;
}

// Hiding the window also sets StatsEnabled, so the counters run on while it is out of sight.
void TrafficStatsWindow::ToggleByKeys(bool tabDown, bool shiftHeld)
{
    if (tabDown && shiftHeld)
    {
        WindowVisible = !WindowVisible;
        StatsEnabled = true;
    }
}

void TrafficStatsWindow::Update() { ToggleByKeys(S::Input::GetKeyDown(S::KeyCode::Tab), S::Input::GetKey(static_cast<S::KeyCode>(304))); }

std::string TrafficStatsWindow::CountingText() const
{
    RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer();
    if (peer == nullptr || !peer->MessageTraffic)
        return "no counters";
    const Realtime::MessageCounters& c = *peer->MessageTraffic;
    // Whole seconds, with 0 raised to 1 because the rates below divide by it. 2500 ms count as 2
    // s, so 45 messages give 22 a second.
    int64_t seconds = peer->CountersElapsedMs() / 1000;
    if (seconds == 0)
        seconds = 1;
    char text[256];
    // Each rate is rounded down by itself, so the parts need not add up to the sum: 5 out and 5 in
    // over 2 s show 2 and 2, while a total of 10 shows 5.
    std::snprintf(text, sizeof(text), "Out %d In %d Sum %d\nin %lld s\nOut %lld In %lld Sum %lld a second", c.MessagesOut(), c.MessagesIn(),
        c.MessagesTotal(), static_cast<long long>(seconds), static_cast<long long>(c.MessagesOut() / seconds),
        static_cast<long long>(c.MessagesIn() / seconds), static_cast<long long>(c.MessagesTotal() / seconds));
    return text;
}

void TrafficStatsWindow::OnGUI()
{
    RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer();
    // The counters follow the wanted state on every pass, shown or not.
    if (peer != nullptr && peer->CountersEnabled() != StatsEnabled)
        peer->SetCountersEnabled(StatsEnabled);
    if (!WindowVisible)
        return;
    TrafficStatsWindow* self = this;
    auto* content = System::Action<int32_t>::FromLambda([self](int32_t id) { self->DrawWindow(id); });
    // The returned rectangle is stored and passed in again on the next pass; otherwise a dragged
    // window would jump back.
    WindowRect = S::GUILayout::Window(WindowNumber, WindowRect, content, sr::Str("Messages (shift+tab)"), nullptr);
}

void TrafficStatsWindow::DrawWindow(int32_t)
{
    // May be null. The toggles and the counting text are drawn all the same, and the parts that
    // read the peer are left out.
    RoomLayer::RoomNetworkPeer* peer = RoomNetwork::Peer();
    S::GUILayout::BeginHorizontal(nullptr);
    ShowButtons = S::GUILayout::Toggle(ShowButtons, sr::Str("buttons"), nullptr);
    ShowHealth = S::GUILayout::Toggle(ShowHealth, sr::Str("health"), nullptr);
    ShowTraffic = S::GUILayout::Toggle(ShowTraffic, sr::Str("traffic"), nullptr);
    S::GUILayout::EndHorizontal();
    const std::string counting = CountingText();
    S::GUILayout::Label(Text(counting), nullptr);
    // The button sits above the sections whose text it logs, so the press is remembered and acted
    // on once they are built.
    bool log = false;
    if (ShowButtons)
    {
        S::GUILayout::BeginHorizontal(nullptr);
        // Only the wanted state changes here; the next OnGUI pass switches the peer's counters to
        // it.
        StatsEnabled = S::GUILayout::Toggle(StatsEnabled, sr::Str("stats on"), nullptr);
        // Button() stands first in the condition so that it is drawn even without a peer.
        if (S::GUILayout::Button(sr::Str("reset"), nullptr) && peer != nullptr)
        {
            peer->ResetCounters();
            // Starts the count afresh at once; if StatsEnabled is off, the next OnGUI pass stops
            // it again.
            peer->SetCountersEnabled(true);
        }
        log = S::GUILayout::Button(sr::Str("to log"), nullptr);
        S::GUILayout::EndHorizontal();
    }
    std::string traffic, health;
    if (ShowTraffic && peer != nullptr)
    {
        S::GUILayout::Label(sr::Str("Traffic:"), nullptr);
        // A direction without counters leaves its heading with nothing after it.
        traffic = "Incoming: " + (peer->IncomingTraffic ? peer->IncomingTraffic->ToText() : std::string()) + "\nOutgoing: " +
                  (peer->OutgoingTraffic ? peer->OutgoingTraffic->ToText() : std::string());
        S::GUILayout::Label(Text(traffic), nullptr);
    }
    if (ShowHealth && peer != nullptr && peer->MessageTraffic)
    {
        S::GUILayout::Label(sr::Str("Health:"), nullptr);
        const Realtime::MessageCounters& c = *peer->MessageTraffic;
        char text[320];
        std::snprintf(text, sizeof(text),
            "longest send gap %d ms, dispatch gap %d ms\nslowest event %d ms (code %d), answer %d ms (op %d)\nround trip %d +/- %d ms, resent %d",
            int32_t(c.LongestSendGapMs), int32_t(c.LongestDispatchGapMs), int32_t(c.SlowestEventCallbackMs), c.SlowestEventCode,
            int32_t(c.SlowestResponseCallbackMs),
            c.SlowestResponseOpCode, peer->SmoothedRtt(), peer->RttVariance(), peer->ResentReliableCount());
        // Copied out of the local buffer because the log line below needs it after this block
        // ends.
        health = text;
        S::GUILayout::Label(Text(health), nullptr);
    }
    // A section that is not shown was not built, so it is logged as an empty line.
    if (log)
        RoomLayer::LogInfo("statistics: " + counting + "\n" + traffic + "\n" + health);
    // A toggle may have removed a section, so the height starts again from 100 instead of staying
    // at that of the longer content.
    if (S::GUI::get_changed())
        WindowRect.m_Height = 100;
    // Comes last so that the controls above get the mouse before the drag does.
    S::GUIContainers::DragWindow();
}

// ---- Network simulation -------------------------------------------------------------------------

void LagSimulationWindow::Start() { SimulatedPeer = RoomNetwork::Peer(); }

void LagSimulationWindow::ApplySettings(float lag, float jitter, float loss)
{
    if (SimulatedPeer == nullptr)
        return;
    Realtime::LinkSimulationSettings& settings = SimulatedPeer->SimulationSettings();
    settings.IncomingLag = settings.OutgoingLag = static_cast<int32_t>(lag);
    settings.IncomingJitter = settings.OutgoingJitter = static_cast<int32_t>(jitter);
    settings.IncomingLoss = settings.OutgoingLoss = static_cast<int32_t>(loss);
}

void LagSimulationWindow::OnGUI()
{
    if (!IsShown)
        return;
    LagSimulationWindow* self = this;
    // The choice is made here because DrawSimulation dereferences SimulatedPeer unchecked. Start
    // looks the peer up once, so one created later is not picked up.
    auto* content = SimulatedPeer == nullptr
                        ? System::Action<int32_t>::FromLambda([](int32_t) { S::GUILayout::Label(sr::Str("No peer to simulate."), nullptr); })
                        : System::Action<int32_t>::FromLambda([self](int32_t id) { self->DrawSimulation(id); });
    WindowArea = S::GUILayout::Window(WindowNumber, WindowArea, content, sr::Str("Lag simulation"), nullptr);
}

void LagSimulationWindow::DrawSimulation(int32_t)
{
    Realtime::PeerFacade& peer = *SimulatedPeer;
    char line[96];
    std::snprintf(line, sizeof(line), "Round trip %d +/- %d ms", peer.SmoothedRtt(), peer.RttVariance());
    S::GUILayout::Label(sr::Str(line), nullptr);
    const bool enabled = peer.SimulationEnabled();
    const bool wanted = S::GUILayout::Toggle(enabled, sr::Str("Simulate"), nullptr);
    // The peer is told only when the toggle moved, not on every pass.
    if (wanted != enabled)
        peer.SetSimulationEnabled(wanted);
    // A reference to the live settings. The sliders start from the incoming values, and the labels
    // show them as they were before this pass's movement.
    const Realtime::LinkSimulationSettings& settings = peer.SimulationSettings();
    S::GUILayout::Label(Text("Lag " + std::to_string(settings.IncomingLag)), nullptr);
    const float lag = S::GUILayout::HorizontalSlider(static_cast<float>(settings.IncomingLag), 0, 500, nullptr);
    S::GUILayout::Label(Text("Jitter " + std::to_string(settings.IncomingJitter)), nullptr);
    const float jitter = S::GUILayout::HorizontalSlider(static_cast<float>(settings.IncomingJitter), 0, 100, nullptr);
    S::GUILayout::Label(Text("Loss " + std::to_string(settings.IncomingLoss)), nullptr);
    const float loss = S::GUILayout::HorizontalSlider(static_cast<float>(settings.IncomingLoss), 0, 10, nullptr);
    // Runs on every pass, touched or not, so merely showing the window sets the outgoing values to
    // the incoming ones.
    ApplySettings(lag, jitter, loss);
    if (S::GUI::get_changed())
        WindowArea.m_Height = 100;
    S::GUIContainers::DragWindow();
}

// ---- Labels -------------------------------------------------------------------------------------

std::string PointedViewLabel::TextFor(NetworkedView* view)
{
    // Gives for example "view 12 (player), owner 3", or "view 5 (scene), mine" when this client
    // controls it. The view must not be null; OnGUI checks that first.
    return "view " + std::to_string(view->networkId) + (view->get_IsSceneObject() ? " (scene)" : " (player)") +
           (view->get_IsLocallyControlled() ? ", mine" : ", owner " + std::to_string(view->ownerActor));
}

void PointedViewLabel::OnGUI()
{
    S::GameObject* pointed = PointerEventForwarder::get_pointedObject();
    NetworkedView* view = S::Object::op_Implicit(pointed) ? NetworkedView::GetViewOfObject(pointed) : nullptr;
    // Covers both nothing under the pointer and an object without a view.
    if (!S::Object::op_Implicit(view))
        return;
    const S::Vector3 mouse = S::Input::get_mousePosition();
    // The mouse's y counts up from the bottom and the GUI's down from the top, hence the
    // subtraction: at height 720 with the mouse at 700, the label's top is 720 - 700 - 15 = 5.
    S::GUI::Label(S::Rect{mouse.x + 5, static_cast<float>(S::Screen::get_height()) - mouse.y - 15, 300, 30}, Text(TextFor(view)));
}

std::string ConnectingStatusLabel::ProgressDots(double secondsSinceLoad)
{
    // Three steps a second, wrapping at four, give 0 to 3 dots: 1.0 s shows three, 1.5 s gives
    // 4.5, which wraps to 0.5 and shows none.
    const int32_t n = static_cast<int32_t>(std::floor(std::fmod(secondsSinceLoad * 3.0, 4.0)));
    // fmod keeps the sign, so a negative time would give a negative count, and as size_t that
    // would be an enormous length.
    return std::string(static_cast<size_t>(std::max(n, 0)), '.');
}

void ConnectingStatusLabel::OnGUI()
{
    if (S::Object::op_Implicit(LabelSkin))
        S::GUI::set_skin(LabelSkin);
    // Read after set_skin, so the styles come from LabelSkin when there is one.
    S::GUISkin* skin = S::GUI::get_skin();
    sr::Array<S::GUIStyle*>* custom = skin->get_customStyles();
    // A missing or empty custom style array falls back to the skin's label style.
    S::GUIStyle* progressStyle = custom != nullptr && custom->get_Length() > 0 ? (*custom)[0] : skin->get_label();
    const float w = static_cast<float>(S::Screen::get_width()), h = static_cast<float>(S::Screen::get_height());
    // Centres a 400 by 100 area: on a 1280 by 720 screen it starts at 440, 310.
    S::GUILayout::BeginArea(S::Rect{(w - 400) * 0.5f, (h - 100) * 0.5f, 400, 100}, skin->get_box());
    S::GUILayout::Label(Text("Connecting" + ProgressDots(S::Time::get_timeSinceLevelLoad())), progressStyle, nullptr);
    S::GUILayout::Label(Text(std::string("State: ") + RoomLayer::NetworkClientStateName(RoomNetwork::DetailedState())), nullptr);
    S::GUILayout::EndArea();
    // Done after EndArea, so the area is closed on this last pass too. Nothing here enables the
    // label again, so a later reconnect shows it only if other code does.
    if (RoomNetwork::IsRoomJoined())
        set_enabled(false);
}

// SimulatedPeer is left out of the fields, as it is a pointer Start looks up at run time. The
// drawing and text helpers are called directly from C++ and need no registration.
void RegisterDebugWindows(sr::Image* image)
{
    using T = TrafficStatsWindow;
    sr::DefineClass<T, S::MonoBehaviour>(image, "", "TrafficStatsWindow")
        .Field("WindowVisible", &T::WindowVisible)
        .Field("StatsEnabled", &T::StatsEnabled)
        .Field("ShowHealth", &T::ShowHealth)
        .Field("ShowTraffic", &T::ShowTraffic)
        .Field("ShowButtons", &T::ShowButtons)
        .Field("WindowRect", &T::WindowRect)
        .Field("WindowNumber", &T::WindowNumber)
        .Method<&T::Start>("Start")
        .Method<&T::Update>("Update")
        .Method<&T::OnGUI>("OnGUI");
    using L = LagSimulationWindow;
    sr::DefineClass<L, S::MonoBehaviour>(image, "", "LagSimulationWindow")
        .Field("WindowArea", &L::WindowArea)
        .Field("WindowNumber", &L::WindowNumber)
        .Field("IsShown", &L::IsShown)
        .Method<&L::Start>("Start")
        .Method<&L::OnGUI>("OnGUI");
    sr::DefineClass<PointedViewLabel, S::MonoBehaviour>(image, "", "PointedViewLabel").Method<&PointedViewLabel::OnGUI>("OnGUI");
    sr::DefineClass<ConnectingStatusLabel, S::MonoBehaviour>(image, "", "ConnectingStatusLabel")
        .Field("LabelSkin", &ConnectingStatusLabel::LabelSkin)
        .Method<&ConnectingStatusLabel::OnGUI>("OnGUI");
}
}
