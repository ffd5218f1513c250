// The online match's stake at the start and leave at the end, as the match
// screen calls them, and the answer to the opponent's leave message.
#include <string>
#include <vector>

#include "Game/OnlineMatchManager.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;

namespace
{
class OnlineMatchManagerTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        OnlineMatchManager::Reset();
        ProfileData::Reset();
        StatsCounters::Reset();
        manager = OnlineMatchManager::Instance();
    }
    void Meet(const char* opponent, bool inRoom)
    {
        manager->opponentName = sr::Str(opponent);
        if (inRoom)
            manager->roomPlayers->Add(sr::New<RoomPlayer>(sr::Str(opponent)));
    }
    // The sent events as "code to name" lines.
    std::vector<std::string> Sent()
    {
        std::vector<std::string> lines;
        for (OnlineEventRecord* r : *manager->sent)
            lines.push_back(std::to_string(r->code) + " to " + (r->to != nullptr ? sr::ToUtf8(r->to) : std::string("nobody")));
        return lines;
    }
    OnlineMatchManager* manager = nullptr;
};

TEST_F(OnlineMatchManagerTest, TheStakeFollowsTheAccountAndTheCounter)
{
    struct Case
    {
        int32_t accountKind;
        int32_t counter;
        bool sent;
        int32_t stake;
    };
    const Case cases[] = {{kNoAccount, 0, true, kGuestStake}, {kNoAccount, 900, true, kGuestStake}, {1, 0, false, 0},
                          {1, -5, false, 0}, {1, 1, true, 1}, {2, 1250, true, 1250}};
    for (const Case& c : cases)
    {
        OnlineMatchManager::Reset();
        Meet("Rival", true);
        ProfileData::Instance()->accountKind = c.accountKind;
        StatsCounters::Instance()->value = c.counter;
        OnlineMatchManager::SendStake();
        ASSERT_EQ(manager->sent->get_Count(), c.sent ? 1 : 0) << c.accountKind << " " << c.counter;
        if (!c.sent)
            continue;
        OnlineEventRecord* record = (*manager->sent)[0];
        EXPECT_EQ(record->code, kOnlineEventStake);
        EXPECT_EQ(sr::ToUtf8(record->to), "Rival");
        EXPECT_EQ(*static_cast<int32_t*>(sr::UnboxAddress(record->content)), c.stake);
    }
}

TEST_F(OnlineMatchManagerTest, WithoutAnOpponentTheStakeBecomesANotice)
{
    std::vector<std::string> notices;
    auto* handler = System::Action<System::String*>::FromLambda([&](System::String* t) { notices.push_back(sr::ToUtf8(t)); });
    OnlineMatchManager::TextRaised.Add(handler);
    StatsCounters::Instance()->value = 10;
    OnlineMatchManager::SendStake();
    OnlineMatchManager::TextRaised.Remove(handler);
    EXPECT_EQ(manager->sent->get_Count(), 0);
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_FALSE(notices[0].empty());
}

TEST_F(OnlineMatchManagerTest, LeavingTellsTheOpponentInTheRoomOrForgetsIt)
{
    // In the room: the leave message goes to it, and the match token is cleared.
    Meet("Rival Player", true);
    manager->roomToken = 77;
    OnlineMatchManager::LeaveMatch();
    EXPECT_EQ(Sent(), std::vector<std::string>{"4 to Rival Player"});
    EXPECT_EQ(manager->roomToken, 0);
    EXPECT_EQ(sr::ToUtf8(manager->opponentName), "Rival Player");

    // Known but gone from the room: nothing is sent and the state is reset.
    OnlineMatchManager::Reset();
    Meet("Ghost", false);
    manager->roomToken = 5;
    OnlineMatchManager::LeaveMatch();
    EXPECT_TRUE(Sent().empty());
    EXPECT_TRUE(sr::ToUtf8(manager->opponentName).empty());
    EXPECT_EQ(manager->roomToken, 0);

    // No opponent at all: a reset only.
    OnlineMatchManager::Reset();
    OnlineMatchManager::LeaveMatch();
    EXPECT_TRUE(Sent().empty());
}

TEST_F(OnlineMatchManagerTest, TheOpponentsLeaveIsHeardBeforeItIsAnswered)
{
    Meet("Rival", true);
    std::vector<std::string> order;
    auto* handler = System::Action<>::FromLambda([&] { order.push_back("heard with " + std::to_string(manager->sent->get_Count()) + " sent"); });
    OnlineMatchManager::OpponentLeft.Add(handler);
    manager->OnLeaveReceived(manager->FindPlayer(sr::Str("Rival")), true);
    OnlineMatchManager::OpponentLeft.Remove(handler);
    EXPECT_EQ(order, std::vector<std::string>{"heard with 0 sent"});
    EXPECT_EQ(Sent(), std::vector<std::string>{"5 to Rival"});
}

TEST_F(OnlineMatchManagerTest, StatisticsTakeOnlyTheThreeResults)
{
    StatsCounters* stats = StatsCounters::Instance();
    for (int32_t result : {0, 1, 2, 2, 3, -1})
        stats->AddResult(result);
    EXPECT_EQ(stats->wins, 1);
    EXPECT_EQ(stats->losses, 1);
    EXPECT_EQ(stats->draws, 2);
    EXPECT_EQ(services.errors.size(), 2u);
}
}
