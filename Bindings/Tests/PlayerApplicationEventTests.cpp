// The player's focus, quit and deep-link entries reach the script side's
// SedgeEngine.Application events through the core class table's invokers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Bindings/ApplicationBindings.h"
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Input/InputManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Player/BuildSettings.h"
#include "Runtime/Player/Player.h"
#include "Runtime/Player/PlayerLoop.h"
#include "Runtime/Player/PlayerSettings.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Application.h"
#include "ScriptAPI/CoreModule/Events.h"

namespace PlayerApplicationEventTest
{
using SedgeEngine::Application;

// Shared at namespace level because the handlers are lambdas without captures. Each handler
// appends one entry, so a single vector records both which events fired and in what order.
std::vector<std::string> s_Events;

// The tests use only engine classes, but starting with a test assembly still takes a register
// function.
void RegisterNothing(sr::Image*) {}

// Managers the entries consult, made for the test and removed after it.
class PlayerApplicationEventTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("PlayerApplicationEventTest.dll", &RegisterNothing)); }
    void SetUp() override
    {
        s_Events.clear();
        Install(kBuildSettings, ::Object::Produce<BuildSettings>());
        Install(kPlayerSettings, ::Object::Produce<PlayerSettings>());
        Install(kInputManager, ::Object::Produce<InputManager>());
        // The events are static and outlive a test. Without clearing them first, handlers would
        // pile up and every event would be recorded more than once.
        Application::focusChanged = nullptr;
        // Left without a handler here. The veto test adds its own.
        Application::wantsToQuit = nullptr;
        Application::quitting = nullptr;
        Application::deepLinkActivated = nullptr;
        Application::add_focusChanged(System::Action<bool>::FromLambda([](bool focus) {
            s_Events.push_back(focus ? "focus" : "blur");
        }));
        Application::add_quitting(System::Action<>::FromLambda([] { s_Events.push_back("quitting"); }));
        Application::add_deepLinkActivated(System::Action<System::String*>::FromLambda([](System::String* url) {
            s_Events.push_back("link " + sr::ToUtf8(url));
        }));
    }
    void TearDown() override
    {
        // The handlers go first, so the focus reset below reaches none of them.
        Application::focusChanged = nullptr;
        Application::wantsToQuit = nullptr;
        Application::quitting = nullptr;
        Application::deepLinkActivated = nullptr;
        SetPlayerFocus(true, false);
        // The earlier manager goes back into its slot before the test's own is destroyed, so the
        // slot never points at a destroyed object.
        for (auto& [slot, previous] : m_Previous)
        {
            ::Object* made = ManagerInstanceAt(slot);
            SetManagerInstance(slot, previous);
            DestroyObjectImmediate(made);
        }
        m_Previous.clear();
        // The veto test ends with an accepted quit, and this keeps that request from carrying over
        // into the next test.
        SetApplicationQuitRequest({false, false, 0});
    }
    // Puts a manager into a slot and remembers who held it, possibly nobody, so that TearDown can
    // restore the slot and destroy the manager made for the test.
    void Install(int slot, ::Object* manager)
    {
        m_Previous.push_back({slot, ManagerInstanceAt(slot)});
        SetManagerInstance(slot, manager);
    }
    std::vector<std::pair<int, ::Object*>> m_Previous;
};

TEST_F(PlayerApplicationEventTest, FocusChangesReachScriptsOncePerChangeUnlessForced)
{
    // Brings the player to a known focused state. Whether this records an event depends on the
    // state before, so the list is cleared afterwards.
    SetPlayerFocus(true, false);
    s_Events.clear();
    SetPlayerFocus(true, false);   // unchanged: nothing
    SetPlayerFocus(false, false);
    SetPlayerFocus(false, false);  // unchanged: nothing
    SetPlayerFocus(false, true);   // forced
    SetPlayerFocus(true, false);
    // Five calls leave three entries: the two unchanged ones are silent, and the forced repeat
    // gives the second "blur".
    EXPECT_EQ(s_Events, (std::vector<std::string>{"blur", "blur", "focus"}));
}

TEST_F(PlayerApplicationEventTest, AScriptVetoKeepsThePlayerUnlessTheQuitIsForced)
{
    Application::add_wantsToQuit(System::Func<bool>::FromLambda([] { return false; }));
    // A refused quit leaves no trace: the input manager holds no quit request and "quitting" is
    // not raised.
    EXPECT_FALSE(RequestQuit(false));
    EXPECT_FALSE(GetInputManager().ShouldQuit());
    EXPECT_TRUE(s_Events.empty());
    // The vetoing handler is still subscribed, so only the force argument lets this quit through.
    EXPECT_TRUE(RequestQuit(true));
    EXPECT_EQ(s_Events, (std::vector<std::string>{"quitting"}));
}

TEST_F(PlayerApplicationEventTest, ADeepLinkReachesScripts)
{
    // Storing the link is the trigger in itself. No further call is needed to raise the event.
    PlayerSettingsInstance().SetDeepLinkURL("sedge://board/7");
    EXPECT_EQ(s_Events, (std::vector<std::string>{"link sedge://board/7"}));
}
}

namespace PlayerApplicationEventTest
{
std::vector<bool> s_PauseList;
// A plain function and not a lambda, so that the same pointer can be given to Register and later
// to Unregister.
void RecordPause(bool paused) { s_PauseList.push_back(paused); }

TEST_F(PlayerApplicationEventTest, PauseStatesRaiseThePauseListOncePerChange)
{
    // The callback list is global and the fixture does not reset it, so the test has to unregister
    // at its end.
    GetGlobalCallbacks().playerPauseChanged.Register(&RecordPause);
    s_PauseList.clear();
    // One request and the state expected after it. The two differ when a request is ignored, as
    // for paused while suspended.
    struct Step
    {
        int32_t state;
        int32_t after;
    };
    // Suspended twice raises once; paused never replaces suspended; paused alone raises nothing.
    const Step steps[] = {{kPlayerSuspended, kPlayerSuspended}, {kPlayerSuspended, kPlayerSuspended},
        {kPlayerPaused, kPlayerSuspended}, {kPlayerRunning, kPlayerRunning}, {kPlayerPaused, kPlayerPaused},
        {kPlayerRunning, kPlayerRunning}};
    for (const Step& step : steps)
    {
        SetPlayerPause(step.state, true);
        EXPECT_EQ(step.after, GetPlayerPause());
    }
    // The shell's entry goes through the same states.
    ApplicationPauseEntry(true);
    EXPECT_EQ(kPlayerSuspended, GetPlayerPause());
    ApplicationPauseEntry(false);
    EXPECT_EQ(kPlayerRunning, GetPlayerPause());
    GetGlobalCallbacks().playerPauseChanged.Unregister(&RecordPause);
    // The steps give true for the first suspend, false on running again, nothing for paused alone,
    // then false when running follows it. The shell's entry adds the last true and false. Leaving
    // paused thus raises a false with no true before it.
    EXPECT_EQ(s_PauseList, (std::vector<bool>{true, false, false, true, false}));
}
}

namespace PlayerApplicationEventTest
{
using SedgeEngine::BeforeRenderHelper;

int s_BeforeRenderCalls = 0;
bool s_ListDuringUpdate = false;

// Adds a counting callback with order 0 straight to the helper's list. The list must exist
// already, which the test ensures by running one frame first.
void ListBeforeRenderCallback()
{
    BeforeRenderHelper::s_OrderBlocks->Add(
        {0, SedgeEngine::Events::EventAction<>::FromLambda([] { ++s_BeforeRenderCalls; })});
}

// The request is cleared once served. If it stayed set, the second frame would list another
// callback and the count would be 3 instead of 2.
void UpdateSystem()
{
    if (s_ListDuringUpdate)
        ListBeforeRenderCallback();
    s_ListDuringUpdate = false;
}

// The player loop with the player's frame-started system and one Update system that
// lists a callback when asked; every other slot empty.
class BeforeRenderTest : public PlayerApplicationEventTest
{
protected:
    void SetUp() override
    {
        PlayerApplicationEventTest::SetUp();
        PlayerLoopSystemTable& table = GetPlayerLoopSystemTable();
        // A copy of the whole table, taken before anything is registered or emptied, so TearDown
        // can put every slot back at once.
        m_Saved = table;
        RegisterPlayerLoopCallbacks();
        PlayerLoopUpdateFunction* frameStarted = GetPlayerLoopSlot("PostLateUpdate/PlayerSendFrameStarted");
        // The function itself is copied, because frameStarted points into the table and the loop
        // below empties that slot too.
        const PlayerLoopUpdateFunction sendFrameStarted = *frameStarted;
        for (PlayerLoopUpdateFunction& f : table.updateFunctions)
            f = nullptr;
        // This hook is not among updateFunctions, so the loop above does not reach it.
        table.hooks.FrameStartHookXR = nullptr;
        *frameStarted = sendFrameStarted;
        *GetPlayerLoopSlot("Update/ScriptRunBehaviourUpdate") = &UpdateSystem;
        ReleaseLoops();
    }
    void TearDown() override
    {
        ReleaseLoops();
        GetPlayerLoopSystemTable() = m_Saved;
        // The list is null if no frame ever ran. Otherwise it outlives the test, and callbacks
        // left in it would be called by later frames.
        if (BeforeRenderHelper::s_OrderBlocks != nullptr)
            BeforeRenderHelper::s_OrderBlocks->Clear();
        PlayerApplicationEventTest::TearDown();
    }
    PlayerLoopSystemTable m_Saved;
};

// The frame-started point calls every before-render callback listed by then: listed
// between frames or earlier in the same frame, until the list is emptied again.
TEST_F(BeforeRenderTest, ACallbackIsCalledFromTheFirstFrameStartedPointAfterItWasListedUntilRemoved)
{
    PlayerLoop();
    // The first frame made the list (the helper's class constructor).
    ASSERT_NE(BeforeRenderHelper::s_OrderBlocks, nullptr);
    // Listed between frames, then by a system earlier in the frame.
    for (bool duringUpdate : {false, true})
    {
        SCOPED_TRACE(duringUpdate ? "listed during the frame" : "listed between frames");
        s_BeforeRenderCalls = 0;
        // Only sets the request. UpdateSystem does the listing inside the next frame.
        if (duringUpdate)
            s_ListDuringUpdate = true;
        else
            ListBeforeRenderCallback();
        PlayerLoop();
        // The count is already 1 when the callback was listed during this frame, because Update
        // runs before the frame-started point in PostLateUpdate.
        EXPECT_EQ(1, s_BeforeRenderCalls);
        PlayerLoop();
        EXPECT_EQ(2, s_BeforeRenderCalls);
        // Ends the calls, as the unchanged count after the next frame shows, and leaves the list
        // empty for the second pass.
        BeforeRenderHelper::s_OrderBlocks->Clear();
        PlayerLoop();
        EXPECT_EQ(2, s_BeforeRenderCalls);
    }
}
}
