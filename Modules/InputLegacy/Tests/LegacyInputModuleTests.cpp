// The legacy input module's registration installs the mouse-event hook; the hook
// does nothing while the build does not use mouse events.
#include <gtest/gtest.h>

#include "Modules/InputLegacy/LegacyInputModule.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Player/BuildSettings.h"

TEST(LegacyInputModule, InitialisationInstallsTheHook)
{
    InitializeEngineNoGraphics();
    EXPECT_EQ(SendMouseEventsHookSlot(), &SendMouseEventsHook);
    // Without build settings that use mouse events the hook calls no script.
    if (BuildSettings* settings = GetBuildSettings())
        settings->usesOnMouseEvents = false;
    SendMouseEventsHook();
}
