/*
 * Implements the physics and ray cast interfaces through which the rest of the engine reaches 3D
 * physics. Most methods forward to the manager, a collider, a body or the query functions, and
 * turn a null object or an unloaded manager into a neutral result. Registering creates the two
 * interface objects and publishes them; unregistering withdraws and deletes them. Kit meshes cross
 * this boundary as untyped pointers, so callers must remember whether a mesh is convex.
 */
#include "Modules/Physics/PhysicsModule.h"

#include <algorithm>
#include <cmath>

#include "Modules/Physics/NxMeshCreation.h"
#include "Modules/Physics/PhysicsKitHandles.h"
#include "Modules/Physics/PhysicsManager.h"
#include "Modules/Physics/PhysicsScene.h"
#include "Modules/Physics/Public/Collider.h"
#include "Modules/Physics/Public/PhysicsQuery.h"
#include "Modules/Physics/Public/Rigidbody.h"
#include "Modules/Physics/nxmemorystream.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Modules/ModuleInterfaces.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/Transform.h"

namespace
{
// Both objects are owned here, created on registration and null outside the registered period.
PhysicsModule* s_Module = nullptr;
PhysXRaycast* s_Raycast = nullptr;

// Walks depth first, appending an object's own colliders before those of its children. With
// includeInactive false, an inactive object ends the walk for its whole subtree, not just for
// itself.
void CollectColliders(Transform& t, bool includeInactive, std::vector<Collider*>& out)
{
    GameObject* go = t.GetGameObjectPtr();
    if (go == nullptr || (!includeInactive && !go->IsActive()))
        return;
    for (int i = 0; i < go->GetComponentCount(); ++i)
        if (Sedge::Component* c = go->GetComponentPtrAtIndex(i); c != nullptr && c->Is<Collider>())
            out.push_back(static_cast<Collider*>(c));
    for (int i = 0; i < t.GetChildrenCount(); ++i)
        if (Transform* child = t.GetChildChecked(i))
            CollectColliders(*child, includeInactive, out);
}
} // namespace

// Describes a collider as a world-space primitive. The record is reset once the Transform is
// found, so a later false, from an unsupported type or a mesh without a shape, still leaves it
// overwritten; use it only on true.
bool PhysicsModule::GetColliderPrimitive(Collider* collider, ColliderPrimitive& out)
{
    if (collider == nullptr || collider->GetGameObjectPtr() == nullptr)
        return false;
    Transform* t = collider->GetGameObject().QueryComponent<Transform>();
    if (t == nullptr)
        return false;
    out = ColliderPrimitive();
    out.collider = collider;
    if (auto* box = dynamic_cast<BoxCollider*>(collider))
    {
        out.kind = 1;
        out.center = t->TransformPoint(box->GetCenter());
        out.rotation = t->GetRotation();
        // The record holds full edge lengths, hence the doubling of the half extents.
        out.size = box->GetGlobalHalfExtents(Vector3f(1, 1, 1)) * 2.0f;
        return true;
    }
    if (auto* sphere = dynamic_cast<SphereCollider*>(collider))
    {
        const Vector3f s = t->GetLossyScale();
        // A sphere stays a sphere under uneven scale by taking the largest absolute axis: radius
        // 0.5 with scale (1, -3, 2) gives a diameter of 2 * 0.5 * 3 = 3.
        const float d = 2.0f * std::fabs(sphere->GetRadius()) * std::max({std::fabs(s.x), std::fabs(s.y), std::fabs(s.z)});
        out.kind = 2;
        out.center = t->TransformPoint(sphere->GetCenter());
        out.rotation = t->GetRotation();
        out.size = Vector3f(d, d, d);
        return true;
    }
    if (auto* capsule = dynamic_cast<CapsuleCollider*>(collider))
    {
        const auto [r, l] = capsule->GetGlobalExtents();
        out.kind = 3;
        out.center = capsule->GetGlobalCenter();
        // The record's capsule stands along y: turn y onto the direction axis.
        const int direction = capsule->GetDirection();
        // Direction 0 is a turn of -90 degrees about z, taking y to x; direction 2 is +90 degrees
        // about x, taking y to z. Any other value leaves the capsule along y.
        const Quaternionf yToAxis = direction == 0   ? Quaternionf(0, 0, -0.70710677f, 0.70710677f)
                                    : direction == 2 ? Quaternionf(0.70710677f, 0, 0, 0.70710677f)
                                                     : Quaternionf(0, 0, 0, 1);
        // The axis turn is the right-hand factor so that it applies first, in the collider's local
        // space, before the Transform's rotation.
        out.rotation = t->GetRotation() * yToAxis;
        // The height adds both end caps to the straight part: r = 0.5 and l = 1 give (1, 2, 1).
        out.size = Vector3f(2 * r, l + 2 * r, 2 * r);
        return true;
    }
    if (auto* meshCollider = dynamic_cast<MeshCollider*>(collider))
    {
        // Pose, scale and mesh are all read from the kit shape, so a collider that has none cannot
        // be described.
        physx::PxShape* shape = meshCollider->GetShape();
        if (shape == nullptr)
            return false;
        const physx::PxGeometry& g = shape->getGeometry();
        const physx::PxTransform pose = meshCollider->GetShapeWorldPose();
        out.kind = 4;
        out.center = Vector3f(pose.p.x, pose.p.y, pose.p.z);
        out.rotation = Quaternionf(pose.q.x, pose.q.y, pose.q.z, pose.q.w);
        // For meshes, size carries the geometry's scale factors rather than the dimensions used by
        // the other kinds.
        out.size = Vector3f(g.scale.x, g.scale.y, g.scale.z);
        // Kind 4 covers convex and triangle meshes alike, so the kind alone does not tell which
        // type this pointer has. No reference is taken on the mesh.
        out.mesh = g.type == physx::PxGeometryType::eCONVEXMESH ? static_cast<void*>(g.convexMesh) : static_cast<void*>(g.triangleMesh);
        return true;
    }
    return false;
}

// Answers 0 for null and for any collider that is not a mesh collider.
int32_t PhysicsModule::GetMeshColliderMeshID(Collider* collider)
{
    auto* meshCollider = dynamic_cast<MeshCollider*>(collider);
    return meshCollider != nullptr ? meshCollider->GetSharedMeshID() : 0;
}

void PhysicsModule::GetCollidersInChildren(GameObject& gameObject, bool includeInactive, bool includeDisabled, std::vector<Collider*>& out)
{
    out.clear();
    if (Transform* t = gameObject.QueryComponent<Transform>())
        CollectColliders(*t, includeInactive, out);
    if (includeDisabled)
        return;
    // Disabled entries are replaced by the last one, and the index stays put so the moved entry is
    // tested too. Order is not kept: [A disabled, B, C] becomes [C, B].
    for (size_t i = 0; i < out.size();)
        if (!out[i]->GetEnabled())
        {
            out[i] = out.back();
            out.pop_back();
        }
        else
            ++i;
}

void PhysicsModule::SetRigidbodyState(Rigidbody* body, const BodyState& state)
{
    if (body == nullptr)
        return;
    body->SetPosition(state.position, true, false);
    body->SetRotation(state.rotation, true, false);
    body->SetVelocity(state.velocity);
    body->SetAngularVelocity(state.angularVelocity);
}

// A null body leaves the state untouched, so the caller must have initialized it.
void PhysicsModule::GetRigidbodyState(Rigidbody* body, BodyState& state)
{
    if (body == nullptr)
        return;
    state.position = body->GetPosition();
    state.rotation = body->GetRotation();
    state.velocity = body->GetVelocity();
    state.angularVelocity = body->GetAngularVelocity();
}

Vector3f PhysicsModule::GetRigidbodyVelocity(Rigidbody* body) { return body != nullptr ? body->GetVelocity() : Vector3f(0, 0, 0); }

Vector3f PhysicsModule::GetGravity()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Without a loaded manager callers still get a usable downward gravity.
    return manager != nullptr ? manager->GetGravity() : Vector3f(0.0f, -9.81f, 0.0f);
}

bool PhysicsModule::GetRigidbodyIsKinematic(Rigidbody* body) { return body != nullptr && body->GetIsKinematic(); }

void PhysicsModule::SetCapsuleColliderHeight(Collider* collider, float height)
{
    if (auto* capsule = dynamic_cast<CapsuleCollider*>(collider))
        capsule->SetHeight(height);
}

int32_t PhysicsModule::GetColliderMaterialID(Collider* collider) { return collider != nullptr ? collider->GetMaterial() : 0; }

void PhysicsModule::AutoSyncTransforms()
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->AutoSyncTransforms();
}

bool PhysicsModule::GetAutoSyncTransforms()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr && manager->GetAutoSyncTransforms();
}

void PhysicsModule::SetAutoSyncTransforms(bool value)
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->SetAutoSyncTransforms(value);
}

int32_t PhysicsModule::CreatePhysicsScene()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    // Handles count up from 0, so -1 cannot be mistaken for a scene.
    return manager != nullptr ? manager->CreatePhysicsScene() : -1;
}

void PhysicsModule::DestroyPhysicsScene(int32_t handle)
{
    if (PhysicsManager* manager = GetPhysicsManagerPtr())
        manager->DestroyPhysicsScene(handle);
}

bool PhysicsModule::IsDefaultPhysicsScene(int32_t handle) { return handle == GetDefaultPhysicsSceneHandle(); }

int32_t PhysicsModule::GetDefaultPhysicsSceneHandle()
{
    PhysicsManager* manager = GetPhysicsManagerPtr();
    return manager != nullptr ? manager->GetDefaultPhysicsSceneHandle() : 0;
}

int32_t PhysicsModule::GetPhysicsSceneHandleForGameObject(GameObject& gameObject)
{
    PhysicsScene* scene = PhysicsManager::GetPhysicsSceneForGameObject(gameObject);
    // An object without a physics scene is reported as belonging to the default one.
    return scene != nullptr ? scene->GetHandle() : GetDefaultPhysicsSceneHandle();
}

// ---- collision meshes ----

void* PhysicsModule::CookMeshIntoKit(Mesh& mesh, bool convex, uint32_t options, const Matrix4x4f& matrix, uint32_t scalingFlags)
{
    // The leading :: picks the free function; without it the name would resolve to this method and
    // recurse without end.
    return ::CookMeshIntoKit(mesh, convex, options, matrix, scalingFlags);
}

bool PhysicsModule::CookMeshToStream(Mesh& mesh, bool convex, dynamic_array<uint8_t>& out)
{
    return ::CookMeshToStream(mesh, convex, out);
}

// The convex flag must match how the bytes were cooked, and it also decides which release method
// the returned mesh needs.
void* PhysicsModule::CreateMeshFromCookedData(bool convex, const uint8_t* bytes, uint32_t size)
{
    physx::PxPhysics* physics = GetPhysicsKitHandles().physics;
    if (physics == nullptr || bytes == nullptr)
        return nullptr;
    // The cast only satisfies the stream's parameter type; the bytes serve as input here.
    MemoryStream stream(const_cast<uint8_t*>(bytes), size, kMemPhysics);
    if (convex)
        return physics->createConvexMesh(stream);
    return physics->createTriangleMesh(stream);
}

// The untyped pointer is cast without a check, so it must come from a triangle mesh; null is
// ignored.
void PhysicsModule::ReleaseTriangleMesh(void* mesh)
{
    if (mesh != nullptr)
        static_cast<physx::PxTriangleMesh*>(mesh)->release();
}

void PhysicsModule::ReleaseConvexMesh(void* mesh)
{
    if (mesh != nullptr)
        static_cast<physx::PxConvexMesh*>(mesh)->release();
}

// ---- ray casts ----

bool PhysXRaycast::Raycast(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, RaycastHit& hit, float maxDistance)
{
    return PhysicsQuery::Raycast(scene, ray, hit, layerMask, QueryTriggerInteraction(triggerInteraction), maxDistance);
}

// Appends to hits without clearing it: 2 earlier entries and 3 found make 5.
void PhysXRaycast::RaycastAll(int32_t scene, const Ray& ray, int32_t layerMask, int32_t triggerInteraction, std::vector<RaycastHit>& hits,
    float maxDistance)
{
    std::vector<RaycastHit> found = PhysicsQuery::RaycastAll(scene, ray, layerMask, QueryTriggerInteraction(triggerInteraction), maxDistance);
    hits.reserve(hits.size() + found.size());
    hits.insert(hits.end(), found.begin(), found.end());
}

// A hit stores its collider as an instance ID, looked up anew here, so one that no longer resolves
// gives null. The attached body's object takes precedence, so a hit on a child collider reports
// the object carrying the body.
GameObject* PhysXRaycast::GetHitGameObject(const RaycastHit& hit)
{
    Object* o = hit.collider != 0 ? Object::IDToPointer(hit.collider) : nullptr;
    if (o == nullptr || !o->Is<Collider>())
        return nullptr;
    Collider& collider = *static_cast<Collider*>(o);
    if (Rigidbody* body = collider.GetAttachedRigidbody())
        return body->GetGameObjectPtr();
    return collider.GetGameObjectPtr();
}

// Repeated calls reuse the existing objects and merely publish them again.
void RegisterPhysicsInterfaces()
{
    if (s_Module == nullptr)
        s_Module = new PhysicsModule();
    if (s_Raycast == nullptr)
        s_Raycast = new PhysXRaycast();
    SetPhysicsInterface(s_Module);
    SetRaycastInterface(s_Raycast);
}

void UnregisterPhysicsInterfaces()
{
    // The interfaces are withdrawn before the deletes so that they never point at freed objects.
    // Nulling the pointers afterwards lets a later registration create new ones.
    SetPhysicsInterface(nullptr);
    SetRaycastInterface(nullptr);
    delete s_Module;
    delete s_Raycast;
    s_Module = nullptr;
    s_Raycast = nullptr;
}
