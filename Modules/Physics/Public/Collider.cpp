/*
 * Gives a scene object a collision shape in the physics library and keeps that shape in step with
 * the object's transform, layer, material, trigger state and enabled state. A subclass passes its
 * geometry to CreateWithGeometry, which attaches the shape to the nearest active Rigidbody at or
 * above the object, or else to a static actor the collider owns. Most methods then work on m_Shape
 * and do little or nothing while it is null. Enabling, loading and body changes go through Cleanup
 * and Create, so the shape can be replaced at those points. Trigger pairs must be forgotten before
 * Cleanup, because Cleanup clears m_PhysicsScene.
 */
#include "Modules/Physics/Public/Collider.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <string>

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/RaycastHit.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectHelpers.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Collider, kClassCollider)
IMPLEMENT_OBJECT_SERIALIZE(Collider)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassCollider, &Collider::InitializeClass, nullptr, nullptr)

namespace
{
physx::PxVec3 ToPx(const Vector3f& v) { return physx::PxVec3(v.x, v.y, v.z); }
physx::PxQuat ToPx(const Quaternionf& q) { return physx::PxQuat(q.x, q.y, q.z, q.w); }
Vector3f FromPx(const physx::PxVec3& v) { return Vector3f(v.x, v.y, v.z); }
physx::PxTransform ToPx(const ShapeFrame& f) { return physx::PxTransform(ToPx(f.position), ToPx(f.rotation)); }

// Triangle meshes never meet each other; hulls meet everything.
bool IsMeshGeometry(const physx::PxShape& shape) { return shape.getGeometry().type == physx::PxGeometryType::eTRIANGLEMESH; }

// Waits for physics jobs still running, so that a shape is not detached or released while one of
// them may be using it. Does nothing when there is no manager.
void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}

void OnLayersChangedMessage(Object* receiver, int, MessageData&) { static_cast<Collider*>(receiver)->OnLayersChangedHandler(); }

// Calls Create directly, without the test for an existing shape that CreateIfActive makes.
// Inactive or disabled colliders ignore the message, so it never gives them a shape.
void OnForceRecreateMessage(Object* receiver, int, MessageData&)
{
    Collider& collider = *static_cast<Collider*>(receiver);
    if (collider.IsActiveInHierarchy() && collider.GetEnabled())
        collider.Create(nullptr);
}

bool FrameFinite(const ShapeFrame& f)
{
    return std::isfinite(f.position.x) && std::isfinite(f.position.y) && std::isfinite(f.position.z) && std::isfinite(f.rotation.x) &&
           std::isfinite(f.rotation.y) && std::isfinite(f.rotation.z) && std::isfinite(f.rotation.w);
}
} // namespace

// Both callbacks cast the receiver to Collider without a check, which holds because they are
// registered for this class's own type.
void Collider::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kLayersChanged, &OnLayersChangedMessage, nullptr);
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kForceRecreateColliderMessage, &OnForceRecreateMessage, nullptr);
}

// The default contact offset is read once, here. CreateShape later applies the stored member, not
// the manager's current default.
Collider::Collider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode)
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        m_ContactOffset = manager->GetDefaultContactOffset();
}

// Field order is the binary layout. The two optional fields depend on what the concrete type
// supports, so a type whose answer changes no longer reads data it wrote before. The final Align
// pads after the single-byte flags.
template<class TransferFunction>
void Collider::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if (SupportsMaterial())
        transfer.Transfer(m_Material, "m_Material");
    if (SupportsIsTrigger())
        transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_Enabled, "m_Enabled");
    transfer.Align();
}

// Stay is tested first because its mask contains the other one: 0x21C00 is 0x21400 plus 0x800.
// Both masks leave the low byte clear, since the callers combine the result with the layer number
// kept there.
physx::PxU32 Collider::ContactEventBits(uint32_t supportedMessages)
{
    if (supportedMessages & SupportedMessageBit(kCollisionStayMessage))
        return 0x21C00;
    if (supportedMessages & (SupportedMessageBit(kCollisionEnterMessage) | SupportedMessageBit(kCollisionExitMessage)))
        return 0x21400;
    return 0;
}

// ---- shape creation ----

physx::PxMaterial* Collider::ResolveKitMaterial() const
{
    // The assigned material wins only if it has a kit material; a missing asset or one without a
    // kit object falls back to the shared default.
    if (PhysicMaterial* material = m_Material.Get())
        if (physx::PxMaterial* own = material->GetKitMaterial())
            return own;
    return PhysicsManager::GetDefaultKitMaterial();
}

// Works from the hierarchy alone, not from the current shape, so comparing it with
// GetAttachedRigidbody shows whether the shape sits on the wrong body. Bodies on inactive objects
// are passed over and the climb goes on. A non-null ignore is treated as if that body did not
// exist.
Rigidbody* Collider::FindAttachedRigidbody(Rigidbody* ignore) const
{
    // The own object's body, else the first qualifying one up the hierarchy.
    for (Transform* t = &OwnTransform(); t != nullptr; t = t->GetParent())
    {
        GameObject* go = t->GetGameObjectPtr();
        if (go == nullptr)
            continue;
        Rigidbody* body = go->QueryComponent<Rigidbody>();
        if (body != nullptr && body != ignore && go->IsActiveInHierarchy())
            return body;
    }
    return nullptr;
}

Transform& Collider::OwnTransform() const
{
    return *GetGameObject().QueryComponent<Transform>();
}

Rigidbody* Collider::GetAttachedRigidbody() const
{
    // The actor's userData holds its Rigidbody. Static actors made by CreateWithGeometry store
    // null there, so a static collider answers null just like one without a shape.
    if (m_Shape == nullptr || m_Shape->getActor() == nullptr)
        return nullptr;
    return static_cast<Rigidbody*>(m_Shape->getActor()->userData);
}

// Creates the shape on the given actor and fills in its flags, filter records and offsets, but
// does not place it; the caller sets the pose. On false no shape was stored, and the actor is
// still the caller's to release or keep.
bool Collider::CreateShape(const physx::PxGeometry& geometry, physx::PxRigidActor& actor, int detectionMode, bool collisionsDisabled)
{
    // What the physics library cannot take never reaches it: the collider stays without a shape.
    if (!GeometryFits(geometry))
        return false;
    physx::PxMaterial* material = ResolveKitMaterial();
    physx::PxShape* shape =
        material != nullptr ? actor.createShape(geometry, *material, physx::eSIMULATION_SHAPE | physx::eSCENE_QUERY_SHAPE | 8u) : nullptr;
    if (shape == nullptr)
    {
        ErrorStringObject("Could not create shape for collider. Maybe you are attaching too many shapes to rigidbody?", this);
        return false;
    }
    // Must come before the calls below, which all work through m_Shape.
    SetShape(shape);
    shape->userData = this;
    RefreshShapeFlags();

    GameObject& go = GetGameObject();
    uint32_t messages = go.GetSupportedMessages();
    // Contacts on a body's shape also matter to scripts on the body's object, so the messages of
    // both objects are merged.
    if (Rigidbody* body = static_cast<Rigidbody*>(actor.userData))
        messages |= body->GetGameObject().GetSupportedMessages();
    physx::PxFilterData simulation;
    // Low byte is the layer, the bits above are contact events: layer 8 with a stay handler gives
    // 0x21C00 | 0x08 = 0x21C08.
    simulation.word0 = (go.GetLayer() & 0xFF) | ContactEventBits(messages);
    WriteColliderToFilterData(this, simulation);
    simulation.word2 = (IsMeshGeometry(*shape) ? physx::PxU32(kFilterMeshShape) : 0u) |
                       physx::PxU32(actor.getType() == physx::PxActorType::eRIGID_DYNAMIC ? kFilterDynamicActor : kFilterStaticActor);
    physx::PxFilterData query;
    query.word0 = simulation.word0;
    WriteColliderToFilterData(this, query);
    shape->setSimulationFilterData(simulation);
    shape->setQueryFilterData(query);
    shape->setRestOffset(0.0f);
    shape->setContactOffset(m_ContactOffset);
    // These two read the stored record, change their own bits of word2 and write it back, so they
    // have to run after setSimulationFilterData or it would overwrite them.
    SetBodyCollisionsDisabled(collisionsDisabled);
    SetCollisionDetectionBits(detectionMode);
    return true;
}

bool Collider::GeometryFits(const physx::PxGeometry& geometry) const
{
    if (geometry.isValidForShape())
        return true;
    WarningStringObject(std::string(GetClassName()) +
                            " leaves out a shape the physics cannot take: a size or scale that is not above 0, not finite, or reaches "
                            "past 10^7.",
                        this);
    return false;
}

// Geometry that is refused leaves the shape with its previous geometry, and the caller gets false.
bool Collider::SetShapeGeometry(const physx::PxGeometry& geometry)
{
    if (m_Shape == nullptr || !GeometryFits(geometry))
        return false;
    m_Shape->setGeometry(geometry);
    return true;
}

// Derives the flags from m_IsTrigger, the actor type and the geometry, so it has to run again
// whenever one of them changes. Both branches keep scene queries on.
void Collider::RefreshShapeFlags()
{
    if (m_Shape == nullptr)
        return;
    physx::PxU32 flags = m_Shape->getFlags();
    // PhysX does not accept a shape that is both trigger and simulation shape, so the old bits are
    // cleared first and the result is set in one call.
    if (m_IsTrigger)
        flags = (flags & ~7u) | physx::eSCENE_QUERY_SHAPE | physx::eTRIGGER_SHAPE;
    else
    {
        flags = (flags & ~physx::PxU32(physx::eTRIGGER_SHAPE)) | physx::eSCENE_QUERY_SHAPE | physx::eSIMULATION_SHAPE;
        physx::PxRigidActor* actor = m_Shape->getActor();
        // A moving body cannot simulate a triangle mesh: it only answers queries then.
        if (actor != nullptr && actor->getType() == physx::PxActorType::eRIGID_DYNAMIC && !actor->isKinematic() && IsMeshGeometry(*m_Shape))
            flags &= ~physx::PxU32(physx::eSIMULATION_SHAPE);
    }
    if (flags != m_Shape->getFlags())
        m_Shape->setFlags(flags);
}

// Builds the shape on a body's actor or on a new static actor. Any failure leaves m_Shape null.
// Only the static path sets m_StaticActor, which is how Cleanup later knows who owns the actor.
void Collider::CreateWithGeometry(const physx::PxGeometry& geometry, Rigidbody* ignore)
{
    m_PhysicsScene = PhysicsManager::GetPhysicsSceneForGameObject(GetGameObject());
    if (Rigidbody* body = FindAttachedRigidbody(ignore))
    {
        // The body may not have its actor yet, so it is asked to create it before GetActor.
        body->Create(true);
        physx::PxRigidActor* actor = body->GetActor();
        if (actor == nullptr)
        {
            ErrorStringObject("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?", this);
            return;
        }
        if (!CreateShape(geometry, *actor, body->GetCollisionDetectionMode(), !body->GetDetectCollisions()))
            return;
        ShapeFrame local;
        // If the local pose is not finite, the error is logged there and the shape keeps the pose
        // it was created with.
        if (CalculateLocalMatrix(body->GetGameObject().QueryComponent<Transform>() ? *body->GetGameObject().QueryComponent<Transform>() : OwnTransform(), local))
            m_Shape->setLocalPose(ToPx(local));
        body->UpdateMassDistribution();
        return;
    }
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    physx::PxRigidStatic* actor = physics != nullptr ? physics->createRigidStatic(physx::PxTransform()) : nullptr;
    if (actor == nullptr || m_PhysicsScene == nullptr || m_PhysicsScene->GetKitScene() == nullptr)
    {
        // The actor can exist while the scene does not; it belongs to nobody yet, so it is
        // released here.
        if (actor != nullptr)
            actor->release();
        ErrorStringObject("Could not create actor. Maybe you are using too many colliders or rigidbodies in your scene?", this);
        return;
    }
    actor->userData = nullptr;
    if (!CreateShape(geometry, *actor, 0, false))
    {
        actor->release();
        return;
    }
    m_StaticActor = actor;
    // The actor was created at the identity pose. Placing it before addActor keeps it from
    // entering the scene at the origin.
    UpdateStaticActorPose();
    m_PhysicsScene->GetKitScene()->addActor(*actor);
    // The event bits were already set by CreateShape; this call also starts stay tracking in the
    // scene when the object handles trigger stays.
    SupportedMessagesDidChange(GetGameObject().GetSupportedMessages());
}

void Collider::Cleanup()
{
    if (m_Shape != nullptr)
    {
        CompleteJobs();
        // A static actor belongs to this collider and is released whole. A body's actor belongs to
        // the body and may carry other shapes, so only this shape is detached.
        if (m_StaticActor != nullptr)
            m_StaticActor->release(); // takes the shape with it
        else if (physx::PxRigidActor* actor = m_Shape->getActor())
            actor->detachShape(*m_Shape);
        m_StaticActor = nullptr;
        SetShape(nullptr);
    }
    // Cleared even if there was no shape. Anything that needs the scene, such as
    // ForgetColliderTriggerPairs, has to run before Cleanup.
    m_PhysicsScene = nullptr;
}

// Only replaces an existing shape. A collider without one, for instance because its geometry was
// refused, is left to CreateIfActive.
void Collider::Recreate()
{
    if (m_Shape == nullptr)
        return;
    Cleanup();
    Create(nullptr);
}

void Collider::CreateIfActive()
{
    if (m_Shape == nullptr && IsActiveInHierarchy() && m_Enabled)
        Create(nullptr);
}

// Compares the body the hierarchy calls for with the one the shape is on. Null on both sides means
// a static collider that stays static. True tells the caller that the shape was rebuilt and old
// shape pointers are stale.
bool Collider::ReattachIfBodyChanged()
{
    if (m_Shape == nullptr || FindAttachedRigidbody(nullptr) == GetAttachedRigidbody())
        return false;
    Recreate();
    return true;
}

void Collider::RecreateIgnoring(Rigidbody* body)
{
    if (IsActiveInHierarchy() && m_Enabled)
        Create(body);
}

void Collider::UpdateAttachedBodyMass()
{
    if (Rigidbody* body = GetAttachedRigidbody())
        body->UpdateMassDistribution();
}

void Collider::UpdateBodyLocalPose(bool updateMass)
{
    Rigidbody* body = GetAttachedRigidbody();
    if (m_Shape == nullptr || body == nullptr || m_Shape->getActor() == nullptr)
        return;
    ShapeFrame local;
    if (CalculateLocalMatrix(*body->GetGameObject().QueryComponent<Transform>(), local))
        SetShapeLocalPose(*m_Shape, *m_Shape->getActor(), local);
    // A collider on another object than the body has moved relative to it, which shifts the mass
    // distribution. On the body's own object the mass is recomputed only on request.
    if (&body->GetGameObject() != &GetGameObject() || updateMass)
        UpdateAttachedBodyMass();
}

// ---- poses ----

void Collider::TransformChanged(bool moved, bool scaled, bool updateMass)
{
    // A scale change also updates the pose, and does so before ScaleChanged runs.
    if (moved || scaled)
        UpdatePose(updateMass);
    if (scaled)
        ScaleChanged();
}

ShapeFrame Collider::GetShapeFrame(Transform& transform)
{
    ShapeFrame f;
    transform.GetPositionAndRotation(f.position, f.rotation);
    return f;
}

// The center is in the transform's local space, so TransformPoint carries it to world space, while
// the rotation is taken as it is.
ShapeFrame Collider::GetShapeFrameWithCenter(Transform& transform, const Vector3f& center)
{
    ShapeFrame f;
    f.rotation = transform.GetRotation();
    f.position = transform.TransformPoint(center);
    return f;
}

void Collider::UpdateStaticActorPose()
{
    if (m_Shape == nullptr || m_Shape->getActor() == nullptr)
        return;
    m_Shape->getActor()->setGlobalPose(ToPx(GetShapeFrame(OwnTransform())));
}

void Collider::UpdateStaticActorPoseWithCenter(const Vector3f& center)
{
    if (m_Shape == nullptr || m_Shape->getActor() == nullptr)
        return;
    m_Shape->getActor()->setGlobalPose(ToPx(GetShapeFrameWithCenter(OwnTransform(), center)));
}

// Expresses the collider's frame in the body's space by undoing the body's rotation. With the body
// at (10,0,0) turned 180 degrees about Y and the collider at (10,0,2), the difference (0,0,2)
// becomes the local position (0,0,-2). Scale is not part of the frame. On false, local holds
// unusable numbers.
bool Collider::CalculateLocalMatrix(Transform& bodyTransform, ShapeFrame& local)
{
    ShapeFrame body;
    bodyTransform.GetPositionAndRotation(body.position, body.rotation);
    const ShapeFrame frame = GetShapeFrame(OwnTransform());
    const Quaternionf inverse = Inverse(body.rotation);
    local.rotation = NormalizeSafe(inverse * frame.rotation);
    local.position = RotateVectorByQuat(inverse, frame.position - body.position);
    if (!FrameFinite(local))
    {
        ErrorStringObject(core::string("Infinity or NaN floating point numbers appear when calculating the transform matrix for a Collider. ") +
                              GetHierarchyPath(this),
            this);
        return false;
    }
    return true;
}

void Collider::SetShapeLocalPose(physx::PxShape& shape, physx::PxRigidActor& actor, const ShapeFrame& local)
{
    const physx::PxTransform pose = ToPx(local), old = shape.getLocalPose();
    // The kit rebuilds the body's shape for every new local pose: an unchanged one is left alone.
    if (pose.p.x == old.p.x && pose.p.y == old.p.y && pose.p.z == old.p.z && pose.q.x == old.q.x && pose.q.y == old.q.y &&
        pose.q.z == old.q.z && pose.q.w == old.q.w)
        return;
    // A sleeping body would not react to its changed shape, so it is woken. PhysX allows wakeUp
    // only for a non-kinematic body that is in a scene, hence the tests.
    shape.setLocalPose(pose);
    if (actor.getType() == physx::PxActorType::eRIGID_DYNAMIC && actor.getScene() != nullptr && !actor.isKinematic())
        actor.wakeUp();
}

// A static collider is placed through its actor's pose, one on a body through the shape's local
// pose; multiplying the two covers both cases. Without a shape or actor the answer is the identity
// pose.
physx::PxTransform Collider::GetShapeWorldPose() const
{
    if (m_Shape == nullptr || m_Shape->getActor() == nullptr)
        return physx::PxTransform();
    return physx::PxMultiply(m_Shape->getActor()->getGlobalPose(), m_Shape->getLocalPose());
}

// ---- filter records ----

void Collider::SetCollisionDetectionBits(int mode)
{
    if (m_Shape == nullptr)
        return;
    physx::PxFilterData data = m_Shape->getSimulationFilterData();
    data.word2 &= ~physx::PxU32(12);
    // Both bits are cleared first so that a lower mode can replace a higher one: mode 1 sets 4,
    // modes 2 and 3 set 4 and 8, and any other mode leaves both clear.
    data.word2 |= mode == 1 ? 4u : (mode == 2 || mode == 3) ? 12u : 0u;
    m_Shape->setSimulationFilterData(data);
}

void Collider::SetBodyCollisionsDisabled(bool disabled)
{
    if (m_Shape == nullptr)
        return;
    physx::PxFilterData data = m_Shape->getSimulationFilterData();
    data.word2 = disabled ? (data.word2 | kFilterCollisionsOff) : (data.word2 & ~physx::PxU32(kFilterCollisionsOff));
    m_Shape->setSimulationFilterData(data);
}

void Collider::OnLayersChangedHandler()
{
    if (m_Shape == nullptr)
        return;
    const physx::PxU32 layer = GetGameObject().GetLayer() & 0xFF;
    physx::PxFilterData simulation = m_Shape->getSimulationFilterData();
    physx::PxFilterData query = m_Shape->getQueryFilterData();
    // Only the low byte is replaced, so event bits survive: 0x21C08 moved to layer 5 becomes
    // 0x21C05. The query record gets the same layer, or queries would go on filtering by the old
    // one.
    simulation.word0 = (simulation.word0 & 0xFFFFFF00u) | layer;
    query.word0 = (query.word0 & 0xFFFFFF00u) | layer;
    WriteColliderToFilterData(this, simulation);
    WriteColliderToFilterData(this, query);
    m_Shape->setSimulationFilterData(simulation);
    m_Shape->setQueryFilterData(query);
}

// Handles static colliders only; for a shape on a body, CreateShape has merged in the body's
// messages, which this mask alone would drop.
void Collider::SupportedMessagesDidChange(uint32_t mask)
{
    if (m_Shape == nullptr || GetAttachedRigidbody() != nullptr)
        return;
    if ((mask & SupportedMessageBit(kTriggerStayMessage)) != 0 && m_PhysicsScene != nullptr)
        m_PhysicsScene->TrackStaysForCollider(*this);
    physx::PxFilterData simulation = m_Shape->getSimulationFilterData();
    // The layer in the low byte is kept and all event bits are replaced, so events that are no
    // longer handled are switched off.
    simulation.word0 = (simulation.word0 & 0xFF) | ContactEventBits(mask);
    m_Shape->setSimulationFilterData(simulation);
}

// ---- state ----

void Collider::RegisterTransformTracking()
{
    if (m_TransformTracked)
        return;
    PhysicsManager::SetColliderTransformTracking(*this, true);
    m_TransformTracked = true;
}

void Collider::UnregisterTransformTracking()
{
    if (!m_TransformTracked)
        return;
    PhysicsManager::SetColliderTransformTracking(*this, false);
    m_TransformTracked = false;
}

void Collider::SetIsTrigger(bool trigger)
{
    m_IsTrigger = trigger;
    if (m_Shape == nullptr)
        return;
    RefreshShapeFlags();
    // The shape may have started or stopped simulating, so the body's mass distribution is worked
    // out again.
    UpdateAttachedBodyMass();
}

void Collider::SetMaterial(int32_t materialInstanceID)
{
    if (!SupportsMaterial())
        ErrorStringObject(FormatText("Setting the Material property is not supported for Colliders of type %s.", GetClassName()), this);
    m_Material.SetInstanceID(materialInstanceID);
    if (m_Shape == nullptr)
        return;
    physx::PxMaterial* material = ResolveKitMaterial();
    if (material != nullptr)
        m_Shape->setMaterials(&material, 1);
}

// Setting the current value again does nothing. Otherwise the old shape is dropped in both
// directions, and a new one is made only if the collider is now enabled and active.
void Collider::SetEnabled(bool enabled)
{
    if (enabled == m_Enabled)
        return;
    CompleteJobs();
    // Has to be set before CreateIfActive, which reads it.
    m_Enabled = enabled;
    if (IsActiveInHierarchy() && enabled)
        RegisterTransformTracking();
    if (!enabled)
    {
        UnregisterTransformTracking();
        if (m_PhysicsScene != nullptr)
            m_PhysicsScene->ForgetColliderTriggerPairs(*this);
    }
    Cleanup();
    CreateIfActive();
}

// Brings the shape in line with freshly loaded fields: an existing shape gets its material and
// trigger state again, a missing one is created, and an inactive or disabled collider loses its
// shape.
void Collider::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    if (GetGameObjectPtr() != nullptr && IsActiveInHierarchy() && m_Enabled)
    {
        RegisterTransformTracking();
        if (m_Shape != nullptr)
        {
            // Without this test, types that take no material would log SetMaterial's error on each
            // load.
            if (SupportsMaterial())
                SetMaterial(m_Material.GetInstanceID());
            SetIsTrigger(m_IsTrigger);
        }
        CreateIfActive();
        UpdateAttachedBodyMass();
    }
    else
        Cleanup();
}

void Collider::Deactivate(int mode)
{
    UnregisterTransformTracking();
    // The scene pointer is still needed here; the Cleanup below clears it.
    if (m_PhysicsScene != nullptr)
        m_PhysicsScene->ForgetColliderTriggerPairs(*this);
    Cleanup();
    Super::Deactivate(mode);
}

void Collider::Reset()
{
    Super::Reset();
    // Changes only the field. A live shape takes it over when SetIsTrigger runs, as it does in
    // AwakeFromLoad.
    m_IsTrigger = false;
}

// ---- ignore sets ----

void Collider::InsertIgnored(Collider* other)
{
    auto it = std::lower_bound(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), other);
    if (it == m_IgnoredColliders.end() || *it != other)
        m_IgnoredColliders.insert(it, other);
}

void Collider::RemoveIgnored(Collider* other)
{
    auto it = std::lower_bound(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), other);
    if (it != m_IgnoredColliders.end() && *it == other)
        m_IgnoredColliders.erase(it);
}

// Ignoring is mutual: each collider is entered in the other's list, so either side can be asked. A
// null partner or the collider itself is refused.
void Collider::SetIgnoreCollision(Collider* other, bool ignore)
{
    if (other == nullptr || other == this)
        return;
    // Setting the record again makes the kit run the pair filter for the shape's pairs.
    for (Collider* c : {this, other})
        if (c->m_Shape != nullptr)
            c->m_Shape->setSimulationFilterData(c->m_Shape->getSimulationFilterData());
    if (ignore)
    {
        InsertIgnored(other);
        other->InsertIgnored(this);
    }
    else
    {
        RemoveIgnored(other);
        other->RemoveIgnored(this);
    }
}

bool Collider::IgnoresCollisionWith(const Collider* other) const
{
    return std::binary_search(m_IgnoredColliders.begin(), m_IgnoredColliders.end(), const_cast<Collider*>(other));
}

void Collider::CleanupBeforeDestroy()
{
    // Every collider this one ignores holds it too: take it out of theirs.
    std::vector<Collider*> ignored;
    // Swapping empties the member first, so this collider lists nobody while its partners drop it.
    // Skipping the loop would leave them with dangling pointers.
    ignored.swap(m_IgnoredColliders);
    for (Collider* other : ignored)
        other->RemoveIgnored(this);
    UnregisterTransformTracking();
    if (m_PhysicsScene != nullptr)
        m_PhysicsScene->ForgetColliderTriggerPairs(*this);
    Cleanup();
    Super::CleanupBeforeDestroy();
}

// ---- bounds and rays ----

AABB Collider::GetBounds()
{
    if (m_Shape != nullptr)
    {
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            manager->AutoSyncTransforms();
    }
    // The shape is tested again because syncing transforms may have changed it. Without a shape
    // the box is a point at the object's position.
    if (m_Shape == nullptr)
        return AABB(OwnTransform().GetPosition(), Vector3f(0.0f, 0.0f, 0.0f));
    const physx::PxBounds3 b = physx::PxGeometryQuery::getWorldBounds(m_Shape->getGeometry(), GetShapeWorldPose(), 1.0f);
    const Vector3f lo = FromPx(b.minimum), hi = FromPx(b.maximum);
    // AABB takes the center and half the size: corners (1,0,0) and (3,4,6) give center (2,2,3) and
    // extents (1,2,3).
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// Puts the current geometry at the given transform instead of its live pose, without syncing
// first. The transform's position and rotation are used as the shape's frame, so an offset center
// is not accounted for.
AABB Collider::GetBoundsAt(Transform& transform)
{
    Vector3f position;
    Quaternionf rotation;
    transform.GetPositionAndRotation(position, rotation);
    if (m_Shape == nullptr)
        return AABB(position, Vector3f(0.0f, 0.0f, 0.0f));
    const physx::PxBounds3 b =
        physx::PxGeometryQuery::getWorldBounds(m_Shape->getGeometry(), physx::PxTransform(ToPx(position), ToPx(rotation)), 1.0f);
    const Vector3f lo = FromPx(b.minimum), hi = FromPx(b.maximum);
    return AABB((lo + hi) * 0.5f, (hi - lo) * 0.5f);
}

// Tests this one shape directly instead of searching the scene. The caller's hit is written only
// on success.
bool Collider::Raycast(const Ray& ray, RaycastHit& hit, float maxDistance)
{
    if (m_Shape == nullptr)
        return false;
    PhysicsManager* manager = GetPhysicsManagerPtr();
    if (manager != nullptr)
        manager->AutoSyncTransforms();
    if (m_Shape == nullptr)
        return false;
    physx::PxU32 flags = 15;
    if (manager != nullptr && manager->GetQueriesHitBackfaces())
        flags |= 128;
    // The library needs a finite length, so an infinite ray becomes the longest float.
    if (std::isinf(maxDistance))
        maxDistance = FLT_MAX;
    physx::PxQueryHit kitHit;
    // A hit at distance 0, as when the ray starts inside the shape, counts as a miss; written this
    // way the test rejects NaN too.
    if (physx::PxGeometryQuery::raycast(ToPx(ray.GetOrigin()), ToPx(ray.GetDirection()), m_Shape->getGeometry(), GetShapeWorldPose(),
            maxDistance, flags, 1, &kitHit) == 0 ||
        !(kitHit.distance > 0.0f))
        return false;
    // The query saw only geometry and a pose, so shape and actor are filled in before the
    // conversion.
    kitHit.shape = m_Shape;
    kitHit.actor = m_Shape->getActor();
    hit = ConvertRaycastHit(kitHit);
    return true;
}

// The subclasses in other files visit the base fields with every visitor.
template void Collider::Transfer<SequentialBinaryWrite>(SequentialBinaryWrite&);
// Transfer's body is visible only here, so a subclass that uses a visitor type not listed would
// fail to link.
template void Collider::Transfer<SequentialBinaryRead>(SequentialBinaryRead&);
template void Collider::Transfer<InstanceIDRemapTransfer>(InstanceIDRemapTransfer&);
