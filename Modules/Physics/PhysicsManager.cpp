/*
 * Starts and stops the physics kit, owns the table of physics scenes, stores the project's physics
 * settings, and carries Transform changes over to bodies and colliders. The settings belong to the
 * manager object, while scenes, tracking counts and change systems sit in a separate runtime state
 * that outlives it. InitializePhysics has to run before the settings guarded by IsKitStarted can
 * be changed. Tracked Transforms gather change bits, which SyncTransforms later turns into new
 * body and collider poses, or DiscardTransformChanges drops. ShutdownPhysics takes everything
 * apart in dependency order, with the kit's foundation last.
 */
#include "Modules/Physics/PhysicsManager.h"

#include "Modules/Physics/DeferredWarning.h"
#include "Modules/Physics/PhysicMaterial.h"

#include <climits>
#include <cmath>
#include <algorithm>
#include <map>
#include <vector>

#include "Modules/Physics/FastCooker.h"
#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/PhysicsModule.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/Collision.h"
#include "Modules/Physics/Public/Joint.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Core/Callbacks/GlobalCallbacks.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Transform/TransformChangeDispatch.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"
#include "Runtime/Serialize/FieldRename.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"

// Start-up and shutdown hang on the class, not on an instance, so the kit can be running before a
// manager object is constructed; the constructor checks for that.
IMPLEMENT_OBJECT_CLASS(PhysicsManager, kClassPhysicsManager)
IMPLEMENT_OBJECT_SERIALIZE(PhysicsManager)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassPhysicsManager, &PhysicsManager::InitializePhysics, nullptr, &PhysicsManager::ShutdownPhysics)

namespace
{
// Lives outside the manager object: from class start-up to clean-up.
struct PhysicsRuntimeState
{
    // The table owns its scenes through raw pointers: DestroyPhysicsScene deletes one,
    // ShutdownPhysics the rest.
    std::map<int32_t, PhysicsScene*> scenes;
    // Transform tracking: tracked colliders per GameObject instance ID, and the change
    // systems that collect the moves of colliders and bodies.
    std::map<int32_t, int> tracked;
    TransformChangeSystemHandle colliderScaleSystem = kInvalidTransformChangeSystemHandle;
    TransformChangeSystemHandle colliderMoveSystem = kInvalidTransformChangeSystemHandle;
    TransformChangeSystemHandle bodyPositionSystem = kInvalidTransformChangeSystemHandle;
    TransformChangeSystemHandle bodyRotationSystem = kInvalidTransformChangeSystemHandle;
    TransformChangeSystemHandle bodyAnimationSystem = kInvalidTransformChangeSystemHandle;
    TransformHierarchyChangeSystemHandle colliderHierarchySystem = kInvalidTransformHierarchyChangeSystemHandle;
    TransformHierarchyChangeSystemHandle bodyHierarchySystem = kInvalidTransformHierarchyChangeSystemHandle;
    // -1 matches no scene, because handles count up from 0.
    int32_t defaultSceneHandle = -1;
    int32_t nextHandle = 0;
};

// Never destroyed: the engine's cleanup releases the scenes, and a program that
// exits without it keeps them reachable instead of freeing the table under them.
PhysicsRuntimeState& GetPhysicsRuntimeState()
{
    static PhysicsRuntimeState* state = new PhysicsRuntimeState();
    return *state;
}

int32_t ClampIterations(int32_t value)
{
    // Keeps the count within 1 to 255: 0 and -4 become 1, 6 stays 6, and 300 becomes 255.
    return value < 2 ? 1 : value > 255 ? 255 : value;
}

void OnSceneUnloaded(int32_t)
{
    // Safe to reach after shutdown as well, since the callee returns at once when the kit is not
    // running.
    PhysicsManager::RecreateEmptyKitScenes();
}

int32_t NewScene()
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    // Handles are not reused: if scenes 0 and 1 exist and 1 is destroyed, the next one gets 2, so
    // an old handle cannot come to mean a newer scene. Shutdown leaves the counter alone for the
    // same effect across a restart.
    const int32_t handle = state.nextHandle++;
    auto* scene = new PhysicsScene(handle);
    scene->CreateKitScene();
    state.scenes[handle] = scene;
    return handle;
}
} // namespace

PhysicsManager* GetPhysicsManagerPtr()
{
    Object* o = ManagerInstanceAt(kPhysicsManager);
    // The slot's type is checked before the cast, so callers get null both for an empty slot and
    // for an object of another class, and have to test for it.
    return o != nullptr && o->Is(PhysicsManager::GetTypeStatic()) ? static_cast<PhysicsManager*>(o) : nullptr;
}

PhysicsManager::PhysicsManager(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
    // Writes the fields directly and so works before the kit starts, when setters such as
    // SetSleepThreshold would ignore the call.
    SetDefaults();
    if (IsKitStarted())
    {
        ApplyDefaultMaterial();
        m_InterpolationEnabled = true;
    }
}

// The pending fences are stored in this object, so their jobs are waited for before the list goes
// away.
PhysicsManager::~PhysicsManager() { CompletePendingJobs(); }

// Every default but the contact generation, auto-simulation, callback reuse and
// maximum angular speed, which only Reset (or the member defaults) set.
void PhysicsManager::SetDefaults()
{
    m_Gravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_BounceThreshold = 2.0f;
    m_SleepThreshold = 0.005f;
    m_DefaultContactOffset = 0.01f;
    m_DefaultSolverIterations = 6;
    m_DefaultSolverVelocityIterations = 1;
    m_QueriesHitBackfaces = false;
    m_QueriesHitTriggers = true;
    m_EnableAdaptiveForce = false;
    m_ClothInterCollisionDistance = 0.1f;
    m_ClothInterCollisionStiffness = 0.2f;
    // One word per layer with all 32 bits set, which makes each pair of layers collide.
    SetLayerCollisionMatrixForLoad(std::vector<uint32_t>(kLayerCount, 0xFFFFFFFFu));
    m_AutoSyncTransforms = false;
    m_ClothInterCollisionSettingsToggle = false;
    m_ClothGravity = Vector3f(0.0f, -9.81f, 0.0f);
    m_ContactPairsMode = 0;
    m_BroadphaseType = 0;
    m_WorldBounds = AABB(Vector3f(0, 0, 0), Vector3f(250, 250, 250));
    m_WorldSubdivisions = 8;
    m_FrictionType = 0;
    m_EnableEnhancedDeterminism = false;
    m_EnableUnifiedHeightmaps = true;
}

void PhysicsManager::Reset()
{
    Super::Reset();
    // Without a running kit, the settings below keep their current values.
    if (!IsKitStarted())
        return;
    SetDefaults();
    m_ContactsGeneration = 1;
    m_AutoSimulation = true;
    m_ReuseCollisionCallbacks = false;
    m_DefaultMaterial = PPtr<PhysicMaterial>();
    ApplyDefaultMaterial();
}

template<class TransferFunction>
void PhysicsManager::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // The requires tests let one template serve transfer types with and without versioning; a type
    // that lacks the call compiles to nothing here, and the version branches below work the same
    // way.
    if constexpr (requires { transfer.DeclareVersion(13); })
        transfer.DeclareVersion(13);
    transfer.Transfer(m_Gravity, "m_Gravity");
    transfer.Transfer(m_DefaultMaterial, "m_DefaultMaterial");
    transfer.Transfer(m_BounceThreshold, "m_BounceThreshold");
    if constexpr (TransferFunction::IsReading())
    {
        // Read into temporaries and applied through the setters only when present.
        float sleep = NAN, offset = NAN;
        // NaN and INT_MIN mark a value the data did not contain. A stored iteration count of 0
        // goes through the setter and becomes 1, while a missing key leaves the field as it was.
        // Because those setters need a running kit, reading before start-up leaves these four
        // fields unchanged.
        int32_t iterations = INT_MIN, velocityIterations = INT_MIN;
        transfer.Transfer(sleep, "m_SleepThreshold");
        transfer.Transfer(offset, "m_DefaultContactOffset");
        transfer.Transfer(iterations, "m_DefaultSolverIterations");
        transfer.Transfer(velocityIterations, "m_DefaultSolverVelocityIterations");
        if (!std::isnan(sleep))
            SetSleepThreshold(sleep);
        if (!std::isnan(offset))
            SetDefaultContactOffset(offset);
        if (iterations != INT_MIN)
            SetDefaultSolverIterations(iterations);
        if (velocityIterations != INT_MIN)
            SetDefaultSolverVelocityIterations(velocityIterations);
    }
    else
    {
        // Writing needs no absence markers, so the fields are passed straight through under the
        // same four keys.
        transfer.Transfer(m_SleepThreshold, "m_SleepThreshold");
        transfer.Transfer(m_DefaultContactOffset, "m_DefaultContactOffset");
        transfer.Transfer(m_DefaultSolverIterations, "m_DefaultSolverIterations");
        transfer.Transfer(m_DefaultSolverVelocityIterations, "m_DefaultSolverVelocityIterations");
    }
    transfer.Transfer(m_QueriesHitBackfaces, "m_QueriesHitBackfaces");
    bool readTriggersUnderOldName = false;
    if constexpr (requires { transfer.StoredVersionIs(1); })
        readTriggersUnderOldName = transfer.StoredVersionIs(1);
    // Only the key depends on the version; both names fill the same field.
    transfer.Transfer(m_QueriesHitTriggers, readTriggersUnderOldName ? "m_RaycastsHitTriggers" : "m_QueriesHitTriggers");
    transfer.Transfer(m_EnableAdaptiveForce, "m_EnableAdaptiveForce");
    transfer.Align();
    transfer.Transfer(m_ClothInterCollisionDistance, "m_ClothInterCollisionDistance");
    transfer.Transfer(m_ClothInterCollisionStiffness, "m_ClothInterCollisionStiffness");
    bool pcmInsteadOfGeneration = false;
    if constexpr (requires { transfer.StoredVersionIs(3); })
        pcmInsteadOfGeneration = transfer.StoredVersionIs(3);
    if (pcmInsteadOfGeneration)
    {
        // Version 3 stored a switch in place of the generation.
        bool pcm = false;
        transfer.Transfer(pcm, "m_EnablePCM");
        // The old switch maps onto the newer number: true gives 1, the same value Reset uses, and
        // false gives 0.
        m_ContactsGeneration = pcm ? 1 : 0;
    }
    else
        transfer.Transfer(m_ContactsGeneration, "m_ContactsGeneration");
    transfer.Align();
    transfer.Transfer(m_LayerCollisionMatrix, "m_LayerCollisionMatrix");
    transfer.Align();
    transfer.Transfer(m_AutoSimulation, "m_AutoSimulation");
    // The value is set before the transfer below, so data of version 7 or older that lacks the key
    // ends up with syncing on, and a key that is present still overrides it.
    if constexpr (requires { transfer.StoredVersionAtMost(7); })
        if (transfer.StoredVersionAtMost(7))
            m_AutoSyncTransforms = true; // older data synced always
    transfer.Transfer(m_AutoSyncTransforms, "m_AutoSyncTransforms");
    transfer.Transfer(m_ReuseCollisionCallbacks, "m_ReuseCollisionCallbacks");
    transfer.Transfer(m_ClothInterCollisionSettingsToggle, "m_ClothInterCollisionSettingsToggle");
    transfer.Align();
    transfer.Transfer(m_ClothGravity, "m_ClothGravity");
    transfer.Transfer(m_ContactPairsMode, "m_ContactPairsMode");
    transfer.Transfer(m_BroadphaseType, "m_BroadphaseType");
    transfer.Transfer(m_WorldBounds, "m_WorldBounds");
    transfer.Transfer(m_WorldSubdivisions, "m_WorldSubdivisions");
    transfer.Transfer(m_FrictionType, "m_FrictionType");
    transfer.Transfer(m_EnableEnhancedDeterminism, "m_EnableEnhancedDeterminism");
    transfer.Transfer(m_EnableUnifiedHeightmaps, "m_EnableUnifiedHeightmaps");
    transfer.Align();
    const char* angularKey = "m_DefaultMaxAngularSpeed";
    if constexpr (requires { transfer.StoredVersionAtMost(10); })
    {
        // The early return makes this the last field by necessity: anything transferred after it
        // would be skipped for data of version 10 or older. New fields belong above this block.
        if (transfer.StoredVersionAtMost(10))
        {
            m_DefaultMaxAngularSpeed = 7.0f;
            return;
        }
        if (transfer.StoredVersionAtMost(12))
            angularKey = "m_DefaultMaxAngluarSpeed"; // as versions 11 and 12 spelt it
    }
    transfer.Transfer(m_DefaultMaxAngularSpeed, angularKey);
}

void PhysicsManager::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void PhysicsManager::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void PhysicsManager::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (!IsKitStarted())
        return;
    // Transfer writes gravity and the bounce threshold straight into the fields, so scenes that
    // already exist get them here.
    for (auto& [handle, scene] : GetPhysicsRuntimeState().scenes)
        if (physx::PxScene* kit = scene->GetKitScene())
        {
            kit->setGravity(physx::PxVec3(m_Gravity.x, m_Gravity.y, m_Gravity.z));
            kit->setBounceThresholdVelocity(m_BounceThreshold);
        }
    // The kit's first material is shared by the whole process, so only the registered manager may
    // write to it, not some other instance that happens to be loaded.
    if (GetPhysicsManagerPtr() == this)
        ApplyDefaultMaterial();
}

void PhysicsManager::CleanupBeforeDestroy()
{
    DiscardDeferredWarnings();
    Super::CleanupBeforeDestroy();
}

void PhysicsManager::SetClothInterCollisionDistance(float value)
{
    if (IsKitStarted() && value != m_ClothInterCollisionDistance)
        m_ClothInterCollisionDistance = value;
}

void PhysicsManager::SetClothInterCollisionStiffness(float value)
{
    if (IsKitStarted() && value != m_ClothInterCollisionStiffness)
        m_ClothInterCollisionStiffness = value;
}

void PhysicsManager::SetGravity(const Vector3f& gravity)
{
    // One infinite or NaN component rejects the whole vector, and the previous gravity stays in
    // force both in the field and in the scenes.
    if (!std::isfinite(gravity.x) || !std::isfinite(gravity.y) || !std::isfinite(gravity.z))
        return;
    m_Gravity = gravity;
    // Existing scenes hold their own copy of gravity, so storing the field alone would not change
    // them.
    for (auto& [handle, scene] : GetPhysicsRuntimeState().scenes)
        if (physx::PxScene* kit = scene->GetKitScene())
            kit->setGravity(physx::PxVec3(gravity.x, gravity.y, gravity.z));
}

void PhysicsManager::SetDefaultContactOffset(float value)
{
    if (!IsKitStarted())
        return;
    // The negated comparison also catches NaN along with zero and negative values; the old offset
    // is kept in each case.
    if (!(value > 0.0f))
    {
        ErrorString("The default contact offset must be greater than zero");
        return;
    }
    m_DefaultContactOffset = value;
}

void PhysicsManager::SetSleepThreshold(float value)
{
    if (IsKitStarted())
        m_SleepThreshold = value;
}

void PhysicsManager::SetDefaultSolverIterations(int32_t value)
{
    // Ignored until the kit runs, and clamped to 1 to 255 afterwards; Transfer relies on this to
    // bring loaded counts into range.
    if (IsKitStarted())
        m_DefaultSolverIterations = ClampIterations(value);
}

void PhysicsManager::SetDefaultSolverVelocityIterations(int32_t value)
{
    if (IsKitStarted())
        m_DefaultSolverVelocityIterations = ClampIterations(value);
}

bool PhysicsManager::GetReportKitErrors() const { return ::GetReportKitErrors(); }
void PhysicsManager::SetReportKitErrors(bool report) { ::SetReportKitErrors(report); }

std::vector<uint32_t> PhysicsManager::GetLayerCollisionMatrix() const
{
    // Returns a copy, so edits to the result do not reach the manager.
    return std::vector<uint32_t>(m_LayerCollisionMatrix.begin(), m_LayerCollisionMatrix.end());
}

void PhysicsManager::SetLayerCollisionMatrixForLoad(const std::vector<uint32_t>& words)
{
    // Replaces the whole matrix without checking its length. LayersCollide copes with both cases:
    // rows that are missing count as colliding, and words beyond the last layer are not read.
    m_LayerCollisionMatrix.clear();
    for (uint32_t w : words)
        m_LayerCollisionMatrix.push_back(w);
}

bool PhysicsManager::LayersCollide(int layer1, int layer2) const
{
    // A stored matrix may be shorter than 32 words: what it lacks collides.
    if (layer1 < 0 || layer1 >= kLayerCount || layer2 < 0 || layer2 >= kLayerCount || size_t(layer1) >= m_LayerCollisionMatrix.size())
        return true;
    // Word layer1 holds the row and bit layer2 the answer: for layers 3 and 5, word 3 is tested
    // against 1 << 5, which is 0x20. Only layer1's row is read, so swapping the arguments gives
    // the same answer only if both bits are set alike.
    return (m_LayerCollisionMatrix[size_t(layer1)] & (1u << layer2)) != 0;
}

bool PhysicsManager::GetIgnoreLayerCollision(int layer1, int layer2) const
{
    // Stricter than LayersCollide, which quietly treats a bad layer as colliding: here it is
    // reported, and the false returned means the pair is not ignored.
    if (layer1 < 0 || layer1 >= kLayerCount || layer2 < 0 || layer2 >= kLayerCount)
    {
        ErrorStringMsg("layer numbers must be between 0 and %d", kLayerCount - 1);
        return false;
    }
    return !LayersCollide(layer1, layer2);
}

Collider* ColliderFromFilterData(const physx::PxFilterData& data)
{
    // Joins the two halves written by WriteColliderToFilterData: word3 = 0x7F12 and word1 =
    // 0x34567890 give the address 0x7F1234567890. Two zero words give null.
    const uint64_t address = (uint64_t(data.word3) << 32) | uint64_t(data.word1);
    return reinterpret_cast<Collider*>(uintptr_t(address));
}

void WriteColliderToFilterData(const Collider* collider, physx::PxFilterData& data)
{
    // Must stay the mirror image of ColliderFromFilterData. Only word1 and word3 are written, so
    // whatever the other two hold is preserved. The words carry a bare address that does not keep
    // the collider alive, so they may be read back only while it exists.
    const uint64_t address = uint64_t(uintptr_t(collider));
    data.word1 = uint32_t(address);
    data.word3 = uint32_t(address >> 32);
}

bool PhysicsManager::IgnoresColliderPair(const physx::PxFilterData& a, const physx::PxFilterData& b) const
{
    const Collider* first = ColliderFromFilterData(a);
    const Collider* second = ColliderFromFilterData(b);
    // A side without a collider never causes the pair to be ignored. Only the first collider is
    // asked about the second, not the other way round.
    return first != nullptr && second != nullptr && first->IgnoresCollisionWith(second);
}

void PhysicsManager::ApplyDefaultMaterial()
{
    // Null here means the kit is not running or has no material yet, and there is nothing to
    // update.
    physx::PxMaterial* first = GetDefaultKitMaterial();
    if (first == nullptr)
        return;
    // The material writes its own clamped values into the kit's first material. Changes to that
    // material later come back here through PhysicMaterial::ValuesChanged.
    if (const PhysicMaterial* material = GetDefaultMaterial())
    {
        material->ApplyToDefaultMaterial();
        return;
    }
    // No default material is set: the kit's first material gets the stock values.
    first->setDynamicFriction(0.6f);
    // These repeat the values PhysicMaterial::Reset assigns, so clearing the default has the same
    // effect as naming a freshly reset material. Change both places together.
    first->setStaticFriction(0.6f);
    first->setRestitution(0.0f);
    first->setFrictionCombineMode(physx::PxCombineMode::eAVERAGE);
    first->setRestitutionCombineMode(physx::PxCombineMode::eAVERAGE);
}

PhysicMaterial* PhysicsManager::GetDefaultMaterial() const { return m_DefaultMaterial.Get(); }

void PhysicsManager::SetDefaultMaterial(int32_t materialInstanceID)
{
    // Takes effect at once; if the ID leads to no material, the kit's first material falls back to
    // the stock values.
    m_DefaultMaterial.SetInstanceID(materialInstanceID);
    ApplyDefaultMaterial();
}

void PhysicsManager::ReleaseKitMaterials()
{
    dynamic_array<Object*> live(kMemTempAlloc);
    // Clears each material's kit pointer, not just its reference. Shutdown needs this before the
    // kit is released, or a material destroyed later would call release on a dead object.
    // GetKitMaterial makes a new one on demand.
    Object::CollectObjectsOfType(PhysicMaterial::GetTypeStatic(), live, true);
    for (Object* o : live)
        static_cast<PhysicMaterial*>(o)->ReleaseKitMaterial();
}

// ---- scenes ----

int32_t PhysicsManager::CreatePhysicsScene() { return NewScene(); }

void PhysicsManager::DestroyPhysicsScene(int32_t handle)
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    auto it = state.scenes.find(handle);
    // An unknown handle is ignored, and so is the default scene, which
    // GetPhysicsSceneForGameObject falls back on and which only ShutdownPhysics removes.
    if (it == state.scenes.end() || handle == state.defaultSceneHandle)
        return;
    // What stands in the scene leaves it first, so that nothing points into it.
    dynamic_array<Object*> live(kMemTempAlloc);
    // Colliders are cleaned up before bodies are released, in the same order as in
    // ShutdownPhysics. Objects in other scenes are left alone.
    Object::CollectObjectsOfType(Collider::GetTypeStatic(), live, true);
    for (Object* o : live)
        if (static_cast<Collider*>(o)->GetPhysicsScene() == it->second)
            static_cast<Collider*>(o)->Cleanup();
    live.clear();
    Object::CollectObjectsOfType(Rigidbody::GetTypeStatic(), live, true);
    for (Object* o : live)
        if (static_cast<Rigidbody*>(o)->GetPhysicsScene() == it->second)
            static_cast<Rigidbody*>(o)->ReleaseActor(false);
    delete it->second;
    state.scenes.erase(it);
}

bool PhysicsManager::IsDefaultPhysicsScene(int32_t handle) const { return handle == GetPhysicsRuntimeState().defaultSceneHandle; }
int32_t PhysicsManager::GetDefaultPhysicsSceneHandle() const { return GetPhysicsRuntimeState().defaultSceneHandle; }

PhysicsScene* PhysicsManager::FindPhysicsScene(int32_t handle)
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    auto it = state.scenes.find(handle);
    // Uses find instead of the index operator, which would insert a null entry for an unknown
    // handle.
    return it == state.scenes.end() ? nullptr : it->second;
}

PhysicsScene* PhysicsManager::GetPhysicsSceneForGameObject(GameObject& gameObject)
{
    if (Transform* transform = gameObject.QueryComponent<Transform>())
        if (SedgeScene* scene = transform->GetScene())
            if (PhysicsScene* physics = FindPhysicsScene(scene->GetPhysicsScene()))
                return physics;
    // Reached when the object has no Transform, its Transform is in no scene, or that scene names
    // a handle that is not in the table. The result can still be null, since after shutdown the
    // default handle is -1 and the table is empty.
    return FindPhysicsScene(GetPhysicsRuntimeState().defaultSceneHandle);
}

physx::PxMaterial* PhysicsManager::GetDefaultKitMaterial()
{
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    physx::PxMaterial* first = nullptr;
    // Asks for one material starting at index 0. This is the default only because
    // InitializePhysics creates it before anything else can, so no other createMaterial call may
    // move ahead of that one.
    if (physics == nullptr || physics->getMaterials(&first, 1, 0) != 1)
        return nullptr;
    return first;
}

void PhysicsManager::AddPendingJob(const JobFence& fence)
{
    // Empty fences have nothing to wait for and would only lengthen the list.
    if (!fence.IsEmpty())
        m_PendingFences.push_back(fence);
}

void PhysicsManager::CompletePendingJobs()
{
    // Blocks until each stored job is done. SyncTransforms calls this before it moves bodies, and
    // the destructor before the list disappears.
    for (JobFence& fence : m_PendingFences)
        CompleteJobFence(fence);
    m_PendingFences.clear();
}

void PhysicsManager::RecreateEmptyKitScenes()
{
    if (!IsKitStarted())
        return;
    // Only the kit scene inside an empty PhysicsScene is made anew; the PhysicsScene object and
    // its handle stay the same. Scenes with content are skipped, because their actors belong to
    // the existing kit scene.
    for (auto& [handle, scene] : GetPhysicsRuntimeState().scenes)
        if (scene->IsKitSceneEmpty())
            scene->CreateKitScene();
}

// ---- transform tracking ----

namespace
{
uint64_t SystemBit(TransformChangeSystemHandle handle)
{
    // Handle 3 gives 8. An invalid handle gives 0, which adds nothing to a combined mask and makes
    // a later test against it false.
    return handle == kInvalidTransformChangeSystemHandle ? 0 : uint64_t(1) << handle;
}

Transform* TransformOf(const TransformAccess& a)
{
    return a.hierarchy->transforms[a.index];
}

// Instance IDs first: the handlers may re-create shapes and bodies.
std::vector<int32_t> GameObjectsOf(const TransformAccess* transforms, uint32_t count)
{
    std::vector<int32_t> objects;
    // Entries without a Transform or GameObject are left out, so the result may be shorter than
    // count.
    for (uint32_t i = 0; i < count; ++i)
        if (Transform* t = TransformOf(transforms[i]))
            if (GameObject* go = t->GetGameObjectPtr())
                objects.push_back(go->GetInstanceID());
    return objects;
}

void RegisterChangeSystems()
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    // The collider move handle stands for the whole set: once it is valid, later calls return
    // here, which makes the function cheap to call repeatedly. SyncTransforms and
    // DiscardTransformChanges use the same handle to tell whether tracking is running.
    if (dispatch == nullptr || state.colliderMoveSystem != kInvalidTransformChangeSystemHandle)
        return;
    // Scale has its own system, apart from position and rotation, so that SyncTransforms can tell
    // a collider whether it moved, was scaled, or both.
    state.colliderScaleSystem = dispatch->RegisterSystem("gColliderChangeHandle_S", kTransformChangeScaleMask);
    state.colliderMoveSystem = dispatch->RegisterSystem("gColliderChangeHandle_TR",
        kTransformChangePositionMask | kTransformChangeRotationMask);
    // Position and rotation are separate for bodies, since SyncTransforms picks a different body
    // call for each.
    state.bodyPositionSystem = dispatch->RegisterSystem("gBodyChangeHandleT", kTransformChangePositionMask);
    state.bodyRotationSystem = dispatch->RegisterSystem("gBodyChangeHandleR", kTransformChangeRotationMask);
    state.bodyAnimationSystem = dispatch->RegisterSystem("gBodyPhysisAnimationHandle", kTransformChangeAnimationMask);
    if (TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch())
    {
        state.colliderHierarchySystem = hierarchy->RegisterSystem("gColliderHierarchyChangeHandle",
            kHierarchyEventParentChanged, &PhysicsManager::OnColliderHierarchyChanged);
        state.bodyHierarchySystem = hierarchy->RegisterSystem("gRigidbodyHierarchyChangeHandle",
            kHierarchyEventParentChanged, &PhysicsManager::OnBodyHierarchyChanged);
    }
}

void UnregisterChangeSystems()
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    // Pointers to the state's fields, so the loop can reset each handle as well as unregister it.
    TransformChangeSystemHandle* systems[] = {&state.colliderScaleSystem, &state.colliderMoveSystem,
        &state.bodyPositionSystem, &state.bodyRotationSystem, &state.bodyAnimationSystem};
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    for (TransformChangeSystemHandle* h : systems)
    {
        // The handle is reset even if the dispatch is already gone, because RegisterChangeSystems
        // refuses to register again while the move handle still looks valid.
        if (dispatch != nullptr && *h != kInvalidTransformChangeSystemHandle)
            dispatch->UnregisterSystem(*h);
        *h = kInvalidTransformChangeSystemHandle;
    }
    TransformHierarchyChangeDispatch* hierarchy = GetTransformHierarchyChangeDispatch();
    for (TransformHierarchyChangeSystemHandle* h : {&state.colliderHierarchySystem, &state.bodyHierarchySystem})
    {
        if (hierarchy != nullptr && *h != kInvalidTransformHierarchyChangeSystemHandle)
            hierarchy->UnregisterSystem(*h);
        *h = kInvalidTransformHierarchyChangeSystemHandle;
    }
    // With the counts gone, a later request to stop tracking a collider finds no entry and returns
    // early. The clean-up of colliders in ShutdownPhysics runs after this point.
    state.tracked.clear();
}
} // namespace

namespace
{
// Either dispatch: the interest bit changes only when it differs.
template<class Dispatch, class Handle>
void SetInterest(Dispatch* dispatch, Transform& transform, Handle system, Handle invalid, bool interested)
{
    const TransformAccess a = transform.GetTransformAccess();
    // A missing dispatch, an unregistered system or a Transform without a GameObject turns the
    // call into a no-op, so callers need not check for these themselves.
    if (dispatch == nullptr || a.hierarchy == nullptr || system == invalid || transform.GetGameObjectPtr() == nullptr)
        return;
    if (dispatch->IsTransformInterested(*a.hierarchy, a.index, system) != interested)
        dispatch->SetTransformInterest(*a.hierarchy, a.index, system, interested);
}
} // namespace

void PhysicsManager::SetTransformInterest(Transform& transform, TransformChangeSystemHandle system, bool interested)
{
    // The constant is converted explicitly so that template deduction sees one Handle type for
    // both arguments.
    SetInterest(GetTransformChangeDispatch(), transform, system, TransformChangeSystemHandle(kInvalidTransformChangeSystemHandle), interested);
}

void PhysicsManager::SetHierarchyInterest(Transform& transform, TransformHierarchyChangeSystemHandle system, bool interested)
{
    SetInterest(GetTransformHierarchyChangeDispatch(), transform, system,
        TransformHierarchyChangeSystemHandle(kInvalidTransformHierarchyChangeSystemHandle), interested);
}

void PhysicsManager::SetColliderTransformTracking(Collider& collider, bool tracked)
{
    GameObject* go = collider.GetGameObjectPtr();
    if (go == nullptr)
        return;
    // Registration is tried again here because the dispatch may not have been available when
    // InitializePhysics ran.
    if (tracked)
        RegisterChangeSystems();
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    auto it = state.tracked.find(go->GetInstanceID());
    if (tracked)
    {
        // Interest belongs to the Transform, but a GameObject may carry several colliders, so they
        // are counted. With two colliders, the first sets the bits and makes the count 1, and the
        // second makes it 2. Untracking one brings it back to 1 and keeps the bits; untracking the
        // other removes the entry and clears them. Calls must therefore come in pairs.
        if (it != state.tracked.end())
        {
            ++it->second;
            return;
        }
        state.tracked.emplace(go->GetInstanceID(), 1);
    }
    else
    {
        // Untracking an object without an entry changes nothing, so the count cannot go below
        // zero.
        if (it == state.tracked.end())
            return;
        if (--it->second > 0)
            return;
        state.tracked.erase(it);
    }
    if (Transform* t = go->QueryComponent<Transform>())
    {
        SetTransformInterest(*t, state.colliderScaleSystem, tracked);
        SetTransformInterest(*t, state.colliderMoveSystem, tracked);
        SetHierarchyInterest(*t, state.colliderHierarchySystem, tracked);
    }
}

void PhysicsManager::SetBodyTransformTracking(Rigidbody& body, bool tracked)
{
    GameObject* go = body.GetGameObjectPtr();
    Transform* t = go != nullptr ? go->QueryComponent<Transform>() : nullptr;
    if (t == nullptr)
        return;
    if (tracked)
        RegisterChangeSystems();
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    // Unlike colliders, bodies are not counted: the last call decides the state of all the bits.
    for (TransformChangeSystemHandle h : {state.bodyPositionSystem, state.bodyRotationSystem, state.bodyAnimationSystem})
        SetTransformInterest(*t, h, tracked);
    SetHierarchyInterest(*t, state.bodyHierarchySystem, tracked);
}

int PhysicsManager::GetTransformTrackingCount(Transform& transform)
{
    GameObject* go = transform.GetGameObjectPtr();
    if (go == nullptr)
        return 0;
    auto& tracked = GetPhysicsRuntimeState().tracked;
    auto it = tracked.find(go->GetInstanceID());
    return it == tracked.end() ? 0 : it->second;
}

// Colliders move to the body now above them (or off the one that is not); a
// re-created shape already has the current pose, so its pending moves go.
void PhysicsManager::OnColliderHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    // Covers the two collider systems only, so pending moves of a body on the same Transform
    // survive the clearing below.
    const uint64_t pending = SystemBit(state.colliderScaleSystem) | SystemBit(state.colliderMoveSystem);
    for (int32_t id : GameObjectsOf(transforms, count))
    {
        // The ID is resolved afresh because handling an earlier object may have destroyed this
        // one.
        Object* o = Object::IDToPointer(id);
        if (o == nullptr)
            continue;
        GameObject& go = *static_cast<GameObject*>(o);
        bool recreated = false;
        for (int i = 0; i < go.GetComponentCount(); ++i)
        {
            Sedge::Component* c = go.GetComponentPtrAtIndex(i);
            // The loop goes on after a hit, since each collider on the object has to check its own
            // body.
            if (c != nullptr && c->Is<Collider>() && static_cast<Collider*>(c)->ReattachIfBodyChanged())
                recreated = true;
        }
        // If no collider changed body, the shapes were not rebuilt and their pending moves still
        // have to be applied by SyncTransforms.
        if (!recreated)
            continue;
        if (Transform* t = go.QueryComponent<Transform>())
        {
            const TransformAccess a = t->GetTransformAccess();
            if (a.hierarchy != nullptr)
                a.hierarchy->systemChanged[a.index] &= ~pending;
        }
    }
}

// Bodies find their parent body (and so their write-back order) again.
void PhysicsManager::OnBodyHierarchyChanged(const TransformAccess* transforms, uint32_t count)
{
    for (int32_t id : GameObjectsOf(transforms, count))
    {
        Object* o = Object::IDToPointer(id);
        if (o == nullptr)
            continue;
        GameObject& go = *static_cast<GameObject*>(o);
        for (int i = 0; i < go.GetComponentCount(); ++i)
        {
            Sedge::Component* c = go.GetComponentPtrAtIndex(i);
            if (c != nullptr && c->Is<Rigidbody>())
            {
                // The parent is looked up first, so the depth bucket is updated with the new
                // parent in place.
                static_cast<Rigidbody*>(c)->FindParentBody(nullptr);
                static_cast<Rigidbody*>(c)->UpdateDepthBucket();
            }
        }
    }
}

void PhysicsManager::AutoSyncTransforms()
{
    // Does nothing unless the project setting is on; code that needs current poses regardless
    // calls SyncTransforms itself.
    if (m_AutoSyncTransforms)
        SyncTransforms();
}

void PhysicsManager::SyncTransforms()
{
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || state.colliderMoveSystem == kInvalidTransformChangeSystemHandle)
        return;
    // Jobs handed to AddPendingJob have to finish before the poses below change under them.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
    dynamic_array<TransformAccess> changed(kMemTempAlloc);
    dynamic_array<uint64_t> masks(kMemTempAlloc);
    // Bodies first: the colliders on them are placed relative to their new pose.
    const uint64_t position = SystemBit(state.bodyPositionSystem);
    const uint64_t rotation = SystemBit(state.bodyRotationSystem);
    const uint64_t animation = SystemBit(state.bodyAnimationSystem);
    // Fills two parallel arrays: masks[i] tells which of the requested systems saw a change on
    // changed[i].
    dispatch->GetChangedTransformsAndMasks(position | rotation | animation, changed, masks);
    for (size_t i = 0; i < changed.size(); ++i)
    {
        Transform* transform = TransformOf(changed[i]);
        GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        Rigidbody* body = go != nullptr ? go->QueryComponent<Rigidbody>() : nullptr;
        // Interest can remain on a Transform whose object has no Rigidbody, and there is then
        // nothing to move.
        if (body == nullptr)
            continue;
        const uint64_t mask = masks[i];
        // An animated kinematic body is driven to its pose, not put there.
        const bool teleport = !((mask & animation) != 0 && body->GetIsKinematic());
        // With both bits set, a single call handles the full pose instead of two partial updates.
        // With only the animation bit set, none of the branches runs, as that bit merely
        // influences teleport.
        if ((mask & position) != 0 && (mask & rotation) != 0)
            body->TransformChanged(teleport);
        else if ((mask & position) != 0)
            body->SetPosition(transform->GetPosition(), teleport, true);
        else if ((mask & rotation) != 0)
            body->SetRotation(transform->GetRotation(), teleport, true);
    }
    const uint64_t moved = SystemBit(state.colliderMoveSystem);
    const uint64_t scaled = SystemBit(state.colliderScaleSystem);
    // The same arrays are used again for the collider systems, so nothing from the body pass may
    // be needed after this line.
    dispatch->GetChangedTransformsAndMasks(moved | scaled, changed, masks);
    for (size_t i = 0; i < changed.size(); ++i)
    {
        Transform* transform = TransformOf(changed[i]);
        GameObject* go = transform != nullptr ? transform->GetGameObjectPtr() : nullptr;
        // Objects without a tracking count are skipped even if their Transform still reports a
        // change.
        if (go == nullptr || state.tracked.count(go->GetInstanceID()) == 0)
            continue;
        // The change is recorded once per Transform, so it is passed on to each collider on the
        // object.
        for (int c = 0; c < go->GetComponentCount(); ++c)
        {
            Sedge::Component* component = go->GetComponentPtrAtIndex(c);
            if (component != nullptr && component->Is<Collider>())
                static_cast<Collider*>(component)->TransformChanged((masks[i] & moved) != 0, (masks[i] & scaled) != 0, false);
        }
    }
}

void PhysicsManager::DiscardTransformChanges()
{
    // Changes pending at this moment are dropped without reaching a body or collider, so edits
    // that must count need a SyncTransforms call beforehand.
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    TransformChangeDispatch* dispatch = GetTransformChangeDispatch();
    if (dispatch == nullptr || state.colliderMoveSystem == kInvalidTransformChangeSystemHandle)
        return;
    // One pass over the changed Transforms for the four systems: after a step every
    // body's Transform changed, and a pass a system walked them all four times.
    uint64_t mask = 0;
    for (TransformChangeSystemHandle handle :
        {state.colliderScaleSystem, state.colliderMoveSystem, state.bodyPositionSystem, state.bodyRotationSystem})
        if (handle < kMaxTransformChangeSystems)
            mask |= uint64_t(1) << handle;
    // The returned answer is not used; the call is made for its clearing effect.
    dispatch->AnyTransformChanged(mask); // visiting clears the systems' bits
}

void PhysicsManager::ReleaseCachedScriptObjects()
{
    ReleaseScriptCollisionCache();
}

// ---- start-up and shutdown ----

bool PhysicsManager::IsKitStarted() { return GetPhysicsKitHandles().physics != nullptr; }

void PhysicsManager::InitializePhysics()
{
    PhysicsKitHandles& handles = GetPhysicsKitHandles();
    // A second call while the kit is running changes nothing.
    if (handles.physics != nullptr)
        return;
    // Settings saved under older key names are mapped to the current ones. Two older names lead to
    // the velocity iteration count, so both need an entry.
    RegisterFieldRename("PhysicsManager", "m_BounceTreshold", "m_BounceThreshold");
    RegisterFieldRename("PhysicsManager", "m_SolverIterationCount", "m_DefaultSolverIterations");
    RegisterFieldRename("PhysicsManager", "m_SolverVelocityIterationCount", "m_DefaultSolverVelocityIterations");
    RegisterFieldRename("PhysicsManager", "m_SolverVelocityIterations", "m_DefaultSolverVelocityIterations");
    // The foundation comes first because physics and cooking are created from it. It receives
    // references to the allocator and error stream, which is why those live in the static handles
    // object and not on the stack.
    handles.foundation = physx::PxCreateFoundation(physx::PX_FOUNDATION_VERSION, handles.allocator, handles.errors);
    if (handles.foundation == nullptr)
    {
        ErrorString("Couldn't load physics");
        return;
    }
    // Debug and performance warnings are dropped at the source.
    handles.foundation->setErrorLevel(~physx::PxU32(physx::eDEBUG_WARNING | physx::ePERF_WARNING));
    handles.physics = physx::PxCreatePhysics(physx::PX_PHYSICS_VERSION, *handles.foundation, physx::PxTolerancesScale());
    if (handles.physics == nullptr)
    {
        ErrorString("Couldn't load physics");
        return;
    }
    if (!physx::PxInitExtensions(*handles.physics))
        ErrorString("PxInitExtensions failed!");
    // Cooking takes its tolerances from the physics object, which keeps cooked meshes consistent
    // with the simulation's scale.
    handles.cooking = physx::PxCreateCooking(physx::PX_PHYSICS_VERSION, *handles.foundation,
        physx::PxCookingParams(handles.physics->getTolerancesScale()));
    FastCooker::Create(handles.fastCooker, handles.foundation);
    // The kit's first material: the default of every collider without one.
    handles.physics->createMaterial(0.6f, 0.6f, 0.0f);

    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    // Needs the physics object, since NewScene builds a kit scene straight away. On the first
    // start the handle is 0; after a restart it is a higher number, so code should ask for the
    // default handle and not assume 0.
    state.defaultSceneHandle = NewScene();
    // ShutdownPhysics leaves this callback registered, so without the check a restart would add it
    // a second time.
    if (!GetGlobalCallbacks().sceneUnloaded.IsRegistered(&OnSceneUnloaded))
        GetGlobalCallbacks().sceneUnloaded.Register(&OnSceneUnloaded);
    InstallPlayerLoopHooks();
    RegisterPhysicsInterfaces();
    // Script handlers of the collision messages take a Collision made from the step's
    // record, those of the controller's hits a ControllerColliderHit.
    if (const TypeRecord* collision = FindTypeRecordByClassID(kClassCollision))
        for (MessageIdentifier* m : {&kCollisionEnterMessage, &kCollisionStayMessage, &kCollisionExitMessage})
            m->parameterClass = collision;
    kControllerColliderHitMessage.parameterClass = FindTypeRecordByClassID(kClassMonoObject);
    // Trigger handlers take the other Collider, joint-break handlers the force: without
    // a parameter type a script's OnTriggerEnter(Collider) was refused.
    if (const TypeRecord* collider = FindTypeRecordByClassID(kClassCollider))
        for (MessageIdentifier* m : {&kTriggerEnterMessage, &kTriggerStayMessage, &kTriggerExitMessage})
            m->parameterClass = collider;
    kJointBreakMessage.parameterClass = FindTypeRecordByClassID(kClassFloat);
    InstallCollisionMessageConverter();
    RegisterChangeSystems();
    if (!GetGlobalCallbacks().clearScriptingCaches.IsRegistered(&ReleaseCachedScriptObjects))
        GetGlobalCallbacks().clearScriptingCaches.Register(&ReleaseCachedScriptObjects);
    // Set last, so errors reported during the steps above reach the log even if the report flag is
    // off.
    SetPhysicsRuntimeInitialized(true);
}

void PhysicsManager::ShutdownPhysics()
{
    // Cleared first for the matching reason: errors raised during the teardown are logged whatever
    // the report flag says.
    SetPhysicsRuntimeInitialized(false);
    ReleaseCachedScriptObjects();
    RemovePlayerLoopHooks();
    UnregisterPhysicsInterfaces();
    PhysicsKitHandles& handles = GetPhysicsKitHandles();
    // Hooks and interfaces are already removed at this point; without a physics object only the
    // change systems are left to undo.
    if (handles.physics == nullptr)
    {
        UnregisterChangeSystems();
        return;
    }
    // Has to come before the physics object is released, while the materials' kit pointers are
    // still valid.
    ReleaseKitMaterials();
    UnregisterChangeSystems();
    // Components still alive let go of their kit objects and scenes first.
    dynamic_array<Object*> live(kMemTempAlloc);
    Object::CollectObjectsOfType(Sedge::Joint::GetTypeStatic(), live, true);
    // Joints go before colliders and bodies because a kit joint refers to the actors it connects.
    for (Object* o : live)
        static_cast<Sedge::Joint*>(o)->DestroyKitJoint();
    live.clear();
    Object::CollectObjectsOfType(Collider::GetTypeStatic(), live, true);
    for (Object* o : live)
        static_cast<Collider*>(o)->Cleanup();
    live.clear();
    Object::CollectObjectsOfType(Rigidbody::GetTypeStatic(), live, true);
    // Actors go while their scenes still exist; the scenes are deleted right after this loop.
    for (Object* o : live)
        static_cast<Rigidbody*>(o)->ReleaseActor(false);
    PhysicsRuntimeState& state = GetPhysicsRuntimeState();
    for (auto& [handle, scene] : state.scenes)
        delete scene;
    state.scenes.clear();
    // Makes default-scene lookups return null until the next start creates a new scene.
    state.defaultSceneHandle = -1;
    // From here on the order reverses start-up: extensions, cookers, physics, then the foundation
    // they were all built on.
    physx::PxCloseExtensions();
    FastCooker::Release(handles.fastCooker);
    if (handles.cooking != nullptr)
        handles.cooking->release();
    handles.cooking = nullptr;
    handles.physics->release();
    // Nulling the pointer makes IsKitStarted false, so guarded calls turn into no-ops and
    // InitializePhysics can start the kit again.
    handles.physics = nullptr;
    handles.foundation->release();
    handles.foundation = nullptr;
}
