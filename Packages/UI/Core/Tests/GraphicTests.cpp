// A graphic on a canvas: dirty marking through its tint, the default quad it
// hands its canvas renderer, an empty mesh for a negative size, and the
// per-canvas table.
#include <gtest/gtest.h>

#include "Modules/UI/Canvas.h"
#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/RectTransformUtil.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/Core/Masking.h"
#include "Packages/UI/Core/RectClipping.h"
#include "Packages/UI/Core/StencilMaterialCache.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/DelayedCallManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "Runtime/Transform/RectTransform.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace UIGraphicTest
{
// The base graphic through the helper path, as the framework's own graphics use it.
struct Plain : SUI::Graphic
{
    Plain() { m_FillsMeshDirectly = false; }
};

// The mask tests need this type because a plain graphic has no clip parent and no switch for
// masking.
struct Clip : SUI::ClippableGraphic
{
    Clip() { m_FillsMeshDirectly = false; }
};

// A raycast gate with a fixed answer that counts the times it is asked.
struct Gate : SE::EventSystems::UIComponentBase, SUI::IRaycastGate
{
    // The answer is the same for any point and camera, so a result that changes must come from
    // which gates were asked.
    bool answer = true;
    // The count tells a gate that was never asked from one that was asked and accepted.
    int asked = 0;
    bool AcceptsRaycastAt(SE::Vector2, SE::Camera*) override
    {
        ++asked;
        return answer;
    }
};

void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Plain, SUI::Graphic>(image, "UIGraphicTest", "Plain");
    sr::DefineClass<Clip, SUI::ClippableGraphic>(image, "UIGraphicTest", "Clip");
    // The interface is declared along with the class so that the script side also knows the
    // component as a raycast gate.
    sr::DefineClass<Gate, SE::EventSystems::UIComponentBase>(image, "UIGraphicTest", "Gate").Interface<SUI::IRaycastGate>();
}
}  // namespace UIGraphicTest

namespace
{
class GraphicTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIGraphicTest.dll", &UIGraphicTest::Register)); }
    void SetUp() override
    {
        UseTestAssemblies({"UIGraphicTest.dll", SE::kUIModuleAssembly});
        // Stencil variants are destroyed deferred: the test's own call manager runs those destroys at its end.
        InstallDelayedCallManager();
    }
    // Objects are destroyed first and the queued calls dealt with last, since destroying a masked
    // graphic can itself queue the destruction of its stencil material. The id list is not emptied
    // here, so a test that calls this between cases clears it itself.
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
        m_Calls->ClearAll();
    }
    ~GraphicTest() override { RestoreDelayedCallManager(); }
    // A material made from script that the test's end destroys.
    SE::Material* Keep(SE::Material* m)
    {
        // The id is recorded and not the pointer, so a material that is gone by the end of the
        // test is skipped.
        made.push_back(m->GetInstanceID());
        return m;
    }
    // A 100 x 50 element under a canvas.
    UIGraphicTest::Plain* MakeElement()
    {
        const char* canvasComponents[] = {"RectTransform", "Canvas"};
        GameObject& root = CreateGameObject("canvas", canvasComponents, 2);
        // Only the canvas is recorded, because the element below it is destroyed with it.
        made.push_back(root.GetInstanceID());
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        element = &CreateGameObject("element", components, 2);
        element->QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(element->QueryTransform());
        // Anchors and pivot at the corner make the element's own rect run from (0, 0) to (100,
        // 50). The quad test expects exactly these corner positions.
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(100, 50));
        return AddScriptForTests<UIGraphicTest::Plain>(*element, "UIGraphicTest.dll", "UIGraphicTest", "Plain");
    }
    // A plain object between the element and its canvas.
    GameObject& InsertParent(const char* name)
    {
        const char* components[] = {"RectTransform"};
        GameObject& mid = CreateGameObject(name, components, 1);
        made.push_back(mid.GetInstanceID());
        // The element's present parent is read before the element is moved, as afterwards it would
        // be the new object and not the canvas.
        Transform* canvas = element->QueryTransform()->GetParent();
        mid.QueryTransform()->SetParent(canvas, Transform::kLocalPositionStays);
        element->QueryTransform()->SetParent(mid.QueryTransform(), Transform::kLocalPositionStays);
        return mid;
    }
    // The canvas is found as the root of the hierarchy, so this still works after InsertParent has
    // put an object between the two.
    GameObject& CanvasObject() { return element->QueryTransform()->GetRoot().GetGameObject(); }
    // Graphics rebuild when the canvases announce that they are about to render. Sending that by
    // hand processes the queued changes without drawing a frame.
    static void Rebuild() { SE::Canvas::SendWillRenderCanvases(); }

    GameObject* element = nullptr;
    std::vector<int32_t> made;
};
}  // namespace

// The mesh is read back from the shared vertex helper and compared vertex by vertex, then the
// graphic must be found once in its canvas's table.
TEST_F(GraphicTest, TheDefaultQuadCoversTheRectAndReachesTheCanvasRenderer)
{
    UIGraphicTest::Plain* graphic = MakeElement();
    EXPECT_TRUE(graphic->m_GeometryDirty) << "enabling marks everything dirty";
    Rebuild();
    EXPECT_FALSE(graphic->m_GeometryDirty);
    // The helper is shared by graphics, so it holds the mesh of the last one rebuilt. These checks
    // work because only one graphic is in the scene.
    SUI::VertexHelper* helper = SUI::Graphic::SharedVertexHelper();
    ASSERT_EQ(helper->get_vertexCount(), 4);
    // Each row is x, y, u and v. The corners run from the lower left up, across and down, so the
    // texture coordinates reach 1 where the position reaches 100 or 50.
    const float expected[4][4] = {{0, 0, 0, 0}, {0, 50, 0, 1}, {100, 50, 1, 1}, {100, 0, 1, 0}};
    for (int32_t i = 0; i < 4; ++i)
    {
        SE::UIVertex v {};
        helper->ReadVertex(v, i);
        EXPECT_EQ(v.position.x, expected[i][0]) << i;
        EXPECT_EQ(v.position.y, expected[i][1]) << i;
        EXPECT_EQ(v.uv0.x, expected[i][2]) << i;
        EXPECT_EQ(v.uv0.y, expected[i][3]) << i;
    }
    // The two triangles share the diagonal between vertices 0 and 2, and together cover the quad.
    const int32_t triangles[6] = {0, 1, 2, 2, 3, 0};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(helper->m_IndexStream->get_Item(i), triangles[i]);
    EXPECT_EQ(SUI::CanvasGraphicTable::GraphicsOf(graphic->get_owningCanvas())->get_Count(), 1);
}

// Each step starts from a clean state after a rebuild, so a dirty flag found afterwards belongs to
// the one call made in between.
TEST_F(GraphicTest, OnlyARealTintChangeQueuesAndADisabledGraphicIgnoresDirtying)
{
    UIGraphicTest::Plain* graphic = MakeElement();
    Rebuild();
    graphic->set_tint(SE::Color {1, 1, 1, 1});
    EXPECT_FALSE(graphic->m_GeometryDirty) << "the same colour";
    graphic->set_tint(SE::Color {1, 0, 0, 1});
    EXPECT_TRUE(graphic->m_GeometryDirty);
    Rebuild();
    SE::UIVertex v {};
    SUI::Graphic::SharedVertexHelper()->ReadVertex(v, 0);
    // The red tint has no green, so a zero here shows that the new colour reached the vertices.
    EXPECT_EQ(v.color.g, 0);
    graphic->set_enabled(false);
    // The call must have no effect on a disabled graphic, and the graphic must also have left its
    // canvas's table.
    graphic->MarkGeometryDirty();
    EXPECT_FALSE(graphic->m_GeometryDirty);
    EXPECT_EQ(SUI::CanvasGraphicTable::GraphicsOf(graphic->get_owningCanvas())->get_Count(), 0) << "left its canvas's table";
    // A negative size draws nothing.
    static_cast<UI::RectTransform*>(element->QueryTransform())->SetSizeDelta(Vector2f(-1, 50));
    // The size was changed while the graphic was disabled. Enabling it marks it dirty again, so
    // the following rebuild sees the width of -1 and writes an empty mesh.
    graphic->set_enabled(true);
    Rebuild();
    EXPECT_EQ(SUI::Graphic::SharedVertexHelper()->get_vertexCount(), 0);
}

// Each change to the shadow must reach the graphic on the same object through its dirty flag. The
// rebuilds between the steps clear that flag.
TEST_F(GraphicTest, MeshEffectsMarkTheirGraphicDirty)
{
    MakeElement();
    Rebuild();
    // The graphic is fetched while it is still the only script on the object. Once the shadow is
    // added there are two, and the query names neither.
    auto* graphic = reinterpret_cast<UIGraphicTest::Plain*>(element->QueryComponent<MonoBehaviour>()->GetScriptInstance());
    auto* shadow = AddScriptForTests<SUI::Shadow>(*element, SUI::kUIAssembly, "SedgeEngine.UI", "Shadow");
    EXPECT_TRUE(graphic->m_GeometryDirty) << "enabling the effect";
    Rebuild();
    // The quad has six indices and the effect works on unshared vertices, so there are six for the
    // shadow and six for the graphic, twelve in all.
    EXPECT_EQ(SUI::Graphic::SharedVertexHelper()->get_vertexCount(), 12) << "one shadow vertex and one copy per index";
    shadow->set_shadowOffset(SE::Vector2 {1, -1});
    EXPECT_FALSE(graphic->m_GeometryDirty) << "the same offset";
    // The offset is limited to 600 before it is stored. That still differs from the former 1, so
    // the graphic becomes dirty.
    shadow->set_shadowOffset(SE::Vector2 {2000, -1});
    EXPECT_TRUE(graphic->m_GeometryDirty);
    EXPECT_EQ(shadow->get_shadowOffset().x, 600);
    Rebuild();
    shadow->set_shadowColor(SE::Color {1, 0, 0, 1});
    EXPECT_TRUE(graphic->m_GeometryDirty);
    Rebuild();
    shadow->set_enabled(false);
    EXPECT_TRUE(graphic->m_GeometryDirty) << "disabling the effect";
    Rebuild();
    EXPECT_EQ(SUI::Graphic::SharedVertexHelper()->get_vertexCount(), 4) << "a disabled shadow draws nothing";
}

// Each case sets a group on the element and one on the canvas, with an object between them that
// may carry a canvas of its own. The walk from the graphic upwards decides the result.
TEST_F(GraphicTest, RaycastGatesAreAskedUpToAnOverridingCanvasAndParentGroupsCanBeIgnored)
{
    struct Case
    {
        const char* what;
        bool innerIgnoresParents;
        bool innerBlocks;
        bool outerBlocks;
        bool middleOverridesSorting;
        bool passes;
    };
    // One refusing group is enough to fail, unless a group below it ignores its parents or a
    // sorting canvas ends the walk first.
    const Case cases[] = {
        {"both groups block", false, true, true, false, true},
        {"the outer group does not block", false, true, false, false, false},
        {"the inner group ignores the outer one", true, true, false, false, true},
        {"the inner group does not block", true, false, true, false, false},
        {"a sorting canvas hides the outer gate", false, true, false, true, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        UIGraphicTest::Plain* graphic = MakeElement();
        // The object in the middle gives the last case a place for a canvas that lies above the
        // element's gates but below the outer ones.
        GameObject& middle = InsertParent("middle");
        core::string error;
        auto* inner = static_cast<UI::CanvasGroup*>(AddComponentByName(*element, "CanvasGroup", &error));
        auto* outer = static_cast<UI::CanvasGroup*>(AddComponentByName(CanvasObject(), "CanvasGroup", &error));
        ASSERT_TRUE(inner != nullptr && outer != nullptr) << error;
        inner->m_IgnoreParentGroups = c.innerIgnoresParents;
        inner->m_BlocksRaycasts = c.innerBlocks;
        outer->m_BlocksRaycasts = c.outerBlocks;
        auto* outerGate = AddScriptForTests<UIGraphicTest::Gate>(CanvasObject(), "UIGraphicTest.dll", "UIGraphicTest", "Gate");
        // Only groups are skipped by an ignoring group; this gate refuses only where it must not be asked.
        outerGate->answer = !c.middleOverridesSorting;
        if (c.middleOverridesSorting)
        {
            auto* canvas = static_cast<UI::Canvas*>(AddComponentByName(middle, "Canvas", &error));
            ASSERT_NE(canvas, nullptr) << error;
            // A canvas that overrides sorting ends the walk at its own object. The outer gate
            // would refuse in this case, so passing means that it was not reached.
            canvas->SetOverrideSorting(true);
        }
        EXPECT_EQ(graphic->PassesRaycastGates(SE::Vector2 {5, 5}, nullptr), c.passes);
        if (c.middleOverridesSorting)
        {
            // The count confirms it directly: the outer gate was not merely overruled but never
            // asked.
            EXPECT_EQ(outerGate->asked, 0);
        }
        graphic->set_enabled(false);
        EXPECT_FALSE(graphic->PassesRaycastGates(SE::Vector2 {5, 5}, nullptr)) << "a disabled graphic";
        TearDown();
        // The ids of this case are dropped because its objects are gone, and the next case records
        // its own.
        made.clear();
    }
}

// The same element is measured first on a canvas that does not snap and then on one that does, and
// the script results are compared with the native utility's.
TEST_F(GraphicTest, APixelPerfectScreenCanvasSnapsTheQuadAndPoints)
{
    UIGraphicTest::Plain* graphic = MakeElement();
    auto* rect = static_cast<UI::RectTransform*>(element->QueryTransform());
    // The fractional offset and width make the snapped rect differ from the plain one. With whole
    // numbers the test could pass without any snapping.
    rect->SetAnchoredPosition(Vector2f(10.4f, 0));
    rect->SetSizeDelta(Vector2f(100.3f, 50));
    Rebuild();
    EXPECT_FLOAT_EQ(graphic->PixelSnappedRect().m_Width, 100.3f) << "a world-space canvas does not snap";
    auto* canvas = CanvasObject().QueryComponent<UI::Canvas>();
    canvas->m_RenderMode = UI::kScreenSpaceOverlay;
    canvas->m_PixelPerfect = true;
    const SE::Rect r = graphic->PixelSnappedRect();
    // The expected values come from the native function, so this test checks that the script side
    // agrees with it and not what the rounding rule is.
    const Rectf expected = RectTransformUtility::PixelAdjustRect(rect, canvas);
    EXPECT_NE(expected.width, 100.3f) << "the fixture must need snapping";
    EXPECT_EQ(r.m_XMin, expected.x);
    EXPECT_EQ(r.m_Width, expected.width);
    const SE::Vector2 p = graphic->SnapPointToPixels(SE::Vector2 {3.3f, 0});
    EXPECT_EQ(p.x, RectTransformUtility::PixelAdjustPoint(Vector2f(3.3f, 0), rect, canvas).x);
    // The rebuild above cleared the flag, and the canvas fields were then written directly, so the
    // graphic is marked by hand to make it rebuild its quad with snapping on.
    graphic->MarkGeometryDirty();
    Rebuild();
    SE::UIVertex v {};
    SUI::Graphic::SharedVertexHelper()->ReadVertex(v, 0);
    EXPECT_EQ(v.position.x, r.m_XMin) << "the quad uses the snapped rect";
}

// The first part checks the settings written into each variant, the second how holders are
// counted, and the last the requests that must not create a variant.
TEST_F(GraphicTest, StencilVariantsCarryTheirSettingsAndAreSharedUntilTheLastRelease)
{
    using Cache = SUI::StencilMaterialCache;
    // Tests load no shaders, so the stencil settings are given to the material itself.
    SE::Material* plain = sr::New<SE::Material>(SUI::Graphic::SharedDefaultMaterial());
    // The stencil properties are set on this copy only. The material it was copied from stays
    // without them and serves as the one that cannot mask.
    SE::Material* base = sr::New<SE::Material>(plain);
    for (const char* name : {"_Stencil", "_StencilOp", "_StencilComp", "_StencilReadMask", "_StencilWriteMask", "_ColorMask"})
        base->SetFloat(sr::Str(name), 0);
    ASSERT_TRUE(base->HasProperty(sr::Str("_Stencil")));
    EXPECT_EQ(Cache::Acquire(plain, 1, SUI::StencilOp::kKeep, SUI::StencilCompare::kEqual, 15), plain)
        << "a material that cannot mask is used as it is";
    struct Case
    {
        const char* what;
        // The colour mask stands before the two stencil masks here, as in the arguments of
        // Acquire.
        int32_t ref, op, compare, colorMask, readMask, writeMask;
        // Alpha clipping is expected in the rows that write to the stencil and not in the row that
        // only tests it, whose write mask is 0.
        bool alphaClip;
    };
    // The inner mask row shows the bit layout: reference 3 is the parent's bit 1 plus its own bit
    // 2, read mask 1 tests only the parent, and write mask 3 sets both.
    const Case cases[] = {
        {"first mask writes", 1, SUI::StencilOp::kReplace, SUI::StencilCompare::kAlways, 15, 255, 255, true},
        {"its child tests", 1, SUI::StencilOp::kKeep, SUI::StencilCompare::kEqual, 15, 1, 0, false},
        {"its pop clears", 1, SUI::StencilOp::kZero, SUI::StencilCompare::kAlways, 0, 255, 255, true},
        {"an inner mask writes", 3, SUI::StencilOp::kReplace, SUI::StencilCompare::kEqual, 15, 1, 3, true},
        {"a hidden mask graphic", 1, SUI::StencilOp::kReplace, SUI::StencilCompare::kAlways, 0, 255, 255, true},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        SE::Material* m = Cache::Acquire(base, c.ref, c.op, c.compare, c.colorMask, c.readMask, c.writeMask);
        // The settings must go to a separate material, since writing them into the base would
        // change every other graphic that uses it.
        ASSERT_NE(m, base);
        const float expected[] = {float(c.ref), float(c.op), float(c.compare), float(c.readMask), float(c.writeMask),
            float(c.colorMask), c.alphaClip ? 1.0f : 0.0f};
        const char* names[] = {"_Stencil", "_StencilOp", "_StencilComp", "_StencilReadMask", "_StencilWriteMask",
            "_ColorMask", "_UseUIAlphaClip"};
        for (size_t i = 0; i < std::size(names); ++i)
            EXPECT_EQ(m->GetFloat(SE::Shader::PropertyToID(sr::Str(names[i]))), expected[i]) << names[i];
        EXPECT_EQ(SE::Material::op_Equality(m, base), false);
        // Each variant is released within its own case, so the cache must be empty after the loop.
        Cache::Release(m);
    }
    EXPECT_EQ(Cache::Variants()->get_Count(), 0) << "every variant went with its last holder";

    SE::Material* first = Cache::Acquire(base, 1, SUI::StencilOp::kKeep, SUI::StencilCompare::kEqual, 15, 1, 0);
    // The same base and settings must give the same material with a second holder counted, not a
    // second copy.
    SE::Material* second = Cache::Acquire(base, 1, SUI::StencilOp::kKeep, SUI::StencilCompare::kEqual, 15, 1, 0);
    EXPECT_EQ(first, second);
    Cache::Release(first);
    ASSERT_EQ(Cache::Variants()->get_Count(), 1) << "one holder left";
    Cache::Release(nullptr);
    Cache::Release(base);
    // Releasing null or the base itself must not lower the count of a variant derived from it.
    EXPECT_EQ(Cache::Variants()->get_Item(0)->useCount, 1) << "materials not in the cache change nothing";
    Cache::Release(second);
    EXPECT_EQ(Cache::Variants()->get_Count(), 0);

    // Reference 0 with an operation that keeps the stencil and a comparison that always passes
    // does nothing, so the base is returned and nothing is cached.
    EXPECT_EQ(Cache::Acquire(base, 0, SUI::StencilOp::kKeep, SUI::StencilCompare::kAlways, 15), base) << "no stencil";
    EXPECT_EQ(Cache::Acquire(nullptr, 1, SUI::StencilOp::kKeep, SUI::StencilCompare::kEqual, 15), nullptr);
    EXPECT_EQ(Cache::Acquire(base, 1), nullptr) << "the old form";
    EXPECT_EQ(Cache::Variants()->get_Count(), 0);
    // These two were not handed to Keep, so the test destroys them itself.
    SE::Object::DestroyImmediate(base);
    SE::Object::DestroyImmediate(plain);
}

namespace
{
// A material that carries the stencil settings (tests load no shaders).
SE::Material* MaskableMaterial()
{
    // Each call makes a new material that the caller must dispose of. The mask tests pass it to
    // Keep for that.
    SE::Material* m = sr::New<SE::Material>(SUI::Graphic::SharedDefaultMaterial());
    for (const char* name : {"_Stencil", "_StencilOp", "_StencilComp", "_StencilReadMask", "_StencilWriteMask", "_ColorMask"})
        m->SetFloat(sr::Str(name), 0);
    return m;
}

// The values are given by position in the tests, so the order matters. The colour mask comes last
// here, unlike in the arguments of Acquire.
struct StencilSettings
{
    int32_t ref, op, compare, readMask, writeMask, colorMask;
};

// Compares the material's six stencil properties with the given values. A null material ends only
// this check, and the calling test continues.
void ExpectStencil(SE::Material* m, const StencilSettings& s, const char* what)
{
    ASSERT_NE(m, nullptr) << what;
    const char* names[] = {"_Stencil", "_StencilOp", "_StencilComp", "_StencilReadMask", "_StencilWriteMask", "_ColorMask"};
    // Names and values are paired by index, so the two lists must be changed together.
    const int32_t values[] = {s.ref, s.op, s.compare, s.readMask, s.writeMask, s.colorMask};
    for (size_t i = 0; i < std::size(names); ++i)
        EXPECT_EQ(m->GetFloat(SE::Shader::PropertyToID(sr::Str(names[i]))), float(values[i])) << what << " " << names[i];
}
}  // namespace

// The hierarchy is an outer mask holding a plain child and an inner mask, which in turn holds a
// deep child. The masks are then hidden, bypassed and disabled in steps, with a rebuild after
// each.
TEST_F(GraphicTest, NestedMasksWriteOneStencilBitPerLevelAndTheirChildrenTestThem)
{
    MakeElement();
    SE::Material* base = Keep(MaskableMaterial());
    GameObject* go = nullptr;
    // Every call leaves go at the object it just made, and the lines below use that to find the
    // parent for the next one.
    auto node = [&](Transform* parent, const char* name, bool withMask, UIGraphicTest::Clip** graphic) -> SUI::Mask* {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        go = &CreateGameObject(name, components, 2);
        go->QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        *graphic = AddScriptForTests<UIGraphicTest::Clip>(*go, "UIGraphicTest.dll", "UIGraphicTest", "Clip");
        (*graphic)->set_baseMaterial(base);
        return withMask ? AddScriptForTests<SUI::Mask>(*go, SUI::kUIAssembly, "SedgeEngine.UI", "Mask") : nullptr;
    };
    UIGraphicTest::Clip *outerGraphic, *innerGraphic, *middleChild, *deepChild;
    SUI::Mask* outer = node(element->QueryTransform()->GetParent(), "outer", true, &outerGraphic);
    // The outer transform is saved now because the next call to node moves go to another object.
    Transform* outerTransform = go->QueryTransform();
    node(outerTransform, "middle child", false, &middleChild);
    SUI::Mask* inner = node(outerTransform, "inner", true, &innerGraphic);
    // At this point go is the inner mask's object, so the deep child lands below both masks.
    node(go->QueryTransform(), "deep child", false, &deepChild);
    Rebuild();

    using Op = StencilSettings;
    namespace O = SUI::StencilOp;
    namespace C = SUI::StencilCompare;
    // The outermost mask has no parent bit to test, so it compares with always and writes bit 1
    // through full masks.
    ExpectStencil(outerGraphic->get_canvasRenderer()->GetMaterial(), Op {1, O::kReplace, C::kAlways, 255, 255, 15}, "outer write");
    ExpectStencil(outer->m_ClearMaterial, Op {1, O::kZero, C::kAlways, 255, 255, 0}, "outer pop");
    ExpectStencil(middleChild->get_canvasRenderer()->GetMaterial(), Op {1, O::kKeep, C::kEqual, 1, 0, 15}, "outer child");
    // The second level owns bit 2. It writes 1 + 2 = 3, but only where the parent's bit is already
    // set, which read mask 1 tests.
    ExpectStencil(innerGraphic->get_canvasRenderer()->GetMaterial(), Op {3, O::kReplace, C::kEqual, 1, 3, 15}, "inner write");
    // The inner pop writes reference 1 through write mask 3, which turns a stored 3 back into 1.
    // The outer mask's bit survives for graphics drawn later.
    ExpectStencil(inner->m_ClearMaterial, Op {1, O::kReplace, C::kEqual, 1, 3, 0}, "inner pop");
    // A child of both masks needs both bits, so it compares 3 under read mask 3, and its write
    // mask of 0 leaves the stencil unchanged.
    ExpectStencil(deepChild->get_canvasRenderer()->GetMaterial(), Op {3, O::kKeep, C::kEqual, 3, 0, 15}, "inner child");

    // A hidden mask graphic still masks, with its colour writes off.
    outer->set_drawMaskGraphic(false);
    Rebuild();
    ExpectStencil(outerGraphic->get_canvasRenderer()->GetMaterial(), Op {1, O::kReplace, C::kAlways, 255, 255, 0}, "hidden outer");

    // A graphic that opts out of masking draws with its own material.
    middleChild->set_maskingEnabled(false);
    Rebuild();
    EXPECT_EQ(middleChild->get_canvasRenderer()->GetMaterial(), base);
    auto* variants = SUI::StencilMaterialCache::Variants();
    // Reference 1 with a keep operation was used by the middle child alone, as the deep child
    // tests for 3. Finding it here would mean that the old variant is still held.
    for (int32_t i = 0; i < variants->get_Count(); ++i)
        EXPECT_FALSE(variants->get_Item(i)->stencilRef == 1 && variants->get_Item(i)->stencilOp == SUI::StencilOp::kKeep)
            << "its test material went back to the cache";
    // Masking is switched back on so that, in the next step, the base material on this child can
    // only come from the disabled outer mask.
    middleChild->set_maskingEnabled(true);

    // Without the outer mask the inner one becomes the first level for the graphics below it.
    outer->set_enabled(false);
    Rebuild();
    EXPECT_EQ(outerGraphic->get_canvasRenderer()->GetMaterial(), base);
    EXPECT_EQ(middleChild->get_canvasRenderer()->GetMaterial(), base);
    // The inner mask moves down from bit 2 to bit 1, and its child's test changes with it from 3
    // to 1.
    ExpectStencil(innerGraphic->get_canvasRenderer()->GetMaterial(), Op {1, O::kReplace, C::kAlways, 255, 255, 15}, "inner alone");
    ExpectStencil(deepChild->get_canvasRenderer()->GetMaterial(), Op {1, O::kKeep, C::kEqual, 1, 0, 15}, "its child");
}

// Two overlapping rect masks clip one graphic inside and one outside. The inner mask is then moved
// away, moved back and disabled, and finally a sorting canvas is put in between.
TEST_F(GraphicTest, NestedRectMasksClipToTheirIntersectionAndCullWhatLiesOutside)
{
    MakeElement();
    // Corner anchors and pivots make positions simply add up: a child at 10 inside a parent at 50
    // starts at 60, measured from the outer mask.
    auto node = [&](Transform* parent, const char* name, float x, float y, float size) -> GameObject& {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject(name, components, 2);
        go.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(go.QueryTransform());
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(size, size));
        rect->SetAnchoredPosition(Vector2f(x, y));
        return go;
    };
    auto addMask = [&](GameObject& go) {
        return AddScriptForTests<SUI::RectMask2D>(go, SUI::kUIAssembly, "SedgeEngine.UI", "RectMask2D");
    };
    auto addGraphic = [&](GameObject& go) {
        return AddScriptForTests<UIGraphicTest::Clip>(go, "UIGraphicTest.dll", "UIGraphicTest", "Clip");
    };
    GameObject& outerObject = node(element->QueryTransform()->GetParent(), "outer", 0, 0, 100);
    SUI::RectMask2D* outer = addMask(outerObject);
    // The inner mask covers 50 to 150 and the outer one 0 to 100, so they share 50 to 100, a
    // square of 50.
    GameObject& innerObject = node(outerObject.QueryTransform(), "inner", 50, 50, 100);
    SUI::RectMask2D* inner = addMask(innerObject);
    GameObject& insideObject = node(innerObject.QueryTransform(), "inside", 10, 10, 20);
    UIGraphicTest::Clip* inside = addGraphic(insideObject);
    // This graphic starts at 50 + 200 = 250, far past the shared square that ends at 100.
    UIGraphicTest::Clip* outside = addGraphic(node(innerObject.QueryTransform(), "outside", 200, 200, 20));
    Rebuild();

    EXPECT_EQ(inside->m_ClipParent, inner) << "the nearest rect mask clips";
    EXPECT_EQ(inner->m_ClipChain->get_Count(), 2);
    const SE::Rect clip = inner->m_LastClipRect;
    EXPECT_EQ(clip.m_Width, 50) << "the intersection of both masks";
    EXPECT_EQ(clip.m_Height, 50);
    // The position is compared with the outer mask's own clip rect, so the check does not depend
    // on where the canvas places its origin.
    EXPECT_EQ(clip.m_XMin, outer->m_LastClipRect.m_XMin + 50);
    EXPECT_FALSE(inside->get_canvasRenderer()->get_cull());
    EXPECT_TRUE(outside->get_canvasRenderer()->get_cull()) << "wholly outside the clip rect";

    // Disjoint masks leave no valid rect: everything they clip is culled.
    static_cast<UI::RectTransform*>(innerObject.QueryTransform())->SetAnchoredPosition(Vector2f(300, 300));
    // The inner mask now starts at 300 while the outer one ends at 100. Nothing is shared, and the
    // stored clip rect has no width.
    Rebuild();
    EXPECT_EQ(inner->m_LastClipRect.m_Width, 0);
    EXPECT_TRUE(inside->get_canvasRenderer()->get_cull());

    // Disabling the mask unculls its graphics; the outer mask takes them over.
    static_cast<UI::RectTransform*>(innerObject.QueryTransform())->SetAnchoredPosition(Vector2f(50, 50));
    Rebuild();
    // The inside graphic lies at 60 to 80, which the outer mask also shows, so it must stay
    // visible after changing hands.
    inner->set_enabled(false);
    Rebuild();
    EXPECT_FALSE(inside->get_canvasRenderer()->get_cull());
    EXPECT_EQ(inside->m_ClipParent, outer);
    EXPECT_EQ(inner->m_GraphicTargets->get_Count(), 0);

    // A canvas that sorts on its own between the mask and a graphic keeps the graphic unclipped.
    GameObject& sorted = node(outerObject.QueryTransform(), "sorted", 0, 0, 100);
    core::string error;
    auto* sortedCanvas = static_cast<UI::Canvas*>(AddComponentByName(sorted, "Canvas", &error));
    ASSERT_NE(sortedCanvas, nullptr) << error;
    // Sorting is overridden before the graphic is added, so the graphic finds no clip parent as
    // soon as it is enabled, even before a rebuild.
    sortedCanvas->SetOverrideSorting(true);
    // At 500 the graphic lies outside the outer mask's 100, so it would be culled if that mask
    // still applied to it.
    UIGraphicTest::Clip* unclipped = addGraphic(node(sorted.QueryTransform(), "unclipped", 500, 500, 20));
    EXPECT_EQ(unclipped->m_ClipParent, nullptr);
    Rebuild();
    EXPECT_FALSE(unclipped->get_canvasRenderer()->get_cull());

    // The flag starts as true so that a false afterwards must have been written by the call.
    bool valid = true;
    EXPECT_EQ(SUI::ClipRectUtility::IntersectMaskRects(sr::New<System::Collections::Generic::List<SUI::RectMask2D*>>(), valid).m_Width, 0);
    EXPECT_FALSE(valid) << "no masks";
}

// Nine masks are nested in each other, one more than the eight bits of the stencil can tell apart.
TEST_F(GraphicTest, ANinthNestedMaskHasNoStencilBitAndDrawsUnmasked)
{
    MakeElement();
    SE::Material* base = Keep(MaskableMaterial());
    Transform* parent = element->QueryTransform()->GetParent();
    std::vector<UIGraphicTest::Clip*> graphics;
    for (int level = 0; level < 9; ++level)
    {
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        GameObject& go = CreateGameObject("mask", components, 2);
        go.QueryTransform()->SetParent(parent, Transform::kLocalPositionStays);
        graphics.push_back(AddScriptForTests<UIGraphicTest::Clip>(go, "UIGraphicTest.dll", "UIGraphicTest", "Clip"));
        graphics.back()->set_baseMaterial(base);
        AddScriptForTests<SUI::Mask>(go, SUI::kUIAssembly, "SedgeEngine.UI", "Mask");
        // Each mask becomes the parent of the next, so the index in the list equals the nesting
        // level counted from 0.
        parent = go.QueryTransform();
    }
    Rebuild();
    namespace O = SUI::StencilOp;
    namespace C = SUI::StencilCompare;
    // At level 7 the mask's own bit is 128. It tests the seven bits above it in the hierarchy,
    // 127, and writes 127 + 128 = 255.
    ExpectStencil(graphics[7]->get_canvasRenderer()->GetMaterial(),
        StencilSettings {255, O::kReplace, C::kEqual, 127, 255, 15}, "the eighth mask takes the last bit");
    // The ninth level would need bit 256, which does not fit, so the graphic keeps its base
    // material.
    EXPECT_EQ(graphics[8]->get_canvasRenderer()->GetMaterial(), base) << "the ninth mask";
}
