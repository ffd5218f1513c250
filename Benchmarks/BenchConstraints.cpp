// The constraint manager's evaluation of one batch of 1,000 position and aim
// constraints as one job over the workers, against the same records evaluated in
// a plain single-threaded loop, in one run (ratio = loop time / batch time; the
// goal is at least 3 with 8 workers). Each constraint's transform and source hang
// under parents, so every record converts into its parent's space.
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <cstdio>
#include <random>
#include <vector>

#include "Modules/Animation/Constraints/ConstraintJob.h"
#include "Runtime/Allocator/MemoryManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Threads/Thread.h"

namespace
{
// Both sides evaluate one shared set of constraint records and write into the same result arrays,
// the batch through the job queue and the loop on the calling thread. Main also registers one
// variant per worker count, each swapping in a job queue of its own size, and prints the speed-up
// as a curve. The job queue must exist before a batch is scheduled, and the hierarchies must
// outlive the benchmarks because the records refer to their slots.
constexpr int kConstraints = 1000;

struct Scene
{
    std::vector<TransformHierarchy*> hierarchies;
    ConstraintBatchJobData batch;
};

// Built on the first call and shared afterwards; a filled hierarchy list marks it as ready. The
// fixed seed makes a given build produce the same records on each run. Benchmarks call this before
// their timed loop, so building is not measured.
Scene& TheScene()
{
    static Scene scene;
    if (!scene.hierarchies.empty())
        return scene;
    std::mt19937 rng(79);
    std::uniform_real_distribution<float> u(-3.0f, 3.0f);
    for (int i = 0; i < kConstraints; ++i)
    {
        // Slot 0 the root, 1 the constrained child, 2 a second child, 3 the source below it.
        TransformHierarchy* h = CreateTransformHierarchy(4, kMemDefault);
        MarkPrefixUsed(*h, 3);
        const int32_t parents[] = {-1, 0, 0, 2};
        for (int s = 0; s < 4; ++s)
        {
            h->parentIndices[s] = parents[s];
            TransformTRS& t = h->localTransforms[s];
            t.position = Vector3f(u(rng), u(rng), u(rng));
            // The fixed w of 3 keeps the quaternion's length at 3 or more, so normalizing never
            // meets a zero length.
            t.rotation = NormalizeSafe(Quaternionf(u(rng), u(rng), u(rng), 3.0f));
            // Only x varies, between about 0.7 and 1.3, so no scale is zero or negative.
            t.scale = Vector3f(1.0f + 0.1f * u(rng), 1.0f, 1.0f);
        }
        scene.hierarchies.push_back(h);

        ConstraintJobData r;
        r.kind = i % 2 == 0 ? kConstraintKindPosition : kConstraintKindAim;
        r.atRest = ConstraintTRS{Vector3f::zero, Vector3f::zero, Vector3f::one};
        r.offset = ConstraintTRS{Vector3f(0.5f, 0, 0), Vector3f(0, 10, 0), Vector3f::one};
        r.weight = 0.8f;
        r.translationAxes = r.rotationAxes = r.scaleAxes = 7;
        r.aimVector = Vector3f(0, 0, 1);
        r.upVector = Vector3f(0, 1, 0);
        r.worldUpVector = Vector3f(0, 1, 0);
        r.worldUpType = 0;
        // The first source sits two levels below the root, the second one level, and the
        // constrained slot 1 is the second source's sibling.
        r.sources = {TransformAccess{h, 3}, TransformAccess{h, 2}};
        r.sourceWeights = {0.7f, 0.3f};
        r.sourceTranslationOffsets.assign(2, Vector3f::zero);
        r.sourceRotationOffsets.assign(2, Vector3f::zero);
        r.constrained = TransformAccess{h, 1};
        scene.batch.jobs.push_back(r);
    }
    // Results and flags get one entry per record up front, so evaluation writes by index and
    // nothing is resized during the timed loops.
    scene.batch.results.assign(kConstraints, ConstraintResult());
    scene.batch.resultFlags.assign(kConstraints, 0);
    return scene;
}

void Batch_Workers(benchmark::State& state)
{
    Scene& scene = TheScene();
    JobFence fence;
    for (auto _ : state)
    {
        // Splitting the records and scheduling the jobs are inside the timed loop, so the batch
        // pays for its own overhead. Each job index stands for one of the ranges computed here.
        const int jobs = ComputeJobRanges(scene.batch.ranges, kConstraints, 1);
        ScheduleJobForEach(fence, [](void* user, unsigned index) {
            ConstraintEvaluationJob(static_cast<ConstraintBatchJobData*>(user), index);
        }, &scene.batch, uint32_t(jobs), nullptr, JobQueue::kImmediateMode);
        // Waiting here ends the iteration's work before the next pass rewrites the ranges that the
        // jobs use.
        CompleteJobFence(fence);
        benchmark::DoNotOptimize(scene.batch.results.data());
    }
}

void Batch_PlainLoop(benchmark::State& state)
{
    Scene& scene = TheScene();
    for (auto _ : state)
    {
        for (int i = 0; i < kConstraints; ++i)
            EvaluateConstraintRecord(scene.batch.jobs[i], scene.batch.results[i], scene.batch.resultFlags[i]);
        benchmark::DoNotOptimize(scene.batch.results.data());
    }
}

BENCHMARK(Batch_Workers)->Unit(benchmark::kMicrosecond)->UseRealTime();
// Batch_Workers1, 2, 4 and 8 (the speed-up curve), registered in main.
BENCHMARK(Batch_PlainLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    SetMainThread();
    GetMemoryManager().EnsureMainThreadAllocators();
    CreateJobQueue("Job", "Worker", 8);

    // These are registered at run time because each needs its own worker count; the names must
    // match those looked up for the curve below.
    for (int n : WorkerCurveCounts())
        benchmark::RegisterBenchmark(("Batch_Workers" + std::to_string(n)).c_str(), [n](benchmark::State& state) {
            // The queue is swapped outside the timed loop, so thread start-up is not measured.
            DestroyJobQueue();
            CreateJobQueue("Job", "Worker", n);
            Batch_Workers(state);
            DestroyJobQueue();
            // Back to 8 workers, so that the main batch benchmark and the count printed at the end
            // do not depend on which variant ran before.
            CreateJobQueue("Job", "Worker", 8);
        })->Unit(benchmark::kMicrosecond)->UseRealTime();
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    const double ours = reporter.RealTimeNs("Batch_Workers"), loop = reporter.RealTimeNs("Batch_PlainLoop");
    std::printf("\n%d constraints in one batch on %d workers against a plain single-threaded loop over the same records\n",
        kConstraints, GetJobWorkerCount());
    // The ratio is loop time over batch time: 900 us against 250 us gives 3.60, which meets the
    // goal.
    if (ours > 0 && loop > 0)
        std::printf("%-40s %9.1f us %9.1f us %8.2f (goal: at least 3)\n", "position and aim, under parents", ours / 1e3,
            loop / 1e3, loop / ours);

    std::vector<std::pair<int, double>> curve;
    for (int n : WorkerCurveCounts())
        curve.emplace_back(n, reporter.RealTimeNs("Batch_Workers" + std::to_string(n)));
    PrintWorkerCurve("constraint batch against the plain loop", loop, curve);

    benchmark::Shutdown();
    // Freed only after the last benchmark, since the records still point into these hierarchies.
    for (TransformHierarchy* h : TheScene().hierarchies)
        DestroyTransformHierarchy(h);
    DestroyJobQueue();
    return 0;
}
