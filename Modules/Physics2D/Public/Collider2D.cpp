/*
 * Keeps a collider's Box2D fixtures in step with its fields, its Transform and the rigid body it
 * belongs to. CreateFixtures finds the body and shape matrix through GetAttachedBody, asks the
 * subclass for shapes and turns them into fixtures; DestroyFixtures takes them down and settles
 * what becomes of the contact pairs. Recreate joins the two and is what most changes lead to,
 * while trigger, material and layer changes are applied to the living fixtures. m_Scene, set in
 * JoinUpdateManagers, gives access to the ground body and the contact pairs, so it must outlive
 * the fixtures.
 */
#include "Modules/Physics2D/Public/Collider2D.h"
#include "Modules/Physics2D/Public/PhysicsContacts2D.h"

#include <algorithm>
#include <cmath>

#include <box2d/box2d.h>

#include "Modules/Physics2D/Public/ConvexShape2D.h"
#include "Modules/Physics2D/Public/PhysicsManager2D.h"
#include "Modules/Physics2D/Public/Rigidbody2D.h"
#include "Modules/Physics2D/Public/WorldStep2D.h"
#include "Runtime/BaseClasses/EngineMessages.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/BaseClasses/MessageHandler.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Collider2D, kClassCollider2D)
IMPLEMENT_OBJECT_SERIALIZE(Collider2D)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassCollider2D, &Collider2D::InitializeClass, nullptr, nullptr)
// The subclasses in other files visit the base fields with every visitor.
template void Collider2D::Transfer<SequentialBinaryWrite>(SequentialBinaryWrite&);
template void Collider2D::Transfer<SequentialBinaryRead>(SequentialBinaryRead&);
template void Collider2D::Transfer<InstanceIDRemapTransfer>(InstanceIDRemapTransfer&);

namespace
{
constexpr uint32_t kVector2fMetaFlags = 0x200000;
constexpr uint32_t kCompositeMetaFlags = 0x800000;
// Offsets closer than this to the current one change nothing.
constexpr float kOffsetEpsilonSquared = 1e-10f;
} // namespace

Collider2D::Collider2D(MemLabelId label, ObjectCreationMode mode)
    : Behaviour(label, mode)
    , m_Offset(0.0f, 0.0f)
    , m_Density(1.0f)
    , m_IsTrigger(false)
    , m_UsedByEffector(false)
    , m_UsedByComposite(false)
    , m_Fixtures(MemLabelId(kMemPhysics2D))
    , m_ShapeMatrix(Matrix4x4f::identity)
    , m_BodyScale(0.0f, 0.0f, 0.0f)
    , m_Scene(nullptr)
{
}

// Virtual calls in a destructor do not reach subclasses, so this runs the DestroyFixtures of this
// class.
Collider2D::~Collider2D()
{
    // Destruction deactivates first; a collider torn down with its world already gone holds nothing.
    if (!m_Fixtures.empty() && m_Scene != nullptr && m_Scene->GetWorld() != nullptr)
        DestroyFixtures(kDestroyGone, false);
}

template<class TransferFunction>
void Collider2D::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);
    transfer.Transfer(m_Density, "m_Density");
    transfer.Transfer(m_Material, "m_Material");
    transfer.Transfer(m_IsTrigger, "m_IsTrigger");
    transfer.Transfer(m_UsedByEffector, "m_UsedByEffector");
    transfer.Transfer(m_UsedByComposite, "m_UsedByComposite", kCompositeMetaFlags);
    // The three bools before this leave the position off a four-byte boundary; aligning puts the
    // offset back on one.
    transfer.Align();
    transfer.Transfer(m_Offset, "m_Offset", kVector2fMetaFlags);
}

void Collider2D::Reset()
{
    Super::Reset();
    m_Material = PPtr<PhysicsMaterial2D>();
    m_Offset = Vector2f(0.0f, 0.0f);
    m_Density = 1.0f;
    m_IsTrigger = false;
    m_UsedByEffector = false;
    m_UsedByComposite = false;
}

void Collider2D::CheckConsistency()
{
    Super::CheckConsistency();
    // The negated test also turns NaN into 0; infinity is cut to the upper limit below.
    if (!(m_Density >= 0.0f))
        m_Density = 0.0f;
    m_Density = std::min(m_Density, 1000000.0f);
    if (!std::isfinite(m_Offset.x) || !std::isfinite(m_Offset.y))
        m_Offset = Vector2f(0.0f, 0.0f);
    // A circle cannot be merged into a composite, so a stored flag is cleared for it.
    if (GetShapeKind() == kCircleShape2D)
        m_UsedByComposite = false;
}

void Collider2D::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !go->IsActive() || !IsActiveInHierarchy())
        return;
    const int bits = int(mode);
    if ((bits & (0x1 | 0x2 | 0x4 | 0x8)) != 0)
    {
        // CreateFixtures overwrites the fixture array, so the old fixtures have to go first. Their
        // pairs are only marked, letting a reloaded collider keep its contacts without new
        // messages.
        DestroyFixtures(kDestroyForRecreate, true);
        CreateFixtures();
    }
    else if (bits == 0 || (bits & 0x10) != 0)
    {
        // CreateFixtures would refuse a disabled collider anyway; the separate branch is there to
        // end its pairs as disabled.
        if (GetEnabled())
            Recreate();
        else
            DestroyFixtures(kDestroyDisabled, true);
    }
}

void Collider2D::JoinUpdateManagers()
{
    PhysicsManager2D* manager = GetPhysicsManager2D();
    // CreateFixtures needs this scene to find the ground body when no rigid body is above the
    // collider.
    m_Scene = manager != nullptr ? manager->GetPhysicsSceneForGameObject(GetGameObjectPtr()) : nullptr;
    if (manager != nullptr)
        manager->AddColliderTransformInterest(*this);
}

void Collider2D::LeaveUpdateManagers()
{
    // m_Scene is not cleared here; Deactivate does that, for modes other than kNormalDeactivate.
    if (PhysicsManager2D* manager = GetPhysicsManager2D())
        manager->RemoveColliderTransformInterest(*this);
}


void Collider2D::SetEnabled(bool enabled)
{
    if (GetEnabled() == enabled)
        return;
    if (!enabled)
    {
        // The order differs between the two directions: disabling removes the fixtures before the
        // flag changes, while enabling sets the flag first because CreateFixtures returns false on
        // a disabled collider.
        DestroyFixtures(kDestroyDisabled, true);
        Super::SetEnabled(false);
        return;
    }
    Super::SetEnabled(true);
    if (IsActiveInHierarchy())
        CreateFixtures();
}

void Collider2D::Deactivate(int mode)
{
    if (m_Scene != nullptr)
        m_Scene->RemoveIgnoredPairsOf(GetInstanceID());
    // Must run while m_Scene is still set, since the contact pairs are reached through it. A plain
    // deactivation counts as disabling and may send exit messages; the other modes drop the pairs
    // silently.
    DestroyFixtures(mode == kNormalDeactivate ? kDestroyDisabled : kDestroyGone, mode != kGameObjectDestroyDeactivate);
    Super::Deactivate(mode);
    if (mode != kNormalDeactivate)
        m_Scene = nullptr;
}

void Collider2D::SetIsTrigger(bool trigger)
{
    // Existing fixtures switch in place, without a rebuild; later ones take the flag in
    // CreateFixtures.
    m_IsTrigger = trigger;
    for (b2Fixture* fixture : m_Fixtures)
        fixture->SetSensor(trigger);
}

namespace
{
// The angle about z of a rotation, as the 2D world sees it.
float AngleOf(const Quaternionf& q)
{
    // q and -q are the same rotation, so the sign is moved onto z to keep w from being negative
    // and the angle within -pi to pi. A quarter turn has z = w = 0.7071 and gives pi/2; with both
    // negated the result is the same.
    const float sign = q.w < 0.0f ? -1.0f : 1.0f;
    return 2.0f * std::atan2(q.z * sign, std::fabs(q.w));
}

Matrix4x4f RotationZ(float angle)
{
    Matrix4x4f m = Matrix4x4f::identity;
    const float c = std::cos(angle), s = std::sin(angle);
    m.Get(0, 0) = c;
    m.Get(0, 1) = -s;
    m.Get(1, 0) = s;
    m.Get(1, 1) = c;
    return m;
}

Rigidbody2D* RigidbodyOf(b2Body* body)
{
    // Null for a null body and for one without user data, such as the ground body. The pointer is
    // cast unchecked, so a body's user data may hold nothing but a Rigidbody2D.
    return body != nullptr ? reinterpret_cast<Rigidbody2D*>(body->GetUserData().pointer) : nullptr;
}

// The library's own reset stands in for the ground body; rigid bodies run their mass update.
void UpdateBodyMass(b2Body* body)
{
    if (Rigidbody2D* rigidbody = RigidbodyOf(body))
        rigidbody->UpdateMass();
    else
        body->ResetMassData();
}
} // namespace

// Looks for a rigid body on the collider's own object, then on each parent upwards, and falls back
// to the scene's ground body. A candidate counts only if it is not excluded, its object is active
// and its Box2D body exists. Without a scene the body can come back null, which callers have to
// handle.
void Collider2D::GetAttachedBody(const Rigidbody2D* excluded, b2Body*& body, Matrix4x4f& shapeMatrix)
{
    Transform* transform = GetGameObject().QueryComponent<Transform>();
    const Matrix4x4f localToWorld = transform != nullptr ? transform->GetLocalToWorldMatrix() : Matrix4x4f::identity;
    Rigidbody2D* own = GetGameObject().QueryComponent<Rigidbody2D>();
    if (own != nullptr && own != excluded && GetGameObject().IsActive() && own->GetBody() != nullptr)
    {
        body = own->GetBody();
        Matrix4x4f m = localToWorld;
        // The body already carries position and angle, so both are taken out and the scale stays.
        // For an object at (5, 2), turned 90 degrees and scaled by 2, the local point (1, 0)
        // becomes (0, 2) without the position and (2, 0) once the angle is undone.
        m.SetPosition(Vector3f(0.0f, 0.0f, 0.0f));
        shapeMatrix = RotationZ(-AngleOf(transform->GetRotation())) * m;
        return;
    }
    for (Transform* t = transform != nullptr ? transform->GetParent() : nullptr; t != nullptr; t = t->GetParent())
    {
        GameObject& owner = t->GetGameObject();
        Rigidbody2D* above = owner.QueryComponent<Rigidbody2D>();
        // An unsuitable rigid body does not end the search; one further up may still take the
        // collider.
        if (above == nullptr || above == excluded || !owner.IsActive() || above->GetBody() == nullptr)
            continue;
        body = above->GetBody();
        // Into the rigid body's 2D pose: undo its position, then its angle.
        const Vector3f p = t->GetPosition();
        Matrix4x4f untranslate = Matrix4x4f::identity;
        untranslate.SetPosition(Vector3f(-p.x, -p.y, 0.0f));
        // Read from right to left: collider to world, then relative to the body's position, then
        // into its angle. Swapping the last two steps would turn the shape about the world origin.
        shapeMatrix = RotationZ(-AngleOf(t->GetRotation())) * untranslate * localToWorld;
        return;
    }
    // World space is used directly as the ground body's space, so any move of the collider changes
    // this matrix.
    body = m_Scene != nullptr ? m_Scene->GetGroundBody() : nullptr;
    shapeMatrix = localToWorld;
}

Rigidbody2D* Collider2D::GetAttachedRigidbody(bool search, const Rigidbody2D* excluded) const
{
    // The body that holds the fixtures wins, even if it is `excluded`; the exclusion applies only
    // to the search below, which starts at the collider's own object.
    if (!m_Fixtures.empty())
        if (Rigidbody2D* rigidbody = RigidbodyOf(m_Fixtures[0]->GetBody()))
            return rigidbody;
    if (!search || GetGameObjectPtr() == nullptr)
        return nullptr;
    for (Transform* t = GetGameObject().QueryComponent<Transform>(); t != nullptr; t = t->GetParent())
        if (Rigidbody2D* rigidbody = t->GetGameObject().QueryComponent<Rigidbody2D>(); rigidbody != nullptr && rigidbody != excluded)
            return rigidbody;
    return nullptr;
}

void Collider2D::GetMaterialValues(float& friction, float& bounciness, const Rigidbody2D* excluded) const
{
    // The first material found wins: the collider's own, then the rigid body's, then the default
    // from the settings. With none at all, friction is 0.4 and bounciness 0.
    const PhysicsMaterial2D* material = m_Material;
    if (material == nullptr)
        if (const Rigidbody2D* rigidbody = GetAttachedRigidbody(true, excluded))
            material = rigidbody->GetMaterial();
    if (material == nullptr)
        if (const Physics2DSettings* settings = GetPhysics2DSettings())
            material = settings->GetDefaultMaterial();
    friction = material != nullptr ? material->m_Friction : 0.4f;
    bounciness = material != nullptr ? material->m_Bounciness : 0.0f;
}

// Expects m_Fixtures to be empty, because the array is resized and filled without looking at old
// entries. A false result means no fixtures were made, and Recreate then drops the pairs it had
// kept.
bool Collider2D::CreateFixtures(const Rigidbody2D* excluded)
{
    GameObject* go = GetGameObjectPtr();
    if (go == nullptr || !IsActiveInHierarchy() || !GetEnabled() || !IsAddedToManagers())
        return false;
    b2Body* body = nullptr;
    Matrix4x4f shapeMatrix;
    GetAttachedBody(excluded, body, shapeMatrix);
    if (body == nullptr)
        return false;
    // The matrix and the body's scale are kept as the state the fixtures were built from;
    // NeedsRecreateAfterMove compares against them.
    m_ShapeMatrix = shapeMatrix;
    Rigidbody2D* rigidbody = RigidbodyOf(body);
    Transform* bodyTransform = rigidbody != nullptr ? rigidbody->GetGameObject().QueryComponent<Transform>() : nullptr;
    m_BodyScale = bodyTransform != nullptr ? bodyTransform->GetLocalScale() : Vector3f(1.0f, 1.0f, 1.0f);

    dynamic_array<b2Shape*> shapes(kMemTempAlloc);
    // Nothing is deleted on this path, so a subclass that returns false must not have added
    // shapes.
    if (!CreateShapes(shapes, m_ShapeMatrix))
        return false;
    float friction = 0.4f, bounciness = 0.0f;
    GetMaterialValues(friction, bounciness, excluded);
    // Density only matters to dynamic bodies that compute their mass.
    const float density = rigidbody != nullptr && rigidbody->GetBodyType() == kDynamicBody2D && rigidbody->m_UseAutoMass
        ? m_Density : 1.0f;
    // The library asserts on a shape it cannot take: such a shape never reaches it. A
    // body (of any type: it may become dynamic) computes the mass of its shapes.
    LeaveOutShapesBox2DRefuses(shapes, this, rigidbody != nullptr && density > 0.0f);

    // A fixture created with a density makes the library recompute the body's mass from all its
    // fixtures, which is quadratic for a collider of thousands of pieces: densities are set after,
    // and the mass is computed once.
    m_Fixtures.resize_uninitialized(shapes.size());
    for (size_t i = 0; i < shapes.size(); ++i)
    {
        b2FixtureDef def;
        def.shape = shapes[i];
        // Leads from a fixture back to its collider.
        def.userData.pointer = reinterpret_cast<uintptr_t>(this);
        def.friction = friction;
        def.restitution = bounciness;
        def.restitutionThreshold = GetPhysicsTuning2D().velocityThreshold;
        def.density = 0.0f;
        def.isSensor = m_IsTrigger;
        // The same values for every collider, so these bits keep no pair apart.
        def.filter.categoryBits = 0x0001;
        def.filter.maskBits = 0xFFFF;
        def.filter.groupIndex = 0;
        m_Fixtures[i] = body->CreateFixture(&def);
    }
    // SetDensity leaves the body's mass as it was, so the mass update has to follow this loop.
    for (b2Fixture* fixture : m_Fixtures)
        fixture->SetDensity(density);
    UpdateBodyMass(body);
    // Box2D clones a shape when it creates a fixture, so these originals are no longer needed.
    for (b2Shape* shape : shapes)
        delete shape;
    return true;
}

// The mode decides the fate of the pairs: re-creating keeps them, disabling may report them as
// ended, and the other two modes remove them without messages. `send` matters only when disabling.
// Calling this without fixtures is fine and still handles the pairs.
void Collider2D::DestroyFixtures(int mode, bool send)
{
    PhysicsContacts2D* contacts = m_Scene != nullptr ? m_Scene->GetContacts() : nullptr;
    if (!m_Fixtures.empty())
    {
        // Pairs carry over to the rebuilt fixtures without Exit or Enter.
        if (mode == kDestroyForRecreate && contacts != nullptr)
            contacts->MarkPairsForRecreate(this);
        // All fixtures of a collider sit on one body, so the first one tells which. It has to be
        // read before they are destroyed.
        b2Body* body = m_Fixtures[0]->GetBody();
        WorldStep2D::DestroyFixtures(*body, m_Fixtures.data(), m_Fixtures.size());
        // The body has lost these fixtures, so its mass must be worked out again from the rest.
        UpdateBodyMass(body);
        m_Fixtures.clear();
    }
    m_ShapeMatrix = Matrix4x4f::identity;
    if (mode == kDestroyForRecreate || contacts == nullptr)
        return;
    if (mode == kDestroyDisabled)
    {
        const Physics2DSettings* settings = GetPhysics2DSettings();
        if (settings != nullptr && settings->GetCallbacksOnDisable())
            contacts->ProcessContacts(this, send);
    }
    else
        contacts->RemovePairsOf(this);
}

void Collider2D::Recreate(const Rigidbody2D* excluded)
{
    // Neighbours are found through the contact list, and the contacts of these fixtures vanish
    // with them. Woken any later, a sleeping box could stay hanging where the collider used to be.
    WakeContactBodies();
    DestroyFixtures(excluded != nullptr ? kDestroyLostRigidbody : kDestroyForRecreate, true);
    // Pairs marked to carry over have no new fixtures to belong to if the build fails, so they are
    // removed.
    if (!CreateFixtures(excluded) && m_Scene != nullptr && m_Scene->GetContacts() != nullptr)
        m_Scene->GetContacts()->RemovePairsOf(this);
    // Without search this finds a rigid body only when fixtures were really made on one.
    if (Rigidbody2D* rigidbody = GetAttachedRigidbody(false))
        if (rigidbody->GetBodyType() != kStaticBody2D)
            rigidbody->GetBody()->SetAwake(true);
}

void Collider2D::OnRigidbodyAddedOrRemoved(const Rigidbody2D* rigidbody, bool removed)
{
    if (!GetEnabled())
        return;
    // An added rigid body leads to a plain re-create, which would carry pairs over; removing them
    // first makes the collider start afresh on its new body.
    if (m_Scene != nullptr && m_Scene->GetContacts() != nullptr)
        m_Scene->GetContacts()->RemovePairsOf(this);
    Recreate(removed ? rigidbody : nullptr);
}

void Collider2D::SetOffset(const Vector2f& offset)
{
    // The distance is measured from the last applied offset, so tiny steps add up: four steps of
    // 0.000004 rebuild once the total passes 0.00001.
    const float dx = offset.x - m_Offset.x, dy = offset.y - m_Offset.y;
    if (dx * dx + dy * dy <= kOffsetEpsilonSquared)
        return;
    m_Offset = offset;
    Recreate();
}

namespace
{
void WakeBody(b2Body* body)
{
    // The library puts a static body to sleep instead of waking it.
    body->SetAwake(body->GetType() != b2_staticBody);
}
} // namespace

namespace
{
void OnLayersChangedMessage(Object* receiver, int, MessageData&)
{
    // The cast relies on the callback being registered for Collider2D, so the receiver is one.
    static_cast<Collider2D*>(receiver)->RefreshFixtureFiltering();
}
} // namespace

void Collider2D::InitializeClass()
{
    MessageHandler::Get().SetClassMessageCallback(GetTypeStatic(), kLayersChanged, &OnLayersChangedMessage, nullptr);
}

void Collider2D::RefreshFixtureFiltering()
{
    if (m_Fixtures.empty())
        return;
    // Refilter only flags the contacts; Box2D decides about them in its next step, hence the
    // waking below.
    for (b2Fixture* fixture : m_Fixtures)
        fixture->Refilter();
    b2Body* body = m_Fixtures[0]->GetBody();
    WakeBody(body);
    for (b2ContactEdge* edge = body->GetContactList(); edge != nullptr; edge = edge->next)
    {
        b2Contact* contact = edge->contact;
        // A contact stores its mixed values when it is made and does not follow later fixture
        // changes. Frictions 0.4 and 0.9 mix to the root of 0.36, which is 0.6; of two
        // restitutions the larger counts. The list covers the whole body, so contacts of its other
        // colliders are mixed again too.
        contact->SetFriction(b2MixFriction(contact->GetFixtureA()->GetFriction(), contact->GetFixtureB()->GetFriction()));
        contact->SetRestitution(
            b2MixRestitution(contact->GetFixtureA()->GetRestitution(), contact->GetFixtureB()->GetRestitution()));
    }
}

void Collider2D::ApplyMaterial()
{
    // Nothing is lost without fixtures, since CreateFixtures looks the material up itself.
    if (m_Fixtures.empty())
        return;
    float friction = 0.4f, bounciness = 0.0f;
    GetMaterialValues(friction, bounciness);
    for (b2Fixture* fixture : m_Fixtures)
    {
        fixture->SetFriction(friction);
        fixture->SetRestitution(bounciness);
    }
    // Brings the new values into contacts that already exist and wakes the body.
    RefreshFixtureFiltering();
}

void Collider2D::WakeContactBodies()
{
    if (m_Fixtures.empty())
        return;
    // The list belongs to the body, so neighbours of its other colliders are woken as well. Each
    // contact wakes both ends, which includes the collider's own body.
    for (b2ContactEdge* edge = m_Fixtures[0]->GetBody()->GetContactList(); edge != nullptr; edge = edge->next)
    {
        WakeBody(edge->contact->GetFixtureA()->GetBody());
        WakeBody(edge->contact->GetFixtureB()->GetBody());
    }
}

bool Collider2D::NeedsRecreateAfterMove()
{
    if (GetGameObjectPtr() == nullptr)
        return false;
    b2Body* body = nullptr;
    Matrix4x4f shapeMatrix;
    // Runs the same lookup as a normal build and compares the outcome with what was stored. Moving
    // a rigid body together with its collider, or turning it about z, leaves the matrix as it was,
    // so the fixtures stay; moving the collider relative to its body does not.
    GetAttachedBody(nullptr, body, shapeMatrix);
    Rigidbody2D* rigidbody = RigidbodyOf(body);
    Transform* bodyTransform = rigidbody != nullptr ? rigidbody->GetGameObject().QueryComponent<Transform>() : nullptr;
    const Vector3f scale = bodyTransform != nullptr ? bodyTransform->GetLocalScale() : Vector3f(1.0f, 1.0f, 1.0f);
    // A squared length again: scales count as equal up to a difference of 0.00001.
    const Vector3f d = scale - m_BodyScale;
    if (d.x * d.x + d.y * d.y + d.z * d.z > 1e-10f)
        return true;
    // All 16 elements count, so a collider on the ground body that moves only along z is rebuilt
    // too.
    for (int i = 0; i < 16; ++i)
        if (std::fabs(shapeMatrix.m_Data[i] - m_ShapeMatrix.m_Data[i]) > 0.00001f)
            return true;
    return false;
}
