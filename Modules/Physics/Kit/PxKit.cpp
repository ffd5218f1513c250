#include "Modules/Physics/Kit/PxKit.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <utility>

#include <btBulletCollisionCommon.h>
#include <btBulletDynamicsCommon.h>
#include <BulletCollision/CollisionDispatch/btSimulationIslandManager.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkEpaPenetrationDepthSolver.h>
#include <BulletCollision/NarrowPhaseCollision/btGjkPairDetector.h>
#include <BulletCollision/NarrowPhaseCollision/btVoronoiSimplexSolver.h>

namespace physx
{
namespace
{
PxFoundation* s_Foundation = nullptr;
// Moves whenever a shape's simulation filter data or flags change: a pair's flags
// kept from the filter shader hold while it stands.
PxU32 s_FilterEpoch = 1;
// The joints of the one physics object.
std::vector<PxDistanceJoint*>* s_Joints = nullptr;

btVector3 ToBt(const PxVec3& v) { return btVector3(v.x, v.y, v.z); }
btQuaternion ToBt(const PxQuat& q) { return btQuaternion(q.x, q.y, q.z, q.w); }
btTransform ToBt(const PxTransform& t) { return btTransform(ToBt(t.q), ToBt(t.p)); }
bool IsIdentity(const PxTransform& t)
{
    return t.p.x == 0 && t.p.y == 0 && t.p.z == 0 && t.q.x == 0 && t.q.y == 0 && t.q.z == 0 && t.q.w == 1;
}
PxVec3 FromBt(const btVector3& v) { return PxVec3(v.x(), v.y(), v.z()); }
PxTransform FromBt(const btTransform& t)
{
    const btQuaternion q = t.getRotation();
    return PxTransform(FromBt(t.getOrigin()), PxQuat(q.x(), q.y(), q.z(), q.w()));
}

bool Finite(const PxVec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

void Report(PxErrorCode code, const char* message)
{
    if (s_Foundation != nullptr)
        s_Foundation->error(code, __FILE__, __LINE__, message);
}
} // namespace

// The side record every Bullet object carries: the kit actor it stands for.
struct KitAccess
{
    static PxRigidActor* ActorOf(const btCollisionObject* object)
    {
        return object ? static_cast<PxRigidActor*>(object->getUserPointer()) : nullptr;
    }
    // The kit shape of a child of an actor's compound (or its only shape). Bullet
    // names a triangle of a mesh child by its mesh part (0 or more) and the
    // triangle's index, and a compound child by part -1 and the child's index.
    static PxShape* ShapeOf(const btCollisionObject* object, int childIndex, int part = -1)
    {
        PxRigidActor* actor = ActorOf(object);
        if (actor == nullptr)
            return nullptr;
        // An actor's only shape at its origin is the object's own, which names it:
        // no walk through the actor and its list, cold in a big pile.
        if (const btCollisionShape* own = object->getCollisionShape(); own != nullptr && !own->isCompound())
            return static_cast<PxShape*>(own->getUserPointer());
        if (actor->m_Shapes.empty())
            return nullptr;
        if (part >= 0)
            for (auto& shape : actor->m_Shapes)
                if (shape->getGeometry().type == PxGeometryType::eTRIANGLEMESH)
                    return shape.get();
        if (childIndex < 0 || size_t(childIndex) >= actor->m_Shapes.size())
            childIndex = 0;
        return actor->m_Shapes[size_t(childIndex)].get();
    }
    static btCollisionShape* NativeShape(PxShape& shape) { return static_cast<btCollisionShape*>(shape.m_Native); }
    static btRigidBody* BodyOf(PxRigidActor& actor);
    static void SetNativeShape(PxShape& shape, btCollisionShape* native)
    {
        shape.m_Native = native;
        if (native != nullptr)
            native->setUserPointer(&shape);
    }
};

namespace
{
// Bullet works in single precision: past this a shape's inertia overflows and its
// contacts lose every digit, and the solver turns the body's state into NaN.
bool WithinReach(float value) { return std::isfinite(value) && std::fabs(value) <= PxGeometry::kMaxCoordinate; }
bool WithinReach(const PxVec3& v) { return WithinReach(v.x) && WithinReach(v.y) && WithinReach(v.z); }

// The farthest a mesh vertex lies from the mesh's origin along each axis.
PxVec3 Reach(const std::vector<PxVec3>& vertices)
{
    PxVec3 reach(0, 0, 0);
    for (const PxVec3& v : vertices)
        reach = PxVec3(std::max(reach.x, std::fabs(v.x)), std::max(reach.y, std::fabs(v.y)), std::max(reach.z, std::fabs(v.z)));
    return reach;
}
} // namespace

bool PxGeometry::isValid() const
{
    switch (type)
    {
    case PxGeometryType::eBOX:
        return Finite(halfExtents) && halfExtents.x > 0 && halfExtents.y > 0 && halfExtents.z > 0;
    case PxGeometryType::eSPHERE:
        return std::isfinite(radius) && radius > 0;
    case PxGeometryType::eCAPSULE:
        return std::isfinite(radius) && radius > 0 && std::isfinite(halfHeight) && halfHeight >= 0;
    case PxGeometryType::eCONVEXMESH:
    case PxGeometryType::eTRIANGLEMESH:
        if ((type == PxGeometryType::eCONVEXMESH ? convexMesh == nullptr : triangleMesh == nullptr) || !Finite(scale))
            return false;
        return std::fabs(scale.x) > 1e-7f && std::fabs(scale.y) > 1e-7f && std::fabs(scale.z) > 1e-7f;
    }
    return false;
}

bool PxGeometry::isValidForShape() const
{
    if (!isValid())
        return false;
    switch (type)
    {
    case PxGeometryType::eBOX:
        return WithinReach(halfExtents);
    case PxGeometryType::eSPHERE:
        return WithinReach(radius);
    case PxGeometryType::eCAPSULE:
        return WithinReach(radius + halfHeight);
    case PxGeometryType::eCONVEXMESH:
    case PxGeometryType::eTRIANGLEMESH:
    {
        const PxVec3 reach = Reach(type == PxGeometryType::eCONVEXMESH ? convexMesh->getVertices() : triangleMesh->getVertices());
        return WithinReach(PxVec3(reach.x * std::fabs(scale.x), reach.y * std::fabs(scale.y), reach.z * std::fabs(scale.z)));
    }
    }
    return false;
}

bool PxTransform::isValid() const
{
    const float length = q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w;
    return WithinReach(p) && std::isfinite(length) && length > 0.5f;
}

PxTriangleMesh::~PxTriangleMesh()
{
    delete static_cast<btBvhTriangleMeshShape*>(m_Native);
    delete static_cast<btTriangleIndexVertexArray*>(m_NativeArray);
}

void* PxTriangleMesh::getNative()
{
    if (m_Native == nullptr && !m_Indices.empty() && !m_Vertices.empty())
    {
        auto* array = new btTriangleIndexVertexArray(int(m_Indices.size() / 3), reinterpret_cast<int*>(m_Indices.data()),
            int(3 * sizeof(PxU32)), int(m_Vertices.size()), &m_Vertices[0].x, int(sizeof(PxVec3)));
        m_NativeArray = array;
        m_Native = new btBvhTriangleMeshShape(array, true);
    }
    return m_Native;
}

namespace
{
btCollisionShape* MakeShape(const PxGeometry& g)
{
    btCollisionShape* shape = nullptr;
    switch (g.type)
    {
    case PxGeometryType::eBOX:
        shape = new btBoxShape(ToBt(g.halfExtents));
        // Queries must see the box as sized: no margin around it.
        shape->setMargin(0.0f);
        break;
    case PxGeometryType::eSPHERE:
        shape = new btSphereShape(g.radius);
        break;
    case PxGeometryType::eCAPSULE:
        shape = new btCapsuleShapeX(g.radius, 2.0f * g.halfHeight);
        break;
    case PxGeometryType::eCONVEXMESH:
    {
        const std::vector<PxVec3>& points = g.convexMesh->getVertices();
        auto* hull = new btConvexHullShape(points.empty() ? nullptr : &points[0].x, int(points.size()), int(sizeof(PxVec3)));
        hull->setLocalScaling(ToBt(g.scale));
        // Like the box: queries see the hull as cooked, without a margin.
        hull->setMargin(0.0f);
        shape = hull;
        break;
    }
    case PxGeometryType::eTRIANGLEMESH:
        // The scaled view shares the mesh's tree; deleting it leaves the tree.
        shape = new btScaledBvhTriangleMeshShape(static_cast<btBvhTriangleMeshShape*>(g.triangleMesh->getNative()), ToBt(g.scale));
        break;
    }
    return shape;
}

// A shape holds the cooked mesh its geometry names for as long as it lives.
void RetainMesh(const PxGeometry& g)
{
    if (g.type == PxGeometryType::eCONVEXMESH)
        g.convexMesh->acquireReference();
    else if (g.type == PxGeometryType::eTRIANGLEMESH)
        g.triangleMesh->acquireReference();
}

void ReleaseMesh(const PxGeometry& g)
{
    if (g.type == PxGeometryType::eCONVEXMESH)
        g.convexMesh->release();
    else if (g.type == PxGeometryType::eTRIANGLEMESH)
        g.triangleMesh->release();
}
} // namespace

// ---- tasks ----

void PxBaseTask::release() {}

void PxLightCpuTask::setContinuation(PxCpuDispatcher& dispatcher, PxBaseTask* continuation)
{
    m_Dispatcher = &dispatcher;
    m_RefCount = 1;
    m_Continuation = continuation;
    if (auto* light = dynamic_cast<PxLightCpuTask*>(continuation))
        light->addReference();
}

void PxLightCpuTask::addReference() { __atomic_add_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL); }

void PxLightCpuTask::removeReference()
{
    if (__atomic_sub_fetch(&m_RefCount, 1, __ATOMIC_ACQ_REL) == 0 && m_Dispatcher != nullptr)
        m_Dispatcher->submitTask(*this);
}

int PxLightCpuTask::getReference() const { return __atomic_load_n(&m_RefCount, __ATOMIC_ACQUIRE); }

void PxLightCpuTask::release()
{
    if (m_Continuation == nullptr)
        return;
    PxBaseTask* continuation = m_Continuation;
    m_Continuation = nullptr;
    if (auto* light = dynamic_cast<PxLightCpuTask*>(continuation))
        light->removeReference();
    else
        continuation->release();
}

// ---- foundation and physics ----

void PxFoundation::error(PxErrorCode code, const char* file, int line, const char* message) const
{
    if ((PxU32(code) & m_ErrorMask) != 0)
        m_Errors.reportError(code, message, file, line);
}

void PxFoundation::release()
{
    if (s_Foundation == this)
        s_Foundation = nullptr;
    delete this;
}

PxFoundation* PxCreateFoundation(PxU32 version, PxAllocatorCallback& allocator, PxErrorCallback& errors)
{
    if (version != PX_FOUNDATION_VERSION)
    {
        errors.reportError(eINVALID_PARAMETER, "Wrong foundation version.", __FILE__, __LINE__);
        return nullptr;
    }
    if (s_Foundation != nullptr)
    {
        errors.reportError(eINVALID_OPERATION, "Foundation object exists already. Only one instance per process can be created.",
            __FILE__, __LINE__);
        return nullptr;
    }
    s_Foundation = new PxFoundation(allocator, errors);
    return s_Foundation;
}

PxFoundation* PxGetFoundation() { return s_Foundation; }

PxPhysics::PxPhysics(PxFoundation& foundation, const PxTolerancesScale& scale) : m_Foundation(foundation), m_Scale(scale) {}
PxPhysics::~PxPhysics()
{
    for (PxDistanceJoint* joint : m_Joints)
        delete joint;
    if (s_Joints == &m_Joints)
        s_Joints = nullptr;
}

PxPhysics* PxCreatePhysics(PxU32 version, PxFoundation& foundation, const PxTolerancesScale& scale)
{
    if (version != PX_PHYSICS_VERSION)
    {
        foundation.error(eINVALID_PARAMETER, __FILE__, __LINE__, "Wrong physics version.");
        return nullptr;
    }
    if (!(scale.length > 0) || !(scale.mass > 0) || !(scale.speed > 0))
    {
        foundation.error(eINVALID_PARAMETER, __FILE__, __LINE__, "Invalid tolerances scale.");
        return nullptr;
    }
    return new PxPhysics(foundation, scale);
}

bool PxInitExtensions(PxPhysics&) { return true; }
void PxCloseExtensions() {}

void PxPhysics::release() { delete this; }

PxMaterial* PxPhysics::createMaterial(float staticFriction, float dynamicFriction, float restitution)
{
    auto material = std::make_unique<PxMaterial>();
    material->m_Physics = this;
    material->setStaticFriction(staticFriction);
    material->setDynamicFriction(dynamicFriction);
    material->setRestitution(restitution);
    m_Materials.push_back(std::move(material));
    return m_Materials.back().get();
}

PxU32 PxPhysics::getMaterials(PxMaterial** buffer, PxU32 bufferSize, PxU32 startIndex) const
{
    PxU32 written = 0;
    for (size_t i = startIndex; i < m_Materials.size() && written < bufferSize; ++i)
        buffer[written++] = m_Materials[i].get();
    return written;
}

namespace
{
std::atomic<PxU32> s_MaterialEpoch{1};
} // namespace

PxU32 PxMaterial::Epoch() { return s_MaterialEpoch.load(std::memory_order_relaxed); }
void PxMaterial::Changed() { s_MaterialEpoch.fetch_add(1, std::memory_order_relaxed); }

void PxMaterial::release()
{
    PxPhysics* physics = m_Physics;
    if (physics == nullptr || m_References == 0)
        return;
    if (--m_References > 0)
        return;
    auto& list = physics->m_Materials;
    for (auto it = list.begin(); it != list.end(); ++it)
        if (it->get() == this)
        {
            list.erase(it); // deletes this
            return;
        }
}

PxRigidDynamic* PxPhysics::createRigidDynamic(const PxTransform& pose) { return new PxRigidDynamic(pose); }
PxRigidStatic* PxPhysics::createRigidStatic(const PxTransform& pose) { return new PxRigidStatic(pose); }

// ---- actors ----

namespace
{
// A dynamic actor's body and its motion state, side by side.
struct BodySlot
{
    alignas(btRigidBody) unsigned char body[sizeof(btRigidBody)];
    alignas(btDefaultMotionState) unsigned char motion[sizeof(btDefaultMotionState)];
};

// Every pass of a step walks the world's bodies in the order they entered it:
// the bodies, and the records that lead to them, come from blocks of their own,
// next to each other in the order they are made, rather than spread among the
// engine's other objects, whose cache misses made a step of 16,000 bodies cost a
// quarter more than Bullet's own.
template<class Slot>
class SlotBlocks
{
public:
    Slot* Take()
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_Free.empty())
        {
            m_Blocks.push_back(std::make_unique<Slot[]>(kSlotsPerBlock));
            // Taken from the back: the block's first slot goes first.
            for (size_t i = kSlotsPerBlock; i-- > 0;)
                m_Free.push_back(&m_Blocks.back()[i]);
        }
        Slot* slot = m_Free.back();
        m_Free.pop_back();
        return slot;
    }
    void Give(Slot* slot)
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_Free.push_back(slot);
    }
    // Never destroyed: an actor may outlive the static objects.
    static SlotBlocks& Get()
    {
        static SlotBlocks* blocks = new SlotBlocks();
        return *blocks;
    }

private:
    static constexpr size_t kSlotsPerBlock = 256;
    std::mutex m_Lock;
    std::vector<std::unique_ptr<Slot[]>> m_Blocks;
    std::vector<Slot*> m_Free;
};

SlotBlocks<BodySlot>& TheBodySlots() { return SlotBlocks<BodySlot>::Get(); }
} // namespace

struct PxRigidActor::Native
{
    // The actor's shapes as Bullet collides them: its only shape itself when that
    // sits at the actor's origin (Bullet meets two such shapes directly, without a
    // compound's child pairs to walk), else a compound of them all.
    std::unique_ptr<btCompoundShape> compound;
    btCollisionShape* shape = nullptr;
    btCollisionObject* object = nullptr; // the body of a dynamic actor
    std::unique_ptr<btCollisionObject> staticObject;
    btRigidBody* body = nullptr;
    btDefaultMotionState* motion = nullptr;
    BodySlot* slot = nullptr; // the body's and its motion state's

    Native() = default;
    Native(const Native&) = delete;
    Native& operator=(const Native&) = delete;
    static void* operator new(size_t);
    static void operator delete(void* native);
    ~Native()
    {
        if (slot == nullptr)
            return;
        body->~btRigidBody();
        motion->~btDefaultMotionState();
        TheBodySlots().Give(slot);
    }
};

namespace
{
template<size_t Size, size_t Align>
struct RawSlot
{
    alignas(Align) unsigned char bytes[Size];
};
} // namespace

// Every actor's record comes from the slots too: the step reads it for each body.
void* PxRigidActor::Native::operator new(size_t)
{
    return SlotBlocks<RawSlot<sizeof(Native), alignof(Native)>>::Get().Take();
}

void PxRigidActor::Native::operator delete(void* native)
{
    SlotBlocks<RawSlot<sizeof(Native), alignof(Native)>>::Get().Give(static_cast<RawSlot<sizeof(Native), alignof(Native)>*>(native));
}

btRigidBody* KitAccess::BodyOf(PxRigidActor& actor) { return actor.m_Body; }

PxRigidActor::PxRigidActor(PxActorType type, const PxTransform& pose) : m_Type(type), m_Pose(pose)
{
    RebuildNative();
}

PxRigidActor::~PxRigidActor()
{
    if (s_Joints != nullptr)
        for (PxDistanceJoint* joint : *s_Joints)
        {
            PxRigidActor *a0, *a1;
            joint->getActors(a0, a1);
            if (a0 == this || a1 == this)
                joint->setActors(a0 == this ? nullptr : a0, a1 == this ? nullptr : a1);
        }
    if (m_Scene != nullptr)
        m_Scene->removeActor(*this);
    m_Native.reset();
    m_Body = nullptr;
    for (auto& shape : m_Shapes)
    {
        delete KitAccess::NativeShape(*shape);
        ReleaseMesh(shape->m_Geometry);
        if (shape->m_Material != nullptr)
            shape->m_Material->release();
    }
}

void PxRigidActor::release() { delete this; }

namespace
{
int GroupOf(const PxRigidActor& actor)
{
    if (actor.getType() == PxActorType::eRIGID_STATIC)
        return btBroadphaseProxy::StaticFilter;
    return actor.isKinematic() ? btBroadphaseProxy::KinematicFilter : btBroadphaseProxy::DefaultFilter;
}
} // namespace

// The Bullet object is rebuilt whenever its shapes or kind change. One in the world
// leaves it and waits, like a new actor, until the scene next needs its world: a body
// made in several calls enters it once.
void PxRigidActor::RebuildNative()
{
    PxScene* scene = m_Scene;
    btVector3 linear(0, 0, 0), angular(0, 0, 0);
    if (m_Native)
        m_Pose = getGlobalPose();
    if (m_Native && m_Native->body != nullptr)
    {
        linear = m_Native->body->getLinearVelocity();
        angular = m_Native->body->getAngularVelocity();
    }
    if (scene != nullptr && m_InWorld)
    {
        scene->TakeOutOfWorld(*this);
        scene->WaitForWorld(*this);
    }

    auto native = std::make_unique<Native>();
    if (m_Shapes.size() == 1 && IsIdentity(m_Shapes[0]->getLocalPose()))
        native->shape = KitAccess::NativeShape(*m_Shapes[0]);
    else
    {
        native->compound = std::make_unique<btCompoundShape>(true, int(m_Shapes.size()));
        for (auto& shape : m_Shapes)
            native->compound->addChildShape(ToBt(shape->getLocalPose()), KitAccess::NativeShape(*shape));
        native->shape = native->compound.get();
    }
    const btTransform pose = ToBt(m_Pose);
    if (m_Type == PxActorType::eRIGID_DYNAMIC)
    {
        btVector3 inertia(0, 0, 0);
        const float mass = m_Kinematic ? 0.0f : m_Mass;
        if (mass > 0 && !m_Shapes.empty())
            native->shape->calculateLocalInertia(mass, inertia);
        native->slot = TheBodySlots().Take();
        native->motion = new (native->slot->motion) btDefaultMotionState(pose);
        btRigidBody::btRigidBodyConstructionInfo info(mass, native->motion, native->shape, inertia);
        btRigidBody* body = new (native->slot->body) btRigidBody(info);
        native->body = body;
        native->object = body;
        if (m_Kinematic)
        {
            body->setCollisionFlags(body->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
            body->setActivationState(DISABLE_DEACTIVATION);
        }
        else
        {
            body->setLinearVelocity(linear);
            body->setAngularVelocity(angular);
        }
        // Bullet's damping is a fraction per second: the kit's coefficients are held below 1.
        body->setDamping(std::min(m_LinearDamping, 1.0f), std::min(m_AngularDamping, 1.0f));
        if (m_GravityDisabled)
        {
            body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
            body->setGravity(btVector3(0, 0, 0));
        }
    }
    else
    {
        native->staticObject = std::make_unique<btCollisionObject>();
        native->object = native->staticObject.get();
        native->object->setCollisionShape(native->shape);
        native->object->setWorldTransform(pose);
    }
    bool trigger = false;
    for (auto& shape : m_Shapes)
        trigger = trigger || (shape->getFlags() & eTRIGGER_SHAPE) != 0;
    if (trigger)
        native->object->setCollisionFlags(native->object->getCollisionFlags() | btCollisionObject::CF_NO_CONTACT_RESPONSE);
    // Every contact point takes its friction and bounce from the two shapes' materials.
    native->object->setCollisionFlags(native->object->getCollisionFlags() | btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
    native->object->setUserPointer(this);
    m_Native = std::move(native);
    m_Body = m_Native->body;
    CarryMaterial();
}

// The values CombineMaterials reads: a body of several shapes, whose contacts
// name the shape they touch, carries none (user index 2 stays -1).
void PxRigidActor::CarryMaterial()
{
    btCollisionObject* object = m_Native->object;
    const PxMaterial* material = m_Shapes.size() == 1 ? m_Shapes[0]->getMaterial() : nullptr;
    if (material == nullptr)
    {
        object->setUserIndex2(-1);
        return;
    }
    object->setFriction(material->getDynamicFriction());
    object->setRestitution(material->getRestitution());
    object->setUserIndex2(int(material->getFrictionCombineMode()) | int(material->getRestitutionCombineMode()) << 2);
}

PxShape* PxRigidActor::createShape(const PxGeometry& geometry, PxMaterial& material, PxU32 flags)
{
    if (!geometry.isValidForShape())
    {
        Report(eINVALID_PARAMETER, "createShape: the geometry is not valid.");
        return nullptr;
    }
    auto shape = std::make_unique<PxShape>();
    shape->m_Geometry = geometry;
    shape->m_Actor = this;
    shape->m_Material = &material;
    material.acquireReference();
    shape->m_Flags = flags;
    RetainMesh(geometry);
    KitAccess::SetNativeShape(*shape, MakeShape(geometry));
    m_Shapes.push_back(std::move(shape));
    RebuildNative();
    return m_Shapes.back().get();
}

void PxRigidActor::detachShape(PxShape& shape)
{
    for (auto it = m_Shapes.begin(); it != m_Shapes.end(); ++it)
        if (it->get() == &shape)
        {
            btCollisionShape* native = KitAccess::NativeShape(shape);
            const PxGeometry geometry = shape.m_Geometry;
            PxMaterial* material = shape.m_Material;
            m_Shapes.erase(it);
            RebuildNative();
            delete native;
            ReleaseMesh(geometry);
            if (material != nullptr)
                material->release();
            return;
        }
}

void PxShape::setMaterials(PxMaterial* const* materials, PxU32 count)
{
    if (count == 0 || materials[0] == nullptr || materials[0] == m_Material)
        return;
    materials[0]->acquireReference();
    if (m_Material != nullptr)
        m_Material->release();
    m_Material = materials[0];
    PxMaterial::Changed();
}

void PxShape::setGeometry(const PxGeometry& geometry)
{
    if (geometry.type != m_Geometry.type || !geometry.isValidForShape())
    {
        Report(eINVALID_PARAMETER, "setGeometry: the geometry is not valid for this shape.");
        return;
    }
    btCollisionShape* old = KitAccess::NativeShape(*this);
    const PxGeometry oldGeometry = m_Geometry;
    RetainMesh(geometry);
    m_Geometry = geometry;
    KitAccess::SetNativeShape(*this, MakeShape(geometry));
    if (m_Actor != nullptr)
        m_Actor->RebuildNative();
    delete old;
    ReleaseMesh(oldGeometry);
}

void PxShape::setSimulationFilterData(const PxFilterData& data)
{
    m_SimulationFilter = data;
    ++s_FilterEpoch;
    if (m_Actor != nullptr && m_Actor->m_Scene != nullptr && !m_Actor->m_Refilter)
    {
        m_Actor->m_Refilter = true;
        m_Actor->m_Scene->m_Refiltered.push_back(m_Actor);
    }
}

void PxShape::setFlags(PxU32 flags)
{
    m_Flags = flags;
    ++s_FilterEpoch;
    if (m_Actor != nullptr)
        m_Actor->RebuildNative();
}

void PxShape::setLocalPose(const PxTransform& pose)
{
    if (!pose.isValid())
    {
        Report(eINVALID_PARAMETER, "setLocalPose: the pose is not a rotation and a position within reach; the shape keeps its pose.");
        return;
    }
    m_LocalPose = pose;
    if (m_Actor != nullptr)
        m_Actor->RebuildNative();
}

PxTransform PxRigidActor::getGlobalPose() const
{
    if (m_Body != nullptr)
    {
        btTransform t;
        m_Body->getMotionState()->getWorldTransform(t);
        return FromBt(t);
    }
    return FromBt(m_Native->object->getWorldTransform());
}

void PxRigidActor::setKinematic(bool kinematic)
{
    if (m_Type != PxActorType::eRIGID_DYNAMIC || m_Kinematic == kinematic)
        return;
    m_Pose = getGlobalPose();
    m_Kinematic = kinematic;
    m_HasTarget = false;
    RebuildNative();
}

void PxRigidActor::setKinematicTarget(const PxTransform& target)
{
    if (!m_Kinematic)
    {
        Report(eINVALID_OPERATION, "setKinematicTarget: the body is not kinematic.");
        return;
    }
    if (!m_HasTarget && m_Scene != nullptr)
        m_Scene->m_Targeted.push_back(this);
    m_HasTarget = true;
    m_Target = target;
}

PxVec3 PxRigidActor::getLinearVelocity() const
{
    return m_Body ? FromBt(m_Body->getLinearVelocity()) : PxVec3();
}

void PxRigidActor::setLinearVelocity(const PxVec3& v)
{
    if (m_Native->body)
    {
        m_Native->body->setLinearVelocity(ToBt(v));
        m_Native->body->activate(true);
    }
}

PxVec3 PxRigidActor::getAngularVelocity() const
{
    return m_Body ? FromBt(m_Body->getAngularVelocity()) : PxVec3();
}

void PxRigidActor::setAngularVelocity(const PxVec3& v)
{
    if (m_Native->body)
    {
        m_Native->body->setAngularVelocity(ToBt(v));
        m_Native->body->activate(true);
    }
}

void PxRigidActor::setMass(float mass)
{
    if (m_Type != PxActorType::eRIGID_DYNAMIC || !(mass > 0) || !std::isfinite(mass))
        return;
    m_Mass = mass;
    // A kinematic body keeps a zero mass in Bullet.
    if (m_Kinematic)
        return;
    // In place, as a new body of this mass would have it: the world keeps its pairs.
    btRigidBody* body = m_Native->body;
    btVector3 inertia(0, 0, 0);
    if (!m_Shapes.empty())
        m_Native->shape->calculateLocalInertia(mass, inertia);
    body->setMassProps(mass, inertia);
    body->updateInertiaTensor();
    body->setGravity(body->getGravity());
    if (m_InWorld)
        body->activate(true);
}

void PxRigidActor::addForce(const PxVec3& force, int mode)
{
    if (m_Native->body && !m_Kinematic && Finite(force))
    {
        if (mode == 1)
            m_Native->body->applyCentralImpulse(ToBt(force));
        else
            m_Native->body->applyCentralForce(ToBt(force));
        m_Native->body->activate(true);
    }
}

void PxRigidActor::addForceAtPosition(const PxVec3& force, const PxVec3& position, int mode)
{
    if (!m_Native->body || m_Kinematic || !Finite(force) || !Finite(position))
        return;
    const btVector3 arm = ToBt(position) - m_Native->body->getCenterOfMassPosition();
    if (mode == 1)
        m_Native->body->applyImpulse(ToBt(force), arm);
    else
        m_Native->body->applyForce(ToBt(force), arm);
    m_Native->body->activate(true);
}

void PxRigidActor::setLinearDamping(float damping)
{
    if (!(damping >= 0) || !std::isfinite(damping))
        return;
    m_LinearDamping = damping;
    if (m_Native->body)
        m_Native->body->setDamping(std::min(m_LinearDamping, 1.0f), std::min(m_AngularDamping, 1.0f));
}

void PxRigidActor::setAngularDamping(float damping)
{
    if (!(damping >= 0) || !std::isfinite(damping))
        return;
    m_AngularDamping = damping;
    if (m_Native->body)
        m_Native->body->setDamping(std::min(m_LinearDamping, 1.0f), std::min(m_AngularDamping, 1.0f));
}

void PxRigidActor::setGravityDisabled(bool disabled)
{
    if (m_GravityDisabled == disabled)
        return;
    m_GravityDisabled = disabled;
    if (m_Type != PxActorType::eRIGID_DYNAMIC)
        return;
    btRigidBody* body = m_Native->body;
    if (disabled)
    {
        body->setFlags(body->getFlags() | BT_DISABLE_WORLD_GRAVITY);
        body->setGravity(btVector3(0, 0, 0));
    }
    else
    {
        body->setFlags(body->getFlags() & ~BT_DISABLE_WORLD_GRAVITY);
        // Outside the world the body takes the world's gravity as it enters.
        if (m_InWorld && !body->isStaticOrKinematicObject())
            body->setGravity(ToBt(m_Scene->getGravity()));
    }
    if (m_InWorld)
        body->activate(true);
}

bool PxRigidActor::isSleeping() const
{
    if (!m_Body)
        return true;
    const int state = m_Body->getActivationState();
    return state == ISLAND_SLEEPING || state == DISABLE_SIMULATION;
}

void PxRigidActor::wakeUp()
{
    if (m_Native->body)
        m_Native->body->activate(true);
}

void PxRigidActor::putToSleep()
{
    if (m_Native->body && !m_Kinematic)
    {
        m_Native->body->setLinearVelocity(btVector3(0, 0, 0));
        m_Native->body->setAngularVelocity(btVector3(0, 0, 0));
        m_Native->body->setActivationState(ISLAND_SLEEPING);
    }
}

// ---- scene ----

namespace
{
// A pair of touching Bullet objects and the kit shapes (children) that touch.
struct PairKey
{
    const PxShape* a;
    const PxShape* b;
    bool operator<(const PairKey& o) const { return a != o.a ? a < o.a : b < o.b; }
    bool operator==(const PairKey& o) const { return a == o.a && b == o.b; }
};

// A touching pair of the last step whose flags ask for one of its events; the
// scene keeps them sorted by key.
struct PairState
{
    PairKey key;
    PxRigidActor* actors[2];
    PxPairFlags flags = 0;
    bool trigger = false;
};

// Points of this step gathered one after another for the same pair (a manifold's
// points, told from the side of the pair's key), with the pair's flags.
struct KeyedRun
{
    PairKey key;
    PxU32 first, end;
    PxPairFlags flags;
    bool operator<(const KeyedRun& o) const { return key == o.key ? first < o.first : key < o.key; }
};

constexpr PxPairFlags kTouchEvents = eNOTIFY_TOUCH_FOUND | eNOTIFY_TOUCH_PERSISTS | eNOTIFY_TOUCH_LOST;

PxFilterObjectAttributes AttributesOf(const PxShape& shape)
{
    return (shape.getFlags() & eTRIGGER_SHAPE) != 0 ? PxU32(PxFilterObjectFlag::eTRIGGER) : 0u;
}

// The shader's flags for a pair of shapes, none when it suppresses the pair.
PxPairFlags FilterPair(PxSimulationFilterShader shader, const PxShape& a, const PxShape& b, bool* kept = nullptr)
{
    PxPairFlags flags = eSOLVE_CONTACT | kTouchEvents | eNOTIFY_CONTACT_POINTS | eDETECT_DISCRETE_CONTACT;
    bool meets = true;
    if (shader != nullptr)
    {
        flags = 0;
        const PxFilterFlags verdict =
            shader(AttributesOf(a), a.getSimulationFilterData(), AttributesOf(b), b.getSimulationFilterData(), flags);
        meets = (verdict & (PxFilterFlag::eKILL | PxFilterFlag::eSUPPRESS)) == 0;
        if (!meets)
            flags = 0;
    }
    if (kept != nullptr)
        *kept = meets;
    return flags;
}

// A manifold's pair flags, kept in two words Bullet leaves to its users (zero in
// a new manifold) until a filter data changes. Apart from a compound's, whose
// children may pair differently, a manifold holds one pair of shapes.
constexpr int kManifoldFiltered = 0x40000000, kManifoldCompound = 0x20000000, kManifoldFlags = 0x00FFFFFF;

// Lets the scene's filter shader decide which pairs meet at all.
struct OverlapFilter : btOverlapFilterCallback
{
    PxSimulationFilterShader shader = nullptr;
    bool Meets(const PxShape& a, const PxShape& b) const
    {
        bool kept = true;
        FilterPair(shader, a, b, &kept);
        return kept;
    }
    bool needBroadphaseCollision(btBroadphaseProxy* p0, btBroadphaseProxy* p1) const override
    {
        if ((p0->m_collisionFilterGroup & p1->m_collisionFilterMask) == 0 ||
            (p1->m_collisionFilterGroup & p0->m_collisionFilterMask) == 0)
            return false;
        if (shader == nullptr)
            return true;
        auto* a = static_cast<btCollisionObject*>(p0->m_clientObject);
        auto* b = static_cast<btCollisionObject*>(p1->m_clientObject);
        PxRigidActor* actorA = KitAccess::ActorOf(a);
        PxRigidActor* actorB = KitAccess::ActorOf(b);
        if (actorA == nullptr || actorB == nullptr)
            return true;
        if (!a->getCollisionShape()->isCompound() && !b->getCollisionShape()->isCompound())
            return Meets(*KitAccess::ShapeOf(a, 0), *KitAccess::ShapeOf(b, 0));
        // A pair meets when any two of its shapes may.
        for (PxU32 i = 0; i < actorA->getNbShapes(); ++i)
            for (PxU32 j = 0; j < actorB->getNbShapes(); ++j)
                if (Meets(*actorA->getShape(i), *actorB->getShape(j)))
                    return true;
        return false;
    }
};
// Bullet asks the pair filter again for every overlap its tree finds at every
// step, pairs it holds already among them, though a held pair stays until its
// bounds part whatever the verdict: only a new pair is filtered.
struct PairCache : btHashedOverlappingPairCache
{
    btBroadphasePair* addOverlappingPair(btBroadphaseProxy* proxy0, btBroadphaseProxy* proxy1) override
    {
        if (btBroadphasePair* held = findPair(proxy0, proxy1))
            return held;
        return btHashedOverlappingPairCache::addOverlappingPair(proxy0, proxy1);
    }
};

// Two materials' values as the contact uses them: the larger of the two modes decides.
float CombineValues(float a, float b, PxCombineMode modeA, PxCombineMode modeB)
{
    switch (std::max(int(modeA), int(modeB)))
    {
    case int(PxCombineMode::eMIN): return std::min(a, b);
    case int(PxCombineMode::eMULTIPLY): return a * b;
    case int(PxCombineMode::eMAX): return std::max(a, b);
    default: return (a + b) * 0.5f;
    }
}

PxCombineMode FrictionMode(int modes) { return PxCombineMode(modes & 3); }
PxCombineMode RestitutionMode(int modes) { return PxCombineMode(modes >> 2 & 3); }

// Bullet calls this for every contact point it adds or refreshes. One friction
// coefficient is all its solver has: the sliding (dynamic) one.
bool CombineMaterials(btManifoldPoint& point, const btCollisionObjectWrapper* wrapA, int partA, int indexA, const btCollisionObjectWrapper* wrapB,
    int partB, int indexB)
{
    // Bodies of one shape carry their material where Bullet has just read them;
    // the walk to the shape's material misses the cache at every step of a pile.
    const btCollisionObject* objectA = wrapA->getCollisionObject();
    const btCollisionObject* objectB = wrapB->getCollisionObject();
    const int modesA = objectA->getUserIndex2(), modesB = objectB->getUserIndex2();
    if (modesA >= 0 && modesB >= 0)
    {
        point.m_combinedFriction =
            CombineValues(objectA->getFriction(), objectB->getFriction(), FrictionMode(modesA), FrictionMode(modesB));
        point.m_combinedRestitution =
            CombineValues(objectA->getRestitution(), objectB->getRestitution(), RestitutionMode(modesA), RestitutionMode(modesB));
        return false;
    }
    const PxShape* shapeA = KitAccess::ShapeOf(wrapA->getCollisionObject(), indexA, partA);
    const PxShape* shapeB = KitAccess::ShapeOf(wrapB->getCollisionObject(), indexB, partB);
    const PxMaterial* a = shapeA != nullptr ? shapeA->getMaterial() : nullptr;
    const PxMaterial* b = shapeB != nullptr ? shapeB->getMaterial() : nullptr;
    if (a == nullptr || b == nullptr)
        return false;
    point.m_combinedFriction =
        CombineValues(a->getDynamicFriction(), b->getDynamicFriction(), a->getFrictionCombineMode(), b->getFrictionCombineMode());
    point.m_combinedRestitution =
        CombineValues(a->getRestitution(), b->getRestitution(), a->getRestitutionCombineMode(), b->getRestitutionCombineMode());
    return false;
}

// Bullet's default pools hold 4,096 contact manifolds and pair algorithms: 4.4 MB
// allocated and zeroed for every scene, which the player makes at every start-up
// and again after every scene unload. Past a smaller pool Bullet takes single
// blocks from the heap, the same contacts either way.
btDefaultCollisionConstructionInfo SceneCollisionInfo()
{
    btDefaultCollisionConstructionInfo info;
    info.m_defaultMaxPersistentManifoldPoolSize = 256;
    info.m_defaultMaxCollisionAlgorithmPoolSize = 256;
    return info;
}
} // namespace

// Bullet's world with the step's islands solved as kit tasks on the scene's CPU
// dispatcher. Every island is solved on its own by a solver of its batch, so
// the result is the same whatever the number of workers; islands that touch one
// kinematic body share a batch, since solving marks that body.
class IslandWorld : public btDiscreteDynamicsWorld
{
public:
    IslandWorld(btDispatcher* dispatcher, btBroadphaseInterface* broadphase, btConstraintSolver* solver,
        btCollisionConfiguration* configuration)
        : btDiscreteDynamicsWorld(dispatcher, broadphase, solver, configuration)
    {
    }
    PxCpuDispatcher* cpuDispatcher = nullptr;

protected:
    void solveConstraints(btContactSolverInfo& info) override;

private:
    struct Island
    {
        int bodyStart, bodyCount, manifoldStart, manifoldCount, constraintStart, constraintCount;
        bool touchesKinematic;
    };
    struct Collector : btSimulationIslandManager::IslandCallback
    {
        IslandWorld* world;
        void processIsland(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds, int numManifolds,
            int islandId) override;
    };
    class BatchTask : public PxBaseTask
    {
    public:
        IslandWorld* world = nullptr;
        btContactSolverInfo* info = nullptr;
        size_t batch = 0;
        void run() override { world->SolveBatch(batch, *info); }
        const char* getName() const override { return "IslandBatch"; }
        void release() override { world->BatchDone(); }
    };
    void SolveBatch(size_t batch, btContactSolverInfo& info);
    void BatchDone();

    std::vector<btCollisionObject*> m_Bodies;
    std::vector<btPersistentManifold*> m_Manifolds;
    std::vector<btTypedConstraint*> m_IslandConstraints;
    std::vector<Island> m_Islands;
    std::vector<std::vector<size_t>> m_Batches;
    std::vector<std::unique_ptr<btSequentialImpulseConstraintSolver>> m_Solvers;
    std::vector<BatchTask> m_Tasks;
    std::mutex m_DoneLock;
    std::condition_variable m_DoneSignal;
    size_t m_Pending = 0;
};

int ConstraintIsland(const btTypedConstraint* constraint)
{
    const int a = constraint->getRigidBodyA().getIslandTag();
    return a >= 0 ? a : constraint->getRigidBodyB().getIslandTag();
}

bool IsKinematicBody(const btCollisionObject* body)
{
    return body->isKinematicObject();
}

void IslandWorld::Collector::processIsland(btCollisionObject** bodies, int numBodies, btPersistentManifold** manifolds,
    int numManifolds, int islandId)
{
    IslandWorld& w = *world;
    Island island{int(w.m_Bodies.size()), numBodies, int(w.m_Manifolds.size()), numManifolds,
        int(w.m_IslandConstraints.size()), 0, false};
    w.m_Bodies.insert(w.m_Bodies.end(), bodies, bodies + numBodies);
    w.m_Manifolds.insert(w.m_Manifolds.end(), manifolds, manifolds + numManifolds);
    for (int i = 0; i < numManifolds; ++i)
        island.touchesKinematic = island.touchesKinematic || IsKinematicBody(manifolds[i]->getBody0()) ||
            IsKinematicBody(manifolds[i]->getBody1());
    for (int i = 0; i < w.getNumConstraints(); ++i)
    {
        btTypedConstraint* constraint = w.getConstraint(i);
        if (constraint->isEnabled() && (islandId == -1 || ConstraintIsland(constraint) == islandId))
        {
            w.m_IslandConstraints.push_back(constraint);
            ++island.constraintCount;
            island.touchesKinematic = island.touchesKinematic || constraint->getRigidBodyA().isKinematicObject() ||
                constraint->getRigidBodyB().isKinematicObject();
        }
    }
    w.m_Islands.push_back(island);
}

void IslandWorld::solveConstraints(btContactSolverInfo& info)
{
    m_Bodies.clear();
    m_Manifolds.clear();
    m_IslandConstraints.clear();
    m_Islands.clear();
    Collector collector;
    collector.world = this;
    m_islandManager->buildAndProcessIslands(getCollisionWorld()->getDispatcher(), getCollisionWorld(), &collector);
    if (m_Islands.empty())
        return;

    // Batch 0 holds the islands that share kinematic bodies; the others go round
    // the batches in island order.
    const PxU32 workers = cpuDispatcher != nullptr ? std::max<PxU32>(cpuDispatcher->getWorkerCount(), 1) : 1;
    const size_t batchCount = std::min<size_t>(workers, m_Islands.size());
    m_Batches.assign(batchCount, {});
    size_t next = 0;
    for (size_t i = 0; i < m_Islands.size(); ++i)
        m_Batches[m_Islands[i].touchesKinematic ? 0 : next++ % batchCount].push_back(i);
    while (m_Solvers.size() < batchCount)
        m_Solvers.push_back(std::make_unique<btSequentialImpulseConstraintSolver>());
    if (batchCount == 1)
    {
        SolveBatch(0, info);
        return;
    }
    // The other batches become tasks on the workers; this thread solves the first.
    m_Tasks.resize(batchCount);
    {
        std::lock_guard<std::mutex> lock(m_DoneLock);
        m_Pending = batchCount - 1;
    }
    for (size_t b = 1; b < batchCount; ++b)
    {
        m_Tasks[b].world = this;
        m_Tasks[b].info = &info;
        m_Tasks[b].batch = b;
        m_Tasks[b].setDispatcher(cpuDispatcher);
        cpuDispatcher->submitTask(m_Tasks[b]);
    }
    SolveBatch(0, info);
    std::unique_lock<std::mutex> lock(m_DoneLock);
    m_DoneSignal.wait(lock, [this] { return m_Pending == 0; });
}

void IslandWorld::SolveBatch(size_t batch, btContactSolverInfo& info)
{
    btSequentialImpulseConstraintSolver& solver = *m_Solvers[batch];
    for (size_t index : m_Batches[batch])
    {
        const Island& island = m_Islands[index];
        solver.solveGroup(m_Bodies.data() + island.bodyStart, island.bodyCount,
            island.manifoldCount > 0 ? m_Manifolds.data() + island.manifoldStart : nullptr, island.manifoldCount,
            island.constraintCount > 0 ? m_IslandConstraints.data() + island.constraintStart : nullptr,
            island.constraintCount, info, getDebugDrawer(), getCollisionWorld()->getDispatcher());
    }
}

void IslandWorld::BatchDone()
{
    std::lock_guard<std::mutex> lock(m_DoneLock);
    if (--m_Pending == 0)
        m_DoneSignal.notify_all();
}

struct PxScene::Native
{
    btDefaultCollisionConfiguration configuration{SceneCollisionInfo()};
    btCollisionDispatcher dispatcher{&configuration};
    PairCache pairs;
    btDbvtBroadphase broadphase{&pairs};
    btSequentialImpulseConstraintSolver solver;
    OverlapFilter overlapFilter;
    IslandWorld world{&dispatcher, &broadphase, &solver, &configuration};
    std::vector<PairState> touching;
    // The step's touching points and their runs, kept from step to step for their room.
    std::vector<PxContactPoint> points;
    std::vector<KeyedRun> runs;
    std::vector<std::pair<PxContactPairHeader, PxContactPair>> contactReports;
    // The reported pairs' point lists, handed back after the callbacks: a pile's
    // pairs take one each at every step.
    std::vector<std::vector<PxContactPoint>> spareLists;
    std::vector<PxTriggerPair> triggerReports;
    // Actors waiting to enter the world, in the order they came (a removed one leaves a null).
    // Queries may run on several threads: the first to need the world adds them.
    std::mutex waitingLock;
    std::vector<PxRigidActor*> waiting;
    // Set once the waiting actors are in; every step and query looks at it without the lock.
    std::atomic<bool> noneWaiting{true};
    PxU32 adds = 0, removes = 0, lastAdds = 0, lastRemoves = 0;
    // Objects in the world without a contact response: a trigger actor's.
    PxU32 triggersInWorld = 0;
};

// After the scene's world is known: a body in it has its bounds moved too.
void PxRigidActor::setGlobalPose(const PxTransform& pose)
{
    m_Pose = pose;
    const btTransform t = ToBt(pose);
    m_Native->object->setWorldTransform(t);
    if (m_Native->body != nullptr)
    {
        m_Native->motion->setWorldTransform(t);
        m_Native->body->setInterpolationWorldTransform(t);
        m_Native->body->activate(true);
    }
    if (m_Scene != nullptr && m_InWorld)
        m_Scene->m_Native->world.updateSingleAabb(m_Native->object);
}

PxScene* PxPhysics::createScene(const PxSceneDesc& desc)
{
    if (!Finite(desc.gravity))
    {
        m_Foundation.error(eINVALID_PARAMETER, __FILE__, __LINE__, "createScene: the gravity is not finite.");
        return nullptr;
    }
    return new PxScene(*this, desc);
}

PxScene::PxScene(PxPhysics& physics, const PxSceneDesc& desc) : m_Physics(physics), m_Desc(desc), m_Native(std::make_unique<Native>())
{
    m_Native->overlapFilter.shader = desc.filterShader;
    m_Native->world.cpuDispatcher = desc.cpuDispatcher;
    m_Native->world.getPairCache()->setOverlapFilterCallback(&m_Native->overlapFilter);
    gContactAddedCallback = &CombineMaterials;
    setGravity(desc.gravity);
    m_Native->world.getSolverInfo().m_restitutionVelocityThreshold = m_BounceThreshold;
}

PxScene::~PxScene()
{
    while (!m_Actors.empty())
        removeActor(*m_Actors.back());
}

void PxScene::release() { delete this; }

void* PxScene::getNativeWorld() const
{
    AddWaitingActors();
    return &m_Native->world;
}

void PxScene::setGravity(const PxVec3& gravity)
{
    if (!Finite(gravity))
        return;
    m_Gravity = gravity;
    m_Native->world.setGravity(ToBt(gravity));
}

void PxScene::setBounceThresholdVelocity(float velocity)
{
    if (velocity >= 0 && std::isfinite(velocity))
        m_BounceThreshold = velocity;
    // Contacts closing slower than this do not bounce.
    m_Native->world.getSolverInfo().m_restitutionVelocityThreshold = m_BounceThreshold;
}

PxU32 PxScene::addBroadPhaseRegion(const PxBounds3& bounds)
{
    // The dynamic tree needs no regions; the handle only names the one given.
    m_Regions.push_back(bounds);
    return PxU32(m_Regions.size() - 1);
}

void PxScene::addActor(PxRigidActor& actor)
{
    if (actor.m_Scene == this)
        return;
    if (actor.m_Scene != nullptr)
        actor.m_Scene->removeActor(actor);
    actor.m_Scene = this;
    m_Actors.push_back(&actor);
    ++(actor.getType() == PxActorType::eRIGID_STATIC ? m_StaticCount : m_DynamicCount);
    if (actor.m_HasTarget)
        m_Targeted.push_back(&actor);
    // This scene may have taken the materials since a change this actor missed.
    actor.CarryMaterial();
    WaitForWorld(actor);
}

void PxScene::removeActor(PxRigidActor& actor)
{
    if (actor.m_Scene != this)
        return;
    if (actor.m_InWorld)
        TakeOutOfWorld(actor);
    else
    {
        std::lock_guard<std::mutex> lock(m_Native->waitingLock);
        if (actor.m_WaitingSlot < m_Native->waiting.size() && m_Native->waiting[actor.m_WaitingSlot] == &actor)
            m_Native->waiting[actor.m_WaitingSlot] = nullptr;
    }
    m_Actors.erase(std::remove(m_Actors.begin(), m_Actors.end(), &actor), m_Actors.end());
    --(actor.getType() == PxActorType::eRIGID_STATIC ? m_StaticCount : m_DynamicCount);
    std::erase(m_Targeted, &actor);
    if (std::exchange(actor.m_Refilter, false))
        std::erase(m_Refiltered, &actor);
    actor.m_Scene = nullptr;
}

void PxScene::WaitForWorld(PxRigidActor& actor)
{
    std::lock_guard<std::mutex> lock(m_Native->waitingLock);
    actor.m_WaitingSlot = m_Native->waiting.size();
    m_Native->waiting.push_back(&actor);
    m_Native->noneWaiting.store(false, std::memory_order_relaxed);
}

void PxScene::AddWaitingActors() const
{
    if (m_Native->noneWaiting.load(std::memory_order_acquire))
        return;
    std::lock_guard<std::mutex> lock(m_Native->waitingLock);
    for (PxRigidActor* actor : m_Native->waiting)
    {
        if (actor == nullptr)
            continue;
        const int group = GroupOf(*actor);
        const int mask = actor->getType() == PxActorType::eRIGID_STATIC ? btBroadphaseProxy::AllFilter ^ btBroadphaseProxy::StaticFilter
                                                                        : btBroadphaseProxy::AllFilter;
        if (actor->m_Native->body != nullptr)
            m_Native->world.addRigidBody(actor->m_Native->body, group, mask);
        else
            m_Native->world.addCollisionObject(actor->m_Native->object, group, mask);
        if (!actor->m_Native->object->hasContactResponse())
            ++m_Native->triggersInWorld;
        actor->m_InWorld = true;
        ++m_Native->adds;
    }
    m_Native->waiting.clear();
    // Released only now: a query that sees it sees the world with them.
    m_Native->noneWaiting.store(true, std::memory_order_release);
}

void PxScene::TakeOutOfWorld(PxRigidActor& actor)
{
    if (actor.m_Native->body != nullptr)
        m_Native->world.removeRigidBody(actor.m_Native->body);
    else
        m_Native->world.removeCollisionObject(actor.m_Native->object);
    if (!actor.m_Native->object->hasContactResponse())
        --m_Native->triggersInWorld;
    actor.m_InWorld = false;
    ++m_Native->removes;
    // Pairs of an actor leaving the world end without a report: its owner is going, or it comes back rebuilt.
    std::erase_if(m_Native->touching, [&actor](const PairState& pair) { return pair.actors[0] == &actor || pair.actors[1] == &actor; });
}

void PxScene::getSimulationStatistics(PxSimulationStatistics& stats) const
{
    stats = PxSimulationStatistics();
    stats.nbBroadPhaseAdds = m_Native->lastAdds;
    stats.nbBroadPhaseRemoves = m_Native->lastRemoves;
    stats.nbStaticBodies = m_StaticCount;
    stats.nbDynamicBodies = m_DynamicCount;
}

void PxScene::simulate(float elapsed, PxBaseTask* completionTask, void*, PxU32, bool)
{
    // The step's end (or its refusal) takes its reference from the completion task, which then runs.
    auto complete = [completionTask] {
        if (auto* light = dynamic_cast<PxLightCpuTask*>(completionTask))
            light->removeReference();
        else if (completionTask != nullptr)
            completionTask->release();
    };
    if (m_Simulating)
    {
        Report(eINVALID_OPERATION, "simulate: the previous step's results have not been fetched.");
        complete();
        return;
    }
    if (!(elapsed > 0) || !std::isfinite(elapsed))
    {
        Report(eINVALID_PARAMETER, "simulate: the elapsed time must be above zero.");
        complete();
        return;
    }
    m_Simulating = true;
    AddWaitingActors();
    if (!m_Refiltered.empty())
        Refilter();
    // The epoch is read before the bodies: a change while they are taken moves it again.
    if (const PxU32 epoch = PxMaterial::Epoch(); epoch != m_MaterialEpoch)
    {
        m_MaterialEpoch = epoch;
        for (PxRigidActor* actor : m_Actors)
            actor->CarryMaterial();
    }
    m_Native->lastAdds = std::exchange(m_Native->adds, 0);
    m_Native->lastRemoves = std::exchange(m_Native->removes, 0);
    for (PxRigidActor* actor : m_Targeted)
        if (actor->m_Kinematic && actor->m_HasTarget)
        {
            // A kinematic body reaches its target over the step; Bullet reads it from the motion state.
            actor->m_Native->motion->setWorldTransform(ToBt(actor->m_Target));
            actor->m_HasTarget = false;
        }
    m_Targeted.clear();
    // Springs of the joints whose actors are here push for this step.
    if (s_Joints != nullptr)
        for (PxDistanceJoint* joint : *s_Joints)
        {
            PxRigidActor *a0, *a1;
            joint->getActors(a0, a1);
            if ((a0 != nullptr && a0->m_Scene == this) || (a1 != nullptr && a1->m_Scene == this))
                if (joint->Apply(elapsed) && (joint->getConstraintFlags() & eREPORTING))
                    m_BrokenJoints.push_back(joint->userData);
        }
    // A trigger's pairs keep no points from the last step: Bullet leaves a point that
    // only grew deeper in the manifold, so a body that left the trigger would still
    // touch it. Only this step's overlap counts. Without a trigger in the world no
    // manifold is one of theirs.
    btDispatcher* dispatcher = m_Native->world.getDispatcher();
    for (int i = 0, count = m_Native->triggersInWorld > 0 ? dispatcher->getNumManifolds() : 0; i < count; ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        if (!manifold->getBody0()->hasContactResponse() || !manifold->getBody1()->hasContactResponse())
            manifold->clearManifold();
    }
    // One fixed step of the given length: the engine runs the fixed loop itself.
    m_Native->world.stepSimulation(elapsed, 0, elapsed);
    CollectReports();
    complete();
}

// Bullet keeps a pair it holds until the bounds part, whatever the filter says
// of it now: the held pairs of the actors whose filter data changed are judged
// again, and one suppressed now goes with its contacts. A pair let through again
// is found as the broadphase finds the overlaps of a moving body.
void PxScene::Refilter()
{
    Native& native = *m_Native;
    btBroadphasePairArray& held = native.pairs.getOverlappingPairArray();
    // A removal moves the last pair into its place, one already judged.
    for (int i = held.size() - 1; i >= 0; --i)
    {
        btBroadphaseProxy* proxy0 = held[i].m_pProxy0;
        btBroadphaseProxy* proxy1 = held[i].m_pProxy1;
        const PxRigidActor* a = KitAccess::ActorOf(static_cast<btCollisionObject*>(proxy0->m_clientObject));
        const PxRigidActor* b = KitAccess::ActorOf(static_cast<btCollisionObject*>(proxy1->m_clientObject));
        if ((a != nullptr && a->m_Refilter) || (b != nullptr && b->m_Refilter))
            if (!native.overlapFilter.needBroadphaseCollision(proxy0, proxy1))
                native.pairs.removeOverlappingPair(proxy0, proxy1, &native.dispatcher);
    }
    for (PxRigidActor* actor : m_Refiltered)
        actor->m_Refilter = false;
    m_Refiltered.clear();
}

// Compares the touching pairs after the step with those before it. The points
// are gathered in manifold order, and their runs sorted by pair, then by place
// (each pair keeps its points' order); pairs are reported in key order, then the
// pairs that ended. Sorting the runs, a manifold each, moves a quarter as much
// as sorting the points would, and needs no buffer.
void PxScene::CollectReports()
{
    std::vector<PxContactPoint>& gathered = m_Native->points;
    std::vector<KeyedRun>& runs = m_Native->runs;
    gathered.clear();
    runs.clear();
    btDispatcher* dispatcher = m_Native->world.getDispatcher();
    const PxSimulationFilterShader shader = m_Desc.filterShader;
    const int count = dispatcher->getNumManifolds();
    for (int i = 0; i < count; ++i)
    {
        btPersistentManifold* manifold = dispatcher->getManifoldByIndexInternal(i);
        const int points = manifold->getNumContacts();
        if (points == 0)
            continue;
        const auto* a = static_cast<const btCollisionObject*>(manifold->getBody0());
        const auto* b = static_cast<const btCollisionObject*>(manifold->getBody1());
        // A pair whose flags ask for no event is solved, and neither tracked nor reported.
        if ((manifold->m_companionIdA & kManifoldFiltered) == 0 || manifold->m_companionIdB != int(s_FilterEpoch))
        {
            const btManifoldPoint& point = manifold->getContactPoint(0);
            const PxShape* shapeA = KitAccess::ShapeOf(a, point.m_index0, point.m_partId0);
            const PxShape* shapeB = KitAccess::ShapeOf(b, point.m_index1, point.m_partId1);
            const bool compound = a->getCollisionShape()->isCompound() || b->getCollisionShape()->isCompound();
            const PxPairFlags flags = shapeA != nullptr && shapeB != nullptr ? FilterPair(shader, *shapeA, *shapeB) : 0;
            manifold->m_companionIdA = kManifoldFiltered | (compound ? kManifoldCompound : 0) | int(flags & kManifoldFlags);
            manifold->m_companionIdB = int(s_FilterEpoch);
        }
        const bool compound = (manifold->m_companionIdA & kManifoldCompound) != 0;
        const PxPairFlags manifoldFlags = PxPairFlags(manifold->m_companionIdA & kManifoldFlags);
        if (!compound && (manifoldFlags & kTouchEvents) == 0)
            continue;
        for (int p = 0; p < points; ++p)
        {
            const btManifoldPoint& point = manifold->getContactPoint(p);
            if (point.getDistance() > 0.0f)
                continue;
            PxShape* shapeA = KitAccess::ShapeOf(a, point.m_index0, point.m_partId0);
            PxShape* shapeB = KitAccess::ShapeOf(b, point.m_index1, point.m_partId1);
            if (shapeA == nullptr || shapeB == nullptr)
                continue;
            // One order per pair, so that a pair keeps its key from step to step.
            const bool swap = shapeB < shapeA;
            const PairKey key{swap ? shapeB : shapeA, swap ? shapeA : shapeB};
            const PxU32 at = PxU32(gathered.size());
            if (!runs.empty() && runs.back().end == at && runs.back().key == key)
                ++runs.back().end;
            else
            {
                const PxPairFlags flags = compound ? FilterPair(shader, *shapeA, *shapeB) : manifoldFlags;
                if ((flags & kTouchEvents) == 0)
                    continue;
                runs.push_back(KeyedRun{key, at, at + 1, flags});
            }
            PxContactPoint& keyed = gathered.emplace_back();
            keyed.position = FromBt(swap ? point.getPositionWorldOnA() : point.getPositionWorldOnB());
            const btVector3 normal = swap ? -point.m_normalWorldOnB : point.m_normalWorldOnB;
            keyed.normal = FromBt(normal);
            keyed.separation = point.getDistance();
            keyed.impulse = FromBt(normal * point.getAppliedImpulse());
        }
    }
    std::sort(runs.begin(), runs.end());

    // Both lists go in key order: each is walked once beside the other.
    const std::vector<PairState>& before = m_Native->touching;
    size_t below = 0; // the pairs of the last step keyed below this one
    std::vector<PairState> now;
    now.reserve(before.size());
    auto& contacts = m_Native->contactReports;
    auto& triggers = m_Native->triggerReports;
    // The pairs' shapes lie scattered: those of a few runs on are asked for meanwhile.
    constexpr size_t kRunAhead = 8;
    for (size_t first = 0; first < runs.size();)
    {
        if (first + kRunAhead < runs.size())
        {
            __builtin_prefetch(runs[first + kRunAhead].key.a);
            __builtin_prefetch(runs[first + kRunAhead].key.b);
        }
        size_t end = first + 1, count = runs[first].end - runs[first].first;
        for (; end < runs.size() && runs[end].key == runs[first].key; ++end)
            count += runs[end].end - runs[end].first;
        const PairKey key = runs[first].key;
        PairState& state = now.emplace_back();
        state.key = key;
        state.actors[0] = key.a->getActor();
        state.actors[1] = key.b->getActor();
        state.flags = runs[first].flags;
        state.trigger = (key.a->getFlags() & eTRIGGER_SHAPE) || (key.b->getFlags() & eTRIGGER_SHAPE);
        while (below < before.size() && before[below].key < key)
            ++below;
        const bool touched = below < before.size() && before[below].key == key;
        const PxPairFlags event = touched ? eNOTIFY_TOUCH_PERSISTS : eNOTIFY_TOUCH_FOUND;
        if (state.trigger)
        {
            if (!touched && (state.flags & eNOTIFY_TOUCH_FOUND) != 0)
            {
                // The trigger shape first, whichever side it sits on.
                const bool firstIsTrigger = (key.a->getFlags() & eTRIGGER_SHAPE) != 0;
                PxShape* a = const_cast<PxShape*>(key.a);
                PxShape* b = const_cast<PxShape*>(key.b);
                triggers.push_back(PxTriggerPair{firstIsTrigger ? a : b, firstIsTrigger ? b : a, eNOTIFY_TOUCH_FOUND});
            }
        }
        else if ((state.flags & event) != 0)
        {
            PxContactPairHeader header;
            header.actors[0] = state.actors[0];
            header.actors[1] = state.actors[1];
            PxContactPair pair;
            pair.shapes[0] = const_cast<PxShape*>(key.a);
            pair.shapes[1] = const_cast<PxShape*>(key.b);
            pair.events = event;
            if ((state.flags & eNOTIFY_CONTACT_POINTS) != 0)
            {
                if (!m_Native->spareLists.empty())
                {
                    pair.points = std::move(m_Native->spareLists.back());
                    m_Native->spareLists.pop_back();
                }
                pair.points.reserve(count);
                for (size_t run = first; run < end; ++run)
                    pair.points.insert(pair.points.end(), gathered.begin() + runs[run].first, gathered.begin() + runs[run].end);
            }
            contacts.emplace_back(header, std::move(pair));
        }
        first = end;
    }
    // The pairs that ended, in key order.
    size_t still = 0;
    for (const PairState& state : before)
    {
        while (still < now.size() && now[still].key < state.key)
            ++still;
        if (still < now.size() && now[still].key == state.key)
            continue;
        if ((state.flags & eNOTIFY_TOUCH_LOST) == 0)
            continue;
        PxShape* a = const_cast<PxShape*>(state.key.a);
        PxShape* b = const_cast<PxShape*>(state.key.b);
        if (state.trigger)
        {
            const bool firstIsTrigger = (a->getFlags() & eTRIGGER_SHAPE) != 0;
            triggers.push_back(PxTriggerPair{firstIsTrigger ? a : b, firstIsTrigger ? b : a, eNOTIFY_TOUCH_LOST});
            continue;
        }
        PxContactPairHeader header;
        header.actors[0] = state.actors[0];
        header.actors[1] = state.actors[1];
        PxContactPair pair;
        pair.shapes[0] = a;
        pair.shapes[1] = b;
        pair.events = eNOTIFY_TOUCH_LOST;
        contacts.emplace_back(header, std::move(pair));
    }
    m_Native->touching = std::move(now);
}

bool PxScene::fetchResults(bool)
{
    if (!m_Simulating)
        return false;
    m_Simulating = false;
    // Move the reports out first: a callback may change the scene.
    auto contacts = std::move(m_Native->contactReports);
    auto triggers = std::move(m_Native->triggerReports);
    m_Native->contactReports.clear();
    m_Native->triggerReports.clear();
    std::vector<void*> broken;
    broken.swap(m_BrokenJoints);
    // The lists go back for the next step's pairs, emptied, whatever the callbacks did.
    struct HandBack
    {
        std::vector<std::pair<PxContactPairHeader, PxContactPair>>& contacts;
        std::vector<std::vector<PxContactPoint>>& spare;
        ~HandBack()
        {
            for (auto& report : contacts)
                if (report.second.points.capacity() > 0)
                {
                    report.second.points.clear();
                    spare.push_back(std::move(report.second.points));
                }
        }
    } handBack{contacts, m_Native->spareLists};
    if (m_EventCallback == nullptr)
        return true;
    if (!broken.empty())
    {
        std::vector<PxConstraintInfo> infos;
        for (void* reference : broken)
            infos.push_back(PxConstraintInfo{reference});
        m_EventCallback->onConstraintBreak(infos.data(), PxU32(infos.size()));
    }
    // A big scene's shapes and actors lie scattered: those a few reports on are
    // asked for meanwhile, and what they point to once they have arrived.
    constexpr size_t kReportAhead = 8, kOwnerAhead = 4;
    for (size_t i = 0; i < contacts.size(); ++i)
    {
        if (i + kReportAhead < contacts.size())
            for (int side = 0; side < 2; ++side)
            {
                __builtin_prefetch(contacts[i + kReportAhead].first.actors[side]);
                __builtin_prefetch(contacts[i + kReportAhead].second.shapes[side]);
            }
        if (i + kOwnerAhead < contacts.size())
            for (int side = 0; side < 2; ++side)
            {
                const PxRigidActor* actor = contacts[i + kOwnerAhead].first.actors[side];
                const PxShape* shape = contacts[i + kOwnerAhead].second.shapes[side];
                if (actor != nullptr)
                {
                    __builtin_prefetch(actor->userData);
                    if (actor->m_Body != nullptr)
                        __builtin_prefetch(&actor->m_Body->getLinearVelocity());
                }
                if (shape != nullptr)
                    __builtin_prefetch(shape->userData);
            }
        m_EventCallback->onContact(contacts[i].first, &contacts[i].second, 1);
    }
    if (!triggers.empty())
        m_EventCallback->onTrigger(triggers.data(), PxU32(triggers.size()));
    return true;
}

// ---- joints ----

PxDistanceJoint* PxDistanceJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& frame0, PxRigidActor* actor1,
    const PxTransform& frame1)
{
    if (actor0 == nullptr && actor1 == nullptr)
    {
        Report(eINVALID_PARAMETER, "PxDistanceJointCreate: a joint needs at least one actor.");
        return nullptr;
    }
    auto* joint = new PxDistanceJoint();
    joint->m_Actors[0] = actor0;
    joint->m_Actors[1] = actor1;
    joint->m_Frames[0] = frame0;
    joint->m_Frames[1] = frame1;
    physics.m_Joints.push_back(joint);
    s_Joints = &physics.m_Joints;
    return joint;
}

void PxDistanceJoint::setActors(PxRigidActor* actor0, PxRigidActor* actor1)
{
    m_Actors[0] = actor0;
    m_Actors[1] = actor1;
}

void PxDistanceJoint::release()
{
    if (s_Joints != nullptr)
        s_Joints->erase(std::remove(s_Joints->begin(), s_Joints->end(), this), s_Joints->end());
    delete this;
}

bool PxDistanceJoint::Apply(float)
{
    m_LastForce = PxVec3();
    if ((m_ConstraintFlags & eBROKEN) || (m_JointFlags & eSPRING_ENABLED) == 0)
        return false;
    btVector3 p[2], v[2];
    btRigidBody* bodies[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i)
    {
        PxRigidActor* actor = m_Actors[i];
        if (actor == nullptr)
        {
            // The world: the frame is a world point.
            p[i] = ToBt(m_Frames[i].p);
            v[i] = btVector3(0, 0, 0);
            continue;
        }
        const btTransform pose = ToBt(actor->getGlobalPose());
        p[i] = pose * ToBt(m_Frames[i].p);
        bodies[i] = KitAccess::BodyOf(*actor);
        v[i] = bodies[i] != nullptr ? bodies[i]->getVelocityInLocalPoint(p[i] - bodies[i]->getCenterOfMassPosition()) : btVector3(0, 0, 0);
    }
    const btVector3 between = p[1] - p[0];
    const float d = between.length();
    if (!(d > 1e-6f) || !std::isfinite(d))
        return false;
    const btVector3 dir = between / d;
    float stretch = 0.0f;
    if ((m_JointFlags & eMAX_DISTANCE_ENABLED) && d > m_MaxDistance + m_Tolerance)
        stretch = d - m_MaxDistance;
    else if ((m_JointFlags & eMIN_DISTANCE_ENABLED) && d < m_MinDistance - m_Tolerance)
        stretch = d - m_MinDistance;
    if (stretch == 0.0f)
        return false;
    // Pulls the first anchor toward the second (pushes it away when too near), damped along the line.
    const float force = m_Stiffness * stretch + m_Damping * float((v[1] - v[0]).dot(dir));
    const btVector3 f = dir * force;
    m_LastForce = FromBt(f);
    if (std::fabs(force) > m_BreakForce)
    {
        m_ConstraintFlags |= eBROKEN;
        return true;
    }
    for (int i = 0; i < 2; ++i)
        if (bodies[i] != nullptr && !m_Actors[i]->isKinematic())
        {
            bodies[i]->applyForce(i == 0 ? f : -f, p[i] - bodies[i]->getCenterOfMassPosition());
            bodies[i]->activate(true);
        }
    return false;
}

// ---- queries ----

PxTransform PxMultiply(const PxTransform& a, const PxTransform& b) { return FromBt(ToBt(a) * ToBt(b)); }
PxTransform PxInverse(const PxTransform& t) { return FromBt(ToBt(t).inverse()); }

namespace
{
struct NearestRay : btCollisionWorld::RayResultCallback
{
    btVector3 normal;
    PxU32 face = 0xFFFFFFFFu;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override
    {
        if (r.m_hitFraction > m_closestHitFraction)
            return m_closestHitFraction;
        m_closestHitFraction = r.m_hitFraction;
        m_collisionObject = r.m_collisionObject;
        // A triangle of a mesh names its mesh part (0 or more) and its index.
        face = r.m_localShapeInfo != nullptr && r.m_localShapeInfo->m_shapePart >= 0 ? PxU32(r.m_localShapeInfo->m_triangleIndex) : 0xFFFFFFFFu;
        normal = normalInWorld ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        return r.m_hitFraction;
    }
};

// Bullet reaches no further than this without losing its precision.
constexpr float kLongestReach = 1e6f;

// Bullet's ray test of a convex shape is a convex cast: its point and normal stray
// from the surface (by a degree and more off the axis of a sphere). The kit's
// analytic shapes answer exactly: the distance along the ray (a unit direction),
// and the outward normal, of the first point of `geometry` in the world pose
// `pose` that the ray meets within `reach`. False for other shapes, for a ray
// starting inside, and for a miss (the caller keeps Bullet's answer then).
bool ExactRayHit(const PxGeometry& geometry, const btTransform& pose, const btVector3& from, const btVector3& unitDir, float reach,
    float& distance, btVector3& normal)
{
    struct V
    {
        double x, y, z;
        double operator[](int i) const { return i == 0 ? x : i == 1 ? y : z; }
    };
    const btVector3 localFrom = pose.invXform(from);
    const btVector3 localDir = pose.getBasis().transpose() * unitDir;
    const V o{localFrom.x(), localFrom.y(), localFrom.z()}, d{localDir.x(), localDir.y(), localDir.z()};
    double best = std::numeric_limits<double>::infinity();
    V n{0, 0, 0};
    // The entry into a sphere about `c`; none from inside.
    auto sphere = [&](V c, double r) {
        const V p{o.x - c.x, o.y - c.y, o.z - c.z};
        const double b = p.x * d.x + p.y * d.y + p.z * d.z;
        const double k = p.x * p.x + p.y * p.y + p.z * p.z - r * r;
        const double disc = b * b - k;
        if (k <= 0.0 || disc < 0.0)
            return;
        const double t = -b - std::sqrt(disc);
        if (t >= 0.0 && t < best)
        {
            best = t;
            n = V{(p.x + t * d.x) / r, (p.y + t * d.y) / r, (p.z + t * d.z) / r};
        }
    };
    switch (geometry.type)
    {
    case PxGeometryType::eSPHERE:
        sphere(V{0, 0, 0}, geometry.radius);
        break;
    case PxGeometryType::eCAPSULE:
    {
        // Along x: the side of the cylinder between the caps, and the two end spheres.
        const double r = geometry.radius, h = geometry.halfHeight;
        const double nearestX = std::clamp(o.x, -h, h);
        if ((o.x - nearestX) * (o.x - nearestX) + o.y * o.y + o.z * o.z <= r * r)
            return false;
        const double a = d.y * d.y + d.z * d.z, b = o.y * d.y + o.z * d.z, k = o.y * o.y + o.z * o.z - r * r;
        if (a > 0.0 && b * b - a * k >= 0.0 && k > 0.0)
        {
            const double t = (-b - std::sqrt(b * b - a * k)) / a;
            const double x = o.x + t * d.x;
            if (t >= 0.0 && x >= -h && x <= h)
            {
                best = t;
                n = V{0.0, (o.y + t * d.y) / r, (o.z + t * d.z) / r};
            }
        }
        sphere(V{-h, 0, 0}, r);
        sphere(V{h, 0, 0}, r);
        break;
    }
    case PxGeometryType::eBOX:
    {
        // The slabs: the last of the three entries, on its face.
        const V e{geometry.halfExtents.x, geometry.halfExtents.y, geometry.halfExtents.z};
        double enter = -std::numeric_limits<double>::infinity(), leave = std::numeric_limits<double>::infinity();
        int axis = -1;
        bool inside = true;
        for (int i = 0; i < 3; ++i)
        {
            inside = inside && o[i] > -e[i] && o[i] < e[i];
            if (d[i] == 0.0)
            {
                if (o[i] < -e[i] || o[i] > e[i])
                    return false;
                continue;
            }
            double t0 = (-e[i] - o[i]) / d[i], t1 = (e[i] - o[i]) / d[i];
            if (t0 > t1)
                std::swap(t0, t1);
            if (t0 > enter)
            {
                enter = t0;
                axis = i;
            }
            leave = std::min(leave, t1);
        }
        if (inside || axis < 0 || enter > leave || enter < 0.0)
            return false;
        best = enter;
        const double side = d[axis] > 0.0 ? -1.0 : 1.0;
        n = V{axis == 0 ? side : 0.0, axis == 1 ? side : 0.0, axis == 2 ? side : 0.0};
        break;
    }
    default:
        return false;
    }
    if (!(best <= double(reach)))
        return false;
    distance = float(best);
    normal = pose.getBasis() * btVector3(btScalar(n.x), btScalar(n.y), btScalar(n.z));
    normal.normalize();
    return true;
}
} // namespace

PxU32 PxGeometryQuery::raycast(const PxVec3& origin, const PxVec3& unitDir, const PxGeometry& geometry, const PxTransform& pose,
    float maxDistance, PxU32, PxU32 maxHits, PxQueryHit* hit)
{
    if (maxHits == 0 || hit == nullptr || !geometry.isValid() || !Finite(origin) || !Finite(unitDir) || !(maxDistance > 0))
        return 0;
    const float reach = std::min(maxDistance, kLongestReach);
    std::unique_ptr<btCollisionShape> shape(MakeShape(geometry));
    btCollisionObject object;
    object.setCollisionShape(shape.get());
    object.setWorldTransform(ToBt(pose));
    const btVector3 from = ToBt(origin);
    const btVector3 to = from + ToBt(unitDir) * reach;
    NearestRay nearest;
    btCollisionWorld::rayTestSingle(btTransform(btQuaternion::getIdentity(), from), btTransform(btQuaternion::getIdentity(), to),
        &object, shape.get(), object.getWorldTransform(), nearest);
    if (nearest.m_collisionObject == nullptr)
        return 0;
    *hit = PxQueryHit();
    hit->distance = nearest.m_closestHitFraction * reach;
    hit->position = FromBt(from.lerp(to, nearest.m_closestHitFraction));
    hit->normal = FromBt(nearest.normal.normalized());
    hit->faceIndex = nearest.face;
    float exact = 0.0f;
    btVector3 normal;
    if (ExactRayHit(geometry, ToBt(pose), from, ToBt(unitDir), reach, exact, normal))
    {
        hit->distance = exact;
        hit->position = FromBt(from + ToBt(unitDir) * exact);
        hit->normal = FromBt(normal);
    }
    return 1;
}

PxBounds3 PxGeometryQuery::getWorldBounds(const PxGeometry& geometry, const PxTransform& pose, float inflation)
{
    PxBounds3 bounds;
    if (!geometry.isValid())
    {
        bounds.minimum = bounds.maximum = pose.p;
        return bounds;
    }
    std::unique_ptr<btCollisionShape> shape(MakeShape(geometry));
    btVector3 lo, hi;
    shape->getAabb(ToBt(pose), lo, hi);
    const btVector3 centre = (lo + hi) * 0.5f, half = (hi - lo) * 0.5f * inflation;
    bounds.minimum = FromBt(centre - half);
    bounds.maximum = FromBt(centre + half);
    return bounds;
}

namespace
{
// The deepest point of two overlapping convex shapes: false when they are apart.
struct PenetrationResult : btDiscreteCollisionDetectorInterface::Result
{
    bool found = false;
    btVector3 normalOnB, point;
    btScalar depth = 0;
    void setShapeIdentifiersA(int, int) override {}
    void setShapeIdentifiersB(int, int) override {}
    void addContactPoint(const btVector3& normal, const btVector3& at, btScalar d) override
    {
        if (found && d >= depth)
            return;
        found = true;
        normalOnB = normal;
        point = at;
        depth = d;
    }
};
} // namespace

bool PxGeometryQuery::sweep(const PxVec3& unitDir, float distance, const PxGeometry& swept, const PxTransform& sweptPose,
    const PxGeometry& geometry, const PxTransform& pose, PxQueryHit& hit, PxU32 hitFlags)
{
    if (!swept.isValid() || !geometry.isValid() || !Finite(unitDir) || !(distance >= 0))
        return false;
    std::unique_ptr<btCollisionShape> moving(MakeShape(swept));
    std::unique_ptr<btCollisionShape> target(MakeShape(geometry));
    if (!swept.isConvex())
        return false;
    if ((hitFlags & eMTD) && geometry.isConvex())
    {
        btVoronoiSimplexSolver simplex;
        btGjkEpaPenetrationDepthSolver epa;
        btGjkPairDetector gjk(static_cast<btConvexShape*>(moving.get()), static_cast<btConvexShape*>(target.get()), &simplex, &epa);
        btDiscreteCollisionDetectorInterface::ClosestPointInput input;
        input.m_transformA = ToBt(sweptPose);
        input.m_transformB = ToBt(pose);
        PenetrationResult start;
        gjk.getClosestPoints(input, start, nullptr);
        if (start.found && start.depth <= 0)
        {
            hit = PxQueryHit();
            hit.distance = float(start.depth);
            hit.position = FromBt(start.point);
            hit.normal = FromBt(start.normalOnB);
            return true;
        }
    }
    btCollisionObject object;
    object.setCollisionShape(target.get());
    object.setWorldTransform(ToBt(pose));
    const btTransform from = ToBt(sweptPose);
    btTransform to = from;
    to.setOrigin(from.getOrigin() + ToBt(unitDir) * std::min(distance, kLongestReach));
    btCollisionWorld::ClosestConvexResultCallback nearest(from.getOrigin(), to.getOrigin());
    btCollisionObjectWrapper wrapper(nullptr, target.get(), &object, object.getWorldTransform(), -1, -1);
    btCollisionWorld::objectQuerySingleInternal(static_cast<btConvexShape*>(moving.get()), from, to, &wrapper, nearest, 0.0f);
    if (!nearest.hasHit())
        return false;
    hit = PxQueryHit();
    hit.distance = nearest.m_closestHitFraction * std::min(distance, kLongestReach);
    hit.position = FromBt(nearest.m_hitPointWorld);
    hit.normal = FromBt(nearest.m_hitNormalWorld.normalized());
    return true;
}

bool PxGeometryQuery::overlap(const PxGeometry& a, const PxTransform& poseA, const PxGeometry& b, const PxTransform& poseB)
{
    // Bullet pairs no two triangle meshes.
    if (!a.isValid() || !b.isValid() || (!a.isConvex() && !b.isConvex()))
        return false;
    std::unique_ptr<btCollisionShape> shapeA(MakeShape(a)), shapeB(MakeShape(b));
    btCollisionObject objectA, objectB;
    objectA.setCollisionShape(shapeA.get());
    objectA.setWorldTransform(ToBt(poseA));
    objectB.setCollisionShape(shapeB.get());
    objectB.setWorldTransform(ToBt(poseB));
    btDefaultCollisionConfiguration configuration;
    btCollisionDispatcher dispatcher(&configuration);
    btDbvtBroadphase broadphase;
    btCollisionWorld world(&dispatcher, &broadphase, &configuration);
    struct Any : btCollisionWorld::ContactResultCallback
    {
        bool found = false;
        btScalar addSingleResult(btManifoldPoint& p, const btCollisionObjectWrapper*, int, int, const btCollisionObjectWrapper*, int, int) override
        {
            found = found || p.getDistance() <= 0.0f;
            return 0;
        }
    } any;
    world.contactPairTest(&objectA, &objectB, any);
    return any.found;
}

namespace
{
bool QueryShapeAccepted(const PxShape& shape, const PxRigidActor& actor, const PxQueryFilterData& filter)
{
    if ((shape.getFlags() & eSCENE_QUERY_SHAPE) == 0)
        return false;
    const bool isStatic = actor.getType() == PxActorType::eRIGID_STATIC;
    return (filter.flags & (isStatic ? eSTATIC : eDYNAMIC)) != 0;
}

// Classifies one candidate: none, touch or block, through the caller's filters.
PxQueryHitType Classify(const PxQueryFilterData& filter, PxQueryFilterCallback* callback, PxQueryHit& hit, bool prefilterOnly)
{
    PxQueryHitType type = (filter.flags & eNO_BLOCK) ? PxQueryHitType::eTOUCH : PxQueryHitType::eBLOCK;
    if (callback != nullptr && (filter.flags & ePREFILTER))
    {
        PxU32 flags = 0;
        type = callback->preFilter(filter.data, hit.shape, hit.actor, flags);
        if (type == PxQueryHitType::eNONE)
            return type;
    }
    if (!prefilterOnly && callback != nullptr && (filter.flags & ePOSTFILTER))
        type = callback->postFilter(filter.data, hit);
    if ((filter.flags & eNO_BLOCK) && type == PxQueryHitType::eBLOCK)
        type = PxQueryHitType::eTOUCH;
    return type;
}

// Keeps the nearest block and the touches nearer than it, one hit per shape: a
// mesh is met where the nearest of its triangles is.
void Finish(std::vector<std::pair<PxQueryHit, PxQueryHitType>>& found, PxHitBuffer& hits, const PxQueryFilterData& filter)
{
    // The nearest hit of each shape first, then everything by distance.
    std::sort(found.begin(), found.end(), [](const auto& l, const auto& r) {
        return l.first.shape != r.first.shape ? std::less<const PxShape*>()(l.first.shape, r.first.shape) : l.first.distance < r.first.distance;
    });
    found.erase(std::unique(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.first.shape == r.first.shape; }),
        found.end());
    std::sort(found.begin(), found.end(), [](const auto& l, const auto& r) { return l.first.distance < r.first.distance; });
    hits = PxHitBuffer{false, PxQueryHit(), {}, hits.maxTouches};
    for (auto& [hit, type] : found)
    {
        if (type == PxQueryHitType::eBLOCK)
        {
            hits.hasBlock = true;
            hits.block = hit;
            break;
        }
        if (type == PxQueryHitType::eTOUCH && hits.touches.size() < hits.maxTouches)
            hits.touches.push_back(hit);
        if (filter.flags & eANY_HIT)
            break;
    }
}

struct AllRays : btCollisionWorld::RayResultCallback
{
    std::vector<std::tuple<const btCollisionObject*, int, int, float, btVector3>> results;
    btScalar addSingleResult(btCollisionWorld::LocalRayResult& r, bool normalInWorld) override
    {
        btVector3 normal = normalInWorld ? r.m_hitNormalLocal : r.m_collisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : -1;
        results.emplace_back(r.m_collisionObject, child, part, r.m_hitFraction, normal);
        return m_closestHitFraction; // keep every hit along the ray
    }
};

struct AllContacts : btCollisionWorld::ContactResultCallback
{
    std::vector<std::tuple<const btCollisionObject*, int, int>> results;
    const btCollisionObject* self = nullptr;
    btScalar addSingleResult(btManifoldPoint& point, const btCollisionObjectWrapper* w0, int, int index0,
        const btCollisionObjectWrapper* w1, int, int index1) override
    {
        // Bullet reports points within its margin too: only touching ones count.
        if (point.getDistance() > 0.0f)
            return 0;
        const bool firstIsSelf = w0->getCollisionObject() == self;
        const btCollisionObject* other = firstIsSelf ? w1->getCollisionObject() : w0->getCollisionObject();
        (void)index0;
        (void)index1;
        // The compound child that met is the wrapper's own index.
        const btCollisionObjectWrapper* met = firstIsSelf ? w1 : w0;
        results.emplace_back(other, met->m_index, met->m_partId);
        return 0;
    }
};

struct AllSweeps : btCollisionWorld::ConvexResultCallback
{
    std::vector<std::tuple<const btCollisionObject*, int, int, float, btVector3, btVector3>> results;
    btScalar addSingleResult(btCollisionWorld::LocalConvexResult& r, bool normalInWorld) override
    {
        btVector3 normal = normalInWorld ? r.m_hitNormalLocal : r.m_hitCollisionObject->getWorldTransform().getBasis() * r.m_hitNormalLocal;
        const int child = r.m_localShapeInfo ? r.m_localShapeInfo->m_triangleIndex : -1;
        const int part = r.m_localShapeInfo ? r.m_localShapeInfo->m_shapePart : -1;
        results.emplace_back(r.m_hitCollisionObject, child, part, r.m_hitFraction, normal, r.m_hitPointLocal);
        return m_closestHitFraction;
    }
};
} // namespace

bool PxScene::raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, PxHitBuffer& hits, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback) const
{
    hits = PxHitBuffer{false, PxQueryHit(), {}, hits.maxTouches};
    if (!Finite(origin) || !Finite(unitDir) || !(distance > 0))
        return false;
    const float reach = std::min(distance, kLongestReach);
    const btVector3 from = ToBt(origin);
    const btVector3 to = from + ToBt(unitDir) * reach;
    AllRays all;
    AddWaitingActors();
    m_Native->world.rayTest(from, to, all);
    std::vector<std::pair<PxQueryHit, PxQueryHitType>> found;
    for (auto& [object, child, part, fraction, normal] : all.results)
    {
        PxQueryHit hit;
        hit.actor = KitAccess::ActorOf(object);
        hit.shape = KitAccess::ShapeOf(object, child, part);
        if (hit.actor == nullptr || hit.shape == nullptr || !QueryShapeAccepted(*hit.shape, *hit.actor, filter))
            continue;
        hit.distance = fraction * reach;
        hit.position = FromBt(from.lerp(to, fraction));
        hit.normal = FromBt(normal.normalized());
        if (part >= 0 && hit.shape->getGeometry().type == PxGeometryType::eTRIANGLEMESH)
            hit.faceIndex = PxU32(child);
        float exact = 0.0f;
        btVector3 surface;
        if (ExactRayHit(hit.shape->getGeometry(), object->getWorldTransform() * ToBt(hit.shape->getLocalPose()), from, ToBt(unitDir), reach,
                exact, surface))
        {
            hit.distance = exact;
            hit.position = FromBt(from + ToBt(unitDir) * exact);
            hit.normal = FromBt(surface);
        }
        const PxQueryHitType type = Classify(filter, callback, hit, false);
        if (type != PxQueryHitType::eNONE)
            found.emplace_back(hit, type);
    }
    Finish(found, hits, filter);
    return hits.hasAnyHits();
}

bool PxScene::sweep(const PxGeometry& geometry, const PxTransform& pose, const PxVec3& unitDir, float distance, PxHitBuffer& hits,
    const PxQueryFilterData& filter, PxQueryFilterCallback* callback) const
{
    hits = PxHitBuffer{false, PxQueryHit(), {}, hits.maxTouches};
    if (!geometry.isValid() || !geometry.isConvex() || !Finite(pose.p) || !Finite(unitDir) || !(distance > 0))
        return false;
    const float reach = std::min(distance, kLongestReach);
    std::unique_ptr<btCollisionShape> shape(MakeShape(geometry));
    const btTransform from = ToBt(pose);
    btTransform to = from;
    to.setOrigin(from.getOrigin() + ToBt(unitDir) * reach);
    AllSweeps all;
    AddWaitingActors();
    m_Native->world.convexSweepTest(static_cast<btConvexShape*>(shape.get()), from, to, all);
    std::vector<std::pair<PxQueryHit, PxQueryHitType>> found;
    for (auto& [object, child, part, fraction, normal, point] : all.results)
    {
        PxQueryHit hit;
        hit.actor = KitAccess::ActorOf(object);
        hit.shape = KitAccess::ShapeOf(object, child, part);
        if (hit.actor == nullptr || hit.shape == nullptr || !QueryShapeAccepted(*hit.shape, *hit.actor, filter))
            continue;
        hit.distance = fraction * reach;
        hit.position = FromBt(point);
        hit.normal = FromBt(normal.normalized());
        const PxQueryHitType type = Classify(filter, callback, hit, false);
        if (type != PxQueryHitType::eNONE)
            found.emplace_back(hit, type);
    }
    Finish(found, hits, filter);
    return hits.hasAnyHits();
}

bool PxScene::overlap(const PxGeometry& geometry, const PxTransform& pose, PxHitBuffer& hits, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback) const
{
    hits = PxHitBuffer{false, PxQueryHit(), {}, hits.maxTouches};
    if (!geometry.isValid() || !geometry.isConvex() || !Finite(pose.p))
        return false;
    // Bullet loses its precision past its longest reach: larger spheres are held there.
    PxGeometry held = geometry;
    if (held.type == PxGeometryType::eSPHERE)
        held.radius = std::min(held.radius, kLongestReach);
    std::unique_ptr<btCollisionShape> shape(MakeShape(held));
    btCollisionObject probe;
    probe.setCollisionShape(shape.get());
    probe.setWorldTransform(ToBt(pose));
    AllContacts all;
    all.self = &probe;
    AddWaitingActors();
    m_Native->world.contactTest(&probe, all);
    std::vector<PxShape*> seen;
    for (auto& [object, child, part] : all.results)
    {
        PxQueryHit hit;
        hit.actor = KitAccess::ActorOf(object);
        hit.shape = KitAccess::ShapeOf(object, child, part);
        if (hit.actor == nullptr || hit.shape == nullptr || !QueryShapeAccepted(*hit.shape, *hit.actor, filter))
            continue;
        if (std::find(seen.begin(), seen.end(), hit.shape) != seen.end())
            continue;
        seen.push_back(hit.shape);
        const PxQueryHitType type = Classify(filter, callback, hit, false);
        if (type == PxQueryHitType::eNONE || hits.touches.size() >= hits.maxTouches)
            continue;
        hits.touches.push_back(hit);
        if (filter.flags & eANY_HIT)
            break;
    }
    return hits.hasAnyHits();
}

namespace
{
// Hands what a query found to a hit callback: the block, then the touches in rounds of its buffer's size.
bool Deliver(const PxHitBuffer& found, PxHitCallback& hits)
{
    hits.hasBlock = found.hasBlock;
    hits.block = found.block;
    hits.nbTouches = 0;
    bool again = true;
    for (const PxQueryHit& touch : found.touches)
    {
        hits.touches[hits.nbTouches++] = touch;
        if (hits.nbTouches == hits.maxNbTouches)
        {
            again = hits.processTouches(hits.touches, hits.nbTouches);
            hits.nbTouches = 0;
            if (!again)
                break;
        }
    }
    if (again && hits.nbTouches > 0)
        hits.processTouches(hits.touches, hits.nbTouches);
    hits.finalizeQuery();
    return found.hasAnyHits();
}

PxHitBuffer BufferFor(const PxHitCallback& hits)
{
    PxHitBuffer buffer;
    buffer.maxTouches = hits.touches != nullptr && hits.maxNbTouches > 0 ? 0xFFFFFFFFu : 0u;
    return buffer;
}
} // namespace

bool PxScene::raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, PxHitCallback& hits, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback) const
{
    PxHitBuffer found = BufferFor(hits);
    raycast(origin, unitDir, distance, found, filter, callback);
    return Deliver(found, hits);
}

bool PxScene::overlap(const PxGeometry& geometry, const PxTransform& pose, PxHitCallback& hits, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback) const
{
    PxHitBuffer found = BufferFor(hits);
    overlap(geometry, pose, found, filter, callback);
    return Deliver(found, hits);
}

// ---- the capsule controller ----

namespace
{
// The kit capsule lies along x: a quarter turn about z stands it up.
const PxQuat kUpright(0.0f, 0.0f, 0.70710677f, 0.70710677f);
PxVec3 Add(const PxVec3& a, const PxVec3& b) { return PxVec3(a.x + b.x, a.y + b.y, a.z + b.z); }
PxVec3 Mul(const PxVec3& a, float k) { return PxVec3(a.x * k, a.y * k, a.z * k); }
float DotP(const PxVec3& a, const PxVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float LengthP(const PxVec3& a) { return std::sqrt(DotP(a, a)); }
} // namespace

bool PxCapsuleControllerDesc::isValid() const
{
    return material != nullptr && radius > 0 && height > 0 && slopeLimit >= 0 && stepOffset >= 0 && contactOffset > 0 &&
           stepOffset <= height + 2 * radius && Finite(position);
}

namespace
{
// Which controller stands behind a kinematic actor, so that its hits are told apart.
std::unordered_map<const PxRigidActor*, PxCapsuleController*>& ControllerActors()
{
    static std::unordered_map<const PxRigidActor*, PxCapsuleController*> actors;
    return actors;
}
} // namespace

PxCapsuleController* ControllerOfActor(const PxRigidActor* actor)
{
    auto it = actor != nullptr ? ControllerActors().find(actor) : ControllerActors().end();
    return it != ControllerActors().end() ? it->second : nullptr;
}

PxCapsuleController* PxCreateCapsuleController(PxPhysics& physics, PxScene& scene, const PxCapsuleControllerDesc& desc)
{
    if (!desc.isValid())
        return nullptr;
    auto* controller = new PxCapsuleController(scene, desc);
    controller->userData = desc.userData;
    controller->m_Actor = physics.createRigidDynamic(PxTransform(desc.position, kUpright));
    controller->m_Actor->setKinematic(true);
    PxShape* shape = controller->m_Actor->createShape(PxGeometry::Capsule(desc.radius, desc.height * 0.5f), *desc.material);
    if (shape == nullptr)
    {
        delete controller;
        return nullptr;
    }
    scene.addActor(*controller->m_Actor);
    ControllerActors()[controller->m_Actor] = controller;
    return controller;
}

PxControllerManager* PxCreateControllerManager(PxPhysics& physics, PxScene& scene, bool)
{
    return new PxControllerManager(physics, scene);
}

PxController* PxControllerManager::createController(const PxCapsuleControllerDesc& desc)
{
    PxCapsuleController* controller = PxCreateCapsuleController(m_Physics, m_Scene, desc);
    if (controller != nullptr)
    {
        controller->m_Manager = this;
        m_Controllers.push_back(controller);
    }
    return controller;
}

void PxControllerManager::release()
{
    for (PxCapsuleController* controller : m_Controllers)
        controller->m_Manager = nullptr;
    delete this;
}

PxCapsuleController::~PxCapsuleController()
{
    if (m_Manager != nullptr)
        m_Manager->m_Controllers.erase(std::find(m_Manager->m_Controllers.begin(), m_Manager->m_Controllers.end(), this));
    if (m_Actor != nullptr)
        ControllerActors().erase(m_Actor);
    if (m_Actor != nullptr)
        m_Actor->release();
}

void PxCapsuleController::setPosition(const PxVec3& position)
{
    m_Position = position;
    if (m_Actor != nullptr)
        m_Actor->setGlobalPose(PxTransform(position, kUpright));
}

void PxCapsuleController::setRadius(float radius)
{
    if (!(radius > 0) || m_Actor == nullptr || m_Actor->getNbShapes() == 0)
        return;
    m_Desc.radius = radius;
    m_Actor->getShape(0)->setGeometry(PxGeometry::Capsule(m_Desc.radius, m_Desc.height * 0.5f));
}

void PxCapsuleController::setHeight(float height)
{
    if (!(height > 0) || m_Actor == nullptr || m_Actor->getNbShapes() == 0)
        return;
    m_Desc.height = height;
    m_Actor->getShape(0)->setGeometry(PxGeometry::Capsule(m_Desc.radius, m_Desc.height * 0.5f));
}

bool PxCapsuleController::Sweep(const PxVec3& from, const PxVec3& dir, float distance, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback, PxQueryHit& hit) const
{
    if (!(distance > 1e-6f))
        return false;
    PxHitBuffer hits;
    // Another controller's capsule is met only when the controller filter lets the pair collide.
    struct ControllerPairFilter final : PxQueryFilterCallback
    {
        const PxCapsuleController& self;
        PxControllerFilterCallback* controllers;
        PxQueryFilterCallback* inner;
        ControllerPairFilter(const PxCapsuleController& s, PxControllerFilterCallback* c, PxQueryFilterCallback* i)
            : self(s), controllers(c), inner(i) {}
        PxQueryHitType preFilter(const PxFilterData& data, const PxShape* shape, const PxRigidActor* actor, PxU32& flags) override
        {
            if (const PxCapsuleController* other = ControllerOfActor(actor); other != nullptr && other != &self && !controllers->filter(self, *other))
                return PxQueryHitType::eNONE;
            return inner != nullptr ? inner->preFilter(data, shape, actor, flags) : PxQueryHitType::eBLOCK;
        }
        PxQueryHitType postFilter(const PxFilterData& data, const PxQueryHit& hit) override
        {
            return inner != nullptr ? inner->postFilter(data, hit) : PxQueryHitType::eBLOCK;
        }
    } pairs(*this, m_ControllerFilter, callback);
    PxQueryFilterCallback* used = m_ControllerFilter != nullptr ? &pairs : callback;
    // Swept slightly thinner than the capsule, so that touching surfaces do not stop it at once.
    const PxGeometry capsule = PxGeometry::Capsule(m_Desc.radius, m_Desc.height * 0.5f);
    if (!m_Scene.sweep(capsule, PxTransform(from, kUpright), dir, distance, hits, filter, used) || !hits.hasBlock)
        return false;
    hit = hits.block;
    m_Pending.push_back(PendingHit{hit, dir});
    return true;
}

PxU32 PxCapsuleController::Slide(PxVec3& position, PxVec3 motion, bool wallsOnly, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback, PxVec3* lastNormal) const
{
    PxU32 flags = 0;
    for (int i = 0; i < 4; ++i)
    {
        const float length = LengthP(motion);
        if (!(length > 1e-6f))
            break;
        const PxVec3 dir = Mul(motion, 1.0f / length);
        PxQueryHit hit;
        if (!Sweep(position, dir, length + m_Desc.contactOffset, filter, callback, hit))
        {
            position = Add(position, motion);
            break;
        }
        const float travel = std::max(0.0f, hit.distance - m_Desc.contactOffset);
        position = Add(position, Mul(dir, std::min(travel, length)));
        PxVec3 n = hit.normal;
        if (lastNormal != nullptr)
            *lastNormal = n;
        flags |= n.y > 0.5f ? PxU32(eCOLLISION_DOWN) : n.y < -0.5f ? PxU32(eCOLLISION_UP) : PxU32(eCOLLISION_SIDES);
        // A slope too steep to walk is a wall to a sideways move: the capsule does not slide up it.
        if (wallsOnly && n.y < m_Desc.slopeLimit)
        {
            n.y = 0;
            const float h = LengthP(n);
            n = h > 1e-6f ? Mul(n, 1.0f / h) : PxVec3(0, 0, 0);
        }
        const PxVec3 left = Mul(dir, std::max(0.0f, length - travel));
        motion = Add(left, Mul(n, -DotP(left, n)));
        if (wallsOnly)
            motion.y = 0;
    }
    return flags;
}

PxU32 PxCapsuleController::move(const PxVec3& displacement, float minDistance, float, const PxQueryFilterData& filter,
    PxQueryFilterCallback* callback, PxControllerFilterCallback* controllerFilter)
{
    if (!Finite(displacement) || LengthP(displacement) < minDistance)
        return 0;
    m_ControllerFilter = controllerFilter;
    const PxVec3 side(displacement.x, 0, displacement.z);
    const float down = displacement.y < 0 ? -displacement.y : 0.0f;
    const float up = displacement.y > 0 ? displacement.y : 0.0f;
    const bool walking = LengthP(side) > 1e-6f;
    auto attempt = [&](float lift, PxVec3& position, PxVec3& ground) -> PxU32 {
        position = m_Position;
        PxU32 flags = 0;
        PxQueryHit hit;
        // Up: the jump part and the lift that lets the capsule over a step.
        const float rise = up + lift;
        if (rise > 0)
        {
            const bool blocked = Sweep(position, PxVec3(0, 1, 0), rise + m_Desc.contactOffset, filter, callback, hit);
            const float travel = blocked ? std::max(0.0f, hit.distance - m_Desc.contactOffset) : rise;
            position.y += std::min(travel, rise);
            if (blocked && travel < up)
                flags |= eCOLLISION_UP;
        }
        // Sideways, sliding along walls.
        flags |= Slide(position, side, true, filter, callback, nullptr) & ~PxU32(eCOLLISION_DOWN);
        // Down: the lift back and the fall part, landing on what is below.
        const float fall = lift + down;
        if (fall > 0)
        {
            if (Sweep(position, PxVec3(0, -1, 0), fall + m_Desc.contactOffset, filter, callback, hit))
            {
                position.y -= std::min(std::max(0.0f, hit.distance - m_Desc.contactOffset), fall);
                ground = hit.normal;
                // On an edge the sweep's normal leans: the face just past the contact says what is stood on.
                const float along = LengthP(side);
                const PxVec3 ahead = along > 1e-6f ? Mul(side, 0.02f / along) : PxVec3(0, 0, 0);
                const PxVec3 from(hit.position.x + ahead.x, hit.position.y + 0.05f, hit.position.z + ahead.z);
                PxHitBuffer face;
                if (m_Scene.raycast(from, PxVec3(0, -1, 0), 0.1f, face, filter, callback) && face.hasBlock)
                    ground = face.block.normal;
                flags |= eCOLLISION_DOWN;
            }
            else
                position.y -= fall;
        }
        return flags;
    };
    PxVec3 position, ground(0, 1, 0);
    m_Pending.clear();
    PxU32 flags = attempt(walking ? m_Desc.stepOffset : 0.0f, position, ground);
    // Landed higher on a slope too steep to walk: the lift may not carry the capsule up it.
    if (walking && (flags & eCOLLISION_DOWN) && ground.y < m_Desc.slopeLimit && position.y > m_Position.y + 1e-4f)
    {
        ground = PxVec3(0, 1, 0);
        m_Pending.clear();
        flags = attempt(0.0f, position, ground);
    }
    setPosition(position);
    std::vector<PendingHit> pending;
    pending.swap(m_Pending);
    if (m_Desc.reportCallback != nullptr)
    {
        const float length = LengthP(displacement);
        for (const PendingHit& p : pending)
        {
            PxCapsuleController* other = ControllerOfActor(p.hit.actor);
            if (other != nullptr)
            {
                PxControllersHit hit;
                hit.controller = this;
                hit.worldPos = p.hit.position;
                hit.worldNormal = p.hit.normal;
                hit.dir = p.dir;
                hit.length = length;
                hit.other = other;
                m_Desc.reportCallback->onControllerHit(hit);
            }
            else
            {
                PxControllerShapeHit hit;
                hit.controller = this;
                hit.worldPos = p.hit.position;
                hit.worldNormal = p.hit.normal;
                hit.dir = p.dir;
                hit.length = length;
                hit.shape = p.hit.shape;
                hit.actor = p.hit.actor;
                m_Desc.reportCallback->onShapeHit(hit);
            }
        }
    }
    return flags;
}
} // namespace physx
