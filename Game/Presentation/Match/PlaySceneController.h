#pragma once
// The match screen of every mode but the tutorial: it turns the running game
// mode into scene objects (name plates, hero tokens, the 81 cell tokens, the
// hands), taps into moves, the model's turn signals into presentation, and
// ends the match with its animation, result panel and online status. The
// model decides every rule; this component only shows and asks.
#include <string>

#include "Game/Cards.h"
#include "Game/GameCommon.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Platform/ScriptRuntime/Iterator.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"
#include "ScriptAPI/CoreModule/Vector.h"

namespace SedgeEngine
{
struct GameObject;
struct Transform;
struct TextMesh;
struct Component;
}
namespace Game
{
struct GameMode;
struct SavedOptions;
}
struct HandView;
struct GameSoundPlayer;
struct GameMenuOverlay;
struct InstructionsPager;
struct NoticePanel;
struct DisconnectPanel;
struct TimeoutPanel;
struct MessageDialog;
struct OnlineResultScreen;
struct RematchPrompt;

using ObjectRow = sr::Array<SedgeEngine::GameObject*>;

// The open-or-closed state of a name plate.
struct NamePlateToggle : SedgeEngine::MonoBehaviour
{
    bool open;
};

struct PlaySceneController : SedgeEngine::MonoBehaviour
{
    ObjectRow* handAnchorOne;
    ObjectRow* handAnchorTwo;
    ObjectRow* cardsOne;
    ObjectRow* cardsTwo;
    ObjectRow* heroAnchorsOne;
    ObjectRow* heroAnchorsTwo;
    ObjectRow* heroTokensOne;
    ObjectRow* heroTokensTwo;
    SedgeEngine::TextMesh* scoreTextOne;
    SedgeEngine::TextMesh* scoreTextTwo;
    SedgeEngine::GameObject* scoreBarOne;
    SedgeEngine::GameObject* scoreBarTwo;
    SedgeEngine::GameObject* turnMarkOne;
    SedgeEngine::GameObject* turnMarkTwo;
    SedgeEngine::GameObject* boardRoot;
    SedgeEngine::GameObject* turnFrameTwo;
    SedgeEngine::GameObject* turnFrameOne;
    SedgeEngine::GameObject* resultDimmer;
    SedgeEngine::GameObject* heroBadgeOne;
    SedgeEngine::GameObject* heroBadgeTwo;
    SedgeEngine::GameObject* badgeOne;
    SedgeEngine::GameObject* badgeTwo;
    SedgeEngine::GameObject* badgeSpotOne;
    SedgeEngine::GameObject* badgeSpotTwo;
    SedgeEngine::GameObject* crown;
    GameMenuOverlay* menuPanel;
    SedgeEngine::Component* stageResultPanel;
    InstructionsPager* pagesPanel;
    SedgeEngine::Component* duelResultPanel;
    SedgeEngine::Component* aiResultPanel;
    OnlineResultScreen* onlineResultPanel;
    // The opponent's rematch request, readied at the end of an online match.
    RematchPrompt* rematchPrompt;
    bool rematchArmed;
    bool rematchRequested;
    SedgeEngine::Component* guidedResultPanel;
    SedgeEngine::Component* confirmPanel;
    SedgeEngine::Component* sparePanel;
    MessageDialog* messageBox;
    DisconnectPanel* disconnectPanel;
    TimeoutPanel* timeoutPanel;
    NoticePanel* noticePanel;
    CellGrid* cells;
    sr::Array<SedgeEngine::Transform*>* cellAnchors;
    SedgeEngine::TextMesh* tokensLeftText;
    // What the counter counts; it turns with the counter.
    SedgeEngine::TextMesh* tokensLeftCaption;
    SedgeEngine::TextMesh* scoreFloatOne;
    SedgeEngine::TextMesh* scoreFloatTwo;
    SedgeEngine::TextMesh* heroCountOne;
    SedgeEngine::TextMesh* heroCountTwo;
    SedgeEngine::TextMesh* nameTextOne;
    SedgeEngine::TextMesh* nameTextTwo;
    SedgeEngine::GameObject* fadeRoot;
    SedgeEngine::GameObject* fadeImage;
    int32_t handSizeOne;
    int32_t handSizeTwo;
    int32_t heroSlotsOne;
    int32_t heroSlotsTwo;
    bool matchEnded;
    // A broken connection is being made again; the own-return countdown shows.
    bool reconnectWait;
    SedgeEngine::Vector3 savedHeroRotation;
    HandView* boardView;
    CellTokenView* tokenView;
    GameSoundPlayer* sound;
    System::Random* random;
    System::String* opponentName;
    // Set once a time-out has been taken up, so that the second of its two
    // sources (the turn clock and the model's wait) is not answered again.
    bool timeOutHandled;
    // Set once a result has been recorded, so that a later departure of the
    // opponent counts no second win.
    bool resultRecorded;
    // Set when the board has been built.
    bool boardBuilt;
    // Set once player one of the second colour has traded the sides' pictures.
    bool picturesTraded = false;
    // Set from the crown's take-off at the end of a move to its landing.
    bool crownInFlight;
    // Set when the match's end has been taken up (its animation and result).
    bool gameOverShown;
    // The online mode whose turn signal is heard (null in the other modes).
    Game::GameMode* onlineMode;

    static inline Game::StaticEvent<System::Action<>> TurnHandedOver;
    static inline Game::StaticEvent<System::Action<>> PlayPaused;
    static inline Game::StaticEvent<System::Action<>> PlayResumed;
    // A turn's time ran out and decided the match (the winner's colour): both
    // devices' clocks then show that side at 0, whichever device counted first.
    static inline Game::StaticEvent<System::Action<int32_t>> TurnTimedOut;

    // The back key's release this frame; tests replace it.
    static inline bool (*backKeyReleased)() = nullptr;

    PlaySceneController();

    // Lifecycle.
    void Start();
    void Update();
    void OnEnable();
    void OnDisable();
    void OnApplicationQuit();

    // Screen set-up.
    static void ApplyAudioOptions(Game::SavedOptions* options);
    void FadeIn();
    void SetFadeAlpha(float alpha);
    void InitView();
    void PlaceBadges();
    void SetBadgeColours();
    void SlideBadgesIn();
    void SettleBadges();
    static void LoadModeOverlay();
    void BuildBoard();
    void RefreshBoardState();
    void LockWaitingHand();
    void SetPlayerLabels();
    void ShowHeroCounts();
    void UpdateHeroCount(Game::PlayerHand* hand);
    void PlaceHeroToken(int32_t colour, int32_t slot);
    void PlaceHeroTokens();
    void ShowTokensLeft();
    void PulseTokensLeft();
    void ShowScores();
    void FloatScores();
    void BuildCells();
    void CreateCellToken(char16_t rowLetter, int32_t column, int32_t row);
    void DealHands();
    void OrientBoard();
    void OrientScoreText();
    void OrientTokensText();
    void RefreshOrientation();
    void OpenMenu();
    void ResumeInput();
    void SetInputEnabled(bool on);
    void HandleBackKey();

    // Moves.
    void OnTap(SedgeEngine::GameObject* obj);
    void OnModeEvent(int32_t code);
    void OnCardTapped(SedgeEngine::GameObject* card);
    void OnCellTapped(SedgeEngine::GameObject* cell);
    void ToggleBadge(SedgeEngine::GameObject* badge);
    void PlayCard(SedgeEngine::GameObject* card);
    void ShowTarget(SedgeEngine::GameObject* card);
    void ArmHeroTokens();
    void AimHeroToken(SedgeEngine::GameObject* target);
    void ApplyCardPlay(SedgeEngine::GameObject* card);
    void CompleteCardPlay();
    void FinishCardPlay(SedgeEngine::GameObject* card);
    void MoveCrownToCell();
    void OnCrownLanded();
    void StartTurn();
    void CheckAfterMove();
    // The match has ended on this screen (its board, a time-out or a break):
    // no card is drawn as playable from then on.
    bool PlayEnded() const { return gameOverShown || timeOutHandled || matchEnded; }
    void EndTurnNow();
    void EndTurnLogged();
    void HideTargetMarker();
    void StartTurnPulse();
    void EndTurnPulse();
    void SetCellsTouchable(bool on);
    void StartHeroStrike(SedgeEngine::Vector3 position);
    // Whether a mode event names a move this screen may carry out (see the source).
    bool AcceptsModeEvent(int32_t code);

    // Match end and online status.
    void OnGameOver();
    static void SendResultAnalytics();
    void PlayEndAnimation();
    void ShowResult();
    // The result panel's line of both players' names and scores.
    void ShowResultScores(SedgeEngine::GameObject* panel);
    void RecordWinner(int32_t winnerColour);
    void OnOpponentLeft();
    void CloseRematchOnLeave();
    // The end of an online match readies the rematch prompt; the opponent's
    // request (game data) shows it and its withdrawal hides it.
    void ArmRematchPrompt();
    void OnRematchData(int32_t type);
    void ShowRematchPrompt();
    void OnDisconnected();
    // A lost or failed connection of the online layer: the match is broken.
    void OnConnectionLost(int32_t cause);
    void OnOnlineMessage(System::String* text, bool start);
    void OnWaitEnded();
    void OnTimeOut(int32_t kind, int32_t winnerColour, int32_t reason);
    void OnMatchDecided(int32_t reason, Game::PlayerColour winner, bool flag);
    // The time-out panel over the match, once: the match's input stops there.
    void ShowTimeOutPanel(int32_t winnerColour, int32_t reason);
    void ShowTimeOutResult(int32_t winnerColour, int32_t reason);
    // The online result panel for a match decided off the board (departure, clock), rated at once.
    void ShowDecidedResult(bool won, int32_t reason);
    void OpenPagesPanel();

    // The running mode's code (0-5).
    static int32_t ModeCode();
    bool IsOnline() { return ModeCode() == 1; }
    // The two name plates' texts of a match played at this device.
    static void PlayerLabels(Game::GameMode* game, std::string& one, std::string& two);

private:
    template<class Visit>
    void VisitSubscriptions(Visit visit);
    SedgeEngine::GameObject* TargetMarker();
    Game::PlayerHand* PlayerOne();
    Game::PlayerHand* PlayerTwo();
    bool CurrentIsPlayerOne();
    SedgeEngine::GameObject* CrownCellObject();
    void PulseCards(ObjectRow* cards, bool withCues);
    void PulseCounter();
    void CardPulseCue();
    void ClearCardHighlights();
    void CounterPulseCue();
};

namespace Presentation
{
// The hero-use effect at a cell: the target marker fades, the effect appears a
// second later (with a vibration when that option is on) and goes 3 s after.
sr::Iterator HeroStrikeRoutine(SedgeEngine::Vector3 position, SedgeEngine::GameObject* marker);
}

void RegisterPlaySceneController(sr::Image* image);
