#include <random>

#include "Game/AiOpponent.h"
#include "Game/StandardModes.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;

namespace
{
PlayerHand* HandOf(std::initializer_list<std::pair<int32_t, int32_t>> cards, PlayerColour colour, int32_t heroes, Controller who)
{
    auto* array = sr::Array<Card*>::New(static_cast<intptr_t>(cards.size()));
    int32_t slot = 0;
    for (auto [distance, direction] : cards)
    {
        Card* card = Card::Make(distance, direction, CardState::InHand);
        card->handSlot = slot;
        (*array)[slot++] = card;
    }
    return sr::New<PlayerHand>(array, static_cast<int32_t>(cards.size()), who, colour, heroes);
}

std::vector<int32_t> Owners(Board* board)
{
    std::vector<int32_t> owners;
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            owners.push_back(static_cast<int32_t>(board->GetCell(sr::New<BoardCoord>(x, y))->owner));
    return owners;
}
}

class AiTest : public GameTest
{
protected:
    // A running computer match on an empty board with the given hands; the computer (player 2) to move.
    GameModeC* Match(PlayerHand* human, PlayerHand* computer, int32_t tokens = 40)
    {
        GameModeC* mode = Run(GameModeC::Create(2));
        mode->player1 = human;
        mode->player2 = computer;
        mode->current = computer;
        mode->tokensLeft = tokens;
        return mode;
    }
    int32_t Choose(GameModeC* mode, int32_t level)
    {
        return AiOpponent::Instance()->ChooseMove(level, mode->board, mode->board->crown->coord, mode->player1, mode->player2);
    }
};

TEST_F(AiTest, HeroCostTable)
{
    struct Case
    {
        int32_t level, heroes, tokens;
        bool own, hero;
        int32_t cost;
    };
    const Case cases[] = {
        {2, 1, 36, true, true, 90},   {2, 2, 20, false, true, 37},  {2, 4, 5, true, true, 0},     {2, 5, 40, true, true, 0},
        {2, 0, 40, true, true, 0},    {2, 3, 23, true, true, 50},   {2, 3, 35, false, true, 40},  {2, 4, 16, true, true, 33},
        {2, 4, 11, false, true, 15},  {2, 1, 10, true, true, 30},   {2, 2, 6, false, true, 17},   {2, 1, 40, true, false, 0},
        {3, 1, 36, true, true, 90},   {0, 4, 49, true, true, 1000}, {1, 4, 49, true, true, 1000}, {1, 4, 48, true, true, 0},
        {0, 4, 52, false, true, 0},   {1, 4, 52, true, false, 0},
    };
    for (const Case& c : cases)
    {
        PlayerHand* player = HandOf({}, PlayerColour::ColourB, c.heroes, Controller::Computer);
        EXPECT_EQ(AiOpponent::HeroWeight(player, c.level, c.own, c.tokens, c.hero), c.cost)
            << "level " << c.level << " heroes " << c.heroes << " tokens " << c.tokens;
    }
}

TEST_F(AiTest, UnknownDifficultyAnswersRevealAtOnce)
{
    GameModeC* mode = Match(HandOf({{0, 0}}, PlayerColour::ColourA, 4, Controller::Local), HandOf({{0, 1}}, PlayerColour::ColourB, 4, Controller::Computer));
    EXPECT_EQ(Choose(mode, 3), -1);
    EXPECT_EQ(Choose(mode, -1), -1);
    EXPECT_EQ(Choose(mode, 0), 0);
}

// The search writes into the live grid and moves a test crown; both must be
// exactly as before when it answers, over many dealt positions.
TEST_F(AiTest, SearchLeavesTheBoardAsItWas)
{
    std::mt19937 random(77);
    for (int round = 0; round < 60; ++round)
    {
        GameModeC* mode = Run(GameModeC::Create(2));
        for (int i = 0; i < 30; ++i)
            mode->board->GetCell(sr::New<BoardCoord>(random() % 9, random() % 9))->owner = static_cast<CellOwner>(random() % 5);
        mode->board->crown = sr::New<BoardCell>(sr::New<BoardCoord>(random() % 9, random() % 9));
        mode->current = round % 2 == 0 ? mode->player2 : mode->player1;
        std::vector<int32_t> before = Owners(mode->board);
        BoardCell* crown = mode->board->crown;
        for (int32_t level = 0; level < 3; ++level)
        {
            int32_t answer = Choose(mode, level);
            EXPECT_GE(answer, -1);
            EXPECT_LT(answer, 5);
            EXPECT_EQ(Owners(mode->board), before);
            EXPECT_EQ(mode->board->crown, crown);
        }
    }
}

TEST_F(AiTest, TiesGoToTheLowerSlot)
{
    // From the centre of an empty board, Up One and Down One give equal
    // positions, and so do the replies: the lower slot wins each tie.
    GameModeC* mode = Match(HandOf({{0, 1}, {0, 2}}, PlayerColour::ColourA, 0, Controller::Local),
                            HandOf({{0, 0}, {0, 3}}, PlayerColour::ColourB, 0, Controller::Computer));
    auto* test = mode->board->Clone();
    MoveEvaluation* v = AiOpponent::Instance()->Evaluate(test, mode->player2, mode->player1, true, true, 2);
    EXPECT_TRUE(v->found);
    EXPECT_EQ(v->cardIndex, 0);
    EXPECT_EQ(v->replyIndex, 0);
    EXPECT_EQ(v->value, 1);
    EXPECT_EQ(v->oppValue, 1);
    EXPECT_EQ(Choose(mode, 0), 0);
    // Swapping the hand order swaps the choice: the lower slot again.
    mode->player2 = HandOf({{0, 3}, {0, 0}}, PlayerColour::ColourB, 0, Controller::Computer);
    mode->current = mode->player2;
    EXPECT_EQ(Choose(mode, 0), 0);
    EXPECT_EQ(AiOpponent::Instance()->Evaluate(test, mode->player2, mode->player1, true, true, 2)->cardIndex, 0);
}

TEST_F(AiTest, RevealRules)
{
    // No playable card but a hidden one: -1 at every level.
    PlayerHand* computer = HandOf({{2, 0}, {2, 0}, {0, 1}}, PlayerColour::ColourB, 0, Controller::Computer);
    (*computer->cards)[2]->state = CardState::Hidden;
    PlayerHand* human = HandOf({{0, 1}, {0, 2}}, PlayerColour::ColourA, 4, Controller::Local);
    GameModeC* mode = Match(human, computer);
    mode->board->crown = sr::New<BoardCell>(sr::New<BoardCoord>(4, 1)); // Up Three leaves the board
    for (int32_t level = 0; level < 3; ++level)
        EXPECT_EQ(Choose(mode, level), -1) << level;

    // At levels 1 and 2, an opponent that cannot move and a hidden card: reveal even though a card is playable.
    computer = HandOf({{0, 3}, {0, 1}}, PlayerColour::ColourB, 4, Controller::Computer);
    (*computer->cards)[1]->state = CardState::Hidden;
    human = HandOf({{2, 0}}, PlayerColour::ColourA, 4, Controller::Local);
    mode = Match(human, computer);
    mode->board->crown = sr::New<BoardCell>(sr::New<BoardCoord>(4, 1));
    EXPECT_EQ(human->PlayableCount(), 0);
    EXPECT_EQ(Choose(mode, 1), -1);
    EXPECT_EQ(Choose(mode, 2), -1);
    EXPECT_EQ(Choose(mode, 0), 0);

    // A full, revealed hand always plays v's card.
    computer = HandOf({{0, 3}, {0, 1}}, PlayerColour::ColourB, 4, Controller::Computer);
    mode = Match(HandOf({{0, 1}}, PlayerColour::ColourA, 4, Controller::Local), computer);
    EXPECT_GE(Choose(mode, 1), 0);
    EXPECT_GE(Choose(mode, 2), 0);
}

TEST_F(AiTest, EarlyHeroMovesAreLastResortsAtEasyLevels)
{
    // Slot 0 would take an opponent token (a hero move), slot 1 an empty cell.
    PlayerHand* computer = HandOf({{0, 1}, {0, 2}}, PlayerColour::ColourB, 4, Controller::Computer);
    PlayerHand* human = HandOf({{0, 0}}, PlayerColour::ColourA, 4, Controller::Local);
    GameModeC* mode = Match(human, computer, 52);
    mode->board->GetCell(sr::New<BoardCoord>(5, 4))->owner = CellOwner::ColourA;
    mode->board->GetCell(sr::New<BoardCoord>(6, 4))->owner = CellOwner::ColourB;
    EXPECT_EQ(Choose(mode, 0), 1);
    mode->tokensLeft = 48; // no cost any more: taking the token joins the computer's own
    EXPECT_EQ(Choose(mode, 0), 0);
}
