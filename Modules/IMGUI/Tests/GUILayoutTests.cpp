// Automatic layout through whole passes: the layout event records, the pass
// end lays out, and the later events read the same rectangles back.
#include "Modules/IMGUI/GUIStyle.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/Scripting/ScriptingInternalCalls.h"
#include "ScriptAPI/CoreModule/CoreModule.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"
#include "ScriptAPI/IMGUIModule/IMGUIModule.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"

namespace SE = SedgeEngine;

namespace
{
// Runs layout calls against a real script runtime, one event at a time. A test calls Next for each
// event and repeats the same GUI calls after it, because later events match their requests to the
// recorded ones by order. The end of a pass is not automatic here: tests call LayoutTopLevel or
// LayoutFreeGroups themselves after the layout event.
class GUILayoutTest : public GUIStateTest
{
protected:
    static void SetUpTestSuite()
    {
        // Runs once for the whole suite. The runtime comes up before the module images are created
        // in it, and the core module is registered ahead of the two others.
        sr::Initialize();
        SE::RegisterCoreModule(sr::GetOrCreateImage(SE::kCoreModuleAssembly));
        SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
        SE::RegisterIMGUIModule(sr::GetOrCreateImage(SE::kIMGUIModuleAssembly));
        RegisterBuildInternalCalls();
    }
    void SetUp() override
    {
        GUIStateTest::SetUp();
        gameobject_test::EnsureEngine();
        // The caches are static, so trees left by an earlier test would otherwise be read as this
        // test's layout. TearDown clears them again for the next one.
        SE::GUILayoutUtility::ClearCaches();
        // Next writes through Event::get_current, so an event must be current before a test starts
        // its first pass.
        SE::Event::Internal_MakeMasterEventCurrent(0);
        State().Clip().BeginEvent(State().Event());
        State().BeginOnGUI(list);
        skin = sr::New<SE::GUISkin>();
        skin->Apply();
        SE::GUI::currentSkin = skin;
    }
    void TearDown() override
    {
        // Undoes SetUp: the callback is closed, the state points at its own event again, and the
        // static skin pointer is dropped so that it does not carry over into another test.
        State().EndOnGUI();
        State().SetEvent(&State().ownEvent);
        SE::GUI::currentSkin = nullptr;
        SE::GUILayoutUtility::ClearCaches();
        GUIStateTest::TearDown();
    }
    // Starts the next event of the pass for callback 1.
    void Next(int32_t type, Vector2f mouse = Vector2f(0, 0))
    {
        // m_Ptr leads to the native record behind the script event, so the type and position set
        // here are what the GUI calls after Next see. They are set before BeginEvent, which takes
        // the event as its starting point.
        GUIEvent& e = *static_cast<GUIEvent*>(SE::Event::get_current()->m_Ptr);
        e.type = type;
        e.mousePosition = mouse;
        State().Clip().BeginEvent(e);
        State().BeginOnGUI(list);
        // BeginOnGUI runs again for each event with no EndOnGUI in between. Setting the depth back
        // to 1 keeps the single EndOnGUI in TearDown in balance however many events a test uses.
        State().m_OnGUIDepth = 1;
        // The id is the same each time, so a repaint finds the tree that the layout event
        // recorded.
        SE::GUILayoutUtility::BeginLayoutPass(1);
    }
    // A style that measures w x h whatever it shows, with the given margins.
    static SE::GUIStyle* Sized(float w, float h, int32_t margin = 0)
    {
        auto* style = sr::New<SE::GUIStyle>();
        ::GUIStyle& native = *static_cast<::GUIStyle*>(style->m_Ptr);
        // The fixed size is written straight into the native style, which is why the shown content
        // has no influence on the measured size.
        native.m_FixedWidth = w;
        native.m_FixedHeight = h;
        // The margin object writes through to its style, so there is no need to assign it back.
        SE::RectOffset* m = style->get_margin();
        m->set_left(margin);
        m->set_right(margin);
        m->set_top(margin);
        m->set_bottom(margin);
        return style;
    }
    // The newest entry of the group that is open now. Call it before the group ends, since
    // topLevel then moves to the parent, and only after something was recorded: with an empty list
    // the index would be -1.
    static SE::GUILayoutEntry* LastEntry()
    {
        auto* entries = SE::GUILayoutUtility::current->topLevel->entries;
        return entries->get_Item(entries->get_Count() - 1);
    }

    ControlIDList list;
    SE::GUISkin* skin = nullptr;
};

// Asks for a rectangle with empty content and no options, so its size comes from the style alone.
SE::Rect Request(SE::GUIStyle* style)
{
    return SE::GUILayoutUtility::GetRect(SE::GUIContent::none, style, nullptr);
}
}

TEST_F(GUILayoutTest, FlexibleSpacePushesTheNextControlToTheFarEdge)
{
    SE::GUIStyle* button = Sized(30, 20);
    SE::Rect first{}, second{};
    // Both rectangles are overwritten in each round, so the checks after the loop see the repaint
    // values.
    for (int32_t type : {kEventLayout, kEventRepaint})
    {
        Next(type);
        SE::GUILayout::BeginArea(SE::Rect{10, 5, 200, 100});
        SE::GUILayout::BeginHorizontal(nullptr);
        first = Request(button);
        SE::GUILayout::FlexibleSpace();
        second = Request(button);
        SE::GUILayout::EndHorizontal();
        SE::GUILayout::EndArea();
        if (type == kEventLayout)
        {
            // Areas are kept in the windows group, apart from the callback's own tree, so it is
            // LayoutFreeGroups that must run before the repaint reads positions.
            EXPECT_EQ(first.m_Width, 1.0f);  // the layout event only records
            SE::GUILayoutUtility::LayoutFreeGroups(SE::GUILayoutUtility::current->windows);
        }
    }
    // Areas lay their children out from their own origin.
    EXPECT_EQ(first.m_XMin, 0.0f);
    EXPECT_EQ(first.m_Width, 30.0f);
    // The area is 200 wide and both buttons are 30. The flexible space takes the remaining 140,
    // which puts the second button at 30 + 140 = 170.
    EXPECT_EQ(second.m_XMin, 170.0f);
    EXPECT_EQ(second.m_Width, 30.0f);
    EXPECT_EQ(second.m_Height, 20.0f);
}

TEST_F(GUILayoutTest, SpaceRunsAlongItsGroup)
{
    struct Case
    {
        bool vertical;
        float width, height;
    };
    // The 10 units count as height in a vertical group and as width in a horizontal one, with 0 on
    // the other axis.
    for (const Case& c : {Case{true, 0, 10}, Case{false, 10, 0}})
    {
        Next(kEventLayout);
        if (c.vertical)
            SE::GUILayout::BeginVertical(nullptr);
        else
            SE::GUILayout::BeginHorizontal(nullptr);
        SE::GUILayout::Space(10);
        // Fetched while the group is still open; after EndGroup, LastEntry would look in the
        // parent.
        SE::GUILayoutEntry* space = LastEntry();
        SE::GUILayoutUtility::EndGroup();
        EXPECT_EQ(space->minWidth, c.width);
        EXPECT_EQ(space->maxWidth, c.width);
        EXPECT_EQ(space->minHeight, c.height);
        EXPECT_EQ(space->maxHeight, c.height);
        // A space keeps out of margin collapsing and does not stretch, so it stays exactly as long
        // as asked.
        EXPECT_FALSE(space->consideredForMargin);
        EXPECT_EQ(space->stretchWidth, 0);
    }
}

TEST_F(GUILayoutTest, FixedToolbarIsWidestContentTimesCountPlusGaps)
{
    SE::GUIStyle* style = Sized(30, 18, 4);
    auto* contents = sr::Array<SE::GUIContent*>::New(3);
    for (int32_t i = 0; i < 3; ++i)
        (*contents)[i] = sr::New<SE::GUIContent>(sr::Str("x"));
    struct Case
    {
        SE::GUI::ToolbarButtonSize size;
        float width;
    };
    // The width is 3 * 30 for the buttons plus 3 * 4 for margins, so the last button's margin
    // counts too: 102. Fitting to contents gives the same total because the buttons are equally
    // wide. A size mode outside the enum yields width 0 but still the full height.
    for (const Case& c : {Case{SE::GUI::ToolbarButtonSize::Fixed, 102}, Case{SE::GUI::ToolbarButtonSize::FitToContents, 102},
             Case{SE::GUI::ToolbarButtonSize(7), 0}})
    {
        SE::Vector2 size = SE::GUILayout::ToolbarSize(contents, style, c.size);
        EXPECT_EQ(size.x, c.width);
        EXPECT_EQ(size.y, 18.0f);
    }
}

TEST_F(GUILayoutTest, FittingScrollViewNeedsNoBars)
{
    struct Case
    {
        float content;
        bool horizontalBar;
    };
    // The view is 200 wide. Content of 50 fits, and the client width is widened to 200; content of
    // 500 needs the horizontal bar, and the client width becomes 500 while the view itself stays
    // at 200. The height of 20 fits within 100 both times.
    for (const Case& c : {Case{50, false}, Case{500, true}})
    {
        SE::GUIStyle* item = Sized(c.content, 20);
        Next(kEventLayout);
        SE::GUILayout::BeginArea(SE::Rect{0, 0, 200, 100});
        SE::GUILayout::BeginScrollView(SE::Vector2{0, 0}, nullptr);
        // Between begin and end the open group is the scroll group itself. The pointer is kept
        // because topLevel changes once the view ends, while the bar flags are checked after the
        // layout has run.
        auto* view = static_cast<SE::GUIScrollGroup*>(SE::GUILayoutUtility::current->topLevel);
        Request(item);
        SE::GUILayout::EndScrollView();
        SE::GUILayout::EndArea();
        SE::GUILayoutUtility::LayoutFreeGroups(SE::GUILayoutUtility::current->windows);
        EXPECT_EQ(view->needsHorizontalScrollbar, c.horizontalBar) << c.content;
        EXPECT_FALSE(view->needsVerticalScrollbar) << c.content;
        EXPECT_EQ(view->rect.m_Width, 200.0f) << c.content;
        EXPECT_EQ(view->clientWidth, std::max(200.0f, c.content)) << c.content;
    }
}

TEST_F(GUILayoutTest, MismatchedLaterEventsRaiseAndStrayEndsOnlyLog)
{
    SE::GUIStyle* button = Sized(30, 20);
    Next(kEventLayout);
    Request(button);
    Next(kEventRepaint);
    Request(button);
    // The layout event recorded one control, so the second request of the repaint has no entry to
    // read and raises instead of returning a made-up rectangle.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { Request(button); }));

    // A new layout event starts the recording afresh, so the failed repaint above does not affect
    // this part.
    Next(kEventLayout);
    Request(button);
    Next(kEventRepaint);
    // A group where the layout event recorded a control.
    EXPECT_TRUE(Raises<System::ArgumentException>([&] { SE::GUILayout::BeginVertical(nullptr); }));

    // Used events neither record nor read.
    Next(kEventUsed);
    // Width 1 is the same placeholder that the layout event hands out.
    SE::Rect r = Request(button);
    EXPECT_EQ(r.m_Width, 1.0f);

    LogCapture log;
    Next(kEventLayout);
    // Emptying the group stack by hand produces the state that one end call too many would meet.
    // EndGroup and EndArea both have to survive it with a log entry and no exception.
    SE::GUILayoutUtility::current->layoutGroups->Clear();
    SE::GUILayoutUtility::EndGroup();
    EXPECT_TRUE(log.Contains("EndGroup was called with no group open"));
    SE::GUILayout::EndArea();
    EXPECT_TRUE(log.Contains("EndArea was called with no area open"));
    // A type that is not a layout group is refused with an exception.
    EXPECT_TRUE(Raises<System::ArgumentException>(
        [&] { SE::GUILayoutUtility::CreateGroupOfType(sr::TypeObjectOf(sr::ClassOf<SE::GUIContent>())); }));
}

TEST_F(GUILayoutTest, LayoutWindowTakesItsSettingsOnlyInTheLayoutEvent)
{
    SE::GUIStyle* style = Sized(0, 0, 3);
    auto* options = SE::LayoutOptions::New(1);
    (*options)[0] = SE::GUILayout::MinWidth(120);
    auto* window = sr::New<SE::LayoutedWindow>(nullptr, SE::Rect{5, 6, 100, 50}, options, style);
    Next(kEventLayout);
    SE::GUILayoutUtility::BeginWindowLayout(9, SE::GUIStyle::get_none(), nullptr);
    window->DoWindow(9);
    SE::GUILayoutGroup* top = SE::GUILayoutUtility::current->topLevel;
    // The window's settings reach the tree root from three sources: the minimum width of 120 from
    // the options, although the rectangle is 100 wide, the position from the rectangle, and the
    // margin of 3 from the style.
    EXPECT_TRUE(top->isWindow);
    EXPECT_EQ(top->windowID, 9);
    EXPECT_EQ(top->get_style(), style);
    EXPECT_EQ(top->minWidth, 120.0f);
    EXPECT_EQ(top->rect.m_XMin, 5.0f);
    EXPECT_EQ(top->get_marginLeft(), 3);

    Next(kEventRepaint);
    SE::GUILayoutUtility::BeginWindowLayout(9, SE::GUIStyle::get_none(), nullptr);
    SE::GUILayoutGroup* again = SE::GUILayoutUtility::current->topLevel;
    // Two marks are planted before the repaint. The cursor must be rewound to 0 so that entries
    // are read from the start, while isWindow must stay false, which shows that the settings are
    // not applied a second time.
    again->cursor = 4;
    again->isWindow = false;
    window->DoWindow(9);
    EXPECT_EQ(again, top);
    EXPECT_EQ(again->cursor, 0);
    EXPECT_FALSE(again->isWindow);
}

TEST_F(GUILayoutTest, PassEndLaysTheCallbackTreeOutAndLaterEventsReadIt)
{
    SE::GUIStyle* button = Sized(40, 20, 4);
    SE::Rect rects[3] = {};
    for (int32_t type : {kEventLayout, kEventRepaint})
    {
        Next(type);
        rects[0] = Request(button);
        SE::GUILayout::BeginHorizontal(nullptr);
        rects[1] = Request(button);
        rects[2] = Request(button);
        SE::GUILayout::EndHorizontal();
        // These controls sit in the callback's own tree, so LayoutTopLevel does the work here and
        // not LayoutFreeGroups.
        if (type == kEventLayout)
            SE::GUILayoutUtility::LayoutTopLevel();
    }
    // Margins of 4 collapse between neighbours; the outer ones pass to the unstyled top level.
    const float expected[3][2] = {{0, 0}, {0, 24}, {44, 24}};
    // The row starts below the first button and one shared margin, 20 + 4 = 24. Its second button
    // follows at 40 + 4 = 44.
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ(rects[i].m_XMin, expected[i][0]) << i;
        EXPECT_EQ(rects[i].m_YMin, expected[i][1]) << i;
        EXPECT_EQ(rects[i].m_Width, 40.0f) << i;
        EXPECT_EQ(rects[i].m_Height, 20.0f) << i;
    }
}

TEST_F(GUILayoutTest, WindowDelegateLaysOutTheWindowTreeInTheLayoutEvent)
{
    SE::GUIStyle* button = Sized(40, 20);
    SE::GUISkin* windowSkin = sr::New<SE::GUISkin>(SE::ScriptConstruct{});
    SE::GUISkin* previousSkin = SE::GUI::currentSkin;
    SE::GUI::currentSkin = sr::New<SE::GUISkin>(SE::ScriptConstruct{});  // a live skin to come back to
    SE::Rect seen{};
    // The delegate holds a plain pointer to a local, so it may run only while this test is on the
    // stack.
    SE::Rect* seenPtr = &seen;
    auto* func = System::Action<int32_t>::FromLambda([seenPtr, button](int32_t) { *seenPtr = Request(button); });
    struct Case
    {
        int32_t forceRect;
        float width;
    };
    // A forced rectangle fixes the window tree's size; without one the tree keeps its empty limits.
    for (const Case& c : {Case{1, 300}, Case{0, 0}})
    {
        for (int32_t type : {kEventLayout, kEventRepaint})
        {
            Next(type);
            try
            {
                // The call lays out the window's tree itself during the layout event, so this test
                // has no separate layout step. Script exceptions are caught around it to report
                // their type and message.
                SE::GUI::CallWindowDelegate(func, 7, 1, windowSkin, c.forceRect, 300, 200, SE::GUIStyle::get_none());
            }
            catch (const sr::ScriptException& e)
            {
                FAIL() << sr::ToUtf8(e.Object()->GetType()->get_FullName()) << " " << sr::ToUtf8(e.Object()->get_Message());
            }
        }
        // Fetches the tree cached for window 7 to check its final size: 300 when the rectangle is
        // forced, 0 otherwise. The button keeps its fixed 40 x 20 in both cases.
        SE::GUILayoutGroup* top = SE::GUILayoutUtility::SelectLayoutCache(7, true)->topLevel;
        EXPECT_EQ(top->windowID, 7);
        EXPECT_EQ(top->rect.m_Width, c.width) << c.forceRect;
        EXPECT_EQ(seen.m_Width, 40.0f) << c.forceRect;
        EXPECT_EQ(seen.m_Height, 20.0f) << c.forceRect;
    }
    // Skins made by script keep their native objects until destroyed.
    SE::Object::DestroyImmediate(windowSkin);
    // The skin destroyed here is still the current one, so no GUI call may come before the next
    // line restores the previous skin.
    SE::Object::DestroyImmediate(SE::GUI::currentSkin);
    SE::GUI::currentSkin = previousSkin;
}

TEST_F(GUILayoutTest, LaidOutButtonAnswersClicksAtItsComputedPlace)
{
    SE::GUIStyle* button = Sized(40, 20);
    struct Case
    {
        Vector2f at;
        bool clicked;
    };
    // The second button sits at x 40..80 of the area at (100, 50).
    const Case cases[] = {{Vector2f(150, 60), true}, {Vector2f(110, 60), false}};
    for (const Case& c : cases)
    {
        bool result = false;
        // A click needs a press and a release, and each mouse event reads its rectangles from the
        // layout event just before it.
        for (int32_t type : {kEventLayout, kEventMouseDown, kEventLayout, kEventMouseUp})
        {
            Next(type, c.at);
            SE::GUILayout::BeginArea(SE::Rect{100, 50, 200, 100});
            SE::GUILayout::BeginHorizontal(nullptr);
            SE::GUILayout::Button(sr::Str("a"), button, nullptr);
            // The area starts at (100, 50), so the mouse at (150, 60) is local (50, 10), inside
            // the second button. At (110, 60) it is local (10, 10), which hits the first button
            // and leaves this one unclicked.
            bool clicked = SE::GUILayout::Button(sr::Str("b"), button, nullptr);
            SE::GUILayout::EndHorizontal();
            SE::GUILayout::EndArea();
            if (type == kEventLayout)
                SE::GUILayoutUtility::LayoutFreeGroups(SE::GUILayoutUtility::current->windows);
            // The answer of the release event is the one kept, since that is where a click
            // completes.
            if (type == kEventMouseUp)
                result = clicked;
        }
        EXPECT_EQ(result, c.clicked) << c.at.x;
    }
}
