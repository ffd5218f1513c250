// The event trigger forwards each event kind to the callbacks of that kind in
// list order, ignores entries added while it fires, and reaches its callbacks
// through the ordinary dispatch.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "Packages/UI/Controls/Tests/ControlsTestSupport.h"
#include "Packages/UI/EventSystem/EventTrigger.h"

namespace SE = SedgeEngine;
namespace ES = SedgeEngine::EventSystems;

namespace
{
std::vector<std::string> g_Fired;

class UIEventTrigger : public UIControlsTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly("UIEventTriggerTest.dll", [](sr::Image*) {
            SE::UI::RegisterUIModule(sr::GetOrCreateImage(SE::UI::kUIAssembly));
        }));
    }
    void SetUp() override
    {
        m_Assembly = "UIEventTriggerTest.dll";
        UIControlsTest::SetUp();
        g_Fired.clear();
    }
    static ES::TriggerEntry* Entry(ES::EventTrigger* trigger, ES::TriggerEventKind kind, const char* tag)
    {
        auto* entry = sr::New<ES::TriggerEntry>();
        entry->kind = kind;
        entry->callback->AddListener(SE::Events::EventAction<ES::EventRecordBase*>::FromLambda(
            [tag](ES::EventRecordBase*) { g_Fired.push_back(tag); }));
        trigger->get_triggers()->Add(entry);
        return entry;
    }
};
}  // namespace

TEST_F(UIEventTrigger, EachKindFiresItsOwnEntriesInListOrder)
{
    GameObject& go = MakeUIObject("trigger");
    auto* trigger = Add<ES::EventTrigger>(go, SE::UI::kUIAssembly, "SedgeEngine.EventSystems", "EventTrigger");
    EXPECT_EQ(sr::New<ES::TriggerEntry>()->kind, ES::TriggerEventKind::Click) << "a new entry is a click";
    Entry(trigger, ES::TriggerEventKind::Click, "click 1");
    Entry(trigger, ES::TriggerEventKind::PointerDown, "down");
    Entry(trigger, ES::TriggerEventKind::Click, "click 2");
    Entry(trigger, ES::TriggerEventKind::Cancel, "cancel");
    Entry(trigger, ES::TriggerEventKind::Move, "move");

    auto* pointer = sr::New<ES::PointerEventRecord>(nullptr);
    struct Case
    {
        std::function<bool()> send;
        std::vector<std::string> fired;
    };
    const Case cases[] = {
        {[&] { return ES::EventDispatch::SendTo<ES::IClickReceiver>(Wrap(go), pointer); }, {"click 1", "click 2"}},
        {[&] { return ES::EventDispatch::SendTo<ES::IPointerDownReceiver>(Wrap(go), pointer); }, {"down"}},
        {[&] { return ES::EventDispatch::SendTo<ES::ICancelReceiver>(Wrap(go), sr::New<ES::EventRecordBase>()); }, {"cancel"}},
        {[&] { return ES::EventDispatch::SendTo<ES::IMoveReceiver>(Wrap(go), sr::New<ES::AxisEventRecord>(nullptr)); }, {"move"}},
        {[&] { return ES::EventDispatch::SendTo<ES::IDropReceiver>(Wrap(go), pointer); }, {}},
    };
    for (const Case& c : cases)
    {
        g_Fired.clear();
        EXPECT_TRUE(c.send()) << "the trigger receives every kind";
        EXPECT_EQ(g_Fired, c.fired);
    }
}

TEST_F(UIEventTrigger, EntriesAddedWhileFiringWaitForTheNextEvent)
{
    GameObject& go = MakeUIObject("trigger");
    auto* trigger = Add<ES::EventTrigger>(go, SE::UI::kUIAssembly, "SedgeEngine.EventSystems", "EventTrigger");
    trigger->set_triggers(nullptr);
    ES::TriggerEntry* grower = Entry(trigger, ES::TriggerEventKind::Submit, "first");
    static ES::EventTrigger* s_Trigger = nullptr;
    s_Trigger = trigger;
    grower->callback->AddListener(SE::Events::EventAction<ES::EventRecordBase*>::FromLambda([](ES::EventRecordBase*) {
        auto* added = sr::New<ES::TriggerEntry>();
        added->kind = ES::TriggerEventKind::Submit;
        added->callback->AddListener(SE::Events::EventAction<ES::EventRecordBase*>::FromLambda(
            [](ES::EventRecordBase*) { g_Fired.push_back("added"); }));
        s_Trigger->get_triggers()->Add(added);
    }));
    trigger->FireEntries(ES::TriggerEventKind::Submit, sr::New<ES::EventRecordBase>());
    EXPECT_EQ(g_Fired, (std::vector<std::string>{"first"}));
    g_Fired.clear();
    grower->callback->RemoveAllListeners();
    trigger->FireEntries(ES::TriggerEventKind::Submit, sr::New<ES::EventRecordBase>());
    EXPECT_EQ(g_Fired, (std::vector<std::string>{"added"}));
    s_Trigger = nullptr;
}
