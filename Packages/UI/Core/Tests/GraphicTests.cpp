// A graphic on a canvas: dirty marking through its tint, the default quad it
// hands its canvas renderer, an empty mesh for a negative size, and the
// per-canvas table.
#include <gtest/gtest.h>

#include "Modules/UI/CanvasRenderer.h"
#include "Packages/UI/Core/Graphic.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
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

void Register(sr::Image* image)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
    sr::DefineClass<Plain, SUI::Graphic>(image, "UIGraphicTest", "Plain");
}
}  // namespace UIGraphicTest

namespace
{
class GraphicTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIGraphicTest.dll", &UIGraphicTest::Register)); }
    void SetUp() override { UseTestAssemblies({"UIGraphicTest.dll", SE::kUIModuleAssembly}); }
    void TearDown() override
    {
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            if (Object* o = Object::IDToPointer(*it))
                DestroyObjectHighLevel(o);
    }
    // A 100 x 50 element under a canvas.
    UIGraphicTest::Plain* MakeElement()
    {
        const char* canvasComponents[] = {"RectTransform", "Canvas"};
        GameObject& root = CreateGameObject("canvas", canvasComponents, 2);
        made.push_back(root.GetInstanceID());
        const char* components[] = {"RectTransform", "CanvasRenderer"};
        element = &CreateGameObject("element", components, 2);
        element->QueryTransform()->SetParent(root.QueryTransform(), Transform::kLocalPositionStays);
        auto* rect = static_cast<UI::RectTransform*>(element->QueryTransform());
        rect->SetAnchorMin(Vector2f(0, 0));
        rect->SetAnchorMax(Vector2f(0, 0));
        rect->SetPivot(Vector2f(0, 0));
        rect->SetSizeDelta(Vector2f(100, 50));
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(
            *behaviour, sr::FindClass(sr::FindImage("UIGraphicTest.dll"), "UIGraphicTest", "Plain"), nullptr);
        element->AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<UIGraphicTest::Plain*>(behaviour->GetScriptInstance());
    }
    static void Rebuild() { SE::Canvas::SendWillRenderCanvases(); }

    GameObject* element = nullptr;
    std::vector<int32_t> made;
};
}  // namespace

TEST_F(GraphicTest, TheDefaultQuadCoversTheRectAndReachesTheCanvasRenderer)
{
    UIGraphicTest::Plain* graphic = MakeElement();
    EXPECT_TRUE(graphic->m_GeometryDirty) << "enabling marks everything dirty";
    Rebuild();
    EXPECT_FALSE(graphic->m_GeometryDirty);
    SUI::VertexHelper* helper = SUI::Graphic::SharedVertexHelper();
    ASSERT_EQ(helper->get_vertexCount(), 4);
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
    const int32_t triangles[6] = {0, 1, 2, 2, 3, 0};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(helper->m_IndexStream->get_Item(i), triangles[i]);
    EXPECT_EQ(SUI::CanvasGraphicTable::GraphicsOf(graphic->get_owningCanvas())->get_Count(), 1);
}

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
    EXPECT_EQ(v.color.g, 0);
    graphic->set_enabled(false);
    graphic->MarkGeometryDirty();
    EXPECT_FALSE(graphic->m_GeometryDirty);
    EXPECT_EQ(SUI::CanvasGraphicTable::GraphicsOf(graphic->get_owningCanvas())->get_Count(), 0) << "left its canvas's table";
    // A negative size draws nothing.
    static_cast<UI::RectTransform*>(element->QueryTransform())->SetSizeDelta(Vector2f(-1, 50));
    graphic->set_enabled(true);
    Rebuild();
    EXPECT_EQ(SUI::Graphic::SharedVertexHelper()->get_vertexCount(), 0);
}
