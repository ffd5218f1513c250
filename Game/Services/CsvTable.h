#pragma once
// The hint text table's reader: a text of lines split at semicolons into a grid
// of cells, read a row at a time, one spare column and row left empty. There is
// no quoting: a semicolon always ends a cell.
#include "Platform/ScriptRuntime/ScriptRuntime.h"

namespace Game
{
// One cell list per line, as long as that line's cells, then the spare row: as
// many nulls as the widest line has cells, plus one. Its length is the row count.
// Rows keep only their own cells so that memory follows the text's length.
using CsvGrid = sr::Array<sr::Array<System::String*>*>;

struct CsvTable
{
    // The escape a cell uses for a quotation mark, and what it stands for.
    static constexpr const char16_t* kQuoteEscape = u"\"\"";
    static constexpr const char16_t* kQuote = u"\"";
    // Written between the cells of a dumped row.
    static constexpr const char* kDumpSeparator = " | ";

    // L + 1 rows for L lines, each read by GetRow as W + 1 cells for lines of at
    // most W cells; cells no line supplied are null.
    static CsvGrid* SplitCsvGrid(System::String* text);
    // W + 1: the cells GetRow answers with.
    static int32_t Width(CsvGrid* grid);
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
