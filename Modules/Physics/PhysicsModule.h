/*
 * Two final adapters put the 3D physics behind abstract interfaces: scenes travel as integer
 * handles, cooked meshes as untyped pointers or bytes, and many answers through reference
 * parameters. One covers bodies, colliders, scenes and mesh cooking, the other ray and particle
 * queries.
 */
#pragma once
// The 3D physics behind IPhysics and IRaycast: no state, every call forwards to
// the part that owns it. Registered when the kit starts, cleared at its shutdown.
#include "Modules/Physics/Public/IPhysics.h"
#include "Modules/Physics/Public/IRaycast.h"

class PhysicsModule final : public IPhysics
{
public:
    bool GetColliderPrimitive(Collider* collider, ColliderPrimitive& out) override;
    void GetCollidersInChildren(GameObject& gameObject, bool includeInactive, bool includeDisabled, std::vector<Collider*>& out) override;
    void SetRigidbodyState(Rigidbody* body, const BodyState& state) override;
    void GetRigidbodyState(Rigidbody* body, BodyState& state) override;
    Vector3f GetRigidbodyVelocity(Rigidbody* body) override;
    Vector3f GetGravity() override;
    bool GetRigidbodyIsKinematic(Rigidbody* body) override;
    void SetCapsuleColliderHeight(Collider* collider, float height) override;
    int32_t GetColliderMaterialID(Collider* collider) override;
    int32_t GetMeshColliderMeshID(Collider* collider) override;
    void AutoSyncTransforms() override;
    bool GetAutoSyncTransforms() override;
    void SetAutoSyncTransforms(bool value) override;
    int32_t CreatePhysicsScene() override;
    void DestroyPhysicsScene(int32_t handle) override;
    bool IsDefaultPhysicsScene(int32_t handle) override;
    int32_t GetDefaultPhysicsSceneHandle() override;
    int32_t GetPhysicsSceneHandleForGameObject(GameObject& gameObject) override;
    // The returned pointer does not say which kind of mesh it holds. The caller has to remember
    // convex to choose between ReleaseConvexMesh and ReleaseTriangleMesh later.
    void* CookMeshIntoKit(Mesh& mesh, bool convex, uint32_t options, const Matrix4x4f& matrix, uint32_t scalingFlags) override;
    bool CookMeshToStream(Mesh& mesh, bool convex, dynamic_array<uint8_t>& out) override;
    // Convex and triangle meshes are cooked into different formats, so convex must match the value
    // the bytes were cooked with.
    void* CreateMeshFromCookedData(bool convex, const uint8_t* bytes, uint32_t size) override;
    void ReleaseTriangleMesh(void* mesh) override;
    void ReleaseConvexMesh(void* mesh) override;
};

class PhysXRaycast final : public IRaycast
{
public:
    // stepTimes decays to a pointer, so the compiler does not check that four floats are there.
    // The forces come out in the list type ApplyParticleForces takes; applying them is a separate
    // call.
    void CollideParticleBatches(int32_t scene, const float stepTimes[4], const dynamic_array<ParticleBatch>& batches,
        int32_t maxParticleIndex, const ParticleCollisionParameters& parameters, dynamic_array<ParticleCollision>& collisions,
        dynamic_array<ParticleForce>& forces) override;
    void ApplyParticleForces(const dynamic_array<ParticleForce>& forces) override;
    // With no return value or separate output list, the results go back in the batches themselves.
    void TestParticleBatchesAgainstColliders(dynamic_array<ParticleTriggerBatch>& batches, Collider* const* colliders,
        int32_t colliderCount) override;
    bool Raycast(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit, float maxDistance) override;
    void RaycastAll(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, std::vector<RaycastHit>& hits,
        float maxDistance) override;
    GameObject* GetHitGameObject(const RaycastHit& hit) override;
};

// At kit start-up and shutdown.
void RegisterPhysicsInterfaces();
void UnregisterPhysicsInterfaces();
