/*
 * Keeps a physics joint component and its kit joint in step: settings live in the component, and
 * the kit joint exists only as long as the component is active and has a body to hang on. Loading,
 * activation and a change of connected body lead to Create, which builds or reuses the kit joint,
 * pushes the spring values and ends in SetupKitJoint for limits, flags, actors and frames. Setters
 * store their value first and pass it on only to an intact kit joint, so values set earlier take
 * effect at the next Create. Joint holds the shared part, SpringJoint the distance joint.
 */
#include "Modules/Physics/Public/Joint.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Math/Matrix3x3.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Sedge::Joint, kClassJoint)

namespace Sedge
{
namespace
{
void CompleteJobs()
{
    // Called before settings or the kit joint are touched, so that no pending physics job runs
    // alongside the change. Without a manager there is nothing to wait for.
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->CompletePendingJobs();
}

// The negated test also catches NaN, which fails every comparison: NaN and -3 both give 0, while
// infinity gives the upper bound.
float ClampNonNegative(float v, float most) { return !(v > 0.0f) ? 0.0f : std::min(v, most); }
// An infinite break limit, meaning unbreakable, goes to the kit as the largest finite float.
float KitLimit(float v) { return std::isinf(v) ? FLT_MAX : v; }
physx::PxVec3 ToPx(const Vector3f& v) { return physx::PxVec3(v.x, v.y, v.z); }
} // namespace

// The shared fields come in two groups so that a subclass can place its own between them, as
// SpringJoint does. The order of the calls is the order of the serialized data, and Align pads
// after the bools.
template<class TransferFunction>
void Joint::TransferFirstGroup(TransferFunction& transfer)
{
    transfer.Transfer(m_ConnectedBody, "m_ConnectedBody");
    transfer.Transfer(m_Anchor, "m_Anchor");
    transfer.Transfer(m_AutoConfigureConnectedAnchor, "m_AutoConfigureConnectedAnchor");
    transfer.Align();
    transfer.Transfer(m_ConnectedAnchor, "m_ConnectedAnchor");
}

template<class TransferFunction>
void Joint::TransferSecondGroup(TransferFunction& transfer)
{
    transfer.Transfer(m_BreakForce, "m_BreakForce");
    transfer.Transfer(m_BreakTorque, "m_BreakTorque");
    transfer.Transfer(m_EnableCollision, "m_EnableCollision");
    transfer.Transfer(m_EnablePreprocessing, "m_EnablePreprocessing");
    transfer.Align();
    transfer.Transfer(m_MassScale, "m_MassScale");
    transfer.Transfer(m_ConnectedMassScale, "m_ConnectedMassScale");
}

template<class TransferFunction>
void Joint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferFirstGroup(transfer);
    TransferSecondGroup(transfer);
}

void Joint::Reset()
{
    Super::Reset();
    m_Anchor = Vector3f(0, 0, 0);
    m_ConnectedAnchor = Vector3f(0, 0, 0);
    m_AutoConfigureConnectedAnchor = true;
    m_Axis = Vector3f(1, 0, 0);
    m_MassScale = m_ConnectedMassScale = 1.0f;
}

void Joint::CheckConsistency()
{
    Super::CheckConsistency();
    // A joint loaded with its own object as partner loses the connection here; SetConnectedBody
    // refuses the same case at run time.
    if (Rigidbody* connected = GetConnectedBody(); connected != nullptr && GetGameObjectPtr() != nullptr &&
                                                   connected->GetGameObjectPtr() == GetGameObjectPtr())
        m_ConnectedBody = 0;
    m_MassScale = ClampNonNegative(m_MassScale, FLT_MAX);
    m_ConnectedMassScale = ClampNonNegative(m_ConnectedMassScale, FLT_MAX);
}

Rigidbody* Joint::GetConnectedBody() const
{
    // Null when the id is 0, no longer resolves or names something other than a Rigidbody. Callers
    // then treat the joint as fixed to the world.
    Object* o = m_ConnectedBody != 0 ? Object::IDToPointer(m_ConnectedBody) : nullptr;
    return o != nullptr && o->Is<Rigidbody>() ? static_cast<Rigidbody*>(o) : nullptr;
}

void Joint::AwakeFromLoad(AwakeFromLoadMode mode)
{
    CompleteJobs();
    Super::AwakeFromLoad(mode);
    // May run again on a live joint: Create then updates the existing kit joint instead of adding
    // a second one.
    if (GetGameObjectPtr() != nullptr && IsActiveInHierarchy())
        Create();
    else
        DestroyKitJoint();
}

void Joint::Deactivate(int mode)
{
    CompleteJobs();
    DestroyKitJoint();
    Super::Deactivate(mode);
}

void Joint::CleanupBeforeDestroy()
{
    DestroyKitJoint();
    Super::CleanupBeforeDestroy();
}

// Does nothing without a kit joint, so the teardown paths may call it repeatedly.
void Joint::DestroyKitJoint()
{
    if (m_KitJoint == nullptr)
        return;
    CompleteJobs();
    physx::PxRigidActor *a0, *a1;
    // The actors must be read before the release. Waking them lets a body that slept while held by
    // the joint start to move; the kit permits wakeUp only for non-kinematic actors in a scene,
    // hence the tests.
    m_KitJoint->getActors(a0, a1);
    for (physx::PxRigidActor* a : {a0, a1})
        if (a != nullptr && a->getScene() != nullptr && !a->isKinematic())
            a->wakeUp();
    m_KitJoint->release();
    m_KitJoint = nullptr;
    m_FramesPending = true;
}

void Joint::SetConnectedBody(int32_t id)
{
    CompleteJobs();
    Object* o = id != 0 ? Object::IDToPointer(id) : nullptr;
    Rigidbody* body = o != nullptr && o->Is<Rigidbody>() ? static_cast<Rigidbody*>(o) : nullptr;
    // Joining a body to itself is refused with an error and the former connection stays. An id
    // that names no Rigidbody clears the connection instead.
    if (body != nullptr && GetGameObjectPtr() != nullptr && body->GetGameObjectPtr() == GetGameObjectPtr())
        ErrorStringObject("A joint can't connect a body to itself.", this);
    else
        m_ConnectedBody = body != nullptr ? id : 0;
    // An intact kit joint is kept; SetupKitJoint binds it to the new pair of actors and recomputes
    // both frames.
    if (GetGameObjectPtr() != nullptr && IsActiveInHierarchy())
        Create();
}

void Joint::SetAnchor(const Vector3f& anchor)
{
    CompleteJobs();
    m_Anchor = anchor;
    // The frame flags are bits: 1 updates the rotations, 2 the positions, 3 both.
    ApplyFrames(2);
}

void Joint::SetConnectedAnchor(const Vector3f& anchor)
{
    CompleteJobs();
    // While auto-configuration is on, updating a live joint's frames computes this value anew and
    // overwrites the one given.
    m_ConnectedAnchor = anchor;
    ApplyFrames(2);
}

void Joint::SetAutoConfigureConnectedAnchor(bool value)
{
    CompleteJobs();
    m_AutoConfigureConnectedAnchor = value;
    ApplyFrames(3);
}

void Joint::SetAxis(const Vector3f& axis)
{
    CompleteJobs();
    m_Axis = axis;
    ApplyFrames(1);
}

void Joint::SetBreakForce(float force)
{
    CompleteJobs();
    m_BreakForce = force;
    // The kit takes force and torque limits in one call, so the unchanged one is sent along.
    if (IsIntact())
        m_KitJoint->setBreakForce(KitLimit(m_BreakForce), KitLimit(m_BreakTorque));
}

void Joint::SetBreakTorque(float torque)
{
    CompleteJobs();
    m_BreakTorque = torque;
    if (IsIntact())
        m_KitJoint->setBreakForce(KitLimit(m_BreakForce), KitLimit(m_BreakTorque));
}

void Joint::SetEnableCollision(bool value)
{
    CompleteJobs();
    m_EnableCollision = value;
    if (IsIntact())
        m_KitJoint->setConstraintFlag(physx::eCOLLISION_ENABLED, value);
}

void Joint::SetEnablePreprocessing(bool value)
{
    CompleteJobs();
    m_EnablePreprocessing = value;
    // The kit flag disables preprocessing, so the setting is inverted.
    if (IsIntact())
        m_KitJoint->setConstraintFlag(physx::eDISABLE_PREPROCESSING, !value);
}

void Joint::SetMassScale(float scale)
{
    CompleteJobs();
    m_MassScale = scale;
}

void Joint::SetConnectedMassScale(float scale)
{
    CompleteJobs();
    m_ConnectedMassScale = scale;
}

void Joint::GetCurrentForces(Vector3f& linear, Vector3f& angular) const
{
    linear = angular = Vector3f(0, 0, 0);
    if (m_KitJoint == nullptr)
        return;
    physx::PxVec3 l, a;
    m_KitJoint->getForce(l, a);
    linear = Vector3f(l.x, l.y, l.z);
    angular = Vector3f(a.x, a.y, a.z);
}

// Returns the connected anchor in world space. With autoConfigure it also overwrites
// m_ConnectedAnchor so that both anchors coincide: with unrotated, unscaled objects, an anchor
// (0,-0.5,0) on an object at (0,5,0) lies at (0,4.5,0), and a connected body at (0,2,0) stores
// (0,2.5,0). Without a connected body the stored anchor is itself a world position.
Vector3f Joint::GetGlobalConnectedAnchor(bool autoConfigure)
{
    CompleteJobs();
    Rigidbody* connected = GetConnectedBody();
    Transform* c = connected != nullptr ? connected->GetGameObject().QueryComponent<Transform>() : nullptr;
    if (autoConfigure)
    {
        const Vector3f w = GetGameObject().QueryComponent<Transform>()->TransformPoint(m_Anchor);
        m_ConnectedAnchor = c != nullptr ? c->InverseTransformPoint(w) : w;
    }
    return c != nullptr ? c->TransformPoint(m_ConnectedAnchor) : m_ConnectedAnchor;
}

void Joint::CalculateGlobalFrame(Vector3f& anchor, Vector3f& axis, Vector3f& normal)
{
    Transform& t = *GetGameObject().QueryComponent<Transform>();
    Vector3f a = m_Axis;
    // An axis shorter than about 0.003 has no usable direction, so x stands in.
    if (SqrMagnitude(a) < 1e-5f)
        a = Vector3f(1, 0, 0);
    anchor = t.TransformPoint(m_Anchor);
    // Axis (1,0,0) with anchor (0,0.5,0) gives (0,0,0.5), normalized to (0,0,1). For an anchor at
    // zero or along the axis the product is zero, and the normal is left to OrthoNormalize.
    Vector3f n = Cross(a, m_Anchor);
    OrthoNormalize(&a, &n);
    axis = t.TransformDirection(a);
    normal = t.TransformDirection(n);
}

namespace
{
// The rotation whose x axis is `x`, y axis `y` and z axis x × y.
physx::PxQuat FrameRotation(const Vector3f& x, const Vector3f& y)
{
    // Both inputs must be unit length and perpendicular, as CalculateGlobalFrame leaves them; z
    // then completes a right-handed frame. For x (1,0,0) and y (0,0,1) it is (0,-1,0).
    const Vector3f z = Cross(x, y);
    const Matrix3x3f m(x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z);
    Quaternionf q;
    MatrixToQuaternion(m, q);
    q = NormalizeSafe(q);
    return physx::PxQuat(q.x, q.y, q.z, q.w);
}
} // namespace

// Expresses one world-space anchor frame relative to each side. Both rotations come from the same
// axis and normal, so the two frames are aligned at the moment they are set.
void Joint::SetLocalFrames(int flags)
{
    if (m_KitJoint == nullptr)
        return;
    CompleteJobs();
    Vector3f anchor, axis, normal;
    CalculateGlobalFrame(anchor, axis, normal);
    // Called whatever the flags, since it also refreshes the stored anchor under
    // auto-configuration.
    const Vector3f c = GetGlobalConnectedAnchor(m_AutoConfigureConnectedAnchor);
    Transform& t = *GetGameObject().QueryComponent<Transform>();
    // Each pose is read first and only the flagged parts replaced, so an anchor change leaves the
    // rotation alone.
    physx::PxTransform f0 = m_KitJoint->getLocalPose(0);
    if (flags & 2)
        f0.p = ToPx(t.InverseTransformDirection(anchor - t.GetPosition()));
    if (flags & 1)
        f0.q = FrameRotation(t.InverseTransformDirection(axis), t.InverseTransformDirection(normal));
    m_KitJoint->setLocalPose(0, f0);

    physx::PxTransform f1 = m_KitJoint->getLocalPose(1);
    Rigidbody* connected = GetConnectedBody();
    Transform* other = connected != nullptr ? connected->GetGameObject().QueryComponent<Transform>() : nullptr;
    // Without a connected body the kit measures this frame from the world, so the world values go
    // in unchanged.
    if (flags & 2)
        f1.p = ToPx(other != nullptr ? other->InverseTransformDirection(c - other->GetPosition()) : c);
    if (flags & 1)
        f1.q = other != nullptr ? FrameRotation(other->InverseTransformDirection(axis), other->InverseTransformDirection(normal))
                                : FrameRotation(axis, normal);
    m_KitJoint->setLocalPose(1, f1);
}

void Joint::SetupKitJoint(int index)
{
    CompleteJobs();
    if (!IsIntact())
        return;
    m_KitJoint->setBreakForce(KitLimit(m_BreakForce), KitLimit(m_BreakTorque));
    // Leads from the kit joint back to its component.
    m_KitJoint->userData = this;
    m_KitJoint->setConstraintFlag(physx::eDISABLE_PREPROCESSING, !m_EnablePreprocessing);
    m_KitJoint->setConstraintFlag(physx::eCOLLISION_ENABLED, m_EnableCollision);
    m_KitJoint->setConstraintFlag(physx::eREPORTING, true);
    m_KitJoint->setConstraintFlag(physx::eVISUALIZATION, true);
    Rigidbody* own = GetGameObject().QueryComponent<Rigidbody>();
    physx::PxRigidActor* ownActor = nullptr;
    if (own != nullptr)
    {
        // Create comes before GetActor on both bodies, because a body may not have its actor yet
        // when the joint awakes.
        own->Create(true);
        ownActor = own->GetActor();
    }
    physx::PxRigidActor* otherActor = nullptr;
    Rigidbody* connected = GetConnectedBody();
    if (connected != nullptr && connected->GetGameObjectPtr() != nullptr && connected->GetGameObject().IsActiveInHierarchy())
    {
        connected->Create(true);
        otherActor = connected->GetActor();
    }
    if (index == 0)
        m_KitJoint->setActors(ownActor, otherActor);
    else
        m_KitJoint->setActors(otherActor, ownActor);
    // Last, because the local poses are relative to the actors just bound.
    SetLocalFrames(3);
    m_FramesPending = false;
}

// ---- the spring joint ----

template<class TransferFunction>
void SpringJoint::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    TransferFirstGroup(transfer);
    // Only transfer types that offer DeclareVersion receive the version; for the others this
    // compiles to nothing.
    if constexpr (requires { transfer.DeclareVersion(2); })
        transfer.DeclareVersion(2);
    transfer.Transfer(m_Spring, "m_Spring");
    transfer.Transfer(m_Damper, "m_Damper");
    transfer.Transfer(m_MinDistance, "m_MinDistance");
    transfer.Transfer(m_MaxDistance, "m_MaxDistance");
    transfer.Transfer(m_Tolerance, "m_Tolerance");
    TransferSecondGroup(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(Joint)
} // namespace Sedge
IMPLEMENT_OBJECT_CLASS(Sedge::SpringJoint, kClassSpringJoint)
namespace Sedge
{

void SpringJoint::Reset()
{
    Super::Reset();
    // With both distances 0 the spring pulls the two anchors together.
    m_MinDistance = m_MaxDistance = 0.0f;
    m_Spring = 10.0f;
    m_Damper = 0.2f;
    m_Tolerance = 0.025f;
}

void SpringJoint::CheckConsistency()
{
    Super::CheckConsistency();
    // These bounds repeat those in the setters; change them together, or loaded and scripted
    // values will follow different rules.
    m_MinDistance = ClampNonNegative(m_MinDistance, 3.402823e36f);
    m_MaxDistance = ClampNonNegative(m_MaxDistance, 3.402823e36f);
    m_Spring = ClampNonNegative(m_Spring, 3.4028233e38f);
    m_Damper = ClampNonNegative(m_Damper, 3.4028233e38f);
    // Tolerance must stay above zero, so negative values, zero and NaN take the small lower bound.
    m_Tolerance = !(m_Tolerance >= 1.00000005e-20f) ? 1.00000005e-20f : std::min(m_Tolerance, 3.4028233e38f);
}

void SpringJoint::PushDistances()
{
    // The kit needs min no larger than max, but the fields may be set in either order. Stored min
    // 3 and max 1 reach the kit as 1 and 3, while the fields keep what was set. Callers must have
    // a kit joint.
    m_KitJoint->setMinDistance(std::min(m_MinDistance, m_MaxDistance));
    m_KitJoint->setMaxDistance(std::max(m_MinDistance, m_MaxDistance));
}

void SpringJoint::Create()
{
    CompleteJobs();
    // A joint that is no longer intact cannot be updated, so it is removed here and built anew
    // below.
    if (m_KitJoint != nullptr && !IsIntact())
        DestroyKitJoint();
    Rigidbody* own = GetGameObject().QueryComponent<Rigidbody>();
    // Without a body of its own there is nothing to join.
    if (own == nullptr)
        return;
    if (m_KitJoint == nullptr)
    {
        own->Create(true);
        physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
        Rigidbody* connected = GetConnectedBody();
        if (physics == nullptr || own->GetActor() == nullptr)
            return;
        // The identity poses are placeholders, and the connected actor may still be null;
        // SetupKitJoint supplies the final actors and frames.
        m_KitJoint = physx::PxDistanceJointCreate(*physics, own->GetActor(), physx::PxTransform(),
            connected != nullptr ? connected->GetActor() : nullptr, physx::PxTransform());
        if (m_KitJoint == nullptr)
            return;
    }
    m_KitJoint->setStiffness(m_Spring);
    m_KitJoint->setDamping(m_Damper);
    m_KitJoint->setTolerance(m_Tolerance);
    PushDistances();
    // The kit ignores stiffness and damping without the spring flag, and each distance without its
    // own flag.
    m_KitJoint->setDistanceJointFlags(m_KitJoint->getDistanceJointFlags() | physx::eMAX_DISTANCE_ENABLED | physx::eMIN_DISTANCE_ENABLED |
                                      physx::eSPRING_ENABLED);
    SetupKitJoint(0);
}

void SpringJoint::ApplyFrames(int flags)
{
    // On an inactive object the change is only stored; the next Create sets both frames in full.
    if (GetGameObjectPtr() != nullptr && IsActiveInHierarchy() && IsIntact())
        SetLocalFrames(flags);
}

void SpringJoint::SetSpring(float spring)
{
    CompleteJobs();
    m_Spring = ClampNonNegative(spring, 3.4028233e38f);
    if (IsIntact())
        m_KitJoint->setStiffness(m_Spring);
}

void SpringJoint::SetDamper(float damper)
{
    CompleteJobs();
    m_Damper = ClampNonNegative(damper, 3.4028233e38f);
    if (IsIntact())
        m_KitJoint->setDamping(m_Damper);
}

void SpringJoint::SetMinDistance(float distance)
{
    CompleteJobs();
    m_MinDistance = ClampNonNegative(distance, 3.402823e36f);
    if (IsIntact())
        PushDistances();
}

void SpringJoint::SetMaxDistance(float distance)
{
    CompleteJobs();
    m_MaxDistance = ClampNonNegative(distance, 3.402823e36f);
    if (IsIntact())
        PushDistances();
}

void SpringJoint::SetTolerance(float tolerance)
{
    CompleteJobs();
    m_Tolerance = !(tolerance >= 1.00000005e-20f) ? 1.00000005e-20f : std::min(tolerance, 3.4028233e38f);
    if (IsIntact())
        m_KitJoint->setTolerance(m_Tolerance);
}
IMPLEMENT_OBJECT_SERIALIZE(SpringJoint)
} // namespace Sedge
