// The graphic raycaster over real canvases: which graphics a pointer hits and
// in what order, and which nearer physics colliders block them (the physics
// queries answer from a list of boxes along the ray).
#include <gtest/gtest.h>

#include <type_traits>
#include <vector>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasManager.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Core/GraphicRaycaster.h"
#include "Packages/UI/EventSystem/PhysicsQueryCache.h"
#include "Packages/UI/EventSystem/PhysicsRaycaster.h"
#include "Runtime/Scripting/BindingHelpers.h"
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
// Both lists are indexed from 0 into the same s_Colliders, so the first 3D box and the first 2D
// box belong to the same object when colliders are named.
std::vector<float> s_Boxes2D;

// The collider object of each box, when a test names them (by the boxes' index).
std::vector<GameObject*> s_Colliders;

// Fills one hit record for either kind of physics. The box argument is the index in the original
// list, not the place in the result, because it also picks the collider.
template<class Hit>
void FillHit(Hit& hit, float distance, size_t box)
{
    hit.m_Distance = distance;
    // The choice is made at compile time since the two records have point and collider members of
    // different types, and the branch not taken would not compile for the other record.
    if constexpr (std::is_same_v<Hit, SE::RaycastHit2D>)
        hit.m_Point = SE::Vector2 {distance, 0};
    else
        hit.m_Point = SE::Vector3 {0, 0, distance};
    // Tests that care only about distances leave s_Colliders empty, and their hits then keep
    // whatever collider value the new record started with.
    if (box >= s_Colliders.size())
        return;
    // The 2D record names its collider by instance id.
    if constexpr (std::is_same_v<Hit, SE::RaycastHit2D>)
        hit.m_Collider = s_Colliders[box]->QueryTransform()->GetInstanceID();
    else
        hit.m_Collider = reinterpret_cast<SE::Component*>(ScriptingWrapperFor(s_Colliders[box]->QueryTransform()));
}

// Answers the boxes within maxDistance in list order, unsorted. With boxes {30, 5} and a limit of
// 10, only index 1 is kept, giving one hit at distance 5.
template<class Hit>
sr::Array<Hit>* Hits(const std::vector<float>& boxes, float maxDistance)
{
    // Indices are gathered first because the script array needs its length when it is created, and
    // because each hit must still find its collider by the original index.
    std::vector<size_t> kept;
    for (size_t i = 0; i < boxes.size(); ++i)
        if (boxes[i] <= maxDistance)
            kept.push_back(i);
    auto* hits = sr::Array<Hit>::New(intptr_t(kept.size()));
    for (size_t i = 0; i < kept.size(); ++i)
        FillHit((*hits)[intptr_t(i)], boxes[kept[i]], kept[i]);
    return hits;
}

// The buffered query fills what fits, in box order, and answers the count it wrote.
template<class Hit>
int32_t HitsInto(const std::vector<float>& boxes, sr::Array<Hit>* buffer, float maxDistance)
{
    // With boxes {7, 3, 5} and a buffer of two, this writes 7 and 3 and returns 2: the 5 is lost
    // although it is nearer than the 7.
    int32_t n = 0;
    // The buffer's length is tested before each write, so a full buffer ends the loop and an empty
    // one returns 0.
    for (size_t i = 0; i < boxes.size() && n < buffer->get_Length(); ++i)
        if (boxes[i] <= maxDistance)
            FillHit((*buffer)[n++], boxes[i], i);
    return n;
}

// The all-hits and the 3D buffered queries exist: the single 3D cast and the 2D buffered one are absent.
struct Physics : System::Object
{
    // The ray and the layer mask are ignored, so the listed boxes count as hit wherever the
    // pointer is. Only the distance limit filters them.
    static int32_t RaycastNonAlloc(SE::Ray, sr::Array<SE::RaycastHit>* hits, float maxDistance, int32_t)
    {
        return HitsInto(s_Boxes3D, hits, maxDistance);
    }
    static sr::Array<SE::RaycastHit>* RaycastAll(SE::Ray, float maxDistance, int32_t)
    {
        return Hits<SE::RaycastHit>(s_Boxes3D, maxDistance);
    }
};
// Only the all-hits query is given here. A 2D raycaster with a hit buffer therefore finds no query
// to call, which one row of the physics test relies on.
struct Physics2D : System::Object
{
    static sr::Array<SE::RaycastHit2D>* GetRayIntersectionAll(SE::Ray, float distance, int32_t)
    {
        return Hits<SE::RaycastHit2D>(s_Boxes2D, distance);
    }
};

// The hit records are registered before the two query classes, whose method signatures use them.
// The queries go into the physics assemblies' own images, while Plain goes into the test's image.
void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::Image* physics = sr::GetOrCreateImage(SE::kPhysicsModuleAssembly);
    sr::Image* physics2D = sr::GetOrCreateImage(SE::kPhysics2DModuleAssembly);
    SE::RegisterPhysicsHitRecords(physics, physics2D);
    sr::DefineClass<Physics, System::Object>(physics, "SedgeEngine", "Physics")
        .Method<&Physics::RaycastAll>("RaycastAll", {"ray", "maxDistance", "layerMask"})
        .Method<&Physics::RaycastNonAlloc>("RaycastNonAlloc", {"ray", "results", "maxDistance", "layerMask"});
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
    // The box lists are globals that outlive a test, so they are emptied here along with the query
    // cache. Otherwise one test's colliders would block the next test's graphics.
    void SetUp() override
    {
        UseTestAssemblies({"UIRaycastTest.dll", SE::kUIModuleAssembly});
        InstallDelayedCallManager();
        SetScreenManagerForTests(&screen);
        // The screen size fixes the coordinates used throughout: (400, 300) is its centre, and a
        // pointer at x = 900 or x = -1 is off it.
        screen.SetPhysicalScreen(800, 600, 96.0f, 60);
        // A manager that already exists is left alone. The flag records that this fixture made
        // one, so that the destructor destroys only its own.
        if (UI::GetCanvasManager() == nullptr)
        {
            UI::CreateCanvasManager();
            ownsManager = true;
        }
        SES::PhysicsQueryCache::Reset();
        UIRaycastTest::s_Boxes3D.clear();
        UIRaycastTest::s_Boxes2D.clear();
        UIRaycastTest::s_Colliders.clear();
    }
    // Some tests also call this between their cases, so it must work more than once per test. The
    // list is emptied at the end, and a second run then finds nothing to destroy.
    void TearDown() override
    {
        // Objects go in reverse order of creation. Ids are kept instead of pointers so that an
        // object already gone is looked up as null and skipped.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        made.clear();
        m_Calls->ClearAll();
    }
    // The shared managers are undone here and not in TearDown, because tests that call TearDown
    // between cases still need them for the next case.
    ~GraphicRaycasterTest() override
    {
        if (ownsManager)
            UI::DestroyCanvasManager();
        // The global screen manager points at a member of this fixture, so it is cleared before
        // that member is destroyed.
        SetScreenManagerForTests(nullptr);
        RestoreDelayedCallManager();
    }

    // Only objects without a parent are recorded for destruction. A child is left out because it
    // is destroyed together with its parent.
    GameObject& Make(const char* name, const std::vector<const char*>& components, Transform* parent = nullptr)
    {
        GameObject& go = CreateGameObject(name, const_cast<const char**>(components.data()), int(components.size()));
        if (parent == nullptr)
            made.push_back(go.GetInstanceID());
        else
            go.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        return go;
    }
    // A canvas (overlay, or world space seen by a camera at the origin looking along +z from 10 away).
    SUI::GraphicRaycaster* MakeCanvas(int32_t mode)
    {
        // MakeGraphic and Draw work on this root, so a canvas must be made before either is
        // called. Each new canvas replaces the former one here.
        root = &Make("canvas", {"RectTransform", "Canvas"});
        auto* canvas = root->QueryComponent<UI::Canvas>();
        canvas->m_RenderMode = mode;
        // Canvas units are screen pixels from the bottom-left corner.
        auto* rect = static_cast<UI::RectTransform*>(root->QueryTransform());
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(800, 600));
        if (mode == UI::kWorldSpace)
        {
            // The camera stays at the origin and the canvas moves to z = 10, so graphics on it lie
            // 10 along the centre ray. The blocker distances in the tests are chosen around that
            // number.
            GameObject& eye = Make("eye", {"Transform", "Camera"});
            canvas->m_Camera = eye.QueryComponent<Camera>();
            root->QueryTransform()->SetPosition(Vector3f(0, 0, 10));
        }
        return AddScriptForTests<SUI::GraphicRaycaster>(*root, SUI::kUIAssembly, "SedgeEngine.UI", "GraphicRaycaster");
    }
    // A graphic centred on (x, y) of the canvas, `size` wide.
    UIRaycastTest::Plain* MakeGraphic(const char* name, float x, float y, float size)
    {
        GameObject& go = Make(name, {"RectTransform", "CanvasRenderer"}, root->QueryTransform());
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        // With both anchors on the canvas's lower-left corner, the size delta is the actual size
        // and the anchored position is measured from that corner. A graphic at (40, 40) of size 40
        // covers 20 to 60 on both axes.
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(size, size));
        rect->SetAnchoredPosition(Vector2f(x, y));
        return AddScriptForTests<UIRaycastTest::Plain>(go, "UIRaycastTest.dll", "UIRaycastTest", "Plain");
    }
    // The canvas takes its elements in: they get their draw depths.
    void Draw() { root->QueryComponent<UI::Canvas>()->UpdateBatches(false); }
    // Runs one raycaster directly, without an event system, and returns the names of the hit
    // objects in result order. It also checks that each result carries its own place in the list
    // and the raycaster it came from.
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

// Each case builds a fresh canvas with two overlapping graphics, lets the canvas assign depths,
// applies one change and casts a single point.
TEST_F(GraphicRaycasterTest, HitsComeDeepestFirstAndSkipWhatCannotBeHit)
{
    using Names = std::vector<std::string>;
    struct Case
    {
        const char* what;
        // A null function means that the case casts against the untouched scene.
        void (*change)(UIRaycastTest::Plain* back, UIRaycastTest::Plain* front, SUI::GraphicRaycaster* caster);
        SE::Vector2 point;
        Names expected;
    };
    // The back graphic covers 0 to 100 and the front one 20 to 60 on both axes. So (50, 50) lies
    // in both, (95, 95) only in the back one, and (0, 0) exactly on the back one's corner.
    const Case cases[] = {
        {"overlapping graphics", nullptr, {50, 50}, {"front", "back"}},
        {"only one under the point", nullptr, {95, 95}, {"back"}},
        {"outside both", nullptr, {300, 300}, {}},
        {"raycasts switched off", [](auto*, auto* front, auto*) { front->set_receivesRaycasts(false); }, {50, 50},
            {"back"}},
        {"culled", [](auto*, auto* front, auto*) { front->get_canvasRenderer()->set_cull(true); }, {50, 50}, {"back"}},
        {"turned away", [](auto*, auto* front, auto*) {
             // The half turn is about the graphic's centre at x = 40, so the point at x = 50 falls
             // on its mirror place, x = 30, still inside. Only the facing can remove it from the
             // results.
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
        // The back graphic is made first and so comes first among the siblings, which gives it the
        // lower draw depth checked below.
        UIRaycastTest::Plain* back = MakeGraphic("back", 50, 50, 100);
        UIRaycastTest::Plain* front = MakeGraphic("front", 40, 40, 40);
        Draw();
        EXPECT_LT(back->get_drawDepth(), front->get_drawDepth());
        // The change comes after the draw, so both graphics already have a depth and a missing hit
        // must come from the change itself.
        if (c.change != nullptr)
            c.change(back, front, caster);
        EXPECT_EQ(Cast(caster, c.point), c.expected);
        // The scene is removed by hand so that the next case does not also see this canvas. The
        // framework's own call after the last case finds an empty list.
        TearDown();
    }
}

// A draw depth of -1 marks a graphic that its canvas has not taken in yet. The same point misses
// before the draw and hits after it, with nothing else changed.
TEST_F(GraphicRaycasterTest, AGraphicTheCanvasHasNotDrawnIsNeverHit)
{
    SUI::GraphicRaycaster* caster = MakeCanvas(UI::kScreenSpaceOverlay);
    UIRaycastTest::Plain* graphic = MakeGraphic("new", 50, 50, 100);
    EXPECT_EQ(graphic->get_drawDepth(), -1);
    EXPECT_TRUE(Cast(caster, {50, 50}).empty());
    Draw();
    EXPECT_EQ(Cast(caster, {50, 50}), std::vector<std::string> {"new"});
}

// The panel's distance of 10 is compared with the nearest box of the kinds asked for. Boxes at 5
// block it, while those at 12, 20 or 30 do not.
TEST_F(GraphicRaycasterTest, TheNearestColliderOfTheAskedKindsBlocks)
{
    using Q = SUI::BlockerQuery;
    struct Case
    {
        const char* what;
        Q query;
        std::vector<float> boxes3D, boxes2D;
        // True when the panel must still be hit, meaning that no asked-for box lies nearer than
        // it.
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
        // A world-space canvas is needed, since an overlay canvas skips the blocker test
        // altogether.
        SUI::GraphicRaycaster* caster = MakeCanvas(UI::kWorldSpace);
        // The canvas's corner sits on the camera's axis, so a graphic centred on (0, 0) is seen at
        // the middle of the screen, where the cast below points.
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

// An overlay canvas is cast with blockers switched on and a box very near, to show that the box is
// never considered.
TEST_F(GraphicRaycasterTest, AnOverlayCanvasHasNoCameraAndSortsByItsOrder)
{
    SUI::GraphicRaycaster* caster = MakeCanvas(UI::kScreenSpaceOverlay);
    root->QueryComponent<UI::Canvas>()->SetSortingOrder(7);
    MakeGraphic("panel", 50, 50, 100);
    Draw();
    // A box at distance 1 would block a graphic in world space. The overlay graphic must be hit
    // all the same, at ray distance 0.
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

// Physics raycasters answer the colliders along the pointer's ray nearest first, from the
// event camera; with the event system, the deeper camera's hits come before any distance.
TEST_F(GraphicRaycasterTest, PhysicsRaycastersListCollidersNearestFirstAndDeeperCamerasFirst)
{
    GameObject& a = Make("a", {"Transform"});
    GameObject& b = Make("b", {"Transform"});
    GameObject& c = Make("c", {"Transform"});
    // The objects pair with the boxes by index. In 3D, a is at 7, b at 3 and c at 5. In 2D, a is
    // at 4 and b at 2, and c has no box.
    UIRaycastTest::s_Colliders = {&a, &b, &c};
    UIRaycastTest::s_Boxes3D = {7, 3, 5};
    UIRaycastTest::s_Boxes2D = {4, 2};
    GameObject& eye = Make("eye", {"Transform", "Camera"});
    auto* caster3D = AddScriptForTests<SES::PhysicsRaycaster>(eye, SUI::kUIAssembly, "SedgeEngine.EventSystems", "PhysicsRaycaster");
    GameObject& flat = Make("flat", {"Transform", "Camera"});
    auto* caster2D = AddScriptForTests<SES::Physics2DRaycaster>(flat, SUI::kUIAssembly, "SedgeEngine.EventSystems", "Physics2DRaycaster");
    // Unlike the fixture's Cast, this takes any raycaster and adds the distance, cut to a whole
    // number, to each name. A result is written as "b 3".
    auto cast = [](SES::RaycasterBase* caster, SE::Vector2 point) {
        auto* record = sr::New<SES::PointerEventRecord>(static_cast<SES::EventSystem*>(nullptr));
        record->screenPoint = point;
        auto* results = sr::New<SES::List<SES::RaycastResult>>();
        caster->CastInto(record, results);
        std::vector<std::string> out;
        for (int32_t i = 0; i < results->get_Count(); ++i)
        {
            const SES::RaycastResult& r = results->get_Item(i);
            EXPECT_EQ(r.order, float(i));
            out.push_back(sr::ToUtf8(r.m_GameObject->get_name()) + " " + std::to_string(int(r.rayDistance)));
        }
        return out;
    };
    using Names = std::vector<std::string>;
    struct Row
    {
        const char* what;
        SES::PhysicsRaycaster* caster;
        // Zero asks for the query that returns all hits. A larger number gives the length of the
        // buffer that the buffered query fills.
        int32_t buffer;
        SE::Vector2 point;
        Names hits;
    };
    // In the row with a buffer of two, the query stops after a at 7 and b at 3. Sorting happens
    // afterwards, so c at 5 is missing even though it is nearer than a.
    const Row rows[] = {
        {"all hits, sorted by distance", caster3D, 0, {400, 300}, {"b 3", "c 5", "a 7"}},
        {"a buffer of two holds the first two, sorted", caster3D, 2, {400, 300}, {"b 3", "a 7"}},
        {"a buffer larger than the hits", caster3D, 8, {400, 300}, {"b 3", "c 5", "a 7"}},
        {"a pointer outside the camera", caster3D, 0, {900, 300}, {}},
        {"2D hits keep the query's order, distance from the camera", caster2D, 0, {400, 300}, {"a 4", "b 2"}},
        {"no 2D buffered query: nothing, and no error", caster2D, 3, {400, 300}, {}},
    };
    for (const Row& r : rows)
    {
        LogEntryCapture log;
        // Several rows share a raycaster, so the size is set for each of them and none inherits
        // the value of the row before.
        r.caster->set_HitBufferSize(r.buffer);
        EXPECT_EQ(cast(r.caster, r.point), r.hits) << r.what;
        EXPECT_EQ(log.Count(""), 0) << r.what;
    }
    caster2D->set_HitBufferSize(0);

    // Through the event system: cameras by depth first, then distance, then the order of listing.
    SES::EventSystem* system = AddScriptForTests<SES::EventSystem>(Make("system", {"Transform"}), SUI::kUIAssembly, "SedgeEngine.EventSystems", "EventSystem");
    UIRaycastTest::s_Boxes2D.clear();
    struct Depths
    {
        // These are the camera depths of the two objects. The camera with the higher depth must
        // have its hits listed first.
        float eye, flat;
        Names order;
    };
    // Both raycasters see b at 3 and c at 5. With equal depths the hits interleave by distance,
    // and the tie between the two hits on b is settled by eye's raycaster being listed before
    // flat's.
    const Depths depths[] = {
        {0, 1, {"b@flat", "c@flat", "b@eye", "c@eye"}},
        {2, 1, {"b@eye", "c@eye", "b@flat", "c@flat"}},
        {1, 1, {"b@eye", "b@flat", "c@eye", "c@flat"}},
    };
    UIRaycastTest::s_Boxes3D = {9, 3, 5};
    UIRaycastTest::s_Boxes2D = {};
    // The 2D raycaster is switched off and a 3D one added to the same object, so both cameras now
    // report the same three boxes and differ only in depth.
    caster2D->set_enabled(false);
    auto* second = AddScriptForTests<SES::PhysicsRaycaster>(flat, SUI::kUIAssembly, "SedgeEngine.EventSystems", "PhysicsRaycaster");
    for (const Depths& d : depths)
    {
        eye.QueryComponent<Camera>()->SetDepth(d.eye);
        flat.QueryComponent<Camera>()->SetDepth(d.flat);
        auto* record = sr::New<SES::PointerEventRecord>(system);
        record->screenPoint = SE::Vector2 {400, 300};
        auto* results = sr::New<SES::List<SES::RaycastResult>>();
        // The event system gathers from its raycasters and sorts the combined list, so the record
        // belongs to that system here and not to none as in the direct casts.
        system->CollectHits(record, results);
        Names order;
        for (int32_t i = 0; i < results->get_Count(); ++i)
        {
            const SES::RaycastResult& r = results->get_Item(i);
            // The object a lies at 9 and is left out, which keeps the expected lists to the two
            // hits that each camera reports below 8.
            if (r.rayDistance < 8)
                order.push_back(sr::ToUtf8(r.m_GameObject->get_name()) + (r.source == second ? "@flat" : "@eye"));
        }
        EXPECT_EQ(order, d.order) << d.eye << " vs " << d.flat;
    }
}
