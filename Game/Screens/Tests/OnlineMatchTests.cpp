// Two clients in one process over our service on an in-memory network: the challenge and
// its answers, the host's deal on both sides, moves checked against the remote
// hand, the result screens' rematch (started once), and messages from a player
// who is not the recorded opponent.
#include "Game/Screens/Tests/LobbyTestSupport.h"

#include "Game/Screens/OnlineScreens.h"

#include <ctime>
#include <random>

namespace
{
using Game::OnlineMatchManager;
using Game::OnlineMatchEvents;

std::vector<std::string> Names(System::Collections::Generic::List<Game::RoomPlayer*>* players)
{
    std::vector<std::string> names;
    for (Game::RoomPlayer* p : *players)
        names.push_back(sr::ToUtf8(p->nickName));
    return names;
}

// Signed in to the backend, the game asks it for a ticket before it connects; a realtime
// service that keeps records with the backend takes the player by that ticket (under the
// backend's player id, whatever name the game states) and refuses a client without one.
class TicketedSignInTest : public OnlineClientsTest
{
protected:
    void SetUp() override
    {
        OnlineClientsTest::SetUp();
        std::string error;
        ASSERT_TRUE(m_Records.Open(":memory:", error)) << error;
        RealtimeService::RoomRoleSettings rooms;
        rooms.redeemTicket = [this](const std::string& ticket) { return m_Records.RedeemTicket(ticket, std::time(nullptr)); };
        rooms.seenTogether = [this](const std::string& room, const std::string& a, const std::string& b) {
            m_Records.SeenTogether(room, a, b, std::time(nullptr));
        };
        // The fixture's network goes first: it takes the layer's attach hook with it.
        m_Network.reset();
        m_Network = std::make_unique<Game::OnlineTestNetwork>(rooms);
    }
    Backend::Service::RealtimeRecords m_Records;
    Client alice, mallory;
};

TEST_F(TicketedSignInTest, ASignedInPlayerConnectsByTheBackendsTicketAndOneWithoutIsRefused)
{
    SignInToBackend("alice", &m_Records);
    Join(alice, "Alice");
    EXPECT_FALSE(RoomLayer::RoomNetwork::IsRoomJoined()) << "the ticket comes first";
    DeliverBackend();
    Deliver(alice);
    ASSERT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
    EXPECT_EQ(RoomLayer::RoomNetwork::Peer()->ownPlayer->UserId.value_or(""), m_BackendPlayer);

    Backend::Client::BackendPlayerApi::ClearCredentials();
    Join(mallory, "Mallory");
    Deliver(mallory);
    EXPECT_FALSE(RoomLayer::RoomNetwork::IsRoomJoined()) << "no ticket, no sign-in";
    Deliver(alice);
    EXPECT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
}

class OnlineMatchTest : public OnlineClientsTest
{
protected:
    void SetUp() override
    {
        OnlineClientsTest::SetUp();
        Join(alice, "Alice");
        Join(bob, "Bob");
        Deliver(alice);
    }
    // Alice challenges Bob, Bob accepts, Alice hosts the match and Bob loads her deal.
    void Pair()
    {
        Use(alice);
        OnlineMatchManager::ChallengePlayer(sr::Str("Bob"));
        Deliver(bob);
        Game::RoomPlayer* challenger = OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice"));
        OnlineMatchManager::AnswerChallenge(true, challenger);
        Deliver(alice);
        ASSERT_NE(Mode(alice), nullptr) << "the challenge panel starts the match on the challenger's side";
        Deliver(bob);
        ASSERT_NE(Mode(bob), nullptr) << "the lobby starts the match from the opening data";
        // The play scene replaces the lobby.
        if (m_Lobby != nullptr)
            m_Lobby->set_enabled(false);
    }
    // The host selects and plays its first playable card: two codes, the slot twice.
    int32_t HostPlaysFirstPlayableCard()
    {
        Use(alice);
        Game::GameModeE* host = Mode(alice);
        int32_t slot = -1;
        for (int32_t s = 0; s < 5 && slot < 0; ++s)
            if (host->board->IsPlayable(host->player1, (*host->player1->cards)[s]))
                slot = s;
        if (slot < 0)
            return slot;
        auto* holder = sr::New<Game::CardHolder>((*host->player1->cards)[slot]);
        host->SendLocalMove(holder);
        host->ApplyMove(0, holder, host->player1);
        return slot;
    }
    void SetUpScreens()
    {
        m_Challenge = AddTo<ChallengePanel>("Challenge");
        m_Challenge->Start();
        // Adding the component enables it: its online events are subscribed.
        m_Lobby = AddTo<OnlineLobbyController>("Lobby");
    }
    Client alice, bob, carol;
    ChallengePanel* m_Challenge = nullptr;
    OnlineLobbyController* m_Lobby = nullptr;
};

TEST_F(OnlineMatchTest, PlayersMeetInOneRoomUnderTheirNames)
{
    Use(alice);
    EXPECT_EQ(Names(OnlineMatchManager::GetPlayers()), std::vector<std::string>{"Bob"});
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
    Use(bob);
    EXPECT_EQ(Names(OnlineMatchManager::GetPlayers()), std::vector<std::string>{"Alice"});
    EXPECT_EQ(OnlineMatchManager::Instance()->GetState(OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice"))), int32_t(Game::OnlineState::Idle));

    // A third player under a name already in the room is refused with code 8.
    std::vector<int32_t> codes;
    auto* handler = System::Action<int32_t, System::String*>::FromLambda([&](int32_t code, System::String*) { codes.push_back(code); });
    OnlineMatchEvents::OnNotice.Add(handler);
    Join(carol, "Alice");
    OnlineMatchEvents::OnNotice.Remove(handler);
    EXPECT_EQ(codes, std::vector<int32_t>{int32_t(Game::NoticeKind::NameInUse)});
}

TEST_F(OnlineMatchTest, AChallengeIsAcceptedAndBothSidesHoldTheSameDeal)
{
    SetUpScreens();
    Pair();
    Game::GameModeE* host = Mode(alice);
    Game::GameModeE* guest = Mode(bob);
    EXPECT_EQ(g_LoadedScenes, (std::vector<std::string>{"Play", "Play"}));
    EXPECT_EQ(sr::ToUtf8(m_Challenge->shownText), "lobby_challengeAlice");
    // The guest's own hand is the host's remote hand, card for card, and the host moves first.
    for (int32_t slot = 0; slot < 5; ++slot)
    {
        EXPECT_EQ((*host->player2->cards)[slot]->CatalogueIndex(), (*guest->player1->cards)[slot]->CatalogueIndex());
        EXPECT_EQ((*host->player1->cards)[slot]->CatalogueIndex(), (*guest->player2->cards)[slot]->CatalogueIndex());
    }
    EXPECT_EQ(host->deck->drawPile->get_Count(), guest->deck->drawPile->get_Count());
    EXPECT_EQ(guest->current, guest->player2);
    EXPECT_EQ(static_cast<int32_t>(guest->player1->colour), 1);
    Use(alice);
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::InMatch));
    EXPECT_EQ(sr::ToUtf8(OnlineMatchManager::Instance()->opponentName), "Bob");
}

TEST_F(OnlineMatchTest, TheHostsSelectAndPlayReachTheGuestAsTwoCodes)
{
    SetUpScreens();
    Pair();
    std::vector<int32_t> signals;
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t code) { signals.push_back(code); });
    Game::GameModeE::s_TurnSignal.Add(handler);
    // The guest's screen has built its board: the host's first turn is open there.
    Use(bob);
    Mode(bob)->OpenFirstRemoteTurn();

    const int32_t slot = HostPlaysFirstPlayableCard();
    ASSERT_GE(slot, 0);
    std::vector<int32_t> recorded;
    for (int32_t code : *Mode(alice)->history->moves)
        recorded.push_back(code);
    EXPECT_EQ(recorded, (std::vector<int32_t>{slot, slot}));

    Deliver(bob);
    Game::GameModeE::s_TurnSignal.Remove(handler);
    EXPECT_EQ(signals, (std::vector<int32_t>{slot, slot}));
    EXPECT_EQ(Mode(bob)->history->get_Count(), 2);
}

TEST_F(OnlineMatchTest, TheHostsFirstCodesArrivingWithTheDealWaitForTheGuestsScreen)
{
    // A busy guest hears the deal and the host's first select and play in one
    // delivery, before its play scene has loaded: nothing listens for them yet.
    SetUpScreens();
    Use(alice);
    OnlineMatchManager::ChallengePlayer(sr::Str("Bob"));
    Deliver(bob);
    OnlineMatchManager::AnswerChallenge(true, OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice")));
    Deliver(alice);
    ASSERT_NE(Mode(alice), nullptr);
    const int32_t slot = HostPlaysFirstPlayableCard();
    ASSERT_GE(slot, 0);
    Deliver(bob);
    Game::GameModeE* guest = Mode(bob);
    ASSERT_NE(guest, nullptr);
    EXPECT_EQ(guest->history->get_Count(), 0) << "no code is taken before the guest's screen shows the match";

    // The screen comes up (it listens), then builds its board: both codes reach it, in order, once.
    std::vector<int32_t> signals;
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t code) { signals.push_back(code); });
    Game::GameModeE::s_TurnSignal.Add(handler);
    Use(bob);
    guest->OpenFirstRemoteTurn();
    guest->OpenFirstRemoteTurn();
    Game::GameModeE::s_TurnSignal.Remove(handler);
    EXPECT_EQ(signals, (std::vector<int32_t>{slot, slot}));
    std::vector<int32_t> taken;
    for (int32_t code : *guest->history->moves)
        taken.push_back(code);
    EXPECT_EQ(taken, (std::vector<int32_t>{slot, slot}));
}

TEST_F(OnlineMatchTest, RemoteCodesMustNameACardTheRemotePlayerMayTap)
{
    SetUpScreens();
    Pair();
    Use(bob);
    Game::GameModeE* guest = Mode(bob);
    std::vector<int32_t> signals;
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t code) { signals.push_back(code); });
    Game::GameModeE::s_TurnSignal.Add(handler);
    // Its screen has built the board: the host's first turn is open.
    guest->OpenFirstRemoteTurn();
    // An unplayable selected card: play the host's crown into a corner so some card points off the board.
    guest->board->crown = sr::New<Game::BoardCell>(sr::New<Game::BoardCoord>(0, 0));
    int32_t blocked = -1;
    for (int32_t s = 0; s < 5 && blocked < 0; ++s)
        if (!guest->board->IsPlayable(guest->player2, (*guest->player2->cards)[s]))
            blocked = s;
    ASSERT_GE(blocked, 0);
    (*guest->player2->cards)[blocked]->state = Game::CardState::Selected;
    (*guest->player2->cards)[(blocked + 1) % 5] = nullptr;

    struct Case
    {
        int32_t code;
        bool accepted;
    };
    const Case cases[] = {{-1, false}, {5, false}, {200, false}, {(blocked + 1) % 5, false}, {blocked, false}, {Game::kMoveNoCard, true}, {(blocked + 2) % 5, true}};
    for (const Case& c : cases)
    {
        signals.clear();
        const int32_t before = guest->history->get_Count();
        guest->OnMoveReceived(nullptr, Ints({c.code}));
        EXPECT_EQ(signals.size(), c.accepted ? 1u : 0u) << c.code;
        EXPECT_EQ(guest->history->get_Count(), before + (c.accepted ? 1 : 0)) << c.code;
    }
    // No content, or content that is not a list of numbers, is ignored without a record.
    guest->OnMoveReceived(nullptr, nullptr);
    guest->OnMoveReceived(nullptr, sr::Str("3"));
    Game::GameModeE::s_TurnSignal.Remove(handler);
    EXPECT_TRUE(signals.size() <= 1u);
}

TEST_F(OnlineMatchTest, ABadDealKeepsTheHostDeal)
{
    Use(alice);
    Game::GameModeE* mode = Game::GameModeE::Create();
    Game::MatchSession::GetInstance()->game = mode;
    const int32_t first = (*mode->player1->cards)[0]->CatalogueIndex();
    std::vector<int32_t> deal;
    for (int32_t v : *mode->SerializeDeal())
        deal.push_back(v);
    std::vector<int32_t> sorted = deal;
    std::sort(sorted.begin(), sorted.end());
    for (int32_t i = 0; i < 24; ++i)
        EXPECT_EQ(sorted[i], i) << "the deal is a permutation of the 24 cards";
    const std::vector<System::Object*> bads = {Ints({1, 2, 3}), Ints({0, 1, 2, 3, 4, 5, 6, 7, 8, 24}), Ints({0, 0, 1, 2, 3, 4, 5, 6, 7, 8}), sr::Str("deal"), nullptr};
    for (System::Object* bad : bads)
    {
        mode->ReceivePayload(bad);
        EXPECT_EQ((*mode->player1->cards)[0]->CatalogueIndex(), first);
        EXPECT_EQ(mode->current, mode->player1);
    }
    mode->Unsubscribe();
    Game::MatchSession::GetInstance()->game = nullptr;
}

TEST_F(OnlineMatchTest, MessagesFromAPlayerWhoIsNotTheOpponentAreIgnored)
{
    SetUpScreens();
    Pair();
    Join(carol, "Carol");
    Deliver(alice);
    Deliver(bob);

    auto* board = AddTo<OnlineResultScreen>("Result");
    Use(alice);
    board->Start();
    board->OnMatchEnded(true, false);
    std::vector<int32_t> signals;
    auto* handler = System::Action<int32_t>::FromLambda([&](int32_t code) { signals.push_back(code); });
    Game::GameModeE::s_TurnSignal.Add(handler);
    int32_t openings = 0;
    auto* opening = System::Action<Game::RoomPlayer*, System::Object*>::FromLambda([&](Game::RoomPlayer*, System::Object*) { ++openings; });
    OnlineMatchEvents::OnMatchSetup.Add(opening);

    // Carol pretends to be in Alice's match: a move, a rematch answer, a deal, an acceptance.
    Use(carol);
    Game::RoomPlayer* target = OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice"));
    for (int32_t code : {0, Game::kDataRematchAccepted, Game::kMoveNoCard})
        OnlineMatchManager::Instance()->SendEvent(int32_t(Game::GameEventCode::MovePlayed), target, Ints({code}));
    OnlineMatchManager::Instance()->SendEvent(int32_t(Game::GameEventCode::MatchSetup), target, Mode(alice)->SerializeDeal());
    OnlineMatchManager::Instance()->SendEvent(int32_t(Game::GameEventCode::ChallengeAccepted), target, nullptr);
    const size_t scenes = g_LoadedScenes.size();
    Deliver(alice);

    Game::GameModeE::s_TurnSignal.Remove(handler);
    OnlineMatchEvents::OnMatchSetup.Remove(opening);
    EXPECT_TRUE(signals.empty());
    EXPECT_EQ(openings, 0);
    EXPECT_FALSE(board->rematchStarted);
    EXPECT_EQ(g_LoadedScenes.size(), scenes);
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::InMatch));
    EXPECT_EQ(sr::ToUtf8(OnlineMatchManager::Instance()->opponentName), "Bob");
}

TEST_F(OnlineMatchTest, TheOpponentsStakePreparesTheRatingUpdate)
{
    SetUpScreens();
    Pair();
    Join(carol, "Carol");
    Deliver(alice);
    Deliver(bob);
    Game::StatsCounters* stats = Game::StatsCounters::GetInstance();
    // Bob's stake is his rating; it reaches Alice, rated 1500, whose update is prepared against it.
    Use(bob);
    stats->rating = 1200;
    OnlineMatchManager::SendRating();
    stats->rating = 1500;
    Deliver(alice);
    ASSERT_NE(stats->pending, nullptr);
    EXPECT_EQ(stats->pending->ratingA, 1500);
    EXPECT_EQ(stats->pending->ratingB, 1200);

    // A stake from Carol, who is not in Alice's match, and a stake that is no number prepare nothing.
    stats->pending = nullptr;
    Use(carol);
    Game::RoomPlayer* alicePlayer = OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice"));
    OnlineMatchManager::Instance()->SendEvent(int32_t(Game::GameEventCode::RatingExchange), alicePlayer, sr::Box(int32_t(900)));
    Use(bob);
    OnlineMatchManager::Instance()->SendEvent(int32_t(Game::GameEventCode::RatingExchange), OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice")),
                                              sr::Str("1200"));
    Deliver(alice);
    EXPECT_EQ(stats->pending, nullptr);

    // Playing without an account leaves the statistics untouched.
    OnlineMatchManager::Instance()->profile->accountKind = Game::kNoAccount;
    Use(bob);
    stats->rating = 1200;
    OnlineMatchManager::SendRating();
    Deliver(alice);
    EXPECT_EQ(stats->pending, nullptr);
}

// A signed-in player's result is rated by the board: a level board leaves the
// rating where it was, a lost one moves it down by the Elo rule.
TEST_F(OnlineMatchTest, ALevelBoardIsRatedAsADrawAndALostOneAsALoss)
{
    SetUpScreens();
    Pair();
    Use(alice);
    Game::StatsCounters* stats = Game::StatsCounters::GetInstance();
    auto* result = AddTo<OnlineResultScreen>("Result");
    result->Start();
    Game::GameModeE* mode = Mode(alice);
    mode->tokensLeft = 0; // over, with no token on the board: 0 to 0
    ASSERT_EQ(mode->Winner(), 2);
    stats->Prepare(100, 100);
    result->OnMatchEnded(false, false);
    EXPECT_EQ(result->newRating, 100);
    EXPECT_EQ(stats->rating, 100);

    // The same end decided by the other side (a forfeit report) is a loss.
    stats->Prepare(100, 100);
    result->OnMatchEnded(false, true);
    EXPECT_EQ(result->newRating, 90);
}

// A guest's result of a board that ended level is a draw, on either side.
TEST_F(OnlineMatchTest, AGuestsLevelBoardShowsADraw)
{
    SetUpScreens();
    Pair();
    for (Client* side : {&alice, &bob})
    {
        Use(*side);
        auto* result = AddTo<OnlineResultScreen>("Result");
        result->Start();
        Game::GameModeE* mode = Mode(*side);
        mode->tokensLeft = 0; // over, with no token on the board: 0 to 0
        ASSERT_EQ(mode->Winner(), 2);
        result->OnMatchEnded(false, false);
        EXPECT_EQ(sr::ToUtf8(result->shownResult), "result_draw");
        EXPECT_EQ(result->shownEffect, 2);
    }
}

// The mover's own turn clock decides: its time-out is the match's last move on
// both sides, and both hear the other player as the winner.
TEST_F(OnlineMatchTest, TheMoversTimeOutEndsTheMatchOnBothSides)
{
    SetUpScreens();
    Pair();
    std::vector<std::pair<int32_t, int32_t>> decided;
    auto* handler = System::Action<int32_t, Game::PlayerColour, bool>::FromLambda(
        [&](int32_t reason, Game::PlayerColour winner, bool) { decided.push_back({reason, static_cast<int32_t>(winner)}); });
    Game::GameEvents::MatchDecided.Add(handler);
    // The guest's screen has built its board: the host's first turn is open there.
    Use(bob);
    Mode(bob)->OpenFirstRemoteTurn();
    Use(alice);
    Game::GameModeE* host = Mode(alice);
    ASSERT_EQ(host->current, host->player1);
    host->SendTimeOut();
    host->SendTimeOut(); // said once
    EXPECT_EQ(host->history->get_Count(), 1);
    EXPECT_EQ((*host->history->moves)[0], Game::kMoveTimeOut);
    EXPECT_TRUE(host->timedOut);
    EXPECT_EQ(host->timeOutWinner, host->player2->colour);
    Deliver(bob);
    Game::GameModeE* guest = Mode(bob);
    Game::GameEvents::MatchDecided.Remove(handler);
    ASSERT_EQ(decided.size(), 1u);
    EXPECT_EQ(decided[0].first, 0);
    EXPECT_EQ(decided[0].second, static_cast<int32_t>(guest->player1->colour));
    EXPECT_EQ(decided[0].second, static_cast<int32_t>(host->timeOutWinner));
    EXPECT_EQ(guest->history->get_Count(), 1);
    EXPECT_EQ((*guest->history->moves)[0], Game::kMoveTimeOut);
    EXPECT_TRUE(guest->timedOut);
}

// A match whose players' devices go away: each side's results, told by device.
class AwayTest : public OnlineMatchTest
{
protected:
    // Paired, the host's first turn open on the guest's screen.
    void StartHearingMatch()
    {
        SetUpScreens();
        Pair();
        m_Heard = System::Action<int32_t, Game::PlayerColour, bool>::FromLambda([this](int32_t reason, Game::PlayerColour winner, bool) {
            decided.push_back(std::string(hearing == &alice ? "Alice" : "Bob") + ": reason " + std::to_string(reason) + ", colour " +
                              std::to_string(static_cast<int32_t>(winner)) + " won");
        });
        Game::GameEvents::MatchDecided.Add(m_Heard);
        Use(bob);
        Mode(bob)->OpenFirstRemoteTurn();
    }
    void TearDown() override
    {
        if (m_Heard != nullptr)
            Game::GameEvents::MatchDecided.Remove(m_Heard);
        OnlineMatchTest::TearDown();
    }
    std::vector<std::string> decided;
    Client* hearing = nullptr;
    System::Action<int32_t, Game::PlayerColour, bool>* m_Heard = nullptr;
};

// Bob's link breaks for longer than Alice waits: her countdown decides the match
// for her while he is away. When he comes back his resume is answered with that
// result, whether Alice is still at her result or has left for the lobby and come
// online again, so his match ends showing it instead of waiting for a move that never
// comes.
class LateResumeTest : public AwayTest
{
protected:
    void DecidedWhileBobIsAway(bool aliceLeaves)
    {
        StartHearingMatch();
        ASSERT_GE(HostPlaysFirstPlayableCard(), 0);
        const std::string won = ", colour " + std::to_string(static_cast<int32_t>(Mode(alice)->player1->colour)) + " won";
        Deliver(bob);
        ASSERT_EQ(Mode(bob)->history->get_Count(), 2);
        // A result that answers no resume would let Alice end the match in her favour.
        Use(alice);
        OnlineMatchManager::Instance()->SendEvent(int32_t(Game::GameEventCode::MatchResult),
                                                  OnlineMatchManager::Instance()->FindPlayer(sr::Str("Bob")), Ints({0}));
        hearing = &bob;
        Deliver(bob);
        EXPECT_TRUE(decided.empty());

        RoomLayer::RoomNetwork::UseSession(bob.manager->session);
        RoomLayer::RoomNetwork::DropConnection();
        hearing = &alice;
        Deliver(alice);
        ASSERT_TRUE(OnlineMatchManager::Instance()->waitOpponentReturn) << "Alice saw Bob leave the room";
        for (int32_t tick = 0; tick < 60; ++tick)
            OnlineMatchManager::Instance()->Tick();
        ASSERT_EQ(decided.size(), 1u);
        if (aliceLeaves)
        {
            // Her result's leave button: Bob is not in the room, so she goes offline at
            // once; the lobby takes her online again, with no match running.
            AddTo<OnlineResultScreen>("AliceResult")->Leave();
            Deliver(alice);
            Game::MatchSession::Reset();
            OnlineMatchManager::GoOnline();
            Deliver(alice);
            ASSERT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
        }

        // Bob's layer notices the break, connects again and resumes; Alice answers.
        hearing = &bob;
        Deliver(bob);
        EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::InMatch));
        hearing = &alice;
        Deliver(alice);
        hearing = &bob;
        Deliver(bob);
        for (int32_t tick = 0; tick < 61; ++tick)
            OnlineMatchManager::Instance()->Tick();
        EXPECT_EQ(decided, (std::vector<std::string>{"Alice: reason 1" + won, "Bob: reason 1" + won}));
        // Said once: a second resume meets a match Bob already ended.
        OnlineMatchManager::Instance()->reconnectMode = 1;
        OnlineMatchManager::Instance()->OnRoomEntered();
        hearing = &alice;
        Deliver(alice);
        hearing = &bob;
        Deliver(bob);
        EXPECT_EQ(decided.size(), 2u);
    }
};

TEST_F(LateResumeTest, TheOpponentAtItsResultAnswersWithIt) { DecidedWhileBobIsAway(false); }

TEST_F(LateResumeTest, TheOpponentBackInTheLobbyAnswersWithIt) { DecidedWhileBobIsAway(true); }

// Both links break on Alice's turn and Bob is back first: Alice is not in the room,
// and only her own device would end her turn. Bob waits for her return as if she had
// left now: her absence decides the match there (and her late resume hears it), or
// her resume comes first and play goes on.
class GoneOnResumeTest : public AwayTest
{
protected:
    void BobBackFirst(bool aliceReturnsInTime)
    {
        StartHearingMatch();
        const std::string bobWon = ", colour " + std::to_string(static_cast<int32_t>(Mode(bob)->player1->colour)) + " won";

        // Both links break; Alice's device is stopped and hears nothing until it runs again.
        for (Client* c : {&alice, &bob})
        {
            RoomLayer::RoomNetwork::UseSession(c->manager->session);
            RoomLayer::RoomNetwork::DropConnection();
        }
        hearing = &bob;
        Deliver(bob);
        OnlineMatchManager* m = OnlineMatchManager::Instance();
        ASSERT_TRUE(RoomLayer::RoomNetwork::IsRoomJoined());
        ASSERT_EQ(m->FindPlayer(sr::Str("Alice")), nullptr);
        EXPECT_EQ(m->GetLocalState(), int32_t(Game::OnlineState::InMatch));
        EXPECT_TRUE(m->waitOpponentReturn) << "Bob waits for Alice to come back";
        for (int32_t tick = 0; tick < 5; ++tick)
            m->Tick();
        if (aliceReturnsInTime)
        {
            hearing = &alice;
            Deliver(alice);
            hearing = &bob;
            Deliver(bob);
            EXPECT_FALSE(m->waitOpponentReturn);
            for (int32_t tick = 0; tick < 61; ++tick)
                m->Tick();
            // Play goes on: Alice's move reaches Bob's match.
            hearing = &alice;
            ASSERT_GE(HostPlaysFirstPlayableCard(), 0);
            for (int32_t tick = 0; tick < 61; ++tick)
                OnlineMatchManager::Instance()->Tick();
            hearing = &bob;
            Deliver(bob);
            EXPECT_TRUE(decided.empty());
            EXPECT_EQ(Mode(bob)->history->get_Count(), 2);
        }
        else
        {
            for (int32_t tick = 5; tick < 60; ++tick)
                m->Tick();
            EXPECT_EQ(decided, std::vector<std::string>{"Bob: reason 1" + bobWon});
            // Alice's device runs again and resumes: it hears the result Bob's device gave.
            hearing = &alice;
            Deliver(alice);
            hearing = &bob;
            Deliver(bob);
            hearing = &alice;
            Deliver(alice);
            EXPECT_EQ(decided, (std::vector<std::string>{"Bob: reason 1" + bobWon, "Alice: reason 1" + bobWon}));
        }
    }
};

TEST_F(GoneOnResumeTest, HerAbsenceDecidesTheMatch) { BobBackFirst(false); }

TEST_F(GoneOnResumeTest, HerReturnInTimeLetsPlayGoOn) { BobBackFirst(true); }

TEST_F(OnlineMatchTest, ARematchStartsOnceOnBothSides)
{
    SetUpScreens();
    Pair();
    auto* result = AddTo<OnlineResultScreen>("Result");
    Use(alice);
    result->Start();
    // The screen can attach its game-data handler twice on its way (outcome, later redraw).
    result->OnMatchEnded(true, false);
    result->ShowResult();
    result->RequestRematch();
    Deliver(bob);
    auto* prompt = AddTo<RematchPrompt>("Prompt");
    EXPECT_EQ(sr::ToUtf8(prompt->shownText), "lobby_challengeAlice");
    prompt->AcceptRematch();
    prompt->AcceptRematch();
    g_LoadedScenes.clear();
    Game::GameModeE* oldHost = Mode(alice);
    Deliver(alice);
    EXPECT_TRUE(result->rematchStarted);
    EXPECT_EQ(g_LoadedScenes, std::vector<std::string>{"Play"});
    Game::GameModeE* newHost = Mode(alice);
    ASSERT_NE(newHost, nullptr);
    EXPECT_NE(newHost, oldHost);

    Deliver(bob);
    prompt->OnDisable();
    Game::GameModeE* newGuest = Mode(bob);
    EXPECT_TRUE(prompt->restarted);
    EXPECT_EQ(g_LoadedScenes, (std::vector<std::string>{"Play", "Play"}));
    for (int32_t slot = 0; slot < 5; ++slot)
        EXPECT_EQ((*newHost->player2->cards)[slot]->CatalogueIndex(), (*newGuest->player1->cards)[slot]->CatalogueIndex());
    oldHost->Unsubscribe();
}

// The match screen shows the result panel and reports the end in one frame; the
// panel's own first frame comes after and keeps the rematch button it showed.
TEST_F(OnlineMatchTest, TheResultsButtonsStayShownWhenTheEndIsReportedBeforeThePanelsFirstFrame)
{
    SetUpScreens();
    Pair();
    Use(alice);
    auto* result = AddTo<OnlineResultScreen>("Result");
    auto button = [&](const char* name) { return AddTo<SedgeEngine::UI::Button>(name); };
    result->rematchButton = button("Rematch");
    result->secondLeaveButton = button("SecondLeave");
    result->leaveButton = button("Leave");
    result->OnMatchEnded(true, false);
    result->Start();
    EXPECT_TRUE(result->rematchButton->get_gameObject()->get_activeSelf());
    // One way out: the leave button beside the rematch button, never a second one.
    EXPECT_TRUE(result->leaveButton->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(result->secondLeaveButton->get_gameObject()->get_activeSelf());
    result->ShowResult();
    EXPECT_FALSE(result->secondLeaveButton->get_gameObject()->get_activeSelf());
    // Shown before any end, the panel starts with both hidden.
    auto* early = AddTo<OnlineResultScreen>("Early");
    early->rematchButton = button("EarlyRematch");
    early->secondLeaveButton = button("EarlySecondLeave");
    early->Start();
    EXPECT_FALSE(early->rematchButton->get_gameObject()->get_activeSelf());
    EXPECT_FALSE(early->secondLeaveButton->get_gameObject()->get_activeSelf());
}

TEST_F(OnlineMatchTest, LeavingFromThePromptTellsTheRequesterTheOpponentIsGone)
{
    SetUpScreens();
    Pair();
    auto* result = AddTo<OnlineResultScreen>("Result");
    auto* message = AddTo<MessageDialog>("Message");
    result->messageHolder = message;
    Use(alice);
    result->Start();
    result->OnMatchEnded(false, false);
    result->RequestRematch();
    Deliver(bob);
    auto* prompt = AddTo<RematchPrompt>("Prompt");
    prompt->LeaveAfterRematchPrompt();
    prompt->OnDisable();
    EXPECT_EQ(g_LoadedScenes.back(), "Lobby");
    Deliver(alice);
    EXPECT_TRUE(result->opponentGone);
    EXPECT_EQ(sr::ToUtf8(message->message), "result_opponent_goneBob");
    // Bob's leave message reached Alice, whose answer ends Bob's connection.
    Deliver(bob);
    EXPECT_FALSE(RoomLayer::RoomNetwork::HasConnection());
    EXPECT_EQ(RoomLayer::RoomNetwork::DetailedState(), RoomLayer::NetworkClientState::Idle);
}

// The opponent who left the match from its result goes on to leave the room (its
// connection ends with the leave's answer): that is no break to wait out, and no
// countdown runs to decide a match that already has its result.
TEST_F(OnlineMatchTest, AnOpponentWhoLeftTheMatchIsNotWaitedForWhenItLeavesTheRoom)
{
    SetUpScreens();
    Pair();
    std::vector<std::string> heard;
    auto* left = System::Action<>::FromLambda([&] { heard.push_back("left the match"); });
    auto* countdown = System::Action<System::String*, bool>::FromLambda([&](System::String*, bool start) {
        if (start)
            heard.push_back("countdown");
    });
    OnlineMatchEvents::OnOpponentLeftMatch.Add(left);
    OnlineMatchEvents::OnCountdownText.Add(countdown);
    Use(bob);
    AddTo<OnlineResultScreen>("BobResult")->Leave();
    EXPECT_EQ(g_LoadedScenes.back(), "Lobby");
    Deliver(alice);
    Deliver(bob);
    EXPECT_FALSE(RoomLayer::RoomNetwork::HasConnection());
    Deliver(alice);
    EXPECT_EQ(OnlineMatchManager::Instance()->FindPlayer(sr::Str("Bob")), nullptr) << "Alice saw Bob leave the room";
    EXPECT_EQ(heard, std::vector<std::string>{"left the match"});
    EXPECT_FALSE(OnlineMatchManager::Instance()->waitOpponentReturn);
    OnlineMatchEvents::OnOpponentLeftMatch.Remove(left);
    OnlineMatchEvents::OnCountdownText.Remove(countdown);
}

// Both players asked for the rematch and both accepted: exactly one of them deals
// (the one whose name comes first, alike on both devices) and the other plays that
// deal. An accept pressed after the other's accept was heard (the rematch already
// dealt here) sends nothing, so it cannot make a second deal either.
TEST_F(OnlineMatchTest, CrossedRematchAcceptsStartOneMatchWithOneDeal)
{
    struct Case
    {
        const char* what;
        bool atOnce;
        bool aliceFirst;
    };
    const Case cases[] = {{"both at once", true, true}, {"Alice first, Bob after hearing it", false, true},
        {"Bob first, Alice after hearing it", false, false}};
    SetUpScreens();
    Pair();
    struct Side
    {
        Client* client;
        OnlineResultScreen* result;
        RematchPrompt* prompt;
    };
    Side sides[2] = {{&alice, nullptr, nullptr}, {&bob, nullptr, nullptr}};
    // One device hears what arrived for it with its own screens only, as on two phones.
    auto hear = [&](Side& s) {
        for (Side& other : sides)
        {
            Game::GameModeE::RemoveHandler(System::Action<int32_t>::New<&OnlineResultScreen::OnGameData>(other.result));
            OnlineMatchEvents::OnMatchSetup.Remove(System::Action<Game::RoomPlayer*, System::Object*>::New<&RematchPrompt::OnOpeningData>(other.prompt));
        }
        Game::GameModeE::AddHandler(System::Action<int32_t>::New<&OnlineResultScreen::OnGameData>(s.result));
        OnlineMatchEvents::OnMatchSetup.Add(System::Action<Game::RoomPlayer*, System::Object*>::New<&RematchPrompt::OnOpeningData>(s.prompt));
        Deliver(*s.client);
    };
    int round = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Game::GameModeE* ended[2];
        // The match ended on both devices: each shows its result and readies its prompt.
        for (int i = 0; i < 2; ++i)
        {
            Use(*sides[i].client);
            ended[i] = Mode(*sides[i].client);
            const std::string suffix = std::to_string(round) + std::to_string(i);
            sides[i].result = AddTo<OnlineResultScreen>(("Result" + suffix).c_str());
            sides[i].result->Start();
            sides[i].result->OnMatchEnded(i == 0, false);
            sides[i].prompt = AddTo<RematchPrompt>(("Prompt" + suffix).c_str());
        }
        ++round;
        for (Side& s : sides)
        {
            Use(*s.client);
            s.result->RequestRematch();
        }
        hear(sides[0]);
        hear(sides[1]);
        g_LoadedScenes.clear();
        Side& first = sides[c.aliceFirst ? 0 : 1];
        Side& second = sides[c.aliceFirst ? 1 : 0];
        Use(*first.client);
        first.prompt->AcceptRematch();
        if (!c.atOnce)
            hear(second);
        Use(*second.client);
        second.prompt->AcceptRematch();
        for (int i = 0; i < 2; ++i)
        {
            hear(first);
            hear(second);
        }
        Side& dealer = c.atOnce ? sides[0] : second;
        Side& other = &dealer == &sides[0] ? sides[1] : sides[0];
        EXPECT_TRUE(dealer.result->rematchStarted);
        EXPECT_FALSE(dealer.prompt->restarted);
        EXPECT_FALSE(other.result->rematchStarted);
        EXPECT_TRUE(other.prompt->restarted);
        EXPECT_EQ(g_LoadedScenes, (std::vector<std::string>{"Play", "Play"})) << "one new match on each device";
        Game::GameModeE* host = Mode(*dealer.client);
        Game::GameModeE* guest = Mode(*other.client);
        ASSERT_TRUE(host != nullptr && guest != nullptr);
        EXPECT_TRUE(host != ended[0] && host != ended[1] && guest != ended[0] && guest != ended[1]);
        for (int32_t slot = 0; slot < 5; ++slot)
        {
            EXPECT_EQ((*host->player2->cards)[slot]->CatalogueIndex(), (*guest->player1->cards)[slot]->CatalogueIndex());
            EXPECT_EQ((*host->player1->cards)[slot]->CatalogueIndex(), (*guest->player2->cards)[slot]->CatalogueIndex());
        }
        // The played screens go as their scene is replaced.
        for (Side& s : sides)
        {
            s.prompt->OnDisable();
            SedgeEngine::Object::DestroyImmediate(s.result->get_gameObject());
            SedgeEngine::Object::DestroyImmediate(s.prompt->get_gameObject());
            s.result = nullptr;
            s.prompt = nullptr;
        }
        for (Game::GameModeE* old : ended)
            old->Unsubscribe();
    }
}

TEST_F(OnlineMatchTest, ADeclinedChallengeClosesThePopupAndSaysWho)
{
    SetUpScreens();
    PopupDialog* popup = MakePopupDialog("Popup");
    auto* message = AddTo<MessageDialog>("Message");
    m_Challenge->popupHolder = popup;
    m_Challenge->messageHolder = message;
    Use(alice);
    popup->ShowAnimated(sr::Str("waiting"));
    OnlineMatchManager::ChallengePlayer(sr::Str("Bob"));
    Deliver(bob);
    OnlineMatchManager::AnswerChallenge(false, OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice")));
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
    Deliver(alice);
    EXPECT_FALSE(Shown(popup));
    EXPECT_TRUE(message->IsShown());
    EXPECT_EQ(sr::ToUtf8(message->message), "lobby_challenge_declinedBob");
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Idle));
    EXPECT_TRUE(sr::ToUtf8(OnlineMatchManager::Instance()->opponentName).empty());

    // Answering again (no challenge pending) is refused with code 5.
    std::vector<int32_t> codes;
    auto* handler = System::Action<int32_t, System::String*>::FromLambda([&](int32_t code, System::String*) { codes.push_back(code); });
    OnlineMatchEvents::OnNotice.Add(handler);
    Use(bob);
    OnlineMatchManager::AnswerChallenge(true, OnlineMatchManager::Instance()->FindPlayer(sr::Str("Alice")));
    OnlineMatchManager::ChallengePlayer(sr::Str("Nobody"));
    OnlineMatchEvents::OnNotice.Remove(handler);
    EXPECT_EQ(codes, (std::vector<int32_t>{int32_t(Game::NoticeKind::ChallengeNotPending), int32_t(Game::NoticeKind::PlayerUnavailable)}));
}

TEST_F(OnlineMatchTest, TheLobbysSessionPumpDeliversEachFrame)
{
    SetUpScreens();
    auto* pumpObject = SedgeEngine::GameObject::Find(sr::Str(OnlineSessionPump::kObjectName));
    ASSERT_NE(pumpObject, nullptr) << "the lobby makes the pump when it opens";
    auto* pump = SedgeEngine::Typed::GetComponent<OnlineSessionPump>(pumpObject);
    Use(alice);
    OnlineMatchManager::ChallengePlayer(sr::Str("Bob"));
    // Alice's frame sends, the network carries, Bob's frame hears.
    pump->Update();
    m_Network->Network().Pump();
    Use(bob);
    pump->Update();
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Challenged));
}

TEST_F(OnlineMatchTest, AQuickMatchPairsWithTheWaitingPlayer)
{
    SetUpScreens();
    Use(bob);
    OnlineMatchManager::FindRandomOpponent();
    EXPECT_EQ(OnlineMatchManager::Instance()->GetLocalState(), int32_t(Game::OnlineState::Searching));
    Deliver(alice);
    OnlineMatchManager::FindRandomOpponent();
    EXPECT_EQ(sr::ToUtf8(OnlineMatchManager::Instance()->opponentName), "Bob");
    Deliver(bob);
    // Bob's lobby hears the request, hosts the match and sends the deal; Alice's lobby loads it.
    ASSERT_NE(Mode(bob), nullptr);
    EXPECT_EQ(OnlineMatchManager::Instance()->matchOrigin, 1);
    Deliver(alice);
    ASSERT_NE(Mode(alice), nullptr);
    EXPECT_EQ(Mode(alice)->current, Mode(alice)->player2);
}

TEST_F(OnlineMatchTest, RandomlyDamagedEventsAreRefusedOrRecordedAsValidCodes)
{
    SetUpScreens();
    Pair();
    Join(carol, "Carol");
    Deliver(alice);
    Deliver(bob);
    std::mt19937 random(20261219);
    for (int round = 0; round < 200; ++round)
    {
        Client& from = random() % 3 == 0 ? carol : alice;
        Use(from);
        Game::RoomPlayer* target = OnlineMatchManager::Instance()->FindPlayer(sr::Str("Bob"));
        const int32_t code = static_cast<int32_t>(random() % 20);
        const int32_t length = static_cast<int32_t>(random() % 4);
        auto* content = Game::IntArray::New(length);
        for (int32_t i = 0; i < length; ++i)
            (*content)[i] = static_cast<int32_t>(random() % 300) - 20;
        OnlineMatchManager::Instance()->SendEvent(code, target, length == 0 ? nullptr : content);
        Deliver(bob);
    }
    // Bob's match took only codes that name a card of Alice's hand or a tap on no card.
    for (int32_t code : *Mode(bob)->history->moves)
        EXPECT_TRUE((code >= 0 && code < 5) || code == Game::kMoveNoCard || code == Game::kMoveTimeOut) << code;
}
}
