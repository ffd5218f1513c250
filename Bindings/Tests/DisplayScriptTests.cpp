// Displays and culling-group events through the script API: the placeholder
// display, the list the engine rebuilds and its event, the surface-size and
// mouse calls, and the engine's dispatch of visibility events.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Bindings/ScriptingClasses/CoreScriptingClasses.h"
#include "Bindings/DisplayBindings.h"
#include "Classes/DisplayManager.h"
#include "Classes/ScreenState.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Scripting/ScriptingInvocation.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Display.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace
{
namespace S = SedgeEngine;

class DisplayScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void SetUp() override
    {
        m_Displays = S::Display::get_displays();
        m_Main = S::Display::get_main();
    }
    void TearDown() override
    {
        S::Display::displays = m_Displays;
        S::Display::_mainDisplay = m_Main;
        S::Display::onDisplaysUpdated = nullptr;
    }

    // What the engine does when the platform reports its displays.
    static System::Exception* Recreate(sr::Array<void*>* handles)
    {
        ScriptingInvocation invocation(GetCoreScriptingClasses()->Display_RecreateDisplayList);
        invocation.AddArray(handles);
        System::Exception* exception = nullptr;
        invocation.Invoke(&exception);
        return exception;
    }
    static System::Exception* SendEvents(S::CullingGroup* group, std::vector<S::CullingGroupEvent>& events, int32_t count)
    {
        ScriptingInvocation invocation(GetCoreScriptingClasses()->CullingGroup_SendEvents);
        invocation.AddObject(group);
        invocation.AddIntPtr(events.data());
        invocation.AddInt32(count);
        System::Exception* exception = nullptr;
        invocation.SetLogException(false);
        invocation.Invoke(&exception);
        return exception;
    }

    sr::Array<S::Display*>* m_Displays = nullptr;
    S::Display* m_Main = nullptr;
};

TEST_F(DisplayScriptTest, TheEngineRebuildsTheDisplayListAndRaisesItsEvent)
{
    // Before the engine reports displays: one placeholder, the main display.
    ASSERT_EQ(m_Displays->get_Length(), 1);
    EXPECT_EQ((*m_Displays)[0], m_Main);
    EXPECT_EQ(m_Main->nativePtr, nullptr);
    EXPECT_EQ(m_Main->get_renderingWidth(), 0);
    EXPECT_EQ(m_Main->get_systemHeight(), 0);

    int fired = 0;
    S::Display::add_onDisplaysUpdated(S::Display::DisplaysUpdatedDelegate::FromLambda([&] { ++fired; }));

    // An empty report changes nothing.
    EXPECT_EQ(Recreate(sr::Array<void*>::New(0)), nullptr);
    EXPECT_EQ(S::Display::get_displays(), m_Displays);
    EXPECT_EQ(S::Display::get_main(), m_Main);

    auto* handles = sr::Array<void*>::New(2);
    (*handles)[0] = reinterpret_cast<void*>(0x10);
    (*handles)[1] = reinterpret_cast<void*>(0x20);
    EXPECT_EQ(Recreate(handles), nullptr);
    sr::Array<S::Display*>* list = S::Display::get_displays();
    ASSERT_EQ(list->get_Length(), 2);
    EXPECT_EQ((*list)[0]->nativePtr, reinterpret_cast<void*>(0x10));
    EXPECT_EQ((*list)[1]->nativePtr, reinterpret_cast<void*>(0x20));
    EXPECT_EQ(S::Display::get_main(), (*list)[0]);
    EXPECT_EQ(fired, 0);

    ScriptingInvocation fire(GetCoreScriptingClasses()->Display_FireDisplaysUpdated);
    fire.Invoke();
    EXPECT_EQ(fired, 1);

    // No surface behind a handle this platform never handed out: nothing read.
    EXPECT_EQ((*list)[1]->get_systemWidth(), 0);
    // One display: a position lies on display 0, truncated toward zero.
    const S::Vector3 relative = S::Display::RelativeMouseAt(S::Vector3{12.9f, 7.2f, 3.0f});
    EXPECT_EQ(relative.x, 12.0f);
    EXPECT_EQ(relative.y, 7.0f);
    EXPECT_EQ(relative.z, 0.0f);
    const S::Vector3 negative = S::Display::RelativeMouseAt(S::Vector3{-3.7f, -0.5f, 0.0f});
    EXPECT_EQ(negative.x, -3.0f);
    EXPECT_EQ(negative.y, 0.0f);
    const S::Vector3 wild = S::Display::RelativeMouseAt(S::Vector3{std::nanf(""), 1e20f, 0.0f});
    EXPECT_EQ(wild.z, 0.0f);
}

// The main display is the screen: its sizes are the screen manager's, not 0,
// also without a window (the display's framebuffer).
TEST_F(DisplayScriptTest, TheMainDisplayReportsTheScreenManagersSizes)
{
    ScreenManagerIPhone screen;
    SetScreenManagerForTests(&screen);
    screen.SetPhysicalScreen(1280, 720, 96.0f, 60);
    screen.SetRenderingSize(640, 360);
    EXPECT_EQ(m_Main->get_systemWidth(), 1280);
    EXPECT_EQ(m_Main->get_systemHeight(), 720);
    EXPECT_EQ(m_Main->get_renderingWidth(), 640);
    EXPECT_EQ(m_Main->get_renderingHeight(), 360);
    SetScreenManagerForTests(nullptr);
    // Without a screen manager nothing is written.
    EXPECT_EQ(m_Main->get_renderingWidth(), 0);
}

TEST_F(DisplayScriptTest, CullingGroupEventsReachTheCallbackInOrder)
{
    auto* group = sr::New<S::CullingGroup>();
    std::vector<S::CullingGroupEvent> events = {{4, 0, 1}, {9, 1, 0}, {2, 1, 1}};
    std::vector<int32_t> seen;

    // No callback, or no events: nothing happens.
    EXPECT_EQ(SendEvents(group, events, 3), nullptr);
    group->m_OnStateChanged = S::CullingGroup::StateChanged::FromLambda([&](S::CullingGroupEvent e) {
        seen.push_back(e.get_index() * 10 + e.m_ThisState);
    });
    EXPECT_EQ(SendEvents(group, events, 0), nullptr);
    EXPECT_EQ(SendEvents(group, events, -1), nullptr);
    EXPECT_TRUE(seen.empty());

    EXPECT_EQ(SendEvents(group, events, 3), nullptr);
    EXPECT_EQ(seen, (std::vector<int32_t>{41, 90, 21}));

    // A callback that clears itself ends the dispatch with a null reference.
    seen.clear();
    group->m_OnStateChanged = S::CullingGroup::StateChanged::FromLambda([&](S::CullingGroupEvent e) {
        seen.push_back(e.get_index());
        group->m_OnStateChanged = nullptr;
    });
    System::Exception* cleared = SendEvents(group, events, 3);
    ASSERT_NE(cleared, nullptr);
    EXPECT_TRUE(sr::Is<System::NullReferenceException>(cleared));
    EXPECT_EQ(seen, (std::vector<int32_t>{4}));

    System::Exception* noGroup = SendEvents(nullptr, events, 3);
    ASSERT_NE(noGroup, nullptr);
    EXPECT_TRUE(sr::Is<System::NullReferenceException>(noGroup));
}

TEST_F(DisplayScriptTest, AnUndisposedCullingGroupIsReportedByItsFinalizer)
{
    auto* disposed = sr::New<S::CullingGroup>();
    LogEntryCapture log;
    disposed->Finalize();
    sr::SuppressFinalize(disposed);
    EXPECT_TRUE(log.entries.empty());

    auto* leaked = sr::New<S::CullingGroup>();
    leaked->nativePtr = reinterpret_cast<void*>(0x40);
    leaked->Finalize();
    sr::SuppressFinalize(leaked);
    EXPECT_EQ(log.Count("Culling group was not disposed. You have to call Dispose explicitly from the main thread."), 1);
    EXPECT_EQ(leaked->nativePtr, nullptr);
    EXPECT_TRUE(RaisesArgumentNull([&] { leaked->FinalizerFailure(); }, "_sedge_self"));
}
}

// The platform's display list reaches the scripts through the screen events the
// player delivers each frame: the list is rebuilt, then the event raised.
TEST_F(DisplayScriptTest, ScreenEventsSendTheDisplayListAndRaiseItsEvent)
{
    int fired = 0;
    S::Display::add_onDisplaysUpdated(S::Display::DisplaysUpdatedDelegate::FromLambda([&] { ++fired; }));
    ScreenEventTargets targets;
    targets.displaysChanged = &SedgeDisplaysChanged;
    SetScreenEventTargets(targets);
    ResetDisplayListForTests();
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({3, 5}, 3);
    displays.display(3)->setScreenSize(800, 600);
    displays.display(3)->recreateSurface(RenderingSurfaceParams());
    const uint64_t handles[] = {3, 5};
    SedgeUpdateDisplayList(handles, 2);
    SedgeDeliverScreenEvents();
    sr::Array<S::Display*>* list = S::Display::get_displays();
    ASSERT_EQ(list->get_Length(), 2);
    EXPECT_EQ((*list)[0]->nativePtr, reinterpret_cast<void*>(3));
    EXPECT_EQ((*list)[1]->nativePtr, reinterpret_cast<void*>(5));
    EXPECT_EQ(S::Display::get_main(), (*list)[0]);
    EXPECT_EQ(fired, 1);
    // A listed display's sizes are its surface's.
    EXPECT_EQ((*list)[0]->get_systemWidth(), 800);
    EXPECT_EQ((*list)[0]->get_renderingHeight(), 600);
    // Nothing changed: nothing delivered.
    SedgeDeliverScreenEvents();
    EXPECT_EQ(fired, 1);
    SetScreenEventTargets(ScreenEventTargets());
    SetDisplaySizeQuery(nullptr);
    displays.Reset();
    ResetDisplayListForTests();
}
