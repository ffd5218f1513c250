/*
 * Answers the 2D world's question whether two fixtures may touch as a chain of refusals: a pair
 * that passes each test in turn may form a contact.
 */
#include "Modules/Physics2D/Public/WorldContactFilter2D.h"

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/BaseClasses/GameObject.h"

namespace
{
// A static or dynamic body answers false here even when its rigid body has the flag set.
bool UsesFullKinematicContacts(b2Body* body)
{
    if (body->GetType() != b2_kinematicBody)
        return false;
    const Rigidbody2D* rb = reinterpret_cast<Rigidbody2D*>(body->GetUserData().pointer);
    return rb != nullptr && rb->m_UseFullKinematicContacts;
}
} // namespace

bool WorldContactFilter2D::ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB)
{
    Collider2D* a = reinterpret_cast<Collider2D*>(fixtureA->GetUserData().pointer);
    Collider2D* b = reinterpret_cast<Collider2D*>(fixtureB->GetUserData().pointer);
    // The null tests come first because the enabled tests dereference both pointers.
    if (a == nullptr || b == nullptr || !a->GetEnabled() || !b->GetEnabled())
        return false;

    b2Body* bodyA = fixtureA->GetBody();
    b2Body* bodyB = fixtureB->GetBody();
    // With no dynamic body, one full-contact kinematic body or one sensor is enough to go on: a
    // flagged kinematic body against a static one passes, an unflagged one without sensors is
    // refused.
    if (bodyA->GetType() != b2_dynamicBody && bodyB->GetType() != b2_dynamicBody)
        if (!UsesFullKinematicContacts(bodyA) && !UsesFullKinematicContacts(bodyB) && !fixtureA->IsSensor()
            && !fixtureB->IsSensor())
            return false;

    // No effector component exists, so the layer matrix always decides.
    if (const Physics2DSettings* settings = GetPhysics2DSettings())
        if (a->GetGameObjectPtr() != nullptr && b->GetGameObjectPtr() != nullptr
            && settings->GetIgnoreLayerCollision(int(a->GetGameObject().GetLayer()), int(b->GetGameObject().GetLayer())))
            return false;

    // Without a scene no pair counts as ignored.
    return m_Scene == nullptr || !m_Scene->IsCollisionIgnored(a->GetInstanceID(), b->GetInstanceID());
}
