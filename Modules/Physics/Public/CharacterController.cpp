/*
 * Moves a character as a kit capsule controller that sweeps through the scene, and carries the
 * result back to the Transform. Create builds the controller from the scaled settings and tags its
 * shape with filter data, which the two filter callbacks read to decide what a move meets. Move
 * first pushes the Transform to the controller, runs the sweep, sends the collected hits to
 * scripts, and then updates the collision flags, falling speed, velocity and Transform. Script
 * handlers run in the middle of Move and may remove the controller, so state is checked again
 * after each message. Root motion enters through an animator message and ends in the same Move.
 */
#include "Modules/Physics/Public/CharacterController.h"

#include <algorithm>
#include <cmath>

#include "Bindings/ScriptingClasses/PhysicsScriptingClasses.h"
#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsMessages.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Modules/RootMotionData.h"
#include "Runtime/Scripting/BindingHelpers.h"
#include "Runtime/Scripting/ScriptingApi.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(CharacterController, kClassCharacterController)
IMPLEMENT_OBJECT_SERIALIZE(CharacterController)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassCharacterController, &CharacterController::InitializeClass, nullptr, nullptr)

namespace
{
// InitializeClass registers this for the CharacterController type, which is what makes the cast of
// the receiver valid. A message without motion data is ignored.
void OnAnimatorMoveMessage(Object* receiver, int, MessageData& data)
{
    if (RootMotionData* motion = data.GetData<RootMotionData*>())
        static_cast<CharacterController*>(receiver)->ApplyRootMotion(*motion);
}

void CompleteJobs()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}

physx::PxVec3 ToPx(const Vector3f& v) { return physx::PxVec3(v.x, v.y, v.z); }
Vector3f FromPx(const physx::PxVec3& v) { return Vector3f(v.x, v.y, v.z); }

// One hit of a move, kept by instance id: a handler may destroy what a later hit names.
struct ControllerHitRecord
{
    int32_t collider;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
};

// The hits of the move being made. Dispatch takes the list over, so that moves
// made from inside the messages collect into a new one.
class ControllerHitReport : public physx::PxUserControllerHitReport
{
public:
    void onShapeHit(const physx::PxControllerShapeHit& hit) override
    {
        Add(hit, hit.shape != nullptr ? static_cast<Collider*>(hit.shape->userData) : nullptr);
    }
    // The other controller is recorded as a collider, so scripts get both kinds of hit in the same
    // form.
    void onControllerHit(const physx::PxControllersHit& hit) override
    {
        Add(hit, hit.other != nullptr ? static_cast<CharacterController*>(hit.other->userData) : nullptr);
    }
    // Obstacles are not used here.
    void onObstacleHit(const physx::PxControllerObstacleHit&) override {}
    std::vector<ControllerHitRecord> Take()
    {
        std::vector<ControllerHitRecord> taken;
        taken.swap(m_Hits);
        return taken;
    }

private:
    // Drops a hit unless the mover's GameObject handles the message, so moves that nobody listens
    // to collect nothing. The kit's data is copied here because the hit object is only lent for
    // the callback.
    void Add(const physx::PxControllerHit& hit, Collider* collider)
    {
        auto* self = hit.controller != nullptr ? static_cast<CharacterController*>(hit.controller->userData) : nullptr;
        if (self == nullptr || collider == nullptr || self->GetGameObjectPtr() == nullptr ||
            !self->GetGameObject().WillHandleMessage(kControllerColliderHitMessage))
            return;
        m_Hits.push_back(ControllerHitRecord{collider->GetInstanceID(), FromPx(hit.worldPos), FromPx(hit.worldNormal),
            FromPx(hit.dir), hit.length});
    }
    std::vector<ControllerHitRecord> m_Hits;
};
// One report serves all controllers, which is why Move takes the list straight after its sweep.
ControllerHitReport s_HitReport;

// Whether one controller's move meets another controller: their GameObjects' layers
// collide and neither the layer nor the ignore test rejects their shapes.
class ControllerFilterCallback : public physx::PxControllerFilterCallback
{
public:
    // Returning true lets the two controllers collide. Missing objects, manager or shapes count as
    // colliding, so only a definite rule separates them.
    bool filter(const physx::PxController& a, const physx::PxController& b) override
    {
        auto* first = static_cast<CharacterController*>(a.userData);
        auto* second = static_cast<CharacterController*>(b.userData);
        PhysicsManager* manager = GetPhysicsManagerPtr();
        if (first == nullptr || second == nullptr || manager == nullptr)
            return true;
        if (first->GetGameObjectPtr() != nullptr && second->GetGameObjectPtr() != nullptr &&
            manager->GetIgnoreLayerCollision(first->GetGameObject().GetLayer(), second->GetGameObject().GetLayer()))
            return false;
        if (first->GetShape() == nullptr || second->GetShape() == nullptr)
            return true;
        const physx::PxFilterData& da = first->GetShape()->getQueryFilterData();
        const physx::PxFilterData& db = second->GetShape()->getQueryFilterData();
        // The low byte of word0 holds the layer that Create wrote there; the remainder keeps the
        // index within 0 to 31. A word0 of 0x0105 gives layer 5.
        return !manager->GetIgnoreLayerCollision(int(da.word0 & 0xFF) % 32, int(db.word0 & 0xFF) % 32) &&
               !manager->IgnoresColliderPair(da, db);
    }
};
ControllerFilterCallback s_ControllerFilter;

// The script object's fields after the object header, in this order.
struct ControllerColliderHitFields
{
    ScriptingObjectPtr controller;
    ScriptingObjectPtr collider;
    Vector3f point;
    Vector3f normal;
    Vector3f moveDirection;
    float moveLength;
    int32_t push;
};
constexpr size_t kHeaderSize = 16;

// Returns null when the script class or the new object is not available.
ScriptingObjectPtr NewControllerColliderHit(CharacterController& controller, const ControllerHitRecord& record)
{
    const PhysicsScriptingClasses* classes = GetPhysicsScriptingClasses();
    sr::Class* klass = classes != nullptr ? classes->ControllerColliderHit : nullptr;
    ScriptingObjectPtr object = klass != nullptr ? NewManagedObject(klass) : nullptr;
    if (object == nullptr)
        return nullptr;
    // Looked up only now, since an earlier handler may have destroyed the collider; the script
    // field is then null.
    Object* collider = Object::IDToPointer(record.collider);
    auto& f = *reinterpret_cast<ControllerColliderHitFields*>(reinterpret_cast<char*>(object) + kHeaderSize);
    f.controller = ScriptingWrapperFor(static_cast<Object*>(&controller));
    f.collider = collider != nullptr ? ScriptingWrapperFor(collider) : nullptr;
    f.point = record.point;
    f.normal = record.normal;
    f.moveDirection = record.moveDirection;
    f.moveLength = record.moveLength;
    f.push = 0;
    return object;
}

// What a move's sweeps meet: not the controller itself, nor triggers, ignored
// layers and pairs, bodies whose collisions are off, or its own children.
class ControllerContactFilter : public physx::PxQueryFilterCallback
{
public:
    explicit ControllerContactFilter(CharacterController& self) : m_Self(self) {}
    // Runs for each candidate shape of the sweep: eNONE lets the capsule pass through, eBLOCK
    // makes it an obstacle.
    physx::PxQueryHitType preFilter(const physx::PxFilterData& data, const physx::PxShape* shape, const physx::PxRigidActor*,
        physx::PxU32&) override
    {
        if (shape == nullptr)
            return physx::PxQueryHitType::eBLOCK;
        if (shape == m_Self.GetShape() || (shape->getFlags() & physx::eTRIGGER_SHAPE))
            return physx::PxQueryHitType::eNONE;
        const physx::PxFilterData& other = shape->getQueryFilterData();
        if (PhysicsManager* manager = GetPhysicsManagerPtr())
            if (manager->GetIgnoreLayerCollision(int(data.word0 & 0xFF) % 32, int(other.word0 & 0xFF) % 32) ||
                manager->IgnoresColliderPair(data, other))
                return physx::PxQueryHitType::eNONE;
        // This flag is read from the simulation data, whereas the layer and pair tests use the
        // query data.
        if (shape->getSimulationFilterData().word2 & kFilterCollisionsOff)
            return physx::PxQueryHitType::eNONE;
        if (auto* collider = static_cast<Collider*>(shape->userData); collider != nullptr && collider->GetGameObjectPtr() != nullptr)
        {
            Transform* own = m_Self.GetGameObject().QueryComponent<Transform>();
            // Walks up from the hit collider to the root. The first step tests the collider's own
            // Transform, so other colliders on the character's GameObject are passed over as well
            // as those on its children.
            for (Transform* t = collider->GetGameObject().QueryComponent<Transform>(); t != nullptr; t = t->GetParent())
                if (t == own)
                    return physx::PxQueryHitType::eNONE;
        }
        return physx::PxQueryHitType::eBLOCK;
    }
    // Required by the interface; Move asks for prefiltering only.
    physx::PxQueryHitType postFilter(const physx::PxFilterData&, const physx::PxQueryHit&) override { return physx::PxQueryHitType::eBLOCK; }

private:
    CharacterController& m_Self;
};
} // namespace

CharacterController::~CharacterController()
{
    // Releasing the controller also destroys its actor and shape, so both pointers are cleared
    // straight afterwards.
    if (m_Controller != nullptr)
        m_Controller->release();
    m_Controller = nullptr;
    SetShape(nullptr);
}

template<class TransferFunction>
void CharacterController::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_Height, "m_Height");
    transfer.Transfer(m_Radius, "m_Radius");
    transfer.Transfer(m_SlopeLimit, "m_SlopeLimit");
    transfer.Transfer(m_StepOffset, "m_StepOffset");
    transfer.Transfer(m_SkinWidth, "m_SkinWidth");
    transfer.Transfer(m_MinMoveDistance, "m_MinMoveDistance");
    transfer.Transfer(m_Center, "m_Center");
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
        if (TransferFunction::IsReading() && transfer.StoredVersionAtMost(1))
            m_SlopeLimit = std::min(m_SlopeLimit, 45.0f);
}

void CharacterController::Reset()
{
    Super::Reset();
    m_MinMoveDistance = 0.001f;
    m_SkinWidth = 0.08f;
    m_SlopeLimit = 45.0f;
    m_StepOffset = 0.3f;
    m_Height = 2.0f;
    m_Radius = 0.3f;
    m_Center = Vector3f(0, 0, 0);
}

void CharacterController::ResetFromContext() { Reset(); }

// The capsule stands along y, so the larger of the x and z scales widens it; the floor keeps the
// radius positive.
float CharacterController::ScaledRadius()
{
    const Vector3f s = OwnTransform().GetLossyScale();
    return std::max(m_Radius * std::max(std::fabs(s.x), std::fabs(s.z)), 1e-5f);
}

// The part between the caps. With the Reset values and unit scale it is 2 - 2 * 0.3 = 1.4. A
// height smaller than the two caps gives 1e-5 rather than a negative length.
float CharacterController::ScaledCylinderHeight()
{
    const Vector3f s = OwnTransform().GetLossyScale();
    return std::max(std::max(std::fabs(m_Height * s.y), 1e-5f) - 2.0f * ScaledRadius(), 1e-5f);
}

// Reports every problem it finds instead of stopping at the first, and changes no setting. Create
// calls it only after a rejected description, to tell the user why.
bool CharacterController::ValidateSettings()
{
    bool ok = true;
    if (m_SlopeLimit > 90.0f)
    {
        ErrorStringObject("Slope Limit must be smaller than 90 degrees.", this);
        ok = false;
    }
    if (m_SlopeLimit < 0.0f)
    {
        WarningStringObject("Slope Limit should be positive or zero, clamping to zero.", this);
        ok = false;
    }
    // Written as a negated test so that NaN fails too.
    if (!(m_SkinWidth > 0.0f))
    {
        ErrorStringObject("Skin Width must be positive.", this);
        ok = false;
    }
    if (!(m_StepOffset > 0.0f))
    {
        ErrorStringObject("Step Offset must be positive.", this);
        ok = false;
    }
    const float r = ScaledRadius(), h = ScaledCylinderHeight();
    // The bound is the capsule's full height: 1.4 + 2 * 0.3 = 2 with the Reset values.
    if (m_StepOffset > h + 2.0f * r)
    {
        ErrorStringObject(FormatText("Step Offset must be less or equal to %g + %g * 2", h, r), this);
        ok = false;
    }
    return ok;
}

// Replaces any controller already there. It can leave m_Controller null, when the scene or the kit
// is missing or the settings are rejected, so the other methods test for that.
void CharacterController::Create(Rigidbody*)
{
    CompleteJobs();
    m_PhysicsScene = PhysicsManager::GetPhysicsSceneForGameObject(GetGameObject());
    if (m_Controller != nullptr)
        m_Controller->release();
    m_Controller = nullptr;
    SetShape(nullptr);
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    if (physics == nullptr || m_PhysicsScene == nullptr || m_PhysicsScene->GetControllerManager() == nullptr)
        return;
    physx::PxCapsuleControllerDesc desc;
    desc.position = ToPx(OwnTransform().TransformPoint(m_Center));
    // The kit wants the cosine of the steepest walkable angle: 45 degrees gives about 0.707 and 90
    // gives 0. Steeper limits have a negative cosine and are held at 0.
    desc.slopeLimit = std::max(0.0f, std::cos(m_SlopeLimit / 360.0f * 2.0f * 3.14159265f));
    desc.contactOffset = m_SkinWidth;
    desc.stepOffset = m_StepOffset;
    desc.material = PhysicsManager::GetDefaultKitMaterial();
    desc.userData = this;
    desc.reportCallback = &s_HitReport;
    desc.radius = ScaledRadius();
    desc.height = ScaledCylinderHeight();
    // The angle is tested separately because the clamped cosine hides a limit above 90 from the
    // kit's own check.
    if (!desc.isValid() || !(m_StepOffset > 0.0f) || m_SlopeLimit > 90.0f)
    {
        // Reached with true when the kit refuses the description for a reason that none of the
        // checks covers.
        if (ValidateSettings())
            ErrorStringObject("Uncaught error", this);
        return;
    }
    m_Controller = static_cast<physx::PxCapsuleController*>(m_PhysicsScene->GetControllerManager()->createController(desc));
    if (m_Controller == nullptr || m_Controller->getActor() == nullptr || m_Controller->getActor()->getNbShapes() == 0)
        return;
    // Hits are traced back through the shape's userData, set below, and not through the actor.
    m_Controller->getActor()->userData = nullptr;
    SetShape(m_Controller->getActor()->getShape(0));
    m_Shape->userData = this;
    physx::PxFilterData data;
    // The layer goes into the low byte, where both filter callbacks look for it. The same data is
    // set for simulation and for queries, since the contact filter reads from each.
    data.word0 = GetGameObject().GetLayer() & 0xFF;
    WriteColliderToFilterData(this, data);
    m_Shape->setSimulationFilterData(data);
    m_Shape->setQueryFilterData(data);
    // Comes after the filter data is in place, so that the stored setting carries over to a newly
    // made shape.
    SetBodyCollisionsDisabled(!m_DetectCollisions);
}

void CharacterController::Cleanup()
{
    CompleteJobs();
    if (m_Controller != nullptr)
        m_Controller->release();
    m_Controller = nullptr;
    SetShape(nullptr);
    // Create looks the scene up again, so no pointer to an old scene is kept in between.
    m_PhysicsScene = nullptr;
}

void CharacterController::AwakeFromLoad(AwakeFromLoadMode mode) { Super::AwakeFromLoad(mode); }

// Asking for a trigger only logs an error; the base class is given false in either case.
void CharacterController::SetIsTrigger(bool trigger)
{
    if (trigger)
        ErrorStringObject("A Character Controller cannot be a trigger.", this);
    Super::SetIsTrigger(false);
}

void CharacterController::ScaleChanged()
{
    if (m_Controller == nullptr)
        return;
    m_Controller->setRadius(ScaledRadius());
    // The cylinder height subtracts the scaled radius, so a change in x or z scale alone alters it
    // too.
    m_Controller->setHeight(ScaledCylinderHeight());
}

void CharacterController::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kAnimatorMoveBuiltinMessage, &OnAnimatorMoveMessage, nullptr);
}

void CharacterController::ApplyRootMotion(RootMotionData& motion)
{
    // (The handled flag is not asked: another receiver's move does not stop this one.)
    if (!GetEnabled())
        return;
    CompleteJobs();
    const TimeManager* time = GetTimeManagerPtr();
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    const PhysicsManager* manager = GetPhysicsManagerPtr();
    // The speed builds up over frames, even at weight 0, until Move finds ground or UpdatePose
    // repositions the capsule.
    m_FallingSpeed += dt * (manager != nullptr ? manager->GetGravity().y : 0.0f);
    const float w = std::clamp(motion.gravityWeight, 0.0f, 1.0f);
    Vector3f displacement = motion.deltaPosition;
    // Blends falling with the animation's own vertical motion. At weight 1, a first step of 0.02 s
    // under gravity of -9.81 gives a speed of -0.1962 and a drop of about 0.0039; at weight 0 only
    // the animation's y counts.
    displacement.y = dt * m_FallingSpeed * w + motion.deltaPosition.y * (1.0f - w);
    Move(displacement);
    OwnTransform().SetRotation(motion.targetRotation);
    motion.didApply = true;
}

void CharacterController::UpdatePose(bool)
{
    if (m_Controller == nullptr)
        return;
    CompleteJobs();
    const Vector3f p = OwnTransform().TransformPoint(m_Center);
    const Vector3f k = FromPx(m_Controller->getPosition());
    // Small differences are ignored, because Move leaves the Transform matching the capsule up to
    // rounding. Without this margin, rounding could count as a reposition and wipe out the falling
    // speed.
    if (std::fabs(p.x - k.x) > 1e-5f || std::fabs(p.y - k.y) > 1e-5f || std::fabs(p.z - k.z) > 1e-5f)
    {
        m_Controller->setPosition(ToPx(p));
        // A repositioned character starts falling afresh and does not carry its old speed along.
        m_FallingSpeed = 0.0f;
    }
}

AABB CharacterController::GetBoundsAt(Transform& transform)
{
    if (m_Shape == nullptr)
        return Super::GetBoundsAt(transform);
    const float r = ScaledRadius(), h = ScaledCylinderHeight();
    // The caps add one radius above and below half the cylinder: radius 0.3 and cylinder 1.4 give
    // a half height of 1. The sizes use this object's own scale; only the centre comes from the
    // Transform passed in.
    return AABB(transform.TransformPoint(m_Center), Vector3f(r, r + h * 0.5f, r));
}

AABB CharacterController::GetBounds() { return GetBoundsAt(OwnTransform()); }

void CharacterController::SetRadius(float radius)
{
    CompleteJobs();
    m_Radius = radius;
    if (m_Controller != nullptr)
    {
        m_Controller->setRadius(ScaledRadius());
        // The total height stays the same, so the cylinder must give way: at height 2 and unit
        // scale, a radius of 0.5 leaves 1.
        m_Controller->setHeight(ScaledCylinderHeight());
    }
}

void CharacterController::SetHeight(float height)
{
    CompleteJobs();
    m_Height = height;
    if (m_Controller != nullptr)
        m_Controller->setHeight(ScaledCylinderHeight());
}

void CharacterController::SetSlopeLimit(float degrees)
{
    m_SlopeLimit = degrees;
    // The same conversion to a clamped cosine as in Create; the two must stay alike.
    if (m_Controller != nullptr)
        m_Controller->setSlopeLimit(std::max(0.0f, std::cos(degrees / 360.0f * 2.0f * 3.14159265f)));
}

void CharacterController::SetStepOffset(float offset)
{
    m_StepOffset = offset;
    // A negative offset is stored but not passed on, so the live controller keeps its last one.
    if (m_Controller != nullptr && offset >= 0.0f)
        m_Controller->setStepOffset(offset);
}

void CharacterController::SetCenter(const Vector3f& center)
{
    m_Center = center;
    // Also clears the falling speed if the capsule has to shift.
    UpdatePose(false);
}

// Returns the kit's collision flags, or 0 without a controller. The displacement is applied as
// given: gravity is included only if the caller added it, as ApplyRootMotion does.
uint8_t CharacterController::Move(const Vector3f& displacement)
{
    if (m_Controller == nullptr)
        return 0;
    CompleteJobs();
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->AutoSyncTransforms();
    // The Transform may have moved since the last push.
    UpdatePose(false);
    // Read after UpdatePose, so a Transform that was placed elsewhere since the last move does not
    // show up as velocity.
    const Vector3f old = FromPx(m_Controller->getPosition());
    // The kit keeps nearby geometry from earlier moves; dropping it makes this sweep gather and
    // filter its surroundings afresh.
    m_Controller->invalidateCache();
    physx::PxQueryFilterData filter;
    // This is what preFilter receives as its data argument; without ePREFILTER below, the kit
    // would not call it.
    filter.data = m_Shape->getQueryFilterData();
    filter.flags = physx::eSTATIC | physx::eDYNAMIC | physx::ePREFILTER;
    ControllerContactFilter contacts(*this);
    TimeManager* time = GetTimeManagerPtr();
    const double now = time != nullptr ? time->GetCurTime() : 0.0;
    // Time since this controller's last move, or 0 for the first one. A second move at the same
    // time also gives 0.
    const float elapsed = m_LastMoveTime > 0.0 ? float(now - m_LastMoveTime) : 0.0f;
    m_LastMoveTime = now;
    const physx::PxU32 flags = m_Controller->move(ToPx(displacement), m_MinMoveDistance, elapsed, filter, &contacts, &s_ControllerFilter);
    Transform& t = OwnTransform();
    // Kept to tell, after the messages, whether a handler moved the Transform.
    const Vector3f before = t.GetPosition();

    // "OnControllerColliderHit" per hit; a handler that takes the kit controller
    // away (destroys or disables this) ends the dispatch and the move's results.
    const std::vector<ControllerHitRecord> hits = s_HitReport.Take();
    if (!hits.empty())
    {
        const int32_t selfID = GetInstanceID();
        // Adds the ban on immediate destruction to the restrictions already in force; the earlier
        // value is put back below, before either way out.
        const uint32_t restrictions = SetScriptCallRestrictions(GetScriptCallRestrictions() | kScriptCallRestrictionNoImmediateDestroy);
        bool lost = false;
        for (const ControllerHitRecord& hit : hits)
        {
            MessageData data;
            data.SetData<ScriptingObjectPtr>(NewControllerColliderHit(*this, hit), FindTypeRecordByClassID(kClassMonoObject));
            GetGameObject().SendMessageAny(kControllerColliderHitMessage, data);
            // The id test must come first: if this object is gone, reading m_Controller would
            // touch freed memory.
            if (Object::IDToPointer(selfID) != this || m_Controller == nullptr)
            {
                lost = true;
                break;
            }
        }
        SetScriptCallRestrictions(restrictions);
        if (lost)
            return uint8_t(flags);
    }

    m_CollisionFlags = int32_t(flags);
    // Landing ends the fall. An upward speed is kept, so touching ground while rising does not
    // cancel it.
    if ((flags & physx::eCOLLISION_DOWN) && m_FallingSpeed < 0.0f)
        m_FallingSpeed = 0.0f;
    // A handler that moved the Transform keeps it where it put it.
    const Vector3f now3 = t.GetPosition() == before ? FromPx(m_Controller->getPosition()) : t.TransformPoint(m_Center);
    const float dt = time != nullptr ? time->GetDeltaTime() : 0.0f;
    // Measures the distance actually covered, not the one asked for: 0.1 units in a frame of 0.02
    // s is 5 per second. A zero frame time gives zero velocity instead of a division by zero.
    m_Velocity = dt > 0.0f ? (now3 - old) * (1.0f / dt) : Vector3f(0, 0, 0);
    // The Transform goes where its local centre lands on the capsule's new centre.
    t.SetPosition(t.GetPosition() + (now3 - t.TransformPoint(m_Center)));
    return uint8_t(flags);
}
