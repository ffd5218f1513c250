/*
 * Builds a match's starting position from a text sheet and runs the two modes that start that way.
 * LoadRow reads the resource, cuts it into a grid of strings and turns one row into a BoardSetup;
 * ApplySetup then writes that record onto a mode's board, hands and token count. One mode uses row
 * 1 of its sheet, the other the row given by its level number, which it keeps for restarts and
 * checks after loading a stored match. ApplySetup works on the mode's present board, so Create and
 * Restart make a new board and deck first.
 */
#include "Game/SetupModes.h"

#include <string>

#include "Game/AiOpponent.h"
#include "Game/EngineServices.h"
#include "Game/StandardModes.h"
#include "Platform/ScriptRuntime/System/Text.h"

namespace Game
{
namespace
{
bool IsBlank(char16_t c)
{
    // Counting the carriage return as blank keeps it out of a line's last field when the sheet has
    // CRLF line ends.
    return c == u' ' || c == u'\t' || c == u'\r';
}

// Works on the half-open range from start to end; a range of blanks only gives an empty string.
System::String* Trimmed(System::String* s, int32_t start, int32_t end)
{
    const char16_t* chars = s->Chars();
    while (start < end && IsBlank(chars[start]))
        ++start;
    while (end > start && IsBlank(chars[end - 1]))
        --end;
    return s->Substring(start, end - start);
}

// Fields or items of `text` between separators, trimmed.
TextList* SplitTrimmed(System::String* text, char16_t separator)
{
    sr::Ref<System::String> s(text);
    auto* parts = sr::New<TextList>();
    int32_t start = 0;
    // Running one step past the last character closes the final part, so "a,b" cut at commas gives
    // two parts, "a,b," three with an empty last one, and an empty text one empty part.
    for (int32_t i = 0; i <= s->m_Length; ++i)
        if (i == s->m_Length || s->Chars()[i] == separator)
        {
            parts->Add(Trimmed(s, start, i));
            start = i + 1;
        }
    return parts;
}

int32_t ToInt(System::String* text)
{
    return System::Convert::ToInt32(text);
}

void SetOwners(Board* board, CellList* cells, CellOwner owner)
{
    // The listed cells only carry coordinates; the owner is set on the board's own cell at the
    // same place.
    for (BoardCell* cell : *sr::Ref<CellList>(cells))
        sr::Ref<BoardCell>(board->GetCell(sr::Ref<BoardCell>(cell)->coord))->owner = owner;
}
}

sr::Array2D<System::String*>* SetupSheet::ParseGrid(System::String* text)
{
    TextList* lines = SplitTrimmed(text, kLineSeparator);
    int32_t lineCount = lines->get_Count();
    auto* rows = sr::New<System::Collections::Generic::List<TextList*>>(lineCount);
    int32_t width = 0;
    for (System::String* line : *lines)
    {
        TextList* fields = SplitLine(line);
        rows->Add(fields);
        width = System::Math::Max(width, fields->get_Count());
    }
    // One spare column and row stay null beyond the text, so even the widest row ends in a null
    // entry, which Parse takes as its end. Two lines of at most 13 fields give a 14 by 3 table.
    auto* table = sr::Array2D<System::String*>::New(width + 1, lineCount + 1);
    System::String* escape = sr::Str(kEscape);
    System::String* plain = sr::Str(kEscapedText);
    for (int32_t y = 0; y < lineCount; ++y)
    {
        TextList* fields = (*rows)[y];
        // Replacing after the split means the text put in cannot cut a field in two, even if it
        // holds a separator.
        for (int32_t x = 0; x < fields->get_Count(); ++x)
            (*table)(x, y) = (*fields)[x]->Replace(escape, plain);
    }
    return table;
}

TextList* SetupSheet::SplitLine(System::String* line)
{
    return SplitTrimmed(line, kFieldSeparator);
}

TextList* SetupSheet::GetRow(sr::Array2D<System::String*>* table, int32_t row)
{
    sr::Ref<sr::Array2D<System::String*>> t(table);
    auto* entries = sr::New<TextList>(t->Rows());
    // Rows() is the table's first dimension, the one indexed by x, so this walks across one sheet
    // line.
    for (int32_t x = 0; x < t->Rows(); ++x)
        entries->Add((*t)(x, row));
    return entries;
}

BoardSetup* SetupSheet::Parse(TextList* row)
{
    sr::Ref<TextList> r(row);
    // The row's own fields come first; the entries after them are missing. A row
    // that stops before the last column is refused, never read as zero counts.
    int32_t fields = 0;
    while (fields < r->get_Count() && (*r)[fields] != nullptr)
        ++fields;
    if (fields < kColumnCount)
        sr::Raise<System::IndexOutOfRangeException>(
            ("set-up row has " + std::to_string(fields) + " of its " + std::to_string(kColumnCount) + " columns").c_str());
    auto* setup = sr::New<BoardSetup>();
    setup->sceneObjectName = (*r)[0];
    setup->title = (*r)[1];
    setup->cellsA = ParseCells((*r)[2]);
    setup->cellsB = ParseCells((*r)[3]);
    setup->blockedCells = ParseCells((*r)[4]);
    setup->neutralCells = ParseCells((*r)[5]);
    // This column must name a cell; further codes in it are parsed but not kept.
    setup->markerCell = (*ParseCells((*r)[6]))[0];
    // The counts and the level stay text here and become numbers only when they are used.
    setup->handSizeA = (*r)[7];
    setup->heroesA = (*r)[8];
    setup->handSizeB = (*r)[9];
    setup->heroesB = (*r)[10];
    setup->tokens = (*r)[11];
    setup->aiLevel = (*r)[12];
    return setup;
}

CellList* SetupSheet::ParseCells(System::String* text)
{
    auto* cells = sr::New<CellList>();
    System::String* noCells = sr::Str(kNoCells);
    for (System::String* item : *SplitTrimmed(text, kCellSeparator))
    {
        // Tested before the length, so the marker itself may be shorter than a cell code. Wherever
        // it stands in the list, it discards the cells already read.
        if (System::String::Equals(item, noCells))
            return sr::New<CellList>();
        if (item->m_Length < 2)
            sr::Raise<System::IndexOutOfRangeException>(("cell code '" + sr::ToUtf8(item) + "' is too short").c_str());
        // The letter gives y and the digit x, both from zero: "C4" becomes y = 67 - 65 = 2 and x =
        // 52 - 49 = 3.
        int32_t y = item->Chars()[0] - 65;
        int32_t x = item->Chars()[1] - 49;
        cells->Add(sr::New<BoardCell>(sr::New<BoardCoord>(x, y)));
    }
    return cells;
}

System::String* SetupSheet::DumpGrid(sr::Array2D<System::String*>* table)
{
    sr::Ref<sr::Array2D<System::String*>> t(table);
    auto* text = sr::New<System::Text::StringBuilder>();
    // Both loops stop before the spare null row and column that ParseGrid adds. Escapes it
    // replaced are not put back, so the dump can differ from the sheet's text.
    for (int32_t y = 0; y < t->Columns() - 1; ++y)
    {
        for (int32_t x = 0; x < t->Rows() - 1; ++x)
        {
            text->Append((*t)(x, y));
            text->Append(kFieldSeparator);
        }
        text->Append(kLineSeparator);
    }
    return text->ToString();
}

BoardSetup* SetupSheet::LoadRow(const char* resourcePath, int32_t row)
{
    std::optional<std::string> text = Engine().LoadTextAsset(resourcePath);
    if (!text)
        sr::Raise<GameModeError>((std::string("no text asset at ") + resourcePath).c_str());
    // Grid row 0 is the header line, so a level number serves directly as its row index.
    if (row < 1)
        sr::Raise<System::IndexOutOfRangeException>("row 0 of a set-up sheet is its header");
    return Parse(GetRow(ParseGrid(sr::NewStringFromUtf8(text->data(), text->size())), row));
}

void ApplySetup(GameMode* mode, BoardSetup* setup)
{
    sr::Ref<BoardSetup> s(setup);
    Board* board = mode->board;
    // The order decides a cell listed twice: a later list overrides an earlier one, so neutral
    // wins over blocked, and blocked over either colour.
    SetOwners(board, s->cellsA, CellOwner::ColourA);
    SetOwners(board, s->cellsB, CellOwner::ColourB);
    SetOwners(board, s->blockedCells, CellOwner::Blocked);
    SetOwners(board, s->neutralCells, CellOwner::Neutral);
    DealHands(mode, ToInt(s->handSizeA), ToInt(s->heroesA), ToInt(s->handSizeB), ToInt(s->heroesB), Controller::Computer);
    mode->current = mode->player1;
    mode->tokensLeft = ToInt(s->tokens);
}

// --- fixed set-up

GameModeA* GameModeA::Create()
{
    auto* mode = sr::New<GameModeA>();
    mode->board = Board::Create();
    mode->deck = CardDeck::Create();
    mode->LoadSetup();
    return mode;
}

void GameModeA::LoadSetup()
{
    ApplySetup(this, SetupSheet::LoadRow(kFixedSetupSheetPath, 1));
}

void GameModeA::Restart()
{
    board = Board::Create();
    deck = CardDeck::Create();
    LoadSetup();
}

void GameModeA::NextTurn()
{
    LogInfo("fixed set-up: turn " + std::to_string(turnCount + 1));
    // A turn that BeginTurn turns down is not counted and raises no signal.
    if (!BeginTurn(true))
        return;
    ++turnCount;
    if (current != player1)
    {
        int32_t answer = AiOpponent::Instance()->ChooseMove(1, board, sr::Ref<BoardCell>(board->crown)->coord, player1, player2);
        s_TurnSignal.Raise(answer);
    }
    // Raised after the count has gone up and after any computer move has been signalled, so
    // listeners hear the answer first.
    if (turnCount == 1 || turnCount == 20)
        Milestone.Raise();
}

// --- levels

GameModeB* GameModeB::Create(int32_t level)
{
    auto* mode = sr::New<GameModeB>();
    mode->board = Board::Create();
    mode->deck = CardDeck::Create();
    mode->LoadLevel(level);
    return mode;
}

void GameModeB::LoadLevel(int32_t level)
{
    setup = SetupSheet::LoadRow(kLevelSheetPath, level);
    ApplySetup(this, setup);
    // Set last, so a row that raises while loading or being applied leaves the earlier level
    // number in place for Restart.
    levelRow = level;
}

void GameModeB::Restart()
{
    restarted = true;
    board = Board::Create();
    deck = CardDeck::Create();
    LoadLevel(levelRow);
}

void GameModeB::NextTurn()
{
    // The cast holds because the mode handed over is this one; the level's own row supplies the
    // computer's strength.
    ComputerNextTurn(this, [](GameMode* mode) { return ToInt(sr::Ref<BoardSetup>(static_cast<GameModeB*>(mode)->setup)->aiLevel); });
}

void GameModeB::OnDeserialization(System::Object* sender)
{
    GameMode::OnDeserialization(sender);
    if (levelRow < 1)
        RefuseStored("level match without a level row");
    // A row the sheet does not hold (or cannot give whole) would fail only when
    // the match is restarted.
    try
    {
        // Called for its checks alone, the result being dropped: it raises when the sheet is
        // absent, the row is short or a cell code is too short.
        SetupSheet::LoadRow(kLevelSheetPath, levelRow);
    }
    catch (const sr::ScriptException&)
    {
        RefuseStored("level match whose level row " + std::to_string(levelRow) + " is not in the level sheet");
    }
}
}
