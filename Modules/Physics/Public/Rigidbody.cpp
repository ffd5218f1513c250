/*
 * Keeps one dynamic kit actor in step with a component's serialized settings, its Transform and
 * its place in a physics scene. AwakeFromLoad drives the life cycle: Create builds the actor, or
 * rebuilds it when scene membership changes, then the setters push loaded fields onto it and the
 * Transform supplies the pose. ReleaseActor undoes this and cleans up the colliders whose shapes
 * sat on the actor. Setters for stored settings such as mass and drag finish pending physics jobs,
 * store the value and pass it on if an actor exists, so Create can apply it later. Velocities live
 * on the actor alone, so setting them without one has no effect.
 */
#include "Modules/Physics/Public/Rigidbody.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Rigidbody, kClassRigidbody)
IMPLEMENT_OBJECT_SERIALIZE(Rigidbody)

namespace
{
physx::PxVec3 ToPx(const Vector3f& v) { return physx::PxVec3(v.x, v.y, v.z); }
physx::PxQuat ToPx(const Quaternionf& q) { return physx::PxQuat(q.x, q.y, q.z, q.w); }
Vector3f FromPx(const physx::PxVec3& v) { return Vector3f(v.x, v.y, v.z); }
Quaternionf FromPx(const physx::PxQuat& q) { return Quaternionf(q.x, q.y, q.z, q.w); }

// Called before actor state is changed, so that pending physics jobs do not run alongside the
// change. Does nothing when there is no manager.
void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}

void AutoSync()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->AutoSyncTransforms();
}

// One bad component rejects the whole vector: (1, NaN, 0) gives false, and the callers then leave
// the actor untouched.
bool Finite(const Vector3f& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

constexpr const char* kKinematicContinuousWarning = "Kinematic body only supports Speculative Continuous collision detection";

// Sends "ForceRecreateCollider" to the object and everything below it.
void BroadcastRecreateColliders(Transform& t)
{
    if (GameObject* go = t.GetGameObjectPtr())
    {
        MessageData data;
        go->SendMessageAny(kForceRecreateColliderMessage, data);
    }
    // The walk does not stop at a child with a body of its own, so colliders belonging to nested
    // bodies get the message too.
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        if (Transform* child = t.GetChildChecked(i))
            BroadcastRecreateColliders(*child);
}
} // namespace

// Does nothing if CleanupBeforeDestroy has already released the actor. Colliders are not recreated
// this late.
Rigidbody::~Rigidbody() { ReleaseActor(false); }

template<class TransferFunction>
void Rigidbody::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    // Transfer functions without DeclareVersion still compile, because the call is dropped for
    // them at compile time.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_Drag, "m_Drag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_UseGravity, "m_UseGravity");
    transfer.Transfer(m_IsKinematic, "m_IsKinematic");
    transfer.Transfer(m_Interpolate, "m_Interpolate");
    // Two bools and a one-byte enum value come just before, so the stream is realigned ahead of
    // the 32-bit fields. Moving this call or reordering the fields changes the serialized layout.
    transfer.Align();
    transfer.Transfer(m_Constraints, "m_Constraints");
    transfer.Transfer(m_CollisionDetection, "m_CollisionDetection");
}

// Needs a game object that has a Transform, since the result is dereferenced without a test.
Transform& Rigidbody::OwnTransform() const { return *GetGameObject().QueryComponent<Transform>(); }

void Rigidbody::CheckConsistency()
{
    // The negated comparison also catches NaN, which std::min would not reliably do. Thus 0, -5
    // and NaN become 1e-7, and 5e9 becomes 1e9.
    m_Mass = !(m_Mass >= 1e-7f) ? 1e-7f : std::min(m_Mass, 1e9f);
    if (m_Interpolate > kExtrapolate)
        m_Interpolate = kNoInterpolation;
    if (m_CollisionDetection < 0 || m_CollisionDetection > 3)
        m_CollisionDetection = 0;
    // 126 keeps the six axis bits that the velocity setters test: 2, 4 and 8 for movement, 16, 32
    // and 64 for rotation. A loaded 129 becomes 0.
    m_Constraints &= 126;
}

void Rigidbody::Reset()
{
    Super::Reset();
    m_Mass = 1.0f;
    m_Drag = 0.0f;
    m_AngularDrag = 0.05f;
    m_UseGravity = true;
    m_IsKinematic = false;
    m_Interpolate = kNoInterpolation;
    m_Constraints = 0;
    m_CollisionDetection = 0;
}

// ---- the actor ----

void Rigidbody::ApplyContinuousFlags()
{
    // Bullet's continuous detection is per body and not split into sweep and speculative kinds.
    (void)m_CollisionDetection;
}

// Makes sure an actor exists with the wanted scene membership. A change of membership builds a new
// actor instead of moving the old one. With addToScene set, the body must have a game object,
// because the scene is looked up through it.
void Rigidbody::Create(bool addToScene)
{
    if (m_Actor != nullptr && m_InScene == addToScene)
        return;
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    if (physics == nullptr)
        return;
    CompleteJobs();
    physx::PxRigidDynamic* actor = physics->createRigidDynamic(physx::PxTransform());
    actor->userData = this;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // With no earlier actor, the serialized fields are the source. The pose is left at its default
    // here, and AwakeFromLoad sets it afterwards for an active body.
    if (m_Actor == nullptr)
    {
        actor->setMass(m_Mass);
        actor->setLinearDamping(m_Drag);
        actor->setAngularDamping(m_AngularDrag);
        actor->setGravityDisabled(!m_UseGravity);
        actor->setKinematic(m_IsKinematic);
        actor->setMaxAngularVelocity(manager != nullptr ? manager->GetDefaultMaxAngularSpeed() : 50.0f);
        m_InScene = addToScene;
        m_Actor = actor;
    }
    else
    {
        // The new actor takes the old one's motion and settings.
        const physx::PxRigidDynamic& old = *m_Actor;
        actor->setGlobalPose(old.getGlobalPose());
        actor->setMass(old.getMass());
        actor->setLinearDamping(old.getLinearDamping());
        actor->setAngularDamping(old.getAngularDamping());
        actor->setGravityDisabled(old.isGravityDisabled());
        actor->setKinematic(old.isKinematic());
        actor->setMaxAngularVelocity(old.getMaxAngularVelocity());
        // Read out before ReleaseActor, which releases the actor that `old` refers to.
        const physx::PxVec3 linear = old.getLinearVelocity(), angular = old.getAngularVelocity();
        ReleaseActor(true);
        // Set after ReleaseActor, because that call clears both m_InScene and m_Actor.
        m_InScene = addToScene;
        m_Actor = actor;
        actor->setLinearVelocity(linear);
        actor->setAngularVelocity(angular);
    }
    ApplyContinuousFlags();
    if (addToScene)
    {
        m_PhysicsScene = PhysicsManager::GetPhysicsSceneForGameObject(GetGameObject());
        if (m_PhysicsScene != nullptr && m_PhysicsScene->GetKitScene() != nullptr)
        {
            m_PhysicsScene->GetKitScene()->addActor(*m_Actor);
            m_PhysicsScene->AddBody(*this);
        }
        else
        {
            // Without a usable scene the actor is kept outside it. Leaving m_InScene false means
            // that a later Create(true) tries again instead of returning early.
            m_PhysicsScene = nullptr;
            m_InScene = false;
        }
    }
    // Runs last because it depends on m_InScene and m_PhysicsScene, which are settled just above.
    UpdateInterpolationRegistration();
}

// Takes the actor out of its scene and releases it, after cleaning up the colliders whose shapes
// it held. With reattach set, those colliders are then created again with this body passed as the
// one to ignore.
void Rigidbody::ReleaseActor(bool reattach)
{
    if (m_Actor == nullptr)
        return;
    CompleteJobs();
    // The colliders are gathered before any Cleanup, so that shapes leaving the actor cannot upset
    // the walk by index. The list also serves the reattach step, when the actor is gone.
    std::vector<Collider*> colliders;
    for (physx::PxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
        if (physx::PxShape* shape = m_Actor->getShape(i))
            if (shape->userData != nullptr)
                colliders.push_back(static_cast<Collider*>(shape->userData));
    for (Collider* c : colliders)
        c->Cleanup();
    // The scene must drop its references while m_PhysicsScene is still set and before the actor is
    // released.
    if (m_PhysicsScene != nullptr)
    {
        m_PhysicsScene->RemoveBody(*this);
        m_PhysicsScene->RemoveInterpolatedBody(*this);
    }
    m_Actor->release();
    m_Actor = nullptr;
    m_InScene = false;
    m_PhysicsScene = nullptr;
    // RemoveInterpolatedBody has run by now, so the flag must follow. Otherwise
    // UpdateInterpolationRegistration would see no change and skip registering the next actor.
    m_HasInterpolationRecord = false;
    if (reattach)
        for (Collider* c : colliders)
            c->RecreateIgnoring(this);
}

// Compares what the settings ask for with what is registered, and acts on a difference only, so
// repeated calls do not register twice. Kinematic bodies and bodies outside a scene are not
// registered.
void Rigidbody::UpdateInterpolationRegistration()
{
    const bool wanted = m_Interpolate != kNoInterpolation && m_InScene && m_PhysicsScene != nullptr && !m_IsKinematic;
    if (wanted == m_HasInterpolationRecord)
        return;
    if (wanted)
    {
        // A fresh record starts with reset set to true, so no previous pose survives from an
        // earlier registration.
        m_InterpolationRecord = InterpolationRecord();
        m_PhysicsScene->AddInterpolatedBody(*this);
    }
    else if (m_PhysicsScene != nullptr)
        m_PhysicsScene->RemoveInterpolatedBody(*this);
    m_HasInterpolationRecord = wanted;
}

void Rigidbody::SyncPoseFromTransform()
{
    if (m_Actor == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    OwnTransform().GetPositionAndRotation(position, rotation);
    const physx::PxTransform pose(ToPx(position), ToPx(rotation));
    // A kinematic body gets the pose both as its target and as its actual pose, so an older target
    // cannot pull it away again.
    if (m_IsKinematic)
    {
        m_Actor->setKinematicTarget(pose);
        m_KinematicTargetFromTransform = true;
    }
    m_Actor->setGlobalPose(pose);
}

void Rigidbody::UpdateDepthBucket()
{
    if (m_InScene && m_PhysicsScene != nullptr)
        m_PhysicsScene->MoveBodyToDepthBucket(*this);
}

// Stores the nearest ancestor's body, or null if there is none. The search starts at the parent,
// so a body does not find itself, and `exclude` lets a caller look past one particular body.
void Rigidbody::FindParentBody(Rigidbody* exclude)
{
    m_ParentBody = nullptr;
    for (Transform* t = OwnTransform().GetParent(); t != nullptr; t = t->GetParent())
        if (GameObject* go = t->GetGameObjectPtr())
            if (Rigidbody* body = go->QueryComponent<Rigidbody>(); body != nullptr && body != exclude)
            {
                m_ParentBody = body;
                return;
            }
}

// Brings the actor in line with the loaded fields and the active state. Tracking is switched
// first, then the actor is created, and settings, pose, colliders and parent follow, since they
// need the actor in place.
void Rigidbody::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    const bool active = GetGameObjectPtr() != nullptr && IsActiveInHierarchy();
    if (active && !m_TransformTracked)
    {
        PhysicsManager::SetBodyTransformTracking(*this, true);
        m_TransformTracked = true;
    }
    else if (!active && m_TransformTracked)
    {
        PhysicsManager::SetBodyTransformTracking(*this, false);
        m_TransformTracked = false;
    }
    // Noted before Create, because afterwards a new actor cannot be told from one that was there
    // already.
    const bool hadActor = m_Actor != nullptr;
    Create(active);
    if (m_Actor == nullptr)
        return;
    // Create returns early when the actor already fits, so newly loaded fields would not reach it
    // without these calls. SetIsKinematic compares against the actor, so passing the body's own
    // field still takes effect.
    if ((mode & 1) == 0)
    {
        SetIsKinematic(m_IsKinematic);
        SetMass(m_Mass);
        SetDrag(m_Drag);
        SetAngularDrag(m_AngularDrag);
        SetUseGravity(m_UseGravity);
    }
    UpdateInterpolationRegistration();
    if (active)
        SyncPoseFromTransform();
    if (!m_IsKinematic)
        m_KinematicTargetFromTransform = false;
    // Colliders already awake move onto the new actor.
    if (active && (!hadActor || (mode & kActivateAwakeFromLoad) != 0))
        BroadcastRecreateColliders(OwnTransform());
    // The search is skipped while a parent is known. Deactivate clears the pointer, so the next
    // activation looks again.
    if (GetGameObjectPtr() != nullptr && m_ParentBody == nullptr)
        FindParentBody(nullptr);
    UpdateDepthBucket();
}

void Rigidbody::SupportedMessagesDidChange(uint32_t mask)
{
    // Turning stay tracking on is the one trigger change made here. A mask without the bit does
    // not switch it off.
    if ((mask & SupportedMessageBit(kTriggerStayMessage)) != 0 && m_PhysicsScene != nullptr)
        m_PhysicsScene->TrackStaysForBody(*this);
    if (m_Actor == nullptr)
        return;
    for (physx::PxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
    {
        physx::PxShape* shape = m_Actor->getShape(i);
        physx::PxFilterData simulation = shape->getSimulationFilterData();
        // The low byte of word0 is kept and the bits above it are replaced. With word0 at 0x305
        // and event bits 0x400, the result is 0x405.
        simulation.word0 = (simulation.word0 & 0xFF) | Collider::ContactEventBits(mask);
        shape->setSimulationFilterData(simulation);
    }
}

void Rigidbody::Deactivate(int mode)
{
    // Must come before Create(false), which releases the actor and with it clears m_PhysicsScene.
    if (m_PhysicsScene != nullptr)
        m_PhysicsScene->ForgetBodyTriggerPairs(*this);
    if (m_TransformTracked)
    {
        PhysicsManager::SetBodyTransformTracking(*this, false);
        m_TransformTracked = false;
    }
    m_ParentBody = nullptr;
    // Rebuilds the actor outside the scene, carrying over its motion and settings. If it is
    // already outside, Create returns at once.
    if (mode != 2)
        Create(false);
    Super::Deactivate(mode);
}

void Rigidbody::CleanupBeforeDestroy()
{
    if (m_TransformTracked && GetGameObjectPtr() != nullptr)
    {
        PhysicsManager::SetBodyTransformTracking(*this, false);
        m_TransformTracked = false;
    }
    // The colliders left behind stand on their own (or on the next body up).
    ReleaseActor(GetGameObjectPtr() != nullptr);
    Super::CleanupBeforeDestroy();
}

// ---- mass ----

void Rigidbody::UpdateMassDistribution()
{
    // The kit derives inertia from the shapes for the mass it is given.
    if (m_Actor != nullptr)
        m_Actor->setMass(m_Mass);
}

void Rigidbody::SetMass(float mass)
{
    CompleteJobs();
    // Same limits as CheckConsistency, so scripts and loaded data obey one range. The clamped
    // value is what GetMass returns.
    m_Mass = !(mass >= 1e-7f) ? 1e-7f : std::min(mass, 1e9f);
    UpdateMassDistribution();
}

// ---- settings ----

Vector3f Rigidbody::GetVelocity() const { return m_Actor != nullptr ? FromPx(m_Actor->getLinearVelocity()) : Vector3f(0, 0, 0); }

// Velocity along frozen axes is dropped before it reaches the actor. With constraints 6 (2 and 4),
// setting (3, 4, 5) gives (0, 0, 5).
void Rigidbody::SetVelocity(const Vector3f& v)
{
    CompleteJobs();
    if (m_Actor == nullptr || !Finite(v))
        return;
    Vector3f masked = v;
    if (m_Constraints & 2)
        masked.x = 0;
    if (m_Constraints & 4)
        masked.y = 0;
    if (m_Constraints & 8)
        masked.z = 0;
    m_Actor->setLinearVelocity(ToPx(masked));
}

Vector3f Rigidbody::GetAngularVelocity() const { return m_Actor != nullptr ? FromPx(m_Actor->getAngularVelocity()) : Vector3f(0, 0, 0); }

// Works as SetVelocity does, with the rotation bits: constraints 112 (16, 32 and 64) turn any
// finite input into zero.
void Rigidbody::SetAngularVelocity(const Vector3f& v)
{
    CompleteJobs();
    if (m_Actor == nullptr || !Finite(v))
        return;
    Vector3f masked = v;
    if (m_Constraints & 16)
        masked.x = 0;
    if (m_Constraints & 32)
        masked.y = 0;
    if (m_Constraints & 64)
        masked.z = 0;
    m_Actor->setAngularVelocity(ToPx(masked));
}

// The actor's value wins while there is one; the field answers otherwise.
float Rigidbody::GetDrag() const { return m_Actor != nullptr ? m_Actor->getLinearDamping() : m_Drag; }

void Rigidbody::SetDrag(float drag)
{
    CompleteJobs();
    m_Drag = drag;
    if (m_Actor != nullptr)
        m_Actor->setLinearDamping(drag);
}

float Rigidbody::GetAngularDrag() const { return m_Actor != nullptr ? m_Actor->getAngularDamping() : m_AngularDrag; }

void Rigidbody::SetAngularDrag(float drag)
{
    CompleteJobs();
    m_AngularDrag = drag;
    if (m_Actor != nullptr)
        m_Actor->setAngularDamping(drag);
}

void Rigidbody::SetUseGravity(bool use)
{
    CompleteJobs();
    // Wakes a body when gravity goes from off to on, as a sleeping one would otherwise hang in
    // place. The test needs the old m_UseGravity, so the field is updated last.
    if (use && !m_UseGravity)
        WakeUp();
    if (m_Actor != nullptr)
        m_Actor->setGravityDisabled(!use);
    m_UseGravity = use;
}

void Rigidbody::SetIsKinematic(bool kinematic)
{
    CompleteJobs();
    m_IsKinematic = kinematic;
    // The comparison is with the actor and not with m_IsKinematic, which was just overwritten and
    // may have held the new value all along, as it does when AwakeFromLoad calls this.
    if (m_Actor == nullptr || m_Actor->isKinematic() == kinematic)
        return;
    if (kinematic && (m_CollisionDetection == 1 || m_CollisionDetection == 2))
        WarningStringObject(kKinematicContinuousWarning, this);
    m_Actor->setKinematic(kinematic);
    // Reads m_IsKinematic, so the field must already be updated: turning kinematic ends the
    // interpolation record, and turning dynamic may start one.
    UpdateInterpolationRegistration();
    UpdateMassDistribution();
    m_IsKinematic = m_Actor->isKinematic();
    m_KinematicTargetFromTransform = kinematic;
    // WakeUp ignores kinematic actors, so it can work here only after setKinematic(false).
    if (!m_IsKinematic)
        WakeUp();
}

void Rigidbody::SetCollisionDetectionMode(int mode)
{
    CompleteJobs();
    if (mode < 0 || mode > 3)
        mode = 0;
    // Modes 1 and 2 fall back to 3 on a kinematic body. This comes before the equality test, so
    // asking for 1 twice warns twice but updates the shapes at most once.
    if ((mode == 1 || mode == 2) && m_IsKinematic)
    {
        WarningStringObject(kKinematicContinuousWarning, this);
        mode = 3;
    }
    if (mode == m_CollisionDetection)
        return;
    m_CollisionDetection = mode;
    ApplyContinuousFlags();
    if (m_Actor != nullptr)
        for (physx::PxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
            if (Collider* c = static_cast<Collider*>(m_Actor->getShape(i)->userData))
                c->SetCollisionDetectionBits(mode);
}

void Rigidbody::SetDetectCollisions(bool detect)
{
    CompleteJobs();
    if (detect == m_DetectCollisions)
        return;
    m_DetectCollisions = detect;
    // The collider call takes the opposite sense, hence the negation. Shapes without a collider in
    // userData are skipped.
    if (m_Actor != nullptr)
        for (physx::PxU32 i = 0; i < m_Actor->getNbShapes(); ++i)
            if (Collider* c = static_cast<Collider*>(m_Actor->getShape(i)->userData))
                c->SetBodyCollisionsDisabled(!detect);
    WakeUp();
}

void Rigidbody::SetConstraints(int bits)
{
    CompleteJobs();
    bits &= 126;
    if (bits == m_Constraints)
        return;
    // Non-zero when an axis is being freed, so a sleeping body can start to move along it. Going
    // from 14 to 6 leaves 14 & ~6 = 8 and wakes it; going from 6 to 14 leaves 0 and does not.
    if ((m_Constraints & ~bits) != 0)
        WakeUp();
    // Stored before the velocities are set again below, because those setters mask with
    // m_Constraints.
    m_Constraints = bits;
    UpdateMassDistribution();
    // Frozen axes lose their motion at once.
    SetVelocity(GetVelocity());
    SetAngularVelocity(GetAngularVelocity());
}

void Rigidbody::SetInterpolation(int mode)
{
    // The range is tested on the int before narrowing; otherwise 257 would wrap to 1 and pass as a
    // valid mode. Values such as -1 or 5 give kNoInterpolation.
    m_Interpolate = uint8_t(mode >= 0 && mode <= kExtrapolate ? mode : kNoInterpolation);
    UpdateInterpolationRegistration();
}

float Rigidbody::GetMaxAngularVelocity() const { return m_Actor != nullptr ? m_Actor->getMaxAngularVelocity() : 7.0f; }

// Negative, NaN and infinite values are ignored. The limit is held by the actor alone, so it is
// lost without one, while Create copies it when it rebuilds.
void Rigidbody::SetMaxAngularVelocity(float value)
{
    CompleteJobs();
    if (m_Actor != nullptr && value >= 0 && std::isfinite(value))
        m_Actor->setMaxAngularVelocity(value);
}

// ---- poses and forces ----

Vector3f Rigidbody::GetPosition() const
{
    // Lets the manager sync Transform changes first, so that the pose read below can reflect them.
    AutoSync();
    return m_Actor != nullptr ? FromPx(m_Actor->getGlobalPose().p) : Vector3f(0, 0, 0);
}

Quaternionf Rigidbody::GetRotation() const
{
    AutoSync();
    return m_Actor != nullptr ? FromPx(m_Actor->getGlobalPose().q) : Quaternionf(0, 0, 0, 1);
}

// A kinematic body that is not teleported gets a target for the step to move it to. Otherwise the
// actor jumps at once, and its interpolation record is marked for reset so the old position is not
// kept as the previous one.
void Rigidbody::SetPosition(const Vector3f& p, bool teleport, bool fromTransform)
{
    CompleteJobs();
    if (m_Actor == nullptr || !Finite(p))
        return;
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.p = ToPx(p);
    if (m_IsKinematic && !teleport)
    {
        m_Actor->setKinematicTarget(pose);
        m_KinematicTargetFromTransform = fromTransform;
        return;
    }
    m_Actor->setGlobalPose(pose);
    if (m_HasInterpolationRecord)
        m_InterpolationRecord.reset = true;
}

void Rigidbody::SetRotation(const Quaternionf& q, bool teleport, bool fromTransform)
{
    CompleteJobs();
    if (m_Actor == nullptr)
        return;
    physx::PxTransform pose = m_Actor->getGlobalPose();
    // Normalised because a pose needs a unit quaternion; the actor's position is kept.
    pose.q = ToPx(NormalizeSafe(q));
    if (m_IsKinematic && !teleport)
    {
        m_Actor->setKinematicTarget(pose);
        m_KinematicTargetFromTransform = fromTransform;
        return;
    }
    m_Actor->setGlobalPose(pose);
    if (m_HasInterpolationRecord)
        m_InterpolationRecord.reset = true;
}

// Unlike SetPosition, this leaves the interpolation record alone when it moves a dynamic body, so
// its previous pose stays valid. A kinematic target set here is marked as not coming from the
// Transform.
void Rigidbody::MovePosition(const Vector3f& p)
{
    CompleteJobs();
    if (m_Actor == nullptr || !Finite(p))
        return;
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.p = ToPx(p);
    if (m_IsKinematic)
    {
        m_Actor->setKinematicTarget(pose);
        m_KinematicTargetFromTransform = false;
    }
    else
        m_Actor->setGlobalPose(pose);
}

void Rigidbody::MoveRotation(const Quaternionf& q)
{
    CompleteJobs();
    if (m_Actor == nullptr)
        return;
    physx::PxTransform pose = m_Actor->getGlobalPose();
    pose.q = ToPx(NormalizeSafe(q));
    if (m_IsKinematic)
    {
        m_Actor->setKinematicTarget(pose);
        m_KinematicTargetFromTransform = false;
    }
    else
        m_Actor->setGlobalPose(pose);
}

// The kit takes a force (flag 0) or an impulse (flag 1), so the two modes that ignore mass are
// multiplied by it first. With mass 2, a kVelocityChange of (0, 3, 0) becomes an impulse of (0, 6,
// 0), which changes the speed by 3.
void Rigidbody::AddForce(const Vector3f& force, int mode)
{
    CompleteJobs();
    if (m_Actor == nullptr || !Finite(force))
        return;
    switch (mode)
    {
    case kImpulse:
        m_Actor->addForce(ToPx(force), 1);
        break;
    case kVelocityChange:
        m_Actor->addForce(ToPx(force * m_Mass), 1);
        break;
    case kAcceleration:
        m_Actor->addForce(ToPx(force * m_Mass), 0);
        break;
    // Takes kForce and also any number that is not a ForceMode, such as 3.
    default:
        m_Actor->addForce(ToPx(force), 0);
        break;
    }
}

void Rigidbody::AddForceAtPosition(const Vector3f& force, const Vector3f& position, int mode)
{
    CompleteJobs();
    AutoSync();
    if (m_Actor == nullptr)
        return;
    const bool impulse = mode == kImpulse || mode == kVelocityChange;
    // Same mass scaling as in AddForce: with mass 4, a kAcceleration of (1, 0, 0) is applied as a
    // force of (4, 0, 0).
    const Vector3f scaled = mode == kVelocityChange || mode == kAcceleration ? force * m_Mass : force;
    m_Actor->addForceAtPosition(ToPx(scaled), ToPx(position), impulse ? 1 : 0);
}

// Example: force 10, radius 5, blast at the origin, body at (3, 0, 0), modifier 4. The direction
// runs from (0, -4, 0), giving (0.6, 0.8, 0); the distance is 3, so the fall-off is 0.4 and the
// push is (2.4, 3.2, 0).
void Rigidbody::AddExplosionForce(float force, const Vector3f& position, float radius, float upwardsModifier, int mode)
{
    CompleteJobs();
    AutoSync();
    if (m_Actor == nullptr || !std::isfinite(force) || !Finite(position))
        return;
    const Vector3f centre = FromPx(m_Actor->getGlobalPose().p);
    // The blast seems to come from below by the modifier, so that it lifts.
    const Vector3f origin = position - Vector3f(0.0f, upwardsModifier, 0.0f);
    Vector3f away = centre - origin;
    // Measured from the real blast point, not the lowered one, so the modifier tilts the push
    // without weakening it.
    const float distance = Magnitude(centre - position);
    if (radius > 0.0f && distance > radius)
        return;
    const float length = Magnitude(away);
    // A body right at the origin of the push has no direction to go, so it is sent straight up
    // instead of dividing by zero.
    away = length > 1e-6f ? away / length : Vector3f(0, 1, 0);
    const float falloff = radius > 0.0f ? 1.0f - distance / radius : 1.0f;
    AddForceAtPosition(away * (force * falloff), centre, mode);
}

bool Rigidbody::IsSleeping() const { return m_Actor == nullptr || m_Actor->isSleeping(); }

void Rigidbody::WakeUp()
{
    // Requests for a body outside a scene or a kinematic one are dropped, so callers need not
    // check first.
    if (m_Actor != nullptr && m_Actor->getScene() != nullptr && !m_Actor->isKinematic())
        m_Actor->wakeUp();
}

void Rigidbody::Sleep()
{
    CompleteJobs();
    if (m_Actor != nullptr)
        m_Actor->putToSleep();
}

// Carries position and rotation over in one pose, following the same split between target and jump
// as SetPosition. Kinematic bodies are flagged in both cases as having been placed by their
// Transform.
void Rigidbody::TransformChanged(bool teleport)
{
    if (m_Actor == nullptr)
        return;
    Vector3f position;
    Quaternionf rotation;
    OwnTransform().GetPositionAndRotation(position, rotation);
    const physx::PxTransform pose(ToPx(position), ToPx(rotation));
    if (m_IsKinematic && !teleport)
    {
        m_Actor->setKinematicTarget(pose);
        m_KinematicTargetFromTransform = true;
        return;
    }
    if (m_IsKinematic)
        m_KinematicTargetFromTransform = true;
    m_Actor->setGlobalPose(pose);
    if (m_HasInterpolationRecord)
        m_InterpolationRecord.reset = true;
}
