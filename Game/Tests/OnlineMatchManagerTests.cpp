// The online match manager over the rooms layer and our service (an in-memory
// network): the rating sent at the start and its bytes, leaving a match and its
// two-step answer, the checks on arriving events, resuming with move counts, and
// the countdowns that end a match by forfeit.
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Game/OnlineMatchManager.h"
#include "Game/OnlineMode.h"
#include "Game/Stores.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/Tests/OnlineTestNetwork.h"
#include "Network/RoomLayer/RoomLog.h"

using namespace Game;

namespace
{
class OnlineMatchManagerTest : public GameTest
{
protected:
    void SetUp() override
    {
        GameTest::SetUp();
        ProfileData::Reset();
        StatsCounters::Reset();
        m_Previous = OnlineMatchManager::Instance();
        m_Network = std::make_unique<OnlineTestNetwork>();
        ann = Join("Ann");
        rival = Join("Rival");
        Deliver(ann);
    }
    void TearDown() override
    {
        for (GameModeE* mode : m_Modes)
            mode->Unsubscribe();
        MatchSession::Reset();
        OnlineMatchManager::SetInstance(m_Previous);
        m_Network.reset();
        GameModeFactory::s_OnlineMode = nullptr;
        GameModeFactory::s_OnlineMatchOrigin = nullptr;
        GameTest::TearDown();
    }
    OnlineMatchManager* Join(const char* name)
    {
        OnlineMatchManager* m = m_Network->NewClient(name);
        OnlineMatchManager::SetInstance(m);
        OnlineMatchManager::GoOnline();
        Deliver(m);
        return m;
    }
    void Deliver(OnlineMatchManager* m)
    {
        m_Network->Settle(m, [m] { OnlineMatchManager::SetInstance(m); });
    }
    // Each free again, with nothing pending, and every view of the room settled.
    void AllIdle(std::initializer_list<OnlineMatchManager*> managers)
    {
        for (OnlineMatchManager* m : managers)
        {
            OnlineMatchManager::SetInstance(m);
            OnlineMatchManager::Reset();
            m->SetLocalState(int32_t(OnlineState::Idle));
        }
        for (OnlineMatchManager* m : managers)
            Deliver(m);
        for (OnlineMatchManager* m : managers)
            m->sent->Clear();
    }
    // The two stored as each other's opponents, both in a match.
    void Pair()
    {
        OnlineMatchManager::SetInstance(ann);
        OnlineMatchManager::ChallengePlayer(sr::Str("Rival"));
        Deliver(rival);
        OnlineMatchManager::AnswerChallenge(true, rival->FindPlayer(sr::Str("Ann")));
        Deliver(ann);
        ann->sent->Clear();
        rival->sent->Clear();
        OnlineMatchManager::SetInstance(ann);
    }
    // A running online match on the current client with these codes recorded.
    GameModeE* RunningMatch(std::initializer_list<int32_t> moves)
    {
        GameModeE* mode = GameModeE::Create();
        m_Modes.push_back(mode);
        for (int32_t code : moves)
            mode->history->Add(code);
        MatchSession::GetInstance()->game = mode;
        return mode;
    }
    // The events the manager handed to the layer, as "code to name" lines; forgotten after.
    static std::vector<std::string> Sent(OnlineMatchManager* m)
    {
        std::vector<std::string> lines;
        for (OnlineEventRecord* r : *m->sent)
        {
            std::string line = std::to_string(r->code) + " to " + sr::ToUtf8(r->to);
            if (IntArray* bytes = sr::As<IntArray>(r->content))
                for (int32_t b : *bytes)
                    line += " " + std::to_string(b);
            lines.push_back(line);
        }
        m->sent->Clear();
        return lines;
    }
    std::unique_ptr<OnlineTestNetwork> m_Network;
    std::vector<GameModeE*> m_Modes;
    OnlineMatchManager* m_Previous = nullptr;
    OnlineMatchManager* ann = nullptr;
    OnlineMatchManager* rival = nullptr;
};

TEST_F(OnlineMatchManagerTest, TheRatingFollowsTheAccountAndTravelsMostSignificantByteFirst)
{
    Pair();
    struct Case
    {
        int32_t accountKind;
        int32_t rating;
        const char* sent;
    };
    const Case cases[] = {{kNoAccount, 0, "14 to Rival 0 0 0 100"}, {kNoAccount, 900, "14 to Rival 0 0 0 100"}, {1, 0, nullptr},
                          {1, -5, nullptr}, {1, 300, "14 to Rival 0 0 1 44"}, {2, 70000, "14 to Rival 0 1 17 112"}};
    for (const Case& c : cases)
    {
        ann->sent->Clear();
        ann->profile->accountKind = c.accountKind;
        StatsCounters::Instance()->rating = c.rating;
        OnlineMatchManager::SendRating();
        EXPECT_EQ(Sent(ann), c.sent != nullptr ? std::vector<std::string>{c.sent} : std::vector<std::string>{})
            << c.accountKind << " " << c.rating;
    }
    // The last one arrives whole: the receiver with an account prepares the rating update against it.
    Deliver(rival);
    StatsCounters::Instance()->rating = 1200;
    ann->profile->accountKind = 1;
    OnlineMatchManager::SetInstance(ann);
    OnlineMatchManager::SendRating();
    Deliver(rival);
    ASSERT_NE(StatsCounters::Instance()->pending, nullptr);
}

// A bad link flips a bit of every datagram the service sends: the game's link checks
// its datagrams, so Rival reads none of them (the challenge among them) and, once the
// link is good again, hears the challenge from its resend, whole.
TEST_F(OnlineMatchManagerTest, ADatagramTheLinkDamagedIsDroppedAndItsEventComesWhenResent)
{
    std::vector<std::string> challengers;
    auto* heard = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { challengers.push_back(sr::ToUtf8(p->nickName)); });
    OnlineMatchEvents::OnChallenge.Add(heard);
    m_Network->Network().SetDamage([](std::vector<uint8_t>& datagram) {
        if (!datagram.empty())
            datagram.back() ^= 0x10;
    });
    OnlineMatchManager::SetInstance(ann);
    OnlineMatchManager::ChallengePlayer(sr::Str("Rival"));
    Deliver(ann);
    Deliver(rival);
    EXPECT_GT(RoomLayer::RoomNetwork::DroppedDatagramCount(), 0);
    EXPECT_TRUE(challengers.empty());
    m_Network->Network().SetDamage(nullptr);
    // The resend is due a round trip's time-out after the first send.
    for (int i = 0; i < 40 && challengers.empty(); ++i)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        Deliver(ann);
        Deliver(rival);
    }
    EXPECT_EQ(challengers, std::vector<std::string>{"Ann"});
    OnlineMatchEvents::OnChallenge.Remove(heard);
}

TEST_F(OnlineMatchManagerTest, WithoutAnOpponentTheRatingBecomesANotice)
{
    std::vector<int32_t> notices;
    auto* handler = System::Action<int32_t, System::String*>::FromLambda([&](int32_t kind, System::String*) { notices.push_back(kind); });
    OnlineMatchEvents::OnNotice.Add(handler);
    OnlineMatchManager::SetInstance(ann);
    StatsCounters::Instance()->rating = 10;
    OnlineMatchManager::SendRating();
    OnlineMatchManager::SendMove(OneCode(1));
    OnlineMatchEvents::OnNotice.Remove(handler);
    EXPECT_TRUE(Sent(ann).empty());
    EXPECT_EQ(notices, (std::vector<int32_t>{int32_t(NoticeKind::PlayerUnavailable), int32_t(NoticeKind::PlayerUnavailable)}));
}

TEST_F(OnlineMatchManagerTest, LeavingIsATwoStepHandshakeThatEndsTheLeaversConnection)
{
    Pair();
    int32_t heard = 0;
    auto* handler = System::Action<>::FromLambda([&] { ++heard; });
    OnlineMatchEvents::OnOpponentLeftMatch.Add(handler);
    Sent(ann);
    OnlineMatchManager::QuitMatch();
    EXPECT_EQ(Sent(ann), std::vector<std::string>{"4 to Rival"});
    EXPECT_FALSE(ann->keepSession);
    // Connected until the answer comes.
    EXPECT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
    Deliver(rival);
    EXPECT_EQ(heard, 1);
    EXPECT_EQ(Sent(rival), std::vector<std::string>{"5 to Ann"});
    Deliver(ann);
    OnlineMatchEvents::OnOpponentLeftMatch.Remove(handler);
    EXPECT_FALSE(RoomLayer::RoomNetwork::HasConnection());
    // The closing that follows does not reconnect.
    EXPECT_EQ(ann->reconnectMode, 4);
    EXPECT_EQ(ann->ownReturnCount, -1);
}

// Both leave the ended match at once and the leaver is back in the lobby before
// the answer comes: the former opponent's answer still ends the old connection
// (a stranger's does not), and the lobby's new connection follows without a
// refused connect; a leave whose answer cannot come any more ends as well.
TEST_F(OnlineMatchManagerTest, TheAnswerToALeaveEndsTheOldConnectionAfterTheLobbyForgotThePairing)
{
    Pair();
    OnlineMatchManager* carol = Join("Carol");
    Deliver(ann);
    Deliver(rival);
    std::vector<std::string> warnings;
    RoomLayer::LogSink previous = RoomLayer::SetLogSink([&](RoomLayer::LogLevel level, const std::string& text) {
        if (level != RoomLayer::LogLevel::Info)
            warnings.push_back(text);
    });
    int32_t ready = 0;
    auto* handler = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer*) { ++ready; });
    OnlineMatchEvents::OnRoomReady.Add(handler);
    OnlineMatchManager::SetInstance(rival);
    OnlineMatchManager::QuitMatch();
    OnlineMatchManager::SetInstance(ann);
    OnlineMatchManager::QuitMatch();
    // Ann's screen is back in the lobby at once, which goes online again.
    OnlineMatchManager::GoOnline();
    EXPECT_EQ(ann->opponentName, nullptr);
    // A stranger's answer is dropped: the old connection stays.
    OnlineMatchManager::SetInstance(carol);
    carol->SendEvent(int32_t(GameEventCode::LeaveAcknowledged), carol->FindPlayer(sr::Str("Ann")), nullptr);
    Deliver(ann);
    ann->ConnectAfterLeave(1.0f);
    EXPECT_EQ(ready, 0);
    // Rival answers Ann's leave (and hears Ann's answer to its own).
    Deliver(rival);
    for (int32_t i = 0; i < 4; ++i)
    {
        Deliver(ann);
        ann->ConnectAfterLeave(1.0f);
        Deliver(rival);
    }
    Deliver(ann);
    OnlineMatchEvents::OnRoomReady.Remove(handler);
    RoomLayer::SetLogSink(previous);
    EXPECT_TRUE(warnings.empty()) << warnings.front();
    EXPECT_EQ(ready, 1);
    EXPECT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::Idle));
    EXPECT_EQ(ann->reconnectMode, 4);
    EXPECT_EQ(ann->ownReturnCount, -1);
    EXPECT_EQ(ann->leaveTarget, -1);
    EXPECT_FALSE(ann->connectAfterLeave);
}

// The service stops answering mid-match: a move the screen sends while the lost
// connection is being reported is not handed to a transport that is already down.
TEST_F(OnlineMatchManagerTest, AMoveSentAsTheConnectionIsLostIsNotHandedToTheClosedTransport)
{
    Pair();
    std::vector<std::string> errors;
    RoomLayer::LogSink previous = RoomLayer::SetLogSink([&](RoomLayer::LogLevel level, const std::string& text) {
        if (level == RoomLayer::LogLevel::Error)
            errors.push_back(text);
    });
    int32_t failures = 0;
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t) {
        ++failures;
        OnlineMatchManager::SendMove(OneCode(1));
    });
    OnlineMatchEvents::OnConnectionFailed.Add(handler);
    OnlineMatchManager::SetInstance(ann);
    RoomLayer::RoomNetwork::Peer()->ReliableTimeout = 300;
    m_Network->Network().Cut();
    for (int32_t i = 0; i < 200 && failures == 0; ++i)
    {
        Deliver(ann);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    OnlineMatchEvents::OnConnectionFailed.Remove(handler);
    RoomLayer::SetLogSink(previous);
    EXPECT_GE(failures, 1);
    EXPECT_TRUE(errors.empty()) << errors.front();
}

TEST_F(OnlineMatchManagerTest, ALeaveFromSomeoneElseIsAnsweredButNotHeard)
{
    Pair();
    OnlineMatchManager* carol = Join("Carol");
    Deliver(ann);
    int32_t heard = 0;
    auto* handler = System::Action<>::FromLambda([&] { ++heard; });
    OnlineMatchEvents::OnOpponentLeftMatch.Add(handler);
    OnlineMatchManager::SetInstance(carol);
    carol->SendEvent(int32_t(GameEventCode::LeaveMatch), carol->FindPlayer(sr::Str("Ann")), nullptr);
    Deliver(ann);
    OnlineMatchEvents::OnOpponentLeftMatch.Remove(handler);
    EXPECT_EQ(heard, 0);
    EXPECT_EQ(Sent(ann), std::vector<std::string>{"5 to Carol"});
}

TEST_F(OnlineMatchManagerTest, EventsFromAnotherPlayerOrWithoutTheirContentAreDropped)
{
    Pair();
    OnlineMatchManager* carol = Join("Carol");
    Deliver(ann);
    GameModeE* mode = RunningMatch({});
    int32_t moves = 0;
    auto* handler = System::Action<RoomPlayer*, System::Object*>::FromLambda([&](RoomPlayer*, System::Object*) { ++moves; });
    OnlineMatchEvents::OnMove.Add(handler);
    // A move from Carol, who is not the stored opponent; code 12; a move without its byte.
    OnlineMatchManager::SetInstance(carol);
    carol->SendEvent(int32_t(GameEventCode::MovePlayed), carol->FindPlayer(sr::Str("Ann")), OneCode(1));
    carol->SendEvent(12, carol->FindPlayer(sr::Str("Ann")), OneCode(1));
    OnlineMatchManager::SetInstance(rival);
    rival->SendEvent(int32_t(GameEventCode::MovePlayed), rival->FindPlayer(sr::Str("Ann")), nullptr);
    rival->SendEvent(int32_t(GameEventCode::RatingExchange), rival->FindPlayer(sr::Str("Ann")), OneCode(1));
    Deliver(ann);
    EXPECT_EQ(moves, 0);
    EXPECT_EQ(mode->history->get_Count(), 0);
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::InMatch));
    // The opponent's move is heard.
    OnlineMatchManager::SetInstance(rival);
    OnlineMatchManager::SendMove(OneCode(kMoveNoCard));
    Deliver(ann);
    OnlineMatchEvents::OnMove.Remove(handler);
    EXPECT_EQ(moves, 1);
}

TEST_F(OnlineMatchManagerTest, TheOpponentsCodesWaitForTheirTurnToOpenHereAndKeepTheirOrder)
{
    Pair();
    GameModeE* mode = RunningMatch({});
    std::vector<int32_t> heard;
    // As the match screen does: a tap on a card in the hand selects it.
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t code) {
        heard.push_back(code);
        if (code >= 0 && code < 5)
            if (Card* card = (*mode->player2->cards)[code]; card->state == CardState::InHand)
                card->state = CardState::Selected;
    });
    GameModeE::s_TurnSignal.Add(handler);
    auto sendFromRival = [&](int32_t code) {
        OnlineMatchManager::SetInstance(rival);
        OnlineMatchManager::SendMove(OneCode(code));
        Deliver(ann);
    };
    // Select and play slot 2, then slot 0: sent while this device still shows its own turn.
    for (int32_t code : {2, 2, 0})
        sendFromRival(code);
    EXPECT_TRUE(heard.empty());
    EXPECT_EQ(mode->history->get_Count(), 0);
    // The opponent's turn opens: its selection and play arrive, the play ends the turn.
    mode->current = mode->player2;
    mode->NextTurn();
    EXPECT_EQ(heard, (std::vector<int32_t>{20, 2, 2}));
    EXPECT_EQ(Values(mode->history->moves), (std::vector<int32_t>{2, 2}));
    // The next code waits for the opponent's next turn.
    heard.clear();
    mode->current = mode->player2;
    mode->NextTurn();
    EXPECT_EQ(heard, (std::vector<int32_t>{20, 0}));
    EXPECT_EQ(Values(mode->history->moves), (std::vector<int32_t>{2, 2, 0}));

    // A guest's match opens with the host's turn, once its screen has built the
    // board: the host's first code waits for that.
    mode->Unsubscribe();
    GameModeE* guest = RunningMatch({});
    guest->ReceivePayload(guest->SerializeDeal());
    mode = guest;
    heard.clear();
    sendFromRival(1);
    EXPECT_TRUE(heard.empty());
    guest->OpenFirstRemoteTurn();
    GameModeE::s_TurnSignal.Remove(handler);
    EXPECT_EQ(heard, std::vector<int32_t>{1});
}

TEST_F(OnlineMatchManagerTest, ResumingComparesTheMoveCountsAndCompletesTheShorterHistory)
{
    Pair();
    struct Case
    {
        int32_t received;
        std::vector<std::string> sent;
    };
    // At a receiver holding 7 moves (codes 0..6).
    const Case cases[] = {{5, {"9 to Rival 5", "9 to Rival 6"}}, {7, {}}, {9, {"10 to Rival 7"}}};
    for (const Case& c : cases)
    {
        OnlineMatchManager::SetInstance(ann);
        RunningMatch({0, 1, 2, 3, 4, 5, 6});
        ann->waitOpponentReturn = true;
        ann->OnEvent(int32_t(GameEventCode::ResumeSync), BytesToInts({static_cast<uint8_t>(c.received)}), ann->opponentActor);
        EXPECT_EQ(Sent(ann), c.sent) << c.received;
        EXPECT_FALSE(ann->waitOpponentReturn);
        MatchSession::Reset();
    }
    // Asked to send again from the asker's count: nothing when the counts are equal.
    RunningMatch({3, 4, 10});
    ann->OnEvent(int32_t(GameEventCode::ResendMoves), BytesToInts({3}), ann->opponentActor);
    EXPECT_TRUE(Sent(ann).empty());
    ann->OnEvent(int32_t(GameEventCode::ResendMoves), BytesToInts({1}), ann->opponentActor);
    EXPECT_EQ(Sent(ann), (std::vector<std::string>{"9 to Rival 4", "9 to Rival 10"}));
}

TEST_F(OnlineMatchManagerTest, TheCountdownsShowTheirNumbersAndExpireIntoAForfeit)
{
    OnlineMatchManager::SetInstance(ann);
    std::vector<std::string> texts;
    int32_t ended = 0;
    auto* text = System::Action<System::String*, bool>::FromLambda([&](System::String* t, bool starting) {
        texts.push_back(starting ? "start" : sr::ToUtf8(t));
    });
    auto* end = System::Action<>::FromLambda([&] { ++ended; });
    OnlineMatchEvents::OnCountdownText.Add(text);
    OnlineMatchEvents::OnCountdownEnded.Add(end);
    ann->waitOwnReturn = true;
    ann->StartOwnReturnCountdown();
    for (int32_t tick = 0; tick < 60; ++tick)
        ann->Tick();
    EXPECT_EQ(ended, 0);
    ann->Tick();
    EXPECT_EQ(ended, 1);
    // 59 down to 0, one a tick; the expiring tick shows no number below 0.
    ASSERT_EQ(texts.size(), 61u);
    EXPECT_EQ(texts[0], "start");
    EXPECT_EQ(texts[1], "online_own_return59");
    EXPECT_EQ(texts[60], "online_own_return0");
    EXPECT_EQ(ann->ownReturnCount, -1);

    // The opponent's: 58 down to 0, expired on its 60th tick; restarted from 1 when it leaves again.
    texts.clear();
    ended = 0;
    ann->waitOpponentReturn = true;
    ann->StartOpponentReturnCountdown();
    for (int32_t tick = 0; tick < 10; ++tick)
        ann->Tick();
    ann->StartOpponentReturnCountdown();
    EXPECT_EQ(ann->opponentReturnCount, 1);
    for (int32_t tick = 0; tick < 59; ++tick)
        ann->Tick();
    EXPECT_EQ(ended, 0);
    ann->Tick();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(texts[1], "online_opponent_return58");
    EXPECT_EQ(texts.back(), "online_opponent_return0");

    // The opponent back (ResumeSync) at the fifth tick: ended at the next, no result.
    ended = 0;
    ann->StartOpponentReturnCountdown();
    for (int32_t tick = 0; tick < 5; ++tick)
        ann->Tick();
    ann->waitOpponentReturn = false;
    ann->Tick();
    EXPECT_EQ(ended, 1);
    EXPECT_EQ(ann->opponentReturnCount, -1);
    OnlineMatchEvents::OnCountdownText.Remove(text);
    OnlineMatchEvents::OnCountdownEnded.Remove(end);
}

TEST_F(OnlineMatchManagerTest, APauseShowsAnIdlePlayerAwayAndLeavesAMatchAlone)
{
    OnlineMatchManager::SetInstance(ann);
    ann->OnApplicationPause(true);
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::Away));
    Deliver(rival);
    EXPECT_EQ(rival->GetStateOfName(sr::Str("Ann")), int32_t(OnlineState::Away));
    OnlineMatchManager::SetInstance(ann);
    ann->OnApplicationPause(false);
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::Idle));
    Pair();
    ann->OnApplicationPause(true);
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::InMatch));
}

// A challenge to a player who is not free is refused before it is sent, and the
// notice says why: away (a paused game) apart from taken by a match or a search.
TEST_F(OnlineMatchManagerTest, AChallengeToAPlayerNotFreeSaysWhetherTheyAreAway)
{
    struct Case
    {
        OnlineState rivalState;
        const char* notice;
    };
    const Case cases[] = {{OnlineState::Away, "online_player_away"}, {OnlineState::InMatch, "online_player_busy"},
                          {OnlineState::Searching, "online_player_busy"}, {OnlineState::ChallengeSent, "online_player_busy"},
                          {OnlineState::Challenged, "online_player_busy"}};
    std::vector<std::pair<int32_t, std::string>> notices;
    auto* handler = System::Action<int32_t, System::String*>::FromLambda(
        [&](int32_t kind, System::String* text) { notices.emplace_back(kind, sr::ToUtf8(text)); });
    OnlineMatchEvents::OnNotice.Add(handler);
    for (const Case& c : cases)
    {
        OnlineMatchManager::SetInstance(rival);
        rival->SetLocalState(int32_t(c.rivalState));
        Deliver(ann);
        notices.clear();
        ann->sent->Clear();
        OnlineMatchManager::SetInstance(ann);
        OnlineMatchManager::ChallengePlayer(sr::Str("Rival"));
        EXPECT_EQ(notices, (std::vector<std::pair<int32_t, std::string>>{{int32_t(NoticeKind::PlayerBusy), c.notice}}))
            << int32_t(c.rivalState);
        EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::Idle)) << int32_t(c.rivalState);
        EXPECT_TRUE(Sent(ann).empty()) << int32_t(c.rivalState);
    }
    OnlineMatchEvents::OnNotice.Remove(handler);
}

// The pause reaches the rooms layer's background timer: past its limit the layer's own
// thread drops the connection, and the manager hears of it once the application runs again
// (it connects anew and is back in the shared room).
TEST_F(OnlineMatchManagerTest, ALongPauseDropsTheConnectionFromTheLayersTick)
{
    OnlineMatchManager::SetInstance(ann);
    ASSERT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
    ASSERT_NE(ann->reconnectMode, 1);
    RoomLayer::RoomNetwork::SetBackgroundDisconnectSeconds(0.3f);
    ann->OnApplicationPause(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (!RoomLayer::RoomNetwork::DroppedInBackground() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(RoomLayer::RoomNetwork::DroppedInBackground());
    ann->OnApplicationPause(false);
    Deliver(ann);
    EXPECT_EQ(ann->reconnectMode, 1);
    EXPECT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
}

// A return to the service with a kept token it no longer takes (a long pause outlives it):
// the refusal drops the token and the next connect signs in afresh, as going online does,
// back in the shared room, instead of offering the same token for ever.
TEST_F(OnlineMatchManagerTest, AReturnWhoseKeptTokenIsRefusedSignsInAfresh)
{
    OnlineMatchManager::SetInstance(ann);
    RoomLayer::RoomNetwork::UseSession(ann->session);
    ASSERT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
    RoomLayer::RoomNetwork::Peer()->cachedToken = std::string("a-token-the-service-never-issued");
    RoomLayer::RoomNetwork::DropConnection();
    for (int round = 0; round < 3 && !RoomLayer::RoomNetwork::IsRoomJoined(); ++round)
        Deliver(ann);
    EXPECT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
    EXPECT_EQ(ann->refusedSignIns, 0);
    EXPECT_TRUE(ann->keepSession);
}

// A challenged player who vanishes before answering ends the challenge on the
// challenger's side: nothing stays pending and a random search can start.
TEST_F(OnlineMatchManagerTest, AChallengeWhoseOpponentVanishesEndsUnanswered)
{
    OnlineMatchManager::SetInstance(ann);
    OnlineMatchManager::ChallengePlayer(sr::Str("Rival"));
    ASSERT_EQ(ann->GetLocalState(), int32_t(OnlineState::ChallengeSent));
    Deliver(rival);
    ASSERT_EQ(rival->GetLocalState(), int32_t(OnlineState::Challenged));
    std::vector<std::string> declined;
    auto* handler = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { declined.push_back(sr::ToUtf8(p->nickName)); });
    OnlineMatchEvents::OnChallengeDeclined.Add(handler);
    RoomLayer::RoomNetwork::DropConnection();
    Deliver(ann);
    OnlineMatchEvents::OnChallengeDeclined.Remove(handler);
    EXPECT_EQ(declined, std::vector<std::string>{"Rival"});
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::Idle));
    EXPECT_FALSE(OnlineMatchManager::HasOpponent());
    OnlineMatchManager::FindRandomOpponent();
    EXPECT_EQ(ann->GetLocalState(), int32_t(OnlineState::Searching));
}

TEST_F(OnlineMatchManagerTest, AnEndedOnlineMatchIsNotStoredForResuming)
{
    // The match screen stores the match when it ends; an online one has no stored form.
    GameModeE* mode = RunningMatch({1, 1, 10});
    EXPECT_NO_THROW(SavedMatchStore::Save(mode));
    EXPECT_EQ(SavedMatchStore::Load(), nullptr);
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

// Two players who challenge each other before either challenge arrives get one
// match, whichever side hears the other first: the earlier-joined player's
// challenge stands and is accepted, no challenge is left shown under the wait for
// an answer, and each records the other as the opponent.
TEST_F(OnlineMatchManagerTest, CrossedChallengesBecomeOneMatchWhicheverArrivesFirst)
{
    for (const bool annHearsFirst : {true, false})
    {
        SCOPED_TRACE(annHearsFirst ? "Ann hears first" : "Rival hears first");
        AllIdle({ann, rival});
        std::vector<std::string> heard;
        auto* challenged = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { heard.push_back("challenge from " + sr::ToUtf8(p->nickName)); });
        auto* accepted = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { heard.push_back("accepted by " + sr::ToUtf8(p->nickName)); });
        OnlineMatchEvents::OnChallenge.Add(challenged);
        OnlineMatchEvents::OnChallengeAccepted.Add(accepted);
        OnlineMatchManager::SetInstance(ann);
        OnlineMatchManager::ChallengePlayer(sr::Str("Rival"));
        OnlineMatchManager::SetInstance(rival);
        OnlineMatchManager::ChallengePlayer(sr::Str("Ann"));
        ann->sent->Clear();
        rival->sent->Clear();
        for (OnlineMatchManager* m : annHearsFirst ? std::vector<OnlineMatchManager*>{ann, rival, ann} : std::vector<OnlineMatchManager*>{rival, ann})
            Deliver(m);
        OnlineMatchEvents::OnChallenge.Remove(challenged);
        OnlineMatchEvents::OnChallengeAccepted.Remove(accepted);
        EXPECT_EQ(heard, std::vector<std::string>{"accepted by Rival"});
        EXPECT_EQ(Sent(ann), std::vector<std::string>{});
        EXPECT_EQ(Sent(rival), std::vector<std::string>{"1 to Ann"});
        for (OnlineMatchManager* m : {ann, rival})
        {
            OnlineMatchManager::SetInstance(m);
            EXPECT_EQ(m->GetLocalState(), int32_t(OnlineState::InMatch));
        }
        EXPECT_EQ(sr::ToUtf8(ann->opponentName), "Rival");
        EXPECT_EQ(sr::ToUtf8(rival->opponentName), "Ann");
    }
}

// A challenge sent while its target was still free in the sender's view, but
// reaching it with a challenge of its own out or one to answer, is declined at
// once: the sender gets its answer and the target's own pairing goes on.
TEST_F(OnlineMatchManagerTest, AChallengeToAPlayerNoLongerFreeIsDeclinedAtOnce)
{
    OnlineMatchManager* cleo = Join("Cleo");
    struct Case
    {
        const char* name;
        std::vector<std::pair<OnlineMatchManager*, const char*>> challenges; // sent at once, before any delivery
        std::vector<std::string> heard;                                         // in delivery order: Ann, Rival, Cleo
        OnlineState annState;
    };
    const Case cases[] = {
        {"Ann challenges Rival while Cleo challenges Ann",
         {{ann, "Rival"}, {cleo, "Ann"}},
         {"Rival: challenge from Ann", "Cleo: declined by Ann"},
         OnlineState::ChallengeSent},
        {"Rival and Cleo challenge Ann at once",
         {{rival, "Ann"}, {cleo, "Ann"}},
         {"Ann: challenge from Rival", "Cleo: declined by Ann"},
         OnlineState::Challenged},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        AllIdle({ann, rival, cleo});
        std::vector<std::string> heard;
        auto who = [] { return sr::ToUtf8(OnlineMatchManager::Instance()->profile->userName) + ": "; };
        auto* challenged = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { heard.push_back(who() + "challenge from " + sr::ToUtf8(p->nickName)); });
        auto* declined = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { heard.push_back(who() + "declined by " + sr::ToUtf8(p->nickName)); });
        OnlineMatchEvents::OnChallenge.Add(challenged);
        OnlineMatchEvents::OnChallengeDeclined.Add(declined);
        for (const auto& [from, to] : c.challenges)
        {
            OnlineMatchManager::SetInstance(from);
            OnlineMatchManager::ChallengePlayer(sr::Str(to));
        }
        for (OnlineMatchManager* m : {ann, rival, cleo})
            Deliver(m);
        OnlineMatchEvents::OnChallenge.Remove(challenged);
        OnlineMatchEvents::OnChallengeDeclined.Remove(declined);
        EXPECT_EQ(heard, c.heard);
        OnlineMatchManager::SetInstance(ann);
        EXPECT_EQ(ann->GetLocalState(), int32_t(c.annState));
        OnlineMatchManager::SetInstance(cleo);
        EXPECT_EQ(cleo->GetLocalState(), int32_t(OnlineState::Idle));
    }
}

// A challenge withdrawn while its answer was on its way (the challenge panel
// slides out before it answers): the player sees the withdrawal, and the late
// answer adds no "no challenge to answer" notice and sends nothing.
TEST_F(OnlineMatchManagerTest, AnAnswerPressedAsTheChallengeIsWithdrawnLeavesTheWithdrawal)
{
    for (const bool accept : {true, false})
    {
        SCOPED_TRACE(accept ? "accepted" : "declined");
        AllIdle({ann, rival});
        RoomPlayer* challenger = nullptr;
        std::vector<std::string> heard;
        auto* challenged = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { challenger = p; });
        auto* withdrawn = System::Action<RoomPlayer*>::FromLambda([&](RoomPlayer* p) { heard.push_back("withdrawn by " + sr::ToUtf8(p->nickName)); });
        auto* notice = System::Action<int32_t, System::String*>::FromLambda([&](int32_t, System::String* text) { heard.push_back("notice " + sr::ToUtf8(text)); });
        OnlineMatchEvents::OnChallenge.Add(challenged);
        OnlineMatchEvents::OnChallengeWithdrawn.Add(withdrawn);
        OnlineMatchEvents::OnNotice.Add(notice);
        OnlineMatchManager::SetInstance(ann);
        OnlineMatchManager::ChallengePlayer(sr::Str("Rival"));
        Deliver(rival);
        ASSERT_NE(challenger, nullptr);
        Deliver(ann);
        OnlineMatchManager::WithdrawChallenge(sr::Str("Rival"));
        Deliver(rival);
        rival->sent->Clear();
        OnlineMatchManager::AnswerChallenge(accept, challenger);
        OnlineMatchEvents::OnChallenge.Remove(challenged);
        OnlineMatchEvents::OnChallengeWithdrawn.Remove(withdrawn);
        OnlineMatchEvents::OnNotice.Remove(notice);
        EXPECT_EQ(heard, std::vector<std::string>{"withdrawn by Ann"});
        EXPECT_EQ(Sent(rival), std::vector<std::string>{});
        EXPECT_EQ(rival->GetLocalState(), int32_t(OnlineState::Idle));
    }
}

// The own-return countdown that decided a match is its last: the layer goes on
// trying to connect under the decided result, and a later break of that attempt
// starts no new countdown over it, nor decides it again.
TEST_F(OnlineMatchManagerTest, AMatchTheReturnCountdownDecidedWaitsForNoSecondCountdown)
{
    Pair();
    RunningMatch({});
    int32_t starts = 0, ended = 0, decided = 0;
    auto* text = System::Action<System::String*, bool>::FromLambda([&](System::String*, bool starting) { starts += starting ? 1 : 0; });
    auto* end = System::Action<>::FromLambda([&] { ++ended; });
    auto* decision = System::Action<int32_t, PlayerColour, bool>::FromLambda([&](int32_t, PlayerColour, bool) { ++decided; });
    OnlineMatchEvents::OnCountdownText.Add(text);
    OnlineMatchEvents::OnCountdownEnded.Add(end);
    GameEvents::MatchDecided.Add(decision);
    OnlineMatchManager::SetInstance(ann);
    // The service stops: the connection breaks and every attempt to come back goes unanswered.
    m_Network->Network().Cut();
    for (int32_t breakNumber = 1; breakNumber <= 3; ++breakNumber)
    {
        SCOPED_TRACE(breakNumber);
        RoomLayer::RoomNetwork::UseSession(ann->session);
        RoomLayer::RoomNetwork::DropConnection();
        Deliver(ann);
        EXPECT_EQ(starts, 1);
        for (int32_t tick = 0; tick < 61; ++tick)
            ann->Tick();
        EXPECT_EQ(ended, 1);
        EXPECT_EQ(decided, 1);
        EXPECT_EQ(ann->ownReturnCount, -1);
    }
    OnlineMatchEvents::OnCountdownText.Remove(text);
    OnlineMatchEvents::OnCountdownEnded.Remove(end);
    GameEvents::MatchDecided.Remove(decision);
}

// A match decided by the opponent's absence is answered with its result at the
// opponent's late resume only until the next deal: a resume in the match that
// followed (dealt here or by the other side) compares the moves again.
TEST_F(OnlineMatchManagerTest, ANewDealEndsTheAnswerOfTheDecidedMatch)
{
    Pair();
    for (const bool dealtHere : {true, false})
    {
        SCOPED_TRACE(dealtHere ? "dealt here" : "dealt there");
        OnlineMatchManager::SetInstance(ann);
        GameModeE* mode = RunningMatch({0, 1, 2});
        ann->waitOpponentReturn = true;
        ann->StartOpponentReturnCountdown();
        for (int32_t tick = 0; tick < 60; ++tick)
            ann->Tick();
        ASSERT_TRUE(mode->decidedByReturn);
        const std::string winner = std::to_string(static_cast<int32_t>(mode->player1->colour));
        ann->OnEvent(int32_t(GameEventCode::ResumeSync), BytesToInts({3}), ann->opponentActor);
        EXPECT_EQ(Sent(ann), std::vector<std::string>{"6 to Rival " + winner});
        if (dealtHere)
            OnlineMatchManager::SendMatchSetup(BytesToInts(std::vector<uint8_t>(kDealLength, 1)));
        else
            ann->OnEvent(int32_t(GameEventCode::MatchSetup), BytesToInts(std::vector<uint8_t>(kDealLength, 1)), ann->opponentActor);
        Sent(ann);
        RunningMatch({4, 5});
        ann->OnEvent(int32_t(GameEventCode::ResumeSync), BytesToInts({1}), ann->opponentActor);
        EXPECT_EQ(Sent(ann), std::vector<std::string>{"9 to Rival 5"});
        MatchSession::Reset();
    }
}
