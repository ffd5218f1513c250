/*
 * Stands in for the 2D physics interface while an object of this class lives: the constructor
 * installs it and the destructor puts back whatever was installed before, so nested instances must
 * end in reverse order. The two working queries answer from the lane heights relative to y = 0
 * instead of from real colliders. The trigger query also keeps the collider list it was handed, so
 * a test can inspect it afterwards.
 */
#pragma once
// A 2D physics side for the particle tests whose colliders all fill y < 0:
// trigger lanes ending there are inside, and particle paths crossing y = 0 hit
// it (collider 5151 on body 5252). Everything else does nothing.
#include <vector>

#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Modules/ModuleInterfaces.h"

class BelowGround2D : public IPhysics2D
{
public:
    BelowGround2D() : m_Previous(GetPhysics2DInterface()) { SetPhysics2DInterface(this); }
    ~BelowGround2D() override { SetPhysics2DInterface(m_Previous); }
    void FindParticleCollisions(PhysicsSceneHandle2D, const float*, const ParticleBlock2D* blocks, int blockCount, int32_t endIndex,
        const ParticleCollisionSettings2D&, dynamic_array<ParticleCollision2D>& collisions, dynamic_array<ParticleForce2D>&) override
    {
        for (int k = 0; k < blockCount; ++k)
            for (int lane = 0; lane < 4; ++lane)
            {
                const ParticleBlock2D& b = blocks[k];
                // endIndex is exclusive, and only a downward crossing counts: a start at exactly 0
                // is still above ground, while an end at exactly 0 has not hit yet. A path that
                // starts below gives no collision.
                if (b.index[lane] >= endIndex || b.startY[lane] < 0.0f || b.endY[lane] >= 0.0f)
                    continue;
                // The test above leaves startY >= 0 > endY, so the divisor is positive and t stays
                // between 0 and 1. From startY 1 to endY -3, t is 0.25; with x going from 0 to 4
                // the hit lands at x = 1.
                const float t = b.startY[lane] / (b.startY[lane] - b.endY[lane]);
                const float x = b.startX[lane] + (b.endX[lane] - b.startX[lane]) * t;
                collisions.push_back(ParticleCollision2D{b.index[lane], Vector3f(b.startX[lane], b.startY[lane], b.z[lane]),
                    Vector3f(0, -1, 0), Vector3f(0, 1, 0), Vector2f(x, 0.0f), b.z[lane], 5151, 5252});
            }
    }
    void TestParticleTriggers(ParticleTriggerBlock2D* blocks, int blockCount, Collider2D* const* colliders, int colliderCount) override
    {
        // Replaces the list from an earlier call, so only the last query's colliders can be seen.
        // The pointers are copied, not owned.
        seenColliders.assign(colliders, colliders + colliderCount);
        for (int k = 0; k < blockCount; ++k)
            for (int lane = 0; lane < 4; ++lane)
                blocks[k].result[lane] = blocks[k].endY[lane] < 0.0f ? 1 : 0;
    }
    void SimulateFixedStep() override {}
    void UpdateInterpolatedPoses() override {}
    System::Object* CreateCollision2D(const ContactPair2D&) override { return nullptr; }
    bool GetRayIntersection(PhysicsSceneHandle2D, const Vector3f&, const Vector3f&, int32_t, RaycastHit2D&, float) override { return false; }
    GameObject* GetHitGameObject(const RaycastHit2D&) const override { return nullptr; }
    void ApplyParticleForces(const dynamic_array<ParticleForce2D>&) override {}
    Vector2f GetRigidbodyVelocity(const Rigidbody2D&) const override { return Vector2f(0, 0); }
    bool IsRigidbodyKinematic(const Rigidbody2D&) const override { return false; }
    void AutoSyncTransforms() override {}
    void SetAutoSyncTransforms(bool) override {}
    bool GetAutoSyncTransforms() const override { return false; }
    PhysicsSceneHandle2D CreatePhysicsScene() override { return 0; }
    void DestroyPhysicsScene(PhysicsSceneHandle2D) override {}
    bool IsDefaultPhysicsScene(PhysicsSceneHandle2D) const override { return true; }
    PhysicsSceneHandle2D GetDefaultPhysicsScene() const override { return 0; }
    PhysicsSceneHandle2D GetPhysicsSceneHandle(const GameObject*) const override { return 0; }
    std::vector<Collider2D*> seenColliders;

private:
    IPhysics2D* m_Previous;
};
