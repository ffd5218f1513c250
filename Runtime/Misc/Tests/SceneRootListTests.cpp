#include <gtest/gtest.h>

#include "Runtime/SceneManager/SceneManager.h"

namespace
{
TEST(SceneRootList, RootsAreAppendedOnceAndUnlinked)
{
    RuntimeSceneManager manager;
    SedgeScene& scene = *manager.CreateScene("Test");
    SedgeScene& other = *manager.CreateScene("Other");
    SceneRootNode a, b, c;
    a.transform = reinterpret_cast<Transform*>(0x10);
    b.transform = reinterpret_cast<Transform*>(0x20);
    c.transform = reinterpret_cast<Transform*>(0x30);
    SedgeScene* sa = nullptr;
    SedgeScene* sb = nullptr;
    SedgeScene* sc = nullptr;

    AddRootToScene(scene, a, sa);
    AddRootToScene(scene, b, sb);
    AddRootToScene(other, b, sb); // already linked: nothing
    AddRootToScene(scene, c, sc);
    EXPECT_EQ(sb, &scene);
    dynamic_array<Transform*> roots(kMemTempAlloc);
    scene.GetRoots(roots);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[1], b.transform);

    RemoveRootFromScene(b, sb);
    EXPECT_EQ(sb, nullptr);
    EXPECT_EQ(scene.GetRootCount(), 2u);
    RemoveRootFromScene(b, sb); // not linked: nothing
    AddRootToScene(other, b, sb);
    EXPECT_EQ(other.GetRootCount(), 1u);
    RemoveRootFromScene(a, sa);
    RemoveRootFromScene(b, sb);
    RemoveRootFromScene(c, sc);
    EXPECT_EQ(scene.FirstRoot(), nullptr);
}

TEST(SceneRootList, NewRootsJoinTheSceneBeingIntegratedElseTheActiveOne)
{
    RuntimeSceneManager manager;
    EXPECT_EQ(manager.GetIntegrationScene(), nullptr);
    SedgeScene* first = manager.CreateScene("First");
    SedgeScene* second = manager.CreateScene("Second");
    EXPECT_EQ(manager.GetActiveScene(), second);
    manager.BeginIntegratingScene(*first);
    EXPECT_EQ(manager.GetIntegrationScene(), first);
    manager.FinishLoadingScene(*first, kLoadSceneAdditive);
    EXPECT_EQ(manager.GetIntegrationScene(), second);
    manager.UnloadScene(second);
    EXPECT_EQ(manager.GetIntegrationScene(), first);
}
}
