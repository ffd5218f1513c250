// The online rating: the Elo rule, a finished match's rating submitted to the
// backend service (in-process), and a match left unfinished settled at the next sign-in.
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
        m_Backend = std::make_unique<Backend::Testing::InProcessBackend>(folder.Path() + "/data/backend.sqlite");
        std::string message;
        ASSERT_EQ(m_Backend->Store().Register("alice", "Alice", "a-password", m_Player, message), 0) << message;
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
    std::string m_Player;
    std::unique_ptr<Backend::Testing::InProcessBackend> m_Backend;
};

TEST_F(StatsCountersTest, AFinishedMatchIsRatedSubmittedAndNoLongerPending)
{
    StatsCounters* stats = StatsCounters::GetInstance();
    EXPECT_EQ(stats->FinishAndSubmit(0), Game::kNoRating);
    EXPECT_EQ(Stored(), -1);
    struct Case
    {
        int32_t own, opponent, outcome, rated;
    };
    // A draw leaves the rating where it was and is still submitted.
    const Case cases[] = {{1500, 1200, 1, 1483}, {100, 100, 0, 110}, {100, 100, 1, 90}, {100, 100, 2, 100}, {1500, 1200, 0, 1504}};
    for (const Case& c : cases)
    {
        stats->Prepare(c.own, c.opponent);
        EXPECT_TRUE(Pending());
        EXPECT_EQ(stats->FinishAndSubmit(c.outcome), c.rated) << c.own << " " << c.outcome;
        EXPECT_EQ(stats->rating, c.rated);
        EXPECT_EQ(Stored(), c.rated) << c.own << " " << c.outcome;
        EXPECT_FALSE(Pending());
        EXPECT_FALSE(services.HasKey(Game::kPendingOutcomeKey));
    }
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
    EXPECT_EQ(Stored(), -1);
    EXPECT_TRUE(Pending());
}

TEST_F(StatsCountersTest, AFailedSubmissionKeepsTheUpdateForTheNextSignIn)
{
    StatsCounters* stats = StatsCounters::GetInstance();
    stats->Prepare(100, 100);
    m_Backend->failPath = "/Client/UpdateStats";
    EXPECT_EQ(stats->FinishAndSubmit(0), 110);
    EXPECT_EQ(Stored(), -1);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(services.GetInt(Game::kPendingOutcomeKey, -1), 0);
    m_Backend->failPath.clear();
    StatsCounters::Reset();
    StatsCounters::GetInstance()->ResumePending();
    EXPECT_EQ(Stored(), 110);
    EXPECT_FALSE(Pending());
    EXPECT_FALSE(services.HasKey(Game::kPendingOutcomeKey));
}

TEST_F(StatsCountersTest, TheFetchedRatingIsHandedToTheScreensBeforeItIsKept)
{
    StatsCounters::GetInstance()->Submit(1234);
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
    StatsCounters::GetInstance()->Prepare(100, 100);
    // A new run: the counters start again, the preferences stay.
    StatsCounters::Reset();
    StatsCounters::GetInstance()->ResumePending();
    EXPECT_EQ(Stored(), 90);
    EXPECT_FALSE(Pending());
    // The rating fetched after the settlement.
    m_Backend->Deliver();
    EXPECT_EQ(StatsCounters::GetInstance()->rating, 90);

    // A finished match's outcome is kept with it: a win is settled as a win.
    StatsCounters::GetInstance()->Prepare(100, 100);
    services.SetInt(Game::kPendingOutcomeKey, 0);
    StatsCounters::Reset();
    StatsCounters::GetInstance()->ResumePending();
    EXPECT_EQ(Stored(), 110);
    // Nothing pending: only the fetch.
    StatsCounters::GetInstance()->ResumePending();
    m_Backend->Deliver();
    EXPECT_EQ(Stored(), 110);
    EXPECT_EQ(StatsCounters::GetInstance()->rating, 110);
}

// A player whose update an earlier build kept under the earlier keys has it settled
// once; a newer update waiting under the current keys wins over it.
TEST_F(StatsCountersTest, AnUpdateKeptUnderTheEarlierKeysIsSettledOnce)
{
    struct Case
    {
        int32_t earlierOutcome; // -1: none kept
        bool newer;             // an update prepared (100 against 100) under the current keys
        int32_t settled;
    };
    const Case cases[] = {{-1, false, 1196}, {0, false, 1217}, {1, false, 1196}, {0, true, 90}};
    for (const Case& c : cases)
    {
        services.SetInt(Game::kEarlierPendingOwnRatingKey, 1200);
        services.SetInt(Game::kEarlierPendingOpponentRatingKey, 1500);
        if (c.earlierOutcome != -1)
            services.SetInt(Game::kEarlierPendingOutcomeKey, c.earlierOutcome);
        if (c.newer)
            StatsCounters::GetInstance()->Prepare(100, 100);
        StatsCounters::Reset();
        StatsCounters::GetInstance()->ResumePending();
        EXPECT_EQ(Stored(), c.settled) << c.earlierOutcome << " " << c.newer;
        EXPECT_FALSE(Pending());
        for (const char* key : {Game::kEarlierPendingOwnRatingKey, Game::kEarlierPendingOpponentRatingKey, Game::kEarlierPendingOutcomeKey,
                                Game::kPendingOutcomeKey})
            EXPECT_FALSE(services.HasKey(key)) << key;
        // Settled once: the next sign-in only fetches.
        StatsCounters::GetInstance()->Submit(7);
        StatsCounters::GetInstance()->ResumePending();
        EXPECT_EQ(Stored(), 7);
    }
}
}
