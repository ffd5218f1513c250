#pragma once
// The frame of a match: what to play (MatchSettings), which controller runs it
// (GameModeFactory), where the running match lives (MatchSession), the state
// and rule steps every mode shares (GameMode) and the notifications to the
// screens (GameEvents and each mode's TurnSignal).
#include "Game/Cards.h"

namespace SedgeEngine
{
struct GameObject;
}

namespace Game
{
// Turn-signal codes besides hand slots (0..hand size - 1).
inline constexpr int32_t kSignalTurnBegins = 20;
inline constexpr int32_t kSignalPassed = 15;
inline constexpr int32_t kSignalReveal = -1;

// The shared text key of the modes, and that of the two-player mode.
inline constexpr char kCommonModeKey[] = "Standard";
inline constexpr char kFaceToFaceModeKey[] = "FaceToFace";

// Mode codes.
enum ModeCode : int32_t
{
    kModeLevel = 0,
    kModeOnline = 1,
    kModeTwoPlayers = 2,
    kModeComputer = 3,
    kModeTutorial = 4,
    kModeFixedSetup = 5,
};

struct MatchSettings : System::Object
{
    int32_t mode;
    int32_t parameter; // mode 3: difficulty; mode 0: level row

    MatchSettings() {}
    explicit MatchSettings(int32_t modeCode, int32_t value = 0)
    {
        mode = modeCode;
        parameter = value;
    }
};

struct GameEvents
{
    static inline StaticEvent<System::Action<>> GameOver;
    // reason, winning colour, flag: the online layer decided the match (a player did not come back).
    static inline StaticEvent<System::Action<int32_t, PlayerColour, bool>> MatchDecided;
};

struct GameMode : System::Object
{
    Board* board;
    PlayerHand* player1;
    PlayerHand* player2;
    CardDeck* deck;
    PlayerHand* current;
    int32_t tokensLeft;

    // The eight operations every mode implements, in slot order.
    virtual System::String* ModeKey() = 0;
    virtual float HandAngle() = 0;
    virtual void Restart() = 0;
    virtual void ApplyMove(int32_t origin, ICardHolder* holder, PlayerHand* player) = 0;
    virtual void RevealCard(int32_t origin, ICardHolder* holder, PlayerHand* player) = 0;
    virtual void ReceivePayload(System::Object* content) = 0;
    virtual void NextTurn() = 0;
    virtual void CopyFrom(GameMode* other) = 0;

    // The concrete class's TurnSignal, for whoever drives the turns.
    virtual TurnSignalEvent& TurnSignal() = 0;
    // The settings that start a match of this class to resume this one into.
    virtual MatchSettings* ResumeSettings() = 0;

    Board* get_board() { return board; }
    void set_board(Board* value) { board = value; }
    PlayerHand* get_player1() { return player1; }
    void set_player1(PlayerHand* value) { player1 = value; }
    PlayerHand* get_player2() { return player2; }
    void set_player2(PlayerHand* value) { player2 = value; }
    CardDeck* get_deck() { return deck; }
    void set_deck(CardDeck* value) { deck = value; }
    PlayerHand* get_current() { return current; }
    void set_current(PlayerHand* value) { current = value; }
    int32_t get_tokensLeft() { return tokensLeft; }
    void set_tokensLeft(int32_t value) { tokensLeft = value; }

    ScorePair* Scores() { return board->Scores(); }
    // Whether the match has ended (no tokens left, or nobody can move or reveal);
    // unlike CheckGameOver it stores nothing.
    bool IsOver();
    bool CheckGameOver();
    void EndTurn(PlayerHand* player);
    // 0 or 1: the winning colour; 2: a draw.
    int32_t Winner();
    void DeclareResult(int32_t reason, PlayerColour colour);

    // The common move step: the crown moves to the card's target, which takes
    // the player's colour; the card leaves its slot for the discard pile.
    void PlayCardStep(ICardHolder* holder, PlayerHand* player);
    // The first steps of every NextTurn: false when the turn stops there (the
    // match is over, or the current player passed and somebody heard it).
    bool BeginTurn(bool logPass);
    // Takes over the shared state of a stored match.
    void CopySharedFrom(GameMode* other);

    // A stored match must hold its objects, and `current` must be one of its players.
    void OnDeserialization(System::Object* sender);

protected:
    GameMode() {}
};

// The shared behaviour of the modes played on this device: the common key, no
// rotation, the common move step, no reveal hook or payload, the common
// take-over of a stored match, and Self::s_TurnSignal as the turn signal.
template<class Self>
struct LocalMode : GameMode
{
    System::String* ModeKey() override { return sr::Str(kCommonModeKey); }
    float HandAngle() override { return 0.0f; }
    void ApplyMove(int32_t, ICardHolder* holder, PlayerHand* player) override { PlayCardStep(holder, player); }
    void RevealCard(int32_t, ICardHolder*, PlayerHand*) override {}
    void ReceivePayload(System::Object*) override {}
    void CopyFrom(GameMode* other) override { CopySharedFrom(other); }
    TurnSignalEvent& TurnSignal() override { return Self::s_TurnSignal; }
};

struct MatchSession : System::Object
{
    GameMode* game;
    // The running match was resumed from the saved one (so its end or its quit
    // ends the saved one too); a match started anew leaves the saved one alone.
    bool resumedFromSave = false;

    static MatchSession* GetInstance();
    static void Reset();
    GameMode* StartMatch(MatchSettings* settings);
    GameMode* get_game() { return game; }

private:
    static inline MatchSession* s_Instance = nullptr;
};

// The running match (null before the first one).
GameMode* RunningGame();

struct GameModeFactory : System::Object
{
    GameMode* Create(MatchSettings* settings);

    // The analytics event names, by the mode they start.
    static constexpr const char* kEventLevel = "match_level";
    static constexpr const char* kEventOnlineInvite = "match_online_invitation";
    static constexpr const char* kEventOnlineRandom = "match_online_random";
    static constexpr const char* kEventTwoPlayers = "match_two_players";
    static constexpr const char* kEventComputerEasy = "match_computer_easy";
    static constexpr const char* kEventComputerMedium = "match_computer_medium";
    static constexpr const char* kEventComputerHard = "match_computer_hard";
    static constexpr const char* kEventSetup = "match_setup";

    // The online layer fills these: the online mode's constructor and the
    // origin of the match being made (0 invitation, 1 random search).
    static inline System::Func<GameMode*>* s_OnlineMode = nullptr;
    static inline System::Func<int32_t>* s_OnlineMatchOrigin = nullptr;
};

// The move codes of an online match, in the order this device recorded them.
struct MoveHistory : System::Object
{
    IntList* moves;

    MoveHistory() { moves = sr::New<IntList>(); }
    IntList* get_moves() { return moves; }
    void set_moves(IntList* value) { moves = value; }
    void Add(int32_t code) { moves->Add(code); }
    int32_t get_Count() { return moves->get_Count(); }
};

// Utilities of the screens.
struct GameUtilities
{
    // The arc tangent, in degrees, of |dy / dx| (flag) or |dx / dy| between two positions.
    static float AngleBetween(float firstX, float firstY, float secondX, float secondY, bool flag);
    // Whether `value` occurs in `text` under a comparison kind (System.StringComparison, 0-5).
    static bool ContainsText(System::String* text, System::String* value, int32_t comparison);
    // The engine's active-in-hierarchy state of a scene object.
    static bool IsActiveInScene(SedgeEngine::GameObject* obj);
};

}
