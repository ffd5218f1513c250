/*
 * Exercises the display registry, the engine-side list filled from it, and the surface rebuild
 * rules, without a graphics device. Connections live in the DisplayManager singleton and reach the
 * list only through updateDisplayListCacheInSedge, so the tests that use them reset both before
 * they end. Surface sizes go from a request, through a present, into the display's record, where
 * the tests read them.
 */
#include <gtest/gtest.h>

#include "Classes/DisplayManager.h"
#include "Classes/LibEntryPoint.h"
#include "Platform/EGL/GLContextEGL.h"

namespace
{
TEST(DisplayList, MainFirstAndANinthDisplayIsDropped)
{
    ResetDisplayListForTests();
    DisplayManager& manager = DisplayManager::Instance();
    manager.Initialize({5, 1}, 1);
    // Ten displays now compete for eight entries: 1 and 5 take indices 0 and 1, and 10 to 15 take
    // 2 to 7.
    for (uint64_t screen = 10; screen < 18; ++screen)
        manager.screenDidConnect(screen);
    manager.updateDisplayListCacheInSedge();
    ASSERT_EQ(8u, SedgeGetDisplayCount());
    EXPECT_EQ(1u, SedgeGetDisplayHandle(0));
    EXPECT_EQ(5u, SedgeGetDisplayHandle(1));
    EXPECT_EQ(15u, SedgeGetDisplayHandle(7)); // 16 and 17 are not listed
    // Taking the flag also clears it, so one list update is reported once.
    EXPECT_TRUE(SedgeTakeDisplaysChanged());
    EXPECT_FALSE(SedgeTakeDisplaysChanged());

    // A disconnected display frees its entry; the next new one takes it.
    manager.screenDidDisconnect(5);
    // The manager still holds 16 and 17 although the list had no room; this refresh gives the
    // freed entry to 16, the earlier of the two.
    manager.updateDisplayListCacheInSedge();
    EXPECT_EQ(16u, SedgeGetDisplayHandle(1));
    // Entries run from 0 to 7, so 8 and -1 are the nearest indices outside on either side.
    EXPECT_EQ(nullptr, GetDisplaySurface(8));
    EXPECT_EQ(nullptr, GetDisplaySurface(-1));
    manager.Reset();
    ResetDisplayListForTests();
}

TEST(DisplaySurface, RebuildsOnlyWhatTheParametersMakeStale)
{
    SedgeDisplaySurfaceBase record;
    RenderingSurfaceParams p;
    // Planning also writes the accepted values into the record. Each later plan is compared with
    // what the previous one left there, so the order of these steps matters.
    SurfaceRebuildPlan plan = PlanSurfaceRebuild(record, p, 640, 480, true);
    EXPECT_TRUE(plan.displayBuffers && plan.renderBuffers && plan.depth && plan.engineSurfaces);
    EXPECT_EQ(640u, record.renderWidth); // no size asked: the display's

    plan = PlanSurfaceRebuild(record, p, 640, 480, true);
    EXPECT_FALSE(plan.displayBuffers || plan.renderBuffers || plan.depth || plan.engineSurfaces);

    p.noDepthStencil = 1;
    plan = PlanSurfaceRebuild(record, p, 640, 480, true);
    EXPECT_FALSE(plan.displayBuffers || plan.renderBuffers);
    EXPECT_TRUE(plan.depth && plan.engineSurfaces);

    // Sizes of zero or less fall back to the display's 640x480, which the record already holds, so
    // no buffer becomes stale.
    p.renderWidth = -3;
    p.renderHeight = 0;
    plan = PlanSurfaceRebuild(record, p, 640, 480, true);
    EXPECT_FALSE(plan.renderBuffers);
    EXPECT_EQ(480u, record.renderHeight);

    p.sampleCount = 4;
    plan = PlanSurfaceRebuild(record, p, 640, 480, false); // no multisampling: nothing changes
    EXPECT_FALSE(plan.renderBuffers);
    EXPECT_EQ(0, record.sampleCount);
}

TEST(DisplaySurface, TheDevicesPresentServesTheMainDisplaysRequest)
{
    // Without a controller the device's present goes straight to the displays.
    ResetDisplayListForTests();
    DisplayManager& manager = DisplayManager::Instance();
    manager.Initialize({1, 2}, 1);
    DisplayConnection* main = manager.mainDisplay();
    ASSERT_NE(nullptr, main);
    main->setScreenSize(640, 480);
    main->recreateSurface(RenderingSurfaceParams());
    main->requestRenderingResolution(320, 200);
    SedgeNotifyPresent(SedgeFrameStats());
    EXPECT_EQ(320u, main->surface().renderWidth);
    EXPECT_EQ(200u, main->surface().renderHeight);
    EXPECT_EQ(320, main->requestedRenderingSize().width);
    // No device: the record has no engine surfaces to name.
    EXPECT_EQ(nullptr, main->surface().renderColorSurface);
    EXPECT_EQ(nullptr, main->surface().systemColorBuffer);
    // Counted after the request was served, so that only a rebuild caused by the second present
    // could change it.
    const int32_t rebuilds = main->rebuildCount();
    SedgeNotifyPresent(SedgeFrameStats()); // nothing pending: nothing rebuilt
    EXPECT_EQ(rebuilds, main->rebuildCount());
    manager.Reset();
    ResetDisplayListForTests();
}

TEST(DisplaySurface, AResolutionRequestWaitsForThePresent)
{
    ResetDisplayListForTests();
    DisplayConnection display(3);
    display.setScreenSize(800, 600);
    display.recreateSurface(RenderingSurfaceParams());
    display.requestRenderingResolution(400, 300);
    // The request alone leaves the surface at its old size; the buffers change in present().
    EXPECT_EQ(800u, display.surface().renderWidth);
    display.present();
    EXPECT_EQ(400u, display.surface().renderWidth);
    EXPECT_EQ(300u, display.surface().renderHeight);
    EXPECT_EQ(400, display.requestedRenderingSize().width);
    // A 0x0 request returns to the display's own size, and the requested size then reads 800
    // rather than 0.
    display.requestRenderingResolution(0, 0);
    display.present();
    EXPECT_EQ(800u, display.surface().renderWidth);
    EXPECT_EQ(800, display.requestedRenderingSize().width);
}
}
