#include "Runtime/Graphics/Mesh/SkinnedMeshRenderer.h"

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/Mesh/Mesh.h"
#include "Runtime/Graphics/Mesh/SkinnedMeshRendererManager.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Transform/Transform.h"

enum { kClassSkinnedMeshRenderer = 137 };
IMPLEMENT_OBJECT_CLASS_WITH_BASE(SkinnedMeshRenderer, kClassSkinnedMeshRenderer, kClassRenderer, false)

namespace
{
SkinMatricesHook s_SkinMatricesHook = nullptr;
}

void SetSkinMatricesHook(SkinMatricesHook hook) { s_SkinMatricesHook = hook; }
SkinMatricesHook GetSkinMatricesHook() { return s_SkinMatricesHook; }

SkinnedMeshRenderer::SkinnedMeshRenderer(MemLabelId label, ObjectCreationMode mode)
    : Renderer(kRendererSkinnedMesh, label, mode)
    , m_Bones(label)
    , m_ManagerIndex(-1)
    , m_SkeletonBoneIndices(label)
    , m_SkeletonRootIndex(-1)
    , m_SkinMatrices(label)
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
    if (IsActiveInHierarchy())
        JoinManager();
}

void SkinnedMeshRenderer::CleanupBeforeDestroy()
{
    LeaveManager();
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
    if (m_ManagerIndex == -1)
        return;
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->RemoveRenderer(*this);
    m_ManagerIndex = -1;
}

void SkinnedMeshRenderer::UpdateLocalAABB()
{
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
    if (bones == nullptr)
        count = 0;
    m_Bones.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        m_Bones[i] = bones[i];
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

Transform* SkinnedMeshRenderer::GetRootBoneOrTransform() const
{
    if (Transform* root = m_RootBone.Get())
        return root;
    return GetTransformForRendering();
}

void SkinnedMeshRenderer::BindSkeletonBones(const int32_t* skeletonIndices, uint32_t count, int32_t rootIndex)
{
    if (skeletonIndices == nullptr)
        count = 0;
    m_SkeletonBoneIndices.resize_uninitialized(count);
    for (uint32_t i = 0; i < count; ++i)
        m_SkeletonBoneIndices[i] = skeletonIndices[i];
    m_SkeletonRootIndex = rootIndex;
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

void SkinnedMeshRenderer::UnbindSkeletonBones()
{
    if (m_SkeletonBoneIndices.empty())
        return;
    m_SkeletonBoneIndices.clear();
    m_SkeletonRootIndex = -1;
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}

SkinMatricesRequest* SkinnedMeshRenderer::CreateSkinMatricesRequest(Matrix4x4f* output, uint32_t count) const
{
    SkinMatricesRequest* request = SEDGE_NEW(SkinMatricesRequest, kMemTempJobAlloc)();
    // The hook reads one skeleton index per matrix: never ask for more than are bound.
    if (GetSkinMatricesHook() == nullptr || m_SkeletonBoneIndices.empty() || output == nullptr ||
        count > m_SkeletonBoneIndices.size())
    {
        SEDGE_DELETE(request, kMemTempJobAlloc);
        return nullptr;
    }
    if ((reinterpret_cast<uintptr_t>(output) & 15u) != 0)
        ErrorString("Skin matrices must be 16-byte aligned");
    request->skeletonBoneIndices = m_SkeletonBoneIndices.data();
    request->rootBoneIndex = m_SkeletonRootIndex;
    request->count = count;
    request->output = output;
    return request;
}

void SkinnedMeshRenderer::ReleaseSkinMatricesRequest(SkinMatricesRequest* request)
{
    if (request != nullptr)
        SEDGE_DELETE(request, kMemTempJobAlloc);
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
    if (!m->CalculateSkinMatrices(*this, base, mesh->GetBindPoses().data(), m_SkinMatrices.data(), count))
    {
        m_SkinMatrices.clear();
        return false;
    }
    return true;
}

void SkinnedMeshRenderer::ReleaseSkinningData()
{
    m_SkinMatrices.clear_dealloc();
    if (SkinnedMeshRendererManager* m = GetSkinnedMeshRendererManager())
        m->InvalidateRendererCache(*this);
}
