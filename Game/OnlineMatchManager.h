#pragma once
// The online match's side of the game that the match screen talks to: the
// opponent, the local profile and statistics, the stake sent at the start, the
// leave at the end, and the waiting and departure events. The realtime
// transport sits behind SendEvent; without one, events are kept in `sent`.
#include "Game/GameCommon.h"
#include "Game/Services/ProfileData.h"
#include "Platform/ScriptRuntime/System/Collections/Generic/List.h"

namespace Game
{
// Game event codes of the online match.
inline constexpr int32_t kOnlineEventLeave = 4;
inline constexpr int32_t kOnlineEventLeaveAnswer = 5;
inline constexpr int32_t kOnlineEventStake = 14;
// The account kind of a player without an account.
inline constexpr int32_t kNoAccount = 4;
// The stake of a player without an account.
inline constexpr int32_t kGuestStake = 100;

// The local player's match results and rating counter.
struct StatsCounters : System::Object
{
    int32_t value;
    int32_t wins;
    int32_t losses;
    int32_t draws;

    static StatsCounters* Instance();
    static void Reset();
    // 0 player one won, 1 player two won, 2 a draw; anything else is refused.
    void AddResult(int32_t result);

private:
    static inline StatsCounters* s_Instance = nullptr;
};

struct RoomPlayer : System::Object
{
    System::String* name;
    RoomPlayer() {}
    explicit RoomPlayer(System::String* n) { name = n; }
};

// A game event handed to the transport.
struct OnlineEventRecord : System::Object
{
    int32_t code;
    System::String* to;
    System::Object* content;
};

struct OnlineMatchManager : System::Object
{
    System::String* opponentName;
    ProfileData* profile;
    // The running match's room token; cleared when the player leaves.
    int32_t roomToken;
    System::Collections::Generic::List<RoomPlayer*>* roomPlayers;
    System::Collections::Generic::List<OnlineEventRecord*>* sent;

    // The waiting countdown's text (start flag false) and a wait beginning (empty text, true).
    static inline StaticEvent<System::Action<System::String*, bool>> MessageChanged;
    static inline StaticEvent<System::Action<>> WaitEnded;
    // The remote player sent its leave message.
    static inline StaticEvent<System::Action<>> OpponentLeft;
    // A notice for the player (a localised text).
    static inline StaticEvent<System::Action<System::String*>> TextRaised;

    static OnlineMatchManager* Instance();
    static void Reset();

    static void SendStake();
    static void LeaveMatch();

    void SendEvent(int32_t code, RoomPlayer* player, System::Object* content);
    void ResetState();
    RoomPlayer* FindPlayer(System::String* name);
    // The online event handler's answer to the remote player's leave message.
    void OnLeaveReceived();

    static bool HasOpponent();

private:
    static inline OnlineMatchManager* s_Instance = nullptr;
};

void RegisterOnline(sr::Image* image);
}
