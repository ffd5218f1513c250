#pragma once
// The physics kit: foundation, physics, scenes, actors, shapes, materials and
// queries, shaped as the physics module calls them, over Bullet. A scene is one
// dynamics world with a dynamic-tree broadphase; static actors are collision
// objects, dynamic ones rigid bodies, kinematic ones kinematic bodies driven by
// targets; an actor with several shapes holds a compound. Contacts found,
// persisting and lost come from a diff of the contact manifolds after a step.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class btRigidBody;

namespace physx
{
typedef uint32_t PxU32;
typedef float PxReal;

struct PxVec3
{
    float x = 0, y = 0, z = 0;
    PxVec3() = default;
    PxVec3(float ax, float ay, float az) : x(ax), y(ay), z(az) {}
};

struct PxQuat
{
    float x = 0, y = 0, z = 0, w = 1;
    PxQuat() = default;
    PxQuat(float ax, float ay, float az, float aw) : x(ax), y(ay), z(az), w(aw) {}
};

struct PxTransform
{
    PxVec3 p;
    PxQuat q;
    PxTransform() = default;
    explicit PxTransform(const PxVec3& position, const PxQuat& rotation = PxQuat()) : p(position), q(rotation) {}
    // A finite rotation that does not vanish, and a position within the geometry's reach.
    bool isValid() const;
};

// Four words the filter and the queries read: word 0 the layer bit, the rest the module's.
struct PxFilterData
{
    PxU32 word0 = 0, word1 = 0, word2 = 0, word3 = 0;
};

// Kit error codes.
enum PxErrorCode : int
{
    eDEBUG_INFO = 1,
    eDEBUG_WARNING = 2,
    eINVALID_PARAMETER = 4,
    eINVALID_OPERATION = 8,
    eOUT_OF_MEMORY = 16,
    eINTERNAL_ERROR = 32,
    eABORT = 64,
    ePERF_WARNING = 128,
};

class PxAllocatorCallback
{
public:
    virtual ~PxAllocatorCallback() = default;
    virtual void* allocate(size_t size, const char* typeName, const char* filename, int line) = 0;
    virtual void deallocate(void* ptr) = 0;
};

class PxErrorCallback
{
public:
    virtual ~PxErrorCallback() = default;
    virtual void reportError(PxErrorCode code, const char* message, const char* file, int line) = 0;
};

class PxBaseTask;

class PxCpuDispatcher
{
public:
    virtual void submitTask(PxBaseTask& task) = 0;
    virtual PxU32 getWorkerCount() const = 0;
    virtual ~PxCpuDispatcher() = default;
};

// A task of the kit. Releasing a task removes one reference from its continuation;
// a task whose last reference goes is handed to the dispatcher.
class PxBaseTask
{
public:
    virtual ~PxBaseTask() = default;
    virtual void run() = 0;
    virtual const char* getName() const = 0;
    virtual void release();
    void setDispatcher(PxCpuDispatcher* dispatcher) { m_Dispatcher = dispatcher; }
    PxCpuDispatcher* getDispatcher() const { return m_Dispatcher; }

protected:
    PxCpuDispatcher* m_Dispatcher = nullptr;
};

class PxLightCpuTask : public PxBaseTask
{
public:
    // The task runs after `continuation`'s other references are gone; it holds one of them.
    void setContinuation(PxCpuDispatcher& dispatcher, PxBaseTask* continuation);
    void addReference();
    void removeReference();
    int getReference() const;
    PxBaseTask* getContinuation() const { return m_Continuation; }
    void release() override;

protected:
    PxBaseTask* m_Continuation = nullptr;
    int m_RefCount = 0;
};

class PxOutputStream
{
public:
    virtual PxU32 write(const void* src, PxU32 count) = 0;
    virtual ~PxOutputStream() = default;
};

class PxInputStream
{
public:
    virtual PxU32 read(void* dest, PxU32 count) = 0;
    virtual ~PxInputStream() = default;
};

enum class PxCombineMode : int
{
    eAVERAGE = 0,
    eMIN = 1,
    eMULTIPLY = 2,
    eMAX = 3,
};

class PxMaterial
{
public:
    void setDynamicFriction(float value) { m_DynamicFriction = value; Changed(); }
    void setStaticFriction(float value) { m_StaticFriction = value; }
    void setRestitution(float value) { m_Restitution = value; Changed(); }
    void setFrictionCombineMode(PxCombineMode mode) { m_FrictionCombine = mode; Changed(); }
    void setRestitutionCombineMode(PxCombineMode mode) { m_RestitutionCombine = mode; Changed(); }
    float getDynamicFriction() const { return m_DynamicFriction; }
    float getStaticFriction() const { return m_StaticFriction; }
    float getRestitution() const { return m_Restitution; }
    PxCombineMode getFrictionCombineMode() const { return m_FrictionCombine; }
    PxCombineMode getRestitutionCombineMode() const { return m_RestitutionCombine; }
    // The creator holds one reference and every shape using the material one more:
    // a released material lives on until its last shape lets go.
    void acquireReference() { ++m_References; }
    PxU32 getReferenceCount() const { return m_References; }
    void release();
    // Moves whenever a value a contact combines, or a shape's material, changes:
    // the scenes then take their bodies' materials again before their next step.
    static PxU32 Epoch();
    static void Changed();

private:
    friend class PxPhysics;
    class PxPhysics* m_Physics = nullptr;
    PxU32 m_References = 1;
    float m_DynamicFriction = 0.5f, m_StaticFriction = 0.5f, m_Restitution = 0.0f;
    PxCombineMode m_FrictionCombine = PxCombineMode::eAVERAGE, m_RestitutionCombine = PxCombineMode::eAVERAGE;
};

enum class PxGeometryType : int
{
    eSPHERE,
    eCAPSULE,
    eBOX,
    eCONVEXMESH,
    eTRIANGLEMESH,
};

class PxConvexMesh;
class PxTriangleMesh;

// A shape's geometry: a box by half extents, a sphere by radius, a capsule along x
// by radius and half height (of its straight part), or a cooked mesh under a scale.
// Mesh geometries do not own their mesh: a shape made from one holds a reference.
struct PxGeometry
{
    PxGeometryType type = PxGeometryType::eBOX;
    PxVec3 halfExtents;
    float radius = 0;
    float halfHeight = 0;
    PxConvexMesh* convexMesh = nullptr;
    PxTriangleMesh* triangleMesh = nullptr;
    PxVec3 scale = PxVec3(1, 1, 1);
    static PxGeometry Box(const PxVec3& half) { PxGeometry g; g.type = PxGeometryType::eBOX; g.halfExtents = half; return g; }
    static PxGeometry Sphere(float r) { PxGeometry g; g.type = PxGeometryType::eSPHERE; g.radius = r; return g; }
    static PxGeometry Capsule(float r, float halfH) { PxGeometry g; g.type = PxGeometryType::eCAPSULE; g.radius = r; g.halfHeight = halfH; return g; }
    static PxGeometry ConvexMesh(PxConvexMesh* mesh, const PxVec3& s) { PxGeometry g; g.type = PxGeometryType::eCONVEXMESH; g.convexMesh = mesh; g.scale = s; return g; }
    static PxGeometry TriangleMesh(PxTriangleMesh* mesh, const PxVec3& s) { PxGeometry g; g.type = PxGeometryType::eTRIANGLEMESH; g.triangleMesh = mesh; g.scale = s; return g; }
    // Sizes above 0 and finite (what a query probe needs).
    bool isValid() const;
    // Valid, and within kMaxCoordinate (for a mesh, its vertices under the scale): what a
    // shape of the simulation needs, as Bullet computes its inertia and contacts in floats.
    bool isValidForShape() const;
    static constexpr float kMaxCoordinate = 1.0e7f;
    // Everything but a triangle mesh can be swept or used as an overlap probe.
    bool isConvex() const { return type != PxGeometryType::eTRIANGLEMESH; }
};

enum PxShapeFlag : PxU32
{
    eSIMULATION_SHAPE = 1,
    eSCENE_QUERY_SHAPE = 2,
    eTRIGGER_SHAPE = 4,
};

class PxRigidActor;

class PxShape
{
public:
    void* userData = nullptr;
    const PxGeometry& getGeometry() const { return m_Geometry; }
    PxRigidActor* getActor() const { return m_Actor; }
    // A scene re-filters the shape's pairs at its next step.
    void setSimulationFilterData(const PxFilterData& data);
    void setQueryFilterData(const PxFilterData& data) { m_QueryFilter = data; }
    const PxFilterData& getSimulationFilterData() const { return m_SimulationFilter; }
    const PxFilterData& getQueryFilterData() const { return m_QueryFilter; }
    PxU32 getFlags() const { return m_Flags; }
    void setFlags(PxU32 flags);
    void setLocalPose(const PxTransform& pose);
    const PxTransform& getLocalPose() const { return m_LocalPose; }
    PxMaterial* getMaterial() const { return m_Material; }
    // A shape has one material; it holds a reference to it.
    void setMaterials(PxMaterial* const* materials, PxU32 count);
    // A geometry of the same kind with new sizes; an invalid one is refused.
    void setGeometry(const PxGeometry& geometry);
    void setContactOffset(float offset) { m_ContactOffset = offset; }
    float getContactOffset() const { return m_ContactOffset; }
    void setRestOffset(float offset) { m_RestOffset = offset; }
    float getRestOffset() const { return m_RestOffset; }

private:
    friend class PxRigidActor;
    friend struct KitAccess;
    // What a step's reports read of a shape, on one line with userData.
    PxRigidActor* m_Actor = nullptr;
    PxU32 m_Flags = eSIMULATION_SHAPE | eSCENE_QUERY_SHAPE;
    PxGeometry m_Geometry;
    PxMaterial* m_Material = nullptr;
    PxFilterData m_SimulationFilter, m_QueryFilter;
    PxTransform m_LocalPose;
    float m_ContactOffset = 0.02f, m_RestOffset = 0.0f;
    void* m_Native = nullptr; // the Bullet shape
};

class PxScene;

enum class PxActorType : int
{
    eRIGID_STATIC,
    eRIGID_DYNAMIC,
};

class PxRigidActor
{
public:
    virtual ~PxRigidActor();
    void* userData = nullptr;
    PxActorType getType() const { return m_Type; }
    // Null when the geometry is not valid (a zero or non-finite size).
    PxShape* createShape(const PxGeometry& geometry, PxMaterial& material, PxU32 flags = eSIMULATION_SHAPE | eSCENE_QUERY_SHAPE);
    void detachShape(PxShape& shape);
    PxU32 getNbShapes() const { return PxU32(m_Shapes.size()); }
    PxShape* getShape(PxU32 index) const { return index < m_Shapes.size() ? m_Shapes[index].get() : nullptr; }
    PxTransform getGlobalPose() const;
    void setGlobalPose(const PxTransform& pose);
    PxScene* getScene() const { return m_Scene; }
    void release();

    // Dynamic actors only; static ones ignore these and read zero.
    void setKinematic(bool kinematic);
    bool isKinematic() const { return m_Kinematic; }
    void setKinematicTarget(const PxTransform& target);
    PxVec3 getLinearVelocity() const;
    void setLinearVelocity(const PxVec3& v);
    PxVec3 getAngularVelocity() const;
    void setAngularVelocity(const PxVec3& v);
    void setMass(float mass);
    float getMass() const { return m_Mass; }
    // Mode 0 a force over the step, 1 an impulse now.
    void addForce(const PxVec3& force, int mode = 0);
    void addForceAtPosition(const PxVec3& force, const PxVec3& position, int mode = 0);
    void setLinearDamping(float damping);
    float getLinearDamping() const { return m_LinearDamping; }
    void setAngularDamping(float damping);
    float getAngularDamping() const { return m_AngularDamping; }
    void setGravityDisabled(bool disabled);
    bool isGravityDisabled() const { return m_GravityDisabled; }
    void setMaxAngularVelocity(float value) { m_MaxAngularVelocity = value; }
    float getMaxAngularVelocity() const { return m_MaxAngularVelocity; }
    bool isSleeping() const;
    void wakeUp();
    void putToSleep();

protected:
    friend class PxPhysics;
    friend class PxScene;
    friend class PxShape;
    friend struct KitAccess;
    PxRigidActor(PxActorType type, const PxTransform& pose);
    void RebuildNative();
    // A body of one shape carries its material's values on its Bullet object.
    void CarryMaterial();
    PxActorType m_Type;
    // The Bullet body of a dynamic actor (null for a static one), held beside
    // m_Native and near userData: the per-body reads after a step take it with
    // no hop through m_Native.
    btRigidBody* m_Body = nullptr;
    // Whether the Bullet object is in its scene's world (it waits outside until the scene needs it).
    bool m_InWorld = false;
    size_t m_WaitingSlot = 0;
    PxTransform m_Pose;
    std::vector<std::unique_ptr<PxShape>> m_Shapes;
    PxScene* m_Scene = nullptr;
    bool m_Kinematic = false;
    bool m_HasTarget = false;
    // A shape's filter data changed since the last step: its pairs are judged again.
    bool m_Refilter = false;
    PxTransform m_Target;
    float m_Mass = 1.0f;
    float m_LinearDamping = 0.0f, m_AngularDamping = 0.05f, m_MaxAngularVelocity = 7.0f;
    bool m_GravityDisabled = false;
    struct Native;
    std::unique_ptr<Native> m_Native;
};

class PxRigidStatic : public PxRigidActor
{
    friend class PxPhysics;
    explicit PxRigidStatic(const PxTransform& pose) : PxRigidActor(PxActorType::eRIGID_STATIC, pose) {}
};

class PxRigidDynamic : public PxRigidActor
{
    friend class PxPhysics;
    explicit PxRigidDynamic(const PxTransform& pose) : PxRigidActor(PxActorType::eRIGID_DYNAMIC, pose) {}
};

// Contact reports: a pair's flags, as the filter shader gives them, say which
// events of the pair are reported.
enum PxPairFlag : PxU32
{
    eSOLVE_CONTACT = 1,
    eMODIFY_CONTACTS = 2,
    eNOTIFY_TOUCH_FOUND = 4,
    eNOTIFY_TOUCH_PERSISTS = 8,
    eNOTIFY_TOUCH_LOST = 16,
    eNOTIFY_CONTACT_POINTS = 512,
    eDETECT_DISCRETE_CONTACT = 1024,
    eDETECT_CCD_CONTACT = 2048,
};
typedef PxU32 PxPairFlags;

struct PxContactPoint
{
    PxVec3 position;
    PxVec3 normal;
    float separation = 0;
    PxVec3 impulse;
};

struct PxContactPair
{
    PxShape* shapes[2] = {nullptr, nullptr};
    PxU32 events = 0;
    std::vector<PxContactPoint> points;
};

struct PxContactPairHeader
{
    PxRigidActor* actors[2] = {nullptr, nullptr};
};

struct PxTriggerPair
{
    PxShape* triggerShape = nullptr;
    PxShape* otherShape = nullptr;
    PxU32 status = 0; // eNOTIFY_TOUCH_FOUND or eNOTIFY_TOUCH_LOST
};

struct PxConstraintInfo
{
    void* externalReference = nullptr;
};

class PxSimulationEventCallback
{
public:
    virtual void onConstraintBreak(PxConstraintInfo* constraints, PxU32 count) = 0;
    virtual void onContact(const PxContactPairHeader& header, const PxContactPair* pairs, PxU32 count) = 0;
    virtual void onTrigger(PxTriggerPair* pairs, PxU32 count) = 0;
    virtual ~PxSimulationEventCallback() = default;
};

// What the filter shader is told of a shape besides its filter data.
struct PxFilterObjectFlag
{
    enum Enum : PxU32
    {
        eTRIGGER = 0x20,
    };
};
typedef PxU32 PxFilterObjectAttributes;

// The shader's verdict on a pair: kept (default), or suppressed (neither solved
// nor reported until a re-filter brings it back).
struct PxFilterFlag
{
    enum Enum : PxU32
    {
        eDEFAULT = 0,
        eKILL = 1,
        eSUPPRESS = 2,
    };
};
typedef PxU32 PxFilterFlags;

// Gives a pair's verdict and its flags. Without a shader every pair is kept and
// all its events are reported with their points.
typedef PxFilterFlags (*PxSimulationFilterShader)(PxFilterObjectAttributes attributes0, const PxFilterData& data0,
    PxFilterObjectAttributes attributes1, const PxFilterData& data1, PxPairFlags& pairFlags);

enum class PxBroadPhaseType : int
{
    eSAP,
    eMBP,
};

enum class PxFrictionType : int
{
    ePATCH,
    eONE_DIRECTIONAL,
    eTWO_DIRECTIONAL,
};

struct PxSceneDesc
{
    PxVec3 gravity = PxVec3(0, -9.81f, 0);
    PxSimulationFilterShader filterShader = nullptr;
    PxCpuDispatcher* cpuDispatcher = nullptr;
    PxU32 flags = 0;
    PxBroadPhaseType broadPhaseType = PxBroadPhaseType::eSAP;
};

struct PxSimulationStatistics
{
    PxU32 nbStaticBodies = 0;
    PxU32 nbDynamicBodies = 0;
    // Bodies the last step's broadphase took in and let go of, since the step before.
    PxU32 nbBroadPhaseAdds = 0;
    PxU32 nbBroadPhaseRemoves = 0;
};

struct PxBounds3
{
    PxVec3 minimum, maximum;
};

// Queries.
enum PxQueryFlag : PxU32
{
    eSTATIC = 1,
    eDYNAMIC = 2,
    ePREFILTER = 4,
    ePOSTFILTER = 8,
    eANY_HIT = 16,
    eNO_BLOCK = 32,
};

enum class PxQueryHitType : int
{
    eNONE,
    eTOUCH,
    eBLOCK,
};

struct PxQueryHit
{
    PxShape* shape = nullptr;
    PxRigidActor* actor = nullptr;
    PxVec3 position;
    PxVec3 normal;
    float distance = 0;
    PxU32 faceIndex = 0xFFFFFFFFu;
};

struct PxQueryFilterData
{
    PxFilterData data;
    PxU32 flags = eSTATIC | eDYNAMIC;
};

class PxQueryFilterCallback
{
public:
    virtual PxQueryHitType preFilter(const PxFilterData& filterData, const PxShape* shape, const PxRigidActor* actor, PxU32& hitFlags) = 0;
    virtual PxQueryHitType postFilter(const PxFilterData& filterData, const PxQueryHit& hit) = 0;
    virtual ~PxQueryFilterCallback() = default;
};

// Holds the nearest blocking hit and the touching hits nearer than it.
struct PxHitBuffer
{
    bool hasBlock = false;
    PxQueryHit block;
    std::vector<PxQueryHit> touches;
    PxU32 maxTouches = 0;
    PxU32 getNbTouches() const { return PxU32(touches.size()); }
    bool hasAnyHits() const { return hasBlock || !touches.empty(); }
};

// A query's receiver of touching hits in rounds: the kit fills `touches` (room for
// `maxNbTouches`) and hands them to processTouches each time the buffer is full and
// once at the end; processTouches answers whether the query goes on.
class PxHitCallback
{
public:
    PxHitCallback(PxQueryHit* buffer, PxU32 capacity) : touches(buffer), maxNbTouches(capacity) {}
    virtual bool processTouches(const PxQueryHit* buffer, PxU32 count) = 0;
    virtual void finalizeQuery() {}

    bool hasBlock = false;
    PxQueryHit block;
    PxQueryHit* touches;
    PxU32 maxNbTouches;
    PxU32 nbTouches = 0;

protected:
    ~PxHitCallback() = default;
};

// Hit flags of the geometry sweep.
enum PxHitFlag : PxU32
{
    eNORMAL = 2,
    eDISTANCE = 4,
    eMTD = 0x200,
};

// Queries against one geometry at a pose, without a scene.
struct PxGeometryQuery
{
    // At most one hit (the nearest); 0 or 1.
    static PxU32 raycast(const PxVec3& origin, const PxVec3& unitDir, const PxGeometry& geometry, const PxTransform& pose,
        float maxDistance, PxU32 hitFlags, PxU32 maxHits, PxQueryHit* hit);
    // The geometry's world box at the pose, grown about its centre by `inflation`.
    static PxBounds3 getWorldBounds(const PxGeometry& geometry, const PxTransform& pose, float inflation = 1.01f);
    // A sphere, box or capsule swept along the direction against the geometry.
    // With eMTD a sweep that starts overlapping answers the negative penetration
    // depth and the direction that pushes the swept geometry out.
    static bool sweep(const PxVec3& unitDir, float distance, const PxGeometry& swept, const PxTransform& sweptPose,
        const PxGeometry& geometry, const PxTransform& pose, PxQueryHit& hit, PxU32 hitFlags = 0);
    static bool overlap(const PxGeometry& a, const PxTransform& poseA, const PxGeometry& b, const PxTransform& poseB);
};

// Pose composition: `a` then `b` in a's frame.
PxTransform PxMultiply(const PxTransform& a, const PxTransform& b);
PxTransform PxInverse(const PxTransform& t);

// A joint keeping two anchors (or an anchor and a world point) within a distance
// range, pulling like a damped spring outside it. Ours: Bullet has no such joint.
// It breaks once its force exceeds the break force; the scene reports it then.
enum PxDistanceJointFlag : PxU32
{
    eMAX_DISTANCE_ENABLED = 2,
    eMIN_DISTANCE_ENABLED = 4,
    eSPRING_ENABLED = 8,
};
enum PxConstraintFlag : PxU32
{
    eBROKEN = 1,
    eCOLLISION_ENABLED = 8,
    eREPORTING = 16,
    eVISUALIZATION = 32,
    eDISABLE_PREPROCESSING = 256,
};

class PxDistanceJoint
{
public:
    void* userData = nullptr;
    void getActors(PxRigidActor*& actor0, PxRigidActor*& actor1) const
    {
        actor0 = m_Actors[0];
        actor1 = m_Actors[1];
    }
    void setActors(PxRigidActor* actor0, PxRigidActor* actor1);
    const PxTransform& getLocalPose(int actor) const { return m_Frames[actor & 1]; }
    void setLocalPose(int actor, const PxTransform& pose) { m_Frames[actor & 1] = pose; }
    void setMinDistance(float d) { m_MinDistance = d; }
    float getMinDistance() const { return m_MinDistance; }
    void setMaxDistance(float d) { m_MaxDistance = d; }
    float getMaxDistance() const { return m_MaxDistance; }
    void setStiffness(float k) { m_Stiffness = k; }
    float getStiffness() const { return m_Stiffness; }
    void setDamping(float c) { m_Damping = c; }
    float getDamping() const { return m_Damping; }
    void setTolerance(float t) { m_Tolerance = t; }
    float getTolerance() const { return m_Tolerance; }
    void setDistanceJointFlags(PxU32 flags) { m_JointFlags = flags; }
    PxU32 getDistanceJointFlags() const { return m_JointFlags; }
    void setBreakForce(float force, float torque)
    {
        m_BreakForce = force;
        m_BreakTorque = torque;
    }
    float getBreakForce() const { return m_BreakForce; }
    PxU32 getConstraintFlags() const { return m_ConstraintFlags; }
    void setConstraintFlag(PxConstraintFlag flag, bool value) { m_ConstraintFlags = value ? (m_ConstraintFlags | flag) : (m_ConstraintFlags & ~PxU32(flag)); }
    // The force the joint applied to its first actor in the last step, and its torque (none: the joint pulls at its anchors).
    void getForce(PxVec3& linear, PxVec3& angular) const
    {
        linear = m_LastForce;
        angular = PxVec3();
    }
    void release();

private:
    friend class PxScene;
    friend PxDistanceJoint* PxDistanceJointCreate(PxPhysics&, PxRigidActor*, const PxTransform&, PxRigidActor*, const PxTransform&);
    // Applies the spring for one step; true when it broke.
    bool Apply(float elapsed);
    PxRigidActor* m_Actors[2] = {nullptr, nullptr};
    PxTransform m_Frames[2];
    float m_MinDistance = 0, m_MaxDistance = 0, m_Stiffness = 0, m_Damping = 0, m_Tolerance = 0.025f;
    float m_BreakForce = 3.4028235e38f, m_BreakTorque = 3.4028235e38f;
    PxU32 m_JointFlags = eMAX_DISTANCE_ENABLED;
    PxU32 m_ConstraintFlags = 0;
    PxVec3 m_LastForce;
};

PxDistanceJoint* PxDistanceJointCreate(PxPhysics& physics, PxRigidActor* actor0, const PxTransform& frame0, PxRigidActor* actor1,
    const PxTransform& frame1);

class PxPhysics;

class PxScene
{
public:
    ~PxScene();
    void release();
    void setGravity(const PxVec3& gravity);
    PxVec3 getGravity() const { return m_Gravity; }
    void setBounceThresholdVelocity(float velocity);
    float getBounceThresholdVelocity() const { return m_BounceThreshold; }
    void setFrictionType(PxFrictionType type) { m_FrictionType = type; }
    PxFrictionType getFrictionType() const { return m_FrictionType; }
    void setSimulationEventCallback(PxSimulationEventCallback* callback) { m_EventCallback = callback; }
    PxU32 addBroadPhaseRegion(const PxBounds3& bounds);
    void addActor(PxRigidActor& actor);
    void removeActor(PxRigidActor& actor);
    PxU32 getNbActors() const { return PxU32(m_Actors.size()); }
    void getSimulationStatistics(PxSimulationStatistics& stats) const;

    // Steps by `elapsed` seconds; the continuation (if any) is released when the step is done.
    void simulate(float elapsed, PxBaseTask* completionTask = nullptr, void* scratch = nullptr, PxU32 scratchSize = 0,
        bool controlSimulation = true);
    // Waits for the step, then calls the event callback on this thread: breaks, contacts, triggers.
    bool fetchResults(bool block = true);

    bool raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, PxHitBuffer& hits,
        const PxQueryFilterData& filter = PxQueryFilterData(), PxQueryFilterCallback* callback = nullptr) const;
    bool sweep(const PxGeometry& geometry, const PxTransform& pose, const PxVec3& unitDir, float distance, PxHitBuffer& hits,
        const PxQueryFilterData& filter = PxQueryFilterData(), PxQueryFilterCallback* callback = nullptr) const;
    // Every overlapping shape is a touch (overlaps have no blocking order).
    bool overlap(const PxGeometry& geometry, const PxTransform& pose, PxHitBuffer& hits,
        const PxQueryFilterData& filter = PxQueryFilterData(), PxQueryFilterCallback* callback = nullptr) const;
    // The same queries handing their touches to a hit callback in rounds.
    bool raycast(const PxVec3& origin, const PxVec3& unitDir, float distance, PxHitCallback& hits,
        const PxQueryFilterData& filter = PxQueryFilterData(), PxQueryFilterCallback* callback = nullptr) const;
    bool overlap(const PxGeometry& geometry, const PxTransform& pose, PxHitCallback& hits,
        const PxQueryFilterData& filter = PxQueryFilterData(), PxQueryFilterCallback* callback = nullptr) const;

    // The Bullet world behind the scene, for measuring against bare Bullet.
    void* getNativeWorld() const;

private:
    friend class PxPhysics;
    friend class PxRigidActor;
    friend class PxShape;
    friend struct KitAccess;
    PxScene(PxPhysics& physics, const PxSceneDesc& desc);
    void CollectReports();
    void Refilter();
    // Actors added or rebuilt since the world was last needed go into it together.
    void WaitForWorld(PxRigidActor& actor);
    void AddWaitingActors() const;
    void TakeOutOfWorld(PxRigidActor& actor);
    PxPhysics& m_Physics;
    PxSceneDesc m_Desc;
    PxVec3 m_Gravity;
    float m_BounceThreshold = 2.0f;
    PxFrictionType m_FrictionType = PxFrictionType::ePATCH;
    PxSimulationEventCallback* m_EventCallback = nullptr;
    std::vector<PxRigidActor*> m_Actors;
    // Kept as actors come and go: a step asks for them, and walking every actor
    // for them costs a miss each in a big scene.
    PxU32 m_StaticCount = 0, m_DynamicCount = 0;
    // The actors given a kinematic target since the last step (a cleared one
    // may stay listed until then).
    std::vector<PxRigidActor*> m_Targeted;
    // The actors whose pairs the next step filters again.
    std::vector<PxRigidActor*> m_Refiltered;
    std::vector<PxBounds3> m_Regions;
    PxBaseTask* m_PendingCompletion = nullptr;
    std::vector<void*> m_BrokenJoints;
    bool m_Simulating = false;
    PxU32 m_MaterialEpoch = 0; // the materials' epoch its bodies carry
    struct Native;
    std::unique_ptr<Native> m_Native;
};

// A capsule standing on the up axis moved by displacements: it slides along what
// it meets, climbs steps up to its step offset and refuses slopes steeper than
// its limit. Ours: a sweep-and-slide over the scene's queries.
enum PxControllerCollisionFlag : PxU32
{
    eCOLLISION_SIDES = 1,
    eCOLLISION_UP = 2,
    eCOLLISION_DOWN = 4,
};

class PxCapsuleController;

// What a move met: the hit point and normal, the move's direction and length.
struct PxControllerHit
{
    PxCapsuleController* controller = nullptr;
    PxVec3 worldPos;
    PxVec3 worldNormal;
    PxVec3 dir;
    float length = 0;
};
struct PxControllerShapeHit : PxControllerHit
{
    PxShape* shape = nullptr;
    PxRigidActor* actor = nullptr;
};
struct PxControllersHit : PxControllerHit
{
    PxCapsuleController* other = nullptr;
};

// A user obstacle met by a move (moves here are given none, so none is ever met).
struct PxControllerObstacleHit : PxControllerHit
{
    const void* userData = nullptr;
};

// Told of every hit of the move that was kept, in the order the move made them.
class PxUserControllerHitReport
{
public:
    virtual void onShapeHit(const PxControllerShapeHit& hit) = 0;
    virtual void onControllerHit(const PxControllersHit& hit) = 0;
    virtual void onObstacleHit(const PxControllerObstacleHit& hit) = 0;

protected:
    ~PxUserControllerHitReport() = default;
};

class PxController;

// Whether a moving controller meets another one: false lets it pass through.
class PxControllerFilterCallback
{
public:
    virtual bool filter(const PxController& a, const PxController& b) = 0;

protected:
    ~PxControllerFilterCallback() = default;
};

struct PxCapsuleControllerDesc
{
    PxVec3 position;
    float radius = 0.5f;
    float height = 1.0f; // of the straight part
    float slopeLimit = 0.707f; // cosine of the steepest walkable slope
    float stepOffset = 0.3f;
    float contactOffset = 0.08f;
    PxMaterial* material = nullptr;
    void* userData = nullptr;
    PxUserControllerHitReport* reportCallback = nullptr;
    bool isValid() const;
};

class PxControllerManager;

// A character controller of a scene's controller manager; the capsule is the only kind.
class PxController
{
public:
    virtual ~PxController() = default;
    void* userData = nullptr;
    virtual void release() = 0;
};

class PxCapsuleController : public PxController
{
public:
    ~PxCapsuleController() override;
    const PxVec3& getPosition() const { return m_Position; }
    // Places the capsule (and its actor) without a sweep.
    void setPosition(const PxVec3& position);
    void setRadius(float radius);
    void setHeight(float height);
    float getRadius() const { return m_Desc.radius; }
    float getHeight() const { return m_Desc.height; }
    void setStepOffset(float offset) { m_Desc.stepOffset = offset; }
    void setSlopeLimit(float cosine) { m_Desc.slopeLimit = cosine; }
    void setContactOffset(float offset) { m_Desc.contactOffset = offset; }
    // The kinematic actor that stands for the capsule in the scene; its one shape is the capsule.
    PxRigidDynamic* getActor() const { return m_Actor; }
    void invalidateCache() {}
    // Moves by `displacement`; shorter moves than `minDistance` are skipped. The filter's
    // pre-filter decides what the capsule meets. Answers the collision flags.
    // Other controllers are met only when `controllerFilter` (if any) agrees.
    PxU32 move(const PxVec3& displacement, float minDistance, float elapsed, const PxQueryFilterData& filter,
        PxQueryFilterCallback* callback, PxControllerFilterCallback* controllerFilter = nullptr);
    void release() override { delete this; }

private:
    friend class PxControllerManager;
    friend PxCapsuleController* PxCreateCapsuleController(PxPhysics&, PxScene&, const PxCapsuleControllerDesc&);
    PxCapsuleController(PxScene& scene, const PxCapsuleControllerDesc& desc) : m_Scene(scene), m_Desc(desc), m_Position(desc.position) {}
    // Sweeps the capsule from `from` along `dir` over `distance`: false when nothing is met.
    bool Sweep(const PxVec3& from, const PxVec3& dir, float distance, const PxQueryFilterData& filter, PxQueryFilterCallback* callback,
        PxQueryHit& hit) const;
    // Each hit of the attempt being made, reported once the move keeps an attempt.
    struct PendingHit
    {
        PxQueryHit hit;
        PxVec3 dir;
    };
    mutable std::vector<PendingHit> m_Pending;
    // The controller filter of the move being made.
    PxControllerFilterCallback* m_ControllerFilter = nullptr;
    // Moves along `motion`, sliding along what it meets; answers the flags of the hits.
    PxU32 Slide(PxVec3& position, PxVec3 motion, bool wallsOnly, const PxQueryFilterData& filter, PxQueryFilterCallback* callback,
        PxVec3* lastNormal) const;
    PxScene& m_Scene;
    PxCapsuleControllerDesc m_Desc;
    PxVec3 m_Position;
    PxRigidDynamic* m_Actor = nullptr;
    PxControllerManager* m_Manager = nullptr;
};

// The controllers of one scene. Released with the scene; a controller still alive
// then is its owner's to release (it only forgets the manager).
class PxControllerManager
{
public:
    // Null when the description is not valid.
    PxController* createController(const PxCapsuleControllerDesc& desc);
    PxU32 getNbControllers() const { return PxU32(m_Controllers.size()); }
    PxScene& getScene() const { return m_Scene; }
    void release();

private:
    friend class PxCapsuleController;
    friend PxControllerManager* PxCreateControllerManager(PxPhysics& physics, PxScene& scene, bool lockingEnabled);
    PxControllerManager(PxPhysics& physics, PxScene& scene) : m_Physics(physics), m_Scene(scene) {}
    PxPhysics& m_Physics;
    PxScene& m_Scene;
    std::vector<PxCapsuleController*> m_Controllers;
};

// The controller manager of a scene.
PxControllerManager* PxCreateControllerManager(PxPhysics& physics, PxScene& scene, bool lockingEnabled = false);

// The controller whose actor this is, or null.
PxCapsuleController* ControllerOfActor(const PxRigidActor* actor);
// Null when the description is not valid.
PxCapsuleController* PxCreateCapsuleController(PxPhysics& physics, PxScene& scene, const PxCapsuleControllerDesc& desc);

struct PxTolerancesScale
{
    float length = 1.0f;
    float mass = 1000.0f;
    float speed = 10.0f;
};

enum : PxU32
{
    PX_FOUNDATION_VERSION = 0x01000000,
    PX_PHYSICS_VERSION = 0x03040200,
};

class PxFoundation
{
public:
    PxAllocatorCallback& getAllocatorCallback() const { return m_Allocator; }
    PxErrorCallback& getErrorCallback() const { return m_Errors; }
    // Reports below this level are passed on; the others are dropped.
    void setErrorLevel(PxU32 mask) { m_ErrorMask = mask; }
    PxU32 getErrorLevel() const { return m_ErrorMask; }
    void error(PxErrorCode code, const char* file, int line, const char* message) const;
    void release();

private:
    friend PxFoundation* PxCreateFoundation(PxU32, PxAllocatorCallback&, PxErrorCallback&);
    PxFoundation(PxAllocatorCallback& allocator, PxErrorCallback& errors) : m_Allocator(allocator), m_Errors(errors) {}
    PxAllocatorCallback& m_Allocator;
    PxErrorCallback& m_Errors;
    PxU32 m_ErrorMask = 0xFFFFFFFFu;
};

class PxFoundation;

// ---- collision meshes and cooking ----

struct PxBoundedData
{
    PxU32 stride = 0;
    PxU32 count = 0;
    const void* data = nullptr;
};

enum PxConvexFlag : PxU32
{
    eCOMPUTE_CONVEX = 1,
};
enum PxMeshFlag : PxU32
{
    eFLIPNORMALS = 2,
};

struct PxConvexMeshDesc
{
    PxBoundedData points;
    PxBoundedData polygons;
    PxBoundedData indices;
    PxU32 flags = 0;
    PxU32 vertexLimit = 255;
    PxU32 quantizedCount = 255;
};

struct PxTriangleMeshDesc
{
    PxBoundedData points;
    PxBoundedData triangles; // three 32-bit indices each
    PxU32 flags = 0;
};

enum class PxConvexMeshCookingResult : int
{
    eSUCCESS = 0,
    eZERO_AREA_TEST_FAILED = 1,
    ePOLYGONS_LIMIT_REACHED = 2,
    eFAILURE = 3,
};

enum PxMeshPreprocessingFlag : PxU32
{
    eWELD_VERTICES = 1,
    eDISABLE_CLEAN_MESH = 2,
};
enum class PxMeshCookingHint : int
{
    eSIM_PERFORMANCE = 0,
    eCOOKING_PERFORMANCE = 1,
};

struct PxCookingParams
{
    explicit PxCookingParams(const PxTolerancesScale& s) : scale(s) {}
    PxU32 targetPlatform = 1;
    float skinWidth = 0.025f;
    float areaTestEpsilon = 0.06f;
    float planeTolerance = 0.0007f;
    PxU32 convexMeshCookingType = 1; // quick hull
    bool suppressTriangleMeshRemapTable = false;
    bool buildTriangleAdjacencies = false;
    bool buildGPUData = false;
    PxTolerancesScale scale;
    PxU32 meshPreprocessParams = 0;
    PxMeshCookingHint meshCookingHint = PxMeshCookingHint::eSIM_PERFORMANCE;
    float meshSizePerformanceTradeOff = 0.55f;
    float meshWeldTolerance = 0.0f;
    PxU32 midphaseType = 2;
    PxU32 gaussMapLimit = 32;
};

// A convex hull: its vertices and its face count.
class PxConvexMesh
{
public:
    const std::vector<PxVec3>& getVertices() const { return m_Vertices; }
    PxU32 getNbVertices() const { return PxU32(m_Vertices.size()); }
    PxU32 getNbPolygons() const { return m_Polygons; }
    // Shapes made from the mesh keep it alive: the last release deletes it.
    void acquireReference() { ++m_References; }
    void release()
    {
        if (--m_References == 0)
            delete this;
    }
    PxU32 getReferenceCount() const { return m_References; }

private:
    friend class PxCooking;
    friend class PxPhysics;
    std::vector<PxVec3> m_Vertices;
    PxU32 m_Polygons = 0;
    PxU32 m_References = 1;
};

class PxTriangleMesh
{
public:
    const std::vector<PxVec3>& getVertices() const { return m_Vertices; }
    const std::vector<PxU32>& getIndices() const { return m_Indices; }
    PxU32 getNbTriangles() const { return PxU32(m_Indices.size() / 3); }
    // The source triangle of each kit triangle; empty when the cooking kept none
    // (read back from bytes): kit and source indices are then the same.
    const std::vector<PxU32>& getTrianglesRemap() const { return m_Remap; }
    void acquireReference() { ++m_References; }
    void release()
    {
        if (--m_References == 0)
            delete this;
    }
    PxU32 getReferenceCount() const { return m_References; }
    // Bullet's bounding-volume tree over the triangles, built once the data is in
    // (a btBvhTriangleMeshShape; shapes scale it without copying).
    void* getNative();

private:
    friend class PxCooking;
    friend class PxPhysics;
    ~PxTriangleMesh();
    std::vector<PxVec3> m_Vertices;
    std::vector<PxU32> m_Indices;
    std::vector<PxU32> m_Remap;
    PxU32 m_References = 1;
    void* m_Native = nullptr;
    void* m_NativeArray = nullptr;
};

// Where cooked meshes go straight into the kit.
class PxPhysicsInsertionCallback
{
public:
    virtual ~PxPhysicsInsertionCallback() = default;
};

// Turns mesh descriptions into kit meshes, directly or into a byte stream that
// PxPhysics::createConvexMesh / createTriangleMesh read back.
class PxCooking
{
public:
    const PxCookingParams& getParams() const { return m_Params; }
    void setParams(const PxCookingParams& params) { m_Params = params; }
    PxConvexMesh* createConvexMesh(const PxConvexMeshDesc& desc, PxPhysicsInsertionCallback& insertion,
        PxConvexMeshCookingResult* result = nullptr) const;
    PxTriangleMesh* createTriangleMesh(const PxTriangleMeshDesc& desc, PxPhysicsInsertionCallback& insertion) const;
    bool cookConvexMesh(const PxConvexMeshDesc& desc, PxOutputStream& stream, PxConvexMeshCookingResult* result = nullptr) const;
    bool cookTriangleMesh(const PxTriangleMeshDesc& desc, PxOutputStream& stream) const;
    void release() { delete this; }

private:
    friend PxCooking* PxCreateCooking(PxU32, PxFoundation&, const PxCookingParams&);
    explicit PxCooking(const PxCookingParams& params) : m_Params(params) {}
    PxCookingParams m_Params;
};

// Null on a version this kit does not speak.
PxCooking* PxCreateCooking(PxU32 version, PxFoundation& foundation, const PxCookingParams& params);

class PxPhysics
{
public:
    ~PxPhysics();
    PxScene* createScene(const PxSceneDesc& desc);
    PxRigidDynamic* createRigidDynamic(const PxTransform& pose);
    PxRigidStatic* createRigidStatic(const PxTransform& pose);
    PxMaterial* createMaterial(float staticFriction, float dynamicFriction, float restitution);
    PxU32 getNbMaterials() const { return PxU32(m_Materials.size()); }
    PxU32 getMaterials(PxMaterial** buffer, PxU32 bufferSize, PxU32 startIndex = 0) const;
    PxFoundation& getFoundation() const { return m_Foundation; }
    const PxTolerancesScale& getTolerancesScale() const { return m_Scale; }
    PxPhysicsInsertionCallback& getPhysicsInsertionCallback() { return m_Insertion; }
    // From cooked bytes; null for data that is not a whole cooked mesh of the kind.
    PxConvexMesh* createConvexMesh(PxInputStream& stream);
    PxTriangleMesh* createTriangleMesh(PxInputStream& stream);
    void release();

private:
    friend PxPhysics* PxCreatePhysics(PxU32, PxFoundation&, const PxTolerancesScale&);
    friend class PxMaterial;
    PxPhysics(PxFoundation& foundation, const PxTolerancesScale& scale);
    PxFoundation& m_Foundation;
    PxTolerancesScale m_Scale;
    std::vector<std::unique_ptr<PxMaterial>> m_Materials;
    friend class PxDistanceJoint;
    friend class PxScene;
    friend class PxRigidActor;
    friend PxDistanceJoint* PxDistanceJointCreate(PxPhysics&, PxRigidActor*, const PxTransform&, PxRigidActor*, const PxTransform&);
    std::vector<PxDistanceJoint*> m_Joints;
    PxPhysicsInsertionCallback m_Insertion;
};

// Null on a version this kit does not speak.
PxFoundation* PxCreateFoundation(PxU32 version, PxAllocatorCallback& allocator, PxErrorCallback& errors);
PxPhysics* PxCreatePhysics(PxU32 version, PxFoundation& foundation, const PxTolerancesScale& scale);
bool PxInitExtensions(PxPhysics& physics);
void PxCloseExtensions();
// The foundation every kit report goes through (null before PxCreateFoundation).
PxFoundation* PxGetFoundation();
} // namespace physx
