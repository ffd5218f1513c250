#pragma once
// The campaign's stage map: nodes built from the stage table and the saved
// progress, an intro that depends on how far the player has come, taps on nodes
// and on the information panels' controls, and the zoom into the chosen stage
// that starts its match. Node indexes: -2 the introduction, -1 the guided
// match, 0 .. n-1 the stages; arrays of nodes and anchors are indexed + 2.
// On the screen every node carries its number (or, for the two special nodes,
// its name), the title bar names the focused node, the first button leads back
// to the main menu (as Escape does) and the second plays the focused node.
#include <vector>

#include "Game/GameCommon.h"
#include "Game/Stores.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
namespace UI
{
struct Button;
struct Graphic;
struct Text;
}
struct RectTransform;
}

using NodeArray = sr::Array<SedgeEngine::GameObject*>;
using StageGrid = sr::Array2D<System::String*>;

// On nodes and panels: the stage it stands for.
struct StageNodeRef : SedgeEngine::MonoBehaviour
{
    Game::LevelProgress* entry;
};

struct StageMapController : SedgeEngine::MonoBehaviour
{
    NodeArray* nodeAnchors;
    NodeArray* nodes;
    SedgeEngine::GameObject* infoPanel;
    SedgeEngine::GameObject* detailPanel;
    SedgeEngine::UI::Button* firstButton;
    SedgeEngine::UI::Button* secondButton;
    StageGrid* stages;
    SedgeEngine::GameObject* focusedNode;
    SedgeEngine::GameObject* overlay;
    SedgeEngine::GameObject* selectSound;
    SedgeEngine::GameObject* startSound;
    SedgeEngine::GameObject* cover;
    SedgeEngine::UI::Graphic* coverGraphic;
    SedgeEngine::MonoBehaviour* messageBox;
    Game::SavedOptions* options;
    int32_t stageCount;
    int32_t currentStage;
    SedgeEngine::GameObject* pulsingNode;
    bool pulseOn = true;
    bool tapGuard = false;
    // Set once a stage is starting: later taps are ignored.
    bool starting;
    sr::Array<int32_t>* stageFigures;
    // The title bar (the focused node's name and its detail line) and the
    // template of the labels that follow the nodes on the screen.
    SedgeEngine::UI::Text* titleText;
    SedgeEngine::UI::Text* detailText;
    SedgeEngine::UI::Text* nodeLabel;
    // The message box keeps a title but draws none: its title line is the map's.
    SedgeEngine::UI::Text* messageTitle;
    sr::Array<SedgeEngine::RectTransform*>* labels;
    // The finished campaign's pull-back zoom while it runs (0: none).
    uint32_t pullBackZoom = 0;

    StageMapController();

    void Start();
    void Update();
    void OnEnable();
    void OnDisable();
    void OnTap(SedgeEngine::GameObject* tapped);
    void PlayStage(int32_t index);
    void EnterStage(int32_t index);
    void StartStage(int32_t index);
    void GlideToNode(SedgeEngine::GameObject* node, float delay);
    void JumpToNode(SedgeEngine::GameObject* node);
    void ShowSpecialInfo(SedgeEngine::GameObject* node);
    void ShowStageInfo(SedgeEngine::GameObject* node);
    void StartFocusPulse(float delay);
    void SetCoverAlpha(float alpha);
    void SetZoom(float size);
    void ClearTapGuard() { tapGuard = false; }
    // The first button and Escape: back to the main menu, unless a stage is starting.
    void LeaveToMenu();
    // The second button: the focused node, as its start control would.
    void PlayFocused();
    // Puts each node's label under its node on the screen; a node shrunk away hides it.
    void PlaceLabels();
    void ShowOverlay();
    void HideCover();

    // The number of stages in a parsed stage table: its rows after the header.
    static int32_t CountStages(StageGrid* table);
    // The saved progress inside 0 .. stageCount (stageCount: every stage done).
    static int32_t ClampStage(int32_t saved, int32_t stageCount);
    // One figure per stage number 0 .. stageCount.
    static sr::Array<int32_t>* FiguresFor(int32_t stageCount);

    // A box on the map: left, bottom, right, top.
    struct MapBox
    {
        float left, bottom, right, top;
    };
    // The sideways shift, in steps from 0 outwards, that keeps every part box
    // (where the panel will stand) off every node's box and inside the view
    // from `viewLeft` to `viewRight` (no bound when they are equal); where no
    // shift clears them all, the one that covers the least.
    static float ShiftClearOfNodes(const std::vector<MapBox>& parts, const std::vector<MapBox>& nodes, float viewLeft, float viewRight);
    // Moves a panel's parts sideways (the parts at one height together) so
    // that, once it has slid `lift` up (or down) from where it stands, they
    // cover no node and no node's label.
    void PlaceClearOfNodes(SedgeEngine::GameObject* panel, float lift);

private:
    void BuildNodes(int32_t introStep, bool won);
    void RunIntro(int32_t introStep, bool won);
    void UnlockAnimation(int32_t arrayIndex, bool special, System::Action<>* then);
    void FocusGuidedNode();
    void PulseUp();
    void PulseDown();
    int32_t WorkingStage() const;
    SedgeEngine::GameObject* NodeAt(int32_t stage);
    SedgeEngine::GameObject* AnchorOf(SedgeEngine::GameObject* node);
    static int32_t StageOf(SedgeEngine::GameObject* node);
    void MakeLabel(int32_t index, bool locked);
    void ShowTitle(System::String* title, System::String* detail);
    void StartControlTapped(SedgeEngine::GameObject* control, int32_t stage);
    void EndPullBack();
};

void RegisterStageMap(sr::Image* image);
