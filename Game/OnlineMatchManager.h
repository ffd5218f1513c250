#pragma once
// The game's online layer: connects to the matchmaking service through the rooms
// layer, brings every online player into one shared room, publishes the local
// player's availability as the player state property, pairs two players by
// invitation or by random search, sends and receives the game events, watches
// the own connection and the opponent's presence with two 60-second countdowns
// that end a match by forfeit, and reports to the screens through the
// process-wide callbacks of OnlineMatchEvents. The online mode sends its deal
// and moves through it.
#include <functional>
#include <optional>

#include "Game/GameCommon.h"
#include "Game/Services/ProfileData.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/Rooms/RoomPlayer.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Backend::Client
{
struct RankingEntry;
}

namespace Game
{
// The game events: one custom event of the rooms layer each, addressed to one player.
enum class GameEventCode : int32_t
{
    Challenge = 0,
    ChallengeAccepted = 1,
    ChallengeDeclined = 2,
    ChallengeWithdrawn = 3,
    LeaveMatch = 4,
    LeaveAcknowledged = 5,
    // The answer to a ResumeSync that came after a return countdown had decided the
    // match: 1 byte, the winner's colour.
    MatchResult = 6,
    ResumeSync = 7,
    MatchSetup = 8,
    MovePlayed = 9,
    ResendMoves = 10,
    RandomMatch = 11,
    RatingExchange = 14,
};

// The player state property's values.
enum class OnlineState : int32_t
{
    Idle = 0,
    Challenged = 1,
    Searching = 2,
    InMatch = 3,
    ChallengeSent = 4,
    // Never stored: reading the state of a player that is not in the room.
    PlayerGone = 5,
    // The application is paused while the player was Idle.
    Away = 6,
    // Never stored: reading the state of a player without the property.
    NoState = 8,
};

// The kinds of OnlineMatchEvents::OnNotice.
enum class NoticeKind : int32_t
{
    PlayerUnavailable = 0,
    PlayerBusy = 1,
    RoomFailureA = 3,
    RoomFailureB = 4,
    ChallengeNotPending = 5,
    SearchNotPossible = 7,
    NameInUse = 8,
};

// The account kind of a player without an account.
inline constexpr int32_t kNoAccount = 4;
// The rating a guest sends.
inline constexpr int32_t kGuestStake = 100;

inline constexpr char GameVersionText[] = "sedge-1";
inline constexpr char GameRoomName[] = "sedge-room";
// The authentication kind of the backend's ticket (anything but "no provider").
inline constexpr uint8_t kTicketAuthKind = 0;
inline constexpr char GuestNamePrefix[] = "Guest";
inline constexpr char PlayerStateKey[] = "state";
// The text resource of the rooms layer's server settings.
inline constexpr char kServerSettingsResource[] = "Network/ServerSettings";

struct EloRating;

// The local player's match results and online rating: the rating is a statistic
// on the backend, updated by the Elo rule after each online match. The rating
// update of a match in progress waits in the preferences until the backend
// has it, so that a match left unfinished is settled at the next sign-in.
// The rating service's operations live with the account services.
// How the service answered the last match report, as the result screen tells it.
enum class ReportStanding : int32_t
{
    None,            // nothing reported yet (or a guest, who reports nothing)
    Settled,         // the service rated the match
    Waiting,         // reported; the service waits for the opponent's report
    OpponentUnknown, // the service has no account of that name: the opponent played as a guest
    Failed,          // refused or not delivered: the match is not counted
};

struct StatsCounters : System::Object
{
    using Ranking = System::Collections::Generic::List<Backend::Client::RankingEntry*>;

    EloRating* pending; // the match in progress, set by Prepare
    int32_t rating;     // as last fetched or computed (0 until then)
    // Repeats so far of the around-player request that waits for an expected rating.
    int32_t pollCount;
    // The local matches' results counted by AddResult.
    int32_t wins;
    int32_t losses;
    int32_t draws;
    ReportStanding lastReport;

    static StatsCounters* Instance();
    int32_t Rating() const { return rating; }
    static StatsCounters* GetInstance() { return Instance(); }
    static void Reset();
    // 0 player one won, 1 player two won, 2 a draw; anything else is refused.
    void AddResult(int32_t result);

    // The two ratings when an online match begins, kept with the opponent's account
    // name (the online match's opponent when none is given).
    void Prepare(int32_t ownRating, int32_t opponentRating, System::String* opponentName = nullptr);
    // Outcome 0 won, 1 lost, else unchanged: the new rating as the rule gives it (the
    // service's own answer may differ), kept with the outcome; -100 when no match was prepared.
    int32_t Finish(int32_t outcome);
    // Finish, then submits the match unless the result is -100.
    int32_t FinishAndSubmit(int32_t outcome);
    // Reports the pending match to the service, which decides the ratings from both
    // players' reports (a match without an outcome counts as left unfinished);
    // `expected` is the rating the rule gives, for the log.
    void Submit(int32_t expected);
    // Settles an update left by an earlier run (a loss when it has no outcome), then fetches the rating.
    void ResumePending();
    void FetchRating();
    // The 21 entries around the player; with an expected rating asks again until the player's entry shows it.
    void RequestRankingAroundPlayer(std::optional<int32_t> expected = std::nullopt);
    // The first 20 entries.
    void RequestTopRanking();

    static inline StaticEvent<System::Action<Ranking*>> TopRankingReceived;
    static inline StaticEvent<System::Action<Ranking*>> AroundRankingReceived;
    // Either list could not be fetched (an error of the service, or no signed-in player).
    static inline StaticEvent<System::Action<>> RankingFailed;
    static inline StaticEvent<System::Action<>> RatingSubmitted;
    static inline StaticEvent<System::Action<int32_t>> RatingReceived;
    // Raised at once with each answer to a match report (a ReportStanding).
    static inline StaticEvent<System::Action<int32_t>> ReportAnswered;

private:
    static inline StatsCounters* s_Instance = nullptr;
};

using RoomPlayer = Rooms::RoomPlayer;
using IntArray = sr::Array<int32_t>;
using PlayerList = System::Collections::Generic::List<RoomPlayer*>;

// A game event as the manager handed it to the rooms layer (the diagnostics' record).
struct OnlineEventRecord : System::Object
{
    int32_t code;
    System::String* to;
    System::Object* content;
};

// The manager's callbacks to the screens; raising without a subscriber does nothing.
struct OnlineMatchEvents
{
    static inline StaticEvent<System::Action<int32_t, System::String*>> OnNotice;
    static inline StaticEvent<System::Action<RoomPlayer*>> OnChallenge;
    static inline StaticEvent<System::Action<RoomPlayer*>> OnChallengeWithdrawn;
    static inline StaticEvent<System::Action<RoomPlayer*>> OnChallengeAccepted;
    static inline StaticEvent<System::Action<RoomPlayer*>> OnChallengeDeclined;
    // A countdown starts (empty text, true) and each of its ticks (the text, false).
    static inline StaticEvent<System::Action<System::String*, bool>> OnCountdownText;
    static inline StaticEvent<System::Action<int32_t>> OnConnectionFailed;
    static inline StaticEvent<System::Action<>> OnCountdownEnded;
    static inline StaticEvent<System::Action<RoomPlayer*>> OnRandomOpponent;
    static inline StaticEvent<System::Action<RoomPlayer*, System::Object*>> OnMatchSetup;
    static inline StaticEvent<System::Action<RoomPlayer*, System::Object*>> OnMove;
    static inline StaticEvent<System::Action<RoomPlayer*>> OnRoomReady;
    static inline StaticEvent<System::Action<>> OnChallengerLeft;
    static inline StaticEvent<System::Action<>> OnOpponentLeftMatch;
};

struct OnlineMatchManager : System::Object
{
    ProfileData* profile;
    // 1 while a lost connection is being re-established, else 4.
    int32_t reconnectMode;
    System::String* playerName;
    bool onlineEnabled;
    System::String* opponentName;
    int32_t opponentActor;
    int32_t nextTickSecond;
    bool waitOwnReturn;
    bool waitOpponentReturn;
    // The opponent said it left this match: its leaving the room is no break to wait out.
    bool opponentLeftMatch;
    int32_t ownReturnCount;
    int32_t opponentReturnCount;
    bool keepSession;
    // The actor a LeaveMatch went to, whose LeaveAcknowledged ends the connection
    // even after the pairing is forgotten; -1 when no leave is waiting for its answer.
    int32_t leaveTarget;
    // GoOnline came while a leave waited for its answer: connect once that connection is closed.
    bool connectAfterLeave;
    float connectAfterLeaveSince;
    // The actor whose challenge was withdrawn before it was answered: an answer
    // pressed as the withdrawal came is no error; -1 when none.
    int32_t withdrawnChallenger = -1;
    // How the match came about: 0 by invitation, 1 by random search.
    int32_t matchOrigin;
    bool paused;
    // Sign-ins the service refused since the last one it took: past a few, no more retries.
    int32_t refusedSignIns;
    // Every event handed to the rooms layer, in order (diagnostics and tests).
    System::Collections::Generic::List<OnlineEventRecord*>* sent;
    // The rooms layer's client this manager speaks through: null for the process's own;
    // a test that plays several clients in one process gives each manager its own.
    RoomLayer::RoomNetwork::Session* session;
    // The layer's callbacks reach this manager (they are added once per client).
    bool listening;
    // This device resumed its match and the opponent has not yet answered with play:
    // only then may the opponent say the match was decided in our absence.
    bool resumeAnswerPending = false;
    // The last match a return countdown decided here: the opponent then and the winner's
    // colour, kept when the match is left (for the lobby, online again) until the next
    // deal, so that the absent player's late resume is still answered with that result.
    System::String* decidedOpponent = nullptr;
    int32_t decidedWinner = -1;

    OnlineMatchManager();
    static OnlineMatchManager* Instance();
    // The manager the static operations act on, with its rooms-layer client.
    static void SetInstance(OnlineMatchManager* manager);
    // Forgets the stored opponent and the record of sent events.
    static void Reset();

    int32_t get_MatchOrigin() { return matchOrigin; }
    void set_MatchOrigin(int32_t value) { matchOrigin = value; }

    // Connecting and the shared room.
    static void GoOnline();
    // A signed-in player asks the backend for a ticket for the realtime service first.
    void Connect();
    void ConnectWithTicket(System::String* ticket);
    void ResetState();
    // The engine's frame: the rooms layer's service loop, then the countdown ticks by game time.
    void Update();
    void OnApplicationPause(bool pausedNow);
    void OnServerReady();
    void OnLobbyReady();
    void OnRoomEntered();
    void OnOtherPlayerLeft(RoomPlayer* player);
    void OnConnectionClosed();
    // Whether a connection that breaks now is made again: the session is kept and no leave waits.
    bool ReconnectsAfterLoss() const;
    // Both players accepted each other's rematch request at once: the one whose
    // name comes first deals, which both devices decide alike.
    bool DealsCrossedRematch() const;
    void OnEvent(int32_t code, System::Object* content, int32_t senderActor);
    // The leave's answer came (or cannot come any more): the connection ends.
    void FinishLeave();
    // Once a frame (`now`, game seconds): the connect GoOnline held back while a leave
    // waited for its answer starts when that connection is closed, or after the limit.
    void ConnectAfterLeave(float now);
    // A leave waits this long (game seconds) for its answer before a new connection replaces it.
    static constexpr float kLeaveAnswerLimit = 10.0f;

    // Pairing.
    static PlayerList* GetPlayers();
    static void ChallengePlayer(System::String* name);
    static void WithdrawChallenge(System::String* name);
    static void AnswerChallenge(bool accept, RoomPlayer* challenger);
    static void ReleaseOpponent();
    static void FindRandomOpponent();
    static void CancelRandomSearch();

    // Match traffic to the stored opponent.
    static void SendMatchSetup(IntArray* content);
    static void SendMove(IntArray* content);
    static void SendRating();
    static void QuitMatch();

    void SendEvent(int32_t code, RoomPlayer* player, System::Object* content);
    void SetLocalState(int32_t value);
    int32_t GetState(RoomPlayer* player);
    int32_t GetLocalState();
    int32_t GetStateOfName(System::String* name);
    RoomPlayer* FindPlayer(System::String* name);
    PlayerList* PlayersInState(int32_t value);
    PlayerList* AvailablePlayers();
    // The room's nick name: the profile's name, or a guest name from the actor number; none when taken.
    System::String* ResolvePlayerName();
    bool IsNameFree(System::String* name);
    static System::String* RandomGuestName();

    // The countdowns.
    void StartOwnReturnCountdown();
    void StartOpponentReturnCountdown();
    void Tick();

    static bool HasOpponent();

    // Called once the rooms layer has started for a manager's client (tests attach their
    // in-memory network here).
    static inline std::function<void()> s_LayerStarted;

private:
    void Listen();
    void Resume();
    void RecordOpponent(RoomPlayer* player);
    void ClearOpponent();
    // A notice for the screens: its kind and the localised text of its key.
    void Error(NoticeKind kind, const char* key);
    void SendToOpponent(GameEventCode code, IntArray* content);
    void SendMovesFrom(int32_t first);
    void OnRatingReceived(System::Object* content);
    void HandleCallback(RoomLayer::NetworkCallback callback, const RoomLayer::CallbackArguments& arguments);
    static inline OnlineMatchManager* s_Instance = nullptr;
};

// The game's payloads on the wire are byte arrays; the game handles them as integer arrays.
IntArray* BytesToInts(const std::vector<uint8_t>& bytes);
// The server settings as the game's settings text gives them (the built-in defaults without one).
RoomLayer::ServerSettingsAsset LoadServerSettings();

void RegisterOnline(sr::Image* image);
}
