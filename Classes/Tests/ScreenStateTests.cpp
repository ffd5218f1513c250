/*
 * Checks how the display's size and orientation, a requested size, orientation requests, cutouts
 * and insets combine into what the screen manager reports, and how queued screen events are handed
 * out. The state behind the Sedge calls is shared by the whole process, so the fixture resets it
 * around its tests and supplies the screen manager they read. A test reports a display first, then
 * adds requests, cutouts or insets, and reads the outcome back. The system information and plugin
 * bundle tests at the end run without the fixture.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Classes/OrientationSupport.h"
#include "Classes/ScreenState.h"
#include "Runtime/Graphics/ScreenManager.h"

namespace
{
class ScreenStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Reset before the manager exists, so that a size, request or cutout left by an earlier
        // test is not in force when this one starts.
        ResetScreenStateForTests();
        CreateScreenManager();
    }
    void TearDown() override
    {
        ReleaseScreenManager();
        ResetScreenStateForTests();
    }
};

TEST_F(ScreenStateTest, AnOrientationAgainstTheDisplaysShapeIsCorrected)
{
    // Orientations 1 and 2 are portrait, 3 and 4 landscape. A wide display turns 1 into 3 and 2
    // into 4, but a tall one turns 3 into 2 and 4 into 1, so the two corrections do not undo each
    // other. Zero passes through unchanged.
    const struct { uint32_t w, h; int32_t given, kept; } cases[] = {
        {800, 600, 1, 3}, {800, 600, 2, 4}, {600, 800, 3, 2}, {600, 800, 4, 1}, {600, 800, 1, 1}, {800, 600, 4, 4}, {800, 600, 0, 0}};
    for (const auto& c : cases)
    {
        EXPECT_EQ(c.kept, SedgeSetDisplayOrientation(c.w, c.h, c.given)) << c.w << "x" << c.h << " " << c.given;
        EXPECT_EQ(c.kept, SedgeEffectiveOrientation());
    }
}

TEST_F(ScreenStateTest, ARequestedSizeTakesTheOrientationsShape)
{
    SedgeSetDisplayOrientation(750, 1334, 1);
    // Asked for as landscape while the display is portrait: the two sides swap, and 1280x720 reads
    // back as 720x1280.
    SedgeSetRequestedScreenSize(1280, 720);
    int32_t w = 0, h = 0;
    SedgeGetRequestedScreenSize(&w, &h);
    EXPECT_EQ(720, w);
    EXPECT_EQ(1280, h);
    // The screen the engine sees is the requested size from the next report on.
    SedgeSetDisplayOrientation(750, 1334, 1);
    EXPECT_EQ(720, GetScreenManager().GetWidth());
    EXPECT_EQ(1280, GetScreenManager().GetHeight());
    // Turned to landscape, the request turns with it.
    SedgeSetDisplayOrientation(1334, 750, 3);
    EXPECT_EQ(1280, GetScreenManager().GetWidth());
    EXPECT_EQ(720, GetScreenManager().GetHeight());
    // The display itself keeps its own size.
    SedgeGetDisplaySize(&w, &h);
    EXPECT_EQ(1334, w);
    EXPECT_EQ(750, h);
}

TEST_F(ScreenStateTest, OrientationRequestsFollowTheSupportedSet)
{
    SedgeSetDisplayOrientation(600, 800, 1);
    // Bit n stands for orientation n, so bits 1, 3 and 4 leave out only orientation 2.
    const uint32_t noUpsideDown = (1u << 1) | (1u << 3) | (1u << 4);
    SedgeSetRequestedScreenSize(800, 600);
    // A refused request must leave nothing pending, otherwise the effective orientation would
    // drift from the one the display is in.
    EXPECT_FALSE(SedgeRequestScreenOrientation(2, noUpsideDown));
    EXPECT_FALSE(SedgeIsOrientationRequestPending());
    int32_t w = 0, h = 0;
    SedgeGetRequestedScreenSize(&w, &h);
    EXPECT_EQ(600, w); // refitted to the portrait it stays in
    EXPECT_TRUE(SedgeRequestScreenOrientation(3, noUpsideDown));
    EXPECT_EQ(3, SedgeEffectiveOrientation());
    SedgeGetRequestedScreenSize(&w, &h);
    EXPECT_EQ(800, w);
    // Orientation 5 asks for autorotation and is accepted even with an empty set, unlike 2 above,
    // whose bit has to be there.
    EXPECT_TRUE(SedgeRequestScreenOrientation(5, 0));
    EXPECT_TRUE(SedgeIsAutorotationRequested());
    EXPECT_EQ(5, SedgeEffectiveOrientation());
    // With the request gone, the orientation reported with the display, 1, counts again.
    SedgeClearOrientationRequest();
    EXPECT_EQ(1, SedgeEffectiveOrientation());
}

TEST_F(ScreenStateTest, CutoutsTurnWithTheOrientation)
{
    const float x = 10, y = 20, w = 30, h = 40;
    // The same cutout is given in portrait coordinates each time. Upside down on 100x200 it lands
    // at x = 100 - 10 - 30 = 60 and y = 200 - 20 - 40 = 140. In landscape the sides swap:
    // orientation 3 gives x = 200 - 20 - 40 = 140 and y = 10, orientation 4 gives x = 20 and y =
    // 100 - 10 - 30 = 60.
    const struct { uint32_t dw, dh; int32_t o; Rectf expected; } cases[] = {
        {100, 200, 1, Rectf(10, 20, 30, 40)},
        {100, 200, 2, Rectf(60, 140, 30, 40)},
        {200, 100, 3, Rectf(140, 10, 40, 30)},
        {200, 100, 4, Rectf(20, 60, 40, 30)},
    };
    for (const auto& c : cases)
    {
        // An assertion, because a corrected orientation would turn the cutout another way and make
        // the expected rectangle meaningless.
        ASSERT_EQ(c.o, SedgeSetDisplayOrientation(c.dw, c.dh, c.o));
        SedgeSetScreenCutouts(&x, &y, &w, &h, 1);
        std::vector<Rectf> cutouts;
        GetScreenManager().GetCutouts(cutouts);
        ASSERT_EQ(1u, cutouts.size());
        EXPECT_EQ(c.expected.x, cutouts[0].x) << c.o;
        EXPECT_EQ(c.expected.y, cutouts[0].y) << c.o;
        EXPECT_EQ(c.expected.width, cutouts[0].width) << c.o;
        EXPECT_EQ(c.expected.height, cutouts[0].height) << c.o;
    }
    // Null arrays win over the count of 3: the cutout of the last case is dropped and no element
    // is read.
    SedgeSetScreenCutouts(nullptr, nullptr, nullptr, nullptr, 3);
    std::vector<Rectf> none;
    GetScreenManager().GetCutouts(none);
    EXPECT_TRUE(none.empty());
}

TEST_F(ScreenStateTest, TheViewsSafeAreaIsInPixelsFromTheBottomAndTheCutoutFollowsTheGeneration)
{
    ASSERT_EQ(1, SedgeSetDisplayOrientation(1170, 2532, 1));
    SafeAreaInsets insets;
    insets.top = 47;
    insets.bottom = 34;
    // Insets are in points and the results in pixels, at scale 3. The bottom inset gives y = 34 *
    // 3 = 102, and the height is 2532 - 47 * 3 - 102 = 2289.
    SedgeUpdateSafeArea(3.0f, 390.0, 844.0, insets, 41);
    std::vector<Rectf> cutouts;
    GetScreenManager().GetCutouts(cutouts);
    ASSERT_EQ(1u, cutouts.size());
    EXPECT_EQ(308.0f, cutouts[0].x);
    EXPECT_EQ(2598.0f, cutouts[0].y);
    EXPECT_EQ(626.0f, cutouts[0].width);
    EXPECT_EQ(90.0f, cutouts[0].height);
    const Rectf safe = GetScreenManager().GetSafeArea();
    EXPECT_EQ(0.0f, safe.x);
    EXPECT_EQ(102.0f, safe.y);
    EXPECT_EQ(1170.0f, safe.width);
    EXPECT_EQ(2289.0f, safe.height);
    // Other generations have none.
    SedgeUpdateSafeArea(3.0f, 390.0, 844.0, insets, 0);
    // The vector still holds the earlier cutout, so GetCutouts has to replace its contents rather
    // than append.
    GetScreenManager().GetCutouts(cutouts);
    EXPECT_TRUE(cutouts.empty());
}

std::string s_Delivered;

TEST_F(ScreenStateTest, QueuedEventsAreDeliveredOnceInTheirOrder)
{
    s_Delivered.clear();
    ScreenEventTargets targets;
    targets.displaysChanged = [] { s_Delivered += "displays "; };
    targets.applicationPause = [](bool paused) { s_Delivered += paused ? "pause " : "resume "; };
    targets.showKeyboard = [] { s_Delivered += "keyboard "; };
    targets.hideHomeButtonChanged = [] { s_Delivered += "home "; };
    targets.deferSystemGesturesChanged = [] { s_Delivered += "gestures "; };
    SetScreenEventTargets(targets);
    // Queued in a deliberately different order from the one expected below: the delivery order is
    // fixed and does not follow the calls.
    SedgeQueueResumeEvent();
    SedgeQueuePauseEvent();
    SedgeQueueDisplaysChanged();
    SedgeQueueDeferSystemGesturesChange();
    SedgeQueueKeyboardShow();
    SedgeQueueHideHomeButtonChange();
    EXPECT_TRUE(SedgePauseEventQueued());
    EXPECT_TRUE(SedgeResumeEventQueued());
    SedgeDeliverScreenEvents();
    EXPECT_EQ("displays pause resume ", s_Delivered);
    EXPECT_FALSE(SedgePauseEventQueued());
    // Keyboard, home button and gesture changes wait for this second call;
    // SedgeDeliverScreenEvents leaves them queued.
    SedgeApplyScreenRequests();
    EXPECT_EQ("displays pause resume keyboard home gestures ", s_Delivered);
    // A second round with nothing queued adds no text, which shows that delivery also clears the
    // queue.
    SedgeDeliverScreenEvents();
    SedgeApplyScreenRequests();
    EXPECT_EQ("displays pause resume keyboard home gestures ", s_Delivered);
}

TEST(ScreenSystemInfo, VersionsMemoryAndLibraries)
{
    // Two digits each for minor and patch: 17.2.1 is 17 * 10000 + 2 * 100 + 1 = 170201. A missing
    // patch counts as 0, and a minor of 100 does not fit its two digits, so the whole version
    // becomes 0.
    const struct { const char* text; int32_t number; } versions[] = {
        {"6.1.0-13-amd64", 60100}, {"17.2.1", 170201}, {"10.15", 101500}, {"abc", 0}, {nullptr, 0}, {"1.100.0", 0}};
    for (const auto& v : versions)
        EXPECT_EQ(v.number, SedgeOSVersionNumberFrom(v.text)) << (v.text ? v.text : "null");
    // The rows agree with rounding up to a power of two and taking a quarter: 3000 goes to 4096
    // and gives 1024, 4097 goes to 8192 and gives 2048, and 1 gives 0.
    const struct { int32_t physical, graphics; } memory[] = {{3000, 1024}, {4096, 1024}, {4097, 2048}, {1, 0}, {0, 0}};
    for (const auto& m : memory)
        EXPECT_EQ(m.graphics, SedgeGraphicsMemoryMBFor(m.physical)) << m.physical;
    EXPECT_GT(SedgePhysicalMemoryMB(), 0);
    EXPECT_NE(std::string::npos, SedgeOperatingSystemString().find(' '));
    EXPECT_TRUE(SedgeFrameworkLinked("libc"));
    EXPECT_FALSE(SedgeFrameworkLinked("ARKit"));
    EXPECT_FALSE(SedgeFrameworkLinked(""));
    EXPECT_FALSE(SedgeProcessorType().empty());
    EXPECT_EQ(0, SedgeProcessorFrequency());
    AdvertisingInfo info;
    // Set to true first, so that the false below can only come from the call.
    info.trackingEnabled = true;
    SedgeFillAdvertisingInfo(info);
    EXPECT_FALSE(info.trackingEnabled);
}

TEST(ScreenSystemInfo, PluginBundlesAreFoundBesideTheApplicationOnly)
{
    const char* base = std::getenv("SEDGE_TEST_TMP");
    // The process id keeps test processes that run at the same time out of each other's folder.
    const std::string contents = std::string(base && *base ? base : "/tmp") + "/bundles-" + std::to_string(getpid());
    std::system(("mkdir -p '" + contents + "/Frameworks/Board.bundle'").c_str());
    const struct { const char* name; bool found; } cases[] = {{"Board", true}, {"Missing", false}, {"../Board", false}, {"", false}};
    for (const auto& c : cases)
    {
        const std::string path = SedgePluginBundlePathIn(contents, c.name);
        // A name without a bundle comes back as it was given, so callers can tell a hit only by
        // the changed path.
        EXPECT_EQ(c.found ? contents + "/Frameworks/Board.bundle" : std::string(c.name), path) << c.name;
    }
    std::system(("rm -rf '" + contents + "'").c_str());
}
}
