// Renderers hold one registration of their probe anchor in the anchor registry
// while they are in the renderer scene, and move it when a load changes it.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
#include "Runtime/Misc/Instantiate.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct RendererProbeAnchorTest : texturetest::TextureDeviceTest
{
    void SetUp() override
    {
        TextureDeviceTest::SetUp();
        ReflectionProbes::Initialize();
    }
    MeshRenderer& MakeRenderer(Transform* anchor)
    {
        const char* names[] = {"Transform", "MeshFilter", "MeshRenderer"};
        GameObject& go = CreateGameObject("Renderer", names, 3);
        created.push_back(go.GetInstanceID());
        MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
        renderer.SetProbeAnchor(anchor);
        renderer.AwakeFromLoad(kDefaultAwakeFromLoad);
        return renderer;
    }
    Transform& MakeAnchor(const char* name)
    {
        const char* names[] = {"Transform"};
        GameObject& go = CreateGameObject(name, names, 1);
        created.push_back(go.GetInstanceID());
        return *go.QueryTransform();
    }
    static int32_t Refs(const Transform& t)
    {
        const ReflectionProbeAnchorManager::AnchorRecord* record =
            GetReflectionProbeAnchorManagerPtr()->FindRecord(t.GetInstanceID());
        return record != nullptr ? record->refCount : 0;
    }
};
} // namespace

TEST_F(RendererProbeAnchorTest, SceneEntryAndExitHoldOneRegistrationEach)
{
    Transform& anchor = MakeAnchor("Anchor");
    anchor.SetPosition(Vector3f(1, 2, 3));
    MeshRenderer& a = MakeRenderer(&anchor);
    MeshRenderer& b = MakeRenderer(&anchor);
    MeshRenderer& none = MakeRenderer(nullptr);
    ASSERT_TRUE(a.IsInScene());
    ASSERT_TRUE(none.IsInScene());
    EXPECT_EQ(2, Refs(anchor));
    EXPECT_EQ(nullptr, GetReflectionProbeAnchorManagerPtr()->FindRecord(0));
    EXPECT_EQ(Vector3f(1, 2, 3), GetReflectionProbeAnchorManagerPtr()->GetAnchorPosition(anchor));

    // Leaving and re-entering the scene (disable, deactivate, enable) releases and takes it again.
    struct Step
    {
        const char* name;
        void (*apply)(MeshRenderer&);
        int32_t refs;
    } steps[] = {
        {"disabled", [](MeshRenderer& r) { r.SetEnabled(false); }, 1},
        {"enabled", [](MeshRenderer& r) { r.SetEnabled(true); }, 2},
        {"deactivated", [](MeshRenderer& r) { r.GetGameObject().Deactivate(0); }, 1},
        {"activated", [](MeshRenderer& r) { r.GetGameObject().Activate(); }, 2},
        {"disabled again", [](MeshRenderer& r) { r.SetEnabled(false); }, 1},
        {"disabled twice", [](MeshRenderer& r) { r.SetEnabled(false); }, 1},
    };
    for (const Step& s : steps)
    {
        s.apply(b);
        EXPECT_EQ(s.refs, Refs(anchor)) << s.name;
    }

    // Destroying the last user takes the record away.
    DestroyObjectImmediate(&a.GetGameObject());
    EXPECT_EQ(nullptr, GetReflectionProbeAnchorManagerPtr()->FindRecord(anchor.GetInstanceID()));
}

TEST_F(RendererProbeAnchorTest, ALoadThatChangesTheAnchorMovesTheRegistration)
{
    Transform& first = MakeAnchor("First");
    Transform& second = MakeAnchor("Second");
    MeshRenderer& renderer = MakeRenderer(&first);
    ASSERT_EQ(1, Refs(first));

    renderer.SetProbeAnchor(&second);
    renderer.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(0, Refs(first));
    EXPECT_EQ(1, Refs(second));

    // An unchanged anchor is not registered twice; a cleared one is released.
    renderer.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(1, Refs(second));
    renderer.SetProbeAnchor(nullptr);
    renderer.AwakeFromLoad(kDefaultAwakeFromLoad);
    EXPECT_EQ(0, Refs(second));

    // A change made while out of the scene is registered on entry, the old one never released twice.
    renderer.SetEnabled(false);
    renderer.SetProbeAnchor(&first);
    renderer.SetEnabled(true);
    EXPECT_EQ(1, Refs(first));
    renderer.SetEnabled(false);
    EXPECT_EQ(0, Refs(first));
}

TEST_F(RendererProbeAnchorTest, AnInstantiatedRendererJoinsTheSceneWithItsAnchorOnlyWhenItBelongsThere)
{
    // The clone joins when it is on and its game object active; only then does
    // it take its anchor: none, one outside the copied tree, or its own
    // (remapped to the clone's transform). Each anchor with each state.
    enum Anchor { kNone, kOutside, kOwn };
    const char* const kStates[] = {"on", "switched off", "inactive"};
    for (int i = 0; i < 9; ++i)
    {
        const Anchor anchor = Anchor(i / 3);
        const struct { bool enabled, active; } c = {i % 3 != 1, i % 3 != 2};
        SCOPED_TRACE(testing::Message() << "anchor " << anchor << ", " << kStates[i % 3]);
        Transform& outside = MakeAnchor("Outside");
        MeshRenderer& source = MakeRenderer(nullptr);
        Transform& own = *source.GetGameObject().QueryTransform();
        source.SetProbeAnchor(anchor == kOutside ? &outside : anchor == kOwn ? &own : nullptr);
        source.SetEnabled(c.enabled);
        source.GetGameObject().SetActive(c.active);
        const int32_t outsideBefore = Refs(outside);

        Object* result = InstantiateObject(source.GetGameObject(), Vector3f(0, 0, 0), Quaternionf::identity());
        ASSERT_NE(result, nullptr);
        GameObject& clone = *static_cast<GameObject*>(result);
        created.push_back(clone.GetInstanceID());
        MeshRenderer& r = *clone.QueryComponent<MeshRenderer>();
        const bool joins = c.enabled && c.active;
        EXPECT_EQ(joins, r.IsInScene());
        EXPECT_EQ(outsideBefore + (joins && anchor == kOutside ? 1 : 0), Refs(outside));
        EXPECT_EQ(joins && anchor == kOwn ? 1 : 0, Refs(*clone.QueryTransform()));
        EXPECT_EQ(anchor == kOwn ? clone.QueryTransform() : anchor == kOutside ? &outside : nullptr, r.GetProbeAnchor());
        EXPECT_EQ(nullptr, GetReflectionProbeAnchorManagerPtr()->FindRecord(0));
    }
}
