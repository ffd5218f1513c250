#pragma once
// The 3D physics settings (manager slot 9) and the owner of the physics kit's
// lifetime and of the physics scenes, addressed by handles that count up from 0
// (the default scene) and are never reused.
#include <cstdint>
#include <vector>

#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Modules/Physics/Kit/PxKit.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Math/Vector3.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class PhysicsScene;
class Collider;
class GameObject;
class Rigidbody;
class Transform;

class PhysicMaterial;
class PhysicsManager : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(PhysicsManager, GlobalGameManager)
public:
    enum { kLayerCount = 32 };

    PhysicsManager(MemLabelId label, ObjectCreationMode mode);
    ~PhysicsManager() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;
    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    // The queued deferred warnings go unreported with the manager.
    void CleanupBeforeDestroy() override;

    virtual int32_t CreatePhysicsScene();
    virtual void DestroyPhysicsScene(int32_t handle);
    virtual bool IsDefaultPhysicsScene(int32_t handle) const;
    virtual int32_t GetDefaultPhysicsSceneHandle() const;
    static PhysicsScene* FindPhysicsScene(int32_t handle);
    // The scene of the loaded scene holding the object's hierarchy; the default scene otherwise.
    static PhysicsScene* GetPhysicsSceneForGameObject(GameObject& gameObject);

    // Class start-up and clean-up: the kit, the default scene.
    static void InitializePhysics();
    static void ShutdownPhysics();
    static bool IsKitStarted();

    void SetDefaultContactOffset(float value);
    float GetDefaultContactOffset() const { return m_DefaultContactOffset; }
    void SetSleepThreshold(float value);
    float GetSleepThreshold() const { return m_SleepThreshold; }
    void SetDefaultSolverIterations(int32_t value);
    int32_t GetDefaultSolverIterations() const { return m_DefaultSolverIterations; }
    void SetDefaultSolverVelocityIterations(int32_t value);
    int32_t GetDefaultSolverVelocityIterations() const { return m_DefaultSolverVelocityIterations; }
    // Stored and serialized only (there is no cloth here); kept while the kit runs.
    void SetClothInterCollisionDistance(float value);
    void SetClothInterCollisionStiffness(float value);
    float GetClothInterCollisionDistance() const { return m_ClothInterCollisionDistance; }
    float GetClothInterCollisionStiffness() const { return m_ClothInterCollisionStiffness; }
    const Vector3f& GetGravity() const { return m_Gravity; }
    void SetGravity(const Vector3f& gravity);
    float GetBounceThreshold() const { return m_BounceThreshold; }
    int32_t GetBroadphaseType() const { return m_BroadphaseType; }
    int32_t GetFrictionType() const { return m_FrictionType; }
    void SetBroadphaseForLoad(int32_t type, const AABB& bounds, int32_t subdivisions)
    {
        m_BroadphaseType = type;
        m_WorldBounds = bounds;
        m_WorldSubdivisions = subdivisions;
    }
    const AABB& GetWorldBounds() const { return m_WorldBounds; }
    int32_t GetWorldSubdivisions() const { return m_WorldSubdivisions; }
    // Whether the first filter's collider ignores the second's (words 1 and 3 name them).
    bool IgnoresColliderPair(const physx::PxFilterData& a, const physx::PxFilterData& b) const;
    bool GetQueriesHitTriggers() const { return m_QueriesHitTriggers; }
    bool GetAutoSyncTransforms() const { return m_AutoSyncTransforms; }
    int32_t GetContactsGeneration() const { return m_ContactsGeneration; }
    float GetDefaultMaxAngularSpeed() const { return m_DefaultMaxAngularSpeed; }
    void SetAutoSyncTransforms(bool flag) { m_AutoSyncTransforms = flag; }
    bool GetQueriesHitBackfaces() const { return m_QueriesHitBackfaces; }
    void SetQueriesHitBackfaces(bool flag) { m_QueriesHitBackfaces = flag; }
    void SetQueriesHitTriggers(bool flag) { m_QueriesHitTriggers = flag; }
    bool GetAutoSimulation() const { return m_AutoSimulation; }
    void SetAutoSimulation(bool flag) { m_AutoSimulation = flag; }
    // Pushes moved Transforms into the kit, when the auto-sync setting is on.
    void AutoSyncTransforms();
    // Pushes the Transforms that moved since the last push into the kit: every
    // tracked collider on them gets its pose (and, when scaled, its size) anew.
    static void SyncTransforms();
    // Colliders are counted per GameObject: while one is tracked, its Transform's
    // moves, scales and re-parenting are collected.
    static void SetColliderTransformTracking(Collider& collider, bool tracked);
    static int GetTransformTrackingCount(Transform& transform);
    // A body's Transform: moves, turns, animation and re-parenting.
    static void SetBodyTransformTracking(Rigidbody& body, bool tracked);
    // Change only what differs; nothing before the Transform has a hierarchy.
    static void SetTransformInterest(Transform& transform, TransformChangeSystemHandle system, bool interested);
    static void SetHierarchyInterest(Transform& transform, TransformHierarchyChangeSystemHandle system, bool interested);
    static void OnColliderHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    static void OnBodyHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    // Forgets the changes collected so far (the step's own write-back).
    static void DiscardTransformChanges();
    // The script-side collision object and contact array kept for reuse are let go.
    static void ReleaseCachedScriptObjects();

    // The fixed step: the default scene by the fixed delta time, when auto-simulation is on.
    void FixedUpdate();
    // One step of a scene: push moves, simulate, write poses back, deliver the reports.
    static void Simulate(int32_t handle, float step);
    // Interpolated bodies go back to their simulated poses before a frame's fixed steps.
    static void ResetInterpolatedTransforms();
    // Interpolated and extrapolated bodies are posed between the last two steps.
    static void InterpolateBodies();
    static void InterpolateBody(Rigidbody& body, float t, float elapsed);
    static void InstallPlayerLoopHooks();
    static void RemovePlayerLoopHooks();
    bool GetReportKitErrors() const;
    void SetReportKitErrors(bool report);

    // True when the two layers do not collide; bad layer numbers are an error and answer false.
    bool GetIgnoreLayerCollision(int layer1, int layer2) const;
    // The matrix bit of a pair of valid layers; words past a short stored matrix count as all set.
    bool LayersCollide(int layer1, int layer2) const;
    std::vector<uint32_t> GetLayerCollisionMatrix() const;
    // As loading leaves it: any length.
    void SetLayerCollisionMatrixForLoad(const std::vector<uint32_t>& words);

    // The kit's first material: the default of every collider without a material.
    static physx::PxMaterial* GetDefaultKitMaterial();

    // Physics jobs leave their fences here; whatever changes kit objects completes them first.
    void AddPendingJob(const JobFence& fence);
    void CompletePendingJobs();

    bool GetReuseCollisionCallbacks() const { return m_ReuseCollisionCallbacks; }
    void SetReuseCollisionCallbacks(bool value) { m_ReuseCollisionCallbacks = value; }

    // The kit's first material gets the project's default values: those of the
    // default material when it resolves, else the stock ones.
    void ApplyDefaultMaterial();
    PhysicMaterial* GetDefaultMaterial() const;
    void SetDefaultMaterial(int32_t materialInstanceID);
    // Every live physic material lets go of its kit material (before the kit goes).
    static void ReleaseKitMaterials();
    // Releases and recreates the kit scene of every scene left with no actors.
    static void RecreateEmptyKitScenes();

private:
    void SetDefaults();

    Vector3f m_Gravity;
    PPtr<PhysicMaterial> m_DefaultMaterial;
    float m_BounceThreshold;
    float m_SleepThreshold;
    float m_DefaultContactOffset;
    int32_t m_DefaultSolverIterations;
    int32_t m_DefaultSolverVelocityIterations;
    bool m_QueriesHitBackfaces;
    bool m_QueriesHitTriggers;
    bool m_EnableAdaptiveForce;
    float m_ClothInterCollisionDistance;
    float m_ClothInterCollisionStiffness;
    int32_t m_ContactsGeneration = 1;
    dynamic_array<uint32_t> m_LayerCollisionMatrix{MemLabelId(kMemPhysics)};
    bool m_AutoSimulation = true;
    bool m_AutoSyncTransforms;
    bool m_ReuseCollisionCallbacks = false;
    bool m_ClothInterCollisionSettingsToggle;
    Vector3f m_ClothGravity;
    int32_t m_ContactPairsMode;
    int32_t m_BroadphaseType;
    AABB m_WorldBounds;
    int32_t m_WorldSubdivisions;
    int32_t m_FrictionType;
    bool m_EnableEnhancedDeterminism;
    bool m_EnableUnifiedHeightmaps;
    float m_DefaultMaxAngularSpeed = 50.0f;
    bool m_InterpolationEnabled = false;
    dynamic_array<JobFence> m_PendingFences{kMemPhysics};
};

// Words 1 and 3 of a filter record name its collider (null for none).
class Collider;
Collider* ColliderFromFilterData(const physx::PxFilterData& data);
void WriteColliderToFilterData(const Collider* collider, physx::PxFilterData& data);

// The manager of slot 9, or null when none is loaded.
PhysicsManager* GetPhysicsManagerPtr();
