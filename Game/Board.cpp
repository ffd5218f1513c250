/*
 * Keeps cell ownership in a shared grid and works out where a card would take the crown, whether
 * that move is allowed and what a colour's groups are worth. The crown is a detached cell: only
 * its coordinate counts, and ownership is read and written through GetCell. CardTarget may
 * therefore return a cell off the board, and callers check OnBoard before looking it up in the
 * grid. Scores are recomputed from the grid on request, so they follow any change of owner at
 * once.
 */
#include "Game/Board.h"

#include "Game/Cards.h"
#include "Game/GameMode.h"

namespace Game
{
System::String* BoardCoord::ToString()
{
    return sr::Str((std::to_string(x) + "," + std::to_string(y)).c_str());
}

Board* Board::Create()
{
    Board* board = sr::New<Board>();
    board->cells = sr::Array2D<BoardCell*>::New(kBoardSize, kBoardSize);
    for (int32_t y = 0; y < kBoardSize; ++y)
        for (int32_t x = 0; x < kBoardSize; ++x)
            (*board->cells)(x, y) = sr::New<BoardCell>(sr::New<BoardCoord>(x, y));
    board->crown = sr::New<BoardCell>(sr::New<BoardCoord>(4, 4));
    return board;
}

Board* Board::Clone()
{
    Board* copy = sr::New<Board>();
    // The grid is shared, not copied: an owner changed through the clone changes the original too.
    // Only replacing the clone's crown stays private to it.
    copy->cells = cells;
    copy->crown = crown;
    return copy;
}

BoardCell* Board::GetCell(BoardCoord* at)
{
    sr::Ref<BoardCoord> coord(at);
    return (*sr::Ref<sr::Array2D<BoardCell*>>(cells))(coord->x, coord->y);
}

void Board::SetCrownCellOwner(CellOwner owner)
{
    sr::Ref<BoardCell>(GetCell(sr::Ref<BoardCell>(crown)->coord))->owner = owner;
}

BoardCell* Board::Step(int32_t steps, Direction direction)
{
    sr::Ref<BoardCoord> at = sr::Ref<BoardCell>(crown)->coord;
    int32_t x = at->x;
    int32_t y = at->y;
    auto code = static_cast<uint32_t>(direction);
    // A direction outside 0 to 7 leaves the position unmoved. From (4, 4), two steps UpRight give
    // (6, 2).
    if (code < 8)
    {
        x += steps * kDirectionSteps[code][0];
        y += steps * kDirectionSteps[code][1];
    }
    return sr::New<BoardCell>(sr::New<BoardCoord>(x, y));
}

BoardCell* Board::CardTarget(Card* card)
{
    auto distance = static_cast<uint32_t>(sr::Ref<Card>(card)->distance);
    // An unknown distance yields the crown cell itself, not a new one.
    if (distance > 2)
        return crown;
    return Step(static_cast<int32_t>(distance) + 1, card->direction);
}

bool Board::IsPlayable(PlayerHand* player, Card* card)
{
    BoardCell* target = CardTarget(card);
    sr::Ref<BoardCoord> at = sr::Ref<BoardCell>(target)->coord;
    // Must come before IsBlocked, whose GetCell raises for a coordinate off the board.
    if (!OnBoard(at->x, at->y))
        return false;
    return !IsBlocked(player, target);
}

bool Board::IsBlocked(PlayerHand* player, BoardCell* cell)
{
    CellOwner owner = sr::Ref<BoardCell>(GetCell(sr::Ref<BoardCell>(cell)->coord))->owner;
    sr::Ref<PlayerHand> p(player);
    if (static_cast<int32_t>(owner) == static_cast<int32_t>(p->colour))
        return true;
    if (owner == CellOwner::Blocked)
        return true;
    // A player with a hero may enter cells that are empty, neutral or the rival's; without one,
    // only empty cells are open.
    if (p->heroes != 0)
        return false;
    return owner != CellOwner::Empty;
}

// Applies the same rules as IsPlayable but tells moves onto empty cells from those that need a
// hero, so the search can price them. Any change to IsBlocked has to be mirrored here.
int32_t Board::AiMoveClass(Card* card, PlayerHand* player)
{
    BoardCell* target = CardTarget(card);
    sr::Ref<BoardCoord> at = sr::Ref<BoardCell>(target)->coord;
    if (!OnBoard(at->x, at->y))
        return -1;
    CellOwner owner = sr::Ref<BoardCell>(GetCell(at))->owner;
    sr::Ref<PlayerHand> p(player);
    if (static_cast<int32_t>(owner) == static_cast<int32_t>(p->colour) || owner == CellOwner::Blocked)
        return -1;
    if (owner == CellOwner::Empty)
        return 1;
    return p->heroes != 0 ? 2 : -1;
}

namespace
{
// Depth-first fill over a snapshot of the owners; returns the running count.
int32_t FloodCount(const int32_t (&owners)[kBoardSize][kBoardSize], bool (&marks)[kBoardSize][kBoardSize], int32_t code, int32_t a,
                   int32_t b, int32_t count)
{
    if (!OnBoard(a, b))
        return count;
    // Here a is the second index and b the first, so a runs along y. GroupScore scans the whole
    // square and the four neighbours are symmetric, so the swap does not alter group sizes.
    if (owners[b][a] != code || marks[b][a])
        return count;
    // Marked before recursing, or two neighbouring cells would call each other without end.
    marks[b][a] = true;
    ++count;
    count = FloodCount(owners, marks, code, a, b + 1, count);
    count = FloodCount(owners, marks, code, a + 1, b, count);
    count = FloodCount(owners, marks, code, a - 1, b, count);
    return FloodCount(owners, marks, code, a, b - 1, count);
}
}

int32_t Board::GroupScore(CellOwner owner)
{
    sr::Ref<sr::Array2D<BoardCell*>> grid(cells);
    int32_t owners[kBoardSize][kBoardSize];
    for (int32_t x = 0; x < kBoardSize; ++x)
        for (int32_t y = 0; y < kBoardSize; ++y)
            owners[x][y] = static_cast<int32_t>(sr::Ref<BoardCell>((*grid)(x, y))->owner);
    bool marks[kBoardSize][kBoardSize] = {};
    int32_t sum = 0;
    for (int32_t i = 0; i < kBoardSize; ++i)
        for (int32_t j = 0; j < kBoardSize; ++j)
        {
            // A cell of another owner, or one already counted in a group, gives 0. Squaring
            // rewards joined cells: groups of 3 and 2 score 9 + 4 = 13, while one group of 5
            // scores 25.
            int32_t n = FloodCount(owners, marks, static_cast<int32_t>(owner), i, j, 0);
            sum += n * n;
        }
    return sum;
}

ScorePair* Board::Scores()
{
    return ScorePair::Compute(this);
}

void Board::OnDeserialization(System::Object*)
{
    if (cells == nullptr || cells->Rows() != kBoardSize || cells->Columns() != kBoardSize)
        RefuseStored("stored board without its 9 x 9 cells");
    for (int32_t x = 0; x < kBoardSize; ++x)
        for (int32_t y = 0; y < kBoardSize; ++y)
        {
            BoardCell* cell = (*cells)(x, y);
            // Moves take a coordinate from one cell and use it to index the grid, so each cell's
            // coordinate has to match its place.
            if (cell == nullptr || cell->coord == nullptr || cell->coord->x != x || cell->coord->y != y)
                RefuseStored("stored board cell missing or out of place");
            // The unsigned comparison refuses negative owners as well as those above Empty.
            if (static_cast<uint32_t>(cell->owner) > static_cast<uint32_t>(CellOwner::Empty))
                RefuseStored("stored board cell with an unknown owner");
        }
    if (crown == nullptr || crown->coord == nullptr || !OnBoard(crown->coord->x, crown->coord->y))
        RefuseStored("stored board's crown missing or off the board");
}

ScorePair* ScorePair::Compute(Board* board)
{
    sr::Ref<GameMode> game = RunningGame();
    sr::Ref<Board> b(board);
    auto* pair = sr::New<ScorePair>();
    // scoreA belongs to player1 and scoreB to player2, whichever colour each of them plays.
    pair->scoreA = b->GroupScore(static_cast<CellOwner>(sr::Ref<PlayerHand>(game->player1)->colour));
    pair->scoreB = b->GroupScore(static_cast<CellOwner>(sr::Ref<PlayerHand>(game->player2)->colour));
    return pair;
}
}
