#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Runtime/BaseClasses/Tests/ObjectModelTestFixture.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Input/GUIEventManager.h"
#include "Runtime/Input/TouchTable.h"
#include "Runtime/Input/iPhoneInputImpl.h"

namespace
{
class FixedScreen : public ScreenManager
{
public:
    int32_t GetWidth() override { return 200; }
    int32_t GetHeight() override { return 100; }
};

class TouchTableTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        SetScreenManagerForTests(&m_Screen);
        SetTouchViewBounds(100.0f, 50.0f); // points; the screen is twice as large in pixels
        InitInput();
    }
    void TearDown() override
    {
        ShutdownInput();
        SetScreenManagerForTests(nullptr);
    }

    static ShellTouch Touch(uint64_t key, int32_t phase, float x, float y, double time, float px = -1, float py = -1)
    {
        ShellTouch t;
        t.key = key;
        t.phase = phase;
        t.location = Vector2f(x, y);
        t.previousLocation = px < 0 ? Vector2f(x, y) : Vector2f(px, py);
        t.timestamp = time;
        t.tapCount = 1;
        return t;
    }
    // Sends one event; `alive` is every finger the window layer still has.
    static void Send(const ShellTouch& t, std::vector<uint64_t> alive)
    {
        SedgeSendTouchesBegin(&t, 1, alive.data(), alive.size());
    }
    static std::vector<TouchRecord> Frame()
    {
        UpdateTouchesForFrame();
        std::vector<TouchRecord> out(static_cast<size_t>(GetTouchCount()));
        for (int32_t i = 0; i < GetTouchCount(); ++i)
            GetTouchRecord(i, out[size_t(i)]);
        return out;
    }

    FixedScreen m_Screen;
};

TEST_F(TouchTableTest, TapBetweenFramesIsBeganThenEndedThenGone)
{
    Send(Touch(7, kTouchBegan, 25, 10, 1.0), {7});
    Send(Touch(7, kTouchEnded, 25, 10, 1.05), {});
    auto first = Frame();
    ASSERT_EQ(1u, first.size());
    EXPECT_EQ(0, first[0].fingerId);
    EXPECT_EQ(kTouchBegan, first[0].phase);
    EXPECT_EQ(1, first[0].tapCount);
    // Points scaled to pixels, y from the bottom.
    EXPECT_FLOAT_EQ(50.0f, first[0].position.x);
    EXPECT_FLOAT_EQ(80.0f, first[0].position.y);
    EXPECT_FLOAT_EQ(25.0f, first[0].rawPosition.x);
    auto second = Frame();
    ASSERT_EQ(1u, second.size());
    EXPECT_EQ(kTouchEnded, second[0].phase);
    EXPECT_FLOAT_EQ(0.0f, second[0].deltaPosition.x);
    EXPECT_TRUE(Frame().empty());
}

TEST_F(TouchTableTest, StillFingerIsStationaryAndMovesSumInAFrame)
{
    Send(Touch(1, kTouchBegan, 10, 10, 1.0), {1});
    Frame();
    auto still = Frame();
    ASSERT_EQ(1u, still.size());
    EXPECT_EQ(kTouchStationary, still[0].phase);
    EXPECT_FLOAT_EQ(0.0f, still[0].deltaPosition.x);

    Send(Touch(1, kTouchMoved, 12, 10, 1.1, 10, 10), {1});
    Send(Touch(1, kTouchMoved, 15, 10, 1.3, 12, 10), {1});
    // A timestamp going back adds nothing to the delta time.
    Send(Touch(1, kTouchMoved, 16, 10, 1.2, 15, 10), {1});
    auto moved = Frame();
    ASSERT_EQ(1u, moved.size());
    EXPECT_EQ(kTouchMoved, moved[0].phase);
    EXPECT_FLOAT_EQ(12.0f, moved[0].deltaPosition.x); // 6 points = 12 pixels
    EXPECT_NEAR(0.3f, moved[0].deltaTime, 1e-5f);
}

TEST_F(TouchTableTest, FreedSlotIsReusedByTheNextFinger)
{
    Send(Touch(1, kTouchBegan, 10, 10, 1.0), {1});
    Send(Touch(2, kTouchBegan, 20, 10, 1.0), {1, 2});
    auto both = Frame();
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ(0, both[0].fingerId);
    EXPECT_EQ(1, both[1].fingerId);
    Send(Touch(1, kTouchEnded, 10, 10, 1.1), {2});
    Frame();
    Send(Touch(3, kTouchBegan, 30, 10, 1.2), {2, 3});
    auto next = Frame();
    ASSERT_EQ(2u, next.size());
    EXPECT_EQ(0, next[0].fingerId);
    EXPECT_EQ(kTouchBegan, next[0].phase);
    EXPECT_FLOAT_EQ(60.0f, next[0].position.x);
    EXPECT_EQ(1, next[1].fingerId);
    EXPECT_EQ(kTouchStationary, next[1].phase);
}

TEST_F(TouchTableTest, VanishedTouchIsCancelledAndIgnoredViewsNeverReachTheTable)
{
    Send(Touch(1, kTouchBegan, 10, 10, 1.0), {1});
    Frame();
    ShellTouch other = Touch(2, kTouchBegan, 20, 20, 1.1);
    other.view = 5;
    SedgeSetViewTouchProcessing(5, 0);
    uint64_t alive[] = {2};
    SedgeSendTouchesBegin(&other, 1, alive, 1);
    auto frame = Frame();
    ASSERT_EQ(1u, frame.size());
    EXPECT_EQ(kTouchCanceled, frame[0].phase);
    EXPECT_TRUE(Frame().empty());
    SedgeSetViewTouchProcessing(5, 2);
}

TEST_F(TouchTableTest, OutOfFreeTouchesDropsTheExtraFinger)
{
    std::vector<uint64_t> alive;
    for (uint64_t k = 1; k <= 129; ++k)
        alive.push_back(k);
    for (uint64_t k = 1; k <= 128; ++k)
        Send(Touch(k, kTouchBegan, 1, 1, 1.0), alive);
    LogCapture log;
    Send(Touch(129, kTouchBegan, 1, 1, 1.0), alive);
    EXPECT_TRUE(log.Contains("Out of free touches!"));
    EXPECT_EQ(128u, Frame().size());
    TouchRecord record;
    EXPECT_FALSE(GetTouchRecord(128, record));
    EXPECT_FALSE(GetTouchRecord(-1, record));
}
}

TEST_F(TouchTableTest, WithTheTableOffTouchesBecomeMouseEventsOnly)
{
    SetTouchTableEnabled(false);
    GetGUIEventManager().Clear();
    Send(Touch(1, kTouchBegan, 10, 5, 0.1), {1});
    Send(Touch(1, kTouchMoved, 20, 5, 0.2), {1});
    Send(Touch(1, kTouchStationary, 20, 5, 0.3), {1});
    Send(Touch(1, kTouchEnded, 20, 5, 0.4), {});
    EXPECT_TRUE(Frame().empty());
    struct Expected
    {
        int32_t type, clickCount;
        float x, y;
    };
    // Screen pixels with the origin back at the top left: (10, 5) points is (20, 10).
    const Expected expected[] = {
        {GUIEvent::kMouseDown, 1, 20, 10}, {GUIEvent::kMouseDrag, 0, 40, 10}, {GUIEvent::kMouseUp, 1, 40, 10}};
    GUIEventManager& events = GetGUIEventManager();
    ASSERT_EQ(3u, events.GetCount());
    for (size_t i = 0; i < 3; ++i)
    {
        const GUIEvent& e = events.GetAt(i);
        EXPECT_EQ(expected[i].type, e.type) << i;
        EXPECT_EQ(expected[i].clickCount, e.clickCount) << i;
        EXPECT_FLOAT_EQ(expected[i].x, e.mousePosition.x) << i;
        EXPECT_FLOAT_EQ(expected[i].y, e.mousePosition.y) << i;
        EXPECT_EQ(0, e.button);
        EXPECT_FLOAT_EQ(1.0f, e.pressure);
    }
    events.Clear();
    SetTouchTableEnabled(true);
}

TEST_F(TouchTableTest, PressureIsReadWhereTheScreenMeasuresItAndCapabilitiesFoldIntoTheMask)
{
    TouchCapabilities none;
    SetTouchCapabilities(none);
    EXPECT_EQ(0u, GetTouchInputCapabilityBits());
    ShellTouch t = Touch(1, kTouchBegan, 10, 5, 0.1);
    t.force = 0.25f;
    t.maximumPossibleForce = 2.0f;
    Send(t, {1});
    std::vector<TouchRecord> frame = Frame();
    ASSERT_EQ(1u, frame.size());
    EXPECT_FLOAT_EQ(1.0f, frame[0].pressure); // not read: the screen does not measure it

    TouchCapabilities force;
    force.multiTouch = force.forceTouch = true;
    SetTouchCapabilities(force);
    EXPECT_TRUE(IsTouchPressureSupported());
    EXPECT_FALSE(IsStylusTouchSupported());
    EXPECT_EQ(16u | 64u, GetTouchInputCapabilityBits());
    t.phase = kTouchMoved;
    t.timestamp = 0.2;
    Send(t, {1});
    frame = Frame();
    ASSERT_EQ(1u, frame.size());
    EXPECT_FLOAT_EQ(0.25f, frame[0].pressure);
    EXPECT_FLOAT_EQ(2.0f, frame[0].maximumPossiblePressure);
    SetTouchCapabilities(none);
}
