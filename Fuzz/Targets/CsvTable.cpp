// The hint text table: any text split into its grid, every row taken out and
// the grid dumped, as the hint panels and the guidance read it.
#include <string>

#include "Fuzz/FuzzGameServices.h"
#include "Fuzz/FuzzTarget.h"
#include "Game/Services/CsvTable.h"

SEDGE_FUZZ_INIT(CsvTable)
{
    StartFuzzScriptRuntime();
}

SEDGE_FUZZ_TARGET(CsvTable)
{
    StartFuzzScriptRuntime();
    // Bytes that are not UTF-8 come in as replacement characters, as a text asset's would.
    System::String* text = sr::NewStringFromUtf8(reinterpret_cast<const char*>(data), size);
    Game::CsvGrid* grid = Game::CsvTable::SplitCsvGrid(text);
    // Each row read is as wide as the widest line: the first rows and the spare
    // one, and the dump where it stays small, keep a large table's round linear.
    const int32_t rows = grid->get_Length();
    for (int32_t row = 0; row < rows; ++row)
        if (row < 64 || row == rows - 1)
            Game::CsvTable::GetRow(grid, row);
    if (int64_t(rows) * Game::CsvTable::Width(grid) <= (int64_t(1) << 16))
        Game::CsvTable::DumpGrid(grid);
    try
    {
        Game::CsvTable::GetRow(grid, grid->get_Length());
    }
    catch (const sr::ScriptException&)
    {
        // A row past the grid is an index error.
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(CsvTable)
{
    const std::string seeds[][2] = {
        {"two-lines", "A;B\nC"},
        {"hints", "0;\"Welcome*Tap a card\";\"Willkommen*Tippe\";\"Bienvenue*Touche\";\"Hola*Toca\";\"ようこそ*タップ\";3\r\n"
                  "1;Move the crown;Bewege die Krone;D\xc3\xa9place la couronne;Mueve la corona;\xe7\x8e\x8b\xe5\x86\xa0;0\r\n"},
        {"quotes", "\"\"quoted\"\";;\n\n;"},
    };
    for (const auto& seed : seeds)
        write(seed[0].c_str(), seed[1].data(), seed[1].size());
}
