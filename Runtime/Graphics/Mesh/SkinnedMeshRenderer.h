#pragma once
// SkinnedMeshRenderer: a renderer whose mesh is deformed by bones. The bones are
// transforms referenced by the renderer, or, when the animation system drives a
// skeleton without transforms, skeleton indices bound by the animation module.
// Its bone and skin matrices come from the SkinnedMeshRendererManager.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/Renderer.h"

class Mesh;
class Transform;

// A job-lifetime request for skin matrices read from an animator's pose: which
// skeleton bones to read and where to write them.
struct SkinMatricesRequest
{
    const int32_t* skeletonBoneIndices; // one per matrix
    int32_t rootBoneIndex;
    uint32_t count;
    Matrix4x4f* output;                 // 16-byte aligned, count matrices
};

// Installed by the animation module while it is loaded; computes a request's matrices.
typedef void (*SkinMatricesHook)(const SkinMatricesRequest& request);
void SetSkinMatricesHook(SkinMatricesHook hook);
SkinMatricesHook GetSkinMatricesHook();

class SkinnedMeshRenderer : public Renderer
{
    DECLARE_OBJECT_CLASS(SkinnedMeshRenderer, Renderer)
public:
    SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode);
    ~SkinnedMeshRenderer() override;

    void AwakeFromLoad(AwakeFromLoadMode mode) override;
    void CleanupBeforeDestroy() override;
    void Deactivate(int mode) override;
    void UpdateLocalAABB() override;

    template<class TransferFunction>
    void Transfer(TransferFunction& transfer);

    // The manager's index of this renderer; -1 while not registered.
    int32_t GetManagerIndex() const { return m_ManagerIndex; }
    void SetManagerIndex(int32_t index) { m_ManagerIndex = index; }

    Mesh* GetMesh() const;
    void SetMesh(Mesh* mesh);
    int GetBindPoseCount() const;

    const dynamic_array<PPtr<Transform>>& GetBones() const { return m_Bones; }
    uint32_t GetBoneCount() const { return uint32_t(m_Bones.size()); }
    void SetBones(const PPtr<Transform>* bones, uint32_t count);
    PPtr<Transform> GetRootBone() const { return m_RootBone; }
    void SetRootBone(Transform* root) { m_RootBone = PPtr<Transform>(root); }
    // The root bone when set and alive, else the Transform the renderer is drawn with.
    Transform* GetRootBoneOrTransform() const;

    // Bones the animation system drives without transforms: skeleton indices per bone.
    void BindSkeletonBones(const int32_t* skeletonIndices, uint32_t count, int32_t rootIndex);
    void UnbindSkeletonBones();
    uint32_t GetSkinningSourceBoneCount() const { return uint32_t(m_SkeletonBoneIndices.size()); }

    // A request for count matrices into output (TempJobAlloc), or null when no
    // skin-matrix hook is installed or no skeleton is bound. Free it with
    // ReleaseSkinMatricesRequest.
    SkinMatricesRequest* CreateSkinMatricesRequest(Matrix4x4f* output, uint32_t count) const;
    static void ReleaseSkinMatricesRequest(SkinMatricesRequest* request);

    // One skin matrix per bind pose of the mesh, relative to the root bone's space:
    // world-to-root x bone world matrix x bind pose. False (and no matrices) when
    // the mesh has no bind poses or the bones cannot be evaluated.
    bool PrepareSkinning();
    const dynamic_array<Matrix4x4f>& GetSkinMatrices() const { return m_SkinMatrices; }
    // Frees the skinning data; the manager's cache of this renderer goes with it.
    void ReleaseSkinningData();

    const AABB& GetStoredLocalBounds() const { return m_AABB; }
    void SetStoredLocalBounds(const AABB& bounds);

private:
    void JoinManager();
    void LeaveManager();

    PPtr<Mesh> m_Mesh;
    dynamic_array<PPtr<Transform>> m_Bones;
    PPtr<Transform> m_RootBone;
    AABB m_AABB;
    int32_t m_ManagerIndex;
    dynamic_array<int32_t> m_SkeletonBoneIndices;
    int32_t m_SkeletonRootIndex;
    dynamic_array<Matrix4x4f> m_SkinMatrices;
};
