#pragma once
// The online mode (mode 1): the player on this device against a remote player
// reached through the online match manager. The host deals and sends the deal
// as 24 catalogue indices; every tap of the local player is recorded in the
// move history and sent as one code; the opponent's codes arrive through the
// manager, are checked against the remote hand and the rules, recorded and
// signalled to the match screen. Game data after the match (rematch and leave
// answers) travels on the same event and goes to the mode's game-data event.
#include "Game/OnlineMatchManager.h"
#include "Game/StandardModes.h"

namespace Game
{
// A tap on a board cell that none of the player's cards reaches.
inline constexpr int32_t kMoveNoCard = 10;
// The mover's own turn clock ran out: its device says so, and both devices end
// the match there (the other player wins), at the same place in the moves.
inline constexpr int32_t kMoveTimeOut = 12;
// Game data between the two result screens.
inline constexpr int32_t kDataOpponentLeft = 7;
inline constexpr int32_t kDataRematchAccepted = 8;
inline constexpr int32_t kDataRematchRequest = 9;
inline constexpr int32_t kDataRematchWithdrawn = 11;
inline constexpr int32_t kDealLength = 24;

struct GameModeE : GameMode
{
    MoveHistory* history;
    System::Action<RoomPlayer*, System::Object*>* moveHandler;
    // The manager whose opponent this match is against; moves heard by another are not ours.
    OnlineMatchManager* manager;
    // The opponent's codes that arrived before this device opened their turn (its
    // screen still loading, or showing the last move or a pass): handed on, in order, once it has.
    IntList* pendingCodes = nullptr;
    // From the start of the remote player's turn to the code that plays or reveals a card.
    bool remoteTurnOpen = false;

    static inline TurnSignalEvent s_TurnSignal;
    static inline StaticEvent<System::Action<int32_t>> s_GameData;

    GameModeE() {}
    // A host deal, listening for the opponent's moves.
    static GameModeE* Create();

    System::String* ModeKey() override { return sr::Str(kCommonModeKey); }
    float HandAngle() override { return 0.0f; }
    void Restart() override;
    void ApplyMove(int32_t origin, ICardHolder* holder, PlayerHand* player) override;
    void RevealCard(int32_t origin, ICardHolder* holder, PlayerHand* player) override;
    // The guest deal from the host's 24 indices; anything else keeps the host deal.
    void ReceivePayload(System::Object* content) override;
    void NextTurn() override;
    void CopyFrom(GameMode* other) override;
    TurnSignalEvent& TurnSignal() override { return s_TurnSignal; }
    MatchSettings* ResumeSettings() override { return sr::New<MatchSettings>(kModeOnline); }

    void SendDeal();
    IntArray* SerializeDeal();
    static CardDeck* BuildDeckFromDeal(IntArray* deal);
    void SendLocalMove(ICardHolder* holder);
    // The local player's turn ran out: recorded and sent as the match's last move.
    void SendTimeOut();
    // Appends a move code to the history (the local player's or the opponent's).
    void Record(int32_t code, PlayerHand* by);
    void OnMoveReceived(RoomPlayer* sender, System::Object* content);
    // This device's count of online matches at this one's start: a finished match
    // told from the rematch that replaced it.
    int32_t matchNumber = 0;
    static inline int32_t s_MatchesStarted = 0;
    // This side accepted the opponent's rematch request of this match.
    bool rematchAccepted = false;
    // Whether the match ended by a time-out (sent or received), and the colour that won it.
    bool timedOut = false;
    PlayerColour timeOutWinner = PlayerColour::ColourA;
    // A return countdown of the online layer decided the match: a later break of the
    // connection starts no countdown over the decided result, and a late resume of the
    // opponent is answered with it.
    bool decidedByReturn = false;
    // Ends the match by a return countdown: this device's, or the other's, told in
    // answer to this device's resume.
    void DecideByReturn(PlayerColour winner);
    // Prepares a new match's board and supply on both devices alike (tests set it).
    static inline void (*boardPreparation)(GameMode* mode) = nullptr;
    // Stops listening for moves (before the match is replaced or left).
    void Unsubscribe();
    // Whether a received code names a card of the remote hand that may take that tap.
    bool AcceptsRemoteCode(int32_t code);
    // Hands the waiting codes on while the remote player's turn is open.
    void DeliverPendingCodes();
    // The screen shows the match (its board is built): a match that opens with the
    // remote player's turn (the guest's) takes that player's codes from here on.
    // Later turns open when they begin (NextTurn).
    void OpenFirstRemoteTurn();

    // The running online mode's deal to the recorded opponent.
    static void SendOpeningState();
    static void AddHandler(System::Action<int32_t>* handler) { s_GameData.Add(handler); }
    static void RemoveHandler(System::Action<int32_t>* handler) { s_GameData.Remove(handler); }
    // Detaches the running online mode, if any, from the manager.
    static void DetachEvents();

private:
    void HostDeal();
};

GameModeE* RunningOnlineMode();
// The content of one move code or one game-data type.
IntArray* OneCode(int32_t code);
void RegisterOnlineMode(sr::Image* image);
}
