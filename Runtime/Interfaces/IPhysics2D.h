#pragma once
// How engine code outside 2D physics reaches it: the camera's 2D pick, the
// particle system's 2D collisions, triggers and forces, and the fixed-step and
// per-frame work. GetPhysics2DInterface() is null while the module is not running.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"

class GameObject;
class Collider2D;
struct ContactPair2D;
namespace System { struct Object; }
class Rigidbody2D;

typedef int32_t PhysicsSceneHandle2D;

// Copied whole to and from scripts (36 bytes).
struct RaycastHit2D
{
    Vector2f centroid = Vector2f(0.0f, 0.0f);
    Vector2f point = Vector2f(0.0f, 0.0f);
    Vector2f normal = Vector2f(0.0f, 0.0f);
    float distance = 0.0f;
    float fraction = 0.0f;
    int32_t collider = 0;
};
static_assert(sizeof(RaycastHit2D) == 36, "shared with scripts");

// Four particles side by side, one per lane (128 bytes).
struct ParticleBlock2D
{
    int32_t index[4];
    float startX[4];
    float startY[4];
    float z[4];
    float endX[4];
    float endY[4];
    float unused[4];
    float radius[4];
};
static_assert(sizeof(ParticleBlock2D) == 128, "the particle system's block layout");

// The trigger module's block (144 bytes): start and end points, a result word per lane.
struct ParticleTriggerBlock2D
{
    int32_t index[4];
    float startX[4];
    float startY[4];
    float z[4];
    float endX[4];
    float endY[4];
    float unused[2][4];
    int32_t result[4];
};
static_assert(sizeof(ParticleTriggerBlock2D) == 144, "the particle system's block layout");

// The collision module's settings (16 bytes).
struct ParticleCollisionSettings2D
{
    int32_t collidesWith = -1;
    int32_t maxCollisionShapes = 0;
    float colliderForce = 0.0f;
    bool collidesWithDynamic = true;
    bool multiplyColliderForceByParticleSize = false;
    bool multiplyColliderForceByParticleSpeed = false;
    bool multiplyColliderForceByCollisionAngle = false;
};
static_assert(sizeof(ParticleCollisionSettings2D) == 16, "the collision module's layout");

// One particle's collision (15 values of 4 bytes).
struct ParticleCollision2D
{
    int32_t index;
    Vector3f start;
    Vector3f direction; // unit, (0, 0, 0) for a particle that did not move
    Vector3f normal;    // from the collider towards the particle
    Vector2f position;
    float z;
    int32_t collider;
    int32_t rigidbodyOrCollider;
};
static_assert(sizeof(ParticleCollision2D) == 60, "the collision module's record");

// A push of a particle on a 2D rigid body.
struct ParticleForce2D
{
    Vector3f force;
    Vector3f point;
    Rigidbody2D* rigidbody;
};

class IPhysics2D
{
public:
    virtual ~IPhysics2D() = default;
    virtual void SimulateFixedStep() = 0;
    virtual void UpdateInterpolatedPoses() = 0;
    // The script-side Collision2D of a collision message's record, null without the script classes.
    virtual System::Object* CreateCollision2D(const ContactPair2D& pair) = 0;
    virtual bool GetRayIntersection(PhysicsSceneHandle2D handle, const Vector3f& origin, const Vector3f& direction,
        int32_t layerMask, RaycastHit2D& hit, float distance) = 0;
    virtual void FindParticleCollisions(PhysicsSceneHandle2D handle, const float timeSteps[4],
        const ParticleBlock2D* blocks, int blockCount, int32_t endIndex, const ParticleCollisionSettings2D& settings,
        dynamic_array<ParticleCollision2D>& collisions, dynamic_array<ParticleForce2D>& forces) = 0;
    virtual void TestParticleTriggers(ParticleTriggerBlock2D* blocks, int blockCount, Collider2D* const* colliders,
        int colliderCount) = 0;
    virtual GameObject* GetHitGameObject(const RaycastHit2D& hit) const = 0;
    virtual void ApplyParticleForces(const dynamic_array<ParticleForce2D>& forces) = 0;
    virtual Vector2f GetRigidbodyVelocity(const Rigidbody2D& body) const = 0;
    virtual bool IsRigidbodyKinematic(const Rigidbody2D& body) const = 0;
    virtual void AutoSyncTransforms() = 0;
    virtual void SetAutoSyncTransforms(bool value) = 0;
    virtual bool GetAutoSyncTransforms() const = 0;
    virtual PhysicsSceneHandle2D CreatePhysicsScene() = 0;
    virtual void DestroyPhysicsScene(PhysicsSceneHandle2D handle) = 0;
    virtual bool IsDefaultPhysicsScene(PhysicsSceneHandle2D handle) const = 0;
    virtual PhysicsSceneHandle2D GetDefaultPhysicsScene() const = 0;
    virtual PhysicsSceneHandle2D GetPhysicsSceneHandle(const GameObject* go) const = 0;
    virtual void DoNothing() {}
};
