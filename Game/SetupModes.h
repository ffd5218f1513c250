#pragma once
// The two modes that start from a prepared position: one level out of the level
// sheet (mode 0) and the fixed set-up (mode 5), and the reader of those sheets.
//
// Sheet syntax (text assets "Sheets/LevelSheet" and "Sheets/FixedSetupSheet"):
// one row per line ('\n'; a '\r' before it is dropped); fields separated by
// ','; spaces around a field are dropped; "\c" inside a field stands for a
// comma. Row 0 is a header; rows 1, 2, ... are set-ups of 13 columns. Cell
// lists hold cell codes (row letter A-I, column digit 1-9) separated by ';',
// and "-" for a list with no cells.
#include "Game/GameMode.h"

namespace Game
{
using CellList = System::Collections::Generic::List<BoardCell*>;
using TextList = System::Collections::Generic::List<System::String*>;

inline constexpr char kLevelSheetPath[] = "Sheets/LevelSheet";
inline constexpr char kFixedSetupSheetPath[] = "Sheets/FixedSetupSheet";

struct BoardSetup : System::Object
{
    System::String* sceneObjectName;
    System::String* title;
    CellList* cellsA;
    CellList* cellsB;
    CellList* blockedCells;
    CellList* neutralCells;
    BoardCell* markerCell;
    System::String* handSizeA;
    System::String* heroesA;
    System::String* handSizeB;
    System::String* heroesB;
    System::String* tokens;
    System::String* aiLevel;

    BoardSetup() {}
};

struct SetupSheet
{
    static constexpr char16_t kLineSeparator = u'\n';
    static constexpr char16_t kFieldSeparator = u',';
    static constexpr char16_t kCellSeparator = u';';
    static constexpr const char* kEscape = "\\c";
    static constexpr const char* kEscapedText = ",";
    static constexpr const char* kNoCells = "-";
    static constexpr int32_t kColumnCount = 13;

    // Table of texts indexed [column][row]: (widest line + 1) x (lines + 1), missing entries null.
    static sr::Array2D<System::String*>* ParseGrid(System::String* text);
    static TextList* SplitLine(System::String* line);
    static TextList* GetRow(sr::Array2D<System::String*>* table, int32_t row);
    static BoardSetup* Parse(TextList* row);
    static CellList* ParseCells(System::String* text);
    static System::String* DumpGrid(sr::Array2D<System::String*>* table);

    // The row of a sheet asset; a missing asset or row raises.
    static BoardSetup* LoadRow(const char* resourcePath, int32_t row);
};

// Applies a set-up to a mode with a new board and deck: owners, hands (player 2
// is the computer's), current player and tokens. The crown stays at (4, 4).
void ApplySetup(GameMode* mode, BoardSetup* setup);

struct GameModeA : LocalMode<GameModeA>
{
    int32_t turnCount;

    static inline TurnSignalEvent s_TurnSignal;
    static inline StaticEvent<System::Action<>> Milestone;

    GameModeA() {}
    static GameModeA* Create();
    void LoadSetup();

    void Restart() override;
    void NextTurn() override;
    MatchSettings* ResumeSettings() override { return sr::New<MatchSettings>(kModeFixedSetup); }
};

struct GameModeB : LocalMode<GameModeB>
{
    int32_t levelRow;
    bool restarted;
    BoardSetup* setup;

    static inline TurnSignalEvent s_TurnSignal;

    GameModeB() {}
    static GameModeB* Create(int32_t level);
    void LoadLevel(int32_t level);

    void Restart() override;
    void NextTurn() override;
    MatchSettings* ResumeSettings() override { return sr::New<MatchSettings>(kModeLevel, levelRow); }

    void OnDeserialization(System::Object* sender);
};
}
