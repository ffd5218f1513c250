#include "Modules/Physics2D/Public/PhysicsManager2D.h"

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

#include <cmath>

namespace
{
PhysicsManager2D* s_Manager = nullptr;

float AngleOf(const Quaternionf& q)
{
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    return 2.0f * std::atan2(q.z * sign, std::fabs(q.w));
}

// q with its angle about the world z axis replaced by `angle`; its other turns stay.
Quaternionf WithAngle(const Quaternionf& q, float angle)
{
    const float half = 0.5f * (angle - AngleOf(q));
    return Quaternionf(0.0f, 0.0f, std::sin(half), std::cos(half)) * q;
}
bool s_Created = false;
} // namespace

PhysicsManager2D* GetPhysicsManager2D()
{
    return s_Manager;
}

void CreatePhysicsManager2D()
{
    if (s_Created)
        return;
    s_Created = true;
    s_Manager = new PhysicsManager2D(MemLabelId(kMemPhysics2D));
}

void DestroyPhysicsManager2D()
{
    if (!s_Created)
        return;
    delete s_Manager;
    s_Manager = nullptr;
    s_Created = false;
}

PhysicsManager2D::PhysicsManager2D(MemLabelId label)
    : m_Label(label)
{
}

PhysicsManager2D::~PhysicsManager2D()
{
    for (auto& [handle, scene] : m_Scenes)
        delete scene;
}

PhysicsSceneHandle2D PhysicsManager2D::CreatePhysicsScene()
{
    const PhysicsSceneHandle2D handle = m_NextHandle++;
    PhysicsScene2D* scene = new PhysicsScene2D(m_Label, handle);
    scene->CreateWorld();
    m_Scenes[handle] = scene;
    return handle;
}

void PhysicsManager2D::DestroyPhysicsScene(PhysicsSceneHandle2D handle)
{
    auto it = m_Scenes.find(handle);
    if (it == m_Scenes.end())
        return;
    it->second->DestroyWorld();
    delete it->second;
    m_Scenes.erase(it);
}

PhysicsScene2D* PhysicsManager2D::GetPhysicsScene(PhysicsSceneHandle2D handle) const
{
    auto it = m_Scenes.find(handle);
    return it != m_Scenes.end() ? it->second : nullptr;
}

PhysicsSceneHandle2D PhysicsManager2D::GetPhysicsSceneHandle(const GameObject* /*go*/) const
{
    return m_DefaultScene;
}

PhysicsScene2D* PhysicsManager2D::GetPhysicsSceneForGameObject(const GameObject* go) const
{
    return GetPhysicsScene(GetPhysicsSceneHandle(go));
}

void PhysicsManager2D::SetGravity(const Vector2f& gravity)
{
    const bool wake = gravity.x != 0.0f || gravity.y != 0.0f;
    for (auto& [handle, scene] : m_Scenes)
    {
        b2World* world = scene->GetWorld();
        if (world == nullptr)
            continue;
        world->SetGravity(b2Vec2(gravity.x, gravity.y));
        if (!wake)
            continue;
        for (b2Body* body = world->GetBodyList(); body != nullptr; body = body->GetNext())
            if (body->GetType() == b2_dynamicBody && body->GetGravityScale() != 0.0f)
                body->SetAwake(true); // also restarts its sleep timer
    }
}

void PhysicsManager2D::ResetEmptyWorlds()
{
    for (auto& [handle, scene] : m_Scenes)
        if (scene->IsWorldEmpty())
        {
            scene->DestroyWorld();
            scene->CreateWorld();
        }
}

void PhysicsManager2D::RegisterSystems()
{
    // The module normally creates the manager first; a program that links the
    // module without registering it gets one here.
    CreatePhysicsManager2D();
    if (s_Manager->m_DefaultScene != -1)
        return;
    s_Manager->m_DefaultScene = s_Manager->CreatePhysicsScene();
}

void PhysicsManager2D::UnregisterSystems()
{
    if (s_Manager == nullptr || s_Manager->m_DefaultScene == -1)
        return;
    s_Manager->DestroyPhysicsScene(s_Manager->m_DefaultScene);
    s_Manager->m_DefaultScene = -1;
}

bool PhysicsManager2D::Simulate(PhysicsScene2D* scene, float step)
{
    if (scene == nullptr || scene->IsWorldEmpty())
        return true;
    if (step < 0.0f)
    {
        WarningString("2D Physics Simulate(...) was called with a negative time.  This is not supported therefore the simulation was not run.");
        return false;
    }
    if (scene->IsSimulating())
    {
        WarningString("2D Physics Simulate(...) was called from a physics callback.  This is not supported as it can cause many side effects therefore the simulation was not run.");
        return false;
    }
    scene->SetSimulating(true);
    scene->m_LastSimulationTime = GetTimeManager().GetFixedTime();
    scene->m_LastStep = step;
    const Physics2DSettings* settings = GetPhysics2DSettings();
    scene->Step(settings != nullptr ? settings->GetVelocityIterations() : 8,
        settings != nullptr ? settings->GetPositionIterations() : 3, step);
    scene->SetSimulating(true); // Step clears it; messages still belong to this step

    // Parents are written before their children read their Transforms.
    for (int depth = 0; depth < PhysicsScene2D::kDepthListCount; ++depth)
    {
        Rigidbody2DListNode& head = scene->GetDepthList(depth);
        for (Rigidbody2DListNode* node = head.next; node != &head;)
        {
            Rigidbody2D* rb = node->owner;
            node = node->next; // a handler may unlink the body
            b2Body* body = rb->GetBody();
            const bool handled = rb->m_Simulated && body != nullptr
                && (body->IsAwake() || (rb->GetBodyType() == kStaticBody2D && depth > 0));
            if (handled)
            {
                Transform* t = rb->GetGameObject().QueryComponent<Transform>();
                if (t != nullptr)
                {
                    const b2Vec2& p = body->GetPosition();
                    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(body->GetAngle()))
                        rb->ResetNonFiniteBody();
                    const Vector3f old = t->GetPosition();
                    t->SetPositionAndRotation(Vector3f(body->GetPosition().x, body->GetPosition().y, old.z),
                        WithAngle(t->GetRotation(), body->GetAngle()));
                }
            }
            rb->RestoreLinearOverride();
            rb->RestoreAngularOverride();
        }
    }
    scene->ClearDepthListsChanged();
    scene->SetSimulating(false);
    return true;
}

void PhysicsManager2D::SimulateFixedStep()
{
    const Physics2DSettings* settings = GetPhysics2DSettings();
    if (settings != nullptr && !settings->GetAutoSimulation())
        return;
    Simulate(GetPhysicsScene(m_DefaultScene), GetTimeManager().GetFixedDeltaTime());
}
