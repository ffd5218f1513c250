#pragma once
// The screens' pieces that the match screen calls: localised texts, the scene
// table, and the panels shown over a match with their show, close and closed
// events. Each holds what the match screen needs of it; the screens fill in
// their pictures, buttons and slides.
#include "Game/GameCommon.h"
#include "Game/Services/LocalizationManager.h"
#include "ScriptAPI/CoreModule/MonoBehaviour.h"

namespace SedgeEngine
{
struct GameObject;
struct TextMesh;
}

// The game's ten scene names, read by index; an index outside 0-9 reads as empty.
struct SceneNames
{
    static System::String* Get(int32_t index);
};

// A panel that hides its own game object when it closes.
struct ScreenPanel : SedgeEngine::MonoBehaviour
{
    void Show();
    void Hide();
    bool IsShown();
};

// The in-game menu.
struct GameMenuOverlay : ScreenPanel
{
    static inline Game::StaticEvent<System::Action<>> MenuClosed;
    void Close();
};

// A panel of pages: each call turns a page; after the last it hides and reports.
struct InstructionsPager : ScreenPanel
{
    int32_t pageCount;
    int32_t page;
    static inline Game::StaticEvent<System::Action<>> Finished;
    void NextPage();
};

// A one-time notice after some match ends.
struct NoticePanel : ScreenPanel
{
    static inline Game::StaticEvent<System::Action<>> Closed;
    void Close();
};

// Shown when the online match breaks; names the opponent.
struct DisconnectPanel : ScreenPanel
{
    SedgeEngine::TextMesh* text;
    static inline Game::StaticEvent<System::Action<>> Closed;
    void ShowFor(System::String* opponentName);
    void Close();
};

// Shown when a player's time ran out; closing hands its winner and reason on.
struct TimeoutPanel : ScreenPanel
{
    int32_t winnerColour;
    int32_t reason;
    static inline Game::StaticEvent<System::Action<int32_t, int32_t>> Closed;
    void ShowFor(int32_t winner, int32_t why);
    void Close();
};

// The sliding message box.
struct MessageDialog : ScreenPanel
{
    System::String* title;
    System::String* message;
    System::String* buttonText;
    System::Action<>* buttonAction;
    void ResetImmediate();
    void SetTitle(System::String* text);
    void SetText(System::String* text);
    void ShowText(System::String* text);
    void ShowText(System::String* text, System::String* button, System::Action<>* action);
    void SlideOut();
};

// The online result screen, as the match screen drives it.
struct OnlineResultScreen : ScreenPanel
{
    bool opponentLeft;
    bool resultShown;
    bool acceptsInput = true;
    bool playerOneWon;
    int32_t reason;
    void ShowResult(bool playerOneWins, int32_t why);
};

void RegisterMatchPanels(sr::Image* image);
