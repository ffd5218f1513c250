/*
 * Cuts the hint text into cells by position: SplitSpans finds where the pieces lie, and the
 * strings are then copied out of the source text. SplitCsvGrid ends the grid with a spare row
 * whose length records the widest line; Width reads that length, and GetRow and DumpGrid depend on
 * it, so all three need a grid laid out this way. The language functions turn an identifier into
 * the column to pick from a row.
 */
#include "Game/Services/CsvTable.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Game/GameCommon.h"
#include "Game/OptionsMenu.h"

namespace Game
{
namespace
{
struct Span
{
    int32_t start;
    int32_t length;
};

// Where each piece of chars[begin, end) between separators starts and ends.
void SplitSpans(const char16_t* chars, int32_t begin, int32_t end, char16_t separator, std::vector<Span>& spans)
{
    spans.clear();
    int32_t start = begin;
    for (int32_t i = begin; i < end; ++i)
    {
        if (chars[i] == separator)
        {
            spans.push_back({start, i - start});
            start = i + 1;
        }
    }
    // The last piece has no separator after it, so it is added here. N separators give N + 1 spans
    // and an empty range gives one empty span: "a;;b" gives {0, 1}, {2, 0}, {3, 1}, and a text
    // ending in a line break gives a final empty line.
    spans.push_back({start, end - start});
}
}

sr::Array<System::String*>* CsvTable::SplitCsvLine(System::String* line)
{
    const System::String* s = sr::Ref<System::String>(line).operator->();
    std::vector<Span> cells;
    SplitSpans(s->Chars(), 0, s->get_Length(), u';', cells);
    auto* result = sr::Array<System::String*>::New(static_cast<intptr_t>(cells.size()));
    for (size_t i = 0; i < cells.size(); ++i)
        (*result)[static_cast<intptr_t>(i)] = sr::NewString(s->Chars() + cells[i].start, cells[i].length);
    return result;
}

CsvGrid* CsvTable::SplitCsvGrid(System::String* text)
{
    const System::String* s = sr::Ref<System::String>(text).operator->();
    const char16_t* chars = s->Chars();
    std::vector<Span> lines;
    SplitSpans(chars, 0, s->get_Length(), u'\n', lines);
    CsvGrid* grid = CsvGrid::New(static_cast<intptr_t>(lines.size() + 1));
    System::String* escape = sr::Str(kQuoteEscape);
    System::String* quote = sr::Str(kQuote);
    std::vector<Span> cells;
    size_t width = 0;
    for (size_t y = 0; y < lines.size(); ++y)
    {
        SplitSpans(chars, lines[y].start, lines[y].start + lines[y].length, u';', cells);
        // The widest line is known only after the loop, so the spare row is made last: "a;b\nc"
        // gives rows of 2 and 1 cells, then a spare row of 3 nulls.
        width = std::max(width, cells.size());
        auto* row = sr::Array<System::String*>::New(static_cast<intptr_t>(cells.size()));
        (*grid)[static_cast<intptr_t>(y)] = row;
        for (size_t x = 0; x < cells.size(); ++x)
        {
            System::String* cell = sr::NewString(chars + cells[x].start, cells[x].length);
            (*row)[static_cast<intptr_t>(x)] = cell->Replace(escape, quote);
        }
    }
    (*grid)[static_cast<intptr_t>(lines.size())] = sr::Array<System::String*>::New(static_cast<intptr_t>(width + 1));
    return grid;
}

int32_t CsvTable::Width(CsvGrid* grid)
{
    CsvGrid* g = sr::Ref<CsvGrid>(grid).operator->();
    return (*g)[g->get_Length() - 1]->get_Length();
}

sr::Array<System::String*>* CsvTable::GetRow(CsvGrid* grid, int32_t row)
{
    CsvGrid* g = sr::Ref<CsvGrid>(grid).operator->();
    sr::Array<System::String*>* cells = (*g)[row];
    const int32_t width = Width(g);
    auto* result = sr::Array<System::String*>::New(width);
    // Cells past the end of a short line stay null. The result is a new array, so writing to it
    // leaves the grid unchanged.
    for (int32_t x = 0; x < cells->get_Length(); ++x)
        (*result)[x] = (*cells)[x];
    return result;
}

void CsvTable::DumpGrid(CsvGrid* grid)
{
    CsvGrid* g = sr::Ref<CsvGrid>(grid).operator->();
    const int32_t width = Width(g) - 1;
    std::string text;
    for (int32_t y = 0; y + 1 < g->get_Length(); ++y)
    {
        const sr::Array<System::String*>* cells = (*g)[y];
        for (int32_t x = 0; x < width; ++x)
        {
            if (x < cells->get_Length())
                if (System::String* cell = (*cells)[x])
                    text += sr::ToUtf8(cell);
            // Written for missing cells too, so a short line still shows the same number of
            // columns as the widest.
            text += kDumpSeparator;
        }
        text += '\n';
    }
    LogInfo(text);
}

int32_t LanguageColumnOf(System::String* language)
{
    // The position decides the column: French at index 2 gives column 3. The loop bound below has
    // to match the number of entries.
    const char* const order[] = {OptionsMenu::kDefaultLanguage, OptionsMenu::kGerman, OptionsMenu::kFrench, OptionsMenu::kSpanish,
                                 OptionsMenu::kJapanese};
    const std::string id = language != nullptr ? sr::ToUtf8(language) : std::string();
    for (int32_t i = 0; i < 5; ++i)
        if (id == order[i])
            return i + 1;
    return 1;
}

int32_t LanguageColumn()
{
    return LanguageColumnOf(OptionsMenu::GetLanguage());
}
}
