// Buttons, toggles and groups, sliders and scrollbars on real UI objects:
// click and submit, group rules, value clamping and rounding, the anchors that
// show a value, drags and presses on the track, keyboard moves, and paging
// that stays within 0..1.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Slider.h"
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "Packages/UI/Controls/Toggle.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;
namespace ES = SedgeEngine::EventSystems;

namespace UIValueTest
{
// What the listeners heard, in call order, shared by the controls of a test and emptied in SetUp.
std::vector<std::string> g_Events;

// A concrete graphic for the buttons, whose renderer colour shows the pressed flash.
struct Plain : SUI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

void Register(sr::Image* image)
{
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Plain, SUI::Graphic>(image, "UIValueTest", "Plain");
}
}  // namespace UIValueTest

namespace
{
using UIValueTest::g_Events;
constexpr const char* kDll = "UIValueTest.dll";

class UIValueControls : public UIControlsTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly(kDll, &UIValueTest::Register)); }
    void SetUp() override
    {
        m_Assembly = kDll;
        UIControlsTest::SetUp();
        g_Events.clear();
        MakeCanvas();
    }
    // Adds a control from the UI assembly. The class is looked up by name, so the name passed must
    // match T.
    template<class T>
    T* Control(GameObject& go, const char* name)
    {
        return Add<T>(go, SUI::kUIAssembly, "SedgeEngine.UI", name);
    }
    SUI::Button* MakeButton(const char* name)
    {
        GameObject& go = MakeUIObject(name);
        Add<UIValueTest::Plain>(go, kDll, "UIValueTest", "Plain");
        auto* button = Control<SUI::Button>(go, "Button");
        // Adding to the button's own event means later listeners run after this one, which the
        // submit test relies on to count a click that then disables the button.
        button->get_onClick()->AddListener(SE::Events::EventAction<>::FromLambda([] { g_Events.push_back("click"); }));
        return button;
    }
    SUI::Toggle* MakeToggle(const char* name, SUI::ToggleGroup* group)
    {
        GameObject& go = MakeUIObject(name);
        auto* toggle = Control<SUI::Toggle>(go, "Toggle");
        // The group is joined before the listener is added, so anything that joining changes is
        // not recorded.
        toggle->set_ownerGroup(group);
        std::string tag = name;
        // An entry reads as the object's name followed by on or off, such as "a on". The name is
        // read when the event fires.
        toggle->get_onValueChanged()->AddListener(SE::Events::EventAction<bool>::FromLambda(
            [toggle](bool on) { g_Events.push_back(sr::ToUtf8(toggle->get_name()) + (on ? " on" : " off")); }));
        return toggle;
    }
    // A 200 x 20 slider at the canvas origin with its fill and handle areas covering it.
    SUI::Slider* MakeSlider()
    {
        GameObject& go = MakeUIObject("slider", 200, 20);
        GameObject& fillArea = MakeUIObject("fill area", 200, 20, &go);
        // The fill has no size of its own, so its rectangle is exactly what its anchors span.
        GameObject& fill = MakeUIObject("fill", 0, 0, &fillArea);
        GameObject& knobArea = MakeUIObject("handle area", 200, 20, &go);
        GameObject& knob = MakeUIObject("handle", 20, 20, &knobArea);
        // A centred pivot puts the middle of the 20 wide handle on its anchor, which the grab
        // offsets in the press test count on.
        static_cast<UI::RectTransform*>(knob.QueryTransform())->SetPivot(Vector2f(0.5f, 0.5f));
        auto* slider = Control<SUI::Slider>(go, "Slider");
        slider->set_fillTarget(static_cast<SE::RectTransform*>(Wrap(fill)->get_transform()));
        slider->set_knobTarget(static_cast<SE::RectTransform*>(Wrap(knob)->get_transform()));
        // The listener comes last, so that setting up the targets leaves no entries. Values are
        // recorded as std::to_string text, and expected values are built the same way.
        slider->get_onValueChanged()->AddListener(
            SE::Events::EventAction<float>::FromLambda([](float v) { g_Events.push_back(std::to_string(v)); }));
        return slider;
    }
    // A 200 x 20 rightward scrollbar; its handle's anchors follow the value.
    SUI::Scrollbar* MakeScrollbar()
    {
        GameObject& go = MakeUIObject("scrollbar", 200, 20);
        GameObject& track = MakeUIObject("track", 200, 20, &go);
        // With no size of its own the handle covers exactly the part of the track between its
        // anchors.
        GameObject& knob = MakeUIObject("handle", 0, 0, &track);
        auto* bar = Control<SUI::Scrollbar>(go, "Scrollbar");
        bar->set_knobTarget(static_cast<SE::RectTransform*>(Wrap(knob)->get_transform()));
        bar->get_onValueChanged()->AddListener(
            SE::Events::EventAction<float>::FromLambda([](float v) { g_Events.push_back(std::to_string(v)); }));
        return bar;
    }
    // Builds a pointer event at a screen point. The sliders and scrollbars made here start at x =
    // 0 and are 200 wide, so x / 200 is the position along the track.
    static ES::PointerEventRecord* Pointer(float x, float y, ES::PointerButton button = ES::PointerButton::Left)
    {
        auto* record = sr::New<ES::PointerEventRecord>(nullptr);
        record->buttonKind = button;
        record->screenPoint = SE::Vector2{x, y};
        return record;
    }
    static GameObject& Native(SE::Component* c)
    {
        return *static_cast<GameObject*>(Object::IDToPointer(c->get_gameObject()->GetInstanceID()));
    }
    // The record carries no event system. Moves that change a value do not need one, since they
    // leave the selection alone.
    static ES::AxisEventRecord* Move(ES::AxisDirection heading)
    {
        auto* record = sr::New<ES::AxisEventRecord>(nullptr);
        record->m_MoveHeading = heading;
        return record;
    }
};
}  // namespace

TEST_F(UIValueControls, ButtonsClickOnTheLeftButtonAndASubmitFlashesPressedInUnscaledTime)
{
    SUI::Button* button = MakeButton("button");
    SUI::StateColors c = button->get_stateColors();
    c.m_FadeSeconds = 0.1f;
    button->set_stateColors(c);
    button->ReceiveClick(Pointer(0, 0, ES::PointerButton::Right));
    EXPECT_TRUE(g_Events.empty());
    button->ReceiveClick(Pointer(0, 0));
    EXPECT_EQ(g_Events, (std::vector<std::string>{"click"}));

    // With scaled time stopped, the flash can end only if it counts unscaled time.
    SetTimeScale(0.0f);
    Frame(0.05f);
    // A submit clicks first, then shows Pressed for the fade time. The fade covers 0.05 of its 0.1
    // s at once and the rest in the next frame, so the full pressed colour is there after one
    // frame.
    button->ReceiveSubmit(sr::New<ES::EventRecordBase>());
    EXPECT_EQ(g_Events.size(), 2u);
    SE::CanvasRenderer* renderer = button->get_stateGraphic()->get_canvasRenderer();
    Frame(0.05f);
    EXPECT_FLOAT_EQ(renderer->GetColor().r, c.m_Pressed.r) << "pressed is shown while the fade time runs";
    // Another 0.2 s covers what is left of the flash and the 0.1 s fade back to normal.
    for (int i = 0; i < 4; ++i)
        Frame(0.05f);
    EXPECT_FLOAT_EQ(renderer->GetColor().r, c.m_Normal.r) << "then the current state, with time paused";

    // A listener that disables the button prevents the flash.
    button->get_onClick()->AddListener(SE::Events::EventAction<>::FromLambda([button] { button->set_acceptsInput(false); }));
    button->ReceiveSubmit(sr::New<ES::EventRecordBase>());
    EXPECT_EQ(g_Events.size(), 3u);
    button->ReceiveSubmit(sr::New<ES::EventRecordBase>());
    EXPECT_EQ(g_Events.size(), 3u) << "a button that is not usable ignores submits";
}

TEST_F(UIValueControls, AGroupKeepsOneMemberOnUnlessItAllowsNone)
{
    GameObject& host = MakeUIObject("group");
    auto* group = Control<SUI::ToggleGroup>(host, "ToggleGroup");
    SUI::Toggle* a = MakeToggle("a", group);
    SUI::Toggle* b = MakeToggle("b", group);
    SUI::Toggle* c = MakeToggle("c", group);
    // All three members start off, which a group that needs one does not accept. The repair picks
    // the first, and whatever it reports is cleared before the steps.
    group->RepairState();
    EXPECT_TRUE(a->get_switchedOn()) << "a group that needs one switches its first member on";
    g_Events.clear();

    struct Step
    {
        SUI::Toggle* toggle;
        bool allowNone;
        std::vector<std::string> events;
        std::vector<bool> on;
    };
    // The steps build on each other, each starting from the state the last one left. In the
    // second, a is switched off before b reports that it is on, so the order of the events matters
    // as well as their content.
    const Step steps[] = {
        {a, false, {"a on"}, {true, false, false}},           // the only-on member stays on and still notifies
        {b, false, {"a off", "b on"}, {false, true, false}},  // switching b on switches a off
        {b, true, {"b off"}, {false, false, false}},          // allowed: none on
        {c, true, {"c on"}, {false, false, true}},
    };
    for (const Step& s : steps)
    {
        g_Events.clear();
        // The setting must be in place before the click, because the click asks the group whether
        // the last member may go off.
        group->set_allowNoneOn(s.allowNone);
        s.toggle->ReceiveClick(Pointer(0, 0));
        EXPECT_EQ(g_Events, s.events);
        EXPECT_EQ((std::vector<bool>{a->get_switchedOn(), b->get_switchedOn(), c->get_switchedOn()}), s.on);
    }

    // Without notification nobody hears of it.
    g_Events.clear();
    // The last step left c on. Switching a on silently still makes the group switch c off, and
    // that change is silent too.
    a->SetWithoutNotify(true);
    EXPECT_TRUE(g_Events.empty());
    EXPECT_FALSE(c->get_switchedOn());

    // All off even in a group that needs one, and the setting comes back.
    group->set_allowNoneOn(false);
    // Switching all off goes past the rule that one member must stay on. The setting has to read
    // false again afterwards, or the group would stop enforcing it.
    group->SwitchAllOff(false);
    EXPECT_FALSE(group->AnyOn());
    EXPECT_FALSE(group->get_allowNoneOn());

    // Moved to another group: the first no longer touches it.
    GameObject& otherHost = MakeUIObject("other group");
    auto* other = Control<SUI::ToggleGroup>(otherHost, "ToggleGroup");
    other->set_allowNoneOn(true);
    // With c in the other group, switching b on must leave c on. Both are on at once because each
    // group looks at its own members.
    c->set_ownerGroup(other);
    c->set_switchedOn(true);
    b->set_switchedOn(true);
    EXPECT_TRUE(c->get_switchedOn());
    EXPECT_FALSE(group->m_Members->Contains(c));

    // A toggle that is not a member is refused before anything changes.
    try
    {
        group->OnMemberSwitchedOn(c, true);
        // Reached only if the call did not throw, so a missing exception is a failure and not a
        // silent pass.
        ADD_FAILURE() << "a stranger was accepted";
    }
    catch (const sr::ScriptException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentException>());
    }
    // Still on, because membership is checked before the other members are switched off.
    EXPECT_TRUE(b->get_switchedOn());
}

TEST_F(UIValueControls, SliderValuesClampAndWholeNumbersRoundHalfToEven)
{
    SUI::Slider* slider = MakeSlider();
    slider->set_high(10.0f);
    slider->set_integersOnly(true);
    EXPECT_EQ(slider->get_stepAmount(), 1.0f);
    struct Case
    {
        float input, stored;
    };
    // Ties go to the even neighbour: 2.5 becomes 2 and 3.5 becomes 4, while 4.49 is no tie and
    // becomes 4. The inputs -3 and 12 stop at the bounds 0 and 10.
    for (const Case& c : {Case{2.5f, 2}, Case{3.5f, 4}, Case{-3, 0}, Case{12, 10}, Case{4.49f, 4}})
    {
        slider->set_current(c.input);
        EXPECT_EQ(slider->get_current(), c.stored) << c.input;
    }
    slider->set_current(10.0f);
    g_Events.clear();
    // The input 10.2 clamps to the 10 already stored, and the event follows the stored value, not
    // the input.
    slider->set_current(10.2f);
    EXPECT_TRUE(g_Events.empty()) << "the clamped value did not move";

    // Equal bounds: fraction 0 and the handle at the start.
    slider->set_low(10.0f);
    EXPECT_EQ(slider->get_fraction(), 0.0f);
    EXPECT_EQ(slider->get_knobTarget()->get_anchorMin().x, 0.0f);
}

TEST_F(UIValueControls, SliderAnchorsFollowTheFractionInEachDirection)
{
    SUI::Slider* slider = MakeSlider();
    struct Case
    {
        SUI::TravelDirection direction;
        SE::Vector2 fillMin, fillMax;
        float knob;
    };
    // The fraction is 0.25 in each row. The reversed directions measure from the far end, so the
    // handle sits at 1 - 0.25 = 0.75 and the fill spans 0.75 to 1. Across the axis the fill keeps
    // the full 0 to 1.
    const Case cases[] = {
        {SUI::TravelDirection::Rightward, {0, 0}, {0.25f, 1}, 0.25f},
        {SUI::TravelDirection::Leftward, {0.75f, 0}, {1, 1}, 0.75f},
        {SUI::TravelDirection::Upward, {0, 0}, {1, 0.25f}, 0.25f},
        {SUI::TravelDirection::Downward, {0, 0.75f}, {1, 1}, 0.75f},
    };
    slider->set_fraction(0.25f);
    for (const Case& c : cases)
    {
        // The setter changes which anchors show the value but not the value, so one fraction
        // serves all four rows.
        slider->set_direction(c.direction);
        SE::RectTransform* fill = slider->get_fillTarget();
        SE::RectTransform* knob = slider->get_knobTarget();
        const int axis = SUI::AxisOf(c.direction);
        EXPECT_FLOAT_EQ(fill->get_anchorMin().x, c.fillMin.x) << int(c.direction);
        EXPECT_FLOAT_EQ(fill->get_anchorMin().y, c.fillMin.y) << int(c.direction);
        EXPECT_FLOAT_EQ(fill->get_anchorMax().x, c.fillMax.x) << int(c.direction);
        EXPECT_FLOAT_EQ(fill->get_anchorMax().y, c.fillMax.y) << int(c.direction);
        // Along the axis both handle anchors sit at the same point, so the value moves the handle
        // without stretching it.
        EXPECT_FLOAT_EQ(axis == 0 ? knob->get_anchorMin().x : knob->get_anchorMin().y, c.knob) << int(c.direction);
        EXPECT_FLOAT_EQ(axis == 0 ? knob->get_anchorMax().x : knob->get_anchorMax().y, c.knob) << int(c.direction);
    }
}

TEST_F(UIValueControls, APressOnTheTrackJumpsThereAndOneOnTheHandleKeepsTheValue)
{
    SUI::Slider* slider = MakeSlider();
    slider->set_fraction(0.5f);  // the handle is centred at x = 100
    g_Events.clear();
    // The handle covers x = 90 to 110, so 105 hits it. The distance from its centre, 5, is kept so
    // that the handle does not jump under the pointer.
    slider->ReceivePointerDown(Pointer(105, 10));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.5f) << "pressed on the handle";
    EXPECT_FLOAT_EQ(slider->m_GrabOffset.x, 5.0f);
    // The grab offset is taken off first: (155 - 5) / 200 = 0.75.
    slider->ReceiveDrag(Pointer(155, 10));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.75f) << "dragged by the grab point";
    slider->ReceivePointerUp(Pointer(155, 10));

    // The handle now covers 140 to 160, so 40 lies on the bare track and the value becomes 40 /
    // 200 = 0.2.
    slider->ReceivePointerDown(Pointer(40, 10));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.2f) << "pressed on the track";
    // Two entries show that the press on the handle reported nothing.
    EXPECT_EQ(g_Events, (std::vector<std::string>{std::to_string(0.75f), std::to_string(0.2f)}));
    slider->ReceivePointerUp(Pointer(40, 10));

    // The right button neither moves nor presses it.
    slider->ReceivePointerDown(Pointer(180, 10, ES::PointerButton::Right));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.2f);
    EXPECT_FALSE(slider->IsHeld());
}

TEST_F(UIValueControls, MovesAlongTheAxisChangeTheValueAndAcrossItNavigate)
{
    SUI::Slider* slider = MakeSlider();
    slider->set_fraction(0.5f);
    // On the 0 to 1 range a move is a tenth: 0.5 goes to 0.6, then two moves back give 0.4.
    slider->ReceiveMove(Move(ES::AxisDirection::Right));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.6f);
    slider->ReceiveMove(Move(ES::AxisDirection::Left));
    slider->ReceiveMove(Move(ES::AxisDirection::Left));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.4f);
    slider->ReceiveMove(Move(ES::AxisDirection::Up));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.4f) << "up navigates instead";
    // Changing the direction keeps the value at 0.4. Right now points towards the low end, so the
    // next move lowers it.
    slider->set_direction(SUI::TravelDirection::Leftward);
    slider->ReceiveMove(Move(ES::AxisDirection::Right));
    EXPECT_FLOAT_EQ(slider->get_current(), 0.3f) << "reversed";

    SUI::Scrollbar* bar = MakeScrollbar();
    bar->set_current(0.95f);
    bar->ReceiveMove(Move(ES::AxisDirection::Right));
    EXPECT_FLOAT_EQ(bar->get_current(), 1.0f) << "kept within 0..1";
}

TEST_F(UIValueControls, ScrollbarStepsDragsAndPagingStayWithinZeroToOne)
{
    SUI::Scrollbar* bar = MakeScrollbar();
    // Five steps give the stops 0, 0.25, 0.5, 0.75 and 1. For 0.3, 0.3 * 4 = 1.2 rounds to 1, and
    // 1 / 4 = 0.25. The raw position is kept and the rounding happens on reading.
    bar->set_stepCount(5);
    bar->set_current(0.3f);
    EXPECT_FLOAT_EQ(bar->m_Position, 0.3f);
    EXPECT_FLOAT_EQ(bar->get_current(), 0.25f);
    SE::RectTransform* knob = bar->get_knobTarget();
    // The handle takes 0.2 of the track, so its near edge travels over the other 0.8 and lies at
    // 0.25 * 0.8 = 0.2.
    EXPECT_FLOAT_EQ(knob->get_anchorMin().x, 0.25f * 0.8f) << "the handle shows the stepped value";
    // A step count of 0 turns the rounding off, so the values below are read back as stored.
    bar->set_stepCount(0);

    struct Case
    {
        float input, stored;
    };
    for (const Case& c : {Case{1.7f, 1.0f}, Case{-0.4f, 0.0f}, Case{0.6f, 0.6f}})
    {
        bar->set_current(c.input);
        EXPECT_FLOAT_EQ(bar->m_Position, c.stored) << c.input;
    }

    // Dragging: the handle's lower-left corner over the travel (track minus handle).
    bar->ReceiveDragStart(Pointer(0, 10));
    bar->ReceiveDrag(Pointer(100, 10));
    EXPECT_FLOAT_EQ(bar->get_current(), 0.5f) << "(100 - 40 / 2) / 160";
    // A handle as long as the track leaves a travel of 0, which the drag must not divide by. The
    // value stays at 0.5.
    bar->set_thumbSize(1.0f);
    bar->ReceiveDrag(Pointer(20, 10));
    EXPECT_FLOAT_EQ(bar->get_current(), 0.5f) << "no travel: drags are ignored";
    bar->set_thumbSize(0.2f);

    // Held on the track left of the handle: one page per frame, never below 0.
    bar->set_current(0.3f);
    g_Events.clear();
    bar->ReceivePointerDown(Pointer(5, 10));
    EXPECT_FLOAT_EQ(bar->get_current(), 0.1f) << "the first page is made at the press";
    for (int i = 0; i < 3; ++i)
    {
        Frame(0.02f);
        // The paging routine resumes at the end of a frame, so the test runs that phase by hand
        // after each frame.
        m_Calls->Update(kEndOfFrame);
    }
    EXPECT_FLOAT_EQ(bar->m_Position, 0.0f) << "paging stops at 0";
    bar->ReceivePointerUp(Pointer(5, 10));
    // The release does not end the routine at once. It needs one more end of frame to notice, and
    // only then is m_RepeatRoutine cleared.
    Frame(0.02f);
    m_Calls->Update(kEndOfFrame);
    // Two entries for the press and three frames: going below 0.1 stops at 0, and staying at 0 is
    // no change to report.
    EXPECT_EQ(g_Events, (std::vector<std::string>{std::to_string(0.1f), std::to_string(0.0f)}));
    EXPECT_EQ(bar->m_RepeatRoutine, nullptr) << "the paging routine ended with the release";
}

TEST_F(UIValueControls, LayoutsMirrorAndSwapAndADirectionChangeCarriesTheLayoutAlong)
{
    GameObject& go = MakeUIObject("element", 100, 40);
    auto* rect = static_cast<SE::RectTransform*>(Wrap(go)->get_transform());
    // The x anchors are not symmetric about 0.5, so a mirrored rectangle cannot be mistaken for
    // the original.
    rect->set_anchorMin({0.2f, 0.3f});
    rect->set_anchorMax({0.6f, 0.7f});
    rect->set_pivot({0.25f, 0.5f});
    rect->set_anchoredPosition({10, 5});
    SE::RectTransformUtility::MirrorLayoutOnAxis(rect, 0, true, false);
    EXPECT_FLOAT_EQ(rect->get_pivot().x, 0.75f);
    EXPECT_FLOAT_EQ(rect->get_anchorMin().x, 0.2f) << "keepPositioning moves only the pivot";
    // A full mirror turns the x anchors into 1 - 0.6 = 0.4 and 1 - 0.2 = 0.8, the pivot from 0.75
    // back to 0.25, and the position from 10 to -10. The y values are untouched, as the axis is 0.
    SE::RectTransformUtility::MirrorLayoutOnAxis(rect, 0, false, false);
    EXPECT_FLOAT_EQ(rect->get_pivot().x, 0.25f);
    EXPECT_FLOAT_EQ(rect->get_anchorMin().x, 0.4f);
    EXPECT_FLOAT_EQ(rect->get_anchorMax().x, 0.8f);
    EXPECT_FLOAT_EQ(rect->get_anchorMin().y, 0.3f);
    EXPECT_FLOAT_EQ(rect->get_anchoredPosition().x, -10.0f);
    EXPECT_FLOAT_EQ(rect->get_anchoredPosition().y, 5.0f);
    // A null rectangle is accepted and does nothing.
    SE::RectTransformUtility::MirrorLayoutOnAxis(nullptr, 0, false, true);

    // A slider turned upward swaps its own axes and moves its children with it.
    SUI::Slider* slider = MakeSlider();
    auto* own = static_cast<SE::RectTransform*>(slider->get_transform());
    SE::RectTransform* fillArea = static_cast<SE::RectTransform*>(slider->get_fillTarget()->get_parent());
    // Different x and y offsets make a swap visible, and a nonzero y after the swap makes the
    // mirror visible.
    fillArea->set_anchoredPosition({3, 7});
    // Going from rightward to upward changes the axis, so 200 x 20 becomes 20 x 200 and the
    // child's (3, 7) becomes (7, 3).
    slider->ChangeDirection(SUI::TravelDirection::Upward, true);
    EXPECT_FLOAT_EQ(own->get_sizeDelta().x, 20.0f);
    EXPECT_FLOAT_EQ(own->get_sizeDelta().y, 200.0f);
    EXPECT_FLOAT_EQ(fillArea->get_anchoredPosition().x, 7.0f) << "children swap their positions too";
    // Upward to downward stays on the vertical axis, so nothing is swapped and only y changes
    // sign, from 3 to -3.
    slider->ChangeDirection(SUI::TravelDirection::Downward, true);
    EXPECT_FLOAT_EQ(fillArea->get_anchoredPosition().y, -3.0f) << "and mirror on the new axis";
}

TEST_F(UIValueControls, ScreenPointsReachARectOnlyFromInFrontOfIt)
{
    GameObject& go = MakeUIObject("element", 100, 40);
    auto* rect = static_cast<SE::RectTransform*>(Wrap(go)->get_transform());
    rect->set_anchoredPosition({30, 20});
    SE::Vector2 local {};
    // The result is relative to the rectangle's pivot at (30, 20): 45 - 30 = 15 and 28 - 20 = 8.
    EXPECT_TRUE(SE::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, {45, 28}, nullptr, local));
    EXPECT_FLOAT_EQ(local.x, 15.0f);
    EXPECT_FLOAT_EQ(local.y, 8.0f);
    struct Case
    {
        SE::Vector3 euler;
        float z;
        const char* what;
    };
    // Turned 90 degrees about y, the plane runs along the ray and there is no single point of
    // intersection. At z = -200 the plane faces the ray but lies behind where it starts.
    for (const Case& c : {Case{{0, 90, 0}, 0, "edge-on"}, Case{{0, 0, 0}, -200, "behind the ray's start"}})
    {
        rect->set_localRotation(SE::Quaternion::Euler(c.euler));
        rect->set_anchoredPosition3D({30, 20, c.z});
        // A start value other than 0 shows that a failed call still writes the output and sets it
        // to zero.
        local = {1, 1};
        EXPECT_FALSE(SE::RectTransformUtility::ScreenPointToLocalPointInRectangle(rect, {45, 28}, nullptr, local)) << c.what;
        EXPECT_EQ(local.x, 0.0f);
        EXPECT_EQ(local.y, 0.0f);
    }
}

TEST_F(UIValueControls, APartialFillImageTakesTheFractionAndKeepsFullAnchors)
{
    SUI::Slider* slider = MakeSlider();
    GameObject& fill = Native(slider->get_fillTarget());
    auto* image = Add<SUI::Image>(fill, SUI::kUIAssembly, "SedgeEngine.UI", "Image");
    image->set_drawMode(SUI::ImageDrawMode::PartialFill);
    // The image was added after the slider took this fill target. Clearing the target and setting
    // it again makes the slider look at the object anew and find the image.
    slider->set_fillTarget(nullptr);
    slider->set_fillTarget(static_cast<SE::RectTransform*>(Wrap(fill)->get_transform()));
    slider->set_fraction(0.3f);
    EXPECT_FLOAT_EQ(image->get_fillFraction(), 0.3f);
    // Without the image, a fraction of 0.3 would put this anchor at 0.3. Shrinking the rectangle
    // as well as the image would apply the value twice.
    EXPECT_FLOAT_EQ(slider->get_fillTarget()->get_anchorMax().x, 1.0f) << "the image shows the value, not the anchors";
}
