#include "Game/Services/StatsCounters.h"

#include <cmath>
#include <string>

#include "Backend/BackendClient.h"
#include "Game/EngineServices.h"
#include "Game/OnlineMatchManager.h"
#include "Packages/Tween/LeanTween.h"

namespace Game
{
namespace
{
using namespace Backend;
using System::Collections::Generic::List;

constexpr int32_t kUnset = -1;
constexpr float kSubmittedDelay = 2.0f;
// Asking again for the ranking waits longer each time: 0.1 s, doubling, at most a second.
constexpr float kFirstPollDelay = 0.1f;
constexpr float kLongestPollDelay = 1.0f;

float PollDelay(int32_t poll)
{
    float delay = kFirstPollDelay;
    for (int32_t i = 1; i < poll && delay < kLongestPollDelay; ++i)
        delay *= 2.0f;
    return delay < kLongestPollDelay ? delay : kLongestPollDelay;
}

System::String* RatingName()
{
    return sr::Str(kRatingStatistic);
}

void ClearPending()
{
    Engine().DeleteKey(kPendingOutcomeKey);
    Engine().DeleteKey(kPendingOwnRatingKey);
    Engine().DeleteKey(kPendingOpponentRatingKey);
}

void LogFailure(const char* what, BackendError* error)
{
    LogInfo(std::string("statistics: ") + what + " failed: " + sr::ToUtf8(sr::Ref<BackendError>(error)->GenerateReport()));
}

BackendClient::Failure* Logged(const char* what)
{
    return BackendClient::Failure::FromLambda([what](BackendError* e) { LogFailure(what, e); });
}
}

float EloRating::Expected(float a, float b)
{
    return 1.0f / (std::pow(10.0f, (a - b) / 400.0f) + 1.0f);
}

int32_t EloRating::Compute(int32_t factor, int32_t outcome, float a, float b)
{
    const float expectedB = Expected(a, b);
    const float expectedA = Expected(b, a);
    const float k = static_cast<float>(factor);
    int32_t newA;
    int32_t newB;
    if (outcome == 0)
    {
        newA = static_cast<int32_t>(std::ceil((1.0f - expectedA) * k + a));
        newB = static_cast<int32_t>(std::floor((0.0f - expectedB) * k + b));
    }
    else if (outcome == 1)
    {
        newA = static_cast<int32_t>(std::floor((0.0f - expectedA) * k + a));
        newB = static_cast<int32_t>(std::ceil((1.0f - expectedB) * k + b));
    }
    else
        return ratingA;
    ratingA = newA;
    ratingB = newB;
    return newA;
}

void StatsCounters::Prepare(int32_t ownRating, int32_t opponentRating)
{
    Engine().SetInt(kPendingOwnRatingKey, ownRating);
    Engine().SetInt(kPendingOpponentRatingKey, opponentRating);
    pending = sr::New<EloRating>(ownRating, opponentRating);
}

int32_t StatsCounters::RecordOnlineResult(int32_t outcome)
{
    if (pending == nullptr)
    {
        LogInfo("statistics: no rating data for this match; nothing submitted");
        return kNoRating;
    }
    const int32_t rating = pending->Apply(outcome);
    value = rating;
    Engine().SetInt(kPendingOutcomeKey, outcome);
    SubmitStatistic(rating);
    return rating;
}

void StatsCounters::SubmitStatistic(int32_t rating)
{
    LogInfo("statistics: submitting the rating " + std::to_string(rating));
    auto* update = sr::New<StatisticUpdate>();
    update->StatisticName = RatingName();
    update->Value = rating;
    auto* request = sr::New<UpdatePlayerStatisticsRequest>();
    request->Statistics = sr::New<List<StatisticUpdate*>>();
    request->Statistics->Add(update);
    BackendClient::UpdatePlayerStatistics(request, BackendClient::Success<UpdatePlayerStatisticsResult>::FromLambda([](UpdatePlayerStatisticsResult*) {
        LogInfo("statistics: the rating was submitted");
        ClearPending();
        if (StatisticsUpdated.HasHandlers())
            LeanTween::delayedCall(kSubmittedDelay, System::Action<>::FromLambda([] { StatisticsUpdated.Raise(); }));
    }),
                                          Logged("the rating submission"));
}

void StatsCounters::SyncAfterLogin()
{
    const int32_t own = Engine().GetInt(kPendingOwnRatingKey, kUnset);
    const int32_t opponent = Engine().GetInt(kPendingOpponentRatingKey, kUnset);
    if (own != kUnset && opponent != kUnset)
    {
        LogInfo("statistics: settling the rating of an unfinished match");
        const int32_t outcome = Engine().GetInt(kPendingOutcomeKey, kUnset);
        auto* elo = sr::New<EloRating>(own, opponent);
        SubmitStatistic(elo->Apply(outcome != kUnset ? outcome : 1));
    }
    FetchRating();
}

void StatsCounters::FetchRating()
{
    LogInfo("statistics: fetching the rating");
    auto* request = sr::New<GetPlayerStatisticsRequest>();
    request->StatisticNames = sr::New<List<System::String*>>();
    request->StatisticNames->Add(RatingName());
    BackendClient::GetPlayerStatistics(request, BackendClient::Success<GetPlayerStatisticsResult>::FromLambda([](GetPlayerStatisticsResult* result) {
        List<StatisticValue*>* found = sr::Ref<GetPlayerStatisticsResult>(result)->Statistics;
        if (found == nullptr || found->get_Count() == 0)
            return;
        const int32_t rating = sr::Ref<StatisticValue>((*found)[0])->Value;
        LogInfo("statistics: the rating is " + std::to_string(rating) + " (was " + std::to_string(Instance()->value) + ")");
        Instance()->value = rating;
    }),
                                       Logged("the rating fetch"));
}

void StatsCounters::RequestAroundPlayer(int32_t expectedRating)
{
    auto* request = sr::New<GetLeaderboardAroundPlayerRequest>();
    request->StatisticName = RatingName();
    request->MaxResultsCount = kAroundCount;
    BackendClient::GetLeaderboardAroundPlayer(
        request, BackendClient::Success<GetLeaderboardResult>::FromLambda([expectedRating](GetLeaderboardResult* result) {
            StatsCounters* self = Instance();
            Ranking* list = sr::Ref<GetLeaderboardResult>(result)->Leaderboard;
            if (expectedRating > 0)
            {
                bool shown = false;
                System::String* ownName = ProfileData::Instance()->displayName;
                for (PlayerLeaderboardEntry* entry : *sr::Ref<Ranking>(list))
                    if (System::String::Equals(entry->DisplayName, ownName) && entry->StatValue == expectedRating)
                    {
                        shown = true;
                        break;
                    }
                // The backend may not show the new rating yet: ask again a bounded number of
                // times, each after a longer pause, so a slow service is not asked in a burst.
                if (!shown && ++self->pollCount < kMaxPolls)
                {
                    LeanTween::delayedCall(PollDelay(self->pollCount), System::Action<>::FromLambda([expectedRating] {
                                               Instance()->RequestAroundPlayer(expectedRating);
                                           }));
                    return;
                }
            }
            self->pollCount = 0;
            AroundResults.Raise(list);
        }),
        Logged("the ranking around the player"));
}

void StatsCounters::RequestTopList()
{
    auto* request = sr::New<GetLeaderboardRequest>();
    request->StatisticName = RatingName();
    request->StartPosition = 0;
    request->MaxResultsCount = kTopCount;
    BackendClient::GetLeaderboard(request, BackendClient::Success<GetLeaderboardResult>::FromLambda([](GetLeaderboardResult* result) {
        TopResults.Raise(sr::Ref<GetLeaderboardResult>(result)->Leaderboard);
    }),
                                  Logged("the top ranking"));
}

void RegisterStatsCounters(sr::Image* image)
{
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    sr::DefineClass<EloRating, System::Object>(image, "Game", "EloRating")
        .Field("ratingA", &EloRating::ratingA)
        .Field("ratingB", &EloRating::ratingB);
}
}
