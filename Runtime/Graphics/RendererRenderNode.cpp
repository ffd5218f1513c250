// The render-node fill every renderer shares.
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

void BaseRenderer::FillRenderNodeTransform(uint32_t lodFade, RenderNode& node)
{
    node.nodeKind = 0;
    node.typeSortKey = 0;
    node.sortBias = 0.0f;
    node.batchFlag = 0;
    node.batchHash = 0;
    node.lightProbeProxyVolumeIndex = 0xFFFF;
    node.batchOrder = 0;
    node.probeAnchorIndex0 = -1;
    node.lodMask = 0;
    node.worldMatrix = m_TransformInfo.worldMatrix;
    node.prevWorldMatrix = m_TransformInfo.prevWorldMatrix;
    node.worldAABB = m_TransformInfo.worldAABB;
    node.localAABB = m_TransformInfo.localAABB;
    node.transformType = m_TransformInfo.transformType;
    node.transformUpdateIndex = m_TransformInfo.transformUpdateIndex;
    node.staticBatchFirstSubMesh = m_StaticBatchInfo.firstSubMesh;
    node.staticBatchSubMeshCount = m_StaticBatchInfo.subMeshCount;
    node.sortingFingerprint = m_SortingFingerprint;
    node.sortingGroup = m_SortingGroup;
    node.lightmapST = m_LightmapST;
    node.dynamicLightmapST = m_LightmapSTDynamic;
    node.lightmapIndex = m_LightmapIndex;
    node.dynamicLightmapIndex = m_LightmapIndexDynamic;
    node.rendererFlags = m_RendererFlags;
    node.renderingLayerMask = m_RenderingLayerMask;
    node.rendererPriority = m_RendererPriority;
    node.lodFade = uint16_t(lodFade & 0xFFFFu);
    node.lodFadeMode = uint8_t((lodFade >> 16) & 0xFFu);
    node.layer = GetLayer();
    node.renderer = this;
}

int32_t Renderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    if (args.nodeIndex < 0 || uint32_t(args.nodeIndex) >= queue.GetNodeCount())
        return -1;
    RenderNode& node = queue.GetNode(uint32_t(args.nodeIndex));
    GetUpdatedTransformInfo();
    FillRenderNodeTransform(args.lodFade, node);
    // The renderer's own overrides travel with the node (one reference).
    node.propertySheets = nullptr;
    node.propertySheetInfo = 0;
    node.propertySheetLayoutHash = 0;
    if (m_CustomProperties != nullptr)
    {
        m_CustomProperties->Retain();
        node.propertySheets = m_CustomProperties;
        node.propertySheetInfo = m_CustomProperties->GetContentHash() << 1;
        node.propertySheetLayoutHash = m_CustomProperties->GetLayoutHash();
    }
    node.rendererInstanceID = GetInstanceID();

    // Materials: one reference each; an empty or dead slot keeps custom queue -1.
    const int count = GetMaterialCount();
    node.materialCount = count;
    node.materials = nullptr;
    if (count > 0)
    {
        node.materials = static_cast<RenderNodeMaterial*>(queue.AllocateNodeData(sizeof(RenderNodeMaterial) * size_t(count)));
        for (int i = 0; i < count; ++i)
        {
            RenderNodeMaterial& entry = node.materials[i];
            entry = RenderNodeMaterial{nullptr, -1};
            Material* material = dynamic_cast<Material*>(Object::IDToPointer(GetMaterialID(i)));
            if (material == nullptr)
                continue;
            entry.material = HasMainGfxDevice() ? material->AcquireSharedDataForRender(MainGfxDevice())
                                                : material->TryAcquireSharedDataForRender();
            entry.customRenderQueue = material->GetCustomRenderQueue();
        }
    }
    node.customData = nullptr;
    node.drawCallback = nullptr;
    node.secondDrawCallback = nullptr;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    node.batchFlag = 0;
    node.batchHash = 0;
    return args.nodeIndex;
}
