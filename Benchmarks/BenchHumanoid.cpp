// Retargeting a muscle pose onto 100 synthetic humanoids and solving their four
// limb goals (HumanPoseToSkeletonPose and the goal pass), against the same steps
// written with glm in a plain loop over the same frames (per bone: muscles to a
// rotation through its joint frame, the global pose, the centre of mass and the
// hips' placement; per limb: the two-bone bend and swing), in one run (ratio =
// ours / glm; the goal is at most 2).
#include <benchmark/benchmark.h>

#include "Benchmarks/BenchSummary.h"

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "Modules/Animation/gaitora/SkeletonPoseSpace.h"
#include "Modules/Animation/gaitora/human/HumanPoseOps.h"
#include "Modules/Animation/gaitora/human/HumanRetarget.h"
#include "Modules/Animation/gaitora/human/HumanSolver.h"
#include "Modules/Animation/gaitora/human/Tests/SyntheticHuman.h"

namespace
{
using namespace gaitora;
constexpr int kHumanoids = 100;

struct Ours
{
    // Declared before the humans, which are built on it: members are destroyed in reverse order,
    // so the heap outlives them.
    memory::HeapAllocator heap{kMemAnimation};
    std::vector<std::unique_ptr<gaitora_test::SyntheticHuman>> humans;
    // One pose per entry of humans, at the same index.
    std::vector<HumanPose> poses;
    // Shared by all humanoids and overwritten for each one, so the steps for one humanoid have to
    // be finished before the next begins.
    HumanPose scratch;
};

// The glm side: the same joint frames, masses and chains, as plain arrays.
struct GlmBone
{
    // Index of the parent node, negative for a root.
    int parent;
    glm::vec3 t;
    glm::quat preQ, postQ;
    glm::vec3 sign, mn, mx;
    // Indices into GlmHuman::dof for the x, y and z axes of the joint, -1 where no muscle drives
    // the axis.
    int muscles[3];
    float mass;
};
struct GlmHuman
{
    std::vector<GlmBone> bones;
    int hips;
    float scale;
    // Node indices, one row per limb (left leg, right leg, left arm, right arm) and in each row
    // the root, mid and end joint. The goals use the same row order.
    int limbs[4][3];
    std::vector<float> dof;
    glm::vec3 goals[4];
    std::vector<glm::quat> localQ, globalQ;
    std::vector<glm::vec3> localT, globalT;
};

// glm's constructor takes w first, while float4 keeps it last.
glm::quat Q(float4 q) { return glm::quat(q.w(), q.x(), q.y(), q.z()); }
glm::vec3 V(float4 v) { return glm::vec3(v.x(), v.y(), v.z()); }

// Builds the humanoids and poses on the first call and returns the same ones afterwards. The fixed
// seed gives every run the same poses, and the glm side copies its input from here.
Ours& TheOurs()
{
    static Ours o;
    if (!o.humans.empty())
        return o;
    std::mt19937 rng(79);
    std::uniform_real_distribution<float> u(-0.6f, 0.6f);
    for (int i = 0; i < kHumanoids; ++i)
    {
        o.humans.push_back(std::make_unique<gaitora_test::SyntheticHuman>(o.heap));
        HumanPose p;
        InitHumanPose(p);
        for (float& m : p.m_DoFArray)
            m = u(rng);
        p.m_RootX.t = float4(0.0f, 1.0f, 0.0f, 0.0f);
        // Left foot, right foot, left hand, right hand: TheGlm pairs these with its limb rows by
        // index, so the two orders must stay the same.
        const float4 goals[4] = {float4(-0.15f, 0.1f, 0.1f, 0), float4(0.15f, 0.1f, 0.1f, 0), float4(-0.4f, 1.2f, 0.3f, 0),
            float4(0.4f, 1.2f, 0.3f, 0)};
        for (int g = 0; g < 4; ++g)
        {
            // The offset is at most 0.6 * 0.1 = 0.06 on each axis, so the left foot's x lies
            // between -0.21 and -0.09.
            p.m_GoalArray[g].m_X.t = goals[g] + float4(u(rng), u(rng), u(rng), 0.0f) * 0.1f;
            p.m_GoalArray[g].m_WeightT = 1.0f;
        }
        o.poses.push_back(p);
    }
    return o;
}

std::vector<GlmHuman>& TheGlm()
{
    static std::vector<GlmHuman> all;
    if (!all.empty())
        return all;
    Ours& o = TheOurs();
    for (int i = 0; i < kHumanoids; ++i)
    {
        const HumanConstant& h = *o.humans[size_t(i)]->human;
        const Skeleton& s = *h.skeleton;
        GlmHuman g;
        for (uint32_t n = 0; n < s.m_Count; ++n)
        {
            GlmBone b{};
            b.parent = s.m_Node[n].m_ParentId;
            b.t = V(h.referencePose->m_X[n].t);
            // Defaults for nodes without a joint frame: identity rotations and no muscles, which
            // GlmFrame recognises and skips.
            b.preQ = b.postQ = glm::quat(1, 0, 0, 0);
            b.muscles[0] = b.muscles[1] = b.muscles[2] = -1;
            b.mass = 0.0f;
            const int32_t a = s.m_Node[n].m_AxesId;
            if (a >= 0)
            {
                const MuscleAxes& m = s.m_AxesArray[size_t(a)];
                b.preQ = Q(m.m_PreQ);
                b.postQ = Q(m.m_PostQ);
                b.sign = V(m.m_Sgn);
                b.mn = V(m.m_LimitMin);
                b.mx = V(m.m_LimitMax);
            }
            g.bones.push_back(b);
        }
        // A second pass, because muscles and masses are given per human bone and not per skeleton
        // node; h.Node translates between the two.
        for (uint32_t bone = 0; bone < kHumanBoneCount; ++bone)
        {
            GlmBone& b = g.bones[size_t(h.Node(bone))];
            for (int l = 0; l < 3; ++l)
                b.muscles[l] = HumanBoneMuscle(bone, uint32_t(l));
            b.mass = h.boneMass[bone];
        }
        g.hips = h.Node(kHips);
        g.scale = h.scale;
        const uint32_t limbs[4][3] = {{kLeftUpperLeg, kLeftLowerLeg, kLeftFoot}, {kRightUpperLeg, kRightLowerLeg, kRightFoot},
            {kLeftUpperArm, kLeftLowerArm, kLeftHand}, {kRightUpperArm, kRightLowerArm, kRightHand}};
        for (int l = 0; l < 4; ++l)
            for (int k = 0; k < 3; ++k)
                g.limbs[l][k] = h.Node(limbs[l][k]);
        g.dof.assign(o.poses[size_t(i)].m_DoFArray, o.poses[size_t(i)].m_DoFArray + kHumanMuscleCount);
        for (int l = 0; l < 4; ++l)
            g.goals[l] = V(o.poses[size_t(i)].m_GoalArray[l].m_X.t);
        // Sized here once, so that GlmFrame allocates nothing while it is timed.
        g.localQ.resize(g.bones.size());
        g.globalQ.resize(g.bones.size());
        g.localT.resize(g.bones.size());
        g.globalT.resize(g.bones.size());
        all.push_back(std::move(g));
    }
    return all;
}

// Turns local poses into global ones in a single forward pass, which needs every parent to stand
// before its children. With a parent at (0, 1, 0) turned 90 degrees about z, a child at local (1,
// 0, 0) lands at (0, 2, 0).
void Global(GlmHuman& g)
{
    for (size_t n = 0; n < g.bones.size(); ++n)
    {
        const int p = g.bones[n].parent;
        if (p < 0)
        {
            g.globalQ[n] = g.localQ[n];
            g.globalT[n] = g.localT[n];
            continue;
        }
        g.globalQ[n] = g.globalQ[size_t(p)] * g.localQ[n];
        g.globalT[n] = g.globalT[size_t(p)] + g.globalQ[size_t(p)] * g.localT[n];
    }
}

// Starts from the rest offsets and muscle values each time, not from the last result, so every
// iteration does the same work.
void GlmFrame(GlmHuman& g)
{
    // Muscles to rotations (swing-twist through the joint frame).
    for (size_t n = 0; n < g.bones.size(); ++n)
    {
        const GlmBone& b = g.bones[n];
        g.localT[n] = b.t;
        g.localQ[n] = glm::quat(1, 0, 0, 0);
        if (b.muscles[0] < 0 && b.muscles[1] < 0 && b.muscles[2] < 0)
            continue;
        glm::vec3 o;
        for (int l = 0; l < 3; ++l)
        {
            const float m = b.muscles[l] >= 0 ? g.dof[size_t(b.muscles[l])] : 0.0f;
            // Maps a muscle value to an angle with separate scales on each side of zero: -1 gives
            // mn, 0 gives 0 and 1 gives mx. With mn = -0.5, a value of -0.4 gives -(-0.5 * -0.4) =
            // -0.2.
            const float a = m < 0.0f ? -(b.mn[l] * m) : b.mx[l] * m;
            // The tangent of the half angle, because a quaternion (1, tan(a/2) * axis) turns by a
            // once normalized. Only the direction of sign is used, and zero counts as positive.
            o[l] = std::tan(a * 0.5f) * (b.sign[l] < 0.0f ? -1.0f : 1.0f);
        }
        // The product (1, 0, y, z) * (1, x, 0, 0) written out: a twist about x followed by a swing
        // in y and z. The mixed terms x*z and x*y come from that multiplication.
        const glm::quat t = glm::normalize(glm::quat(1.0f, o.x, o.y + o.x * o.z, o.z - o.x * o.y));
        // With all muscles at zero t is the identity, and the joint rests at preQ *
        // conjugate(postQ).
        g.localQ[n] = glm::normalize(b.preQ * t * glm::conjugate(b.postQ));
    }
    Global(g);
    // The centre of mass at the root, the hips placed under it.
    glm::vec3 c(0.0f);
    float mass = 0.0f;
    for (size_t n = 0; n < g.bones.size(); ++n)
    {
        c += g.globalT[n] * g.bones[n].mass;
        mass += g.bones[n].mass;
    }
    // Dividing by the summed mass means the bone masses need not add up to one, but the sum must
    // not be zero.
    c /= mass;
    // Keeps the hips' offset from the centre of mass and lifts it by the scale: hips at y = 1.0,
    // centre at 1.1 and scale 1.0 give 0.9. The whole body moves with the hips, hence the second
    // Global call before the limbs read any position.
    g.localT[size_t(g.hips)] = g.globalT[size_t(g.hips)] - c + glm::vec3(0.0f, g.scale, 0.0f);
    Global(g);
    // Each limb: bend the mid joint to the goal distance, swing the root onto the goal.
    for (auto& limb : g.limbs)
    {
        const size_t r = size_t(limb[0]), m = size_t(limb[1]), e = size_t(limb[2]);
        const glm::vec3 R = g.globalT[r], M = g.globalT[m], E = g.globalT[e];
        const float a = glm::length(M - R), b = glm::length(E - M), cc = glm::length(E - R);
        // The position of this row in limbs is also the index of its goal.
        const glm::vec3 goal = g.goals[&limb - g.limbs];
        const float gl = glm::length(goal - R);
        // Law of cosines for the angle at the mid joint, now and as wanted. With a = b = 0.4, a
        // straight limb (cc = 0.8) gives 180 degrees and a goal at 0.566 gives 90. The clamp turns
        // a goal out of reach into a straight limb instead of a NaN.
        const float cur = glm::acos(glm::clamp((a * a + b * b - cc * cc) / (2 * a * b), -1.0f, 1.0f));
        const float want = glm::acos(glm::clamp((a * a + b * b - gl * gl) / (2 * a * b), -1.0f, 1.0f));
        // Normal of the plane the limb bends in. A positive turn about it bends the limb further,
        // which is why the angle is cur - want. A nearly straight limb has no such plane, and
        // normalizing the tiny vector would be meaningless, so its bend is left alone.
        const glm::vec3 axis = glm::cross(M - R, E - M);
        if (glm::length(axis) > 1e-6f)
            g.globalQ[m] = glm::angleAxis(cur - want, glm::normalize(axis)) * g.globalQ[m];
        // Taken before the root swings, so it holds the bend relative to the root, and the swing
        // then carries the lower limb along.
        g.localQ[m] = glm::conjugate(g.globalQ[r]) * g.globalQ[m];
        // The bend moved the end joint, and the swing has to start from its new position. M is
        // still valid, as the root has not turned yet.
        g.globalT[e] = M + g.globalQ[m] * g.localT[e];
        const glm::vec3 v = g.globalT[e] - R, t = goal - R;
        // Shortest rotation from v to t without trigonometry: w = v.t + |v||t| and the vector part
        // is v x t. For v = (1, 0, 0) and t = (0, 2, 0) that is (2; 0, 0, 2), normalized a turn of
        // 90 degrees about z.
        const glm::quat arc = glm::normalize(glm::quat(glm::dot(v, t) + std::sqrt(glm::dot(v, v) * glm::dot(t, t)), glm::cross(v, t)));
        g.globalQ[r] = arc * g.globalQ[r];
        // Used as an index without a test, so the first joint of a limb must have a parent.
        const int p = g.bones[r].parent;
        g.localQ[r] = glm::conjugate(g.globalQ[size_t(p)]) * g.globalQ[r];
    }
}

void Humanoids_Ours(benchmark::State& state)
{
    Ours& o = TheOurs();
    for (auto _ : state)
    {
        for (int i = 0; i < kHumanoids; ++i)
        {
            gaitora_test::SyntheticHuman& s = *o.humans[size_t(i)];
            // The order matters: the goal pass works on the global pose computed from the local
            // one, and takes the same scratch pose that was passed to the retargeting.
            HumanPoseToSkeletonPose(*s.human, o.poses[size_t(i)], nullptr, xform(), o.scratch, *s.local, *s.global);
            ComputeGlobalPose(*s.human->skeleton, *s.local, *s.global);
            SolveHumanLookAtAndGoals(*s.human, o.scratch, *s.local, *s.global, *s.scratch);
        }
        benchmark::DoNotOptimize(o.humans[0]->local->m_X[1].q);
    }
}

void Humanoids_GlmLoop(benchmark::State& state)
{
    // Fetched before the loop, so building the data is not timed.
    std::vector<GlmHuman>& all = TheGlm();
    for (auto _ : state)
    {
        for (GlmHuman& g : all)
            GlmFrame(g);
        benchmark::DoNotOptimize(all[0].localQ[1]);
    }
}

BENCHMARK(Humanoids_Ours)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(Humanoids_GlmLoop)->Unit(benchmark::kMicrosecond)->UseRealTime();
} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    BenchSummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Here a larger ratio means slower, as our time is the numerator. Both times cover all 100
    // humanoids, not one.
    const double ours = reporter.RealTimeNs("Humanoids_Ours"), glmLoop = reporter.RealTimeNs("Humanoids_GlmLoop");
    std::printf("\n%d humanoids: retargeting and the four limb goals, against the same steps with glm in a plain loop\n", kHumanoids);
    if (ours > 0 && glmLoop > 0)
        std::printf("%-40s %9.1f us %9.1f us %8.2f (goal: at most 2)\n", "muscle pose and goals", ours / 1e3, glmLoop / 1e3,
            ours / glmLoop);
    benchmark::Shutdown();
    return 0;
}
