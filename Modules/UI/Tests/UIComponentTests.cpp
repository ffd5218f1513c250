// Canvas groups, rect-transform hit tests and pixel snapping, and the UI
// vertex-stream conversions.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Modules/UI/CanvasGroup.h"
#include "Modules/UI/CanvasRenderer.h"
#include "Modules/UI/RectTransformUtil.h"
#include "Modules/UI/ScriptBindings/UIBindings.h"
#include "Modules/UI/UIVertexStreams.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Platform/ScriptRuntime/ScriptRuntime.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/MessageIdentifier.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

using namespace UI;

namespace
{
// The message callback is a plain function and can't reach the fixture, so it finds the running
// test's vector through this pointer. It is null outside a test, and the callback then drops what
// it hears.
std::vector<Object*>* s_Received = nullptr;
void RecordGroupChanged(Object* receiver, int, MessageData&)
{
    if (s_Received)
        s_Received->push_back(receiver);
}

// Every object made here carries exactly one listener component, so the size of `received` equals
// the number of objects a group change reached.
struct CanvasGroupTest : ::testing::Test
{
    const TypeRecord* listenerType = nullptr;
    std::vector<GameObject*> made;
    std::vector<Object*> received;

    void SetUp() override
    {
        gameobject_test::EnsureEngine();
        // This class serves only as a component type that can receive the message; nothing else
        // about it matters to the tests.
        listenerType = gameobject_test::EnableTableClass<kClassAudioSource>();
        MessageHandler::Get().SetClassMessageCallback(listenerType, kOnCanvasGroupChanged, &RecordGroupChanged, nullptr);
        MessageHandler::Get().ResolveCallbacks();
        s_Received = &received;
    }
    void TearDown() override
    {
        // Cleared before the objects go, so nothing sent during their destruction is recorded.
        s_Received = nullptr;
        // A parent has to exist before its child is made, so the reverse order destroys children
        // first and no pointer in `made` is used after its object went with a parent.
        for (auto it = made.rbegin(); it != made.rend(); ++it)
            DestroyObjectImmediate(*it);
    }
    GameObject& Make(const char* name, GameObject* parent = nullptr)
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject(name, components, 1);
        made.push_back(&go);
        if (parent)
            go.QueryTransform()->SetParent(parent->QueryTransform(), Transform::kLocalPositionStays);
        AddComponent(go, listenerType, nullptr, nullptr);
        return go;
    }
    CanvasGroup* Group(GameObject& go)
    {
        return static_cast<CanvasGroup*>(AddComponent(go, CanvasGroup::GetTypeStatic(), nullptr, nullptr));
    }
};
}  // namespace

TEST_F(CanvasGroupTest, AlphaIsClampedAndEachChangeTellsTheSubtreeOnce)
{
    GameObject& root = Make("root");
    GameObject& child = Make("child", &root);
    CanvasGroup* group = Group(root);
    ASSERT_NE(group, nullptr);
    // The steps run in order on one group, so the message count depends on the alpha left by the
    // step before. Two messages mean root and child. The last step starts from the 0.5 stored
    // while disabled, and -3 clamps to 0, which is a change and is sent.
    struct Step
    {
        const char* name;
        bool enabled;
        float alpha;
        float stored;
        size_t messages;
    } const steps[] = {
        {"1.5 stores 1 with one message per object", true, 1.5f, 1.0f, 2},
        {"1 again sends nothing", true, 1.0f, 1.0f, 0},
        {"0.25", true, 0.25f, 0.25f, 2},
        {"again 0.25", true, 0.25f, 0.25f, 0},
        {"disabled: stored without a message", false, 0.5f, 0.5f, 0},
        {"-3 stores 0", true, -3.0f, 0.0f, 2},
    };
    for (const Step& s : steps)
    {
        SCOPED_TRACE(s.name);
        // The enabled state is set before the list is cleared, so a message caused by the switch
        // is not counted as one from SetAlpha.
        group->SetEnabled(s.enabled);
        received.clear();
        group->SetAlpha(s.alpha);
        EXPECT_EQ(group->GetAlpha(), s.stored);
        EXPECT_EQ(received.size(), s.messages);
    }
    (void)child;
}

TEST_F(CanvasGroupTest, LoadedAlphaIsClampedAndInheritedAlphaStopsAtIgnoringGroups)
{
    GameObject& top = Make("top");
    GameObject& middle = Make("middle", &top);
    GameObject& leaf = Make("leaf", &middle);
    CanvasGroup* a = Group(top);
    CanvasGroup* b = Group(middle);
    // The field is written directly, as a load would, which bypasses the clamp in SetAlpha.
    // CheckConsistency has to bring it back into 0 to 1: -0.2 becomes 0, and 1.7 below becomes 1.
    a->m_Alpha = -0.2f;
    a->CheckConsistency();
    EXPECT_EQ(a->m_Alpha, 0.0f);
    b->m_Alpha = 1.7f;
    b->CheckConsistency();
    EXPECT_EQ(b->m_Alpha, 1.0f);

    // The top group still holds alpha 0, so the leaf gets 0 from 0.5 and 0 together. Once the
    // middle group ignores its parents only its own 0.5 counts. Disabling it removes both its
    // alpha and its ignore flag, and the 0 from the top comes through again.
    b->m_Alpha = 0.5f;
    EXPECT_EQ(ComputeInheritedAlpha(leaf.QueryTransform()), 0.0f) << "a group of alpha 0 above hides everything";
    b->m_IgnoreParentGroups = true;
    EXPECT_EQ(ComputeInheritedAlpha(leaf.QueryTransform()), 0.5f) << "ignoring parents shows the elements again";
    b->SetEnabled(false);
    EXPECT_EQ(ComputeInheritedAlpha(leaf.QueryTransform()), 0.0f) << "a disabled group does not count";
}

TEST(UIHitTest, DistanceToQuadAndSegments)
{
    // The corners go round the square in order, so neighbours in the array share an edge. The
    // point (13, 14) lies 3 right of and 4 above the corner (10, 10), giving sqrt(9 + 16) = 5.
    const Vector2f square[4] = {Vector2f(0, 0), Vector2f(0, 10), Vector2f(10, 10), Vector2f(10, 0)};
    const struct
    {
        Vector2f p;
        float distance;
    } cases[] = {
        {Vector2f(5, 5), 0.0f},
        {Vector2f(0, 5), 0.0f},   // on the left edge
        {Vector2f(10, 5), 0.0f},  // on the right edge: distance 0 counts as inside
        {Vector2f(13, 14), 5.0f}, // nearest is the corner
        {Vector2f(5, -2), 2.0f},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(DistanceToQuad(square, c.p), c.distance, 1e-5f) << c.p.x << "," << c.p.y;
    // Both ends are the same point, so the segment has length 0 and offers no direction to project
    // onto. The result must be the plain distance to that point, 5 for (3, 4).
    EXPECT_EQ(DistancePointToSegment(Vector3f(3, 4, 0), Vector3f(0, 0, 0), Vector3f(0, 0, 0)), 5.0f);
}

TEST(UIPixelSnap, PointsAndRectanglesSnapToTheCanvasGrid)
{
    Matrix4x4f identity;
    identity.SetIdentity();
    // With scale 2 the grid step is half a unit: 10.3 * 2 = 20.6 rounds to 21 and gives 10.5, and
    // 4.7 * 2 = 9.4 rounds to 9 and gives 4.5. The origin shifts the grid: 10.3 - 0.25 = 10.05
    // rounds to 10, and adding 0.25 back gives 10.25.
    const struct
    {
        float scale;
        Vector2f origin, in, out;
    } cases[] = {
        {2.0f, Vector2f(0, 0), Vector2f(10.3f, 4.7f), Vector2f(10.5f, 4.5f)},
        {1.0f, Vector2f(0, 0), Vector2f(10.3f, 4.7f), Vector2f(10.0f, 5.0f)},
        {1.0f, Vector2f(0.25f, 0), Vector2f(10.3f, 4.7f), Vector2f(10.25f, 5.0f)},
    };
    for (const auto& c : cases)
    {
        const Vector2f s = SnapPointToPixels(c.in, identity, identity, c.origin, c.scale);
        EXPECT_FLOAT_EQ(s.x, c.out.x);
        EXPECT_FLOAT_EQ(s.y, c.out.y);
    }
    Matrix4x4f shift;
    shift.SetIdentity();
    shift.Get(0, 3) = 0.3f;  // element space sits 0.3 right of canvas space
    Matrix4x4f back;
    shift.InvertGeneral(back);
    // The edges are snapped, not the size. The left edge 1.1 is 1.4 in canvas space, rounds to 1
    // and returns as 0.7; the right edge returns as 12 - 0.3 = 11.7, so the width is 11.
    // Vertically 2.2 and 7.4 round to 2 and 7, a height of 5.
    const Rectf r = SnapRectToPixels(Rectf(1.1f, 2.2f, 10.1f, 5.2f), shift, back, Vector2f(0, 0), 1.0f);
    EXPECT_NEAR(r.x, 0.7f, 1e-5f);
    EXPECT_NEAR(r.y, 2.0f, 1e-5f);
    EXPECT_NEAR(r.width, 11.0f, 1e-5f);  // 11.2 sits at 11.5 in canvas space and rounds up
    EXPECT_NEAR(r.height, 5.0f, 1e-5f);
}

TEST(UIVertexStreams, IndexedStreamsBecomeOneVertexPerIndexAndBadIndicesAreRefused)
{
    const Vector3f positions[4] = {Vector3f(0, 0, 0), Vector3f(0, 1, 0), Vector3f(1, 1, 0), Vector3f(1, 0, 0)};
    const ColorRGBA32 colors[4] = {ColorRGBA32(1, 2, 3, 4), ColorRGBA32(5, 6, 7, 8), ColorRGBA32(), ColorRGBA32()};
    const Vector2f uvs[4] = {Vector2f(0, 0), Vector2f(0, 1), Vector2f(1, 1), Vector2f(1, 0)};
    const Vector3f normals[4] = {};
    const Vector4f tangents[4] = {};
    UIVertexStreamsView view;
    view.positions = positions;
    view.positionCount = 4;
    view.colors = colors;
    view.colorCount = 4;
    for (int t = 0; t < 4; ++t)
    {
        view.uv[t] = uvs;
        view.uvCount[t] = 4;
    }
    view.normals = normals;
    view.normalCount = 4;
    view.tangents = tangents;
    view.tangentCount = 4;

    // Two triangles share corners 0 and 2, so four source vertices become six. Output 4 comes from
    // index 3, output 5 from index 0 and output 1 from index 1, which is where the expected values
    // below are read from.
    const int32_t quad[6] = {0, 1, 2, 2, 3, 0};
    UIVertex out[6];
    ASSERT_TRUE(CanvasRenderer::CreateUIVertexStream(view, quad, 6, out));
    EXPECT_EQ(out[4].position.x, 1.0f);
    EXPECT_EQ(out[5].color.g, 2);
    EXPECT_EQ(out[1].uv3.y, 1.0f);

    const struct
    {
        const char* name;
        int32_t index;
        // The value 99 shortens no stream. For the others index 3 is valid in the lists of four
        // but one past the end of the list cut to three.
        size_t shortList;  // which stream is one short (position, colour, uv2, tangent)
    } refused[] = {{"negative", -1, 99}, {"past every list", 4, 99}, {"past a shorter colour list", 3, 1}, {"past a shorter uv2", 3, 2},
        {"past a shorter tangent list", 3, 3}};
    for (const auto& r : refused)
    {
        SCOPED_TRACE(r.name);
        // Each case shortens its own copy, so the cut does not carry over to the next one.
        UIVertexStreamsView v = view;
        if (r.shortList == 1)
            v.colorCount = 3;
        if (r.shortList == 2)
            v.uvCount[2] = 3;
        if (r.shortList == 3)
            v.tangentCount = 3;
        // The marker value 9 must survive, which shows that a refused index leaves the output
        // unwritten.
        UIVertex untouched[1];
        untouched[0].position = Vector3f(9, 9, 9);
        EXPECT_FALSE(CanvasRenderer::CreateUIVertexStream(v, &r.index, 1, untouched));
        EXPECT_EQ(untouched[0].position.x, 9.0f);
    }
}

TEST(UIVertexStreams, SplitStreamsAndIndicesRebuildTheVertexListExactly)
{
    // Count 0 matters because the data pointers of empty vectors may be null, and the rebuild must
    // still succeed.
    for (size_t count : {size_t(0), size_t(1), size_t(5)})
    {
        SCOPED_TRACE(count);
        std::vector<UIVertex> vertices(count);
        for (size_t k = 0; k < count; ++k)
        {
            // Quarter steps are exact in a float, and the values differ by vertex and by channel,
            // so swapped streams or vertices would fail the byte comparison at the end.
            const float f = float(k) + 0.25f;
            UIVertex& v = vertices[k];
            v.position = Vector3f(f, -f, 2 * f);
            v.normal = Vector3f(0, f, -1);
            v.tangent = Vector4f(1, f, 0, -f);
            v.color = ColorRGBA32(uint8_t(k), uint8_t(10 + k), uint8_t(20 + k), uint8_t(30 + k));
            v.uv0 = Vector2f(f, 1);
            v.uv1 = Vector2f(2, f);
            v.uv2 = Vector2f(f, 3);
            v.uv3 = Vector2f(4, f);
        }
        // Streams that held more elements before come back with exactly `count`.
        UIVertexStreams streams;
        streams.positions.resize(7);
        streams.colors.resize(7);
        for (auto& uv : streams.uv)
            uv.resize(7);
        streams.normals.resize(7);
        streams.tangents.resize(7);
        // The stale 99s would show up if the index list were only resized and not rewritten.
        std::vector<int32_t> indices(7, 99);
        CanvasRenderer::SplitUIVertexStreams(vertices.data(), count, streams);
        CanvasRenderer::SplitIndicesStreams(count, indices);
        for (size_t size : {streams.positions.size(), streams.colors.size(), streams.uv[0].size(), streams.uv[1].size(),
                 streams.uv[2].size(), streams.uv[3].size(), streams.normals.size(), streams.tangents.size(), indices.size()})
            EXPECT_EQ(size, count);
        // The split writes one stream entry per vertex, so the matching index list simply counts
        // 0, 1, 2 and so on.
        for (size_t k = 0; k < indices.size(); ++k)
            EXPECT_EQ(indices[k], int32_t(k));

        UIVertexStreamsView view;
        view.positions = streams.positions.data();
        view.positionCount = count;
        view.colors = streams.colors.data();
        view.colorCount = count;
        for (int t = 0; t < 4; ++t)
        {
            view.uv[t] = streams.uv[t].data();
            view.uvCount[t] = count;
        }
        view.normals = streams.normals.data();
        view.normalCount = count;
        view.tangents = streams.tangents.data();
        view.tangentCount = count;
        std::vector<UIVertex> rebuilt(count);
        ASSERT_TRUE(CanvasRenderer::CreateUIVertexStream(view, indices.data(), indices.size(), rebuilt.data()));
        for (size_t k = 0; k < count; ++k)
            EXPECT_EQ(std::memcmp(&rebuilt[k], &vertices[k], sizeof(UIVertex)), 0) << k;
    }
}

TEST(UIVertexStreams, NullListsRaiseTheArgumentErrorNamingTheList)
{
    // The runtime is started and the bindings registered before the internal call is used by its
    // name.
    sr::Initialize();
    RegisterBindings_SedgeEngine_CanvasRenderer();
    using Obj = System::Object*;
    sr::InternalCall<void (*)(Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj, Obj)> build(
        "SedgeEngine.CanvasRenderer::CreateUIVertexStreamInternal");
    // This text remains if the call returns normally, so the comparison at the end fails then too.
    std::string message = "no exception";
    try
    {
        // The first parentheses fetch the function and the second call it. All ten arguments are
        // null, and the error must name the vertices list.
        build()(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    }
    catch (const sr::ScriptException& e)
    {
        EXPECT_TRUE(e.Is<System::ArgumentException>());
        message = sr::ExceptionMessage(e.Object());
    }
    EXPECT_EQ(message, "The vertices list cannot be null");
}
