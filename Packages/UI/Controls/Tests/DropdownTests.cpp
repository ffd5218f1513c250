// The dropdown: its value clamps to the choices and notifies only on a change;
// opening builds one toggle entry per choice from the template above a shield,
// with the chosen one on and the entries chained for navigation; choosing an
// entry sets the value and closes the list; so does a click outside it, on the shield.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Dropdown.h"
#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "ScriptAPI/TextRenderingModule/TextRendering.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Transform/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;
namespace ES = SedgeEngine::EventSystems;

namespace
{
constexpr const char* kDll = "UIDropdownTest.dll";
// Values the dropdown reported, in order. It sits at namespace scope because the listener is a
// lambda without captures and cannot reach the fixture; it outlives each test, so SetUp empties
// it.
std::vector<int32_t> g_Values;

class UIDropdown : public UIControlsTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(kDll, [](sr::Image*) {
            SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
            SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
        }));
    }
    void SetUp() override
    {
        // Must come before the base SetUp, which reads m_Assembly to choose the assemblies.
        m_Assembly = kDll;
        UIControlsTest::SetUp();
        g_Values.clear();
        MakeCanvas();
    }
    // A dropdown at (100, 300) whose template hangs below it: template > content > entry toggle.
    SUI::Dropdown* MakeDropdown(bool withEntryToggle = true)
    {
        GameObject& go = MakeUIObject("dropdown", 160, 30);
        // With anchors and pivot at the lower left, the dropdown covers x 100 to 260 and y 300 to
        // 330 of the canvas.
        static_cast<UI::RectTransform*>(go.QueryTransform())->SetAnchoredPosition(Vector2f(100, 300));
        GameObject& list = MakeUIObject("template", 160, 150, &go);
        // A pivot at the top left puts the template's upper edge on the dropdown's lower edge, so
        // its 150 units reach from y 300 down to 150.
        static_cast<UI::RectTransform*>(list.QueryTransform())->SetPivot(Vector2f(0, 1));
        GameObject& content = MakeUIObject("content", 160, 28, &list);
        GameObject& entry = MakeUIObject("entry", 160, 20, &content);
        if (withEntryToggle)
            Add<SUI::Toggle>(entry, SUI::kUIAssembly, "SedgeEngine.UI", "Toggle");
        auto* dropdown = Add<SUI::Dropdown>(go, SUI::kUIAssembly, "SedgeEngine.UI", "Dropdown");
        dropdown->set_listTemplate(static_cast<SE::RectTransform*>(Wrap(list)->get_transform()));
        list.SetActive(false);
        // Listening starts before the choices are added, so a notification caused by filling the
        // list would show up in g_Values and fail the tests that compare it.
        dropdown->get_onValueChanged()->AddListener(
            SE::Events::EventAction<int32_t>::FromLambda([](int32_t v) { g_Values.push_back(v); }));
        auto* labels = sr::New<System::Collections::Generic::List<System::String*>>();
        for (const char* label : {"one", "two", "three"})
            labels->Add(sr::Str(label));
        dropdown->AddChoices(labels);
        return dropdown;
    }
    static SUI::Toggle* EntryToggle(SUI::Dropdown* d, int i) { return d->m_Entries->get_Item(i)->get_entryToggle(); }
};
}  // namespace

TEST_F(UIDropdown, TheValueClampsToTheChoicesAndNotifiesOnlyOnAChange)
{
    SUI::Dropdown* dropdown = MakeDropdown();
    // There are three choices, so the valid range is 0 to 2: 7 becomes 2 and is reported, the
    // repeated 2 is no change and stays silent, and -4 becomes 0 and is reported. That gives
    // exactly {2, 0}.
    dropdown->set_chosen(7);
    EXPECT_EQ(dropdown->get_chosen(), 2);
    dropdown->set_chosen(2);
    dropdown->set_chosen(-4);
    EXPECT_EQ(dropdown->get_chosen(), 0);
    EXPECT_EQ(g_Values, (std::vector<int32_t>{2, 0}));
    GameObject& caption = MakeUIObject("caption");
    auto* label = Add<SUI::Text>(caption, SUI::kUIAssembly, "SedgeEngine.UI", "Text");
    // Assigning the label has to fill it at once; no value changes here, yet the text must already
    // be that of choice 0.
    dropdown->set_captionLabel(label);
    EXPECT_EQ(sr::ToUtf8(label->get_content()), "one");
    // Moves the value and the caption together but must leave g_Values alone, which the last check
    // of this test confirms.
    dropdown->SetWithoutNotify(1);
    EXPECT_EQ(dropdown->get_chosen(), 1);
    EXPECT_EQ(sr::ToUtf8(label->get_content()), "two");
    // The value is 1 at this point, so the clear has to bring it back to 0, again without a
    // notification.
    dropdown->ClearChoices();
    EXPECT_EQ(dropdown->get_chosen(), 0);
    EXPECT_EQ(sr::ToUtf8(label->get_content()), "") << "an empty caption";
    dropdown->set_chosen(3);
    EXPECT_EQ(dropdown->get_chosen(), 0) << "no choices: every value is ignored";
    EXPECT_EQ(g_Values, (std::vector<int32_t>{2, 0}));
}

TEST_F(UIDropdown, OpeningBuildsChainedEntriesAboveAShieldAndChoosingOneCloses)
{
    SUI::Dropdown* dropdown = MakeDropdown();
    // Starting from 1 instead of the default 0 shows that the entry switched on follows the value,
    // and makes the chosen entry the middle one, with a neighbour on both sides.
    dropdown->SetWithoutNotify(1);
    dropdown->ReceiveClick(sr::New<ES::PointerEventRecord>(nullptr));
    ASSERT_TRUE(SE::Object::op_Implicit(dropdown->m_OpenList));
    ASSERT_EQ(dropdown->m_Entries->get_Count(), 3);
    // The name joins the zero-based index and the choice's text, so the third choice is number 2.
    EXPECT_EQ(sr::ToUtf8(dropdown->m_Entries->get_Item(2)->get_gameObject()->get_name()), "Item 2: three");
    auto* listCanvas = static_cast<SE::Canvas*>(dropdown->m_OpenList->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::Canvas>())));
    auto* shieldCanvas = static_cast<SE::Canvas*>(dropdown->m_Shield->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::Canvas>())));
    // The shield sorts exactly one below the list, so the list stays in front of it and its
    // entries can still be clicked, while the shield covers what sorts lower.
    EXPECT_EQ(listCanvas->get_sortingOrder(), 30000);
    EXPECT_EQ(shieldCanvas->get_sortingOrder(), 29999);
    EXPECT_EQ((std::vector<bool>{EntryToggle(dropdown, 0)->get_switchedOn(), EntryToggle(dropdown, 1)->get_switchedOn(),
                  EntryToggle(dropdown, 2)->get_switchedOn()}),
        (std::vector<bool>{false, true, false}));
    // The links run both ways: down from entry 0 and up from entry 2 both lead to entry 1. They
    // count only in the explicit mode checked below.
    EXPECT_EQ(EntryToggle(dropdown, 0)->get_nav().m_SelectOnDown, EntryToggle(dropdown, 1));
    EXPECT_EQ(EntryToggle(dropdown, 2)->get_nav().m_SelectOnUp, EntryToggle(dropdown, 1));
    EXPECT_EQ(EntryToggle(dropdown, 1)->get_nav().m_NavMode, SUI::NavigationMode::ExplicitTargets);
    // Top-down: the first entry sits highest.
    EXPECT_GT(EntryToggle(dropdown, 0)->get_transform()->get_position().y, EntryToggle(dropdown, 2)->get_transform()->get_position().y);
    // A second build would have added three more entries or replaced the open list; the count has
    // to stay at 3.
    dropdown->ReceiveClick(sr::New<ES::PointerEventRecord>(nullptr));
    EXPECT_EQ(dropdown->m_Entries->get_Count(), 3) << "an open list is not opened again";

    // Clicking the chosen entry only closes; another one sets the value first.
    EntryToggle(dropdown, 1)->ReceiveClick(sr::New<ES::PointerEventRecord>(nullptr));
    EXPECT_TRUE(g_Values.empty());
    // The shield goes at once, while the list lives on for its fade. The next frames are needed
    // only for the list.
    EXPECT_EQ(dropdown->m_Shield, nullptr);
    // Six frames of 0.05 make 0.3 seconds, and each one steps the coroutines, so the delayed
    // removal gets its time to finish.
    for (int i = 0; i < 6; ++i)
        Frame(0.05f);
    EXPECT_EQ(dropdown->m_OpenList, nullptr) << "the list goes after its fade";

    // Submit is the other way to open. It works here only because the first list is gone by now,
    // and a count of 3 shows that the old entries were not kept beside the new ones.
    dropdown->ReceiveSubmit(sr::New<ES::EventRecordBase>());
    ASSERT_EQ(dropdown->m_Entries->get_Count(), 3);
    // The value goes from 1 to 2, so there is a single notification for the whole test.
    EntryToggle(dropdown, 2)->ReceiveClick(sr::New<ES::PointerEventRecord>(nullptr));
    EXPECT_EQ(g_Values, (std::vector<int32_t>{2}));
    EXPECT_EQ(dropdown->m_Shield, nullptr);
}

TEST_F(UIDropdown, ATemplateWithoutAnEntryToggleLogsAndOpensNothing)
{
    SUI::Dropdown* dropdown = MakeDropdown(false);
    // Made before Open so that it is listening when the message is logged.
    LogEntryCapture log;
    dropdown->Open();
    EXPECT_TRUE(log.Has("needs a toggle"));
    EXPECT_EQ(dropdown->m_OpenList, nullptr);
    // MakeDropdown left the template inactive, and a failed opening must leave it that way, or the
    // bare template would stay on screen.
    EXPECT_FALSE(dropdown->get_listTemplate()->get_gameObject()->get_activeSelf());
}

TEST_F(UIDropdown, ACloneKeepsItsReferenceToAScriptComponentMadeBeforeIt)
{
    GameObject& go = MakeUIObject("entry");
    auto* toggle = Add<SUI::Toggle>(go, SUI::kUIAssembly, "SedgeEngine.UI", "Toggle");
    // Added after the toggle on purpose: the reference set below points to a component that is
    // older than the one holding it.
    auto* entry = Add<SUI::DropdownEntry>(go, SUI::kUIAssembly, "SedgeEngine.UI", "DropdownEntry");
    entry->set_entryToggle(toggle);
    auto* clone = sr::As<SE::GameObject>(SE::Object::Internal_CloneSingle(Wrap(go)));
    ASSERT_NE(clone, nullptr);
    // The clone does not come from the fixture's own makers, so its ID is recorded by hand for
    // TearDown to destroy it.
    m_Made.push_back(clone->GetInstanceID());
    auto* copy = sr::As<SUI::DropdownEntry>(clone->GetComponent(sr::TypeObjectOf(sr::ClassOf<SUI::DropdownEntry>())));
    ASSERT_NE(copy, nullptr);
    // Compared with the toggle found on the clone itself; a reference still pointing at the
    // original's toggle would fail.
    EXPECT_EQ(copy->get_entryToggle(), clone->GetComponent(sr::TypeObjectOf(sr::ClassOf<SUI::Toggle>())))
        << "the reference follows the clone, even though the entry's data is copied first";
}

// A click outside the open list lands on the shield: its invisible image is drawn (it has the
// canvas renderer it needs), so its raycaster finds it, and its click closes the list.
TEST_F(UIDropdown, AClickOutsideTheOpenListLandsOnTheShieldAndCloses)
{
    // A screen and the canvas manager, as a frame draws the canvases.
    struct DrawnScreen
    {
        ScreenManagerIPhone screen;
        // Member initialisers run before the constructor's body, so this records whether a manager
        // existed before one is created there. The destructor then destroys only a manager made
        // here.
        bool ownsManager = UI::GetCanvasManager() == nullptr;
        DrawnScreen()
        {
            SetScreenManagerForTests(&screen);
            screen.SetPhysicalScreen(800, 600, 96.0f, 60);
            if (ownsManager)
                UI::CreateCanvasManager();
        }
        ~DrawnScreen()
        {
            if (ownsManager)
                UI::DestroyCanvasManager();
            // The global pointer is cleared while the screen member is still alive, since members
            // are destroyed after this body ends.
            SetScreenManagerForTests(nullptr);
        }
    } drawn;
    // A canvas the canvas manager knows from the start.
    MakeCanvas("drawn canvas");
    // MakeCanvas has just replaced m_Canvas, so the raycaster and the dropdown below go to this
    // canvas and not to the one from SetUp. Its pivot is the origin, so this size matches the 800
    // by 600 screen.
    static_cast<UI::RectTransform*>(m_Canvas->QueryTransform())->SetSizeDelta(Vector2f(800, 600));
    // The shield takes the raycasters of the list's canvas.
    Add<SUI::GraphicRaycaster>(*m_Canvas, SUI::kUIAssembly, "SedgeEngine.UI", "GraphicRaycaster");
    SUI::Dropdown* dropdown = MakeDropdown();
    dropdown->Open();
    ASSERT_TRUE(SE::Object::op_Implicit(dropdown->m_Shield));
    EXPECT_TRUE(SE::Object::op_Implicit(dropdown->m_Shield->GetComponent(sr::TypeObjectOf(sr::ClassOf<SE::CanvasRenderer>()))));
    // The canvases give their renderers their depths, as a frame draws them.
    UI::GetCanvasManager()->UpdateBatches();

    auto* caster = static_cast<SUI::GraphicRaycaster*>(dropdown->m_Shield->GetComponent(sr::TypeObjectOf(sr::ClassOf<SUI::GraphicRaycaster>())));
    ASSERT_TRUE(SE::Object::op_Implicit(caster));
    auto* record = sr::New<ES::PointerEventRecord>(static_cast<ES::EventSystem*>(nullptr));
    // Inside the screen but well right of the dropdown and its list, which end at x 260, so only
    // the shield can be under the point.
    record->screenPoint = SE::Vector2{700, 50};
    auto* results = sr::New<ES::List<ES::RaycastResult>>();
    caster->CastInto(record, results);
    // Exactly one hit: the shield's raycaster must report its own image and nothing from the
    // canvas beneath.
    ASSERT_EQ(results->get_Count(), 1);
    EXPECT_TRUE(SE::Object::op_Equality(results->get_Item(0).m_GameObject, dropdown->m_Shield));

    auto* button = static_cast<SUI::Button*>(dropdown->m_Shield->GetComponent(sr::TypeObjectOf(sr::ClassOf<SUI::Button>())));
    ASSERT_TRUE(SE::Object::op_Implicit(button));
    // The click is handed straight to the shield's button, as there is no event system here to
    // carry the raycast result to it.
    button->ReceiveClick(sr::New<ES::PointerEventRecord>(nullptr));
    EXPECT_EQ(dropdown->m_Shield, nullptr) << "the click closed the list";
    for (int i = 0; i < 6; ++i)
        Frame(0.05f);
    EXPECT_EQ(dropdown->m_OpenList, nullptr);
}
