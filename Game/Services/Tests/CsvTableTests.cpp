// The hint table's grid: shapes from small texts, empty and short lines, quote
// escapes, carriage returns, rows, the dump, and random damage.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "Game/OptionsMenu.h"
#include "Game/Services/CsvTable.h"
#include "Game/Services/Tests/ServicesTestStart.h"

namespace
{
using Game::CsvGrid;
using Game::CsvTable;

// A cell as text, "<null>" for an absent one.
std::string Cell(CsvGrid* grid, int32_t x, int32_t y)
{
    System::String* s = (*CsvTable::GetRow(grid, y))[x];
    return s == nullptr ? "<null>" : sr::ToUtf8(s);
}

std::vector<std::string> Texts(sr::Array<System::String*>* cells)
{
    std::vector<std::string> out;
    for (System::String* s : *cells)
        out.push_back(s == nullptr ? "<null>" : sr::ToUtf8(s));
    return out;
}

class CsvTableTest : public ServicesTest
{
};

TEST_F(CsvTableTest, GridShapes)
{
    struct Case
    {
        const char* text;
        int32_t columns, rows; // of the grid: cells per longest line + 1, lines + 1
        std::vector<std::string> rowZero;
    };
    const Case cases[] = {
        {"A;B\nC", 3, 3, {"A", "B", "<null>"}},
        {"", 2, 2, {"", "<null>"}},
        {"x\n", 2, 3, {"x", "<null>"}},     // a trailing line feed gives an empty last line
        {"\n\nlast", 2, 4, {"", "<null>"}}, // empty lines stay
        {";;", 4, 2, {"", "", "", "<null>"}},
        {"a;b;c\r\n1;2\r\n", 4, 4, {"a", "b", "c\r", "<null>"}}, // the carriage return stays in the last cell
        {"\"\"Hi\"\", she said;x", 3, 2, {"\"Hi\", she said", "x", "<null>"}},
        {"\"a;b\"", 3, 2, {"\"a", "b\"", "<null>"}}, // no quoting: the semicolon still splits
    };
    for (const Case& c : cases)
    {
        CsvGrid* grid = CsvTable::SplitCsvGrid(sr::Str(c.text));
        EXPECT_EQ(CsvTable::Width(grid), c.columns) << c.text;
        EXPECT_EQ(grid->get_Length(), c.rows) << c.text;
        EXPECT_EQ(Texts(CsvTable::GetRow(grid, 0)), c.rowZero) << c.text;
    }
}

TEST_F(CsvTableTest, TwoLineGridHasAbsentCellsWhereNoLineReached)
{
    CsvGrid* grid = CsvTable::SplitCsvGrid(sr::Str("A;B\nC"));
    EXPECT_EQ(Cell(grid, 0, 0), "A");
    EXPECT_EQ(Cell(grid, 1, 0), "B");
    EXPECT_EQ(Cell(grid, 0, 1), "C");
    for (auto [x, y] : std::vector<std::pair<int, int>>{{1, 1}, {2, 0}, {2, 1}, {2, 2}, {0, 2}, {1, 2}})
        EXPECT_EQ(Cell(grid, x, y), "<null>") << x << "," << y;
    EXPECT_EQ(Texts(CsvTable::GetRow(grid, 1)), (std::vector<std::string>{"C", "<null>", "<null>"}));
    for (int32_t row : {3, -1})
        EXPECT_THROW(CsvTable::GetRow(grid, row), sr::ScriptException) << row;
    EXPECT_THROW(CsvTable::GetRow(nullptr, 0), sr::ScriptException);
    EXPECT_THROW(CsvTable::SplitCsvGrid(nullptr), sr::ScriptException);
}

// A grid of one slot per cell of the widest line for every line would ask for
// gigabytes from a few kilobytes: the split's memory follows the text's length,
// while the rows still answer as wide as the widest line.
TEST_F(CsvTableTest, SplitMemoryFollowsTheTextsLength)
{
    struct Case
    {
        const char* what;
        std::string text;
        int32_t width, rows;
    };
    const size_t half = 32 * 1024;
    const Case cases[] = {
        {"a wide line, then empty lines", std::string(half, ';') + std::string(half, '\n'), int32_t(half) + 2, int32_t(half) + 2},
        {"empty lines, then a wide line", std::string(half, '\n') + std::string(half, ';'), int32_t(half) + 2, int32_t(half) + 2},
        {"semicolons and newlines mixed", [] {
             std::string text;
             for (size_t i = 0; text.size() < 64 * 1024; ++i)
                 text += std::string(i % 97, ';') + '\n';
             return text;
         }(), 98, 0},
    };
    for (const Case& c : cases)
    {
        System::String* text = sr::NewStringFromUtf8(c.text.data(), c.text.size());
        sr::DisableCollection();
        const size_t before = sr::HeapUsedSize();
        CsvGrid* grid = CsvTable::SplitCsvGrid(text);
        const size_t used = sr::HeapUsedSize() - before;
        sr::EnableCollection();
        EXPECT_LT(used, 128 * c.text.size()) << c.what;
        EXPECT_EQ(CsvTable::Width(grid), c.width) << c.what;
        if (c.rows != 0)
        {
            EXPECT_EQ(grid->get_Length(), c.rows) << c.what;
        }
        EXPECT_EQ(CsvTable::GetRow(grid, 0)->get_Length(), c.width) << c.what;
        EXPECT_EQ(CsvTable::GetRow(grid, grid->get_Length() - 1)->get_Length(), c.width) << c.what;
        EXPECT_THROW(CsvTable::GetRow(grid, grid->get_Length()), sr::ScriptException) << c.what;
    }
}

TEST_F(CsvTableTest, SplitLineKeepsEmptyCells)
{
    struct Case
    {
        const char* line;
        std::vector<std::string> cells;
    };
    const Case cases[] = {
        {";;", {"", "", ""}},
        {"x", {"x"}},
        {"", {""}},
        {"Bonjour;à;vous\r", {"Bonjour", "à", "vous\r"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Texts(CsvTable::SplitCsvLine(sr::Str(c.line))), c.cells) << c.line;
    // A fresh array each time.
    System::String* line = sr::Str("a;b");
    EXPECT_NE(CsvTable::SplitCsvLine(line), CsvTable::SplitCsvLine(line));
}

TEST_F(CsvTableTest, DumpLeavesOutTheSpareRowAndColumn)
{
    services.logLines.clear();
    CsvTable::DumpGrid(CsvTable::SplitCsvGrid(sr::Str("A;B\nC")));
    ASSERT_EQ(services.logLines.size(), 1u);
    EXPECT_EQ(services.logLines[0], "A | B | \nC |  | \n");
}

// Seeded damage over a table like the hint table: every text splits into a grid
// whose every row can be read, without a crash.
TEST_F(CsvTableTest, RandomDamage)
{
    const std::string table = "0;\"Welcome*Tap a card\";\"Willkommen*Tippe\";\"Bienvenue*Touche\";\"Hola*Toca\";\"ようこそ*タップ\";3\r\n"
                              "1;Move the crown;Bewege die Krone;Déplace la couronne;Mueve la corona;王冠;0\r\n"
                              "2;\"\"quoted\"\";;;;;\r\n";
    std::mt19937 random(4242);
    for (int round = 0; round < 400; ++round)
    {
        std::string bytes = table;
        for (int e = 1 + static_cast<int>(random() % 4); e > 0 && !bytes.empty(); --e)
        {
            const size_t at = random() % bytes.size();
            switch (random() % 4)
            {
            case 0:
                bytes[at] = static_cast<char>(bytes[at] ^ (1 << (random() % 8)));
                break;
            case 1:
                bytes.insert(at, std::string(1 + random() % 40, random() % 2 ? ';' : '\n'));
                break;
            case 2:
                bytes[at] = static_cast<char>(random());
                break;
            default:
                bytes.resize(at);
                break;
            }
        }
        CsvGrid* grid = CsvTable::SplitCsvGrid(sr::NewStringFromUtf8(bytes.data(), bytes.size()));
        ASSERT_GE(CsvTable::Width(grid), 2);
        ASSERT_GE(grid->get_Length(), 2);
        for (int32_t row = 0; row < grid->get_Length(); ++row)
            EXPECT_EQ(CsvTable::GetRow(grid, row)->get_Length(), CsvTable::Width(grid));
    }
}
}

namespace
{
TEST_F(CsvTableTest, LanguageColumns)
{
    const std::pair<const char*, int32_t> cases[] = {{"en", 1}, {"de", 2}, {"fr", 3}, {"es", 4}, {"ja", 5}, {"it", 1}, {"", 1}, {"EN", 1}};
    for (auto [id, column] : cases)
        EXPECT_EQ(Game::LanguageColumnOf(sr::Str(id)), column) << id;
    EXPECT_EQ(Game::LanguageColumnOf(nullptr), 1);
    Game::OptionsMenu::SetLanguage(sr::Str("es"));
    EXPECT_EQ(Game::LanguageColumn(), 4);
}
}
