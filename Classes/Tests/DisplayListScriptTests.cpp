// A second display reaching the scripts: the window layer's display event
// updates the registry and the engine's list, and the next frame's screen
// events rebuild the scripts' display list and raise its event.
#include <gtest/gtest.h>

#include <SDL.h>

#include "Classes/DisplayManager.h"
#include "Bindings/DisplayBindings.h"
#include "Classes/ScreenState.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/GfxDevice/Tests/ThreadedDeviceSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Display.h"

namespace
{
namespace S = SedgeEngine;

SDL_Event DisplayEvent(uint8_t which, uint32_t index)
{
    SDL_Event event {};
    event.type = SDL_DISPLAYEVENT;
    event.display.event = which;
    event.display.display = index;
    return event;
}

TEST(ShellDisplays, ASecondDisplayConnectingAndGoingReachesTheScriptsInTheNextFrame)
{
    ASSERT_TRUE(StartScriptingForTests());
    UseTestAssemblies({});
    sr::Array<S::Display*>* savedDisplays = S::Display::get_displays();
    S::Display* savedMain = S::Display::get_main();
    int fired = 0;
    S::Display::add_onDisplaysUpdated(S::Display::DisplaysUpdatedDelegate::FromLambda([&] { ++fired; }));
    ScreenEventTargets targets;
    targets.displaysChanged = &SedgeDisplaysChanged;
    SetScreenEventTargets(targets);
    ResetDisplayListForTests();
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({1}, 1);
    displays.updateDisplayListCacheInSedge();
    SedgeDeliverScreenEvents();
    ASSERT_EQ(1, S::Display::get_displays()->get_Length());
    fired = 0;

    ASSERT_TRUE(SedgeHandleDisplayEvent(DisplayEvent(SDL_DISPLAYEVENT_CONNECTED, 1)));
    EXPECT_EQ(0, fired); // not inside the window event
    SedgeDeliverScreenEvents();
    sr::Array<S::Display*>* list = S::Display::get_displays();
    ASSERT_EQ(2, list->get_Length());
    EXPECT_EQ(reinterpret_cast<void*>(1), (*list)[0]->nativePtr);
    EXPECT_EQ(reinterpret_cast<void*>(2), (*list)[1]->nativePtr);
    EXPECT_EQ(1, fired);
    // A display no window shows has no surface until its size is asked for:
    // then it gets one of its own size.
    DisplayConnection* second = displays.display(2);
    ASSERT_NE(nullptr, second);
    EXPECT_FALSE(second->hasSurface());
    second->setScreenSize(1024, 768);
    EXPECT_EQ(1024, (*list)[1]->get_systemWidth());
    EXPECT_EQ(768, (*list)[1]->get_systemHeight());
    EXPECT_TRUE(second->hasSurface());
    EXPECT_EQ(1024, (*list)[1]->get_renderingWidth());
    const DisplayListEntry* entry = GetDisplaySurface(1);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(768u, entry->renderHeight);

    ASSERT_TRUE(SedgeHandleDisplayEvent(DisplayEvent(SDL_DISPLAYEVENT_DISCONNECTED, 1)));
    SedgeDeliverScreenEvents();
    // The gone display's entry is freed; the main display keeps its place.
    list = S::Display::get_displays();
    ASSERT_GE(list->get_Length(), 1);
    EXPECT_EQ(reinterpret_cast<void*>(1), (*list)[0]->nativePtr);
    for (int32_t i = 1; i < list->get_Length(); ++i)
        EXPECT_EQ(nullptr, (*list)[i]->nativePtr);
    EXPECT_EQ(2, fired);
    // Other events are not the displays'.
    SDL_Event key {};
    key.type = SDL_KEYDOWN;
    EXPECT_FALSE(SedgeHandleDisplayEvent(key));

    SetScreenEventTargets(ScreenEventTargets());
    SetDisplaySizeQuery(nullptr);
    displays.Reset();
    ResetDisplayListForTests();
    S::Display::displays = savedDisplays;
    S::Display::_mainDisplay = savedMain;
    S::Display::onDisplaysUpdated = nullptr;
}
}

namespace
{
// A display going away takes its render surfaces: a camera drawing into either
// of them draws into the device's back buffers again; others keep their targets.
TEST(ShellDisplays, CamerasDrawingIntoADisconnectedDisplayGoBackToTheBackBuffers)
{
    ASSERT_TRUE(StartScriptingForTests());
    ResetDisplayListForTests();
    DisplayManager& displays = DisplayManager::Instance();
    displays.Initialize({1, 2}, 1);
    DisplayConnection* second = displays.display(2);
    ASSERT_NE(nullptr, second);
    second->setScreenSize(320, 240);
    second->recreateSurface(RenderingSurfaceParams());
    RenderSurfaceBase color {}, depth {}, elsewhere {};
    second->surfaceGLES()->renderColorSurface = &color;
    second->surfaceGLES()->renderDepthSurface = &depth;

    struct Case
    {
        const char* what;
        RenderSurfaceBase* color;
        RenderSurfaceBase* depth;
        bool retargeted;
    } cases[] = {
        {"its colour and depth", &color, &depth, true},
        {"its colour only", &color, &elsewhere, true},
        {"its depth only", &elsewhere, &depth, true},
        {"another surface", &elsewhere, &elsewhere, false},
    };
    // Back to the device's back buffers.
    gfxtest::DeviceArrangement device(kGfxThreadingModeDirect);
    ASSERT_NE(nullptr, device.device->GetBackBufferColorSurface());
    std::vector<Camera*> cameras;
    for (const Case& c : cases)
    {
        Camera* camera = ::Object::Produce<Camera>();
        RenderSurfaceBase* colors[1] = {c.color};
        RenderTexture* owners[1] = {nullptr};
        camera->SetTargetBuffers(nullptr, 1, colors, c.depth, owners);
        cameras.push_back(camera);
    }
    displays.screenDidDisconnect(2);
    for (size_t i = 0; i < cameras.size(); ++i)
    {
        SCOPED_TRACE(cases[i].what);
        const bool kept = cameras[i]->GetTargetColorBuffer(0) == cases[i].color &&
            cameras[i]->GetTargetDepthBuffer() == cases[i].depth;
        EXPECT_EQ(cases[i].retargeted, !kept);
        if (cases[i].retargeted)
        {
            EXPECT_EQ(device.device->GetBackBufferColorSurface(), cameras[i]->GetTargetColorBuffer(0));
            EXPECT_EQ(device.device->GetBackBufferDepthSurface(), cameras[i]->GetTargetDepthBuffer());
        }
        DestroyObjectHighLevel(cameras[i]);
    }
    displays.Reset();
    ResetDisplayListForTests();
}
}
