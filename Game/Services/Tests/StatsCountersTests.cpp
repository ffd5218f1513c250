// The online rating: the Elo rule, a finished match reported to the backend
// service (in-process), which rates it once the opponent's report agrees, and a
// match left unfinished settled at the next sign-in as the player's loss.
#include <gtest/gtest.h>

#include <string>

#include <filesystem>
#include <memory>
#include <utility>
#include <vector>

#include "Backend/Tests/InProcessBackend.h"
#include "Game/OnlineMatchManager.h"
#include "Game/Services/StatsCounters.h"
#include "Game/Services/Tests/ServicesTestStart.h"

namespace
{
using Game::StatsCounters;

TEST(EloRatingTest, TheWinnerIsRoundedUpAndTheLoserDown)
{
    struct Case
    {
        int32_t a, b, outcome, newA, newB;
    };
    const Case cases[] = {{100, 100, 0, 110, 90}, {100, 100, 1, 90, 110}, {100, 100, 2, 100, 100}, {1500, 1200, 0, 1504, 1196},
                          {1500, 1200, 1, 1483, 1217}, {1200, 1500, 0, 1217, 1483}};
    for (const Case& c : cases)
    {
        Game::EloRating elo(c.a, c.b);
        EXPECT_EQ(elo.Apply(c.outcome), c.newA) << c.a << " " << c.b << " " << c.outcome;
        EXPECT_EQ(elo.ratingA, c.newA);
        EXPECT_EQ(elo.ratingB, c.newB);
    }
    EXPECT_NEAR(Game::EloRating::Expected(1200.0f, 1500.0f), 0.849f, 0.001f);
}

class StatsCountersTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        std::filesystem::create_directories(folder.Path() + "/data");
        StartBackend(nullptr);
    }
    // A fresh backend (with the realtime service's records, when given), alice signed in and bob known.
    void StartBackend(Backend::Service::RealtimeRecords* realtime)
    {
        if (m_Backend)
            Backend::Client::BackendPlayerApi::ClearCredentials();
        m_Backend.reset();
        m_Backend = std::make_unique<Backend::Testing::InProcessBackend>(folder.Path() + "/data/backend.sqlite", realtime);
        std::string message;
        ASSERT_EQ(m_Backend->Store().Register("alice", "Alice", "a-password", m_Player, message), 0) << message;
        ASSERT_EQ(m_Backend->Store().Register("bob", "Bob", "b-password", m_Opponent, message), 0) << message;
        auto* request = sr::New<Backend::Client::PasswordSignInRequest>();
        request->username = sr::Str("alice");
        request->password = sr::Str("a-password");
        Backend::Client::BackendPlayerApi::SignInWithPassword(request, nullptr, nullptr, nullptr, nullptr);
        m_Backend->Deliver();
        ASSERT_TRUE(Backend::Client::BackendPlayerApi::IsSignedIn());
        StatsCounters::Reset();
    }
    void TearDown() override
    {
        m_Backend->Deliver();
        Backend::Client::BackendPlayerApi::ClearCredentials();
        m_Backend.reset();
        StatsCounters::Reset();
        ServicesTest::TearDown();
    }
    int32_t Stored()
    {
        m_Backend->Deliver();
        const auto found = m_Backend->Store().Statistics(m_Player, {Game::kRatingStatistic});
        return found.empty() ? -1 : found[0].second;
    }
    bool Pending() { return services.HasKey(Game::kPendingOwnRatingKey) || services.HasKey(Game::kPendingOpponentRatingKey); }
    void ClearPendingKeys()
    {
        for (const char* key : {Game::kPendingOwnRatingKey, Game::kPendingOpponentRatingKey, Game::kPendingOutcomeKey, Game::kPendingOpponentKey,
                                Game::kPendingRoomKey})
            services.DeleteKey(key);
    }
    int32_t Opponent()
    {
        m_Backend->Deliver();
        return m_Backend->Store().Statistics(m_Opponent, {Game::kRatingStatistic}).at(0).second;
    }
    // Both players' ratings as the service's own write sets them.
    void Ratings(int32_t own, int32_t opponent)
    {
        std::string message;
        ASSERT_EQ(0, m_Backend->Store().WriteStatistic(m_Player, Game::kRatingStatistic, own, message));
        ASSERT_EQ(0, m_Backend->Store().WriteStatistic(m_Opponent, Game::kRatingStatistic, opponent, message));
    }
    // The opponent's report of the match against alice, in its own view.
    void OpponentReports(Backend::Service::MatchClaim claim)
    {
        Backend::Service::MatchSettlement settlement;
        std::string message;
        ASSERT_EQ(0, m_Backend->Store().ReportMatch(m_Opponent, "alice", claim, settlement, message)) << message;
    }
    System::String* Bob() { return sr::Str("bob"); }
    std::string m_Player, m_Opponent;
    std::unique_ptr<Backend::Testing::InProcessBackend> m_Backend;
};

TEST_F(StatsCountersTest, AFinishedMatchIsReportedRatedByTheServiceAndNoLongerPending)
{
    using Claim = Backend::Service::MatchClaim;
    StatsCounters* stats = StatsCounters::GetInstance();
    EXPECT_EQ(stats->FinishAndSubmit(0), Game::kNoRating);
    EXPECT_EQ(Stored(), 100) << "the service's starting rating";
    struct Case
    {
        int32_t own, opponent, outcome, rated, opponentRated;
        Claim opponentSays;
        bool opponentFirst;
    };
    // A draw leaves both ratings where they were and is still reported.
    const Case cases[] = {{1500, 1200, 1, 1483, 1217, Claim::Won, false},  {100, 100, 0, 110, 90, Claim::Lost, true},
                          {100, 100, 1, 90, 110, Claim::Won, true},        {100, 100, 2, 100, 100, Claim::Draw, false},
                          {1500, 1200, 0, 1504, 1196, Claim::Lost, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::to_string(c.own) + " " + std::to_string(c.outcome));
        Ratings(c.own, c.opponent);
        stats->Prepare(c.own, c.opponent, Bob());
        EXPECT_TRUE(Pending());
        if (c.opponentFirst)
            OpponentReports(c.opponentSays);
        EXPECT_EQ(stats->FinishAndSubmit(c.outcome), c.rated);
        EXPECT_EQ(stats->rating, c.rated);
        // Alone, alice's word moves nothing; with bob's it moves both.
        EXPECT_EQ(Stored(), c.opponentFirst ? c.rated : c.own);
        EXPECT_FALSE(Pending());
        EXPECT_FALSE(services.HasKey(Game::kPendingOutcomeKey));
        EXPECT_FALSE(services.HasKey(Game::kPendingOpponentKey));
        if (!c.opponentFirst)
            OpponentReports(c.opponentSays);
        EXPECT_EQ(Stored(), c.rated);
        EXPECT_EQ(Opponent(), c.opponentRated);
    }
}

// The client cannot write its own rating: the service refuses the statistic.
TEST_F(StatsCountersTest, TheRatingIsNotTheClientsToWrite)
{
    auto* entry = sr::New<Backend::Client::StatEntry>();
    entry->name = sr::Str(Game::kRatingStatistic);
    entry->value = 2147483647;
    auto* request = sr::New<Backend::Client::StatsUpdateRequest>();
    request->statistics = sr::New<System::Collections::Generic::List<Backend::Client::StatEntry*>>();
    request->statistics->Add(entry);
    int32_t refused = 0;
    Backend::Client::BackendPlayerApi::UpdateStats(
        request, nullptr, System::Action<Backend::Client::BackendError*>::FromLambda([&](Backend::Client::BackendError* e) { refused = e->ServiceCode; }),
        nullptr, nullptr);
    EXPECT_EQ(Stored(), 100);
    EXPECT_EQ(refused, Backend::Service::kErrorStatisticNotWritable);
}

TEST_F(StatsCountersTest, FinishingKeepsTheOutcomeWithTheUpdateAndSubmitsNothing)
{
    StatsCounters* stats = StatsCounters::GetInstance();
    EXPECT_EQ(stats->Finish(0), Game::kNoRating);
    EXPECT_FALSE(services.HasKey(Game::kPendingOutcomeKey));
    stats->Prepare(100, 100);
    EXPECT_EQ(services.GetInt(Game::kPendingOwnRatingKey, -1), 100);
    EXPECT_EQ(services.GetInt(Game::kPendingOpponentRatingKey, -1), 100);
    EXPECT_EQ(stats->Finish(0), 110);
    EXPECT_EQ(stats->rating, 110);
    EXPECT_EQ(services.GetInt(Game::kPendingOutcomeKey, -1), 0);
    EXPECT_EQ(Stored(), 100);
    EXPECT_TRUE(Pending());
}

TEST_F(StatsCountersTest, AFailedSubmissionKeepsTheUpdateForTheNextSignIn)
{
    StatsCounters* stats = StatsCounters::GetInstance();
    stats->Prepare(100, 100, Bob());
    m_Backend->failPath = "/Client/ReportMatchResult";
    EXPECT_EQ(stats->FinishAndSubmit(0), 110);
    EXPECT_EQ(Stored(), 100);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(services.GetInt(Game::kPendingOutcomeKey, -1), 0);
    m_Backend->failPath.clear();
    StatsCounters::Reset();
    StatsCounters::GetInstance()->ResumePending();
    m_Backend->Deliver();
    EXPECT_FALSE(Pending());
    EXPECT_FALSE(services.HasKey(Game::kPendingOutcomeKey));
    OpponentReports(Backend::Service::MatchClaim::Lost);
    EXPECT_EQ(Stored(), 110);

    // A refusal that would come again drops the update: here the opponent says it won too.
    stats->Prepare(110, 90, Bob());
    OpponentReports(Backend::Service::MatchClaim::Won);
    EXPECT_EQ(stats->FinishAndSubmit(0), 120);
    EXPECT_EQ(Stored(), 110);
    EXPECT_EQ(Opponent(), 90);
    EXPECT_FALSE(Pending());
}

// Beside a realtime service that keeps records with the backend, a report names the
// room its match was played in (the game's one room; an update kept before reports
// named rooms goes with it too): rated where the service saw both players there,
// refused and dropped where it did not.
TEST_F(StatsCountersTest, AReportNamesItsRoomAndCountsOnlyWhereTheRealtimeServiceSawBoth)
{
    Backend::Service::RealtimeRecords records;
    std::string error;
    ASSERT_TRUE(records.Open(":memory:", error)) << error;
    StartBackend(&records);
    std::string carol, message;
    ASSERT_EQ(m_Backend->Store().Register("carol", "Carol", "c-password", carol, message), 0) << message;
    ASSERT_TRUE(records.SeenTogether(Game::GameRoomName, m_Opponent, m_Player, m_Backend->Store().Now()));
    StatsCounters* stats = StatsCounters::GetInstance();
    struct Case
    {
        const char* what;
        const char* opponent;
        bool keptByAnEarlierBuild;
        Game::ReportStanding answered;
        int32_t stored;
    } cases[] = {
        {"seen together", "bob", false, Game::ReportStanding::Settled, 110},
        {"never seen together", "carol", false, Game::ReportStanding::Failed, 110},
        {"kept without its room", "bob", true, Game::ReportStanding::Settled, 120},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        stats->Prepare(Stored(), 100, sr::Str(c.opponent));
        EXPECT_EQ(services.GetString(Game::kPendingRoomKey, ""), Game::GameRoomName);
        if (c.keptByAnEarlierBuild)
            services.DeleteKey(Game::kPendingRoomKey);
        Backend::Service::MatchSettlement settlement;
        ASSERT_EQ(0, m_Backend->Store().ReportMatch(std::string(c.opponent) == "bob" ? m_Opponent : carol, "alice",
                                                    Backend::Service::MatchClaim::Lost, settlement, message));
        stats->FinishAndSubmit(0);
        EXPECT_EQ(Stored(), c.stored);
        EXPECT_EQ(stats->lastReport, c.answered);
        EXPECT_FALSE(Pending()) << "a refusal that would come again drops the update";
        ClearPendingKeys();
    }
}

// Each answer to a report reaches the screens at once: rated, waiting for the
// opponent, an opponent the service has no account of (a guest), or refused.
TEST_F(StatsCountersTest, EachAnswerToAReportIsHandedToTheScreens)
{
    struct Case
    {
        const char* opponent;
        bool opponentFirst;
        bool fails;
        Game::ReportStanding answered;
        bool keptForNextSignIn;
    };
    const Case cases[] = {
        {"bob", true, false, Game::ReportStanding::Settled, false},
        {"bob", false, false, Game::ReportStanding::Waiting, false},
        {"Guest2", false, false, Game::ReportStanding::OpponentUnknown, false},
        {"bob", false, true, Game::ReportStanding::Failed, true},
    };
    std::vector<int32_t> heard;
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t standing) { heard.push_back(standing); });
    StatsCounters::ReportAnswered.Add(handler);
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.opponent) + (c.fails ? " failing" : ""));
        heard.clear();
        Ratings(100, 100);
        StatsCounters* stats = StatsCounters::GetInstance();
        stats->Prepare(100, 100, sr::Str(c.opponent));
        if (c.opponentFirst)
            OpponentReports(Backend::Service::MatchClaim::Lost);
        m_Backend->failPath = c.fails ? "/Client/ReportMatchResult" : "";
        stats->FinishAndSubmit(0);
        m_Backend->Deliver();
        EXPECT_EQ(heard, std::vector<int32_t>{static_cast<int32_t>(c.answered)});
        EXPECT_EQ(stats->lastReport, c.answered);
        EXPECT_EQ(Pending(), c.keptForNextSignIn);
        m_Backend->failPath.clear();
        ClearPendingKeys();
    }
    StatsCounters::ReportAnswered.Remove(handler);
}

TEST_F(StatsCountersTest, TheFetchedRatingIsHandedToTheScreensBeforeItIsKept)
{
    Ratings(1234, 100);
    EXPECT_EQ(Stored(), 1234);
    std::vector<std::pair<int32_t, int32_t>> heard; // the value and the rating kept when it was raised
    auto* handler = System::Action<int32_t>::FromLambda([&heard](int32_t value) { heard.emplace_back(value, StatsCounters::GetInstance()->rating); });
    StatsCounters::RatingReceived.Add(handler);
    StatsCounters::GetInstance()->FetchRating();
    m_Backend->Deliver();
    StatsCounters::RatingReceived.Remove(handler);
    EXPECT_EQ(heard, (std::vector<std::pair<int32_t, int32_t>>{{1234, 0}}));
    EXPECT_EQ(StatsCounters::GetInstance()->rating, 1234);
}

TEST_F(StatsCountersTest, AMatchLeftUnfinishedIsSettledAsALossAtTheNextSignIn)
{
    StatsCounters::GetInstance()->Prepare(100, 100, Bob());
    // A new run: the counters start again, the preferences stay.
    StatsCounters::Reset();
    StatsCounters::GetInstance()->ResumePending();
    EXPECT_EQ(Stored(), 90) << "its own loss needs no one's word but its own";
    EXPECT_EQ(Opponent(), 100) << "the opponent's win needs its own report";
    EXPECT_FALSE(Pending());
    // The rating fetched after the settlement.
    m_Backend->Deliver();
    EXPECT_EQ(StatsCounters::GetInstance()->rating, 90);
    OpponentReports(Backend::Service::MatchClaim::Won);
    EXPECT_EQ(Opponent(), 110);

    // A finished match's outcome is kept with it: a win is settled as a win.
    Ratings(100, 100);
    StatsCounters::GetInstance()->Prepare(100, 100, Bob());
    services.SetInt(Game::kPendingOutcomeKey, 0);
    StatsCounters::Reset();
    OpponentReports(Backend::Service::MatchClaim::Abandoned);
    StatsCounters::GetInstance()->ResumePending();
    EXPECT_EQ(Stored(), 110);
    // Nothing pending: only the fetch.
    StatsCounters::GetInstance()->ResumePending();
    m_Backend->Deliver();
    EXPECT_EQ(Stored(), 110);
    EXPECT_EQ(StatsCounters::GetInstance()->rating, 110);
}

// An update an earlier build kept (under the earlier keys, or without the
// opponent's name) cannot be checked by the service: it is dropped once; a newer
// update waiting under the current keys wins over it.
TEST_F(StatsCountersTest, AnUpdateKeptByAnEarlierBuildIsDroppedOnce)
{
    struct Case
    {
        int32_t earlierOutcome; // -1: none kept
        bool newer;             // an update prepared (100 against 100) under the current keys
        int32_t settled;
    };
    const Case cases[] = {{-1, false, 100}, {0, false, 100}, {1, false, 100}, {0, true, 90}};
    for (const Case& c : cases)
    {
        Ratings(100, 100);
        services.SetInt(Game::kEarlierPendingOwnRatingKey, 1200);
        services.SetInt(Game::kEarlierPendingOpponentRatingKey, 1500);
        if (c.earlierOutcome != -1)
            services.SetInt(Game::kEarlierPendingOutcomeKey, c.earlierOutcome);
        if (c.newer)
            StatsCounters::GetInstance()->Prepare(100, 100, Bob());
        StatsCounters::Reset();
        StatsCounters::GetInstance()->ResumePending();
        EXPECT_EQ(Stored(), c.settled) << c.earlierOutcome << " " << c.newer;
        EXPECT_FALSE(Pending());
        for (const char* key : {Game::kEarlierPendingOwnRatingKey, Game::kEarlierPendingOpponentRatingKey, Game::kEarlierPendingOutcomeKey,
                                Game::kPendingOutcomeKey, Game::kPendingOpponentKey})
            EXPECT_FALSE(services.HasKey(key)) << key;
        // Settled once: the next sign-in only fetches.
        StatsCounters::GetInstance()->ResumePending();
        EXPECT_EQ(Stored(), c.settled);
    }
}
}
