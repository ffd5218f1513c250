#pragma once
// Tests of particle systems on game objects of their own: each system starts
// stopped, and what a test made is destroyed at its end after every job is done.
// The count-table system is the hand-worked looping one several tests share.
#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Tests/EngineObjectTest.h"

class ParticleSystemFixture : public EngineObjectTest
{
protected:
    void TearDown() override
    {
        SyncAllParticleSystems();
        EngineObjectTest::TearDown();
    }
    ParticleSystem& Make(const char* name)
    {
        const char* components[] = {"Transform", "ParticleSystem"};
        GameObject& go = CreateGameObject(name, components, 2);
        m_Created.push_back(go.GetInstanceID());
        ParticleSystem& ps = *go.QueryComponent<ParticleSystem>();
        ps.Stop(false);
        return ps;
    }
    // One particle as the script side emits it, its whole life ahead, white.
    static void EmitOne(ParticleSystem& ps, const Vector3f& position, const Vector3f& velocity, float lifetime,
        const Vector3f& size, uint32_t seed, uint32_t flags = 0)
    {
        ParticleRecord r{};
        r.position = position;
        r.velocity = velocity;
        r.startSize = size;
        r.startLifetime = lifetime;
        r.remainingLifetime = lifetime;
        r.startColor = 0xFFFFFFFFu;
        r.randomSeed = seed;
        r.flags = flags;
        ps.EmitParticleExternal(r);
    }
    // The looping system of the count table: rate 10, lifetime 5, bursts of 5 at
    // 1 s and 3 at 2.5 s, no movement.
    ParticleSystem& MakeTableSystem(uint32_t seed = 1234)
    {
        ParticleSystem& ps = Make("Table");
        ParticleSystemModules& m = ps.GetModules();
        m.initial.startLifetime.Reset(kMinMaxCurveConstant, 5.0f);
        m.initial.startSpeed.Reset(kMinMaxCurveConstant, 0.0f);
        m.emission.data.rateOverTime.Reset(kMinMaxCurveConstant, 10.0f);
        m.emission.data.burstCount = 2;
        m.emission.data.bursts[0].time = 1.0f;
        m.emission.data.bursts[0].countCurve.Reset(kMinMaxCurveConstant, 5.0f);
        m.emission.data.bursts[1].time = 2.5f;
        m.emission.data.bursts[1].countCurve.Reset(kMinMaxCurveConstant, 3.0f);
        ps.GetMainSettings().autoRandomSeed = false;
        ps.GetMainSettings().randomSeed = seed;
        return ps;
    }
    // The table system's particles of size 1 standing still where they are born, at the emitter.
    ParticleSystem& MakeStillTableSystem()
    {
        ParticleSystem& ps = MakeTableSystem();
        ParticleSystemModules& m = ps.GetModules();
        m.shape.enabled = false;
        m.initial.startSize.Reset(kMinMaxCurveConstant, 1.0f);
        m.initial.gravityModifier.Reset(kMinMaxCurveConstant, 0.0f);
        return ps;
    }
    // The bounds a system fast-forwarded in closed form takes; false when it cannot be.
    static bool ComputeClosedFormBounds(ParticleSystem& ps)
    {
        ParticleSystemState& state = ps.GetState();
        state.supportsProcedural = ps.ProceduralTest();
        if (!state.supportsProcedural)
            return false;
        ps.ComputeEmitterMatrices();
        ps.ComputeBounds();
        return true;
    }
};
