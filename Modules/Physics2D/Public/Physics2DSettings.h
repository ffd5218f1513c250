#pragma once
// The project-wide 2D physics settings (manager slot 14): gravity, solver
// iterations and tolerances, the parallel step's job options, the switches of
// automatic simulation, queries and callbacks, and the 32 x 32 layer collision
// matrix. Loading clamps the values, hands the gravity to the running worlds and
// pushes the tolerances into the process-wide PhysicsTuning2D record.
#include "Runtime/BaseClasses/GameManager.h"
#include "Runtime/BaseClasses/NamedObject.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Vector2.h"

// The surface of a 2D collider; colliders without one use the settings' default.
class PhysicsMaterial2D : public NamedObject
{
    DECLARE_OBJECT_CLASS(PhysicsMaterial2D, NamedObject)
public:
    PhysicsMaterial2D(MemLabelId label, ObjectCreationMode mode) : NamedObject(label, mode) {}
    void Reset() override;

    float m_Friction = 0.4f;
    float m_Bounciness = 0.0f;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

struct PhysicsJobOptions2D
{
    bool useMultithreading = false;
    bool useConsistencySorting = false;
    int32_t m_InterpolationPosesPerJob = 100;
    int32_t m_NewContactsPerJob = 30;
    int32_t m_CollideContactsPerJob = 100;
    int32_t m_ClearFlagsPerJob = 200;
    int32_t m_ClearBodyForcesPerJob = 200;
    int32_t m_SyncDiscreteFixturesPerJob = 50;
    int32_t m_SyncContinuousFixturesPerJob = 50;
    int32_t m_FindNearestContactsPerJob = 100;
    int32_t m_UpdateTriggerContactsPerJob = 100;
    int32_t m_IslandSolverCostThreshold = 100;
    int32_t m_IslandSolverBodyCostScale = 1;
    int32_t m_IslandSolverContactCostScale = 10;
    int32_t m_IslandSolverJointCostScale = 10;
    int32_t m_IslandSolverBodiesPerJob = 50;
    int32_t m_IslandSolverContactsPerJob = 50;

    static const char* GetTypeString() { return "PhysicsJobOptions2D"; }
    // The fifteen per-job counts and cost values, in stored order.
    int32_t* Counts() { return &m_InterpolationPosesPerJob; }
    static constexpr int kCountCount = 15;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);
};

// Tolerances read by the world step and the shape builders; written only when
// the settings load or reset, never during a step. Angles are in radians.
struct PhysicsTuning2D
{
    float contactOffset = 0.01f;
    float velocityThreshold = 1.0f;
    float maxLinearCorrection = 0.2f;
    float maxAngularCorrection = 8.0f * 0.0174532924f;
    float maxTranslation = 100.0f;
    float maxTranslationSquared = 100.0f * 100.0f;
    float maxRotation = 360.0f * 0.0174532924f;
    float maxRotationSquared = (360.0f * 0.0174532924f) * (360.0f * 0.0174532924f);
    float baumgarteScale = 0.2f;
    float baumgarteTimeOfImpactScale = 0.75f;
    float timeToSleep = 0.5f;
    float linearSleepTolerance = 0.01f;
    float angularSleepTolerance = 2.0f * 0.0174532924f;
    PhysicsJobOptions2D jobOptions;
};
const PhysicsTuning2D& GetPhysicsTuning2D();

class Physics2DSettings : public GlobalGameManager
{
    DECLARE_OBJECT_CLASS(Physics2DSettings, GlobalGameManager)
public:
    enum { kLayerCount = 32 };

    Physics2DSettings(MemLabelId label, ObjectCreationMode mode);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CheckConsistency() override;
    void Reset() override;
    void BuildTypeTree(TypeTreeBuilder& transfer) override;
    void ReadSafeBinary(SafeBinaryRead& transfer) override;

    // True when colliders on layerB are left out of layerA's contacts (entry
    // layerA only; the matrix is not symmetric). A layer outside 0..31 logs an
    // error and answers false, so the pair collides.
    bool GetIgnoreLayerCollision(int layerA, int layerB) const;
    void SetLayerCollisionMask(int layer, uint32_t mask);
    uint32_t GetLayerCollisionMask(int layer) const;

    const Vector2f& GetGravity() const { return m_Gravity; }
    int32_t GetVelocityIterations() const { return m_VelocityIterations; }
    int32_t GetPositionIterations() const { return m_PositionIterations; }
    bool GetAutoSimulation() const { return m_AutoSimulation; }
    bool GetAutoSyncTransforms() const { return m_AutoSyncTransforms; }
    void SetAutoSyncTransforms(bool value) { m_AutoSyncTransforms = value; }
    bool GetQueriesHitTriggers() const { return m_QueriesHitTriggers; }
    bool GetQueriesStartInColliders() const { return m_QueriesStartInColliders; }
    bool GetCallbacksOnDisable() const { return m_CallbacksOnDisable; }
    bool GetReuseCollisionCallbacks() const { return m_ReuseCollisionCallbacks; }
    PPtr<PhysicsMaterial2D> GetDefaultMaterial() const { return m_DefaultMaterial; }
    const PhysicsJobOptions2D& GetJobOptions() const { return m_JobOptions; }

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Fields in declared order; public for loading code and tests.
    PPtr<PhysicsMaterial2D> m_DefaultMaterial;
    Vector2f m_Gravity;
    int32_t m_VelocityIterations;
    int32_t m_PositionIterations;
    float m_VelocityThreshold;
    float m_MaxLinearCorrection;
    float m_MaxAngularCorrection;
    float m_MaxTranslationSpeed;
    float m_MaxRotationSpeed;
    float m_DefaultContactOffset;
    float m_BaumgarteScale;
    float m_BaumgarteTimeOfImpactScale;
    float m_TimeToSleep;
    float m_LinearSleepTolerance;
    float m_AngularSleepTolerance;
    bool m_QueriesHitTriggers;
    bool m_QueriesStartInColliders;
    bool m_CallbacksOnDisable;
    bool m_ReuseCollisionCallbacks;
    bool m_AutoSyncTransforms;
    bool m_AutoSimulation;
    PhysicsJobOptions2D m_JobOptions;
    dynamic_array<uint32_t> m_LayerCollisionMatrix;

private:
    void SetDefaults();
    void CompleteLayerMatrix();
    void PushTuning() const;
};

// The settings of slot 14; null before the global managers are loaded.
Physics2DSettings* GetPhysics2DSettings();
