// The legacy input module's registration installs the mouse-event hook; the hook
// does nothing while the build does not use mouse events.
#include <gtest/gtest.h>

#include "Modules/InputLegacy/LegacyInputModule.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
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

namespace
{
int s_HookCalls = 0;
void CountHookCall() { ++s_HookCalls; }
}

// The player loop's PreUpdate/SendMouseEvents step calls the hook slot once per frame.
TEST(LegacyInputModule, ThePlayerLoopCallsTheHookEachFrame)
{
    InitializeEngineNoGraphics();
    PlayerLoopUpdateFunction step = *GetPlayerLoopSlot("PreUpdate/SendMouseEvents");
    ASSERT_NE(nullptr, step);
    SendMouseEventsHookFunction saved = SendMouseEventsHookSlot();
    SendMouseEventsHookSlot() = &CountHookCall;
    s_HookCalls = 0;
    step();
    step();
    SendMouseEventsHookSlot() = nullptr;
    step();
    SendMouseEventsHookSlot() = saved;
    EXPECT_EQ(2, s_HookCalls);
}
