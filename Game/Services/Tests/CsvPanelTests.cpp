// The panels filled from the hint text table: the current language's column,
// quotation marks and a trailing carriage return trimmed, title and body split
// at the asterisk, the text size following the length (90/91 characters), the
// failures that change nothing; and the shipped hint table's shape.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "Bindings/Tests/WrittenResources.h"
#include "Game/OptionsMenu.h"
#include "Game/Services/CsvPanels.h"
#include "Game/Services/CsvTable.h"
#include "Game/Services/Tests/ServicesTestStart.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/ControlFactory.h"
#include "Packages/UI/Core/Text.h"

namespace
{
namespace S = SedgeEngine;
namespace SUI = SedgeEngine::UI;

// Kept at file scope so the close handler can count without capturing it; SetUp zeroes it, so a
// count never carries over from an earlier test.
int g_Closed = 0;

// A table of 64 lines: line n holds "<lang>-<n>" in each language column, with
// the lines the panels read filled as given.
std::string Table(const std::string& line0, const std::string& line59, const std::string& line63)
{
    // Filler lines carry their number in the en and de columns alone; fr, es and ja read the same
    // on each of them, so a wrong line can be told apart only in English or German.
    std::string text;
    for (int n = 0; n < 64; ++n)
    {
        if (n == 0)
            text += line0;
        else if (n == 59)
            text += line59;
        else if (n == 63)
            text += line63;
        else
            text += "id;en-" + std::to_string(n) + ";de-" + std::to_string(n) + ";fr;es;ja;0";
        // The newline is added here for the given lines too, so a line passed with a final "\r"
        // ends in "\r\n".
        text += "\n";
    }
    return text;
}

std::string ReadFile(const std::string& path)
{
    // Binary mode keeps carriage returns as they are in the file. A file that can't be opened
    // gives an empty string, not an error.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class CsvPanelTest : public ServicesTest
{
protected:
    void SetUp() override
    {
        ServicesTest::SetUp();
        g_Closed = 0;
    }
    void TearDown() override
    {
        ServicesTest::TearDown();
        // Dropped after the base teardown, so the table is still in place while the base class
        // cleans up.
        m_Table.reset();
    }
    void UseTable(const std::string& text)
    {
        // The old resources go first because they were built from a pointer into m_Text, and the
        // assignment below may move that buffer. For the same reason m_Text must not change while
        // m_Table exists.
        m_Table.reset();
        m_Text = text;
        m_Table = std::make_unique<WrittenResources>(std::vector<WrittenResources::Text>{{Game::kHintTablePath, "HintTable", m_Text.c_str()}},
                                                     std::vector<const char*>{});
    }
    // The default "old" is a marker: a text that still reads "old" after a fill was never written.
    SUI::Text* MakeText(const char* content = "old")
    {
        S::GameObject* go = SUI::ControlFactory::MakeText();
        Keep(Native(go));
        auto* text = S::Typed::GetComponent<SUI::Text>(go);
        text->set_content(sr::Str(content));
        return text;
    }
    SUI::Button* MakeButton()
    {
        S::GameObject* go = SUI::ControlFactory::MakeButton(SUI::ControlSprites{});
        Keep(Native(go));
        return S::Typed::GetComponent<SUI::Button>(go);
    }
    static std::string Shown(SUI::Text* t) { return sr::ToUtf8(t->get_content()); }

    std::string m_Text;
    std::unique_ptr<WrittenResources> m_Table;
};

TEST_F(CsvPanelTest, PopupShowsTitleAndBodyInTheCurrentLanguageAndClosesBeforeNotifying)
{
    UseTable(Table("0;\"Welcome*Move the crown\";\"Willkommen*Bewege die Krone\";f;e;j;1\r", "x;short;kurz;f;e;j;1", "x;A*B;C*D;f;e;j;1"));
    S::GameObject* go = MakeObject("Popup", {"RectTransform"});
    // Inactive while the component is added and wired, so its fields are set before the first
    // showing.
    go->SetActive(false);
    auto* popup = Add<CsvPopup>(go);
    popup->closeButton = MakeButton();
    popup->firstText = MakeText();
    popup->secondText = MakeText();
    popup->Start();
    for (auto [language, title, body] : std::vector<std::tuple<const char*, const char*, const char*>>{
             {"en", "Welcome", "Move the crown"}, {"de", "Willkommen", "Bewege die Krone"}})
    {
        services.strings[Game::kLanguageKey] = language;
        go->SetActive(true); // every showing fills the texts again
        EXPECT_EQ(Shown(popup->firstText), title) << language;
        EXPECT_EQ(Shown(popup->secondText), body) << language;
        // Hidden again so that the next SetActive(true) is a real change of state and triggers
        // another fill.
        go->SetActive(false);
    }
    // A language other than the five reads the default column.
    services.strings[Game::kLanguageKey] = "pt";
    // The loop left "Willkommen" in the text, so "Welcome" can only come from a new fill out of
    // the English column.
    go->SetActive(true);
    EXPECT_EQ(Shown(popup->firstText), "Welcome");

    auto* closed = System::Action<>::FromLambda([go] {
        EXPECT_FALSE(go->get_activeSelf()); // hidden before anyone hears of it
        ++g_Closed;
    });
    // Closed is shared by the whole class, so the handler has to be removed again: it holds this
    // test's object.
    CsvPopup::Closed.Add(closed);
    popup->closeButton->get_onClick()->Invoke();
    CsvPopup::Closed.Remove(closed);
    EXPECT_EQ(g_Closed, 1);
    EXPECT_FALSE(go->get_activeSelf());
}

TEST_F(CsvPanelTest, TheTextPairShowsLine63)
{
    UseTable(Table("0;a*b;a*b;f;e;j;1", "x;y;y;f;e;j;1", "63;\"Done*Ready to play\";\"Fertig*Bereit\";f;e;j;1"));
    auto* pair = Add<CsvTextPair>(MakeObject("Pair"));
    pair->firstText = MakeText();
    pair->secondText = MakeText();
    pair->Start();
    EXPECT_EQ(Shown(pair->firstText), "Done");
    EXPECT_EQ(Shown(pair->secondText), "Ready to play");
}

TEST_F(CsvPanelTest, TheOneTextPanelSizesItsTextByLength)
{
    // 90 is the last length at the large size and 91 the first at the small one; length 1 shows
    // that a very short text grows no further than 107.
    for (auto [length, size] : std::vector<std::pair<int, int>>{{90, 107}, {91, 100}, {1, 107}})
    {
        // The quotation marks make the raw cell two characters longer. Were they counted, the 90
        // case would measure 92 and get size 100, so the expected 107 also shows that the length
        // is taken after trimming.
        UseTable(Table("0;a*b;a*b;f;e;j;1", "59;\"" + std::string(length, 'x') + "\";de;f;e;j;1", "x;A*B;C*D;f;e;j;1"));
        S::GameObject* go = MakeObject("Text", {"RectTransform"});
        go->SetActive(false);
        auto* panel = Add<LocalizedText>(go);
        panel->closeButton = MakeButton();
        panel->text = MakeText();
        // Start is not called by hand here; activating the object is enough to fill and size the
        // text.
        go->SetActive(true);
        EXPECT_EQ(Shown(panel->text), std::string(length, 'x')) << length;
        EXPECT_EQ(panel->text->get_fontSize(), size) << length;
    }
}

TEST_F(CsvPanelTest, FailuresChangeNothing)
{
    struct Case
    {
        const char* why;
        std::string table;
        const char* first;  // after the fill
        const char* second;
    };
    // Without an asterisk the first text is written before the missing body raises the exception,
    // so only the second keeps "old". A line with no language column, or no table at all, leaves
    // both untouched.
    const Case cases[] = {
        {"no asterisk", Table("0;only a title;t;f;e;j;1", "x;y;y;f;e;j;1", "x;A*B;C*D;f;e;j;1"), "only a title", "old"},
        {"short line", Table("0", "x;y;y;f;e;j;1", "x;A*B;C*D;f;e;j;1"), "old", "old"},
        {"no table", "", "old", "old"},
    };
    for (const Case& c : cases)
    {
        // An empty string stands for no table resource at all, not for an empty table; the reset
        // also removes the one from the previous case.
        if (c.table.empty())
            m_Table.reset();
        else
            UseTable(c.table);
        SUI::Text* first = MakeText();
        SUI::Text* second = MakeText();
        // The cell lookup runs inside the macro as well, so an exception from either the lookup or
        // the fill satisfies it.
        EXPECT_THROW(ShowTitleAndBody(Game::HintTableCell(CsvPopup::kLine), first, second), sr::ScriptException) << c.why;
        EXPECT_EQ(Shown(first), c.first) << c.why;
        EXPECT_EQ(Shown(second), c.second) << c.why;
    }
    UseTable("just one line\n");
    EXPECT_THROW(Game::HintTableCell(LocalizedText::kLine), sr::ScriptException);
}

TEST_F(CsvPanelTest, TheShippedHintTableHasEveryLineThePanelsAndTheGuidanceRead)
{
    UseTable(ReadFile(std::string(SEDGE_SOURCE_DIR) + "/Data/Hints/HintTable.csv"));
    for (const char* language : {"en", "de", "fr", "es", "ja"})
    {
        services.strings[Game::kLanguageKey] = language;
        for (int32_t line : {CsvPopup::kLine, CsvTextPair::kLine})
        {
            System::String* cell = Game::HintTableCell(line);
            // Exactly two parts means exactly one asterisk: a second one would give three parts
            // and fail.
            EXPECT_EQ(cell->Split(u'*')->get_Length(), 2) << language << " " << line;
        }
        EXPECT_GT(Game::HintTableCell(LocalizedText::kLine)->get_Length(), 0) << language;
    }
    Game::CsvGrid* grid = Game::CsvTable::SplitCsvGrid(sr::Str(m_Text.c_str()));
    // Both bounds are inclusive: 65 rows, and columns 1 to 6, so each row needs at least seven
    // cells. The id in column 0 is not checked, and the others are only compared with null,
    // whatever their text.
    for (int32_t row = 0; row <= 64; ++row)
    {
        sr::Array<System::String*>* cells = Game::CsvTable::GetRow(grid, row);
        for (int32_t column = 1; column <= 6; ++column)
            EXPECT_NE((*cells)[column], nullptr) << row << "," << column;
    }
}
}
