// Hint tables past the few kilobytes a fuzzer's inputs usually stay under: the
// input after its first byte, repeated 1 to 64 times (the first byte says how
// often), split into its grid. The grid has one row per line plus the spare one,
// every row read answers as wide as the widest line plus one, and the split's
// memory follows the text's length (the fuzzer's memory limit sees it). The
// campaign caps an input at 256 bytes: tables up to 16 KB, four times the
// fuzzer's usual inputs, at a fifth of the time per input of 64 KB ones.
#include <algorithm>
#include <string>

#include "Fuzz/FuzzGameServices.h"
#include "Fuzz/FuzzTarget.h"
#include "Game/Services/CsvTable.h"

SEDGE_FUZZ_INIT(CsvTableLarge)
{
    StartFuzzScriptRuntime();
}

SEDGE_FUZZ_TARGET(CsvTableLarge)
{
    if (size < 1)
        return 0;
    StartFuzzScriptRuntime();
    std::string text;
    for (int i = 0, times = 1 + data[0] % 64; i < times; ++i)
        text.append(reinterpret_cast<const char*>(data + 1), size - 1);
    System::String* table = sr::NewStringFromUtf8(text.data(), text.size());
    // Lines and cells as the grid must count them, from the UTF-16 text it splits.
    const char16_t* chars = table->Chars();
    int64_t lines = 1, cells = 1, widest = 1;
    for (int32_t i = 0; i < table->get_Length(); ++i)
        if (chars[i] == u'\n')
        {
            ++lines;
            cells = 1;
        }
        else if (chars[i] == u';')
            widest = std::max(widest, ++cells);
    Game::CsvGrid* grid = Game::CsvTable::SplitCsvGrid(table);
    if (grid->get_Length() != lines + 1 || Game::CsvTable::Width(grid) != widest + 1)
        __builtin_trap();
    for (int32_t row = 0; row < grid->get_Length(); row = row < 70 ? row + 1 : row * 2 + 1)
        if (Game::CsvTable::GetRow(grid, row)->get_Length() != widest + 1)
            __builtin_trap();
    if (Game::CsvTable::GetRow(grid, grid->get_Length() - 1)->get_Length() != widest + 1)
        __builtin_trap();
    return 0;
}

SEDGE_FUZZ_SEEDS(CsvTableLarge)
{
    const std::string seeds[][2] = {
        {"hint-lines-x40", "\x27" "0;\"Welcome*Tap a card\";\"Willkommen*Tippe\";\"Bienvenue*Touche\";\"Hola*Toca\";\"\xe3\x82\x88\xe3\x81\x86\xe3\x81\x93\xe3\x81\x9d*\xe3\x82\xbf\xe3\x83\x83\xe3\x83\x97\";3\r\n"
                           "1;Move the crown;Bewege die Krone;D\xc3\xa9place la couronne;Mueve la corona;\xe7\x8e\x8b\xe5\x86\xa0;0\r\n"},
        {"wide-line-x64", std::string("\x3f") + std::string(200, ';') + "\n"},
        {"empty-lines-x64", std::string("\x3f") + std::string(300, '\n')},
        // Within the campaign's input cap (Tools/fuzz/target-flags.txt): a wide line, then a tall run.
        {"wide-then-tall-short-x64", std::string("\x3f") + std::string(100, ';') + std::string(150, '\n')},
    };
    for (const auto& seed : seeds)
        write(seed[0].c_str(), seed[1].data(), seed[1].size());
}
