#pragma once
// The contact filter of a 2D world: whether two fixtures may form a contact,
// by the engine's rules (enabled colliders, kinematic pairs, the layer
// collision matrix, pairs asked to be ignored). The parallel step may call it
// from several job threads at once; it only reads.
#include <box2d/b2_world_callbacks.h>

class PhysicsScene2D;

class WorldContactFilter2D : public b2ContactFilter
{
public:
    explicit WorldContactFilter2D(PhysicsScene2D* scene) : m_Scene(scene) {}
    bool ShouldCollide(b2Fixture* fixtureA, b2Fixture* fixtureB) override;

private:
    PhysicsScene2D* m_Scene;
};
