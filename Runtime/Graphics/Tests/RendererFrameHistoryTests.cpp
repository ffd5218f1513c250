// The previous world matrix motion vectors compare with: a renderer new to the
// scene has not moved, each frame starts a new update pass, and a renderer not
// moved since an earlier frame counts as still.
#include <gtest/gtest.h>

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/GameObjectTestSupport.h"
#include "Runtime/Camera/RendererScene.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshFilter.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/RendererUpdateManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Transform/Transform.h"

// Takes one mesh renderer through its entry into the scene, a still frame and a move, checking its
// matrices and update index against the update manager's counter. Each scene update advances the
// counter, and a renderer that moved carries the counter's current value as its index, so an index
// that differs means still. Mesh, filter and position are set before the first update, so the
// renderer enters the scene already in place.
TEST(RendererFrameHistory, PreviousWorldMatrixFollowsTheFrames)
{
    gameobject_test::EnsureEngine();
    ASSERT_NE(nullptr, GetRendererScenePtr());
    RendererUpdateManager& manager = GetRendererUpdateManager();
    Mesh* mesh = Object::Produce<Mesh>();
    mesh->Reset();
    const Vector3f positions[3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t triangle[3] = {0, 1, 2};
    mesh->SetVertices(positions, 3);
    mesh->SetIndices(triangle, 3, 0, kPrimitiveTriangles, true, 0);
    mesh->AwakeFromLoad(kDefaultAwakeFromLoad);
    const char* components[] = {"MeshFilter", "MeshRenderer"};
    GameObject& go = CreateGameObject("Mover", components, 2);
    go.QueryTransform()->SetPosition(Vector3f(5, 0, 0));
    go.QueryComponent<MeshFilter>()->SetSharedMesh(mesh->GetInstanceID());
    MeshRenderer& renderer = *go.QueryComponent<MeshRenderer>();
    const TransformInfo& info = renderer.GetTransformInfo();

    UpdateRendererSceneFrame();
    ASSERT_TRUE(renderer.IsInScene());
    EXPECT_EQ(5.0f, info.worldMatrix.Get(0, 3));
    EXPECT_EQ(info.worldMatrix, info.prevWorldMatrix) << "new to the scene: not moved";
    const uint32_t placed = manager.GetCounter();

    // Nothing moves before this update, so the counter goes on while the renderer's index stays
    // behind.
    UpdateRendererSceneFrame();
    EXPECT_NE(placed, manager.GetCounter()) << "each frame is a new pass";
    EXPECT_NE(manager.GetCounter(), info.transformUpdateIndex) << "not moved since: still";

    go.QueryTransform()->SetPosition(Vector3f(7, 0, 0));
    UpdateRendererSceneFrame();
    EXPECT_EQ(manager.GetCounter(), info.transformUpdateIndex) << "moved this frame";
    // Row 0, column 3 holds the x translation: 5 from before the move, 7 after it.
    EXPECT_EQ(5.0f, info.prevWorldMatrix.Get(0, 3));
    EXPECT_EQ(7.0f, info.worldMatrix.Get(0, 3));

    // renderer and info refer to destroyed data from here on, so nothing may read them again.
    DestroyObjectImmediate(&go);
    DestroyObjectImmediate(mesh);
    UpdateRendererSceneFrame();
}
