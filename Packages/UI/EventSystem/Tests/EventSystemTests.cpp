// The event side on the engine's script components: hit ordering, selection
// changes, delivery to one object and up a hierarchy, and the event system's
// choice of input module.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Packages/UI/EventSystem/EventSystem.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/Transform.h"

namespace ES = SedgeEngine::EventSystems;

namespace UIEventTest
{
std::vector<std::string> g_Log;

// A receiver of clicks, selection and deselection that records what reached it.
struct Recorder : ES::UIComponentBase, ES::IClickReceiver, ES::ISelectReceiver, ES::IDeselectReceiver
{
    std::string Tag() { return sr::ToUtf8(get_gameObject()->get_name()); }
    void ReceiveClick(ES::PointerEventRecord*) override
    {
        g_Log.push_back("click " + Tag());
        if (onClick)
            onClick(this);
    }
    void ReceiveSelect(ES::EventRecordBase*) override
    {
        g_Log.push_back("select " + Tag());
        if (onSelect)
            onSelect(this);
    }
    void ReceiveDeselect(ES::EventRecordBase*) override { g_Log.push_back("deselect " + Tag()); }
    static inline void (*onClick)(Recorder*) = nullptr;
    static inline void (*onSelect)(Recorder*) = nullptr;
};

// A raycaster whose answers a test sets.
struct FakeCaster : ES::RaycasterBase
{
    SedgeEngine::Camera* camera;
    int32_t sortPriority;
    int32_t renderPriority;
    void CastInto(ES::PointerEventRecord*, ES::List<ES::RaycastResult>*) override {}
    SedgeEngine::Camera* get_EventCamera() override { return camera; }
    int32_t get_sortOrderPriority() override { return sortPriority; }
    int32_t get_renderOrderPriority() override { return renderPriority; }
};

// An input module that records its calls and answers as told.
struct FakeModule : ES::InputModuleBase
{
    bool supported;
    bool wants;
    std::string Tag() { return sr::ToUtf8(get_gameObject()->get_name()) + "/" + std::to_string(GetInstanceID() & 0xFF); }
    void Tick() override { g_Log.push_back("tick"); }
    bool IsSupported() override { return supported; }
    bool WantsActivation() override { return wants; }
    void Activate() override { g_Log.push_back("activate"); }
    void Deactivate() override { g_Log.push_back("deactivate"); }
    void ProcessFrame() override { g_Log.push_back("process"); }
};

void Register(sr::Image* image)
{
    SedgeEngine::UI::RegisterUIModule(image);
    sr::DefineClass<Recorder, ES::UIComponentBase>(image, "UIEventTest", "Recorder")
        .Interface<ES::IClickReceiver>()
        .Interface<ES::ISelectReceiver>()
        .Interface<ES::IDeselectReceiver>();
    sr::DefineClass<FakeCaster, ES::RaycasterBase>(image, "UIEventTest", "FakeCaster")
        .Field("camera", &FakeCaster::camera);
    sr::DefineClass<FakeModule, ES::InputModuleBase>(image, "UIEventTest", "FakeModule");
}
}  // namespace UIEventTest

namespace
{
using UIEventTest::g_Log;

class UIEventSystemTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingWithTestAssembly(SedgeEngine::UI::kUIAssembly, &UIEventTest::Register));
    }
    void SetUp() override { g_Log.clear(); }
    void TearDown() override
    {
        UIEventTest::Recorder::onClick = nullptr;
        UIEventTest::Recorder::onSelect = nullptr;
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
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
    static sr::Class* Klass(const char* ns, const char* name)
    {
        return sr::FindClass(sr::FindImage(SedgeEngine::UI::kUIAssembly), ns, name);
    }
    template<class T>
    T* Add(GameObject& go, const char* ns, const char* name)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, Klass(ns, name), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }
    UIEventTest::Recorder* AddRecorder(GameObject& go) { return Add<UIEventTest::Recorder>(go, "UIEventTest", "Recorder"); }
    ES::EventSystem* AddSystem(GameObject& go) { return Add<ES::EventSystem>(go, "SedgeEngine.EventSystems", "EventSystem"); }
    static SedgeEngine::GameObject* Wrap(GameObject& go)
    {
        return reinterpret_cast<SedgeEngine::GameObject*>(ScriptingWrapperFor(&go));
    }

    std::vector<int32_t> made;
};
}  // namespace

TEST_F(UIEventSystemTest, HitsOrderByPrioritiesThenDepthUnderOneTopThenDistanceThenOrder)
{
    GameObject& go = Make("casters");
    auto* a = Add<UIEventTest::FakeCaster>(go, "UIEventTest", "FakeCaster");
    auto* b = Add<UIEventTest::FakeCaster>(go, "UIEventTest", "FakeCaster");
    auto hit = [](ES::RaycasterBase* source, float distance, float order, int32_t depth = 0, int32_t inLayer = 0) {
        ES::RaycastResult r {};
        r.source = source;
        r.rayDistance = distance;
        r.order = order;
        r.graphicDepth = depth;
        r.sortOrderInLayer = inLayer;
        return r;
    };
    a->renderPriority = b->renderPriority = 0;
    struct Row
    {
        const char* what;
        int32_t sortA, sortB, renderA, renderB;
        bool sameTop;
        float distA, distB;
        int32_t depthA, depthB, layerOrderA, layerOrderB;
        float orderA, orderB;
        int expected;
    };
    const Row rows[] = {
        {"greater sort priority first, whatever the distance", 5, 3, 0, 0, true, 9, 1, 0, 0, 0, 0, 0, 1, -1},
        {"then greater render priority", 3, 3, 1, 2, true, 1, 9, 0, 0, 0, 0, 0, 1, 1},
        {"then greater order in layer", 3, 3, 2, 2, true, 1, 1, 0, 0, 4, 7, 0, 1, 1},
        {"then greater graphic depth under one top raycaster", 3, 3, 2, 2, true, 1, 1, 5, 3, 0, 0, 0, 1, -1},
        {"depth is not compared under different tops: nearer first", 3, 3, 2, 2, false, 4, 2, 5, 3, 0, 0, 0, 1, 1},
        {"then the earlier order", 3, 3, 2, 2, false, 2, 2, 5, 3, 0, 0, 1, 0, 1},
        {"all equal", 3, 3, 2, 2, false, 2, 2, 5, 3, 0, 0, 1, 1, 0},
    };
    for (const Row& r : rows)
    {
        a->sortPriority = r.sortA;
        b->sortPriority = r.sortB;
        a->renderPriority = r.renderA;
        b->renderPriority = r.renderB;
        a->m_TopRaycaster = a;
        b->m_TopRaycaster = r.sameTop ? a : b;
        const ES::RaycastResult ha = hit(a, r.distA, r.orderA, r.depthA, r.layerOrderA);
        const ES::RaycastResult hb = hit(b, r.distB, r.orderB, r.depthB, r.layerOrderB);
        const int32_t c = ES::EventSystem::CompareHits(ha, hb);
        EXPECT_EQ((c > 0) - (c < 0), r.expected) << r.what;
        const int32_t reverse = ES::EventSystem::CompareHits(hb, ha);
        EXPECT_EQ((reverse > 0) - (reverse < 0), -r.expected) << r.what << " (reversed)";
    }
    // Hits of one raycaster skip the raycaster steps: the nearer comes first.
    a->sortPriority = 100;
    EXPECT_LT(ES::EventSystem::CompareHits(hit(a, 1, 1), hit(a, 2, 0)), 0);
}

// The top raycaster is the one nearest the root; a new parent finds it again.
TEST_F(UIEventSystemTest, TheTopRaycasterIsTheOneNearestTheRootUntilTheParentChanges)
{
    GameObject& root = Make("root");
    GameObject& middle = Make("middle", &root);
    GameObject& leaf = Make("leaf", &middle);
    GameObject& elsewhere = Make("elsewhere");
    auto* outer = Add<UIEventTest::FakeCaster>(root, "UIEventTest", "FakeCaster");
    auto* inner = Add<UIEventTest::FakeCaster>(leaf, "UIEventTest", "FakeCaster");
    auto* alone = Add<UIEventTest::FakeCaster>(elsewhere, "UIEventTest", "FakeCaster");
    EXPECT_EQ(inner->get_TopRaycaster(), outer);
    EXPECT_EQ(outer->get_TopRaycaster(), outer);
    EXPECT_EQ(alone->get_TopRaycaster(), alone);
    EXPECT_EQ(0, inner->get_legacyPriority());
    // Both enabled casters are registered, in order, once each.
    ES::List<ES::RaycasterBase*>* all = ES::RaycasterRegistry::get_All();
    EXPECT_TRUE(all->Contains(outer));
    EXPECT_TRUE(all->Contains(inner));
    inner->set_enabled(false);
    EXPECT_FALSE(all->Contains(inner));
    inner->set_enabled(true);
    EXPECT_EQ(all->get_Item(all->get_Count() - 1), inner);

    // The engine tells the leaf's caster its parent changed: the cache is dropped.
    leaf.QueryTransform()->SetParent(elsewhere.QueryTransform(), Transform::kLocalPositionStays);
    EXPECT_EQ(inner->get_TopRaycaster(), alone);
}

TEST_F(UIEventSystemTest, SelectionSendsDeselectThenSelectAndRefusesReentry)
{
    GameObject& host = Make("system");
    ES::EventSystem* system = AddSystem(host);
    GameObject& first = Make("first");
    GameObject& second = Make("second");
    AddRecorder(first);
    AddRecorder(second);
    struct Step
    {
        GameObject* target;
        std::vector<std::string> log;
    };
    const Step steps[] = {
        {&first, {"select first"}},
        {&second, {"deselect first", "select second"}},
        {&second, {}},                      // already selected: nothing
        {nullptr, {"deselect second"}},      // none: only the deselect
    };
    for (const Step& s : steps)
    {
        g_Log.clear();
        system->SetSelection(s.target != nullptr ? Wrap(*s.target) : nullptr);
        EXPECT_EQ(g_Log, s.log);
    }
    // Selecting from inside a select event is refused with an error, and the guard is cleared after.
    UIEventTest::Recorder::onSelect = [](UIEventTest::Recorder* r) {
        ES::EventSystem::get_ActiveInstance()->SetSelection(r->get_gameObject());
    };
    LogEntryCapture log;
    g_Log.clear();
    system->SetSelection(Wrap(first));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"select first"}));
    EXPECT_TRUE(log.Has("while already selecting"));
    EXPECT_FALSE(system->get_IsSelecting());
}

TEST_F(UIEventSystemTest, DeliveryReachesEveryLiveReceiverOfOneObjectOrTheNearestAbove)
{
    GameObject& top = Make("top");
    GameObject& middle = Make("middle", &top);
    GameObject& leaf = Make("leaf", &middle);
    AddRecorder(top);
    AddRecorder(top);
    UIEventTest::Recorder* off = AddRecorder(top);
    off->set_enabled(false);
    ES::PointerEventRecord* record = sr::New<ES::PointerEventRecord>(nullptr);

    EXPECT_TRUE(ES::EventDispatch::SendTo<ES::IClickReceiver>(Wrap(top), record));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"click top", "click top"})) << "both live receivers, the disabled one skipped";
    g_Log.clear();
    EXPECT_FALSE(ES::EventDispatch::SendTo<ES::IClickReceiver>(Wrap(leaf), record));
    EXPECT_EQ(ES::EventDispatch::SendUpHierarchy<ES::IClickReceiver>(Wrap(leaf), record), Wrap(top));
    EXPECT_EQ(ES::EventDispatch::ReceiverOwner<ES::IClickReceiver>(Wrap(leaf)), Wrap(top));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"click top", "click top"}));

    // A record of the wrong class is refused inside the send and logged; delivery goes on.
    g_Log.clear();
    {
        LogEntryCapture log;
        EXPECT_TRUE(ES::EventDispatch::SendTo<ES::IClickReceiver>(Wrap(top), sr::New<ES::EventRecord>(nullptr)));
        EXPECT_TRUE(g_Log.empty());
        EXPECT_GE(log.Count("Invalid type"), 2);
    }
    // A receiver that dispatches again from inside its event leaves the outer walk's answer intact.
    GameObject& other = Make("other");
    GameObject& otherLeaf = Make("other leaf", &other);
    AddRecorder(other);
    static SedgeEngine::GameObject* s_OtherLeaf = nullptr;
    s_OtherLeaf = Wrap(otherLeaf);
    UIEventTest::Recorder::onClick = [](UIEventTest::Recorder* r) {
        if (r->Tag() == "top")
        {
            UIEventTest::Recorder::onClick = nullptr;
            ES::EventDispatch::SendUpHierarchy<ES::IClickReceiver>(s_OtherLeaf, sr::New<ES::PointerEventRecord>(nullptr));
        }
    };
    g_Log.clear();
    EXPECT_EQ(ES::EventDispatch::SendUpHierarchy<ES::IClickReceiver>(Wrap(leaf), record), Wrap(top));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"click top", "click other", "click top"}));
    // Inactive objects receive nothing and their parents are still tried.
    AddRecorder(middle);
    middle.Deactivate(kNormalDeactivate);
    g_Log.clear();
    EXPECT_EQ(ES::EventDispatch::SendUpHierarchy<ES::IClickReceiver>(Wrap(leaf), record), Wrap(top));
    EXPECT_EQ(g_Log, (std::vector<std::string>{"click top", "click top"})) << "the inactive middle is passed over";
}

TEST_F(UIEventSystemTest, OnlyTheActiveSystemRunsAndANewModuleProcessesFromTheNextFrame)
{
    GameObject& host = Make("system");
    ES::EventSystem* system = AddSystem(host);
    auto* quiet = Add<UIEventTest::FakeModule>(host, "UIEventTest", "FakeModule");
    auto* eager = Add<UIEventTest::FakeModule>(host, "UIEventTest", "FakeModule");
    quiet->supported = true;
    eager->supported = true;
    system->RefreshModules();
    ASSERT_EQ(system->m_Modules->get_Count(), 2);

    struct Frame
    {
        bool eagerWants;
        std::vector<std::string> log;
    };
    const Frame frames[] = {
        {false, {"tick", "tick", "activate"}},                // the first supported module becomes current, processes nothing
        {false, {"tick", "tick", "process"}},
        {true, {"tick", "tick", "deactivate", "activate"}},   // a module asks: switch, nothing processed this frame
        {true, {"tick", "tick", "process"}},
    };
    for (const Frame& f : frames)
    {
        eager->wants = f.eagerWants;
        g_Log.clear();
        system->Update();
        EXPECT_EQ(g_Log, f.log);
    }
    EXPECT_EQ(system->get_CurrentModule(), eager);

    // A second system enabled later does not run until it is made the active one.
    GameObject& otherHost = Make("other system");
    ES::EventSystem* other = AddSystem(otherHost);
    auto* otherModule = Add<UIEventTest::FakeModule>(otherHost, "UIEventTest", "FakeModule");
    otherModule->supported = true;
    other->RefreshModules();
    EXPECT_EQ(ES::EventSystem::get_ActiveInstance(), system);
    g_Log.clear();
    other->Update();
    EXPECT_TRUE(g_Log.empty());
    ES::EventSystem::set_ActiveInstance(other);
    EXPECT_EQ(ES::EventSystem::get_ActiveInstance(), other);
    g_Log.clear();
    system->Update();
    EXPECT_TRUE(g_Log.empty());
    EXPECT_FALSE(system->IsPointerOverObject(-1));
}

TEST_F(UIEventSystemTest, TheEngineFocusMessageReachesTheSystemWithItsBool)
{
    LogEntryCapture log;
    GameObject& go = Make("events");
    ES::EventSystem* system = AddSystem(go);
    EXPECT_FALSE(log.Has("Script error")) << "the message takes its bool";
    const MessageIdentifier* focus = nullptr;
    for (int i = 0; i < MessageHandler::Get().GetMessageCount() && focus == nullptr; ++i)
        if (const MessageIdentifier* m = MessageHandler::Get().GetMessageForID(i))
            if (std::string(m->messageName) == "OnApplicationFocus")
                focus = m;
    ASSERT_NE(focus, nullptr);
    for (bool focused : {false, true, false})
    {
        MessageData data;
        data.SetData<uint8_t>(focused ? 1 : 0, FindTypeRecordByClassID(kClassBool));
        go.SendMessageAny(*focus, data);
        EXPECT_EQ(system->get_HasAppFocus(), focused);
    }
}
