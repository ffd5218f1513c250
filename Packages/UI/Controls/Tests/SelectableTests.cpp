// Selectables on real UI objects: state precedence and the tint shown for it,
// canvas-group permission, the directional search and explicit targets, the
// registry's lazy removal, selection by pointer and by move, and animator triggers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/Animation/Animator.h"
#include "Modules/Animation/AnimatorController.h"
#include "Modules/UI/CanvasGroup.h"
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/RectTransform.h"
#include "ScriptAPI/AnimationModule/Animator.h"
#include "ScriptAPI/CoreModule/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;
namespace ES = SedgeEngine::EventSystems;

namespace UISelectableTest
{
// A concrete graphic with nothing of its own beyond one base flag. Its renderer is where a
// selectable's state colour lands, so the tests can read the tint back from it.
struct Plain : SUI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

// The UI module is registered into its own image before the test image gets Plain, which derives
// from that module's Graphic.
void Register(sr::Image* image)
{
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Plain, SUI::Graphic>(image, "UISelectableTest", "Plain");
}
}  // namespace UISelectableTest

namespace
{
constexpr const char* kDll = "UISelectableTest.dll";

class UISelectable : public UIControlsTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly(kDll, &UISelectableTest::Register)); }
    void SetUp() override
    {
        m_Assembly = kDll;
        UIControlsTest::SetUp();
        // The animation module's classes too: the animator transition finds the engine's animator.
        UseTestAssemblies({kDll, SE::kUIModuleAssembly, SUI::kUIAssembly, SE::kTextRenderingModuleAssembly, SE::kAnimationModuleAssembly});
        MakeCanvas();
    }
    // A selectable with a graphic at (x, y), fading at once so the tint is readable.
    SUI::Selectable* MakeSelectable(const char* name, float x = 0, float y = 0, GameObject* parent = nullptr)
    {
        // The object is 100 x 30, so the 200 and 100 unit spacing used by the navigation test
        // leaves the rectangles apart.
        GameObject& go = MakeUIObject(name, 100, 30, parent);
        static_cast<UI::RectTransform*>(go.QueryTransform())->SetAnchoredPosition(Vector2f(x, y));
        // The graphic is added before the Selectable. Nothing assigns the state graphic by hand,
        // so the control has to find this one on its own object, and Shown depends on that.
        Add<UISelectableTest::Plain>(go, kDll, "UISelectableTest", "Plain");
        auto* s = Add<SUI::Selectable>(go, SUI::kUIAssembly, "SedgeEngine.UI", "Selectable");
        // The colour table is a value: the local copy is edited and takes effect only when it is
        // written back through the setter.
        SUI::StateColors colours = s->get_stateColors();
        colours.m_FadeSeconds = 0;
        s->set_stateColors(colours);
        return s;
    }
    // Reads the renderer's colour rather than the graphic's own tint, because state colours are
    // put on the renderer and leave the tint alone.
    static SE::Color Shown(SUI::Selectable* s) { return s->get_stateGraphic()->get_canvasRenderer()->GetColor(); }
    static ES::PointerEventRecord* Pointer(ES::PointerButton button = ES::PointerButton::Left)
    {
        auto* record = sr::New<ES::PointerEventRecord>(nullptr);
        record->buttonKind = button;
        return record;
    }
    ES::EventSystem* MakeEventSystem()
    {
        GameObject& host = MakeUIObject("events");
        return Add<ES::EventSystem>(host, SUI::kUIAssembly, "SedgeEngine.EventSystems", "EventSystem");
    }
    // Goes from a script component to the native object through the instance ID. The result is
    // dereferenced unchecked, so the component's object must still be alive.
    static GameObject& Native(SE::Component* c) { return *static_cast<GameObject*>(Object::IDToPointer(c->get_gameObject()->GetInstanceID())); }
};

// Compares channel by channel with gtest's tolerance of 4 units in the last place, since tints can
// be products of floats. The label names the case in a failing table row.
void ExpectColour(SE::Color seen, SE::Color expected, const std::string& what)
{
    EXPECT_FLOAT_EQ(seen.r, expected.r) << what;
    EXPECT_FLOAT_EQ(seen.g, expected.g) << what;
    EXPECT_FLOAT_EQ(seen.b, expected.b) << what;
    EXPECT_FLOAT_EQ(seen.a, expected.a) << what;
}
}  // namespace

TEST_F(UISelectable, HeldWinsOverFocusAndFocusOverHoverAndEachStateShowsItsTint)
{
    SUI::Selectable* s = MakeSelectable("button");
    SUI::StateColors c = s->get_stateColors();
    // A multiplier other than 1 makes a shown colour differ from its table entry, so the test can
    // tell a multiplied tint from a copied one.
    c.m_Multiplier = 2.0f;
    s->set_stateColors(c);
    struct Case
    {
        bool inside, held, focus, usable;
        SUI::InteractionState state;
        SE::Color colour;
    };
    // From the second row on, each row keeps the flags before it and changes one more, so the
    // newly changed flag has to win: hover, then focus, then held, then not usable. The last row
    // has all three pointer and focus flags set and still expects Disabled.
    const Case cases[] = {
        {false, false, false, true, SUI::InteractionState::Normal, c.m_Normal},
        {true, false, false, true, SUI::InteractionState::Highlighted, c.m_Highlighted},
        {true, false, true, true, SUI::InteractionState::Focused, c.m_Focused},
        {true, true, true, true, SUI::InteractionState::Pressed, c.m_Pressed},
        {true, true, true, false, SUI::InteractionState::Disabled, c.m_Disabled},
    };
    for (const Case& k : cases)
    {
        s->set_acceptsInput(k.usable);
        // The flags are written straight to the fields, without the pointer handlers, so each row
        // tests the precedence alone.
        s->m_PointerInside = k.inside;
        s->m_PointerHeld = k.held;
        s->m_HasFocus = k.focus;
        EXPECT_EQ(s->CurrentState(), k.state);
        // A plain field write starts no transition, so the state is applied by hand before the
        // renderer is read.
        s->ApplyState(s->CurrentState(), true);
        ExpectColour(Shown(s), SE::Color::op_Multiply(k.colour, 2.0f), "state " + std::to_string(int(k.state)));
    }
    // The last row left m_PointerHeld true, so IsHeld must look at usability as well as at the
    // flag.
    EXPECT_FALSE(s->IsHeld()) << "not usable";

    // Disabling resets to plain white, not the normal colour times the multiplier.
    s->set_acceptsInput(true);
    // Disabling also clears the three flags. Otherwise the control would come back hovered, held
    // or focused without any new event.
    s->set_enabled(false);
    ExpectColour(Shown(s), SE::Color{1, 1, 1, 1}, "after disable");
    EXPECT_FALSE(s->m_PointerInside || s->m_PointerHeld || s->m_HasFocus);

    // On an inactive object nothing changes.
    s->set_enabled(true);
    // White is expected from here on. If ApplyState worked on an inactive object, the pressed tint
    // times 2 would replace it.
    SetActive(Native(s), false);
    s->ApplyState(SUI::InteractionState::Pressed, true);
    ExpectColour(Shown(s), SE::Color{1, 1, 1, 1}, "inactive");
}

TEST_F(UISelectable, PressHoldAndLeaveStaysPressedAndOnlyTheLeftButtonPresses)
{
    SUI::Selectable* s = MakeSelectable("button");
    // The event system has to exist before the press, because the press records the selection
    // there.
    ES::EventSystem* system = MakeEventSystem();
    s->ReceivePointerEnter(Pointer());
    EXPECT_EQ(s->CurrentState(), SUI::InteractionState::Highlighted);
    s->ReceivePointerDown(Pointer(ES::PointerButton::Right));
    EXPECT_EQ(s->CurrentState(), SUI::InteractionState::Highlighted) << "right button ignored";
    s->ReceivePointerDown(Pointer());
    EXPECT_EQ(system->get_CurrentSelection(), s->get_gameObject()) << "a press selects";
    // Leaving clears the hover flag but not the held one, and held outranks the rest until the
    // button is released.
    s->ReceivePointerExit(Pointer());
    EXPECT_EQ(s->CurrentState(), SUI::InteractionState::Pressed) << "held wins after leaving";
    s->ReceivePointerUp(Pointer());
    // After the release the pointer is outside and nothing is held, but the press also selected
    // the control, so it falls back to Focused and not to Normal.
    EXPECT_EQ(s->CurrentState(), SUI::InteractionState::Focused);

    // No longer accepting input while selected gives the selection up.
    s->set_acceptsInput(false);
    EXPECT_EQ(system->get_CurrentSelection(), nullptr);
    EXPECT_EQ(s->CurrentState(), SUI::InteractionState::Disabled);

    // A selectable without navigation is pressed but never takes the selection.
    SUI::Selectable* plain = MakeSelectable("plain");
    SUI::Navigation nav = plain->get_nav();
    nav.m_NavMode = SUI::NavigationMode::None;
    plain->set_nav(nav);
    // The selection was given up above and must stay empty after this press, while the held flag
    // is set as usual. Pressing and selecting are separate effects.
    plain->ReceivePointerDown(Pointer());
    EXPECT_EQ(system->get_CurrentSelection(), nullptr);
    EXPECT_TRUE(plain->IsHeld());
}

TEST_F(UISelectable, CanvasGroupsAboveDecideAndAGroupIgnoringParentsStopsTheWalk)
{
    GameObject& outer = MakeUIObject("outer", 400, 400);
    // The button sits under inner, which sits under outer, so a walk upwards meets the inner group
    // first.
    GameObject& inner = MakeUIObject("inner", 400, 400, &outer);
    SUI::Selectable* s = MakeSelectable("button", 0, 0, &inner);
    auto* outerGroup = static_cast<UI::CanvasGroup*>(AddComponentByName(outer, "CanvasGroup", nullptr));
    auto* innerGroup = static_cast<UI::CanvasGroup*>(AddComponentByName(inner, "CanvasGroup", nullptr));
    struct Case
    {
        bool outerInteractable, innerIgnoresParents, innerInteractable, allowed;
    };
    // Row two: outer forbids and inner does not ignore its parents, so input is refused. Row three
    // differs only in the ignore flag and is allowed. Row four shows that ignoring parents does
    // not excuse the inner group's own setting.
    const Case cases[] = {
        {true, false, true, true},
        {false, false, true, false},
        {false, true, true, true},  // the walk stops at the inner group
        {true, true, false, false},
    };
    for (const Case& c : cases)
    {
        outerGroup->m_Interactable = c.outerInteractable;
        innerGroup->m_Interactable = c.innerInteractable;
        innerGroup->m_IgnoreParentGroups = c.innerIgnoresParents;
        // The group fields are written directly, which notifies nobody, so the selectable is told
        // by hand to look at its groups again before IsUsable is read.
        s->OnCanvasGroupChanged();
        // The three flags are printed as digits in the order of the table's columns, so 010 in a
        // failure means the third row.
        EXPECT_EQ(s->IsUsable(), c.allowed) << c.outerInteractable << c.innerIgnoresParents << c.innerInteractable;
        EXPECT_EQ(s->CurrentState() == SUI::InteractionState::Disabled, !c.allowed);
    }
    // Not usable: pointer flags still change, but the look waits.
    s->ReceivePointerEnter(Pointer());
    EXPECT_TRUE(s->m_PointerInside);
    ExpectColour(Shown(s), s->get_stateColors().m_Disabled, "disabled look kept");
}

TEST_F(UISelectable, DirectionalSearchScoresByDistanceAlongTheDirection)
{
    // The layout is a cross around the origin: two candidates to the right at 200 and 400, two at
    // one spot above, one below and none to the left.
    SUI::Selectable* origin = MakeSelectable("origin", 0, 0);
    SUI::Selectable* right = MakeSelectable("right", 200, 0);
    SUI::Selectable* farRight = MakeSelectable("far right", 400, 0);
    SUI::Selectable* upFirst = MakeSelectable("up first", 0, 100);
    SUI::Selectable* upSecond = MakeSelectable("up second", 0, 100);  // same place, registered later
    SUI::Selectable* below = MakeSelectable("below", 0, -100);
    // Excluding a selectable from navigation also removes it as a target for others: this is the
    // only one below the origin, so NeighbourDown has nothing left to return.
    SUI::Navigation none = below->get_nav();
    none.m_NavMode = SUI::NavigationMode::None;
    below->set_nav(none);

    EXPECT_EQ(origin->NeighbourRight(), right) << "the nearer one along the direction";
    EXPECT_EQ(origin->NeighbourUp(), upFirst) << "a tie keeps the earlier registration";
    EXPECT_EQ(origin->NeighbourDown(), nullptr) << "navigation mode None is never chosen";
    EXPECT_EQ(origin->NeighbourLeft(), nullptr) << "nothing lies to the left";
    EXPECT_EQ(farRight->NeighbourRight(), nullptr);
    (void)upSecond;

    // With the nearer candidate out, the search goes on to the one at 400 instead of giving up.
    right->set_acceptsInput(false);
    EXPECT_EQ(origin->NeighbourRight(), farRight) << "not usable: skipped";

    // Explicit targets only; a missing target stays missing even with a selectable that way.
    SUI::Navigation explicitNav {SUI::NavigationMode::ExplicitTargets, nullptr, nullptr, nullptr, right};
    origin->set_nav(explicitNav);
    EXPECT_EQ(origin->NeighbourRight(), right) << "an explicit target is reached even when not usable";
    EXPECT_EQ(origin->NeighbourUp(), nullptr);

    // A move sends the selection to an operational neighbour only.
    ES::EventSystem* system = MakeEventSystem();
    auto* move = sr::New<ES::AxisEventRecord>(system);
    move->m_MoveHeading = ES::AxisDirection::Right;
    // An inactive target leaves the selection as it was, here empty.
    SetActive(Native(right), false);
    origin->ReceiveMove(move);
    EXPECT_EQ(system->get_CurrentSelection(), nullptr);
    // The target still does not accept input, which was switched off above. Being active again is
    // enough for a move to select it.
    SetActive(Native(right), true);
    origin->ReceiveMove(move);
    EXPECT_EQ(system->get_CurrentSelection(), right->get_gameObject());
}

TEST_F(UISelectable, TheRegistryDropsDisabledEntriesAtItsNextRead)
{
    // The registry is shared by all selectables, so lengths are compared with the count at the
    // start and not with fixed numbers.
    const int32_t before = SUI::Selectable::get_allSelectablesArray()->get_Length();
    SUI::Selectable* a = MakeSelectable("a");
    SUI::Selectable* b = MakeSelectable("b");
    EXPECT_EQ(SUI::Selectable::get_allSelectablesArray()->get_Length(), before + 2);
    a->set_enabled(false);
    // The live count has to be read before the array: get_LiveCount leaves the stale entry in
    // place, while building the array removes it and brings the count down to before + 1.
    EXPECT_EQ(SUI::Selectable::get_LiveCount(), before + 2) << "removal waits for a reader";
    auto* all = SUI::Selectable::get_allSelectablesArray();
    EXPECT_EQ(all->get_Length(), before + 1);
    EXPECT_EQ(SUI::Selectable::get_LiveCount(), before + 1);
    // Disabled and enabled again before a purge: listed once.
    b->set_enabled(false);
    b->set_enabled(true);
    a->set_enabled(true);
    // The array is shorter than the registry on purpose: the copy stops at its end and returns how
    // many were written.
    auto* small = sr::Array<SUI::Selectable*>::New(1);
    EXPECT_EQ(SUI::Selectable::CopyAllInto(small), 1) << "no more than the array holds";
    EXPECT_EQ(SUI::Selectable::get_allSelectablesArray()->get_Length(), before + 2);
}

TEST_F(UISelectable, AnimatorTriggersResetAllFiveThenSetTheState)
{
    SUI::Selectable* s = MakeSelectable("animated");
    // The animator plays a controller with one state per trigger of the five states.
    const char* const names[] = {"Normal", "Highlighted", "Pressed", "Selected", "Disabled"};
    // The test creates the controller itself and so has to destroy it at the end, after it is
    // unbound from the animator.
    AnimatorController* controller = Object::Produce<AnimatorController>();
    for (const char* name : names)
        controller->AddState(name, -1, name, false);
    core::string error;
    auto* animator = static_cast<Animator*>(AddComponent(Native(s), Animator::GetTypeStatic(), nullptr, &error));
    ASSERT_NE(animator, nullptr) << error.c_str();
    animator->SetRuntimeAnimatorController(controller);
    s->set_transitionKind(SUI::StateTransitionKind::AnimatorTrigger);
    // Returns the names of the triggers that are set at the moment, in the order of the names
    // array.
    auto setTriggers = [&] {
        std::vector<std::string> set;
        for (const char* name : names)
            if (animator->IsTriggerSet(AnimatorStringToHash(name)))
                set.emplace_back(name);
        return set;
    };
    // All five start out set, so a trigger that the transition fails to reset shows up beside
    // Highlighted.
    for (const char* name : names)
        animator->SetTrigger(AnimatorStringToHash(name));
    s->ReceivePointerEnter(Pointer());
    EXPECT_EQ(setTriggers(), std::vector<std::string>{"Highlighted"});
    // An empty trigger name fires nothing.
    s->get_stateTriggers()->m_NormalName = sr::Str("");
    // The exit leads to Normal, whose name is now empty. Highlighted stays set, which shows that
    // the resets are skipped too and not just the new trigger.
    s->ReceivePointerExit(Pointer());
    EXPECT_EQ(setTriggers(), std::vector<std::string>{"Highlighted"});
    // Without a bound controller nothing is asked of the animator.
    animator->SetRuntimeAnimatorController(nullptr);
    s->ReceivePointerEnter(Pointer());
    EXPECT_TRUE(setTriggers().empty());
    DestroyObjectImmediate(controller, true);
}

TEST_F(UISelectable, ValueRecordsCompareByEngineEqualityAndSettersReactOnlyToChanges)
{
    SUI::Selectable* s = MakeSelectable("a");
    SUI::Selectable* t = MakeSelectable("b");
    // The first target is the one for up, so clearing m_SelectOnUp in the copy is the single
    // difference between the two records.
    SUI::Navigation n1 {SUI::NavigationMode::ExplicitTargets, t, nullptr, nullptr, nullptr};
    SUI::Navigation n2 = n1;
    EXPECT_TRUE(n1.Equals(n2));
    n2.m_SelectOnUp = nullptr;
    EXPECT_FALSE(n1.Equals(n2));
    // n1 still holds its reference to the destroyed object. Engine equality treats that reference
    // as null, so the records become equal without either being edited.
    DestroyObjectHighLevel(&Native(t));
    EXPECT_TRUE(n1.Equals(n2)) << "a destroyed target equals none";

    EXPECT_TRUE(SUI::StateColors::get_defaultColors().Equals(SUI::StateColors::get_defaultColors()));
    SUI::StateColors c = SUI::StateColors::get_defaultColors();
    EXPECT_FLOAT_EQ(c.m_Disabled.a, 128 / 255.0f);
    // The fade time counts in the comparison as well as the colours.
    c.m_FadeSeconds = 0.2f;
    EXPECT_FALSE(c.Equals(SUI::StateColors::get_defaultColors()));

    // A changed tint table reapplies the state at once; an equal one does nothing.
    c = s->get_stateColors();
    c.m_Normal = SE::Color{0.5f, 0.5f, 0.5f, 1};
    s->set_stateColors(c);
    ExpectColour(Shown(s), c.m_Normal, "reapplied");
    // Black is painted on the renderer as a marker. If setting the equal table reapplied the
    // state, the grey of m_Normal would come back over it.
    s->get_stateGraphic()->get_canvasRenderer()->SetColor(SE::Color{0, 0, 0, 1});
    s->set_stateColors(c);
    ExpectColour(Shown(s), SE::Color{0, 0, 0, 1}, "unchanged colours reapply nothing");
}
