/*
 * Builds small collision scenes for tests and reads back the particles. A test gets a system from
 * MakeColliding or MakeWorldColliding, sets its response, adds particles and then collides them in
 * one of two ways. CollideInPlace calls the collision module directly, while StepWithBudget runs
 * the whole update and PostUpdate. Results are read by particle index and compared axis by axis.
 */
#pragma once
// Particle systems colliding through their own step: a system of no emission and
// no gravity, planes, particles placed by hand and what they look like after.
#include <gtest/gtest.h>

#include "Modules/ParticleSystem/ParticleSystemModules.h"
#include "Modules/ParticleSystem/ParticleSystemParticles.h"
#include "Modules/ParticleSystem/ParticleSystemState.h"
#include "Modules/ParticleSystem/ParticleSystemUpdate.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Transform/Transform.h"

class CollisionModuleSystemTest : public ParticleSystemFixture
{
protected:
    // A system of no emission and no gravity, colliding with planes.
    ParticleSystem& MakeColliding()
    {
        ParticleSystem& ps = Make("Sparks");
        ParticleSystemModules& m = ps.GetModules();
        m.emission.enabled = false;
        m.collision.enabled = true;
        m.collision.type = CollisionModule::kTypePlanes;
        // In world space, particle positions and plane transforms share one frame, so tests can
        // compare them without converting.
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        return ps;
    }
    // Colliding with the physics world in 3D (mode 0) or 2D (mode 1), with events.
    ParticleSystem& MakeWorldColliding(int mode, int quality = 0)
    {
        ParticleSystem& ps = MakeColliding();
        CollisionModule& collision = ps.GetModules().collision;
        // Replaces the plane type that MakeColliding has just set.
        collision.type = CollisionModule::kTypeWorld;
        collision.collisionMode = mode;
        collision.quality = quality;
        collision.collisionMessages = true;
        return ps;
    }
    static void SetResponse(CollisionModule& collision, float bounce, float dampen, float loss)
    {
        // Constant curves give the same response whatever a particle's age.
        collision.m_Bounce.Reset(kMinMaxCurveConstant, bounce);
        collision.m_Dampen.Reset(kMinMaxCurveConstant, dampen);
        collision.m_EnergyLossOnCollision.Reset(kMinMaxCurveConstant, loss);
    }
    // Creates only an object with a Transform; the caller still has to hand it to the collision
    // module.
    Transform& MakePlane(const Vector3f& position, const Quaternionf& rotation = Quaternionf::identity())
    {
        const char* components[] = {"Transform"};
        GameObject& go = CreateGameObject("Plane", components, 1);
        m_Created.push_back(go.GetInstanceID());
        Transform& t = *go.QueryComponent<Transform>();
        t.SetPosition(position);
        t.SetRotation(rotation);
        return t;
    }
    static void Add(ParticleSystem& ps, const Vector3f& position, const Vector3f& velocity, float size = 0.0f,
        float agePercent = 0.0f)
    {
        // Value-initialised, so fields not set below start at zero.
        ParticleRecord r{};
        r.position = position;
        r.velocity = velocity;
        r.startSize = Vector3f(size, size, size);
        r.startLifetime = 10.0f;
        // An agePercent of 25 leaves 7.5 of the 10 seconds; 100 leaves none.
        r.remainingLifetime = 10.0f * (1.0f - agePercent * 0.01f);
        r.startColor = 0xFFFFFFFFu;
        ps.EmitParticleExternal(r);
    }
    static Vector3f Velocity(const ParticleSystem& ps, size_t i)
    {
        const ParticleSystemParticles& p = ps.GetParticles();
        // Components lie in one array per axis; i is not checked and must be below the particle
        // count.
        return Vector3f(p.velocity[0][i], p.velocity[1][i], p.velocity[2][i]);
    }
    static Vector3f Position(const ParticleSystem& ps, size_t i)
    {
        const ParticleSystemParticles& p = ps.GetParticles();
        return Vector3f(p.position[0][i], p.position[1][i], p.position[2][i]);
    }
    // One update of the particles as they are, without their integration.
    static void CollideInPlace(ParticleSystem& ps)
    {
        ParticleSystemUpdateData* data = CreateUpdateJobData(ps, 0.02f, 0, true);
        // The full update is bypassed here, so current sizes have to be worked out before the
        // collision call.
        ComputeCurrentSizes(*data, 0, ps.GetParticleCount());
        const float dt[4] = {0.02f, 0.02f, 0.02f, 0.02f};
        ps.GetModules().collision.Update(*data, ps.GetParticles(), 0, ps.GetParticleCount(), dt);
        DestroyUpdateJobData(data);
    }
    // The system's step with a query budget, as the player loop's steps run it.
    static void StepWithBudget(ParticleSystem& ps, int32_t budget)
    {
        ps.GetState().playState = kPlayStatePlaying;
        ps.ComputeEmitterMatrices();
        ParticleSystemUpdateData* data = CreateUpdateJobData(ps, 0.02f, 0, true);
        // Set after the update data is created, so that creation cannot overwrite it, and before
        // the update that runs under it.
        ps.m_RaycastBudget = budget;
        UpdateParticleSystem(*data);
        DestroyUpdateJobData(data);
        ps.PostUpdate();
    }
    static void ExpectNear(const Vector3f& got, const Vector3f& want, float tolerance = 1e-5f)
    {
        // EXPECT_NEAR does not stop the test, so one call can report all three axes.
        for (int a = 0; a < 3; ++a)
            EXPECT_NEAR(got[a], want[a], tolerance) << "axis " << a;
    }
};
