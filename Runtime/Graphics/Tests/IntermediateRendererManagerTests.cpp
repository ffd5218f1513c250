// Per-camera lists of intermediate renderers: made on request, cleared from an
// index with each dropped renderer released, removed with the camera.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/IntermediateRenderer.h"
#include "Runtime/Graphics/IntermediateRendererManager.h"

namespace
{
// Global because the renderers may be gone when a test looks; the ids stand in the order of
// release.
std::vector<int> g_Released;

struct CountedRenderer : IntermediateRenderer
{
    explicit CountedRenderer(int id) : id(id) {}
    void Release() override
    {
        // The id is recorded before the base class call, so nothing reads the object after its
        // release.
        g_Released.push_back(id);
        IntermediateRenderer::Release();
    }
    int id;
};

// Adds renderers with ids from first upwards. The centre of the bounds is x = i, which lets a test
// check that bounds and renderers stay paired. The manager later releases what is added here.
void Fill(IntermediateRenderers& list, int first, int count)
{
    for (int i = 0; i < count; ++i)
        list.Add(SEDGE_NEW(CountedRenderer, kMemRenderer)(first + i), AABB(Vector3f(float(i), 0, 0), Vector3f(1, 1, 1)));
}

struct IntermediateRendererManagerTest : ::testing::Test
{
    IntermediateRendererManager manager;
    // The fixture's manager is destroyed after the test body and may add ids then, so each test
    // starts by emptying the list.
    void SetUp() override { g_Released.clear(); }
};
} // namespace

TEST_F(IntermediateRendererManagerTest, OneListPerCameraMadeOnFirstRequest)
{
    IntermediateRenderers& a = manager.GetIntermediateRenderers(10);
    // Compared by address: a second request must return the same list, not an equal one. The
    // reference is used again after another camera's list is made, so lists must stay in place as
    // the manager grows.
    EXPECT_EQ(&manager.GetIntermediateRenderers(10), &a);
    EXPECT_EQ(manager.GetCameraCount(), 1u);
    EXPECT_NE(&manager.GetIntermediateRenderers(-10), &a);
    EXPECT_EQ(manager.GetCameraCount(), 2u);
    EXPECT_TRUE(a.empty());
}

TEST_F(IntermediateRendererManagerTest, ClearFromIndexReleasesTheTail)
{
    IntermediateRenderers& list = manager.GetIntermediateRenderers(1);
    Fill(list, 0, 5);
    manager.ClearIntermediateRenderers(1, 2);
    // Indices 2 to 4 go, in list order. The survivors keep their positions, so index 1 still has
    // id 1 and a centre at x = 1.
    EXPECT_EQ(g_Released, (std::vector<int>{2, 3, 4}));
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(static_cast<CountedRenderer*>(list.GetRenderer(1))->id, 1);
    EXPECT_EQ(list.GetBounds(1).GetCenter().x, 1.0f);

    // Past the end and unknown cameras: nothing.
    manager.ClearIntermediateRenderers(1, 7);
    manager.ClearIntermediateRenderers(99, 0);
    EXPECT_EQ(g_Released.size(), 3u);
    // Clearing for unknown camera 99 must not create a list for it.
    EXPECT_EQ(manager.GetCameraCount(), 1u);
}

TEST_F(IntermediateRendererManagerTest, ClearAllKeepsListsAndRemoveFreesThem)
{
    Fill(manager.GetIntermediateRenderers(1), 0, 2);
    Fill(manager.GetIntermediateRenderers(2), 10, 1);
    manager.ClearAll();
    // Two renderers from camera 1 and one from camera 2 are released, but both lists stay
    // registered, so asking for camera 1 again adds none.
    EXPECT_EQ(g_Released.size(), 3u);
    EXPECT_EQ(manager.GetCameraCount(), 2u);
    EXPECT_TRUE(manager.GetIntermediateRenderers(1).empty());
    EXPECT_EQ(manager.GetCameraCount(), 2u);

    manager.RemoveIntermediateRenderers(5); // never had a list
    EXPECT_EQ(manager.GetCameraCount(), 2u);

    Fill(manager.GetIntermediateRenderers(2), 20, 2);
    // Emptied here so that the next check sees just the renderers freed by the removal.
    g_Released.clear();
    manager.RemoveIntermediateRenderers(2);
    EXPECT_EQ(g_Released, (std::vector<int>{20, 21}));
    EXPECT_EQ(manager.GetCameraCount(), 1u);
    // The request makes a fresh, empty list for the removed camera, which brings the count back to
    // 2.
    EXPECT_TRUE(manager.GetIntermediateRenderers(2).empty());
    EXPECT_EQ(manager.GetCameraCount(), 2u);

    // The manager's end releases what its lists still hold.
    Fill(manager.GetIntermediateRenderers(3), 30, 1);
    g_Released.clear();
    {
        IntermediateRendererManager local;
        Fill(local.GetIntermediateRenderers(4), 40, 2);
    }
    // Id 30 is absent because the fixture's manager still holds it; the inner scope ended only the
    // local manager.
    EXPECT_EQ(g_Released, (std::vector<int>{40, 41}));
    ASSERT_NE(GetIntermediateRendererManagerPtr(), nullptr);
}
