/*
 * Plays whole matches through a TurnDriver and checks how they end, that a seed repeats them, and
 * that a saved match resumes to the same ending. PlayOut starts a match from its settings, runs it
 * to the end, checks the result and the deck, and returns the driver, whose record and mode the
 * tests then read. Two matches count as equal when both their records and their FinalState vectors
 * agree. Such comparisons need the same GameRandom seed, settings and local level on both sides.
 */
#include <set>

#include "Game/SetupModes.h"
#include "Game/StandardModes.h"
#include "Game/Stores.h"
#include "Game/Tests/GameTestSupport.h"
#include "Game/TutorialMode.h"

using namespace Game;

namespace
{
// Every card in exactly one of the deck's lists, at most once in the hands.
void ExpectDeckConsistent(GameMode* mode, int32_t cardCount)
{
    std::multiset<Card*> seen;
    for (CardList* list : {mode->deck->drawPile, mode->deck->discardPile, mode->deck->inPlay})
        for (Card* card : *list)
            seen.insert(card);
    EXPECT_EQ(seen.size(), static_cast<size_t>(cardCount));
    for (Card* card : seen)
        EXPECT_EQ(seen.count(card), 1u);
    // Each hand slot must hold one of the deck's own cards; an empty slot has a count of 0 and
    // fails.
    for (PlayerHand* hand : {mode->player1, mode->player2})
        for (Card* card : *hand->cards)
            EXPECT_EQ(seen.count(card), 1u);
}

// Where a match ended: owners, crown, tokens, heroes.
std::vector<int32_t> FinalState(GameMode* mode)
{
    // 81 cell owners, column by column, then five single values. The fixed order lets two matches
    // be compared with one vector comparison.
    std::vector<int32_t> state;
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
            state.push_back(static_cast<int32_t>(mode->board->GetCell(sr::New<BoardCoord>(x, y))->owner));
    state.push_back(mode->board->crown->coord->x);
    state.push_back(mode->board->crown->coord->y);
    state.push_back(mode->tokensLeft);
    state.push_back(mode->player1->heroes);
    state.push_back(mode->player2->heroes);
    return state;
}

std::vector<int32_t> Record(TurnDriver* driver)
{
    return Values(driver->record);
}
}

class MatchTest : public GameTest
{
protected:
    // Plays a match of the settings to its end; returns the driver.
    TurnDriver* PlayOut(MatchSettings* settings, int32_t localLevel, int32_t cardCount = 24)
    {
        // Detaches the driver on every way out. The returned pointer is copied before that, so
        // callers get a detached driver whose record and mode they can still read.
        DriverScope driver(TurnDriver::Start(settings, localLevel));
        int32_t turns = 0;
        try
        {
            // The limit of 400 turns makes a match that never ends fail the check on over instead
            // of hanging the suite.
            turns = driver->PlayToEnd(400);
        }
        catch (const sr::ScriptException& e)
        {
            // A script exception becomes a failure naming the mode, and the checks below still run
            // on the state it left.
            ADD_FAILURE() << "mode " << settings->mode << ": " << sr::ExceptionMessage(e.Object());
        }
        EXPECT_TRUE(driver->over) << "mode " << settings->mode << " after " << turns << " turns";
        GameMode* mode = driver->mode;
        EXPECT_GE(mode->tokensLeft, 0);
        EXPECT_GE(mode->player1->heroes, 0);
        EXPECT_GE(mode->player2->heroes, 0);
        EXPECT_TRUE(mode->tokensLeft == 0 || (mode->player1->PlayableCount() == 0 && mode->player2->PlayableCount() == 0));
        // 0 and 1 name the winning player, 2 is a draw.
        EXPECT_GE(mode->Winner(), 0);
        EXPECT_LE(mode->Winner(), 2);
        ExpectDeckConsistent(mode, cardCount);
        return driver.driver;
    }
};

TEST_F(MatchTest, ComputerAgainstComputerAtEachLevel)
{
    for (int32_t level = 0; level < 3; ++level)
        for (int32_t seed : {1, 2, 3})
        {
            // Gives each of the nine matches its own seed: seed 2 at level 1 plays with 201.
            GameRandom::Seed(seed * 100 + level);
            TurnDriver* driver = PlayOut(sr::New<MatchSettings>(kModeComputer, level), level);
            GameMode* mode = driver->mode;
            // Every placement used a token or a hero; hands stay full.
            int32_t tokens = 0;
            for (int32_t code : *driver->record)
                if (code % 100 < 50)
                    ++tokens;
            // A match starts with 52 tokens and 2 * 4 heroes. With 10 tokens and 3 heroes left,
            // the record must hold 42 + 5 = 47 placements, so a placement that used up both a
            // token and a hero would break the sum.
            EXPECT_EQ(tokens, (52 - mode->tokensLeft) + (8 - mode->player1->heroes - mode->player2->heroes)) << level;
            for (Card* card : *mode->player1->cards)
                EXPECT_NE(card, nullptr);
        }
}

TEST_F(MatchTest, SeededMatchesRepeatExactly)
{
    GameRandom::Seed(555);
    TurnDriver* first = PlayOut(sr::New<MatchSettings>(kModeComputer, 2), 1);
    std::vector<int32_t> record = Record(first);
    std::vector<int32_t> state = FinalState(first->mode);
    // The first match has advanced the random source, so without this second seeding the next one
    // would start from a different state.
    GameRandom::Seed(555);
    TurnDriver* second = PlayOut(sr::New<MatchSettings>(kModeComputer, 2), 1);
    EXPECT_EQ(Record(second), record);
    EXPECT_EQ(FinalState(second->mode), state);
}

TEST_F(MatchTest, TwoPlayersAndEverySetup)
{
    PlayOut(sr::New<MatchSettings>(kModeTwoPlayers), 2);
    TurnDriver* fixed = PlayOut(sr::New<MatchSettings>(kModeFixedSetup), 1);
    // The cast is unchecked and relies on the factory building a GameModeA for this mode.
    EXPECT_GE(static_cast<GameModeA*>(fixed->mode)->turnCount, 20);
    for (int32_t level = 1; level <= 14; ++level)
        PlayOut(sr::New<MatchSettings>(kModeLevel, level), 0);
}

TEST_F(MatchTest, TutorialPlaysToTheEndFollowingTheGuidance)
{
    for (int32_t seed : {3, 17, 2024})
    {
        GameRandom::Seed(seed);
        TurnDriver* driver = PlayOut(sr::New<MatchSettings>(kModeTutorial), 0, 38);
        auto* tutorial = static_cast<GameModeF*>(driver->mode);
        // The opening follows the script: the player's five guided plays, the
        // opponent's five scripted answers and the first free step.
        ASSERT_GE(driver->record->get_Count(), 11);
        // The last two digits of a played card's code are its hand slot, 0 to 4; a reveal among
        // the first ten entries would fail here.
        for (int32_t i = 0; i < 10; ++i)
            EXPECT_LT((*driver->record)[i] % 100, 5) << "turn " << i;
        EXPECT_EQ((*driver->record)[10], TurnDriver::kRevealRecord + 0);
        EXPECT_GT(tutorial->step, 20) << seed;
        EXPECT_LE(tutorial->opponentIndex, 32);
        EXPECT_GT(tutorial->fillCount, 0);
    }
}

// A match saved halfway, read back from its file and resumed into a new mode
// of the same class ends exactly as the same match played straight through.
TEST_F(MatchTest, SavedHalfwayResumesToTheSameEnding)
{
    struct Case
    {
        int32_t mode, parameter, turns;
    };
    // Each turn count must fall short of the match's end, or there is nothing left to resume and
    // the assertion on over stops the test.
    for (Case c : {Case{kModeComputer, 2, 20}, Case{kModeComputer, 0, 7}, Case{kModeTwoPlayers, 0, 15}, Case{kModeLevel, 4, 12},
                   Case{kModeFixedSetup, 0, 9}, Case{kModeTutorial, 0, 16}})
    {
        int32_t cards = c.mode == kModeTutorial ? 38 : 24;
        GameRandom::Seed(808);
        TurnDriver* straight = PlayOut(sr::New<MatchSettings>(c.mode, c.parameter), 1, cards);
        std::vector<int32_t> record = Record(straight);
        std::vector<int32_t> state = FinalState(straight->mode);

        GameRandom::Seed(808);
        size_t half;
        {
            DriverScope first(TurnDriver::Start(sr::New<MatchSettings>(c.mode, c.parameter), 1));
            first->PlayToEnd(c.turns);
            ASSERT_FALSE(first->over) << c.mode;
            // The cut is measured in record entries, not in c.turns, so it does not depend on a
            // turn adding exactly one entry.
            half = static_cast<size_t>(first->record->get_Count());
            SavedMatchStore::Save(first->mode);
        }
        MatchSession::Reset();
        GameMode* stored = SavedMatchStore::Load();
        ASSERT_NE(stored, nullptr) << c.mode;
        EXPECT_EQ(stored->GetClass(), straight->mode->GetClass());
        // CopyFrom takes over the stored board, deck and player to move but leaves the mode's own
        // settings, such as the difficulty, as they are. Those have to come from ResumeSettings
        // when the new mode is made.
        GameMode* resumed = MatchSession::GetInstance()->StartMatch(stored->ResumeSettings());
        resumed->CopyFrom(stored);
        DriverScope rest(TurnDriver::Attach(resumed, 1));
        rest->PlayToEnd(400);
        EXPECT_TRUE(rest->over);
        // The attached driver starts with an empty record, so it must equal the straight match's
        // record from the cut on: with 50 entries and a cut at 20, the last 30.
        std::vector<int32_t> tail(record.begin() + static_cast<long>(half), record.end());
        EXPECT_EQ(Record(rest.driver), tail) << "mode " << c.mode;
        EXPECT_EQ(FinalState(resumed), state) << "mode " << c.mode;
        // The match ended: nothing is offered for resuming any more.
        EXPECT_EQ(SavedMatchStore::Load(), nullptr);
    }
}
