#pragma once
// What happens to the 81 cell tokens: the colour folder of a cell, the flip of
// the token at the crown's new cell to the mover's colour (fade, then two
// blinks), the blinking of marked targets, and the cells' tap switches.
#include "Game/Board.h"
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
}

using CellGrid = sr::Array2D<SedgeEngine::GameObject*>;

// The component on a cell-token object naming the model's cell.
struct CellHolder : SedgeEngine::MonoBehaviour
{
    Game::BoardCell* cellRecord;
};

struct CellTokenView : SedgeEngine::MonoBehaviour
{
    // Raised when a flip's fade ends, before its blinks.
    static inline Game::StaticEvent<System::Action<>> FlipFinished;

    System::String* FolderFor(Game::BoardCoord* coord);
    void FlipCrownCell(CellGrid* cells);
    void FadeInToken(SedgeEngine::GameObject* token, float seconds);
    void FlipDone(System::Object* token);
    static void Dim(SedgeEngine::GameObject* token, float seconds, float delay);
    void RaiseFlipFinished();
    void BlinkOccupied(SedgeEngine::GameObject* cell);
    void BlinkEmpty(SedgeEngine::GameObject* cell);
    static void ClearMarks(CellGrid* cells);
    static void SetCellsEnabled(CellGrid* cells, bool on);

    // The folder of a cell owner code: blocked, empty and unknown codes share the neutral one.
    static const char* FolderForOwner(int32_t owner);

private:
    void Blink(SedgeEngine::GameObject* cell, float low, bool empty);
};

void RegisterCellTokenView(sr::Image* image);
