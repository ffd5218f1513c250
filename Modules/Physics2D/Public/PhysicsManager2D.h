#pragma once
// The single object through which the engine reaches 2D physics: the registry
// of physics scenes keyed by handle (handles grow and are never reused) and the
// default scene made at start-up.
#include <unordered_map>

#include "Modules/Physics2D/Public/PhysicsScene2D.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Interfaces/IPhysics2D.h"
#include "Runtime/Scripting/ManagedObjectHandle.h"
#include "Runtime/Math/Vector2.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformHierarchy.h"

class Collider2D;
class GameObject;
namespace System
{
struct Array;
}
class Rigidbody2D;

class PhysicsManager2D : public IPhysics2D
{
public:
    explicit PhysicsManager2D(MemLabelId label);
    ~PhysicsManager2D() override;
    PhysicsManager2D(const PhysicsManager2D&) = delete;
    PhysicsManager2D& operator=(const PhysicsManager2D&) = delete;

    PhysicsSceneHandle2D CreatePhysicsScene() override;
    void DestroyPhysicsScene(PhysicsSceneHandle2D handle) override;
    PhysicsScene2D* GetPhysicsScene(PhysicsSceneHandle2D handle) const;
    PhysicsSceneHandle2D GetDefaultPhysicsScene() const override { return m_DefaultScene; }
    bool IsDefaultPhysicsScene(PhysicsSceneHandle2D handle) const override { return handle == m_DefaultScene; }
    // The scene a GameObject simulates in: the one its game scene made for itself,
    // else 0 (the default scene).
    PhysicsSceneHandle2D GetPhysicsSceneHandle(const GameObject* go) const override;
    PhysicsScene2D* GetPhysicsSceneForGameObject(const GameObject* go) const;

    // Stores the gravity in every world; a non-zero gravity also wakes every
    // dynamic body whose gravity scale is not 0.
    void SetGravity(const Vector2f& gravity);
    // Below this approach speed contacts do not bounce: every fixture and contact
    // of every world takes it (new fixtures take it from the tuning).
    void SetVelocityThreshold(float threshold);
    // Advances one scene by `step` seconds and writes the bodies' poses back into
    // their Transforms, parents before children. True when it ran or there was
    // nothing to step; false when refused (a negative step, or a call from inside a step).
    bool Simulate(PhysicsScene2D* scene, float step);
    // The fixed-update entry: the default scene by the fixed time step, while automatic simulation is on.
    void SimulateFixedStep() override;
    // Carries what scripts, animation and the hierarchy did to Transforms into
    // the bodies and collider shapes, before anything reads the world.
    void SyncTransforms();
    // SyncTransforms when automatic syncing is on; every query runs it first.
    void AutoSyncTransforms() override;
    void SetAutoSyncTransforms(bool value) override;
    bool GetAutoSyncTransforms() const override;
    // Once per frame: interpolated and extrapolated bodies of the default scene
    // move their Transforms between the fixed steps.
    void UpdateInterpolatedPoses() override;
    // The Collision2D argument of a collision message, told from the receiver's side. With
    // "m_ReuseCollisionCallbacks" one object and one contact array serve every message.
    System::Object* CreateCollision2D(const ContactPair2D& pair) override;
    // Before the script domain unloads: the shared script objects are let go.
    void ReleaseScriptObjects();
    // Drops the change records of the Transform writes the step itself made.
    void DiscardTransformChanges();

    // Change tracking of rigid bodies' and colliders' Transforms; colliders are
    // counted per GameObject so that the last one leaving clears the interest.
    void AddRigidbodyTransformInterest(Rigidbody2D& body);
    void RemoveRigidbodyTransformInterest(Rigidbody2D& body);
    void AddColliderTransformInterest(Collider2D& collider);
    void RemoveColliderTransformInterest(Collider2D& collider);
    static void OnRigidbodyHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    static void OnColliderHierarchyChanged(const TransformAccess* transforms, uint32_t count);

    // The first 2D collider a 3D ray meets (camera picking); true when there is one.
    bool GetRayIntersection(PhysicsSceneHandle2D handle, const Vector3f& origin, const Vector3f& direction,
        int32_t layerMask, RaycastHit2D& hit, float distance) override;
    // The GameObject a hit stands for: the rigid body's when the collider hangs on one; null when gone.
    GameObject* GetHitGameObject(const RaycastHit2D& hit) const override;
    Vector2f GetRigidbodyVelocity(const Rigidbody2D& body) const override;
    bool IsRigidbodyKinematic(const Rigidbody2D& body) const override;

    // The particle system's 2D services: swept particles against the world's
    // colliders (with pushes on dynamic bodies), particles against given
    // trigger colliders, and the pushes applied.
    void FindParticleCollisions(PhysicsSceneHandle2D handle, const float timeSteps[4], const ParticleBlock2D* blocks,
        int blockCount, int32_t endIndex, const ParticleCollisionSettings2D& settings,
        dynamic_array<ParticleCollision2D>& collisions, dynamic_array<ParticleForce2D>& forces) override;
    void TestParticleTriggers(ParticleTriggerBlock2D* blocks, int blockCount, Collider2D* const* colliders,
        int colliderCount) override;
    void ApplyParticleForces(const dynamic_array<ParticleForce2D>& forces) override;

    // Rebuilds every empty world so that the memory of a large, emptied one is returned.
    void ResetEmptyWorlds();

    // Start-up and shut-down of the manager's systems (the settings class hooks).
    static void RegisterSystems();
    static void UnregisterSystems();

private:
    void SetRigidbodyInterest(Rigidbody2D& body, bool interested);
    void SetColliderInterest(GameObject& go, bool interested);
    uint64_t RigidbodySystemsMask() const;
    uint64_t ChangeSystemsMask() const;

    MemLabelId m_Label;
    // Transform-change systems: rigid-body position, rotation, scale and animation, then colliders.
    enum { kRigidbodyT, kRigidbodyR, kRigidbodyS, kRigidbodyAnim, kColliderTRS, kChangeSystemCount };
    uint32_t m_ChangeSystems[kChangeSystemCount];
    uint32_t m_RigidbodyHierarchySystem;
    uint32_t m_ColliderHierarchySystem;
    std::unordered_map<int32_t, int32_t> m_ColliderOwners;
    // Kept between calls so that steady-state syncing allocates nothing.
    dynamic_array<TransformAccess> m_ChangedTransforms;
    dynamic_array<uint64_t> m_ChangedMasks;
    // The reused Collision2D and its contact array (held strongly while set).
    System::Object* m_SharedCollision = nullptr;
    ManagedObjectHandle m_SharedCollisionHandle;
    System::Array* m_SharedContacts = nullptr;
    ManagedObjectHandle m_SharedContactsHandle;
    int32_t m_MinimumSharedContacts = 128;
    std::unordered_map<PhysicsSceneHandle2D, PhysicsScene2D*> m_Scenes;
    PhysicsSceneHandle2D m_DefaultScene = -1;
    PhysicsSceneHandle2D m_NextHandle = 0;
};

// One contact point as scripts read it (56 bytes).
struct ScriptingContactPoint2D
{
    Vector2f point;
    Vector2f normal;           // from "collider" towards "otherCollider"
    Vector2f relativeVelocity; // the "collider" side's point velocity minus the receiver's
    float separation;
    float normalImpulse;
    float tangentImpulse;
    int32_t collider;          // the collider that hit the receiver
    int32_t otherCollider;     // the receiver's own collider
    int32_t rigidbody;
    int32_t otherRigidbody;
    int32_t enabled;
};
static_assert(sizeof(ScriptingContactPoint2D) == 56, "shared with scripts");

// The manager or null while the 2D physics module is not initialised.
PhysicsManager2D* GetPhysicsManager2D();
// Module initialisation and clean-up: creation happens once, destruction only after a creation.
void CreatePhysicsManager2D();
// Script handlers of the collision messages receive their Collision2D through this.
void InstallCollision2DConverter();
void DestroyPhysicsManager2D();
