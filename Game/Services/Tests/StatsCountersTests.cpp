// The online rating: the Elo rule, a finished match's rating submitted to the
// backend's local store, and a match left unfinished settled at the next sign-in.
#include <gtest/gtest.h>

#include <string>

#include "Backend/BackendClient.h"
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
        Backend::BackendClient::deliverByHand = true;
        Backend::BackendClient::UseStore(folder.Path() + "/data/backend-accounts", Backend::LocalAccountStore::HashCost::Minimum);
        std::string message;
        ASSERT_EQ(Backend::BackendClient::Store().Register("alice", "Alice", "a-password", m_Player, message), 0) << message;
        auto* request = sr::New<Backend::LoginWithUserNameRequest>();
        request->Username = sr::Str("alice");
        request->Password = sr::Str("a-password");
        Backend::BackendClient::LoginWithUserName(request, nullptr, nullptr);
        Backend::BackendClient::DeliverAnswers();
        StatsCounters::Reset();
    }
    void TearDown() override
    {
        Backend::BackendClient::DeliverAnswers();
        Backend::BackendClient::ForgetSession();
        Backend::BackendClient::deliverByHand = false;
        StatsCounters::Reset();
        ServicesTest::TearDown();
    }
    int32_t Stored()
    {
        Backend::BackendClient::DeliverAnswers();
        auto account = Backend::BackendClient::Store().Find(m_Player);
        auto found = account->statistics.find(Game::kRatingStatistic);
        return found != account->statistics.end() ? found->second : -1;
    }
    bool Pending() { return services.HasKey(Game::kPendingOwnRatingKey) || services.HasKey(Game::kPendingOpponentRatingKey); }
    std::string m_Player;
};

TEST_F(StatsCountersTest, AFinishedMatchIsRatedSubmittedAndNoLongerPending)
{
    StatsCounters* stats = StatsCounters::GetInstance();
    EXPECT_EQ(stats->RecordOnlineResult(0), Game::kNoRating);
    EXPECT_EQ(Stored(), -1);
    stats->Prepare(1500, 1200);
    EXPECT_TRUE(Pending());
    EXPECT_EQ(stats->RecordOnlineResult(1), 1483);
    EXPECT_EQ(stats->value, 1483);
    EXPECT_EQ(Stored(), 1483);
    EXPECT_FALSE(Pending());
    EXPECT_FALSE(services.HasKey(Game::kPendingOutcomeKey));
}

TEST_F(StatsCountersTest, AMatchLeftUnfinishedIsSettledAsALossAtTheNextSignIn)
{
    StatsCounters::GetInstance()->Prepare(100, 100);
    // A new run: the counters start again, the preferences stay.
    StatsCounters::Reset();
    StatsCounters::GetInstance()->SyncAfterLogin();
    EXPECT_EQ(Stored(), 90);
    EXPECT_FALSE(Pending());
    // The rating fetched after the settlement.
    Backend::BackendClient::DeliverAnswers();
    EXPECT_EQ(StatsCounters::GetInstance()->value, 90);

    // A finished match's outcome is kept with it: a win is settled as a win.
    StatsCounters::GetInstance()->Prepare(100, 100);
    services.SetInt(Game::kPendingOutcomeKey, 0);
    StatsCounters::Reset();
    StatsCounters::GetInstance()->SyncAfterLogin();
    EXPECT_EQ(Stored(), 110);
    // Nothing pending: only the fetch.
    StatsCounters::GetInstance()->SyncAfterLogin();
    Backend::BackendClient::DeliverAnswers();
    EXPECT_EQ(Stored(), 110);
    EXPECT_EQ(StatsCounters::GetInstance()->value, 110);
}
}
