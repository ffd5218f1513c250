// Batch renderer groups that cull through their script object: the engine's
// pass hands the script callback its planes, visibility records and index
// array in place, and what the callback writes is what the pass draws.
#include <gtest/gtest.h>

#include <vector>

#include "Runtime/Camera/BatchRendererGroup.h"
#include "Runtime/GfxDevice/Tests/GfxTestSupport.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Scripting/Tests/ScriptingTestSupport.h"
#include "ScriptAPI/CoreModule/RenderPipeline.h"

namespace
{
namespace R = SedgeEngine::Rendering;

// Instance x positions per batch; an instance is a point culled against the planes.
const std::vector<std::vector<float>> kInstances = {{0.0f, 50.0f, -5.0f}, {100.0f, 200.0f}, {19.0f}};

// Groups are registered in a global list, so the fixture empties it after each test; a leftover
// group would be culled by the next one.
class BatchRendererGroupScriptTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ASSERT_TRUE(StartScriptingForTests());
        UseTestAssemblies({});
    }
    void TearDown() override
    {
        // Removes from the back until the count is zero, fetching the list anew each time because
        // removal changes it.
        while (GetBatchRendererGroupCount() > 0)
            RemoveBatchRendererGroup(GetBatchRendererGroups().back());
    }

    // The script callback: keeps the instances inside every plane, in order.
    static R::BatchRendererGroup* MakeCullingGroup(int32_t* seenPixelHeight, bool raise)
    {
        // The lambda keeps the seenPixelHeight pointer, so the caller's variable must outlive
        // every culling pass that uses this group.
        auto* group = sr::New<R::BatchRendererGroup>();
        group->m_PerformCulling = R::BatchRendererGroup::OnPerformCulling::FromLambda(
            [seenPixelHeight, raise](R::BatchRendererGroup*, R::BatchCullingContext context) {
                *seenPixelHeight = context.viewParameters.m_B;
                for (int32_t b = 0; b < context.batchVisibility.get_Length(); ++b)
                {
                    // Raised at batch 1, after batch 0 has been written back, which leaves a
                    // half-finished result for the test to inspect.
                    if (raise && b == 1)
                        sr::Raise<System::InvalidOperationException>("culling failed");
                    // A local copy: changes to it reach the engine only through the set_Item at
                    // the end of the loop.
                    R::BatchVisibility visibility = context.batchVisibility.get_Item(b);
                    int32_t visible = 0;
                    for (int32_t i = 0; i < visibility.instancesCount; ++i)
                    {
                        bool inside = true;
                        for (int32_t p = 0; p < context.cullingPlanes.get_Length(); ++p)
                        {
                            const SedgeEngine::Vector4 plane = context.cullingPlanes.get_Item(p);
                            // Only x is used, as the test's planes have no y or z part. For 50 the
                            // second plane gives -50 + 20 = -30, which is outside; for -5 the
                            // planes give 15 and 25, which is inside.
                            inside = inside && plane.x * kInstances[size_t(b)][size_t(i)] + plane.w >= 0.0f;
                        }
                        if (inside)
                            context.visibleIndices.set_Item(visibility.offset + visible++, i);
                    }
                    visibility.visibleCount = visible;
                    context.batchVisibility.set_Item(b, visibility);
                }
                return R::CullingJobHandle{};
            });
        return group;
    }
};

// Goes through GetBatchVisibleCount and not the raw field, because the field is -1 for a batch the
// callback never wrote and must then read as no instances.
std::vector<int32_t> VisibleOf(const BatchRendererCullingOutput& output, int32_t batch)
{
    const BatchVisibility& v = output.batchVisibility[batch];
    std::vector<int32_t> indices;
    for (int32_t i = 0; i < GetBatchVisibleCount(v); ++i)
        indices.push_back(output.visibleIndices[v.offset + i]);
    return indices;
}
} // namespace

TEST_F(BatchRendererGroupScriptTest, TheScriptCallbackCullsTheGroupsBatchesInPlace)
{
    // A slab of +-20 along x.
    const Plane planes[2] = {Plane(Vector3f(1, 0, 0), 20.0f), Plane(Vector3f(-1, 0, 0), 20.0f)};
    LODParameters lod;
    // Reaches the callback as viewParameters.m_B, where the test picks it up again.
    lod.cameraPixelHeight = 480;
    // Must match the row sizes of kInstances, since the callback indexes that table by batch and
    // instance.
    const int32_t counts[3] = {3, 2, 1};

    // The ways a group can lead to its script object: a direct pointer, a weak handle, nothing at
    // all, and a direct pointer whose callback raises.
    enum Reach { kStrong, kWeakHandle, kNoHandle, kRaises };
    const struct Case
    {
        Reach reach;
        bool culled;  // the callback ran and wrote every batch
    } cases[] = {{kStrong, true}, {kWeakHandle, true}, {kNoHandle, false}, {kRaises, false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(int(c.reach));
        gfxtest::ConsoleCapture console;
        int32_t seenPixelHeight = 0;
        R::BatchRendererGroup* script = MakeCullingGroup(&seenPixelHeight, c.reach == kRaises);
        ManagedObjectHandle handle;
        BatchRendererGroup group;
        // Nodes, bounds and instance counts are parallel, one entry for each of the three batches.
        group.batchNodes.resize_initialized(3, SceneNode());
        group.batchBounds.resize_initialized(3, AABB());
        group.instanceCounts = counts;
        if (c.reach == kStrong || c.reach == kRaises)
        {
            group.handleKind = kManagedHandleStrong;
            group.scriptObject = script;
        }
        else if (c.reach == kWeakHandle)
        {
            // For this row the script object is reachable from the group only through the handle
            // value; scriptObject is not set.
            ManagedObjectHandle::AcquireWeak(handle, script);
            group.handleKind = kManagedHandleWeak;
            group.scriptHandle = handle.handle.load();
        }
        // The list keeps the address of this local, so the group must be removed before the loop
        // body ends.
        AddBatchRendererGroup(&group);

        BatchCullingResults* results = CullBatchRendererGroups(2, planes, lod, ~uint64_t(0));
        ASSERT_NE(nullptr, results);
        // The test's group is the only one registered, so its output is the first.
        const BatchRendererCullingOutput& output = results->outputs[0];
        // The callback returned a default job handle, so there is nothing to wait for before
        // reading the results.
        EXPECT_TRUE(output.cullingJobsFence.IsEmpty());
        if (c.culled)
        {
            EXPECT_EQ(480, seenPixelHeight);
            // Positions 0 and -5 lie within 20 of the origin and 50 does not, leaving indices 0
            // and 2. In batch 1 both 100 and 200 fall outside, and in batch 2 the 19 passes with 1
            // to spare.
            EXPECT_EQ((std::vector<int32_t>{0, 2}), VisibleOf(output, 0));
            EXPECT_EQ(std::vector<int32_t>{}, VisibleOf(output, 1));
            EXPECT_EQ(std::vector<int32_t>{0}, VisibleOf(output, 2));
        }
        else if (c.reach == kNoHandle)
        {
            EXPECT_EQ(0, output.batchCount) << "a group without its script object gets an all-zero entry";
            EXPECT_EQ(nullptr, output.batchVisibility);
        }
        else
        {
            // Written before the callback raised: batch 0; the rest stay unwritten and draw nothing.
            EXPECT_EQ((std::vector<int32_t>{0, 2}), VisibleOf(output, 0));
            EXPECT_EQ(-1, output.batchVisibility[1].visibleCount);
            EXPECT_EQ(-1, output.batchVisibility[2].visibleCount);
            EXPECT_TRUE(console.Contains("culling failed"));
        }
        // Released after the last check, as output refers into the results.
        ReleaseBatchCullingResults(results);
        RemoveBatchRendererGroup(&group);
        ManagedObjectHandle::Release(handle);
    }
}
