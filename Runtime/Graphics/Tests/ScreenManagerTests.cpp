// The screen manager's shared rules: pending resolutions, cursor lock with its
// blockers and batch mode, cursor visibility kept across the inside-window
// update, orientation bits and requests, and the platform screen's scaling.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Utilities/Argv.h"

namespace
{
// A recording subclass reports a fixed 640x480 and logs what the base class asks of it, so the
// first four tests check the shared request rules by reading those logs. The last two tests use
// the platform screen and the global screen manager, where results are read back through getters.
// Batch mode and the global manager outlive a single test, so a test that changes them puts them
// back before it ends.
struct RecordingScreen : ScreenManager
{
    int32_t GetWidth() override { return 640; }
    int32_t GetHeight() override { return 480; }
    bool SetResolutionImmediate(int32_t w, int32_t h, int32_t mode, int32_t rate) override
    {
        resolutions.push_back({w, h, mode, rate});
        // The pending-resolution test still expects true from ApplyPendingResolution, so that
        // result means a request was waiting, not that the switch succeeded.
        return false;
    }
    void ApplyCursorLockMode(int32_t mode) override { locks.push_back(mode); }
    void ApplyCursorVisible(bool visible) override
    {
        shown.push_back(visible);
        // After a call with true the field holds false, so a base that did not restore it would
        // read the cursor as hidden at the next update.
        m_CursorVisible = !visible; // the base keeps its own field across this call
    }
    bool IsCursorLockDeferred() override { return deferred; }
    struct Request
    {
        int32_t w, h, mode, rate;
    };
    std::vector<Request> resolutions;
    std::vector<int32_t> locks;
    std::vector<bool> shown;
    bool deferred = false;
};

TEST(ScreenManagerTest, PendingResolutionIsAppliedOnceWithCurrentValuesForTheGaps)
{
    RecordingScreen screen;
    // With nothing requested, the call reports false and must not reach the override.
    EXPECT_FALSE(screen.ApplyPendingResolution());
    EXPECT_TRUE(screen.resolutions.empty());
    // A -1 marks a part left open. Width and height are filled from the current 640x480, while the
    // mode is handed on as -1 for the override to deal with.
    screen.SetRequestedResolution(-1, -1, -1, 60);
    EXPECT_TRUE(screen.ApplyPendingResolution());
    ASSERT_EQ(screen.resolutions.size(), 1u);
    EXPECT_EQ(screen.resolutions[0].w, 640);
    EXPECT_EQ(screen.resolutions[0].h, 480);
    EXPECT_EQ(screen.resolutions[0].mode, -1);
    EXPECT_EQ(screen.resolutions[0].rate, 60);
    // The first apply consumed the request, so a second one finds nothing.
    EXPECT_FALSE(screen.ApplyPendingResolution());
    screen.SetRequestedResolution(800, -1, 1, -1);
    EXPECT_TRUE(screen.ApplyPendingResolution());
    EXPECT_EQ(screen.resolutions[1].w, 800);
    EXPECT_EQ(screen.resolutions[1].h, 480);
    // An open rate arrives as 0, unlike an open mode, which stays -1.
    EXPECT_EQ(screen.resolutions[1].rate, 0);
}

TEST(ScreenManagerTest, CursorLockWaitsForBlockersAndIsAppliedOnce)
{
    RecordingScreen screen;
    // Each blocker owns one bit of a mask, here bit 4. Passing false adds the bit and passing true
    // takes it away.
    screen.SetCursorLockBlocked(false, 1u << 4);
    screen.SetCursorLockMode(1);
    // The request is remembered but not applied while a blocker bit is set, so the applied mode
    // stays 0.
    EXPECT_EQ(screen.GetAppliedCursorLockMode(), 0);
    EXPECT_TRUE(screen.locks.empty());
    screen.SetCursorLockBlocked(true, 1u << 4);
    // Removing the last blocker applies the waiting mode by itself, without a second
    // SetCursorLockMode call.
    ASSERT_EQ(screen.locks, std::vector<int32_t>{1});
    screen.SetCursorLockMode(1);
    // Asking for the mode already applied does not reach the platform again.
    EXPECT_EQ(screen.locks.size(), 1u);

    // Deferred: a lock request waits, an unlock goes through.
    RecordingScreen deferred;
    deferred.deferred = true;
    deferred.SetCursorLockMode(1);
    EXPECT_TRUE(deferred.locks.empty());

    SetBatchmode(true);
    RecordingScreen batch;
    batch.SetCursorLockMode(1);
    // In batch mode the request itself is dropped, not just held back: the requested mode reads 0,
    // not 1.
    EXPECT_EQ(batch.GetCursorLockMode(), 0);
    EXPECT_TRUE(batch.locks.empty());
    // Batch mode is global. Left on, it would make the inside-window test's lock request do
    // nothing.
    SetBatchmode(false);
}

TEST(ScreenManagerTest, InsideWindowShowsTheCursorUnlessLockedAndKeepsTheRequest)
{
    RecordingScreen screen;
    screen.UpdateCursorInsideWindow(10.0f, 10.0f);
    EXPECT_TRUE(screen.GetCursorInsideWindow());
    // The right edge is exclusive: with a width of 640, x = 640 is already outside.
    screen.UpdateCursorInsideWindow(640.0f, 10.0f);
    EXPECT_FALSE(screen.GetCursorInsideWindow());
    screen.UpdateCursorInsideWindow(-0.5f, 3.0f);
    EXPECT_FALSE(screen.GetCursorInsideWindow());
    screen.SetCursorLockMode(1);
    screen.UpdateCursorInsideWindow(1.0f, 1.0f);
    // There is one entry for each of the four updates. Outside the window the requested visibility
    // is shown, and the lock turns only the last entry to false.
    EXPECT_EQ(screen.shown, (std::vector<bool>{true, true, true, false}));
    EXPECT_TRUE(screen.GetCursorVisible());
}

TEST(ScreenManagerTest, OrientationBitsAndDefaultRequests)
{
    RecordingScreen screen;
    const bool allowed[4] = {true, false, true, false};
    screen.ApplyOrientationsFromPlayerSettings(allowed);
    EXPECT_EQ(screen.GetAllowedOrientations(), kAutorotatePortrait | kAutorotateLandscapeB);
    const bool others[4] = {false, true, false, true};
    screen.ApplyOrientationsFromPlayerSettings(others);
    // The second call replaces the mask instead of adding to it, so no bit from the first set
    // survives.
    EXPECT_EQ(screen.GetAllowedOrientations(), kAutorotatePortraitUpsideDown | kAutorotateLandscapeA);

    // The index is the default-orientation setting. Note the order of the last two: 2 gives right
    // and 3 gives left.
    const int32_t expected[] = {kPortrait, kPortraitUpsideDown, kLandscapeRight, kLandscapeLeft};
    for (int32_t value = 0; value < 4; ++value)
    {
        screen.RequestDefaultOrientation(value);
        EXPECT_EQ(screen.GetRequestedOrientation(), expected[value]);
    }
    screen.RequestDefaultOrientation(4);
    screen.RequestDefaultOrientation(-1);
    // Both 4 and -1 are out of range and ignored, so the result of value 3 remains.
    EXPECT_EQ(screen.GetRequestedOrientation(), kLandscapeLeft);
    EXPECT_EQ(screen.GetDisplayRenderingRect(0), Rectf(0.0f, 0.0f, 640.0f, 480.0f));
    EXPECT_EQ(screen.GetCurrentResolution().refreshRate, 0);
}

TEST(ScreenManagerTest, PlatformScreenScalesSafeAreaAndTurnsWithOrientation)
{
    ScreenManagerIPhone screen;
    screen.SetPhysicalScreen(1170, 2532, 460.0f, 60);
    // Rendering at 585x1266 on a 1170x2532 panel gives a scale of one half, so the safe area's y
    // of 94 becomes 47 and a cutout width of 390 becomes 195.
    screen.SetRenderingSize(585, 1266);
    screen.SetPhysicalSafeArea(Rectf(0.0f, 94.0f, 1170.0f, 2344.0f));
    const Rectf safe = screen.GetSafeArea();
    EXPECT_FLOAT_EQ(safe.y, 47.0f);
    EXPECT_FLOAT_EQ(safe.height, 1172.0f);
    screen.SetCutouts({Rectf(390.0f, 0.0f, 390.0f, 94.0f)});
    std::vector<Rectf> cutouts;
    screen.GetCutouts(cutouts);
    ASSERT_EQ(cutouts.size(), 1u);
    EXPECT_FLOAT_EQ(cutouts[0].width, 195.0f);

    EXPECT_EQ(screen.GetSleepTimeout(), 15);
    screen.SetSleepTimeout(-1);
    EXPECT_EQ(screen.GetSleepTimeout(), -1);
    screen.SetSleepTimeout(30);
    // A positive timeout is not kept as given: 30 reads back as 15, whereas -1 is kept.
    EXPECT_EQ(screen.GetSleepTimeout(), 15);
    screen.SetBrightness(3.0f);
    EXPECT_EQ(screen.GetBrightness(), 1.0f);

    screen.RequestOrientation(kLandscapeLeft);
    EXPECT_EQ(screen.GetScreenOrientation(), kLandscapeLeft);
    // Landscape swaps the sides, so the width is now the rendering height of 1266.
    EXPECT_EQ(screen.GetWidth(), 1266);
    screen.RequestOrientation(9);
    // An unknown orientation value leaves the current one in place.
    EXPECT_EQ(screen.GetScreenOrientation(), kLandscapeLeft);
    screen.RequestOrientation(kAutoRotation);
    EXPECT_EQ(screen.GetRequestedOrientation(), kAutoRotation);
    EXPECT_EQ(screen.GetCurrentResolution().refreshRate, 60);

    CreateScreenManager();
    ASSERT_NE(GetScreenManagerPtr(), nullptr);
    ReleaseScreenManager();
    EXPECT_EQ(GetScreenManagerPtr(), nullptr);
}

TEST(ScreenManagerTest, TheShellsWindowSizeBecomesTheScreenSize)
{
    // An earlier test may have left a manager behind, and the next check needs there to be none.
    ReleaseScreenManager();
    EXPECT_FALSE(SetShellScreenSize(640, 480, 0.0f)); // no screen manager yet
    CreateScreenManager();
    ScreenManager& screen = GetScreenManager();
    EXPECT_EQ(screen.GetWidth(), 0);
    const struct
    {
        int32_t width, height;
        bool taken;
        int32_t expectWidth, expectHeight;
    } cases[] = {
        {1280, 720, true, 1280, 720},
        {0, 720, false, 1280, 720},
        {800, -1, false, 1280, 720},
        {640, 480, true, 640, 480},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(SetShellScreenSize(c.width, c.height, 96.0f), c.taken) << c.width << "x" << c.height;
        EXPECT_EQ(screen.GetWidth(), c.expectWidth);
        EXPECT_EQ(screen.GetHeight(), c.expectHeight);
        EXPECT_EQ(screen.GetCurrentResolution().width, c.expectWidth);
        EXPECT_EQ(screen.GetDisplayResolution().height, c.expectHeight);
    }
    EXPECT_EQ(screen.GetDPI(), 96.0f);
    // The safe area follows the last accepted window size, 640x480.
    EXPECT_EQ(screen.GetSafeArea().width, 640.0f);
    ReleaseScreenManager();
}
}
