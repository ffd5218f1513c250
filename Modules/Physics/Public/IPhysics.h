#pragma once
// How engine code outside the 3D physics reaches it (GetPhysicsInterface, null
// while the module is not running): gravity and body state, collider shapes as
// primitives, the scenes and the Transform push.
#include <cstdint>
#include <vector>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class Collider;
class GameObject;
class Matrix4x4f;
class Mesh;
class Rigidbody;

class IPhysics
{
public:
    struct BodyState
    {
        Vector3f position;
        Quaternionf rotation;
        Vector3f velocity;
        Vector3f angularVelocity;
    };
    // A collider as a primitive in the world: kind 1 box, 2 sphere, 3 capsule,
    // 4 a mesh collider (its kit mesh in `mesh`, its scale in `size`).
    struct ColliderPrimitive
    {
        Collider* collider = nullptr;
        int32_t kind = 0;
        Vector3f center;
        Quaternionf rotation;
        Vector3f size;
        void* mesh = nullptr;
    };

    virtual bool GetColliderPrimitive(Collider* collider, ColliderPrimitive& out) = 0;
    virtual void GetCollidersInChildren(GameObject& gameObject, bool includeInactive, bool includeDisabled, std::vector<Collider*>& out) = 0;
    virtual void SetRigidbodyState(Rigidbody* body, const BodyState& state) = 0;
    virtual void GetRigidbodyState(Rigidbody* body, BodyState& state) = 0;
    virtual Vector3f GetRigidbodyVelocity(Rigidbody* body) = 0;
    virtual Vector3f GetGravity() = 0;
    virtual bool GetRigidbodyIsKinematic(Rigidbody* body) = 0;
    virtual void SetCapsuleColliderHeight(Collider* collider, float height) = 0;
    virtual int32_t GetColliderMaterialID(Collider* collider) = 0;
    // The mesh of a mesh collider; 0 for any other collider.
    virtual int32_t GetMeshColliderMeshID(Collider* collider) = 0;
    virtual void AutoSyncTransforms() = 0;
    virtual bool GetAutoSyncTransforms() = 0;
    virtual void SetAutoSyncTransforms(bool value) = 0;
    virtual int32_t CreatePhysicsScene() = 0;
    virtual void DestroyPhysicsScene(int32_t handle) = 0;
    virtual bool IsDefaultPhysicsScene(int32_t handle) = 0;
    virtual int32_t GetDefaultPhysicsSceneHandle() = 0;
    virtual int32_t GetPhysicsSceneHandleForGameObject(GameObject& gameObject) = 0;
    // Kit collision meshes of an engine mesh, opaque outside the module: a convex
    // hull or a triangle mesh, cooked at once or into bytes, and read back.
    virtual void* CookMeshIntoKit(Mesh& mesh, bool convex, uint32_t options, const Matrix4x4f& matrix, uint32_t scalingFlags) = 0;
    virtual bool CookMeshToStream(Mesh& mesh, bool convex, dynamic_array<uint8_t>& out) = 0;
    virtual void* CreateMeshFromCookedData(bool convex, const uint8_t* bytes, uint32_t size) = 0;
    virtual void ReleaseTriangleMesh(void* mesh) = 0;
    virtual void ReleaseConvexMesh(void* mesh) = 0;

protected:
    ~IPhysics() = default;
};
