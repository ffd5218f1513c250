// The tutorial's hint table as the table and the hint bubble read it: any text
// split into its grid, the guidance code of each of the first 65 rows parsed
// (a code that is no number is the script's format or overflow error) and each
// row's hint text taken out of its quotes.
#include <string>

#include "Fuzz/FuzzGameServices.h"
#include "Fuzz/FuzzTarget.h"
#include "Game/Presentation/Table/HintBubble.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Services/CsvTable.h"

SEDGE_FUZZ_INIT(TutorialHints)
{
    StartFuzzScriptRuntime();
}

SEDGE_FUZZ_TARGET(TutorialHints)
{
    StartFuzzScriptRuntime();
    System::String* text = sr::NewStringFromUtf8(reinterpret_cast<const char*>(data), size);
    Game::CsvGrid* grid = Game::CsvTable::SplitCsvGrid(text);
    const int32_t rows = grid->get_Length() - 1 < Presentation::kHintRows ? grid->get_Length() - 1 : Presentation::kHintRows;
    for (int32_t row = 0; row < rows; ++row)
    {
        sr::Array<System::String*>* cells = Game::CsvTable::GetRow(grid, row);
        if (Presentation::kGuidanceColumn < cells->get_Length())
        {
            try
            {
                TableController::ParseGuidanceCode((*cells)[Presentation::kGuidanceColumn]);
            }
            catch (const sr::ScriptException&)
            {
                // Not a number: the script's error, which the table reports.
            }
        }
        if (cells->get_Length() > 1 && (*cells)[1] != nullptr)
            HintBubble::Unquoted((*cells)[1]);
    }
    return 0;
}

SEDGE_FUZZ_SEEDS(TutorialHints)
{
    const std::string seeds[][2] = {
        {"rows", "key;en;de;fr;es;ja;\nhint_1;\"\"Touch\"\" the card;Tippe;Touche;Toca;\xe3\x82\xbf\xe3\x83\x83\xe3\x83\x97;0\nhint_2;;;;;;2\r\n"},
        {"codes", "a;;;;;;2147483647\nb;;;;;;-2147483648\nc;;;;;;2147483648\nd;;;;;;x\ne;;;;;;\r\n"},
        {"quotes", "k;\"\"\"\";\"\";;;;\n"},
    };
    for (const auto& seed : seeds)
        write(seed[0].c_str(), seed[1].data(), seed[1].size());
}
