#include "Game/Screens/MatchPanels.h"

#include <map>
#include <string>

#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace
{
const char* const kSceneNames[10] = {"Boot", "Lobby", "Intro", "SetupList", "Extras", "Extras", "WebPage", "MainMenu", "Play", "Table"};
}

System::String* SceneNames::Get(int32_t index)
{
    return sr::Str(index >= 0 && index < 10 ? kSceneNames[index] : "");
}

void ScreenPanel::Show()
{
    get_gameObject()->SetActive(true);
}

void ScreenPanel::Hide()
{
    get_gameObject()->SetActive(false);
}

bool ScreenPanel::IsShown()
{
    return get_gameObject()->get_activeInHierarchy();
}

void GameMenuOverlay::Close()
{
    Hide();
    MenuClosed.Raise();
}

void InstructionsPager::NextPage()
{
    ++page;
    if (page < pageCount)
        return;
    page = 0;
    Hide();
    Finished.Raise();
}

void NoticePanel::Close()
{
    Closed.Raise();
    Hide();
}

void DisconnectPanel::ShowFor(System::String* opponentName)
{
    Show();
    if (SedgeEngine::Object::op_Implicit(text))
    {
        std::string line = sr::ToUtf8(LocalizationManager::Get(sr::Str("online_disconnected")));
        line += " ";
        line += opponentName != nullptr ? sr::ToUtf8(opponentName) : std::string();
        text->set_text(sr::Str(line.c_str()));
    }
}

void DisconnectPanel::Close()
{
    Closed.Raise();
    Hide();
}

void TimeoutPanel::ShowFor(int32_t winner, int32_t why)
{
    winnerColour = winner;
    reason = why;
    Show();
}

void TimeoutPanel::Close()
{
    Closed.Raise(winnerColour, reason);
    Hide();
}

void MessageDialog::ResetImmediate()
{
    title = nullptr;
    message = nullptr;
    buttonText = nullptr;
    buttonAction = nullptr;
    Hide();
}

void MessageDialog::SetTitle(System::String* text)
{
    title = text;
}

void MessageDialog::SetText(System::String* text)
{
    message = text;
}

void MessageDialog::ShowText(System::String* text)
{
    ShowText(text, nullptr, nullptr);
}

void MessageDialog::ShowText(System::String* text, System::String* button, System::Action<>* action)
{
    message = text;
    buttonText = button;
    buttonAction = action;
    Show();
}

void MessageDialog::SlideOut()
{
    Hide();
}

void OnlineResultScreen::ShowResult(bool playerOneWins, int32_t why)
{
    playerOneWon = playerOneWins;
    reason = why;
    resultShown = true;
    Show();
}

void RegisterMatchPanels(sr::Image* image)
{
    using SedgeEngine::MonoBehaviour;
    sr::DefineClass<ScreenPanel, MonoBehaviour>(image, "", "ScreenPanel");
    sr::DefineClass<GameMenuOverlay, ScreenPanel>(image, "", "GameMenuOverlay").Method<&GameMenuOverlay::Close>("Close");
    sr::DefineClass<InstructionsPager, ScreenPanel>(image, "", "InstructionsPager")
        .Field("pageCount", &InstructionsPager::pageCount)
        .Field("page", &InstructionsPager::page)
        .Method<&InstructionsPager::NextPage>("NextPage");
    sr::DefineClass<NoticePanel, ScreenPanel>(image, "", "NoticePanel").Method<&NoticePanel::Close>("Close");
    sr::DefineClass<DisconnectPanel, ScreenPanel>(image, "", "DisconnectPanel")
        .Field("text", &DisconnectPanel::text)
        .Method<&DisconnectPanel::Close>("Close");
    sr::DefineClass<TimeoutPanel, ScreenPanel>(image, "", "TimeoutPanel")
        .Field("winnerColour", &TimeoutPanel::winnerColour)
        .Field("reason", &TimeoutPanel::reason)
        .Method<&TimeoutPanel::Close>("Close");
    sr::DefineClass<MessageDialog, ScreenPanel>(image, "", "MessageDialog")
        .Field("title", &MessageDialog::title)
        .Field("message", &MessageDialog::message)
        .Field("buttonText", &MessageDialog::buttonText)
        .Field("buttonAction", &MessageDialog::buttonAction)
        .Method<&MessageDialog::SetTitle>("SetTitle", {"text"})
        .Method<static_cast<void (MessageDialog::*)(System::String*)>(&MessageDialog::ShowText)>("ShowText", {"text"})
        .Method<&MessageDialog::SlideOut>("SlideOut");
    sr::DefineClass<OnlineResultScreen, ScreenPanel>(image, "", "OnlineResultScreen")
        .Field("opponentLeft", &OnlineResultScreen::opponentLeft)
        .Field("resultShown", &OnlineResultScreen::resultShown)
        .Field("acceptsInput", &OnlineResultScreen::acceptsInput)
        .Field("playerOneWon", &OnlineResultScreen::playerOneWon)
        .Field("reason", &OnlineResultScreen::reason);
}
