#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/TutorialMode.h"

using namespace Game;

namespace
{
// Collects the codes of one mode class's turn signal while alive.
struct SignalLog
{
    TurnSignalEvent& signal;
    IntList* codes;
    System::Action<int32_t>* handler;

    explicit SignalLog(TurnSignalEvent& s) : signal(s)
    {
        codes = sr::New<IntList>();
        IntList* target = codes;
        handler = System::Action<int32_t>::FromLambda([target](int32_t code) { target->Add(code); });
        signal.Add(handler);
    }
    ~SignalLog() { signal.Remove(handler); }
    std::vector<int32_t> Take()
    {
        std::vector<int32_t> out = Values(codes);
        codes->Clear();
        return out;
    }
};

void SetOwner(Board* board, int32_t x, int32_t y, CellOwner owner)
{
    board->GetCell(sr::New<BoardCoord>(x, y))->owner = owner;
}

// Gives every cell of the board one owner.
void BlockEverything(GameMode* mode, CellOwner owner)
{
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            SetOwner(mode->board, x, y, owner);
}
}

class ModeTest : public GameTest
{
};

TEST_F(ModeTest, FactoryMakesEachModeAndSendsItsEvent)
{
    struct Case
    {
        int32_t mode, parameter;
        sr::Class* klass;
        const char* event;
    };
    const Case cases[] = {
        {0, 3, sr::ClassOf<GameModeB>(), GameModeFactory::kEventLevel},
        {2, 0, sr::ClassOf<GameModeD>(), GameModeFactory::kEventTwoPlayers},
        {3, 0, sr::ClassOf<GameModeC>(), GameModeFactory::kEventComputerEasy},
        {3, 1, sr::ClassOf<GameModeC>(), GameModeFactory::kEventComputerMedium},
        {3, 2, sr::ClassOf<GameModeC>(), GameModeFactory::kEventComputerHard},
        {3, 7, sr::ClassOf<GameModeC>(), nullptr},
        {4, 0, sr::ClassOf<GameModeF>(), GameModeFactory::kEventSetup},
        {5, 0, sr::ClassOf<GameModeA>(), GameModeFactory::kEventSetup},
    };
    for (const Case& c : cases)
    {
        services.events.clear();
        GameMode* mode = MatchSession::GetInstance()->StartMatch(sr::New<MatchSettings>(c.mode, c.parameter));
        EXPECT_EQ(mode->GetClass(), c.klass) << c.mode;
        EXPECT_EQ(MatchSession::GetInstance()->game, mode);
        EXPECT_EQ(mode->current, mode->player1);
        if (c.event != nullptr)
            EXPECT_EQ(services.events, std::vector<std::string>{c.event}) << c.mode;
        else
            EXPECT_TRUE(services.events.empty());
    }
    EXPECT_EQ(static_cast<GameModeB*>(sr::New<GameModeFactory>()->Create(sr::New<MatchSettings>(0, 3)))->levelRow, 3);
    EXPECT_EQ(static_cast<GameModeC*>(sr::New<GameModeFactory>()->Create(sr::New<MatchSettings>(3, 2)))->difficulty, 2);

    // Unknown codes, and the online mode before the online layer fills it in,
    // leave the running game in place.
    GameMode* running = MatchSession::GetInstance()->game;
    for (int32_t code : {6, -1, 1})
    {
        EXPECT_TRUE(ScriptRaises<GameModeError>([&] { MatchSession::GetInstance()->StartMatch(sr::New<MatchSettings>(code)); })) << code;
        EXPECT_EQ(MatchSession::GetInstance()->game, running);
    }
    // The online layer's hooks: its mode and the origin of the match.
    GameModeFactory::s_OnlineMode = System::Func<GameMode*>::FromLambda([] { return static_cast<GameMode*>(GameModeD::Create()); });
    GameModeFactory::s_OnlineMatchOrigin = System::Func<int32_t>::FromLambda([] { return 1; });
    services.events.clear();
    EXPECT_NE(MatchSession::GetInstance()->StartMatch(sr::New<MatchSettings>(1)), nullptr);
    EXPECT_EQ(services.events, std::vector<std::string>{GameModeFactory::kEventOnlineRandom});
    GameModeFactory::s_OnlineMode = nullptr;
    GameModeFactory::s_OnlineMatchOrigin = nullptr;
}

TEST_F(ModeTest, StandardDeal)
{
    GameModeC* mode = Run(GameModeC::Create(2));
    EXPECT_EQ(mode->deck->drawPile->get_Count(), 14);
    ASSERT_EQ(mode->deck->inPlay->get_Count(), 10);
    for (int32_t i = 0; i < 5; ++i)
    {
        EXPECT_EQ((*mode->deck->inPlay)[i], (*mode->player1->cards)[i]); // player 1's five drawn first
        EXPECT_EQ((*mode->player1->cards)[i]->state, CardState::InHand);
        EXPECT_EQ((*mode->player2->cards)[i]->state, CardState::InHand);
    }
    EXPECT_EQ(mode->tokensLeft, 52);
    EXPECT_EQ(mode->player1->heroes, 4);
    EXPECT_EQ(mode->player1->controller, Controller::Local);
    EXPECT_EQ(mode->player2->controller, Controller::Computer);
    EXPECT_EQ(mode->player2->colour, PlayerColour::ColourB);
    EXPECT_EQ(GameModeD::Create()->player2->controller, Controller::Local);
    EXPECT_EQ(sr::ToUtf8(mode->ModeKey()), kCommonModeKey);
    EXPECT_EQ(sr::ToUtf8(GameModeD::Create()->ModeKey()), kFaceToFaceModeKey);
    EXPECT_EQ(GameModeD::Create()->HandAngle(), 180.0f);
    EXPECT_EQ(mode->HandAngle(), 0.0f);

    Card* before = (*mode->player1->cards)[0];
    mode->current = mode->player2;
    mode->tokensLeft = 3;
    mode->Restart();
    EXPECT_EQ(mode->difficulty, 2);
    EXPECT_EQ(mode->tokensLeft, 52);
    EXPECT_EQ(mode->current, mode->player1);
    EXPECT_NE((*mode->player1->cards)[0], before);
}

TEST_F(ModeTest, WinnerAndEndTurn)
{
    GameModeD* mode = Run(GameModeD::Create());
    struct Case
    {
        int32_t tokensA, tokensB, winner;
    };
    for (Case c : {Case{0, 0, 2}, Case{2, 1, 0}, Case{1, 2, 1}})
    {
        Run(mode)->board = Board::Create();
        for (int32_t i = 0; i < c.tokensA; ++i)
            SetOwner(mode->board, i, 0, CellOwner::ColourA);
        for (int32_t i = 0; i < c.tokensB; ++i)
            SetOwner(mode->board, i, 8, CellOwner::ColourB);
        EXPECT_EQ(mode->Winner(), c.winner) << c.tokensA << ":" << c.tokensB;
    }
    // Equal scores of 10 (3 x 3 + 1) give a draw.
    mode->board = Board::Create();
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {2, 0}, {5, 5}})
        SetOwner(mode->board, x, y, CellOwner::ColourA);
    for (auto [x, y] : {std::pair{0, 8}, {1, 8}, {2, 8}, {7, 5}})
        SetOwner(mode->board, x, y, CellOwner::ColourB);
    EXPECT_EQ(mode->Winner(), 2);

    // A match decided outside the board (a forfeit) reaches the result screen.
    int32_t decided = -1;
    auto* onDecided = System::Action<int32_t, PlayerColour, bool>::FromLambda(
        [&decided](int32_t reason, PlayerColour colour, bool flag) { decided = flag ? reason * 10 + static_cast<int32_t>(colour) : -2; });
    GameEvents::MatchDecided.Add(onDecided);
    mode->DeclareResult(1, PlayerColour::ColourB);
    GameEvents::MatchDecided.Remove(onDecided);
    EXPECT_EQ(decided, 11);

    mode->board = Board::Create();
    mode->EndTurn(mode->player1);
    EXPECT_EQ(mode->current, mode->player2);
    mode->EndTurn(mode->player1); // not the current one: still hands the turn to the other
    EXPECT_EQ(mode->current, mode->player2);
    mode->EndTurn(mode->player2);
    EXPECT_EQ(mode->current, mode->player1);
}

TEST_F(ModeTest, GameOverOnTokensOrWhenNobodyCanMoveOrReveal)
{
    GameModeD* mode = Run(GameModeD::Create());
    int32_t overs = 0;
    auto* onOver = System::Action<>::FromLambda([&overs] { ++overs; });
    GameEvents::GameOver.Add(onOver);

    // Another match stored ("Save and leave") stays when this one ends: it is
    // what Resume offers. This match's own stored copy goes with its end.
    SavedMatchStore::Save(GameModeD::Create());
    ASSERT_NE(SavedMatchStore::Load(), nullptr);
    mode->tokensLeft = 0;
    EXPECT_TRUE(mode->CheckGameOver());
    EXPECT_NE(SavedMatchStore::Load(), nullptr);
    mode->tokensLeft = 10;
    SavedMatchStore::Save(mode);
    mode->tokensLeft = 0;
    PlayerHand* before = mode->current;
    mode->EndTurn(mode->current);
    EXPECT_EQ(overs, 1);
    EXPECT_EQ(mode->current, before);
    EXPECT_EQ(SavedMatchStore::Load(), nullptr);

    // Both blocked, but player 2 holds a hidden card: not over.
    mode->tokensLeft = 10;
    mode->player1->heroes = 0;
    mode->player2->heroes = 0;
    BlockEverything(mode, CellOwner::Blocked);
    EXPECT_EQ(mode->player1->PlayableCount(), 0);
    (*mode->player2->cards)[3]->state = CardState::Hidden;
    EXPECT_FALSE(mode->CheckGameOver());
    (*mode->player2->cards)[3]->state = CardState::InHand;
    EXPECT_TRUE(mode->CheckGameOver());

    // Player 1's one playable card, selected: still in the hand, so not over
    // (an online opponent's selection is judged this way on the other device).
    Card* last = nullptr;
    for (Card* card : *mode->player1->cards)
    {
        BoardCoord* at = mode->board->CardTarget(card)->coord;
        if (last == nullptr && OnBoard(at->x, at->y))
            last = card;
    }
    ASSERT_NE(last, nullptr);
    BoardCoord* at = mode->board->CardTarget(last)->coord;
    SetOwner(mode->board, at->x, at->y, CellOwner::Empty);
    ASSERT_TRUE(mode->board->IsPlayable(mode->player1, last));
    last->state = CardState::Selected;
    EXPECT_FALSE(mode->CheckGameOver());
    GameEvents::GameOver.Remove(onOver);
}

TEST_F(ModeTest, ComputerModeSignalsTurnsPassesAndAnswers)
{
    GameModeC* mode = Run(GameModeC::Create(1));
    SignalLog log(GameModeC::s_TurnSignal);
    mode->NextTurn();
    EXPECT_EQ(log.Take(), std::vector<int32_t>{20});

    mode->current = mode->player2;
    mode->NextTurn();
    std::vector<int32_t> codes = log.Take();
    ASSERT_EQ(codes.size(), 2u);
    EXPECT_EQ(codes[0], 20);
    EXPECT_GE(codes[1], 0);
    EXPECT_LT(codes[1], 5);

    // Player 2 fully revealed and without a playable card (every cell its own)
    // is passed; player 1 could still move with its heroes.
    BlockEverything(mode, CellOwner::ColourB);
    mode->NextTurn();
    EXPECT_EQ(log.Take(), std::vector<int32_t>{15});
    EXPECT_EQ(mode->current, mode->player1);

    // Not passed while a card is hidden: 20, and the computer asks to reveal.
    mode->current = mode->player2;
    (*mode->player2->cards)[1]->state = CardState::Hidden;
    mode->NextTurn();
    EXPECT_EQ(log.Take(), (std::vector<int32_t>{20, -1}));
}

TEST_F(ModeTest, AMatchOverAtTheStartOfATurnEndsInsteadOfWaiting)
{
    // The last hand-over left nobody able to move or reveal: whoever waits for
    // the next turn hears the end, and no turn begins.
    GameModeC* mode = Run(GameModeC::Create(0));
    SignalLog log(GameModeC::s_TurnSignal);
    int32_t overs = 0;
    auto* onOver = System::Action<>::FromLambda([&overs] { ++overs; });
    GameEvents::GameOver.Add(onOver);
    mode->player1->heroes = 0;
    mode->player2->heroes = 0;
    BlockEverything(mode, CellOwner::Blocked);
    ASSERT_TRUE(mode->CheckGameOver());
    for (PlayerHand* mover : {mode->player1, mode->player2})
    {
        mode->current = mover;
        mode->NextTurn();
    }
    GameEvents::GameOver.Remove(onOver);
    EXPECT_EQ(overs, 2);
    EXPECT_TRUE(log.Take().empty());
}

TEST_F(ModeTest, PassWithoutListenerGoesOnForTheNextPlayer)
{
    GameModeC* mode = Run(GameModeC::Create(0));
    mode->player1->heroes = 0;
    BlockEverything(mode, CellOwner::Neutral);
    // Player 1 cannot move (no heroes); player 2 (the computer) can, with its
    // heroes. Without a listener NextTurn goes on to the computer's turn.
    mode->NextTurn();
    EXPECT_EQ(mode->current, mode->player2);
}

TEST_F(ModeTest, StoredMatchOfAnotherModeIsRefusedByTheTutorialBeforeAnythingIsTaken)
{
    GameModeF* tutorial = Run(GameModeF::Create());
    Board* board = tutorial->board;
    CardDeck* deck = tutorial->deck;
    int32_t fill = tutorial->player1->fillSlot;
    EXPECT_TRUE(ScriptRaises<System::InvalidCastException>([&] { tutorial->CopyFrom(GameModeC::Create(0)); }));
    EXPECT_EQ(tutorial->board, board);
    EXPECT_EQ(tutorial->deck, deck);
    EXPECT_EQ(tutorial->player1->fillSlot, fill);

    GameModeC* standard = Run(GameModeC::Create(1));
    GameModeC* other = GameModeC::Create(2);
    other->current = other->player2;
    other->player1->fillSlot = 3;
    standard->CopyFrom(other);
    EXPECT_EQ(standard->board, other->board);
    EXPECT_EQ(standard->current, other->player2);
    EXPECT_EQ(standard->player1->fillSlot, 0);
    EXPECT_EQ(standard->difficulty, 1); // the mode's own settings stay
}

TEST_F(ModeTest, Utilities)
{
    EXPECT_NEAR(GameUtilities::AngleBetween(1, 1, 0, 0, true), 45.0f, 1e-4);
    EXPECT_NEAR(GameUtilities::AngleBetween(0, 0, 2, 1, true), 26.565f, 1e-3);
    EXPECT_NEAR(GameUtilities::AngleBetween(0, 0, 2, 1, false), 63.435f, 1e-3);
    EXPECT_TRUE(GameUtilities::ContainsText(sr::Str("Hello World"), sr::Str("lo W"), 4));
    EXPECT_FALSE(GameUtilities::ContainsText(sr::Str("Hello World"), sr::Str("WORLD"), 4));
    EXPECT_TRUE(GameUtilities::ContainsText(sr::Str("Hello World"), sr::Str("WORLD"), 5));
    EXPECT_TRUE(ScriptRaises<System::ArgumentNullException>([] { GameUtilities::ContainsText(sr::Str("a"), nullptr, 4); }));
    EXPECT_TRUE(ScriptRaises<System::ArgumentException>([] { GameUtilities::ContainsText(sr::Str("a"), sr::Str("a"), 6); }));
}
