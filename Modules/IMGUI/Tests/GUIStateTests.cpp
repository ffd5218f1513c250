/*
 * Checks how a GUIState hands out control IDs, filters events for a control and moves the keyboard
 * focus, with no GUIManager involved. Tests of the IDs open a pass with Begin on a ControlIDList,
 * ask for controls through ID() and close it with EndOnGUI; the list carries IDs and rectangles
 * over to the next pass. The event filter test sets the state's fields directly instead. The ID
 * counter and the hot control are shared by all states, so some tests set them first.
 */
#include <climits>

#include "Modules/IMGUI/GUIWindows.h"
#include "Modules/IMGUI/Tests/IMGUITestSupport.h"

namespace
{
// The focus kinds: Tab stops at a keyboard control and skips a passive one.
const int32_t kKeyboard = 1, kPassive = 2;
const Rectf kRect(0, 0, 10, 10);

int32_t ID(GUIState& s, int32_t hint, int32_t focus = kPassive)
{
    return s.GetControlID(hint, focus, kRect, true);
}
}

TEST_F(GUIStateTest, ControlIDsStayStableAcrossPassesAndSkippedControls)
{
    ControlIDList list;
    GUIState& s = State();
    Begin(list, kEventLayout);
    const int32_t a = ID(s, 10), b = ID(s, 20), c = ID(s, 30);
    s.EndOnGUI();
    EXPECT_TRUE(a > 0 && b > a && c > b);

    Begin(list, kEventRepaint);
    EXPECT_EQ(ID(s, 10), a);
    EXPECT_EQ(ID(s, 20), b);
    EXPECT_EQ(ID(s, 30), c);
    s.EndOnGUI();

    // The second control is skipped: the others keep theirs.
    Begin(list, kEventMouseDown);
    // Controls are matched by hint, so leaving out 20 does not shift the ID of 30.
    EXPECT_EQ(ID(s, 10), a);
    EXPECT_EQ(ID(s, 30), c);
    // A control in a new branch gets a fresh ID from the process-wide counter.
    const int32_t d = ID(s, 40);
    EXPECT_GT(d, c);
    s.EndOnGUI();

    // A used event hands out -1 and records nothing.
    Begin(list, kEventUsed);
    // It takes no number from the counter either: the last check of this test finds the counter at
    // d + 1.
    EXPECT_EQ(ID(s, 50), -1);
    s.EndOnGUI();
    for (const ControlIDList::Entry& e : list.entries)
        EXPECT_NE(e.hint, 50);

    // Outside OnGUI the counter is used directly.
    EXPECT_EQ(s.GetControlID(10, kPassive, kRect, true), d + 1);
}

TEST_F(GUIStateTest, ControlIDCounterWrapsToOneNeverNegative)
{
    GUISharedState& shared = GetGUISharedState();
    // Two steps before the wrap: the controls get INT_MAX - 1, INT_MAX, 1 and 2. Zero is skipped
    // because it stands for no control.
    shared.nextControlID = INT_MAX - 1;
    ControlIDList list;
    GUIState& s = State();
    Begin(list, kEventLayout);
    EXPECT_EQ(ID(s, 1), INT_MAX - 1);
    EXPECT_EQ(ID(s, 2), INT_MAX);
    EXPECT_EQ(ID(s, 3), 1);
    EXPECT_EQ(ID(s, 4), 2);
    s.EndOnGUI();
}

TEST_F(GUIStateTest, RectsAreKeptOnlyForFocusableControlsOutsideLayout)
{
    ControlIDList list;
    GUIState& s = State();
    Begin(list, kEventLayout);
    ID(s, 1, kKeyboard);
    s.EndOnGUI();
    // The value -1 on all sides marks a rectangle that was not stored; positions are not settled
    // during Layout.
    EXPECT_EQ(list.entries[0].rect, Rectf(-1, -1, -1, -1));
    Begin(list, kEventRepaint);
    ID(s, 1, kKeyboard);
    ID(s, 2, kPassive);
    s.EndOnGUI();
    EXPECT_EQ(list.entries[0].rect, kRect);
    EXPECT_EQ(list.entries[1].rect, Rectf(-1, -1, -1, -1));
    EXPECT_EQ(list.firstFocusableEver, list.entries[0].id);
}

TEST_F(GUIStateTest, KeyboardControlHotControlAndChangedFlag)
{
    GUIState& s = State();
    s.SetKeyboardControl(-1);
    EXPECT_EQ(s.keyboardControl, 0);
    s.SetKeyboardControl(7);
    EXPECT_EQ(s.keyboardControl, 7);

    SetHotControl(5);
    SetHotControl(0);
    EXPECT_EQ(GetHotControl(), 0);
    s.SetChanged(true);
    s.SetChanged(true);
    s.SetChanged(false);
    // Taking and releasing the hot control each make one call. Setting changed to true reports
    // each time, even when it was already true, and setting it to false reports nothing.
    EXPECT_EQ(calls, (std::vector<std::string>{"TakeCapture", "RemoveCapture", "MarkGUIChanged", "MarkGUIChanged"}));
}

TEST_F(GUIStateTest, EventTypeFilters)
{
    struct Case
    {
        int32_t enabled;
        bool inside;
        int32_t hot;
        int32_t keyboard;
        int32_t control;
        int32_t type;
        int32_t expected;
    };
    // Being disabled wins even over holding the hot control. With hot control 7 and the mouse
    // outside, control 8 loses the drag but still gets a key down if it has the keyboard focus,
    // and Repaint passes regardless.
    const Case cases[] = {
        {0, true, 0, 0, 1, kEventLayout, kEventLayout},
        {0, true, 0, 0, 1, kEventMouseDown, kEventIgnore},
        {0, true, 0, 0, 1, kEventDragUpdated, kEventIgnore},
        {1, false, 0, 0, 1, kEventMouseDown, kEventIgnore},
        {1, false, 0, 0, 1, kEventMouseDrag, kEventMouseDrag},
        {1, false, 0, 0, 1, 17, 17},
        {1, true, 0, 0, 1, kEventMouseDown, kEventMouseDown},
        // Hot control 7 with the mouse outside the visible area.
        {1, false, 7, 0, 7, kEventMouseDrag, kEventMouseDrag},
        {1, false, 7, 0, 8, kEventMouseDrag, kEventIgnore},
        {0, false, 7, 0, 7, kEventMouseDrag, kEventIgnore},
        {1, false, 7, 8, 8, kEventKeyDown, kEventKeyDown},
        {1, false, 7, 9, 8, kEventKeyDown, kEventIgnore},
        {1, false, 7, 0, 8, kEventRepaint, kEventRepaint},
        {1, false, 7, 0, 8, 22, 22},
    };
    GUIState& s = State();
    for (const Case& c : cases)
    {
        s.onGUI.enabled = c.enabled;
        // The clip state stores the flag as an integer, with -1 for inside.
        s.m_CanvasGUIState.m_GUIClipState.mouseInside = c.inside ? -1 : 0;
        GetGUISharedState().hotControl = c.hot;
        s.keyboardControl = c.keyboard;
        GUIEvent e;
        e.type = c.type;
        EXPECT_EQ(s.GetEventTypeForControl(e, c.control), c.expected)
            << "enabled " << c.enabled << " inside " << c.inside << " hot " << c.hot << " type " << c.type;
    }
}

TEST_F(GUIStateTest, TabMovesThroughFocusableControlsAndWraps)
{
    GUIState& s = State();
    ControlIDList first, empty, last;
    // Runs a whole pass with the given number of focusable controls, each followed by a passive
    // one.
    auto pass = [&](ControlIDList& list, int32_t controls) {
        Begin(list, kEventKeyDown);
        for (int32_t i = 0; i < controls; ++i)
        {
            ID(s, 100 + i, kKeyboard);
            ID(s, 200 + i, kPassive);
        }
        s.EndOnGUI();
    };
    // Assign IDs first.
    pass(first, 2);
    pass(empty, 0);
    pass(last, 2);
    // Focusable and passive controls alternate, so entries 0 and 2 are the focusable ones.
    const int32_t a0 = first.entries[0].id, a1 = first.entries[2].id;
    const int32_t c0 = last.entries[0].id, c1 = last.entries[2].id;
    const std::vector<ControlIDList*> lists = {&first, &empty, &last};

    struct Case
    {
        int32_t keyboard;
        bool forward;
        int32_t expected;
    };
    const Case cases[] = {
        {a0, true, a1},
        {a1, true, c0},  // across the list without focusable controls
        {c1, true, a0},  // wraps to the first list
        {c0, false, a1},
        {a0, false, c1}, // wraps backwards
        {0, true, a0},
        {0, false, c1},
    };
    for (const Case& c : cases)
    {
        // Set before the passes run, because NextKeyboardControl is given only the lists and
        // relies on what the passes recorded in them.
        s.keyboardControl = c.keyboard;
        for (ControlIDList* l : lists)
            pass(*l, l == &empty ? 0 : 2);
        EXPECT_EQ(NextKeyboardControl(lists, c.forward), c.expected) << c.keyboard << " " << c.forward;
    }

    ControlIDList none;
    pass(none, 0);
    // With nothing to focus the answer is 0 in both directions.
    EXPECT_EQ(NextKeyboardControl({&none}, true), 0);
    EXPECT_EQ(NextKeyboardControl({&none}, false), 0);
}

TEST_F(GUIStateTest, NamedControlsTakeFocusByName)
{
    GUIState& s = State();
    ControlIDList list;
    Begin(list, kEventLayout);
    s.SetNameOfNextControl("name");
    const int32_t id = ID(s, 1, kKeyboard);
    // A second name for the same control replaces the first.
    s.EndOnGUI();
    Begin(list, kEventRepaint);
    s.SetNameOfNextControl("other");
    EXPECT_EQ(ID(s, 1, kKeyboard), id);
    s.EndOnGUI();
    EXPECT_EQ(s.namedControls.count("name"), 0u);

    s.FocusKeyboardControl("other");
    EXPECT_EQ(s.keyboardControl, id);
    // An unknown name clears the focus; it does not leave it where it was.
    s.FocusKeyboardControl("missing");
    EXPECT_EQ(s.keyboardControl, 0);
}
