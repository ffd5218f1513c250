// The standalone input module fed frame by frame from a scripted input source:
// the order of pointer events for taps and clicks, double clicks, the drag
// threshold, drags handed to a parent, and navigation with its repeat timing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/EventSystem/InputModules.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/BaseClasses/BehaviourManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace ES = SedgeEngine::EventSystems;

namespace UIInputTest
{
std::vector<std::string> g_Log;

// What the scripted source answers this frame.
struct Scripted
{
    bool hasMouse = false;
    bool touchAvailable = true;
    std::vector<SedgeEngine::Touch> touches;
    SedgeEngine::Vector2 mouse {0, 0};
    bool down[3] {};
    bool up[3] {};
    bool held[3] {};
    float horizontal = 0, vertical = 0;
    bool submit = false, cancel = false;
};
Scripted g_In;

struct ScriptedSource : ES::InputSource
{
    bool get_HasMouse() override { return g_In.hasMouse; }
    bool MouseButtonPressed(int32_t b) override { return g_In.down[b]; }
    bool MouseButtonReleased(int32_t b) override { return g_In.up[b]; }
    bool MouseButtonHeld(int32_t b) override { return g_In.held[b]; }
    SedgeEngine::Vector2 get_PointerPosition() override { return g_In.mouse; }
    SedgeEngine::Vector2 get_WheelDelta() override { return {0, 0}; }
    bool get_TouchAvailable() override { return g_In.touchAvailable; }
    int32_t get_TouchCount() override { return static_cast<int32_t>(g_In.touches.size()); }
    SedgeEngine::Touch TouchAt(int32_t i) override { return g_In.touches[i]; }
    float AxisRaw(System::String* name) override
    {
        const std::string n = sr::ToUtf8(name);
        return n == "Horizontal" ? g_In.horizontal : n == "Vertical" ? g_In.vertical : 0.0f;
    }
    bool ButtonPressed(System::String* name) override
    {
        const std::string n = sr::ToUtf8(name);
        return n == "Submit" ? g_In.submit : n == "Cancel" ? g_In.cancel : false;
    }
};

// Answers hits from screen boxes, the earlier box nearer.
struct Box
{
    float x0, y0, x1, y1;
    ::GameObject* target;
};
std::vector<Box> g_Boxes;

struct BoxCaster : ES::RaycasterBase
{
    void CastInto(ES::PointerEventRecord* record, ES::List<ES::RaycastResult>* results) override
    {
        for (size_t i = 0; i < g_Boxes.size(); ++i)
        {
            const Box& b = g_Boxes[i];
            const SedgeEngine::Vector2 p = record->screenPoint;
            if (p.x < b.x0 || p.x >= b.x1 || p.y < b.y0 || p.y >= b.y1)
                continue;
            ES::RaycastResult hit {};
            hit.m_GameObject = reinterpret_cast<SedgeEngine::GameObject*>(ScriptingWrapperFor(b.target));
            hit.source = this;
            hit.rayDistance = static_cast<float>(i);
            results->Add(hit);
        }
    }
    SedgeEngine::Camera* get_EventCamera() override { return nullptr; }
};

std::string NameOf(ES::UIComponentBase* c)
{
    return sr::ToUtf8(c->get_gameObject()->get_name());
}

// A control: pointer, click and navigation events.
struct Control : ES::UIComponentBase, ES::IPointerEnterReceiver, ES::IPointerExitReceiver, ES::IPointerDownReceiver,
                 ES::IPointerUpReceiver, ES::IClickReceiver, ES::ISelectReceiver, ES::IMoveReceiver, ES::ISubmitReceiver,
                 ES::ICancelReceiver, ES::ISelectedTickReceiver
{
    void ReceivePointerEnter(ES::PointerEventRecord*) override { g_Log.push_back("enter " + NameOf(this)); }
    void ReceivePointerExit(ES::PointerEventRecord*) override { g_Log.push_back("exit " + NameOf(this)); }
    void ReceivePointerDown(ES::PointerEventRecord*) override { g_Log.push_back("down " + NameOf(this)); }
    void ReceivePointerUp(ES::PointerEventRecord*) override { g_Log.push_back("up " + NameOf(this)); }
    void ReceiveClick(ES::PointerEventRecord* r) override { g_Log.push_back("click " + NameOf(this) + " " + std::to_string(r->clickTally)); }
    void ReceiveSelect(ES::EventRecordBase*) override { g_Log.push_back("select " + NameOf(this)); }
    void ReceiveMove(ES::AxisEventRecord* r) override
    {
        static const char* names[] = {"Left", "Up", "Right", "Down", "None"};
        g_Log.push_back(std::string("move ") + names[static_cast<int>(r->m_MoveHeading)]);
    }
    void ReceiveSubmit(ES::EventRecordBase*) override { g_Log.push_back("submit " + NameOf(this)); }
    void ReceiveCancel(ES::EventRecordBase*) override { g_Log.push_back("cancel " + NameOf(this)); }
    void ReceiveSelectedTick(ES::EventRecordBase*) override { g_Log.push_back("tick " + NameOf(this)); }
};

// A draggable and a drop zone.
struct Draggable : ES::UIComponentBase, ES::IDragPrepareReceiver, ES::IDragStartReceiver, ES::IDragReceiver, ES::IDragEndReceiver,
                   ES::IDropReceiver
{
    void ReceiveDragPrepare(ES::PointerEventRecord*) override { g_Log.push_back("prepare " + NameOf(this)); }
    void ReceiveDragStart(ES::PointerEventRecord*) override { g_Log.push_back("start " + NameOf(this)); }
    void ReceiveDrag(ES::PointerEventRecord*) override { g_Log.push_back("drag " + NameOf(this)); }
    void ReceiveDragEnd(ES::PointerEventRecord*) override { g_Log.push_back("end " + NameOf(this)); }
    void ReceiveDrop(ES::PointerEventRecord*) override { g_Log.push_back("drop " + NameOf(this)); }
};

constexpr const char* kDll = "UIInputTest.dll";

void Register(sr::Image* image)
{
    SedgeEngine::UI::RegisterUIModule(sr::GetOrCreateImage(SedgeEngine::UI::kUIAssembly));
    sr::DefineClass<ScriptedSource, ES::InputSource>(image, "UIInputTest", "ScriptedSource");
    sr::DefineClass<BoxCaster, ES::RaycasterBase>(image, "UIInputTest", "BoxCaster");
    sr::DefineClass<Control, ES::UIComponentBase>(image, "UIInputTest", "Control")
        .Interface<ES::IPointerEnterReceiver>()
        .Interface<ES::IPointerExitReceiver>()
        .Interface<ES::IPointerDownReceiver>()
        .Interface<ES::IPointerUpReceiver>()
        .Interface<ES::IClickReceiver>()
        .Interface<ES::ISelectReceiver>()
        .Interface<ES::IMoveReceiver>()
        .Interface<ES::ISubmitReceiver>()
        .Interface<ES::ICancelReceiver>()
        .Interface<ES::ISelectedTickReceiver>();
    sr::DefineClass<Draggable, ES::UIComponentBase>(image, "UIInputTest", "Draggable")
        .Interface<ES::IDragPrepareReceiver>()
        .Interface<ES::IDragStartReceiver>()
        .Interface<ES::IDragReceiver>()
        .Interface<ES::IDragEndReceiver>()
        .Interface<ES::IDropReceiver>();
}
}  // namespace UIInputTest

namespace
{
using UIInputTest::g_In;
using UIInputTest::g_Log;
using Strings = std::vector<std::string>;

SedgeEngine::Touch MakeTouch(SedgeEngine::TouchPhase phase, float x, float y, SedgeEngine::TouchType type = SedgeEngine::TouchType::Direct)
{
    SedgeEngine::Touch t {};
    t.m_FingerId = 3;
    t.m_Position = {x, y};
    t.m_Phase = phase;
    t.m_Type = type;
    return t;
}

class UIInputModuleTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(UIInputTest::kDll, &UIInputTest::Register));
    }
    void SetUp() override
    {
        UseTestAssemblies({UIInputTest::kDll, SedgeEngine::UI::kUIAssembly});
        g_Log.clear();
        g_In = {};
        UIInputTest::g_Boxes.clear();
        GameObject& host = Make("system");
        hostObject = &host;
        system = Add<ES::EventSystem>(host, "SedgeEngine.EventSystems", "EventSystem");
        module = Add<ES::StandaloneInputModule>(host, "SedgeEngine.EventSystems", "StandaloneInputModule");
        module->set_ReaderOverride(Add<ES::InputSource>(host, "UIInputTest", "ScriptedSource"));
        Add<UIInputTest::BoxCaster>(host, "UIInputTest", "BoxCaster");
        Frame(0.1f);  // the module is chosen as the first supported one
        ASSERT_EQ(system->get_CurrentModule(), module);
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        UIInputTest::g_Boxes.clear();
    }

    GameObject& Make(const char* name, GameObject* parent = nullptr)
    {
        const char* components[] = {"Transform"};
        GameObject* go = &CreateGameObject(name, components, 1);
        made.push_back(go->GetInstanceID());
        if (parent != nullptr)
            go->QueryTransform()->SetParent(parent->QueryTransform(), Transform::kLocalPositionStays);
        return *go;
    }
    template<class T>
    T* Add(GameObject& go, const char* ns, const char* name)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        const bool ours = std::string(ns) == "UIInputTest";
        sr::Class* klass = sr::FindClass(sr::FindImage(ours ? UIInputTest::kDll : SedgeEngine::UI::kUIAssembly), ns, name);
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, klass, nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }
    GameObject& Control(const char* name, GameObject* parent = nullptr)
    {
        GameObject& go = Make(name, parent);
        Add<UIInputTest::Control>(go, "UIInputTest", "Control");
        return go;
    }
    void Draggable(GameObject& go) { Add<UIInputTest::Draggable>(go, "UIInputTest", "Draggable"); }
    static SedgeEngine::GameObject* Wrap(GameObject& go)
    {
        return reinterpret_cast<SedgeEngine::GameObject*>(ScriptingWrapperFor(&go));
    }
    // One frame: time moves on by `seconds`, then the event system runs its modules.
    void Frame(float seconds)
    {
        GetTimeManager().NextFrame(seconds);
        system->Update();
    }
    void Touches(std::vector<SedgeEngine::Touch> touches, float seconds = 0.05f)
    {
        g_In.touches = std::move(touches);
        Frame(seconds);
        g_In.touches.clear();
    }
    // A mouse frame at (x, y) with the left button going down and/or up.
    void Mouse(float x, float y, bool down, bool up, float seconds = 0.05f)
    {
        g_In.hasMouse = true;
        g_In.touchAvailable = false;
        g_In.mouse = {x, y};
        g_In.down[0] = down;
        g_In.up[0] = up;
        Frame(seconds);
        g_In.down[0] = g_In.up[0] = false;
    }
    // The log without hover events.
    static Strings WithoutHover()
    {
        Strings kept;
        for (const std::string& s : g_Log)
            if (s.rfind("enter ", 0) != 0 && s.rfind("exit ", 0) != 0)
                kept.push_back(s);
        return kept;
    }

    ES::EventSystem* system = nullptr;
    ES::StandaloneInputModule* module = nullptr;
    GameObject* hostObject = nullptr;
    std::vector<int32_t> made;
};

TEST_F(UIInputModuleTest, TouchSequencesDeliverInOrder)
{
    using P = SedgeEngine::TouchPhase;
    GameObject& root = Make("root");
    GameObject& panel = Control("panel", &root);
    GameObject& button = Control("button", &panel);
    UIInputTest::g_Boxes = {{0, 0, 100, 30, &button}, {0, 0, 400, 400, &panel}};
    struct Row
    {
        const char* what;
        std::vector<SedgeEngine::Touch> frames;
        Strings log;
    };
    const Row rows[] = {
        {"a tap: enter up the chain, down, up, click, one exit",
         {MakeTouch(P::Began, 50, 15), MakeTouch(P::Ended, 50, 15)},
         {"enter button", "enter panel", "down button", "up button", "click button 1", "exit button"}},
        {"an indirect touch makes no events",
         {MakeTouch(P::Began, 50, 15, SedgeEngine::TouchType::Indirect), MakeTouch(P::Ended, 50, 15, SedgeEngine::TouchType::Indirect)},
         {}},
        {"a cancelled touch releases against no hit: no click",
         {MakeTouch(P::Began, 50, 15), MakeTouch(P::Canceled, 50, 15)},
         {"enter button", "enter panel", "down button", "up button", "exit button"}},
        {"released over the parent: the press target gets up, no click",
         {MakeTouch(P::Began, 50, 15), MakeTouch(P::Moved, 200, 200), MakeTouch(P::Ended, 200, 200)},
         {"enter button", "enter panel", "down button", "exit button", "up button", "exit panel"}},
    };
    for (const Row& r : rows)
    {
        g_Log.clear();
        for (const SedgeEngine::Touch& t : r.frames)
            Touches({t}, 1.0f);
        EXPECT_EQ(g_Log, r.log) << r.what;
    }
}

TEST_F(UIInputModuleTest, ClicksWithinThreeTenthsOfASecondCountUp)
{
    GameObject& button = Control("button");
    GameObject& other = Control("other");
    UIInputTest::g_Boxes = {{0, 0, 100, 30, &button}, {200, 0, 300, 30, &other}};
    struct Row
    {
        float gap;
        Strings clicks;
    };
    const Row rows[] = {
        {0.2f, {"click button 1", "click button 2"}},
        {0.35f, {"click button 1", "click button 1"}},
    };
    for (const Row& r : rows)
    {
        Mouse(250, 10, true, true, 1.0f);  // a click elsewhere resets the count
        g_Log.clear();
        Mouse(50, 10, true, false, 1.0f);
        Mouse(50, 10, false, true, 0.05f);
        Mouse(50, 10, true, false, r.gap - 0.05f);
        Mouse(50, 10, false, true, 0.05f);
        Strings clicks;
        for (const std::string& s : g_Log)
            if (s.rfind("click", 0) == 0)
                clicks.push_back(s);
        EXPECT_EQ(clicks, r.clicks) << "gap " << r.gap;
    }
    // Moving between two controls under one parent: exit the old, enter the new, the parent untouched.
    g_Log.clear();
    Mouse(250, 10, false, false);
    EXPECT_EQ(g_Log, (Strings {"exit button", "enter other"}));
}

TEST_F(UIInputModuleTest, DragStartsAtTheThresholdAndAParentDragEndsInADrop)
{
    using P = SedgeEngine::TouchPhase;
    GameObject& list = Make("list");
    Draggable(list);
    GameObject& item = Control("item", &list);
    GameObject& zone = Make("zone");
    Draggable(zone);
    UIInputTest::g_Boxes = {{0, 0, 100, 100, &item}, {300, 0, 400, 100, &zone}};
    struct Row
    {
        float dx, dy;
        bool starts;
    };
    const Row rows[] = {{9, 0, false}, {10, 0, true}, {6, 8, true}, {0, -9.9f, false}};
    for (const Row& r : rows)
    {
        Touches({MakeTouch(P::Began, 20, 50)});
        g_Log.clear();
        Touches({MakeTouch(P::Moved, 20 + r.dx, 50 + r.dy)});
        const Strings log = WithoutHover();
        EXPECT_EQ(!log.empty() && log.front() == "start list", r.starts) << r.dx << ", " << r.dy;
        Touches({MakeTouch(P::Ended, 20 + r.dx, 50 + r.dy)});
    }

    // The drag belongs to the parent: the pressed item gets its up and no click, the zone the drop.
    g_Log.clear();
    Touches({MakeTouch(P::Began, 20, 50)});
    Touches({MakeTouch(P::Moved, 60, 50)});
    Touches({MakeTouch(P::Moved, 350, 50)});
    Touches({MakeTouch(P::Ended, 350, 50)});
    EXPECT_EQ(WithoutHover(), (Strings {"down item", "prepare list", "start list", "up item", "drag list", "drag list", "drop zone", "end list"}));
}

TEST_F(UIInputModuleTest, HeldNavigationRepeatsAfterTheDelayThenAtTheRate)
{
    GameObject& button = Control("button");
    system->SetSelection(Wrap(button));
    // Frames of 0.07 s from t: moves at t, the first frame past t + 0.5, then past each move + 0.1.
    g_In.horizontal = 1;
    std::vector<int> moved;
    for (int frame = 0; frame <= 16; ++frame)
    {
        if (frame == 15)
            g_In.horizontal = -1;  // reversing restarts, still waiting out the rate
        g_Log.clear();
        Frame(0.07f);
        for (const std::string& s : g_Log)
            if (s.rfind("move", 0) == 0)
                moved.push_back(frame);
    }
    EXPECT_EQ(moved, (std::vector<int> {0, 8, 10, 12, 14, 16}));

    struct Row
    {
        float x, y;
        bool navigation;
        Strings log;
    };
    const Row rows[] = {
        {0.5f, 0.0f, true, {"tick button"}},
        {0.6f, 0.0f, true, {"tick button", "move Right"}},
        {0.7f, 0.7f, true, {"tick button", "move Up"}},
        {-0.7f, -0.7f, true, {"tick button", "move Down"}},
        {-1.0f, 0.2f, true, {"tick button", "move Left"}},
        {1.0f, 0.0f, false, {"tick button"}},
    };
    for (const Row& r : rows)
    {
        g_In.horizontal = g_In.vertical = 0;
        Frame(1.0f);
        system->m_SendNavigation = r.navigation;
        g_In.horizontal = r.x;
        g_In.vertical = r.y;
        g_In.submit = true;
        g_Log.clear();
        Frame(1.0f);
        g_In.submit = false;
        Strings expected = r.log;
        // Submit follows only when the move was not consumed and navigation is on.
        if (r.navigation)
            expected.push_back("submit button");
        EXPECT_EQ(g_Log, expected) << r.x << ", " << r.y;
        system->m_SendNavigation = true;
    }
}

TEST_F(UIInputModuleTest, TheDefaultReaderIsThePlainSourceOfTheObject)
{
    GameObject& host = Make("second");
    Add<ES::EventSystem>(host, "SedgeEngine.EventSystems", "EventSystem");
    auto* other = Add<ES::StandaloneInputModule>(host, "SedgeEngine.EventSystems", "StandaloneInputModule");
    auto* scripted = Add<ES::InputSource>(host, "UIInputTest", "ScriptedSource");
    ES::InputSource* reader = other->get_Reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_NE(reader, scripted) << "a derived source is used only as an override";
    EXPECT_EQ(reader->GetClass(), sr::ClassOf<ES::InputSource>());
    EXPECT_EQ(other->get_Reader(), reader);
    other->set_ReaderOverride(scripted);
    EXPECT_EQ(other->get_Reader(), scripted);
}

// The player's script update phase runs the active event system, so its module turns touches into events.
TEST_F(UIInputModuleTest, TheScriptUpdatePhaseRunsTheEventSystem)
{
    GameObject& button = Control("button");
    UIInputTest::g_Boxes = {{0, 0, 100, 30, &button}};
    g_In.touches = {MakeTouch(SedgeEngine::TouchPhase::Began, 50, 15)};
    GetTimeManager().NextFrame(0.05);
    GetBehaviourManager().Update();
    g_In.touches.clear();
    EXPECT_EQ(g_Log, (Strings {"enter button", "down button"}));
}
}  // namespace

// Without touch support the touch module turns the left mouse button into one simulated touch.
TEST_F(UIInputModuleTest, TheTouchModuleSimulatesATapWithTheMouse)
{
    GameObject& button = Control("button");
    UIInputTest::g_Boxes = {{0, 0, 100, 30, &button}};
    GameObject& host = *hostObject;
    module->set_enabled(false);
    auto* touch = Add<ES::TouchInputModule>(host, "SedgeEngine.EventSystems", "TouchInputModule");
    touch->set_ReaderOverride(module->get_ReaderOverride());
    touch->set_forceModuleActive(true);  // without touch support it is chosen only when forced
    Mouse(200, 200, false, false);
    ASSERT_EQ(system->get_CurrentModule(), touch);
    g_Log.clear();
    Mouse(50, 15, true, false);
    Mouse(50, 15, false, true);
    EXPECT_EQ(g_Log, (Strings {"enter button", "down button", "up button", "click button 1", "exit button"}));
}
