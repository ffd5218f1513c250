#pragma once
// The hint text table's reader: a text of lines split at semicolons into a grid
// of cells indexed [column, row], one spare column and row left empty. There is
// no quoting: a semicolon always ends a cell.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Game
{
using CsvGrid = sr::Array2D<System::String*>;

struct CsvTable
{
    // The escape a cell uses for a quotation mark, and what it stands for.
    static constexpr const char16_t* kQuoteEscape = u"\"\"";
    static constexpr const char16_t* kQuote = u"\"";
    // Written between the cells of a dumped row.
    static constexpr const char* kDumpSeparator = " | ";

    // (W + 1) columns by (L + 1) rows for L lines of at most W cells; cells no
    // line supplied are null.
    static CsvGrid* SplitCsvGrid(System::String* text);
    // The line's cells, empty ones kept; a carriage return stays in the last cell.
    static sr::Array<System::String*>* SplitCsvLine(System::String* line);
    // Cells [0, row] to [width - 1, row]; a row outside the grid raises an index error.
    static sr::Array<System::String*>* GetRow(CsvGrid* grid, int32_t row);
    // Logs the grid (without its spare row and column) as one text.
    static void DumpGrid(CsvGrid* grid);
};

// The hint table's column for the current language: the default language 1,
// German 2, French 3, Spanish 4, Japanese 5; any other identifier reads column 1.
int32_t LanguageColumn();
int32_t LanguageColumnOf(System::String* language);
}
