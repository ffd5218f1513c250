// The render-node fill every renderer shares.
#include <algorithm>

#include "Runtime/Allocator/MemoryMacros.h"
#include "Runtime/Camera/RenderNode.h"
#include "Runtime/GfxDevice/GfxDevice.h"
#include "Runtime/Graphics/Renderer.h"
#include "Runtime/Jobs/JobQueue.h"
#include "Runtime/Shaders/Material.h"
#include "Runtime/Shaders/ShaderPropertySheet.h"
#include "Runtime/Shaders/SharedMaterialData.h"

// Zero is the ID of an empty slot and gives null without a lookup. AreRendererMaterialsReady tells
// that null apart from a non-zero ID that has no object.
Object* ResolveInstanceIDNoLoad(int32_t instanceID)
{
    return instanceID == 0 ? nullptr : Object::IDToPointer(instanceID);
}

// Copies the cached transform data as it stands and refreshes nothing, so FillRenderNode calls
// UpdateTransformInfo first when off a job thread. lodMask gets only a default here: a caller with
// a real mask must store it after this call.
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
    // The fade argument packs two values: bits 0 to 15 are the amount, bits 16 to 23 the mode, and
    // higher bits are dropped. 0x00028000 gives a fade of 0x8000 and mode 2.
    node.lodFade = uint16_t(lodFade & 0xFFFFu);
    node.lodFadeMode = uint8_t((lodFade >> 16) & 0xFFu);
    node.layer = GetLayer();
    node.renderer = this;
}

// Stores the sheets in one of two shapes. More than one sheet gives an array of entries; one or
// none puts the sheet pointer itself in the same field. Bit 0 of propertySheetInfo tells them
// apart, so a reader must test it before using the pointer. One reference is taken for each
// non-null sheet.
void BaseRenderer::FillRenderNodePropertySheets(ShaderPropertySheet* const* sheets, int count,
    PageBumpAllocator& allocator, RenderNode& node)
{
    if (count > 1)
    {
        RenderNodePropertySheetEntry* entries = static_cast<RenderNodePropertySheetEntry*>(
            allocator.Allocate(sizeof(RenderNodePropertySheetEntry) * size_t(count), 8));
        // Null sheets get an entry too, which keeps entry i matched to slot i.
        for (int i = 0; i < count; ++i)
        {
            ShaderPropertySheet* sheet = sheets[i];
            if (sheet != nullptr)
            {
                sheet->Retain();
                // The hash is shifted here just as in the single-sheet case, which leaves bit 0
                // clear: a hash of 5 is stored as 10.
                entries[i] = RenderNodePropertySheetEntry{sheet, sheet->GetContentHash() << 1, sheet->GetLayoutHash()};
            }
            else
                entries[i] = RenderNodePropertySheetEntry{nullptr, 0, 0};
        }
        node.propertySheets = entries;
        // The value 1 marks the array form. A shifted hash is even, so it can't be mistaken for
        // this mark.
        node.propertySheetInfo = 1;
        node.propertySheetLayoutHash = 0;
        return;
    }
    // A count of zero reads nothing from the list and leaves the node with a null sheet and zero
    // hashes.
    ShaderPropertySheet* sheet = count == 1 ? sheets[0] : nullptr;
    node.propertySheets = sheet;
    node.propertySheetInfo = 0;
    node.propertySheetLayoutHash = 0;
    if (sheet != nullptr)
    {
        sheet->Retain();
        node.propertySheetInfo = sheet->GetContentHash() << 1;
        node.propertySheetLayoutHash = sheet->GetLayoutHash();
    }
}

namespace
{
// Sets the node's material count and array together, and leaves filling the entries to the caller.
// With no materials the array is null, and the callers' loops, bounded by materialCount, do not
// touch it.
RenderNodeMaterial* CarveMaterials(PageBumpAllocator& allocator, RenderNode& node, int count)
{
    node.materialCount = count;
    node.materials = nullptr;
    if (count < 1)
        return nullptr;
    node.materials = static_cast<RenderNodeMaterial*>(allocator.Allocate(sizeof(RenderNodeMaterial) * size_t(count), 8));
    return node.materials;
}
} // namespace

// The variant FillRenderNode picks off job threads when some material is not ready yet. With a
// main device it acquires through that device; without one it can only try.
void BaseRenderer::FillRenderNodeMaterials(PageBumpAllocator& allocator, RenderNode& node) const
{
    RenderNodeMaterial* entries = CarveMaterials(allocator, node, GetMaterialCount());
    for (int i = 0; i < node.materialCount; ++i)
    {
        // The cast gives null for an empty slot, an object that isn't loaded and an object that
        // isn't a Material. All three then draw with the shared empty-slot material.
        Material* material = dynamic_cast<Material*>(ResolveInstanceIDNoLoad(GetMaterialInstanceID(i)));
        const bool empty = material == nullptr;
        if (empty)
            material = Material::GetEmptySlotMaterial();
        entries[i].material = HasMainGfxDevice() ? material->AcquireSharedDataForRender(MainGfxDevice())
                                                 : material->TryAcquireSharedDataForRender();
        // An empty slot reports -1 and not the queue of the material that fills in for it.
        entries[i].customRenderQueue = empty ? -1 : material->GetCustomRenderQueue();
    }
}

// Tells whether FillRenderNodeMaterialsReady may be used, without acquiring or loading anything. A
// renderer with no materials counts as ready.
bool AreRendererMaterialsReady(const BaseRenderer& renderer)
{
    const int count = renderer.GetMaterialCount();
    for (int i = 0; i < count; ++i)
    {
        const int32_t id = renderer.GetMaterialInstanceID(i);
        Object* object = ResolveInstanceIDNoLoad(id);
        Material* material = dynamic_cast<Material*>(object);
        if (id != 0 && object == nullptr)
            return false;  // not loaded
        if (material != nullptr && !material->IsSharedDataReadyForRender())
            return false;
        // A zero ID or an object of another type will use the empty-slot material, so that one has
        // to be ready as well.
        if (material == nullptr && !Material::GetEmptySlotMaterial()->IsSharedDataReadyForRender())
            return false;
    }
    return true;
}

// Needs no graphics device, which lets job threads use it. It counts on AreRendererMaterialsReady
// having answered true for this renderer.
void FillRenderNodeMaterialsReady(const BaseRenderer& renderer, PageBumpAllocator& allocator, RenderNode& node)
{
    RenderNodeMaterial* entries = CarveMaterials(allocator, node, renderer.GetMaterialCount());
    for (int i = 0; i < node.materialCount; ++i)
    {
        Material* material = dynamic_cast<Material*>(ResolveInstanceIDNoLoad(renderer.GetMaterialInstanceID(i)));
        const bool empty = material == nullptr;
        if (empty)
            material = Material::GetEmptySlotMaterial();
        entries[i].material = material->TryAcquireSharedDataForRender();
        entries[i].customRenderQueue = empty ? -1 : material->GetCustomRenderQueue();
    }
}

// Clearing the usage bits makes GetRenderNodeLightingMode see usage 0, which counts as no probes.
// The other renderer flags stay.
void ResetRenderNodeProbeData(RenderNode& node)
{
    node.rendererFlags &= ~(kRendererReflectionProbeUsageMask | kRendererLightProbeUsageMask);
    node.probeAnchorIndex0 = -1;
    node.probeAnchorIndex1 = -1;
}

// The order of the tests sets the priority: a dynamic lightmap wins over everything, then usage 4,
// then the LOD case, then a baked lightmap, then probes. Lightmap indices 0xFFFE and 0xFFFF count
// as having none.
int GetRenderNodeLightingMode(uint8_t probeFeatures, const RenderNode& node, bool lodProbes)
{
    const uint32_t usage = (node.rendererFlags & kRendererLightProbeUsageMask) >> kRendererLightProbeUsageShift;
    // Usages 1 and 2 need bit 1 of probeFeatures, usage 3 needs bit 0. Usage 3 with probeFeatures
    // 2 therefore gives no probes.
    const bool probes = ((usage == 1 || usage == 2) && (probeFeatures & 2) != 0) || (usage == 3 && (probeFeatures & 1) != 0);
    if (node.dynamicLightmapIndex < 0xFFFE)
        return 0;
    if (usage == 4)
        return 5;
    const bool baked = node.lightmapIndex < 0xFFFE;
    // Has to come before the plain baked test, which would return 0 first. With usage 1,
    // probeFeatures 2, lodProbes set and lightmap index 5, a lodMask of 2 gives 3, while a lodMask
    // of 1 falls through to 0.
    if (probes && lodProbes && node.lodMask >= 2)
        return baked ? 3 : 4;
    if (baked)
        return 0;
    return probes ? 4 : 1;
}

ShaderPropertySheet* GetWritablePropertySheet(ShaderPropertySheet*& sheet, MemLabelId label)
{
    return ShaderPropertySheet::GetWritable(sheet, label);
}

// Builds one sheet pointer per material slot and passes the list to FillRenderNodePropertySheets,
// which takes the references.
void Renderer::CollectMaterialPropertySheets(PageBumpAllocator& allocator, RenderNode& node) const
{
    // A slot without its own sheet takes the renderer's.
    const int n = GetMaterialCount();
    enum { kStackSheets = 249 };
    ShaderPropertySheet* stackSheets[kStackSheets];
    ShaderPropertySheet** sheets = stackSheets;
    // Up to 249 slots use the stack array; the 250th moves the list to temporary memory, which is
    // freed below.
    if (n > kStackSheets)
        sheets = static_cast<ShaderPropertySheet**>(SEDGE_MALLOC(kMemTempAlloc, sizeof(ShaderPropertySheet*) * size_t(n)));
    for (int i = 0; i < n; ++i)
    {
        // The sheet list may be shorter than the material list, so slots past its end count as
        // having no sheet of their own.
        ShaderPropertySheet* own = size_t(i) < m_MaterialPropertySheets.size() ? m_MaterialPropertySheets[size_t(i)] : nullptr;
        sheets[i] = own != nullptr ? own : m_CustomProperties;
    }
    // The pointers are copied into the node or its entries during this call, so the list can be
    // released right after it.
    FillRenderNodePropertySheets(sheets, n, allocator, node);
    if (sheets != stackSheets)
        SEDGE_FREE(kMemTempAlloc, sheets);
}

// Returns the node index on success and -1 when the node was left untouched. The same code runs on
// the main thread and in jobs, but a job may not refresh the transform, use the queue's own
// allocator or prepare materials.
int32_t Renderer::FillRenderNode(RenderNodeQueue& queue, const RenderNodeFillArgs& args)
{
    if (args.nodeIndex < 0 || uint32_t(args.nodeIndex) >= queue.GetNodeCount())
        return -1;
    const bool onWorker = IsJobWorkerThread();
    // Checked before the node is written, so a refused job leaves no half-filled node or extra
    // sheet reference behind.
    if (onWorker && (args.allocator == nullptr || !AreRendererMaterialsReady(*this)))
        return -1;
    PageBumpAllocator& allocator = args.allocator != nullptr ? *args.allocator : queue.GetBumpAllocator();
    RenderNode& node = queue.GetNode(uint32_t(args.nodeIndex));
    // The transform information was brought up to date before culling; a job only
    // reads it, the main thread may still refresh it.
    if (!onWorker)
        UpdateTransformInfo();
    FillRenderNodeTransform(args.lodFade, node);
    FillRenderNodePropertySheets(&m_CustomProperties, 1, allocator, node);
    // Must follow FillRenderNodeTransform, which zeroes the mask.
    node.lodMask = args.lodMask;
    node.rendererInstanceID = GetInstanceID();
    // No probe anchors or light probes are resolved here: the node keeps the usage
    // bits with no anchor and its own bounds for probe selection.
    node.probeAnchorIndex1 = -1;
    // Reads the bounds that FillRenderNodeTransform has just stored.
    node.probeBounds = node.worldAABB;
    node.lightProbeSample = LightProbeSample{{0.0f, 0.0f, 0.0f, 0.0f}, -1, 0};
    // A job has already passed the readiness check above, so the test stops at onWorker and
    // doesn't walk the materials twice.
    if (onWorker || AreRendererMaterialsReady(*this))
        FillRenderNodeMaterialsReady(*this, allocator, node);
    else
        FillRenderNodeMaterials(allocator, node);
    // Callbacks and their data are cleared here, so code that wants its own must set them after
    // this call.
    node.customData = nullptr;
    node.drawCallback = nullptr;
    node.secondDrawCallback = nullptr;
    node.drawBatchCallback = nullptr;
    node.cleanupCallback = nullptr;
    node.batchFlag = 0;
    node.batchHash = 0;
    return args.nodeIndex;
}
