#include "Modules/Physics2D/Public/PhysicsScene2D.h"

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"

PhysicsScene2D::PhysicsScene2D(MemLabelId label, PhysicsSceneHandle2D handle)
    : m_Label(label)
    , m_Handle(handle)
{
}

PhysicsScene2D::~PhysicsScene2D()
{
    DestroyWorld();
}

void PhysicsScene2D::CreateWorld()
{
    if (m_World != nullptr)
        return;
    const Physics2DSettings* settings = GetPhysics2DSettings();
    const Vector2f gravity = settings != nullptr ? settings->GetGravity() : Vector2f(0.0f, 0.0f);
    m_World = new b2World(b2Vec2(gravity.x, gravity.y));
    b2BodyDef ground;
    ground.type = b2_staticBody;
    ground.position.Set(0.0f, 0.0f);
    ground.angle = 0.0f;
    ground.enabled = true;
    ground.gravityScale = 1.0f;
    m_GroundBody = m_World->CreateBody(&ground);
}

void PhysicsScene2D::DestroyWorld()
{
    if (m_World != nullptr)
    {
        m_World->DestroyBody(m_GroundBody);
        delete m_World;
    }
    m_World = nullptr;
    m_GroundBody = nullptr;
    std::unordered_set<uint64_t>().swap(m_IgnoredPairs);
}

bool PhysicsScene2D::IsWorldEmpty() const
{
    if (m_World == nullptr)
        return true;
    return m_World->GetBodyCount() == 1 && m_World->GetJointCount() == 0
        && m_GroundBody->GetFixtureList() == nullptr && m_GroundBody->GetJointList() == nullptr;
}

void PhysicsScene2D::Step(int32_t velocityIterations, int32_t positionIterations, float timeStep)
{
    if (m_World == nullptr)
        return;
    ++m_StepCount;
    m_Simulating = true;
    m_World->Step(timeStep, velocityIterations, positionIterations);
    m_Simulating = false;
}

uint64_t PhysicsScene2D::PairKey(int32_t a, int32_t b)
{
    if (b < a)
        std::swap(a, b);
    return (uint64_t(uint32_t(a)) << 32) | uint32_t(b);
}

bool PhysicsScene2D::IsCollisionIgnored(int32_t colliderA, int32_t colliderB) const
{
    if (colliderA == colliderB || colliderA == 0 || colliderB == 0)
        return false;
    return m_IgnoredPairs.count(PairKey(colliderA, colliderB)) != 0;
}

void PhysicsScene2D::RemoveIgnoredPairsOf(int32_t collider)
{
    for (auto it = m_IgnoredPairs.begin(); it != m_IgnoredPairs.end();)
    {
        const int32_t a = int32_t(uint32_t(*it >> 32));
        const int32_t b = int32_t(uint32_t(*it));
        it = (a == collider || b == collider) ? m_IgnoredPairs.erase(it) : std::next(it);
    }
}
