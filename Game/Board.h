#pragma once
// The board: a 9 x 9 grid of cells with owners, and the crown, a detached cell
// whose coordinate is the crown's position.
#include "Game/GameCommon.h"

namespace Game
{
struct Card;
struct PlayerHand;

enum class CellOwner : int32_t
{
    ColourA = 0,
    ColourB = 1,
    Blocked = 2,
    Neutral = 3,
    Empty = 4,
};

enum class PlayerColour : int32_t
{
    ColourA = 0,
    ColourB = 1,
};

// Unit steps, x to the right and y downward: see kDirectionSteps.
enum class Direction : int32_t
{
    Up = 0,
    Right = 1,
    Left = 2,
    Down = 3,
    UpRight = 4,
    UpLeft = 5,
    DownRight = 6,
    DownLeft = 7,
};

// 0, 1, 2: the crown moves 1, 2 or 3 steps.
enum class CardDistance : int32_t
{
    One = 0,
    Two = 1,
    Three = 2,
};

inline constexpr int32_t kBoardSize = 9;
inline constexpr int32_t kDirectionSteps[8][2] = {{0, -1}, {1, 0}, {-1, 0}, {0, 1}, {1, -1}, {-1, -1}, {1, 1}, {-1, 1}};

inline bool OnBoard(int32_t x, int32_t y)
{
    return static_cast<uint32_t>(x) < kBoardSize && static_cast<uint32_t>(y) < kBoardSize;
}

struct BoardCoord : System::Object
{
    int32_t x;
    int32_t y;

    BoardCoord() {}
    BoardCoord(int32_t column, int32_t row)
    {
        x = column;
        y = row;
    }
    System::String* ToString() override; // "x,y"
};

struct BoardCell : System::Object
{
    CellOwner owner;
    BoardCoord* coord;
    // 1 while the screen shows the cell as a move's target; display state, never stored.
    int32_t marked;

    BoardCell()
    {
        owner = CellOwner::Empty;
        marked = 0;
    }
    explicit BoardCell(BoardCoord* at)
    {
        owner = CellOwner::Empty;
        coord = at;
        marked = 0;
    }
};

struct ScorePair;

struct Board : System::Object
{
    sr::Array2D<BoardCell*>* cells; // [x][y]
    BoardCell* crown;

    Board() {} // empty: stored boards are filled in by the reader; new ones come from Create
    // A new board: every cell empty, the crown at (4, 4).
    static Board* Create();

    BoardCell* get_crown() { return crown; }
    void set_crown(BoardCell* cell) { crown = cell; }
    // A board object sharing this board's cells and crown.
    Board* Clone();
    // The grid cell at the coordinate; off the board raises IndexOutOfRangeException.
    BoardCell* GetCell(BoardCoord* at);
    void SetCrownCellOwner(CellOwner owner);
    // A new detached cell at the crown moved `steps` times in `direction`.
    BoardCell* Step(int32_t steps, Direction direction);
    BoardCell* CardTarget(Card* card);
    bool IsPlayable(PlayerHand* player, Card* card);
    bool IsBlocked(PlayerHand* player, BoardCell* cell);
    // -1 not playable, 1 a normal move, 2 a hero move.
    int32_t AiMoveClass(Card* card, PlayerHand* player);
    // Sum of the squared sizes of the orthogonally connected groups of `owner`.
    int32_t GroupScore(CellOwner owner);
    ScorePair* Scores();

    // Stored boards must have the full grid of cells at their own coordinates.
    void OnDeserialization(System::Object* sender);
};

struct ScorePair : System::Object
{
    int32_t scoreA;
    int32_t scoreB;

    // The group scores of the running game's two players' colours.
    static ScorePair* Compute(Board* board);
};
}
