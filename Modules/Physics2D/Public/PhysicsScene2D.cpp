/*
 * Owns the Box2D world of one scene, files rigid bodies into circular lists by Transform depth,
 * and remembers collider pairs that must not collide. CreateWorld has to run before Step does
 * anything, and the world, ground body, filter, contacts and listener live and die together, so
 * one null check on the world covers them. Filing or removing a body raises a flag that tells the
 * step to rebuild the lists it derives from the depth lists.
 */
#include "Modules/Physics2D/Public/PhysicsScene2D.h"

#include <algorithm>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Physics2DSettings.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/Public/WorldContactFilter2D.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/Object.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Transform/Transform.h"

PhysicsScene2D::PhysicsScene2D(MemLabelId label, PhysicsSceneHandle2D handle)
    : m_Label(label)
    , m_Handle(handle)
    , m_InterpolationList(label)
{
    // An empty list is a head linked to itself. InsertAfter writes through head.next, so a null
    // link here would crash on the first body.
    for (Rigidbody2DListNode& head : m_DepthLists)
        head.prev = head.next = &head;
}

PhysicsScene2D::~PhysicsScene2D()
{
    DestroyWorld();
    // Bodies still filed here outlive the scene only unlinked.
    for (Rigidbody2DListNode& head : m_DepthLists)
        while (head.next != &head)
            head.next->RemoveFromList();
}

Rigidbody2DListNode& PhysicsScene2D::GetDepthList(int depth)
{
    if (depth < 0)
        return m_DepthLists[0];
    if (depth >= kDepthListCount)
    {
        ErrorString("Rigidbody2D hierarchy too deep to perform ordering.  Nested Rigidbody2D might not update in the correct order.");
        return m_DepthLists[kDepthListCount - 1];
    }
    return m_DepthLists[depth];
}

int PhysicsScene2D::AddToDepthList(Rigidbody2D& body)
{
    int depth = 0;
    if (body.GetGameObjectPtr() != nullptr)
        if (Transform* t = body.GetGameObject().QueryComponent<Transform>())
            for (Transform* p = t->GetParent(); p != nullptr; p = p->GetParent())
                ++depth;
    // InsertAfter unlinks the node first, so filing a body again moves it. The returned depth is
    // not capped: a body with 70 ancestors lands in list 63 but 70 is returned.
    body.GetDepthListNode().InsertAfter(m_DepthLists[std::min(depth, int(kDepthListCount) - 1)]);
    m_DepthListsChanged = true;
    return depth;
}

void PhysicsScene2D::RemoveFromDepthList(Rigidbody2D& body)
{
    // The interpolation list keeps its length until the next step rebuilds it.
    InterpolationPose2D& pose = body.GetInterpolationPose();
    // The slot is nulled rather than erased, so the indices stored in the other poses stay valid.
    // The pointer comparison keeps a stale index from clearing another body's entry.
    if (pose.index >= 0 && size_t(pose.index) < m_InterpolationList.size() && m_InterpolationList[pose.index] == &pose)
        m_InterpolationList[pose.index] = nullptr;
    pose.index = -1;
    if (!body.GetDepthListNode().IsInList())
        return;
    body.GetDepthListNode().RemoveFromList();
    m_DepthListsChanged = true;
}

void PhysicsScene2D::CreateWorld()
{
    // A second call keeps the existing world, including the gravity it was created with.
    if (m_World != nullptr)
        return;
    const Physics2DSettings* settings = GetPhysics2DSettings();
    const Vector2f gravity = settings != nullptr ? settings->GetGravity() : Vector2f(0.0f, 0.0f);
    m_World = new b2World(b2Vec2(gravity.x, gravity.y));
    m_ContactFilter = new WorldContactFilter2D(this);
    m_World->SetContactFilter(m_ContactFilter);
    m_Contacts = new PhysicsContacts2D();
    m_ContactListener = new WorldContactListener2D(*m_Contacts);
    m_World->SetContactListener(m_ContactListener);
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
    m_WorldStep.Clear();
    if (m_World != nullptr)
    {
        // Destroying a body can report ended contacts, so the listener must still exist here. The
        // world holds plain pointers to filter and listener, and the listener refers to the
        // contacts, hence the order of the deletes below.
        m_World->DestroyBody(m_GroundBody);
        delete m_World;
    }
    delete m_ContactFilter;
    m_ContactFilter = nullptr;
    delete m_ContactListener;
    m_ContactListener = nullptr;
    delete m_Contacts;
    m_Contacts = nullptr;
    m_World = nullptr;
    m_GroundBody = nullptr;
    // Swapping with an empty set also gives back the bucket memory, which clear() may keep.
    std::unordered_set<uint64_t>().swap(m_IgnoredPairs);
}

bool PhysicsScene2D::IsWorldEmpty() const
{
    if (m_World == nullptr)
        return true;
    // The count of 1 is the ground body itself.
    return m_World->GetBodyCount() == 1 && m_World->GetJointCount() == 0
        && m_GroundBody->GetFixtureList() == nullptr && m_GroundBody->GetJointList() == nullptr;
}

void PhysicsScene2D::Step(int32_t velocityIterations, int32_t positionIterations, float timeStep)
{
    if (m_World == nullptr)
        return;
    ++m_StepCount;
    m_Contacts->IncrementStepCount();
    m_Simulating = true;
    const PhysicsTuning2D& tuning = GetPhysicsTuning2D();
    if (tuning.jobOptions.useMultithreading)
        m_WorldStep.Step(*m_World, timeStep, velocityIterations, positionIterations, tuning);
    else
        m_WorldStep.LibraryStep(*m_World, timeStep, velocityIterations, positionIterations, tuning);
    m_Simulating = false;
}

uint64_t PhysicsScene2D::PairKey(int32_t a, int32_t b)
{
    // Sorting makes the key independent of argument order: (7, 3) and (3, 7) both give
    // 0x0000000300000007.
    if (b < a)
        std::swap(a, b);
    // Going through uint32_t stops a negative ID from sign-extending over the other half.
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
    // Pairs are keyed by both IDs, so finding one collider's pairs takes a walk of the whole set.
    // erase returns the next iterator, which keeps the loop valid.
    for (auto it = m_IgnoredPairs.begin(); it != m_IgnoredPairs.end();)
    {
        const int32_t a = int32_t(uint32_t(*it >> 32));
        const int32_t b = int32_t(uint32_t(*it));
        it = (a == collider || b == collider) ? m_IgnoredPairs.erase(it) : std::next(it);
    }
}

void PhysicsScene2D::ProcessContacts()
{
    if (m_Contacts != nullptr)
        m_Contacts->ProcessContacts(nullptr, IsPlayModeActive());
}
