/*
 * Drives the game into a named state, one text step at a time. Apply hands the step to ApplyStep,
 * which compares it with the known names and prefixes in turn, then finds the live controller it
 * needs and calls it or sets its objects directly. Steps that need a screen answer with a message
 * when it is not found, so its scene has to be loaded first. A step not recognised here goes to
 * the matchSteps hook last.
 */
#include "Game/Screens/ScreenShots.h"

#include "Game/OptionsMenu.h"
#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/IntroVideo.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/OnlineScreens.h"
#include "Game/Screens/SceneLoads.h"
#include "Game/Screens/WebPageScreen.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Stores.h"
#include "Game/TutorialMode.h"
#include "Packages/UI/Controls/InputField.h"
#include "ScriptAPI/VideoModule/VideoPlayer.h"
#include "ScriptAPI/CoreModule/GameObject.h"
#include "ScriptAPI/CoreModule/Resources.h"

#include <cstdlib>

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
    // LoadByName passes names on unchecked, so an empty one is refused here.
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
    // Searching backwards from position 0 can match at the start alone. The array's size counts
    // the closing zero, hence the minus 1: the prefix has 9 characters, so language:de passes on
    // de.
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
        // The step stages:5 records level 5; atoi reads text without a leading number as 0.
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
    // The menus' further states: the quit dialog the back key opens, an extras
    // page, a name typed into the account panel, the lobby once signed in.
    if (step == "start")
    {
        IntroVideoScreen* intro = FindLive<IntroVideoScreen>();
        if (intro == nullptr)
            return "no intro video in the scene";
        // What a later start's tap does.
        intro->finished = true;
        // The video is stopped and the button group switched on before the fade starts, so the
        // button fades in under an active group.
        intro->videoPlayer->Stop();
        intro->buttonGroup->get_gameObject()->SetActive(true);
        intro->FadeInStartButton();
        return {};
    }
    if (step == "quit")
    {
        MainMenuController* menu = FindLive<MainMenuController>();
        if (menu == nullptr)
            return "no main menu in the scene";
        // The dialog is switched on directly, without going through the back key.
        menu->quitDialog->get_gameObject()->SetActive(true);
        return {};
    }
    if (step.rfind("page:", 0) == 0)
    {
        ExtrasMenuController* extras = FindLive<ExtrasMenuController>();
        if (extras == nullptr)
            return "no extras screen in the scene";
        // The prefix has 5 characters, so page:2 opens page 2.
        extras->OpenPage(std::atoi(step.c_str() + 5));
        return {};
    }
    if (step.rfind("name:", 0) == 0)
    {
        Game::AccountPanel* panel = FindLive<Game::AccountPanel>();
        if (panel == nullptr)
            return "no account panel in the scene";
        panel->nameInput->set_content(sr::Str(step.substr(5).c_str()));
        return {};
    }
    if (step.rfind("joined:", 0) == 0)
    {
        OnlineLobbyController* lobby = FindLive<OnlineLobbyController>();
        if (lobby == nullptr)
            return "no lobby in the scene";
        // A room player made from the text after the 7 prefix characters goes straight to the join
        // handler, as if the sign-in had just succeeded.
        lobby->OnJoined(sr::New<Game::RoomPlayer>(sr::Str(step.substr(7).c_str())));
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
    // The hook comes after the built-in steps, so it cannot replace one of them. It returns true
    // for a step it knows, and problem is still empty if that step went well.
    if (matchSteps != nullptr && matchSteps(step, problem))
        return problem;
    return "unknown step '" + step + "'";
}

std::string ScreenShots::ActiveScene()
{
    return sr::ToUtf8(ActiveSceneName());
}
}
