#include "Game/Services/ServicesModule.h"

#include "Backend/Client/BackendHttp.h"
#include "Game/Services/AccountPanel.h"
#include "Game/Services/AccountService.h"
#include "Game/Services/CsvPanels.h"
#include "Game/Services/LocalizationManager.h"
#include "Game/Services/LocalizedRichLabel.h"
#include "Game/Services/SceneHelpers.h"
#include "Game/Services/StatsCounters.h"
#include "Packages/UI/Core/Text.h"

namespace Game
{
void RegisterServices(sr::Image* image)
{
    // The labels and panels are UI components: without the UI framework (programs
    // that run the rules alone) there is nothing to register them on.
    // The rating service runs with the rules alone too.
    RegisterStatsCounters(image);
    static bool s_Registered = false;
    if (s_Registered || sr::ClassOf<SedgeEngine::UI::Text>() == nullptr)
        return;
    s_Registered = true;
    RegisterLocalization(image);
    RegisterLocalizedRichLabel(image);
    RegisterCsvPanels(image);
    // The backend client's classes live beside the game's, so its component is one of the game's scripts.
    Backend::Client::RegisterBackendClient(image);
    RegisterAccounts(image);
    RegisterAccountPanel(image);
    RegisterSceneHelpers(image);
}
}
