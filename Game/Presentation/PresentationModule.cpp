/*
 * Registers the script classes of the match screen, the stage map, the table and their panels into
 * one script image, by calling each piece's own register function in turn, and then installs the
 * screenshot steps.
 */
#include "Game/Presentation/PresentationModule.h"

#include "Game/Presentation/Camera/CameraControl.h"
#include "Game/Presentation/Effects/ScreenEffects.h"
#include "Game/Presentation/Match/CellTokenView.h"
#include "Game/Presentation/Match/GameSoundPlayer.h"
#include "Game/Presentation/Match/HandView.h"
#include "Game/Presentation/Match/OnlineTurnClock.h"
#include "Game/Presentation/Match/OpeningLight.h"
#include "Game/Presentation/Match/ResultPanels.h"
#include "Game/Presentation/Match/TurnIndicator.h"
#include "Game/Presentation/MatchShots.h"
#include "Game/Presentation/StageMap/StageMapController.h"
#include "Game/Presentation/Table/TableController.h"
#include "Game/Presentation/Match/BoardAnimations.h"
#include "Game/Presentation/Match/PlaySceneController.h"
#include "Game/Screens/MatchPanels.h"
#include "Game/Screens/WebPageScreen.h"

namespace Presentation
{
void RegisterPresentation(sr::Image* image)
{
    // One flag for the whole process, not one per image: a second call returns at once even when
    // it passes a different image.
    static bool s_Registered = false;
    if (s_Registered)
        return;
    // Set before the calls below, so a call arriving from inside one of them returns instead of
    // registering everything again.
    s_Registered = true;
    RegisterCameraControl(image);
    RegisterPieceAnimator(image);
    RegisterGameSoundPlayer(image);
    RegisterCellTokenView(image);
    RegisterHandView(image);
    RegisterResultPanels(image);
    RegisterOpeningLight(image);
    RegisterTurnIndicator(image);
    RegisterOnlineTurnClock(image);
    RegisterScreenEffects(image);
    RegisterStageMap(image);
    RegisterMatchPanels(image);
    RegisterPlaySceneController(image);
    RegisterTable(image);
    RegisterWebPageScreen(image);
    // Takes no image: it only stores a function pointer in the screenshot driver.
    MatchShots::Install();
}
}
