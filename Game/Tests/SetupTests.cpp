/*
 * Follows a level sheet from text to a playable board: cell codes become cells, sheet text becomes
 * a grid, and a grid row becomes the set-up of a GameModeB or GameModeA match. UseLevelSheet
 * writes the sheets into the test's folder and redirects the resources there, so it has to run
 * before the mode is created. Tests that skip it work on literal strings or on the shipped sheets.
 */
#include "Game/SetupModes.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;

namespace
{
CellOwner OwnerAt(GameMode* mode, int32_t x, int32_t y)
{
    return mode->board->GetCell(sr::New<BoardCoord>(x, y))->owner;
}

// Thirteen fields. The header takes row 0 of the grid, so level n is found in row n.
const char* const kHeader = "scene, title, a, b, blocked, neutral, marker, handA, heroesA, handB, heroesB, tokens, level\n";
}

class SetupTest : public GameTest
{
protected:
    // Points the resources at a folder holding the given level sheet.
    void UseLevelSheet(const std::string& rows)
    {
        // The same rows go into both sheets, so one helper serves the level mode and the fixed
        // set-up mode.
        std::filesystem::create_directories(folder.Item("res/Sheets"));
        folder.WriteFile("res/Sheets/LevelSheet.txt", kHeader + rows);
        folder.WriteFile("res/Sheets/FixedSetupSheet.txt", kHeader + rows);
        services.resourcesFolder = folder.Item("res");
    }
};

TEST_F(SetupTest, CellCodes)
{
    struct Case
    {
        const char* code;
        int32_t x, y;
    };
    // The letter gives y and the digit gives x, both from zero: "C7" is x 6, y 2. In "B1x" the
    // third character is ignored.
    for (Case c : {Case{"A1", 0, 0}, Case{"E5", 4, 4}, Case{"I9", 8, 8}, Case{"C7", 6, 2}, Case{"B1x", 0, 1}})
    {
        CellList* cells = SetupSheet::ParseCells(sr::Str(c.code));
        ASSERT_EQ(cells->get_Count(), 1) << c.code;
        EXPECT_EQ((*cells)[0]->coord->x, c.x) << c.code;
        EXPECT_EQ((*cells)[0]->coord->y, c.y) << c.code;
        // Parsing leaves the owner Empty; it is the sheet column a list came from that decides the
        // owner on the board.
        EXPECT_EQ((*cells)[0]->owner, CellOwner::Empty);
    }
    EXPECT_EQ(SetupSheet::ParseCells(sr::Str("A1;B2;C3"))->get_Count(), 3);
    // The marker anywhere empties the whole list, the items before it too.
    EXPECT_EQ(SetupSheet::ParseCells(sr::Str("-"))->get_Count(), 0);
    EXPECT_EQ(SetupSheet::ParseCells(sr::Str("A1;B2;-;C3"))->get_Count(), 0);
    // "B" has no second character to read, and the error reaches the caller instead of the item
    // being dropped.
    EXPECT_TRUE(ScriptRaises<System::IndexOutOfRangeException>([] { SetupSheet::ParseCells(sr::Str("A1;B")); }));
}

TEST_F(SetupTest, GridRowsAndDump)
{
    // Splitting at the line feeds gives four lines, the last two empty. The grid is indexed by
    // field first, then line, and has one spare entry in both directions.
    auto* table = SetupSheet::ParseGrid(sr::Str("a, b\\c c\n d,e,f \r\n\n"));
    // Widest line 3 fields, 4 lines: 4 x 5 entries.
    EXPECT_EQ(table->Rows(), 4);
    EXPECT_EQ(table->Columns(), 5);
    // Inside a field \c stands for a comma, so "b\c c" reads as "b, c"; the space before the b is
    // trimmed.
    EXPECT_EQ(sr::ToUtf8((*table)(1, 0)), "b, c");
    EXPECT_EQ(sr::ToUtf8((*table)(2, 1)), "f");
    EXPECT_EQ((*table)(2, 0), nullptr);
    TextList* row = SetupSheet::GetRow(table, 1);
    // A row has the width of the grid, three fields plus the spare one, hence the null at index 3.
    ASSERT_EQ(row->get_Count(), 4);
    EXPECT_EQ(sr::ToUtf8((*row)[0]), "d");
    EXPECT_EQ((*row)[3], nullptr);
    // A comma follows the last field too, and the spare entries are not printed.
    EXPECT_EQ(sr::ToUtf8(SetupSheet::DumpGrid(SetupSheet::ParseGrid(sr::Str("1,2\n3,4")))), "1,2,\n3,4,\n");
    EXPECT_TRUE(ScriptRaises<System::IndexOutOfRangeException>([&] { SetupSheet::GetRow(table, 9); }));
}

TEST_F(SetupTest, LevelRowIsAppliedWithTheComputersLevel)
{
    // In row 1 "A1;A2" gives (0,0) and (1,0), "I9" gives (8,8) and the blocked "E4" gives (3,4).
    UseLevelSheet("L1, One, A1;A2, I9, E4, -, E5, 5, 2, 5, 2, 40, 1\n"
                  "L2, Two, A1;C3, -, A1;D4, B2, E5;F5, 4, 1, 6, 3, 33, 0\n");
    GameModeB* mode = Run(GameModeB::Create(1));
    EXPECT_EQ(OwnerAt(mode, 0, 0), CellOwner::ColourA);
    EXPECT_EQ(OwnerAt(mode, 1, 0), CellOwner::ColourA);
    EXPECT_EQ(OwnerAt(mode, 8, 8), CellOwner::ColourB);
    EXPECT_EQ(OwnerAt(mode, 3, 4), CellOwner::Blocked);
    // E5 is the marker: it places the crown but leaves the cell's owner Empty.
    EXPECT_EQ(OwnerAt(mode, 4, 4), CellOwner::Empty);
    EXPECT_EQ(mode->board->GroupScore(CellOwner::Neutral), 0);
    EXPECT_EQ(mode->player1->handSize, 5);
    EXPECT_EQ(mode->player1->heroes, 2);
    EXPECT_EQ(mode->player2->heroes, 2);
    EXPECT_EQ(mode->player2->controller, Controller::Computer);
    EXPECT_EQ(mode->tokensLeft, 40);
    EXPECT_EQ(mode->current, mode->player1);
    EXPECT_EQ(mode->board->crown->coord->x, 4);
    EXPECT_EQ(sr::ToUtf8(mode->setup->title), "One");
    EXPECT_EQ(mode->setup->markerCell->coord->x, 4);

    // Listed in cells A and as blocked: blocked wins. Hands of different sizes.
    GameModeB* second = Run(GameModeB::Create(2));
    EXPECT_EQ(OwnerAt(second, 0, 0), CellOwner::Blocked);
    EXPECT_EQ(OwnerAt(second, 2, 2), CellOwner::ColourA);
    EXPECT_EQ(OwnerAt(second, 1, 1), CellOwner::Neutral);
    EXPECT_EQ(second->player1->cards->get_Length(), 4);
    EXPECT_EQ(second->player2->cards->get_Length(), 6);
    // The two hands together, 4 + 6.
    EXPECT_EQ(second->deck->inPlay->get_Count(), 10);
    EXPECT_EQ(second->tokensLeft, 33);

    // Restart: the same set-up with a fresh deck; the level stays.
    std::vector<int32_t> before;
    // Catalogue indexes record which card lies at which place, so the two orders can be compared
    // even if Restart makes new card objects.
    for (Card* card : *mode->deck->drawPile)
        before.push_back(card->CatalogueIndex());
    Run(mode)->Restart();
    EXPECT_TRUE(mode->restarted);
    EXPECT_EQ(mode->levelRow, 1);
    EXPECT_EQ(OwnerAt(mode, 3, 4), CellOwner::Blocked);
    std::vector<int32_t> after;
    for (Card* card : *mode->deck->drawPile)
        after.push_back(card->CatalogueIndex());
    EXPECT_NE(before, after);
}

TEST_F(SetupTest, BrokenSheetsFailTheConstruction)
{
    struct Case
    {
        const char* what;
        std::string rows;
        int32_t level;
    };
    // The header makes the grid 14 fields wide, so what a short row lacks reads as null rather
    // than lying outside the grid. Level 5 does lie outside, as header, one row and the empty last
    // line give line indexes 0 to 3 with the spare. A "-" marker parses to no cell at all, and J1
    // gives y 9 on a board that ends at 8.
    const Case cases[] = {
        {"missing row", "L1, One, -, -, -, -, E5, 5, 2, 5, 2, 40, 1\n", 5},
        {"header row", "L1, One, -, -, -, -, E5, 5, 2, 5, 2, 40, 1\n", 0},
        {"short row", "L1, One, -, -, -\n", 1},
        {"row without the level column", "L1, One, -, -, -, -, E5, 5, 2, 5, 2, 40\n", 1},
        {"row without hand sizes and counts", "L1, One, -, -, -, -, E5\n", 1},
        {"short row under a wide one", "L1, One, -, -, -, -, E5, 5, 2, 5, 2, 40\nL2, Two, -, -, -, -, E5, 5, 2, 5, 2, 40, 1\n", 1},
        {"empty marker", "L1, One, -, -, -, -, -, 5, 2, 5, 2, 40, 1\n", 1},
        {"malformed cell", "L1, One, A, -, -, -, E5, 5, 2, 5, 2, 40, 1\n", 1},
        {"cell off the board", "L1, One, J1, -, -, -, E5, 5, 2, 5, 2, 40, 1\n", 1},
        {"count not a number", "L1, One, -, -, -, -, E5, five, 2, 5, 2, 40, 1\n", 1},
    };
    for (const Case& c : cases)
    {
        UseLevelSheet(c.rows);
        // The cases fail in different ways, so just the common base class is expected.
        EXPECT_TRUE(ScriptRaises<System::Exception>([&] { GameModeB::Create(c.level); })) << c.what;
    }
    // A folder that does not exist: the fixed set-up reports this as the game's own error type.
    services.resourcesFolder = folder.Item("nowhere");
    EXPECT_TRUE(ScriptRaises<GameModeError>([] { GameModeA::Create(); }));
}

TEST_F(SetupTest, FixedSetupMilestonesOnTheFirstAndTwentiethTurn)
{
    UseLevelSheet("F, Fixed, -, -, -, -, E5, 5, 4, 5, 4, 44, 1\n");
    GameModeA* mode = Run(GameModeA::Create());
    int32_t milestones = 0;
    auto* onMilestone = System::Action<>::FromLambda([&milestones] { ++milestones; });
    GameModeA::Milestone.Add(onMilestone);
    auto* quiet = System::Action<int32_t>::FromLambda([](int32_t) {});
    GameModeA::s_TurnSignal.Add(quiet);
    mode->NextTurn();
    EXPECT_EQ(mode->turnCount, 1);
    EXPECT_EQ(milestones, 1);
    // One turn is already counted, so 19 more end exactly on the twentieth.
    for (int i = 0; i < 19; ++i)
        mode->NextTurn();
    EXPECT_EQ(mode->turnCount, 20);
    EXPECT_EQ(milestones, 2);
    // Restart does not reset turnCount: it runs on from 20 to 50, so the milestones at 1 and 20
    // are not passed again.
    mode->Restart();
    for (int i = 0; i < 30; ++i)
        mode->NextTurn();
    EXPECT_EQ(mode->turnCount, 50);
    EXPECT_EQ(milestones, 2);
    // The signals are static and the handler refers to the local counter, so both listeners must
    // go before the test returns.
    GameModeA::Milestone.Remove(onMilestone);
    GameModeA::s_TurnSignal.Remove(quiet);
}

// The shipped sheets: every level and the fixed set-up load.
TEST_F(SetupTest, ShippedSheetsLoad)
{
    // Fourteen stages: the last one's result leads out of the campaign.
    for (int32_t level = 1; level <= 14; ++level)
    {
        GameModeB* mode = Run(GameModeB::Create(level));
        EXPECT_GT(mode->tokensLeft, 0) << level;
        // The sheet's level is text, so it is converted before the comparison.
        EXPECT_LE(System::Convert::ToInt32(mode->setup->aiLevel), 2) << level;
    }
    // The row after the last level must raise, not give an empty board.
    EXPECT_TRUE(ScriptRaises<System::Exception>([] { GameModeB::Create(15); }));
    EXPECT_EQ(Run(GameModeA::Create())->tokensLeft, 44);
}
