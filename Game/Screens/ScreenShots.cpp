#include "Game/Screens/ScreenShots.h"

#include "Game/OptionsMenu.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/WebPageScreen.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "ScriptAPI/CoreModule/Resources.h"

namespace Screens
{
namespace
{
constexpr char kLanguagePrefix[] = "language:";
constexpr char kStagesPrefix[] = "stages:";

template<class T>
T* FindLive()
{
    return SedgeEngine::Typed::FindObjectOfType<T>();
}
}

std::string ScreenShots::LoadScene(const std::string& sceneName)
{
    if (sceneName.empty())
        return "no scene named";
    SceneLoads::LoadByName(sr::Str(sceneName.c_str()), false);
    return {};
}

std::string ScreenShots::Apply(const std::string& step)
{
    // A script exception of the step is the step's failure, not the run's end.
    try
    {
        return ApplyStep(step);
    }
    catch (const sr::ScriptException& exception)
    {
        return sr::ExceptionMessage(exception.Object());
    }
}

std::string ScreenShots::ApplyStep(const std::string& step)
{
    if (step.rfind(kLanguagePrefix, 0) == 0)
    {
        Game::OptionsMenu::ChooseLanguage(step.substr(sizeof(kLanguagePrefix) - 1).c_str());
        return {};
    }
    if (step == "options" || step == "computer")
    {
        MainMenuController* menu = FindLive<MainMenuController>();
        if (menu == nullptr)
            return "no main menu in the scene";
        if (step == "options")
            menu->OpenPopup();
        else
            menu->ShowPanel(menu->computerPanel);
        return {};
    }
    if (step.rfind(kStagesPrefix, 0) == 0)
    {
        // The introduction and the guided match played, the stages open up to this one.
        Game::GameModeF::SetStoredInt(2);
        Game::LevelProgressStore::RecordLevel(std::atoi(step.c_str() + sizeof(kStagesPrefix) - 1));
        return {};
    }
    if (step == "offline")
    {
        // The screens that check the network see none from here on.
        WebPageScreen::reachability = [] { return 0; };
        return {};
    }
    if (step == "account")
    {
        Game::AccountPanel* panel = FindLive<Game::AccountPanel>();
        if (panel == nullptr)
            return "no account panel in the scene";
        panel->Show();
        return {};
    }
    if (step == "languages")
    {
        Game::OptionsMenu* options = FindLive<Game::OptionsMenu>();
        if (options == nullptr)
            return "no options panel open";
        options->OpenLanguagePanel();
        return {};
    }
    std::string problem;
    if (matchSteps != nullptr && matchSteps(step, problem))
        return problem;
    return "unknown step '" + step + "'";
}

std::string ScreenShots::ActiveScene()
{
    return sr::ToUtf8(ActiveSceneName());
}
}
