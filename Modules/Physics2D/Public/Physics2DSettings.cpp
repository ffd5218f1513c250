/*
 * Holds the 2D physics settings and the 2D material, and defines their defaults and stored form.
 * After a load, AwakeFromLoad clamps the values in CheckConsistency and then hands them on:
 * gravity and the velocity threshold to the physics manager, the solver values to the file-wide
 * tuning that GetPhysicsTuning2D returns. PushTuning is the only writer of that tuning, so a
 * changed member stays unseen there until it runs again. Which layers collide is kept as one bit
 * mask per layer.
 */
#include "Modules/Physics2D/Public/Physics2DSettings.h"

#include <algorithm>

#include "Modules/Physics2D/Public/BoxCollider2D.h"
#include "Modules/Physics2D/Public/CircleCollider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/PolygonCollider2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

namespace { constexpr int32_t kClassPhysicsMaterial2D = 62; }
IMPLEMENT_OBJECT_CLASS_WITH_BASE(PhysicsMaterial2D, kClassPhysicsMaterial2D, kClassNamedObject, false)
IMPLEMENT_OBJECT_SERIALIZE(PhysicsMaterial2D)

IMPLEMENT_OBJECT_CLASS(Physics2DSettings, kClassPhysics2DSettings)
IMPLEMENT_OBJECT_SERIALIZE(Physics2DSettings)

namespace
{
// The 2D classes register through static objects in their own files, linked
// from the library only when something names them: every program that runs 2D
// physics (and so these settings) can then make any of them by name or from a file.
[[gnu::used]] const TypeRecord* const kLinkedPhysics2DClasses[] = {&Rigidbody2D::s_TypeRecord, &BoxCollider2D::s_TypeRecord,
    &CircleCollider2D::s_TypeRecord, &PolygonCollider2D::s_TypeRecord};
}

namespace
{
// Pi / 180; the settings hold angles in degrees, the tuning in radians.
constexpr float kDegreesToRadians = 0.0174532924f;
constexpr uint32_t kAllLayers = 0xFFFFFFFFu;
// Type-tree meta flags the stored form carries on these nodes.
constexpr uint32_t kVector2fMetaFlags = 0x200000;
constexpr uint32_t kJobOptionsMetaFlags = 0x800000;
constexpr uint32_t kLayerMatrixMetaFlags = 0x1;

// One copy for the whole program. Until the first PushTuning it holds the initial values of its
// type, not those of any settings object.
PhysicsTuning2D s_Tuning;

void ClampFloat(float& value, float lo, float hi)
{
    // NaN fails both tests and becomes the low bound.
    if (!(value >= lo))
        value = lo;
    else if (value > hi)
        value = hi;
}

void InitializePhysics2DClass()
{
    // Values stored under the older name in the middle load into the field named last. A former
    // m_MinPenetrationForPenalty thus becomes the contact offset and falls under that field's
    // clamp of 0.0001 to 1.
    RegisterFieldRename("Physics2DSettings", "m_RaycastsHitTriggers", "m_QueriesHitTriggers");
    RegisterFieldRename("Physics2DSettings", "m_RaycastsStartInColliders", "m_QueriesStartInColliders");
    RegisterFieldRename("Physics2DSettings", "m_MinPenetrationForPenalty", "m_DefaultContactOffset");
    PhysicsManager2D::RegisterSystems();
}

void CleanupPhysics2DClass()
{
    // Undoes the RegisterSystems call of the class's initialization; the two have to stay paired.
    PhysicsManager2D::UnregisterSystems();
}
} // namespace

IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassPhysics2DSettings, &InitializePhysics2DClass, nullptr, &CleanupPhysics2DClass)

const PhysicsTuning2D& GetPhysicsTuning2D()
{
    // A reference to the live copy, so a caller that holds on to it sees later pushes.
    return s_Tuning;
}

Physics2DSettings* GetPhysics2DSettings()
{
    // The cast is unchecked and relies on this manager slot holding nothing but a
    // Physics2DSettings. Callers such as CreateCollision2D test the result for null.
    return static_cast<Physics2DSettings*>(ManagerInstanceAt(kPhysics2DSettings));
}

void PhysicsMaterial2D::Reset()
{
    Super::Reset();
    m_Friction = 0.4f;
    m_Bounciness = 0.0f;
}

template<class TransferFunction>
void PhysicsMaterial2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Friction, "friction");
    transfer.Transfer(m_Bounciness, "bounciness");
}

template<class TransferFunction>
void PhysicsJobOptions2D::Transfer(TransferFunction& transfer)
{
    // Settled at compile time: transfer types without DeclareVersion skip the call and still
    // compile.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    // The flags travel through a local bool, which is copied back afterwards: a read changes the
    // member, a write puts back the value it had.
    bool flag = useMultithreading;
    transfer.Transfer(flag, "useMultithreading");
    useMultithreading = flag;
    flag = useConsistencySorting;
    transfer.Transfer(flag, "useConsistencySorting");
    useConsistencySorting = flag;
    // Pads after the two flags, so that the counts that follow start aligned.
    transfer.Align();
    transfer.Transfer(m_InterpolationPosesPerJob, "m_InterpolationPosesPerJob");
    transfer.Transfer(m_NewContactsPerJob, "m_NewContactsPerJob");
    transfer.Transfer(m_CollideContactsPerJob, "m_CollideContactsPerJob");
    transfer.Transfer(m_ClearFlagsPerJob, "m_ClearFlagsPerJob");
    transfer.Transfer(m_ClearBodyForcesPerJob, "m_ClearBodyForcesPerJob");
    transfer.Transfer(m_SyncDiscreteFixturesPerJob, "m_SyncDiscreteFixturesPerJob");
    transfer.Transfer(m_SyncContinuousFixturesPerJob, "m_SyncContinuousFixturesPerJob");
    transfer.Transfer(m_FindNearestContactsPerJob, "m_FindNearestContactsPerJob");
    transfer.Transfer(m_UpdateTriggerContactsPerJob, "m_UpdateTriggerContactsPerJob");
    transfer.Transfer(m_IslandSolverCostThreshold, "m_IslandSolverCostThreshold");
    transfer.Transfer(m_IslandSolverBodyCostScale, "m_IslandSolverBodyCostScale");
    transfer.Transfer(m_IslandSolverContactCostScale, "m_IslandSolverContactCostScale");
    transfer.Transfer(m_IslandSolverJointCostScale, "m_IslandSolverJointCostScale");
    transfer.Transfer(m_IslandSolverBodiesPerJob, "m_IslandSolverBodiesPerJob");
    transfer.Transfer(m_IslandSolverContactsPerJob, "m_IslandSolverContactsPerJob");
}

Physics2DSettings::Physics2DSettings(MemLabelId label, ObjectCreationMode mode)
    : GlobalGameManager(label, mode)
    , m_LayerCollisionMatrix(label)
{
    // Fills only this object. The shared tuning and the physics manager learn nothing of it until
    // Reset or AwakeFromLoad runs.
    SetDefaults();
}

void Physics2DSettings::SetDefaults()
{
    m_DefaultMaterial = PPtr<PhysicsMaterial2D>();
    m_Gravity = Vector2f(0.0f, -9.81f);
    m_VelocityIterations = 8;
    m_PositionIterations = 3;
    m_VelocityThreshold = 1.0f;
    m_MaxLinearCorrection = 0.2f;
    // In degrees, like the rotation speed and the angular sleep tolerance below; PushTuning turns
    // these 8 into about 0.14 radians.
    m_MaxAngularCorrection = 8.0f;
    m_MaxTranslationSpeed = 100.0f;
    m_MaxRotationSpeed = 360.0f;
    m_DefaultContactOffset = 0.01f;
    m_BaumgarteScale = 0.2f;
    m_BaumgarteTimeOfImpactScale = 0.75f;
    m_TimeToSleep = 0.5f;
    m_LinearSleepTolerance = 0.01f;
    m_AngularSleepTolerance = 2.0f;
    m_QueriesHitTriggers = true;
    m_QueriesStartInColliders = true;
    m_CallbacksOnDisable = true;
    m_ReuseCollisionCallbacks = false;
    // Off for new settings, while data of stored version 3 or lower turns it on in Transfer.
    m_AutoSyncTransforms = false;
    m_AutoSimulation = true;
    m_JobOptions = PhysicsJobOptions2D();
    // The resize leaves the entries undefined, so the fill has to follow. All bits set means that
    // each layer collides with every other.
    m_LayerCollisionMatrix.resize_uninitialized(kLayerCount);
    std::fill(m_LayerCollisionMatrix.begin(), m_LayerCollisionMatrix.end(), kAllLayers);
}

template<class TransferFunction>
void Physics2DSettings::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Goes together with the StoredVersionAtMost(3) test further down: 4 is the first version that
    // stores m_AutoSyncTransforms.
    if constexpr (requires { transfer.DeclareVersion(4); })
        transfer.DeclareVersion(4);
    // The order of the calls from here on is the order of the stored fields, so moving or
    // inserting one changes the stored form.
    transfer.Transfer(m_Gravity, "m_Gravity", kVector2fMetaFlags);
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_VelocityIterations, "m_VelocityIterations");
    transfer.Transfer(m_PositionIterations, "m_PositionIterations");
    transfer.Transfer(m_VelocityThreshold, "m_VelocityThreshold");
    transfer.Transfer(m_MaxLinearCorrection, "m_MaxLinearCorrection");
    transfer.Transfer(m_MaxAngularCorrection, "m_MaxAngularCorrection");
    transfer.Transfer(m_MaxTranslationSpeed, "m_MaxTranslationSpeed");
    transfer.Transfer(m_MaxRotationSpeed, "m_MaxRotationSpeed");
    transfer.Transfer(m_BaumgarteScale, "m_BaumgarteScale");
    transfer.Transfer(m_BaumgarteTimeOfImpactScale, "m_BaumgarteTimeOfImpactScale");
    transfer.Transfer(m_TimeToSleep, "m_TimeToSleep");
    transfer.Transfer(m_LinearSleepTolerance, "m_LinearSleepTolerance");
    transfer.Transfer(m_AngularSleepTolerance, "m_AngularSleepTolerance");
    transfer.Transfer(m_DefaultContactOffset, "m_DefaultContactOffset");
    transfer.Transfer(m_JobOptions, "m_JobOptions", kJobOptionsMetaFlags);
    transfer.Align();
    transfer.Transfer(m_AutoSimulation, "m_AutoSimulation");
    transfer.Transfer(m_QueriesHitTriggers, "m_QueriesHitTriggers");
    transfer.Transfer(m_QueriesStartInColliders, "m_QueriesStartInColliders");
    transfer.Transfer(m_CallbacksOnDisable, "m_CallbacksOnDisable");
    transfer.Transfer(m_ReuseCollisionCallbacks, "m_ReuseCollisionCallbacks");
    // Data from before the field existed loads with automatic sync on.
    if constexpr (requires { transfer.StoredVersionAtMost(3); })
        if (transfer.StoredVersionAtMost(3))
            m_AutoSyncTransforms = true;
    // Has to come after the version test: a value found in the data then overrides the default set
    // there, and without one that default stands.
    transfer.Transfer(m_AutoSyncTransforms, "m_AutoSyncTransforms");
    transfer.Align();
    // May come back shorter than kLayerCount; CheckConsistency fills it up after a load.
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix", kLayerMatrixMetaFlags);
}

void Physics2DSettings::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Physics2DSettings::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void Physics2DSettings::CheckConsistency()
{
    Super::CheckConsistency();
    // The job counts are walked as one plain array, so a new count is clamped only if Counts() and
    // kCountCount cover it.
    int32_t* counts = m_JobOptions.Counts();
    for (int i = 0; i < PhysicsJobOptions2D::kCountCount; ++i)
        counts[i] = std::clamp<int32_t>(counts[i], 1, 1000000);
    // Raised to at least one iteration; there is no upper limit here.
    m_VelocityIterations = std::max<int32_t>(m_VelocityIterations, 1);
    m_PositionIterations = std::max<int32_t>(m_PositionIterations, 1);
    // The low bounds lie above zero, so a stored 0, negative number or NaN ends up as 0.0001.
    ClampFloat(m_VelocityThreshold, 0.0001f, 1000000.0f);
    ClampFloat(m_MaxLinearCorrection, 0.0001f, 1000000.0f);
    ClampFloat(m_MaxAngularCorrection, 0.0001f, 1000000.0f);
    ClampFloat(m_MaxTranslationSpeed, 0.0001f, 1000000.0f);
    ClampFloat(m_MaxRotationSpeed, 0.0001f, 1000000.0f);
    ClampFloat(m_DefaultContactOffset, 0.0001f, 1.0f);
    ClampFloat(m_BaumgarteScale, 0.0001f, 1000000.0f);
    ClampFloat(m_BaumgarteTimeOfImpactScale, 0.0001f, 1000000.0f);
    ClampFloat(m_TimeToSleep, 0.0001f, 1000000.0f);
    ClampFloat(m_LinearSleepTolerance, 0.0001f, 1000000.0f);
    ClampFloat(m_AngularSleepTolerance, 0.0001f, 1000000.0f);
    CompleteLayerMatrix();
}

void Physics2DSettings::CompleteLayerMatrix()
{
    // A stored matrix shorter than the layer count: the missing layers collide with everything.
    const size_t stored = m_LayerCollisionMatrix.size();
    // A matrix that is long enough is left as it is, surplus entries included.
    if (stored >= size_t(kLayerCount))
        return;
    m_LayerCollisionMatrix.resize_uninitialized(kLayerCount);
    // Only the new tail is written: with 8 stored masks, entries 0 to 7 keep their values and the
    // fill starts at 8.
    std::fill(m_LayerCollisionMatrix.begin() + stored, m_LayerCollisionMatrix.end(), kAllLayers);
}

void Physics2DSettings::Reset()
{
    Super::Reset();
    SetDefaults();
    // Readers of the tuning see the defaults at once, without waiting for a load.
    PushTuning();
}

void Physics2DSettings::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Comes before anything is passed on, so that neither the manager nor the tuning gets an
    // unclamped stored value.
    CheckConsistency();
    // The manager may not exist yet; the settings then reach only the tuning.
    if (PhysicsManager2D* manager = GetPhysicsManager2D())
        manager->SetGravity(m_Gravity);
    PushTuning();
    if (PhysicsManager2D* manager = GetPhysicsManager2D())
        manager->SetVelocityThreshold(m_VelocityThreshold);
}

void Physics2DSettings::PushTuning() const
{
    PhysicsTuning2D& t = s_Tuning;
    t.contactOffset = m_DefaultContactOffset;
    t.velocityThreshold = m_VelocityThreshold;
    t.maxLinearCorrection = m_MaxLinearCorrection;
    // The tuning's angles are in radians, so this conversion must not be repeated by its readers.
    t.maxAngularCorrection = m_MaxAngularCorrection * kDegreesToRadians;
    t.maxTranslation = m_MaxTranslationSpeed;
    // The squares are derived here, next to their sources, so the pairs cannot drift apart: a
    // speed of 100 gives 10000, and 360 degrees give about 6.283 and 39.48.
    t.maxTranslationSquared = m_MaxTranslationSpeed * m_MaxTranslationSpeed;
    t.maxRotation = m_MaxRotationSpeed * kDegreesToRadians;
    t.maxRotationSquared = t.maxRotation * t.maxRotation;
    t.baumgarteScale = m_BaumgarteScale;
    t.baumgarteTimeOfImpactScale = m_BaumgarteTimeOfImpactScale;
    t.timeToSleep = m_TimeToSleep;
    t.linearSleepTolerance = m_LinearSleepTolerance;
    t.angularSleepTolerance = m_AngularSleepTolerance * kDegreesToRadians;
    t.jobOptions = m_JobOptions;
}

bool Physics2DSettings::GetIgnoreLayerCollision(int layerA, int layerB) const
{
    if (layerA < 0 || layerA >= kLayerCount || layerB < 0 || layerB >= kLayerCount)
    {
        ErrorStringMsg("Failed GetIgnoreLayerCollision : layer numbers must be between 0 and %d", kLayerCount - 1);
        // Invalid layers are reported and count as "not ignored", the same answer as for a pair
        // that collides.
        return false;
    }
    // A cleared bit means the pair is ignored: with mask 0xFFFFFFFB for layerA and layerB = 2, the
    // test bit is 4, the result 0 and the answer true. Only layerA's mask is read, so asking the
    // other way round gives the same answer only if both masks agree.
    return (GetLayerCollisionMask(layerA) & (1u << layerB)) == 0;
}

uint32_t Physics2DSettings::GetLayerCollisionMask(int layer) const
{
    // Entries past a short matrix (not yet completed by a load) read as all-ones.
    if (layer < 0 || size_t(layer) >= m_LayerCollisionMatrix.size())
        return kAllLayers;
    return m_LayerCollisionMatrix[size_t(layer)];
}

void Physics2DSettings::SetLayerCollisionMask(int layer, uint32_t mask)
{
    // An invalid layer is dropped without a message.
    if (layer < 0 || layer >= kLayerCount)
        return;
    // Makes sure the entry exists before the write, even if the matrix is still short.
    CompleteLayerMatrix();
    // Changes this layer's mask alone; to keep the matrix symmetric, the caller has to set the
    // matching bit in the other layers' masks too.
    m_LayerCollisionMatrix[size_t(layer)] = mask;
}
