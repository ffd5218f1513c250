// The graphic raycaster over real canvases: which graphics a pointer hits and
// in what order, and which nearer physics colliders block them (the physics
// queries answer from a list of boxes along the ray).
#include <gtest/gtest.h>

#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/EventSystem/PhysicsQueryCache.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/Camera.h"
#include "Runtime/Graphics/ScreenManager.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;
namespace SES = SedgeEngine::EventSystems;

namespace UIRaycastTest
{
struct Plain : SUI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

// Colliders along the pointer's ray, by their distance, nearest not first.
std::vector<float> s_Boxes3D;
std::vector<float> s_Boxes2D;

template<class Hit>
sr::Array<Hit>* Hits(const std::vector<float>& boxes, float maxDistance)
{
    std::vector<float> kept;
    for (float d : boxes)
        if (d <= maxDistance)
            kept.push_back(d);
    auto* hits = sr::Array<Hit>::New(intptr_t(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i)
        (*hits)[intptr_t(i)].m_Distance = kept[i];
    return hits;
}

// Only the all-hits queries exist: the single 3D cast is absent.
struct Physics : System::Object
{
    static sr::Array<SE::RaycastHit>* RaycastAll(SE::Ray, float maxDistance, int32_t)
    {
        return Hits<SE::RaycastHit>(s_Boxes3D, maxDistance);
    }
};
struct Physics2D : System::Object
{
    static sr::Array<SE::RaycastHit2D>* GetRayIntersectionAll(SE::Ray, float distance, int32_t)
    {
        return Hits<SE::RaycastHit2D>(s_Boxes2D, distance);
    }
};

void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::Image* physics = sr::GetOrCreateImage(SE::kPhysicsModuleAssembly);
    sr::Image* physics2D = sr::GetOrCreateImage(SE::kPhysics2DModuleAssembly);
    SE::RegisterPhysicsHitRecords(physics, physics2D);
    sr::DefineClass<Physics, System::Object>(physics, "SedgeEngine", "Physics")
        .Method<&Physics::RaycastAll>("RaycastAll", {"ray", "maxDistance", "layerMask"});
    sr::DefineClass<Physics2D, System::Object>(physics2D, "SedgeEngine", "Physics2D")
        .Method<&Physics2D::GetRayIntersectionAll>("GetRayIntersectionAll", {"ray", "distance", "layerMask"});
    sr::DefineClass<Plain, SUI::Graphic>(image, "UIRaycastTest", "Plain");
}
}  // namespace UIRaycastTest

namespace
{
class GraphicRaycasterTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIRaycastTest.dll", &UIRaycastTest::Register)); }
    void SetUp() override
    {
        UseTestAssemblies({"UIRaycastTest.dll", SE::kUIModuleAssembly});
        InstallDelayedCallManager();
        SetScreenManagerForTests(&screen);
        screen.SetPhysicalScreen(800, 600, 96.0f, 60);
        if (UI::GetCanvasManager() == nullptr)
        {
            UI::CreateCanvasManager();
            ownsManager = true;
        }
        SES::PhysicsQueryCache::Reset();
        UIRaycastTest::s_Boxes3D.clear();
        UIRaycastTest::s_Boxes2D.clear();
    }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        made.clear();
        m_Calls->ClearAll();
    }
    ~GraphicRaycasterTest() override
    {
        if (ownsManager)
            UI::DestroyCanvasManager();
        SetScreenManagerForTests(nullptr);
        RestoreDelayedCallManager();
    }

    GameObject& Make(const char* name, const std::vector<const char*>& components, Transform* parent = nullptr)
    {
        GameObject& go = CreateGameObject(name, const_cast<const char**>(components.data()), int(components.size()));
        if (parent == nullptr)
            made.push_back(go.GetInstanceID());
        else
            go.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        return go;
    }
    template<class T>
    static T* AddScript(GameObject& go, const char* image, const char* ns, const char* name)
    {
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(*behaviour, sr::FindClass(sr::FindImage(image), ns, name), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }
    // A canvas (overlay, or world space seen by a camera at the origin looking along +z from 10 away).
    SUI::GraphicRaycaster* MakeCanvas(int32_t mode)
    {
        root = &Make("canvas", {"RectTransform", "Canvas"});
        auto* canvas = root->QueryComponent<UI::Canvas>();
        canvas->m_RenderMode = mode;
        // Canvas units are screen pixels from the bottom-left corner.
        auto* rect = static_cast<UI::RectTransform*>(root->QueryTransform());
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(800, 600));
        if (mode == UI::kWorldSpace)
        {
            GameObject& eye = Make("eye", {"Transform", "Camera"});
            canvas->m_Camera = eye.QueryComponent<Camera>();
            root->QueryTransform()->SetPosition(Vector3f(0, 0, 10));
        }
        return AddScript<SUI::GraphicRaycaster>(*root, SUI::kUIAssembly, "SedgeEngine.UI", "GraphicRaycaster");
    }
    // A graphic centred on (x, y) of the canvas, `size` wide.
    UIRaycastTest::Plain* MakeGraphic(const char* name, float x, float y, float size)
    {
        GameObject& go = Make(name, {"RectTransform", "CanvasRenderer"}, root->QueryTransform());
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(size, size));
        rect->SetAnchoredPosition(Vector2f(x, y));
        return AddScript<UIRaycastTest::Plain>(go, "UIRaycastTest.dll", "UIRaycastTest", "Plain");
    }
    // The canvas takes its elements in: they get their draw depths.
    void Draw() { root->QueryComponent<UI::Canvas>()->UpdateBatches(false); }
    std::vector<std::string> Cast(SUI::GraphicRaycaster* caster, SE::Vector2 point)
    {
        auto* record = sr::New<SES::PointerEventRecord>(static_cast<SES::EventSystem*>(nullptr));
        record->screenPoint = point;
        auto* results = sr::New<SES::List<SES::RaycastResult>>();
        caster->CastInto(record, results);
        std::vector<std::string> names;
        for (int32_t i = 0; i < results->get_Count(); ++i)
        {
            const SES::RaycastResult& r = results->get_Item(i);
            EXPECT_EQ(r.order, float(i));
            EXPECT_EQ(r.source, caster);
            names.push_back(sr::ToUtf8(r.m_GameObject->get_name()));
        }
        return names;
    }

    ScreenManagerIPhone screen;
    GameObject* root = nullptr;
    std::vector<int32_t> made;
    bool ownsManager = false;
};
}  // namespace

TEST_F(GraphicRaycasterTest, HitsComeDeepestFirstAndSkipWhatCannotBeHit)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* what;
        void (*change)(UIRaycastTest::Plain* back, UIRaycastTest::Plain* front, SUI::GraphicRaycaster* caster);
        SE::Vector2 point;
        Names expected;
    };
    const Case cases[] = {
        {"overlapping graphics", nullptr, {50, 50}, {"front", "back"}},
        {"only one under the point", nullptr, {95, 95}, {"back"}},
        {"outside both", nullptr, {300, 300}, {}},
        {"raycasts switched off", [](auto*, auto* front, auto*) { front->set_receivesRaycasts(false); }, {50, 50},
            {"back"}},
        {"culled", [](auto*, auto* front, auto*) { front->get_canvasRenderer()->set_cull(true); }, {50, 50}, {"back"}},
        {"turned away", [](auto*, auto* front, auto*) {
             front->get_transform()->set_localEulerAngles(SE::Vector3 {0, 180, 0}); }, {50, 50}, {"back"}},
        {"turned away, reversed graphics allowed", [](auto*, auto* front, auto* caster) {
             front->get_transform()->set_localEulerAngles(SE::Vector3 {0, 180, 0});
             caster->set_ignoreReversedGraphics(false); }, {50, 50}, {"front", "back"}},
        {"the edge of the screen is inside", nullptr, {0, 0}, {"back"}},
        {"past the edge of the screen", nullptr, {-1, 10}, {}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SUI::GraphicRaycaster* caster = MakeCanvas(UI::kScreenSpaceOverlay);
        UIRaycastTest::Plain* back = MakeGraphic("back", 50, 50, 100);
        UIRaycastTest::Plain* front = MakeGraphic("front", 40, 40, 40);
        Draw();
        EXPECT_LT(back->get_drawDepth(), front->get_drawDepth());
        if (c.change != nullptr)
            c.change(back, front, caster);
        EXPECT_EQ(Cast(caster, c.point), c.expected);
        TearDown();
    }
}

TEST_F(GraphicRaycasterTest, AGraphicTheCanvasHasNotDrawnIsNeverHit)
{
    SUI::GraphicRaycaster* caster = MakeCanvas(UI::kScreenSpaceOverlay);
    UIRaycastTest::Plain* graphic = MakeGraphic("new", 50, 50, 100);
    EXPECT_EQ(graphic->get_drawDepth(), -1);
    EXPECT_TRUE(Cast(caster, {50, 50}).empty());
    Draw();
    EXPECT_EQ(Cast(caster, {50, 50}), std::vector<std::string> {"new"});
}

TEST_F(GraphicRaycasterTest, TheNearestColliderOfTheAskedKindsBlocks)
{
    using Q = SUI::BlockerQuery;
    struct Case
    {
        const char* what;
        Q query;
        std::vector<float> boxes3D, boxes2D;
        bool hit;
    };
    // The graphic lies 10 along the ray.
    const Case cases[] = {
        {"no blocker test", Q::NoBlockers, {5}, {5}, true},
        {"a 3D collider in front", Q::Blockers3D, {5}, {}, false},
        {"the nearest of several, listed last", Q::Blockers3D, {30, 5}, {}, false},
        {"3D colliders behind", Q::Blockers3D, {30, 12}, {}, true},
        {"2D colliders are not asked", Q::Blockers3D, {}, {5}, true},
        {"a 2D collider in front", Q::Blockers2D, {}, {5}, false},
        {"a farther 2D hit keeps the nearer 3D one", Q::Blockers2DAnd3D, {5}, {30}, false},
        {"a nearer 2D hit", Q::Blockers2DAnd3D, {30}, {5}, false},
        {"both behind", Q::Blockers2DAnd3D, {30}, {20}, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SUI::GraphicRaycaster* caster = MakeCanvas(UI::kWorldSpace);
        MakeGraphic("panel", 0, 0, 4);
        Draw();
        caster->set_blockingObjects(c.query);
        UIRaycastTest::s_Boxes3D = c.boxes3D;
        UIRaycastTest::s_Boxes2D = c.boxes2D;
        const std::vector<std::string> names = Cast(caster, {400, 300});
        EXPECT_EQ(names.size(), c.hit ? 1u : 0u);
        TearDown();
    }
}

TEST_F(GraphicRaycasterTest, AnOverlayCanvasHasNoCameraAndSortsByItsOrder)
{
    SUI::GraphicRaycaster* caster = MakeCanvas(UI::kScreenSpaceOverlay);
    root->QueryComponent<UI::Canvas>()->SetSortingOrder(7);
    MakeGraphic("panel", 50, 50, 100);
    Draw();
    UIRaycastTest::s_Boxes3D = {1};
    caster->set_blockingObjects(SUI::BlockerQuery::Blockers3D);
    EXPECT_EQ(caster->get_EventCamera(), nullptr);
    EXPECT_EQ(caster->get_sortOrderPriority(), 7);
    auto* record = sr::New<SES::PointerEventRecord>(static_cast<SES::EventSystem*>(nullptr));
    record->screenPoint = SE::Vector2 {50, 50};
    auto* results = sr::New<SES::List<SES::RaycastResult>>();
    caster->CastInto(record, results);
    ASSERT_EQ(results->get_Count(), 1) << "overlay canvases skip the blocker test";
    EXPECT_EQ(results->get_Item(0).rayDistance, 0.0f);
    EXPECT_EQ(results->get_Item(0).sortOrderInLayer, 7);
}
