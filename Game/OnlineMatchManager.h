#pragma once
// The game's online layer: connects to the room service, brings every online
// player into one shared room, publishes the local player's availability as
// the player state property, pairs two players by challenge or by search,
// sends and receives the game events, and reports to the screens through
// static events. The online mode sends its deal and moves through it.
#include "Game/GameCommon.h"
#include "Game/Services/ProfileData.h"
#include "Network/Rooms/RoomNetwork.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Backend::Client
{
struct RankingEntry;
}

namespace Game
{
// Game event codes.
inline constexpr int32_t kOnlineEventChallenge = 0;
inline constexpr int32_t kOnlineEventAccepted = 1;
inline constexpr int32_t kOnlineEventDeclined = 2;
inline constexpr int32_t kOnlineEventWithdrawn = 3;
inline constexpr int32_t kOnlineEventLeave = 4;
inline constexpr int32_t kOnlineEventLeaveAnswer = 5;
inline constexpr int32_t kOnlineEventResume = 7;
inline constexpr int32_t kOnlineEventMatchSetup = 8;
inline constexpr int32_t kOnlineEventMove = 9;
inline constexpr int32_t kOnlineEventResend = 10;
inline constexpr int32_t kOnlineEventMatchRequest = 11;
inline constexpr int32_t kOnlineEventStake = 14;

// The local player's online state (the player state property).
enum OnlineState : int32_t
{
    kStateIdle = 0,
    kStateChallenged = 1,
    kStateSearching = 2,
    kStateInMatch = 3,
    kStateChallengeSent = 4,
    kStatePlayerGone = 5,
    kStateAway = 6,
    kStateNone = 8,
};

// Codes of the error event.
enum OnlineError : int32_t
{
    kErrorNoOpponent = 0,
    kErrorBusy = 1,
    kErrorNotPending = 5,
    kErrorWrongState = 7,
    kErrorNoName = 8,
};

// The account kind of a player without an account.
inline constexpr int32_t kNoAccount = 4;
// The stake of a player without an account.
inline constexpr int32_t kGuestStake = 100;

struct EloRating;

// The local player's match results and online rating: the rating is a statistic
// on the backend, updated by the Elo rule after each online match. The rating
// update of a match in progress waits in the preferences until the backend
// has it, so that a match left unfinished is settled at the next sign-in.
// The rating service's operations live with the account services.
struct StatsCounters : System::Object
{
    using Ranking = System::Collections::Generic::List<Backend::Client::RankingEntry*>;

    int32_t value; // the rating, as last fetched or computed (0 until then)
    int32_t wins;
    int32_t losses;
    int32_t draws;
    EloRating* pending;
    // Repeats so far of the around-player request that waits for an expected rating.
    int32_t pollCount;

    static StatsCounters* Instance();
    static StatsCounters* GetInstance() { return Instance(); }
    static void Reset();
    // 0 player one won, 1 player two won, 2 a draw; anything else is refused.
    void AddResult(int32_t result);

    // The two ratings when an online match begins.
    void Prepare(int32_t ownRating, int32_t opponentRating);
    // Outcome 0 won, 1 lost, else unchanged: the new rating, submitted; -100 with nothing submitted when no match was prepared.
    int32_t RecordOnlineResult(int32_t outcome);
    void SubmitStatistic(int32_t rating);
    // Settles an update left by an earlier run (a loss when it has no outcome), then fetches the rating.
    void SyncAfterLogin();
    void FetchRating();
    // Up to 21 entries around the player; with an expected rating (above 0) asks again until the player's entry shows it.
    void RequestAroundPlayer(int32_t expectedRating);
    // Up to 20 entries from the first place.
    void RequestTopList();

    static inline StaticEvent<System::Action<>> StatisticsUpdated;
    static inline StaticEvent<System::Action<Ranking*>> AroundResults;
    static inline StaticEvent<System::Action<Ranking*>> TopResults;

private:
    static inline StatsCounters* s_Instance = nullptr;
};

using RoomPlayer = Rooms::RoomPlayer;
using IntArray = sr::Array<int32_t>;

// A game event handed to the transport.
struct OnlineEventRecord : System::Object
{
    int32_t code;
    System::String* to;
    System::Object* content;
};

struct OnlineMatchManager : System::Object, Rooms::NetworkCallbacks
{
    System::String* opponentName;
    int32_t opponentActor;
    ProfileData* profile;
    System::String* playerName;
    bool onlineEnabled;
    bool keepSession;
    // How the match came about: 0 from the player list, 1 by quick match.
    int32_t matchOrigin;
    bool matchRunning;
    // The running match's room token; cleared when the player leaves.
    int32_t roomToken;
    // Players known without a room connection (the match screen's tests).
    System::Collections::Generic::List<RoomPlayer*>* roomPlayers;
    // Every event handed to the transport, in order.
    System::Collections::Generic::List<OnlineEventRecord*>* sent;
    Rooms::RoomClient* network;

    // The waiting countdown's text (start flag false) and a wait beginning (empty text, true).
    static inline StaticEvent<System::Action<System::String*, bool>> MessageChanged;
    static inline StaticEvent<System::Action<>> WaitEnded;
    // The recorded opponent sent its leave message.
    static inline StaticEvent<System::Action<>> OpponentLeft;
    // A notice for the player (a localised text).
    static inline StaticEvent<System::Action<System::String*>> TextRaised;
    // A refused operation: its code and a localised text.
    static inline StaticEvent<System::Action<int32_t, System::String*>> ErrorReported;
    static inline StaticEvent<System::Action<int32_t>> ConnectionFailed;
    static inline StaticEvent<System::Action<RoomPlayer*>> ChallengeReceived;
    static inline StaticEvent<System::Action<RoomPlayer*>> ChallengeAccepted;
    static inline StaticEvent<System::Action<RoomPlayer*>> ChallengeDeclined;
    static inline StaticEvent<System::Action<RoomPlayer*>> ChallengeWithdrawn;
    static inline StaticEvent<System::Action<RoomPlayer*>> MatchRequested;
    static inline StaticEvent<System::Action<>> ChallengerLeft;
    // The opponent's opening state (event 8) and its moves and game data (event 9).
    static inline StaticEvent<System::Action<RoomPlayer*, System::Object*>> OpeningDataReceived;
    static inline StaticEvent<System::Action<RoomPlayer*, System::Object*>> OnMove;
    static inline StaticEvent<System::Action<RoomPlayer*>> Joined;

    OnlineMatchManager();
    static OnlineMatchManager* Instance();
    // The manager the static operations act on (two clients in one process take turns).
    static void SetInstance(OnlineMatchManager* manager);
    static void Reset();

    // Connecting and the shared room.
    static void StartOnline();
    void Connect();
    void ResetState();
    // Delivers what the room service has for this client.
    void Service();
    void OnServerReady() override;
    void OnLobbyReady() override;
    void OnRoomEntered() override;
    void OnOtherPlayerLeft(RoomPlayer* player) override;
    void OnConnectionClosed() override;
    void OnConnectFailed(int32_t cause) override;
    void OnConnectionFailed(int32_t cause) override;
    void OnEvent(int32_t code, System::Object* content, int32_t senderActor) override;

    // Pairing.
    static System::Collections::Generic::List<RoomPlayer*>* GetPlayers();
    static void Challenge(System::String* name);
    static void WithdrawChallenge(System::String* name);
    static void AnswerChallenge(bool accept, RoomPlayer* challenger);
    static void FindOpponent();
    static void CancelFind();

    // Match traffic to the recorded opponent.
    static void SendMatchSetup(IntArray* content);
    static void SendMove(IntArray* content);
    static void SendOpeningData(IntArray* content) { SendMatchSetup(content); }
    static void SendGameData(IntArray* content) { SendMove(content); }
    static void SendStake();
    static void LeaveMatch();

    void SendEvent(int32_t code, RoomPlayer* player, System::Object* content);
    void SetLocalState(int32_t value);
    int32_t GetState(RoomPlayer* player);
    int32_t GetLocalState();
    RoomPlayer* FindPlayer(System::String* name);
    System::Collections::Generic::List<RoomPlayer*>* PlayersInState(int32_t value);
    // The room's nick name: the profile's name, or a guest name from the actor number; none when taken.
    System::String* ResolvePlayerName();
    bool IsNameFree(System::String* name);
    // The online event handler's answer to the remote player's leave message.
    void OnLeaveReceived(RoomPlayer* sender, bool fromOpponent);
    // The opponent's stake is its rating: the match's rating update is prepared
    // against it, for a player with an account and a rating of his own.
    static void OnStakeReceived(System::Object* content);

    static bool HasOpponent();

private:
    void RecordOpponent(RoomPlayer* player);
    void ClearOpponent();
    void Error(int32_t code, const char* key);
    void SendToOpponent(int32_t code, IntArray* content);
    static inline OnlineMatchManager* s_Instance = nullptr;
};

void RegisterOnline(sr::Image* image);
}
