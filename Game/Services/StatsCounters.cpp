/*
 * Carries the result of an online match to the backend and brings ratings and rankings back to the
 * screens. Prepare stores both ratings, the opponent and the room before the outcome is known;
 * Finish applies the local rule and stores the outcome; Submit builds its report from those stored
 * keys and not from the objects in memory. That lets ResumePending settle a match left unfinished
 * by going through the same Submit. Answers arrive in callbacks, which reach the shared state
 * through Instance() and raise the static events the screens listen to.
 */
#include "Game/Services/StatsCounters.h"

#include <cmath>
#include <iterator>
#include <string>

#include "Backend/Client/BackendCatalogue.h"
#include "Game/EngineServices.h"
#include "Game/OnlineMatchManager.h"
#include "Network/RoomLayer/RoomNetwork.h"
#include "Network/RoomLayer/Rooms.h"
#include "Packages/Tween/LeanTween.h"

namespace Game
{
namespace
{
using namespace Backend::Client;
using System::Collections::Generic::List;

// The default for reading a stored integer whose key is absent. It lies outside the outcomes 0 to
// 2 that Submit accepts, so a missing outcome cannot pass for a real one.
constexpr int32_t kUnset = -1;
// Seconds from a successful answer until RatingSubmitted is raised; ReportAnswered goes out at
// once.
constexpr float kSubmittedDelay = 2.0f;
// Asking again for the ranking waits longer each time: 0.1 s, doubling, at most a second.
constexpr float kFirstPollDelay = 0.1f;
constexpr float kLongestPollDelay = 1.0f;

// The pause before repeat number `poll`, counted from 1: 0.1, 0.2, 0.4 and 0.8 s, then 1 s for the
// fifth and later ones, where the doubling reaches 1.6 and is cut to the longest delay.
float PollDelay(int32_t poll)
{
    float delay = kFirstPollDelay;
    // Stopping at the longest delay keeps this to four doublings, however large `poll` is.
    for (int32_t i = 1; i < poll && delay < kLongestPollDelay; ++i)
        delay *= 2.0f;
    return delay < kLongestPollDelay ? delay : kLongestPollDelay;
}

System::String* RatingName()
{
    return sr::Str(kRatingStatistic);
}

// The five keys describe one match and go together. If the two ratings stayed behind, the next
// ResumePending would take them for an unfinished match and submit it again.
void ClearPending()
{
    Engine().DeleteKey(kPendingOpponentKey);
    Engine().DeleteKey(kPendingRoomKey);
    Engine().DeleteKey(kPendingOutcomeKey);
    Engine().DeleteKey(kPendingOwnRatingKey);
    Engine().DeleteKey(kPendingOpponentRatingKey);
}

// Earlier builds kept the pending update under other keys: a player's update
// stored there is moved over once, unless a newer one is already waiting.
void MoveEarlierPendingKeys()
{
    // The two arrays are paired by index, so an entry added or moved in one needs the same change
    // in the other.
    const char* earlier[] = {kEarlierPendingOwnRatingKey, kEarlierPendingOpponentRatingKey, kEarlierPendingOutcomeKey};
    const char* current[] = {kPendingOwnRatingKey, kPendingOpponentRatingKey, kPendingOutcomeKey};
    // Read once before the loop, because the loop writes these same keys: after the own rating had
    // moved, a test made inside would find it and drop the opponent's rating and the outcome.
    const bool newer = Engine().HasKey(kPendingOwnRatingKey) || Engine().HasKey(kPendingOpponentRatingKey);
    for (size_t i = 0; i < std::size(earlier); ++i)
    {
        if (!Engine().HasKey(earlier[i]))
            continue;
        // With a newer update waiting, the old value is dropped and its key still deleted below,
        // so values of two matches are not mixed.
        if (!newer)
            Engine().SetInt(current[i], Engine().GetInt(earlier[i], kUnset));
        Engine().DeleteKey(earlier[i]);
    }
}

// A lost connection, an unavailable store or a busy service may answer next time;
// any other refusal (a disputed match, an unknown opponent) would be refused again.
bool WorthRetrying(int32_t serviceCode)
{
    constexpr int32_t kTooManyRequests = 1199;
    // Where this is false, Submit erases the stored match, so a code not accepted here loses its
    // report for good.
    return serviceCode == BackendError::kDefaultServiceCode || serviceCode == kTooManyRequests;
}

// The result screen hears each answer to a report as it comes.
void AnswerReport(ReportStanding standing)
{
    // Stored before the event is raised, so a handler that reads lastReport finds the new
    // standing, and so does a screen opened after the event.
    StatsCounters::Instance()->lastReport = standing;
    if (StatsCounters::ReportAnswered.HasHandlers())
        StatsCounters::ReportAnswered.Raise(static_cast<int32_t>(standing));
}

void LogFailure(const char* what, BackendError* error)
{
    LogInfo(std::string("statistics: ") + what + " failed: " + sr::ToUtf8(sr::Ref<BackendError>(error)->ToString()));
}

System::Action<BackendError*>* Logged(const char* what)
{
    // The lambda keeps the pointer and not a copy of the text, and runs when the answer arrives.
    // Pass a string literal, as the callers here do, or text that lives as long.
    return System::Action<BackendError*>::FromLambda([what](BackendError* e) { LogFailure(what, e); });
}

// Session calls refuse at once without a signed-in player: logged, nothing sent.
bool SignedIn(const char* what)
{
    if (BackendPlayerApi::IsSignedIn())
        return true;
    std::string line = "statistics: ";
    line += what;
    line += " skipped: not signed in";
    LogInfo(line);
    return false;
}

// The call for a signed-in player; without one, `notSignedIn` where given.
template<class F>
void WhenSignedIn(const char* what, F&& call, void (*notSignedIn)() = nullptr)
{
    // Both branches run before this returns, so a ranking request without a signed-in player
    // raises RankingFailed inside the request call itself.
    if (SignedIn(what))
        call();
    else if (notSignedIn != nullptr)
        notSignedIn();
}

// A ranking that cannot be fetched is said on the screen waiting for it, not only logged.
void RaiseRankingFailed()
{
    // A plain function, so that it fits WhenSignedIn's function pointer as well as the call in
    // RankingLost.
    StatsCounters::RankingFailed.Raise();
}

System::Action<BackendError*>* RankingLost(const char* what)
{
    return System::Action<BackendError*>::FromLambda([what](BackendError* e) {
        LogFailure(what, e);
        RaiseRankingFailed();
    });
}
}

float EloRating::Expected(float a, float b)
{
    return Backend::Service::ExpectedScore(a, b);
}

// The rule works on copies, and the members change only when it accepts the outcome; otherwise the
// current ratingA comes back. Two players at 100 with outcome 1 leave the local one at 90, the
// figure the account panel's test expects from the service.
int32_t EloRating::Compute(int32_t factor, int32_t outcome, float a, float b)
{
    int32_t newA = ratingA, newB = ratingB;
    if (!Backend::Service::ApplyRatingRule(factor, outcome, a, b, newA, newB))
        return ratingA;
    ratingA = newA;
    ratingB = newB;
    return newA;
}

// Call it before the match can end. A player who quits midway then leaves ratings without an
// outcome, which is what ResumePending looks for.
void StatsCounters::Prepare(int32_t ownRating, int32_t opponentRating, System::String* opponentName)
{
    if (opponentName == nullptr)
        opponentName = OnlineMatchManager::Instance()->opponentName;
    Engine().SetInt(kPendingOwnRatingKey, ownRating);
    Engine().SetInt(kPendingOpponentRatingKey, opponentRating);
    // With no name at all an empty string is stored, which Submit treats as a match with nothing
    // to report.
    Engine().SetString(kPendingOpponentKey, opponentName != nullptr ? sr::ToUtf8(opponentName) : std::string());
    const RoomLayer::JoinedRoom* room = RoomLayer::RoomNetwork::ActiveRoom();
    Engine().SetString(kPendingRoomKey, room != nullptr && room->Name() ? *room->Name() : std::string(GameRoomName));
    pending = sr::New<EloRating>(ownRating, opponentRating);
}

// Needs an earlier Prepare, and returns kNoRating without one. Apply changes the ratings held in
// `pending`, so a second call for the same match would count the outcome twice. The rating set
// here is the local estimate, which stands until the service reports a settled one.
int32_t StatsCounters::Finish(int32_t outcome)
{
    if (pending == nullptr)
    {
        LogInfo("statistics: no rating data for this match");
        return kNoRating;
    }
    const int32_t applied = pending->Apply(outcome);
    rating = applied;
    Engine().SetInt(kPendingOutcomeKey, outcome);
    return applied;
}

int32_t StatsCounters::FinishAndSubmit(int32_t outcome)
{
    const int32_t applied = Finish(outcome);
    if (applied != kNoRating)
        Submit(applied);
    return applied;
}

// `expected` only goes into the log line. What is sent comes from the stored keys, so a match just
// played and one resumed later take the same path.
void StatsCounters::Submit(int32_t expected)
{
    const std::string opponent = Engine().GetString(kPendingOpponentKey, std::string());
    const int32_t outcome = Engine().GetInt(kPendingOutcomeKey, kUnset);
    LogInfo("statistics: reporting the match against " + opponent + " (the rule gives " + std::to_string(expected) + ")");
    if (opponent.empty())
    {
        // An update an earlier build kept names no opponent: the service could not check it.
        LogInfo("statistics: the match names no opponent; nothing to report");
        ClearPending();
        return;
    }
    // A new report: what the screens show of the last one no longer applies.
    Instance()->lastReport = ReportStanding::None;
    auto* request = sr::New<MatchResultRequest>();
    request->opponent = sr::Str(opponent.c_str());
    // An update an earlier build kept names no room: the game played in its one room.
    request->room = sr::Str(Engine().GetString(kPendingRoomKey, std::string(GameRoomName)).c_str());
    // Outcomes 0 to 2 go out as they are. Any other value, such as the -1 of a missing key, is
    // reported as an abandoned match.
    if (outcome >= 0 && outcome <= 2)
        request->outcome = Nullable<int32_t>::Of(outcome);
    else
        request->abandoned = Nullable<bool>::Of(true);
    // The stored keys are left in place here, so the next ResumePending sends the report again.
    if (!SignedIn("the match report"))
    {
        AnswerReport(ReportStanding::Failed);
        return;
    }
    {
        BackendPlayerApi::ReportMatchResult(request, System::Action<MatchResultResult*>::FromLambda([](MatchResultResult* result) {
            MatchResultResult* r = sr::Ref<MatchResultResult>(result);
            LogInfo(r->settled ? "statistics: the match is settled; the rating is " + std::to_string(r->rating)
                               : std::string("statistics: the match was reported; it waits for the opponent's report"));
            // While the opponent's report is awaited, the estimate from Finish stays as the
            // rating.
            if (r->settled)
                Instance()->rating = r->rating;
            // Cleared in the waiting case too: the service has this player's report by now, and a
            // resume must not send it twice.
            ClearPending();
            AnswerReport(r->settled ? ReportStanding::Settled : ReportStanding::Waiting);
            if (RatingSubmitted.HasHandlers())
                LeanTween::delayedCall(kSubmittedDelay, System::Action<>::FromLambda([] { RatingSubmitted.Raise(); }));
        }),
                                            System::Action<BackendError*>::FromLambda([](BackendError* e) {
                                                LogFailure("the match report", e);
                                                const int32_t code = sr::Ref<BackendError>(e)->ServiceCode;
                                                // Kept for the next sign-in only when trying again can help.
                                                if (!WorthRetrying(code))
                                                    ClearPending();
                                                AnswerReport(code == kErrorAccountNotFound ? ReportStanding::OpponentUnknown
                                                                                           : ReportStanding::Failed);
                                            }),
                                            nullptr, nullptr);
    }
}

// Both ratings must be stored, or the match is left alone. The rating is fetched in either case,
// and the fetch goes out without waiting for the report's answer.
void StatsCounters::ResumePending()
{
    MoveEarlierPendingKeys();
    const int32_t own = Engine().GetInt(kPendingOwnRatingKey, kUnset);
    const int32_t opponent = Engine().GetInt(kPendingOpponentRatingKey, kUnset);
    if (own != kUnset && opponent != kUnset)
    {
        LogInfo("statistics: settling the rating of an unfinished match");
        const int32_t outcome = Engine().GetInt(kPendingOutcomeKey, kUnset);
        auto* elo = sr::New<EloRating>(own, opponent);
        // A missing outcome counts as 1, a loss, but just for the logged estimate: Submit reads
        // the key again, finds it missing and reports the match as abandoned.
        Submit(elo->Apply(outcome != kUnset ? outcome : 1));
    }
    FetchRating();
}

void StatsCounters::FetchRating()
{
    LogInfo("statistics: fetching the rating");
    auto* request = sr::New<StatsQueryRequest>();
    request->names = sr::New<List<System::String*>>();
    request->names->Add(RatingName());
    WhenSignedIn("the rating fetch", [request] {
        BackendPlayerApi::QueryStats(request, System::Action<StatsQueryResult*>::FromLambda([](StatsQueryResult* result) {
            List<StatEntry*>* found = sr::Ref<StatsQueryResult>(result)->statistics;
            // A player without the statistic yet: the rating keeps its value and no screen is
            // told.
            if (found == nullptr || found->get_Count() == 0)
                return;
            const int32_t value = sr::Ref<StatEntry>((*found)[0])->value;
            LogInfo("statistics: the rating is " + std::to_string(value));
            if (RatingReceived.HasHandlers())
            {
                LogInfo("statistics: handing the rating to the screens");
                // The handlers run before the stored rating changes, so they must use the value
                // passed in; Instance()->rating still holds the old one.
                RatingReceived.Raise(value);
            }
            LogInfo("statistics: the rating was " + std::to_string(Instance()->rating));
            Instance()->rating = value;
        }),
                                     Logged("the rating fetch"), nullptr, nullptr);
    });
}

// With `expected`, answers are held back until the player's own row shows that rating or the polls
// run out. Without it the first answer goes straight to the screens.
void StatsCounters::RequestRankingAroundPlayer(std::optional<int32_t> expected)
{
    auto* request = sr::New<PlayerRankingRequest>();
    request->maxCount = Nullable<int32_t>::Of(kAroundCount);
    request->statistic = RatingName();
    request->version = Nullable<int32_t>::Of(0);
    auto* onResult = System::Action<PlayerRankingResult*>::FromLambda([expected](PlayerRankingResult* result) {
        StatsCounters* self = Instance();
        Ranking* list = sr::Ref<PlayerRankingResult>(result)->entries;
        if (expected.has_value())
        {
            bool shown = false;
            System::String* ownName = ProfileData::Instance()->displayName;
            // Name and value must both match: the player's row with the old rating means the new
            // one has not arrived, and another player may hold the same value.
            for (RankingEntry* entry : *sr::Ref<Ranking>(list))
                if (System::String::Equals(entry->displayName, ownName) && entry->value == *expected)
                {
                    shown = true;
                    break;
                }
            // The backend may not show the new rating yet: ask again a bounded number of
            // times, each after a longer pause, so a slow service is not asked in a burst.
            if (!shown && ++self->pollCount < kMaxPolls)
            {
                // Only `expected` is captured; the instance is looked up again when the delay
                // ends.
                LeanTween::delayedCall(PollDelay(self->pollCount), System::Action<>::FromLambda([expected] {
                                           Instance()->RequestRankingAroundPlayer(expected);
                                       }));
                return;
            }
        }
        self->pollCount = 0;
        AroundRankingReceived.Raise(list);
    });
    WhenSignedIn("the ranking around the player", [request, onResult] {
        BackendPlayerApi::GetPlayerRanking(request, onResult, RankingLost("the ranking around the player"), nullptr, nullptr);
    }, RaiseRankingFailed);
}

void StatsCounters::RequestTopRanking()
{
    auto* request = sr::New<RankingRequest>();
    request->maxCount = Nullable<int32_t>::Of(kTopCount);
    request->startPosition = 0;
    request->statistic = RatingName();
    request->version = Nullable<int32_t>::Of(0);
    WhenSignedIn("the top ranking", [request] {
        BackendPlayerApi::GetRanking(request, System::Action<RankingResult*>::FromLambda([](RankingResult* result) {
            TopRankingReceived.Raise(sr::Ref<RankingResult>(result)->entries);
        }),
                                     RankingLost("the top ranking"), nullptr, nullptr);
    }, RaiseRankingFailed);
}

void RegisterStatsCounters(sr::Image* image)
{
    // RegisterServices calls this ahead of its own check for a second run, so repeated calls do
    // arrive here and must not define the class twice.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    s_Registered = true;
    sr::DefineClass<EloRating, System::Object>(image, "Game", "EloRating")
        .Field("ratingA", &EloRating::ratingA)
        .Field("ratingB", &EloRating::ratingB);
}
}
