// The scroll view over a 100 x 100 view and a content three times as tall:
// normalized positions, drags past the edge in each limit mode, the spring
// back, momentum, the wheel's axis rules and frames that take no time.
#include <cmath>

#include "Packages/UI/Layout/ScrollRect.h"
#include "Packages/UI/Layout/Tests/LayoutTestSupport.h"
#include "Runtime/Input/TimeManager.h"
#include "ScriptAPI/CoreModule/Mathf.h"

namespace
{
// Time as the engine sees it during these tests. It moves only when Step adds to it, so results do
// not depend on how fast the machine runs.
double g_Now = 0;
double TestClock() { return g_Now; }

void RegisterNothing(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

using Record = SE::EventSystems::PointerEventRecord;

class ScrollRectTest : public LayoutFixture
{
protected:
    static void SetUpTestSuite() { StartWith("UIScrollRectTest.dll", &RegisterNothing); }
    void SetUp() override
    {
        UseTestAssemblies({"UIScrollRectTest.dll", SUI::kUIAssembly, SE::kUIModuleAssembly});
        LayoutFixture::SetUp();
        // The test clock is in place before the time manager is reset, so the reset and the two
        // frames after it run on g_Now and not on real time.
        SetTimeSource(&TestClock);
        g_Now = 1000;
        GetTimeManager().ResetTime();
        Step(0.1f);
        Step(0.1f);
        // The view at the world origin; the content hangs from its top-left corner.
        view = MakeRect("view", nullptr, 100, 100);
        // The content is 300 high in a view of 100, which leaves 200 to scroll. With its anchor
        // and pivot at the top left, its y is the distance it has moved up: 0 shows its top, 200
        // its bottom, and a negative y means it is pulled below the top edge.
        content = MakeRect("content", view, 100, 300);
        content->set_anchorMin(SE::Vector2 {0, 1});
        content->set_anchorMax(SE::Vector2 {0, 1});
        content->set_pivot(SE::Vector2 {0, 1});
        content->set_anchoredPosition(SE::Vector2 {0, 0});
        scroll = AddUI<SUI::ScrollRect>(view, "ScrollRect");
        scroll->set_contentRect(content);
        Flush();
    }
    void TearDown() override
    {
        // The real clock returns only after the objects are gone, so their destruction still runs
        // on test time.
        LayoutFixture::TearDown();
        SetTimeSource(nullptr);
    }
    // One frame of `dt` seconds.
    static void Step(float dt)
    {
        // A `dt` of 0 is allowed and gives a frame in which no time passes.
        g_Now += dt;
        GetTimeManager().UpdateFrameTime();
    }
    static Record* Pointer(float x, float y, SE::EventSystems::PointerButton button = SE::EventSystems::PointerButton::Left)
    {
        auto* record = sr::New<Record>(nullptr);
        record->screenPoint = SE::Vector2 {x, y};
        record->buttonKind = button;
        return record;
    }
    float ContentY() { return content->get_anchoredPosition().y; }

    SE::RectTransform* view = nullptr;
    SE::RectTransform* content = nullptr;
    SUI::ScrollRect* scroll = nullptr;
};
}  // namespace

TEST_F(ScrollRectTest, NormalizedPositionsMoveTheContentAndSmallChangesAreIgnored)
{
    EXPECT_FLOAT_EQ(scroll->get_normalizedY(), 1) << "the content's top at the view's top";
    EXPECT_FLOAT_EQ(scroll->get_normalizedX(), 0) << "same width as the view";
    // Starts at a value the checks below cannot accept, so they pass only if the listener was
    // called.
    SE::Vector2 reported {-1, -1};
    scroll->get_onScrolled()->AddListener(
        SE::Events::EventAction<SE::Vector2>::FromLambda([&reported](SE::Vector2 v) { reported = v; }));

    // The normalized y is 1 at the top and 0 at the bottom, so the content's y is (1 - 0.5) x 200
    // = 100. By the same rule 0.6 gives 80 further down.
    scroll->set_normalizedY(0.5f);
    // Moved up by 100: the view's bottom (-50) sits 100 above the content's bottom (-150).
    EXPECT_NEAR(ContentY(), 100, 1e-3);
    EXPECT_NEAR(scroll->get_normalizedY(), 0.5f, 1e-5);

    scroll->set_speed(SE::Vector2 {0, 5});
    // The step of 0.00004 times the 200 of hidden height is a move of 0.008, too small to act on.
    scroll->set_normalizedY(0.50004f);
    EXPECT_NEAR(ContentY(), 100, 1e-6) << "a change of 0.008 is ignored";
    EXPECT_EQ(scroll->get_speed().y, 5) << "and keeps the motion";
    scroll->set_normalizedY(0.6f);
    EXPECT_NEAR(ContentY(), 80, 1e-3);
    EXPECT_EQ(scroll->get_speed().y, 0) << "a real change stops the axis";

    scroll->set_limitMode(SUI::ScrollLimitMode::Unbounded);
    Step(0.1f);
    scroll->LateUpdate();
    EXPECT_FLOAT_EQ(reported.x, 0);
    EXPECT_NEAR(reported.y, 0.6f, 1e-5) << "the moved position is reported";
}

TEST_F(ScrollRectTest, ANewViewportTakesEffectAtOnceAndAGoneOneFallsBackToTheOwnRect)
{
    // Reads a position in the scroll rect's own view first, so the new viewport has to replace
    // bounds that were already in use.
    EXPECT_FLOAT_EQ(scroll->get_normalizedY(), 1);
    SE::RectTransform* port = MakeRect("port", view, 100, 50);
    port->set_anchorMin(SE::Vector2 {0, 1});
    port->set_anchorMax(SE::Vector2 {0, 1});
    port->set_pivot(SE::Vector2 {0, 1});
    // No flush follows: the next position set must already measure against the 50-high port, where
    // 300 - 50 = 250 is hidden.
    scroll->set_viewportRect(port);
    // The port's space: its top at 0 and the content's at 0, 250 hidden below the port.
    scroll->set_normalizedY(0);
    EXPECT_NEAR(ContentY(), 250, 1e-3) << "the content's bottom at the new view's bottom";
    // Destroys the port while the scroll rect still refers to it. Its id stays in `made`, and
    // TearDown skips it.
    DestroyObjectHighLevel(&NativeObject(port));
    scroll->set_normalizedY(0);
    EXPECT_NEAR(ContentY(), 200, 1e-3) << "back in the scroll rect's own 100-high view";
}

TEST_F(ScrollRectTest, DragsPastTheTopEdgeFollowTheLimitMode)
{
    using Mode = SUI::ScrollLimitMode;
    struct Row
    {
        const char* what;
        Mode mode;
        SE::EventSystems::PointerButton button;
        float expected;
    };
    // The overshoot of 100 is damped as (1 - 1 / (1 + 0.55 x 100 / 100)) x 100 = 35.48, so the
    // content trails the pointer more the further it is pulled. The sign is negative because the
    // pull is downwards.
    const float band = -(1 - 1 / 1.55f) * 100;
    const Row rows[] = {
        {"rubber band: 100 beyond a 100-high view shows 35.5", Mode::RubberBand, SE::EventSystems::PointerButton::Left, band},
        {"hard stop: at the edge", Mode::HardStop, SE::EventSystems::PointerButton::Left, 0},
        {"unbounded: follows the pointer", Mode::Unbounded, SE::EventSystems::PointerButton::Left, -100},
        {"the right button drags nothing", Mode::Unbounded, SE::EventSystems::PointerButton::Right, 0},
    };
    for (const Row& row : rows)
    {
        // Every row starts from the top edge, since the row before may have left the content
        // displaced.
        content->set_anchoredPosition(SE::Vector2 {0, 0});
        scroll->set_limitMode(row.mode);
        scroll->ReceiveDragPrepare(Pointer(0, 0, row.button));
        scroll->ReceiveDragStart(Pointer(0, 0, row.button));
        scroll->ReceiveDrag(Pointer(0, -50, row.button));
        // Positions count from where the drag began, not from the last event: after -50 and -100
        // the unbounded content is at -100, not at -150.
        scroll->ReceiveDrag(Pointer(0, -100, row.button));
        EXPECT_NEAR(ContentY(), row.expected, 1e-3) << row.what;
        EXPECT_NEAR(band, -35.48f, 0.01f);
        scroll->ReceiveDragEnd(Pointer(0, -100, row.button));
    }
}

TEST_F(ScrollRectTest, AfterReleaseTheRubberBandSpringsBackSlowerInAFrameWithWheelMotion)
{
    // Puts the content 30 below the top edge and at rest, so that both measurements start from the
    // same state.
    auto pulledOut = [&] {
        content->set_anchoredPosition(SE::Vector2 {0, -30});
        scroll->set_speed(SE::Vector2 {0, 0});
    };
    // One frame of plain spring-back.
    pulledOut();
    Step(0.05f);
    scroll->LateUpdate();
    float velocity = 0;
    // Repeats the expected frame with the engine's own smoothing: from -30 to 0 with a smoothing
    // time of 0.1, no speed cap and 0.05 seconds passed.
    const float plain = SE::Mathf::SmoothDamp(-30, 0, velocity, 0.1f, INFINITY, 0.05f);
    EXPECT_NEAR(ContentY(), plain, 1e-3);
    // A wheel event of the frame triples the smoothing time (the wheel moves the content 0 here).
    pulledOut();
    // A step of 0 keeps the wheel from moving the content, while the event still marks the frame
    // as one with wheel motion.
    scroll->set_wheelStep(0);
    Record* wheel = Pointer(0, 0);
    wheel->wheelDelta = SE::Vector2 {0, 1};
    scroll->ReceiveScroll(wheel);
    Step(0.05f);
    scroll->LateUpdate();
    // SmoothDamp writes the new speed back through this argument, so it is cleared before the
    // second calculation.
    velocity = 0;
    const float slowed = SE::Mathf::SmoothDamp(-30, 0, velocity, 0.3f, INFINITY, 0.05f);
    EXPECT_NEAR(ContentY(), slowed, 1e-3);
    EXPECT_LT(plain, -1);
    EXPECT_GT(plain, slowed) << "the slower spring is still further out";
    // Left alone it comes back to the edge.
    for (int i = 0; i < 40; ++i)
    {
        Step(0.05f);
        scroll->LateUpdate();
    }
    EXPECT_NEAR(ContentY(), 0, 0.5f);
    EXPECT_EQ(scroll->get_speed().y, 0);
}

TEST_F(ScrollRectTest, MomentumKeeps13Point5PercentPerSecondAndStopsBelowOne)
{
    // Without limits no spring interferes when the motion carries the content past the 200 it can
    // scroll.
    scroll->set_limitMode(SUI::ScrollLimitMode::Unbounded);
    scroll->set_speed(SE::Vector2 {0, 1000});
    // The decay is applied per frame as 0.135 to the power of the frame time. Ten frames of 0.1
    // seconds multiply up to 0.135 to the power of 1, so 1000 becomes 135 whatever the frame
    // length.
    for (int i = 0; i < 10; ++i)
    {
        Step(0.1f);
        scroll->LateUpdate();
    }
    EXPECT_NEAR(scroll->get_speed().y, 135, 0.05f);
    scroll->set_speed(SE::Vector2 {0, 1.2f});
    Step(0.1f);
    scroll->LateUpdate();
    EXPECT_EQ(scroll->get_speed().y, 0) << "1.2 x 0.135^0.1 = 0.98";
}

TEST_F(ScrollRectTest, AFrameOfNoTimeWhileDraggingMeasuresNoSpeed)
{
    scroll->set_limitMode(SUI::ScrollLimitMode::Unbounded);
    scroll->ReceiveDragStart(Pointer(0, 0));
    scroll->ReceiveDrag(Pointer(0, 40));
    // The content has moved 40 in a frame of zero seconds. Dividing one by the other would give an
    // infinite speed, which would then stay in the later blending.
    Step(0);
    scroll->LateUpdate();
    EXPECT_TRUE(std::isfinite(scroll->get_speed().y));
    EXPECT_EQ(scroll->get_speed().y, 0);
    Step(0.1f);
    scroll->ReceiveDrag(Pointer(0, 50));
    scroll->LateUpdate();
    // Only the last 10 count. If the 40 from the empty frame were still pending, the speed would
    // come out as 50 / 0.1 = 500.
    EXPECT_NEAR(scroll->get_speed().y, 100, 1e-2) << "10 in 0.1 s, blended fully";
    EXPECT_NEAR(ContentY(), 50, 1e-4);
}

TEST_F(ScrollRectTest, TheWheelOnAOneAxisViewTakesTheLargerComponent)
{
    struct Row
    {
        const char* what;
        bool scrollX, scrollY;
        SE::Vector2 wheel;
        // The movement before the wheel step is applied. The checks multiply it by the step of 2,
        // so the first row ends at y = 6.
        SE::Vector2 moved;
    };
    // The wheel's y is negated first, because scrolling down moves the content up. A view with one
    // axis then takes whichever component is larger in size: (1, -2) becomes (1, 2), and the 2
    // beats the 1.
    const Row rows[] = {
        {"vertical only: (3, 1) becomes (3, -1), then y takes 3", false, true, {3, 1}, {0, 3}},
        {"vertical only: (1, -2) moves up by 2", false, true, {1, -2}, {0, 2}},
        {"horizontal only: (1, 3) becomes (1, -3), then x takes -3", true, false, {1, 3}, {-3, 0}},
        {"both axes: (1, 3) moves (1, -3)", true, true, {1, 3}, {1, -3}},
    };
    for (const Row& row : rows)
    {
        content->set_anchoredPosition(SE::Vector2 {0, 0});
        scroll->set_limitMode(SUI::ScrollLimitMode::Unbounded);
        scroll->set_scrollX(row.scrollX);
        scroll->set_scrollY(row.scrollY);
        scroll->set_wheelStep(2);
        Record* wheel = Pointer(0, 0);
        wheel->wheelDelta = row.wheel;
        scroll->ReceiveScroll(wheel);
        EXPECT_NEAR(content->get_anchoredPosition().x, row.moved.x * 2, 1e-4) << row.what;
        EXPECT_NEAR(content->get_anchoredPosition().y, row.moved.y * 2, 1e-4) << row.what;
    }
}

namespace
{
class ScrollRectBarsTest : public ScrollRectTest
{
protected:
    // A bar 20 wide (or high) beside the view, as a child of the scroll rect.
    SUI::Scrollbar* MakeBar(const char* name, float w, float h)
    {
        SE::RectTransform* rect = MakeRect(name, view, w, h);
        return AddUI<SUI::Scrollbar>(rect, "Scrollbar");
    }
};
}  // namespace

TEST_F(ScrollRectBarsTest, TheBarsFollowTheContentAndMoveIt)
{
    SUI::Scrollbar* bar = MakeBar("bar", 20, 100);
    scroll->set_barY(bar);
    Flush();
    EXPECT_NEAR(bar->get_thumbSize(), 100.0f / 300, 1e-5);
    EXPECT_FLOAT_EQ(bar->get_current(), 1) << "the content's top at the view's top";
    // Sets the bar and not the scroll rect, so the content can only move through the listener that
    // linking the bar installed.
    bar->set_current(0);
    EXPECT_NEAR(ContentY(), 200, 1e-3) << "the bar's listener moved the content's bottom to the view's";
    EXPECT_NEAR(scroll->get_normalizedY(), 0, 1e-5);

    // Pulled 30 past the top: the thumb shrinks by the overrun.
    content->set_anchoredPosition(SE::Vector2 {0, -30});
    Step(0.001f);
    scroll->LateUpdate();
    const float overrun = 30 + ContentY();
    EXPECT_NEAR(bar->get_thumbSize(), (100 - overrun) / 300, 1e-3);

    // Unlinking has to remove that listener as well, or the bar would go on moving content it no
    // longer belongs to.
    scroll->set_barY(nullptr);
    const float before = ContentY();
    bar->set_current(0.5f);
    EXPECT_EQ(ContentY(), before) << "an unlinked bar moves nothing";
}

TEST_F(ScrollRectBarsTest, WhenNeededBarsHideForContentThatFitsAndWidenTheViewBack)
{
    struct Row
    {
        const char* what;
        float contentHeight;
        SUI::BarShowMode mode;
        bool shown;
        float viewWidthDelta;
    };
    // The bar is 20 wide and the gap is 5, so a view that makes room for them is 25 narrower than
    // its parent. Content of 100 fits the view exactly and counts as not needing a bar.
    const Row rows[] = {
        {"always: shown while the axis scrolls", 100, SUI::BarShowMode::Always, true, 0},
        {"when needed, content that fits: hidden", 100, SUI::BarShowMode::WhenNeeded, false, 0},
        {"when needed, taller content: shown", 300, SUI::BarShowMode::WhenNeeded, true, 0},
        {"widening, taller content: the view gives the bar and gap their width", 300, SUI::BarShowMode::WhenNeededWidenView,
         true, -25},
        {"widening, content that fits: the view keeps its width", 100, SUI::BarShowMode::WhenNeededWidenView, false, 0},
    };
    for (const Row& row : rows)
    {
        // Each row has a scroll rect of its own, apart from the fixture's, with the viewport and
        // the bar side by side under it.
        SE::RectTransform* root = MakeRect("scroll", nullptr, 100, 100);
        SE::RectTransform* port = MakeRect("viewport", root, 100, 100);
        SE::RectTransform* inner = MakeRect("content", port, 100, row.contentHeight);
        inner->set_anchorMin(SE::Vector2 {0, 1});
        inner->set_anchorMax(SE::Vector2 {0, 1});
        inner->set_pivot(SE::Vector2 {0, 1});
        SE::RectTransform* barRect = MakeRect("bar", root, 20, 100);
        auto* bar = AddUI<SUI::Scrollbar>(barRect, "Scrollbar");
        auto* s = AddUI<SUI::ScrollRect>(root, "ScrollRect");
        s->set_contentRect(inner);
        s->set_viewportRect(port);
        s->set_barYGap(5);
        s->set_barY(bar);
        s->set_barYShow(row.mode);
        // The rebuild pass and one later frame both run before the checks, so the bar's visibility
        // and the view's size have settled.
        Flush();
        Step(0.01f);
        s->LateUpdate();
        EXPECT_EQ(bar->get_gameObject()->get_activeSelf(), row.shown) << row.what;
        if (row.mode == SUI::BarShowMode::WhenNeededWidenView)
        {
            // The view's anchors are stretched over the scroll rect in this mode, so its size
            // delta is the difference from the parent: -25 means 75 wide.
            EXPECT_FLOAT_EQ(port->get_sizeDelta().x, row.viewWidthDelta) << row.what;
            EXPECT_EQ(port->get_anchorMax(), (SE::Vector2 {1, 1})) << row.what << ": the view fills the scroll rect";
        }
        if (row.contentHeight == 100)
        {
            // All of the content is visible, 100 of 100, so the thumb fills the bar, even one that
            // is hidden.
            EXPECT_FLOAT_EQ(bar->get_thumbSize(), 1) << row.what;
        }
    }
}
