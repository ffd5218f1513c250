// Data stored under the controls' former keys still loads into their fields.
#include <gtest/gtest.h>

#include <string>

#include "Modules/JSONSerialize/Public/JSONScriptObject.h"
#include "Packages/UI/Controls/Button.h"
#include "Packages/UI/Controls/Selectable.h"
#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "Packages/UI/EventSystem/EventTrigger.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace UIFormerKeyTest
{
// A bare graphic, registered as a script class so that it can be added by name. The test uses two
// of them only to tell which object a reference points to.
struct Plain : SUI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

void Register(sr::Image* image)
{
    // The UI module is registered first because Plain is defined with one of its classes as base.
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Plain, SUI::Graphic>(image, "UIFormerKeyTest", "Plain");
}
}  // namespace UIFormerKeyTest

namespace
{
constexpr const char* kDll = "UIFormerKeyTest.dll";

class UIFormerKeys : public UIControlsTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly(kDll, &UIFormerKeyTest::Register)); }
    void SetUp() override
    {
        m_Assembly = kDll;
        UIControlsTest::SetUp();
        // The player does this once its assemblies are loaded; here they change per suite.
        OnScriptAssembliesLoaded();
    }
    // Loads into the existing object by its own runtime class, so a button passed as a plain
    // object is still read with the button's fields.
    static void Read(System::Object* target, const std::string& json)
    {
        JSONRead reader(json.c_str(), 0, 0);
        ReadScriptObjectFromJSON(reader, target, target->GetClass());
    }
};
}  // namespace

TEST_F(UIFormerKeys, OldSelectableButtonAndTriggerDataLoads)
{
    GameObject& go = MakeUIObject("button");
    auto* graphic = Add<UIFormerKeyTest::Plain>(go, kDll, "UIFormerKeyTest", "Plain");
    GameObject& other = MakeUIObject("other");
    auto* otherGraphic = Add<UIFormerKeyTest::Plain>(other, kDll, "UIFormerKeyTest", "Plain");
    // Added after the graphic, since the button takes its default from what is already on the
    // object. That default differs from the graphic named in the data, so the later check cannot
    // pass without the load.
    auto* button = Add<SUI::Button>(go, SUI::kUIAssembly, "SedgeEngine.UI", "Button");
    ASSERT_EQ(button->get_stateGraphic(), graphic) << "the first graphic on the object by default";

    // Object references are stored as instance IDs, known only at run time, so the text below is
    // joined around this one.
    const std::string graphicID = std::to_string(otherGraphic->GetInstanceID());
    // Two colour keys differ only in their prefix: highlightedColor (red) belongs to the
    // highlighted colour and m_HighlightedColor (green) to the focused one. Giving each its own
    // channel exposes a swap. The numbers for the transition and the navigation mode are stored
    // enum values.
    Read(button, R"({"transition": 2,
        "navigation": {"m_NavMode": 1},
        "colors": {"normalColor": {"r": 0.5, "g": 0.5, "b": 0.5, "a": 1}, "highlightedColor": {"r": 1, "g": 0, "b": 0, "a": 1},
                   "m_HighlightedColor": {"r": 0, "g": 1, "b": 0, "a": 1}, "pressedColor": {"r": 0, "g": 0, "b": 1, "a": 1},
                   "disabledColor": {"r": 0.25, "g": 0.25, "b": 0.25, "a": 0.5}, "m_Multiplier": 2, "fadeDuration": 0.3},
        "animationTriggers": {"normalTrigger": "Idle", "m_HighlightedTrigger": "Focus", "disabledTrigger": "Off"},
        "m_HighlightGraphic": {"m_FileID": )" + graphicID + R"(}})");
    EXPECT_EQ(button->get_transitionKind(), SUI::StateTransitionKind::SpriteChange);
    EXPECT_EQ(button->get_nav().m_NavMode, SUI::NavigationMode::LeftRight);
    const SUI::StateColors c = button->get_stateColors();
    EXPECT_EQ(c.m_Normal.r, 0.5f);
    EXPECT_EQ(c.m_Highlighted.r, 1.0f);
    EXPECT_EQ(c.m_Focused.g, 1.0f) << "the former highlighted key of the focused colour";
    EXPECT_EQ(c.m_Pressed.b, 1.0f);
    EXPECT_EQ(c.m_Disabled.a, 0.5f);
    EXPECT_EQ(c.m_Multiplier, 2.0f);
    // 0.3 has no exact binary form, so this check allows for rounding; the values above, such as
    // 0.5 and 2, are exact and can be compared directly.
    EXPECT_FLOAT_EQ(c.m_FadeSeconds, 0.3f);
    EXPECT_EQ(sr::ToUtf8(button->get_stateTriggers()->m_NormalName), "Idle");
    // As with the colours, the prefixed highlighted key fills the focused name.
    EXPECT_EQ(sr::ToUtf8(button->get_stateTriggers()->m_FocusedName), "Focus");
    EXPECT_EQ(sr::ToUtf8(button->get_stateTriggers()->m_DisabledName), "Off");
    EXPECT_EQ(button->get_stateGraphic(), otherGraphic);

    // The older entry-list key of the event trigger.
    auto* trigger = Add<SE::EventSystems::EventTrigger>(go, SUI::kUIAssembly, "SedgeEngine.EventSystems", "EventTrigger");
    // Kinds are stored as numbers, 9 for Select and 2 for PointerDown, so renumbering the enum
    // would break saved data. They are listed out of numeric order to show that the list keeps the
    // order of the data.
    Read(trigger, R"({"delegates": [{"kind": 9}, {"kind": 2}]})");
    ASSERT_EQ(trigger->get_triggers()->get_Count(), 2);
    EXPECT_EQ(trigger->get_triggers()->get_Item(0)->kind, SE::EventSystems::TriggerEventKind::Select);
    EXPECT_EQ(trigger->get_triggers()->get_Item(1)->kind, SE::EventSystems::TriggerEventKind::PointerDown);
}
