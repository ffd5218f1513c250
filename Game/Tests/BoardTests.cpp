/*
 * Checks the board rules that the modes and the computer player build on: card targets, legality,
 * group scores and the sharing between a board and its clone. Most tests run a table of cases,
 * placing owners and the crown through the helpers and comparing the board's answer with a number
 * worked out by hand. Coordinates run from 0 to 8, with y growing downwards.
 */
#include "Game/StandardModes.h"
#include "Game/Tests/GameTestSupport.h"

using namespace Game;

namespace
{
// The five card slots stay null. The legality tests pass their card separately and vary just the
// colour and the number of heroes.
PlayerHand* Player(PlayerColour colour, int32_t heroes)
{
    return sr::New<PlayerHand>(sr::Array<Card*>::New(5), 5, Controller::Local, colour, heroes);
}

void SetOwner(Board* board, int32_t x, int32_t y, CellOwner owner)
{
    board->GetCell(sr::New<BoardCoord>(x, y))->owner = owner;
}

void PutCrown(Board* board, int32_t x, int32_t y)
{
    // The crown is a cell object of its own, outside the grid. Moving it here replaces that
    // object, so a crown pointer taken earlier no longer is the board's crown.
    board->crown = sr::New<BoardCell>(sr::New<BoardCoord>(x, y));
}
}

class BoardTest : public GameTest
{
};

TEST_F(BoardTest, NewBoardIsEmptyWithTheCrownInTheCentre)
{
    Board* board = Board::Create();
    for (int32_t x = 0; x < 9; ++x)
        for (int32_t y = 0; y < 9; ++y)
        {
            BoardCell* cell = board->GetCell(sr::New<BoardCoord>(x, y));
            EXPECT_EQ(cell->owner, CellOwner::Empty);
            EXPECT_EQ(cell->coord->x, x);
            EXPECT_EQ(cell->coord->y, y);
        }
    EXPECT_EQ(board->crown->coord->x, 4);
    EXPECT_EQ(board->crown->coord->y, 4);
    EXPECT_EQ(board->GroupScore(CellOwner::ColourA), 0);
    EXPECT_EQ(board->GroupScore(CellOwner::ColourB), 0);
    // A group scores the square of its size, and the 81 empty cells form one group: 81 x 81 =
    // 6561.
    EXPECT_EQ(board->GroupScore(CellOwner::Empty), 6561);
    EXPECT_TRUE(ScriptRaises<System::IndexOutOfRangeException>([&] { board->GetCell(sr::New<BoardCoord>(9, 0)); }));
    EXPECT_TRUE(ScriptRaises<System::IndexOutOfRangeException>([&] { board->GetCell(sr::New<BoardCoord>(0, -1)); }));
}

TEST_F(BoardTest, CardTargets)
{
    struct Case
    {
        int32_t crownX, crownY, distance, direction, x, y;
    };
    // Distance d moves d + 1 cells: from (4, 4), distance 2 in direction 0 goes three up to (4,
    // 1), and distance 1 in direction 7 goes two left and two down to (2, 6). Targets are not cut
    // off at the edge, so (0, 0) can lead to (-1, 0).
    const Case cases[] = {
        {4, 4, 2, 0, 4, 1}, {4, 4, 0, 5, 3, 3}, {4, 4, 2, 6, 7, 7}, {4, 4, 1, 7, 2, 6}, {4, 4, 0, 1, 5, 4},
        {4, 4, 1, 2, 2, 4}, {4, 4, 2, 3, 4, 7}, {4, 4, 0, 4, 5, 3}, {0, 0, 0, 2, -1, 0}, {0, 0, 2, 0, 0, -3},
        {4, 4, 0, 8, 4, 4}, // an unknown direction leaves the coordinate
    };
    Board* board = Board::Create();
    for (const Case& c : cases)
    {
        PutCrown(board, c.crownX, c.crownY);
        // Taken after PutCrown, which has just made a new crown object for this case.
        BoardCell* crown = board->crown;
        BoardCell* target = board->CardTarget(Card::Make(c.distance, c.direction));
        EXPECT_EQ(target->coord->x, c.x) << c.distance << "/" << c.direction;
        EXPECT_EQ(target->coord->y, c.y) << c.distance << "/" << c.direction;
        // Holds for the unknown direction as well: the coordinates are equal there, but the target
        // is a separate object.
        EXPECT_NE(target, crown);
        EXPECT_EQ(board->crown, crown); // the crown itself is not moved
    }
    // An unknown distance targets the crown object itself.
    EXPECT_EQ(board->CardTarget(Card::Make(3, 0)), board->crown);
}

// Legality by the target's owner and the player's heroes.
TEST_F(BoardTest, LegalityByOwnerAndHeroes)
{
    struct Case
    {
        CellOwner owner;
        int32_t heroes;
        bool playable;
        int32_t moveClass;
    };
    // The move class is 1 for an empty cell, 2 for a cell that takes a hero move (the opponent's
    // or a neutral one), and -1 when the card cannot be played. With no heroes left, the class 2
    // cells turn into -1.
    const Case cases[] = {
        {CellOwner::Empty, 0, true, 1},    {CellOwner::Empty, 4, true, 1},     {CellOwner::ColourA, 4, false, -1},
        {CellOwner::ColourA, 0, false, -1}, {CellOwner::Blocked, 4, false, -1}, {CellOwner::ColourB, 1, true, 2},
        {CellOwner::ColourB, 0, false, -1}, {CellOwner::Neutral, 2, true, 2},   {CellOwner::Neutral, 0, false, -1},
    };
    Board* board = Board::Create();
    Card* card = Card::Make(0, 1); // to (5, 4)
    for (const Case& c : cases)
    {
        SetOwner(board, 5, 4, c.owner);
        PlayerHand* player = Player(PlayerColour::ColourA, c.heroes);
        EXPECT_EQ(board->IsPlayable(player, card), c.playable) << static_cast<int>(c.owner) << " heroes " << c.heroes;
        EXPECT_EQ(board->AiMoveClass(card, player), c.moveClass) << static_cast<int>(c.owner) << " heroes " << c.heroes;
    }
    // From the corner, directions 0 (up), 2 (left) and 5 (up and left) leave the board at every
    // distance, so even four heroes do not help.
    PutCrown(board, 0, 0);
    for (int32_t distance = 0; distance < 3; ++distance)
        for (int32_t direction : {0, 2, 5})
        {
            EXPECT_FALSE(board->IsPlayable(Player(PlayerColour::ColourA, 4), Card::Make(distance, direction)));
            EXPECT_EQ(board->AiMoveClass(Card::Make(distance, direction), Player(PlayerColour::ColourA, 4)), -1);
        }
}

TEST_F(BoardTest, GroupScoresOfShapes)
{
    struct Case
    {
        const char* shape;
        std::vector<std::pair<int32_t, int32_t>> cells;
        int32_t score;
    };
    std::vector<std::pair<int32_t, int32_t>> row;
    for (int32_t x = 0; x < 9; ++x)
        row.push_back({x, 8});
    // Cells join along edges, not corners, and the squares of the groups add up: two cells
    // touching at a corner give 1 + 1 = 2, a pair and a single cell 4 + 1 = 5, and the ring of
    // eight 64, its hole not counted.
    const Case cases[] = {
        {"one token", {{3, 3}}, 1},
        {"two side by side", {{3, 3}, {4, 3}}, 4},
        {"two touching at a corner", {{3, 3}, {4, 4}}, 2},
        {"a 2 x 2 block", {{0, 0}, {1, 0}, {0, 1}, {1, 1}}, 16},
        {"an L of three", {{5, 5}, {5, 6}, {6, 6}}, 9},
        {"a full row", row, 81},
        {"two groups", {{0, 0}, {1, 0}, {8, 8}}, 5},
        {"a ring around a hole", {{1, 1}, {2, 1}, {3, 1}, {1, 2}, {3, 2}, {1, 3}, {2, 3}, {3, 3}}, 64},
    };
    for (const Case& c : cases)
    {
        Board* board = Board::Create();
        for (auto [x, y] : c.cells)
            SetOwner(board, x, y, CellOwner::ColourB);
        // No shape in the table uses (7, 1), so this token overwrites none of the counted cells.
        SetOwner(board, 7, 1, CellOwner::ColourA); // other owners never count
        EXPECT_EQ(board->GroupScore(CellOwner::ColourB), c.score) << c.shape;
    }
}

TEST_F(BoardTest, CloneSharesTheGridAndScoresFollowTheRunningPlayers)
{
    Board* board = Board::Create();
    Board* clone = board->Clone();
    // Written through the clone and read back through the original: a clone is no snapshot, so
    // code that tries moves on one must restore the owners afterwards.
    SetOwner(clone, 2, 2, CellOwner::ColourB);
    EXPECT_EQ(board->GetCell(sr::New<BoardCoord>(2, 2))->owner, CellOwner::ColourB);
    EXPECT_EQ(clone->crown, board->crown);

    GameModeD* mode = Run(GameModeD::Create());
    SetOwner(mode->board, 0, 0, CellOwner::ColourA);
    SetOwner(mode->board, 1, 0, CellOwner::ColourA);
    SetOwner(mode->board, 8, 8, CellOwner::ColourB);
    ScorePair* scores = mode->Scores();
    // Two cells side by side score 2 x 2 = 4, the single one 1.
    EXPECT_EQ(scores->scoreA, 4);
    EXPECT_EQ(scores->scoreB, 1);
    mode->board->SetCrownCellOwner(CellOwner::Blocked);
    // The owner is written to the grid cell under the crown, at (4, 4) after a fresh deal, and not
    // just to the crown's own cell object.
    EXPECT_EQ(mode->board->GetCell(sr::New<BoardCoord>(4, 4))->owner, CellOwner::Blocked);
}
