#pragma once
// The Elo rule of the online rating, and the registration of the rating
// service's classes (StatsCounters itself is declared with the online layer).
#include "Backend/Service/RatingRule.h"
#include "Game/GameCommon.h"

namespace Game
{
// The game's copy of the service's rule (the service decides; the game shows its
// estimate until the service has answered).
struct EloRating : System::Object
{
    static constexpr int32_t kFactor = Backend::Service::kRatingFactor;

    int32_t ratingA; // the local player
    int32_t ratingB; // the opponent

    EloRating(int32_t a, int32_t b) : ratingA(a), ratingB(b) {}

    // The expected score of the player rated b against the player rated a.
    static float Expected(float a, float b);
    // Outcome 0: A won, 1: B won (the winner rounded up, the loser down); any other leaves both as they are.
    int32_t Compute(int32_t factor, int32_t outcome, float a, float b);
    int32_t Apply(int32_t outcome) { return Compute(kFactor, outcome, static_cast<float>(ratingA), static_cast<float>(ratingB)); }
};

// The rating statistic's name and the keys of the update waiting for the backend.
inline constexpr char kRatingStatistic[] = "rating";
inline constexpr char kPendingOwnRatingKey[] = "PendingOwnRating";
inline constexpr char kPendingOpponentRatingKey[] = "PendingOpponentRating";
inline constexpr char kPendingOutcomeKey[] = "PendingOutcome";
inline constexpr char kPendingOpponentKey[] = "PendingOpponent";
// The room the match was played in: the backend rates it only if the realtime service saw both players there.
inline constexpr char kPendingRoomKey[] = "PendingRoom";
// The keys earlier builds kept them under, read once by ResumePending.
inline constexpr char kEarlierPendingOwnRatingKey[] = "StatsPendingOwnRating";
inline constexpr char kEarlierPendingOpponentRatingKey[] = "StatsPendingOpponentRating";
inline constexpr char kEarlierPendingOutcomeKey[] = "StatsPendingOutcome";
inline constexpr int32_t kNoRating = -100;
inline constexpr int32_t kAroundCount = 21;
inline constexpr int32_t kTopCount = 20;
inline constexpr int32_t kMaxPolls = 50;

void RegisterStatsCounters(sr::Image* image);
}
