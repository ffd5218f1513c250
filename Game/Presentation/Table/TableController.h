#pragma once
// The table scene of the guided tutorial match (mode 4): it builds the table
// for the running match (cells, both hands, hero tokens, crown, name plates,
// counters), turns taps into moves, answers the tutorial mode's turn signals
// and the scene's panels, guides the player step by step and shows the end of
// the match. The game model stays the source of truth; this only shows and asks.
#include "Game/Cards.h"
#include "Game/GameCommon.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Geometry.h"
#include "ScriptAPI/CoreModule/Vector.h"

#include <vector>

namespace SedgeEngine
{
struct GameObject;
struct Transform;
}
namespace Game
{
struct GameMode;
struct GameModeF;
struct SavedOptions;
}
struct HandView;
struct GameSoundPlayer;

namespace Presentation
{
// The table's fixed names, paths and keys.
inline constexpr const char kTableStaleObjectName[] = "MenuMusic";
inline constexpr const char kTableAudioRootName[] = "Audio";
inline constexpr const char kTableBackBlockerName[] = "QuitDialog";
inline constexpr const char kTableMenuButtonName[] = "MenuButton";
inline constexpr const char kTablePlayerKey[] = "tutorial_player";
inline constexpr const char kTableOpponentKey[] = "tutorial_opponent";
inline constexpr const char kTablePanelOnePath[] = "Sprites/Badges/PlateB";
inline constexpr const char kTablePanelTwoPath[] = "Sprites/Badges/PlateA";
// The hero tokens' controller's triggers: at rest, and ready to be spent.
inline constexpr const char kHeroIdleTrigger[] = "SpendReset";
inline constexpr const char kHeroReadyTrigger[] = "Spend";
// Rows of the hint table the table and the bubble read, and the column of the guidance code.
inline constexpr int32_t kHintRows = 65;
inline constexpr int32_t kGuidanceColumn = 6;
// The guidance code of a row without one: no pointer, no pulse.
inline constexpr int32_t kNoGuidance = -1;
// The hint table's row of the end panel's title and text.
inline constexpr int32_t kEndTextRow = 63;
}

namespace SedgeEngine::UI
{
struct Button;
}

// The table's handle on a guidance panel (the intro panel and the two step
// panels): the button that closes it, and a close through whichever of the
// popups the panel carries, whose own close event the table answers.
struct GuidePanel : SedgeEngine::MonoBehaviour
{
    SedgeEngine::UI::Button* closeButton;

    void Close();
};

struct TableController : SedgeEngine::MonoBehaviour
{
    ObjectRow* p1CardAnchors;
    ObjectRow* p2CardAnchors;
    ObjectRow* p1CardViews;
    ObjectRow* p2CardViews;
    ObjectRow* p1HeroAnchors;
    ObjectRow* p2HeroAnchors;
    ObjectRow* p1HeroViews;
    ObjectRow* p2HeroViews;
    SedgeEngine::GameObject* p1ScoreText;
    SedgeEngine::GameObject* p2ScoreText;
    SedgeEngine::GameObject* scoreBarA;
    SedgeEngine::GameObject* scoreBarB;
    SedgeEngine::GameObject* p1PulseA;
    SedgeEngine::GameObject* p2PulseA;
    SedgeEngine::GameObject* layoutFrame;
    SedgeEngine::GameObject* p2PulseB;
    SedgeEngine::GameObject* p1PulseB;
    SedgeEngine::GameObject* pointer;
    SedgeEngine::GameObject* p1Panel;
    SedgeEngine::GameObject* p2Panel;
    SedgeEngine::GameObject* p1PanelTarget;
    SedgeEngine::GameObject* p2PanelTarget;
    SedgeEngine::GameObject* stepHighlight;
    SedgeEngine::GameObject* hiddenAtStart;
    SedgeEngine::GameObject* crownView;
    SedgeEngine::GameObject* pauseMenu;
    SedgeEngine::GameObject* resultPanel;
    SedgeEngine::GameObject* hintPanel;
    SedgeEngine::GameObject* introPanel;
    SedgeEngine::GameObject* stepPanelA;
    SedgeEngine::GameObject* stepPanelB;
    SedgeEngine::GameObject* endPanel;
    SedgeEngine::GameObject* hiddenPanel;
    CellGrid* cellViews;
    sr::Array<SedgeEngine::Transform*>* cellAnchors;
    SedgeEngine::GameObject* tokensLeftText;
    SedgeEngine::GameObject* p1ScoreFx;
    SedgeEngine::GameObject* p2ScoreFx;
    SedgeEngine::GameObject* p1NameText;
    SedgeEngine::GameObject* p2NameText;
    int32_t p1HandSize;
    int32_t p2HandSize;
    int32_t p1UsableHeroes;
    int32_t p2UsableHeroes;
    HandView* handView;
    CellTokenView* cellSpriteView;
    GameSoundPlayer* soundPlayer;
    System::Random* tokenRandom;
    Game::IntList* guidanceCodes;
    bool pulseEmptySlots;
    bool emptySlotPulseStarted;
    bool cardTouched;
    // Set once the pieces are on the table; a second set-up would deal into taken slots.
    bool piecesSet;

    // The turn indicator lights the next mover on this event (shared with the play scene's).
    static inline auto& TurnChanged = PlaySceneController::TurnHandedOver;
    static inline Game::StaticEvent<System::Action<int32_t>> ShowHint;
    static inline SedgeEngine::GameObject* openHint = nullptr;

    // The frame the pause menu last closed on (-1 before), when the back key must not reopen it.
    int32_t menuClosedFrame = -1;
    // The cells (column + 9 x row) of the last two tokens laid, -1 before: what a hint must not cover.
    int32_t recentCells[2] = {-1, -1};

    // What a hint bubble must leave in view, as world bounds: the crown, the
    // tokens just laid, the cell the guided card reaches, the menu button, both
    // name plates with their rings and scores, the tokens-left counter, the
    // player's hand and the pointing hand.
    std::vector<SedgeEngine::Bounds> PlayBounds();

    // The back key Update reads; tests replace it.
    static inline bool (*backKeyReleased)() = nullptr;

    TableController();

    // Life in the scene.
    void Start();
    void Update();
    void OnEnable();
    void OnDisable();
    static void ApplySoundOptions(Game::SavedOptions* options);
    void SetCameraEffect(float value);
    void EndCameraIntro();

    // The views.
    void BuildTable();
    void SetUpPieces();
    void RefreshCounters();
    void BuildCells();
    void CreateCellView(char16_t rowLetter, int32_t column, int32_t row);
    void BuildHands();
    static void CreateEmptySlotView(Game::PlayerHand* hand, int32_t state, ObjectRow* views1, ObjectRow* views2, ObjectRow* anchors1,
                                    ObjectRow* anchors2);
    static void DealCard(Game::PlayerHand* hand, SedgeEngine::GameObject* view, Game::Card* card);
    void BuildHeroTokens();
    void CreateHeroToken(int32_t colour, int32_t index);
    void ShowTokensLeft();
    void PulseTokensLeft();
    void ShowScores();
    void ShowScoreEffects();
    void ShowPlayerNames();
    void CheckStartingPlayer();
    void PulseCurrentPanel();
    void PulseOtherPanel();
    void PanelsEnter();
    void SetPanelSprites();
    void PanelsGrow();
    void PanelsShrink();
    void TurnMarkersToMode();
    void SetLayoutFrame();
    void SetScoreTextAngle();
    void SetCounterAngle();

    // Touches and moves.
    void OnObjectTouched(SedgeEngine::GameObject* obj);
    static bool IsMenuButton(SedgeEngine::GameObject* obj);
    static bool IsPanelHandle(SedgeEngine::GameObject* obj);
    static bool IsCell(SedgeEngine::GameObject* obj);
    void OpenPauseMenu();
    void ResumePlay();
    void TogglePanel(SedgeEngine::GameObject* panel);
    void SetCellsBlocked(bool blocked);
    void OnCardTouched(SedgeEngine::GameObject* view);
    void OnCellTouched(SedgeEngine::GameObject* cell);
    void PreviewTarget(SedgeEngine::GameObject* view);
    void PlayCard(SedgeEngine::GameObject* view);
    void ApplyPlayedCard(SedgeEngine::GameObject* view);
    void FinishMove();
    void ApplyAndFinish(SedgeEngine::GameObject* view);
    static void TurnHeroToward(SedgeEngine::GameObject* target, ObjectRow* heroes1, ObjectRow* heroes2);
    void SetHeroTriggers();
    static void HideMarker();
    void AdvanceCrown();
    void MoveCrownTo(Game::BoardCoord* coord);
    void StartHeroEffect(SedgeEngine::Vector3 position);

    // Mode events, turns and the end.
    void OnModeEvent(int32_t code);
    void OnTurnStart();
    void HandOverTurn();
    void EndTurnNow();
    void LockHands();
    void OnGameOver();
    void ShowEndPanel();
    void ShowEndTexts();
    void CloseEndPanel();
    void ShowResultPanel();
    // The result panel's line of both names and scores.
    void ShowResultScores();

    // Guidance of the tutorial.
    static Game::IntList* LoadGuidanceCodes();
    void ShowGuidanceStep();
    void CloseOpenHint();
    void RecordScriptedCard(Game::Card* card);
    void GuideToScriptedCard();
    void ShowNextHint();
    void PulseCard(SedgeEngine::GameObject* view);
    void UnlockHand();
    void StartEmptySlotPulse();
    void PulseEmptySlots();

    // The guidance code of a hint table cell: a number, or kNoGuidance for an
    // empty cell; a trailing carriage return is ignored.
    static int32_t ParseGuidanceCode(System::String* cell);

private:
    template<class Visit>
    void VisitSubscriptions(Visit visit);
    Game::PlayerHand* PlayerOne();
    Game::PlayerHand* PlayerTwo();
    bool CurrentIsPlayerOne();
    Game::GameModeF* Tutorial();
    SedgeEngine::GameObject* ScriptedCardView();
    void PointAt(SedgeEngine::GameObject* view, bool pulse);
    void UnlockGuidedCard();
    SedgeEngine::GameObject* CellViewAt(Game::BoardCoord* coord);
    void PlayOpponentCard(SedgeEngine::GameObject* view, int32_t slot);
    void OpponentDraws(SedgeEngine::GameObject* view);
    void PlayRemoteCard(SedgeEngine::GameObject* view, Game::Card* card);
};

void RegisterTable(sr::Image* image);
