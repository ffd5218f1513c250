#pragma once
// Transform: the first component of every game object. It places the object
// relative to its parent and links it into a tree. While the tree is live, the
// spatial values live in the root's TransformHierarchy block; the object keeps
// its slot address, its children, its parent and a serialised copy of its local
// values (authoritative only while it has no hierarchy).
#include "Runtime/BaseClasses/Component.h"
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Core/Containers/String.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/SceneManager/SceneManager.h"
#include "Runtime/Transform/TransformHierarchy.h"

struct MessageIdentifier;
class SequentialBinaryRead;
extern MessageIdentifier kBeforeTransformParentChanged;
extern MessageIdentifier kTransformParentChanged;
extern MessageIdentifier kTransformChildrenChanged;

class Transform : public Sedge::Component
{
    DECLARE_OBJECT_CLASS(Transform, Sedge::Component)
public:
    enum SetParentOption
    {
        kWorldPositionStays = 1,
        kLocalPositionStays = 2,
    };

    Transform(MemLabelId label, ObjectCreationMode mode);
    ~Transform() override;

    void Reset() override;
    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void CheckConsistency() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // Structure and access.
    TransformAccess GetTransformAccess();
    TransformAccess PeekTransformAccess() const { return m_TransformAccess; }
    Transform* GetParent() const { return m_Father; }
    int GetChildrenCount() const { return int(m_Children.size()); }
    Transform& GetChild(int i) const { return *m_Children[i]; }
    // The child at i, or null when i is out of range.
    Transform* GetChildChecked(int i) const;
    const dynamic_array<Transform*>& GetChildren() const { return m_Children; }
    Transform& GetRoot();
    bool IsChildOf(const Transform& other) const;
    int GetDepth() const;
    int CountTransformsInSubtree() const;
    uint32_t GetTransformCountInHierarchy();
    // Position of child in the child list, or the child count.
    int FindChildInList(const Transform* child) const;
    // No father and not persistent.
    bool IsSceneRoot() const;
    // The scene of the tree's root (null when the root is in no scene's list).
    SedgeScene* GetScene();
    const SceneRootNode& GetSceneRootNode() const { return m_SceneRootNode; }
    // Appends this transform to the scene's root list; nothing when already linked.
    void JoinSceneAsRoot(SedgeScene& scene) { AddRootToScene(scene, m_SceneRootNode, m_Scene); }
    // Unlinks it from whatever root list holds it.
    void LeaveSceneRootList() { RemoveRootFromScene(m_SceneRootNode, m_Scene); }

    // Path search: names separated by "/", ".." for the parent, a leading "/" searches
    // from the roots of the active game objects. Null when nothing matches.
    Transform* FindRelativeTransformWithPath(const char* path, bool activeOnly = false);
    // Pre-order over the subtree, this transform first; exact name match.
    Transform* FindDescendantByName(const char* name);
    // The names from just below `ancestor` down to this transform, joined with "/".
    core::string BuildPathFrom(const Transform* ancestor) const;

    void RebuildHierarchyForRoot();
    // The root of this transform's parent chain; a chain that loops is cut first.
    Transform* FindRootCuttingCycles();
    void EnsureCapacity(uint32_t extra);
    void SetHierarchyCapacity(uint32_t capacity);
    void ClearHierarchy();
    void QueueHierarchyForDispatch();

    // For cloning: after a subtree was copied into h from firstSlot on, every copy
    // takes its slot, its father from the copied parent slot and children mirroring
    // its source's (sources by copy slot, copySlotOf by source slot).
    static void RebuildPointersFromSource(TransformHierarchy& h, Transform* const* sources, const int32_t* copySlotOf,
        uint32_t firstSlot);

    // Reparenting and order.
    bool SetParent(Transform* newParent, SetParentOption mode = kWorldPositionStays);
    void DetachChildren();
    void SetSiblingIndex(int index, bool notify = true);
    void RemoveFromParentForDestroy();

    // Spatial reads.
    Vector3f GetLocalPosition();
    Quaternionf GetLocalRotation();
    Vector3f GetLocalScale();
    Vector3f GetPosition();
    Quaternionf GetRotation();
    void GetPositionAndRotation(Vector3f& position, Quaternionf& rotation);
    Vector3f GetLossyScale();
    Matrix3x3f GetWorldRotationAndScale();
    Matrix3x3f GetWorldScaleMatrix();
    uint8_t GetWorldScaleFlags();
    Matrix4x4f GetLocalToWorldMatrix();
    // Both of the above from one look-up of the transform's slot.
    Matrix4x4f GetLocalToWorldMatrixAndScaleFlags(uint8_t& scaleFlags);
    Matrix4x4f GetWorldToLocalMatrix();
    Matrix4x4f GetLocalToWorldMatrixNoScale();
    Matrix4x4f GetWorldToLocalMatrixNoScale();
    Vector3f TransformPoint(const Vector3f& p);
    Vector3f InverseTransformPoint(const Vector3f& p);
    Vector3f TransformVector(const Vector3f& v);
    Vector3f TransformDirection(const Vector3f& d);
    Vector3f InverseTransformDirection(const Vector3f& d);

    // Spatial writes.
    void SetLocalPosition(const Vector3f& v);
    void SetLocalRotation(const Quaternionf& q);
    void SetLocalScale(const Vector3f& s);
    void SetPosition(const Vector3f& p);
    void SetRotation(const Quaternionf& q);
    void SetPositionWithoutQueue(const Vector3f& p);
    void SetRotationWithoutQueue(const Quaternionf& q);
    void SetPositionAndRotation(const Vector3f& p, const Quaternionf& q);
    void RotateAroundInternal(const Vector3f& axis, float angle);
    void LookAt(const Vector3f& target, const Vector3f& worldUp);
    void SetWorldPositionRotationAndScaleMatrix(const Vector3f& p, const Quaternionf& q, const Matrix3x3f& rs);

    // The script-visible changed flag.
    bool GetHasChanged();
    void SetHasChanged(bool value);
    static uint64_t GetHasChangedMask();

    // A change watch for one networked-state writer, apart from the script flag (games
    // own that): set by every move, turn or scale of the transform or its parents,
    // read per transform and never collected. Claim fails when another writer holds it.
    bool ClaimSyncWatch();
    // Whether the transform changed since the last take (or the claim); clears it.
    bool TakeSyncChanged();
    // The same take; when it answers true, also the world position and rotation as
    // GetPositionAndRotation gives them (one hierarchy access; else both left as they are).
    bool TakeSyncChangedPose(Vector3f& position, Quaternionf& rotation);

    // The serialised local values (live values are in the hierarchy).
    const Vector3f& GetSerializedLocalPosition() const { return m_LocalPosition; }
    const Quaternionf& GetSerializedLocalRotation() const { return m_LocalRotation; }
    const Vector3f& GetSerializedLocalScale() const { return m_LocalScale; }
    void SetSerializedLocalValues(const Vector3f& position, const Quaternionf& rotation, const Vector3f& scale);
    // The stored child list as a load leaves it, for repair tests.
    dynamic_array<Transform*>& GetStoredChildrenForTests() { return m_Children; }

    static void InitializeClass();
    static void CleanupClass();

    // Puts layout values that the plain transform does not have back to their defaults.
    virtual void ResetLayoutToDefaults() {}

private:
    friend class LoadedGraphRepair;
    bool ListedByFather() const;
    bool MayListAChildTwice() const;
    void FixUpSubtree(TransformHierarchy& h, uint32_t firstSlot);
    void SendMessageToSubtree(const struct MessageIdentifier& message);
    void WriteBackValuesFromHierarchy();
    void PushValuesIntoHierarchy();
    // Transfer's read of a stored layout equal to the running one, straight from the bytes.
    bool ReadFixedLayout(SequentialBinaryRead& transfer);
    void JoinIntegrationSceneIfRoot();

    TransformAccess m_TransformAccess;
    Quaternionf m_LocalRotation;
    Vector3f m_LocalPosition;
    Vector3f m_LocalScale;
    dynamic_array<Transform*> m_Children;
    Transform* m_Father;
    SceneRootNode m_SceneRootNode;
    SedgeScene* m_Scene;
};

// Merging two transforms of one game object (consistency repair): the values and
// children of source go to destination.
void MergeTransformForConsistency(Transform& source, Transform& destination, bool copyValues);

// Global path search from the active game objects (tagged ones first, each list from
// the earliest linked). A leading "/" makes the first name match roots only.
Transform* FindActiveTransformWithPath(const char* path);
// Appends "/" and name, or assigns name to an empty path.
void AppendPathComponent(core::string& path, const char* name);
