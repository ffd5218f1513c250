#pragma once
// Puts a screen into the state a screenshot shows, through the game's own calls:
// a scene loaded by name, the language chosen, a menu panel opened. Each step
// answers an empty text when done, else what went wrong.
#include <string>

namespace Screens
{
struct ScreenShots
{
    // Loads the scene at once, as the menus do.
    static std::string LoadScene(const std::string& sceneName);
    // "language:<code>" stores and loads the language; "options", "languages"
    // and "computer" open the main menu's options panel, its language panel and
    // the computer panel; "account" shows the lobby's account panel; "offline"
    // has the web page find no connection; "stages:<n>" stores the campaign's
    // progress with the stages open up to stage index n.
    static std::string Apply(const std::string& step);
    // The active scene's name.
    static std::string ActiveScene();
    // The match screens' steps, from the presentation's code: true when the
    // step is one of them, with `problem` set when it failed.
    static inline bool (*matchSteps)(const std::string& step, std::string& problem) = nullptr;

private:
    static std::string ApplyStep(const std::string& step);
};
}
