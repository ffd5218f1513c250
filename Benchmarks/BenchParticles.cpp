// Particle update costs, each against a baseline doing the same job in the same
// run (ratio = ours / baseline; below 1 is faster):
// - the four-lane age, kill and integrate pass over 100,000 particles against a
//   plain scalar loop over the same arrays;
// - 100 small systems updated through the player loop's particle steps (one job
//   each on the workers) against the same updates one after another on one thread;
// - MinMaxCurve's polynomial evaluation against AnimationCurve::Evaluate, per
//   million samples;
// - SortParticleKeys on 100,000 random keys against std::sort with the same
//   "before" test (the goal: within 1.2x);
// - billboard vertices of 100,000 view-facing particles (the 36-byte form:
//   position, normal, colour, texture coordinates) against a plain scalar loop
//   writing the same quads (the goal: at least 2x faster);
// - the noise module over 100,000 particles, its jobs of 500 on 8 workers (and
//   the curve of 1, 2 and 4), against the same ranges one after another on the
//   calling thread (the goal: at least 4x with 8 workers).
// Times are the fastest of several repetitions.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "Benchmarks/BenchSummary.h"
#include "Modules/ParticleSystem/ParticleKernels.h"
#include "Modules/ParticleSystem/ParticleBillboardGeometry.h"
#include "Modules/ParticleSystem/ParticleKeySort.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemReadOnlyState.h"
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Jobs/JobSystem.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
using Clock = std::chrono::steady_clock;

template<class F>
double Fastest(int repetitions, F f)
{
    double best = 1e30;
    for (int r = 0; r < repetitions; ++r)
    {
        const auto t0 = Clock::now();
        f();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - t0).count());
    }
    return best;
}

// Arrays of n particles (16-byte aligned, padded to whole groups).
struct Arrays
{
    explicit Arrays(size_t n) : count(n)
    {
        const size_t padded = (n + 3) & ~size_t(3);
        for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &age, &inv})
            a->assign(padded + 4, 0.0f);
    }
    void Fill()
    {
        for (size_t i = 0; i < px.size(); ++i)
        {
            px[i] = float(i % 97);
            py[i] = float(i % 13);
            pz[i] = 0.0f;
            vx[i] = 1.0f;
            vy[i] = -0.5f;
            vz[i] = 0.25f * float(i % 5);
            ax[i] = ay[i] = az[i] = 0.0f;
            // A few die each pass, as in a steady system.
            age[i] = float(i % 1000) * 0.1f;
            inv[i] = 0.2f;
        }
    }
    ParticleArraysView View()
    {
        return ParticleArraysView{{px.data(), py.data(), pz.data()}, {vx.data(), vy.data(), vz.data()},
            {ax.data(), ay.data(), az.data()}, age.data(), inv.data(), nullptr};
    }
    void Remove(size_t i)
    {
        const size_t last = count - 1;
        for (std::vector<float>* a : {&px, &py, &pz, &vx, &vy, &vz, &ax, &ay, &az, &age, &inv})
            (*a)[i] = (*a)[last];
        --count;
    }
    size_t count;
    std::vector<float> px, py, pz, vx, vy, vz, ax, ay, az, age, inv;
};

void FourLanePass(Arrays& a, float dt)
{
    AgeIntegrateParams p;
    p.dt = dt;
    particles::AgeAndIntegrate(a.View(), 0, (a.count + 3) & ~size_t(3), p);
    size_t count = a.count;
    const float* ages = a.age.data();
    particles::KillDead(ages, 0, a.count, count, 0, [&](size_t i) { a.Remove(i); });
}

// The same job as plain code: age, integrate, then remove the dead.
__attribute__((noinline)) void ScalarPass(Arrays& a, float dt)
{
    const size_t n = a.count;
    for (size_t i = 0; i < n; ++i)
    {
        a.age[i] = std::min(a.age[i] + dt * 100.0f * a.inv[i], 100.00001f);
        a.px[i] += (a.vx[i] + a.ax[i]) * dt;
        a.py[i] += (a.vy[i] + a.ay[i]) * dt;
        a.pz[i] += (a.vz[i] + a.az[i]) * dt;
    }
    for (size_t i = 0; i < a.count;)
        if (a.age[i] > 100.0f)
            a.Remove(i);
        else
            ++i;
}

void Frame()
{
    GetTimeManager().NextFrame(0.02);
    (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
    (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
}
} // namespace

int main()
{
    std::printf("Particle update benchmark (fastest of the repetitions; ratio = ours / baseline)\n");

    // 1. Age, kill and integrate over 100,000 particles.
    {
        constexpr size_t kParticles = 100000;
        Arrays lanes(kParticles), plain(kParticles);
        double tLanes = 1e30, tPlain = 1e30;
        for (int r = 0; r < 20; ++r)
        {
            lanes = Arrays(kParticles);
            plain = Arrays(kParticles);
            lanes.Fill();
            plain.Fill();
            tLanes = std::min(tLanes, Fastest(1, [&] { FourLanePass(lanes, 0.02f); }));
            tPlain = std::min(tPlain, Fastest(1, [&] { ScalarPass(plain, 0.02f); }));
        }
        std::printf("update pass, 100000 particles: four lanes %.1f us, plain loop %.1f us, ratio %.2f (speed-up %.2fx); "
                    "survivors %zu / %zu\n",
            tLanes * 1e6, tPlain * 1e6, tLanes / tPlain, tPlain / tLanes, lanes.count, plain.count);
    }

    // 3. MinMaxCurve's polynomial form against the curve it was built from.
    {
        MinMaxCurve curve;
        curve.Reset(kMinMaxCurveCurve, 3.0f);
        AnimationCurve::Keyframe keys[] = {AnimationCurve::Keyframe(0.0f, 0.0f), AnimationCurve::Keyframe(0.4f, 1.0f),
            AnimationCurve::Keyframe(1.0f, 0.2f)};
        AnimationCurve source;
        source.Assign(keys, keys + 3);
        MinMaxCurve::SetCurveKeys(curve.EnsureMaxCurve(), source);
        curve.Rebuild();
        constexpr int kSamples = 1000000;
        volatile float sink = 0.0f;
        const double tPoly = Fastest(7, [&] {
            float sum = 0.0f;
            for (int i = 0; i < kSamples; ++i)
                sum += curve.Evaluate(float(i) * (1.0f / kSamples), 0.0f);
            sink = sum;
        });
        const double tCurve = Fastest(7, [&] {
            float sum = 0.0f;
            for (int i = 0; i < kSamples; ++i)
                sum += 3.0f * source.Evaluate(float(i) * (1.0f / kSamples));
            sink = sum;
        });
        (void)sink;
        std::printf("MinMaxCurve polynomial %s: %.2f ms per million samples, AnimationCurve::Evaluate %.2f ms, ratio %.2f\n",
            curve.IsPolynomialValid() ? "form" : "(not valid!)", tPoly * 1e3, tCurve * 1e3, tPoly / tCurve);
    }

    // 4. The particle key sort against std::sort with the same comparator.
    {
        constexpr size_t kKeys = 100000;
        std::vector<SortKeyRecord> source(kKeys);
        std::mt19937_64 random(20270102u);
        for (size_t i = 0; i < kKeys; ++i)
            source[i] = SortKeyRecord{i, random()};
        std::vector<SortKeyRecord> ours, theirs;
        double tOurs = 1e30, tStd = 1e30;
        for (int r = 0; r < 15; ++r)
        {
            ours = source;
            theirs = source;
            tOurs = std::min(tOurs, Fastest(1, [&] {
                SortParticleKeys(ours.data(), ours.data() + ours.size(), ptrdiff_t(ours.size()), SortKeyRecordBefore());
            }));
            tStd = std::min(tStd, Fastest(1, [&] { std::sort(theirs.begin(), theirs.end(), SortKeyRecordBefore()); }));
        }
        bool same = true;
        for (size_t i = 0; i < kKeys; ++i)
            same = same && ours[i].key == theirs[i].key;
        std::printf("key sort, 100000 random keys: SortParticleKeys %.2f ms, std::sort %.2f ms, ratio %.2f (goal <= 1.2); "
                    "orders %s\n",
            tOurs * 1e3, tStd * 1e3, tOurs / tStd, same ? "agree" : "DIFFER");
    }

    // 5. Billboard vertices against a plain loop writing the same quads.
    {
        constexpr size_t kBillboards = 100000;
        ParticleSystemParticles ps;
        ps.Resize(kBillboards);
        std::vector<uint32_t> colors(ParticleSystemParticles::RoundUp4(kBillboards), 0xFF80C0FFu);
        for (size_t i = 0; i < kBillboards; ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                ps.position[a][i] = float((i * (a + 3)) % 97) * 0.1f;
                ps.velocity[a][i] = ps.animatedVelocity[a][i] = 0.0f;
            }
            ps.rotation[2][i] = 0.0f;
            ps.startSize[0][i] = 0.5f + float(i % 7) * 0.1f;
            ps.agePercent[i] = 10.0f;
            ps.randomSeed[i] = uint32_t(i + 1);
        }
        ParticleGeometryFrame frame;
        ParticleRenderSettings settings;
        settings.Reset();
        settings.m_UseCustomVertexStreams = 0;
        BillboardGeometryInput in;
        in.frame = &frame;
        in.settings = &settings;
        in.particles = &ps;
        in.scratch.colors = colors.data();
        const size_t bytes = ParticleSystemParticles::RoundUp4(kBillboards) * 4 * kFixedBillboardVertexBytes;
        std::vector<uint8_t> ours(bytes), plain(bytes);
        const double tOurs = Fastest(15, [&] {
            uint8_t* cursor = ours.data();
            GenerateBillboardGeometry(in, nullptr, cursor);
        });
        const double tPlain = Fastest(15, [&] {
            static const float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, 1}, {1, -1}};
            static const float kUV[4][2] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
            uint8_t* out = plain.data();
            for (size_t i = 0; i < kBillboards; ++i)
            {
                const float h = ps.startSize[0][i] * 0.5f;
                for (int c = 0; c < 4; ++c)
                {
                    float v[9];
                    for (int a = 0; a < 3; ++a)
                        v[a] = ps.position[a][i] + kCorners[c][0] * h * frame.cameraRight[a] + kCorners[c][1] * h * frame.cameraUp[a];
                    v[3] = frame.baseNormal.x;
                    v[4] = frame.baseNormal.y;
                    v[5] = frame.baseNormal.z;
                    std::memcpy(&v[6], &colors[i], 4);
                    v[7] = kUV[c][0];
                    v[8] = kUV[c][1];
                    std::memcpy(out, v, 36);
                    out += 36;
                }
            }
        });
        std::printf("billboard vertices, 100000 particles: GenerateBillboardGeometry %.2f ms, plain loop %.2f ms, ratio %.2f "
                    "(speed-up %.2fx; goal >= 2x)\n",
            tOurs * 1e3, tPlain * 1e3, tOurs / tPlain, tPlain / tOurs);
    }

    // 2. 100 small systems through the player loop's steps, against the same updates on one thread.
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    // 6. The noise module over 100,000 particles: jobs on 8 workers against one thread, and the
    // speed-up on 1, 2 and 4; each count on a queue of its own before the engine's job system.
    {
        constexpr size_t kNoisy = 100000;
        ParticleSystemModules modules(kMemParticles);
        NoiseModule& noise = modules.noise;
        noise.enabled = true;
        noise.octaves = 2;
        ParticleSystemReadOnlyState settings;
        settings.lengthInSec = 5.0f;
        settings.randomSeed = 7;
        ParticleSystemParticles ps;
        ps.Resize(kNoisy);
        for (size_t i = 0; i < ParticleSystemParticles::RoundUp4(kNoisy); ++i)
        {
            for (int a = 0; a < 3; ++a)
            {
                ps.position[a][i] = float((i * (a + 5)) % 211) * 0.05f;
                ps.animatedVelocity[a][i] = 0.0f;
            }
            ps.agePercent[i] = float(i % 100);
            ps.randomSeed[i] = uint32_t(i * 2654435761u);
        }
        const float dt[4] = {0.02f, 0.02f, 0.02f, 0.02f};
        // One range of 500 at a time: each runs on the calling thread.
        const double tOne = Fastest(15, [&] {
            for (size_t first = 0; first < kNoisy; first += 500)
                noise.Update(settings, ps, first, std::min(first + 500, kNoisy), dt, false, 1.0f);
        });
        std::vector<std::pair<int, double>> curve;
        for (int workers : WorkerCurveCounts())
        {
            CreateJobQueue("Job", "Worker", workers);
            curve.emplace_back(workers, 1e9 * Fastest(15, [&] { noise.Update(settings, ps, 0, kNoisy, dt, false, 1.0f); }));
            DestroyJobQueue();
        }
        const double tJobs = curve.back().second * 1e-9;
        std::printf("noise, 100000 particles (3D, 2 octaves): jobs on %d workers %.2f ms, one thread %.2f ms, speed-up %.2fx "
                    "(goal >= 4x with 8 workers)\n",
            curve.back().first, tJobs * 1e3, tOne * 1e3, tOne / tJobs);
        PrintWorkerCurve("noise, 100000 particles", tOne * 1e9, curve);
    }
    InitializeJobSystem();
    InitializeEngineGraphics();

    std::vector<ParticleSystem*> systems;
    for (int i = 0; i < 100; ++i)
    {
        const char* components[] = {"Transform", "ParticleSystem"};
        GameObject& go = CreateGameObject("Small", components, 2);
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        ps.GetModules().emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 20.0f);
        ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 1.0f);
        ps.GetMainSettings().autoRandomSeed = false;
        ps.GetMainSettings().randomSeed = uint32_t(i + 1);
        ps.Play();
        systems.push_back(&ps);
    }
    GetTimeManager().SetFixedDeltaTime(0.02f);
    for (int f = 0; f < 100; ++f)
        Frame(); // steady: about 20 particles each
    const double tJobs = Fastest(200, [] { Frame(); });
    // The same work inline: each system's record and update body, one after another.
    const double tInline = Fastest(200, [&] {
        GetTimeManager().NextFrame(0.02);
        for (ParticleSystem* ps : systems)
        {
            ps->ComputeEmitterMatrices();
            ParticleSystemUpdateData* data = CreateUpdateJobData(*ps, 0.02f, 0, true);
            UpdateParticleSystem(*data);
            DestroyUpdateJobData(data);
            ps->PostUpdate();
        }
    });
    std::printf("100 small systems (%zu particles in the first): player-loop jobs on %d workers %.1f us, one thread %.1f us, "
                "ratio %.2f\n",
        systems[0]->GetParticleCount(), GetJobWorkerCount(), tJobs * 1e6, tInline * 1e6, tJobs / tInline);
    SyncAllParticleSystems();
    for (ParticleSystem* ps : systems)
        DestroyObjectImmediate(&ps->GetGameObject());
    StopJobWorkers();
    CleanupJobSystem();
    CallRuntimeCleanups();
    return 0;
}
