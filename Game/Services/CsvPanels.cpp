/*
 * Fills text panels with cells of one hint table, chosen by the panel's line and the language's
 * column. HintTableCell loads the table, takes its split grid from a cache and trims the cell; the
 * panels then show it whole or split into two texts. CsvPopup and LocalizedText read their cell
 * again each time they are enabled, while CsvTextPair reads it once in Start.
 */
#include "Game/Services/CsvPanels.h"

#include "Game/Services/CsvTable.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Core/Text.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace
{
namespace S = SedgeEngine;

void OnClick(S::UI::Button* button, S::Events::EventAction<>* action)
{
    sr::Ref<S::UI::ButtonClickEvent>(sr::Ref<S::UI::Button>(button)->get_onClick())->AddListener(action);
}
}

namespace Game
{
namespace
{
// The grid of the hint table's text, split once for as long as that text is the
// table's: every panel reads a cell of it.
CsvGrid* HintTableGrid(System::String* text)
{
    static sr::GCHandle s_Text = sr::kInvalidHandle;
    static sr::GCHandle s_Grid = sr::kInvalidHandle;
    // The comparison is by object, not by content: another string with equal text is split again.
    // A null text never matches.
    if (s_Text != sr::kInvalidHandle && text != nullptr && sr::HandleTarget(s_Text) == text)
        return static_cast<CsvGrid*>(sr::HandleTarget(s_Grid));
    CsvGrid* grid = CsvTable::SplitCsvGrid(text);
    if (s_Text != sr::kInvalidHandle)
    {
        // The two handles are replaced together, so the grid always belongs to the kept text and
        // the previous pair can be collected.
        sr::FreeHandle(s_Text);
        sr::FreeHandle(s_Grid);
    }
    // Strong: the text is kept so that no other string can take its address.
    s_Text = sr::NewStrongHandle(text);
    s_Grid = sr::NewStrongHandle(grid);
    return grid;
}
}

System::String* HintTableCell(int32_t line)
{
    const int32_t column = LanguageColumn();
    auto* asset = sr::As<S::TextAsset>(S::Resources::Load(sr::Str(kHintTablePath), S::Resources::TypeOf<S::TextAsset>()));
    System::String* text = sr::Ref<S::TextAsset>(asset)->get_text();
    sr::Array<System::String*>* row = CsvTable::GetRow(HintTableGrid(text), line);
    System::String* cell = sr::Ref<System::String>((*row)[column]).operator->();
    // A table written with Windows line ends leaves a carriage return in the line's last cell.
    int32_t start = 0, end = cell->get_Length();
    // The carriage return has to go first, since it stands behind the closing quote and would hide
    // it from the loop below.
    if (end > 0 && cell->Chars()[end - 1] == u'\r')
        --end;
    // Strips all quotes at both ends but none inside. A cell of two quotes gives start 2 and end
    // 2, hence an empty string.
    while (start < end && cell->Chars()[start] == u'"')
        ++start;
    while (end > start && cell->Chars()[end - 1] == u'"')
        --end;
    return cell->Substring(start, end - start);
}
}

void ShowTitleAndBody(System::String* cell, S::UI::Text* first, S::UI::Text* second)
{
    // The cell must contain at least one star. "Rules*Win twice" gives "Rules" and "Win twice";
    // text after a second star is not shown.
    sr::Array<System::String*>* parts = cell->Split(u'*');
    sr::Ref<S::UI::Text>(first)->set_content((*parts)[0]);
    sr::Ref<S::UI::Text>(second)->set_content((*parts)[1]);
}

void CsvTextPair::Start()
{
    ShowTitleAndBody(Game::HintTableCell(kLine), firstText, secondText);
}

void CsvPopup::Start()
{
    // Attached in Start, which runs once, so reopening the popup does not add a second listener.
    OnClick(closeButton, S::Events::EventAction<>::FromLambda([this] { Close(); }, this));
}

void CsvPopup::OnEnable()
{
    ShowTitleAndBody(Game::HintTableCell(kLine), firstText, secondText);
}

void CsvPopup::Close()
{
    // Hidden before the event, so listeners of Closed find the popup already inactive.
    get_gameObject()->SetActive(false);
    Closed.Raise();
}

void LocalizedText::Start()
{
    OnClick(closeButton, S::Events::EventAction<>::FromLambda([this] { Close(); }, this));
}

void LocalizedText::OnEnable()
{
    System::String* cell = Game::HintTableCell(kLine);
    S::UI::Text* target = sr::Ref<S::UI::Text>(text).operator->();
    target->set_content(cell);
    // The length is counted after trimming, and a cell of exactly kShortText characters still gets
    // the short size.
    target->set_fontSize(cell->get_Length() <= kShortText ? kShortSize : kLongSize);
}

void LocalizedText::Close()
{
    get_gameObject()->SetActive(false);
    Closed.Raise();
}

void RegisterCsvPanels(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    sr::DefineClass<CsvTextPair, MonoBehaviour>(image, "", "CsvTextPair")
        .Field("secondText", &CsvTextPair::secondText)
        .Field("firstText", &CsvTextPair::firstText)
        .Method<&CsvTextPair::Start>("Start");
    sr::DefineClass<CsvPopup, MonoBehaviour>(image, "", "CsvPopup")
        .Field("closeButton", &CsvPopup::closeButton)
        .Field("secondText", &CsvPopup::secondText)
        .Field("firstText", &CsvPopup::firstText)
        .Method<&CsvPopup::Start>("Start")
        .Method<&CsvPopup::OnEnable>("OnEnable")
        .Method<&CsvPopup::Close>("Close");
    sr::DefineClass<LocalizedText, MonoBehaviour>(image, "", "LocalizedText")
        .Field("closeButton", &LocalizedText::closeButton)
        .Field("text", &LocalizedText::text)
        .Method<&LocalizedText::Start>("Start")
        .Method<&LocalizedText::OnEnable>("OnEnable")
        .Method<&LocalizedText::Close>("Close");
}
