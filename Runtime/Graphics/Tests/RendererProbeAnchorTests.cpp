// Renderers hold one registration of their probe anchor in the anchor registry
// while they are in the renderer scene, and move it when a load changes it.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Camera/ReflectionProbeCulling.h"
#include "Runtime/Camera/ReflectionProbes.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Tests/TextureTestSupport.h"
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
