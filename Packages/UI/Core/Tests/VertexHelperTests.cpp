// The vertex helper's streams and the mesh effects over one quad, and the
// vertex limit of the copy into a mesh.
#include <gtest/gtest.h>

#include "Packages/UI/Core/VertexHelper.h"
#include "Packages/UI/UIModule.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Mono/MonoBehaviour.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/Tests/RaisesScriptException.h"

namespace SE = SedgeEngine;
namespace SUI = SedgeEngine::UI;

namespace
{
// The UI module and the text module its vertex record lives in.
void RegisterModules(sr::Image*)
{
    SE::RegisterTextRenderingModule(sr::GetOrCreateImage(SE::kTextRenderingModuleAssembly));
    SUI::RegisterUIModule(sr::GetOrCreateImage(SUI::kUIAssembly));
}

// Runs the mesh effects by calling ModifyMesh directly on a helper, so no canvas or graphic is
// needed.
class VertexHelperTest : public ScriptComponentTest
{
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(StartScriptingWithTestAssembly("UIMeshTest.dll", &RegisterModules)); }
    void TearDown() override
    {
        // The list is not emptied, because gtest builds a new fixture for each test.
        for (int32_t id : made)
            if (Object* o = Object::IDToPointer(id))
                DestroyObjectHighLevel(o);
    }
    // Puts one effect on an object of its own that has nothing but a transform. T may be a base of
    // the class called `name`: the outline below is handled as a Shadow.
    template<class T>
    T* AddEffect(const char* name)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("effect", components, 1);
        made.push_back(go.GetInstanceID());
        MonoBehaviour* behaviour = Object::Produce<MonoBehaviour>();
        behaviour->GetScriptReference().SetScriptByClass(
            *behaviour, sr::FindClass(sr::FindImage(SUI::kUIAssembly), "SedgeEngine.UI", name), nullptr);
        go.AppendComponent(behaviour);
        behaviour->Reset();
        behaviour->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
        return reinterpret_cast<T*>(behaviour->GetScriptInstance());
    }
    // One quad at (0..10, 0..10) with vertex alpha 200.
    static SUI::VertexHelper* Quad()
    {
        auto* helper = sr::New<SUI::VertexHelper>();
        const SE::Color32 c {255, 255, 255, 200};
        // Starts at the lower left and goes up, right and down. Dividing by 10 turns the positions
        // into texture coordinates 0..1, and the two triangles share corners 0 and 2.
        const float corners[4][2] = {{0, 0}, {0, 10}, {10, 10}, {10, 0}};
        for (const auto& p : corners)
            helper->PushVertex(SE::Vector3 {p[0], p[1], 0}, c, SE::Vector2 {p[0] / 10, p[1] / 10});
        helper->PushTriangle(0, 1, 2);
        helper->PushTriangle(2, 3, 0);
        return helper;
    }
    // Returns a copy of one vertex. An index at or past the count raises a script exception.
    static SE::UIVertex Vertex(SUI::VertexHelper* h, int32_t i)
    {
        SE::UIVertex v {};
        h->ReadVertex(v, i);
        return v;
    }
    std::vector<int32_t> made;
};
}  // namespace

TEST_F(VertexHelperTest, StreamsStartEmptyAndQuadsIndexFromTheCurrentCount)
{
    auto* helper = sr::New<SUI::VertexHelper>();
    helper->ClearStreams();
    EXPECT_EQ(helper->get_vertexCount(), 0);
    EXPECT_FALSE(helper->m_StreamsReady) << "clearing takes no streams";
    SUI::VertexHelper* quad = Quad();
    // The quad's own four vertices go in a second time, so the helper ends with 8 vertices and 6 +
    // 6 indices.
    auto* four = sr::Array<SE::UIVertex>::New(4);
    for (int32_t i = 0; i < 4; ++i)
        (*four)[i] = Vertex(quad, i);
    quad->PushQuad(four);
    ASSERT_EQ(quad->get_indexCount(), 12);
    // Four vertices are there already, so the pattern 0, 1, 2, 2, 3, 0 is moved up by 4.
    const int32_t expected[6] = {4, 5, 6, 6, 7, 4};
    for (int32_t i = 0; i < 6; ++i)
        EXPECT_EQ(quad->m_IndexStream->get_Item(6 + i), expected[i]) << i;
    // With 8 vertices the last index is 7, so 8 is the first one outside.
    EXPECT_TRUE(Raises<System::ArgumentOutOfRangeException>([&] { Vertex(quad, 8); }));
    EXPECT_EQ(Vertex(quad, 0).normal.z, -1.0f) << "flat normal for vertices pushed without one";
}

TEST_F(VertexHelperTest, ShadowAndOutlineCopyTheGeometryUnderOffsetRecolouredCopies)
{
    struct Case
    {
        const char* effect;
        int32_t vertices;
        SE::Vector2 firstOffset;
    };
    // The effects unroll the quad's two triangles into 6 vertices. The shadow adds one copy, 6 + 6
    // = 12, and the outline adds four, 4 * 6 + 6 = 30.
    const Case cases[] = {{"Shadow", 12, {1, -1}}, {"Outline", 30, {1, -1}}};
    for (const Case& c : cases)
    {
        auto* effect = AddEffect<SUI::Shadow>(c.effect);
        SUI::VertexHelper* helper = Quad();
        const SE::UIVertex original = Vertex(helper, 1);
        effect->ModifyMesh(helper);
        ASSERT_EQ(helper->get_vertexCount(), c.vertices) << c.effect;
        ASSERT_EQ(helper->get_indexCount(), c.vertices) << c.effect;
        // After the effect no vertex is shared any more, so index i simply names vertex i.
        for (int32_t i = 0; i < c.vertices; ++i)
            ASSERT_EQ(helper->m_IndexStream->get_Item(i), i);
        // The triangle list's second vertex is the quad's second: its shadow first, moved and recoloured.
        const SE::UIVertex shadow = Vertex(helper, 1);
        EXPECT_EQ(shadow.position.x, original.position.x + c.firstOffset.x) << c.effect;
        EXPECT_EQ(shadow.position.y, original.position.y + c.firstOffset.y) << c.effect;
        EXPECT_EQ(shadow.color.r, 0);
        // The expected half alpha passes through the engine's own colour conversion, so the test
        // does not fix how 127.5 is rounded.
        const int32_t shadowAlpha = SE::Color32::op_Implicit(SE::Color {0, 0, 0, 0.5f}).a;
        EXPECT_EQ(int32_t(shadow.color.a), shadowAlpha * 200 / 255) << "shadow alpha times vertex alpha, truncated";
        // The last six are the geometry unchanged.
        const SE::UIVertex last = Vertex(helper, c.vertices - 5);
        EXPECT_EQ(last.position.y, original.position.y) << c.effect;
        EXPECT_EQ(last.color.a, 200) << c.effect;
    }
    auto* shadow = AddEffect<SUI::Shadow>("Shadow");
    // Offsets are clamped to -600..600 on each axis.
    shadow->set_shadowOffset(SE::Vector2 {1000, -2000});
    EXPECT_EQ(shadow->get_shadowOffset().x, 600.0f);
    EXPECT_EQ(shadow->get_shadowOffset().y, -600.0f);
    // A disabled effect leaves the geometry alone.
    shadow->set_enabled(false);
    SUI::VertexHelper* helper = Quad();
    shadow->ModifyMesh(helper);
    EXPECT_EQ(helper->get_vertexCount(), 4);
}

TEST_F(VertexHelperTest, PositionsCopyIntoTheSecondUVAndMeshesTakeAtMost64999Vertices)
{
    auto* uv1 = AddEffect<SUI::PositionAsUV1>("PositionAsUV1");
    SUI::VertexHelper* helper = Quad();
    uv1->ModifyMesh(helper);
    // Corner 2 is (10, 10) and corner 1 is (0, 10), so the second UV holds the position itself and
    // not a value scaled to 0..1.
    EXPECT_EQ(Vertex(helper, 2).uv1.x, 10.0f);
    EXPECT_EQ(Vertex(helper, 1).uv1.y, 10.0f);

    SE::Mesh* mesh = sr::New<SE::Mesh>(SE::ScriptConstruct {});
    made.push_back(mesh->GetInstanceID());
    // The last count that fits and the first that does not. Vertices without triangles are enough
    // to reach the limit.
    for (int32_t count : {64999, 65000})
    {
        auto* big = sr::New<SUI::VertexHelper>();
        for (int32_t i = 0; i < count; ++i)
            big->PushVertex(SE::Vector3 {float(i), 0, 0}, SE::Color32 {255, 255, 255, 255}, SE::Vector2 {0, 0});
        const bool raised = Raises<System::ArgumentException>([&] { big->CopyToMesh(mesh); });
        EXPECT_EQ(raised, count > SUI::VertexHelper::kMaxVertices) << count;
        // The mesh still holds the 64999 vertices of the first round when the second copy raises.
        // A length of 0 afterwards shows that a refused copy leaves the mesh empty and not with
        // its old content.
        EXPECT_EQ(mesh->get_vertices()->get_Length(), raised ? 0 : count) << count;
    }
}
