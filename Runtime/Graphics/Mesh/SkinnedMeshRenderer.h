#pragma once
// SkinnedMeshRenderer: a renderer whose mesh is deformed by bones. The bones are
// transforms referenced by the renderer, or, when the animation system drives a
// skeleton without transforms, skeleton indices bound by the animation module.
// Its bone and skin matrices come from the SkinnedMeshRendererManager.
#include "Runtime/Containers/dynamic_array.h"
#include "Runtime/Graphics/Renderer.h"

class Mesh;
class Transform;

class SharedMeshData;
struct SkinningPose;

// A job-lifetime record for skin matrices read from an animator's pose: which
// skeleton bones to read and where to write them.
struct SkinMatricesJobData
{
    Sedge::Component* animator = nullptr;        // the bound Animator; null for a skeleton bound directly
    const int32_t* skeletonBoneIndices = nullptr; // the bone index array, one per matrix
    int32_t rootBoneIndex = -1;
    uint32_t count = 0;                          // bones asked for
    SharedMeshData* sharedMeshData = nullptr;    // one reference when asked for, else null
    uint64_t value = 0;                          // the caller's
    Transform* animatorTransform = nullptr;      // the animator's, else the renderer's own
    uint8_t poseSpace = 0;                       // 1: the bones' global pose; 0: relative to the root bone
    Matrix4x4f* output = nullptr;                // 16-byte aligned, count matrices
};
// The animation module's hook receives the job data under this name.
typedef SkinMatricesJobData SkinMatricesRequest;

// Installed by the animation module while it is loaded; computes a request's matrices.
typedef void (*SkinMatricesHook)(const SkinMatricesJobData& request);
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
    // The node draws the renderer's own copy of the mesh, deformed by this frame's
    // bones (SkinOnCPU); -1 when nothing can be skinned.
    int32_t FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args) override;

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
    // Binds the mesh's bones, by their name hashes, to the skeleton of the Animator
    // on this game object or its parents; nothing is bound when there is none, the
    // animation module is absent or a name is not found.
    void BindBonesToAnimator();
    void UnbindBones();
    Sedge::Component* GetBoundAnimator() const { return m_Animator; }
    uint32_t GetSkinningSourceBoneCount() const { return uint32_t(m_SkeletonBoneIndices.size()); }

    // Job data for boneCount matrices into output (TempJobAlloc), or null when no
    // skin-matrix hook is installed, no skeleton is bound or more bones are asked
    // for than are bound. Binds to the animator first when nothing is bound. With
    // includeMesh it holds a reference to the mesh's shared data. Free it with
    // ReleaseSkinMatricesJobData.
    SkinMatricesJobData* PrepareSkinMatricesJobData(Matrix4x4f* output, uint32_t boneCount, bool includeMesh = false,
        uint64_t value = 0);
    static void ReleaseSkinMatricesJobData(SkinMatricesJobData* data);

    // Bones per vertex for skinning: the renderer's quality (0 automatic, 1, 2,
    // 4), limited by the current quality level's when asked and by the mesh's; 0
    // without a mesh, 255 for the variable form.
    int GetBonesPerVertex(bool useQualitySettings) const;
    int32_t GetQuality() const { return m_Quality; }
    void SetQuality(int32_t quality) { m_Quality = quality; }
    // Blend-shape weights by channel (not stored with the renderer).
    void SetBlendShapeWeight(uint32_t channel, float weight);
    const dynamic_array<float>& GetBlendShapeWeights() const { return m_BlendShapeWeights; }
    // Channels up to the last one that has an effect (all of them when any frame's
    // full weight is negative); 0 without weights or blend shapes.
    int GetActiveBlendShapeCount() const;
    // The inputs of one skinning pass (bone weights, skin matrices, blend-shape
    // weights), or null without a mesh. Release it with SkinningPose::Release.
    SkinningPose* PreparePose();

    // One skin matrix per bind pose of the mesh, relative to the root bone's space:
    // world-to-root x bone world matrix x bind pose. False (and no matrices) when
    // the mesh has no bind poses or the bones cannot be evaluated.
    bool PrepareSkinning();
    const dynamic_array<Matrix4x4f>& GetSkinMatrices() const { return m_SkinMatrices; }
    // Frees the skinning data; the manager's cache of this renderer goes with it.
    void ReleaseSkinningData();

    // Deforms the mesh's positions (and normals and tangents) by this frame's skin
    // matrices into the renderer's own copy of the mesh, in the space of the root
    // bone (or of the renderer's transform without one). False, leaving the copy
    // as it was, without a mesh, bone weights or evaluable bones, or when a
    // vertex names a bone the mesh has no bind pose for.
    bool SkinOnCPU();
    // The deformed copy (null before the first skinning).
    Mesh* GetSkinnedMesh() const { return m_SkinnedMesh; }

    const AABB& GetStoredLocalBounds() const { return m_AABB; }
    void SetStoredLocalBounds(const AABB& bounds);

protected:
    // Drawn in the space the skin matrices are in: the root bone's.
    void UpdateTransformInfoFromTransform() override;

private:
    SkinningPose* PreparePoseRecord();
    void DestroySkinnedMesh();
    void JoinManager();
    void LeaveManager();
    static void OnAnimatorEvent(void* userData, void* object, int event);

    PPtr<Mesh> m_Mesh;
    dynamic_array<PPtr<Transform>> m_Bones;
    PPtr<Transform> m_RootBone;
    AABB m_AABB;
    int32_t m_ManagerIndex;
    dynamic_array<int32_t> m_SkeletonBoneIndices;
    int32_t m_SkeletonRootIndex;
    Sedge::Component* m_Animator = nullptr;      // whose events we listen to while bound
    dynamic_array<Matrix4x4f> m_SkinMatrices;
    dynamic_array<float> m_BlendShapeWeights;
    int32_t m_Quality = 0;
    Mesh* m_SkinnedMesh = nullptr;               // owned; hidden
    int32_t m_SkinnedSourceID = 0;               // the mesh it was copied from
};
