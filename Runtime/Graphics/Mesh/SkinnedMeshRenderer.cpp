/*
 * Deforms a mesh by its bones on the CPU and hands the result to the render queue. A draw goes
 * through FillRenderNode to SkinOnCPU, which collects bone weights, skin matrices and blend-shape
 * weights in a pose and then writes the transformed vertices into a mesh copy the renderer owns.
 * Bones come either from referenced transforms or from skeleton indices looked up on an animator,
 * and the shared manager turns both into matrices. Changes to the bones or the skeleton binding
 * made through the methods here also drop the manager's cached record, because that record
 * describes the old bones.
 */
#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Animation/AnimationModule.h"
#include "Runtime/BaseClasses/ClassIDs.h"
#include "Runtime/BaseClasses/TypeManager.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Math/VertexKernels.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/MeshRenderer.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRendererManager.h"
#include "Runtime/Graphics/Mesh/SkinningData.h"
#include "Runtime/Graphics/QualitySettings.h"
#include "Runtime/Profiler/ProfilerMarker.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"
#include "Runtime/Utilities/CRC32.h"

enum { kClassSkinnedMeshRenderer = 137 };
IMPLEMENT_OBJECT_CLASS_WITH_BASE(SkinnedMeshRenderer, kClassSkinnedMeshRenderer, kClassRenderer, false)

namespace
{
SkinMatricesHook AnimatorSkinMatricesHook = nullptr;
}

// A plain store without locking. The pointer is read both when job data is prepared and again
// inside the scheduled job, so install or remove the hook while no such job is running.
void SetSkinMatricesHook(SkinMatricesHook hook) { AnimatorSkinMatricesHook = hook; }
SkinMatricesHook GetSkinMatricesHook() { return AnimatorSkinMatricesHook; }

SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererSkinnedMesh, label, mode)
    , m_Bones(label)
    , m_ManagerIndex(-1)
    , m_SkeletonBoneIndices(label)
    , m_SkeletonRootIndex(-1)
    , m_SkinMatrices(label)
    , m_BlendShapeWeights(label)
{
}

SkinnedMeshRenderer::~SkinnedMeshRenderer()
{
    // Normally gone already (CleanupBeforeDestroy); never leave the manager a dangling pointer.
    LeaveManager();
}

template<class TransferFunction>
void SkinnedMeshRenderer::Transfer(TransferFunction& transfer)
{
    // The base fields go first, then these four; the strings are the names the fields are stored
    // under. Quality, skeleton indices and the deformed copy are not transferred, so a loaded
    // renderer starts with its constructor values for them.
    Super::Transfer(transfer);
    transfer.Transfer(m_Mesh, "m_Mesh");
    transfer.Transfer(m_Bones, "m_Bones");
    transfer.Transfer(m_RootBone, "m_RootBone");
    transfer.Transfer(m_AABB, "m_AABB");
}

IMPLEMENT_OBJECT_SERIALIZE(SkinnedMeshRenderer)
INSTANTIATE_OBJECT_TRANSFER(SkinnedMeshRenderer)

void SkinnedMeshRenderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Loaded bones may differ from what a record describes.
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
    // Joining twice does no harm: AddRenderer returns at once for a renderer that already has an
    // index. An inactive renderer stays outside the manager and holds index -1.
    if (IsActiveInHierarchy())
        JoinManager();
}

void SkinnedMeshRenderer::CleanupBeforeDestroy()
{
    // The animator must not call back into a destroyed renderer.
    UnbindBones();
    // Leaving the manager while the game object can still be looked up lets it clear the interest
    // it registered on this renderer's transform. The base cleanup runs last for the same reason.
    LeaveManager();
    DestroySkinnedMesh();
    Super::CleanupBeforeDestroy();
}

void SkinnedMeshRenderer::Deactivate(int mode)
{
    LeaveManager();
    Super::Deactivate(mode);
}

void SkinnedMeshRenderer::JoinManager()
{
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->AddRenderer(*this);
}

void SkinnedMeshRenderer::LeaveManager()
{
    // The manager's destructor also sets the index to -1, so a renderer that outlives the manager
    // stops here.
    if (m_ManagerIndex == -1)
        return;
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->RemoveRenderer(*this);
    // RemoveRenderer normally resets this already; the line matters when the manager is gone, or
    // did not recognise this renderer under its index.
    m_ManagerIndex = -1;
}

void SkinnedMeshRenderer::UpdateLocalAABB()
{
    // The bounds used for drawing are the stored ones. They are not recomputed from the deformed
    // vertices, so a pose reaching outside m_AABB does not enlarge them.
    SetLocalAABB(m_AABB);
}

void SkinnedMeshRenderer::SetStoredLocalBounds(const AABB& bounds)
{
    m_AABB = bounds;
    UpdateLocalAABB();
}

Mesh* SkinnedMeshRenderer::GetMesh() const { return m_Mesh.Get(); }

void SkinnedMeshRenderer::SetMesh(Mesh* mesh)
{
    m_Mesh = PPtr<Mesh>(mesh);
}

int SkinnedMeshRenderer::GetBindPoseCount() const
{
    Mesh* mesh = GetMesh();
    return mesh != nullptr ? mesh->GetBindPoseCount() : 0;
}

void SkinnedMeshRenderer::SetBones(const PPtr<Transform>* bones, uint32_t count)
{
    // A null array counts as empty whatever count says, so SetBones(nullptr, 8) leaves the
    // renderer without bones.
    if (bones == nullptr)
        count = 0;
    m_Bones.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        m_Bones[i] = bones[i];
    // The record holds hierarchy slots of the previous bones; kept, it would go on producing
    // matrices for them. Until the next manager Update the matrices are read from the new
    // transforms directly.
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

Transform* SkinnedMeshRenderer::GetRootBoneOrTransform() const
{
    // The result defines the space of the deformed vertices: PrepareSkinning takes its base matrix
    // from here. UpdateTransformInfoFromTransform has to draw with the matching transform, so
    // change the two together.
    if (Transform* root = m_RootBone.Get())
        return root;
    return GetTransformForRendering();
}

// Binds indices the caller already knows. It neither sets nor clears m_Animator, so without an
// earlier animator binding no event will undo this one; the caller must use UnbindBones or bind
// again.
void SkinnedMeshRenderer::BindSkeletonBones(const int32_t* skeletonIndices, uint32_t count, int32_t rootIndex)
{
    if (skeletonIndices == nullptr)
        count = 0;
    m_SkeletonBoneIndices.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        m_SkeletonBoneIndices[i] = skeletonIndices[i];
    m_SkeletonRootIndex = rootIndex;
    // BuildCachedHierarchy refuses renderers that have skeleton indices, so a record made before
    // this call must not survive it.
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

void SkinnedMeshRenderer::UnbindBones()
{
    // With nothing bound there is nothing to undo, and returning here spares the manager a
    // needless rebuild of the record.
    if (m_Animator == nullptr && m_SkeletonBoneIndices.empty())
        return;
    // Must pass the same function and user data as the AddEventCallback in BindBonesToAnimator,
    // and must run before m_Animator is cleared, since the pointer says whom to unregister from.
    if (m_Animator != nullptr)
        RemoveEventCallback(m_Animator, &SkinnedMeshRenderer::OnAnimatorEvent, this);
    m_Animator = nullptr;
    m_SkeletonBoneIndices.clear();
    m_SkeletonRootIndex = -1;
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

void SkinnedMeshRenderer::OnAnimatorEvent(void* userData, void*, int event)
{
    // A changed skeleton invalidates the indices; a destroyed animator the pointer.
    if (event == kAnimatorSkeletonChangedEvent || event == kWillDestroyEvent)
        static_cast<SkinnedMeshRenderer*>(userData)->UnbindBones();
}

namespace
{
// CRC-32 of the names from below the animator's transform down to the renderer's,
// joined by '/'; 0 when the renderer is not below the animator.
uint32_t TransformPathHash(const Transform* animator, const Transform* renderer)
{
    // Walks upwards and puts each name in front. For a renderer on Head under Body under the
    // animator, path is "Head" and then "Body/Head", and the walk ends on reaching the animator.
    // Meeting a transform without a parent first means the animator is not an ancestor.
    core::string path;
    for (const Transform* t = renderer; t != nullptr && t != animator; t = t->GetParent())
    {
        const GameObject* go = t->GetGameObjectPtr();
        const core::string name = go != nullptr ? core::string(go->GetName()) : core::string();
        path = path.empty() ? name : name + "/" + path;
        if (t->GetParent() == nullptr)
            return 0;
    }
    return Crc32Compute(path.data(), path.size());
}
}

void SkinnedMeshRenderer::BindBonesToAnimator()
{
    // Starts from an unbound state, so each early return below leaves the renderer without an
    // animator, indices or event callback.
    UnbindBones();
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return;
    const dynamic_array<uint32_t>& hashes = mesh->GetBoneNameHashes();
    // Hash i names the bone that belongs to bind pose i. With unequal counts that pairing is lost,
    // so the mesh is reported and nothing is bound.
    if (hashes.size() != size_t(mesh->GetBindPoseCount()))
    {
        ErrorStringObject("Bones do not match bindpose.", mesh);
        return;
    }
    IAnimation* animation = GetAnimationInterface();
    const TypeRecord* animatorType = FindTypeRecordByClassID(kClassAnimator);
    GameObject* go = GetGameObjectPtr();
    if (animation == nullptr || animatorType == nullptr || go == nullptr)
        return;
    Sedge::Component* animator = go->FindComponentInSelfOrParents(animatorType);
    if (animator == nullptr)
        return;

    // Index 0 stands when the animator sits on the renderer's own game object. Otherwise the root
    // is looked up by the mesh's own hash or, if that is 0, by the hash of the renderer's path
    // below the animator.
    int32_t rootIndex = 0;
    if (animator->GetGameObjectPtr() != go)
    {
        uint32_t rootHash = mesh->GetRootBoneNameHash();
        if (rootHash == 0)
        {
            const GameObject* animatorObject = animator->GetGameObjectPtr();
            rootHash = TransformPathHash(animatorObject != nullptr ? animatorObject->QueryTransform() : nullptr,
                go->QueryTransform());
        }
        if (rootHash == 0 || !animation->GetSkeletonIndicesFromHashes(*animator, &rootHash, 1, &rootIndex))
            return;
    }

    // Filled with -1 so that the array holds defined values before the lookup writes into it.
    m_SkeletonBoneIndices.resize_initialized(hashes.size(), -1);
    // One failed lookup drops the whole set, but the animator is still remembered and listened to
    // below. PrepareSkinMatricesJobData then does not repeat the search on each call; a skeleton
    // change unbinds, after which its next call searches again.
    if (!animation->GetSkeletonIndicesFromHashes(*animator, hashes.data(), uint32_t(hashes.size()),
            m_SkeletonBoneIndices.data()))
        m_SkeletonBoneIndices.clear();
    m_SkeletonRootIndex = rootIndex;
    m_Animator = animator;
    AddEventCallback(animator, &SkinnedMeshRenderer::OnAnimatorEvent, this);
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

SkinMatricesJobData* SkinnedMeshRenderer::PrepareSkinMatricesJobData(Matrix4x4f* output, uint32_t boneCount,
    bool includeMesh, uint64_t value)
{
    // Binding happens on first use. A remembered animator without indices counts as already tried
    // and is not searched again here.
    if (m_Animator == nullptr && m_SkeletonBoneIndices.empty())
        BindBonesToAnimator();
    // The hook reads one skeleton index per matrix: never ask for more than are bound.
    if (GetSkinMatricesHook() == nullptr || m_SkeletonBoneIndices.empty() || output == nullptr ||
        boneCount > m_SkeletonBoneIndices.size())
        return nullptr;
    // A misaligned output is the hook's to report, once per job.
    SkinMatricesJobData* data = SEDGE_NEW(SkinMatricesJobData, kMemTempJobAlloc)();
    data->animator = m_Animator;
    // Borrowed, not copied: the indices must not be rebound or cleared until the job that reads
    // them has finished.
    data->skeletonBoneIndices = m_SkeletonBoneIndices.data();
    data->rootBoneIndex = m_SkeletonRootIndex;
    data->count = boneCount;
    Mesh* mesh = includeMesh ? GetMesh() : nullptr;
    // This reference is given back in ReleaseSkinMatricesJobData, so the job data must be freed
    // there and not with a bare delete.
    data->sharedMeshData = mesh != nullptr ? mesh->AcquireSharedMeshData() : nullptr;
    data->value = value;
    const GameObject* source = m_Animator != nullptr ? m_Animator->GetGameObjectPtr() : GetGameObjectPtr();
    data->animatorTransform = source != nullptr ? source->QueryTransform() : nullptr;
    data->output = output;
    return data;
}

void SkinnedMeshRenderer::ReleaseSkinMatricesJobData(SkinMatricesJobData* data)
{
    if (data == nullptr)
        return;
    if (data->sharedMeshData != nullptr)
        data->sharedMeshData->Release();
    SEDGE_DELETE(data, kMemTempJobAlloc);
}

namespace
{
// 0 automatic and anything past 4 mean every influence (255).
int MapBonesPerVertex(int32_t q)
{
    // Gives 1, 2, 4 or 255. A request for 3 is rounded up to 4, as there is no three-influence
    // form.
    if (q <= 0 || q >= 5)
        return 255;
    return q <= 2 ? q : 4;
}
}

int SkinnedMeshRenderer::GetBonesPerVertex(bool useQualitySettings) const
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return 0;
    int bones = MapBonesPerVertex(m_Quality);
    if (useQualitySettings)
        if (QualitySettings* settings = GetQualitySettingsIfLoaded())
        {
            // Zero differs by source: as the renderer's quality it means every influence, as the
            // quality level it limits the result to 0. For example, quality 0 gives 255, a level
            // of 2 lowers that to 2, and a mesh with 4 influences leaves it at 2.
            const int32_t level = settings->GetCurrent().skinWeights;
            bones = std::min(bones, level < 1 ? 0 : MapBonesPerVertex(level));
        }
    return std::min(bones, mesh->GetBonesPerVertex());
}

void SkinnedMeshRenderer::SetBlendShapeWeight(uint32_t channel, float weight)
{
    // The array grows on demand and new channels start at 0: setting channel 5 on an empty array
    // makes six entries. The channel is not checked against the mesh; GetActiveBlendShapeCount
    // cuts off the surplus.
    if (channel >= m_BlendShapeWeights.size())
        m_BlendShapeWeights.resize_initialized(size_t(channel) + 1, 0.0f);
    m_BlendShapeWeights[channel] = weight;
}

int SkinnedMeshRenderer::GetActiveBlendShapeCount() const
{
    Mesh* mesh = GetMesh();
    if (m_BlendShapeWeights.empty() || mesh == nullptr)
        return 0;
    const BlendShapeData& shapes = mesh->GetBlendShapes();
    if (shapes.vertices.empty() || shapes.channels.empty())
        return 0;
    const int count = int(std::min(m_BlendShapeWeights.size(), shapes.channels.size()));
    // With a negative full weight a channel at weight 0 may still have an effect, so the test for
    // small weights below cannot be used and all channels count.
    for (float full : shapes.fullWeights)
        if (full < 0.0f)
            return count;
    // The result is a prefix length, not a tally. Weights 0, 50, 0, 0.00005 give 2: channel 1 is
    // the last above the threshold, and channel 0 is included although it is zero.
    int active = 0;
    for (int c = 0; c < count; ++c)
        if (std::fabs(m_BlendShapeWeights[size_t(c)]) > 0.0001f)
            active = c + 1;
    return active;
}

SkinningPose* SkinnedMeshRenderer::PreparePose()
{
    gMeshSkinningPrepare.Begin();
    SkinningPose* pose = PreparePoseRecord();
    gMeshSkinningPrepare.End();
    return pose;
}

SkinningPose* SkinnedMeshRenderer::PreparePoseRecord()
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr)
        return nullptr;
    const int32_t bones = mesh->GetBindPoseCount();
    const int32_t shapes = GetActiveBlendShapeCount();
    SkinningPose* pose = SkinningPose::Create(bones, shapes);
    pose->boneCount = bones;
    pose->activeBlendShapeCount = shapes;
    pose->vertexCount = int32_t(mesh->GetVertexCount());
    pose->sharedMeshData = mesh->AcquireSharedMeshData();
    // Without bind poses or weights boneWeights is not set here, which SkinOnCPU checks; a pose
    // with blend shapes alone is still returned.
    if (bones > 0 && pose->sharedMeshData->HasBoneWeights())
    {
        pose->bonesPerVertex = GetBonesPerVertex(true);
        size_t size = 0;
        pose->boneWeights = pose->sharedMeshData->GetBoneWeights(pose->bonesPerVertex, size);
        // When this fails the pose is still returned but its skin matrices are not filled. Callers
        // have to look at m_SkinMatrices, as SkinOnCPU does, before using them.
        if (PrepareSkinning())
            std::copy(m_SkinMatrices.begin(), m_SkinMatrices.end(), pose->skinMatrices);
    }
    if (shapes > 0)
    {
        // The copy stays within the array because the active count is limited by the number of
        // weights.
        std::copy(m_BlendShapeWeights.begin(), m_BlendShapeWeights.begin() + shapes, pose->blendShapeWeights);
        pose->blendShapes = &mesh->GetBlendShapes();
    }
    return pose;
}

bool SkinnedMeshRenderer::PrepareSkinning()
{
    Mesh* mesh = GetMesh();
    SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager();
    if (mesh == nullptr || mesh->GetBindPoseCount() == 0 || m == nullptr)
        return false;
    const uint32_t count = uint32_t(mesh->GetBindPoseCount());
    Matrix4x4f base;
    if (Transform* root = GetRootBoneOrTransform())
        base = root->GetWorldToLocalMatrix();
    else
        base.SetIdentity();
    m_SkinMatrices.resize_uninitialized(count);
    // The matrices are written straight into m_SkinMatrices, so on failure the array may hold
    // partial results. Clearing it is what tells SkinOnCPU that there is no pose to use.
    if (!m->CalculateSkinMatrices(*this, base, mesh->GetBindPoses().data(), m_SkinMatrices.data(), count))
    {
        m_SkinMatrices.clear();
        return false;
    }
    return true;
}

void SkinnedMeshRenderer::ReleaseSkinningData()
{
    // Gives the memory back, unlike the clear in PrepareSkinning, which runs per pose and only
    // empties the array.
    m_SkinMatrices.clear_dealloc();
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

void SkinnedMeshRenderer::DestroySkinnedMesh()
{
    if (m_SkinnedMesh == nullptr)
        return;
    // The member is cleared before the mesh is destroyed, so nothing reached during destruction
    // finds the dying mesh through this renderer.
    Mesh* mesh = m_SkinnedMesh;
    m_SkinnedMesh = nullptr;
    m_SkinnedSourceID = 0;
    DestroyObjectImmediate(mesh);
}

void SkinnedMeshRenderer::UpdateTransformInfoFromTransform()
{
    Transform* root = m_RootBone.Get();
    // Without a root bone the vertices are in the renderer's own space, which the base class
    // handles. A statically batched renderer also takes the base path, even if it has a root bone.
    if (root == nullptr || GetStaticBatchInfo().subMeshCount != 0)
    {
        Renderer::UpdateTransformInfoFromTransform();
        return;
    }
    uint8_t scaleFlags = 0;
    m_TransformInfo.worldMatrix = root->GetLocalToWorldMatrixAndScaleFlags(scaleFlags);
    m_TransformInfo.transformType = scaleFlags;
    TransformAABB(m_TransformInfo.localAABB, m_TransformInfo.worldMatrix, m_TransformInfo.worldAABB);
}

namespace
{
typedef void (*SkinKernel)(const Matrix4x4f*, const void*, const void*, const void*, void*);

// By influences (1, 2, 4) and what each vertex carries (position; + normal; + tangent).
SkinKernel SkinKernelFor(int bonesPerVertex, int components)
{
    static const SkinKernel kKernels[3][3] = {
        {s_SkinVertices_NoNormals_NEON, s_SkinVertices_NEON, s_SkinVertices_Tangents_NEON},
        {s_SkinVertices2Bones_NoNormals_NEON, s_SkinVertices2Bones_NEON, s_SkinVertices2Bones_Tangents_NEON},
        {s_SkinVertices4Bones_NoNormals_NEON, s_SkinVertices4Bones_NEON, s_SkinVertices4Bones_Tangents_NEON}};
    // Any count other than 1 or 2 picks the four-influence row, so callers must have weights in
    // that layout by then.
    const int row = bonesPerVertex == 1 ? 0 : bonesPerVertex == 2 ? 1 : 2;
    return kKernels[row][components == 10 ? 2 : components == 6 ? 1 : 0];
}

// Every influence names a bone with a skin matrix.
bool InfluencesInRange(const void* weights, int bonesPerVertex, uint32_t vertexCount, int32_t boneCount)
{
    const int32_t* values = static_cast<const int32_t*>(weights);
    // A record holds the weights first and then as many bone indices; with one influence it is
    // just the index. For 4 influences a record is 8 words with indices in words 4 to 7, so vertex
    // 5 is checked at words 44 to 47.
    const int recordSize = bonesPerVertex == 1 ? 1 : bonesPerVertex * 2;
    const int firstIndex = bonesPerVertex == 1 ? 0 : bonesPerVertex;
    for (uint32_t v = 0; v < vertexCount; ++v)
        for (int k = firstIndex; k < recordSize; ++k)
        {
            const int32_t bone = values[size_t(v) * size_t(recordSize) + size_t(k)];
            if (bone < 0 || bone >= boneCount)
                return false;
        }
    return true;
}
}

bool SkinnedMeshRenderer::SkinOnCPU()
{
    Mesh* mesh = GetMesh();
    if (mesh == nullptr || mesh->GetBindPoseCount() == 0)
        return false;
    const StridedChannel positions = mesh->GetPositionChannel();
    if (positions.data == nullptr)
        return false;
    gMeshSkinningUpdate.Begin();
    SkinningPose* pose = PreparePose();
    bool skinned = false;
    // An empty m_SkinMatrices means PreparePoseRecord copied no matrices into the pose, so its
    // contents must not reach a kernel.
    if (pose != nullptr && pose->boneWeights != nullptr && !m_SkinMatrices.empty())
    {
        // The kernels take 1, 2 or 4 fixed influences; the variable form goes as 4.
        int bones = pose->bonesPerVertex;
        const void* weights = pose->boneWeights;
        if (bones != 1 && bones != 2 && bones != 4)
        {
            size_t size = 0;
            bones = 4;
            weights = pose->sharedMeshData->GetBoneWeights(4, size);
        }
        const uint32_t vertexCount = mesh->GetVertexCount();
        // The kernels get no bone count, so the indices are checked here before they are used to
        // address skinMatrices.
        const bool inRange = weights != nullptr && InfluencesInRange(weights, bones, vertexCount, pose->boneCount);
        if (weights != nullptr && !inRange)
            ErrorStringObject("A vertex of the skinned mesh names a bone without a bind pose.", mesh);
        if (inRange)
        {
            if (m_SkinnedMesh == nullptr)
            {
                m_SkinnedMesh = Object::Produce<Mesh>();
                m_SkinnedMesh->Reset();
                m_SkinnedMesh->AwakeFromLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
                m_SkinnedMesh->SetHideFlags(61);
            }
            // A full copy is made when the source mesh or its vertex count changes. Otherwise the
            // copy keeps its other data and only the deformed channels are overwritten each time.
            if (m_SkinnedSourceID != mesh->GetInstanceID() || m_SkinnedMesh->GetVertexCount() != vertexCount)
            {
                m_SkinnedMesh->CopyFrom(*mesh);
                m_SkinnedMesh->MarkDynamic();
                m_SkinnedSourceID = mesh->GetInstanceID();
            }
            // Draws still holding the last frame's data keep it.
            m_SkinnedMesh->UnshareMeshData();
            const StridedChannel normals = mesh->GetNormalChannel();
            const StridedChannel tangents = mesh->GetTangentChannel();
            // Floats per vertex: 3 for position, 6 with normals, 10 with tangents as well.
            // Tangents are left alone when normals are missing, as no kernel takes them without.
            const int components = normals.data == nullptr ? 3 : tangents.data == nullptr ? 6 : 10;
            dynamic_array<float> packed(kMemTempAlloc);
            // One buffer holds input and output. With 100 vertices of 10 floats it has 2000
            // floats: the first 1000 are the source, the rest the target.
            packed.resize_uninitialized(size_t(vertexCount) * size_t(components) * 2);
            float* source = packed.data();
            float* target = source + size_t(vertexCount) * size_t(components);
            const StridedChannel channels[3] = {positions, normals, tangents};
            const int widths[3] = {3, 3, 4};
            for (uint32_t v = 0; v < vertexCount; ++v)
                for (int c = 0, offset = 0; offset < components; offset += widths[c], ++c)
                    std::memcpy(source + size_t(v) * size_t(components) + size_t(offset),
                        channels[c].data + size_t(v) * channels[c].stride, sizeof(float) * size_t(widths[c]));
            // The third argument is the end of the source range, which is also where target
            // begins.
            SkinKernelFor(bones, components)(pose->skinMatrices, source, source + size_t(vertexCount) * size_t(components),
                weights, target);
            // Taken after UnshareMeshData so that the writes go to the data this renderer will
            // draw, not to data an earlier draw still holds.
            const StridedChannel out[3] = {m_SkinnedMesh->GetPositionChannel(), m_SkinnedMesh->GetNormalChannel(),
                m_SkinnedMesh->GetTangentChannel()};
            for (uint32_t v = 0; v < vertexCount; ++v)
                for (int c = 0, offset = 0; offset < components; offset += widths[c], ++c)
                    std::memcpy(out[c].data + size_t(v) * out[c].stride,
                        target + size_t(v) * size_t(components) + size_t(offset), sizeof(float) * size_t(widths[c]));
            m_SkinnedMesh->SetChannelsDirty((1u << kVertexChannelPosition) | (1u << kVertexChannelNormal) |
                (1u << kVertexChannelTangent), false);
            skinned = true;
        }
    }
    SkinningPose::Release(pose);
    gMeshSkinningUpdate.End();
    return skinned;
}

int32_t SkinnedMeshRenderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    // Skinning writes the renderer's mesh: main-thread work.
    if (IsJobWorkerThread() || !SkinOnCPU())
        return -1;
    m_SkinnedMesh->UpdateGpuBuffers();
    // Each renderer's copy is its own mesh: nothing to batch it with.
    return FillMeshRenderNode(*this, *m_SkinnedMesh, nullptr, queue, args, false);
}
