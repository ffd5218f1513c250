/*
 * Checks the tutorial match from its making to the end of its script. The match cases build one
 * with Create, pass it to Run where the match has to be the running one, and then write step,
 * current or opponentIndex by hand to reach a state without playing up to it. The expected cards
 * stand here again as distance and direction pairs in script order, so a change to the script
 * tables has to be made in both places. A handler that a case subscribes is removed at its end,
 * because the turn signal is a static event that outlives the match.
 */
#include <set>

#include "Game/Tests/GameTestSupport.h"
#include "Game/TutorialMode.h"

using namespace Game;

namespace
{
std::pair<int32_t, int32_t> Code(Card* card)
{
    return {static_cast<int32_t>(card->distance), static_cast<int32_t>(card->direction)};
}

using Codes = std::vector<std::pair<int32_t, int32_t>>;
// Entry n is the card meant for step n, whatever slot the shuffle gave it.
const Codes kFirst = {{0, 3}, {2, 1}, {0, 4}, {2, 3}, {0, 6}};
const Codes kSecond = {{0, 2}, {1, 3}, {1, 0}, {2, 5}, {2, 2}};
}

class TutorialTest : public GameTest
{
};

// Over many seeds: the opening hands hold the script cards in some order, the
// guidance and the opponent's script name their slots in script order.
TEST_F(TutorialTest, OpeningHandsAndScriptsOverManySeeds)
{
    std::set<Codes> orders;
    for (int32_t seed = 1; seed <= 200; ++seed)
    {
        GameRandom::Seed(seed);
        GameModeF* mode = Run(GameModeF::Create());
        Codes hand1, hand2;
        for (int32_t i = 0; i < 5; ++i)
        {
            hand1.push_back(Code((*mode->player1->cards)[i]));
            hand2.push_back(Code((*mode->player2->cards)[i]));
            EXPECT_EQ((*mode->player1->cards)[i], (*mode->firstScriptCards)[i]);
        }
        orders.insert(hand1);
        // Compared as multisets, since the slot order differs from seed to seed while the five
        // cards do not.
        EXPECT_EQ(std::multiset(hand1.begin(), hand1.end()), std::multiset(kFirst.begin(), kFirst.end()));
        EXPECT_EQ(std::multiset(hand2.begin(), hand2.end()), std::multiset(kSecond.begin(), kSecond.end()));
        for (int32_t step = 0; step < 5; ++step)
        {
            // GuidedSlot reads nothing but step and the guidance, so setting step is enough to
            // look ahead without playing.
            mode->step = step;
            EXPECT_EQ(Code((*mode->player1->cards)[mode->GuidedSlot()]), kFirst[step]);
            EXPECT_EQ(Code((*mode->player2->cards)[(*mode->opponentScript)[step]]), kSecond[step]);
        }
        ASSERT_EQ(mode->guidance->get_Count(), 32);
        ASSERT_EQ(mode->opponentScript->get_Count(), 32);
        EXPECT_EQ(mode->tokensLeft, 32);
        EXPECT_EQ(mode->player1->heroes, 2);
        EXPECT_EQ(mode->player2->controller, Controller::Local);
        EXPECT_EQ(mode->deck->drawPile, mode->deckOrder); // the deck draws from the very list
        // 38 cards less the 10 dealt into the two hands.
        EXPECT_EQ(mode->deckOrder->get_Count(), 28);
        // The guidance ends at place 31, so step 32 is the first one past it and falls back to
        // slot 0.
        mode->step = 32;
        EXPECT_EQ(mode->GuidedSlot(), 0);
    }
    // Five different cards can lie in 120 orders, and 200 seeds should reach far more than 20 of
    // them.
    EXPECT_GT(orders.size(), 20u); // the slot order is really shuffled
    // freeSteps and fillSteps cover 5 to 31 once each.
    GameModeF* mode = GameModeF::Create();
    // These two lists do not depend on the shuffle. They hold 14 and 13 entries, together the 27
    // steps from 5 to 31, and the multiset makes a step listed twice fail the comparison.
    std::vector<int32_t> free = Values(mode->freeSteps);
    std::vector<int32_t> fill = Values(mode->fillSteps);
    std::multiset<int32_t> steps(free.begin(), free.end());
    steps.insert(fill.begin(), fill.end());
    std::multiset<int32_t> expected;
    for (int32_t s = 5; s <= 31; ++s)
        expected.insert(s);
    EXPECT_EQ(steps, expected);
}

TEST_F(TutorialTest, DeckOrderAfterTheDeal)
{
    GameModeF* mode = Run(GameModeF::Create());
    // The 11th and 12th cards of the deck are the first two left after the deal.
    EXPECT_EQ(Code(mode->deck->Draw()), (std::pair<int32_t, int32_t>{2, 4}));
    EXPECT_EQ(Code(mode->deck->Draw()), (std::pair<int32_t, int32_t>{1, 7}));
}

TEST_F(TutorialTest, StepsCountThePlayersPlaysAndReveals)
{
    GameModeF* mode = Run(GameModeF::Create());
    Card* card = (*mode->player1->cards)[mode->GuidedSlot()];
    // No screen or driver has laid this hand out, so the card's slot is written by hand.
    card->handSlot = mode->GuidedSlot();
    mode->ApplyMove(1, sr::New<CardHolder>(card), mode->player1);
    EXPECT_EQ(mode->step, 1);
    // The tutorial's RevealCard looks at none of its arguments, only at whose turn it is.
    mode->RevealCard(1, nullptr, nullptr);
    EXPECT_EQ(mode->step, 2);
    mode->current = mode->player2;
    mode->RevealCard(1, nullptr, nullptr);
    EXPECT_EQ(mode->step, 2); // only the colour-0 player's steps count
    EXPECT_TRUE(ScriptRaises<System::NotImplementedException>([&] { mode->Restart(); }));
}

TEST_F(TutorialTest, OpponentScriptPastItsEndIsRefused)
{
    GameModeF* mode = Run(GameModeF::Create());
    mode->current = mode->player2;
    // Without a listener only the index moves on.
    mode->opponentIndex = 40;
    mode->NextTurn();
    EXPECT_EQ(mode->opponentIndex, 41);

    IntList* codes = sr::New<IntList>();
    auto* handler = System::Action<int32_t>::FromLambda([codes](int32_t code) { codes->Add(code); });
    GameModeF::Subscribe(handler);
    mode->opponentIndex = 31;
    mode->NextTurn();
    EXPECT_EQ(mode->opponentIndex, 32);
    EXPECT_EQ(codes->get_Count(), 2); // 20 and the last script entry
    // The refusal is raised before the index is increased, so the index stays at 32 however often
    // the turn is tried.
    EXPECT_TRUE(ScriptRaises<GameModeError>([&] { mode->NextTurn(); }));
    EXPECT_EQ(mode->opponentIndex, 32);
    GameModeF::Unsubscribe(handler);
}

TEST_F(TutorialTest, StageAndMenuFlags)
{
    EXPECT_EQ(GameModeF::GetStoredInt(), 0);
    EXPECT_EQ(GameModeF::GetMenuUnlocked(), 0);
    GameModeF::SetStoredInt(2);
    GameModeF::SetMenuUnlocked(1);
    // Read with -1 as the default, so that a key that was never written would show.
    EXPECT_EQ(services.GetInt(kTutorialStageKey, -1), 2);
    EXPECT_EQ(GameModeF::GetMenuUnlocked(), 1);
}

TEST_F(TutorialTest, PassesUseNoScriptEntry)
{
    GameModeF* mode = Run(GameModeF::Create());
    IntList* codes = sr::New<IntList>();
    auto* handler = System::Action<int32_t>::FromLambda([codes](int32_t code) { codes->Add(code); });
    GameModeF::Subscribe(handler);
    // Every cell the opponent's own: it cannot move, and all its cards are face up.
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            mode->board->GetCell(sr::New<BoardCoord>(x, y))->owner = CellOwner::ColourB;
    mode->current = mode->player2;
    mode->NextTurn();
    // The pass code stands alone: neither the code for a begun turn nor a script entry follows,
    // and the turn goes straight back to the player.
    EXPECT_EQ(Values(codes), std::vector<int32_t>{15});
    EXPECT_EQ(mode->opponentIndex, 0);
    EXPECT_EQ(mode->current, mode->player1);
    GameModeF::Unsubscribe(handler);
}
