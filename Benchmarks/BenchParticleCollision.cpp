// World collision of 10,000 particles raining on a floor among boxes and
// spheres, against one bare Bullet convexSweepTest per particle over the same
// step in the same world (ratio = ours / bare; below 1 is faster):
// - medium quality with the voxel cache (the goal: at least 3x faster): a
//   frame's budget of particles is queried through the physics side, the rest
//   answered from the surfaces earlier frames found;
// - high quality, every particle queried through the physics side's batches,
//   for comparison.
// Every frame starts from the same particles. A frame of ours queries the
// budget from where the last one stopped, so its time is the mean over one
// pass of the query start through every particle (40 frames); times are the
// fastest of the rounds (15, or the first argument), ours and bare taking turns.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include <btBulletDynamicsCommon.h>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Misc/EngineInitialization.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/RegisterRuntimeInitializeAndCleanup.h"

namespace
{
using Clock = std::chrono::steady_clock;
constexpr size_t kParticles = 10000;
constexpr int32_t kBudget = 256; // the default quality level's particle query budget
constexpr float kStep = 0.02f;
constexpr float kSize = 0.2f; // radius 0.1

double Seconds(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

void Solid(const char* collider, const Vector3f& at, const Vector3f& boxSize = Vector3f(1, 1, 1))
{
    const char* components[] = {"Transform", collider};
    GameObject& go = CreateGameObject(collider, components, 2);
    go.QueryComponent<Transform>()->SetPosition(at);
    if (BoxCollider* box = go.QueryComponent<BoxCollider>())
        box->SetSize(boxSize);
}

// The particle arrays one frame starts from.
struct Snapshot
{
    std::vector<float> values[7];
    void Take(const ParticleSystemParticles& ps)
    {
        const float* from[7] = {ps.position[0].data(), ps.position[1].data(), ps.position[2].data(), ps.velocity[0].data(),
            ps.velocity[1].data(), ps.velocity[2].data(), ps.agePercent.data()};
        for (int a = 0; a < 7; ++a)
            values[a].assign(from[a], from[a] + ps.GetParticleCount());
    }
    void Restore(ParticleSystemParticles& ps) const
    {
        float* to[7] = {ps.position[0].data(), ps.position[1].data(), ps.position[2].data(), ps.velocity[0].data(),
            ps.velocity[1].data(), ps.velocity[2].data(), ps.agePercent.data()};
        for (int a = 0; a < 7; ++a)
            std::copy(values[a].begin(), values[a].end(), to[a]);
    }
};

// Particles whose velocity the collision changed: the hits of one frame.
size_t Turned(const ParticleSystemParticles& ps, const Snapshot& before)
{
    size_t n = 0;
    for (size_t i = 0; i < ps.GetParticleCount(); ++i)
        n += ps.velocity[1][i] != before.values[4][i] ? 1 : 0;
    return n;
}

struct Side
{
    double ours = 1e30, bare = 1e30;
    size_t oursHits = 0, bareHits = 0;
};

// One frame of the module's world collision over every particle, from the snapshot.
double Collide(ParticleSystem& system, ParticleSystemUpdateData& data, const Snapshot& start, size_t& hits)
{
    ParticleSystemParticles& ps = system.GetParticles();
    start.Restore(ps);
    system.GetState().raycastBudget4 = kBudget;
    const float dt[4] = {kStep, kStep, kStep, kStep};
    const auto t0 = Clock::now();
    system.GetModules().collision.Update(data, ps, 0, ps.GetParticleCount(), dt);
    const double t = Seconds(t0);
    hits = Turned(ps, start);
    return t;
}

// One bare sweep of each particle's sphere over the same step.
double Bare(btCollisionWorld& world, const Snapshot& start, size_t& hits)
{
    btSphereShape sphere(kSize * 0.5f);
    hits = 0;
    const auto t0 = Clock::now();
    for (size_t i = 0; i < start.values[0].size(); ++i)
    {
        const btVector3 to(start.values[0][i], start.values[1][i], start.values[2][i]);
        const btVector3 v(start.values[3][i], start.values[4][i], start.values[5][i]);
        const btVector3 from = to - v * kStep;
        btCollisionWorld::ClosestConvexResultCallback closest(from, to);
        world.convexSweepTest(&sphere, btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to),
            closest);
        hits += closest.hasHit() ? 1 : 0;
    }
    return Seconds(t0);
}
} // namespace

int main(int argc, char** argv)
{
    CallRuntimeInitializers();
    InitializeEngineNoGraphics();
    InitializeEngineGraphics();
    if (GetRaycastInterface() == nullptr)
    {
        std::fprintf(stderr, "no 3D physics\n");
        return 1;
    }
    // A floor (top at y = 0.5) with a 4 x 4 grid of boxes and spheres standing on it.
    Solid("BoxCollider", Vector3f(0, 0, 0), Vector3f(24, 1, 24));
    for (int x = 0; x < 4; ++x)
        for (int z = 0; z < 4; ++z)
            Solid((x + z) % 2 == 0 ? "BoxCollider" : "SphereCollider", Vector3f(-7.5f + 5.0f * float(x), 1.0f, -7.5f + 5.0f * float(z)));
    PhysicsManager::SyncTransforms();

    const char* components[] = {"Transform", "ParticleSystem"};
    GameObject& go = CreateGameObject("Rain", components, 2);
    ParticleSystem& system = *go.QueryComponent<ParticleSystem>();
    system.Stop(false);
    ParticleSystemModules& m = system.GetModules();
    m.emission.enabled = false;
    m.initial.maxNumParticles = int32_t(kParticles);
    system.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
    CollisionModule& collision = m.collision;
    collision.enabled = true;
    collision.type = CollisionModule::kTypeWorld;
    collision.radiusScale = 1.0f;
    // Rain over the floor: positions and speeds from a fixed sequence, a few near a surface.
    uint32_t seed = 12345u;
    auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / 16777216.0f;
    };
    for (size_t i = 0; i < kParticles; ++i)
    {
        ParticleRecord r{};
        r.position = Vector3f(-11.0f + 22.0f * next(), 0.55f + 4.0f * next(), -11.0f + 22.0f * next());
        r.velocity = Vector3f(next() - 0.5f, -1.0f - 4.0f * next(), next() - 0.5f);
        r.startSize = Vector3f(kSize, kSize, kSize);
        r.startLifetime = r.remainingLifetime = 10.0f;
        r.startColor = 0xFFFFFFFFu;
        r.randomSeed = uint32_t(i);
        system.EmitParticleExternal(r);
    }
    system.ComputeEmitterMatrices();
    Snapshot start;
    start.Take(system.GetParticles());
    btCollisionWorld& world = *static_cast<btCollisionWorld*>(PhysicsManager::FindPhysicsScene(0)->GetKitScene()->getNativeWorld());

    // More rounds (the first argument) give a profiler something to see.
    const int rounds = argc > 1 ? std::max(std::atoi(argv[1]), 1) : 15;
    for (int quality : {0, 1}) // high first: the cache, once made, stays with the module
    {
        collision.quality = quality;
        ParticleSystemUpdateData* data = CreateUpdateJobData(system, kStep, 0, true);
        ComputeCurrentSizes(*data, 0, system.GetParticleCount());
        Side side;
        size_t hits = 0;
        // Enough frames for the query start to pass every particle once.
        if (quality > 0)
            for (size_t f = 0; f * size_t(kBudget) < kParticles; ++f)
                Collide(system, *data, start, hits);
        const size_t frames = quality > 0 ? (kParticles + kBudget - 1) / kBudget : 1;
        for (int r = 0; r < rounds; ++r)
        {
            double sum = 0.0;
            for (size_t f = 0; f < frames; ++f)
                sum += Collide(system, *data, start, side.oursHits);
            side.ours = std::min(side.ours, sum / double(frames));
            side.bare = std::min(side.bare, Bare(world, start, side.bareHits));
        }
        DestroyUpdateJobData(data);
        std::printf("world collision, %zu particles, %s: ours %.3f ms a frame (%zu turned in the last), one bare convexSweepTest each %.3f ms "
                    "(%zu hits), ratio %.3f (speed-up %.2fx%s)\n",
            kParticles, quality > 0 ? "medium quality with the voxel cache (budget 256)" : "high quality (all queried)",
            side.ours * 1e3, side.oursHits, side.bare * 1e3, side.bareHits, side.ours / side.bare, side.bare / side.ours,
            quality > 0 ? "; goal >= 3x" : "");
    }
    SyncAllParticleSystems();
    CallRuntimeCleanups();
    return 0;
}
