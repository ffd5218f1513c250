#pragma once
// Colliders: each owns at most one kit shape, on the actor of the body above it
// or on a static actor of its own, stamped with the filter records that the
// scene's pair filter and the queries read. The subclasses give the geometry.
#include <atomic>
#include <cstdint>
#include <utility>
#include <vector>

#include "Modules/Physics/DeferredWarning.h"
#include "Modules/Physics/Kit/PxKit.h"
#include "Modules/Physics/PhysicMaterial.h"
#include "Runtime/BaseClasses/PPtr.h"
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Geometry/AABB.h"
#include "Runtime/Geometry/Ray.h"
#include "Runtime/Math/Quaternion.h"
#include "Runtime/Math/Vector3.h"

class PhysicsScene;
class Rigidbody;
class Transform;
struct RaycastHit;

// A position and a rotation: where a shape stands, without scale.
struct ShapeFrame
{
    Vector3f position = Vector3f(0.0f, 0.0f, 0.0f);
    Quaternionf rotation = Quaternionf(0.0f, 0.0f, 0.0f, 1.0f);
};

class Collider : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Collider, Sedge::Component)
public:
    Collider(MemLabelId label, ObjectCreationMode mode);

    static void InitializeClass();

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void CleanupBeforeDestroy() override;
    void Deactivate(int mode) override;
    void SupportedMessagesDidChange(uint32_t mask) override;
    bool HasEnabledFlag() const override { return true; }
    bool GetEnabled() const override { return m_Enabled; }
    void SetEnabled(bool enabled) override;

    virtual bool SupportsMaterial() const { return true; }
    virtual bool SupportsIsTrigger() const { return true; }
    virtual void SetIsTrigger(bool trigger);
    virtual bool GetIsTrigger() const { return m_IsTrigger; }
    virtual Rigidbody* GetAttachedRigidbody() const;
    // Moves whenever any collider's shape comes or goes (created, cleaned up,
    // moved to another body): what a collider is attached to, and so where its
    // messages go, stays as found while it stands still.
    static uint64_t GetAttachmentEpoch() { return s_AttachmentEpoch.load(std::memory_order_relaxed); }
    virtual AABB GetBounds();
    virtual AABB GetBoundsAt(Transform& transform);
    virtual void Create(Rigidbody* ignore) = 0;
    virtual void Cleanup();
    virtual void Recreate();
    virtual void CreateIfActive();
    virtual bool ReattachIfBodyChanged();
    virtual void ScaleChanged() {}
    virtual void UpdatePose(bool updateMass) { (void)updateMass; }
    virtual void TransformChanged(bool moved, bool scaled, bool updateMass);
    virtual ShapeFrame GetShapeFrame(Transform& transform);
    virtual void UpdateStaticActorPose();

    void CreateWithGeometry(const physx::PxGeometry& geometry, Rigidbody* ignore);
    Rigidbody* FindAttachedRigidbody(Rigidbody* ignore) const;
    void SetMaterial(int32_t materialInstanceID);
    int32_t GetMaterial() const { return m_Material.GetInstanceID(); }

    // Contacts between the two are ignored (or no longer). Kept on both colliders, so
    // that the pair filter may ask either and a destroyed one leaves no entry behind.
    void SetIgnoreCollision(Collider* other, bool ignore);
    bool IgnoresCollisionWith(const Collider* other) const;
    size_t GetIgnoredColliderCount() const { return m_IgnoredColliders.size(); }

    // The ray (unit direction) against this collider only; a ray starting inside finds nothing.
    bool Raycast(const Ray& ray, RaycastHit& hit, float maxDistance);
    void RecreateIgnoring(Rigidbody* body);
    void UpdateAttachedBodyMass();
    // On a body: the shape's pose relative to it, and the body's mass when asked or when it sits elsewhere.
    void UpdateBodyLocalPose(bool updateMass);
    // The shape frame relative to the body's frame; false (and an error) when not finite.
    bool CalculateLocalMatrix(Transform& bodyTransform, ShapeFrame& local);
    void SetShapeLocalPose(physx::PxShape& shape, physx::PxRigidActor& actor, const ShapeFrame& local);
    void UpdateStaticActorPoseWithCenter(const Vector3f& center);
    ShapeFrame GetShapeFrameWithCenter(Transform& transform, const Vector3f& center);
    void SetCollisionDetectionBits(int mode);
    void SetBodyCollisionsDisabled(bool disabled);

    physx::PxShape* GetShape() const { return m_Shape; }
    PhysicsScene* GetPhysicsScene() const { return m_PhysicsScene; }
    float GetContactOffset() const { return m_ContactOffset; }
    // The simulation record's contact-event bits for a supported-messages mask.
    static physx::PxU32 ContactEventBits(uint32_t supportedMessages);
    // The world pose of the shape: actor pose times local pose.
    physx::PxTransform GetShapeWorldPose() const;
    // "OnLayersChanged": the layer bits of both filter records follow the game object.
    void OnLayersChangedHandler();

protected:
    // The trigger and solid rules of the shape flags.
    void RefreshShapeFlags();
    void RegisterTransformTracking();
    void UnregisterTransformTracking();
    // Builds the shape on an actor; false (and an error) when the kit refuses it.
    bool CreateShape(const physx::PxGeometry& geometry, physx::PxRigidActor& actor, int detectionMode, bool collisionsDisabled);
    // The shape takes the geometry when the physics library can (else it keeps its own, with a warning).
    bool SetShapeGeometry(const physx::PxGeometry& geometry);
    // False, with the warning, for a geometry the library cannot take.
    bool GeometryFits(const physx::PxGeometry& geometry) const;
    physx::PxMaterial* ResolveKitMaterial() const;
    Transform& OwnTransform() const;

    PhysicsScene* m_PhysicsScene = nullptr;
    PPtr<PhysicMaterial> m_Material;
    // Every change of m_Shape goes through here.
    void SetShape(physx::PxShape* shape)
    {
        m_Shape = shape;
        s_AttachmentEpoch.fetch_add(1, std::memory_order_relaxed);
    }
    physx::PxShape* m_Shape = nullptr;
    // Owned while the collider stands on no body.
    physx::PxRigidStatic* m_StaticActor = nullptr;

private:
    static inline std::atomic<uint64_t> s_AttachmentEpoch{1};
    void InsertIgnored(Collider* other);
    void RemoveIgnored(Collider* other);

    std::vector<Collider*> m_IgnoredColliders;
    float m_ContactOffset = 0.0f;
    bool m_IsTrigger = false;
    bool m_Enabled = true;
    bool m_TransformTracked = false;
};

// A box in its object's space: centre and size, scaled, turned and moved with the object.
class BoxCollider : public Collider
{
    DECLARE_OBJECT_CLASS(BoxCollider, Collider)
public:
    BoxCollider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}
    ~BoxCollider() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void ResetFromContext() override;
    void CleanupBeforeDestroy() override;
    AABB GetBoundsAt(Transform& transform) override;
    void Create(Rigidbody* ignore) override;
    void Cleanup() override;
    void ScaleChanged() override;
    void UpdatePose(bool updateMass) override;
    ShapeFrame GetShapeFrame(Transform& transform) override;
    void UpdateStaticActorPose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    const Vector3f& GetSize() const { return m_Size; }
    void SetSize(const Vector3f& size);
    // Half extents in the world: never negative, never below 1.1920929e-7.
    Vector3f GetGlobalHalfExtents(const Vector3f& factor);
    bool IsNegativeScaleWarningQueued() const;

private:
    void UnlinkWarnings();

    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    Vector3f m_Size = Vector3f(1.0f, 1.0f, 1.0f);
    DeferredWarning m_NegativeScaleWarning;
    DeferredWarning m_StaticBatchWarning;
};

// A sphere in its object's space, its radius scaled by the largest scale component.
class SphereCollider : public Collider
{
    DECLARE_OBJECT_CLASS(SphereCollider, Collider)
public:
    SphereCollider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void ResetFromContext() override;
    AABB GetBoundsAt(Transform& transform) override;
    void Create(Rigidbody* ignore) override;
    void ScaleChanged() override;
    void UpdatePose(bool updateMass) override;
    ShapeFrame GetShapeFrame(Transform& transform) override;
    void UpdateStaticActorPose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    // Never below 1e-5.
    float GetGlobalRadius(const Vector3f& factor);

private:
    float m_Radius = 0.5f;
    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
};

// A capsule along one local axis (0 x, 1 y, 2 z): a radius and a full height, caps included.
class CapsuleCollider : public Collider
{
    DECLARE_OBJECT_CLASS(CapsuleCollider, Collider)
public:
    CapsuleCollider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void ResetFromContext() override;
    void CheckConsistency() override;
    AABB GetBoundsAt(Transform& transform) override;
    void Create(Rigidbody* ignore) override;
    void ScaleChanged() override;
    void UpdatePose(bool updateMass) override;
    ShapeFrame GetShapeFrame(Transform& transform) override;
    void UpdateStaticActorPose() override;

    const Vector3f& GetCenter() const { return m_Center; }
    void SetCenter(const Vector3f& center);
    float GetRadius() const { return m_Radius; }
    void SetRadius(float radius);
    float GetHeight() const { return m_Height; }
    void SetHeight(float height);
    int GetDirection() const { return m_Direction; }
    void SetDirection(int direction);
    // The world radius and the length of the straight part between the caps.
    float GetGlobalRadius();
    float GetGlobalCylinderLength();
    // Both at once: (radius, cylinder length).
    std::pair<float, float> GetGlobalExtents() { return {GetGlobalRadius(), GetGlobalCylinderLength()}; }
    // The capsule's centre in the world.
    Vector3f GetGlobalCenter();
    // The rotation that lays the kit's x-axis capsule along the direction axis.
    Quaternionf GetDirectionRotation() const;

private:
    physx::PxGeometry MakeGeometry();

    Vector3f m_Center = Vector3f(0.0f, 0.0f, 0.0f);
    float m_Radius = 0.5f;
    float m_Height = 1.0f;
    int m_Direction = 1;
};

class Mesh;

// An engine mesh as a collider: its convex hull or its triangles, cooked once per
// mesh (the mesh's collision record) and scaled with the object. A triangle mesh
// collides only with convex shapes and cannot be swept.
class MeshCollider : public Collider
{
    DECLARE_OBJECT_CLASS(MeshCollider, Collider)
public:
    MeshCollider(MemLabelId label, ObjectCreationMode mode) : Super(label, mode) {}

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void Reset() override;
    void Create(Rigidbody* ignore) override;
    void ScaleChanged() override;
    void UpdatePose(bool updateMass) override;

    Mesh* GetSharedMesh() const;
    int32_t GetSharedMeshID() const { return m_Mesh.GetInstanceID(); }
    void SetSharedMesh(Mesh* mesh);
    bool GetConvex() const { return m_Convex; }
    void SetConvex(bool convex);

private:
    // The cooked mesh under the object's scale; false when the mesh gives none.
    bool MakeGeometry(physx::PxGeometry& out);

    PPtr<Mesh> m_Mesh;
    bool m_Convex = false;
};
