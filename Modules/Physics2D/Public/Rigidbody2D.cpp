/*
 * Keeps a component's serialized physics settings and, while the component is active in a scene
 * with a physics world, mirrors them into one Box2D body. Setters store the member first and then
 * pass it to the body if there is one, so settings made earlier take effect when CreateBody runs.
 * Changes of type, mass or constraints go through UpdateMass, which ends in ApplyConstraints,
 * because the freeze joints are anchored at the centre of mass. Colliders hang their fixtures on
 * the nearest body at or above them, so creating and destroying a body also walks the hierarchy to
 * attach them again and to refresh the parent links of nested bodies. A forced move keeps the real
 * velocity aside until the matching Restore method puts it back.
 */
#include "Modules/Physics2D/Public/Rigidbody2D.h"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Input/TimeManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Rigidbody2D, kClassRigidbody2D)
IMPLEMENT_OBJECT_SERIALIZE(Rigidbody2D)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRigidbody2D, &Rigidbody2D::InitializeClass, nullptr, nullptr)

namespace
{
constexpr float kRadiansToDegrees = 57.29578f;
constexpr float kDegreesToRadians = 0.017453292f;
// Bounds positions, rotations in degrees, mass, drag and gravity scale alike.
constexpr float kLimit = 1000000.0f;
// Serves twice: as the floor for an inertia that rounding could push to zero or below, and as the
// threshold under which SetSleepMode takes a body to be at rest.
constexpr float kMassEpsilon = 1.1920929e-7f;
constexpr uint32_t kBodyTypeMetaFlags = 0x800000;
constexpr uint32_t kConstraintsMetaFlags = 0xC00000;

float Clamp(float value, float lo, float hi)
{
    // Written as a negated comparison so that NaN, which fails every comparison, also comes out as
    // lo: a NaN mass clamped to 0.0001..1000000 becomes 0.0001.
    if (!(value >= lo))
        return lo;
    return std::min(value, hi);
}

// The angle about z of a rotation, as the 2D world sees it.
float AngleOf(const Quaternionf& q)
{
    // q and -q are the same rotation, so the sign is moved to make w non-negative and the result
    // stays within -pi..pi. For z = w = -0.7071, atan2(0.7071, 0.7071) is pi/4 and the angle pi/2,
    // the same as for z = w = 0.7071.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    return 2.0f * std::atan2(q.z * sign, std::fabs(q.w));
}

// Whatever is neither kinematic nor static becomes dynamic, which matches the fallback in
// CheckConsistency.
b2BodyType LibraryType(int32_t type)
{
    return type == kKinematicBody2D ? b2_kinematicBody : type == kStaticBody2D ? b2_staticBody : b2_dynamicBody;
}

// Holds only as long as a fixture's user data is the pointer of the Collider2D it belongs to; the
// cast itself checks nothing.
Collider2D* ColliderOf(b2Fixture* fixture)
{
    return reinterpret_cast<Collider2D*>(fixture->GetUserData().pointer);
}
// A sleeping body would not take up contacts that the new layers allow, so it is woken.
void OnLayersChangedMessage(Object* receiver, int, MessageData&) { static_cast<Rigidbody2D*>(receiver)->WakeBody(); }

void OnAnimatorMoveMessage(Object* receiver, int, MessageData& data)
{
    // The motion is passed by pointer, so the didApply flag set in ApplyRootMotion reaches the
    // sender.
    if (RootMotionData* motion = data.GetData<RootMotionData*>())
        static_cast<Rigidbody2D*>(receiver)->ApplyRootMotion(*motion);
}
} // namespace

void Rigidbody2D::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kLayersChanged, &OnLayersChangedMessage, nullptr);
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kAnimatorMoveBuiltinMessage, &OnAnimatorMoveMessage, nullptr);
}

Rigidbody2D::Rigidbody2D(MemLabelId label, ObjectCreationMode mode)
    : Sedge::Component(label, mode)
    , m_Mass(1.0f)
    , m_LinearDrag(0.0f)
    , m_AngularDrag(0.05f)
    , m_GravityScale(1.0f)
    , m_Simulated(true)
    , m_UseAutoMass(false)
    , m_UseFullKinematicContacts(false)
    , m_Constraints(0)
    , m_Interpolate(0)
    , m_SleepingMode(kStartAwake)
    , m_CollisionDetection(0)
    , m_BodyType(kDynamicBody2D)
    , m_Body(nullptr)
    , m_SavedLinearVelocity(0.0f, 0.0f)
    , m_SavedAngularVelocity(0.0f)
    , m_LinearOverride(false)
    , m_AngularOverride(false)
    , m_FreezeX(nullptr)
    , m_FreezeY(nullptr)
    , m_Scene(nullptr)
{
    m_DepthListNode.owner = this;
    m_Pose.owner = this;
}

Rigidbody2D::~Rigidbody2D()
{
    // DestroyBody uses m_Body, m_Scene and the world without testing them, so all three are tested
    // here. Box2D bodies belong to their world, so without a world there is nothing left to
    // destroy.
    if (m_Body != nullptr && m_Scene != nullptr && m_Scene->GetWorld() != nullptr)
        DestroyBody(kDeprecatedDeactivateToggleForLevelLoad);
}

// The order of the calls is the stored layout, so fields can't be reordered freely. The enum-like
// fields pass through an int32_t local, which keeps their stored size independent of the member's
// type.
template<class TransferFunction>
void Rigidbody2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    if constexpr (requires { transfer.DeclareVersion(4); })
        transfer.DeclareVersion(4);
    int32_t value = m_BodyType;
    transfer.Transfer(value, "m_BodyType", kBodyTypeMetaFlags);
    m_BodyType = value;
    transfer.Transfer(m_Simulated, "m_Simulated");
    transfer.Transfer(m_UseFullKinematicContacts, "m_UseFullKinematicContacts");
    transfer.Transfer(m_UseAutoMass, "m_UseAutoMass");
    // The three flags before this are single bytes; the padding puts m_Mass back on an aligned
    // offset.
    transfer.Align();
    transfer.Transfer(m_Mass, "m_Mass");
    transfer.Transfer(m_LinearDrag, "m_LinearDrag");
    transfer.Transfer(m_AngularDrag, "m_AngularDrag");
    transfer.Transfer(m_GravityScale, "m_GravityScale");
    transfer.Transfer(m_Material, "m_Material");
    value = m_Interpolate;
    transfer.Transfer(value, "m_Interpolate");
    m_Interpolate = value;
    value = m_SleepingMode;
    transfer.Transfer(value, "m_SleepingMode");
    m_SleepingMode = value;
    value = m_CollisionDetection;
    transfer.Transfer(value, "m_CollisionDetection");
    m_CollisionDetection = value;
    transfer.Transfer(m_Constraints, "m_Constraints", kConstraintsMetaFlags);
    // Older data: a fixed angle and a kinematic switch, each kept when absent.
    if constexpr (requires { transfer.StoredVersionAtMost(1); })
    {
        // Data of version 1 passes through this branch and the next, data of version 2 or 3 only
        // through the next. Both run after the current fields were read, so an old value that is
        // present wins over the default left in the newer field.
        if (transfer.StoredVersionAtMost(1))
        {
            bool fixedAngle = (m_Constraints & kFreezeRotation) != 0;
            transfer.Transfer(fixedAngle, "m_FixedAngle");
            if (transfer.DidReadLastProperty())
                m_Constraints = fixedAngle ? (m_Constraints | kFreezeRotation) : (m_Constraints & ~kFreezeRotation);
        }
        if (transfer.StoredVersionAtMost(3))
        {
            // The old switch knows two types only: when it is present, true gives a kinematic body
            // and false a dynamic one.
            bool kinematic = m_BodyType == kKinematicBody2D;
            transfer.Transfer(kinematic, "m_IsKinematic");
            if (transfer.DidReadLastProperty())
                m_BodyType = kinematic ? kKinematicBody2D : kDynamicBody2D;
        }
    }
}

void Rigidbody2D::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Rigidbody2D::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

// Repeats the constructor's defaults, so the two lists must be changed together. The live body is
// not touched here.
void Rigidbody2D::Reset()
{
    Super::Reset();
    m_Mass = 1.0f;
    m_LinearDrag = 0.0f;
    m_AngularDrag = 0.05f;
    m_GravityScale = 1.0f;
    m_Simulated = true;
    m_UseAutoMass = false;
    m_UseFullKinematicContacts = false;
    m_Constraints = 0;
    m_Interpolate = 0;
    m_SleepingMode = kStartAwake;
    m_CollisionDetection = 0;
    m_BodyType = kDynamicBody2D;
    m_Material = PPtr<PhysicsMaterial2D>();
}

void Rigidbody2D::CheckConsistency()
{
    Super::CheckConsistency();
    // The lower bound keeps the mass above zero, so a dynamic body can be divided by it. Values
    // that are NaN end at the lower bound of their range.
    m_Mass = Clamp(m_Mass, 0.0001f, kLimit);
    m_LinearDrag = Clamp(m_LinearDrag, 0.0f, kLimit);
    m_AngularDrag = Clamp(m_AngularDrag, 0.0f, kLimit);
    m_GravityScale = Clamp(m_GravityScale, -kLimit, kLimit);
    if (m_Interpolate < 0 || m_Interpolate >= 3)
        m_Interpolate = 0;
    if (m_SleepingMode < 0 || m_SleepingMode >= 3)
        m_SleepingMode = kStartAwake;
    if (m_CollisionDetection < 0 || m_CollisionDetection >= 2)
        m_CollisionDetection = 0;
    // 3 names no body type: the library would make it static while every static test here compares with 2.
    if (m_BodyType == 3)
        WarningStringObject("Rigidbody2D body type 3 is not a valid body type; it is treated as Dynamic.", this);
    // Must follow the test for 3, which needs the value as it was stored. Other values outside
    // 0..2 become dynamic without a warning.
    if (m_BodyType < 0 || m_BodyType >= 3)
        m_BodyType = kDynamicBody2D;
}

// Starts at go itself and skips bodies whose GameObject or component is inactive, so a collider
// below an inactive body finds the next active one further up. A body on its way out passes itself
// as excluded.
Rigidbody2D* Rigidbody2D::FindActiveRigidbodyAtOrAbove(GameObject& go, const Rigidbody2D* excluded)
{
    for (Transform* t = go.QueryComponent<Transform>(); t != nullptr; t = t->GetParent())
    {
        GameObject& owner = t->GetGameObject();
        Rigidbody2D* body = owner.QueryComponent<Rigidbody2D>();
        if (body != nullptr && body != excluded && owner.IsActive() && body->IsActiveInHierarchy())
            return body;
    }
    return nullptr;
}

// Does nothing when a body exists or the component is inactive, so it can be called again freely.
// The body starts without fixtures; with attachColliders false the caller has to attach the
// colliders afterwards, as AwakeFromLoad does.
void Rigidbody2D::CreateBody(bool attachColliders)
{
    if (m_Body != nullptr || GetGameObjectPtr() == nullptr || !IsActiveInHierarchy())
        return;
    PhysicsManager2D* manager = GetPhysicsManager2D();
    m_Scene = manager != nullptr ? manager->GetPhysicsSceneForGameObject(GetGameObjectPtr()) : nullptr;
    if (m_Scene == nullptr || m_Scene->GetWorld() == nullptr)
        return;
    b2BodyDef def;
    def.type = LibraryType(m_BodyType);
    def.linearDamping = m_LinearDrag;
    def.angularDamping = m_AngularDrag;
    def.gravityScale = m_GravityScale;
    def.bullet = m_CollisionDetection == 1;
    def.fixedRotation = (m_Constraints & kFreezeRotation) != 0;
    def.enabled = m_Simulated;
    def.userData.pointer = reinterpret_cast<uintptr_t>(this);
    // The sleeping mode counts for moving bodies only: a static body may always sleep and starts
    // out not awake, whatever the mode says.
    def.allowSleep = m_BodyType == kStaticBody2D || m_SleepingMode != kNeverSleep;
    def.awake = m_BodyType != kStaticBody2D && m_SleepingMode != kStartAsleep;
    if (Transform* t = GetGameObject().QueryComponent<Transform>())
    {
        const Vector3f p = t->GetPosition();
        def.position.Set(p.x, p.y);
        def.angle = AngleOf(t->GetRotation());
    }
    m_Body = m_Scene->GetWorld()->CreateBody(&def);
    // A static body is created not awake as well, but not because of its sleeping mode, so it gets
    // no mark.
    if (!def.awake && def.type != b2_staticBody)
        WorldStep2D::MarkStartAsleep(*m_Body);
    // Needs m_Body and m_Scene to be set, since it also creates the freeze joints. With no
    // fixtures yet, the body gets a centre at its origin and the inertia 1 unless rotation is
    // frozen.
    UpdateMass();
    m_Scene->AddToDepthList(*this);
    manager->AddRigidbodyTransformInterest(*this);
    UpdateParentRigidbody();
    ResetInterpolationPoses();
    // Colliders at or below now hang on this body.
    if (attachColliders)
        ReattachCollidersBelow(false);
}

// Walks the Transforms from this body down with a stack and stops at nested rigid bodies, active
// or not: they go to branch and their children are not visited. With A(body) > B > C(body) > D,
// atOrBelow gets A and B, branch gets C, and D is left to C. The callbacks must not remove
// Transforms, because the stack holds plain pointers.
template <typename AtOrBelow, typename Branch>
void Rigidbody2D::VisitBelow(AtOrBelow&& atOrBelow, Branch&& branch)
{
    std::vector<Transform*> pending;
    if (GetGameObjectPtr() == nullptr)
        return;
    if (Transform* t = GetGameObject().QueryComponent<Transform>())
        pending.push_back(t);
    while (!pending.empty())
    {
        Transform* t = pending.back();
        pending.pop_back();
        GameObject& go = t->GetGameObject();
        if (&go != GetGameObjectPtr())
            if (Rigidbody2D* nested = go.QueryComponent<Rigidbody2D>())
            {
                branch(*nested);
                continue;
            }
        atOrBelow(go);
        for (int i = 0; i < t->GetChildrenCount(); ++i)
            pending.push_back(&t->GetChild(i));
    }
}

// Covers the colliders that would belong to this body. Those not yet added to their managers are
// skipped. With added set, colliders are told of the new body; otherwise their shapes are simply
// rebuilt. Nested bodies keep their own colliders and only look up their parent again.
void Rigidbody2D::ReattachCollidersBelow(bool added)
{
    VisitBelow(
        [&](GameObject& go) {
            for (int i = 0; i < go.GetComponentCount(); ++i)
            {
                Sedge::Component* c = go.GetComponentPtrAtIndex(i);
                if (c == nullptr || !c->Is<Collider2D>() || !static_cast<Collider2D*>(c)->IsAddedToManagers())
                    continue;
                if (added)
                    static_cast<Collider2D*>(c)->OnRigidbodyAddedOrRemoved(this, false);
                else
                    static_cast<Collider2D*>(c)->Recreate(nullptr);
            }
        },
        [](Rigidbody2D& nested) { nested.UpdateParentRigidbody(); });
}

// Colliders are left alone; only the first rigid body on each branch below is told to look up its
// parent again.
void Rigidbody2D::UpdateChildParents(const Rigidbody2D* excluded)
{
    VisitBelow([](GameObject&) {}, [excluded](Rigidbody2D& nested) { nested.UpdateParentRigidbody(excluded); });
}

// Needs a live m_Body and m_Scene. The order matters: dependents are moved off first, then the
// joints go, then the body, and m_Scene is cleared last because the steps before still use it.
void Rigidbody2D::DestroyBody(int deactivateMode)
{
    b2Body* body = m_Body;
    // A GameObject being destroyed takes its children along. Until the body goes,
    // whatever looks for a rigid body above is told to pass this one by.
    if (deactivateMode != kGameObjectDestroyDeactivate)
        UpdateChildParents(this);
    // Attached colliders move to the next rigid body up or to the ground, or go.
    std::vector<Collider2D*> colliders;
    // The fixtures are collected first because moving or destroying a collider's fixtures changes
    // the list being walked. A collider with several convex pieces owns several fixtures, so
    // duplicates are removed and each collider is handled once.
    for (b2Fixture* f = body->GetFixtureList(); f != nullptr; f = f->GetNext())
        colliders.push_back(ColliderOf(f));
    std::sort(colliders.begin(), colliders.end());
    colliders.erase(std::unique(colliders.begin(), colliders.end()), colliders.end());
    // Tells a component leaving an active GameObject, whose colliders live on under another body
    // or the ground, from a GameObject going inactive, whose colliders lose their fixtures.
    const bool stillActive = GetGameObjectPtr() != nullptr && GetGameObject().IsActive();
    for (Collider2D* collider : colliders)
    {
        if (stillActive)
            collider->OnRigidbodyAddedOrRemoved(this, true);
        else
            collider->DestroyFixtures(deactivateMode == kNormalDeactivate ? kDestroyDisabled : kDestroyGone, true);
    }
    // Box2D destroys a body's joints along with it, which would leave m_FreezeX and m_FreezeY
    // dangling and the step still holding their impulses, so they are removed beforehand.
    ApplyConstraints(true);
    if (m_Body != nullptr)
    {
        // Fixtures of colliders that could not move go with the body.
        m_Scene->GetWorldStep().Forget(m_Body);
        m_Scene->GetWorld()->DestroyBody(m_Body);
        m_Body = nullptr;
    }
    m_Scene->RemoveFromDepthList(*this);
    if (PhysicsManager2D* manager = GetPhysicsManager2D())
        manager->RemoveRigidbodyTransformInterest(*this);
    // The saved velocities belonged to this body; a later body must not have them restored.
    m_LinearOverride = m_AngularOverride = false;
    m_Pose.previousPoseValid = false;
    m_ParentRigidbody = nullptr;
    m_Scene = nullptr;
}

void Rigidbody2D::Deactivate(int mode)
{
    if (m_Body != nullptr)
        DestroyBody(mode);
    Super::Deactivate(mode);
}

void Rigidbody2D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Made or instantiated from code: the colliders below are told after the settings.
    const bool added = (int(mode) & kInstantiateOrCreateFromCodeAwakeFromLoad) != 0;
    // CreateBody gets false for a body made from code, so its colliders wait for the call further
    // down, after the settings have been applied.
    if (GetGameObjectPtr() != nullptr && GetGameObject().IsActive() && m_Body == nullptr)
        CreateBody(!added);
    if (m_Body == nullptr)
        return;
    if ((int(mode) & 0x7) == 0)
    {
        SetSimulated(m_Simulated);
        // Forced, because the type is compared with the member it was read from and would never
        // count as changed.
        SetBodyType(RigidbodyType2D(m_BodyType), true);
        // SetMass refuses with a warning under auto mass, so that case goes to UpdateMass
        // directly.
        if (m_UseAutoMass)
            UpdateMass();
        else
            SetMass(m_Mass);
        m_Body->SetLinearDamping(Clamp(m_LinearDrag, 0.0f, kLimit));
        m_Body->SetAngularDamping(Clamp(m_AngularDrag, 0.0f, kLimit));
        SetGravityScale(m_GravityScale);
        m_Body->SetBullet(m_CollisionDetection == 1);
        // Comes after SetBodyType, which wakes the body: one set to start asleep is put back to
        // sleep here if it is at rest.
        SetSleepMode(RigidbodySleepMode2D(m_SleepingMode));
        if (m_SleepingMode == kNeverSleep)
            m_Body->SetAwake(true);
        else if ((int(mode) & 0x8) != 0)
            m_Body->SetAwake(m_SleepingMode != kStartAsleep);
    }
    if (added)
        ReattachCollidersBelow(true);
    if (int(mode) == 0 || (int(mode) & (0x4 | 0x10)) != 0)
    {
        // The colliders' fallback material may have changed with this body's.
        std::vector<Collider2D*> colliders;
        for (b2Fixture* f = m_Body->GetFixtureList(); f != nullptr; f = f->GetNext())
            colliders.push_back(ColliderOf(f));
        std::sort(colliders.begin(), colliders.end());
        colliders.erase(std::unique(colliders.begin(), colliders.end()), colliders.end());
        // Re-filtering wakes the body; a body that starts asleep stays so.
        const bool asleep = !m_Body->IsAwake() && m_SleepingMode == kStartAsleep;
        for (Collider2D* collider : colliders)
            collider->ApplyMaterial();
        if (asleep)
            m_Body->SetAwake(false);
    }
}

// Derives mass, centre and inertia from the fixtures now on the body, so it has to run again when
// the type, mass, constraints or fixtures change. Under auto mass it also overwrites m_Mass.
void Rigidbody2D::UpdateMass()
{
    if (m_Body == nullptr)
        return;
    b2MassData mass;
    mass.center.SetZero();
    mass.I = 0.0f;
    mass.mass = 0.0f;
    if (m_BodyType != kDynamicBody2D)
    {
        // The library computes no mass for these; the centre is the body origin.
        m_Body->SetMassData(&mass);
        // A kinematic body still gets its freeze joints; a static one only loses those it had.
        ApplyConstraints(false);
        return;
    }
    float total = 0.0f, inertia = 0.0f;
    b2Vec2 centroid(0.0f, 0.0f);
    for (b2Fixture* f = m_Body->GetFixtureList(); f != nullptr; f = f->GetNext())
    {
        // Sensors and fixtures of zero density give no mass and do not shift the centre.
        if (f->GetDensity() == 0.0f || f->IsSensor())
            continue;
        b2MassData part;
        f->GetMassData(&part);
        total += part.mass;
        centroid += part.mass * part.center;
        inertia += part.I;
    }
    // Until here centroid is a sum weighted by mass: 1 at x = 0 and 3 at x = 4 give 12, and 12 / 4
    // puts the centre at x = 3. If nothing counted, the centre stays at the origin and a total of
    // 1 keeps the auto mass at 1.
    if (total > 0.0f)
        centroid *= 1.0f / total;
    else
        total = 1.0f;
    if (m_UseAutoMass)
        m_Mass = Clamp(total, 0.0001f, kLimit);
    mass.mass = m_Mass;
    mass.center = centroid;
    // Three cases: no inertia while rotation is frozen, the fixtures' inertia if they bring any,
    // else an inertia of 1 about the centre, moved to the body origin by the added term.
    if ((m_Constraints & kFreezeRotation) != 0)
        mass.I = 0.0f;
    else if (inertia > 0.0f)
    {
        // The library takes the inertia about the body origin.
        const float aboutCentroid = std::max(inertia - total * b2Dot(centroid, centroid), kMassEpsilon);
        // The part about the centre scales with the mass actually used, then the shift to the
        // origin is added back. One fixture of mass 2 centred at x = 1 with inertia 2.5 has 2.5 -
        // 2 = 0.5 about its centre; with m_Mass 6 the result is 0.5 * 3 + 6 * 1 = 7.5.
        mass.I = aboutCentroid * (m_Mass / total) + m_Mass * b2Dot(centroid, centroid);
    }
    else
        mass.I = 1.0f + m_Mass * b2Dot(centroid, centroid);
    m_Body->SetMassData(&mass);
    // The centre of mass may have moved, and the freeze joints are anchored there.
    ApplyConstraints(false);
}

// Removes the freeze joints and builds them anew at the body's present centre, so it must run
// after anything that moves that centre. With destroying set, it stops after the removal.
void Rigidbody2D::ApplyConstraints(bool destroying)
{
    if (m_Body == nullptr)
        return;
    m_Body->SetFixedRotation((m_Constraints & kFreezeRotation) != 0);
    b2World* world = m_Scene->GetWorld();
    // The step's impulses kept for a joint go with it.
    for (b2Joint* joint : {m_FreezeX, m_FreezeY})
        if (joint != nullptr)
        {
            m_Scene->GetWorldStep().ForgetJoint(joint);
            world->DestroyJoint(joint);
        }
    // Without this the next call would destroy the same joints again.
    m_FreezeX = m_FreezeY = nullptr;
    if (destroying || m_BodyType == kStaticBody2D)
        return;
    // Ties the body to the scene's ground body through its centre of mass. Zero stiffness leaves
    // the joint's spring off, so nothing pulls the body back along the free axis. Joined bodies
    // normally stop colliding with each other; collideConnected keeps contacts with colliders on
    // the ground body.
    auto freeze = [&](const b2Vec2& axis) {
        b2WheelJointDef def;
        def.Initialize(m_Scene->GetGroundBody(), m_Body, m_Body->GetWorldCenter(), axis);
        def.enableMotor = false;
        def.stiffness = 0.0f;
        def.damping = 0.7f;
        def.collideConnected = true;
        return world->CreateJoint(&def);
    };
    // A wheel joint leaves the body free only along its axis.
    if ((m_Constraints & kFreezePositionX) != 0)
        m_FreezeX = freeze(b2Vec2(0.0f, 1.0f));
    // The axis is the direction left free, so freezing y passes the x axis. With both joints in
    // place the body can only turn.
    if ((m_Constraints & kFreezePositionY) != 0)
        m_FreezeY = freeze(b2Vec2(1.0f, 0.0f));
}

// With a body, its pose is the answer even where the Transform differs; the Transform serves only
// while there is none.
Vector2f Rigidbody2D::GetPosition() const
{
    if (m_Body != nullptr)
        return Vector2f(m_Body->GetPosition().x, m_Body->GetPosition().y);
    Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
    if (t == nullptr)
        return Vector2f(0.0f, 0.0f);
    const Vector3f p = t->GetPosition();
    return Vector2f(p.x, p.y);
}

// Without a body nothing happens, and the Transform is not moved in its place. Placing the body
// directly also ends a pending linear override, which brings back the saved velocity and the drag.
void Rigidbody2D::SetPosition(const Vector2f& position)
{
    if (m_Body == nullptr)
        return;
    m_Body->SetTransform(b2Vec2(Clamp(position.x, -kLimit, kLimit), Clamp(position.y, -kLimit, kLimit)), m_Body->GetAngle());
    m_Body->SetAwake(true);
    RestoreLinearOverride();
}

float Rigidbody2D::GetRotation() const
{
    if (m_Body != nullptr)
        return m_Body->GetAngle() * kRadiansToDegrees;
    Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
    return t != nullptr ? AngleOf(t->GetRotation()) * kRadiansToDegrees : 0.0f;
}

void Rigidbody2D::SetRotation(float degrees)
{
    if (m_Body == nullptr)
        return;
    // The clamp works on degrees, before the conversion to the library's radians.
    m_Body->SetTransform(m_Body->GetPosition(), Clamp(degrees, -kLimit, kLimit) * kDegreesToRadians);
    m_Body->SetAwake(true);
    RestoreAngularOverride();
}

Vector2f Rigidbody2D::GetVelocity() const
{
    if (m_Body == nullptr || m_BodyType == kStaticBody2D)
        return Vector2f(0.0f, 0.0f);
    // During an override the body's own velocity is only a means to reach a target, so callers see
    // the saved one.
    if (m_LinearOverride)
        return m_SavedLinearVelocity;
    return Vector2f(m_Body->GetLinearVelocity().x, m_Body->GetLinearVelocity().y);
}

void Rigidbody2D::SetVelocity(const Vector2f& velocity)
{
    if (m_BodyType == kStaticBody2D)
    {
        WarningStringObject("Cannot use 'velocity' on a static body.", this);
        return;
    }
    if (m_Body == nullptr)
        return;
    // Kept for RestoreLinearOverride; writing to the body now would disturb the forced move.
    if (m_LinearOverride)
    {
        m_SavedLinearVelocity = velocity;
        return;
    }
    const b2Vec2 v(velocity.x, velocity.y);
    // A zero velocity leaves a sleeping body asleep.
    if (v.LengthSquared() > 0.0f)
        m_Body->SetAwake(true);
    m_Body->SetLinearVelocity(v);
}

float Rigidbody2D::GetAngularVelocity() const
{
    if (m_Body == nullptr || m_BodyType == kStaticBody2D)
        return 0.0f;
    if (m_AngularOverride)
        return m_SavedAngularVelocity * kRadiansToDegrees;
    return m_Body->GetAngularVelocity() * kRadiansToDegrees;
}

void Rigidbody2D::SetAngularVelocity(float degrees)
{
    if (m_BodyType == kStaticBody2D)
    {
        WarningStringObject("Cannot use 'angularVelocity' on a static body.", this);
        return;
    }
    if (m_Body == nullptr)
        return;
    // Tested before the fixed rotation, so the value is stored even for a body that can't turn.
    // The saved spin is in radians, unlike the degrees of the public methods.
    if (m_AngularOverride)
    {
        m_SavedAngularVelocity = degrees * kDegreesToRadians;
        return;
    }
    if (m_Body->IsFixedRotation())
        return;
    const float w = degrees * kDegreesToRadians;
    if (w != 0.0f)
        m_Body->SetAwake(true);
    m_Body->SetAngularVelocity(w);
}

// Works on dynamic bodies only. A force is gathered by the library until the next step; any other
// mode is an impulse that changes the velocity at once: (6, 0) on a mass of 2 adds 3 to the x
// velocity.
void Rigidbody2D::AddForce(const Vector2f& force, ForceMode2D mode)
{
    if (m_Body == nullptr || m_BodyType != kDynamicBody2D)
        return;
    const b2Vec2 f(force.x, force.y);
    if (mode == kForceMode2DForce)
        m_Body->ApplyForceToCenter(f, true);
    else
    {
        m_Body->SetAwake(true);
        const float inverseMass = m_Body->GetMass() > 0.0f ? 1.0f / m_Body->GetMass() : 0.0f;
        m_Body->SetLinearVelocity(m_Body->GetLinearVelocity() + inverseMass * f);
    }
}

void Rigidbody2D::SetBodyType(RigidbodyType2D type, bool forced)
{
    const bool changed = m_BodyType != type;
    m_BodyType = type;
    if ((!changed && !forced) || m_Body == nullptr)
        return;
    m_Body->SetType(LibraryType(type));
    // The library's SetType recomputes the mass from the fixtures' densities, so m_Mass has to be
    // applied again; this also adds or drops the freeze joints to suit the new type.
    UpdateMass();
    m_Body->SetAwake(true);
    m_Pose.previousPoseValid = false;
    // All poses collapse onto the one last shown, so interpolation does not blend with motion from
    // before the change.
    m_Pose.previousPosition = m_Pose.currentPosition = m_Pose.outputPosition;
    m_Pose.previousRotation = m_Pose.currentRotation = m_Pose.outputRotation;
    UpdateParentRigidbody();
}

// Searches from the parent upwards and, unlike FindActiveRigidbodyAtOrAbove, accepts an inactive
// body. A static body has no parent body.
void Rigidbody2D::UpdateParentRigidbody(const Rigidbody2D* excluded)
{
    m_ParentRigidbody = nullptr;
    if (m_BodyType == kStaticBody2D || GetGameObjectPtr() == nullptr)
        return;
    Transform* t = GetGameObject().QueryComponent<Transform>();
    for (Transform* p = t != nullptr ? t->GetParent() : nullptr; p != nullptr; p = p->GetParent())
    {
        Rigidbody2D* body = p->GetGameObject().QueryComponent<Rigidbody2D>();
        if (body != nullptr && body != excluded)
        {
            m_ParentRigidbody = body;
            return;
        }
    }
}

void Rigidbody2D::ResetInterpolationPoses()
{
    m_Pose.previousPoseValid = false;
    Transform* t = GetGameObjectPtr() != nullptr ? GetGameObject().QueryComponent<Transform>() : nullptr;
    if (t == nullptr)
        return;
    m_Pose.previousPosition = m_Pose.currentPosition = m_Pose.outputPosition = t->GetPosition();
    m_Pose.previousRotation = m_Pose.currentRotation = m_Pose.outputRotation = t->GetRotation();
}

void Rigidbody2D::RefreshAfterTeleport()
{
    if (m_Body == nullptr)
        return;
    // Freeze joints hold the body on lines through its old centre.
    ApplyConstraints(false);
    // Bodies asleep on a static body would not notice that it has moved away, so they are woken.
    if (m_BodyType == kStaticBody2D)
        for (b2Fixture* f = m_Body->GetFixtureList(); f != nullptr; f = f->GetNext())
            ColliderOf(f)->WakeContactBodies();
    m_Body->SetAwake(true);
}

void Rigidbody2D::SetMass(float mass)
{
    if (m_UseAutoMass)
    {
        WarningStringObject("Mass cannot be set on the rigid-body when it is using auto-mass.", this);
        return;
    }
    m_Mass = Clamp(mass, 0.0001f, kLimit);
    UpdateMass();
}

// Switching on replaces m_Mass with the fixtures' mass if there is a body. Switching off keeps
// that computed value; the mass set by hand before is not brought back.
void Rigidbody2D::SetUseAutoMass(bool value)
{
    m_UseAutoMass = value;
    UpdateMass();
}

void Rigidbody2D::SetGravityScale(float scale)
{
    m_GravityScale = Clamp(scale, -kLimit, kLimit);
    // A change within 1e-6 is dropped, so setting the same scale again does not wake a sleeping
    // body.
    if (m_Body == nullptr || std::fabs(m_Body->GetGravityScale() - m_GravityScale) <= 1e-6f)
        return;
    m_Body->SetGravityScale(m_GravityScale);
    if (m_GravityScale != 0.0f)
        m_Body->SetAwake(true);
}

void Rigidbody2D::SetSleepMode(RigidbodySleepMode2D mode)
{
    m_SleepingMode = mode;
    if (m_Body == nullptr)
        return;
    if (mode == kNeverSleep)
    {
        m_Body->SetSleepingAllowed(false);
        m_Body->SetAwake(true);
        return;
    }
    m_Body->SetSleepingAllowed(true);
    // Only a body at rest is put to sleep. The linear test is on the squared speed, so its limit
    // is about 0.00035 units per second, while the angular limit is the epsilon itself.
    if (mode == kStartAsleep && m_Body->GetLinearVelocity().LengthSquared() < kMassEpsilon
        && std::fabs(m_Body->GetAngularVelocity()) < kMassEpsilon)
        m_Body->SetAwake(false);
}

void Rigidbody2D::SetConstraints(int32_t constraints)
{
    m_Constraints = constraints;
    // Goes through UpdateMass, not just ApplyConstraints, because freezing rotation also changes
    // the inertia.
    UpdateMass();
}

void Rigidbody2D::SetSimulated(bool value)
{
    m_Simulated = value;
    // The body is disabled, not destroyed, so it keeps its fixtures and settings for when it is
    // simulated again.
    if (m_Body != nullptr)
        m_Body->SetEnabled(value);
}

bool Rigidbody2D::IsSleeping() const
{
    return m_Body != nullptr && !m_Body->IsAwake();
}

// Gives the body the spin that brings it to the target angle in one fixed step, and marks an
// override until RestoreAngularOverride puts spin and drag back.
void Rigidbody2D::MoveRotation(float degrees)
{
    if (m_BodyType == kStaticBody2D)
    {
        WarningStringObject("Cannot use 'MoveRotation' on a static body.", this);
        return;
    }
    if (m_Body == nullptr)
        return;
    const float a = m_Body->GetAngle();
    const float t = degrees * kDegreesToRadians;
    // Wraps the difference to -pi..pi, so the body takes the short way round: from 350 to 10
    // degrees it turns by +20, not -340, which at a step of 0.02 s is 1000 degrees per second.
    const float turn = std::atan2(std::sin(t - a), std::cos(t - a));
    // Only the first call saves the spin; a second one before the restore would otherwise save the
    // forced spin as the real one.
    if (!m_AngularOverride)
        m_SavedAngularVelocity = m_Body->GetAngularVelocity();
    if (!m_Body->IsFixedRotation())
    {
        const float w = turn / GetTimeManager().GetFixedDeltaTime();
        if (w != 0.0f)
            m_Body->SetAwake(true);
        m_Body->SetAngularVelocity(w);
    }
    // Drag would slow the turn and leave the body short of its target.
    m_Body->SetAngularDamping(0.0f);
    m_AngularOverride = true;
}

void Rigidbody2D::WakeBody()
{
    // The library puts a static body to sleep instead of waking it.
    if (m_Body != nullptr)
        m_Body->SetAwake(m_Body->GetType() != b2_staticBody);
}

// Applies a motion once at most. A kinematic body is placed directly; a dynamic one gets a
// velocity and a MoveRotation, so that it still collides on the way. The target rotation is
// absolute, the position a difference.
void Rigidbody2D::ApplyRootMotion(RootMotionData& motion)
{
    if (m_Body == nullptr || m_BodyType == kStaticBody2D || motion.didApply)
        return;
    const float angle = AngleOf(motion.targetRotation);
    if (m_BodyType == kKinematicBody2D)
    {
        const b2Vec2 p = m_Body->GetPosition();
        m_Body->SetTransform(b2Vec2(p.x + motion.deltaPosition.x, p.y + motion.deltaPosition.y), angle);
    }
    else
    {
        const float w = motion.gravityWeight;
        if (m_GravityScale > 0.0f)
        {
            // Take back the share of gravity the animation replaces.
            const Vector2f g = GetPhysics2DSettings() != nullptr ? GetPhysics2DSettings()->GetGravity() : Vector2f(0.0f, 0.0f);
            // With w = 1 gravity is left alone, with w = 0 it is cancelled. For a mass of 2, scale
            // 1, gravity -9.81 and w = 0.25, k is -1.5 and the upward force 14.715, three quarters
            // of the weight.
            const float k = m_GravityScale * m_Mass * -(1.0f - w);
            m_Body->ApplyForceToCenter(b2Vec2(g.x * k, g.y * k), true);
        }
        const float deltaTime = GetTimeManager().GetDeltaTime();
        // A frame without elapsed time gives an animated velocity of zero instead of a division by
        // zero.
        const float inverseStep = deltaTime > 0.0f ? 1.0f / deltaTime : 0.0f;
        const Vector3f animated = motion.deltaPosition * inverseStep;
        const Vector2f current = m_LinearOverride ? m_SavedLinearVelocity
                                                  : Vector2f(m_Body->GetLinearVelocity().x, m_Body->GetLinearVelocity().y);
        Vector3f velocity = animated;
        if (Transform* t = GetGameObject().QueryComponent<Transform>())
        {
            // Vertical in the Transform's own frame: gravity keeps its share w.
            Vector3f local = t->InverseTransformDirection(animated);
            const Vector3f localCurrent = t->InverseTransformDirection(Vector3f(current.x, current.y, 0.0f));
            // With w = 0.25, a current vertical speed of -4 and an animated one of 2, the result
            // is -1 + 1.5 = 0.5.
            local.y = w * localCurrent.y + (1.0f - w) * local.y;
            velocity = t->TransformDirection(local);
        }
        SetVelocity(Vector2f(velocity.x, velocity.y));
        MoveRotation(angle * kRadiansToDegrees);
    }
    WakeBody();
    motion.didApply = true;
}

// Does nothing without a pending override, so it can be called freely. The flag is cleared even
// when the body is gone.
void Rigidbody2D::RestoreLinearOverride()
{
    if (!m_LinearOverride)
        return;
    m_LinearOverride = false;
    if (m_Body == nullptr)
        return;
    if (m_BodyType != kStaticBody2D)
    {
        const b2Vec2 v(m_SavedLinearVelocity.x, m_SavedLinearVelocity.y);
        if (v.LengthSquared() > 0.0f)
            m_Body->SetAwake(true);
        m_Body->SetLinearVelocity(v);
    }
    m_Body->SetLinearDamping(m_LinearDrag);
}

void Rigidbody2D::RestoreAngularOverride()
{
    if (!m_AngularOverride)
        return;
    m_AngularOverride = false;
    if (m_Body == nullptr)
        return;
    // A body that can't turn drops the saved spin but still gets its drag back.
    if (m_BodyType != kStaticBody2D && !m_Body->IsFixedRotation())
    {
        if (m_SavedAngularVelocity != 0.0f)
            m_Body->SetAwake(true);
        m_Body->SetAngularVelocity(m_SavedAngularVelocity);
    }
    m_Body->SetAngularDamping(m_AngularDrag);
}

// Puts the body at the world origin, unturned and at rest, so that no old value of position, angle
// or velocity carries over into the next step.
void Rigidbody2D::ResetNonFiniteBody()
{
    if (m_Body == nullptr)
        return;
    m_Body->SetTransform(b2Vec2(0.0f, 0.0f), 0.0f);
    m_Body->SetLinearVelocity(b2Vec2(0.0f, 0.0f));
    if (!m_Body->IsFixedRotation())
        m_Body->SetAngularVelocity(0.0f);
}
