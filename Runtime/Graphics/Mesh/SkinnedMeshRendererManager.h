#pragma once
// SkinnedMeshRendererManager: one per process. For each registered skinned
// renderer whose bones all live in one transform hierarchy it keeps a
// CachedBoneHierarchy, so bone matrices are composed in one pass over the
// hierarchy's local values. Records are chained into 1,024 buckets by the
// instance ID of their hierarchy root's game object; a structural change under
// that root (reparenting, sibling order, destruction, hierarchy reallocation)
// drops every record of the root. A renderer without a usable record is dirty:
// its bones are read directly until the next Update rebuilds the record.
#include <cstdint>

#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Math/Matrix4x4.h"
#include "Runtime/Transform/Graphics/CachedBoneHierarchy.h"
#include "Runtime/Transform/TransformHierarchyChangeDispatch.h"

class SkinnedMeshRenderer;

class SkinnedMeshRendererManager
{
public:
    enum { kBucketCount = 1024 };

    SkinnedMeshRendererManager();
    ~SkinnedMeshRendererManager();
    SkinnedMeshRendererManager(const SkinnedMeshRendererManager&) = delete;
    SkinnedMeshRendererManager& operator=(const SkinnedMeshRendererManager&) = delete;

    // The single instance (null outside the runtime's lifetime).
    static SkinnedMeshRendererManager* Get();
    static void Create();
    static void Destroy();

    // Registration gives the renderer a manager index; it starts dirty.
    void AddRenderer(SkinnedMeshRenderer& renderer);
    void RemoveRenderer(SkinnedMeshRenderer& renderer);

    // Rebuilds the records of dirty renderers and clears their bits.
    void Update();

    // World matrices of the renderer's first count bones.
    bool CalculateBoneWorldMatrices(SkinnedMeshRenderer& renderer, Matrix4x4f* out, uint32_t count);
    // out[i] = base x world matrix of bone i x bindPoses[i].
    bool CalculateSkinMatrices(SkinnedMeshRenderer& renderer, const Matrix4x4f& base, const Matrix4x4f* bindPoses,
        Matrix4x4f* out, uint32_t count);

    void InvalidateRendererCache(SkinnedMeshRenderer& renderer);
    void RemoveCachedHierarchy(int32_t index);
    // Drops every record chained under this root game object instance ID.
    void InvalidateRoot(int32_t rootID);

    // State, for inspection.
    bool IsDirty(int32_t index) const;
    uint32_t GetDirtyCount() const { return m_DirtyCount; }
    uint32_t GetIndexCount() const { return uint32_t(m_Renderers.size()); }
    SkinnedMeshRenderer* GetRenderer(int32_t index) const { return m_Renderers[size_t(index)]; }
    const CachedBoneHierarchy* GetCachedHierarchy(int32_t index) const { return m_CachedHierarchies[size_t(index)]; }
    static uint32_t BucketOf(int32_t rootID);
    int32_t GetBucketHead(uint32_t bucket) const { return m_BucketHeads[bucket]; }
    int32_t GetBucketNext(int32_t index) const { return m_BucketNext[size_t(index)]; }
    // Every record is in exactly the chain of its root's bucket, every chain entry
    // holds a record of that bucket, and the dirty count matches the bits.
    bool CheckConsistency() const;

private:
    void SetDirtyBit(int32_t index);
    void ClearDirtyBit(int32_t index);
    bool BuildCachedHierarchy(int32_t index);
    void ClearInterest(int32_t gameObjectID, TransformHierarchyChangeSystemHandle handle);

    static void OnRootHierarchyChanged(const TransformAccess* transforms, uint32_t count);
    static void OnRendererHierarchyChanged(const TransformAccess* transforms, uint32_t count);

    dynamic_array<uint32_t> m_DirtyRenderers; // one bit per manager index
    uint32_t m_DirtyCount;
    dynamic_array<SkinnedMeshRenderer*> m_Renderers;
    dynamic_array<CachedBoneHierarchy*> m_CachedHierarchies;
    dynamic_array<int32_t> m_BucketNext;
    int32_t m_BucketHeads[kBucketCount];
    dynamic_array<int32_t> m_FreeIndices;
    TransformHierarchyChangeSystemHandle m_RendererSystem;
    TransformHierarchyChangeSystemHandle m_RootSystem;
};

inline SkinnedMeshRendererManager* GetSkinnedMeshRendererManager() { return SkinnedMeshRendererManager::Get(); }
