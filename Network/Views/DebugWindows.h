#pragma once
// Developer windows drawn in the engine's GUI pass: the connection's traffic and
// timing statistics, the network simulation's lag, jitter and loss, the networked
// view under the pointer and the connection progress before a room is joined.
#include "Network/Views/NetworkedView.h"
#include "Network/Realtime/Peer/PeerFacade.h"
#include "ScriptAPI/CoreModule/Geometry.h"

#include <string>

namespace SedgeEngine
{
struct GUISkin;
}

namespace Rooms
{
struct TrafficStatsWindow : SedgeEngine::MonoBehaviour
{
    bool WindowVisible = true;
    bool StatsEnabled = true;
    bool ShowHealth = false;
    bool ShowTraffic = false;
    bool ShowButtons = false;
    SedgeEngine::Rect WindowRect{0, 100, 200, 50};
    int32_t WindowNumber = 100;

    void Start();
    void Update();
    void OnGUI();
    void DrawWindow(int32_t id);
    // The counting lines the window shows (messages out/in/total, seconds, per second).
    std::string CountingText() const;
    // Applies the key combination (Update reads the keys).
    void ToggleByKeys(bool tabDown, bool shiftHeld);
};

struct LagSimulationWindow : SedgeEngine::MonoBehaviour
{
    SedgeEngine::Rect WindowArea{0, 100, 120, 100};
    int32_t WindowNumber = 101;
    bool IsShown = true;
    Realtime::PeerFacade* SimulatedPeer = nullptr;

    void Start();
    void OnGUI();
    void DrawSimulation(int32_t id);
    // What the sliders write: both directions, fractions dropped.
    void ApplySettings(float lag, float jitter, float loss);
};

struct PointedViewLabel : SedgeEngine::MonoBehaviour
{
    void OnGUI();
    static std::string TextFor(NetworkedView* view);
};

struct ConnectingStatusLabel : SedgeEngine::MonoBehaviour
{
    // Its box style draws the area, its first custom style the progress line (the current skin when none).
    SedgeEngine::GUISkin* LabelSkin = nullptr;
    void OnGUI();
    static std::string ProgressDots(double secondsSinceLoad);
};

void RegisterDebugWindows(sr::Image* image);
}
