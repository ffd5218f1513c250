// The particle system component on game objects, driven through the player
// loop's two particle steps: counts against a table worked out by hand, the same
// arrays with and without workers, prewarm, death sub-emitters and refused
// sub-emitter cycles, script emission, simulate, stop and clear, bounds of every
// primitive shape, and the component's stored form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/ParticleSystemRandom.h"
#include "Modules/ParticleSystem/ParticleSystemTransfer.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/ParticleSystemModuleRegistration.h"
#include "Modules/ParticleSystem/ParticleSystemPropertyBinding.h"
#include "Runtime/Interfaces/IParticleSystem.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Modules/ParticleSystem/ScriptBindings/ParticleSystemBindings.h"
#include "Modules/ParticleSystem/Tests/ClosedFormReference.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Logging/Tests/TestLogCapture.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"
#include "Platform/ScriptRuntime/InternalCalls.h"
#include "Runtime/Scripting/BindingHelpers.h"

namespace
{
constexpr double kFrame = 0.25;

class ParticleSystemTest : public ParticleSystemFixture
{
protected:
    void SetUp() override
    {
        ParticleSystemFixture::SetUp();
        // Whole frames of 0.25 s, each one step.
        GetTimeManager().SetFixedDeltaTime(0.25f);
    }
    void TearDown() override
    {
        ParticleSystemFixture::TearDown();
        GetTimeManager().SetFixedDeltaTime(0.02f);
    }
    // Plays the system for four frames and waits for its jobs.
    static const ParticleSystemParticles& PlayFourFrames(ParticleSystem& ps)
    {
        ps.Play();
        for (int f = 0; f < 4; ++f)
            Frame();
        SyncAllParticleSystems();
        return ps.GetParticles();
    }
    // `parent` names `child` as a sub-emitter of its death events.
    static void Feeds(ParticleSystem& parent, ParticleSystem& child)
    {
        SubEmitterData entry;
        entry.type = kSubEmitterDeath;
        entry.emitter = &child;
        parent.GetModules().sub.enabled = true;
        parent.GetModules().sub.subEmitters.push_back(entry);
    }
    // One frame through the player loop's particle steps.
    static void Frame()
    {
        GetTimeManager().NextFrame(kFrame);
        PlayerLoopUpdateFunction* begin = GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll");
        PlayerLoopUpdateFunction* end = GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll");
        ASSERT_TRUE(begin != nullptr && *begin != nullptr);
        ASSERT_TRUE(end != nullptr && *end != nullptr);
        (*begin)();
        (*end)();
    }
    static uint64_t Hash(const ParticleSystemParticles& ps)
    {
        uint64_t h = 1469598103934665603ull;
        auto mix = [&h](const void* data, size_t bytes) {
            const uint8_t* p = static_cast<const uint8_t*>(data);
            for (size_t i = 0; i < bytes; ++i)
                h = (h ^ p[i]) * 1099511628211ull;
        };
        const size_t n = ps.GetParticleCount();
        for (int a = 0; a < 3; ++a)
        {
            mix(ps.position[a].data(), n * 4);
            mix(ps.velocity[a].data(), n * 4);
        }
        mix(ps.agePercent.data(), n * 4);
        mix(ps.invStartLifetime.data(), n * 4);
        mix(ps.randomSeed.data(), n * 4);
        mix(ps.color.data(), n * 4);
        return h;
    }
};

// Alive after frame j (1-based, 0.25 s frames), worked out by hand: 2 or 3 are
// born a frame (10 a second), 5 more in the frame holding 1 s and 3 in the one
// holding 2.5 s (again 5 s later). A particle lives 20 frames; one born exactly
// at a frame's end (the rate particle of every even frame, every burst particle)
// starts with the least age and lives one frame more.
const int kTable[] = {2, 5, 7, 10, 17, 20, 22, 25, 27, 30, 35, 38, 40, 43, 45, 48, 50, 53, 55, 58, 58, 59, 58, 59, 63,
    59, 58, 59, 58, 59, 61, 59, 58, 59, 58, 59, 58, 59, 58, 59, 58, 59, 58, 59, 63, 59, 58, 59, 58, 59, 61, 59, 58, 59,
    58, 59, 58, 59, 58, 59};
} // namespace

TEST_F(ParticleSystemTest, LoopingSystemCountsFollowTheHandTable)
{
    ParticleSystem& ps = MakeTableSystem();
    ps.Play();
    for (size_t j = 0; j < std::size(kTable); ++j)
    {
        Frame();
        ASSERT_EQ(size_t(kTable[j]), ps.GetParticleCount()) << "frame " << j + 1;
    }
    EXPECT_TRUE(ps.IsPlaying());
}

TEST_F(ParticleSystemTest, SeededSystemGivesTheSameArraysWithAndWithoutWorkers)
{
    const bool hadQueue = GetJobQueue() != nullptr;
    std::vector<uint64_t> hashes;
    for (int workers : {0, 8, 0})
    {
        SCOPED_TRACE(workers);
        if (GetJobQueue() != nullptr)
            DestroyJobQueue();
        if (workers > 0)
            CreateJobQueue("Particles", "Worker", workers);
        ParticleSystem& ps = MakeTableSystem(99);
        ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 3.0f);
        ps.GetModules().initial.startSpeed.minScalar = 1.0f;
        ps.GetModules().shape.type = int32_t(ShapeType::Sphere);
        // A few more systems beside it, so the workers run jobs side by side.
        std::vector<ParticleSystem*> others;
        for (int i = 0; i < 5; ++i)
        {
            others.push_back(&MakeTableSystem(uint32_t(7 + i)));
            others.back()->Play();
        }
        ps.Play();
        for (int f = 0; f < 30; ++f)
            Frame();
        hashes.push_back(Hash(ps.GetParticles()));
        for (ParticleSystem* other : others)
            hashes.push_back(Hash(other->GetParticles()));
        SyncAllParticleSystems();
        for (ParticleSystem* other : others)
            DestroyObjectImmediate(&other->GetGameObject());
        DestroyObjectImmediate(&ps.GetGameObject());
    }
    DestroyJobQueue();
    if (hadQueue)
        CreateJobQueue("Main", "Worker", 4);
    ASSERT_EQ(18u, hashes.size());
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(hashes[i], hashes[6 + i]) << "system " << i << ": 8 workers differ from none";
        EXPECT_EQ(hashes[i], hashes[12 + i]) << "system " << i << ": a second run differs";
    }
}

TEST_F(ParticleSystemTest, PrewarmStartsWithTheParticlesOfAFullCycle)
{
    // In world space the prewarm steps the particles as play does: the very same
    // arrays. In local space it spawns the cycle's particles from queued batches at
    // their ages: the same count.
    for (bool world : {true, false})
    {
        SCOPED_TRACE(world ? "world" : "local, from batches");
        ParticleSystem& played = MakeTableSystem();
        played.GetModules().initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 2.0f);
        played.GetModules().initial.startSpeed.minScalar = 0.5f;
        played.GetMainSettings().moveWithTransform = world ? kSimulationSpaceWorld : kSimulationSpaceLocal;
        played.Play();
        for (int f = 0; f < 20; ++f)
            Frame();
        ParticleSystem& warm = MakeTableSystem();
        warm.GetModules().initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 2.0f);
        warm.GetModules().initial.startSpeed.minScalar = 0.5f;
        warm.GetMainSettings().moveWithTransform = world ? kSimulationSpaceWorld : kSimulationSpaceLocal;
        warm.GetMainSettings().prewarm = true;
        warm.Play();
        EXPECT_TRUE(warm.IsPlaying());
        EXPECT_EQ(58u, played.GetParticleCount());
        EXPECT_EQ(played.GetParticleCount(), warm.GetParticleCount());
        if (world)
        {
            EXPECT_EQ(Hash(played.GetParticles()), Hash(warm.GetParticles()));
            for (int f = 0; f < 20; ++f)
            {
                Frame();
                ASSERT_EQ(played.GetParticleCount(), warm.GetParticleCount()) << f;
            }
            EXPECT_EQ(Hash(played.GetParticles()), Hash(warm.GetParticles()));
        }
        SyncAllParticleSystems();
        DestroyObjectImmediate(&played.GetGameObject());
        DestroyObjectImmediate(&warm.GetGameObject());
    }
}

TEST_F(ParticleSystemTest, DeathSubEmitterFiresOncePerDeadParticle)
{
    ParticleSystem& parent = Make("Parent");
    ParticleSystem& child = Make("Child");
    ParticleSystemModules& pm = parent.GetModules();
    pm.initial.startLifetime.Reset(kMinMaxCurveConstant, 1.0f);
    pm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 4.0f);
    pm.sub.enabled = true;
    SubEmitterData entry;
    entry.emitter = &child;
    entry.type = kSubEmitterDeath;
    pm.sub.subEmitters.push_back(entry);
    ParticleSystemModules& cm = child.GetModules();
    cm.initial.startLifetime.Reset(kMinMaxCurveConstant, 100.0f);
    cm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
    cm.emission.data.burstCount = 1;
    cm.emission.data.bursts[0].time = 0.0f;
    cm.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 1.0f);
    parent.Play();
    size_t born = 0;
    for (int f = 0; f < 24; ++f)
    {
        Frame();
        // One parent is born a frame (4 a second); each that died made one child.
        born += 1;
        EXPECT_EQ(born - parent.GetParticleCount(), child.GetParticleCount()) << "frame " << f + 1;
    }
    EXPECT_GT(child.GetParticleCount(), 10u);
}

TEST_F(ParticleSystemTest, SubEmitterListsThatLoopAreRefused)
{
    struct Case
    {
        const char* name;
        bool self;
    } cases[] = {{"names itself", true}, {"a cycle of two", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ParticleSystem& a = Make("A");
        ParticleSystem& b = Make("B");
        SubEmitterData entry;
        entry.type = kSubEmitterDeath;
        a.GetModules().sub.enabled = true;
        entry.emitter = c.self ? &a : &b;
        a.GetModules().sub.subEmitters.push_back(entry);
        if (!c.self)
        {
            b.GetModules().sub.enabled = true;
            entry.emitter = &a;
            b.GetModules().sub.subEmitters.push_back(entry);
        }
        a.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 0.5f);
        TestLogCapture log;
        a.Play();
        for (int f = 0; f < 6; ++f)
            Frame();
        EXPECT_TRUE(log.Contains("is the system itself or one of its parents"));
        EXPECT_GT(a.GetParticleCount(), 0u);
        SyncAllParticleSystems();
        DestroyObjectImmediate(&a.GetGameObject());
        DestroyObjectImmediate(&b.GetGameObject());
    }
}

TEST_F(ParticleSystemTest, ASubEmitterOfTwoRootsIsReportedOncePerFrame)
{
    ParticleSystem& a = MakeTableSystem();
    ParticleSystem& b = MakeTableSystem(99);
    ParticleSystem& child = Make("Shared");
    SubEmitterData entry;
    entry.type = kSubEmitterDeath;
    entry.emitter = &child;
    for (ParticleSystem* parent : {&a, &b})
    {
        parent->GetModules().sub.enabled = true;
        parent->GetModules().sub.subEmitters.push_back(entry);
        parent->Play();
    }
    for (int frames : {1, 2})
    {
        TestLogCapture log;
        for (int f = 0; f < frames; ++f)
            Frame();
        EXPECT_EQ(std::count_if(log.messages.begin(), log.messages.end(),
                      [](const std::string& m) { return m.find("Sub-emitters must be children of the system that spawns them") != std::string::npos; }),
            frames);
        EXPECT_FALSE(child.m_JobInFlight);
    }
}

TEST_F(ParticleSystemTest, ASubEmitterMetTwiceInOneTreeIsUpdatedOnceAfterTheDeeperParent)
{
    // A feeds B and C; B feeds C too.
    ParticleSystem& a = MakeTableSystem();
    ParticleSystem& b = Make("B");
    ParticleSystem& c = Make("C");
    Feeds(a, b);
    Feeds(a, c);
    Feeds(b, c);
    a.Play();
    Frame();
    ParticleSystemUpdateData* record = CreateUpdateJobData(a, 0.25f, 0, true);
    ASSERT_EQ(record->subEmitterCache.count, 2);
    // A's own entry for C has no record: only B's does.
    int withRecord = 0;
    for (int i = 0; i < record->subEmitterCache.count; ++i)
    {
        const SubEmitterCacheEntry& e = record->subEmitterCache.entries[i];
        if (e.system == &c)
        {
            EXPECT_EQ(e.childData, nullptr);
        }
        if (e.system == &b)
        {
            ASSERT_NE(e.childData, nullptr);
            ASSERT_EQ(e.childData->subEmitterCache.count, 1);
            withRecord += e.childData->subEmitterCache.entries[0].childData != nullptr ? 1 : 0;
        }
    }
    EXPECT_EQ(withRecord, 1);
    DestroyUpdateJobData(record);
    // Updated once a frame: C's cycle clock moves one frame a frame.
    const float before = c.GetState().timeInCycle;
    for (int f = 0; f < 3; ++f)
        Frame();
    EXPECT_NEAR(c.GetState().timeInCycle, before + 0.75f, 1e-4f);
}

// A feeds B, which is not listed, and B feeds C, which plays on its own and is
// listed before A: C is still no root, so the frame updates it once, after B.
TEST_F(ParticleSystemTest, ASystemFedThroughAnUnlistedSubEmitterIsNoRoot)
{
    ParticleSystem& a = MakeTableSystem();
    ParticleSystem& b = Make("B");
    ParticleSystem& c = Make("C");
    Feeds(a, b);
    Feeds(b, c);
    // Listed in the order the systems start playing, as after the end-update
    // step retired them all.
    ParticleSystemManager& manager = *GetParticleSystemManagerPtr();
    for (ParticleSystem* s : {&a, &b, &c})
        manager.Remove(*s);
    c.Play();
    a.Play();
    ASSERT_FALSE(manager.Contains(b));
    ASSERT_EQ(manager.systems.size(), 2u);
    ASSERT_EQ(manager.systems[0], &c);
    const float before = c.GetState().timeInCycle;
    TestLogCapture log;
    Frame();
    EXPECT_FALSE(log.Contains("Sub-emitters must be children of the system that spawns them"));
    EXPECT_NEAR(c.GetState().timeInCycle, before + float(kFrame), 1e-4f);
}

// Two listed systems that feed each other have no root above them: the first
// listed takes that place, so both go on, the loop's entry refused.
TEST_F(ParticleSystemTest, TwoListedSystemsFeedingEachOtherKeepRunning)
{
    ParticleSystem& a = MakeTableSystem();
    ParticleSystem& b = MakeTableSystem(99);
    Feeds(a, b);
    Feeds(b, a);
    a.Play();
    b.Play();
    TestLogCapture log;
    for (int f = 0; f < 4; ++f)
    {
        const float aBefore = a.GetState().timeInCycle, bBefore = b.GetState().timeInCycle;
        Frame();
        EXPECT_NEAR(a.GetState().timeInCycle, aBefore + float(kFrame), 1e-4f) << "frame " << f;
        EXPECT_NEAR(b.GetState().timeInCycle, bBefore + float(kFrame), 1e-4f) << "frame " << f;
    }
    EXPECT_TRUE(log.Contains("is the system itself or one of its parents"));
    EXPECT_FALSE(log.Contains("Sub-emitters must be children of the system that spawns them"));
}

TEST_F(ParticleSystemTest, ScriptCallsEmitStopClearAndSimulate)
{
    ParticleSystem& ps = MakeTableSystem();
    ps.GetModules().emission.enabled = false;
    ps.Emit(7);
    EXPECT_EQ(7u, ps.GetParticleCount());
    EXPECT_TRUE(ps.IsPlaying());
    ps.Emit(-3);
    EXPECT_EQ(7u, ps.GetParticleCount()) << "a negative count emits nothing";
    // The cap holds for script emission too.
    ps.GetModules().initial.maxNumParticles = 10;
    ps.Emit(50);
    EXPECT_EQ(10u, ps.GetParticleCount());
    ps.Stop(true);
    EXPECT_EQ(10u, ps.GetParticleCount());
    ps.Clear();
    EXPECT_EQ(0u, ps.GetParticleCount());
    EXPECT_TRUE(ps.IsStopped());

    // Simulate with restart: 3 s of the table system, left paused and off the list.
    ParticleSystem& sim = MakeTableSystem();
    sim.Simulate(kSimulateRestart | kSimulateFixedStep, 3.0f);
    EXPECT_TRUE(sim.IsPaused());
    EXPECT_FALSE(GetParticleSystemManagerPtr()->Contains(sim));
    EXPECT_EQ(38u, sim.GetParticleCount()) << "30 at 10 a second and both bursts";
    const size_t paused = sim.GetParticleCount();
    Frame();
    EXPECT_EQ(paused, sim.GetParticleCount()) << "a paused system does not advance";
    // Play resumes without a restart.
    sim.Play();
    Frame();
    EXPECT_EQ(paused + 2, sim.GetParticleCount());
}

TEST_F(ParticleSystemTest, NonLoopingSystemStopsAndDeactivatesAfterItsLastParticle)
{
    ParticleSystem& ps = MakeTableSystem();
    ps.GetMainSettings().looping = false;
    ps.GetMainSettings().lengthInSec = 1.0f;
    ps.GetMainSettings().stopAction = kStopActionDisable;
    ps.GetModules().emission.data.burstCount = 0;
    ps.GetModules().initial.startLifetime.Reset(kMinMaxCurveConstant, 1.0f);
    GameObject& go = ps.GetGameObject();
    ps.Play();
    int frames = 0;
    while (go.IsActive() && frames < 40)
    {
        Frame();
        ++frames;
        if (go.IsActive())
        {
            EXPECT_GT(ps.GetParticleCount() + (ps.IsPlaying() ? 1u : 0u), 0u);
        }
    }
    EXPECT_FALSE(go.IsActive());
    EXPECT_EQ(0u, ps.GetParticleCount());
    // The step that reaches the end of the cycle stops the emission before it
    // emits: the last particles are born at 0.6 s and 0.7 s and live 1 s.
    EXPECT_EQ(7, frames);
}

TEST_F(ParticleSystemTest, TheEngineReachesTheSystemsThroughTheModuleInterface)
{
    ASSERT_TRUE(IsParticleSystemModuleInitialized());
    IParticleSystem* module = GetParticleSystemInterface();
    ASSERT_NE(module, nullptr);
    ParticleSystem& a = MakeTableSystem();
    ParticleSystem& b = MakeTableSystem(7);
    a.Play();
    b.Play();
    GetTimeManager().NextFrame(kFrame);
    (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
    EXPECT_TRUE(a.m_JobInFlight && b.m_JobInFlight);
    module->SyncAllSystems();
    EXPECT_FALSE(a.m_JobInFlight || b.m_JobInFlight);
    EXPECT_EQ(a.GetParticleCount(), 2u);
    (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    // With the animation module up, the particle settings' binding is registered with it.
    EXPECT_EQ(GetParticleSystemPropertyBinding() != nullptr, GetAnimationInterface() != nullptr);
}

TEST_F(ParticleSystemTest, BoundsHoldEveryParticleOfEachPrimitiveShape)
{
    const ShapeType shapes[] = {ShapeType::Sphere, ShapeType::Hemisphere, ShapeType::Cone, ShapeType::ConeVolume,
        ShapeType::Circle, ShapeType::Line, ShapeType::Donut, ShapeType::Rectangle, ShapeType::Box, ShapeType::BoxFaces,
        ShapeType::BoxEdges};
    for (ShapeType shape : shapes)
        for (bool world : {false, true})
        {
            SCOPED_TRACE(testing::Message() << "shape " << int(shape) << " world " << world);
            ParticleSystem& ps = MakeTableSystem();
            ps.GetModules().shape.type = int32_t(shape);
            ps.GetModules().shape.radius.value = 2.0f;
            ps.GetModules().initial.startSpeed.Reset(kMinMaxCurveConstant, 1.5f);
            ps.GetMainSettings().moveWithTransform = world ? kSimulationSpaceWorld : kSimulationSpaceLocal;
            ps.GetGameObject().QueryTransform()->SetLocalPosition(Vector3f(3, -1, 2));
            ps.Play();
            for (int f = 0; f < 10; ++f)
            {
                Frame();
                const ParticleSystemState& state = ps.GetState();
                const ParticleSystemParticles& p = ps.GetParticles();
                for (size_t i = 0; i < p.GetParticleCount(); ++i)
                    for (int a = 0; a < 3; ++a)
                    {
                        ASSERT_GE(p.position[a][i], state.boundsMin[a] - 1e-4f) << i;
                        ASSERT_LE(p.position[a][i], state.boundsMax[a] + 1e-4f) << i;
                    }
            }
            SyncAllParticleSystems();
            DestroyObjectImmediate(&ps.GetGameObject());
        }
}

namespace
{
// The main settings as versions 1, 3 and 4 stored the fields that changed since
// (written by hand: each field under its stored name and type, in stored order).
struct MainSettingsOld
{
    int32_t version = 1;
    float startDelay = 0.5f;        // a plain float up to version 1
    bool autoRandomSeed = false;    // stored from version 4 on
    bool moveWithTransform = true;  // a bool up to version 4
    int32_t randomSeed = 0;
    static const char* GetTypeString() { return "ParticleSystem"; }
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(6); })
            transfer.DeclareVersion(version);
        if (version >= 4)
            transfer.Transfer(autoRandomSeed, "autoRandomSeed");
        transfer.Align();
        if (version <= 1)
            transfer.Transfer(startDelay, "startDelay");
        transfer.Align();
        transfer.Transfer(moveWithTransform, "moveWithTransform");
        transfer.Align();
        transfer.Transfer(randomSeed, "randomSeed");
    }
};

// The main settings read as the component reads them, at its current version.
struct MainSettingsRead
{
    ParticleSystemReadOnlyState settings;
    static const char* GetTypeString() { return "ParticleSystem"; }
    template<class T>
    void Transfer(T& transfer)
    {
        particle_transfer::DeclareVersion(transfer, 6);
        settings.Transfer(transfer);
    }
};
} // namespace

// Older stored versions of the main settings upgrade as their rules say: version 1's
// start delay is a plain float and it has no scaling mode (shape scaling); up to
// version 3 a stored seed of 0 means an automatic seed and any other seed is kept;
// up to version 4 the simulation space is a bool, true for local.
namespace
{
// A system as older versions stored it: the culling mode, the simulation space
// (a switch up to version 4) and the initial module with its own version,
// which up to version 1 held the inherited velocity.
struct StoredInitialOld
{
    int32_t version = 1;
    float inheritVelocity = 0.0f;
    static const char* GetTypeString() { return "InitialModule"; }
    template<class T>
    void Transfer(T& transfer)
    {
        bool enabled = true;
        transfer.Transfer(enabled, "enabled");
        transfer.Align();
        if constexpr (requires { transfer.DeclareVersion(3); })
            transfer.DeclareVersion(version);
        transfer.Transfer(inheritVelocity, "inheritVelocity");
    }
};

struct StoredSystemOld
{
    int32_t version = 1;
    int32_t cullingMode = kCullingPause;
    bool local = true;
    StoredInitialOld initial;
    template<class T>
    void Transfer(T& transfer)
    {
        if constexpr (requires { transfer.DeclareVersion(6); })
            transfer.DeclareVersion(version);
        transfer.Transfer(cullingMode, "cullingMode");
        if (version <= 4)
        {
            transfer.Transfer(local, "moveWithTransform");
            transfer.Align();
        }
        else
        {
            int32_t space = local ? kSimulationSpaceLocal : kSimulationSpaceWorld;
            transfer.Transfer(space, "moveWithTransform");
        }
        transfer.Transfer(initial, "InitialModule");
    }
};
} // namespace

// Up to version 1 a system's inherited velocity became the inherit-velocity
// module; up to version 5 its culling follows whether it can run procedurally
// (a world-space system cannot).
TEST_F(ParticleSystemTest, OlderSystemsTakeTheirInheritedVelocityAndCulling)
{
    struct Case
    {
        const char* what;
        int32_t version, initialVersion;
        bool local;
        float inherit;
        bool inheritEnabled;
        int32_t culling;
    };
    const Case cases[] = {
        {"version 1, inherited velocity 0.5", 1, 1, true, 0.5f, true, kCullingPauseAndCatchup},
        {"version 1, none inherited", 1, 1, true, 0.0f, false, kCullingPauseAndCatchup},
        {"version 2 keeps the module off", 2, 1, true, 0.5f, false, kCullingPauseAndCatchup},
        {"version 5, world space: always simulated", 5, 3, false, 0.0f, false, kCullingAlwaysSimulate},
        {"version 4, world space: always simulated", 4, 3, false, 0.0f, false, kCullingAlwaysSimulate},
        {"version 6 keeps its culling", 6, 3, false, 0.0f, false, kCullingPause},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = Make("Old");
        StoredSystemOld old;
        old.version = c.version;
        old.local = c.local;
        old.initial.version = c.initialVersion;
        old.initial.inheritVelocity = c.inherit;
        StoredLayout layout;
        StoreLayout(layout, old, "ParticleSystem");
        ReadStoredLayout(ps, layout);
        const InheritVelocityModule& inherit = ps.GetModules().inheritVelocity;
        EXPECT_EQ(c.inheritEnabled, inherit.enabled);
        if (c.inheritEnabled)
        {
            EXPECT_EQ(kMinMaxCurveConstant, inherit.m_Curve.GetMode());
            EXPECT_EQ(c.inherit, inherit.m_Curve.scalar);
        }
        EXPECT_EQ(c.culling, ps.GetMainSettings().cullingMode);
    }
}

TEST(ParticleSystemStoredForm, OlderVersionsOfTheMainSettingsAreUpgraded)
{
    struct Case
    {
        const char* what;
        int32_t version;
        bool storedAuto, storedLocal;
        int32_t storedSeed;
        bool wantAuto;
        uint32_t wantSeed;
        int32_t wantSpace;
        float wantDelay;
        int32_t wantScaling;
    };
    const Case cases[] = {
        {"version 1", 1, false, true, 0, true, 0, kSimulationSpaceLocal, 0.5f, kScalingModeShape},
        {"version 3, seed 0: automatic", 3, false, false, 0, true, 0, kSimulationSpaceWorld, 0.0f, kScalingModeLocal},
        {"version 3, a seed: kept, not automatic", 3, true, true, 1234, false, 1234, kSimulationSpaceLocal, 0.0f, kScalingModeLocal},
        {"version 4, its own flag: the seed read", 4, false, false, 99, false, 99, kSimulationSpaceWorld, 0.0f, kScalingModeLocal},
        {"version 4, automatic: the seed not read", 4, true, true, 55, true, 0, kSimulationSpaceLocal, 0.0f, kScalingModeLocal},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        MainSettingsOld old;
        old.version = c.version;
        old.autoRandomSeed = c.storedAuto;
        old.moveWithTransform = c.storedLocal;
        old.randomSeed = c.storedSeed;
        StoredLayout stored;
        StoreLayout(stored, old, "ParticleSystem");
        MainSettingsRead read;
        read.settings.startDelay.Reset(kMinMaxCurveConstant, 0.0f);
        read.settings.scalingMode = kScalingModeLocal;
        // Up to version 3 no flag was stored: the seed alone decides, whatever the flag was.
        read.settings.autoRandomSeed = !c.wantAuto;
        SafeBinaryRead reader;
        reader.Init(stored.tree.Root(), stored.bytes.data(), stored.bytes.size(), 0);
        reader.TransferRoot(read, "ParticleSystem");
        EXPECT_EQ(c.wantAuto, read.settings.autoRandomSeed);
        EXPECT_EQ(c.wantSeed, read.settings.randomSeed);
        EXPECT_EQ(c.wantSpace, read.settings.moveWithTransform);
        EXPECT_EQ(kMinMaxCurveConstant, read.settings.startDelay.GetMode());
        EXPECT_EQ(c.wantDelay, read.settings.startDelay.scalar);
        EXPECT_EQ(c.wantScaling, read.settings.scalingMode);
    }
}

TEST_F(ParticleSystemTest, StoredFormClampsAndRefusesDamage)
{
    ParticleSystem& ps = Make("Stored");
    ParticleSystemReadOnlyState& s = ps.GetMainSettings();
    struct Case
    {
        float length;
        int32_t stopAction;
        float readLength;
        int32_t readStopAction;
    } cases[] = {{0.0f, 7, 0.05f, 3}, {1e9f, -2, 100000.0f, 0}, {2.0f, 2, 2.0f, 2}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.length);
        s.lengthInSec = c.length;
        s.stopAction = c.stopAction;
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        {
            SequentialBinaryWrite w(bytes, 0);
            s.Transfer(w);
        }
        ParticleSystemReadOnlyState read;
        SequentialBinaryRead r(bytes.data(), bytes.size(), 0);
        read.Transfer(r);
        EXPECT_EQ(c.readLength, read.lengthInSec);
        EXPECT_EQ(c.readStopAction, read.stopAction);
    }
    // An auto-seeded system stores 0 as its seed.
    s.autoRandomSeed = true;
    s.randomSeed = 777;
    dynamic_array<uint8_t> bytes(kMemTempAlloc);
    {
        SequentialBinaryWrite w(bytes, 0);
        s.Transfer(w);
    }
    int32_t stored = -1;
    std::memcpy(&stored, bytes.data() + bytes.size() - 4, 4);
    EXPECT_EQ(0, stored);

    ReadDamagedStoredForms(s, "ParticleSystem", [](const ParticleSystemReadOnlyState& m) {
        EXPECT_GE(m.lengthInSec, 0.05f);
        EXPECT_LE(m.lengthInSec, 100000.0f);
        EXPECT_GE(m.simulationSpeed, 0.0f);
        EXPECT_LE(m.simulationSpeed, 100.0f);
        EXPECT_GE(m.stopAction, 0);
        EXPECT_LE(m.stopAction, 3);
        EXPECT_GE(m.moveWithTransform, 0);
        EXPECT_LE(m.moveWithTransform, 2);
        EXPECT_GE(m.ringBufferLoopRange.x, 0.0f);
        EXPECT_LE(m.ringBufferLoopRange.y, 1.0f);
    });
}

namespace
{
// A script object's layout as the bindings read it: the native pointer after the header.
struct FakeWrapper
{
    alignas(8) unsigned char bytes[kScriptObjectFirstFieldOffset + sizeof(void*)] = {};
    explicit FakeWrapper(Object* native) { SetFirstFieldPointer(Self(), native); }
    ScriptingObjectPtr Self() { return reinterpret_cast<ScriptingObjectPtr>(bytes); }
};

template<class F>
F Resolve(const char* name)
{
    const void* function = sr::ResolveInternalCall(name);
    EXPECT_NE(function, nullptr) << name;
    return reinterpret_cast<F>(const_cast<void*>(function));
}
} // namespace

TEST_F(ParticleSystemTest, ScriptCallsPlayClearAndEmitThroughTheirBindings)
{
    RegisterBindings_SedgeEngine_ParticleSystem();
    RegisterBindings_SedgeEngine_ParticleSystem_MainModule();
    RegisterBindings_SedgeEngine_ParticleSystem_EmissionModule();
    ParticleSystem& parent = MakeTableSystem();
    ParticleSystem& child = MakeTableSystem();
    child.GetGameObject().QueryTransform()->SetParent(parent.GetGameObject().QueryTransform());
    FakeWrapper self(&parent);
    struct Module
    {
        ScriptingObjectPtr system;
    } module{self.Self()};

    using Flag = void (*)(ScriptingObjectPtr, bool);
    using Count = void (*)(ScriptingObjectPtr, int32_t);
    using SetFloat = void (*)(const Module*, float);
    using GetFloat = float (*)(const Module*);
    using SetFlag = void (*)(const Module*, bool);
    Resolve<Flag>("SedgeEngine.ParticleSystem::Play(System.Boolean)")(self.Self(), true);
    EXPECT_TRUE(parent.IsPlaying());
    EXPECT_TRUE(child.IsPlaying()) << "with children";
    Resolve<SetFlag>("SedgeEngine.ParticleSystem/EmissionModule::set_enabled_Injected")(&module, false);
    EXPECT_FALSE(parent.GetModules().emission.enabled);
    Resolve<Count>("SedgeEngine.ParticleSystem::Emit_Internal(System.Int32)")(self.Self(), 6);
    EXPECT_EQ(6u, parent.GetParticleCount());
    // The lifetime multiplier never goes below 1e-4.
    Resolve<SetFloat>("SedgeEngine.ParticleSystem/MainModule::set_startLifetimeMultiplier_Injected")(&module, 0.0f);
    EXPECT_EQ(1e-4f, parent.GetModules().initial.startLifetime.scalar);
    Resolve<SetFloat>("SedgeEngine.ParticleSystem/MainModule::set_startSizeMultiplier_Injected")(&module, 2.5f);
    EXPECT_EQ(2.5f, Resolve<GetFloat>("SedgeEngine.ParticleSystem/MainModule::get_startSizeMultiplier_Injected")(&module));
    // A module value without a system reads 0.
    const Module orphan{nullptr};
    EXPECT_EQ(0.0f, Resolve<GetFloat>("SedgeEngine.ParticleSystem/MainModule::get_startSpeedMultiplier_Injected")(&orphan));
    Frame();
    EXPECT_GT(child.GetParticleCount(), 0u);
    Resolve<Flag>("SedgeEngine.ParticleSystem::Clear(System.Boolean)")(self.Self(), false);
    EXPECT_EQ(0u, parent.GetParticleCount());
    EXPECT_GT(child.GetParticleCount(), 0u) << "without children the child keeps its particles";
    Resolve<Flag>("SedgeEngine.ParticleSystem::Clear(System.Boolean)")(self.Self(), true);
    EXPECT_EQ(0u, child.GetParticleCount());
}

// Playing with children plays every system below, except the parent's
// sub-emitters while its sub-emitter module is on: the parent emits those.
TEST_F(ParticleSystemTest, PlayingWithChildrenLeavesTheSubEmittersToTheirParent)
{
    RegisterBindings_SedgeEngine_ParticleSystem();
    using Flag = void (*)(ScriptingObjectPtr, bool);
    for (const bool subModuleOn : {true, false})
    {
        SCOPED_TRACE(subModuleOn ? "sub-emitter module on" : "sub-emitter module off");
        ParticleSystem& parent = MakeTableSystem();
        ParticleSystem& plain = MakeTableSystem();
        ParticleSystem& emitted = MakeTableSystem();
        for (ParticleSystem* child : {&plain, &emitted})
            child->GetGameObject().QueryTransform()->SetParent(parent.GetGameObject().QueryTransform());
        SubModule& sub = parent.GetModules().sub;
        sub.enabled = subModuleOn;
        for (SubEmitterType type : {kSubEmitterBirth, kSubEmitterDeath})
        {
            SubEmitterData entry;
            entry.emitter = &emitted;
            entry.type = type;
            sub.subEmitters.push_back(entry);
        }
        FakeWrapper self(&parent);
        Resolve<Flag>("SedgeEngine.ParticleSystem::Play(System.Boolean)")(self.Self(), true);
        EXPECT_TRUE(parent.IsPlaying());
        EXPECT_TRUE(plain.IsPlaying());
        EXPECT_EQ(emitted.IsPlaying(), !subModuleOn);
    }
}

TEST_F(ParticleSystemTest, TheSizeModuleScalesTheSizesTheUpdateLeaves)
{
    for (float factor : {0.25f, -1.0f})
    {
        SCOPED_TRACE(factor);
        ParticleSystem& ps = MakeTableSystem();
        ps.GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 2.0f);
        ps.GetModules().size.enabled = true;
        ps.GetModules().size.curve.Reset(kMinMaxCurveConstant, factor);
        const ParticleSystemParticles& particles = PlayFourFrames(ps);
        ASSERT_GT(particles.GetParticleCount(), 0u);
        ASSERT_TRUE(particles.Has(kParticleChannelSize));
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            EXPECT_EQ(2.0f, particles.startSize[0][i]);
            EXPECT_EQ(2.0f * std::max(factor, 0.0f), particles.size[0][i]) << i;
        }
    }
}

TEST_F(ParticleSystemTest, TheForceModuleAcceleratesParticlesThroughThePlayerLoop)
{
    ParticleSystem& ps = MakeTableSystem();
    ps.GetModules().force.enabled = true;
    ps.GetModules().force.y.Reset(kMinMaxCurveConstant, -2.0f);
    const ParticleSystemParticles& particles = PlayFourFrames(ps);
    ASSERT_GT(particles.GetParticleCount(), 0u);
    bool fallen = false;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        // Born still, so the velocity is the force times the time stepped since birth,
        // which is the age to within a frame.
        const float age = particles.agePercent[i] * 0.01f / particles.invStartLifetime[i];
        EXPECT_EQ(0.0f, particles.velocity[0][i]) << i;
        EXPECT_EQ(0.0f, particles.velocity[2][i]) << i;
        EXPECT_LE(particles.velocity[1][i], -2.0f * (age - kFrame) + 1e-4f) << i;
        EXPECT_GE(particles.velocity[1][i], -2.0f * (age + kFrame) - 1e-4f) << i;
        fallen |= particles.velocity[1][i] < -0.2f;
    }
    EXPECT_TRUE(fallen);
}

TEST_F(ParticleSystemTest, TheLimitVelocityModuleCapsTheSpeedAForcePushesUp)
{
    ParticleSystem& ps = MakeTableSystem();
    ps.GetModules().force.enabled = true;
    ps.GetModules().force.y.Reset(kMinMaxCurveConstant, -10.0f);
    ClampVelocityModule& limit = ps.GetModules().clampVelocity;
    limit.enabled = true;
    limit.dampen = 1.0f;
    limit.magnitude.Reset(kMinMaxCurveConstant, 1.5f);
    const ParticleSystemParticles& particles = PlayFourFrames(ps);
    ASSERT_GT(particles.GetParticleCount(), 0u);
    bool capped = false;
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        EXPECT_GE(particles.velocity[1][i], -1.5f - 1e-5f) << i;
        capped |= particles.velocity[1][i] < -1.5f + 1e-5f;
    }
    EXPECT_TRUE(capped) << "the older particles reach the cap";
}

TEST_F(ParticleSystemTest, TheSpeedModulesActThroughThePlayerLoop)
{
    // The particles are born still: the curves are read at the range's start.
    ParticleSystem& ps = MakeTableSystem();
    ps.GetModules().initial.startSize.Reset(kMinMaxCurveConstant, 2.0f);
    ps.GetModules().sizeBySpeed.enabled = true;
    ps.GetModules().sizeBySpeed.curve.Reset(kMinMaxCurveConstant, 0.5f);
    ps.GetModules().rotationBySpeed.enabled = true;
    ps.GetModules().rotationBySpeed.curve.Reset(kMinMaxCurveConstant, 3.0f);
    const ParticleSystemParticles& particles = PlayFourFrames(ps);
    ASSERT_GT(particles.GetParticleCount(), 0u);
    ASSERT_TRUE(particles.Has(kParticleChannelSize) && particles.Has(kParticleChannelRotationalSpeed));
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
    {
        EXPECT_FLOAT_EQ(1.0f, particles.size[0][i]) << i;
        EXPECT_FLOAT_EQ(3.0f, std::fabs(particles.rotationalSpeed[2][i])) << i;
    }
}

TEST_F(ParticleSystemTest, TheCustomDataModuleFillsItsStreamThroughThePlayerLoop)
{
    ParticleSystem& ps = MakeTableSystem();
    CustomDataModule& custom = ps.GetModules().customData;
    custom.enabled = true;
    custom.mode[0] = 1;
    custom.vectorComponentCount[0] = 1;
    custom.vectors[0][0].Reset(kMinMaxCurveConstant, 7.0f);
    const ParticleSystemParticles& particles = PlayFourFrames(ps);
    ASSERT_GT(particles.GetParticleCount(), 0u);
    ASSERT_TRUE(particles.Has(kParticleChannelCustomData1));
    EXPECT_FALSE(particles.Has(kParticleChannelCustomData2)) << "an unused stream gets no arrays";
    for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        EXPECT_EQ(7.0f, particles.customData1[0][i]) << i;
}

TEST_F(ParticleSystemTest, TheRotationModuleTurnsParticlesByItsSpeedInTheirDirection)
{
    struct Case
    {
        float flip;
        bool separateAxes;
        float sign; // of every particle's turn
    };
    for (const Case& c : {Case{0.0f, false, 1.0f}, Case{1.0f, false, -1.0f}, Case{0.0f, true, 1.0f}})
    {
        SCOPED_TRACE(testing::Message() << c.flip << " " << c.separateAxes);
        ParticleSystem& ps = MakeTableSystem();
        ps.GetModules().initial.randomizeRotationDirection = c.flip;
        ps.GetModules().rotation.enabled = true;
        ps.GetModules().rotation.separateAxes = c.separateAxes;
        ps.GetModules().rotation.x.Reset(kMinMaxCurveConstant, 5.0f); // no 3D rotation: never used
        const ParticleSystemParticles& particles = PlayFourFrames(ps);
        ASSERT_GT(particles.GetParticleCount(), 0u);
        ASSERT_TRUE(particles.Has(kParticleChannelRotationalSpeed));
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
            EXPECT_FLOAT_EQ(c.sign * 0.7853982f, particles.rotationalSpeed[2][i]) << i;
        // Turning started from zero at birth, at pi/4 per second, in the particle's direction.
        bool turned = false;
        for (size_t i = 0; i < particles.GetParticleCount(); ++i)
        {
            EXPECT_GE(particles.rotation[2][i] * c.sign, 0.0f) << i;
            turned |= particles.rotation[2][i] * c.sign > 0.1f;
        }
        EXPECT_TRUE(turned);
    }
}

// A particle's size as the system reports it is what the size pass wrote for it:
// its start sizes through the size over lifetime and the size by speed modules,
// each only while it is on, per axis with 3D sizes.
TEST_F(ParticleSystemTest, AParticlesCurrentSizeIsWhatTheSizePassWrites)
{
    struct Case
    {
        bool size, bySpeed, size3D;
    };
    const Case cases[] = {
        {false, false, false}, {true, false, false}, {false, true, false}, {true, true, false}, {true, true, true}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "size " << c.size << ", by speed " << c.bySpeed << ", 3D " << c.size3D);
        ParticleSystem& ps = MakeTableSystem();
        ParticleSystemModules& m = ps.GetModules();
        m.initial.startSpeed.Reset(kMinMaxCurveTwoConstants, 4.0f);
        m.initial.startSpeed.minScalar = 1.0f;
        m.initial.startSize.Reset(kMinMaxCurveTwoConstants, 2.0f);
        m.initial.startSize.minScalar = 0.5f;
        m.initial.size3D = c.size3D;
        m.initial.startSizeY.Reset(kMinMaxCurveConstant, 3.0f);
        m.initial.startSizeZ.Reset(kMinMaxCurveConstant, 0.25f);
        m.size.enabled = c.size;
        m.size.separateAxes = true;
        m.size.y.Reset(kMinMaxCurveTwoConstants, 2.0f);
        m.size.y.minScalar = 1.0f;
        m.sizeBySpeed.enabled = c.bySpeed;
        m.sizeBySpeed.range = Vector2f(0.5f, 5.0f);
        m.sizeBySpeed.separateAxes = true;
        m.sizeBySpeed.z.Reset(kMinMaxCurveTwoConstants, 3.0f);
        m.sizeBySpeed.z.minScalar = 0.5f;
        const ParticleSystemParticles& p = PlayFourFrames(ps);
        ASSERT_GT(p.GetParticleCount(), 5u);
        const bool written = p.Has(kParticleChannelSize), axes3D = p.Has(kParticleChannel3DSize);
        ASSERT_EQ(written, c.size || c.bySpeed);
        ASSERT_EQ(axes3D, c.size3D);
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            const Vector3f got = ps.GetParticleCurrentSize(i);
            for (int a = 0; a < 3; ++a)
            {
                const int k = axes3D ? a : 0;
                const float want = written ? p.size[k][i] : p.startSize[k][i];
                EXPECT_NEAR(got[a], want, 1e-5f * std::max(1.0f, want)) << "particle " << i << " axis " << a;
            }
        }
        const Vector3f past = ps.GetParticleCurrentSize(p.GetParticleCount());
        EXPECT_EQ(past.x + past.y + past.z, 0.0f);
        ps.Stop(true);
    }
}

// A restarted system fast-forwarded in closed form: each particle has turned by
// the integral of its axes' curves over its age times its lifetime, in its own
// direction, each axis by its own form (two constants, two segments, segmented).
TEST_F(ParticleSystemTest, AFastForwardedSystemTurnsParticlesByTheIntegralOfTheRotationCurves)
{
    ParticleSystem& ps = MakeTableSystem();
    ParticleSystemModules& m = ps.GetModules();
    m.shape.enabled = false;
    m.initial.rotation3D = true;
    m.initial.randomizeRotationDirection = 0.5f;
    RotationModule& rotation = m.rotation;
    rotation.enabled = true;
    rotation.separateAxes = true;
    rotation.x.Reset(kMinMaxCurveTwoConstants, 3.0f);
    rotation.x.minScalar = -1.0f;
    rotation.y.Reset(kMinMaxCurveCurve, 2.0f);
    SetCurve(rotation.curve, {Keyframe(0, 1), Keyframe(0.25f, -2), Keyframe(0.5f, 1), Keyframe(0.8f, 0), Keyframe(1, 2)});
    ASSERT_TRUE(rotation.y.IsPolynomialValid());
    ASSERT_FALSE(rotation.curve.IsPolynomialValid());
    ps.Simulate(kSimulateRestart | kSimulateFixedStep, 3.0f);
    ASSERT_TRUE(ps.GetState().supportsProcedural);
    const ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_GT(p.GetParticleCount(), 20u);
    ASSERT_TRUE(p.Has(kParticleChannel3DRotation));
    bool turnedBack = false;
    for (size_t i = 0; i < p.GetParticleCount(); ++i)
    {
        const float t = p.agePercent[i] * 0.01f, lifetime = 1.0f / p.invStartLifetime[i];
        const float s = ParticleSeededRandom(p.randomSeed[i] + 0xFF2BB1A4u) > 0.5f ? 1.0f : -1.0f;
        turnedBack |= s < 0.0f;
        const float r = ParticleSeededRandom(p.randomSeed[i] + 0x6AED452Eu);
        const MinMaxCurve* curves[3] = {&rotation.x, &rotation.y, &rotation.curve};
        for (int a = 0; a < 3; ++a)
        {
            float once, twice;
            ReferenceIntegrals(*curves[a], t, r, once, twice);
            EXPECT_NEAR(p.rotation[a][i], s * lifetime * once, 1e-3f) << "particle " << i << " axis " << a;
        }
    }
    EXPECT_TRUE(turnedBack);
    // A curve the closed form cannot integrate keeps the system stepping.
    std::vector<Keyframe> wavy;
    for (int k = 0; k <= 12; ++k)
        wavy.push_back(Keyframe(float(k) / 12.0f, float(k % 2)));
    SetCurve(rotation.x, wavy);
    EXPECT_FALSE(ps.ProceduralTest());
    rotation.separateAxes = false;
    EXPECT_TRUE(ps.ProceduralTest()) << "only z turns without separate axes";
}

// A particle's colour as the system reports it: its own, then the colour over
// lifetime, then the colour by speed, each only while its module is on, each
// with the single-particle rounding (c x (k + 1)) >> 8.
TEST_F(ParticleSystemTest, AParticlesCurrentColourTakesTheEnabledColourModules)
{
    ParticleSystem& ps = MakeTableSystem();
    ps.GetModules().emission.enabled = false;
    ps.Emit(1);
    ParticleSystemParticles& p = ps.GetParticles();
    ASSERT_EQ(p.GetParticleCount(), 1u);
    const ColorRGBA32 own(3, 200, 255, 255);
    p.color[0] = own.GetUInt32();
    for (int a = 0; a < 3; ++a)
        p.velocity[a][0] = p.animatedVelocity[a][0] = 0.0f;
    p.velocity[0][0] = 1.5f;
    p.animatedVelocity[1][0] = 2.0f; // speed 2.5 of 0..5: half way
    ParticleSystemModules& m = ps.GetModules();
    m.color.gradient.Reset(kMinMaxGradientColor);
    m.color.gradient.maxColor = ColorRGBAf(0.5f, 1, 0, 1);
    m.colorBySpeed.gradient.Reset(kMinMaxGradientTwoColors);
    m.colorBySpeed.gradient.minColor = ColorRGBAf(1, 1, 1, 1);
    m.colorBySpeed.gradient.maxColor = ColorRGBAf(1, 0, 1, 0.5f);
    m.colorBySpeed.range = Vector2f(0, 5);
    auto tint = [](ColorRGBA32 c, ColorRGBA32 k) {
        for (int i = 0; i < 4; ++i)
            c[i] = uint8_t((int(c[i]) * (int(k[i]) + 1)) >> 8);
        return c;
    };
    const ColorRGBA32 overLife(128, 255, 0, 255);
    const ColorRGBA32 bySpeed = m.colorBySpeed.gradient.Evaluate(0.5f, ParticleSeededRandom(p.randomSeed[0] + 0x40EB95E4u));
    ASSERT_NE(bySpeed.g, 255) << "the draw must tint";
    struct Case
    {
        bool color, speed;
        ColorRGBA32 want;
    };
    const Case cases[] = {
        {false, false, own},
        {true, false, tint(own, overLife)}, // red 3 x 129 >> 8 = 1: the batched rounding would give 2
        {false, true, tint(own, bySpeed)},
        {true, true, tint(tint(own, overLife), bySpeed)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "colour " << c.color << ", by speed " << c.speed);
        m.color.enabled = c.color;
        m.colorBySpeed.enabled = c.speed;
        const ColorRGBA32 got = ps.GetParticleCurrentColor(0);
        EXPECT_EQ(got.GetUInt32(), c.want.GetUInt32())
            << int(got.r) << " " << int(got.g) << " " << int(got.b) << " " << int(got.a);
    }
    EXPECT_EQ(ps.GetParticleCurrentColor(1).GetUInt32(), 0u);
}
