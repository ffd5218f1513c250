#pragma once
// Panels that show fixed lines of the hint text table in the player's language:
// a title and body pair, a popup with a title and body, and a popup of one text
// whose size follows its length.
#include "Game/GameCommon.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine::UI
{
struct Button;
struct Text;
}

namespace Game
{
// The hint text table in the resources store.
inline constexpr char kHintTablePath[] = "Hints/HintTable";

// The trimmed cell of `line` in the current language's column (quotation marks
// around it and a trailing carriage return removed). A missing table, line or
// cell raises the script layer's error before anything is shown.
System::String* HintTableCell(int32_t line);
}

struct CsvTextPair : SedgeEngine::MonoBehaviour
{
    static constexpr int32_t kLine = 63;
    SedgeEngine::UI::Text* secondText;
    SedgeEngine::UI::Text* firstText;
    void Start();
};

struct CsvPopup : SedgeEngine::MonoBehaviour
{
    static constexpr int32_t kLine = 0;
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::UI::Text* secondText;
    SedgeEngine::UI::Text* firstText;
    static inline Game::StaticEvent<System::Action<>> Closed;
    void Start();
    void OnEnable();
    void Close();
};

struct LocalizedText : SedgeEngine::MonoBehaviour
{
    static constexpr int32_t kLine = 59;
    // Texts up to this many characters get the larger size.
    static constexpr int32_t kShortText = 90;
    static constexpr int32_t kShortSize = 107;
    static constexpr int32_t kLongSize = 100;
    SedgeEngine::UI::Button* closeButton;
    SedgeEngine::UI::Text* text;
    static inline Game::StaticEvent<System::Action<>> Closed;
    void Start();
    void OnEnable();
    void Close();
};

// Fills a title and body from one cell holding "title*body".
void ShowTitleAndBody(System::String* cell, SedgeEngine::UI::Text* first, SedgeEngine::UI::Text* second);

void RegisterCsvPanels(sr::Image* image);
