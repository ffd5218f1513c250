// Where the emitter velocity comes from, through the player loop's particle
// steps: a system riding on a dynamic rigid body (3D or 2D, on its own game
// object or a parent) emits with the body's velocity whatever its transform's
// steps are; a kinematic body, or the setting turned off, leaves the velocity
// to the emitter's own movement.
#include <gtest/gtest.h>

#include <optional>

#include "Modules/ParticleSystem/ParticleSystem.h"
#include "Modules/ParticleSystem/ParticleSystemManager.h"
#include "Modules/ParticleSystem/Tests/ParticleSystemFixture.h"
#include "Modules/ParticleSystem/Tests/Physics2DSettingsScope.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/Modules/PlayerLoopSystemTypes.h"
#include "Runtime/Transform/Transform.h"

namespace
{
constexpr float kFrame = 0.25f;

class EmitterVelocityTest : public ParticleSystemFixture
{
protected:
    void SetUp() override
    {
        ParticleSystemFixture::SetUp();
        GetTimeManager().SetFixedDeltaTime(kFrame);
        m_Settings2D.emplace();
    }
    void TearDown() override
    {
        ParticleSystemFixture::TearDown();
        m_Settings2D.reset();
        GetTimeManager().SetFixedDeltaTime(0.02f);
    }
    static void Frame()
    {
        GetTimeManager().NextFrame(kFrame);
        (*GetPlayerLoopSlot("PreLateUpdate/ParticleSystemBeginUpdateAll"))();
        (*GetPlayerLoopSlot("PostLateUpdate/ParticleSystemEndUpdateAll"))();
    }

    std::optional<Physics2DSettingsScope> m_Settings2D;
};

enum class Body
{
    k3D,
    k2D,
};

struct Case
{
    const char* what;
    Body body;
    bool kinematic;
    bool onParent;          // the body on the emitter's parent, else on its own game object
    bool useRigidbody;      // the main settings' "useRigidbodyForVelocity"
    Vector3f bodyVelocity;
    Vector3f movePerFrame;  // what a script moves the body's transform by each frame
    Vector3f wantVelocity;  // the emitter velocity the new particles take
};
} // namespace

TEST_F(EmitterVelocityTest, ASystemOnAMovingBodyEmitsWithTheBodysVelocity)
{
    const Vector3f none(0, 0, 0);
    const Case cases[] = {
        {"a still body's velocity", Body::k3D, false, false, true, Vector3f(3, 0, 0), none, Vector3f(3, 0, 0)},
        {"a body teleported each frame keeps its velocity", Body::k3D, false, false, true, Vector3f(3, 0, 0),
            Vector3f(0, 1, 0), Vector3f(3, 0, 0)},
        {"the body on a parent", Body::k3D, false, true, true, Vector3f(0, 0, -2), none, Vector3f(0, 0, -2)},
        {"a kinematic body: the emitter's steps", Body::k3D, true, false, true, Vector3f(3, 0, 0), Vector3f(1, 0, 0),
            Vector3f(1 / kFrame, 0, 0)},
        {"the setting off: the emitter's steps", Body::k3D, false, false, false, Vector3f(3, 0, 0), Vector3f(0, 1, 0),
            Vector3f(0, 1 / kFrame, 0)},
        {"a 2D body's velocity", Body::k2D, false, true, true, Vector3f(2, 1, 0), Vector3f(0, 0, 1), Vector3f(2, 1, 0)},
        {"a kinematic 2D body: the emitter's steps", Body::k2D, true, false, true, Vector3f(2, 1, 0), Vector3f(0, 0, 1),
            Vector3f(0, 0, 1 / kFrame)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ParticleSystem& ps = MakeStillTableSystem();
        ps.GetMainSettings().moveWithTransform = kSimulationSpaceWorld;
        ps.GetMainSettings().useRigidbodyForVelocity = c.useRigidbody;
        ParticleSystemModules& m = ps.GetModules();
        m.inheritVelocity.enabled = true;
        m.inheritVelocity.m_Mode = InheritVelocityModule::kModeInitial;
        m.inheritVelocity.m_Curve.Reset(kMinMaxCurveConstant, 1.0f);

        GameObject* carrier = &ps.GetGameObject();
        if (c.onParent)
        {
            const char* components[] = {"Transform"};
            carrier = &CreateGameObject("Carrier", components, 1);
            m_Created.push_back(carrier->GetInstanceID());
            ps.GetGameObject().QueryTransform()->SetParent(carrier->QueryTransform());
        }
        if (c.body == Body::k3D)
        {
            Rigidbody& body = *static_cast<Rigidbody*>(AddComponentByName(*carrier, "Rigidbody", nullptr));
            body.SetUseGravity(false);
            body.SetIsKinematic(c.kinematic);
            body.SetVelocity(c.bodyVelocity);
        }
        else
        {
            Rigidbody2D& body = *static_cast<Rigidbody2D*>(AddComponentByName(*carrier, "Rigidbody2D", nullptr));
            body.SetGravityScale(0.0f);
            if (c.kinematic)
                body.SetBodyType(kKinematicBody2D);
            body.SetVelocity(Vector2f(c.bodyVelocity.x, c.bodyVelocity.y));
        }
        Transform& moved = *carrier->QueryTransform();
        ps.Play();
        for (int f = 0; f < 4; ++f)
        {
            const Vector3f at = moved.GetPosition();
            moved.SetPosition(Vector3f(at.x + c.movePerFrame.x, at.y + c.movePerFrame.y, at.z + c.movePerFrame.z));
            Frame();
        }
        SyncAllParticleSystems();
        // The particles born after the first frame, when the emitter's last position is known.
        const ParticleSystemParticles& p = ps.GetParticles();
        size_t checked = 0;
        for (size_t i = 0; i < p.GetParticleCount(); ++i)
        {
            const float age = p.agePercent[i] * 0.01f / p.invStartLifetime[i];
            if (age >= 3 * kFrame)
                continue;
            ++checked;
            for (int a = 0; a < 3; ++a)
                EXPECT_NEAR(p.velocity[a][i], c.wantVelocity[a], 1e-3f) << "particle " << i << " axis " << a;
        }
        EXPECT_GT(checked, 5u);
        ps.Stop(true);
    }
}
