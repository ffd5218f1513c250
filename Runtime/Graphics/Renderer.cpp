#include "Runtime/Graphics/Renderer.h"

#include "Runtime/BaseClasses/GameObject.h"
#include "Runtime/Graphics/RendererAnimationBinding.h"
#include "Runtime/Logging/LogAssert.h"
#include "Runtime/Misc/GameObjectUtility.h"
#include "Runtime/Misc/TagManager.h"
#include "Runtime/Serialize/TransferFunctions/SerializeTransfer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Graphics/TextureStreamingManager.h"
#include "Runtime/Transform/Transform.h"

IMPLEMENT_OBJECT_CLASS(Renderer, kClassRenderer)
IMPLEMENT_OBJECT_CLASS_CALLBACKS(kClassRenderer, &Renderer::InitializeClass, nullptr, &Renderer::CleanupClass)

namespace
{
// Instance ID of the identity transform's game object; 0 until first needed.
int32_t s_IdentityTransformGameObjectID = 0;

// A material slot as stored: a reference to a material, kept by instance ID.
struct MaterialSlot
{
    int32_t instanceID = 0;
    static const char* GetTypeString() { return "PPtr<Material>"; }
    template<class TransferFunction>
    void Transfer(TransferFunction& transfer) { transfer.TransferPPtr(instanceID); }
};

template<class TransferFunction>
void AlignTransfer(TransferFunction& transfer)
{
    if constexpr (requires { transfer.Align(); })
        transfer.Align();
}

// One packed field of the flags word, stored as a byte holding the unshifted value.
template<class TransferFunction>
void TransferFlagBits(TransferFunction& transfer, uint32_t& word, uint32_t shift, uint32_t mask, const char* name,
    uint32_t metaFlags)
{
    uint8_t value = uint8_t((word & mask) >> shift);
    transfer.Transfer(value, name, metaFlags);
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        word = (word & ~mask) | ((uint32_t(value) << shift) & mask);
}
}

Renderer::Renderer(RendererType type, MemLabelId label, ObjectCreationMode mode)
    : Sedge::Component(label, mode)
    , BaseRenderer(type)
    , m_Materials(label)
    , m_Enabled(1)
    , m_SortingOrder(0)
    , m_SortingLayer(0)
    , m_SortingLayerID(0)
{
    m_RendererFlags = (m_RendererFlags & ~(kRendererMotionVectorsMask | kRendererReflectionProbeUsageMask |
                                           kRendererLightProbeUsageMask)) |
                      (1u << kRendererMotionVectorsShift) | (1u << kRendererReflectionProbeUsageShift) |
                      (1u << kRendererLightProbeUsageShift);
    m_SortingFingerprint = ComputeSortingFingerprint(m_SortingLayer, m_SortingOrder);
}

Renderer::~Renderer()
{
    if (m_CustomProperties != nullptr)
        m_CustomProperties->Release();
}

ShaderPropertySheet& Renderer::GetWritablePropertySheet()
{
    return *ShaderPropertySheet::GetWritable(m_CustomProperties, kMemShader);
}

void Renderer::InitializeClass() { RegisterRendererAnimationBindings(); }

void Renderer::CleanupClass()
{
    UnregisterRendererAnimationBindings();
    if (Object* go = Object::IDToPointer(s_IdentityTransformGameObjectID))
        DestroyObjectHighLevel(go);
    s_IdentityTransformGameObjectID = 0;
}

Transform* Renderer::GetIdentityTransform()
{
    Object* existing = s_IdentityTransformGameObjectID != 0 ? Object::IDToPointer(s_IdentityTransformGameObjectID) : nullptr;
    if (existing != nullptr && existing->Is(GameObject::GetTypeStatic()))
    {
        if (Transform* t = static_cast<GameObject*>(existing)->QueryTransform())
            return t;
    }
    GameObject& go = CreateGameObject("InternalIdentityTransform");
    go.SetHideFlags(125);
    s_IdentityTransformGameObjectID = go.GetInstanceID();
    return go.QueryTransform();
}

template<class TransferFunction>
void Renderer::Transfer(TransferFunction& transfer)
{
    Super::Transfer(transfer);

    bool enabled = m_Enabled != 0;
    transfer.Transfer(enabled, "m_Enabled", kHideInEditorMask);
    if (transfer.IsReading() && transfer.DidReadLastProperty())
        m_Enabled = enabled ? 1 : 0;
    TransferFlagBits(transfer, m_RendererFlags, kRendererCastShadowsShift, kRendererCastShadowsMask, "m_CastShadows", 0);
    TransferFlagBits(transfer, m_RendererFlags, 8, kRendererReceiveShadowsBit, "m_ReceiveShadows", 0x100);
    TransferFlagBits(transfer, m_RendererFlags, 18, kRendererDynamicOccludeeBit, "m_DynamicOccludee", 0x100);
    TransferFlagBits(transfer, m_RendererFlags, kRendererMotionVectorsShift, kRendererMotionVectorsMask,
        "m_MotionVectors", 0);
    TransferFlagBits(transfer, m_RendererFlags, kRendererLightProbeUsageShift, kRendererLightProbeUsageMask,
        "m_LightProbeUsage", 0);
    TransferFlagBits(transfer, m_RendererFlags, kRendererReflectionProbeUsageShift, kRendererReflectionProbeUsageMask,
        "m_ReflectionProbeUsage", 0);
    AlignTransfer(transfer);

    transfer.Transfer(m_RenderingLayerMask, "m_RenderingLayerMask");
    transfer.Transfer(m_RendererPriority, "m_RendererPriority");
    transfer.Transfer(m_LightmapIndex, "m_LightmapIndex", 0x800001);
    transfer.Transfer(m_LightmapIndexDynamic, "m_LightmapIndexDynamic", 0x800001);
    transfer.Transfer(m_LightmapST, "m_LightmapTilingOffset", 0x800001);
    transfer.Transfer(m_LightmapSTDynamic, "m_LightmapTilingOffsetDynamic", 0x800001);

    // Material slots are kept by instance ID until the material system exists.
    dynamic_array<MaterialSlot> materials(kMemTempAlloc);
    if (!transfer.IsReading())
    {
        materials.resize_uninitialized(m_Materials.size());
        for (size_t i = 0; i < m_Materials.size(); ++i)
            materials[i].instanceID = m_Materials[i];
    }
    transfer.Transfer(materials, "m_Materials");
    if ((transfer.IsReading() && transfer.DidReadLastProperty()) || transfer.IsRemapPPtrTransfer())
    {
        m_Materials.resize_uninitialized(materials.size());
        for (size_t i = 0; i < materials.size(); ++i)
            m_Materials[i] = materials[i].instanceID;
    }
    AlignTransfer(transfer);

    transfer.Transfer(m_StaticBatchInfo, "m_StaticBatchInfo", kHideInEditorMask);
    transfer.Transfer(m_StaticBatchRoot, "m_StaticBatchRoot", kHideInEditorMask);
    transfer.Transfer(m_ProbeAnchor, "m_ProbeAnchor");
    transfer.Transfer(m_LightProbeVolumeOverride, "m_LightProbeVolumeOverride");
    AlignTransfer(transfer);

    transfer.Transfer(m_SortingLayerID, "m_SortingLayerID", 0x800001);
    transfer.Transfer(m_SortingLayer, "m_SortingLayer", kHideInEditorMask);
    transfer.Transfer(m_SortingOrder, "m_SortingOrder", kHideInEditorMask);
    AlignTransfer(transfer);
}

IMPLEMENT_OBJECT_SERIALIZE(Renderer)
INSTANTIATE_OBJECT_TRANSFER(Renderer)
void Renderer::BuildTypeTree(TypeTreeBuilder& transfer) { BuildTypeTreeOfObject(*this, transfer); }
void Renderer::ReadSafeBinary(SafeBinaryRead& transfer) { ReadSafeBinaryOfObject(*this, transfer); }

void Renderer::AwakeFromLoad(AwakeFromLoadMode mode)
{
    Super::AwakeFromLoad(mode);
    // Derived types' bound sources (mesh, sprite) are in place once loaded.
    UpdateLocalAABB();
    RefreshSortingFingerprint((mode & 8) != 0);
    if (m_GameObject != nullptr)
        GetTextureStreamingManager().AddRenderer(this);
}

void Renderer::CleanupBeforeDestroy()
{
    GetTextureStreamingManager().RemoveRenderer(this);
    Super::CleanupBeforeDestroy();
}

void Renderer::CheckConsistency()
{
    Super::CheckConsistency();
    const uint16_t materialCount = uint16_t(m_Materials.size() & 0xFFFFu);
    if (m_StaticBatchInfo.subMeshCount > materialCount)
        m_StaticBatchInfo.subMeshCount = materialCount;
}

void Renderer::ResetFromContext()
{
    Super::ResetFromContext();
    SetMaterialCount(1);
    m_SortingLayerID = 0;
    m_SortingOrder = 0;
    m_SortingLayer = 0;
    RefreshSortingFingerprint(false);
}

void Renderer::SetEnabled(bool enabled)
{
    if ((m_Enabled != 0) == enabled)
        return;
    m_Enabled = enabled ? 1 : 0;
}

int Renderer::GetLayer() const
{
    return m_GameObject != nullptr ? int(m_GameObject->GetLayer()) : 0;
}

void Renderer::SetMaterial(int32_t instanceID, int index)
{
    m_Materials[size_t(index)] = instanceID;
    GetTextureStreamingManager().OnRendererTexturesChanged(this);
}

Material* Renderer::GetMaterialInstance(int index)
{
    if (index < 0)
        return nullptr;
    Material* current = nullptr;
    if (index < GetMaterialCount())
        current = dynamic_cast<Material*>(Object::IDToPointer(GetMaterialID(index)));
    Material* instance = Material::GetInstanceForRenderer(current, GetInstanceID());
    if (instance == nullptr || (instance == current && index < GetMaterialCount()))
        return instance;
    if (index >= GetMaterialCount())
        SetMaterialCount(index + 1);
    SetMaterial(instance->GetInstanceID(), index);
    return instance;
}

void Renderer::SetMaterialCount(int count)
{
    if (count < 0 || size_t(count) == m_Materials.size())
        return;
    const size_t old = m_Materials.size();
    m_Materials.resize_uninitialized(size_t(count));
    for (size_t i = old; i < size_t(count); ++i)
        m_Materials[i] = 0;
    GetTextureStreamingManager().OnRendererTexturesChanged(this);
    if (m_StaticBatchInfo.subMeshCount > m_Materials.size())
        m_StaticBatchInfo.subMeshCount = uint16_t(m_Materials.size());
    MarkTransformChanged();
}

Transform* Renderer::GetTransformForRendering() const
{
    if (m_StaticBatchInfo.subMeshCount == 0)
        return m_GameObject != nullptr ? m_GameObject->QueryTransform() : nullptr;
    if (Transform* root = m_StaticBatchRoot.Get())
        return root;
    return GetIdentityTransform();
}

Matrix4x4f Renderer::GetRenderingMatrix() const
{
    if (Transform* t = GetTransformForRendering())
        return t->GetLocalToWorldMatrix();
    Matrix4x4f identity;
    identity.SetIdentity();
    return identity;
}

void Renderer::UpdateTransformInfoFromTransform()
{
    Transform* t = GetTransformForRendering();
    if (t != nullptr)
    {
        m_TransformInfo.worldMatrix = t->GetLocalToWorldMatrix();
        m_TransformInfo.transformType = t->GetWorldScaleFlags();
    }
    else
    {
        m_TransformInfo.worldMatrix.SetIdentity();
        m_TransformInfo.transformType = 0;
    }
    TransformAABB(m_TransformInfo.localAABB, m_TransformInfo.worldMatrix, m_TransformInfo.worldAABB);
}

void Renderer::UpdateTransformInfo()
{
    UpdateTransformInfoFromTransform();
}

const TransformInfo& Renderer::GetUpdatedTransformInfo()
{
    UpdateTransformInfo();
    return m_TransformInfo;
}

void Renderer::SetLocalAABB(const AABB& bounds)
{
    m_TransformInfo.localAABB = bounds;
    MarkTransformChanged();
}

void Renderer::SetStaticBatchInfo(uint16_t firstSubMesh, uint16_t subMeshCount)
{
    m_StaticBatchInfo.firstSubMesh = firstSubMesh;
    m_StaticBatchInfo.subMeshCount = subMeshCount;
}

void Renderer::ClearStaticBatchInfo()
{
    m_StaticBatchInfo = StaticBatchInfo();
    MarkTransformChanged();
}

void Renderer::SetStaticBatchRoot(Transform* root)
{
    m_StaticBatchRoot = PPtr<Transform>(root);
    MarkTransformChanged();
}

uint32_t Renderer::ComputeSortingFingerprint(int16_t layerValue, int16_t order)
{
    const uint32_t high = (uint32_t(uint16_t(layerValue)) + 0x8000u) & 0xFFFFu;
    const uint32_t low = (uint32_t(uint16_t(order)) + 0x8000u) & 0xFFFFu;
    return (high << 16) | low;
}

void Renderer::RefreshSortingFingerprint(bool /*force*/)
{
    // Sorting groups re-evaluate their members here once they exist.
    m_SortingFingerprint = ComputeSortingFingerprint(m_SortingLayer, m_SortingOrder);
}

void Renderer::SetSortingOrder(int16_t order)
{
    if (order == m_SortingOrder)
        return;
    m_SortingOrder = order;
    RefreshSortingFingerprint(false);
}

uint32_t Renderer::GetSortingLayerID() const
{
    const TagManager* tags = TagManagerInstancePtr();
    return tags != nullptr ? tags->SortingLayerIDFromValue(m_SortingLayer) : 0;
}

void Renderer::SetSortingLayerID(uint32_t uniqueID)
{
    const TagManager* found = TagManagerInstancePtr();
    if (found == nullptr || !found->IsValidSortingLayerID(uniqueID))
    {
        ErrorStringObject("Invalid layer id. Please use the unique id of the layer (which is not the same as its index in the list).", this);
        return;
    }
    m_SortingLayerID = int32_t(uniqueID);
    m_SortingLayer = int16_t(found->SortingLayerValueFromID(uniqueID));
    RefreshSortingFingerprint(false);
}

void Renderer::SetCastShadows(int mode)
{
    m_RendererFlags = (m_RendererFlags & ~kRendererCastShadowsMask) | ((uint32_t(mode) & 3u) << kRendererCastShadowsShift);
}

void Renderer::SetReceiveShadows(bool receive)
{
    if (receive)
        m_RendererFlags |= kRendererReceiveShadowsBit;
    else
        m_RendererFlags &= ~kRendererReceiveShadowsBit;
}
