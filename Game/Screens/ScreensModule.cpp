/*
 * Runs seven registration functions one after another on the same image, so that whoever sets up
 * the image makes one call for these screens instead of seven.
 */
#include "Game/Screens/ScreensModule.h"

#include "Game/Screens/ClickNotifier.h"
#include "Game/Screens/ExtrasMenu.h"
#include "Game/Screens/LanguageCarousel.h"
#include "Game/Screens/MainMenu.h"
#include "Game/Screens/MenuButtonState.h"
#include "Game/Screens/SceneComponents.h"
#include "Game/Screens/SlidingPanels.h"

void RegisterScreens(sr::Image* image)
{
    RegisterMenuButtonState(image);
    RegisterSlidingPanels(image);
    RegisterMainMenu(image);
    RegisterLanguageCarousel(image);
    RegisterSceneComponents(image);
    RegisterExtrasMenu(image);
    RegisterClickNotifier(image);
}
