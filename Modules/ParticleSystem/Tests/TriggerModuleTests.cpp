// The trigger module's settings (clamps, damaged stored forms) and its test with
// nothing to be inside of: references to no collider, or no physics at all, make
// every particle outside, so those flagged inside leave (killed or listed, with
// no sub-emitters) and the flags are cleared; all-ignore tests nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/Physics2DFake.h"
#include "Modules/ParticleSystem/Tests/StoredFormDamage.h"
#include "Modules/Physics/Public/IRaycast.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Serialize/TransferFunctions/SequentialBinaryRead.h"
#include "Runtime/Transform/Transform.h"

namespace
{
struct Trigger : TriggerModule
{
    Trigger() : TriggerModule(MemLabelId(kMemParticles)) {}
};

// The radius test is false for NaN, so a NaN fails here as well as a value below the floor.
bool ActionsInRange(const TriggerModule& m)
{
    for (int32_t a : {m.inside, m.outside, m.enter, m.exit})
        if (a < 0 || a > 2)
            return false;
    return m.radiusScale >= 0.0001f;
}
} // namespace

TEST(TriggerModule, StoredActionsAndRadiusAreClamped)
{
    struct Case
    {
        const char* what;
        int32_t inside, outside, enter, exit;
        float radius;
        int32_t wantInside, wantOutside, wantEnter, wantExit;
        float wantRadius;
    };
    // Each action is clamped on its own to 0..2, so 100 gives 2 and -100 gives 0. The radius has a
    // floor just above zero, and NaN ends at that floor too.
    const Case cases[] = {
        {"in range stays", 2, 1, 0, 2, 0.5f, 2, 1, 0, 2, 0.5f},
        {"above 2 -> 2", 9, 3, 100, 7, 1.0f, 2, 2, 2, 2, 1.0f},
        {"below 0 -> 0", -1, -5, -100, -2, 1.0f, 0, 0, 0, 0, 1.0f},
        {"radius 0 -> 0.0001", 1, 0, 0, 0, 0.0f, 1, 0, 0, 0, 0.0001f},
        {"radius NaN -> 0.0001", 1, 0, 0, 0, NAN, 1, 0, 0, 0, 0.0001f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Trigger source, read;
        source.enabled = true;
        source.inside = c.inside;
        source.outside = c.outside;
        source.enter = c.enter;
        source.exit = c.exit;
        source.radiusScale = c.radius;
        StoredLayout stored;
        StoreLayout(stored, source, "TriggerModule");
        SequentialBinaryRead reader(stored.bytes.data(), stored.bytes.size(), 0);
        read.Transfer(reader);
        EXPECT_TRUE(read.enabled);
        EXPECT_EQ(read.inside, c.wantInside);
        EXPECT_EQ(read.outside, c.wantOutside);
        EXPECT_EQ(read.enter, c.wantEnter);
        EXPECT_EQ(read.exit, c.wantExit);
        EXPECT_EQ(read.radiusScale, c.wantRadius);
    }
    Trigger source;
    // The source itself holds an action out of range, so the reads must cope with a bad value as
    // well as with the damage.
    source.exit = 9;
    source.radiusScale = 2.0f;
    ReadDamagedStoredForms(source, "TriggerModule", [](const Trigger& m) { EXPECT_TRUE(ActionsInRange(m)); });
}

namespace
{
class TriggerModuleSystemTest : public ParticleSystemFixture
{
protected:
    // Four particles, 1 and 3 flagged inside at the last test; a trigger
    // sub-emitter bursting 2 whenever it is asked.
    ParticleSystem& MakeFlagged(ParticleSystem& child)
    {
        // Both systems belong to the caller, and the entry keeps a plain pointer to the child. The
        // child must therefore exist for as long as this system may fire it.
        ParticleSystem& ps = Make("Sparks");
        ParticleSystemModules& m = ps.GetModules();
        m.emission.enabled = false;
        m.trigger.enabled = true;
        m.sub.enabled = true;
        SubEmitterData entry;
        entry.emitter = &child;
        entry.type = kSubEmitterTrigger;
        m.sub.subEmitters.push_back(entry);
        ParticleSystemModules& cm = child.GetModules();
        // With no continuous rate, the one burst at time 0 is the child's sole source, so each
        // firing adds exactly 2 particles.
        cm.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 0.0f);
        cm.emission.data.burstCount = 1;
        cm.emission.data.bursts[0].time = 0.0f;
        cm.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 2.0f);
        for (int i = 0; i < 4; ++i)
        {
            ParticleRecord r{};
            r.position = Vector3f(float(i), 0, 0);
            r.startSize = Vector3f(1, 1, 1);
            // Equal start and remaining lifetimes mean an age of zero. Ten seconds is far beyond
            // the few steps of 0.02 s, so a particle that ends was ended by the trigger.
            r.startLifetime = r.remainingLifetime = 10.0f;
            ps.EmitParticleExternal(r);
        }
        ParticleSystemParticles& p = ps.GetParticles();
        // The channel is switched on before its bits are written, and after the four particles
        // exist.
        p.SwitchOnChannel(kParticleChannelTriggerBits);
        p.triggerBits[1] = p.triggerBits[3] = true;
        return ps;
    }
    // Runs the trigger test without the rest of a step: nothing moves, and killed particles stay
    // at their indices, so a caller can read agePercent for all four afterwards. The update data
    // is created for one call and destroyed right after it.
    static void TestInPlace(ParticleSystem& ps)
    {
        ParticleSystemUpdateData* data = CreateUpdateJobData(ps, 0.02f, 0, true);
        const float dt[4] = {0.02f, 0.02f, 0.02f, 0.02f};
        ps.GetModules().trigger.Update(*data, ps.GetParticles(), 0, ps.GetParticleCount(), dt);
        DestroyUpdateJobData(data);
    }
};
} // namespace

TEST_F(TriggerModuleSystemTest, WithNothingToBeInsideOfTheFlaggedParticlesLeave)
{
    struct Case
    {
        const char* what;
        int32_t inside, exit;
        bool referenceATransform;
        bool killed[4];
        std::vector<uint32_t> exitList;
        bool flagsCleared;
    };
    // The second row keeps inside at kill and still expects no deaths, which proves that no
    // particle counted as inside. The last row leaves the flags of 1 and 3 standing, because a
    // test that is skipped has no new answer to store.
    const Case cases[] = {
        {"exit kill ends the flagged ones", TriggerModule::kKill, TriggerModule::kKill, true, {false, true, false, true}, {}, true},
        {"exit callback lists them in order", TriggerModule::kKill, TriggerModule::kCallback, false, {false, false, false, false},
            {1, 3}, true},
        {"all ignore tests nothing", TriggerModule::kIgnore, TriggerModule::kIgnore, true, {false, false, false, false}, {}, false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& child = Make("Burst");
        ParticleSystem& ps = MakeFlagged(child);
        TriggerModule& trigger = ps.GetModules().trigger;
        trigger.inside = c.inside;
        trigger.exit = c.exit;
        // The transform belongs to the system's own object, so the slot is filled but leads to no
        // collider. The row without it covers empty slots; both must end the same way.
        if (c.referenceATransform)
            trigger.collisionShapes[2] = ps.GetGameObject().QueryComponent<Transform>();
        ParticleSystemParticles& p = ps.GetParticles();
        // Left over from an earlier test, as it were: 7 is no index among four particles. Both
        // lists must be emptied even when all actions are ignore.
        p.triggerLists[kTriggerInside].push_back(7);
        p.triggerLists[kTriggerOutside].push_back(7);
        TestInPlace(ps);
        // A kill shows as an age of 100 percent or more; the particle itself is not removed by the
        // test.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.agePercent[i] >= 100.0f, c.killed[i]) << "particle " << i;
        EXPECT_EQ(std::vector<uint32_t>(p.triggerLists[kTriggerExit].begin(), p.triggerLists[kTriggerExit].end()), c.exitList);
        EXPECT_TRUE(p.triggerLists[kTriggerInside].empty() && p.triggerLists[kTriggerOutside].empty());
        EXPECT_TRUE(p.triggerLists[kTriggerEnter].empty());
        ASSERT_TRUE(p.Has(kParticleChannelTriggerBits));
        EXPECT_EQ(p.triggerBits.none(), c.flagsCleared);
        EXPECT_EQ(child.GetParticleCount(), 0u) << "no trigger sub-emitter fires";
    }
}

TEST_F(TriggerModuleSystemTest, TheStepRunsTheTestAndKilledParticlesEnd)
{
    ParticleSystem& child = Make("Burst");
    ParticleSystem& ps = MakeFlagged(child);
    ps.GetModules().trigger.exit = TriggerModule::kKill;
    // The kill merely raises the age, and removal is the system's own work, so two full steps are
    // run before counting. Particles 0 and 2 were not flagged and remain.
    ps.Simulate(0, 0.02f);
    ps.Simulate(0, 0.02f);
    EXPECT_EQ(ps.GetParticleCount(), 2u) << "the two flagged particles ended";
    EXPECT_TRUE(ps.GetParticles().triggerBits.none());
}

namespace
{
// A 3D physics side in which every collider fills the half-space y < 0.
class BelowGround : public IRaycast
{
public:
    void CollideParticleBatches(int32_t, const float*, const dynamic_array<ParticleBatch>&, int32_t, const ParticleCollisionParameters&,
        dynamic_array<ParticleCollision>&, dynamic_array<ParticleForce>&) override {}
    void ApplyParticleForces(const dynamic_array<ParticleForce>&) override {}
    // Replaces the list of colliders at each call, so seenColliders describes the latest test
    // alone. It answers for all four lanes of a batch from the end of each path, and a height of
    // exactly 0 is outside.
    void TestParticleBatchesAgainstColliders(dynamic_array<ParticleTriggerBatch>& batches, Collider* const* colliders, int32_t count) override
    {
        seenColliders.assign(colliders, colliders + count);
        for (ParticleTriggerBatch& b : batches)
            for (int lane = 0; lane < 4; ++lane)
                b.result[lane] = b.paths.endY[lane] < 0.0f ? 1 : 0;
    }
    bool Raycast(int32_t, const Ray&, int32_t, int32_t, RaycastHit&, float) override { return false; }
    void RaycastAll(int32_t, const Ray&, int32_t, int32_t, std::vector<RaycastHit>&, float) override {}
    GameObject* GetHitGameObject(const RaycastHit&) override { return nullptr; }
    std::vector<Collider*> seenColliders;
};
} // namespace

TEST_F(TriggerModuleSystemTest, ParticlesInsideAColliderAreAnsweredByTheirActions)
{
    BelowGround ground;
    // The interface is global to the program, so the earlier one is remembered here and put back
    // after the rows.
    IRaycast* const previous = GetRaycastInterface();
    SetRaycastInterface(&ground);
    // Four particles at heights per step (no velocity); below 0 is inside.
    struct Case
    {
        const char* what;
        int32_t inside, enter, exit;
        // Indexed by step, then by particle.
        float heights[3][4];
        std::vector<uint32_t> enterList, exitList;
        bool killed[4];
        size_t bursts;
    };
    // In the first row particle 1 goes below at the first step and particle 2 at the second;
    // staying below adds nothing, so the list is {1, 2} and the child gets 2 * 2 = 4. The enter
    // and exit lists thus gather over the three tests. In the kill rows the particles go below at
    // the last step, so no later test meets a dead one.
    const Case cases[] = {
        {"enter callback: once, at the first step inside", TriggerModule::kIgnore, TriggerModule::kCallback, TriggerModule::kIgnore,
            {{1, -1, 1, 1}, {1, -1, -1, 1}, {1, -1, -1, 1}}, {1, 2}, {}, {}, 4},
        {"exit callback: once, at the first step outside", TriggerModule::kIgnore, TriggerModule::kIgnore, TriggerModule::kCallback,
            {{-1, -1, 1, 1}, {1, -1, 1, 1}, {1, 1, 1, 1}}, {}, {0, 1}, {}, 4},
        {"enter kill ends those already inside too", TriggerModule::kIgnore, TriggerModule::kKill, TriggerModule::kIgnore,
            {{1, 1, 1, 1}, {1, 1, 1, 1}, {-1, 1, 1, -1}}, {}, {}, {true, false, false, true}, 4},
        {"inside kill, the default", TriggerModule::kKill, TriggerModule::kIgnore, TriggerModule::kIgnore,
            {{1, 1, 1, 1}, {1, 1, 1, 1}, {1, -1, 1, 1}}, {}, {}, {false, true, false, false}, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& child = Make("Burst");
        ParticleSystem& ps = MakeFlagged(child);
        ParticleSystemParticles& p = ps.GetParticles();
        // MakeFlagged marked 1 and 3 as inside. Without this, particle 3, above ground throughout
        // the exit row, would be listed as leaving at the first step.
        p.triggerBits.reset();
        const char* components[] = {"Transform", "BoxCollider"};
        GameObject& box = CreateGameObject("Box", components, 2);
        m_Created.push_back(box.GetInstanceID());
        TriggerModule& trigger = ps.GetModules().trigger;
        trigger.inside = c.inside;
        trigger.enter = c.enter;
        trigger.exit = c.exit;
        // A reference to the box's transform leads to its collider.
        trigger.collisionShapes[4] = box.QueryComponent<Transform>();
        for (const auto& heights : c.heights)
        {
            // position[1] holds the y coordinates. The heights are written directly because
            // TestInPlace does not move anything.
            for (int i = 0; i < 4; ++i)
                p.position[1][i] = heights[i];
            TestInPlace(ps);
        }
        // One filled slot must give one collider. Its address is compared with component 1 of the
        // box, the BoxCollider after the Transform, as untyped pointers.
        ASSERT_EQ(ground.seenColliders.size(), 1u);
        EXPECT_EQ(static_cast<void*>(ground.seenColliders[0]), static_cast<void*>(box.GetComponentPtrAtIndex(1)));
        EXPECT_EQ(std::vector<uint32_t>(p.triggerLists[kTriggerEnter].begin(), p.triggerLists[kTriggerEnter].end()), c.enterList);
        EXPECT_EQ(std::vector<uint32_t>(p.triggerLists[kTriggerExit].begin(), p.triggerLists[kTriggerExit].end()), c.exitList);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(p.agePercent[i] >= 100.0f, c.killed[i]) << "particle " << i;
        EXPECT_EQ(child.GetParticleCount(), c.bursts) << "2 per recorded or killed particle";
    }
    SetRaycastInterface(previous);
}

TEST_F(TriggerModuleSystemTest, A2DColliderListedBeforeA3DOneIsTheOneUsed)
{
    BelowGround2D ground;
    ParticleSystem& child = Make("Burst");
    ParticleSystem& ps = MakeFlagged(child);
    ParticleSystemParticles& p = ps.GetParticles();
    p.triggerBits.reset();
    // The order matters: the 2D collider is component 1 and the 3D one component 2, and the first
    // found is expected to be used.
    const char* components[] = {"Transform", "BoxCollider2D", "BoxCollider"};
    GameObject& box = CreateGameObject("Box", components, 3);
    m_Created.push_back(box.GetInstanceID());
    TriggerModule& trigger = ps.GetModules().trigger;
    trigger.collisionShapes[0] = box.QueryComponent<Transform>();
    // Particle 2 alone is below ground, and the default inside action, kill, ends it. The other
    // three stay at y = 0, which must count as outside.
    p.position[1][2] = -1.0f;
    TestInPlace(ps);
    ASSERT_EQ(ground.seenColliders.size(), 1u);
    EXPECT_EQ(static_cast<void*>(ground.seenColliders[0]), static_cast<void*>(box.GetComponentPtrAtIndex(1)));
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(p.agePercent[i] >= 100.0f, i == 2) << "particle " << i;
}

TEST_F(TriggerModuleSystemTest, ResetRestoresTheDefaultsAndKeepsTheReferences)
{
    ParticleSystem& ps = Make("Sparks");
    Transform* t = ps.GetGameObject().QueryComponent<Transform>();
    ParticleSystemModules& m = ps.GetModules();
    // The settings checked below are first moved off their defaults, for example bounce 0.25
    // against 1, so the reset has something to restore.
    m.trigger.enabled = true;
    m.trigger.inside = TriggerModule::kCallback;
    m.trigger.exit = TriggerModule::kKill;
    m.trigger.radiusScale = 3.0f;
    m.trigger.collisionShapes[5] = t;
    m.collision.enabled = true;
    m.collision.type = CollisionModule::kTypeWorld;
    m.collision.m_Bounce.Reset(kMinMaxCurveConstant, 0.25f);
    m.collision.quality = 2;
    m.collision.planes[3] = t;
    m.trigger.ResetToDefaults();
    m.collision.ResetToDefaults();
    EXPECT_FALSE(m.trigger.enabled || m.collision.enabled);
    EXPECT_EQ(m.trigger.inside, TriggerModule::kKill);
    EXPECT_EQ(m.trigger.exit, TriggerModule::kIgnore);
    EXPECT_EQ(m.trigger.radiusScale, 1.0f);
    EXPECT_EQ(m.collision.type, CollisionModule::kTypePlanes);
    EXPECT_EQ(m.collision.m_Bounce.scalar, 1.0f);
    EXPECT_EQ(m.collision.quality, 0);
    // References are compared by instance ID. They sit in slots 5 and 3, so a reset that cleared
    // the arrays would show here.
    EXPECT_EQ(m.trigger.collisionShapes[5].GetInstanceID(), t->GetInstanceID());
    EXPECT_EQ(m.collision.planes[3].GetInstanceID(), t->GetInstanceID());
}
